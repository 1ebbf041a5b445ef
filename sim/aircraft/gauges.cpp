/*
 * Builds the gauges of a cockpit panel from binary records and draws them over the panel picture.
 * GaugesLoad reads a count from the resource and hands the records one by one to GaugeCreate,
 * which turns screen fractions into pixels, locks or copies the pictures, captures the panel
 * picture beneath and stores a draw function. GaugesDraw then walks the linked list and calls
 * those functions, which read their values afresh through the panel's avionics operations or the
 * aircraft's body. Rotating parts meet in GaugeDrawRotated, and moving ones are erased by putting
 * the captured background back first. The panel's picture, screen size and avionics have to be set
 * before loading, because creation already uses them. GaugesFree gives back the locks and copies a
 * gauge holds.
 */
#include "aircraft/gauges.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <numbers>

#include "aircraft/avionics.h"
#include "aircraft/body.h"
#include "aircraft/plane.h"
#include "atc/beacons.h"
#include "atc/random.h"
#include "g2/bmitem.h"
#include "g2/font.h"
#include "shell/gametime.h"
#include "res/resacc.h"
#include "res/resfile.h"
#include "shell/screen.h"
#include "world/objfact.h"
#include "world/objpos.h"
#include "world/shadtab.h"

namespace {

constexpr float kPi = std::numbers::pi_v<float>;
constexpr float kDeg = 0.0174533f;

// Record sizes by type; 0 where a type makes no gauge.
constexpr int kSizes[49] = {
    35, 34, 35, 30, 35, 22, 35, 28, 28, 35,  // 0-9
    18, 42, 38, 22, 18, 18, 18, 28, 26, 26,  // 10-19
    18, 34, 18, 30, 28, 23, 26, 23, 0,  23,  // 20-29
    26, 35, 35, 35, 35, 26, 23, 0,  23, 23,  // 30-39
    23, 23, 23, 18, 28, 18, 23, 22, 28,      // 40-48
};

// Reads fields of a packed record by byte offset. Offsets need not be multiples of four (a
// needle's picture reference sits at 31), and the float is rebuilt from its bits with memcpy
// rather than a pointer cast. Nothing here checks bounds: GaugeCreate compares the record size
// with kSizes before the first read past the type byte.
struct Rec {
  const uint8_t* p;
  float F(int at) const {
    const uint32_t u = ResLe32(p + at);
    float v;
    std::memcpy(&v, &u, 4);
    return v;
  }
  uint32_t U32(int at) const { return ResLe32(p + at); }
  uint8_t U8(int at) const { return p[at]; }
};

// The avionics are addressed as their component, the form the device operations take. Without
// avionics this is null, so callers test Ops before using the result.
ObjComponent* Device(const Gauge* g) { return reinterpret_cast<ObjComponent*>(g->panel->avionics); }

// Where the aircraft that carries the panel's device is (false without one).
bool AircraftAt(const Gauge* g, float out[3]) {
  // A missing panel, device, owner or position all give false, and then out is left unwritten.
  // Callers may read the coordinates only after a true result.
  ObjComponent* d = g->panel ? Device(g) : nullptr;
  ObjPosStatic* p = d && d->owner ? ObjPos(d->owner) : nullptr;
  if (!p) return false;
  ObjPosOpsOf(p)->ObjPosGetWorld(p, out);
  return true;
}
// Null stands for a panel without avionics. The draw functions take that as a value of zero, or as
// no radio or clock, instead of failing.
const DeviceOps* Ops(const Gauge* g) { return g->panel->avionics ? g->panel->avionics->ops : nullptr; }
WorldObject* Owner(const Gauge* g) { return g->panel->avionics ? g->panel->avionics->owner : nullptr; }
ObjComponent* Body(const Gauge* g) {
  WorldObject* o = Owner(g);
  return o ? o->components[kObjSlotBody] : nullptr;
}

// Records hold positions as fractions of the screen. The plain forms truncate, while the forms
// ending in 1 add a pixel first, so an extent with fraction 0 still covers one pixel. On a 640
// wide screen 0.25 gives 160 from ScaleX and 161 from ScaleX1.
int ScaleX(const GaugePanel* p, float f) { return static_cast<int>(p->screenW * f); }
int ScaleY(const GaugePanel* p, float f) { return static_cast<int>(p->screenH * f); }
int ScaleX1(const GaugePanel* p, float f) { return static_cast<int>(p->screenW * f + 1.0f); }
int ScaleY1(const GaugePanel* p, float f) { return static_cast<int>(p->screenH * f + 1.0f); }

// A bitmap item of the panel resources, held by the gauge while it lives.
const gr_bitmap* LockBitmap(Gauge* g, uint32_t ref, int item, bool* bad) {
  void* data = RefLock(ref);
  const gr_bitmap* bm = data ? BitmapItemBitmap(data) : nullptr;
  if (!bm) {
    // The item was found but holds no bitmap. Its lock is dropped here because the reference never
    // gets into g->locked, where ReleaseGauge would find it. The high 16 bits of a reference name
    // the resource, the low 16 the item.
    if (data) ResUnlockById(ref >> 16);
    std::fprintf(stderr, "Cockpit: gauge resource %u item %d: bitmap %u.%u is missing\n", g->panel->resource, item,
                 ref >> 16, ref & 0xFFFF);
    *bad = true;
    return nullptr;
  }
  // From here the gauge owns the lock. The entry is made before any shading, so the lock is
  // released with the gauge even if a shaded copy is what gets drawn.
  g->locked.push_back(ref);
  // In the twilight the gauge draws a copy in the phase's colours; the
  // resource keeps its own, for the next flight.
  if (g->panel->shade)
    if (gr_bitmap* copy = GaugeShadedCopy(bm)) {
      g->shaded.push_back(copy);
      return copy;
    }
  // Also reached in a shaded panel when GaugeShadedCopy returns null, as it does for a bitmap that
  // is not 8-bit; the resource's own picture is then used.
  return bm;
}

// Undoes whatever GaugeCreate got done, so it also serves a gauge whose creation failed halfway.
// The pictures in hand are not freed on their own: they point either into a locked resource or at
// an entry of shaded, and both are dealt with below. Frames, glass and background are copies the
// gauge owns.
void ReleaseGauge(Gauge* g) {
  GaugesDetachControls(g, false);
  for (gr_bitmap* f : g->frames) gr_free_bitmap(f);
  if (g->glass) gr_free_bitmap(g->glass);
  if (g->background) {
    if (g->background->bitmap) gr_free_bitmap(g->background->bitmap);
    delete g->background;
  }
  for (gr_bitmap* b : g->shaded) gr_free_bitmap(b);
  for (uint32_t ref : g->locked) ResUnlockById(ref >> 16);
  delete g;
}

// A copy of a bitmap scaled to w x h (nearest pixel), keeping its kind.
gr_bitmap* ScaleCopy(const gr_bitmap* src, int w, int h) {
  // The result belongs to the caller. An empty target size gives null, which is why the callers
  // that build strips raise sizes to at least 1.
  if (!src || w <= 0 || h <= 0) return nullptr;
  const int bpp = src->type == BMT_FLAT16 ? 2 : 1;
  gr_bitmap* out = gr_alloc_bitmap(src->type, src->flags & BMF_TRANS, w, h);
  for (int y = 0; y < h; ++y) {
    // Integer division picks the nearest lower source row and stays below src->h. Ten rows shrunk
    // to four take rows 0, 2, 5 and 7.
    const int sy = y * src->h / h;
    for (int x = 0; x < w; ++x) {
      const int sx = x * src->w / w;
      std::memcpy(out->bits + y * out->row + x * bpp, src->bits + sy * src->row + sx * bpp, bpp);
    }
  }
  return out;
}

// The panel picture under a rectangle, as a bitmap of its own.
gr_bitmap* CopyPicture(const GaugePanel* p, int x, int y, int w, int h) {
  // The copy belongs to the caller and starts opaque. The attitude and compass gauges set the
  // transparent flag themselves when they use it as a mask.
  if (!p->picture || w <= 0 || h <= 0) return nullptr;
  const gr_bitmap* pic = p->picture;
  const int bpp = pic->type == BMT_FLAT16 ? 2 : 1;
  gr_bitmap* out = gr_alloc_bitmap(pic->type, 0, w, h);
  // Pixels that fall outside the picture are skipped in the loop below, so they have to hold a
  // defined value beforehand; they stay 0.
  std::memset(out->bits, 0, static_cast<size_t>(out->row) * h);
  for (int r = 0; r < h; ++r) {
    const int sy = y + r;
    if (sy < 0 || sy >= pic->h) continue;
    for (int c = 0; c < w; ++c) {
      const int sx = x + c;
      if (sx < 0 || sx >= pic->w) continue;
      std::memcpy(out->bits + r * out->row + c * bpp, pic->bits + sy * pic->row + sx * bpp, bpp);
    }
  }
  return out;
}

void DrawLineColour(uint32_t colour, int x0, int y0, int x1, int y1) {
  gr_canvas* c = gr_get_canvas();
  if (!c) return;
  // The horizontal and vertical calls draw in the canvas colour, so that is swapped for the time
  // of the call and put back at the end.
  const uint32_t old = c->colour;
  c->colour = colour;
  if (y0 == y1) gr_draw_hline(std::min(x0, x1), y0, std::max(x0, x1));
  else if (x0 == x1) gr_draw_vline(x0, std::min(y0, y1), std::max(y0, y1));
  else {
    // One step per pixel of the longer axis leaves no gaps in the line. From (0, 0) to (4, 2)
    // there are five pixels, in rows 0, 0, 1, 1 and 2.
    const int n = std::max(std::abs(x1 - x0), std::abs(y1 - y0));
    for (int i = 0; i <= n; ++i) gr_set_pixel(colour, x0 + (x1 - x0) * i / n, y0 + (y1 - y0) * i / n);
  }
  c->colour = old;
}

// Gives the reading in the units of the record's limits, since NeedleAngle and MarkerFraction
// compare it directly with lowest and highest. Changing a factor here therefore shifts gauges
// whose records stay the same. Types that are not listed, and panels without avionics, read 0.
float Value(Gauge* g) {
  const DeviceOps* ops = Ops(g);
  ObjComponent* d = Device(g);
  if (!ops) return 0.0f;
  switch (g->type) {
    case 0: return ops->DeviceGetAirspeed(d) / 0.508f;
    case 2: return ops->DeviceGetVerticalSpeed(d) * 196.85f;
    // The divisor is one degree in radians, so the record's limits and turn size for this type are
    // in degrees.
    case 4: return ops->DeviceGetTurnRate(d) / 0.0174533f;
    case 6: return Body(g) ? BodyGetEngineRpm(Body(g), g->index) : 0.0f;
    case 7: return ops->DeviceGetOilPressure(d, g->index);
    case 8: return ops->DeviceGetFuelFraction(d, g->index);
    case 9: return ops->DeviceGetManifoldPressure(d, g->index) / 3386.0f;
    case 24: return ops->DeviceGetOilTemperature(d, g->index);
    case 31: return ops->DeviceGetLoadFactor(d);
    case 32: return ops->DeviceGetFuelFraction(d, g->index);
    case 33: return ops->DeviceGetOilPressure(d, g->index);
    case 34: return ops->DeviceGetOilTemperature(d, g->index);
    default: return 0.0f;
  }
}

// Puts back the whole box captured at creation, which removes the needle of the last frame.
// GaugeDrawRotated therefore gets no background and does no repair of its own.
void NeedleDraw(Gauge* g) {
  if (g->background) GaugeRepair(g->background, g->background->x, g->background->y, g->background->bitmap->w,
                                 g->background->bitmap->h);
  GaugeDrawRotated(g->x, g->y, static_cast<float>(g->length[0]), NeedleAngle(g, Value(g)), g->hand[0], g->anchor[0],
                   nullptr);
}

// Erases the last frame's moving parts. It does nothing for a gauge without a captured background,
// as happens when the panel has no picture.
void RepairAll(Gauge* g) {
  if (g->background && g->background->bitmap)
    GaugeRepair(g->background, g->background->x, g->background->y, g->background->bitmap->w,
                g->background->bitmap->h);
}

void AltimeterDraw(Gauge* g) {
  RepairAll(g);
  const float feet = Ops(g) ? Ops(g)->DeviceGetAltitude(Device(g)) / 0.3048f : 0.0f;
  // The hands make one turn per 1000, 10000 and 100000 feet. At 12500 feet the first stands at
  // half a turn, the second at a quarter and the third at an eighth.
  const float angles[3] = {std::fmod(feet, 1000.0f) * 2 * kPi / 1000.0f,
                           std::fmod(feet, 10000.0f) * 2 * kPi / 10000.0f, feet * 2 * kPi / 100000.0f};
  // The long hand last, over the others.
  for (int i = 2; i >= 0; --i) GaugeDrawRotated(g->x, g->y, static_cast<float>(g->length[i]), angles[i], g->hand[i], g->anchor[i], nullptr);
}

void ClockHandsDraw(Gauge* g) {
  RepairAll(g);
  PanelClock* c = Ops(g) ? Ops(g)->DeviceGetClock(Device(g), g->index) : nullptr;
  if (!c) return;
  // The hands show the time since the clock was started, not a time of day. The hour and minute
  // hands creep, while the seconds are cut to whole numbers and so tick. After 5400 seconds the
  // hour hand is at 45 degrees, the minute hand at 180 and the second hand at 0.
  const double t = AvionicsNow() - c->start;
  c->shown = static_cast<int32_t>(t);
  const float hours = static_cast<float>(t / 3600.0 * 2 * kPi / 12.0);
  const float minutes = static_cast<float>((t - 3600.0 * std::trunc(t / 3600.0)) / 60.0 * 2 * kPi / 60.0);
  const float seconds = static_cast<float>(static_cast<int64_t>(t) % 60) * 2 * kPi / 60.0f;
  const float a[3] = {hours, minutes, seconds};
  for (int i = 0; i < 3; ++i) GaugeDrawRotated(g->x, g->y, static_cast<float>(g->length[i]), a[i], g->hand[i], g->anchor[i], nullptr);
}

// Brings an angle into the range above -pi up to and including pi, so -pi itself comes back as pi.
float Wrap(float a) {
  while (a > kPi) a -= 2 * kPi;
  while (a <= -kPi) a += 2 * kPi;
  return a;
}

// Maps a turned window of `src` onto the rectangle (x, y, w, h): the window is
// cw x ch around (cx, cy) of the source, turned by `angle`.
void DrawTurnedWindow(const gr_bitmap* src, float cx, float cy, float cw, float ch, float angle, int x, int y, int w,
                      int h) {
  // Works backwards from the target: for every screen pixel the source pixel is looked up, so
  // turning leaves no holes. The source is read one byte per pixel and must be an 8-bit picture.
  // Target pixels off the canvas and source positions off the picture are skipped.
  gr_canvas* c = gr_get_canvas();
  if (!src || !c || !c->bm.bits || w <= 0 || h <= 0) return;
  const float s = std::sin(angle), co = std::cos(angle);
  const uint16_t* table = ScreenGetDepth() == 16 ? gr_get_color_table(0) : nullptr;
  for (int r = 0; r < h; ++r) {
    const int dy = y + r;
    if (dy < 0 || dy >= c->bm.h) continue;
    for (int q = 0; q < w; ++q) {
      const int dx = x + q;
      if (dx < 0 || dx >= c->bm.w) continue;
      // The pixel's centre becomes an offset from -0.5 to 0.5 across the rectangle, which is then
      // stretched to the window size and turned about (cx, cy).
      const float u = (q + 0.5f) / w - 0.5f, v = (r + 0.5f) / h - 0.5f;
      const float px = u * cw, py = v * ch;
      // Rounding down, not toward zero, matters at the edge: -0.3 becomes -1 and is skipped, where
      // a plain cast would make it 0 and repeat the first column.
      const int sx = static_cast<int>(std::floor(cx + px * co - py * s));
      const int sy = static_cast<int>(std::floor(cy + px * s + py * co));
      if (sx < 0 || sy < 0 || sx >= src->w || sy >= src->h) continue;
      // Index 0 is written like any other colour here, unlike in GaugeDrawRotated, so the card
      // fills its rectangle wherever it has pixels.
      const uint8_t index = src->bits[sy * src->row + sx];
      if (c->bm.type == BMT_FLAT16) {
        if (table) reinterpret_cast<uint16_t*>(c->bm.bits + dy * c->bm.row)[dx] = table[index];
      } else {
        c->bm.bits[dy * c->bm.row + dx] = index;
      }
    }
  }
}

void AttitudeDraw(Gauge* g) {
  RepairAll(g);
  WorldObject* o = Owner(g);
  ObjPosStatic* p = o ? ObjPos(o) : nullptr;
  float bank = 0.0f, pitch = 0.0f;
  if (p) {
    const int16_t* an = ObjPosOpsOf(p)->ObjPosGetAngles(p);
    // A full turn is 65536 units, so 16384 is a quarter turn.
    bank = Wrap(static_cast<float>(an[0]) * 2 * kPi / 65536.0f);
    pitch = Wrap(static_cast<float>(an[1]) * 2 * kPi / 65536.0f);
  }
  // Pitch stops at 60 degrees either way, which keeps the window below from moving further along
  // the card.
  pitch = std::clamp(pitch, -1.0472f, 1.0472f);
  const gr_bitmap* card = g->hand[0];
  if (card) {
    const float W = card->w, H = card->h;
    // The window is half the card wide and a quarter high, and pitch moves its centre by up to a
    // sixth of the card's height. With a card 240 high and a pitch of 0.5236 the centre goes from
    // row 120 to row 140.
    DrawTurnedWindow(card, W / 2, std::trunc(H / 2 + pitch / 1.0472f * H / 6), W / 2, H / 4, bank, g->x, g->y, g->w,
                     g->h);
  }
  // The glass is the panel picture of this rectangle with colour 0 see-through. Drawn over the
  // card, it trims the square window to the opening in the picture; the bank pointer comes after
  // it and stays on top.
  if (g->glass) gr_draw_bitmap(g->glass, g->x, g->y);
  GaugeDrawRotated(g->x + g->w / 2, g->y + g->h / 2, static_cast<float>(g->length[0]), -bank, g->hand[1],
                   g->anchor[1], nullptr);
}

// A pointer picture scaled once to `width` pixels wide, its height kept in proportion.
gr_bitmap* SlidePicture(const gr_bitmap* bm, int width) {
  if (!bm || width <= 0 || bm->w <= 0) return nullptr;
  // The height is at least 1, because a flat picture could otherwise round to 0: 40 x 10 at width
  // 2 gives 2 * 10 / 40 = 0.
  return ScaleCopy(bm, width, std::max(1, width * bm->h / bm->w));
}

void SlideDrawAt(const gr_bitmap* bm, int cx, int cy) {
  if (bm) gr_draw_bitmap(bm, cx - bm->w / 2, cy - bm->h / 2);
}

void SlipDraw(Gauge* g) {
  RepairAll(g);
  // Slip is limited to 0.1 either way, so the ball stops at the ends of its tube.
  const float s = std::clamp(Ops(g) ? Ops(g)->DeviceGetSlip(Device(g)) : 0.0f, -0.1f, 0.1f);
  const int t = g->w, b = g->h;
  // Here g->w is half the travel and g->h the size of the ball. A slip of 0.1 moves the ball g->w
  // pixels to the right, and half its size is taken off to centre it.
  if (!g->frames.empty()) gr_draw_bitmap(g->frames[0], static_cast<int>(g->x + t * s / 0.1f + 1) - b / 2, g->y - b / 2);
  // Two fixed marks are drawn over the ball, just outside its place at rest. For a ball of 20
  // pixels they stand at x - 13 and x + 12 and reach 10 pixels up and down.
  const int c = static_cast<int>(0.6f * b), k = static_cast<int>(0.5f * b);
  const uint32_t black = GaugeColour(8, 8, 8);
  DrawLineColour(black, g->x - c - 1, g->y - k, g->x - c - 1, g->y + k);
  DrawLineColour(black, g->x + c, g->y - k, g->x + c, g->y + k);
}

void MarkerDraw(Gauge* g) {
  RepairAll(g);
  const float f = MarkerFraction(Value(g), g->lowest, g->highest);
  // The marker is two lines side by side, the first white in the light phases and grey otherwise,
  // the second grey throughout.
  const uint32_t first = GaugeLightPhase() ? GaugeColour(255, 255, 255) : GaugeColour(128, 128, 128);
  const uint32_t grey = GaugeColour(128, 128, 128);
  if (g->vertical) {
    // A reversed gauge measures from the far end. With a height of 100 and a fraction of 0.25 the
    // row is y + 25, or y + 75 when reversed.
    const int row = g->reversed ? g->y + g->h - static_cast<int>(g->h * f) : g->y + static_cast<int>(g->h * f);
    DrawLineColour(first, g->x, row, g->x + g->w - 1, row);
    DrawLineColour(grey, g->x, row + 1, g->x + g->w - 1, row + 1);
  } else {
    const int col = g->reversed ? g->x + g->w - static_cast<int>(g->w * f) : g->x + static_cast<int>(g->w * f);
    DrawLineColour(first, col, g->y, col, g->y + g->h - 1);
    DrawLineColour(grey, col + 1, g->y, col + 1, g->y + g->h - 1);
  }
}

void HeadingDraw(Gauge* g) {
  const float h = Ops(g) ? Ops(g)->DeviceGetHeading(Device(g)) : 0.0f;
  // The card turns against the heading. GaugeCreate captures no background for this type, so there
  // is nothing to repair first.
  GaugeDrawRotated(g->x, g->y, static_cast<float>(g->length[0]), -h, g->hand[0], g->anchor[0], nullptr);
}

void SlideTrackDraw(Gauge* g) {
  RepairAll(g);
  float f = 0.0f;
  ObjComponent* body = Body(g);
  // Flaps come as an angle and are divided by the full travel, which GaugeCreate converted to
  // radians; the trim is used as a fraction directly. Either is then held to 0 to 1 so the pointer
  // stays on its track.
  if (body) f = g->type == 18 ? BodyGetFlaps(body) / g->travel : BodyGetElevatorTrim(body);
  f = std::clamp(f, 0.0f, 1.0f);
  // The trim's second pointer shows while the trim follows the stick.
  PlaneComponent* plane = PlanePlayer();
  // The player's plane counts only if this gauge belongs to it. A panel in another aircraft keeps
  // the first pointer.
  const bool follows = g->type == 19 && plane && &plane->base == body && plane->trimFollowsStick;
  const size_t which = follows && g->frames.size() > 1 ? 1 : 0;
  if (which < g->frames.size()) SlideDrawAt(g->frames[which], g->x + 3 * g->w / 4, static_cast<int>(g->y + g->h * f));
}

void LampDraw(Gauge* g) {
  int frame = 0;
  ObjComponent* body = Body(g);
  NavRadio* nav = (g->type == 41 || g->type == 42) && Ops(g) ? Ops(g)->DeviceGetNavRadio(Device(g), 0) : nullptr;
  switch (g->type) {
    case 39:
      if (body) {
        // Frame 1 is for gear fully out and frame 2 for gear fully in, compared exactly because
        // the ends are 0 and 1. Anything between, or gear that is in when the strip has only two
        // frames, shows frame 0.
        const float e = BodyGetGearExtension(body, g->index);
        frame = e == 1.0f ? 1 : (e == 0.0f && g->frames.size() >= 3) ? 2 : 0;
      }
      break;
    case 41: frame = nav && nav->markerPhase1 > 0.0f; break;
    case 42: frame = nav && nav->markerPhase2 > 0.0f; break;
    default: break;
  }
  // A strip shorter than the state needs falls back to its first frame instead of reading past the
  // end.
  if (frame >= static_cast<int>(g->frames.size())) frame = 0;
  if (!g->frames.empty()) gr_draw_bitmap(g->frames[frame], g->x, g->y);
}

void ShowText(Gauge* g, const std::string& text) {
  gr_canvas* c = gr_get_canvas();
  if (!c) return;
  const uint32_t old = c->colour;
  c->colour = GaugeColour(8, 8, 8);
  gr_fill_rect(g->x, g->y, g->x + g->w, g->y + g->h);
  // A single blank stands for a display that is switched off: the box is painted dark and no text
  // is drawn.
  if (g->panel->font && text != " ") {
    c->colour = GaugeColour(255, 200, 0);
    const int th = gr_string_height(g->panel->font, text.c_str());
    gr_draw_font_string(g->panel->font, text.c_str(), g->x + 2, g->y + (g->h - th) / 2);
  }
  c->colour = old;
  // The text is kept so that later frames can show it again without formatting. Callers may pass
  // g->text itself, since a string can be assigned to itself.
  g->text = text;
}

// What the pilot is typing: red on the display, the caret after it.
void ShowEntry(Gauge* g, const char* typed) {
  gr_canvas* c = gr_get_canvas();
  if (!c) return;
  const uint32_t old = c->colour;
  c->colour = GaugeColour(8, 8, 8);
  gr_fill_rect(g->x, g->y, g->x + g->w, g->y + g->h);
  if (g->panel->font) {
    // The height comes from a digit, not from the typed text, so the caret has its full height
    // before the first key.
    const int th = gr_string_height(g->panel->font, "0");
    const int tw = *typed ? gr_string_width(g->panel->font, typed) : 0;
    const int ty = g->y + (g->h - th) / 2;
    c->colour = GaugeColour(255, 64, 32);
    if (*typed) gr_draw_font_string(g->panel->font, typed, g->x + 2, ty);
    c->colour = GaugeColour(255, 255, 0);
    gr_fill_rect(g->x + 3 + tw, ty, g->x + 5 + tw, ty + th);
  }
  c->colour = old;
  g->text.clear();  // the value is drawn afresh when the entry ends
}

// Random numbers of the flicker: the flight's own sequence.
float FlickerRandom() {
  // The seed is shared by every display that flickers, and its fixed start repeats the same
  // sequence on each run of the program.
  static uint32_t seed = 12345;
  seed = seed * 1103515245u + 12345u;
  // Dropping the lowest bit leaves 31 bits, scaled to 0 to 1. Rounding to float lets the largest
  // values come out as exactly 1.
  return static_cast<float>((seed >> 1) & 0x7FFFFFFF) * (1.0f / 2147483648.0f);
}

// Draws a radio or transponder display. The cases are tried in a fixed order: flicker during a
// power failure, then an entry being typed, then the stored text, and last a freshly formatted
// value. The switch above them only picks the radio and points changed at its flag.
void RadioTextDraw(Gauge* g) {
  const DeviceOps* ops = Ops(g);
  if (!ops) return;
  ObjComponent* d = Device(g);
  Avionics* a = g->panel->avionics;
  char buf[32] = " ";
  bool on = true;
  uint8_t* changed = nullptr;
  float value = 0.0f;
  bool transponder = g->type == 43;
  switch (g->type) {
    case 10: {
      NavRadio* r = ops->DeviceGetNavRadio(d, g->index);
      changed = &r->changed, value = r->frequency;
      break;
    }
    case 14: {
      VorRadio* r = ops->DeviceGetVorRadio(d, g->index);
      changed = &r->changed, value = r->frequency;
      break;
    }
    case 16: {
      ComRadio* r = ops->DeviceGetComRadio(d, g->index);
      changed = &r->changed, value = r->frequency, on = r->on;
      break;
    }
    default: {
      Transponder* r = ops->DeviceGetTransponder(d, g->index);
      changed = &r->changed, value = r->code, on = r->on;
      break;
    }
  }
  // A set that is switched off does not flicker. It falls through to the ordinary path and can
  // stay dark.
  if (AvionicsElectricalFailed(a) && on) {
    // The display flickers between all eights and nonsense while the power fails.
    const float r = FlickerRandom();
    // About three frames in four show eights. The rest show a number from 100 to about 350,
    // because r is below 0.25 there.
    if (r >= 0.25f) std::snprintf(buf, sizeof buf, "%s", transponder ? "8888" : "888.88");
    else if (transponder) std::snprintf(buf, sizeof buf, "%04d", static_cast<int>(r * 999 + 100));
    else std::snprintf(buf, sizeof buf, "%05.2f", r * 999.99 + 100);
    ShowText(g, buf);
    return;
  }
  if (const char* typed = GaugeEntryText(g)) {
    ShowEntry(g, typed);
    return;
  }
  // The stored text is repeated until the radio's changed flag is set, so code that alters a
  // frequency, a code or the power switch must set that flag or the display keeps its old text.
  // ShowEntry empties the text, which brings the value back after typing without the flag.
  if (!*changed && !g->text.empty()) {
    ShowText(g, g->text);
    return;
  }
  if (!on) std::snprintf(buf, sizeof buf, " ");
  else if (transponder) std::snprintf(buf, sizeof buf, "%04d", static_cast<int>(value));
  else std::snprintf(buf, sizeof buf, "%05.2f", value);
  *changed = 0;
  ShowText(g, buf);
}

void DmeDraw(Gauge* g) {
  VorRadio* r = Ops(g) ? Ops(g)->DeviceGetVorRadio(Device(g), g->index) : nullptr;
  float at[3];
  // A beacon is looked up only after the position was read, so wherever b is set the coordinates
  // in at are valid.
  const Beacon* b = r && AircraftAt(g, at) ? BeaconsFind(0, r->frequency, at) : nullptr;
  char buf[32];
  if (r && r->dmeSpeed) {
    if (!b) return ShowText(g, "--- KTS");
    // No null tests are needed here: a beacon was found, which means AircraftAt already got a
    // position from this owner.
    ObjPosStatic* p = ObjPos(Device(g)->owner);
    const float* v = ObjPosOpsOf(p)->ObjPosGetVelocity(p);
    // Only the two horizontal components count, so climbing adds nothing to the speed shown.
    std::snprintf(buf, sizeof buf, "%03d KTS", v ? static_cast<int>(std::hypot(v[0], v[1]) / 0.508f) : 0);
    return ShowText(g, buf);
  }
  if (!b) return ShowText(g, "-- NM");
  // The distance is the straight line including height, so it does not fall to zero when passing
  // above the station. It is cut to whole units: 4000 / 1828.8 is 2.18 and shows as 02.
  const float dx = at[0] - b->position[0], dy = at[1] - b->position[1], dz = at[2] - b->position[2];
  std::snprintf(buf, sizeof buf, "%02d NM", static_cast<int>(std::sqrt(dx * dx + dy * dy + dz * dz) / 1828.8f));
  ShowText(g, buf);
}

void DigitalClockDraw(Gauge* g) {
  PanelClock* c = Ops(g) ? Ops(g)->DeviceGetClock(Device(g), g->index) : nullptr;
  if (!c) return;
  const int32_t t = static_cast<int32_t>(AvionicsNow() - c->start);
  char buf[32];
  // Text is formatted only when the whole second changes or no text exists yet. StartClock sets
  // shown to -1, so a fresh clock is formatted on its first frame.
  if (t != c->shown || g->text.empty()) {
    c->shown = t;
    // After 3725 seconds this gives 01:02:05. The hours start again at 00 after 99, which keeps
    // the width at two digits.
    std::snprintf(buf, sizeof buf, "%02d:%02d:%02d", (t / 3600) % 100, (t / 60) % 60, t % 60);
    g->text = buf;
  }
  ShowText(g, g->text);
}

void StartClock(Gauge* g) {
  PanelClock* c = Ops(g) ? Ops(g)->DeviceGetClock(Device(g), g->index) : nullptr;
  // A start of 0 means the clock has not been started. A second gauge on the same clock finds it
  // running and leaves it alone.
  if (c && c->start == 0.0) {
    c->start = AvionicsNow();
    c->shown = -1;
  }
}

// Gives the player's plane only if its body is the one this panel belongs to, and null otherwise.
// Controls then show their default place rather than the player's settings.
PlaneComponent* Plane(const Gauge* g) {
  PlaneComponent* plane = PlanePlayer();
  ObjComponent* body = Body(g);
  return plane && body && &plane->base == body ? plane : nullptr;
}

// The fraction a knob or lever shows, from what it works.
float ControlValue(Gauge* g) {
  PlaneComponent* p = Plane(g);
  const int e = g->index;
  switch (g->type) {
    // The scale runs backwards: a throttle of 1.0 gives 0, the top or left end, 0.55 gives 0.5 and
    // 0.1 gives 1.
    case 25: case 26: return p ? 1.0f - (PlaneGetThrottle(p, e) - 0.1f) / 0.9f : 0.0f;
    case 27: return p && e < kAcMaxEngines ? 1.0f - p->propeller[e] : 0.0f;
    case 29: case 30: return p ? 1.0f - PlaneGetMixture(p, e) : 0.0f;
    case 35: {
      // The knob keeps its own place, brought into step with the heat switch.
      const bool heat = Ops(g) && Ops(g)->DeviceGetCarbHeat(Device(g));
      // The knob jumps only when it lies on the wrong side of 0.5. Anywhere within the right half
      // it stays where it was put.
      if (!heat && g->value > 0.5f) g->value = 0.1f;
      if (heat && g->value <= 0.5f) g->value = 0.9f;
      return g->value;
    }
    default: return g->value;
  }
}

// The state a switch shows, read each frame.
int32_t SwitchState(Gauge* g) {
  const DeviceOps* ops = Ops(g);
  switch (g->type) {
    case 17: {
      ComRadio* r = ops ? ops->DeviceGetComRadio(Device(g), g->index) : nullptr;
      return r && r->on ? 1 : 0;
    }
    case 44: {
      Transponder* r = ops ? ops->DeviceGetTransponder(Device(g), g->index) : nullptr;
      return r && r->on ? 1 : 0;
    }
    case 36: return ops && ops->DeviceGetPanelSwitch(Device(g)) ? 1 : 0;
    case 48: {
      // The second tank shows the switch turned; the first (or none) at rest.
      PlaneComponent* p = Plane(g);
      return p && PlaneGetSelectedTank(p) > 0 ? 1 : 0;
    }
    case 38: {
      PlaneComponent* p = Plane(g);
      return p && PlaneGetGearLever(p) ? 1 : 0;
    }
    default: return g->state;
  }
}

// The frame of a three-frame control: the second while it is held down.
const gr_bitmap* ControlFrame(const Gauge* g, size_t first) {
  const size_t k = first + (g->pressed ? 1 : 0);
  if (k < g->frames.size()) return g->frames[k];
  // If the strip has no frame for the pressed look, the one at rest is used; null comes back only
  // when that is missing too.
  return first < g->frames.size() ? g->frames[first] : nullptr;
}

// A picture drawn `width` pixels wide centred on (cx, cy), its height in proportion.
void DrawScaledCentred(const gr_bitmap* bm, int cx, int cy, int width) {
  if (!bm || width <= 0 || bm->w <= 0) return;
  const float scale = static_cast<float>(width) / bm->w;
  // Anchor row 0 makes GaugeDrawRotated use the middle row, so the length passed is half the
  // scaled height. A 40 x 20 picture at width 20 has scale 0.5 and length 5, and comes out 10
  // high.
  GaugeDrawRotated(cx, cy, scale * bm->h / 2.0f, 0.0f, bm, 0, nullptr);
}

void SwitchDraw(Gauge* g) {
  g->state = SwitchState(g);
  if (const gr_bitmap* f = ControlFrame(g, 0)) gr_draw_bitmap(f, g->x, g->y);
  const int half = g->w / 2, v = g->w / 2;
  // The angle starts at angle0 and grows by anglePer for each state. Zero points straight up and
  // positive angles turn clockwise, since screen rows count downward.
  const float t = g->angle0 + static_cast<float>(g->state) * g->anglePer;
  const int x0 = g->x + half, y0 = g->y + v;
  const int x1 = static_cast<int>(x0 + 0.7f * half * std::sin(t)), y1 = static_cast<int>(y0 - 0.7f * v * std::cos(t));
  const uint32_t grey = GaugeColour(128, 128, 128), black = GaugeColour(8, 8, 8);
  // The grey lines are shifted one pixel right and one down, and the black one is drawn last so
  // that they show only as its edge.
  DrawLineColour(grey, x0 + 1, y0, x1 + 1, y1);
  DrawLineColour(grey, x0, y0 + 1, x1, y1 + 1);
  DrawLineColour(black, x0, y0, x1, y1);
}

void PictureSwitchDraw(Gauge* g) {
  RepairAll(g);
  g->state = SwitchState(g);
  // Frames come in groups of three, one group per state. State 1 starts at frame 3 and shows frame
  // 4 while held down.
  if (const gr_bitmap* f = ControlFrame(g, static_cast<size_t>(3 * g->state))) gr_draw_bitmap(f, g->x, g->y);
}

void ButtonDraw(Gauge* g) {
  if (const gr_bitmap* f = ControlFrame(g, 0)) gr_draw_bitmap(f, g->x, g->y);
}

void KnobDraw(Gauge* g) {
  RepairAll(g);
  // The knob's value sets its size, from smallest at 0 to full width at 1. The smaller it is, the
  // higher it sits: in a box 80 high the centre is at y + 40 for m = 1 and y + 30 for m = 0.5.
  const float m = g->smallest + (1.0f - g->smallest) * std::clamp(ControlValue(g), 0.0f, 1.0f);
  DrawScaledCentred(g->hand[0], g->x + g->w / 2, g->y + static_cast<int>(g->h / 4.0f * (1.0f + m)),
                    static_cast<int>(g->w * m));
}

void LeverDraw(Gauge* g) {
  RepairAll(g);
  const float p = std::clamp(ControlValue(g), 0.0f, 1.0f);
  const gr_bitmap* f = ControlFrame(g, 0);
  if (!f) return;
  // The fraction places the centre of the lever, so at either end half of it hangs over the track.
  // GaugeCreate widens the captured background to match.
  if (g->vertical) gr_draw_bitmap(f, g->x, g->y + static_cast<int>(p * g->h) - f->h / 2);
  else gr_draw_bitmap(f, g->x + static_cast<int>(p * g->w) - f->w / 2, g->y);
}

void CourseKnobDraw(Gauge* g) {
  if (const gr_bitmap* f = ControlFrame(g, 0)) gr_draw_bitmap(f, g->x, g->y);
}

void RudderTrimDraw(Gauge* g) {
  RepairAll(g);
  ObjComponent* body = Body(g);
  const float trim = std::clamp(body ? BodyGetRudderTrim(body) : 0.0f, -0.1f, 0.1f);
  // Trim from -0.1 to 0.1 maps to 0 to the full width. A trim of 0.05 gives (0.05 + 0.1) * 5 =
  // 0.75 of the width, and the anchor column of the picture is set on that point.
  const int x = g->x + static_cast<int>((trim + 0.1f) * 5.0f * g->w);
  if (!g->frames.empty()) gr_draw_bitmap(g->frames[0], x - g->anchorX, g->y);
}

void CompassDraw(Gauge* g) {
  gr_canvas* c = gr_get_canvas();
  if (g->frames.empty() || !c || !c->bm.bits) return;
  const gr_bitmap* tape = g->frames[0];
  const float heading = Ops(g) ? Ops(g)->DeviceGetCompassHeading(Device(g)) : 0.0f;
  const int f = static_cast<int>((heading - g->reference) * g->w / g->span);
  // Picks the first tape column to show so that the heading stands in the middle. With a tape of
  // 720, a window of 180 and the heading at the reference, start is 720 - 90 = 630: columns 630 to
  // 719 fill the left half and 0 to 89 the right.
  int start = (tape->w - f - g->w / 2) % tape->w;
  // The remainder keeps the sign of its left side, so large offsets give a negative start that has
  // to be brought back onto the tape.
  if (start < 0) start += tape->w;
  // The window's columns, continuing at the tape's start where it ends.
  const int first = std::min(g->w, tape->w - start);
  gr_bitmap part;
  gr_make_sub_bitmap(tape, &part, start, 0, first, std::min(g->h, static_cast<int>(tape->h)));
  gr_draw_bitmap(&part, g->x, g->y);
  if (first < g->w) {
    gr_make_sub_bitmap(tape, &part, 0, 0, std::min(g->w - first, static_cast<int>(tape->w)), std::min(g->h, static_cast<int>(tape->h)));
    gr_draw_bitmap(&part, g->x + first, g->y);
  }
  const uint32_t lubber = GaugeLightPhase() ? GaugeColour(255, 255, 255) : GaugeColour(128, 128, 128);
  DrawLineColour(lubber, g->x + g->w / 2, g->y, g->x + g->w / 2, g->y + g->h - 1);
  // The glass goes on after the tape and the centre line, so the solid parts of the panel picture
  // cover both.
  if (g->glass) gr_draw_bitmap(g->glass, g->x, g->y);
}

// A picture drawn at its own size, centred on a point.
void DrawFrameCentred(uint32_t ref, int x, int y) {
  // The lock is held just for this call. GaugeCreate has already checked these items through
  // Exists and keeps its own lock on them.
  void* data = RefLock(ref);
  if (!data) return;
  if (const gr_bitmap* bm = BitmapItemBitmap(data)) gr_draw_bitmap(bm, x - bm->w / 2, y - bm->h / 2);
  ResUnlockById(ref >> 16);
}

void IlsDraw(Gauge* g) {
  RepairAll(g);
  NavRadio* r = Ops(g) ? Ops(g)->DeviceGetNavRadio(Device(g), g->index) : nullptr;
  float at[3];
  const Beacon* b = r && AircraftAt(g, at) ? BeaconsFind(3, r->frequency, at) : nullptr;
  const bool localizer = b != nullptr, glidePath = b && b->zone;
  // With no station in reach the target is the negative limit, so the needle moves to the end of
  // its scale and does not rest in the centre as if on course.
  const float locTarget = std::clamp(localizer ? b->lateral : -0.0436f, -0.0436f, 0.0436f);
  const float gsTarget = std::clamp(glidePath ? b->glide : -0.0122f, -0.0122f, 0.0122f);
  // The picture three items further on is the one for a received signal. Both flags are drawn
  // before the test for a radio, so they show even without one.
  DrawFrameCentred(g->flagRef[1] + (glidePath ? 3u : 0u), g->flagX[1], g->flagY[1]);
  DrawFrameCentred(g->flagRef[0] + (localizer ? 3u : 0u), g->flagX[0], g->flagY[0]);
  if (!r) return;
  const float dt = static_cast<float>(g_gameClock.step);
  // The needles move toward their targets with the game clock's step instead of jumping. Their
  // positions live in the radio, not in the gauge.
  r->glideSlopeNeedle = LagFilter(gsTarget, dt, r->glideSlopeNeedle, 1.0f);
  r->localizerNeedle = LagFilter(locTarget, dt, r->localizerNeedle, 1.0f);
  const float R = static_cast<float>(g->w), D = static_cast<float>(g->h);
  const bool light = GaugeLightPhase();
  const uint32_t on = light ? GaugeColour(255, 255, 255) : GaugeColour(128, 128, 128);
  const uint32_t off = light ? GaugeColour(128, 128, 128) : GaugeColour(8, 8, 8);
  // Here g->w is the radius of the face and g->h the full deflection in pixels, reached at 0.0122
  // for the glide path and 0.0436 for the localizer.
  int o = static_cast<int>(D * r->glideSlopeNeedle / 0.0122f);
  // The line gets shorter as it leaves the centre, to stay within the round face. With a radius of
  // 40 and an offset of 40 the half length is 40 * cos 45 degrees = 28.
  const int e = static_cast<int>(R * std::cos(o * (kPi / 4) / R));
  DrawLineColour(glidePath ? on : off, g->x - e, g->y - o, g->x + e, g->y - o);
  o = static_cast<int>(-D * r->localizerNeedle / 0.0436f);
  const int v = static_cast<int>(R * std::cos(o * (kPi / 4) / R));
  DrawLineColour(localizer ? on : off, g->x + o, g->y - v, g->x + o, g->y + v);
}

void VorDraw(Gauge* g) {
  VorRadio* r = Ops(g) ? Ops(g)->DeviceGetVorRadio(Device(g), g->index) : nullptr;
  const float h = Ops(g) ? Ops(g)->DeviceGetHeading(Device(g)) : 0.0f;
  const float c = r ? r->course : 0.0f;
  const float L = static_cast<float>(g->length[0]);
  // The card turns against the heading, and the course hand is set relative to it at c - h, so
  // both turn together when the aircraft does.
  GaugeDrawRotated(g->x, g->y, L, -h, g->hand[0], g->anchor[0], nullptr);
  GaugeDrawRotated(g->x, g->y, std::trunc(0.8f * L), c - h, g->hand[1], g->anchor[1], nullptr);
  float at[3];
  const Beacon* b = r && AircraftAt(g, at) ? BeaconsFind(0, r->frequency, at) : nullptr;
  // Without a station the bar stays at full deflection to one side and the flag shows its first
  // picture.
  float d = -0.1745f;
  int sense = 0;
  if (b) {
    float cc = c;
    const float dx = at[0] - b->position[0], dy = at[1] - b->position[1];
    // Over the station the needle wanders.
    if (std::hypot(dx, dy) < at[2] - b->position[2]) {
      cc += static_cast<float>(RandomNext() * (1.0 / 2147483648.0)) * 2 * kPi - kPi;
      if (cc > kPi) cc -= 2 * kPi;
      if (cc < -kPi) cc += 2 * kPi;
    }
    d = cc - b->radial;
    while (d > kPi) d -= 2 * kPi;
    while (d <= -kPi) d += 2 * kPi;
    // A course more than 90 degrees from the radial is folded back, and sense records which side
    // it was on. 170 degrees becomes 10 and -170 becomes -10, both with sense 1.
    if (d > kPi / 2) {
      d = kPi - d;
      sense = 1;
    } else if (d < -kPi / 2) {
      d = -kPi - d;
      sense = 1;
    } else {
      sense = 2;
    }
    d = std::clamp(d, -0.1745f, 0.1745f);
  }
  // The bar moves by up to 0.3 of the card's radius, reached at 10 degrees. With L = 100 and half
  // of that angle the offset is 15 pixels.
  const float o = 0.3f * L * d / 0.1745f;
  // The offset runs at right angles to the course hand, so the bar stays parallel to it while the
  // card turns.
  GaugeDrawRotated(static_cast<int>(g->x + o * std::cos(c - h)), static_cast<int>(g->y + o * std::sin(c - h)),
                   std::trunc(0.25f * L), c - h, g->hand[2], g->anchor[2], nullptr);
  DrawFrameCentred(g->flagRef[0] + static_cast<uint32_t>(sense), g->flagX[0], g->flagY[0]);
}

// The needle's background box: L = 1.5 x the length around the centre.
void NeedleBox(Gauge* g, int cx, int cy, int length) {
  // The position and hand length must already be set. For a length of 40, L is 60 and the box
  // starts 61 pixels left of and above the centre, 240 wide and 122 high before it is cut to the
  // picture.
  const int L = static_cast<int>(1.5f * length);
  g->background = GaugeCaptureBackground(cx - L - 1, static_cast<int>(cy - L - 1.0f), 4 * L,
                                         static_cast<int>(2.0f * L + 2), g->panel);
}

}  // namespace

