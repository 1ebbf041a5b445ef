/*
 * Stores where an owner has been in a ring of timed points and turns that history into puffs on
 * the screen. The callbacks set by TrailTaskInit drive it: TrailRun drops aged points, and
 * TrailDraw projects the rest and queues the pieces between them as bucket items. SpecialDraw
 * receives those items later, which is why TrailsInstall has to have run, and TrailPuffsDraw
 * spreads puffs along them. Puff shapes, colours, drifts and the puff counter are shared by the
 * trails; TrailDraw rebuilds shapes and colours when their keys no longer match.
 */
#include "3trail/3trail.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "0file/0file.h"
#include "0vga/0vga.h"
#include "1model/1model.h"
#include "1model/1pbo.h"
#include "3colour/3colour.h"
#include "3dfx/3dfx.h"
#include "3raster/3raster.h"
#include "3view/3view.h"

TrailType TrailTypes[kTrailTypes];
int32_t TrailPuffCount = 0;
int64_t TrailPuffPixels = 0;

namespace {

struct PuffRow {
  int16_t left, right;
};
std::vector<PuffRow> g_puffs[15];
int64_t g_puffKey[3] = {-1, -1, -1};
int16_t g_drift[128][2];
int32_t g_transparent = 0;
int32_t g_night = 0;
int32_t g_puffCounter = 0;
// What the colour tables were built for: the screen's format and the light.
struct ColourKey {
  PixelFormat format;
  Rgb8 light, ambient;
};
ColourKey g_colourKey{};
bool g_coloursBuilt = false;

ColourKey CurrentColourKey() {
  ColourKey k{};
  VideoGetPixelFormat(&k.format);
  k.light = Light.objectLightColour;
  k.ambient = Light.ambientColour;
  return k;
}

bool SameKey(const ColourKey& a, const ColourKey& b) {
  return std::memcmp(&a.format, &b.format, sizeof a.format) == 0 && a.light.r == b.light.r &&
         a.light.g == b.light.g && a.light.b == b.light.b && a.ambient.r == b.ambient.r &&
         a.ambient.g == b.ambient.g && a.ambient.b == b.ambient.b;
}

int32_t Trunc(double v) {
  return v >= 2147483647.0 ? INT32_MAX : v <= -2147483648.0 ? INT32_MIN : int32_t(v);
}
uint16_t Le16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }

TrailData* Data(const Task* t) { return t ? static_cast<TrailData*>(t->data) : nullptr; }

// next equal to oldest means empty, so one slot stays free and a ring of 15 holds at most 14
// points. Adding the capacity keeps the difference from going negative after a wrap: next 2 and
// oldest 5 give 12.
int32_t Count(const TrailData* d) {
  if (!d || d->capacity <= 0) return 0;
  return (d->next - d->oldest + d->capacity) % d->capacity;
}

// Shape k is a circle about k times 0.005 * sy rows high, at least one row, with widths stretched
// by sx / sy. At sy = 478, shape 0 has 1 row and shape 14 has 33. The two sines move the left and
// right edges separately by up to 7 %, so the outline is uneven.
void BuildPuffs(double sx, double sy) {
  const double base = 0.005 * sy;
  for (int k = 0; k < 15; ++k) {
    const int32_t rows = std::max(1, Trunc((15.0 * k + 1) / 15.0 * base));
    const double h = rows / 2.0;
    g_puffs[k].assign(size_t(rows), PuffRow{});
    for (int32_t j = 0; j < rows; ++j) {
      const double d = h - (j + 0.5);
      const double w = std::sqrt(std::max(0.0, h * h - d * d)) * sx / sy;
      g_puffs[k][size_t(j)].left = int16_t(Trunc(-w * (1 + 0.07 * std::sin(10.0 * (j + 10) / (h + 5)))));
      g_puffs[k][size_t(j)].right = int16_t(Trunc(w * (1 + 0.07 * std::sin(11.0 * (j + 5) / (h + 5)))));
    }
  }
}

// The mask has to clear the lowest bit of each channel, so that the halved sum cannot spill into
// the channel below.
uint16_t Blend(uint16_t a, uint16_t b, uint16_t mask) { return uint16_t(((a & mask) + (b & mask)) >> 1); }

