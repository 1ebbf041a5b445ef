// The flight instruments of the head-up display: heading tape with the
// waypoint cue, altitude and speed tapes, pitch ladder, flight path marker,
// gear bracket and level cue.
#include <cmath>
#include <cstdio>

#include "2world/2world.h"
#include "3camera/3camera.h"
#include "3view/3view.h"
#include "5hud/5hud.h"
#include "5plane/5plane.h"
#include "5session/5session.h"
#include "5waypoint/5waypoint.h"

// Draws the flight instruments in screen units that run 0..1 across and 0..0.75 down, with world z
// pointing down. Each public drawing function takes the aircraft's task, works out directions or
// points in the world, projects them and draws line segments and text there. The heading tape and
// pitch ladder replace the shared ViewProjection orientation while they draw and restore it on
// return. The flight path marker stores its screen position in flightPathMarkerPos, from which the
// gear bracket takes its x, so the marker has to be drawn first for the bracket to follow the
// current frame.
Vec2 flightPathMarkerPos{0.0, 0.0};

namespace {

// Never null: HudSetHeightSource puts WorldHeightAt back when it is given null, so the altitude
// tape calls it unchecked.
int32_t (*g_height)(int32_t, int32_t, int32_t) = &WorldHeightAt;

constexpr int32_t C = kHudTextColour;
constexpr double kRad = M_PI / 180.0;

const Segment2 kHeadingBox[4] = {{-0.025, -0.015625, 0.025, -0.015625},
                                 {0.025, -0.015625, 0.025, 0.015625},
                                 {0.025, 0.015625, -0.025, 0.015625},
                                 {-0.025, 0.015625, -0.025, -0.015625}};
// The tip lies 0.015625 below the anchor, which is the bottom edge of kHeadingBox, so with the
// same anchor y the caret touches the box from below.
const Segment2 kWaypointCaret[2] = {{0, 0.015625, -0.015625, 0.03125},
                                    {0, 0.015625, 0.015625, 0.03125}};
const Segment2 kLeftArrow[2] = {{0, 0.015625, 0.015625, 0}, {0, 0.015625, 0.015625, 0.03125}};
const Segment2 kRightArrow[2] = {{0, 0.015625, -0.015625, 0}, {0, 0.015625, -0.015625, 0.03125}};
// The origin is the pointed tip. Anchored at x 0.875 the tip sits on the tape's spine and the box
// opens to the right; kSpeedBox is its mirror image.
const Segment2 kAltitudeBox[6] = {{0, 0, 0.015625, -0.015625},
                                  {0.015625, -0.015625, 0.09375, -0.015625},
                                  {0.09375, -0.015625, 0.09375, 0.015625},
                                  {0.09375, 0.015625, 0.015625, 0.015625},
                                  {0.015625, 0.015625, 0, 0},
                                  {0, 0, -0.015625, 0}};
const Segment2 kSpeedBox[6] = {{0, 0, -0.015625, -0.015625},
                               {-0.015625, -0.015625, -0.09375, -0.015625},
                               {-0.09375, -0.015625, -0.09375, 0.015625},
                               {-0.09375, 0.015625, -0.015625, 0.015625},
                               {-0.015625, 0.015625, 0, 0},
                               {0, 0, 0.015625, 0}};
const Segment2 kBoresight[6] = {
    {-0.03125, 0, -0.015625, 0}, {-0.015625, 0, -0.0078125, 0.015625}, {-0.0078125, 0.015625, 0, 0},
    {0, 0, 0.0078125, 0.015625}, {0.0078125, 0.015625, 0.015625, 0},   {0.015625, 0, 0.03125, 0}};
const Segment2 kMarker[3] = {
    {-0.03125, 0, -0.015625, 0}, {0.015625, 0, 0.03125, 0}, {0, -0.03125, 0, -0.015625}};
const Segment2 kLevelCue[4] = {{-0.03125, -0.0125, 0.03125, -0.0125},
                               {0.03125, -0.0125, 0.03125, 0.0125},
                               {0.03125, 0.0125, -0.03125, 0.0125},
                               {-0.03125, 0.0125, -0.03125, -0.0125}};

Vec Row(const Matrix& m, int r) { return Vec{m.m[r][0], m.m[r][1], m.m[r][2]}; }

// The session is tested first, so without one the player setting is not asked and the answer is
// false.
bool HmdLock() { return SessionGet() && PlayerHmdLock(); }
bool HmdLadder() { return SessionGet() && PlayerHmdLadder(); }

// The direction of a heading and an elevation (radians).
Vec Direction(double heading, double elevation) {
  // Heading 0 is +y and 90 degrees is +x, matching HudHeadingOf. The sine is negated because up is
  // -z. Elevations past 90 degrees come down on the opposite heading, which the pitch ladder
  // relies on.
  return Vec{std::sin(heading) * std::cos(elevation), std::cos(heading) * std::cos(elevation),
             -std::sin(elevation)};
}

// The projection's orientation swapped for the time of one instrument.
struct CameraSwap {
  // A full copy taken at construction. The destructor writes it back on every return path, so an
  // instrument may leave early without disturbing what is drawn next.
  Matrix kept;
  CameraSwap() : kept(ViewProjection.cameraOrientation) {}
  ~CameraSwap() { ViewProjection.cameraOrientation = kept; }
};

// The window stays in force until it is set again, so whoever narrows it must return it to 0, 0,
// 1, 0.75 before leaving.
void Window(double x0, double y0, double x1, double y1) {
  Graf2dSetWindow(&HudContext(), x0, y0, x1, y1);
}

// The marks of a tape around value v: ticks at x tick0..tick1, labels at
// labelX, minor ticks from minor0 to tick1 (the speed tape mirrors them).
void TapeLadder(int32_t v, double spineX, double tickA, double tickB, double minorA, double minorB,
                double labelX) {
  hud::Line(spineX, 0.234375, spineX, 0.515625);
  // Starts up to 300 above the hundred at or below v and steps down seven marks. For v = 1234 the
  // marks are 1500 to 900; for v = 120 they stop at 0, because the loop ends before a negative
  // mark.
  int32_t m = v - v % 100 + 300;
  for (int32_t k = 0; k < 7 && m >= 0; ++k, m -= 100) {
    // One hundred units span 0.0625 of screen height, with v itself at y 0.375. For v = 1234 the
    // mark 1200 lands at 0.375 + 34 * 0.000625 = 0.39625, just below the centre.
    const double y = 0.375 + (v - m) * 0.0625 / 100.0;
    Window(0, 0.234375, 1.0, 0.515625);
    hud::Line(tickA, y, tickB, y);
    // Labels are limited to the strip above or below the band 0.359375..0.390625, which keeps
    // scrolling numbers off the current value's readout in the box.
    if (y < 0.375)
      Window(0, 0.234375, 1.0, 0.359375);
    else
      Window(0, 0.390625, 1.0, 0.515625);
    char label[16];
    std::snprintf(label, sizeof label, "%5d", m);
    hud::Text(label, labelX, y - 0.009375, C, 0);
    // The minor tick lies 50 units below its mark, so the mark at 0 gets none; it would stand for
    // -50.
    if (m > 0) {
      Window(0, 0.234375, 1.0, 0.515625);
      hud::Line(minorA, y + 0.03125, minorB, y + 0.03125);
    }
  }
  Window(0, 0, 1.0, 0.75);
}

void LeftArrow() {
  hud::Instrument("left arrow");
  hud::Segments(kLeftArrow, 2, Vec2{0.0, 0.046875});
}
void RightArrow() {
  hud::Instrument("right arrow");
  hud::Segments(kRightArrow, 2, Vec2{0.996875, 0.046875});
}

}  // namespace