// Gives 0 both for numbers outside the table and for types that make no gauge; GaugeCreate refuses
// either.
int GaugeRecordSize(int type) { return type >= 0 && type < 49 ? kSizes[type] : 0; }

float NeedleAngle(const Gauge* g, float value) {
  // Clamping first makes the needle stop at the end of its scale. The lower limit must not exceed
  // the upper one here, as std::clamp requires.
  const float v = std::clamp(value, g->lowest, g->highest);
  const float s = g->direction == 0 ? 1.0f : -1.0f;
  // perTurn is the change in value for one full turn: with 200 per turn, a zero angle of 0 and
  // direction 0, a value of 50 gives a quarter turn clockwise. A perTurn of 0 is replaced by 1 to
  // avoid dividing by zero.
  return g->zero + s * v * 2 * kPi / (g->perTurn != 0.0f ? g->perTurn : 1.0f);
}

float MarkerFraction(float value, float lowest, float highest) {
  // Measured from the lowest value; equal limits leave the marker at the start.
  if (highest == lowest) return 0.0f;
  // The limits may be given in either order, hence the min and max for the clamp. With lowest 100
  // and highest 0, a value of 25 gives -75 / -100 = 0.75.
  return (std::clamp(value, std::min(lowest, highest), std::max(lowest, highest)) - lowest) / (highest - lowest);
}

