/*
 * Opens and closes the 2D system and routes mode, palette and blit calls to the display device, if
 * one is bound. GfxOpen runs gd_init, which binds the device, registers the canvas tables and
 * calls the install routine once; then it fills the primitive tables and adds the hook that picks
 * one for each canvas. GfxClose undoes this in reverse, with the device released last. The state
 * is split between g2(), which holds the display, modes and setup flag, and a private record with
 * the hook, callbacks and saved driver states.
 */
#include "dev2d/gfx.h"

#include "g2/arena.h"
#include "g2/state.h"
#include "qm/message.h"

namespace {

constexpr int kMaxSavedStates = 5;
constexpr int kSavedStateBytes = 790;

struct Dev2dState {
  bool open = false;
  int hook = -1;
  gr_driver_desc desc;
  gd_install_fn install = gd_install_common;
  bool install_set = true;
  gd_display_binder_fn binder = nullptr;
  gfx_portal_init_fn portal_init = nullptr;
  int saved = 0;
  unsigned char states[kMaxSavedStates][kSavedStateBytes] = {};
};

// A function-local static is built on first use, so callers do not depend on the order in which
// globals are initialised.
Dev2dState& st() {
  static Dev2dState s;
  return s;
}

gr_display_device* dev() { return g2().display; }

int c_mode_setup(gr_driver_desc*) { return 0; }
int c_close(gr_driver_desc*) { return dev() ? dev()->Close() : -1; }

int c_set_mode(int mode, int flags) {
  G2State& s = g2();
  if (!dev()) return -1;
  if (dev()->SetMode(mode, flags) != 0) return -1;
  // The mode is read back from the device, and the table lookup uses that answer rather than the
  // requested number.
  const int cur = dev()->GetModeInfo();
  int depth = 0;
  for (int i = GR_NUM_MODES - 1; i >= 0; --i) {
    if (s.modes[i].mode == cur) {
      depth = s.modes[i].depth;
      break;
    }
  }
  if (depth == 0) CriticalMsg("mode not in the mode table", "comdfcn", __LINE__);
  if (depth == 8) {
    s.screen_type = BMT_FLAT8;
  } else if (depth == 15 || depth == 16) {
    s.screen_type = BMT_FLAT16;
  } else {
    // A depth such as 24 ends here, before cur_mode, row and line count are stored, so those still
    // describe the previous mode.
    s.screen_type = -1;
    return -1;
  }
  s.cur_mode = cur;
  s.screen_row = s.screen.row;
  // A back buffer doubles the lines: 480 becomes 960.
  s.screen_lines = s.screen.h * (s.screen.back ? 2 : 1);
  return 0;
}

int c_get_mode() { return dev() ? dev()->GetModeInfo() : -1; }
int c_save(void*) { return 0; }
int c_restore(void*) { return 0; }
int c_call6() { return dev() ? dev()->ModeCall6() : -1; }
int c_call7() { return dev() ? dev()->ModeCall7() : -1; }
int c_set_palette(int first, int count, const uint8_t* rgb) {
  // Without a device the answer is the first index itself, not -1 as in the mode calls.
  return dev() ? dev()->SetPalette(first, count, rgb) : first;
}
int c_get_palette(int first, int count, uint8_t* rgb) {
  return dev() ? dev()->GetPalette(first, count, rgb) : first;
}
void c_screen_created() {}
void c_select_bank(int) {}

// Runs when a canvas is selected, so the primitives match its bitmap type.
void canvas_hook(gr_canvas* c) { gr_set_prim_ops(&gr_prim_table(gr_prim_kind_for_type(c->bm.type))); }

// Canvases drawn through the device: bitmaps go to the device's surfaces.
void dev_blit(const gr_bitmap* bm, int x, int y) {
  G2State& s = g2();
  if (!s.display || !s.cur) return;
  gr_device_surface* target = s.display->GetSurface(&s.cur->bm);
  gr_device_surface* source = s.display->GetSurface(bm);
  // Either surface may be null, for instance when the device offers none; nothing is drawn then,
  // but the one that was obtained is still released.
  if (target && source) target->Blit(x, y, source);
  if (source) source->Release();
  if (target) target->Release();
}
gr_blit_fn dev_get_blitter(const gr_bitmap*) { return dev_blit; }

}  // namespace

const gr_device_ops comdfcn = {c_mode_setup, c_close,  c_set_mode,    c_get_mode,    c_save,          c_restore,
                               c_call6,      c_call7,  c_set_palette, c_get_palette, c_screen_created, c_select_bank};

