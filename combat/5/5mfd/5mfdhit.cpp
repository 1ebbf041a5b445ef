// The mouse hit test of the panel buttons: each button's rectangle on its
// panel's picture, mapped onto the panel's quadrilateral in the cockpit and
// projected into the view.
#include <utility>

#include "0task/0task.h"
#include "3view/3view.h"
#include "5mfd/5mfdint.h"
#include "5plane/5plane.h"
#include "5session/5session.h"

namespace {

struct Quad {
  Vec a, b, c, d;  // top left, top right, bottom left, bottom right (across, up, ahead)
};

constexpr Quad kQuads[kMfdPanels] = {
    {{-30.6, 66.42, 515.26}, {-10.4, 66.42, 515.26}, {-30.6, 40.73, 509.8}, {-10.4, 40.73, 510.52}},
    {{-10.11, 66.42, 515.26}, {10.11, 66.42, 515.26}, {-10.11, 40.73, 510.52}, {10.11, 40.73, 510.52}},
    {{10.4, 66.42, 515.26}, {30.6, 66.42, 515.26}, {10.4, 40.73, 510.52}, {30.6, 40.73, 509.8}},
    {{-45.9, 33.95, 504.66}, {-31.93, 33.95, 509.74}, {-42.62, 22.53, 495.66}, {-28.64, 22.53, 500.75}},
    {{-10.11, 40.25, 509.59}, {10.11, 40.25, 509.59}, {-10.11, 24.0, 488.97}, {10.11, 24.0, 488.97}},
    {{31.93, 33.95, 509.74}, {45.9, 33.95, 504.66}, {28.64, 22.53, 500.75}, {42.62, 22.53, 495.66}},
};
// The X32's cockpit sits higher and further back.
constexpr Vec kPlaneZeroShift{0.0, 23.31, -57.65};

struct Rect {
  int x0, y0, x1, y1;
};

// The large table (panels 1, 2, 3, 5; a 229 x 298 frame) and the small one
// (panels 4, 6; 177 x 179).
Rect ButtonRect(bool large, int i) {
  static const int kLargeX[5] = {41, 75, 109, 143, 177}, kLargeY[5] = {56, 86, 116, 146, 176};
  static const int kSmallX[5] = {41, 61, 81, 101, 121}, kSmallY[5] = {44, 64, 84, 104, 124};
  const int k = i % 5;
  if (large) {
    switch (i / 5) {
      case 0: return {kLargeX[k], 6, kLargeX[k] + 14, 15};
      case 1: return {4, kLargeY[k], 11, kLargeY[k] + 14};
      case 2: return {220, kLargeY[k], 227, kLargeY[k] + 14};
      default: return {kLargeX[k], 288, kLargeX[k] + 14, 297};
    }
  }
  switch (i / 5) {
    case 0: return {kSmallX[k], 3, kSmallX[k] + 14, 16};
    case 1: return {6, kSmallY[k], 18, kSmallY[k] + 13};
    case 2: return {160, kSmallY[k], 172, kSmallY[k] + 13};
    default: return {kSmallX[k], 163, kSmallX[k] + 14, 176};
  }
}

Vec Lerp(const Vec& p, const Vec& q, double s) {
  return Vec{p.x + (q.x - p.x) * s, p.y + (q.y - p.y) * s, p.z + (q.z - p.z) * s};
}

Vec At(const Quad& q, double s, double t) { return Lerp(Lerp(q.a, q.b, s), Lerp(q.c, q.d, s), t); }

// The panel's corners on the screen, true when all four lie ahead of the eye.
bool PanelOnScreen(Task* t, int p, int32_t out[4][3]) {
  const PlayerRecord* player = SessionGet() ? SessionCurrentPlayer() : nullptr;
  Quad q = kQuads[p - 1];
  int k = 0;
  for (Vec* v : {&q.a, &q.b, &q.c, &q.d}) {
    if (player && player->plane == 0) VecAdd(*v, *v, kPlaneZeroShift);
    MatRotateInv(*v, t->orientation);
    VecAdd(*v, *v, t->position);
    ViewProjectPoint(out[k], *v);
    if (out[k][2] <= 4) return false;
    ++k;
  }
  return true;
}

}  // namespace

// The world is left out only when the settled snap panel covers every
// corner of the view; a panel that leaves a margin has the world round it.
bool MfdPanelCoversView(Task* t) {
  AircraftData* d = t ? static_cast<AircraftData*>(t->data) : nullptr;
  if (!d || !d->hasCockpit || MfdCockpitZoom(t) < 0.99) return false;
  int32_t s[4][3] = {};
  if (!PanelOnScreen(t, d->head.snapIndex, s)) return false;
  // A B D C round the quad; a screen corner is covered when it lies on the
  // same side of all four edges.
  const int order[4] = {0, 1, 3, 2};
  const int32_t w = ViewProjection.widthMinusOne, h = ViewProjection.heightMinusOne;
  const int32_t corners[4][2] = {{0, 0}, {w, 0}, {w, h}, {0, h}};
  for (const auto& c : corners) {
    int sign = 0;
    for (int e = 0; e < 4; ++e) {
      const int32_t* p0 = s[order[e]];
      const int32_t* p1 = s[order[(e + 1) % 4]];
      const int64_t cross = int64_t(p1[0] - p0[0]) * (c[1] - p0[1]) - int64_t(p1[1] - p0[1]) * (c[0] - p0[0]);
      const int side = cross > 0 ? 1 : cross < 0 ? -1 : 0;
      if (side == 0) continue;
      if (sign == 0) sign = side;
      if (side != sign) return false;
    }
  }
  return true;
}

void CockpitButtonAtMouse(Task* t, int px, int py, CockpitButtonPick* pick) {
  if (!t || !pick) return;
  const PlayerRecord* player = SessionGet() ? SessionCurrentPlayer() : nullptr;
  const bool shifted = player && player->plane == 0;
  for (int p = 1; p <= kMfdPanels; ++p) {
    Quad q = kQuads[p - 1];
    if (shifted)
      for (Vec* v : {&q.a, &q.b, &q.c, &q.d}) VecAdd(*v, *v, kPlaneZeroShift);
    const bool large = p != 4 && p != 6;
    const double fw = large ? 229.0 : 177.0, fh = large ? 298.0 : 179.0;
    for (int i = 0; i < kMfdButtons; ++i) {
      const Rect r = ButtonRect(large, i);
      Vec q0 = At(q, (r.x0 - 2) / fw, (r.y0 - 2) / fh);
      Vec q1 = At(q, (r.x1 + 2) / fw, (r.y1 + 2) / fh);
      int32_t s0[3] = {}, s1[3] = {};
      for (auto [v, s] : {std::pair<Vec*, int32_t*>{&q0, s0}, {&q1, s1}}) {
        MatRotateInv(*v, t->orientation);
        VecAdd(*v, *v, t->position);
        ViewProjectPoint(s, *v);
      }
      if (s0[2] > 4 && s1[2] > 4 && s0[0] < px && px < s1[0] && s0[1] < py && py < s1[1]) {
        *pick = CockpitButtonPick{p, i};
        return;
      }
    }
  }
}
