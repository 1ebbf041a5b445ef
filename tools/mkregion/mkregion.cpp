// mkregion: writes a region from a text description, and reads its files back
// through the program's own readers.
//
//   mkregion build <description> <data dir> <objects dir>
//   mkregion dump <file>
//
// build writes <data dir>\regions\<name>\ ("region.cfg", the airports'
// "fbo.cfg" and "fbo2.cfg", "credits.txt") and, into <objects dir>, the
// tile-object record files and the region outline that the terrain and
// resource tools take as sources. Nothing is written when the description
// has a fault; the message names its line.
//
// dump lists a configuration file (".cfg") as the configuration store reads
// it, or a tile-object record file as the feature tiles read it.
//
// Description lines ('#' starts a comment):
//   region <name>                    then "<key> <value>" lines of region.cfg
//   airport <ident> fbo.cfg|fbo2.cfg then "<key> <value>" lines of that file
//   objects <file>                   then record lines:
//     feature <name> <x> <y> <z> <heading degrees> <radius>
//     field <ident> <x> <y> <z>
//   outline <file>                   then "<x> <y>" lines (map units, 0..32767)
//   credits                          then text lines up to "end"
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "config/config.h"
#include "world/objrec.h"

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

// Returns 1 so that a caller can report a fault and leave in one statement; main passes that value
// on as the exit status.
int Fail(const std::string& message) {
  std::fprintf(stderr, "mkregion: %s\n", message.c_str());
  return 1;
}

// Succeeds only when strtod consumes the whole word, so "12x" is refused. The isfinite test also
// turns away "nan", "inf" and numbers too large for a double, which strtod returns as infinity.
bool Number(const std::string& text, double* v) {
  if (text.empty()) return false;
  char* end = nullptr;
  *v = std::strtod(text.c_str(), &end);
  return *end == '\0' && std::isfinite(*v);
}

// Decimal only, and the whole word must be used: "0x10" and "1.5" both fail. A number too large
// for a long comes back clamped and still counts as read, so a caller that needs a range tests it
// itself, as the outline lines do.
bool Integer(const std::string& text, long* v) {
  if (text.empty()) return false;
  char* end = nullptr;
  *v = std::strtol(text.c_str(), &end, 10);
  return *end == '\0';
}

// Splits at white space, dropping leading, trailing and repeated blanks; a blank line gives an
// empty vector.
std::vector<std::string> Words(const std::string& text) {
  std::istringstream in(text);
  std::vector<std::string> words;
  for (std::string w; in >> w;) words.push_back(w);
  return words;
}

// The typed keys whose values are checked; other keys belong to other readers
// and are taken as text.
struct KeyRule {
  const char* name;
  int numbers;  // how many numbers the value holds; 0: text
  bool integer;
};
constexpr KeyRule kRules[] = {
    {"reg_north", 1, false},
    {"reg_utm_offset", 2, false},
    {"reg_utm_zone", 1, true},
    {"reg_map_col1", 3, false},
    {"reg_map_col2", 3, false},
    {"reg_map_col3", 3, false},
    {"reg_imap_col1", 3, false},
    {"reg_imap_col2", 3, false},
    {"reg_imap_col3", 3, false},
    {"fbo_type", 1, true},
    {"fbo_center", 3, false},
    {"fbo_tower_frequency", 1, false},
    {"fbo_ground_frequency", 1, false},
    {"fbo_unicom_frequency", 1, false},
    {"fbo_approach_frequency", 1, false},
};
// Every airport's "fbo.cfg" needs these.
constexpr const char* kAirportRequired[] = {"fbo_name", "fbo_type", "fbo_sign_resid", "fbo_center"};

