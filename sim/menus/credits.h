// The credits screen: the lines of "credits.txt" scrolling up over a picture
// in their fonts, colours and margins, with music.
#pragma once
#include <cstdint>
#include <cstdio>

// Resources of "credits.res" (fonts 406, 405 and 404 come from panels.res).
constexpr uint16_t kCreditsPicture = 397;  // item 0
constexpr uint16_t kCreditsMusic = 398;

void CreditsEnterMode();

// The reader of "credits.txt" (exposed for tests).
struct CreditsStyle {
  int font = 0;
  int spacing = 5;
  uint32_t colour = 0xFF14;
  int edge = 30;
};
struct CreditsLine {
  int height = -1;  // -1: empty slot
  uint32_t colour = 0;
  int font = 0;
  int edge = 0;
  char text[128] = {};
};
// Fills `line` with the next text line of `file` (at most 10 reads; the end
// of the file resets `style` and starts again from the top). A line of
// height -1 is left when only directives were read.
void CreditsReadLine(std::FILE* file, CreditsStyle* style, int baseHeight, bool depth16, CreditsLine* line);
