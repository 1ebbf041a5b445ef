// The debriefing after a campaign mission: the scenario map with the flight
// path and the mission's events, the outcome so far, the briefing's map
// filters, and the statistics popup of the mission's counters.
#include "5menu/5debrief.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "0file/0file.h"
#include "0kbd/0kbd.h"
#include "0trace/0trace.h"
#include "2world/2world.h"
#include "5menu/5cluster.h"
#include "5menu/5menudraw.h"
#include "5menu/5menuint.h"
#include "5menu/5popup.h"
#include "5menu/5planner.h"
#include "5session/5root.h"
#include "5session/5session.h"

namespace {

// The text layer has two units to a menu pixel, so in text coordinates the panel begins at 992.
constexpr int32_t kPanelX = 496;  // menu pixels: the panel's left edge
constexpr int kKeySpace = 0x39, kKeyF4 = 0x3E;

// The session's per-mission counters, in the record's order.
enum : int32_t {
  // The values index scenarioCounters directly, so a counter inserted in the middle shifts those
  // after it.
  kFlightTime = 2,
  kPrimaries,
  kFighters,
  kHelicopters,
  kTransports,
  kAirDefences,
  kVehicles,
  kShips,
  kBuildings,
  kPilotsLost,
  kPlanesLost,
  kGroundLost,
  kGunFired,
  kGunHit,
  kMissilesFired,
  kMissilesHit,
  kBombsFired,
  kBombsHit,
};

// Menu items keep pointers to their texts, so the strings that change live here for as long as the
// program runs. Each glyph is one character and its terminator. panelFlags holds the items' flags
// as built, to be put back when a hidden panel returns.
struct Debrief {
  int32_t panelHidden = 0;
  bool returning = false;
  int32_t (*outcome)() = nullptr;
  char title[64] = "";
  char day[40] = "";
  char help[400] = "";
  char glyph[13][2] = {};
  uint32_t panelFlags[35] = {};
};
Debrief g_d;
char g_statsTexts[kStatsTexts][32];
MenuScreen g_debrief, g_stats;

// Box numbers 1 to 13 are also the item numbers of the check boxes, so this order must match
// kNames in DebriefingBuild. Any other number gives null.
int32_t* FilterFlag(int32_t box) {
  PlannerFilters& f = PlannerFiltersGet();
  int32_t* flags[13] = {&f.flightPath, &f.waypoints, &f.primary, &f.secondary, &f.enemy, &f.friendly, &f.air,
                        &f.ground,     &f.mobile,    &f.sam,     &f.names,     &f.grid,   &f.smallIcons};
  return box >= 1 && box <= 13 ? flags[box - 1] : nullptr;
}

// Puts a text in the help line, item 31, and draws it at once if the debriefing is the current
// screen. Null clears the line.
void HelpSet(const char* text) {
  // Copying the buffer onto itself would be undefined, so its own text is left as it is.
  if (text != g_d.help) std::snprintf(g_d.help, sizeof g_d.help, "%s", text ? text : "");
  // Before DebriefingBuild there is no help item; the text is only stored.
  if (g_debrief.items.size() <= 31) return;
  MenuItem& help = g_debrief.items[31];
  help.label = g_d.help;
  if (GameTraceOn()) {
    // Marker texts have two lines; the trace takes the first, or the whole text if there is no
    // line break.
    const char* end = std::strchr(g_d.help, '\n');
    GameTrace("menu", "help %.*s", int(end ? end - g_d.help : int(std::strlen(g_d.help))), g_d.help);
  }
  if (MenuCurrentScreen() == &g_debrief) MenuItemDrawText(help);
  MenuRequestRedraw();
}

const char* const kMapHelp = "Press left mouse button to zoom in/out. Right mouse button recenters map.";

// The box is found by the screen's focus, not by an argument, so the focus must be on the check
// box when this runs. With the focus elsewhere nothing changes and the result is left unset.
void FilterToggle(int32_t* r, Task*) {
  const int32_t box = g_debrief.focus;
  int32_t* flag = FilterFlag(box);
  if (!flag) return;
  *flag = !*flag;
  // The item points at this buffer, so changing the character and marking the item dirty is enough
  // to update the box.
  g_d.glyph[box - 1][0] = *flag ? ']' : '[';
  g_debrief.items[size_t(box)].flags |= kItemDirty;
  GameTrace("planner", "debrief filter %d %d", box, *flag);
  // Boxes 3 to 9, primary to mobile, decide which markers are shown, so the filter is applied
  // again between erasing and replacing them. Box 13 changes only how they are drawn and skips the
  // filter; the rest need just the map redraw.
  if (box >= 3 && box <= 9) {
    MarkersErase();
    MarkerFilterApply();
    WaypointsReplace();
  } else if (box == 13) {
    MarkersErase();
    WaypointsReplace();
  }
  PlannerMapRedraw();
  MenuDirtyAll();
  *r = 1;
}

// The panel's items disappear with it; the map's help, day, title and
// outcome stay.
void PanelShow() {
  // Item 0, the heading, is left out because it is the button that brings the panel back.
  for (int32_t i = 1; i <= 30; ++i) {
    MenuItem& it = g_debrief.items[size_t(i)];
    if (g_d.panelHidden) {
      // A hidden item must also stop being selectable. That loses which items were selectable
      // before, so showing the panel restores the saved flags instead of undoing the change.
      it.flags = (it.flags | kItemHidden) & ~kItemSelectable;
    } else {
      it.flags = g_d.panelFlags[i];
    }
    it.flags |= kItemDirty;
  }
  // The filters are shared with the planner and may have changed there, so the boxes are read
  // afresh.
  for (int32_t box = 1; box <= 13; ++box) g_d.glyph[box - 1][0] = *FilterFlag(box) ? ']' : '[';
  // The strip runs from 64 to 824 in text units, between the heading, which ends at 52, and the
  // day line at 836, so neither is wiped. The next line marks the same strip in menu pixels, half
  // of each number.
  MenuTextClear(2 * kPanelX, 64, kTextLayerWidth - 2 * kPanelX, 760);
  MenuMarkDirty(kPanelX, 32, kMenuWidth - kPanelX, 380);
  MenuRequestRedraw();
}

void PanelToggle(int32_t* r, Task*) {
  g_d.panelHidden = !g_d.panelHidden;
  PanelShow();
  *r = 1;
}

// The map counts as hit only left of the panel and where no opaque menu tile covers it.
bool OverMap(int32_t x, int32_t y) {
  return x >= 0 && y >= 0 && x < kPanelX && y < kMenuHeight && !MenuTileOpaqueAt(x, y);
}

void DebriefTick() {
  const MenuInput in = MenuInputGet();
  // A click counts on release: the button was down at the previous input and is up now.
  const bool leftUp = in.buttonsBefore[0] && !in.buttons[0], rightUp = in.buttonsBefore[1] && !in.buttons[1];
  const bool over = OverMap(in.mouseX, in.mouseY);
  if (leftUp && over)
    MapZoomToggle(in.mouseX, in.mouseY);
  else if (rightUp && over)
    MapScroll(in.mouseX - 320, in.mouseY - 240, 0);
  // The key's last state is kept between ticks so that holding space toggles the panel once.
  static bool spaceBefore = false;
  const bool space = KeyDown(kKeySpace);
  if (space && !spaceBefore) {
    int32_t r = 0;
    PanelToggle(&r, MenuTaskGet());
  }
  spaceBefore = space;
  if (!in.moved || !over) return;
  // A marker under the mouse tells its event; elsewhere the map's own help.
  // An item's own help may have taken the line meanwhile.
  const ClusterRecord* marker = MapObjectAt(in.mouseX, in.mouseY);
  const char* want = marker ? marker->description : kMapHelp;
  // The label is compared as a pointer, to notice another item's help in the line; the text is
  // compared so that moving about over the same marker does not redraw it each time.
  if (g_debrief.items[31].label != g_d.help || std::strcmp(want, g_d.help) != 0) HelpSet(want);
}

void DebriefingFrame(int32_t*, Task*) {}

void StatsDone(int32_t* r, Task*) {
  MenuTextClear(160, 160, 576, 672);
  MenuPopupClose();
  *r = 1;
}

}  // namespace

