/*
 * Keeps a table of effect definitions, filled by running a script, and plays each effect as a task
 * with its own copy of a definition. On every active tick the task works out the elapsed time,
 * lets the owner's callback set volume and pan, then hands the voices to the sound layer. It
 * changes to a waiting state while its parent has priority 0 and ends once its voices are
 * finished. The table and two flags are global, and definitions must be read before anything can
 * play.
 */
#include "0sfx/0sfx.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "0error/0error.h"
#include "0file/0file.h"
#include "0script/0script.h"
#include "0task/0task.h"
#include "0trace/0trace.h"

namespace {

struct Sfx {
  // Indexed by effect id. Playing instances keep pointers into this array, so reading definitions
  // again changes the base volumes they see.
  SfxDef defs[kSfxDefs];
  bool worldAudible = false;
  bool menuActive = false;
};

Sfx g_sfx;
std::string g_path;  // the script being read, for its error messages

void ScriptFault(bool ok, const char* what, const char* at) {
  ScriptError(ok, (g_path + ": " + what).c_str(), at);
}

// Values are checked before they are used as an index or a loop bound. A repeated id replaces the
// earlier definition completely, because the entry is cleared first.
int32_t DefineSfx(Script* script, ScriptSymbol*, const char*& cursor) {
  // Kept so that each fault quotes the whole argument list from its start.
  const char* at = cursor;
  const int32_t id = ScriptReadInt(script, cursor);
  ScriptFault(id >= 0 && id < kSfxDefs, "DefineSFX id outside 0..49", at);
  SfxDef& d = g_sfx.defs[id];
  d = SfxDef{};
  d.range = ScriptReadInt(script, cursor);
  d.voiceCount = ScriptReadInt(script, cursor);
  ScriptFault(d.voiceCount >= 0 && d.voiceCount <= kSfxVoices, "DefineSFX voice count outside 0..4", at);
  for (int32_t i = 0; i < d.voiceCount; ++i) {
    SfxVoice& v = d.voices[i];
    v.index = ScriptReadInt(script, cursor);
    v.pitch = ScriptReadInt(script, cursor);
    v.volume = ScriptReadInt(script, cursor);
    v.flags = ScriptReadInt(script, cursor);
  }
  // Each read stops on its terminator, so after the last voice the cursor must be on the bracket;
  // a comma there means surplus values.
  ScriptFault(*cursor == ')', "DefineSFX has more values than its voice count gives", at);
  d.defined = 1;
  return 0;
}

// The sound layer reads the names; here they are passed over.
int32_t SkipDefineSound(Script* script, ScriptSymbol*, const char*& cursor) {
  // Room for 63 characters; a longer name is fatal although the text is thrown away.
  char name[64];
  ScriptReadInt(script, cursor);
  ScriptReadString(name, cursor, sizeof name, script);
  return 0;
}

struct ScriptCloser {
  void operator()(Script* s) const { ScriptClose(s); }
};

void Bind(Script* s) {
  ScriptAddCommand(s, "DefineSFX", &DefineSfx);
  ScriptAddCommand(s, "DefineSound", &SkipDefineSound);
  for (int i = 0; i < kSfxIdNameCount; ++i) ScriptDefineConst(s, kSfxIdNames[i].name, kSfxIdNames[i].id);
  ScriptDefineConst(s, "LOOPING", kVoiceLooping);
  ScriptDefineConst(s, "SPEECH", kVoiceSpeech);
}

SfxInstance* Instance(Task* t) { return static_cast<SfxInstance*>(t->data); }

// A one-shot voice without a buffer was too quiet to hear: it lasts as long
// as its sample would have played.
bool Finished(SfxInstance* in) {
  for (int32_t i = 0; i < in->sfx.voiceCount; ++i) {
    SfxVoice& v = in->sfx.voices[i];
    // A negative index marks a voice with nothing to play, so it does not hold the effect back.
    if (v.index < 0) continue;
    // One looping voice keeps the whole effect alive until something else ends the task.
    if (v.flags & kVoiceLooping) return false;
    if (v.buffer) {
      if (SfxVoicePlaying(&v)) return false;
    } else if (const SoundTableEntry* e = SoundTableGet(v.index)) {
      // For example, 22050 samples a second of 2 bytes make 44100 bytes a second, so 88200 bytes
      // of data count as played after 2 seconds.
      const uint32_t bytesPerSec = e->format.samplesPerSec * e->format.blockAlign;
      if (uint64_t(bytesPerSec * in->sfx.elapsed) < e->dataSize) return false;
    }
  }
  return true;
}

// In paused time a finished effect stays until the pause ends, unless the menu is active.
bool StoppingAllowed() { return g_sfx.menuActive || !SchedIsPaused(); }

void Update(SfxInstance* in) {
  // Thirty ticks make a second: 45 ticks after the start give 1.5. At 300 ticks the count starts
  // again from 0.
  in->sfx.elapsed = (SchedTicksRun - in->sfx.startTick) / 30.0;
  if (in->sfx.elapsed >= 10) {
    in->sfx.startTick = SchedTicksRun;
    in->sfx.elapsed = 0;
  }
  // The callback comes first so that the volumes and pans it sets are applied in this same tick.
  if (in->update) in->update(in, in->source);
  SfxApplyVoices(in->sfx.voices, in->sfx.voiceCount, in->sfx.elapsed);
}

// Declared early because the two states refer to each other.
void SfxWait(Task* t);

void SfxRun(Task* t) {
  SfxInstance* in = Instance(t);
  const bool stopping = StoppingAllowed();
  // A failed sound layer ends the effect at once, even in paused time.
  if (SoundHasFailed()) {
    TaskEnd(t);
    return;
  }
  Update(in);
  if (Finished(in) && stopping) {
    TaskEnd(t);
  } else if (t->parent && t->parent->priority == 0) {
    TaskPushState(t, &SfxWait);
  }
}

// While the parent is dormant the effect only watches for its end.
void SfxWait(Task* t) {
  SfxInstance* in = Instance(t);
  const bool stopping = StoppingAllowed();
  if (SoundHasFailed()) {
    TaskEnd(t);
    return;
  }
  // Nothing is updated in this state: the callback is not called and the elapsed time keeps its
  // last value.
  if (Finished(in) && stopping) {
    TaskEnd(t);
  } else if (!t->parent || t->parent->priority != 0) {
    TaskPopState(t);
  }
}

// Voices are released before the instance that contains them is deleted. The address of this
// function also marks a task as an effect, which SfxInstanceOf relies on.
void SfxDestroy(Task* t) {
  SfxInstance* in = Instance(t);
  if (!in) return;
  if (GameTraceOn())
    GameTrace("sfx", "end %d parent %d", in->id, t->parent ? t->parent->id : -1);
  SfxReleaseVoices(in->sfx.voices, in->sfx.voiceCount);
  delete in;
  t->data = nullptr;
}

}  // namespace

