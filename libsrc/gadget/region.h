// Regions: rectangles of the screen in a tree under one root region. The tree
// decides which region hears an event at a point, which cursor shows there and
// in which order regions repaint a damaged rectangle. Repaints can be held
// and collected in a small table of pending updates, then drawn together.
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
struct ui_cursor_stack;
using ui_paint_fn = void (*)(ui_region* region, const ui_rect* rect);

// Region flag word.
constexpr uint32_t kRegionPaint = 0x2;            // the paint callback is in use
constexpr uint32_t kRegionInactive = 0x80000000u; // neither painted nor offered events, nor its subtree

struct ui_region {
  int32_t abs_x, abs_y;            // screen position of the rectangle's top-left corner
  ui_rect* r;                      // the region's rectangle, in the parent's coordinates
  int32_t depth;                   // a higher depth lies in front
  int32_t suppressed;              // being erased: not painted, starts no paint
  ui_paint_fn paint;
  uint32_t flags;
  ui_handler_list* handlers;       // made by the first handler installed
  ui_cursor_stack* cursors;        // made by the first cursor pushed
  void* user_data;
  int32_t handles_first;           // its own handlers before its children's
  ui_region* first_child;          // children in decreasing depth
  ui_region* next_sibling;
  ui_region* parent;
  ui_rect rect;
};

// Fills the caller's region storage and links it among the parent's children,
// in front of the siblings of equal depth. A null parent makes a root. Nothing
// is drawn. 0.
int ui_region_create(ui_region* parent, ui_region* region, const ui_rect* rect, int32_t depth,
                     int32_t handles_first, uint32_t flags, ui_paint_fn paint, void* user_data);
// Releases its grabs, erases it (repainting what lies beneath when asked),
// destroys its children, unlinks it and frees its handler list and cursor
// stack. The storage stays the caller's. 0.
int ui_region_destroy(ui_region* region, bool repaint);
// Moves the top-left corner to (x, y) in the parent's coordinates and gives a
// new depth; what it uncovers and the region at its new place are repainted.
int ui_region_move(ui_region* region, int16_t x, int16_t y, int32_t depth);
// Shifts the absolute positions of the region's subtree, and its rectangle
// when asked.
void ui_region_offset(ui_region* region, int dx, int dy, bool move_rect);
// Repaints a rectangle (parent's coordinates) now, or queues it while updates
// are held. 0.
int ui_region_update(ui_region* region, const ui_rect* rect);
// Repaints a screen rectangle at once, with the pointer hidden over it.
void ui_region_paint(ui_region* region, const ui_rect* screen_rect);

constexpr int kUiPendingUpdates = 40;
int ui_hold_updates();
// Removes one hold; the last flushes the pending updates. 6 without a hold.
int ui_release_updates(bool draw);
int ui_flush_updates(bool draw);
// Queues a screen rectangle of a region; dropped when the table is full or a
// pending update of the region already covers it.
void ui_update_defer(ui_region* region, const ui_rect* screen_rect);
int ui_pending_update_count();
int ui_hold_count();

void ui_region_hide(ui_region* region, bool repaint);
void ui_region_set_suppressed(ui_region* region, bool on);
// A rectangle in the region's parent's coordinates, in the root's coordinates.
void ui_region_to_root(ui_region* region, const ui_rect* rect, ui_region** root, ui_rect* out);
// The same in screen coordinates.
void ui_region_screen_rect(const ui_region* region, const ui_rect* rect, ui_rect* out);

// Point and rectangle tests against the region's rectangle, in the parent's
// coordinates.
bool ui_region_contains(const ui_region* region, uint32_t point);
bool ui_region_overlaps(const ui_region* region, const ui_rect* rect);

// Walks of a subtree: visit(region, the clipped rectangle or the point in that
// region's parent's coordinates, data) returns non-zero to stop. Inactive
// regions are skipped with their subtrees; children are walked whether or not
// their parent passes the test.
enum : int { kWalkPainter = 0, kWalkFrontToBack = 1 };
using ui_walk_rect_fn = int (*)(ui_region* region, const ui_rect* rect, void* data);
using ui_walk_point_fn = int (*)(ui_region* region, uint32_t point, void* data);
int ui_region_walk_rect(ui_region* region, const ui_rect* rect, ui_walk_rect_fn visit, int order, void* data);
int ui_region_walk_point(ui_region* region, uint32_t point, ui_walk_point_fn visit, int order, void* data);

void rect_move(ui_rect* rect, uint32_t delta);
bool rect_contains_point(const ui_rect* rect, uint32_t point);
bool rect_overlaps(const ui_rect* a, const ui_rect* b);
bool rect_intersect(const ui_rect* a, const ui_rect* b, ui_rect* out);

// Forgets the pending updates and holds (start-up and tests).
void ui_region_reset_updates();
