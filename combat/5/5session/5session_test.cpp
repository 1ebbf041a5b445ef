/*
 * Tests how the session record goes out to "SESSION.FLP" and comes back, and how the game's
 * questions are answered from it. Each test runs in its own temporary directory, puts text there
 * scrambled by WriteFlp or lets SessionSaveAndFree write it, then loads it and looks at the one
 * global record through SessionGet. Bad values are expected to end in a fatal error, which
 * FatalCatcher turns into a FatalCaught exception. The later tests cover clock and unit
 * conversion, options forced by the game mode, computer pilot skill, phrase expansion and the day
 * definitions of a cluster script. The global record has to be released between loads, which the
 * fixture does after a test and some loops do themselves.
 */
#include "5session/5session.h"

#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "0error/0error_testing.h"
#include "0file/0file.h"
#include "0flp/0flp.h"
#include "0script/0script.h"
#include "0task/0task.h"
#include "0vga/0vga.h"
#include "5session/5phraselib.h"
#include "platform/internal.h"

namespace fs = std::filesystem;

namespace {

// Binary mode keeps CR LF pairs and scrambled bytes as they are on disk. A file that cannot be
// opened gives an empty string, not an error.
std::string ReadFile(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Stores readable script text in the form the loader expects. The text is taken by value, so
// scrambling it in place leaves the caller's string readable for later comparison. The temporary
// stream closes at the end of its statement, so the file is complete before a load follows.
void WriteFlp(const fs::path& p, std::string text) {
  fs::create_directories(p.parent_path());
  FlpXor(text.data(), text.size());
  std::ofstream(p, std::ios::binary) << text;
}

// Gives a test an empty current directory, because the session file is named by a relative path,
// and puts the process-wide state back afterwards.
class ZfkSession : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::internal::ResetForTests();
    // The process id keeps test processes running side by side out of each other's directory;
    // whatever an earlier process with the same id left is removed first.
    dir_ = fs::temp_directory_path() / ("zfk_session_" + std::to_string(getpid()));
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    old_ = fs::current_path();
    fs::current_path(dir_);
    SetSearchPath("");
    VideoReset();
    VideoEnumModes(false);  // the platform's modes: the first is 320 x 200
  }
  void TearDown() override {
    // Ends after the record is freed, since SessionSetForTests(nullptr) makes SessionGet return
    // null. A test that has already saved and freed its session skips the loop.
    while (SessionGet()) {
      Session* s = SessionGet();
      // The record owns this buffer through a plain pointer and has no destructor, so the buffer
      // must go before the record does.
      delete[] s->phraseLibrary;
      delete s;
      SessionSetForTests(nullptr);
    }
    VideoReset();
    // Step out of the temporary directory before deleting it, so that the process is not left with
    // a current directory that no longer exists.
    fs::current_path(old_);
    fs::remove_all(dir_);
    platform::internal::ResetForTests();
  }
  fs::path dir_, old_;
};

