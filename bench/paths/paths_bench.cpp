// Position, velocity and attitude queries of a traffic path at random times
// on a 40-segment circuit, beside a plain loop that walks the same segment
// times and, for each segment the window overlaps, computes the same kernel
// weights and one sine and one cosine. The figure asked is the queries at
// most 3 times the plain loop.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <vector>

#include "../common/rates.h"

#include "aircraft/aimodel.h"
#include "atc/path.h"

namespace {

double Now() { return 0.0; }
void Wind(PathWind* out) {
  out->from = 20.0, out->speed = 6.0;
  out->x = -6.0 * std::sin(20.0 / 57.29577951308232), out->y = -6.0 * std::cos(20.0 / 57.29577951308232);
}

constexpr uint32_t kWord = 3u << 8 | 2u;

FlightPath* Circuit() {
  static FlightPath* path = nullptr;
  if (path) return path;
  const float a[7] = {1.0f, 100.0f, 200.0f, 20.0f, 700.0f, 1500.0f, 1200.0f};
  uint32_t b[12];
  for (uint32_t& e : b) e = 90u | (50u << 10) | (1u << 17);
  AiModelSetEntry(3, a, b);
  PathEnvSet(Now, Wind);
  path = PathCreate();
  PathSetStartPoint(path, Dvec{0.0, 0.0, 300.0}, 0.0);
  double h = 0.0;
  for (int i = 0; i < 20; ++i) {
    PathAppend(path, PathSegStraight(h, 40.0 + 10.0 * (i % 3), kWord));
    PathAppend(path, PathSegTurn(h, h + 90.0, kWord));
    h += 90.0;
  }
  return path;
}

double F(double s) { return s - s * s * s + 0.5 * s * s * s * s * (s < 0.0 ? -1.0 : 1.0); }
double G(double s) { return 0.5 * s * s - 0.75 * s * s * s * s + 0.4 * std::pow(std::fabs(s), 5.0); }

struct Times {
  std::vector<double> t;
  size_t next = 0;
  explicit Times(double end) {
    uint32_t x = 12345;
    for (int i = 0; i < 4096; ++i) {
      x = x * 1664525u + 12345u;
      t.push_back(end * static_cast<double>(x >> 8) / 16777216.0);
    }
  }
  double Next() { return t[next++ & 4095]; }
};

void Queries(benchmark::State* state, double* out, long n) {
  FlightPath* p = Circuit();
  Times times(PathEndTime(p));
  double sum = 0.0;
  for (long i = 0; state ? state->KeepRunning() : i < n; ++i) {
    const double t = times.Next();
    const Dvec pos = PathPositionAt(p, t), vel = PathVelocityAt(p, t);
    const PathAttitude att = PathAttitudeAt(p, t);
    sum += pos.x + vel.y + att.heading;
  }
  benchmark::DoNotOptimize(sum);
  if (out) *out = sum;
}

// Per query: the same walk over the joint times, the same weights, one sine
// and one cosine per overlapping segment.
void Plain(benchmark::State* state, double* out, long n) {
  FlightPath* p = Circuit();
  std::vector<double> joints;
  for (const PathPoint& q : p->points) joints.push_back(q.time);
  Times times(PathEndTime(p));
  double sum = 0.0;
  for (long i = 0; state ? state->KeepRunning() : i < n; ++i) {
    const double t = times.Next();
    for (int query = 0; query < 3; ++query) {
      for (size_t k = 0; k + 1 < joints.size(); ++k) {
        const double t0 = joints[k], t1 = joints[k + 1];
        if (t1 <= t - 4.0) continue;
        if (t0 >= t + 4.0) break;
        const double a = std::fmax((t0 - t) / 4.0, -1.0), b = std::fmin((t1 - t) / 4.0, 1.0);
        const double w = F(b) - F(a), mu = G(b) - G(a);
        const double ts = t + 4.0 * mu / w;
        sum += w * (std::sin(ts * 0.01) + std::cos(ts * 0.02));
      }
    }
  }
  benchmark::DoNotOptimize(sum);
  if (out) *out = sum;
}

void BM_PathQueries(benchmark::State& state) { Queries(&state, nullptr, 0); }
BENCHMARK(BM_PathQueries);
void BM_PlainKernelLoop(benchmark::State& state) { Plain(&state, nullptr, 0); }
BENCHMARK(BM_PlainKernelLoop);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  const long n = 200000;
  const double q = bench::BestSeconds(Queries, n), plain = bench::BestSeconds(Plain, n);
  std::printf("figure: path queries %.0f ns, plain loop %.0f ns, %.2f times the loop (goal: at most 3)\n",
              q / n * 1e9, plain / n * 1e9, q / plain);
  return 0;
}
