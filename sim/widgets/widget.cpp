/*
 * Draws the game's clickable widgets and turns mouse events into their actions: push, drag and
 * cycle buttons, a slider, a smoked button, a label and a map marker. A create function fills a
 * record, registers a gadget with it and attaches mouse, motion and draw handlers, which cast the
 * gadget back to the record. Mouse handlers move the state between normal, over and pressed,
 * redraw, and grab the events needed to see the next change. Callbacks may destroy their own
 * widget, so handlers check for that before touching the record again. The key colour, sound
 * players, smoke tables and planner are shared by the widgets and are set separately from creating
 * them.
 */
#include "widgets/widget.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <type_traits>

#include "g2/bmitem.h"
#include "g2/canvas.h"
#include "g2/flat.h"
#include "g2/palette.h"
#include "g2/screen.h"
#include "gadget/cursor.h"
#include "gadget/region.h"
#include "gadget/uievent.h"
#include "res/resacc.h"

namespace {

// A picture pixel with exactly this raw value is a hole: WidgetHitTest lets the pointer through
// there.
uint16_t g_key_colour = 0x03F2;
bool g_sounds = true;
void (*g_press)(int32_t) = nullptr;
void (*g_release)(int32_t) = nullptr;

constexpr int32_t kPressSound = 2;

void PlayPress() {
  if (g_sounds && g_press) g_press(kPressSound);
}
// Kind 0 means a silent release; any other kind is passed to the player as it is.
void PlayRelease(int32_t kind) {
  if (g_sounds && g_release && kind != 0) g_release(kind);
}

// Allocates a cleared record when none is given; null when the storage's
// region is already linked (the widget exists).
template <class T>
T* Storage(T* storage) {
  // The flags of given storage are read before anything is written, so the storage must be cleared
  // or hold a destroyed widget, not raw memory.
  if (storage && (storage->base.flags & kGadgetLinked)) return nullptr;
  // Given storage is not cleared. Fields a create function does not set keep what the owner put
  // there, which is how a marker gets its kind, depth and partner.
  if (storage) return storage;
  return static_cast<T*>(std::calloc(1, sizeof(T)));
}

// Undoes Storage when creation fails: frees the record only if Storage allocated it, and leaves
// the caller's own storage alone.
template <class T>
void Abandon(T* record, T* storage) {
  if (record != storage) std::free(record);
}

// Sizes come from the region's rectangle on each call, so a region resized by SmokedDraw is
// measured correctly at once. The right and bottom edges lie outside the widget.
int Width(const gadget_base* g) { return g->region.r->x2 - g->region.r->x1; }
int Height(const gadget_base* g) { return g->region.r->y2 - g->region.r->y1; }

// The widget's screen rectangle.
ui_rect ScreenRect(const gadget_base* g) {
  ui_rect scr;
  ui_region_screen_rect(&g->region, g->region.r, &scr);
  return scr;
}

// Works on the caller's width and height in place; positive sizes stay. With a look 40 wide, a
// width of 0 becomes 40 and a width of -3 becomes 40 + 6 = 46.
void Natural(const gadget_look* look, int16_t* w, int16_t* h) {
  int nw = 0, nh = 0;
  gadget_look_size(look, &nw, &nh);
  // A size of 0 or less is the look's natural size plus that margin on each side.
  if (*w <= 0) *w = static_cast<int16_t>(nw - 2 * *w);
  if (*h <= 0) *h = static_cast<int16_t>(nh - 2 * *h);
}

// Grabs stack per call: a widget holds at most one of each kind.
void Grab(gadget_base* g, uint32_t mask) {
  ui_release_events(&g->region, mask);
  ui_grab_events(&g->region, mask);
}
void Release(gadget_base* g, uint32_t mask) { ui_release_events(&g->region, mask); }

// The change word is a set of bits, so these tests hold for either button; a handler that cares
// which one it was looks at the bits itself.
bool IsDown(uint16_t c) { return c & (kWidgetLeftDown | kWidgetRightDown); }
bool IsUp(uint16_t c) { return c & (kWidgetLeftUp | kWidgetRightUp); }

void Redraw(gadget_base* g, int32_t state) { gadget_redraw(g, state); }

// The bitmap pixel of a resource look at a point of the widget, or -1.
int64_t LookPixel(const gadget_look* look, int32_t state, int x, int y) {
  // A ref of 0 stands for a look without a resource picture and ends in -1. For a look with one
  // picture per state, the state is added to the first ref, with negative states counted as 0.
  uint32_t ref = 0;
  if (look->type == kLookBitmapRes) ref = static_cast<uint32_t>(look->value);
  else if (look->type == kLookBitmapResState)
    ref = static_cast<uint32_t>(look->value) + static_cast<uint32_t>(std::max(0, state));
  if (!ref) return -1;
  auto* item = static_cast<uint8_t*>(RefLock(ref));
  if (!item) return -1;
  gr_bitmap* bm = BitmapItemBitmap(item);
  // The resource may be locked but have no bitmap made from it yet; it is attached here on first
  // use. A failed attach leaves bm null and the answer -1, and the error text is dropped.
  if (!bm) {
    std::string error;
    bm = BitmapItemAttach(item, RefSize(ref), &error);
  }
  int64_t pixel = -1;
  // A widget can be larger than its picture, so a point past the picture's edge reads nothing and
  // stays -1.
  if (bm && bm->bits && x >= 0 && y >= 0 && x < bm->w && y < bm->h) {
    const uint8_t* row = bm->bits + static_cast<size_t>(y) * bm->row;
    // Sixteen-bit pixels are put together low byte first: the bytes F2 03 give 0x03F2. Eight-bit
    // pictures give the palette index.
    if (bm->type == BMT_FLAT16 || bm->type == BMT_SCREEN16) pixel = row[2 * x] | row[2 * x + 1] << 8;
    else if (bm->type == BMT_FLAT8 || bm->type == BMT_SCREEN8 || bm->type == BMT_TRANS8) pixel = row[x];
  }
  // The pixel has been copied by now, so the lock can go. Each path that got past RefLock comes
  // through here, which keeps locks and unlocks paired.
  ResUnlockById(ref >> 16);
  return pixel;
}

// An owner may take a widget down from the widget's own callback (a list
// that rebuilds its buttons when a row is clicked): the handler that made the
// call must then leave the record alone, as it is freed or already holds a
// new widget. Each callback runs under a watch that Destroy marks.
struct Watch {
  // Watches form a chain through the call stack, innermost first, because a callback can trigger
  // another widget's callback. They must stay local variables, so that they unlink in the reverse
  // order of linking.
  explicit Watch(const gadget_base* w) : widget(w), outer(g_watches) { g_watches = this; }
  ~Watch() { g_watches = outer; }
  Watch(const Watch&) = delete;
  Watch& operator=(const Watch&) = delete;
  // Used only for comparing addresses; it may point at freed memory once gone is set.
  const gadget_base* widget;
  Watch* outer;
  bool gone = false;
  int32_t release_sound = 0;  // a push button's, as it was when it went

