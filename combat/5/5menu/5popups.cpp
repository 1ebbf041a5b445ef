/*
 * Draws popup frames into the tile map and runs four popups over the menu: the time skip, the
 * wingmen, the statistics and the aircraft preparation. Build fills the four static screens once,
 * and each opening function then resets or rebinds what may have changed before calling PopupOpen.
 * Items are addressed by their index in the screen, in links, focus numbers and handlers alike, so
 * adding or moving an item means renumbering all of these. The handlers find their items through
 * the current screen and therefore work on the popup that is open. Time skip and preparation also
 * move the scenario clock, after which the map markers and waypoints are brought up to date.
 */
#include "5menu/5popups.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "0trace/0trace.h"
#include "5menu/5cluster.h"
#include "5menu/5infopage.h"
#include "5menu/5menudraw.h"
#include "5menu/5menuint.h"
#include "5menu/5options.h"
#include "5menu/5planner.h"
#include "5menu/5popup.h"
#include "5session/5session.h"

// ---- the frame ----

void PopupFrameShow(const PopupFrame& f) {
  // Border cells get tile 3 and inner cells tile 2; cells outside the tile map are skipped, so a
  // frame may hang over an edge. A cell is 16 pixels, hence the factors in the dirty rectangle.
  MenuBuffers& d = MenuDraw();
  for (int r = 0; r < f.rows; ++r)
    for (int c = 0; c < f.columns; ++c) {
      int x = f.column + c, y = f.row + r;
      if (x < 0 || y < 0 || x >= kMenuCellsX || y >= kMenuCellsY) continue;
      d.tileMap[y * kMenuCellsX + x] = uint8_t(r == 0 || c == 0 || r == f.rows - 1 || c == f.columns - 1 ? 3 : 2);
    }
  MenuMarkDirty(16 * f.column, 16 * f.row, 16 * f.columns, 16 * f.rows);
}

void PopupOpen(MenuScreen* popup, const PopupFrame& frame, MenuAction esc, int32_t focus) {
  MenuPopupOpen(popup, esc, focus);
  PopupFrameShow(frame);
  MenuRequestRedraw();
}

// The rectangle is in half-pixel units, so it is halved for MenuMarkDirty. Callers pass their
// frame times 32: the time skip's {1, 3, 15, 10} becomes 32, 96, 480, 320. A changed frame needs
// its close call changed too.
void PopupClose(int32_t x, int32_t y, int32_t w, int32_t h) {
  MenuTextClear(x, y, w, h);
  MenuMarkDirty(x / 2, y / 2, w / 2, h / 2);
  MenuPopupClose();
}

MenuScreen PopupScreen(const char* name) {
  MenuScreen s{};
  s.name = name;
  // -1 stands for none here, since 0 would be a valid item index.
  s.focus = s.selected = s.editItem = s.defaultFocus = s.caret = s.helpLine = -1;
  return s;
}

