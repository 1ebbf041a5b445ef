// Building the flight model from the plane data and advancing it a sub-step.
#include <algorithm>
#include <cmath>

#include "aircraft/acmodel.h"
#include "aircraft/parts.h"

namespace {

constexpr float kMaxSpeed = 1000.0f;  // m/s
constexpr float kMaxRate = 10.0f;     // rad/s

// Scaling the whole vector keeps its direction, which clamping each component would not. The
// limits passed are positive, so a zero vector never reaches the division.
void ClipLength(m3_vector* v, float limit) {
  const float length = m3_vec_length(v);
  if (length > limit) m3_vec_scale_in_place(v, limit / length);
}

// Rotation about z, then y, then x, by small angles (radians).
m3_matrix Rotation(const m3_vector& a) {
  const double cx = std::cos(a.x), sx = std::sin(a.x), cy = std::cos(a.y), sy = std::sin(a.y);
  const double cz = std::cos(a.z), sz = std::sin(a.z);
  const double m[3][3] = {{cz * cy, cz * sy * sx - sz * cx, cz * sy * cx + sz * sx},
                          {sz * cy, sz * sy * sx + cz * cx, sz * sy * cx - cz * sx},
                          {-sy, cy * sx, cy * cx}};
  // m is indexed by row and m3_matrix by column, so each pass gathers one column: where that body
  // axis ends up.
  m3_matrix r;
  for (int col = 0; col < 3; ++col)
    r.v[col] = {static_cast<float>(m[0][col]), static_cast<float>(m[1][col]), static_cast<float>(m[2][col])};
  return r;
}

// Sends each column of b through a, so the product applies b first and then a.
m3_matrix Multiply(const m3_matrix& a, const m3_matrix& b) {
  m3_matrix out;
  for (int col = 0; col < 3; ++col) m3_mat_mul_vec(&out.v[col], &a, &b.v[col]);
  return out;
}

// The tables borrow pointers from the part list and own nothing. They have to be emptied whenever
// the list is freed, or they would point at dead parts.
void ClearTables(AcModelState* state) {
  state->engineCount = state->gearCount = state->tankCount = state->contactCount = 0;
  for (auto& e : state->engines) e = nullptr;
  for (auto& g : state->gears) g = nullptr;
  for (auto& t : state->tanks) t = nullptr;
  for (auto& c : state->contactParts) c = nullptr;
}

// The wheels' rolling, heard on land from a hundredth of a metre a second,
// louder with the speed along the world's x axis.
void RollingSound(AcModelState* state) {
  // The volume rises to 1 at 75 m/s, so 37.5 m/s gives 0.5; -1 is sent when the rolling is not to
  // be heard.
  if (!state->env.sound) return;
  int32_t surface = 0;
  if (state->env.groundHeight) state->env.groundHeight(state->comPosition.x, state->comPosition.y, &surface);
  const float speed = std::fabs(state->velocity.x);
  const bool audible = surface != 1 && speed >= 0.01f;
  state->env.sound(kAcSndGroundRoll, audible ? std::min(speed / 75.0f, 1.0f) : -1.0f, nullptr);
}

// Debounces contact into contactState: 0 airborne, 1 on the ground, 2 crashed. The two stamp
// functions supply the times, a candidate is worked out from them on each call, and it is
// confirmed once it has held long enough.
void ContactWatch(AcModelState* state) {
  const double now = AcModelGameTime(state);
  const double latest = std::max(state->wheelContactTime, state->bodyContactTime);
  int32_t candidate = 0;
  if (now - latest > 0.25) {
    if (state->env.sound) state->env.sound(kAcSndGroundRoll, -1.0f, nullptr);
  } else {
    RollingSound(state);
    candidate = 1;
    // 15 is all four group bits set, so an aircraft that has lost a group counts as crashed as
    // soon as it touches anything. Otherwise it takes a recent body contact with no wheel contact
    // for half a second.
    if (state->intactGroups != 15 ||
        (now - state->bodyContactTime < 0.5 && now - state->wheelContactTime >= 0.5))
      candidate = 2;
  }
  // Each change of candidate restarts the clock, so a series of short bounces never adds up to a
  // landing.
  if (candidate != state->candidateContact) {
    state->candidateContact = candidate;
    state->contactChangeTime = now;
  }
  // A crash is confirmed after 1 s, the other states after 4 s.
  const double hold = candidate == 2 ? 1.0 : 4.0;
  if (candidate != state->contactState && now - state->contactChangeTime > hold) {
    int32_t event = 0;
    // Leaving state 2 changes contactState but logs nothing.
    if (state->contactState == 0 && candidate == 1) event = kAcLogLanding;
    else if (candidate == 2) event = kAcLogCrash;
    else if (state->contactState == 1 && candidate == 0) event = kAcLogTakeoff;
    if (event && state->env.logbook) state->env.logbook(event);
    state->contactState = candidate;
  }
}

// Compares the loads gathered in this sub-step with the limits of groups 1 to 3; stress becomes
// the worst ratio, so 5000 against 4000 gives 1.25. A zero in stressLimits[0] turns the whole
// check off, and a limit of zero or less exempts its own group.
void StructuralCheck(AcModelState* state) {
  if (state->stressLimits[0] == 0.0f) return;
  state->stress = 0.0f;
  for (int k = 1; k <= 3; ++k) {
    const float limit = state->stressLimits[k];
    if (limit <= 0.0f) continue;
    const float load = m3_vec_length(&state->groupLoads[k]);
    state->stress = std::max(state->stress, load / limit);
    if (load > limit && (state->intactGroups & (1u << k))) {
      // With a breakGroup hook the bit is not cleared here. While it stays set, an overloaded
      // group calls the hook again on the next sub-step.
      if (state->env.breakGroup) state->env.breakGroup(state, k);
      else state->intactGroups = static_cast<uint8_t>(state->intactGroups & ~(1u << k));
    }
  }
}

}  // namespace