  static inline Watch* g_watches = nullptr;
};

// Calls the action, true when the widget is still there afterwards.
bool Act(widget_action_fn action, uint32_t flags, uint32_t user, gadget_base* g, int32_t* release_sound = nullptr) {
  // The action must not be null; callers test it first. After a false result the caller may use
  // only its own locals, which is why the release sound is handed out through a pointer.
  Watch watch(g);
  action(flags, user, g);
  if (watch.gone && release_sound) *release_sound = watch.release_sound;
  return !watch.gone;
}

// The same bargain as Act for notify callbacks: notify must not be null, and false means the
// record must not be touched again.
bool Notify(widget_notify_fn notify, int32_t what, gadget_base* g) {
  Watch watch(g);
  notify(what, g, g);
  return !watch.gone;
}

int32_t LookState(const gadget_base* g) {
  // Every widget record keeps its state right after the look's action and reserved word.
  return reinterpret_cast<const WidgetPush*>(g)->state;
}

// ---- push button

void PushDraw(int32_t, gadget_base* g) {
  // The cast works because the gadget_base is the first member of the record. The other handlers
  // rely on the same layout.
  auto* w = reinterpret_cast<WidgetPush*>(g);
  gadget_look_draw(&w->look, w->state, 0, 0, Width(g), Height(g));
  // The overlay is drawn after the look, so it lies on top, and with state 0 whatever the button's
  // state is.
  if (w->look.overlay) gadget_look_draw(w->look.overlay, 0, w->overlay_x, w->overlay_y, Width(g), Height(g));
}

// A click needs both halves on the button: the press sets the pressed state and grabs the buttons,
// so the release arrives here even off the button, and only a release on it runs the action. The
// result is true when the pointer is on the button or the button was pressed before the event.
bool PushMouse(int16_t x, int16_t y, uint16_t change, gadget_base* g) {
  auto* w = reinterpret_cast<WidgetPush*>(g);
  const bool hit = WidgetHitTest(g, x, y);
  const bool wasPressed = w->state == kWidgetPressed;
  if (IsDown(change)) {
    if (!hit) return wasPressed;
    PlayPress();
    w->state = kWidgetPressed;
    Redraw(g, w->state);
    Grab(g, kUiMouseButton);
    // The answer can be ignored here because nothing after it touches the record.
    if (w->notify) Notify(w->notify, 1, g);
    return true;
  }
  if (IsUp(change)) {
    Release(g, kUiMouseButton);
    if (hit) {
      // The action learns which button let go (left or right up).
      int32_t sound = 0;
      // The state is still pressed while the action runs. If the action destroyed the button, the
      // release sound comes from the copy Destroy left in the watch, since the record can no
      // longer be read.
      if (w->action && wasPressed && !Act(w->action, change, w->user, g, &sound)) {
        PlayRelease(sound);
        return true;
      }
      w->state = kWidgetOver;
      PlayRelease(w->release_sound);
    } else {
      w->state = kWidgetNormal;
    }
    // Runs after the new state is stored, so the callback sees it, and before the redraw, which
    // must be skipped when the widget is gone.
    if (w->notify && !Notify(w->notify, 1, g)) return true;
    Redraw(g, w->state);
    return hit || wasPressed;
  }
  return hit || wasPressed;
}

// Hover shared by the push, drag and cycle widgets: true when the state changed.
bool Hover(gadget_base* g, int32_t* state, bool hit) {
  // Only normal and over are exchanged here. A pressed widget matches neither test and keeps its
  // state until the button is released.
  if (hit && *state == kWidgetNormal) {
    *state = kWidgetOver;
    Redraw(g, *state);
    // Without this grab the widget would not hear the motion that takes the pointer off it, and
    // would stay lit.
    Grab(g, kUiMouseMotion);
    return true;
  }
  if (!hit && *state == kWidgetOver) {
    *state = kWidgetNormal;
    Redraw(g, *state);
    Release(g, kUiMouseMotion);
    return true;
  }
  return false;
}

bool PushMotion(int16_t x, int16_t y, gadget_base* g) {
  auto* w = reinterpret_cast<WidgetPush*>(g);
  const bool hit = WidgetHitTest(g, x, y);
  // Notifies only when the hover state flipped, not on each motion. The early return keeps the
  // last line from reading the state of a destroyed button.
  if (Hover(g, &w->state, hit) && w->notify && !Notify(w->notify, 0, g)) return true;
  return hit || w->state == kWidgetPressed;
}

// ---- drag button

void DragDraw(int32_t, gadget_base* g) {
  auto* w = reinterpret_cast<WidgetDrag*>(g);
  gadget_look_draw(&w->look, w->state, 0, 0, Width(g), Height(g));
  if (w->look.overlay) gadget_look_draw(w->look.overlay, 0, 0, 2, Width(g), Height(g));
}

// Pressing and releasing only start and end the drag here; the action is called from DragMotion
// alone.
bool DragMouse(int16_t x, int16_t y, uint16_t change, gadget_base* g) {
  auto* w = reinterpret_cast<WidgetDrag*>(g);
  const bool hit = WidgetHitTest(g, x, y);
  const bool wasPressed = w->state == kWidgetPressed;
  if (IsDown(change)) {
    if (!hit) return wasPressed;
    w->state = kWidgetPressed;
    // The press point is the base for the first distance DragMotion reports.
    w->last_x = x;
    w->last_y = y;
    Redraw(g, w->state);
    // Motion too: a press that did not hover first must still follow the pointer.
    Grab(g, kUiMouseButton | kUiMouseMotion);
    return true;
  }
  if (IsUp(change)) {
    Release(g, kUiMouseButton | kUiMouseMotion);
    w->state = hit ? kWidgetOver : kWidgetNormal;
    // The release above dropped the motion grab as well. It is taken again when the pointer is
    // still on the button, so that Hover can notice it leaving.
    if (hit) Grab(g, kUiMouseMotion);
    Redraw(g, w->state);
    return hit || wasPressed;
  }
  return hit || wasPressed;
}

bool DragMotion(int16_t x, int16_t y, gadget_base* g) {
  auto* w = reinterpret_cast<WidgetDrag*>(g);
  if (w->state == kWidgetPressed) {
    // The action gets steps, not the distance from the press. Pressed at x 100, a pointer at 107
    // gives dx 7, and then at 110 gives dx 3.
    w->dx = x - w->last_x;
    w->dy = y - w->last_y;
    if (w->action && !Act(w->action, 8, w->user, g)) return true;
    // The last point moves on only after Act has reported the widget still there.
    w->last_x = x;
    w->last_y = y;
    return true;
  }
  const bool hit = WidgetHitTest(g, x, y);
  Hover(g, &w->state, hit);
  return hit;
}

// ---- cycle switch

void CycleDraw(int32_t, gadget_base* g) {
  auto* w = reinterpret_cast<WidgetCycle*>(g);
  const int32_t value = w->value ? *w->value : 0;
  // The looks are laid out in threes, one group per value: value 2 in state 1 draws look 2 * 3 + 1
  // = 7. A missing value pointer counts as value 0.
  gadget_look_draw(&w->look, value * 3 + w->state, 0, 0, Width(g), Height(g));
}

bool CycleMouse(int16_t x, int16_t y, uint16_t change, gadget_base* g) {
  auto* w = reinterpret_cast<WidgetCycle*>(g);
  const bool hit = WidgetHitTest(g, x, y);
  const bool wasPressed = w->state == kWidgetPressed;
  if (IsDown(change)) {
    if (!hit) return wasPressed;
    w->state = kWidgetPressed;
    Redraw(g, w->state);
    Grab(g, kUiMouseButton);
    return true;
  }
  if (IsUp(change)) {
    Release(g, kUiMouseButton);
    // The value changes only on a full click, and only when there is an action to hear of it.
    if (hit && wasPressed && w->action && w->value) {
      *w->value += w->step;
      // Wraps before the action runs, so the action reads a value that is in range: with count 3
      // and step 1, value 2 goes to 3 and then to 0.
      if (*w->value >= w->count) *w->value = 0;
      if (!Act(w->action, change, 0, g)) return true;
    }
    w->state = hit ? kWidgetOver : kWidgetNormal;
    Redraw(g, w->state);
    return hit || wasPressed;
  }
  return hit || wasPressed;
}

bool CycleMotion(int16_t x, int16_t y, gadget_base* g) {
  auto* w = reinterpret_cast<WidgetCycle*>(g);
  const bool hit = WidgetHitTest(g, x, y);
  Hover(g, &w->state, hit);
  return hit || w->state == kWidgetPressed;
}

// ---- slider

bool Vertical(const WidgetSlider* s) { return s->orientation == 1; }

// The pointer's place along the track, from the widget's start.
int Along(const WidgetSlider* s, int16_t x, int16_t y) {
  // Measured in pixels from the widget's top or left edge, the same origin as the knob's position.
  // It is not clamped, so it can be negative or run past the track.
  const ui_rect scr = ScreenRect(&s->base);
  return Vertical(s) ? y - scr.y1 : x - scr.x1;
}

// False when the action took the slider down.
bool SliderUpdate(WidgetSlider* s, bool final) {
  // Turns the knob's position into a value rounded to the nearest step, in whole numbers; the
  // doubling allows rounding by half a step. With range 100, step 10 and track 200, position 47
  // gives (47 + 10) / 20 = 2, so 20, while position 50 gives 60 / 20 = 3, so 30.
  const int v = ((s->position * s->range * 2 / s->track) + s->step) / (2 * s->step) * s->step;
  if (!s->value) return true;
  if (v == *s->value) return !s->action || Act(s->action, 1, 0, &s->base);
  *s->value = v;
  // A changed value is stored first, so the action can read it. It is told 1 when the button was
  // let go and 0 while the drag goes on.
  return !s->action || Act(s->action, final ? 1 : 0, 0, &s->base);
}

void SliderDraw(int32_t, gadget_base* g) {
  auto* s = reinterpret_cast<WidgetSlider*>(g);
  // Unless pressed, the knob follows the bound value, so a value changed elsewhere shows at the
  // next draw: value 30 of range 100 on a track of 200 puts it at 60. During a drag the position
  // belongs to the pointer.
  if (s->state != kWidgetPressed && s->value)
    s->position = static_cast<int16_t>(std::clamp(s->track * *s->value / s->range, 0, static_cast<int>(s->track)));
  const int kx = Vertical(s) ? 0 : s->position, ky = Vertical(s) ? s->position : 0;
  gr_canvas* c = gr_get_canvas();
  if (!s->skip_background && c) {
    const int kw = Vertical(s) ? Width(g) : s->knob, kh = Vertical(s) ? s->knob : Height(g);
    // Made at the first drawing, when the canvas type is known, and just large enough for the
    // knob. If this fails, the knob is drawn without a saved background.
    if (!s->saved) s->saved = gr_alloc_bitmap(c->bm.type, 0, kw, kh);
    if (s->saved) {
      // The old background goes back before the new one is grabbed; the other way round, the grab
      // could pick up part of the old knob and leave it behind. A negative saved_at means that
      // nothing has been grabbed yet.
      if (s->saved_at >= 0) {
        const int sx = Vertical(s) ? s->saved_other : s->saved_at, sy = Vertical(s) ? s->saved_at : s->saved_other;
        gr_draw_bitmap(s->saved, sx, sy);
      }
      gr_grab_bitmap(s->saved, kx, ky);
    }
  }
  // Remembers where the grab was made, for the next drawing. The knob moves only along the track,
  // so the other coordinate is 0.
  s->saved_at = s->position;
  s->saved_other = 0;
  gadget_look_draw(&s->look, s->state, kx, ky, Vertical(s) ? Width(g) : s->knob, Vertical(s) ? s->knob : Height(g));
}

// Both ends count as on the knob.
bool OnKnob(const WidgetSlider* s, int along) { return along >= s->position && along <= s->position + s->knob; }

// Only the left button works the slider. A press anywhere in its rectangle counts, whatever the
// look's pixels are.
bool SliderMouse(int16_t x, int16_t y, uint16_t change, gadget_base* g) {
  auto* s = reinterpret_cast<WidgetSlider*>(g);
  const bool dragging = s->state == kWidgetPressed;
  if (change & kWidgetLeftDown) {
    const ui_rect scr = ScreenRect(g);
    if (!rect_contains_point(&scr, ui_point_pack(x, y))) return dragging;
    const int along = Along(s, x, y);
    s->state = kWidgetPressed;
    if (OnKnob(s, along)) {
      // Keeps the point where the knob was taken under the pointer: with the knob at 50 and a
      // press at 56 the grab is 6, so a pointer at 70 asks for position 64.
      s->grab = static_cast<int16_t>(along - s->position);
    } else {
      s->position = static_cast<int16_t>(std::clamp(along, 0, static_cast<int>(s->track)));
      // A press beside the knob has no point on it to hold, so the drag goes on as if the knob had
      // been taken by its middle.
      s->grab = static_cast<int16_t>(s->knob / 2);
    }
    if (!s->skip_background) Redraw(g, s->state);
    // Motion too: a press on the track has not hovered the knob first.
    Grab(g, kUiMouseButton | kUiMouseMotion);
    // Stays on only for the drag. SliderMouse turns it off at the release, and WidgetSliderDestroy
    // does so if the slider goes while pressed.
    ui_set_motion_merge(true);
    return true;
  }
  if ((change & kWidgetLeftUp) && dragging) {
    // The state must still be pressed during this call: if the action destroys the slider, that
    // state is what makes WidgetSliderDestroy switch motion merging off, as this early return
    // skips it.
    if (!SliderUpdate(s, true)) return true;
    s->state = kWidgetNormal;
    ui_set_motion_merge(false);
    Release(g, kUiMouseMotion);
    Release(g, kUiMouseButton);
    if (!s->skip_background) Redraw(g, s->state);
    return true;
  }
  return dragging;
}

bool SliderMotion(int16_t x, int16_t y, gadget_base* g) {
  auto* s = reinterpret_cast<WidgetSlider*>(g);
  const int along = Along(s, x, y);
  if (s->state == kWidgetPressed) {
    int pos = std::clamp(along - s->grab, 0, static_cast<int>(s->track));
    // Snap to the nearest step when it lies within a knob's size.
    const int n = (s->range * 2 * pos / s->track + s->step) / (2 * s->step);
    const int p = n * (s->track * s->step / s->range);
    if (std::abs(p - pos) < s->knob) pos = p;
    s->position = static_cast<int16_t>(pos);
    // Motion that leaves the knob where it was, through snapping or at an end of the track,
    // neither calls the action nor redraws.
    if (s->position != s->last_position) {
      if (!SliderUpdate(s, false)) return true;
      s->last_position = s->position;
      if (!s->skip_background) Redraw(g, s->state);
    }
    return true;
  }
  const ui_rect scr = ScreenRect(g);
  // Hover is not used here because only the knob lights up, not the whole track, and because
  // skip_background holds back the redraws.
  const bool on = rect_contains_point(&scr, ui_point_pack(x, y)) && OnKnob(s, along);
  if (on && s->state == kWidgetNormal) {
    s->state = kWidgetOver;
    if (!s->skip_background) Redraw(g, s->state);
    Grab(g, kUiMouseMotion);
  } else if (!on && s->state == kWidgetOver) {
    s->state = kWidgetNormal;
    if (!s->skip_background) Redraw(g, s->state);
    Release(g, kUiMouseMotion);
  }
  return on;
}

// ---- smoked push button

// Tables A to E: grey 128, grey 192, grey 192 (pointer over), white (pressed), red.
struct Smoke {
  uint16_t tables[5][512];  // 15- and 16-bit screens
  uint8_t tables8[5][256];  // 8-bit screens: palette index to palette index
  int depth = 0;            // the depth they were built for (8, 15, 16), 0 none
};
// One set for all smoked buttons. Until WidgetSmokeTablesBuild has filled it the depth is 0 and
// the buttons are drawn without a backdrop.
Smoke g_smoke;
// Optional; without it the tables are built with the weight for a scene that is not dark.
bool (*g_dark)() = nullptr;
void (*g_select_inverse)(bool remapped) = nullptr;
const uint8_t* (*g_inverse)() = nullptr;
constexpr uint8_t kSmokeRgb[5][3] = {{128, 128, 128}, {192, 192, 192}, {192, 192, 192}, {255, 255, 255}, {255, 0, 0}};
// The blend slot the backdrop borrows while it fills.
constexpr int kSmokeSlot = 255;

void SmokedDraw(int32_t, gadget_base* g) {
  auto* w = reinterpret_cast<WidgetSmoked*>(g);
  // A text look with nothing to show draws no backdrop either, and the region keeps its last size.
  if (w->look.type == kLookText && (!w->look.value || *reinterpret_cast<const char*>(w->look.value) == 0)) return;
  // The button follows its look: a text that changed gives it its new size.
  int nw = 0, nh = 0;
  gadget_look_size(&w->look, &nw, &nh);
  // Only the right and bottom edges move, so the top left corner stays put. This has to come
  // before the fill and the look, which take their size from the region.
  g->region.r->x2 = static_cast<int16_t>(g->region.r->x1 + nw);
  g->region.r->y2 = static_cast<int16_t>(g->region.r->y1 + nh);
  gr_canvas* c = gr_get_canvas();
  const void* table = WidgetSmokeTable(w->state, w->smoke);
  // The tables must match the canvas: 16-bit canvases need the tables of 512 words, 8-bit ones
  // those of 256 bytes. After a change of depth without a rebuild the backdrop is left out.
  const bool fits = c && (c->bm.type == BMT_FLAT16 ? g_smoke.depth >= 15 : c->bm.type == BMT_FLAT8 && g_smoke.depth == 8);
  if (table && fits) {
    // The blend slot and the canvas's fill mode and colour are shared with other drawing, so they
    // are kept here and put back right after the fill.
    const void* kept = gr_get_blend_table(kSmokeSlot);
    const int32_t fill = c->fill;
    const uint32_t colour = c->colour;
    gr_set_blend_table(kSmokeSlot, table);
    c->fill = FILL_BLEND;
    // In blend mode the colour field carries the number of the blend slot, not a colour.
    c->colour = kSmokeSlot;
    gr_fill_rect(0, 0, Width(g), Height(g));
    c->fill = fill;
    c->colour = colour;
    gr_set_blend_table(kSmokeSlot, kept);
  }
  gadget_look_draw(&w->look, w->state, 0, 0, Width(g), Height(g));
  if (w->look.overlay) gadget_look_draw(w->look.overlay, 0, 0, 2, Width(g), Height(g));
}

bool SmokedMouse(int16_t x, int16_t y, uint16_t change, gadget_base* g) {
  auto* w = reinterpret_cast<WidgetSmoked*>(g);
  // Every press that reaches the button clicks, on it or not.
  if (IsDown(change)) PlayPress();
  const bool hit = WidgetHitTest(g, x, y);
  const bool wasPressed = w->state == kWidgetPressed;
  if (IsDown(change)) {
    if (!hit) return wasPressed;
    w->state = kWidgetPressed;
    Redraw(g, w->state);
    Grab(g, kUiMouseButton);
    return true;
  }
  if (IsUp(change)) {
    Release(g, kUiMouseButton);
    // The button stays pressed while the action runs. If the action destroyed it, the state and
    // redraw below must be skipped.
    if (hit && w->action && wasPressed && !Act(w->action, change, w->user, g)) return true;
    w->state = hit ? kWidgetOver : kWidgetNormal;
    Redraw(g, w->state);
    return hit || wasPressed;
  }
  return hit || wasPressed;
}

bool SmokedMotion(int16_t x, int16_t y, gadget_base* g) {
  auto* w = reinterpret_cast<WidgetSmoked*>(g);
  const bool hit = WidgetHitTest(g, x, y);
  Hover(g, &w->state, hit);
  return hit || w->state == kWidgetPressed;
}

// ---- label

// The screen copy, then the shadow and the look, on the canvas in use.
void LabelCompose(const WidgetLabel* l, const gadget_base* g) {
  // Without putting the saved screen back first, a text that changed would be drawn over the old
  // one.
  if (l->background) gr_draw_bitmap(l->background, 0, 0);
  if (l->shadow) {
    // The shadow is a changed copy, so the label's own look keeps its colours. It is drawn one
    // pixel left and one down, before the look, which then covers most of it.
    gadget_look dark = l->look;
    dark.text_colour = 0;
    dark.fill_colour = 0;
    dark.next = nullptr;
    gadget_look_draw(&dark, 0, -1, 1, Width(g), Height(g));
  }
  gadget_look_draw(&l->look, 0, 0, 0, Width(g), Height(g));
}

// Only looks that point straight at a bitmap are recognised; a picture named by a resource is
// drawn the direct way.
bool SeeThroughPicture(const gadget_look& look) {
  return look.type == kLookBitmap && look.value && (reinterpret_cast<const gr_bitmap*>(look.value)->flags & BMF_TRANS);
}

void LabelDraw(int32_t, gadget_base* g) {
  auto* l = reinterpret_cast<WidgetLabel*>(g);
  gr_canvas* c = gr_get_canvas();
  // A see-through picture is put together off the screen and copied whole,
  // so that the screen never shows the bare copy under it. The cursor is put
  // back over the copy by the cursor's own drawing: drawn into the off-screen
  // picture it would be copied into what the cursor saves under itself and
  // leave its image behind when it moves.
  gr_canvas* off = nullptr;
  if (c && SeeThroughPicture(l->look)) {
    const bool hi = c->bm.type == BMT_FLAT16 || c->bm.type == BMT_SCREEN16;
    off = gr_alloc_canvas(hi ? BMT_FLAT16 : BMT_FLAT8, Width(g), Height(g));
    // A canvas without pixel memory is given up, and the label is then composed straight on the
    // screen instead.
    if (off && !off->bm.bits) gr_free_canvas(off), off = nullptr;
  }
  if (!off) {
    LabelCompose(l, g);
    return;
  }
  // LabelCompose draws on the canvas in use, so pushing the off-screen one redirects it. The pop
  // must come before the copy, which has to land on the screen again.
  gr_push_canvas(off);
  LabelCompose(l, g);
  gr_pop_canvas();
  const ui_rect scr = ScreenRect(g);
  ui_mouse_hide(&scr);
  gr_draw_bitmap(&off->bm, 0, 0);
  ui_mouse_show(&scr);
  gr_free_canvas(off);
}

void ReleaseAll(gadget_base* g) { Release(g, kUiAllEvents); }

template <class T>
void Destroy(T* w, bool free_record) {
  if (!w) return;
  // Runs before anything is taken apart, while the record can still be read. The loop does not
  // stop at the first match, as nested callbacks can each hold a watch on the same widget.
  for (Watch* watch = Watch::g_watches; watch; watch = watch->outer) {
    if (watch->widget != &w->base) continue;
    watch->gone = true;
    if constexpr (std::is_same_v<T, WidgetPush>) watch->release_sound = w->release_sound;
  }
  // Grabs still held by a hovered or pressed widget must go before its region does.
  ReleaseAll(&w->base);
  gadget_destroy(&w->base, false);
  // The record is freed with free, so free_record may be true only for records that came from the
  // C heap, such as those Storage allocates.
  if (free_record) std::free(w);
}

}  // namespace

