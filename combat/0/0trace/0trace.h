// zfk's lines of the game trace (PLATFORM_TRACE, see docs/headless.md): each
// line is numbered with the scheduler's tick, so a headless run can be read
// against its input script.
#pragma once
#include <cstdint>

// True when the trace file is open; callers skip building their fields otherwise.
bool GameTraceOn();

// Writes "<tick> <kind> <fields>"; the fields are printf-style.
void GameTrace(const char* kind, const char* format, ...) __attribute__((format(printf, 2, 3)));
