// The flight model: the air past the aircraft, the force model of its craft
// kind, the slow systems (throttle spool, gear, flaps, smoothed controls) and
// the terrain contacts of its wheels and hull. Main thread only.
#include <cmath>

#include "0error/0error.h"
#include "0file/0file.h"
#include "0force/0force.h"
#include "0kbd/0kbd.h"
#include "1model/1model.h"
#include "2world/2world.h"
#include "2world/2worldfile.h"
#include "5plane/5plane.h"
#include "5session/5session.h"

namespace {

constexpr double kPi = 3.14159265358979323846;
// Maps a draw of 0..32767 to 1..-1 when used as 1 - r * kRandomToUnit: 0 gives 1, 32767 gives -1.
constexpr double kRandomToUnit = 6.103701895199438e-05;  // 2 / 32767
constexpr double kThrustScale = 1.088888888888889;
// Stands in for a contact type's fullDepth when a point has no type. GroundRespond also weakens
// the response of any point less deep than this.
constexpr double kFullDepth = 20.0;
constexpr uint8_t kMaterialRunway = 5;

double Clamp(double v, double lo, double hi) { return v < lo ? lo : v > hi ? hi : v; }

Task* g_task = nullptr;
// Set by FlightModelStep for the length of one step and null outside it. The three force models
// read the aircraft through it without a check, so they must be called from inside the step.
AircraftData* g_data = nullptr;

// The force effects' memory, shared by the player aircraft: the last jolt's
// tick, the ground flags of the last step and which effects were started.
struct ForceMemory {
  int32_t joltTick = 0;
  int32_t onGround = 0, onRunway = 0;
  bool rumble = false, centring = false;
};
ForceMemory g_force;

// The joystick feels impacts, the runway and the ground through the stick.
void ForceEffects(const AircraftData* d) {
  // A stored tick later than the current one means the tick counter has started again. Without the
  // reset to 0 the next jolt would wait until the counter caught up.
  ForceMemory& f = g_force;
  // 1. The jolt of an impact.
  if (f.joltTick > SchedGameTicks) f.joltTick = 0;
  const Vec& iv = d->view.impactVector;
  // The squared length times a million, so the limit of 500 below is an impact vector about 0.0224
  // long. Ticks are whole numbers, so two jolts lie at least 8 ticks apart.
  const double m = VecLengthSq(iv) * 1000.0 * 1000.0;
  if (!VecIsZero(iv) && m > 500.0 && SchedGameTicks > f.joltTick + 7.5) {
    // The angle in degrees between the impact and the body's backward axis, 0 to 180. The zero
    // test above keeps the division valid, and the clamp keeps rounding from pushing acos out of
    // its range.
    const double c = Clamp(-iv.z / VecLength(iv), -1.0, 1.0);
    const int32_t direction = int32_t(std::lround(std::acos(c) * 180.0 / kPi));
    int32_t magnitude[1] = {int32_t(std::lround((m - 500.0) * 0.5))};
    ForcePlayEffect(0, &direction, magnitude, nullptr, 0);
    f.joltTick = SchedGameTicks;
  }
  // 2. The rumble: on the runway its period shortens with speed.
  const double kmh = d->speed * 1.08;
  if (d->onRunway && (d->throttle > 0.3 || d->speed != 0.0)) {
    // At speed 100 kmh is 108 and the period (20 - 6.48) * 10000 = 135200. From about speed 278 it
    // stays at the lower limit, 20000.
    const int32_t period = int32_t(Clamp(20.0 - 0.06 * kmh, 2.0, 20.0) * 10000.0);
    // A rumble already running in the same runway state is only refreshed, on ticks that divide by
    // 16. A change of state takes the other branch and starts the effect at once.
    if (f.rumble && d->onRunway == f.onRunway) {
      if (SchedGameTicks % 16 == 0) ForcePlayEffect(2, nullptr, nullptr, &period, 1);
    } else {
      ForcePlayEffect(2, nullptr, nullptr, &period, 0);
      f.rumble = true;
    }
  } else if (d->speed <= 1.0) {
    if (f.rumble) ForceStopEffect(2);
    f.rumble = false;
  } else if (d->onGround != f.onGround || !f.rumble) {
    int32_t magnitude[1] = {900};
    const int32_t period = 20000;
    ForcePlayEffect(2, nullptr, magnitude, &period, 0);
    f.rumble = true;
  }
  // 3. The stick centres harder on the ground.
  if (d->onGround != f.onGround || !f.centring) {
    // One set of five values for the air and one for the ground. The effect is sent on the first
    // call and when the ground flag changes, not every tick.
    int32_t air[5] = {0, 250, 250, 1000, 1000}, ground[5] = {0, 900, 900, 8500, 8500};
    ForcePlayEffect(1, nullptr, d->onGround ? ground : air, nullptr, 0);
    f.centring = true;
  }
  // 4.
  f.onGround = d->onGround;
  // The flags are stored last because the rumble and centring tests above compare the aircraft
  // with the state of the previous step.
  f.onRunway = d->onRunway;
}

// Body axes from world axes and back (the orientation's rows are the body axes).
Vec ToBody(Vec v, const Task* t) {
  MatRotate(v, t->orientation);
  return v;
}
Vec ToWorld(Vec v, const Task* t) {
  MatRotateInv(v, t->orientation);
  return v;
}

// Feeds one flat area to the simulation. Point, normal and air are in body axes, and the
// coefficient already holds the area with its stall, damage and flap factors.
void Surface(SimBody* body, const Vec& point, const Vec& normal, double coefficient, const Vec& air,
             double airspeed, const Vec& offset) {
  SimSurface s{point, normal, coefficient};
  SimSurfaceForce(body, &s, air, airspeed, offset);
}

// The world height (z, down) of the aircraft's lowest contact point.
double LowestPoint(const Task* task, const AircraftData* d) {
  // The position is not added, so the result is a distance below the aircraft's origin; z points
  // down, hence the maximum. A type without points returns -1e300, which StandsOnTheGround then
  // takes as not standing.
  double lowest = -1e300;
  for (int32_t i = 0; i < d->planeType->simpointCount; ++i) {
    SimContactPoint p{};
    AircraftSimpointGet(d, &p, i);
    Vec w{p.x, p.y, p.z};
    MatRotateInv(w, task->orientation);
    lowest = std::max(lowest, w.z);
  }
  return lowest;
}

// An aircraft set down on its wheels has no wheel contact yet on its first
// tick (its contacts run after the forces): its lowest point at the ground
// tells that it stands.
bool StandsOnTheGround(const Task* task, const AircraftData* d) {
  // An origin 180 above the ground with its lowest point 179.5 below it leaves 0.5, so the
  // aircraft stands. The height test comes first and saves turning all the points when high up.
  return d->heightAboveGround < 5000.0 && d->heightAboveGround - LowestPoint(task, d) <= 1.0;
}

void LowTurbulence(Task* task, AircraftData* d, SimBody* body) {
  if (d->planeType->craft == CRAFT_EJECTMAN) return;
  // Slowness from 0.375 at rest down to 0 at speed 277.78; a faster aircraft leaves here without
  // drawing random numbers.
  double e = (277.78 - d->speed) * 0.00135;
  if (e <= 0.0) return;
  e = std::min(e, 1.0);
  // Nearness to the ground: 1 up to a height of 10000, 0.5 at 15000 and 0 from 20000.
  const double h = Clamp(1.0 - (d->heightAboveGround - 10000.0) * 0.0001, 0.0, 1.0);
  const int32_t r1 = RandomInt(), r2 = RandomInt();
  // Only an even draw gives a new bump, so an old value is often held for several ticks. Both
  // numbers are drawn before either is used, which keeps the count of draws the same in each case.
  if (r1 % 2 == 0) d->bumpX = 1.0 - r1 * kRandomToUnit;
  if (r2 % 2 == 0) d->bumpY = 1.0 - r2 * kRandomToUnit;
  // A bump on the first tick of a jet standing at its start point set it
  // sliding sideways on its springs and turned it off its heading; the
  // numbers are still drawn, so the game's random sequence stays as it was.
  if (StandsOnTheGround(task, d)) return;
  // The added 0.15 leaves some turbulence high up. At rest near the ground f is 0.525 * 1.15 =
  // 0.604, so the vertical bump reaches about 3.6 and the sideways one 0.9.
  const double f = (e + 0.15) * (h + 0.15);
  body->accel.x += d->bumpX * f * 1.5;
  body->accel.y += d->bumpY * f * 6.0;
}

void AeroPlane(SimBody* body, Task* task, double airspeed, const Vec& air) {
  AircraftData* d = g_data;
  const PlaneType* T = d->planeType;
  const double* dmg = d->damage.part;
  // 1.
  const double s = Clamp(0.0024 * d->speed, 0.0, 1.0);
  // Flaps help most when slow: full flaps give 1.6 at rest, 1.3 at speed 208 and nothing from
  // about 417.
  const double flapFactor = 1.0 + 0.6 * d->flaps * (1.0 - s);
  // 2.
  double lift = 1.0;
  // These limits are what the body held on entry; step 4 refills them from the plane type only
  // afterwards. Moving that refill above this test would change which values decide the stall.
  if (airspeed < body->stallSpeed) {
    const double r = (airspeed - body->zeroLiftSpeed) / (body->stallSpeed - body->zeroLiftSpeed);
    // Lift falls with the square of the way from stall speed to zero-lift speed: halfway between
    // them it is 0.02 + 0.98 * 0.25 = 0.265.
    lift = 0.02 + 0.98 * Clamp(r * r, 0.0, 1.0);
  }
  // 3.
  const Vec offset = FlightPressureOffset(air, task->defSerial);
  // 4.
  const double damp = 0.9917 - 0.00083 * d->speed;
  // The faster the aircraft, the more rotation is lost: at speed 400 the factor is 0.9917 - 0.332
  // = 0.66. FlightModelStep multiplies by a further 0.918 after the contacts.
  body->spinX *= damp;
  body->spinY *= damp;
  body->spinZ *= damp;
  // Cleared before the contacts of the same step, where HullTouch sets it again; between steps it
  // therefore tells whether a hull point touched in the last one.
  d->hullContact = 0;
  body->stallSpeed = T->stallSpeed;
  body->zeroLiftSpeed = T->zeroLiftSpeed;
  // 5. The bumps are up to three times gravity: on the wheels they would
  // throw a resting aircraft metres into the air, so they act in the air only.
  if (!SessionNoTurbulence() && !d->onGround) LowTurbulence(task, d, body);
  SimApplyGravity(task, body, body->mass);
  // 6.
  const double k = Clamp(1.0 + 0.00432 * air.z, 0.0, 1.0);
  double bx = 0.0, by = 0.0;
  // The buffet fades from full at no forward airspeed to none at about 231. On the ground or
  // faster than that no numbers are drawn, so this test also decides how far the random sequence
  // advances.
  if (k != 0.0 && !d->onGround) {
    const int32_t r1 = RandomInt(), r2 = RandomInt();
    // The offsets move the point where the thrust acts, so the buffet shakes the aircraft by
    // turning it and not by pushing it.
    bx = 2.5 * k * d->buffetX * T->gyrationY;
    by = 2.5 * k * d->buffetY * T->gyrationX;
    // About one draw in 32 picks a new target. The buffet then covers a tenth of the remaining
    // distance each tick, so it sways instead of jumping.
    if (r1 % 32 == 0) d->buffetTargetX = 1.0 - r1 * kRandomToUnit;
    if (r2 % 32 == 0) d->buffetTargetY = 1.0 - r2 * kRandomToUnit;
    d->buffetX += 0.1 * (d->buffetTargetX - d->buffetX);
    d->buffetY += 0.1 * (d->buffetTargetY - d->buffetY);
  }
  // 7. Low-speed guard: a slow aircraft well above the ground opens up.
  const double limit = d->gearCommand != 0.0 ? 208.33 : 354.17;
  if (-air.z < limit && !d->onGround && SchedGameTicks > 90 && d->heightAboveGround > 5000.0) {
    // With the gear up and a forward airspeed of 250, r is 0.6 + 104.17 / 354.17 = 0.89. At half
    // the limit it is 1.1, which is over 1 and so becomes full throttle. The command is only ever
    // raised here; FlightEngine, later in the step, puts it back to 0 when the fuel is gone.
    const double r = 0.6 + (limit + air.z) / limit;
    if (d->throttleCommand < r) {
      d->throttleCommand = r;
      if (r > 1.0) d->throttleCommand = T->maxThrottle;
    }
  }
  // 8.
  const double health = std::max(0.0, 1.0 - (dmg[6] + dmg[7]));
  // Both engines act as one thrust at one point. Undamaged it lies on the centre line; with part 6
  // at 0.5 and part 7 whole, half the thrust is left and its point moves half of engineX towards
  // +x, which turns the nose.
  const Vec point{(dmg[6] - dmg[7]) * T->engineX + bx, by + T->engineY, T->engineZ};
  const double thrust =
      kThrustScale * T->thrust * ThrottleThrustFactor(d->throttle) * body->thrustFactor * health;
  // Full pitch input with a thrustVectoring of 1 turns the thrust by pi / 8, or 22.5 degrees.
  const double angle = -T->thrustVectoring * d->pitchInput * 0.39269908170000006;
  const Vec force = angle == 0.0 ? Vec{0.0, 0.0, thrust}
                                 : Vec{0.0, std::sin(angle) * thrust, std::cos(angle) * thrust};
  SimApplyForceAt(body, point, force, 0);
  // 9.
  if (!VecIsZero(air)) {
    const double r = T->topSpeedAltitude != 0.0 ? d->heightAboveGround / T->topSpeedAltitude : 0.0;
    // The top speed is interpolated by height between the low and high values, then drawn towards
    // 416.67 as the air brake opens. Above topSpeedAltitude the ratio passes 1 and the line simply
    // continues.
    const double vmax = d->airbrake * 416.67 +
                        (1.0 - d->airbrake) * (T->topSpeedHigh * r + (1.0 - r) * T->topSpeedLow);
    const double v = d->speed / vmax;
    // At top speed this drag equals the thrust at maxThrottle, which is what holds the aircraft to
    // that speed. All three legs down raise it 1.75 times, so the balance falls to vmax /
    // sqrt(1.75), about 0.76 of it.
    const double magnitude =
        v * v * kThrustScale * T->thrust * body->thrustFactor * T->maxThrottle *
        (1.0 + 0.25 * (d->gearNose + d->gearLeft + d->gearRight) + 1.2 * d->flaps);
    // Air already points against the movement, so scaling it gives the drag its direction. The
    // zero test above protects the division by its length.
    Vec drag = air;
    VecScale(drag, magnitude / VecLength(air));
    SimApplyForce(body, drag);
  }
  // 10.
  const double p = 0.15707963268 * d->pitchInput * T->pitchAuthority;
  // The tail surfaces steer by tilting their normal: full pitch input with an authority of 1 tilts
  // it 9 degrees.
  const Vec tailNormal{0.0, std::cos(p), std::sin(p)};
  // Part 3 is the tail half on -x and part 4 the one on +x. Damage to one alone leaves their lift
  // uneven, so the aircraft rolls as well as losing pitch control.
  Surface(body, Vec{-T->tailX, T->tailY, T->tailZ}, tailNormal,
          lift * T->tailArea * (1.0 - dmg[3]) * flapFactor, air, airspeed, offset);
  Surface(body, Vec{T->tailX, T->tailY, T->tailZ}, tailNormal,
          lift * T->tailArea * (1.0 - dmg[4]) * flapFactor, air, airspeed, offset);
  // The wings tilt by opposite angles to roll. Dividing by flapFactor cancels its growth in the
  // wing coefficients below, so for small angles the flaps add lift without making the ailerons
  // stronger.
  const double a = d->rollInput * T->rollAuthority / 4096.0 / flapFactor;
  // A wing loses at most half its area to damage, unlike the tail and fin, which can lose all of
  // it.
  Surface(body, Vec{-T->wingX, T->wingY, T->wingZ}, Vec{0.0, std::cos(-a), std::sin(-a)},
          lift * T->wingArea * (1.0 - 0.5 * dmg[1]) * flapFactor, air, airspeed, offset);
  Surface(body, Vec{T->wingX, T->wingY, T->wingZ}, Vec{0.0, std::cos(a), std::sin(a)},
          lift * T->wingArea * (1.0 - 0.5 * dmg[2]) * flapFactor, air, airspeed, offset);
  if (lift * T->sideArea != 0.0)
    Surface(body, Vec{0.0, 0.0, 0.0}, Vec{1.0, 0.0, 0.0}, lift * T->sideArea, air, airspeed,
            offset);
  // Rudder travel shrinks with speed but keeps a tenth: the full 4.5 degrees at rest, for an
  // authority of 1, and 0.45 from about speed 926.
  const double q = Clamp(1.0 - 0.00108 * d->speed, 0.0, 1.0);
  const double y = (0.9 * q + 0.1) * kPi * 0.025 * d->yawInput * T->yawAuthority;
  Surface(body, Vec{0.0, T->finY, T->finZ}, Vec{std::cos(y), 0.0, std::sin(y)},
          lift * T->finArea * (1.0 - dmg[5]), air, airspeed, offset);
}

void AeroHelicopter(SimBody* body, Task* task, double, const Vec& air) {
  AircraftData* d = g_data;
  const PlaneType* T = d->planeType;
  // 1.
  const double damp = 0.99 - 0.00083 * d->speed;
  body->spinX *= damp;
  body->spinY *= damp;
  body->spinZ *= damp;
  body->stallSpeed = body->zeroLiftSpeed = 0.0;
  SimApplyGravity(task, body, body->mass);
  // 2.
  const double k = Clamp(1.0 + 0.0036 * air.y, 0.05, 1.3);
  // 3. The forward axis against the horizontal: the nose-down tilt.
  double tilt = 0.0;
  // The tilt is measured between the nose's direction on the horizontal plane and the craft's up
  // axis. Level they are 90 degrees apart and the cosine is 0; with the nose 10 degrees down the
  // cosine is 0.17, which becomes the forward share of the rotor's force.
  const Vec forward = ToWorld(Vec{0.0, 0.0, 1.0}, task);
  Vec flat{forward.x, forward.y, 0.0};
  // With the nose exactly vertical there is no horizontal direction to normalise, so the angle is
  // left alone.
  if (!VecIsZero(flat)) {
    VecScale(flat, 1.0 / VecLength(flat));
    const Vec up = ToWorld(Vec{0.0, 1.0, 0.0}, task);
    tilt = std::acos(Clamp(VecDot(flat, up), -1.0, 1.0));
  }
  // 4.-6.
  const double G =
      ThrottleThrustFactor(d->throttle) * body->thrustFactor * (1.0 - d->damage.part[6]);
  // k follows the air along the craft's up axis: climbing at 100 cuts the lift to 0.64, while
  // sinking raises it to at most 1.3.
  const double R = G * T->thrust * k;
  d->liftRatio = T->emptyMass != 0.0 ? R / T->emptyMass : 0.0;
  // Stick input shifts the point where the rotor pulls instead of adding a turning force. The
  // shift grows with G, so below throttle 0.6, where G is 0, the stick has no effect here.
  SimApplyForceAt(body, Vec{-50.0 * d->rollInput * G, 0.0, 100.0 * d->pitchInput * G},
                  Vec{0.0, kThrustScale * R, std::cos(tilt) * kThrustScale * R}, 0);
  // 7.
  const Vec side = ToWorld(Vec{1.0, 0.0, 0.0}, task);
  const Vec u{0.0, 0.0, -1.0};
  Vec c1, c2;
  // The second product is the vertical direction square to the nose. In level flight the side axis
  // is at 90 degrees to it, and taking off pi / 2 makes the bank 0.
  VecCross(c1, u, forward);
  VecCross(c2, c1, forward);
  double bank = -kPi / 2.0;
  const double lengths = VecLength(c2) * VecLength(side);
  if (lengths != 0.0) bank += std::acos(Clamp(VecDot(c2, side) / lengths, -1.0, 1.0));
  // A banked helicopter turns by itself in proportion to its forward airspeed; the yaw input is
  // added directly. Neither acts on the ground.
  if (!d->onGround) body->spinY += 0.007 * bank * air.z + d->yawInput;
  // 8.
  const Vec zero{0.0, 0.0, 0.0};
  const double airspeed = VecLength(air);
  Surface(body, zero, Vec{0.0, 1.0, 0.0}, 2.0 * T->wingArea, air, airspeed, zero);
  // The side area sits 100 behind the centre, so sideways air swings the nose round into the
  // stream.
  if (T->sideArea != 0.0)
    Surface(body, Vec{0.0, 0.0, -100.0}, Vec{1.0, 0.0, 0.0}, T->sideArea, air, airspeed, zero);
  if (2.0 * T->finArea != 0.0)
    Surface(body, Vec{0.0, 0.0, 100.0}, Vec{0.0, 0.0, 1.0}, 2.0 * T->finArea, air, airspeed, zero);
}

// The ejected pilot falls under his canopy, then stands upright.
void EjectMan(SimBody* body, Task* task, double airspeed, const Vec& air) {
  AircraftData* d = g_data;
  const PlaneType* T = d->planeType;
  // A pilot whose player number is 128 or more is lost as soon as he is marked as on the ground.
  if (d->onGround && task->player >= 128) d->damage.part[0] = 1.0;
  // The velocity is the last tick's movement, so the limbs swing with the distance really covered
  // and run backwards when he walks backwards.
  d->ejectedPilot.limbPhase += 0.024 * ToBody(task->velocity, task).z;
  // Must come before the canopy state is read below, since it can open the canopy or change its
  // size in this tick.
  EjectChuteUpdate(task, d, air);
  const double damp = 0.999 - 0.00083 * d->speed;
  body->spinX *= damp;
  body->spinY *= damp;
  body->spinZ *= damp;
  body->stallSpeed = body->zeroLiftSpeed = 0.0;
  SimApplyGravity(task, body, body->mass);
  const double o = d->ejectedPilot.parachute;
  if (d->ejectedPilot.ejected != 0) {
    body->spinY += 1.5 * o * d->rollInput * airspeed;
    // The stick moves the point where the canopy pulls, which tips and steers him. Pitch is
    // measured from 0.5, so a centred stick leaves the point 10 behind him.
    const Vec p{-35.0 * d->rollInput, o + 0.5, 20.0 * (d->pitchInput - 0.5)};
    // An opened canopy has (0.6 + 0.8) / 0.8 = 1.75 times the area factor of a closed one.
    const double c = 0.3 * T->wingArea * (0.6 * o + 0.8);
    const Vec zero{0.0, 0.0, 0.0};
    Vec canopy{0.0, 1.0, -0.3 * (d->pitchInput - 0.5)};
    VecScale(canopy, 1.0 / VecLength(canopy));
    Vec front{0.0, 0.2 * d->rollInput, 1.0};
    VecScale(front, 1.0 / VecLength(front));
    Surface(body, p, canopy, 3.0 * c, air, airspeed, zero);
    Surface(body, p, Vec{1.0, 0.0, 0.0}, 0.75 * c, air, airspeed, zero);
    Surface(body, p, front, 0.6 * c, air, airspeed, zero);
  } else {
    // Standing: the up axis is world up, the other two follow it. Standing up
    // turns the body about its feet: without that the turn would put them
    // under the ground and the push-out would throw him into the air.
    const double lowest = LowestPoint(task, d);
    Matrix& m = task->orientation;
    const Vec up{0.0, 0.0, -1.0};
    const Vec side{m.m[0][0], m.m[0][1], m.m[0][2]};
    Vec forward, newSide;
    VecCross(forward, side, up);
    // If he lies on his side the side axis is vertical and the product is zero. His own forward
    // axis, flattened, is tried next and then a fixed one, so the vector to normalise is not zero.
    if (VecIsZero(forward)) forward = Vec{m.m[2][0], m.m[2][1], 0.0};
    if (VecIsZero(forward)) forward = Vec{1.0, 0.0, 0.0};
    VecNormalize(forward);
    // Worked out again from the other two axes, so the three rows stay at right angles and the
    // matrix remains a rotation.
    VecCross(newSide, up, forward);
    VecNormalize(newSide);
    const Vec rows[3] = {newSide, up, forward};
    for (int r = 0; r < 3; ++r) {
      m.m[r][0] = rows[r].x;
      m.m[r][1] = rows[r].y;
      m.m[r][2] = rows[r].z;
    }
    // If his lowest point was 60 below the origin lying down and is 180 below it standing, he is
    // raised by 120. A negative difference is left for gravity to close.
    const double sunk = LowestPoint(task, d) - lowest;
    if (sunk > 0.0) task->position.z -= sunk;
  }
}

// The body takes the mass properties the aircraft works out every tick.
void BodySync(Task* task, AircraftData* d) {
  SimBody& b = d->body;
  // A body with forces off has not been set up yet. It is initialised once, before the properties
  // below are written, because later calls must keep its spin and other running state.
  if (!b.forcesOn) {
    SimBodyInit(&b);
    b.forcesOn = 1;
    b.headOffset = Vec{0.0, 0.0, 0.0};
  }
  (void)task;
  const FlightModelBlock& f = d->flight;
  // Values of 0 or less in the flight block count as not worked out and fall back to the empty
  // mass here and to 1 for density and thrust below.
  b.mass = f.mass > 0.0 ? f.mass : d->planeType->emptyMass;
  // A massless body gets an inverse of 0 instead of a division by zero.
  b.inverseMass = b.mass > 0.0 ? 1.0 / b.mass : 0.0;
  b.gyrationX = d->planeType->gyrationX;
  b.gyrationY = d->planeType->gyrationY;
  b.gyrationZ = d->planeType->gyrationZ;
  b.inverseInertiaX = f.inverseInertia[0];
  b.inverseInertiaY = f.inverseInertia[1];
  b.inverseInertiaZ = f.inverseInertia[2];
  b.density = f.airDensity > 0.0 ? f.airDensity : 1.0;
  b.thrustFactor = f.thrustAltitude > 0.0 ? f.thrustAltitude : 1.0;
}

// ---- terrain contacts of the simpoints ----

double TerrainPenetration(const Vec& p, bool useUpper, const WorldMaterial** material) {
  WorldSample sample{};
  WorldSampleAt(&sample, int32_t(std::lround(p.x)), int32_t(std::lround(p.y)), 0, 0, 0);
  double h = useUpper ? sample.upperHeight : sample.height;
  // z points down, so adding 5000 sinks the surface: over water a point touches nothing until it
  // is 5000 below the sampled height.
  if (sample.material && sample.material->bytes[0] == kWorldMaterialWater) h += 5000.0;
  *material = sample.material;
  return p.z > h ? p.z - h : 0.0;
}

// Terrain records and object records (a point may hit several objects).
constexpr int32_t kContactRecordMax = 4 * kPlaneSimpointMax;
// Terrain adds at most one record per point and the object loop checks the limit itself, so the
// array cannot overflow as long as a type keeps to kPlaneSimpointMax points.
struct ContactSet {
  int32_t count = 0;
  SimContactRecord records[kContactRecordMax];
};

// The foot and wheel handlers mark a terrain touch.
void GroundTouch(AircraftData* d, const SimContactRecord* rec) {
  // The surface pointer is a terrain material only for ground records, so object contacts must
  // leave before the cast.
  if (rec->objectContact) return;
  const auto* material = static_cast<const WorldMaterial*>(rec->surface);
  d->onGround = 1;
  d->onRunway = material && material->bytes[0] == kMaterialRunway ? 1 : 0;
  // FlightEngine counts this up and drops both ground flags after more than 10 ticks without a
  // touch, so a short bounce does not count as leaving the ground.
  d->groundTicks = 0;
}

// Hull points: the impact damages their part, slows the aircraft and damps its spin.
void HullTouch(SimContactContext* c, int32_t part, double threshold, bool belly) {
  AircraftData* d = PlaneData(c->task);
  if (!d) return;
  SimpointImpact(c, part, 1.0, 1.0, 0.3, threshold, 1000.0);
  // Done for each touching point, so three points leave 0.729. It weakens the responses of the
  // points handled after it; at its end FlightContact sets the velocity again from the movement of
  // the tick.
  VecScale(c->task->velocity, 0.9);
  // Read by FlightEngine in the next step, where it stops the legs from moving while the belly
  // lies on the ground. FlightModelStep sets it back to 1 before each round of contacts.
  if (belly && SessionGetDamageLevel() != 1) d->airborne = 0;
  // Spin damping grows the longer the hull scrapes: from 1 it takes 500 touches to reach the floor
  // of 0.9.
  d->contactSpin = Clamp(d->contactSpin - 0.0002, 0.9, 1.0);
  d->hullContact = 1;
  c->body->spinX *= d->contactSpin;
  c->body->spinY *= d->contactSpin;
  c->body->spinZ *= d->contactSpin;
}

void StomachHandler(SimContactContext* c) { HullTouch(c, 0, 0.00002, true); }
void BackHandler(SimContactContext* c) { HullTouch(c, 0, 0.00002, false); }
template <int32_t Part>
void PartHandler(SimContactContext* c) {
  HullTouch(c, Part, 0.00001, false);
}

void NoseWheelHandler(SimContactContext* c) {
  AircraftData* d = PlaneData(c->task);
  if (!d) return;
  const double m = d->damage.part[8];
  // Steering fades with the damage to part 8: at 0.4 the wheel answers with 0.6 of the yaw input.
  double steer = d->noseSteeringOff ? 0.0 : Clamp(1.0 - m, 0.0, 1.0) * d->yawInput;
  // A damaged nose leg shimmies.
  if (m != 0.0) steer += 0.5 * (RandomInt() / 32767.0 - 0.5) * m;
  // Must run before WheelContact, which rewrites the response. It adds its damage itself, while
  // WheelContact only returns an amount for the caller to add. The vertical weight is 0 because
  // WheelContact judges the sink rate.
  SimpointImpact(c, 8, 1.0, 0.0, 1.0, 0.01, 10.0);
  DamagePartAdd(c->task, 8, WheelContact(c, 0, steer, 40.0, 25.0, false, 8, d->randomAxis[0]));
}

template <int32_t Wheel>
void MainWheelHandler(SimContactContext* c) {
  AircraftData* d = PlaneData(c->task);
  if (!d) return;
  // Wheels 1 and 2 are damage parts 9 and 10, the nose wheel being part 8.
  const int32_t part = 8 + Wheel;
  SimpointImpact(c, part, 1.0, 0.0, 1.0, 0.01, 10.0);
  DamagePartAdd(c->task, part,
                WheelContact(c, Wheel, -d->yawInput, 40.0, 25.0, true, part, d->randomAxis[Wheel]));
}

// The ejected pilot's foot: he lands, stands, turns, jumps and walks.
void FootHandler(SimContactContext* c) {
  Task* t = c->task;
  AircraftData* d = PlaneData(t);
  if (!d) return;
  Vec& R = c->record->response;
  if (d->ejectedPilot.ejected != 0) {
    // The limit is the square of 64.81, or 70 in the kmh of ForceEffects. At damage level 0 a
    // faster landing is fatal and returns before he changes to the standing state.
    if (VecLengthSq(t->velocity) > 4200.960219478738 && SessionGetDamageLevel() == 0) {
      d->damage.part[0] = 1.0;
      return;
    }
    // From here EjectMan takes its standing branch, and the canopy is folded away on the next
    // EjectChuteUpdate.
    d->ejectedPilot.ejected = 0;
    TaskSetModel(t, "MA1A", "MA1A");
  }
  GroundTouch(d, c->record);
  const double mass = d->planeType->emptyMass;
  R.x *= 0.5555555555555556;
  R.z *= 0.5555555555555556;
  R.y *= 0.2777777777777778;
  c->body->spinY = 0.9 * c->body->spinY + 0.02 * d->controls.stickX * 3.0;
  if (d->ejectedPilot.jump) R.y += 0.03 * mass;
  R.z -= 0.02 * d->controls.stickY * mass * 0.02 * 1.5;
  R.x += 0.02 * d->controls.rudder * 0.1 * mass * 0.01;
  double& walk = d->ejectedPilot.walkLevel;
  if (d->controls.stickY != 0.0) {
    // Twenty ticks lead from standing to a full walk and back. The limb phase is reset only once
    // the level is down to 0, so he does not freeze in mid-stride at once.
    walk = std::min(1.0, walk + 0.05);
  } else {
    walk = std::max(0.0, walk - 0.05);
    if (walk == 0.0) d->ejectedPilot.limbPhase = 0.0;
  }
  // The absolute value lifts him twice in each swing of the limbs, between 0 and 10.
  d->ejectedPilot.walkBob = Vec{0.0, std::fabs(10.0 * std::sin(d->ejectedPilot.limbPhase)), 0.0};
  VecZero(t->velocity);
}

void RumbleSoundUpdate(SfxInstance* in, Task* source) {
  SfxPositionalUpdate(in, source);
  // A quarter volume at rest, full from a speed of about 35. It is written after the positional
  // update so that it replaces the volume of each voice.
  double level = Clamp(0.0216 * VecLength(source->velocity) + 0.25, 0.25, 1.0) * 255.0;
  if (PlaneCockpitView()) level *= 0.75;
  for (int32_t i = 0; i < in->sfx.voiceCount; ++i) in->sfx.voices[i].currentVolume = int32_t(level);
}

// A contact's response is handed, in body axes, to its point's handler.
void CallHandler(Task* task, const SimContactPoint& sp, SimContactRecord& rec) {
  // Without a handler the response is still applied, unchanged, by FlightContact.
  if (!sp.type || !sp.type->handler) return;
  AircraftData* d = PlaneData(task);
  SimContactContext c{&sp, &rec, d ? &d->body : nullptr, task};
  if (c.body) sp.type->handler(&c);
}

void GroundRespond(Task* task, const SimContactPoint& sp, SimContactRecord& rec, double depth,
                   const WorldMaterial* material) {
  Vec r = task->velocity;
  VecScale(r, -1.0);
  // Limits the answer to a fast descent: sinking at 60 gives -60, held at -38.1, and the factor
  // below leaves -3.81.
  r.z = std::max(r.z, -38.111111111111114);
  r.x *= 0.5;
  r.y *= 0.5;
  r.z *= 0.1;
  rec.objectContact = 0;
  rec.surface = material;
  const int32_t kind = sp.type ? sp.type->kind : SIMPOINT_KIND_HULL;
  // A point eases in over the first 20 of depth. A hull point has its whole response scaled, while
  // wheels and other kinds scale only the vertical part and take a quarter of the horizontal one,
  // so they can roll.
  if (depth < kFullDepth) {
    if (kind == SIMPOINT_KIND_HULL) {
      VecScale(r, depth / kFullDepth);
    } else {
      r.x *= 0.25;
      r.y *= 0.25;
      r.z *= depth / kFullDepth;
    }
  }
  rec.response = ToBody(r, task);
  CallHandler(task, sp, rec);
}

void WorldPoints(const Task* task, int32_t count, const SimContactPoint* body, Vec* world) {
  for (int32_t i = 0; i < count; ++i) {
    Vec p{body[i].x, body[i].y, body[i].z};
    MatRotateInv(p, task->orientation);
    VecAdd(world[i], p, task->position);
  }
}

bool ObjectNear(const Task* self, const Task* t) {
  if (t == self) return false;
  Vec d;
  VecSub(d, t->position, self->position);
  // The box test is cheap and throws out distant objects; the squared distance then narrows it to
  // a ball of radius 10000.
  return std::fabs(d.x) < 10000.0 && std::fabs(d.y) < 10000.0 && std::fabs(d.z) < 10000.0 &&
         VecLengthSq(d) < 100000000.0;
}

bool Penetrating(const Task* task, int32_t count, const SimContactPoint* points, int32_t listMask,
                 bool objects, bool useUpper) {
  Vec world[kPlaneSimpointMax];
  WorldPoints(task, count, points, world);
  if (objects) {
    for (int32_t list = 1; list <= 2; ++list) {
      // List numbers 1 and 2 double as the mask's bits, so a mask of 3 takes both and 1 only the
      // first.
      if (!(listMask & list)) continue;
      for (int32_t k = 0; k < CollideListCount(list); ++k) {
        const Task* t = CollideListAt(list, k);
        if (!ObjectNear(task, t)) continue;
        for (int32_t i = 0; i < count; ++i)
          if (CollidePointInside(world[i], t)) return true;
      }
    }
  }
  for (int32_t i = 0; i < count; ++i) {
    const WorldMaterial* m = nullptr;
    const double full = points[i].type ? points[i].type->fullDepth : kFullDepth;
    // Points may lie up to their full depth in the ground, which lets wheels rest in it. Objects
    // allow no such depth: one point inside is enough.
    if (TerrainPenetration(world[i], useUpper, &m) > full) return true;
  }
  return false;
}

}  // namespace

