// The mission planner: the scenario map shown behind the briefing and the
// debriefing at two zoom levels, what is drawn over it (cluster icons, SAM
// circles, labels, the grid, the route and the last flight's path), the
// waypoint list the player edits and the route built from it at take-off.
// Drawing goes straight into the menu's background picture; erasing copies
// the same pixels back from its clean backing copy.
#pragma once
#include <cstdint>

#include "5mapbounds/5mapbounds.h"
#include "5menu/5cluster.h"
#include "5menu/5menufont.h"

struct Route;

// ---- the view ----
struct PlannerView {
  int32_t zoom;              // 2 the whole map, 1 the double-size picture
  int32_t scrollX, scrollY;  // top left of the view in double-size pixels
  char picture[32];          // "MAP", "MAPX2", "DMAP", "DMAPX2"
  bool debriefing;
};
PlannerView& PlannerViewGet();

// The map filter and option boxes; each with the value it had when last acted on.
struct PlannerFilters {
  int32_t primary = 1, secondary = 1, enemy = 1, friendly = 1, air = 1, ground = 1, mobile = 1;
  int32_t sam = 1, names = 1, grid = 0, smallIcons = 0, flightPath = 1, waypoints = 1;
  int32_t samWas = 1, namesWas = 1, gridWas = 0, flightPathWas = 1, waypointsWas = 1;
};
PlannerFilters& PlannerFiltersGet();

// Screen position of a map point in the current view, and back.
void MapToScreen(int32_t* sx, int32_t* sy, int32_t mapX, int32_t mapY);
void ScreenToMap(int32_t* mapX, int32_t* mapY, int32_t sx, int32_t sy);

// ---- drawing primitives (screen clipped, cells marked when asked) ----
struct MapRgb {
  uint8_t r, g, b;
};
MapRgb& MapColour();
void MapPutPixel(int32_t x, int32_t y, uint8_t r, uint8_t g, uint8_t b, int32_t mark);
void MapRestorePixel(int32_t x, int32_t y, int32_t mark);
void MapRestoreRect(int32_t x, int32_t y, int32_t width, int32_t rows);
void MapLineDraw(int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t mark);
void MapLineErase(int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t mark);
// The chords drawn (32 at zoom 2, 128 at zoom 1).
int32_t MapCircleDraw(const ClusterRecord& record, int32_t radius, int32_t mark);
void MapCircleErase(const ClusterRecord& record, int32_t radius, int32_t mark);
void MapIconDraw(const ClusterRecord& record, int32_t kind, int32_t mark);
void MapIconErase(const ClusterRecord& record, int32_t mark);
void MapLabelDraw(const MenuLayout& text, int32_t mapX, int32_t mapY);
void MapLabelErase(const MenuLayout& text, int32_t mapX, int32_t mapY);

struct PlannerWaypoint {
  int32_t shape;  // -1 none or hidden, 0 circle (on a cluster), 1 square (free)
  int32_t size;
  int32_t mapX, mapY;
  int32_t altitude;  // world z; -100 terrain following, 0 on the ground
  int32_t leg, total;
  int32_t band;  // 4..8, -1 none chosen yet
  int32_t redraw;
  int32_t fuelOk;
};
void MapMarkerDraw(const PlannerWaypoint& marker);
void MapMarkerErase(const PlannerWaypoint& marker);
int32_t MapMarkerHit(int32_t px, int32_t py, int32_t x, int32_t y, int32_t size, int32_t shape);
void FlightPathDraw(int32_t mark);
void FlightPathErase();
void MapGridUpdate();
void MapNamesUpdate();

// ---- waypoints and the route ----
constexpr int kPlannerWaypointMax = 100;
constexpr int32_t kTerrainFollowing = -100;
int32_t PlannerWaypointCount();
PlannerWaypoint* PlannerWaypointGet(int32_t i);
int32_t& PlannerBandSelection();
int32_t BandAltitude(int32_t band);  // band 4..8
int32_t WaypointAt(int32_t sx, int32_t sy);
int32_t LegAt(int32_t sx, int32_t sy);
void WaypointPlace(int32_t i, int32_t sx, int32_t sy);
void LegMeasure(int32_t w, int32_t p);
void LegsUpdate(int32_t i);
int32_t WaypointAppend(int32_t sx, int32_t sy);
int32_t WaypointInsert(int32_t i, int32_t sx, int32_t sy);
int32_t WaypointDelete(int32_t i);
void WaypointMove(int32_t i, int32_t sx, int32_t sy);
void WaypointListClear();
void WaypointsReplace();
// The fuel along the route from the player's fuel: what the program installs
// (fuel, fuel-flow factor, stores weight, maximum load); without it, full.
struct PlannerFuel {
  double fuel, flow, storesWeight, maximumLoad;
};
void PlannerSetFuelSource(PlannerFuel (*source)());
void RouteFuelCheck();
void RouteSuggest(int32_t direction, int32_t flat);
void RouteSplit(int32_t x0, int32_t y0, int32_t x1, int32_t y1, int32_t flat);
void RouteBuild();
void PlaybackRouteWrite();
// The route the player flies: built at take-off, read when the scene starts.
const Route* PlannerGetRoute();
// A "planner" trace line of waypoint i.
void PlannerTraceWaypoint(int32_t i);

// ---- map contents ----
void MarkerPositionsCompute();
ClusterRecord* MapObjectAt(int32_t sx, int32_t sy);
void MarkerDraw(ClusterRecord& record);
void MarkersDraw();
void MarkersInvalidate();
void MarkersErase();
int32_t SamRadius();
void SamZonesUpdate();
void MapObjectsDraw();
void PlannerMapDraw();
void DebriefMapDraw();
void PlannerMapRedraw();
void RouteErase();
void PlannerSelectedClusterClear();
ClusterRecord*& PlannerHighlighted();
// The SAM range in world units (weapon type 8's), installed by the program.
void PlannerSetSamRange(double (*range)());

// ---- the map picture and view ----
void PlannerReset(bool debriefing);
void MarkerFilterApply();
// Reads the view of the current picture; a picture of the wrong size is a
// fatal error naming the file.
void MapPictureLoad();
void MapScroll(int32_t x, int32_t y, int32_t force);
void MapRefresh();
void MapZoomToggle(int32_t x, int32_t y);
// The planner's scenario directory ("S%1d\") for the pictures.
void PlannerSetDirectory(const char* directory);
// What "ClusterIsAvailable" and "ClusterQuotaReached" answer for the marker
// filter: the simulation's rules, installed by the program (null: true).
void PlannerSetClusterRules(bool (*available)(int32_t), bool (*quotaReached)(int32_t));
bool PlannerClusterAvailable(int32_t i);
bool PlannerClusterQuotaReached(int32_t i);