void HudSetHeightSource(int32_t (*height)(int32_t, int32_t, int32_t)) {
  g_height = height ? height : &WorldHeightAt;
}

double HudHeadingOf(double x, double y) { return std::atan2(x, y); }

// Adding 360 before truncating keeps the result in 0..359 for the -pi..pi that atan2 yields: -90
// degrees becomes 270, and -0.5 becomes 359 instead of 0.
int32_t HudHeadingDegrees(double angle) { return int32_t(angle * 180.0 / M_PI + 360.0) % 360; }

// Crosses the forward axis with world up to get a horizontal vector, then crosses that with
// forward to get the up direction of an unbanked frame. The angle from there to u is at most pi,
// so the sign against r picks the half turn, giving 0..2 pi. When forward is vertical no such
// frame exists: the result is false and theta is left untouched.
bool HudBankAngle(const Vec& r, const Vec& u, const Vec& f, double* theta) {
  Vec w;
  VecCross(w, f, Vec{0.0, 0.0, -1.0});
  if (VecIsZero(w)) return false;
  VecNormalize(w);
  VecCross(w, w, f);
  const double a = VecAngle(w, u);
  *theta = VecDot(w, r) > 0.0 ? a : 2.0 * M_PI - a;
  return true;
}

void HudHeadingTape(Task* t) {
  AircraftData* d = hud::Data(t);
  if (!d) return;
  hud::Instrument("heading");
  CameraSwap swap;
  // 1.
  const Vec f = Row(HmdLock() ? t->orientation : swap.kept, 2);
  const double h = HudHeadingOf(f.x, f.y);
  const int32_t hd = HudHeadingDegrees(h);
  Matrix rx, ry, level;
  MatRotationX(rx, 3.0 * M_PI / 2.0);
  MatRotationY(ry, h);
  MatMultiply(level, rx, ry);
  // From here on projection uses a view with the heading only, without pitch or bank, so the tape
  // stays level at a fixed height on the screen.
  ViewProjection.cameraOrientation = level;
  // 2.
  Vec2 p;
  // The screen centre stands in when the heading itself does not project; step 4 still needs x0 to
  // split the labels into a left and a right side.
  double x0 = 0.5;
  char text[32];
  if (hud::ProjectDirection(t, Direction(h, 0.0), &p)) {
    x0 = p.x;
    hud::Segments(kHeadingBox, 4, Vec2{x0, 0.046875});
    std::snprintf(text, sizeof text, "%03d", hd);
    hud::Text(text, x0 - 0.015625, 0.040625, C, 0);
  }
  // 3.
  const Route& route = d->route;
  // The index is checked against both ends because route.current is used directly as a subscript
  // below.
  if (route.count > 0 && route.waypoints && route.current >= 0 && route.current < route.count) {
    const Waypoint& w = route.waypoints[route.current];
    const double dx = double(w.x) - double(int32_t(t->position.x));
    const double dy = double(w.y) - double(int32_t(t->position.y));
    const double b = HudHeadingOf(dx, dy);
    if (hud::ProjectDirection(t, Direction(b, 0.0), &p)) {
      if (p.x < 0.0)
        LeftArrow();
      else if (p.x > 1.0)
        RightArrow();
      else {
        hud::Instrument("caret");
        hud::Segments(kWaypointCaret, 2, Vec2{p.x, 0.046875});
      }
    } else {
      // The bearing could not be projected, so the arrow shows the shorter turn. Heading 10 and
      // bearing 350 give -340, wrapped to 20, which is positive: turn left. A difference of 0
      // gives the right arrow.
      int32_t diff = hd - HudHeadingDegrees(b);
      if (diff >= 180)
        diff -= 360;
      else if (diff <= -180)
        diff += 360;
      if (diff > 0)
        LeftArrow();
      else
        RightArrow();
    }
    // The arrows and the caret selected their own instrument, so the heading has to be selected
    // again for the text and ticks that follow.
    hud::Instrument("heading");
    if (d->masterMode == 2) {
      std::snprintf(text, sizeof text, "%1d: %s", route.current, WaypointActionName(w.action));
      hud::Text(text, 0.875, 0.528125, C, 0);
      const double distance = std::sqrt(dx * dx + dy * dy);
      std::snprintf(text, sizeof text, "R:%s", FormatDistance(false, distance));
      hud::Text(text, 0.875, 0.553125, C, 0);
      const double speed = VecLength(t->velocity);
      // Guards the division below. Distance over velocity comes out in ticks, so 60000 units at 50
      // per tick is 1200 ticks.
      if (speed != 0.0) {
        const ClockTime c = TicksToClock(int32_t(distance / speed));
        std::snprintf(text, sizeof text, "T:%02d:%02d:%02d", c.hours, c.minutes, c.seconds);
        hud::Text(text, 0.875, 0.578125, C, 0);
      }
    }
  }
  // 4.
  if (HmdLadder()) {
    // Nine ticks, from 40 degrees below to 40 above the ten at or under the heading. Heading 5
    // starts at -40, raised to 320, and the modulo in the loop carries 350 on to 0.
    int32_t start = hd - hd % 10 - 40;
    if (start < 0) start += 360;
    for (int32_t k = 0; k < 9; ++k) {
      const int32_t tick = (start + 10 * k) % 360;
      if (!hud::ProjectDirection(t, Direction(tick * kRad, 0.0), &p)) continue;
      // The label is confined to its own side of the heading box, whose half width is 0.025, so it
      // is cut off at the edge instead of running through the heading digits.
      if (p.x < x0)
        Window(0, 0, x0 - 0.025, 0.75);
      else
        Window(x0 + 0.025, 0, 1.0, 0.75);
      std::snprintf(text, sizeof text, "%3d", tick);
      hud::Text(text, p.x - 0.015625, 0.040625, C, 0);
      Window(0, 0, 1.0, 0.75);
      hud::Line(p.x, 0.046875 + 0.015625, p.x, 0.046875 + 0.025);
    }
  }
  // 5.
  Window(0, 0, 1.0, 0.75);
}

