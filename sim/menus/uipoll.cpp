#include "menus/uipoll.h"

#include "gadget/uievent.h"

namespace {
uint64_t g_frames = 0;
constexpr uint32_t kFrameTick = 0x40000000;
}  // namespace

int16_t UiPollFrame(LoopClient*) {
  ++g_frames;
  ui_poll();
  ui_event tick;
  tick.type = kFrameTick;
  tick.data = 0;
  ui_dispatch_event(&tick);
  return 0;
}

uint64_t UiPollFrameCount() { return g_frames; }
