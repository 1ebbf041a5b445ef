// The cockpit: the instrument panel around the 3D view while the camera is in
// the cockpit view, chosen by screen size, view direction and phase of the day,
// with its gauges and the optional text band.
#pragma once
#include <cstdint>

struct Gauge;
struct LoopClient;
struct DisplayHookRecord;

struct CockpitPanel {
  uint8_t viewKind = 0;  // 0 none; 1, 2 front panels; 3 back, 4 left, 5 right
  uint8_t cleared = 0;
  Gauge* gauges = nullptr;
  int16_t viewX = 0, viewY = 0, viewW = 0, viewH = 0;
  uint32_t picture = 0;  // reference of the panel picture, 0 = none
  int32_t redrawCount = 0;
};

constexpr uint16_t kPanelSets = 2090;
constexpr uint16_t kPanelViewRects = 2091;
constexpr uint16_t kPanelOverlayRects = 2092;
constexpr uint16_t kPanelTextFont = 406;

int16_t CockpitClientEnter(LoopClient* client);
int16_t CockpitClientFrame(LoopClient* client);
int16_t CockpitClientExit(LoopClient* client);

void CockpitSetView(int kind);
void CockpitReleaseView();
// The view kind for the camera's view-offset matrix (rows: forward, left, up).
int CockpitViewAngle(const float (*m)[3]);
void CockpitGetViewRect(int* x, int* y, int* w, int* h);
int CockpitGetPanelKind();
void CockpitDrawOverlays();
void CockpitToggleText();
void CockpitRefreshPanel();
void CockpitSetComFrequency(double mhz);
float CockpitComFrequency();
bool CockpitComOn();  // the COM radio's switch (false without one)
void CockpitDisplayHook(DisplayHookRecord* record);

// The panel state (tests and the benchmark).
const CockpitPanel& CockpitState();
bool CockpitTextOn();
// The cockpit view is on (camera mode 11); tests may decide it themselves.
void CockpitSetModeSource(bool (*inCockpit)());
