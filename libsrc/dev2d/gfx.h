// Opening and closing the 2D system, the driver set-up and the common device
// function table that reaches the display device.
#pragma once
#include "g2/ops.h"
#include "g2/screen.h"

// Opens the 2D system: sets up the driver (gd_init), installs the primitive
// tables and the canvas hook that selects them. 0 or gd_init's error.
int GfxOpen();
// Closes the system and the driver and releases the display device. 0.
int GfxClose();
bool GfxIsOpen();

// The portal texture mappers' initialisation, which GfxOpen runs after the
// tables are installed; installed by the mappers' module, null until then.
using gfx_portal_init_fn = void (*)();
void GfxSetPortalInit(gfx_portal_init_fn init);

// Binds the display device, installs the canvas tables and sets up the driver
// once. 0, or the install routine's error.
int gd_init();

// The common device function table.
extern const gr_device_ops comdfcn;
// The common driver install routine: 0, or -1 when the device does not open.
int gd_install_common(gr_driver_desc* desc);
// The install routine gd_init runs (the common one unless replaced).
using gd_install_fn = int (*)(gr_driver_desc* desc);
void gd_set_install(gd_install_fn install);

// How gd_init finds the display device (the application binds it to its
// component registry); null or a binder answering null means no device.
using gd_display_binder_fn = gr_display_device* (*)();
void gd_set_display_binder(gd_display_binder_fn binder);

// The canvas table for canvases drawn through the display device (flag 0x10).
extern const gr_canvas_ops gd_device_canvas_ops;

// Saved driver states (the common table saves none).
int gd_save_state();
int gd_restore_state();
int gd_saved_states();

gr_driver_desc* gd_driver_desc();

// Back to the closed state (tests). Forgets, without releasing, a bound device.
void gd_reset();
