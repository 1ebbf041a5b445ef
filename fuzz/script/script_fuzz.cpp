// Runs arbitrary bytes as a definition script with a small vocabulary. A
// syntax error must end in the reader's fatal error (caught here), never in
// an overrun, a hang or a crash.
#include <cstddef>
#include <cstdint>

#include "0error/0error_testing.h"
#include "0script/0script.h"

namespace {

struct Vocabulary {
  int32_t nCount = 0;
  int32_t isMetric = 0;
  char name[16] = {};
};

int32_t Define(Script* s, ScriptSymbol* sym, const char*& cursor) {
  auto* v = static_cast<Vocabulary*>(sym->data);
  int32_t n = ScriptReadInt(s, cursor);
  ScriptReadString(v->name, cursor, sizeof v->name, s);
  return n + ScriptReadInt(s, cursor);
}

int32_t Nothing(Script*, ScriptSymbol*, const char*&) { return 0; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FatalCatcher catcher;
  Vocabulary v;
  Script* s = ScriptOpenText("FUZZ.FLP", 8, reinterpret_cast<const char*>(data), size);
  ScriptBindInt(s, "nCount", &v.nCount);
  ScriptBindInt(s, "isMetric", &v.isMetric);
  ScriptDefineConst(s, "METRIC", 2);
  ScriptAddCommand(s, "Define", &Define, &v);
  ScriptAddCommand(s, "Nothing", &Nothing);
  try {
    ScriptRun(s);
  } catch (const FatalCaught&) {
  }
  ScriptClose(s);
  return 0;
}