namespace {

constexpr uint32_t kText = kItemMedium;
constexpr uint32_t kButton = kItemMedium | kItemCentred | kItemSelectable;
constexpr uint32_t kPress = kItemMedium | kItemSelectable | kItemOnPress;
const char* const kRadioOn = "`";
const char* const kRadioOff = "<";

MenuScreen g_timeskip, g_wingmen, g_stats, g_preparation;
bool g_built = false;

// ---- the time skip ----

constexpr PopupFrame kTimeskipFrame{1, 3, 15, 10};
// The hour choice is kept in minutes; divided by 60 it is also the index of the lit radio item, 1
// to 8.
int32_t g_skipMinutes = 60;
int32_t g_roundHour = 1;

// ---- the wingmen ----

constexpr PopupFrame kWingmenFrame{1, 3, 18, 14};
// Not reset on opening, so the setting lasts from one visit of the popup to the next.
int32_t g_forceSame = 1;
// Indexed by the stored plane value plus one, as the values run from -1 (off duty) to 2.
const char* const kPlaneNames[4] = {"Off Duty", "X-32B", "X-35B", "F-22"};

// ---- the statistics ----

constexpr PopupFrame kStatsFrame{1, 2, 24, 20};
// Text buffers of the statistics values; Build ties the items to them once and CampaignStatsOpen
// only rewrites their contents.
char g_statText[10][16];

PopupFrame g_preparationFrame{10, 11, 20, 7};

// Runs once, however many functions ask for it, because a second pass would rebuild screens that
// may be open and lose the values bound to them.
void Build() {
  if (g_built) return;
  g_built = true;
  {
    // Item order: 0 title, 1 to 8 hour radios, 9 to 16 their labels, 17 DONE, 18 CANCEL, 19 the
    // round-hour box, 20 its label.
    MenuScreen& t = g_timeskip = PopupScreen("timeskip");
    t.items.push_back(MenuItemMake(48, 104, 448, 40, kText | kItemCentred, "TIMESKIP"));
    static const char* const kHours[8] = {"1 HOUR",  "2 HOURS", "3 HOURS", "4 HOURS",
                                          "5 HOURS", "6 HOURS", "7 HOURS", "8 HOURS"};
    for (int k = 0; k < 8; ++k)
      t.items.push_back(
          MenuItemMake(64 + 224 * (k / 4), 152 + 40 * (k % 4), 30, 40, kPress, kRadioOff, &TimeskipHourPick));
    for (int k = 0; k < 8; ++k) {
      MenuItem label = MenuItemMake(100 + 224 * (k / 4), 152 + 40 * (k % 4), 180, 40,
                                    kText | kItemSelectable | kItemForward, kHours[k]);
      // A label names its radio in link2: the "3 HOURS" label, k = 2, points to item 3.
      label.link2 = 1 + k;
      t.items.push_back(label);
    }
    t.items.push_back(MenuItemMake(64, 360, 192, 44, kButton, "DONE", &TimeskipDone));
    t.items.push_back(MenuItemMake(288, 360, 192, 44, kButton, "CANCEL", &TimeskipCancel));
    MenuItem box = MenuItemMake(64, 316, 30, 40, kPress, kMenuBoxOn, &ToggleAction);
    box.value = &g_roundHour;
    box.init = &ToggleInit;
    t.items.push_back(box);
    MenuItem boxLabel = MenuItemMake(100, 316, 380, 40, kText | kItemSelectable | kItemForward, "Skip to round hour");
    boxLabel.link2 = 19;
    t.items.push_back(boxLabel);
    // Keyboard links: the two columns of hours, the box, the buttons.
    for (int k = 0; k < 8; ++k) {
      MenuItem& b = t.items[size_t(1 + k)];
      MenuItem& l = t.items[size_t(9 + k)];
      // Radio and label of an hour share their vertical links, which lead to radios. The top of
      // each column wraps to the button below it (k = 0 to 17, k = 4 to 18) and the bottom goes on
      // to the box, while k = 1 goes up to item 1 and down to item 3.
      b.up = l.up = k % 4 ? k : 17 + k / 4;
      b.down = l.down = k % 4 < 3 ? 2 + k : 19;
      b.right = 9 + k;
      l.left = 1 + k;
      // Sideways the order is radio, label, then the radio four hours later: from label 9 (1 hour)
      // to radio 5 (5 hours).
      l.right = k < 4 ? 5 + k : -1;
      b.left = k >= 4 ? 9 + k - 4 : -1;
    }
    t.items[19].up = t.items[20].up = 4;
    t.items[19].down = t.items[20].down = 17;
    t.items[19].right = 20;
    t.items[20].left = 19;
    t.items[17].up = t.items[18].up = 19;
    t.items[17].down = 1;
    t.items[18].down = 5;
    t.items[17].right = 18;
    t.items[18].left = 17;
  }
  {
    MenuScreen& w = g_wingmen = PopupScreen("wingmen");
    w.items.push_back(MenuItemMake(48, 104, 544, 40, kText | kItemCentred, "WINGMEN"));
    static const char* const kLabels[3] = {"WINGMAN 1", "WINGMAN 2", "WINGMAN 3"};
    for (int k = 0; k < 3; ++k) {
      // Each wingman takes four items from 1 + 4k: name, left arrow, value, right arrow. Both
      // arrows link to the value item, which is 3, 7 or 11.
      const int y = 160 + 44 * k, at = 1 + 4 * k;
      w.items.push_back(MenuItemMake(64, y, 200, 40, kText, kLabels[k]));
      MenuItem left = MenuItemMake(272, y, 30, 40, kPress, "^", &WingmanPlaneAction);
      left.link2 = at + 2;
      w.items.push_back(left);
      MenuItem value = MenuItemMake(310, y, 200, 40, kPress | kItemCentred, "", &WingmanPlaneAction);
      value.init = &WingmanPlaneLabel;
      w.items.push_back(value);
      MenuItem right = MenuItemMake(518, y, 30, 40, kPress, "_", &WingmanPlaneAction);
      right.link2 = at + 2;
      w.items.push_back(right);
    }
    MenuItem same = MenuItemMake(64, 300, 300, 40, kText | kItemSelectable | kItemForward, "FORCE SAME PLANE");
    same.link2 = 14;
    w.items.push_back(same);
    MenuItem box = MenuItemMake(380, 300, 30, 40, kPress, kMenuBoxOn, &ToggleAction);
    box.value = &g_forceSame;
    box.init = &ToggleInit;
    w.items.push_back(box);
    w.items.push_back(MenuItemMake(64, 350, 300, 40, kText, "WEAPONS LOAD"));
    MenuItem stealthLabel = MenuItemMake(100, 394, 360, 40, kText | kItemSelectable | kItemForward, "MAXIMIZE STEALTH");
    stealthLabel.link2 = 17;
    w.items.push_back(stealthLabel);
    MenuItem stealth = MenuItemMake(64, 394, 30, 40, kPress, kRadioOn, &WingmenLoadAction);
    stealth.init = &WingmenLoadLabel;
    w.items.push_back(stealth);
    MenuItem payloadLabel = MenuItemMake(100, 438, 360, 40, kText | kItemSelectable | kItemForward, "MAXIMIZE PAYLOAD");
    payloadLabel.link2 = 19;
    w.items.push_back(payloadLabel);
    MenuItem payload = MenuItemMake(64, 438, 30, 40, kPress, kRadioOff, &WingmenLoadAction);
    payload.init = &WingmenLoadLabel;
    w.items.push_back(payload);
    w.items.push_back(MenuItemMake(192, 488, 256, 44, kButton, "DONE", &WingmenDone));
    // Keyboard links: down the rows, along each row.
    const int rows[8][3] = {{2, 3, 4}, {6, 7, 8}, {10, 11, 12}, {13, 14, -1}, {17, 16, -1}, {19, 18, -1}, {20, -1, -1}};
    // Up and down lead to the first item of the neighbouring row and wrap round: adding 6 modulo 7
    // steps back one row, so row 0 goes up to row 6, the DONE button. A -1 ends a short row and
    // also serves as "no link" to the right.
    for (int r = 0; r < 7; ++r)
      for (int c = 0; c < 3 && rows[r][c] >= 0; ++c) {
        MenuItem& it = w.items[size_t(rows[r][c])];
        it.up = rows[(r + 6) % 7][0];
        it.down = rows[(r + 1) % 7][0];
        it.left = c ? rows[r][c - 1] : -1;
        it.right = c < 2 ? rows[r][c + 1] : -1;
      }
  }
  {
    MenuScreen& s = g_stats = PopupScreen("statistics");
    s.items.push_back(MenuItemMake(48, 80, 736, 40, kText | kItemCentred, "STATISTICS"));
    struct Row {
      const char* label;
      int value;  // the text buffer, -1 for a heading
    } rows[12] = {{"TIME SPENT IN SCENARIO", 0},
                  {"TIME IN AIR", 1},
                  {"PRIMARY TARGETS KILLED/TOTAL", 2},
                  {"MISSIONS FLOWN", 3},
                  {"ENEMY LOSSES", -1},
                  {"AIRCRAFT", 4},
                  {"MOBILE GROUND TARGETS", 5},
                  {"STRATEGIC GROUND TARGETS", 6},
                  {"ALLIED LOSSES", -1},
                  {"PILOTS", 7},
                  {"PLANES", 8},
                  {"GROUND UNITS", 9}};
    for (int k = 0; k < 12; ++k) {
      const int y = 130 + 40 * k;
      const bool heading = rows[k].value < 0;
      s.items.push_back(MenuItemMake(heading ? 64 : 96, y, 520, 40, kText, rows[k].label));
      // Headings have no value item, so the 12 rows make 22 items after the title and DONE becomes
      // item 23, the focus CampaignStatsOpen passes.
      if (!heading) s.items.push_back(MenuItemMake(600, y, 176, 40, kText | kItemRight, g_statText[rows[k].value]));
    }
    s.items.push_back(MenuItemMake(288, 624, 256, 44, kButton, "DONE", &CampaignStatsDone));
  }
  {
    MenuScreen& p = g_preparation = PopupScreen("preparation");
    p.items.push_back(MenuItemMake(352, 380, 576, 44, kText | kItemCentred, "PLEASE WAIT, PREPARING PLANE."));
    p.items.push_back(MenuItemMake(512, 460, 256, 44, kButton, "DONE", &PlanePreparedDone));
    p.frame = &PlanePreparingFrame;
  }
}

// Looks in the current screen, whichever that is, and gives null when there is none or the index
// is out of range.
MenuItem* PopupItem(int32_t i) {
  MenuScreen* s = MenuCurrentScreen();
  if (!s || i < 0 || i >= int(s->items.size())) return nullptr;
  return &s->items[size_t(i)];
}

// The map and its markers after the scenario clock moved.
void MapAfterSkip() {
  MarkerFilterApply();
  MarkersInvalidate();
  WaypointsReplace();
}

// Counts 30 ticks to a second and treats negative times as 0. 108,930 ticks are 3631 seconds,
// written "  1:00:31".
void FormatTime(char* out, size_t size, int32_t ticks) {
  const int32_t seconds = std::max(0, ticks) / 30;
  std::snprintf(out, size, "%3d:%02d:%02d", seconds / 3600, seconds / 60 % 60, seconds % 60);
}

}  // namespace