// Sets up the aircraft in one of two ways. With reload, or with no parts yet, it frees the old
// list and builds a new one from data; otherwise it keeps the parts still attached and does not
// read data. Either way mass and tables are worked out afresh. On failure the list is gone, the
// tables are empty and error says why, which makes AcModelStep return at once.
bool AcModelInit(AcModelState* state, bool reload, const AcPlaneData* data, std::string* error) {
  error->clear();
  FlightModelClearContact(state);
  if (reload || !state->parts) {
    PartsFreeList(state->parts);
    state->parts = nullptr;
    // Zeroed first, so that plane data without limits leaves StructuralCheck switched off instead
    // of using the previous aircraft's.
    for (float& s : state->stressLimits) s = 0.0f;
    if (data->stressLimits)
      for (int i = 0; i < 4; ++i) state->stressLimits[i] = data->stressLimits[i];
    state->parts = PartsBuild(data->partItems, data->partItemCount, error);
    if (!state->parts) {
      ClearTables(state);
      return false;
    }
    // Each optional value falls back to zero, so nothing carries over from an aircraft loaded
    // earlier.
    state->coordinationGain = data->coordinationGain ? *data->coordinationGain : 0.0f;
    state->damping = data->damping ? m3_vector{data->damping[0], data->damping[1], data->damping[2]}
                                   : m3_vector{0, 0, 0};
    state->resource2132 = data->resource2132 ? *data->resource2132 : 0.0f;
    state->trimAuthority = data->trimAuthority ? *data->trimAuthority : 0.0f;
    state->initialTrim = data->initialTrim ? *data->initialTrim : 0.0f;
    state->flapSpeedLimit = data->flapSpeedKnots ? *data->flapSpeedKnots * 0.508f : 0.0f;
  }
  AcModelMassProperties(state);
  // Written as !(x > 0) so that a NaN is refused too; x <= 0 would let it through.
  if (!(state->mass > 0.0f) || !(state->inertia[0] > 0.0f) || !(state->inertia[1] > 0.0f) ||
      !(state->inertia[2] > 0.0f)) {
    // Every step divides by these.
    *error = "aircraft has no mass or no inertia about an axis";
    PartsFreeList(state->parts);
    state->parts = nullptr;
    ClearTables(state);
    return false;
  }
  // Needed without reload as well: the counts would otherwise add to the old ones, and a slot
  // could still name a part since removed.
  ClearTables(state);
  for (AcPart* p = state->parts; p; p = p->next) {
    p->contactNormal = {0, 0, 0};
    switch (p->type) {
      case kPartSurface: {
        // If several surfaces share a kind, the last in the list sets the limit. The sign of the
        // deflection does not matter.
        const float limit = std::fabs(p->maxDeflection);
        if (p->surfaceKind == 1) state->aileronLimit = limit;
        else if (p->surfaceKind == 2) state->rudderLimit = limit;
        else if (p->surfaceKind == 3) state->elevatorLimit = limit;
        else if (p->surfaceKind == 4) state->flapLimit = limit;
        break;
      }
      case kPartEngine:
        // Engines, tanks and gears are stored at their own slot, so these tables can have gaps and
        // a count is no bound for the index. contactParts is filled from 0 without gaps.
        state->engines[p->slot] = p;
        ++state->engineCount;
        break;
      case kPartTank:
        state->tanks[p->slot] = p;
        ++state->tankCount;
        break;
      case kPartGear:
        state->gears[p->slot] = p;
        ++state->gearCount;
        state->contactParts[state->contactCount++] = p;
        break;
      case kPartContactPoint:
        state->contactParts[state->contactCount++] = p;
        break;
      default:
        break;
    }
  }
  return true;
}

