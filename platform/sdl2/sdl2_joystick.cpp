// Joysticks of the SDL2 backend. A device SDL knows as a game controller is
// read through its standard layout (sticks, triggers as sliders, the pad as
// hat 0); any other joystick through its raw axes, hats and buttons.
#include <SDL.h>

#include <algorithm>

#include "joystick_backend.h"

namespace platform::internal {
namespace {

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

struct Device {
  SDL_GameController* controller = nullptr;
  SDL_Joystick* joystick = nullptr;  // the controller's own when it is one
};

class Sdl2Joysticks final : public JoystickBackend {
 public:
  Sdl2Joysticks() { started_ = SDL_InitSubSystem(SDL_INIT_JOYSTICK | SDL_INIT_GAMECONTROLLER) == 0; }
  ~Sdl2Joysticks() override {
    if (started_) SDL_QuitSubSystem(SDL_INIT_JOYSTICK | SDL_INIT_GAMECONTROLLER);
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
        if (SDL_Joystick* j = SDL_JoystickOpen(i)) {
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
    SDL_JoystickUpdate();
    if (!SDL_JoystickGetAttached(d->joystick)) return false;
    out = JoystickState{};
    if (d->controller) {
      static const SDL_GameControllerAxis kAxes[kJoystickAxes] = {
          SDL_CONTROLLER_AXIS_LEFTX,  SDL_CONTROLLER_AXIS_LEFTY,       SDL_CONTROLLER_AXIS_RIGHTX,
          SDL_CONTROLLER_AXIS_RIGHTY, SDL_CONTROLLER_AXIS_TRIGGERLEFT, SDL_CONTROLLER_AXIS_TRIGGERRIGHT};
      for (int a = 0; a < kJoystickAxes; ++a) out.axes[a] = SDL_GameControllerGetAxis(d->controller, kAxes[a]);
      Uint8 pad = 0;
      auto held = [&](SDL_GameControllerButton b) { return SDL_GameControllerGetButton(d->controller, b) != 0; };
      if (held(SDL_CONTROLLER_BUTTON_DPAD_UP)) pad |= SDL_HAT_UP;
      if (held(SDL_CONTROLLER_BUTTON_DPAD_RIGHT)) pad |= SDL_HAT_RIGHT;
      if (held(SDL_CONTROLLER_BUTTON_DPAD_DOWN)) pad |= SDL_HAT_DOWN;
      if (held(SDL_CONTROLLER_BUTTON_DPAD_LEFT)) pad |= SDL_HAT_LEFT;
      out.hats[0] = HatAngle(pad);
      for (int b = 0; b < SDL_CONTROLLER_BUTTON_MAX && b < kJoystickButtons; ++b)
        out.buttons[b] = held(static_cast<SDL_GameControllerButton>(b));
      return true;
    }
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
};

}  // namespace

std::unique_ptr<JoystickBackend> MakeSdl2JoystickBackend() { return std::make_unique<Sdl2Joysticks>(); }

}  // namespace platform::internal