gr_bitmap* GaugeShadedCopy(const gr_bitmap* bm) {
  // Only 8-bit pictures can be remapped through the shade table. LockBitmap takes a null result as
  // a sign to use the original.
  if (!bm || bm->type != BMT_FLAT8 || bm->w <= 0 || bm->h <= 0) return nullptr;
  gr_bitmap* copy = gr_alloc_bitmap(bm->type, bm->flags & BMF_TRANS, bm->w, bm->h);
  // Copied row by row, because the two bitmaps may have different row lengths in memory.
  for (int y = 0; y < bm->h; ++y) std::memcpy(copy->bits + y * copy->row, bm->bits + y * bm->row, bm->w);
  ShadeRemapBitmap(copy->bits, bm->w << 16, bm->h << 16, copy->row);
  return copy;
}

bool GaugeLightPhase() {
  const int32_t phase = TimeOfDayPhase();
  return phase >= 1 && phase <= 3;
}

uint32_t GaugeColour(int r, int g, int b) {
  r = std::clamp(r, 0, 255), g = std::clamp(g, 0, 255), b = std::clamp(b, 0, 255);
  gr_canvas* c = gr_get_canvas();
  // Packs five bits of red, six of green and five of blue. For (255, 200, 0) that is 31, 50 and 0,
  // or 0xFE40.
  if (c && c->bm.type == BMT_FLAT16) return static_cast<uint32_t>((r >> 3) << 11 | (g >> 2) << 5 | b >> 3);
  const uint8_t* palette = ScreenGetPalette();
  // Entry 0 is the transparent colour of the pictures: never chosen.
  int best = 1;
  long bestD = -1;
  // Takes the entry with the smallest squared distance; on a tie the lower index wins. The search
  // runs over the palette at each call, so the result follows palette changes.
  for (int i = 1; i < 256; ++i) {
    const long dr = r - palette[3 * i], dg = g - palette[3 * i + 1], db = b - palette[3 * i + 2];
    const long d = dr * dr + dg * dg + db * db;
    if (bestD < 0 || d < bestD) bestD = d, best = i;
  }
  return static_cast<uint32_t>(best);
}