void WidgetSetKeyColour(uint16_t colour) { g_key_colour = colour; }
uint16_t WidgetKeyColour() { return g_key_colour; }
void WidgetSoundsEnable(bool on) { g_sounds = on; }
bool WidgetSoundsEnabled() { return g_sounds; }
// Either player may be null, which silences that half of the click.
void WidgetSetSoundPlayers(void (*press)(int32_t kind), void (*release)(int32_t kind)) {
  g_press = press;
  g_release = release;
}

bool WidgetHitTest(const gadget_base* g, int16_t x, int16_t y) {
  if (!g || !(g->flags & kGadgetLinked)) return false;
  const ui_rect scr = ScreenRect(g);
  if (!rect_contains_point(&scr, ui_point_pack(x, y))) return false;
  // Reads the look without knowing the widget's type, so every record tested here must have its
  // look directly behind the gadget_base.
  const auto* look = reinterpret_cast<const gadget_look*>(reinterpret_cast<const uint8_t*>(g) + sizeof(gadget_base));
  if (look->type != kLookBitmapRes && look->type != kLookBitmapResState) return true;
  // The state is read only for looks with one picture per state; other looks never need the record
  // to hold one.
  const int32_t state = look->type == kLookBitmapResState ? LookState(g) : 0;
  // LookPixel's -1 cannot equal a 16-bit key colour, so a missing picture or a point outside it
  // counts as a hit. In 8-bit pictures the pixel is an index up to 255, so the starting key 0x03F2
  // (1010) makes no holes there.
  return LookPixel(look, state, x - scr.x1, y - scr.y1) != g_key_colour;
}

