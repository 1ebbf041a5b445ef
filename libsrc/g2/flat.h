// Tables and helpers of the flat 8- and 16-bit drivers.
#pragma once
#include <cstdint>

#include "g2/canvas.h"
#include "g2/fix.h"

// Blend tables, one per colour index (null: none). 8-bit: 256 bytes; 16-bit:
// 512 entries, the low-byte half then the high-byte half.
void gr_set_blend_table(int colour, const void* table);
const void* gr_get_blend_table(int colour);

// The 16-bit value transparent 16-bit bitmaps do not draw (0 unless changed).
void gr_set_transparent_key16(uint16_t key);
uint16_t gr_get_transparent_key16();

// The colour table the last 16-bit blit chose (palette-index plotting uses it).
const uint16_t* gr_get_cur_color_table();
void gr_select_color_table(const uint16_t* table);

// 16-bit pixel format of the screen: 5-6-5 when true, else 5-5-5.
bool gr_screen_is_565();

// Blend table builders.
void gr_make_blend_table8(uint8_t* table, fix weight, uint32_t colour, const uint8_t* palette);
constexpr int GR_FORMAT_555 = 768;
constexpr int GR_FORMAT_565 = 1024;
void gr_make_blend_table_hi(uint16_t* table, uint32_t colour, float weight, int format);
void gr_make_blend_table15(uint16_t* table, uint32_t colour, float weight);
void gr_make_blend_table16(uint16_t* table, uint32_t colour, float weight);
