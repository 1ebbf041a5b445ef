/*
 * Builds aircraft parts from byte records and turns the motion of each part into forces on the
 * shared aircraft model. PartsBuild reads a list of items through PartCreate, which also picks the
 * step function for the part's type. A step first places the part in the world and works out its
 * airflow, then applies drag, lift, thrust or contact forces, so later helpers depend on the
 * fields that earlier ones left on the part. Air forces are handed over in body axes, contact
 * forces mostly in world axes.
 */
#include "aircraft/parts.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "aircraft/engine.h"
#include "aircraft/fmdebug.h"
#include "atc/random.h"

namespace {

constexpr float kPi = 3.14159265358979f;
constexpr float kDegToRad = 0.017453293f;
constexpr float kHpToWatts = 745.7f;

float Clamp(float v, float lo, float hi) { return std::min(std::max(v, lo), hi); }

uint8_t U8(const uint8_t* p, size_t at) { return p[at]; }
// Puts the bytes together low byte first, so it works at unaligned offsets such as 67 and on any
// host byte order. The memcpy moves the bits into a float without breaking the aliasing rules.
float F32(const uint8_t* p, size_t at) {
  const uint32_t bits = static_cast<uint32_t>(p[at]) | static_cast<uint32_t>(p[at + 1]) << 8 |
                        static_cast<uint32_t>(p[at + 2]) << 16 | static_cast<uint32_t>(p[at + 3]) << 24;
  float f;
  std::memcpy(&f, &bits, sizeof f);
  return f;
}
m3_vector Vec(const uint8_t* p, size_t at) { return {F32(p, at), F32(p, at + 4), F32(p, at + 8)}; }

// Entries 0 to 2 serve flow that is negative along x, y and z, entries 3 to 5 positive flow;
// Coefficient picks between them.
void ReadDrag(AcPart* part, const uint8_t* r) {
  for (int i = 0; i < 6; ++i) part->drag[i] = F32(r, 42 + 4 * static_cast<size_t>(i));
}

// Rotation of the part frame into body axes, about z, then y, then x.
void BuildRotation(AcPart* part) {
  const m3_vector& a = part->angles;
  // Without angles hasRotation stays 0, and PartToBody and BodyToPart skip the multiplication. The
  // angles are already in radians here.
  if (a.x == 0.0f && a.y == 0.0f && a.z == 0.0f) return;
  const double cx = std::cos(a.x), sx = std::sin(a.x), cy = std::cos(a.y), sy = std::sin(a.y);
  const double cz = std::cos(a.z), sz = std::sin(a.z);
  // M = Rz * Ry * Rx, stored as columns.
  const double m[3][3] = {{cz * cy, cz * sy * sx - sz * cx, cz * sy * cx + sz * sx},
                          {sz * cy, sz * sy * sx + cz * cx, sz * sy * cx - cz * sx},
                          {-sy, cy * sx, cy * cx}};
  // Each column is the body direction of one part axis. With only z turned by 90 degrees, column 0
  // is (0, 1, 0): the part's x axis points along body y.
  for (int col = 0; col < 3; ++col) {
    part->rotation.v[col] = {static_cast<float>(m[0][col]), static_cast<float>(m[1][col]),
                             static_cast<float>(m[2][col])};
  }
  part->hasRotation = 1;
}

// Weights the coefficient of the side the flow meets by the size of that flow component: a
// direction of -0.5 with drag[axis] at 0.4 gives 0.2.
float Coefficient(const float drag[6], float direction, int axis) {
  return std::fabs(direction) * (direction <= 0.0f ? drag[axis] : drag[axis + 3]);
}

float RandomFraction() { return static_cast<float>(RandomNext()) / 2147483648.0f; }

}  // namespace

