// Screen-wide effects of the weather: the palette tint (lightning flashes, the
// storm's tint), the hardware flash quad, and the storm deck's state: its
// drift with the wind and the veil it lays over the view near the cloud.
#pragma once
#include <cstdint>

// Tints the screen palette toward colour (0x00BBGGRR) by amount 0..1; nothing
// when amount and colour are those of the last call.
void PaletteTint(float amount, uint32_t colour);
// dest = source with entries first .. first + count - 1 blended toward colour
// by k / 65536; for k above 65536 dest is left as it was.
void PaletteBlend(uint32_t k, uint32_t colour, int first, int count, const uint8_t* source, uint8_t* dest);
void ScreenFlashQuad(float amount, uint32_t colour);
// Forgets the last tint (flight start).
void PaletteTintReset();

// The storm deck.
void StormTintStart();
void StormTintUpdate();
void StormTintStop();
// The veil 0..1 for a camera height and the vertical part of its view direction.
float StormCoverAmount(float height, float viewUp);
void StormCellQuad(const float position[3], int* column, int* row, float quad[4][3]);
const uint8_t* StormSquareFog(int column, int row, const float position[3], bool below);
// The deck's texture (a resource item) and drift offset.
uint32_t StormDeckTexture();
const float* StormDriftOffset();
// The storm deck seen from above its top (the sky's cloud-deck pass).
void StormDeckDraw();
