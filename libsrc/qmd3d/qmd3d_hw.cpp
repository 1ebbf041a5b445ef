/*
 * Draws the 3D scene through fixed-function OpenGL into an offscreen framebuffer the size of a
 * 16-bit canvas. A set-up function picks a texture slot and a polygon routine, the routine turns
 * p3d points into screen vertices, and draw_tl sends them as a fan. The canvas is uploaded lazily
 * before the first GL drawing and read back at the scene's end or on a sync, so 2D and 3D drawing
 * can alternate. Device, renderer state and textures are three shared globals. qmd3d_init must
 * succeed first, with the 16-bit canvas current, and drawing reaches GL only between
 * qmd3d_begin_scene and qmd3d_end_scene.
 */
#include "qmd3d/qmd3d_hw.h"

#include <epoxy/gl.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "g2/arena.h"
#include "g2/palette.h"
#include "platform/gl.h"
#include "platform/msgbox.h"
#include "qmd3d/canvas_prims.h"
#include "qmd3d/tex_cache.h"

namespace {

constexpr int kSlots = 1024;
constexpr float kFogDensity = 0.025f;

// The GL objects and the scene bracket. A default-constructed Device means nothing is open, which
// is how a failed start and qmd3d_term leave it.
struct Device {
  platform::GlContext* gl = nullptr;
  GLuint fbo = 0, colour = 0;
  int w = 0, h = 0;
  bool active = false;
  bool in_scene = false;
  // The framebuffer holds the target canvas's pixels (uploaded at the scene's
  // first drawing since the last read-back).
  bool uploaded = false;
  // Borrowed for the length of a scene. Null when the canvas current at the scene's start is not
  // 16-bit or differs in size from the framebuffer; upload and read-back then do nothing.
  gr_canvas* target = nullptr;
};

// Two kinds of values live here: what callers asked for, and what GL was last told (sent_slot and
// the gl_ fields). qmd3d_init resets the whole struct except screen_555.
struct State {
  // Renderer state.
  float off_x = 0, off_y = 0;
  // Clip rectangle in framebuffer pixels, used only by the dots. Other primitives are held inside
  // the canvas by position().
  float clip_l = 0, clip_r = 0, clip_t = 0, clip_b = 0;
  bool rgb_mode = false;
  int alpha = 255;
  const std::uint8_t* remap = nullptr;
  // The 16-bit colours textures and palette colours are drawn in: null for
  // the palette's own.
  const std::uint16_t* colours = nullptr;
  // A negative slot draws untextured. With -2, draw_tl first asks the texture cache to complete
  // its pending work.
  int slot = -1;        // chosen by the last set-up
  // -3 matches neither a real slot nor the -1 and -2 states, so the next select_texture_slot is
  // certain to send.
  int sent_slot = -3;   // last sent to the device (-3: nothing yet)
  bool alpha_blend = false;
  bool colour_key = false;
  bool fog = false;
  float fog_density = kFogDensity;
  std::uint32_t fog_colour = 0;
  bool screen_555 = false;
  int (*routine)(int, p3d_point**) = nullptr;
  // Sent GL state, so that only changes go out.
  int gl_blend = -1, gl_key = -1, gl_fog = -1, gl_tex = -1;
};

// Parallel arrays indexed by cache slot, plus the budget that drv_load charges. For a slot that
// holds a GL texture, cost is the amount to give back when it is released.
struct Textures {
  GLuint tex[kSlots] = {};
  bool keyed[kSlots] = {};
  // The index map each texture was loaded through (0: none).
  std::uint64_t map[kSlots] = {};
  int cost[kSlots] = {};
  gr_bitmap* bitmap[kSlots] = {};
  std::uint16_t colours[256] = {};
  // Colour table with four bits each of alpha, red, green and blue, used instead of the palette
  // colours when the canvas fill is FILL_BLEND.
  const std::uint16_t* alt = nullptr;
  int budget = 4 * 1024 * 1024;
  int used = 0;
  std::unique_ptr<tex_cache> cache;
  gr_bitmap checker{};
  std::uint8_t checker_bits[256] = {};
};

Device D;
State S;
Textures T;
qmd3d_stats g_stats;
// -2 means detection has not run, -1 that it found nothing usable, 1 that one device is described
// in g_device.
int g_detected = -2;
qmd3d_device_info g_device{};

// ---- helpers ----

bool make_current() { return D.gl && platform::GlMakeCurrent(D.gl); }

const std::uint8_t* palette() { return gr_get_pal(); }

// Packs to 0xAARRGGBB without masking, so each part must already be within 0..255 or it spills
// into its neighbour.
std::uint32_t pack(int a, int r, int g, int b) {
  return std::uint32_t(a) << 24 | std::uint32_t(r) << 16 | std::uint32_t(g) << 8 | std::uint32_t(b);
}

// An index as the polygons draw it: through the texture remap (the light of
// the phase), then through the 3D context's fog remap while that is on.
std::uint32_t mapped_index(std::uint32_t index) {
  // Canvas colours can be wider than a byte; the mask keeps the lookups inside 256-entry tables.
  index &= 0xFF;
  if (S.remap) index = S.remap[index];
  if (const std::uint8_t* fog = p3d_active_fog_remap()) index = fog[index];
  return index;
}

// A name for the index map and colours in force: 0 when indices draw as
// they are in the palette's colours.
std::uint64_t map_key() {
  // Hashes what the 256 indices finally map to rather than the table addresses, so a table
  // rewritten in place also gets a new name. The price is a 256-step loop on each call with a map
  // in force.
  const std::uint8_t* fog = p3d_active_fog_remap();
  if (!S.remap && !fog && !S.colours) return 0;
  std::uint64_t h = 1469598103934665603ull;
  for (std::uint32_t i = 0; i < 256; ++i) {
    const std::uint32_t k = mapped_index(i);
    // The extra bit 16 keeps a 16-bit colour apart from a plain index: colour 5 enters the hash as
    // 0x10005, index 5 as 5.
    h = (h ^ (S.colours ? S.colours[k] | 0x10000u : k)) * 1099511628211ull;
  }
  // Setting the low bit keeps the result non-zero, because 0 is reserved for unmapped indices.
  return h | 1;
}

void expand(std::uint16_t c, bool alpha_format, std::uint8_t* out);

// Palette colour of an index (remapped when a remap table is set).
void palette_rgb(std::uint32_t index, int* r, int* g, int* b) {
  index = mapped_index(index);
  if (S.colours) {
    std::uint8_t rgba[4];
    expand(S.colours[index], false, rgba);
    *r = rgba[0], *g = rgba[1], *b = rgba[2];
    return;
  }
  const std::uint8_t* p = palette();
  *r = p[3 * index];
  *g = p[3 * index + 1];
  *b = p[3 * index + 2];
}

// Colour of flat drawing with the current alpha, taken from the canvas. In RGB mode the canvas
// colour is 0xRRGGBB and skips the palette and the remaps.
std::uint32_t current_colour() {
  const gr_canvas* c = gr_get_canvas();
  if (!c) return pack(S.alpha, 255, 255, 255);
  std::uint32_t col = c->colour;
  if (S.rgb_mode) {
    if (c->fill == FILL_SOLID) col = std::uint32_t(c->fill_param);
    return std::uint32_t(S.alpha) << 24 | (col & 0xFFFFFF);
  }
  std::uint32_t index = mapped_index(col);
  // The canvas's own remap comes last, after the texture and fog remaps. A solid fill replaces the
  // index outright, so none of the remaps touch it.
  if (c->fill == FILL_REMAP && c->fill_param) index = reinterpret_cast<const std::uint8_t*>(c->fill_param)[index];
  else if (c->fill == FILL_SOLID) index = std::uint32_t(c->fill_param) & 0xFF;
  if (S.colours) {
    std::uint8_t rgba[4];
    expand(S.colours[index], false, rgba);
    return pack(S.alpha, rgba[0], rgba[1], rgba[2]);
  }
  const std::uint8_t* p = palette();
  return pack(S.alpha, p[3 * index], p[3 * index + 1], p[3 * index + 2]);
}

void send_blend() {
  // Blending is on for either reason, so turning one of them off must not disable it while the
  // other still holds.
  const int want = (S.alpha_blend || S.colour_key) ? 1 : 0;
  if (want == S.gl_blend) return;
  S.gl_blend = want;
  ++g_stats.state_changes;
  if (want) glEnable(GL_BLEND);
  else glDisable(GL_BLEND);
}

void set_colour_key(bool on) {
  // Both the wish and the sent value must match before the call can be skipped; after begin_state
  // the sent value is -1, so the first call always goes out.
  if (S.colour_key == on && S.gl_key == int(on)) return;
  S.colour_key = on;
  S.gl_key = on;
  ++g_stats.state_changes;
  // The key is an alpha test of texel 0 (alpha 0); keyed textures filter nearest.
  if (on) glEnable(GL_ALPHA_TEST);
  else glDisable(GL_ALPHA_TEST);
  send_blend();
}

void apply_filter() {
  // Linear filtering would mix the alpha-0 holes into neighbouring texels and smear the edges of
  // the cut-out.
  const GLint f = S.colour_key ? GL_NEAREST : GL_LINEAR;
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, f);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, f);
}