// Returns a part that the caller owns and releases with PartFree. Null has two meanings: with an
// empty error the type is unknown and may be skipped, with a text the record is bad. The offset is
// added to the record's position.
AcPart* PartCreate(const uint8_t* record, size_t size, const m3_vector* offset, std::string* error) {
  error->clear();
  if (size < 1) {
    *error = "empty part record";
    return nullptr;
  }
  const uint8_t type = record[0];
  // Must come before the size check, which uses the type as an index into kPartRecordSize.
  if (type > kPartFloat) return nullptr;
  // Only a shorter record is refused; extra bytes at the end are ignored.
  if (size < kPartRecordSize[type]) {
    *error = "part record of type " + std::to_string(type) + " is " + std::to_string(size) +
             " bytes, shorter than its " + std::to_string(kPartRecordSize[type]);
    return nullptr;
  }
  const uint8_t* r = record;
  auto* part = new AcPart{};
  part->type = type;
  // Read as signed, so a byte of 255 becomes -1 and fails the range check below.
  part->group = static_cast<int8_t>(U8(r, 1));
  part->mass = F32(r, 2);
  part->position = Vec(r, 6);
  m3_vec_add_in_place(&part->position, offset);
  // Contact point records end after the position, so reading a size or angles would run past them.
  if (type != kPartContactPoint) {
    part->size = Vec(r, 18);
    part->angles = Vec(r, 30);
    m3_vec_scale_in_place(&part->angles, kDegToRad);
    BuildRotation(part);
  }
  if (part->group < 0 || part->group > 3) {
    *error = "part group " + std::to_string(part->group) + " is not 0..3";
    delete part;
    return nullptr;
  }
  // Deletes the part, so a caller must return its result at once. The slot is taken by value
  // because the message may concern a field of that part.
  auto slotError = [&](const char* what, uint8_t slot) {
    *error = std::string(what) + " slot " + std::to_string(slot) + " is not 0..7";
    delete part;
    return nullptr;
  };
  switch (type) {
    case kPartSurface:
      ReadDrag(part, r);
      part->surfaceKind = U8(r, 66);
      part->chordFraction = F32(r, 67);
      part->maxDeflection = F32(r, 71) * kDegToRad;
      part->controlDrag = F32(r, 75);
      part->aspectRatio = F32(r, 79);
      part->negativeStall = F32(r, 83) * kDegToRad;
      part->zeroLift = F32(r, 87) * kDegToRad;
      part->positiveStall = F32(r, 91) * kDegToRad;
      part->torqueDeflection = F32(r, 95) * kDegToRad;
      part->criticalMach = F32(r, 99);
      part->stallWarning = U8(r, 103);
      part->slipstreamSlot = U8(r, 104);
      part->slipstreamFraction = F32(r, 105);
      part->step = PartSurfaceStep;
      break;
    case kPartBody:
      ReadDrag(part, r);
      part->step = PartBodyStep;
      break;
    case kPartEngine: {
      EngineRecord& e = part->engine;
      e.slot = U8(r, 42);
      if (e.slot >= kAcMaxEngines) return slotError("engine", e.slot);
      e.icingModel = U8(r, 43);
      // Horsepower to watts: 1000 becomes 745700.
      e.maxPower = F32(r, 44) * kHpToWatts;
      e.boost = F32(r, 48);
      e.propellerMass = F32(r, 52);
      e.propellerRadius = F32(r, 56);
      e.minBlade = F32(r, 60) * kDegToRad;
      e.maxBlade = F32(r, 64) * kDegToRad;
      e.maxSpeed = F32(r, 68) * kRpmToRadPerSec;
      e.thrustCoefficient = F32(r, 72);
      e.torqueCoefficient = F32(r, 76);
      e.frictionTorque = F32(r, 80);
      e.windage = F32(r, 84);
      e.specificFuel = F32(r, 88);
      e.manifoldExponent = F32(r, 92);
      // Written as negated comparisons so that a NaN from the file is refused too; a plain `<= 0`
      // test would let it through.
      if (!(e.maxSpeed > 0.0f) || !(e.propellerMass > 0.0f) || !(e.boost > 0.0f)) {
        *error = "engine needs a maximum speed, a propeller mass and a boost ratio above 0";
        delete part;
        return nullptr;
      }
      part->slot = e.slot;
      EngineReset(part);
      part->step = PartEngineStep;
      break;
    }
    case kPartTank:
      part->slot = U8(r, 42);
      if (part->slot >= kAcMaxTanks) return slotError("tank", part->slot);
      part->capacity = F32(r, 43);
      // A tank starts full and its mass comes from the fuel, replacing the record's mass. A
      // capacity of 100 gives a mass of 60 and a first threshold of 99.
      part->fuel = part->capacity;
      part->mass = part->capacity * 0.6f;
      part->massThreshold = part->capacity - 1.0f;
      part->step = PartTankStep;
      break;
    case kPartBallast:
      break;
    case kPartGear:
      ReadDrag(part, r);
      part->slot = U8(r, 66);
      if (part->slot >= kAcMaxGears) return slotError("gear", part->slot);
      part->wheelKind = U8(r, 67);
      part->steerOrBrake = F32(r, 68);
      part->sideFriction = F32(r, 72);
      part->rollingFriction = F32(r, 76);
      part->loadLimit = F32(r, 80);
      part->retractTime = F32(r, 84);
      part->retractVector = Vec(r, 88);
      part->weightOnWheelsLock = U8(r, 100);
      part->step = PartGearStep;
      break;
    case kPartContactPoint:
      part->step = PartContactPointStep;
      break;
    case kPartFloat:
      ReadDrag(part, r);
      part->floatKind = U8(r, 66);
      part->waterRudderAngle = F32(r, 67);
      part->step = PartFloatStep;
      break;
    default:
      break;
  }
  return part;
}

// The sound goes first, because its handle and stop function are stored in the part.
void PartFree(AcPart* part) {
  PartContactSoundStop(part);
  delete part;
}

// Adjusts the running sound when the kind is unchanged; another kind stops it and starts a new
// one. This allows a call on every step without restarting the sound.
void PartContactSound(AcPart* part, AcModelState* state, int32_t kind, float pitch, float level) {
  const AcModelEnv& env = state->env;
  if (part->contactSound && part->contactSoundKind == kind) {
    if (env.contactSoundSet) env.contactSoundSet(part->contactSound, pitch, level);
    return;
  }
  PartContactSoundStop(part);
  if (!env.contactSoundStart) return;
  part->contactSound = env.contactSoundStart(part->type != kPartGear ? 1 : 0, kind, &part->offset, pitch, level);
  part->contactSoundKind = kind;
  // Copied into the part so that PartContactSoundStop needs no model state, which PartFree does
  // not have.
  part->contactSoundStop = env.contactSoundStop;
}

// Keeps the handle, so the next contact of the same kind raises the level again instead of
// starting a new sound.
void PartContactSoundSilence(AcPart* part, AcModelState* state) {
  if (part->contactSound && state->env.contactSoundSet) state->env.contactSoundSet(part->contactSound, 0.0f, 0.0f);
}

void PartContactSoundStop(AcPart* part) {
  void* sound = part->contactSound;
  // Cleared before the callback, so a second stop finds nothing to do.
  part->contactSound = nullptr;
  if (sound && part->contactSoundStop) part->contactSoundStop(sound);
}

void PartsFreeList(AcPart* head) {
  while (head) {
    // Read before the part is freed, since the link lives inside it.
    AcPart* next = head->next;
    PartFree(head);
    head = next;
  }
}

// Item 0 holds a 16-bit count, item 1 the model offset, and the parts start at item 2. Returns the
// head of a linked list in file order, to be released with PartsFreeList, or null with an error
// text.
AcPart* PartsBuild(const PartItem* items, size_t itemCount, std::string* error) {
  error->clear();
  if (itemCount < 2 || items[0].size < 2 || items[1].size < 12) {
    *error = "parts list lacks its count or model offset";
    return nullptr;
  }
  // The count includes the two leading items: 5 means three parts, in items 2 to 4.
  const size_t n = static_cast<size_t>(items[0].data[0]) | static_cast<size_t>(items[0].data[1]) << 8;
  if (n > itemCount) {
    *error = "parts list names " + std::to_string(n) + " items but holds " + std::to_string(itemCount);
    return nullptr;
  }
  const m3_vector offset = Vec(items[1].data, 0);
  AcPart* head = nullptr;
  // Points at the link to fill next, so the first part needs no special case and the order is
  // kept.
  AcPart** tail = &head;
  int contacts = 0;
  for (size_t i = 2; i < n; ++i) {
    std::string why;
    AcPart* part = PartCreate(items[i].data, items[i].size, &offset, &why);
    // Error texts number the parts from 0, so item 2 is "part 0". One bad record discards the
    // whole list.
    if (!part && !why.empty()) {
      *error = "part " + std::to_string(i - 2) + ": " + why;
      PartsFreeList(head);
      return nullptr;
    }
    // An unknown type is passed over without an error.
    if (!part) continue;
    if (part->type == kPartGear || part->type == kPartContactPoint) ++contacts;
    *tail = part;
    tail = &part->next;
  }
  // Gears and contact points share one limit, so it is checked once the whole list is known.
  if (contacts > kAcMaxContacts) {
    *error = std::to_string(contacts) + " gears and contact points, more than " + std::to_string(kAcMaxContacts);
    PartsFreeList(head);
    return nullptr;
  }
  if (!head) *error = "no parts";
  return head;
}

