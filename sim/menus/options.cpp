/*
 * Keeps the game options as integer words, loads them from and writes them to the configuration
 * store, applies them to sound, sky and renderer, and runs the screens that edit them. A table row
 * ties a word to its key, default and label, and OptionsRunRow takes a row through a numbered
 * phase: user change, relabel and apply, load, default, write back, release. Buttons enter that
 * path at phase 0, while sliders change their word in place and report through SliderAction. The
 * screens are loop modes over static tables, which MakeTables has to fill before a mode is used.
 * They share g_screen, which tells an exit whether the user is moving between pages or leaving.
 */
#include "menus/options.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "audio/flsndmgr.h"
#include "audio/voicemgr.h"
#include "config/config.h"
#include "g2/bmitem.h"
#include "g2/canvas.h"
#include "g2/palette.h"
#include "menus/menulooks.h"
#include "menus/uipoll.h"
#include "platform/trace.h"
#include "qm/dbglog.h"
#include "qmd3d/qmd3d_hw.h"
#include "res/resacc.h"
#include "shell/dofly.h"
#include "shell/gametime.h"
#include "shell/loopmode.h"
#include "shell/screen.h"
#include "sky/sky.h"
#include "standins/later.h"
#include "standins/world.h"
#include "terrain/tlights.h"
#include "widgets/widgetset.h"

