/*
 * Keeps the state behind night lighting, a few render switches and a free-flying camera in
 * file-level variables that the functions below read and change. LightsSetPhase has to come before
 * ModelLightsSetup, which fills the weight table and decides from the phase whether texture
 * loading gets a mip hook. That hook walks a mip chain downwards, so light found in one level
 * carries on into the next. The camera step does nothing until its switch is on, and that switch
 * can be flipped by key only when the "zoar" option is set.
 */
#include "terrain/tlights.h"

#include <algorithm>
#include <cmath>

#include "config/config.h"
#include "terrain/ground.h"

// Options are read from the option record at the moment of use.
int32_t OptionsGetValue(int index);
void OptionsSetValue(int index, int32_t value, int save);

const uint8_t kLightColours[6][3] = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {255, 255, 0}, {255, 128, 0}, {255, 255, 255}};

namespace {

int g_phase = 2;
int32_t g_models = 1;
float g_clipFactor = 0.3f;
float g_detailFactor = 1.0f;
bool g_frameRate = false;
bool g_zoar = false, g_zoarActive = false;
// All zero until ModelLightsSetup runs; with zero weights MipLightLevel finds no light in a block.
int32_t g_weights[256] = {};
ModelTextureHook g_loadHook = nullptr;
constexpr int kOptPerspective = 25;

}  // namespace

void LightsSetPhase(int phase) { g_phase = phase; }
int LightsPhase() { return g_phase; }
bool LightsOnPhase(int phase) { return phase == 0 || phase == 4 || phase == 5 || phase == 7; }

bool LightColourOfIndex(int index, uint8_t rgb[3]) {
  if (index < 242 || index > 255) return false;
  // A light index still returns true when the lights are off, but shows as dark grey 40.
  if (!LightsOnPhase(g_phase)) {
    rgb[0] = rgb[1] = rgb[2] = 40;
    return true;
  }
  // Brightness falls as the index rises: 249 gives 120 * 7 / 7 = 120, 255 gives 120 * 1 / 7 = 17.
  if (index >= 249) {
    rgb[0] = rgb[1] = rgb[2] = uint8_t(120 * (256 - index) / 7);
  } else {
    // k runs from 7 at index 242 (170, 170, 40) down to 1 at 248 (24, 24, 5).
    const int k = 249 - index;
    rgb[0] = uint8_t(170 * k / 7), rgb[1] = uint8_t(170 * k / 7), rgb[2] = uint8_t(40 * k / 7);
  }
  return true;
}

float LightFlashEnvelope(float period, float onFraction, double t) {
  if (period <= 0) return 1.0f;
  // Seconds into the current period; floor keeps this from going negative even for a negative t.
  const double q = (t / period - std::floor(t / period)) * period;
  const double on = double(onFraction) * period;
  return float(q >= on ? std::exp(-(q - on) * 10.0) : 1.0 - std::exp(-q * 20.0));
}

// Two groups share one integer: 242..248 weigh 7..1 in the upper 16 bits, 249..255 weigh 7..1 in
// the lower. Four low weights add up to at most 28, so they never carry into the upper group.
void LightWeightsBuild(int32_t weights[256]) {
  for (int i = 0; i < 256; ++i) weights[i] = 0;
  for (int i = 242; i <= 248; ++i) weights[i] = (249 - i) << 16;
  for (int i = 249; i <= 255; ++i) weights[i] = 256 - i;
}

void MipLightLevel(const int32_t weights[256], const uint8_t* from, int fromW, int fromH, uint8_t* to) {
  const int w = fromW > 1 ? fromW / 2 : 1, h = fromH > 1 ? fromH / 2 : 1;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      uint8_t& out = to[size_t(y) * size_t(w) + size_t(x)];
      const int sy = 2 * y < fromH ? 2 * y : fromH - 1, sx = 2 * x < fromW ? 2 * x : fromW - 1;
      const uint8_t* p = from + size_t(sy) * size_t(fromW) + size_t(sx);
      if (w == 1 || h == 1) {
        // A level one texel wide or high: every second texel.
        out = *p;
        continue;
      }
      const int32_t sum = weights[p[0]] + weights[p[1]] + weights[p[fromW]] + weights[p[fromW + 1]];
      // The sum is averaged over four texels: one 249 among non-lights gives 7 >> 2 = 1, hence
      // 255. From 4 << 16 up the first group wins and the low bits are shifted away, so four 242s
      // give 242 again. Any other sum writes nothing, so `to` must already hold the ordinary mip
      // level.
      if (sum >= 4 && sum <= 32) out = uint8_t(256 - (sum >> 2));
      else if (sum >= 262144) out = uint8_t(249 - (sum >> 18));
    }
}

void ModelLightsSetup() {
  LightWeightsBuild(g_weights);
  // The choice is fixed here; a later phase change has no effect on the hook until this runs
  // again.
  g_loadHook = LightsOnPhase(g_phase) ? MipLightHook : nullptr;
}

