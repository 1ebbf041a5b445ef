/*
 * Keeps named text variables in one process-wide hash table and moves them between the command
 * line, text files, typed arrays and a recorder. config_init has to run first; until then lookups
 * find nothing and the setters return an error code. Values are held as text only, so typed access
 * converts on the way in and out. Every variable carries a level, which decides whether a file may
 * replace it and whether it is written back, and may share a reference-counted source that names
 * the file it came from.
 */
#include "config/config.h"

#include <strings.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unordered_set>

#include "cpptools/hashtab.h"
#include "cpptools/pearson.h"
#include "platform/files.h"
#include "qm/reclink.h"
#include "qmalloc/qmalloc.h"

namespace {

// Lengths without the terminator. With it, name and value take 51 and 80 bytes, which gives the
// offsets 51 and 131 in the recorded form.
constexpr size_t kNameMax = 50;
constexpr size_t kValueMax = 79;
constexpr size_t kLineMax = 255;

struct Store {
  // Counts config_init calls; the table is usable only while this is above zero.
  int refs = 0;
  HashTable table{};
};

Store g_store;

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// Compared as unsigned, so -1 becomes 0xFFFFFFFF and ranks above all other levels, while 0 ranks
// lowest.
bool LevelBelow(int32_t a, int32_t b) { return static_cast<uint32_t>(a) < static_cast<uint32_t>(b); }

// Has to ignore case just as CompareName does, otherwise "Speed" and "speed" would compare equal
// yet hash differently and never meet.
int HashName(const void* key) { return HashPearsonStringNoCase(static_cast<const char*>(key)); }

int CompareName(const void* key, const void* element) {
  return strncasecmp(static_cast<const char*>(key), static_cast<const ConfigElem*>(element)->name, kNameMax);
}

// The name as the store keys it: cut to 50 characters.
struct Key {
  // Lookups go through this cut because the stored name is cut too: hashing all 60 characters of a
  // long name would miss the element stored under its first 50. A null name becomes the empty key.
  char text[kNameMax + 1];
  explicit Key(const char* name) {
    size_t n = name ? strnlen(name, kNameMax) : 0;
    if (n) std::memcpy(text, name, n);
    text[n] = '\0';
  }
};

// The destination needs max + 1 bytes, as the terminator is written behind the max characters.
// Null text gives an empty string.
void CopyCut(char* dest, size_t max, const char* text) {
  size_t n = text ? strnlen(text, max) : 0;
  if (n) std::memcpy(dest, text, n);
  dest[n] = '\0';
}

// Returns the element inside the table, not a copy: writes through it change the store, and it is
// dead once the variable is unset or the store cleared.
ConfigElem* Find(const char* name) {
  if (!g_store.refs || !name) return nullptr;
  Key key(name);
  void* found = nullptr;
  hash_lookup(&g_store.table, key.text, &found);
  return static_cast<ConfigElem*>(found);
}

// Each element that uses the source holds one reference, and so does config_read_file while it
// runs; the last one to go frees the file name and the struct.
void SourceRelease(ConfigSource* source) {
  if (source && --source->refs <= 0) {
    MemFree(source->fileName);
    MemFree(source);
  }
}

int ReleaseOne(void* element, void*) {
  SourceRelease(static_cast<ConfigElem*>(element)->source);
  static_cast<ConfigElem*>(element)->source = nullptr;
  return 0;
}

void ClearStore() {
  // The sources have to be released while the elements still exist, since they are reachable only
  // through them.
  hash_iterate(&g_store.table, ReleaseOne, nullptr);
  hash_destroy(&g_store.table);
}

bool CreateTable() {
  return hash_init(&g_store.table, sizeof(ConfigElem), 10, HashName, CompareName) == kHashOk;
}

// Stores a variable with the given parts; an existing one is updated in place.
int Put(const char* name, const char* value, int32_t level, ConfigSource* source, bool keepHigherLevel) {
  // The value is replaced in either mode; keepHigherLevel protects the level alone. Setting a
  // level 5 variable with level 3 leaves it at 5 when the flag is on and lowers it to 3 when it is
  // off.
  ConfigElem* elem = Find(name);
  if (elem) {
    if (keepHigherLevel) {
      if (LevelBelow(elem->level, level)) elem->level = level;
    } else {
      elem->level = level;
    }
    // Old and new source can be the same object when a file names a variable twice. The reference
    // held by config_read_file keeps it from being freed between this release and the increment
    // below.
    SourceRelease(elem->source);
    elem->source = source;
    if (source) ++source->refs;
    CopyCut(elem->value, kValueMax, value);
    return 0;
  }
  ConfigElem fresh{};
  CopyCut(fresh.name, kNameMax, name);
  CopyCut(fresh.value, kValueMax, value);
  fresh.level = level;
  fresh.source = source;
  // The source is counted only after the insert has succeeded, so a failure leaves no reference to
  // take back.
  if (hash_set(&g_store.table, &fresh) != kHashOk) return 7;
  if (source) ++source->refs;
  return 0;
}

// Reads one whole line (any length) without its line feed; false at the end.
bool ReadLine(std::FILE* f, std::string* line) {
  line->clear();
  int c;
  // Tells an unfinished last line from the end of the file: "a\nb" yields "a", then "b", then
  // false.
  bool any = false;
  while ((c = std::fgetc(f)) != EOF) {
    any = true;
    if (c == '\n') return true;
    line->push_back(static_cast<char>(c));
  }
  return any;
}

struct ParsedLine {
  std::string name, value, comment;
  bool hasComment = false;
};

// "name value ;comment": blanks before the name skipped, the value is the rest
// of the line up to the comment, blanks included.
ParsedLine ParseLine(const std::string& full) {
  // For "  speed 10 20 ;fast" the name is "speed", the value "10 20 " with its trailing blank, and
  // the comment "fast".
  ParsedLine p;
  // The comment is looked for in the whole line, however long: a ";" past the
  // 255 characters parsed still starts one, so a rewrite keeps it.
  size_t semi = full.find(';');
  if (semi != std::string::npos) {
    p.hasComment = true;
    p.comment = full.substr(semi + 1);
  }
  // Without a semicolon semi is npos, the largest size_t, so the minimum is the 255 character
  // limit.
  std::string line = full.substr(0, std::min(semi, kLineMax));
  size_t i = 0;
  while (i < line.size() && IsBlank(line[i])) ++i;
  size_t start = i;
  while (i < line.size() && !IsBlank(line[i])) ++i;
  p.name = line.substr(start, i - start);
  while (i < line.size() && IsBlank(line[i])) ++i;
  p.value = line.substr(i);
  return p;
}

// Variables of level 0 or -1 live in memory only and never reach a file.
bool Writable(const ConfigElem* e) { return e->level != 0 && e->level != -1; }

int32_t ToInt(const std::string& token) {
  // As atoi reads it, but without undefined behaviour on overflow.
  errno = 0;
  // strtoll itself stops at the long long limits, and the checks below narrow that to 32 bits:
  // "3000000000" becomes 2147483647. Text without a leading number gives 0.
  long long v = std::strtoll(token.c_str(), nullptr, 10);
  if (v > INT32_MAX) return INT32_MAX;
  if (v < INT32_MIN) return INT32_MIN;
  return static_cast<int32_t>(v);
}

}  // namespace

