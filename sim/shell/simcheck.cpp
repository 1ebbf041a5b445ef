// The start-up checks and dialogs.
#include <cstdio>

#include "config/config.h"
#include "input/kbd.h"
#include "platform/msgbox.h"
#include "platform/registry.h"
#include "platform/window.h"
#include "qm/dynload.h"
#include "qmalloc/qmalloc.h"
#include "qmd3d/qmd3d_hw.h"
#include "shell/simhooks.h"

const char* const kSimRegistryKey = "SOFTWARE\\Quellmark Studios\\Aerolune II\\1.0";

namespace {

// Written by KeyboardLocksSave and read by KeyboardLocksRestore, so the save has to run first.
platform::LockKeys g_savedLocks;

// With no buffer and no length the store is asked just whether the key exists, whatever its value.
bool Defined(const char* key) { return config_get_raw(key, nullptr, 0); }

// Tries the binding and lets it go at once, also when it failed; the caller learns just whether
// the entry can be reached.
bool Bindable(const char* library, const char* entry) {
  DynLoad record;
  record.library = library;
  record.entryName = entry;
  bool bound = DynLoadResolve(&record) == 1;
  DynLoadFree(&record);
  return bound;
}

bool Direct3DHardwareFound() { return qmd3d_detect_devices() > 0; }

}  // namespace

// A missing library entry ends the check with false; finding no Direct3D device merely asks, and
// just the answer No refuses. SimCreateObjects ends the process on false.
bool DirectXCheck() {
  if (!Defined("skip_directx_check")) {
    if (!Bindable("dsound.dll", "DirectSoundCreate") || !Bindable("ddraw.dll", "DirectDrawCreate") ||
        !Bindable("ddraw.dll", "DirectDrawEnumerateA")) {
      platform::MessageBox("", "DirectX must be installed to run Aerolune II.");
      return false;
    }
  }
  if (!Defined("skip_dx5_check") && !Direct3DHardwareFound()) {
    auto answer = platform::MessageBox(
        "Warning",
        "You are running a DirectX version before 5.\nWhile Aerolune may Work, it was designed and tested on "
        "DirectX5.\nContinue Anyway?",
        platform::MsgBoxKind::YesNo);
    if (answer == platform::MsgBoxResult::No) return false;
  }
  return true;
}

// The figures are 64-bit: a machine with more than 4 GB is not mistaken for
// one with too little.
bool MemoryCheck(const MemSystemStatus* given) {
  // Figures passed in take the place of the system's. When the system cannot be asked, the check
  // passes rather than keeping the user out.
  MemSystemStatus status{};
  if (given) status = *given;
  else if (!MemQuerySystemStatus(&status)) return true;
  uint64_t available = status.availPhys + status.availPageFile;
  // The limit is 12 MB and is itself refused: 12 x 1,048,576 is 0xC00000.
  if (status.totalPhys <= 0xC00000) {
    platform::MessageBox("", "Not enough physical RAM to run Aerolune II.");
    return false;
  }
  // One byte under 16 MB, so exactly 16 MB available passes.
  if (available <= 0xFFFFFF) {
    platform::MessageBox("", "Total remaining available RAM (including Swap) under 16Mb, Aerolune II will not run.");
    return false;
  }
  // Both must hold: at most 32 MB physical and less than 20 MB available. With 24 MB physical and
  // 18 MB available the user is asked; with 64 MB physical and the same 18 MB he is not.
  if (status.totalPhys <= 0x2000000 && available <= 0x13FFFFF) {
    auto answer = platform::MessageBox("Warning", "Under 20Mb Available to the system.\nAerolune II may not run.\nContinue anyway?",
                                       platform::MsgBoxKind::YesNo);
    if (answer == platform::MsgBoxResult::No) return false;
  }
  return true;
}

void PerformanceNoticeShow() {
  using platform::RegRoot;
  if (!platform::RegKeyExists(RegRoot::LocalMachine, kSimRegistryKey)) return;
  auto never = platform::RegGetDword(RegRoot::LocalMachine, kSimRegistryKey, "NeverAgain");
  // The notice needs a stored value of 0: a missing value keeps it away just as a 1 does. Ticking
  // the box writes the 1.
  if (!never || *never != 0) return;
  bool checked = false;
  platform::MessageBoxCheck("Aerolune II",
                            "Please make sure all other applications have been closed.\n\nRunning other applications "
                            "while playing Aerolune II, or playing on a machine which does not meet the minimum "
                            "requirements of Aerolune II, will decrease game performance.",
                            platform::MsgBoxKind::Ok, "Don't show me this message again.", &checked);
  if (checked) platform::RegSetDword(RegRoot::LocalMachine, kSimRegistryKey, "NeverAgain", 1);
}

void DefaultSimDialogShow() {
  bool checked = false;
  auto answer = platform::MessageBoxCheck(
      "Aerolune II",
      "Aerolune II is not currently your default flight simulator.\n\nWould you like to make it your default "
      "flight simulator?",
      platform::MsgBoxKind::YesNo, "Always perform this check when starting Aerolune II.", &checked);
  // SimStartup shows this dialog just for a value above 0, so storing 0 silences it. No with the
  // box ticked leaves the setting alone.
  if (answer == platform::MsgBoxResult::Yes || !checked) config_set_text("defaultsim", "0", 3);
}

// Num Lock and Caps Lock are off while the simulator runs (keypad keys are
// flight keys), and are given back as they were at the end.
void KeyboardLocksSave() {
  platform::LockKeys keys = platform::GetLockKeys();
  // Kept before the two are cleared. A second save without a restore between would keep the off
  // state and lose the user's.
  g_savedLocks = keys;
  keys.num = keys.caps = false;
  platform::SetLockKeys(keys);
  // The keyboard module has its own modifier bits, which must agree with the real locks; the other
  // bits pass unchanged.
  KbSetModifierState(KbGetModifierState() & ~(kKbNumLock | kKbCapsLock));
}

void KeyboardLocksRestore() {
  // Starts from the present state, so just Num Lock and Caps Lock are put back.
  platform::LockKeys keys = platform::GetLockKeys();
  keys.num = g_savedLocks.num;
  keys.caps = g_savedLocks.caps;
  platform::SetLockKeys(keys);
  uint32_t state = KbGetModifierState() & ~(kKbNumLock | kKbCapsLock);
  KbSetModifierState(state | (keys.num ? kKbNumLock : 0) | (keys.caps ? kKbCapsLock : 0));
}

// The minimum is applied last and wins if the two limits cross. With 13,800,000 and 28,000,000, a
// cap of 10,000,000 becomes 13,800,000 and one of 64,000,000 becomes 28,000,000.
uint64_t SimClampCap(uint64_t cap, uint64_t minimum, uint64_t maximum) {
  if (cap > maximum) cap = maximum;
  if (cap < minimum) cap = minimum;
  return cap;
}