void DrawPuff(int32_t cx, int32_t cy, int32_t r, uint16_t colour) {
  if (colour == kTrailNoPuff || r < 0 || r > 14) return;
  const std::vector<PuffRow>& rows = g_puffs[r];
  if (RasterGlideActive) {
    // On the card a puff is a smoke sprite of the puff's radius (the world
    // pass set the smoke state); the shimmer reads the frame, which the card
    // cannot, so heat trails show nothing there.
    if (colour == kTrailShimmer) return;
    ++TrailPuffCount;
    GlideDrawSprite(cx, cy, int32_t(rows.size()) / 2, colour);
    return;
  }
  const int32_t width = RasterCtx.width, height = RasterCtx.height;
  const int32_t top = cy - int32_t(rows.size()) / 2;
  const uint16_t mask = RasterCtx.blendMask;
  ++TrailPuffCount;
  for (size_t j = 0; j < rows.size(); ++j) {
    const int32_t y = top + int32_t(j);
    if (y < 0 || y >= height) continue;
    int32_t x0 = cx + rows[j].left, x1 = cx + rows[j].right;
    // Clamping a span that lies off the screen leaves x1 below x0, and such a row then draws and
    // counts nothing.
    if (x0 < 0) x0 = 0;
    if (x1 > width - 1) x1 = width - 1;
    if (x1 >= x0) TrailPuffPixels += x1 - x0 + 1;
    auto* px = reinterpret_cast<uint16_t*>(RasterCtx.rows[y]);
    if (colour != kTrailShimmer && !g_transparent) {
      if (x1 >= x0) std::fill(px + x0, px + x1 + 1, colour);
      continue;
    }
    for (int32_t x = x0; x <= x1; ++x) {
      if (colour == kTrailShimmer) {
        // Odd columns take the pixel three to the left, even ones two to the
        // right; odd rows from two rows below, even rows from the row above.
        int32_t sxp = (x & 1) ? x - 3 : x + 2;
        sxp = sxp < 0 ? 0 : sxp > width - 1 ? width - 1 : sxp;
        int32_t syp = (y & 1) ? (y >= height - 2 ? y : y + 2) : (y == 0 ? y : y - 1);
        px[x] = reinterpret_cast<const uint16_t*>(RasterCtx.rows[syp])[sxp];
      } else if (g_transparent) {
        px[x] = Blend(Blend(colour, px[x], mask), px[x], mask);
      } else {
        px[x] = colour;
      }
    }
  }
}

// Tries the wanted bucket, then the lower ones down to 1, then those from 2 up. The copy here is
// sized by BucketItem and the one in TrailSegmentDraw by TrailSegment, so the two types must stay
// equal in size.
bool AddToBucket(int bucket, const TrailSegment& s) {
  BucketItem item;
  std::memcpy(&item, &s, sizeof item);
  for (int b = bucket; b >= 1; --b)
    if (BucketAdd(b, item)) return true;
  for (int b = 2; b < kBuckets; ++b)
    if (BucketAdd(b, item)) return true;
  return false;
}

void SpecialDraw(const BucketItem& item) {
  // Low byte 2 is a 2D line and 4 a light strip: their owners draw them.
  if (item.kind == 2 || item.kind == 4) return;
  TrailSegmentDraw(item);
}

}  // namespace

bool TrailTypeFromBytes(TrailType* t, const uint8_t* b, size_t size) {
  if (size < size_t(kTrailFileBytes)) return false;
  std::memcpy(t->palette, b, 768);
  std::memcpy(t->ageColours, b + 768, 1024);
  for (int i = 0; i < kTrailAges; ++i) {
    t->size[i] = Le16(b + 1792 + 2 * i);
    t->drift[i] = Le16(b + 3840 + 2 * i);
  }
  return true;
}

std::vector<uint8_t> TrailTypeToBytes(const TrailType& t) {
  std::vector<uint8_t> b(static_cast<size_t>(kTrailFileBytes));
  std::memcpy(b.data(), t.palette, 768);
  std::memcpy(b.data() + 768, t.ageColours, 1024);
  for (int i = 0; i < kTrailAges; ++i) {
    b[size_t(1792 + 2 * i)] = uint8_t(t.size[i]);
    b[size_t(1792 + 2 * i + 1)] = uint8_t(t.size[i] >> 8);
    b[size_t(3840 + 2 * i)] = uint8_t(t.drift[i]);
    b[size_t(3840 + 2 * i + 1)] = uint8_t(t.drift[i] >> 8);
  }
  return b;
}

