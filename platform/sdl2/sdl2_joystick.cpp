// Joysticks of the SDL2 backend. A device SDL knows as a game controller is
// read through its standard layout (sticks, triggers as sliders, the pad as
// hat 0); any other joystick through its raw axes, hats and buttons.
#include <SDL.h>

#include <algorithm>
#include <vector>

#include "joystick_backend.h"

namespace platform::internal {
namespace {

// Angles run clockwise from up in hundredths of a degree, so right is 9000 and left 27000.
// Opposite directions held together, such as up with down, match no case and read as centred, just
// as a hat at rest does.
uint32_t HatAngle(Uint8 hat) {
  switch (hat) {
    case SDL_HAT_UP: return 0;
    case SDL_HAT_RIGHTUP: return 4500;
    case SDL_HAT_RIGHT: return 9000;
    case SDL_HAT_RIGHTDOWN: return 13500;
    case SDL_HAT_DOWN: return 18000;
    case SDL_HAT_LEFTDOWN: return 22500;
    case SDL_HAT_LEFT: return 27000;
    case SDL_HAT_LEFTUP: return 31500;
    default: return kJoystickHatCentred;
  }
}

// Handed out by Open as an opaque pointer and freed by Close. A non-null controller makes Read use
// the standard layout; joystick is non-null in each Device that Open returns, so attachment and
// haptics go through it for both sorts.
struct Device {
  SDL_GameController* controller = nullptr;
  SDL_Joystick* joystick = nullptr;  // the controller's own when it is one
};

// Force feedback through SDL's haptic devices. SDL's effects have no gain of
// their own, so an effect's gain scales its strengths; its ranges are wider
// (magnitudes to 32767, saturations to 65535), so values are scaled up.
Sint16 Signed(int32_t v, int32_t gain = 10000) {
  // Strength and gain both reach full scale at 10000: a level of 5000 at gain 5000 becomes 2500,
  // then 8191. The 64-bit product keeps large inputs from overflowing before the clamp, which
  // stops at -32767 so that both directions reach equally far.
  return static_cast<Sint16>(std::clamp<int64_t>(int64_t(v) * gain / 10000 * 32767 / 10000, -32767, 32767));
}
// 5000 becomes 32767, and anything from 10000 up gives 65535.
Uint16 Unsigned(uint32_t v) { return static_cast<Uint16>(std::min<uint64_t>(uint64_t(v) * 65535 / 10000, 65535)); }
Uint32 Length(uint32_t ms) { return ms == kHapticInfinite ? SDL_HAPTIC_INFINITY : ms; }

SDL_HapticEffect ToSdl(const HapticEffect& e) {
  SDL_HapticEffect out;
  // Fields not set below stay zero, among them the trigger button, the attack and fade envelope
  // and a condition's third axis.
  SDL_memset(&out, 0, sizeof out);
  SDL_HapticDirection dir;
  SDL_memset(&dir, 0, sizeof dir);
  dir.type = SDL_HAPTIC_POLAR;
  dir.dir[0] = e.direction;
  switch (e.kind) {
    case HapticKind::Constant:
      out.type = SDL_HAPTIC_CONSTANT;
      out.constant.direction = dir;
      out.constant.length = Length(e.duration);
      out.constant.level = Signed(e.level, static_cast<int32_t>(e.gain));
      break;
    case HapticKind::Spring:
      out.type = SDL_HAPTIC_SPRING;
      out.condition.direction = dir;
      out.condition.length = Length(e.duration);
      // Gain scales only the coefficients; centre, saturation and dead band keep their own values.
      for (int a = 0; a < 2; ++a) {
        const HapticCondition& c = e.axes[a];
        out.condition.center[a] = Signed(c.offset);
        out.condition.right_coeff[a] = Signed(c.positiveCoefficient, static_cast<int32_t>(e.gain));
        out.condition.left_coeff[a] = Signed(c.negativeCoefficient, static_cast<int32_t>(e.gain));
        out.condition.right_sat[a] = Unsigned(c.positiveSaturation);
        out.condition.left_sat[a] = Unsigned(c.negativeSaturation);
        out.condition.deadband[a] = Unsigned(c.deadBand);
      }
      break;
    default: {
      // Indexed by the numeric value of HapticKind, so the two must stay in step: kinds 2 to 6
      // pick a wave, and a kind added to the enum needs an entry here or a case of its own.
      static const Uint16 kWaves[] = {0, 0, SDL_HAPTIC_SINE, SDL_HAPTIC_SINE /* square: none in SDL 2 */,
                                      SDL_HAPTIC_TRIANGLE, SDL_HAPTIC_SAWTOOTHUP, SDL_HAPTIC_SAWTOOTHDOWN};
      out.type = kWaves[static_cast<int>(e.kind)];
      out.periodic.direction = dir;
      out.periodic.length = Length(e.duration);
      // SDL holds the period in 16 bits, so 70000 is held at 65535 instead of wrapping to 4464.
      out.periodic.period = static_cast<Uint16>(std::min<uint32_t>(e.period, 65535));
      out.periodic.magnitude = Signed(static_cast<int32_t>(e.magnitude), static_cast<int32_t>(e.gain));
      out.periodic.offset = Signed(e.offset);
      out.periodic.phase = static_cast<Uint16>(e.phase);
      break;
    }
  }
  return out;
}

// Owns the opened SDL_Haptic and closes it on destruction. The ids callers hold are indexes into
// ids_, which maps them to SDL's own effect ids.
class Sdl2Haptic final : public HapticDevice {
 public:
  explicit Sdl2Haptic(SDL_Haptic* haptic) : haptic_(haptic) {}
  ~Sdl2Haptic() override { SDL_HapticClose(haptic_); }
  bool SetGain(uint32_t gain) override {
    // SDL's gain runs from 0 to 100, so 7550 becomes 75 and values under 100 become 0. A device
    // without gain control returns false before any change is tried.
    return (SDL_HapticQuery(haptic_) & SDL_HAPTIC_GAIN) && SDL_HapticSetGain(haptic_, static_cast<int>(gain / 100)) == 0;
  }
  bool SetAutocenter(bool on) override {
    return (SDL_HapticQuery(haptic_) & SDL_HAPTIC_AUTOCENTER) && SDL_HapticSetAutocenter(haptic_, on ? 100 : 0) == 0;
  }
  int Create(const HapticEffect& effect) override {
    SDL_HapticEffect e = ToSdl(effect);
    int sdlId = SDL_HapticNewEffect(haptic_, &e);
    if (sdlId < 0) return -1;
    // A slot freed by Destroy is taken first: with ids_ at {4, -1, 6} the new effect gets id 1,
    // and the others keep theirs.
    for (size_t id = 0; id < ids_.size(); ++id) {
      if (ids_[id] < 0) {
        ids_[id] = sdlId;
        return static_cast<int>(id);
      }
    }
    // Reached only when no slot is free. The effect already exists in SDL by now, so it has to be
    // destroyed here, as no id would refer to it.
    if (ids_.size() >= static_cast<size_t>(kHapticMaxEffects)) {
      SDL_HapticDestroyEffect(haptic_, sdlId);
      return -1;
    }
    ids_.push_back(sdlId);
    return static_cast<int>(ids_.size() - 1);
  }
  bool Update(int id, const HapticEffect& effect) override {
    SDL_HapticEffect e = ToSdl(effect);
    return Made(id) && SDL_HapticUpdateEffect(haptic_, ids_[static_cast<size_t>(id)], &e) == 0;
  }
  bool Run(int id, uint32_t iterations) override {
    return Made(id) && SDL_HapticRunEffect(haptic_, ids_[static_cast<size_t>(id)],
                                           iterations == kHapticInfinite ? SDL_HAPTIC_INFINITY : iterations) == 0;
  }
  bool Stop(int id) override { return Made(id) && SDL_HapticStopEffect(haptic_, ids_[static_cast<size_t>(id)]) == 0; }
  bool Status(int id, bool* playing) override {
    // An unknown id leaves *playing untouched. Past this point SDL's 1 means playing and 0
    // stopped, while a negative status sets *playing to false and returns false.
    if (!Made(id)) return false;
    // Devices that cannot report a status still have the effect.
    int status = (SDL_HapticQuery(haptic_) & SDL_HAPTIC_STATUS) ? SDL_HapticGetEffectStatus(haptic_, ids_[static_cast<size_t>(id)]) : 0;
    *playing = status == 1;
    return status >= 0;
  }
  void Destroy(int id) override {
    if (!Made(id)) return;
    SDL_HapticDestroyEffect(haptic_, ids_[static_cast<size_t>(id)]);
    // The slot is emptied rather than erased, because erasing it would shift the ids of later
    // effects.
    ids_[static_cast<size_t>(id)] = -1;
  }

