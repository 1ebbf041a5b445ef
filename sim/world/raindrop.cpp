/*
 * Draws water on the windscreen by overwriting pixels of the finished frame with pixels taken from
 * other places in it. RainDropsFrame works out the rain, the airflow and the down direction in the
 * viewer's axes, and RainDropsStep then dries or adds small drops, starts running drops, draws
 * them and moves them. The drops live in one global state that belongs to a single camera mode and
 * glass panel, and a change of either clears it. A step reads both the time and the step length of
 * the game clock, so the clock must have advanced before it.
 */
#include "world/raindrop.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "aircraft/camera.h"
#include "atc/random.h"
#include "g2/canvas.h"
#include "shell/dofly.h"
#include "shell/gametime.h"
#include "world/objects.h"
#include "world/objpos.h"
#include "world/weather.h"

namespace {

constexpr int kSmall = 240;
constexpr int kRunning = 20;
constexpr int kTrail = 20;
constexpr int kRunSize = 10;
constexpr float kPi = 3.14159265f;

// Pixel offsets for the low three bits of a code nibble; bit 8 makes the offset negative.
const int kDisplacement[8] = {0, 3, 6, 12, 24, 48, 96, 192};
// High nibble is x, low nibble is y. The left column reads 96 pixels to the right and the right
// column 96 to the left, and the rows do the same vertically, so even a 2 x 2 drop shows an
// inverted view.
const uint8_t kSmallShape[4] = {0x66, 0xE6, 0x6E, 0xEE};

// The running drops' lenses: plain round, and stretched along each of 36
// directions of travel; and the trails' short strips, across each direction.
struct Shapes {
  uint8_t plain[kRunSize * kRunSize];
  uint8_t moving[36][kRunSize * kRunSize];
  uint8_t trail[36][3];
  int trailW[36], trailH[36];
  Shapes() {
    Lens(plain, 1.0f, 0.0f);
    for (int d = 0; d < 36; ++d) {
      const float a = float(d) * 10.0f * kPi / 180.0f;
      Lens(moving[d], 1.6f, a);
      // A mostly horizontal direction gets a strip one pixel wide and three tall, the others one
      // three wide and one tall, so the strip lies across the path.
      const bool across = std::fabs(std::cos(a)) > std::fabs(std::sin(a));
      trailW[d] = across ? 1 : 3;
      trailH[d] = across ? 3 : 1;
      trail[d][0] = 0x21, trail[d][1] = 0x11, trail[d][2] = 0x12;
    }
  }
  // An inverting lens in a 10 x 10 square, an ellipse `stretch` times longer along angle a.
  static void Lens(uint8_t* out, float stretch, float a) {
    const float c = std::cos(a), s = std::sin(a);
    for (int y = 0; y < kRunSize; ++y)
      for (int x = 0; x < kRunSize; ++x) {
        const float dx = float(x) - 4.5f, dy = float(y) - 4.5f;
        const float along = dx * c + dy * s, across = -dx * s + dy * c;
        // The half length along the angle stays 5 and the one across shrinks to 5 / stretch, about
        // 3.1 for 1.6. The ellipse is longer only by being narrower, and so still fits the square.
        const float r2 = (along * along) / 25.0f + (across * across) * stretch * stretch / 25.0f;
        // Code 0 leaves the pixel alone. Inside the ellipse both nibbles are at least 1, so no
        // lens pixel can be mistaken for an empty one.
        uint8_t code = 0;
        if (r2 < 1.0f) {
          // Offsets grow toward the rim: half a pixel from the centre gives nibble 1 (3 pixels),
          // 4.5 pixels gives nibble 6 (96 pixels).
          const int ix = 1 + std::min(5, int(std::fabs(dx) * 1.2f));
          const int iy = 1 + std::min(5, int(std::fabs(dy) * 1.2f));
          // Left of the centre reads from the right, and so on: an inverted view.
          code = uint8_t((ix | (dx < 0 ? 0 : 8)) << 4 | (iy | (dy < 0 ? 0 : 8)));
        }
        out[y * kRunSize + x] = code;
      }
  }
};
// Built on the first call and kept until the program ends, so running drops can hold bare pointers
// into it.
const Shapes& TheShapes() {
  static const Shapes shapes;
  return shapes;
}

struct SmallDrop {
  float x, y;
};

// One frame's travel of a running drop: the start in pixels, the length, and the unit direction
// dc, ds. dir picks the strip to stamp, in steps of ten degrees.
struct TrailSegment {
  float x, y, length, dc, ds, nc, ns;
  int dir;
};

// x, y is the top left corner of the lens. trail is a ring in which head is the next entry to
// write and length the number of entries in use.
struct RunDrop {
  float x = 0, y = 0;
  int w = kRunSize, h = kRunSize;
  const uint8_t* shape = nullptr;
  TrailSegment trail[kTrail] = {};
  bool trailDrop = false;
  int head = 0, length = 0;
  bool active = false;
};

struct State {
  bool on = false;
  int panel = 0;
  int lastMode = -1;
  // Before the ring wraps this is the number of drops; once wrapped is set it is only the next
  // place to overwrite.
  int smallCount = 0;
  bool wrapped = false;
  SmallDrop small[kSmall] = {};
  RunDrop run[kRunning];
  // Slots handed out since the last clear. It does not fall when a drop ends; such slots are
  // reused through freeQueue.
  int runCount = 0;
  int freeQueue[kRunning] = {};
  int freeCount = 0;
  int cycle = 0;
  double lastChange = 0.0;
  // Far in the past, so that the first running drop need not wait.
  double lastRun = -1e9;
} g;

// Both ends can occur, because the largest integers round up to 1.0 as floats. The ranges that use
// it leave room for that.
float Random01() { return float(RandomNext() & 0x7FFFFFFF) / 2147483648.0f; }

void ClearDrops() {
  g.smallCount = 0;
  g.wrapped = false;
  for (RunDrop& r : g.run) r = RunDrop{};
  g.runCount = 0;
  g.freeCount = 0;
}

inline int Clamp(int v, int lo, int hi) { return v < lo ? lo : v > hi ? hi : v; }

// Coordinates are clamped, so a read cannot leave the canvas. Write has no such check and relies
// on the one in DrawCodes.
uint32_t Read(const RainCanvas& c, int x, int y) {
  x = Clamp(x, 0, c.w - 1), y = Clamp(y, 0, c.h - 1);
  const uint8_t* p = c.bits + size_t(y) * size_t(c.row);
  if (c.depth == 16) {
    uint16_t v;
    std::memcpy(&v, p + 2 * x, 2);
    return v;
  }
  return p[x];
}

void Write(const RainCanvas& c, int x, int y, uint32_t v) {
  uint8_t* p = c.bits + size_t(y) * size_t(c.row);
  if (c.depth == 16) {
    const uint16_t w = uint16_t(v);
    std::memcpy(p + 2 * x, &w, 2);
  } else {
    p[x] = uint8_t(v);
  }
}

// A shape's pixels take the displaced pixels; reads inside `copy` (the
// untouched picture under the rectangle at cx, cy, cw x ch) come from it.
void DrawCodes(const RainCanvas& c, const uint8_t* shape, int w, int h, int x0, int y0, const std::vector<uint32_t>* copy,
               int cx, int cy, int cw, int ch) {
  if (c.depth != 8 && c.depth != 16) return;
  for (int j = 0; j < h; ++j)
    for (int i = 0; i < w; ++i) {
      const uint8_t code = shape[j * w + i];
      if (!code) continue;
      const int x = x0 + i, y = y0 + j;
      // Pixels off the canvas are dropped, while the places they read from are clamped to its
      // edge.
      if (x < 0 || y < 0 || x >= c.w || y >= c.h) continue;
      const int sx = Clamp(x + RainDisplacement(code >> 4), 0, c.w - 1);
      const int sy = Clamp(y + RainDisplacement(code & 0xF), 0, c.h - 1);
      uint32_t v;
      if (copy && sx >= cx && sx < cx + cw && sy >= cy && sy < cy + ch) v = (*copy)[size_t((sy - cy) * cw + (sx - cx))];
      else v = Read(c, sx, sy);
      Write(c, x, y, v);
    }
}

// First freed, first reused. RunDraw calls this only as a drop turns inactive and returns early
// for inactive ones, so a slot is not queued twice.
void FreeSlot(int slot) {
  if (g.freeCount < kRunning) g.freeQueue[g.freeCount++] = slot;
}

void RunDraw(const RainCanvas& c, int slot) {
  RunDrop& d = g.run[slot];
  if (!d.active) return;
  const int x = int(d.x), y = int(d.y);
  if (x >= 0 && y >= 0 && x + d.w <= c.w && y + d.h <= c.h) {
    // The picture under the lens is saved first. The lens reads from within its own square, and
    // without the copy it would pick up pixels it had already replaced.
    std::vector<uint32_t> copy(size_t(d.w * d.h));
    for (int j = 0; j < d.h; ++j)
      for (int i = 0; i < d.w; ++i) copy[size_t(j * d.w + i)] = Read(c, x + i, y + j);
    DrawCodes(c, d.shape, d.w, d.h, x, y, &copy, x, y, d.w, d.h);
    if (d.trailDrop) {
      const Shapes& s = TheShapes();
      for (int k = 0; k < d.length; ++k) {
        // From the newest segment back. The added multiple of kTrail keeps the index positive:
        // head 0 and k 0 give 39 % 20 = 19.
        const TrailSegment& t = d.trail[(d.head - 1 - k + kTrail * 2) % kTrail];
        for (float u = 0.0f; u <= t.length; u += 1.0f)
          DrawCodes(c, s.trail[t.dir], s.trailW[t.dir], s.trailH[t.dir], int(t.x + t.dc * u), int(t.y + t.ds * u),
                    nullptr, 0, 0, 0, 0);
      }
    }
  } else {
    // Gone off the glass: the trail dries a segment a frame, then the slot is free.
    if (d.length > 0) {
      --d.length;
    } else {
      d.active = false;
      FreeSlot(slot);
    }
  }
}

// Moves a drop by air and gravity. H and V are the airflow to the right and downward as seen
// through the panel, F the flow against the glass. The viewer's axes are forward, left, up, so
// through the left panel (4) forward is to the right, and through the right one (5) it is to the
// left.
void RunMove(const RainCanvas& c, RunDrop& d, const float a[3], const float g3[3], double step) {
  if (!d.active) return;
  float H, V, F;
  if (g.panel == 4) H = a[0], V = -a[2], F = std::fabs(a[1]);
  else if (g.panel == 5) H = -a[0], V = -a[2], F = std::fabs(a[1]);
  else H = -a[1], V = -a[2], F = -a[0];
  const float gx = g3[0], gy = g3[1], gz = g3[2];
  const float W = float(c.w);
  float cc, dd;
  if (F >= 0.05f) {
    if (g.panel == 4) {
      cc = 0.3f * (H + 6 * gx), dd = 0.3f * (V - 6 * gz);
    } else if (g.panel == 5) {
      cc = 0.3f * (H - 6 * gx), dd = 0.3f * (V - 6 * gz);
    } else {
      cc = 0.3f * (H - 6 * gy) - 0.8f * F * (1 - d.x / W);
      dd = g.panel == 3 ? 0.3f * (-V - 6 * gz) + 0.6f * F : 0.3f * (V - 6 * gz) - 0.6f * F;
    }
  } else {
    F *= 0.5f;
    // Gravity alone, with the weight it has above (0.3 * 6 = 1.8). In level flight gz is -1, so a
    // drop with a trail runs down at about 1.8 pixels per 0.2 seconds.
    cc = g.panel == 4 ? 1.8f * gx : g.panel == 5 ? -1.8f * gx : -1.8f * gy;
    dd = -1.8f * gz;
  }
  if (!d.trailDrop) cc *= 0.3f, dd *= 0.3f;
  const float m = cc + (Random01() * F - 0.5f) * 0.1f;
  const float u = dd + (Random01() * F - 0.5f) * 0.1f;
  // Speeds are in pixels per 0.2 seconds; a step of 0.05 moves a quarter of that.
  const float k = float(step / 0.2);
  const float nx = d.x + m * k, ny = d.y + u * k;
  const float speed = std::sqrt(m * m + u * u);
  // A drop at rest would divide by zero, and the clamp keeps rounding from taking the ratio
  // outside the range of acos.
  float angle = speed > 0.0f ? std::acos(std::clamp(m / speed, -1.0f, 1.0f)) * 180.0f / kPi : 0.0f;
  // acos covers only half a turn. y grows downward, so a falling drop takes the other half: right
  // is 0, up 90, down 270.
  if (u > 0.0f) angle = 360.0f - angle;
  // Rounds to the nearest ten degrees; 356 gives 36, which wraps to direction 0.
  const int dir = int((angle + 5.0f) / 10.0f) % 36;
  if (d.trailDrop) {
    TrailSegment& t = d.trail[d.head];
    // Measured from the middle of the lens and rounded to whole pixels, so each segment starts
    // where the last one ended.
    const float x0 = std::round(d.x + kRunSize / 2), y0 = std::round(d.y + kRunSize / 2);
    const float dx = std::round(nx + kRunSize / 2) - x0, dy = std::round(ny + kRunSize / 2) - y0;
    const float len = std::sqrt(dx * dx + dy * dy);
    // A segment without length gets the direction 1, 0 to avoid dividing by zero, and is still
    // stamped once.
    t = TrailSegment{x0, y0, len, len > 0 ? dx / len : 1.0f, len > 0 ? dy / len : 0.0f, 0, 0, dir};
    t.nc = -t.ds, t.ns = t.dc;
    d.length = std::min(kTrail, d.length + 1);
    d.head = (d.head + 1) % kTrail;
  } else {
    d.shape = speed > 1.5f ? TheShapes().moving[dir] : TheShapes().plain;
  }
  d.x = nx, d.y = ny;
}

}  // namespace

