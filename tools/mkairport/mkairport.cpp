// mkairport: the airport files of a region from their text descriptions.
//   mkairport taxi <description> <taxigrph.fld>
//   mkairport beacons <description> <beacons.fld>
//   mkairport dump-beacons <beacons.fld>        (the description, on stdout)
//   mkairport airspace <rules> <airspace.txt>   (checked, then copied)
// A fault in a description is reported as "<file>:<line>: <fault>" and
// nothing is written.
//
// Taxi graph description, one item a line ("#" starts a comment):
//   node <name> <x> <y> [runway <designator>] [width <feet>] [spot <name> <sound group>] [link <node>]
//   edge <node or -> <node> <designation>
// Beacons description:
//   header <n>                 (optional, the file's first word)
//   block <band>               (0 VOR, 1 and 2 markers, 3 ILS)
//   beacon <x> <y> <z> <frequency> <range> [<course, a 16-bit angle>]
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "atc/airportfiles.h"
#include "atc/airspace.h"

namespace {

// Turns line-based text descriptions into the binary taxi graph and beacon files, validates
// airspace rules, and prints a beacon file back as text. Taxi and Beacons both take their words
// from Lines, check them with Number and Integer, collect specs in memory and pass these to a
// library writer; Airspace returns its input text unchanged. Faults travel as a thrown Bad up to
// main, which prints the text and exits with 1. Each converter returns its whole output as a
// string, and main writes that string only after the converter has succeeded.
struct Bad {
  std::string text;
};

[[noreturn]] void Fault(const std::string& file, int line, const std::string& why) {
  throw Bad{file + ":" + std::to_string(line) + ": " + why};
}

// Binary mode keeps every byte as stored, which the beacon dump and the airspace copy both rely
// on.
std::string ReadAll(const std::string& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) throw Bad{file + ": cannot be read"};
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

void WriteAll(const std::string& file, const std::string& bytes) {
  std::ofstream out(file, std::ios::binary);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) throw Bad{file + ": cannot be written"};
}

std::vector<std::vector<std::string>> Lines(const std::string& text, std::vector<int>* numbers) {
  std::vector<std::vector<std::string>> out;
  std::istringstream in(text);
  std::string line;
  for (int n = 1; std::getline(in, line); ++n) {
    const size_t hash = line.find('#');
    // The cut falls at the first # even inside a word, so "A#1" reads as "A" and no name can
    // contain that character.
    if (hash != std::string::npos) line.resize(hash);
    std::istringstream words(line);
    std::vector<std::string> w;
    // Extraction by whitespace also drops the carriage return that binary reading leaves at the
    // end of a CRLF line.
    for (std::string x; words >> x;) w.push_back(x);
    if (w.empty()) continue;
    out.push_back(w);
    numbers->push_back(n);
  }
  return out;
}

float Number(const std::string& file, int line, const std::string& word, const char* what) {
  char* end = nullptr;
  const float v = std::strtof(word.c_str(), &end);
  // The whole word must be consumed, so "12x" is refused; the finite test refuses "nan", "inf" and
  // values too large for a float, such as "1e99".
  if (word.empty() || *end || !std::isfinite(v)) Fault(file, line, std::string(what) + " \"" + word + "\" is not a number");
  return v;
}

// Both bounds are inclusive, and callers choose them so that the narrowing cast that follows keeps
// the value.
long Integer(const std::string& file, int line, const std::string& word, const char* what, long lo, long hi) {
  char* end = nullptr;
  const long v = std::strtol(word.c_str(), &end, 10);
  if (word.empty() || *end || v < lo || v > hi)
    Fault(file, line, std::string(what) + " \"" + word + "\" is not a whole number " + std::to_string(lo) + ".." +
                          std::to_string(hi));
  return v;
}

// Needs exactly two digits and at most one capital suffix: "09L" gives 9 and passes, while "9",
// "00", "37" and "09l" fail.
bool Designator(const std::string& d) {
  if (d.size() < 2 || d.size() > 3 || !std::isdigit(static_cast<unsigned char>(d[0])) ||
      !std::isdigit(static_cast<unsigned char>(d[1])))
    return false;
  const int n = (d[0] - '0') * 10 + (d[1] - '0');
  return n >= 1 && n <= 36 && (d.size() == 2 || d[2] == 'L' || d[2] == 'R' || d[2] == 'C');
}