// Checks one configuration line before it is stored. On a fault it fills *error and returns false
// through the comma operator; Build puts the file and line number in front of the message.
bool CheckKey(const std::string& key, const std::string& value, std::string* error) {
  if (key.size() > 50) return *error = "key " + key + " is longer than 50 characters", false;
  for (char c : key)
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_')
      return *error = "bad key " + key, false;
  if (value.empty()) return *error = "key " + key + " without a value", false;
  if (value.size() > 79) return *error = "value of " + key + " is longer than 79 characters", false;
  if (key == "fbo_sign_resid") {
    unsigned id = 0;
    char rest = 0;
    // The trailing %c detects leftovers: "0x1F" converts one item and passes, while "0x1Fz"
    // converts two and is refused, as is text without the 0x prefix.
    if (std::sscanf(value.c_str(), "0x%x%c", &id, &rest) != 1)
      return *error = "fbo_sign_resid must read as 0x<hex>", false;
  }
  // A key that is not in the table falls out of the loop and is accepted as text. For a listed key
  // both the count and the form of the numbers must fit, so "reg_utm_offset 5" fails because it
  // needs two.
  for (const KeyRule& r : kRules) {
    if (key != r.name) continue;
    std::vector<std::string> parts = Words(value);
    if (static_cast<int>(parts.size()) != r.numbers)
      return *error = key + " needs " + std::to_string(r.numbers) + " number(s)", false;
    for (const std::string& p : parts) {
      double d;
      long l;
      if (r.integer ? !Integer(p, &l) : !Number(p, &d))
        return *error = key + ": bad number " + p, false;
    }
  }
  return true;
}

// Everything Build produces, held in memory until the whole description has been accepted. The
// three maps share the same relative path as key. In the two flag maps it is the presence of a
// path that counts, not the stored value.
struct Outputs {
  std::map<fs::path, Bytes> files;  // relative to the data or objects directory
  std::map<fs::path, bool> toObjects;
  std::map<fs::path, bool> outlines;
};

void Append(Bytes* b, const std::string& text) { b->insert(b->end(), text.begin(), text.end()); }

// Turns the words of a feature line into a record. w[0] is the keyword itself, so seven words are
// the keyword, the name and five numbers: x, y, z, heading and radius land in v[0] to v[4]. *r is
// left alone until all checks have passed.
bool MakeFeature(const std::vector<std::string>& w, TileObjectRecord* r, std::string* error) {
  double v[5];
  if (w.size() != 7) return *error = "feature needs a name, x, y, z, heading and radius", false;
  if (w[1].size() >= sizeof r->feature.name)
    return *error = "feature name " + w[1] + " is too long", false;
  for (int i = 0; i < 5; ++i)
    if (!Number(w[2 + i], &v[i])) return *error = "feature: bad number " + w[2 + i], false;
  if (v[4] <= 0) return *error = "feature radius must be above 0", false;
  *r = TileObjectRecord{};
  r->type = kTileObjFeature;
  FeatureRecord& f = r->feature;
  std::snprintf(f.name, sizeof f.name, "%s", w[1].c_str());
  const auto radius = static_cast<float>(v[4]);
  f.radius = radius;
  // The bounds are a box around the feature's own origin that starts at height 0: a radius of 50
  // gives (-50, -50, 0) to (50, 50, 50).
  for (int i = 0; i < 3; ++i) {
    f.boundsMin[i] = i == 2 ? 0.0f : -radius;
    f.boundsMax[i] = radius;
  }
  f.thresholds[0] = -1;  // one detail level
  f.thresholds[1] = -1;
  // The level count sits in the upper 16 bits; DumpRecords shifts it down by 16 again and prints
  // 1.
  f.levels = 1 << 16;
  f.range = radius;
  f.extent = radius;
  const double h = v[3] * 3.14159265358979 / 180.0;
  const auto c = static_cast<float>(std::cos(h)), s = static_cast<float>(std::sin(h));
  // A rotation about the z axis. The first row holds cosine and sine, from which DumpRecords
  // recovers the heading with atan2. Because atan2 answers between -180 and 180, a heading of 270
  // is listed as -90. Changing the sign or the row order here means changing the dump as well.
  const float m[3][3] = {{c, s, 0}, {-s, c, 0}, {0, 0, 1}};
  std::memcpy(r->matrix, m, sizeof m);
  for (int i = 0; i < 3; ++i) r->position[i] = static_cast<float>(v[i]);
  return true;
}