int RainDisplacement(int nibble) {
  const int v = kDisplacement[nibble & 7];
  return nibble & 8 ? -v : v;
}

void RainDrawShape(const RainCanvas& c, const uint8_t* shape, int w, int h, int x, int y, const RainCanvas* source) {
  if (!source) {
    DrawCodes(c, shape, w, h, x, y, nullptr, 0, 0, 0, 0);
    return;
  }
  std::vector<uint32_t> copy(size_t(source->w * source->h));
  for (int j = 0; j < source->h; ++j)
    for (int i = 0; i < source->w; ++i) copy[size_t(j * source->w + i)] = Read(*source, i, j);
  DrawCodes(c, shape, w, h, x, y, &copy, 0, 0, source->w, source->h);
}

int RainPanelOfHeading(float heading) {
  float turns = heading / (2.0f * kPi);
  // Brings the heading into one turn: -1/16 becomes 15/16, the eighth 7, panel 1. A tiny negative
  // heading can round to exactly 1.0, which the mask below turns into eighth 0.
  turns -= std::floor(turns);
  const int eighth = int(turns * 8.0f) & 7;
  static const int kPanel[8] = {1, 4, 4, 3, 3, 5, 5, 1};
  return kPanel[eighth];
}

int RainSmallDropCount() { return g.wrapped ? kSmall : g.smallCount; }
int RainRunningDropCount() {
  int n = 0;
  for (const RunDrop& d : g.run) n += d.active ? 1 : 0;
  return n;
}