// Binds a slot's texture, or turns texturing off for a negative slot. The order matters:
// apply_filter sets parameters of the bound texture and reads the colour key, so it has to follow
// both.
void select_texture_slot(int slot) {
  if (slot == S.sent_slot) return;
  S.sent_slot = slot;
  ++g_stats.state_changes;
  if (slot < 0) {
    glDisable(GL_TEXTURE_2D);
    set_colour_key(false);
    return;
  }
  glEnable(GL_TEXTURE_2D);
  glBindTexture(GL_TEXTURE_2D, T.tex[slot]);
  set_colour_key(T.keyed[slot]);
  apply_filter();
}

// ---- texture manager ----

int tex_free() { return T.budget - T.used; }

// Converts the palette to 16-bit colours in the screen's layout. expand() decodes with the same
// screen_555 flag, so the table must be rebuilt after that flag changes.
void build_colour_table() {
  const std::uint8_t* p = palette();
  if (S.screen_555) gr_fill_pal15_table(T.colours, p);
  else gr_fill_pal16_table(T.colours, p);
}

void expand(std::uint16_t c, bool alpha_format, std::uint8_t* out) {
  // Alpha sits in the top four bits. Multiplying by 17 spreads 0..15 evenly over 0..255: 15 gives
  // 255 and 8 gives 136, so 0x8F00 becomes red 255 with alpha 136.
  if (alpha_format) {
    out[0] = std::uint8_t(((c >> 8) & 15) * 17);
    out[1] = std::uint8_t(((c >> 4) & 15) * 17);
    out[2] = std::uint8_t((c & 15) * 17);
    out[3] = std::uint8_t((c >> 12) * 17);
    return;
  }
  if (S.screen_555) {
    const int r = (c >> 10) & 31, g = (c >> 5) & 31, b = c & 31;
    // The top bits are repeated at the bottom so that full intensity stays full: 31 gives 248 | 7
    // = 255, where a plain shift would stop at 248.
    out[0] = std::uint8_t(r << 3 | r >> 2);
    out[1] = std::uint8_t(g << 3 | g >> 2);
    out[2] = std::uint8_t(b << 3 | b >> 2);
  } else {
    const int r = c >> 11, g = (c >> 5) & 63, b = c & 31;
    out[0] = std::uint8_t(r << 3 | r >> 2);
    // Green has six bits here, so the shifts differ: 63 gives 252 | 3 = 255.
    out[1] = std::uint8_t(g << 2 | g >> 4);
    out[2] = std::uint8_t(b << 3 | b >> 2);
  }
  out[3] = 255;
}

// Deletes the slot's texture and returns its cost to the budget. The GL context must be current.
// An empty slot gives nothing back, so a repeated call is harmless to the count.
void release_slot_objects(int slot) {
  if (T.tex[slot]) {
    glDeleteTextures(1, &T.tex[slot]);
    T.tex[slot] = 0;
    T.used -= T.cost[slot];
  }
  T.cost[slot] = 0;
  T.keyed[slot] = false;
  T.map[slot] = 0;
  T.bitmap[slot] = nullptr;
}

