// Regions: rectangles of the screen in a tree under one root region. This is
// the part of the region module that the event layer stands on: the record,
// creation and destruction with their linking in depth order, and the point
// tests. Painting, moving, updates and tree walks belong to the rest of the
// region module.
#pragma once
#include <cstdint>

// x2 and y2 are exclusive.
struct ui_rect {
  int16_t x1, y1, x2, y2;
};

// A point packed in 32 bits: x in the low half, y in the high half.
inline uint32_t ui_point_pack(int16_t x, int16_t y) {
  return static_cast<uint16_t>(x) | static_cast<uint32_t>(static_cast<uint16_t>(y)) << 16;
}
inline int16_t ui_point_x(uint32_t p) { return static_cast<int16_t>(p & 0xFFFF); }
inline int16_t ui_point_y(uint32_t p) { return static_cast<int16_t>(p >> 16); }

struct ui_region;
struct ui_handler_list;
using ui_paint_fn = void (*)(ui_region* region, const ui_rect* rect);

// Region flag word.
constexpr uint32_t kRegionPaint = 0x2;            // the paint callback is in use
constexpr uint32_t kRegionInactive = 0x80000000u; // neither painted nor offered events, nor its subtree

struct ui_region {
  int32_t abs_x, abs_y;            // screen position of the rectangle's top-left corner
  ui_rect* r;                      // the region's rectangle, in the parent's coordinates
  int32_t depth;                   // a higher depth lies in front
  int32_t suppressed;
  ui_paint_fn paint;
  uint32_t flags;
  ui_handler_list* handlers;       // made by the first handler installed
  void* cursors;
  void* user_data;
  int32_t handles_first;           // its own handlers before its children's
  ui_region* first_child;          // children in decreasing depth
  ui_region* next_sibling;
  ui_region* parent;
  ui_rect rect;
};

// Fills the caller's region storage and links it among the parent's children,
// in front of the siblings of equal depth. A null parent makes a root. 0.
int ui_region_create(ui_region* parent, ui_region* region, const ui_rect* rect, int32_t depth,
                     int32_t handles_first, uint32_t flags, ui_paint_fn paint, void* user_data);
// Releases its grabs, destroys its children, unlinks it and frees its handler
// list. The storage stays the caller's. 0.
int ui_region_destroy(ui_region* region, bool repaint);

// Point tests against the region's rectangle, in the parent's coordinates.
bool ui_region_contains(const ui_region* region, uint32_t point);
bool rect_contains_point(const ui_rect* rect, uint32_t point);
