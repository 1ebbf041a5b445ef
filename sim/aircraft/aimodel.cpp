/*
 * Holds the performance tables of the traffic aircraft and turns a phase word into speeds, power,
 * rates and angles. A phase word has the phase in bits 0 to 3, the vertical direction in bits 4
 * and 5 and the model in bits 8 to 15. Loading fills two global tables, and one model's row can be
 * replaced from a resource or by the caller. The queries read those tables without caching, and a
 * zeroed row gives zero speed and power.
 */
#include "aircraft/aimodel.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "qm/dbglog.h"
#include "res/resacc.h"

namespace {

constexpr int kModels = kAiModels;
float g_tableA[kModels][7];
// Each word packs one phase: speed in bits 0 to 9, power in 10 to 16, turn mode in 17 and 18, a
// flag in 25 and a signed pitch offset in 26 to 31.
uint32_t g_tableB[kModels][12];

float TableA(int32_t model, int i) { return model >= 0 && model < kModels ? g_tableA[model][i] : 0.0f; }

void Clear() {
  std::memset(g_tableA, 0, sizeof g_tableA);
  std::memset(g_tableB, 0, sizeof g_tableB);
}

// A model or phase out of range reads as an all-zero entry. The phase field can hold 12 to 15,
// which have no column in the table.
uint32_t Entry(uint32_t word) {
  const uint32_t model = (word >> 8) & 0xFF, phase = word & 0xF;
  if (model >= kModels || phase >= 12) return 0;
  return g_tableB[model][phase];
}

// 1 is up, 2 and 3 are both down, 0 is level.
int Vertical(uint32_t word) {
  const uint32_t v = (word >> 4) & 3;
  return v == 1 ? 1 : (v & 2) ? -1 : 0;
}

}  // namespace

// Clears before looking for the file, so each way of failing leaves zeros, not the tables of an
// earlier load.
bool AiModelLoad() {
  Clear();
  char path[260];
  if (!ResFindFile("aimodel.dat", path, sizeof path)) {
    LogWrite("\"aimodel.dat\" is not on the data path: the traffic has no performance models", __FILE__, __LINE__);
    return false;
  }
  std::FILE* f = std::fopen(path, "rb");
  uint8_t bytes[kAiModelFileSize];
  const size_t got = f ? std::fread(bytes, 1, sizeof bytes, f) : 0;
  if (f) std::fclose(f);
  // The tables are read whole or not at all: a short file leaves every model
  // zeroed (no speeds, no power) rather than half a table of stale numbers.
  // The last byte is read and ignored, so a file of the tables alone will do.
  if (got < kAiModelFileSize - 1) {
    char text[400];
    std::snprintf(text, sizeof text, "\"%s\": %zu bytes, the performance tables need %u: no models loaded", path,
                  got, kAiModelFileSize - 1);
    LogWrite(text, __FILE__, __LINE__);
    std::fprintf(stderr, "%s\n", text);
    return false;
  }
  for (int m = 0; m < kModels; ++m)
    for (int i = 0; i < 7; ++i) {
      // Seven words per model come first, then twelve per model: model 1, value 2 is at byte (7 +
      // 2) * 4 = 36.
      const uint32_t bits = ResLe32(bytes + (m * 7 + i) * 4);
      std::memcpy(&g_tableA[m][i], &bits, 4);
    }
  const uint8_t* b = bytes + kModels * 7 * 4;
  for (int m = 0; m < kModels; ++m)
    for (int i = 0; i < 12; ++i) g_tableB[m][i] = ResLe32(b + (m * 12 + i) * 4);
  return true;
}

void AiModelFree() { Clear(); }

// Replaces the player's row from a resource of 28 + 48 = 76 bytes. The row is zeroed first and
// stays so if the resource is too short or cannot be locked.
void AiModelSetPlayerEntry() {
  std::memset(g_tableA[kAiPlayerModel], 0, sizeof g_tableA[0]);
  std::memset(g_tableB[kAiPlayerModel], 0, sizeof g_tableB[0]);
  constexpr uint32_t kId = 2051;
  if (ResSize(kId) < 76) return;
  const auto* p = static_cast<const uint8_t*>(ResLock(kId));
  if (!p) return;
  for (int i = 0; i < 7; ++i) {
    const uint32_t bits = ResLe32(p + 4 * i);
    std::memcpy(&g_tableA[kAiPlayerModel][i], &bits, 4);
  }
  for (int i = 0; i < 12; ++i) g_tableB[kAiPlayerModel][i] = ResLe32(p + 28 + 4 * i);
  ResUnlockById(kId);
}

// An entry speed of 100 gives 50.8.
float AiModelPhaseSpeed(uint32_t word) { return static_cast<float>(Entry(word) & 0x3FF) * 0.508f; }

float AiModelPhasePower(uint32_t word) {
  const uint32_t model = (word >> 8) & 0xFF;
  if (model >= kModels) return 0.0f;
  const float* a = g_tableA[model];
  float p = static_cast<float>((Entry(word) >> 10) & 0x7F);
  const int d = Vertical(word);
  if ((word & 0xF) == 7) {
    if (d != 1) p = 0.6f;
  } else {
    // Climbing adds 40 to the percentage and descending takes 40 off: an entry of 75 becomes 100
    // (capped from 115) or 35.
    p = std::min(p + 40.0f * static_cast<float>(d), 100.0f);
    if (a[2] != 0.0f && p < a[3] / a[2]) p = a[3] / a[2];
  }
  return a[2] * 0.01f * p;
}

