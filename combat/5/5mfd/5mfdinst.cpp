// The instruments the panels share: the fills, the attitude ball and its
// overlay, the avionics page with its dials, the weapon range bar.
#include <algorithm>
#include <cmath>

#include "0task/0task.h"
#include "5mfd/5mfdint.h"
#include "5plane/5plane.h"
#include "5session/5session.h"

using namespace mfd;

namespace {

constexpr double kPi = 3.14159265358979323846;

// A run of pixels of the panel being drawn, cut to its rows and columns.
void Row(int x0, int count, int y, uint16_t colour) {
  // g.rows differs between panels, so the height limit comes from the panel being drawn and not
  // from a constant.
  if (!g.ctx.buffer || y < 0 || y >= g.rows) return;
  int x1 = x0 + count;
  if (x0 < 0) x0 = 0;
  if (x1 > kMfdPanelWidth) x1 = kMfdPanelWidth;
  if (x1 > x0) std::fill_n(g.ctx.buffer + size_t(y) * kMfdPanelWidth + size_t(x0), x1 - x0, colour);
}

// Keeps a pixel offset far off the ball in range before it becomes an int.
int32_t TruncPixels(double v) {
  // The negated test also catches NaN, which would otherwise reach the integer cast.
  if (!(v > -1e6)) return -1000000;
  if (v > 1e6) return 1000000;
  return int32_t(v);
}

// Angles run clockwise from twelve o'clock: x takes the sine and y the negated cosine, because
// panel rows grow downwards. The ticks cover radius 14 to 16, the needle 0 to 16.
void Dial(int cx, int cy, const char* text, int ticks, double tickStep, double needle) {
  MfdFillDisc(cx, cy, 16, TextColour(9 + g.ctx.colourBase));
  Text(cx, cy - 3, text, 3, 2);
  for (int i = 0; i < ticks; ++i) {
    const double a = i * tickStep;
    const Vec2 seg[2] = {{14 * std::sin(a), -14 * std::cos(a)}, {16 * std::sin(a), -16 * std::cos(a)}};
    Segments(seg, 1, 3, Vec2{double(cx), double(cy)});
  }
  const Vec2 hand[2] = {{0, 0}, {16 * std::sin(needle), -16 * std::cos(needle)}};
  Segments(hand, 1, 3, Vec2{double(cx), double(cy)});
}

}  // namespace

// The fills keep to the panel's pixels: a caller's position outside it draws
// the part that is inside rather than writing past the picture.
void MfdFillDisc(int cx, int cy, int radius, uint16_t colour) {
  // Row -radius has a half width of 0 and draws nothing, so the disc is 2 * radius pixels wide at
  // its centre row: radius 16 fills cx - 16 to cx + 15.
  for (int j = -radius; j < radius; ++j) {
    const int w = int(std::sqrt(double(radius) * radius - double(j) * j));
    Row(cx - w, 2 * w, cy + j, colour);
  }
}

void MfdFillRect(int x, int y, int width, int height, int colourIndex) {
  const uint16_t colour = TextColour(colourIndex + g.ctx.colourBase);
  for (int j = 0; j < height; ++j) Row(x, width, y + j, colour);
}