void HudAltitudeTape(Task* t) {
  AircraftData* d = hud::Data(t);
  if (!d) return;
  hud::Instrument("altitude");
  // 1.
  int32_t alt = int32_t(-t->position.z);
  if (alt < 0) alt = 0;
  // The height source gives the ground as a z value, negative upwards, hence the addition:
  // altitude 3000 over ground at -1000 leaves 2000 above the ground.
  int32_t agl = alt + g_height(int32_t(t->position.x), int32_t(t->position.y), 0);
  if (agl < 0) agl = 0;
  // 2.
  const bool radar = agl < 152400;
  const int32_t v = int32_t(ConvertAltitude(radar ? agl : alt));
  char text[32];
  std::snprintf(text, sizeof text, radar ? "R %d" : "  %d", v);
  hud::Text(text, 0.890625, 0.36875, C, 0);
  hud::Segments(kAltitudeBox, 6, Vec2{0.875, 0.375});
  // 3.
  if (HmdLadder()) TapeLadder(v, 0.875, 0.875, 0.884375, 0.875, 0.88125, 0.890625);
  // 4.
  Window(0, 0, 1.0, 0.75);
}

void HudSpeedTape(Task* t) {
  AircraftData* d = hud::Data(t);
  if (!d) return;
  hud::Instrument("speed");
  const int32_t v = int32_t(ConvertSpeed(d->airspeed));
  char text[32];
  std::snprintf(text, sizeof text, "%5d", v);
  hud::Text(text, 0.04375, 0.36875, C, 0);
  hud::Segments(kSpeedBox, 6, Vec2{0.11875, 0.375});
  // The ticks end at the spine from the left, the mirror of the altitude tape. TapeLadder also
  // puts the full window back.
  if (HmdLadder()) TapeLadder(v, 0.11875, 0.109375, 0.11875, 0.1125, 0.11875, 0.04375);
}