// Damage of one part; parts other than the structure and the wheels share
// half of it with the structure.
static void AddToPart(DamageParts* dmg, int32_t part, double amount) {
  double* p = dmg->part;
  // Both callers check the index first. Adding 0.4 to part 3 also puts 0.2 on the structure, part
  // 0, while wheel damage stays on the wheel.
  p[part] = Clamp(p[part] + amount, 0.0, 1.0);
  if (part != 0 && part != 8 && part != 9 && part != 10)
    p[0] = Clamp(p[0] + 0.5 * amount, 0.0, 1.0);
}

double SimpointImpact(SimContactContext* c, int32_t part, double wx, double wy, double wz,
                      double threshold, double factor) {
  AircraftData* d = PlaneData(c->task);
  if (!d || part < 0 || part >= kDamageParts) return 0.0;
  const Vec& r = c->record->response;
  const Vec w{r.x * wx, r.y * wy, r.z * wz};
  // The weights let a caller count some directions less. For a wheel, with threshold 0.01 and
  // factor 10, an impact of 0.05 costs 0.4 of the part.
  const double g = VecLength(w) * c->body->inverseMass;
  if (g <= threshold) return 0.0;
  double amount = (g - threshold) * factor;
  const Session* s = SessionGet();
  // Tested before the damage level, so level 1 does not spare computer aircraft, nor anyone in
  // game mode 2.
  if (c->task->player == kPlayerComputer || (s && s->gameMode == 2))
    amount *= 10.0;
  else if (SessionGetDamageLevel() == 1)
    amount = 0.0;
  AddToPart(&d->damage, part, amount);
  return amount;
}

