/*
 * Fills a screen with a background picture, labels, push buttons, sliders, text fields and smoked
 * buttons, built from description tables and resource items. The widget sets run as loop clients:
 * Enter allocates one array with a slot per description and creates the widgets in it, Frame
 * redraws them when the set's redraw flag is raised, and Exit destroys the widgets before it frees
 * the array. A slot left without a widget is told apart later by its clear kGadgetLinked flag. The
 * background client instead swaps the region clear operation, so that cleared areas show its
 * picture, and its Exit puts the former operations back.
 */
#include "widgets/widgetset.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "g2/bmitem.h"
#include "g2/canvas.h"
#include "g2/region.h"
#include "res/resacc.h"

namespace {

// ---- resource items

int16_t I16(const uint8_t* p) { return static_cast<int16_t>(p[0] | p[1] << 8); }
// Little-endian, whatever the host: bytes 34 12 00 00 give 0x1234. Each byte is widened before the
// shift, because a top byte of 0x80 or more shifted by 24 would not fit a signed int.
uint32_t U32(const uint8_t* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// Copies a layout item of at least `need` bytes; a missing or short item
// makes no widget and says so once per use, naming the item.
bool ReadItem(const char* client, uint32_t ref, uint32_t need, uint8_t* out) {
  // A ref holds the resource id in its high 16 bits and the item's index in the low 16: 0x00120003
  // is reported as item 18.3. Locking goes by the whole ref, unlocking by the id alone.
  auto* item = static_cast<const uint8_t*>(RefLock(ref));
  const uint32_t size = item ? RefSize(ref) : 0;
  if (!item || size < need) {
    if (item) ResUnlockById(ref >> 16);
    std::fprintf(stderr, "%s: item %u.%u is %s (needs %u bytes): its widget is left out\n", client, ref >> 16,
                 ref & 0xFFFF, item ? "too short" : "missing", need);
    return false;
  }
  // The bytes are copied out so that the lock ends here and callers have no unlock to balance on
  // their own exits.
  std::memcpy(out, item, need);
  ResUnlockById(ref >> 16);
  return true;
}

// The zero fill matters: a slot that is skipped during building keeps kGadgetLinked clear, which
// is what the frame and exit loops test. A count of 0 or less gives null, which callers treat like
// a failed allocation.
template <class T>
T* Array(int32_t count) {
  return count > 0 ? static_cast<T*>(std::calloc(static_cast<size_t>(count), sizeof(T))) : nullptr;
}

// A null client or a client without data both come back as null, so one check in each handler
// covers the two cases.
template <class T>
T* Data(LoopClient* c) {
  return c ? static_cast<T*>(c->data) : nullptr;
}

// ---- background

void (*g_palette_sink)(const uint8_t*, int, int) = nullptr;
// Set only between BackgroundClientEnter and BackgroundClientExit; BackgroundClearOp reads the
// picture and its place from here.
BackgroundDesc* g_background = nullptr;
const gr_region_ops* g_kept_ops = nullptr;
gr_region_ops g_ops;

// On success the resource stays locked and d->locked remembers it, so each non-null result needs
// one UnlockPicture. On failure nothing is left locked and d->locked is untouched.
const gr_bitmap* LockPicture(BackgroundDesc* d) {
  auto* item = static_cast<uint8_t*>(RefLock(d->picture));
  if (!item) return nullptr;
  gr_bitmap* bm = BitmapItemBitmap(item);
  // An item without a bitmap yet gets one attached here; if that fails too, the picture counts as
  // damaged.
  if (!bm) {
    std::string error;
    bm = BitmapItemAttach(item, RefSize(d->picture), &error);
  }
  if (!bm) {
    ResUnlockById(d->picture >> 16);
    return nullptr;
  }
  d->locked = item;
  return bm;
}

// Does nothing when no lock is recorded, and clears the record so that a second call cannot unlock
// twice.
void UnlockPicture(BackgroundDesc* d) {
  if (d->locked) ResUnlockById(d->picture >> 16);
  d->locked = nullptr;
}

// Clears a region's area with the screen picture that lies under it.
void BackgroundClearOp(gr_region_draw* r, const gr_region_rect* rect) {
  gr_canvas& c = r->canvas;
  // The clip belongs to the region's canvas and outlives this call, so it is put back at the end.
  // A null rect means the whole canvas.
  const gr_rect_fix saved = c.clip;
  if (rect) gr_set_clip(&c, fix_from_int(rect->x0), fix_from_int(rect->y0), fix_from_int(rect->x1), fix_from_int(rect->y1));
  else gr_set_clip(&c, 0, 0, fix_from_int(c.bm.w), fix_from_int(c.bm.h));
  gr_canvas* cur = gr_get_canvas();
  // The drawing calls take no canvas argument and work on the current one, so the region's canvas
  // is made current for the time being.
  if (cur != &c) gr_set_canvas(&c);
  const gr_bitmap* bm = nullptr;
  // A picture that is already locked is in use further up the call chain; locking it again here
  // would overwrite the record and then clear it too early. That case falls through to the plain
  // fill with colour 0.
  if (g_background && !g_background->locked) bm = LockPicture(g_background);
  if (bm) {
    // Screen coordinates become region coordinates: with the picture at x 0 and the region at x0
    // 100, it is drawn at -100, so picture column 100 lands on the region's column 0.
    gr_draw_bitmap(bm, g_background->x - r->x0, g_background->y - r->y0);
    UnlockPicture(g_background);
  } else {
    gr_fill_clip(0);
  }
  if (cur != &c) gr_set_canvas(cur);
  c.clip = saved;
}

}  // namespace

void BackgroundSetPaletteSink(void (*sink)(const uint8_t*, int, int)) { g_palette_sink = sink; }
const BackgroundDesc* BackgroundCurrent() { return g_background; }

void BackgroundDraw(BackgroundDesc* d, int offset) {
  // A description whose picture is locked is being drawn already, so a nested call returns at
  // once.
  if (!d || d->locked) return;
  const gr_bitmap* bm = LockPicture(d);
  if (!bm) {
    std::fprintf(stderr, "Background: picture %u.%u is missing or damaged\n", d->picture >> 16, d->picture & 0xFFFF);
    return;
  }
  if (d->palette && g_palette_sink) {
    // 256 RGB entries behind a 4-byte header.
    const auto id = static_cast<uint32_t>(static_cast<uint16_t>(d->palette));
    auto* pal = static_cast<const uint8_t*>(ResLock(id));
    if (pal && ResSize(id) >= 4 + 768) g_palette_sink(pal + 4, 0, 256);
    else
      std::fprintf(stderr, "Background: palette %u is %s (needs 772 bytes): the palette is kept\n", id,
                   pal ? "too short" : "missing");
    if (pal) ResUnlockById(id);
  }
  gr_draw_bitmap(bm, d->x + offset, d->y + offset);
  UnlockPicture(d);
}

int16_t BackgroundClientEnter(LoopClient* c) {
  auto* d = Data<BackgroundDesc>(c);
  if (!d) return 0;
  if (!d->locked) BackgroundDraw(d, 0);
  g_kept_ops = gr_get_region_ops();
  // The whole table is copied and only clear is replaced, so the other region operations run as
  // before. The copy must be static, since the region code is handed its address.
  g_ops = *g_kept_ops;
  g_ops.clear = BackgroundClearOp;
  gr_set_region_ops(&g_ops);
  g_background = d;
  return 0;
}

int16_t BackgroundClientExit(LoopClient*) {
  gr_set_region_ops(g_kept_ops);
  g_kept_ops = nullptr;
  g_background = nullptr;
  return 0;
}

// ---- labels

int16_t BoxSetClientEnter(LoopClient* c) {
  auto* s = Data<BoxSet>(c);
  if (!s) return 0;
  // Stays 0 until the loop below has finished, so the frame and exit loops have nothing to walk if
  // the allocation fails.
  s->made = 0;
  s->labels = Array<WidgetLabel>(s->count);
  if (!s->labels) return 0;
  for (int32_t i = 0; i < s->count; ++i) {
    const BoxDesc& d = s->descs[i];
    uint8_t item[kLayoutItemSize];
    if (!ReadItem("Box", d.layout, kLayoutItemSize, item)) continue;
    // The item holds four signed 16-bit values at bytes 0 to 7 and a 32-bit one at 8, of which
    // only the low half is passed on. The reads reach byte 11, so kLayoutItemSize cannot go below
    // 12.
    WidgetLabel* l = WidgetLabelCreate(&s->labels[i], nullptr, I16(item), I16(item + 2), I16(item + 4), I16(item + 6),
                                       &d.look, static_cast<uint16_t>(U32(item + 8)), d.value, 0, d.shadow);
    if (l) gadget_redraw(&l->base, 0);
  }
  s->redraw = 0;
  // Counts slots, not widgets: with 5 descriptions and one unreadable item, made is 5 and the
  // loops pass over the unlinked slot.
  s->made = s->count;
  return 0;
}

int16_t BoxSetClientFrame(LoopClient* c) {
  auto* s = Data<BoxSet>(c);
  if (!s || !s->redraw || !s->labels) return 0;
  for (int32_t i = 0; i < s->made; ++i)
    if (s->labels[i].base.flags & kGadgetLinked) gadget_redraw(&s->labels[i].base, 0);
  s->redraw = 0;
  return 0;
}

int16_t BoxSetClientExit(LoopClient* c) {
  auto* s = Data<BoxSet>(c);
  if (!s || !s->labels) return 0;
  for (int32_t i = 0; i < s->made; ++i)
    if (s->labels[i].base.flags & kGadgetLinked) WidgetLabelDestroy(&s->labels[i], false);
  std::free(s->labels);
  s->labels = nullptr;
  s->made = 0;
  return 0;
}

// ---- push buttons

namespace {

// Only creates the buttons and draws none; the caller either raises redraw or calls DrawButtons.
void BuildButtons(ButtonSet* s) {
  s->made = 0;
  s->buttons = Array<WidgetPush>(s->count);
  if (!s->buttons) return;
  for (int32_t i = 0; i < s->count; ++i) {
    const ButtonDesc& d = s->descs[i];
    int16_t x = d.x, y = d.y;
    // A non-zero position ref overrides the x and y of the description. If its item can't be read
    // the button is dropped, not placed at the description's coordinates.
    if (d.position) {
      uint8_t item[kPositionItemSize];
      if (!ReadItem("Button", d.position, kPositionItemSize, item)) continue;
      x = I16(item);
      y = I16(item + 2);
    }
    // The set's depth goes into the region as it stands: the buttons keep
    // their order among their siblings.
    if (WidgetPushCreate(&s->buttons[i], nullptr, x, y, 0, 0, &d.look, d.action, 0, d.user, d.value))
      s->buttons[i].base.region.depth = s->depth;
  }
  s->made = s->count;
}

// Leaves the set as if never built, so it can be called again or followed by BuildButtons.
// Pointers to the old buttons are dead afterwards.
void FreeButtons(ButtonSet* s) {
  if (!s->buttons) return;
  for (int32_t i = 0; i < s->made; ++i)
    if (s->buttons[i].base.flags & kGadgetLinked) WidgetPushDestroy(&s->buttons[i], false);
  std::free(s->buttons);
  s->buttons = nullptr;
  s->made = 0;
}

// Passes each button's own state, so a redraw does not change how it currently looks.
void DrawButtons(ButtonSet* s) {
  if (!s->buttons) return;
  for (int32_t i = 0; i < s->made; ++i)
    if (s->buttons[i].base.flags & kGadgetLinked) gadget_redraw(&s->buttons[i].base, s->buttons[i].state);
}

}  // namespace

int16_t ButtonClientEnter(LoopClient* c) {
  auto* s = Data<ButtonSet>(c);
  if (!s) return 0;
  // Entered again without an exit: the buttons stay.
  if (!s->buttons) BuildButtons(s);
  // Makes the next frame draw the buttons, whether they were just built or kept.
  s->redraw = 1;
  return 0;
}

int16_t ButtonClientFrame(LoopClient* c) {
  auto* s = Data<ButtonSet>(c);
  if (!s || !s->redraw) return 0;
  DrawButtons(s);
  s->redraw = 0;
  return 0;
}

int16_t ButtonClientExit(LoopClient* c) {
  if (auto* s = Data<ButtonSet>(c)) FreeButtons(s);
  return 0;
}

void ButtonSetMarkDirty(ButtonSet* s) {
  if (s) s->redraw = 1;
}
// Draws at once and leaves the redraw flag alone, so a mark already pending still causes a draw on
// the next frame.
void ButtonSetRedraw(ButtonSet* s) {
  if (s) DrawButtons(s);
}
// Picks up changes in the descriptions by replacing every button. It draws immediately, so the
// flag is cleared to spare the next frame a second draw.
void ButtonSetRebuild(ButtonSet* s) {
  if (!s) return;
  FreeButtons(s);
  BuildButtons(s);
  DrawButtons(s);
  s->redraw = 0;
}

// ---- sliders

int16_t SliderClientEnter(LoopClient* c) {
  auto* s = Data<SliderSet>(c);
  if (!s) return 0;
  s->made = 0;
  s->sliders = Array<WidgetSlider>(s->count);
  if (!s->sliders) return 0;
  for (int32_t i = 0; i < s->count; ++i) {
    const SliderDesc& d = s->descs[i];
    uint8_t item[kSliderItemSize];
    if (!ReadItem("Slider", d.layout, kSliderItemSize, item)) continue;
    // Position and the numeric settings come from the item, while width and height come from the
    // description. Byte 6 is read as a single unsigned byte; the last read ends at byte 11.
    WidgetSlider* w = WidgetSliderCreate(&s->sliders[i], nullptr, I16(item), I16(item + 2), d.w, d.h, &d.look,
                                         d.action, d.value, I16(item + 8), I16(item + 10), I16(item + 4), item[6], 0);
    if (!w) {
      std::fprintf(stderr, "Slider: item %u.%u has a track, range or step of 0 or less: its widget is left out\n",
                   d.layout >> 16, d.layout & 0xFFFF);
      continue;
    }
    gadget_redraw(&w->base, 0);
  }
  s->redraw = 0;
  s->made = s->count;
  return 0;
}

int16_t SliderClientFrame(LoopClient* c) {
  auto* s = Data<SliderSet>(c);
  if (!s || !s->redraw || !s->sliders) return 0;
  for (int32_t i = 0; i < s->made; ++i)
    if (s->sliders[i].base.flags & kGadgetLinked) gadget_redraw(&s->sliders[i].base, s->sliders[i].state);
  s->redraw = 0;
  return 0;
}

int16_t SliderClientExit(LoopClient* c) {
  auto* s = Data<SliderSet>(c);
  if (!s || !s->sliders) return 0;
  for (int32_t i = 0; i < s->made; ++i)
    if (s->sliders[i].base.flags & kGadgetLinked) WidgetSliderDestroy(&s->sliders[i], false);
  std::free(s->sliders);
  s->sliders = nullptr;
  s->made = 0;
  return 0;
}

void SliderSetMarkDirty(SliderSet* s) {
  if (s) s->redraw = 1;
}

// ---- text entry fields

char EditControlDefaultCallback(gadget_text* field, int sub_code, uint16_t value, void*) {
  // Gives up the focus for just these two exit values and returns 1; other events and values
  // return 0 and leave the focus where it is.
  if (sub_code == kTextExit && (value == 0x10D || value == 0x11B)) {
    gadget_text_unfocus(field);
    return 1;
  }
  return 0;
}

int16_t EditControlsClientEnter(LoopClient* c) {
  auto* s = Data<EditControlSet>(c);
  if (!s) return 0;
  s->made = 0;
  s->fields = Array<gadget_text>(s->count);
  if (!s->fields) return 0;
  for (int32_t i = 0; i < s->count; ++i) {
    const EditControlDesc& d = s->descs[i];
    uint8_t item[kRectItemSize];
    if (!ReadItem("EditControls", d.rect, kRectItemSize, item)) continue;
    const int16_t x = I16(item), y = I16(item + 2);
    gadget_text_desc td{};
    // The item stores a position and a size, but the field wants two corners: 10, 20, 100, 12
    // becomes 10, 20, 110, 32.
    td.rect = {x, y, static_cast<int16_t>(x + I16(item + 4)), static_cast<int16_t>(y + I16(item + 6))};
    td.text = d.text;
    td.size = d.size;
    td.flags = 4;  // a click gives the focus
    td.callback = d.callback ? d.callback : EditControlDefaultCallback;
    td.data = d.data;
    // The set's style serves the fields that bring none of their own.
    td.style = d.style ? d.style : s->style;
    gadget_text* f = gadget_text_create(&s->fields[i], nullptr, &td);
    if (!f) continue;
    // Has to come after creation, which fills in the field, and before the draw, so the first
    // picture already shows the text without the select-all state.
    f->edit &= static_cast<uint8_t>(~kTextSelectAll);
    gadget_redraw(&f->button.base, 0);
  }
  s->redraw = 0;
  s->made = s->count;
  return 0;
}

int16_t EditControlsClientFrame(LoopClient* c) {
  auto* s = Data<EditControlSet>(c);
  if (!s || !s->redraw || !s->fields) return 0;
  for (int32_t i = 0; i < s->made; ++i)
    if (s->fields[i].button.base.flags & kGadgetLinked) gadget_redraw(&s->fields[i].button.base, 0);
  s->redraw = 0;
  return 0;
}

int16_t EditControlsClientExit(LoopClient* c) {
  auto* s = Data<EditControlSet>(c);
  if (!s || !s->fields) return 0;
  for (int32_t i = 0; i < s->made; ++i)
    if (s->fields[i].button.base.flags & kGadgetLinked) gadget_text_release(&s->fields[i]);
  std::free(s->fields);
  s->fields = nullptr;
  s->made = 0;
  return 0;
}

// ---- smoked buttons over the 3D view

namespace {

void FreeSmoked(SmokedButtonSet* s) {
  if (!s->buttons) return;
  for (int32_t i = 0; i < s->made; ++i)
    if (s->buttons[i].base.flags & kGadgetLinked) WidgetSmokedDestroy(&s->buttons[i], false);
  std::free(s->buttons);
  s->buttons = nullptr;
  s->made = 0;
}

int (*g_marqueeHeight)() = nullptr;

void BuildSmoked(SmokedButtonSet* s) {
  s->made = 0;
  s->buttons = Array<WidgetSmoked>(s->count);
  if (!s->buttons) return;
  // Below the marquee's band while it shows a message, so it hides no button.
  const int16_t below = static_cast<int16_t>(g_marqueeHeight ? g_marqueeHeight() : 0);
  for (int32_t i = 0; i < s->count; ++i) {
    SmokedButtonDesc& d = s->descs[i];
    int16_t x, y;
    if (d.position) {
      uint8_t item[kPositionItemSize];
      if (!ReadItem("SmokedButtons", d.position, kPositionItemSize, item)) continue;
      x = I16(item);
      y = I16(item + 2);
    } else {
      x = d.x;
      y = d.y;
      d.x = 0;
      d.y = 0;
    }
    // The band is added to y for both sources of the position: y 40 under a band of 12 gives 52.
    WidgetSmoked* w = WidgetSmokedCreate(&s->buttons[i], nullptr, x, static_cast<int16_t>(y + below), d.x, d.y,
                                         &d.look, d.action, 0, d.smoke, d.user);
    if (w) gadget_redraw(&w->base, 0);
  }
  s->redraw = 0;
  s->made = s->count;
}

}  // namespace

int16_t SmokedButtonsClientEnter(LoopClient* c) {
  auto* s = Data<SmokedButtonSet>(c);
  if (!s) return 0;
  // A hide request left from an earlier run would make the first frame free the buttons built
  // here.
  s->free_request = 0;
  BuildSmoked(s);
  return 0;
}

int16_t SmokedButtonsClientFrame(LoopClient* c) {
  auto* s = Data<SmokedButtonSet>(c);
  if (!s) return 0;
  // Carries out a hide asked for since the last frame, and skips drawing because no buttons
  // remain.
  if (s->free_request) {
    FreeSmoked(s);
    s->free_request = 0;
    return 0;
  }
  // Unlike the other sets, the flag is not cleared after drawing: once SmokedButtonsRedraw raises
  // it, the buttons are drawn on every frame until a hide or a rebuild lowers it.
  if (s->redraw && s->buttons)
    for (int32_t i = 0; i < s->made; ++i)
      if (s->buttons[i].base.flags & kGadgetLinked) gadget_redraw(&s->buttons[i].base, s->buttons[i].state);
  return 0;
}

int16_t SmokedButtonsClientExit(LoopClient* c) {
  if (auto* s = Data<SmokedButtonSet>(c)) FreeSmoked(s);
  return 0;
}

void SmokedButtonsSetMarqueeHeight(int (*height)()) { g_marqueeHeight = height; }

void SmokedButtonsShow(SmokedButtonSet* s) {
  if (!s) return;
  s->redraw = 1;
  FreeSmoked(s);
  BuildSmoked(s);
}

// Only asks for the release; SmokedButtonsClientFrame does it. The widgets therefore stay valid
// until then, even for a caller that is running inside one of them.
void SmokedButtonsHide(SmokedButtonSet* s) {
  if (!s) return;
  s->redraw = 0;
  if (s->buttons) s->free_request = 1;
}

void SmokedButtonsRedraw(SmokedButtonSet* s) {
  if (s) s->redraw = 1;
}