void SfxReset() { g_sfx = Sfx{}; }

void SfxReadDefinitions(const char* path, const std::string& text) {
  for (SfxDef& d : g_sfx.defs) d = SfxDef{};
  g_path = path;
  // The 4 covers the two commands and two flag constants that Bind adds besides the effect names.
  std::unique_ptr<Script, ScriptCloser> s(ScriptOpenText(path, kSfxIdNameCount + 4, text.data(), text.size()));
  Bind(s.get());
  ScriptRun(s.get());
}

void SfxLoadDefinitions() {
  // Cleared here as well, so that old definitions do not survive when the file is missing or
  // unreadable.
  for (SfxDef& d : g_sfx.defs) d = SfxDef{};
  // The sound layer has said it once when the script is missing.
  if (!FileFind(nullptr, "SAMPLES\\", "SFX", ".DSC")) return;
  const int size = FileSize("SAMPLES\\", "SFX", ".DSC");
  std::string text(size_t(size > 0 ? size : 0), '\0');
  if (size > 0 && FileRead(text.data(), "SAMPLES\\", "SFX", ".DSC", size, 1) != 0) {
    ReportWarning("SAMPLES\\SFX.DSC cannot be read: no sound effects");
    return;
  }
  SfxReadDefinitions("SAMPLES\\SFX.DSC", text);
}

// Gives null for an id out of range or never defined. The pointer leads into the table, so its
// contents change with the next reading.
const SfxDef* SfxGetDef(int32_t id) {
  return id >= 0 && id < kSfxDefs && g_sfx.defs[id].defined ? &g_sfx.defs[id] : nullptr;
}

std::string SfxScriptText(const SfxDef* defs, const char* const* soundNames, int soundCount) {
  std::string out = "// Samples of the sound table, then the effects.\r\n";
  char line[160];
  for (int i = 0; i < soundCount; ++i) {
    if (!soundNames[i] || !soundNames[i][0]) continue;
    std::snprintf(line, sizeof line, "DefineSound(%d, \"%s\");\r\n", i, soundNames[i]);
    out += line;
  }
  for (int id = 0; id < kSfxDefs; ++id) {
    const SfxDef& d = defs[id];
    if (!d.defined) continue;
    const char* name = nullptr;
    // The first name with this id is written; an id without a name is written as a number, which
    // reads back the same.
    for (int k = 0; k < kSfxIdNameCount && !name; ++k)
      if (kSfxIdNames[k].id == id) name = kSfxIdNames[k].name;
    std::string idText = name ? name : std::to_string(id);
    std::snprintf(line, sizeof line, "DefineSFX(%s, %d, %d", idText.c_str(), d.range, d.voiceCount);
    out += line;
    for (int32_t i = 0; i < d.voiceCount; ++i) {
      const SfxVoice& v = d.voices[i];
      // Only a flag standing alone gets its name. A combination is written as its numeric value.
      std::string flags = v.flags == kVoiceLooping ? "LOOPING"
                          : v.flags == kVoiceSpeech ? "SPEECH"
                                                    : std::to_string(v.flags);
      // Each group brings its own leading comma, so a definition without voices still closes
      // correctly after its count.
      std::snprintf(line, sizeof line, ",\r\n  %d, %d, %d, %s", v.index, v.pitch, v.volume, flags.c_str());
      out += line;
    }
    out += ");\r\n";
  }
  return out;
}

