#include "5overlay/5overlay.h"

#include <algorithm>
#include <cmath>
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

void TunnelVisionDrawInto(uint16_t* pixels, int w, int h, int pitch, uint16_t colour) {
  Overlay& o = g_overlay;
  int32_t level = static_cast<int32_t>((1.0 - o.progress) * 128.0);
  if (o.progress == 0.0 || !pixels) return;
  if (w != o.width || h != o.height) BuildBlocks(w, h);
  int rows = h / kBlockHeight, columns = w / kBlockWidth;
  for (int i = 0; i < rows; ++i) {
    for (int j = 0; j < columns; ++j) {
      const Block& b = o.blocks[size_t(i) * size_t(columns) + size_t(j)];
      if (b.threshold + 64 < level) continue;
      uint16_t* base = pixels + size_t(i) * kBlockHeight * size_t(pitch) + size_t(j) * kBlockWidth;
      if (b.threshold >= level) {
        for (int y = 0; y < kBlockHeight; ++y)
          std::fill_n(base + size_t(y) * size_t(pitch), kBlockWidth, colour);
        continue;
      }
      // A pixel of the band is set where threshold + noise - level > 0.
      // In the band the cut lies in 1..64, so it compares as a byte.
      const uint8_t cut = static_cast<uint8_t>(level - b.threshold);
      for (int y = 0; y < kBlockHeight; ++y) {
        // Restrict: the noise bytes are never the frame, so the loop can go in vectors.
        uint16_t* __restrict row = base + size_t(y) * size_t(pitch);
        const uint8_t* __restrict noise = b.noise + y * kBlockWidth;
        for (int x = 0; x < kBlockWidth; ++x) {
          uint16_t mask = static_cast<uint16_t>(-static_cast<int>(noise[x] > cut));
          row[x] = static_cast<uint16_t>((row[x] & ~mask) | (colour & mask));
        }
      }
    }
  }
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
