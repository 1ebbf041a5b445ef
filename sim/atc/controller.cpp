// The airports' controllers on the radio: each is created from its airport's
// configuration with the identity it reports (kind, speaker role, voice) and
// the fragments it is spoken by, joins its channel at flight start and keeps
// the aircraft in its care. The ATIS broadcasts its report over and over.
#include "atc/controller.h"

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>
#include <vector>

#include "atc/airport.h"
#include "atc/controllerradio.h"
#include "atc/density.h"
#include "atc/path.h"
#include "atc/radio.h"
#include "atc/radioagent.h"
#include "atc/random.h"
#include "atc/runway.h"
#include "atc/step.h"
#include "atc/taxigraph.h"
#include "config/config.h"

void AtcTrace(const char* fmt, ...) {
  if (!RadioSink().trace) return;
  char line[512];
  va_list ap;
  va_start(ap, fmt);
  std::vsnprintf(line, sizeof line, fmt, ap);
  va_end(ap);
  RadioSink().trace("atc", line);
}

struct AtisState {
  AtisReport report;
  RunwayEnd* runway = nullptr;
  bool pending = false;
};

namespace {

double Uniform() { return static_cast<double>(RandomLagged()) * (1.0 / 2147483648.0); }

const ControllerIdentity* IdOf(const ObjectIdentity* s) { return reinterpret_cast<const ControllerIdentity*>(s); }
const ObjectIdentityOps kIdentityOps = {[](const ObjectIdentity* s) { return IdOf(s)->c->airportName; },
                                        [](const ObjectIdentity* s) { return IdOf(s)->c->name; },
                                        [](const ObjectIdentity* s) { return IdOf(s)->c->label; }};

void AtisActivate(AtcController* c);
void AtisDeactivate(AtcController* c);

}  // namespace

ControllerRadio::ControllerRadio(AtcController* c) : c_(c) {
  identity_.base.ops = &kIdentityOps;
  identity_.c = c;
  SetIdentity(&identity_.base);
}

ControllerRadio::~ControllerRadio() {
  for (auto& [a, path] : traffic_) PathFree(path);
}

RadioChannel* ControllerRadio::AgentGetChannel() {
  return c_->frequency > 0.0f ? RadioChannelForFrequency(c_->frequency) : nullptr;
}

void ControllerRadio::AgentAddTraffic(RadioAgent* aircraft) {
  for (auto& [a, path] : traffic_)
    if (a == aircraft) return;
  traffic_.push_back({aircraft, PathCreate()});
}

FlightPath* ControllerRadio::AgentGetTrafficPath(RadioAgent* aircraft) {
  for (auto& [a, path] : traffic_)
    if (a == aircraft) return path;
  return nullptr;
}

RadioAgent* ControllerRadio::AgentEnumTraffic(uint32_t, int32_t n) {
  return n >= 0 && n < static_cast<int32_t>(traffic_.size()) ? traffic_[static_cast<size_t>(n)].first : nullptr;
}

void ControllerRadio::AgentActivate() {
  AtcTrace("controller %d activate kind=%d freq=%.3f", Id(), c_->kind, static_cast<double>(c_->frequency));
  // Off the air: no frequency (a ground without an airport name) or one
  // refused when the airport was read.
  RadioChannel* ch = AgentGetChannel();
  if (!ch) return;
  RadioChannelJoin(ch, this);
  // A unicom listens on its channel but never controls it: the field has no
  // controller, and the pilots' calls there are general calls.
  if (!c_->unicom) RadioChannelSetController(ch, this);
  if (c_->kind == kAgentRadar) RadioChannelJoin(RadioChannelForFrequency(121.5), this);
  if (c_->kind == kAgentAtis) AtisActivate(c_);
}

void ControllerRadio::AgentDeactivate() {
  // Each aircraft in its care forgets it (and is expected to call back).
  while (!traffic_.empty()) {
    RadioAgent* first = traffic_.front().first;
    first->AgentForget(this);
    if (!traffic_.empty() && traffic_.front().first == first) Drop(first);
  }
  if (c_->atis) AtisDeactivate(c_);
  StepCancelData(c_);
  RadioChannel* ch = AgentGetChannel();
  if (ch) RadioChannelLeave(ch, this);
  if (c_->kind == kAgentRadar) RadioChannelLeave(RadioChannelForFrequency(121.5), this);
}

