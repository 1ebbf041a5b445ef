// The current palette, gamma, the shading table and the inverse palette.
#pragma once
#include <cstdint>

#include "g2/fix.h"

// Copies count triples from entry start into the palette and uploads them
// (through the gamma table when the gamma switch is on).
void gr_set_pal(int start, int count, const uint8_t* rgb);
void gr_set_pal_gamma(int start, int count, fix gamma);
const uint8_t* gr_get_pal();            // 768 bytes
const uint32_t* gr_get_pal_packed();    // 256 packed words
uint32_t gr_pack_rgb(uint8_t c0, uint8_t c1, uint8_t c2);
void gr_set_gamma_switch(bool on);
bool gr_get_gamma_switch();
const uint8_t* gr_get_gamma_table();    // 256 bytes

// Builds the inverse palette (32768 bytes, index (c2>>3)*1024 + (c1>>3)*32 + (c0>>3))
// of 256 packed words. 0, or -1 when out of memory (out untouched).
int gr_make_inverse_pal(const uint32_t* packed, uint8_t* out);
constexpr int GR_INVERSE_PAL_SIZE = 32768;
// The inverse palette the drivers and reductions read (owned by the caller).
void gr_set_inverse_pal(const uint8_t* table);
const uint8_t* gr_get_inverse_pal();

// Shading table: levels rows of 256 indices (8-bit) or of two 256-entry 16-bit
// halves (16-bit screens); owned by the caller.
void gr_set_shade_table(const void* table, int levels);
const void* gr_get_shade_table();
int gr_get_shade_levels();