// Converts a bitmap to RGBA and makes it the slot's texture. Returns the free budget in bytes, or
// -1 when the input is unusable, the budget is too small or GL fails.
int drv_load(int slot, gr_bitmap* bm) {
  if (slot < 0 || slot >= kSlots || !bm || !bm->bits || bm->w <= 0 || bm->h <= 0) return -1;
  const gr_canvas* c = gr_get_canvas();
  const bool alpha_format = c && c->fill == FILL_BLEND && T.alt;
  const bool keyed = !alpha_format && (bm->flags & BMF_TRANS);
  // Deleting a bound texture unbinds it, and GL may reuse its name, so a remembered binding to
  // this slot would be false.
  if (S.sent_slot == slot) S.sent_slot = -3;
  // The old texture goes before the budget is checked, so its bytes count as free for the new one.
  // The consequence is that a failed load leaves the slot empty.
  release_slot_objects(slot);
  // Two bytes a texel, as the 16-bit texture formats take.
  const int cost = bm->w * bm->h * 2;
  // A 256 by 256 texture costs 131,072 bytes, so the default 4 MB budget holds 32 of them. GL is
  // given RGBA8 data, so this is an accounting figure and not the memory really used.
  if (cost > tex_free()) return -1;
  std::vector<std::uint8_t> rgba(std::size_t(bm->w) * std::size_t(bm->h) * 4);
  const std::uint16_t* table = alpha_format ? T.alt : S.colours ? S.colours : T.colours;
  for (int y = 0; y < bm->h; ++y)
    for (int x = 0; x < bm->w; ++x) {
      std::uint8_t t = bm->bits[std::size_t(y) * bm->row + std::size_t(x)];
      std::uint8_t* o = &rgba[(std::size_t(y) * std::size_t(bm->w) + std::size_t(x)) * 4];
      // Transparency is decided by the index as stored in the bitmap. After the remap, index 0 may
      // have become another one, or another one may have become 0.
      const std::uint8_t raw = t;
      if (!alpha_format) t = std::uint8_t(mapped_index(t));
      expand(table[t], alpha_format, o);
      if (keyed && raw == 0) o[3] = 0;
    }
  GLuint id = 0;
  glGenTextures(1, &id);
  if (!id) return -1;
  glBindTexture(GL_TEXTURE_2D, id);
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, bm->w, bm->h, 0, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_REPEAT);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_REPEAT);
  // Nothing has been recorded for the slot yet, so on an error deleting the new name is enough to
  // leave the budget unchanged.
  if (glGetError() != GL_NO_ERROR) {
    glDeleteTextures(1, &id);
    return -1;
  }
  T.tex[slot] = id;
  T.keyed[slot] = keyed;
  // The alpha format ignores the index map, so its name is 0; use_texture compares with the same
  // rule.
  T.map[slot] = alpha_format ? 0 : map_key();
  T.cost[slot] = cost;
  T.bitmap[slot] = bm;
  T.used += cost;
  ++g_stats.texture_loads;
  return tex_free();
}

// If the released slot was the chosen one, drawing falls back to untextured instead of naming a
// deleted texture.
int drv_release(int slot) {
  if (slot >= 0 && slot < kSlots) {
    if (S.sent_slot == slot) S.sent_slot = -3;
    if (S.slot == slot) S.slot = -1;
    release_slot_objects(slot);
  }
  return tex_free();
}

void drv_select(int slot) { S.slot = slot; }
int drv_bytes_per_texel() { return 2; }
// Forgets the owner only. The GL texture and its cost stay until the slot is loaded again or
// released.
void drv_slot_freed(int slot) {
  if (slot >= 0 && slot < kSlots) T.bitmap[slot] = nullptr;
}
void drv_flush() {}

// The callbacks through which the texture cache works on the slots here; it decides what to load,
// these functions do it.
const tex_cache_driver kDriver = {drv_load, drv_release, drv_select, drv_bytes_per_texel, drv_slot_freed, drv_flush};

// A 16 by 16 red and green checkerboard handed to the cache at its start. The two colours are the
// nearest palette entries at that moment.
void make_checker() {
  const int red = qmd3d_nearest_color(180, 10, 10), green = qmd3d_nearest_color(10, 180, 10);
  for (int i = 0; i < 16; ++i)
    for (int j = 0; j < 16; ++j) T.checker_bits[i * 16 + j] = std::uint8_t((i + j) & 1 ? red : green);
  gr_init_bitmap(&T.checker, T.checker_bits, BMT_FLAT8, 0, 16, 16);
  T.checker.cache_slot = -1;
}

// The colour table and the checker must be ready before the cache starts, since the cache receives
// the checker and loads go through that table.
void tex_init() {
  build_colour_table();
  for (int i = 0; i < kSlots; ++i) T.tex[i] = 0, T.cost[i] = 0, T.keyed[i] = false, T.bitmap[i] = nullptr;
  T.used = 0;
  make_checker();
  T.cache = std::make_unique<tex_cache>(&kDriver);
  T.cache->init(&T.checker, kSlots);
}

void tex_term() {
  // The cache ends first because it works through the driver's slots; the loop then deletes
  // whatever textures are left. The GL context must still be current.
  if (T.cache) T.cache->term();
  T.cache.reset();
  for (int i = 0; i < kSlots; ++i) release_slot_objects(i);
  T.used = 0;
}

// ---- vertices and drawing ----

inline float clampf(float v, float lo, float hi) { return std::max(lo, std::min(v, hi)); }

// Turns 16.16 screen coordinates into pixel-centre floats: x = 10.0 becomes 10.5. The sum is done
// in double so that adding the half cannot overflow. Clamping comes before the offset because the
// clip rectangle is in canvas coordinates.
void position(qmd3d_tl_vertex& v, fix sx, fix sy) {
  const gr_canvas* c = gr_get_canvas();
  double x = double(sx) + 0x8000, y = double(sy) + 0x8000;
  if (c) {
    x = std::clamp(x, double(c->clip.left), double(c->clip.right));
    y = std::clamp(y, double(c->clip.top), double(c->clip.bottom));
  }
  v.sx = float(x / 65536.0) + S.off_x;
  v.sy = float(y / 65536.0) + S.off_y;
}

void record(const qmd3d_tl_vertex* v, int n) {
  ++g_stats.fans;
  g_stats.last_count = n;
  // Fans longer than 16 vertices keep their true count in last_count but only their first 16
  // vertices.
  for (int i = 0; i < n && i < 16; ++i) g_stats.last[i] = v[i];
}