void WidgetSetDarkTest(bool (*is_dark)()) { g_dark = is_dark; }

void WidgetSetInversePalette(void (*select)(bool remapped), const uint8_t* (*inverse)()) {
  g_select_inverse = select;
  g_inverse = inverse;
}

namespace {

// Each palette colour mixed with the table colours, mapped back to the
// palette through the plain inverse palette (the mixes are colours as they
// are, not lit ones). False when there is no inverse palette to map through.
bool BuildSmokeTables8(float weight) {
  // The plain palette is selected before the table is fetched, and the remapped one is selected
  // again below on success and failure alike.
  if (g_select_inverse) g_select_inverse(false);
  const uint8_t* inverse = g_inverse ? g_inverse() : gr_get_inverse_pal();
  const uint8_t* pal = gr_get_pal();
  if (inverse && pal) {
    for (int i = 0; i < 5; ++i)
      for (int j = 0; j < 256; ++j) {
        // Weight is the table colour's share: at 0.7, grey 128 over a palette part of 200 gives
        // 89.6 + 60 + 0.5, cut to 150.
        int mix[3];
        for (int k = 0; k < 3; ++k)
          mix[k] = std::clamp(static_cast<int>(weight * kSmokeRgb[i][k] + (1.0f - weight) * pal[3 * j + k] + 0.5f), 0, 255);
        // The inverse palette is indexed by five bits per colour part, the first part lowest: a
        // mix of 150 in all three gives 18 each, so 18 + 18 * 32 + 18 * 1024 = 19026.
        g_smoke.tables8[i][j] = inverse[(mix[0] >> 3) | (mix[1] >> 3) << 5 | (mix[2] >> 3) << 10];
      }
  }
  if (g_select_inverse) g_select_inverse(true);
  return inverse && pal;
}

}  // namespace