GaugeBackground* GaugeCaptureBackground(int x, int y, int w, int h, const GaugePanel* panel) {
  if (!panel->picture) return nullptr;
  // The size is reduced before the position is set to 0, since it needs the old value. A box at x
  // = -5 and 20 wide becomes one at 0 and 15 wide.
  if (x < 0) w += x, x = 0;
  if (y < 0) h += y, y = 0;
  w = std::min(w, panel->picture->w - x);
  h = std::min(h, panel->picture->h - y);
  if (w <= 0 || h <= 0) return nullptr;
  // The clipped position is stored with the copy, and GaugeRepair relies on it to find the right
  // pixels. The caller owns both the record and its bitmap.
  auto* b = new GaugeBackground{x, y, CopyPicture(panel, x, y, w, h)};
  return b;
}

void GaugeRepair(GaugeBackground* background, int x, int y, int w, int h) {
  if (!background || !background->bitmap) return;
  const gr_bitmap* bm = background->bitmap;
  int sx = x - background->x, sy = y - background->y;
  // Cuts off what lies left of the captured box, and sx must be reset last because the other two
  // steps use it. With a box at 100 and a request at 90 for 30 pixels, sx is -10, the width
  // becomes 20 and x becomes 100.
  if (sx < 0) w += sx, x -= sx, sx = 0;
  if (sy < 0) h += sy, y -= sy, sy = 0;
  w = std::min(w, bm->w - sx);
  h = std::min(h, bm->h - sy);
  if (w <= 0 || h <= 0) return;
  gr_bitmap part;
  gr_make_sub_bitmap(bm, &part, sx, sy, w, h);
  gr_draw_bitmap(&part, x, y);
}

