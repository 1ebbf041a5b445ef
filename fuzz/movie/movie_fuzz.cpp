// A movie file of any bytes: it is refused with the decoder's reason, or its
// frames decode one by one (a damaged file ends early, saying why) and each
// is copied onto a canvas the way the player shows it.
#include <cstdint>
#include <string>
#include <vector>

#include "actmovie/imutil.h"
#include "common/memfile.h"
#include "platform/video.h"

namespace {
constexpr int kCanvasW = 320, kCanvasH = 200;
uint16_t g_canvas[kCanvasW * kCanvasH];
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static fuzz::MemFile file;
  const char* path = file.Set(data, size);
  std::string error;
  platform::Video* video = platform::VideoOpen(path, &error);
  if (!video) {
    if (error.empty()) __builtin_trap();  // a refusal says why
    return 0;
  }
  const platform::VideoInfo info = platform::VideoGetInfo(video);
  if (info.width <= 0 || info.height <= 0) __builtin_trap();
  // A picture this large is no movie of the programs; the decoder still
  // allocates it, so it is not taken further here.
  if (int64_t(info.width) * info.height <= 1024 * 1024) {
    std::vector<uint8_t> pixels(size_t(info.width) * size_t(info.height) * 2);
    const MovieRect rect{int32_t(size % 40), int32_t(size % 30), kCanvasW - 1, kCanvasH - 1};
    for (int frame = 0; frame < 8; ++frame) {
      uint32_t timeMs = 0;
      const platform::VideoRead got = platform::VideoReadFrame(
          video, frame % 2 ? platform::PixelFormat::Rgb555 : platform::PixelFormat::Rgb565, pixels.data(),
          info.width * 2, &timeMs, &error);
      if (got != platform::VideoRead::Frame) break;
      BlitVideoFrame(pixels.data(), info.width, info.height, reinterpret_cast<uint8_t*>(g_canvas), kCanvasW,
                     kCanvasH, kCanvasW * 2, &rect, 16, frame % 4);
    }
  }
  platform::VideoClose(video);
  return 0;
}
