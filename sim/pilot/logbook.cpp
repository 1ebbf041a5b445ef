/*
 * Keeps one pilot's log in memory, as a header, totals and flight records, and moves it to and
 * from the logs directory. Everything works on g_log: opening or creating a log fills its image,
 * the flight events add to the current record and to the totals, and the getters read from it.
 * Changes stay in memory until LogbookWrite, which creating, closing and starting the next flight
 * call. Flight time is measured in segments between start and stop, which add up until
 * LogbookResetFlightTime. While the quick flight is active, the events leave the log alone.
 */
#include "pilot/logbook.h"

#include <cstdio>
#include <cstring>
#include <strings.h>
#include <string>
#include <vector>

#include "aircraft/planepile.h"
#include "audio/engsound.h"
#include "config/config.h"
#include "dev2d/shot.h"
#include "pilot/arrival.h"
#include "platform/files.h"
#include "shell/gametime.h"
#include "pilot/quickflight.h"
#include "standins/later.h"
#include "world/worldcond.h"
#include "world/objfact.h"

namespace {

// name counts only while open is true. index is the record the next event changes. start and stop
// bound the latest segment of flight time, and accumulated adds the segments up across stops.
struct CurrentLog {
  std::string name;
  bool open = false;
  int32_t index = 0;
  bool running = false;
  double start = 0.0, stop = 0.0, accumulated = 0.0;
  LogImage image{};
  std::vector<std::string> listing;
} g_log;

// Field copies handed out by the getters (one per field kind).
char g_text[6][260];

// Null for an index outside the record area, so callers must test the result before writing.
uint8_t* Record(int32_t index) {
  if (index < 0 || index >= kLogMaxRecords) return nullptr;
  return g_log.image.records[index];
}
uint8_t* Current() { return Record(g_log.index); }

// The text is a copy that lasts until the same field is asked for again: the departures of records
// 0 and 1 share one buffer, so the first must be used or copied before the second is fetched. An
// index outside the records gives an empty text. The widest field, 255 characters, and its end
// mark fit the 260 bytes.
const char* FieldText(int slot, int32_t index, size_t offset, size_t width) {
  char* out = g_text[slot];
  out[0] = 0;
  if (const uint8_t* r = Record(index)) {
    std::memcpy(out, r + offset, width);
    out[width] = 0;
  }
  return out;
}

// The quick variant of the quick flight screen leaves the log alone.
bool Quiet() { return QuickFlightIsActive(); }

void AddI32(uint8_t* p, int32_t n) { LogPutI32(p, LogGetI32(p) + n); }
void AddF64(uint8_t* p, double n) { LogPutF64(p, LogGetF64(p) + n); }

// LoadSaveEnter reads this key back to reopen the log when none is open.
void StoreCurrentLog(const char* name) {
  config_set_value("CurrentLog", kConfigText, name);
  config_set_level("CurrentLog", kConfigLevelFile);
}

std::string LogPath(const std::string& name) { return "logs\\" + name; }

// Copies ten bytes whatever the text's length, so each buffer handed to the time getters below
// must hold at least ten.
void TimeText(double seconds, char* buffer) {
  char t[10];
  LogbookFormatTime(seconds, t);
  std::memcpy(buffer, t, 10);
}

}  // namespace

const char* LogbookCurrentName() {
  // A failed open or create leaves its name behind with open false; it is dropped here, so the
  // caller sees an empty name. The pointer is good until the name changes.
  if (!g_log.open) g_log.name.clear();
  return g_log.name.c_str();
}
int32_t LogbookCurrentIndex() { return g_log.index; }
const LogImage& LogbookImage() { return g_log.image; }

// Empties the image only; the name, the open flag and the running flight time stay.
void LogbookClear() {
  LogImageClear(&g_log.image);
  g_log.index = 0;
}

bool LogbookRead() {
  if (!g_log.open) return false;
  // Done before the file is looked for, so a log that cannot be opened leaves an empty image and
  // not the last pilot's.
  LogbookClear();
  // The bare name first, then the logs directory.
  std::FILE* f = platform::OpenFile(g_log.name, "rb");
  std::string path = g_log.name;
  if (!f) {
    path = LogPath(g_log.name);
    f = platform::OpenFile(path, "rb");
  }
  if (!f) return false;
  std::string note;
  LogImageRead(f, &g_log.image, &note);
  std::fclose(f);
  // A note from the reader is reported but does not fail the reading: the log opens with what the
  // image holds.
  if (!note.empty()) std::fprintf(stderr, "Logbook: %s: %s\n", path.c_str(), note.c_str());
  g_log.index = LogImageLast(g_log.image);
  return true;
}

