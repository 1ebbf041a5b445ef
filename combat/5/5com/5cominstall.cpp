// Puts the wingmen, the datalink, the landing aids and the radio command
// menu into the modules below them, and tells the radio every keyword they
// and the radio's other callers can build.
#include "0trace/0trace.h"
#include "5ai/5ai.h"
#include "5route/5route.h"
#include "5warn/5warn.h"
#include "5com/5com.h"
#include "5hud/5hud.h"
#include "5ifdl/5ifdl.h"
#include "5plane/5plane.h"
#include "5radio/5radio.h"
#include "5session/5session.h"
#include "5weapon/5weapon.h"
#include "5wingman/5wingman.h"

namespace {

// The old wingmen go first, even when there is no session. The slot number n moves on only after a
// wingman was really made, so slots fill without gaps: types 0, -1, 0 give slots 0 and 1.
void WingmenStart(Task* play, Task* player) {
  WingmenReset();
  Session* s = SessionGet();
  if (!s) return;
  // A current player outside the table falls back to the first record.
  const int32_t i = s->nCurrentPlayer >= 0 && s->nCurrentPlayer < kSessionPlayers ? s->nCurrentPlayer : 0;
  const PlayerRecord& p = s->players[i];
  int32_t n = 0;
  if (player)
    for (int32_t type : p.wingmenData)
      if (type != -1 && WingmanCreate(play, player, n, type, p.wingmenLoad)) ++n;
  // The radio command menu reads the count from the session.
  s->wingmanCount = n;
}

bool Ejected(const Task* p) {
  const AircraftData* d = PlaneData(p);
  return d && d->planeType && d->planeType->craft == CRAFT_EJECTMAN;
}

// Frees the calls still waiting in one wingman's queue; a slot without a record is passed over.
void Release(int32_t slot) {
  if (WingmanRecord* w = WingmanGet(slot)) EventQueueFree(&w->calls);
}
void Select(Task* a) {
  if (AircraftData* d = PlaneData(a)) LandingSelectRunway(a, d);
}
// Once the master mode is no longer 3 the runway is dropped, and the approach check then finds
// none and returns. The next entry into landing mode thus selects afresh.
void Tick(Task* a) {
  AircraftData* d = PlaneData(a);
  if (!d) return;
  if (d->masterMode != 3 && TaskHandleGet(&d->landing.runway)) LandingClearRunway(d);
  LandingCheckApproach(a, d);
}

void Aid(const Graf2dContext& ctx, Task* aircraft) { LandingAidDraw(ctx, aircraft); }

// What the wingmen ask of the computer pilot.
bool SetTarget(Task* a, int32_t commit) { return AiSetTarget(a, commit) != nullptr; }
int32_t MaybeDrop(Task* a) { return AiMaybeDropTarget(a) ? 1 : 0; }
// Orders reach the aircraft as if its pilot had pressed the control. The code indexes the command
// array unchecked, so pass only the kAi constants.
void PressCode(Task* a, int32_t code) {
  if (AircraftData* d = PlaneData(a)) d->controls.commands[code] = 1;
}
void Hatch(Task* a) { PressCode(a, kAiHatch); }
void NextTarget(Task* a) { PressCode(a, kAiTargetNext); }
void Fire(Task* a) { PressCode(a, kAiFireWeapon); }

}  // namespace

void ComInstall() {
  // The tables are static because the radio and the wingmen are given their addresses. Entries are
  // matched by position, so their order must follow the struct; swapping two with the same
  // signature would still compile.
  static const RadioCrewHooks crew{&WingmenStart, &WingmanCount, &WingmanGetTask, &Release,
                                   &IfdlInit,     &IfdlRelease,  &IfdlTick,       &Select,
                                   &Tick,         &ComTaskInit,  &ComMenuOwnsKeys, &Ejected};
  RadioSetCrewHooks(&crew);
  WeaponSetHitHook(&WingmanCallHit);
  static const WingmanPilotHooks pilot{&AiSteerToPoint, &SetTarget,    &AiPursueTarget,
                                       &MaybeDrop,      &AiDamagedDescend, &AiFireWeapon,
                                       &WarnIncomingRange, &WarnDecoy, &WarnDefenceTurn,
                                       &WarnIncomingMissile, &WarnDamage, &Hatch,
                                       &NextTarget,     &Fire};
  WingmanSetPilotHooks(&pilot);
  AiSetWingmanCommand(&WingmanGetCommand);
  // Reads the present sources, changes one and writes them back, so those installed by other
  // modules stay in place.
  HudSources sources = HudGetSources();
  sources.landingAid = &Aid;
  HudSetSources(&sources);
  // From here on, a keyword missing from the phrases can be found by RadioCheckKeywords; a new
  // spoken keyword belongs in one of these lists.
  RadioRequireKeywords(ComKeywords());
  RadioRequireKeywords(WingmanKeywords());
  RadioRequireKeywords(IfdlKeywords());
  // The tower's clearances and the cockpit's spoken warnings.
  std::vector<std::string> more{"CN_BEEPS", "CN_BEEPE", "T_ALPHA", "T_YACF", "T_LANDING", "T_ON",
                                "T_RUNWAY", "T_EMERGENCY", "T_TAKEOFF", "T_FROM", "C_WAYPOINT",
                                "C_PULLUP", "C_LOCKON", "C_IFDLLOST", "C_DESTROYED", "C_NEUTRAL",
                                "C_CIVILIAN", "C_FRIENDLY", "C_SECRET", "C_ENEMY", "C_SECONDARY",
                                "C_PRIMARY", "C_PLANE", "C_TARGET", "C_VEHICLE", "C_GROUND",
                                "C_INSTALLATION", "C_BINGO", "C_FUEL", "C_DAMAGE", "C_DECOY",
                                "C_INCOMING", "C_IR", "C_RADAR", "C_MISSILE"};
  // Adds the tower's spoken digits, T_0 to T_9.
  for (char c = '0'; c <= '9'; ++c) more.push_back(std::string("T_") + c);
  RadioRequireKeywords(more);
}