// The scale k puts 0.589 radians (33.75 degrees) at the rim, so k is 23 for r = 16 and 41 for r =
// 28.
void MfdAttitudeBall(Task* t, int cx, int cy, int r) {
  if (!t) return;
  const uint16_t sky = TextColour(9 + g.ctx.colourBase);
  const uint16_t ground = TextColour(12 + g.ctx.colourBase);
  // 1.
  const double k = std::trunc(r / std::tan(0.58904862255));
  // 2.
  const Matrix& m = t->orientation;
  // The matrix rows are the aircraft's side, up and forward axes in world terms. World z grows
  // downwards, hence the up vector of -1.
  const Vec s{m.m[0][0], m.m[0][1], m.m[0][2]};
  const Vec u{m.m[1][0], m.m[1][1], m.m[1][2]};
  const Vec f{m.m[2][0], m.m[2][1], m.m[2][2]};
  const Vec up{0.0, 0.0, -1.0};
  Vec a;
  VecCross(a, f, up);
  // 3.
  const double psi = std::atan2(f.x, f.y);
  Matrix rz;
  MatRotationZ(rz, psi);
  // A far point at the aircraft's own level, turned to its heading and then into its axes, gives
  // the horizon straight ahead.
  Vec dv{0.0, 200000000.0, 0.0};
  MatRotate(dv, rz);
  MatRotate(dv, m);
  // Nose straight up or down: no horizon crosses the view ahead (the depth
  // of the reference point is 0), so the ball is all sky or all ground.
  if (VecLength(a) < 1e-9 || std::fabs(dv.z) < 1e-6) {
    const uint16_t all = f.z <= 0.0 ? sky : ground;
    MfdFillDisc(cx, cy, r, all);
    return;
  }
  VecNormalize(a);
  Vec b;
  VecCross(b, a, f);
  const double roll = VecAngle(b, u);
  // VecAngle gives only the size of the roll; the side axis tells the direction, which extends it
  // to a full turn.
  const double bank = VecDot(b, s) > 0.0 ? roll : 2.0 * kPi - roll;
  const double sb = std::sin(bank), cb = std::cos(bank);
  // Perspective division by depth. Level wings with the nose 10 degrees up and k = 23 give hy = 4,
  // a horizon four pixels below the centre.
  const int32_t hx = TruncPixels(k * dv.x / dv.z), hy = TruncPixels(-k * dv.y / dv.z);
  // 4.
  int32_t xa = hx + int32_t(-100 * cb), ya = hy + int32_t(-100 * sb);
  int32_t xb = hx + int32_t(100 * cb), yb = hy + int32_t(100 * sb);
  // 5.
  uint16_t above = sky, below = ground;
  // In inverted flight the second point falls left of the first. Swapping keeps the line running
  // left to right, and the colours swap with it.
  if (xb < xa) {
    std::swap(xa, xb);
    std::swap(ya, yb);
    above = ground;
    below = sky;
  }
  // A line rising to the right has its upper side on the left; otherwise the upper side is on the
  // right. This also settles a vertical line.
  const uint16_t left = yb < ya ? above : below;
  const uint16_t right = yb < ya ? below : above;
  // 6.
  double mslope = 0.0, c = 0.0;
  // A vertical line has no slope, so the row loop tests xb != xa again before it uses these
  // values.
  if (xb != xa) {
    mslope = double(yb - ya) / double(xb - xa);
    c = ya - std::trunc(xa * mslope);
  }
  // 7.
  for (int j = -r; j < r; ++j) {
    const int w = int(std::sqrt(double(r) * r - double(j) * j));
    // Line heights at both ends of the row. Both at or below row j make the whole row the upper
    // colour; both above it make it the lower one.
    const double yl = std::trunc(-w * mslope) + c, yr = c + std::trunc(w * mslope);
    if (xb != xa && yl >= j && yr >= j) {
      Row(cx - w, 2 * w, cy + j, above);
    } else if (xb != xa && yl < j && yr < j) {
      Row(cx - w, 2 * w, cy + j, below);
    } else {
      // The split column stays within the row: a nearly flat line crosses
      // the row's height far off the ball.
      double xc = xb == xa ? xa : (mslope != 0.0 ? std::trunc((j - c) / mslope) : 0.0);
      if (xc < -w) xc = -w;
      if (xc > w) xc = w;
      const int split = int(xc);
      // The two runs add up to 2 * w: with w = 10 and split = 4 they are 14 and 6 pixels.
      Row(cx - w, split + w, cy + j, left);
      Row(cx + split, w - split, cy + j, right);
    }
  }
}

void MfdAttitudeOverlay(Task* t, int layout) {
  if (!t) return;
  const int cy = layout == 0 ? 148 : 108;
  MfdAttitudeBall(t, 102, cy, 16);
  Text(86, cy - 2, FormatSpeed(false, VecLength(t->velocity)), 2, 2);
  Text(118, cy - 2, FormatAltitude(false, -t->position.z), 2, 2);
  const Matrix& m = t->orientation;
  // Adding 360 before the remainder keeps western headings positive: -90 becomes 270.
  const int heading = (int(std::atan2(m.m[2][0], m.m[2][1]) * 180.0 / kPi + 360.0)) % 360;
  Textf(102, cy - 16, 2, 2, "%d", heading);
}

