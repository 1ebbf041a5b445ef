/*
 * Hands out one process-wide record of flight conditions, which starts from the header's default
 * values.
 */
#include "standins/conditions.h"

#include "standins/standin.h"

namespace {
WorldConditions g_conditions;
}

WorldConditions* WorldConditionsGet() {
  StandinLogOnce("WorldConditionsGet", "world conditions");
  return &g_conditions;
}

int32_t WorldWeatherKind() { return WorldConditionsGet()->weatherKind; }