int config_init() {
  // Calls nest: the first one builds the table and returns 0, later ones only count and return 6.
  if (g_store.refs++ > 0) return 6;
  if (!CreateTable()) {
    // Resets the count so that the store stays closed and a later call tries again.
    g_store.refs = 0;
    return 7;
  }
  return 0;
}

int config_term() {
  if (g_store.refs <= 0) return 0;
  // Only the call that matches the first config_init empties the store; earlier ones return 6.
  if (--g_store.refs > 0) return 6;
  ClearStore();
  return 0;
}

extern "C" bool config_get_raw(const char* name, char* buffer, int length) {
  ConfigElem* elem = Find(name);
  if (!elem) return false;
  // With a null buffer or no length the call merely tells whether the variable exists.
  if (buffer && length > 0) std::strncpy(buffer, elem->value, static_cast<size_t>(length));
  return true;
}

bool config_get_values(const char* name, int type, void* out, int* count) {
  ConfigElem* elem = Find(name);
  // On entry *count is the room in out, with zero or less meaning no limit; on return it is the
  // number of values stored. A null count asks for a single value.
  int limit = count ? *count : 1;
  if (count) *count = 0;
  if (!elem || !out) return false;
  const char* p = elem->value;
  int n = 0;
  while (*p && IsBlank(*p)) ++p;
  // One comma or blank ends a token, then further blanks are skipped. A second comma therefore
  // encloses an empty token: "1, 2" gives 1 and 2, but "1,,2" read as integers gives 1, 0 and 2. A
  // trailing comma adds nothing.
  while (*p && (limit <= 0 || n < limit)) {
    const char* end = p;
    while (*end && !IsBlank(*end) && *end != ',') ++end;
    std::string token(p, static_cast<size_t>(end - p));
    switch (type) {
      case kConfigText: {
        // Every text value is a separate allocation that passes to the caller. If one fails,
        // *count still covers the copies already handed out.
        char* copy = static_cast<char*>(MemAlloc(token.size() + 1));
        if (!copy) return n > 0;
        std::memcpy(copy, token.c_str(), token.size() + 1);
        static_cast<char**>(out)[n] = copy;
        break;
      }
      case kConfigInt:
        static_cast<int32_t*>(out)[n] = ToInt(token);
        break;
      case kConfigFloat:
        static_cast<float*>(out)[n] = static_cast<float>(std::strtod(token.c_str(), nullptr));
        break;
      default:
        return false;
    }
    ++n;
    if (count) *count = n;
    p = end;
    if (*p) ++p;  // one blank or comma
    while (*p && IsBlank(*p)) ++p;
  }
  return n > 0;
}

