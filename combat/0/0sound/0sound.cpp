/*
 * Loads WAV samples into platform buffers and plays effects, speech and music from them, with one
 * shared state, g_sound, behind it all. SoundInit opens the device and runs the script, whose
 * commands name the table entries; each named file is then parsed and copied into a buffer. Effect
 * voices play on duplicates of those table buffers, while speech and music samples own theirs.
 * Levels of 0..256 pass through a logarithmic table before they reach the platform. Playing needs
 * a working device, whereas the release calls look only at whether the device is still open, so
 * buffers can be freed after an error too.
 */
#include "0sound/0sound.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>

#include "0error/0error.h"
#include "0file/0file.h"
#include "0script/0script.h"
#include "0trace/0trace.h"
#include "platform/msgbox.h"

// Ids run from 0 to 43 without a gap, but id 10 has two names. From SFX_WHEEL_GROUND2 on, an
// entry's position is therefore one more than its id, so look ids up by the id field and not by
// position.
const SfxIdName kSfxIdNames[] = {
    {"SFX_AFTERBURNER_LOOP", 0},   {"SFX_AFTERBURNER_START", 1},  {"SFX_EJECT", 2},
    {"SFX_PLANE_ENGINE", 3},       {"SFX_LANDING_GEAR", 4},       {"SFX_PLANE_ENGINE_START", 5},
    {"SFX_PLANE_ENGINE_STOP", 6},  {"SFX_WEAPONS_DOOR", 7},       {"SFX_WHEEL_RWAY1", 8},
    {"SFX_WHEEL_RWAY2", 9},        {"SFX_WHEEL_GROUND1", 10},     {"SFX_WHEEL_GROUND2", 10},
    {"SFX_FLARE_CHAFF", 11},       {"SFX_GUNSHOT_GROUND", 12},    {"SFX_GUNSHOT_OBJECT", 13},
    {"SFX_GUNSHOT_WATER", 14},     {"SFX_MISSILE_FLYING", 15},    {"SFX_MISSILE_RELEASE", 16},
    {"SFX_PLANE_GUN", 17},         {"SFX_SAM_FIRE", 18},          {"SFX_AAG_STATIONARY", 19},
    {"SFX_AAG_TANK", 20},          {"SFX_EXPLO_BIG", 21},         {"SFX_EXPLO_MEDIUM", 22},
    {"SFX_EXPLO_SMALL", 23},       {"SFX_WATEREXPLO_BIG", 24},    {"SFX_WATEREXPLO_MEDIUM", 25},
    {"SFX_AAA_EXPLOAIR", 26},      {"SFX_PLANE_EXPLOAIR", 27},    {"SFX_TANK_DRIVING", 28},
    {"SFX_TRUCK_DRIVING", 29},     {"SFX_SLOWCAR_DRIVING", 30},   {"SFX_BOAT_DRIVING", 31},
    {"SFX_HELICOPTER", 32},        {"SFX_MFD_BUTTON", 33},        {"SFX_TARGET_CYCLE", 34},
    {"SFX_TARGET_LOCK", 35},       {"SFX_SENSOR_LOCK", 36},       {"SFX_PULLUP", 37},
    {"SFX_SHOOT", 38},             {"SFX_WARNING_SOUND", 39},     {"SFX_AMB_THUNDER", 40},
    {"SFX_AMB_WIND", 41},          {"SFX_MULTI_REFUEL", 42},      {"SFX_MULTI_GLADMELDING", 43},
};
const int kSfxIdNameCount = int(sizeof kSfxIdNames / sizeof kSfxIdNames[0]);