// The scene's drawing starts from what 2D drawing left in the canvas: it is
// uploaded at the first GL drawing after the scene's start or a read-back, so
// 2D drawn between 3D brackets is kept.
void upload_target() {
  if (D.uploaded || !D.target) return;
  D.uploaded = true;
  // The canvas row is in bytes and GL counts in pixels of two bytes: a row of 1280 bytes is 640
  // pixels.
  glPixelStorei(GL_UNPACK_ROW_LENGTH, D.target->bm.row / 2);
  glPixelStorei(GL_UNPACK_ALIGNMENT, 2);
  glWindowPos2i(0, 0);
  // Texturing, blending, alpha test and fog also apply to glDrawPixels and would alter the copied
  // pixels. They are saved and restored directly in GL, so the sent values in S stay true.
  const GLboolean tex = glIsEnabled(GL_TEXTURE_2D), blend = glIsEnabled(GL_BLEND), alpha = glIsEnabled(GL_ALPHA_TEST),
                  fog = glIsEnabled(GL_FOG);
  glDisable(GL_TEXTURE_2D);
  glDisable(GL_BLEND);
  glDisable(GL_ALPHA_TEST);
  glDisable(GL_FOG);
  if (S.screen_555)
    glDrawPixels(D.w, D.h, GL_BGRA, GL_UNSIGNED_SHORT_1_5_5_5_REV, D.target->bm.bits);
  else
    glDrawPixels(D.w, D.h, GL_RGB, GL_UNSIGNED_SHORT_5_6_5, D.target->bm.bits);
  glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
  if (tex) glEnable(GL_TEXTURE_2D);
  if (blend) glEnable(GL_BLEND);
  if (alpha) glEnable(GL_ALPHA_TEST);
  if (fog) glEnable(GL_FOG);
}

// Back into the canvas, when GL drew into it since the upload.
void read_back_target() {
  // Every GL drawing uploads first, so a cleared flag means the canvas is already up to date and
  // the slow read can be skipped.
  if (!D.uploaded || !D.target) return;
  // Clearing the flag makes the next GL drawing upload again, which picks up 2D drawn in between.
  D.uploaded = false;
  glFinish();
  glPixelStorei(GL_PACK_ROW_LENGTH, D.target->bm.row / 2);
  glPixelStorei(GL_PACK_ALIGNMENT, 2);
  if (S.screen_555)
    glReadPixels(0, 0, D.w, D.h, GL_BGRA, GL_UNSIGNED_SHORT_1_5_5_5_REV, D.target->bm.bits);
  else
    glReadPixels(0, 0, D.w, D.h, GL_RGB, GL_UNSIGNED_SHORT_5_6_5, D.target->bm.bits);
  glPixelStorei(GL_PACK_ROW_LENGTH, 0);
}

// One fan of transformed-and-lit vertices: clip-space (x·q, y·q, 0, q) with
// q = 1/rhw makes colours, texture coordinates and fog perspective-correct.
void draw_tl(const qmd3d_tl_vertex* v, int n) {
  if (n < 3) return;
  // Counted before the scene test, so the statistics include fans submitted outside a scene, which
  // are not drawn.
  record(v, n);
  if (!D.in_scene) return;
  // This has to come before the slot is read below, so that the cache can finish its pending work
  // first.
  if (S.slot == -2 && T.cache) T.cache->complete_pending();
  upload_target();
  select_texture_slot(S.slot);
  send_blend();
  glBegin(GL_TRIANGLE_FAN);
  for (int i = 0; i < n; ++i) {
    const std::uint32_t c = v[i].diffuse;
    glColor4ub(GLubyte(c >> 16), GLubyte(c >> 8), GLubyte(c), GLubyte(c >> 24));
    glTexCoord2f(v[i].tu, v[i].tv);
    glFogCoordf(v[i].sz);
    // The floor avoids a division by zero and limits q to a million. With rhw 0.25, q is 4: sx 100
    // goes out as 400 and GL's division by w brings it back to 100.
    const float rhw = v[i].rhw > 1e-6f ? v[i].rhw : 1e-6f;
    const float q = 1.0f / rhw;
    glVertex4f(v[i].sx * q, v[i].sy * q, 0, q);
  }
  glEnd();
}

qmd3d_tl_vertex* temp_vertices(int n) {
  return static_cast<qmd3d_tl_vertex*>(p3d_temp_alloc(sizeof(qmd3d_tl_vertex) * std::size_t(n)));
}

// Shared body of the four polygon routines. Kind 0 is flat colour, 1 lit colour, 2 texture, 3 lit
// texture. Returns 0 when the fan was submitted and 16 when it was not.
int poly_common(int n, p3d_point** pts, int kind) {
  if (n < 3) return 16;
  qmd3d_tl_vertex* v = temp_vertices(n);
  if (!v) return 16;  // the arena is full: the polygon is not drawn
  const std::uint32_t colour = current_colour();
  int pr = 0, pg = 0, pb = 0;
  if (kind == 1) palette_rgb(gr_get_canvas() ? gr_get_canvas()->colour : 0, &pr, &pg, &pb);
  for (int i = 0; i < n; ++i) {
    const p3d_point* p = pts[i];
    qmd3d_tl_vertex& t = v[i];
    position(t, p->sv.x, p->sv.y);
    t.sz = p->z;
    t.rhw = p->sv.w;
    // draw_tl does not send this field to GL; it shows up only in the recorded vertices.
    t.specular = 0xFF000000u;
    t.tu = t.tv = 0;
    // Intensities above 1 give full colour, not overflow.
    const float in = clampf(p->sv.i, 0, 1);
    switch (kind) {
      case 0: t.diffuse = colour; break;
      case 1:
        // Intensity scales the palette colour: a red of 200 at 0.5 gives 100. Lit colours are
        // opaque whatever the current alpha is.
        t.diffuse = pack(255, int(float(pr) * in), int(float(pg) * in), int(float(pb) * in));
        break;
      case 2:
        // White leaves the texel unchanged, because the texture environment multiplies the two.
        t.diffuse = 0xFFFFFFFFu;
        t.tu = p->sv.u;
        t.tv = p->sv.v;
        break;
      default: {
        // Light reaches a texture as a grey that multiplies the texel; intensity 0.5 gives 127,
        // about half brightness.
        const int g = int(255.0f * in);
        t.diffuse = pack(255, g, g, g);
        t.tu = p->sv.u;
        t.tv = p->sv.v;
      }
    }
  }
  draw_tl(v, n);
  p3d_temp_free(v);
  return 0;
}

int plain_poly(int n, p3d_point** p) { return poly_common(n, p, 0); }
int lit_poly(int n, p3d_point** p) { return poly_common(n, p, 1); }
int tex_poly(int n, p3d_point** p) { return poly_common(n, p, 2); }
int lit_tex_poly(int n, p3d_point** p) { return poly_common(n, p, 3); }