void RainDropsReset() {
  ClearDrops();
  g.panel = 0;
  g.lastMode = -1;
  g.cycle = 0;
  g.lastChange = g_gameClock.time;
  g.lastRun = -1e9;
}

void RainDropsEnable(bool on) { g.on = on; }
bool RainDropsEnabled() { return g.on; }

namespace {
int (*g_panelKind)() = nullptr;  // the cockpit's front panel kind, when a cockpit runs
void (*g_before)() = nullptr;
}  // namespace

void RainDropsSetBeforeHook(void (*before)()) { g_before = before; }

void RainDropsSetPanelKindSource(int (*kind)()) { g_panelKind = kind; }

void RainDropsStep(const RainCanvas& c, float r, const float airflow[3], const float down[3], int mode, float heading,
                   int panelKind) {
  const double t = g_gameClock.time;
  // Setting the panel to 0, which no heading gives, makes the panel test below take this frame's
  // panel as new.
  if (mode != g.lastMode) {
    ClearDrops();
    g.panel = 0;
    g.lastMode = mode;
  }
  if (mode != 10 && mode != 11) {
    ClearDrops();
    return;
  }
  const int panel = RainPanelOfHeading(heading);
  // The second front panel has no glass to hold water: looking ahead through it clears the drops.
  if (mode == 11 && g.panel == 1 && panelKind == 2) ClearDrops();
  if (panel != g.panel) {
    ClearDrops();
    g.panel = panel;
  }
  // The random places below need a width and height above 21 to stay on the canvas.
  if (c.w < 24 || c.h < 24) return;
  if (r >= 0.05f) {
    for (int i = 0; i < 10; ++i) {
      SmallDrop& d = g.small[g.smallCount];
      d.x = Random01() * float(c.w - 5) + 2.0f;
      d.y = Random01() * float(c.h - 5) + 2.0f;
      // From here on the oldest drops are overwritten. Ten a frame fill the 240 places in 24
      // frames.
      if (++g.smallCount == kSmall) g.smallCount = 0, g.wrapped = true;
    }
    g.lastChange = t;
  } else {
    // When the rain ends the whole ring is in view, so the count becomes 240 and the drops can dry
    // off from the end.
    if (g.wrapped) g.smallCount = kSmall, g.wrapped = false;
    while (g.smallCount > 0 && t - g.lastChange >= 0.1) {
      --g.smallCount;
      // Advanced by 0.1 instead of set to now, so that the rest of a long frame counts toward the
      // next drop: 0.25 seconds dries two and carries 0.05 over.
      g.lastChange += 0.1;
    }
    if (g.smallCount == 0) g.lastChange = t;
  }
  const int shown = RainSmallDropCount();
  for (int i = 0; i < shown; ++i) DrawCodes(c, kSmallShape, 2, 2, int(g.small[i].x), int(g.small[i].y), nullptr, 0, 0, 0, 0);

  // The wait shrinks as rain grows: 0.55 seconds at 0.5, 0.1 at full rain. The small allowance
  // keeps frame times that add up to just under the wait from costing a frame.
  if (r > 0.05f && t - g.lastRun >= (1.0f - r) * 0.9f + 0.1f - 1e-6f) {
    int slot = -1;
    // New slots are used up before freed ones. With neither at hand lastRun stays as it was, so
    // the next frame tries again.
    if (g.runCount < kRunning) {
      slot = g.runCount++;
    } else if (g.freeCount > 0) {
      slot = g.freeQueue[0];
      std::memmove(g.freeQueue, g.freeQueue + 1, sizeof(int) * size_t(--g.freeCount));
    }
    if (slot >= 0) {
      RunDrop& d = g.run[slot];
      d = RunDrop{};
      d.x = Random01() * float(c.w - 21) + 10.0f;
      d.y = Random01() * float(c.h - 21) + 10.0f;
      d.shape = TheShapes().plain;
      // One running drop in three leaves a trail, beginning with the first.
      d.trailDrop = g.cycle == 0;
      g.cycle = (g.cycle + 1) % 3;
      d.active = true;
      g.lastRun = t;
    }
  }
  // Drawn after the small drops, so a running lens also bends those. Drawing before moving shows a
  // new drop where it was placed.
  for (int i = 0; i < g.runCount; ++i) {
    RunDraw(c, i);
    RunMove(c, g.run[i], airflow, down, g_gameClock.step);
  }
}