 private:
  // The range checks come first so that ids_ is indexed only with an id inside it.
  bool Made(int id) const { return id >= 0 && static_cast<size_t>(id) < ids_.size() && ids_[static_cast<size_t>(id)] >= 0; }
  SDL_Haptic* haptic_;
  std::vector<int> ids_;
};

class Sdl2Joysticks final : public JoystickBackend {
 public:
  Sdl2Joysticks() {
    started_ = SDL_InitSubSystem(SDL_INIT_JOYSTICK | SDL_INIT_GAMECONTROLLER) == 0;
    // Haptics are optional: if they fail to start, joysticks still work, and HapticSupported and
    // OpenHaptic answer false and null.
    haptics_ = started_ && SDL_InitSubSystem(SDL_INIT_HAPTIC) == 0;
  }
  ~Sdl2Joysticks() override {
    // SDL counts subsystem starts, so each quit must match a start that succeeded here; an extra
    // one could end a start made elsewhere in the process.
    if (haptics_) SDL_QuitSubSystem(SDL_INIT_HAPTIC);
    if (started_) SDL_QuitSubSystem(SDL_INIT_JOYSTICK | SDL_INIT_GAMECONTROLLER);
  }

  bool HapticSupported(void* device) override {
    // SDL_JoystickIsHaptic can also return -1 for an error, hence the comparison with SDL_TRUE.
    return haptics_ && SDL_JoystickIsHaptic(static_cast<Device*>(device)->joystick) == SDL_TRUE;
  }
  std::unique_ptr<HapticDevice> OpenHaptic(void* device) override {
    SDL_Haptic* h = haptics_ ? SDL_HapticOpenFromJoystick(static_cast<Device*>(device)->joystick) : nullptr;
    if (!h) return nullptr;
    return std::make_unique<Sdl2Haptic>(h);
  }