bool config_get_value(const char* name, int type, void* out) {
  int count = 1;
  return config_get_values(name, type, out, &count);
}

int config_set_text(const char* name, const char* text, int32_t level) {
  if (!name || !g_store.refs) return 5;
  // A null source is passed, so a variable once read from a file loses its file name here. The
  // level can only rise, while the text always changes.
  return Put(name, text ? text : "", level, nullptr, true);
}

int config_set_values(const char* name, int type, const void* values, int count) {
  std::string text;
  char buf[64];
  for (int i = 0; i < count; ++i) {
    // Values are joined by single blanks, which config_get_values splits again; a text that
    // contains blanks or commas comes back as several values. The joined text is cut to 79
    // characters when stored, and a count of 0 stores an empty one.
    if (i) text += ' ';
    switch (type) {
      case kConfigText: {
        const char* s = static_cast<const char* const*>(values)[i];
        text += s ? s : "";
        break;
      }
      case kConfigInt:
        std::snprintf(buf, sizeof buf, "%d", static_cast<const int32_t*>(values)[i]);
        text += buf;
        break;
      case kConfigFloat:
        // Nine significant digits are enough to restore any float exactly, so ten lose nothing.
        std::snprintf(buf, sizeof buf, "%.10g", static_cast<double>(static_cast<const float*>(values)[i]));
        text += buf;
        break;
      default:
        return 5;
    }
  }
  return config_set_text(name, text.c_str(), kConfigLevelTyped);
}

int config_set_value(const char* name, int type, const void* value) {
  if (type == kConfigText) {
    // A single text is passed as the string itself, whereas the array form expects pointers to
    // strings; taking the address of this local bridges the two.
    const char* text = static_cast<const char*>(value);
    return config_set_values(name, type, &text, 1);
  }
  return config_set_values(name, type, value, 1);
}

