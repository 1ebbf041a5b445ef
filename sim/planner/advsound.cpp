// The sound script's hold on the flight: the script resource, the player's
// aircraft, the terrain, the airports, the random failures and the flight
// sound manager, and the in-flight client that runs the script.
#include <algorithm>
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
#include "m3d/p3d.h"
#include "platform/trace.h"
#include "res/resacc.h"
#include "sky/layerdraw.h"
#include "world/shadtab.h"
#include "shell/dofly.h"
#include "shell/gametime.h"
#include "shell/loopmode.h"
#include "world/objfact.h"
#include "world/objpos.h"
#include "world/regions.h"

namespace {

double GameTime() { return g_gameClock.time; }
uint64_t Frame() { return UiPollFrameCount(); }

// Neither output is written when this returns false. The speed is the length of the velocity
// vector, so (3, 4, 12) gives 13, and it is 0 when the position object has no velocity.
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
  // The first id is taken as the player's aircraft. Asking for the one after it gives the same id
  // back while it is alone, so a different answer means there is another piece. No first id at all
  // counts as not broken up.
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
  // Only an aircraft less than 50 above the airport's elevation counts: at elevation 200 a height
  // of 249 passes and 250 does not. Written as a negated "less than", the test also turns away a
  // height that is not a number.
  if (!(position[2] < AirportGetElevation(airport) + 50.0f)) return false;
  // The taxiways are tried first and then up to eight runways. An airport without a ground
  // controller or graph is judged by its runways alone, and empty runway slots are skipped.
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


// The user pointer carries the entry's index, not an address, and must be unpacked the same way
// PlaySound packs it.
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
  // A sound gets a position only if the caller asks for one and the entry has a source: the
  // aircraft itself, or the fixed point in the entry. In the other cases neither position is set.
  if (positioned && e && e->hasSource) {
    if (e->sourceIsAircraft) d.positionObject = DoFlyPlane();
    else d.fixedPosition = e->source;
  }
  auto* s = new StandardSound(manager, &d);
  s->Play();
}

// An area's airport: the item the reference names holds its identifier.
void* AirportByRef(uint32_t ref) {
  auto* text = static_cast<const char*>(RefLock(ref));
  if (!text) return nullptr;
  char ident[8] = {};
  // The item may lack a terminator, so the copy is bounded by its size and by 7 characters, and
  // the zeroed buffer supplies the final zero. It is taken before the unlock because the text
  // belongs to the resource. The unlock wants the resource id, the upper half of the reference:
  // 0x07D00003 releases resource 2000.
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

// The markers' colours by entry as last drawn (-1 none), for the trace.
int g_drawnInside[kAdvMaxEntries];
// True while g_drawnInside holds results from the current spell of markers being on. Switching
// them off clears it, so the next spell traces each marker afresh.
bool g_markersTraced = false;

void Line(const m3_vector& from, const m3_vector& to) {
  alignas(16) unsigned char store[2][128];
  // The library sets the size of a point at run time. If it exceeds the 128 bytes reserved for
  // each end, the line is left out, as the transform would write past the buffer.
  if (std::max<int>(p3d_lib().stride, P3D_POINT_BASE_SIZE) > 128) return;
  auto* a = reinterpret_cast<p3d_point*>(store[0]);
  auto* b = reinterpret_cast<p3d_point*>(store[1]);
  p3d_transform_points(1, a, &from);
  p3d_transform_points(1, b, &to);
  p3d_draw_line(a, b);
}

void DrawArea(const AdvScriptEntry& e) {
  if (e.areaKind == kAdvAreaQuad) {
    // The outline at the low and at the high height.
    for (float z : {e.areaLow, e.areaHigh})
      for (int k = 0; k < 4; ++k) {
        // Wraps the last corner back to the first (k = 3 gives m = 0), which closes the outline.
        const int m = (k + 1) % 4;
        Line({e.areaPoints[2 * k], e.areaPoints[2 * k + 1], z}, {e.areaPoints[2 * m], e.areaPoints[2 * m + 1], z});
      }
  } else if (e.areaKind == kAdvAreaCylinder) {
    // A 16-sided wire cylinder standing on its centre at the low height.
    constexpr int kSides = 16;
    // Each step spans 22.5 degrees and draws a low edge, a high edge and one upright at its
    // starting angle. The upright at the end angle belongs to the next step, so no upright is
    // drawn twice.
    for (int k = 0; k < kSides; ++k) {
      const double a0 = 2.0 * M_PI * k / kSides, a1 = 2.0 * M_PI * (k + 1) / kSides;
      const float x0 = e.areaPoints[0] + e.radius * float(std::cos(a0)), y0 = e.areaPoints[1] + e.radius * float(std::sin(a0));
      const float x1 = e.areaPoints[0] + e.radius * float(std::cos(a1)), y1 = e.areaPoints[1] + e.radius * float(std::sin(a1));
      Line({x0, y0, e.areaLow}, {x1, y1, e.areaLow});
      Line({x0, y0, e.areaHigh}, {x1, y1, e.areaHigh});
      Line({x0, y0, e.areaLow}, {x0, y0, e.areaHigh});
    }
  }
}

}  // namespace