Task* SfxPlayAt(Task* parent, const Vec* position, int32_t id, SfxUpdateFn update) {
  if (!SoundWorking()) return nullptr;
  const SfxDef* def = SfxGetDef(id);
  if (!def) return nullptr;
  Task* t = TaskAlloc(parent, 100, 0);
  auto* in = new SfxInstance;
  in->update = update;
  // A copy, so that changes to volume, pan and time stay with this one effect.
  in->sfx = *def;
  in->def = def;
  in->id = id;
  in->sfx.startTick = SchedTicksRun;
  in->sfx.elapsed = 0;
  if (position) {
    t->position = *position;
    VecZero(t->velocity);
    in->source = t;
  } else {
    // Without a position the effect is heard from its parent, which may be null; callbacks must
    // allow for that.
    in->source = parent;
  }
  t->data = in;
  t->run = &SfxRun;
  t->destroy = &SfxDestroy;
  if (GameTraceOn()) GameTrace("sfx", "start %d parent %d", id, parent ? parent->id : -1);
  // Tried only after the data and handlers are set, so that a task ended here already has its
  // instance and destroy handler.
  if (!SfxResolveVoices(in->sfx.voices, in->sfx.voiceCount)) {
    TaskEnd(t);
    return nullptr;
  }
  // The owner's callback therefore runs once before this function returns, when the owner does not
  // yet have the task pointer.
  Update(in);
  return t;
}

SfxInstance* SfxInstanceOf(Task* task) {
  return task && task->destroy == &SfxDestroy ? Instance(task) : nullptr;
}

void SfxScaleVolume(SfxInstance* in, bool half) {
  for (int32_t i = 0; i < in->sfx.voiceCount; ++i) {
    // Starting from the definition keeps repeated calls from adding up: a volume of 200 gives 100
    // on every tick, not 100, 50, 25.
    const int32_t v = in->def ? in->def->voices[i].volume : in->sfx.voices[i].volume;
    in->sfx.voices[i].volume = half ? v * 128 / 256 : v;
  }
}

void SfxSpatialise(SfxInstance* in, const Vec& source, const Vec&, const Vec& listener, const Vec&,
                   const Matrix& orientation) {
  // Leaves the volume and pan of each voice as they were.
  if (!g_sfx.worldAudible || SchedIsPaused()) return;
  for (int32_t i = 0; i < in->sfx.voiceCount; ++i) {
    SfxVoice& voice = in->sfx.voices[i];
    voice.currentVolume = 0;
    voice.pan = 0;
    Vec v;
    VecSub(v, source, listener);
    if ((voice.flags & kVoiceOffset) && in->source) {
      Vec off{double(voice.offset[0]), double(voice.offset[1]), double(voice.offset[2])};
      MatRotateInv(off, in->source->orientation);
      VecAdd(v, v, off);
    }
    const double d = VecLength(v);
    // The gain halves for each 25000 units of distance and for each 4000 by which the range falls
    // short of 20000. At distance 25000 with range 16000, x is 2 and the gain a quarter.
    const double x = d * 0.00004 + (20000 - in->sfx.range) * 0.00025;
    double gain = x > 20 ? 0 : std::pow(2.0, -x);
    gain = gain < 0 ? 0 : gain > 1 ? 1 : gain;
    // Uses the scaled volume, so a callback must call SfxScaleVolume before this function for it
    // to count in the same tick.
    voice.currentVolume = int32_t(gain * voice.volume);
    // Within about 200 units the sound stays centred. Farther off, the vector is turned by the
    // given orientation and pan runs from -256 to 256: x = 3, z = 4 gives 153. A source straight
    // above or below has h = 0 and stays centred.
    if (int64_t(d) > 200) {
      MatRotate(v, orientation);
      const double h = std::sqrt(v.x * v.x + v.z * v.z);
      voice.pan = h > 0 ? int32_t(256 * v.x / h) : 0;
    }
  }
}

void SfxSetWorldAudible(bool on) { g_sfx.worldAudible = on; }
bool SfxIsWorldAudible() { return g_sfx.worldAudible; }
void SfxSetMenuActive(bool on) { g_sfx.menuActive = on; }
