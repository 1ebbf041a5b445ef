// Weapon and target symbology of the head-up display: the gun path history,
// the weapon cues, the boxes and data blocks of radar contacts and ground
// targets, the object markers and the display's world lines.
#include <cmath>
#include <cstdio>
#include <cstring>

#include "0task/0task.h"
#include "3camera/3camera.h"
#include "3view/3view.h"
#include "5hud/5hud.h"
#include "5plot/5plot.h"
#include "5plane/5plane.h"
#include "5sensor/5sensor.h"
#include "5session/5session.h"
#include "5tasktype/5tasktype.h"
#include "5weapon/5weapon.h"
#include "5weaptype/5weaptype.h"

// Ring of projected gun points shared by the functions below, with entry 0 the oldest and the last
// entry the newest. HudPathRecord shifts it by one on each call; HudPathPointAtRange and
// HudPathDraw only read it and skip entries whose valid flag is clear.
HudPathHistory HudPath{};

namespace {

constexpr int32_t C = kHudTextColour;
// World units are centimetres: 365760 / 12000 is 30.48 to the foot.
constexpr double kGunRange = 365760.0;  // twelve thousand feet

// Offsets from the anchor given to hud::Segments, in fractions of the display width. Arc radii in
// this code count 1/320 of that width, so 0.078125 here equals 25 of those units.
const Segment2 kBigX[2] = {{-0.078125, -0.05859375, 0.078125, 0.05859375},
                           {0.078125, -0.05859375, -0.078125, 0.05859375}};
const Segment2 kCornerBrackets[8] = {
    {-0.0125, -0.0125, -0.00625, -0.0125}, {0.00625, -0.0125, 0.0125, -0.0125},
    {0.0125, -0.0125, 0.0125, -0.00625},   {0.0125, 0.00625, 0.0125, 0.0125},
    {0.0125, 0.0125, 0.00625, 0.0125},     {-0.00625, 0.0125, -0.0125, 0.0125},
    {-0.0125, 0.0125, -0.0125, 0.00625},   {-0.0125, -0.00625, -0.0125, -0.0125}};
const Segment2 kLockSquare[4] = {{-0.01875, -0.01875, 0.01875, -0.01875},
                                 {0.01875, -0.01875, 0.01875, 0.01875},
                                 {0.01875, 0.01875, -0.01875, 0.01875},
                                 {-0.01875, 0.01875, -0.01875, -0.01875}};
// The points reach 0.021875, a little past the 0.01875 sides of kLockSquare, so both can be read
// when they are drawn on the same contact.
const Segment2 kLockDiamond[4] = {{0, -0.021875, 0.021875, 0},
                                  {0.021875, 0, 0, 0.021875},
                                  {0, 0.021875, -0.021875, 0},
                                  {-0.021875, 0, 0, -0.021875}};
// The order matters: HudGpsTargets passes all 8 for the selected target but only the first 4 for
// the others, which therefore get just the arrowheads above and below.
const Segment2 kArrowheads[8] = {
    {0, -0.00625, -0.00625, -0.01875}, {0, -0.00625, 0.00625, -0.01875},
    {0, 0.00625, -0.00625, 0.01875},   {0, 0.00625, 0.00625, 0.01875},
    {-0.00625, 0, -0.01875, -0.00625}, {-0.00625, 0, -0.01875, 0.00625},
    {0.00625, 0, 0.01875, -0.00625},   {0.00625, 0, 0.01875, 0.00625}};
const Segment2 kVehicleBox[4] = {{-0.01875, -0.009375, 0.01875, -0.009375},
                                 {0.01875, -0.009375, 0.01875, 0.009375},
                                 {0.01875, 0.009375, -0.01875, 0.009375},
                                 {-0.01875, 0.009375, -0.01875, -0.009375}};
const Segment2 kVehicleCorners[8] = {
    {-0.0125, -0.00625, -0.009375, -0.00625}, {-0.0125, -0.00625, -0.0125, -0.003125},
    {0.0125, -0.00625, 0.009375, -0.00625},   {0.0125, -0.00625, 0.0125, -0.003125},
    {0.0125, 0.00625, 0.0125, 0.003125},      {0.0125, 0.00625, 0.009375, 0.00625},
    {-0.0125, 0.00625, -0.0125, 0.003125},    {-0.0125, 0.00625, -0.009375, 0.00625}};
// The four cross arms must stay ahead of the four box sides, because HudArTargets draws unselected
// stations with the first 4 segments only, a cross without its box.
const Segment2 kEmitterCrossBox[8] = {
    {0, -0.00625, 0, -0.01875},          {0, 0.00625, 0, 0.01875},
    {-0.00625, 0, -0.01875, 0},          {0.00625, 0, 0.01875, 0},
    {-0.0125, -0.0125, 0.0125, -0.0125}, {0.0125, -0.0125, 0.0125, 0.0125},
    {0.0125, 0.0125, -0.0125, 0.0125},   {-0.0125, 0.0125, -0.0125, -0.0125}};
const Segment2 kCentreDot[1] = {{0, 0, 0, 0}};

// The target-speed noise has a generator of its own: drawing must never move
// the game's random numbers, or a run would not repeat when frames are drawn
// differently.
struct Noise {
  // s is the smoothed value that is read out, and g is the goal it drifts towards.
  double s = 0.0, g = 0.0;
  uint32_t seed = 1;
  // Linear congruential step; the unsigned seed wraps by design. The result is the 15 bits above
  // the low 16, so 0 to 32767: seed 1 gives 16838 first.
  int32_t Next() {
    seed = seed * 1103515245u + 12345u;
    return int32_t((seed >> 16) & 0x7FFF);
  }
};
Noise g_noise;

// Row 2 of an orientation is the object's forward axis, which is how Ahead and HudAspectFlag use
// it.
Vec Row(const Matrix& m, int r) { return Vec{m.m[r][0], m.m[r][1], m.m[r][2]}; }

// A live, not free task of a handle, or null.
Task* LiveTask(TaskHandle h) {
  // h is this function's own copy, so the lookup cannot alter the caller's handle. Priority -1
  // marks a task that is being freed, and such a task counts as gone.
  Task* t = TaskHandleGet(&h);
  return t && t->priority != -1 ? t : nullptr;
}

}  // namespace

