// The sound script's hold on the flight: the script resource, the player's
// aircraft, the terrain, the airports, the random failures and the flight
// sound manager, and the in-flight client that runs the script.
#include <cmath>
#include <cstdio>
#include <cstring>

#include "aircraft/acmodel.h"
#include "aircraft/damage.h"
#include "aircraft/plane.h"
#include "atc/airport.h"
#include "atc/controller.h"
#include "atc/random.h"
#include "atc/runway.h"
#include "atc/taxigraph.h"
#include "audio/flsndmgr.h"
#include "audio/stdsound.h"
#include "menus/uipoll.h"
#include "planner/advscript.h"
#include "planner/advsound.h"
#include "res/resacc.h"
#include "shell/dofly.h"
#include "shell/gametime.h"
#include "shell/loopmode.h"
#include "world/objfact.h"
#include "world/objpos.h"
#include "world/regions.h"

namespace {

double GameTime() { return g_gameClock.time; }
uint64_t Frame() { return UiPollFrameCount(); }

bool Aircraft(float position[3], float* speed) {
  WorldObject* plane = DoFlyPlane();
  ObjPosStatic* pos = plane ? ObjPos(plane) : nullptr;
  if (!pos) return false;
  const ObjPosOps* ops = ObjPosOpsOf(pos);
  ops->ObjPosGetWorld(pos, position);
  const float* v = ops->ObjPosGetVelocity(pos);
  *speed = v ? std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]) : 0.0f;
  return true;
}

bool GroundContact() {
  PlaneComponent* plane = PlanePlayer();
  const AcModelState* state = plane ? PlaneGetFlightState(plane) : nullptr;
  return state && FlightModelGetContact(state) != 0;
}

// A piece of the player's aircraft has broken off.
bool BrokenUp() {
  const uint32_t player = DebrisNextId(0);
  return player && DebrisNextId(player) != player;
}

bool OverWater(const float position[3]) {
  int kind = 0;
  TerrainSampleHeight(position, &kind);
  return kind == 1;
}

bool OnAirport(void* a, const float position[3]) {
  auto* airport = static_cast<Airport*>(a);
  if (!(position[2] < AirportGetElevation(airport) + 50.0f)) return false;
  if (AtcController* ground = AirportGetGround(airport))
    if (ground->graph && TaxiGraphFind(ground->graph, position)) return true;
  for (int32_t i = 0; i < 8; ++i) {
    bool near = false;
    if (RunwayEnd* end = AirportGetRunway(airport, i))
      if (RunwayContainsObject(end, position, &near)) return true;
  }
  return false;
}

void FailRandomSystem() {
  if (PlaneComponent* plane = PlanePlayer()) PlaneFailRandom(plane);
}


void SoundEnded(SoundObject*, void* user) { AdvEntrySoundDone(static_cast<int>(reinterpret_cast<intptr_t>(user))); }

void PlaySound(int entry, uint16_t sound, bool positioned) {
  FlightSoundManager* manager = SoundManagerCurrent();
  if (!manager || !manager->GetMixer()) return;
  const AdvScriptEntry* e = AdvScriptEntryAt(entry);
  SoundDesc d;
  d.soundId = d.alternateId = static_cast<int16_t>(sound);
  d.end = SoundEnded;
  d.endUser = reinterpret_cast<void*>(static_cast<intptr_t>(entry));
  d.name = "adventure";
  if (positioned && e && e->hasSource) {
    if (e->sourceIsAircraft) d.positionObject = DoFlyPlane();
    else d.fixedPosition = e->source;
  }
  auto* s = new StandardSound(manager, &d);
  s->SetUserValue(100);
  s->Play();
}

// An area's airport: the item the reference names holds its identifier.
void* AirportByRef(uint32_t ref) {
  auto* text = static_cast<const char*>(RefLock(ref));
  if (!text) return nullptr;
  char ident[8] = {};
  std::memcpy(ident, text, strnlen(text, std::min<size_t>(RefSize(ref), sizeof ident - 1)));
  ResUnlockById(ref >> 16);
  Airport* airport = AirportFind(ident);
  if (!airport) std::fprintf(stderr, "adventure script: no airport \"%s\": its area never holds the aircraft\n", ident);
  return airport;
}

void InstallWorld() {
  AdvWorld w;
  w.gameTime = GameTime;
  w.frame = Frame;
  w.aircraft = Aircraft;
  w.groundContact = GroundContact;
  w.brokenUp = BrokenUp;
  w.overWater = OverWater;
  w.onAirport = OnAirport;
  w.random = RandomNext;
  w.failRandomSystem = FailRandomSystem;
  w.playSound = PlaySound;
  w.airportByRef = AirportByRef;
  AdvScriptSetWorld(w);
}

}  // namespace

bool RegisterAdvSoundScript(int, const char* name) {
  InstallWorld();
  auto* data = static_cast<const uint8_t*>(ResLock(kAdvScriptId));
  if (!data) {
    std::fprintf(stderr, "%s: no sound script (resource %u)\n", name, kAdvScriptId);
    return false;
  }
  char why[160] = "";
  const bool ok = AdvScriptParse(data, ResSize(kAdvScriptId), why, sizeof why);
  ResUnlockById(kAdvScriptId);
  if (!ok) std::fprintf(stderr, "%s: the sound script is malformed: %s\n", name, why);
  return ok;
}

// The in-flight mode's keep counter: an exit on a kept re-entry leaves it set,
// and the enter that follows clears it.
int16_t SoundScriptClientEnter(LoopClient* client) {
  if (client->keep && *client->keep) *client->keep = 0;
  return 0;
}
int16_t SoundScriptClientFrame(LoopClient*) {
  AdvScriptRun();
  return 0;
}
int16_t SoundScriptClientExit(LoopClient*) { return 0; }
