// The radio log: each spoken message appended to a text file, and replay of
// the logged messages through the manager.
//
// One transmission in the log:
//   *** New Radio Transmission at Wed Jun 30 21:49:08 1993
//   <role> <voice> <token count>
//   <token id> <numbers...>          one line per token
//   *** End Transmission
// Object tokens carry the numbers their speakers use: 1008 name-or-call-sign
// and type, 1012 name, designation, runway heading and position ("0 -1" with
// no runway), 1013 type, 1014 heading and position, 1020 facility name.
#pragma once

#include <cstdint>

#include "engspkr/voiceabi.h"

namespace engspkr {

void LogAITokens(uint8_t role, int32_t voice, const RadioToken* tokens, int32_t count);
void PlayAILog();
void ResetAILog();
void ReplayAILog();

// Completion callback while a replay is heard.
void TestCallback(void* tag);

// Replay state.
inline constexpr int kReplayTokenMax = 100;
extern long g_nCurrentLogIx;   // where the next replay looks for a transmission
extern long g_nPreviousLogIx;  // where the last replay started looking; -1 before any
extern const RadioToken* g_pTestTokens;  // ReplayTokens while a replay is heard
extern RadioToken ReplayTokens[kReplayTokenMax];
extern const float g_fTestFrequency;  // MHz; a replay is heard on this frequency

// Back to the state of a freshly loaded library.
void ResetAILogState();

// Problems with the log (damaged lines) are reported here; by default they go
// to stderr.
using AILogReportHook = void (*)(const char* text);
void SetAILogReportHook(AILogReportHook hook);

}  // namespace engspkr
