// The six multi-function display panels of the virtual cockpit: their state
// blocks and button tables, the press with its hold and repeat counting, the
// shared instruments, the pages of each panel, the per-frame redraw schedule
// and the mouse hit test. Panels draw in software into the 16-bit cockpit
// texture pages ("COCKP2/3/8/9/10"), which the cockpit model shows.
// Reads the aircraft record of 5plane (its header only): 5plane calls in here.
// Main thread only.
#pragma once
#include <cstdint>

#include "4graf2d/4graf2d.h"

struct Task;
struct AircraftData;

constexpr int kMfdPanels = 6;
constexpr int kMfdButtons = 20;
constexpr int kMfdPanelWidth = 128;

// Button flags.
enum : uint8_t { kMfdPageButton = 1, kMfdRepeat = 2, kMfdLit = 4 };

struct MfdButton;
using MfdAction = void (*)(MfdButton* button, Task* aircraft);
using MfdPredicate = int (*)(Task* aircraft);

struct MfdButton {
  MfdAction action;
  MfdPredicate predicate;
  const char* label;
  uint8_t flags;
};

// One panel's state: page (0 none), power, the attitude overlay, the
// panel's own flags (the map's OVL; the tactical filters WAY EWR RWR GPS IR
// AR; the autopilot's selected field) and its 20 buttons.
struct MfdPanel {
  int32_t page;
  int32_t power;
  int32_t avi;
  int32_t own[6];
  MfdButton buttons[kMfdButtons];
};

// Indices of the panels' own flags.
enum : int { kMapOverlay = 0 };
enum : int { kTacWay = 0, kTacEwr, kTacRwr, kTacGps, kTacIr, kTacAr };
enum : int { kAutSelectedField = 0 };

// Panel 1..6 (null outside).
MfdPanel* MfdPanelGet(int panel);

// ---- scene and drawing ----
void MfdSceneInit(Task* aircraft);
// Steps 1 to 3 of the set-up alone: the context and the six panels switched
// on, no pictures read (tests, and the scene set-up itself).
void MfdPanelsInit(Task* aircraft);
void MfdSceneRelease();
void CockpitDraw(Task* aircraft);
// Draws one panel (1..6) now.
void MfdPanelDraw(Task* aircraft, int panel);
// The drawing context of the panel being drawn.
Graf2dContext& MfdContext();
// The round-robin index (0..5) of the redraw schedule.
int32_t MfdRoundRobin();
// A panel counts as zoomed onto while the head snaps to one of the six panel
// viewpoints: the snap blend, else 0.
double MfdCockpitZoom(Task* aircraft);
// True when the view has settled on a panel that fills it (the world need
// not be drawn behind it).
bool MfdPanelCoversView(Task* aircraft);

// ---- buttons ----
void MfdButtonsClear(MfdButton* table, int first);
void MfdButtonSet(MfdButton* table, int index, MfdAction action, MfdPredicate predicate,
                  const char* label, uint8_t flags);
void MfdButtonsDraw(MfdButton* table, Task* aircraft, int layout);
void MfdButtonPress(Task* aircraft, int panel, int index);
// Hold ticks and repeat interval of the press in progress.
int32_t MfdHoldTicks();
int32_t MfdRepeatInterval();

// ---- instruments (panel pixels) ----
void MfdFillDisc(int cx, int cy, int radius, uint16_t colour);
void MfdFillRect(int x, int y, int width, int height, int colourIndex);
void MfdAttitudeBall(Task* aircraft, int cx, int cy, int radius);
void MfdAttitudeOverlay(Task* aircraft, int layout);
void MfdWeaponRangeBar(const Graf2dContext& ctx, Task* aircraft, Task* target, const Vec2& at,
                       double range, double height, int noCue);
// The selected weapon's minimum and maximum range (world units), which the
// aircraft's weapon logic above the cockpit displays computes; it hands them
// in at start-up. Without them, or with no weapon selected, the band is 0.
using MfdWeaponRangeFn = double (*)(Task* aircraft);
void MfdSetWeaponRanges(MfdWeaponRangeFn minRange, MfdWeaponRangeFn maxRange);

// ---- the pictures ----
constexpr int kMapPictureBytes = 410400;
constexpr int kDamagePictureBytes = 17184;
constexpr int kRawHeaderBytes = 32;
constexpr int kRawPixelsOffset = 800;
// Set by tests: pictures made in memory (raw file bytes, null for none).
void MfdPicturesSet(const uint8_t* map, const uint8_t* damage);

// ---- the hit test ----
struct CockpitButtonPick {
  int32_t panel;   // 1..6, -1 none
  int32_t button;  // 0..19, -1 none
};
// The first button under the screen point (x, y), or the pick left as it is.
void CockpitButtonAtMouse(Task* aircraft, int x, int y, CockpitButtonPick* pick);

// Forgets every panel, the pictures and the press state. For tests.
void MfdReset();
// Where the panels find their texture pages (null: the texture list). For tests.
void MfdSetTextureFind(uint8_t* (*find)(const char* name));
