/*
 * Keeps the player's waypoint list and the map view, and draws both over the map picture in the
 * planner and the debriefing. Drawing goes into the menu background; erasing copies the same
 * pixels back from a backing copy of the bare picture, so an erase has to walk the path of its
 * draw and run before the position is changed. Waypoint edits erase old lines, change the list,
 * measure legs again and flag points for redraw. RouteBuild turns the finished list into the route
 * that PlannerGetRoute hands out and PlaybackRouteWrite saves.
 */
#include "5menu/5planner.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "0error/0error.h"
#include "0file/0file.h"
#include "0trace/0trace.h"
#include "2world/2world.h"
#include "5menu/5menu.h"
#include "5menu/5menudraw.h"
#include "5session/5session.h"
#include "5waypoint/5waypoint.h"

namespace {
constexpr char kSource[] = "5planner.cpp";

// Zoom is map units per pixel: at 2 the whole map width of 1280 units fits the 640 pixels, at 1
// half of it does. Scroll is the map position of the top left pixel, in map units at either zoom.
PlannerView g_view{2, 0, 0, "MAP", false};
PlannerFilters g_filters;
MapRgb g_colour{53, 255, 53};
char g_dir[16] = "S0\\";

// Entry 0 is the start point and cannot be deleted, so the count stays at 1 or more. Shape -1
// marks an entry that is neither drawn nor hit, band -1 one whose altitude band is still to be
// chosen.
PlannerWaypoint g_wp[kPlannerWaypointMax];
int32_t g_wpCount = 1;
int32_t g_band = 0;
int32_t g_suggestIndex = 0;
int32_t g_lastScenario = -1;

Waypoint g_routePoints[kPlannerWaypointMax];
Route g_route{};

// Optional hooks. Without them there is fuel for any route, the SAM range is 0, and every cluster
// counts as available with its quota reached.
PlannerFuel (*g_fuelSource)() = nullptr;
double (*g_samRange)() = nullptr;
bool (*g_available)(int32_t) = nullptr;
bool (*g_quotaReached)(int32_t) = nullptr;

ClusterRecord* g_highlighted = nullptr;
bool g_kindShown[21] = {};

// The last grid drawn: its first lines and the bottom-right corner of its view.
int32_t g_gridFirstX = 0, g_gridFirstY = 0, g_gridCornerX = 0, g_gridCornerY = 0;

// Truncates like a cast but saturates, because casting an out-of-range double to int32_t is
// undefined. The negated test also catches NaN, which becomes INT32_MIN.
int32_t Trunc(double v) {
  if (!(v > -2147483648.0)) return INT32_MIN;
  if (v >= 2147483647.0) return INT32_MAX;
  return int32_t(v);
}

bool OnScreen(int32_t x, int32_t y) { return x >= 0 && x < kMenuWidth && y >= 0 && y < kMenuHeight; }

// Dirty marks cover cells of 16 x 16 pixels: pixel (100, 50) lies in column 6 of cell row 3. The
// position must be on screen, which the callers check.
void MarkCell(int32_t x, int32_t y) {
  MenuBuffers& b = MenuDraw();
  const int cell = (y / 16) * kMenuCellsX + x / 16;
  b.dirty[0][cell] = b.dirty[1][cell] = 255;
}

// One walk of a line's pixels for the draw and its erase twin.
template <typename Plot>
void LineWalk(int32_t x1, int32_t y1, int32_t x2, int32_t y2, Plot plot) {
  // Works in screen pixels, one step at a time along the longer axis, adding up the slope for the
  // other. From (0, 0) to (4, 2) the slope is 0.5 and the pixels are (0, 0), (1, 0), (2, 1) and
  // (3, 1).
  int32_t a, b, c, d;
  MapToScreen(&a, &b, x1, y1);
  MapToScreen(&c, &d, x2, y2);
  // Two ends on one pixel still plot it, and with this case gone the slope below cannot divide by
  // zero.
  if (a == c && b == d) {
    plot(a, b);
    return;
  }
  const int32_t dx = c - a, dy = d - b;
  const bool alongX = std::abs(dx) >= std::abs(dy);
  const int32_t mainStep = alongX ? (dx > 0 ? 1 : -1) : (dy > 0 ? 1 : -1);
  const int32_t side = alongX ? (dy > 0 ? 1 : dy < 0 ? -1 : 0) : (dx > 0 ? 1 : dx < 0 ? -1 : 0);
  const double s = alongX ? (dy == 0 ? 0.0 : std::fabs(double(dy) / dx)) : std::fabs(double(dx) / dy);
  double acc = 0.0;
  int32_t x = a, y = b;
  // The end pixel is left to the next leg or marker.
  while (alongX ? x != c : y != d) {
    plot(x, y);
    acc += s;
    if (alongX)
      x += mainStep;
    else
      y += mainStep;
    if (acc >= 1.0) {
      if (alongX)
        y += side;
      else
        x += side;
      acc -= 1.0;
    }
  }
}

MapRgb SideColour(int32_t side) {
  // Sides 6 to 9 share the colours of 2 to 5, so 7 is drawn like 3.
  if (side >= 6 && side <= 9) side -= 4;
  switch (side) {
    case 2:
      return {35, 69, 255};
    case 3:
      return {35, 255, 69};
    case 4:
      return {255, 69, 35};
    case 5:
      return {0, 0, 0};
    default:
      // Sides that carry no SAM battery in any scenario: the enemy's.
      return {255, 69, 35};
  }
}

template <typename Line>
int32_t CircleWalk(const ClusterRecord& r, int32_t radius, Line line) {
  // One quarter of the circle is computed and mirrored into the other three: 8 steps of pi/16 and
  // 32 steps of pi/64 both make pi/2, which gives 32 or 128 chords. Coordinates are map units,
  // truncated alike for draw and erase so that the erase meets the drawn pixels.
  const double step = g_view.zoom == 2 ? M_PI / 16 : M_PI / 64;
  const int32_t cx = r.mapX, cy = r.mapY;
  int32_t chords = 0;
  // Counted steps: the sum of the angle would drift by one step at the end.
  const int steps = g_view.zoom == 2 ? 8 : 32;
  for (int k = 0; k < steps; ++k) {
    const double t = k * step, t2 = t + step;
    const double px = radius * std::sin(t), py = radius * std::cos(t);
    const double qx = radius * std::sin(t2), qy = radius * std::cos(t2);
    line(Trunc(cx + px), Trunc(cy + py), Trunc(cx + qx), Trunc(cy + qy));
    line(Trunc(cx + px), Trunc(cy - py), Trunc(cx + qx), Trunc(cy - qy));
    line(Trunc(cx - px), Trunc(cy + py), Trunc(cx - qx), Trunc(cy + qy));
    line(Trunc(cx - px), Trunc(cy - py), Trunc(cx - qx), Trunc(cy - qy));
    chords += 4;
  }
  return chords;
}

template <typename Plot, typename Line>
void MarkerWalk(const PlannerWaypoint& m, Plot plot, Line line) {
  // size is meant in pixels: times the zoom it gives map units, which LineWalk divides again, so a
  // marker is equally big at both zooms.
  const int32_t c = m.size * g_view.zoom, x = m.mapX, y = m.mapY;
  switch (m.shape) {
    case 0: {
      int32_t cx, cy;
      MapToScreen(&cx, &cy, x, y);
      // The circle is plotted straight in screen pixels, so size is not scaled here. The 32 steps
      // of pi/64 cover one quarter.
      const double r = m.size + 1.5;
      for (int k = 0; k < 32; ++k) {
        const double t = k * 0.0490873852125;
        const double dx = r * std::sin(t), dy = r * std::cos(t);
        plot(Trunc(cx + dx), Trunc(cy + dy));
        plot(Trunc(cx + dx), Trunc(cy - dy));
        plot(Trunc(cx - dx), Trunc(cy + dy));
        plot(Trunc(cx - dx), Trunc(cy - dy));
      }
      break;
    }
    // Shape 1 is a square, 3 the same square with both diagonals, and 2 a triangle with its point
    // up.
    case 1:
    case 3:
      line(x - c, y - c, x + c, y - c);
      line(x + c, y - c, x + c, y + c);
      line(x + c, y + c, x - c, y + c);
      line(x - c, y + c, x - c, y - c);
      if (m.shape == 3) {
        line(x - c, y - c, x + c, y + c);
        line(x + c, y - c, x - c, y + c);
      }
      break;
    case 2:
      line(x, y - c, x - c, y + c);
      line(x, y - c, x + c, y + c);
      line(x - c, y + c, x + c, y + c);
      break;
    default:
      break;
  }
}

void RestoreColumn(int32_t col) {
  if (col < 0 || col >= kMenuWidth) return;
  for (int32_t y = 0; y < kMenuHeight; ++y) MapRestorePixel(col, y, 0);
}
void RestoreRow(int32_t row) {
  if (row < 0 || row >= kMenuHeight) return;
  MapRestoreRect(0, row, kMenuWidth, 1);
}
}  // namespace

