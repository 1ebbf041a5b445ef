/*
 * Draws the player's head-up display into a 16-bit frame and notes what it drew in one shared
 * record. HudDraw picks the target memory and passes it to HudDrawFrame, which clears the record,
 * reloads the display colour, runs the warning tone, rebuilds the drawing context and then calls
 * the instruments in a fixed order. The instruments draw through the hud helpers, which use the
 * shared context and file their segments under the current instrument name. EndFrame turns the
 * record into trace lines. HudInstall must have run for the aircraft code to call HudDraw and for
 * the selected weapon to have a source.
 */
#include "5hud/5hud.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "0sfx/0sfx.h"
#include "0task/0task.h"
#include "0trace/0trace.h"
#include "0glide/0glide.h"
#include "0vga/0vga.h"
#include "3dfx/3dfx.h"
#include "3camera/3camera.h"
#include "4attach/4attach.h"
#include "3raster/3raster.h"
#include "3terrain/3terrain.h"
#include "3view/3view.h"
#include "5message/5message.h"
#include "5plane/5plane.h"
#include "5route/5route.h"
#include "5play/5play.h"
#include "5session/5pending.h"
#include "5session/5session.h"

// Three greens from light to dark, three greyed blues from light to dark, then black and white.
// The stored player colour is an index into this order, so moving a row changes what saved values
// show.
const HudRgb HudColourTable[kHudColours] = {{153, 209, 155}, {95, 130, 96},   {44, 61, 45},
                                            {149, 175, 204}, {106, 124, 145}, {65, 76, 89},
                                            {0, 0, 0},       {255, 255, 255}};

namespace {

Graf2dContext g_context{};
HudSources g_sources{};
HudFrameRecord g_frame{};
const char* g_instrument = "frame";
// The colour of a run without a session (tests, tools).
int32_t g_colourFallback = 0;

}  // namespace

// ---- the frame record and the drawing helpers ----

namespace hud {

void BeginFrame() {
  g_frame.texts.clear();
  g_frame.segments.clear();
  g_frame.markerDrawn = false;
  g_frame.reticle = "-";
  g_frame.toneStarts = 0;
  g_frame.drawn = false;
  g_frame.cockpitZoom = -1.0;
  g_instrument = "frame";
}

// Keeps the pointer and makes no copy, so the name must outlive the frame; the callers here pass
// literals.
void Instrument(const char* name) { g_instrument = name; }

void Drawn() { g_frame.drawn = true; }

namespace {
void CountSegments(int32_t n) {
  // Merges only with the last entry, so the list keeps the drawing order. An instrument that draws
  // again after another one gets a second entry, and HudSegmentsOf adds them up.
  if (!g_frame.segments.empty() && g_frame.segments.back().first == g_instrument)
    g_frame.segments.back().second += n;
  else
    g_frame.segments.emplace_back(g_instrument, n);
}
// The level cue's point of the computer pilot's heading hold.
void HoldHeading(Vec* out, Task* t) { AiHoldHeading(*out, t); }
}  // namespace

void Text(const char* text, double x, double y, int32_t colour, int32_t align) {
  // An empty string is neither drawn nor recorded. HudStatusBlock relies on this when it has no
  // mode or autopilot words to show.
  if (!text || !*text) return;
  TextDrawScaled(g_context, text, x, y, colour, align);
  g_frame.texts.push_back(HudTextRecord{text, x, y, colour, align});
}

void Line(double x0, double y0, double x1, double y1, int32_t colour) {
  Graf2dLine(g_context, Segment2{x0, y0, x1, y1}, colour);
  CountSegments(1);
}

void Segments(const Segment2* s, int32_t count, const Vec2& at, int32_t colour) {
  for (int32_t i = 0; i < count; ++i)
    Graf2dLine(g_context, Segment2{s[i].x0 + at.x, s[i].y0 + at.y, s[i].x1 + at.x, s[i].y1 + at.y},
               colour);
  CountSegments(count);
}

void Arc(double a0, double a1, double radius, const Vec2& at, int32_t colour) {
  Graf2dArc(g_context, colour, a0, a1, radius, at);
  CountSegments(1);
}

bool ProjectDepth(const Vec& point, Vec2* out, double minDepth) {
  int32_t p[3];
  ViewProjectPoint(p, point);
  // The projected depth is a whole number and the test is strict: with a minimum of 4, depth 4 is
  // refused and 5 passes. On false, out keeps its old value.
  if (!(p[2] > minDepth)) return false;
  const double w = g_context.width > 0 ? g_context.width : 1;
  out->x = p[0] / w;
  // Both axes are divided by the width; the aspect factor brings the bottom edge to 0.75 for any
  // picture shape. Row 360 of 1280x720 gives 360 * 1.3333 / 1280 = 0.375, the same middle as row
  // 240 of 640x480.
  out->y = p[1] * g_context.aspect / w;
  return true;
}

bool Project(const Vec& point, Vec2* out) { return ProjectDepth(point, out, 4.0); }

bool ProjectDirection(const Task* t, const Vec& direction, Vec2* out) {
  Vec p = direction;
  // Expects a unit direction. At this distance an eye 1000 units away from the aircraft shifts the
  // result by only about 0.000005 radians, so the point acts as a pure direction.
  VecScale(p, 2e8);
  VecAdd(p, p, t->position);
  return Project(p, out);
}

void Reticle(const char* kind) { g_frame.reticle = kind; }
void MarkerAt(const Vec2& at) {
  g_frame.markerDrawn = true;
  g_frame.marker = at;
}
void ToneStarted() { ++g_frame.toneStarts; }

AircraftData* Data(Task* t) { return t ? PlaneData(t) : nullptr; }

void EndFrame(Task* t) {
  // A frame that never reached drawing leaves no line here, even if its tone started;
  // AoaWarningTone traces that by itself.
  if (!GameTraceOn() || !g_frame.drawn) return;
  std::string segs;
  for (const auto& [name, n] : g_frame.segments) {
    char item[64];
    std::snprintf(item, sizeof item, "%s%s=%d", segs.empty() ? "" : ",", name.c_str(), n);
    segs += item;
  }
  char marker[64] = "-";
  if (g_frame.markerDrawn)
    std::snprintf(marker, sizeof marker, "%.4f,%.4f", g_frame.marker.x, g_frame.marker.y);
  char zoom[32] = "-";
  if (g_frame.cockpitZoom >= 0.0) std::snprintf(zoom, sizeof zoom, "%.3f", g_frame.cockpitZoom);
  GameTrace("hud", "frame %d colour %d marker %s reticle %s tone %d segments %s cockpit %s",
            t ? t->id : -1, g_frame.colour, marker, g_frame.reticle.c_str(), g_frame.toneStarts,
            segs.empty() ? "-" : segs.c_str(), zoom);
  for (const HudTextRecord& r : g_frame.texts)
    GameTrace("hud", "text \"%s\" at %.6g,%.6g colour %d align %d", r.text.c_str(), r.x, r.y,
              r.colour, r.align);
}

}  // namespace hud

