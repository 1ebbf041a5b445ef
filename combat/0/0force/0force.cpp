/*
 * Turns the text of the force project into haptic effects, makes them on the joystick's device and
 * plays them with some values replaced by the caller. ForceLoadProject reads the file and hands it
 * to ForceProjectRead, whose script calls DefineForceEffect for each effect; Describe checks the
 * numbers there. The result lands in g_force, which keeps the designs, the device's effect ids and
 * the enabled flag. Playing needs a loaded project, an enabled flag and a present joystick, and
 * otherwise does nothing. An id of -1 marks a slot with no effect on the device.
 */
#include "0force/0force.h"

#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "0error/0error.h"
#include "0file/0file.h"
#include "0kbd/0kbd.h"
#include "0script/0script.h"

namespace {

// The index here is the slot number that ForceProject and the ids use too.
constexpr const char* kSlotNames[kForceSlots] = {"MissileForce", "StickForce", "VibrateForce"};
// The index is the script constant's value and is cast straight to platform::HapticKind, so the
// order must match that enum.
constexpr const char* kKindNames[] = {"FORCE_CONSTANT", "FORCE_SPRING",     "FORCE_SINE",
                                      "FORCE_SQUARE",   "FORCE_TRIANGLE",   "FORCE_SAWTOOTHUP",
                                      "FORCE_SAWTOOTHDOWN"};
constexpr int kKinds = 7;
constexpr int32_t kInfinite = -1;

struct Force {
  bool enabled = false;
  ForceProject project;
  // Device ids by slot; -1 means that the slot has no effect.
  int ids[kForceSlots] = {-1, -1, -1};
};

Force g_force;

// ---- The project file ---------------------------------------------------------

struct Loader {
  ForceProject* project;
  // Holds the first fault met; empty while the project is good.
  std::string fault;
};

// Both ends belong to the range.
bool InRange(int32_t v, int32_t lo, int32_t hi) { return v >= lo && v <= hi; }

// Microseconds, as the project gives times, to the platform's milliseconds.
uint32_t Ms(int32_t us) { return us == kInfinite ? platform::kHapticInfinite : uint32_t(us) / 1000; }
// Ms drops the part below a millisecond, so 1500 us comes back from Us as 1000.
int32_t Us(uint32_t ms) { return ms == platform::kHapticInfinite ? kInfinite : int32_t(ms) * 1000; }

// The values after the name: kind, duration, gain, direction, then the kind's own.
std::string Describe(const char* name, const std::vector<int32_t>& v, platform::HapticEffect* e) {
  auto bad = [&](const char* what, int32_t value) {
    char text[160];
    std::snprintf(text, sizeof text, "effect \"%s\": %s %d", name, what, value);
    return std::string(text);
  };
  // The four common values must exist before v[0] to v[3] are read below.
  if (v.size() < 4) return bad("too few values:", int32_t(v.size()));
  const int32_t kind = v[0];
  if (!InRange(kind, 0, kKinds - 1)) return bad("unknown kind", kind);
  // The total with the four common values: 5 for a constant force, 16 for a spring, 8 for a
  // periodic kind.
  const size_t want = 4 + (kind == 0 ? 1 : kind == 1 ? 12 : 4);
  if (v.size() != want)
    return bad("number of values after the name:", int32_t(v.size())) + " (" + kKindNames[kind] +
           " takes " + std::to_string(want) + ")";
  // INFINITE is -1, so it has to be let through before the range test.
  if (v[1] != kInfinite && !InRange(v[1], 0, 2000000000)) return bad("duration out of range:", v[1]);
  if (!InRange(v[2], 0, 10000)) return bad("gain out of range:", v[2]);
  if (!InRange(v[3], 0, 35999)) return bad("direction out of range:", v[3]);
  e->kind = platform::HapticKind(kind);
  e->duration = Ms(v[1]);
  e->gain = uint32_t(v[2]);
  e->direction = v[3];
  if (kind == 0) {
    if (!InRange(v[4], -10000, 10000)) return bad("magnitude out of range:", v[4]);
    e->level = v[4];
  } else if (kind == 1) {
    for (int a = 0; a < 2; ++a) {
      // X takes v[4] to v[9] and Y takes v[10] to v[15]; the size check above makes both blocks
      // readable.
      const int32_t* c = &v[size_t(4 + 6 * a)];
      if (!InRange(c[0], -10000, 10000)) return bad("spring offset out of range:", c[0]);
      for (int i = 1; i <= 2; ++i)
        if (!InRange(c[i], -10000, 10000)) return bad("spring coefficient out of range:", c[i]);
      for (int i = 3; i <= 5; ++i)
        if (!InRange(c[i], 0, 10000)) return bad("spring saturation or dead band out of range:", c[i]);
      platform::HapticCondition& k = e->axes[a];
      k.offset = c[0];
      k.positiveCoefficient = c[1];
      k.negativeCoefficient = c[2];
      k.positiveSaturation = uint32_t(c[3]);
      k.negativeSaturation = uint32_t(c[4]);
      k.deadBand = uint32_t(c[5]);
    }
  } else {
    if (!InRange(v[4], 0, 10000)) return bad("magnitude out of range:", v[4]);
    if (!InRange(v[5], -10000, 10000)) return bad("offset out of range:", v[5]);
    if (!InRange(v[6], 0, 35999)) return bad("phase out of range:", v[6]);
    // A period below 1000 us would become 0 ms in Ms.
    if (!InRange(v[7], 1000, 2000000000)) return bad("period out of range:", v[7]);
    e->magnitude = uint32_t(v[4]);
    e->offset = v[5];
    e->phase = uint32_t(v[6]);
    e->period = Ms(v[7]);
  }
  // An empty string means success. On a fault the effect may be partly filled, so the caller must
  // drop it.
  return "";
}

// The script runs this for each DefineForceEffect call; `symbol->data` is the Loader given to
// ScriptAddCommand. Each comma after the name leads to one more number, and Describe judges how
// many there should be.
int32_t DefineForceEffect(Script* script, ScriptSymbol* symbol, const char*& cursor) {
  auto* loader = static_cast<Loader*>(symbol->data);
  char name[64];
  ScriptReadString(name, cursor, sizeof name, script);
  std::vector<int32_t> values;
  while (*cursor == ',') values.push_back(ScriptReadInt(script, cursor));
  platform::HapticEffect effect;
  std::string fault = Describe(name, values, &effect);
  if (!fault.empty()) {
    // Later faults do not replace the first. Returning 0 lets the script run on, but
    // ForceProjectRead still rejects the project.
    if (loader->fault.empty()) loader->fault = fault;
    return 0;
  }
  // Effects of other names may stand in a project; the game plays only its three.
  int slot = ForceSlotOf(name);
  // A name defined twice keeps its last definition.
  if (slot >= 0) {
    loader->project->defined[slot] = true;
    loader->project->effects[slot] = effect;
  }
  return 0;
}

// Lets unique_ptr close the script however ForceProjectRead is left.
struct ScriptCloser {
  void operator()(Script* s) const { ScriptClose(s); }
};

// Does not return, so ForceLoadProject can go on after a call without testing again.
[[noreturn]] void ProjectFail(const std::string& why) {
  std::string text = "Could not load IFORCE project!\nMISC\\FORCE.IFR: " + why;
  DeviceFailure("Force Feedback Project Error!", text.c_str());
}

// Asked before each play, as the joystick can go away after loading.
bool Ready() { return g_force.enabled && JoyPresent() && JoyHaptic() && JoyCheck(); }

// Gives -1 for a slot out of range as well as for an empty one, so callers need one test.
int Id(int32_t slot) { return slot >= 0 && slot < kForceSlots ? g_force.ids[slot] : -1; }

}  // namespace

