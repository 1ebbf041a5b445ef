// The debug log, "qm.ini" section "DebugOptions", and the debug windows.
#pragma once
#include <cstdint>

// Log destinations ("LogDestinations", low four bits).
constexpr int kLogToFile = 1;
constexpr int kLogToDebugWindow = 2;  // here: the console stand-in (stderr)
constexpr int kLogToDebugger = 4;     // here: stderr
constexpr int kLogTimeStamp = 0x40;   // "LogTimeStamp"

// Reads the settings. `iniFile` null: "qm.ini" beside the program when it is
// there, else "qm.ini" as the profile service finds it. Runs by itself on first
// use; calling it again starts over (closes the file, forgets the stamps).
void LogInit(const char* iniFile = nullptr);
// Closes the log file and forgets the settings (the next use reads them again).
void LogTerm();
int LogGetFlags();  // destinations | time-stamp flag

// Formats into the shared 1023-character buffer under the debug lock.
const char* LogFormat(const char* format, ...);
// Writes one line "file(line): message" to every destination.
void LogReport(const char* message, const char* file, int line);
void LogWrite(const char* message, const char* file, int line);

// Debug windows: 12 pages of 80 x 25 characters. The text also goes to stderr,
// standing in for the monochrome screen. Returns the characters written, or -1
// when no output is possible ("OS" is "Windows_NT").
int MonoPrintf(const char* format, ...);
bool MonoSelect(int window);  // 0..11; false otherwise
void MonoClear();
void MonoScroll();
void MonoSetCursor(int column, int row);
// The character at a cell of a window (0 when never written); for tests and tools.
char MonoCharAt(int window, int column, int row);
void MonoGetCursor(int window, int* column, int* row);
// Forgets the windows and the "OS" decision.
void MonoReset();
