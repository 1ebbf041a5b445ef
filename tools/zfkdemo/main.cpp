// zfkdemo: the writer of zfk's session and phrase files.
//   zfkdemo session <source> <SESSION.FLP>   assignments over the defaults, written
//                                             out in full as the game writes it
//   zfkdemo phrases <source> <PHRASE.FLP>     DefinePhrase calls, checked and scrambled
//   zfkdemo plib <source> <PLIB.FLP>          <KEY> "text" entries, checked and scrambled
//   zfkdemo credits <source> <CREDITS.FLP>    the credits text with its end mark, scrambled
//   zfkdemo force <source> <FORCE.IFR>        DefineForceEffect calls, checked and written
//                                             as the game reads them (not scrambled)
//   zfkdemo objects <source> <OBJECT.FLP>     DefineTaskDef calls, checked and scrambled
//   zfkdemo objects-text <OBJECT.FLP> <text>  and back
//   zfkdemo wpt <source> <NAME.WPT>           a route from its readable description
//   zfkdemo wpt-text <NAME.WPT> <text>        and back (every field written out)
//   zfkdemo cluster <source> <CLUSTER.DSC>    a scenario's cluster file, read as the
//                                             game reads it, then written unchanged
//   zfkdemo wp <NAME.WP> <text>               a briefing's playback route as text
//                                             ("-": to the standard output)
//   zfkdemo sol <source> <S<n>/NAME.SOL>      a scenario object list as the game saves
//                                             it, with its icon list NAME.ICO; run where
//                                             MISC\OBJECT.FLP and the routes are
//   zfkdemo font <NAME> <NAME.RAW>            a font of the 2D layer (FONT18X2, FONT12X1,
//                                             FONT8X9, FONT6X8) from the tool's glyphs
//   zfkdemo font-text <NAME.RAW> <text>       a font as text, and back with font-pack
//   zfkdemo damx <X32|X35> <DAMXnn.RAW>       the cockpit's damage diagram of that aircraft
//   zfkdemo raw-text <NAME.RAW> <text>        a raw picture as text, and back with raw-pack
//   zfkdemo glide - <MISC dir>                the 3D card's smoke, fire and sun sources
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>

#include <cmath>
#include <sstream>
#include <vector>

#include "font.h"
#include "picture.h"
#include "glide.h"
#include "trail.h"
#include "fire.h"

#include "0file/0file.h"
#include "5menu/5cluster.h"
#include "0flp/0flp.h"
#include "0force/0force.h"
#include "0script/0script.h"
#include "0task/0task.h"
#include "0vga/0vga.h"
#include "5message/5message.h"
#include "5planectl/5planectl.h"
#include "5session/5session.h"
#include "5sol/5sol.h"
#include "5tasktype/5tasktype.h"
#include "5waypoint/5waypoint.h"
#include "platform/files.h"

namespace {

bool ReadAll(const char* path, std::string& out) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  out.assign(std::istreambuf_iterator<char>(in), {});
  return true;
}

// Scrambled into a temporary file and renamed over the target.
bool WritePlain(const char* path, const std::string& bytes) {
  std::string temp = std::string(path) + ".tmp~";
  {
    std::ofstream out(temp, std::ios::binary | std::ios::trunc);
    if (!out || !out.write(bytes.data(), std::streamsize(bytes.size()))) return false;
  }
  return platform::RenameFile(temp, path);
}

bool WriteFlp(const char* path, std::string bytes) {
  FlpXor(bytes.data(), bytes.size());
  std::string temp = std::string(path) + ".tmp~";
  {
    std::ofstream out(temp, std::ios::binary | std::ios::trunc);
    if (!out || !out.write(bytes.data(), std::streamsize(bytes.size()))) return false;
  }
  return platform::RenameFile(temp, path);
}

struct ScriptCloser {
  void operator()(Script* s) const { ScriptClose(s); }
};

// Every <KEY> needs a quoted text after it, as the game reads the library.
bool CheckLibrary(const std::string& text, std::string& bad) {
  size_t at = 0;
  while ((at = text.find('<', at)) != std::string::npos) {
    size_t close = text.find('>', at);
    if (close == std::string::npos) {
      bad = text.substr(at, 20);
      return false;
    }
    size_t open = text.find('"', close);
    size_t end = open == std::string::npos ? open : text.find('"', open + 1);
    if (end == std::string::npos) {
      bad = text.substr(at, close - at + 1);
      return false;
    }
    at = end + 1;
  }
  return true;
}