const HudFrameRecord& HudLastFrame() { return g_frame; }

int32_t HudSegmentsOf(const char* instrument) {
  int32_t n = 0;
  for (const auto& [name, count] : g_frame.segments)
    if (name == instrument) n += count;
  return n;
}

// The pointer leads into the live record: the next recorded text may move it and the next
// BeginFrame clears it, so use it at once.
const HudTextRecord* HudFindText(const char* text) {
  for (const HudTextRecord& r : g_frame.texts)
    if (r.text == text) return &r;
  return nullptr;
}

void HudSetSources(const HudSources* s) { g_sources = s ? *s : HudSources{}; }
const HudSources& HudGetSources() { return g_sources; }

Graf2dContext& HudContext() { return g_context; }

void HudContextBuild(uint16_t* buffer, int32_t width, int32_t height, int32_t pitch) {
  Graf2dContext& c = g_context;
  c = Graf2dContext{};
  c.mode = 1;
  c.colourBase = 0;
  c.width = width;
  c.height = height;
  c.pitch = pitch;
  // 1.0 for a 4:3 picture, 1.3333 for 16:9. A height of zero falls back to 1.0 and avoids the
  // division.
  c.aspect = height > 0 ? double(width) / double(height) * 0.75 : 1.0;
  c.buffer = buffer;
  Graf2dSetWindow(&c, 0.0, 0.0, 1.0, 0.75);
}

// ---- colour ----

int32_t HudColourIndex(int32_t stored) {
  // A stored colour outside 0..7 (a damaged or hand-edited session) is taken
  // modulo 8, so it never indexes outside the table.
  const int32_t m = stored % kHudColours;
  // The C++ remainder takes the sign of the dividend: -20 % 8 is -4, which becomes 4 here.
  return m < 0 ? m + kHudColours : m;
}

