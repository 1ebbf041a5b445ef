// The simulator's widgets: gadgets with a copied look, their own mouse,
// motion and draw callbacks and a small state (normal, pointer over,
// pressed). Menu screens build them from descriptor tables (widgetset.h).
#pragma once
#include <cstdint>

#include "gadget/gadget.h"

struct gr_bitmap;

// Widget states.
constexpr int32_t kWidgetNormal = 0;
constexpr int32_t kWidgetOver = 1;
constexpr int32_t kWidgetPressed = 2;

// Mouse change bits the callbacks see.
constexpr uint16_t kWidgetLeftDown = 0x2, kWidgetLeftUp = 0x4, kWidgetRightDown = 0x8, kWidgetRightUp = 0x10;

// action(flags or what, user value, widget)
using widget_action_fn = void (*)(uint32_t flags, uint32_t user, gadget_base* widget);
// notify(what: 1 press or release, 0 hover change; widget; widget)
using widget_notify_fn = void (*)(int32_t what, gadget_base* widget, gadget_base* self);

struct WidgetPush {
  gadget_base base;
  gadget_look look;
  widget_action_fn action;
  uint32_t reserved;
  int32_t state;
  uint32_t user;
  uint32_t value;
  int32_t overlay_x;
  int32_t overlay_y;
  widget_notify_fn notify;
  int32_t release_sound;
};

struct WidgetDrag {
  gadget_base base;
  gadget_look look;
  widget_action_fn action;
  uint32_t reserved;
  int32_t state;
  uint32_t user;
  int32_t last_x, last_y;
  int32_t dx, dy;
};

struct WidgetCycle {
  gadget_base base;
  gadget_look look;
  widget_action_fn action;
  uint32_t reserved;
  int32_t* value;
  int16_t count;
  int16_t step;
  int32_t state;
};

struct WidgetSlider {
  gadget_base base;
  gadget_look look;
  widget_action_fn action;
  uint32_t reserved;
  int32_t* value;
  int16_t range;
  int16_t step;
  int16_t track;
  uint8_t orientation;  // 0 horizontal, 1 vertical
  int32_t state;
  int16_t knob;         // knob size along the track
  gr_bitmap* saved;     // the screen under the knob
  int16_t saved_at;     // where it was saved along the track, -1 none
  int16_t saved_other;
  int16_t position;     // knob position along the track, in pixels
  int16_t last_position;
  int16_t grab;
  uint8_t skip_background;
};

struct WidgetLabel {
  gadget_base base;
  gadget_look look;
  uint8_t shadow;
  gr_bitmap* background;  // the screen under the label at creation
};

struct WidgetSmoked {
  gadget_base base;
  gadget_look look;
  widget_action_fn action;
  uint32_t reserved;
  int32_t state;
  int16_t smoke;  // 0 grey, 1 light grey, 2 no backdrop, 3 red
  uint32_t user;
};

// The flight planner's route and airport markers. Kinds: 0 a plain marker, 1
// the map itself (dragging scrolls it, carrying its kind-2 partner), 2 a
// marker pressed for its partner, 3 a route point, 4 a route point that
// leaves its trail. Kind and depth are set in the record before creation.
struct WidgetMarker {
  gadget_base base;
  gadget_look look;
  widget_action_fn action;
  uint32_t reserved;
  int32_t state;
  uint32_t user;
  gr_bitmap* saved;         // the screen under the marker
  int16_t saved_x, saved_y;  // where it was saved (screen), x -1 none
  int16_t press_x, press_y;
  int16_t last_x, last_y;
  uint8_t restore_now;      // the next drawing only puts the screen back
  int32_t kind;
  WidgetMarker* partner;
  int32_t partner_presses;
  int32_t depth;
  int32_t route_index;
  void* route;
  widget_notify_fn hover;
  uint8_t saving;   // background saving on
  uint8_t dragging;
  uint8_t remove;   // marked for removal when the left button lets go
};

// What the planner does for its markers (any may be null).
struct WidgetMarkerPlanner {
  void (*redraw_map)(WidgetMarker* map);                           // a kind-1 marker's drawing
  void (*point_moved)(WidgetMarker* marker, int16_t x, int16_t y);  // the marker's centre, on screen
  void (*point_dropped)(WidgetMarker* marker);  // a route point let go: refresh, attach to an airport under it
  void (*remove_point)(WidgetMarker* marker);
  widget_notify_fn hover;  // given to markers of kinds 3 and 4
};

// The pixel value that counts as see-through in a widget's bitmap.
void WidgetSetKeyColour(uint16_t colour);
uint16_t WidgetKeyColour();

