// The landing aids: the runway picked when landing mode is entered (the
// nearest, strongly preferring the tower's active direction) and the
// synthetic runway with its glide-path tunnel in the head-up display.
#include <cmath>
#include <cstdlib>

#include "0trace/0trace.h"
#include "4graf2d/4graf2d.h"
#include "5com/5com.h"
#include "5hud/5hud.h"
#include "5plane/5plane.h"
#include "5play/5play.h"
#include "5tasktype/5tasktype.h"
#include "5tower/5tower.h"

namespace {

constexpr double kGlide = 0.12217304764;  // 7 degrees
// Negative means the tower decides. 0 is a real override that stands for no active direction.
int32_t g_activeOverride = -1;

Task* Runway(const AircraftData* d) { return TaskHandleGet(const_cast<TaskHandle*>(&d->landing.runway)); }

// The length is kept in the runway table and not in the task, so it is looked up each time; a
// runway no longer in the table yields 0.
int32_t RunwayLength(const Task* runway) {
  for (int32_t i = 0; i < kRunwayEntries; ++i) {
    int32_t value = 0;
    if (RunwayAt(i, &value) == runway) return value;
  }
  return 0;
}

}  // namespace

void RunwaySetActiveEnd(int32_t direction) { g_activeOverride = direction; }
int32_t RunwayActiveDirection() { return g_activeOverride >= 0 ? g_activeOverride : TowerActiveRunwayEnd(); }

void LandingReset(AircraftData* d) {
  TaskHandleClear(&d->landing.runway);
  d->landing.approach = 0;
}

void LandingClearRunway(AircraftData* d) { TaskHandleClear(&d->landing.runway); }

void LandingSelectRunway(Task* a, AircraftData* d) {
  // Doubles as the range limit: a runway without the bonus below has to be nearer than this to be
  // chosen at all.
  double best = 1500000.0;
  TaskHandleClear(&d->landing.runway);
  const int32_t active = RunwayActiveDirection();
  for (int32_t i = 0; i < kRunwayEntries; ++i) {
    int32_t length = 0;
    Task* r = RunwayAt(i, &length);
    if (!r) continue;
    const double dx = r->position.x - a->position.x, dy = r->position.y - a->position.y,
                 dz = r->position.z - a->position.z;
    double score = std::sqrt(dx * dx + dy * dy + dz * dz);
    // Row 2 is the runway's forward direction, and the absolute value accepts either end; above
    // 0.9 means within about 26 degrees of the axis. The bonus outweighs ordinary distances:
    // 2,000,000 away scores -298,000,000 and beats a runway of the other direction close by.
    if (active == 1 && std::fabs(r->orientation.m[2][1]) > 0.9) score -= 300000000.0;
    if (active == 2 && std::fabs(r->orientation.m[2][0]) > 0.9) score -= 300000000.0;
    if (score < best) {
      best = score;
      TaskHandleSet(&d->landing.runway, r);
    }
  }
  Task* r = Runway(d);
  GameTrace("landing", "select %s %d direction %d", r && r->taskDef && r->taskDef->type ? r->taskDef->type->name : "-",
            r ? RunwayLength(r) : 0, active);
  // Sets the side at once, so the picture is right before the next tick.
  LandingCheckApproach(a, d);
}

void LandingCheckApproach(Task* a, AircraftData* d) {
  Task* r = Runway(d);
  // On the ground the side is kept; otherwise rolling past the runway's position would turn the
  // picture round.
  if (!r || d->onGround) return;
  const double dot = (a->position.x - r->position.x) * r->orientation.m[2][0] +
                     (a->position.y - r->position.y) * r->orientation.m[2][1] +
                     (a->position.z - r->position.z) * r->orientation.m[2][2];
  const int32_t was = d->landing.approach;
  // The dot product is the distance along the runway's forward direction: 1,000,000 behind gives
  // -1,000,000 and side 1. Exactly abeam counts as behind.
  d->landing.approach = dot <= 0.0 ? 1 : 0;
  if (was != d->landing.approach) GameTrace("landing", "approach %d", d->landing.approach);
}

// x runs to the right, y along the matrix's second row and z along the runway, all from the
// runway's position.
void RunwayPointToWorld(Vec* out, const Task* r, double x, double y, double z) {
  const Matrix& m = r->orientation;
  *out = Vec{r->position.x + x * m.m[0][0] + y * m.m[1][0] + z * m.m[2][0],
             r->position.y + x * m.m[0][1] + y * m.m[1][1] + z * m.m[2][1],
             r->position.z + x * m.m[0][2] + y * m.m[1][2] + z * m.m[2][2]};
}

