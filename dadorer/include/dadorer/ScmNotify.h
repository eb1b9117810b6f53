// How the project library reports errors and asks questions. Every operation
// that may report or ask takes an ScmNotify (a null pointer is silent and
// never asks). The style decides what the user sees:
//   0  message boxes: errors are shown, questions are asked;
//   1  errors are shown, questions are not asked (their safe answer is taken);
//   2  errors are not shown, questions are asked;
//   3  silent: nothing is shown, nothing asked; errors go into the exception only.
// On Windows the boxes are MessageBoxA with the notify object's caption; a sink
// (ScmNotifySink) takes their place when one is set, so that a host or a test
// can answer instead.
#pragma once

#include <cstdint>
#include <string>

enum NotifyStyle : int {
  kNotifyInteractive = 0,
  kNotifyErrorsOnly = 1,
  kNotifyQuestionsOnly = 2,
  kNotifySilent = 3,
};

// Answers, as the Windows message box returns them.
enum ScmNotifyAnswer : int {
  kScmAnswerNone = 0,
  kScmAnswerOk = 1,
  kScmAnswerCancel = 2,
  kScmAnswerYes = 6,
  kScmAnswerNo = 7,
};

// Button sets of a question.
enum ScmNotifyButtons : int {
  kScmButtonsOkCancel = 1,
  kScmButtonsYesNoCancel = 3,
  kScmButtonsYesNo = 4,
};
// Added to a button set: the second button (No) is the default, for a
// question whose Yes cannot be taken back. (The answer a question gets when
// it may not be asked is the default button anyway; see Ask.)
constexpr int kScmButtonsSecondDefault = 0x100;

class ScmNotifySink {
 public:
  virtual ~ScmNotifySink() = default;
  // An error for the user.
  virtual void ShowError(const std::string& caption, const std::string& text) = 0;
  // A question; returns one of ScmNotifyAnswer fitting the buttons.
  virtual int Ask(const std::string& caption, const std::string& question, int buttons) = 0;
};

class ScmNotify {
 public:
  // caption: the message boxes' caption; style: a NotifyStyle; ownerWindow:
  // the window that owns the boxes (an HWND as an integer; 0 for the active
  // window of the thread).
  ScmNotify(const std::string& caption, int style, std::intptr_t ownerWindow = 0);
  virtual ~ScmNotify();

  ScmNotify(const ScmNotify&) = delete;
  ScmNotify& operator=(const ScmNotify&) = delete;

  const std::string& Caption() const { return m_strCaption; }
  int Style() const { return m_nStyle; }
  void SetStyle(int style) { m_nStyle = style; }
  std::intptr_t OwnerWindow() const { return m_nOwner; }
  void SetOwnerWindow(std::intptr_t owner) { m_nOwner = owner; }

  // The answer to the last question asked through this object (an
  // ScmNotifyAnswer); 2 when the user cancelled it. 0 before any question.
  int ReturnCode() const { return m_nReturnCode; }
  void ResetReturnCode() { m_nReturnCode = kScmAnswerNone; }

  // Whether this object may show errors / ask questions.
  bool CanShowErrors() const;
  bool CanAsk() const;

  // Reports an error (shown unless the style is silent for errors). Returns
  // true when it was shown to the user, so the exception can be marked reported.
  bool ReportError(const std::string& text);

  // Asks a question. When the style may not ask, returns `unaskedAnswer`
  // without showing anything. Otherwise returns the user's answer and keeps it
  // as ReturnCode. `unaskedAnswer` is the answer that loses nothing: the
  // message box has it as its default button, so Enter gives it.
  int Ask(const std::string& question, int buttons, int unaskedAnswer);

  // The sink of this object (none: the default sink, then message boxes).
  void SetSink(ScmNotifySink* sink) { m_pSink = sink; }
  ScmNotifySink* Sink() const { return m_pSink; }

  // A process-wide sink used by every object that has none of its own.
  static void SetDefaultSink(ScmNotifySink* sink);
  static ScmNotifySink* DefaultSink();

 private:
  std::string m_strCaption;
  int m_nStyle;
  std::intptr_t m_nOwner;
  int m_nReturnCode = kScmAnswerNone;
  ScmNotifySink* m_pSink = nullptr;
};
