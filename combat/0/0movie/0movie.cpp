#include "0movie/0movie.h"

#include <cstddef>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "0file/0file.h"
#include "0kbd/0kbd.h"
#include "0mouse/0mouse.h"
#include "0sound/0sound.h"
#include "0trace/0trace.h"
#include "0vga/0vga.h"
#include "0win/0win.h"
#include "platform/clock.h"
#include "platform/display.h"
#include "platform/video.h"
#include "platform/window.h"

namespace {

constexpr const char* kMovieNames[kMovieCount] = {"intro", "program", "x32", "x35", "weapons"};
constexpr int kScreenWidth = 640;
constexpr int kScreenHeight = 480;
// Larger pictures are not movies this program plays; refusing them keeps a
// damaged header from asking for a huge frame buffer.
constexpr int kMaxPictureSide = 4096;
constexpr int32_t kKeyEscape = 0x01;
constexpr int32_t kKeySpace = 0x39;

MovieDispatch g_dispatch = nullptr;

// Everything the loop holds, let go in the order the end step names.
struct Playback {
  platform::Video* video = nullptr;
  platform::SoundBuffer* sound = nullptr;
  platform::Surface* screen = nullptr;
  ~Playback() {
    if (sound) {
      platform::SoundBufferStop(sound);
      platform::SoundBufferRelease(sound);
    }
    platform::VideoClose(video);
    platform::SurfaceDestroy(screen);
  }
};

void Complain(const std::string& path, const std::string& why) {
  std::fprintf(stderr, "zfk: %s: %s\n", path.c_str(), why.c_str());
}

void ShowPicture(platform::Surface* screen, const std::vector<uint16_t>& picture, int width,
                 int height) {
  int pitch = 0;
  uint8_t* pixels = platform::SurfaceLock(screen, &pitch);
  if (pixels) {
    MovieStretch(picture.data(), width, height, width, reinterpret_cast<uint16_t*>(pixels),
                 kScreenWidth, kScreenHeight, pitch / 2);
    platform::SurfaceUnlock(screen);
  }
  platform::Present(GetMainWindow(), screen);
}

}  // namespace

const char* MovieName(int32_t index) {
  return index >= 0 && index < kMovieCount ? kMovieNames[index] : nullptr;
}

void MovieSetDispatch(MovieDispatch dispatch) { g_dispatch = dispatch; }

void MovieStretch(const uint16_t* source, int sourceWidth, int sourceHeight, int sourcePitch,
                  uint16_t* target, int targetWidth, int targetHeight, int targetPitch) {
  if (sourceWidth <= 0 || sourceHeight <= 0 || targetWidth <= 0 || targetHeight <= 0) return;
  if (targetWidth == 2 * sourceWidth && targetHeight == 2 * sourceHeight) {
    // The common case (a 320 x 240 movie): each pixel written as a pair in
    // one 32-bit store, each line copied once below itself.
    for (int y = 0; y < sourceHeight; ++y) {
      const uint16_t* s = source + static_cast<ptrdiff_t>(y) * sourcePitch;
      uint16_t* d = target + static_cast<ptrdiff_t>(2 * y) * targetPitch;
      for (int x = 0; x < sourceWidth; ++x) {
        const uint32_t pair = s[x] | uint32_t(s[x]) << 16;
        std::memcpy(d + 2 * x, &pair, sizeof pair);
      }
      std::memcpy(d + targetPitch, d, size_t(targetWidth) * sizeof(uint16_t));
    }
    return;
  }
  std::vector<int> column(static_cast<size_t>(targetWidth));
  for (int x = 0; x < targetWidth; ++x)
    column[size_t(x)] = static_cast<int>(int64_t(x) * sourceWidth / targetWidth);
  int lastRow = -1;
  for (int y = 0; y < targetHeight; ++y) {
    const int row = static_cast<int>(int64_t(y) * sourceHeight / targetHeight);
    uint16_t* d = target + static_cast<ptrdiff_t>(y) * targetPitch;
    if (row == lastRow) {
      std::memcpy(d, d - targetPitch, size_t(targetWidth) * sizeof(uint16_t));
      continue;
    }
    const uint16_t* s = source + static_cast<ptrdiff_t>(row) * sourcePitch;
    for (int x = 0; x < targetWidth; ++x) d[x] = s[column[size_t(x)]];
    lastRow = row;
  }
}

