// mkvoice: writes a voice pack (the voices' sound group, the sample
// dictionary with its caption texts, and the recordings) from a text source,
// and dumps a pack back to a source that builds the same bytes again.
//
//   mkvoice build <source.txt> <out.res> [<timing.txt>]
//   mkvoice dump <pack.res> <out.txt> [<timing.txt>]
//   mkvoice check <trace> <pack.res>...
//
// check reads the fragments each voice was asked to say (the trace's
// "voice say voice=<v> fragments=<id,...>" lines) and lists, once each, those
// that no given pack records for that voice, with their caption text when a
// pack has one:
//   missing voice <v> fragment <id> "<text>" (first at trace line <n>)
// then "<n> missing"; the exit status is 1 when any is missing.
//
// The pause table "timing.txt" that the voice library reads beside the pack
// is written and dumped with it when its name is given.
//
// Source lines ('#' starts a comment):
//   group <id>  dictionary <id>  the sound group and the dictionary the lines
//                               below go to (15001 and 2902 until named)
//   texts <id>                  the caption texts' resource
//   voice <n> <speech voice> <pitch 0..99> <first recording id> [selectable] [name <text...>]
//                               a voice of the current group; its recordings
//                               take ids from the first on; the name is what
//                               the options show for it
//   pause <code> <ms>           a pause of the last voice (codes -1 .. -4)
//   word <fragment> <text...>   a fragment every voice speaks (espeak-ng, at
//                               build time), with its caption text; its
//                               recordings go to the current group, its text
//                               and lengths to the current dictionary
//   tone <fragment> <hz> <ms>   a fragment every voice plays as a short tone
//   timing <id>[-<id>] <ms>     the pause of those pause ids for every voice
//                               below 15 (a later line wins)
//   words <source.txt>          that source's words and tones, recorded by
//                               this source's voices into the current group;
//                               no dictionary or caption text is written for
//                               them (a second pack of more voices)
// Dumps hold the expanded tables instead, which build as they stand:
//   voicerec <n> [selectable] [redirect <target> <value>] [value <bits>] [name <ref>]
//     pauses <code> <ms>...     phrase <fragment> <recording>...   end
//   entry <fragment> <text ref> <tenths>...
//   text <index> <text...>
//   pcm <id> <rate> <frames>    then lines of 16-bit hex samples
//   timingrec <voice> <pause id> <ms>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "audio/sndsynth.h"
#include "engspkr/timing.h"
#include "audio/voicedata.h"
#include "res/resacc.h"
#include "res/resfile.h"
#include "sound/sndhdr.h"