PlannerView& PlannerViewGet() { return g_view; }
PlannerFilters& PlannerFiltersGet() { return g_filters; }
MapRgb& MapColour() { return g_colour; }
void PlannerSetDirectory(const char* directory) { std::snprintf(g_dir, sizeof g_dir, "%s", directory); }
void PlannerSetFuelSource(PlannerFuel (*source)()) { g_fuelSource = source; }
void PlannerSetSamRange(double (*range)()) { g_samRange = range; }
void PlannerSetClusterRules(bool (*available)(int32_t), bool (*quotaReached)(int32_t)) {
  g_available = available;
  g_quotaReached = quotaReached;
}
bool PlannerClusterAvailable(int32_t i) { return !g_available || g_available(i); }
bool PlannerClusterQuotaReached(int32_t i) { return !g_quotaReached || g_quotaReached(i); }
void PlannerSelectedClusterClear() { g_highlighted = nullptr; }
ClusterRecord*& PlannerHighlighted() { return g_highlighted; }

// The division drops the odd unit at zoom 2: with scrollX 100, map 301 is pixel 100, and
// ScreenToMap gives 300 back. Nothing is clipped here.
void MapToScreen(int32_t* sx, int32_t* sy, int32_t mapX, int32_t mapY) {
  *sx = (mapX - g_view.scrollX) / g_view.zoom;
  *sy = (mapY - g_view.scrollY) / g_view.zoom;
}

void ScreenToMap(int32_t* mapX, int32_t* mapY, int32_t sx, int32_t sy) {
  *mapX = sx * g_view.zoom + g_view.scrollX;
  *mapY = sy * g_view.zoom + g_view.scrollY;
}

// ---- primitives ----

void MapPutPixel(int32_t x, int32_t y, uint8_t r, uint8_t g, uint8_t b, int32_t mark) {
  // Positions off the screen are ignored, so the line and marker walks need no clipping of their
  // own.
  if (!OnScreen(x, y)) return;
  uint8_t* p = MenuDraw().background + (size_t(y) * kMenuWidth + size_t(x)) * 3;
  p[0] = r;
  p[1] = g;
  p[2] = b;
  if (mark) MarkCell(x, y);
}

// backing holds the bare picture, so this also takes away other lines, names or icons that cross
// the pixel; they have to be drawn again afterwards.
void MapRestorePixel(int32_t x, int32_t y, int32_t mark) {
  if (!OnScreen(x, y)) return;
  const size_t at = (size_t(y) * kMenuWidth + size_t(x)) * 3;
  std::memcpy(MenuDraw().background + at, MenuDraw().backing + at, 3);
  if (mark) MarkCell(x, y);
}

// Clips first and then copies whole rows: x -5 with width 24 leaves columns 0 to 18. It marks no
// cells, which is left to the caller.
void MapRestoreRect(int32_t x, int32_t y, int32_t width, int32_t rows) {
  const int32_t x0 = std::max(x, 0), x1 = std::min(x + width, kMenuWidth);
  const int32_t y0 = std::max(y, 0), y1 = std::min(y + rows, kMenuHeight);
  for (int32_t row = y0; row < y1 && x0 < x1; ++row) {
    const size_t at = (size_t(row) * kMenuWidth + size_t(x0)) * 3;
    std::memcpy(MenuDraw().background + at, MenuDraw().backing + at, size_t(x1 - x0) * 3);
  }
}

void MapLineDraw(int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t mark) {
  const MapRgb c = g_colour;
  LineWalk(x1, y1, x2, y2, [&](int32_t x, int32_t y) { MapPutPixel(x, y, c.r, c.g, c.b, mark); });
}

void MapLineErase(int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t mark) {
  LineWalk(x1, y1, x2, y2, [&](int32_t x, int32_t y) { MapRestorePixel(x, y, mark); });
}

// Leaves g_colour at the side's colour, so whoever draws lines next has to set its own.
int32_t MapCircleDraw(const ClusterRecord& r, int32_t radius, int32_t mark) {
  g_colour = SideColour(r.side);
  return CircleWalk(r, radius, [&](int32_t a, int32_t b, int32_t c, int32_t d) { MapLineDraw(a, b, c, d, mark); });
}

void MapCircleErase(const ClusterRecord& r, int32_t radius, int32_t mark) {
  CircleWalk(r, radius, [&](int32_t a, int32_t b, int32_t c, int32_t d) { MapLineErase(a, b, c, d, mark); });
}

void MapIconDraw(const ClusterRecord& r, int32_t kind, int32_t mark) {
  int32_t cx, cy;
  MapToScreen(&cx, &cy, r.mapX, r.mapY);
  if (cx + 12 < 0 || cx - 12 >= kMenuWidth || cy + 12 < 0 || cy - 12 >= kMenuHeight) return;
  const uint8_t* font = MenuFontPixels();
  const uint8_t* palette = MenuFontPalette();
  // The icons lie side by side in the font image from row 346 on, 24 pixels each; a kind outside 0
  // to 25 would read beyond them.
  if (kind < 0 || kind > 25) return;
  for (int32_t row = 0; row < 24; ++row) {
    const int32_t y = cy - 12 + row;
    if (y < 0 || y >= kMenuHeight) continue;
    for (int32_t col = 0; col < 24; ++col) {
      const int32_t x = cx - 12 + col;
      if (x < 0 || x >= kMenuWidth) continue;
      // Marks the touched cells without doing so for every pixel: at the icon's first row or
      // column and wherever a new cell begins.
      if (mark && (col == 0 || x % 16 == 0) && (row == 0 || y % 16 == 0)) MarkCell(x, y);
      if (!font || !palette) continue;
      const uint8_t v = font[size_t(346 + row) * kMenuFontRow + size_t(24 * kind + col)];
      // Pixel value 0 is transparent.
      if (!v) continue;
      // Each side has its own run of 16 palette entries: side 3 with pixel value 5 takes entry 53.
      const int colour = std::clamp(r.side, 0, 15) * 16 + v;
      MapPutPixel(x, y, palette[colour * 3], palette[colour * 3 + 1], palette[colour * 3 + 2], 0);
    }
  }
}