int config_unset(const char* name) {
  ConfigElem* elem = Find(name);
  if (!elem) return -1;
  // Deleting the element would lose the last pointer to its source, so the reference is given back
  // first.
  SourceRelease(elem->source);
  elem->source = nullptr;
  Key key(name);
  return hash_delete(&g_store.table, key.text);
}

int32_t config_get_level(const char* name) {
  ConfigElem* elem = Find(name);
  // An unknown variable reads as level 0, the same as a known one of that level.
  return elem ? elem->level : 0;
}

int config_set_level(const char* name, int32_t level) {
  ConfigElem* elem = Find(name);
  if (!elem) return 6;
  // Assigned without comparison, so a level can be lowered here, which config_set_text does not
  // do.
  elem->level = level;
  return 0;
}

int config_get_source(const char* name, char* buffer, int length) {
  ConfigElem* elem = Find(name);
  if (!elem) return 6;
  if (buffer && length > 0) {
    // A variable set by hand, or one whose file name could not be allocated, reports an empty
    // string and still succeeds.
    const char* text = elem->source && elem->source->fileName ? elem->source->fileName : "";
    CopyCut(buffer, static_cast<size_t>(length - 1), text);
  }
  return 0;
}

void config_enumerate(int (*function)(const ConfigElem* variable, void* data), void* data) {
  if (!g_store.refs || !function) return;
  // The table hands its callback a single pointer, so function and data travel together in this
  // local, which lives until the iteration returns.
  struct Call {
    int (*function)(const ConfigElem*, void*);
    void* data;
  } call{function, data};
  hash_iterate(&g_store.table,
               [](void* element, void* c) {
                 Call* call = static_cast<Call*>(c);
                 return call->function(static_cast<const ConfigElem*>(element), call->data);
               },
               &call);
}

int config_parse_args(int argc, char** argv, ConfigOptionFilter filter) {
  if (!g_store.refs) return 5;
  for (int i = 1; i < argc; ++i) {
    const char* arg = argv[i];
    if (!arg || !*arg) continue;
    // With a filter, the first accepted character is the name and the rest of the argument its
    // value: if only 'd' is accepted, "-xd640" sets d to "640". An argument without an accepted
    // character is dropped and does not fall through to the unset form below.
    if (filter && (arg[0] == '-' || arg[0] == '/')) {
      const char* p = arg + 1;
      while (*p && !filter(static_cast<unsigned char>(*p))) ++p;
      if (!*p) continue;
      char name[2] = {*p, '\0'};
      const char* value = p + 1;
      // An option that ends its argument takes the next one whatever that starts with, and the
      // loop then skips it. At the end of the list the value stays empty.
      if (!*value && i + 1 < argc && argv[i + 1]) value = argv[++i];
      config_set_text(name, value, kConfigLevelSwitch);
      continue;
    }
    if (arg[0] == '+') {
      if (arg[1]) config_set_text(arg + 1, "", kConfigLevelSwitch);
      continue;
    }
    if (arg[0] == '-' || arg[0] == '/') {
      // Reached only without a filter, where a leading '-' or '/' removes the named variable.
      if (arg[1]) config_unset(arg + 1);
      continue;
    }
    // Whichever separator comes first splits the argument, and the name stops at the first blank
    // before it: "speed =3" sets speed to "3", while "speed=" removes it.
    const char* sep = std::strpbrk(arg, "=:");
    if (!sep) continue;  // a bare word is not a switch
    const char* nameEnd = arg;
    while (nameEnd < sep && !IsBlank(*nameEnd)) ++nameEnd;
    std::string name(arg, static_cast<size_t>(nameEnd - arg));
    if (name.empty()) continue;
    const char* value = sep + 1;
    if (*value) config_set_text(name.c_str(), value, kConfigLevelSwitch);
    else config_unset(name.c_str());
  }
  return 0;
}