namespace mfd {

void MfdAvionicsPageSetup(MfdButton* b, Task*) {
  const int p = PanelOfButton(b);
  if (!p) return;
  Panel(p).page = 1;
  // Clearing starts at 5 so that the page buttons in the lower places survive.
  MfdButtonsClear(Panel(p).buttons, 5);
}

void MfdAvionicsPageDraw(Task* t) {
  AircraftData* d = Data(t);
  if (!d) return;
  MfdAttitudeBall(t, 64, 64, 28);
  const double altitude = -t->position.z;
  // One needle turn is 10000 units of altitude or 100 of speed, so a tick is a tenth of that.
  Dial(111, 64, FormatAltitude(false, altitude), 10, 0.628319, altitude * 2 * kPi * 0.0001);
  Dial(16, 64, FormatSpeed(false, d->speed), 10, 0.628319, d->speed * 2 * kPi * 0.01);
  char power[16];
  if (d->throttle > 1.0)
    std::snprintf(power, sizeof power, "BURN");
  else
    std::snprintf(power, sizeof power, "%3.0f", d->throttle * 100.0);
  // Full throttle is 0.8 of a turn. Ticks are 0.08 of a turn apart, 10 percent each, and the
  // twelve reach 110 percent.
  Dial(64, 138, power, 12, 0.502655, d->throttle * 2 * kPi * 0.8);
}

int32_t BearingTo(const Task* t, int32_t x, int32_t y) {
  // Subtracting as doubles avoids integer overflow between far points. A point due west gives -90
  // + 360 = 270, and the point itself gives 0.
  const double dx = double(x) - double(int32_t(t->position.x));
  const double dy = double(y) - double(int32_t(t->position.y));
  return int32_t(std::trunc(std::atan2(dx, dy) * 57.2958 + 360.0)) % 360;
}

}  // namespace mfd

namespace {
MfdWeaponRangeFn g_minRange = nullptr, g_maxRange = nullptr;
}  // namespace

void MfdSetWeaponRanges(MfdWeaponRangeFn minRange, MfdWeaponRangeFn maxRange) {
  g_minRange = minRange;
  g_maxRange = maxRange;
}

void MfdWeaponRangeBar(const Graf2dContext&, Task* t, Task* target, const Vec2& at, double range,
                       double height, int noCue) {
  AircraftData* d = Data(t);
  if (!d || range <= 0.0) return;
  // 1.
  const double scale = height / range;
  // Both functions must be set and a weapon type selected; otherwise neither is called.
  const bool armed = d->stores.selectedType >= 0 && g_minRange && g_maxRange;
  const double minR = armed ? g_minRange(t) : 0.0, maxR = armed ? g_maxRange(t) : 0.0;
  // 2.
  Vec2 pos = at;
  double ymin, ymax;
  if (target) {
    const double dist = VecDistance(t->position, target->position);
    // Offsets are from `at`, which stands for the target's distance. With scale 0.002, distance
    // 20000 and ranges 5000 and 30000, the ends lie 30 pixels below and 20 above, so the target is
    // inside the bar.
    ymin = (dist - minR) * scale;
    ymax = (dist - maxR) * scale;
  } else {
    // Without a target the bar stands on a fixed point and reaches upwards from it by the ranges
    // themselves.
    pos = Vec2{64, 127};
    ymin = -minR * scale;
    ymax = -maxR * scale;
  }
  // 3.
  const Vec2 bar[6] = {{0, ymin}, {0, ymax}, {-2.5, ymin}, {2.5, ymin}, {-2.5, ymax}, {2.5, ymax}};
  Segments(bar, 3, 3, pos);
  // 4.
  if (!noCue && d->stores.inRange && (SchedGameTicks & 8)) Text(pos.x + 6, pos.y - 3, "SHOOT", 6, 0);
}