std::string Taxi(const std::string& file) {
  std::vector<int> at;
  const auto lines = Lines(ReadAll(file), &at);
  std::vector<TaxiNodeSpec> nodes;
  std::vector<TaxiEdgeSpec> edges;
  // Maps a node's name to its index in nodes, the form in which links and edges refer to it.
  std::map<std::string, int32_t> names;
  for (size_t i = 0; i < lines.size(); ++i) {
    const auto& w = lines[i];
    const int n = at[i];
    if (w[0] == "node") {
      if (w.size() < 4) Fault(file, n, "node needs a name and x y");
      if (names.count(w[1])) Fault(file, n, "node \"" + w[1] + "\" named twice");
      TaxiNodeSpec s;
      s.x = Number(file, n, w[2], "x");
      s.y = Number(file, n, w[3], "y");
      // Items may come in any order; each branch advances k past its key and its values.
      for (size_t k = 4; k < w.size();) {
        const std::string& key = w[k];
        // Fetches the j-th word after the key, faulting if the line ends first, so the branches
        // can index without their own bounds checks.
        auto arg = [&](size_t j) -> const std::string& {
          if (k + j >= w.size()) Fault(file, n, key + " needs " + (j == 2 ? "two values" : "a value"));
          return w[k + j];
        };
        if (key == "runway") {
          if (!Designator(arg(1))) Fault(file, n, "\"" + arg(1) + "\" is not a runway designator (01..36, then L, R or C)");
          // This test and its mirror under "spot" are both needed, because either item may come
          // first on the line.
          if (s.spot) Fault(file, n, "a node is a runway or a spot, not both");
          s.runway = arg(1);
          k += 2;
        } else if (key == "width") {
          s.widthFeet = Number(file, n, arg(1), "width");
          if (!(s.widthFeet > 0)) Fault(file, n, "width must be above 0");
          k += 2;
        } else if (key == "spot") {
          if (!s.runway.empty()) Fault(file, n, "a node is a runway or a spot, not both");
          s.spot = true;
          s.spotName = arg(1);
          s.soundGroup = static_cast<uint32_t>(Integer(file, n, arg(2), "sound group", 0, 0x7FFFFFFF));
          k += 3;
        } else if (key == "link") {
          auto found = names.find(arg(1));
          // The node's own name is not entered until its line is complete, so a link can reach
          // neither itself nor a later node.
          if (found == names.end()) Fault(file, n, "link to \"" + arg(1) + "\", not a node named before");
          s.link = found->second;
          k += 2;
        } else {
          Fault(file, n, "\"" + key + "\" is not a node item");
        }
      }
      // Checked after all items are read, so that width may stand before runway on the line.
      if (s.widthFeet >= 0 && s.runway.empty()) Fault(file, n, "width belongs to a runway node");
      // The size before the push is the new node's index: the first node gets 0.
      names[w[1]] = static_cast<int32_t>(nodes.size());
      nodes.push_back(s);
    } else if (w[0] == "edge") {
      if (w.size() != 4) Fault(file, n, "edge needs two nodes and a designation");
      TaxiEdgeSpec e;
      for (int k = 0; k < 2; ++k) {
        int32_t& end = k ? e.second : e.first;
        // Only the first end may be "-"; it then keeps the default of TaxiEdgeSpec. In second
        // place "-" is looked up as a name like any other.
        if (w[1 + k] == "-" && k == 0) continue;
        auto found = names.find(w[1 + k]);
        if (found == names.end()) Fault(file, n, "edge to \"" + w[1 + k] + "\", not a node named before");
        end = found->second;
      }
      if (w[3].size() > 2) Fault(file, n, "designation \"" + w[3] + "\" is longer than two characters");
      e.designation = w[3];
      edges.push_back(e);
    } else {
      Fault(file, n, "\"" + w[0] + "\" is neither node nor edge");
    }
  }
  if (nodes.empty()) throw Bad{file + ": no nodes"};
  const std::vector<uint8_t> b = TaxiGraphWrite(nodes, edges);
  return std::string(b.begin(), b.end());
}

