// Event counters of the air traffic: aircraft made and deleted, requests,
// clearances, landings.
#pragma once
#include <cstdint>

constexpr int kAiStatsCount = 44;
constexpr int kAiStatPlaneCreations = 4;
constexpr int kAiStatPlaneDeletions = 5;

extern const char* const kAiStatsNames[kAiStatsCount];

void AiStatsClear();
uint32_t AiStatsGet(int index);
void AiStatsBump(int index, const void* agent);
