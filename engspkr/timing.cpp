#include "engspkr/timing.h"

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace engspkr {

int16_t timing_data[kTimingVoices][kTimingPauseIds];
bool bTimingsLoaded = false;

namespace {

constexpr int kLineMax = 255;

// Reads one decimal integer after optional blanks; false when there is none or
// it does not fit in a long long.
bool ScanInt(const char*& p, long long& out) {
  while (*p == ' ' || *p == '\t') ++p;
  if (!(std::isdigit(static_cast<unsigned char>(*p)) ||
        ((*p == '-' || *p == '+') && std::isdigit(static_cast<unsigned char>(p[1])))))
    return false;
  char* end = nullptr;
  errno = 0;
  out = std::strtoll(p, &end, 10);
  if (errno == ERANGE) return false;
  p = end;
  return true;
}

}  // namespace

int LoadTimingDataFrom(const char* path) {
  std::FILE* f = std::fopen(path, "r");
  if (f == nullptr) return 0;
  std::memset(timing_data, 0, sizeof timing_data);
  char line[kLineMax + 1];
  // Each line is read to its newline, whatever it holds: a NUL byte ends the
  // text that is scanned but not the line, and the tail of an overlong line
  // is not a line of its own.
  for (;;) {
    size_t n = 0;
    int c = EOF;
    bool any = false;
    while ((c = std::getc(f)) != EOF) {
      any = true;
      if (c == '\n') break;
      if (n < kLineMax) line[n++] = static_cast<char>(c);
    }
    if (!any) break;
    line[n] = '\0';
    const char* p = line;
    long long voice = 0, id = 0, length = 0;
    if (ScanInt(p, voice) && ScanInt(p, id) && ScanInt(p, length) && voice >= 0 &&
        voice < kTimingVoices && id >= 0 && id < kTimingPauseIds) {
      // Low 16 bits, as the table holds 16-bit lengths.
      timing_data[voice][id] = static_cast<int16_t>(static_cast<uint16_t>(length & 0xFFFF));
    }
    if (c == EOF) break;
  }
  std::fclose(f);
  return 1;
}

int LoadTimingData() { return LoadTimingDataFrom("timing.txt"); }

int16_t get_timing_data(int32_t pauseId, int32_t voice) {
  if (!bTimingsLoaded) {
    bTimingsLoaded = true;
    if (!LoadTimingData()) return 0;
  }
  if (voice < 0 || voice >= kTimingVoices || pauseId < 0 || pauseId >= kTimingPauseIds) return 0;
  return timing_data[voice][pauseId];
}

void ResetTimingData() {
  std::memset(timing_data, 0, sizeof timing_data);
  bTimingsLoaded = false;
}

}  // namespace engspkr
