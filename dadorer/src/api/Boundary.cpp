#include "api/Boundary.h"

#include "text/Ansi.h"

namespace dadorer::api {

int& CallDepth() {
  thread_local int depth = 0;
  return depth;
}

std::string In(std::string_view callerText) {
  return CallDepth() <= 1 ? text::ToStore(callerText) : std::string(callerText);
}

std::string Out(std::string_view utf8) {
  return CallDepth() <= 1 ? text::ToCaller(utf8) : std::string(utf8);
}

void Report(ScmNotify* notify, ScmException* e) {
  if (!notify || e->IsReported() || e->ErrorCode() == kScmErrNotMember)
    return;
  if (notify->ReportError(e->ErrorString()))
    e->SetReported(true);
}

ScmException* Localize(ScmException* e) {
  std::string caller = text::ToCaller(e->ErrorString());
  if (caller == e->ErrorString())
    return e;
  ScmException* out =
      new ScmException(e->ErrorCode(), caller, e->Detail(), e->IsReported() ? 1 : 0);
  e->Release();
  return out;
}

}  // namespace dadorer::api
