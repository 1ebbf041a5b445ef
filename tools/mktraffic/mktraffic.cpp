// mktraffic: the traffic's data files from a text description, and their dump.
//
//   mktraffic build <models.txt> <aimodel.dat>
//   mktraffic dump <aimodel.dat> [<models.txt>]
//   mktraffic plan <plan.txt> <aiplan.txt>
//   mktraffic dumpplan <aiplan.txt> [<plan.txt>]
//
// The plan description ('#' starts a comment):
//   region <utm zone> <offset east> <offset north>   the region's grid (its
//                                  "reg_utm_zone" and "reg_utm_offset")
//   point <name> metres <x> <y>    a way point in region metres (after region)
//   point <name> dms <lat> <long>  ... or as degrees:minutes:seconds texts
//   leg <from> <to> <min at from> <min on leg> <min at to> <fourth> <max>
//                                  feet; the ends are points or airport idents
// Points come before legs, as the file has them.
//
// The description, one item a line ('#' starts a comment):
//   model <index 0-27> [label]     the model the lines up to "end" describe
//     jetwash <f>  force_lb <f>  max_power <f>  min_power <f>
//     climb_fpm <f>  takeoff_ft <f>  landing_ft <f>
//                                  table A's seven floats (several a line)
//     phase <0-11> speed <0-1023> power <0-127> turn <0-3> flag <0|1>
//           pitch <-32..31> [spare <0-63>]
//                                  one phase entry; speed in units of
//                                  0.508 m/s, power in percent, pitch in
//                                  degrees; fields left out are 0
//   end
//   extra <0-255>                  the byte after the tables
// Models not described are zero. A float is a decimal number or its bits
// as 0x followed by eight hex digits. The dump prints every model that is
// not all zero in this form, so that building the dump gives the same bytes.
// A bad line is named with its file and line number and nothing is written.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "aircraft/aimodel.h"
#include "world/datum.h"

