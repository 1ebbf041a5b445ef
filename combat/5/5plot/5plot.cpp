/*
 * Draws two tactical pictures, one of the own sensor's contacts and one of the wider situation,
 * either in the cockpit panel or over the head-up display. Each draw function first points the
 * shared record pointer at its own record and clears it, because the line and box helpers log into
 * whichever record is current. World offsets are then turned to the heading if needed, scaled to
 * the plot radius and divided by 320 to give panel coordinates, where y grows downward. The clip
 * window set for a panel plot is widened again before returning.
 */
#include "5plot/5plot.h"

#include <cmath>
#include <cstdio>

#include "0task/0task.h"
#include "5plane/5plane.h"
#include "5sensor/5sensor.h"
#include "5session/5session.h"
#include "5weaptype/5weaptype.h"

namespace {

constexpr double kPi = 3.14159265358979323846;
// Plot units per world unit: the outer ring stands for 2 x 10^7 (200 km).
constexpr double kPlotScale = 5e-8;

// Null until a bar is installed, and RangeBar then draws nothing.
PlotRangeBarFn g_rangeBar = nullptr;
PlotRecord g_plot, g_coverage;
// Must be set before the first Line or Box of a drawing, or the counts go to the other plot's
// record.
PlotRecord* g_record = &g_plot;

// The aircraft record of a task (the callers pass aircraft tasks).
AircraftData* Data(Task* t) { return t ? static_cast<AircraftData*>(t->data) : nullptr; }

// Gives null for an empty or stale handle and also for a task whose priority is -1 or whose id is
// negative, so callers need one null test.
Task* Live(TaskHandle& h) {
  Task* t = TaskHandleGet(&h);
  return t && t->priority != -1 && t->id >= 0 ? t : nullptr;
}

// Offset from a centre for angle t, clockwise from straight up, and radius r in 1/320 units. The
// cosine term is negated because y grows downward: t = 0 and r = 48 give y = -48.5 / 320.
Vec2 P(double t, double r) {
  return Vec2{(std::sin(t) * r + 0.5) / 320.0, -(std::cos(t) * r + 0.5) / 320.0};
}

// Counts the segment whether or not the clip window leaves any of it visible. Arcs and circles
// bypass this helper and are not counted.
void Line(const Graf2dContext& ctx, const Vec2& a, const Vec2& b, int32_t colour) {
  Graf2dLine(ctx, Segment2{a.x, a.y, b.x, b.y}, colour);
  ++g_record->lines;
}

void Box(const Graf2dContext& ctx, int32_t colour, const Vec2& at, double size) {
  Graf2dBox(ctx, colour, at.x, at.y, size);
  g_record->boxes.push_back(PlotBox{at.x, at.y, size, colour});
}

void Circle(const Graf2dContext& ctx, int32_t colour, double radius, const Vec2& centre) {
  Graf2dArc(ctx, colour, 0.0, 2.0 * kPi, radius, centre);
}

// The selected weapon: 0 none, else 1 + its kind (0 gun, 1 store); its guidance.
bool Selected(AircraftData* d, int32_t* kind, int32_t* guidance) {
  // A negative type means nothing is selected, and the outputs are then left as they were. The
  // callers read them only after a true result.
  const int32_t type = d->stores.selectedType;
  if (type < 0) return false;
  const WeaponType& w = WeaponTypeGet(type);
  *kind = w.kind;
  *guidance = w.guidance;
  return true;
}
// Decides the range bar for a radar-locked aircraft: a gun qualifies whatever its guidance, a
// store only with guidance 1.
bool GunOrSeeker(AircraftData* d) {
  int32_t kind = 0, guidance = 0;
  return Selected(d, &kind, &guidance) && (kind == 0 || guidance == 1);
}
// The counterpart for the ground lists: a gun never qualifies here, even if its guidance number
// happens to match.
bool Guidance(AircraftData* d, int32_t wanted) {
  int32_t kind = 0, guidance = 0;
  return Selected(d, &kind, &guidance) && kind != 0 && guidance == wanted;
}

void RangeBar(const Graf2dContext& ctx, Task* t, Task* target, const Vec2& at, double range,
              double radius, int32_t hud) {
  // The cockpit's bar draws into the panel being drawn, so the head-up
  // placement goes without it.
  // The bar takes its point in panel pixels (1/320 of the panel's scale).
  if (g_rangeBar && !hud)
    g_rangeBar(ctx, t, target, Vec2{at.x * 320.0, at.y * 320.0}, range, radius, hud);
}

// Row 2 of the orientation is the forward axis. Passing x before y to atan2 measures clockwise
// from +y, so a forward axis of (1, 0) gives pi / 2.
double Heading(const Task* t) {
  const double* f = t->orientation.m[2];
  return std::atan2(f[0], f[1]);
}

}  // namespace