// Takes 256 numbers from the game's random sequence for the drift table, so calling it at another
// moment shifts what later RandomInt callers get. Drifts come out as 0 to 255, never negative.
void TrailTypesLoad() {
  TrailsReset();
  for (auto& d : g_drift) {
    d[0] = int16_t(RandomInt() & 255);
    d[1] = int16_t(RandomInt() & 255);
  }
  std::vector<uint8_t> bytes(static_cast<size_t>(kTrailFileBytes));
  for (int i = 0; i < kTrailTypes; ++i) {
    char name[24];  // room for any int: optimised, g++ does not see i's range
    std::snprintf(name, sizeof name, "trail%02d", i);
    FileRead(bytes.data(), "MISC\\", name, ".trl", kTrailFileBytes, 0);
    TrailTypeFromBytes(&TrailTypes[i], bytes.data(), bytes.size());
  }
  // The colours were mixed from the old palettes, so the next TrailDraw has to build them again.
  g_coloursBuilt = false;
}

// Fills the lit and night halves of each type's table, eight variants per age. Palette index 0
// becomes the shimmer marker; in type 2 the other indices become the no-puff marker, so that type
// draws only shimmer.
void TrailColoursBuild() {
  g_colourKey = CurrentColourKey();
  g_coloursBuilt = true;
  const Rgb8 light = Light.objectLightColour, ambient = Light.ambientColour;
  const int lc[3] = {light.r, light.g, light.b}, ac[3] = {ambient.r, ambient.g, ambient.b};
  for (int t = 0; t < kTrailTypes; ++t) {
    TrailType& type = TrailTypes[t];
    for (int h = 0; h < 2; ++h)
      for (int i = 0; i < kTrailAges; ++i) {
        const int p = type.ageColours[i];
        for (int j = 0; j < 8; ++j) {
          if (p == 0) {
            type.colours[h][i][j] = kTrailShimmer;
            continue;
          }
          if (t == 2) {
            type.colours[h][i][j] = kTrailNoPuff;
            continue;
          }
          // Built by the draw: the view's generator.
          const double f = (ViewRandomInt() * (1.0 / 32767) - 0.5) * 0.125 + 1;
          int c[3];
          for (int k = 0; k < 3; ++k) {
            // The lit half scales by light / 160 and adds ambient: palette 200, light 120 and
            // ambient 30 give 180. The night half starts from the bare palette.
            c[k] = h == 0 ? type.palette[p][k] * lc[k] / 160 + ac[k] : type.palette[p][k];
            c[k] = std::clamp(c[k], 0, 255);
            // The clamp above comes first so that flicker also shows on over-bright colours: 300
            // is cut to 255 and may then fall to 239.
            c[k] = std::clamp(Trunc(c[k] * f), 0, 255);
          }
          if (h == 1) NightVisionColour(&c[0], &c[1], &c[2]);
          type.colours[h][i][j] = PackRgb16(c[0], c[1], c[2]);
        }
      }
  }
}

// Minus one cannot equal the first key, an absolute value, so the next TrailDraw rebuilds the
// shapes. Until they are rebuilt, TrailPuffsDraw draws nothing.
void TrailsReset() {
  for (auto& p : g_puffs) p.clear();
  g_puffKey[0] = g_puffKey[1] = g_puffKey[2] = -1;
}

void TrailSetTransparent(int32_t flag) { g_transparent = flag; }
// Holds only until the next TrailDraw that passes its opening checks, which copies the view's own
// setting over it.
void TrailSetNightVision(int32_t flag) { g_night = flag; }

void TrailsInstall() { ViewSetSpecialDraw(&SpecialDraw); }

// The trail hangs under the owner's parent, not the owner, so it can fade out after the owner has
// ended.
Task* TrailCreate(Task* owner, int32_t length, int32_t colourType, int32_t rise, int32_t priority,
                  int32_t depthKey) {
  if (!owner) return nullptr;
  Task* t = TaskCreate(owner->parent, &TrailTaskInit, int16_t(priority), depthKey);
  TrailData* d = Data(t);
  if (!d) return t;
  // A ring needs room for one point beside the gap; a shorter length from
  // the data makes a trail that keeps no point rather than a ring of none.
  d->capacity = length < 1 ? 1 : length;
  d->lifetime = length;
  // An unknown colour type draws as type 0 instead of reading past the table.
  d->colourType = colourType >= 0 && colourType < kTrailTypes ? colourType : 0;
  d->rise = rise;
  // Maps ticks to the 1024 age steps: for length 15 the factor is 63.94, so age 15 lands at step
  // 959.
  d->ageScale = 1023.0 / (length + 1);
  TaskHandleSet(&d->owner, owner);
  d->points = new TrailPoint[size_t(d->capacity) + 1]();
  d->width = 0;
  if (owner->model) {
    if (const PboMesh* m = owner->model->mesh[0]) d->width = 2 * m->radius;
  } else {
    d->width = Trunc(owner->radius);
  }
  return t;
}

