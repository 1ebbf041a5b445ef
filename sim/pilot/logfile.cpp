#include "pilot/logfile.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>

#include "platform/files.h"

int32_t LogGetI32(const uint8_t* p) {
  return static_cast<int32_t>(uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24);
}
void LogPutI32(uint8_t* p, int32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(static_cast<uint32_t>(v) >> (8 * i));
}
int16_t LogGetI16(const uint8_t* p) { return static_cast<int16_t>(p[0] | p[1] << 8); }
void LogPutI16(uint8_t* p, int16_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(static_cast<uint16_t>(v) >> 8);
}
double LogGetF64(const uint8_t* p) {
  uint64_t bits = 0;
  for (int i = 0; i < 8; ++i) bits |= uint64_t(p[i]) << (8 * i);
  double v;
  std::memcpy(&v, &bits, sizeof v);
  return v;
}
void LogPutF64(uint8_t* p, double v) {
  uint64_t bits;
  std::memcpy(&bits, &v, sizeof bits);
  for (int i = 0; i < 8; ++i) p[i] = static_cast<uint8_t>(bits >> (8 * i));
}

void LogPutText(uint8_t* field, size_t width, const char* text) {
  std::memset(field, 0, width);
  if (!text) return;
  for (size_t i = 0; i < width && text[i]; ++i) field[i] = static_cast<uint8_t>(text[i]);
}

std::string LogGetText(const uint8_t* field, size_t width) {
  size_t n = 0;
  while (n < width && field[n]) ++n;
  return std::string(reinterpret_cast<const char*>(field), n);
}

void LogImageClear(LogImage* log) { std::memset(log, 0, sizeof *log); }
int LogImageLast(const LogImage& log) { return LogGetI16(log.header + kLogLastRecord); }
void LogImageSetLast(LogImage* log, int last) { LogPutI16(log->header + kLogLastRecord, static_cast<int16_t>(last)); }

void LogbookFormatTime(double seconds, char out[10]) {
  // The times come from the file: one that is not a number shows as none, one
  // too large for a count of hours is held where the field cuts it anyway.
  if (std::isnan(seconds)) seconds = 0.0;
  seconds = std::clamp(seconds, -1e15, 1e15);
  const long long h = static_cast<long long>(seconds / 3600.0);
  const double r = seconds - 3600.0 * static_cast<double>(h);
  const long long m = static_cast<long long>(r / 60.0);
  const long long s = static_cast<long long>(r - 60.0 * static_cast<double>(m));
  char part[3][24];
  const long long v[3] = {h, m, s};
  for (int i = 0; i < 3; ++i) std::snprintf(part[i], sizeof part[i], v[i] > 9 ? "%lld" : "0%lld", v[i]);
  char full[80];
  std::snprintf(full, sizeof full, "%s:%s:%s", part[0], part[1], part[2]);
  // 1000 hours and more do not fit the field: the text is cut, the record's
  // f64 keeps the time.
  std::memset(out, 0, 10);
  std::strncpy(out, full, 9);
}

void LogImageRead(std::FILE* file, LogImage* log, std::string* note) {
  LogImageClear(log);
  if (note) note->clear();
  const size_t head = std::fread(log->header, 1, kLogHeaderSize, file);
  const size_t tot = head == kLogHeaderSize ? std::fread(log->totals, 1, kLogTotalsSize, file) : 0;
  // Texts read from a file are terminated within their fields whatever the file holds.
  log->header[kLogPilotName + 127] = 0;
  log->header[kLogPilotTextA + 15] = 0;
  log->header[kLogPilotTextB + 15] = 0;
  if (head != kLogHeaderSize || tot != kLogTotalsSize) {
    if (note) *note = "the header or the totals are cut short";
    LogImageSetLast(log, 0);
    return;
  }
  const int claimed = LogImageLast(*log);
  // The record area holds 100 records: an index outside 0..99 reads what is there.
  int limit = claimed;
  if (claimed < 0 || claimed >= kLogMaxRecords) {
    limit = kLogMaxRecords - 1;
    if (note) *note = "its last-record index " + std::to_string(claimed) + " is outside 0..99";
  }
  int last = limit;
  for (int i = 0; i <= limit; ++i) {
    if (std::fread(log->records[i], 1, kLogFlightSize, file) != kLogFlightSize) {
      std::memset(log->records[i], 0, kLogFlightSize);
      last = i;
      if (note && note->empty() && claimed == limit) *note = "record " + std::to_string(i) + " is cut short";
      break;
    }
    log->records[i][kFltRemarks + 255] = 0;
    log->records[i][kFltTimeText + 9] = 0;
  }
  LogImageSetLast(log, last);
}

bool LogImageWrite(const std::string& path, const LogImage& log, std::string* error) {
  int last = LogImageLast(log);
  if (last < 0) last = 0;
  if (last >= kLogMaxRecords) last = kLogMaxRecords - 1;
  // Through a temporary file of a unique name that keeps the log's mode and
  // owner: no file of the user's is taken for it, none is left after a kill,
  // and the old log stays whole until the new one replaces it.
  platform::FileRewrite out;
  bool ok = out.Open(platform::ResolvePath(path)) && out.Write(log.header, kLogHeaderSize) &&
            out.Write(log.totals, kLogTotalsSize);
  for (int i = 0; ok && i <= last; ++i) ok = out.Write(log.records[i], kLogFlightSize);
  ok = ok && out.Commit(true);
  if (!ok) {
    const int saved = errno ? errno : EIO;
    out.Abort();
    if (error) *error = std::strerror(saved);
  }
  return ok;
}
