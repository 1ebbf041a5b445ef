/*
 * Tests the binding of library entries without loading a real library. The fixture swaps the
 * system calls for fakes that count their calls and know one library with one entry, then puts the
 * real ones back. The counters show what the return values cannot: that a record loads and looks
 * up only once, and that built-in and absent names never get as far as the loader.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "qm/dynload.h"

namespace {

int g_loads = 0;
int g_symbols = 0;
int g_unloads = 0;
std::string g_present;  // the one library the fake system has
int g_entryTarget = 0;

platform::DynLib* FakeLoad(const char* library) {
  ++g_loads;
  // The address serves only as a non-null handle; the fakes never look through it.
  return g_present == library ? reinterpret_cast<platform::DynLib*>(&g_present) : nullptr;
}
void* FakeSymbol(platform::DynLib*, const char* entry) {
  ++g_symbols;
  return std::string(entry) == "Exists" ? &g_entryTarget : nullptr;
}
void FakeUnload(platform::DynLib*) { ++g_unloads; }

// Only the addresses of these targets matter: each stands for a different origin of a bound entry.
int g_fallbackTarget = 0;
int g_builtinTarget = 0;

class DynLoadTest : public ::testing::Test {
 protected:
  void SetUp() override {
    g_loads = g_symbols = g_unloads = 0;
    g_present = "extern.dll";
    previous_ = DynLoadSetSystem({FakeLoad, FakeSymbol, FakeUnload});
    // Provided entries are global, so each test starts and ends with none.
    DynLoadResetProvided();
  }
  void TearDown() override {
    DynLoadSetSystem(previous_);
    DynLoadResetProvided();
  }
  DynLoadSystem previous_{};
};

TEST_F(DynLoadTest, MissingLibraryIsLoadedOnce) {
  DynLoad rec;
  rec.library = "nothere.dll";
  rec.entryName = "Exists";
  EXPECT_EQ(DynLoadBind(&rec), nullptr);
  EXPECT_EQ(DynLoadBind(&rec), nullptr);
  EXPECT_EQ(DynLoadResolve(&rec), 0);
  // Three calls, one load: the failed attempt is remembered in the record.
  EXPECT_EQ(g_loads, 1);
  EXPECT_TRUE(rec.tried);
}

TEST_F(DynLoadTest, MissingLibraryBindsTheFallback) {
  DynLoad rec;
  rec.library = "nothere.dll";
  rec.entryName = "Exists";
  rec.fallback = &g_fallbackTarget;
  EXPECT_EQ(DynLoadResolve(&rec), 0);
  EXPECT_EQ(DynLoadBind(&rec), &g_fallbackTarget);
  // The entry is non-null by now, yet the result stays 0 because it equals the fallback.
  EXPECT_EQ(DynLoadResolve(&rec), 0);  // a fallback is not the library's entry
  EXPECT_EQ(g_loads, 1);
}

TEST_F(DynLoadTest, PresentEntryIsBoundAndFreed) {
  DynLoad rec;
  rec.library = "extern.dll";
  rec.entryName = "Exists";
  rec.fallback = &g_fallbackTarget;
  EXPECT_EQ(DynLoadBind(&rec), &g_entryTarget);
  EXPECT_EQ(DynLoadResolve(&rec), 1);
  EXPECT_EQ(g_loads, 1);
  // The resolve above reused the bound entry without a second lookup.
  EXPECT_EQ(g_symbols, 1);
  DynLoadFree(&rec);
  EXPECT_EQ(g_unloads, 1);
  EXPECT_EQ(rec.module, nullptr);

  DynLoad missingEntry;
  missingEntry.library = "extern.dll";
  missingEntry.entryName = "Nope";
  // The library loads but lacks the entry, and with no fallback set the result is null.
  EXPECT_EQ(DynLoadBind(&missingEntry), nullptr);
}

TEST_F(DynLoadTest, SystemLibrariesMapToBuiltInServices) {
  EXPECT_EQ(DynLoadLibraryKind("DDRAW.DLL"), DynLibraryKind::BuiltIn);
  EXPECT_EQ(DynLoadLibraryKind("dsound.dll"), DynLibraryKind::BuiltIn);
  EXPECT_EQ(DynLoadLibraryKind("dinput.dll"), DynLibraryKind::BuiltIn);
  EXPECT_EQ(DynLoadLibraryKind("implode.dll"), DynLibraryKind::BuiltIn);
  EXPECT_EQ(DynLoadLibraryKind("qmallocx.dll"), DynLibraryKind::Absent);
  // A name missing from the table counts as external.
  EXPECT_EQ(DynLoadLibraryKind("engspkr.dll"), DynLibraryKind::External);

  DynLoad before;
  before.library = "ddraw.dll";
  before.entryName = "DirectDrawCreate";
  EXPECT_EQ(DynLoadBind(&before), nullptr);  // nothing provides it yet

  DynLoadProvide("ddraw.dll", "DirectDrawCreate", &g_builtinTarget);
  // A fresh record is needed: the first one has been tried and would stay null even now that the
  // entry exists.
  DynLoad after;
  // The mixed case also checks that provided libraries are matched without regard to case.
  after.library = "DDraw.dll";
  after.entryName = "DirectDrawCreate";
  EXPECT_EQ(DynLoadBind(&after), &g_builtinTarget);
  EXPECT_EQ(DynLoadResolve(&after), 1);

  DynLoad absent;
  absent.library = "qmallocx.dll";
  absent.entryName = "_GetMalloc@0";
  EXPECT_EQ(DynLoadBind(&absent), nullptr);
  EXPECT_EQ(g_loads, 0);  // built-in and absent libraries never reach the system loader
}

}  // namespace