  std::vector<JoystickInfo> List() override {
    std::vector<JoystickInfo> list;
    if (!started_) return list;
    SDL_JoystickUpdate();
    for (int i = 0, n = SDL_NumJoysticks(); i < n; ++i) {
      JoystickInfo info;
      if (SDL_IsGameController(i)) {
        const char* name = SDL_GameControllerNameForIndex(i);
        info.name = name ? name : "";
        info.axes = kJoystickAxes;
        info.hats = 1;
        info.buttons = std::min<int>(SDL_CONTROLLER_BUTTON_MAX, kJoystickButtons);
      } else {
        const char* name = SDL_JoystickNameForIndex(i);
        info.name = name ? name : "";
        // The counts can be read only from an open joystick. SDL counts opens, so the close below
        // leaves a Device already open on the same stick usable. If the open fails the entry is
        // still listed, which keeps list positions equal to the indexes Open takes.
        if (SDL_Joystick* j = SDL_JoystickOpen(i)) {
          // The lower bound turns SDL's error value of -1 into 0.
          info.axes = std::clamp(SDL_JoystickNumAxes(j), 0, kJoystickAxes);
          info.hats = std::clamp(SDL_JoystickNumHats(j), 0, kJoystickHats);
          info.buttons = std::clamp(SDL_JoystickNumButtons(j), 0, kJoystickButtons);
          SDL_JoystickClose(j);
        }
      }
      list.push_back(info);
    }
    return list;
  }

  void* Open(int index) override {
    if (!started_ || index < 0 || index >= SDL_NumJoysticks()) return nullptr;
    auto* d = new Device;
    if (SDL_IsGameController(index)) {
      d->controller = SDL_GameControllerOpen(index);
      // This joystick is borrowed from the controller, so Close must close the controller alone.
      if (d->controller) d->joystick = SDL_GameControllerGetJoystick(d->controller);
    } else {
      d->joystick = SDL_JoystickOpen(index);
    }
    if (!d->joystick) {
      if (d->controller) SDL_GameControllerClose(d->controller);
      delete d;
      return nullptr;
    }
    return d;
  }

