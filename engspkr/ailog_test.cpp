// The radio log: what LogAITokens writes, and replays of it through the
// manager, which must say exactly what was said live.
#include <unistd.h>

#include <filesystem>
#include <random>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "engspkr/ailog.h"
#include "engspkr/testfixture.h"

namespace engspkr_test {
namespace {

namespace fs = std::filesystem;
using namespace engspkr;

// The hook is a plain function pointer, so its lambda can capture nothing and the reports have to
// be kept outside the fixture.
std::vector<std::string> g_reports;

// Gives each test a log of its own and plays the manager's part. A test puts lines in the log
// through LogAITokens or Write, and Replay takes one transmission back out, translates it and
// completes it.
class RadioLog : public TranslatorTest {
 protected:
  void SetUp() override {
    TranslatorTest::SetUp();
    // The process id and the test's name keep runs side by side from sharing a directory; one left
    // by an earlier run is removed first.
    dir = fs::temp_directory_path() /
          ("engspkr_vlog_" + std::to_string(::getpid()) + "_" +
           ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir);
    fs::create_directories(dir);
    path = (dir / "radio.log").string();
    fakehost::config.clear();
    fakehost::config["vlog"] = path;
    g_reports.clear();
    SetAILogReportHook([](const char* text) { g_reports.emplace_back(text); });
    // WriteToken logs an aircraft's name only when the voice has it. 900 and 905 are the names of
    // the aircraft below; 910, a call sign, needs no such entry.
    for (int voice : {3, 10, 11, 12, 13, 14}) manager.samples[voice] = {900, 905, 925};
    manager.texts[930] = "Cessna";
  }
  void TearDown() override {
    SetAILogReportHook(nullptr);
    fakehost::config.clear();
    fs::remove_all(dir);
    TranslatorTest::TearDown();
  }

