// The head-up display: a full display (tapes and ladder with their marks, the
// heading ticks, the gun path of 60 entries, 10 message lines, status texts)
// drawn into a 640 x 480 frame, per second, beside memcpy of the 614,400-byte
// frame (the ratio is printed; the aim is at least 1/8).
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "../common/rates.h"

#include "0script/0script.h"
#include "0task/0task.h"
#include "3raster/3raster.h"
#include "3view/3view.h"
#include "4graf2d/4graf2d.h"
#include "5hud/5hud.h"
#include "5message/5message.h"
#include "5plane/5plane.h"
#include "5session/5session.h"

namespace {

// Times two loops that write the same static buffer: Display redraws the head-up display of one
// motionless scene, CopyFrame copies a whole frame over it. Setup builds that scene in order:
// session, fonts, phrases and colours, then the task pool and aircraft, then messages, gun and
// view. main runs both and divides their frame rates directly, since each iteration of either is
// one frame.
constexpr int kW = 640, kH = 480;
constexpr size_t kFrameBytes = size_t(kW) * kH * 2;

std::vector<uint16_t>& Frame() {
  static std::vector<uint16_t> f(size_t(kW) * kH);
  return f;
}

// A font whose glyphs are two strokes and a diagonal, about the ink of the
// demo's; ZFK_HUD_BENCH_FONTS names a directory whose four ".RAW" fonts are
// taken instead.
void Fonts() {
  // A named directory is all or nothing: a font that is missing, short or refused by FontSet ends
  // the program with status 1, so the strokes below never stand in for it.
  const char* dir = std::getenv("ZFK_HUD_BENCH_FONTS");
  for (int i = 0; i < kFontCount; ++i) {
    std::vector<uint8_t> file(FontFileBytes(i), 0);
    if (dir) {
      const std::string path = std::string(dir) + "/" + kFontShapes[i].name + ".RAW";
      if (FILE* in = std::fopen(path.c_str(), "rb")) {
        const size_t got = std::fread(file.data(), 1, file.size(), in);
        std::fclose(in);
        if (got == file.size() && FontSet(i, file.data(), file.size())) continue;
      }
      std::fprintf(stderr, "zfk_hud_bench: %s: not a font\n", path.c_str());
      std::exit(1);
    }
    const int w = kFontShapes[i].width, h = kFontShapes[i].height;
    // The pixels form a grid of 16 glyphs a row, so one step down skips 16 * w bytes. 'A' (65) is
    // in row 4, column 1: its top left pixel lies 4 * 16 * w * h + w bytes past the header. Codes
    // below 33, the space among them, stay blank.
    for (int ch = 33; ch < 128; ++ch)
      for (int y = 0; y < h * 5 / 6; ++y)
        for (int x = 0; x < w * 2 / 3; ++x)
          if (x == 0 || y == 0 || x == y * 2 / 3)
            file[kFontHeaderBytes + size_t(ch / 16) * 16 * w * h + size_t(ch % 16) * w +
                 size_t(y) * 16 * w + size_t(x)] = 1;
    FontSet(i, file.data(), file.size());
  }
}

void Phrases() {
  const std::string text =
      "DefinePhrase(\"T\", \"TOWER: \", \"\");\nDefinePhrase(\"C\", \"CLEARED FOR TAKEOFF RUNWAY "
      "09\", \"\");\n";
  Script* s = ScriptOpenText("MISC\\PHRASE.FLP", 10, text.data(), text.size());
  ScriptAddCommand(s, "DefinePhrase", &DefinePhrase);
  ScriptRun(s);
  ScriptClose(s);
}

HudWeapon g_gun;
bool Gun(Task*, HudWeapon* out) {
  *out = g_gun;
  return true;
}

struct Scene {
  Session session{};
  PlaneType type{};
  AircraftData data{};
  Task* jet = nullptr;
};

// The library may call a benchmark function several times while it settles the iteration count, so
// the scene is built once and then reused. It is never freed, because the task keeps pointers into
// it.
Scene& Setup() {
  static Scene* scene = nullptr;
  if (scene) return *scene;
  scene = new Scene;
  SessionDefaults(&scene->session);
  scene->session.isShowTextMessages = 1;
  SessionSetForTests(&scene->session);
  SessionCurrentPlayer()->hmdLadder = 1;
  Fonts();
  Phrases();
  TextColoursBuild();
  TaskPoolInit();
  // An aircraft record of its own: nothing of the plane's tick runs here.
  Task* t = TaskCreate(nullptr, nullptr, 5000, 0);
  t->data = &scene->data;
  t->destroy = &PlaneDestroy;
  scene->type.craft = CRAFT_PLANE;
  AircraftData& d = scene->data;
  d.planeType = &scene->type;
  d.hmd = 1;
  d.masterMode = 0;
  d.throttle = 0.8;
  d.airspeed = 250.0;
  d.body.gLoad = 1.4;
  d.gearCommand = 1.0;
  t->position = Vec{0.0, 0.0, -152000.0};
  // Climbing 8 degrees on a heading of 30, banked 20 degrees.
  const double h = 30 * M_PI / 180, p = 8 * M_PI / 180, b = 20 * M_PI / 180;
  // x runs east, y north and z down, so a climb has a negative z: f is about (0.495, 0.858,
  // -0.139).
  const Vec f{std::sin(h) * std::cos(p), std::cos(h) * std::cos(p), -std::sin(p)};
  const Vec r0{std::cos(h), -std::sin(h), 0.0};
  Vec u0;
  VecCross(u0, f, r0);
  // Turning r0 and u0 about f keeps the three axes at right angles. r.z comes out near +0.34,
  // which is downward: the right wing is low.
  const Vec r{std::cos(b) * r0.x - std::sin(b) * u0.x, std::cos(b) * r0.y - std::sin(b) * u0.y,
              std::cos(b) * r0.z - std::sin(b) * u0.z};
  const Vec u{std::sin(b) * r0.x + std::cos(b) * u0.x, std::sin(b) * r0.y + std::cos(b) * u0.y,
              std::sin(b) * r0.z + std::cos(b) * u0.z};
  const Vec rows[3] = {r, u, f};
  for (int i = 0; i < 3; ++i) {
    t->orientation.m[i][0] = rows[i].x;
    t->orientation.m[i][1] = rows[i].y;
    t->orientation.m[i][2] = rows[i].z;
  }
  t->velocity = f;
  VecScale(t->velocity, 250.0);
  MessageListClear(&d.messages);
  // The keys T and C are the ones Phrases defined, so it has to run before this loop.
  for (int i = 0; i < 10; ++i) {
    MessageRecord m{};
    PhraseParseKeywords(&m, "T|C");
    MessageListPush(&d.messages, &m);
  }
  // The gun selected in air-to-air mode, its path history full.
  g_gun.name = "GUN";
  g_gun.count = 500;
  g_gun.kind = 0;
  g_gun.maxRange = 120000.0;
  static const HudSources sources{&Gun, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
  HudSetSources(&sources);
  HudSetHeightSource([](int32_t, int32_t, int32_t) { return 0; });
  HudPathReset();
  // The round's speed adds to the aircraft's: 3333 + 250 = 3583 along the nose.
  Vec gun = f;
  VecScale(gun, 3333.0);
  VecAdd(gun, gun, t->velocity);
  for (int i = 0; i < kHudPathEntries; ++i) HudPathRecord(t->position, gun);
  // The view looks from the aircraft, 90 degrees across.
  ViewProjectionRecord& v = ViewProjection;
  v.widthMinusOne = kW - 1;
  v.heightMinusOne = kH - 1;
  // Half the width over the scale is 320 / 320 = 1, the tangent of 45 degrees, hence 90 degrees
  // across.
  v.scaleX = v.scaleY = 320.0;
  v.cameraPosition = t->position;
  v.cameraOrientation = t->orientation;
  RasterSetFrame(reinterpret_cast<uint8_t*>(Frame().data()), kW * 2, kW, kH, 0xF7DE);
  scene->jet = t;
  return *scene;
}

void Display(benchmark::State& state) {
  Scene& s = Setup();
  int64_t frames = 0;
  for (auto _ : state) {
    // The loop does not clear the frame, so each pass draws over the marks of the one before.
    HudDrawFrame(s.jet, Frame().data(), kW, kH, kW);
    ++frames;
    benchmark::ClobberMemory();
  }
  state.counters["frames/s"] = benchmark::Counter(double(frames), benchmark::Counter::kIsRate);
}
BENCHMARK(Display);

void CopyFrame(benchmark::State& state) {
  static std::vector<uint16_t> from(size_t(kW) * kH, 0x1234);
  int64_t frames = 0;
  for (auto _ : state) {
    std::memcpy(Frame().data(), from.data(), kFrameBytes);
    ++frames;
    benchmark::ClobberMemory();
  }
  state.counters["frames/s"] = benchmark::Counter(double(frames), benchmark::Counter::kIsRate);
  state.SetBytesProcessed(frames * int64_t(kFrameBytes));
}
BENCHMARK(CopyFrame);

}  // namespace

int main(int argc, char** argv) {
  const bench::Rates rates = bench::RunKeepingRates(&argc, argv);
  const double copy = bench::Rate(rates, "CopyFrame", "frames/s");
  // A rate of zero cannot be a divisor; the line is then left out.
  if (copy > 0)
    std::printf("display / memcpy of the frame: %.3f (aim: at least 1/8)\n",
                bench::Rate(rates, "Display", "frames/s") / copy);
  return 0;
}