// The match is exact in case; a null name gives -1.
int ForceSlotOf(const char* name) {
  for (int i = 0; i < kForceSlots; ++i)
    if (name && std::strcmp(name, kSlotNames[i]) == 0) return i;
  return -1;
}

const char* ForceSlotName(int slot) { return slot >= 0 && slot < kForceSlots ? kSlotNames[slot] : ""; }

// Clears the project, then runs the text as a script that fills it through the Loader. `fault` may
// be null and is set to an empty string on success.
bool ForceProjectRead(const char* path, const std::string& text, ForceProject* project,
                      std::string* fault) {
  *project = ForceProject{};
  Loader loader{project, ""};
  std::unique_ptr<Script, ScriptCloser> s(ScriptOpenText(path, 12, text.data(), text.size()));
  ScriptAddCommand(s.get(), "DefineForceEffect", &DefineForceEffect, &loader);
  // The names must be known before ScriptRun meets them as arguments.
  for (int k = 0; k < kKinds; ++k) ScriptDefineConst(s.get(), kKindNames[k], k);
  ScriptDefineConst(s.get(), "INFINITE", kInfinite);
  ScriptRun(s.get());
  // One of the three effects is enough. An earlier fault is kept, as it tells more than this one.
  if (loader.fault.empty() && !project->defined[0] && !project->defined[1] && !project->defined[2])
    loader.fault = "none of \"MissileForce\", \"StickForce\", \"VibrateForce\" is defined";
  if (fault) *fault = loader.fault;
  return loader.fault.empty();
}