// Sides outside 1 to 9, such as 0 or 255, fall to the default colour 3, so any value is accepted.
int32_t SideColour(int32_t side) {
  switch (side) {
    case 1:
    case 2:
      return 4;
    case 3:
      return 11;
    case 4:
    case 6:
    case 7:
    case 8:
      return 6;
    case 5:
      return 3;
    case 9:
      return 8;
    default:
      return 3;
  }
}

void PlotSetRangeBar(PlotRangeBarFn bar) { g_rangeBar = bar; }
// The reference is to the live record, which the next MfdPlot overwrites; copy it to compare two
// drawings.
const PlotRecord& PlotLastPlot() { return g_plot; }
const PlotRecord& PlotLastCoverage() { return g_coverage; }

// Heading-up turns the offset counter-clockwise by psi, which brings what lies ahead to the top.
// For example, flying east with R = 128, an object 1e7 to the east becomes (0, 1e7) and lands 1e7
// * 5e-8 * 128 = 64 units above the centre.
Vec2 PlotPoint(const Vec2& centre, double relX, double relY, double psi, bool northUp, double R) {
  Vec2 v{relX, relY};
  if (!northUp) Vec2Rotate(&v, std::sin(psi), std::cos(psi));
  return Vec2{centre.x + v.x * kPlotScale * R / 320.0, centre.y - v.y * kPlotScale * R / 320.0};
}

// Each ring is cut to whole units from R itself, not from the ring before it: R = 50 gives 50, 25,
// 12 and 6.
void PlotRingRadii(double R, double out[4]) {
  out[0] = R;
  out[1] = double(int32_t(R / 2.0));
  out[2] = double(int32_t(R / 4.0));
  out[3] = double(int32_t(R / 8.0));
}