// ---- the time skip ----

void TimeskipAction(int32_t* result, Task*) {
  TimeskipOpen();
  *result = 1;
}

// Each opening starts again from one hour with rounding on. The radio labels are reset along with
// the minutes, since TimeskipHourPick finds the radio to switch off from g_skipMinutes.
void TimeskipOpen() {
  Build();
  g_skipMinutes = 60;
  g_roundHour = 1;
  for (int k = 1; k <= 8; ++k) g_timeskip.items[size_t(k)].label = k == 1 ? kRadioOn : kRadioOff;
  PopupOpen(&g_timeskip, kTimeskipFrame, &TimeskipCancel, 1);
}

void TimeskipClose() {
  PopupClose(32, 96, 480, 320);
}

void TimeskipHourPick(int32_t* result, Task*) {
  *result = 1;
  MenuScreen* s = MenuCurrentScreen();
  if (!s || s->focus < 1 || s->focus > 8) return;
  // The old radio goes off before the new one goes on, so picking the same hour again leaves it
  // lit. With 60 minutes set and the focus on item 3, item 1 goes off, item 3 comes on and 180 is
  // stored.
  if (MenuItem* old = PopupItem(g_skipMinutes / 60)) {
    old->label = kRadioOff;
    MenuItemInvalidate(old);
  }
  MenuItem* now = PopupItem(s->focus);
  now->label = kRadioOn;
  MenuItemInvalidate(now);
  g_skipMinutes = 60 * s->focus;
  GameTrace("menu", "timeskip %d minutes", g_skipMinutes);
}

