// The planner's map and route: the view of the region map (zoom level,
// layer switches, scroll) with its world-to-screen transform, the route of up
// to 21 points with their plan legs, the in-flight aircraft track and the
// points of interest. No drawing here: the map screens draw from this state.
#pragma once
#include <cstdint>

#include "planner/fltplan.h"

constexpr int kMapZoomLevels = 3;
constexpr int kPoiMax = 75;
constexpr int kTrackStart = 500;

struct MapView {
  int32_t zoomRequest = 0;
  uint16_t flags = 0;       // bits 0 and 1: the layer switches
  int16_t level = 0;        // 0, 1 or 2
  int16_t scrollX = 0, scrollY = 0;
  int16_t savedX = 0, savedY = 0;
  float scales[kMapZoomLevels] = {1.0f, 2.0f, 4.0f};
  float offset[2] = {0.0f, 0.0f};   // level 0 only
  float transform[3][2] = {{1, 0}, {0, 1}, {0, 0}};  // world x, y to map units
  int screenW = 640, screenH = 480;
};

MapView* MapViewCurrent();
// Zoom scales from "reg_fbo_map_zoom" (up to three), the level-0 offset from
// "reg_fbo_map_offset", level 0, no scroll, no layers.
void PlannerReset();
void MapWorldToScreen(float out[2], const float world[3]);
void MapScreenToWorld(float out[3], float x, float y);
// The picture's size at a level: the screen's times the level's scale over
// level 0's.
void MapPictureSize(int level, int* w, int* h);
// Carries out a zoom request (1 in at (x, y), -1 out) and clears it.
void MapZoom(int request, int x, int y);

// The aircraft's track on the in-flight map.
void MapTrackReset(int points);
void MapTrackAdd(const float pos[3]);
int MapTrackCount();
int MapTrackCapacity();
const float* MapTrackPoint(int index);

// The route. Point 0 is the start; the legs are the plan's.
struct RoutePoint {
  float pos[3];
  int32_t airport;  // -1 on the map
  bool destination;
};
int PlannerRouteCount();
const RoutePoint* PlannerRoutePoint(int index);
const PlanLeg* PlannerRouteLeg(int index);
void PlannerSetSpeed(float metresPerSecond);
// The route becomes the start alone (an airport's point of kind 4).
void PlannerRouteStart(const float pos[3], int32_t airport);
// Adds a point (airport -1 for a map point); false with 21 points already.
bool PlannerAddPoint(const float pos[3], int32_t airport);
// Moves a point (a drag); the legs follow.
void PlannerMovePoint(int index, const float pos[3], int32_t airport);
// Deletes a point other than the start; the points after it move down.
bool PlannerDeletePoint(int index);
// Back to the start point alone, and the view to level 0 without layers.
void PlannerClearRoute();
// The airport-visit choice for a point: row 0 stop-over, 1 the pattern at
// 1500 ft, 2 the destination (the points after it are removed).
void PlannerVisit(int index, int row);
int PlannerDestination();
void PlannerComputeLegs();
// The route and view into the current plan, and back.
void PlannerToPlan();
void PlannerFromPlan();
void PlannerRouteForget();

// Points of interest: "x y name" lines, at most 75; the name without its
// line end. Returns the count.
int PoiParse(const char* text, unsigned long size);
int PoiCount();
const float* PoiPosition(int index);
const char* PoiName(int index);
