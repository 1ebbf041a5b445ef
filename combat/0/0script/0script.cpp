/*
 * Runs a small script language straight from its text, with no parse tree. Opening a script strips
 * blanks and comments, remembers the source line of each kept character and registers the built-in
 * names; the caller then adds its variables and commands and calls ScriptRun. Eval and EvalName
 * call each other while moving one shared cursor, and command handlers read their arguments from
 * that same cursor through ScriptReadInt and ScriptReadString. Errors end in Fail, which finds
 * file and line from the cursor's place in an open script.
 */
#include "0script/0script.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <vector>

#include "0error/0error.h"
#include "0file/0file.h"

namespace {

constexpr const char* kSource = "../0/0script";
constexpr int kWholeExpression = 1000;
// Nesting of parentheses, operators and assignments allowed in one expression;
// scripts are outside data, and deeper nesting would exhaust the stack.
constexpr int kMaxDepth = 256;

bool IsLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsNameChar(char c) { return IsLetter(c) || IsDigit(c) || c == '_'; }

// Blanks are not in the set, so outside strings they vanish and "a = 1" becomes "a=1". The test
// for NUL is needed because strchr also finds the terminator of its own list.
bool IsKept(char c) {
  if (IsLetter(c) || IsDigit(c)) return true;
  return c != '\0' && std::strchr("{}()=-+><,_!/\\|&;\"", c) != nullptr;
}

bool IsTerminator(char c) { return c == ')' || c == ',' || c == ';' || c == '}'; }

// The open scripts, so that an error met anywhere in a script's text (a
// loader's own check included) can name the file and its line.
std::vector<const Script*>& OpenScripts() {
  static std::vector<const Script*> open;
  return open;
}

// "\nFile: "<path>", line <n>" of the open script whose text holds `at`, or "".
std::string WhereIs(const char* at) {
  // The position just past the last character counts as inside, so that an unexpected end of text
  // gets a line too.
  if (!at) return "";
  for (auto it = OpenScripts().rbegin(); it != OpenScripts().rend(); ++it) {
    const Script* s = *it;
    const char* begin = s->text.c_str();
    if (at < begin || at > begin + s->text.size()) continue;
    const size_t i = size_t(at - begin);
    int32_t line = i < s->lines.size() ? s->lines[i] : s->lines.empty() ? 1 : s->lines.back();
    return ErrorFormat("\nFile: \"%s\", line %d", s->path.c_str(), int(line));
  }
  return "";
}

[[noreturn]] void Fail(const std::string& message, const char* text, int line) {
  std::string shown(text ? text : "");
  // Only the copy is cut to 50 characters; the search for the line needs the original pointer into
  // the script.
  if (shown.size() > 50) shown.resize(50);
  FatalError(ErrorFormat("Error: \"%s\"\nText: \"%s\"%s", message.c_str(), shown.c_str(),
                         WhereIs(text).c_str())
                 .c_str(),
             kSource, line);
}

std::string WithPath(const char* format, const Script* s) {
  return ErrorFormat(format, s->path.c_str());
}

void SkipCommas(const char*& c) {
  while (*c == ',') ++c;
}

void AddSymbol(Script* s, const char* name, ScriptSymbolKind kind, ScriptHandler handler,
               void* data) {
  // Only the hash of the name is kept. Lookup takes the first match, so a later symbol of the same
  // name stays hidden behind the earlier one.
  s->symbols.push_back({ScriptHash(name ? name : ""), kind, handler, data});
}

int32_t Eval(Script* s, const char*& c, int budget, bool consume);

// Stops on the ')' without taking it, as EvalName expects of a handler. The result becomes the
// value that a following '{' tests.
int32_t IfHandler(Script* s, ScriptSymbol*, const char*& c) {
  return Eval(s, c, kWholeExpression, false);
}

int32_t Wrap(uint32_t v) { return static_cast<int32_t>(v); }

int32_t EvalName(Script* s, const char*& c) {
  const char* start = c;
  while (IsNameChar(*c)) ++c;
  // An empty name (a stray character) can name nothing.
  if (c == start) Fail(WithPath("Script error (%s)", s), start, __LINE__);
  uint32_t hash = ScriptHash(std::string_view(start, size_t(c - start)));
  ScriptSymbol* sym = nullptr;
  for (ScriptSymbol& candidate : s->symbols) {
    if (candidate.hash == hash) {
      sym = &candidate;
      break;
    }
  }
  if (!sym) Fail(WithPath("Script error (%s)", s), start, __LINE__);

  if (sym->kind == ScriptSymbolKind::Variable) {
    auto* var = static_cast<int32_t*>(sym->data);
    // An assignment takes the whole expression to its right and gives the new value: x+=2 with x
    // at 5 stores and returns 7. A double '=' is left for Eval to compare.
    if ((c[0] == '+' || c[0] == '-') && c[1] == '=') {
      bool add = c[0] == '+';
      c += 2;
      uint32_t rhs = static_cast<uint32_t>(Eval(s, c, kWholeExpression, false));
      // Read after the right side has run, so an assignment made there counts: with a at 1,
      // a+=(a=3) gives 6.
      uint32_t v = static_cast<uint32_t>(*var);
      *var = Wrap(add ? v + rhs : v - rhs);
    } else if (c[0] == '=' && c[1] != '=') {
      c += 1;
      *var = Eval(s, c, kWholeExpression, false);
    }
    return *var;
  }

  if (*c != '(') Fail("Leading '(' not found in function call", start, __LINE__);
  ++c;
  // The handler has to move the cursor over its arguments and stop on the closing ')'. A command
  // without a handler gives 0 and accepts only empty parentheses.
  int32_t result = sym->handler ? sym->handler(s, sym, c) : 0;
  if (*c != ')') Fail(WithPath("Trailing ')' not found in function call (%s)", s), c, __LINE__);
  ++c;
  return result;
}

// Works from left to right with one running value and no operator precedence. A budget of 0 takes
// a single operand, as '!', '+', '-', '&&' and '||' need; kWholeExpression goes on to a
// terminator. The flag consume decides whether that terminator is passed or left for the caller.
int32_t Eval(Script* s, const char*& c, int budget, bool consume) {
  // The count lives in the script, so evaluation started by a handler adds to it, and each return
  // takes its level off again. A statement is level 1, so 255 nested parentheses still pass and
  // one more fails.
  struct Depth {
    Script* s;
    explicit Depth(Script* script) : s(script) { ++s->depth; }
    ~Depth() { --s->depth; }
  } depth(s);
  if (s->depth > kMaxDepth) Fail(WithPath("Script error (%s)", s), c, __LINE__);

  // Unsigned, so that overflow wraps instead of being undefined: 2147483647+1 gives -2147483648.
  uint32_t value = 0;
  for (int tokens = 0; tokens <= budget; ++tokens) {
    char ch = *c;
    if (ch == '\0') return Wrap(value);
    if (IsDigit(ch)) {
      value = 0;
      while (IsDigit(*c)) value = value * 10u + uint32_t(*c++ - '0');
    } else if (IsTerminator(ch)) {
      if (consume) ++c;
      return Wrap(value);
    } else if (ch == '!') {
      ++c;
      // Negates one operand only: !a+1 is (!a)+1.
      value = Eval(s, c, 0, false) == 0 ? 1u : 0u;
    } else if (ch == '&' || ch == '|') {
      const char* at = c;
      if (c[1] != ch) Fail(WithPath("Script error (%s)", s), at, __LINE__);
      c += 2;
      // The right side is evaluated whatever the left side is, since the cursor has to get past
      // it; its assignments and calls therefore take place.
      bool token = Eval(s, c, 0, false) != 0;
      value = (ch == '&' ? (value != 0 && token) : (value != 0 || token)) ? 1u : 0u;
    } else if (ch == '+' || ch == '-') {
      ++c;
      uint32_t t = static_cast<uint32_t>(Eval(s, c, 0, false));
      // A leading sign works because the value starts at 0: -5 is 0 - 5.
      value = ch == '+' ? value + t : value - t;
    } else if (ch == '(') {
      ++c;
      value = static_cast<uint32_t>(Eval(s, c, kWholeExpression, true));
    } else if (ch == '<' || ch == '>') {
      ++c;
      bool orEqual = *c == '=';
      if (orEqual) ++c;
      // A comparison takes everything to its right: a<b+1 compares a with b + 1.
      int32_t lhs = Wrap(value), rhs = Eval(s, c, kWholeExpression, false);
      bool r = ch == '<' ? (orEqual ? lhs <= rhs : lhs < rhs) : (orEqual ? lhs >= rhs : lhs > rhs);
      value = r ? 1u : 0u;
    } else if (ch == '=') {
      const char* at = c;
      if (c[1] != '=') Fail(WithPath("Script error (%s)", s), at, __LINE__);
      c += 2;
      // Like '<', this takes everything to its right: 2==1+1 gives 1, but 2==2&&1 compares 2 with
      // the result of 2&&1 and gives 0.
      int32_t rhs = Eval(s, c, kWholeExpression, false);
      value = Wrap(value) == rhs ? 1u : 0u;
    } else if (ch == '{') {
      if (value != 0) {
        ++c;  // enter the block: its statements run as the following statements
      } else {
        const char* start = c;
        // Counts braces so that inner blocks are skipped with the outer one. The closing brace
        // then ends the statement in the next turn of the loop.
        int nest = 0;
        for (;; ++c) {
          if (*c == '\0')
            Fail(WithPath("Unexpected EOF in conditional statement (%s)", s), start, __LINE__);
          if (*c == '{') ++nest;
          if (*c == '}' && --nest == 0) break;  // left unconsumed
        }
      }
    } else {
      value = static_cast<uint32_t>(EvalName(s, c));
    }
  }
  return Wrap(value);
}

}  // namespace

