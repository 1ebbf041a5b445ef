/*
 * Edits, wraps and draws a text field that lives in a buffer the caller supplies. Key events reach
 * gadget_text_edit only while the field has the focus, and an accepted edit asks for a repaint.
 * Drawing puts wrap marks into that same buffer, takes the caret and the remaining room from them,
 * then turns them back into spaces. Clicks and exits travel as gadget messages through the field's
 * own region, where the handler installed by gadget_text_create passes them to the owner's
 * callback. At most one field has the focus, recorded in g_focused and in the field's kTextFocus
 * bit together.
 */
#include "gadget/gadtext.h"

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <utility>

#include "g2/font.h"
#include "g2/region.h"
#include "res/resacc.h"

namespace {

// Esc and Enter, key-down codes.
const uint16_t kDefaultExitKeys[] = {0x11B, 0x10D, 0};

gadget_text* g_focused = nullptr;  // main thread only

// The cast matters because std::isspace is undefined for negative values, which a plain char above
// 127 can be.
bool IsSpace(char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; }

// The detail bytes hold two words, low byte first: value 0x10D travels as 0x0D in detail[2] and
// 0x01 in detail[3]. TextMessage joins them the same way.
void Send(gadget_text* t, uint16_t sub_code, uint16_t value) {
  ui_event m;
  m.x = static_cast<int16_t>(t->button.base.region.abs_x);
  m.y = static_cast<int16_t>(t->button.base.region.abs_y);
  m.type = kUiGadgetMessage;
  m.data = kTextMessage;
  m.detail[0] = static_cast<uint8_t>(sub_code);
  m.detail[1] = static_cast<uint8_t>(sub_code >> 8);
  m.detail[2] = static_cast<uint8_t>(value);
  m.detail[3] = static_cast<uint8_t>(value >> 8);
  ui_dispatch_to_region(&m, &t->button.base.region);
}

void Repaint(gadget_text* t) { ui_region_update(&t->button.base.region, t->button.base.region.r); }

// The list ends at the first 0, and a null list matches no key. Codes are compared with the
// key-down bit (0x100) still in them.
bool IsExitKey(const gadget_text* t, uint16_t key) {
  for (const uint16_t* k = t->exit_keys; k && *k; ++k)
    if (*k == key) return true;
  return false;
}

bool TextKey(ui_event* e, ui_region*, void* data) {
  auto* t = static_cast<gadget_text*>(data);
  const uint16_t key = e->data;
  const bool exit = IsExitKey(t, key);
  if (!(t->edit & kTextFocus)) return false;
  if (!(key & 0x100)) return false;
  // The editing codes are written without the key-down bit, so 0x947 becomes 0x847, the move to
  // the start.
  const bool changed = gadget_text_edit(t, key & static_cast<uint16_t>(~0x100));
  // Sent after the edit, so the text is already up to date when the owner hears of the exit.
  if (exit) Send(t, kTextExit, key);
  if (changed) Repaint(t);
  return true;
}

bool TextClick(ui_event* e, ui_region*, void* data) {
  auto* t = static_cast<gadget_text*>(data);
  if (e->data != 0) return false;
  const uint16_t bits = static_cast<uint16_t>(e->detail[2] | e->detail[3] << 8);
  if (bits & ui_up_bit(0)) {
    // Select-all is cleared before the focus test: a focused field simply loses it, while
    // gadget_text_focus sets it again for a field that gains the focus.
    t->edit &= static_cast<uint8_t>(~kTextSelectAll);
    if (t->edit & kTextFocus) Repaint(t);  // a second click ends select-all
    else gadget_text_focus(t);
  }
  Send(t, kTextClick, bits);
  return false;
}

bool TextMessage(ui_event* e, ui_region*, void* data) {
  auto* t = static_cast<gadget_text*>(data);
  if (e->data != kTextMessage) return false;
  const uint16_t sub = static_cast<uint16_t>(e->detail[0] | e->detail[1] << 8);
  const uint16_t value = static_cast<uint16_t>(e->detail[2] | e->detail[3] << 8);
  if (t->callback) t->callback(t, sub, value, t->data);
  return true;
}

// Removes the characters in [from, to) by sliding the tail down, with + 1 for the terminator. In
// "abc", from 1 to 2 moves "c" and the 0, leaving "ac". The cursor is left to the caller.
void Erase(gadget_text* t, int from, int to) {
  std::memmove(t->text + from, t->text + to, static_cast<size_t>(t->length - to) + 1);
  t->length -= to - from;
}

bool Type(gadget_text* t, uint16_t k) {
  const char c = static_cast<char>(k & 0xFF);
  // Codes with bit 0x200, 0x400 or 0x800 are commands, so one that Act did not recognise must not
  // end up as a letter.
  if ((k & 0xE00) || c == 0) return false;
  // Clearing comes before the room check, so a key typed over selected text is taken even if the
  // old text had filled the field.
  if (t->edit & kTextSelectAll) {
    t->cursor = t->length = 0;
    t->text[0] = 0;
    t->full = 0;
  }
  // A size of 10 holds 8 characters: the ninth finds 8 + 2 >= 10 and is refused.
  if (t->full || t->length + 2 >= t->size) return false;
  if (!(t->edit & kTextOverwrite)) {
    // For "ABC" with the cursor at 2, "C" and the terminator move up one place and the new
    // character lands between B and C.
    std::memmove(t->text + t->cursor + 1, t->text + t->cursor, static_cast<size_t>(t->length - t->cursor) + 1);
    ++t->length;
  } else if (t->cursor == t->length) {
    // At the end there is nothing to overwrite, so the text grows and needs its terminator one
    // place further on.
    ++t->length;
    t->text[t->length] = 0;
  }
  t->text[t->cursor++] = c;
  if (t->cursor == t->length) t->text[t->length] = 0;
  return true;
}

bool Any(uint16_t k, std::initializer_list<uint16_t> codes) {
  for (uint16_t c : codes)
    if (c == k) return true;
  return false;
}

// One action of a key: accepted or refused.
bool Act(gadget_text* t, uint16_t k) {
  const bool all = t->edit & kTextSelectAll;
  if (k == 0x08) {
    if (t->cursor == 0) return false;
    if (all) {
      t->cursor = t->length = 0;
      t->text[0] = 0;
    } else {
      Erase(t, t->cursor - 1, t->cursor);
      --t->cursor;
    }
    // Only a draw sets full, so a key that shortens the text has to clear it, or typing would stay
    // refused until the next draw.
    t->full = 0;
    return true;
  }
  if (k == 0x208) {
    if (t->cursor == 0) return false;
    // The cursor is above 0 here, so the word search cannot answer -1 and start is a valid index.
    const int start = gadget_text_word(t, -1);
    Erase(t, start, t->cursor);
    t->cursor = start;
    t->full = 0;
    return true;
  }
  if (k == 0x0D) return true;
  if (Any(k, {0x847, 0x2847, 0x241, 0x261})) {
    t->cursor = 0;
    return true;
  }
  if (Any(k, {0x84B, 0x284B, 0x242, 0x262})) {
    if (t->cursor == 0) return false;
    --t->cursor;
    return true;
  }
  if (Any(k, {0x853, 0x2853, 0x244, 0x264})) {
    if (t->cursor >= t->length) return false;
    Erase(t, t->cursor, t->cursor + 1);
    t->full = 0;
    return true;
  }
  if (Any(k, {0x84F, 0x284F, 0x245, 0x265})) {
    t->cursor = t->length;
    return true;
  }
  if (Any(k, {0x84D, 0x284D, 0x246, 0x266})) {
    // At the end of the text the move is accepted only while select-all is on, which lets the key
    // end it. The next press is refused.
    if (t->cursor >= t->length) return all;
    ++t->cursor;
    return true;
  }
  if (Any(k, {0x247, 0x267})) {
    t->repeat = 1;
    return true;
  }
  if (Any(k, {0x24B, 0x26B})) {
    t->length = t->cursor;
    t->text[t->length] = 0;
    t->full = 0;
    return true;
  }
  if (Any(k, {0x254, 0x274})) {
    char* s = t->text;
    if (t->cursor == t->length) {
      if (t->cursor < 2) return false;
      std::swap(s[t->cursor - 2], s[t->cursor - 1]);
    } else {
      if (t->cursor < 1) return false;
      // Swaps the characters on both sides of the cursor and steps on: "abc" with the cursor at 1
      // becomes "bac" with the cursor at 2.
      std::swap(s[t->cursor - 1], s[t->cursor]);
      ++t->cursor;
    }
    return true;
  }
  if (Any(k, {0x442, 0x462, 0xA4B, 0x2A4B, 0xC4B, 0x2C4B})) {
    const int w = gadget_text_word(t, -1);
    if (w < 0) return false;
    t->cursor = w;
    return true;
  }
  if (Any(k, {0x446, 0x466, 0xA4D, 0x2A4D, 0xC4D, 0x2C4D})) {
    const int w = gadget_text_word(t, +1);
    if (w < 0) return false;
    t->cursor = w;
    return true;
  }
  if (Any(k, {0x852, 0x2852, 0x449, 0x469})) {
    t->edit ^= kTextOverwrite;
    return true;
  }
  if (Any(k, {0x09, 0x1B, 0x249, 0x269, 0x24E, 0x26E, 0x250, 0x270, 0x848, 0x2848, 0x850, 0x2850})) return true;
  return Type(t, k);
}

const gr_font* TextFont(const gadget_text* t) {
  uint32_t id = gadget_style_font(t->button.base.style, 0);
  if (!id) id = gadget_get_default_font();
  return gadget_font(id);
}

// Newlines and wrap marks count as no width, matching a string that text_wrap has marked.
int Width(const gr_font* font, const char* text, int from, int to) {
  int w = 0;
  for (int i = from; i < to; ++i) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (c != kWrapSpace && c != kWrapBreak && c != '\n') w += gr_char_width(font, c);
  }
  return w;
}

}  // namespace

