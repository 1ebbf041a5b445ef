/*
 * Builds and runs the pilot screen, whose item list is twelve fixed items followed by those of
 * either the SETTINGS or the STATS page, all held in one global state. Build makes the item
 * templates once; PageItems copies the chosen ones into the live list, ListRefresh fills the pilot
 * rows and PageBuild fills the page from the current record. Handlers change the session or the
 * page and then run the part of that chain they need. Items are addressed by fixed index, so the
 * order in Build and the numbers elsewhere must agree.
 */
#include "5menu/5pilots.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "0kbd/0kbd.h"
#include "0trace/0trace.h"
#include "5menu/5debrief.h"
#include "5menu/5menudraw.h"
#include "5menu/5menufont.h"
#include "5menu/5menuint.h"
#include "5menu/5popup.h"
#include "5session/5session.h"

namespace {

const char* const kPlaneNames[18] = {"Off Duty", "X-32B", "X-35B",   "F-22",  "F-16", "MIG-29",
                                     "C-135",    "E-3D",  "B2",      "Tupolev", "SU-35", "SU-27",
                                     "Hind",     "MI5",   "Pilot",   "I76",   "A50",  "Bell"};

enum SpecKind { kWeight, kSpeed, kLength, kArea };
// value is indexed by the plane number, so planes 0 and 1 alone have figures; PageBuild tests for
// these two before it reads the table. kind picks the formatter for the stored number.
struct Spec {
  const char* label;
  SpecKind kind;
  double value[2];
};
const Spec kSpecs[9] = {
    {"ENGINE THRUST", kWeight, {18144.704, 14969.38}}, {"MAX SPEED", kSpeed, {1555.5556, 1361.1111}},
    {"BASE WEIGHT", kWeight, {10206.396, 10660.014}},  {"FUEL LOAD", kWeight, {6804.264, 8165.117}},
    {"INTERNAL LOAD", kWeight, {2358.812, 2268.088}},  {"EXTERNAL LOAD", kWeight, {3628.941, 4536.176}},
    {"LENGTH", kLength, {1377.9528, 1574.8031}},       {"SPAN", kLength, {1082.6772, 1040.0604}},
    {"WING AREA", kArea, {66.198, 49.514}},
};

// Page items start at index 12, behind the fixed ones. STATS has 4 controls, 19 career lines of
// which 17 carry a value item, and 16 scenario lines of which 14 do: 4 + 36 + 30 = 70. A line
// added to either table has to be counted here, or PageItems stops short of the last values.
constexpr int32_t kFixed = 12, kStatsItems = 70;  // SETTINGS has 31
constexpr int kKeyCtrl = 0x1D, kKeyRightCtrl = 0x9D;

// A heading makes one wide item and uses up no value text; any other line makes a label item and a
// right-aligned value item.
struct Line {
  const char* label;
  bool heading;
};
// The STATS page after its four controls: the career column, then the
// chosen scenario's.
const Line kCareer[] = {{"Total number of flights", false},
                        {"Total playing time", false},
                        {"Time in the air", false},
                        {"TOTAL ENEMY LOSSES", true},
                        {"Fighters", false},
                        {"Helicopters", false},
                        {"Air-transports", false},
                        {"Air-defenses", false},
                        {"Vehicles", false},
                        {"Ships", false},
                        {"Buildings/Structures", false},
                        {"TOTAL ALLIED LOSSES", true},
                        {"Pilots", false},
                        {"Planes", false},
                        {"Ground units", false},
                        {"Number of ejects", false},
                        {"Missile accuracy", false},
                        {"Bomb accuracy", false},
                        {"Gunshot accuracy", false}};
// The 14 lines that are not headings stand in the order in which fill in StatsValues writes its
// texts. PageItems pairs them by order alone, so moving a line here needs the same move there.
const Line kScenario[] = {{"Number of flights", false},
                          {"Playing time", false},
                          {"Time in the air", false},
                          {"SCENARIO ENEMY LOSSES", true},
                          {"Fighters", false},
                          {"Helicopters", false},
                          {"Air-transports", false},
                          {"Air-defenses", false},
                          {"Vehicles", false},
                          {"Ships", false},
                          {"Buildings/Structures", false},
                          {"SCENARIO ALLIED LOSSES", true},
                          {"Pilots", false},
                          {"Planes", false},
                          {"Ground units", false},
                          {"Number of ejects", false}};

struct Pilots {
  MenuScreen screen;
  bool built = false;
  int32_t page = 0;
  // Record number shown in each list row, -1 for an empty row. Used records are packed to the top:
  // with records 2 and 5 in use it reads 2, 5, -1 and so on.
  int32_t rows[8] = {};
  // Counts within the unlocked scenarios of the current disc, so it is no slot number;
  // ScenarioSlot turns it into the index of a statistics record.
  int32_t scenario = 0;
  char scenarioLabel[64] = "";
  // Templates written once by Build. The live list is a copy, so flags and labels changed while
  // the screen runs are lost at the next PageItems and have to be set again.
  std::vector<MenuItem> fixed, settings, stats;
};
Pilots g_p;

Session* S() { return SessionGet(); }
// The page values live in the texts the statistics popup uses too.
char (*Values())[32] { return MenuStatsTexts(); }
PlayerRecord* Current() { return SessionCurrentPlayer(); }
bool Defined() { return Current() && Current()->used; }
MenuItem& At(int32_t i) { return g_p.screen.items[size_t(i)]; }

// Counts the active records of the current pilot on the current disc. The disc number is clamped
// before it indexes stats, and no session, no record or an unused record gives 0.
int32_t UnlockedCount() {
  const Session* s = S();
  const PlayerRecord* p = Current();
  if (!s || !p || !p->used) return 0;
  const int32_t disc = std::clamp(s->nCurrentDisk, 0, kSessionDiscs - 1);
  int32_t n = 0;
  for (int32_t k = 0; k < kSessionScenarios; ++k) n += p->stats[disc][k].active != 0;
  return n;
}

void Trace() {
  const Session* s = S();
  if (!s || !GameTraceOn()) return;
  int32_t used = 0;
  std::string rows;
  for (int32_t i = 0; i < kSessionPlayers; ++i)
    if (s->players[i].used) ++used, rows += (rows.empty() ? "" : ",") + std::to_string(i);
  const PlayerRecord* p = Current();
  GameTrace("pilot", "records %d (%s) current %d plane %d %s callsign %s page %d thrust %s", used,
            rows.empty() ? "-" : rows.c_str(), s->nCurrentPlayer, p ? p->plane : -1,
            p && p->used ? PilotPlaneName(p->plane) : "-", p && p->used ? p->callsign : "-", g_p.page,
            g_p.page == 0 && Values()[0][0] ? Values()[0] : "-");
}

void InvalidateAll() {
  for (MenuItem& it : g_p.screen.items) it.flags |= kItemDirty;
  MenuRequestRedraw();
}

void PageBuild();
void ListRefresh();

// Blanks the page when there is nothing to show: no pilot in use or, on SETTINGS, an aircraft
// without figures. It empties all value texts, so PageBuild calls it instead of filling them.
void PageClear() {
  if (g_p.page == 1) {
    // The scenario's two arrows, its name and RESET SCENARIO; without a pilot they would have no
    // record to act on.
    for (int32_t i = 12; i <= 15; ++i) At(i).flags &= ~kItemSelectable;
    g_p.scenarioLabel[0] = 0;
  } else {
    At(19).flags |= kItemDimmed | kItemDirty;
    // Dimming the movie buttons also makes PilotScreenFrame leave out their pictures.
    for (int32_t i = 20; i <= 22; ++i) At(i).flags = (At(i).flags | kItemDimmed) & ~kItemSelectable;
  }
  for (int32_t i = 0; i < kStatsTexts; ++i) Values()[i][0] = 0;
}

// out must hold 32 bytes. Multiplying by 100.0 first keeps the division in floating point: 3 hits
// of 8 give "(3/8): 37.5%".
void Accuracy(char* out, int32_t hit, int32_t fired) {
  // Nothing fired is a perfect score, not a division by zero.
  std::snprintf(out, 32, "(%d/%d): %03.1f%%", hit, fired, fired == 0 ? 100.0 : hit * 100.0 / fired);
}

// Fills 31 texts in the order PageItems hands them to the items: 0 to 13 career sums, 14 to 16
// accuracy, 17 to 30 the chosen scenario. The accuracy counters lie in the pilot record itself, so
// they have no scenario counterpart. Needs a session and a pilot in use, which PageBuild checks
// with Defined().
void StatsValues() {
  const Session* s = S();
  const PlayerRecord* p = Current();
  const StatsRecord sum = PilotCareerSums(*p);
  const int32_t disc = std::clamp(s->nCurrentDisk, 0, kSessionDiscs - 1);
  // The mask keeps the index within four slots whatever ScenarioSlot returns; -1, for example,
  // would become 3.
  const StatsRecord& one = p->stats[disc][ScenarioSlot(std::clamp(g_p.scenario, 0, 3)) & 3];
  auto fill = [](char (*v)[32], const StatsRecord& r) {
    int32_t i = 0;
    std::snprintf(v[i++], 32, "%3d", r.flights);
    PilotTimeText(v[i++], 32, r.totalTime);
    PilotTimeText(v[i++], 32, r.airTime);
    for (int32_t n : {r.fighters, r.helicopters, r.transports, r.samSites, r.vehicles, r.ships, r.buildings})
      std::snprintf(v[i++], 32, "%3d", n);
    for (int32_t n : {r.alliedPilotsLost, r.alliedPlanesDestroyed, r.alliedGroundDestroyed, r.ejections})
      std::snprintf(v[i++], 32, "%3d", n);
  };
  fill(&Values()[0], sum);
  Accuracy(Values()[14], p->missilesHit, p->missilesFired);
  Accuracy(Values()[15], p->bombsHit, p->bombsFired);
  Accuracy(Values()[16], p->gunHit, p->gunFired);
  fill(&Values()[17], one);
  if (GameTraceOn())
    GameTrace("pilot", "stats flights %s missiles %s scenario %d flights %s", Values()[0], Values()[14],
              g_p.scenario, Values()[17]);
}

void ScenarioLabel() {
  const int32_t u = UnlockedCount();
  if (u == 0) {
    g_p.scenarioLabel[0] = 0;
    return;
  }
  std::snprintf(g_p.scenarioLabel, sizeof g_p.scenarioLabel, "%s", ScenarioName(ScenarioSlot(std::clamp(g_p.scenario, 0, 3)) & 3));
}

// Brings the number back into range when another pilot or disc has fewer unlocked scenarios: with
// 3 unlocked, 5 becomes 2 and so does -1. The second modulo is needed because % keeps the sign of
// a negative left operand.
void StatsScenarioInit(MenuItem*) {
  const int32_t u = UnlockedCount();
  g_p.scenario = u > 0 ? ((g_p.scenario % u) + u) % u : 0;
  ScenarioLabel();
}

// The wrapped value is written back to the record, so later tests of plane see 0 to 16. The name
// index is one higher because no plane value stands for entry 0, "Off Duty".
void PilotPlaneInit(MenuItem* it) {
  PlayerRecord* p = Current();
  if (!p || !p->used) return;
  // Into 0..16 whatever the record holds: a negative choice would index
  // before the names.
  p->plane = ((p->plane % 17) + 17) % 17;
  it->label = kPlaneNames[p->plane + 1];
}

// Fills the items that PageItems put in the list, and can run again at any time after that without
// rebuilding it. The selectable flags are therefore set in one branch and cleared in the other, as
// an earlier pilot may have left them either way. The overlays are dropped at the end;
// PilotScreenFrame adds the movie pictures again when it next runs.
void PageBuild() {
  PlayerRecord* p = Current();
  if (g_p.page == 1) {
    if (!Defined()) {
      PageClear();
    } else {
      // The scenario number has to be in range before StatsValues chooses a record with it.
      StatsScenarioInit(&At(13));
      for (int32_t i = 12; i <= 15; ++i) At(i).flags |= kItemSelectable;
      StatsValues();
    }
  } else if (!Defined()) {
    for (int32_t i : {14, 15}) At(i).label = nullptr, At(i).flags &= ~(kItemSelectable | kItemTextField);
    for (int32_t i = 16; i <= 18; ++i) At(i).flags &= ~kItemSelectable;
    At(17).label = nullptr;
    PageClear();
  } else {
    // The labels point at the record's own buffers, not at copies, which is why the handlers end
    // an edit before they change the current pilot.
    At(14).label = p->name, At(14).count = 31;
    At(15).label = p->callsign, At(15).count = 23;
    for (int32_t i : {14, 15}) At(i).flags |= kItemSelectable | kItemTextField;
    // The call sign's row shows the text as it is typed.
    At(15).flags |= kItemRedrawLink;
    // Links the field to the list item that shows the same buffer: with records 2 and 5 in use and
    // 5 current, r is 1 and the link is item 3.
    for (int32_t r = 0; r < 8; ++r)
      if (g_p.rows[r] == S()->nCurrentPlayer) At(15).link2 = 2 + r;
    for (int32_t i = 16; i <= 18; ++i) At(i).flags |= kItemSelectable;
    PilotPlaneInit(&At(17));
    if (p->plane == 0 || p->plane == 1) {
      MenuItem& pic = At(19);
      pic.normal = pic.highlighted = pic.selected = p->plane;
      pic.flags &= ~kItemDimmed;
      for (int32_t i = 20; i <= 22; ++i) At(i).flags = (At(i).flags | kItemSelectable) & ~kItemDimmed;
      for (int32_t k = 0; k < 9; ++k) {
        const Spec& sp = kSpecs[k];
        const double v = sp.value[p->plane];
        char* out = Values()[k];
        switch (sp.kind) {
          case kWeight:
            std::snprintf(out, 32, "%s", FormatWeight(true, v));
            break;
          case kSpeed:
            std::snprintf(out, 32, "%s", FormatSpeed(true, v));
            break;
          case kLength:
            std::snprintf(out, 32, "%s", FormatAltitude(true, v));
            break;
          case kArea:
            if (S()->isMetric)
              std::snprintf(out, 32, "%.0f%s{", v * 1.0, "M");
            else
              std::snprintf(out, 32, "%.0f%s{", v * 9.290304, "FT");
            break;
        }
      }
    } else {
      PageClear();
    }
  }
  InvalidateAll();
  MenuOverlayClear();
  Trace();
}

// Rebuilds the live list from the templates and binds the value texts to it. The copied templates
// leave the pilot rows unselectable and without names, so ListRefresh has to follow; Refresh keeps
// that order.
void PageItems() {
  std::vector<MenuItem>& items = g_p.screen.items;
  items = g_p.fixed;
  const std::vector<MenuItem>& page = g_p.page == 1 ? g_p.stats : g_p.settings;
  items.insert(items.end(), page.begin(), page.end());
  if (g_p.page == 0) {
    // Before the nine value items come 12 fixed items, 8 for name and aircraft, 3 movie buttons
    // and 9 figure labels, which makes 32.
    for (int32_t k = 0; k < 9; ++k) At(32 + k).label = Values()[k];
  } else {
    At(13).label = g_p.scenarioLabel;
    int32_t v = 0;
    // Right-aligned items are the values and take the texts in list order; labels and headings are
    // passed over, so v runs from 0 to 30.
    for (int32_t i = 16; i < kFixed + kStatsItems; ++i)
      if (At(i).flags & kItemRight) At(i).label = Values()[v++];
  }
  At(10).flags = g_p.page == 0 ? At(10).flags | kItemSelected : At(10).flags & ~kItemSelected;
  At(11).flags = g_p.page == 1 ? At(11).flags | kItemSelected : At(11).flags & ~kItemSelected;
  for (MenuItem& it : items) {
    if (it.init) it.init(&it);
    it.flags |= kItemDirty;
  }
  // The lists differ in length: a focus of 60 among the 82 STATS items would lie outside the 43
  // SETTINGS items and becomes 42.
  g_p.screen.focus = std::min<int32_t>(g_p.screen.focus, int32_t(items.size()) - 1);
  // The aircraft picture's cells go with the SETTINGS page.
  MenuPictureClear(24, 7, 10, 4);
  MenuTextClear(416, 120, 1216 - 416, 800);
  MenuMarkDirty(208, 60, 400, 400);
}

// Packs the used records into the rows and marks the current one as selected. It writes items 2 to
// 9, so the list must exist, and it ends with PageBuild because the current pilot may have
// changed.
void ListRefresh() {
  Session* s = S();
  for (int32_t& r : g_p.rows) r = -1;
  int32_t n = 0;
  for (int32_t i = 0; i < kSessionPlayers; ++i)
    if (s->players[i].used) g_p.rows[n++] = i;
  for (int32_t r = 0; r < 8; ++r) {
    MenuItem& it = At(2 + r);
    it.flags &= ~(kItemSelectable | kItemSelected);
    it.label = nullptr;
    if (g_p.rows[r] >= 0) {
      it.flags |= kItemSelectable;
      it.label = s->players[g_p.rows[r]].callsign;
      if (g_p.rows[r] == s->nCurrentPlayer) it.flags |= kItemSelected;
    }
    it.flags |= kItemDirty;
  }
  PageBuild();
}

void Refresh() {
  PageItems();
  ListRefresh();
}

void PageBuild();

// The No of both questions, delete and reset; nothing in the session changes.
void PilotQuestionNo(int32_t* r, Task*) {
  QuestionClose();
  MenuEscSet(&PilotScreenBack);
  // The close un-dims every picture: the page dims again what it must.
  PageBuild();
  *r = 1;
}

// The row is the focused item less 2, and rows turns it into a record number. The edit ends first,
// while the text fields still belong to the old pilot.
void PilotRowPick(int32_t* r, Task*) {
  MenuEditEnd();
  const int32_t row = g_p.screen.focus - 2;
  if (row >= 0 && row < 8 && g_p.rows[row] >= 0) S()->nCurrentPlayer = g_p.rows[row];
  ListRefresh();
  *r = 1;
}

// Steps the aircraft within the first two, or within all 17 while both Ctrl keys are held. Item
// 16, or buttons[1] on item 17, steps back. Adding n before the modulo keeps a step back from 0 in
// range: (0 - 1 + 2) % 2 = 1. A plane beyond the range folds in too: 5 with n = 2 and step 1 gives
// 0.
void PilotPlaneAction(int32_t* r, Task*) {
  PlayerRecord* p = Current();
  if (!p || !p->used) return;
  const int32_t n = KeyDown(kKeyCtrl) && KeyDown(kKeyRightCtrl) ? 17 : 2;
  const MenuInput in = MenuInputGet();
  const int32_t f = g_p.screen.focus;
  int32_t step = 1;
  if (f == 16) step = -1;
  if (f == 17 && in.buttons[1]) step = -1;
  p->plane = ((p->plane + step + n) % n + n) % n;
  PilotPlaneInit(&At(17));
  At(17).flags |= kItemDirty;
  PageBuild();
  *r = 1;
}

void PilotDelete(int32_t* r, Task*) {
  if (!Defined()) return;
  MenuEditEnd();
  QuestionOpen(7, 21, "ARE YOU SURE", &PilotDeleteYes, &PilotQuestionNo);
  *r = 1;
}

void StatsScenarioAction(int32_t* r, Task*) {
  const MenuInput in = MenuInputGet();
  const int32_t f = g_p.screen.focus;
  StatsScenarioStep(f == 12 || (f == 13 && in.buttons[1]) ? -1 : 1);
  *r = 1;
}

// Clears the disc and slot that StatsValues displays, so both have to compute them alike. The
// career figures change with it, as PageBuild adds them up anew.
void StatsResetYes(int32_t* r, Task*) {
  Session* s = S();
  StatsRecordResetKeepActive(Current(), std::clamp(s->nCurrentDisk, 0, kSessionDiscs - 1),
                             ScenarioSlot(std::clamp(g_p.scenario, 0, 3)) & 3);
  QuestionClose();
  MenuEscSet(&PilotScreenBack);
  PageBuild();
  *r = 1;
}

void StatsResetAsk(int32_t* r, Task*) {
  if (!Defined()) return;
  MenuEditEnd();
  QuestionOpen(7, 21, "ARE YOU SURE", &StatsResetYes, &PilotQuestionNo);
  *r = 1;
}

void PilotSettingsPage(int32_t* r, Task*) {
  MenuEditEnd();
  g_p.page = g_p.screen.selected = 0;
  Refresh();
  *r = 1;
}

// The overlays hold the SETTINGS page's movie pictures, and PilotScreenFrame adds none while this
// page is shown.
void PilotStatsPage(int32_t* r, Task*) {
  MenuEditEnd();
  MenuOverlayClear();
  g_p.page = g_p.screen.selected = 1;
  Refresh();
  *r = 1;
}

// The movie buttons' pictures, 49 x 25 pixels of the menu font image (its
// 8-bit rows of 640): row 282, 314 while highlighted; the middle button shows
// the chosen aircraft's.
void PilotScreenFrame(int32_t* r, Task*) {
  const uint8_t* px = MenuFontPixels();
  // On STATS the indexes 20 to 22 belong to statistics lines, and before the first PageItems they
  // do not exist.
  if (g_p.page != 0 || !px || g_p.screen.items.size() <= 22) return;
  const PlayerRecord* p = Current();
  for (int32_t k = 0; k < 3; ++k) {
    const MenuItem& it = At(20 + k);
    if (!(it.flags & kItemHidden) || (it.flags & kItemDimmed)) continue;
    const int32_t row = it.flags & kItemHighlighted ? 314 : 282;
    // The outer buttons have fixed columns; the middle one takes 367 for plane 0 and 241
    // otherwise. The first button at rest starts at 282 * 640 + 304 = 180784.
    const int32_t column = k == 0 ? 304 : k == 2 ? 430 : p && p->plane == 0 ? 367 : 241;
    const size_t at = size_t(row) * kMenuFontRow + size_t(column);
    // The last row read starts 24 rows further on and is 49 pixels long; an image too short for it
    // skips the button instead of being read past its end.
    if (at + size_t(24) * kMenuFontRow + 49 > MenuFontPixelCount()) continue;
    // Item coordinates are twice the overlay's, so the 98 x 50 item covers the 49 x 25 picture
    // exactly.
    MenuOverlayAdd(it.x / 2, it.y / 2, 49, 25, px + at, kMenuFontRow, false, true);
    *r = 1;
  }
}

// Program, the chosen aircraft, weapons: the movie screen plays it and comes back.
void PilotMovieButton(int32_t* r, Task*) {
  const int32_t f = g_p.screen.focus;
  const PlayerRecord* p = Current();
  if (f < 20 || f > 22 || !Defined()) return;
  // Items 20 and 22 give movies 1 and 4. Item 21 gives 2 for plane 0 and otherwise 3, which means
  // plane 1, as PageBuild makes the buttons selectable for these two planes only.
  MovieIndex() = f == 20 ? 1 : f == 22 ? 4 : p->plane == 0 ? 2 : 3;
  GameTrace("pilot", "movie button %d movie %d", f - 20, MovieIndex());
  MenuOverlayClear();
  MenuShowScreen(MovieScreen());
  *r = 1;
}

// PilotEnsureCurrent has to come before Refresh, so that the page has a pilot in use to show.
void PilotScreenEnter(int32_t*, Task*) {
  MenuEditEnd();
  PilotEnsureCurrent();
  ScenarioListLoad();
  MenuEscSet(&PilotScreenBack);
  Refresh();
  MenuOverlayClear();
}

// Runs once, since a second pass would append every template again. The push order fixes the item
// numbers: 14 and 15 are the text fields, 16 to 18 the aircraft choice, 19 the picture, 20 to 22
// the movie buttons.
void Build() {
  if (g_p.built) return;
  g_p.built = true;
  MenuScreen& s = g_p.screen;
  s.name = "pilots";
  s.tileMap = "PILTMENU";
  s.sheet = "PLANES";
  s.sheetWidth = 20;
  s.sheetHeight = 9;
  s.enter = &PilotScreenEnter;
  s.frame = &PilotScreenFrame;
  s.focus = s.defaultFocus = 0;
  s.helpLine = s.editItem = s.caret = -1;
  s.selected = 0;
  const uint32_t medium = kItemMedium | kItemSelectable;
  std::vector<MenuItem>& f = g_p.fixed;
  f.push_back(MenuItemMake(96, 820, 300, 36, kItemMedium | kItemCentred | kItemSelectable, "MAIN MENU", &PilotScreenBack));
  f.push_back(MenuItemMake(96, 96, 300, 36, kItemMedium, "CALLSIGN:"));
  for (int32_t r = 0; r < 8; ++r) f.push_back(MenuItemMake(96, 140 + 40 * r, 300, 36, kItemMedium, nullptr, &PilotRowPick));
  f.push_back(MenuItemMake(440, 96, 200, 36, medium | kItemCentred, "SETTINGS", &PilotSettingsPage));
  f.push_back(MenuItemMake(660, 96, 200, 36, medium | kItemCentred, "STATS", &PilotStatsPage));
  for (int32_t i = 0; i < kFixed; ++i) f[size_t(i)].up = f[size_t(i)].down = -1;

  std::vector<MenuItem>& st = g_p.settings;
  st.push_back(MenuItemMake(440, 150, 150, 32, kItemMedium, "NAME"));
  st.push_back(MenuItemMake(440, 190, 150, 32, kItemMedium, "CALLSIGN"));
  st.push_back(MenuItemMake(600, 150, 580, 32, kItemMedium, nullptr));
  st.push_back(MenuItemMake(600, 190, 580, 32, kItemMedium, nullptr));
  st.push_back(MenuItemMake(440, 236, 32, 32, kItemMedium, "^", &PilotPlaneAction));
  st.push_back(MenuItemMake(480, 236, 200, 32, kItemMedium | kItemCentred, nullptr, &PilotPlaneAction));
  st.back().init = &PilotPlaneInit;
  st.push_back(MenuItemMake(688, 236, 32, 32, kItemMedium, "_", &PilotPlaneAction));
  st.push_back(MenuItemMake(768, 240, 320, 128, kItemPicture | kItemDimmed, nullptr));
  // The three movie buttons: hot areas whose pictures the frame draws.
  for (int32_t k = 0; k < 3; ++k)
    st.push_back(MenuItemMake(768 + 108 * k, 384, 98, 50, kItemHidden | kItemDimmed, nullptr, &PilotMovieButton));
  for (int32_t k = 0; k < 9; ++k) st.push_back(MenuItemMake(440, 450 + 38 * k, 300, 32, kItemMedium, kSpecs[k].label));
  for (int32_t k = 0; k < 9; ++k) st.push_back(MenuItemMake(760, 450 + 38 * k, 400, 32, kItemMedium, nullptr));
  st.push_back(MenuItemMake(440, 820, 200, 36, kItemMedium | kItemCentred | kItemSelectable, "NEW", &PilotNew));
  st.push_back(MenuItemMake(700, 820, 260, 36, kItemMedium | kItemCentred | kItemSelectable, "DELETE", &PilotDelete));

  std::vector<MenuItem>& ss = g_p.stats;
  ss.push_back(MenuItemMake(840, 150, 32, 32, kItemMedium, "^", &StatsScenarioAction));
  ss.push_back(MenuItemMake(880, 150, 260, 32, kItemMedium | kItemCentred, nullptr, &StatsScenarioAction));
  ss.back().init = &StatsScenarioInit;
  ss.push_back(MenuItemMake(1148, 150, 32, 32, kItemMedium, "_", &StatsScenarioAction));
  ss.push_back(MenuItemMake(840, 820, 340, 44, kItemMedium | kItemCentred, "RESET SCENARIO", &StatsResetAsk));
  // Lays one table down the page, 30 units a line. PageItems finds the values by kItemRight, so no
  // other item behind the four controls may carry that flag.
  auto column = [&](const Line* lines, size_t count, int32_t x, int32_t labelW, int32_t valueX) {
    int32_t y = 196;
    for (size_t i = 0; i < count; ++i, y += 30) {
      ss.push_back(MenuItemMake(x, y, lines[i].heading ? 380 : labelW, 28, kItemMedium, lines[i].label));
      if (!lines[i].heading) ss.push_back(MenuItemMake(valueX, y, 140, 28, kItemMedium | kItemRight, ""));
    }
  };
  column(kCareer, sizeof kCareer / sizeof kCareer[0], 420, 260, 680);
  column(kScenario, sizeof kScenario / sizeof kScenario[0], 840, 220, 1040);
  for (MenuItem& it : st) it.up = it.down = -1;
  for (MenuItem& it : ss) it.up = it.down = -1;
}

}  // namespace