void PartToBody(const AcPart* part, m3_vector* v) {
  if (part->hasRotation) m3_mat_mul_vec_in_place(v, &part->rotation);
}

// The rotation is orthonormal, so multiplying by its transpose undoes PartToBody.
void BodyToPart(const AcPart* part, m3_vector* v) {
  if (part->hasRotation) m3_mat_tmul_vec_in_place(v, &part->rotation);
}

// The offset runs from the centre of mass in body axes; the matrix turns it into world axes before
// the centre's position is added.
void PartWorldPosition(AcPart* part, const AcModelState* state) {
  m3_mat_mul_vec(&part->world, &state->matrix, &part->offset);
  m3_vec_add_in_place(&part->world, &state->comPosition);
}

// Leaves the airspeed on the part, with the flow as a unit vector in body, world and part axes.
// Drag and lift read these, so it must run before them.
void PartAirflow(AcPart* part, const AcModelState* state) {
  m3_vector flow;
  // Offset x rate is the opposite of the part's own speed from turning, which is the wind that the
  // turning makes it feel.
  m3_vec_cross(&flow, &part->offset, &state->angularRate);
  m3_vec_add_in_place(&flow, &state->relativeWind);
  if (part->type == kPartSurface) {
    const float f = part->slipstreamFraction;
    const AcPart* engine = part->slipstreamSlot < kAcMaxEngines ? state->engines[part->slipstreamSlot] : nullptr;
    // Blends the free flow with the propeller's stream: a fraction of 0.25 with a flow of 80 and a
    // slipstream of 120 gives 60 + 30 = 90. Without an engine in the slot the stream counts as 0.
    flow.x = (1.0f - f) * flow.x + f * (engine ? engine->es.slipstream : 0.0f);
  }
  part->airspeed = m3_vec_length(&flow);
  part->flowBody = flow;
  // In still air the flow stays a zero vector instead of being divided by 0.
  if (part->airspeed != 0.0f) m3_vec_scale_in_place(&part->flowBody, 1.0f / part->airspeed);
  m3_mat_mul_vec(&part->flowWorld, &state->matrix, &part->flowBody);
  part->flowPart = part->flowBody;
  BodyToPart(part, &part->flowPart);
}

// Adds skin friction over the part's box to form drag on its faces and pushes along the flow
// through the part's offset.
void PartDrag(AcPart* part, AcModelState* state) {
  const float v = part->airspeed;
  if (v == 0.0f) return;
  const float density = state->atmosphere.density;
  const float sx = part->size.x, sy = part->size.y, sz = part->size.z;
  const float length = m3_vec_length(&part->size);
  // Reynolds number with the box's diagonal as length. It feeds the laminar flat-plate friction
  // formula: 1e6 gives a coefficient of about 0.0013.
  const float re = length * v * density / 1.8e-05f;
  const float cf = re > 0.0f ? 1.328f / std::sqrt(re) : 0.0f;
  const float q = 0.5f * density * v * v;
  // Each face is named by its two sides; flow along x presses on the yz face, and so on.
  const float ayz = sy * sz, azx = sz * sx, axy = sx * sy;
  const float friction = (ayz + azx + axy) * cf * q;
  const m3_vector& d = part->flowPart;
  const float cx = Coefficient(part->drag, d.x, 0), cy = Coefficient(part->drag, d.y, 1);
  const float cz = Coefficient(part->drag, d.z, 2);
  float form = q * (ayz * cx + azx * cy + axy * cz);
  if (part->type == kPartSurface) {
    const float defl = PartSurfaceDeflection(part, state);
    // The height a deflected control raises into the flow, times the width. With sx 2, a chord
    // fraction of 0.25, 30 degrees and a control drag of 1 it is 0.25 * sy.
    const float b = std::fabs(sx * part->chordFraction * std::sin(defl) * part->controlDrag) * sy;
    const float a = part->controlDrag * (-sx * part->chordFraction * (1.0f - std::cos(defl))) * sy;
    form += q * b * cx + q * a * cz;
  }
  m3_vector force;
  m3_vec_scale(&force, &part->flowBody, form + friction);
  AcModelApplyForce(state, part->group, &part->offset, &force);
}

// Picks the control that moves this kind of surface; other kinds get 0. For kind 1 only the sign
// of maxDeflection counts, so two surfaces can answer the same aileron input in opposite ways. The
// result is not clamped to maxDeflection.
float PartSurfaceDeflection(const AcPart* part, const AcModelState* state) {
  const AcControls& c = state->controls;
  float d = 0.0f;
  switch (part->surfaceKind) {
    case 1: d = c.aileron * (part->maxDeflection < 0.0f ? -1.0f : 1.0f); break;
    case 2: d = c.rudder; break;
    case 3: d = c.elevator; break;
    case 4: d = -c.flaps; break;
    default: break;
  }
  if (state->env.options & kAcOptEngineTorque) d += part->torqueDeflection;
  return d;
}