void MipLightHook(uint8_t* const levels[], const int widths[], const int heights[], int count, const char*) {
  for (int i = 1; i < count; ++i) {
    // Each level half the one before (at least 1): anything else is not a
    // chain this can write into.
    if (!levels[i - 1] || !levels[i] || widths[i - 1] <= 0 || heights[i - 1] <= 0 ||
        widths[i] != std::max(1, widths[i - 1] / 2) || heights[i] != std::max(1, heights[i - 1] / 2))
      return;
    // Reads the level just rewritten, so the order must be ascending.
    MipLightLevel(g_weights, levels[i - 1], widths[i - 1], heights[i - 1], levels[i]);
  }
}

ModelTextureHook ModelLightsLoadHook() { return g_loadHook; }

void RenderReadOptions() {
  g_frameRate = config_get_raw("rd_frame_rate", nullptr, 0);
  config_get_value("rd_models", kConfigInt, &g_models);
}

void RenderReadZoarOptions() {
  g_zoar = config_get_raw("zoar", nullptr, 0);
  g_zoarActive = config_get_raw("rd_zoar_mode", nullptr, 0);
}

bool RenderToggleKey(uint16_t key) {
  if (key == 845) g_models = !g_models;
  else if (key == 870) g_frameRate = !g_frameRate;
  else return false;
  return true;
}

bool ZoarToggleKey(uint16_t key) {
  if (key != 890 || !g_zoar) return false;
  g_zoarActive = !g_zoarActive;
  return true;
}

bool RenderKeyHandler(uint16_t key) { return RenderToggleKey(key) || ZoarToggleKey(key); }

int RenderPerspectiveStep(int n) {
  // The second modulo brings negative remainders back into 0..2: mode 0 with n = -5 gives -2, then
  // 1.
  const int mode = ((OptionsGetValue(kOptPerspective) + n + 3) % 3 + 3) % 3;
  OptionsSetValue(kOptPerspective, mode, 1);
  return mode;
}

void RenderSetClipFactor(double factor) {
  // A factor that is no number or not above zero would leave no terrain to draw.
  if (std::isfinite(factor) && factor > 0.0) g_clipFactor = float(factor);
}
float RenderClipFactor() { return g_clipFactor; }

void RenderSetDetailFactor(double factor) {
  // The factor divides: no number, or none above zero, would leave the
  // terrain without a scale.
  if (std::isfinite(factor) && factor > 0.0) g_detailFactor = float(factor);
}
float RenderDetailFactor() { return g_detailFactor; }

void RenderToggleDisplayFlag() { g_frameRate = !g_frameRate; }

int RenderPerspectiveMode() {
  const int mode = OptionsGetValue(kOptPerspective);
  // A stored value outside 0..2 is read as 1 and is not written back.
  return mode < 0 || mode > 2 ? 1 : mode;
}

bool RenderDrawModels() { return g_models != 0; }
bool RenderFrameRateOn() { return g_frameRate; }
bool ZoarEnabled() { return g_zoar; }
bool ZoarActive() { return g_zoarActive; }

float ZoarSpeed(float a) {
  // Subtracting 1 makes a centred axis stand still; 0.5 gives 4 * 49 = 196 and full deflection
  // 9996.
  const float v = 4.0f * (std::pow(50.0f, std::fabs(a) / 0.5f) - 1.0f);
  return a < 0 ? -v : v;
}

namespace {

// Turns the rows of m by `angle` radians about the unit axis k (Rodrigues).
void Turn(float m[3][3], const float k[3], float angle) {
  const float c = std::cos(angle), s = std::sin(angle);
  for (int r = 0; r < 3; ++r) {
    float* v = m[r];
    // dot and cross are taken before v is overwritten, since the row is turned in place.
    const float dot = k[0] * v[0] + k[1] * v[1] + k[2] * v[2];
    const float cross[3] = {k[1] * v[2] - k[2] * v[1], k[2] * v[0] - k[0] * v[2], k[0] * v[1] - k[1] * v[0]};
    for (int i = 0; i < 3; ++i) v[i] = v[i] * c + cross[i] * s + k[i] * dot * (1.0f - c);
  }
}

}  // namespace

void ZoarCameraStep(float position[3], float matrix[3][3], const ZoarInput& in, float dt) {
  if (!g_zoarActive) return;
  static const float kUp[3] = {0.0f, 0.0f, 1.0f};
  // Altitude takes precedence when both modifiers are held.
  if (in.altitude) {
    position[2] += dt * ZoarSpeed(in.w);
    Turn(matrix, kUp, dt * in.u);
  } else if (in.rotate) {
    Turn(matrix, kUp, -dt * in.u);
    // Copied so the axis stays fixed while Turn rewrites the matrix it came from.
    const float second[3] = {matrix[1][0], matrix[1][1], matrix[1][2]};
    Turn(matrix, second, -dt * in.w);
  } else {
    const float forward = dt * ZoarSpeed(-in.w), side = dt * ZoarSpeed(-in.u);
    for (int i = 0; i < 3; ++i) position[i] += forward * matrix[0][i] + side * matrix[1][i];
  }
  // Sampled after the move, so the height is that under the new position.
  const float ground = TerrainGroundHeight(position, nullptr, nullptr) + 0.5f;
  if (position[2] < ground) position[2] = ground;
}