void ControllerRadio::Drop(RadioAgent* aircraft) {
  for (auto it = traffic_.begin(); it != traffic_.end(); ++it) {
    if (it->first != aircraft) continue;
    PathFree(it->second);
    traffic_.erase(it);
    return;
  }
}

bool ControllerRadio::Position(double out[3]) const {
  if (!c_->airport) return false;
  for (int i = 0; i < 3; ++i) out[i] = c_->airport->center[i];
  return true;
}

namespace {

TaxiGraph* (*g_load)(PlaceOwner*, Airport*, bool) = nullptr;

TaxiGraph* Graph(PlaceOwner* o) { return reinterpret_cast<AtcController*>(o)->graph; }

void Ref(PlaceOwner* o, uint32_t id, int32_t delta) { TaxiGraphRef(Graph(o), id, delta); }
bool Position(PlaceOwner* o, uint32_t id, float out[3]) { return TaxiGraphPosition(Graph(o), id, out); }
bool Contains(PlaceOwner* o, uint32_t id, const float* p) { return TaxiGraphContains(Graph(o), id, p); }
RunwayEnd* Runway(PlaceOwner* o, uint32_t id) { return TaxiGraphRunway(Graph(o), id); }
int32_t Designation(PlaceOwner* o, uint32_t id) { return TaxiGraphDesignation(Graph(o), id); }
int32_t SoundGroup(PlaceOwner* o, uint32_t id) { return TaxiGraphSoundGroup(Graph(o), id); }

void KeyFault(const Airport* a, const char* key, const char* problem) {
  if (AirportEnvGet().keyFault) AirportEnvGet().keyFault(a ? a->ident : "", key, problem);
}

// A frequency key: false when not defined. A value that is not a number or
// lies outside the controllers' band would put the controller on a channel
// nobody can tune (or on none): it is reported and the controller stays off
// the air (frequency 0).
bool ReadFrequency(const Airport* a, const char* key, float* mhz) {
  char text[64] = "";
  if (!config_get_raw(key, text, sizeof text - 1)) return false;
  char* end = nullptr;
  const double v = std::strtod(text, &end);
  while (end && (*end == ' ' || *end == '\t')) ++end;
  // The band's ends as stored (single precision) are inside it.
  if (end == text || (end && *end) || !(v >= kControllerLowMhz - 1e-4 && v <= kControllerHighMhz + 1e-4)) {
    char problem[160];
    std::snprintf(problem, sizeof problem, "\"%s\" is not a frequency of 118.000-135.975 MHz; that controller is off the air",
                  text);
    KeyFault(a, key, problem);
    *mhz = 0.0f;
    return true;
  }
  *mhz = static_cast<float>(v);
  return true;
}

// A name key holds the fragment id the name is spoken by; anything else is
// reported and the controller is spoken by its label alone (0).
int32_t ReadName(const Airport* a, const char* key) {
  char text[256] = "";
  if (!config_get_raw(key, text, sizeof text - 1)) return 0;
  char* end = nullptr;
  const long v = std::strtol(text, &end, 10);
  while (end && (*end == ' ' || *end == '\t')) ++end;
  if (end == text || (end && *end) || v <= 0 || v > 0x7fffffff) {
    char problem[400];
    std::snprintf(problem, sizeof problem, "\"%s\" is not a fragment id; the controllers are spoken by their labels", text);
    KeyFault(a, key, problem);
    return 0;
  }
  return static_cast<int32_t>(v);
}

struct Identity {
  int32_t kind, role, voice, label;
};
constexpr Identity kUnicomIdentity{kAgentUnicom, 7, 14, 1286};

// The frequency key, else the unicom key (then the controller is a unicom).
AtcController* Make(Airport* a, const char* key, Identity own, const char* nameKey,
                    ControllerRadio* (*radio)(AtcController*) = nullptr) {
  auto* c = new AtcController{};
  c->airport = a;
  c->kind = own.kind;
  c->role = own.role;
  c->voice = own.voice;
  c->label = own.label;
  c->airportName = ReadName(a, "fbo_airport_name");
  if (ReadFrequency(a, key, &c->frequency)) {
    c->name = nameKey ? ReadName(a, nameKey) : 0;
  } else {
    c->unicom = true;
    c->kind = kUnicomIdentity.kind;
    c->role = kUnicomIdentity.role;
    c->voice = kUnicomIdentity.voice;
    c->label = kUnicomIdentity.label;
    c->frequency = 0.0f;
    ReadFrequency(a, "fbo_unicom_frequency", &c->frequency);
  }
  c->agent = radio ? radio(c) : new ControllerRadio(c);
  return c;
}

// ---- the ATIS ----

double g_reportOffset = 0.0;
bool g_drawn = false;
float g_low = 0.0f, g_spread = 0.0f;
const float kSeaLevel[4] = {101327.2734f, 1.225f, 288.0f, 276.0f};

int32_t AtisBroadcastStep(ScheduledStep* step);

void AtisBroadcastLater(void* data) { StepStart(AtisBroadcastStep, data); }

void Schedule(AtcController* c, double delay) {
  AtcTrace("controller %d atis broadcast in %.1f", c->agent->Id(), delay);
  AtcAfter(AtisBroadcastLater, c, delay);
}

void Broadcast(AtcController* c, RadioChannel* ch) {
  const AtisState& s = *c->atis;
  const AtisReport& r = s.report;
  RadioTransmitStart(ch, c->agent, RadioEveryone(), -1);
  RadioAddAgentToken(ch, 1008, c->agent);
  RadioAddToken(ch, 13, 0);
  RadioAddToken(ch, 1010, r.letter);
  RadioAddToken(ch, 203, 0);
  RadioAddToken(ch, 1017, static_cast<intptr_t>(r.reportTime / 60.0));
  if (r.windSpeed <= 0.0) {
    RadioAddToken(ch, 233, 0);
    RadioAddToken(ch, 29, 0);
  } else {
    double dir = std::fmod(r.windFrom + 0.5, 360.0);
    if (dir < 0.0) dir += 360.0;
    RadioAddToken(ch, 233, 0);
    RadioAddToken(ch, 1007, static_cast<intptr_t>(dir));
    RadioAddToken(ch, 11, 0);
    // In the single precision the wind is kept in, so that a whole number of
    // knots is not said one less.
    RadioAddToken(ch, 1015, static_cast<intptr_t>(static_cast<float>(r.windSpeed) / 0.508f));
  }
  RadioAddToken(ch, 222, 0);
  RadioAddToken(ch, 1005, static_cast<intptr_t>(r.visibility * 10.0));
  RadioAddToken(ch, 176, 0);
  if (r.cloudBase[0] < 0.0) RadioAddToken(ch, 34, 0);
  for (int i = 0; i < 4; ++i) {
    if (r.cloudBase[i] < 0.0) continue;
    RadioAddToken(ch, 1000, static_cast<intptr_t>(r.cloudBase[i] / 0.3048));
    RadioAddToken(ch, 1004, static_cast<intptr_t>(r.cloudCode[i]));
  }
  RadioAddToken(ch, 197, 0);
  RadioAddToken(ch, 1016, static_cast<intptr_t>(r.temperature));
  RadioAddToken(ch, 67, 0);
  RadioAddToken(ch, 1016, static_cast<intptr_t>(r.dewPoint));
  RadioAddToken(ch, 5, 0);
  RadioAddToken(ch, 110, 0);
  RadioAddToken(ch, 1014, reinterpret_cast<intptr_t>(s.runway));
  RadioAddToken(ch, 141, 0);
  RadioAddToken(ch, 1010, r.letter);
}

// Step 0 says the report; step 1 runs once it has been heard.
int32_t AtisBroadcastStep(ScheduledStep* step) {
  auto* c = static_cast<AtcController*>(step->data);
  const int32_t at = step->counter++;
  RadioChannel* ch = c->agent ? c->agent->AgentGetChannel() : nullptr;
  if (at == 0 && ch && c->atis && c->active) {
    AtcTrace("controller %d atis letter=%c report=%.0f", c->agent->Id(), static_cast<char>(c->atis->report.letter),
             c->atis->report.reportTime);
    Broadcast(c, ch);
    RadioSetResume(ch, step);
    // Delivered at once when nothing is spoken: step 1 may run inside.
    RadioTransmitEnd(ch);
    return 0;
  }
  if (at == 1 && c->atis && c->active) c->agent->AgentHearAtis(c->atis->report.letter);
  StepEnd(step);
  return 0;
}

void AtisActivate(AtcController* c) {
  const AirportEnv& env = AirportEnvGet();
  g_reportOffset = (env.hourZulu ? static_cast<double>(env.hourZulu()) : 0.0) * 3600.0 - 1000.0;
  AtisRefresh(c);
  c->atis->runway = AirportBestIlsRunway(c->airport, nullptr);
  if (!c->atis->runway) c->atis->runway = AirportBestLandingRunway(c->airport, nullptr);
  if (c->atis->runway && !c->unicom && !config_get_raw("noai", nullptr, 0)) Schedule(c, Uniform() * 120.0);
}

void AtisDeactivate(AtcController* c) { AtcCancel(AtisBroadcastLater, c); }

void AdvisoryAfter(void* data) {
  auto* c = static_cast<AtcController*>(data);
  RadioChannel* ch = c->agent->AgentGetChannel();
  if (ch && c->atis->runway) {
    RadioTransmitStart(ch, c->agent, RadioEveryone(), 10);
    RadioAddToken(ch, 1009, 0);
    RadioAddToken(ch, 1014, reinterpret_cast<intptr_t>(c->atis->runway));
    RadioAddToken(ch, RunwayGetPatternSide(c->atis->runway) == -1 ? 114 : 167, 0);
    int32_t count = 0;
    if (AtcController* tower = AirportGetTower(c->airport); tower && tower->agent)
      count = tower->agent->AgentCountDepartures();
    if (count > 9) count = 9;
    if (count <= 0) {
      RadioAddToken(ch, 21, 0);
    } else {
      RadioAddToken(ch, 22, 0);
      RadioAddToken(ch, 1011, count);
      RadioAddToken(ch, 4, 0);
    }
    RadioTransmissionSetSilent(ch, false);
    RadioTransmitEnd(ch);
  }
  c->atis->pending = false;
}

}  // namespace

