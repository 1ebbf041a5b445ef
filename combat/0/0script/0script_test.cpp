/*
 * Runs small scripts from memory and checks what they leave behind: bound variables, the constant
 * pool, command results or the exact fatal message. Most tests open a text, bind variables,
 * constants and commands to it, run it and compare. Symbols must be added before the run, since
 * names are looked up while the script executes. Expected failures go through a helper that turns
 * the fatal error into a string, so one table can hold many faulty texts. The last test takes the
 * file route instead, with a scrambled file in a temporary directory.
 */
#include "0script/0script.h"

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "0error/0error_testing.h"
#include "0file/0file.h"
#include "0flp/0flp.h"
#include "platform/files.h"

namespace {

// Closes the script when its pointer leaves scope, also when a fatal error unwinds the stack.
struct Closer {
  void operator()(Script* s) const { ScriptClose(s); }
};
using ScriptPtr = std::unique_ptr<Script, Closer>;

// The name given here is the one the expected messages quote. The 20 is only the number of symbols
// announced, and one test below adds five times as many.
ScriptPtr Open(const std::string& text) {
  return ScriptPtr(ScriptOpenText("TEST.FLP", 20, text.data(), text.size()));
}

// Runs a script and returns the fatal message it ends with ("" when none).
std::string FatalOf(Script* s) {
  // The catcher must be alive while the script runs: it is what lets a fatal error arrive here as
  // an exception.
  FatalCatcher catcher;
  try {
    ScriptRun(s);
  } catch (const FatalCaught& f) {
    // A search with rfind from position 0 can match only at the start, so this is a prefix test:
    // the error must have been raised from the script reader's own directory.
    EXPECT_EQ(f.caption.rfind("Error (../0/0script/", 0), 0u) << f.caption;
    return f.message;
  }
  return "";
}

// Worked through for "abc": 97 * (1 + 97) = 9506, 98 * (9506 + 98) = 941192, 99 * (941192 + 99) =
// 93187809. An empty name keeps the starting value 1.
TEST(ZfkScript, NameHash) {
  EXPECT_EQ(ScriptHash("abc"), 93187809u);
  EXPECT_NE(ScriptHash("ABC"), ScriptHash("abc"));
  EXPECT_EQ(ScriptHash(""), 1u);
}

// The decimal point is dropped like any other foreign character, so "1.5" reaches the evaluator as
// 15. Blanks inside a name go too, which makes "Define Player" and "DefinePlayer" the same
// command.
TEST(ZfkScript, Stripping) {
  struct Case {
    std::string raw, stripped;
  } cases[] = {
      {"x = 1.5 ;\r\n", "x=15;"},
      {"Define Player ( 1 ) ;", "DefinePlayer(1);"},
      {"a=1; // note: b=2;\nc=3;", "a=1;c=3;"},
      {"#*.:\t'x\xC3\xA9y", "xy"},
      {"s(\"A b, c.\")", "s(\"A b, c.\")"},
      // Two slashes start a comment even inside a string: the rest of its line goes.
      {"s(\"http://x\")\n;", "s(\"http:\n;"},
      {std::string("a\0b", 3), "ab"},
  };
  for (const Case& c : cases) EXPECT_EQ(ScriptStrip(c.raw), c.stripped) << c.raw;
}

TEST(ZfkScript, AssignmentsAndConstants) {
  int32_t x = 0, y = 0, z = 5;
  // Statements run in order: x becomes 7, y takes 6 from it, and only then does x grow to 9. y
  // stays 6 because TRUE already holds 0 when it is added.
  auto s = Open("x=3+4;y=x-1;x+=2;z-=7;TRUE=0;y=y+TRUE;FIVE=FIVE+1;");
  ScriptBindInt(s.get(), "x", &x);
  ScriptBindInt(s.get(), "y", &y);
  ScriptBindInt(s.get(), "z", &z);
  ScriptDefineConst(s.get(), "FIVE", 5);
  ScriptRun(s.get());
  EXPECT_EQ(x, 9);
  EXPECT_EQ(y, 6);
  EXPECT_EQ(z, -2);
  EXPECT_EQ(s->constants[0], 0);  // TRUE was assigned 0
  // The loader's first constant lands in slot 2, since opening a script has already filled the
  // slots before it.
  EXPECT_EQ(s->constants[2], 6);
}

// Subtraction groups from the left, so 10-2-3 is 5. Addition binds tighter than comparison, and a
// leading minus covers its operand alone: -a+b is 0 for two equal values. Numbers wrap at 32 bits,
// so 4294967297 reads as 1, and an assignment yields the value assigned.
TEST(ZfkScript, Expressions) {
  struct Case {
    const char* expr;
    int32_t value;
  } cases[] = {
      {"-5", -5},        {"10-2-3", 5},    {"1.5", 15},        {"(1+2)-1", 2},
      {"!0", 1},         {"!7", 0},        {"1&&0", 0},        {"2&&3", 1},
      {"0||0", 0},       {"0||3", 1},      {"a<b+1", 1},       {"a<b", 0},
      {"3>=3", 1},       {"3>3", 0},       {"2<=1", 0},        {"a==3", 1},
      {"a==b+1", 0},      {"2+3<6", 1},     {"TRUE+TRUE", 2},   {"4294967297", 1},
      {"a=7", 7},        {"(a)+(b)", 6},   {"!!a", 1},         {"-a+b", 0},
  };
  for (const Case& c : cases) {
    // The -99 equals no expected result, so an expression that was never stored cannot pass as 0
    // or 1.
    int32_t a = 3, b = 3, r = -99;
    auto s = Open(std::string("r=") + c.expr + ";");
    ScriptBindInt(s.get(), "a", &a);
    ScriptBindInt(s.get(), "b", &b);
    ScriptBindInt(s.get(), "r", &r);
    ScriptRun(s.get());
    EXPECT_EQ(r, c.value) << c.expr;
  }
}

// A false condition must skip to its own closing brace. In the nested case, stopping at the first
// one would run c=3, and the final c+=1 would then not leave 1.
TEST(ZfkScript, Conditionals) {
  struct Case {
    int32_t a;
    const char* text;
    int32_t b, c;
  } cases[] = {
      {0, "if(a==1){b=2;}", 0, 0},
      {1, "if(a==1){b=2;}", 2, 0},
      {1, "if(a==1){b=2;c=3;}c+=1;", 2, 4},
      {0, "if(a==1){if(1){b=2;}c=3;}c+=1;", 0, 1},  // nested braces skipped whole
      {1, "if(a==1){if(0){b=2;}c=3;}", 0, 3},
      {1, "if(a<b+2){c=1;}", 0, 1},
      {0, "if(!a){c=8;}", 0, 8},
  };
  for (const Case& k : cases) {
    int32_t a = k.a, b = 0, c = 0;
    auto s = Open(k.text);
    ScriptBindInt(s.get(), "a", &a);
    ScriptBindInt(s.get(), "b", &b);
    ScriptBindInt(s.get(), "c", &c);
    ScriptRun(s.get());
    EXPECT_EQ(b, k.b) << k.text;
    EXPECT_EQ(c, k.c) << k.text;
  }
}

struct Day {
  int32_t number = 0;
  char name[8] = {};
  int32_t wind = 0;
  int calls = 0;
};

// Arguments are read strictly in the order they are written, since each read moves the shared
// cursor. The return value becomes the value of the call inside an expression.
int32_t DefineDay(Script* s, ScriptSymbol* sym, const char*& cursor) {
  auto* day = static_cast<Day*>(sym->data);
  day->number = ScriptReadInt(s, cursor);
  ScriptReadString(day->name, cursor, sizeof day->name, s);
  day->wind = ScriptReadInt(s, cursor);
  ++day->calls;
  return day->number * 10;
}

// The second call overwrites what the first stored, so the call counter is the proof that the
// conditional block ran. The last line gives 2 * 10 + 1 = 21, showing that a command can be one
// term of an expression.
TEST(ZfkScript, CommandsReadTheirArguments) {
  Day day;
  int32_t nCurrentPlayer = 0, nSessionID = 0, isMetric = 1, r = 0;
  auto s = Open(
      "// session\r\n"
      "nSessionID = 1;\r\n"
      "isMetric = FALSE;\r\n"
      "if (nCurrentPlayer == 0) {\r\n"
      "  Define Day (3, \"Mon day\", 4 + 5);\r\n"
      "}\r\n"
      "r = DefineDay(2,\"\",1)+1;\r\n");
  ScriptBindInt(s.get(), "nSessionID", &nSessionID);
  ScriptBindInt(s.get(), "isMetric", &isMetric);
  ScriptBindInt(s.get(), "nCurrentPlayer", &nCurrentPlayer);
  ScriptBindInt(s.get(), "r", &r);
  ScriptAddCommand(s.get(), "DefineDay", &DefineDay, &day);
  ScriptRun(s.get());
  EXPECT_EQ(nSessionID, 1);
  EXPECT_EQ(isMetric, 0);
  EXPECT_EQ(day.calls, 2);
  EXPECT_EQ(day.number, 2);
  EXPECT_STREQ(day.name, "");
  EXPECT_EQ(day.wind, 1);
  EXPECT_EQ(r, 21);
}

TEST(ZfkScript, StringLimits) {
  Day day;  // the name holds 7 characters
  auto fits = Open("DefineDay(1,\"Tuesday\",0);");
  ScriptAddCommand(fits.get(), "DefineDay", &DefineDay, &day);
  EXPECT_EQ(FatalOf(fits.get()), "");
  EXPECT_STREQ(day.name, "Tuesday");

  // "Saturday" has 8 characters and needs a ninth byte for its terminator, one more than the
  // buffer has. The quoted text starts at the argument at fault, not at the command.
  struct Case {
    const char* text;
    const char* message;
  } cases[] = {
      {"DefineDay(1,\"Saturday\",0);",
       "Error: \"String too long\"\nText: \"\"Saturday\",0);\"\nFile: \"TEST.FLP\", line 1"},
      {"DefineDay(1,\"Sunday",
       "Error: \"Terminating '\"' not found in string\"\nText: \"\"Sunday\"\n"
       "File: \"TEST.FLP\", line 1"},
      {"DefineDay(1,Sunday);",
       "Error: \"Beginning '\"' not found in string (TEST.FLP)\"\nText: \"Sunday);\"\n"
       "File: \"TEST.FLP\", line 1"},
  };
  for (const Case& c : cases) {
    auto s = Open(c.text);
    ScriptAddCommand(s.get(), "DefineDay", &DefineDay, &day);
    // With this symbol known, the unquoted word fails for its missing quote and not as an unknown
    // name.
    ScriptDefineConst(s.get(), "Sunday", 0);
    EXPECT_EQ(FatalOf(s.get()), c.message) << c.text;
  }
}

TEST(ZfkScript, SyntaxErrors) {
  struct Case {
    const char* text;
    const char* message;  // the message inside "Error: "..."
  } cases[] = {
      {"x=1;Cmd;", "Leading '(' not found in function call"},
      {"Unknown(1);", "Script error (TEST.FLP)"},
      {"x=Cmd(1,2);", "Trailing ')' not found in function call (TEST.FLP)"},
      {"x=1&2;", "Script error (TEST.FLP)"},
      {"x=1|2;", "Script error (TEST.FLP)"},
      {"x=1=2;", "Script error (TEST.FLP)"},
      {"if(0){x=1;", "Unexpected EOF in conditional statement (TEST.FLP)"},
      {"/x;", "Script error (TEST.FLP)"},
      {"\"x\";", "Script error (TEST.FLP)"},
  };
  for (const Case& c : cases) {
    int32_t x = 0;
    auto s = Open(c.text);
    ScriptBindInt(s.get(), "x", &x);
    // Reading one argument of Cmd(1,2) leaves the cursor on the comma, where the reader wants the
    // closing bracket.
    ScriptAddCommand(s.get(), "Cmd", [](Script* sc, ScriptSymbol*, const char*& cur) {
      return ScriptReadInt(sc, cur);  // reads one argument only
    });
    std::string message = FatalOf(s.get());
    // Only the start of the message is compared; the quoted text and the place are left to other
    // tests.
    EXPECT_EQ(message.rfind(std::string("Error: \"") + c.message + "\"\nText: \"", 0), 0u)
        << c.text << " gave " << message;
  }
}

// A script cut short, or wrong anywhere, names its file and the line of the
// fault (comments and blank lines counted), the loader's own checks too.
TEST(ZfkScript, ErrorsNameTheFileAndLine) {
  Day day;
  struct Case {
    const char* text;
    const char* where;
  } cases[] = {
      {"// days\r\nDefineDay(1,\"Mon\",0);\r\n\r\nDefineDay(2,\"Tue", "line 4"},
      {"DefineDay(1,\"Mon\",0);\n// next\nDefineDay(2,\"Tue\",0)\nUnknown(3);", "line 4"},
      {"DefineDay(1,\n  \"Mon\",\n  0", "line 3"},
      {"\n\nDefineDay(1,\"Mon\",0);\nCheck(0);", "line 4"},
  };
  for (const Case& c : cases) {
    auto s = Open(c.text);
    ScriptAddCommand(s.get(), "DefineDay", &DefineDay, &day);
    ScriptAddCommand(s.get(), "Check", [](Script* sc, ScriptSymbol*, const char*& cur) {
      // The position is kept before the read moves the cursor, so the message quotes the argument
      // itself and its line is found from there.
      const char* at = cur;
      ScriptError(ScriptReadInt(sc, cur) != 0, "Check failed", at);
      return 0;
    });
    const std::string message = FatalOf(s.get());
    EXPECT_NE(message.find(std::string("\nFile: \"TEST.FLP\", ") + c.where), std::string::npos)
        << c.text << " gave " << message;
  }
}

TEST(ZfkScript, ErrorTextIsCutToFiftyCharacters) {
  FatalCatcher catcher;
  std::string longText(80, 'q');
  try {
    // This text lies in no open script, so the message ends after the cut text, without a file and
    // line.
    ScriptError(false, "bad", longText.c_str());
    FAIL();
  } catch (const FatalCaught& f) {
    EXPECT_EQ(f.message, "Error: \"bad\"\nText: \"" + std::string(50, 'q') + "\"");
  }
  // A true condition must return quietly; an exception here would leave the test uncaught.
  ScriptError(true, "fine", "");
}

TEST(ZfkScript, FirstSymbolWithTheHashWins) {
  int32_t first = 0, second = 0;
  auto s = Open("x=5;");
  ScriptBindInt(s.get(), "x", &first);
  ScriptBindInt(s.get(), "x", &second);
  ScriptRun(s.get());
  EXPECT_EQ(first, 5);
  EXPECT_EQ(second, 0);
}

// Each text nests 100000 levels deep through brackets or unary operators. Evaluation has to stop
// with an ordinary script error before the recursion exhausts the stack.
TEST(ZfkScript, HostileNestingIsAnErrorNotACrash) {
  for (const std::string& text :
       {std::string(100000, '(') + "1", "x=" + std::string(100000, '!') + "1;",
        "x=" + std::string(100000, '-') + "1;"}) {
    int32_t x = 0;
    auto s = Open(text);
    ScriptBindInt(s.get(), "x", &x);
    EXPECT_EQ(FatalOf(s.get()).rfind("Error: \"Script error (TEST.FLP)\"", 0), 0u);
  }
  // Many symbols beyond the size asked for at opening are kept all the same.
  std::vector<int32_t> vars(100);
  // The script uses the last of 100 symbols, which is found only if none was dropped and no
  // earlier name has the same hash. The vector is sized beforehand, so the bound addresses stay
  // valid.
  auto s = Open("v99=4;");
  for (int i = 0; i < 100; ++i)
    ScriptBindInt(s.get(), ("v" + std::to_string(i)).c_str(), &vars[i]);
  ScriptRun(s.get());
  EXPECT_EQ(vars[99], 4);
}

TEST(ZfkScript, OpensScrambledFilesThroughTheFileLayer) {
  namespace fs = std::filesystem;
  // The process id keeps test runs going on at the same time out of each other's directory.
  fs::path dir = fs::temp_directory_path() / ("zfk_script_" + std::to_string(::getpid()));
  fs::create_directories(dir / "MISC");
  std::string text = "nCount = 12;\r\n";
  std::string scrambled = text;
  FlpXor(scrambled.data(), scrambled.size());
  // The temporary stream is destroyed at the end of this statement, so the data is on disk before
  // the script is opened.
  std::ofstream(dir / "MISC" / "OBJECT.FLP", std::ios::binary) << scrambled;
  std::string oldCwd = platform::CurrentDirectory();
  platform::SetCurrentDirectory(dir.string());
  SetSearchPath("");
  ScriptPtr s(ScriptOpen("MISC\\", 1, "object", ".flp"));
  // The working directory is restored before the temporary one is deleted. The script still runs
  // afterwards, as its text is held in memory.
  platform::SetCurrentDirectory(oldCwd);
  fs::remove_all(dir);
  int32_t nCount = 0;
  ScriptBindInt(s.get(), "nCount", &nCount);
  ScriptRun(s.get());
  EXPECT_EQ(nCount, 12);
  // The path keeps the spelling the caller gave, though the file on disk is in capitals.
  EXPECT_EQ(s->path, "MISC\\object.flp");
}

}  // namespace
