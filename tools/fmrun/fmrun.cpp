// fmrun: builds the flight model from a plane file and steps it with timed
// controls, one CSV row per 0.025 s sub-step.
//
//   fmrun <Name.res> [seconds=120] [pull=55] [starter] [controls=<file>]
//
// Full throttle from the start (the engine idling, or cranked by the starter
// with "starter"); the elevator is pulled to a third of its travel once the
// airspeed reaches `pull` knots and let go again 3 s later.
//
// A controls file takes over from the given second: one line per change,
// "<seconds> name=value ...", each value held until the next change (a line
// starting "h<<metres>" instead applies once the aircraft is below that
// height); the lines apply in their order:
//   throttle, mixture (0..1), elevator, aileron, rudder (fraction of the
//   surface's travel, -1..1), brakes (0..1), flaps (degrees), starter=1;
//   elevator=vs:<m/s> holds a vertical speed, elevator=kt:<knots> an
//   airspeed, aileron=bank:<degrees> a bank (right wing down positive),
//   so that a cruise, a turn or an approach can be flown without a pilot;
//   elevator=keep leaves the elevator where the hold put it; rotate=<knots>
//   pulls as above once the airspeed reaches it. '#' starts a comment.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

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

float Clamp(float v, float lo, float hi) { return std::min(std::max(v, lo), hi); }

struct Change {
  double at = 0.0;       // s, or
  float below = -1.0f;   // m above the ground, when the line starts "h<"
  std::string name;
  std::string value;
};

// What the controls file asks for at the moment.
struct Script {
  bool active = false;
  float throttle = 1.0f, mixture = 1.0f, elevator = 0.0f, aileron = 0.0f, rudder = 0.0f, brakes = 0.0f;
  float flaps = 0.0f;
  bool holdVs = false, holdKt = false, holdBank = false;
  float vs = 0.0f, kt = 0.0f, bank = 0.0f;
  bool starter = false;
  bool keep = false;
  float rotate = -1.0f;  // knots
};

bool ParseNumber(const std::string& text, float* out) {
  char* end = nullptr;
  const float v = std::strtof(text.c_str(), &end);
  if (text.empty() || *end != '\0' || !std::isfinite(v)) return false;
  *out = v;
  return true;
}

bool ReadControls(const std::string& path, std::vector<Change>* changes, std::string* error) {
  std::ifstream in(path);
  if (!in) {
    *error = path + ": cannot open the controls file";
    return false;
  }
  std::string line;
  for (int number = 1; std::getline(in, line); ++number) {
    line = line.substr(0, line.find('#'));
    std::istringstream words(line);
    std::string time;
    if (!(words >> time)) continue;
    float at = 0.0f, below = -1.0f;
    const bool height = time.rfind("h<", 0) == 0;
    if (height ? !ParseNumber(time.substr(2), &below) || below < 0.0f : !ParseNumber(time, &at) || at < 0.0f) {
      *error = path + ":" + std::to_string(number) + ": not a time or a height: " + time;
      return false;
    }
    std::string item;
    while (words >> item) {
      const size_t eq = item.find('=');
      static const char* const kNames[] = {"throttle", "mixture", "elevator", "aileron", "rudder",
                                           "brakes",   "flaps",   "starter", "rotate"};
      const std::string name = item.substr(0, eq);
      const bool known = std::find_if(std::begin(kNames), std::end(kNames),
                                      [&](const char* n) { return name == n; }) != std::end(kNames);
      std::string value = eq == std::string::npos ? "" : item.substr(eq + 1);
      float number_ = 0.0f;
      const bool hold = (name == "elevator" && (value.rfind("vs:", 0) == 0 || value.rfind("kt:", 0) == 0)) ||
                        (name == "aileron" && value.rfind("bank:", 0) == 0);
      const std::string numeric =
          hold ? value.substr(value.find(':') + 1) : (name == "elevator" && value == "keep" ? "0" : value);
      if (!known || !ParseNumber(numeric, &number_)) {
        *error = path + ":" + std::to_string(number) + ": not a control setting: " + item;
        return false;
      }
      changes->push_back({at, below, name, value});
    }
  }
  return true;
}