void AcModelFree(AcModelState* state) {
  PartsFreeList(state->parts);
  state->parts = nullptr;
  ClearTables(state);
  AtmosphereCellsFree(&state->atmosphere);
}

// Walks the links rather than the parts, so the head needs no special case. A part that is not in
// the list is left alone. Calling AcModelInit without reload afterwards brings mass and tables
// into line with what remains.
void AcModelRemovePart(AcModelState* state, AcPart* part) {
  for (AcPart** link = &state->parts; *link; link = &(*link)->next) {
    if (*link == part) {
      *link = part->next;
      PartFree(part);
      return;
    }
  }
}

// Takes the point in world coordinates but the force in body axes. The arm is turned into body
// axes by the transpose, which is the inverse of a rotation, and is measured from comPosition,
// which AcModelStep refreshes before the parts run.
void AcModelApplyForceAtPoint(AcModelState* state, int32_t group, const m3_vector* force, const m3_vector* point) {
  m3_vector arm;
  m3_vec_sub(&arm, point, &state->comPosition);
  m3_mat_tmul_vec_in_place(&arm, &state->matrix);
  AcModelApplyForce(state, static_cast<int8_t>(group), &arm, force);
}

void AcModelApplyWorldForceAtPoint(AcModelState* state, int32_t group, const m3_vector* force,
                                   const m3_vector* point) {
  m3_vector body;
  m3_mat_tmul_vec(&body, &state->matrix, force);
  AcModelApplyForceAtPoint(state, group, &body, point);
}

int32_t FlightModelGetContact(const AcModelState* state) { return state->contactState; }

// Leaves contactState alone; the confirmed state is set through FlightModelSetContact.
void FlightModelClearContact(AcModelState* state) {
  state->scenerySetUp = 0;
  state->anyContact = 0;
}

// Sets the candidate along with the state, so ContactWatch sees no pending change and logs no
// event for it.
void FlightModelSetContact(AcModelState* state, int32_t value) {
  state->contactState = state->candidateContact = value;
  state->contactChangeTime = AcModelGameTime(state);
}

void AcModelSilence(AcModelState* state) {
  auto sound = state->env.sound;
  if (sound) {
    sound(kAcSndSplash, 0.0f, nullptr);
    sound(kAcSndWaterRun, 0.0f, nullptr);
    sound(kAcSndStall, 0.0f, nullptr);
  }
  // This loop runs without a sound hook too, so the parts' own flags and contact sounds are still
  // reset.
  for (AcPart* p = state->parts; p; p = p->next) {
    if (p->type == kPartEngine && sound) sound(kAcSndEngineQuiet, float(p->slot), nullptr);
    if (p->type == kPartEngine || p->type == kPartSurface) p->soundFlags = 0;
    if (p->type == kPartGear || p->type == kPartContactPoint || p->type == kPartFloat) PartContactSoundStop(p);
  }
}

// Sub-steps of one frame share the game time, which lets AcModelStep test for a contact in this
// frame with a plain ==.
void AcModelStampWheelContact(AcModelState* state) { state->wheelContactTime = AcModelGameTime(state); }
void AcModelStampBodyContact(AcModelState* state) { state->bodyContactTime = AcModelGameTime(state); }

