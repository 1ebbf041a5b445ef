/*
 * Drives the menu by feeding key events into the keyboard layer and running whole frames, then
 * checks the menu state, the session's fields and the scheduler. The fixture's helpers build on
 * each other: Press sends a key down and up with a frame for each, OpenAt walks the bar to a
 * title, and SelectEntry steps down to a label. Other cases call the table builders and drawing
 * functions directly, with a pixel buffer in memory. The menu tables are global and outlast a
 * test, so a case that alters an entry by hand has to put it back.
 */
#include "5dropdown/5dropdown.h"

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "0kbd/0kbd.h"
#include "0task/0task.h"
#include "0vga/0vga.h"
#include "4graf2d/4graf2d.h"
#include "5session/5session.h"
#include "platform/window.h"
#include "platform/internal.h"

namespace {

constexpr int32_t kEsc = 0x01, kP = 0x19, kEnter = 0x1C, kCtrl = 0x1D, kUp = 0xC8, kDown = 0xD0,
                  kLeft = 0xCB, kRight = 0xCD;

// Fake time for the scheduler, advanced only by the wait callback in Frame, so frames do not
// depend on the real clock.
uint32_t g_now = 0;
std::vector<platform::DisplayMode> g_modes;
std::vector<platform::DisplayMode> Modes() { return g_modes; }

// Hooks up the update step alone, so the tests run without the overlay and without the credits
// file that DropdownTaskInit loads.
void MenuTaskInit(Task* t) { t->run = &DropdownUpdate; }

class Dropdown : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::internal::ResetForTests();
    g_modes = {{320, 200, 16}, {640, 480, 16}, {800, 600, 16}, {1024, 768, 16}};
    // The source must be in place before VideoEnumModes asks for the list.
    VideoSetModeSource(&Modes);
    VideoEnumModes(false);
    session_ = std::make_unique<Session>();
    SessionDefaults(session_.get());
    session_->gameMode = 1;
    session_->isPauseOnDropdown = 1;
    session_->eInputDevice = 2;
    // The fixture keeps ownership; TearDown takes the pointer out again before session_ is
    // destroyed.
    SessionSetForTests(session_.get());
    KbdReset();
    KbdInit();
    DropdownReset();
    TaskPoolInit();
    SchedulerReset();
    SchedSetPaused(false);
    SchedSetTicksPerFrame(1);
    task_ = TaskCreate(nullptr, &MenuTaskInit, 1170, 0);
    // A first frame without keys builds the mode and controls menus, so tests start with filled
    // tables and a closed menu.
    Frame();
  }
  void TearDown() override {
    TaskPoolInit();
    SchedulerReset();
    DropdownReset();
    KbdRelease();
    SessionSetForTests(nullptr);
    VideoReset();
    VideoSetModeSource(nullptr);
    platform::internal::ResetForTests();
  }
  static void Key(int32_t code, bool down) {
    platform::Event e;
    e.type = down ? platform::EventType::KeyDown : platform::EventType::KeyUp;
    // Bit 0x80 of a code marks an extended key: 0xC8 is sent as scan code 0x48 with the extended
    // flag.
    e.scanCode = uint16_t(code & 0x7F);
    e.extended = (code & 0x80) != 0;
    KbdWindowEvent(e);
  }
  static void Frame() {
    KbdPoll();
    SchedSetClock([] { return g_now; }, [](uint32_t ms) { g_now += ms; });
    TaskRunFrame();
    SchedSetClock(nullptr, nullptr);
  }
  // The second frame sees the key up; without it the next press of the same key would not count as
  // new.
  static void Press(int32_t code) {
    Key(code, true);
    Frame();
    Key(code, false);
    Frame();
  }
  static DropdownState& St() { return DropdownGetState(); }
  static std::vector<std::string> VisibleTitles() {
    std::vector<std::string> out;
    for (int m = 0; m < kDropdownMenus; ++m)
      if (DropdownMenuVisible(m)) out.push_back(DropdownMenus[m][0].label);
    return out;
  }
  // Opens the bar and walks Right to a menu.
  void OpenAt(const char* title) {
    // Expects a closed menu, since Esc would close an open one. Twelve steps are enough to go
    // round the whole bar.
    Press(kEsc);
    for (int i = 0; i < kDropdownMenus && std::strcmp(DropdownMenus[St().hotMenu][0].label, title); ++i)
      Press(kRight);
    ASSERT_STREQ(DropdownMenus[St().hotMenu][0].label, title);
  }
  // Down until the entry with that label is selected.
  void SelectEntry(const char* label) {
    // Compares before pressing, so an entry that is already selected needs no key. The bound makes
    // a missing label fail instead of looping for ever.
    for (int i = 0; i < kDropdownEntries; ++i) {
      const DropdownEntry& e = DropdownMenus[St().hotMenu][St().selected[St().hotMenu]];
      if (St().selected[St().hotMenu] && e.label && std::strcmp(e.label, label) == 0) return;
      Press(kDown);
    }
    FAIL() << "no entry " << label;
  }
  std::unique_ptr<Session> session_;
  Task* task_ = nullptr;
};