void DamagePartAdd(Task* task, int32_t part, double amount) {
  AircraftData* d = PlaneData(task);
  if (!d || amount == 0.0 || part < 0 || part >= kDamageParts) return;
  const Session* s = SessionGet();
  // Damage level 1 protects only player 0, and only in game mode 1; other aircraft still take this
  // damage.
  if (SessionGetDamageLevel() == 1 && s && s->gameMode == 1 && task->player == 0) return;
  AddToPart(&d->damage, part, amount);
}

double WheelContact(SimContactContext* c, int32_t i, double steer, double maxTravel,
                    double stiffness, bool isMain, int32_t part, double lockedFriction) {
  Task* t = c->task;
  AircraftData* d = PlaneData(t);
  if (!d || i < 0 || i > 2) return 0.0;
  const SimBody& body = *c->body;
  Vec& R = c->record->response;
  double amount = 0.0;
  // Kept from before the steering, brakes and friction change the response, because the skid test
  // further down compares it with the value of the previous contact.
  const double rz = R.z * body.inverseMass;
  GroundTouch(d, c->record);
  if (!isMain && steer != 0.0)
    R.x -= std::sin(steer) * 2.0 * R.z * body.gyrationY * 0.005 * 0.5 * kThrustScale;
  if (isMain) R.z -= d->wheelBrakeLevel * d->planeType->emptyMass / 720.0;
  double& comp = d->wheelCompression[i];
  // The spring stiffens as it closes: an open one takes 0.75 of the push, a half-closed one 0.375
  // and a fully closed one none. FlightModelStep lets it open by a fifth before the contacts of
  // each tick.
  const double k = Clamp(0.75 * comp / maxTravel + 0.25, 0.0, 1.0);
  comp += stiffness * R.y * (1.0 - k) / (d->planeType->normalMass * 6.25e-05);
  if (!SessionEasyLanding()) {
    const double horizontal = std::hypot(t->velocity.x, t->velocity.y);
    // Rolling faster than 370.37 (400 in kmh) costs a little on every tick of contact. Sinking at
    // 30.37 adds 0.3 at once, because each unit over 20.37 counts 0.03.
    if (horizontal > 370.37) amount = (horizontal - 370.37) * 0.001;
    if (t->velocity.z > 20.37) amount += (t->velocity.z - 20.37) * 0.03;
  }
  comp = Clamp(comp, 0.0, maxTravel);
  // A wheel that has just touched hardly pushes; its full response comes only with the spring
  // fully closed.
  VecScale(R, Clamp(comp / maxTravel, 0.0, 1.0));
  const double m = d->damage.part[part];
  // A whole wheel brakes with the air brake's setting. As damage grows, the fixed friction handed
  // in for that wheel takes over.
  double f = m * lockedFriction + (1.0 - m) * d->airbrake;
  if (d->speed > 1.8518518518518519) f += 0.2 * (1.0 - 5e-06 * d->speed * 9.259259259259259e-06);
  if (d->planeType->craft == CRAFT_HELICOPTER) f = 1.0;
  // With f at 0 a main wheel keeps 0.005 of the backward response and rolls nearly free; the nose
  // wheel is always at that value and does not brake.
  R.z *= isMain ? f * 8.333333333333334 + 0.005 : 0.005;
  // An air brake open by 0.2 or more wipes the memory, so the comparison below sees the whole
  // braking response and a squeal follows easily.
  d->skidMemory *= Clamp(1.0 - 5.0 * d->airbrake, 0.0, 1.0);
  if (d->onRunway) {
    if (std::fabs(d->skidMemory - rz) > 0.0002 && d->skidCooldown == 0) {
      const int32_t first = CRand(), second = CRand();
      SfxPlayAt(t, &t->position, second % 2 == 0 ? SFX_WHEEL_RWAY1 : SFX_WHEEL_RWAY2,
                &SfxPositionalUpdate);
      // Sets a wait of 30 to 120 ticks before the next squeal.
      d->skidCooldown = int32_t(std::lround((0.25 + 0.75 * first / 32767.0) * 120.0));
    }
  } else {
    d->rumbleTicks = 0;
    // The handle keeps it to one rolling sound per aircraft: a new one starts only when the handle
    // no longer finds the last.
    if (!TaskHandleGet(&d->rumbleSound))
      TaskHandleSet(&d->rumbleSound, SfxPlayAt(t, nullptr, SFX_WHEEL_GROUND1, &RumbleSoundUpdate));
  }
  d->skidMemory = rz;
  // Limits the fore-and-aft response to a fixed share of the mass, whatever brakes and friction
  // made of it.
  R.z = Clamp(R.z, -body.mass / 30000.0, body.mass / 30000.0);
  return amount;
}

