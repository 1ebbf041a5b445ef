// The cloud deck's and the ground fog's pictures for "sky.res".
#pragma once
#include <cstdint>
#include <vector>

#include "res/resfile.h"

// Pictures 28229-28234, 28236 and 28237 (the deck from above and from below
// by phase), drawn in the colours of the day palette.
std::vector<ResWriteItem> DeckTextureItems(const uint8_t day[768]);

// The lightning flash pictures 28263-28274: three by brightness for each of
// the sets dawn/dusk, day, night and sunrise/sunset; colour 0 is clear.
std::vector<ResWriteItem> FlashTextureItems(const uint8_t day[768]);

// The day palette's nearest near-neutral colour to `want` among the indices
// below the lights' ramps: the colour every cloud picture is drawn in.
int CloudColourIndex(const float want[3], const uint8_t day[768]);