// Same pattern as MakeFeature: five words are the keyword, the ident and three coordinates, and
// the record is cleared before it is filled. A field has no heading or radius.
bool MakeField(const std::vector<std::string>& w, TileObjectRecord* r, std::string* error) {
  double v[3];
  if (w.size() != 5) return *error = "field needs an ident, x, y and z", false;
  if (w[1].size() < 3 || w[1].size() > 4)
    return *error = "field ident " + w[1] + " is not 3 or 4 characters", false;
  for (int i = 0; i < 3; ++i)
    if (!Number(w[2 + i], &v[i])) return *error = "field: bad number " + w[2 + i], false;
  *r = TileObjectRecord{};
  r->type = kTileObjAirportField;
  std::snprintf(r->ident, sizeof r->ident, "%s", w[1].c_str());
  for (int i = 0; i < 3; ++i) r->position[i] = static_cast<float>(v[i]);
  return true;
}

// Both length limits are inclusive. Build uses the accepted names as directory names, and the
// permitted characters leave out separators, dots and blanks.
bool LowerName(const std::string& name, size_t least, size_t most) {
  if (name.size() < least || name.size() > most) return false;
  for (char c : name)
    if (!(std::islower(static_cast<unsigned char>(c)) ||
          std::isdigit(static_cast<unsigned char>(c)) || c == '_'))
      return false;
  return true;
}

// A file name of the objects directory: one plain name, never a path.
bool PlainFile(const std::string& name) {
  // Refusing the colon as well as both slashes keeps out Windows drive prefixes such as "C:".
  // Plain names also cannot collide with the "regions/..." paths that share the same map.
  return !name.empty() && name.find_first_of("/\\:") == std::string::npos && name != "." &&
         name != "..";
}