// Draws a picture so that its anchor row lies on (x, y) and its top edge L pixels away, turned
// clockwise from straight up. A length of 0 or less draws nothing. If a background is passed, the
// area about to be covered is restored first.
void GaugeDrawRotated(int x, int y, float L, float angle, const gr_bitmap* bm, int anchorRow,
                      GaugeBackground* background) {
  gr_canvas* c = gr_get_canvas();
  if (!bm || !c || !c->bm.bits || L <= 0.0f || bm->w <= 0 || bm->h <= 0) return;
  // A bitmap without an anchor row turns about its middle row.
  const float ay = anchorRow > 0 ? static_cast<float>(anchorRow) : bm->h / 2.0f;
  // The rows above the anchor are stretched to L, and the same scale gives the tail T and half the
  // width. A picture 10 wide and 60 high with anchor row 40 and L = 80 has scale 2, a tail of 40
  // and a half width of 10.
  const float scale = L / ay, T = L * (bm->h - ay) / ay, half = bm->w * scale / 2.0f;
  const float s = std::sin(angle), co = std::cos(angle);
  const float tipX = x + L * s + 0.5f, tipY = y - L * co + 0.5f;
  const float tailX = x - T * s + 0.5f, tailY = y + T * co + 0.5f;
  // Corners: tip - side, tip + side, tail + side, tail - side.
  const float px[4] = {tipX - half * co, tipX + half * co, tailX + half * co, tailX - half * co};
  const float py[4] = {tipY - half * s, tipY + half * s, tailY + half * s, tailY - half * s};
  const int x0 = static_cast<int>(std::floor(*std::min_element(px, px + 4)));
  const int x1 = static_cast<int>(std::ceil(*std::max_element(px, px + 4)));
  const int y0 = static_cast<int>(std::floor(*std::min_element(py, py + 4)));
  const int y1 = static_cast<int>(std::ceil(*std::max_element(py, py + 4)));
  if (background) GaugeRepair(background, x0, y0, x1 - x0 + 1, y1 - y0 + 1);
  // The texture's u runs along the first edge, v along the last.
  const float ux = px[1] - px[0], uy = py[1] - py[0], vx = px[3] - px[0], vy = py[3] - py[0];
  // The corners form a parallelogram, and each screen pixel is expressed as u along one edge and v
  // along the other by solving two linear equations. A determinant near zero means the shape has
  // no area and the division below would fail.
  const float det = ux * vy - uy * vx;
  if (std::fabs(det) < 1e-6f) return;
  const uint16_t* table = c->bm.type == BMT_FLAT16 ? gr_get_color_table(0) : nullptr;
  const int cx0 = std::max(x0, 0), cx1 = std::min(x1, c->bm.w - 1);
  const int cy0 = std::max(y0, 0), cy1 = std::min(y1, c->bm.h - 1);
  for (int yy = cy0; yy <= cy1; ++yy) {
    for (int xx = cx0; xx <= cx1; ++xx) {
      const float dx = xx + 0.5f - px[0], dy = yy + 0.5f - py[0];
      const float u = (dx * vy - dy * vx) / det, v = (ux * dy - uy * dx) / det;
      if (u < 0.0f || v < 0.0f || u >= 1.0f || v >= 1.0f) continue;
      // Just under 1, u times the width can round up to the width itself, so the index is held to
      // the last column.
      const int sx = std::min(static_cast<int>(u * bm->w), bm->w - 1);
      const int sy = std::min(static_cast<int>(v * bm->h), bm->h - 1);
      if (bm->type == BMT_FLAT16) {
        const uint16_t pix = reinterpret_cast<const uint16_t*>(bm->bits + sy * bm->row)[sx];
        if (pix == 0) continue;
        // A 16-bit picture is written only to a 16-bit canvas; on an 8-bit one its pixels are
        // skipped.
        if (c->bm.type == BMT_FLAT16) reinterpret_cast<uint16_t*>(c->bm.bits + yy * c->bm.row)[xx] = pix;
        continue;
      }
      const uint8_t index = bm->bits[sy * bm->row + sx];
      if (index == 0) continue;  // colour 0 is the see-through colour of needles and cards
      if (c->bm.type == BMT_FLAT16) {
        if (table) reinterpret_cast<uint16_t*>(c->bm.bits + yy * c->bm.row)[xx] = table[index];
      } else {
        c->bm.bits[yy * c->bm.row + xx] = index;
      }
    }
  }
}

