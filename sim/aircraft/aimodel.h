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
// Metres; newtons (the table's pounds x 4.448); 0 for a model outside the tables.
float AiModelTakeoffDistance(int32_t model);
float AiModelLandingDistance(int32_t model);
float AiModelForce(int32_t model);

// Loads one model's tables (7 table-A floats, 12 phase entries); the tests
// and the path tool fill entries this way.
void AiModelSetEntry(int32_t model, const float tableA[7], const uint32_t tableB[12]);
// Vertical rate (m/s) of the word: a 3-degree path, the best climb rate in a
// climbing phase 7, one step lower in the descent phases 5 and 6.
float AiModelVerticalRate(uint32_t word);
// Degrees per second, signed by sign; 0 for a bank turn at no speed.
float AiModelTurnRate(uint32_t word, int32_t sign);
float AiModelBankAngle(uint32_t word, int32_t sign);
float AiModelPitchAngle(uint32_t word, int32_t sign);
int32_t AiModelPhaseFlag(uint32_t word);
float AiModelAcceleration(uint32_t word);  // take-off run, m/s^2
float AiModelDeceleration(uint32_t word);  // landing run, negative
uint32_t AiPhaseWordSetVertical(uint32_t word, int32_t n);
