// Text services of the gadget library: gadget styles (colours, fonts and
// feedback palettes), word wrapping of a string to a width, and the text-entry
// gadget, a one-field editor with focus, caret, select-all, editing keys,
// exit keys and a callback to its owner.
#pragma once
#include <cstdint>

#include "gadget/gadget.h"

// Colour n is entry n + 1, font k entry 15 + k; entries 17 and 18 name the
// feedback palettes (a resource id below 65536, else a Ref; 0 none).
struct gadget_style {
  uint32_t entry[19];
};
uint32_t gadget_style_color(const gadget_style* style, int n);
uint32_t gadget_style_font(const gadget_style* style, int k);
// Applies palette entry 17 or 18 of a style: the data begins with the first
// index and the count (u16 each), then the RGB triples.
void gadget_style_palette(const gadget_style* style, int entry);

// Wrap codes inside a drawn string.
constexpr char kWrapBreak = 1;
constexpr char kWrapSpace = 2;
struct gr_font;
int text_wrap(const gr_font* font, char* text, int width);
void text_unmark(char* text);

// Descriptor flags.
constexpr int32_t kTextFrame = 0x2;
constexpr int32_t kTextClickFocus = 0x4;
constexpr int32_t kTextReportPresses = 0x8;
// Edit flags.
constexpr uint8_t kTextFocus = 0x1;
constexpr uint8_t kTextOverwrite = 0x2;
constexpr uint8_t kTextSelectAll = 0x4;

struct gadget_text;
using gadget_text_fn = char (*)(gadget_text* gadget, int sub_code, uint16_t value, void* data);

struct gadget_text_desc {
  ui_rect rect;
  char* text;
  int32_t size;
  int32_t flags;
  gadget_text_fn callback;
  void* data;
  const gadget_style* style;
};

struct gadget_text {
  gadget_button button;
  uint8_t edit;
  uint32_t desc_flags;
  char* text;
  int32_t size;
  int32_t cursor;
  int32_t length;
  int32_t repeat;
  uint8_t full;
  const uint16_t* exit_keys;
  gadget_text_fn callback;
  void* data;
  uint8_t allocated;
};

// Text-entry messages (gadget message code 3): the detail is the sub-code.
constexpr uint16_t kTextMessage = 3;
constexpr int kTextExit = 0;
constexpr int kTextClick = 2;

gadget_text* gadget_text_create(gadget_text* storage, gadget_base* parent, const gadget_text_desc* desc);
int gadget_text_init(gadget_base* parent, gadget_text* storage, const ui_rect* rect, char* text, int32_t size,
                     int32_t flags);
int gadget_text_focus(gadget_text* gadget);
int gadget_text_unfocus(gadget_text* gadget);
void gadget_text_release(gadget_text* gadget);
void gadget_text_destroy(gadget_text* gadget);
gadget_text* gadget_text_focused();
// One editing key (the cooked code without its key-down bit): true when any
// of its repeats was accepted.
bool gadget_text_edit(gadget_text* gadget, uint16_t key);
// The start of the previous (-1) or next (+1) word from the cursor; -1 when
// the move is refused.
int gadget_text_word(const gadget_text* gadget, int direction);
void gadget_text_draw(int32_t state, gadget_base* gadget);
