/*
 * Simulates explosions as tasks that own a cloud of particles and paints those as scaled 64 by 64
 * pictures. Loading fills the picture file and a shared table of random directions, and drawing
 * does nothing until that has happened. Creation picks a type row, sizes the cloud and gives the
 * particles their starting motion; the run callback then moves and ages them, and the draw
 * callback projects, sorts and paints them. Painting goes to the card's hook when there is one,
 * otherwise into the raster rows through colour tables that are rebuilt on demand. The tables,
 * file buffer and row buffer are shared between fireballs.
 */
#include "3fireball/3fireball.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "0error/0error.h"
#include "0file/0file.h"
#include "0task/0task.h"
#include "0vga/0vga.h"
#include "2world/2world.h"
#include "3colour/3colour.h"
#include "3fxglide/3fxglide.h"
#include "3raster/3raster.h"
#include "3view/3view.h"

namespace {

constexpr const char* kSource = "3fireball";
constexpr int kDirections = 656;

// Layout as read below: the palette starts at byte 32 and takes 256 * 3 = 768 bytes, so the
// pictures start at 800, each 64 * 64 = 4096 bytes.
uint8_t g_file[kFireFileSize];
bool g_loaded = false;
Vec g_directions[kDirections];
bool g_directionsMade = false;
uint16_t g_colours[2][256];
PixelFormat g_builtFormat{};
bool g_formatValid = false;
// The built value starts at -1, which equals neither setting, so it cannot match before a first
// build.
int32_t g_transparent = 0, g_builtTransparent = -1;
std::vector<uint16_t> g_line;  // one sampled row of a sprite, in screen columns

// One row per fireball type. The sorted column drives two things at once: depth sorting and ageing
// by picture frame; rows with 0 there shrink with age instead.
struct TypeRow {
  int32_t picture, sorted, upward, clusters, groundCheck, lowBurst;
  // Although named rise, the value is added to the z velocity each tick, while upward motion is
  // negative z, so it bends particles back down.
  double countFactor, spreadH, spreadV, rise, damping, sizeFactor;
};
constexpr TypeRow kTypes[6] = {
    {2, 1, 0, 1, 1, 0, 1.0, 1.3, 1.0, 0.27222222222222225, 0.75, 1},
    {2, 1, 1, 1, 1, 1, 1.0, 1.7, 1.0, 0.27222222222222225, 0.75, 1},
    {2, 1, 1, 0, 1, 1, 0.25, 3.7, 3.0, 0.27222222222222225, 0.75, 1},
    {1, 0, 1, 0, 0, 1, 1.0, 0.5, 1.5, 1.088888888888889, 1.0, 1},
    {3, 0, 0, 0, 0, 0, 1.0, 3.0, 3.0, 0.10888888888888891, 0.7, 2},
    {0, 0, 1, 0, 0, 0, 1.0, 0.5, 1.5, 1.088888888888889, 1.0, 1},
};

// Keeps the top bits of 8-bit channels, so 200 in a 5-bit channel becomes 200 >> 3 = 25. Inputs
// must lie in 0 to 255, or a channel spills into its neighbour.
uint16_t Pack(const PixelFormat& f, int r, int g, int b) {
  return uint16_t((r >> (8 - f.redBits)) << f.redShift | (g >> (8 - f.greenBits)) << f.greenShift |
                  (b >> (8 - f.blueBits)) << f.blueShift);
}

Fireball* Data(Task* t) { return static_cast<Fireball*>(t->data); }

// Points into the fireball's particle array, so it is valid only within one draw, before the next
// run reorders that array.
struct Projected {
  int32_t x, y, depth;
  const FireParticle* p;
};

}  // namespace

// Returns the start of the whole file buffer, palette included, not the first picture.
const uint8_t* FireballPictures() { return g_file; }