namespace {

GameOptions g_options{};
GameOptions g_kept{};  // the words as the screen found them (Cancel)

// The kind decides what a press does in phase 0: a toggle flips, a choice steps through
// NextChoice, and a slider's word is left alone because its widget has changed it.
enum Kind : uint8_t { kToggle, kSlider, kChoice };

// A row's place in g_rows and its word are different numbers: row 0 holds word 12 and row 15 holds
// word 0. The functions here and the page lists take row numbers, so moving a row means changing
// the cases and lists that name it.
struct OptionRow {
  int word;           // index into GameOptions
  const char* key;
  Kind kind;
  int32_t def;
  uint16_t on, off;   // label texts of a toggle (items of the texts resource)
  char* label;        // built by the handler, freed by phase 5
};

// The option table, in the order the phases run.
OptionRow g_rows[kOptionRows] = {
    {12, "opt_stereo_reverse", kToggle, 0, 5, 6, nullptr},
    {13, "opt_ambient_sound", kToggle, 1, 11, 12, nullptr},
    {14, "opt_close_caption", kToggle, 1, 16, 17, nullptr},
    {15, "opt_invulnerable", kToggle, 0, 18, 19, nullptr},
    {16, "opt_propeller", kToggle, 1, 20, 21, nullptr},
    {17, "opt_engine_torque", kToggle, 0, 26, 27, nullptr},
    {19, "opt_engine_failure", kToggle, 1, 34, 35, nullptr},
    {20, "opt_air_turbulance", kToggle, 0, 36, 37, nullptr},
    {21, "opt_collisions", kToggle, 1, 38, 39, nullptr},
    {23, "opt_gear_damage", kToggle, 1, 42, 43, nullptr},
    {24, "opt_sun_moon_glare", kToggle, 1, 44, 45, nullptr},
    {25, "opt_sky_texture", kToggle, 0, 72, 73, nullptr},
    {26, "opt_coordinated_rudder", kToggle, 1, 66, 67, nullptr},
    {27, "opt_lightning_effects", kToggle, 1, 68, 69, nullptr},
    {28, "opt_electric_failure", kToggle, 1, 70, 71, nullptr},
    {0, "opt_master_volume", kSlider, 222, 0, 0, nullptr},
    {1, "opt_sfx_volume", kSlider, 206, 0, 0, nullptr},
    {2, "opt_engine_volume", kSlider, 185, 0, 0, nullptr},
    {3, "opt_radio_volume", kSlider, 206, 0, 0, nullptr},
    {4, "opt_aircraft_density", kSlider, 70, 0, 0, nullptr},
    {5, "opt_distance_clipping", kSlider, 111, 0, 0, nullptr},
    {6, "opt_terrain_detail", kSlider, 111, 0, 0, nullptr},
    {7, "opt_video_resolution", kChoice, 2, 0, 0, nullptr},
    {8, "opt_gamma_correction", kSlider, 111, 0, 0, nullptr},
    {9, "opt_pilot_voice", kChoice, 0, 0, 0, nullptr},
    {10, "opt_perspective", kChoice, 1, 0, 0, nullptr},
    {11, "opt_hw_acceleration", kChoice, 0, 0, 0, nullptr},
};
// Word 22 belongs to no row, so the phases pass it by and OptionsInit loads it separately.
constexpr int kJetWashWord = 22;
constexpr size_t kLabelSize = 128;

// Does no range check, so callers check the row first. The reference points into the static
// g_options, which lets the slider tables keep its address.
int32_t& Word(int row) { return g_options.word[g_rows[row].word]; }

// A text of the options' texts resource ("" when it is missing).
std::string Text(uint16_t item) {
  const Ref ref = MakeRef(kOptionsTexts, item);
  auto* p = static_cast<const char*>(RefLock(ref));
  if (!p) return "";
  const uint32_t size = RefSize(ref);
  // The length is bounded by the item's size, so a text stored without a terminator is not read
  // past its end. The copy is made before the item is unlocked.
  std::string s(p, strnlen(p, size));
  ResUnlockById(ref >> 16);
  return s;
}

// The buffer is allocated once and then rewritten in place, so looks that already point at it show
// the new text. Longer texts are cut to 127 characters.
void SetLabel(int row, const std::string& text) {
  OptionRow& r = g_rows[row];
  if (!r.label) r.label = static_cast<char*>(std::calloc(kLabelSize, 1));
  if (r.label) std::snprintf(r.label, kLabelSize, "%s", text.c_str());
}

// The 3D devices: the count asked once, the selection and the last device used.
struct HwState {
  bool asked = false;
  int count = 0;
  int status = 1;  // 1 software only, 2 no 3D support at all
  // 0 means no device; n stands for entry n - 1 of the device list.
  int selected = 0;
  int last = -1;   // -1: not read from the store yet
} g_hw;

// Builds the text from the current word, so the word has to be changed first. Slider rows fall
// through to the default and get no label; their captions come from PageLabels.
void BuildLabel(int row) {
  const OptionRow& r = g_rows[row];
  const int32_t v = Word(row);
  if (r.kind == kToggle) {
    SetLabel(row, Text(v ? r.on : r.off));
    return;
  }
  char text[kLabelSize];
  switch (row) {
    case kOptRowVideoResolution:
      std::snprintf(text, sizeof text, "%s: %s", Text(55).c_str(), FlyScreenSizeName(v));
      SetLabel(row, text);
      break;
    case kOptRowPilotVoice:
      if (FlightSoundManager* m = SoundManagerCurrent()) {
        const char* name = VoiceGetVoiceName(m, v);
        std::snprintf(text, sizeof text, "%s: %s", Text(64).c_str(), name ? name : "");
      } else {
        std::snprintf(text, sizeof text, "%s", Text(64).c_str());
      }
      SetLabel(row, text);
      break;
    case kOptRowPerspective:
      // Words 0, 1 and 2 pick texts 46, 47 and 48, which is why a loaded value is held to that
      // range.
      SetLabel(row, Text(static_cast<uint16_t>(46 + v)));
      break;
    case kOptRowHwAcceleration: {
      // The label names the device of the word, so the choice is made first:
      // the effect is applied after the label, which would show the device
      // chosen before.
      HwDeviceSelect(v);
      char name[64] = "";
      const int status = HwDeviceName(name, sizeof name);
      std::snprintf(text, sizeof text, "  %s\n  ", Text(74).c_str());
      // Status 0 means a device is selected and its name was filled in. Otherwise text 29 stands
      // for status 1 and text 76 for status 2.
      std::string label = std::string(text) + (status == 0 ? name : Text(status == 1 ? 29 : 76));
      if (label.size() > 63) label.resize(63);
      SetLabel(row, label);
      break;
    }
    default:
      break;
  }
}

// A group volume follows its slider; a change the user made plays the
// group's test sound, told how far the volume moved.
void ApplyGroupVolume(FlightSoundManager* m, int group, int32_t volume, bool changed) {
  // Read before the set, since the sample is told the difference: a move from -2501 to -1 passes
  // 2500. Setting the same volume again plays nothing.
  const int32_t old = m->GetGroupVolume(group);
  m->SetGroupVolume(group, volume);
  if (changed && volume != old) m->PlayOptionSample(group, volume - old);
}

// Pushes a row's word to the part of the game that uses it. With `changed` false, as on loading,
// it works silently; true allows the test sounds. Rows without a case have no immediate effect,
// and the sound rows do nothing while there is no sound manager.
void Apply(int row, bool changed) {
  const int32_t v = Word(row);
  FlightSoundManager* sound = SoundManagerCurrent();
  switch (row) {
    case 0:
      if (sound) sound->SetStereoReverse(v != 0);
      // Started after the reversal is set, so the test is heard with the new setting.
      if (sound && changed) sound->StartSpeakerTest();
      break;
    case 1:
      if (sound) sound->SetAmbientEnabled(v != 0);
      break;
    case 7:
      WorldSetTurbulence(v != 0);
      break;
    case 10:
    case 11:
    case 13:
      // The sky takes its three switches together, so a change of one row sends the words of all
      // three. While loading, rows 10 and 11 are sent before row 13 has been read; row 13 then
      // sends the complete set.
      SkySetSwitches(Word(10) != 0, Word(11) != 0, Word(13) != 0);
      break;
    case kOptRowMasterVolume:
      if (sound) {
        const int32_t old = sound->GetMasterVolume();
        sound->SetMasterVolume(OptionsMasterVolume(v));
        // Compares the manager's own volume before and after, so a slider step that leaves it
        // unchanged plays no samples.
        if (changed && sound->GetMasterVolume() != old) sound->PlayAllOptionSamples();
      }
      break;
    case 16:
      // Group numbers do not follow the row order: rows 16, 17 and 18 set groups 0, 3 and 1.
      if (sound) ApplyGroupVolume(sound, 0, OptionsChannelVolume(v), changed);
      break;
    case 17:
      if (sound) ApplyGroupVolume(sound, 3, OptionsChannelVolume(v), changed);
      break;
    case 18:
      if (sound) ApplyGroupVolume(sound, 1, OptionsChannelVolume(v), changed);
      break;
    case 20:
      RenderSetClipFactor(OptionsClipFactor(v));
      break;
    case 21:
      RenderSetDetailFactor(OptionsDetailFactor(v));
      break;
    case kOptRowGamma:
      // The factor is passed in 16.16 fixed point: the slider's middle, 111, gives 1.0 and so
      // 65536.
      gr_set_pal_gamma(0, 256, static_cast<fix>(std::lround(OptionsGammaFactor(v) * 65536.0)));
      break;
    case kOptRowPilotVoice:
      if (sound) sound->SelectVoice(v);
      // The new voice is heard at once.
      if (sound && changed) sound->PlayOptionSample(1, 0);
      break;
    case kOptRowHwAcceleration:
      HwDeviceSelect(v);
      break;
    default:
      break;
  }
}

// The values a row's word can take. A stored value outside them would show
// another row's text or none, and a choice would never step back in.
bool RowRange(int row, int32_t* low, int32_t* high) {
  *low = 0;
  // Sliders share the scale 0 to 222, the same 222 that the conversion functions divide by.
  // Changing one without the other would shift the ends of their curves.
  switch (g_rows[row].kind) {
    case kToggle:
      *high = 1;
      return true;
    case kSlider:
      *high = 222;
      return true;
    default:
      break;
  }
  switch (row) {
    case kOptRowVideoResolution:
      *high = 3;
      return true;
    case kOptRowPerspective:
      *high = 2;
      return true;
    default:
      // The pilot voice is a voice number of the packs. The hardware device
      // is chosen at most the last one found, and a value above the devices
      // of this machine is kept for the next (its flight keeps a 16-bit screen).
      return false;
  }
}

// A loaded value outside its row's range takes the nearest end, and the
// debug log says so.
int32_t LoadedInRange(int row, int32_t v) {
  int32_t low = 0, high = 0;
  // A slider stored as 300 loads as 222 and a toggle stored as 7 loads as 1. Rows without a fixed
  // range pass through unchanged. The store is not corrected here.
  if (!RowRange(row, &low, &high) || (v >= low && v <= high)) return v;
  const int32_t kept = v < low ? low : high;
  char line[160];
  std::snprintf(line, sizeof line, "option %s %d is outside %d..%d: %d is used", g_rows[row].key,
                static_cast<int>(v), static_cast<int>(low), static_cast<int>(high), static_cast<int>(kept));
  LogWrite(line, __FILE__, __LINE__);
  return kept;
}

// Records a finished change under the row's key and gives the key the file level. Phase 4 later
// writes values only, without setting a level.
void StoreChanged(int row) {
  const OptionRow& r = g_rows[row];
  config_set_value(r.key, kConfigInt, &Word(row));
  config_set_level(r.key, kConfigLevelFile);
}

// The next value of a choice row.
int32_t NextChoice(int row) {
  const int32_t v = Word(row);
  switch (row) {
    case kOptRowVideoResolution: {
      const char* name = nullptr;
      return GetFlyScreenMode(+1, &name, nullptr);
    }
    case kOptRowPilotVoice: {
      // The word is a voice number: the next of the voices the packs offer
      // the player, wrapping; the first when the word is none of them.
      FlightSoundManager* m = SoundManagerCurrent();
      const std::vector<VoiceListEntry> voices = m ? VoiceListVoices(m) : std::vector<VoiceListEntry>{};
      if (voices.empty()) return v;
      for (size_t i = 0; i < voices.size(); ++i)
        if (voices[i].voice == v) return voices[(i + 1) % voices.size()].voice;
      return voices.front().voice;
    }
    case kOptRowPerspective:
      // Steps 0, 1, 2 and back to 0.
      return (v + 1) % 3;
    case kOptRowHwAcceleration:
      // There is one more choice than there are devices, because 0 means none: two devices give 0,
      // 1, 2, 0. A kept value of 5 on such a machine steps to 6 % 3 = 0.
      return (v + 1) % (HwDeviceCount() + 1);
    default:
      return v;
  }
}

}  // namespace

