// The library's global state in one record, so that tests can reset it.
// Main thread only.
#pragma once
#include <cstdint>

#include "g2/canvas.h"
#include "g2/ops.h"
#include "g2/screen.h"

struct gr_region_ops;

struct G2State {
  // Current canvas and its tables.
  gr_canvas* cur = nullptr;
  const gr_canvas_ops* cur_ops = nullptr;
  const gr_canvas_ops* canvas_tables[GR_OPS_KINDS] = {};
  gr_prim_ops prim[GR_PRIM_KINDS] = {};
  const gr_prim_ops* cur_prim = nullptr;

  // Canvas stack and hooks.
  gr_canvas* stack[CANVAS_STACKSIZE] = {};
  int stack_top = 0;
  struct Hook {
    int handle;
    gr_canvas_hook_fn fn;
  } hooks[GR_MAX_CANVAS_HOOKS] = {};
  int num_hooks = 0;
  int next_hook_handle = 0;

  // Colour tables: slot table, the one the last 16-bit blit chose, blend and
  // shade tables, the inverse palette and the 16-bit transparent key.
  const uint16_t* colour_tables[256] = {};
  const uint16_t* cur_colour_table = nullptr;
  const void* blend[256] = {};
  const void* shade_table = nullptr;
  int shade_levels = 16;
  const uint8_t* inverse_pal = nullptr;
  uint16_t key16 = 0;

  // Screen and display device.
  gr_screen screen;
  int screen_type = -1;
  int32_t screen_row = 0;
  int screen_lines = 0;
  int cur_mode = -1;
  bool setup = false;                     // the driver is set up (gd_init)
  gr_display_device* display = nullptr;   // bound by gd_init
  const gr_device_ops* dev_ops = nullptr; // installed by the driver install
  gr_mode_info modes[GR_NUM_MODES] = {};
  int16_t mode_list[GR_NUM_MODES + 1] = {};
  gr_mode_change_hook_fn mode_hook = nullptr;

  // Palette.
  uint8_t cur_pal[768] = {};
  uint32_t pal_packed[256] = {};
  uint8_t gamma[256] = {};
  fix gamma_value = 0;
  bool gamma_on = false;

  // Region drawing bracket.
  const gr_region_ops* region_ops = nullptr;
  gr_canvas* region_enclosing = nullptr;
  void (*region_palette_loader)(uint32_t value) = nullptr;

  // Scratch canvas of gr_grab_bitmap.
  gr_canvas grab;
};

G2State& g2();
// Back to the state at program start (tests; nothing is freed).
void g2_reset();