void SensorCoverageDraw(Graf2dContext& ctx, Task* t, const SensorState* sensor, int32_t hud) {
  g_record = &g_coverage;
  // Cleared before the early return, so that an inactive sensor reads as not drawn instead of
  // showing the previous picture.
  g_coverage = PlotRecord{};
  AircraftData* d = Data(t);
  if (!d || !sensor || !sensor->active) return;
  g_coverage.drawn = true;
  // The cone is the full opening angle, and the sector is laid out by its half on either side of
  // the axis.
  const double a = sensor->cone * 0.5;
  const int32_t colour = hud ? 14 : 9;
  double r = hud ? 48.0 : sensor->displayRange;
  const double lockedSize = hud ? 3 : 6, otherSize = hud ? 1 : 4;
  if (!hud) Graf2dSetWindow(&ctx, 0.0, 0.0, 0.4, 0.4);
  Vec2 c{};
  // The centre depends on the mode because the sector's apex sits at the bottom for the top view
  // and at the left for the side view, while the front view is centred.
  switch (sensor->mode) {
    case 0:
      c = hud ? Vec2{0.15625, 0.746875} : Vec2{0.196875, 0.396875};
      break;
    case 1:
      c = hud ? Vec2{0.08125, 0.59375} : Vec2{0.0, 0.196875};
      break;
    default:
      c = hud ? Vec2{0.15625, 0.671875} : Vec2{0.196875, 0.196875};
      // The full circle needs room on both sides of its centre, so its radius over the head-up
      // display is halved from 48 to 24.
      if (hud) r *= 0.5;
      break;
  }
  g_coverage.centre = c;
  g_coverage.R = r;
  if (sensor->mode == 0) {
    // One edge is computed and mirrored in x for the other, which keeps the sector symmetric about
    // the vertical axis.
    const Vec2 e = P(a, r);
    Line(ctx, c, Vec2{c.x + e.x, c.y + e.y}, colour);
    Line(ctx, c, Vec2{c.x - e.x, c.y + e.y}, colour);
    Graf2dArc(ctx, colour, -a, a, r, c);
    Graf2dArc(ctx, colour, -a, a, r / 2.0, c);
  } else if (sensor->mode == 1) {
    // The side view's axis points right, a quarter turn clockwise from up, and its second edge is
    // the first mirrored in y.
    const Vec2 e = P(a + kPi / 2.0, r);
    Line(ctx, c, Vec2{c.x + e.x, c.y + e.y}, colour);
    Line(ctx, c, Vec2{c.x + e.x, c.y - e.y}, colour);
    Graf2dArc(ctx, colour, kPi / 2.0 - a, kPi / 2.0 + a, r, c);
    Graf2dArc(ctx, colour, kPi / 2.0 - a, kPi / 2.0 + a, r / 2.0, c);
  } else {
    Line(ctx, Vec2{c.x - r / 320.0, c.y}, Vec2{c.x + r / 320.0, c.y}, colour);
    Line(ctx, Vec2{c.x, c.y - r / 320.0}, Vec2{c.x, c.y + r / 320.0}, colour);
    Circle(ctx, colour, r, c);
  }
  // The contacts divide by the sensor's range: with none set there is no scale
  // to place them on, so they are left out.
  if (sensor->range > 0.0) {
    // Live takes a handle it may modify, so the const has to be removed to resolve the lock and
    // the contacts.
    SensorState* s = const_cast<SensorState*>(sensor);
    Task* locked = Live(s->lock);
    for (int32_t i = 0; i < sensor->count && i < kSensorContacts; ++i) {
      Task* o = Live(s->contacts[i]);
      if (!o || !TaskIsRadarContact(o, 0)) continue;
      Vec rel;
      VecSub(rel, o->position, t->position);
      const double* m0 = t->orientation.m[0];
      const double* m1 = t->orientation.m[1];
      const double* m2 = t->orientation.m[2];
      // Dot products with the rows of the orientation put the offset into the aircraft's own axes,
      // so pitch and roll count here, unlike in PlotPoint.
      const double across = rel.x * m0[0] + rel.y * m0[1] + rel.z * m0[2];
      const double up = rel.x * m1[0] + rel.y * m1[1] + rel.z * m1[2];
      const double ahead = rel.x * m2[0] + rel.y * m2[1] + rel.z * m2[2];
      double u = across, v = ahead;
      if (sensor->mode == 1) u = ahead, v = up;
      if (sensor->mode == 2) u = across, v = up;
      // The sensor's range maps to the sector's radius: a contact ahead at half the range with r =
      // 48 stands 24 / 320 = 0.075 above the centre.
      const Vec2 at{c.x + u / sensor->range * r / 320.0, c.y - v / sensor->range * r / 320.0};
      if (o == locked) {
        if (GunOrSeeker(d)) RangeBar(ctx, t, o, at, sensor->range, r, hud);
        // The larger box goes first and the side-coloured one follows on the same point, so a
        // locked contact adds two boxes to the record.
        Box(ctx, 8, at, lockedSize);
      }
      Box(ctx, SideColour(o->side), at, otherSize);
    }
  }
  if (!hud) Graf2dSetWindow(&ctx, 0.0, 0.0, 0.4, 0.525);
}

