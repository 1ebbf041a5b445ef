// Gadgets: regions that draw themselves and turn their region's raw events
// into calls of their owner's callbacks. The root gadget covers the screen
// and owns the interface root and the default cursor; looks describe how a
// gadget appears in each state; buttons follow the mouse and report clicks
// through gadget messages, and push buttons call an action.
#pragma once
#include <cstddef>
#include <cstdint>

#include "gadget/cursor.h"
#include "gadget/region.h"
#include "gadget/uievent.h"

struct gadget_base;
struct gadget_style;

using gadget_mouse_fn = bool (*)(int16_t x, int16_t y, uint16_t change, gadget_base* gadget);
using gadget_key_fn = bool (*)(uint16_t key, gadget_base* gadget);
using gadget_motion_fn = bool (*)(int16_t x, int16_t y, gadget_base* gadget);
using gadget_draw_fn = void (*)(int32_t state, gadget_base* gadget);

// Gadget flag bits.
constexpr uint8_t kGadgetScreenDraw = 0x1;  // draw on the screen canvas with the pointer hidden
constexpr uint8_t kGadgetLinked = 0x2;      // the region is linked

struct gadget_base {
  ui_region region;  // user data: the gadget; paint: the gadget's drawing
  gadget_mouse_fn mouse;
  gadget_key_fn key;
  gadget_motion_fn motion;
  uint8_t flags;
  gadget_draw_fn draw;
  uint8_t style_index;
  const gadget_style* style;
  bool motion_installed;
};

// Region paint finds its gadget from the region at the head of the record.
static_assert(offsetof(gadget_base, region) == 0);

struct gadget_root {
  gadget_base base;
  ui_root* root;      // owned
  gr_cursor* cursor;  // owned; null without a cursor bitmap
  uint8_t borrowed;   // 1: the root record and cursor are not the gadget's
  uint32_t cursor_ref;
  uint8_t allocated;
};

// Look types.
enum : uint16_t {
  kLookNone = 0,
  kLookText = 1,
  kLookBitmap = 2,
  kLookBitmapRes = 3,
  kLookNumber = 4,
  kLookTextIndex = 5,
  kLookBitmapResIndex = 6,
  kLookFormat = 7,
  kLookTextRes = 8,
  kLookEmpty = 9,
  kLookCustom = 10,
  kLookBitmapResState = 11,
  kLookTextResIndex = 12,
  kLookBitmapState = 13,
};

// Style bits: 0-1 frame kind, 4-7 fill kind, 8-12 text placement (bit 10 is
// the word-wrap switch, not part of the placement).
constexpr uint16_t kLookFrame = 0x0001;
constexpr uint16_t kLookLeft = 0x0100;
constexpr uint16_t kLookRight = 0x0200;
constexpr uint16_t kLookWrap = 0x0400;
constexpr uint16_t kLookTabs = 0x1000;

struct gadget_look;
using gadget_look_fn = void (*)(const gadget_look* look, int32_t state);

struct gadget_look {
  uint16_t type;
  uintptr_t value;  // by type: a string, a bitmap, a Ref, an array, a format or a function
  uintptr_t index;  // by type: an int pointer, a count or a font resource id
  uint16_t text_colour;
  uint16_t fill_colour;  // 0: no fill
  uint16_t style;
  gadget_look* overlay;
  uint16_t state_mask;  // bit s: used in state s; 0: the default
  gadget_look* next;
};

// Longest text a look draws, after formatting.
constexpr size_t kLookTextMax = 511;

// Button states.
constexpr int32_t kButtonNormal = 0;
constexpr int32_t kButtonPressed = 1;
constexpr int32_t kButtonOver = 3;
// Button flags.
constexpr uint32_t kButtonAlwaysNormal = 0x1;
constexpr uint32_t kButtonReportPresses = 0x2;

struct gadget_button {
  gadget_base base;
  gadget_look look;
  int32_t state;
  uint16_t pressed;  // press bits of buttons held since a press inside, click bits to report
  uint8_t motion_grabbed;
  uint32_t button_flags;
};

using gadget_action_fn = void (*)(uint16_t bits, int32_t zero, gadget_base* gadget);

struct gadget_pushbutton {
  gadget_button button;
  uint8_t reserved0;
  gadget_action_fn action;
  uint16_t reserved1;
};

struct gadget_widget {
  gadget_pushbutton push;
  int32_t* index;
  int16_t count;
};

void gadget_init();
void gadget_term();

gadget_base* gadget_create(gadget_base* storage, gadget_base* parent, int16_t x, int16_t y, int16_t w, int16_t h,
                           gadget_mouse_fn mouse, gadget_key_fn key, gadget_draw_fn draw, uint8_t style_index);
int gadget_destroy(gadget_base* gadget, bool free_record);
int gadget_redraw(gadget_base* gadget, int32_t state);
void gadget_set_motion_handler(gadget_base* gadget, gadget_motion_fn motion);
void* gadget_get_user_data(const gadget_base* gadget);
void gadget_set_user_data(gadget_base* gadget, void* data);

gadget_root* gadget_create_root(gadget_root* storage, int16_t w, int16_t h, uint32_t cursor_ref, uint8_t style_index);
void gadget_set_root(gadget_root* root);
gadget_root* gadget_get_root();
void gadget_destroy_root(gadget_root* root);

// The font id of gadget texts (408 at start-up).
void gadget_set_default_font(uint32_t id);
uint32_t gadget_get_default_font();
// The style the last drawn gadget made current.
const gadget_style* gadget_current_style();

void gadget_look_init(gadget_look* look);
void gadget_look_draw(const gadget_look* look, int32_t state, int x, int y, int w, int h);
void gadget_look_size(const gadget_look* look, int* w, int* h);
void gadget_fit_size(gadget_widget* widget, int* w, int* h);
void gadget_fit_size_states(gadget_widget* widget, int* w, int* h);
void gadget_set_tab_stops(int count, const int16_t* offsets);

int gadget_button_init(gadget_base* parent, gadget_button* storage, const ui_rect* rect, const gadget_look* look);
void gadget_button_draw(int32_t state, gadget_base* gadget);
gadget_pushbutton* gadget_create_pushbutton(gadget_pushbutton* storage, gadget_base* parent, int16_t x, int16_t y,
                                            int16_t w, int16_t h, const gadget_look* look, gadget_action_fn action,
                                            uint8_t style_index);

// The gadget drawing of a region's paint (and of gadget_redraw).
void gadget_draw(gadget_base* gadget, const ui_rect* rect, int32_t state);

// Fonts by resource id for gadget texts: locked while in use, checked once.
struct gr_font;
const gr_font* gadget_font(uint32_t id);
void gadget_fonts_release();