// The cockpit hand from its text: "colour i r g b" lines, then 96 rows of 48
// hexadecimal colour indices ('.' for 0); '#' starts a comment line.
bool HandFromText(const std::string& text, HandImage* out, std::string& error) {
  *out = HandImage{};
  std::istringstream in(text);
  std::string line;
  int row = 0, number = 0;
  while (std::getline(in, line)) {
    ++number;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty() || line[0] == '#') continue;
    int i, r, g, b;
    if (std::sscanf(line.c_str(), "colour %d %d %d %d", &i, &r, &g, &b) == 4) {
      if (i < 1 || i > 15 || r < 0 || r > 255 || g < 0 || g > 255 || b < 0 || b > 255) {
        error = "line " + std::to_string(number) + ": a colour is 1..15 with values 0..255";
        return false;
      }
      out->red[i] = uint8_t(r);
      out->green[i] = uint8_t(g);
      out->blue[i] = uint8_t(b);
      continue;
    }
    if (row >= kHandRows || line.size() != size_t(kHandColumns)) {
      error = "line " + std::to_string(number) + ": not a row of 48 indices, or more than 96 rows";
      return false;
    }
    for (int x = 0; x < kHandColumns; ++x) {
      const char c = line[size_t(x)];
      int v = c == '.' ? 0 : c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
      if (v < 0) {
        error = "line " + std::to_string(number) + ": '" + std::string(1, c) + "' is no colour index";
        return false;
      }
      out->pixels[row][x] = uint8_t(v);
    }
    ++row;
  }
  if (row != kHandRows) {
    error = std::to_string(row) + " rows, not 96";
    return false;
  }
  return true;
}

// Collision boxes "CB\<model>.CBX": 48-byte records of min x, y, z and max
// x, y, z, little-endian doubles in the model's axes (x right, y up, z
// forward), from lines "box x0 y0 z0 x1 y1 z1"; "cbx-text" prints a file back.
int CbxWrite(const char* source, const std::string& text, const char* output) {
  std::istringstream in(text);
  std::string line, bytes;
  int n = 0;
  while (std::getline(in, line)) {
    ++n;
    const size_t hash = line.find('#');
    if (hash != std::string::npos) line.erase(hash);
    std::istringstream w(line);
    std::string word;
    if (!(w >> word)) continue;
    double v[6];
    if (word != "box" || !(w >> v[0] >> v[1] >> v[2] >> v[3] >> v[4] >> v[5]) || (w >> word)) {
      std::fprintf(stderr, "zfkdemo: %s line %d: not \"box x0 y0 z0 x1 y1 z1\"\n", source, n);
      return 1;
    }
    if (v[0] > v[3] || v[1] > v[4] || v[2] > v[5]) {
      std::fprintf(stderr, "zfkdemo: %s line %d: a minimum above its maximum\n", source, n);
      return 1;
    }
    for (double d : v) {
      uint64_t u;
      std::memcpy(&u, &d, sizeof u);
      for (int k = 0; k < 8; ++k) bytes += char((u >> (8 * k)) & 0xFF);
    }
  }
  if (bytes.empty()) {
    std::fprintf(stderr, "zfkdemo: %s: no box\n", source);
    return 1;
  }
  return WritePlain(output, bytes) ? 0 : 1;
}

int CbxText(const char* source, const std::string& bytes, const char* output) {
  if (bytes.empty() || bytes.size() % 48 != 0) {
    std::fprintf(stderr, "zfkdemo: %s: %zu bytes, not whole 48-byte boxes\n", source, bytes.size());
    return 1;
  }
  std::string text;
  for (size_t r = 0; r < bytes.size(); r += 48) {
    text += "box";
    for (int i = 0; i < 6; ++i) {
      uint64_t u = 0;
      for (int k = 0; k < 8; ++k) u |= uint64_t(uint8_t(bytes[r + 8 * i + k])) << (8 * k);
      double d;
      std::memcpy(&d, &u, sizeof d);
      char b[32];
      std::snprintf(b, sizeof b, " %.17g", d);
      text += b;
    }
    text += "\n";
  }
  return WritePlain(output, text) ? 0 : 1;
}

int Usage() {
  std::fprintf(stderr,
               "usage: zfkdemo session|phrases|plib|credits|force|objects|objects-text|wpt|wpt-text|wp|cluster|sol|hand|"
               "font|font-text|font-pack|cbx|cbx-text|trail|damx|fireball|glowint|raw-text|raw-pack|hex-text|hex-pack|glide <source> <output>\n");
  return 2;
}