void FireballsLoad(const char* directory) {
  FileRead(g_file, directory, "FIREBALL", ".RAW", kFireFileSize, 0);
  g_loaded = true;
  // Made once and kept over later loads. Points outside a thin shell are thrown away, which leaves
  // lengths of 0.95 to 1.0, so the type's spread alone sets the speed.
  if (!g_directionsMade) {
    for (Vec& d : g_directions) {
      double len;
      do {
        d.x = RandomInt() * 2 / 32767.0 - 1;
        d.y = RandomInt() * 2 / 32767.0 - 1;
        d.z = RandomInt() * 2 / 32767.0 - 1;
        len = VecLength(d);
      } while (len < 0.95 || len > 1.0);
    }
    g_directionsMade = true;
  }
  // The colour tables derive from the palette just read, so they must be built again.
  g_formatValid = false;
}

void FireballsRelease() { g_formatValid = false; }

// Table 0 is for day and table 1 for night vision. By day only entries from 128 up take the
// terrain light, where 128 means unchanged: 100 under light 192 and ambient 10 gives 150 + 10 =
// 160. The lower half keeps the file's own colours and so seems to glow.
void FireballColoursBuild() {
  const PixelFormat f = ViewFrameFormat();
  const uint8_t* palette = g_file + 32;
  for (int h = 0; h < 2; ++h)
    for (int i = 0; i < 256; ++i) {
      int c[3] = {palette[3 * i], palette[3 * i + 1], palette[3 * i + 2]};
      if (h == 1) {
        NightVisionColour(&c[0], &c[1], &c[2]);
      } else if (i >= 128) {
        const uint8_t light[3] = {Light.terrainLightColour.r, Light.terrainLightColour.g,
                                  Light.terrainLightColour.b};
        const uint8_t ambient[3] = {Light.ambientColour.r, Light.ambientColour.g,
                                    Light.ambientColour.b};
        for (int k = 0; k < 3; ++k) c[k] = int(c[k] * light[k] / 128.0 + ambient[k]);
      }
      for (int& v : c) {
        v = std::clamp(v, 0, 255);
        // Halving leaves room for the half of the frame pixel that the draw adds. It must follow
        // the clamp, which bounds the result to 127.
        if (g_transparent) v >>= 1;
      }
      g_colours[h][i] = Pack(f, c[0], c[1], c[2]);
    }
  g_builtFormat = f;
  g_formatValid = true;
  g_builtTransparent = g_transparent;
}

void FireballSetTransparent(int32_t on) { g_transparent = on ? 1 : 0; }

// The data pointer is attached only after TaskCreate returns; the three callbacks therefore accept
// a null one.
void FireballTaskInit(Task* task) {
  task->run = &FireballRun;
  task->draw = &FireballDraw;
  task->destroy = &FireballFree;
  task->radius = 10000.0;
}