// With no file present the defaults apply and the session counts as number 1; loading the file it
// saved gives number 2.
TEST_F(ZfkSession, FirstRunWritesTheDefaultsAndTheNextCountsOn) {
  SessionLoad(nullptr);
  Session* s = SessionGet();
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->nSessionID, 1);
  EXPECT_EQ(s->eInputDevice, 2);
  EXPECT_EQ(s->nCurrentTerrainDetail, 256);
  EXPECT_EQ(s->nFuelSupplyMultiplayer, 120);
  EXPECT_EQ(s->wingmanCount, 3);
  // The platform's first mode is 320 x 200: no halving, transparency on.
  EXPECT_EQ(s->isScreenHalfSize, 0);
  EXPECT_EQ(s->isTransparentTrail, 1);
  // Joystick hat and first two buttons, mouse buttons: table indices.
  const int32_t joy[6] = {3, 4, 1, 2, 5, 9};
  for (int i = 0; i < 6; ++i) EXPECT_EQ(s->joystickFunctions[i], joy[i]) << i;
  // Index 35 is the last of the 32 buttons that follow the four hat directions; it has no function
  // by default.
  EXPECT_EQ(s->joystickFunctions[35], 0);
  EXPECT_EQ(s->mouseFunctions[2], 7);
  // Taken before the save, because SessionSaveAndFree leaves no record to make the text from.
  std::string defaults = SessionText(s);
  SessionSaveAndFree(nullptr);
  EXPECT_EQ(SessionGet(), nullptr);

  std::string stored = ReadFile(dir_ / "SESSION.FLP");
  // The same call scrambles and unscrambles, so applying it to the stored bytes gives the script
  // text back.
  FlpXor(stored.data(), stored.size());
  ASSERT_EQ(stored, defaults);
  EXPECT_EQ(stored.rfind("// GAME SESSION CONFIGURATION FILE /", 0), 0u);
  EXPECT_NE(stored.find("\r\nnSessionID                = 1;\r\n"), std::string::npos);
  EXPECT_NE(stored.find("eRenderMode               = SESSION_RENDER_MODE_SOFTWARE;"),
            std::string::npos);
  EXPECT_NE(stored.find("isPlayMovies              = TRUE;"), std::string::npos);
  EXPECT_NE(stored.find("DefineNetwork(\"\");\r\n"), std::string::npos);
  EXPECT_NE(stored.find("\"NEW PILOT\",//Name\r\n"), std::string::npos);
  // The damage level is not written out, although an assignment to it in the file is read, as a
  // later test shows.
  EXPECT_EQ(stored.find("eDamageLevel"), std::string::npos);
  EXPECT_EQ(stored.find("\n\n"), std::string::npos);  // every line ends with CR LF
  EXPECT_NE(stored.find("0//AlliedGroundDestr\r\n);\r\n"), std::string::npos);

  SessionLoad(nullptr);
  EXPECT_EQ(SessionGet()->nSessionID, 2);
  // The load raised the number from 1 to 2. Putting it back leaves any other difference to show up
  // in the text comparison.
  SessionGet()->nSessionID = 1;
  EXPECT_EQ(SessionText(SessionGet()), defaults);
}

// Fills the record from a running counter so that a value stored in the wrong place shows up, then
// compares the session text before the save with the text after the reload.
TEST_F(ZfkSession, EverySavedValueReadsBack) {
  SessionLoad(nullptr);
  Session* s = SessionGet();
  // Distinct values everywhere the file keeps one.
  int32_t n = 3;
  // A pilot uses up 131 counter values: 12 single fields, 20 weapon entries, 3 wingmen and 3 for
  // each of 32 statistics records. The first is therefore "PILOT 3" and the second "PILOT 134".
  for (PlayerRecord& p : s->players) {
    std::snprintf(p.name, sizeof p.name, "PILOT %d", n);
    std::strcpy(p.callsign, "VIPER");
    for (int32_t* f :
         {&p.plane, &p.fuelLoad, &p.gunFired, &p.gunHit, &p.missilesFired, &p.missilesHit,
          &p.bombsFired, &p.bombsHit, &p.kills, &p.deaths, &p.hmdColour, &p.wingmenLoad})
      *f = n++;
    for (int32_t& w : p.weaponConfig) w = n++;
    // For the first pilot the counter stands at 35, 36 and 37 here, which gives 16, -1 and 0: both
    // ends of the accepted range are used.
    for (int32_t& w : p.wingmenData) w = n++ % 18 - 1;  // -1 none, or one of the 17 aircraft
    // Replaces the counter value given above, which soon passes 16 and would be refused on
    // loading. For the first pilot the counter is 38 here, so the plane is 4.
    p.plane = n % 17;  // one of the 17 aircraft rows
    p.used = p.radar = 1;
    for (auto& disc : p.stats)
      for (StatsRecord& st : disc) {
        st.seen = 1;
        st.alliedGroundDestroyed = n++;
        st.primaryTargetsLeft = n++;
        st.ejections = n++;
      }
  }
  // The remainder keeps the mapping within 0 to 40, the rows the loader accepts.
  for (int32_t& v : s->joystickFunctions) v = n++ % 41;
  for (int32_t& v : s->mouseFunctions) v = n++ % 41;
  std::strcpy(s->network, "IPX 10.0.0.1");
  s->eRenderMode = SESSION_RENDER_MODE_3DFX;
  s->nMusicVolume = 17;
  s->isMetric = 1;
  s->nCurrentPlayer = 5;
  std::string saved = SessionText(s);
  SessionSaveAndFree(nullptr);

  SessionLoad(nullptr);
  Session* back = SessionGet();
  // Undoes the count added by the second load, the one expected difference from the saved text.
  back->nSessionID -= 1;
  EXPECT_EQ(SessionText(back), saved);
  EXPECT_STREQ(back->players[0].name, "PILOT 3");
  // Looks at the field itself, since SessionGetRenderMode can answer software when no card is
  // found, whatever the file holds.
  EXPECT_EQ(back->eRenderMode, SESSION_RENDER_MODE_3DFX);
  EXPECT_STREQ(SessionCurrentPlayer()->callsign, "VIPER");
}