void TrailTaskInit(Task* task) {
  auto* d = new TrailData{};
  TaskHandleClear(&d->owner);
  task->data = d;
  task->run = &TrailRun;
  task->destroy = &TrailDestroy;
  task->draw = &TrailDraw;
}

void TrailAddPoint(Task* trail, const Vec& p, int32_t size) {
  TrailData* d = Data(trail);
  if (!d || !d->points || d->capacity < 2) return;
  d->points[d->next] = TrailPoint{Trunc(p.x), Trunc(p.y), Trunc(p.z), SchedGameTicks, int16_t(size)};
  d->next = (d->next + 1) % d->capacity;
  if (d->next == d->oldest) d->oldest = (d->oldest + 1) % d->capacity;
  d->ticksSinceLast = 0;
}

int32_t TrailPointCount(const Task* trail) { return Count(Data(trail)); }

// The destroy pointer is tested before data is read, since it is what shows data to be a
// TrailData. The id comparison then tells the owner from a later task in the same record.
bool TrailOf(const Task* trail, const Task* owner) {
  if (!trail || !owner || trail->priority == -1 || trail->id < 0 || trail->destroy != &TrailDestroy) return false;
  const TrailData* d = Data(trail);
  return d && d->owner.task == owner && d->owner.id == owner->id;
}

void TrailRun(Task* task) {
  TrailData* d = Data(task);
  if (!d || !SchedIsRunning()) return;
  ++d->ticksSinceLast;
  if (SchedIsDrawTick()) {
    // A point goes when its age exceeds the lifetime: with 15, age 15 stays and 16 is dropped.
    // This happens on draw ticks only, so points can live a little longer.
    while (Count(d) > 0 && d->points[d->oldest].time < SchedGameTicks - d->lifetime)
      d->oldest = (d->oldest + 1) % d->capacity;
  }
  TaskHandleRefresh(&d->owner);
  // An empty trail waits while its owner lives, and an orphaned one waits until its last point is
  // gone. Nothing touches d after TaskEnd.
  if (Count(d) == 0 && !TaskHandleValid(&d->owner)) TaskEnd(task);
}

void TrailDestroy(Task* task) {
  TrailData* d = Data(task);
  if (d) delete[] d->points;
  delete d;
  task->data = nullptr;
}

void TrailInterpX(double e[2], const double o[2], double x) {
  double dx = o[0] - e[0];
  if (dx == 0.0) dx = 1.0;
  e[1] = e[1] + (o[1] - e[1]) * (x - e[0]) / dx;
  e[0] = x;
}

void TrailInterpZ(double e[2], const double o[2], double y) {
  double dy = o[1] - e[1];
  if (dy == 0.0) dy = 1.0;
  e[0] = e[0] + (o[0] - e[0]) * (y - e[1]) / dy;
  e[1] = y;
}