// Fills the shared tables for the present depth. With keep set, tables of the right depth stay as
// they are, so a changed palette or darkness needs a call with keep false.
void WidgetSmokeTablesBuild(bool keep) {
  // Without a display mode (a canvas drawn headless) the canvas is the screen.
  const gr_canvas* c = gr_get_canvas();
  const int screen = gr_screen_depth();
  const bool hi = screen ? screen >= 15 : c && c->bm.type == BMT_FLAT16;
  const bool low = screen ? screen == 8 : c && c->bm.type == BMT_FLAT8;
  const int depth = hi ? (gr_screen_is_565() ? 16 : 15) : low ? 8 : 0;
  if (keep && g_smoke.depth == depth && depth != 0) return;
  // Set before the tables are filled. Depth 0, for a screen or canvas that suits no table, turns
  // the backdrops off.
  g_smoke.depth = depth;
  if (depth == 0) return;
  // A dark scene gets less of the table colour, so the backdrop glows less.
  const float weight = g_dark && g_dark() ? 0.4f : 0.7f;
  if (depth == 8) {
    if (!BuildSmokeTables8(weight)) g_smoke.depth = 0;  // no backdrop rather than a wrong one
    return;
  }
  for (int i = 0; i < 5; ++i) {
    const uint8_t* rgb = kSmokeRgb[i];
    // Packs the colour the way the screen does, with six bits of green in the 565 layout and five
    // otherwise: grey 128 becomes 0x8410 at depth 16 and 0x4210 at depth 15.
    const uint32_t pixel = depth == 16 ? (rgb[0] >> 3) << 11 | (rgb[1] >> 2) << 5 | rgb[2] >> 3
                                       : (rgb[0] >> 3) << 10 | (rgb[1] >> 3) << 5 | rgb[2] >> 3;
    if (depth == 16) gr_make_blend_table16(g_smoke.tables[i], pixel, weight);
    else gr_make_blend_table15(g_smoke.tables[i], pixel, weight);
  }
}

const void* WidgetSmokeTable(int32_t state, int16_t smoke) {
  if (g_smoke.depth == 0 || smoke == 2) return nullptr;
  // The first match wins: smoke 3 is red in any state, then pressed is white, then over. Tables 1
  // and 2 hold the same grey, so a smoke 1 button does not change its backdrop under the pointer,
  // while smoke 0 goes from 128 to 192.
  const int i = smoke == 3 ? 4 : state == kWidgetPressed ? 3 : state == kWidgetOver ? 2 : smoke == 1 ? 1 : 0;
  if (g_smoke.depth == 8) return g_smoke.tables8[i];
  return g_smoke.tables[i];
}

// ---- map marker