namespace {

bool Hand(Gauge* g, int slot, uint32_t ref, int item) {
  bool bad = false;
  g->hand[slot] = LockBitmap(g, ref, item, &bad);
  if (bad) return false;
  int16_t hx = 0, hy = 0;
  // The item was locked just above and stays so, so no further lock is taken or released here.
  // Only the row of the hotspot is used, as the pivot; a picture without one keeps the earlier
  // anchor.
  if (void* data = RefGet(ref); data && BitmapItemHotspot(data, &hx, &hy)) g->anchor[slot] = hy;
  return true;
}

// The frames of a strip (items ref, ref + 1, ...), each scaled to w x h.
bool Strip(Gauge* g, uint32_t ref, int count, int w, int h, int item) {
  for (int k = 0; k < count; ++k) {
    bool bad = false;
    const gr_bitmap* bm = LockBitmap(g, ref + static_cast<uint32_t>(k), item, &bad);
    // Frames already added stay in the list when a later one is missing. GaugeCreate then releases
    // the gauge and they go with it.
    if (bad) return false;
    g->frames.push_back(ScaleCopy(bm, std::max(1, w), std::max(1, h)));
  }
  return true;
}

// The first frame's anchor, scaled to a w x h frame.
void ScaledAnchor(uint32_t ref, int w, int h, int* ax, int* ay) {
  *ax = *ay = 0;
  int16_t hx = 0, hy = 0;
  void* data = RefGet(ref);
  const gr_bitmap* bm = data ? BitmapItemBitmap(data) : nullptr;
  // Without a bitmap or a hotspot both results stay 0, so the picture's top left corner lands on
  // the record's point.
  if (!bm || bm->w <= 0 || bm->h <= 0 || !BitmapItemHotspot(data, &hx, &hy)) return;
  *ax = hx * w / bm->w;
  *ay = hy * h / bm->h;
}

// A strip whose first frame's anchor lands on the record's point.
bool AnchoredStrip(Gauge* g, uint32_t ref, int count, int w, int h, int item) {
  if (!Strip(g, ref, count, w, h, item)) return false;
  int ax, ay;
  ScaledAnchor(ref, w, h, &ax, &ay);
  // This moves the gauge's own origin, so x and y have to be read from the record before the call,
  // and a background has to be captured after it.
  g->x -= ax, g->y -= ay;
  return true;
}

// A picture that must exist though it is drawn only by reference.
bool Exists(Gauge* g, uint32_t ref, int item) {
  bool bad = false;
  // The returned picture is not needed, but its lock stays on the gauge's list, which holds the
  // item for as long as the gauge lives.
  LockBitmap(g, ref, item, &bad);
  return !bad;
}

}  // namespace

