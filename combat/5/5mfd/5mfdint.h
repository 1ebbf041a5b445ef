// What the panel sources share inside the module.
#pragma once
#include <cstdarg>
#include <cstdint>
#include <string>

#include "5mfd/5mfd.h"

struct AircraftData;

namespace mfd {

struct PanelInfo {
  const char* texture;
  int slot;
  int firstRow;
  int rows;
  int layout;         // 0 tall, 1 square
  int overlayLayout;  // of the attitude overlay
};
extern const PanelInfo kPanels[kMfdPanels];

struct State {
  MfdPanel panels[kMfdPanels]{};
  Graf2dContext ctx{};
  int rows = 168;  // of the panel being drawn
  int32_t lastPressed = -1, holdTicks = 0, repeatInterval = 8;
  int32_t roundRobin = 0, forceRedraw = 0, lastNight = 0;
  int32_t lastSnapSeen = 0;
  int32_t startTick = 0;
  int32_t missingLogged[kMfdPanels]{};
  uint8_t* map = nullptr;
  uint8_t* damage = nullptr;
  uint16_t mapPalette[2][256]{};
  uint16_t damagePalette[2][256]{};
  // The panels drawn by the last CockpitDraw, in order.
  int drawOrder[2 * kMfdPanels]{};
  int drawCount = 0;
  uint8_t* (*textureFind)(const char*) = nullptr;
  // What the panel being drawn showed, for the trace.
  std::string lit, texts;
};
extern State g;

AircraftData* Data(Task* t);
int PanelOfButton(const MfdButton* b);
MfdPanel& Panel(int p);
int NightFlag();
// Text at panel pixels, colour index, align 0 left, 1 right, 2 centred.
void Text(double x, double y, const char* text, int colour, int align);
void Textf(double x, double y, int colour, int align, const char* format, ...)
    __attribute__((format(printf, 5, 6)));
// Segments of panel-pixel points (2 x count), moved by `at`.
void Segments(const Vec2* points, int count, int colour, const Vec2& at);
void LitBox(int x, int y);

// The panels' page buttons after power-on, and their page drawing.
void PanelPageButtons(int panel);
void PanelPageDraw(Task* t, int panel);
// The avionics page of panel 5 (instruments).
void MfdAvionicsPageSetup(MfdButton* b, Task* t);
void MfdAvionicsPageDraw(Task* t);
// The bearing in whole degrees from the aircraft to a world point.
int32_t BearingTo(const Task* t, int32_t x, int32_t y);
// The damage shade group of a part's damage: 0, 16, 32, 48 or 64.
int DamageBand(double damage);
// The map window round a world point: its corner (x0, y0) in the picture,
// its place (dx, dy) on the panel and its size; false when it shows nothing.
bool MapWindow(int32_t worldX, int32_t worldY, int* x0, int* y0, int* dx, int* dy, int* w, int* h);

}  // namespace mfd
