// The simulator's start-up hooks in their first form: no component yet, one
// mode that keeps a blank window on screen until the user closes it.
#include <cstring>

#include "appcore/appcore.h"
#include "platform/backend.h"
#include "platform/display.h"
#include "platform/window.h"
#include "shell/loopmode.h"

namespace {

platform::Window* g_window = nullptr;
platform::Surface* g_surface = nullptr;

int16_t FrameEnter(LoopClient*) {
  g_window = platform::WindowCreate({"Aerolune 2", 640, 480, false, true});
  if (!g_window) return 1;
  g_surface = platform::SurfaceCreate(640, 480, platform::PixelFormat::Rgb565);
  if (g_surface) return 0;
  // A failed enter runs no exit: the window goes here.
  platform::WindowDestroy(g_window);
  g_window = nullptr;
  return 1;
}

int16_t FrameFrame(LoopClient*) {
  platform::Event event;
  while (platform::PollEvent(event)) {
    if (event.type == platform::EventType::CloseRequest || event.type == platform::EventType::Quit)
      return LoopModeQuit(0);
  }
  int pitch = 0;
  if (uint8_t* pixels = platform::SurfaceLock(g_surface, &pitch)) {
    std::memset(pixels, 0, static_cast<size_t>(pitch) * platform::SurfaceHeight(g_surface));
    platform::SurfaceUnlock(g_surface);
  }
  platform::Present(g_window, g_surface);
  // Headless there is nobody to close the window: one frame shows the frame works.
  if (platform::Headless()) return LoopModeQuit(0);
  return 0;
}

int16_t FrameExit(LoopClient*) {
  platform::SurfaceDestroy(g_surface);
  g_surface = nullptr;
  platform::WindowDestroy(g_window);
  g_window = nullptr;
  return 0;
}

LoopClient g_frameClients[] = {
    {FrameEnter, FrameFrame, FrameExit, nullptr, nullptr, "Frame"},
    {nullptr, nullptr, nullptr, nullptr, nullptr, ""},
};
LoopMode g_frameMode = {LOOPMODE_HIDE_CURSOR, g_frameClients};

}  // namespace

int SimCreateObjects(int, char**) { return 0; }
int SimInit() { return 0; }

int SimMain(int, char**) {
  int32_t quitCode = 0;
  LoopModeSwitch(&g_frameMode);
  LoopModeRun(&quitCode);
  return 0;
}

void SimTerm() {}