namespace {

// Shared by the three ground lists, which differ in colour and in the guidance that earns a bar.
// Positions are relative to the own aircraft, and height is ignored.
void ListSection(const Graf2dContext& ctx, Task* t, ContactList& list, const Vec2& c, double psi,
                 bool northUp, double R, bool bar, int32_t colour, double selectedSize,
                 double otherSize, int32_t hud) {
  // With no live selection this is null and matches no contact, since null contacts are skipped.
  Task* selected = Live(list.selected);
  for (int32_t i = 0; i < list.count && i < kSensorContacts; ++i) {
    Task* o = Live(list.contacts[i]);
    if (!o) continue;
    const Vec2 at =
        PlotPoint(c, o->position.x - t->position.x, o->position.y - t->position.y, psi, northUp, R);
    if (o == selected) {
      if (bar) RangeBar(ctx, t, o, at, 2e7, R, hud);
      Box(ctx, 8, at, selectedSize);
    }
    Box(ctx, colour, at, otherSize);
  }
}

}  // namespace

void MfdPlot(Graf2dContext& ctx, Task* t, const PlotOptions& options, int32_t northUp,
             int32_t hud) {
  g_record = &g_plot;
  g_plot = PlotRecord{};
  AircraftData* d = Data(t);
  // 1.
  if (!d || !d->datalink.active) return;
  g_plot.drawn = true;
  // 2.
  if (hud)
    Graf2dSetWindow(&ctx, 0.76875, 0.590625, 0.921875, 0.74375);
  else
    Graf2dSetWindow(&ctx, 0.0, 0.0, 0.4, 0.4);
  const Vec2 c = hud ? Vec2{0.84375, 0.66875} : Vec2{0.196875, 0.196875};
  double R = hud ? 0.375 * d->datalink.displayRange : d->datalink.displayRange;
  // North-up replaces the display range in both placements, so an object 2.5e6 away stands at 384
  // / 8 = 48 units.
  if (northUp) R = 384.0;
  const int32_t ringColour = hud ? 14 : 9;
  const double selectedSize = hud ? 3 : 6, otherSize = hud ? 1 : 4;
  const double L = hud ? 5 : 10;
  const double psi = Heading(t);
  const bool north = northUp != 0;
  g_plot.centre = c;
  g_plot.R = R;
  // 4.
  const SensorState& radar = d->radar;
  if (radar.active) {
    // The sector follows the nose: straight up when the plot itself is turned, at the true heading
    // when north is up.
    const double base = north ? psi : 0.0;
    const double half = radar.cone * 0.5;
    // The radar's range uses the same scale as the objects: 1e7 with R = 128 gives a radius of 64.
    const double rho = radar.range * kPlotScale * R;
    const Vec2 e0 = P(base - half, rho), e1 = P(base + half, rho);
    Line(ctx, c, Vec2{c.x + e0.x, c.y + e0.y}, ringColour);
    Line(ctx, c, Vec2{c.x + e1.x, c.y + e1.y}, ringColour);
    Graf2dArc(ctx, ringColour, base - half, base + half, rho, c);
  }
  // 5.
  PlotRingRadii(R, g_plot.rings);
  for (double ring : g_plot.rings) Circle(ctx, ringColour, ring, c);
  // 6.
  if (!hud) {
    const double distances[4] = {2e7, 1e7, 5e6, 2.5e6};
    // The labels sit at the exact fractions of R, not at the truncated ring radii.
    const double radii[4] = {R, R / 2.0, R / 4.0, R / 8.0};
    for (int i = 0; i < 4; ++i)
      TextDrawScaled(ctx, FormatDistance(false, distances[i]), c.x + 0.00625,
                     c.y - (radii[i] + 7.0) / 320.0, 10, 0);
  }
  // 7.
  GroundContacts& g = d->groundSensor;
  if (options.gps)
    ListSection(ctx, t, g.targets, c, psi, north, R, Guidance(d, 2), 13, selectedSize, otherSize,
                hud);
  if (options.ir)
    ListSection(ctx, t, g.vehicles, c, psi, north, R, Guidance(d, 2), 7, selectedSize, otherSize,
                hud);
  if (options.ar)
    ListSection(ctx, t, g.stations, c, psi, north, R, Guidance(d, 3), 3, selectedSize, otherSize,
                hud);
  const Session* session = SessionGet();
  const bool quickStart = session && session->gameMode == 3;
  // Aircraft appear only while an AWACS is live on the datalink or in game mode 3.
  if (options.ewr && (Live(d->datalink.awacs) || quickStart)) {
    Task* locked = Live(d->radar.lock);
    const int32_t n = TaskLists.listCount[4];
    for (int32_t k = 0; k < n; ++k) {
      Task* o = TaskLists.list[4][k];
      if (!o || o->priority == -1 || o->id < 0 || !TaskIsRadarContact(o, 0)) continue;
      const Vec2 at = PlotPoint(c, o->position.x - t->position.x, o->position.y - t->position.y,
                                psi, north, R);
      if (o == locked) {
        if (GunOrSeeker(d)) RangeBar(ctx, t, o, at, 2e7, R, hud);
        Box(ctx, 8, at, selectedSize);
      }
      const int32_t colour = SideColour(o->side);
      Box(ctx, colour, at, otherSize);
      Vec2 v{o->velocity.x, o->velocity.y};
      if (!north) Vec2Rotate(&v, std::sin(psi), std::cos(psi));
      // The length includes vertical speed, so the leader shortens in a climb or dive: 300 level
      // and 400 vertical give 300 / 500, or 6 of the panel's 10 units.
      const double len = VecLength(o->velocity);
      // A standing aircraft gets a leader of no length.
      if (len > 0.0) v = Vec2{v.x / len, v.y / len};
      else v = Vec2{0.0, 0.0};
      Line(ctx, at, Vec2{at.x + v.x * L / 320.0, at.y - v.y * L / 320.0}, colour);
    }
  }
  if (options.way) {
    const Route& route = d->route;
    Vec2 previous{};
    for (int32_t i = 0; i < route.count && route.waypoints; ++i) {
      const Waypoint& w = route.waypoints[i];
      // The own position is cut to whole units, and the subtraction is done in double, where large
      // coordinates of opposite sign cannot overflow an integer.
      const Vec2 at = PlotPoint(c, double(w.x) - double(int32_t(t->position.x)),
                                double(w.y) - double(int32_t(t->position.y)), psi, north, R);
      const int32_t colour = w.action == 1 ? 7 : 8;
      if (!hud) {
        char label[16];
        std::snprintf(label, sizeof label, "%d", i);
        TextDrawScaled(ctx, label, at.x - 0.00625, at.y - 0.009375, colour, 0);
      }
      // The first waypoint has no predecessor. Each later leg takes the colour of the waypoint it
      // leads to.
      if (i > 0) Line(ctx, previous, at, colour);
      previous = at;
    }
  }
  if (options.rwr) {
    const RadarWarning& rw = d->warnings;
    for (int32_t i = 0; i < rw.count && i < kRwrEmitters; ++i) {
      const RwrEmitter& e = rw.emitters[i];
      Vec2 dv{e.emitterPosition.x - t->position.x, e.emitterPosition.y - t->position.y};
      const double len = std::sqrt(dv.x * dv.x + dv.y * dv.y);
      // A threat at the aircraft's own point has no bearing to show.
      if (!(len > 0.0)) continue;
      // The offset is stretched or shrunk to exactly R, so the line shows a bearing and says
      // nothing about distance.
      dv = Vec2{dv.x / len * R, dv.y / len * R};
      if (!north) Vec2Rotate(&dv, std::sin(psi), std::cos(psi));
      Line(ctx, c, Vec2{c.x + dv.x / 320.0, c.y - dv.y / 320.0}, e.emitterSide == 3 ? 11 : 6);
    }
  }
  // 8.
  if (hud)
    Graf2dSetWindow(&ctx, 0.0, 0.0, 1.0, 0.75);
  else
    Graf2dSetWindow(&ctx, 0.0, 0.0, 0.4, 0.525);
}
