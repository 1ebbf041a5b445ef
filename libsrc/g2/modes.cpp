/*
 * Builds a table of screen modes from generated name strings, and answers mode searches, mode
 * changes and screen queries from it. A mode number is a position in the name order; it indexes
 * both names and table, and the list of available modes holds such numbers. The searches depend on
 * init_mode_table having filled the table. A mode change is checked against the available list
 * before it updates the shared screen state.
 */
#include <cstdio>
#include <initializer_list>

#include "g2/internal.h"
#include "g2/screen.h"
#include "g2/state.h"

namespace {

struct ModeNames {
  char names[GR_NUM_MODES][16];
  // The order of the add calls fixes the mode numbers, so a size inserted in the middle renumbers
  // those after it. The calls make 5 + 7 + 3 + 10 + 52 + 10 = 87 names, and add does not check its
  // index, so GR_NUM_MODES must not be smaller.
  ModeNames() : names{} {
    int i = 0;
    auto add = [&](int w, int h, const char* depth) { std::snprintf(names[i++], sizeof names[0], "%dx%dx%s", w, h, depth); };
    add(320, 200, "8"); add(320, 200, "8X"); add(320, 400, "8"); add(320, 240, "8"); add(320, 480, "8");
    const int four[][2] = {{640, 350}, {640, 400}, {640, 480}, {800, 600}, {1024, 768}, {1280, 1024}, {1600, 1200}};
    for (auto& s : four) add(s[0], s[1], "4");
    add(320, 200, "8S"); add(320, 240, "8S"); add(320, 400, "8S");
    const int eight[][2] = {{360, 200}, {360, 240}, {360, 400}, {640, 350}, {640, 400},
                            {640, 480}, {800, 600}, {1024, 768}, {1280, 1024}, {1600, 1200}};
    for (auto& s : eight) add(s[0], s[1], "8");
    for (const char* d : {"15", "16", "24", "32"})
      for (auto& s : kSizes13) add(s[0], s[1], d);
    for (const char* d : {"8", "15", "16", "24", "32"}) {
      add(400, 300, d);
      add(512, 384, d);
    }
  }
  static constexpr int kSizes13[13][2] = {{320, 200}, {320, 240}, {320, 400}, {360, 200}, {360, 240},
                                          {360, 400}, {640, 350}, {640, 400}, {640, 480}, {800, 600},
                                          {1024, 768}, {1280, 1024}, {1600, 1200}};
};

const ModeNames& names() {
  static const ModeNames n;
  return n;
}

}  // namespace

void g2i::init_mode_table(gr_mode_info* modes) {
  for (int i = 0; i < GR_NUM_MODES; ++i) {
    int w = 0, h = 0;
    char d[4] = {};
    // The digit set stops at a suffix letter, so 320x200x8X scans as 320, 200 and 8, the same as
    // mode 0.
    std::sscanf(names().names[i], "%dx%dx%3[0-9]", &w, &h, d);
    int depth = 0;
    std::sscanf(d, "%d", &depth);
    gr_mode_info& m = modes[i];
    m.mode = static_cast<int16_t>(i);
    m.bios = static_cast<int16_t>(i == 0 ? 0x13 : (i <= 4 ? -1 : 0));
    m.w = static_cast<int16_t>(w);
    m.h = static_cast<int16_t>(h);
    m.depth = static_cast<uint8_t>(depth);
    m.flags = (depth == 8 || depth == 15 || depth == 16) ? 1 : 0;
  }
}

gr_mode_info* gr_mode_table() { return g2().modes; }
int16_t* gr_mode_list() { return g2().mode_list; }

const char* gr_mode_name(int mode) {
  if (mode < 0 || mode >= GR_NUM_MODES) return nullptr;
  return names().names[mode];
}

// Follows the order of the available list up to its -1, so the first listed match wins, not the
// lowest number. With flags 0 the flag test passes for any mode.
int gr_find_mode_flags(int w, int h, int depth, int flags) {
  G2State& s = g2();
  for (int i = 0; i <= GR_NUM_MODES && s.mode_list[i] != -1; ++i) {
    const int m = s.mode_list[i];
    if (m < 0 || m >= GR_NUM_MODES) continue;
    const gr_mode_info& e = s.modes[m];
    if (e.w == w && e.h == h && e.depth == depth && (e.flags & flags) == flags) return m;
  }
  return -1;
}

int gr_find_mode(int w, int h, int depth) { return gr_find_mode_flags(w, h, depth, 0); }

// Looks through the whole table, available or not, so gr_set_screen_mode may refuse the result.
int gr_find_mode_any(int w, int h, int depth) {
  const G2State& s = g2();
  for (int i = 0; i < GR_NUM_MODES; ++i)
    if (s.modes[i].w == w && s.modes[i].h == h && s.modes[i].depth == depth) return i;
  return -1;
}

static bool mode_available(int mode) {
  const G2State& s = g2();
  for (int i = 0; i <= GR_NUM_MODES && s.mode_list[i] != -1; ++i)
    if (s.mode_list[i] == mode) return true;
  return false;
}

int gr_set_screen_mode(int mode, int flags) {
  G2State& s = g2();
  // Refusing before the first write leaves the screen state as it was.
  if (mode < 0 || mode >= GR_NUM_MODES || !mode_available(mode)) return -1;
  const gr_mode_info& e = s.modes[mode];
  s.screen.w = e.w;
  s.screen.h = e.h;
  // The device table's set-mode records the mode as current when it succeeds.
  if (s.dev_ops) {
    s.dev_ops->set_mode(mode, flags);
    gr_driver_desc desc;
    desc.modes = s.mode_list;
    s.dev_ops->mode_setup(&desc);
  }
  // Width over height times 3/4, in 16.16: 640x480 gives 65536, or 1.0, and 320x200 gives 78643,
  // about 1.2.
  s.screen.aspect = static_cast<fix>((static_cast<int64_t>(e.w) * 3 * 16384) / e.h);
  if (s.mode_hook) s.mode_hook(mode);
  return 0;
}

int gr_get_screen_mode() { return g2().cur_mode; }

int gr_screen_depth() {
  const G2State& s = g2();
  if (s.cur_mode < 0 || s.cur_mode >= GR_NUM_MODES) return 0;
  return s.modes[s.cur_mode].depth;
}

void gr_set_mode_change_hook(gr_mode_change_hook_fn fn) { g2().mode_hook = fn; }

gr_screen* gr_get_screen() { return &g2().screen; }
int gr_screen_type() { return g2().screen_type; }
int32_t gr_screen_row() { return g2().screen_row; }

bool gr_register_bitmap(gr_bitmap* bm) {
  G2State& s = g2();
  if (!s.display) return false;
  // The display gets the address of the bits field itself, not the pixel address stored in it.
  return s.display->TrackPointer(&bm->bits, 0) == 1;
}

void gr_unregister_bitmap(gr_bitmap* bm) {
  G2State& s = g2();
  if (!s.display) return;
  s.display->TrackPointer(&bm->bits, 1);
  bm->surface &= static_cast<uint8_t>(~BMS_REGISTERED);
}