namespace {

using Bytes = std::vector<uint8_t>;

std::string g_where;

[[noreturn]] void Fail(const std::string& message) {
  std::fprintf(stderr, "mkvoice: %s%s\n", g_where.c_str(), message.c_str());
  std::exit(1);
}

long Number(std::istringstream& in, const char* what, long lo, long hi) {
  std::string t;
  if (!(in >> t)) Fail(std::string(what) + " is missing");
  char* end = nullptr;
  const long v = std::strtol(t.c_str(), &end, 0);
  if (*end || v < lo || v > hi)
    Fail(std::string(what) + " must be a number from " + std::to_string(lo) + " to " + std::to_string(hi));
  return v;
}

std::string Rest(std::istringstream& in) {
  std::string r;
  std::getline(in, r);
  const size_t a = r.find_first_not_of(" \t");
  return a == std::string::npos ? "" : r.substr(a);
}

constexpr int32_t kMainGroup = 15001, kMainDictionary = 2902;

struct Pack {
  int32_t texts = 2903;
  std::map<int32_t, std::vector<VoiceGroupVoice>> groups;       // by resource id
  std::map<int32_t, std::vector<DictionaryRecord>> dictionaries;  // by resource id
  std::map<int, std::string> textItems;
  std::map<int, std::vector<int16_t>> recordings;  // id -> 11025 Hz mono
  int16_t timing[engspkr::kTimingVoices][engspkr::kTimingPauseIds] = {};
};

// Speaks a text with espeak-ng; 11025 Hz mono, the silence around it trimmed.
std::vector<int16_t> Speak(const std::string& text, const std::string& voice, int pitch) {
  const std::string wav = "mkvoice_" + std::to_string(getpid()) + ".wav";
  std::string quoted;
  for (char c : text)
    if (std::isalnum(static_cast<unsigned char>(c)) || c == ' ' || c == ',' || c == '.' || c == '-') quoted += c;
  const std::string command = "espeak-ng -s 165 -v " + voice + " -p " + std::to_string(pitch) + " -w " + wav +
                              " \"" + quoted + "\"";
  if (std::system(command.c_str()) != 0) Fail("espeak-ng could not speak \"" + text + "\"");
  std::ifstream f(wav, std::ios::binary);
  Bytes image((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  std::remove(wav.c_str());
  const uint8_t* data = nullptr;
  uint32_t bytes = 0, frames = 0;
  SoundFormat fmt;
  if (SndCrackHeader(image.data(), static_cast<uint32_t>(image.size()), &data, &bytes, &frames, &fmt) != kSndHeaderOk ||
      fmt.bitsPerSample != 16 || fmt.channels != 1)
    Fail("espeak-ng gave no 16-bit mono WAVE for \"" + text + "\"");
  std::vector<int16_t> in(frames);
  std::memcpy(in.data(), data, frames * 2);
  // Down to 11025 Hz by averaging pairs (espeak-ng speaks at 22050 Hz).
  const int step = fmt.framesPerSecond == 22050 ? 2 : 1;
  std::vector<int16_t> out;
  for (size_t i = 0; i + step <= in.size(); i += step) {
    int32_t sum = 0;
    for (int k = 0; k < step; ++k) sum += in[i + k];
    out.push_back(static_cast<int16_t>(sum / step));
  }
  size_t a = 0, b = out.size();
  while (a < b && std::abs(out[a]) < 300) ++a;
  while (b > a && std::abs(out[b - 1]) < 300) --b;
  return std::vector<int16_t>(out.begin() + static_cast<long>(a), out.begin() + static_cast<long>(b));
}

Pack ReadSource(const std::string& path) {
  std::ifstream f(path);
  if (!f) Fail("cannot read " + path);
  Pack p;
  struct VoiceSpec {
    int n;
    std::string speech;
    int pitch;
    int first;
    std::string name;
    int32_t group;
    size_t record;  // its record in the group
  };
  std::vector<VoiceSpec> specs;
  struct Word {
    int fragment;
    std::string text;
    int hz = 0, ms = 0;
    int32_t group, dictionary;
  };
  std::vector<Word> words;
  std::string line;
  int lineNo = 0;
  int32_t group = kMainGroup, dictionary = kMainDictionary;
  VoiceGroupVoice* open = nullptr;
  int pcmId = -1;
  size_t pcmLeft = 0;
  bool borrowed = false;
  auto addWord = [&](const std::string& key, std::istringstream& in, int32_t dict) {
    Word w;
    w.fragment = static_cast<int>(Number(in, "the fragment", 0, 0x7FFFFFFF));
    if (key == "word") {
      w.text = Rest(in);
      if (w.text.empty()) Fail("a word needs its text");
    } else {
      w.hz = static_cast<int>(Number(in, "the frequency", 20, 5000));
      w.ms = static_cast<int>(Number(in, "the length", 10, 5000));
    }
    w.group = group;
    w.dictionary = dict;
    words.push_back(w);
  };
  while (std::getline(f, line)) {
    ++lineNo;
    g_where = path + ":" + std::to_string(lineNo) + ": ";
    if (const size_t h = line.find('#'); h != std::string::npos && line.rfind("text ", 0) != 0 &&
                                         line.rfind("word ", 0) != 0)
      line.resize(h);
    std::istringstream in(line);
    std::string key;
    if (!(in >> key)) continue;
    if (pcmLeft) {
      // Hex samples of a dump.
      std::istringstream hex(line);
      std::string t;
      while (hex >> t && pcmLeft) {
        p.recordings[pcmId].push_back(static_cast<int16_t>(std::strtol(t.c_str(), nullptr, 16)));
        --pcmLeft;
      }
      continue;
    }
    if (key == "group") {
      group = static_cast<int32_t>(Number(in, "the group id", 1, 65535));
      open = nullptr;
    } else if (key == "dictionary") {
      dictionary = static_cast<int32_t>(Number(in, "the dictionary id", 1, 65535));
      p.dictionaries[dictionary];
    } else if (key == "texts") {
      p.texts = static_cast<int32_t>(Number(in, "the texts id", 1, 65535));
    } else if (key == "voice") {
      VoiceSpec s;
      s.n = static_cast<int>(Number(in, "the voice number", 0, 29));
      if (!(in >> s.speech)) Fail("the speech voice is missing");
      s.pitch = static_cast<int>(Number(in, "the pitch", 0, 99));
      s.first = static_cast<int>(Number(in, "the first recording id", 1, 32000));
      VoiceGroupVoice v;
      v.voice = s.n;
      std::string flag;
      while (in >> flag) {
        if (flag == "selectable") {
          v.selectable = true;
        } else if (flag == "name") {
          s.name = Rest(in);
          if (s.name.empty()) Fail("a name needs its text");
        } else {
          Fail("unknown flag " + flag);
        }
      }
      for (const VoiceSpec& o : specs)
        if (o.n == s.n) Fail("voice " + std::to_string(s.n) + " is given twice");
      s.group = group;
      s.record = p.groups[group].size();
      specs.push_back(s);
      p.groups[group].push_back(v);
    } else if (key == "pause") {
      if (specs.empty()) Fail("a pause needs a voice before it");
      const auto code = static_cast<int32_t>(Number(in, "the code", -5, -1));
      if (code == -5) Fail("-5 closes the pause table and is no code");
      p.groups[specs.back().group][specs.back().record].pauses.emplace_back(
          code, static_cast<int32_t>(Number(in, "the pause", 0, 100000)));
    } else if (key == "word" || key == "tone") {
      addWord(key, in, dictionary);
    } else if (key == "words") {
      // Another source's words and tones, recorded into this group only:
      // its dictionaries and captions stay that source's pack's.
      std::string other = Rest(in);
      if (other.empty()) Fail("words needs the source it takes them from");
      if (other[0] != '/' && path.find('/') != std::string::npos) other = path.substr(0, path.rfind('/') + 1) + other;
      std::ifstream o(other);
      if (!o) Fail("cannot read " + other);
      const std::string here = g_where;
      std::string l;
      for (int n = 1; std::getline(o, l); ++n) {
        g_where = other + ":" + std::to_string(n) + ": ";
        std::istringstream oin(l);
        std::string k;
        if (oin >> k && (k == "word" || k == "tone")) addWord(k, oin, -1);
      }
      g_where = here;
      borrowed = true;
    } else if (key == "timing" || key == "timingrec") {
      std::vector<int> voices;
      long first = 0, last = 0;
      if (key == "timingrec") {
        voices.push_back(static_cast<int>(Number(in, "the voice", 0, engspkr::kTimingVoices - 1)));
        first = last = Number(in, "the pause id", 0, engspkr::kTimingPauseIds - 1);
      } else {
        for (const VoiceSpec& sp : specs)
          if (sp.n < engspkr::kTimingVoices) voices.push_back(sp.n);
        if (voices.empty()) Fail("timing needs the voices before it");
        std::string ids;
        in >> ids;
        const size_t dash = ids.find('-', 1);
        std::istringstream a(ids.substr(0, dash)), b(dash == std::string::npos ? ids : ids.substr(dash + 1));
        first = Number(a, "the first pause id", 0, engspkr::kTimingPauseIds - 1);
        last = Number(b, "the last pause id", first, engspkr::kTimingPauseIds - 1);
      }
      const auto ms = static_cast<int16_t>(Number(in, "the pause", 0, 32767));
      for (int v : voices)
        for (long id = first; id <= last; ++id) p.timing[v][id] = ms;
    } else if (key == "voicerec") {
      VoiceGroupVoice v;
      v.voice = static_cast<int32_t>(Number(in, "the voice number", 0, 29));
      std::string t;
      while (in >> t) {
        if (t == "selectable") {
          v.selectable = true;
        } else if (t == "redirect") {
          v.redirectTarget = static_cast<int32_t>(Number(in, "the target", 0, 0x7FFFFFFF));
          v.redirectValue = static_cast<int16_t>(Number(in, "the value", -32768, 32767));
        } else if (t == "value") {
          const auto bits = static_cast<int32_t>(Number(in, "the value", -0x7FFFFFFFL - 1, 0x7FFFFFFF));
          v.hasValue = true;
          std::memcpy(&v.value, &bits, 4);
        } else if (t == "name") {
          v.nameRef = static_cast<uint32_t>(Number(in, "the name", 1, 0xFFFFFFFFL));
        } else {
          Fail("unknown voice field " + t);
        }
      }
      p.groups[group].push_back(v);
      open = &p.groups[group].back();
    } else if (key == "pauses" || key == "phrase") {
      if (!open) Fail(key + " belongs inside a voicerec");
      if (key == "pauses") {
        long code;
        while (in >> code) open->pauses.emplace_back(static_cast<int32_t>(code), static_cast<int32_t>(Number(in, "the pause", 0, 100000)));
      } else {
        std::pair<int32_t, std::vector<int16_t>> ph;
        ph.first = static_cast<int32_t>(Number(in, "the fragment", 0, 0x7FFFFFFF));
        long r;
        while (in >> r) ph.second.push_back(static_cast<int16_t>(r));
        open->phrases.push_back(ph);
      }
    } else if (key == "end") {
      open = nullptr;
    } else if (key == "entry") {
      DictionaryRecord d;
      d.id = static_cast<int32_t>(Number(in, "the fragment", -0x7FFFFFFFL, 0x7FFFFFFF));
      d.text = static_cast<uint32_t>(Number(in, "the text reference", 0, 0xFFFFFFFFL));
      long l;
      while (in >> l) d.lengths.push_back(static_cast<int16_t>(l));
      p.dictionaries[dictionary].push_back(d);
    } else if (key == "text") {
      const int index = static_cast<int>(Number(in, "the index", 0, 65535));
      p.textItems[index] = Rest(in);
    } else if (key == "pcm") {
      pcmId = static_cast<int>(Number(in, "the id", 1, 65535));
      if (Number(in, "the rate", 11025, 11025) != 11025) Fail("recordings are 11025 Hz");
      pcmLeft = static_cast<size_t>(Number(in, "the frames", 1, 10000000));
      p.recordings[pcmId].clear();
    } else {
      Fail("unknown line " + key);
    }
  }
  g_where.clear();
  if (pcmLeft) Fail(path + ": a recording is cut short");
  if (p.dictionaries.empty() && !borrowed) p.dictionaries[kMainDictionary];
  // Expand the spoken words: every voice records every word.
  int textIndex = static_cast<int>(p.textItems.size());
  std::map<int, int> textOf;
  for (const Word& w : words) {
    if (!w.text.empty() && w.dictionary >= 0) {
      textOf[w.fragment] = textIndex;
      p.textItems[textIndex++] = w.text;
    }
  }
  for (const VoiceSpec& s : specs) {
    if (!s.name.empty()) {
      p.groups[s.group][s.record].nameRef = MakeRef(static_cast<uint16_t>(p.texts), static_cast<uint16_t>(textIndex));
      p.textItems[textIndex++] = s.name;
    }
  }
  // Each group holds the recordings of its words, for every voice in the
  // order the voices were given.
  for (const VoiceSpec& s : specs) {
    for (size_t k = 0; k < words.size(); ++k) {
      const Word& w = words[k];
      const int id = s.first + static_cast<int>(k);
      p.recordings[id] = w.text.empty() ? SynthTone(w.hz, w.ms, 0.4) : Speak(w.text, s.speech, s.pitch);
      std::vector<VoiceGroupVoice>& g = p.groups[w.group];
      VoiceGroupVoice* rec = w.group == s.group ? &g[s.record] : nullptr;
      for (VoiceGroupVoice& r : g)
        if (!rec && r.voice == s.n) rec = &r;
      if (!rec) {
        VoiceGroupVoice v;
        v.voice = s.n;
        g.push_back(v);
        rec = &g.back();
      }
      rec->phrases.push_back({w.fragment, {static_cast<int16_t>(id)}});
    }
  }
  for (const Word& w : words) {
    DictionaryRecord d;
    d.id = w.fragment;
    if (w.dictionary < 0) continue;
    d.text = w.text.empty() ? 0 : MakeRef(static_cast<uint16_t>(p.texts), static_cast<uint16_t>(textOf[w.fragment]));
    for (const VoiceSpec& s : specs) {
      const size_t frames = p.recordings[s.first + static_cast<int>(&w - words.data())].size();
      d.lengths.push_back(static_cast<int16_t>((frames * 10 + 11025 / 2) / 11025));
    }
    if (d.text && w.dictionary >= 0) p.dictionaries[w.dictionary].push_back(d);
  }
  return p;
}

Bytes Build(const Pack& p) {
  std::vector<ResWriteItem> items;
  for (auto& [id, voices] : p.groups) items.push_back({static_cast<uint16_t>(id), 0, 0, VoiceSoundGroupWrite(voices)});
  for (auto& [id, records] : p.dictionaries)
    items.push_back({static_cast<uint16_t>(id), 0, 0, SampleDictionaryWrite(records)});
  if (!p.textItems.empty()) {
    std::vector<Bytes> parts;
    for (auto& [i, t] : p.textItems) {
      if (i != static_cast<int>(parts.size())) Fail("the texts must be numbered from 0 without gaps");
      Bytes b(t.begin(), t.end());
      b.push_back(0);
      parts.push_back(b);
    }
    items.push_back({static_cast<uint16_t>(p.texts), 0x02, 0, ResBuildCompound(parts)});
  }
  for (auto& [id, pcm] : p.recordings) items.push_back({static_cast<uint16_t>(id), 0, 0, SoundWaveImage(pcm, 11025)});
  std::sort(items.begin(), items.end(), [](const ResWriteItem& a, const ResWriteItem& b) { return a.id < b.id; });
  for (size_t i = 1; i < items.size(); ++i)
    if (items[i].id == items[i - 1].id) Fail("resource " + std::to_string(items[i].id) + " is given twice");
  Bytes file;
  std::string error;
  if (!ResBuildFile(items, "aerolune2 demo voice pack", &file, &error)) Fail(error);
  return file;
}

Bytes Locked(uint32_t id) {
  auto* d = static_cast<const uint8_t*>(ResLock(id));
  if (!d) return {};
  Bytes b(d, d + ResSize(id));
  ResUnlockById(id);
  return b;
}

// The pause table as the voice library reads it: one line per pause that is
// not 0, voice by voice.
void WriteTiming(const Pack& p, const char* path) {
  std::FILE* f = std::fopen(path, "w");
  if (!f) Fail(std::string("cannot write ") + path);
  for (int v = 0; v < engspkr::kTimingVoices; ++v)
    for (int id = 0; id < engspkr::kTimingPauseIds; ++id)
      if (p.timing[v][id]) std::fprintf(f, "%d %d %d\n", v, id, p.timing[v][id]);
  std::fclose(f);
}

int Dump(const char* in, const char* out, const char* timing) {
  ResSystemInit();
  if (!ResFileIsValid(in)) Fail(std::string(in) + ": not a resource file");
  const int slot = ResOpenResFile(in, 0, false);
  std::vector<uint32_t> ids(4096);
  ids.resize(static_cast<size_t>(ResSlotIds(slot, ids.data(), static_cast<int>(ids.size()))));
  std::FILE* f = std::fopen(out, "w");
  if (!f) Fail(std::string("cannot write ") + out);
  std::fprintf(f, "# dumped by mkvoice from %s\n", in);
  int32_t texts = -1;
  Pack p;
  std::string error;
  for (uint32_t id : ids) {
    const Bytes b = Locked(id);
    const uint8_t* data = nullptr;
    uint32_t bytes = 0, frames = 0;
    SoundFormat fmt;
    if (SndCrackHeader(b.data(), static_cast<uint32_t>(b.size()), &data, &bytes, &frames, &fmt) == kSndHeaderOk) continue;
    // An empty dictionary reads as an empty group too: a group has voices.
    // A dictionary's first fragment id is no voice number (0 to 29), so it
    // never reads as a group.
    std::vector<VoiceGroupVoice> probe;
    std::vector<DictionaryRecord> records;
    if (VoiceSoundGroupRead(b, &probe, &error) && !probe.empty()) {
      p.groups[static_cast<int32_t>(id)] = probe;
    } else if (SampleDictionaryRead(b, &records, &error)) {
      p.dictionaries[static_cast<int32_t>(id)] = records;
    } else if (texts < 0) {
      texts = static_cast<int32_t>(id);
    } else {
      Fail(std::string(in) + ": resource " + std::to_string(id) + " is no sound, group, dictionary or the texts");
    }
  }
  if (p.groups.empty() || p.dictionaries.empty()) Fail(std::string(in) + ": no sound group or no dictionary");
  if (texts >= 0) std::fprintf(f, "texts %d\n", texts);
  for (auto& [group, voices] : p.groups) {
    std::fprintf(f, "group %d\n", group);
    for (const VoiceGroupVoice& v : voices) {
      std::fprintf(f, "voicerec %d", v.voice);
      if (v.selectable) std::fprintf(f, " selectable");
      if (v.redirectTarget >= 0) std::fprintf(f, " redirect %d %d", v.redirectTarget, v.redirectValue);
      if (v.hasValue) {
        int32_t bits;
        std::memcpy(&bits, &v.value, 4);
        std::fprintf(f, " value %d", bits);
      }
      if (v.nameRef) std::fprintf(f, " name %u", v.nameRef);
      std::fprintf(f, "\n");
      if (!v.pauses.empty()) {
        std::fprintf(f, "  pauses");
        for (auto& [c, ms] : v.pauses) std::fprintf(f, " %d %d", c, ms);
        std::fprintf(f, "\n");
      }
      for (auto& [fragment, recs] : v.phrases) {
        std::fprintf(f, "  phrase %d", fragment);
        for (int16_t r : recs) std::fprintf(f, " %d", r);
        std::fprintf(f, "\n");
      }
      std::fprintf(f, "end\n");
    }
  }
  for (auto& [dict, entries] : p.dictionaries) {
    std::fprintf(f, "dictionary %d\n", dict);
    for (const DictionaryRecord& d : entries) {
      std::fprintf(f, "entry %d %u", d.id, d.text);
      for (int16_t l : d.lengths) std::fprintf(f, " %d", l);
      std::fprintf(f, "\n");
    }
  }
  if (texts >= 0) {
    for (int i = 0;; ++i) {
      const Ref ref = MakeRef(static_cast<uint16_t>(texts), static_cast<uint16_t>(i));
      auto* t = static_cast<const char*>(RefLock(ref));
      if (!t) {
        ResUnlockById(ref >> 16);
        break;
      }
      std::fprintf(f, "text %d %.*s\n", i, static_cast<int>(strnlen(t, RefSize(ref))), t);
      ResUnlockById(ref >> 16);
    }
  }
  for (uint32_t id : ids) {
    const Bytes b = Locked(id);
    const uint8_t* data = nullptr;
    uint32_t bytes = 0, frames = 0;
    SoundFormat fmt;
    if (SndCrackHeader(b.data(), static_cast<uint32_t>(b.size()), &data, &bytes, &frames, &fmt) != kSndHeaderOk) continue;
    if (fmt.framesPerSecond != 11025 || fmt.bitsPerSample != 16 || fmt.channels != 1)
      Fail(std::string(in) + ": resource " + std::to_string(id) + " is not 11025 Hz 16-bit mono");
    std::fprintf(f, "pcm %u 11025 %u\n", id, frames);
    for (uint32_t i = 0; i < frames; ++i) {
      const auto s = static_cast<uint16_t>(data[2 * i] | data[2 * i + 1] << 8);
      std::fprintf(f, "%04x%c", s, (i % 16 == 15 || i + 1 == frames) ? '\n' : ' ');
    }
  }
  if (timing) {
    // Read by the library's own reader.
    if (!engspkr::LoadTimingDataFrom(timing)) Fail(std::string("cannot read ") + timing);
    for (int v = 0; v < engspkr::kTimingVoices; ++v)
      for (int id = 0; id < engspkr::kTimingPauseIds; ++id)
        if (engspkr::timing_data[v][id]) std::fprintf(f, "timingrec %d %d %d\n", v, id, engspkr::timing_data[v][id]);
  }
  std::fclose(f);
  ResSystemTerm();
  return 0;
}


// The fragments a pack set records, voice by voice (a redirected voice
// speaks its target's), and the caption texts of its dictionaries.
struct Recorded {
  std::map<int32_t, std::set<int32_t>> phrases;
  std::map<int32_t, int32_t> redirect;
  std::map<int32_t, std::string> text;
};

int Check(const char* trace, const std::vector<const char*>& packs) {
  ResSystemInit();
  Recorded r;
  std::string error;
  for (const char* pack : packs) {
    if (!ResFileIsValid(pack)) Fail(std::string(pack) + ": not a resource file");
    const int slot = ResOpenResFile(pack, 0, false);
    std::vector<uint32_t> ids(4096);
    ids.resize(static_cast<size_t>(ResSlotIds(slot, ids.data(), static_cast<int>(ids.size()))));
    for (uint32_t id : ids) {
      const Bytes b = Locked(id);
      // Recordings are looked at no further (the sound reader would call
      // every group and dictionary an unknown sound).
      if (b.size() >= 12 && std::memcmp(b.data(), "RIFF", 4) == 0) continue;
      std::vector<VoiceGroupVoice> group;
      std::vector<DictionaryRecord> records;
      if (VoiceSoundGroupRead(b, &group, &error) && !group.empty()) {
        for (const VoiceGroupVoice& v : group) {
          if (v.redirectTarget >= 0) r.redirect[v.voice] = v.redirectTarget;
          for (const auto& ph : v.phrases) r.phrases[v.voice].insert(ph.first);
        }
      } else if (SampleDictionaryRead(b, &records, &error)) {
        for (const DictionaryRecord& d : records) {
          if (!d.text) continue;
          auto* t = static_cast<const char*>(RefLock(d.text));
          if (t) r.text[d.id] = std::string(t, strnlen(t, RefSize(d.text)));
          ResUnlockById(d.text >> 16);
        }
      }
    }
  }
  std::FILE* f = std::fopen(trace, "r");
  if (!f) Fail(std::string("cannot read the trace ") + trace);
  std::set<std::pair<int32_t, int32_t>> told;
  int missing = 0, lineNo = 0;
  char buf[8192];
  while (std::fgets(buf, sizeof buf, f)) {
    ++lineNo;
    const char* at = std::strstr(buf, " voice say voice=");
    if (!at) continue;
    char* end = nullptr;
    const long voice = std::strtol(at + 17, &end, 10);
    const char* list = std::strstr(end, "fragments=");
    if (end == at + 17 || !list) {
      std::fprintf(stderr, "mkvoice: %s:%d: a voice line without its voice or fragments is skipped\n", trace, lineNo);
      continue;
    }
    int32_t speaks = static_cast<int32_t>(voice);
    if (auto it = r.redirect.find(speaks); it != r.redirect.end()) speaks = it->second;
    const std::set<int32_t>& has = r.phrases[speaks];
    for (const char* p = list + 10; *p >= '0' && *p <= '9';) {
      const auto id = static_cast<int32_t>(std::strtol(p, &end, 10));
      p = *end == ',' ? end + 1 : end;
      if (has.count(id) || !told.insert({static_cast<int32_t>(voice), id}).second) continue;
      ++missing;
      auto t = r.text.find(id);
      std::printf("missing voice %ld fragment %d \"%s\" (first at trace line %d)\n", voice, id,
                  t == r.text.end() ? "" : t->second.c_str(), lineNo);
    }
  }
  std::fclose(f);
  std::printf("%d missing\n", missing);
  ResSystemTerm();
  return missing ? 1 : 0;
}

}  // namespace

int main(int argc, char** argv) {
  if ((argc == 4 || argc == 5) && std::strcmp(argv[1], "build") == 0) {
    const auto p = std::make_unique<Pack>(ReadSource(argv[2]));
    const Bytes file = Build(*p);
    std::FILE* f = std::fopen(argv[3], "wb");
    if (!f || std::fwrite(file.data(), 1, file.size(), f) != file.size()) Fail(std::string("cannot write ") + argv[3]);
    std::fclose(f);
    if (argc == 5) WriteTiming(*p, argv[4]);
    return 0;
  }
  if ((argc == 4 || argc == 5) && std::strcmp(argv[1], "dump") == 0) return Dump(argv[2], argv[3], argc == 5 ? argv[4] : nullptr);
  if (argc >= 4 && std::strcmp(argv[1], "check") == 0)
    return Check(argv[2], std::vector<const char*>(argv + 3, argv + argc));
  std::fprintf(stderr,
               "usage: mkvoice build <source.txt> <out.res> [<timing.txt>] | dump <pack.res> <out.txt> [<timing.txt>]"
               " | check <trace> <pack.res>...\n");
  return 2;
}