// Measures the angle from zero lift and mirrors the negative side, so one curve serves both
// stalls; the sign is put back at the end. All angles are in radians.
float AirfoilLiftCoefficient(float alpha, float negativeStall, float zeroLift, float positiveStall,
                             float aspectRatio) {
  float g = alpha - zeroLift, h, sign;
  if (g >= 0.0f) {
    h = positiveStall - zeroLift;
    sign = 1.0f;
  } else {
    g = -g;
    h = zeroLift - negativeStall;
    sign = -1.0f;
  }
  // Lift slope of a finite wing, below the 2 pi of an endless one: an aspect ratio of 6 gives
  // about 4.71 per radian.
  const float slope = 2.0f * kPi / (2.0f / aspectRatio + 1.0f);
  // The straight part of the curve ends 0.2 radians before the stall angle.
  const float onset = h - 0.2f;
  float cl;
  if (g < onset) {
    cl = slope * g;
  } else {
    const float flat = 0.8f * std::sin(2.0f * g);
    // At the onset (g - h) squared is 0.04, so the last term equals 0.2 * pi and cancels the one
    // before it. The parabola therefore starts at slope * onset and joins the straight line
    // without a jump.
    const float parabola = slope * onset + 0.2f * kPi - (g - h) * (g - h) * kPi / 0.2f;
    const float stalled = flat >= parabola ? flat : parabola;
    // The random shake grows from nothing at the onset to full strength 0.4 radians later. At 0.2
    // past it w is 0.5, and a random fraction of 0.25 makes the factor 1.25.
    const float w = std::min((g - onset) / 0.4f, 1.0f);
    cl = stalled * (1.0f + (1.0f - 2.0f * RandomFraction()) * w);
  }
  return cl * sign;
}

// Applies lift and induced drag. It needs the flow left by PartAirflow and the world position set
// by PartWorldPosition, which gives the height above ground.
void PartSurfaceLift(AcPart* part, AcModelState* state, float dt) {
  const float v = part->airspeed;
  const m3_vector dir = part->flowPart;
  if (v == 0.0f || (dir.y == 0.0f && dir.z == 0.0f)) return;
  const float d = PartSurfaceDeflection(part, state);
  float alpha = std::atan2(dir.z, std::sqrt(dir.x * dir.x + dir.y * dir.y));
  // Share of sideways flow: 0 along x in either direction, 1 along y. Flow with x at -1 first
  // gives 2, which folds back to 0, so c is 1 and the control works fully.
  float s = std::fabs(std::atan2(dir.y, dir.x)) * 2.0f / kPi;
  if (s > 1.0f) s = 2.0f - s;
  const float c = 1.0f - s;
  // Places alpha between the stalls, from -1 to 1: with stalls at -0.3 and 0.3, an alpha of 0.15
  // gives 0.5.
  const float t = Clamp((alpha - part->negativeStall) / (part->positiveStall - part->negativeStall) * 2.0f - 1.0f,
                        -1.0f, 1.0f);
  // The control loses effect towards either stall: a chord fraction of 0.3 at t = 0.5 leaves 0.3 -
  // 0.0625 = 0.2375.
  float k = Clamp(part->chordFraction - t * t * 0.25f, 0.0f, part->chordFraction);
  const Atmosphere& air = state->atmosphere;
  // The divisor is the speed of sound from the air's pressure and density.
  const float mach = v / std::sqrt(1.4f * air.pressure / air.density);
  if (mach > part->criticalMach) {
    // Builds up over 0.2 Mach past the critical value. At 0.1 past it m is 0.5, which halves the
    // control's effect and adds half the random shake to alpha.
    const float m = Clamp((mach - part->criticalMach) * 5.0f, 0.0f, 1.0f);
    k = Clamp(k * (1.0f - m), 0.0f, k);
    alpha += (RandomFraction() - 0.5f) * m * 0.03f;
  }
  // Turns the effective chord into control power: k = 0 makes theta pi and the shift 0, while k =
  // 1 makes theta 0 and passes atan(d) on in full.
  const float theta = std::acos(Clamp(2.0f * k - 1.0f, -1.0f, 1.0f));
  const float shift = (kPi - theta + std::sin(theta)) / kPi * std::atan(d) * c;
  const float negativeStall = part->negativeStall - 0.8f * shift;
  const float positiveStall = part->positiveStall - 0.8f * shift;
  const float zeroLift = part->zeroLift + shift;
  // Only kind 3 moves the stick's centre, smoothed over time. Below an airspeed of 30 the pull
  // weakens: at 15 it counts half.
  if (part->surfaceKind == 3)
    state->stickCentre = LagFilter((alpha - d) * std::min(v / 30.0f, 1.0f), dt, state->stickCentre, 5.0f);
  const float cl = AirfoilLiftCoefficient(alpha, negativeStall, zeroLift, positiveStall, part->aspectRatio);
  if (part->stallWarning && state->env.sound) {
    // The warning sounds once when it starts and is switched off when it ends.
    const bool warn = std::fabs(alpha) >= 0.8f * positiveStall && v > 15.0f && (state->intactGroups & 1);
    // Bit 0 of soundFlags remembers the last state, so the callback is called only on a change.
    if (warn != ((part->soundFlags & 1) != 0)) {
      part->soundFlags = static_cast<uint8_t>(warn ? part->soundFlags | 1 : part->soundFlags & ~1);
      state->env.sound(kAcSndStall, warn ? 1.0f : 0.0f, nullptr);
    }
  }
  float cdi = cl * cl / (kPi * part->aspectRatio);
  const float span = part->aspectRatio * part->size.x;
  const float height = part->world.z - state->groundHeight;
  // Near the ground induced drag shrinks with height over span: a span of 10 at a height of 4
  // leaves 0.4 of it. A height below 0 leaves it unchanged.
  if (span > 0.0f && height < span && height / span >= 0.0f) cdi *= height / span;
  const float q = 0.5f * air.density * v * v;
  const float area = part->size.x * part->size.y;
  // Lift is square to the flow in the plane of the flow and the part's z axis.
  const m3_vector up{0, 0, 1};
  m3_vector side, liftDir;
  // The flow is a unit vector, so this product and the next are as long as the flow's share square
  // to z. Lift therefore fades as the flow turns towards the z axis.
  m3_vec_cross(&side, &up, &dir);
  m3_vec_cross(&liftDir, &dir, &side);
  PartToBody(part, &liftDir);
  m3_vector force;
  m3_vec_scale(&force, &liftDir, cl * q * area);
  m3_vec_scale_add_in_place(&force, &part->flowBody, cdi * q * area);
  // The force acts a quarter of the chord ahead of the part's centre, so it also turns the
  // aircraft.
  m3_vector quarterChord{part->size.x * 0.25f, 0, 0};
  PartToBody(part, &quarterChord);
  m3_vec_add_in_place(&quarterChord, &part->offset);
  AcModelApplyForce(state, part->group, &quarterChord, &force);
}

