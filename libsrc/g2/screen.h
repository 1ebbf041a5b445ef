// The screen as the 2D library sees it: the mode table, the screen description
// the display device keeps current, the device function table and the display
// device seam (the operations of the display device the library calls).
#pragma once
#include <cstdint>

#include "g2/canvas.h"

struct gr_mode_info {
  int16_t mode;     // equal to its index
  int16_t bios;     // 0x13 for mode 0, -1 for modes 1 to 4, 0 otherwise
  int16_t w, h;
  uint8_t depth;    // bits per pixel
  uint8_t flags;    // 1 for 8, 15 and 16-bit modes; the display device adds availability bits
};
constexpr int GR_NUM_MODES = 87;
constexpr int GR_MODE_NONE = 87;  // what the display device reports without a mode

gr_mode_info* gr_mode_table();       // 87 entries
const char* gr_mode_name(int mode);  // "640x480x16", or null
int16_t* gr_mode_list();             // available modes, ended by -1 (room for 88)

int gr_find_mode_flags(int w, int h, int depth, int flags);
int gr_find_mode(int w, int h, int depth);
int gr_find_mode_any(int w, int h, int depth);
int gr_set_screen_mode(int mode, int flags);
int gr_get_screen_mode();
int gr_screen_depth();  // depth of the current mode, 0 without one
using gr_mode_change_hook_fn = void (*)(int mode);
void gr_set_mode_change_hook(gr_mode_change_hook_fn fn);

// Screen description, filled by the display device.
struct gr_screen {
  fix aspect = 0;          // pixel aspect, 16.16
  int16_t w = 0, h = 0;
  uint8_t* front = nullptr;
  uint8_t* back = nullptr;  // null without a back buffer
  int32_t row = 0;          // bytes per row
};

// Driver description handed to the install routine and the mode calls.
struct gr_driver_desc {
  uint8_t a = 0, b = 0;
  uint16_t c = 0;
  int16_t* modes = nullptr;  // the available-mode list
};

// Device function table (the library's side of mode setting and palettes).
struct gr_device_ops {
  int (*mode_setup)(gr_driver_desc* desc);                     // 0
  int (*close)(gr_driver_desc* desc);                          // 1
  int (*set_mode)(int mode, int flags);                        // 2
  int (*get_mode)();                                           // 3
  int (*save_state)(void* state);                              // 4
  int (*restore_state)(void* state);                           // 5
  int (*mode_call6)();                                         // 6
  int (*mode_call7)();                                         // 7
  int (*set_palette)(int first, int count, const uint8_t* rgb);  // 8
  int (*get_palette)(int first, int count, uint8_t* rgb);        // 9
  void (*screen_created)();                                    // 10
  void (*select_bank)(int bank);                               // 14
};

// A surface object of the display device, for canvases drawn through the device.
class gr_device_surface {
 public:
  virtual void Blit(int x, int y, gr_device_surface* source) = 0;
  virtual void Release() = 0;

 protected:
  ~gr_device_surface() = default;
};

// The display device seam. The display device component implements it; the
// library calls nothing else of the device.
class gr_display_device {
 public:
  virtual int32_t Open(gr_screen* screen, int flag) = 0;            // 0 or a failure code
  virtual int32_t Close() = 0;
  virtual int32_t SetMode(int mode, int flags) = 0;                 // 0 or a failure code
  virtual int32_t GetModeInfo() = 0;                                // mode number, 87 none
  virtual int32_t ModeCall6() = 0;
  virtual int32_t ModeCall7() = 0;
  virtual void GetModes(int16_t* list, gr_mode_info* table) = 0;
  virtual int32_t SetPalette(int first, int count, const uint8_t* rgb) = 0;
  virtual int32_t GetPalette(int first, int count, uint8_t* rgb) = 0;
  // Action 0 registers the pointer at address (accepted when it points into a
  // surface: returns 1), action 1 unregisters it.
  virtual int32_t TrackPointer(uint8_t** address, int action) = 0;
  // Surface object for a canvas or bitmap; null when it has none.
  virtual gr_device_surface* GetSurface(const gr_bitmap* bm) = 0;
  virtual void Release() = 0;

 protected:
  ~gr_display_device() = default;
};

// Screen state of the library (set by the driver code).
gr_screen* gr_get_screen();
int gr_screen_type();  // 2, 3 or -1
int32_t gr_screen_row();

// Registration of bitmaps that point into display surfaces.
bool gr_register_bitmap(gr_bitmap* bm);
void gr_unregister_bitmap(gr_bitmap* bm);