namespace {

// In-memory form of the binary model file. Parse and Read fill it, Bytes and Dump turn it back
// into file bytes or text. Everything starts at zero, which is what a model left out of a
// description keeps.
struct Models {
  // The second index follows kFloatNames, so column 0 is "jetwash" and column 6 "landing_ft".
  float a[kAiModels][7] = {};
  // Each word packs one phase entry: speed in bits 0-9, power 10-16, turn 17-18, spare 19-24, flag
  // 25 and signed pitch 26-31. Parse packs this layout and Dump unpacks it, so both must change
  // together.
  uint32_t b[kAiModels][12] = {};
  uint8_t extra = 0;
};

// The position of a name is its column in Models::a and so its place in the file. Reordering the
// list would change the meaning of existing data files.
const char* const kFloatNames[7] = {"jetwash", "force_lb", "max_power", "min_power",
                                    "climb_fpm", "takeoff_ft", "landing_ft"};

// Thrown for bad input and for files that cannot be read or written. main catches it, prints the
// message and exits with 1.
struct Failure {
  std::string message;
};

// East at [0] and north at [1]. A "region" line in ParsePlan sets both, and later points in metres
// add them before conversion.
double g_offset[2] = {0.0, 0.0};  // the plan's region grid offset

// Does not return, so the callers go straight on after a failed check, as Parse does when it
// indexes kFloatNames[k] after ruling out k == 7.
[[noreturn]] void Bad(const std::string& where, const std::string& what) { throw Failure{where + ": " + what}; }

// Takes decimal digits alone, so "010" is ten and "0x10" is refused. Both ends of the range are
// allowed.
long Integer(const std::string& where, const std::string& word, const char* name, long low, long high) {
  char* end = nullptr;
  const long v = std::strtol(word.c_str(), &end, 10);
  // The empty test is needed because strtol leaves *end at the terminator for an empty word too. A
  // number too big for long comes back clamped to the limit of long, which the range test then
  // refuses.
  if (word.empty() || *end || v < low || v > high)
    Bad(where, std::string(name) + " \"" + word + "\" is not a whole number from " + std::to_string(low) +
                   " to " + std::to_string(high));
  return v;
}

float Float(const std::string& where, const std::string& word, const char* name) {
  char* end = nullptr;
  // Ten characters starting with 0x are taken as raw float bits: "0x3f800000" gives 1.0, where
  // strtof would read the hex number 1065353216. This route can also carry infinities and NaNs,
  // which the decimal route refuses.
  if (word.size() == 10 && word[0] == '0' && (word[1] == 'x' || word[1] == 'X')) {
    const unsigned long bits = std::strtoul(word.c_str() + 2, &end, 16);
    if (!*end) {
      const uint32_t b = static_cast<uint32_t>(bits);
      float f;
      std::memcpy(&f, &b, 4);
      return f;
    }
  }
  const float v = std::strtof(word.c_str(), &end);
  if (word.empty() || *end || !std::isfinite(v)) Bad(where, std::string(name) + " \"" + word + "\" is not a number");
  return v;
}

// Reads line by line with `model` as the only state: -1 outside a block, otherwise the index that
// "phase" and float lines write to. The first fault throws, so the caller gets either a complete
// Models or nothing.
Models Parse(const std::string& file) {
  std::ifstream in(file);
  if (!in) throw Failure{file + ": cannot be read"};
  Models m;
  std::string line;
  int number = 0, model = -1;
  bool seen[kAiModels] = {};
  while (std::getline(in, line)) {
    ++number;
    const std::string where = file + ":" + std::to_string(number);
    if (const size_t hash = line.find('#'); hash != std::string::npos) line.erase(hash);
    std::istringstream words(line);
    std::vector<std::string> w;
    for (std::string s; words >> s;) w.push_back(s);
    if (w.empty()) continue;
    if (w[0] == "model") {
      if (model >= 0) Bad(where, "model " + std::to_string(model) + " has no \"end\"");
      if (w.size() < 2) Bad(where, "\"model\" needs an index");
      // Words after the index are the label and are not looked at.
      model = static_cast<int>(Integer(where, w[1], "the model index", 0, kAiModels - 1));
      if (seen[model]) Bad(where, "model " + std::to_string(model) + " is described twice");
      seen[model] = true;
    } else if (w[0] == "end") {
      if (model < 0) Bad(where, "\"end\" without \"model\"");
      if (w.size() != 1) Bad(where, "\"end\" takes nothing after it");
      model = -1;
    } else if (w[0] == "extra") {
      if (model >= 0) Bad(where, "\"extra\" inside model " + std::to_string(model));
      if (w.size() != 2) Bad(where, "\"extra\" takes one value");
      m.extra = static_cast<uint8_t>(Integer(where, w[1], "the extra byte", 0, 255));
    } else if (w[0] == "phase") {
      if (model < 0) Bad(where, "\"phase\" outside a model");
      // The keyword and the phase number make two words and each field adds two, so a well-formed
      // line has an even count.
      if (w.size() < 2 || w.size() % 2 != 0) Bad(where, "\"phase\" needs a number and name-value pairs");
      const long phase = Integer(where, w[1], "the phase", 0, 11);
      // Builds the entry from zero, one field at a time. For example speed 100, power 50, turn 1,
      // flag 1, pitch -2 gives 0x64 | 0xC800 | 0x20000 | 0x2000000 | 0xF8000000 = 0xFA02C864. The
      // pitch is masked to six bits first, so -2 becomes 0x3E before the shift.
      uint32_t e = 0;
      for (size_t i = 2; i + 1 < w.size(); i += 2) {
        const std::string& k = w[i];
        if (k == "speed") e |= static_cast<uint32_t>(Integer(where, w[i + 1], "speed", 0, 1023));
        else if (k == "power") e |= static_cast<uint32_t>(Integer(where, w[i + 1], "power", 0, 127)) << 10;
        else if (k == "turn") e |= static_cast<uint32_t>(Integer(where, w[i + 1], "turn", 0, 3)) << 17;
        else if (k == "spare") e |= static_cast<uint32_t>(Integer(where, w[i + 1], "spare", 0, 63)) << 19;
        else if (k == "flag") e |= static_cast<uint32_t>(Integer(where, w[i + 1], "flag", 0, 1)) << 25;
        else if (k == "pitch")
          e |= (static_cast<uint32_t>(Integer(where, w[i + 1], "pitch", -32, 31)) & 0x3Fu) << 26;
        else Bad(where, "a phase has no field " + k);
      }
      // Replaces the whole entry, so a second line for the same phase drops the fields of the
      // first.
      m.b[model][phase] = e;
    } else {
      // Any other first word is taken as a float's name. There is no keyword here, so the pairs
      // start at word 0.
      if (model < 0) Bad(where, "\"" + w[0] + "\" outside a model");
      if (w.size() % 2 != 0) Bad(where, "fields go in name-value pairs");
      for (size_t i = 0; i + 1 < w.size(); i += 2) {
        int k = 0;
        while (k < 7 && w[i] != kFloatNames[k]) ++k;
        if (k == 7) Bad(where, "a model has no field " + w[i]);
        m.a[model][k] = Float(where, w[i + 1], kFloatNames[k]);
      }
    }
  }
  // An open block at the end of the file has no later line to report it, so it is checked here and
  // named without a line number.
  if (model >= 0) throw Failure{file + ": model " + std::to_string(model) + " has no \"end\""};
  return m;
}

// Writes the low byte first whatever the host's byte order: 0x11223344 goes out as 44 33 22 11.
// Get32 is its inverse.
void Put32(std::vector<uint8_t>& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

uint32_t Get32(const uint8_t* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// Lays out the file as all models' floats, then all models' phase entries, then the extra byte.
// Read walks the same order.
std::vector<uint8_t> Bytes(const Models& m) {
  std::vector<uint8_t> out;
  for (const auto& rec : m.a)
    for (float f : rec) {
      uint32_t bits;
      // Copies the bits instead of converting the value, so negative zero and NaN patterns reach
      // the file as given.
      std::memcpy(&bits, &f, 4);
      Put32(out, bits);
    }
  for (const auto& rec : m.b)
    for (uint32_t e : rec) Put32(out, e);
  out.push_back(m.extra);
  return out;
}

// Gives a text that Float reads back to the same bits. Nine significant digits are enough to tell
// any two floats apart, as in 0.1f, which prints as 0.100000001.
std::string FloatText(float f) {
  char text[32];
  if (std::isfinite(f)) {
    std::snprintf(text, sizeof text, "%.9g", static_cast<double>(f));
    // Negative zero compares equal to zero, so == cannot vouch for its sign. It goes out as
    // 0x80000000 instead, and infinities and NaNs take the hex form as well.
    if (std::strtof(text, nullptr) == f && !(f == 0.0f && std::signbit(f))) return text;
  }
  uint32_t bits;
  std::memcpy(&bits, &f, 4);
  std::snprintf(text, sizeof text, "0x%08x", bits);
  return text;
}

std::string Dump(const Models& m) {
  std::string out = "# performance models, dumped by mktraffic\n";
  for (int model = 0; model < kAiModels; ++model) {
    bool any = false;
    // The sign test makes a model holding just a negative zero count as described, since its bytes
    // in the file are not all zero.
    for (int i = 0; i < 7; ++i) any |= m.a[model][i] != 0.0f || std::signbit(m.a[model][i]);
    for (int i = 0; i < 12; ++i) any |= m.b[model][i] != 0;
    if (!any) continue;
    out += "model " + std::to_string(model) + "\n";
    for (int i = 0; i < 7; ++i) out += "  " + std::string(kFloatNames[i]) + " " + FloatText(m.a[model][i]) + "\n";
    for (int i = 0; i < 12; ++i) {
      const uint32_t e = m.b[model][i];
      // A skipped phase builds back to zero, as does a skipped model or a missing "extra" line.
      if (!e) continue;
      char line[160];
      // Shifting the word as a signed value copies bit 31 downwards and restores the sign:
      // 0xFA02C864 gives -2. An unsigned shift would give 62.
      const int pitch = static_cast<int>(static_cast<int32_t>(e) >> 26);
      std::snprintf(line, sizeof line, "  phase %d speed %u power %u turn %u flag %u pitch %d", i, e & 0x3FFu,
                    (e >> 10) & 0x7Fu, (e >> 17) & 3u, (e >> 25) & 1u, pitch);
      out += line;
      if ((e >> 19) & 0x3Fu) out += " spare " + std::to_string((e >> 19) & 0x3Fu);
      out += "\n";
    }
    out += "end\n";
  }
  if (m.extra) out += "extra " + std::to_string(m.extra) + "\n";
  return out;
}

// Checks the exact size before decoding, so the pointer walk below needs no bounds checks of its
// own.
Models Read(const std::string& file) {
  std::FILE* f = std::fopen(file.c_str(), "rb");
  if (!f) throw Failure{file + ": cannot be read"};
  // One byte more than a valid file, so that a file that is too long shows up as a wrong count
  // instead of being cut to the right size.
  std::vector<uint8_t> bytes(kAiModelFileSize + 1);
  const size_t got = std::fread(bytes.data(), 1, bytes.size(), f);
  std::fclose(f);
  if (got != kAiModelFileSize)
    throw Failure{file + ": " + std::to_string(got > kAiModelFileSize ? kAiModelFileSize + 1 : got) +
                  (got > kAiModelFileSize ? " bytes or more" : " bytes") + ", a model file has " +
                  std::to_string(kAiModelFileSize)};
  Models m;
  const uint8_t* p = bytes.data();
  for (auto& rec : m.a)
    for (float& v : rec) {
      const uint32_t bits = Get32(p);
      std::memcpy(&v, &bits, 4);
      p += 4;
    }
  for (auto& rec : m.b)
    for (uint32_t& e : rec) {
      e = Get32(p);
      p += 4;
    }
  m.extra = *p;
  return m;
}


// ---- the route plan "aiplan.txt" ----

struct PlanPoint {
  // Positions stay as text from reading to writing, so degrees that came in as text go out
  // character for character with no rounding.
  std::string name, lat, lon;
};
struct PlanLeg {
  std::string from, to;
  long n[5];
};
struct Plan {
  std::vector<PlanPoint> points;
  std::vector<PlanLeg> legs;
};

// Radians to "d:m:s" with the seconds to 1/10000 (a few millimetres).
std::string Dms(double radians) {
  const double deg = std::fabs(radians) * 180.0 / 3.14159265358979323846;
  // Rounds once, in whole ten-thousandths of a second, before splitting. Rounding the seconds last
  // could print 60.0000 where a minute should carry. For 0.5 radians this is 1031324031, which
  // splits into 28:38:52.4031.
  long tenThousandths = std::lround(deg * 3600.0 * 10000.0);
  const long d = tenThousandths / (3600L * 10000L);
  tenThousandths -= d * 3600L * 10000L;
  const long m = tenThousandths / (60L * 10000L);
  tenThousandths -= m * 60L * 10000L;
  char text[96];
  std::snprintf(text, sizeof text, "%s%ld:%02ld:%02ld.%04ld", radians < 0.0 ? "-" : "", d, m,
                tenThousandths / 10000L, tenThousandths % 10000L);
  return text;
}

// The refused characters are the separators PlanText writes around names. A hyphen in a name, for
// one, would make ReadPlan split "LEG from-to" in the wrong place.
bool GoodName(const std::string& name) {
  return !name.empty() && name.size() <= 31 && name.find_first_of("-=(),") == std::string::npos;
}

// Tests the characters, not the shape or range: "51:28:40.1" and "51.5" both pass.
bool GoodDms(const std::string& t) {
  return !t.empty() && t.find_first_not_of("-+0123456789.:") == std::string::npos && t.find(',') == std::string::npos;
}

// Turns a plan description into the points and legs PlanText writes. Points in metres become
// degrees here, while dms texts are copied as they stand.
Plan ParsePlan(const std::string& file) {
  std::ifstream in(file);
  if (!in) throw Failure{file + ": cannot be read"};
  Plan plan;
  bool region = false;
  std::string line;
  int number = 0;
  while (std::getline(in, line)) {
    ++number;
    const std::string where = file + ":" + std::to_string(number);
    if (const size_t hash = line.find('#'); hash != std::string::npos) line.erase(hash);
    std::istringstream words(line);
    std::vector<std::string> w;
    for (std::string t; words >> t;) w.push_back(t);
    if (w.empty()) continue;
    if (w[0] == "region") {
      if (w.size() != 4) Bad(where, "\"region\" takes a zone and two offsets");
      const long zone = Integer(where, w[1], "the zone", 1, 60);
      const double east = Float(where, w[2], "the east offset"), north = Float(where, w[3], "the north offset");
      // UtmToLatLong below is given no zone, so the zone has to be selected before any point in
      // metres is converted. A later "region" line applies to the points after it.
      DatumSelect(nullptr, static_cast<int32_t>(zone));
      g_offset[0] = east;
      g_offset[1] = north;
      region = true;
    } else if (w[0] == "point") {
      if (!plan.legs.empty()) Bad(where, "points come before the legs");
      if (w.size() != 5) Bad(where, "\"point\" takes a name, metres or dms, and two values");
      if (!GoodName(w[1])) Bad(where, "the point name \"" + w[1] + "\" is empty, over 31 characters or holds - = ( ) ,");
      PlanPoint p{w[1], "", ""};
      if (w[2] == "metres") {
        if (!region) Bad(where, "a point in metres needs the \"region\" line first");
        const double x = Float(where, w[3], "x"), y = Float(where, w[4], "y");
        double lat, lon;
        // Northing goes in before easting, so y pairs with g_offset[1] and x with g_offset[0].
        UtmToLatLong(&lat, &lon, y + g_offset[1], x + g_offset[0]);
        p.lat = Dms(lat);
        p.lon = Dms(lon);
      } else if (w[2] == "dms") {
        if (!GoodDms(w[3]) || !GoodDms(w[4])) Bad(where, "a position is not degrees:minutes:seconds");
        p.lat = w[3];
        p.lon = w[4];
      } else {
        Bad(where, "a point is given in metres or dms, not \"" + w[2] + "\"");
      }
      if (plan.points.size() >= 100) Bad(where, "more than 100 points");
      plan.points.push_back(p);
    } else if (w[0] == "leg") {
      if (w.size() != 8) Bad(where, "\"leg\" takes two ends and five numbers of feet");
      // The ends are checked for form and not looked up among the points, because a leg may also
      // end at an airport ident.
      if (!GoodName(w[1]) || !GoodName(w[2])) Bad(where, "a leg's end is not a point name");
      PlanLeg leg{w[1], w[2], {}};
      for (int i = 0; i < 5; ++i) leg.n[i] = Integer(where, w[3 + i], "feet", 0, 25599);
      if (plan.legs.size() >= 200) Bad(where, "more than 200 legs");
      plan.legs.push_back(leg);
    } else {
      Bad(where, "no item \"" + w[0] + "\"");
    }
  }
  return plan;
}

// ReadPlan both scans this layout and compares the file with it byte for byte, so a change in
// spacing here needs the same change in its scan formats.
std::string PlanText(const Plan& plan) {
  std::string out;
  for (const PlanPoint& p : plan.points) out += "POINT " + p.name + " = (" + p.lat + "," + p.lon + ")\n";
  for (const PlanLeg& l : plan.legs) {
    out += "LEG " + l.from + "-" + l.to;
    for (long n : l.n) out += " " + std::to_string(n);
    out += "\n";
  }
  return out;
}

// Reads back exactly what PlanText writes; anything else is named by line.
Plan ReadPlan(const std::string& file) {
  // Binary mode keeps carriage returns in the line, where the final comparison can notice them.
  std::ifstream in(file, std::ios::binary);
  if (!in) throw Failure{file + ": cannot be read"};
  Plan plan;
  std::string line;
  int number = 0;
  while (std::getline(in, line)) {
    ++number;
    const std::string where = file + " line " + std::to_string(number);
    // Each buffer holds a whole line and its terminator, because the %s and %[ conversions below
    // carry no width limit.
    std::vector<char> a(line.size() + 1), b(line.size() + 1), c(line.size() + 1);
    char close = 0;
    long n[5];
    // The final %c captures the closing bracket, since sscanf does not report whether a literal
    // after the last conversion matched. Once a leg has been read, a POINT line falls through to
    // the failure.
    if (plan.legs.empty() &&
        std::sscanf(line.c_str(), "POINT %s = (%[^,],%[^)]%c", a.data(), b.data(), c.data(), &close) == 4 &&
        close == ')') {
      plan.points.push_back({a.data(), b.data(), c.data()});
    } else if (std::sscanf(line.c_str(), "LEG %[^-]-%s %ld %ld %ld %ld %ld", a.data(), b.data(), &n[0], &n[1],
                           &n[2], &n[3], &n[4]) == 7) {
      PlanLeg leg{a.data(), b.data(), {n[0], n[1], n[2], n[3], n[4]}};
      plan.legs.push_back(leg);
    } else {
      throw Failure{where + ": not a POINT or LEG line the plan reader takes"};
    }
  }
  // sscanf accepts any amount of white space and numbers such as 007, which the dump would lose.
  // Writing the plan out again and comparing it with the file catches these, as well as CRLF line
  // ends and a missing last newline.
  if (PlanText(plan) != [&] {
        std::ifstream again(file, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(again), std::istreambuf_iterator<char>());
      }())
    throw Failure{file + ": spacing or numbers that a description cannot give back"};
  return plan;
}

// Writes each point as dms, even one first given in metres, so the dump needs no "region" line.
std::string PlanDump(const Plan& plan) {
  std::string out = "# route plan, dumped by mktraffic\n";
  for (const PlanPoint& p : plan.points) out += "point " + p.name + " dms " + p.lat + " " + p.lon + "\n";
  for (const PlanLeg& l : plan.legs) {
    out += "leg " + l.from + " " + l.to;
    for (long n : l.n) out += " " + std::to_string(n);
    out += "\n";
  }
  return out;
}

void WriteText(const char* file, const std::string& text) {
  std::FILE* f = std::fopen(file, "wb");
  if (!f) throw Failure{std::string(file) + ": cannot be written"};
  const bool ok = std::fwrite(text.data(), 1, text.size(), f) == text.size();
  // Buffered data may not reach the disk until fclose, so its result counts as part of the write.
  // A partial file is removed.
  if (std::fclose(f) != 0 || !ok) {
    std::remove(file);
    throw Failure{std::string(file) + ": cannot be written"};
  }
}

int Usage() {
  std::fprintf(stderr, "usage: mktraffic build <models.txt> <aimodel.dat>\n"
                       "       mktraffic dump <aimodel.dat> [<models.txt>]\n"
                       "       mktraffic plan <plan.txt> <aiplan.txt>\n"
                       "       mktraffic dumpplan <aiplan.txt> [<plan.txt>]\n");
  return 2;
}

}  // namespace

// Exits with 0 on success, 1 on a Failure and 2 with the usage text when the verb or its argument
// count does not fit.
int main(int argc, char** argv) {
  if (argc < 3) return Usage();
  const std::string verb = argv[1];
  try {
    if (verb == "build" && argc == 4) {
      // The whole description is parsed before the output is opened, so a bad line leaves an
      // existing data file untouched.
      const std::vector<uint8_t> bytes = Bytes(Parse(argv[2]));
      std::FILE* f = std::fopen(argv[3], "wb");
      if (!f) throw Failure{std::string(argv[3]) + ": cannot be written"};
      const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
      if (std::fclose(f) != 0 || !ok) {
        std::remove(argv[3]);
        throw Failure{std::string(argv[3]) + ": cannot be written"};
      }
      return 0;
    }
    if (verb == "plan" && argc == 4) {
      WriteText(argv[3], PlanText(ParsePlan(argv[2])));
      return 0;
    }
    if (verb == "dumpplan" && (argc == 3 || argc == 4)) {
      const std::string text = PlanDump(ReadPlan(argv[2]));
      if (argc == 3) std::fputs(text.c_str(), stdout);
      else WriteText(argv[3], text);
      return 0;
    }
    if (verb == "dump" && (argc == 3 || argc == 4)) {
      const std::string text = Dump(Read(argv[2]));
      if (argc == 3) {
        std::fputs(text.c_str(), stdout);
        return 0;
      }
      std::ofstream out(argv[3]);
      out << text;
      if (!out) throw Failure{std::string(argv[3]) + ": cannot be written"};
      return 0;
    }
  } catch (const Failure& f) {
    std::fprintf(stderr, "mktraffic: %s\n", f.message.c_str());
    return 1;
  }
  return Usage();
}