TEST_F(Dropdown, TheGameModeChoosesTheMenusOfTheBar) {
  const struct {
    int32_t mode;
    std::vector<std::string> titles;
  } cases[] = {
      {1, {"Demo", "Game", "Cheats", "Skill", "View", "Controls", "Mode", "Graphics", "Sound", "Help"}},
      {3, {"Dogfight", "Game", "View", "Controls", "Mode", "Graphics", "Sound", "Help"}},
      {2, {"Network", "View", "Controls", "Mode", "Graphics", "Sound", "Help"}},
  };
  for (const auto& c : cases) {
    // Visibility is worked out from the session on each call, so no frame is needed after the mode
    // changes.
    session_->gameMode = c.mode;
    EXPECT_EQ(VisibleTitles(), c.titles) << "mode " << c.mode;
  }
  // Left from the first visible menu wraps to the last; Esc opens on the first.
  session_->gameMode = 3;
  Press(kEsc);
  EXPECT_STREQ(DropdownMenus[St().hotMenu][0].label, "Dogfight");
  Press(kLeft);
  EXPECT_STREQ(DropdownMenus[St().hotMenu][0].label, "Help");
  // The first Right wraps back to Dogfight, the second moves on to Game.
  Press(kRight);
  Press(kRight);
  EXPECT_STREQ(DropdownMenus[St().hotMenu][0].label, "Game");
}

TEST_F(Dropdown, DownOpensAClosedPanelAtItsFirstSelectableEntryAndUpAtItsLast) {
  OpenAt("Game");
  Press(kDown);
  EXPECT_EQ(St().selected[3], 2);  // past the "Time Factor" heading
  // Up from 2 passes the heading at 1, the title at 0 and the entries from 19 down that have no
  // action, and lands on 11.
  Press(kUp);
  EXPECT_STREQ(DropdownMenus[3][St().selected[3]].label, "Pause Game");  // wrapped
  Press(kUp);
  EXPECT_STREQ(DropdownMenus[3][St().selected[3]].label, "Start On Runway");
  Press(kDown);
  Press(kDown);
  EXPECT_EQ(St().selected[3], 2);
  // Closed again (Esc, Esc), Up opens at the last entry.
  Press(kEsc);
  // Opening again clears all selections, so the Up that follows starts from 0 and not from the old
  // entry.
  OpenAt("Game");
  Press(kUp);
  EXPECT_EQ(St().selected[3], 11);
  // With a panel open, walking the bar opens each menu at its default entry.
  Press(kRight);
  EXPECT_STREQ(DropdownMenus[St().hotMenu][0].label, "Cheats");
  // The Game panel has set opened, which makes the next menu take its default entry on arrival.
  EXPECT_EQ(St().selected[4], DropdownInfo[4].defaultEntry);
  // Enter on the closed panel runs the title: the panel opens on its heading.
  Press(kEsc);
  OpenAt("Sound");
  // No Down came before, so entry 0, the title, receives the Enter.
  Press(kEnter);
  EXPECT_EQ(St().selected[10], 1);
  EXPECT_STREQ(DropdownMenus[10][1].label, "Volume Control");
}