// Leaves the output untouched when there is no runway. The distance is laid off along the runway
// beyond 0.4 of its length, and the height is subtracted because z grows downwards.
void LandingGlidePoint(Vec* out, const AircraftData* d, double dist) {
  const Task* r = Runway(d);
  if (!r) return;
  const double s = d->landing.approach ? -1.0 : 1.0;
  const double k = s * (0.4 * RunwayLength(r) + dist);
  *out = Vec{r->position.x + r->orientation.m[2][0] * k, r->position.y + r->orientation.m[2][1] * k,
             r->position.z + r->orientation.m[2][2] * k - std::sin(kGlide) * dist};
}

std::vector<LandingLine> LandingAidLines(const AircraftData* d, int32_t* colour) {
  std::vector<LandingLine> out;
  const Task* r = Runway(d);
  if (!r) return out;
  const int32_t length = RunwayLength(r);
  // For a length of 240000, L is 168000 and h is 84000, so the outline runs from -84000 to 84000.
  const int32_t L = int32_t(0.7 * length), h = L / 2;
  const double s = d->landing.approach ? -1.0 : 1.0;
  if (colour) *colour = EnemyNearPoint(r->position.x, r->position.y) ? 6 : 15;
  auto line = [&](double x0, double y0, double z0, double x1, double y1, double z1) {
    LandingLine l;
    RunwayPointToWorld(&l.a, r, x0, y0, z0);
    RunwayPointToWorld(&l.b, r, x1, y1, z1);
    out.push_back(l);
  };
  line(1500, 0, -s * h, 1500, 0, s * h);
  line(-1500, 0, -s * h, -1500, 0, s * h);
  // Three arrowheads at the near end, pointing in the landing direction: k is 0, 2250 and 4500, so
  // with h = 84000 the tips lie at 81750, 79500 and 77250.
  for (int i : {0, 1500, 3000}) {
    const double k = std::trunc(1.5 * i);
    line(0, 0, s * (h - k - 2250), 1500, 0, s * (h - k));
    line(0, 0, s * (h - k - 2250), -1500, 0, s * (h - k));
  }
  // Three cross bars at the far end, with the same spacing.
  for (int i : {0, 1500, 3000}) {
    const double k = std::trunc(1.5 * i);
    line(1500, 0, s * (k - h), -1500, 0, s * (k - h));
  }
  const double c7 = std::cos(kGlide), s7 = std::sin(kGlide);
  const Matrix& m = r->orientation;
  for (int j = 0; j <= 18; ++j) {
    const double dist = 100000.0 * (j + 1), w = 2300.0 + 300.0 * j;
    Vec c;
    LandingGlidePoint(&c, d, dist);
    // The glide point is the middle of the top edge. The box hangs below it, 4w wide and w high,
    // tilted by the glide angle; the first is 9200 by 2300. The bottom edge comes first, and the
    // tests rely on that order.
    const double corner[4][3] = {{-2 * w, -w * c7, w * s7}, {2 * w, -w * c7, w * s7}, {2 * w, 0, 0}, {-2 * w, 0, 0}};
    Vec p[4];
    for (int k = 0; k < 4; ++k)
      p[k] = Vec{c.x + corner[k][0] * m.m[0][0] + corner[k][1] * m.m[1][0] + corner[k][2] * m.m[2][0],
                 c.y + corner[k][0] * m.m[0][1] + corner[k][1] * m.m[1][1] + corner[k][2] * m.m[2][1],
                 c.z + corner[k][0] * m.m[0][2] + corner[k][1] * m.m[1][2] + corner[k][2] * m.m[2][2]};
    for (int k = 0; k < 4; ++k) out.push_back(LandingLine{p[k], p[(k + 1) % 4]});
  }
  return out;
}

void LandingAidDraw(const Graf2dContext& ctx0, Task* aircraft) {
  const AircraftData* d = PlaneData(aircraft);
  if (!d || !Runway(d)) return;
  // Works on a copy, so the caller's drawing window isn't changed.
  Graf2dContext ctx = ctx0;
  Graf2dSetWindow(&ctx, 0, 0, 1, 0.75);
  int32_t colour = 15;
  // The lines are computed once before the loop starts, so the colour is already set when the
  // first one is drawn.
  for (const LandingLine& l : LandingAidLines(d, &colour)) HudLine3d(ctx, l.a, l.b, colour);
}
