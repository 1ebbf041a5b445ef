#include "standins/conditions.h"

#include "standins/standin.h"

int32_t WorldWeatherKind() {
  StandinLogOnce("WorldWeatherKind", "world conditions");
  return 0;
}
