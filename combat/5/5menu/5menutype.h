// Typewriter pages: a text from the phrase library typed over a picture a
// word at a time, one character per step, with inline codes "//<letter><n>\"
// that clear the page, change the speed, pause, and change font, colour and
// position.
#pragma once
#include <cstdint>

#include "5menu/5menu.h"

constexpr int kTypewriterTextBytes = 10000;
constexpr int kTypewriterLabelBytes = 1000;

struct Typewriter {
  char* text;       // kTypewriterTextBytes, terminated
  int32_t read;     // start of the word being typed
  int32_t wordBytes, wordIndex;
  char label[kTypewriterLabelBytes];  // the word typed so far: the cursor item's label
  int32_t labelLength;
  int32_t x, y, leftMargin, topMargin;  // 1280 x 960 units
  int32_t delay, wait, counter;
  uint8_t active;
  MenuItem* cursor;          // font style in the low two flag bits
  void (*clear)();           // a C code: the text layer cleared, everything redrawn
  void (*draw)(MenuItem&);   // shows the cursor item
};

// The state at the start of a text: 5 frames a character, (20, 40).
void TypewriterReset(Typewriter& t);
// The number of the code whose letter is at `at`: the first run of decimal
// digits before `end`, at most 8 of them; none gives 0.
int32_t TypewriterNumber(const char* at, const char* end);
// Types the next character: its byte, 32 or below for a step that typed
// nothing visible, 0 once the text is finished.
uint8_t TypewriterStep(Typewriter& t);