// ---- styles

uint32_t gadget_style_color(const gadget_style* style, int n) {
  // Valid n run from 0 to 17, so that n + 1 stays inside the 19 entries. A missing style gives 0.
  return style && n >= 0 && n + 1 < 19 ? style->entry[n + 1] : 0;
}

uint32_t gadget_style_font(const gadget_style* style, int k) {
  return style && (k == 0 || k == 1) ? style->entry[15 + k] : 0;
}

void gadget_style_palette(const gadget_style* style, int entry) {
  if (!style || (entry != 17 && entry != 18)) return;
  const uint32_t value = style->entry[entry];
  if (!value) return;
  // The count comes from the resource: only the triples it holds are set.
  if (value < 65536) {
    gr_load_palette_resource(value);
    return;
  }
  const auto* data = static_cast<const uint8_t*>(RefLock(value));
  if (!data) return;
  gr_set_palette_block(data, RefSize(value));
  // The lock is undone by resource id, the upper 16 bits of the Ref.
  ResUnlockById(value >> 16);
}

// ---- word wrap

int text_wrap(const gr_font* font, char* text, int width) {
  // Null text has 0 lines, while an empty string has 1.
  if (!text) return 0;
  int lines = 1;
  int lineWidth = 0, lastSpace = -1, lineStart = 0;
  // A word is judged when its end is reached. With letters 4 wide and spaces 3, "aaa bbb ccc" at
  // width 28 measures 27 at the second space and fits. At the terminator it measures 42, so the
  // second space becomes the break and "ccc" is measured afresh.
  for (int i = 0;; ++i) {
    const char c = text[i];
    if (c == ' ' || c == 0 || c == '\n') {
      if (lineWidth > width) {
        // Break at the last space of the line, or after a first word that is
        // too wide on its own.
        const int brk = lastSpace >= 0 ? lastSpace : (c == ' ' ? i : -1);
        if (brk >= 0) {
          // A space that ends the text is only hidden, since breaking there would count an empty
          // line.
          if (text[brk + 1] == 0) {
            text[brk] = kWrapSpace;
          } else {
            text[brk] = kWrapBreak;
            if (text[brk + 1] == ' ') text[brk + 1] = kWrapSpace;
            ++lines;
            lineStart = brk + 1;
            lastSpace = -1;
            lineWidth = 0;
            i = lineStart - 1;  // measure the new line from its start
            continue;
          }
        }
      }
      if (c == 0) {
        if (i > lineStart && text[i - 1] == ' ') text[i - 1] = kWrapSpace;
        break;
      }
      if (c == '\n') {
        ++lines;
        lineStart = i + 1;
        lineWidth = 0;
        lastSpace = -1;
        continue;
      }
      lastSpace = i;
      lineWidth += font ? gr_char_width(font, ' ') : 0;
      continue;
    }
    if (c != kWrapSpace) lineWidth += font ? gr_char_width(font, static_cast<unsigned char>(c)) : 0;
  }
  return lines;
}

