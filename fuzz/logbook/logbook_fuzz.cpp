// A pilot's logbook file from outside: the reader keeps what is whole and
// mends the rest; every field of what it read can be shown, and the log it
// writes back reads back the same.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "pilot/logfile.h"

namespace {

LogImage g_log, g_again;

void Show(const LogImage& log) {
  char time[10];
  (void)LogGetText(log.header + kLogPilotName, 128);
  (void)LogGetText(log.header + kLogPilotTextA, 16);
  (void)LogGetText(log.header + kLogPilotTextB, 16);
  for (size_t at : {kTotTakeoffs, kTotLandings, kTotCrashes}) (void)LogGetI32(log.totals + at);
  // The career times are shown as "hh:mm:ss" from the file's doubles.
  for (size_t at : {kTotSingle, kTotMulti, kTotTotal, kTotDay, kTotNight, kTotWeather}) {
    LogbookFormatTime(LogGetF64(log.totals + at), time);
    if (std::memchr(time, 0, sizeof time) == nullptr) __builtin_trap();
  }
  const int last = LogImageLast(log);
  if (last < 0 || last >= kLogMaxRecords) __builtin_trap();  // the reader keeps it in range
  for (int i = 0; i <= last; ++i) {
    const uint8_t* r = log.records[i];
    (void)LogGetText(r + kFltAircraftType, 10);
    (void)LogGetText(r + kFltAircraftId, 10);
    (void)LogGetText(r + kFltDeparture, 4);
    (void)LogGetText(r + kFltArrival, 4);
    if (LogGetText(r + kFltRemarks, 256).size() > 255) __builtin_trap();
    if (LogGetText(r + kFltTimeText, 10).size() > 9) __builtin_trap();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::FILE* in = fmemopen(const_cast<uint8_t*>(data), size ? size : 1, "rb");
  if (!in) return 0;
  if (size == 0) std::fgetc(in);  // fmemopen takes no empty buffer: read past its one byte
  std::string note;
  LogImageRead(in, &g_log, &note);
  std::fclose(in);
  Show(g_log);
  // What was read is written whole and reads back byte for byte.
  static const std::string path = "/dev/shm/logbook_fuzz_" + std::to_string(::getpid()) + ".log";
  std::string error;
  if (!LogImageWrite(path, g_log, &error)) return 0;
  std::FILE* back = std::fopen(path.c_str(), "rb");
  if (!back) __builtin_trap();
  LogImageRead(back, &g_again, &note);
  std::fclose(back);
  std::remove(path.c_str());
  const int last = LogImageLast(g_log);
  if (LogImageLast(g_again) != last || std::memcmp(g_log.header, g_again.header, kLogHeaderSize) != 0 ||
      std::memcmp(g_log.totals, g_again.totals, kLogTotalsSize) != 0 ||
      std::memcmp(g_log.records, g_again.records, kLogFlightSize * size_t(last + 1)) != 0)
    __builtin_trap();
  return 0;
}