void TrailDraw(Task* task) {
  TrailData* d = Data(task);
  ViewState* v = ViewGetCamera();
  // 1.
  if (!d || !v || v->filled) return;
  // Restarting the count ties the puffs' variants and drifts to the tick and their place in the
  // drawing order, not to how many were drawn in earlier frames.
  g_puffCounter = 0;
  g_night = v->nightVision;
  // The colours follow the screen's format and the scene's light, which the
  // view sets up at its first draw after the play start.
  if (!g_coloursBuilt || !SameKey(CurrentColourKey(), g_colourKey)) TrailColoursBuild();
  const double sx = v->scaleX, sy = v->scaleY;
  const int32_t width = v->x1 - v->x0 + 1, height = v->y1 - v->y0 + 1;
  // 2.
  const int64_t key[3] = {int64_t(std::llabs(int64_t(Trunc(sx * sy)))), VideoWidth(), VideoHeight()};
  if (key[0] != g_puffKey[0] || key[1] != g_puffKey[1] || key[2] != g_puffKey[2] ||
      g_puffs[0].empty()) {
    BuildPuffs(sx, sy);
    for (int i = 0; i < 3; ++i) g_puffKey[i] = key[i];
  }
  // 3.
  Vec cam{};
  Matrix o;
  ViewGetCameraPose(&cam, &o);
  const int32_t cx = (v->x1 - v->x0) / 2, cy = (v->y1 - v->y0) / 2;
  const int32_t count = Count(d);
  if (count < 2) return;
  struct Visit {
    double vx, vy, depth;
    int32_t sx, sy, depthValue;
    uint16_t code;
    int16_t size;
    bool behind;
  };
  // Moves point j, counted from the oldest, into view space. At depth 100 or less, sx, sy and
  // depthValue stay 0, and the loop below fills them if the other end is in front.
  auto visit = [&](int32_t j) {
    const TrailPoint& p = d->points[(d->oldest + j) % d->capacity];
    Visit r{};
    const int32_t age = SchedGameTicks - p.time;
    // Packs type and age in one number: type 3 at step 511 gives 3583. The cap of 1000 keeps the
    // age inside its ten bits.
    r.code = uint16_t(d->colourType * 1024 + std::min(1000, Trunc(age * d->ageScale)));
    r.size = p.size;
    // The rise is applied from the age at drawing time, so stored points need no update: rise -4
    // at age 10 shifts z by -40.
    const Vec q{p.x - cam.x, p.y - cam.y, p.z + double(age) * d->rise - cam.z};
    r.vx = q.x * o.m[0][0] + q.y * o.m[0][1] + q.z * o.m[0][2];
    r.vy = q.x * o.m[1][0] + q.y * o.m[1][1] + q.z * o.m[1][2];
    r.depth = q.x * o.m[2][0] + q.y * o.m[2][1] + q.z * o.m[2][2];
    r.behind = r.depth <= 100.0;
    if (!r.behind) {
      r.sx = int16_t(std::clamp(Trunc(r.vx * sx / r.depth + cx), -16384, 16384));
      r.sy = int16_t(std::clamp(Trunc(-r.vy * sy / r.depth + cy), -16384, 16384));
      r.depthValue = Trunc(r.depth);
    }
    return r;
  };
  int32_t j = 0;
  Visit prev = visit(0);
  while (j < count - 1) {
    // 9. The step from the visited point.
    const TrailPoint& a = d->points[(d->oldest + j) % d->capacity];
    const TrailPoint& b = d->points[(d->oldest + j + 1) % d->capacity];
    const double L = std::sqrt(prev.vx * prev.vx + prev.vy * prev.vy + prev.depth * prev.depth);
    const double S = std::sqrt(double(a.x - b.x) * (a.x - b.x) + double(a.y - b.y) * (a.y - b.y) +
                               double(a.z - b.z) * (a.z - b.z));
    // Skips more points the farther away and the closer together they are. With sx = sy = 400 and
    // points 500 apart, a distance of 100000 gives 63096 / 4000, step 15, while 10000 gives step
    // 1.
    int32_t step = Trunc(std::pow(L, 0.96) / (S * 0.000025 * sx * sy + 2000));
    if (step >= d->capacity) step = d->capacity - 2;
    if (step < 1) step = 1;
    const int32_t nextJ = j + step > count - 1 ? count - 1 : j + step;
    Visit cur = visit(nextJ);
    // 6. End 1 is the newer point (cur), end 2 the older (prev).
    Visit e1 = cur, e2 = prev;
    bool skip = e1.behind && e2.behind;
    if (!skip && (e1.behind || e2.behind)) {
      Visit& n = e1.behind ? e1 : e2;
      const Visit& f = e1.behind ? e2 : e1;
      double diff = f.depth - n.depth;
      if (diff == 0.0) diff = 1.0;
      // Moves the near end along the segment to depth 100: depths -100 and 300 give t = 0.5. The
      // factor 0.01 below is the division by that depth.
      const double t = (100.0 - n.depth) / diff;
      const double vx = n.vx + (f.vx - n.vx) * t, vy = n.vy + (f.vy - n.vy) * t;
      n.sx = Trunc(vx * sx * 0.01 + cx);
      n.sy = Trunc(-vy * sy * 0.01 + cy);
      n.depthValue = 100;
    }
    if (!skip) {
      // 7.
      double p1[2] = {double(e1.sx), double(e1.sy)}, p2[2] = {double(e2.sx), double(e2.sy)};
      const bool reaches = (p1[0] > -255 || p2[0] > -255) && (p1[0] < width + 255 || p2[0] < width + 255) &&
                           (p1[1] > -255 || p2[1] > -255) && (p1[1] < height + 255 || p2[1] < height + 255);
      if (reaches) {
        auto clip = [&](double* e, const double* other) {
          if (e[0] < -255) TrailInterpX(e, other, -255);
          if (e[0] > width + 255) TrailInterpX(e, other, width + 255);
          if (e[1] < -255) TrailInterpZ(e, other, -255);
          if (e[1] > height + 255) TrailInterpZ(e, other, height + 255);
        };
        clip(p1, p2);
        clip(p2, p1);
        const bool touches = (p1[0] >= 0 || p2[0] >= 0) && (p1[0] < width || p2[0] < width) &&
                             (p1[1] >= 0 || p2[1] >= 0) && (p1[1] < height || p2[1] < height);
        if (touches) {
          // 8.
          const int32_t vmean = int32_t((int64_t(e1.depthValue) + e2.depthValue) / 2) - d->width;
          int bucket = vmean <= 1 ? 1 : int(HighestBit(vmean) >> 24) - 1;
          if (bucket < 1) bucket = 1;
          TrailSegment s{int16_t(Trunc(p1[0])), int16_t(Trunc(p2[0])), int16_t(Trunc(p1[1])),
                         int16_t(Trunc(p2[1])), e1.code, e2.code, e1.size, 0x8001,
                         e1.depthValue, e2.depthValue};
          AddToBucket(bucket, s);
        }
      }
    }
    j = nextJ;
    prev = cur;
  }
}

