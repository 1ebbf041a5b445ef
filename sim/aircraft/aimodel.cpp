#include "aircraft/aimodel.h"

#include <algorithm>
#include <cstring>

#include "res/resacc.h"

namespace {

constexpr int kModels = 28;
float g_tableA[kModels][7];
uint32_t g_tableB[kModels][12];

uint32_t Entry(uint32_t word) {
  const uint32_t model = (word >> 8) & 0xFF, phase = word & 0xF;
  if (model >= kModels || phase >= 12) return 0;
  return g_tableB[model][phase];
}

int Vertical(uint32_t word) {
  const uint32_t v = (word >> 4) & 3;
  return v == 1 ? 1 : (v & 2) ? -1 : 0;
}

}  // namespace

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
    p = std::min(p + 40.0f * static_cast<float>(d), 100.0f);
    if (a[2] != 0.0f && p < a[3] / a[2]) p = a[3] / a[2];
  }
  return a[2] * 0.01f * p;
}

float AiModelEntryMaxPower(int32_t model) {
  return model >= 0 && model < kModels ? g_tableA[model][2] : 0.0f;
}

float AiModelEntryPhaseSpeed(int32_t model, int32_t phase) {
  return AiModelPhaseSpeed(static_cast<uint32_t>(model) << 8 | (static_cast<uint32_t>(phase) & 0xF));
}
