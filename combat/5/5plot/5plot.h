// Two plan views of the tactical situation, drawn with the 2D layer into a
// cockpit panel (MFD placement) or over the head-up display (HUD placement):
// the own sensor's coverage with its contacts, and the situation plot with
// range rings, the sensor's sector, the target lists, the datalink's aircraft,
// the route and the threat bearings. Stateless; main thread only.
#pragma once
#include <cstdint>
#include <vector>

#include "0math/0math.h"
#include "4graf2d/4graf2d.h"

struct Task;
struct SensorState;

// The colour index of a side (also used by the object markers).
int32_t SideColour(int32_t side);

// The plot's option switches (the tactical panel's buttons).
struct PlotOptions {
  bool ewr = true, rwr = true, gps = false, ir = false, ar = false, way = false;
};

void SensorCoverageDraw(Graf2dContext& ctx, Task* aircraft, const SensorState* sensor,
                        int32_t hud);
void MfdPlot(Graf2dContext& ctx, Task* aircraft, const PlotOptions& options, int32_t northUp,
             int32_t hud);

// The weapon range bar for a target at a plot point (the cockpit's); null: none.
using PlotRangeBarFn = void (*)(const Graf2dContext& ctx, Task* aircraft, Task* target,
                                const Vec2& at, double range, double height, int noCue);
void PlotSetRangeBar(PlotRangeBarFn bar);

// The plot point of a world offset (rel = object - own) for a heading psi
// (radians, 0 = +y, clockwise), as MfdPlot places it.
Vec2 PlotPoint(const Vec2& centre, double relX, double relY, double psi, bool northUp, double R);
// The four ring radii for R: R, then R/2, R/4, R/8 truncated.
void PlotRingRadii(double R, double out[4]);

// What the last MfdPlot / SensorCoverageDraw drew (for tests and the trace).
struct PlotBox {
  double x, y, size;
  int32_t colour;
};
struct PlotRecord {
  bool drawn = false;
  Vec2 centre{};
  double R = 0.0;
  double rings[4] = {};
  std::vector<PlotBox> boxes;
  int32_t lines = 0;
};
const PlotRecord& PlotLastPlot();
const PlotRecord& PlotLastCoverage();