void setup_plain(p3d_source) {
  S.slot = -1;
  S.routine = plain_poly;
}
void setup_lit(p3d_source) {
  S.slot = -1;
  S.routine = lit_poly;
}
// A texture loaded through another index map than the one in force now (a
// phase's light, the sky's fog) loads again, so it never shows in the colours
// of an earlier pass.
void use_texture(gr_bitmap* bm) {
  if (!T.cache) return;
  if (bm && (bm->flags & BMF_CACHED) && bm->cache_slot >= 0 && bm->cache_slot < kSlots) {
    const int slot = bm->cache_slot;
    const gr_canvas* c = gr_get_canvas();
    const bool alpha_format = c && c->fill == FILL_BLEND && T.alt;
    // The slot may have gone to another bitmap since, so ownership is checked before the map name.
    // Dropping the texture makes the use() below load it through the present map.
    if (T.bitmap[slot] == bm && T.map[slot] != (alpha_format ? 0 : map_key())) T.cache->drop(bm);
  }
  T.cache->use(bm);
}
void setup_tex(p3d_source src) {
  use_texture(reinterpret_cast<gr_bitmap*>(src));
  S.routine = tex_poly;
}
void setup_lit_tex(p3d_source src) {
  use_texture(reinterpret_cast<gr_bitmap*>(src));
  S.routine = lit_tex_poly;
}

// Maps a primitive kind to its set-up: 1 is lit, 8 and 12 textured, 9 and 13 lit textured, and the
// remaining ones plain.
constexpr p3d_setup_fn kind_setup(int kind) {
  return kind == 1 ? setup_lit : (kind == 8 || kind == 12) ? setup_tex : (kind == 9 || kind == 13) ? setup_lit_tex : setup_plain;
}
#define QMD3D_K(k) kind_setup(k), kind_setup(k)
// Each kind fills two neighbouring entries, so entries 2 and 3 are kind 1, and 16 and 17 are kind
// 8.
const p3d_setup_fn kSceneSetup[P3D_SETUP_ENTRIES] = {QMD3D_K(0),  QMD3D_K(1),  QMD3D_K(2),  QMD3D_K(3),
                                                     QMD3D_K(4),  QMD3D_K(5),  QMD3D_K(6),  QMD3D_K(7),
                                                     QMD3D_K(8),  QMD3D_K(9),  QMD3D_K(10), QMD3D_K(11),
                                                     QMD3D_K(12), QMD3D_K(13), QMD3D_K(14), QMD3D_K(15)};
#undef QMD3D_K

int scene_poly(int n, p3d_point** pts) {
  p3d_library& l = p3d_lib();
  // Set-up is lazy: changing the texture remap or colours only marks it dirty, and the next
  // polygon runs it once. It must run before the call below, since it is what chooses S.slot and
  // S.routine.
  if (l.setup_dirty) {
    if (l.setup) l.setup(l.current ? l.current->source : 0);
    l.setup_dirty = false;
  }
  return S.routine ? S.routine(n, pts) : 16;
}
int scene_dot(p3d_point*) { return 16; }

// Sutherland-Hodgman of TL vertices against the clip rectangle (dots).
int clip_tl(const qmd3d_tl_vertex* in, int n, qmd3d_tl_vertex* out, int cap) {
  // Each side takes the polygon in a and writes the kept part to b, then the two swap. An empty
  // result ends the loop early.
  std::vector<qmd3d_tl_vertex> a(in, in + n), b;
  const float bounds[4] = {S.clip_l, S.clip_r, S.clip_t, S.clip_b};
  for (int side = 0; side < 4 && !a.empty(); ++side) {
    b.clear();
    auto inside = [&](const qmd3d_tl_vertex& v) {
      switch (side) {
        case 0: return v.sx >= bounds[0];
        case 1: return v.sx <= bounds[1];
        case 2: return v.sy >= bounds[2];
        default: return v.sy <= bounds[3];
      }
    };
    for (std::size_t i = 0; i < a.size(); ++i) {
      // The previous vertex, wrapping from the first to the last so that the closing edge is
      // clipped too.
      const qmd3d_tl_vertex& p = a[(i + a.size() - 1) % a.size()];
      const qmd3d_tl_vertex& q = a[i];
      if (inside(p) != inside(q)) {
        // Ordered ends, so that shared edges give the same point.
        const qmd3d_tl_vertex& e0 = (p.sx < q.sx || (p.sx == q.sx && p.sy < q.sy)) ? p : q;
        const qmd3d_tl_vertex& e1 = &e0 == &p ? q : p;
        const bool vertical = side < 2;
        const float bound = bounds[side];
        const float den = vertical ? e1.sx - e0.sx : e1.sy - e0.sy;
        // Fraction of the way from e0 to the bound: with ends at 10 and 30 and a bound of 15, t is
        // 0.25.
        const float t = den != 0 ? ((vertical ? bound - e0.sx : bound - e0.sy) / den) : 0;
        // Only position and diffuse are interpolated; depth, rhw and texture coordinates are
        // copied from one end. That suits dots, whose vertices share those values.
        qmd3d_tl_vertex r = e0;
        if (vertical) {
          r.sx = bound;
          r.sy = e0.sy + (e1.sy - e0.sy) * t;
        } else {
          r.sy = bound;
          r.sx = e0.sx + (e1.sx - e0.sx) * t;
        }
        std::uint32_t d = 0;
        // Interpolates the four colour bytes one by one, alpha included, so that a soft edge fades
        // correctly up to the cut.
        for (int k = 0; k < 32; k += 8) {
          const float c0 = float((e0.diffuse >> k) & 0xFF), c1 = float((e1.diffuse >> k) & 0xFF);
          d |= std::uint32_t(c0 + (c1 - c0) * t) << k;
        }
        r.diffuse = d;
        b.push_back(r);
      }
      if (inside(q)) b.push_back(q);
    }
    std::swap(a, b);
  }
  const int m = std::min(int(a.size()), cap);
  std::copy(a.begin(), a.begin() + m, out);
  return m;
}

// Puts the fixed-function state in place at the start and again for each scene. Needs D.w, D.h and
// S.fog_density to be set already.
void begin_state() {
  glDisable(GL_DEPTH_TEST);
  glDisable(GL_CULL_FACE);
  glDisable(GL_LIGHTING);
  glShadeModel(GL_SMOOTH);
  glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
  glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
  glAlphaFunc(GL_GREATER, 0.5f);
  glFogi(GL_FOG_MODE, GL_EXP);
  glFogf(GL_FOG_DENSITY, S.fog_density);
  glFogi(GL_FOG_COORD_SRC, GL_FOG_COORD);
  glHint(GL_PERSPECTIVE_CORRECTION_HINT, GL_NICEST);
  glMatrixMode(GL_PROJECTION);
  glLoadIdentity();
  // Row 0 of the canvas is row 0 of the framebuffer: reads and writes keep
  // the canvas's memory order.
  glOrtho(0, D.w, 0, D.h, -1, 1);
  glMatrixMode(GL_MODELVIEW);
  glLoadIdentity();
  // Forgets what was sent, so that the next setting of each state reaches GL even if its value has
  // not changed.
  S.gl_blend = S.gl_key = S.gl_fog = S.gl_tex = -1;
  S.sent_slot = -3;
}

