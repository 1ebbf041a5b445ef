// The aircraft rack ("UIKeyrack"): every aircraft of the plane piles hangs
// as a key tag on a board, eight to a page; a click on a key makes that
// aircraft the one the next flight uses ("plane").
#pragma once
#include <cstdint>

struct LoopMode;

void KeyrackEnterMode();
LoopMode* KeyrackMode();

// The rack's arithmetic, shared with its tests.
constexpr int kKeyrackSlots = 8;
// The aircraft index hung in slot j of a page (-1 past the list).
int KeyrackIndex(int page, int slot, int count);
// Pages of a rack of `count` aircraft (a multiple of 8 gives an empty last page).
int KeyrackPages(int count);
// Whether a description (resource 2050) marks an aircraft that may hang at
// the small fields (kinds 3 and 7).
bool KeyrackCapable(const uint8_t* description, uint32_t size);