void MapIconErase(const ClusterRecord& r, int32_t mark) {
  int32_t cx, cy;
  MapToScreen(&cx, &cy, r.mapX, r.mapY);
  if (cx + 12 < 0 || cx - 12 >= kMenuWidth || cy + 12 < 0 || cy - 12 >= kMenuHeight) return;
  MapRestoreRect(cx - 12, cy - 12, 24, 24);
  if (!mark) return;
  for (int32_t y = std::max(cy - 12, 0); y < std::min(cy + 12, kMenuHeight); ++y)
    for (int32_t x = std::max(cx - 12, 0); x < std::min(cx + 12, kMenuWidth); ++x) MarkCell(x, y);
}

void MapLabelDraw(const MenuLayout& text, int32_t mapX, int32_t mapY) {
  if (text.empty()) return;
  int32_t ox, oy;
  MapToScreen(&ox, &oy, mapX, mapY);
  // The font follows the zoom, so the layout passed in must have been made for the same one, as
  // MapNamesUpdate does.
  const MenuFont& font = MenuFontGet(g_view.zoom == 2 ? MenuFontKind::Small : MenuFontKind::Medium);
  const int32_t rows = g_view.zoom == 2 ? 10 : 20;
  const int32_t width = text.back().x;
  if (ox + width < 0 || ox >= kMenuWidth || oy + rows < 0 || oy >= kMenuHeight) return;
  for (const MenuTextRecord& rec : text) {
    if (rec.code <= 32) continue;
    const int g = int(rec.code) - font.firstCode;
    if (g < 0 || g >= int(font.glyphs.size())) continue;
    const MenuGlyph& glyph = font.glyphs[size_t(g)];
    const int32_t gx = ox + rec.x, gy = oy + rec.y;
    if (gx + glyph.width <= 0 || gx >= kMenuWidth) continue;
    for (int32_t row = 0; row < font.cellHeight && row < 48; ++row) {
      const int32_t y = gy + row;
      // first and length give the inked span of a glyph row; 255 stands for a row without ink.
      if (y < 0 || y >= kMenuHeight || glyph.first[row] == 255) continue;
      for (int32_t col = glyph.first[row]; col < glyph.first[row] + glyph.length[row]; ++col)
        if (glyph.pixels[size_t(row) * kMenuFontRow + size_t(col)]) MapPutPixel(gx + col, y, 255, 255, 255, 0);
    }
  }
}

// Restores one rectangle instead of the single glyph pixels, so it also wipes grid lines under the
// name. Zoom must be the one the name was drawn at.
void MapLabelErase(const MenuLayout& text, int32_t mapX, int32_t mapY) {
  if (text.empty()) return;
  int32_t ox, oy;
  MapToScreen(&ox, &oy, mapX, mapY);
  const bool small = g_view.zoom == 2;
  MapRestoreRect(ox, oy, text.back().x + (small ? 2 : 5), small ? 10 : 20);
}

// The point's redraw flag serves as the mark argument: at 0 the pixels change but no cell is
// marked dirty. That is why callers raise it before an erase.
void MapMarkerDraw(const PlannerWaypoint& m) {
  const MapRgb c = g_colour;
  MarkerWalk(
      m, [&](int32_t x, int32_t y) { MapPutPixel(x, y, c.r, c.g, c.b, m.redraw); },
      [&](int32_t a, int32_t b, int32_t cc, int32_t d) { MapLineDraw(a, b, cc, d, m.redraw); });
}

void MapMarkerErase(const PlannerWaypoint& m) {
  MarkerWalk(
      m, [&](int32_t x, int32_t y) { MapRestorePixel(x, y, m.redraw); },
      [&](int32_t a, int32_t b, int32_t cc, int32_t d) { MapLineErase(a, b, cc, d, m.redraw); });
}

// A marker spans c map units each way. The circle's half width at height d follows from
// Pythagoras: size 12 at zoom 2 gives c = 24, and 10 units off the centre h is 21. The triangle's
// half width grows from 0 at the top to c at the base.
int32_t MapMarkerHit(int32_t px, int32_t py, int32_t x, int32_t y, int32_t size, int32_t shape) {
  const int32_t c = size * g_view.zoom;
  switch (shape) {
    case 0: {
      const int32_t d = py - y;
      if (std::abs(d) > c) return 0;
      const int32_t h = Trunc(std::sqrt(double(c) * c - double(d) * d));
      return x - h <= px && px <= x + h;
    }
    case 1:
    case 3:
      return x - c <= px && px <= x + c && y - c <= py && py <= y + c;
    case 2: {
      if (py < y - c || py > y + c) return 0;
      const int32_t h = Trunc(0.5 * (py - y + c));
      return x - h <= px && px <= x + h;
    }
    default:
      return 0;
  }
}

namespace {
template <typename Line>
void FlightPathWalk(Line line) {
  // Joins the log entries of kind 0 and passes over the others. The first line runs from the first
  // point to itself, which LineWalk plots as a single pixel.
  if (MissionLogCount() < 2) return;
  int32_t i = 0;
  while (i < MissionLogCount() && MissionLogGet(i)->kind != 0) ++i;
  if (i >= MissionLogCount()) return;
  int32_t px = MissionLogGet(i)->mapX, py = MissionLogGet(i)->mapY;
  for (; i < MissionLogCount(); ++i) {
    const MissionLogEntry* e = MissionLogGet(i);
    if (e->kind != 0) continue;
    line(px, py, e->mapX, e->mapY);
    px = e->mapX;
    py = e->mapY;
  }
}
}  // namespace

void FlightPathDraw(int32_t mark) {
  if (MissionLogCount() < 2) return;
  g_colour = MapRgb{133, 133, 255};
  FlightPathWalk([&](int32_t a, int32_t b, int32_t c, int32_t d) { MapLineDraw(a, b, c, d, mark); });
}

void FlightPathErase() {
  FlightPathWalk([&](int32_t a, int32_t b, int32_t c, int32_t d) { MapLineErase(a, b, c, d, 1); });
}

// The lines stand 1000000 world units apart and pass through cluster 0. The extent drawn is
// remembered, so switching the grid off restores those same columns and rows. World y falls
// towards the bottom of the screen, which is why rows are counted by subtraction.
void MapGridUpdate() {
  constexpr int32_t kStep = 1000000;
  auto column = [](int32_t worldX) {
    int32_t mx, my, sx, sy;
    MapFromWorld(&mx, &my, worldX, 0);
    MapToScreen(&sx, &sy, mx, g_view.scrollY);
    return sx;
  };
  auto row = [](int32_t worldY) {
    int32_t mx, my, sx, sy;
    MapFromWorld(&mx, &my, 0, worldY);
    MapToScreen(&sx, &sy, g_view.scrollX, my);
    return sy;
  };
  if (!g_filters.grid && g_filters.gridWas) {
    const int32_t n = std::abs((g_gridCornerX - g_gridFirstX) / kStep) + 1;
    const int32_t m = std::abs((g_gridFirstY - g_gridCornerY) / kStep) + 1;
    for (int32_t k = 0; k < n; ++k) RestoreColumn(column(g_gridFirstX + k * kStep));
    for (int32_t k = 0; k < m; ++k) RestoreRow(row(g_gridFirstY - k * kStep));
  }
  if (g_filters.grid) {
    int32_t w0x, w0y, w1x, w1y;
    MapToWorld(&w0x, &w0y, g_view.scrollX, g_view.scrollY);
    MapToWorld(&w1x, &w1y, g_view.scrollX + 640 * g_view.zoom, g_view.scrollY + 480 * g_view.zoom);
    const ClusterRecord* home = ClusterGet(0);
    const int64_t hx = home->iconX, hy = home->iconZ;
    // With home at 2500000 and the left edge at -3700000 the quotient is 6 and the first line lies
    // at -3500000. With home left of the edge the first line can fall outside the view, where the
    // bounds test below skips it.
    g_gridFirstX = int32_t(hx - (hx - w0x) / kStep * kStep);
    g_gridFirstY = int32_t(hy - (hy - w0y) / kStep * kStep);
    const int32_t n = int32_t(std::llabs((int64_t(g_gridFirstX) - w1x) / kStep) + 1);
    const int32_t m = int32_t(std::llabs((int64_t(g_gridFirstY) - w1y) / kStep) + 1);
    g_gridCornerX = w1x;
    g_gridCornerY = w1y;
    for (int32_t k = 0; k < n; ++k) {
      const int32_t c = column(g_gridFirstX + k * kStep);
      if (c >= 0 && c < kMenuWidth)
        for (int32_t y = 0; y < kMenuHeight; ++y) MapPutPixel(c, y, 0, 0, 0, 0);
    }
    for (int32_t k = 0; k < m; ++k) {
      const int32_t r = row(g_gridFirstY - k * kStep);
      if (r >= 0 && r < kMenuHeight)
        for (int32_t x = 0; x < kMenuWidth; ++x) MapPutPixel(x, r, 0, 0, 0, 0);
    }
  }
  g_filters.gridWas = g_filters.grid;
}