namespace {

constexpr const char* kSource = "../0/0sound";

// `initialised` says that the device is open, `failed` that a reported error has switched sound
// off. They are separate so that SoundRelease still frees the device and buffers after a failure.
struct Sound {
  platform::SoundDevice* device = nullptr;
  bool initialised = false;
  bool failed = false;
  // SoundInit and SoundRelease leave these settings alone, so they survive a restart of the layer.
  int32_t mute = 0, reverseStereo = 0, effectsOn = 1, speechOn = 1, musicOn = 1;
  int32_t effectsVolume = 256, speechVolume = 256, musicVolume = 256;
  SoundTableEntry table[kSoundTableSize];
  std::vector<uint8_t> tableData[kSoundTableSize];  // kept to refill a buffer
  int32_t volume[257] = {};
  std::string lastBox;
};

Sound g_sound;

// The factor is 1/ln 2, so an entry is 1000 * log2(i / 256) and each halving of the level costs
// 1000: level 256 gives 0, 128 about -1000 and 1 about -8000. Level 0 has no logarithm and is
// pinned to -10000, the silent end of the DirectSound scale.
void BuildVolumeTable(int32_t* t) {
  t[0] = -10000;
  for (int i = 1; i <= 256; ++i) t[i] = int32_t(1000.0 * std::log(i / 256.0) * 1.4426950408888495);
}

int32_t Clamp(int32_t v, int32_t lo, int32_t hi) { return v < lo ? lo : v > hi ? hi : v; }

// Building the value from bytes works at odd offsets and on hosts of either byte order. The top
// byte is made unsigned before the shift, as 0x80 or more shifted by 24 would not fit a signed
// int.
uint32_t Le32(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | uint32_t(p[3]) << 24; }
uint16_t Le16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }
void Put32(std::vector<uint8_t>& v, uint32_t x) {
  for (int i = 0; i < 4; ++i) v.push_back(uint8_t(x >> (8 * i)));
}
void Put16(std::vector<uint8_t>& v, uint16_t x) {
  v.push_back(uint8_t(x));
  v.push_back(uint8_t(x >> 8));
}

platform::PcmFormat Pcm(const WaveFormat& f) {
  return platform::PcmFormat{f.samplesPerSec, f.bitsPerSample, f.channels};
}

// Reads "SAMPLES\<name>.WAV" whole; false (and a fault) when it is missing or damaged.
bool ReadSample(const char* name, std::vector<uint8_t>* bytes, WavInfo* info, std::string* fault) {
  if (!FileFind(nullptr, "SAMPLES\\", name, ".WAV")) {
    *fault = "the file is missing";
    return false;
  }
  const int size = FileSize("SAMPLES\\", name, ".WAV");
  // A size of zero or less becomes an empty vector here and is refused on the next line, so a
  // negative size never turns into a huge allocation.
  bytes->assign(size_t(size > 0 ? size : 0), 0);
  if (size <= 0 || FileRead(bytes->data(), "SAMPLES\\", name, ".WAV", size, 1) != 0) {
    *fault = "the file cannot be read";
    return false;
  }
  // The parsed info holds an offset into `bytes`, so the caller needs both together until it has
  // copied the samples out.
  return WavParse(bytes->data(), bytes->size(), info, fault);
}

void WarnSample(const char* name, const std::string& fault) {
  ReportWarning(ErrorFormat("SAMPLES\\%s.WAV: %s; the sound stays silent", name, fault.c_str()).c_str());
}

// Copies the samples into a buffer of their size; on failure the buffer is released.
bool Fill(platform::SoundBuffer*& buffer, const uint8_t* data, uint32_t size) {
  platform::SoundLock lock;
  // A null buffer counts as a failure like the others, so the result of CreateBuffer can be passed
  // in unchecked. The pointer is taken by reference so that the caller's copy becomes null too
  // when the buffer is released.
  if (!buffer || size > platform::SoundBufferBytes(buffer) ||
      !platform::SoundBufferLock(buffer, 0, size, &lock)) {
    if (buffer) platform::SoundBufferRelease(buffer);
    buffer = nullptr;
    return false;
  }
  // A lock on a circular buffer can come back as two pieces; the second continues the source where
  // the first stopped, and its size is 0 when there was no wrap.
  std::memcpy(lock.part1, data, lock.bytes1);
  if (lock.bytes2) std::memcpy(lock.part2, data + lock.bytes1, lock.bytes2);
  platform::SoundBufferUnlock(buffer, lock);
  return true;
}

platform::SoundBuffer* CreateBuffer(const WaveFormat& format, uint32_t bytes) {
  platform::SoundBufferDesc desc;
  desc.format = Pcm(format);
  desc.bytes = bytes;
  platform::SoundBuffer* b = platform::SoundBufferCreate(g_sound.device, desc);
  // DSERR_BADFORMAT shows its box but does not set `failed`, so one sample that gets no buffer
  // leaves the rest of the sound working.
  if (!b) SoundReportError(DSERR_BADFORMAT, kSource, __LINE__);
  return b;
}