// Esc goes back to MenuBack before the screen is left, so that this screen's own handler does not
// stay in force.
void PilotScreenBack(int32_t* r, Task* task) {
  MenuEditEnd();
  MenuEscSet(&MenuBack);
  MenuOverlayClear();
  MenuBack(r, task);
  *r = 1;
}

void PilotScreenShow(int32_t* r, Task*) {
  MenuShowScreen(PilotScreenGet());
  *r = 1;
}

MenuScreen* PilotScreenGet() {
  Build();
  return &g_p.screen;
}

// Accuracy is not part of these sums, as hits and shots are counted in the pilot record; active is
// not added up either.
StatsRecord PilotCareerSums(const PlayerRecord& p) {
  StatsRecord sum{};
  for (int32_t d = 0; d < kSessionDiscs; ++d)
    for (int32_t k = 0; k < kSessionScenarios; ++k) {
      const StatsRecord& r = p.stats[d][k];
      sum.flights += r.flights, sum.totalTime += r.totalTime, sum.airTime += r.airTime;
      sum.fighters += r.fighters, sum.helicopters += r.helicopters, sum.transports += r.transports;
      sum.samSites += r.samSites, sum.vehicles += r.vehicles, sum.ships += r.ships, sum.buildings += r.buildings;
      sum.alliedPilotsLost += r.alliedPilotsLost, sum.alliedPlanesDestroyed += r.alliedPlanesDestroyed;
      sum.alliedGroundDestroyed += r.alliedGroundDestroyed, sum.ejections += r.ejections;
    }
  return sum;
}