namespace {

// Only the pointer is kept, so the planner must outlive its use here. It and its hooks are tested
// before each use, apart from hover, which is copied into the marker.
const WidgetMarkerPlanner* g_planner = nullptr;
// The last motion any marker saw: the same point again is no motion.
int32_t g_marker_motion_x = -1, g_marker_motion_y = -1;

ui_rect MarkerScreen(const WidgetMarker* m) { return ScreenRect(&m->base); }

// Puts the screen saved under the marker back where it was taken and saves
// what lies under the marker's place now, on the canvas in use (the screen
// outside drawing). A kind-4 marker forgets the place at once, so it leaves
// a trail.
void MarkerSwapBackground(WidgetMarker* m, const ui_rect& now) {
  // Kinds 1 and 2 keep no copy of the screen, even though creation allocates the bitmap for them
  // too.
  if (!m->saved || m->kind == 1 || m->kind == 2) return;
  // One rectangle around the old and the new place, so that the cursor is hidden over both and
  // gets neither saved nor drawn over.
  ui_rect both = now;
  if (m->saved_x >= 0) {
    both.x1 = std::min<int16_t>(both.x1, m->saved_x);
    both.y1 = std::min<int16_t>(both.y1, m->saved_y);
    both.x2 = std::max<int16_t>(both.x2, static_cast<int16_t>(m->saved_x + m->saved->w));
    both.y2 = std::max<int16_t>(both.y2, static_cast<int16_t>(m->saved_y + m->saved->h));
  }
  ui_mouse_hide(&both);
  // Must come before the grab: if the two places overlap, the grab would otherwise save the
  // marker's own image.
  if (m->saved_x >= 0) gr_draw_bitmap(m->saved, m->saved_x, m->saved_y);
  gr_grab_bitmap(m->saved, now.x1, now.y1);
  m->saved_x = now.x1;
  m->saved_y = now.y1;
  ui_mouse_show(&both);
  if (m->kind == 4) m->saved_x = -1;
}

void MarkerDraw(int32_t, gadget_base* g) {
  auto* m = reinterpret_cast<WidgetMarker*>(g);
  // With restore_now set, drawing the marker erases it. The saved place is in screen coordinates,
  // while the canvas here starts at the marker's corner, hence the subtraction below.
  if (m->restore_now) {
    // Only the screen under the marker, where it stands.
    const ui_rect scr = MarkerScreen(m);
    if (m->saved && m->saved_x >= 0 && m->kind != 1 && m->kind != 2)
      gr_draw_bitmap(m->saved, m->saved_x - scr.x1, m->saved_y - scr.y1);
    return;
  }
  // Kind 1 has no look of its own to draw: the planner repaints the map for it. Kind 2 draws
  // nothing.
  if (m->kind == 1) {
    if (g_planner && g_planner->redraw_map) g_planner->redraw_map(m);
    return;
  }
  if (m->kind == 2) return;
  gadget_look_draw(&m->look, m->state, 0, 0, Width(g), Height(g));
}

// The partner may have been destroyed or not yet created, so it is redrawn only while linked.
void RedrawPartner(WidgetMarker* m) {
  if (m->partner && (m->partner->base.flags & kGadgetLinked)) Redraw(&m->partner->base, m->partner->state);
}

bool MarkerMouse(int16_t x, int16_t y, uint16_t change, gadget_base* g) {
  auto* m = reinterpret_cast<WidgetMarker*>(g);
  // Every press that reaches the marker clicks, on it or not.
  if (IsDown(change)) PlayPress();
  const bool hit = WidgetHitTest(g, x, y);
  const bool wasPressed = m->state == kWidgetPressed;
  if (change & kWidgetRightDown) {
    // A right press counts only while the left button holds the marker. For kind 2 it takes back
    // one press counted on the partner, not going below 0.
    if (wasPressed && m->kind == 2 && m->partner) {
      m->partner->partner_presses = std::max(0, m->partner->partner_presses - 1);
      RedrawPartner(m);
    }
    // Only marks the marker; the removal itself waits for the left button to come up.
    if (wasPressed && (m->kind == 0 || m->kind == 3 || m->kind == 4)) m->remove = 1;
    return hit || wasPressed;
  }
  if (change & kWidgetLeftDown) {
    if (!hit) return wasPressed;
    m->state = kWidgetPressed;
    Redraw(g, m->state);
    Grab(g, kUiMouseButton);
    // Kind 2 counts its presses on the partner and cannot be dragged, and neither can kind 4. The
    // remaining kinds start a drag and need motion as well.
    if (m->kind == 2) {
      if (m->partner) {
        m->partner->partner_presses += 1;
        RedrawPartner(m);
      }
    } else if (m->kind != 4) {
      m->dragging = 1;
      m->press_x = x;
      m->press_y = y;
      Grab(g, kUiMouseMotion);
    }
    return true;
  }
  if (change & kWidgetLeftUp) {
    if (!wasPressed) return hit;
    Release(g, kUiMouseButton | kUiMouseMotion);
    // Covers the distance since the last motion event, so the marker ends where the button was let
    // go. With the corner at 40, the press point at 100 and the pointer at 103, it goes to 43.
    if (m->dragging && m->kind != 2 && m->kind != 4) {
      const ui_rect& r = *g->region.r;
      WidgetMarkerMoveTo(m, static_cast<int16_t>(r.x1 + x - m->press_x), static_cast<int16_t>(r.y1 + y - m->press_y));
    }
    m->dragging = 0;
    // Tested after the move, against the marker's new place.
    m->state = WidgetHitTest(g, x, y) ? kWidgetOver : kWidgetNormal;
    if (m->action && !Act(m->action, change, m->user, g)) return true;
    if (m->kind == 3 && g_planner && g_planner->point_dropped) {
      // This hook takes the marker rather than an action's arguments, so Act cannot wrap it and
      // the watch is set by hand.
      Watch watch(g);
      g_planner->point_dropped(m);
      if (watch.gone) return true;
    }
    if (m->remove) {
      // Cleared before the call, because the record may be gone after it.
      m->remove = 0;
      if (g_planner && g_planner->remove_point) g_planner->remove_point(m);
      return true;  // the planner may have taken the marker down
    }
    Redraw(g, m->state);
    // The motion grab was dropped with the button grab above; without it Hover would not see the
    // pointer leave.
    if (m->state == kWidgetOver) Grab(g, kUiMouseMotion);
    return true;
  }
  return hit || wasPressed;
}

bool MarkerMotion(int16_t x, int16_t y, gadget_base* g) {
  auto* m = reinterpret_cast<WidgetMarker*>(g);
  // The last point is shared by all markers: when one event reaches several, the first handles it
  // and the others only report their state.
  if (x == g_marker_motion_x && y == g_marker_motion_y) return m->dragging || m->state != kWidgetNormal;
  g_marker_motion_x = x;
  g_marker_motion_y = y;
  m->last_x = x;
  m->last_y = y;
  if (m->dragging) {
    const ui_rect& r = *g->region.r;
    WidgetMarkerMoveTo(m, static_cast<int16_t>(r.x1 + x - m->press_x), static_cast<int16_t>(r.y1 + y - m->press_y));
    // The marker has moved by this step, so the next one is measured from here; keeping the first
    // press point would add the same distance twice.
    m->press_x = x;
    m->press_y = y;
    return true;
  }
  const bool hit = WidgetHitTest(g, x, y);
  // The hover callback is told 1 when the pointer comes on and 0 when it leaves.
  if (Hover(g, &m->state, hit) && m->hover && !Notify(m->hover, hit ? 1 : 0, g)) return true;
  return hit || m->state == kWidgetPressed;
}

}  // namespace