// ---- The sound table script --------------------------------------------------

int32_t DefineSound(Script* script, ScriptSymbol*, const char*& cursor) {
  // Reading moves the cursor on, so the start of the arguments is kept for the error messages to
  // point at.
  const char* at = cursor;
  const int32_t index = ScriptReadInt(script, cursor);
  ScriptError(index >= 0 && index < kSoundTableSize,
              "SAMPLES\\SFX.DSC: DefineSound index outside 0..149", at);
  char name[64];
  ScriptReadString(name, cursor, sizeof name, script);
  // The table's name field has 9 bytes, 8 characters and the terminator. This check must stay
  // ahead of the copy below, which takes the name's own length.
  ScriptError(std::strlen(name) <= 8, "SAMPLES\\SFX.DSC: DefineSound name longer than 8 characters", at);
  std::memcpy(g_sound.table[index].name, name, std::strlen(name) + 1);
  return 0;
}

// The effects read their definitions themselves; here the values are passed over.
int32_t SkipDefineSfx(Script* script, ScriptSymbol*, const char*& cursor) {
  // Each read leaves the cursor on the comma before the next value, so the number of values need
  // not be known: an effect with two voices has 3 + 2 * 4 = 11 of them.
  ScriptReadInt(script, cursor);
  while (*cursor == ',') ScriptReadInt(script, cursor);
  return 0;
}

void LoadTable() {
  if (!FileFind(nullptr, "SAMPLES\\", "SFX", ".DSC")) {
    // Without definitions the game runs without effects rather than asking for
    // the disc; a data set without samples is a quiet one, so only the trace says so.
    GameTrace("warning", "SAMPLES\\SFX.DSC is missing: no sound effects");
    return;
  }
  // Owned, so a script error that unwinds (in tests) frees it.
  std::unique_ptr<Script, void (*)(Script*)> owned(
      ScriptOpen("SAMPLES\\", kSfxIdNameCount + 4, "SFX", ".DSC"), &ScriptClose);
  Script* s = owned.get();
  // The count given to ScriptOpen equals the symbols added here: one for each effect name plus two
  // commands and two flag constants. Keep it in step when adding another.
  ScriptAddCommand(s, "DefineSound", &DefineSound);
  ScriptAddCommand(s, "DefineSFX", &SkipDefineSfx);
  // The names only have to be known for the DefineSFX lines to parse; SkipDefineSfx drops the
  // values, so 0 does for all of them.
  for (int i = 0; i < kSfxIdNameCount; ++i) ScriptDefineConst(s, kSfxIdNames[i].name, 0);
  ScriptDefineConst(s, "LOOPING", 1);
  ScriptDefineConst(s, "SPEECH", 8);
  ScriptRun(s);
  owned.reset();
  // Samples are loaded only after the whole script has run, so when an index is defined twice just
  // the last name is read from disk.
  for (int i = 0; i < kSoundTableSize; ++i) {
    SoundTableEntry& e = g_sound.table[i];
    if (!e.name[0]) continue;
    std::vector<uint8_t> bytes;
    WavInfo info;
    std::string fault;
    // A sample that fails keeps its name but gets no buffer, and SoundTableGet then reports the
    // index as null. The other entries still load.
    if (!ReadSample(e.name, &bytes, &info, &fault)) {
      WarnSample(e.name, fault);
      continue;
    }
    e.format = info.format;
    e.dataSize = info.dataSize;
    e.buffer = CreateBuffer(info.format, info.dataSize);
    g_sound.tableData[i].assign(bytes.begin() + long(info.dataOffset),
                                bytes.begin() + long(info.dataOffset + info.dataSize));
    if (!Fill(e.buffer, g_sound.tableData[i].data(), e.dataSize)) g_sound.tableData[i].clear();
  }
}

// The clamp matters for speech, where the caller's level is not bounded: a speech volume of 256
// with level 300 gives 300, which reads entry 256.
int32_t Attenuation(int32_t level) { return g_sound.mute ? -10000 : g_sound.volume[Clamp(level, 0, 256)]; }

}  // namespace

// ---- WAV files ------------------------------------------------------------------