// Fills the HUD's view of the selected store from the aircraft's own data. Both failure returns
// come before the first write, so out is untouched when the result is false.
bool HudStoresWeapon(Task* t, HudWeapon* out) {
  AircraftData* d = PlaneData(t);
  if (!d) return false;
  const int32_t type = d->stores.selectedType;
  if (type < 0 || type >= kWeaponTypes) return false;
  const WeaponType& w = WeaponTypeGet(type);
  out->name = w.label;
  out->count = StoresCount(&d->stores, type);
  // HudWeaponCues tests for a count of exactly 0, so a negative count would pass there as
  // ammunition.
  if (out->count < 0) out->count = 0;
  out->kind = w.kind;
  out->guidance = w.guidance;
  // Sensor index 0 or one outside the table gives a cone of 0, which shrinks the seeker circle to
  // nothing.
  out->seekerCone = w.sensor > 0 && w.sensor < kWeaponSensors ? WeaponSensorGet(w.sensor).cone : 0.0;
  out->minRange = PlaneWeaponMinRange(t);
  out->maxRange = PlaneWeaponMaxRange(t);
  out->unlimited = SessionUnlimitedAmmo(t);
  // The weapon step's cues of this tick: release allowed, the seeker's
  // lock, and the bay or attitude that forbids a release.
  out->shootCue = d->stores.inRange;
  out->seekerTrack = d->stores.lockFlag;
  out->releaseInhibit = d->stores.cannotFire;
  out->designatedPoint = d->groundSensor.aimPoint;
  return true;
}

