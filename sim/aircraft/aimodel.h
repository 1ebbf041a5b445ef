// The player's entry of the traffic's performance models: entry 27, copied
// from the open plane file's resource 2051, and the phase queries the
// aircraft reads of it.
#pragma once
#include <cstdint>

constexpr int kAiPlayerModel = 27;

// Copies resource 2051 of the open plane file into entry 27 (cleared when the
// file has none).
void AiModelSetPlayerEntry();
// Phase word: bits 0-3 phase, 4-5 vertical direction, 8-15 model.
float AiModelPhaseSpeed(uint32_t word);  // m/s
float AiModelPhasePower(uint32_t word);
float AiModelEntryMaxPower(int32_t model);
float AiModelEntryPhaseSpeed(int32_t model, int32_t phase);
