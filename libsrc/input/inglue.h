// The glue between the input modules and the rest of the library: the
// interfaces they use (recorder, application, input devices, game shell), the
// input sink advised to the window shell's input devices, and the "Input
// Libraries" registry member that starts and stops it all.
#pragma once
#include <cstdint>

#include "comtools/comtools.h"

struct IWinApp;
struct IInputDevices;
struct IGameShell;
class IRecorderLink;

// Takes, once each, the application, the input devices and the game shell
// from the registry (the recorder is looked up through its link at each use).
void InputGlueBind();
// Releases what InputGlueBind took.
void InputGlueRelease();
// Binds and advises the input sink to the input devices (once).
void InputGlueStart();
// Removes the sink and releases the interfaces.
void InputGlueStop();

IWinApp* InputGlueWinApp();
IInputDevices* InputGlueInputDevices();
IGameShell* InputGlueGameShell();
IRecorderLink* InputGlueRecorder();

// Pumps the window's messages once: the game shell's pump when there is a
// shell, else the application's for every pending message, else nothing.
void InputGluePump();

// Passes `size` bytes through the recorder under `type` (nothing without one).
void InputRecord(void* data, uint32_t size, const char* type);
// True while a recording is played back: the reads come from it, not from the devices.
bool InputPlayingBack();

// Waits up to `ms` milliseconds for a key or mouse record to be queued; true
// when one waits. The queues' manual-reset events: set by the first record in
// an empty queue, reset when it is emptied.
bool InputWaitForInput(uint32_t ms);
// Called by the queues when their event changes.
void InputSignalChanged();

// Creates the "Input Libraries" member (family 0x6E, order 4096) in the
// registry of `outer`: Init starts the glue and the mouse (1024 x 1024), End
// stops the glue.
HRESULT InputLibrariesCreate(IUnknown* outer);

// Forgets the interfaces and the sink's advice without releasing (tests, after
// the registry they came from is gone).
void InputGlueReset();