namespace {

// Asks the installed weapon source. The result is cleared first, so the caller holds default
// values even when no source is set or it reports no weapon.
bool SelectedWeapon(Task* t, HudWeapon* out) {
  const HudSources& s = HudGetSources();
  *out = HudWeapon{};
  return s.weapon && s.weapon(t, out);
}

double HorizontalDistance(const Vec& a, const Vec& b) {
  const double dx = a.x - b.x, dy = a.y - b.y;
  return std::sqrt(dx * dx + dy * dy);
}

// Point at the given distance along the nose, regardless of where the aircraft is moving. The cues
// use 1e6, which is 10 km.
void Ahead(const Task* t, double distance, Vec* out) {
  Vec f = Row(t->orientation, 2);
  VecScale(f, distance);
  VecAdd(*out, t->position, f);
}

// The projection's camera turned on a world point (x right, y up, z ahead).
Vec CameraSpace(const Vec& p) {
  Vec d;
  VecSub(d, p, ViewProjection.cameraPosition);
  MatRotate(d, ViewProjection.cameraOrientation);
  return d;
}

// Moves a along the line to b onto the plane z = 5, but only when b lies beyond it. With a.z = 1
// and b.z = 9, k is 4 / 8, so a moves halfway. It handles one end, so HudLine3d calls it twice
// with the ends swapped.
void HudClipNear(Vec* a, const Vec& b) {
  if (a->z < 5.0 && b.z > 5.0) {
    const double k = (5.0 - a->z) / (b.z - a->z);
    a->x += (b.x - a->x) * k;
    a->y += (b.y - a->y) * k;
    a->z += (b.z - a->z) * k;
  }
}

// Perspective projection to display fractions, with the centre at (0.5, 0.375) and y growing
// downwards, hence the minus. It divides by p.z, so callers must reject points at or behind the
// eye first.
Vec2 HudProjectCamera(const Vec& p) {
  const Graf2dContext& c = HudContext();
  const double w = c.width > 0 ? c.width : 1;
  return Vec2{0.5 + (ViewProjection.scaleX * p.x / p.z) / w,
              0.375 - (ViewProjection.scaleY * p.y / p.z) * c.aspect / w};
}

// The format must take exactly one string. Longer results are cut to 95 characters.
void TextAt(double x, double y, int32_t colour, const char* format, const char* value) {
  char text[96];
  std::snprintf(text, sizeof text, format, value);
  hud::Text(text, x, y, colour, 0);
}

// The common pattern of the three ground lists.
void GroundList(Task* t, const ContactList& list, int32_t kind, const Segment2* selected,
                int32_t selectedCount, const Segment2* other, int32_t otherCount) {
  // Each caller returns early when hud::Data gives null, so d is not tested again here.
  AircraftData* d = hud::Data(t);
  Task* chosen = LiveTask(list.selected);
  // The text block needs master mode 1 and the sensor mode that matches this list. Kind 0 adds a
  // time to go, kind 1 the target's speed, and kind 2 shows name and range only.
  if (d->masterMode == 1 && d->groundSensor.mode == kind && chosen) {
    const char* name = chosen->taskDef ? chosen->taskDef->name : "";
    TextAt(0.875, 0.528125, C, "%s", name);
    TextAt(0.875, 0.553125, C, "R:%s",
           FormatDistance(false, HorizontalDistance(t->position, chosen->position)));
    if (kind == 0) {
      // Velocity is distance per tick, so distance over speed gives ticks: 300000 units at 300 per
      // tick is 1000 ticks. An aircraft at rest gets no time, which avoids the division by zero.
      const double speed = VecLength(t->velocity);
      if (speed != 0.0) {
        const ClockTime c =
            TicksToClock(int32_t(HorizontalDistance(t->position, chosen->position) / speed));
        char text[32];
        std::snprintf(text, sizeof text, "T:%02d:%02d:%02d", c.hours, c.minutes, c.seconds);
        hud::Text(text, 0.875, 0.578125, C, 0);
      }
    } else if (kind == 1) {
      TextAt(0.875, 0.578125, C, "S:%s", FormatSpeed(false, VecLength(chosen->velocity)));
    }
  }
  // The reported count may exceed the array, so the loop stops at its size.
  const int32_t n = list.count < kSensorContacts ? list.count : kSensorContacts;
  for (int32_t i = 0; i < n; ++i) {
    Task* task = LiveTask(list.contacts[i]);
    Vec2 at;
    if (!task || !hud::Project(task->position, &at)) continue;
    if (task == chosen)
      hud::Segments(selected, selectedCount, at);
    else
      hud::Segments(other, otherCount, at);
  }
}

// The side colours of the plot and the object markers.
void MarkSquare(const Vec& p, int32_t colour) {
  // Corners run around the square so that (i + 1) % 4 joins neighbours and closes the outline. It
  // lies flat at the object's height, 500 units on a side.
  const Vec c[4] = {{p.x + 250, p.y + 250, p.z},
                    {p.x + 250, p.y - 250, p.z},
                    {p.x - 250, p.y - 250, p.z},
                    {p.x - 250, p.y + 250, p.z}};
  for (int i = 0; i < 4; ++i) HudLine3d(HudContext(), c[i], c[(i + 1) % 4], colour);
}

// Draws a triangle whose tip is where the object will be in 15 ticks at its present velocity. The
// base is perpendicular to both the velocity and the line of sight, so the triangle turns its
// broad side to the viewer.
void MarkArrow(const Task* task, const Vec& eye, int32_t colour) {
  Vec tip = task->velocity;
  VecScale(tip, 15.0);
  VecAdd(tip, tip, task->position);
  Vec toward, side;
  VecSub(toward, task->position, eye);
  VecCross(side, task->velocity, toward);
  // The cross product is zero when the object stands still or moves straight along the line of
  // sight. It has no direction to scale then, and the triangle collapses to a line or a point.
  if (!VecIsZero(side)) VecSetLength(side, 250.0);
  Vec a, b;
  VecAdd(a, task->position, side);
  VecSub(b, task->position, side);
  HudLine3d(HudContext(), tip, a, colour);
  HudLine3d(HudContext(), a, b, colour);
  HudLine3d(HudContext(), b, tip, colour);
}

}  // namespace