  std::string FileText() const {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  // Replaces the whole file. The temporary stream closes at the end of the statement, so the text
  // is written out before a replay opens the file.
  void Write(const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

  // Replays the next transmission and translates it as the manager would;
  // "(nothing)" when nothing was transmitted. The replay then completes.
  std::string Replay(void (*step)() = &PlayAILog) {
    const size_t before = manager.transmitted.size();
    step();
    if (manager.transmitted.size() == before) return "(nothing)";
    const SpokenMessage msg = manager.transmitted.back();
    EXPECT_EQ(msg.speaker, nullptr);
    EXPECT_EQ(msg.frequency, 500.0f);
    EXPECT_NE(manager.translator, nullptr);
    entries.assign(kVoiceEntryMax, VoiceEntry{});
    // count goes in as the room in entries and comes back as the number used. A replay that sent
    // nothing leaves the earlier count, role and voice.
    count = kVoiceEntryMax;
    manager.translator(nullptr, msg.tokens, msg.count, entries.data(), &count);
    lastRole = msg.role;
    lastVoice = msg.voice;
    // Calls TestCallback with the replay's tag, which puts the manager's callbacks and frequency
    // back and clears g_pTestTokens. Without it the next PlayAILog would return at once.
    if (manager.completion != nullptr) manager.completion(msg.tag);
    return fakehost::Render(entries.data(), count);
  }

  fs::path dir;
  std::string path;
  int lastRole = -1, lastVoice = -1;

  // The fields are the name, call sign and type fragments, 0 for none. callSign, with no name, is
  // logged as 910 920 920; typed is logged as 905 0 925.
  fakehost::Aircraft named{900, 0, 0};
  fakehost::Aircraft callSign{0, 910, 920};
  fakehost::Aircraft typed{905, 0, 925};
  fakehost::Aircraft cessna{0, 0, 930};
  fakehost::Aircraft facility{0, 940, 0};
  // The log drops the heading's fraction and writes the position as its character code: 280.4 and
  // 'L' become 280 76, and 274.6 with no letter becomes 274 0.
  fakehost::Runway r28l{280.4f, 'L'};
  fakehost::Runway r27{274.6f, 0};
  // The designation is logged in upper case, 'b' as 66, and a null runway as 0 -1.
  fakehost::PlaceRec gate{800, 'b', &r27};
  fakehost::PlaceRec ramp{810, '4', nullptr};
};

struct Message {
  int8_t role;
  int32_t voice;
  std::vector<RadioToken> tokens;
};

TEST_F(RadioLog, LinesOfOneTransmission) {
  const std::vector<RadioToken> tokens = {
      Tok(1008, named.value()), Tok(1008, callSign.value()), Tok(1008, 0),
      Tok(1012, gate.value()),  Tok(1012, ramp.value()),     Tok(1013, cessna.value()),
      Tok(1014, r28l.value()),  Tok(1014, 0),                Tok(1020, facility.value()),
      Tok(1000, 3000),          Tok(45),                     Tok(1021, 2),
  };
  LogAITokens(2, 11, tokens.data(), static_cast<int32_t>(tokens.size()));
  const std::string text = FileText();
  // The time differs from run to run, so it is matched by pattern and the rest literally. The day
  // of the month may be padded with a blank.
  const std::regex shape(
      "\\*\\*\\* New Radio Transmission at [A-Z][a-z]{2} [A-Z][a-z]{2} [ 1-3][0-9] "
      "[0-9]{2}:[0-9]{2}:[0-9]{2} [0-9]{4}\n"
      "2 11 12\n"
      "1008 900 0 0\n"
      "1008 910 920 920\n"
      "1008 0 0 0\n"
      "1012 800 66 274 0\n"
      "1012 810 52 0 -1\n"
      "1013 930\n"
      "1014 280 76\n"
      "1014 0 -1\n"
      "1020 940\n"
      "1000 3000\n"
      "45 0\n"
      "1021 2\n"
      "\\*\\*\\* End Transmission\n");
  EXPECT_TRUE(std::regex_match(text, shape)) << text;

  // Each transmission is appended.
  LogAITokens(6, 10, tokens.data(), 0);
  // A count of 0 still writes a header and an end line, after the first transmission and without
  // changing it.
  EXPECT_EQ(FileText().substr(0, text.size()), text);
  EXPECT_NE(FileText().find("6 10 0\n*** End Transmission\n", text.size()), std::string::npos);
}

TEST_F(RadioLog, WrittenOnlyWhileTheKeyIsDefined) {
  const std::vector<RadioToken> tokens = {Tok(45)};
  fakehost::config.clear();
  LogAITokens(2, 11, tokens.data(), 1);
  EXPECT_FALSE(fs::exists(path));
  // An empty value names "vlog.txt" in the current directory.
  fakehost::config["vlog"] = "";
  // The default name is relative, so the test moves into its directory, and goes back before the
  // checks and before TearDown removes the directory.
  const fs::path cwd = fs::current_path();
  fs::current_path(dir);
  LogAITokens(2, 11, tokens.data(), 1);
  // This call and the next may not write: null tokens and a negative count are turned away before
  // the file is opened.
  LogAITokens(2, 11, nullptr, 1);
  LogAITokens(2, 11, tokens.data(), -1);
  fs::current_path(cwd);
  std::ifstream in(dir / "vlog.txt");
  std::stringstream s;
  s << in.rdbuf();
  EXPECT_NE(s.str().find("\n2 11 1\n45 0\n*** End Transmission\n"), std::string::npos);
  // The first heading has its "New Radio" at offset 4; a search from 10 passes over it and would
  // find only a second one.
  EXPECT_EQ(s.str().find("New Radio", 10), std::string::npos) << "one transmission only";
}

// Messages of every role, spoken live, logged, then replayed one after the
// other: each replay says exactly what was said.
TEST_F(RadioLog, ReplaySaysWhatWasSaid) {
  const RadioToken nm = Tok(1008, named.value()), cs = Tok(1008, callSign.value());
  const RadioToken ty = Tok(1008, typed.value());
  const RadioToken placeB = Tok(1012, gate.value()), place4 = Tok(1012, ramp.value());
  const RadioToken rw = Tok(1014, r28l.value()), fac = Tok(1020, facility.value());
  const RadioToken freq = Tok(1006, 4860), c172 = Tok(1013, cessna.value());
  const std::vector<Message> messages = {
      {2, 11, {cs, Tok(233), Tok(1007, 270), Tok(11), Tok(1015, 10), Tok(37), rw, Tok(1021, 1)}},
      {2, 11, {nm, cs, Tok(155), placeB, Tok(1), Tok(1021, 2)}},
      {2, 11, {cs, nm, Tok(17), c172, Tok(105), Tok(1021)}},
      {2, 11, {ty, Tok(200), Tok(0), nm, Tok(139), Tok(244), Tok(54), freq, Tok(1021)}},
      {1, 12, {nm, Tok(188), rw, Tok(221), Tok(1010, 'a'), Tok(1010, '3'), Tok(98), rw, Tok(1021, 1)}},
      {1, 12, {ty, Tok(191), place4, Tok(173), Tok(1021)}},
      {1, 12, {nm, Tok(99, 2), Tok(1021)}},
      {5, 13, {nm, Tok(77), Tok(95), Tok(1007, 90), Tok(119), Tok(1000, 3000), Tok(218), Tok(1021)}},
      {5, 13, {cs, Tok(148, 1), Tok(75), fac, Tok(1021, 1)}},
      {4, 13, {nm, Tok(252)}},
      {6, 10, {Tok(1008, named.value()), Tok(12, 1)}},
      {6, 10, {Tok(1008, named.value()), Tok(13), Tok(1010, 'c'), Tok(203), Tok(1017, 65),
               Tok(233), Tok(29), Tok(222), Tok(1005, 7), Tok(1018, 2), Tok(176), Tok(1000, 2500),
               Tok(1004, 3), Tok(197), Tok(1016, -3), Tok(67), Tok(1016, -9), Tok(5), Tok(110), rw,
               Tok(141), Tok(1010, 'c')}},
      {7, 14, {nm, Tok(1009), rw, Tok(114), Tok(22), Tok(1011, 2), Tok(4)}},
      {0, 3, {nm, Tok(119), Tok(1000, 3000), Tok(66), freq}},
      {0, 3, {cs, place4, Tok(1022), rw, fac}},
      {3, 3, {Tok(1008, 0), placeB, Tok(84), Tok(1003, 2), c172}},
      {3, 3, {nm, Tok(248)}},
  };
  std::vector<std::string> live;
  for (const Message& m : messages) {
    LogAITokens(static_cast<uint8_t>(m.role), m.voice, m.tokens.data(),
                static_cast<int32_t>(m.tokens.size()));
    live.push_back(Say(m.role, m.voice, m.tokens));
    ASSERT_GT(count, 0);
  }
  // Every message is whole: none stopped at a failed check.
  EXPECT_TRUE(g_assertions.empty());
  // The aircraft has the name 905, but before token 200 it is called by its type, 925. The replay
  // can do the same because the line, 1008 905 0 925, carries the type as its third number.
  EXPECT_EQ(live[3].substr(0, 9), "925 , 526") << "named by its type";
  const size_t size = fs::file_size(path);
  for (size_t i = 0; i < messages.size(); ++i) {
    EXPECT_EQ(Replay(), live[i]) << "message " << i;
    EXPECT_EQ(lastRole, messages[i].role);
    EXPECT_EQ(lastVoice, messages[i].voice);
  }
  // After the last one the log starts again.
  EXPECT_EQ(Replay(), live[0]);
  EXPECT_EQ(fs::file_size(path), size) << "a replay never writes to the log";
  EXPECT_TRUE(g_reports.empty());
}

TEST_F(RadioLog, ResetAndReplay) {
  const RadioToken nm = Tok(1008, named.value());
  const std::vector<RadioToken> first = {nm, Tok(45)}, second = {nm, Tok(56)};
  // Before any replay there is nothing to repeat.
  EXPECT_EQ(Replay(&ReplayAILog), "(nothing)");
  LogAITokens(2, 11, first.data(), 2);
  LogAITokens(2, 11, second.data(), 2);
  // A filled log changes nothing: ReplayAILog needs the start of an earlier replay, which is still
  // -1.
  EXPECT_EQ(Replay(&ReplayAILog), "(nothing)");
  EXPECT_EQ(Replay(), "900 , 5221 .");
  EXPECT_EQ(Replay(&ReplayAILog), "900 , 5221 .");
  // Repeating the first transmission leaves the position after it again, so the next one is the
  // second.
  EXPECT_EQ(Replay(), "900 , 5236 .");
  EXPECT_EQ(Replay(&ReplayAILog), "900 , 5236 .");
  ResetAILog();
  EXPECT_EQ(Replay(), "900 , 5221 .");
  // Reset keeps the start of the last replay.
  ResetAILog();
  EXPECT_EQ(Replay(&ReplayAILog), "900 , 5221 .");
}

TEST_F(RadioLog, ReplayHandsTheManagerBack) {
  // Static because the host's callback is a plain function pointer and can capture nothing;
  // cleared since it outlives one run of the test.
  static std::vector<void*> hostCompletions;
  hostCompletions.clear();
  const RadioCompletionCallback host = [](void* tag) { hostCompletions.push_back(tag); };
  const RadioTextCallback captions = [](void*, const char*, int32_t, const char*,
                                        const RadioWordTiming*, int32_t) {};
  manager.completion = host;
  manager.text = captions;
  manager.frequency = 121.5f;
  const std::vector<RadioToken> tokens = {Tok(1008, named.value()), Tok(45)};
  LogAITokens(2, 11, tokens.data(), 2);

  PlayAILog();
  ASSERT_EQ(manager.transmitted.size(), 1u);
  const SpokenMessage msg = manager.transmitted[0];
  EXPECT_EQ(msg.frequency, 500.0f);
  EXPECT_EQ(manager.frequency, 500.0f);
  EXPECT_EQ(manager.text, nullptr) << "no captions during a replay";
  EXPECT_EQ(g_pTestTokens, ReplayTokens);

  // While the replay is heard, nothing is logged and no second replay starts.
  const auto size = fs::file_size(path);
  // g_pTestTokens is set until the replay completes, and it stops both this call and the PlayAILog
  // below.
  LogAITokens(2, 11, tokens.data(), 2);
  EXPECT_EQ(fs::file_size(path), size);
  PlayAILog();
  EXPECT_EQ(manager.transmitted.size(), 1u);

  // Another message ending meanwhile reaches the host's own callback.
  int otherTag = 0;
  // The manager still calls TestCallback, which passes on a tag that is not its own.
  manager.completion(&otherTag);
  ASSERT_EQ(hostCompletions.size(), 1u);
  EXPECT_EQ(hostCompletions[0], &otherTag);

  // The replay's own tag is kept from the host, so the count stays at 1, and the saved callbacks
  // and frequency return.
  manager.completion(msg.tag);
  EXPECT_EQ(hostCompletions.size(), 1u);
  EXPECT_EQ(manager.completion, host);
  EXPECT_EQ(manager.text, captions);
  EXPECT_EQ(manager.frequency, 121.5f);
  EXPECT_EQ(g_pTestTokens, nullptr);
  LogAITokens(2, 11, tokens.data(), 2);
  EXPECT_GT(fs::file_size(path), size);
}

TEST_F(RadioLog, PlaceWithoutRunway) {
  // The -1 in the last place means no runway. The aircraft line has two numbers, the older form,
  // and still reads as whole.
  Write("*** New Radio Transmission at x\n0 3 2\n1008 900 0\n1012 800 66 0 -1\n"
        "*** End Transmission\n");
  EXPECT_EQ(Replay(), "900 , 800 p7 5013 p9 .");
}

TEST_F(RadioLog, NothingToReplay) {
  EXPECT_EQ(Replay(), "(nothing)") << "no log file";
  Write("");
  EXPECT_EQ(Replay(), "(nothing)") << "empty log";
  // A count of 0 ends the replay without a report. The second call skips the end marker, wraps to
  // the start and meets the same header.
  Write("*** New Radio Transmission at x\n2 11 0\n*** End Transmission\n");
  EXPECT_EQ(Replay(), "(nothing)");
  EXPECT_EQ(Replay(), "(nothing)");
  EXPECT_TRUE(g_reports.empty());
}

TEST_F(RadioLog, LogsWrittenWithoutPhraseValuesStillReplay) {
  // Phrase tokens without a number read as 0.
  Write("*** x\n2 11 3\n1008 900 0\n183 \n1021\n*** y\n");
  EXPECT_EQ(Replay(), "900 , 5274 ! 5362 .");
  // 183 and 1021 are not among the tokens that must have a number, so nothing is reported.
  EXPECT_TRUE(g_reports.empty());
}

// A truncated or malformed token line keeps its place with zeros for what it
// lacks, so the replay says what the live message would have said with
// value 0 there.
TEST_F(RadioLog, DamagedTokenLinesReadAsZeros) {
  // Longer than the 255 characters a line keeps. The rest is read and dropped, and the sevens kept
  // are too large a number, so the line becomes token 0 and the next line is read from its start.
  const std::string longLine(400, '7');
  const struct {
    const char* name;
    std::string log;
    const char* expected;
  } rows[] = {
      {"altitude without its number", "2 11 3\n46\n1000\n1021\n",
       "5240 p72 5120 , . 5362 ."},
      {"altitude with a word", "2 11 3\n46\n1000 high\n1021\n", "5240 p72 5120 , . 5362 ."},
      {"aircraft missing its second number", "2 11 2\n1008 910\n45\n", "910 , 5221 ."},
      {"aircraft with a word", "2 11 2\n1008 x 3\n45\n", "0 , 5221 ."},
      {"phrase with extra numbers", "2 11 2\n1008 900 0 0 0 0\n45 0 7\n", "900 , 5221 ."},
      {"closing without its number", "2 11 3\n1008 900 0\n45\n1021\n", "900 , 5221 . 5362 ."},
      {"closing with a word", "2 11 3\n1008 900 0\n45\n1021 !\n", "900 , 5221 . 5362 ."},
      {"runway truncated", "2 11 3\n1008 900 0\n1014 280\n1021 1\n", "900 , 5364 !"},
      // Token 0 is no phrase: it closes by its value, 0.
      {"token that does not scan", "2 11 3\n1008 900 0\nhello\n1021 1\n", "900 , 5362 ."},
      {"token out of range", "2 11 3\n1008 900 0\n99999999999 1\n1021 1\n",
       "900 , 5362 ."},
      {"overlong line", "2 11 3\n1008 900 0\n" + longLine + "\n1021 1\n", "900 , 5362 ."},
  };
  for (const auto& r : rows) {
    Write("*** New Radio Transmission at x\n" + r.log + "*** End Transmission\n");
    ResetAILog();
    EXPECT_EQ(Replay(), r.expected) << r.name;
  }
}

// A message that closes on an object token signs off the same wherever the
// replayed object's numbers are kept: any object "5364 !".
TEST_F(RadioLog, ClosingOnAnObjectToken) {
  Write("*** x\n2 11 2\n1008 900 0\n1014 280 76\n*** End Transmission\n"
        "*** x\n2 11 2\n1008 900 0\n1014 0 -1\n*** End Transmission\n");
  // The first Replay reads the message that ends on a runway, the second the one that ends on no
  // runway; both must sign off alike.
  for (int used : {0, 7, 131}) {
    ResetAILog();
    ReplayPoolUsed = used;  // PlayAILog clears it; the numbers land at its start
    EXPECT_EQ(Replay(), "900 , 5364 !") << used;
    EXPECT_EQ(Replay(), "900 , 5364 !") << used;
  }
}

TEST_F(RadioLog, DamagedLinesAreReported) {
  // The first three replays each use up one line. "eleven" stops the scan after one number, 1008
  // is above the highest role, 255, and "45 0" has two numbers where three are needed. The fourth
  // replay skips the markers and finds the first good header.
  Write("*** New Radio Transmission at x\n"
        "2 eleven 2\n"                          // header without a count
        "1008 900 0\n"                          // read as a header: role out of range
        "45 0\n"                                // header without a count
        "*** End Transmission\n"
        "*** New Radio Transmission at x\n"
        "2 11 4\n"
        "1008 900\n"                            // aircraft missing a number
        "1008 900 0\n"
        "hello\n"                               // not a token
        "56 0\n"
        "*** End Transmission\n"
        "*** New Radio Transmission at x\n"
        "2 11 4\n"
        "1008 900 0\n"
        "45 0\n"
        "*** End Transmission\n"                // two of four
        "*** New Radio Transmission at x\n"
        "2 11 2\n"
        "1008 910 920\n"
        "1021 1\n"
        "*** End Transmission\n");
  const auto size = fs::file_size(path);
  // Each header without a count ends its replay; the next one goes on after it.
  EXPECT_EQ(Replay(), "(nothing)");
  EXPECT_EQ(Replay(), "(nothing)");
  EXPECT_EQ(Replay(), "(nothing)");
  EXPECT_EQ(Replay(), "900 p8 900 , 5362 .");  // "hello" is token 0
  EXPECT_EQ(Replay(), "900 , 5221 .");
  EXPECT_EQ(Replay(), "910 p200 920 , 5363 !");
  EXPECT_EQ(fs::file_size(path), size);
  const char* expected[] = {
      "transmission header without a count: \"2 eleven 2\"",
      "transmission header without a count: \"1008 900 0\"",
      "transmission header without a count: \"45 0\"",
      "damaged token line read with zeros: \"1008 900\"",
      "damaged token line read with zeros: \"hello\"",
      "transmission lists 4 tokens but has 2",
  };
  ASSERT_EQ(g_reports.size(), std::size(expected));
  for (size_t i = 0; i < g_reports.size(); ++i) {
    EXPECT_NE(g_reports[i].find(expected[i]), std::string::npos) << g_reports[i];
    // rfind from position 0 can match only at the start, so this checks that the report begins
    // with the file's name.
    EXPECT_EQ(g_reports[i].rfind(path, 0), 0u) << g_reports[i];
  }
}

TEST_F(RadioLog, LongTransmissionKeepsTheFirstHundredTokens) {
  std::string text = "*** x\n2 11 130\n";
  // There are 130 lines against room for 100: the first 100 are kept and the other 30 are read and
  // counted as dropped, which leaves the position at the end marker.
  for (int i = 0; i < 130; ++i) text += "1008 900 0\n";
  text += "*** End Transmission\n*** x\n2 11 2\n1008 900 0\n45 0\n*** End Transmission\n";
  Write(text);
  Replay();
  EXPECT_EQ(count, kVoiceEntryMax);
  ASSERT_EQ(g_reports.size(), 1u);
  EXPECT_NE(g_reports[0].find("more than 100 tokens; 30 not replayed"), std::string::npos);
  // The rest of the long transmission is not taken for the next one.
  EXPECT_EQ(Replay(), "900 , 5221 .");
}

// Logs of random lines, good and bad: replays never read or write out of
// bounds and always end.
TEST_F(RadioLog, RandomLogsAreReadSafely) {
  const char* pieces[] = {"*** New Radio Transmission at x", "*** End Transmission", "",
                          "2 11 3", "0 3 2", "6 10 150", "7 14 -1", "300 1 1", "2 11",
                          "1008 900 0", "1008 910 920 920", "1008 1 2 3 4", "1012 800 66 270 76",
                          "1012 800 66 0 -1", "1012 1", "1014 280 76", "1014 0 -1", "1013 930",
                          "1020 940", "1021 1", "45", "45 0", "233 0", "1007 270", "11",
                          "1015 10", "37", "-5 3", "x y z", "1008 99999999999 0",
                          "\t1000 3000", "1000 3000 \r"};
  std::mt19937 rng(77);
  for (int round = 0; round < 300; ++round) {
    std::string text;
    const int lines = static_cast<int>(rng() % 40);
    for (int i = 0; i < lines; ++i) {
      text += pieces[rng() % std::size(pieces)];
      // About one line in 50 grows by up to 599 nines, enough to pass the 255 characters a line
      // keeps.
      if (rng() % 50 == 0) text += std::string(rng() % 600, '9');
      // The last line lacks its line end about half the time, so a log may also stop in the middle
      // of a line.
      if (i + 1 < lines || rng() % 2) text += '\n';
    }
    Write(text);
    ResetAILog();
    for (int replay = 0; replay < 4; ++replay) {
      Replay();
      ASSERT_GE(count, 0);
      ASSERT_LE(count, kVoiceEntryMax);
      // Object tokens take numbers from the pool only while there is room; after that they count
      // as no object.
      ASSERT_LE(ReplayPoolUsed, kReplayPoolSize);
      // A replay that did not complete would make every later one return at once.
      ASSERT_EQ(g_pTestTokens, nullptr) << "each replay completes";
    }
  }
}

}  // namespace
}  // namespace engspkr_test
