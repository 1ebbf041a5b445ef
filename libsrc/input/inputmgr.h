// The input manager: finds the joysticks attached at start-up and offers them,
// by device type, to the rest of the program. Each joystick is a DIJoystick
// read in the program's own 64-byte state format, through the recorder.
#pragma once
#include <cstdint>

#include "comtools/comtools.h"

namespace platform {
struct Joystick;
struct JoystickInfo;
}  // namespace platform

// Results of the joystick device as a recording keeps them.
constexpr HRESULT DIERR_NOTACQUIRED = static_cast<HRESULT>(0x8007000Cu);
constexpr HRESULT DIERR_INPUTLOST = static_cast<HRESULT>(0x8007001Eu);

constexpr int kJoyAxes = 6;        // X, Y, Z, Rz, slider 0, slider 1
constexpr int kJoyStateBytes = 64;
constexpr uint32_t kPovCentred = 0xFFFFFFFFu;

// DIJoystickState: the program's joystick data format.
struct DIJoystickState {
  int32_t axes[kJoyAxes] = {};  // byte offsets 0, 4, 8, 12, 16, 20
  uint32_t pov[2] = {kPovCentred, kPovCentred};  // hundredths of a degree, or centred
  uint8_t buttons[32] = {};     // high bit set while pressed
};

// The 64-byte little-endian form of a state, as recordings keep it.
void DIJoystickStatePack(const DIJoystickState& state, uint8_t out[kJoyStateBytes]);
DIJoystickState DIJoystickStateUnpack(const uint8_t in[kJoyStateBytes]);

struct IInputDevice : IUnknown {
  virtual HRESULT GetType(GUID* type) = 0;

 protected:
  ~IInputDevice() = default;
};

// A joystick device; its type is IID_IJoystick.
struct IJoystick : IInputDevice {
  virtual HRESULT ReadState(DIJoystickState* state) = 0;
  // Axes 0..5. The range is what a full deflection reads (default 0..65535);
  // the dead zone is in hundredths of a percent of the half range (0..10000).
  virtual HRESULT SetAxisRange(int axis, int32_t minimum, int32_t maximum) = 0;
  virtual HRESULT GetAxisRange(int axis, int32_t* minimum, int32_t* maximum) = 0;
  virtual HRESULT SetAxisDeadZone(int axis, int32_t value) = 0;
  // Takes an open device; on success the joystick owns it, on failure the
  // caller keeps it.
  virtual HRESULT Attach(platform::Joystick* device, const platform::JoystickInfo* info) = 0;

 protected:
  ~IJoystick() = default;
};

// Creates a joystick with one reference and nothing attached.
IJoystick* DIJoystickCreate();

struct InputDeviceNode;
using InputDevicePos = InputDeviceNode*;

struct IInputManager : IUnknown {
  // The first device of that type; S_FALSE and a null position when none.
  virtual HRESULT FindFirstDevice(InputDevicePos* position, GUID type) = 0;
  // The next device of the current one's type; null at the end.
  virtual HRESULT FindNextDevice(InputDevicePos* position) = 0;
  // The device at the position (no reference added), null for a null position.
  virtual IInputDevice* GetDevice(InputDevicePos position) = 0;
  virtual bool IsEnd(InputDevicePos position) = 0;

 protected:
  ~IInputManager() = default;
};

// Creates the input manager and registers it in the registry of `outer` as
// "IID_IInputManager" (order 4096). Its Init finds the joysticks, its End
// lets them go.
HRESULT InputManagerCreate(IUnknown* outer);