// ---- the gun path history ----

void HudPathReset() { std::memset(&HudPath, 0, sizeof HudPath); }

// Adds a round fired now and moves the older ones on by one tick of their own velocity, in a
// straight line without drop. A round recorded at x = 0 with velocity 100 stands at 300 three
// calls later, so the path is right only with one call per tick.
void HudPathRecord(const Vec& position, const Vec& velocity) {
  HudPathEntry* e = HudPath.entry;
  // Runs upwards so that each entry is read before it is overwritten; downwards, the newest entry
  // would spread through the whole array. The old entry 0 drops out.
  for (int i = 0; i < kHudPathEntries - 1; ++i) {
    VecAdd(e[i].position, e[i + 1].position, e[i + 1].velocity);
    e[i].velocity = e[i + 1].velocity;
    e[i].valid = e[i + 1].valid;
  }
  e[kHudPathEntries - 1] = HudPathEntry{position, velocity, {0.0, 0.0}, 1};
}

// Finds where along the path the rounds are at the target's distance. The zero vector means no
// point, and HudWeaponCues then draws no reticle.
Vec HudPathPointAtRange(const Vec& point, double range) {
  const HudPathEntry* e = HudPath.entry;
  for (int i = 0; i < kHudPathEntries; ++i) {
    if (!e[i].valid) continue;
    Vec d;
    VecSub(d, e[i].position, point);
    // The scan goes from oldest to newest, so the first hit is the farthest-aged round inside the
    // range. With entries at 1500, 1200 and 900 and a range of 1000, the third is returned. A hit
    // on entry 0 yields the zero vector.
    if (VecLengthSq(d) < range * range) return i > 0 ? e[i].position : Vec{0.0, 0.0, 0.0};
  }
  // No valid entry is inside the range, so the oldest round stands in, provided the history has
  // filled up that far.
  return e[0].valid ? e[0].position : Vec{0.0, 0.0, 0.0};
}

void HudPathDraw() {
  // The last segment ends at the second newest entry, so the round just recorded is not joined to
  // the path.
  for (int i = 0; i < kHudPathEntries - 2; ++i)
    if (HudPath.entry[i].valid && HudPath.entry[i + 1].valid)
      HudLine3d(HudContext(), HudPath.entry[i].position, HudPath.entry[i + 1].position, C);
}

void HudLine3d(const Graf2dContext&, const Vec& a0, const Vec& b0, int32_t colour) {
  Vec a = CameraSpace(a0), b = CameraSpace(b0);
  HudClipNear(&a, b);
  HudClipNear(&b, a);
  // A line that crosses the near plane now starts at z = 5. One with both ends in front of that
  // plane was left unclipped, and this test drops it before the projection can divide by zero or a
  // negative depth.
  if (a.z < 1.0 || b.z < 1.0) return;
  const Vec2 p = HudProjectCamera(a), q = HudProjectCamera(b);
  hud::Line(p.x, p.y, q.x, q.y, colour);
}