// The row numbers are the item numbers of the statistics popup, so they must follow the order in
// which DebriefingBuild adds its lines. Rows without a value are not written. Without a session
// the counters read as 0.
void MissionStatsFill(char out[36][32]) {
  const Session* s = SessionGet();
  const StatsRecord* st = SessionCurrentStats();
  auto c = [&](int32_t i) { return s ? s->scenarioCounters[i] : 0; };
  std::snprintf(out[2], 32, "%3d", st ? st->flights : 0);
  // Flight time is counted in ticks of 1/30 second: 111045 ticks are 3701 whole seconds, shown as
  // 1:01:41.
  const int32_t seconds = int32_t(c(kFlightTime) * (1.0 / 30.0));
  std::snprintf(out[4], 32, "%3d:%02d:%02d", seconds / 3600, seconds / 60 % 60, seconds % 60);
  const int32_t counts[][2] = {{7, kPilotsLost},  {9, kPlanesLost},   {11, kGroundLost}, {14, kPrimaries},
                               {16, kFighters},   {18, kHelicopters}, {20, kTransports}, {22, kAirDefences},
                               {24, kVehicles},   {26, kShips},       {28, kBuildings}};
  for (const auto& [item, counter] : counts) std::snprintf(out[item], 32, "%3d", c(counter));
  const int32_t shots[][3] = {{30, kMissilesHit, kMissilesFired}, {32, kBombsHit, kBombsFired}, {34, kGunHit, kGunFired}};
  for (const auto& [item, hit, fired] : shots) {
    // Nothing fired counts as a perfect score rather than a division by zero.
    const double percent = c(fired) == 0 ? 100.0 : c(hit) * 100.0 / c(fired);
    // For example, 3 hits from 8 shots give "(3/8): 37.5%".
    std::snprintf(out[item], 32, "(%d/%d): %03.1f%%", c(hit), c(fired), percent);
  }
}

