// The controls of the panel's gauges: gadgets over the gauges that turn the
// pilot's clicks, typing and drags into changes of the radios, the clocks,
// the switches and the engine levers. The gauges draw what the controls
// change; the gadgets themselves draw nothing.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <numbers>

#include "aircraft/avionics.h"
#include "aircraft/gauges.h"
#include "aircraft/plane.h"
#include "audio/flsndmgr.h"
#include "gadget/gadget.h"
#include "gadget/gadtext.h"
#include "platform/trace.h"
#include "shell/gametime.h"

// Either base or entry is the live gadget, as isEntry says. The mouse handlers cast the
// gadget_base they are given back to this struct, so base has to stay the first member. Allocated
// zeroed by GaugesInitControls and freed by GaugesDetachControls.
struct GaugeControl {
  gadget_base base;   // clicks, drags and levers
  gadget_text entry;  // radio displays
  char buffer[16];
  bool isEntry;
  Gauge* gauge;
  int lastX, lastY;
};

namespace {

constexpr float kPi = std::numbers::pi_v<float>;
constexpr uint16_t kLeftDown = 0x2, kLeftUp = 0x4;

ObjComponent* Device(const Gauge* g) { return reinterpret_cast<ObjComponent*>(g->panel->avionics); }
// Null when the panel has no avionics; callers test this before they use Device's result.
const DeviceOps* Ops(const Gauge* g) { return g->panel->avionics ? g->panel->avionics->ops : nullptr; }

// The player's plane, and only if this panel's avionics belong to the same object; for another
// aircraft's panel the result is null and the levers do nothing.
PlaneComponent* Plane(const Gauge* g) {
  PlaneComponent* plane = PlanePlayer();
  WorldObject* owner = g->panel->avionics ? g->panel->avionics->owner : nullptr;
  return plane && owner && &plane->base == owner->components[kObjSlotBody] ? plane : nullptr;
}

void Trace(const Gauge* g, const char* what) {
  if (platform::TraceEnabled())
    platform::TraceLine(static_cast<uint64_t>(g_gameClock.frames), "cockpit", "control %d.%d %s", g->type, g->index,
                        what);
}

// The radio a display belongs to, marked changed so that it draws its value again.
void MarkChanged(Gauge* g) {
  const DeviceOps* ops = Ops(g);
  if (!ops) return;
  ObjComponent* d = Device(g);
  switch (g->type) {
    case 10: ops->DeviceGetNavRadio(d, g->index)->changed = 1; break;
    case 14: ops->DeviceGetVorRadio(d, g->index)->changed = 1; break;
    case 16: ops->DeviceGetComRadio(d, g->index)->changed = 1; break;
    case 43: ops->DeviceGetTransponder(d, g->index)->changed = 1; break;
    default: break;
  }
}

// The value a display shows, as its entry starts out.
void FillEntry(GaugeControl* c) {
  Gauge* g = c->gauge;
  const DeviceOps* ops = Ops(g);
  c->buffer[0] = 0;
  if (ops) {
    ObjComponent* d = Device(g);
    switch (g->type) {
      case 10: std::snprintf(c->buffer, sizeof c->buffer, "%5.2f", ops->DeviceGetNavRadio(d, g->index)->frequency); break;
      case 14: std::snprintf(c->buffer, sizeof c->buffer, "%5.2f", ops->DeviceGetVorRadio(d, g->index)->frequency); break;
      case 16: std::snprintf(c->buffer, sizeof c->buffer, "%5.2f", ops->DeviceGetComRadio(d, g->index)->frequency); break;
      case 43:
        std::snprintf(c->buffer, sizeof c->buffer, "%04d",
                      static_cast<int>(ops->DeviceGetTransponder(d, g->index)->code));
        break;
      default: break;
    }
  }
  // At most 8 characters are typed into a display.
  c->buffer[8] = 0;
  c->entry.length = c->entry.cursor = static_cast<int32_t>(std::strlen(c->buffer));
  c->entry.full = 0;
}

char EntryExit(gadget_text* t, int sub, uint16_t key, void* data) {
  auto* c = static_cast<GaugeControl*>(data);
  if (sub == kTextClick) {
    // A click gives the display the keyboard with its current value, all selected.
    // A first click (all selected) shows the value the radio has now.
    if ((t->edit & kTextFocus) && (t->edit & kTextSelectAll)) {
      FillEntry(c);
      Trace(c->gauge, "entry");
    }
    return 0;
  }
  if (sub != kTextExit) return 0;
  // Still focused means a key ended the entry: one key commits the text, any other drops it.
  // Without focus the keyboard has already gone elsewhere, and the display is just made to redraw.
  if (t->edit & kTextFocus) {
    if (key == 0x10D) GaugeEntryCommit(c->gauge, c->buffer);
    else GaugeEntryCancel(c->gauge);
    gadget_text_unfocus(t);
  } else {
    MarkChanged(c->gauge);
  }
  // Taken from the radio again, so refused or abandoned text is replaced by the value in force.
  FillEntry(c);
  return 0;
}

bool Inside(const gadget_base* g, int16_t x, int16_t y) {
  ui_rect scr;
  ui_region_screen_rect(&g->region, g->region.r, &scr);
  // The right and bottom edges are outside, so adjoining controls do not both claim a pixel.
  return x >= scr.x1 && x < scr.x2 && y >= scr.y1 && y < scr.y2;
}

// Drag types change by the distance moved; lever types take the position under the pointer, from
// the press onwards.
bool IsDrag(int type) { return type == 13 || type == 26 || type == 30 || type == 35; }
bool IsLever(int type) { return type == 25 || type == 27 || type == 29; }

void LeverFromPointer(GaugeControl* c, int16_t x, int16_t y) {
  Gauge* g = c->gauge;
  // 0 at the top or left edge and 1 at the far one. The pointer may be outside the gauge while the
  // button is held; GaugeLeverSet clamps that.
  const float p = g->vertical ? static_cast<float>(y - g->y) / std::max(1, g->h)
                              : static_cast<float>(x - g->x) / std::max(1, g->w);
  GaugeLeverSet(g, p);
}

// Returns true when the event belongs to this control. A press inside sets pressed and grabs the
// mouse; pressed then decides whether motion and the release are taken, even outside the gauge.
bool ControlMouse(int16_t x, int16_t y, uint16_t change, gadget_base* base) {
  auto* c = reinterpret_cast<GaugeControl*>(base);
  Gauge* g = c->gauge;
  if (change & kLeftDown) {
    if (!Inside(base, x, y)) return g->pressed != 0;
    g->pressed = 1;
    c->lastX = x, c->lastY = y;
    // The control keeps the mouse until the button comes up, wherever it goes.
    ui_release_events(&base->region, kUiMouseButton | kUiMouseMotion);
    ui_grab_events(&base->region, kUiMouseButton | kUiMouseMotion);
    if (IsLever(g->type)) LeverFromPointer(c, x, y);
    return true;
  }
  if (change & kLeftUp) {
    if (!g->pressed) return Inside(base, x, y);
    ui_release_events(&base->region, kUiMouseButton | kUiMouseMotion);
    g->pressed = 0;
    // Drags and levers have already acted while moving. The other gauges act now, and only if the
    // button comes up inside, so a press can be abandoned by sliding off.
    if (IsDrag(g->type) || IsLever(g->type)) Trace(g, "released");
    else if (Inside(base, x, y)) GaugeClick(g);
    return true;
  }
  return Inside(base, x, y) || g->pressed;
}

bool ControlMotion(int16_t x, int16_t y, gadget_base* base) {
  auto* c = reinterpret_cast<GaugeControl*>(base);
  Gauge* g = c->gauge;
  if (!g->pressed) return false;
  if (IsLever(g->type)) LeverFromPointer(c, x, y);
  else if (IsDrag(g->type)) GaugeDrag(g, x - c->lastX, y - c->lastY);
  c->lastX = x, c->lastY = y;
  return true;
}

// The rectangle a gauge's control covers, or false for a gauge without one.
bool ControlRect(const Gauge* g, int* x, int* y, int* w, int* h) {
  *x = g->x, *y = g->y, *w = g->w, *h = g->h;
  switch (g->type) {
    case 10: case 14: case 15: case 16: case 20: case 43:
    case 13: case 17: case 44: case 45: case 48:
    case 25: case 27: case 29:
    case 26: case 30: case 35:
    case 36: case 38:
      return *w > 0 && *h > 0;
    case 21: {
      // A square button over the clock's face.
      const int k = static_cast<int>(1.4f * static_cast<float>(g->length[2]));
      *x = g->x - k / 2, *y = g->y - k / 2, *w = k, *h = k;
      return k > 0;
    }
    default: return false;
  }
}

// These types must match the cases in MarkChanged, FillEntry and GaugeEntryCommit.
bool IsEntry(int type) { return type == 10 || type == 14 || type == 16 || type == 43; }

}  // namespace