// ---- weapon text and cues ----

void HudWeaponText(Task* t, int32_t align, double x, double y) {
  HudWeapon w;
  if (!hud::Data(t) || !SelectedWeapon(t, &w)) return;
  char text[96];
  std::snprintf(text, sizeof text, "%s  %d", w.name.c_str(), w.count);
  hud::Text(text, x, y, C, align);
}

// Draws a fixed vertical scale and, when the target is between the limits, a caret on it: maximum
// range at the top, minimum at the bottom. With limits 1000 and 5000 and a distance of 2000, f is
// 0.75 and the caret sits three quarters down.
void HudRangeStaple(Task* t, Task* target, double mn, double mx) {
  hud::Instrument("staple");
  const Vec2 at{0.3125, 0.28125};
  const double d = VecDistance(t->position, target->position);
  // The strict comparisons also guarantee that mx exceeds mn, so the division below cannot be by
  // zero.
  if (mn < d && d < mx) {
    double f = 1.0 - (d - mn) / (mx - mn);
    f = f < 0.0 ? 0.0 : f > 1.0 ? 1.0 : f;
    const double y = 0.1875 * f;
    const Segment2 caret[2] = {{-0.015625, y - 0.015625, 0, y}, {-0.015625, y + 0.015625, 0, y}};
    hud::Segments(caret, 2, at);
  }
  const Segment2 staple[3] = {
      {-0.015625, 0, 0, 0}, {0, 0, 0, 0.1875}, {0, 0.1875, 0.015625, 0.1875}};
  hud::Segments(staple, 3, at);
}

// Places a flag on a circle of radius r, in 1/320 of the width, to show the target's aspect. The
// target's heading is reversed before it is taken from the bearing, so a target pointing at us
// puts the flag at the top and one flying directly away puts it at the bottom.
void HudAspectFlag(Task* t, Task* target, const Vec2& centre, double r) {
  hud::Instrument("aspect");
  const double b =
      HudHeadingOf(target->position.x - t->position.x, target->position.y - t->position.y);
  const Vec f = Row(target->orientation, 2);
  const double h = HudHeadingOf(f.x, f.y) + M_PI;
  const double a = b - h;
  const Vec2 at{centre.x + std::sin(a) * r / 320.0, centre.y - std::cos(a) * r / 320.0};
  Segment2 flag[2] = {{0, 0, 0, -0.015625}, {0, 0, 0.015625, -0.015625}};
  for (Segment2& s : flag) SegmentRotate(&s, std::sin(a), std::cos(a));
  hud::Segments(flag, 2, at);
}

