/*
 * Draws the status texts of the head-up display and a reduced display for views without the full
 * one. HudStatusInstall hooks the status texts, the cheat notice and the plot into the shared HUD
 * sources, so the full display calls them from its own frame. HudMinimalStatus instead runs a
 * whole frame itself and calls the same helpers directly. Both routes read the current play and
 * session state each time they draw.
 */
#include "5hudstatus/5hudstatus.h"

#include <cmath>
#include <cstdio>

#include "0task/0task.h"
#include "2world/2world.h"
#include "5hud/5hud.h"
#include "5mfd/5mfd.h"
#include "5plane/5plane.h"
#include "5planetype/5planetype.h"
#include "5play/5play.h"
#include "5plot/5plot.h"
#include "5session/5session.h"

namespace {

constexpr int32_t kOutlinedWhite = 131, kOutlinedHmd = 142;
// 5000 ft: below it the reduced display shows the height above the ground.
constexpr double kRadarHeightLimit = 152400.0;

// The plot's switches are the tactical panel's buttons.
PlotOptions Options() {
  PlotOptions o;
  // Without the panel the options keep their defaults.
  if (const MfdPanel* p = MfdPanelGet(3)) {
    o.ewr = p->own[kTacEwr] != 0;
    o.rwr = p->own[kTacRwr] != 0;
    o.gps = p->own[kTacGps] != 0;
    o.ir = p->own[kTacIr] != 0;
    o.ar = p->own[kTacAr] != 0;
    o.way = p->own[kTacWay] != 0;
  }
  return o;
}

void Plot(const Graf2dContext& context, Task* t) {
  AircraftData* d = PlaneData(t);
  if (!d) return;
  Graf2dContext ctx = context;
  // Coverage is drawn first so that the plot's symbols land on top of it.
  SensorCoverageDraw(ctx, t, &d->radar, 1);
  MfdPlot(ctx, t, Options(), 0, 1);
}

void StatusTexts(const Graf2dContext&, Task*) {
  HudEndStateText();
  const Session* s = SessionGet();
  if (s && s->gameMode == 3) HudQuickStartScore();
}

void Cheat(const Graf2dContext&, Task*) { HudCheatNotice(); }

}  // namespace

// Wave 3 with 12 kills reads "Wave: 3 Kills: 12".
std::string HudScoreText(int32_t wave, int32_t kills) {
  char text[64];
  std::snprintf(text, sizeof text, "%s: %d %s: %d", "Wave", wave, "Kills", kills);
  return text;
}

const char* HudEndStateWords(int32_t endState) {
  switch (endState) {
    case 1:
      return "Time Out";
    case 2:
      return "Game Over";
    case 3:
      return "Scenario Complete";
    default:
      return "";
  }
}

// Shown for counter values 1 to 59; 0 and anything from 60 up hide it.
bool HudCheatNoticeShown(int32_t counter) { return counter > 0 && counter < 60; }

void HudQuickStartScore() {
  hud::Text(HudScoreText(PlayGetWave(), PlayGetKills()).c_str(), 0.5, 0.68125, kOutlinedWhite, 2);
}

void HudEndStateText() {
  const PlayData* p = PlayGetData();
  if (!p) return;
  hud::Text(HudEndStateWords(p->endState), 0.5, 0.01, kOutlinedWhite, 2);
}

void HudCheatNotice() {
  if (HudCheatNoticeShown(PlayCountingOverride()))
    hud::Text("Cheating Allowed", 0.5, 0.65, kOutlinedHmd, 2);
}

// The given context must be stored in HudContext before the first text, because the hud calls take
// no context of their own. The only early return comes before BeginFrame, so each frame begun is
// also ended.
void HudMinimalStatus(Task* t, const Graf2dContext& ctx) {
  AircraftData* d = PlaneData(t);
  if (!d) return;
  hud::BeginFrame();
  hud::Drawn();
  // 1.
  HudContext() = ctx;
  // 2.
  HudEndStateText();
  // 3.
  hud::Instrument("status");
  hud::Text(FormatSpeed(true, VecLength(t->velocity)), 0.34375, 0.65625, kHudTextColour, 2);
  // 4.
  int32_t alt = int32_t(-t->position.z);
  if (alt < 0) alt = 0;
  // Height is negative z, and the ground height is added in that same downward sense: 10000 up
  // over ground at -3000 gives 7000 above the ground.
  int32_t agl = alt + WorldHeightAt(int32_t(t->position.x), int32_t(t->position.y), 0);
  if (agl < 0) agl = 0;
  char text[64];
  // The R prefix tells a height above the ground from an altitude.
  if (agl < kRadarHeightLimit)
    std::snprintf(text, sizeof text, "R %s", FormatAltitude(true, agl));
  else
    std::snprintf(text, sizeof text, "%s", FormatAltitude(true, alt));
  hud::Text(text, 0.5, 0.65625, kHudTextColour, 2);
  // 5.
  const double* f = t->orientation.m[2];
  // Zero is along +y and 90 along +x. Adding 360 keeps the value from going negative before the
  // remainder: a nose along -x gives -90, then 270.
  const int32_t heading =
      int32_t(std::atan2(f[0], f[1]) * 180.0 / 3.14159265358979323846 + 360.0) % 360;
  std::snprintf(text, sizeof text, "%d", heading);
  hud::Text(text, 0.65625, 0.65625, kHudTextColour, 2);
  // 6.
  HudWeaponText(t, 2, 0.5, 0.625);
  // 7.
  HudMessages(t);
  // 8.
  const Session* s = SessionGet();
  if (s && s->isShowExternRadar) {
    hud::Instrument("plot");
    Plot(HudContext(), t);
  }
  // 9.
  if (s && s->gameMode == 3) HudQuickStartScore();
  hud::EndFrame(t);
}

// Adds no display for an ejected pilot; an aircraft without a plane type still gets one.
void HudMinimalStatusOverlay(Task* t, const Graf2dContext& ctx) {
  const AircraftData* d = PlaneData(t);
  if (!d || (d->planeType && d->planeType->craft == CRAFT_EJECTMAN)) return;
  HudMinimalStatus(t, ctx);
}

void HudStatusInstall() {
  // Starts from the current sources so that the ones not set here, such as the weapon source, are
  // kept.
  HudSources s = HudGetSources();
  s.statusTexts = &StatusTexts;
  s.cheatNotice = &Cheat;
  s.plot = &Plot;
  HudSetSources(&s);
}