// Tells the gathered knock at most once per game time. Sizes of 8, 6 and 12 in turn give a bump at
// 0.5, silence, then a bump at 0.9 along with the impact hook, as 12 is the first above 10.
void AcModelReportKnock(AcModelState* state) {
  if (state->knockTold) return;
  state->knockTold = 1;
  const float size = state->knockSize;
  if (size <= 3.0f) {
    state->knockHeard = 0.0f;  // the knock is over
    return;
  }
  // One knock is one jolt, and its sound is asked for again only as it grows
  // louder (the manager lets a louder bump take over from a fading one).
  if (size <= state->knockHeard) return;
  const float heard = state->knockHeard;
  state->knockHeard = size;
  if (size > 10.0f && heard <= 10.0f && state->env.impact) state->env.impact(size, state->knockAngle);
  if (!state->env.sound) return;
  if (size > 30.0f) {
    if (heard <= 30.0f) state->env.sound(kAcSndCrash, state->knockSurface == 1 ? 0.0f : 1.0f, nullptr);
  } else {
    const float volume = std::min((size - 3.0f) / 10.0f, 1.0f);
    // Compares clamped volumes: both 13 and 20 give 1, so growing from one to the other asks for
    // no second bump.
    if (volume > std::min(std::max(heard - 3.0f, 0.0f) / 10.0f, 1.0f)) state->env.sound(kAcSndBump, volume, nullptr);
  }
}