bool WriteRaw(const std::string& path, const std::string& bytes) {
  std::string temp = path + ".tmp~";
  {
    std::ofstream out(temp, std::ios::binary | std::ios::trunc);
    if (!out || !out.write(bytes.data(), std::streamsize(bytes.size()))) return false;
  }
  return platform::RenameFile(temp, path);
}

// A route's readable description: "name", "current", "position" and one
// "waypoint ACTION X Y Z [distance D]" line per point, in order.
bool WptFromText(const std::string& source, std::string& out, std::string& error) {
  Route r{};
  std::vector<Waypoint> points;
  std::istringstream in(source);
  std::string line;
  int number = 0;
  while (std::getline(in, line)) {
    ++number;
    size_t hash = line.find('#');
    if (hash != std::string::npos) line.resize(hash);
    std::istringstream words(line);
    std::string key;
    if (!(words >> key)) continue;
    bool ok = true;
    if (key == "name") {
      std::string name;
      ok = bool(words >> name) && name.size() < sizeof r.name;
      if (ok) std::snprintf(r.name, sizeof r.name, "%s", name.c_str());
    } else if (key == "current") {
      ok = bool(words >> r.current);
    } else if (key == "position") {
      ok = bool(words >> r.position);
    } else if (key == "waypoint") {
      Waypoint w{};
      ok = bool(words >> w.action >> w.x >> w.y >> w.z);
      std::string word;
      if (ok && (words >> word)) {
        ok = word == "distance" && bool(words >> w.distance);
      } else if (ok) {
        w.distance = 0;
        if (!points.empty()) {
          const Waypoint& p = points.back();
          double dx = double(w.x) - p.x, dy = double(w.y) - p.y, dz = double(w.z) - p.z;
          w.distance = p.distance + int32_t(std::sqrt(dx * dx + dy * dy + dz * dz));
        }
      }
      if (ok) points.push_back(w);
    } else {
      ok = false;
    }
    if (!ok) {
      error = "line " + std::to_string(number) + ": cannot read \"" + line + "\"";
      return false;
    }
  }
  r.count = int32_t(points.size());
  r.waypoints = points.data();
  out = WaypointsEncode(r);
  Route check{};
  error = WaypointsParse(&check, reinterpret_cast<const uint8_t*>(out.data()), out.size());
  delete[] check.waypoints;
  return error.empty();
}