// The slider's top, 222, gives -1, the middle, 111, gives -2501, and 1 gives -4978. Zero or less
// jumps to -10000 instead of continuing the line.
int32_t OptionsChannelVolume(int32_t v) { return v <= 0 ? -10000 : (v * 5000 - 1110000) / 222 - 1; }
// Half the slope of the channel curve and no special case at zero: 222 gives -1 and 0 gives -2501.
int32_t OptionsMasterVolume(int32_t v) { return (v * 2500 - 555000) / 222 - 1; }
// Falls as the slider rises: about 1.73 at 0, exactly 1 at 111 and about 0.58 at 222.
double OptionsGammaFactor(int32_t v) { return std::pow(3.0, 0.5 - v / 222.0); }
// Rises from 1/9 at 0 through 1/3 at 111 to 1 at 222.
double OptionsClipFactor(int32_t v) { return std::pow(3.0, (v / 222.0 - 1.0) * 2.0); }
double OptionsDetailFactor(int32_t v) {
  const double half = 0.5 - v / 222.0;
  // The upper half of the slider uses half the exponent, so it changes the factor more gently: 0
  // gives about 2.38, 111 gives 1 and 222 gives about 0.65. Both halves meet at 111, where the
  // exponent is zero.
  return std::pow(1.189, half * (v > 111 ? 5.0 : 10.0));
}

const GameOptions& OptionsGetValues() { return g_options; }

int32_t OptionsGetValue(int row) { return row >= 0 && row < kOptionRows ? Word(row) : 0; }

