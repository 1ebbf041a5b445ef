// The short texts the head-up display adds over the view (the quick-start
// score, the end-state line, the cheat notice) and the reduced display that
// stands in for the head-up display in the outside views: speed, height,
// heading, the selected weapon, the message lines and the optional plot.
// Drawn with the display's context and colours. Main thread only.
#pragma once
#include <cstdint>
#include <string>

#include "4graf2d/4graf2d.h"

struct Task;

// "Wave: 3 Kills: 7".
std::string HudScoreText(int32_t wave, int32_t kills);
// The end-state line of an end state (empty for 0 or an unknown state).
const char* HudEndStateWords(int32_t endState);
// Whether the cheat notice stands for a cheat counter (1..59).
bool HudCheatNoticeShown(int32_t counter);

void HudQuickStartScore();
void HudEndStateText();
void HudCheatNotice();
void HudMinimalStatus(Task* aircraft, const Graf2dContext& ctx);

// Installs the texts and the plot into the head-up display and the reduced
// display into the play task's overlay.
void HudStatusInstall();
// HudMinimalStatus unless the aircraft is an ejected pilot: the play task's
// overlay hook.
void HudMinimalStatusOverlay(Task* aircraft, const Graf2dContext& ctx);