// Names lie over the grid, so the grid is drawn first while they are shown. Erasing them cuts the
// grid lines beneath, so in that case the grid is drawn last.
void MapNamesUpdate() {
  auto layout = [](MenuLayout& out, const char* text) {
    if (g_view.zoom == 2)
      MenuTextLayoutSmall(out, text, 200, 20);
    else
      MenuTextLayoutMedium(out, text, 200, 20);
  };
  MenuLayout text;
  if (!g_filters.names && g_filters.namesWas) {
    for (int32_t i = 0; i < MapLabelCount(); ++i) {
      layout(text, MapLabelGet(i)->text);
      MapLabelErase(text, MapLabelGet(i)->x, MapLabelGet(i)->y);
    }
    MapGridUpdate();
  } else if (g_filters.names) {
    MapGridUpdate();
    for (int32_t i = 0; i < MapLabelCount(); ++i) {
      layout(text, MapLabelGet(i)->text);
      MapLabelDraw(text, MapLabelGet(i)->x, MapLabelGet(i)->y);
    }
  } else {
    MapGridUpdate();
  }
  g_filters.namesWas = g_filters.names;
}

// ---- waypoints ----

int32_t PlannerWaypointCount() { return g_wpCount; }
PlannerWaypoint* PlannerWaypointGet(int32_t i) { return i >= 0 && i < kPlannerWaypointMax ? &g_wp[i] : nullptr; }
int32_t& PlannerBandSelection() { return g_band; }
// Altitudes are negative upwards. Bands 4 to 8 give -100, -243915, -487730, -731545 and -975360;
// numbers outside are clamped to these.
int32_t BandAltitude(int32_t band) { return -100 - 243815 * std::clamp(band - 4, 0, 4); }

void PlannerTraceWaypoint(int32_t i) {
  if (i < 0 || i >= g_wpCount || !GameTraceOn()) return;
  // The fuel check runs first so that the traced flag belongs to the list as it is now.
  RouteFuelCheck();
  const PlannerWaypoint& w = g_wp[i];
  GameTrace("planner", "%d shape %d size %d map %d %d altitude %d leg %d total %d fuel %d", i, w.shape, w.size,
            w.mapX, w.mapY, w.altitude, w.leg, w.total, w.fuelOk);
}

int32_t WaypointAt(int32_t sx, int32_t sy) {
  int32_t px, py;
  ScreenToMap(&px, &py, sx, sy);
  // Searched from the last point down, as later points are drawn over earlier ones. The start
  // point is left out, so 0 is never returned; -1 means no hit.
  for (int32_t k = g_wpCount - 1; k >= 1; --k)
    if (g_wp[k].shape != -1 && MapMarkerHit(px, py, g_wp[k].mapX, g_wp[k].mapY, g_wp[k].size, g_wp[k].shape))
      return k;
  return -1;
}

int32_t LegAt(int32_t sx, int32_t sy) {
  int32_t px, py;
  ScreenToMap(&px, &py, sx, sy);
  // The tolerance is 3 pixels, turned into map units, and is measured along the leg's shorter
  // axis. A leg from (0, 0) to (100, 40) passes y 20 at x 50, so at zoom 2 there y 14 to 26 hits.
  const int32_t t = 3 * g_view.zoom;
  for (int32_t i = 0; i + 1 < g_wpCount; ++i) {
    const PlannerWaypoint &a = g_wp[i], &b = g_wp[i + 1];
    if (a.shape == -1 || b.shape == -1) continue;
    const int32_t x0 = a.mapX, y0 = a.mapY, dx = b.mapX - x0, dy = b.mapY - y0;
    const int32_t lx = std::min(x0, b.mapX), hx = std::max(x0, b.mapX);
    const int32_t ly = std::min(y0, b.mapY), hy = std::max(y0, b.mapY);
    bool hit;
    if (dy == 0)
      hit = px >= lx && px <= hx && py >= ly - t && py <= hy + t;
    else if (dx == 0)
      hit = px >= lx - t && px <= hx + t && py >= ly && py <= hy;
    else if (std::abs(dx) < std::abs(dy)) {
      const int32_t xl = Trunc(double(dx) / dy * (py - y0));
      hit = py >= ly && py <= hy && (px - x0) - t <= xl && xl <= (px - x0) + t;
    } else {
      const int32_t yl = Trunc(double(dy) / dx * (px - x0));
      hit = px >= lx && px <= hx && (py - y0) - t <= yl && yl <= (py - y0) + t;
    }
    if (hit) return i;
  }
  return -1;
}

// Snaps to a shown object under the pixel and takes over its exact map position, with shape 0;
// otherwise the point is free, with shape 1. Only position, shape, size, altitude, band and redraw
// are set, so the legs have to be measured afterwards.
void WaypointPlace(int32_t i, int32_t sx, int32_t sy) {
  PlannerWaypoint& w = g_wp[i];
  if (const ClusterRecord* c = MapObjectAt(sx, sy)) {
    w.shape = 0;
    w.mapX = c->mapX;
    w.mapY = c->mapY;
    w.size = g_filters.smallIcons ? 4 : 12;
    w.altitude = (c->kind == CLUSTER_AIRPLANE || c->kind == CLUSTER_AIRTANKER || c->kind == CLUSTER_AWACS)
                     ? -487680
                     : 0;
  } else {
    // A band once chosen stays with the point when it is moved; -1 takes the selected one. The
    // band is the marker's size as well, so higher bands are drawn bigger.
    if (w.band == -1) w.band = g_band + 4;
    w.size = w.band;
    w.altitude = BandAltitude(w.band);
    ScreenToMap(&w.mapX, &w.mapY, sx, sy);
    w.shape = 1;
  }
  if (i == 0) w.altitude = 0;
  w.redraw = 1;
}

namespace {
double HeightOf(const PlannerWaypoint& w, int32_t x, int32_t y) {
  // These two altitudes are relative to the ground, so the terrain height is added; the others are
  // absolute.
  if (w.altitude == 0 || w.altitude == kTerrainFollowing) return double(w.altitude) + WorldHeightAt(x, y, 0);
  return w.altitude;
}
}  // namespace

