// The credits screen: the lines of "credits.txt" scrolling up over a picture
// in their fonts, colours and margins, with music.
#pragma once
#include <cstdint>

void CreditsEnterMode();