// Writes to the logs directory even when LogbookRead found the file under its bare name. Returns
// false with no log open.
bool LogbookWrite() {
  if (!g_log.open) return false;
  if (!platform::DirectoryExists("logs")) platform::MakeDirectory("logs");
  const std::string path = LogPath(g_log.name);
  std::string error;
  if (!LogImageWrite(path, g_log.image, &error)) {
    // Said once per failed write, naming the file; the previous file stays whole.
    std::fprintf(stderr, "Logbook: cannot write %s: %s\n", path.c_str(), error.c_str());
    return false;
  }
  return true;
}

void LogbookOpen(const char* name) {
  if (!name) return;
  // Opening the log that is already open must not read it again, as that would throw away changes
  // not yet written.
  if (g_log.open && g_log.name == name) return;
  // Set before the reading, because LogbookRead refuses to work on a closed log and takes the name
  // from g_log.
  g_log.open = true;
  g_log.name = name;
  if (!LogbookRead()) {
    g_log.open = false;
    return;
  }
  StoreCurrentLog(name);
}

void LogbookCreate(const char* name, const void* source) {
  // Declared outside the block because name points into it until the end of the function.
  std::string made;
  if (!name) {
    if (!platform::DirectoryExists("logs")) platform::MakeDirectory("logs");
    std::string path;
    // If no file can be made, the log open before stays as it is.
    std::FILE* f = ScreenShotNextName(&path, "logs\\pilot", "log");
    if (!f) return;
    std::fclose(f);
    // Drops the directory up to the first separator, since LogPath puts "logs\" in front again.
    const size_t cut = path.find_first_of("\\/");
    made = cut == std::string::npos ? path : path.substr(cut + 1);
    name = made.c_str();
  }
  g_log.name = name;
  g_log.open = true;
  // The clearing must come first: it would wipe the aircraft and the copied header.
  LogbookClear();
  LogbookSetAircraft(0);
  if (source) {
    const auto* s = static_cast<const uint8_t*>(source);
    // The source must hold at least kLogHeaderSize - 6 bytes. The header's last six stay as the
    // clearing left them, and the three texts are ended by hand in case the source's were not.
    std::memcpy(g_log.image.header, s, kLogHeaderSize - 6);
    g_log.image.header[kLogPilotName + 127] = 0;
    g_log.image.header[kLogPilotTextA + 15] = 0;
    g_log.image.header[kLogPilotTextB + 15] = 0;
  }
  // A log that could not be written is not named as the current one: the
  // next start would not find it.
  if (!LogbookWrite()) {
    g_log.open = false;
    return;
  }
  StoreCurrentLog(g_log.name.c_str());
}

void LogbookClose() {
  if (!g_log.open) return;
  // Must come before the clearing, or an empty log would replace the file.
  LogbookWrite();
  LogbookClear();
  g_log.name.clear();
  g_log.open = false;
}

void LogbookDelete(const char* name) {
  if (!name || !*name) return;
  platform::RemoveFile(LogPath(name));
  // With open false, a later LogbookWrite cannot bring the deleted file back.
  if (g_log.name == name) {
    g_log.name.clear();
    g_log.open = false;
  }
}

int LogbookList() {
  g_log.listing.clear();
  for (const platform::FindEntry& e : platform::FindFiles("logs\\*.log", platform::FindFilter::Files)) {
    // The listing's slots hold 31 characters: longer names are left out.
    if (e.name.size() >= 32) continue;
    g_log.listing.push_back(e.name);
  }
  return static_cast<int>(g_log.listing.size());
}

// The pointer is good until the next LogbookList; an index outside the listing gives null.
const char* LogbookListName(int i) {
  if (i < 0 || i >= static_cast<int>(g_log.listing.size())) return nullptr;
  return g_log.listing[static_cast<size_t>(i)].c_str();
}

// Returns the index of the current record, so a log still on its first record gives 0.
int LogbookRecordCount() { return g_log.index; }

// Changes the image only; the file follows with the next LogbookWrite.
void LogbookSetHeader(const char* name, const char* textA, const char* textB) {
  LogPutText(g_log.image.header + kLogPilotName, 127, name);
  LogPutText(g_log.image.header + kLogPilotTextA, 15, textA);
  LogPutText(g_log.image.header + kLogPilotTextB, 15, textB);
}