// Upper and lower case differ: "a" gives 97 * (1 + 97) = 9506 and "A" gives 65 * (1 + 65) = 4290.
// Larger results wrap at 32 bits.
uint32_t ScriptHash(std::string_view name) {
  uint32_t h = 1;
  for (char ch : name) {
    uint32_t c = static_cast<unsigned char>(ch);
    h = c * (h + c);
  }
  return h;
}

void ScriptAppendf(std::string& out, const char* format, ...) {
  char buffer[256];
  va_list args;
  va_start(args, format);
  const int n = std::vsnprintf(buffer, sizeof buffer, format, args);
  va_end(args);
  if (n <= 0) return;
  if (size_t(n) < sizeof buffer) {
    out.append(buffer, size_t(n));
    return;
  }
  // Longer than the buffer: format again straight into the text.
  const size_t at = out.size();
  // One character more than the text, for the NUL that vsnprintf writes; the last resize removes
  // it.
  out.resize(at + size_t(n) + 1);
  // The first pass used up the arguments, so they have to be started again.
  va_start(args, format);
  std::vsnprintf(out.data() + at, size_t(n) + 1, format, args);
  va_end(args);
  out.resize(at + size_t(n));
}

namespace {
// The stripped text, and the source line of each of its characters.
std::string Strip(std::string_view raw, std::vector<int32_t>* lines) {
  std::string out;
  out.reserve(raw.size());
  bool comment = false, string = false;
  int32_t line = 1;
  for (size_t i = 0; i < raw.size(); ++i) {
    char c = raw[i];
    // Two slashes start a comment even inside a string.
    if (c == '/' && i + 1 < raw.size() && raw[i + 1] == '/') comment = true;
    if (c == '\n') comment = false, ++line;
    if (comment) continue;
    if (c == '"') string = !string;
    // A NUL byte would end the text early; it is never part of a script.
    if (c == '\0') continue;
    if (IsKept(c) || string) {
      out.push_back(c);
      if (lines) lines->push_back(line);
    }
  }
  // The end of the text is on the file's last line.
  if (lines) lines->push_back(line);
  return out;
}
}  // namespace

