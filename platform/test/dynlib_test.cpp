/*
 * Tests loading a shared object under a Windows library name: the case is ignored and ".dll"
 * stands for ".so". The small fixture library is looked up in a named directory and in the current
 * one, and its one function is fetched and called. Failures must come back as null with a text in
 * DynLastError.
 */
#include "fixture.h"
#include "platform/dynlib.h"

namespace {

using platform_test::PlatformTest;
using DynLibTest = PlatformTest;

// The fixture library is built as "DynFixture.so" in PLATFORM_TEST_DYNLIB_DIR.
TEST_F(DynLibTest, WindowsNameFindsTheSharedObjectInTheNamedDirectory) {
  EXPECT_TRUE(platform::DynExists("dynfixture.dll", PLATFORM_TEST_DYNLIB_DIR));
  platform::DynLib* lib = platform::DynLoad("DYNFIXTURE.DLL", PLATFORM_TEST_DYNLIB_DIR);
  ASSERT_NE(lib, nullptr) << platform::DynLastError();
  auto answer = reinterpret_cast<int (*)()>(platform::DynSymbol(lib, "FixtureAnswer_"));
  ASSERT_NE(answer, nullptr);
  EXPECT_EQ(answer(), 42);
  EXPECT_EQ(platform::DynSymbol(lib, "NoSuchEntry_"), nullptr);
  EXPECT_NE(platform::DynLastError().find("NoSuchEntry_"), std::string::npos);
  platform::DynUnload(lib);
}

TEST_F(DynLibTest, CurrentDirectoryIsSearchedWhenNoDirectoryIsGiven) {
  // The copy has a lower-case name while the load below asks in capitals, so an exact match of
  // names would miss it.
  std::filesystem::copy_file(std::string(PLATFORM_TEST_DYNLIB_DIR) + "/DynFixture.so", Path("engspkr.so"));
  std::filesystem::current_path(Dir());
  platform::DynLib* lib = platform::DynLoad("ENGSPKR.DLL");
  ASSERT_NE(lib, nullptr) << platform::DynLastError();
  EXPECT_NE(platform::DynSymbol(lib, "FixtureAnswer_"), nullptr);
  platform::DynUnload(lib);
}

TEST_F(DynLibTest, MissingOrBrokenFileIsReportedToTheCaller) {
  EXPECT_FALSE(platform::DynExists("nothere.dll", Dir()));
  EXPECT_EQ(platform::DynLoad("nothere.dll", Dir()), nullptr);
  EXPECT_NE(platform::DynLastError().find("nothere"), std::string::npos);

  WriteFile("broken.so", "this is not an ELF file");
  // Existence is a matter of the file alone; that it is no library comes out only when it is
  // loaded.
  EXPECT_TRUE(platform::DynExists("broken.dll", Dir()));
  EXPECT_EQ(platform::DynLoad("broken.dll", Dir()), nullptr);
  EXPECT_FALSE(platform::DynLastError().empty());
}

}  // namespace