const gr_canvas_ops gd_device_canvas_ops = [] {
  // Starting from the null table means that only blits reach the device, while other drawing calls
  // on such a canvas leave memory alone.
  gr_canvas_ops ops = gr_null_canvas_ops;
  ops.blit = dev_blit;
  ops.get_blitter = dev_get_blitter;
  return ops;
}();

int gd_install_common(gr_driver_desc* desc) {
  G2State& s = g2();
  desc->a = 0;
  desc->b = 0;
  desc->c = 0;
  // Set before the device check, so the table is in place without a display too and its mode calls
  // then answer -1.
  s.dev_ops = &comdfcn;
  if (!s.display) return 0;
  if (s.display->Open(&s.screen, 0) != 0) return -1;
  s.display->GetModes(desc->modes, s.modes);
  return 0;
}

void gd_set_install(gd_install_fn install) {
  st().install = install;
  // Passing null clears the flag, and the next set-up in gd_init then ends in gr_fatal.
  st().install_set = install != nullptr;
}

void gd_set_display_binder(gd_display_binder_fn binder) { st().binder = binder; }

gr_driver_desc* gd_driver_desc() { return &st().desc; }

int gd_init() {
  G2State& s = g2();
  Dev2dState& d = st();
  // A display that is already bound is kept and the binder is not asked again.
  if (!s.display && d.binder) s.display = d.binder();
  gr_set_canvas_ops_table(GR_OPS_FLAT8, &gr_flat8_canvas_ops);
  gr_set_canvas_ops_table(GR_OPS_FLAT16, &gr_flat16_canvas_ops);
  gr_set_canvas_ops_table(GR_OPS_DEVICE, &gd_device_canvas_ops);
  // Repeated calls refresh the canvas tables above but install the driver only once.
  if (s.setup) return 0;
  if (!d.install_set || !d.install) gr_fatal("gd_init(): drivers to install were not specified.\n");
  if (!p3d_temp_get_arena() && p3d_temp_set_arena(nullptr) != 0) return -1;
  // The install routine writes the mode list through this pointer, so it has to be set first.
  d.desc.modes = s.mode_list;
  // On an error setup stays false, so a later call tries the install again.
  if (const int err = d.install(&d.desc)) return err;
  gd_save_state();
  s.setup = true;
  return 0;
}

int gd_save_state() {
  Dev2dState& d = st();
  const gr_device_ops* ops = g2().dev_ops;
  if (!ops || d.saved >= kMaxSavedStates) return 0;
  // The slot counts only if the driver reports a saved state; the common table answers 0, so its
  // count stays 0.
  if (!ops->save_state(d.states[d.saved])) return 0;
  ++d.saved;
  return 1;
}

int gd_restore_state() {
  Dev2dState& d = st();
  const gr_device_ops* ops = g2().dev_ops;
  if (!ops || d.saved == 0) return 0;
  // The slot is given up whatever the driver returns.
  return ops->restore_state(d.states[--d.saved]);
}

int gd_saved_states() { return st().saved; }

int GfxOpen() {
  Dev2dState& d = st();
  if (d.open) return 0;
  // The span loops take their texture addresses and masks as parameters, so no
  // code needs to be made writable here.
  if (const int err = gd_init()) return err;
  // The tables must be filled before the hook below starts selecting from them.
  gr_init_prim_tables();
  if (d.portal_init) d.portal_init();
  d.hook = gr_add_canvas_hook(canvas_hook, nullptr);
  // A canvas selected before the hook existed has not been through it, so it is passed by hand.
  if (gr_canvas* c = gr_get_canvas()) canvas_hook(c);
  d.open = true;
  return 0;
}

int GfxClose() {
  Dev2dState& d = st();
  if (!d.open) return 0;
  gr_remove_canvas_hook(d.hook);
  d.hook = -1;
  d.open = false;
  G2State& s = g2();
  if (s.setup) {
    gd_restore_state();
    // The common close function reaches the device through g2().display, so it must run before the
    // release below.
    if (s.dev_ops) s.dev_ops->close(&d.desc);
    s.setup = false;
    p3d_temp_release();
  }
  if (s.display) {
    s.display->Release();
    s.display = nullptr;
  }
  return 0;
}

bool GfxIsOpen() { return st().open; }

void GfxSetPortalInit(gfx_portal_init_fn init) { st().portal_init = init; }

// Also puts the common install routine back and drops the binder and portal callback.
void gd_reset() { st() = Dev2dState{}; }