void LogbookSetAircraft(int32_t index) {
  uint8_t* r = Record(index);
  if (!r) return;
  // Only what the configuration names replaces the record's aircraft, so a
  // flight's own aircraft is never wiped by an unset key.
  char value[11] = {};
  if (config_get_raw("ACType", value, 10)) LogPutText(r + kFltAircraftType, 10, value);
  // Cleared between the two keys so that the end of a long type cannot show behind a shorter id.
  std::memset(value, 0, sizeof value);
  if (config_get_raw("ACID", value, 10)) LogPutText(r + kFltAircraftId, 10, value);
}

void LogbookSetRemarks(int32_t index, const char* text) {
  if (uint8_t* r = Record(index)) LogPutText(r + kFltRemarks, 255, text);
}

void LogbookSetDeparture(const char* ident) {
  if (Quiet()) return;
  if (uint8_t* r = Current()) LogPutText(r + kFltDeparture, 4, ident);
}

void LogbookSetArrival(const char* ident) {
  if (Quiet()) return;
  if (uint8_t* r = Current()) LogPutText(r + kFltArrival, 4, ident);
}

void LogbookMakeAircraftId(int32_t slot) {
  if (Quiet()) return;
  uint8_t* r = Current();
  if (!r) return;
  char plane[80] = {};
  config_get_raw("plane", plane, 79);
  // The record names the aircraft that flies: with none chosen yet, or one
  // the start could not stand, that is another than "plane" names.
  std::string flying = PlaneResSlot() >= 0 ? PlaneResFileName() : "";
  // Takes off a four-character ending: "abcd.res" becomes "abcd".
  if (flying.size() > 4) flying.resize(flying.size() - 4);
  // A difference in upper and lower case alone keeps the configured spelling.
  if (!flying.empty() && strcasecmp(flying.c_str(), plane) != 0)
    std::snprintf(plane, sizeof plane, "%s", flying.c_str());
  LogPutText(r + kFltAircraftType, 10, plane);
  // The first two places are replaced by the plane's first letter and the slot: "abcd" in slot 3
  // gives "a3QM". Slots 0 to 9 give a digit. An empty plane name makes the whole id empty.
  char id[5] = "C0QM";
  id[0] = plane[0];
  id[1] = static_cast<char>('0' + slot);
  LogPutText(r + kFltAircraftId, 10, id);
}

const char* LogbookGetAircraftType(int32_t index) { return FieldText(0, index, kFltAircraftType, 10); }
const char* LogbookGetAircraftId(int32_t index) { return FieldText(1, index, kFltAircraftId, 10); }
const char* LogbookGetDeparture(int32_t index) { return FieldText(2, index, kFltDeparture, 4); }
const char* LogbookGetArrival(int32_t index) { return FieldText(3, index, kFltArrival, 4); }
const char* LogbookGetRemarks(int32_t index) { return FieldText(4, index, kFltRemarks, 255); }
const char* LogbookGetTimeText(int32_t index) { return FieldText(5, index, kFltTimeText, 9); }

// Unlike the record getters, these three point straight into the image, so the text changes with
// the header.
const char* LogbookPilotName() { return reinterpret_cast<const char*>(g_log.image.header + kLogPilotName); }
const char* LogbookPilotTextA() { return reinterpret_cast<const char*>(g_log.image.header + kLogPilotTextA); }
const char* LogbookPilotTextB() { return reinterpret_cast<const char*>(g_log.image.header + kLogPilotTextB); }

// The counts need up to twelve bytes: eleven characters for the lowest 32-bit number, and the end
// mark.
void LogbookTakeoffsText(char* b) { std::sprintf(b, "%d", LogGetI32(g_log.image.totals + kTotTakeoffs)); }
void LogbookLandingsText(char* b) { std::sprintf(b, "%d", LogGetI32(g_log.image.totals + kTotLandings)); }
void LogbookCrashesText(char* b) { std::sprintf(b, "%d", LogGetI32(g_log.image.totals + kTotCrashes)); }
void LogbookSingleEngineText(char* b) { TimeText(LogGetF64(g_log.image.totals + kTotSingle), b); }
void LogbookMultiEngineText(char* b) { TimeText(LogGetF64(g_log.image.totals + kTotMulti), b); }
void LogbookTotalTimeText(char* b) { TimeText(LogGetF64(g_log.image.totals + kTotTotal), b); }
void LogbookDayText(char* b) { TimeText(LogGetF64(g_log.image.totals + kTotDay), b); }
void LogbookNightText(char* b) { TimeText(LogGetF64(g_log.image.totals + kTotNight), b); }
void LogbookWeatherText(char* b) { TimeText(LogGetF64(g_log.image.totals + kTotWeather), b); }