  void Close(void* device) override {
    auto* d = static_cast<Device*>(device);
    if (d->controller) SDL_GameControllerClose(d->controller);
    else SDL_JoystickClose(d->joystick);
    delete d;
  }

  bool Attached(void* device) override {
    return SDL_JoystickGetAttached(static_cast<Device*>(device)->joystick) == SDL_TRUE;
  }

  bool Read(void* device, JoystickState& out) override {
    auto* d = static_cast<Device*>(device);
    // Polling first gives the attachment check and the reads below current values. A detached
    // device returns false with out unchanged.
    SDL_JoystickUpdate();
    if (!SDL_JoystickGetAttached(d->joystick)) return false;
    // Axes, hats and buttons the device lacks keep the defaults of JoystickState.
    out = JoystickState{};
    if (d->controller) {
      // The order here fixes which slot of out.axes each stick or trigger fills.
      static const SDL_GameControllerAxis kAxes[kJoystickAxes] = {
          SDL_CONTROLLER_AXIS_LEFTX,  SDL_CONTROLLER_AXIS_LEFTY,       SDL_CONTROLLER_AXIS_RIGHTX,
          SDL_CONTROLLER_AXIS_RIGHTY, SDL_CONTROLLER_AXIS_TRIGGERLEFT, SDL_CONTROLLER_AXIS_TRIGGERRIGHT};
      for (int a = 0; a < kJoystickAxes; ++a) out.axes[a] = SDL_GameControllerGetAxis(d->controller, kAxes[a]);
      Uint8 pad = 0;
      auto held = [&](SDL_GameControllerButton b) { return SDL_GameControllerGetButton(d->controller, b) != 0; };
      // The four pad buttons are merged into SDL's hat bits so that HatAngle serves both paths: up
      // (1) and right (2) give 3, SDL_HAT_RIGHTUP, hence 4500. The same buttons also appear in
      // out.buttons.
      if (held(SDL_CONTROLLER_BUTTON_DPAD_UP)) pad |= SDL_HAT_UP;
      if (held(SDL_CONTROLLER_BUTTON_DPAD_RIGHT)) pad |= SDL_HAT_RIGHT;
      if (held(SDL_CONTROLLER_BUTTON_DPAD_DOWN)) pad |= SDL_HAT_DOWN;
      if (held(SDL_CONTROLLER_BUTTON_DPAD_LEFT)) pad |= SDL_HAT_LEFT;
      out.hats[0] = HatAngle(pad);
      for (int b = 0; b < SDL_CONTROLLER_BUTTON_MAX && b < kJoystickButtons; ++b)
        out.buttons[b] = held(static_cast<SDL_GameControllerButton>(b));
      return true;
    }
    // Counts are capped to the state's arrays, and an error count of -1 simply makes the loop run
    // zero times.
    int axes = std::min(SDL_JoystickNumAxes(d->joystick), kJoystickAxes);
    for (int a = 0; a < axes; ++a) out.axes[a] = SDL_JoystickGetAxis(d->joystick, a);
    int hats = std::min(SDL_JoystickNumHats(d->joystick), kJoystickHats);
    for (int h = 0; h < hats; ++h) out.hats[h] = HatAngle(SDL_JoystickGetHat(d->joystick, h));
    int buttons = std::min(SDL_JoystickNumButtons(d->joystick), kJoystickButtons);
    for (int b = 0; b < buttons; ++b) out.buttons[b] = SDL_JoystickGetButton(d->joystick, b) != 0;
    return true;
  }

 private:
  bool started_ = false;
  bool haptics_ = false;
};

}  // namespace

// A backend is returned even if SDL fails to start; its List is then empty and its Open returns
// null.
std::unique_ptr<JoystickBackend> MakeSdl2JoystickBackend() { return std::make_unique<Sdl2Joysticks>(); }

}  // namespace platform::internal
