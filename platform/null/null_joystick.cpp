// Joysticks of the null backend: the ones the input script names. Their axis
// and hat counts (PLATFORM_JOYSTICK_AXES, PLATFORM_JOYSTICK_HATS) and force
// feedback (PLATFORM_JOYSTICK_FORCE)
// come from the harness; every force-feedback call is written to the record
// file named by PLATFORM_HAPTIC_RECORD.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <vector>

#include "core.h"
#include "joystick_backend.h"

namespace platform::internal {
namespace {

// The axes of the scripted joysticks: 1..6 (the first ones of X, Y, Z, Rz,
// slider 0, slider 1); anything else gives all six.
int ScriptAxes() {
  const char* v = Env("PLATFORM_JOYSTICK_AXES");
  if (!v) return kJoystickAxes;
  char* end = nullptr;
  long n = std::strtol(v, &end, 10);
  if (*end || n < 1 || n > kJoystickAxes) return kJoystickAxes;
  return static_cast<int>(n);
}

// The hats of the scripted joysticks: 0..2; anything else gives both.
int ScriptHats() {
  const char* v = Env("PLATFORM_JOYSTICK_HATS");
  if (!v) return kJoystickHats;
  char* end = nullptr;
  long n = std::strtol(v, &end, 10);
  if (*end || end == v || n < 0 || n > kJoystickHats) return kJoystickHats;
  return static_cast<int>(n);
}

// A comma list of joystick numbers that have force feedback, or "all".
bool ForceCapable(int index) {
  const char* v = Env("PLATFORM_JOYSTICK_FORCE");
  if (!v) return false;
  std::string list(v);
  if (list == "all") return true;
  size_t at = 0;
  while (at <= list.size()) {
    size_t comma = list.find(',', at);
    if (comma == std::string::npos) comma = list.size();
    std::string item = list.substr(at, comma - at);
    if (!item.empty() && item.find_first_not_of("0123456789") == std::string::npos &&
        std::atoi(item.c_str()) == index)
      return true;
    at = comma + 1;
  }
  return false;
}

// One line per call to the record file. The file is emptied the first time
// a name is used in this process, so a run records only its own calls.
void Record(const std::string& line) {
  static std::mutex lock;
  static std::string emptied;
  const char* name = Env("PLATFORM_HAPTIC_RECORD");
  if (!name) return;
  std::lock_guard<std::mutex> guard(lock);
  const bool fresh = emptied != name;
  FILE* f = std::fopen(name, fresh ? "w" : "a");
  if (!f) {
    if (fresh) std::fprintf(stderr, "platform: PLATFORM_HAPTIC_RECORD: cannot write %s\n", name);
    emptied = name;
    return;
  }
  emptied = name;
  std::fprintf(f, "%s\n", line.c_str());
  std::fclose(f);
}

class NullHaptic final : public HapticDevice {
 public:
  explicit NullHaptic(int index) : index_(index) { Record("open " + std::to_string(index_)); }
  ~NullHaptic() override {
    for (size_t id = 0; id < effects_.size(); ++id)
      if (effects_[id].made) Destroy(static_cast<int>(id));
    Record("close " + std::to_string(index_));
  }
  bool SetGain(uint32_t gain) override {
    Record("gain " + std::to_string(gain));
    return true;
  }
  bool SetAutocenter(bool on) override {
    Record(std::string("autocenter ") + (on ? "1" : "0"));
    return true;
  }
  int Create(const HapticEffect& effect) override {
    size_t id = 0;
    while (id < effects_.size() && effects_[id].made) ++id;
    if (id >= static_cast<size_t>(kHapticMaxEffects)) return -1;
    if (id == effects_.size()) effects_.emplace_back();
    effects_[id] = Slot{true, false};
    Record("create " + std::to_string(id) + " " + HapticEffectText(effect));
    return static_cast<int>(id);
  }
  bool Update(int id, const HapticEffect& effect) override {
    if (!Made(id)) return false;
    Record("update " + std::to_string(id) + " " + HapticEffectText(effect));
    return true;
  }
  bool Run(int id, uint32_t iterations) override {
    if (!Made(id)) return false;
    effects_[static_cast<size_t>(id)].playing = true;
    Record("run " + std::to_string(id) + " " +
           (iterations == kHapticInfinite ? std::string("infinite") : std::to_string(iterations)));
    return true;
  }
  bool Stop(int id) override {
    if (!Made(id)) return false;
    effects_[static_cast<size_t>(id)].playing = false;
    Record("stop " + std::to_string(id));
    return true;
  }
  bool Status(int id, bool* playing) override {
    if (!Made(id)) return false;
    *playing = effects_[static_cast<size_t>(id)].playing;
    return true;
  }
  void Destroy(int id) override {
    if (!Made(id)) return;
    effects_[static_cast<size_t>(id)] = Slot{};
    Record("destroy " + std::to_string(id));
  }

 private:
  struct Slot {
    bool made = false;
    bool playing = false;
  };
  bool Made(int id) const { return id >= 0 && static_cast<size_t>(id) < effects_.size() && effects_[static_cast<size_t>(id)].made; }
  int index_;
  std::vector<Slot> effects_;
};

class NullJoysticks final : public JoystickBackend {
 public:
  std::vector<JoystickInfo> List() override {
    std::vector<JoystickInfo> list(static_cast<size_t>(HarnessJoystickCount()));
    for (size_t i = 0; i < list.size(); ++i) {
      list[i].name = "Script joystick " + std::to_string(i);
      list[i].axes = ScriptAxes();
      list[i].hats = ScriptHats();
      list[i].buttons = kJoystickButtons;
    }
    return list;
  }
  // The handle is the index + 1, so that index 0 is not null.
  void* Open(int index) override {
    if (index < 0 || index >= HarnessJoystickCount()) return nullptr;
    return reinterpret_cast<void*>(static_cast<uintptr_t>(index) + 1);
  }
  void Close(void*) override {}
  bool Attached(void* device) override {
    JoystickState state;
    bool attached = false;
    return HarnessJoystickState(Index(device), state, attached) && attached;
  }
  bool Read(void* device, JoystickState& out) override {
    bool attached = false;
    return HarnessJoystickState(Index(device), out, attached) && attached;
  }
  bool HapticSupported(void* device) override { return ForceCapable(Index(device)); }
  std::unique_ptr<HapticDevice> OpenHaptic(void* device) override {
    return std::make_unique<NullHaptic>(Index(device));
  }

 private:
  static int Index(void* device) { return static_cast<int>(reinterpret_cast<uintptr_t>(device) - 1); }
};

}  // namespace

std::unique_ptr<JoystickBackend> MakeNullJoystickBackend() { return std::make_unique<NullJoysticks>(); }

}  // namespace platform::internal