void PartSurfaceStep(AcPart* part, AcModelState* state, float dt) {
  FmDebugSetColour(1);
  PartWorldPosition(part, state);
  PartAirflow(part, state);
  PartDrag(part, state);
  PartSurfaceLift(part, state, dt);
}

void PartBodyStep(AcPart* part, AcModelState* state, float) {
  FmDebugSetColour(2);
  PartWorldPosition(part, state);
  PartAirflow(part, state);
  PartDrag(part, state);
}

namespace {
// Counts down only while a failure is set, and leaves the value alone once it has reached 0 or
// less.
void TickFailure(AcPart* part, float dt) {
  if (part->failure.kind != 0 && part->failure.countdown > 0.0f) part->failure.countdown -= dt;
}
}  // namespace

// The airflow must be fresh before EngineStep; the thrust and torque in the part's engine state
// are read after it.
void PartEngineStep(AcPart* part, AcModelState* state, float dt) {
  FmDebugSetColour(3);
  PartWorldPosition(part, state);
  PartAirflow(part, state);
  TickFailure(part, dt);
  EngineStep(part, state, dt);
  const float thrust = part->es.thrust, torque = part->es.torque;
  const float r = 0.75f * part->engine.propellerRadius;
  // A torque of 3000 at r = 1.5 gives 500 at each of four points, and 4 * 500 * 1.5 makes up the
  // 3000 again. With the torque option off, or without a radius, only thrust remains.
  const float tangential = (state->env.options & kAcOptEngineTorque) && r > 0.0f ? torque / r / 4.0f : 0.0f;
  // Four blade points; their tangential forces make the couple, their axial ones the thrust.
  const struct {
    m3_vector at, tangent;
  } points[4] = {{{0, r, 0}, {0, 0, 1}}, {{0, -r, 0}, {0, 0, -1}}, {{0, 0, r}, {0, -1, 0}}, {{0, 0, -r}, {0, 1, 0}}};
  for (const auto& p : points) {
    // The points lie on the front face of the part's box. They are rotated before the offset is
    // added, because the offset is already in body axes.
    m3_vector at{part->size.x * 0.5f, p.at.y, p.at.z};
    m3_vector force{thrust / 4.0f, p.tangent.y * tangential, p.tangent.z * tangential};
    PartToBody(part, &at);
    PartToBody(part, &force);
    m3_vec_add_in_place(&at, &part->offset);
    AcModelApplyForce(state, part->group, &at, &force);
  }
}

void PartTankStep(AcPart* part, AcModelState* state, float dt) {
  TickFailure(part, dt);
  if (PartFailureActive(part, 1)) {
    part->fuel -= dt * part->failure.rate;
    // An empty tank has nothing left to leak, so the failure is cleared.
    if (part->fuel <= 0.0f) {
      part->fuel = 0.0f;
      part->failure = AcFailure{};
    }
  }
  // From a capacity of 100 the threshold starts at 99. Fuel at 97.5 moves it down to 97 and sets
  // the mass to 58.5; the next update waits until fuel falls below 97.
  if (part->fuel < part->massThreshold) {
    // Mass follows in whole fuel units, so the mass properties are not redone every step.
    while (part->fuel < part->massThreshold) part->massThreshold -= 1.0f;
    part->mass = part->fuel * 0.6f;
    AcModelMassProperties(state);
  }
}

