// The panel's gauges: each built from one record of a gauge resource (its
// first byte the type), drawing every frame what the avionics, the plane or
// the aircraft's position give it.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "g2/canvas.h"

struct gr_font;
struct Avionics;
struct Gauge;
struct GaugeControl;

// What the gauges are built against: the screen, the panel picture behind
// them and the device that gives their values.
struct GaugePanel {
  int screenW = 640, screenH = 480;
  const gr_bitmap* picture = nullptr;  // the panel picture, or null
  gr_font* font = nullptr;             // the text displays' font, or null
  Avionics* avionics = nullptr;
  uint32_t resource = 0;  // the gauge resource being read (messages)
  bool shade = false;     // sunrise and sunset: pictures pass once through the phase's colours
};

// A piece of the panel picture behind a gauge, put back before it draws.
struct GaugeBackground {
  int x = 0, y = 0;
  gr_bitmap* bitmap = nullptr;
};

struct Gauge {
  void (*draw)(Gauge* g) = nullptr;
  GaugeBackground* background = nullptr;
  Gauge* next = nullptr;
  uint8_t type = 0, index = 0;
  int x = 0, y = 0;
  GaugePanel* panel = nullptr;
  // Needles and hands.
  int length[3] = {};
  const gr_bitmap* hand[3] = {};
  int anchor[3] = {};  // anchor rows of the hands
  float zero = 0.0f, perTurn = 1.0f, lowest = 0.0f, highest = 1.0f;
  uint8_t direction = 0;
  // Rectangles: windows, bars, tracks, displays.
  int w = 0, h = 0;
  uint8_t vertical = 0, reversed = 0;
  float travel = 0.0f, reference = 0.0f, span = 0.0f;
  gr_bitmap* glass = nullptr;           // the panel under a window, drawn over it
  std::vector<gr_bitmap*> frames;      // prepared pictures (owned)
  int shownFrame = -1;
  std::string text;                    // what a text display shows
  std::vector<uint32_t> locked;        // resource items held while the gauge lives
  // Controls: what the pilot clicks, types into or drags.
  float value = 0.0f;                  // a knob's or lever's position, 0..1
  int32_t state = 0, stateCount = 0;   // a switch's state
  float angle0 = 0.0f, anglePer = 0.0f;  // a switch arm's angles (radians)
  int dragSpan = 0;                    // pixels of drag for half a turn of the course knob
  float smallest = 1.0f;               // a push-pull knob's size pushed fully in
  int anchorX = 0;
  int flagX[2] = {}, flagY[2] = {};    // flag pictures' centres (ILS: localizer, glide slope; VOR: sense)
  uint32_t flagRef[2] = {};                     // the rudder trim pointer's anchor column (scaled)
  uint8_t pressed = 0;                 // the control is held down
  GaugeControl* control = nullptr;
  std::vector<gr_bitmap*> shaded;      // shaded copies of the pictures (owned)
};

// Record sizes by type (0: no gauge of that type).
int GaugeRecordSize(int type);

// Builds the gauge of one record; null when the record makes no gauge (an
// unused type, or a record that does not fit: then a message names the
// resource and item).
Gauge* GaugeCreate(const uint8_t* record, size_t size, GaugePanel* panel, int item);
// Every record of a gauge resource, in order.
Gauge* GaugesLoad(uint32_t resource, GaugePanel* panel);
void GaugesDraw(Gauge* first);
// Gives each gauge that the pilot works its control (a child gadget of the
// current root: text entries, buttons, switches, knobs and levers), and takes
// them away again; GaugesFree detaches what is still attached.
void GaugesInitControls(Gauge* first);
void GaugesDetachControls(Gauge* first, bool all = true);

// The actions of the controls (the gadgets call them; tests may too).
// A typed number for a radio display: true when it lay in the display's range
// and became the radio's frequency or code.
bool GaugeEntryCommit(Gauge* g, const char* text);
// The display shows the radio's value again (the entry was left with Escape).
void GaugeEntryCancel(Gauge* g);
void GaugeClick(Gauge* g);
// A drag of (dx, dy) pixels on a knob.
void GaugeDrag(Gauge* g, int dx, int dy);
// A lever's handle put at the fraction p of its track (0 at the top or left).
void GaugeLeverSet(Gauge* g, float p);
// The text an entry shows while it has the keyboard, or null.
const char* GaugeEntryText(const Gauge* g);
void GaugesFree(Gauge* first);
int GaugeCount(const Gauge* first);

// Drawing helpers, shared with the cockpit.
// Turns a bitmap about the point (x, y): its anchor row on the point, its top
// edge `length` pixels away; angle 0 points up, positive angles turn clockwise.
// Anchor row 0: the middle row. Colour 0 is not drawn.
void GaugeDrawRotated(int x, int y, float length, float angle, const gr_bitmap* bm, int anchorRow,
                      GaugeBackground* background);
void GaugeRepair(GaugeBackground* background, int x, int y, int w, int h);
GaugeBackground* GaugeCaptureBackground(int x, int y, int w, int h, const GaugePanel* panel);
// A colour of the current canvas's kind: the nearest palette entry on 8-bit
// canvases, the 5-6-5 pixel on 16-bit ones.
uint32_t GaugeColour(int r, int g, int b);
// A copy of an 8-bit picture in the colours of the phase's palette (sunrise
// and sunset), or null for a picture of another kind.
gr_bitmap* GaugeShadedCopy(const gr_bitmap* bm);
// Light phases of the day (sunrise, day, sunset).
bool GaugeLightPhase();
// The needle angle of a value: clamped to the limits, turned from the zero angle.
float NeedleAngle(const Gauge* g, float value);
// Where a marker bar's marker lies, as a fraction of the bar (0 when the limits are equal).
float MarkerFraction(float value, float lowest, float highest);