// Works in two phases. The loop reads the description line by line, with section saying how an
// ordinary line is taken and current naming the file it is added to. Only after the final checks
// are the collected files written, so a fault in the description leaves the disk untouched.
int Build(const std::string& description, const fs::path& dataDir, const fs::path& objectsDir) {
  std::ifstream in(description);
  if (!in) return Fail("cannot read " + description);
  Outputs out;
  enum class Section { None, Config, Objects, Outline, Credits } section = Section::None;
  std::string region;
  fs::path current;                                                // the file the section writes
  std::map<std::string, std::map<std::string, bool>> airportKeys;  // ident -> fbo.cfg keys
  std::string airport;
  std::string line;
  int number = 0;
  auto where = [&] { return description + ":" + std::to_string(number) + ": "; };
  while (std::getline(in, line)) {
    ++number;
    // Removes the carriage return of a Windows line ending. Otherwise "end" would not match in the
    // credits, and the return would stay in configuration values, whose trimming covers only
    // spaces and tabs.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    // Credits are handled before anything else, so blank lines, '#' lines and words such as
    // "airport" are kept as text. Only a line that is exactly "end", without blanks around it,
    // closes the section.
    if (section == Section::Credits) {
      if (line == "end") {
        section = Section::None;
        continue;
      }
      Append(&out.files[current], line + "\n");
      continue;
    }
    std::vector<std::string> w = Words(line);
    // A '#' is a comment only at the start of the first word; later in a line it stays part of the
    // value.
    if (w.empty() || w[0][0] == '#') continue;
    const std::string& key = w[0];
    std::string error;
    // The section keywords are tested ahead of the section's own lines, so a new section needs no
    // closing line for the one before it, and a configuration key cannot have one of these names.
    if (key == "region") {
      if (!region.empty()) return Fail(where() + "a second region");
      if (w.size() != 2 || !LowerName(w[1], 1, 95))
        return Fail(where() + "region needs one lower-case name");
      region = w[1];
      current = fs::path("regions") / region / "region.cfg";
      Append(&out.files[current], "; The region \"" + region + "\", written by mkregion.\n");
      section = Section::Config;
      airport.clear();
      continue;
    }
    // The paths of the airport files and the credits are built from the region's name, so it has
    // to be known first.
    if (region.empty()) return Fail(where() + "the description must begin with \"region <name>\"");
    if (key == "airport") {
      if (w.size() != 3 || !LowerName(w[1], 3, 4))
        return Fail(where() + "airport needs an ident of 3 or 4 lower-case characters and a file");
      if (w[2] != "fbo.cfg" && w[2] != "fbo2.cfg")
        return Fail(where() + "an airport file is fbo.cfg or fbo2.cfg");
      current = fs::path("regions") / region / "airports" / w[1] / w[2];
      if (out.files.count(current))
        return Fail(where() + "airport " + w[1] + " " + w[2] + " given twice");
      Append(&out.files[current], "; Airport " + w[1] + ", written by mkregion.\n");
      // Empty for fbo2.cfg, which switches off the recording of keys: the required keys are
      // demanded of fbo.cfg only.
      airport = w[2] == "fbo.cfg" ? w[1] : "";
      // Creates the entry even before a key is seen, so that an fbo.cfg without any lines is still
      // found to lack its required keys.
      if (!airport.empty()) airportKeys[airport];
      section = Section::Config;
      continue;
    }
    if (key == "objects" || key == "outline") {
      if (w.size() != 2 || !PlainFile(w[1]))
        return Fail(where() + key + " needs one plain file name");
      current = w[1];
      if (out.files.count(current)) return Fail(where() + w[1] + " given twice");
      // Creates an empty entry, so the file is written even if no lines follow and a second
      // section with the same name is caught.
      out.files[current];
      out.toObjects[current] = true;
      if (key == "outline") out.outlines[current] = true;
      section = key == "objects" ? Section::Objects : Section::Outline;
      continue;
    }
    if (key == "credits") {
      current = fs::path("regions") / region / "credits.txt";
      if (out.files.count(current)) return Fail(where() + "credits given twice");
      out.files[current];
      section = Section::Credits;
      continue;
    }
    switch (section) {
      case Section::Config: {
        // Takes the value from the raw line rather than from the split words, so that blanks
        // inside it survive. The key is the first word, so find meets it at its own place.
        std::string value = line.substr(line.find(key) + key.size());
        value.erase(0, value.find_first_not_of(" \t"));
        // For a key with nothing after it, find_last_not_of gives npos, and npos + 1 wraps to 0;
        // the value stays empty and CheckKey reports it.
        value.erase(value.find_last_not_of(" \t") + 1);
        if (!CheckKey(key, value, &error)) return Fail(where() + error);
        if (!airport.empty()) airportKeys[airport][key] = true;
        Append(&out.files[current], key + " " + value + "\n");
        break;
      }
      case Section::Objects: {
        TileObjectRecord r;
        bool ok = key == "feature" ? MakeFeature(w, &r, &error)
                  : key == "field" ? MakeField(w, &r, &error)
                                   : (error = "unknown record " + key, false);
        if (!ok) return Fail(where() + error);
        // Records are added one after another with no count in front; DumpRecords reads until the
        // data ends.
        TileObjectWrite(&out.files[current], r);
        break;
      }
      case Section::Outline: {
        long x, y;
        // x may not be negative because a negative x marks the end of the list. y may be, and has
        // the full signed 16-bit range.
        if (w.size() != 2 || !Integer(w[0], &x) || !Integer(w[1], &y) || x < 0 || x > 32767 ||
            y < -32768 || y > 32767)
          return Fail(where() + "an outline point is two numbers, x from 0 to 32767");
        Bytes& b = out.files[current];
        // Each coordinate is stored as 16 bits, low byte first: x = 300 (0x012C) becomes 2C 01,
        // and y = -2 becomes FE FF.
        for (long v : {x, y}) {
          b.push_back(static_cast<uint8_t>(v & 0xFF));
          b.push_back(static_cast<uint8_t>((v >> 8) & 0xFF));
        }
        break;
      }
      default:
        return Fail(where() + "\"" + key + "\" outside a section");
    }
  }
  // Input that ends inside the credits is refused, since a forgotten "end" would have swallowed
  // the sections after it as text.
  if (section == Section::Credits) return Fail(description + ": credits without \"end\"");
  if (region.empty()) return Fail(description + ": no region");
  for (const auto& [ident, keys] : airportKeys)
    for (const char* required : kAirportRequired)
      if (!keys.count(required))
        return Fail(description + ": airport " + ident + " lacks " + required);
  // The outlines end with a point whose x is negative.
  for (auto& [path, bytes] : out.files)
    if (out.outlines.count(path)) bytes.insert(bytes.end(), {0xFF, 0xFF, 0xFF, 0xFF});
  for (const auto& [path, bytes] : out.files) {
    // Files named by objects and outline lines go to the objects directory, the rest to the data
    // directory.
    fs::path target = (out.toObjects.count(path) ? objectsDir : dataDir) / path;
    std::error_code ec;
    // The error code is not examined here: if the directory could not be made, opening the file
    // fails and is reported below.
    fs::create_directories(target.parent_path(), ec);
    std::ofstream file(target, std::ios::binary | std::ios::trunc);
    file.write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
    // Stops at the first failure; files earlier in path order have been written by then.
    if (!file) return Fail("cannot write " + target.string());
  }
  return 0;
}