void HudColourStep(int32_t delta) {
  PlayerRecord* p = SessionGet() ? SessionCurrentPlayer() : nullptr;
  int32_t& stored = p ? p->hmdColour : g_colourFallback;
  // Both parts are reduced before the addition, so the sum is at most 14 and cannot overflow. A
  // step of -1 counts as +7: from 0 it gives 7. Because stored is a reference, even a step of 0
  // writes an out-of-range value back into the player's record as 0..7.
  stored = HudColourIndex(HudColourIndex(stored) + HudColourIndex(delta));
  const HudRgb& c = HudColourTable[stored];
  TextColourSet(c.r, c.g, c.b, kHudTextColour);
  g_frame.colour = stored;
}

// ---- engine and status ----

std::string HudEngineText(double t, double engineSwitch) {
  // The order of the tests matters: the exact values 0 and 0.6 must be caught before the ranges
  // around them. Exactly 1.0 is not BURN and falls through to MIL.
  if (t > 1.0) return "BURN";
  if (t == 0.0) return "OFF";
  if (t == 0.6) return "IDLE";
  if (t < 0.6) return engineSwitch != 0.0 ? "POWERUP" : "SHUTDOWN";
  // The limit is 0.995 because "%3.0f" would round anything above it to 100%. So 0.99 reads " 99%"
  // and 0.995 already reads MIL.
  if (t < 0.995) {
    char text[16];
    std::snprintf(text, sizeof text, "%3.0f%%", t * 100.0);
    return text;
  }
  return "MIL";
}

std::string HudLoadText(double g) {
  // Both limits themselves still show as numbers: 9.5 gives " 9.5", while 9.6 gives WARNING.
  if (g > 9.5 || g < -3.5) return "WARNING";
  char text[16];
  std::snprintf(text, sizeof text, "%4.1f", g);
  return text;
}

void HudEngineState(Task* t) {
  const AircraftData* d = hud::Data(t);
  if (!d) return;
  hud::Text(HudEngineText(d->throttle, d->throttleCommand).c_str(), 0.11875, 0.2, kHudTextColour,
            1);
}

void HudStatusBlock(Task* t) {
  const AircraftData* d = hud::Data(t);
  if (!d) return;
  hud::Instrument("status");
  // 1.
  static const char* const kGround[4] = {"A2G GPS", "A2G IR", "A2G AR", "A2G NONE"};
  const char* mode = "";
  switch (d->masterMode) {
    case 0:
      mode = "A2A";
      break;
    case 1:
      // A sensor mode outside 0..2 takes the last entry, A2G NONE, so the table is never indexed
      // out of bounds.
      mode = kGround[d->groundSensor.mode >= 0 && d->groundSensor.mode <= 2 ? d->groundSensor.mode
                                                                            : 3];
      break;
    case 2:
      mode = "NAV";
      break;
    case 3:
      mode = "SLS";
      break;
  }
  hud::Text(mode, 0.11875, 0.528125, kHudTextColour, 2);
  // 2., 3.
  if (d->jammerOn) hud::Text("ECM", 0.875, 0.075, kHudTextColour, 0);
  if (d->bayDoor != 0.0) hud::Text("HATCH", 0.875, 0.1, kHudTextColour, 0);
  // 4.
  const bool routeAutopilot = d->autopilotOn && d->autopilotMode == 0;
  // PULL UP and the autopilot line share one place on the screen, so only one of them is drawn.
  // The waypoint autopilot (mode 0) suppresses the warning; the other modes do not.
  if (d->antiCrash && !routeAutopilot && d->groundProximity > 0.5) {
    hud::Text("PULL UP", 0.875, 0.125, kHudTextColour, 0);
    hud::Line(0.25, 0.1875, 0.75, 0.5625);
    hud::Line(0.75, 0.1875, 0.25, 0.5625);
  } else {
    std::string line;
    if (d->controls.levelHold) line += "LEVEL ";
    if (d->controls.dssFlag) line += "DSS ";
    static const char* const kModes[4] = {"WAY", "HEA", "TRA", "THR"};
    // The range check protects the table. With an unknown mode the line keeps just its LEVEL and
    // DSS words, or stays empty and is dropped by hud::Text.
    if (d->autopilotOn && d->autopilotMode >= 0 && d->autopilotMode <= 3)
      line += kModes[d->autopilotMode];
    hud::Text(line.c_str(), 0.875, 0.125, kHudTextColour, 0);
  }
  // 5.
  if (d->airbrake != 0.0) hud::Text("BRAKE", 0.875, 0.15, kHudTextColour, 0);
  if (d->flaps != 0.0) hud::Text("FLAP", 0.875, 0.175, kHudTextColour, 0);
  if (d->gearCommand != 0.0)
    hud::Text(d->wheelBrake ? "GEAR LOCK" : "GEAR", 0.875, 0.2, kHudTextColour, 0);
  // 6.
  hud::Text(HudLoadText(d->body.gLoad).c_str(), 0.11875, 0.175, kHudTextColour, 1);
}

