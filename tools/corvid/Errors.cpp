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
  // One line on the terminal: the library's texts may span several. Lines
  // are trimmed and joined with "; " (after a colon or a full stop, with a space).
  std::string line, part;
  auto flush = [&] {
    std::size_t b = part.find_first_not_of(" \t"), e = part.find_last_not_of(" \t");
    std::string t = b == std::string::npos ? std::string() : part.substr(b, e - b + 1);
    part.clear();
    if (t.empty())
      return;
    if (!line.empty())
      line += line.back() == ':' || line.back() == '.' ? " " : "; ";
    line += t;
  };
  for (char c : text) {
    if (c == '\r')
      continue;
    if (c == '\n')
      flush();
    else
      part += c;
  }
  flush();
  if (line.empty())
    line = "the project library gave no reason";
  return CliError(code, line);
}

}  // namespace corvid
