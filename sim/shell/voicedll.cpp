// The voice library: "<lan>spkr.dll" from the current directory, else from
// the directory named by "parent"; its nine entries are bound by name with
// "_" appended, and the simulator's function table is handed over.
#include <cstring>
#include <string>

#include "config/config.h"
#include "engspkr/voiceabi.h"
#include "platform/dynlib.h"
#include "qm/message.h"
#include "res/resacc.h"
#include "shell/simhooks.h"
#include "atc/place.h"
#include "atc/runway.h"
#include "standins/world.h"

namespace {

platform::DynLib* g_voiceLib = nullptr;
void* g_entries[9] = {};

int32_t ExeConfigGetRaw(const char* name, char* buffer, int32_t length) {
  return config_get_raw(name, buffer, length) ? 1 : 0;
}
int32_t ExeResOpenResFile(const char* fileName) { return ResOpenResFile(fileName, 0, false); }
void ExeResCloseFile(int32_t slot) { ResCloseFile(slot); }

// The library's places are the simulator's place handles.
const PlaceHandle* Handle(const Place* p) { return reinterpret_cast<const PlaceHandle*>(p); }
int32_t ExePlaceGetSoundGroup(const Place* p) { return PlaceGetSoundGroup(Handle(p)); }
int32_t ExePlaceTaxiDesignation(const Place* p) { return PlaceTaxiDesignation(Handle(p)); }
const RunwayEnd* ExePlaceGetRunway(const Place* p) { return PlaceGetRunway(Handle(p)); }

const Exetable kExetable = {RunwayGetMagHeading,   RunwayGetPosition, ExePlaceGetSoundGroup, ExePlaceTaxiDesignation,
                            ExePlaceGetRunway,     ExeConfigGetRaw,   ExeResOpenResFile,     ExeResCloseFile,
                            RegionMakeDpath};

}  // namespace

void VoiceDllLoad(const char* language) {
  std::string name = std::string(language).substr(0, 3) + "spkr.dll";
  std::string directory;
  if (!platform::DynExists(name)) {
    // The directory is a path of any length: room for a long one, and the
    // copy never takes the last byte, so it always ends in a zero (a copy
    // cut at the buffer's end had none, and the path was read past it).
    char parent[4096] = "";
    if (!config_get_raw("parent", parent, sizeof parent - 1) || !platform::DynExists(name, parent))
      ReportError(1, "Cannot locate translation dll %s", name.c_str());
    directory = parent;
  }
  g_voiceLib = platform::DynLoad(name, directory);
  if (!g_voiceLib) ReportError(1, "Problem with LoadLibrary call trying to load %s", name.c_str());
  for (int i = 0; i < 9; ++i) {
    g_entries[i] = platform::DynSymbol(g_voiceLib, kVoiceExportNames[i]);
    if (!g_entries[i]) ReportError(1, "NULL value setting address for dll routine");
  }
  VoiceDllHandOver();
}

void VoiceDllHandOver() {
  if (auto load = reinterpret_cast<LoadExetableFn>(g_entries[8])) load(&kExetable);
}

void FreeVoiceDll() {
  if (g_voiceLib) platform::DynUnload(g_voiceLib);
  g_voiceLib = nullptr;
  std::memset(g_entries, 0, sizeof g_entries);
}

void VoiceDllLoadTimings() {
  if (auto load = reinterpret_cast<LoadTimingsFn>(g_entries[0])) load();
}

void VoiceDllRegister(VoiceManager* manager) {
  if (auto f = reinterpret_cast<RegisterVoiceTranslatorFn>(g_entries[1])) f(manager);
}
void VoiceDllCleanup() {
  if (auto f = reinterpret_cast<CleanupVoiceTranslatorFn>(g_entries[2])) f();
}
void VoiceDllPlayLog() {
  if (auto f = reinterpret_cast<PlayAILogFn>(g_entries[3])) f();
}
void VoiceDllResetLog() {
  if (auto f = reinterpret_cast<ResetAILogFn>(g_entries[4])) f();
}
void VoiceDllReplayLog() {
  if (auto f = reinterpret_cast<ReplayAILogFn>(g_entries[5])) f();
}
void VoiceDllLogTokens(uint8_t role, int32_t voice, const RadioToken* tokens, int32_t count) {
  if (auto f = reinterpret_cast<LogAITokensFn>(g_entries[6])) f(role, voice, tokens, count);
}
int32_t VoiceDllConvertToken(int32_t id, intptr_t value, VoiceEntry* entries, int32_t* count) {
  if (auto f = reinterpret_cast<XLaterConvertAITokenFn>(g_entries[7])) return f(id, value, entries, count);
  if (count) *count = 0;
  return 0;
}
