// Mouse cursors: a small bitmap with a hotspot drawn into the screen canvas
// with the pixels under it saved and put back when it moves or gets out of
// the way of drawing. Regions keep stacks of cursors; the interface root's
// global stack overrides them. Drawing code hides the cursor over the
// rectangle it draws and shows it afterwards; hides nest.
#pragma once
#include <cstdint>

#include "g2/canvas.h"
#include "gadget/region.h"

struct ui_root;
struct gr_cursor;
struct ui_cursor_hooks;

constexpr int kCursorDraw = 0;
constexpr int kCursorErase = 1;
using gr_cursor_draw_fn = void (*)(int op, ui_region* region, gr_cursor* cursor, uint32_t pos);

struct gr_cursor {
  gr_cursor_draw_fn draw;
  gr_bitmap bitmap;
  int16_t hot_x, hot_y;  // the pixel of the bitmap that sits on the pointer
  int16_t w, h;
};

// Bottom entry: the default; top entry: the one in force.
struct ui_cursor_stack {
  int32_t capacity;
  int32_t count;
  gr_cursor** items;
};

// Makes a cursor from a bitmap and a packed hotspot (x in the low half).
void ui_cursor_init(gr_cursor* cursor, const gr_bitmap* bitmap, uint32_t hotspot);
// The draw function of every cursor made here: operation 0 saves the screen
// under the cursor and draws it at `pos` (its top-left corner, packed), 1 puts
// the saved pixels back.
void ui_cursor_draw(int op, ui_region* region, gr_cursor* cursor, uint32_t pos);

// 0 when the cursor was taken off the screen, 6 when it could stay.
int ui_mouse_hide(const ui_rect* rect);
// 0, or 6 when the cursor on screen does not touch the rectangle.
int ui_mouse_show(const ui_rect* rect);
// 0, or 5 when no cursor applies at the pointer.
int ui_update_cursor();
int ui_cursor_push(ui_region* region, gr_cursor* cursor);
int ui_cursor_pop(ui_region* region);
int ui_cursor_set(ui_region* region, gr_cursor* cursor);
int ui_root_cursor_init(ui_root* root, gr_cursor* default_cursor);
// The cursor canvas over the top-left w x h of the screen (-1 in either half:
// the screen's size); the mouse's range and constraint follow.
void ui_setup_cursor_canvas(uint32_t packed_size);
void ui_cursor_setup();
void ui_cursor_shutdown();
// After a poll that moved the pointer.
void ui_cursor_at_pos(uint32_t pos);
// The cursor for a pointer position and the region that supplies it (null
// for the global stack's default).
gr_cursor* ui_find_cursor(uint32_t pos, ui_region** region);

// The cursor services the event layer calls (gadget_init installs them).
const ui_cursor_hooks* ui_cursor_event_hooks();

// A page copied from an off-screen canvas to the screen: before the copy the
// cursor is drawn into the source, after it the source gets its pixels back
// and the cursor counts as drawn on the screen, where the copy put it.
void ui_cursor_copy_begin(gr_canvas* source);
void ui_cursor_copy_end();
// The screen was made anew (a mode change): whatever was drawn is gone, the
// canvas is made over the new screen and the cursor is drawn again.
void ui_cursor_mode_reset();
// Widgets that draw into an off-screen canvas point the cursor at it for the
// time; null goes back to the screen.
void ui_cursor_set_target(gr_canvas* canvas);

// Whether a cursor is on screen and where (its top-left corner); tests and
// the page control.
bool ui_cursor_drawn(int16_t* x, int16_t* y, gr_cursor** cursor);
int ui_cursor_busy();

// Region destruction: forgets the region and frees its stack.
void ui_cursor_forget_region(ui_region* region);
void ui_cursor_stack_free(ui_cursor_stack* stack);

// Cursor bitmaps are items of compound resources: a 28-byte header with the
// hotspot, then the pixels. The item is locked and a native bitmap is kept
// beside it after the header has been checked against the item; null (with
// one log line naming the resource) when it does not fit.
gr_bitmap* ui_get_res_bitmap(uint32_t ref);
// The hotspot, packed; unlocks the item once. -1 for a null or missing Ref.
int32_t ui_get_cursor_hotspot(uint32_t ref, uint32_t* out);

// The pixel at (x, y): the byte of an 8-bit bitmap, the word of a 16-bit one,
// 0 or 1 for a 1-bit one; -1 for other types and for points outside.
int32_t gr_get_bitmap_pixel(const gr_bitmap* bitmap, int x, int y);

// The screen record: front and back page bitmaps with two canvases over the
// front page.
struct gr_screen_pages {
  gr_bitmap* front;
  gr_bitmap* back;  // only when the video memory holds two pages
  int16_t offset[2];
  gr_canvas* first_canvas;
  gr_canvas canvas1;
  gr_canvas canvas2;
};
gr_screen_pages* gr_alloc_screen(int memory_w, int memory_h);
void gr_set_screen(gr_screen_pages* screen);
void gr_free_screen(gr_screen_pages* screen);