bool WavParse(const uint8_t* b, size_t size, WavInfo* info, std::string* fault) {
  *info = WavInfo{};
  // Info is reset at the start, but a failure further on can leave it partly filled, so its fields
  // count only when the result is true.
  auto fail = [&](const char* why) {
    *fault = why;
    return false;
  };
  // The size test comes first, so the comparisons after it never read beyond a file shorter than
  // the 12-byte header.
  if (size < 12 || std::memcmp(b, "RIFF", 4) != 0 || Le32(b + 4) == 0 || std::memcmp(b + 8, "WAVE", 4) != 0)
    return fail("not a RIFF WAVE file");
  // The walk ends at the RIFF size or at the end of the file, whichever comes first.
  const size_t end = std::min<size_t>(size, size_t(Le32(b + 4)) + 8);
  // The first "data" chunk wins and later ones are passed over, while a later "fmt " chunk
  // replaces an earlier one. The two may come in either order, as they are judged together after
  // the walk.
  bool haveFormat = false, haveData = false;
  size_t at = 12;
  // A chunk header takes 8 bytes, so a shorter tail ends the walk without an error. So does a
  // missing pad byte after an odd last chunk, which leaves `at` one past the end.
  while (at + 8 <= end) {
    const uint8_t* c = b + at;
    // The length comes from the file and may be anything up to 2^32 - 1. It is compared with the
    // bytes left, a subtraction the loop condition keeps from going below zero, so no sum can
    // wrap.
    const uint32_t length = Le32(c + 4);
    // A chunk that claims more bytes than the file holds is damage, not a short read.
    if (length > end - at - 8) return fail("a chunk runs past the end of the file");
    if (std::memcmp(c, "fmt ", 4) == 0) {
      if (length < 16) return fail("the \"fmt \" chunk is too short");
      WaveFormat& f = info->format;
      f.formatTag = Le16(c + 8);
      f.channels = Le16(c + 10);
      f.samplesPerSec = Le32(c + 12);
      f.avgBytesPerSec = Le32(c + 16);
      f.blockAlign = Le16(c + 20);
      f.bitsPerSample = Le16(c + 22);
      // The 16-byte form of the chunk ends before this field, so it is read only from 18 bytes up.
      f.extraSize = length >= 18 ? Le16(c + 24) : 0;
      haveFormat = true;
    } else if (std::memcmp(c, "data", 4) == 0 && !haveData) {
      info->dataOffset = at + 8;
      info->dataSize = length;
      haveData = true;
    }
    // RIFF pads every odd-sized chunk with one byte; walking without it
    // misreads every chunk that follows (and loses the samples).
    at += 8 + size_t(length) + (length & 1);
  }
  if (!haveFormat) return fail("no \"fmt \" chunk");
  if (!haveData) return fail("no \"data\" chunk");
  const WaveFormat& f = info->format;
  if (f.formatTag != 1) return fail("not PCM");
  // Matching blockAlign to channels and sample width, as in 2 * 16 / 8 = 4, also proves it is not
  // zero, which the remainder below relies on.
  if ((f.bitsPerSample != 8 && f.bitsPerSample != 16) || (f.channels != 1 && f.channels != 2) ||
      f.samplesPerSec < 100 || f.samplesPerSec > 100000 || f.blockAlign != f.channels * f.bitsPerSample / 8)
    return fail("a PCM format the mixer cannot play");
  // Drops an incomplete last frame: 1003 bytes of 4-byte frames become 1000. Less than one frame
  // leaves a size of 0, and the file still counts as valid.
  info->dataSize -= info->dataSize % f.blockAlign;
  return true;
}