void ControllerRadio::AgentHearAtis(int32_t) {
  AtcController* c = c_;
  if (!c->atis || !c->atis->runway || c->unicom || !c->active) return;
  if (c->atis->report.nextReport > AtcNow()) {
    Schedule(c, 1.8);
    return;
  }
  AtisRefresh(c);
  Schedule(c, 30.0 + Uniform() * 10.0);
}

void ControllerRadio::AgentHearRequest(RadioAgent*, int32_t, int32_t) {
  AtcController* c = c_;
  // A unicom's runway in use is chosen when it is asked: at its activation
  // the field's runways may not be in use yet.
  if (c->atis && !c->atis->runway) {
    c->atis->runway = AirportBestIlsRunway(c->airport, nullptr);
    if (!c->atis->runway) c->atis->runway = AirportBestLandingRunway(c->airport, nullptr);
  }
  if (!c->atis || c->atis->pending || !c->atis->runway) return;
  c->atis->pending = true;
  AtcAfter(AdvisoryAfter, c, 1.0 + Uniform() * 5.0);
}

void GroundSetGraphLoader(TaxiGraph* (*load)(PlaceOwner*, Airport*, bool)) { g_load = load; }

AtcController* GroundCreate(Airport* a) {
  AtcController* c;
  const Identity ground{kAgentGround, 1, 12, 1281};
  if (config_get_raw("fbo_airport_name", nullptr, 0)) {
    c = Make(a, "fbo_ground_frequency", ground, "fbo_ground_name", GroundRadioNew);
  } else {
    // A field without a name has a ground on no frequency, spoken by its label.
    c = new AtcController{};
    c->airport = a;
    c->kind = ground.kind;
    c->role = ground.role;
    c->voice = ground.voice;
    c->label = ground.label;
    c->agent = GroundRadioNew(c);
  }
  c->owner = PlaceOwner{Ref, Position, Contains, Runway, Designation, SoundGroup};
  // Every spot registers as a start place of the density data when there is
  // traffic ("noai" off); the player's is always there.
  c->graph = g_load ? g_load(&c->owner, a, !config_get_raw("noai", nullptr, 0)) : nullptr;
  if (c->graph)
    for (const TaxiSpot& spot : c->graph->spots) DensityAddPlace(spot.name.c_str(), c, kTaxiNode | uint32_t(spot.node));
  return c;
}