// A session file left unscrambled (as after editing it with flip) reads as
// nothing: it is kept aside, with a message, before the defaults replace it.
TEST_F(ZfkSession, UnscrambledFileIsKeptAside) {
  SessionLoad(nullptr);
  std::strcpy(SessionGet()->players[0].name, "ACE");
  SessionSaveAndFree(nullptr);
  std::string plain = ReadFile(dir_ / "SESSION.FLP");
  FlpXor(plain.data(), plain.size());
  std::ofstream(dir_ / "SESSION.FLP", std::ios::binary) << plain;

  for (const char* aside : {"SESSION.FLP.bad", "SESSION.FLP.bad2"}) {
    // Needed on the second pass, because the save at the end of the first has put a readable file
    // of defaults in this place.
    std::ofstream(dir_ / "SESSION.FLP", std::ios::binary) << plain;
    ::testing::internal::CaptureStderr();
    SessionLoad(nullptr);
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(SessionGet()->nSessionID, 1);  // the defaults
    EXPECT_STREQ(SessionGet()->players[0].name, "NEW PILOT");
    // The rejected file is moved rather than copied, so its old name stays free until the next
    // save.
    EXPECT_FALSE(fs::exists(dir_ / "SESSION.FLP"));
    // An earlier copy kept aside is not overwritten.
    EXPECT_EQ(ReadFile(dir_ / aside), plain) << aside;
    EXPECT_NE(err.find("\"SESSION.FLP\" does not read as a session"), std::string::npos) << err;
    EXPECT_NE(err.find(std::string("kept as \"") + aside + "\""), std::string::npos) << err;
    SessionSaveAndFree(nullptr);
  }
  // Flipped back, the kept file reads again.
  std::string kept = ReadFile(dir_ / "SESSION.FLP.bad");
  // Scrambling the kept text restores a readable session file, and the pilot's name comes back
  // with it.
  WriteFlp(dir_ / "SESSION.FLP", kept);
  ::testing::internal::CaptureStderr();
  SessionLoad(nullptr);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
  EXPECT_STREQ(SessionGet()->players[0].name, "ACE");
  SessionSaveAndFree(nullptr);

  // An empty file holds nothing to lose: the defaults, without a message.
  std::ofstream(dir_ / "SESSION.FLP", std::ios::binary).flush();
  ::testing::internal::CaptureStderr();
  SessionLoad(nullptr);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(SessionGet()->nSessionID, 1);
}

// After one save and load the quote is gone and the double slash has become a single one: AB"C//D
// returns as ABC/D, and the network text x"y as xy.
TEST_F(ZfkSession, QuotesInNamesCannotBreakTheFile) {
  SessionLoad(nullptr);
  std::strcpy(SessionGet()->players[0].name, "AB\"C//D");
  std::strcpy(SessionGet()->network, "x\"y");
  SessionSaveAndFree(nullptr);
  SessionLoad(nullptr);
  EXPECT_STREQ(SessionGet()->players[0].name, "ABC/D");
  EXPECT_STREQ(SessionGet()->network, "xy");
}

// A file may hold only a few assignments; what it does not mention keeps its default.
TEST_F(ZfkSession, OneAssignmentChangesOneOptionAndTheUnitsFollow) {
  WriteFlp(dir_ / "SESSION.FLP", "isMetric = TRUE;\r\neDamageLevel = 2;");
  SessionLoad(nullptr);
  Session* s = SessionGet();
  EXPECT_EQ(s->isMetric, 1);
  EXPECT_EQ(s->eDamageLevel, 2);
  EXPECT_EQ(s->nSessionID, 1);
  // Lengths are in centimetres: 30480 is 304.8 metres, rounded to 305, and exactly 1000 feet.
  EXPECT_STREQ(FormatAltitude(true, 30480), "305M");
  EXPECT_STREQ(FormatDistance(false, 500000), "5.0");
  EXPECT_STREQ(FormatDistance(true, 2000000), "20KM");
  // Speed is in centimetres per tick at 30 ticks a second, or 108000 ticks an hour. One km/h is
  // 100000 / 108000, the same as 100 / 108.
  EXPECT_STREQ(FormatSpeed(true, 100.0 / 108.0), "1KM/H");
  EXPECT_STREQ(FormatWeight(true, 100), "100KG");
  // The formatters look at the option on each call, so the units change without another load.
  s->isMetric = 0;
  EXPECT_STREQ(FormatAltitude(true, 30480), "1000FT");
  EXPECT_STREQ(FormatAltitude(false, 30480), "1000");
  EXPECT_STREQ(FormatDistance(true, 185330), "1.0NM");
  // Ten nautical miles of 185300 centimetres, spread over the 108000 ticks of an hour, make ten
  // knots.
  EXPECT_STREQ(FormatSpeed(true, 185300.0 / 108000.0 * 10), "10KT");
  EXPECT_STREQ(FormatWeight(true, 100), "220LBS");
}

