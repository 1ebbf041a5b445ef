/*
 * Keeps a list of the joysticks the platform offers and reads them in ranges chosen by the caller.
 * Creating the manager enters it in the registry, whose Init opens each joystick and links it into
 * the list and whose End takes the joysticks out again. Callers walk the list by device type; a
 * position is a pointer to a list node, so it must not be used after End. Every state read passes
 * through the recorder as fixed bytes, so playback can replace both the result and the values.
 */
#include "input/inputmgr.h"

#include <cmath>
#include <new>
#include <vector>

#include "input/inglue.h"
#include "platform/joystick.h"

namespace {

constexpr int32_t kDefaultMin = 0;
constexpr int32_t kDefaultMax = 65535;
// Dead zones count in ten-thousandths of the way from the centre to the end: 2500 is a quarter of
// it.
constexpr int32_t kDeadZoneFull = 10000;

class DIJoystick final : public IJoystick {
 public:
  HRESULT QueryInterface(const GUID* iid, void** out) override {
    *out = nullptr;
    if (!IsEqualGUID(iid, &IID_IJoystick) && !IsEqualGUID(iid, &IID_IUnknown)) return E_NOINTERFACE;
    *out = static_cast<IJoystick*>(this);
    AddRef();
    return S_OK;
  }
  ULONG AddRef() override { return ++refs_; }
  ULONG Release() override {
    if (--refs_ > 0) return refs_;
    Detach();
    delete this;
    return 0;
  }

  HRESULT GetType(GUID* type) override {
    if (!type) return E_FAIL;
    *type = IID_IJoystick;
    return S_OK;
  }

  HRESULT ReadState(DIJoystickState* state) override {
    HRESULT result = E_FAIL;
    if (device_) {
      platform::JoystickState now;
      switch (platform::JoystickRead(device_, now)) {
        case platform::JoystickResult::Ok:
          result = S_OK;
          if (state) Convert(now, *state);
          break;
        case platform::JoystickResult::NotAcquired:
          result = DIERR_NOTACQUIRED;
          // Taking the device again does not save this read, which still fails; the next one can
          // succeed.
          platform::JoystickAcquire(device_);
          break;
        case platform::JoystickResult::InputLost:
          result = DIERR_INPUTLOST;
          platform::JoystickAcquire(device_);
          break;
        case platform::JoystickResult::Failed:
          break;
      }
    }
    uint8_t res[4];
    // Split low byte first whatever the machine's own order, so 0x80004005 goes out as 05 40 00
    // 80. The result is then rebuilt from these bytes, because playback may have changed them.
    for (int i = 0; i < 4; ++i) res[i] = static_cast<uint8_t>(static_cast<uint32_t>(result) >> (8 * i));
    InputRecord(res, 4, "JoyStateRes");
    result = static_cast<HRESULT>(uint32_t{res[0]} | uint32_t{res[1]} << 8 | uint32_t{res[2]} << 16 |
                                  uint32_t{res[3]} << 24);
    uint8_t bytes[kJoyStateBytes];
    // Both records are sent on every read, even after a failure or without a state to fill, so
    // recording and playback stay in step. After a failed read the caller's old contents are what
    // is packed.
    DIJoystickStatePack(state ? *state : DIJoystickState{}, bytes);
    InputRecord(bytes, kJoyStateBytes, "JoyState");
    if (state) *state = DIJoystickStateUnpack(bytes);
    return result == S_OK ? S_OK : E_FAIL;
  }

  HRESULT SetAxisRange(int axis, int32_t minimum, int32_t maximum) override {
    // The minimum must lie below the maximum, so an axis cannot be reversed or empty.
    if (!HasAxis(axis) || minimum >= maximum) return E_FAIL;
    axes_[axis].min = minimum;
    axes_[axis].max = maximum;
    return S_OK;
  }

  HRESULT GetAxisRange(int axis, int32_t* minimum, int32_t* maximum) override {
    if (!HasAxis(axis)) return E_FAIL;
    if (minimum) *minimum = axes_[axis].min;
    if (maximum) *maximum = axes_[axis].max;
    return S_OK;
  }

  HRESULT SetAxisDeadZone(int axis, int32_t value) override {
    if (!HasAxis(axis) || value < 0 || value > kDeadZoneFull) return E_FAIL;
    axes_[axis].deadZone = value;
    return S_OK;
  }

  // The joystick owns the device only after S_OK; on failure the caller still has to close it, as
  // Init does. An earlier device is closed in either case, and ranges and dead zones return to
  // their defaults.
  HRESULT Attach(platform::Joystick* device, const platform::JoystickInfo* info) override {
    Detach();
    if (!device || !info) return E_FAIL;
    device_ = device;
    axisCount_ = info->axes;
    for (Axis& a : axes_) a = Axis{};
    return S_OK;
  }

