// The simulator's hooks into the program frame, its start-up and shutdown,
// the start-up checks and dialogs, the language piles, the global hot keys and
// the voice library's loading and hand-over.
#pragma once
#include <cstdint>

struct ConfigElem;
struct MemSystemStatus;

void SimStartup();
void SimShutdown();

bool ConfigSaveFilter(void* data, const ConfigElem* variable);
void LanguagePilesMount(const char* code);
void HotKeysInstall(uint32_t cursorRef);
void PanelModelResOpen();
// Post-load hook of resource type 2: bitmap items.
void BitmapTypeHook(void* data, uint32_t size);

bool DirectXCheck();
// From the machine's memory figures; null asks the machine.
bool MemoryCheck(const MemSystemStatus* status = nullptr);
void PerformanceNoticeShow();
void DefaultSimDialogShow();
void KeyboardLocksSave();
void KeyboardLocksRestore();
void IntroMoviePlay();
void MoviePlayFile(const char* name);

// The memory cap clamped to [minimum, maximum].
uint64_t SimClampCap(uint64_t cap, uint64_t minimum, uint64_t maximum);

// The voice library ("eng" gives "engspkr.dll").
void VoiceDllLoad(const char* language);
void VoiceDllHandOver();
void FreeVoiceDll();
void VoiceDllLoadTimings();
// Calls through to the voice library; nothing while it is not loaded.
struct VoiceManager;
struct RadioToken;
struct VoiceEntry;
void VoiceDllRegister(VoiceManager* manager);
void VoiceDllCleanup();
void VoiceDllPlayLog();
void VoiceDllResetLog();
void VoiceDllReplayLog();
void VoiceDllLogTokens(uint8_t role, int32_t voice, const RadioToken* tokens, int32_t count);
int32_t VoiceDllConvertToken(int32_t id, intptr_t value, VoiceEntry* entries, int32_t* count);

// The registry key of the performance notice.
extern const char* const kSimRegistryKey;