// ---- the angle-of-attack tone ----

int32_t HudToneCountdown(double w) { return int32_t((0.5 - 0.3 * w) * 30.0); }

void AoaWarningTone(Task* t) {
  AircraftData* d = hud::Data(t);
  if (!d) return;
  // Speed share of the warning: 0 at about 92.6 units per tick, 1 at about 185. At 150 it is 1.62
  // - 1 = 0.62. Returning on zero or less also keeps a standing aircraft's zero velocity away from
  // VecAngle.
  double s = VecLength(t->velocity) * 0.0108 - 1.0;
  if (!(s > 0.0)) return;
  const Vec forward{t->orientation.m[2][0], t->orientation.m[2][1], t->orientation.m[2][2]};
  const double a = VecAngle(t->velocity, forward);
  // Angle share: 0 at 20 degrees between flight path and nose, 1 at 40. At 30 degrees it is 0.5,
  // so with a speed of 150 the warning level w is 0.62 * 0.5 = 0.31.
  double k = a * 9.0 / M_PI - 1.0;
  s = s > 1.0 ? 1.0 : s;
  k = k < 0.0 ? 0.0 : k > 1.0 ? 1.0 : k;
  const double w = s * k;
  // A running countdown blocks a new start, which spaces the tones out. The stronger the warning,
  // the shorter the wait: w = 0.31 gives (0.5 - 0.093) * 30 = 12 ticks, full warning 6. The timer
  // is only set here, not counted down.
  if (w > 0.0 && d->timers[kTimerWarnTone] == 0) {
    SfxPlayAt(t, nullptr, SFX_WARNING_SOUND, &SfxPositionalUpdate);
    d->timers[kTimerWarnTone] = HudToneCountdown(w);
    hud::ToneStarted();
    GameTrace("hud", "tone countdown %d", d->timers[kTimerWarnTone]);
  }
}

// ---- messages ----

void HudMessages(Task* t) {
  const AircraftData* d = hud::Data(t);
  const Session* s = SessionGet();
  if (!d || !s || !s->isShowTextMessages) return;
  hud::Instrument("messages");
  double y = 0.01;
  const int32_t n = d->messages.count < kMessageListSize ? d->messages.count : kMessageListSize;
  for (int32_t i = 0; i < n; ++i) {
    const MessageRecord& m = d->messages.messages[i];
    // An unused record takes no line, so the next message moves up. Entries with counts 2, -2, 0
    // and 1 put the last text at 0.01 + 2 * 0.028125.
    if (m.count == 0) continue;
    // A negative word count keeps its line, empty.
    if (m.count > 0) {
      char text[kMessageWords * 64 + 1];
      text[0] = 0;
      PhraseJoinTexts(text, sizeof text, &m);
      hud::Text(text, 0.5, y, kTextOutline + 3, 2);
    }
    y += 0.028125;
  }
}

// ---- the whole display ----

namespace {

void OverlayLine(int32_t x0, int32_t y0, int32_t x1, int32_t y1, uint8_t blue) {
  // Takes pixels, not screen fractions, and goes straight to the rasterizer. These lines therefore
  // land in the frame set by RasterSetFrame and do not appear in the segment counts.
  RasterLine(x0, y0, x1, y1, PackRgb16(0, 0, blue));
}

// On for 8 ticks and off for 8: ticks 8 to 15 show, 16 to 23 do not. It follows game ticks, so it
// freezes when they stop.
bool Blink() { return (SchedGameTicks & 8) != 0; }

}  // namespace

void HudDraw(Task* t) {
  // On the card the display writes through the frame-buffer lock (steps 5
  // and 20); drawn from the world pass it finds the lock held and uses it.
  if (VideoGlideOpen() && GlideLfbLockState != 1) {
    // The lock comes first because the buffer address and pitch are read for the call below.
    // HudDrawFrame's early returns all come back here, so the unlock is still reached.
    GlideLfbLock();
    HudDrawFrame(t, GlideLfbBuffer(), VideoWidth(), VideoHeight(), GlideLfbPitch());
    GlideLfbUnlock();
    return;
  }
  // The software path: drawn from the world pass, which holds the back buffer locked.
  HudDrawFrame(t, VideoBuffer(), VideoWidth(), VideoHeight(), VideoPitch());
}

