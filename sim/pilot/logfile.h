// A pilot's logbook file: the header (name and two texts), the career
// totals and up to 100 flight records, kept in memory byte for byte as they
// lie in the file so that reserved bytes go back as they were read.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

constexpr size_t kLogHeaderSize = 166;
constexpr size_t kLogTotalsSize = 116;
constexpr size_t kLogFlightSize = 340;
constexpr int kLogMaxRecords = 100;

// Header fields.
constexpr size_t kLogPilotName = 0;     // 128, zero-terminated
constexpr size_t kLogPilotTextA = 128;  // 16, zero-terminated
constexpr size_t kLogPilotTextB = 144;  // 16, zero-terminated
constexpr size_t kLogLastRecord = 162;  // i16
// Totals fields.
constexpr size_t kTotTakeoffs = 0, kTotLandings = 4, kTotSingle = 8, kTotMulti = 24, kTotTotal = 40, kTotDay = 56,
                 kTotNight = 72, kTotWeather = 88, kTotCrashes = 112;
// Flight record fields.
constexpr size_t kFltTakeoffs = 0, kFltLandings = 4, kFltSingle = 8, kFltMulti = 12, kFltTotal = 16, kFltDay = 20,
                 kFltNight = 24, kFltWeather = 28, kFltAircraftType = 36, kFltAircraftId = 46, kFltDeparture = 56,
                 kFltArrival = 60, kFltRemarks = 64, kFltTime = 320, kFltTimeText = 328, kFltCrashes = 338;

struct LogImage {
  uint8_t header[kLogHeaderSize];
  uint8_t totals[kLogTotalsSize];
  uint8_t records[kLogMaxRecords][kLogFlightSize];
};

// Little-endian fields.
int32_t LogGetI32(const uint8_t* p);
void LogPutI32(uint8_t* p, int32_t v);
int16_t LogGetI16(const uint8_t* p);
void LogPutI16(uint8_t* p, int16_t v);
double LogGetF64(const uint8_t* p);
void LogPutF64(uint8_t* p, double v);
// Copies at most `width` characters of `text` into a zero-padded field.
void LogPutText(uint8_t* field, size_t width, const char* text);
// A fixed-width field as a string (stops at the first zero or the width).
std::string LogGetText(const uint8_t* field, size_t width);

void LogImageClear(LogImage* log);
int LogImageLast(const LogImage& log);
void LogImageSetLast(LogImage* log, int last);

// "hh:mm:ss" of a time in seconds into the record's 10-byte text field;
// times of 1000 hours and more are cut to the field.
void LogbookFormatTime(double seconds, char out[10]);

// Reads a log from an open file. A file cut short keeps the records read
// whole; the first missing one becomes the current, empty record. A
// last-record index outside 0..99 reads the records that are there. `note`
// gets a line on anything that was mended (empty otherwise).
void LogImageRead(std::FILE* file, LogImage* log, std::string* note);
// Writes the header, the totals and the records 0 .. last to `path` through
// a temporary file and a rename, so a failed write leaves the old file whole.
bool LogImageWrite(const std::string& path, const LogImage& log, std::string* error);