void GaugesInitControls(Gauge* first) {
  gadget_root* root = gadget_get_root();
  if (!root) return;
  for (Gauge* g = first; g; g = g->next) {
    int x, y, w, h;
    // Gauges that already have a control are passed over, so a repeated call fills in just the
    // missing ones.
    if (g->control || !ControlRect(g, &x, &y, &w, &h)) continue;
    auto* c = static_cast<GaugeControl*>(std::calloc(1, sizeof(GaugeControl)));
    if (!c) continue;
    c->gauge = g;
    c->isEntry = IsEntry(g->type);
    if (c->isEntry) {
      gadget_text_desc desc{};
      desc.rect = ui_rect{static_cast<int16_t>(x), static_cast<int16_t>(y), static_cast<int16_t>(x + w),
                          static_cast<int16_t>(y + h)};
      desc.text = c->buffer;
      desc.size = 10;  // 8 characters, the terminator and the editor's spare byte
      desc.flags = kTextClickFocus;
      desc.callback = EntryExit;
      desc.data = c;
      if (!gadget_text_create(&c->entry, &root->base, &desc)) {
        std::free(c);
        continue;
      }
      c->entry.button.base.draw = nullptr;  // the display draws what is typed
      FillEntry(c);
    } else {
      if (!gadget_create(&c->base, &root->base, static_cast<int16_t>(x), static_cast<int16_t>(y),
                         static_cast<int16_t>(w), static_cast<int16_t>(h), ControlMouse, nullptr, nullptr, 0)) {
        std::free(c);
        continue;
      }
      gadget_set_motion_handler(&c->base, ControlMotion);
    }
    // Set last, so a gauge whose gadget could not be made stays without a control and a later call
    // can try again.
    g->control = c;
  }
}