// Any value other than 1, 2 or 3, including the 0 used when no source is installed, reads as a
// scenario still in progress.
const char* DebriefingOutcomeText(int32_t outcome) {
  switch (outcome) {
    case 1:
      return "Congratulations! You have completed the scenario";
    case 2:
      return "Game over. Your 5 day deadline has expired";
    case 3:
      return "Game over. You have taken too many casualties";
    default:
      return "Scenario progress";
  }
}

char (*MenuStatsTexts())[32] { return g_statsTexts; }

void DebriefingSetOutcomeSource(int32_t (*outcome)()) { g_d.outcome = outcome; }
// Set on the way from the debriefing to the planner, and cleared again if the scenario ended
// there.
bool& BriefingReturningFromMission() { return g_d.returning; }

// Fills the values anew at each opening and points the popup's value items at them. Empty rows are
// skipped because those items carry fixed labels, which must not be replaced.
void MissionStatsOpen(int32_t* r, Task*) {
  MissionStatsFill(MenuStatsTexts());
  for (int32_t i = 2; i <= 34; ++i)
    if (MenuStatsTexts()[i][0]) g_stats.items[size_t(i)].label = MenuStatsTexts()[i];
  if (GameTraceOn())
    for (int32_t i = 2; i <= 34; ++i)
      if (MenuStatsTexts()[i][0]) GameTrace("stats", "%s %s", g_stats.items[size_t(i - 1)].label, MenuStatsTexts()[i]);
  MenuPopupOpen(&g_stats, &StatsDone, 35);
  // At 16 pixels a step, 5, 5, 18, 21 gives the 80, 80, 288, 336 marked dirty below; doubled, that
  // is the text rectangle. Change one and the others must follow, the one in StatsDone too.
  PopupFrameShow(PopupFrame{5, 5, 18, 21});
  MenuTextClear(160, 160, 576, 672);
  MenuMarkDirty(80, 80, 288, 336);
  *r = 1;
}