void TimeskipDone(int32_t* result, Task*) {
  *result = 1;
  // The choice is handed over before the clock advances, as the advancing call is passed no
  // minutes. The day label and map are refreshed once the popup has closed.
  TimeskipSetChoice(g_skipMinutes, g_roundHour);
  ScenarioTimeAdvance(0);
  MapAfterSkip();
  TimeskipClose();
  BriefingDayLabelRefresh();
  MapRefresh();
  ClusterChangesCollect();
  GameTrace("menu", "timeskip done %d round %d: %s deadline %d", g_skipMinutes, g_roundHour, ScenarioDayLabel(),
            DeadlineFlag());
}

// Also the Esc handler. Nothing has been handed over yet, and the next opening resets the choice.
void TimeskipCancel(int32_t* result, Task*) {
  TimeskipClose();
  *result = 1;
}

int32_t TimeskipMinutes() { return g_skipMinutes; }
int32_t TimeskipRoundHour() { return g_roundHour; }

// ---- the wingmen ----

void WingmenOpen(int32_t* result, Task*) {
  *result = 1;
  Build();
  PlayerRecord* p = SessionCurrentPlayer();
  if (!p) return;
  // The items point straight into the player's record, so every change takes effect at once and
  // there is nothing to cancel. They are bound on each opening because the current player may
  // differ; without a player the popup stays shut.
  for (int k = 0; k < 3; ++k) g_wingmen.items[size_t(3 + 4 * k)].value = &p->wingmenData[k];
  // Both load radios share one value, 0 for stealth and 1 for payload.
  g_wingmen.items[17].value = g_wingmen.items[19].value = &p->wingmenLoad;
  PopupOpen(&g_wingmen, kWingmenFrame, &WingmenDone, 20);
}

