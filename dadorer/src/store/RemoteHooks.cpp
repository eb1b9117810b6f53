/*
 * Holds the server-project hooks in a function-local static, ready even during static
 * initialisation.
 */
#include "store/Repository.h"

namespace dadorer {

namespace {
RemoteHooks& Hooks() {
  static RemoteHooks hooks;
  return hooks;
}
}  // namespace

void RegisterRemoteHooks(const RemoteHooks& hooks) {
  Hooks() = hooks;
}
const RemoteHooks& GetRemoteHooks() {
  return Hooks();
}

}  // namespace dadorer
