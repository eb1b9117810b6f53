// The public boundary: every public operation runs inside Call, which
//  - converts texts between the caller's code page and UTF-8 (In / Out) at
//    the outermost public call only, so nested calls never convert twice;
//  - turns standard exceptions into ScmException;
//  - reports an ScmException through the notify object once, marking it
//    reported when the user saw it.
#pragma once

#include <exception>
#include <new>
#include <string>
#include <string_view>

#include "dadorer/ScmException.h"
#include "dadorer/ScmNotify.h"

namespace dadorer::api {

int& CallDepth();

std::string In(std::string_view callerText);
std::string Out(std::string_view utf8);

// Reports `e` through `notify` unless it was reported or must not be (a
// log on of a non-member is left to the caller).
void Report(ScmNotify* notify, ScmException* e);
// The exception as the caller reads it (its text in the caller's code page).
ScmException* Localize(ScmException* e);

template <class F>
auto Call(ScmNotify* notify, F&& body) -> decltype(body()) {
  struct Depth {
    Depth() { ++CallDepth(); }
    ~Depth() { --CallDepth(); }
  } depth;
  try {
    return body();
  } catch (ScmException* e) {
    if (CallDepth() > 1)
      throw;
    Report(notify, e);
    throw Localize(e);
  } catch (const std::bad_alloc&) {
    ScmException* e = new ScmException(kScmErrIo, "Out of memory.");
    if (CallDepth() > 1)
      throw e;
    Report(notify, e);
    throw e;
  } catch (const std::exception& ex) {
    ScmException* e =
        new ScmException(kScmErrGeneral, std::string("Unexpected error: ") + ex.what());
    if (CallDepth() > 1)
      throw e;
    Report(notify, e);
    throw Localize(e);
  }
}

}  // namespace dadorer::api
