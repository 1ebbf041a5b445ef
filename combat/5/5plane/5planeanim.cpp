// The aircraft's look: attachments posed every tick, modifier values for its
// model's moving parts each time it is drawn.
#include <cmath>

#include "0error/0error.h"
#include "5plane/5plane.h"

namespace {

// Turns an aircraft's flight state into what is seen of it, by two separate paths.
// PlaneAttachAnimate hides each attached slot, then poses it and shows it again if the condition
// for its type holds. PlaneModelModifiers leaves the aircraft unchanged and fills the caller's
// array with one modifier per entry, worked out afresh from inputs, gear, throttle, speed, tick
// count and limb swing. It reads nothing that the slot pass writes, so neither has to run before
// the other.
constexpr double kPi = 3.14159265358979323846;
constexpr double kHalfPi = kPi / 2.0;

double Clamp(double v, double lo, double hi) { return v < lo ? lo : v > hi ? hi : v; }

void Show(AttachSlot& s) { s.shown = 1; }

ModelModifier Entry(int32_t kind, double a = 0, double b = 0, double c = 0, double d = 0) {
  ModelModifier m{};
  m.kind = kind;
  m.a = a;
  m.b = b;
  m.c = c;
  m.d = d;
  return m;
}

}  // namespace

// Accepts exactly the types that the switch in PlaneAttachAnimate handles; 19 and 20, for example,
// would end in its FatalError. A new case there needs a matching range here.
bool PlaneAttachTypeValid(int32_t type) {
  return (type >= -6 && type <= 18) || (type >= 21 && type <= 24);
}

