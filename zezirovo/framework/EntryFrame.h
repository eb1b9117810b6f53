// The frame every exported entry point runs in.
//
// EntryFrame makes the library's own module the resource module of the
// thread for its lifetime (dialogs, strings and message boxes then come from
// the library) and gives the caller's module back when it ends, on every
// path. GuardedEntry adds the rule that nothing escapes an exported function:
// an exception is reported in a stop box and the entry point returns its
// failure value. The framework knows the standard exceptions only; a layer
// above it that throws its own kind registers how that kind is told and
// freed (SetForeignExceptionHandler).
#pragma once

#include <windows.h>

#include <utility>

namespace fw {

class EntryFrame {
 public:
  EntryFrame();
  ~EntryFrame();
  EntryFrame(const EntryFrame&) = delete;
  EntryFrame& operator=(const EntryFrame&) = delete;

 private:
  HINSTANCE m_saved;
};

// How a layer above the framework handles an exception of its own kind: called
// inside the catch block, it rethrows, and for its kind tells the user (when
// `report`) and frees the exception, returning true; for any other it returns
// false and the framework handles the exception itself.
using ForeignExceptionHandler = bool (*)(bool report) noexcept;

// One handler for the process; a later call replaces it, null removes it.
void SetForeignExceptionHandler(ForeignExceptionHandler handler) noexcept;

// Call only inside a catch block: tells the user about the exception being
// handled (as described above) and frees it. Never throws.
void ReportCurrentException() noexcept;

// Like ReportCurrentException but silent: frees the exception being handled
// and tells nobody. For the places that delete an exception and go on.
void DiscardCurrentException() noexcept;

// Runs fn inside an EntryFrame; an exception is reported and swallowed.
template <class Fn>
void GuardedEntry(Fn&& fn) noexcept {
  EntryFrame frame;
  try {
    std::forward<Fn>(fn)();
  } catch (...) {
    ReportCurrentException();
  }
}

// The same for an entry point with a result: fn's result, or onFailure when
// an exception ended it.
template <class R, class Fn>
R GuardedEntry(R onFailure, Fn&& fn) noexcept {
  EntryFrame frame;
  try {
    return std::forward<Fn>(fn)();
  } catch (...) {
    ReportCurrentException();
  }
  return onFailure;
}

}  // namespace fw
