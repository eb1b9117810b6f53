// The test's step before the next change goes to the project (see
// dadorer::testing::RunBeforeNextChange).
#pragma once

namespace dadorer::api {

// Runs the step set for the next change, once, and clears it.
void RunChangeHook();

}  // namespace dadorer::api