void FlightSimpointHandlersInstall() {
  // The place in the table picks the contact type, so entries must not be reordered. The number in
  // PartHandler is the damage part, not the type.
  static const SimpointHandler handlers[kSimpointTypeCount] = {
      &StomachHandler,         &BackHandler,          &PartHandler<1>,       &PartHandler<2>,
      &PartHandler<3>,         &PartHandler<4>,       &PartHandler<5>,       &PartHandler<6>,
      &PartHandler<7>,         &NoseWheelHandler,     &MainWheelHandler<1>,  &MainWheelHandler<2>,
      &FootHandler,            &StomachHandler};
  SimpointHandlersInstall(handlers);
}

void TaskSetModel(Task* task, const char* name, const char* childName) {
  if (task->model) ModelRelease(task->model);
  task->model = ModelGet(GetScenarioDir(), name);
  for (int32_t i = 0; i < TaskLists.count; ++i) {
    Task* c = TaskLists.list[0][i];
    // Ended tasks have a negative priority and are passed over. Children that had no model stay
    // without one.
    if (c->parent != task || c->priority < 0 || !c->model) continue;
    ModelRelease(c->model);
    c->model = ModelGet(GetScenarioDir(), childName);
  }
}

void EjectChuteUpdate(Task* task, AircraftData* d, const Vec& air) {
  EjectedPilotValues& e = d->ejectedPilot;
  // 0 is standing, 1 falling with the canopy closed and 2 the canopy open. This function only
  // moves 1 to 2; FootHandler returns it to 0 on landing.
  switch (e.ejected) {
    case 0:
      e.parachute = 0.0;
      break;
    case 1:
      e.parachute = 0.0;
      // The canopy opens once air comes from below, the speed is under 324.07 (350 in kmh) and he
      // is lower than 770000. z points down, so a larger z is a lower height.
      if (air.y > 0.0 && d->speed < 324.07 && task->position.z > -770000.0) {
        e.ejected = 2;
        TaskSetModel(task, "MA0A", "MA0A");
      }
      break;
    case 2:
      // Opening takes at least 22 ticks, longer in slow air, and pauses while no air comes from
      // below.
      if (air.y > 0.0 && e.parachute < 1.0)
        e.parachute = Clamp(e.parachute + 0.001 * std::min(VecLength(air), 46.296), 0.0, 1.0);
      break;
    default:
      break;
  }
}