// Draws the cues of the selected weapon. Kind 0 is the gun; for other kinds the guidance value
// picks the symbols, and an unlisted value gets a plain mark along the nose.
void HudWeaponCues(Task* t) {
  AircraftData* d = hud::Data(t);
  if (!d) return;
  hud::Instrument("weapon");
  // 1.
  Task* target = LiveTask(d->radar.lock);
  // 2.
  HudWeapon w;
  if (d->onGround || !SelectedWeapon(t, &w)) return;
  if (w.count == 0 && !w.unlimited) return;
  const Vec2 centre{0.5, 0.375};
  Vec2 at;
  // 3.
  if (w.kind == 0) {
    double range = kGunRange;
    // Zero stands for no aiming point. In master mode 0 without a lock it stays so, and only the
    // path is drawn; in other modes the point along the nose replaces it.
    Vec p{0.0, 0.0, 0.0};
    if (target) {
      range = VecDistance(t->position, target->position);
      p = HudPathPointAtRange(t->position, range);
    }
    if (d->masterMode == 0) {
      hud::Instrument("gun path");
      HudPathDraw();
    } else
      Ahead(t, 1e6, &p);
    if (!VecIsZero(p) && hud::Project(p, &at)) {
      hud::Instrument("reticle");
      hud::Reticle("gun");
      hud::Arc(0.0, 2.0 * M_PI, 15.0, at);
      hud::Segments(kCentreDot, 1, at);
      if (d->masterMode == 0) {
        // Shows the weapon's maximum range as a small circle on a clock face of twelve thousand
        // feet. A maximum of 91440 gives k = 0.25, which is the three o'clock position. Radius 17
        // is 15 + 2, so the small circle touches the ring from outside.
        double k = w.maxRange / kGunRange;
        k = k < 0.0 ? 0.0 : k > 1.0 ? 1.0 : k;
        const double m = k * 2.0 * M_PI;
        hud::Arc(0.0, 2.0 * M_PI, 2.0,
                 Vec2{at.x + std::sin(m) * 17.0 / 320.0, at.y - std::cos(m) * 17.0 / 320.0});
        if (target) {
          HudAspectFlag(t, target, at, 15.0);
          if (range > 0.0 && range < kGunRange) {
            // HudAspectFlag has switched the instrument to its own, so it is set back before the
            // range arc.
            hud::Instrument("reticle");
            const Graf2dContext& c = HudContext();
            // Three arcs with slightly smaller radii make a thick band inside the ring. At width
            // 640 and aspect 1, q is 0.25 and the radii are 14.75, 14.5 and 14.25. The sweep is
            // the range's share of a full turn.
            const double q = 160.0 * c.aspect / c.width;
            for (int i = 1; i <= 3; ++i)
              hud::Arc(0.0, range * 2.0 * M_PI / kGunRange, 15.0 - i * q, at);
          }
        }
      }
    }
  } else if (w.guidance == 1) {
    hud::Reticle("seeker");
    // Forty radius units for each unit of cone, cut to a whole number: a cone of 0.5 gives 20.
    const int32_t r = int32_t(w.seekerCone * 0.125 * 320.0);
    hud::Arc(0.0, 2.0 * M_PI, r, centre);
    if (w.releaseInhibit) hud::Segments(kBigX, 2, centre);
    if (target) {
      HudRangeStaple(t, target, w.minRange, w.maxRange);
      HudAspectFlag(t, target, centre, r);
    }
  } else if (w.guidance == 2) {
    hud::Reticle("designated");
    if (hud::ProjectDepth(w.designatedPoint, &at, 1.0)) {
      hud::Arc(0.0, 2.0 * M_PI, 5.0, at);
      hud::Line(flightPathMarkerPos.x, flightPathMarkerPos.y, at.x, at.y);
    }
    if (w.releaseInhibit) hud::Segments(kBigX, 2, flightPathMarkerPos);
  } else if (w.guidance == 3) {
    hud::Reticle("emitter");
    if (w.releaseInhibit) hud::Segments(kBigX, 2, flightPathMarkerPos);
    // The range comes from the selected ground station here, not from the radar lock.
    const ContactList& ar = d->groundSensor.stations;
    if (Task* e = LiveTask(ar.selected)) HudRangeStaple(t, e, w.minRange, w.maxRange);
  } else {
    Vec p;
    Ahead(t, 1e6, &p);
    if (hud::Project(p, &at)) {
      hud::Reticle("boresight");
      hud::Arc(0.0, 2.0 * M_PI, 15.0, at);
      hud::Segments(kCentreDot, 1, at);
    }
  }
  // 4.
  if (w.shootCue && (SchedGameTicks & 8)) hud::Text("SHOOT", 0.5, 0.5625, C, 2);
}

// ---- targets ----

void HudNoiseReset() { g_noise = Noise{}; }
double HudNoiseValue() { return g_noise.s; }