namespace {

// One point against a surface, used by the force helpers below. Touch fills it for gears and
// contact points, PartFloatStep for its keel.
struct GroundContact {
  m3_vector point;     // world
  m3_vector velocity;  // world
  m3_vector normal;    // world, up from the ground
  // Depth below the surface; negative means clear, and exactly 0 counts as touching.
  float penetration;
  int32_t surface;
  float me;            // effective mass
  // Speed along the normal; negative while the point is moving in.
  float normalSpeed;
};

// Finds the contact of the part's point with the terrain; false when clear of it.
bool Touch(AcPart* part, AcModelState* state, GroundContact* c) {
  c->point = part->world;
  // The point moves with the aircraft and turns with it: v + w x r.
  m3_vector spin;
  m3_vec_cross(&spin, &state->angularRate, &part->offset);
  m3_mat_mul_vec(&c->velocity, &state->matrix, &spin);
  m3_vec_add_in_place(&c->velocity, &state->velocity);
  c->surface = 0;
  if (PartGetContact(part, state)) {
    // A scenery object touched this frame: its plane, not the terrain.
    uint8_t surface = 0;
    c->penetration = PartContactDepth(part, &c->point, &c->normal, &surface);
    c->surface = surface;
  } else {
    // Without a height callback the ground is flat at 0.
    const float h = state->env.groundHeight ? state->env.groundHeight(c->point.x, c->point.y, &c->surface) : 0.0f;
    c->penetration = h - c->point.z;
    c->normal = {0, 0, 1};
  }
  if (c->penetration < 0.0f) return false;
  c->normalSpeed = m3_vec_dot(&c->velocity, &c->normal);
  const float m = state->mass;
  m3_vector nBody;
  m3_mat_tmul_vec(&nBody, &state->matrix, &c->normal);
  const m3_vector inertia{state->inertia[0], state->inertia[1], state->inertia[2]};
  const float in = std::fabs(m3_vec_dot(&nBody, &inertia));
  m3_vector r, rn;
  m3_vec_sub(&r, &c->point, &state->comPosition);
  m3_vec_cross(&rn, &r, &c->normal);
  const float denominator = in + m3_vec_length(&rn) * m;
  // The mass the contact feels: all of it when the force passes through the centre of mass, less
  // farther out. With in = 2000, m = 1000 and a length of 2 it is 2000000 / 4000 = 500.
  c->me = denominator > 0.0f ? Clamp(in * m / denominator, 0.0f, m) : m;
  return true;
}

// A spring with a damper. The stiffness makes a depth of 0.2 carry the effective weight at rest,
// and moving in adds force. Depth counts up to 5 at most. The result can be negative while the
// point moves out quickly, so callers clamp it before using it for friction.
float NormalForce(const GroundContact& c) {
  const float p = std::min(c.penetration, 5.0f);
  const float k = c.me * 9.8f / 0.2f;
  return k * p - std::sqrt(c.me * k) * c.normalSpeed;
}

void WaterDrag(AcPart* part, AcModelState* state, const GroundContact& c) {
  const float speed = m3_vec_length(&c.velocity);
  if (speed > 0.0f) {
    m3_vector force;
    // The speed cancels out, leaving -2.5 * mass * velocity: 1000 of mass at speed 10 is held back
    // with 25000.
    m3_vec_scale(&force, &c.velocity, -state->mass * speed * 2.5f / speed);
    AcModelApplyWorldForceAtPoint(state, part->group, &force, &c.point);
  }
  if (state->env.sound) {
    if (speed > 5.0f) state->env.sound(kAcSndWaterEntry, 0.0f, nullptr);
    if (c.velocity.z < -2.0f) state->env.sound(kAcSndSplash, 1.0f, nullptr);
  }
  AcModelStampBodyContact(state);
}

// Pushes out of the ground and rubs against the slide. Used for contact points and for floats on
// land.
void Skid(AcPart* part, AcModelState* state, const GroundContact& c, float dt) {
  const float f = NormalForce(c);
  m3_vector force;
  m3_vec_scale(&force, &c.normal, f);
  m3_vector vt;
  // Taking out the part along the normal leaves the velocity along the surface.
  m3_vec_scale(&vt, &c.normal, -c.normalSpeed);
  m3_vec_add_in_place(&vt, &c.velocity);
  const float speed = m3_vec_length(&vt);
  if (speed > 0.0f && dt > 0.0f) {
    // Capped at the force that would stop the whole mass within this step, so friction cannot turn
    // the slide around. A mass of 1000 at speed 0.1 with dt 0.02 allows at most 5000.
    const float friction = std::min(0.75f * std::max(f, 0.0f), state->mass * speed / dt);
    m3_vec_scale_add_in_place(&force, &vt, -friction / speed);
  }
  if (part->type == kPartContactPoint && -c.normalSpeed > 1.0f) {
    const double now = AcModelGameTime(state);
    // A new impact is recorded only when the last one is more than a second old, so bouncing
    // counts once.
    if (now - part->impactTime > 1.0) part->impactTime = now;
  }
  AcModelApplyWorldForceAtPoint(state, part->group, &force, &c.point);
  AcModelStampBodyContact(state);
  if (state->isPlayer) {
    const float volume = Clamp(speed / 50.0f, 0.0f, 1.0f);
    PartContactSound(part, state, 3, volume, volume);
  }
}

// Bounds a force, in either direction, to what would stop the mass in one step. It gives 0 for an
// empty step, which would otherwise divide by 0.
float Limit(float force, float mass, float speed, float dt) {
  if (dt <= 0.0f) return 0.0f;
  const float most = mass * std::fabs(speed) / dt;
  return Clamp(force, -most, most);
}

void Tyre(AcPart* part, AcModelState* state, const GroundContact& c, float dt) {
  const AcControls& ctl = state->controls;
  float steer = 0.0f, brake = 0.0f;
  // Squaring the rudder while keeping its sign softens small inputs: 0.5 with a limit of 40 steers
  // 10 degrees, here in radians. Kind 2 steers; kinds 6 and 7 take the left and right brake.
  if (part->wheelKind == 2) steer = ctl.rudder * std::fabs(ctl.rudder) * part->steerOrBrake * kPi / 180.0f;
  if (part->wheelKind == 6) brake = part->steerOrBrake * ctl.brakeLeft;
  if (part->wheelKind == 7) brake = part->steerOrBrake * ctl.brakeRight;
  const double now = AcModelGameTime(state);
  AcModelStampWheelContact(state);
  if (-c.normalSpeed > 1.0f && now - part->impactTime > 1.0) part->impactTime = now;
  const float f = NormalForce(c);
  m3_vector force;
  m3_vec_scale(&force, &c.normal, f);
  const uint32_t opts = state->env.options;
  // A leg more than 0.2 retracted breaks at a fiftieth of its load limit. Damage fixes it half
  // retracted, because PartGearMove refuses to move a damaged gear.
  if ((opts & kAcOptGearDamage) && !(opts & kAcOptInvulnerable) && !part->damaged &&
      (f > part->loadLimit || (part->retraction > 0.2f && f > part->loadLimit * 0.02f))) {
    part->retraction = 0.5f;
    part->damaged = 1;
  }
  m3_vector vt;
  m3_vec_scale(&vt, &c.normal, -c.normalSpeed);
  m3_vec_add_in_place(&vt, &c.velocity);
  const float spin = m3_vec_length(&vt);
  // A wheel touching down at speed spins up with a bump.
  if (state->env.sound && std::fabs(spin - part->tangentialSpeed) > 10.0f)
    state->env.sound(kAcSndTyreBump, Clamp(std::fabs(spin - part->tangentialSpeed) / 20.0f, 0.0f, 1.0f), &part->offset);
  // Stored only after the comparison above, which needs the value of the previous step.
  // PartGearStep sets it to 0 in the air, so a touchdown at 40 counts as a change of 40.
  part->tangentialSpeed = spin;
  // Steering weakens with speed: at 20 the angle is halved.
  const float angle = steer / (1.0f + 0.05f * part->tangentialSpeed);
  // Into the wheel's frame: body axes, the part's own frame, then the steering.
  m3_vector w;
  m3_mat_tmul_vec(&w, &state->matrix, &vt);
  BodyToPart(part, &w);
  const float ca = std::cos(angle), sa = std::sin(angle);
  // Now x is the rolling direction and y the sideways one, so each gets its own friction.
  const m3_vector wheel{w.x * ca + w.y * sa, -w.x * sa + w.y * ca, w.z};
  const float m = state->mass;
  m3_vector friction{0, 0, 0};
  // A broken wheel no longer rolls: it scrapes with side friction along x too, and the brakes have
  // no effect.
  if (part->damaged) {
    friction.x = Limit(-(wheel.x > 0 ? 1.0f : wheel.x < 0 ? -1.0f : 0.0f) * part->sideFriction * 2.0f * c.me * 9.8f,
                       m, wheel.x, dt);
  } else {
    friction.x = Limit(-(wheel.x > 0 ? 1.0f : wheel.x < 0 ? -1.0f : 0.0f) * (brake + part->rollingFriction) * c.me * 9.8f,
                       m, wheel.x, dt);
  }
  friction.y = Limit(-(wheel.y > 0 ? 1.0f : wheel.y < 0 ? -1.0f : 0.0f) * std::max(f, 0.0f) * part->sideFriction * 2.0f,
                     m, wheel.y, dt);
  // Undoes the steering rotation; the part and body rotations follow in reverse order to reach
  // world axes.
  m3_vector back{friction.x * ca - friction.y * sa, friction.x * sa + friction.y * ca, 0.0f};
  PartToBody(part, &back);
  m3_vector worldFriction;
  m3_mat_mul_vec(&worldFriction, &state->matrix, &back);
  m3_vec_add_in_place(&force, &worldFriction);
  AcModelApplyWorldForceAtPoint(state, part->group, &force, &c.point);
}

}  // namespace

