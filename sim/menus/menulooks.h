// Looks shared by the menu screens' text buttons.
#pragma once
#include "gadget/gadget.h"

// A framed text button: normal, pointer over and pressed each with its own
// fill (16-bit colours); the three looks chain from looks[0].
void MenuTextLooks(gadget_look looks[3], const char* text);

// Makes the cursor of resource `ref` (a sprite with its hotspot) the
// interface root's; the cursors made stay for the run.
void MenuSetCursor(uint32_t ref);