// Draws in world space with the clip mode set to 0, and puts both back before returning. The early
// returns come before either is changed, so a new one must stay above WorldSpaceBegin or undo them
// itself.
void AdvDrawMarkers() {
  if (!AdvMarkersOn()) {
    g_markersTraced = false;
    return;
  }
  if (AdvScriptCount() == 0 || !p3d_get_context()) return;
  float pos[3] = {0, 0, 0};
  float speed = 0.0f;
  const bool aircraft = Aircraft(pos, &speed);
  const uint8_t* palette = ShadePhasePalette();
  const int red = palette ? ShadeNearestColor(255, 0, 0, palette, true) : 0;
  const int green = palette ? ShadeNearestColor(0, 255, 0, palette, true) : 0;
  if (!g_markersTraced)
    for (int& d : g_drawnInside) d = -1;
  g_markersTraced = true;
  skylayers::WorldSpaceBegin();
  const int savedClip = p3d_get_clip_mode();
  p3d_set_clip_mode(0);
  for (int i = 0; i < AdvScriptCount(); ++i) {
    const AdvScriptEntry& e = *AdvScriptEntryAt(i);
    if (e.areaKind != kAdvAreaQuad && e.areaKind != kAdvAreaCylinder) continue;
    // Without an aircraft every marker counts as outside and is drawn green.
    const int inside = aircraft && AdvEntryInArea(e, pos) ? 1 : 0;
    const uint32_t colour = skylayers::FlatColourOfIndex(inside ? red : green);
    p3d_set_color(int32_t(colour));
    p3d_set_texture(p3d_source(colour));
    DrawArea(e);
    // Traces changes only. The -1 set at the start of a spell differs from both 0 and 1, so the
    // first drawing is traced too.
    if (g_drawnInside[i] != inside)
      platform::TraceLine(UiPollFrameCount(), "adv", "marker %d %s", i, inside ? "red" : "green");
    g_drawnInside[i] = inside;
  }
  p3d_set_clip_mode(savedClip);
  skylayers::WorldSpaceEnd();
}

bool RegisterAdvSoundScript(int, const char* name) {
  // Has to come before the parse, which asks the world for the airports that areas refer to.
  InstallWorld();
  auto* data = static_cast<const uint8_t*>(ResLock(kAdvScriptId));
  if (!data) {
    std::fprintf(stderr, "%s: no sound script (resource %u)\n", name, kAdvScriptId);
    return false;
  }
  char why[160] = "";
  const bool ok = AdvScriptParse(data, ResSize(kAdvScriptId), why, sizeof why);
  // Released before the result is looked at, so a malformed script does not leave the resource
  // locked.
  ResUnlockById(kAdvScriptId);
  if (!ok) std::fprintf(stderr, "%s: the sound script is malformed: %s\n", name, why);
  return ok;
}

// The in-flight mode's keep counter: an exit on a kept re-entry leaves it set,
// and the enter that follows clears it.
int16_t SoundScriptClientEnter(LoopClient* client) {
  // The counter is optional and is cleared only when set. The script itself is neither parsed nor
  // restarted here.
  if (client->keep && *client->keep) *client->keep = 0;
  return 0;
}
int16_t SoundScriptClientFrame(LoopClient*) {
  AdvScriptRun();
  return 0;
}
int16_t SoundScriptClientExit(LoopClient*) { return 0; }