void Apply(const Change& c, Script* s) {
  s->active = true;
  const size_t colon = c.value.find(':');
  const float v = std::strtof(colon == std::string::npos ? c.value.c_str() : c.value.c_str() + colon + 1, nullptr);
  if (c.name == "throttle") s->throttle = Clamp(v, 0.0f, 1.0f);
  else if (c.name == "mixture") s->mixture = Clamp(v, 0.0f, 1.0f);
  else if (c.name == "elevator") {
    s->keep = c.value == "keep";
    s->holdVs = c.value.rfind("vs:", 0) == 0;
    s->holdKt = c.value.rfind("kt:", 0) == 0;
    if (s->holdVs) s->vs = v;
    else if (s->holdKt) s->kt = v; else if (!s->keep) s->elevator = Clamp(v, -1.0f, 1.0f);
  } else if (c.name == "aileron") {
    s->holdBank = colon != std::string::npos;
    if (s->holdBank) s->bank = v; else s->aileron = Clamp(v, -1.0f, 1.0f);
  } else if (c.name == "rudder") s->rudder = Clamp(v, -1.0f, 1.0f);
  else if (c.name == "brakes") s->brakes = Clamp(v, 0.0f, 1.0f);
  else if (c.name == "flaps") s->flaps = v * 0.0174532925f;
  else if (c.name == "starter") s->starter = v != 0.0f;
  else if (c.name == "rotate") s->rotate = v;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: fmrun <Name.res> [seconds=120] [pull=55] [starter] [controls=<file>]\n");
    return 2;
  }
  const std::string path = argv[1];
  std::vector<std::string> args(argv + 2, argv + argc);
  std::string controlsPath;
  for (auto it = args.begin(); it != args.end();) {
    if (it->rfind("controls=", 0) == 0) {
      controlsPath = it->substr(9);
      it = args.erase(it);
    } else {
      ++it;
    }
  }
  const double seconds = args.size() > 0 ? std::atof(args[0].c_str()) : 120.0;
  const float pull = args.size() > 1 ? static_cast<float>(std::atof(args[1].c_str())) : 55.0f;
  const bool starter = args.size() > 2 && args[2] == "starter";
  std::vector<Change> changes;
  std::string error;
  if (!controlsPath.empty() && !ReadControls(controlsPath, &changes, &error)) return Fail(error);
  if (!ResFileIsValid(path.c_str())) return Fail(path + ": not a plane file (missing or no resource file header)");
  ResSystemInit();
  const int slot = ResOpenResFile(path.c_str(), 0, false);
  RandomSetSeed(1);
  AcModelState s;
  s.env.gameTime = Now;
  s.env.groundHeight = Flat;
  s.isPlayer = 1;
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
  Script script;
  size_t next = 0;
  float trimmed = 0.0f;  // the elevator the holds have settled on
  float pitchTarget = 0.0f;
  bool holding = false;
  for (long i = 0, n = std::lround(seconds / dt); i <= n; ++i) {
    g_now = i * dt;
    s.firstSubStep = 1;
    const m3_vector& x = s.matrix.v[0];
    const m3_vector& y = s.matrix.v[1];
    const float roll = std::atan2(y.z, s.matrix.v[2].z) * -57.29578f;
    const float pitch = std::asin(Clamp(x.z, -1.0f, 1.0f)) * 57.29578f;
    // Lines apply in their order, each once its time has come or the
    // aircraft has come down below its height.
    const float above = s.position.z + lowest;
    for (; next < changes.size() && (changes[next].below >= 0.0f ? above < changes[next].below
                                                                  : changes[next].at <= g_now + 1e-6);
         ++next) {
      const bool wasStarter = script.starter;
      Apply(changes[next], &script);
      if (script.starter && !wasStarter)
        for (AcPart* engine : s.engines)
          if (engine && engine->es.starterTime <= 0.0f) engine->es.starterTime = 1000.0f;
      script.starter = false;
    }
    const float knots = m3_vec_length(&s.velocity) / 0.508f;
    const float rotateAt = script.active ? script.rotate : pull;
    if (pulledAt < 0 && rotateAt >= 0.0f && knots >= rotateAt) pulledAt = g_now;
    const bool pulling = pulledAt >= 0 && g_now - pulledAt < 3.0;
    if (pulling) trimmed = 1.0f / 3.0f;
    if (script.active) {
      for (int e = 0; e < kAcMaxEngines; ++e) {
        s.controls.throttle[e] = script.throttle;
        s.controls.mixture[e] = script.mixture;
      }
      float elevator = script.elevator, aileron = script.aileron;
      // The holds fly an attitude: the elevator follows a pitch target (with
      // rate damping; a positive rate about the body y axis, the left wing,
      // drops the nose), and the target follows the vertical speed or the
      // airspeed. Enough for a climb, a level cruise, a turn or an approach.
      const bool hold = script.holdVs || script.holdKt;
      if (hold && s.candidateContact != 0 && script.holdKt) {
        elevator = trimmed;  // on the ground the speed hold waits for the lift-off
        pitchTarget = pitch;
      } else if (hold) {
        if (!holding) pitchTarget = pitch;
        const float knots = m3_vec_length(&s.relativeWind) / 0.508f;
        const float rate = script.holdVs ? 0.6f * (script.vs - s.velocity.z) : 0.15f * (knots - script.kt);
        pitchTarget = Clamp(pitchTarget + dt * Clamp(rate, -3.0f, 3.0f), -15.0f, 20.0f);
        const float error = pitchTarget - pitch;
        trimmed = Clamp(trimmed + dt * 0.01f * error, -1.0f, 1.0f);
        elevator = Clamp(trimmed + 0.04f * error + 0.4f * s.angularRate.y, -1.0f, 1.0f);
      } else if (script.keep) {
        script.elevator = elevator = trimmed;
        script.keep = false;
      } else {
        trimmed = elevator;
      }
      holding = hold;
      // The roll column reads negative with the right wing down; a positive
      // rate about the body x axis lowers the right wing.
      if (script.holdBank) aileron = Clamp((-script.bank - roll) * -0.03f - 0.3f * s.angularRate.x, -1.0f, 1.0f);
      s.controls.elevator = elevator * s.elevatorLimit;
      s.controls.aileron = aileron * s.aileronLimit;
      s.controls.rudder = script.rudder * s.rudderLimit;
      s.controls.brakeLeft = s.controls.brakeRight = script.brakes;
      s.controls.flaps = Clamp(script.flaps, 0.0f, s.flapLimit);
      if (pulling) s.controls.elevator = s.elevatorLimit / 3.0f;
    } else {
      s.controls.elevator = pulling ? s.elevatorLimit / 3.0f : 0.0f;
    }
    AcModelStep(&s, dt);
    const float pitchAfter = std::asin(Clamp(x.z, -1.0f, 1.0f)) * 57.29578f;
    const float rollAfter = std::atan2(y.z, s.matrix.v[2].z) * -57.29578f;
    const float heading = std::atan2(x.y, x.x) * 57.29578f;
    float fuel = 0.0f;
    for (AcPart* t : s.tanks)
      if (t) fuel += t->fuel;
    const float rpm = s.engines[0] ? s.engines[0]->es.w * 9.549296596f : 0.0f;
    std::printf("%.3f,%.3f,%.3f,%.3f,%.2f,%.3f,%.2f,%.2f,%.2f,%d,%d,%.1f,%.3f,%.3f\n", g_now, s.position.x,
                s.position.y, s.position.z + lowest, m3_vec_length(&s.relativeWind) / 0.508f, s.velocity.z,
                pitchAfter, rollAfter, heading, s.contactState, s.candidateContact, rpm, fuel, s.stress);
  }
  AcModelFree(&s);
  ResCloseFile(slot);
  return 0;
}
