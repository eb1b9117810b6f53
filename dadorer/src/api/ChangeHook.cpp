#include "api/ChangeHook.h"

#include <mutex>
#include <utility>

#include "dadorer/ScmTesting.h"

namespace {

std::mutex g_mutex;
std::function<void()> g_step;

}  // namespace

namespace dadorer::testing {

void RunBeforeNextChange(std::function<void()> step) {
  std::lock_guard<std::mutex> lock(g_mutex);
  g_step = std::move(step);
}

}  // namespace dadorer::testing

namespace dadorer::api {

void RunChangeHook() {
  std::function<void()> step;
  {
    std::lock_guard<std::mutex> lock(g_mutex);
    step = std::move(g_step);
    g_step = nullptr;
  }
  if (step)
    step();
}

}  // namespace dadorer::api
