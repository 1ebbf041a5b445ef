// The "PilotInfo" screen: the current pilot's name and two texts, edited in
// place, and the career totals of the current log.
#pragma once
#include <cstdint>

struct LoopMode;
struct gadget_text;

void PilotInfoShow();
// The main menu pushes the screen itself, with the airport screen under it.
void PilotInfoPush();
LoopMode* PilotInfoMode();
char PilotInfoEditKey(gadget_text* field, int sub_code, uint16_t key, void* data);
// The screen's value texts as filled on entering (tests): takeoffs first, crashes last.
const char* PilotInfoValueText(int j);