 private:
  struct Axis {
    int32_t min = kDefaultMin, max = kDefaultMax;
    int32_t deadZone = 0;
  };

  // Axes the device lacks fail their property calls, as a missing object does.
  bool HasAxis(int axis) const { return device_ && axis >= 0 && axis < kJoyAxes && axis < axisCount_; }

  void Detach() {
    if (device_) platform::JoystickClose(device_);
    device_ = nullptr;
    axisCount_ = 0;
  }

  // A raw axis (-32768..32767) scaled into the axis's range; inside the dead
  // zone it reads the centre, outside it the rest of the travel is stretched
  // to the full half range.
  static int32_t Scale(int32_t raw, const Axis& a) {
    // Each side has its own divisor, so both ends reach exactly -1 and 1. Example with range 0 to
    // 65535 and dead zone 2000: raw -16384 gives -0.5, stretched to -(0.5 - 0.2) / 0.8 = -0.375,
    // and 0.3125 * 65535 rounds to 20480.
    double v = raw < 0 ? raw / 32768.0 : raw / 32767.0;
    double dz = a.deadZone / double(kDeadZoneFull);
    double mag = std::fabs(v);
    // A full dead zone gives dz = 1, which no magnitude exceeds, so the division by 1 - dz below
    // is not reached with zero.
    if (mag <= dz) v = 0;
    else v = (v < 0 ? -1 : 1) * (mag - dz) / (1 - dz);
    double out = a.min + (v + 1) / 2 * (double(a.max) - double(a.min));
    // The centre of the default range is 32767.5, which lround takes away from zero to 32768.
    return static_cast<int32_t>(std::lround(out));
  }

  void Convert(const platform::JoystickState& in, DIJoystickState& out) const {
    // Cleared first, so axes the device lacks keep the default value rather than an old reading.
    out = DIJoystickState{};
    for (int i = 0; i < kJoyAxes && i < axisCount_; ++i) out.axes[i] = Scale(in.axes[i], axes_[i]);
    for (int h = 0; h < 2; ++h) out.pov[h] = in.hats[h];
    for (int b = 0; b < 32; ++b) out.buttons[b] = in.buttons[b] ? 0x80 : 0;
  }

  ULONG refs_ = 1;
  platform::Joystick* device_ = nullptr;
  int axisCount_ = 0;
  Axis axes_[kJoyAxes];
};

}  // namespace

// The list holds one reference to the device, given back when the node is removed.
struct InputDeviceNode {
  InputDeviceNode* next = nullptr;
  InputDeviceNode* previous = nullptr;
  IInputDevice* device = nullptr;
};

namespace {

class InputManager;

// Has a reference count of its own, which decides how long the manager lives; the manager's AddRef
// and Release go to the outer object instead.
class InputManagerMember final : public AggregateMemberBase {
 public:
  explicit InputManagerMember(InputManager* owner) : owner_(owner) {}
  ULONG Release() override;
  int Init() override;
  int End() override;

 private:
  InputManager* owner_;
};

bool IsType(IInputDevice* device, const GUID& type) {
  GUID t;
  return device && device->GetType(&t) == S_OK && IsEqualGUID(&t, &type);
}

class InputManager final : public IInputManager {
 public:
  explicit InputManager(IUnknown* outer) : member_(this), outer_(outer) {}
  // Running End again after the registry has done so is harmless: no joystick is left in the list.
  ~InputManager() { End(); }

  HRESULT QueryInterface(const GUID* iid, void** out) override { return outer_->QueryInterface(iid, out); }
  ULONG AddRef() override { return outer_->AddRef(); }
  ULONG Release() override { return outer_->Release(); }

  HRESULT FindFirstDevice(InputDevicePos* position, GUID type) override {
    if (!position) return E_FAIL;
    *position = Find(head_, type);
    return *position ? S_OK : S_FALSE;
  }

  HRESULT FindNextDevice(InputDevicePos* position) override {
    if (!position || !*position) return S_FALSE;
    // The type to look for is asked of the current device, so the search goes on with the same
    // kind without the caller naming it again.
    GUID type;
    if ((*position)->device->GetType(&type) != S_OK) {
      *position = nullptr;
      return S_FALSE;
    }
    *position = Find((*position)->next, type);
    return *position ? S_OK : S_FALSE;
  }

  IInputDevice* GetDevice(InputDevicePos position) override { return position ? position->device : nullptr; }
  bool IsEnd(InputDevicePos position) override { return position == nullptr; }