TEST_F(Dropdown, OpeningPausesUnlessTheSessionSaysNoAndANetworkGameNeverPauses) {
  Press(kEsc);
  EXPECT_TRUE(DropdownIsOpen());
  EXPECT_TRUE(SchedIsPaused());
  Press(kEsc);
  EXPECT_FALSE(DropdownIsOpen());
  EXPECT_FALSE(SchedIsPaused());
  // Paused by Ctrl+P before: closing the menu resumes all the same.
  Key(kCtrl, true);
  Press(kP);
  Key(kCtrl, false);
  Frame();
  EXPECT_TRUE(SchedIsPaused());
  // This Esc opens the menu on a game that is already paused; the next one closes it and resumes.
  Press(kEsc);
  Press(kEsc);
  EXPECT_FALSE(SchedIsPaused());
  // Holding Ctrl+P toggles once.
  Key(kCtrl, true);
  Key(kP, true);
  // The latch stays set while both keys are down, so only the first of the five frames toggles.
  for (int i = 0; i < 5; ++i) Frame();
  Key(kP, false);
  Key(kCtrl, false);
  Frame();
  EXPECT_TRUE(SchedIsPaused());
  SchedSetPaused(false);
  Frame();
  // Without the option the game runs behind the menu.
  session_->isPauseOnDropdown = 0;
  Press(kEsc);
  EXPECT_TRUE(DropdownIsOpen());
  EXPECT_FALSE(SchedIsPaused());
  Press(kEsc);
  // A network game: neither the menu nor Ctrl+P pauses it.
  session_->isPauseOnDropdown = 1;
  session_->gameMode = 2;
  Press(kEsc);
  EXPECT_FALSE(SchedIsPaused());
  Key(kCtrl, true);
  Press(kP);
  Key(kCtrl, false);
  Frame();
  EXPECT_FALSE(SchedIsPaused());
}

TEST_F(Dropdown, ASliderMovesEveryFrameWhileHeldAndStaysInItsRange) {
  OpenAt("Sound");
  SelectEntry("Music Track");
  session_->nMusicVolume = 250;
  Press(kEnter);
  ASSERT_EQ(St().slider.value, &session_->nMusicVolume);
  Key(kRight, true);
  Frame();
  // The step is 5: 250 goes to 255, and the next step, to 260, is cut to the maximum of 256.
  EXPECT_EQ(session_->nMusicVolume, 255);
  Frame();
  Frame();
  EXPECT_EQ(session_->nMusicVolume, 256);
  Key(kRight, false);
  // Left and Right change the value, not the menu.
  EXPECT_STREQ(DropdownMenus[St().hotMenu][0].label, "Sound");
  Key(kLeft, true);
  // Sixty frames of 5 would take off 300, more than the 256 there is, so the lower limit is
  // reached.
  for (int i = 0; i < 60; ++i) Frame();
  Key(kLeft, false);
  EXPECT_EQ(session_->nMusicVolume, 0);
  // The second press releases the slider; Left then moves along the bar.
  Press(kEnter);
  EXPECT_EQ(St().slider.value, nullptr);
  Press(kLeft);
  EXPECT_STREQ(DropdownMenus[St().hotMenu][0].label, "Graphics");
  // Terrain detail steps by 8 within 110..402.
  Press(kDown);
  SelectEntry("Terrain Complexity");
  session_->nCurrentTerrainDetail = 400;
  Press(kEnter);
  Key(kRight, true);
  Frame();
  Key(kRight, false);
  // One step from 400 gives 408, which is cut to 402.
  EXPECT_EQ(session_->nCurrentTerrainDetail, 402);
}