void fail_reason(std::string* why, const std::string& text) {
  if (why) *why = text;
}

}  // namespace

// ---- devices ----

int qmd3d_detect_devices() {
  // The answer is kept, failure included, until qmd3d_reset_detection; the probing context is made
  // at most once in between.
  if (g_detected != -2) return g_detected;
  g_detected = -1;
  std::string why;
  platform::GlContext* c = platform::GlContextCreate(&why);
  if (!c) return g_detected;
  const int version = epoxy_gl_version();
  const char* renderer = reinterpret_cast<const char*>(glGetString(GL_RENDERER));
  // RGB colour, 16-bit rendering, Gouraud shading, alpha textures, texture
  // memory and fog: GL 1.4's fog coordinates and framebuffer objects cover them.
  const bool fbo = version >= 30 || epoxy_has_gl_extension("GL_ARB_framebuffer_object") ||
                   epoxy_has_gl_extension("GL_EXT_framebuffer_object");
  if (version >= 14 && fbo && renderer) {
    g_device = qmd3d_device_info{};
    // The text has 15 characters, so with its terminating zero it fills the 16 bytes exactly.
    std::memcpy(g_device.guid, "qmd3d-gl-device", 16);
    g_device.description = renderer;
    g_detected = 1;
  }
  platform::GlContextDestroy(c);
  return g_detected;
}

void qmd3d_reset_detection() { g_detected = -2; }

bool qmd3d_get_device(int n, qmd3d_device_info* entry) {
  // Does not start detection itself: before qmd3d_detect_devices has found a device it returns
  // false. Only entry 0 exists.
  if (g_detected < 1 || n != 0) return false;
  if (entry) *entry = g_device;
  return true;
}

// Opens the device for the current canvas, which fixes the framebuffer's size. On failure it
// returns false with the reason in why, if given. An open device is closed first.
bool qmd3d_init(int device, std::string* why) {
  if (D.active) qmd3d_term();
  if (qmd3d_detect_devices() < 1 || device != 0) {
    fail_reason(why, "no hardware 3D device");
    return false;
  }
  gr_canvas* c = gr_get_canvas();
  if (!c || c->bm.type != BMT_FLAT16 || c->bm.w <= 0 || c->bm.h <= 0) {
    fail_reason(why, "hardware 3D needs a 16-bit screen");
    return false;
  }
  std::string reason;
  D.gl = platform::GlContextCreate(&reason);
  if (!D.gl) {
    fail_reason(why, "the 3D device cannot be made: " + reason);
    return false;
  }
  D.w = c->bm.w;
  D.h = c->bm.h;
  glGenFramebuffers(1, &D.fbo);
  glGenRenderbuffers(1, &D.colour);
  glBindRenderbuffer(GL_RENDERBUFFER, D.colour);
  glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, D.w, D.h);
  glBindFramebuffer(GL_FRAMEBUFFER, D.fbo);
  glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, D.colour);
  if (glCheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE || glGetError() != GL_NO_ERROR) {
    // Nothing half made stays behind: the caller draws in software.
    fail_reason(why, "the 3D device's frame buffer cannot be made");
    // The objects are deleted while their context still exists; resetting D afterwards drops the
    // stale names.
    glDeleteRenderbuffers(1, &D.colour);
    glDeleteFramebuffers(1, &D.fbo);
    platform::GlContextDestroy(D.gl);
    D = Device{};
    return false;
  }
  glViewport(0, 0, D.w, D.h);
  // The pixel layout belongs to the screen and is set from outside, so it survives the reset of
  // the other state.
  const bool s555 = S.screen_555;
  S = State{};
  S.screen_555 = s555;
  S.clip_l = float(c->clip.left) / 65536.0f;
  S.clip_r = float(c->clip.right) / 65536.0f;
  S.clip_t = float(c->clip.top) / 65536.0f;
  S.clip_b = float(c->clip.bottom) / 65536.0f;
  begin_state();
  // Must be set before the scene below, because qmd3d_begin_scene returns at once on an inactive
  // device.
  D.active = true;
  tex_init();
  // One scene to set the states up.
  qmd3d_begin_scene(0);
  qmd3d_end_scene();
  return true;
}

bool qmd3d_active() { return D.active; }

bool qmd3d_start_hardware(int device) {
  std::string why;
  if (qmd3d_init(device, &why)) return true;
  platform::MessageBox("Hardware 3D", "Hardware 3D could not be started: " + why + ".\nThe flight is drawn in software.");
  return false;
}

void qmd3d_term() {
  if (!D.active) return;
  // GL deletes objects in whichever context is current, so ours is selected before the textures
  // and buffers go.
  make_current();
  tex_term();
  glDeleteRenderbuffers(1, &D.colour);
  glDeleteFramebuffers(1, &D.fbo);
  platform::GlContextDestroy(D.gl);
  D = Device{};
}

// ---- scenes ----

void qmd3d_begin_scene(int frame) {
  if (!D.active || !make_current()) return;
  gr_canvas* c = gr_get_canvas();
  // The canvas is matched by type and size, because the transfers copy D.w by D.h 16-bit pixels.
  D.target = c && c->bm.type == BMT_FLAT16 && c->bm.w == D.w && c->bm.h == D.h ? c : nullptr;
  D.uploaded = false;
  glBindFramebuffer(GL_FRAMEBUFFER, D.fbo);
  begin_state();
  if (D.target) {
    // The offset is added here because clip_tl and the dots compare positions that position() has
    // already shifted.
    S.clip_l = float(c->clip.left) / 65536.0f + S.off_x;
    S.clip_r = float(c->clip.right) / 65536.0f + S.off_x;
    S.clip_t = float(c->clip.top) / 65536.0f + S.off_y;
    S.clip_b = float(c->clip.bottom) / 65536.0f + S.off_y;
  }
  // Set before the fog call, which otherwise would only store the wish and not switch GL.
  D.in_scene = true;
  qmd3d_set_fog(false);
  if (T.cache) T.cache->begin_frame(frame);
}

