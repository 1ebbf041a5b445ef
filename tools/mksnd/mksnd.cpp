// mksnd: writes the flight sounds' resource files from a text source, and
// dumps such a file back to text that builds the same bytes again.
//
//   mksnd build <source.txt> <out.res>
//   mksnd dump <file.res> <out.txt>
//   mksnd item <source.txt> <id> <out.bin>
//     writes the bytes of one resource of the source alone (the aircraft sound
//     set, which mkplane packs into the plane files)
//   mksnd measure <capture.wav> <from ms> <to ms>
//     prints "rms <left> <right> hz <left-channel frequency from its zero
//     crossings> onset <ms of the first sound, or -1>" for a 16-bit capture,
//     to check what a run made heard
//   mksnd tone <capture.wav> <hz> <from ms> <to ms>
//     prints the rms of the strongest frequency within 4 % of hz (left channel)
//
// Source lines ('#' starts a comment):
//   comment <text>
//   table <id>                 the general sound table (236 bytes), then
//     word <offset> <value>      16-bit values at byte offsets
//     long <offset> <value>      32-bit values
//     real <offset> <value>      32-bit floats
//   end
//   soundset <id>              the aircraft sound set, then named fields:
//     kind <0|1|2>  view <a1> <a2>  reserved <5 values>
//     wind <volume> <threshold> <pitch> <volume factor>   the first four of them
//     stress_threshold <value>                          the fifth
//     <float field> <value>    start_speed start_shortening wind_down_length
//                              run_threshold1 run_threshold2 pitch_a pitch_b
//                              a_fade_start a_fade_end a_reference
//                              b_fade_start b_fade_end b_reference
//     <volume field> <value>   a_volume1 a_volume2 b_volume1 b_volume2
//                              start_volume1 start_volume2 wind_down_volume1
//                              wind_down_volume2 motion_volume
//     <pair field> <id> <id>   run_a run_a_alt run_b1 run_b1_alt run_b2 run_b2_alt
//                              start1 start2 wind_down1 wind_down2 motion step_pair
//     part_loop <id>
//   end
//   fixed <id>                 the fixed-location sound table, then
//     entry <sample> <volume> <distance> <x> <y> <z> <repeat ms> <flags>
//   end                          (the closing record is written for it)
//   tertiary <id>              the traffic's engine table, then
//     header <ref> <pitch> <twin ref1> <twin pitch1> <twin ref2> <twin pitch2>
//     model <id> default [twin]
//     model <id> single <outside> <close> <ref> <pitch> <quietest> <loudest> <event>
//     model <id> twin <outside> <outside2> <close> <ref1> <pitch1> <ref2> <pitch2> <quietest> <loudest> <event>
//   end                          (the closing mark is written for it)
//   sample <id> tone <hz> <ms> <amplitude>
//   sample <id> sweep <hz from> <hz to> <ms> <amplitude>
//   sample <id> noise <ms> <amplitude> <band hz> <seed>
//   sample <id> tune <ms a note> <amplitude> <hz>...   notes one after another,
//                                     each faded in and out (0 Hz a rest)
//   sample <id> pcm <rate> <frames>   then hex lines of 16-bit samples (dumps)
//   raw <id> <bytes>                  then hex lines (dumps)
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "audio/fixsound.h"
#include "audio/flsndmgr.h"
#include "audio/tertiary.h"
#include "audio/sndsynth.h"
#include "res/resacc.h"
#include "res/resfile.h"
#include "sound/sndhdr.h"