TEST_F(Dropdown, ItemsWriteTheirSessionVariables) {
  OpenAt("View");
  SelectEntry("External HMD");
  session_->isShowMinimalStatus = 0;
  Press(kEnter);
  EXPECT_EQ(session_->isShowMinimalStatus, 1);
  // The menu stays open with the entry selected, so a second Enter undoes the first.
  Press(kEnter);
  EXPECT_EQ(session_->isShowMinimalStatus, 0);
  // "Normal x 3" runs three ticks a frame from the next frame.
  Press(kRight);
  Press(kEsc);
  OpenAt("Game");
  SelectEntry("Normal x 3");
  const int32_t before = SchedTicksRun;
  Key(kEnter, true);
  Frame();
  // The frame that reads the Enter still runs one tick. The new setting gives three in the next,
  // so the total below is 1 + 3 = 4.
  EXPECT_EQ(SchedTicksRun - before, 1);
  Key(kEnter, false);
  Frame();
  EXPECT_EQ(SchedTicksRun - before, 4);
  EXPECT_EQ(SchedGetTicksPerFrame(), 3);
  // Greyed items still act: "Start On Runway" in a quick start.
  session_->gameMode = 3;
  // Closes the menu first, because OpenAt begins with an Esc that has to open it.
  Press(kEsc);
  OpenAt("Game");
  SelectEntry("Start On Runway");
  const int32_t runway = session_->isOnlyRunwayStartPoint;
  Press(kEnter);
  EXPECT_EQ(session_->isOnlyRunwayStartPoint, 1 - runway);
}

TEST_F(Dropdown, TheModeMenuListsTheModesAndNeverWritesPastItsTwentyEntries) {
  ScreenModeMenuBuild();
  // Four modes: radios, then the separator and the three low-resolution rows.
  EXPECT_STREQ(DropdownMenus[8][2].label, "A");
  // Modes are lettered from A at entry 2, so the fourth is D at entry 5.
  EXPECT_STREQ(DropdownMenus[8][5].label, "D");
  EXPECT_EQ(DropdownMenus[8][6].kind, kDropSeparator);
  EXPECT_STREQ(DropdownMenus[8][7].label, "Lo-res emulation");
  EXPECT_STREQ(DropdownMenus[8][8].label, "Big Pixels");
  EXPECT_STREQ(DropdownMenus[8][9].label, "Black Lines");
  EXPECT_EQ(DropdownMenus[8][10].draw, nullptr);
  // Sixteen modes: the radios fill entries 2..17, the separator and the
  // heading 18 and 19; the two toggles are left out, nothing is written after.
  g_modes.clear();
  for (int i = 0; i < 16; ++i) g_modes.push_back({320 + 16 * i, 200 + 8 * i, 16});
  VideoEnumModes(false);
  ASSERT_EQ(VideoModeCount(), 16);
  // Menu 9 follows the twenty entries of menu 8 in memory, so a write to entry 20 would land in
  // this title.
  const DropdownEntry nextMenu = DropdownMenus[9][0];
  ScreenModeMenuBuild();
  EXPECT_STREQ(DropdownMenus[8][17].label, "P");
  EXPECT_EQ(DropdownMenus[8][18].kind, kDropSeparator);
  EXPECT_STREQ(DropdownMenus[8][19].label, "Lo-res emulation");
  EXPECT_STREQ(DropdownMenus[9][0].label, nextMenu.label);
  EXPECT_EQ(DropdownMenus[9][0].action, nextMenu.action);
}