void HudPitchLadder(Task* t) {
  AircraftData* d = hud::Data(t);
  if (!d) return;
  hud::Instrument("ladder");
  // 1.
  CameraSwap swap;
  // Must come before the axes are read, so that bank, pitch and the projected rungs all use the
  // same orientation.
  if (HmdLock()) ViewProjection.cameraOrientation = t->orientation;
  const Matrix& axes = ViewProjection.cameraOrientation;
  const Vec r = Row(axes, 0), u = Row(axes, 1), f = Row(axes, 2);
  // 2.
  double theta = 0.0;
  // Looking straight up or down there is no bank angle, so the whole ladder is left out.
  if (!HudBankAngle(r, u, f, &theta)) return;
  const double st = std::sin(theta), ct = std::cos(theta);
  // 3. The forward axis' z is held to -1..1: rounding past 1 would make acos
  // a NaN and the rung numbers undefined.
  const double psi = HudHeadingOf(f.x, f.y);
  const double fz = f.z < -1.0 ? -1.0 : f.z > 1.0 ? 1.0 : f.z;
  // Nose up is positive: forward z of -1 gives pi - pi/2, or 90 degrees, and a level nose gives 0.
  const double pitch = std::acos(fz) - M_PI / 2.0;
  const int32_t pd = int32_t(pitch / kRad);
  // Both steps round toward zero, so pitch 23 gives rungs 50 to -10, and pitch -7 gives 30 to -30.
  const int32_t base = pd - pd % 10;
  Vec2 p;
  // 4.
  if ((d->masterMode == 2 || d->masterMode == 3) &&
      hud::ProjectDirection(t, Direction(psi, pitch), &p)) {
    hud::Instrument("boresight");
    hud::Segments(kBoresight, 6, p);
    hud::Instrument("ladder");
  }
  // 5.
  const bool ladder = HmdLadder();
  for (int32_t e = base + 30; e >= base - 30; e -= 10) {
    int32_t shown = e;
    bool flipped = false;
    // Past the zenith or nadir the rung belongs to the far side: 110 is shown as 70 and -100 as
    // -80. The direction still uses the unfolded e.
    if (e > 90) {
      shown = 180 - e;
      flipped = true;
    } else if (e < -90) {
      shown = -180 - e;
      flipped = true;
    }
    if (!hud::ProjectDirection(t, Direction(psi, e * kRad), &p)) continue;
    // Rotates the left piece by the bank, then draws it again with all signs reversed as the right
    // piece. That half turn is a mirror image only for pieces at y 0, so the end ticks are drawn
    // separately below.
    auto pair = [&](Segment2 s) {
      SegmentRotate(&s, st, ct);
      hud::Segments(&s, 1, p);
      const Segment2 m{-s.x0, -s.y0, -s.x1, -s.y1};
      hud::Segments(&m, 1, p);
    };
    // The horizon is drawn even with the ladder switched off; the other rungs need it on.
    if (e == 0) {
      pair(Segment2{-0.3125, 0, -0.03125, 0});
    } else if (ladder) {
      // Screen y grows downwards, so positive ticks point down. They point to the horizon: down on
      // climb rungs, up on dive rungs, and reversed on rungs beyond the vertical.
      const double tick = (e > 0) != flipped ? 0.015625 : -0.015625;
      if (e > 0) {
        pair(Segment2{-0.09375, 0, -0.03125, 0});
      } else {
        // Rungs below the horizon are broken into three dashes to tell them from the solid ones
        // above.
        pair(Segment2{-0.090625, 0, -0.08125, 0});
        pair(Segment2{-0.0625, 0, -0.053125, 0});
        pair(Segment2{-0.040625, 0, -0.03125, 0});
      }
      Segment2 a{-0.03125, 0, -0.03125, tick}, b{0.03125, 0, 0.03125, tick};
      SegmentRotate(&a, st, ct);
      SegmentRotate(&b, st, ct);
      hud::Segments(&a, 1, p);
      hud::Segments(&b, 1, p);
      Vec2 label{-0.11875, 0.0};
      // Only the label's position turns with the bank; the digits are placed at the turned point
      // with a fixed vertical offset.
      Vec2Rotate(&label, st, ct);
      char text[16];
      std::snprintf(text, sizeof text, "%d", shown);
      hud::Text(text, p.x + label.x, p.y + label.y - 0.009375, C, 2);
    }
  }
  // 6. (the swap restores the orientation)
}