namespace {

using Bytes = std::vector<uint8_t>;

// The place prefix, "file:line: ", that Fail puts before its message. Read and ReadHex set it anew
// for each line they take, and Read clears it once the source is used up, so that later errors
// name no line.
std::string g_where;

// Ends the program with status 1 after one line on stderr. Since it never returns, callers use the
// checked value straight after it, and functions such as Item may end in it without a return.
// Destructors of the callers' locals do not run.
[[noreturn]] void Fail(const std::string& message) {
  std::fprintf(stderr, "mksnd: %s%s\n", g_where.c_str(), message.c_str());
  std::exit(1);
}

// Takes the next word of the line and accepts it only if all of it is a number within lo to hi,
// both included. Base 0 lets the source write hex, but also makes a leading zero octal: 0x10 is 16
// and 010 is 8. A word such as 12k stops at the k and fails.
long Number(std::istringstream& in, const char* what, long lo, long hi) {
  std::string t;
  if (!(in >> t)) Fail(std::string(what) + " is missing");
  char* end = nullptr;
  long v = std::strtol(t.c_str(), &end, 0);
  if (*end || v < lo || v > hi) Fail(std::string(what) + " must be a number from " + std::to_string(lo) + " to " + std::to_string(hi));
  return v;
}

// The floating-point partner of Number. It checks only that the whole word is a number and sets no
// range, so a caller that needs limits tests them itself, as the tune notes do.
double Real(std::istringstream& in, const char* what) {
  std::string t;
  if (!(in >> t)) Fail(std::string(what) + " is missing");
  char* end = nullptr;
  double v = std::strtod(t.c_str(), &end);
  if (*end) Fail(std::string(what) + " must be a number");
  return v;
}

// Maps the source's field names to members of AircraftSoundSet, one map for each member type. Read
// looks names up here and Dump walks the same maps, so a field added here is both read and
// written. The maps iterate in name order, which is therefore the order of the dumped fields.
struct Fields {
  std::map<std::string, float AircraftSoundSet::*> reals;
  std::map<std::string, int32_t AircraftSoundSet::*> volumes;
  std::map<std::string, int16_t (AircraftSoundSet::*)[2]> pairs;
};

// Builds the maps at the first call and hands out the same object from then on, so the references
// that callers keep stay valid to the end of the program.
const Fields& SetFields() {
  static const Fields f = [] {
    Fields x;
    using S = AircraftSoundSet;
    x.reals = {{"start_speed", &S::startSpeed},     {"start_shortening", &S::startShortening},
               {"wind_down_length", &S::windDownLength}, {"run_threshold1", &S::runThreshold1},
               {"run_threshold2", &S::runThreshold2}, {"pitch_a", &S::pitchA},
               {"pitch_b", &S::pitchB},               {"a_fade_start", &S::aFadeStart},
               {"a_fade_end", &S::aFadeEnd},          {"a_reference", &S::aReference},
               {"b_fade_start", &S::bFadeStart},      {"b_fade_end", &S::bFadeEnd},
               {"b_reference", &S::bReference}};
    x.volumes = {{"a_volume1", &S::aVolume1},         {"a_volume2", &S::aVolume2},
                 {"b_volume1", &S::bVolume1},         {"b_volume2", &S::bVolume2},
                 {"start_volume1", &S::startVolume1}, {"start_volume2", &S::startVolume2},
                 {"wind_down_volume1", &S::windDownVolume1}, {"wind_down_volume2", &S::windDownVolume2},
                 {"motion_volume", &S::motionVolume}};
    // These members are arrays of two ids, so the pointer type carries the [2], and a loop over
    // s.*(member) visits both ids.
    x.pairs = {{"run_a", &S::runA},     {"run_a_alt", &S::runAAlt}, {"run_b1", &S::runB1},
               {"run_b1_alt", &S::runB1Alt}, {"run_b2", &S::runB2}, {"run_b2_alt", &S::runB2Alt},
               {"start1", &S::start1},   {"start2", &S::start2},   {"wind_down1", &S::windDown1},
               {"wind_down2", &S::windDown2}, {"motion", &S::motion}, {"step_pair", &S::stepPair}};
    return x;
  }();
  return f;
}

// Reads whole lines from the stream until out holds the wanted number of bytes. out must come in
// empty, as its size is the count. The line counter is the caller's own, moved on here so that
// messages after the data still give the right line. Blank lines pass, but nothing is stripped, so
// a '#' comment among the hex fails. With 0 bytes wanted no line is read.
void ReadHex(std::istream& in, size_t bytes, Bytes* out, int* line, const std::string& file) {
  while (out->size() < bytes) {
    std::string text;
    if (!std::getline(in, text)) Fail("the data ends early");
    ++*line;
    g_where = file + ":" + std::to_string(*line) + ": ";
    std::istringstream ls(text);
    std::string h;
    while (ls >> h) {
      // The casts to uint8_t matter: isxdigit is undefined for a negative char, which a byte above
      // 0x7F would be where char is signed.
      if (h.size() != 2 || !std::isxdigit(uint8_t(h[0])) || !std::isxdigit(uint8_t(h[1]))) Fail("a hex byte is needed");
      out->push_back(uint8_t(std::strtoul(h.c_str(), nullptr, 16)));
    }
  }
  // The size is tested only between lines, so a last line that is too long passes the loop and is
  // caught here.
  if (out->size() != bytes) Fail("too many bytes");
}

// The resources a source gives, in id order, and its file comment.
std::vector<ResWriteItem> Read(const std::string& source, std::string* fileComment) {
  std::ifstream in(source);
  if (!in) Fail("cannot read " + source);
  std::vector<ResWriteItem> items;
  std::string comment;
  std::string text;
  int line = 0;
  // Ids of the typed resources stop at 32767, the top of a signed 16-bit value; the tables hold
  // sample ids as int16_t. Only raw takes its id by another path, with a higher limit.
  auto id16 = [](std::istringstream& ls) { return uint16_t(Number(ls, "an id", 1, 32767)); };
  // Each pass handles one top-level line. The block kinds (table, soundset, tertiary, fixed) run a
  // loop of their own on the same stream up to their "end", and share text and line with this one,
  // so the count goes on unbroken.
  while (std::getline(in, text)) {
    ++line;
    g_where = source + ":" + std::to_string(line) + ": ";
    // A line that begins with "comment" in its first column keeps its '#', so the file comment may
    // contain one. The match is on the raw text, so an indented comment line is still cut at the
    // '#'.
    if (auto hash = text.find('#'); hash != std::string::npos && text.rfind("comment", 0) != 0) text.erase(hash);
    std::istringstream ls(text);
    std::string word;
    if (!(ls >> word)) continue;
    if (word == "comment") {
      // std::ws drops the blanks after the keyword, and the rest of the line is taken whole, with
      // its inner spaces. A later comment line replaces an earlier one.
      std::getline(ls >> std::ws, comment);
    } else if (word == "table") {
      uint16_t id = id16(ls);
      // The table starts as all zeros, so the source names only the other values. Dump depends on
      // this when it leaves out zero words.
      Bytes t(kSoundTableBytes, 0);
      while (true) {
        if (!std::getline(in, text)) Fail("the table has no end");
        ++line;
        g_where = source + ":" + std::to_string(line) + ": ";
        if (auto hash = text.find('#'); hash != std::string::npos) text.erase(hash);
        std::istringstream fs(text);
        std::string key;
        if (!(fs >> key)) continue;
        if (key == "end") break;
        bool isReal = key == "real";
        bool isLong = key == "long" || isReal;
        if (key != "word" && !isLong) Fail("word, long, real or end is needed");
        // The upper limit keeps the whole value inside the table: with 236 bytes, a word may start
        // at 234 at the latest and a long or real at 232. Offsets need not be even, and a later
        // line overwrites bytes that an earlier one set.
        long at = Number(fs, "an offset", 0, kSoundTableBytes - (isLong ? 4 : 2));
        long v = 0;
        if (isReal) {
          const float r = float(Real(fs, "a value"));
          uint32_t bits = 0;
          // The float's bit pattern is copied, not its value converted, so that the byte loop
          // below can store all three kinds alike.
          std::memcpy(&bits, &r, sizeof bits);
          v = long(int32_t(bits));
        } else {
          // A word may be written signed or unsigned: -1 and 65535 both store the bytes ff ff.
          v = Number(fs, "a value", isLong ? INT32_MIN : -32768, isLong ? INT32_MAX : 65535);
        }
        // Stores the low byte first whatever the machine's own byte order. For "word 10 -2", v
        // becomes 0xFFFFFFFE as unsigned, so byte 10 gets fe and byte 11 gets ff.
        for (int i = 0; i < (isLong ? 4 : 2); ++i) t[size_t(at + i)] = uint8_t(uint32_t(v) >> (8 * i));
      }
      items.push_back({id, 0, 0, t});
    } else if (word == "soundset") {
      uint16_t id = id16(ls);
      AircraftSoundSet s;
      const Fields& f = SetFields();
      while (true) {
        if (!std::getline(in, text)) Fail("the sound set has no end");
        ++line;
        g_where = source + ":" + std::to_string(line) + ": ";
        if (auto hash = text.find('#'); hash != std::string::npos) text.erase(hash);
        std::istringstream fs(text);
        std::string key;
        if (!(fs >> key)) continue;
        if (key == "end") break;
        if (key == "kind") {
          s.engineKind = uint8_t(Number(fs, "a kind", 0, 2));
        } else if (key == "view") {
          s.viewAttenuation[0] = float(Real(fs, "an attenuation"));
          s.viewAttenuation[1] = float(Real(fs, "an attenuation"));
        } else if (key == "reserved") {
          // The range joins the signed and unsigned 32-bit ranges, because Dump prints these
          // values unsigned while a source may give negative ones. Both end as the same 32 bits.
          for (uint32_t& r : s.reserved) r = uint32_t(Number(fs, "a value", INT32_MIN, UINT32_MAX));
        } else if (key == "wind") {
          // The first four extra values: the player wind's base volume, then
          // its speed threshold, pitch factor and volume factor (floats).
          s.reserved[0] = uint32_t(int32_t(Number(fs, "a volume", INT32_MIN, INT32_MAX)));
          // The slots are uint32_t but hold floats here, so the bits are copied; an assignment
          // would round the number to an integer. These are the same slots that "reserved" fills,
          // so whichever line comes last wins.
          for (int i = 1; i < 4; ++i) {
            const float r = float(Real(fs, "a value"));
            std::memcpy(&s.reserved[i], &r, sizeof r);
          }
        } else if (key == "stress_threshold") {
          const float r = float(Real(fs, "a value"));
          std::memcpy(&s.reserved[4], &r, sizeof r);
        } else if (key == "part_loop") {
          s.partLoop = int16_t(Number(fs, "an id", -32768, 32767));
        } else if (auto r = f.reals.find(key); r != f.reals.end()) {
          s.*(r->second) = float(Real(fs, "a value"));
        } else if (auto v = f.volumes.find(key); v != f.volumes.end()) {
          s.*(v->second) = int32_t(Number(fs, "a volume", INT32_MIN, INT32_MAX));
        } else if (auto p = f.pairs.find(key); p != f.pairs.end()) {
          for (int16_t& x : s.*(p->second)) x = int16_t(Number(fs, "an id", -32768, 32767));
          // Naming the pair is what marks it as present. Dump leaves the line out when the flag is
          // clear, so a set without the pair stays without it after a rebuild.
          if (key == "step_pair") s.hasStepPair = 1;
        } else {
          Fail("no sound set field " + key);
        }
      }
      items.push_back({id, 0, 0, AircraftSoundSetWrite(s)});
    } else if (word == "tertiary") {
      uint16_t id = id16(ls);
      TertiaryHeader h;
      std::vector<TertiaryRecord> records;
      while (true) {
        if (!std::getline(in, text)) Fail("the tertiary table has no end");
        ++line;
        g_where = source + ":" + std::to_string(line) + ": ";
        if (auto hash = text.find('#'); hash != std::string::npos) text.erase(hash);
        std::istringstream fs(text);
        std::string key;
        if (!(fs >> key)) continue;
        if (key == "end") break;
        if (key == "header") {
          h.reference = int32_t(Number(fs, "a reference", INT32_MIN, INT32_MAX));
          h.pitch = float(Real(fs, "a pitch factor"));
          h.twinReference1 = int32_t(Number(fs, "a reference", INT32_MIN, INT32_MAX));
          h.twinPitch1 = float(Real(fs, "a pitch factor"));
          h.twinReference2 = int32_t(Number(fs, "a reference", INT32_MIN, INT32_MAX));
          h.twinPitch2 = float(Real(fs, "a pitch factor"));
          // The header fills h and adds no record, so it must skip the push at the end of the
          // loop. A second header line would overwrite the first.
          continue;
        }
        if (key != "model") Fail("header, model or end is needed");
        TertiaryRecord r;
        r.model = int32_t(Number(fs, "a model id", INT32_MIN, INT32_MAX));
        std::string kind;
        // If the kind is missing, the read fails and the string stays empty, which matches no kind
        // and ends in the Fail below.
        fs >> kind;
        if (kind == "default") {
          r.defaults = 1;
          std::string t;
          if (fs >> t) {
            if (t != "twin") Fail("twin or nothing is needed after default");
            r.twin = 1;
          }
        } else if (kind == "single" || kind == "twin") {
          // Single and twin lines share one operand order, the twin one having its second sample
          // and its second reference and pitch slipped in between. r.twin must be set before the
          // reads, since it decides how many words are taken.
          r.twin = kind == "twin" ? 1 : 0;
          r.outside = int16_t(Number(fs, "a sample id", -32768, 32767));
          if (r.twin) r.outside2 = int16_t(Number(fs, "a sample id", -32768, 32767));
          r.close = int16_t(Number(fs, "a sample id", -32768, 32767));
          r.reference1 = int32_t(Number(fs, "a reference", INT32_MIN, INT32_MAX));
          r.pitch1 = float(Real(fs, "a pitch factor"));
          if (r.twin) {
            r.reference2 = int32_t(Number(fs, "a reference", INT32_MIN, INT32_MAX));
            r.pitch2 = float(Real(fs, "a pitch factor"));
          }
          r.quietest = int32_t(Number(fs, "a volume", INT32_MIN, INT32_MAX));
          r.loudest = int32_t(Number(fs, "a volume", INT32_MIN, INT32_MAX));
          r.event = int16_t(Number(fs, "a sample id", -32768, 32767));
        } else {
          Fail("default, single or twin is needed");
        }
        records.push_back(r);
      }
      items.push_back({id, 0, 0, TertiaryTableWrite(h, records)});
    } else if (word == "fixed") {
      uint16_t id = id16(ls);
      std::vector<FixedSoundRecord> records;
      while (true) {
        if (!std::getline(in, text)) Fail("the fixed table has no end");
        ++line;
        g_where = source + ":" + std::to_string(line) + ": ";
        if (auto hash = text.find('#'); hash != std::string::npos) text.erase(hash);
        std::istringstream fs(text);
        std::string key;
        if (!(fs >> key)) continue;
        if (key == "end") break;
        if (key != "entry") Fail("entry or end is needed");
        FixedSoundRecord r;
        // A sample id must be at least 1 here, while the id fields of a sound set also take 0 and
        // negative numbers. The closing record is not an entry of the source; FixedSoundTableWrite
        // adds it.
        r.sampleId = int16_t(Number(fs, "a sample id", 1, 32767));
        r.volume = int32_t(Number(fs, "a volume", INT32_MIN, INT32_MAX));
        r.distance = float(Real(fs, "a distance"));
        for (float& p : r.position) p = float(Real(fs, "a position"));
        r.delay = int32_t(Number(fs, "a repeat delay", INT32_MIN, INT32_MAX));
        r.flags = uint32_t(Number(fs, "flags", 0, UINT32_MAX));
        records.push_back(r);
      }
      items.push_back({id, 0, 0, FixedSoundTableWrite(records)});
    } else if (word == "sample") {
      uint16_t id = id16(ls);
      std::string kind;
      ls >> kind;
      std::vector<int16_t> pcm;
      // The generated kinds all come out at kSynthRate; only pcm brings its own rate.
      int rate = kSynthRate;
      if (kind == "tone") {
        double hz = Real(ls, "a frequency");
        int ms = int(Number(ls, "a length", 1, 60000));
        // The frequency and length are read into locals first, leaving one read inside the call.
        // C++ does not fix the order in which arguments are evaluated, so several reads there
        // could take the words in the wrong order. The sweep and noise kinds do the same.
        pcm = SynthTone(hz, ms, Real(ls, "an amplitude"));
      } else if (kind == "sweep") {
        double a = Real(ls, "a frequency"), b = Real(ls, "a frequency");
        int ms = int(Number(ls, "a length", 1, 60000));
        pcm = SynthSweep(a, b, ms, Real(ls, "an amplitude"));
      } else if (kind == "noise") {
        int ms = int(Number(ls, "a length", 1, 60000));
        double amp = Real(ls, "an amplitude"), band = Real(ls, "a band");
        pcm = SynthNoise(ms, amp, band, uint32_t(Number(ls, "a seed", 0, INT32_MAX)));
      } else if (kind == "tune") {
        int ms = int(Number(ls, "a note length", 20, 10000));
        double amp = Real(ls, "an amplitude");
        std::string hz;
        while (ls >> hz) {
          char* end = nullptr;
          double f = std::strtod(hz.c_str(), &end);
          // A note may go up to half the sample rate, the highest frequency that samples at that
          // rate can carry.
          if (*end || f < 0 || f > kSynthRate / 2) Fail("bad note '" + hz + "'");
          // A rest is a note of the same length at amplitude 0, so it takes its place in time like
          // the others.
          std::vector<int16_t> note = SynthTone(f, ms, f > 0 ? amp : 0.0);
          // 10 ms ramps at both ends, so that the notes join without clicks.
          const size_t ramp = std::min(note.size() / 2, size_t(kSynthRate / 100));
          // The gain runs from 0 up to just under 1, so the first and last sample of each note
          // become 0. The ramp is at most half the note, which keeps the two ends from
          // overlapping. For a note of one sample or none it is 0 and the loop, with its division,
          // does not run.
          for (size_t i = 0; i < ramp; ++i) {
            const double g = double(i) / double(ramp);
            note[i] = int16_t(note[i] * g);
            note[note.size() - 1 - i] = int16_t(note[note.size() - 1 - i] * g);
          }
          pcm.insert(pcm.end(), note.begin(), note.end());
        }
        if (pcm.empty()) Fail("a tune needs notes");
      } else if (kind == "pcm") {
        rate = int(Number(ls, "a rate", 1000, 100000));
        // One frame is one 16-bit sample, as the sound is mono, hence two bytes a frame below. The
        // hex starts on the line after this one, since ReadHex reads from the file and not from
        // the rest of this line.
        size_t frames = size_t(Number(ls, "a frame count", 0, 4000000));
        Bytes raw;
        ReadHex(in, frames * 2, &raw, &line, source);
        // The low byte comes first: the bytes fe ff give 0xFFFE, which the cast turns into -2.
        for (size_t i = 0; i < frames; ++i) pcm.push_back(int16_t(raw[2 * i] | raw[2 * i + 1] << 8));
      } else {
        Fail("tone, sweep, noise, tune or pcm is needed");
      }
      items.push_back({id, 0, 0, SoundWaveImage(pcm, rate)});
    } else if (word == "raw") {
      // A raw resource may have any 16-bit id but 0, beyond the limit that id16 sets for the other
      // kinds. Its bytes go in as they stand, with no check of what they are.
      uint16_t id = uint16_t(Number(ls, "an id", 1, 65535));
      size_t n = size_t(Number(ls, "a size", 0, 0xFFFFFF));
      Bytes raw;
      ReadHex(in, n, &raw, &line, source);
      items.push_back({id, 0, 0, raw});
    } else {
      Fail("unknown line: " + word);
    }
  }
  // The messages from here on concern the whole source, so they must not carry the number of the
  // last line read.
  g_where.clear();
  // Items go in by id, as the directory lists them, so a dump builds the same file.
  std::stable_sort(items.begin(), items.end(), [](const ResWriteItem& a, const ResWriteItem& b) { return a.id < b.id; });
  // Equal ids are neighbours after the sort, so comparing each item with the one before finds
  // every duplicate. Starting at 1 also covers an empty source.
  for (size_t i = 1; i < items.size(); ++i)
    if (items[i].id == items[i - 1].id) Fail("resource " + std::to_string(items[i].id) + " is given twice");
  *fileComment = comment;
  return items;
}

// Replaces the target's contents. Binary mode keeps line-feed bytes from being changed on systems
// that translate text. A failed open leaves the stream in a failed state, so the one test after
// the write catches that too.
void WriteBytes(const std::string& target, const Bytes& bytes) {
  std::ofstream out(target, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
  if (!out) Fail("cannot write " + target);
}

// Nothing is written until the source has been read and the image built in memory, so an error in
// either leaves an existing target untouched.
int Build(const std::string& source, const std::string& target) {
  std::string comment;
  std::vector<ResWriteItem> items = Read(source, &comment);
  Bytes file;
  std::string error;
  if (!ResBuildFile(items, comment.c_str(), &file, &error)) Fail(error);
  WriteBytes(target, file);
  return 0;
}

// One resource's bytes alone, for another tool to pack (the aircraft sound
// set goes into the plane files).
int Item(const std::string& source, const char* id, const std::string& target) {
  std::string comment;
  // The id is read as decimal, unlike numbers in the source. Text that is no number gives 0, which
  // no resource can have, so it ends in the message below. Read still goes through the whole
  // source first, so an error in another resource stops this command as well.
  const long want = std::strtol(id, nullptr, 10);
  for (const ResWriteItem& item : Read(source, &comment))
    if (item.id == want) {
      WriteBytes(target, item.data);
      return 0;
    }
  Fail(source + " gives no resource " + id);
}

// Writes two-digit bytes, 32 to a line, in the form ReadHex takes. The last byte always ends its
// line, and n of 0 writes nothing, just as ReadHex then reads nothing.
void Hex(std::ostream& out, const uint8_t* p, size_t n) {
  char buf[4];
  for (size_t i = 0; i < n; ++i) {
    std::snprintf(buf, sizeof buf, "%02x", p[i]);
    out << buf << ((i % 32 == 31 || i + 1 == n) ? "\n" : " ");
  }
}

// Nine significant digits are enough to bring any finite float back exactly: 0.1f is written as
// 0.100000001 and reads back as the same bits.
std::string FloatText(float f) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.9g", double(f));
  return buf;
}

// A WAVE image exactly as SoundWaveImage writes it.
bool OurWave(const Bytes& b, int* rate, std::vector<int16_t>* pcm) {
  const uint8_t* data = nullptr;
  uint32_t bytes = 0, frames = 0;
  SoundFormat f;
  if (SndCrackHeader(b.data(), uint32_t(b.size()), &data, &bytes, &frames, &f) != kSndHeaderOk) return false;
  // Only mono 16-bit PCM can be said by a "sample ... pcm" line, so any other format is left to
  // the raw form.
  if (f.encoding != kSoundPcm || f.bitsPerSample != 16 || f.channels != 1) return false;
  pcm->clear();
  for (uint32_t i = 0; i + 1 < bytes; i += 2) pcm->push_back(int16_t(data[i] | data[i + 1] << 8));
  *rate = f.framesPerSecond;
  // Rebuilding the image and comparing every byte is the real test. A wave with further chunks or
  // other header values differs somewhere, and Dump then keeps it as raw so that nothing is lost.
  return SoundWaveImage(*pcm, *rate) == b;
}

// Goes through the file twice: as plain bytes for the comment in its header, and through the
// resource system for the contents. Each resource is tried against the known kinds in turn and
// written as text only where that kind fits; raw takes the rest.
int Dump(const std::string& file, const std::string& target) {
  Bytes whole;
  {
    std::ifstream in(file, std::ios::binary);
    if (!in) Fail("cannot read " + file);
    whole.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  ResSystemInit();
  int slot = ResOpenResFile(file.c_str(), 0, false);
  if (slot < 0) Fail(file + " is not a resource file");
  std::ofstream out(target);
  std::string comment;
  // The comment ends at the 0x1A byte or, without one, at the end of the header. The test against
  // whole.size() guards against a file shorter than the header.
  for (size_t i = kResCommentOffset; i < kResHeaderSize && i < whole.size() && whole[i] != 0x1A; ++i)
    comment.push_back(char(whole[i]));
  out << "comment " << comment << "\n";
  std::vector<uint32_t> ids(4096);
  int n = ResSlotIds(slot, ids.data(), int(ids.size()));
  // Only the first n entries are filled, so only they are sorted. Id order matches the order in
  // which Read puts the items.
  std::sort(ids.begin(), ids.begin() + n);
  const Fields& f = SetFields();
  for (int k = 0; k < n; ++k) {
    uint32_t id = ids[size_t(k)];
    auto* p = static_cast<const uint8_t*>(ResLock(id));
    if (!p) Fail("resource " + std::to_string(id) + " cannot be read");
    // The bytes are copied while the resource is locked, so that the lock can go at once and the
    // tests below work on memory of their own.
    Bytes b(p, p + ResSize(id));
    ResUnlockById(id);
    int rate = 0;
    std::vector<int16_t> pcm;
    AircraftSoundSet set;
    const char* error = nullptr;
    // Size alone decides here, and this comes before the other tests, so any resource of exactly
    // this size is written as a table. That loses nothing, since each non-zero word is listed and
    // Read starts from zeros.
    if (b.size() == size_t(kSoundTableBytes)) {
      out << "table " << id << "\n";
      for (int at = 0; at < kSoundTableBytes; at += 2) {
        int v = int16_t(b[size_t(at)] | b[size_t(at) + 1] << 8);
        if (v) out << "  word " << at << " " << v << "\n";
      }
      out << "end\n";
    } else if (AircraftSoundSetParse(b.data(), uint32_t(b.size()), &set, &error) && AircraftSoundSetWrite(set) == b) {
      // Reached only if the parsed set writes back to the same bytes. Parsing alone would not do,
      // as it could pass over bytes that the text has no field for.
      out << "soundset " << id << "\n  kind " << int(set.engineKind) << "\n  view "
          << FloatText(set.viewAttenuation[0]) << " " << FloatText(set.viewAttenuation[1]) << "\n  reserved";
      for (uint32_t r : set.reserved) out << " " << r;
      out << "\n";
      for (auto& [name, member] : f.reals) out << "  " << name << " " << FloatText(set.*member) << "\n";
      for (auto& [name, member] : f.volumes) out << "  " << name << " " << set.*member << "\n";
      for (auto& [name, member] : f.pairs) {
        if (name == "step_pair" && !set.hasStepPair) continue;
        out << "  " << name << " " << (set.*member)[0] << " " << (set.*member)[1] << "\n";
      }
      out << "  part_loop " << set.partLoop << "\nend\n";
    } else if (id == uint32_t(kFixedSoundTableId) &&
               FixedSoundTableWrite(FixedSoundTableParse(b.data(), uint32_t(b.size()), &error)) == b) {
      out << "fixed " << id << "\n";
      // The table is parsed again because the test above kept only the result of its comparison.
      for (const FixedSoundRecord& r : FixedSoundTableParse(b.data(), uint32_t(b.size()), &error)) {
        out << "  entry " << r.sampleId << " " << r.volume << " " << FloatText(r.distance);
        for (float p : r.position) out << " " << FloatText(p);
        out << " " << r.delay << " " << r.flags << "\n";
      }
      out << "end\n";
    } else if (TertiaryHeader th; id == uint32_t(kTertiaryTableId) && [&] {
                 // The lambda lets several statements serve as one condition, and runs only when
                 // the id matches. It captures th by reference; th belongs to the if statement, so
                 // the branch below can use it, while the records are local and have to be parsed
                 // once more there.
                 std::vector<TertiaryRecord> tr;
                 std::string te;
                 return TertiaryTableParse(b.data(), uint32_t(b.size()), &th, &tr, &te) && TertiaryTableWrite(th, tr) == b;
               }()) {
      std::vector<TertiaryRecord> tr;
      std::string te;
      TertiaryTableParse(b.data(), uint32_t(b.size()), &th, &tr, &te);
      out << "tertiary " << id << "\n  header " << th.reference << " " << FloatText(th.pitch) << " " << th.twinReference1
          << " " << FloatText(th.twinPitch1) << " " << th.twinReference2 << " " << FloatText(th.twinPitch2) << "\n";
      for (const TertiaryRecord& r : tr) {
        out << "  model " << r.model;
        // A default record has no operands but the optional "twin", so the line ends here, as Read
        // expects.
        if (r.defaults) {
          out << " default" << (r.twin ? " twin" : "") << "\n";
          continue;
        }
        out << (r.twin ? " twin " : " single ") << r.outside;
        if (r.twin) out << " " << r.outside2;
        out << " " << r.close << " " << r.reference1 << " " << FloatText(r.pitch1);
        if (r.twin) out << " " << r.reference2 << " " << FloatText(r.pitch2);
        out << " " << r.quietest << " " << r.loudest << " " << r.event << "\n";
      }
      out << "end\n";
    } else if (OurWave(b, &rate, &pcm)) {
      out << "sample " << id << " pcm " << rate << " " << pcm.size() << "\n";
      // The samples start at byte 44, after the WAVE header. The fixed offset holds because
      // OurWave has just shown that the image is laid out as SoundWaveImage writes it.
      Hex(out, b.data() + 44, pcm.size() * 2);
    } else {
      out << "raw " << id << " " << b.size() << "\n";
      Hex(out, b.data(), b.size());
    }
  }
  ResCloseFile(slot);
  ResSystemTerm();
  if (!out) Fail("cannot write " + target);
  return 0;
}

// The rms of the strongest frequency within 4 % of `hz` in the left channel
// (a moving listener shifts a tone a little), by the Goertzel filter.
int Tone(const std::string& file, double hz, long from, long to) {
  std::ifstream in(file, std::ios::binary);
  if (!in) Fail("cannot read " + file);
  Bytes b((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const uint8_t* data = nullptr;
  uint32_t bytes = 0, frames = 0;
  SoundFormat f;
  if (SndCrackHeader(b.data(), uint32_t(b.size()), &data, &bytes, &frames, &f) != kSndHeaderOk || f.bitsPerSample != 16)
    Fail(file + " is not a 16-bit WAVE file");
  // Turns milliseconds into frame numbers, in 64 bits so that the product cannot overflow a 32-bit
  // long: 1500 ms at 22050 frames a second is frame 33075. The end is cut to the frames the file
  // has.
  size_t first = size_t(int64_t(from) * f.framesPerSecond / 1000);
  size_t last = std::min<size_t>(frames, size_t(int64_t(to) * f.framesPerSecond / 1000));
  double best = 0;
  // Tries 17 frequencies, from 0.96 to 1.04 times hz in steps of half a percent, and keeps the
  // strongest. An empty window skips the loop, which avoids the division by its length and prints
  // 0.
  for (int step = 0; step <= 16 && last > first; ++step) {
    double c = 2.0 * std::cos(2.0 * M_PI * hz * (0.96 + 0.005 * step) / f.framesPerSecond);
    double p1 = 0, p2 = 0;
    for (size_t i = first; i < last; ++i) {
      // The step is a whole frame, all channels of two bytes each, so p points at the first
      // channel, the left one.
      const uint8_t* p = data + i * size_t(f.channels) * 2;
      // The Goertzel recurrence: the new sample plus c times the last state less the one before.
      // The two states left at the end are all that the strength at this frequency needs.
      double p0 = int16_t(p[0] | p[1] << 8) + c * p1 - p2;
      p2 = p1;
      p1 = p0;
    }
    // The first root gives the size of the frequency's sum over the window, which is amplitude * N
    // / 2 for a sine of that frequency. Times sqrt(2) / N this is the rms: amplitude 1000 gives
    // about 707. The inner max stops a rounding error just below zero from reaching the root.
    best = std::max(best, std::sqrt(std::max(p1 * p1 + p2 * p2 - c * p1 * p2, 0.0)) * std::sqrt(2.0) / double(last - first));
  }
  std::printf("%.0f\n", best);
  return 0;
}

// Gathers level, zero crossings and first sound in one pass over the window. Only the first two
// channels count towards the rms and the onset, and only the left one towards the frequency.
int Measure(const std::string& file, long from, long to) {
  std::ifstream in(file, std::ios::binary);
  if (!in) Fail("cannot read " + file);
  Bytes b((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const uint8_t* data = nullptr;
  uint32_t bytes = 0, frames = 0;
  SoundFormat f;
  if (SndCrackHeader(b.data(), uint32_t(b.size()), &data, &bytes, &frames, &f) != kSndHeaderOk || f.bitsPerSample != 16)
    Fail(file + " is not a 16-bit WAVE file");
  int ch = f.channels;
  size_t first = size_t(int64_t(from) * f.framesPerSecond / 1000);
  size_t last = std::min<size_t>(frames, size_t(int64_t(to) * f.framesPerSecond / 1000));
  double sum[2] = {0, 0};
  long crossings = 0;
  int prev = 0;
  long onset = -1;
  for (size_t i = first; i < last; ++i) {
    for (int c = 0; c < ch && c < 2; ++c) {
      const uint8_t* p = data + (i * size_t(ch) + size_t(c)) * 2;
      int v = int16_t(p[0] | p[1] << 8);
      sum[c] += double(v) * v;
      // The first sample that is not exactly 0, in either channel, sets the onset. The time counts
      // from the start of the file and not from the window: frame 22050 at 44100 frames a second
      // gives 500.
      if (v != 0 && onset < 0) onset = long(i * 1000 / size_t(f.framesPerSecond));
      if (c == 0) {
        // Counts changes of sign, with 0 taken as positive: 5, 0, -3 is one crossing. The first
        // frame has no earlier sample to compare with, so it only sets prev.
        if (i > first && ((prev < 0) != (v < 0))) ++crossings;
        prev = v;
      }
    }
  }
  // An empty window counts as one frame, so the divisions below are by a number above zero and the
  // line reads "rms 0 0 hz 0.0 onset -1".
  double n = last > first ? double(last - first) : 1.0;
  double seconds = n / f.framesPerSecond;
  // A wave crosses zero twice in each cycle, so 880 crossings in one second print as 440 Hz. For a
  // mono file the left rms is printed in both places.
  std::printf("rms %.0f %.0f hz %.1f onset %ld\n", std::sqrt(sum[0] / n), std::sqrt(sum[ch > 1 ? 1 : 0] / n),
              crossings / 2.0 / seconds, onset);
  return 0;
}

}  // namespace

// Each command needs its exact number of arguments; a wrong count or name falls through to the
// usage text and status 2. Status 1 comes from Fail, and 0 means the command finished.
int main(int argc, char** argv) {
  if (argc == 4 && std::strcmp(argv[1], "build") == 0) return Build(argv[2], argv[3]);
  if (argc == 4 && std::strcmp(argv[1], "dump") == 0) return Dump(argv[2], argv[3]);
  if (argc == 5 && std::strcmp(argv[1], "item") == 0) return Item(argv[2], argv[3], argv[4]);
  if (argc == 5 && std::strcmp(argv[1], "measure") == 0)
    return Measure(argv[2], std::strtol(argv[3], nullptr, 10), std::strtol(argv[4], nullptr, 10));
  // The times and the frequency are taken without the checks that Number and Real make: text that
  // is no number counts as 0.
  if (argc == 6 && std::strcmp(argv[1], "tone") == 0)
    return Tone(argv[2], std::strtod(argv[3], nullptr), std::strtol(argv[4], nullptr, 10), std::strtol(argv[5], nullptr, 10));
  std::fprintf(stderr, "usage: mksnd build <source.txt> <out.res> | dump <file.res> <out.txt> | item <source.txt> <id> <out.bin> | measure <capture.wav> <from ms> <to ms> | tone <capture.wav> <hz> <from ms> <to ms>\n");
  return 2;
}