TEST_F(Dropdown, MappingCyclesStayWithinTheirMappings) {
  // With a hat, slots 0 to 3 belong to it and the buttons start at 4, so 8 buttons end at slot 11.
  // Without a hat a slot below 4 counts as 4, which is why 2 steps to 5. Forty buttons end at slot
  // 35, as 32 would.
  const struct {
    int32_t slot, step, buttons;
    bool hat;
    int32_t next;
  } joy[] = {
      {0, 1, 8, true, 1},    {11, 1, 8, true, 0},  {0, -1, 8, true, 11}, {4, -1, 8, false, 11},
      {2, 1, 8, false, 5},   {5, 1, 0, false, 4},  {35, 1, 40, true, 0}, {0, -1, 40, true, 35},
  };
  for (const auto& c : joy)
    EXPECT_EQ(JoystickSlotNext(c.slot, c.step, c.buttons, c.hat), c.next)
        << c.slot << " " << c.step << " " << c.buttons << " " << c.hat;
  // Three buttons cycle through 0 to 2, six are held to the four values 0 to 3, and a count of 0
  // stays at 0.
  const struct {
    int32_t selected, step, count, next;
  } mouse[] = {{0, 1, 3, 1}, {2, 1, 3, 0}, {0, -1, 3, 2}, {0, 1, 0, 0}, {3, 1, 6, 0}, {0, -1, 6, 3}};
  for (const auto& c : mouse)
    EXPECT_EQ(MouseButtonNext(c.selected, c.step, c.count), c.next)
        << c.selected << " " << c.step << " " << c.count;
}

TEST_F(Dropdown, ValueItemsShowTheMappingNotTheirLabels) {
  session_->eInputDevice = 3;
  ControlsMenuBuild();
  const DropdownEntry* button = nullptr;
  const DropdownEntry* action = nullptr;
  for (int i = 7; i < kDropdownEntries; ++i) {
    if (DropdownMenus[7][i].label && !std::strcmp(DropdownMenus[7][i].label, "Button XY"))
      button = &DropdownMenus[7][i];
    if (DropdownMenus[7][i].label && !std::strcmp(DropdownMenus[7][i].label, "Action"))
      action = &DropdownMenus[7][i];
  }
  // Stops here if either label is missing, as the calls below use both pointers.
  ASSERT_TRUE(button && action);
  // No joystick, so no hat: a hat slot shows as button 1.
  session_->joystickMenuOptions[0] = 0;
  EXPECT_EQ(DropdownValueText(button), "Button 1");
  session_->joystickMenuOptions[0] = 9;
  session_->joystickFunctions[9] = 6;
  // Slot 9 less the four hat slots is index 5, the sixth button. The 6 stored in joystickFunctions
  // is separate: it selects the function that the action item names.
  EXPECT_EQ(DropdownValueText(button), "Button 6");
  EXPECT_EQ(DropdownValueText(action), "Fire Gun");
  session_->joystickFunctions[9] = 0;
  EXPECT_EQ(DropdownValueText(action), "<None>");
  session_->eInputDevice = 1;
  ControlsMenuBuild();
  EXPECT_STREQ(DropdownMenus[7][7].label, "Pitch Sensitivity");
  const DropdownEntry* mouse = &DropdownMenus[7][12];
  ASSERT_STREQ(mouse->label, "Button XY");
  const char* names[] = {"Left", "Right", "Center", "Button 4"};
  for (int i = 0; i < 4; ++i) {
    // The mouse keeps its selected button at index 1, apart from the joystick's at index 0.
    session_->joystickMenuOptions[1] = i;
    EXPECT_EQ(DropdownValueText(mouse), names[i]);
  }
  // The keyboard's pool is one slider; the rest of the section is cleared.
  session_->eInputDevice = 2;
  ControlsMenuBuild();
  EXPECT_STREQ(DropdownMenus[7][7].label, "Sensitivity");
  EXPECT_EQ(DropdownMenus[7][8].draw, nullptr);
}

