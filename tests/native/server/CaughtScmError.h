// What a call into the project library threw, for the server tests (native
// and under Wine): the ScmException's code and text, released here.
#pragma once

#include <dadorer/ScmException.h>

#include <string>

namespace servertest {

struct Thrown {
  bool thrown = false;
  int code = -1;
  std::string text;
};

template <class F>
Thrown Catch(F&& f) {
  Thrown t;
  try {
    f();
  } catch (ScmException* e) {
    t.thrown = true;
    t.code = e->ErrorCode();
    t.text = e->ErrorString();
    e->Release();
  }
  return t;
}

// The code of the ScmException the call threw, or -1 when it threw none.
template <class F>
int ErrorCodeOf(F&& f) {
  return Catch(static_cast<F&&>(f)).code;
}

}  // namespace servertest
