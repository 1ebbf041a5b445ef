// The nine entries of the shared object, under the names the host binds.
#include "engspkr/ailog.h"
#include "engspkr/exelayer.h"
#include "engspkr/frame.h"
#include "engspkr/voiceabi.h"
#include "entrydll/entrydll.h"

#include <type_traits>

#define ENGSPKR_EXPORT extern "C" __attribute__((visibility("default")))

// The loader's load and unload reach the library entry, as they would the
// entry of a Windows library.
__attribute__((constructor)) static void EngspkrAttach() {
  LibMain(nullptr, DLL_PROCESS_ATTACH, nullptr);
}
__attribute__((destructor)) static void EngspkrDetach() {
  LibMain(nullptr, DLL_PROCESS_DETACH, nullptr);
}

ENGSPKR_EXPORT void LoadTimings_() { engspkr::LoadTimings(); }

ENGSPKR_EXPORT void RegisterVoiceTranslator_(VoiceManager* manager) {
  engspkr::RegisterVoiceTranslator(manager);
}

ENGSPKR_EXPORT void CleanupVoiceTranslator_() { engspkr::CleanupVoiceTranslator(); }

ENGSPKR_EXPORT void PlayAILog_() { engspkr::PlayAILog(); }

ENGSPKR_EXPORT void ResetAILog_() { engspkr::ResetAILog(); }

ENGSPKR_EXPORT void ReplayAILog_() { engspkr::ReplayAILog(); }

ENGSPKR_EXPORT void LogAITokens_(uint8_t role, int32_t voice, const RadioToken* tokens,
                                 int32_t count) {
  engspkr::LogAITokens(role, voice, tokens, count);
}

ENGSPKR_EXPORT int32_t XLaterConvertAIToken_(int32_t id, intptr_t value, VoiceEntry* entries,
                                             int32_t* entryCount) {
  return engspkr::XLaterConvertAIToken(id, value, entries, entryCount);
}

ENGSPKR_EXPORT void LoadExetable_(const Exetable* table) { engspkr::LoadExetable(table); }

// Each export must match the type the host binds it as.
static_assert(std::is_same_v<decltype(&LoadTimings_), LoadTimingsFn>);
static_assert(std::is_same_v<decltype(&RegisterVoiceTranslator_), RegisterVoiceTranslatorFn>);
static_assert(std::is_same_v<decltype(&CleanupVoiceTranslator_), CleanupVoiceTranslatorFn>);
static_assert(std::is_same_v<decltype(&PlayAILog_), PlayAILogFn>);
static_assert(std::is_same_v<decltype(&ResetAILog_), ResetAILogFn>);
static_assert(std::is_same_v<decltype(&ReplayAILog_), ReplayAILogFn>);
static_assert(std::is_same_v<decltype(&LogAITokens_), LogAITokensFn>);
static_assert(std::is_same_v<decltype(&XLaterConvertAIToken_), XLaterConvertAITokenFn>);
static_assert(std::is_same_v<decltype(&LoadExetable_), LoadExetableFn>);