TEST_F(Dropdown, AnUnknownInputDeviceOrItemKindEndsTheProgram) {
  session_->eInputDevice = 7;
  // EXPECT_EXIT runs the call in a child process, so the exit does not end the test run.
  EXPECT_EXIT(ControlsMenuBuild(), ::testing::ExitedWithCode(1), "Illegal input type");
  session_->eInputDevice = 2;
  // Kind 9 is none of the three known ones. Its menu must be the hot one and have a selection, or
  // the bar would return before it looks at the entries.
  DropdownMenus[6][3].kind = 9;
  St().hotMenu = 6;
  St().selected[6] = 2;
  std::vector<uint16_t> pixels(640 * 480);
  const Graf2dContext ctx = Graf2dScreenContext(pixels.data(), 640, 480, 640);
  DropdownSetMetrics(ctx);
  EXPECT_EXIT(DropdownMenuBarDraw(ctx), ::testing::ExitedWithCode(1), "Illegal item type");
  // The table is global and DropdownReset leaves it alone, so the kind is put back for later
  // tests.
  DropdownMenus[6][3].kind = kDropLine;
}

TEST_F(Dropdown, BlackLinesIsShownCheckedWhenEveryLineIsOff) {
  std::vector<uint16_t> pixels(640 * 480);
  const Graf2dContext ctx = Graf2dScreenContext(pixels.data(), 640, 480, 640);
  DropdownSetMetrics(ctx);
  ScreenModeMenuBuild();
  St().hotMenu = 8;
  St().selected[8] = 2;
  // Finds a label among the recorded texts and returns the text just before it, which is the
  // item's mark. Starting at 1 makes sure there is one before.
  auto markOf = [](const char* label) {
    const auto& t = DropdownLastTexts();
    for (size_t i = 1; i < t.size(); ++i)
      if (t[i].text == label) return t[i - 1].text;
    return std::string("?");
  };
  for (int32_t everyLine : {0, 1}) {
    session_->isScreenEveryLine = everyLine;
    DropdownMenuBarDraw(ctx);
    EXPECT_EQ(markOf("Black Lines"), everyLine == 0 ? "[" : "\\") << everyLine;
  }
  // Toggling flips the variable.
  OpenAt("Mode");
  SelectEntry("Black Lines");
  Press(kEnter);
  // The loop left the variable at 1, so a single toggle makes it 0.
  EXPECT_EQ(session_->isScreenEveryLine, 0);
}

TEST_F(Dropdown, TheTintMixesAQuarterOfTheColourIntoThePicture) {
  std::vector<uint16_t> pixels(8 * 8, PackRgb16(0, 0, 0));
  Graf2dContext ctx = Graf2dScreenContext(pixels.data(), 8, 8, 8);
  DropdownFillRect(ctx, 2, 2, 20, 20, 64, 64, 128, 1);
  EXPECT_EQ(pixels[0], PackRgb16(0, 0, 0));
  // Over black only the quarter of the new colour remains: 64 / 4 = 16 and 128 / 4 = 32.
  EXPECT_EQ(pixels[2 * 8 + 2], PackRgb16(16, 16, 32));
  EXPECT_EQ(pixels[7 * 8 + 7], PackRgb16(16, 16, 32));  // clipped to the picture
  DropdownFillRect(ctx, 5, 5, 4, 4, 255, 255, 255, 0);  // inverted: nothing
  EXPECT_EQ(pixels[5 * 8 + 5], PackRgb16(16, 16, 32));
  // Both corners belong to the rectangle, so equal corners fill one pixel.
  DropdownFillRect(ctx, 0, 0, 0, 0, 255, 255, 255, 0);
  EXPECT_EQ(pixels[0], PackRgb16(255, 255, 255));
}

