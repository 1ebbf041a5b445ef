// The air traffic radio in the running program: the scheduler's game time,
// the voice manager's speech and the trace.
#pragma once
#include <cstdint>

// At the start of computer traffic, and at its end.
void RadioWorldStart();
void RadioWorldStop();
// One trace line of the given kind (the frame is the trace's count).
void RadioTrace(const char* kind, const char* fmt, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 2, 3)))
#endif
    ;