TEST_F(ZfkSession, BadPlayerIndexIsFatal) {
  FatalCatcher catcher;
  // The records are numbered 0 to 7, so 8 is the first index past the end.
  WriteFlp(dir_ / "SESSION.FLP", "DefinePlayer(8, \"A\", \"B\");");
  EXPECT_THROW(SessionLoad(nullptr), FatalCaught);
}

// A pilot's plane type picks one of 17 aircraft rows; the file is refused,
// and kept as it was, rather than the game ending when the flight starts.
TEST_F(ZfkSession, PlaneTypeOutsideTheRowsIsAScriptError) {
  FatalCatcher catcher;
  // The nearest values on either side of the accepted range 0 to 16.
  for (const char* plane : {"17", "-1"}) {
    const std::string text = std::string("DefinePlayer(0, \"A\", \"B\", ") + plane + ", 100);";
    WriteFlp(dir_ / "SESSION.FLP", text);
    try {
      SessionLoad(nullptr);
      FAIL() << "plane type " << plane << " was taken";
    } catch (const FatalCaught& f) {
      EXPECT_NE(f.message.find(std::string("illegal plane type ") + plane + ", 0 to 16 (SESSION.FLP)"),
                std::string::npos)
          << f.message;
    }
    // The refused file must still hold the same text, so that the user's pilots are not replaced
    // by defaults.
    std::string stored = ReadFile(dir_ / "SESSION.FLP");
    FlpXor(stored.data(), stored.size());
    EXPECT_EQ(stored, text);
    delete SessionGet();  // what the fatal path left
    // Without this the global pointer would still refer to the deleted record when the next pass
    // loads and when TearDown runs.
    SessionSetForTests(nullptr);
  }
}

// A wingman's plane type picks a definition by index when the flight makes
// the wingmen: one outside -1..16 is refused with the file named, the file kept.
TEST_F(ZfkSession, WingmanPlaneTypeOutsideTheTableIsAScriptError) {
  FatalCatcher catcher;
  for (const char* type : {"17", "-2"}) {
    std::string text = "DefinePlayer(0, \"A\", \"B\", 1, 100, TRUE";
    // DefinePlayer takes its arguments by position, so zeros fill the 36 places before the three
    // wingman types. Of those three only the middle one is bad; 0 and -1 are both allowed.
    for (int i = 0; i < 15 + 20 + 1; ++i) text += ", 0";
    text += std::string(", 0, ") + type + ", -1);";
    WriteFlp(dir_ / "SESSION.FLP", text);
    try {
      SessionLoad(nullptr);
      FAIL() << "wingman type " << type << " was taken";
    } catch (const FatalCaught& f) {
      EXPECT_NE(f.message.find(std::string("illegal wingman plane type ") + type + ", -1 to 16 (SESSION.FLP)"),
                std::string::npos)
          << f.message;
    }
    std::string stored = ReadFile(dir_ / "SESSION.FLP");
    FlpXor(stored.data(), stored.size());
    EXPECT_EQ(stored, text);
    delete SessionGet();
    SessionSetForTests(nullptr);
  }
}

