/*
 * Runs the map screen in four variants that share one state, g_pl: the route planner (0), an
 * airport picker (1), the in-flight map (2) and a picker of quick-flight starts (3). PlannerEnter
 * takes the variant from its client's data, prepares map and route and installs mouse and key
 * handlers. Those edit the route or choose a start, and PlannerFrame draws the map only when
 * g_pl.redraw is set. Menus and the naming mode set g_pl.pending, which blocks map clicks and
 * tells PlannerEnter and PlannerExit that the screen will come back.
 */
#include "planner/planner.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "aircraft/planepile.h"
#include "atc/airport.h"
#include "config/config.h"
#include "atc/runway.h"
#include "g2/canvas.h"
#include "g2/font.h"
#include "gadget/gadget.h"
#include "gadget/hotkey.h"
#include "menus/popup.h"
#include "menus/uipoll.h"
#include "planner/designer.h"
#include "planner/fltplan.h"
#include "planner/plannermap.h"
#include "platform/trace.h"
#include "res/resacc.h"
#include "scenery/glow.h"
#include "shell/dofly.h"
#include "shell/gametime.h"
#include "shell/loopmode.h"
#include "shell/screen.h"
#include "world/regions.h"

namespace {

constexpr uint16_t kVisitPopup = 734;
constexpr uint16_t kPlannerTexts = 702;
constexpr uint32_t kOutline = 905;
constexpr int kHit = 7;  // pixels around an airport's point that take its clicks

struct Planner {
  int variant = 0;
  // Handles of the three resource files that PlannerEnter opens; -1 means not open.
  int slots[3] = {-1, -1, -1};
  // Set by a press on the map, so that a release counts as a click only when its press was seen
  // here.
  bool armed = false;
  bool redraw = true;
  bool pending = false;  // a pop-up or the naming mode over the map
  // Handler ids for PlannerExit to remove; -1 means none is installed.
  int32_t motion = -1, button = -1;
  // Route index that the open visit menu is about, or -1 when there is none.
  int visitPoint = -1;
  int16_t mouseX = 0, mouseY = 0;
  std::vector<std::string> rowTexts;
  // Pointers into rowTexts for the pop-up. They are filled only once rowTexts is complete, because
  // growing that vector moves its strings and would leave them dangling.
  std::vector<const char*> rows;
  std::string typed;
} g_pl;

// The text is copied out before the unlock and bounded by the resource's size, in case no
// terminator is stored. A text that cannot be locked gives the fallback.
std::string Text(int item, const char* fallback) {
  const uint32_t ref = MakeRef(kPlannerTexts, uint16_t(item));
  auto* p = static_cast<const char*>(RefLock(ref));
  std::string s = p ? std::string(p, strnlen(p, RefSize(ref))) : std::string(fallback);
  if (p) ResUnlockById(kPlannerTexts);
  return s;
}

void SetColour(int r, int g, int b) {
  if (gr_canvas* c = gr_get_canvas()) c->colour = ColorRgbToPixel(r, g, b);
}

// Bresenham's line, one pixel per step, with err tracking both axes. From (0,0) to (3,1), dx is 3,
// dy is -1 and err starts at 2, which gives (0,0), (1,0), (2,1), (3,1).
void Line(float x0f, float y0f, float x1f, float y1f) {
  int x0 = int(std::lround(x0f)), y0 = int(std::lround(y0f));
  const int x1 = int(std::lround(x1f)), y1 = int(std::lround(y1f));
  const int dx = std::abs(x1 - x0), dy = -std::abs(y1 - y0);
  const int sx = x0 < x1 ? 1 : -1, sy = y0 < y1 ? 1 : -1;
  int err = dx + dy;
  // The bound cuts a line off after 8192 pixels when its end lies far outside the screen.
  for (int guard = 0; guard < 8192; ++guard) {
    gr_draw_hline(x0, y0, x0);
    if (x0 == x1 && y0 == y1) return;
    const int e2 = 2 * err;
    if (e2 >= dy) err += dy, x0 += sx;
    if (e2 <= dx) err += dx, y0 += sy;
  }
}

int AirportCountNow() {
  int32_t count = 0;
  AirportsGetNames(&count);
  return count;
}

// Gives the airport's centre both in the world and on the screen; neither is set when the index
// has no airport.
bool AirportPoint(int index, float at[2], float world[3]) {
  const Airport* a = AirportByIndex(index);
  if (!a) return false;
  AirportGetCenter(a, world);
  MapWorldToScreen(at, world);
  return true;
}

bool Shown(int index);

// The first match in index order wins where airports overlap. With kHit at 7, an airport drawn at
// x 100 takes clicks from 93 to 107.
int AirportUnder(int x, int y) {
  for (int i = 0; i < AirportCountNow(); ++i) {
    if (!Shown(i)) continue;
    float at[2], w[3];
    if (AirportPoint(i, at, w) && std::fabs(at[0] - float(x)) <= kHit && std::fabs(at[1] - float(y)) <= kHit) return i;
  }
  return -1;
}

// Searched from the end, so of two points at one place the later in the route is found; the start
// comes last.
int RoutePointUnder(int x, int y) {
  for (int i = PlannerRouteCount() - 1; i >= 0; --i) {
    float at[2];
    MapWorldToScreen(at, PlannerRoutePoint(i)->pos);
    if (std::fabs(at[0] - float(x)) <= kHit && std::fabs(at[1] - float(y)) <= kHit) return i;
  }
  return -1;
}

// The symbols: a frame in the marker's colour around a filled centre.
void Symbol(float cx, float cy, int r, int g, int b) {
  const int x = int(std::lround(cx)), y = int(std::lround(cy));
  SetColour(r, g, b);
  gr_fill_rect(x - 4, y - 4, x + 5, y + 5);
  SetColour(0, 0, 0);
  gr_draw_rect(x - 5, y - 5, x + 6, y + 6);
}

// Painted back to front, so each later layer covers the ones before it: water, coast, airports,
// route and then the flown track.
void DrawMap() {
  gr_canvas* c = gr_get_canvas();
  if (!c) return;
  const MapView& v = *MapViewCurrent();
  // The map: water, the region's outline as its coast.
  SetColour(30, 70, 130);
  gr_fill_rect(0, 0, c->bm.w, c->bm.h);
  const uint32_t bytes = ResSize(kOutline);
  if (const auto* outline = static_cast<const uint8_t*>(bytes ? ResLock(kOutline) : nullptr)) {
    SetColour(120, 170, 90);
    float px = 0, py = 0;
    // Each point is two little-endian 16-bit values. A negative x ends the outline early, and a
    // tail shorter than four bytes is ignored.
    for (uint32_t at = 0; at + 4 <= bytes; at += 4) {
      const int16_t mx = int16_t(uint16_t(outline[at] | outline[at + 1] << 8));
      const int16_t my = int16_t(uint16_t(outline[at + 2] | outline[at + 3] << 8));
      if (mx < 0) break;
      // Outline points are map units; the view's scale and offset place them.
      const float s = v.scales[v.level];
      float off[2] = {float(v.scrollX), float(v.scrollY)};
      // At level 0 the offset comes from where the world origin lands: its screen position less
      // its map position times the scale. With scale 0.5, map x 100 and screen x 60 the offset is
      // 10, and 100 * 0.5 + 10 gives 60 again.
      if (v.level == 0) {
        const float zero[3] = {0, 0, 0};
        float base[2];
        MapWorldToScreen(base, zero);
        off[0] = base[0] - v.transform[2][0] * s, off[1] = base[1] - v.transform[2][1] * s;
      }
      const float x = float(mx) * s + off[0], y = float(my) * s + off[1];
      if (at) Line(px, py, x, y);
      px = x, py = y;
    }
    ResUnlockById(kOutline);
  }
  // Airports: white symbols, kinds told apart by their centre.
  for (int i = 0; i < AirportCountNow(); ++i) {
    float at[2], w[3];
    if (!Shown(i) || !AirportPoint(i, at, w)) continue;
    Symbol(at[0], at[1], 255, 255, 255);
    SetColour(0, 0, 160);
    const int x = int(at[0]), y = int(at[1]);
    gr_fill_rect(x - 1, y - 1, x + 2, y + 2);
  }
  // The route: yellow lines between the points' centres, then the markers.
  const int n = PlannerRouteCount();
  SetColour(255, 255, 0);
  for (int i = 1; i < n; ++i) {
    float a[2], b[2];
    MapWorldToScreen(a, PlannerRoutePoint(i - 1)->pos);
    MapWorldToScreen(b, PlannerRoutePoint(i)->pos);
    Line(a[0], a[1], b[0], b[1]);
  }
  // Only the planner marks its points: green for the start, red for a destination, yellow for the
  // rest.
  if (g_pl.variant == 0)
    for (int i = 0; i < n; ++i) {
      float a[2];
      MapWorldToScreen(a, PlannerRoutePoint(i)->pos);
      if (i == 0) Symbol(a[0], a[1], 0, 200, 0);
      else if (PlannerRoutePoint(i)->destination) Symbol(a[0], a[1], 220, 0, 0);
      else Symbol(a[0], a[1], 255, 220, 0);
    }
  // The in-flight map: the track in red, the aircraft's square and arrow in white.
  if (g_pl.variant == 2 && MapTrackCount() > 0) {
    SetColour(255, 0, 0);
    float prev[2];
    for (int i = 0; i < MapTrackCount(); ++i) {
      float p[2];
      MapWorldToScreen(p, MapTrackPoint(i));
      if (i) Line(prev[0], prev[1], p[0], p[1]);
      prev[0] = p[0], prev[1] = p[1];
    }
    // With a single track point, or two at the same place, no direction can be derived, so the
    // arrow keeps this default along +y.
    float p[2], d[2] = {0.0f, 1.0f};
    MapWorldToScreen(p, MapTrackPoint(MapTrackCount() - 1));
    if (MapTrackCount() > 1) {
      float q[2];
      MapWorldToScreen(q, MapTrackPoint(MapTrackCount() - 2));
      const float dx = p[0] - q[0], dy = p[1] - q[1], len = std::sqrt(dx * dx + dy * dy);
      if (len > 0.0f) d[0] = dx / len, d[1] = dy / len;
    }
    // The unit direction becomes 5.33 pixels long. The nose lies one such length ahead and the
    // tail two behind, 16 pixels in all, and the wings reach two lengths, about 10.7 pixels, to
    // each side.
    d[0] *= 5.3333335f, d[1] *= 5.3333335f;
    const float nn[2] = {-d[1], d[0]};
    SetColour(255, 255, 255);
    const float l = p[0] - 16, t = p[1] - 16, r = p[0] + 16, b = p[1] + 16;
    Line(l, t, r, t), Line(r, t, r, b), Line(r, b, l, b), Line(l, b, l, t);
    const float tx = p[0] - 2 * d[0], ty = p[1] - 2 * d[1];
    Line(p[0] + d[0], p[1] + d[1], tx, ty);
    Line(tx + 0.75f * nn[0], ty + 0.75f * nn[1], tx, ty);
    Line(tx - 0.75f * nn[0], ty - 0.75f * nn[1], tx, ty);
    Line(p[0] + 2 * nn[0], p[1] + 2 * nn[1], p[0] - 2 * nn[0], p[1] - 2 * nn[1]);
  }
}

bool SmallField(const Airport* a);
bool AircraftCapable();

// The selectors leave out the small fields unless the aircraft can use them.
bool Shown(int index) {
  if (g_pl.variant != 1 && g_pl.variant != 3) return true;
  const Airport* a = AirportByIndex(index);
  return !SmallField(a) || AircraftCapable();
}

void TraceRoute(const char* what) {
  const int n = PlannerRouteCount();
  platform::TraceLine(UiPollFrameCount(), "planner", "%s points %d destination %d", what, n, PlannerDestination());
}

// A negative row means no choice was made; the new point then stays in the route without a visit
// setting from this menu.
void VisitChosen(int32_t row) {
  g_pl.pending = false;
  if (row >= 0 && g_pl.visitPoint >= 0) {
    PlannerVisit(g_pl.visitPoint, row);
    if (row == 2 && PlannerRoutePoint(g_pl.visitPoint))
      if (const Airport* a = AirportByIndex(PlannerRoutePoint(g_pl.visitPoint)->airport))
        platform::TraceLine(UiPollFrameCount(), "planner", "destination %s", AirportGetIdent(a));
  }
  g_pl.visitPoint = -1;
  g_pl.redraw = true;
  TraceRoute("visit");
}

// The quick-flight start chosen in the selector (variant 3).
DoFlyStart g_selection{};
// Says whether g_selection holds a choice; FboSelection gives null while it is false.
bool g_haveSelection = false;
std::vector<int32_t> g_ends;  // the listed runway ends of the chosen airport
// World position of the click, kept until AltitudeChosen supplies the height.
float g_airPoint[3] = {};

// Aircraft that may use the small fields (kinds 3 and 7): bit 1 of byte 4 of
// the aircraft's description.
bool AircraftCapable() {
  char plane[80] = "";
  // The configured plane's file is opened before the lock below, so that its description can be
  // found.
  if (config_get_raw("plane", plane, sizeof plane - 1) && plane[0]) PlaneResOpen(plane);
  auto* d = static_cast<const uint8_t*>(ResLock(2050));
  // Byte 4 is read only when the resource is longer than four bytes. A missing or short
  // description counts as not capable, which hides the small fields in the selectors.
  const bool capable = d && ResSize(2050) > 4 && (d[4] & 2) != 0;
  if (d) ResUnlockById(2050);
  return capable;
}

bool SmallField(const Airport* a) { return a && (AirportGetKind(a) == 3 || AirportGetKind(a) == 7); }

// The start is built afresh, so nothing of an earlier choice remains. The orientation is the
// identity matrix, a null pos leaves the position at its default, and n is the runway end for
// kinds 1 and 3.
void Select(uint8_t kind, const float pos[3], int32_t n) {
  g_selection = DoFlyStart{};
  g_selection.kind = kind;
  for (int i = 0; i < 3; ++i) g_selection.orientation[i][i] = 1.0f;
  if (pos)
    for (int i = 0; i < 3; ++i) g_selection.pos[i] = pos[i];
  g_selection.n = n;
  g_haveSelection = true;
  platform::TraceLine(UiPollFrameCount(), "planner", "start kind %d n %d at %.0f %.0f %.1f", kind, n,
                      double(g_selection.pos[0]), double(g_selection.pos[1]), double(g_selection.pos[2]));
}

// SelectorAirport lays the rows out as parking, one take-off per listed end, then one approach per
// end. With n = 2, rows 1 and 2 are take-offs, and row 4 is the approach to g_ends[4 - 1 - 2], the
// second end. A negative row leaves the selector open.
void StartChosen(int32_t row) {
  g_pl.pending = false;
  const int n = int(g_ends.size());
  if (row == 0) Select(0, nullptr, 0);
  else if (row >= 1 && row <= n) Select(1, nullptr, g_ends[size_t(row - 1)]);
  else if (row > n && row <= 2 * n) Select(3, nullptr, g_ends[size_t(row - 1 - n)]);
  if (row >= 0) LoopModePop(0);
}

void AltitudeChosen(int32_t row) {
  g_pl.pending = false;
  if (row < 0 || row >= int32_t(g_pl.rowTexts.size())) return;
  // The row's text is the height in feet; the start takes metres above the terrain.
  const float feet = float(std::atoi(g_pl.rowTexts[size_t(row)].c_str()));
  const float pos[3] = {g_airPoint[0], g_airPoint[1], feet * 0.3048f};
  Select(2, pos, 0);
  LoopModePop(0);
}

// The texts have to stay in g_pl after this returns, because AltitudeChosen reads the height back
// from the chosen row.
void OfferAltitudes(int x, int y) {
  g_pl.rowTexts.clear();
  for (int i = 14; i <= 18; ++i) g_pl.rowTexts.push_back(Text(i, "1000"));
  g_pl.rows.clear();
  for (const std::string& t : g_pl.rowTexts) g_pl.rows.push_back(t.c_str());
  g_pl.pending = true;
  // Kept on the screen: five rows of 22 and the list's width.
  const int16_t px = int16_t(std::min(x, MapViewCurrent()->screenW - 240));
  const int16_t py = int16_t(std::min(y, MapViewCurrent()->screenH - 5 * 22 - 4));
  PopupShowAt(kVisitPopup, px, py, g_pl.rows.data(), 5, 0, AltitudeChosen);
}

void SelectorAirport(int index, int x, int y) {
  Airport* a = AirportByIndex(index);
  if (!a) return;
  AirportSelect(AirportGetIdent(a));
  platform::TraceLine(UiPollFrameCount(), "planner", "airport %s", AirportGetIdent(a));
  // A small field offers no menu: the click chooses start kind 0, the same as the parking row, and
  // closes the selector.
  if (SmallField(a) && AircraftCapable()) {
    Select(0, nullptr, 0);
    LoopModePop(0);
    return;
  }
  g_ends.clear();
  g_pl.rowTexts = {Text(19, "Parking")};
  // Slots without a runway end are passed over, so row numbers and slot numbers need not agree;
  // g_ends records the slot behind each row. Ends in slots 0 and 3 give g_ends = {0, 3}.
  for (int32_t i = 0; i < 8; ++i)
    if (const RunwayEnd* end = AirportGetRunway(a, i)) {
      g_ends.push_back(i);
      g_pl.rowTexts.push_back(Text(20, "Take off") + " " + RunwayGetName(end));
    }
  for (int32_t i : g_ends) g_pl.rowTexts.push_back(Text(21, "Approach") + " " + RunwayGetName(AirportGetRunway(a, i)));
  g_pl.rows.clear();
  for (const std::string& t : g_pl.rowTexts) g_pl.rows.push_back(t.c_str());
  g_pl.pending = true;
  platform::TraceLine(UiPollFrameCount(), "planner", "offer %zu", g_pl.rows.size());
  PopupShowAt(kVisitPopup, int16_t(x), int16_t(y), g_pl.rows.data(), int32_t(g_pl.rows.size()), 0, StartChosen);
}

void AirportClicked(int index, int x, int y) {
  if (g_pl.variant == 3) {
    SelectorAirport(index, x, y);
    return;
  }
  if (g_pl.variant == 1) {
    if (const Airport* a = AirportByIndex(index)) {
      PlannerRouteForget();
      AirportSelect(AirportGetIdent(a));
      platform::TraceLine(UiPollFrameCount(), "planner", "airport %s", AirportGetIdent(a));
    }
    // The picker closes on the click even when the index gives no airport.
    LoopModePop(0);
    return;
  }
  float at[2], w[3];
  // PlannerAddPoint can refuse the point, and then no menu opens.
  if (g_pl.variant != 0 || !AirportPoint(index, at, w) || !PlannerAddPoint(w, index)) return;
  // The added point is taken as the last of the route and noted before the menu opens, so that
  // VisitChosen knows which point to change.
  g_pl.visitPoint = PlannerRouteCount() - 1;
  TraceRoute("airport");
  // The row number goes straight to PlannerVisit, so the order of these texts matters; VisitChosen
  // treats row 2 as the destination.
  g_pl.rowTexts = {Text(0, "Stop over"), Text(1, "Enter pattern"), Text(13, "Destination")};
  g_pl.rows.clear();
  for (const std::string& s : g_pl.rowTexts) g_pl.rows.push_back(s.c_str());
  g_pl.pending = true;
  g_pl.redraw = true;
  PopupShowAt(kVisitPopup, int16_t(x), int16_t(y), g_pl.rows.data(), 3, 0, VisitChosen);
}

// Key handlers are given no mouse position, so delete and zoom use the one kept here.
bool MouseMotion(ui_event* e, ui_region*, void*) {
  g_pl.mouseX = e->x, g_pl.mouseY = e->y;
  return false;
}

bool MouseButton(ui_event* e, ui_region*, void*) {
  g_pl.mouseX = e->x, g_pl.mouseY = e->y;
  if (g_pl.pending) return false;
  if (e->data & ui_down_bit(0)) {
    g_pl.armed = true;
    return true;
  }
  if (!(e->data & ui_up_bit(0)) || !g_pl.armed) return false;
  g_pl.armed = false;
  // The in-flight map shows; it does not edit.
  if (g_pl.variant == 2) return true;
  const int airport = AirportUnder(e->x, e->y);
  // Airports are tried before the open map, so a click close to one does not add a loose point
  // beside it.
  if (airport >= 0) {
    AirportClicked(airport, e->x, e->y);
    return true;
  }
  float w[3];
  MapScreenToWorld(w, float(e->x), float(e->y));
  if (g_pl.variant == 3) {
    for (int i = 0; i < 3; ++i) g_airPoint[i] = w[i];
    OfferAltitudes(e->x, e->y);
    return true;
  }
  if (g_pl.variant != 0) return true;
  // -1 marks a point on the open map, with no airport behind it.
  if (PlannerAddPoint(w, -1)) {
    g_pl.redraw = true;
    TraceRoute("point");
  }
  return true;
}

// The row serves as the index in the plan list because KeyLoad fills the menu in list order.
// PlanLoadFile fills the current plan, and PlannerFromPlan then takes the route over from it.
void PlanChosen(int32_t row) {
  g_pl.pending = false;
  if (row >= 0 && row < PlanListCount() && PlanLoadFile(PlanListName(row), true)) {
    PlannerFromPlan();
    platform::TraceLine(UiPollFrameCount(), "planner", "loaded %s", PlanListName(row));
  }
  g_pl.redraw = true;
  TraceRoute("load");
}

bool KeySave(uint16_t, uint32_t, void*) {
  if (g_pl.pending) return true;
  if (g_pl.variant == 2) {
    // The route goes into the plan block that the adventure is written with.
    PlannerToPlan();
    AdventureDesignerPush();
    return true;
  }
  // Set before the push, so that PlannerExit keeps the files open and PlannerEnter keeps the route
  // on the way back.
  g_pl.pending = true;
  g_pl.typed.clear();
  LoopModePush(FlightPlanSaveMode());
  return true;
}

bool KeyLoad(uint16_t, uint32_t, void*) {
  if (g_pl.pending || g_pl.variant != 0) return true;
  // Rebuilt at each request, so plans saved since the last one are listed too.
  PlanListBuild();
  g_pl.rowTexts.clear();
  for (int i = 0; i < PlanListCount(); ++i) g_pl.rowTexts.push_back(PlanListDisplayName(i));
  g_pl.rows.clear();
  for (const std::string& s : g_pl.rowTexts) g_pl.rows.push_back(s.c_str());
  // With nothing to list no menu opens, and pending must stay false or the map would go on
  // ignoring clicks.
  if (g_pl.rows.empty()) return true;
  g_pl.pending = true;
  PopupShowAt(kVisitPopup, 200, 100, g_pl.rows.data(), int32_t(g_pl.rows.size()), 0, PlanChosen);
  return true;
}

bool KeyClear(uint16_t, uint32_t, void*) {
  if (g_pl.variant != 0) return true;
  PlannerClearRoute();
  g_pl.redraw = true;
  TraceRoute("clear");
  return true;
}

bool KeyDelete(uint16_t, uint32_t, void*) {
  if (g_pl.variant != 0) return true;
  const int i = RoutePointUnder(g_pl.mouseX, g_pl.mouseY);
  // Index 0 is the start, which cannot be deleted; -1 means no point lies under the mouse.
  if (i > 0 && PlannerDeletePoint(i)) {
    g_pl.redraw = true;
    TraceRoute("delete");
  }
  return true;
}

bool KeyZoom(uint16_t, uint32_t, void* data) {
  // The request travels in the handler's data pointer: 1 or -1 from kKeys.
  const int request = int(reinterpret_cast<intptr_t>(data));
  MapZoom(request, g_pl.mouseX, g_pl.mouseY);
  g_pl.redraw = true;
  platform::TraceLine(UiPollFrameCount(), "planner", "zoom %d scroll %d %d", MapViewCurrent()->level,
                      MapViewCurrent()->scrollX, MapViewCurrent()->scrollY);
  return true;
}

bool KeyFly(uint16_t, uint32_t, void*) {
  // From the planner the route is copied into the current plan, and the flight mode then takes
  // this mode's place. The other variants just close and return to the mode below.
  if (g_pl.variant == 0) {
    PlannerToPlan();
    DoFlySetStart(nullptr);
    LoopModeSwitch(DoFlyMode());
  } else {
    LoopModePop(0);
  }
  return true;
}

bool KeyReturn(uint16_t, uint32_t, void*) {
  if (!g_pl.pending) LoopModePop(0);
  return true;
}

struct PlannerKey {
  uint16_t code;
  hotkey_fn handler;
  intptr_t data;
};
// PlannerEnter installs from this table and PlannerExit removes from it, so codes and handlers
// match.
constexpr PlannerKey kKeys[] = {
    {0x573, KeySave, 0},  {0x56C, KeyLoad, 0},   {0x56E, KeyClear, 0}, {0x2953, KeyDelete, 0},
    {0x17A, KeyZoom, 1},  {0x178, KeyZoom, -1},  {0x566, KeyFly, 0},   {0x11B, KeyReturn, 0},
};
// A further way out for the in-flight map only; PlannerExit tests the same variant before removing
// it.
constexpr PlannerKey kInFlightReturn = {0x16D, KeyReturn, 0};

int16_t PlannerEnter(LoopClient* client) {
  g_pl.variant = int(reinterpret_cast<intptr_t>(client->data));
  // Read before it is cleared: true means the screen comes back from a menu or the naming mode,
  // and then route and view are left as they are.
  const bool back = g_pl.pending;
  g_pl.pending = false;
  platform::TraceLine(UiPollFrameCount(), "screen", "%s %d", g_pl.variant == 1 || g_pl.variant == 3 ? "FBO selector" : "FlightPlanner",
                      g_pl.variant);
  const char* const files[3] = {"rfltplan.res", "rfbomap.res", "rnotepad.res"};
  for (int i = 0; i < 3; ++i)
    if (g_pl.slots[i] < 0) g_pl.slots[i] = ResOpenResFile(files[i], 0, false);
  if (!back) {
    MapView* v = MapViewCurrent();
    // Size and transform go into the shared view before the airports are placed on the screen
    // further down.
    if (gr_canvas* d = ScreenDisplayCanvas()) v->screenW = d->bm.w, v->screenH = d->bm.h;
    const auto& m = RegionCurrent().mapTransform;
    for (int r = 0; r < 3; ++r)
      for (int k = 0; k < 2; ++k) v->transform[r][k] = m[r][k];
    // The planner keeps its route between visits, while the other variants reset it each time. A
    // plan marked loaded is applied after the reset, and only a route that is still empty begins
    // at the current airport.
    if (g_pl.variant != 0 || PlannerRouteCount() == 0) PlannerReset();
    if (PlanTakeLoaded()) PlannerFromPlan();
    if (PlannerRouteCount() == 0)
      if (Airport* a = AirportCurrent()) {
        float w[3];
        AirportGetCenter(a, w);
        PlannerRouteStart(w, AirportIndexOf(a));
      }
    TraceRoute("enter");
    for (int i = 0; i < AirportCountNow(); ++i) {
      float at[2], w[3];
      if (AirportPoint(i, at, w))
        platform::TraceLine(UiPollFrameCount(), "planner", "airport %d %s at %d %d", i,
                            AirportGetIdent(AirportByIndex(i)), int(at[0]), int(at[1]));
    }
  }
  if (gadget_root* root = gadget_get_root()) {
    ui_install_handler(&root->base.region, kUiMouseMotion, MouseMotion, nullptr, &g_pl.motion);
    ui_install_handler(&root->base.region, kUiMouseButton, MouseButton, nullptr, &g_pl.button);
  }
  for (const PlannerKey& k : kKeys) HotkeyInstall(k.code, 1, k.handler, reinterpret_cast<void*>(k.data));
  if (g_pl.variant == 2) HotkeyInstall(kInFlightReturn.code, 1, kInFlightReturn.handler, nullptr);
  g_pl.redraw = true;
  return 0;
}

int16_t PlannerExit(LoopClient*) {
  if (gadget_root* root = gadget_get_root()) {
    if (g_pl.motion >= 0) ui_remove_handler(&root->base.region, g_pl.motion);
    if (g_pl.button >= 0) ui_remove_handler(&root->base.region, g_pl.button);
  }
  // Back to -1, so that a further exit does not remove handlers that are already gone.
  g_pl.motion = g_pl.button = -1;
  for (const PlannerKey& k : kKeys) HotkeyRemove(k.code, 1, k.handler);
  if (g_pl.variant == 2) HotkeyRemove(kInFlightReturn.code, 1, kInFlightReturn.handler);
  // Under a pop-up or the naming mode the files stay open for the return.
  if (!g_pl.pending)
    for (int& slot : g_pl.slots) {
      if (slot >= 0) ResCloseFile(slot);
      slot = -1;
    }
  return 0;
}

int16_t PlannerFrame(LoopClient*) {
  if (g_pl.redraw) {
    // Cleared before drawing, so a request raised while drawing is kept for the next frame.
    g_pl.redraw = false;
    ScreenDrawBoth(DrawMap);
  }
  return 0;
}

// Makes one variant's client list. The variant number travels as the data pointer that
// PlannerEnter reads back, and the four lists differ in nothing but that number and the name.
#define PLANNER_CLIENTS(variant, name)                                                                   \
  {                                                                                                       \
    {PlannerEnter, PlannerFrame, PlannerExit, reinterpret_cast<void*>(intptr_t(variant)), nullptr, name}, \
        {nullptr, GameTimeClientFrame, nullptr, nullptr, nullptr, "GameTime"},                            \
        {ScrBegFlipEnter, ScrBegNoFlipFrame, nullptr, nullptr, nullptr, "ScrBegNoFlip"},                  \
        {nullptr, UiPollFrame, nullptr, nullptr, nullptr, "UiPoll"},                                      \
        {ScrEndFlipEnter, ScrEndNoFlipFrame, nullptr, nullptr, nullptr, "ScrEndNoFlip"},                  \
        {nullptr, nullptr, nullptr, nullptr, nullptr, ""},                                                \
  }
// The position here and in g_modes must equal the variant, because Mode uses the variant as the
// index.
LoopClient g_clients[4][6] = {PLANNER_CLIENTS(0, "FlightPlanner"), PLANNER_CLIENTS(1, "FBO selector"),
                              PLANNER_CLIENTS(2, "FlightPlanner"), PLANNER_CLIENTS(3, "FBO selector")};
#undef PLANNER_CLIENTS
LoopMode g_modes[4] = {{LOOPMODE_HIDE_CURSOR, g_clients[0]},
                       {LOOPMODE_HIDE_CURSOR, g_clients[1]},
                       {LOOPMODE_HIDE_CURSOR, g_clients[2]},
                       {LOOPMODE_HIDE_CURSOR, g_clients[3]}};

LoopMode* Mode(int variant) { return &g_modes[variant]; }

// "FlightPlanSave": the plan's name typed over the map; Enter saves it as
// the next free plans\fplanNNN.pln, Escape goes back without saving.
int32_t g_saveKeys = -1;

// The whole box is filled each time, so a deleted letter disappears. The underscore shows where
// the next one goes.
void DrawSaveBox() {
  SetColour(20, 20, 40);
  gr_fill_rect(160, 200, 480, 260);
  SetColour(255, 255, 255);
  gr_draw_rect(160, 200, 480, 260);
  // Font 409 is used when 402 cannot be had; with neither, the box stays without text.
  if (const gr_font* font = gadget_font(402) ? gadget_font(402) : gadget_font(409)) {
    gr_draw_font_string(font, "Plan name:", 170, 206);
    const std::string shown = g_pl.typed + "_";
    gr_draw_font_string(font, shown.c_str(), 170, 232);
  }
}

bool SaveKey(ui_event* e, ui_region*, void*) {
  const uint16_t key = e->data;
  if (!(key & 0x100)) return true;
  const int ch = key & 0xFF;
  if (key == 0x10D) {
    // PlanSaveNew writes the current plan, so the route has to be copied into it first. The mode
    // closes whether or not the save succeeds.
    PlannerToPlan();
    char written[64] = "";
    if (PlanSaveNew(g_pl.typed.c_str(), written, sizeof written))
      platform::TraceLine(UiPollFrameCount(), "planner", "saved %s \"%s\"", written, g_pl.typed.c_str());
    LoopModePop(0);
  } else if (key == 0x11B) {
    LoopModePop(0);
  } else if (key == 0x108) {
    if (!g_pl.typed.empty()) g_pl.typed.pop_back();
  } else if (!(key & 0x800) && !(key & 0x400) && ch >= 32 && ch < 127 && g_pl.typed.size() < size_t(kPlanNameSize - 1)) {
    // Only printable ASCII gets here, and no more than 31 characters, which leaves room for the
    // terminator in the plan's 32-byte name.
    g_pl.typed.push_back(char(ch));
  }
  ScreenDrawBoth(DrawSaveBox);
  return true;
}

// The typed name is not cleared here; KeySave empties it before it pushes this mode.
int16_t SaveEnter(LoopClient*) {
  platform::TraceLine(UiPollFrameCount(), "screen", "FlightPlanSave");
  if (gadget_root* root = gadget_get_root()) ui_install_handler(&root->base.region, kUiCookedKey, SaveKey, nullptr, &g_saveKeys);
  ScreenDrawBoth(DrawSaveBox);
  return 0;
}

int16_t SaveExit(LoopClient*) {
  if (gadget_root* root = gadget_get_root(); root && g_saveKeys >= 0) ui_remove_handler(&root->base.region, g_saveKeys);
  g_saveKeys = -1;
  // The box was drawn over the map, so the map has to be painted again.
  g_pl.redraw = true;
  return 0;
}

LoopClient g_saveClients[] = {
    {SaveEnter, nullptr, SaveExit, nullptr, nullptr, "FlightPlanSave"},
    {ScrBegFlipEnter, ScrBegNoFlipFrame, nullptr, nullptr, nullptr, "ScrBegNoFlip"},
    {nullptr, UiPollFrame, nullptr, nullptr, nullptr, "UiPoll"},
    {ScrEndFlipEnter, ScrEndNoFlipFrame, nullptr, nullptr, nullptr, "ScrEndNoFlip"},
    {nullptr, nullptr, nullptr, nullptr, nullptr, ""},
};
LoopMode g_saveMode = {LOOPMODE_HIDE_CURSOR, g_saveClients};

}  // namespace

void PlannerPush() { LoopModePush(Mode(0)); }
void PlannerPushInFlight() { LoopModePush(Mode(2)); }
void AirportPickerPush() { LoopModePush(Mode(1)); }
void FboSelectorPush(bool start) {
  // An old choice is dropped first, so leaving the selector without choosing makes FboSelection
  // return null.
  if (start) g_haveSelection = false;
  LoopModePush(Mode(start ? 3 : 1));
}
// The pointer refers to shared storage that the next Select overwrites, so a caller that needs the
// start for longer has to copy it.
const DoFlyStart* FboSelection() { return g_haveSelection ? &g_selection : nullptr; }
void FboSelectionForget() { g_haveSelection = false; }
LoopMode* PlannerMode() { return Mode(0); }
LoopMode* FlightPlanSaveMode() { return &g_saveMode; }
