// The traffic manager's list of flying agents (the computer-flown aircraft
// and the player's pilot), newest first, which the warm-up screen and the
// stuck-aircraft check walk.
#pragma once
#include <cstdint>

class RadioAgent;

struct AiListEntry {
  RadioAgent* agent = nullptr;
  AiListEntry* next = nullptr;
  float lastPosition[3] = {};
  uint8_t flags = 0;  // bit 0 new (not yet sampled), bit 1 exempt from the stuck check
};
enum : uint8_t { kAiListNew = 1, kAiListExempt = 2 };

AiListEntry* AiListAdd(RadioAgent* agent);
void AiListRemove(RadioAgent* agent);
AiListEntry* AiListFirst();
int32_t AiListCount();
// Frees every entry (the flight's end; the agents themselves are not touched).
void AiListClear();
// One stuck-aircraft check: a new entry is sampled; any other that moved
// less than 0.1 m since the last check is retired (not the player, not an
// exempt one).
void AiStuckCheck();