// Sets up the planner's map for the debriefing. The order matters: the world root must exist
// before the objects are loaded into it, the icons come before the clusters, and the log's markers
// come after both.
void DebriefingEnter(int32_t*, Task*) {
  Session* s = SessionGet();
  g_d.panelHidden = 0;
  PlannerHighlighted() = nullptr;
  PlannerView& view = PlannerViewGet();
  view.zoom = 2;
  view.scrollX = view.scrollY = 0;
  PlannerFilters& f = PlannerFiltersGet();
  // The current state of these four filters is set aside before the player can toggle them here.
  f.namesWas = f.names;
  f.gridWas = f.grid;
  f.waypointsWas = f.waypoints;
  f.flightPathWas = f.flightPath;
  // The scenario number is held to 0..3, so the directory is one of "S0\" to "S3\"; without a
  // session it is "S0\".
  const int32_t scenario = s ? std::clamp(s->nCurrentScenario, 0, 3) : 0;
  char dir[16];
  std::snprintf(dir, sizeof dir, "%s%d\\", "S", scenario);
  PlannerSetDirectory(dir);
  SetScenarioDir(dir);
  WorldFilesLoad(dir, "SCENE");
  const bool ended = DebriefingWorldRenew();
  GameTrace("menu", "debriefing world %s", ended ? "ended and created" : "created");
  SceneObjectsLoad(dir);
  // This resets all 200 records, the log's markers included, so both ClusterLoad and
  // MissionLogMarkersBuild have to come later.
  IconLoad(dir);
  ClusterLoad(dir);
  // Esc leaves by the same path as the MISSION PLANNER button, so the scenario's end is handled
  // either way.
  MenuEscSet(&DebriefingToPlanner);
  MenuSetCursorShape(1);
  const int32_t outcome = g_d.outcome ? g_d.outcome() : 0;
  g_debrief.items[34].label = DebriefingOutcomeText(outcome);
  std::snprintf(g_d.title, sizeof g_d.title, "%s.", ScenarioName(ScenarioSlot(scenario) & 3));
  ScenarioDayLabelUpdate();
  std::snprintf(g_d.day, sizeof g_d.day, "%s", ScenarioDayLabel());
  PanelShow();
  PlannerReset(true);
  const int32_t markers = MissionLogMarkersBuild();
  int32_t sx, sy;
  // The map opens zoomed on cluster 0, using the same toggle as a mouse click. The conversion to
  // screen coordinates relies on the view set above.
  MapToScreen(&sx, &sy, ClusterGet(0)->mapX, ClusterGet(0)->mapY);
  MapZoomToggle(sx, sy);
  HelpSet(kMapHelp);
  GameTrace("menu", "debriefing outcome %d markers %d log %d", outcome, markers, MissionLogCount());
  if (GameTraceOn())
    for (int32_t i = 0; i < markers; ++i) {
      const ClusterRecord* m = ClusterGet(100 + i);
      int32_t mx, my;
      MapToScreen(&mx, &my, m->mapX, m->mapY);
      const char* end = std::strchr(m->description, '\n');
      GameTrace("menu", "debriefing marker %d screen %d %d %.*s", i, mx, my,
                int(end ? end - m->description : int(std::strlen(m->description))), m->description);
    }
}

// Leaves a new world root in place whatever was there before; the result only tells whether an old
// one had to be ended.
bool DebriefingWorldRenew() {
  // A world left from the flight (or an earlier entry) is ended first: two
  // world roots would count every object twice in the cluster quotas.
  const bool ended = WorldRootTask() != nullptr;
  if (ended) WorldRootEnd();
  WorldRootCreate();
  return ended;
}

