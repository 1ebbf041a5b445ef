// advpack: writes flight plan (".pln") and adventure (".adv") files from a
// text source, and dumps them in the same form (a dump written back gives
// the same bytes).
//
//   advpack pln <source> <file.pln>
//   advpack adv <source> <file.adv>
//   advpack dump <file.pln | file.adv>
//   advpack script <source> <file.bin>    the sound script's item (resource 1901)
//   advpack dumpscript <file.bin>
//
// Source lines ('#' starts a comment line):
//   name <text>             the plan's display name (plan files only)
//   region <text>           the region the plan was made in
//   map <flags> <zoom> <scroll x> <scroll y>
//   leg <kind> <airport> <x> <y> <z> <nm> <course> <pattern> <feet> <stop> <minutes> [<time text>]
//                           kind 3 map point, 4 airport (airport -1 on the map)
//   plane <name>            the aircraft type (adventures)
//   conditions <hex>        the 54-byte world conditions record (adventures)
//   state <length> <hex>    the aircraft's state block, any length (adventures)
//
// Script source lines, one entry from "entry" to its "goal":
//   count <n>                  the count written (default: the entries given)
//   entry <code> [<ref>...]    1 counted, 2 single, 3 announcement (refs: the
//                              prerequisites, n < 100 passed, 100 + n not done)
//   target <n>                 repetitions of a counted entry (0: no limit)
//   area none | land | quad <x1> <y1> .. <x4> <y4> <low> <high>
//        | cylinder <x> <y> <radius> <low> <high> | airport <id> <item>
//        | airport4 <id> <item> | code <n>
//   cond radio <sound> | cond time <seconds> <sound> | cond failures <sound> | cond <type> <sound>
//   source point <x> <y> <z> | source aircraft
//   goal rest|band <low> <high>|climb <height>|faster <speed>|crash|atonce <success> <failure>
//   goal engine <success> | goal code <n>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <strings.h>

#include "planner/fltplan.h"