Gauge* GaugeCreate(const uint8_t* record, size_t size, GaugePanel* panel, int item) {
  if (!record || size < 1) return nullptr;
  const int type = record[0];
  const int need = GaugeRecordSize(type);
  if (need == 0) {
    if (type != 28 && type != 37)
      std::fprintf(stderr, "Cockpit: gauge resource %u item %d: unknown gauge type %d\n", panel->resource, item, type);
    return nullptr;
  }
  // From here on the fixed offsets in the cases below may be read without further checks, so a
  // case that reads more bytes needs a larger entry in kSizes.
  if (size < static_cast<size_t>(need)) {
    std::fprintf(stderr, "Cockpit: gauge resource %u item %d: record of type %d is %zu bytes, %d needed\n",
                 panel->resource, item, type, size, need);
    return nullptr;
  }
  const Rec r{record};
  auto* g = new Gauge{};
  g->type = static_cast<uint8_t>(type);
  g->index = r.U8(1);
  g->panel = panel;
  const GaugePanel* p = panel;
  // The cases clear this flag rather than returning, so that locks and copies made up to that
  // point are released in one place at the end.
  bool ok = true;
  auto centre = [&](int at) {
    g->x = ScaleX(p, r.F(at));
    g->y = ScaleY(p, r.F(at + 4));
  };
  auto rect = [&](int at) {
    g->x = ScaleX(p, r.F(at));
    g->y = ScaleY(p, r.F(at + 4));
    g->w = ScaleX1(p, r.F(at + 8));
    g->h = ScaleY1(p, r.F(at + 12));
  };
  switch (type) {
    case 0: case 2: case 4: case 6: case 9: case 31: case 32: case 33: case 34:
      centre(2);
      g->length[0] = ScaleX(p, r.F(10));
      g->zero = r.F(14) * kDeg;
      g->perTurn = r.F(18);
      g->lowest = r.F(22);
      g->highest = r.F(26);
      g->direction = r.U8(30);
      ok = Hand(g, 0, r.U32(31), item);
      // Has to follow the position and length, from which the box is worked out.
      NeedleBox(g, g->x, g->y, g->length[0]);
      g->draw = NeedleDraw;
      break;
    case 1: case 21:
      centre(2);
      for (int i = 0; i < 3; ++i) {
        g->length[i] = ScaleX(p, r.F(10 + 4 * i));
        ok = ok && Hand(g, i, r.U32(22 + 4 * i), item);
      }
      // The box is sized for the longest of the three hands, since they are erased together.
      NeedleBox(g, g->x, g->y, std::max({g->length[0], g->length[1], g->length[2]}));
      if (type == 21) StartClock(g);
      g->draw = type == 1 ? AltimeterDraw : ClockHandsDraw;
      break;
    case 3:
      rect(2);
      g->length[0] = ScaleX(p, r.F(22));
      ok = Hand(g, 0, r.U32(18), item) && Hand(g, 1, r.U32(26), item);
      NeedleBox(g, g->x + g->w / 2, g->y + g->h / 2, g->length[0]);
      // Taken from the panel picture, not from the screen, so no card or pointer can be in it.
      g->glass = CopyPicture(p, g->x, g->y, g->w, g->h);
      if (g->glass) g->glass->flags |= BMF_TRANS;
      g->draw = AttitudeDraw;
      break;
    case 5: {
      centre(2);
      g->w = ScaleX(p, r.F(10));  // half travel
      g->h = ScaleX(p, r.F(14));  // ball size
      bool bad = false;
      const gr_bitmap* ball = LockBitmap(g, r.U32(18), item, &bad);
      ok = !bad;
      if (ok) g->frames.push_back(ScaleCopy(ball, std::max(1, g->h), std::max(1, g->h)));
      // Covers the travel on both sides plus a full ball size around it. With a half travel of 30
      // and a ball of 20 it starts at x - 50 and is 100 wide.
      g->background = GaugeCaptureBackground(g->x - g->w - g->h, g->y - g->h, 2 * (g->w + g->h), 2 * g->h, p);
      g->draw = SlipDraw;
      break;
    }
    case 7: case 8: case 24:
      g->x = ScaleX(p, r.F(2));
      g->y = ScaleY(p, r.F(6));
      g->w = ScaleX1(p, r.F(10));
      g->h = ScaleY1(p, r.F(14));
      g->lowest = r.F(18);
      g->highest = r.F(22);
      g->vertical = r.U8(26);
      g->reversed = r.U8(27);
      // The margin is needed because the marker's second line lies one pixel past the first: at
      // fraction 1 the two rows are y + h and y + h + 1.
      g->background = GaugeCaptureBackground(g->x - 2, g->y - 2, g->w + 4, g->h + 4, p);
      g->draw = MarkerDraw;
      break;
    case 10: case 14: case 15: case 16: case 20: case 43:
      rect(2);
      if (Avionics* a = p->avionics) {
        ObjComponent* d = reinterpret_cast<ObjComponent*>(a);
        // Marks the value as changed so that the first frame formats it.
        if (type == 10) a->ops->DeviceGetNavRadio(d, g->index)->changed = 1;
        if (type == 14 || type == 15) a->ops->DeviceGetVorRadio(d, g->index)->changed = 1;
        if (type == 16) a->ops->DeviceGetComRadio(d, g->index)->changed = 1;
        if (type == 43) a->ops->DeviceGetTransponder(d, g->index)->changed = 1;
      }
      if (type == 20) StartClock(g);
      g->draw = type == 15 ? DmeDraw : type == 20 ? DigitalClockDraw : RadioTextDraw;
      break;
    case 18: case 19: {
      // The flap record has its travel in front, so its rectangle and references start four bytes
      // later than those of the trim.
      const int at = type == 18 ? 6 : 2;
      if (type == 18) g->travel = r.F(2) * 0.0174532925f;
      rect(at);
      ok = Hand(g, 0, r.U32(at + 16), item) && (type == 18 || Hand(g, 1, r.U32(at + 20), item));
      for (int i = 0; ok && i < (type == 18 ? 1 : 2); ++i) g->frames.push_back(SlidePicture(g->hand[i], g->w / 2));
      g->background = GaugeCaptureBackground(g->x - g->w / 2, g->y - g->h / 2, 2 * g->w, 2 * g->h, p);
      g->draw = SlideTrackDraw;
      break;
    }
    case 22:
      centre(2);
      g->length[0] = ScaleX(p, r.F(10));
      ok = Hand(g, 0, r.U32(14), item);
      g->draw = HeadingDraw;
      break;
    case 39: case 40: case 41: case 42: case 46: {
      g->x = ScaleX(p, r.F(2));
      g->y = ScaleY(p, r.F(6));
      g->w = ScaleX(p, r.F(10));
      g->h = ScaleY(p, r.F(14));
      const int count = std::max(1, static_cast<int>(r.U8(18)));
      ok = Strip(g, r.U32(19), count, g->w, g->h, item);
      g->draw = LampDraw;
      break;
    }
    case 11:
      centre(2);
      g->w = ScaleX(p, r.F(10));  // face radius
      g->h = ScaleX(p, r.F(14));  // full deflection
      for (int k = 0; k < 2; ++k) {
        g->flagX[k] = ScaleX(p, r.F(18 + 8 * k));
        g->flagY[k] = ScaleY(p, r.F(22 + 8 * k));
        g->flagRef[k] = r.U32(34 + 4 * k);
        // IlsDraw picks between these two items, so a missing one is found now and the gauge is
        // refused.
        ok = ok && Exists(g, g->flagRef[k], item) && Exists(g, g->flagRef[k] + 3, item);
      }
      if (Avionics* a = p->avionics) a->ops->DeviceGetNavRadio(reinterpret_cast<ObjComponent*>(a), g->index);
      NeedleBox(g, g->x, g->y, g->w);
      g->draw = IlsDraw;
      break;
    case 12:
      centre(2);
      g->length[0] = ScaleX(p, r.F(10));
      g->flagX[0] = ScaleX(p, r.F(14));
      g->flagY[0] = ScaleY(p, r.F(18));
      g->flagRef[0] = r.U32(34);
      for (int i = 0; ok && i < 3; ++i) ok = Hand(g, i, r.U32(22 + 4 * i), item);
      for (int k = 0; ok && k < 3; ++k) ok = Exists(g, g->flagRef[0] + static_cast<uint32_t>(k), item);
      if (Avionics* a = p->avionics) a->ops->DeviceGetVorRadio(reinterpret_cast<ObjComponent*>(a), g->index);
      g->draw = VorDraw;
      break;
    case 13:
      centre(2);
      g->w = ScaleX(p, r.F(10));
      g->dragSpan = std::max(1, ScaleX(p, r.F(14)));
      ok = AnchoredStrip(g, r.U32(18), 3, std::max(1, g->w), std::max(1, g->w), item);
      g->h = g->w;
      if (Avionics* a = p->avionics) a->ops->DeviceGetVorRadio(reinterpret_cast<ObjComponent*>(a), g->index);
      g->draw = CourseKnobDraw;
      break;
    case 17: case 44: case 48: {
      centre(2);
      g->w = g->h = std::max(1, ScaleX(p, r.F(10)));
      g->angle0 = r.F(16) * kDeg;
      g->anglePer = r.F(20) * kDeg;
      ok = AnchoredStrip(g, r.U32(24), 3, g->w, g->w, item);
      if (Avionics* a = p->avionics) {
        ObjComponent* d = reinterpret_cast<ObjComponent*>(a);
        if (type == 17) a->ops->DeviceGetComRadio(d, g->index);
        if (type == 44) a->ops->DeviceGetTransponder(d, g->index);
      }
      // A selector needs a tank to point at: with none chosen, the first.
      if (type == 48)
        if (PlaneComponent* plane = Plane(g); plane && PlaneGetSelectedTank(plane) < 0) PlaneSelectTank(plane, 0);
      g->draw = SwitchDraw;
      break;
    }
    case 23: {
      rect(2);
      g->reference = r.F(18) * 0.0174532925f;
      const float span = r.F(22) * 0.0174532925f;
      bool bad = false;
      const gr_bitmap* tape = LockBitmap(g, r.U32(26), item, &bad);
      ok = !bad && span > 0.0f && g->w > 0 && g->h > 0;
      // Written as a negated test so that a span that is not a number is reported too.
      if (!bad && !(span > 0.0f))
        std::fprintf(stderr, "Cockpit: gauge resource %u item %d: compass span %g\n", p->resource, item, r.F(22));
      if (ok) {
        g->span = span;
        // The tape is scaled so that the span fills the window. A span of 90 degrees in a window
        // 180 wide makes the full circle about 720 wide.
        const int tapeW = std::max(1, static_cast<int>(2 * kPi / span * g->w));
        g->frames.push_back(ScaleCopy(tape, tapeW, g->h));
        g->glass = CopyPicture(p, g->x, g->y, g->w, g->h);
        if (g->glass) g->glass->flags |= BMF_TRANS;
      }
      g->draw = CompassDraw;
      break;
    }
    case 25: case 27: case 29: {
      rect(2);
      g->vertical = r.U8(18);
      bool bad = false;
      const gr_bitmap* pic = LockBitmap(g, r.U32(19), item, &bad);
      ok = !bad && pic->w > 0 && pic->h > 0;
      // Leaves the switch early, since the sizes below would divide by the picture's width or
      // height.
      if (!ok) break;
      // The side across the track fills it and the other keeps the picture's proportions. A 40 x
      // 20 picture on a vertical track 20 wide becomes 20 x 10.
      const int hw = g->vertical ? g->w : std::max(1, pic->w * g->h / pic->h);
      const int hh = g->vertical ? std::max(1, pic->h * g->w / pic->w) : g->h;
      ok = Strip(g, r.U32(19), 3, hw, hh, item);
      // Larger than the track by the length of the lever, because its centre travels all the way
      // to both ends.
      g->background = g->vertical ? GaugeCaptureBackground(g->x, g->y - hh / 2 - 1, g->w, g->h + hh + 2, p)
                                  : GaugeCaptureBackground(g->x - hw / 2 - 1, g->y, g->w + hw + 2, g->h, p);
      g->draw = LeverDraw;
      break;
    }
    case 26: case 30: case 35: {
      const int cx = ScaleX(p, r.F(6)), cy = ScaleY(p, r.F(10));
      g->w = ScaleX1(p, r.F(14));
      g->h = ScaleY1(p, r.F(18));
      // The record gives the centre, while the gauge keeps the top left corner, from which
      // KnobDraw works.
      g->x = cx - g->w / 2, g->y = cy - g->h / 2;
      g->smallest = std::clamp(r.F(22), 0.0f, 1.0f);
      ok = Hand(g, 0, r.U32(2), item);
      g->background = GaugeCaptureBackground(g->x, g->y, g->w, g->h, p);
      g->draw = KnobDraw;
      break;
    }
    case 36: case 38: {
      g->x = ScaleX(p, r.F(6));
      g->y = ScaleY(p, r.F(10));
      g->w = ScaleX1(p, r.F(14));
      g->h = ScaleY1(p, r.F(18));
      g->stateCount = std::max(1, static_cast<int>(r.U8(22)));
      // Three frames are loaded for each state, the grouping that PictureSwitchDraw counts on.
      ok = AnchoredStrip(g, r.U32(2), 3 * g->stateCount, g->w, g->h, item);
      g->background = GaugeCaptureBackground(g->x - 1, g->y - 1, g->w + 2, g->h + 2, p);
      g->draw = PictureSwitchDraw;
      break;
    }
    case 45:
      centre(2);
      g->w = g->h = std::max(1, ScaleX(p, r.F(10)));
      ok = AnchoredStrip(g, r.U32(14), 3, g->w, g->w, item);
      g->draw = ButtonDraw;
      break;
    case 47: {
      rect(2);
      // The pointer is half as high as the track and twice as wide as it is high: a track of 20
      // gives a picture of 20 x 10.
      const int ph = std::max(1, g->h / 2);
      ok = Strip(g, r.U32(18), 1, 2 * ph, ph, item);
      int ay;
      ScaledAnchor(r.U32(18), 2 * ph, ph, &g->anchorX, &ay);
      g->background = GaugeCaptureBackground(g->x, g->y, g->w, g->h, p);
      g->draw = RudderTrimDraw;
      break;
    }
    default:
      // Types whose drawing this panel code does not have: the record is read
      // and checked, and nothing is drawn.
      std::fprintf(stderr, "Cockpit: gauge resource %u item %d: type %d is not drawn\n", panel->resource, item, type);
      ReleaseGauge(g);
      return nullptr;
  }
  if (!ok) {
    ReleaseGauge(g);
    return nullptr;
  }
  return g;
}