// Sets the word and the store without building the label or applying the effect; phase 1 does
// those. The value is taken as given, with no range check, and a row out of range is ignored.
void OptionsSetValue(int row, int32_t value, int save) {
  if (row < 0 || row >= kOptionRows) return;
  Word(row) = value;
  config_set_value(g_rows[row].key, kConfigInt, &value);
  if (save) config_set_level(g_rows[row].key, kConfigLevelFile);
}

// Runs one phase for one row; an unknown phase or row does nothing. Phases 2 and 3 set the word
// from outside the screen, phase 1 brings label and effect in line with it, and phase 4 writes it
// back.
void OptionsRunRow(int row, int phase) {
  if (row < 0 || row >= kOptionRows) return;
  OptionRow& r = g_rows[row];
  int32_t& w = Word(row);
  switch (phase) {
    case 0:
      // The word changes first because the store, the label and the effect below all read it.
      if (r.kind == kToggle) w = !w;
      else if (r.kind == kChoice) w = NextChoice(row);
      StoreChanged(row);
      BuildLabel(row);
      Apply(row, true);
      break;
    case 1:
      BuildLabel(row);
      Apply(row, false);
      break;
    case 2: {
      int32_t v = r.def;
      // Called without a buffer, this asks whether the key exists. A missing key leaves the
      // default in `v`, which then skips the range check.
      if (config_get_raw(r.key, nullptr, 0)) {
        config_get_value(r.key, kConfigInt, &v);
        v = LoadedInRange(row, v);
      }
      w = v;
      BuildLabel(row);
      Apply(row, false);
      break;
    }
    case 3:
      // Sets the word alone; the caller follows with phase 1 to make the default show and take
      // effect.
      w = r.def;
      break;
    case 4:
      // Refreshes keys the store already has, so an option left at its default does not gain an
      // entry merely because the screen was closed.
      if (config_get_raw(r.key, nullptr, 0)) config_set_value(r.key, kConfigInt, &w);
      break;
    case 5:
      // Toggles give up their buffers here. Choice rows keep theirs, which SetLabel reuses, until
      // OptionsReset frees them.
      if (r.kind == kToggle) {
        std::free(r.label);
        r.label = nullptr;
      }
      break;
    default:
      break;
  }
}

void OptionsRunPhase(int phase) {
  for (int row = 0; row < kOptionRows; ++row) OptionsRunRow(row, phase);
}

// Returns the live buffer, not a copy: its text changes with the row, and the pointer ends when
// the buffer is freed.
const char* OptionsLabel(int row) {
  return row >= 0 && row < kOptionRows && g_rows[row].label ? g_rows[row].label : "";
}

int HwDeviceCount() {
  if (!g_hw.asked) {
    g_hw.asked = true;
    // Detection runs once and its result is kept until OptionsReset. A negative answer becomes a
    // count of 0 with status 2, while finding no device keeps status 1.
    const int n = qmd3d_detect_devices();
    g_hw.count = n < 0 ? 0 : n;
    g_hw.status = n < 0 ? 2 : 1;
  }
  return g_hw.count;
}

// Clamps to 0..count: with one device, a stored 3 selects device 1. The option's word keeps its 3.
void HwDeviceSelect(int n) {
  const int count = HwDeviceCount();
  g_hw.selected = n < 0 ? 0 : n < count ? n : count;
}

int HwDeviceSelected() {
  HwDeviceSelect(Word(kOptRowHwAcceleration));
  // A selection of 0 is not remembered, so HwDeviceToggle can return to the device used before.
  // The store is written only when the device differs from the last one.
  if (g_hw.selected > 0 && g_hw.selected != g_hw.last) {
    g_hw.last = g_hw.selected;
    config_set_value("opt_3dhw_last_hw", kConfigInt, &g_hw.last);
  }
  return g_hw.selected;
}

// Switches between no device and the last one used. It returns false when there is no device to
// switch to.
bool HwDeviceToggle() {
  const int count = HwDeviceCount();
  if (count < 1) return false;
  if (g_hw.selected > 0) {
    HwDeviceSelect(0);
  } else {
    if (g_hw.last < 0) {
      int32_t last = 0;
      config_get_value("opt_3dhw_last_hw", kConfigInt, &last);
      g_hw.last = last;
    }
    // With two devices, a remembered 1 is taken again, while 0 or 3 falls back to device 2, the
    // last found.
    HwDeviceSelect(g_hw.last <= 0 || g_hw.last > count ? count : g_hw.last);
  }
  return true;
}

int HwDeviceName(char* out, int size) {
  // Called for its side effect: the status returned below is not settled until detection has run.
  HwDeviceCount();
  if (g_hw.selected <= 0) return g_hw.status;
  qmd3d_device_info info;
  if (out && size > 0) {
    // Selections count from 1 and the device list from 0. A device that cannot be read leaves an
    // empty name but still returns 0.
    const bool known = qmd3d_get_device(g_hw.selected - 1, &info);
    std::snprintf(out, static_cast<size_t>(size), "%s", known ? info.description.c_str() : "");
  }
  return 0;
}

void OptionsInit() {
  // The file is opened first because the phases build labels from its texts.
  const int slot = ResOpenResFile("roptions.res", 0, false);
  OptionsRunPhase(2);
  // In phase 2 a row is applied while later rows still hold old words; this pass applies them
  // again with the whole table loaded.
  OptionsRunPhase(1);
  // The labels are the screens'; nothing outside them reads them.
  OptionsRunPhase(5);
  ResCloseFile(slot);
  int32_t jet = 1;
  if (config_get_raw("opt_jet_wash", nullptr, 0)) config_get_value("opt_jet_wash", kConfigInt, &jet);
  g_options.word[kJetWashWord] = jet;
}

