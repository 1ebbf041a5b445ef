// The radio log and its replay. The log is a text file appended to while the
// host's configuration defines "vlog"; a replay reads one transmission back,
// rebuilds its tokens with the numbers that were logged in place of the host
// objects, and transmits it through the manager with no speaker.
#include "engspkr/ailog.h"

#include <cctype>
#include <cstdarg>
#include <cerrno>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <ctime>

#include "engspkr/exelayer.h"
#include "engspkr/frame.h"

namespace engspkr {

long g_nCurrentLogIx = 0;
long g_nPreviousLogIx = -1;
const RadioToken* g_pTestTokens = nullptr;
RadioToken ReplayTokens[kReplayTokenMax];
const float g_fTestFrequency = 500.0f;

namespace {

RadioCompletionCallback g_PrevCallback = nullptr;
RadioTextCallback g_PrevTextCallback = nullptr;
float g_fPrevFrequency = 0.0f;
AILogReportHook g_reportHook = nullptr;

// The message of a replay; the manager may hold on to it until it is heard.
SpokenMessage g_replayMessage{};

constexpr const char* kLogKey = "vlog";
constexpr const char* kDefaultLogName = "vlog.txt";
constexpr size_t kNameMax = 255;
constexpr size_t kLineMax = 255;

void Report(const char* format, ...) __attribute__((format(printf, 1, 2)));
void Report(const char* format, ...) {
  char text[512];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  if (g_reportHook != nullptr) {
    g_reportHook(text);
  } else {
    std::fprintf(stderr, "engspkr: %s\n", text);
  }
}

// The log's file name; false when the key is not defined (the name is then
// still the default, for the replay).
bool LogFileName(char (&name)[kNameMax + 1]) {
  std::memset(name, 0, sizeof name);
  const bool defined = config_get_raw(kLogKey, name, static_cast<int32_t>(kNameMax)) != 0;
  name[kNameMax] = '\0';
  if (name[0] == '\0') std::snprintf(name, sizeof name, "%s", kDefaultLogName);
  return defined;
}

int32_t Upper(int32_t c) { return (c >= 'a' && c <= 'z') ? c - 'a' + 'A' : c; }

// A heading as the runway speaker truncates it, kept within the log's numbers.
int32_t TruncatedHeading(float heading) {
  if (!std::isfinite(heading)) return 0;
  if (heading >= 2147483647.0f) return INT32_MAX;
  if (heading <= -2147483648.0f) return INT32_MIN;
  return static_cast<int32_t>(heading);
}

void WriteRunway(FILE* f, const RunwayEnd* end) {
  if (end == nullptr) {
    std::fputs("0 -1\n", f);
    return;
  }
  // The position is a character; its low byte is what the speaker reads,
  // and it can never read as the -1 of "no runway".
  std::fprintf(f, "%d %d\n", static_cast<int>(TruncatedHeading(RunwayGetMagHeading(end))),
               static_cast<int>(RunwayGetPosition(end) & 0xFF));
}

struct Identity {
  int32_t name = 0, type = 0, callSign = 0;
};

Identity IdentityOf(intptr_t value) {
  Identity id;
  const auto* object = reinterpret_cast<const RadioObject*>(value);
  if (object == nullptr || object->identity == nullptr || object->identity->ops == nullptr)
    return id;
  const ObjectIdentity* identity = object->identity;
  const ObjectIdentityOps& ops = *identity->ops;
  if (ops.GetNameFragment) id.name = ops.GetNameFragment(identity);
  if (ops.GetTypeFragment) id.type = ops.GetTypeFragment(identity);
  if (ops.GetCallSignFragment) id.callSign = ops.GetCallSignFragment(identity);
  return id;
}

void WriteToken(FILE* f, int32_t voice, const RadioToken& t) {
  std::fprintf(f, "%d ", static_cast<int>(t.id));
  switch (t.id) {
    case 1008: {
      if (t.value == 0) {
        std::fputs("0 0 0\n", f);
        break;
      }
      // The third number, the aircraft's type, lets a replay name an
      // aircraft by its type (tower and radar 200, ground 191) as live did;
      // readers of two numbers ignore it.
      const Identity id = IdentityOf(t.value);
      if (id.name != 0 && VoiceHas(voice, id.name)) {
        std::fprintf(f, "%d 0 %d\n", static_cast<int>(id.name), static_cast<int>(id.type));
      } else if (id.callSign != 0) {
        std::fprintf(f, "%d %d %d\n", static_cast<int>(id.callSign), static_cast<int>(id.type),
                     static_cast<int>(id.type));
      } else {
        std::fprintf(f, "0 0 %d\n", static_cast<int>(id.type));
      }
      break;
    }
    case 1012: {
      const auto* place = reinterpret_cast<const Place*>(t.value);
      if (place == nullptr) {
        std::fputs("0 0 0 -1\n", f);
        break;
      }
      std::fprintf(f, "%d %d ", static_cast<int>(PlaceGetSoundGroup(place)),
                   static_cast<int>(Upper(PlaceTaxiDesignation(place))));
      WriteRunway(f, PlaceGetRunway(place));
      break;
    }
    case 1013:
      std::fprintf(f, "%d\n", static_cast<int>(t.value == 0 ? 0 : IdentityOf(t.value).type));
      break;
    case 1014: WriteRunway(f, reinterpret_cast<const RunwayEnd*>(t.value)); break;
    case 1020:
      std::fprintf(f, "%d\n", static_cast<int>(IdentityOf(t.value).callSign));
      break;
    default:
      // Every other token carries a plain number; phrase tokens use theirs to
      // choose a sign-off or a word, so it is logged too.
      std::fprintf(f, "%d\n", static_cast<int>(static_cast<int32_t>(t.value)));
      break;
  }
}

// The standard 24-character local date and time: "Wed Jun 30 21:49:08 1993".
void TimeStamp(char* out, size_t size) {
  static const char kDays[7][4] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  static const char kMonths[12][4] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                      "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  const std::time_t now = std::time(nullptr);
  std::tm tm{};
  if (localtime_r(&now, &tm) == nullptr || tm.tm_wday < 0 || tm.tm_wday > 6 || tm.tm_mon < 0 ||
      tm.tm_mon > 11) {
    std::snprintf(out, size, "?");
    return;
  }
  std::snprintf(out, size, "%s %s%3d %.2d:%.2d:%.2d %d", kDays[tm.tm_wday], kMonths[tm.tm_mon],
                tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, tm.tm_year + 1900);
}

// --- Reading. -----------------------------------------------------------------

struct Line {
  char text[kLineMax + 1];
  long start = 0;     // offset of the line in the file
  bool tooLong = false;
};

// One line without its end; false at the end of the file. A line longer than
// kLineMax is read to its end and marked.
bool ReadLine(FILE* f, Line& line) {
  line.start = std::ftell(f);
  line.tooLong = false;
  size_t n = 0;
  bool any = false;
  int c;
  while ((c = std::fgetc(f)) != EOF) {
    any = true;
    if (c == '\n') break;
    if (n < kLineMax) {
      line.text[n++] = static_cast<char>(c);
    } else {
      line.tooLong = true;
    }
  }
  if (n > 0 && line.text[n - 1] == '\r') --n;
  line.text[n] = '\0';
  return any;
}

// Marker lines (and blank ones) do not begin with a letter or a digit.
bool IsMarker(const Line& line) {
  return !std::isalnum(static_cast<unsigned char>(line.text[0]));
}

// The leading blank-separated 32-bit integers of a line, at most `max`, as a
// scan reads them: it stops at the first thing that is not such a number (a
// word, a number out of range). `whole` tells whether the line held exactly
// the numbers read and nothing else.
int ScanInts(const char* s, int32_t* out, int max, bool* whole) {
  int n = 0;
  *whole = false;
  for (;;) {
    while (*s == ' ' || *s == '\t') ++s;
    if (*s == '\0') {
      *whole = true;
      return n;
    }
    if (n == max) return n;
    errno = 0;
    char* end = nullptr;
    const long long v = std::strtoll(s, &end, 10);
    if (end == s || errno == ERANGE || v < INT32_MIN || v > INT32_MAX) return n;
    if (*end != '\0' && *end != ' ' && *end != '\t') return n;
    out[n++] = static_cast<int32_t>(v);
    s = end;
  }
}

struct Header {
  int32_t role = 0, voice = 0, count = 0;
};

// False when the line has no count (or a role or count no writer gives),
// which ends the replay.
bool ParseHeader(const Line& line, Header& h) {
  int32_t v[3];
  bool whole = false;
  if (ScanInts(line.text, v, 3, &whole) != 3) return false;
  if (v[0] < 0 || v[0] > 255 || v[2] < 0) return false;
  h.role = v[0];
  h.voice = v[1];
  h.count = v[2];
  return true;
}

// How many numbers follow a token id in the log (at least, at most).
struct NumberCount {
  int least, most;
};
NumberCount NumbersOf(int32_t id) {
  switch (id) {
    case 1008: return {2, kReplayAircraftNumbers};  // older logs have no type
    case 1014: return {2, 2};
    case 1012: return {4, 4};
    default: return {1, 1};
  }
}

// Tokens that were always logged with their number; any other token may come
// from a log that wrote no number for it.
bool NumberRequired(int32_t id) {
  return id == 12 || id == 99 || id == 127 || id == 148 || (id >= 1000 && id <= 1007) ||
         id == 1010 || id == 1011 || (id >= 1013 && id <= 1020);
}

// One token line. A truncated or malformed line still gives its token: what
// is missing or does not scan reads as 0 (an id that does not scan as 0 too),
// as the live message would have had no value there. False when the line was
// not as written (it is reported).
bool ParseToken(const char* text, RadioToken& t) {
  int32_t v[1 + kReplayAircraftNumbers + 1] = {};
  bool whole = false;
  int n = ScanInts(text, v, static_cast<int>(std::size(v)), &whole);
  if (n >= 1 && (v[0] < INT16_MIN || v[0] > INT16_MAX)) n = 0;  // no such token
  const int32_t id = n >= 1 ? v[0] : 0;
  const NumberCount want = NumbersOf(id);
  const int numbers = n >= 1 ? n - 1 : 0;
  bool intact = whole && n >= 1 && numbers <= want.most;
  if ((want.most > 1 || NumberRequired(id)) && numbers < want.least) intact = false;
  t = RadioToken{static_cast<int16_t>(id), 0, 0};
  if (want.most == 1) {
    t.value = numbers >= 1 ? v[1] : 0;
    return intact;
  }
  // Object numbers go to the pool, missing ones as 0; without room the
  // object counts as none.
  if (ReplayPoolUsed + want.most <= kReplayPoolSize) {
    int32_t* slot = &ReplayValuePool[ReplayPoolUsed];
    for (int i = 0; i < want.most; ++i) slot[i] = i < numbers ? v[1 + i] : 0;
    ReplayPoolUsed += want.most;
    t.value = reinterpret_cast<intptr_t>(slot);
  }
  return intact;
}

bool ManagerReady() {
  if (g_pManager == nullptr || g_pManager->ops == nullptr) return false;
  const VoiceManagerOps& ops = *g_pManager->ops;
  return ops.VoiceGetCompletionCallback && ops.VoiceSetCompletionCallback && ops.VoiceGetTextCallback &&
         ops.VoiceSetTextCallback && ops.VoiceGetRadioFrequency && ops.VoiceSetRadioFrequency && ops.VoiceTransmit;
}

}  // namespace

void LogAITokens(uint8_t role, int32_t voice, const RadioToken* tokens, int32_t count) {
  // A replay being heard is not logged again.
  if (g_pTestTokens != nullptr || tokens == nullptr || count < 0) return;
  char name[kNameMax + 1];
  if (!LogFileName(name)) return;
  FILE* f = std::fopen(name, "a");
  if (f == nullptr) return;
  char stamp[64];
  TimeStamp(stamp, sizeof stamp);
  std::fprintf(f, "*** New Radio Transmission at %s\n", stamp);
  std::fprintf(f, "%d %d %d\n", static_cast<int>(role), static_cast<int>(voice),
               static_cast<int>(count));
  for (int32_t i = 0; i < count; ++i) WriteToken(f, voice, tokens[i]);
  std::fputs("*** End Transmission\n", f);
  std::fclose(f);
}

void PlayAILog() {
  ReplayPoolUsed = 0;
  if (g_pTestTokens != nullptr || !ManagerReady()) return;
  char name[kNameMax + 1];
  LogFileName(name);
  FILE* f = std::fopen(name, "r");
  if (f == nullptr) return;
  g_nPreviousLogIx = g_nCurrentLogIx;
  if (g_nCurrentLogIx < 0 || std::fseek(f, g_nCurrentLogIx, SEEK_SET) != 0) {
    if (std::fseek(f, 0, SEEK_SET) != 0) {
      std::fclose(f);
      return;
    }
    g_nCurrentLogIx = 0;
  }

  // The next transmission header; the log wraps to its start once.
  static Line line;
  Header header;
  bool wrapped = false;
  for (;;) {
    if (!ReadLine(f, line)) {
      if (wrapped || std::fseek(f, 0, SEEK_SET) != 0) {
        std::fclose(f);
        return;
      }
      wrapped = true;
      g_nCurrentLogIx = 0;
      continue;
    }
    if (IsMarker(line)) continue;
    break;
  }
  const long headerAt = line.start;
  g_nCurrentLogIx = std::ftell(f);
  // A header without a count ends the replay, as a count of 0 does; the next
  // replay goes on after it.
  if (!ParseHeader(line, header)) {
    Report("%s, byte %ld: transmission header without a count: \"%.60s\"", name, headerAt,
           line.text);
    std::fclose(f);
    return;
  }
  if (header.count == 0) {
    std::fclose(f);
    return;
  }

  int32_t read = 0;
  int32_t lines = 0;
  int32_t dropped = 0;
  while (lines < header.count) {
    if (!ReadLine(f, line)) break;
    if (IsMarker(line)) break;  // the transmission ends early
    ++lines;
    if (read == kReplayTokenMax) {
      ++dropped;
      continue;
    }
    // A damaged line keeps its place in the message, with zeros for what it
    // lacks; a line too long is read from its first characters.
    if (!ParseToken(line.text, ReplayTokens[read]) || line.tooLong)
      Report("%s, byte %ld: damaged token line read with zeros: \"%.60s\"", name, line.start,
             line.text);
    ++read;
  }
  if (lines < header.count)
    Report("%s, byte %ld: transmission lists %d tokens but has %d", name, headerAt,
           static_cast<int>(header.count), static_cast<int>(lines));
  if (dropped > 0)
    Report("%s, byte %ld: transmission has more than %d tokens; %d not replayed", name, headerAt,
           kReplayTokenMax, static_cast<int>(dropped));
  g_nCurrentLogIx = std::ftell(f);
  std::fclose(f);

  g_replayMessage = SpokenMessage{};
  g_replayMessage.speaker = nullptr;
  g_replayMessage.voice = header.voice;
  g_replayMessage.role = static_cast<uint8_t>(header.role);
  g_replayMessage.frequency = g_fTestFrequency;
  g_replayMessage.tokens = ReplayTokens;
  g_replayMessage.count = read;
  // No host message carries this tag: it tells TestCallback the replay is over.
  g_replayMessage.tag = &g_pManager;
  g_nVoiceIx = header.voice;
  g_nTestVoicePart = header.role;
  g_pTestTokens = ReplayTokens;

  VoiceManager* m = g_pManager;
  const VoiceManagerOps& ops = *m->ops;
  g_PrevCallback = ops.VoiceGetCompletionCallback(m);
  ops.VoiceSetCompletionCallback(m, &TestCallback);
  g_PrevTextCallback = ops.VoiceGetTextCallback(m);
  ops.VoiceSetTextCallback(m, nullptr);
  g_fPrevFrequency = ops.VoiceGetRadioFrequency(m);
  ops.VoiceSetRadioFrequency(m, g_fTestFrequency);
  ops.VoiceTransmit(m, &g_replayMessage);
}

void ReplayAILog() {
  if (g_nPreviousLogIx == -1) return;
  g_nCurrentLogIx = g_nPreviousLogIx;
  PlayAILog();
}

void ResetAILog() { g_nCurrentLogIx = 0; }

void TestCallback(void* tag) {
  if (tag == static_cast<void*>(&g_pManager)) {
    if (ManagerReady()) {
      VoiceManager* m = g_pManager;
      m->ops->VoiceSetCompletionCallback(m, g_PrevCallback);
      m->ops->VoiceSetTextCallback(m, g_PrevTextCallback);
      m->ops->VoiceSetRadioFrequency(m, g_fPrevFrequency);
    }
    g_pTestTokens = nullptr;
    return;
  }
  if (g_PrevCallback != nullptr && g_PrevCallback != &TestCallback) g_PrevCallback(tag);
}

void ResetAILogState() {
  g_nCurrentLogIx = 0;
  g_nPreviousLogIx = -1;
  g_pTestTokens = nullptr;
  std::memset(ReplayTokens, 0, sizeof ReplayTokens);
  g_PrevCallback = nullptr;
  g_PrevTextCallback = nullptr;
  g_fPrevFrequency = 0.0f;
  g_replayMessage = SpokenMessage{};
}

void SetAILogReportHook(AILogReportHook hook) { g_reportHook = hook; }

}  // namespace engspkr