void HudRadarTargets(Task* t) {
  AircraftData* d = hud::Data(t);
  if (!d) return;
  hud::Instrument("radar");
  // 1.
  if (SchedIsRunning()) {
    // A new goal between -1 and 1 is drawn on about one call in 128. The generator stands still
    // while the scheduler is stopped, so the reading freezes in a pause.
    if ((g_noise.Next() & 127) == 0) g_noise.g = g_noise.Next() / 32767.0 * 2.0 - 1.0;
    // The weights add up to 1, so s stays between -1 and 1 and the displayed speed is off by 7
    // percent at most. From 0 towards a goal of 1 it goes 0.02, then 0.0396.
    g_noise.s = g_noise.s * 0.98 + g_noise.g * 0.02;
  }
  Task* target = LiveTask(d->radar.lock);
  // 2.
  if (d->masterMode == 0 && target) {
    hud::Text(TaskDisplayName(target), 0.875, 0.528125, TaskLabelColour(target, 1), 0);
    TextAt(0.875, 0.553125, C, "R:%s",
           FormatDistance(false, VecDistance(t->position, target->position)));
    TextAt(0.875, 0.578125, C, "S:%s",
           FormatSpeed(false, VecLength(target->velocity) * (1.0 + 0.07 * g_noise.s)));
  }
  // 3.
  HudWeapon w;
  const bool weapon = SelectedWeapon(t, &w);
  const HudSources& s = HudGetSources();
  const int32_t n = d->radar.count < kSensorContacts ? d->radar.count : kSensorContacts;
  for (int32_t i = 0; i < n; ++i) {
    Task* c = LiveTask(d->radar.contacts[i]);
    // An installed source decides what counts as a radar contact; the task's own test is used only
    // without one.
    if (!c || !(s.isRadarContact ? s.isRadarContact(c) : TaskIsRadarContact(c, 1) != 0)) continue;
    Vec2 at;
    if (!hud::Project(c->position, &at)) continue;
    // Contacts projected outside the display are held at its edge. The height limit is 0.75
    // because y is also measured in display widths.
    at.x = at.x < 0.0 ? 0.0 : at.x > 1.0 ? 1.0 : at.x;
    at.y = at.y < 0.0 ? 0.0 : at.y > 0.75 ? 0.75 : at.y;
    if (c == target) {
      hud::Segments(kLockSquare, 4, at);
      if (weapon && w.seekerTrack) hud::Segments(kLockDiamond, 4, at);
      Vec own, other;
      // Steps both aircraft back one tick; the distance then minus the distance now is the closing
      // speed. A change from 1000 to 990 gives 10, and a negative value means the two are
      // separating.
      VecSub(own, t->position, t->velocity);
      VecSub(other, c->position, c->velocity);
      const double closing = VecDistance(own, other) - VecDistance(t->position, c->position);
      char text[32];
      std::snprintf(text, sizeof text, "%s", FormatSpeed(false, closing));
      hud::Text(text, at.x, at.y + 0.025, C, 2);
    } else {
      hud::Segments(kCornerBrackets, 8, at);
    }
  }
}

void HudGpsTargets(Task* t) {
  AircraftData* d = hud::Data(t);
  if (!d) return;
  hud::Instrument("gps");
  GroundList(t, d->groundSensor.targets, 0, kArrowheads, 8, kArrowheads, 4);
}

void HudIrTargets(Task* t) {
  AircraftData* d = hud::Data(t);
  if (!d) return;
  hud::Instrument("ir");
  GroundList(t, d->groundSensor.vehicles, 1, kVehicleBox, 4, kVehicleCorners, 8);
}

void HudArTargets(Task* t) {
  AircraftData* d = hud::Data(t);
  if (!d) return;
  hud::Instrument("ar");
  GroundList(t, d->groundSensor.stations, 2, kEmitterCrossBox, 8, kEmitterCrossBox, 4);
}

void HudMarkObjects(Task* t) {
  AircraftData* d = hud::Data(t);
  if (!d) return;
  hud::Instrument("markers");
  const CameraState* camera = CameraGet(0);
  // MarkArrow needs the viewer's position to turn its triangles; the projection's camera serves
  // when camera 0 does not exist.
  const Vec eye = camera ? camera->position : ViewProjection.cameraPosition;
  auto mark = [&](const TaskHandle* list, int32_t count, int32_t colour, bool arrow, bool side) {
    const int32_t n = count < kSensorContacts ? count : kSensorContacts;
    for (int32_t i = 0; i < n; ++i) {
      Task* task = LiveTask(list[i]);
      // Leaves out the local player's own aircraft.
      if (!task || task->player == uint8_t(TaskLocalMachine)) continue;
      const int32_t c = side ? SideColour(task->side) : colour;
      if (arrow)
        MarkArrow(task, eye, c);
      else
        MarkSquare(task->position, c);
    }
  };
  // Radar contacts take the colour of their side, so the 0 passed here is ignored.
  mark(d->radar.contacts, d->radar.count, 0, true, true);
  mark(d->groundSensor.targets.contacts, d->groundSensor.targets.count, 13, false, false);
  mark(d->groundSensor.vehicles.contacts, d->groundSensor.vehicles.count, 7, true, false);
  mark(d->groundSensor.stations.contacts, d->groundSensor.stations.count, 3, false, false);
}