void PlaneAttachAnimate(AircraftData* d) {
  // 1. With the autopilot or level hold flying, the pilot's hands rest.
  double t = 0, p = 0, r = 0, y = 0;
  if (!d->autopilotOn && !d->controls.levelHold) {
    // Throttle up to 0.6 counts as rest: 0.8 gives 0.2, while 0.5 gives 0.
    t = d->throttle - 0.6 > 0.0 ? d->throttle - 0.6 : 0.0;
    p = d->pitchInput;
    r = d->rollInput;
    y = d->yawInput;
  }
  const double transition = d->view.viewTransition;
  const double noseDamage = d->damage.part[8];
  // 2.
  for (int32_t i = 0; i < d->attachments.count; ++i) {
    AttachSlot& s = d->attachments.slots[i];
    if (!s.attached) continue;
    // Orientation and offset are not reset with this, so a slot that stays hidden keeps its last
    // rotation.
    s.shown = 0;
    const int32_t type = s.kind;
    double g = 0.0;
    if (type == 0 || type == 7 || type == 8) g = d->gearNose;
    if (type == 1 || type == 3 || type == 5) g = d->gearLeft;
    if (type == 2 || type == 4 || type == 6) g = d->gearRight;
    switch (type) {
      case 0: {
        // The leg uses the second half of the gear's travel: at gearNose 0.75, e is 0.5 and the
        // leg is 45 degrees short of its end position. Nose damage of 0.25 halves e, and 0.5 or
        // more brings it to 0, folded but still shown. Any nose damage also stops the steering.
        double e = 2.0 * g - 1.0;
        if (e > 0.0) {
          e *= Clamp(1.0 - 2.0 * noseDamage, 0.0, 1.0);
          const double steer = noseDamage > 0.0 ? 0.0 : y * 0.6;
          MatFromAngles(s.orientation, (1.0 - e) * kHalfPi, steer, 0.0);
          Show(s);
        }
        s.offset.y = d->wheelCompression[0];
        break;
      }
      case 1:
      case 2: {
        const double e = 2.0 * g - 1.0;
        if (e > 0.0) {
          // Turns from 270 degrees just past half travel to a full 360 at the end, while the z
          // offset closes from -130 to 0.
          MatRotationX(s.orientation, (e + 3.0) * kHalfPi);
          s.offset.z = (1.0 - e) * -130.0;
          Show(s);
        }
        s.offset.y = d->wheelCompression[type];
        break;
      }
      case 3:
      case 4: {
        const double e = 2.0 * g - 1.0;
        if (e > 0.0) {
          MatRotationX(s.orientation, (1.0 - e * 4.0 * 0.1163) * kHalfPi);
          s.offset.z = (1.0 - e) * 50.0 + 145.0;
          Show(s);
        }
        break;
      }
      case 5:
      case 6:
      case 7:
      case 8:
        if (g > 0.0) {
          // These parts use the first half of the travel, so they have finished turning at g =
          // 0.5, before types 0 to 4 appear. At g = 0.25 the angle is 3.5 quarter turns, or 315
          // degrees; types 6 and 8 mirror it.
          const double a = (Clamp(2.0 * g, 0.0, 1.0) + 3.0) * kHalfPi;
          MatRotationZ(s.orientation, type == 5 || type == 7 ? a : -a);
          Show(s);
        }
        break;
      case 9:
        if (d->gun.rounds.ticksSinceShot < 10) {
          MatRotationZ(s.orientation, double(SchedGameTicks));
          Show(s);
        }
        break;
      case 10:
        s.offset.z = (t - 1.2) * 10.0 - 20.0 * transition;
        Show(s);
        break;
      case 11:
        s.offset.x = 0.0;
        s.offset.z = -p * 3.0 - 20.0 * transition;
        MatFromAngles(s.orientation, 0.0, r * 0.1, -r * 0.05);
        Show(s);
        break;
      case 12:
        // Types 12 and 13 share the yaw input by sign, and each moves only towards negative y: yaw
        // -0.5 puts type 12 at -1.5 and type 13 at 0.
        s.offset.y = y < 0.0 ? y * 3.0 : 0.0;
        Show(s);
        break;
      case 13:
        s.offset.y = y > 0.0 ? y * -3.0 : 0.0;
        Show(s);
        break;
      case 14:
      case 15:
      case 16:
      case 17:
        if (d->bayDoor != 0.0) {
          const double a = d->bayDoor * kHalfPi;
          MatRotationZ(s.orientation, type == 14 || type == 16 ? -a : a);
          Show(s);
        }
        break;
      case 18:
        if (d->airbrake != 0.0) {
          MatRotationX(s.orientation, d->airbrake * 0.7 * kHalfPi);
          Show(s);
        }
        break;
      case 21:
      case 22:
        // Comparing the two tests shows exactly one type of the pair: 21 from speed 1.2 up, 22
        // below it, whichever way the rotor turns. Types 23 and 24 do the same for the tail.
        if ((std::fabs(d->mainRotorSpeed) >= 1.2) == (type == 21)) {
          MatRotationY(s.orientation, d->mainRotorAngle);
          Show(s);
        }
        break;
      case 23:
      case 24:
        if ((std::fabs(d->tailRotorSpeed) >= 1.2) == (type == 23)) {
          MatRotationX(s.orientation, d->tailRotorAngle);
          Show(s);
        }
        break;
      case -1:
        Show(s);
        break;
      case -2:
      case -3:
      case -4:
      case -5:
      case -6:
        // A 4-tick flash every second.
        if (d->lightsOn && (SchedGameTicks + d->lightPhase) % 30 < 4) Show(s);
        break;
      default:
        // The plane-type reader refuses these; a slot set up some other way
        // still stops here.
        FatalError(ErrorFormat("Illegal attach type %d", type).c_str(), "../5/5plane", 2334);
    }
  }
}

void EjectmanLimbSwing(ModelModifier* entry, double swing, double angle, double amplitude) {
  const double c = std::cos(angle);
  // Only the half of the cycle with a positive cosine gets the extra bend, which reaches -0.6 at
  // angle 0.
  const double extra = c > 0.0 ? -std::sin(c * kHalfPi) * 0.6 : 0.0;
  *entry = Entry(6, (swing * 0.9 + extra) * amplitude, (1.0 - std::cos(swing)) * 45.0,
                 std::sin(swing) * 45.0);
}

