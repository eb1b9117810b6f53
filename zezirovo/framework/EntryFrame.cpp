#include "framework/EntryFrame.h"

#include <atomic>
#include <exception>
#include <new>
#include <string>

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

std::atomic<ForeignExceptionHandler> g_foreignHandler{nullptr};

// Shows text in a stop box; a failure to show it (no memory, no desktop) is
// swallowed, since this runs while an error is already being handled.
void ShowStop(const char* text) noexcept {
  try {
    StopBox(text);
  } catch (...) {
  }
}

}  // namespace

void SetForeignExceptionHandler(ForeignExceptionHandler handler) noexcept {
  g_foreignHandler.store(handler);
}

void ReportCurrentException() noexcept {
  if (ForeignExceptionHandler handler = g_foreignHandler.load(); handler && handler(true))
    return;
  try {
    throw;
  } catch (const std::bad_alloc&) {
    ShowStop("Insufficient memory");
  } catch (const std::exception& e) {
    ShowStop(e.what());
  } catch (...) {
    ShowStop("Unknown error");
  }
}

void DiscardCurrentException() noexcept {
  if (ForeignExceptionHandler handler = g_foreignHandler.load(); handler && handler(false))
    return;
  // Anything else thrown by value is freed by leaving the catch block.
}

}  // namespace fw