// Straight distance in three dimensions, in world units. total builds on the total of the point
// before, so a chain has to be measured from front to back.
void LegMeasure(int32_t wi, int32_t pi) {
  PlannerWaypoint &w = g_wp[wi], &p = g_wp[pi];
  int32_t xw, yw, xp, yp;
  MapToWorld(&xw, &yw, w.mapX, w.mapY);
  MapToWorld(&xp, &yp, p.mapX, p.mapY);
  const double dx = double(xw) - xp, dy = double(yw) - yp, dz = HeightOf(p, xp, yp) - HeightOf(w, xw, yw);
  w.leg = Trunc(std::sqrt(dx * dx + dy * dy + dz * dz));
  w.total = Trunc(double(w.leg) + p.total);
}

// A changed point alters the leg to it and the leg behind it. All totals are then summed anew from
// the start, whose total is 0: legs of 300 and 400 give totals of 300 and 700.
void LegsUpdate(int32_t i) {
  if (i <= 0) return;
  LegMeasure(i, i - 1);
  if (i + 1 < g_wpCount) LegMeasure(i + 1, i);
  for (int32_t k = 1; k < g_wpCount; ++k) g_wp[k].total = Trunc(double(g_wp[k - 1].total) + g_wp[k].leg);
}

// Band -1 makes the new point take the selected band. A full list returns 0 and changes nothing.
int32_t WaypointAppend(int32_t sx, int32_t sy) {
  const int32_t n = g_wpCount;
  if (n >= kPlannerWaypointMax) return 0;
  g_wp[n].redraw = g_wp[n - 1].redraw = 1;
  g_wp[n].band = -1;
  WaypointPlace(n, sx, sy);
  LegMeasure(n, n - 1);
  ++g_wpCount;
  PlannerTraceWaypoint(n);
  return 1;
}

// Inserts behind point i; with i the last point this is an append. The old leg is erased first,
// while its ends are still neighbours. Entries move up from the back so that none is overwritten:
// of four points with i = 1, entries 2 and 3 go to 3 and 4 and the new one takes 2.
int32_t WaypointInsert(int32_t i, int32_t sx, int32_t sy) {
  if (g_wpCount >= kPlannerWaypointMax || i < 0 || i >= g_wpCount) return 0;
  if (i + 1 < g_wpCount) MapLineErase(g_wp[i].mapX, g_wp[i].mapY, g_wp[i + 1].mapX, g_wp[i + 1].mapY, 1);
  for (int32_t k = g_wpCount; k > i + 1; --k) g_wp[k] = g_wp[k - 1];
  g_wp[i + 1].band = -1;
  WaypointPlace(i + 1, sx, sy);
  ++g_wpCount;
  for (int32_t k = i; k <= i + 2 && k < g_wpCount; ++k) g_wp[k].redraw = 1;
  LegsUpdate(i + 1);
  PlannerTraceWaypoint(i + 1);
  return 1;
}

// The start point cannot be deleted. Marker and both legs are erased before the entries close up,
// since that overwrites the old position. The next point is flagged beforehand and carries its
// flag along, so the joined leg is drawn by the redraw at the end.
int32_t WaypointDelete(int32_t i) {
  if (g_wpCount <= 1 || i <= 0 || i >= g_wpCount) return 0;
  if (i + 1 < g_wpCount) {
    g_wp[i + 1].redraw = 1;
    MapLineErase(g_wp[i].mapX, g_wp[i].mapY, g_wp[i + 1].mapX, g_wp[i + 1].mapY, 1);
  }
  g_wp[i - 1].redraw = g_wp[i].redraw = 1;
  MapMarkerErase(g_wp[i]);
  MapLineErase(g_wp[i - 1].mapX, g_wp[i - 1].mapY, g_wp[i].mapX, g_wp[i].mapY, 1);
  for (int32_t k = i; k + 1 < g_wpCount; ++k) g_wp[k] = g_wp[k + 1];
  --g_wpCount;
  // The vacated entry is reset so that it keeps no old band and is not drawn.
  g_wp[g_wpCount].band = -1;
  g_wp[g_wpCount].shape = -1;
  if (i < g_wpCount) LegsUpdate(i);
  GameTrace("planner", "delete %d count %d", i, g_wpCount);
  PlannerMapRedraw();
  return 1;
}

// The old marker and legs can only be erased with the old position, so all of that comes before
// WaypointPlace.
void WaypointMove(int32_t i, int32_t sx, int32_t sy) {
  if (i < 1 || i >= g_wpCount) return;
  if (i + 1 < g_wpCount) {
    g_wp[i + 1].redraw = 1;
    MapLineErase(g_wp[i].mapX, g_wp[i].mapY, g_wp[i + 1].mapX, g_wp[i + 1].mapY, 1);
  }
  g_wp[i - 1].redraw = 1;
  MapLineErase(g_wp[i - 1].mapX, g_wp[i - 1].mapY, g_wp[i].mapX, g_wp[i].mapY, 1);
  g_wp[i].redraw = 1;
  MapMarkerErase(g_wp[i]);
  WaypointPlace(i, sx, sy);
  LegMeasure(i, i - 1);
  PlannerMapRedraw();
}

void WaypointListClear() {
  if (g_wpCount <= 1) return;
  for (int32_t i = 0; i < g_wpCount; ++i) {
    if (i > 0 && g_wp[i].shape != -1 && g_wp[i - 1].shape != -1)
      MapLineErase(g_wp[i - 1].mapX, g_wp[i - 1].mapY, g_wp[i].mapX, g_wp[i].mapY, 1);
    // Raised before the erase so that the marker's cells are marked.
    g_wp[i].redraw = 1;
    MapMarkerErase(g_wp[i]);
    g_wp[i].band = -1;
  }
  g_wp[0].redraw = 1;
  g_wp[1].shape = -1;
  g_wpCount = 1;
  GameTrace("planner", "clear");
  PlannerMapRedraw();
}

// Places every point again after the clusters or filters may have changed, so a point can snap to
// an object or come loose from one. The old drawing is removed first, and measuring from front to
// back keeps the totals right.
void WaypointsReplace() {
  for (int32_t n = g_wpCount - 1; n >= 0; --n) {
    g_wp[n].redraw = 1;
    MapMarkerErase(g_wp[n]);
    if (n > 0) MapLineErase(g_wp[n - 1].mapX, g_wp[n - 1].mapY, g_wp[n].mapX, g_wp[n].mapY, 1);
  }
  for (int32_t i = 0; i < g_wpCount; ++i) {
    int32_t sx, sy;
    MapToScreen(&sx, &sy, g_wp[i].mapX, g_wp[i].mapY);
    const int32_t keepX = g_wp[i].mapX, keepY = g_wp[i].mapY;
    WaypointPlace(i, sx, sy);
    // A free point keeps its own map position: the screen round trip would
    // lose the odd map unit at zoom 2.
    if (g_wp[i].shape == 1) {
      g_wp[i].mapX = keepX;
      g_wp[i].mapY = keepY;
    }
    if (i > 0) LegMeasure(i, i - 1);
  }
}

void RouteFuelCheck() {
  // Without a source the fuel is so large that no leg runs it out.
  const PlannerFuel f = g_fuelSource ? g_fuelSource() : PlannerFuel{1e12, 1.0, 0.0, 1.0};
  double fuel = f.fuel;
  g_wp[0].fuelOk = 1;
  for (int32_t i = 1; i < g_wpCount; ++i) {
    PlannerWaypoint& w = g_wp[i];
    const double d = w.leg, a = w.altitude, da = double(w.altitude) - g_wp[i - 1].altitude;
    const double F = d > 2000000 ? 0.1 : double((2000000 - w.leg) / 2000000);
    const double X = -F * da / 975360.0;
    const double m = X > 0 ? 400 : 300;
    const double S = (900 - m * X - 300 * (a / 975360.0) * (1 + da / 975360.0)) * 100000.0;
    // A maximum load of 0 would divide by zero two lines down. There the stores raise the use of
    // fuel: at the full load the factor is 1 + 1 = 2.
    const double maximum = f.maximumLoad != 0.0 ? f.maximumLoad : 1.0;
    fuel -= d / S * f.flow * (f.storesWeight / maximum + 1);
    const int32_t ok = fuel > 0 ? 1 : 0;
    // The colour depends on fuelOk, so a point whose state flips has to be drawn again.
    if (ok != w.fuelOk) w.redraw = 1;
    w.fuelOk = ok;
  }
}

