// Decode speed of the resource coders on 4 MB of mixed data (text, noise,
// runs), against a plain copy of the same bytes and zlib's inflate (level 6).
// Figures are decoded bytes.
#include <benchmark/benchmark.h>

#include "../common/rates.h"

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include <zlib.h>

#include "res/rescomp.h"

namespace {

// Packs one fixed 4 MB buffer with each coder before timing starts, then times only the unpacking.
// Mixed() builds the data on first use and hands every benchmark the same bytes. Rates count
// decoded bytes, so coders that pack to different sizes can be compared directly.
const std::vector<uint8_t>& Mixed() {
  static const std::vector<uint8_t> data = [] {
    std::vector<uint8_t> d;
    // The fixed seed gives the same bytes on every run, so rates and ratios can be compared
    // between builds.
    std::mt19937 rng(7);
    const char* words[] = {"tower ", "cleared ", "runway ", "two ", "eight ", "left ", "wind ", "knots "};
    while (d.size() < (4u << 20)) {
      // One round is 4,000 words (about 23,500 bytes), 8,000 bytes of noise and a run of 6,000
      // equal bytes; some 112 rounds fill the buffer.
      for (int i = 0; i < 4000; ++i) {
        const char* w = words[rng() % 8];
        d.insert(d.end(), w, w + std::strlen(w));
      }
      for (int i = 0; i < 8000; ++i) d.push_back(static_cast<uint8_t>(rng()));
      d.insert(d.end(), 6000, static_cast<uint8_t>(rng()));
    }
    // The last round overshoots; this cuts the data to exactly 4,194,304 bytes.
    d.resize(4u << 20);
    return d;
  }();
  return data;
}

void Copy(benchmark::State& state) {
  const auto& in = Mixed();
  std::vector<uint8_t> out(in.size());
  for (auto _ : state) {
    std::memcpy(out.data(), in.data(), in.size());
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * in.size()));
}

void LzwDecode(benchmark::State& state) {
  const auto& in = Mixed();
  std::vector<uint8_t> packed = ResLzwEncode(in.data(), in.size());
  std::vector<uint8_t> out(in.size());
  for (auto _ : state) {
    benchmark::DoNotOptimize(ResLzwDecodeMemory(packed.data(), packed.size(), out.data(), out.size()));
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * in.size()));
  // Packed size over decoded size: 0.5 means packed to half, and smaller is better.
  state.counters["ratio"] = static_cast<double>(packed.size()) / static_cast<double>(in.size());
}

// The reference of LzwDecode: zlib's inflate of the same bytes packed at level 6.
void Inflate(benchmark::State& state) {
  const auto& in = Mixed();
  uLongf packedSize = compressBound(static_cast<uLong>(in.size()));
  std::vector<uint8_t> packed(packedSize);
  // packedSize goes in as the buffer's capacity and comes out as the packed length, to which the
  // vector is then trimmed.
  compress2(packed.data(), &packedSize, in.data(), static_cast<uLong>(in.size()), 6);
  packed.resize(packedSize);
  std::vector<uint8_t> out(in.size());
  for (auto _ : state) {
    // Reset on every pass, because uncompress reads it as the room available and overwrites it
    // with the length written.
    uLongf outSize = static_cast<uLongf>(out.size());
    benchmark::DoNotOptimize(uncompress(out.data(), &outSize, packed.data(), static_cast<uLong>(packed.size())));
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * in.size()));
  state.counters["ratio"] = static_cast<double>(packed.size()) / static_cast<double>(in.size());
}

void Explode(benchmark::State& state) {
  const auto& in = Mixed();
  std::vector<uint8_t> packed = PkImplodeBuffer(in.data(), in.size(), static_cast<unsigned>(state.range(0)), 4096);
  std::vector<uint8_t> out;
  // Room for the whole result is reserved before the timing starts.
  out.reserve(in.size());
  for (auto _ : state) benchmark::DoNotOptimize(PkExplodeBuffer(packed.data(), packed.size(), &out));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * in.size()));
  state.counters["ratio"] = static_cast<double>(packed.size()) / static_cast<double>(in.size());
}

}  // namespace

BENCHMARK(Copy);
BENCHMARK(Inflate);
BENCHMARK(LzwDecode);
// Run once for each of the two literal modes; neither enters the printed ratio.
BENCHMARK(Explode)->Arg(kPkBinary)->Arg(kPkAscii);
namespace {
void Print(const bench::Rates& rates) {
  bench::PrintRatio(rates, "LZW decode", "LzwDecode", "Inflate", "bytes_per_second", "at least 1.0");
}
}  // namespace
BENCH_MAIN_PRINTING(Print)

