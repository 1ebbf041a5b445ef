/*
 * Runs a menu of six lessons and the picture pages behind each, as two loop modes that share the
 * state in g_ls. A lesson button goes through LessonStart, which reads the lesson's descriptor
 * into g_ls and switches to the page mode; each page button then changes g_ls.page or leaves the
 * pages. Every entry to a page builds picture and buttons afresh from g_ls, so the state must be
 * set before the switch. LessonsEnter opens the resource file that both modes read, and it stays
 * open across the pages until the menu's back button sets g_ls.leaving.
 */
#include "pilot/lessons.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "config/config.h"
#include "menus/menulooks.h"
#include "menus/uipoll.h"
#include "pilot/logtabs.h"
#include "platform/trace.h"
#include "res/resacc.h"
#include "shell/dofly.h"
#include "shell/gametime.h"
#include "shell/loopmode.h"
#include "shell/screen.h"
#include "planner/adventure.h"
#include "standins/audio.h"
#include "standins/world.h"
#include "widgets/widgetset.h"

namespace {

// Resources of "rlessons.res".
constexpr uint16_t kLessonsPicture = 450;  // item 0: the menu's picture
constexpr uint16_t kLessonsPlaces = 474;   // 0-6 the menu's buttons, 7-10 menu, previous, next, fly
constexpr uint16_t kLessonsTexts = 490;    // 0-6 the menu's labels, 7-10 the page buttons' labels
constexpr uint16_t kLessonDescriptors = 478;  // + lesson: the lesson's descriptor (16 bytes)
constexpr int kLessons = 6;

struct LessonsState {
  // -1 while the file is not open; LessonsEnter opens it only then, so coming back from a page
  // does not open it twice.
  int slot = -1;
  bool leaving = false;
  int32_t lesson = 0;
  int32_t page = 0;
  uint32_t firstPage = 0;  // Ref of page 0's picture
  int32_t pages = 0;
  std::string texts[11];
} g_ls;

// The first index is the text's number in kLessonsTexts; the buttons are given look 0 of the
// three.
gadget_look g_looks[11][3];
ButtonDesc g_menuDescs[7];
ButtonSet g_menuSet;
ButtonDesc g_pageDescs[3];
ButtonSet g_pageSet;
BackgroundDesc g_menuBackground{MakeRef(kLessonsPicture, 0), 0, 0, 0, nullptr};
BackgroundDesc g_pageBackground{0, 0, 0, 0, nullptr};

// Reads four bytes, low byte first, at any alignment: 02 00 C2 01 gives 0x01C20002.
uint32_t Word(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }

// The gadget must really be a WidgetPush, since the cast is not checked.
void Release(gadget_base* w) { WidgetPushSetSound(reinterpret_cast<WidgetPush*>(w), 3); }

// The item's size bounds the length, so a text without an end mark is not read past. A missing
// text becomes four spaces and still gets its looks. Only a lock that succeeded is undone, and by
// resource id, not by Ref.
void Texts() {
  for (int i = 0; i < 11; ++i) {
    const Ref ref = MakeRef(kLessonsTexts, static_cast<uint16_t>(i));
    auto* p = static_cast<const char*>(RefLock(ref));
    g_ls.texts[i] = "  " + (p ? std::string(p, strnlen(p, RefSize(ref))) : std::string()) + "  ";
    if (p) ResUnlockById(kLessonsTexts);
    MenuTextLooks(g_looks[i], g_ls.texts[i].c_str());
  }
}

void LessonButton(uint32_t, uint32_t lesson, gadget_base* w) {
  Release(w);
  LessonStart(static_cast<int32_t>(lesson));
}
// The flag goes up before the pop, because LessonsExit reads it to tell leaving the lessons from
// moving on to a page.
void BackButton(uint32_t, uint32_t, gadget_base* w) {
  Release(w);
  g_ls.leaving = true;
  LoopModePop(0);
}

int16_t ScreenDrawMenu(LoopClient*) {
  LogScreenDraw(&g_menuSet, nullptr);
  return 0;
}
int16_t ScreenDrawPage(LoopClient*) {
  LogScreenDraw(&g_pageSet, nullptr);
  return 0;
}

int16_t LessonsEnter(LoopClient*) {
  platform::TraceLine(UiPollFrameCount(), "screen", "UILessons");
  if (g_ls.slot < 0) g_ls.slot = ResOpenResFile("rlessons.res", 0, false);
  Texts();
  // Buttons 0 to 5 carry their index as the lesson number that LessonButton receives; button 6 is
  // the way back and ignores its number.
  for (int i = 0; i < 7; ++i)
    g_menuDescs[i] = ButtonDesc{MakeRef(kLessonsPlaces, static_cast<uint16_t>(i)), 0, 0, g_looks[i][0],
                                i < kLessons ? LessonButton : BackButton, static_cast<uint32_t>(i), 0};
  g_menuSet = ButtonSet{7, g_menuDescs, nullptr, 0, 0, 0};
  return 0;
}

int16_t LessonsExit(LoopClient*) {
  // The pages find the file open; only the menu's back button closes it.
  if (g_ls.leaving) {
    if (g_ls.slot >= 0) ResCloseFile(g_ls.slot);
    g_ls.slot = -1;
    g_ls.leaving = false;
  }
  return 0;
}

void MenuPageButton(uint32_t, uint32_t, gadget_base* w);
void PreviousPageButton(uint32_t, uint32_t, gadget_base* w);
void NextPageButton(uint32_t, uint32_t, gadget_base* w);
void FlyButton(uint32_t, uint32_t, gadget_base* w);

// Runs again at each page turn, since the page buttons switch to this same mode after changing
// g_ls.page.
int16_t LessonPageEnter(LoopClient*) {
  platform::TraceLine(UiPollFrameCount(), "screen", "UILesson2 %d %d", g_ls.lesson + 1, g_ls.page);
  // A lesson's pictures have consecutive Refs: a first page of 0x01F40000 puts page 2 at
  // 0x01F40002.
  g_pageBackground.picture = g_ls.firstPage + static_cast<uint32_t>(g_ls.page);
  Texts();
  struct Button {
    uint16_t place, text;
    widget_action_fn action;
  };
  const Button menu{7, 7, MenuPageButton}, previous{8, 8, PreviousPageButton}, next{9, 9, NextPageButton},
      fly{10, 10, FlyButton};
  Button shown[3];
  int count = 0;
  shown[count++] = menu;
  // The first page has no previous button, and each entry to it, also by paging back, sets the
  // lesson's viewed key. Lesson 0 writes "Lesson1FirstPageViewed".
  if (g_ls.page == 0) {
    char key[40];
    std::snprintf(key, sizeof key, "Lesson%dFirstPageViewed", g_ls.lesson + 1);
    const int32_t one = 1;
    config_set_value(key, kConfigInt, &one);
  } else {
    shown[count++] = previous;
  }
  // The last page offers fly in place of next. Of three pages, the first shows menu and next, the
  // second menu, previous and next, the third menu, previous and fly; a lesson of one page shows
  // menu and fly. So three places are enough.
  if (g_ls.page >= g_ls.pages - 1) shown[count++] = fly;
  else if (count < 3) shown[count++] = next;
  for (int i = 0; i < count; ++i)
    g_pageDescs[i] = ButtonDesc{MakeRef(kLessonsPlaces, shown[i].place), 0, 0, g_looks[shown[i].text][0], shown[i].action, 0, 0};
  g_pageSet = ButtonSet{count, g_pageDescs, nullptr, 0, 0, 0};
  return 0;
}

// The clients both modes have in common, to stand after the mode's own client, whose enter fills
// the background and button set named here. The last entry, with an empty name, ends the list, so
// nothing may follow the macro in an array.
#define WIDGET_CLIENTS(background, buttons, draw)                                                 \
  {nullptr, GameTimeClientFrame, nullptr, nullptr, nullptr, "GameTime"},                          \
      {ScrBegFlipEnter, ScrBegNoFlipFrame, nullptr, nullptr, nullptr, "ScrBegNoFlip"},            \
      {BackgroundClientEnter, nullptr, BackgroundClientExit, background, nullptr, "Background"},  \
      {ButtonClientEnter, ButtonClientFrame, ButtonClientExit, buttons, nullptr, "Button"},       \
      {draw, nullptr, nullptr, nullptr, nullptr, "ScreenDraw"},                                   \
      {nullptr, UiPollFrame, nullptr, nullptr, nullptr, "UiPoll"},                                \
      {SoundClientEnter, SoundClientFrame, SoundClientExit, nullptr, nullptr, "SoundManager"},    \
      {ScrEndFlipEnter, ScrEndNoFlipFrame, nullptr, nullptr, nullptr, "ScrEndNoFlip"},            \
      {nullptr, nullptr, nullptr, nullptr, nullptr, ""}

LoopClient g_menuClients[] = {
    {LessonsEnter, nullptr, LessonsExit, nullptr, nullptr, "UILessons"},
    WIDGET_CLIENTS(&g_menuBackground, &g_menuSet, ScreenDrawMenu),
};
LoopMode g_menuMode = {LOOPMODE_HIDE_CURSOR, g_menuClients};
LoopClient g_pageClients[] = {
    {LessonPageEnter, nullptr, nullptr, nullptr, nullptr, "UILesson2"},
    WIDGET_CLIENTS(&g_pageBackground, &g_pageSet, ScreenDrawPage),
};
LoopMode g_pageMode = {LOOPMODE_HIDE_CURSOR, g_pageClients};

void MenuPageButton(uint32_t, uint32_t, gadget_base* w) {
  Release(w);
  g_ls.page = 0;
  LoopModeSwitch(&g_menuMode);
}
void PreviousPageButton(uint32_t, uint32_t, gadget_base* w) {
  Release(w);
  // The page stays within 0 and g_ls.pages - 1 here and in NextPageButton, because the picture's
  // Ref is computed from it without a further check.
  if (g_ls.page > 0) --g_ls.page;
  LoopModeSwitch(&g_pageMode);
}
void NextPageButton(uint32_t, uint32_t, gadget_base* w) {
  Release(w);
  if (g_ls.page < g_ls.pages - 1) ++g_ls.page;
  LoopModeSwitch(&g_pageMode);
}
void FlyButton(uint32_t, uint32_t, gadget_base* w) {
  Release(w);
  char name[64];
  // Lessons count from 0 in g_ls and from 1 in file names: lesson 0 flies "lesson1.adv".
  std::snprintf(name, sizeof name, "lesson%d.adv", g_ls.lesson + 1);
  AdventureSelect(name, "adv\\lessons");
  DoFlySwitch(nullptr);
}

}  // namespace

