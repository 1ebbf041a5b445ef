/*
 * Feeds scripts to the plane type loader and checks the resulting table or the fatal error that
 * ends the run. Most scripts are built by Profile, which writes the arguments of one definition
 * with zeros wherever a test has nothing to say; the others come from the demo data, as plain text
 * or as the scrambled file. RunText closes the script however the run ends, and Fatal turns an
 * expected fatal error into a value to inspect. The table is shared by the whole program, so the
 * fixture empties it around each test, and loops over bad definitions empty it between cases.
 */
#include "5planetype/5planetype.h"

#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "0error/0error_testing.h"
#include "0file/0file.h"
#include "0flp/0flp.h"
#include "0script/0script.h"

namespace {

// The factor from km/h to cm per tick, written out again so that the tests do not borrow the
// loader's own conversion.
constexpr double kKmh = 100000.0 / 108000.0;

void RunText(const std::string& text) {
  Script* s = ScriptOpenText("MISC\\PTYPE.FLP", 75, text.data(), text.size());
  try {
    PlaneTypesRun(s);
  } catch (...) {
    ScriptClose(s);
    throw;
  }
  ScriptClose(s);
}

// Needs QM_SOURCE_DIR in the environment to find the plain text from which the demo file is made.
std::string DemoText() {
  std::string path =
      std::string(std::getenv("QM_SOURCE_DIR")) + "/data/demo/zfk-world/MISC/PTYPE.txt";
  std::ifstream in(path);
  EXPECT_TRUE(in.good()) << path;
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

std::string Zeros(int n) {
  std::string s;
  // Each zero brings its own comma, so pieces can be joined freely, and a count of 0 or less adds
  // nothing.
  for (int i = 0; i < n; ++i) s += "0,";
  return s;
}

// A profile with every value 0 but the name, craft and the listed tables.
std::string Profile(const std::string& name, const std::string& craft = "CRAFT_HELICOPTER",
                    int simpoints = 1, const std::string& simpointName = "SIMPOINT_STOMACH",
                    int stations = 0, int loadouts = 0, const std::string& attachType = "",
                    const std::string& firstLoadout = "0") {
  std::string s = "DefinePlaneType(\"" + name + "\"," + craft + ",";
  // The 35 values run from the role to the side area, and the 5 from the stall speed to the second
  // signature. A new argument in DefinePlaneType has to be added here too, or all later ones
  // shift.
  s += Zeros(35) + Zeros(5);
  s += std::to_string(simpoints) + ",";
  // With a count of -1 no row is written; the loader refuses the count before it would need one.
  for (int i = 0; i < simpoints; ++i) s += "1,2,3,\"" + simpointName + "\",";
  // Ten views of six values make 60; the spare vector and two camera points of three values make
  // 9.
  s += Zeros(60) + Zeros(9);
  s += attachType.empty() ? "0," : "1,0,0,0,\"WHEEL\"," + attachType + ",";  // attachments
  s += std::to_string(stations) + "," + Zeros(4 * stations);
  s += std::to_string(loadouts) + ",";
  // With no stations or no loadouts there is no entry to write, and a stray value would shift
  // everything after it. For 2 loadouts of 20 stations the first value is followed by 39 zeros.
  if (loadouts * stations > 0) s += firstLoadout + "," + Zeros(loadouts * stations - 1);
  // Eleven damage parts of 7 values, four effect trails of 6 and forty limits of 6, then the two
  // heights, the two decoy loads and the steering value.
  s += Zeros(77) + Zeros(24) + Zeros(240) + "0,0,0,0,0);\n";
  return s;
}

FatalCaught Fatal(const std::string& text) {
  // While this object lives, a fatal error arrives as a FatalCaught exception instead of ending
  // the program.
  FatalCatcher catcher;
  try {
    RunText(text);
  } catch (const FatalCaught& e) {
    return e;
  }
  // The function returns a value, so the ASSERT macros, which return nothing, cannot be used; it
  // records the failure and returns an empty result.
  ADD_FAILURE() << "no fatal error";
  return {};
}

class PlaneTypes : public ::testing::Test {
 protected:
  void SetUp() override { PlaneTypesReset(); }
  void TearDown() override { PlaneTypesReset(); }
};

TEST_F(PlaneTypes, DemoFighterIsScaledWithItsMass) {
  RunText(DemoText());
  // The X32, the X35 that copies its profile, the helicopter, the pilot, the AWACS.
  ASSERT_EQ(PlaneTypeCount(), 5);
  EXPECT_EQ(PlaneTypeFind("X35")->normalMass, PlaneTypeFind("X32")->normalMass);
  EXPECT_EQ(PlaneTypeFind("X35")->stationCount, PlaneTypeFind("X32")->stationCount);
  const PlaneType* t = PlaneTypeFind("X32");
  EXPECT_EQ(t->craft, CRAFT_PLANE);
  EXPECT_EQ(t->role, 1);
  EXPECT_EQ(t->canEject, 1);
  // Half of 6000 fuel plus an empty mass of 10000 with 20 % payload, 15000 in all. The expected
  // shape values below follow from this mass.
  EXPECT_DOUBLE_EQ(t->normalMass, 0.5 * 6000 + 1.2 * 10000);
  EXPECT_DOUBLE_EQ(t->topSpeedLow, 1400 * kKmh);
  EXPECT_DOUBLE_EQ(t->topSpeedAltitude, 1100000);
  EXPECT_DOUBLE_EQ(t->cruiseSpeed, 850 * kKmh);
  EXPECT_DOUBLE_EQ(t->maxThrottle, 1.5);
  EXPECT_DOUBLE_EQ(t->signatureB, 0.8);
  EXPECT_DOUBLE_EQ(t->stallSpeed, 220 * kKmh);
  // Mass 15000: s = 0.0093156..., R = 100 s, A = R^(2/3) / 100, C = R^(1/3).
  EXPECT_NEAR(t->wingArea, 698.6709725499937, 1e-9);
  EXPECT_NEAR(t->wingX, 333.8430469770742, 1e-9);
  EXPECT_EQ(t->wingY, 0);
  EXPECT_NEAR(t->tailZ, -476.91863853867744, 1e-9);
  EXPECT_NEAR(t->finArea, 139.73419450999876, 1e-9);
  EXPECT_NEAR(t->sideArea, 186.31225934666503, 1e-9);
  EXPECT_NEAR(t->gyrationX, 250.02135866869762, 1e-9);
  EXPECT_NEAR(t->gyrationZ, 158.704963998685, 1e-9);
  EXPECT_NEAR(t->engineZ, -232.89032418333127, 1e-9);
  // A raw 0 stays 0 at any mass. The three authorities after it use fixed factors without the
  // mass: 100 gives 350 for roll, 0.92 for pitch and 2.0 for yaw.
  EXPECT_DOUBLE_EQ(t->engineX, 0);
  EXPECT_DOUBLE_EQ(t->rollAuthority, 350);
  EXPECT_DOUBLE_EQ(t->pitchAuthority, 0.92);
  EXPECT_DOUBLE_EQ(t->yawAuthority, 2.0);
  // From the values as read: wing x 100 by wing area 100, and pitch 100 %.
  EXPECT_DOUBLE_EQ(t->dampingSpan, 1.0);
  EXPECT_DOUBLE_EQ(t->dampingPitch, 1.0);

  ASSERT_EQ(t->simpointCount, 12);
  EXPECT_STREQ(t->simpoints[0].type->name, "SIMPOINT_NOSE_WHEEL");
  EXPECT_EQ(t->simpoints[0].y, -400);
  EXPECT_DOUBLE_EQ(t->views[0].y, 80);
  EXPECT_DOUBLE_EQ(t->views[0].z, 350);
  EXPECT_EQ(t->cameraPoints[1].z, -2500);
  ASSERT_EQ(t->stationCount, 9);
  EXPECT_EQ(t->stations[0].kind, 1);  // the cannon, inside
  EXPECT_EQ(t->stations[1].kind, 1);  // the bay's pylons
  EXPECT_EQ(t->stations[5].kind, 0);  // the wings' pylons
  ASSERT_EQ(t->loadoutCount, 2);
  EXPECT_EQ(t->loadouts[1][0], 1);  // cannon
  EXPECT_EQ(t->loadouts[1][1], 6);  // ADDER in the bay
  EXPECT_EQ(t->loadouts[1][5], 7);  // FAB500 under a wing
  EXPECT_EQ(t->loadouts[1][8], 5);  // ARCHER
  EXPECT_EQ(t->damageParts[1].trailKind, 1);
  EXPECT_FLOAT_EQ(t->damageParts[1].x, -350.0f);
  EXPECT_EQ(t->effectTrails[0].type, 60);  // the red smoke's length
  // The literal for pi is the loader's own, as M_PI differs from it by more than this tolerance
  // allows once scaled.
  EXPECT_NEAR(t->limits[0].angle[0], 30 * 3.1415926536 / 180, 1e-15);
  EXPECT_DOUBLE_EQ(t->limits[39].fraction, 1.0);
  EXPECT_DOUBLE_EQ(t->aiHeightA, 30000);
  EXPECT_DOUBLE_EQ(t->aiHeightB, 100000);
  EXPECT_EQ(t->decoyLoad1, 30);
  EXPECT_DOUBLE_EQ(t->aiSteer, 100);
}

// Anything but an aeroplane skips the scaling: areas and positions stay as the script has them,
// engineY is kept, and percentages only become fractions, such as 80 to 0.8.
TEST_F(PlaneTypes, DemoHelicopterKeepsItsValues) {
  RunText(DemoText());
  const PlaneType* h = PlaneTypeFind("HIND");
  EXPECT_EQ(h->craft, CRAFT_HELICOPTER);
  EXPECT_DOUBLE_EQ(h->wingArea, 20);
  EXPECT_DOUBLE_EQ(h->wingX, 300);
  EXPECT_DOUBLE_EQ(h->tailZ, -900);
  EXPECT_DOUBLE_EQ(h->gyrationZ, 100);
  EXPECT_DOUBLE_EQ(h->engineY, 250);
  EXPECT_DOUBLE_EQ(h->pitchAuthority, 0.8);
  EXPECT_DOUBLE_EQ(h->yawAuthority, 1.2);
  EXPECT_DOUBLE_EQ(h->rollAuthority, 60);
  // Only the scaling writes the two damping values, so here they still hold the 0 of the cleared
  // slot.
  EXPECT_EQ(h->dampingSpan, 0);
  EXPECT_EQ(h->dampingPitch, 0);
  // Lift to spare over its normal mass.
  EXPECT_GT(h->thrust, h->normalMass);
  ASSERT_EQ(h->simpointCount, 6);
  // A computer-flown helicopter meets the ground with this one alone.
  EXPECT_EQ(h->simpoints[0].type, SimpointTypeFind("SIMPOINT_NOSE_WHEEL"));
  EXPECT_EQ(h->simpoints[4].type, SimpointTypeFind("SIMPOINT_ROTOR"));
  EXPECT_EQ(h->simpoints[4].type->kind, SIMPOINT_KIND_ROTOR);
  EXPECT_EQ(h->loadouts[0][1], 26);  // rocket pod
  EXPECT_EQ(PlaneTypeFind("EJECTMAN")->craft, CRAFT_EJECTMAN);
}

// The data set's "MISC\PTYPE.FLP" is the same text, scrambled.
TEST_F(PlaneTypes, LoadsTheScrambledDemoFile) {
  std::string demo = std::string(std::getenv("QM_BINARY_DIR")) + "/demo/";
  std::ifstream probe(demo + "MISC/PTYPE.FLP");
  ASSERT_TRUE(probe.good()) << "build the demo data first";
  SetSearchPath(demo.c_str());
  PlaneTypesLoad();
  // The path is put back before the checks, which need only the table in memory.
  SetSearchPath("");
  EXPECT_EQ(PlaneTypeCount(), 5);
  EXPECT_EQ(PlaneTypeFind("HIND")->craft, CRAFT_HELICOPTER);
}

// The same file left unscrambled defines nothing, and says so.
TEST_F(PlaneTypes, UnscrambledFileSaysItDefinesNone) {
  std::string demo = std::string(std::getenv("QM_BINARY_DIR")) + "/demo/";
  std::ifstream probe(demo + "MISC/PTYPE.FLP", std::ios::binary);
  ASSERT_TRUE(probe.good()) << "build the demo data first";
  std::string bytes((std::istreambuf_iterator<char>(probe)), {});
  // Applying the XOR to the scrambled bytes gives the plain text back, which is the state the test
  // wants on disk.
  FlpXor(bytes.data(), bytes.size());
  // The process id keeps test runs at the same time from sharing a folder.
  const std::filesystem::path dir = std::filesystem::temp_directory_path() /
                                    ("zfk_ptype_" + std::to_string(::getpid()));
  // The loader looks for the file in MISC below the search path, so the folder needs the same
  // layout.
  std::filesystem::create_directories(dir / "MISC");
  std::ofstream(dir / "MISC" / "PTYPE.FLP", std::ios::binary) << bytes;
  SetSearchPath((dir.string() + "/").c_str());
  ::testing::internal::CaptureStderr();
  PlaneTypesLoad();
  const std::string err = ::testing::internal::GetCapturedStderr();
  SetSearchPath("");
  std::filesystem::remove_all(dir);
  EXPECT_EQ(PlaneTypeCount(), 0);
  EXPECT_NE(err.find("PTYPE.FLP\" defines no plane types"), std::string::npos) << err;
}

TEST_F(PlaneTypes, NamesAreExactAndCaseSensitive) {
  // The two names differ only in case. That both can be defined shows that the check for
  // duplicates is exact too, not just the lookup.
  RunText(Profile("Bell") + Profile("BELL"));
  EXPECT_NE(PlaneTypeFind("Bell"), PlaneTypeFind("BELL"));
  EXPECT_EQ(PlaneTypeGet(1), PlaneTypeFind("BELL"));
  FatalCatcher catcher;
  try {
    PlaneTypeFind("bell");
    // Reached only if the lookup returned instead of raising the fatal error.
    ADD_FAILURE();
  } catch (const FatalCaught& f) {
    EXPECT_EQ(f.message, "PlaneType profile \"bell\" not defined");
    EXPECT_NE(f.caption.find("../5/5planetype/531"), std::string::npos) << f.caption;
  }
}

TEST_F(PlaneTypes, FatalDefinitions) {
  struct Case {
    std::string text;
    std::string message;
    std::string where;
  } cases[] = {
      {Profile("A") + Profile("A"), "PlaneType profile \"A\" already defined", "/105)"},
      {Profile("A", "CRAFT_PLANE", 1, "SIMPOINT_WHEEL"), "Illegal simpoint type \"SIMPOINT_WHEEL\"",
       "/264)"},
  };
  for (const Case& c : cases) {
    FatalCaught e = Fatal(c.text);
    EXPECT_EQ(e.message, c.message);
    EXPECT_NE(e.caption.find("../5/5planetype" + c.where), std::string::npos) << e.caption;
    // The first case leaves one finished "A" in the table. Without the reset, the second would
    // fail as a duplicate before its simpoint is read.
    PlaneTypesReset();
  }
}

// Entries the reader cannot take end in its error, with the script's text there.
TEST_F(PlaneTypes, MalformedEntriesGiveTheReadersError) {
  std::string unknownName = Profile("A");
  // 16 is the length of CRAFT_HELICOPTER, so the whole word is replaced by one that no constant
  // defines.
  unknownName.replace(unknownName.find("CRAFT_HELICOPTER"), 16, "CRAFT_JET");
  // The name field has 32 bytes including the terminator, so 31 letters are the most it takes.
  std::string longName = Profile(std::string(32, 'N'));
  std::string missingParen = Profile("A");
  // The text ends with ")", ";" and a line break, which puts the bracket third from the end.
  missingParen.erase(missingParen.size() - 3, 1);  // the closing ")"
  struct Case {
    std::string text;
    std::string says;
  } cases[] = {
      {unknownName, "Script error (MISC\\PTYPE.FLP)\"\nText: \"CRAFT_JET,"},
      {longName, "String too long"},
      {missingParen, "Trailing ')' not found in function call (MISC\\PTYPE.FLP)"},
      {Profile("A", "CRAFT_PLANE", 33), "PlaneType \"A\": 33 simpoints, at most 32"},
      {Profile("A", "CRAFT_PLANE", -1), "PlaneType \"A\": -1 simpoints, at most 32"},
      {Profile("A", "CRAFT_PLANE", 0, "", 21), "PlaneType \"A\": 21 stations, at most 20"},
      {Profile("A", "CRAFT_PLANE", 0, "", 2, 17), "17 loadouts, at most 16"},
  };
  for (const Case& c : cases) {
    FatalCaught e = Fatal(c.text);
    EXPECT_NE(e.message.find(c.says), std::string::npos) << e.message;
    // These errors are raised through the script reader, so the caption names its source; the
    // duplicate name and the unknown simpoint go to FatalError directly and name the plane type
    // source.
    EXPECT_NE(e.caption.find("../0/0script"), std::string::npos) << e.caption;
    PlaneTypesReset();
  }
}

// A loadout row names a weapon for every station (up to 20); a weapon type
// outside the table is refused when the file is read, naming it.
TEST_F(PlaneTypes, LoadoutsNameAWeaponTypeForEveryStation) {
  // The widest row: 20 stations with 2 loadouts. 27 is the highest type accepted, and the last
  // entry of the second row shows that both rows were filled to the end.
  RunText(Profile("WIDE", "CRAFT_PLANE", 0, "", 20, 2, "", "27"));
  const PlaneType* t = PlaneTypeFind("WIDE");
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(t->loadouts[0][0], 27);
  EXPECT_EQ(t->loadouts[1][19], 0);
  PlaneTypesReset();
  // The values just outside 0..27 on either side.
  for (const char* bad : {"28", "-1"}) {
    FatalCaught e = Fatal(Profile("JET", "CRAFT_PLANE", 0, "", 9, 1, "", bad));
    EXPECT_NE(e.message.find("PlaneType \"JET\": loadout 0 names weapon type " + std::string(bad) +
                             ", not 0..27 (MISC\\PTYPE.FLP)"),
              std::string::npos)
        << e.message;
    PlaneTypesReset();
  }
}

// The aircraft animates attach types -6..24 but 19 and 20; others are refused
// when the file is read, naming the profile and the file.
TEST_F(PlaneTypes, AttachTypesTheAnimationDoesNotKnowAreRefused) {
  // The two types of the gap and the nearest ones beyond each end of the range.
  for (const char* type : {"19", "20", "25", "-7"}) {
    FatalCaught e = Fatal(Profile("JET", "CRAFT_PLANE", 0, "", 0, 0, type));
    EXPECT_NE(e.message.find("PlaneType \"JET\": illegal attach type " + std::string(type) +
                             " (MISC\\PTYPE.FLP)"),
              std::string::npos)
        << e.message;
    PlaneTypesReset();
  }
  // The accepted neighbours of those: both ends, the two sides of the gap, and values between. The
  // last is written by name and stands for 24, so the constants are tried as well.
  for (const char* type : {"-6", "-1", "0", "18", "21", "PLANETYPE_ATTACH_TYPE_STATIC_TAIL_ROTOR"}) {
    RunText(Profile("JET", "CRAFT_PLANE", 0, "", 0, 0, type));
    EXPECT_EQ(PlaneTypeFind("JET")->attachCount, 1) << type;
    PlaneTypesReset();
  }
}

TEST_F(PlaneTypes, TableLimits) {
  std::string text;
  // Fills all 25 slots, each with the full 32 simpoints and 16 loadouts, so the limits themselves
  // are shown to be allowed.
  for (int i = 0; i < 25; ++i) text += Profile("P" + std::to_string(i), "CRAFT_PLANE", 32, "SIMPOINT_FOOT", 5, 16);
  RunText(text);
  EXPECT_EQ(PlaneTypeCount(), 25);
  EXPECT_EQ(PlaneTypeFind("P24")->simpointCount, 32);
  // The table must still be full here, so there is no reset before it. The 26th definition is
  // refused before its name is read, and the count stays at 25.
  FatalCaught e = Fatal(Profile("P25"));
  EXPECT_NE(e.message.find("More than 25 plane types"), std::string::npos) << e.message;
  EXPECT_EQ(PlaneTypeCount(), 25);
}

}  // namespace
