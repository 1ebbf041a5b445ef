// The file layer: every data file of zfk is named by a directory part, a base
// name and an extension ("MISC\", "PHRASE", ".FLP") and looked for under each
// prefix of the search path in turn: the current directory first, then the game
// directory on the data disc. ".FLP" files are stored scrambled (0flp).
//
// The data disc is a directory standing for the CD: the one named by the
// environment variable ZFK_DISC, else a directory "ZFKV10" (the disc's volume
// label) beside the program. Its game directory is <disc>\ZFK\ZFK\.
//
// The read and write functions return 0 on success and 1 on a quiet failure;
// without `quiet` a failure is fatal (or, for a missing file, asks for the disc).
#pragma once
#include <string>

#include "platform/msgbox.h"

int FileRead(void* buffer, const char* directory, const char* name, const char* extension,
             int size, int quiet);
int FileReadAt(void* buffer, const char* directory, const char* name, const char* extension,
               int size, int offset, int quiet);
// Writes relative to the current directory (not the search path), through a
// temporary file and a rename. A ".FLP" file is written scrambled; the caller's
// buffer is left as it was.
int FileWrite(const void* buffer, const char* directory, const char* name, const char* extension,
              int size, int quiet);
// Size of the first file found; a missing file asks for the disc.
int FileSize(const char* directory, const char* name, const char* extension);
// 1 and the path the file opens under (when `outPath` is given), 0 when it is
// found nowhere. Never asks.
int FileFind(std::string* outPath, const char* directory, const char* name, const char* extension);

void SetSearchPath(const char* text);
const std::string& GetSearchPath();
// The data disc's directory, or an empty string when there is none.
std::string FindDataDisc();
// The search path becomes ";<disc>\ZFK\ZFK\", or empty without a disc.
void AddDiscToSearchPath();
// "Please insert the ZFK CD" with Retry and Cancel; returns after Retry (the
// disc is looked for again); Cancel is fatal with `message`.
void PromptInsertDisc(const char* message);

bool IsFlpName(const char* extension);
void StrUpper(char* text);

void SetScenarioDir(const char* text);
const char* GetScenarioDir();

// Test seam: answers the disc prompt instead of a message box. Null restores the box.
using FilePromptHook = platform::MsgBoxResult (*)(const char* caption, const char* text);
void FileSetPromptHook(FilePromptHook hook);
