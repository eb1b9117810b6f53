#include "dadorer/ScmNotify.h"

#include <atomic>

#include "text/Ansi.h"

#ifdef _WIN32
#include <windows.h>
#endif

namespace {
std::atomic<ScmNotifySink*> g_defaultSink{nullptr};

#ifdef _WIN32
// The box's buttons, and the one that Enter presses: the answer the question
// gets when it may not be asked, which is the one that keeps the user's work
// (No to "lose the changes?"), never the one that discards it; the second
// button when the caller asks for it.
UINT ButtonsFlag(int buttons, int safeAnswer) {
  const int set = buttons & ~kScmButtonsSecondDefault;
  UINT flags = set == kScmButtonsOkCancel ? MB_OKCANCEL
               : set == kScmButtonsYesNo  ? MB_YESNO
                                          : MB_YESNOCANCEL;
  bool okCancel = set == kScmButtonsOkCancel;
  if ((buttons & kScmButtonsSecondDefault) || (safeAnswer == kScmAnswerNo && !okCancel) ||
      (safeAnswer == kScmAnswerCancel && okCancel))
    return flags | MB_DEFBUTTON2;
  if (safeAnswer == kScmAnswerCancel && set == kScmButtonsYesNoCancel)
    return flags | MB_DEFBUTTON3;
  return flags | MB_DEFBUTTON1;
}
#endif
}  // namespace

ScmNotify::ScmNotify(const std::string& caption, int style, std::intptr_t ownerWindow)
    : m_strCaption(caption), m_nStyle(style), m_nOwner(ownerWindow) {}

ScmNotify::~ScmNotify() = default;

bool ScmNotify::CanShowErrors() const {
  return m_nStyle == kNotifyInteractive || m_nStyle == kNotifyErrorsOnly;
}

bool ScmNotify::CanAsk() const {
  return m_nStyle == kNotifyInteractive || m_nStyle == kNotifyQuestionsOnly;
}

// Only the pointer is swapped atomically. The sink is not owned here, so it must outlive every
// call that may still use it.
void ScmNotify::SetDefaultSink(ScmNotifySink* sink) {
  g_defaultSink.store(sink);
}
ScmNotifySink* ScmNotify::DefaultSink() {
  return g_defaultSink.load();
}

// Texts reach the notify object in the repository's UTF-8 and leave it in
// the caller's code page, like every other text at the public boundary.
bool ScmNotify::ReportError(const std::string& text) {
  if (!CanShowErrors())
    return false;
  ScmNotifySink* sink = m_pSink ? m_pSink : DefaultSink();
  if (sink) {
    sink->ShowError(m_strCaption, dadorer::text::ToCaller(text));
    return true;
  }
#ifdef _WIN32
  MessageBoxA(reinterpret_cast<HWND>(m_nOwner), dadorer::text::ToCaller(text).c_str(),
              m_strCaption.c_str(), MB_OK | MB_ICONSTOP | MB_TASKMODAL);
  return true;
#else
  // No user interface natively without a sink: the text goes into the
  // exception only.
  return false;
#endif
}

int ScmNotify::Ask(const std::string& question, int buttons, int unaskedAnswer) {
  if (!CanAsk())
    return unaskedAnswer;
  ScmNotifySink* sink = m_pSink ? m_pSink : DefaultSink();
  int answer = unaskedAnswer;
  if (sink) {
    answer = sink->Ask(m_strCaption, dadorer::text::ToCaller(question), buttons);
  } else {
#ifdef _WIN32
    answer = MessageBoxA(reinterpret_cast<HWND>(m_nOwner),
                         dadorer::text::ToCaller(question).c_str(), m_strCaption.c_str(),
                         ButtonsFlag(buttons, unaskedAnswer) | MB_ICONQUESTION | MB_TASKMODAL);
#else
    return unaskedAnswer;
#endif
  }
  m_nReturnCode = answer;
  return answer;
}
