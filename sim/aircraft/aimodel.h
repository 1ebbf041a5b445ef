// The traffic's performance models: 28 types read from "aimodel.dat" when a
// region's airports load, entry 27 being the player's own type, copied from
// the open plane file's resource 2051. Paths, controllers and the aircraft
// query them through a phase word.
#pragma once
#include <cstdint>

constexpr int kAiModels = 28;
constexpr int kAiPlayerModel = 27;
// "aimodel.dat": table A (28 x 7 floats), table B (28 x 12 phase entries),
// one byte more.
constexpr uint32_t kAiModelFileSize = 28 * 7 * 4 + 28 * 12 * 4 + 1;

// Reads "aimodel.dat" from the data path. False, with every table zeroed and
// one log line, when the file is missing or shorter than its tables.
bool AiModelLoad();
void AiModelFree();

// Copies resource 2051 of the open plane file into entry 27 (cleared when the
// file has none).
void AiModelSetPlayerEntry();
// Phase word: bits 0-3 phase, 4-5 vertical direction, 8-15 model.
float AiModelPhaseSpeed(uint32_t word);  // m/s
float AiModelPhasePower(uint32_t word);
float AiModelEntryPhaseSpeed(int32_t model, int32_t phase);
// Per model (0 for a model outside the table): the speeds of phases 0 and 9
// (m/s), take-off and landing distances (m), the force in newtons, the
// maximum power, table A's floats 3 and 0 (minimum power, jet-wash scale).
float AiModelPhase0Speed(int32_t model);
float AiModelPhase9Speed(int32_t model);
float AiModelTakeoffDistance(int32_t model);
float AiModelLandingDistance(int32_t model);
float AiModelForce(int32_t model);
float AiModelMaxPower(int32_t model);
float AiModelPerfFloat3(int32_t model);
float AiModelPerfFloat0(int32_t model);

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