AtcController* TowerCreate(Airport* a) {
  return Make(a, "fbo_tower_frequency", Identity{kAgentTower, 2, 11, 1282}, "fbo_tower_name", TowerAgentNew);
}

AtcController* AtisCreate(Airport* a) {
  AtcController* c = Make(a, "fbo_ATIS_frequency", Identity{kAgentAtis, 6, 10, 0}, "fbo_tower_name");
  if (c->unicom) c->label = 1285;
  c->atis = new AtisState{};
  c->atis->report.letter = 'a' + static_cast<int32_t>(RandomLagged() % 26);
  if (!g_drawn) {
    g_drawn = true;
    float maxLow = 12.0f, spread = 18.0f;
    config_get_value("reg_max_low_temp", kConfigFloat, &maxLow);
    config_get_value("reg_temp_spread", kConfigFloat, &spread);
    g_low = -3.0f + static_cast<float>(Uniform()) * (maxLow + 3.0f);
    g_spread = (0.8f + 0.4f * static_cast<float>(Uniform())) * spread;
  }
  return c;
}

AtcController* RadarCreateForAirport(Airport* a) {
  if (!config_get_raw("fbo_radar_name", nullptr, 0)) return nullptr;
  auto* c = new AtcController{};
  c->airport = a;
  c->kind = kAgentRadar;
  c->role = 5;
  c->voice = 13;
  c->label = 1283;
  // The radar's own name stands in the place of the airport's.
  c->airportName = ReadName(a, "fbo_radar_name");
  c->name = ReadName(a, "fbo_approach_name");
  ReadFrequency(a, "fbo_approach_frequency", &c->frequency);
  c->agent = RadarAgentNew(c);
  return c;
}