// ---- the screens

namespace {

// State shared by the options' modes. `slot` also serves as the open flag: below 0 means the file
// is closed. SwitchTo sets `switching` and SharedExit clears it.
struct OptionsScreen {
  int slot = -1;
  bool switching = false;   // a switch between the options' own modes
  bool closedByButton = false;
  LoopMode* page = nullptr; // the page switched to last
} g_screen;

enum Page { kPageGraphics, kPageGame, kPageSound, kPageNoSound, kPageCount };

// Rows shown as buttons (toggles and choices) and as sliders on each page.
const int kGraphicsRows[] = {10, 11, 13, 22, 25, 26};
const int kGraphicsSliders[] = {20, 21, 23};
const int kGameRows[] = {3, 4, 5, 6, 7, 8, 9, 12, 14};
const int kGameSliders[] = {19};
const int kSoundRows[] = {0, 1, 2, 24};
const int kSoundSliders[] = {15, 16, 17, 18};
// Closed captions have no case in Apply, so this row works without a mixer.
const int kNoSoundRows[] = {2};

// The sets, clients and mode point into the same struct, so a page must stay where it is and not
// be copied. The arrays have fixed sizes: the fullest pages use 9 of the 12 buttons, 4 of the 4
// sliders and 14 of the 16 clients.
struct PageTables {
  const char* name;
  const int* rows;
  int rowCount;
  const int* sliders;
  int sliderCount;
  const int* sections;
  int sectionCount;
  gadget_look looks[12][3];
  ButtonDesc buttons[12];
  ButtonSet buttonSet;
  gadget_look knob[3];
  SliderDesc sliderDescs[4];
  SliderSet sliderSet;
  BoxDesc captionDescs[4];
  char captions[4][64];
  BoxSet captionSet;
  char sizing[12][kLabelSize];  // what each row's button is sized for
  LoopClient clients[16];
  LoopMode mode;
};

const int kGraphicsSections[] = {3, 5, 6, 7};
const int kGameSections[] = {3};
const int kSoundSections[] = {0, 2, 3, 6};

PageTables g_pages[kPageCount];
BackgroundDesc g_panel{MakeRef(kOptionsPanel, 0), 0, 0, 0, nullptr};

// The shared bar: page buttons, OK, Cancel, Defaults, joystick.
gadget_look g_barLooks[7][3];
ButtonDesc g_bar[7];
ButtonSet g_barSet;

void SwitchTo(LoopMode* mode) {
  // Set before the switch, because the exit of the mode being left reads it to decide whether to
  // close the file.
  g_screen.switching = true;
  LoopModeSwitch(mode);
}

void GraphicsAction(uint32_t, uint32_t, gadget_base*) {
  g_screen.page = &g_pages[kPageGraphics].mode;
  SwitchTo(g_screen.page);
}
void GameAction(uint32_t, uint32_t, gadget_base*) {
  g_screen.page = &g_pages[kPageGame].mode;
  SwitchTo(g_screen.page);
}
void SoundAction(uint32_t, uint32_t, gadget_base*) {
  // Without a mixer ("nosound", or no sound device) there is nothing to set.
  const bool available = SoundManagerCurrent() && SoundManagerCurrent()->GetMixer();
  g_screen.page = &g_pages[available ? kPageSound : kPageNoSound].mode;
  SwitchTo(g_screen.page);
}
void OkAction(uint32_t, uint32_t, gadget_base*) {
  // Makes SharedExit run phase 4. Nothing needs applying here, since changes take effect as they
  // are made.
  g_screen.closedByButton = true;
  LoopModePop(0);
}
void CancelAction(uint32_t, uint32_t, gadget_base*) {
  g_screen.closedByButton = true;
  // The words go back to the copy taken on entry and phase 1 applies them again. The store still
  // holds the user's changes at this point; phase 4 in SharedExit overwrites them with the
  // restored words.
  g_options = g_kept;
  OptionsRunPhase(1);
  LoopModePop(0);
}
void DefaultsAction(uint32_t, uint32_t, gadget_base*) {
  OptionsRunPhase(3);
  // The labels and effects follow the defaults at once, not only after OK.
  OptionsRunPhase(1);
  // Entering the page anew rebuilds its widgets from the new words. The page is null until a page
  // button has been pressed, and then the opening screen is entered again.
  SwitchTo(g_screen.page ? g_screen.page : OptionsMode());
}
void JoystickAction(uint32_t, uint32_t, gadget_base*) {
  RunExternalCommand("rundll32 shell32.dll,Control_RunDLL joy.cpl,@0");
}

PageTables* PageOf(LoopClient* c) { return static_cast<PageTables*>(c->data); }

// A row's button changes its word; the button shows the rebuilt label when
// it redraws itself after the press.
void RowAction(uint32_t, uint32_t user, gadget_base*) { OptionsRunRow(static_cast<int>(user & 0xFF), 0); }

// A slider knows its value's address but not its row, so the row is found by comparing addresses.
// -1 means the address belongs to no row.
int RowOfValue(const int32_t* value) {
  for (int row = 0; row < kOptionRows; ++row)
    if (&Word(row) == value) return row;
  return -1;
}

void SliderAction(uint32_t final, uint32_t, gadget_base* w) {
  const int row = RowOfValue(reinterpret_cast<WidgetSlider*>(w)->value);
  if (row < 0) return;
  // A drag is stored once, at its end; the steps before that are applied but not written.
  if (final) StoreChanged(row);
  // Every step of a drag is the user's change, heard as it is made.
  Apply(row, true);
}

void MarkScreenDraw(ButtonSet* set) {
  for (int32_t i = 0; set && set->buttons && i < set->made; ++i) set->buttons[i].base.flags |= kGadgetScreenDraw;
}

// The page's panel: the panel picture, then the section plates at their
// places, and the tracks of the sliders.
int16_t PanelEnter(LoopClient* c) {
  PageTables* p = PageOf(c);
  platform::TraceLine(UiPollFrameCount(), "screen", "%s", p->name);
  const Ref plate = MakeRef(kOptionsSection, 3);
  auto* item = static_cast<uint8_t*>(RefLock(plate));
  std::string error;
  gr_bitmap* bm = item ? BitmapItemBitmap(item) : nullptr;
  // The item is attached only if it has no bitmap yet. It stays locked until the loop has drawn
  // the last plate.
  if (item && !bm) bm = BitmapItemAttach(item, RefSize(plate), &error);
  for (int i = 0; bm && i < p->sectionCount; ++i) {
    const Ref place = MakeRef(kOptionsPlaces, static_cast<uint16_t>(4 + p->sections[i]));
    auto* at = static_cast<const uint8_t*>(RefLock(place));
    if (!at || RefSize(place) < 4) {
      std::fprintf(stderr, "UIOptions: section place %u.%u is missing or short\n", place >> 16, place & 0xFFFF);
    } else {
      // Two little-endian 16-bit numbers: the bytes 20 01 40 00 (hex) give x = 288 and y = 64.
      const uint32_t xy = static_cast<uint32_t>(at[0] | at[1] << 8 | at[2] << 16 | at[3] << 24);
      gr_draw_bitmap(bm, static_cast<int16_t>(xy & 0xFFFF), static_cast<int16_t>(xy >> 16));
    }
    if (at) ResUnlockById(place >> 16);
  }
  if (item) ResUnlockById(plate >> 16);
  // Each slider's track under its knob.
  gr_canvas* canvas = gr_get_canvas();
  // The track is written as raw 16-bit pixels, so a canvas of another format gets none.
  for (int i = 0; canvas && canvas->bm.type == BMT_FLAT16 && i < p->sliderCount; ++i) {
    const Ref layout = MakeRef(kOptionsSliders, static_cast<uint16_t>(p->sliders[i]));
    auto* l = static_cast<const uint8_t*>(RefLock(layout));
    if (l && RefSize(layout) >= kSliderItemSize) {
      const int x = static_cast<int16_t>(l[0] | l[1] << 8), y = static_cast<int16_t>(l[2] | l[3] << 8);
      const int track = static_cast<int16_t>(l[4] | l[5] << 8);
      // A layout whose byte 6 is not zero gets no track. The others get a bar three pixels high,
      // centred on y.
      for (int t = 0; t < track && l[6] == 0; ++t)
        for (int dy = -1; dy <= 1; ++dy) {
          const int px = x + t, py = y + dy;
          // These writes go straight to the canvas memory, so a pixel outside it has to be skipped
          // here.
          if (px >= 0 && py >= 0 && px < canvas->bm.w && py < canvas->bm.h)
            reinterpret_cast<uint16_t*>(canvas->bm.bits + static_cast<size_t>(py) * canvas->bm.row)[px] = 0x8C71;
        }
    }
    if (l) ResUnlockById(layout >> 16);
  }
  return 0;
}

// Replaces the sizing texts from PageLabels with the real labels once the buttons have been made.
// The chained looks and the button's own first look are separate copies, so both are updated;
// otherwise the states could show different texts.
void ShowLabels(PageTables* p) {
  for (int i = 0; p->buttonSet.buttons && i < p->buttonSet.made; ++i) {
    const auto label = reinterpret_cast<uintptr_t>(OptionsLabel(p->rows[i]));
    for (gadget_look& l : p->looks[i]) l.value = label;
    p->buttonSet.buttons[i].look.value = label;
  }
}

int16_t ScreenDrawEnter(LoopClient* c) {
  PageTables* p = PageOf(c);
  if (p) ShowLabels(p);
  for (int32_t i = 0; p && p->sliderSet.sliders && i < p->sliderSet.made; ++i)
    p->sliderSet.sliders[i].base.flags |= kGadgetScreenDraw;
  // The opening screen passes no page, so it draws just the bar; a page draws the bar and its own
  // buttons.
  ButtonSet* sets[2] = {&g_barSet, p ? &p->buttonSet : nullptr};
  for (ButtonSet* s : sets) {
    if (!s || !s->buttons) continue;
    ButtonSetRedraw(s);
    s->redraw = 0;
    MarkScreenDraw(s);
  }
  return 0;
}

// The exit every options mode shares: the file stays open while the screen
// moves between its own modes; leaving it in any other way (OK, Cancel or
// the global Escape) releases the labels and closes the file.
int16_t SharedExit(LoopClient*) {
  if (g_screen.switching) {
    g_screen.switching = false;
  } else {
    // Runs for OK and Cancel alike, writing whatever words they left. The global Escape skips it.
    if (g_screen.closedByButton) OptionsRunPhase(4);
    OptionsRunPhase(5);
    if (g_screen.slot >= 0) ResCloseFile(g_screen.slot);
    g_screen.slot = -1;
    g_screen.closedByButton = false;
  }
  SkyApplyTimeOfDay();
  return 0;
}

int16_t OptionsEnter(LoopClient*) {
  platform::TraceLine(UiPollFrameCount(), "screen", "UIOptions");
  // Defaults can enter this mode again while the file is open. Loading then would replace the
  // default words with the stored ones.
  if (g_screen.slot < 0) {
    g_screen.slot = ResOpenResFile("roptions.res", 0, false);
    OptionsRunPhase(2);
    // Copied after loading and before the user can change anything, so this is what Cancel returns
    // to.
    g_kept = g_options;
    OptionsRunPhase(1);
  }
  MenuSetCursor(MakeRef(401, 0));
  return 0;
}

// The first client opens the file, so it stands before the background and buttons that take their
// resources from it. The entry of nulls ends the list.
LoopClient g_optionsClients[] = {
    {OptionsEnter, nullptr, SharedExit, nullptr, nullptr, "UIOptions"},
    {ScrBegFlipEnter, ScrBegNoFlipFrame, nullptr, nullptr, nullptr, "ScrBegNoFlip"},
    {BackgroundClientEnter, nullptr, BackgroundClientExit, &g_panel, nullptr, "Background"},
    {ButtonClientEnter, ButtonClientFrame, ButtonClientExit, &g_barSet, nullptr, "Button"},
    {ScreenDrawEnter, nullptr, nullptr, nullptr, nullptr, "ScreenDraw"},
    {nullptr, UiPollFrame, nullptr, nullptr, nullptr, "UiPoll"},
    {SoundClientEnter, SoundClientFrame, SoundClientExit, nullptr, nullptr, "SoundManager"},
    {ScrEndFlipEnter, ScrEndNoFlipFrame, nullptr, nullptr, nullptr, "ScrEndNoFlip"},
    {nullptr, nullptr, nullptr, nullptr, nullptr, ""},
};
LoopMode g_optionsMode = {LOOPMODE_HIDE_CURSOR, g_optionsClients};

int16_t PageLabels(LoopClient* c);

void MakePage(Page id, const char* name, const int* rows, int rowCount, const int* sliders, int sliderCount,
              const int* sections, int sectionCount) {
  PageTables& p = g_pages[id];
  p.name = name;
  p.rows = rows;
  p.rowCount = rowCount;
  p.sliders = sliders;
  p.sliderCount = sliderCount;
  p.sections = sections;
  p.sectionCount = sectionCount;
  for (int i = 0; i < rowCount; ++i) {
    // The look's text is the row's label, built before the buttons.
    MenuTextLooks(p.looks[i], "");
    // The row number is both the item of the button's place and the low byte of its user value:
    // row 12 on page 1 gives 0x10C, and RowAction masks off the page.
    p.buttons[i] = ButtonDesc{MakeRef(kOptionsRowPlaces, static_cast<uint16_t>(rows[i])), 0, 0, p.looks[i][0],
                              RowAction, static_cast<uint32_t>(rows[i] | id << 8), 0};
  }
  p.buttonSet = ButtonSet{rowCount, p.buttons, nullptr, 0, 0, 0};
  MenuTextLooks(p.knob, "    ");
  for (int i = 0; i < sliderCount; ++i) {
    // The slider gets the address of the option's word, so a drag changes g_options directly.
    // Cancel and Defaults therefore assign into that struct and leave it in place.
    p.sliderDescs[i] = SliderDesc{&Word(sliders[i]), MakeRef(kOptionsSliders, static_cast<uint16_t>(sliders[i])),
                                  p.knob[0], SliderAction, 0, 0};
    gadget_look caption;
    gadget_look_init(&caption);
    caption.type = kLookText;
    // Points at a buffer that is still empty; PageLabels fills it when the page is entered, before
    // the captions are built.
    caption.value = reinterpret_cast<uintptr_t>(p.captions[i]);
    caption.style = kLookLeft;
    p.captionDescs[i] = BoxDesc{MakeRef(kOptionsCaptions, static_cast<uint16_t>(sliders[i])), caption, nullptr, 0};
  }
  p.sliderSet = SliderSet{sliderCount, p.sliderDescs, nullptr, 0, 0};
  p.captionSet = BoxSet{sliderCount, p.captionDescs, nullptr, 0, 0};
  // The page without sound has no sliders or captions, so their clients and the sound client are
  // left out.
  const bool full = id != kPageNoSound;
  int n = 0;
  p.clients[n++] = {PageLabels, nullptr, SharedExit, &p, nullptr, ""};
  std::snprintf(p.clients[0].name, sizeof p.clients[0].name, "%s", name);
  p.clients[n++] = {nullptr, GameTimeClientFrame, nullptr, nullptr, nullptr, "GameTime"};
  p.clients[n++] = {ScrBegFlipEnter, ScrBegNoFlipFrame, nullptr, nullptr, nullptr, "ScrBegNoFlip"};
  p.clients[n++] = {BackgroundClientEnter, nullptr, BackgroundClientExit, &g_panel, nullptr, "Background"};
  p.clients[n++] = {PanelEnter, nullptr, nullptr, &p, nullptr, "Panel"};
  p.clients[n++] = {ButtonClientEnter, ButtonClientFrame, ButtonClientExit, &g_barSet, nullptr, "Button"};
  p.clients[n++] = {ButtonClientEnter, ButtonClientFrame, ButtonClientExit, &p.buttonSet, nullptr, "Button"};
  if (full) {
    p.clients[n++] = {SliderClientEnter, SliderClientFrame, SliderClientExit, &p.sliderSet, nullptr, "Slider"};
    p.clients[n++] = {BoxSetClientEnter, BoxSetClientFrame, BoxSetClientExit, &p.captionSet, nullptr, "Box"};
  }
  p.clients[n++] = {ScreenDrawEnter, nullptr, nullptr, &p, nullptr, "ScreenDraw"};
  p.clients[n++] = {nullptr, UiPollFrame, nullptr, nullptr, nullptr, "UiPoll"};
  if (full) p.clients[n++] = {SoundClientEnter, SoundClientFrame, SoundClientExit, nullptr, nullptr, "SoundManager"};
  p.clients[n++] = {ScrEndFlipEnter, ScrEndNoFlipFrame, nullptr, nullptr, nullptr, "ScrEndNoFlip"};
  p.clients[n++] = {nullptr, nullptr, nullptr, nullptr, nullptr, ""};
  p.mode = LoopMode{LOOPMODE_HIDE_CURSOR, p.clients};
}

// The tables are built once. They refer to static storage, so they stay valid after OptionsReset.
bool g_made = false;
void MakeTables() {
  if (g_made) return;
  g_made = true;
  static const char* const kBar[7] = {"  Graphics  ", "  Game  ", "  Sound  ", "  OK  ", "  Cancel  ", "  Defaults  ",
                                      "  Joystick  "};
  static const widget_action_fn kActions[7] = {GraphicsAction, GameAction,     SoundAction,   OkAction,
                                               CancelAction,   DefaultsAction, JoystickAction};
  // The texts, the actions and the bar's place items share one index and have to stay in the same
  // order.
  for (int i = 0; i < 7; ++i) {
    MenuTextLooks(g_barLooks[i], kBar[i]);
    g_bar[i] = ButtonDesc{MakeRef(kOptionsBar, static_cast<uint16_t>(i)), 0, 0, g_barLooks[i][0], kActions[i], 0, 0};
  }
  g_barSet = ButtonSet{7, g_bar, nullptr, 0, 0, 0};
  MakePage(kPageGraphics, "UIOptionsGraphics", kGraphicsRows, 6, kGraphicsSliders, 3, kGraphicsSections, 4);
  MakePage(kPageGame, "UIOptionsGame", kGameRows, 9, kGameSliders, 1, kGameSections, 1);
  MakePage(kPageSound, "UIOptionsSound", kSoundRows, 4, kSoundSliders, 4, kSoundSections, 4);
  MakePage(kPageNoSound, "UIOptionsNoSound", kNoSoundRows, 1, nullptr, 0, nullptr, 0);
}

// Before a page's buttons are built: each is sized for the longer of a
// toggle's two labels (a choice's label with room to spare), so that a
// change of label fits; the sliders' captions are read.
int16_t PageLabels(LoopClient* c) {
  PageTables* p = PageOf(c);
  for (int i = 0; i < p->rowCount; ++i) {
    const OptionRow& r = g_rows[p->rows[i]];
    if (!r.label) BuildLabel(p->rows[i]);
    std::string sizing;
    if (r.kind == kToggle) {
      const std::string on = Text(r.on), off = Text(r.off);
      sizing = on.size() > off.size() ? on : off;
    } else {
      sizing = std::string(OptionsLabel(p->rows[i])) + "      ";
    }
    std::snprintf(p->sizing[i], kLabelSize, "%s", sizing.c_str());
    // The looks point at the sizing text while the buttons are measured; ShowLabels puts the real
    // label in later. The description holds its own copy of the first look, so it is refreshed
    // too.
    for (gadget_look& l : p->looks[i]) l.value = reinterpret_cast<uintptr_t>(p->sizing[i]);
    p->buttons[i].look = p->looks[i][0];
  }
  // Captions start at text 80 for row 15, so row 19 reads text 84.
  for (int i = 0; i < p->sliderCount; ++i)
    std::snprintf(p->captions[i], sizeof p->captions[i], "%s", Text(static_cast<uint16_t>(80 + p->sliders[i] - 15)).c_str());
  return 0;
}

}  // namespace

LoopMode* OptionsMode() {
  MakeTables();
  return &g_optionsMode;
}

void OptionsPush() {
  MakeTables();
  // Cleared before the push: a leftover `switching` would make the next real exit leave the file
  // open.
  g_screen.switching = false;
  g_screen.closedByButton = false;
  LoopModePush(&g_optionsMode);
}

bool OptionsFileOpen() { return g_screen.slot >= 0; }

void OptionsReset() {
  OptionsRunPhase(5);
  // Phase 5 frees the toggles' labels; this loop frees those of the choice rows as well.
  for (OptionRow& r : g_rows) {
    std::free(r.label);
    r.label = nullptr;
  }
  g_options = GameOptions{};
  // Forgets the detection, so the next HwDeviceCount asks for the devices again.
  g_hw = HwState{};
  g_screen = OptionsScreen{};
}
