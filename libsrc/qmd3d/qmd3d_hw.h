// The hardware 3D renderer: the pipeline's polygons, lines and dots drawn
// through OpenGL (a context of the platform's GL service), with its texture
// manager over the texture cache.  Scenes draw into an offscreen framebuffer
// that starts, at the scene's first GL drawing, as a copy of the 16-bit canvas
// current at the scene's start; ending the scene (or qmd3d_sync_canvas) reads
// it back into that canvas when GL drew, so 2D drawing, dumps and presents
// work as with the software path.  Vertices are perspective-correct
// from rhw; render states are sent only when they change.
//
// Detection lists one device (named from the GL renderer string) when a
// context with the needed capabilities can be made, else -1 (always so on the
// null backend).  A device, framebuffer or texture manager that cannot be
// made turns hardware 3D off: qmd3d_init returns false with the reason and
// the caller draws in software.  Main thread only.
#pragma once

#include <cstdint>
#include <string>

#include "g2/canvas.h"
#include "m3d/p3d.h"

// ---- devices ----
struct qmd3d_device_info {
  std::uint8_t guid[16];
  std::uint32_t raster_caps;
  std::uint32_t device_caps;
  std::string description;  // the GL renderer string
};
// -2 before the first call, -1 no hardware 3D, else the number of devices.
int qmd3d_detect_devices();
bool qmd3d_get_device(int n, qmd3d_device_info* entry);
// Starts device n on the current canvas's size; false (and `why`) when it
// cannot, with nothing left half made.
bool qmd3d_init(int device, std::string* why = nullptr);
void qmd3d_term();
bool qmd3d_active();
// The start of a flight that asked for hardware 3D: qmd3d_init, and when it
// fails a message box "Hardware 3D" saying why and that the flight is drawn in
// software (headless: on stderr).  True when hardware 3D draws.
bool qmd3d_start_hardware(int device);

// ---- scenes and primitives ----
void qmd3d_begin_scene(int frame);
void qmd3d_end_scene();
// Inside a scene: GL's drawing so far goes back into the canvas, and the next
// GL drawing starts from the canvas again, so 2D drawn in between is kept.
void qmd3d_sync_canvas();
void qmd3d_install_scene_prims();
void qmd3d_clear(std::uint32_t colour);
int qmd3d_draw_poly2d(int count, gr_vertex** vertices);
int qmd3d_draw_dot(p3d_point* point, float size);
// A screen polygon (u, v from 0 to 1 across the texture, intensity 0..1) in
// the texture chosen by qmd3d_select_lit_texture.
void qmd3d_select_lit_texture(gr_bitmap* bitmap);
int qmd3d_draw_lit_poly(int count, gr_vertex** vertices);
int qmd3d_draw_line(p3d_point* a, p3d_point* b);

// ---- states ----
void qmd3d_set_alpha_blend(bool on);
void qmd3d_set_fog(bool on);
void qmd3d_set_fog_density(float d);
void qmd3d_set_fog_color(int r, int g, int b);
void qmd3d_set_alpha(float a);
void qmd3d_use_palette_colors();
void qmd3d_use_rgb_colors();
void qmd3d_set_offset(int x, int y);
void qmd3d_set_texture_remap(const std::uint8_t* table);
// The 16-bit colours (in the screen's format) that palette indices and 8-bit
// textures are drawn in from now on, as a 16-bit page of the software path
// draws them through its colour table; null for the palette's own colours.
void qmd3d_set_texture_colors(const std::uint16_t* table);
// The screen's 16-bit format: 5-6-5 (default) or 5-5-5.
void qmd3d_set_screen_555(bool on);

// ---- texture manager ----
void qmd3d_set_palette();
void qmd3d_set_alt_color_table(const std::uint16_t* table);
// The texture memory the manager lets textures take (GL reports none); the
// default is 4 MB.
void qmd3d_set_texture_budget(int bytes);
int qmd3d_texture_budget();
int qmd3d_nearest_color(int r, int g, int b);

// What the renderer sent last, for tests: the vertices of the last fan and
// the state changes sent so far.
struct qmd3d_tl_vertex {
  float sx, sy, sz, rhw;
  std::uint32_t diffuse, specular;
  float tu, tv;
};
struct qmd3d_stats {
  int fans = 0;
  int last_count = 0;
  qmd3d_tl_vertex last[16] = {};
  int state_changes = 0;
  int texture_loads = 0;
};
qmd3d_stats& qmd3d_get_stats();
class tex_cache;
tex_cache* qmd3d_texture_cache();
// Detection again on the next call (tests).
void qmd3d_reset_detection();