// Each mark took the place of one space, so the text comes back with its length unchanged.
void text_unmark(char* text) {
  for (char* p = text; p && *p; ++p)
    if (*p == kWrapBreak || *p == kWrapSpace) *p = ' ';
}

// ---- text entry

int gadget_text_init(gadget_base* parent, gadget_text* t, const ui_rect* rect, char* text, int32_t size,
                     int32_t flags) {
  if (!t || !text || size <= 0) return kUiMissing;
  int r = gadget_button_init(parent, &t->button, rect, nullptr);
  if (r != kUiOk) return r;
  t->button.base.draw = gadget_text_draw;
  // The handlers keep t itself, so the gadget must stay at its address until it is released.
  ui_install_handler(&t->button.base.region, kUiCookedKey, TextKey, t, nullptr);
  if (flags & kTextClickFocus) ui_install_handler(&t->button.base.region, kUiGadgetMessage, TextClick, t, nullptr);
  if (flags & kTextReportPresses) t->button.button_flags |= kButtonReportPresses;
  // Select-all starts on, so the first typed key replaces the initial text.
  t->edit = kTextSelectAll;
  t->desc_flags = static_cast<uint32_t>(flags);
  t->text = text;
  t->size = size;
  // The buffer's own terminator bounds the initial text.
  text[size - 1] = 0;
  t->length = t->cursor = static_cast<int32_t>(std::strlen(text));
  t->repeat = 1;
  t->full = 0;
  t->exit_keys = kDefaultExitKeys;
  return kUiOk;
}

