// The script reader: every definition and state file of zfk is a small script
// of integer expressions, assignments, conditional blocks and command calls.
// A loader opens the file, binds its variables, constants and commands, runs it
// and closes it. Symbols are found by a hash of their name alone; names are
// never stored. Every syntax error is fatal.
#pragma once
#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>
#include <string_view>
#include <vector>

struct Script;
struct ScriptSymbol;

// A command's handler: reads its own arguments from the cursor (ScriptReadInt,
// ScriptReadString) and leaves it on the closing ")".
using ScriptHandler = int32_t (*)(Script* script, ScriptSymbol* symbol, const char*& cursor);

enum class ScriptSymbolKind : uint8_t { Variable, Command };

struct ScriptSymbol {
  uint32_t hash;
  ScriptSymbolKind kind;
  ScriptHandler handler;  // commands
  void* data;             // variables: the int32_t they are bound to; commands: the loader's
};

struct Script {
  std::deque<int32_t> constants;  // a deque: bound variables keep their address
  std::vector<ScriptSymbol> symbols;
  std::string text;  // the stripped text
  std::string path;  // directory + name + extension, for messages
  int depth = 0;     // nesting of the expression being evaluated
  std::vector<int32_t> lines;  // the file's line (from 1) of each character of text
  ~Script();
};

// Opens and strips a script file (".FLP" files are unscrambled by the file
// layer; a missing file asks for the disc). `n` is the number of symbols the
// loader means to add.
Script* ScriptOpen(const char* directory, int n, const char* name, const char* extension);
// The same from bytes in memory; `path` names it in messages.
Script* ScriptOpenText(const char* path, int n, const char* data, size_t size);
void ScriptClose(Script* script);

void ScriptBindInt(Script* script, const char* name, int32_t* variable);
// A constant is a variable bound to a slot of the script's own pool, so a
// script may assign to it.
void ScriptDefineConst(Script* script, const char* name, int32_t value);
void ScriptAddCommand(Script* script, const char* name, ScriptHandler handler,
                      void* data = nullptr);

void ScriptRun(Script* script);

// Skips commas, then evaluates one expression up to its terminator, which is
// left for the caller.
int32_t ScriptReadInt(Script* script, const char*& cursor);
// Skips commas and reads a double-quoted string into `output` (at most size - 1
// characters and the terminator); the cursor ends after the closing quote.
void ScriptReadString(char* output, const char*& cursor, int size, Script* script);

// When `condition` is false: the fatal error "Error: "<message>"\nText: "<text>""
// with the text cut to 50 characters. Every script error whose text lies in
// an open script's text also names that script and the line:
// "\nFile: "<path>", line <n>".
void ScriptError(bool condition, const char* message, const char* text);

// h = 1; h = c * (h + c) for each character, 32-bit wrap-around.
uint32_t ScriptHash(std::string_view name);
// Drops comments, blanks and every character that is not part of the language
// outside strings.
std::string ScriptStrip(std::string_view raw);
// Appends printf-style text to a script being written, however long it is.
void ScriptAppendf(std::string& out, const char* format, ...) __attribute__((format(printf, 2, 3)));
