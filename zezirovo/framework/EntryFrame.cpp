#include "framework/EntryFrame.h"

#include <exception>
#include <new>
#include <string>

#include "framework/MessageBoxes.h"
#include "framework/Resources.h"

#if __has_include(<dadorer/ScmException.h>)
#include <dadorer/ScmException.h>
#define FW_HAVE_SCM_EXCEPTION 1
#endif

namespace fw {

EntryFrame::EntryFrame() : m_saved(ResourceInstance()) { SetResourceInstance(LibraryInstance()); }

EntryFrame::~EntryFrame() { SetResourceInstance(m_saved); }

namespace {

// Shows text in a stop box; a failure to show it (no memory, no desktop) is
// swallowed, since this runs while an error is already being handled.
void ShowStop(const char* text) noexcept {
  try {
    StopBox(text);
  } catch (...) {
  }
}

}  // namespace

void ReportCurrentException() noexcept {
  try {
    throw;
  }
#ifdef FW_HAVE_SCM_EXCEPTION
  catch (ScmException* e) {
    if (e) {
      try {
        if (!e->IsReported()) StopBox(e->ErrorString());
      } catch (...) {
      }
      e->Release();
    }
  }
#endif
  catch (const std::bad_alloc&) {
    ShowStop("Insufficient memory");
  } catch (const std::exception& e) {
    ShowStop(e.what());
  } catch (...) {
    ShowStop("Unknown error");
  }
}

void DiscardCurrentException() noexcept {
  try {
    throw;
  }
#ifdef FW_HAVE_SCM_EXCEPTION
  catch (ScmException* e) {
    if (e) e->Release();
  }
#endif
  catch (...) {
  }
}

}  // namespace fw