Task* FireballCreate(Task* creator, const Vec& position, int32_t type, double size) {
  const int32_t v = std::abs(RandomInt()) % 256;
  // Sizes below 10 truncate to 0 and create nothing. The count is taken before the size is capped
  // or doubled, so it tops out at 399 from size 3990 on.
  int32_t n = int32_t(size * 0.1);
  if (n <= 0) return nullptr;
  n = std::min(n, 399);
  size = std::min(size, 5000.0);
  if (type < 0 || type > 5) FatalError("Illegal fireball type", kSource, 1156);
  Task* t = TaskCreate(creator ? creator->parent : nullptr, &FireballTaskInit, 100, 0);
  if (!t) return nullptr;
  t->position = position;
  t->velocity = Vec{0, 0, 0};
  MatIdentity(t->orientation);
  auto* fb = new Fireball{};
  t->data = fb;
  fb->type = type;
  const TypeRow& row = kTypes[type];
  fb->sortByDepth = fb->ageFrames = row.sorted;
  if (type == 4) size *= 2;
  int32_t count = std::max(int32_t(n * row.countFactor), 1);
  double sizeBase = size * 75;
  // Fewer particles are drawn larger so that the covered area stays the same: type 2 at size 1000
  // has 25 instead of 100, each 1 / sqrt(0.25) = 2 times as wide, and 25 * 4 = 100.
  if (row.countFactor != 1) sizeBase /= std::sqrt(row.countFactor);
  const int32_t life = int32_t(size * 0.05);
  const double spreadH = size * row.spreadH * 0.1, spreadV = size * row.spreadV * 0.1;
  count = std::clamp(count, 1, kFireParticlesMax);
  fb->particles = new FireParticle[size_t(count)]{};
  // Since z grows downwards, this difference is the height above ground. Near the ground a quarter
  // of the particles is dropped and the run kills those that sink below the centre. A count of 1
  // becomes 0 here, and the first run then ends the task.
  if (row.groundCheck &&
      WorldHeightAt(int32_t(position.x), int32_t(position.y), 0) - int32_t(position.z) < 3000) {
    fb->lowBurst = 1;
    count = int32_t(count * 0.75);
  }
  int32_t t0 = 0;
  while (t0 < count) {
    int32_t k = 1;
    // The first three quarters of the particles are grouped into clusters of up to 12 that share
    // one direction; the rest fly singly.
    if (row.clusters && t0 < count * 0.75) k = RandomInt() % 8 + 5;
    // Runs from 16/31 to 1 over sixteen values of t0. Its square scales both speed and ageing, so
    // faster particles also burn out sooner.
    const double s = ((t0 % 16) + 16) / 31.0;
    const Vec& D = g_directions[(v + t0) % kDirections];
    for (int32_t j = 0; j < k && t0 + j < count; ++j) {
      FireParticle& p = fb->particles[t0 + j];
      p.velocity = Vec{D.x * s * s * spreadH, D.y * s * s * spreadH, D.z * s * s * spreadV};
      if (k == 1) {
        p.offset = Vec{0, 0, 0};
        p.life = life;
        p.rise = row.rise;
        p.damping = row.damping;
        p.ageRate = s * s;
        p.size = sizeBase;
        p.frameOffset = 0;
      } else {
        // Twice the life at up to three times the ageing: with life 50, s = 1 and j = 0 the age
        // passes 100 on tick 34, where a single particle lasts until tick 51.
        p.life = 2 * life;
        p.rise = (1 - 0.03 * j) * 1.088888888888889;
        p.damping = 1.0;
        p.ageRate = 3 * (1 - 0.03 * j) * s * s;
        p.size = (1 - 0.05 * j) * sizeBase * 0.15;
        p.frameOffset = 16 * j;
        p.velocity.x *= 0.2;
        p.velocity.y *= 0.2;
        p.velocity.z *= 0.4;
        // Strings the cluster out along its path: the first member starts k - 1 steps ahead, the
        // last at the centre. Later members are smaller and further into their fade.
        const double back = k - j - 1;
        p.offset = Vec{p.velocity.x * back, p.velocity.y * back, p.velocity.z * back};
        if (fb->lowBurst) p.velocity.z = -std::fabs(p.velocity.z);
      }
      if (row.upward) p.velocity.z = -std::fabs(p.velocity.z);
      p.picture = row.picture;
      p.age = 0;
    }
    t0 += k;
  }
  fb->count = count;
  // Makes the next draw rebuild the colours, so that a new fireball picks up the current light.
  g_formatValid = false;
  return t;
}

// An emptied fireball ends on the tick after its last particle died. The velocity gains the rise
// before damping, so with 0.75 the fall settles near 0.82 per tick.
void FireballRun(Task* task) {
  Fireball* fb = Data(task);
  if (!fb || fb->count == 0) {
    TaskEnd(task);
    return;
  }
  for (int32_t i = 0; i < fb->count;) {
    FireParticle& p = fb->particles[i];
    VecAdd(p.offset, p.offset, p.velocity);
    p.velocity.z += p.rise;
    VecScale(p.velocity, p.damping);
    p.age += p.ageRate;
    const bool dead = p.age > p.life || (fb->lowBurst && p.offset.z > 0 && p.rise != 0);
    if (dead) {
      // The last one takes its place and is moved in this same pass.
      p = fb->particles[--fb->count];
      continue;
    }
    ++i;
  }
}