int config_read_file(const char* fileName, ConfigReadFilter filter) {
  if (!g_store.refs) return 5;
  if (!fileName) return 8;
  std::FILE* f = platform::OpenFile(fileName, "rt");
  if (!f) return 8;
  ConfigSource* source = static_cast<ConfigSource*>(MemAlloc(sizeof(ConfigSource)));
  if (source) {
    // The first reference belongs to this function and is dropped at the end, which frees the
    // source if no variable took it. If the allocation fails, the variables are still read, just
    // without a source.
    source->refs = 1;
    const size_t n = std::strlen(fileName) + 1;
    source->fileName = static_cast<char*>(MemAlloc(n));
    if (source->fileName) std::memcpy(source->fileName, fileName, n);
  }
  std::string line;
  while (ReadLine(f, &line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    ParsedLine p = ParseLine(line);
    if (p.name.empty()) continue;
    // The filter sees the name as the store would key it and picks the level; 0 skips the line,
    // and without a filter every line gets level 1.
    int32_t level = filter ? filter(Key(p.name.c_str()).text) : 1;
    if (level == 0) continue;
    // Only a strictly lower level is turned away, so among lines of equal level the last one wins,
    // within a file and across files.
    ConfigElem* elem = Find(p.name.c_str());
    if (elem && LevelBelow(level, elem->level)) continue;  // a higher level stays
    Put(p.name.c_str(), p.value.c_str(), level, source, false);
  }
  std::fclose(f);
  SourceRelease(source);
  return 0;
}

int config_write_file(const char* fileName, ConfigWriteFilter filter, void* data) {
  if (!g_store.refs) return 5;
  if (!fileName || !*fileName) return 8;
  std::string file(fileName);
  // The new text is put together first and replaces the file in one step,
  // through a temporary file of a unique name (no user's file is taken for
  // it, none is left after a kill) that keeps the file's mode and owner.
  std::string text;
  bool ok = true;
  // Variables already written, by their position in the store.
  std::unordered_set<const ConfigElem*> written;

  // A file that cannot be opened is taken as empty, and the text then consists of the appended
  // variables alone.
  if (std::FILE* in = platform::OpenFile(file, "rt")) {
    std::string line;
    while (ReadLine(in, &line)) {
      if (!line.empty() && line.back() == '\r') line.pop_back();
      ParsedLine p = ParseLine(line);
      ConfigElem* elem = p.name.empty() ? nullptr : Find(p.name.c_str());
      bool changed = false;
      if (elem) {
        // A line whose value the store still holds is copied as it stands:
        // a value longer than a variable keeps, or blanks of the user's, stay.
        char cut[kValueMax + 1];
        CopyCut(cut, kValueMax, p.value.c_str());
        changed = std::strcmp(cut, elem->value) != 0;
      }
      // The order of the tests matters: insert marks the variable as written even when its value
      // is unchanged, so it is not appended again below. Only the first line of a variable can be
      // rewritten.
      if (elem && Writable(elem) && written.insert(elem).second && changed) {
        text += std::string(elem->name) + " " + elem->value;
        if (p.hasComment) text += ";" + p.comment;
        text += "\n";
      } else {
        // Comments, blank lines and names the store does not know pass through here. A carriage
        // return is dropped, and a last line without a line feed gains one.
        text += line + "\n";
      }
    }
    // Asked before fclose, while the stream still exists. A read error ends the loop just like the
    // end of the file, and going on would replace the file with a shortened copy.
    ok = !std::ferror(in);
    std::fclose(in);
  }
  if (!ok) {
    errno = EIO;
    return 8;
  }

  struct Append {
    std::string* text;
    ConfigWriteFilter filter;
    void* data;
    std::unordered_set<const ConfigElem*>* written;
  } append{&text, filter, data, &written};
  hash_iterate(&g_store.table,
               [](void* element, void* a) {
                 Append* ap = static_cast<Append*>(a);
                 const ConfigElem* e = static_cast<const ConfigElem*>(element);
                 if (!Writable(e) || ap->written->count(e)) return 0;
                 // The filter is asked only about variables the file did not mention; lines
                 // already present are updated without it.
                 if (ap->filter && !ap->filter(ap->data, e)) return 0;
                 *ap->text += std::string(e->name) + " " + e->value + "\n";
                 return 0;
               },
               &append);

  platform::FileRewrite out;
  // Made durable before it replaces the old file.
  if (out.Open(platform::ResolvePath(file)) && out.Write(text.data(), text.size()) && out.Commit(true)) return 0;
  // Saved before Abort, whose own calls could change errno.
  const int why = errno ? errno : EIO;
  out.Abort();
  errno = why;
  return 8;
}

void ConfigElemToRecord(const ConfigElem* elem, uint8_t record[kConfigElemRecordSize]) {
  std::memset(record, 0, kConfigElemRecordSize);
  std::memcpy(record, elem->name, sizeof elem->name);
  std::memcpy(record + 51, elem->value, sizeof elem->value);
  uint32_t level = static_cast<uint32_t>(elem->level);
  // Shifting stores the lowest byte first on any machine: level 0x01020304 becomes 04 03 02 01.
  for (int i = 0; i < 4; ++i) record[131 + i] = static_cast<uint8_t>(level >> (8 * i));
  // Bytes 135..138: the source, which a recording never carries.
}

void ConfigElemFromRecord(const uint8_t record[kConfigElemRecordSize], ConfigElem* elem) {
  std::memset(elem, 0, sizeof *elem);
  std::memcpy(elem->name, record, sizeof elem->name);
  std::memcpy(elem->value, record + 51, sizeof elem->value);
  // The bytes come from a recording, so the terminators are set here and not taken from it.
  elem->name[sizeof elem->name - 1] = '\0';
  elem->value[sizeof elem->value - 1] = '\0';
  uint32_t level = 0;
  for (int i = 0; i < 4; ++i) level |= static_cast<uint32_t>(record[131 + i]) << (8 * i);
  elem->level = static_cast<int32_t>(level);
  elem->source = nullptr;
}

int config_sync_recording() {
  IRecorderLink* recorder = RecorderFind();
  if (!recorder || !g_store.refs) return 0;
  uint8_t record[kConfigElemRecordSize];
  int mode = recorder->GetMode();
  if (mode == kRecorderRecord) {
    struct Rec {
      IRecorderLink* recorder;
      uint8_t* record;
    } rec{recorder, record};
    hash_iterate(&g_store.table,
                 [](void* element, void* r) {
                   Rec* rc = static_cast<Rec*>(r);
                   const ConfigElem* e = static_cast<const ConfigElem*>(element);
                   // A record with empty name and value marks the end of the list, so an element
                   // that looks like it must not be written or playback would stop there.
                   if (!e->name[0] && !e->value[0]) return 0;
                   ConfigElemToRecord(e, rc->record);
                   rc->recorder->Stream(rc->record, kConfigElemRecordSize, "config elem");
                   return 0;
                 },
                 &rec);
    ConfigElem end{};
    ConfigElemToRecord(&end, record);
    recorder->Stream(record, kConfigElemRecordSize, "config elem");
  } else if (mode == kRecorderPlayback) {
    // Playback replaces the whole store: variables set before this point are dropped, so only
    // recorded ones remain.
    ClearStore();
    if (!CreateTable()) return 0;
    for (;;) {
      // Cleared on every round so that nothing of the previous variable is left in the buffer.
      std::memset(record, 0, sizeof record);
      if (recorder->Stream(record, kConfigElemRecordSize, "config elem") != 0) break;
      ConfigElem e;
      ConfigElemFromRecord(record, &e);
      if (!e.name[0] && !e.value[0]) break;
      // A value without a name is passed over, and reading goes on with the next record.
      if (!e.name[0]) continue;
      // The recorded level is taken as it stands, even below one already stored, and no source is
      // attached.
      Put(e.name, e.value, e.level, nullptr, false);
    }
  }
  return 0;
}