double ThrottleThrustFactor(double throttle) {
  // Up to 0.6 the engine only turns over. From there the thrust rises evenly, so 0.8 gives 0.5 and
  // 1.0 gives 1; above 1 the setting is the factor itself, without a jump.
  if (throttle < 0.6) return 0.0;
  if (throttle <= 1.0) return 2.5 * (throttle - 0.6);
  return throttle;
}

void ApproachValue(double* value, double target, double step) {
  // Lands exactly on the target and does not pass it. FlightEngine depends on that where it
  // compares legs, doors and throttle with 0, 0.6 and 1 for equality.
  if (*value < target)
    *value = std::min(target, *value + step);
  else if (*value > target)
    *value = std::max(target, *value - step);
}

Vec FlightPressureOffset(const Vec& air, int32_t serial) {
  const double f = -air.z, ax = std::fabs(air.x), ay = std::fabs(air.y), az = std::fabs(air.z);
  double z = 0.0;
  // Below a forward airspeed of 46.296 the pressure point moves back, by 463 at a standstill.
  if (f < 46.296) z = 10.0 * (f - 46.296);
  const double lateral[2] = {ax, ay};
  for (double a : lateral) {
    // Counts only when the sideways or vertical air is stronger than the air along the body. With
    // 100 across and 50 along, t is 1 and the sum is far past the limit, so the result ends at
    // -1500 unless the sway below shrinks it.
    if (a <= az) continue;
    const double t = az != 0.0 ? Clamp(a / az - 1.0, 0.0, 2.0) : 0.0;
    if (a > 46.296) z += 1000.0 * t * (46.296 - a);
  }
  // Sways the offset between nothing and double over 150 ticks. The serial shifts the phase, so
  // aircraft do not sway in step.
  if (z != 0.0) z *= 1.0 + std::sin((SchedGameTicks + 256.0 * serial) * 0.2 * 2.0 * kPi / 30.0);
  return Vec{0.0, 0.0, Clamp(z, -1500.0, 1500.0)};
}

