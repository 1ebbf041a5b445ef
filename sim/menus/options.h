// The game options: 29 words tied to "opt_" configuration keys, loaded,
// applied and stored through the configuration store, and the options
// screens that change them.
#pragma once
#include <cstdint>

struct LoopMode;

constexpr int kOptionWords = 29;
constexpr int kOptionRows = 27;

struct GameOptions {
  int32_t word[kOptionWords];
};

// Rows of the option table (the index the callers use).
enum : int {
  kOptRowStereoReverse = 0,
  kOptRowCloseCaption = 2,
  kOptRowInvulnerable = 3,
  kOptRowMasterVolume = 15,
  kOptRowSfxVolume = 16,
  kOptRowGamma = 23,
  kOptRowVideoResolution = 22,
  kOptRowPilotVoice = 24,
  kOptRowPerspective = 25,
  kOptRowHwAcceleration = 26,
};

// Resources of "roptions.res".
constexpr uint16_t kOptionsPanel = 350;     // item 0: the panel picture
constexpr uint16_t kOptionsTexts = 351;     // label texts by item
constexpr uint16_t kOptionsPlaces = 352;    // item 4 + n: section n's place (x low, y high)
constexpr uint16_t kOptionsSection = 353;   // item 3: a section's plate
constexpr uint16_t kOptionsBar = 354;       // places of the shared buttons
constexpr uint16_t kOptionsRowPlaces = 355; // item = row: the place of a row's button
constexpr uint16_t kOptionsSliders = 356;   // item = row: a slider's layout
constexpr uint16_t kOptionsCaptions = 357;  // item = row: a slider caption's layout

const GameOptions& OptionsGetValues();
int32_t OptionsGetValue(int row);
// Sets the row's word and stores it; with `save` the key is written back to
// "arl2.cfg".
void OptionsSetValue(int row, int32_t value, int save);
// Every row's handler with the phase: 0 changed by the user, 1 apply,
// 2 load, 3 defaults, 4 store, 5 release.
void OptionsRunPhase(int phase);
void OptionsRunRow(int row, int phase);
// The row's label as last built (empty when none).
const char* OptionsLabel(int row);
void OptionsInit();
void OptionsPush();

// The 3D device behind the hardware option.
int HwDeviceCount();
int HwDeviceSelected();
void HwDeviceSelect(int n);
bool HwDeviceToggle();
// 0 and the device's name, or the status (1 software only, 2 no 3D support).
int HwDeviceName(char* out, int size);

// Volume in hundredths of a decibel of a channel slider value (0 silence).
int32_t OptionsChannelVolume(int32_t v);
int32_t OptionsMasterVolume(int32_t v);
double OptionsGammaFactor(int32_t v);
double OptionsClipFactor(int32_t v);
double OptionsDetailFactor(int32_t v);

// The options screens' modes (tests, the screens' own switching).
LoopMode* OptionsMode();
bool OptionsFileOpen();
// Back to the state at start (tests).
void OptionsReset();