TEST_F(ZfkSession, ButtonMappingOutsideTheTableIsAScriptError) {
  FatalCatcher catcher;
  std::string values = "1, 2, 3, 4";
  // The first four values belong to the mouse, the rest to the joystick. A single 41, one past the
  // last row, is enough to have the whole file refused.
  for (int i = 0; i < kJoystickFunctions; ++i) values += i == 7 ? ", 41" : ", 0";
  const std::string text = "DefineButtonMapping(" + values + ");";
  WriteFlp(dir_ / "SESSION.FLP", text);
  try {
    SessionLoad(nullptr);
    FAIL() << "a mapping of 41 was taken";
  } catch (const FatalCaught& f) {
    EXPECT_NE(f.message.find("Button mapping 41 out of range 0..40 (SESSION.FLP)"), std::string::npos)
        << f.message;
  }
  std::string stored = ReadFile(dir_ / "SESSION.FLP");
  FlpXor(stored.data(), stored.size());
  EXPECT_EQ(stored, text);  // untouched
  // The ends of the table are fine; -1 is not.
  auto session = std::make_unique<Session>();
  // Reads into a local record and leaves the global one alone. The defaults expect zeroed memory,
  // which make_unique provides here.
  SessionDefaults(session.get());
  std::string ends = "DefineButtonMapping(40, 0, 0, 0";
  for (int i = 0; i < kJoystickFunctions; ++i) ends += ", 40";
  ends += ");";
  SessionReadText(session.get(), "SESSION.FLP", ends.data(), ends.size());
  EXPECT_EQ(session->mouseFunctions[0], 40);
  EXPECT_EQ(session->joystickFunctions[35], 40);
  const std::string negative = "DefineButtonMapping(-1);";
  EXPECT_THROW(SessionReadText(session.get(), "SESSION.FLP", negative.data(), negative.size()),
               FatalCaught);
}

TEST_F(ZfkSession, ClockAndForcedOptions) {
  // At 30 ticks a second this is 129600 seconds, or 36 hours: one day and 12 hours.
  ClockTime t = TicksToClock(3888000);
  EXPECT_EQ(t.days, 1);
  EXPECT_EQ(t.hours, 12);
  EXPECT_EQ(t.minutes, 0);
  EXPECT_EQ(t.seconds, 0);
  // 3661 seconds are one hour, one minute and one second.
  t = TicksToClock(30 * 3661);
  EXPECT_EQ(t.hours, 1);
  EXPECT_EQ(t.minutes, 1);
  EXPECT_EQ(t.seconds, 1);

  SessionLoad(nullptr);
  Session* s = SessionGet();
  // Both options are set against what modes 2 and 3 force, so a forced answer differs from the
  // stored one. Modes 0 and 1 return the stored values.
  s->isNoWind = 1;
  s->isEasyAiming = 0;
  for (int mode : {0, 1, 2, 3}) {
    SessionSetGameMode(mode);
    bool forced = mode >= 2;
    EXPECT_EQ(SessionNoWind(), forced ? 0 : 1) << mode;
    EXPECT_EQ(SessionEasyAiming(), forced ? 1 : 0) << mode;
  }
  s->eRenderMode = SESSION_RENDER_MODE_3DFX;
  EXPECT_EQ(SessionGetRenderMode(), SESSION_RENDER_MODE_SOFTWARE);  // no card found
  Task player{};
  player.player = 0;
  s->unlimitedAmmo = 1;
  SessionSetGameMode(1);
  EXPECT_EQ(SessionUnlimitedAmmo(&player), 1);
  // With the option still on, a task whose player number is 255 gets no unlimited ammunition.
  player.player = 255;
  EXPECT_EQ(SessionUnlimitedAmmo(&player), 0);
}

// The fake aircraft data: the pilot slot sits in the task's private data.
int32_t FakePilotSlot(const Task* aircraft) { return *static_cast<const int32_t*>(aircraft->data); }

TEST_F(ZfkSession, AiSkillByModeAndPilot) {
  SessionLoad(nullptr);
  Session* s = SessionGet();
  s->eDifficulty = 2;
  s->nQuickStartScenario = 1;
  // The fake hook reads these through the tasks' data pointers: -1 means the computer flies, 0 is
  // a player's slot.
  int32_t computer = -1, pilot = 0;
  Task byComputer{}, byPilot{};
  byComputer.data = &computer;
  byPilot.data = &pilot;
  SessionSetPilotSlotHook(&FakePilotSlot);
  struct Case {
    int32_t mode;
    Task* aircraft;
    double skill;
  };
  const Case cases[] = {
      {3, &byComputer, 0.5},  // quick start: by its scenario, whoever flies
      {3, &byPilot, 0.5},    {1, &byComputer, 0.5}, {2, &byComputer, 0.5},
      {1, &byPilot, 1.0},    {0, &byPilot, 1.0},
  };
  for (const Case& c : cases) {
    SessionSetGameMode(c.mode);
    EXPECT_DOUBLE_EQ(SessionAiSkill(c.aircraft), c.skill) << c.mode;
  }
  // Difficulty 0 brings the computer's skill down to 0.0, where difficulty 2 gave 0.5.
  s->eDifficulty = 0;
  SessionSetGameMode(1);
  EXPECT_DOUBLE_EQ(SessionAiSkill(&byComputer), 0.0);
  // Also leaves no hook behind for tests that run later in the same process.
  SessionSetPilotSlotHook(nullptr);  // no aircraft module: nobody is the computer
  EXPECT_DOUBLE_EQ(SessionAiSkill(&byComputer), 1.0);
}