void AircraftSimpointGet(const AircraftData* d, SimContactPoint* out, int32_t index) {
  const SimContactPoint& s = d->planeType->simpoints[index];
  out->type = s.type;
  const int32_t kind = s.type ? s.type->kind : SIMPOINT_KIND_HULL;
  // The type's points have z up, so the axes are swapped into body axes with y up. Hull and rotor
  // points do not move with the gear.
  if (kind == SIMPOINT_KIND_HULL || kind == SIMPOINT_KIND_ROTOR) {
    out->x = s.x;
    out->y = s.z;
    out->z = -s.y;
    return;
  }
  double e = d->gearNose, c = d->wheelCompression[0], m = d->damage.part[8];
  if (kind == SIMPOINT_KIND_LEFT_WHEEL) e = d->gearLeft, c = d->wheelCompression[1], m = 0.0;
  if (kind == SIMPOINT_KIND_RIGHT_WHEEL) e = d->gearRight, c = d->wheelCompression[2], m = 0.0;
  // A leg's point stays level with the origin until it is half out, then swings down: 0.71 of the
  // way at 0.75 and all of it at 1. Nose damage shortens the swing, and the spring's compression
  // lifts the wheel.
  const double f = e > 0.5 ? std::sin(kPi * (1.0 - m) * (e - 0.5)) : 0.0;
  out->x = s.x;
  out->y = (s.z + c) * f;
  out->z = -s.y;
}

