// Screen clients that put widgets on the screen from descriptor tables and
// take them down again: "Background", "Box", "Button", "Slider" and
// "EditControls". Positions and sizes come from items of the screen's
// resource file, so a screen's layout lives in its resources.
#pragma once
#include <cstdint>

#include "gadget/gadtext.h"
#include "shell/loopmode.h"
#include "widgets/widget.h"

struct BackgroundDesc {
  uint32_t picture;   // Ref of a bitmap item
  int16_t palette;    // palette resource id, 0 none
  int16_t x, y;
  void* locked;       // the picture while it is drawn
};

// Layout item: x, y, w, h (i16), text colour (u32).
constexpr uint32_t kLayoutItemSize = 12;
// Position item: x, y (i16).
constexpr uint32_t kPositionItemSize = 4;
// Slider layout item: x, y, track length (i16), orientation (byte), a byte, range, step (i16).
constexpr uint32_t kSliderItemSize = 12;
// Rectangle item: x, y, w, h (i16).
constexpr uint32_t kRectItemSize = 8;

struct BoxDesc {
  uint32_t layout;
  gadget_look look;
  int32_t* value;
  uint8_t shadow;
};
struct BoxSet {
  int32_t count;
  const BoxDesc* descs;
  WidgetLabel* labels;
  uint8_t redraw;
  int32_t made;
};

struct ButtonDesc {
  uint32_t position;  // 0: x and y below
  int16_t x, y;
  gadget_look look;
  widget_action_fn action;
  uint32_t user;
  uint32_t value;
};
struct ButtonSet {
  int32_t count;
  const ButtonDesc* descs;
  WidgetPush* buttons;
  int32_t depth;
  uint8_t redraw;
  int32_t made;
};

struct SliderDesc {
  int32_t* value;
  uint32_t layout;
  gadget_look look;
  widget_action_fn action;
  int16_t w, h;
};
struct SliderSet {
  int32_t count;
  const SliderDesc* descs;
  WidgetSlider* sliders;
  uint8_t redraw;
  int32_t made;
};

struct EditControlDesc {
  uint32_t rect;
  char* text;
  int16_t size;
  gadget_text_fn callback;  // null: EditControlDefaultCallback
  void* data;
  const gadget_style* style;  // null: the set's default
};
struct EditControlSet {
  int32_t count;
  const EditControlDesc* descs;
  const gadget_style* style;
  gadget_text* fields;
  uint8_t redraw;
  int32_t made;
};

struct SmokedButtonDesc {
  uint32_t position;  // 0: x and y below, which are then cleared
  int16_t x, y;       // also the width and height given (0: natural size)
  gadget_look look;
  widget_action_fn action;
  uint8_t smoke;
  uint32_t user;
};
struct SmokedButtonSet {
  int32_t count;
  SmokedButtonDesc* descs;
  WidgetSmoked* buttons;
  uint8_t redraw;  // redraw every frame (the 3D view is drawn under them)
  int32_t made;
  uint8_t free_request;
};

// Loop clients; each takes its set (or descriptor) as the client's data.
// The labels' client is not the in-flight status "Box" (BoxSet*).
int16_t BackgroundClientEnter(LoopClient* client);
int16_t BackgroundClientExit(LoopClient* client);
int16_t BoxSetClientEnter(LoopClient* client);
int16_t BoxSetClientFrame(LoopClient* client);
int16_t BoxSetClientExit(LoopClient* client);
int16_t ButtonClientEnter(LoopClient* client);
int16_t ButtonClientFrame(LoopClient* client);
int16_t ButtonClientExit(LoopClient* client);
int16_t SliderClientEnter(LoopClient* client);
int16_t SliderClientFrame(LoopClient* client);
int16_t SliderClientExit(LoopClient* client);
int16_t EditControlsClientEnter(LoopClient* client);
int16_t EditControlsClientFrame(LoopClient* client);
int16_t EditControlsClientExit(LoopClient* client);

int16_t SmokedButtonsClientEnter(LoopClient* client);
int16_t SmokedButtonsClientFrame(LoopClient* client);
int16_t SmokedButtonsClientExit(LoopClient* client);
void SmokedButtonsShow(SmokedButtonSet* set);
void SmokedButtonsHide(SmokedButtonSet* set);
void SmokedButtonsRedraw(SmokedButtonSet* set);
// The height the marquee's band takes at the top of the screen (0 while it
// shows nothing): smoked buttons are placed that much lower.
void SmokedButtonsSetMarqueeHeight(int (*height)());

void BackgroundDraw(BackgroundDesc* desc, int offset);
// The current background (null outside a screen with "Background").
const BackgroundDesc* BackgroundCurrent();

void ButtonSetMarkDirty(ButtonSet* set);
void ButtonSetRedraw(ButtonSet* set);
void ButtonSetRebuild(ButtonSet* set);
void SliderSetMarkDirty(SliderSet* set);

char EditControlDefaultCallback(gadget_text* field, int sub_code, uint16_t value, void* data);

// Whether the palette of a background goes to the screen: the shell installs
// its palette setter (rgb triples, first, count).
void BackgroundSetPaletteSink(void (*sink)(const uint8_t* rgb, int first, int count));
