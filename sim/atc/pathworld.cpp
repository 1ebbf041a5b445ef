// The paths' clock and wind in the running program: the scheduler's time and
// the flight's weather.
#include "atc/pathseg.h"
#include "shell/gametime.h"
#include "world/worldcond.h"

namespace {

double Now() { return SchedTime(); }

void Wind(PathWind* out) {
  const WeatherState* w = WorldWeatherState();
  out->x = w->wind[0];
  out->y = w->wind[1];
  out->from = w->windFrom;
  out->speed = w->windSpeed;
}

}  // namespace

void PathUseWorld() { PathEnvSet(Now, Wind); }