float PartContactDepth(AcPart* part, const m3_vector* point, m3_vector* normal, uint8_t* surface) {
  // The hit normal faces out of the object: a point that went in lies
  // behind the plane, at the depth the contact pushes back.
  m3_vector d;
  m3_vec_sub(&d, &part->contactPoint, point);
  // With the object's surface at z = 5 facing up, a point at 4.7 gives 0.3. A negative depth means
  // the point has left, so the contact is dropped and the next step uses the terrain again.
  const float depth = m3_vec_dot(&d, &part->contactNormal);
  if (depth < 0.0f) part->contact = 0;
  *normal = part->contactNormal;
  *surface = 0;
  return depth;
}

// Also changes the part: its contact flag is cleared once the model reports no contact at all.
bool PartGetContact(AcPart* part, const AcModelState* state) {
  if (!state->anyContact) part->contact = 0;
  return part->contact != 0;
}

// Moves the leg between 0, extended, and 1, retracted; the sign of motion gives the direction.
// With a retract time of 10 a step of 0.1 moves it by 0.01.
void PartGearMove(AcPart* part, AcModelState* state, float dt) {
  if (part->motion == 0 || part->retractTime <= 0.0f || part->damaged) return;
  // Failure kind 3 holds the leg only in the middle of its travel; outside 0.3 to 0.7 it still
  // moves.
  if (PartFailureActive(part, 3) && part->retraction > 0.3f && part->retraction < 0.7f) return;  // stuck
  // With the lock fitted, the leg stays put until 0.25 has passed since the last wheel contact.
  if (part->weightOnWheelsLock && AcModelGameTime(state) - state->wheelContactTime < 0.25) return;
  part->retraction += static_cast<float>(part->motion) * dt / part->retractTime;
  // At either end the value is clamped and motion set to 0, so the end sound comes once.
  if (part->retraction >= 1.0f || part->retraction <= 0.0f) {
    part->retraction = Clamp(part->retraction, 0.0f, 1.0f);
    part->motion = 0;
    if (state->env.sound) state->env.sound(kAcSndGearMotor, part->retraction >= 1.0f ? 1.0f : 0.0f, nullptr);
  }
  // Built anew from the fixed position each time, so rounding does not add up over many cycles.
  m3_vec_sub(&part->offset, &part->position, &state->centreOfMass);
  m3_vec_scale_add_in_place(&part->offset, &part->retractVector, part->retraction);
}

void PartGearStep(AcPart* part, AcModelState* state, float dt) {
  FmDebugSetColour(4);
  PartWorldPosition(part, state);
  TickFailure(part, dt);
  PartGearMove(part, state, dt);
  // A fully retracted gear has neither drag nor contact.
  if (part->retraction >= 1.0f) return;
  PartAirflow(part, state);
  PartDrag(part, state);
  GroundContact c;
  // From 25 above the ground the terrain test is skipped, unless an object contact is flagged.
  if ((state->comPosition.z - state->groundHeight >= 25.0f && !part->contact) || !Touch(part, state, &c)) {
    part->tangentialSpeed = 0.0f;  // a wheel off the ground stops, and spins up again at the touchdown
    return;
  }
  if (c.surface == 1) WaterDrag(part, state, c); else Tyre(part, state, c, dt);
}

void PartContactPointStep(AcPart* part, AcModelState* state, float dt) {
  FmDebugSetColour(5);
  PartWorldPosition(part, state);
  if (state->comPosition.z - state->groundHeight >= 25.0f && !part->contact) {
    // High up the sound is released altogether; just clear of the ground it is only silenced,
    // ready for the next touch.
    PartContactSoundStop(part);
    return;
  }
  GroundContact c;
  if (!Touch(part, state, &c)) {
    // Lifted clear: the scrape falls silent instead of going on at its last loudness.
    PartContactSoundSilence(part, state);
    return;
  }
  if (c.surface == 1) {
    PartContactSoundSilence(part, state);
    WaterDrag(part, state, c);
  } else {
    Skid(part, state, c, dt);
  }
}

