// The library's own printf-style formatter and the global debug lock.
#pragma once
#include <cstdarg>
#include <cstddef>
#include <cstdint>

// One recursive lock serialises the shared format buffer, the log file and the
// debug windows between threads. Users count themselves in and out.
void DebugLockEnter();
void DebugLockLeave();
void DebugLockAddUser();
void DebugLockRemoveUser();
int DebugLockUsers();

// Formats into `buffer` (at most size - 1 characters, always terminated).
// Beyond printf: "B" binary with 0b, "f"/"q" 16.16 and "F"/"Q" 24.8 fixed point,
// "b" TRUE/FALSE, "S" text from the installed lookup. Returns the number of
// characters stored, or -1 when an "S" finds no lookup (output ends there).
int DbgFormat(char* buffer, size_t size, const char* format, va_list args);
int DbgSprintf(char* buffer, size_t size, const char* format, ...);

// Lookup for "S": the text standing for a 32-bit value. Returns the previous one.
using DbgStringLookup = const char* (*)(uint32_t value);
DbgStringLookup DbgSetStringLookup(DbgStringLookup lookup);