// A null parent stands for the root gadget and null storage for a block from calloc. The allocated
// field remembers which it was, so gadget_text_destroy frees only that block. The text buffer is
// edited in place and never freed here, so it must outlive the gadget.
gadget_text* gadget_text_create(gadget_text* storage, gadget_base* parent, const gadget_text_desc* desc) {
  if (!desc) return nullptr;
  if (!parent) parent = gadget_get_root() ? &gadget_get_root()->base : nullptr;
  if (!parent) return nullptr;
  gadget_text* t = storage;
  if (!t) {
    t = static_cast<gadget_text*>(std::calloc(1, sizeof(gadget_text)));
    if (!t) return nullptr;
  }
  if (gadget_text_init(parent, t, &desc->rect, desc->text, desc->size, desc->flags) != kUiOk) {
    if (!storage) std::free(t);
    return nullptr;
  }
  t->allocated = storage ? 0 : 1;
  // Installed here and not in gadget_text_init, so a field set up by init alone has no handler
  // that calls the callback.
  ui_install_handler(&t->button.base.region, kUiGadgetMessage, TextMessage, t, nullptr);
  t->button.base.style = desc->style;
  t->callback = desc->callback;
  t->data = desc->data;
  return t;
}

int gadget_text_focus(gadget_text* t) {
  if (!t) return kUiMissing;
  if (g_focused == t && (t->edit & kTextFocus)) return kUiNotFound;
  // The old field lets go before the new one grabs the keys, so its exit message goes out first.
  if (g_focused) gadget_text_unfocus(g_focused);
  ui_grab_events(&t->button.base.region, kUiCookedKey);
  t->edit |= kTextFocus | kTextSelectAll;
  g_focused = t;
  Repaint(t);
  return kUiOk;
}

int gadget_text_unfocus(gadget_text* t) {
  if (!t) t = g_focused;
  if (!t || !(t->edit & kTextFocus)) return kUiNotFound;
  ui_release_events(&t->button.base.region, kUiCookedKey);
  t->edit &= static_cast<uint8_t>(~(kTextFocus | kTextSelectAll));
  // Cleared before the message is sent, so gadget_text_focused no longer names this field while
  // the exit is handled.
  if (g_focused == t) g_focused = nullptr;
  // The value is the Esc key-down code although no key was pressed: losing the focus looks to the
  // owner like Esc.
  Send(t, kTextExit, 0x11B);
  Repaint(t);
  return kUiOk;
}

gadget_text* gadget_text_focused() { return g_focused; }

void gadget_text_release(gadget_text* t) {
  if (!t) return;
  // The exit message is dispatched through the region, so this has to come before the region is
  // destroyed.
  gadget_text_unfocus(t);
  if (t->button.motion_grabbed) ui_release_events(&t->button.base.region, kUiMouseMotion);
  t->button.motion_grabbed = 0;
  if (g_focused == t) g_focused = nullptr;
  ui_region_destroy(&t->button.base.region, false);
  t->button.base.flags &= static_cast<uint8_t>(~kGadgetLinked);
}

void gadget_text_destroy(gadget_text* t) {
  if (!t) return;
  gadget_text_release(t);
  if (t->allocated) std::free(t);
}