void WidgetMarkerSetPlanner(const WidgetMarkerPlanner* planner) { g_planner = planner; }

// Kind, depth and partner are not parameters: the caller sets them in the storage beforehand. A
// record allocated here is all zero, so it is of kind 0.
WidgetMarker* WidgetMarkerCreate(WidgetMarker* storage, gadget_base* parent, int16_t x, int16_t y, int16_t w,
                                 int16_t h, const gadget_look* look, widget_action_fn action, uint8_t style,
                                 uint32_t user) {
  WidgetMarker* m = Storage(storage);
  if (!m) return nullptr;
  if (look) m->look = *look;
  else gadget_look_init(&m->look);
  m->action = action;
  m->state = kWidgetNormal;
  m->user = user;
  m->saved_x = -1;
  m->dragging = m->remove = 0;
  Natural(&m->look, &w, &h);
  gr_canvas* c = gr_get_canvas();
  // At least one pixel each way, so that a look without a size still gets a bitmap.
  m->saved = c ? gr_alloc_bitmap(c->bm.type, 0, std::max<int>(1, w), std::max<int>(1, h)) : nullptr;
  if (!m->saved || !gadget_create(&m->base, parent, x, y, w, h, MarkerMouse, nullptr, MarkerDraw, style)) {
    if (m->saved) gr_free_bitmap(m->saved);
    m->saved = nullptr;
    Abandon(m, storage);
    return nullptr;
  }
  gadget_set_motion_handler(&m->base, MarkerMotion);
  // Saves the screen under the new marker. With saved_x at -1 there is nothing to put back yet.
  MarkerSwapBackground(m, MarkerScreen(m));
  m->saving = 1;
  if (m->depth) ui_region_move(&m->base.region, x, y, m->depth);
  // Copied once, so the planner must be set before such markers are created.
  if ((m->kind == 3 || m->kind == 4) && g_planner) m->hover = g_planner->hover;
  return m;
}

void WidgetMarkerDestroy(WidgetMarker* marker, bool free_record) {
  if (!marker) return;
  if (marker->saved) gr_free_bitmap(marker->saved);
  marker->saved = nullptr;
  Destroy(marker, free_record);
}

// Takes the wanted top left corner in the region's own coordinates. Markers of kind 0 and 2 do not
// move by themselves; a kind 2 marker is carried along by its kind 1 partner.
void WidgetMarkerMoveTo(WidgetMarker* m, int16_t x, int16_t y) {
  if (!m || !(m->base.flags & kGadgetLinked) || m->kind == 0 || m->kind == 2) return;
  const ui_rect& r = *m->base.region.r;
  const int w = r.x2 - r.x1, h = r.y2 - r.y1;
  // Kept on the screen (the root's rectangle).
  if (gadget_root* root = gadget_get_root()) {
    const ui_rect& s = *root->base.region.r;
    // With a root from 0 to 640 and a marker 20 wide, x 635 becomes 620. The inner max keeps the
    // upper limit from falling below the lower one when the marker is wider than the root.
    x = static_cast<int16_t>(std::clamp<int>(x, s.x1, std::max<int>(s.x1, s.x2 - w)));
    y = static_cast<int16_t>(std::clamp<int>(y, s.y1, std::max<int>(s.y1, s.y2 - h)));
  }
  const int dx = x - r.x1, dy = y - r.y1;
  if (dx == 0 && dy == 0) return;
  if (m->kind == 1) {
    // The map scrolls under the pointer without a repaint; its partner goes with it.
    ui_region_offset(&m->base.region, dx, dy, true);
    if (m->partner && m->partner->kind == 2 && (m->partner->base.flags & kGadgetLinked))
      ui_region_offset(&m->partner->base.region, dx, dy, true);
    return;
  }
  // Done while the region is still at the old place, so the new screen rectangle is the present
  // one shifted by the same distance.
  if (m->saving) {
    ui_rect now = MarkerScreen(m);
    rect_move(&now, ui_point_pack(static_cast<int16_t>(dx), static_cast<int16_t>(dy)));
    MarkerSwapBackground(m, now);
  }
  ui_region_move(&m->base.region, x, y, m->depth);
  if (g_planner && g_planner->point_moved) {
    // The planner is told the marker's centre on the screen after the move: a marker from 620 to
    // 640 reports 630.
    const ui_rect scr = MarkerScreen(m);
    g_planner->point_moved(m, static_cast<int16_t>((scr.x1 + scr.x2) / 2), static_cast<int16_t>((scr.y1 + scr.y2) / 2));
  }
}

WidgetSmoked* WidgetSmokedCreate(WidgetSmoked* storage, gadget_base* parent, int16_t x, int16_t y, int16_t w,
                                 int16_t h, const gadget_look* look, widget_action_fn action, uint8_t style,
                                 int16_t smoke, uint32_t user) {
  WidgetSmoked* s = Storage(storage);
  if (!s) return nullptr;
  // The look is copied, so the caller's may go afterwards, but what it points to, such as the
  // overlay, must last as long as the widget.
  if (look) s->look = *look;
  else gadget_look_init(&s->look);
  s->action = action;
  s->state = kWidgetNormal;
  s->smoke = smoke;
  s->user = user;
  Natural(&s->look, &w, &h);
  if (!gadget_create(&s->base, parent, x, y, w, h, SmokedMouse, nullptr, SmokedDraw, style)) {
    Abandon(s, storage);
    return nullptr;
  }
  gadget_set_motion_handler(&s->base, SmokedMotion);
  return s;
}

void WidgetSmokedDestroy(WidgetSmoked* widget, bool free_record) { Destroy(widget, free_record); }

WidgetPush* WidgetPushCreate(WidgetPush* storage, gadget_base* parent, int16_t x, int16_t y, int16_t w, int16_t h,
                             const gadget_look* look, widget_action_fn action, uint8_t style, uint32_t user,
                             uint32_t value) {
  WidgetPush* p = Storage(storage);
  if (!p) return nullptr;
  if (look) p->look = *look;
  else gadget_look_init(&p->look);
  p->action = action;
  p->state = kWidgetNormal;
  p->user = user;
  p->value = value;
  // Defaults the owner may change after creation; notify and the release sound have no parameter
  // here.
  p->overlay_x = 0;
  p->overlay_y = 2;
  p->notify = nullptr;
  p->release_sound = 0;
  Natural(&p->look, &w, &h);
  if (!gadget_create(&p->base, parent, x, y, w, h, PushMouse, nullptr, PushDraw, style)) {
    Abandon(p, storage);
    return nullptr;
  }
  gadget_set_motion_handler(&p->base, PushMotion);
  return p;
}

void WidgetPushSetSound(WidgetPush* widget, int32_t kind) {
  if (widget) widget->release_sound = kind;
}
void WidgetPushDestroy(WidgetPush* widget, bool free_record) { Destroy(widget, free_record); }
// Only resets the memory. It neither unlinks the region nor frees anything, so the widget must be
// destroyed first. The other clear functions work the same way.
void WidgetPushClear(WidgetPush* widget) {
  if (widget) *widget = WidgetPush{};
}

