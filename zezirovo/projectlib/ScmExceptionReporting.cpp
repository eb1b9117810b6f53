// How the project library's exceptions are told at the entry frame. They are
// thrown by pointer and each holds a reference that its catcher releases; one
// that the library already showed (a refused log on, say) is only released.
//
// The handler registers itself while the module starts, before any entry
// point can run. This file is compiled into every module that links the
// library's code (an interface source of zezirovo_core), so the DLL and every
// test that links the code directly tell these errors the same way.
#include <dadorer/ScmException.h>

#include "framework/EntryFrame.h"
#include "framework/MessageBoxes.h"

namespace {

bool HandleScmException(bool report) noexcept {
  try {
    throw;
  } catch (ScmException* e) {
    if (e) {
      if (report) {
        try {
          if (!e->IsReported())
            fw::StopBox(e->ErrorString());
        } catch (...) {
          // Already handling an error; a box that cannot be shown is let go.
        }
      }
      e->Release();
    }
    return true;
  } catch (...) {
    return false;
  }
}

const bool g_registered = (fw::SetForeignExceptionHandler(&HandleScmException), true);

}  // namespace
