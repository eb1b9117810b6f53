#include "framework/EntryFrame.h"

#include <exception>
#include <new>
#include <string>

#include <dadorer/ScmException.h>

#include "framework/MessageBoxes.h"
#include "framework/Resources.h"

namespace fw {

EntryFrame::EntryFrame() : m_saved(ResourceInstance()) {
  SetResourceInstance(LibraryInstance());
}

EntryFrame::~EntryFrame() {
  SetResourceInstance(m_saved);
}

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
  } catch (ScmException* e) {
    if (e) {
      try {
        if (!e->IsReported())
          StopBox(e->ErrorString());
      } catch (...) {
      }
      e->Release();
    }
  } catch (const std::bad_alloc&) {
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
  } catch (ScmException* e) {
    if (e)
      e->Release();
  } catch (...) {
  }
}

}  // namespace fw