void RainDropsFrame() {
  // Runs even with the drops switched off, since what it draws lies on the glass in dry weather
  // too.
  if (g_before) g_before();
  if (!g.on) return;
  WorldObject* viewer = DoFlyCamera();
  ObjComponent* camera = CameraCurrent();
  if (!viewer || !camera) return;
  gr_canvas* canvas = gr_get_canvas();
  if (!canvas || !canvas->bm.bits) return;
  RainCanvas c{canvas->bm.bits, canvas->bm.w, canvas->bm.h, int(canvas->bm.row),
               canvas->bm.type == BMT_FLAT16 ? 16 : canvas->bm.type == BMT_FLAT8 ? 8 : 0};
  const float(*view)[3] = CamGetViewMatrix(camera);
  const float heading = view ? std::atan2(view[0][1], view[0][0]) : 0.0f;
  ObjPosStatic* p = ObjPos(viewer);
  // For a viewer without a position: no rain, still air and level flight.
  float air[3] = {0, 0, 0}, down[3] = {0, 0, -1};
  float r = 0.0f;
  if (p) {
    float w[3];
    ObjPosOpsOf(p)->ObjPosGetWorld(p, w);
    r = WeatherRainAtAltitude(w[2]);
    const float* wind = WeatherWindAt(w);
    const float* v = ObjPosOpsOf(p)->ObjPosGetVelocity ? ObjPosOpsOf(p)->ObjPosGetVelocity(p) : nullptr;
    // The air as the glass meets it is the wind less the viewer's own velocity. At 100 forward in
    // still air the flow is -100 forward, which RunMove reads as F = 100 on the front panel.
    float flow[3] = {wind[0], wind[1], wind[2]};
    if (v)
      for (int i = 0; i < 3; ++i) flow[i] -= v[i];
    // Into the viewer's axes: rows forward, left, up.
    const float(*m)[3] = ObjPosOpsOf(p)->ObjPosGetMatrix(p);
    const float world[3] = {0, 0, -1};
    for (int i = 0; i < 3; ++i) {
      air[i] = m[i][0] * flow[0] + m[i][1] * flow[1] + m[i][2] * flow[2];
      down[i] = m[i][0] * world[0] + m[i][1] * world[1] + m[i][2] * world[2];
    }
  }
  RainDropsStep(c, r, air, down, CamGetMode(camera), heading, g_panelKind ? g_panelKind() : 1);
}