std::string ScriptStrip(std::string_view raw) { return Strip(raw, nullptr); }

// Takes the script off the list, or a later WhereIs would read its freed text.
Script::~Script() {
  auto& open = OpenScripts();
  for (auto it = open.begin(); it != open.end(); ++it)
    if (*it == this) {
      open.erase(it);
      break;
    }
}

// The caller owns the result and ends it with ScriptClose. The data is copied while being
// stripped, so it may be freed afterwards; null data gives an empty script.
Script* ScriptOpenText(const char* path, int n, const char* data, size_t size) {
  auto* s = new Script;
  s->path = path ? path : "";
  s->text = Strip(std::string_view(data ? data : "", data ? size : 0), &s->lines);
  OpenScripts().push_back(s);
  // Here n is how many symbols the caller expects to add, not a limit. Handlers get a pointer to
  // their symbol, which growth during a call could invalidate.
  s->symbols.reserve(size_t(n > 0 ? n : 0) + 10);
  AddSymbol(s, "if", ScriptSymbolKind::Command, &IfHandler, nullptr);
  ScriptDefineConst(s, "TRUE", 1);
  ScriptDefineConst(s, "FALSE", 0);
  return s;
}

Script* ScriptOpen(const char* directory, int n, const char* name, const char* extension) {
  int size = FileSize(directory, name, extension);
  std::vector<char> bytes(size_t(size > 0 ? size : 0));
  FileRead(bytes.data(), directory, name, extension, size, 0);
  std::string path = std::string(directory ? directory : "") + (name ? name : "") +
                     (extension ? extension : "");
  return ScriptOpenText(path.c_str(), n, bytes.data(), bytes.size());
}

