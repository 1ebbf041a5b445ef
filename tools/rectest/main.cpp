// rectest: the library's own recorder test program. It runs a number of
// frames reading the clock, key and mouse input and random seeds through the
// recorder, and prints one line per frame, so that a recorded run and its
// playback can be compared line by line.
//
//   rectest record <file.rec> <frames>
//   rectest playback <file.rec> <frames>
//
// Headless: PLATFORM_BACKEND=null PLATFORM_CLOCK_STEP_MS=20
// PLATFORM_INPUT_SCRIPT=keys.txt rectest record run.rec 60 > a.txt
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <string>

#include "comtools/comtools.h"
#include "platform/clock.h"
#include "platform/display.h"
#include "platform/window.h"
#include "qm/qmtimer.h"
#include "qm/reclink.h"
#include "qm/rndgen.h"
#include "recorder/recorder.h"

namespace {

uint32_t ShellClock() { return platform::TimeMs(); }

// A value streamed as its type; a playback replaces it.
template <typename T>
T Through(T value, const char* type) {
  if (IRecorderLink* link = RecorderFind()) link->Stream(&value, sizeof value, type);
  return value;
}

int Usage() {
  std::fprintf(stderr, "usage: rectest record|playback <file.rec> <frames>\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) return Usage();
  std::string how = argv[1];
  int mode = how == "record" ? kRecorderRecord : how == "playback" ? kRecorderPlayback : -1;
  char* end = nullptr;
  long frames = std::strtol(argv[3], &end, 10);
  if (mode < 0 || !end || *end || frames <= 0 || frames > 1000000) return Usage();

  IAggregate* registry = AggregateCreate("rectest", 1);
  AppSetAggregate(registry);
  if (RecorderCreate(registry, mode, nullptr, argv[2], kRecorderKeep) != S_OK) {
    std::fprintf(stderr, "rectest: cannot make the recorder\n");
    return 1;
  }
  registry->Init();
  TimerInit();
  TimerSetShellClock(ShellClock);

  platform::WindowDesc desc;
  desc.title = "rectest";
  desc.width = 320;
  desc.height = 200;
  platform::Window* window = platform::WindowCreate(desc);
  platform::Surface* surface = platform::SurfaceCreate(320, 200, platform::PixelFormat::Indexed8);

  RndGen gen;
  RndLcgInit(&gen);
  int16_t mouseX = 0, mouseY = 0;
  bool quit = false;
  for (long frame = 1; frame <= frames && !quit; ++frame) {
    int32_t now = TimerGetMsec();
    std::deque<uint16_t> keys;
    platform::Event e;
    while (platform::PollEvent(e)) {
      if (e.type == platform::EventType::KeyDown || e.type == platform::EventType::KeyUp) {
        // The raw key of the input devices: scan code (+0x80 extended), high byte 1 when pressed.
        uint16_t raw = static_cast<uint16_t>((e.scanCode & 0x7F) | (e.extended ? 0x80 : 0));
        if (e.type == platform::EventType::KeyDown) raw |= 0x100;
        keys.push_back(raw);
      } else if (e.type == platform::EventType::MouseMove || e.type == platform::EventType::MouseDown ||
                 e.type == platform::EventType::MouseUp) {
        mouseX = static_cast<int16_t>(e.x);
        mouseY = static_cast<int16_t>(e.y);
      } else if (e.type == platform::EventType::Quit || e.type == platform::EventType::CloseRequest) {
        quit = true;
      }
    }
    std::printf("frame %ld time %d", frame, now);
    // Keys until the "none" value, as the keyboard queue is read.
    for (;;) {
      uint16_t raw = Through<uint16_t>(keys.empty() ? 0 : keys.front(), "kbs_event");
      if (!keys.empty()) keys.pop_front();
      if (raw == 0) break;
      std::printf(" key %04x", raw);
    }
    int16_t x = Through(mouseX, "mouse coord");
    int16_t y = Through(mouseY, "mouse coord");
    std::printf(" mouse %d,%d", x, y);
    if (frame % 10 == 0) {
      RndSeed(&gen, static_cast<uint32_t>(now));
      std::printf(" rnd %d", RndRange(&gen, 0, 999));
    }
    std::printf("\n");
    platform::Present(window, surface);
  }
  IRecorderLink* link = RecorderFind();
  std::printf("recorder %s\n", !link ? "none" : link->GetMode() == kRecorderOff ? "off" : "on");

  platform::SurfaceDestroy(surface);
  platform::WindowDestroy(window);
  TimerTerm();
  registry->End();
  AppSetAggregate(nullptr);
  registry->Destroy();
  return 0;
}
