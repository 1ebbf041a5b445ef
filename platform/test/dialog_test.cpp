/*
 * Tests the dialogs without a user. Answers from PLATFORM_DIALOG_ANSWERS stand in for input: the
 * tests check how one word is parsed, then run a small modal dialog on a whole list. Counter logs
 * each handler call and passes commands on to the base class, so the log shows both the answers
 * and the calls the base makes itself. The dialog's text goes to stderr and its pictures to the
 * dump directory.
 */
#include "fixture.h"
#include "platform/dialog.h"

namespace {

using platform::DialogAnswer;
using platform_test::PlatformTest;

TEST(DialogUnits, ConvertWithTheBaseUnits) {
  // The values follow x = units * 6 / 4 and y = units * 13 / 8, rounded to the nearest with halves
  // going up: 7 units give 10.5, so 11 across, and 11.375, so 11 down.
  struct Case {
    int units, x, y;
  } cases[] = {
      {0, 0, 0},     {1, 2, 2},     {2, 3, 3},       {4, 6, 7},        {8, 12, 13},
      {7, 11, 11},   {18, 27, 29},  {103, 155, 167}, {174, 261, 283},  {226, 339, 367},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(platform::DialogUnitsToPixelsX(c.units), c.x) << c.units;
    EXPECT_EQ(platform::DialogUnitsToPixelsY(c.units), c.y) << c.units;
  }
}

TEST(DialogAnswers, ParseEveryForm) {
  using K = DialogAnswer::Kind;
  struct Case {
    const char* word;
    K kind;
    int id;
  } cases[] = {
      {"1000", K::Click, 1000}, {"ok", K::Click, 1}, {"OK", K::Click, 1}, {"cancel", K::Click, 2},
      {"close", K::Close, 0},   {"menu16", K::SysCommand, 16}, {"Menu31", K::SysCommand, 31},
      {"activate", K::Activate, 0}, {"wait", K::Wait, 0},
      {"", K::Invalid, 0}, {"menu", K::Invalid, 0}, {"menux", K::Invalid, 0}, {"-3", K::Invalid, 0},
      {"10x", K::Invalid, 0}, {"9999999999", K::Invalid, 0}, {"yes", K::Invalid, 0},
  };
  for (const Case& c : cases) {
    DialogAnswer a = platform::ParseDialogAnswer(c.word);
    EXPECT_EQ(a.kind, c.kind) << c.word;
    // An invalid answer carries no promise about its id, so only the kind is checked.
    if (c.kind != K::Invalid) {
      EXPECT_EQ(a.id, c.id) << c.word;
    }
  }
}

// A dialog whose button 10 disables button 11 and renames itself.
class Counter : public platform::Dialog {
 public:
  std::vector<std::string> log;

 protected:
  void OnInitDialog() override { log.push_back("init"); }
  void OnCommand(int id) override {
    // Logged before the base class is called, as the base may itself call further handlers: a
    // close logs "sys 61536" first and then the "cmd 2" it leads to.
    log.push_back("cmd " + std::to_string(id));
    if (id == 10) {
      EnableItem(11, false);
      SetItemText(10, "Pressed");
    }
    Dialog::OnCommand(id);
  }
  void OnSysCommand(int c) override {
    log.push_back("sys " + std::to_string(c));
    Dialog::OnSysCommand(c);
  }
  void OnActivateApp(bool) override { log.push_back("activate"); }
  void OnSetFocus() override { log.push_back("focus"); }
};

platform::DialogTemplate Template() {
  platform::DialogTemplate t;
  t.caption = "Test";
  t.cx = 100;
  t.cy = 50;
  t.controls.push_back({10, platform::DialogControlKind::Button, "Ten", 5, 5, 40, 14, true, nullptr});
  t.controls.push_back({11, platform::DialogControlKind::Button, "Eleven", 5, 25, 40, 14, true, nullptr});
  return t;
}

class DialogTest : public PlatformTest {};

TEST_F(DialogTest, AnswersDriveTheHandlersInOrder) {
  // The first 11 is a plain click; 10 then disables it, so the second 11 is refused. "activate"
  // logs both the activation and the focus, "wait" logs nothing, and "close" ends the dialog
  // through the system command and the cancel command.
  SetEnv("PLATFORM_DIALOG_ANSWERS", "11,10,11,bogus,99,menu16,activate,wait,close,ok");
  SetEnv("PLATFORM_DUMP_DIR", Path("dumps"));
  Counter d;
  testing::internal::CaptureStderr();
  int r = d.RunModal(Template());
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(r, platform::kDialogCancel);
  std::vector<std::string> want = {"init", "cmd 11", "cmd 10", "sys 16", "activate", "focus", "sys 61536", "cmd 2"};
  EXPECT_EQ(d.log, want);  // the disabled 11 and the bad answers did nothing; "ok" was left over
  EXPECT_NE(err.find("Test: 11 button \"Eleven\"\n"), std::string::npos) << err;
  EXPECT_NE(err.find("Test: 10 button \"Pressed\"\nTest: 11 button \"Eleven\" disabled\n"), std::string::npos) << err;
  EXPECT_NE(err.find("Test: 11 is disabled"), std::string::npos) << err;
  EXPECT_NE(err.find("\"bogus\" is no dialog answer"), std::string::npos) << err;
  EXPECT_NE(err.find("99 is no button"), std::string::npos) << err;
  // Shown, then changed once: two pictures of the client area, 150 x 81.
  ASSERT_TRUE(std::filesystem::exists(Path("dumps/dialog0002.bmp")));
  EXPECT_FALSE(std::filesystem::exists(Path("dumps/dialog0003.bmp")));
  std::string bmp = ReadFile(Path("dumps/dialog0001.bmp"));
  ASSERT_GT(bmp.size(), 26u);
  // Bytes 18 and 22 of a BMP are the low bytes of width and height: 100 * 6 / 4 = 150 and 50 * 13
  // / 8 = 81.25, so 81. The mask is needed where char is signed, as 150 would read as -106.
  EXPECT_EQ(bmp[18] & 0xFF, 150);
  EXPECT_EQ(bmp[22] & 0xFF, 81);
}

TEST_F(DialogTest, AUsedUpListCloses) {
  SetEnv("PLATFORM_DIALOG_ANSWERS", "10");
  Counter d;
  testing::internal::CaptureStderr();
  EXPECT_EQ(d.RunModal(Template()), platform::kDialogCancel);
  testing::internal::GetCapturedStderr();
  // After the one answer the dialog takes the same way out as for "close", so a short list cannot
  // leave RunModal waiting.
  std::vector<std::string> want = {"init", "cmd 10", "sys 61536", "cmd 2"};
  EXPECT_EQ(d.log, want);
}

}  // namespace
