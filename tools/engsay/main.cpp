// engsay: translates one radio message given as tokens on the command line
// and prints the entries, as the voice packs would play them.
//
//   engsay [-role N] [-voice N] [-has all|none|ID,ID...] [-text ID=TEXT]... [-log FILE] TOKEN...
//
// Roles: 0 player's pilot, 1 ground, 2 tower (the default), 3 computer pilot,
// 4 and 5 radar, 6 ATIS, 7 unicom. Each speaks with the voice given (-voice).
// A token is an id, or id:value; a value of one character that is not a digit
// is that character's code, and so is any one character after 1010 (a letter
// or taxiway: 1010:b, 1010:3). Object tokens take fields instead of a value:
//   1008:name=900,call=910,type=920   aircraft (1013 the same, 1020 a facility)
//   1012:name=800,desig=B,hdg=270,pos=L   place (hdg and pos: its runway)
//   1014:hdg=274.6,pos=L              runway end
//   1008:null                         no object
// Pauses come from "timing.txt" in the current directory. With -log the
// message is also appended to the radio log FILE, as a flight logs it.
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <set>
#include <string>
#include <vector>

#include "engspkr/ailog.h"
#include "engspkr/exelayer.h"
#include "engspkr/fakehost.h"
#include "engspkr/frame.h"

namespace {

int Usage(const char* why) {
  std::fprintf(stderr, "engsay: %s\n", why);
  std::fprintf(stderr,
               "usage: engsay [-role N] [-voice N] [-has all|none|ID,ID...] [-text ID=TEXT]... "
               "[-log FILE] TOKEN...\n");
  return 2;
}

bool ParseLong(const std::string& s, long& out) {
  if (s.empty()) return false;
  char* end = nullptr;
  out = std::strtol(s.c_str(), &end, 10);
  return *end == '\0';
}

// Objects live as long as the run; deques keep their addresses.
std::deque<fakehost::Aircraft> g_aircraft;
std::deque<fakehost::Runway> g_runways;
std::deque<fakehost::PlaceRec> g_places;

// Fields "k=v,k=v" of an object token.
bool Field(const std::string& fields, const char* key, std::string& out) {
  size_t pos = 0;
  while (pos <= fields.size()) {
    size_t comma = fields.find(',', pos);
    if (comma == std::string::npos) comma = fields.size();
    const std::string item = fields.substr(pos, comma - pos);
    const size_t eq = item.find('=');
    if (eq != std::string::npos && item.substr(0, eq) == key) {
      out = item.substr(eq + 1);
      return true;
    }
    pos = comma + 1;
  }
  return false;
}

long NumberField(const std::string& fields, const char* key) {
  std::string v;
  long n = 0;
  if (Field(fields, key, v) && !ParseLong(v, n)) {
    std::fprintf(stderr, "engsay: bad number %s=%s\n", key, v.c_str());
    std::exit(2);
  }
  return n;
}

const fakehost::Runway* RunwayFrom(const std::string& fields) {
  std::string hdg, pos;
  if (!Field(fields, "hdg", hdg)) return nullptr;
  fakehost::Runway& r = g_runways.emplace_back();
  r.heading = std::strtof(hdg.c_str(), nullptr);
  if (Field(fields, "pos", pos) && !pos.empty()) r.position = static_cast<unsigned char>(pos[0]);
  return &r;
}

bool ParseToken(const std::string& arg, RadioToken& out) {
  const size_t colon = arg.find(':');
  long id = 0;
  if (!ParseLong(arg.substr(0, colon), id) || id < -32768 || id > 32767) return false;
  out = fakehost::Tok(static_cast<int32_t>(id));
  if (colon == std::string::npos) return true;
  const std::string rest = arg.substr(colon + 1);
  if (rest == "null") return true;
  switch (id) {
    case 1008:
    case 1013:
    case 1020: {
      auto& a = g_aircraft.emplace_back(NumberField(rest, "name"), NumberField(rest, "call"),
                                        NumberField(rest, "type"));
      out.value = a.value();
      return true;
    }
    case 1012: {
      fakehost::PlaceRec& p = g_places.emplace_back();
      p.soundGroup = static_cast<int32_t>(NumberField(rest, "name"));
      std::string desig;
      if (Field(rest, "desig", desig) && !desig.empty())
        p.designation = static_cast<unsigned char>(desig[0]);
      p.runway = RunwayFrom(rest);
      out.value = p.value();
      return true;
    }
    case 1014: {
      out.value = reinterpret_cast<intptr_t>(RunwayFrom(rest));
      return true;
    }
    default: {
      long v = 0;
      if (rest.size() == 1 && (id == 1010 || !std::isdigit(static_cast<unsigned char>(rest[0]))))
        v = static_cast<unsigned char>(rest[0]);  // a letter value, as for 1010
      else if (!ParseLong(rest, v))
        return false;
      out.value = v;
      return true;
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  long role = 2, voice = 11;
  bool hasAll = true;
  fakehost::Manager manager;
  std::set<int32_t> has;
  std::vector<RadioToken> tokens;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    const bool more = i + 1 < argc;
    if (a == "-role" && more) {
      if (!ParseLong(argv[++i], role)) return Usage("bad role");
    } else if (a == "-voice" && more) {
      if (!ParseLong(argv[++i], voice)) return Usage("bad voice");
    } else if (a == "-has" && more) {
      const std::string list = argv[++i];
      hasAll = list == "all";
      if (!hasAll && list != "none") {
        size_t pos = 0;
        while (pos <= list.size()) {
          size_t comma = list.find(',', pos);
          if (comma == std::string::npos) comma = list.size();
          long id = 0;
          if (!ParseLong(list.substr(pos, comma - pos), id)) return Usage("bad -has list");
          has.insert(static_cast<int32_t>(id));
          pos = comma + 1;
        }
      }
    } else if (a == "-log" && more) {
      fakehost::config["vlog"] = argv[++i];
    } else if (a == "-text" && more) {
      const std::string t = argv[++i];
      const size_t eq = t.find('=');
      long id = 0;
      if (eq == std::string::npos || !ParseLong(t.substr(0, eq), id)) return Usage("bad -text");
      manager.texts[static_cast<int32_t>(id)] = t.substr(eq + 1);
    } else {
      RadioToken t;
      if (!ParseToken(a, t)) return Usage(("bad token " + a).c_str());
      tokens.push_back(t);
    }
  }
  if (role < -128 || role > 127) return Usage("bad role");

  engspkr::LoadExetable(&fakehost::Table());
  engspkr::RegisterVoiceTranslator(&manager);
  if (hasAll) {
    // Every fragment the translator may ask about.
    for (int32_t id = 0; id < 6000; ++id) has.insert(id);
    for (const auto& a : g_aircraft) {
      has.insert(a.identity.name);
      has.insert(a.identity.type);
    }
  }
  manager.samples[static_cast<int32_t>(voice)] = has;

  fakehost::SpeakerRec speaker(static_cast<int8_t>(role), static_cast<int32_t>(voice));
  std::vector<VoiceEntry> entries(kVoiceEntryMax);
  int32_t count = kVoiceEntryMax;
  engspkr::GetTokenValsCallback(&speaker.speaker, tokens.data(),
                                static_cast<int32_t>(tokens.size()), entries.data(), &count);
  if (fakehost::config.count("vlog"))
    engspkr::LogAITokens(static_cast<uint8_t>(role), static_cast<int32_t>(voice), tokens.data(),
                         static_cast<int32_t>(tokens.size()));
  std::printf("%s\n", fakehost::Render(entries.data(), count).c_str());
  std::printf("%d entries\n", count);
  return 0;
}