int32_t MoviePlay(int32_t index) {
  // 1. The screen goes; the picture is the main window's.
  VideoClose();
  const char* name = MovieName(index);
  if (!name) return 0;
  // 2. Looked for along the search path.
  std::string path;
  if (!FileFind(&path, "movies\\", name, ".rpl")) {
    GameTrace("movie", "%s missing", name);
    return 0;
  }
  // 3. A display to play on.
  if (!VideoDirectDraw() || !GetMainWindow()) return 0;
  const std::string shown = std::string("movies\\") + name + ".rpl";
  Playback p;
  std::string error;
  // 4. The movie.
  p.video = platform::VideoOpen(path.c_str(), &error);
  if (!p.video) {
    Complain(shown, error.empty() ? "not a movie" : error);
    GameTrace("movie", "%s failed", name);
    return 0;
  }
  const platform::VideoInfo info = platform::VideoGetInfo(p.video);
  if (info.width <= 0 || info.height <= 0 || info.width > kMaxPictureSide ||
      info.height > kMaxPictureSide) {
    Complain(shown, "picture size " + std::to_string(info.width) + "x" + std::to_string(info.height));
    GameTrace("movie", "%s failed", name);
    return 0;
  }
  // 5. Its sound, when there is a device and a track that decodes; else silent.
  if (info.hasAudio && SoundWorking() && SoundDevice()) {
    std::string soundError;
    p.sound = platform::VideoAudioBuffer(path.c_str(), SoundDevice(), &soundError);
  }
  // 7. The 640 x 480 picture.
  p.screen = platform::SurfaceCreate(kScreenWidth, kScreenHeight, platform::PixelFormat::Rgb565);
  if (!p.screen) return 0;
  std::vector<uint16_t> picture(size_t(info.width) * size_t(info.height));
  uint32_t frameMs = 0;
  // The first frame is decoded before the clock starts, so a file that holds
  // no picture at all fails here rather than after a blank screen.
  platform::VideoRead read = platform::VideoReadFrame(
      p.video, platform::PixelFormat::Rgb565, reinterpret_cast<uint8_t*>(picture.data()),
      info.width * 2, &frameMs, &error);
  if (read != platform::VideoRead::Frame) {
    Complain(shown, error.empty() ? "no picture" : error);
    GameTrace("movie", "%s failed", name);
    return 0;
  }
  // 11. A blank screen, the sound at the music volume, no pointer, the clock.
  {
    int pitch = 0;
    if (uint8_t* pixels = platform::SurfaceLock(p.screen, &pitch)) {
      std::memset(pixels, 0, size_t(pitch) * kScreenHeight);
      platform::SurfaceUnlock(p.screen);
    }
  }
  if (p.sound) {
    platform::SoundBufferSetVolume(p.sound, SoundAttenuation(SoundGetMusicVolume()));
    platform::SoundBufferPlay(p.sound, false);
  }
  platform::WindowSetCursorVisible(GetMainWindow(), false);
  const uint32_t startMs = platform::TimeMs();

  // 12. One pass a frame: the devices, the stop rules, one window event, the frame.
  int frames = 0;
  const char* how = nullptr;
  bool last = false;
  while (!how) {
    MouseSaveButtons();
    KbdPoll();
    MousePoll();
    if (KeyDown(kKeyEscape)) {
      how = "escape";
    } else if (KeyDown(kKeySpace)) {
      how = "space";
    } else {
      int32_t buttons[kMouseButtons] = {};
      const int32_t count = MouseRead(nullptr, nullptr, buttons);
      for (int32_t b = 0; b < 2 && b < count && !how; ++b)
        if (MouseButtonWasDown(b) && !buttons[b]) how = "button";
    }
    if (!how && last) how = "end";
    platform::Event event;
    if (platform::PollEvent(event)) {
      switch (event.type) {
        case platform::EventType::Quit:
          // The main loop must see it too.
          platform::PostEvent(event);
          how = "quit";
          break;
        case platform::EventType::CloseRequest:
          // The window handler destroys the window, which posts the quit.
          if (g_dispatch) {
            g_dispatch(event);
          } else {
            platform::Event quit;
            quit.type = platform::EventType::Quit;
            platform::PostEvent(quit);
          }
          how = "quit";
          break;
        case platform::EventType::Activate:
        case platform::EventType::Deactivate: {
          // The window's first activation is the one it starts with (the
          // platform queues it); only a change after that stops the movie.
          const bool first =
              event.type == platform::EventType::Activate && AppFirstActivationPending();
          if (g_dispatch) g_dispatch(event);
          if (!first) how = "activate";
          break;
        }
        default:
          if (g_dispatch) g_dispatch(event);
          break;
      }
    }
    if (how) break;
    // The frame, at its time.
    const uint32_t due = startMs + frameMs;
    const uint32_t now = platform::TimeMs();
    if (int32_t(due - now) > 0) platform::SleepMs(due - now);
    ShowPicture(p.screen, picture, info.width, info.height);
    ++frames;
    read = platform::VideoReadFrame(p.video, platform::PixelFormat::Rgb565,
                                    reinterpret_cast<uint8_t*>(picture.data()), info.width * 2,
                                    &frameMs, &error);
    if (read != platform::VideoRead::Frame) {
      last = true;
      // A cut or damaged movie plays what decodes and says what stopped it.
      if (!error.empty()) Complain(shown, error);
    }
  }
  GameTrace("movie", "%s frames %d %s", name, frames, how);
  // 13. Sound, movie and picture go (Playback); the screen stays closed, and
  // anything the window handler opened meanwhile is closed again.
  VideoClose();
  return 1;
}
