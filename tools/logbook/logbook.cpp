// logbook: writes a pilot's logbook file from a text manifest, and dumps one
// in the same manifest form (so a dump written back gives the same file,
// reserved bytes aside, which a new file has as zeros).
//
//   logbook write <manifest> <file.log>
//   logbook dump <file.log>
//
// Manifest lines ('#' starts a comment):
//   name <text> | texta <text> | textb <text>
//   totals <key>=<value>...      takeoffs landings crashes (whole numbers),
//                                single multi total day night weather (seconds)
//   record <key>=<value>...      one flight: takeoffs landings crashes single
//                                multi total day night weather (whole seconds),
//                                time (seconds), type id from to (texts),
//                                remarks (the rest of the line, last)
//   last <n>                     the current record (default: the number of
//                                records given, an empty one after them)
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include "pilot/logfile.h"

namespace {

// The one image both commands work on: Write clears it, fills it from the manifest and saves it,
// while Dump reads a file into it and prints it. SetFields also compares its base pointer with the
// totals in here, so it must be given that block itself and not a copy.
LogImage g_log;

// Ties a manifest key to a place in the image; the offset counts from the start of the totals
// block or of one record. SetFields and DumpFields walk the same tables, so a key added to one is
// both read and dumped, in table order.
struct Field {
  const char* key;
  size_t offset;
  char kind;  // i: i32, h: i16, d: f64, t: text of `width`
  size_t width;
};
// Durations are doubles here but 32-bit integers in a record, so single=1.5 passes in the totals,
// while in a record strtol stops at the point and the line is refused.
const Field kTotals[] = {{"takeoffs", kTotTakeoffs, 'i', 0}, {"landings", kTotLandings, 'i', 0},
                         {"crashes", kTotCrashes, 'i', 0},   {"single", kTotSingle, 'd', 0},
                         {"multi", kTotMulti, 'd', 0},       {"total", kTotTotal, 'd', 0},
                         {"day", kTotDay, 'd', 0},           {"night", kTotNight, 'd', 0},
                         {"weather", kTotWeather, 'd', 0}};
const Field kRecord[] = {{"takeoffs", kFltTakeoffs, 'i', 0}, {"landings", kFltLandings, 'i', 0},
                         {"crashes", kFltCrashes, 'h', 0},   {"single", kFltSingle, 'i', 0},
                         {"multi", kFltMulti, 'i', 0},       {"total", kFltTotal, 'i', 0},
                         {"day", kFltDay, 'i', 0},           {"night", kFltNight, 'i', 0},
                         {"weather", kFltWeather, 'i', 0},   {"time", kFltTime, 'd', 0},
                         {"type", kFltAircraftType, 't', 10}, {"id", kFltAircraftId, 't', 10},
                         {"from", kFltDeparture, 't', 4},    {"to", kFltArrival, 't', 4}};

// Stores each value before checking it, so a failed line leaves the image half filled; Write then
// returns without saving. Keys not named keep what the image already held.
template <size_t N>
bool SetFields(uint8_t* base, const Field (&fields)[N], const std::string& rest, const std::string& where) {
  std::string line = rest;
  // The remarks take the rest of the line.
  const size_t remarks = line.find("remarks=");
  // Cut off before the split into words, since remarks may hold spaces or even text such as to=X
  // that would otherwise be taken as a field.
  if (remarks != std::string::npos) {
    if (base == g_log.totals) {
      std::fprintf(stderr, "logbook: %s: the totals have no remarks\n", where.c_str());
      return false;
    }
    LogPutText(base + kFltRemarks, 255, line.substr(remarks + 8).c_str());
    line.erase(remarks);
  }
  std::istringstream words(line);
  std::string word;
  while (words >> word) {
    const size_t eq = word.find('=');
    const std::string key = word.substr(0, eq), value = eq == std::string::npos ? "" : word.substr(eq + 1);
    const Field* f = nullptr;
    for (const Field& c : fields)
      if (key == c.key) f = &c;
    // A word without '=' becomes a key in full and may match a field, hence the second test.
    if (!f || eq == std::string::npos) {
      std::fprintf(stderr, "logbook: %s: unknown field \"%s\"\n", where.c_str(), word.c_str());
      return false;
    }
    char* end = nullptr;
    switch (f->kind) {
      case 'i': LogPutI32(base + f->offset, static_cast<int32_t>(std::strtol(value.c_str(), &end, 10))); break;
      case 'h': LogPutI16(base + f->offset, static_cast<int16_t>(std::strtol(value.c_str(), &end, 10))); break;
      case 'd': LogPutF64(base + f->offset, std::strtod(value.c_str(), &end)); break;
      // Text has no number to check, so end is reset to null to skip the test below. For numbers
      // it points at the first character not parsed: 12x leaves the x and fails, an empty value
      // leaves nothing and counts as 0.
      default: LogPutText(base + f->offset, f->width, value.c_str()); end = nullptr;
    }
    if (end && *end) {
      std::fprintf(stderr, "logbook: %s: bad number \"%s\"\n", where.c_str(), word.c_str());
      return false;
    }
    // A record also keeps its time as text, derived here from the number just stored so that the
    // two agree. The totals table has no such key.
    if (key == "time") {
      char text[10];
      LogbookFormatTime(LogGetF64(base + f->offset), text);
      std::memcpy(base + kFltTimeText, text, 10);
    }
  }
  return true;
}

// The output is not touched until the whole manifest has been accepted.
int Write(const char* manifest, const char* out) {
  std::ifstream in(manifest);
  if (!in) {
    std::fprintf(stderr, "logbook: cannot read %s\n", manifest);
    return 1;
  }
  LogImageClear(&g_log);
  int records = 0, last = -1, n = 0;
  std::string line;
  while (std::getline(in, line)) {
    // Counted before blank and comment lines are skipped, so messages give the true line number.
    ++n;
    const std::string where = std::string(manifest) + ":" + std::to_string(n);
    if (line.empty() || line[0] == '#') continue;
    const size_t sp = line.find(' ');
    // Splits at the first space only, so a name keeps its inner spaces.
    const std::string key = line.substr(0, sp), rest = sp == std::string::npos ? "" : line.substr(sp + 1);
    if (key == "name") LogPutText(g_log.header + kLogPilotName, 127, rest.c_str());
    else if (key == "texta") LogPutText(g_log.header + kLogPilotTextA, 15, rest.c_str());
    else if (key == "textb") LogPutText(g_log.header + kLogPilotTextB, 15, rest.c_str());
    else if (key == "totals") {
      if (!SetFields(g_log.totals, kTotals, rest, where)) return 1;
    } else if (key == "record") {
      if (records >= kLogMaxRecords) {
        std::fprintf(stderr, "logbook: %s: more than %d records\n", where.c_str(), kLogMaxRecords);
        return 1;
      }
      if (!SetFields(g_log.records[records++], kRecord, rest, where)) return 1;
    } else if (key == "last") {
      last = std::atoi(rest.c_str());
    } else {
      std::fprintf(stderr, "logbook: %s: unknown line \"%s\"\n", where.c_str(), key.c_str());
      return 1;
    }
  }
  // With 3 records given, this picks index 3, the empty one after them; with the image full it
  // stays on the final slot. A negative number on the "last" line also ends up here.
  if (last < 0) last = records < kLogMaxRecords ? records : kLogMaxRecords - 1;
  if (last >= kLogMaxRecords) {
    std::fprintf(stderr, "logbook: %s: last record %d is outside 0..99\n", manifest, last);
    return 1;
  }
  LogImageSetLast(&g_log, last);
  std::string error;
  if (!LogImageWrite(out, g_log, &error)) {
    std::fprintf(stderr, "logbook: cannot write %s: %s\n", out, error.c_str());
    return 1;
  }
  return 0;
}

template <size_t N>
void DumpFields(const uint8_t* base, const Field (&fields)[N]) {
  for (const Field& f : fields) {
    switch (f.kind) {
      case 'i': std::printf(" %s=%d", f.key, LogGetI32(base + f.offset)); break;
      case 'h': std::printf(" %s=%d", f.key, LogGetI16(base + f.offset)); break;
      // 17 significant digits bring a double back exactly when the dump is read again.
      case 'd': std::printf(" %s=%.17g", f.key, LogGetF64(base + f.offset)); break;
      default: {
        const std::string t = LogGetText(base + f.offset, f.width);
        if (!t.empty()) std::printf(" %s=%s", f.key, t.c_str());
      }
    }
  }
}

int Dump(const char* path) {
  std::FILE* f = std::fopen(path, "rb");
  if (!f) {
    std::fprintf(stderr, "logbook: cannot read %s\n", path);
    return 1;
  }
  std::string note;
  // Notes go to stderr, so stdout holds nothing but manifest text.
  LogImageRead(f, &g_log, &note);
  std::fclose(f);
  if (!note.empty()) std::fprintf(stderr, "logbook: %s: %s\n", path, note.c_str());
  std::printf("name %s\ntexta %s\ntextb %s\ntotals", LogGetText(g_log.header + kLogPilotName, 128).c_str(),
              LogGetText(g_log.header + kLogPilotTextA, 16).c_str(), LogGetText(g_log.header + kLogPilotTextB, 16).c_str());
  DumpFields(g_log.totals, kTotals);
  const int last = LogImageLast(g_log);
  // Includes the current record even if empty: last 3 prints four records. Written back, those
  // four alone would make the default 4, so the closing "last" line is needed.
  for (int i = 0; i <= last; ++i) {
    std::printf("\nrecord");
    DumpFields(g_log.records[i], kRecord);
    std::printf(" remarks=%s", LogGetText(g_log.records[i] + kFltRemarks, 256).c_str());
  }
  std::printf("\nlast %d\n", last);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 4 && std::strcmp(argv[1], "write") == 0) return Write(argv[2], argv[3]);
  if (argc == 3 && std::strcmp(argv[1], "dump") == 0) return Dump(argv[2]);
  std::fprintf(stderr, "usage: logbook write <manifest> <file.log>\n       logbook dump <file.log>\n");
  return 2;
}
