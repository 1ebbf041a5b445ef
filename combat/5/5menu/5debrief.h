// The debriefing screen after a campaign mission and its statistics popup.
#pragma once
#include <cstdint>

#include "5menu/5menu.h"

// The screens' items, built once with the front end's button flags.
void DebriefingBuild(uint32_t buttonFlags);
void DebriefingEnter(int32_t* result, Task* menu);
void DebriefingToPlanner(int32_t* result, Task* menu);
// The debriefing's own world root in place of any left over; true when one
// was ended.
bool DebriefingWorldRenew();
void MissionStatsOpen(int32_t* result, Task* menu);
MenuScreen* MissionStatsScreen();
// The value texts of the statistics popup by item (2, 4, 7, ... 34; the
// others left as they are) from the session's per-mission counters.
void MissionStatsFill(char out[36][32]);
// The 36 value texts of 32 characters that the statistics popup shares with
// the pilot screen's pages (never both on the screen at once).
constexpr int32_t kStatsTexts = 36;
char (*MenuStatsTexts())[32];
// The debriefing's outcome line for ScenarioCheckEnd's result.
const char* DebriefingOutcomeText(int32_t outcome);
