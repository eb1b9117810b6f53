#include "Errors.h"

#include "dadorer/ScmException.h"

namespace corvid {

int ExitCodeForScmError(int code) {
  switch (code) {
    case kScmErrNotMember:
    case kScmErrBadPassword:
    case kScmErrLockedByOther:
    case kScmErrNotLocked:
    case kScmErrDuplicate:
    case kScmErrUnchanged:
    case kScmErrWorkingFileChanged:
    case kScmErrCancelled:
    case kScmErrAccessDenied:
    case kScmErrRemoved:
    case kScmErrNewerRevision:
      return kExitRefused;
    default:
      return kExitError;
  }
}

CliError FromScmException(ScmException* e) {
  std::string text = e->ErrorString();
  int code = ExitCodeForScmError(e->ErrorCode());
  e->Release();
  // One line on the terminal: the library's texts may span several.
  std::string line;
  for (char c : text) {
    if (c == '\r')
      continue;
    if (c == '\n') {
      if (!line.empty() && line.back() != ' ')
        line += "; ";
      continue;
    }
    line += c;
  }
  while (!line.empty() && (line.back() == ' ' || line.back() == ';'))
    line.pop_back();
  if (line.empty())
    line = "the project library gave no reason";
  return CliError(code, line);
}

}  // namespace corvid