// Advances the aircraft by one sub-step: find the centre of mass and the air around it, let each
// part add its force, then integrate velocity, rate, attitude and position.
void AcModelStep(AcModelState* state, float dt) {
  if (!state->parts) return;  // a refused aircraft never flies
  // The integration starts from these copies. A velocity, rate or matrix changed by a hook or part
  // during the step is overwritten at the end.
  const m3_matrix m = state->matrix;
  const m3_vector v0 = state->velocity;
  const m3_vector w0 = state->angularRate;
  state->speed = m3_vec_length(&v0);
  m3_vector comWorld;
  m3_mat_mul_vec(&comWorld, &m, &state->centreOfMass);
  // Has to come first: the rolling sound, the atmosphere, the wind and the arms of forces all use
  // comPosition.
  m3_vec_add(&state->comPosition, &state->position, &comWorld);

  if (state->isPlayer) ContactWatch(state);
  // Work done once per frame; the later sub-steps reuse the wind found here.
  if (state->firstSubStep) {
    AtmosphereRatios(&state->atmosphere, &state->comPosition, dt);
    if (state->env.collideScenery) state->env.collideScenery(state);
    state->wind = state->env.wind ? state->env.wind(&state->comPosition) : m3_vector{0, 0, 0};
  }
  int32_t surface = 0;
  state->groundHeight =
      state->env.groundHeight ? state->env.groundHeight(state->comPosition.x, state->comPosition.y, &surface) : 0.0f;

  // The air's motion as the aircraft feels it: wind less own velocity. Level flight at 50 along x
  // in still air gives (-50, 0, 0).
  m3_vector air = state->wind;
  if (state->env.options & kAcOptJetWash) m3_vec_add_in_place(&air, &state->jetWash);
  m3_vec_sub_in_place(&air, &v0);
  m3_mat_tmul_vec(&state->relativeWind, &m, &air);

  AtmosphereCellsReset(&state->atmosphere);
  // Parts add to these sums, so they must start at zero in every sub-step.
  state->force = state->torque = {0, 0, 0};
  for (auto& load : state->groupLoads) load = {0, 0, 0};

  // p->next is read after the step, so a part's step must not free that part.
  for (AcPart* p = state->parts; p; p = p->next)
    if (p->step) p->step(p, state, dt);

  if (dt != 0.0f) {
    const m3_vector a{state->force.x / state->mass, state->force.y / state->mass, state->force.z / state->mass};
    // Gravity is not in the force yet, so these filters follow the other loads alone. From rest, a
    // jump to 100 with dt 0.025 takes accelA to 10 and accelB to 5, a knock of 5; under a steady
    // load the two meet again.
    state->accelA = {LagFilter(a.x, dt, state->accelA.x, 0.25f), LagFilter(a.y, dt, state->accelA.y, 0.25f),
                     LagFilter(a.z, dt, state->accelA.z, 0.25f)};
    state->accelB = {LagFilter(a.x, dt, state->accelB.x, 0.5f), LagFilter(a.y, dt, state->accelB.y, 0.5f),
                     LagFilter(a.z, dt, state->accelB.z, 0.5f)};
    // The impact check: the two filters part on a sudden knock at a contact.
    // Every sub-step of a frame has the frame's game time: the knock is
    // gathered over them and told once per game time (AcModelReportKnock),
    // so that a frame of 40 sub-steps asks for no more than a frame of one.
    const double now = AcModelGameTime(state);
    if (state->isPlayer && (state->env.impact || state->env.sound)) {
      // The clock has moved on, so the peak of the previous game time is told before it is cleared
      // for the new one.
      if (now != state->knockTime) {
        AcModelReportKnock(state);
        state->knockTime = now;
        state->knockSize = 0.0f;
        state->knockTold = 0;
      }
      if (std::max(state->wheelContactTime, state->bodyContactTime) == now) {
        m3_vector d;
        m3_vec_sub(&d, &state->accelB, &state->accelA);
        const float size = m3_vec_length(&d);
        if (size > state->knockSize) {
          state->knockSize = size;
          // accelB lags, so d points against the jolt: a push along +x makes d.x negative and the
          // angle 0.
          state->knockAngle = std::atan2(d.y, -d.x);
          state->knockSurface = surface;
        }
      }
    }
  }

  // Gravity acts along the world's z axis, so the sum has to leave body axes before it is added.
  m3_mat_mul_vec_in_place(&state->force, &m);
  state->force.z += state->mass * -9.8f;

  // A running average in which each older force counts half as much as the next. From zero, a
  // constant force shows up as 1/2, 3/4, 7/8 of itself.
  m3_vec_add_in_place(&state->meanForce, &state->force);
  m3_vec_scale_in_place(&state->meanForce, 0.5f);
  m3_vector v = v0;
  m3_vec_scale_add_in_place(&v, &state->meanForce, dt / state->mass);
  ClipLength(&v, kMaxSpeed);

  // Scaled by the inertia, so the damping slows a heavy and a light aircraft alike: damping 2 at
  // 0.5 rad/s gives -1 rad/s².
  state->torque.x -= w0.x * state->inertia[0] * state->damping.x;
  state->torque.y -= w0.y * state->inertia[1] * state->damping.y;
  state->torque.z -= w0.z * state->inertia[2] * state->damping.z;
  m3_vec_add_in_place(&state->meanTorque, &state->torque);
  m3_vec_scale_in_place(&state->meanTorque, 0.5f);
  m3_vector w{w0.x + state->meanTorque.x * dt / state->inertia[0],
              w0.y + state->meanTorque.y * dt / state->inertia[1],
              w0.z + state->meanTorque.z * dt / state->inertia[2]};
  ClipLength(&w, kMaxRate);

  const m3_vector angles{(w0.x + w.x) * 0.5f * dt, (w0.y + w.y) * 0.5f * dt, (w0.z + w.z) * 0.5f * dt};
  // The rates are about the body's axes, so the small turn goes on the right of the matrix.
  const m3_matrix mNew = Multiply(m, Rotation(angles));

  // Turn about the centre of mass, not the model origin.
  m3_vector comNew;
  m3_mat_mul_vec(&comNew, &mNew, &state->centreOfMass);
  // The centre of mass moves by the mean velocity times dt; adding the old arm and taking off the
  // new one gives the origin's own displacement.
  m3_vector displacement{(v0.x + v.x) * 0.5f * dt, (v0.y + v.y) * 0.5f * dt, (v0.z + v.z) * 0.5f * dt};
  m3_vec_add_in_place(&displacement, &comWorld);
  m3_vec_sub_in_place(&displacement, &comNew);

  m3_vec_add_in_place(&state->position, &displacement);
  state->velocity = v;
  state->angularRate = w;
  state->matrix = mNew;

  // Comes after the parts have filled groupLoads. When it is skipped, stress keeps its last value.
  if ((state->env.options & kAcOptInvulnerable) == 0) StructuralCheck(state);
}
