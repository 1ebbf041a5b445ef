// Test hooks of the platform layer. Not for program code.
#pragma once
#include <cstdint>

namespace platform::internal {

// Puts the platform layer back into its start state: the backend is chosen
// again, the environment variables of the headless harness are read again,
// the virtual clock restarts at 0, the frame count, the event queue, the input
// script, the dialog answers and the exit-handler stack are emptied.
void ResetForTests();

// Makes PeriodicTimer::Start wait this long after its thread started, as a
// creating thread that loses the processor would (0: no wait).
void SetTimerStartDelayForTests(uint32_t ms);

}  // namespace platform::internal
