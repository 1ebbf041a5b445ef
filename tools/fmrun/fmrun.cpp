// fmrun: builds the flight model from a plane file and steps it with timed
// controls, one CSV row per 0.025 s sub-step.
//
//   fmrun <Name.res> [seconds=120] [pull=55] [starter]
//
// Full throttle from the start (the engine idling, or cranked by the starter
// with "starter"); the elevator is pulled to a third of its travel once the
// airspeed reaches `pull` knots and let go again 3 s later.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "aircraft/acmodel.h"
#include "aircraft/engine.h"
#include "aircraft/planepile.h"
#include "atc/random.h"
#include "res/resacc.h"

namespace {

double g_now = 0.0;
double Now() { return g_now; }
float Flat(float, float, int32_t* surface) {
  *surface = 0;
  return 0.0f;
}

int Fail(const std::string& message) {
  std::fprintf(stderr, "fmrun: %s\n", message.c_str());
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: fmrun <Name.res> [seconds=120] [pull=55] [starter]\n");
    return 2;
  }
  const std::string path = argv[1];
  const double seconds = argc > 2 ? std::atof(argv[2]) : 120.0;
  const float pull = argc > 3 ? static_cast<float>(std::atof(argv[3])) : 55.0f;
  const bool starter = argc > 4 && std::strcmp(argv[4], "starter") == 0;
  if (!ResFileIsValid(path.c_str())) return Fail(path + ": not a plane file (missing or no resource file header)");
  ResSystemInit();
  const int slot = ResOpenResFile(path.c_str(), 0, false);
  RandomSetSeed(1);
  AcModelState s;
  s.env.gameTime = Now;
  s.env.groundHeight = Flat;
  s.isPlayer = 1;
  std::string error;
  {
    PlaneResources res;
    if (!PlaneResourcesRead(&res, &error) || !AcModelInit(&s, true, &res.data, &error))
      return Fail(path + ": resource 2138: " + error);
  }
  // Standing on its wheels.
  float lowest = 1000.0f;
  for (AcPart* p = s.parts; p; p = p->next) lowest = std::min(lowest, p->position.z);
  s.position = {0, 0, -lowest + 0.02f};
  FlightModelSetContact(&s, 1);
  for (int e = 0; e < kAcMaxEngines; ++e) {
    s.controls.throttle[e] = 1.0f;
    s.controls.propeller[e] = 1.0f;
    s.controls.mixture[e] = 1.0f;
    if (AcPart* engine = s.engines[e]) {
      if (starter) engine->es.starterTime = 1000.0f;
      else engine->es.w = 70.0f;
    }
  }
  std::printf("t,x,y,height,airspeed,vspeed,pitch,roll,heading,contact,candidate,rpm,fuel,stress\n");
  const float dt = 0.025f;
  double pulledAt = -1.0;
  for (long i = 0, n = std::lround(seconds / dt); i <= n; ++i) {
    g_now = i * dt;
    s.firstSubStep = 1;
    const float knots = m3_vec_length(&s.velocity) / 0.508f;
    if (pulledAt < 0 && knots >= pull) pulledAt = g_now;
    const bool pulling = pulledAt >= 0 && g_now - pulledAt < 3.0;
    s.controls.elevator = pulling ? s.elevatorLimit / 3.0f : 0.0f;
    AcModelStep(&s, dt);
    const m3_vector& x = s.matrix.v[0];
    const m3_vector& y = s.matrix.v[1];
    const float pitch = std::asin(std::max(-1.0f, std::min(1.0f, x.z))) * 57.29578f;
    const float roll = std::atan2(y.z, s.matrix.v[2].z) * -57.29578f;
    const float heading = std::atan2(x.y, x.x) * 57.29578f;
    float fuel = 0.0f;
    for (AcPart* t : s.tanks)
      if (t) fuel += t->fuel;
    const float rpm = s.engines[0] ? s.engines[0]->es.w * 9.549296596f : 0.0f;
    std::printf("%.3f,%.3f,%.3f,%.3f,%.2f,%.3f,%.2f,%.2f,%.2f,%d,%d,%.1f,%.3f,%.3f\n", g_now, s.position.x,
                s.position.y, s.position.z + lowest, m3_vec_length(&s.relativeWind) / 0.508f, s.velocity.z, pitch,
                roll, heading, s.contactState, s.candidateContact, rpm, fuel, s.stress);
  }
  AcModelFree(&s);
  ResCloseFile(slot);
  return 0;
}