// Cuts a stretch of 2000000 units or more at a turning point near its middle and treats both
// halves alike. First half, point, second half is the order that makes the appended points come
// out in flying order. A half is at most about 0.56 of the whole, so the recursion ends.
void RouteSplit(int32_t x0, int32_t y0, int32_t x1, int32_t y1, int32_t flat) {
  const double dx = double(x1) - x0, dy = double(y1) - y0, L = std::sqrt(dx * dx + dy * dy);
  if (L < 2000000) return;
  const double xm = x0 + dx / 2, ym = y0 + dy / 2;
  double best = -1000000000.0, bx = xm, by = ym;
  // Nine candidates lie on the line square to the stretch, L / 18 apart. A greater height value is
  // lower ground, so with flat 0 low ground wins, less a charge for the distance from candidate 4:
  // 4000 a step at L = 3600000. Otherwise the charge alone decides and candidate 4 wins.
  for (int i = 0; i < 9; ++i) {
    const double x = xm - dy / 4 + i * dy / 18, y = ym + dx / 4 - i * dx / 18;
    const double h = WorldHeightAt(Trunc(x), Trunc(y), 0);
    const double score = h * (flat == 0 ? 1 : 0) - Trunc(std::abs(i - 4) * L / 18 * 0.02);
    if (score > best) {
      best = score;
      bx = x;
      by = y;
    }
  }
  const int32_t nx = Trunc(bx), ny = Trunc(by);
  RouteSplit(x0, y0, nx, ny, flat);
  int32_t mx, my, sx, sy;
  MapFromWorld(&mx, &my, nx, ny);
  MapToScreen(&sx, &sy, mx, my);
  WaypointInsert(g_wpCount - 1, sx, sy);
  RouteSplit(nx, ny, x1, y1, flat);
}

// Plans a round trip from home to a target and back, with turning points from RouteSplit both
// ways. Targets of side 8 are preferred; side 7 is used only when none of side 8 is shown. The
// band selection is borrowed for the new points, the highest when flat is set and the lowest
// otherwise, and put back on both ways out.
void RouteSuggest(int32_t direction, int32_t flat) {
  const int32_t keep = g_band;
  g_band = flat ? 4 : 0;
  std::vector<int32_t> candidates;
  const ClusterRecord* home = ClusterGet(0);
  for (int32_t side : {8, 7}) {
    for (int32_t i = 1; i < kClusterMax; ++i)
      if (ClusterGet(i)->shown && ClusterGet(i)->iconSide == side) candidates.push_back(i);
    if (!candidates.empty()) break;
  }
  if (candidates.empty()) {
    g_band = keep;
    return;
  }
  auto dist = [&](int32_t i) {
    const double dx = double(ClusterGet(i)->mapX) - home->mapX, dy = double(ClusterGet(i)->mapY) - home->mapY;
    return dx * dx + dy * dy;
  };
  // Nearest first. Squared distances are enough to compare, and equal ones keep the cluster order.
  std::stable_sort(candidates.begin(), candidates.end(), [&](int32_t a, int32_t b) { return dist(a) < dist(b); });
  const int32_t n = int32_t(candidates.size());
  // Adding n - 1 is a step back once the modulo is taken: of 3 targets, index 0 goes to 2. A
  // direction other than 1 or 2 keeps the target.
  if (direction == 1) g_suggestIndex += n - 1;
  if (direction == 2) g_suggestIndex += 1;
  g_suggestIndex = ((g_suggestIndex % n) + n) % n;
  const ClusterRecord* target = ClusterGet(candidates[size_t(g_suggestIndex)]);
  WaypointListClear();
  int32_t hx, hy, tx, ty, sx, sy;
  MapToWorld(&hx, &hy, home->mapX, home->mapY);
  MapToWorld(&tx, &ty, target->mapX, target->mapY);
  RouteSplit(hx, hy, tx, ty, flat);
  MapToScreen(&sx, &sy, target->mapX, target->mapY);
  WaypointAppend(sx, sy);
  RouteSplit(tx, ty, hx, hy, flat);
  MapToScreen(&sx, &sy, home->mapX, home->mapY);
  WaypointAppend(sx, sy);
  GameTrace("planner", "suggest target %d count %d", candidates[size_t(g_suggestIndex)], g_wpCount);
  PlannerMapRedraw();
  g_band = keep;
}

// Converts the points to world coordinates and leaves their shape at -1, so the map shows none of
// them until they are placed again.
void RouteBuild() {
  g_wp[0].altitude = 0;
  std::snprintf(g_route.name, sizeof g_route.name, "%s", "PLAYER0 WAYPOINTS");
  g_route.waypoints = g_routePoints;
  g_route.current = 0;
  g_route.position = 0.0;
  std::string line;
  for (int32_t k = 0; k < g_wpCount; ++k) {
    PlannerWaypoint& w = g_wp[k];
    Waypoint& r = g_routePoints[k];
    // The start on an object gets action 2, any later point on an object 1, and a free point 0.
    if (w.shape == 0)
      r.action = k == 0 ? 2 : 1;
    else if (w.shape == 1)
      r.action = 0;
    MapToWorld(&r.x, &r.y, w.mapX, w.mapY);
    // A smaller value is higher: for altitude -100 over ground at -5000 the route takes -5100.
    const int32_t h = WorldHeightAt(r.x, r.y, 0);
    // No waypoint lies less than 100 units above the terrain.
    r.z = w.altitude == kTerrainFollowing ? h - 100 : std::min(w.altitude, h - 100);
    r.distance = w.total;
    w.shape = -1;
    char part[64];
    std::snprintf(part, sizeof part, " %d %d %d %d %d", r.action, r.distance, r.x, r.y, r.z);
    line += part;
  }
  g_route.count = g_wpCount;
  GameTrace("route", "%d%s", g_route.count, line.c_str());
}

// Writes the count and then five 32-bit values per waypoint, so three points make 64 bytes. The
// low byte goes first whatever the machine's own order: 1000 becomes E8 03 00 00.
void PlaybackRouteWrite() {
  const int32_t n = g_route.count;
  std::vector<uint8_t> block(4 + 20 * size_t(n));
  auto put = [&](size_t at, int32_t v) {
    for (int b = 0; b < 4; ++b) block[at + size_t(b)] = uint8_t(uint32_t(v) >> (8 * b));
  };
  put(0, n);
  for (int32_t k = 0; k < n; ++k) {
    const Waypoint& w = g_routePoints[k];
    const size_t at = 4 + 20 * size_t(k);
    put(at, w.action);
    put(at + 4, w.distance);
    put(at + 8, w.x);
    put(at + 12, w.y);
    put(at + 16, w.z);
  }
  const Session* s = SessionGet();
  char dir[16];
  std::snprintf(dir, sizeof dir, "S%1d\\", s ? s->nCurrentScenario : 0);
  FileWrite(block.data(), dir, "PLAYBACK", ".WP", int(block.size()), 0);
}

// A lone start point is no route to fly: the aircraft keeps its own.
const Route* PlannerGetRoute() { return g_route.count >= 2 ? &g_route : nullptr; }