void LessonsEnterMode() { LoopModePush(&g_menuMode); }
LoopMode* LessonsMode() { return &g_menuMode; }

// Opens no file itself; for a click in the menu LessonsEnter has already done so. g_ls changes
// only after every check has passed, so a refused lesson leaves the earlier one in place.
void LessonStart(int32_t lesson) {
  if (lesson < 0 || lesson >= kLessons) return;
  const uint16_t id = static_cast<uint16_t>(kLessonDescriptors + lesson);
  auto* d = static_cast<const uint8_t*>(ResLock(id));
  const uint32_t size = d ? ResSize(id) : 0;
  // A descriptor too short for its words, or with no page, is refused: the
  // menu stays.
  if (!d || size < 16 || static_cast<int32_t>(Word(d + 12)) <= 0) {
    std::fprintf(stderr, "UILessons: lesson %d's descriptor %u is %s: the lesson is left out\n", lesson + 1, id,
                 !d ? "missing" : size < 16 ? "shorter than 16 bytes" : "without a page");
    if (d) ResUnlockById(id);
    return;
  }
  g_ls.lesson = lesson;
  // Both words are copied out before the unlock, as d may not be used after it.
  g_ls.firstPage = Word(d);
  g_ls.pages = static_cast<int32_t>(Word(d + 12));
  ResUnlockById(id);
  g_ls.page = 0;
  LoopModeSwitch(&g_pageMode);
}