int DumpConfig(const std::string& path) {
  config_init();
  // The callback gives kConfigLevelFile for whatever name it is asked about. The listing below
  // filters on that level, so settings the store holds at other levels are not shown as part of
  // the file.
  if (config_read_file(path.c_str(), [](const char*) { return kConfigLevelFile; }) != 0) {
    config_term();
    return Fail("cannot read " + path);
  }
  config_enumerate(
      [](const ConfigElem* v, void*) {
        if (v->level == kConfigLevelFile) std::printf("%s = %s\n", v->name, v->value);
        return 0;
      },
      nullptr);
  config_term();
  return 0;
}

int DumpRecords(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return Fail("cannot read " + path);
  Bytes data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // The stream points into data, which must stay alive and unchanged while records are read.
  TileStream s{data.data(), data.size(), 0, path.c_str()};
  // An empty file lists nothing and succeeds. At a damaged record the listing stops, after the
  // records before it have been printed.
  while (s.pos < s.size) {
    TileObjectRecord r;
    std::string error;
    if (!TileObjectRead(&s, &r, &error)) {
      // As the program reports a damaged feature tile.
      std::fprintf(stderr, "ERROR: %s in %s\n", error.c_str(), path.c_str());
      return 1;
    }
    if (r.type == kTileObjFeature)
      std::printf("feature %s at %g %g %g radius %g levels %d heading %g\n", r.feature.name,
                  r.position[0], r.position[1], r.position[2],
                  static_cast<double>(r.feature.radius), r.feature.levels >> 16,
                  std::atan2(r.matrix[0][1], r.matrix[0][0]) * 180.0 / 3.14159265358979);
    else
      std::printf("field %s at %g %g %g\n", r.ident, r.position[0], r.position[1], r.position[2]);
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 5 && std::strcmp(argv[1], "build") == 0) return Build(argv[2], argv[3], argv[4]);
  if (argc == 3 && std::strcmp(argv[1], "dump") == 0) {
    std::string path = argv[2];
    // The extension is compared exactly, so "region.CFG" would be read as a record file.
    return fs::path(path).extension() == ".cfg" ? DumpConfig(path) : DumpRecords(path);
  }
  std::fprintf(stderr,
               "usage: mkregion build <description> <data dir> <objects dir>\n"
               "       mkregion dump <file.cfg | records file>\n");
  // Wrong usage exits with 2, apart from the 1 of a failed build or dump.
  return 2;
}