const char* PilotPlaneName(int32_t plane) { return kPlaneNames[((plane % 17) + 17) % 17 + 1]; }

// Whole seconds only; a rest under 30 ticks is dropped. 111750 ticks are 3725 seconds and give "
// 1:02:05".
void PilotTimeText(char* out, int size, int32_t ticks) {
  const int32_t seconds = ticks / 30;
  std::snprintf(out, size_t(size), "%3d:%02d:%02d", seconds / 3600, seconds / 60 % 60, seconds % 60);
}

void PilotEnsureCurrent() {
  Session* s = S();
  if (!s) return;
  // The number is clamped first because it indexes players on the next line.
  s->nCurrentPlayer = std::clamp(s->nCurrentPlayer, 0, kSessionPlayers - 1);
  if (s->players[s->nCurrentPlayer].used) return;
  for (int32_t i = 0; i < kSessionPlayers; ++i)
    if (s->players[i].used) {
      s->nCurrentPlayer = i;
      return;
    }
  PlayerRecordDefaults(&s->players[0]);
  s->players[0].used = 1;
  s->nCurrentPlayer = 0;
}

// Takes the first unused record and makes it current. With every record in use nothing changes,
// yet the result is still 1. The list is refreshed only when it has items, so this works without
// the screen as well.
void PilotNew(int32_t* r, Task*) {
  Session* s = S();
  for (int32_t i = 0; i < kSessionPlayers; ++i)
    if (!s->players[i].used) {
      s->nCurrentPlayer = i;
      PlayerRecordDefaults(&s->players[i]);
      s->players[i].used = 1;
      if (g_p.built && !g_p.screen.items.empty()) ListRefresh();
      break;
    }
  *r = 1;
}