void LogbookFlightTimeStart(ObjComponent*, int32_t) {
  // A second start while running is ignored, or the time since the first would be lost.
  if (Quiet() || g_log.running) return;
  g_log.start = g_gameClock.time;
  g_log.running = true;
}

void LogbookFlightTimeStopWith(int32_t engines, int32_t phase, int32_t weatherKind) {
  if (!g_log.running) return;
  g_log.running = false;
  g_log.stop = g_gameClock.time;
  const double segment = g_log.stop - g_log.start;
  // The record takes the flight's whole time, the totals only the new segment, so earlier segments
  // are not counted twice. With 40 seconds accumulated and a segment from 100 to 160, the record
  // shows 100 and the totals grow by 60.
  g_log.accumulated += segment;
  uint8_t* r = Current();
  uint8_t* t = g_log.image.totals;
  if (!r) return;
  char text[10];
  LogbookFormatTime(g_log.accumulated, text);
  std::memcpy(r + kFltTimeText, text, 10);
  LogPutF64(r + kFltTime, g_log.accumulated);
  // Cuts the fraction off: 59.9 seconds are stored as 59.
  const int32_t whole = static_cast<int32_t>(g_log.accumulated);
  // With no engines the time goes to neither kind, but still to day or night and to the total.
  if (engines == 1) {
    LogPutI32(r + kFltSingle, whole);
    AddF64(t + kTotSingle, segment);
  } else if (engines > 1) {
    LogPutI32(r + kFltMulti, whole);
    AddF64(t + kTotMulti, segment);
  }
  if (phase == 5) {
    LogPutI32(r + kFltNight, whole);
    AddF64(t + kTotNight, segment);
  } else {
    LogPutI32(r + kFltDay, whole);
    AddF64(t + kTotDay, segment);
  }
  // Weather time comes on top of day or night time and does not replace it.
  if (weatherKind == 4) {
    LogPutI32(r + kFltWeather, whole);
    AddF64(t + kTotWeather, segment);
  }
  LogPutI32(r + kFltTotal, whole);
  AddF64(t + kTotTotal, segment);
}

void LogbookFlightTimeStop(ObjComponent* plane, int32_t) {
  if (Quiet() || !g_log.running) return;
  // Without a plane the engine count is 0.
  const int32_t engines = plane ? PlaneEngineCount(plane) : 0;
  LogbookFlightTimeStopWith(engines, TimeOfDayPhase(), WorldGetConditions()->Weather);
}

void LogbookCountTakeoff(ObjComponent*, int32_t) {
  if (Quiet()) return;
  if (uint8_t* r = Current()) AddI32(r + kFltTakeoffs, 1);
  // Stands outside the test, so the totals count even when there is no current record.
  AddI32(g_log.image.totals + kTotTakeoffs, 1);
}

void LogbookCountLanding(ObjComponent*, int32_t) {
  if (Quiet()) return;
  DoFlyArrival();
  if (uint8_t* r = Current()) AddI32(r + kFltLandings, 1);
  AddI32(g_log.image.totals + kTotLandings, 1);
}

void LogbookCountCrash(ObjComponent* plane, int32_t) {
  if (Quiet()) return;
  // The record keeps crashes in 16 bits, the totals in 32.
  if (uint8_t* r = Current()) LogPutI16(r + kFltCrashes, static_cast<int16_t>(LogGetI16(r + kFltCrashes) + 1));
  AddI32(g_log.image.totals + kTotCrashes, 1);
  // A crash also ends the running segment; if the time is already stopped, this changes nothing.
  LogbookFlightTimeStop(plane, 0);
}

// Does nothing, in the same form as the other event functions, so it can stand where one of them
// is expected.
void LogbookEventNone(ObjComponent*, int32_t) {}

void LogbookResetFlightTime() {
  if (Quiet()) return;
  // Leaves a running segment alone. Without this call between flights, the next record would begin
  // with the time of the one before, as LogbookNextFlight does not reset it.
  g_log.accumulated = 0.0;
}

void LogbookNextFlight() {
  if (Quiet()) return;
  int next = LogImageLast(g_log.image) + 1;
  if (next >= kLogMaxRecords) {
    // The record area is full: the oldest flight goes so the newest stay;
    // the totals keep everything.
    std::memmove(g_log.image.records[0], g_log.image.records[1], sizeof g_log.image.records[0] * (kLogMaxRecords - 1));
    std::memset(g_log.image.records[kLogMaxRecords - 1], 0, kLogFlightSize);
    next = kLogMaxRecords - 1;
  }
  // Must come before the write, so the file already counts the new record as its last.
  LogImageSetLast(&g_log.image, next);
  g_log.index = next;
  LogbookWrite();
}