// ---- map contents ----

void MarkerPositionsCompute() {
  for (int32_t i = 0; i < kClusterRecords; ++i) {
    ClusterRecord* r = ClusterGet(i);
    // Clusters without a side have no place on the map.
    if (r->iconSide < 0)
      r->mapX = r->mapY = -1;
    else
      MapFromWorld(&r->mapX, &r->mapY, r->iconX, r->iconZ);
  }
}

ClusterRecord* MapObjectAt(int32_t sx, int32_t sy) {
  int32_t px, py;
  ScreenToMap(&px, &py, sx, sy);
  // The catch radius follows the icon size, 4 or 12 pixels. The nearest of several hits wins; a
  // hit lies at most 24 map units away, so the starting 640 excludes none.
  const int32_t r = g_filters.smallIcons ? 4 : 12;
  double best = 640.0;
  ClusterRecord* found = nullptr;
  for (int32_t i = 0; i < kClusterRecords; ++i) {
    ClusterRecord* c = ClusterGet(i);
    if (c->kind < 0 || c->iconSide < 0 || !c->shown) continue;
    if (!MapMarkerHit(px, py, c->mapX, c->mapY, r, 0)) continue;
    const double d = std::hypot(double(px) - c->mapX, double(py) - c->mapY);
    if (d < best) {
      best = d;
      found = c;
    }
  }
  return found;
}

// Records with number 0 and explosions ignore the filters. redraw only decides whether cells are
// marked; the pixels are written either way. g_kindShown has 21 entries, hence the test of kind
// before it is read.
void MarkerDraw(ClusterRecord& r) {
  if (r.kind < 0 || r.iconSide < 0) return;
  if (r.number == 0 || r.kind == CLUSTER_EXPLOSION) {
    MapIconDraw(r, g_filters.smallIcons && r.kind != CLUSTER_EXPLOSION ? CLUSTER_SMALLICON : r.kind, r.redraw);
  } else if (r.kind < 21 && g_kindShown[r.kind] && r.shown) {
    MapIconDraw(r, g_filters.smallIcons ? CLUSTER_SMALLICON : r.kind, r.redraw);
  }
  r.redraw = 0;
}

void MarkersDraw() {
  for (int32_t i = 1; i < kClusterRecords; ++i) MarkerDraw(*ClusterGet(i));
  // Cluster 0 comes after the others so that it lies on top, and only the highlighted one is drawn
  // over it.
  MarkerDraw(*ClusterGet(0));
  if (g_highlighted) {
    g_highlighted->redraw = 1;
    MarkerDraw(*g_highlighted);
  }
}

void MarkersInvalidate() {
  for (int32_t i = 0; i < kClusterRecords; ++i)
    if (ClusterGet(i)->kind >= 0 && ClusterGet(i)->iconSide >= 0) ClusterGet(i)->redraw = 1;
}

// Has to run while zoom, scroll and SAM range are those of the last draw, or the restored pixels
// miss the drawn ones.
void MarkersErase() {
  const int32_t radius = SamRadius();
  for (int32_t i = 0; i < kClusterRecords; ++i) {
    ClusterRecord* c = ClusterGet(i);
    if (c->kind < 0 || c->iconSide < 0) continue;
    MapIconErase(*c, 1);
    if (c->sam) MapCircleErase(*c, radius, 1);
    c->redraw = 1;
  }
}

// Turns the range into map units by converting a point that far along x from cluster 0 and taking
// the distance on the map.
int32_t SamRadius() {
  const ClusterRecord* home = ClusterGet(0);
  const double range = g_samRange ? g_samRange() : 0.0;
  int32_t a, b, c, d;
  MapFromWorld(&a, &b, Trunc(home->iconX + std::trunc(range)), home->iconZ);
  MapFromWorld(&c, &d, home->iconX, home->iconZ);
  return std::abs(a - c);
}

// Circles lie over names and grid, so they are drawn after MapNamesUpdate but erased before it,
// which repairs what the erase cut. Cells are marked only when the circles were not there before.
void SamZonesUpdate() {
  const int32_t r = SamRadius();
  if (g_filters.sam) {
    MapNamesUpdate();
    const int32_t mark = g_filters.samWas ? 0 : 1;
    for (int32_t i = 0; i < kClusterMax; ++i) {
      const ClusterRecord* c = ClusterGet(i);
      if (c->iconSide != -1 && c->shown && c->sam) MapCircleDraw(*c, r, mark);
    }
  } else {
    // Shown or not makes no difference here: a filter may have hidden a cluster after its circle
    // was drawn.
    if (g_filters.samWas)
      for (int32_t i = 0; i < kClusterMax; ++i)
        if (ClusterGet(i)->iconSide != -1) MapCircleErase(*ClusterGet(i), r, 1);
    MapNamesUpdate();
  }
  g_filters.samWas = g_filters.sam;
}

void MapObjectsDraw() {
  SamZonesUpdate();
  MarkersDraw();
}

namespace {
// Legs come first so that the markers cover their ends. Unless all is set, a leg is drawn only
// when one of its points is flagged.
void RouteDraw(bool all) {
  for (int32_t i = 0; i + 1 < g_wpCount; ++i) {
    const PlannerWaypoint &a = g_wp[i], &b = g_wp[i + 1];
    if (a.shape == -1 || b.shape == -1) continue;
    if (!all && !a.redraw && !b.redraw) continue;
    // Green while either end still has fuel, so the leg on which the fuel runs out is green and
    // its end marker red.
    g_colour = a.fuelOk || b.fuelOk ? MapRgb{53, 255, 53} : MapRgb{255, 53, 53};
    MapLineDraw(a.mapX, a.mapY, b.mapX, b.mapY, 1);
  }
  for (int32_t i = 0; i < g_wpCount; ++i) {
    PlannerWaypoint& w = g_wp[i];
    if (w.shape == -1) continue;
    if (all) w.redraw = 1;
    g_colour = w.fuelOk ? MapRgb{53, 255, 53} : MapRgb{255, 53, 53};
    MapMarkerDraw(w);
    w.redraw = 0;
  }
}
}  // namespace

// The fuel check goes first because it flags points whose colour changes. The waypoints filter
// counts only in the debriefing. There an old route is erased before the objects are drawn, since
// erasing it later would cut into them.
void PlannerMapDraw() {
  RouteFuelCheck();
  if (!g_view.debriefing) {
    MapObjectsDraw();
    RouteDraw(false);
  } else if (!g_filters.waypoints) {
    if (g_filters.waypointsWas) RouteErase();
    MapObjectsDraw();
  } else {
    MapObjectsDraw();
    RouteDraw(!g_filters.waypointsWas);
  }
  g_filters.waypointsWas = g_filters.waypoints;
}

// The flight path lies on top of everything, so it is erased before the rest is drawn again and
// drawn after it.
void DebriefMapDraw() {
  const bool on = g_filters.flightPath, was = g_filters.flightPathWas;
  if (!on && was) FlightPathErase();
  PlannerMapDraw();
  if (on) FlightPathDraw(was ? 0 : 1);
  g_filters.flightPathWas = on;
}

void PlannerMapRedraw() {
  if (g_view.debriefing)
    DebriefMapDraw();
  else
    PlannerMapDraw();
}

void RouteErase() {
  for (int32_t i = 0; i + 1 < g_wpCount; ++i)
    if (g_wp[i].shape != -1 && g_wp[i + 1].shape != -1)
      MapLineErase(g_wp[i].mapX, g_wp[i].mapY, g_wp[i + 1].mapX, g_wp[i + 1].mapY, 1);
  for (int32_t i = 0; i < g_wpCount; ++i) {
    if (g_wp[i].shape == -1) continue;
    // Raised only for the erase, so that the marker's cells are marked.
    g_wp[i].redraw = 1;
    MapMarkerErase(g_wp[i]);
    g_wp[i].redraw = 0;
  }
}

