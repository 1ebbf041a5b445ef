// Test hooks of the platform layer. Not for program code.
#pragma once

namespace platform::internal {

// Puts the platform layer back into its start state: the backend is chosen
// again, the environment variables of the headless harness are read again,
// the virtual clock restarts at 0, the frame count, the event queue, the input
// script, the dialog answers and the exit-handler stack are emptied.
void ResetForTests();

}  // namespace platform::internal