TEST_F(Dropdown, TheHelpPageGlidesBetweenItsFivePages) {
  OpenAt("Help");
  Press(kDown);
  EXPECT_STREQ(DropdownMenus[11][St().selected[11]].label, "Keys...");
  Press(kEnter);
  EXPECT_EQ(St().page, 1);
  EXPECT_EQ(St().selected[11], 0);  // the panels are closed behind the page
  Key(kDown, true);
  Frame();
  EXPECT_DOUBLE_EQ(St().helpTarget, 1.0);
  // In that frame the scroll was updated before the target, so the pull towards 1 first shows in
  // the next one.
  const double s1 = St().helpScroll;
  Frame();
  EXPECT_NEAR(St().helpScroll, 0.95 * s1 + 0.05, 1e-12);
  Key(kDown, false);
  Frame();
  for (int i = 0; i < 6; ++i) {
    Key(kDown, true);
    Frame();
    Key(kDown, false);
    Frame();
  }
  // Seven presses in all would reach 7, but the target stops at 4, the last of the five pages.
  EXPECT_DOUBLE_EQ(St().helpTarget, 4.0);
  Press(kEsc);
  EXPECT_EQ(St().page, 0);
  // Esc on a page only goes back to the menus; closing takes another one.
  EXPECT_TRUE(DropdownIsOpen());
}

TEST_F(Dropdown, TheCreditsCreepUpFasterWithDownAndBackWithUp) {
  std::vector<uint16_t> pixels(640 * 480);
  const Graf2dContext ctx = Graf2dScreenContext(pixels.data(), 640, 480, 640);
  DropdownSetMetrics(ctx);
  // Set by hand, since the fixture's task does not load the credits file.
  St().credits = "{Heading\nline\n";
  const struct {
    bool down, up;
    double step;  // 480 / 200 = 2 pixels a step
  } cases[] = {{false, false, 2}, {true, false, 8}, {false, true, -8}, {true, true, -2}};
  for (const auto& c : cases) {
    Key(kDown, c.down);
    Key(kUp, c.up);
    // Polls the keys without running a frame, so CreditsDraw alone moves the offset.
    KbdPoll();
    const double before = St().creditsOffset;
    CreditsDraw(ctx);
    EXPECT_DOUBLE_EQ(St().creditsOffset - before, c.step) << c.down << c.up;
  }
}

// CreditsLayout takes a plain function pointer, which cannot hold captures, so the lines are
// gathered in this object through the user pointer.
struct Collected {
  std::vector<CreditsLine> lines;
};

TEST(Credits, CodesSetTheStyleSpacingAndBoxOfTheLinesAfterThem) {
  std::string text = "plain\n{Head\nnext\n|Role\n}Name\n\x01\x02x\x7f\n" + std::string(400, 'w') +
                     "\n\xA7never\n";
  Collected c;
  CreditsLayout(text, 100, 12,
                [](const CreditsLine& l, void* u) { static_cast<Collected*>(u)->lines.push_back(l); },
                &c);
  // The text has eight lines but seven come out: the one that starts with byte 0xA7 is not
  // delivered.
  ASSERT_EQ(c.lines.size(), 7u);
  // The first six lines. Each y is written as the previous line's y plus the spacing: Head is at
  // 100 + 12 + 18 = 130, the line after it at 130 + 21 + 18 = 169.
  const struct {
    const char* text;
    int32_t style, y;
    bool boxed;
  } want[] = {
      {"plain", 0x95, 100, false},  // advance one line height
      {"Head", 0x91, 112 + 18, true},
      {"next", 0x91, 130 + 21 + 18, false},  // the heading spacing stays, the box does not
      {"Role", 0x94, 169 + 21, false},
      {"Name", 0x92, 190 + 18, false},
      {"x\x7f", 0x92, 208 + 14, false},  // control bytes never reach the screen
  };
  for (size_t i = 0; i < std::size(want); ++i) {
    EXPECT_EQ(c.lines[i].text, want[i].text) << i;
    EXPECT_EQ(c.lines[i].style, want[i].style) << i;
    EXPECT_EQ(c.lines[i].y, want[i].y) << i;
    EXPECT_EQ(c.lines[i].boxed, want[i].boxed) << i;
  }
  // The line of 400 characters is cut to 255.
  EXPECT_EQ(c.lines[6].text, std::string(255, 'w'));
}

}  // namespace