void TrailPuffTablesBuild(double sx, double sy) { BuildPuffs(sx, sy); }

int32_t TrailPuffRowCount(int32_t r) { return r >= 0 && r < 15 ? int32_t(g_puffs[r].size()) : 0; }

void TrailSegmentDraw(const BucketItem& item) {
  TrailSegment s;
  std::memcpy(&s, &item, sizeof s);
  const ViewState* v = ViewGetCamera();
  if (!v) return;
  TrailPuffsDraw(s, v->scaleX, v->scaleY);
}

void TrailPuffsDraw(const TrailSegment& s, double scaleX, double scaleY) {
  if (g_puffs[0].empty()) return;
  // 1.
  const int t = (s.code1 >> 10) % kTrailTypes;
  const double a1 = s.code1 & 1023, a2 = s.code2 & 1023;
  const int half = g_night ? 1 : 0;
  // 2.
  const int32_t dsum = s.depth1 + s.depth2;
  // Puffs stand wider apart close to the camera: a depth sum of 200 gives 11, and above 2048 it is
  // 1.
  const int32_t spacing = (dsum > 0 ? 2048 / dsum : 0) + 1;
  const int32_t manhattan = std::abs(s.x1 - s.x2) + std::abs(s.y1 - s.y2);
  const double scale = scaleX * scaleY;
  // With scales of 512 each, 120 pixels at spacing 4 give 30 puffs.
  int32_t n = scale > 0 ? Trunc(double(manhattan / spacing) * 262144 / scale) : 1;
  n = std::clamp(n, 1, 127);
  // 3.
  const TrailType& type = TrailTypes[t];
  int32_t f = 333;
  for (int32_t k = 0; k < n; ++k) {
    // w stays below 1, so the older end gets no puff here; the neighbouring older segment starts
    // on it.
    const double w = double(k) / n;
    const double x = s.x1 + (s.x2 - s.x1) * w, y = s.y1 + (s.y2 - s.y1) * w;
    const double age = a1 + (a2 - a1) * w;
    const double depth = s.depth1 + double(s.depth2 - s.depth1) * w;
    // 4.
    const int32_t K = SchedGameTicks + ++g_puffCounter;
    const int A = std::clamp(Trunc(age), 0, kTrailAges - 1);
    // The fraction f / 1024 spreads the rounding: a plain radius of 3.5 with f at 333, 62 and 815
    // is cut to 3, 3 and 4.
    double r = depth > 0 ? double(type.size[A]) * s.size1 / 32 / depth + f / 1024.0 : 0.0;
    r = std::clamp(r, 0.0, 14.0);
    const uint16_t c = type.colours[half][A][K & 7];
    const double ox = g_drift[K & 127][0], oy = g_drift[K & 127][1];
    // Drift grows with the radius: offset 128, drift 64 and radius 4 move the puff 1 pixel. No
    // factor is negative, so the shift goes right or down.
    const int32_t px = Trunc(x) + Trunc(ox * type.drift[A] * r / 32768);
    const int32_t py = Trunc(y) + Trunc(oy * type.drift[A] * r / 32768);
    // 5.
    DrawPuff(px, py, Trunc(r), c);
    f = (f + 753) & 1023;
  }
}