float AiModelMaxPower(int32_t model) { return TableA(model, 2); }
float AiModelPerfFloat3(int32_t model) { return TableA(model, 3); }
float AiModelPerfFloat0(int32_t model) { return TableA(model, 0); }
float AiModelForce(int32_t model) { return TableA(model, 1) * 4.448f; }
float AiModelTakeoffDistance(int32_t model) { return TableA(model, 5) * 0.3048f; }
float AiModelLandingDistance(int32_t model) { return TableA(model, 6) * 0.3048f; }
float AiModelPhase0Speed(int32_t model) { return AiModelEntryPhaseSpeed(model, 0); }
float AiModelPhase9Speed(int32_t model) { return AiModelEntryPhaseSpeed(model, 9); }

// Builds a phase word with level flight in the vertical bits.
float AiModelEntryPhaseSpeed(int32_t model, int32_t phase) {
  return AiModelPhaseSpeed(static_cast<uint32_t>(model) << 8 | (static_cast<uint32_t>(phase) & 0xF));
}

void AiModelSetEntry(int32_t model, const float tableA[7], const uint32_t tableB[12]) {
  if (model < 0 || model >= kModels) return;
  std::memcpy(g_tableA[model], tableA, sizeof g_tableA[0]);
  std::memcpy(g_tableB[model], tableB, sizeof g_tableB[0]);
}

float AiModelVerticalRate(uint32_t word) {
  const uint32_t model = (word >> 8) & 0xFF, phase = word & 0xF;
  if (model >= kModels) return 0.0f;
  const int d = Vertical(word);
  int c = d;
  // Phases 5 and 6 sit one step lower: up gives 0, level -1, down -2. A speed entry of 100 going
  // down in phase 5 gives about -5.3.
  if (phase == 5 || phase == 6) {
    c = d - 1;
  } else if (phase == 7) {
    // Phase 7 climbs at a rate of its own from the first table, whatever the speed entry.
    return d == 1 ? g_tableA[model][4] * 0.00508f : 0.0f;
  }
  return static_cast<float>(Entry(word) & 0x3FF) * static_cast<float>(c) * 0.508f * 0.05233595624294383f;
}

float AiModelTurnRate(uint32_t word, int32_t sign) {
  const uint32_t e = Entry(word), mode = (e >> 17) & 3, bits = e & 0x3FF;
  const float s = static_cast<float>(sign);
  if (mode == 0) return 1.5f * s;
  if (mode != 2) return 3.0f * s;
  // A banked turn at no speed has no rate; the callers treat 0 as "cannot turn".
  if (bits == 0) return 0.0f;
  // The rate falls as speed grows: a speed entry of 100 gives about 6.4 a second. AiModelBankAngle
  // returns a fixed 30 for the same mode.
  return s * 57.29577951308232f * 9.8f * 0.5773502691896257f / (static_cast<float>(bits) * 0.508f);
}

float AiModelBankAngle(uint32_t word, int32_t sign) {
  if (sign == 0) return 0.0f;
  const uint32_t e = Entry(word), mode = (e >> 17) & 3;
  const float bits = static_cast<float>(e & 0x3FF), s = static_cast<float>(sign);
  if (mode == 0) return std::atan(bits * 0.05235987755982988f / 9.8f) * 57.29577951308232f * s;
  if (mode != 2) return std::atan(bits * 0.02617993877991494f / 9.8f) * 57.29577951308232f * s;
  return 30.0f * s;
}

float AiModelPitchAngle(uint32_t word, int32_t /*sign*/) {
  const float v = AiModelPhaseSpeed(word);
  // Guards the division below; a phase without speed has no pitch, not even its offset.
  if (v == 0.0f) return 0.0f;
  // The cast to a signed type makes the shift carry the sign, so the field runs from -32 to 31 and
  // 63 reads as -1.
  const int32_t base = static_cast<int32_t>(Entry(word)) >> 26;  // signed 6 bits
  return AiModelVerticalRate(word) / v * 57.29577951308232f + static_cast<float>(base);
}

int32_t AiModelPhaseFlag(uint32_t word) { return static_cast<int32_t>((Entry(word) >> 25) & 1); }

// From v² = 2ad: the phase 8 speed reached over the takeoff distance. 50 m/s over 500 m gives 2.5.
// A distance of zero or less would spoil the division, so it returns 0.
float AiModelAcceleration(uint32_t word) {
  const uint32_t model = (word >> 8) & 0xFF;
  if (model >= kModels || g_tableA[model][5] <= 0.0f) return 0.0f;
  const float v = AiModelEntryPhaseSpeed(static_cast<int32_t>(model), 8);
  return v * v / (2.0f * g_tableA[model][5] * 0.3048f);
}

// The same sum for the landing distance from the phase 9 speed, negative because the aircraft
// slows down.
float AiModelDeceleration(uint32_t word) {
  const uint32_t model = (word >> 8) & 0xFF;
  if (model >= kModels || g_tableA[model][6] <= 0.0f) return 0.0f;
  const float v = AiModelEntryPhaseSpeed(static_cast<int32_t>(model), 9);
  return -v * v / (2.0f * g_tableA[model][6] * 0.3048f);
}

// Stores -1, 0 and 1 as 2, 0 and 1, the codes Vertical reads back. Phase and model bits are kept.
uint32_t AiPhaseWordSetVertical(uint32_t word, int32_t n) {
  return (word & ~0xF0u) | (static_cast<uint32_t>((n + 3) % 3) << 4);
}
