/*
 * Keeps the library's single state record and fills in its defaults on first access or explicit
 * reset.
 */
#include "g2/state.h"

#include "g2/internal.h"

namespace {
G2State* state_ptr() {
  static G2State s;
  return &s;
}
}  // namespace

G2State& g2() {
  static bool ready = [] {
    g2_reset();
    return true;
  }();
  (void)ready;
  return *state_ptr();
}

void g2_reset() {
  // Not g2(), whose first call runs this function inside its own static initialiser.
  G2State& s = *state_ptr();
  s = G2State{};
  for (int i = 0; i < 256; ++i) s.gamma[i] = static_cast<uint8_t>(i);
  g2i::init_mode_table(s.modes);
  s.mode_list[0] = -1;
  s.cur_ops = &gr_null_canvas_ops;
  for (int k = 0; k < GR_PRIM_KINDS; ++k) g2i::init_prim_table(s.prim[k], k);
  s.cur_prim = &s.prim[GR_PRIM_DEFAULT];
}