WidgetDrag* WidgetDragCreate(WidgetDrag* storage, gadget_base* parent, int16_t x, int16_t y, int16_t w, int16_t h,
                             const gadget_look* look, widget_action_fn action, uint8_t style, uint32_t user) {
  WidgetDrag* d = Storage(storage);
  if (!d) return nullptr;
  if (look) d->look = *look;
  else gadget_look_init(&d->look);
  d->action = action;
  d->state = kWidgetNormal;
  d->user = user;
  Natural(&d->look, &w, &h);
  if (!gadget_create(&d->base, parent, x, y, w, h, DragMouse, nullptr, DragDraw, style)) {
    Abandon(d, storage);
    return nullptr;
  }
  gadget_set_motion_handler(&d->base, DragMotion);
  return d;
}
void WidgetDragDestroy(WidgetDrag* widget, bool free_record) { Destroy(widget, free_record); }
void WidgetDragClear(WidgetDrag* widget) {
  if (widget) *widget = WidgetDrag{};
}

WidgetCycle* WidgetCycleCreate(WidgetCycle* storage, gadget_base* parent, int16_t x, int16_t y, int16_t w, int16_t h,
                               int16_t count, const gadget_look* look, widget_action_fn action, int32_t* value) {
  WidgetCycle* c = Storage(storage);
  if (!c) return nullptr;
  if (look) c->look = *look;
  else gadget_look_init(&c->look);
  c->action = action;
  // The pointer is kept and written through on each click, so the variable must outlive the
  // widget.
  c->value = value;
  c->count = count;
  c->step = 1;
  c->state = kWidgetNormal;
  Natural(&c->look, &w, &h);
  if (!gadget_create(&c->base, parent, x, y, w, h, CycleMouse, nullptr, CycleDraw, 0)) {
    Abandon(c, storage);
    return nullptr;
  }
  gadget_set_motion_handler(&c->base, CycleMotion);
  return c;
}
void WidgetCycleDestroy(WidgetCycle* widget, bool free_record) { Destroy(widget, free_record); }
void WidgetCycleClear(WidgetCycle* widget) {
  if (widget) *widget = WidgetCycle{};
}

WidgetSlider* WidgetSliderCreate(WidgetSlider* storage, gadget_base* parent, int16_t x, int16_t y, int16_t w,
                                 int16_t h, const gadget_look* look, widget_action_fn action, int32_t* value,
                                 int16_t range, int16_t step, int16_t track, uint8_t orientation, uint8_t style) {
  // The knob arithmetic divides by the range, the step and the track length.
  if (range <= 0 || step <= 0 || track <= 0) return nullptr;
  WidgetSlider* s = Storage(storage);
  if (!s) return nullptr;
  if (look) s->look = *look;
  else gadget_look_init(&s->look);
  const uint16_t t = s->look.type;
  // Looks of these types show a number or pick an entry by it, so they are bound to the slider's
  // value and change with it.
  if (t == kLookNumber || t == kLookTextIndex || t == kLookBitmapResIndex || t == kLookFormat || t == kLookEmpty)
    s->look.index = reinterpret_cast<uintptr_t>(value);
  s->action = action;
  s->value = value;
  s->range = range;
  s->step = step;
  s->track = track;
  s->orientation = orientation;
  s->state = kWidgetNormal;
  s->saved = nullptr;
  // Reused storage may hold the values of an earlier slider; -1 tells SliderDraw that there is no
  // background to put back.
  s->saved_at = -1;
  s->position = 0;
  s->last_position = 0;
  // The knob: the largest look over the values unless given.
  gadget_widget probe{};
  probe.push.button.look = s->look;
  probe.index = value;
  probe.count = range;
  int kw = w, kh = h;
  gadget_fit_size_states(&probe, &kw, &kh);
  const bool vertical = orientation == 1;
  // The knob's size along the track; the other dimension becomes the widget's thickness.
  s->knob = static_cast<int16_t>(vertical ? kh : kw);
  const int across = vertical ? kw : kh;
  // (x, y) names the knob's centre at position 0.
  const int16_t wx = static_cast<int16_t>(vertical ? x - across / 2 : x - s->knob / 2);
  const int16_t wy = static_cast<int16_t>(vertical ? y - s->knob / 2 : y - across / 2);
  // The widget is one knob longer than the track, as position marks the knob's near edge and runs
  // from 0 to track. With x 100, knob 12 and track 200 it starts at 94 and is 212 wide, and the
  // knob's centre runs from 100 to 300.
  const int16_t ww = static_cast<int16_t>(vertical ? across : track + s->knob);
  const int16_t wh = static_cast<int16_t>(vertical ? track + s->knob : across);
  if (!gadget_create(&s->base, parent, wx, wy, ww, wh, SliderMouse, nullptr, SliderDraw, style)) {
    Abandon(s, storage);
    return nullptr;
  }
  gadget_set_motion_handler(&s->base, SliderMotion);
  return s;
}

void WidgetSliderSkipBackground(WidgetSlider* widget) {
  if (widget) widget->skip_background = 1;
}

void WidgetSliderDestroy(WidgetSlider* widget, bool free_record) {
  if (!widget) return;
  // Tested before the record goes: a slider destroyed in the middle of a drag will not see the
  // release that would end the merging.
  if (widget->state == kWidgetPressed) ui_set_motion_merge(false);
  if (widget->saved) gr_free_bitmap(widget->saved);
  widget->saved = nullptr;
  Destroy(widget, free_record);
}

void WidgetSliderClear(WidgetSlider* widget) {
  if (widget) *widget = WidgetSlider{};
}

WidgetLabel* WidgetLabelCreate(WidgetLabel* storage, gadget_base* parent, int16_t x, int16_t y, int16_t w, int16_t h,
                               const gadget_look* look, uint16_t text_colour, int32_t* value, uint8_t style,
                               uint8_t shadow) {
  WidgetLabel* l = Storage(storage);
  if (!l) return nullptr;
  if (look) l->look = *look;
  else gadget_look_init(&l->look);
  // A value pointer replaces the look's index; without one, the index that came with the look
  // stays.
  l->look.index = reinterpret_cast<uintptr_t>(value) ? reinterpret_cast<uintptr_t>(value) : l->look.index;
  l->look.text_colour = text_colour;
  l->shadow = shadow;
  Natural(&l->look, &w, &h);
  // The screen under the label, put back before each drawing.
  gr_canvas* c = gr_get_canvas();
  l->background = c ? gr_alloc_bitmap(c->bm.type, 0, std::max<int>(1, w), std::max<int>(1, h)) : nullptr;
  // Without mouse handlers the label only draws.
  if (!l->background || !gadget_create(&l->base, parent, x, y, w, h, nullptr, nullptr, LabelDraw, style)) {
    if (l->background) gr_free_bitmap(l->background);
    l->background = nullptr;
    Abandon(l, storage);
    return nullptr;
  }
  const ui_rect scr = ScreenRect(&l->base);
  // The cursor is hidden during the grab, or its image would be kept in the background and come
  // back with each drawing. The grab is made once, so later changes to the screen underneath are
  // not picked up.
  ui_mouse_hide(&scr);
  gr_grab_bitmap(l->background, scr.x1, scr.y1);
  ui_mouse_show(&scr);
  return l;
}

void WidgetLabelDestroy(WidgetLabel* widget, bool free_record) {
  if (!widget) return;
  // Freed before Destroy, which may free the record that holds the pointer.
  if (widget->background) gr_free_bitmap(widget->background);
  widget->background = nullptr;
  Destroy(widget, free_record);
}
