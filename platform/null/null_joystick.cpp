// Joysticks of the null backend: the ones the input script names.
#include <cstdint>
#include <string>

#include "joystick_backend.h"

namespace platform::internal {
namespace {

class NullJoysticks final : public JoystickBackend {
 public:
  std::vector<JoystickInfo> List() override {
    std::vector<JoystickInfo> list(static_cast<size_t>(HarnessJoystickCount()));
    for (size_t i = 0; i < list.size(); ++i) {
      list[i].name = "Script joystick " + std::to_string(i);
      list[i].axes = kJoystickAxes;
      list[i].hats = kJoystickHats;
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

 private:
  static int Index(void* device) { return static_cast<int>(reinterpret_cast<uintptr_t>(device) - 1); }
};

}  // namespace

std::unique_ptr<JoystickBackend> MakeNullJoystickBackend() { return std::make_unique<NullJoysticks>(); }

}  // namespace platform::internal