namespace {

// The name field is zero-filled to this size and its last byte stays zero, which leaves 31
// characters for the name.
constexpr int kPlaneSize = 32;
// Must stay equal to kWorldConditionsSize in the simulator, since the record is copied here as
// plain bytes.
constexpr int kConditionsSize = 54;

// What Parse gathers and Build writes. The last four members are filled only for adventures.
// hasPlane tells a missing plane line from one with an empty name; conditions needs no such flag
// because an accepted record is never empty.
struct Source {
  PlanBlock plan{};
  std::string plane;
  std::vector<uint8_t> conditions;
  std::vector<uint8_t> state;
  bool hasPlane = false;
};

// Does not return, so callers go straight on after a failed check. It exits with 1, while wrong
// usage exits with 2.
[[noreturn]] void Die(const std::string& where, const std::string& what) {
  std::fprintf(stderr, "advpack: %s: %s\n", where.c_str(), what.c_str());
  std::exit(1);
}

// Both characters of a pair are checked before the conversion, because std::stoul would accept
// signs and blanks and throws on other text. Empty text succeeds with no bytes, an odd length
// fails, and "0a1F" gives 0x0a, 0x1f.
bool Hex(const std::string& text, std::vector<uint8_t>* out) {
  if (text.size() % 2) return false;
  out->clear();
  for (size_t i = 0; i < text.size(); i += 2) {
    if (!std::isxdigit(static_cast<unsigned char>(text[i])) || !std::isxdigit(static_cast<unsigned char>(text[i + 1])))
      return false;
    out->push_back(static_cast<uint8_t>(std::stoul(text.substr(i, 2), nullptr, 16)));
  }
  return true;
}

std::string ToHex(const uint8_t* p, size_t n) {
  std::string s;
  char b[3];
  for (size_t i = 0; i < n; ++i) {
    std::snprintf(b, sizeof b, "%02x", p[i]);
    s += b;
  }
  return s;
}

// Returns what is left of the line after the words already read. Blanks inside and at the end are
// kept; only those in front are dropped.
std::string Rest(std::istringstream& in) {
  std::string rest;
  std::getline(in, rest);
  const size_t start = rest.find_first_not_of(" \t");
  return start == std::string::npos ? std::string() : rest.substr(start);
}

// Text must be shorter than the field so that a terminator fits: a 16-byte field takes 15
// characters. Clearing the whole field first keeps the bytes after the text at zero, so the same
// source gives the same file.
void CopyText(char* field, size_t size, const std::string& text, const std::string& where) {
  if (text.size() >= size) Die(where, "\"" + text + "\" is longer than " + std::to_string(size - 1) + " characters");
  std::memset(field, 0, size);
  std::memcpy(field, text.data(), text.size());
}

// The adventure flag decides which keys are known: "name" belongs to plans, and "plane",
// "conditions" and "state" to adventures. A key of the other form ends as an unknown line. Legs
// are stored in the order of their lines.
Source Parse(const char* path, bool adventure) {
  std::ifstream in(path);
  if (!in) Die(path, "cannot be read");
  Source s;
  std::string line;
  for (int n = 1; std::getline(in, line); ++n) {
    const std::string where = std::string(path) + ":" + std::to_string(n);
    // Without this a source with carriage returns would carry one into every text taken by Rest,
    // and into the hex.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    std::istringstream ls(line);
    std::string key;
    if (!(ls >> key) || key[0] == '#') continue;
    if (key == "name" && !adventure) {
      CopyText(s.plan.name, sizeof s.plan.name, Rest(ls), where);
    } else if (key == "region") {
      // The region is a 16-byte field with no terminator needed.
      const std::string r = Rest(ls);
      if (r.size() > size_t(kPlanRegionSize)) Die(where, "a region name holds at most 16 characters");
      std::memcpy(s.plan.region, r.data(), r.size());
    } else if (key == "map") {
      int flags, zoom, x, y;
      // The values are read as int and checked before they are narrowed to 16 bits, so a negative
      // number is refused instead of wrapping to a large one.
      if (!(ls >> flags >> zoom >> x >> y) || zoom < 0 || zoom > 2 || flags < 0 || flags > 3)
        Die(where, "map wants <flags 0-3> <zoom 0-2> <scroll x> <scroll y>");
      s.plan.mapFlags = static_cast<uint16_t>(flags);
      s.plan.zoom = static_cast<uint16_t>(zoom);
      s.plan.scroll = PlanScrollMake(x, y);
    } else if (key == "leg") {
      // Checked before the next slot is used, so a leg past the limit is never written.
      if (s.plan.legCount >= kPlanMaxLegs) Die(where, "a plan holds at most 100 legs");
      PlanLeg& leg = s.plan.legs[s.plan.legCount];
      // Read as int because extraction into a uint8_t takes a single character: "1" would arrive
      // as 49. Any value but 0 is then stored as 1.
      int pattern, stop;
      if (!(ls >> leg.kind >> leg.airport >> leg.pos[0] >> leg.pos[1] >> leg.pos[2] >> leg.distance >> leg.course >>
            pattern >> leg.patternAltitude >> stop >> leg.minutes))
        Die(where, "leg wants <kind> <airport> <x> <y> <z> <nm> <course> <pattern> <feet> <stop> <minutes> [<text>]");
      if (leg.kind != kPlanPointMap && leg.kind != kPlanPointAirport) Die(where, "a point is of kind 3 or 4");
      leg.pattern = static_cast<uint8_t>(pattern != 0);
      leg.stopOver = static_cast<uint8_t>(stop != 0);
      // The time text is the rest of the line, so it may hold blanks or be missing, which leaves
      // the field all zeros.
      CopyText(leg.timeText, sizeof leg.timeText, Rest(ls), where);
      ++s.plan.legCount;
    } else if (key == "plane" && adventure) {
      s.plane = Rest(ls);
      if (s.plane.size() >= size_t(kPlaneSize)) Die(where, "an aircraft name holds at most 31 characters");
      s.hasPlane = true;
    } else if (key == "conditions" && adventure) {
      if (!Hex(Rest(ls), &s.conditions) || s.conditions.size() != size_t(kConditionsSize))
        Die(where, "conditions wants the 54 bytes of the record as hex");
    } else if (key == "state" && adventure) {
      size_t length;
      std::string hex;
      if (!(ls >> length)) Die(where, "state wants <length> <hex>");
      ls >> hex;
      // The stated length must match the hex, which catches a line that was cut short. "state 0"
      // with no hex passes and adds nothing to the file.
      if (!Hex(hex, &s.state) || s.state.size() != length)
        Die(where, "the state's hex does not hold " + std::to_string(length) + " bytes");
    } else {
      Die(where, "unknown line \"" + key + "\"");
    }
  }
  // The state block may be absent; the plane and the conditions have fixed places in the file and
  // may not.
  if (adventure && (!s.hasPlane || s.conditions.empty())) Die(path, "an adventure needs its plane and conditions");
  return s;
}

void Write(const char* path, const std::vector<uint8_t>& bytes) {
  std::FILE* f = std::fopen(path, "wb");
  // Closing is part of the check because buffered bytes may reach the disk only then, and a full
  // disk may not show before.
  if (!f || std::fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size() || std::fclose(f) != 0)
    Die(path, "cannot be written");
}

std::vector<uint8_t> Build(const Source& s, bool adventure) {
  // The first call has no buffer and only gives the size; the second fills a buffer of that size.
  // The flag puts the display name in front, which only plan files have.
  std::vector<uint8_t> bytes(PlanBytes(s.plan, !adventure, nullptr, 0));
  PlanBytes(s.plan, !adventure, bytes.data(), static_cast<int>(bytes.size()));
  if (!adventure) return bytes;
  uint8_t plane[kPlaneSize] = {};
  std::memcpy(plane, s.plane.data(), s.plane.size());
  bytes.insert(bytes.end(), plane, plane + kPlaneSize);
  bytes.insert(bytes.end(), s.conditions.begin(), s.conditions.end());
  // The state goes last because no length is stored with it: Dump takes everything after the
  // conditions as the state.
  bytes.insert(bytes.end(), s.state.begin(), s.state.end());
  return bytes;
}

// The search for the terminator is bounded by the field, as a 16-character region name has none.
std::string Text(const char* field, size_t size) { return std::string(field, strnlen(field, size)); }

// Walks the file in the order Build wrote it, with "at" as the next unread offset. Each part is
// checked against the file's size before it is read, and what has been printed by then stays when
// a later part is short.
int Dump(const char* path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) Die(path, "cannot be read");
  const std::vector<uint8_t> b((std::istreambuf_iterator<char>(in)), {});
  const size_t n = std::strlen(path);
  // Only the extension, in either case, tells the two forms apart. A file with another extension
  // is read as a plan and so is expected to begin with a name.
  const bool adventure = n > 4 && strcasecmp(path + n - 4, ".adv") == 0;
  size_t at = 0;
  if (!adventure) {
    if (b.size() < size_t(kPlanNameSize)) Die(path, "too short for a plan's name");
    std::printf("name %s\n", Text(reinterpret_cast<const char*>(b.data()), kPlanNameSize).c_str());
    at = kPlanNameSize;
  }
  if (b.size() < at + kPlanHeaderSize) Die(path, "too short for a plan's header");
  PlanBlock plan{};
  PlanHeaderFromBytes(b.data() + at, &plan);
  at += kPlanHeaderSize;
  // The count comes from the file, so it is checked before it controls the loop.
  if (!PlanCountValid(plan.legCount))
    Die(path, "the plan claims " + std::to_string(plan.legCount) + " legs (at most 100)");
  std::printf("region %s\n", Text(plan.region, kPlanRegionSize).c_str());
  std::printf("map %u %u %d %d\n", plan.mapFlags, plan.zoom, PlanScrollX(plan.scroll), PlanScrollY(plan.scroll));
  for (int i = 0; i < plan.legCount; ++i, at += kPlanLegSize) {
    // Checked leg by leg so that the whole legs are still printed: a plan that claims 5 legs but
    // has bytes for 3 prints those and then says it ends after 3 of 5.
    if (b.size() < at + kPlanLegSize)
      Die(path, "the plan ends after " + std::to_string(i) + " of its " + std::to_string(plan.legCount) + " legs");
    PlanLeg leg{};
    PlanLegFromBytes(b.data() + at, &leg);
    std::printf("leg %u %d %.9g %.9g %.9g %d %d %u %d %u %.9g %s\n", leg.kind, leg.airport, leg.pos[0], leg.pos[1],
                leg.pos[2], leg.distance, leg.course, leg.pattern, leg.patternAltitude, leg.stopOver, leg.minutes,
                Text(leg.timeText, sizeof leg.timeText).c_str());
  }
  if (!adventure) {
    // "at" cannot be past the end here, since every step was checked, so the subtraction does not
    // wrap.
    if (at != b.size()) Die(path, std::to_string(b.size() - at) + " bytes after the last leg");
    return 0;
  }
  if (b.size() < at + kPlaneSize + kConditionsSize) Die(path, "ends inside its aircraft name or conditions");
  std::printf("plane %s\n", Text(reinterpret_cast<const char*>(b.data() + at), kPlaneSize).c_str());
  at += kPlaneSize;
  std::printf("conditions %s\n", ToHex(b.data() + at, kConditionsSize).c_str());
  at += kConditionsSize;
  // An empty state prints no line, and a source without that line writes the same bytes again.
  if (at < b.size()) std::printf("state %zu %s\n", b.size() - at, ToHex(b.data() + at, b.size() - at).c_str());
  return 0;
}