void HudFlightPathMarker(Task* t) {
  hud::Instrument("marker");
  Vec p = t->velocity;
  // Aims at the place 1000 ticks ahead along the velocity, plus 2500 units along the nose. At rest
  // the nose term alone still gives a point in front; at 100 units per tick it is small beside
  // 100000.
  VecScale(p, 1000.0);
  VecAdd(p, p, t->position);
  Vec f = Row(t->orientation, 2);
  VecScale(f, 2500.0);
  VecAdd(p, p, f);
  Vec2 at;
  // On failure flightPathMarkerPos keeps its last value, and the gear bracket goes on using that.
  if (!hud::Project(p, &at)) return;
  flightPathMarkerPos = at;
  hud::Segments(kMarker, 3, at);
  hud::Arc(0.0, 2.0 * M_PI, 3.0, at);
  hud::MarkerAt(at);
}

void HudGearBracket(Task* t) {
  hud::Instrument("gear");
  Vec2 y[2];
  // Two fixed angles in the aircraft's own axes, turned into world directions below. Only their
  // screen heights are used, and if either fails to project nothing is drawn.
  const double angles[2] = {-11.0 * kRad, -15.0 * kRad};
  for (int i = 0; i < 2; ++i) {
    Vec dir{0.0, std::sin(angles[i]), std::cos(angles[i])};
    MatRotateInv(dir, t->orientation);
    if (!hud::ProjectDirection(t, dir, &y[i])) return;
  }
  const double x = flightPathMarkerPos.x - 0.03;
  hud::Line(x, y[0].y, x, y[1].y);
  hud::Line(x - 0.01, y[0].y, x, y[0].y);
  hud::Line(x - 0.01, y[1].y, x, y[1].y);
}