  bool Register() {
    // Init binds the shell's interfaces for the input modules: the shell comes first.
    static const AggregateDependency kDeps[] = {{2, &IID_IGameShell}, {0, nullptr}};
    const AggregateMemberDesc desc = {&IID_IInputManager, "IID_IInputManager", static_cast<IInputManager*>(this),
                                      &member_, 4096, kDeps};
    return AggregateAdd(outer_, &desc, 1) == S_OK;
  }

  int Init() {
    InputGlueBind();
    std::vector<platform::JoystickInfo> list = platform::JoystickList();
    for (int i = 0; i < static_cast<int>(list.size()); ++i) {
      platform::Joystick* device = platform::JoystickOpen(i);
      // A joystick that cannot be opened is skipped and the rest are still tried.
      if (!device) continue;
      IJoystick* joystick = DIJoystickCreate();
      if (!joystick) {
        platform::JoystickClose(device);
        continue;
      }
      if (joystick->Attach(device, &list[static_cast<size_t>(i)]) != S_OK) {
        joystick->Release();
        platform::JoystickClose(device);
        continue;
      }
      // In front: the last joystick found comes first.
      auto* node = new InputDeviceNode{head_, nullptr, joystick};
      if (head_) head_->previous = node;
      else tail_ = node;
      head_ = node;
    }
    return 0;
  }

  int End() {
    for (InputDeviceNode* n = head_; n;) {
      // Read before the node may be deleted. Only joysticks are unlinked, and a missing neighbour
      // means that head_ or tail_ is changed instead.
      InputDeviceNode* next = n->next;
      if (IsType(n->device, IID_IJoystick)) {
        (n->previous ? n->previous->next : head_) = n->next;
        (n->next ? n->next->previous : tail_) = n->previous;
        n->device->Release();
        delete n;
      }
      n = next;
    }
    return 0;
  }

  InputManagerMember member_;

 private:
  static InputDeviceNode* Find(InputDeviceNode* from, const GUID& type) {
    for (InputDeviceNode* n = from; n; n = n->next)
      if (IsType(n->device, type)) return n;
    return nullptr;
  }

  IUnknown* outer_;
  InputDeviceNode* head_ = nullptr;
  InputDeviceNode* tail_ = nullptr;
};

ULONG InputManagerMember::Release() {
  if (--refs_ > 0) return refs_;
  // This member is a field of the manager, so it is destroyed here as well; nothing of it may be
  // read afterwards, hence the literal 0.
  delete owner_;
  return 0;
}
int InputManagerMember::Init() { return owner_->Init(); }
int InputManagerMember::End() { return owner_->End(); }

}  // namespace

IJoystick* DIJoystickCreate() { return new (std::nothrow) DIJoystick; }

// The layout is axes from 0, the two hats at 24 and 28 and the buttons from 32, numbers low byte
// first. DIJoystickStateUnpack must mirror any change.
void DIJoystickStatePack(const DIJoystickState& s, uint8_t out[kJoyStateBytes]) {
  auto put = [&](int at, uint32_t v) {
    for (int i = 0; i < 4; ++i) out[at + i] = static_cast<uint8_t>(v >> (8 * i));
  };
  for (int a = 0; a < kJoyAxes; ++a) put(4 * a, static_cast<uint32_t>(s.axes[a]));
  put(24, s.pov[0]);
  put(28, s.pov[1]);
  for (int b = 0; b < 32; ++b) out[32 + b] = s.buttons[b];
}

DIJoystickState DIJoystickStateUnpack(const uint8_t in[kJoyStateBytes]) {
  auto get = [&](int at) {
    uint32_t v = 0;
    // Widened before the shift, since a byte of 0x80 or more moved up by 24 would not fit a signed
    // int.
    for (int i = 0; i < 4; ++i) v |= uint32_t{in[at + i]} << (8 * i);
    return v;
  };
  DIJoystickState s;
  for (int a = 0; a < kJoyAxes; ++a) s.axes[a] = static_cast<int32_t>(get(4 * a));
  s.pov[0] = get(24);
  s.pov[1] = get(28);
  for (int b = 0; b < 32; ++b) s.buttons[b] = in[32 + b];
  return s;
}

HRESULT InputManagerCreate(IUnknown* outer) {
  if (!outer) return E_FAIL;
  auto* manager = new (std::nothrow) InputManager(outer);
  if (!manager) return E_FAIL;
  // Kept in a local variable, because the manager may be gone after the Release below if the
  // registry did not take it.
  bool ok = manager->Register();
  // The registry holds the control member now; it frees the manager at its end.
  manager->member_.Release();
  return ok ? S_OK : E_FAIL;
}