Gauge* GaugesLoad(uint32_t resource, GaugePanel* panel) {
  panel->resource = resource;
  const uint8_t* head = static_cast<const uint8_t*>(ResLock(resource));
  if (!head) {
    std::fprintf(stderr, "Cockpit: gauge resource %u is missing\n", resource);
    return nullptr;
  }
  const int count = ResLe16(head);
  // Only the count is needed from the head; the records are locked one at a time below.
  ResUnlockById(resource);
  Gauge* first = nullptr;
  // Points at the link to fill next, so the list keeps the order of the records without a special
  // case for the first. Later records are drawn over earlier ones.
  Gauge** tail = &first;
  for (int i = 0; i < count; ++i) {
    const Ref ref = MakeRef(resource, static_cast<uint16_t>(i));
    const uint8_t* record = static_cast<const uint8_t*>(RefLock(ref));
    // A missing or refused record is skipped and the others still load. Null is therefore also the
    // result when no record makes a gauge.
    if (!record) continue;
    Gauge* g = GaugeCreate(record, RefSize(ref), panel, i);
    // The record may be let go at once: GaugeCreate has copied its fields, and the pictures have
    // locks of their own.
    ResUnlockById(resource);
    if (!g) continue;
    *tail = g;
    tail = &g->next;
  }
  return first;
}

void GaugesDraw(Gauge* first) {
  for (Gauge* g = first; g; g = g->next)
    if (g->draw) g->draw(g);
}

void GaugesFree(Gauge* first) {
  while (first) {
    // Read before the release, which deletes the gauge. The panel itself is not freed here.
    Gauge* next = first->next;
    ReleaseGauge(first);
    first = next;
  }
}

int GaugeCount(const Gauge* first) {
  int n = 0;
  for (; first; first = first->next) ++n;
  return n;
}
