/*
 * Shared arithmetic of the flight model: it sums part forces into the state, derives mass, centre
 * and inertia from the part list, and draws fuel from the tanks. AcModelMassProperties starts its
 * totals afresh, while AcModelApplyForce only adds to what is there. The offsets and inertia hold
 * until a part's mass, position or retraction changes.
 */
#include "aircraft/acmodel.h"

#include "aircraft/fmdebug.h"

float LagFilter(float target, float dt, float current, float tau) {
  float k = tau == 0.0f ? 1.0f : dt / tau;
  // Without the cap a step longer than tau would overshoot the target. From 0 toward 10 with dt
  // 0.1 and tau 0.5, k is 0.2 and the result 2.
  if (k > 1.0f) k = 1.0f;
  return current * (1.0f - k) + target * k;
}

void AcModelApplyForce(AcModelState* state, int8_t group, const m3_vector* arm, const m3_vector* force) {
  m3_vec_add_in_place(&state->force, force);
  m3_vector moment;
  m3_vec_cross(&moment, arm, force);
  m3_vec_add_in_place(&state->torque, &moment);
  // Other groups still count in the total force and torque; the test also keeps the index inside
  // the four entries.
  if (group > 0 && group < 4) m3_vec_add_in_place(&state->groupLoads[group], force);
  if (state->firstSubStep) FmDebugAddForce(state, arm, force);
}

void AcModelMassProperties(AcModelState* state) {
  state->mass = 0.0f;
  state->inertia[0] = state->inertia[1] = state->inertia[2] = 0.0f;
  m3_vector weighted{0, 0, 0};
  for (AcPart* p = state->parts; p; p = p->next) {
    state->mass += p->mass;
    m3_vec_scale_add_in_place(&weighted, &p->position, p->mass);
  }
  state->centreOfMass = state->mass > 0.0f ? m3_vector{weighted.x / state->mass, weighted.y / state->mass,
                                                       weighted.z / state->mass}
                                           : m3_vector{0, 0, 0};
  // A second pass, because offsets need the finished centre of mass. Massless parts get an offset
  // too, but no inertia.
  for (AcPart* p = state->parts; p; p = p->next) {
    m3_vec_sub(&p->offset, &p->position, &state->centreOfMass);
    // A retractable wheel sits along its retraction vector as far as it is up.
    if (p->type == kPartGear && p->retraction != 0.0f) m3_vec_scale_add_in_place(&p->offset, &p->retractVector, p->retraction);
    if (p->mass == 0.0f) continue;
    const float m = p->mass, sx = p->size.x, sy = p->size.y, sz = p->size.z;
    const float x = p->offset.x, y = p->offset.y, z = p->offset.z;
    // A solid box about its own centre, plus mass times squared distance from the axis: mass 12,
    // sides 2 and y offset 1 give 8 + 12 = 20.
    state->inertia[0] += m / 12.0f * (sy * sy + sz * sz) + m * (y * y + z * z);
    state->inertia[1] += m / 12.0f * (sz * sz + sx * sx) + m * (z * z + x * x);
    state->inertia[2] += m / 12.0f * (sx * sx + sy * sy) + m * (x * x + y * y);
  }
}

float AcModelDrawFuel(AcModelState* state, float amount) {
  if (state->controls.fillFraction == -1.0f) return amount;
  if (state->selectedTank >= 0) {
    AcPart* tank = state->selectedTank < kAcMaxTanks ? state->tanks[state->selectedTank] : nullptr;
    if (!tank) return 0.0f;
    if (tank->fuel < amount) {
      tank->fuel = 0.0f;
      return 0.0f;
    }
    tank->fuel -= amount;
    return amount;
  }
  int holding = 0;
  for (AcPart* tank : state->tanks)
    if (tank && tank->fuel > 0.0f) ++holding;
  if (holding == 0) return 0.0f;
  // A tank short of its share is emptied and the others do not make up for it: asking 6 of tanks
  // holding 10 and 1 yields 3 + 1 = 4.
  const float share = amount / static_cast<float>(holding);
  float given = 0.0f;
  for (AcPart* tank : state->tanks) {
    if (!tank || tank->fuel <= 0.0f) continue;
    const float take = tank->fuel < share ? tank->fuel : share;
    tank->fuel -= take;
    given += take;
  }
  return given;
}

double AcModelGameTime(const AcModelState* state) { return state->env.gameTime ? state->env.gameTime() : 0.0; }

bool PartFailureActive(const AcPart* part, uint8_t kind) {
  return part->failure.kind == kind && part->failure.countdown <= 0.0f;
}