void FlightEngine(Task* task, AircraftData* d) {
  const PlaneType* T = d->planeType;
  // Helicopters start and stop three times as slowly: from 0 to 0.6 in 540 ticks against 180.
  const double k = T->craft == CRAFT_HELICOPTER ? 3.0 : 1.0;
  // 1.
  if (!d->engineSound && T->craft != CRAFT_EJECTMAN)
    d->engineSound =
        SfxPlayAt(task, nullptr, T->craft == CRAFT_HELICOPTER ? SFX_HELICOPTER : SFX_PLANE_ENGINE,
                  T->craft == CRAFT_HELICOPTER ? &HeliRotorSoundUpdate : &PlaneJetSoundUpdate);
  // 2.
  ApproachValue(&d->airbrake, d->airbrakeCommand, 1.0 / 30.0);
  ApproachValue(&d->flaps, d->flapsCommand, 1.0 / 12.0);
  // Kept from before the move, so the sound plays once, in the tick the door leaves either end.
  const double bay = d->bayDoor;
  ApproachValue(&d->bayDoor, d->bayCommand, 1.0 / 30.0);
  if ((bay == 0.0 && d->bayDoor != 0.0) || (bay == 1.0 && d->bayDoor != 1.0))
    SfxPlayAt(task, nullptr, SFX_WEAPONS_DOOR, nullptr);
  ApproachValue(&d->smokeLevel, d->smokeOn, 1.0 / 60.0);
  // 3. The brake toggle of the gear key is held; the air-brake key releases it.
  if (d->wheelBrake && d->airbrakeCommand == 0.0)
    ApproachValue(&d->wheelBrakeLevel, 1.0, 1.0 / 120.0);
  else
    d->wheelBrakeLevel = 0.0;
  // 4.
  if (d->fuel <= 0.0) d->throttleCommand = 0.0;
  double& t = d->throttle;
  const double c = d->throttleCommand;
  // At 0.6 and above, or between two settings below it, the throttle follows the command at 1/120
  // a tick. Crossing 0.6 from below is the engine starting and a command of 0 is it stopping; the
  // branches below give both their own slower rates.
  if (t > 0.6 || (t == 0.6 && c != 0.0) || (t < 0.6 && c < 0.6 && c != 0.0)) {
    ApproachValue(&t, c, 1.0 / 120.0);
  } else if (t < 0.6 && c >= 0.6) {
    t = std::min(0.6, t + 0.6 / (180.0 * k));
  } else if (c == 0.0) {
    t = std::max(0.0, t - 0.6 / (120.0 * k));
  }
  // 5. The position bits stand in for a random draw.
  if (d->speed > 879.6296296296297 && SessionGetDamageLevel() != 1) {
    const int64_t n = std::llround(task->position.x);
    double* dmg = d->damage.part;
    // Each mask has five bits set, so about one position in 32 passes. Only a leg that is fully
    // out suffers, and the maximum means that repeated hits do not add up.
    if ((n & 0x9E) == 0 && d->gearNose == 1.0) dmg[8] = std::max(dmg[8], 0.05);
    if ((n & 0xF2) == 0 && d->gearLeft == 1.0) dmg[9] = std::max(dmg[9], 0.05);
    if ((n & 0xC7) == 0 && d->gearRight == 1.0) dmg[10] = std::max(dmg[10], 0.05);
  }
  // 6. Legs move only while the belly is off the ground.
  if (d->airborne) {
    const double before[3] = {d->gearNose, d->gearLeft, d->gearRight};
    const double* dmg = d->damage.part;
    // A nose leg damaged by half or more is forced to 1 - damage, so 0.7 leaves it at 0.3 and its
    // contact point no longer reaches down. A main leg damaged that far stops where it is.
    if (dmg[8] >= 0.5)
      d->gearNose = 1.0 - dmg[8];
    else
      ApproachValue(&d->gearNose, d->gearCommand, 1.0 / 120.0);
    if (dmg[9] < 0.5) ApproachValue(&d->gearLeft, d->gearCommand, 0.005787037037037037);
    if (dmg[10] < 0.5) ApproachValue(&d->gearRight, d->gearCommand, 0.005787037037037037);
    const double after[3] = {d->gearNose, d->gearLeft, d->gearRight};
    bool sound = false;
    // Sounds when a leg leaves its locked position or passes the halfway point on its way down.
    for (int i = 0; i < 3; ++i)
      if ((before[i] == 1.0 && after[i] != 1.0) || (before[i] <= 0.5 && after[i] > 0.5))
        sound = true;
    if (sound) SfxPlayAt(task, nullptr, SFX_LANDING_GEAR, nullptr);
  }
  // 7.
  if (++d->groundTicks > 10) d->onGround = d->onRunway = 0;
  // 8. The stick pushes down only half as far as it pulls up.
  const double P = Clamp(0.02 * d->controls.stickY, -0.5, 1.0);
  const double R = Clamp(0.02 * d->controls.stickX, -1.0, 1.0);
  const double Y = Clamp(0.02 * d->controls.rudder, -1.0, 1.0);
  // A share of the old input is kept each tick to smooth the stick: with 0.8, a sudden full
  // deflection has reached 0.67 after five ticks.
  const double keep = T->craft == CRAFT_EJECTMAN ? 0.9 : 0.8;
  d->pitchInput = keep * d->pitchInput + (1.0 - keep) * P;
  d->rollInput = keep * d->rollInput + (1.0 - keep) * R;
  d->yawInput = Clamp(keep * d->yawInput + (1.0 - keep) * Y, -1.0, 1.0);
}