void PlaneModelModifiers(Task* task, ModelModifier* e) {
  const AircraftData* d = PlaneData(task);
  if (!d) return;
  const PlaneType* type = d->planeType;
  const bool ejectman = type->craft == CRAFT_EJECTMAN;
  // 1.
  double a = 0.0, b = 0.0;
  if (ejectman) {
    // Half a turn of phase makes a the exact negative of b, so the limbs driven by them swing in
    // opposition.
    a = std::sin(kPi + d->ejectedPilot.limbPhase) * d->ejectedPilot.limbAmplitude * 0.4;
    b = std::sin(d->ejectedPilot.limbPhase) * d->ejectedPilot.limbAmplitude * 0.4;
  }
  // 2.
  const double gear = (d->gearNose + d->gearLeft + d->gearRight) * 0.07;
  // Every entry gets kind 1 first, so those not set below, such as 23 to 26, never hold stale
  // values from the caller's array.
  for (int32_t i = 0; i < kModifierEntries; ++i) e[i] = Entry(1);
  for (int32_t i : {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 18}) {
    const PlaneLimit& l = type->limits[i];
    // angle[]: limit, pitch, roll, yaw and flap coefficients.
    const double v = l.angle[3] * d->yawInput + l.angle[2] * d->rollInput +
                     l.angle[1] * (gear + d->pitchInput) + l.angle[4] * d->flaps;
    // The limit applies to the sum, not to each input. With a limit of 0.3 and only a pitch
    // coefficient of 1, pitch input 0.2 and all gear at 1 add up to 0.41 and give 0.3.
    e[i] = Entry(2, Clamp(v, -l.angle[0], l.angle[0]));
  }
  // 3.
  const double t = d->throttle;
  double f;
  // f climbs from 0 at throttle 0.6 to 1 at 1.0, then falls back to 0 at maxThrottle: with a
  // maximum of 1.5, throttle 1.25 gives 0.5. The inner test avoids dividing by zero when the
  // maximum is 1.
  if (t > 1.0)
    f = type->maxThrottle > 1.0 ? 1.0 - (t - 1.0) / (type->maxThrottle - 1.0) : 1.0;
  else
    f = Clamp((t - 0.6) * 2.5, 0.0, 1.0);
  for (int32_t i : {14, 15}) e[i] = Entry(3, 1.0 - f * type->limits[i].fraction);
  // 4.
  e[16] = Entry(2, 0.0);
  e[17] = Entry(2, 0.0);
  // 5.
  e[19] = Entry(5, d->ejectedPilot.parachute, 0.0, 170.0, -20.0);
  // 6.
  const double turn = SchedGameTicks * 2.0 * kPi;
  e[20] = Entry(2, turn / 30.0);
  e[21] = Entry(2, turn / 75.0);
  e[22] = Entry(2, turn / 126.0);
  // 8.
  e[27] = Entry(2, a);
  e[28] = Entry(2, b);
  e[33] = Entry(2, b);
  e[34] = Entry(2, b);
  // 9.
  EjectmanLimbSwing(&e[29], a, kPi + d->ejectedPilot.limbPhase, d->ejectedPilot.limbAmplitude);
  EjectmanLimbSwing(&e[30], b, d->ejectedPilot.limbPhase, d->ejectedPilot.limbAmplitude);
  // 10.
  const double s0 = 0.00216 * d->speed;
  // Ramps from 0 at a speed of about 324 to 1 at about 463, so the mirrored entries 31 and 32 go
  // from -0.5 and 0.5 to 0.
  const double s = s0 < 0.7 ? 0.0 : s0 > 1.0 ? 1.0 : (s0 - 0.7) * 3.333333333333333;
  e[31] = Entry(2, (s - 1.0) * 0.5);
  e[32] = Entry(2, 0.5 * (1.0 - s));
  // 11.
  if (ejectman) {
    // Has to follow the limits loop, which would overwrite it; these two entries may bend one way
    // only.
    e[0].a = Clamp(e[0].a, -1.0, 0.0);
    e[1].a = Clamp(e[1].a, -1.0, 0.0);
  }
}