// The clamp is written back to the record and keeps the name index within 0 to 3, even if the
// stored value was out of range.
void WingmanPlaneLabel(MenuItem* it) {
  if (!it->value) return;
  *it->value = std::clamp(*it->value, -1, 2);
  it->label = kPlaneNames[*it->value + 1];
  MenuItemInvalidate(it);
}

void WingmanPlaneAction(int32_t* result, Task*) {
  *result = 1;
  MenuValueStep st = MenuValueStepGet();
  if (!st.target || !st.target->value) return;
  // One step past either end wraps round: 2 goes up to -1, and -1 goes down to 2.
  int32_t v = *st.target->value + st.inc - st.dec;
  if (v < -1) v = 2;
  if (v >= 3) v = -1;
  // With the same plane forced, the stepped value goes to all three wingmen, whatever they had:
  // from 0, 1, 2, stepping the second one up gives 2, 2, 2.
  if (g_forceSame) {
    for (int k = 0; k < 3; ++k)
      if (MenuItem* it = PopupItem(3 + 4 * k); it && it->value) {
        *it->value = v;
        WingmanPlaneLabel(it);
      }
  } else {
    *st.target->value = v;
    WingmanPlaneLabel(st.target);
  }
  GameTrace("option", "%d wingmenData %d same %d", st.targetIndex, v, g_forceSame);
}

void WingmenLoadAction(int32_t* result, Task*) {
  *result = 1;
  MenuScreen* s = MenuCurrentScreen();
  MenuItem* stealth = PopupItem(17);
  MenuItem* payload = PopupItem(19);
  if (!s || !stealth || !payload || !stealth->value) return;
  *stealth->value = s->focus == 19 ? 1 : 0;
  // Both radios are relabelled, because the one value decides which is lit and which is not.
  WingmenLoadLabel(stealth);
  WingmenLoadLabel(payload);
  GameTrace("option", "%d wingmenLoad %d", s->focus, *stealth->value);
}

void WingmenLoadLabel(MenuItem* it) {
  if (!it->value) return;
  MenuItem* stealth = PopupItem(17);
  // When the current screen has no item 17, the height tells the two apart: stealth sits at y 394,
  // payload at 438.
  bool isStealth = it == stealth || (!stealth && it->y < 420);
  // Lit when value and radio agree: value 1 lights payload, since both sides are then false.
  bool on = (*it->value == 0) == isStealth;
  it->label = on ? kRadioOn : kRadioOff;
  MenuItemInvalidate(it);
}

void WingmenDone(int32_t* result, Task*) {
  *result = 1;
  PopupClose(32, 96, 576, 448);
}