// Interface sounds: the switch and the players of a press and of a release
// sound kind (none: silent).
void WidgetSoundsEnable(bool on);
bool WidgetSoundsEnabled();
void WidgetSetSoundPlayers(void (*press)(int32_t kind), void (*release)(int32_t kind));

WidgetPush* WidgetPushCreate(WidgetPush* storage, gadget_base* parent, int16_t x, int16_t y, int16_t w, int16_t h,
                             const gadget_look* look, widget_action_fn action, uint8_t style, uint32_t user,
                             uint32_t value);
void WidgetPushSetSound(WidgetPush* widget, int32_t kind);
void WidgetPushDestroy(WidgetPush* widget, bool free_record);
void WidgetPushClear(WidgetPush* widget);

WidgetDrag* WidgetDragCreate(WidgetDrag* storage, gadget_base* parent, int16_t x, int16_t y, int16_t w, int16_t h,
                             const gadget_look* look, widget_action_fn action, uint8_t style, uint32_t user);
void WidgetDragDestroy(WidgetDrag* widget, bool free_record);
void WidgetDragClear(WidgetDrag* widget);

WidgetCycle* WidgetCycleCreate(WidgetCycle* storage, gadget_base* parent, int16_t x, int16_t y, int16_t w, int16_t h,
                               int16_t count, const gadget_look* look, widget_action_fn action, int32_t* value);
void WidgetCycleDestroy(WidgetCycle* widget, bool free_record);
void WidgetCycleClear(WidgetCycle* widget);

// Returns null for a range, step or track length of 0 or less (the knob
// arithmetic divides by each).
WidgetSlider* WidgetSliderCreate(WidgetSlider* storage, gadget_base* parent, int16_t x, int16_t y, int16_t w,
                                 int16_t h, const gadget_look* look, widget_action_fn action, int32_t* value,
                                 int16_t range, int16_t step, int16_t track, uint8_t orientation, uint8_t style);
void WidgetSliderSkipBackground(WidgetSlider* widget);
void WidgetSliderDestroy(WidgetSlider* widget, bool free_record);
void WidgetSliderClear(WidgetSlider* widget);

WidgetLabel* WidgetLabelCreate(WidgetLabel* storage, gadget_base* parent, int16_t x, int16_t y, int16_t w, int16_t h,
                               const gadget_look* look, uint16_t text_colour, int32_t* value, uint8_t style,
                               uint8_t shadow);
void WidgetLabelDestroy(WidgetLabel* widget, bool free_record);

WidgetSmoked* WidgetSmokedCreate(WidgetSmoked* storage, gadget_base* parent, int16_t x, int16_t y, int16_t w,
                                 int16_t h, const gadget_look* look, widget_action_fn action, uint8_t style,
                                 int16_t smoke, uint32_t user);
void WidgetSmokedDestroy(WidgetSmoked* widget, bool free_record);
// Builds the five backdrop tables for the screen's depth (8, 15 or 16 bits);
// with keep, only when that depth has none yet. The dark test weighs the
// table colours less (dawn, dusk and night).
void WidgetSmokeTablesBuild(bool keep);
void WidgetSetDarkTest(bool (*is_dark)());
// The inverse palette an 8-bit build maps its mixes through: `select` picks
// the plain (false) or light-remapped (true) one, `inverse` reads the one
// picked. Without them the drawing library's inverse palette is used.
void WidgetSetInversePalette(void (*select)(bool remapped), const uint8_t* (*inverse)());
// The table a backdrop uses by state and kind (null: none): 256 bytes on an
// 8-bit screen, 512 16-bit entries on a 15- or 16-bit one.
const void* WidgetSmokeTable(int32_t state, int16_t smoke);

// The planner's operations for the markers (null: none).
void WidgetMarkerSetPlanner(const WidgetMarkerPlanner* planner);
WidgetMarker* WidgetMarkerCreate(WidgetMarker* storage, gadget_base* parent, int16_t x, int16_t y, int16_t w,
                                 int16_t h, const gadget_look* look, widget_action_fn action, uint8_t style,
                                 uint32_t user);
void WidgetMarkerDestroy(WidgetMarker* marker, bool free_record);
// Moves the marker's top-left corner to (x, y) in its parent's coordinates,
// as its kind moves (kinds 0 and 2 stay where they are).
void WidgetMarkerMoveTo(WidgetMarker* marker, int16_t x, int16_t y);

// Whether a screen point hits the widget: inside its rectangle and, for a
// bitmap look from a resource, not on a key-coloured pixel.
bool WidgetHitTest(const gadget_base* widget, int16_t x, int16_t y);