// Deleting only clears used; the other fields stay until PilotNew or PilotEnsureCurrent writes the
// defaults over them. With no pilot left the current number is 0 and that record is unused, so the
// page comes up blank.
void PilotDeleteYes(int32_t* r, Task*) {
  Session* s = S();
  if (PlayerRecord* p = Current()) p->used = 0;
  s->nCurrentPlayer = 0;
  for (int32_t i = 0; i < kSessionPlayers; ++i)
    if (s->players[i].used) {
      s->nCurrentPlayer = i;
      break;
    }
  if (QuestionIsOpen()) QuestionClose();
  MenuEscSet(&PilotScreenBack);
  if (g_p.built && !g_p.screen.items.empty()) ListRefresh();
  *r = 1;
}

int32_t& StatsScenario() { return g_p.scenario; }

void StatsScenarioStep(int32_t step) {
  const int32_t u = UnlockedCount();
  // With no scenario unlocked there is nothing to step through.
  if (u == 0) return;
  // Adding u wraps a step back: with 3 unlocked, 0 - 1 + 3 gives 2.
  g_p.scenario = ((g_p.scenario + step + u) % u + u) % u;
  ScenarioLabel();
  if (g_p.built && g_p.screen.items.size() > 13) {
    At(13).flags |= kItemDirty;
    PageBuild();
  }
}
