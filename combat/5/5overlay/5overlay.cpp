#include "5overlay/5overlay.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "0math/0math.h"
#include "0task/0task.h"
#include "0vga/0vga.h"
#include "0cd/0cd.h"
#include "5session/5pending.h"
#include "platform/clock.h"

namespace {

constexpr int kBlockWidth = 16;
constexpr int kBlockHeight = 8;

struct Block {
  int32_t threshold;  // 0..64
  const uint8_t* noise;
};

struct Overlay {
  double progress = 0.0;
  int32_t red = 0, green = 0, blue = 0;
  int width = -1, height = -1;
  std::vector<Block> blocks;
  uint8_t noise[256] = {};
  TunnelRandomFn random = nullptr;
};

Overlay g_overlay;
int32_t g_lastTrack = -1;

int32_t Random() { return g_overlay.random ? g_overlay.random() : CRand(); }

void BuildBlocks(int w, int h) {
  Overlay& o = g_overlay;
  double cx = w / 32.0 - 0.5, cy = h / 16.0 - 0.5;
  double r = std::sqrt(cy * cy + 4.0 * cx * cx);
  for (uint8_t& n : o.noise) n = static_cast<uint8_t>(Random() & 63);
  int rows = h / kBlockHeight, columns = w / kBlockWidth;
  o.blocks.assign(size_t(rows) * size_t(columns), Block{0, o.noise});
  for (int i = 0; i < rows; ++i) {
    for (int j = 0; j < columns; ++j) {
      Block& b = o.blocks[size_t(i) * size_t(columns) + size_t(j)];
      double d = std::sqrt((i - cy) * (i - cy) + 4.0 * (j - cx) * (j - cx));
      b.threshold = r > 0.0 ? static_cast<int32_t>(64.0 * d / r) : 0;
      b.noise = o.noise + Random() % 128;
    }
  }
  o.width = w;
  o.height = h;
}

void TunnelVisionDestroy(Task*) { TunnelVisionReset(); }

void CdMusicRun(Task* task) {
  if (!SchedIsFirstTick() || !SchedIsDrawTick()) return;
  g_lastTrack = (g_lastTrack + 1) % 4;
  CdAudioPlay(g_lastTrack + 2, 1, 1);
  TaskEnd(task);
}

}  // namespace

void TunnelVisionInit(Task* task) {
  task->destroy = &TunnelVisionDestroy;
  task->draw = &TunnelVisionDraw;
  g_overlay.progress = 0.0;
  g_overlay.blocks.clear();
  g_overlay.width = g_overlay.height = -1;
}

void TunnelVisionSet(int32_t red, int32_t green, double progress, int32_t blue) {
  // NaN compares false both ways; it draws nothing, like a negative progress.
  g_overlay.progress = progress > 1.0 ? 1.0 : progress > 0.0 ? progress : 0.0;
  g_overlay.red = red;
  g_overlay.green = green;
  g_overlay.blue = blue;
}

double TunnelVisionProgress() { return g_overlay.progress; }

namespace {

// One block's row of 16 pixels as one vector, its noise as another: the
// compiler's vector types, so the loop is in vectors at any optimisation
// level and with either compiler.
typedef int8_t NoiseRow __attribute__((vector_size(kBlockWidth)));
typedef int16_t PixelRow __attribute__((vector_size(kBlockWidth * 2)));

// The frame is walked a pixel row at a time across all blocks of a block row,
// so memory is read and written in order. On x86-64 a second copy is built
// for AVX2 and chosen at start-up when the processor has it (16 pixels in one
// register instead of two).
// Not under ThreadSanitizer: the copy is chosen by a resolver that runs while
// the program is loaded, before the sanitizer's run-time is ready, and its
// instrumented entry crashes there.
#if defined(__x86_64__) && !defined(__SANITIZE_THREAD__)
#define TUNNEL_CLONES __attribute__((target_clones("avx2", "default")))
#else
#define TUNNEL_CLONES
#endif

TUNNEL_CLONES void DrawBlocks(uint16_t* pixels, int rows, int columns, int pitch,
                              uint16_t colour, int32_t level, const Block* blocks) {
  const PixelRow fill = PixelRow{} + static_cast<int16_t>(colour);
  for (int i = 0; i < rows; ++i) {
    const Block* line = blocks + size_t(i) * size_t(columns);
    for (int y = 0; y < kBlockHeight; ++y) {
      uint16_t* row = pixels + (size_t(i) * kBlockHeight + size_t(y)) * size_t(pitch);
      for (int j = 0; j < columns; ++j, row += kBlockWidth) {
        const Block& b = line[j];
        if (b.threshold + 64 < level) continue;
        if (b.threshold >= level) {
          std::memcpy(row, &fill, sizeof fill);
          continue;
        }
        // A pixel of the band is set where threshold + noise - level > 0. In
        // the band the cut lies in 1..64 and the noise in 0..63, so both
        // compare as signed bytes; a true lane is -1, widened to 0xFFFF.
        const NoiseRow cut = NoiseRow{} + static_cast<int8_t>(level - b.threshold);
        NoiseRow noise;
        std::memcpy(&noise, b.noise + y * kBlockWidth, sizeof noise);
        const PixelRow mask = __builtin_convertvector(noise > cut, PixelRow);
        PixelRow pixel;
        std::memcpy(&pixel, row, sizeof pixel);
        pixel = (pixel & ~mask) | (fill & mask);
        std::memcpy(row, &pixel, sizeof pixel);
      }
    }
  }
}

}  // namespace

void TunnelVisionDrawInto(uint16_t* pixels, int w, int h, int pitch, uint16_t colour) {
  Overlay& o = g_overlay;
  int32_t level = static_cast<int32_t>((1.0 - o.progress) * 128.0);
  if (o.progress == 0.0 || !pixels) return;
  if (w != o.width || h != o.height) BuildBlocks(w, h);
  DrawBlocks(pixels, h / kBlockHeight, w / kBlockWidth, pitch, colour, level, o.blocks.data());
  o.progress = 0.0;
}

void TunnelVisionDraw(Task*) {
  if (g_overlay.progress == 0.0) return;
  uint16_t colour = PackRgb16(g_overlay.red, g_overlay.green, g_overlay.blue);
  // The 3Dfx frame-buffer lock of the Glide renderer is not needed: every
  // screen here is a frame-buffer screen.
  if (!VideoLock()) return;
  TunnelVisionDrawInto(VideoBuffer(), VideoWidth(), VideoHeight(), VideoPitch(), colour);
  VideoUnlock();
}

void TunnelVisionSetRandom(TunnelRandomFn random) { g_overlay.random = random; }

void TunnelVisionReset() {
  g_overlay.blocks.clear();
  g_overlay.blocks.shrink_to_fit();
  g_overlay.width = g_overlay.height = -1;
  g_overlay.progress = 0.0;
}

void CdMusicTaskInit(Task* task) {
  task->run = &CdMusicRun;
  task->destroy = [](Task*) {};
  task->draw = nullptr;
}

int32_t CdMusicLastIndex() { return g_lastTrack; }
void CdMusicReset() { g_lastTrack = -1; }

uint32_t Milliseconds() { return platform::TimeMs(); }