void GaugesDetachControls(Gauge* first, bool all) {
  for (Gauge* g = first; g; g = all ? g->next : nullptr) {
    GaugeControl* c = g->control;
    if (!c) continue;
    if (c->isEntry) {
      c->entry.callback = nullptr;  // the radios may be gone already
      gadget_text_release(&c->entry);
    } else {
      // A gauge taken away in mid-press still holds the mouse, which has to be given back.
      if (g->pressed) ui_release_events(&c->base.region, kUiMouseButton | kUiMouseMotion);
      gadget_destroy(&c->base, false);
    }
    g->pressed = 0;
    g->control = nullptr;
    std::free(c);
  }
}

// Null unless the display has the keyboard. The pointer leads into the control's own buffer and
// ends with the control.
const char* GaugeEntryText(const Gauge* g) {
  const GaugeControl* c = g->control;
  return c && c->isEntry && (c->entry.edit & kTextFocus) ? c->buffer : nullptr;
}

bool GaugeEntryCommit(Gauge* g, const char* text) {
  const DeviceOps* ops = Ops(g);
  if (!ops || !text) return false;
  char* end = nullptr;
  const double v = std::strtod(text, &end);
  while (end && *end == ' ') ++end;
  // The whole text must be a number, trailing spaces aside: "118.5 " passes, while "118.5x" and an
  // empty text do not.
  bool ok = end != text && end && *end == 0 && std::isfinite(v);
  double lo = 0.0, hi = 0.0;
  switch (g->type) {
    case 10: lo = 108.1, hi = 111.95; break;
    case 14: lo = 108.0, hi = 117.95; break;
    case 16: lo = 118.0, hi = 136.0; break;
    case 43: lo = 0.0, hi = 9999.0; break;
    default: ok = false;
  }
  // The bounds are compared at the display's two decimals, so that "111.95" is in.
  ok = ok && std::round(v * 100.0) >= std::round(lo * 100.0) && std::round(v * 100.0) <= std::round(hi * 100.0);
  Trace(g, ok ? "accepted" : "refused");
  if (!ok) {
    MarkChanged(g);
    return false;
  }
  ObjComponent* d = Device(g);
  const float f = static_cast<float>(v);
  switch (g->type) {
    case 10: ops->DeviceGetNavRadio(d, g->index)->frequency = f; break;
    case 14: ops->DeviceGetVorRadio(d, g->index)->frequency = f; break;
    case 16: ops->DeviceGetComRadio(d, g->index)->frequency = f; break;
    // Type 43 alone gets here, as the range switch has refused the types it does not know.
    default: ops->DeviceGetTransponder(d, g->index)->code = static_cast<float>(std::lround(v)); break;
  }
  MarkChanged(g);
  return true;
}