// Writes the defined slots in slot order with times turned back to microseconds, so 150 ms is
// written as 150000. Effects of other names were not stored and do not come back.
std::string ForceProjectText(const ForceProject& project) {
  std::string out = "// Force-feedback effects of the joystick.\r\n";
  char line[256];
  for (int slot = 0; slot < kForceSlots; ++slot) {
    if (!project.defined[slot]) continue;
    const platform::HapticEffect& e = project.effects[slot];
    const int kind = int(e.kind);
    const int32_t duration = Us(e.duration);
    const std::string time = duration == kInfinite ? "INFINITE" : std::to_string(duration);
    std::snprintf(line, sizeof line, "DefineForceEffect(\"%s\", %s, %s, %u, %d", kSlotNames[slot],
                  kKindNames[kind], time.c_str(), e.gain, e.direction);
    out += line;
    if (e.kind == platform::HapticKind::Constant) {
      std::snprintf(line, sizeof line, ", %d", e.level);
      out += line;
    } else if (e.kind == platform::HapticKind::Spring) {
      for (const platform::HapticCondition& c : e.axes) {
        std::snprintf(line, sizeof line, ",\r\n  %d, %d, %d, %u, %u, %u", c.offset,
                      c.positiveCoefficient, c.negativeCoefficient, c.positiveSaturation,
                      c.negativeSaturation, c.deadBand);
        out += line;
      }
    } else {
      std::snprintf(line, sizeof line, ", %u, %d, %u, %d", e.magnitude, e.offset, e.phase,
                    Us(e.period));
      out += line;
    }
    out += ");\r\n";
  }
  return out;
}

void ForceLoadProject() {
  // Without force feedback the file is not even looked for, so a missing project does no harm.
  if (!JoyHasForceFeedback()) return;
  std::string path;
  if (!FileFind(&path, "MISC\\", "FORCE", ".IFR")) ProjectFail("the file is missing");
  const int size = FileSize("MISC\\", "FORCE", ".IFR");
  // A size of zero or less gives an empty text, which ForceProjectRead reports as having none of
  // the three effects.
  std::string text(size_t(size > 0 ? size : 0), '\0');
  if (size > 0 && FileRead(text.data(), "MISC\\", "FORCE", ".IFR", size, 1) != 0)
    ProjectFail("the file cannot be read");
  std::string fault;
  ForceProject project;
  if (!ForceProjectRead("MISC\\FORCE.IFR", text, &project, &fault)) ProjectFail(fault);
  platform::Haptic* haptic = JoyHaptic();
  // Effects another program left on the device go first.
  platform::HapticDestroyAll(haptic);
  // Reached with a good project, as each fault above ends in ProjectFail.
  g_force.project = project;
  for (int slot = 0; slot < kForceSlots; ++slot) {
    g_force.ids[slot] = -1;
    // A device that refuses an effect kind leaves that slot empty; its calls do nothing.
    if (project.defined[slot]) g_force.ids[slot] = platform::HapticCreate(haptic, project.effects[slot]);
  }
}