TEST_F(ZfkSession, LibraryReferencesExpand) {
  fs::create_directories(dir_ / "TEXT" / "ENGLISH");
  // <BAD> stands last and its quote is never closed, so looking it up runs to the end of the
  // library and must fail.
  WriteFlp(dir_ / "TEXT" / "ENGLISH" / "PLIB.FLP", "<MONDAY> = \"Monday\"\r\n<BAD> \"open\r\n");
  SessionLoad(nullptr);
  PhraseLibLoad(SessionGet());
  struct Case {
    const char* in;
    int size;
    const char* out;
  };
  const Case cases[] = {
      {"<MONDAY>", 32, "Monday"},     {"Day: <MONDAY>!", 32, "Day: Monday!"}, {"<TUESDAY>", 32, ""},
      {"a <MONDAY", 32, "a <MONDAY"}, {"<MONDAY><MONDAY>", 8, "MondayM"},
  };
  // An unknown reference expands to nothing, and one without its closing bracket stays as written.
  // The size counts the terminating zero: "MondayMonday" in 8 bytes is cut to the seven letters
  // "MondayM".
  for (const Case& c : cases) {
    char text[64];
    std::strcpy(text, c.in);
    PhraseGetText(text, c.size);
    EXPECT_STREQ(text, c.out) << c.in;
  }
  FatalCatcher catcher;
  try {
    char text[16] = "<BAD>";
    PhraseGetText(text, 16);
    FAIL();
  } catch (const FatalCaught& f) {
    EXPECT_EQ(f.message, "Ending \" not found after phrase \"<BAD>\"");
    EXPECT_NE(f.caption.find("../5/5session"), std::string::npos);
  }
}

TEST_F(ZfkSession, ClusterDaysFillTheDefinitions) {
  fs::create_directories(dir_ / "TEXT" / "ENGLISH");
  // Here the phrase follows its key without an equals sign; both forms are accepted.
  WriteFlp(dir_ / "TEXT" / "ENGLISH" / "PLIB.FLP", "<D1> \"Day one\"");
  SessionLoad(nullptr);
  // The library has to be loaded before the script runs, because the day's name is a reference
  // that is expanded through it.
  PhraseLibLoad(SessionGet());
  SessionDaysReset();
  EXPECT_STREQ(SessionGet()->days[2].name, "(Undefined)");
  // Position 0 of the order holds day 1, so SessionDay(0) is the day defined here as number 1;
  // position 2 holds day 2, which stays undefined.
  std::string text = "DefineDayOrder(1, 0, 2, 1, 1);DefineDay(1, \"<D1>\"";
  // Four values an hour: wind x, wind y, particle kind and intensity in hundredths, so 250 reads
  // as 2.5. Wind x equals the hour, which would reveal values taken from the wrong hour.
  for (int h = 0; h < 24; ++h) text += ", " + std::to_string(h) + ", -5, 1, 250";
  text += ");";
  // Lets unique_ptr close the script with ScriptClose on whichever path the test ends.
  struct Closer {
    void operator()(Script* s) const { ScriptClose(s); }
  };
  std::unique_ptr<Script, Closer> s(ScriptOpenText("C.DSC", 10, text.data(), text.size()));
  // The commands are attached before ScriptRun, which calls them as it meets their names in the
  // text.
  ScriptAddCommand(s.get(), "DefineDay", &DefineDay);
  ScriptAddCommand(s.get(), "DefineDayOrder", &DefineDayOrder);
  ScriptRun(s.get());
  DayDefinition* d = SessionDay(0);
  EXPECT_STREQ(d->name, "Day one");
  EXPECT_EQ(d->defined, 1);
  // Hour 23 is read last, after 92 earlier values, so a miscount anywhere before it would show
  // here.
  EXPECT_EQ(d->hours[23].wind.x, 23.0);
  EXPECT_EQ(d->hours[23].wind.y, -5.0);
  EXPECT_EQ(d->hours[23].particleKind, 1);
  EXPECT_DOUBLE_EQ(d->hours[23].intensity, 2.5);
  EXPECT_EQ(SessionDay(2), &SessionGet()->days[2]);
}

}  // namespace