void qmd3d_end_scene() {
  if (!D.active || !D.in_scene) return;
  // Cleared before the read-back, so the scene counts as closed even when the context cannot be
  // made current.
  D.in_scene = false;
  if (make_current()) read_back_target();
  D.uploaded = false;
  D.target = nullptr;
}

// Brings the canvas up to date in the middle of a scene, for code that reads it or draws 2D into
// it.
void qmd3d_sync_canvas() {
  if (!D.active || !D.in_scene || !make_current()) return;
  read_back_target();
}

// Routes the p3d pipeline's polygons and lines here, then makes it choose its primitives again so
// that earlier choices do not linger.
void qmd3d_install_scene_prims() {
  p3d_set_driver_prims(kSceneSetup, scene_poly, qmd3d_draw_line, scene_dot);
  p3d_reselect_all();
}

void qmd3d_clear(std::uint32_t colour) {
  gr_canvas* c = gr_get_canvas();
  if (!c) return;
  // The canvas colour changes even when no scene is open; only the GL clear depends on the scene.
  c->colour = colour;
  int r, g, b;
  palette_rgb(colour, &r, &g, &b);
  if (!D.in_scene) return;
  // Needed although the clear covers the pixels: it marks the framebuffer as in use. Otherwise the
  // next polygon would upload the old canvas over the clear, and a read-back would be skipped.
  upload_target();
  const int x = int(S.off_x), y = int(S.off_y);
  // glClear ignores the viewport, so the scissor limits it to the canvas rectangle at the current
  // offset.
  glEnable(GL_SCISSOR_TEST);
  glScissor(x, y, c->bm.w, c->bm.h);
  glClearColor(float(r) / 255, float(g) / 255, float(b) / 255, 1);
  glClear(GL_COLOR_BUFFER_BIT);
  glDisable(GL_SCISSOR_TEST);
}

int qmd3d_draw_poly2d(int n, gr_vertex** v) {
  gr_vertex** out = nullptr;
  const int m = gr_clip_vertices(n, 0, v, &out);
  int r = 16;
  if (m >= 3) {
    if (qmd3d_tl_vertex* t = temp_vertices(m)) {
      const std::uint32_t colour = current_colour();
      for (int i = 0; i < m; ++i) {
        position(t[i], out[i]->x, out[i]->y);
        t[i].sz = 0.5f;
        // With the same rhw at each vertex the perspective division cancels out and interpolation
        // is linear on the screen.
        t[i].rhw = 0.8f;
        t[i].diffuse = colour;
        t[i].specular = 0xFF000000u;
        t[i].tu = t[i].tv = 0;
      }
      // The fan must be untextured, but the pipeline's chosen slot has to survive for its next
      // polygon.
      const int keep = S.slot;
      S.slot = -1;
      draw_tl(t, m);
      S.slot = keep;
      p3d_temp_free(t);
      r = 0;
    }
  }
  // The clipper can hand back the caller's own list; only a list it allocated is freed, and after
  // the vertices that were allocated later.
  if (out && out != v) p3d_temp_free(out);
  return r;
}

void qmd3d_select_lit_texture(gr_bitmap* bitmap) {
  setup_lit_tex(reinterpret_cast<p3d_source>(bitmap));
  // The pipeline's own polygons choose their texture again.
  p3d_lib().setup_dirty = true;
}

int qmd3d_draw_lit_poly(int n, gr_vertex** v) {
  gr_vertex** out = nullptr;
  const int m = gr_clip_vertices(n, 4, v, &out);
  int r = 16;
  if (m >= 3) {
    if (qmd3d_tl_vertex* t = temp_vertices(m)) {
      for (int i = 0; i < m; ++i) {
        position(t[i], out[i]->x, out[i]->y);
        // Constant depth and rhw: the texture is mapped without perspective and fog, when on, is
        // uniform over the polygon.
        t[i].sz = 55.0f;
        t[i].rhw = 0.025f;
        const int g = int(255.0f * clampf(out[i]->i, 0, 1));
        t[i].diffuse = pack(255, g, g, g);
        t[i].specular = 0xFF000000u;
        t[i].tu = out[i]->u;
        t[i].tv = out[i]->v;
      }
      draw_tl(t, m);
      p3d_temp_free(t);
      r = 0;
    }
  }
  if (out && out != v) p3d_temp_free(out);
  return r;
}

// Draws the line as a quad one pixel wide, widened across its shorter direction. A level line at
// sy 20.5 covers 20 to 21; a steep one is widened in x.
int qmd3d_draw_line(p3d_point* a, p3d_point* b) {
  qmd3d_tl_vertex v[4];
  qmd3d_tl_vertex e0{}, e1{};
  position(e0, a->sv.x, a->sv.y);
  position(e1, b->sv.x, b->sv.y);
  const bool steep = std::fabs(e1.sy - e0.sy) > std::fabs(e1.sx - e0.sx);
  // Ordering the ends gives the same corners whichever way round the line is passed.
  if (steep ? e1.sy < e0.sy : e1.sx < e0.sx) std::swap(e0, e1);
  const std::uint32_t colour = current_colour();
  const float dx = steep ? 0.5f : 0, dy = steep ? 0 : 0.5f;
  const qmd3d_tl_vertex* ends[4] = {&e0, &e1, &e1, &e0};
  const float sgn[4] = {-1, -1, 1, 1};
  for (int i = 0; i < 4; ++i) {
    v[i] = *ends[i];
    v[i].sx += sgn[i] * dx;
    v[i].sy += sgn[i] * dy;
    // Depth and rhw come from the first point for the whole line, so fog does not vary along it.
    v[i].sz = a->z;
    v[i].rhw = a->sv.w;
    v[i].diffuse = colour;
    v[i].specular = 0xFF000000u;
    v[i].tu = v[i].tv = 0;
  }
  const int keep = S.slot;
  S.slot = -1;
  draw_tl(v, 4);
  S.slot = keep;
  return 0;
}