std::string Beacons(const std::string& file) {
  std::vector<int> at;
  const auto lines = Lines(ReadAll(file), &at);
  std::vector<BeaconBlock> blocks;
  uint32_t header = 0;
  for (size_t i = 0; i < lines.size(); ++i) {
    const auto& w = lines[i];
    const int n = at[i];
    if (w[0] == "header") {
      // Here i counts lines with words, so comments and blank lines may precede the header.
      if (w.size() != 2 || i != 0) Fault(file, n, "header is one number on the first line");
      header = static_cast<uint32_t>(Integer(file, n, w[1], "header", 0, 0xFFFFFFFFL));
    } else if (w[0] == "block") {
      if (w.size() != 2) Fault(file, n, "block needs its band");
      blocks.push_back(BeaconBlock{static_cast<uint32_t>(Integer(file, n, w[1], "band", 0, 0xFFFFFFFFL)), {}});
    } else if (w[0] == "beacon") {
      if (blocks.empty()) Fault(file, n, "beacon before any block");
      // Only the low byte of the band decides: 259 is 0x103, whose low byte is 3, so its beacons
      // need a course too.
      const bool ils = (blocks.back().band & 0xFF) == 3;
      // The counts include the keyword itself: six words for a plain beacon, seven with the
      // course.
      if (w.size() != (ils ? 7u : 6u))
        Fault(file, n, ils ? "an ILS beacon needs x y z frequency range course" : "beacon needs x y z frequency range");
      BeaconSpec s;
      for (int k = 0; k < 3; ++k) s.position[k] = Number(file, n, w[1 + k], "position");
      s.frequency = Number(file, n, w[4], "frequency");
      s.range = Number(file, n, w[5], "range");
      if (s.range < 0) Fault(file, n, "range must not be negative");
      // The upper bound keeps the cast from wrapping; 65536 would otherwise become 0.
      if (ils) s.course = static_cast<uint16_t>(Integer(file, n, w[6], "course", 0, 65535));
      // A beacon belongs to the block opened last, so the order of lines in the description sets
      // the grouping.
      blocks.back().records.push_back(s);
    } else {
      Fault(file, n, "\"" + w[0] + "\" is not header, block or beacon");
    }
  }
  const std::vector<uint8_t> b = BeaconsWrite(blocks, header);
  return std::string(b.begin(), b.end());
}

std::string Airspace(const std::string& file) {
  const std::string text = ReadAll(file);
  AirspaceParse(text.c_str(), file.c_str(), false);
  // Only the first fault is reported. Faults and rule count are both read before AirspaceFree is
  // called.
  if (!AirspaceFaults().empty()) throw Bad{AirspaceFaults().front()};
  if (AirspaceRuleCount() == 0) throw Bad{file + ": no rules"};
  AirspaceFree();
  return text;
}

int Usage() {
  std::fprintf(stderr,
               "usage: mkairport taxi|beacons|airspace <description> <output>\n"
               "       mkairport dump-beacons <beacons.fld>\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) return Usage();
  const std::string what = argv[1];
  try {
    // Handled before the argument count test below, since a dump takes no output path.
    if (what == "dump-beacons") {
      const std::string bytes = ReadAll(argv[2]);
      std::string text, why;
      if (!BeaconsDumpText(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), &text, &why))
        throw Bad{std::string(argv[2]) + ": " + why};
      std::fputs(text.c_str(), stdout);
      return 0;
    }
    // From here on both an input and an output path are required; a wrong count or an unknown
    // command exits with 2, apart from the 1 of a fault.
    if (argc != 4) return Usage();
    std::string out;
    if (what == "taxi") out = Taxi(argv[2]);
    else if (what == "beacons") out = Beacons(argv[2]);
    else if (what == "airspace") out = Airspace(argv[2]);
    else return Usage();
    WriteAll(argv[3], out);
  } catch (const Bad& b) {
    std::fprintf(stderr, "mkairport: %s; nothing written\n", b.text.c_str());
    return 1;
  }
  return 0;
}
