// The head-up display of the player's aircraft: line and text symbology drawn
// with the 2D layer straight into the frame the 3D view has just filled. It is
// no task: the aircraft's draw calls HudDraw once per drawn frame. Positions
// are fractions of the screen width (x 0..1 left to right, y 0..0.75 top to
// bottom); lines and texts are in text colour 14, which holds the HMD colour.
//
// Every text, segment, marker position, reticle and tone of a frame is also
// noted in a small frame record (HudFrameRecord), which the "hud" trace line
// and the tests read. Main thread only.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "0math/0math.h"
#include "4graf2d/4graf2d.h"

struct Task;
struct AircraftData;

constexpr int kHudColours = 8;
constexpr int kHudTextColour = 14;
constexpr int kHudPathEntries = 60;

// The RGB of an HMD colour (0..7).
struct HudRgb {
  int32_t r, g, b;
};
extern const HudRgb HudColourTable[kHudColours];

// ---- the frame (5hud.cpp) ----

// The whole display of the player's aircraft.
void HudDraw(Task* aircraft);
// What HudDraw does, into the given 16-bit frame (the screen's, a test's or
// a benchmark's); lines go through the rasterizer's frame (RasterSetFrame).
void HudDrawFrame(Task* aircraft, uint16_t* buffer, int32_t width, int32_t height, int32_t pitch);
// "HMDColor" = (HMDColor + delta) modulo 8, loaded into text colour 14.
void HudColourStep(int32_t delta);
// The HMD colour a stored value stands for (any int, taken modulo 8).
int32_t HudColourIndex(int32_t stored);
void AoaWarningTone(Task* aircraft);
void HudStatusBlock(Task* aircraft);
void HudEngineState(Task* aircraft);
void HudMessages(Task* aircraft);
// The engine text of an engine output and switch ("BURN", "OFF", ...).
std::string HudEngineText(double output, double engineSwitch);
// The load factor text ("WARNING" or "%4.1f").
std::string HudLoadText(double loadFactor);
// The tone's countdown of a warning level w in (0, 1].
int32_t HudToneCountdown(double w);
// The context the display draws with (rebuilt by every HudDraw).
Graf2dContext& HudContext();
// Builds HudContext over the screen's locked buffer (or a test's picture).
void HudContextBuild(uint16_t* buffer, int32_t width, int32_t height, int32_t pitch);

// ---- flight instruments (5hudflight.cpp) ----

void HudHeadingTape(Task* aircraft);
void HudAltitudeTape(Task* aircraft);
void HudSpeedTape(Task* aircraft);
void HudPitchLadder(Task* aircraft);
void HudFlightPathMarker(Task* aircraft);
void HudGearBracket(Task* aircraft);
void HudLevelCue(Task* aircraft);
// The terrain height under the aircraft (layer 0); WorldHeightAt unless a
// test gives its own. Null restores it.
void HudSetHeightSource(int32_t (*height)(int32_t x, int32_t y, int32_t layer));
// Where the flight path marker was last drawn (HUD coordinates).
extern Vec2 flightPathMarkerPos;
// The bank angle of the axes; false when forward is vertical.
bool HudBankAngle(const Vec& right, const Vec& up, const Vec& forward, double* theta);
// The heading of a horizontal direction in radians (0 = +y, clockwise).
double HudHeadingOf(double x, double y);
int32_t HudHeadingDegrees(double angle);

// ---- weapon and target symbology (5hudweapon.cpp) ----

struct HudPathEntry {
  Vec position;
  Vec velocity;  // world units per tick
  double reserved[2];
  int32_t valid;
};
struct HudPathHistory {
  HudPathEntry entry[kHudPathEntries];  // oldest first
};
extern HudPathHistory HudPath;
void HudPathReset();
void HudPathRecord(const Vec& position, const Vec& velocity);
// The first valid entry nearer than range, oldest first; see the reticle.
Vec HudPathPointAtRange(const Vec& point, double range);
void HudPathDraw();
// A world segment on the display, cut at 5 units before the eye.
void HudLine3d(const Graf2dContext& ctx, const Vec& a, const Vec& b, int32_t colour);

