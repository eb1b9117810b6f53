// The small modeless window with a Cancel button shown while the user
// interface waits for the listing of a server's projects.
#pragma once

#include <atomic>
#include <string>

#include "framework/Dialog.h"

// The listing's two flags: failed (or cancelled by the user) and the wait
// is over. Written by the listing worker and by the window's Cancel.
extern std::atomic<bool> ListingFailed;
extern std::atomic<bool> ListingDone;

class ProgressWindow : public fw::Dialog {
 public:
  // Creates the window at once, owned by `owner`; the caller shows it.
  explicit ProgressWindow(HWND owner);

  void SetMessage(const std::string& text);

  // True when the wait is over: the listing is done, or a quit message waits
  // in the thread's queue (it stays there for the caller's loop). Otherwise
  // gives the application its idle time while the queue is empty, or
  // handles one waiting message, and returns false to be asked again.
  bool IsWaitOver();

  // Handles one waiting message, if there is one, and returns true; false
  // when the waiting message is the quit message, which stays in the queue.
  bool PumpWaitingMessage();
  // Sleeps until a message arrives for this thread or `work` (a thread or
  // an event) is signalled, without keeping a processor busy. Between two
  // IsWaitOver calls this takes the place of a busy loop.
  static void WaitForWorkOrMessage(HANDLE work);

 protected:
  bool OnInitDialog() override;
  // The button and the Escape key: the listing is abandoned; the window
  // stays until its owner destroys it.
  void OnCancel() override;
  void OnOK() override {}
  // The application's idle processing: true while it wants more idle time.
  // The library keeps nothing that needs idle time, so the first call asks
  // for one more and the second ends the idle phase.
  virtual bool OnIdle(long count) { return count < 1; }
};
