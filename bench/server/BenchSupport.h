// What the server benchmarks share: ending the run with a reason, and a
// call whose ScmException ends it.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <string>

#include "dadorer/ScmException.h"

namespace benchsupport {

// The program's name in its messages (set once by main).
inline const char*& ProgramName() {
  static const char* name = "bench";
  return name;
}

[[noreturn]] inline void Die(const std::string& what) {
  std::fprintf(stderr, "%s: %s\n", ProgramName(), what.c_str());
  std::exit(1);
}

template <class F>
auto Try(const char* what, F&& f) -> decltype(f()) {
  try {
    return f();
  } catch (ScmException* e) {
    std::string text = e->ErrorString();
    e->Release();
    Die(std::string(what) + ": " + text);
  } catch (const std::exception& e) {
    Die(std::string(what) + ": " + e.what());
  }
}

}  // namespace benchsupport