// Leaves for the planner. If the scenario's end is applied, the world is ended and freed and the
// returning flag withdrawn; otherwise the world built on entry stays.
void DebriefingToPlanner(int32_t* r, Task* task) {
  BriefingReturningFromMission() = true;
  const int32_t outcome = g_d.outcome ? g_d.outcome() : 0;
  if (MenuScenarioEndApply(outcome, KeyDown(kKeyF4))) {
    MenuSetCursorShape(0);
    WorldRootEnd();
    WorldTreeFree();
    BriefingReturningFromMission() = false;
    GameTrace("menu", "debriefing world ended");
  }
  WaypointListClear();
  MenuSetCursorShape(0);
  // The Esc handler set on entry must be taken back, or Esc on the next screen would run this
  // function again.
  MenuEscSet(&MenuBack);
  MenuBack(r, task);
  *r = 1;
}

MenuScreen* DebriefingScreen() { return &g_debrief; }
MenuScreen* MissionStatsScreen() { return &g_stats; }

// Builds both screens. Items are known elsewhere by their position in the list: 1 to 13 the boxes,
// 14 to 26 their names, 29 the planner button, 31 the help line, 34 the outcome. Adding one in the
// middle means changing all those numbers. Positions are in text units.
void DebriefingBuild(uint32_t button) {
  const uint32_t medium = kItemMedium | kItemSelectable;
  const int32_t px = 2 * kPanelX + 16, pw = kTextLayerWidth - 2 * kPanelX - 32;
  g_debrief = MenuScreen{};
  g_debrief.name = "debriefing";
  g_debrief.tileMap = "DBRFMENU";
  g_debrief.background = "\\MAP";
  g_debrief.enter = &DebriefingEnter;
  g_debrief.frame = &DebriefingFrame;
  g_debrief.tick = &DebriefTick;
  g_debrief.focus = g_debrief.defaultFocus = 29;
  g_debrief.helpLine = 31;
  g_debrief.selected = g_debrief.editItem = -1;
  g_debrief.caret = -1;
  std::vector<MenuItem>& it = g_debrief.items;
  it.clear();
  it.push_back(MenuItemMake(px, 16, pw, 36, medium | kItemCentred, "MISSION DEBRIEF", &PanelToggle));
  it.back().help = "Hide the Mission Debriefing windows";
  static const char* const kNames[13] = {"FLIGHT PATH", "WAYPOINTS", "PRIMARY", "SECONDARY", "ENEMY",
                                         "FRIENDLY",    "AIR",       "GROUND",  "MOBILE",    "SAM MEZ",
                                         "NAMES",       "GRID",      "SMALL ICONS"};
  static const char* const kHelps[13] = {"Toggle display of flight path",
                                         "Toggle display of waypoints",
                                         "Toggle display of primary targets",
                                         "Toggle display of secondary targets",
                                         "Toggle display of enemy objects",
                                         "Toggle display of friendly objects",
                                         "Toggle display of aircraft",
                                         "Toggle display of ground objects",
                                         "Toggle display of mobile ground objects",
                                         "Toggle display of SAM MEZ (Missile Engagement Zone)",
                                         "Toggle map names",
                                         "Toggle distance grid",
                                         "Toggle small icons"};
  for (int32_t i = 0; i < 13; ++i) {
    // Only the terminator is set here; PanelShow puts in the character on entry.
    g_d.glyph[i][1] = 0;
    it.push_back(MenuItemMake(px, 64 + 40 * i, 32, 36, medium, g_d.glyph[i], &FilterToggle));
    it.back().help = kHelps[i];
  }
  for (int32_t i = 0; i < 13; ++i) {
    it.push_back(MenuItemMake(px + 40, 64 + 40 * i, pw - 40, 36, medium | kItemForward, kNames[i]));
    it.back().help = kHelps[i];
    // A name has no action of its own and refers to its box: GRID is item 25 and links to box 12.
    it.back().link2 = i + 1;
  }
  it.push_back(MenuItemMake(px, 600, pw, 36, medium, "STATISTICS", &MissionStatsOpen));
  it.back().help = "Show statistics screen";
  it.push_back(MenuItemMake(px, 644, pw, 36, kItemMedium, nullptr));
  it.push_back(MenuItemMake(px, 724, pw, 44, (button & ~kItemLarge) | kItemMedium, "MISSION PLANNER", &DebriefingToPlanner));
  it.back().help = "Return to mission planner screen";
  it.push_back(MenuItemMake(px, 680, pw, 36, kItemMedium | kItemCentred, "MAP"));
  it.push_back(MenuItemMake(24, 760, 2 * kPanelX - 48, 180, kItemMedium, nullptr));
  it.push_back(MenuItemMake(px, 836, pw, 36, kItemMedium | kItemCentred, g_d.day));
  it.push_back(MenuItemMake(16, 8, 2 * kPanelX - 32, 40, kItemMedium, g_d.title));
  // A placeholder until DebriefingEnter puts in the real outcome.
  it.push_back(MenuItemMake(16, 48, 2 * kPanelX - 32, 40, kItemMedium, DebriefingOutcomeText(0)));
  // Down the panel 0 .. 13, 27, 28, 29 and round; up the other way.
  const int32_t order[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 27, 28, 29};
  const int32_t n = int32_t(sizeof order / sizeof order[0]);
  for (int32_t k = 0; k < n; ++k) {
    // From box 13 down leads to 27, past the names, and from 29 back to 0. Adding n before
    // subtracting 1 keeps the index from going negative at k = 0.
    it[size_t(order[k])].down = order[(k + 1) % n];
    it[size_t(order[k])].up = order[(k + n - 1) % n];
  }
  for (int32_t i = 14; i <= 26; ++i) it[size_t(i)].up = it[size_t(i)].down = -1;
  // Taken once the flags are final. The dirty bit is left out because PanelShow sets it itself.
  for (int32_t i = 0; i < 35; ++i) g_d.panelFlags[i] = it[size_t(i)].flags & ~kItemDirty;

  // The statistics popup.
  g_stats = MenuScreen{};
  g_stats.name = "statistics";
  g_stats.focus = g_stats.defaultFocus = 35;
  g_stats.helpLine = g_stats.selected = g_stats.editItem = -1;
  g_stats.caret = -1;
  std::vector<MenuItem>& st = g_stats.items;
  st.clear();
  st.push_back(MenuItemMake(176, 176, 544, 36, kItemMedium | kItemCentred, "STATISTICS"));
  struct Line {
    const char* label;
    bool heading;
  };
  static const Line kLines[] = {{"MISSION/FLIGHT NUMBER", false}, {"TIME IN AIR", false},
                                {"ALLIED LOSSES", true},          {"PILOTS", false},
                                {"PLANES", false},                {"GROUND UNITS", false},
                                {"ENEMY KILLS", true},            {"PRIMARY TARGETS", false},
                                {"FIGHTERS", false},              {"HELICOPTERS", false},
                                {"AIR TRANSPORTS", false},        {"AIR DEFENSES", false},
                                {"VEHICLES", false},              {"SHIPS", false},
                                {"BUILDINGS/STRUCTURES", false},  {"MISSILE ACCURACY", false},
                                {"BOMB ACCURACY", false},         {"GUNSHOT ACCURACY", false}};
  int32_t y = 224;
  // A heading adds one item and any other line two, label then value. So the first two values are
  // items 2 and 4, and after the ALLIED LOSSES heading PILOTS has its value at 7, as
  // MissionStatsFill expects.
  for (const Line& l : kLines) {
    st.push_back(MenuItemMake(l.heading ? 192 : 208, y, l.heading ? 512 : 304, 28, kItemMedium, l.label));
    if (!l.heading) st.push_back(MenuItemMake(512, y, 208, 28, kItemMedium, ""));
    y += 30;
  }
  // This becomes item 35, the popup's default focus.
  st.push_back(MenuItemMake(176, 776, 544, 40, medium | kItemCentred, "DONE", &StatsDone));
}