void PartFloatStep(AcPart* part, AcModelState* state, float dt) {
  FmDebugSetColour(6);
  PartWorldPosition(part, state);
  PartAirflow(part, state);
  PartDrag(part, state);
  auto sound = state->env.sound;
  if (state->comPosition.z - state->groundHeight >= 25.0f) {
    PartContactSoundStop(part);
    return;
  }
  // The keel is an arc of chord sx and height sz; its lowest point (in the
  // world) touches first, kept within the float's box.
  const float sx = part->size.x, sy = part->size.y, sz = part->size.z;
  // The radius below divides by sz, so a box without length or height stops here, with its drag
  // already applied.
  if (sx <= 0.0f || sz <= 0.0f) return;
  // Radius of a circle from chord and height: sx = 4 and sz = 1 give (4 + 1) / 2 = 2.5.
  const float radius = (sx * sx / 4.0f + sz * sz) / (2.0f * sz);
  m3_vector down;
  const m3_vector worldDown{0.0f, 0.0f, -radius};
  m3_mat_tmul_vec(&down, &state->matrix, &worldDown);
  // The arc's centre lies radius - sz / 2 above the offset. When level, adding the downward radius
  // puts the point at the bottom of the box, sz / 2 below the offset.
  m3_vector low{part->offset.x + down.x, part->offset.y + down.y, part->offset.z + radius - sz / 2.0f + down.z};
  low.x = Clamp(low.x, part->offset.x - sx / 2.0f, part->offset.x + sx / 2.0f);
  low.y = Clamp(low.y, part->offset.y - sy / 2.0f, part->offset.y + sy / 2.0f);
  low.z = Clamp(low.z, part->offset.z - sz / 2.0f, part->offset.z + sz / 2.0f);
  GroundContact c;
  m3_mat_mul_vec(&c.point, &state->matrix, &low);
  m3_vec_add_in_place(&c.point, &state->comPosition);
  m3_vector spin;
  // Uses the keel's lowest point, not the part's centre, because that is where the contact acts.
  m3_vec_cross(&spin, &state->angularRate, &low);
  m3_mat_mul_vec(&c.velocity, &state->matrix, &spin);
  m3_vec_add_in_place(&c.velocity, &state->velocity);
  c.surface = 0;
  const float h = state->env.groundHeight ? state->env.groundHeight(c.point.x, c.point.y, &c.surface) : 0.0f;
  c.penetration = h - c.point.z;
  c.normal = {0.0f, 0.0f, 1.0f};
  if (c.penetration < 0.0f) {
    PartContactSoundSilence(part, state);
    if (sound) sound(kAcSndWaterRun, 0.0f, nullptr);
    return;
  }
  c.normalSpeed = c.velocity.z;
  if (c.surface != 1) {
    // On land the float slides on its keel like a skid.
    const float m = state->mass;
    m3_vector nBody, r, rn;
    m3_mat_tmul_vec(&nBody, &state->matrix, &c.normal);
    const m3_vector inertia{state->inertia[0], state->inertia[1], state->inertia[2]};
    const float in = std::fabs(m3_vec_dot(&nBody, &inertia));
    m3_vec_sub(&r, &c.point, &state->comPosition);
    m3_vec_cross(&rn, &r, &c.normal);
    const float denominator = in + m3_vec_length(&rn) * m;
    c.me = denominator > 0.0f ? Clamp(in * m / denominator, 0.0f, m) : m;
    if (sound) sound(kAcSndWaterRun, 0.0f, nullptr);
    Skid(part, state, c, dt);
    return;
  }
  // Counts as wheel contact, as a rolling tyre does.
  AcModelStampWheelContact(state);
  // Buoyancy of the immersed part of the keel; the waterline is widest at the
  // arc's centre, and the width is taken no deeper than that (past it the
  // formula would shrink and then fail).
  const float d = c.penetration;
  const float dw = std::min(d, radius);
  // Chord of the arc at the waterline: a depth of 0.5 with a radius of 2.5 gives 2 * sqrt(0.5 *
  // 4.5) = 3.
  const float width = 2.0f * std::sqrt(std::max(dw * (2.0f * radius - dw), 0.0f));
  const float volume = 2.0f / 3.0f * d * width * sy;
  // Weight of the displaced water less that of the air, minus a damper on the vertical speed that
  // keeps the float from bobbing on its spring-like lift.
  const float lift = volume * 9.8f * (1000.0f - state->atmosphere.density) - 2.5f * state->mass * c.normalSpeed;
  m3_vector force;
  m3_vec_scale(&force, &c.normal, lift);
  AcModelApplyWorldForceAtPoint(state, part->group, &force, &c.point);
  // The water's drag on the float, along the flow past it.
  const float speed = m3_vec_length(&c.velocity);
  if (sound) {
    if (c.velocity.z < -3.0f) sound(kAcSndWaterEntry, 0.0f, nullptr);
    sound(kAcSndWaterRun, speed < 2.0f ? 1.0f : 0.0f, nullptr);
  }
  // Water flows past opposite to the float's motion. It is turned into body and then part axes,
  // where the drag coefficients apply.
  m3_vector flow{-c.velocity.x, -c.velocity.y, -c.velocity.z};
  m3_mat_tmul_vec_in_place(&flow, &state->matrix);
  BodyToPart(part, &flow);
  if (speed > 0.0f) {
    // The flow is not a unit vector: its length is the speed. One factor of speed here is
    // therefore enough for drag to grow with its square, and the scaling below divides by speed.
    const float q = speed * 500.0f * 1.7f;
    // Front and side count only down to the immersed depth, the bottom with a tenth of its area.
    const float drag = q * (Coefficient(part->drag, flow.x, 0) * d * sy + Coefficient(part->drag, flow.y, 1) * d * sx +
                            Coefficient(part->drag, flow.z, 2) * sx * sy * 0.1f);
    m3_vector along = flow;
    m3_vec_scale_in_place(&along, drag / speed);
    PartToBody(part, &along);
    m3_vector worldDrag;
    m3_mat_mul_vec(&worldDrag, &state->matrix, &along);
    AcModelApplyWorldForceAtPoint(state, part->group, &worldDrag, &c.point);
  }
  if (state->isPlayer) {
    const float volume = Clamp(speed / 50.0f, 0.0f, 1.0f);
    // A different kind from the one Skid uses, so passing between land and water starts a new
    // sound.
    PartContactSound(part, state, 1, volume, volume);
  }
  // A water rudder turns with the rudder pedals and pushes sideways at the
  // float's heel.
  if (part->floatKind == 2) {
    const float a = -state->controls.rudder * part->waterRudderAngle * kPi / 180.0f;
    // Flow across the turned blade. With the rudder centred and the water running straight along x
    // it is 0, so there is no side force.
    const float turned = flow.x * std::sin(a) + flow.y * std::cos(a);
    m3_vector side{0.0f, turned * d * sx * 500.0f, 0.0f};
    PartToBody(part, &side);
    m3_vector at = part->offset;
    // Half a length behind the centre, so the side force also yaws the aircraft.
    at.x -= sx / 2.0f;
    AcModelApplyForce(state, part->group, &at, &side);
  }
}
