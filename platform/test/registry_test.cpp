/*
 * Tests a registry kept in a text file: values and keys by root, recovery from damaged files, and
 * the default location. Each test calls the platform functions and then checks what they return or
 * which files exist. The fixture points PLATFORM_REGISTRY_FILE into its own directory, and the
 * last test removes that setting to reach the default path.
 */
#include "fixture.h"
#include "platform/registry.h"

namespace {

using platform::RegRoot;
using platform_test::PlatformTest;

class RegistryTest : public PlatformTest {
 protected:
  void SetUp() override {
    PlatformTest::SetUp();
    file_ = Path("reg/registry.txt");
    SetEnv("PLATFORM_REGISTRY_FILE", file_);
  }
  std::string file_;
};

constexpr const char* kKey = "SOFTWARE\\Quellmark Studios\\Aerolune II\\1.0";

TEST_F(RegistryTest, ValuesRoundTripThroughTheFile) {
  EXPECT_FALSE(platform::RegGetDword(RegRoot::LocalMachine, kKey, "NeverAgain"));
  EXPECT_FALSE(platform::RegKeyExists(RegRoot::LocalMachine, kKey));

  ASSERT_TRUE(platform::RegSetDword(RegRoot::LocalMachine, kKey, "NeverAgain", 0xDEADBEEF));
  // The file holds one record per line with tab-separated fields and % escapes, so tab, newline,
  // carriage return and percent sign must all be escaped to come back unchanged.
  const std::string tricky = "C:\\Games\tdir\n100% done\r";
  ASSERT_TRUE(platform::RegSetString(RegRoot::LocalMachine, kKey, "Destination", tricky));
  ASSERT_TRUE(platform::RegSetDword(RegRoot::LocalMachine, kKey, "NeverAgain", 1));  // replaces

  // Key and value names ignore case, and a trailing backslash on the key is accepted.
  EXPECT_EQ(platform::RegGetDword(RegRoot::LocalMachine, "software\\QUELLMARK STUDIOS\\aerolune ii\\1.0\\", "neveragain"), 1u);
  EXPECT_EQ(platform::RegGetString(RegRoot::LocalMachine, kKey, "Destination"), tricky);
  EXPECT_FALSE(platform::RegGetString(RegRoot::LocalMachine, kKey, "NeverAgain"));  // a number, not text
  EXPECT_FALSE(platform::RegGetDword(RegRoot::CurrentUser, kKey, "NeverAgain"));     // other root
  // A parent exists through its subkeys, but only whole path components count: "Quellmark" is
  // merely the start of a name.
  EXPECT_TRUE(platform::RegKeyExists(RegRoot::LocalMachine, "SOFTWARE\\Quellmark Studios"));
  EXPECT_FALSE(platform::RegKeyExists(RegRoot::LocalMachine, "SOFTWARE\\Quellmark"));

  ASSERT_TRUE(platform::RegDeleteValue(RegRoot::LocalMachine, kKey, "NeverAgain"));
  EXPECT_FALSE(platform::RegDeleteValue(RegRoot::LocalMachine, kKey, "NeverAgain"));
  EXPECT_FALSE(platform::RegGetDword(RegRoot::LocalMachine, kKey, "NeverAgain"));
  EXPECT_TRUE(platform::RegKeyExists(RegRoot::LocalMachine, kKey));

  // A key without values has to be recorded in its own right to be found again.
  ASSERT_TRUE(platform::RegCreateKey(RegRoot::CurrentUser, "Software\\Empty"));
  EXPECT_TRUE(platform::RegKeyExists(RegRoot::CurrentUser, "software\\empty"));
}

TEST_F(RegistryTest, DamagedFileReadsAsEmptyAndIsKeptAsideOnWrite) {
  // The rows break the header, the hex number, the root name, the escapes and the field count. The
  // binary row passes its length, 11, because its leading zero byte would otherwise end the
  // string.
  const std::string damaged[] = {
      "not a registry at all",
      "QMREGISTRY 1\nD\tHKLM\tkey\tname\tnothex\n",
      "QMREGISTRY 1\nS\tHKXX\tkey\tname\ttext\n",
      "QMREGISTRY 1\nS\tHKLM\tkey\tname\tbad %G1 escape\n",
      "QMREGISTRY 1\nS\tHKLM\tkey\tname\tcut %4",
      std::string("\x00\xff\xfe garbage", 11),
      // A good record before a bad one is not trusted either.
      "QMREGISTRY 1\nD\tHKLM\tkey\tgood\t00000001\nD\tHKLM\tkey\n",
  };
  for (const std::string& text : damaged) {
    SCOPED_TRACE(text);
    WriteFile("reg/registry.txt", text);
    // Removing the last round's copy makes sure the check below sees the one from this round.
    std::filesystem::remove(file_ + ".bad");
    EXPECT_FALSE(platform::RegGetDword(RegRoot::LocalMachine, "key", "good"));
    EXPECT_FALSE(platform::RegGetDword(RegRoot::LocalMachine, "key", "name"));
    EXPECT_FALSE(platform::RegKeyExists(RegRoot::LocalMachine, "key"));
    ASSERT_TRUE(platform::RegSetDword(RegRoot::LocalMachine, "key", "fresh", 5));
    EXPECT_EQ(platform::RegGetDword(RegRoot::LocalMachine, "key", "fresh"), 5u);
    EXPECT_FALSE(platform::RegGetDword(RegRoot::LocalMachine, "key", "good"));
    // Every kind of damage keeps the old file, byte for byte, beside the new one.
    EXPECT_EQ(ReadFile(file_ + ".bad"), text);
  }
}

TEST_F(RegistryTest, DefaultLocationIsUnderTheConfigurationDirectory) {
  unsetenv("PLATFORM_REGISTRY_FILE");
  const char* old = std::getenv("XDG_CONFIG_HOME");
  // The value is copied because setenv may invalidate the pointer from getenv; afterwards old only
  // tells whether the variable was set.
  std::string saved = old ? old : "";
  setenv("XDG_CONFIG_HOME", Path("config").c_str(), 1);
  EXPECT_TRUE(platform::RegSetDword(RegRoot::CurrentUser, "k", "v", 2));
  EXPECT_TRUE(std::filesystem::exists(Path("config/aerolune-suite/registry.txt")));
  if (old) setenv("XDG_CONFIG_HOME", saved.c_str(), 1);
  else unsetenv("XDG_CONFIG_HOME");
}

}  // namespace
