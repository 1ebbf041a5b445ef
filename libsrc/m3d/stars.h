// The star field: fixed directions drawn around the camera as single pixels
// or anti-aliased 2 x 2 splats whose colour follows a magnitude ramp.
#pragma once
#include <cstdint>

// Colour ramp A..B, and the canvas width from which stars become splats
// (16000 unless set). Rebuilds the magnitude-to-colour table M and the
// colour-to-magnitude table R.
void stars_set_ramp(int a, int b, int splat_width);
// count directions (three floats each, world axes) and one colour per star.
void stars_set_list(int count, const float* directions, const uint8_t* colours);
// On (the default): a star pixel is drawn only over a pixel of index 0.
void stars_set_pixel_test(bool on);
// Arms the next stars_draw; each pass disarms.
void stars_arm();
// Draws the list around the camera in the current 3D context (one pass).
void stars_draw();

// For tests and tools: the tables, and back to the start state.
const uint8_t* stars_magnitude_table();      // M, 256 entries
uint8_t stars_colour_magnitude(int colour);  // R[colour], 0 outside the ramp
void stars_reset();