// Typing stays in the control's buffer until it is committed, so there is no radio value to undo.
void GaugeEntryCancel(Gauge* g) { MarkChanged(g); }

void GaugeClick(Gauge* g) {
  const DeviceOps* ops = Ops(g);
  ObjComponent* d = Device(g);
  Trace(g, "click");
  switch (g->type) {
    case 15:
      if (ops) {
        VorRadio* r = ops->DeviceGetVorRadio(d, g->index);
        r->dmeSpeed = r->dmeSpeed ? 0 : 1;
      }
      break;
    case 17:
      if (ops) {
        ComRadio* r = ops->DeviceGetComRadio(d, g->index);
        r->on = r->on ? 0 : 1;
        r->changed = 1;
      }
      break;
    case 44:
      if (ops) {
        Transponder* r = ops->DeviceGetTransponder(d, g->index);
        r->on = r->on ? 0 : 1;
        r->changed = 1;
      }
      break;
    case 20: case 21:
      if (ops) {
        PanelClock* c = ops->DeviceGetClock(d, g->index);
        c->start = AvionicsNow();
        c->shown = -1;
      }
      g->text.clear();
      break;
    case 36:
      if (FlightSoundManager* sound = SoundManagerCurrent()) sound->PlayClick();
      if (ops) {
        const int n = std::max(1, g->stateCount);
        // Steps through the positions and wraps: with 3 states 0, 1, 2, then 0. A gauge with fewer
        // than two states still toggles between 0 and 1.
        ops->DeviceSetPanelSwitch(d, static_cast<uint8_t>((ops->DeviceGetPanelSwitch(d) + 1) % std::max(2, n)));
      }
      break;
    case 48:
      if (PlaneComponent* p = Plane(g)) {
        // A tank above 0 goes back to 0; otherwise tank 1 is chosen.
        PlaneSelectTank(p, PlaneGetSelectedTank(p) > 0 ? 0 : 1);
        if (platform::TraceEnabled())
          platform::TraceLine(static_cast<uint64_t>(g_gameClock.frames), "cockpit", "tank %d",
                              PlaneGetSelectedTank(p));
      }
      break;
    case 38:
      if (PlaneComponent* p = Plane(g)) PlaneGearToggle(p);
      break;
    default: break;  // the transponder's button does nothing
  }
}

void GaugeDrag(Gauge* g, int dx, int dy) {
  const DeviceOps* ops = Ops(g);
  switch (g->type) {
    case 13:
      if (ops) {
        VorRadio* r = ops->DeviceGetVorRadio(Device(g), g->index);
        // Moving dragSpan pixels turns the course by half a circle: 50 of 100 pixels give pi / 2.
        // One wrap below suffices while a single move stays under two spans.
        r->course += static_cast<float>(dx) * kPi / static_cast<float>(std::max(1, g->dragSpan));
        if (r->course > 2 * kPi) r->course -= 2 * kPi;
        if (r->course < 0.0f) r->course += 2 * kPi;
      }
      break;
    case 26:
      // Moving up makes dy negative, so the sign is turned: 25 pixels up add 0.5.
      if (PlaneComponent* p = Plane(g)) PlaneThrottleStep(p, g->index, -static_cast<float>(dy) / 50.0f);
      break;
    case 30:
      if (PlaneComponent* p = Plane(g)) PlaneMixtureStep(p, g->index, -static_cast<float>(dy) / 50.0f);
      break;
    case 35:
      g->value = std::clamp(g->value + static_cast<float>(dy) / 50.0f, 0.0f, 1.0f);
      // A move of 25 pixels down from 0 gives exactly 0.5 and leaves the heat off; 26 switch it
      // on.
      if (ops) ops->DeviceSetCarbHeat(Device(g), g->value > 0.5f ? 1 : 0);
      break;
    default: break;
  }
}

void GaugeLeverSet(Gauge* g, float p) {
  p = std::clamp(p, 0.0f, 1.0f);
  PlaneComponent* plane = Plane(g);
  if (!plane) return;
  switch (g->type) {
    // The top or left end is full throttle and the far end keeps a tenth: p = 0.25 gives 0.75 *
    // 0.9 + 0.1 = 0.775. Propeller and mixture run down to 0.
    case 25: PlaneSetThrottle(plane, g->index, (1.0f - p) * 0.9f + 0.1f); break;
    case 27: PlaneSetPropeller(plane, g->index, 1.0f - p); break;
    case 29: PlaneSetMixture(plane, g->index, 1.0f - p); break;
    default: break;
  }
}