void HudLevelCue(Task* t) {
  AircraftData* d = hud::Data(t);
  if (!d) return;
  hud::Instrument("level");
  // Any gear leg that is not fully at 0 hides the cue.
  if (d->gearNose != 0.0 || d->gearLeft != 0.0 || d->gearRight != 0.0) return;
  const HudSources& s = HudGetSources();
  if (s.routeEngaged && s.routeEngaged(t)) return;
  if (d->autopilotOn && d->autopilotMode == 0) return;
  Vec point;
  if (s.holdHeading) {
    s.holdHeading(&point, t);
  } else {
    // Without a heading source the cue looks far along the ground track at the present altitude;
    // vertical speed is left out so that it marks level flight.
    point = Vec{t->position.x + 100000.0 * t->velocity.x, t->position.y + 100000.0 * t->velocity.y,
                t->position.z};
  }
  Vec2 at;
  if (!hud::Project(point, &at)) return;
  double theta = 0.0;
  if (!HudBankAngle(Row(t->orientation, 0), Row(t->orientation, 1), Row(t->orientation, 2), &theta))
    return;
  Segment2 shape[4];
  for (int i = 0; i < 4; ++i) {
    // Copied first because SegmentRotate works in place and the table has to stay unrotated.
    shape[i] = kLevelCue[i];
    SegmentRotate(&shape[i], std::sin(theta), std::cos(theta));
  }
  hud::Segments(shape, 4, at);
}
