/*
 * Paints a sky dome that stays centred on the camera. On each draw the colour ramp is rebuilt
 * first, then the dome's vertices are rotated, scaled and projected into the shared vertex table,
 * and last the faces are filled through the ramp in software or on the card. Only the camera's
 * height has an effect on the dome's place, through SkyShift; its x and y are not used.
 */
#include "3sky/3sky.h"

#include <cmath>

#include "1model/1model.h"
#include "1model/1pbo.h"
#include "3colour/3colour.h"
#include "3dfx/3dfx.h"
#include "3raster/3raster.h"
#include "3view/3view.h"

namespace {
alignas(1024) uint32_t g_table[256];

int32_t Trunc(double v) {
  return v >= 2147483647.0 ? INT32_MAX : v <= -2147483648.0 ? INT32_MIN : int32_t(v);
}
}  // namespace

uint32_t* SkyColourTable = g_table;

// The small factor is 2 to the power -29. A camera at z -33554432 gives (1000 + 1000) / 16 = 125,
// and one at z 0 gives 62.5.
double SkyShift(double cameraZ) { return (-cameraZ * 16000 * 1.862645149230957e-09 + 1000.0) * 0.0625; }

void SkyTaskInit(Task* task) {
  task->model = ModelGet("", "skyg");
  if (task->model) task->model->levels = 1;
  MatRotationX(task->orientation, 1.5707963268);
  task->destroy = &SkyTaskDestroy;
  task->draw = &SkyDraw;
  task->run = nullptr;
  VecZero(task->position);
}

void SkyTaskDestroy(Task* task) {
  if (task->model) ModelRelease(task->model);
  task->model = nullptr;
}

void SkyColourRamp(int32_t night) {
  const LightSetting* a = nullptr;
  const LightSetting* b = nullptr;
  double wa = 1.0, wb = 0.0;
  LightSettingPair(&a, &b, &wa, &wb, Light);
  Vec camera{};
  ViewGetCameraPose(&camera, nullptr);
  const int32_t alt = Trunc(-camera.z);
  const ViewState* v = ViewGetCamera();
  PixelFormat f{};
  // Without a view the format stays zero, every channel is shifted right by 8 and the whole ramp
  // becomes 0.
  if (v) f = v->cachedFormat;
  const int haze[3] = {Light.fogColour.r, Light.fogColour.g, Light.fogColour.b};
  const int32_t strength = Light.fogAmount;
  for (int i = 0; i < 256; ++i) {
    int c[3];
    for (int k = 0; k < 3; ++k)
      c[k] = (a && b) ? int(wa * a->skyGradient[i][k] + wb * b->skyGradient[i][k]) : 0;
    if (night) {
      c[0] = c[2] = 0;
      // At night the scene's gradient gives way to a green one that falls from 191 at i = 0 to 0
      // at i = 255.
      c[1] = (765 - 3 * i) / 4;
    }
    const int32_t h = ObjectHazeLevel(alt, i * 131072, 33554432, 0);
    // Haze weight in 1024ths: a level of 512 with strength 128 gives 256, so a channel of 100
    // under haze of 200 becomes 125. The products are taken in 64 bits so that they cannot
    // overflow.
    const int32_t m = int32_t(int64_t(h) * strength / 256);
    for (int k = 0; k < 3; ++k) {
      c[k] = int((int64_t(c[k]) * (1024 - m) + int64_t(haze[k]) * m) / 1024);
      c[k] = c[k] < 0 ? 0 : c[k] > 255 ? 255 : c[k];
    }
    if (night) NightVisionColour(&c[0], &c[1], &c[2]);
    const uint32_t px = uint32_t((c[0] >> (8 - f.redBits)) << f.redShift |
                                 (c[1] >> (8 - f.greenBits)) << f.greenShift |
                                 (c[2] >> (8 - f.blueBits)) << f.blueShift) &
                        0xFFFFu;
    g_table[255 - i] = px;
  }
}

void SkyDraw(Task* task) {
  // 1.
  ViewState* v = ViewGetCamera();
  if (!v || v->filled || !task->model || !task->model->mesh[0]) return;
  Vec camera{};
  Matrix orientation;
  ViewGetCameraPose(&camera, &orientation);
  // 2.
  SkyColourRamp(v->nightVision);
  // 3.
  const double shift = SkyShift(camera.z);
  // 4.
  const int32_t cx = (v->x1 - v->x0) / 2, cy = (v->y1 - v->y0) / 2;
  const double sx = v->scaleX, sy = v->scaleY;
  // 5.
  const PboMesh* mesh = task->model->mesh[0];
  const double s = std::ldexp(1.0, -mesh->scaleShift);
  // Vertices are still in mesh units when the lift is subtracted, so it is divided by the scale
  // that the matrix applies later.
  const double lift = shift / s;
  // 6.
  Matrix m;
  MatMultiply(m, task->orientation, orientation);
  for (int j = 0; j < 3; ++j) {
    // Folding mesh scale and view scale into the rows leaves each vertex one matrix product and a
    // division by Z.
    m.m[0][j] *= s * sx;
    m.m[1][j] *= s * sy;
    m.m[2][j] *= s;
  }
  // 7.
  const int32_t n = mesh->vertexCount < kVertexTableSize ? mesh->vertexCount : kVertexTableSize;
  for (int32_t i = 0; i < n; ++i) {
    const PboVertex& pv = mesh->vertices[i];
    const double p[3] = {double(pv.x), double(pv.y) - lift, double(pv.z)};
    const double X = m.m[0][0] * p[0] + m.m[0][1] * p[1] + m.m[0][2] * p[2];
    const double Y = m.m[1][0] * p[0] + m.m[1][1] * p[1] + m.m[1][2] * p[2];
    const double Z = m.m[2][0] * p[0] + m.m[2][1] * p[1] + m.m[2][2] * p[2];
    ProjectedVertex& out = ProjectedVertexTable[i];
    // Rejected vertices keep this mark instead of a position left in the table by another model.
    out.y = kVertexNotProjected;
    if (Z <= 20.0) continue;
    const double x = cx + std::trunc(X / Z), y = cy + std::trunc(-Y / Z);
    if (std::fabs(x) > 16384 || std::fabs(y) > 16384) continue;
    out.x = int16_t(x);
    out.y = int16_t(y);
  }
  // 8. (A mesh with more vertices than the table holds draws none of its faces.)
  if (mesh->vertexCount > kVertexTableSize) return;
  if (RasterGlideActive) {
    // On the card the palette's upper half holds every other colour of the
    // ramp (index v reads entry 128 + v / 2).
    const PixelFormat& f = v->cachedFormat;
    uint32_t colours[128];
    for (int k = 0; k < 128; ++k) {
      const uint32_t p = SkyColourTable[2 * k];
      // Each channel is widened back to 8 bits with its low bits zero, so a 5-bit 31 becomes 248.
      const uint32_t r = ((p >> f.redShift) & ((1u << f.redBits) - 1)) << (8 - f.redBits);
      const uint32_t g = ((p >> f.greenShift) & ((1u << f.greenBits) - 1)) << (8 - f.greenBits);
      const uint32_t b = ((p >> f.blueShift) & ((1u << f.blueBits) - 1)) << (8 - f.blueBits);
      colours[k] = r << 16 | g << 8 | b;
    }
    GlideSetSkyColours(colours);
    GlideDrawSkyFaces(mesh->faces, 0, mesh->faceCount);
    return;
  }
  RasterFacesE(mesh->faces, SkyColourTable, 0, mesh->faceCount);
}