// Must run while JoyHaptic still gives the device the ids belong to. The ids become -1, so a
// second call does nothing.
void ForceRelease() {
  for (int& id : g_force.ids) {
    if (id >= 0 && JoyHaptic()) platform::HapticDestroy(JoyHaptic(), id);
    id = -1;
  }
}

void ForcePlayEffect(int32_t slot, const int32_t* direction, int32_t* parameters,
                     const int32_t* period, int32_t updateOnly) {
  // Tested before `parameters` is touched: while effects are off, the caller's array is not
  // clamped.
  if (!Ready() || slot < 0 || slot > 2) return;
  const int id = g_force.ids[slot];
  if (id < 0) return;
  platform::Haptic* haptic = JoyHaptic();
  // A copy: the design stays as the project gave it.
  platform::HapticEffect e = g_force.project.effects[slot];
  bool playing = false;
  switch (slot) {
    case 0:
      if (parameters) {
        if (parameters[0] < 0) parameters[0] = 0;
        if (parameters[0] > 10000) parameters[0] = 10000;
        e.level = parameters[0];
      }
      // A direction of -1 keeps the designed one.
      if (direction && *direction != -1) e.direction = *direction;
      platform::HapticUpdate(haptic, id, e);
      // The new values must be on the device before the jolt starts; it then runs once for its
      // designed duration.
      platform::HapticRun(haptic, id, 1);
      break;
    case 1:
      // parameters[0] is not read for the spring, but the array needs five entries. Offsets,
      // saturations and dead band stay as designed.
      if (parameters) {
        e.axes[0].positiveCoefficient = parameters[1];
        e.axes[0].negativeCoefficient = parameters[2];
        e.axes[1].positiveCoefficient = parameters[3];
        e.axes[1].negativeCoefficient = parameters[4];
      }
      platform::HapticUpdate(haptic, id, e);
      // A running spring takes the new coefficients as it runs.
      if (!platform::HapticStatus(haptic, id, &playing) || !playing)
        platform::HapticRun(haptic, id, platform::kHapticInfinite);
      break;
    case 2:
      // Negative magnitudes become 0; larger ones are handed to the platform as they come.
      if (parameters) e.magnitude = parameters[0] < 0 ? 0 : uint32_t(parameters[0]);
      if (period && *period != -1) e.period = *period < 0 ? 0 : Ms(*period);
      platform::HapticUpdate(haptic, id, e);
      // With `updateOnly` set, a vibration that is not running is changed but not started.
      if (!updateOnly) platform::HapticRun(haptic, id, platform::kHapticInfinite);
      break;
  }
}

// Does not ask Ready, so an effect can be stopped after force feedback is switched off.
void ForceStopEffect(int32_t slot) {
  const int id = Id(slot);
  if (id >= 0 && JoyHaptic()) platform::HapticStop(JoyHaptic(), id);
}

bool ForceReady() { return Ready(); }

// Tells whether the device still answers for the effect, whatever the enabled flag says; the
// playing state is thrown away.
bool ForceEffectAvailable(int32_t slot) {
  const int id = Id(slot);
  bool playing = false;
  return id >= 0 && JoyHaptic() && platform::HapticStatus(JoyHaptic(), id, &playing);
}

// Switching off blocks new plays but does not stop a running effect; ForceStopAll does that.
void ForceSetEnabled(int32_t on) { g_force.enabled = on != 0; }

void ForceStopAll() {
  for (int slot = 0; slot < kForceSlots; ++slot) ForceStopEffect(slot);
}

// Drops the ids without destroying the effects, so ForceRelease belongs before it.
void ForceReset() { g_force = Force{}; }