// ---- the statistics ----

void CampaignStatsOpen(int32_t* result, Task*) {
  *result = 1;
  // Build must come first, so that the items exist before the popup opens.
  Build();
  const StatsRecord* r = SessionCurrentStats();
  StatsRecord zero{};
  // Without a record the popup still opens, with zeros throughout.
  if (!r) r = &zero;
  FormatTime(g_statText[0], sizeof g_statText[0], r->totalTime);
  FormatTime(g_statText[1], sizeof g_statText[1], r->airTime);
  std::snprintf(g_statText[2], sizeof g_statText[2], "%3d/%3d", r->primaryTargetsDestroyed, r->primaryTargetsLeft);
  std::snprintf(g_statText[3], sizeof g_statText[3], "%3d", r->flights);
  // Related counters are added up to fit one row each.
  std::snprintf(g_statText[4], sizeof g_statText[4], "%3d", r->fighters + r->helicopters + r->transports);
  std::snprintf(g_statText[5], sizeof g_statText[5], "%3d", r->vehicles + r->ships);
  std::snprintf(g_statText[6], sizeof g_statText[6], "%3d", r->samSites + r->buildings);
  // The figures after the slash in the three allied rows are fixed texts of this display; nothing
  // is compared with them here.
  std::snprintf(g_statText[7], sizeof g_statText[7], "%3d/%3d", r->alliedPilotsLost, 5);
  std::snprintf(g_statText[8], sizeof g_statText[8], "%3d/%3d", r->alliedPlanesDestroyed, 10);
  std::snprintf(g_statText[9], sizeof g_statText[9], "%3d/%3d", r->alliedGroundDestroyed, 10);
  PopupOpen(&g_stats, kStatsFrame, &CampaignStatsDone, 23);
  GameTrace("menu", "statistics pilots '%s' planes '%s' time '%s'", g_statText[7], g_statText[8], g_statText[0]);
}

void CampaignStatsDone(int32_t* result, Task*) {
  *result = 1;
  PopupClose(32, 64, 768, 640);
}

// ---- the aircraft preparation ----

MenuScreen* PreparationPopup() {
  // Building first lets PreparationOpen change the items before any other popup has been used.
  Build();
  return &g_preparation;
}

PopupFrame PreparationFrame() { return g_preparationFrame; }

void PlanePreparingFrame(int32_t* result, Task*) {
  *result = 1;
  // The clock moves before the map and the day label are refreshed, so that both show the new
  // time.
  ScenarioTimeAdvance(1);
  MapAfterSkip();
  MapRefresh();
  g_preparation.items[0].label = "PLANE PREPARED.";
  MenuItemInvalidate(&g_preparation.items[0]);
  // Removing the callback makes this a single step; left in place, it would advance the clock
  // again on every frame.
  g_preparation.frame = nullptr;
  BriefingDayLabelRefresh();
  GameTrace("menu", "plane prepared %s", ScenarioDayLabel());
}

void PlanePreparedDone(int32_t* result, Task*) {
  *result = 1;
  // Turns the frame's tiles into half-pixel units, 32 to a tile: {10, 11, 20, 7} gives 320, 352,
  // 640, 224.
  PopupClose(2 * 16 * g_preparationFrame.column, 2 * 16 * g_preparationFrame.row, 2 * 16 * g_preparationFrame.columns,
             2 * 16 * g_preparationFrame.rows);
  // Opened again after the next mission: preparing once more.
  g_preparation.items[0].label = "PLEASE WAIT, PREPARING PLANE.";
  g_preparation.frame = &PlanePreparingFrame;
  ClusterChangesCollect();
}

// The screens get their names in Build, so it has to run before the comparison. An unknown name
// gives null; the pointer returned is to the shared screen itself.
MenuScreen* PopupNamed(const char* name) {
  Build();
  for (MenuScreen* s : {&g_timeskip, &g_wingmen, &g_stats, &g_preparation})
    if (std::strcmp(s->name, name) == 0) return s;
  return nullptr;
}