void ControllerFree(AtcController* c) {
  if (!c) return;
  AtcCancel(AtisBroadcastLater, c);
  AtcCancel(AdvisoryAfter, c);
  StepCancelData(c);
  delete c->agent;
  TaxiGraphFree(c->graph);
  delete c->atis;
  delete c;
}

int32_t AgentGetKind(const AtcController* c) { return c ? c->kind : 0; }
int32_t AgentGetSpeakerRole(const AtcController* c) { return c ? c->role : 0; }
int32_t AgentGetVoice(const AtcController* c) { return c ? c->voice : 0; }
double AgentGetFrequency(const AtcController* c) { return c ? static_cast<double>(c->frequency) : 0.0; }
Airport* AgentGetAirport(const AtcController* c) { return c ? c->airport : nullptr; }
void AgentActivate(AtcController* c) {
  if (!c) return;
  c->active = true;
  // A controller made without its radio gets it when it goes on the air.
  if (!c->agent) c->agent = new ControllerRadio(c);
  c->agent->AgentActivate();
}
void AgentDeactivate(AtcController* c) {
  if (!c) return;
  c->active = false;
  if (c->agent) c->agent->AgentDeactivate();
}

RadioAgent* ControllerAgent(const AtcController* c) { return c ? c->agent : nullptr; }
AtcController* ControllerOfAgent(const RadioAgent* agent) {
  auto* r = dynamic_cast<const ControllerRadio*>(agent);
  return r ? r->controller() : nullptr;
}

const AtisReport* AtisGetReport(const AtcController* c) { return c && c->atis ? &c->atis->report : nullptr; }
void AtisSetReportOffset(double seconds) { g_reportOffset = seconds; }
double AtisGetReportOffset() { return g_reportOffset; }

void AtisRefresh(AtcController* c) {
  if (!c || !c->atis) return;
  AtisReport& r = c->atis->report;
  const double f = std::floor((g_reportOffset + AtcNow()) / 3600.0) * 3600.0;
  r.nextReport = f + 3600.0 - g_reportOffset;
  r.reportTime = std::fmod(f, 86400.0);
  if (r.reportTime < 0.0) r.reportTime += 86400.0;
  r.letter = r.letter >= 'z' ? 'a' : r.letter + 1;
  const AirportEnv& env = AirportEnvGet();
  float from = 0.0f, speed = 0.0f;
  if (env.wind) env.wind(&from, &speed);
  r.windFrom = from;
  r.windSpeed = speed;
  float base = -1.0f;
  int32_t kind = 0;
  if (env.cloud) env.cloud(&base, &kind);
  for (int i = 0; i < 4; ++i) r.cloudBase[i] = -1.0, r.cloudCode[i] = 0.0;
  if (kind >= 1 && kind <= 4) {
    r.cloudBase[0] = base;
    r.cloudCode[0] = kind - 1;
  }
  float t = 0.0f, dew = 0.0f;
  if (env.temperature) env.temperature(c->airport, &t, &dew);
  r.temperature = t;
  r.dewPoint = dew;
  r.visibility = env.visibility ? env.visibility(c->airport) : 0.0;
  AtcTrace("controller %d atis letter=%c report=%.0f next=%.0f", c->agent ? c->agent->Id() : 0,
           static_cast<char>(r.letter), r.reportTime, r.nextReport);
}

const float* AtisGetWeather() { return kSeaLevel; }
void AtisRegionalDraw(float* low, float* spread) {
  if (low) *low = g_low;
  if (spread) *spread = g_spread;
}