// Sizes above 2 draw a soft hexagon, smaller ones a small triangle. The centre is clamped by
// position(), but the outer vertices are not, hence the clipping here.
int qmd3d_draw_dot(p3d_point* p, float s) {
  const std::uint32_t colour = current_colour();
  qmd3d_tl_vertex centre{};
  position(centre, p->sv.x, p->sv.y);
  centre.sz = p->z;
  centre.rhw = p->sv.w;
  centre.diffuse = colour | 0xFF000000u;
  centre.specular = 0xFF000000u;
  const int keep = S.slot;
  S.slot = -1;
  auto inside = [&](const qmd3d_tl_vertex& v) {
    return v.sx >= S.clip_l && v.sx <= S.clip_r && v.sy >= S.clip_t && v.sy <= S.clip_b;
  };
  if (s > 2.0f) {
    // A soft hexagon: opaque centre, a ring of six at distance s with alpha 0.
    qmd3d_tl_vertex v[8];
    v[0] = centre;
    const float k = 0.8660254037844f;
    const float ring[6][2] = {{0, -s}, {k * s, -0.5f * s}, {k * s, 0.5f * s}, {0, s}, {-k * s, 0.5f * s}, {-k * s, -0.5f * s}};
    bool all_in = inside(centre);
    for (int i = 0; i < 6; ++i) {
      v[i + 1] = centre;
      v[i + 1].sx += ring[i][0];
      v[i + 1].sy += ring[i][1];
      v[i + 1].diffuse = colour & 0x00FFFFFFu;
      all_in = all_in && inside(v[i + 1]);
    }
    // The fan needs its first ring vertex again at the end to close the sixth triangle.
    v[7] = v[1];
    const bool was = S.alpha_blend;
    // draw_tl sends this through send_blend. The restore below changes only the wish, and GL
    // follows at the next send.
    S.alpha_blend = true;
    if (all_in) {
      draw_tl(v, 8);
    } else {
      for (int i = 1; i < 7; ++i) {
        // Clipped one triangle at a time, since clip_tl would lose the centre vertex as the hub of
        // a fan. A triangle clipped away leaves fewer than three vertices, which draw_tl ignores.
        const qmd3d_tl_vertex tri[3] = {v[0], v[i], v[i + 1]};
        qmd3d_tl_vertex out[16];
        const int m = clip_tl(tri, 3, out, 16);
        draw_tl(out, m);
      }
    }
    S.alpha_blend = was;
  } else {
    const float r = 0.75f * s, k = 0.8660254037844f;
    qmd3d_tl_vertex v[3] = {centre, centre, centre};
    v[0].sx -= k * r;
    v[0].sy -= 0.5f * r;
    v[1].sx += k * r;
    v[1].sy -= 0.5f * r;
    // The minimum of one pixel keeps very small dots from vanishing: at s = 1, r is 0.75 but this
    // vertex still moves by 1.
    v[2].sy += std::max(r, 1.0f);
    qmd3d_tl_vertex out[16];
    const int m = clip_tl(v, 3, out, 16);
    draw_tl(out, m);
  }
  S.slot = keep;
  return 0;
}

// ---- states ----

void qmd3d_set_alpha_blend(bool on) {
  // Outside a scene the wish is only stored; the next draw_tl in a scene sends it.
  if (S.alpha_blend == on) return;
  S.alpha_blend = on;
  if (D.in_scene) send_blend();
}

void qmd3d_set_fog(bool on) {
  S.fog = on;
  if (!D.in_scene || S.gl_fog == int(on)) return;
  S.gl_fog = on;
  ++g_stats.state_changes;
  if (on) glEnable(GL_FOG);
  else glDisable(GL_FOG);
}

void qmd3d_set_fog_density(float d) {
  // Kept as well as sent, because begin_state sets the density again for each scene.
  S.fog_density = d;
  if (D.in_scene) glFogf(GL_FOG_DENSITY, d);
}

void qmd3d_set_fog_color(int r, int g, int b) {
  r = std::clamp(r, 0, 255);
  g = std::clamp(g, 0, 255);
  b = std::clamp(b, 0, 255);
  S.fog_colour = std::uint32_t(r << 16 | g << 8 | b);
  if (D.in_scene) {
    const GLfloat c[4] = {float(r) / 255, float(g) / 255, float(b) / 255, 1};
    glFogfv(GL_FOG_COLOR, c);
  }
}

// Truncates after scaling, so 0.5 gives 127; values outside 0..1 are clamped to 0 or 255.
void qmd3d_set_alpha(float a) { S.alpha = std::clamp(int(a * 255.0f), 0, 255); }
void qmd3d_use_palette_colors() { S.rgb_mode = false; }
void qmd3d_use_rgb_colors() { S.rgb_mode = true; }
void qmd3d_set_offset(int x, int y) {
  S.off_x = float(x);
  S.off_y = float(y);
}
void qmd3d_set_texture_remap(const std::uint8_t* table) {
  if (S.remap == table) return;
  S.remap = table;
  // The selected texture may have to load again through the new table.
  p3d_lib().setup_dirty = true;
}
// Set this before qmd3d_init or qmd3d_set_palette: those build the colour table, while decoding
// and canvas transfers read the flag directly.
void qmd3d_set_screen_555(bool on) { S.screen_555 = on; }
void qmd3d_set_texture_colors(const std::uint16_t* table) {
  if (S.colours == table) return;
  S.colours = table;
  p3d_lib().setup_dirty = true;
}

// ---- texture manager ----

void qmd3d_set_palette() {
  // Rebuilt even without a device. Dropping the loaded textures needs the cache, so that part is
  // skipped when there is none.
  build_colour_table();
  if (!T.cache || !D.active) return;
  // Loaded textures carry the old colours: they load again on next use.
  for (int i = 0; i < kSlots; ++i)
    if (T.bitmap[i]) T.cache->drop(T.bitmap[i]);
}

// The table is not copied, so it must outlive its use. Null turns the alpha format off.
void qmd3d_set_alt_color_table(const std::uint16_t* table) { T.alt = table; }
// Lowering the budget evicts nothing here; free space may go negative, and drv_load then refuses
// until enough has been released.
void qmd3d_set_texture_budget(int bytes) { T.budget = std::max(0, bytes); }
int qmd3d_texture_budget() { return T.budget; }

int qmd3d_nearest_color(int r, int g, int b) {
  const std::uint8_t* p = palette();
  // The start value, 196,608, lies above the largest distance between two byte colours, 3 · 255² =
  // 195,075, so some entry is always taken. On a tie the lowest index wins.
  int best = 0, best_d = 0x30000;
  for (int i = 0; i < 256; ++i) {
    const int dr = p[3 * i] - r, dg = p[3 * i + 1] - g, db = p[3 * i + 2] - b;
    const int d = dr * dr + dg * dg + db * db;
    if (d < best_d) {
      best_d = d;
      best = i;
    }
  }
  return best;
}

qmd3d_stats& qmd3d_get_stats() { return g_stats; }
// Null before the device is opened and after it is closed.
tex_cache* qmd3d_texture_cache() { return T.cache.get(); }