// ---- the sound script ----

struct ScriptBytes {
  // Builds the script item low byte first by shifting, whatever the byte order of the machine.
  // 0x12345678 is stored as 78 56 34 12.
  std::vector<uint8_t> b;
  void I(int32_t v) {
    for (int i = 0; i < 4; ++i) b.push_back(static_cast<uint8_t>(static_cast<uint32_t>(v) >> (8 * i)));
  }
  // Stores the bits of the float, not its rounded value: 1.0f is 0x3F800000 and becomes 00 00 80
  // 3f.
  void F(float v) {
    uint32_t bits;
    std::memcpy(&bits, &v, 4);
    I(static_cast<int32_t>(bits));
  }
  // Keeps the low 16 bits: 300 becomes 2c 01. -1 becomes ff ff, which the reader gives back as
  // 65535, and that writes the same two bytes again.
  void S(int v) {
    b.push_back(static_cast<uint8_t>(v));
    b.push_back(static_cast<uint8_t>(static_cast<unsigned>(v) >> 8));
  }
};

// The index is the goal's code in the item. 0 and 1 have no name because in that place they begin
// a source group, a point or the aircraft, which is how DumpScript tells a source from a goal.
const char* const kGoals[] = {nullptr, nullptr, "rest", "band", "climb", "engine", "faster", "crash", "atonce"};