void ScriptClose(Script* script) { delete script; }

void ScriptBindInt(Script* script, const char* name, int32_t* variable) {
  AddSymbol(script, name, ScriptSymbolKind::Variable, nullptr, variable);
}

// The symbol points at the stored value, so the elements of constants must keep their addresses as
// long as the script lives.
void ScriptDefineConst(Script* script, const char* name, int32_t value) {
  script->constants.push_back(value);
  AddSymbol(script, name, ScriptSymbolKind::Variable, nullptr, &script->constants.back());
}

void ScriptAddCommand(Script* script, const char* name, ScriptHandler handler, void* data) {
  AddSymbol(script, name, ScriptSymbolKind::Command, handler, data);
}

void ScriptRun(Script* script) {
  const char* c = script->text.c_str();
  while (*c) {
    SkipCommas(c);
    if (!*c) break;
    const char* before = c;
    // The terminator is consumed here, so a lone ';' or the '}' of a block just run counts as a
    // statement of its own and the loop moves on.
    Eval(script, c, kWholeExpression, true);
    // Every statement moves on; a handler that left the cursor where it was
    // would otherwise run the same text for ever.
    if (c == before) Fail(WithPath("Script error (%s)", script), c, __LINE__);
  }
}

// Skipping commas first lets a handler call this once per argument: for (1,2) the first call stops
// on the comma and the second passes it. With no argument left it returns 0 and stays on the ')'.
int32_t ScriptReadInt(Script* script, const char*& cursor) {
  SkipCommas(cursor);
  return Eval(script, cursor, kWholeExpression, false);
}

// The size includes the NUL, so 4 holds three characters and a fourth is an error, not cut off.
// There are no escapes: the next quote ends the string, and the cursor ends up behind it.
void ScriptReadString(char* output, const char*& cursor, int size, Script* script) {
  SkipCommas(cursor);
  if (*cursor != '"')
    Fail(WithPath("Beginning '\"' not found in string (%s)", script), cursor, __LINE__);
  const char* start = cursor++;
  int n = 0;
  for (;; ++cursor) {
    char ch = *cursor;
    if (ch == '\0') Fail("Terminating '\"' not found in string", start, __LINE__);
    if (ch == '"') break;
    if (n >= size - 1) Fail("String too long", start, __LINE__);
    output[n++] = ch;
  }
  // An empty string skips the length check in the loop, so a buffer without room for the NUL is
  // caught here.
  if (size <= 0) Fail("String too long", start, __LINE__);
  output[n] = '\0';
  ++cursor;
}

// The condition is what must hold. The text should point into an open script, because only then
// can the message name the file and line.
void ScriptError(bool condition, const char* message, const char* text) {
  if (!condition) Fail(message ? message : "", text, __LINE__);
}