bool WptToText(const std::string& bytes, std::string& out, std::string& error) {
  Route r{};
  error = WaypointsParse(&r, reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
  if (!error.empty()) return false;
  char name[33] = {};
  std::memcpy(name, bytes.data(), 32);
  int32_t current = 0;
  std::memcpy(&current, bytes.data() + 32, 4);
  char buffer[200];
  out = "# written by zfkdemo wpt-text\n";
  out += std::string("name ") + name + "\n";
  out += "current " + std::to_string(current) + "\n";
  std::snprintf(buffer, sizeof buffer, "position %.17g\n", r.position);
  out += buffer;
  for (int32_t i = 0; i < r.count; ++i) {
    const Waypoint& w = r.waypoints[i];
    std::snprintf(buffer, sizeof buffer, "waypoint %d %d %d %d distance %d\n", w.action, w.x, w.y,
                  w.z, w.distance);
    out += buffer;
  }
  delete[] r.waypoints;
  // Only a file whose free fields are what the text holds round-trips.
  std::string again, why;
  if (!WptFromText(out, again, why) || again != bytes) {
    error = "the name or pointer field holds bytes the text cannot carry";
    return false;
  }
  return true;
}

// The list as the game saves it, loaded with the definitions and routes of
// the current directory.
int SolWrite(const char* source, const std::string& text, const std::string& output) {
  std::string path(output);
  for (char& ch : path)
    if (ch == '\\') ch = '/';
  size_t slash = path.find_last_of('/');
  std::string dir = slash == std::string::npos ? "" : path.substr(0, slash);
  std::string base = dir.substr(dir.find_last_of('/') == std::string::npos ? 0 : dir.find_last_of('/') + 1);
  if (base.size() < 2 || (base[0] != 'S' && base[0] != 's')) {
    std::fprintf(stderr, "zfkdemo: %s: the list must go into a scenario directory S<n>\n",
                 output.c_str());
    return 1;
  }
  auto session = std::make_unique<Session>();
  VideoEnumModes(false);
  SessionDefaults(session.get());
  session->nCurrentScenario = std::atoi(base.c_str() + 1);
  session->gameMode = 1;
  SessionSetForTests(session.get());
  SetScenarioDir((base + "\\").c_str());
  TaskPoolInit();
  TaskDefsLoad();
  Task* root = TaskCreate(nullptr, nullptr, 5000, 0);
  SolLoadText(root, source, text.data(), text.size());
  std::string icons, list;
  bool fits = SolBuildTexts(icons, list);
  TaskEnd(root);
  WaypointsReset();
  SessionSetForTests(nullptr);
  if (!fits) {
    std::fprintf(stderr, "zfkdemo: %s: the list is longer than %zu bytes\n", source, kSolTextMax);
    return 1;
  }
  std::string stem = path.substr(0, path.size() - (path.size() >= 4 ? 4 : 0));
  if (!WriteRaw(path, list) || !WriteRaw(stem + ".ICO", icons)) {
    std::fprintf(stderr, "zfkdemo: cannot write %s\n", output.c_str());
    return 1;
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) return Usage();
  const char* kind = argv[1];
  if (int r = GlideCommand(kind, argv[2], argv[3]); r >= 0) return r;
  if (int r = PictureCommand(kind, argv[2], argv[3]); r >= 0) return r;
  if (int r = FireCommand(kind, argv[2], argv[3]); r >= 0) return r;
  if (int r = FontCommand(kind, argv[2], argv[3]); r >= 0) return r;
  if (int r = TrailCommand(kind, argv[2], argv[3]); r >= 0) return r;
  std::string source;
  if (!ReadAll(argv[2], source)) {
    std::fprintf(stderr, "zfkdemo: cannot read %s\n", argv[2]);
    return 1;
  }
  std::string output;
  if (std::strcmp(kind, "session") == 0) {
    auto session = std::make_unique<Session>();
    VideoEnumModes(false);
    SessionDefaults(session.get());
    SessionSetForTests(session.get());
    SessionReadText(session.get(), argv[2], source.data(), source.size());
    output = SessionText(session.get());
    SessionSetForTests(nullptr);
  } else if (std::strcmp(kind, "phrases") == 0) {
    std::unique_ptr<Script, ScriptCloser> s(
        ScriptOpenText(argv[2], 10, source.data(), source.size()));
    ScriptAddCommand(s.get(), "DefinePhrase", &DefinePhrase);
    ScriptRun(s.get());
    std::printf("%d phrases\n", PhraseCount());
    output = source;
  } else if (std::strcmp(kind, "plib") == 0) {
    std::string bad;
    if (!CheckLibrary(source, bad)) {
      std::fprintf(stderr, "zfkdemo: %s: no quoted text after %s\n", argv[2], bad.c_str());
      return 1;
    }
    output = source;
  } else if (std::strcmp(kind, "credits") == 0) {
    // The text's own bytes; the game reads up to the end mark 0xA7, which the
    // source (plain text) does not hold.
    if (source.find('\xA7') != std::string::npos) {
      std::fprintf(stderr, "zfkdemo: %s: byte 0xA7 (the end mark) inside the text\n", argv[2]);
      return 1;
    }
    output = source + '\xA7';
  } else if (std::strcmp(kind, "force") == 0) {
    ForceProject project;
    std::string fault;
    if (!ForceProjectRead(argv[2], source, &project, &fault)) {
      std::fprintf(stderr, "zfkdemo: %s: %s\n", argv[2], fault.c_str());
      return 1;
    }
    output = ForceProjectText(project);
    // What the game will read must give the same effects.
    ForceProject again;
    if (!ForceProjectRead(argv[3], output, &again, &fault) || ForceProjectText(again) != output) {
      std::fprintf(stderr, "zfkdemo: %s does not read back\n", argv[3]);
      return 1;
    }
    if (!WritePlain(argv[3], output)) {
      std::fprintf(stderr, "zfkdemo: cannot write %s\n", argv[3]);
      return 1;
    }
    return 0;
  } else if (std::strcmp(kind, "objects") == 0) {
    TaskDefsReset();
    TaskDefsReadText(argv[2], source.data(), source.size());
    std::printf("%d task definitions\n", TaskDefCount());
    output = source;
  } else if (std::strcmp(kind, "objects-text") == 0) {
    FlpXor(source.data(), source.size());
    TaskDefsReset();
    TaskDefsReadText(argv[2], source.data(), source.size());
    if (!WriteRaw(argv[3], source)) {
      std::fprintf(stderr, "zfkdemo: cannot write %s\n", argv[3]);
      return 1;
    }
    return 0;
  } else if (std::strcmp(kind, "cluster") == 0) {
    // Read through the game's own reader: a fault ends the tool naming the
    // file and the line, before a damaged file reaches the demo set.
    auto session = std::make_unique<Session>();
    SessionDefaults(session.get());
    SessionSetForTests(session.get());
    ClusterReset();
    ClusterReadText(argv[2], source.data(), source.size());
    int clusters = 0;
    for (int i = 0; i < kClusterMax; ++i) clusters += ClusterGet(i)->kind >= 0;
    SessionSetForTests(nullptr);
    if (clusters == 0) {
      std::fprintf(stderr, "zfkdemo: %s: no cluster defined\n", argv[2]);
      return 1;
    }
    // The game reads the cluster file as plain text.
    if (!WriteRaw(argv[3], source)) {
      std::fprintf(stderr, "zfkdemo: cannot write %s\n", argv[3]);
      return 1;
    }
    return 0;
  } else if (std::strcmp(kind, "wp") == 0) {
    // A count, then five little-endian words a waypoint: action, distance
    // along the route, x, y, z.
    auto word = [&](size_t at) {
      uint32_t v = 0;
      for (int b = 0; b < 4; ++b) v |= uint32_t(uint8_t(source[at + size_t(b)])) << (8 * b);
      return int32_t(v);
    };
    const int32_t n = source.size() >= 4 ? word(0) : -1;
    if (n < 0 || source.size() != 4 + 20 * size_t(n)) {
      std::fprintf(stderr, "zfkdemo: %s: %zu bytes, not a count and its waypoints of 20 bytes\n", argv[2],
                   source.size());
      return 1;
    }
    output = "count " + std::to_string(n) + "\n";
    for (int32_t k = 0; k < n; ++k) {
      const size_t at = 4 + 20 * size_t(k);
      char line[128];
      std::snprintf(line, sizeof line, "%d action %d distance %d at %d %d %d\n", k, word(at), word(at + 4),
                    word(at + 8), word(at + 12), word(at + 16));
      output += line;
    }
    if (std::strcmp(argv[3], "-") == 0) {
      std::fputs(output.c_str(), stdout);
      return 0;
    }
    if (!WriteRaw(argv[3], output)) {
      std::fprintf(stderr, "zfkdemo: cannot write %s\n", argv[3]);
      return 1;
    }
    return 0;
  } else if (std::strcmp(kind, "wpt") == 0 || std::strcmp(kind, "wpt-text") == 0) {
    std::string error;
    bool ok = kind[3] == '\0' ? WptFromText(source, output, error) : WptToText(source, output, error);
    if (!ok) {
      std::fprintf(stderr, "zfkdemo: %s: %s\n", argv[2], error.c_str());
      return 1;
    }
    if (!WriteRaw(argv[3], output)) {
      std::fprintf(stderr, "zfkdemo: cannot write %s\n", argv[3]);
      return 1;
    }
    return 0;
  } else if (std::strcmp(kind, "hand") == 0) {
    HandImage hand;
    std::string error;
    if (!HandFromText(source, &hand, error)) {
      std::fprintf(stderr, "zfkdemo: %s: %s\n", argv[2], error.c_str());
      return 1;
    }
    const std::vector<uint8_t> bytes = HandImageEncode(hand);
    HandImage back;
    const char* why = nullptr;
    if (!HandImageParse(&back, bytes.data(), bytes.size(), &why) ||
        std::memcmp(&back, &hand, sizeof hand) != 0) {
      std::fprintf(stderr, "zfkdemo: %s does not read back\n", argv[3]);
      return 1;
    }
    if (!WriteRaw(argv[3], std::string(bytes.begin(), bytes.end()))) {
      std::fprintf(stderr, "zfkdemo: cannot write %s\n", argv[3]);
      return 1;
    }
    std::printf("hand %zu bytes\n", bytes.size());
    return 0;
  } else if (std::strcmp(kind, "sol") == 0) {
    return SolWrite(argv[2], source, argv[3]);
  } else if (std::strcmp(kind, "cbx") == 0) {
    return CbxWrite(argv[2], source, argv[3]);
  } else if (std::strcmp(kind, "cbx-text") == 0) {
    return CbxText(argv[2], source, argv[3]);
  } else {
    return Usage();
  }
  if (!WriteFlp(argv[3], output)) {
    std::fprintf(stderr, "zfkdemo: cannot write %s\n", argv[3]);
    return 1;
  }
  return 0;
}