// Collects an entry in separate buffers and joins them at its "goal" line, because the item needs
// a fixed order: head, number of conditions, conditions, source, goal. Conditions and source may
// therefore be mixed in the text. Target and area both go into the head as they come, so the
// target line has to stand before the area line.
int Script(const char* path, const char* out) {
  std::ifstream in(path);
  if (!in) Die(path, "cannot be read");
  ScriptBytes body;
  // A count of -1 means that none was given.
  int entries = 0, count = -1;
  bool open = false;
  int code = 0;
  ScriptBytes conds;
  int condCount = 0;
  ScriptBytes head, source;
  std::string line;
  for (int n = 1; std::getline(in, line); ++n) {
    const std::string where = std::string(path) + ":" + std::to_string(n);
    std::istringstream ls(line);
    std::string key;
    // Every value here is read word by word, and a carriage return counts as a blank, so it needs
    // no removal as in Parse.
    if (!(ls >> key) || key[0] == '#') continue;
    if (key == "count") {
      if (!(ls >> count)) Die(where, "count wants a number");
    } else if (key == "entry") {
      if (open) Die(where, "the entry before has no goal");
      if (!(ls >> code)) Die(where, "entry wants its code");
      std::vector<int32_t> refs;
      // Reads numbers until the line ends or something else comes.
      for (int32_t r; ls >> r;) refs.push_back(r);
      head = ScriptBytes();
      head.I(code);
      // Only these codes carry references, preceded by their number: "entry 1 4 102" stores 1, 2,
      // 4, 102.
      if (code >= 1 && code <= 3) {
        head.I(static_cast<int32_t>(refs.size()));
        for (int32_t r : refs) head.I(r);
      }
      conds = ScriptBytes();
      source = ScriptBytes();
      condCount = 0;
      open = true;
    } else if (!open) {
      Die(where, "\"" + key + "\" outside an entry");
    } else if (key == "target") {
      int32_t t;
      if (!(ls >> t)) Die(where, "target wants a number");
      head.I(t);
    } else if (key == "area") {
      std::string kind;
      ls >> kind;
      const struct {
        const char* name;
        // The number of floats that follow the area's code: a quad has four x, y corners and two
        // heights, 10 in all; a cylinder has x, y, radius and two heights, 5. The airport areas
        // are handled apart because their two numbers share one word.
        int code, floats;
      } kAreas[] = {{"none", 1, 0}, {"quad", 2, 10}, {"land", 3, 0}, {"cylinder", 6, 5}};
      bool known = false;
      for (const auto& a : kAreas)
        if (kind == a.name) {
          head.I(a.code);
          for (int i = 0; i < a.floats; ++i) {
            float v;
            if (!(ls >> v)) Die(where, "area " + kind + " wants " + std::to_string(a.floats) + " numbers");
            head.F(v);
          }
          known = true;
        }
      if (kind == "airport" || kind == "airport4") {
        uint32_t id, item;
        if (!(ls >> id >> item) || id > 0xffff || item > 0xffff) Die(where, "area airport wants <id> <item>");
        head.I(kind == "airport" ? 5 : 4);
        // The id takes the high half and the item the low half: 3 and 7 give 0x00030007. The range
        // check above keeps the item from spilling into the id.
        head.I(static_cast<int32_t>(id << 16 | item));
        known = true;
      } else if (kind == "code") {
        int32_t c;
        if (!(ls >> c)) Die(where, "area code wants a number");
        head.I(c);
        known = true;
      }
      if (!known) Die(where, "unknown area \"" + kind + "\"");
    } else if (key == "cond") {
      std::string kind;
      ls >> kind;
      int sound = 0;
      if (kind == "radio") conds.I(1);
      else if (kind == "time") {
        float secs;
        if (!(ls >> secs)) Die(where, "cond time wants <seconds> <sound>");
        conds.I(2);
        conds.F(secs);
      } else if (kind == "failures") conds.I(3);
      else conds.I(std::atoi(kind.c_str()));
      if (!(ls >> sound)) Die(where, "a condition ends with its sound");
      conds.S(sound);
      // Counted apart because the number is written in front of the conditions, when the goal
      // closes the entry.
      ++condCount;
    } else if (key == "source") {
      std::string kind;
      ls >> kind;
      // Starting afresh makes a second source line replace the first instead of adding to it.
      source = ScriptBytes();
      if (kind == "aircraft") {
        source.I(1);
      } else if (kind == "point") {
        float x, y, z;
        if (!(ls >> x >> y >> z)) Die(where, "source point wants <x> <y> <z>");
        source.I(0);
        source.F(x);
        source.F(y);
        source.F(z);
      } else {
        Die(where, "source is point or aircraft");
      }
    } else if (key == "goal") {
      std::string kind;
      ls >> kind;
      int goal = 0;
      // Starts at 2 because the first two names are null and must not be compared.
      for (int g = 2; g <= 8; ++g)
        if (kind == kGoals[g]) goal = g;
      ScriptBytes g;
      if (kind == "code") {
        if (!(ls >> goal)) Die(where, "goal code wants a number");
        // Only the bare code is written, with no values or sounds after it, to match what
        // DumpScript prints for a goal it has no name for.
        g.I(goal);
      } else if (goal) {
        g.I(goal);
        // A band has a low and a high value, climb and faster have one, and the others have none.
        const int floats = goal == 3 ? 2 : (goal == 4 || goal == 6) ? 1 : 0;
        for (int i = 0; i < floats; ++i) {
          float v;
          if (!(ls >> v)) Die(where, "goal " + kind + " wants its value");
          g.F(v);
        }
        int success = 0, failure = 0;
        // Goal 5, engine, has a success sound only. "goal climb 500 12 13" stores 4, 500.0f and
        // two 16-bit sounds, 12 bytes in all.
        if (!(ls >> success) || (goal != 5 && !(ls >> failure))) Die(where, "goal " + kind + " wants its sounds");
        g.S(success);
        if (goal != 5) g.S(failure);
      } else {
        Die(where, "unknown goal \"" + kind + "\"");
      }
      // The source group begins with the goal's own code when there is no source.
      body.b.insert(body.b.end(), head.b.begin(), head.b.end());
      // Written even when it is 0, because the reader expects the number in every entry.
      body.I(condCount);
      body.b.insert(body.b.end(), conds.b.begin(), conds.b.end());
      if (!source.b.empty()) body.b.insert(body.b.end(), source.b.begin(), source.b.end());
      body.b.insert(body.b.end(), g.b.begin(), g.b.end());
      ++entries;
      open = false;
    } else {
      Die(where, "unknown line \"" + key + "\"");
    }
  }
  // An entry joins the body only at its goal, so one left open would otherwise be lost without
  // notice.
  if (open) Die(path, "the last entry has no goal");
  ScriptBytes all;
  // A given count wins over the number of entries, so an item whose count differs from what it
  // holds can be written back unchanged.
  all.I(count >= 0 ? count : entries);
  all.b.insert(all.b.end(), body.b.begin(), body.b.end());
  Write(out, all.b);
  return 0;
}

