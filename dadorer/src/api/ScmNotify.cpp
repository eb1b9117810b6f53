#include "dadorer/ScmNotify.h"

#include <atomic>

#include "text/Ansi.h"

#ifdef _WIN32
#include <windows.h>
#endif

namespace {
std::atomic<ScmNotifySink*> g_defaultSink{nullptr};

#ifdef _WIN32
UINT ButtonsFlag(int buttons) {
  const UINT second = (buttons & kScmButtonsSecondDefault) ? MB_DEFBUTTON2 : 0;
  switch (buttons & ~kScmButtonsSecondDefault) {
    case kScmButtonsOkCancel:
      return MB_OKCANCEL | second;
    case kScmButtonsYesNo:
      return MB_YESNO | second;
    default:
      return MB_YESNOCANCEL | second;
  }
}

// The button that Enter presses: the answer the question gets when it may
// not be asked, which is the one that keeps the user's work (No to "lose the
// changes?"), never the one that discards it.
UINT DefaultButtonFlag(int buttons, int safeAnswer) {
  switch (buttons) {
    case kScmButtonsOkCancel:
      return safeAnswer == kScmAnswerCancel ? MB_DEFBUTTON2 : MB_DEFBUTTON1;
    case kScmButtonsYesNo:
      return safeAnswer == kScmAnswerNo ? MB_DEFBUTTON2 : MB_DEFBUTTON1;
    default:
      return safeAnswer == kScmAnswerNo       ? MB_DEFBUTTON2
             : safeAnswer == kScmAnswerCancel ? MB_DEFBUTTON3
                                              : MB_DEFBUTTON1;
  }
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
                         ButtonsFlag(buttons) | DefaultButtonFlag(buttons, unaskedAnswer) |
                             MB_ICONQUESTION | MB_TASKMODAL);
#else
    return unaskedAnswer;
#endif
  }
  m_nReturnCode = answer;
  return answer;
}
