// The pilot records screen: the defined pilots by call sign, the current
// pilot's SETTINGS (name, call sign, aircraft choice and its figures, NEW,
// DELETE) and STATS (career sums over all 32 statistics records, accuracy,
// one scenario's figures with its reset).
#pragma once
#include <cstdint>

#include "5menu/5menu.h"
#include "5session/5session.h"

MenuScreen* PilotScreenGet();
// The main menu's PILOTS.
void PilotScreenShow(int32_t* result, Task* menu);
// The pilot screen's way back (its Esc), also after one of its movies.
void PilotScreenBack(int32_t* result, Task* menu);
// A current pilot that is not defined: the first defined record becomes
// current; only with none does record 0 get the defaults.
void PilotEnsureCurrent();
// The STATS page's career figures: every disc's and slot's record summed.
StatsRecord PilotCareerSums(const PlayerRecord& pilot);
// The aircraft names of the aircraft value (index = choice + 1).
const char* PilotPlaneName(int32_t plane);
// "%3d:%02d:%02d" of ticks (30 a second).
void PilotTimeText(char* out, int size, int32_t ticks);
void PilotNew(int32_t* result, Task* menu);
void PilotDeleteYes(int32_t* result, Task* menu);
// The statistics page's scenario, stepped among the unlocked ones (none
// unlocked: nothing changes).
int32_t& StatsScenario();
void StatsScenarioStep(int32_t step);