// Reads a script item back into source lines; stops with the rest as a
// comment where the bytes do not read as an entry.
struct ScriptReader {
  // A reference, so the bytes must outlive the reader. A read past the end returns 0, leaves "at"
  // where it is and clears ok for good; callers may finish a line with zeros, but loops have to
  // test ok.
  const std::vector<uint8_t>& b;
  size_t at = 0;
  bool ok = true;
  int32_t I() {
    if (at + 4 > b.size()) return ok = false, 0;
    const int32_t v = static_cast<int32_t>(uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 |
                                           uint32_t(b[at + 3]) << 24);
    at += 4;
    return v;
  }
  float F() {
    const uint32_t bits = static_cast<uint32_t>(I());
    float v;
    std::memcpy(&v, &bits, 4);
    return v;
  }
  int S() {
    if (at + 2 > b.size()) return ok = false, 0;
    const int v = b[at] | b[at + 1] << 8;
    at += 2;
    return v;
  }
};

int DumpScript(const char* path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) Die(path, "cannot be read");
  const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), {});
  ScriptReader r{bytes};
  const int32_t count = r.I();
  std::printf("count %d\n", count);
  // The count comes from the file, so the loop also stops at the end of the bytes and after 64
  // entries.
  for (int n = 0; r.ok && n < count && n < 64; ++n) {
    const int32_t code = r.I();
    std::printf("entry %d", code);
    if (code >= 1 && code <= 3) {
      const int32_t m = r.I();
      for (int i = 0; i < m && i < 5; ++i) std::printf(" %d", r.I());
    }
    std::printf("\n");
    // Only counted entries hold a target, and it comes before the area.
    if (code == 1) std::printf("target %d\n", r.I());
    const int32_t area = r.I();
    if (area == 1) std::printf("area none\n");
    else if (area == 3) std::printf("area land\n");
    else if (area == 2 || area == 6) {
      std::printf("area %s", area == 2 ? "quad" : "cylinder");
      // Nine significant digits are enough to bring a 32-bit float back to the same bits, so a
      // dump can be written again without change.
      for (int i = 0; i < (area == 2 ? 10 : 5); ++i) std::printf(" %.9g", r.F());
      std::printf("\n");
    } else if (area == 4 || area == 5) {
      const uint32_t ref = static_cast<uint32_t>(r.I());
      std::printf("area %s %u %u\n", area == 5 ? "airport" : "airport4", ref >> 16, ref & 0xffff);
    } else {
      std::printf("area code %d\n", area);
      // The length of an unknown area's data is not known, so nothing after it can be placed. The
      // bytes left are reported at the end.
      break;
    }
    const int32_t k = r.I();
    // Testing ok stops a wrong, very large number of conditions from printing line after line of
    // zeros.
    for (int i = 0; r.ok && i < k; ++i) {
      const int32_t type = r.I();
      if (type == 1) std::printf("cond radio");
      else if (type == 2) std::printf("cond time %.9g", r.F());
      else if (type == 3) std::printf("cond failures");
      else std::printf("cond %d", type);
      std::printf(" %d\n", r.S());
    }
    // This word is either a source code, 0 or 1, with the goal's code after it, or already the
    // goal's code.
    int32_t goal = r.I();
    if (goal == 0) {
      // Read into variables first: the order in which function arguments are evaluated is not
      // fixed, so reads inside the printf call could swap the coordinates.
      const float x = r.F(), y = r.F(), z = r.F();
      std::printf("source point %.9g %.9g %.9g\n", x, y, z);
      goal = r.I();
    } else if (goal == 1) {
      std::printf("source aircraft\n");
      goal = r.I();
    }
    if (goal < 2 || goal > 8) {
      std::printf("goal code %d\n", goal);
      // No sounds are read for an unnamed goal, as Script writes none after "goal code"; the next
      // entry is expected right behind it.
      continue;
    }
    std::printf("goal %s", kGoals[goal]);
    const int floats = goal == 3 ? 2 : (goal == 4 || goal == 6) ? 1 : 0;
    for (int i = 0; i < floats; ++i) std::printf(" %.9g", r.F());
    std::printf(" %d", r.S());
    if (goal != 5) std::printf(" %d", r.S());
    std::printf("\n");
  }
  if (!r.ok) std::printf("# the item ends inside an entry\n");
  // Reached after the 64-entry limit or an unknown area as well, so the number may include entries
  // that were not printed.
  if (r.ok && r.at < bytes.size()) std::printf("# %zu bytes after the entries\n", bytes.size() - r.at);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::strcmp(argv[1], "dump") == 0) return Dump(argv[2]);
  if (argc == 3 && std::strcmp(argv[1], "dumpscript") == 0) return DumpScript(argv[2]);
  if (argc == 4 && std::strcmp(argv[1], "script") == 0) return Script(argv[2], argv[3]);
  if (argc == 4 && (std::strcmp(argv[1], "pln") == 0 || std::strcmp(argv[1], "adv") == 0)) {
    // The first letter is enough, as only "pln" and "adv" get this far.
    const bool adventure = argv[1][0] == 'a';
    // The source is parsed completely before the output is opened, so an error in it leaves an
    // existing file as it was.
    Write(argv[3], Build(Parse(argv[2], adventure), adventure));
    return 0;
  }
  std::fprintf(stderr, "usage: advpack pln|adv|script <source> <file> | advpack dump|dumpscript <file>\n");
  return 2;
}