std::vector<uint8_t> WavBytes(uint32_t rate, uint16_t channels, const std::vector<int16_t>& samples) {
  std::vector<uint8_t> v;
  const uint32_t data = uint32_t(samples.size() * 2);
  v.insert(v.end(), {'R', 'I', 'F', 'F'});
  // The RIFF size counts what follows its own field: 4 for "WAVE", 8 + 18 for the format chunk and
  // 8 plus the samples. One second of mono at 11025 Hz has 22050 sample bytes, giving 22088.
  // Samples take two bytes each, so the pad term is 0 here.
  Put32(v, 4 + 8 + 18 + 8 + data + (data & 1));
  v.insert(v.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
  Put32(v, 18);
  Put16(v, 1);
  Put16(v, channels);
  Put32(v, rate);
  Put32(v, rate * channels * 2);
  Put16(v, uint16_t(channels * 2));
  Put16(v, 16);
  Put16(v, 0);
  v.insert(v.end(), {'d', 'a', 't', 'a'});
  Put32(v, data);
  for (int16_t s : samples) Put16(v, uint16_t(s));
  return v;
}

// ---- The layer ------------------------------------------------------------------

SoundResult SoundReportError(SoundResult result, const char* source, int line) {
  // `fails` marks the results that switch sound off; the others only show their box. A result
  // without a row, such as DS_OK, passes through with no box.
  static const struct {
    SoundResult result;
    bool fails;
    const char* text;
  } kMessages[] = {
      {DSERR_ALLOCATED, true, "Sound resources already allocated"},
      {DSERR_ALREADYINITIALIZED, false, "Object already initialised"},
      {DSERR_BADFORMAT, false, "Unsupported waveformat"},
      {DSERR_BUFFERLOST, false, "SoundBuffer lost"},
      {DSERR_CONTROLUNAVAIL, false, "SoundBuffer control unavailable"},
      {DSERR_GENERIC, true, "Generic error"},
      {DSERR_INVALIDCALL, true, "Invalid function call"},
      {DSERR_INVALIDPARAM, true, "Invalid function usage"},
      {DSERR_NOAGGREGATION, false, "Function not aggregatable"},
      {DSERR_NODRIVER, true, "No Sounddriver available"},
      {DSERR_OUTOFMEMORY, true, "Directsound out of memory"},
      {DSERR_PRIOLEVELNEEDED, true, "Higher priority needed"},
      {DSERR_UNINITIALIZED, true, "Unitialised object"},
      {DSERR_UNSUPPORTED, true, "Function not supported"},
  };
  for (const auto& m : kMessages) {
    if (m.result != result) continue;
    // Once set, this makes SoundWorking false until SoundRelease or SoundInit clears it.
    if (m.fails) g_sound.failed = true;
    g_sound.lastBox = m.text;
    platform::MessageBox(ErrorFormat("Sound - Error. %s line %d", source, line), m.text);
  }
  return result;
}

void SoundMixerStateInit() {}
void SoundMixerStateRelease() {}

void SoundInit() {
  // The table is overwritten without releasing its buffers, so a running layer has to go through
  // SoundRelease before it is initialised again.
  for (auto& d : g_sound.tableData) d.clear();
  for (auto& e : g_sound.table) e = SoundTableEntry{};
  g_sound.initialised = false;
  g_sound.failed = false;
  g_sound.lastBox.clear();
  BuildVolumeTable(g_sound.volume);
  platform::SoundDeviceDesc desc;
  desc.format = platform::PcmFormat{11025, 16, 2};
  g_sound.device = platform::SoundDeviceOpen(desc);
  // Without a device the report sets `failed` and `initialised` stays false, so SoundWorking turns
  // the play calls away and SoundRelease finds nothing to do.
  if (!g_sound.device) {
    SoundReportError(DSERR_NODRIVER, kSource, __LINE__);
    return;
  }
  platform::SoundDeviceRun(g_sound.device, true);
  g_sound.initialised = true;
  LoadTable();
}

void SoundRelease() {
  // Makes a second release, or one after a failed SoundInit, a no-op. Below, the table's buffers
  // go before the device they were created on.
  if (!g_sound.initialised) return;
  g_sound.initialised = false;
  g_sound.failed = false;
  for (int i = 0; i < kSoundTableSize; ++i) {
    if (g_sound.table[i].buffer) platform::SoundBufferRelease(g_sound.table[i].buffer);
    g_sound.table[i] = SoundTableEntry{};
    g_sound.tableData[i].clear();
  }
  platform::SoundDeviceClose(g_sound.device);
  // The null pointer tells SpeechFree, SoundBufferRelease and SfxReleaseVoices that the device is
  // gone; they then only forget their buffers.
  g_sound.device = nullptr;
}

bool SoundIsInitialised() { return g_sound.initialised; }
bool SoundHasFailed() { return g_sound.failed; }
bool SoundWorking() { return g_sound.initialised && !g_sound.failed; }
platform::SoundDevice* SoundDevice() { return g_sound.initialised ? g_sound.device : nullptr; }
const std::string& SoundLastBox() { return g_sound.lastBox; }

const SoundTableEntry* SoundTableGet(int32_t index) {
  // The one gate to the table: a bad index, an unused entry and a sample that failed to load all
  // give null, so callers need a single check.
  if (index < 0 || index >= kSoundTableSize || !g_sound.table[index].buffer) return nullptr;
  return &g_sound.table[index];
}

int32_t SoundVolumeTable(int32_t level) {
  // Keeps a table of its own, filled on the first call through the static initialiser, so it
  // answers before SoundInit as well. Levels outside 0..256 take the nearest end.
  static int32_t table[257];
  static bool built = (BuildVolumeTable(table), true);
  (void)built;
  return table[Clamp(level, 0, 256)];
}

int32_t SoundAttenuation(int32_t level) {
  if (g_sound.mute) return -10000;
  return SoundVolumeTable(level);
}

// ---- Speech -----------------------------------------------------------------------

bool SpeechLoad(SpeechSample* sample) {
  // Starting empty means a failed load leaves no data, which SpeechPlay takes as silence. The
  // buffer pointer is cleared without a release, so a sample that has been played goes through
  // SpeechFree before it is loaded again. No device is needed, as only the bytes are kept.
  sample->buffer = nullptr;
  sample->data.clear();
  sample->dataSize = 0;
  std::vector<uint8_t> bytes;
  WavInfo info;
  std::string fault;
  if (!ReadSample(sample->name, &bytes, &info, &fault)) {
    WarnSample(sample->name, fault);
    return false;
  }
  sample->format = info.format;
  sample->data.assign(bytes.begin() + long(info.dataOffset),
                      bytes.begin() + long(info.dataOffset + info.dataSize));
  sample->dataSize = info.dataSize;
  return true;
}

void SpeechPlay(SpeechSample* sample, int32_t level) {
  if (!g_sound.speechOn || !SoundWorking()) return;
  if (sample->data.empty()) return;  // a sample that did not load stays silent
  // Playing again cuts off the previous run: its buffer is released and a new one is filled from
  // the kept bytes.
  if (sample->buffer) platform::SoundBufferRelease(sample->buffer);
  sample->buffer = CreateBuffer(sample->format, sample->dataSize);
  if (!sample->buffer) return;
  if (platform::SoundBufferBytes(sample->buffer) < sample->dataSize)
    FatalError("SPEECH: INVALID BUFFER SIZE", kSource, __LINE__);
  if (!Fill(sample->buffer, sample->data.data(), sample->dataSize))
    FatalError("SPEECH: CANT CREATE SOUNDBUFFER", kSource, __LINE__);
  platform::SoundBufferSetCursor(sample->buffer, 0);
  // The two levels multiply: a speech volume of 128 and a level of 128 give 64, an attenuation of
  // about -2000.
  platform::SoundBufferSetVolume(sample->buffer, Attenuation(g_sound.speechVolume * level / 256));
  platform::SoundBufferSetPan(sample->buffer, 0);
  platform::SoundBufferPlay(sample->buffer, false);
}

bool SpeechPoll(SpeechSample* sample, int32_t level) {
  if (!g_sound.speechOn || !SoundWorking()) return false;
  // Unlike SpeechPlay, polling treats a sample without data as fatal. The same goes for one
  // without a buffer, and the buffer is dropped below when playing ends, so after a false result
  // do not poll again before the next SpeechPlay.
  if (sample->data.empty()) FatalError("SPEECH: NO SAMPLE LOADED", kSource, __LINE__);
  if (!sample->buffer) FatalError("SPEECH: NO SOUNDBUFFER", kSource, __LINE__);
  platform::SoundBufferSetVolume(sample->buffer, Attenuation(g_sound.speechVolume * level / 256));
  if (platform::SoundBufferPlaying(sample->buffer)) return true;
  platform::SoundBufferRelease(sample->buffer);
  sample->buffer = nullptr;
  return false;
}

void SpeechFree(SpeechSample* sample) {
  if (sample->buffer && g_sound.device) platform::SoundBufferRelease(sample->buffer);
  sample->buffer = nullptr;
  sample->data.clear();
  sample->data.shrink_to_fit();
  sample->dataSize = 0;
}

// ---- Music buffers ------------------------------------------------------------------

void SoundBufferLoad(MusicBuffer* music) {
  music->buffer = nullptr;
  music->dataSize = 0;
  music->bytesPerSec = 0;
  // Without working sound the buffer stays null, which the other music calls take as nothing to
  // do.
  if (!SoundWorking()) return;
  std::vector<uint8_t> bytes;
  WavInfo info;
  std::string fault;
  if (!ReadSample(music->name, &bytes, &info, &fault)) {
    WarnSample(music->name, fault);
    return;
  }
  music->dataSize = info.dataSize;
  // Computed from the fields WavParse has checked, not from avgBytesPerSec, which it reads but
  // does not verify. 16-bit stereo at 11025 Hz gives 44100.
  music->bytesPerSec = uint32_t(info.format.channels) * (info.format.bitsPerSample / 8) * info.format.samplesPerSec;
  music->buffer = CreateBuffer(info.format, info.dataSize);
  Fill(music->buffer, bytes.data() + info.dataOffset, info.dataSize);
}

void SoundBufferPlay(MusicBuffer* music) {
  if (!g_sound.musicOn || !SoundWorking() || !music->buffer) return;
  platform::SoundBufferSetCursor(music->buffer, 0);
  platform::SoundBufferSetVolume(music->buffer, Attenuation(g_sound.musicVolume));
  platform::SoundBufferSetPan(music->buffer, 0);
  platform::SoundBufferPlay(music->buffer, true);
}

uint32_t SoundBufferPosition(MusicBuffer* music) {
  if (!g_sound.musicOn || !SoundWorking() || !music->buffer) return 0;
  // SoundSetMusicVolume and SoundSetMute only store their values, so a change reaches music that
  // is already playing through this call.
  platform::SoundBufferSetVolume(music->buffer, Attenuation(g_sound.musicVolume));
  uint32_t play = 0, write = 0;
  platform::SoundBufferGetCursors(music->buffer, &play, &write);
  return play;
}

void SoundBufferStop(MusicBuffer* music) {
  if (music->buffer && SoundWorking()) platform::SoundBufferStop(music->buffer);
}

void SoundBufferRelease(MusicBuffer* music) {
  // Asks for an open device and not for SoundWorking, so the buffer is also freed after an error
  // has switched sound off.
  if (music->buffer && g_sound.device) platform::SoundBufferRelease(music->buffer);
  music->buffer = nullptr;
}

// ---- Settings -----------------------------------------------------------------------

void SoundSetMute(int32_t on) { g_sound.mute = on != 0; }
void SoundSetReverseStereo(int32_t on) { g_sound.reverseStereo = on != 0; }
void SoundSetEffectsOn(int32_t on) { g_sound.effectsOn = on != 0; }
void SoundSetSpeechOn(int32_t on) { g_sound.speechOn = on != 0; }
void SoundSetMusicOn(int32_t on) { g_sound.musicOn = on != 0; }
// The clamp is a rule SfxApplyVoices depends on: it indexes the volume table with a product of
// this value without clamping again.
void SoundSetEffectsVolume(int32_t level) { g_sound.effectsVolume = Clamp(level, 0, 256); }
void SoundSetSpeechVolume(int32_t level) { g_sound.speechVolume = Clamp(level, 0, 256); }
void SoundSetMusicVolume(int32_t level) { g_sound.musicVolume = Clamp(level, 0, 256); }
int32_t SoundGetMute() { return g_sound.mute; }
int32_t SoundGetReverseStereo() { return g_sound.reverseStereo; }
int32_t SoundGetEffectsOn() { return g_sound.effectsOn; }
int32_t SoundGetSpeechOn() { return g_sound.speechOn; }
int32_t SoundGetMusicOn() { return g_sound.musicOn; }
int32_t SoundGetEffectsVolume() { return g_sound.effectsVolume; }
int32_t SoundGetSpeechVolume() { return g_sound.speechVolume; }
int32_t SoundGetMusicVolume() { return g_sound.musicVolume; }

// ---- Effect voices ------------------------------------------------------------------

bool SfxResolveVoices(SfxVoice* voices, int32_t count) {
  bool any = false;
  for (int32_t i = 0; i < count; ++i) {
    // Voices whose sample has no buffer are marked -1 for good. The result tells the caller
    // whether at least one voice can be heard.
    if (!SoundTableGet(voices[i].index)) voices[i].index = -1;
    if (voices[i].index >= 0) any = true;
  }
  return any;
}

void SfxApplyVoices(SfxVoice* voices, int32_t count, double elapsed) {
  if (!SoundWorking() || !g_sound.effectsOn) return;
  for (int32_t i = 0; i < count; ++i) {
    SfxVoice& v = voices[i];
    const SoundTableEntry* e = SoundTableGet(v.index);
    if (!e) continue;
    v.currentVolume = Clamp(v.currentVolume, 0, 256);
    const uint32_t rate = e->format.samplesPerSec;
    // 64 bits keep a large pitch from overflowing the product. Pitch 256 is the sample's own rate;
    // 192 at 11025 Hz gives 8268.
    const int64_t hz = int64_t(v.pitch) * rate / 256;
    const int32_t classVolume = (v.flags & kVoiceSpeech) ? g_sound.speechVolume : g_sound.effectsVolume;
    // Both factors lie in 0..256, so the level is a valid table index: 128 * 200 / 256 = 100.
    const int32_t level = g_sound.mute ? 0 : classVolume * v.currentVolume / 256;
    const int32_t attenuation = g_sound.volume[level];
    const int32_t p = Clamp(v.pan, -256, 256);
    int32_t sign = p > 0 ? -1 : 1;
    if (g_sound.reverseStereo) sign = -sign;
    // The pan is the attenuation of the far side, so its sign picks the side. A pan of 128 reads
    // entry 128 and gives about +1000, 256 gives +10000 and 0 stays centred.
    const int32_t pan = sign * g_sound.volume[Clamp(256 - std::abs(p), 0, 256)];
    // Level 1 is already at about -8000, so only level 0 falls under this limit. A silent voice
    // gives up its buffer, and clearing the started flag lets a one-shot play again if it becomes
    // audible later.
    if (attenuation <= -9500) {
      if (v.buffer) {
        platform::SoundBufferStop(v.buffer);
        platform::SoundBufferRelease(v.buffer);
        v.buffer = nullptr;
      }
      v.flags &= ~kVoiceStarted;
      continue;
    }
    if (!v.buffer) {
      // Each voice plays its own duplicate, so several can sound the same table entry with
      // separate cursors, volumes and pans.
      v.buffer = platform::SoundBufferDuplicate(e->buffer);
      if (!v.buffer) continue;
      const uint32_t bytesPerSec = rate * e->format.blockAlign;
      // Places the cursor where the voice would be had it played since the start. A one-second
      // 16-bit mono sample at 11025 Hz has 22050 bytes; after 2.5 seconds 55125 wraps to 11025,
      // which the next line lowers to 11024, a whole frame.
      uint32_t at = e->dataSize ? uint32_t(uint64_t(bytesPerSec * elapsed) % e->dataSize) : 0;
      at -= at % e->format.blockAlign;  // the cursor stands on whole frames
      platform::SoundBufferSetCursor(v.buffer, at);
    }
    // A one-shot is marked as started so that the next call does not replay it once it has run
    // out. A loop is never marked, so it is started again if found stopped.
    if (!platform::SoundBufferPlaying(v.buffer) && !(v.flags & kVoiceStarted)) {
      platform::SoundBufferPlay(v.buffer, (v.flags & kVoiceLooping) != 0);
      if (!(v.flags & kVoiceLooping)) v.flags |= kVoiceStarted;
    }
    platform::SoundBufferSetFrequency(v.buffer, uint32_t(std::clamp<int64_t>(hz, 100, 100000)));
    platform::SoundBufferSetVolume(v.buffer, attenuation);
    platform::SoundBufferSetPan(v.buffer, pan);
  }
}

bool SfxVoicePlaying(SfxVoice* voice) { return voice->buffer && platform::SoundBufferPlaying(voice->buffer); }

void SfxReleaseVoices(SfxVoice* voices, int32_t count) {
  for (int32_t i = 0; i < count; ++i) {
    if (!voices[i].buffer) continue;
    // With the device closed the buffer must not be touched, so only the pointer is dropped.
    if (g_sound.device) {
      platform::SoundBufferStop(voices[i].buffer);
      platform::SoundBufferRelease(voices[i].buffer);
    }
    voices[i].buffer = nullptr;
  }
}
