// Colour helpers between palette colours and the 16-bit pixels of the
// interface and the cockpit.
#pragma once
#include <cstdint>

#include "g2/canvas.h"

// The 16-bit pixel of 8-bit channels: 5-6-5 on a 16-bit (5-6-5) screen, else 5-5-5.
uint16_t ColorRgbToPixel(int r, int g, int b);
// A 16-bit picture's pixels from 5-6-5 to 5-5-5 in place, its transparent
// colour (0) kept; pictures of other types are left.
void ColorConvertPixels555(gr_bitmap* bitmap);
// A bitmap item loaded from a resource, converted when the screen is not 5-6-5.
void ColorConvertBitmap555(void* item);
