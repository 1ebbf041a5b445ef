// The event layer of the interface toolkit: turns keyboard and mouse input
// into interface events once per poll and offers each event first to the grab
// chain of the current root, then through it to the regions under the
// pointer, whose handler lists take events by type.
#pragma once
#include <cstdint>

#include "gadget/region.h"

// Results of the toolkit's functions.
constexpr int kUiOk = 0;
constexpr int kUiBadRequest = 2;
constexpr int kUiBadId = 4;
constexpr int kUiMissing = 5;
constexpr int kUiNotFound = 6;
constexpr int kUiNoMemory = 7;

// Event types.
constexpr uint32_t kUiKey = 0x1;
constexpr uint32_t kUiCookedKey = 0x2;
constexpr uint32_t kUiMouseButton = 0x4;
constexpr uint32_t kUiMouseMotion = 0x8;
constexpr uint32_t kUiControl = 0x10;
constexpr uint32_t kUiFrameTick = 0x40000000u;
constexpr uint32_t kUiGadgetMessage = 0x80000000u;
constexpr uint32_t kUiAllEvents = 0xFFFFFFFFu;

// Mouse change bits of button i (0 left, 1 right, 2 middle).
constexpr uint16_t kUiMoved = 0x1;
constexpr uint16_t ui_down_bit(int i) { return static_cast<uint16_t>(1u << (2 * i + 1)); }
constexpr uint16_t ui_up_bit(int i) { return static_cast<uint16_t>(1u << (2 * i + 2)); }
constexpr uint16_t ui_click_bit(int i) { return static_cast<uint16_t>(0x400u << i); }

struct ui_event {
  int16_t x = 0, y = 0;  // pointer position (for keys: the last known one)
  uint32_t type = 0;
  uint16_t data = 0;     // scan code, cooked key, mouse change bits or message code
  uint8_t detail[4] = {};
  uint8_t buttons = 0;   // mouse buttons held
};

// The detail of a mouse event: its time stamp (little-endian u32).
uint32_t ui_event_time(const ui_event* event);
void ui_event_set_time(ui_event* event, uint32_t ms);

// An array of indexed slots with a free list; an index stays valid until its
// slot is freed. Items and links lie in one block, the links behind the items.
struct ui_pool {
  uint32_t element_size = 0;
  uint32_t capacity = 0;
  uint32_t count = 0;       // slots ever handed out
  int32_t first_free = -1;
  int32_t* links = nullptr; // -2 while in use, else the next free slot
  uint8_t* items = nullptr;
};

int ui_pool_init(ui_pool* pool, uint32_t element_size, uint32_t capacity);
int ui_pool_alloc(ui_pool* pool, int32_t* index);
int ui_pool_free(ui_pool* pool, int32_t index);
int ui_pool_grow(ui_pool* pool, uint32_t capacity);
void ui_pool_clear(ui_pool* pool);
// The item at an index handed out (no check).
void* ui_pool_item(ui_pool* pool, int32_t index);

using ui_handler_fn = bool (*)(ui_event* event, ui_region* region, void* data);

struct ui_handler {
  uint32_t mask;
  ui_handler_fn callback;
  void* data;
  int32_t next;
};

struct ui_handler_list {
  ui_pool pool;
  int32_t first = -1;
};

struct ui_grab {
  ui_region* region;
  uint32_t mask;
  int32_t next;
};

struct gr_cursor;

// The interface root: the root region, the grab chain and the global cursor
// stack, whose bottom entry is the default cursor.
struct ui_root {
  ui_region* region = nullptr;
  ui_pool grabs;
  int32_t first_grab = -1;
  ui_cursor_stack* cursors = nullptr;
};

int ui_root_init(ui_root* root, ui_region* region, gr_cursor* default_cursor);
void ui_set_root(ui_root* root);
ui_root* ui_get_root();
void ui_root_end(ui_root* root);

// What the event layer asks of the mouse cursor. The cursor module installs
// these; until then the cursor is left alone.
struct ui_cursor_hooks {
  void (*setup)();
  void (*update)(int16_t x, int16_t y);  // the pointer is now at (x, y)
  void (*takedown)();
};
void ui_set_cursor_hooks(const ui_cursor_hooks* hooks);

struct IDisplayDevice;

void ui_init(ui_root* root);
void ui_term();
// The display device taken by ui_init (null before), for the cursor.
IDisplayDevice* ui_display_device();

int ui_poll();
void ui_flush_events();
void ui_set_motion_merge(bool on);
void ui_make_mouse_event(ui_event* event);
bool ui_dispatch_event(ui_event* event);
bool ui_dispatch_to_region(ui_event* event, ui_region* region);

int ui_install_handler(ui_region* region, uint32_t mask, ui_handler_fn callback, void* data, int32_t* id);
int ui_remove_handler(ui_region* region, int32_t id);
int ui_grab_events(ui_region* region, uint32_t mask);
int ui_release_events(ui_region* region, uint32_t mask);

// Frees a region's handler list (region destruction).
void ui_handler_list_free(ui_region* region);
