// The game trace: one text line per event, for headless runs and tests.
// On when PLATFORM_TRACE names a file (see docs/headless.md); otherwise every
// call is a cheap no-op. Lines read "<n> <kind> <fields>", where n is the
// caller's own count (the frame in aerolune2, the tick in zfk).
#pragma once
#include <cstdint>

namespace platform {

// True when the trace file is open; callers may skip building expensive fields.
bool TraceEnabled();

// Writes one line "<n> <kind> <formatted fields>\n". The fields are printf-style.
void TraceLine(uint64_t n, const char* kind, const char* fmt, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 3, 4)))
#endif
    ;

// Writes buffered lines to the file (also done at exit).
void TraceFlush();

}  // namespace platform