// Backward skips spaces and then a word: in "one two" 7 gives 4, and 4 gives 0. Forward skips the
// rest of the word and then the spaces, so 1 gives 4.
int gadget_text_word(const gadget_text* t, int direction) {
  const char* s = t->text;
  int i = t->cursor;
  if (direction < 0) {
    if (i <= 0) return -1;
    while (i > 0 && IsSpace(s[i - 1])) --i;
    while (i > 0 && !IsSpace(s[i - 1])) --i;
    return i;
  }
  if (i >= t->length) return -1;
  while (i < t->length && !IsSpace(s[i])) ++i;
  while (i < t->length && IsSpace(s[i])) ++i;
  return i;
}

bool gadget_text_edit(gadget_text* t, uint16_t key) {
  if (!t || !t->text) return false;
  if (key == 0x255 || key == 0x275) {
    // Two presses make the next key run 16 times. Returning before the loop keeps both the count
    // and select-all for that key.
    t->repeat *= 4;
    return false;
  }
  bool any = false;
  const int n = t->repeat > 0 ? t->repeat : 1;
  // With select-all on, insert mode and a count of 4, 'X' replaces the text on the first pass,
  // which clears the bit, and the other three passes insert, giving "XXXX".
  for (int i = 0; i < n; ++i) {
    if (!Act(t, key)) continue;
    any = true;
    t->edit &= static_cast<uint8_t>(~kTextSelectAll);
    if (key != 0x0D) gadget_style_palette(t->button.base.style, 17);
  }
  if (key == 0x0D) gadget_style_palette(t->button.base.style, 18);
  t->repeat = 1;
  return any;
}

void gadget_text_draw(int32_t, gadget_base* g) {
  // The cast relies on the gadget_base lying at the very start of the gadget_text.
  auto* t = reinterpret_cast<gadget_text*>(g);
  gr_canvas* c = gr_get_canvas();
  const gr_font* font = TextFont(t);
  if (!c || !font || !t->text) return;
  const gadget_style* style = g->style;
  const int gw = g->region.r->x2 - g->region.r->x1, gh = g->region.r->y2 - g->region.r->y1;
  ui_rect scr;
  ui_region_screen_rect(&g->region, g->region.r, &scr);
  ui_mouse_hide(&scr);
  // The 4 leaves 2 pixels on either side, as the text is drawn from x = 2.
  text_wrap(font, t->text, gw - 4);
  int tw = 0, th = 0;
  gr_font_string_size(font, t->text, &tw, &th);
  if (t->edit & kTextSelectAll) {
    c->colour = gadget_style_color(style, 3);
    gr_fill_rect(2, 1, tw + 2, th + 1);
    c->colour = gadget_style_color(style, 1);
  } else {
    c->colour = gadget_style_color(style, 0);
  }
  gr_draw_font_string(font, t->text, 2, 1);
  if (t->desc_flags & kTextFrame) {
    c->colour = gadget_style_color(style, 8);
    gr_draw_rect(0, 0, gw, gh);
  }
  // The caret's line and the width of that line up to the cursor.
  int line = 0, lineStart = 0;
  for (int i = 0; i < t->cursor && i < t->length; ++i)
    if (t->text[i] == kWrapBreak || t->text[i] == '\n') ++line, lineStart = i + 1;
  if (t->edit & kTextFocus) {
    int x = 2 + Width(font, t->text, lineStart, t->cursor);
    // Width counts a hidden space as nothing, but the caret just behind it has to show that the
    // cursor has moved.
    if (t->cursor > 0 && t->text[t->cursor - 1] == kWrapSpace) x += gr_char_width(font, ' ');
    c->colour = gadget_style_color(style, 3);
    const int top = 1 + line * font->height;
    gr_draw_vline(x, top, top + font->height - 1);
  }
  // Full: no room for another line and none for one more character.
  int lastStart = 0;
  for (int i = 0; i < t->length; ++i)
    if (t->text[i] == kWrapBreak || t->text[i] == '\n') lastStart = i + 1;
  const int lastWidth = Width(font, t->text, lastStart, t->length);
  // In a field 10 high with lines of 7, one line already leaves no second (10 < 7 + 7), so typing
  // stops once the last line plus an X is wider than the field.
  t->full = (gh < th + gr_string_height(font, "X") && lastWidth + gr_char_width(font, 'X') > gw) ? 1 : 0;
  // Has to follow the caret and room measurements, which find the line starts by these marks.
  text_unmark(t->text);
  ui_mouse_show(&scr);
}
