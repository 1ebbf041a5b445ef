// The configuration store: named text variables with a level and a source file,
// filled from "arl2.cfg", other configuration files and the command line.
#pragma once
#include <cstdint>

struct ConfigSource {
  int32_t refs;
  char* fileName;
};

struct ConfigElem {
  char name[51];   // at most 50 significant; compared without regard to case
  char value[80];  // at most 79
  int32_t level;   // compared unsigned: -1 is the highest; 0 never written back
  ConfigSource* source;
};

// Levels in use.
constexpr int32_t kConfigLevelSwitch = -1;  // command line, never written back
constexpr int32_t kConfigLevelTyped = 3;    // config_set_value(s)
constexpr int32_t kConfigLevelFile = 6;     // "arl2.cfg"

// Value types of the typed getters and setters.
constexpr int kConfigText = 0;   // char*, a MemAlloc copy the caller frees with MemFree
constexpr int kConfigInt = 1;    // int32_t
constexpr int kConfigFloat = 2;  // float

// Size of one "config elem" record streamed through the recorder.
constexpr uint32_t kConfigElemRecordSize = 139;

int config_init();
int config_term();

extern "C" bool config_get_raw(const char* name, char* buffer, int length);

bool config_get_value(const char* name, int type, void* out);
bool config_get_values(const char* name, int type, void* out, int* count);
int config_set_text(const char* name, const char* text, int32_t level);
int config_set_value(const char* name, int type, const void* value);
int config_set_values(const char* name, int type, const void* values, int count);
int config_unset(const char* name);
int32_t config_get_level(const char* name);
int config_set_level(const char* name, int32_t level);
int config_get_source(const char* name, char* buffer, int length);
// Calls function(variable, data) for every variable until it returns non-zero.
void config_enumerate(int (*function)(const ConfigElem* variable, void* data), void* data);

using ConfigOptionFilter = int (*)(int character);
int config_parse_args(int argc, char** argv, ConfigOptionFilter filter);

// The level a file gives a variable; 0 skips it.
using ConfigReadFilter = int32_t (*)(const char* name);
int config_read_file(const char* fileName, ConfigReadFilter filter);

// Whether a variable that is not in the file yet is added to it.
using ConfigWriteFilter = bool (*)(void* data, const ConfigElem* variable);
int config_write_file(const char* fileName, ConfigWriteFilter filter, void* data = nullptr);

int config_sync_recording();

// The record layout of one variable: name, value, level (little-endian), and
// four zero bytes where the source was.
void ConfigElemToRecord(const ConfigElem* elem, uint8_t record[kConfigElemRecordSize]);
void ConfigElemFromRecord(const uint8_t record[kConfigElemRecordSize], ConfigElem* elem);