void HudDrawFrame(Task* t, uint16_t* buffer, int32_t width, int32_t height, int32_t pitch) {
  AircraftData* d = hud::Data(t);
  if (!d) return;
  // Must precede the colour step and the tone, which both write into the record. An aircraft
  // without data returns before this and leaves the previous frame's record standing.
  hud::BeginFrame();
  // 1.
  HudColourStep(0);
  // 2.
  if (PlayMenuOpen()) return;
  // 3. The tone sounds whether or not the display is on.
  if (d->planeType && d->planeType->craft == CRAFT_PLANE) AoaWarningTone(t);
  // 4.
  if (!d->hmd) {
    hud::EndFrame(t);
    return;
  }
  // 6.
  if (!buffer) {
    hud::EndFrame(t);
    return;
  }
  HudContextBuild(buffer, width, height, pitch);
  g_frame.drawn = true;
  // 7.
  const CameraState* camera = CameraGet(0);
  const bool inCockpit = camera && camera->viewMode == VIEW_VIRTUAL && d->hasCockpit;
  if (inCockpit) g_frame.cockpitZoom = d->cockpitZoom;
  // Zoomed onto a cockpit panel, everything but the message lines is left out. The switch is at
  // 0.1: a zoom of 0.09 still shows the full display.
  const bool panelZoom = inCockpit && d->cockpitZoom >= 0.1;
  if (!panelZoom) {
    // 8.
    if (d->sto) {
      hud::Instrument("overlay");
      TerrainDrawOverlay(&OverlayLine);
    }
    // 9.
    if (d->soo) HudMarkObjects(t);
    // 10.
    if (g_sources.statusTexts) g_sources.statusTexts(g_context, t);
    // 11.
    if (d->masterMode == 3 && g_sources.landingAid) g_sources.landingAid(g_context, t);
    // 12.
    HudStatusBlock(t);
    HudEngineState(t);
    HudFlightPathMarker(t);
    HudSpeedTape(t);
    HudAltitudeTape(t);
    HudHeadingTape(t);
    HudPitchLadder(t);
    // 13.
    if (d->gearCommand > 0.0) HudGearBracket(t);
    // 14.
    if (g_sources.cheatNotice) g_sources.cheatNotice(g_context, t);
    // 15.
    if (d->masterMode == 0 || d->masterMode == 1) {
      HudWeaponText(t, 2, 0.11875, 0.553125);
      HudWeaponCues(t);
    }
    // 16.
    HudRadarTargets(t);
    HudGpsTargets(t);
    HudIrTargets(t);
    HudArTargets(t);
    // 17.
    if (SessionGet() && SessionGet()->isShowExternRadar && g_sources.plot) {
      hud::Instrument("plot");
      g_sources.plot(g_context, t);
    }
    // 18.
    hud::Instrument("warnings");
    if (Blink()) {
      if (d->warnings.lockWarning) hud::Text("ENEMY LOCK ON", 0.5, 0.53125, kHudTextColour, 2);
      if (d->fuelDump) hud::Text("JETTISON FUEL", 0.5, 0.59375, kHudTextColour, 2);
    }
    if (d->masterMode == 2 || d->masterMode == 3) HudLevelCue(t);
  }
  // 19.
  HudMessages(t);
  hud::EndFrame(t);
}

// ---- installation ----

void HudInstall() {
  // Static because the aircraft code is given its address, which has to stay valid after this
  // function returns.
  static const PlaneHudHooks hooks{&HudDraw, &HudPathRecord};
  PlaneSetHudHooks(&hooks);
  PlaySetHudPathReset(&HudPathReset);
  // The flight's selected weapon, route autopilot and held heading.
  HudSources s = HudGetSources();
  // Works on a copy of the current sources, so entries set earlier, such as the landing aid or the
  // plot, survive the installation.
  s.weapon = &HudStoresWeapon;
  s.routeEngaged = &AiRouteEngaged;
  s.holdHeading = &hud::HoldHeading;
  HudSetSources(&s);
}

void HudReset() {
  // This also drops the three sources set by HudInstall, while the aircraft hooks stay in place.
  // Call HudInstall again to get the weapon display back.
  g_sources = HudSources{};
  g_colourFallback = 0;
  g_frame = HudFrameRecord{};
  g_frame.reticle = "-";
  flightPathMarkerPos = Vec2{0.0, 0.0};
  HudSetHeightSource(nullptr);
  HudPathReset();
  HudNoiseReset();
}