// The selected weapon as the display shows it.
struct HudWeapon {
  std::string name;   // the type's display name
  int32_t count;      // rounds or stores of the type left
  int32_t kind;       // 0 gun, 1 store
  int32_t guidance;   // 0 unguided, 1 seeker, 2 designated point, 3 emitter
  double seekerCone;  // radians
  double minRange, maxRange;
  int32_t unlimited;  // unlimited ammunition applies to the aircraft
  // The weapon logic's cues of this tick.
  int32_t shootCue, seekerTrack, releaseInhibit;
  Vec designatedPoint;
};
// The weapon source of the flight: the aircraft's selected store type, its
// count, ranges and this tick's cues (false: none selected).
bool HudStoresWeapon(Task* aircraft, HudWeapon* out);
void HudWeaponText(Task* aircraft, int32_t align, double x, double y);
void HudWeaponCues(Task* aircraft);
void HudRadarTargets(Task* aircraft);
void HudGpsTargets(Task* aircraft);
void HudIrTargets(Task* aircraft);
void HudArTargets(Task* aircraft);
void HudMarkObjects(Task* aircraft);
void HudRangeStaple(Task* aircraft, Task* target, double minRange, double maxRange);
void HudAspectFlag(Task* aircraft, Task* target, const Vec2& centre, double r);
// The target-speed noise (s, g) and its own generator, seeded at start.
void HudNoiseReset();
double HudNoiseValue();

// ---- what the display reads of modules written later ----
// Null entries: no weapon selected, the sensors' TaskIsRadarContact, the
// route never flown automatically, the level cue's steering point
// p + 100000 (v.x, v.y, 0); no landing aid, no status texts, no cheat notice.
struct HudSources {
  bool (*weapon)(Task* aircraft, HudWeapon* out);
  bool (*isRadarContact)(Task* task);
  bool (*routeEngaged)(Task* aircraft);
  void (*holdHeading)(Vec* out, Task* aircraft);
  void (*landingAid)(const Graf2dContext& ctx, Task* aircraft);
  void (*statusTexts)(const Graf2dContext& ctx, Task* aircraft);
  void (*cheatNotice)(const Graf2dContext& ctx, Task* aircraft);
  // The sensor coverage and situation plot, drawn while "isShowExternRadar" is set.
  void (*plot)(const Graf2dContext& ctx, Task* aircraft);
};
void HudSetSources(const HudSources* sources);  // null restores the defaults
const HudSources& HudGetSources();

// Installs the display into the aircraft and the play set-up.
void HudInstall();

// ---- the frame record ----
struct HudTextRecord {
  std::string text;
  double x, y;
  int32_t colour, align;
};
struct HudFrameRecord {
  std::vector<HudTextRecord> texts;
  std::vector<std::pair<std::string, int32_t>> segments;  // per instrument, in drawing order
  bool markerDrawn;
  Vec2 marker;
  std::string reticle;  // "-", "gun", "seeker", "designated", "emitter", "boresight"
  int32_t toneStarts;
  int32_t colour;  // the HMD colour index
  bool drawn;      // anything of the display was drawn
  double cockpitZoom;  // the panel zoom seen from the virtual cockpit, -1 elsewhere
};
const HudFrameRecord& HudLastFrame();
// The segments drawn for an instrument in the last frame (0 when none).
int32_t HudSegmentsOf(const char* instrument);
// The first text of the last frame equal to `text`, or null.
const HudTextRecord* HudFindText(const char* text);

// Back to the start state: colour 0, marker (0, 0), empty history, noise 0,
// default sources. For tests.
void HudReset();

// Internal drawing helpers shared by the display's sources.
namespace hud {
void BeginFrame();
void EndFrame(Task* aircraft);
// The frame counts as drawn (its "hud" trace line is written).
void Drawn();
void Instrument(const char* name);
void Text(const char* text, double x, double y, int32_t colour, int32_t align);
void Line(double x0, double y0, double x1, double y1, int32_t colour = kHudTextColour);
void Segments(const Segment2* segments, int32_t count, const Vec2& at,
              int32_t colour = kHudTextColour);
void Arc(double a0, double a1, double radius, const Vec2& at, int32_t colour = kHudTextColour);
// Projects a world point: false unless the depth is greater than 4.
bool Project(const Vec& point, Vec2* out);
bool ProjectDepth(const Vec& point, Vec2* out, double minDepth);
// The point 2 x 10^8 units from the aircraft along the direction.
bool ProjectDirection(const Task* aircraft, const Vec& direction, Vec2* out);
void Reticle(const char* kind);
void MarkerAt(const Vec2& at);
void ToneStarted();
AircraftData* Data(Task* aircraft);
}  // namespace hud