void FireballDraw(Task* task) {
  Fireball* fb = Data(task);
  const ViewState* cam = ViewGetCamera();
  if (!fb || !cam || cam->filled || !g_loaded) return;
  const int night = cam->nightVision ? 1 : 0;
  const PixelFormat f = ViewFrameFormat();
  if (!g_formatValid || !PixelFormatSame(f, g_builtFormat) || g_builtTransparent != g_transparent)
    FireballColoursBuild();
  int32_t c[3] = {0, 0, 0};
  ViewProjectPoint(c, task->position);
  int32_t considered = fb->count;
  if (c[2] <= 25000) {
    if (c[2] < -100000) return;
  } else {
    if (c[2] > 1500000) return;
    // Thins the cloud evenly with distance by leaving out the array's tail: at depth 762500 the
    // share is 1 - 737500 / 1475000, so half are considered.
    considered = int32_t(fb->count * (1.0 - (c[2] - 25000.0) / (1500000.0 - 25000.0)));
  }
  std::vector<Projected> list;
  list.reserve(size_t(std::max(considered, 0)));
  for (int32_t i = 0; i < considered; ++i) {
    const FireParticle& p = fb->particles[i];
    Vec w;
    VecAdd(w, task->position, p.offset);
    int32_t o[3] = {0, 0, 0};
    ViewProjectPoint(o, w);
    // Also keeps the division by depth below positive.
    if (o[2] > 75) list.push_back(Projected{o[0], o[1], o[2], &p});
  }
  // Far particles go first so that nearer ones cover them; beyond 75000 the array order is used.
  if (fb->sortByDepth && c[2] <= 75000)
    std::stable_sort(list.begin(), list.end(),
                     [](const Projected& a, const Projected& b) { return a.depth > b.depth; });
  const FxGlideHooks* glide = FxGlide();
  const int32_t width = RasterCtx.width, height = RasterCtx.height;
  const uint16_t* colours = g_colours[night];
  const uint16_t mask = RasterCtx.blendMask;
  int32_t drawn = 0;
  for (const Projected& q : list) {
    const FireParticle& p = *q.p;
    double r = p.size / q.depth;
    int32_t frame = 0;
    // A life of 0 ticks: the particle dies at its first tick; drawn unaged.
    const double ageShare = p.life > 0 ? p.age / p.life : 0.0;
    if (fb->ageFrames)
      frame = int32_t(ageShare * 128) + p.frameOffset;
    else
      r *= 1 - ageShare;
    // Sizes are meant for a 320 by 240 screen and scaled up: particle size 75000 at depth 7500
    // gives 10, or 20 pixels at 640 by 480.
    const double sx = r * width / 320, sy = r * height / 240;
    if (glide) {
      glide->fireball(q.x, q.y, sx * 0.5, sy * 0.5, p.picture, frame);
      ++drawn;
      continue;
    }
    const int32_t w = int32_t(sx), h = int32_t(sy);
    if (w < 1 || h < 1 || !RasterCtx.rows) continue;
    const int32_t left = q.x - w / 2, top = q.y - h / 2;
    if (left >= width || top >= height || left + w <= 0 || top + h <= 0) continue;
    // Picture texels per screen pixel in 16.16 fixed point, 4194304 being 64 * 65536. A sprite 128
    // wide steps by 32768, so its column 100 samples texel 50.
    const int64_t stepX = int64_t(4194304 / sx), stepY = int64_t(4194304 / sy);
    const uint8_t* picture = g_file + 800 + 4096 * std::clamp(p.picture, 0, 3);
    const int32_t x0 = std::max(left, 0), x1 = std::min(left + w, width);
    const int32_t y0 = std::max(top, 0), y1 = std::min(top + h, height);
    ++drawn;
    FxCounts.firePixels += int64_t(x1 - x0) * (y1 - y0);
    // The picture is sampled nearest-neighbour, so each picture column covers
    // a run of screen columns: the runs are found once per sprite and every
    // row fills them whole.
    struct Run {
      int32_t u, from, to;
    };
    // The sampled column never decreases and stops at 63, so 64 runs are enough; a run adds at
    // most one span, which bounds the spans too.
    Run runs[64];
    int32_t count = 0;
    // Four columns of slack: a short run is written as four pixels at once.
    if (g_line.size() < size_t(width) + 4) g_line.resize(size_t(width) + 4);
    for (int32_t x = x0; x < x1; ++x) {
      const int32_t u = int32_t(std::min<int64_t>(((x - left) * stepX) >> 16, 63));
      if (count && runs[count - 1].u == u) {
        runs[count - 1].to = x + 1;
      } else {
        runs[count++] = Run{u, x, x + 1};
      }
    }
    // Rows that sample the same picture row get the same colours: the row's
    // colours and its covered spans are made once per picture row and copied
    // (or blended) into every screen row that samples it.
    uint16_t* line = g_line.data();
    const bool blend = g_transparent != 0;
    uint8_t* const* rows = RasterCtx.rows;
    Run spans[64];
    int32_t spanCount = 0;
    int64_t lastV = -1;
    for (int32_t y = y0; y < y1; ++y) {
      const int64_t v = std::min<int64_t>(((y - top) * stepY) >> 16, 63);
      if (v != lastV) {
        lastV = v;
        spanCount = 0;
        const uint8_t* src = picture + v * 64;
        for (int32_t k = 0; k < count; ++k) {
          const Run& r = runs[k];
          const int32_t value = src[r.u];
          // The frame is a threshold as well as a shift, so a sprite burns away from its dim
          // pixels: at frame 64 a value of 60 vanishes and 200 uses colour 136. Value 0 is never
          // drawn.
          if (value <= frame) continue;
          const uint16_t entry = colours[value - frame];
          uint16_t* at = line + (r.from - x0);
          if (r.to - r.from <= 4) {
            // Runs go left to right, so the pixels written past this run's
            // end are written again by the next run (or lie outside the spans).
            const uint64_t four = entry * 0x0001000100010001ull;
            std::memcpy(at, &four, sizeof four);
          } else {
            std::fill(at, at + (r.to - r.from), entry);
          }
          if (spanCount && spans[spanCount - 1].to == r.from)
            spans[spanCount - 1].to = r.to;
          else
            spans[spanCount++] = Run{0, r.from, r.to};
        }
      }
      auto* row = reinterpret_cast<uint16_t*>(rows[y]);
      for (int32_t k = 0; k < spanCount; ++k) {
        const int32_t from = spans[k].from, n = spans[k].to - from;
        uint16_t* dst = row + from;
        const uint16_t* src = line + (from - x0);
        if (!blend) {
          std::memcpy(dst, src, size_t(n) * sizeof(uint16_t));
          continue;
        }
        // The mask has to clear the lowest bit of each channel, or the shift would carry it into
        // the channel below. A full 5-bit channel gives 15 from the frame plus at most 15 from the
        // halved colour, which fits.
        for (int32_t i = 0; i < n; ++i) dst[i] = uint16_t(((dst[i] & mask) >> 1) + src[i]);
      }
    }
  }
  if (drawn) {
    ++FxCounts.fireballs;
    FxCounts.particles += drawn;
  }
}

// The task owns both the particle array and its holder. Clearing the pointer makes a second call
// harmless.
void FireballFree(Task* task) {
  Fireball* fb = Data(task);
  if (fb) {
    delete[] fb->particles;
    delete fb;
  }
  task->data = nullptr;
}