// ---- the view ----

void MarkerFilterApply() {
  std::fill(std::begin(g_kindShown), std::end(g_kindShown), false);
  // Kind 19 does not depend on the three group filters.
  g_kindShown[19] = true;
  if (g_filters.air)
    for (int k : {8, 18, 7, 3}) g_kindShown[k] = true;
  if (g_filters.ground)
    for (int k : {16, 20, 15, 14, 13, 9, 6, 4, 0}) g_kindShown[k] = true;
  if (g_filters.mobile)
    for (int k : {11, 12, 10, 5, 2, 1}) g_kindShown[k] = true;
  // The index counts shown targets, and these may be others from now on.
  g_suggestIndex = 0;
  for (int32_t i = 0; i < kClusterRecords; ++i) {
    ClusterRecord* c = ClusterGet(i);
    int32_t shown = 0;
    if (c->kind < 0 || c->iconSide < 0) {
      shown = 0;
    } else if (c->number == 0 || c->kind == CLUSTER_EXPLOSION || c->iconSide == 1) {
      shown = 1;
    } else if (c->kind < 21 && g_kindShown[c->kind] && (!g_available || g_available(i)) &&
               (!g_quotaReached || g_quotaReached(i))) {
      // The side picks the filter that decides. A side without a case, such as 4, stays hidden;
      // side 1 was let through above.
      switch (c->iconSide) {
        case 8:
          shown = g_filters.primary;
          break;
        case 7:
          shown = g_filters.secondary;
          break;
        case 6:
          shown = g_filters.enemy;
          break;
        case 0:
        case 2:
        case 3:
        case 5:
          shown = g_filters.friendly;
          break;
        default:
          shown = 0;
          break;
      }
    }
    c->shown = shown;
  }
}

void MapPictureLoad() {
  const bool whole = g_view.zoom == 2;
  const int32_t side = whole ? 640 : 1280;
  char dir[32];
  std::snprintf(dir, sizeof dir, "%sMENU\\", g_dir);
  // 32 bytes come before the pixels, which take three bytes each: 1228832 bytes for 640 x 640 and
  // 4915232 for 1280 x 1280. The exact size ensures that the reads below stay within the file.
  const int64_t want = 32 + int64_t(side) * side * 3;
  const int size = FileSize(dir, g_view.picture, ".RAW");
  if (size != want)
    FatalError(ErrorFormat("%s%s.RAW: %d bytes, a %d x %d picture takes %lld", dir, g_view.picture, size, side,
                           side, static_cast<long long>(want))
                   .c_str(),
               kSource, __LINE__);
  uint8_t* bg = MenuDraw().background;
  // At zoom 2 a picture row is as long as a screen row, so one read fetches the whole screen. At
  // zoom 1 it is twice as long and each screen row is read by itself.
  if (whole) {
    FileReadAt(bg, dir, g_view.picture, ".RAW", int(kMenuPictureBytes), 32 + (g_view.scrollY / 2) * 1920, 0);
  } else {
    for (int32_t row = 0; row < kMenuHeight; ++row)
      FileReadAt(bg + size_t(row) * 1920, dir, g_view.picture, ".RAW", 1920,
                 32 + ((g_view.scrollY + row) * 1280 + g_view.scrollX) * 3, 0);
  }
  // This copy is what the restore functions read, so it has to be taken before anything is drawn.
  std::memcpy(MenuDraw().backing, bg, kMenuPictureBytes);
  GameTrace("map", "%s zoom %d scroll %d %d", g_view.picture, g_view.zoom, g_view.scrollX, g_view.scrollY);
}

void MapRefresh() {
  MapPictureLoad();
  // The picture wiped everything drawn: all is drawn again, and so is the
  // grid and the names whatever they were.
  g_filters.gridWas = 0;
  g_filters.namesWas = 0;
  g_filters.samWas = 0;
  g_filters.waypointsWas = 0;
  g_filters.flightPathWas = 0;
  MarkersInvalidate();
  for (int32_t i = 0; i < g_wpCount; ++i) g_wp[i].redraw = 1;
  PlannerMapRedraw();
  MenuRedrawAll();
}

// x and y are a screen point that becomes the centre of the view as far as the edges allow. At
// zoom 2 only scrollY moves, from 0 to 320; at zoom 1 scrollX runs to 640 and scrollY to 800. An
// unchanged view is not reloaded unless force is set.
void MapScroll(int32_t x, int32_t y, int32_t force) {
  int32_t sx, sy;
  if (g_view.zoom == 2) {
    const int32_t cy = std::clamp(g_view.scrollY + 2 * y, 480, 800);
    sy = cy - 480;
    sx = 0;
  } else {
    const int32_t cx = std::clamp(g_view.scrollX + x, 320, 960), cy = std::clamp(g_view.scrollY + y, 240, 1040);
    sx = cx - 320;
    sy = cy - 240;
  }
  if (sx == g_view.scrollX && sy == g_view.scrollY && !force) return;
  g_view.scrollX = sx;
  g_view.scrollY = sy;
  MapRefresh();
}

// Keeps the chosen point central across the change: pixel (320, 240) at zoom 2, unscrolled, is map
// (640, 480), and the new scroll is (320, 240). The coordinates are rescaled because MapScroll
// already sees the new zoom, and force loads the other picture even at an equal scroll.
void MapZoomToggle(int32_t x, int32_t y) {
  if (g_view.zoom == 2) {
    std::snprintf(g_view.picture, sizeof g_view.picture, "%s", g_view.debriefing ? "DMAPX2" : "MAPX2");
    g_view.zoom = 1;
    MapScroll(2 * x, 2 * y, 1);
  } else {
    std::snprintf(g_view.picture, sizeof g_view.picture, "%s", g_view.debriefing ? "DMAP" : "MAP");
    g_view.zoom = 2;
    MapScroll(x, y / 2, 1);
  }
}

// Cluster positions and shown flags have to be computed before WaypointsReplace, which snaps
// points to objects. The planner sets the start to cluster 0; the debriefing keeps the position it
// had.
void PlannerReset(bool debriefing) {
  g_view.debriefing = debriefing;
  MapBoundsCompute();
  MarkerPositionsCompute();
  MarkerFilterApply();
  PlannerWaypoint& w = g_wp[0];
  if (!debriefing) {
    w.mapX = ClusterGet(0)->mapX;
    w.mapY = ClusterGet(0)->mapY;
    w.shape = 0;
  } else {
    w.shape = 1;
  }
  w.size = g_filters.smallIcons ? 4 : 12;
  w.altitude = w.leg = w.total = 0;
  const Session* s = SessionGet();
  const int32_t scenario = s ? s->nCurrentScenario : 0;
  // Waypoints planned for another scenario are dropped; within the same one they last from the
  // planner to the debriefing.
  if (scenario != g_lastScenario) {
    g_lastScenario = scenario;
    g_wpCount = 1;
  }
  if (g_wpCount <= 0) g_wpCount = 1;
  WaypointsReplace();
  std::snprintf(g_route.name, sizeof g_route.name, "%s", "PLAYER0 WAYPOINTS");
  g_route.current = 0;
  // A count of 1 makes PlannerGetRoute return null until RouteBuild has stored at least two
  // points.
  g_route.count = 1;
  g_route.waypoints = g_routePoints;
  g_route.position = 0.0;
}