void FlightContact(Task* task, AircraftData* d, int32_t count, int32_t listMask, bool nearGround,
                   bool objects, bool useUpper) {
  // 1.
  if (listMask == 0) objects = false;
  // Where the tick began. Step 10 measures the real movement from here, so it must be taken before
  // the integration.
  const Vec p0 = task->position;
  // 2.
  SimTrackGLoad(&d->body, task);
  SimIntegrate(task, &d->body);
  // Cleared between integration and contacts, so what the contacts add below is still there for
  // the integration of the next tick.
  SimClearForces(&d->body);
  // 3.
  d->contactRecords = 0;
  // Leaves in free flight, keeping the velocity as the integration left it.
  if ((!nearGround && !objects) || count <= 0) return;
  // 4. The plane types hold at most 32 points.
  count = std::min(count, d->planeType->simpointCount);
  SimContactPoint points[kPlaneSimpointMax];
  for (int32_t i = 0; i < count; ++i) AircraftSimpointGet(d, &points[i], i);
  Vec world[kPlaneSimpointMax];
  WorldPoints(task, count, points, world);
  // 5.
  ContactSet set;
  bool objectNear = false, objectHit = false;
  if (nearGround) {
    for (int32_t i = 0; i < count; ++i) {
      const WorldMaterial* material = nullptr;
      const double depth = TerrainPenetration(world[i], useUpper, &material);
      if (depth <= 0.0) continue;
      SimContactRecord& rec = set.records[set.count++];
      rec.point = Vec{points[i].x, points[i].y, points[i].z};
      rec.normal = Vec{0.0, 0.0, -1.0};
      GroundRespond(task, points[i], rec, depth, material);
    }
  }
  if (objects) {
    for (int32_t list = 1; list <= 2; ++list) {
      if (!(listMask & list)) continue;
      for (int32_t k = 0; k < CollideListCount(list); ++k) {
        const Task* t = CollideListAt(list, k);
        if (!ObjectNear(task, t)) continue;
        objectNear = true;
        Vec centre;
        VecSub(centre, t->position, task->position);
        for (int32_t i = 0; i < count && set.count < kContactRecordMax; ++i) {
          // From the full centre distance back towards the aircraft up to the point.
          Vec start, hit, local, n;
          VecSub(start, world[i], centre);
          if (!CollideSegment(&hit, start, world[i], t, &local, &n)) continue;
          objectHit = true;
          SimContactRecord& rec = set.records[set.count++];
          rec.point = Vec{points[i].x, points[i].y, points[i].z};
          Vec v = task->velocity;
          v.x *= 0.5;
          v.y *= 0.5;
          v.z *= 0.1;
          rec.objectContact = 1;
          rec.surface = nullptr;
          const double speed = VecLength(v);
          // The response points from the incoming velocity towards the normal and is brought back
          // to the incoming speed, so a hit does not add speed. Moving straight along the normal
          // gives zero, which must not be stretched.
          Vec r = n;
          VecScale(r, speed);
          VecSub(r, r, v);
          if (!VecIsZero(r)) VecSetLength(r, speed);
          rec.response = ToBody(r, task);
          CallHandler(task, points[i], rec);
          d->body.spinX *= 0.98;
          d->body.spinY *= 0.98;
          d->body.spinZ *= 0.98;
          // The normal is made to point at least slightly upwards, so the push-out cannot drive
          // the aircraft down. Its length of 1000 outweighs the ground's normal of length 1 in the
          // sum below.
          n.z = Clamp(n.z, -1.0, -0.0002);
          VecSetLength(n, 1000.0);
          rec.normal = n;
        }
      }
    }
  }
  // 6.
  d->contactRecords = set.count;
  if (set.count == 0) return;
  // 7. Each distinct normal counts once in the push direction.
  Vec sum{0.0, 0.0, 0.0};
  for (int32_t i = 0; i < set.count; ++i) {
    SimContactRecord& rec = set.records[i];
    // Shares the mass among the contacts, so ten touching points push as their average and not ten
    // times as hard.
    VecScale(rec.response, d->body.mass / set.count);
    SimApplyContact(&d->body, &rec, 1);
    bool seen = false;
    // Ten points on flat ground give the same normal and count once; otherwise they would outvote
    // a single point against another surface.
    for (int32_t k = 0; k < i && !seen; ++k) seen = VecEqual(set.records[k].normal, rec.normal);
    if (!seen) VecAdd(sum, sum, rec.normal);
  }
  Vec step = sum;
  if (!VecIsZero(step)) VecNormalize(step);
  // 8.
  if (!objectNear) objects = false;
  // 9.
  const Vec before = task->position;
  const Vec n = step;
  if (!VecIsZero(step)) {
    // The ground's part of the push first, by as much as the deepest point
    // lies too deep: the growing steps below overshoot by up to half a step,
    // and an aircraft resting on its wheels was thrown up by that every tick.
    if (nearGround && n.z < -0.5) {
      Vec w[kPlaneSimpointMax];
      WorldPoints(task, count, points, w);
      double excess = 0.0;
      for (int32_t i = 0; i < count; ++i) {
        const WorldMaterial* m = nullptr;
        const double full = points[i].type ? points[i].type->fullDepth : kFullDepth;
        excess = std::max(excess, TerrainPenetration(w[i], useUpper, &m) - full);
      }
      if (excess > 0.0) {
        Vec push = n;
        // Makes the vertical part of the push equal the excess: with n.z at -0.8 an excess of 4
        // needs a push of 5. The test for n.z above keeps it under twice the excess.
        VecScale(push, excess / -n.z);
        VecAdd(task->position, task->position, push);
      }
    }
    for (int32_t tries = 0; Penetrating(task, count, points, listMask, objects, useUpper);
         ++tries) {
      // The steps grow as 1, 1.5 and 2.25, so three of them already cover 4.75. Running out of
      // tries means that no free place lies in this direction, and the game stops.
      if (tries >= 1000) FatalError("Unable to find safe position", "../4/4sim", 1032);
      VecAdd(task->position, task->position, step);
      VecScale(step, 1.5);
    }
  }
  // 10. The velocity is the real movement of the tick, less the push-out: a
  // push stops the movement into the surface and adds none out of it. Taken
  // as velocity, an aircraft placed 5 m under the ground left it at 5 m a
  // tick, and one parked on its wheels bounced for good, each push (as its
  // wheel springs let go) throwing it up again.
  Vec pushed;
  VecSub(pushed, task->position, before);
  if (!VecIsZero(pushed)) {
    // The push puts the aircraft back where it may stand; the pilot does not
    // feel it. Counted as a movement of his head, it made the load factor of
    // a jet at rest on its wheels jump between -0.8 and 2.8 from tick to tick.
    if (d->body.headValid) VecAdd(d->body.headPrevPos, d->body.headPrevPos, pushed);
    VecSub(task->velocity, before, p0);
    const double into = VecDot(task->velocity, n);
    // With the normal straight up, a movement of (100, 0, 5) has -5 along it; taking that out
    // leaves (100, 0, 0), so the slide along the ground is kept.
    if (into < 0.0) {
      Vec cut = n;
      VecScale(cut, into);
      VecSub(task->velocity, task->velocity, cut);
    }
  } else {
    VecSub(task->velocity, task->position, p0);
  }
  if (task->velocity.z > 0.0) task->velocity.z *= 0.9;
  // 11.
  if (objectHit && VecLengthSq(task->velocity) > 2143.3470507544585) VecZero(task->velocity);
}

// Runs one tick: mass properties, air, forces of the craft kind, slow systems, then movement and
// contacts. The slow systems come after the forces, so a change of throttle, gear or stick is felt
// in the next tick.
void FlightModelStep(Task* task) {
  AircraftData* d = PlaneData(task);
  if (!d || !d->planeType) return;
  // 1.
  g_task = task;
  g_data = d;
  const PlaneType* T = d->planeType;
  BodySync(task, d);
  SimBody* body = &d->body;
  // 2. Wind only moves an aeroplane off the ground.
  Vec W{0.0, 0.0, 0.0};
  if (!SessionNoWind() && T->craft == CRAFT_PLANE && !d->onGround)
    TurbulenceGet(W, 1, d->heightAboveGround);
  // 3.
  Vec air;
  // The air's movement as seen from the aircraft, so forward flight gives a negative z in body
  // axes. The force models rely on that sign.
  VecSub(air, W, task->velocity);
  air = ToBody(air, task);
  const double airspeed = VecLength(air);
  d->airspeed = airspeed;
  // 4.
  if (T->craft == CRAFT_HELICOPTER)
    AeroHelicopter(body, task, airspeed, air);
  else if (T->craft == CRAFT_PLANE)
    AeroPlane(body, task, airspeed, air);
  else if (T->craft == CRAFT_EJECTMAN)
    EjectMan(body, task, airspeed, air);
  // 5.
  FlightEngine(task, d);
  // 6.
  d->airborne = 1;
  // Opens the springs before the contacts press them again: a wheel in the air runs out by itself,
  // and one on the ground settles where the two balance.
  for (double& c : d->wheelCompression) c *= 0.8;
  // 7.
  int32_t listMask = 1;
  bool nearGround = false;
  if (d->heightAboveGround < 5000.0) {
    listMask = 3;
    nearGround = true;
  }
  d->eyePoint = T->cameraPoints[0];
  bool objects = true;
  int32_t count = T->simpointCount;
  // The upper height is used only in the air and at damage levels other than 1.
  bool useUpper = !(d->onGround || SessionGetDamageLevel() == 1);
  if (task->player == kPlayerComputer) {
    // Computer aircraft are tested with their first point against the terrain alone, which is much
    // cheaper.
    useUpper = false;
    objects = false;
    count = 1;
    listMask = 0;
  }
  // 8.
  FlightContact(task, d, count, listMask, nearGround, objects, useUpper);
  // 9.
  body->spinX *= 0.918;
  body->spinY *= 0.918;
  body->spinZ *= 0.918;
  // 10.
  d->speed = VecLength(task->velocity);
  g_task = nullptr;
  g_data = nullptr;
  // 11.
  if (task->player < 128 && JoyHasForceFeedback() && ForceReady()) ForceEffects(d);
}

// After this the next ForceEffects starts rumble and centring afresh, as it no longer believes
// they are running. Effects that are playing are not stopped here.
void FlightForceReset() { g_force = ForceMemory{}; }
