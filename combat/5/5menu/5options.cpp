/*
 * Builds the options screen and keeps its values in step with the session. Three pages of menu
 * items are built once as templates; MenuStart binds their value fields to ints in the session or
 * in a small set of copies, and OptionsPageShow copies one page behind the four fixed items of the
 * screen. An action finds its value through StepGet, changes the bound int at once, then redraws
 * the item and traces the change. Leaving the screen writes the copies back and saves the session.
 * MenuStart has to bind before a page is shown, since the items on screen are copies that later
 * bindings do not reach.
 */
#include "5menu/5options.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "0kbd/0kbd.h"
#include "0net/0net.h"
#include "0trace/0trace.h"
#include "0vga/0vga.h"
#include "5menu/5cluster.h"
#include "5menu/5menudraw.h"
#include "5menu/5menuint.h"
#include "5netcomm/5netcomm.h"
#include "5session/5session.h"

const char* const kMenuBoxOn = "]";
const char* const kMenuBoxOff = "[";

namespace {

// In the order of the copied input device, 0 to 2; the session holds the same device one higher, 1
// to 3.
const char* kInputDevices[] = {"Mouse", "Keyboard", "Joystick"};
const char* kEnemySkill[] = {"Rookie", "Novice", "Average", "Veteran", "Ace"};
const char* kMeasurement[] = {"US Standard", "Metric"};
// Entry i stands for a limit of 5 * i kills, with 0 for no limit, so KillLimitShow indexes it with
// the value divided by 5.
const char* kKillLimits[] = {"Unlimited", "5", "10", "15", "20", "25", "30"};
const char* kNotAvailable = "Not available";

constexpr int kConnectionsMax = 10;
// Values the pages edit in a form that the session does not hold directly: a zero-based input
// device, a terrain detail starting at 0 and an index into the connection table. MenuStart fills
// them and MenuApplyOptions writes them back; the other bound options change the session itself as
// soon as they are stepped.
struct Copies {
  int32_t inputDevice = 1, inputDeviceCount = 2, objectDetail = 0, terrainDetail = 0, connection = 0;
  char names[kConnectionsMax][32] = {};
  // The strings of the NETWORK PROTOCOL field. The entries point into names or at a literal, so
  // both arrays have to live as long as the menu items that use them.
  const char* table[kConnectionsMax] = {};
  int32_t count = 0;
};
Copies g_copies;

// The glyphs of a check box and the texts shared by every field of a kind.
const char* kBoxOn = kMenuBoxOn;
const char* kBoxOff = kMenuBoxOff;
char g_hourText[8];
// Large enough for two ints of 11 characters each, the x between them and the terminator: 11 + 1 +
// 11 + 1 = 24.
char g_resolutionText[24];

// ---- the pages ----

enum { kPageGame, kPageGraphics, kPageSound, kPages };
// The template of one page. Stepping a value or changing a label on screen touches the copy in
// g_options, while the int behind it is shared through the value pointer.
struct Page {
  std::vector<MenuItem> items;  // screen indices from 4 on
  // Screen indices of the first and last selectable items, used to link the tabs and MAIN MENU to
  // the page; -1 when there is none.
  int32_t first, last;
  uint8_t tiles[15][22];
};
Page g_pages[kPages];
bool g_pagesBuilt = false;
MenuScreen g_options;
bool g_optionsBuilt = false;
int32_t g_page = 0;

// The page block's corner is at (448, 288) in item units: labels start a
// tile's edge further in.
constexpr int kLabelX = 480;
constexpr uint32_t kLabel = kItemMedium;
constexpr uint32_t kPress = kItemMedium | kItemSelectable | kItemOnPress;

// Appends rows to a page and links their items by screen index. The links come from the number of
// items added so far, so the order of the Add calls within a row is part of its meaning.
struct PageBuilder {
  std::vector<MenuItem>& items;
  // The 4 skips the three tabs and MAIN MENU, which come first on the screen: the first item of a
  // page gets index 4.
  int32_t At() const { return int32_t(items.size()) + 4; }  // the next screen index
  void Add(const MenuItem& it) { items.push_back(it); }
  void Heading(int x, int y, const char* text) { Add(MenuItemMake(x, y, 300, 40, kLabel, text)); }
  // A label and its box: the label, forwarded, toggles the box.
  void Box(int x, int y, int labelWidth, const char* text) {
    MenuItem label = MenuItemMake(x, y, labelWidth, 40, kLabel | kItemSelectable | kItemForward, text);
    // The label has not been added yet, so At() is its own index and the box follows it. Bind
    // later finds the box through this link.
    label.link2 = At() + 1;
    Add(label);
    MenuItem box = MenuItemMake(x + labelWidth + 10, y, 30, 40, kPress, kBoxOff, &ToggleAction);
    box.init = &ToggleInit;
    Add(box);
  }
  // A label, the left arrow, the value and the right arrow.
  void Choice(int x, int y, int labelWidth, int valueWidth, const char* text, MenuAction action,
              void (*init)(MenuItem*)) {
    MenuItem label = MenuItemMake(x, y, labelWidth, 40, kLabel, text);
    // For a row starting at index 4 the label is 4, the left arrow 5, the value 6 and the right
    // arrow 7, and the other three all link to 6. StepGet tells the arrows apart by whether they
    // come before or after the value, so this order must stay.
    label.link2 = At() + 2;
    Add(label);
    MenuItem left = MenuItemMake(x + labelWidth + 10, y, 30, 40, kPress, "^", action);
    left.link2 = At() + 1;
    Add(left);
    MenuItem value = MenuItemMake(x + labelWidth + 50, y, valueWidth, 40, kPress | kItemCentred, "", action);
    value.init = init;
    Add(value);
    MenuItem right = MenuItemMake(x + labelWidth + 60 + valueWidth, y, 30, 40, kPress, "_", action);
    right.link2 = At() - 1;
    Add(right);
  }
  // A label, the left arrow, the bar (hidden: drawn as an overlay) and the right arrow.
  void Slider(int x, int y, int labelWidth, const char* text) {
    MenuItem label = MenuItemMake(x, y, labelWidth, 40, kLabel, text);
    label.link2 = At() + 2;
    Add(label);
    MenuItem left = MenuItemMake(x + labelWidth + 10, y, 30, 40, kPress, "^", &SliderDown);
    left.link2 = At() + 1;
    Add(left);
    // Being hidden is also how OptionsBarsDraw recognises a bar. Its 128 by 16 units are 64 by 8
    // menu pixels, which the bitmap of 64 by 7 fits.
    MenuItem bar = MenuItemMake(x + labelWidth + 50, y + 12, 128, 16, kPress | kItemHidden, nullptr, &SliderAction);
    bar.init = &SliderInit;
    Add(bar);
    MenuItem right = MenuItemMake(x + labelWidth + 190, y, 30, 40, kPress, "_", &SliderUp);
    right.link2 = At() - 1;
    Add(right);
  }
};

// Keyboard links by position: left and right along a row, up and down to
// the nearest item of the next row that has a selectable one.
void PageLinks(Page& page, int32_t tab) {
  // Works on page positions and stores screen indices, hence the 4 added to each link. An item
  // with nothing above it leads up to its page's tab, one with nothing below leads down to MAIN
  // MENU at 3, and a row's ends have no link sideways.
  std::vector<MenuItem>& it = page.items;
  int n = int(it.size());
  auto selectable = [&](int i) { return (it[size_t(i)].flags & kItemSelectable) != 0; };
  page.first = page.last = -1;
  for (int i = 0; i < n; ++i) {
    MenuItem& a = it[size_t(i)];
    a.left = a.right = a.up = a.down = -1;
    if (!selectable(i)) continue;
    if (page.first < 0) page.first = i + 4;
    page.last = i + 4;
    int bestLeft = -1, bestRight = -1, bestUp = -1, bestDown = -1;
    // Ranks candidates above or below by the distance in y first and in x second. From a box at
    // the far right, the next row wins over later ones, and within that row the item nearest in x.
    auto better = [&](int cand, int best, int dy) {
      if (best < 0) return true;
      const MenuItem& c = it[size_t(cand)];
      const MenuItem& b = it[size_t(best)];
      int cdy = std::abs(c.y - a.y), bdy = std::abs(b.y - a.y);
      if (dy && cdy != bdy) return cdy < bdy;
      return std::abs(c.x - a.x) < std::abs(b.x - a.x);
    };
    for (int j = 0; j < n; ++j) {
      if (j == i || !selectable(j)) continue;
      const MenuItem& b = it[size_t(j)];
      // Only items with exactly the same y count as one row, so the two columns of the graphics
      // page join up where their rows share a height.
      if (b.y == a.y && b.x < a.x && (bestLeft < 0 || b.x > it[size_t(bestLeft)].x)) bestLeft = j;
      if (b.y == a.y && b.x > a.x && (bestRight < 0 || b.x < it[size_t(bestRight)].x)) bestRight = j;
      if (b.y < a.y && better(j, bestUp, 1)) bestUp = j;
      if (b.y > a.y && better(j, bestDown, 1)) bestDown = j;
    }
    a.left = bestLeft >= 0 ? bestLeft + 4 : -1;
    a.right = bestRight >= 0 ? bestRight + 4 : -1;
    a.up = bestUp >= 0 ? bestUp + 4 : tab;
    a.down = bestDown >= 0 ? bestDown + 4 : 3;
  }
}

// A page's decoration: a framed panel of 22 x 15 tiles.
void PageTiles(Page& page) {
  for (int r = 0; r < 15; ++r)
    for (int c = 0; c < 22; ++c) page.tiles[r][c] = uint8_t(r == 0 || c == 0 || r == 14 || c == 21 ? 3 : 2);
}

void PagesBuild() {
  // MenuStart, OptionsScreen and OptionsPageItems all come through here; a second build would
  // append every row again and shift the fixed indices.
  if (g_pagesBuilt) return;
  g_pagesBuilt = true;
  {
    PageBuilder b{g_pages[kPageGame].items};
    const int step = 40, y0 = 328;
    b.Choice(kLabelX, y0, 300, 240, "INPUT DEVICE", &ChoiceAction, &ChoiceInit);
    b.Choice(kLabelX, y0 + step, 300, 240, "ENEMY SKILL", &ChoiceAction, &ChoiceInit);
    const char* boxes[] = {"START ON RUNWAY", "EASY AIMING", "EASY LANDING", "NO WIND", "NO FADEOUTS", "NO TURBULENCE"};
    for (int k = 0; k < 6; ++k) b.Box(kLabelX, y0 + (2 + k) * step, 300, boxes[k]);
    b.Choice(kLabelX, y0 + 8 * step, 300, 240, "MEASUREMENT SYSTEM", &ChoiceAction, &ChoiceInit);
    b.Choice(kLabelX, y0 + 9 * step, 300, 240, "NETWORK PROTOCOL", &ChoiceAction, &ChoiceInit);
  }
  {
    PageBuilder b{g_pages[kPageGraphics].items};
    const int step = 46, y0 = 324, right = 816;
    // The indices noted beside these rows are relied on elsewhere: 6 is the resolution field and 9
    // to 14 are the low-resolution rows in ResolutionShow and the render mode code. Inserting or
    // moving a row means changing those numbers too.
    b.Choice(kLabelX, y0, 300, 240, "SCREEN RESOLUTION", &ResolutionAction, &ResolutionInit);  // 4-7
    b.Heading(kLabelX, y0 + step, "LO-RES EMULATION:");                                         // 8
    b.Box(kLabelX, y0 + 2 * step, 240, "BIG PIXELS");                                           // 9, 10
    b.Box(kLabelX, y0 + 3 * step, 240, "BLACK LINES");                                          // 11, 12
    b.Box(kLabelX, y0 + 4 * step, 240, "SCREEN PAGEFLIP");                                      // 13, 14
    b.Slider(kLabelX, y0 + 6 * step, 300, "OBJECT DETAIL");                                     // 15-18
    b.Slider(kLabelX, y0 + 7 * step, 300, "TERRAIN DETAIL");                                    // 19-22
    b.Heading(right, y0 + step, "TRANSPARENT:");                                                // 23
    b.Box(right, y0 + 2 * step, 240, "SMOKE");                                                  // 24, 25
    b.Box(right, y0 + 3 * step, 240, "SHADOWS");                                                // 26, 27
    b.Box(right, y0 + 4 * step, 240, "EXPLOSIONS");                                             // 28, 29
    b.Box(kLabelX, y0 + 5 * step, 240, "LENS-FLARES");                                          // 30, 31
    b.Box(right, y0 + 5 * step, 240, "PARTICLES");                                              // 32, 33
    b.Box(kLabelX, y0 + 8 * step, 240, "3DFX");                                                 // 34, 35
    // The generic toggle would only flip the int; this box also has to list the modes anew and
    // refresh the resolution field, so it gets its own action and init.
    MenuItem& box = g_pages[kPageGraphics].items[35 - 4];
    box.action = &RenderModeToggle;
    box.init = &RenderModeInit;
  }
  {
    PageBuilder b{g_pages[kPageSound].items};
    const int step = 50, y0 = 330;
    b.Box(kLabelX, y0, 300, "SOUND EFFECTS");
    b.Slider(kLabelX, y0 + step, 300, "SOUND VOLUME");
    b.Box(kLabelX, y0 + 2 * step, 300, "MUSIC");
    b.Slider(kLabelX, y0 + 3 * step, 300, "MUSIC VOLUME");
    b.Box(kLabelX, y0 + 4 * step, 300, "SPEECH");
    b.Slider(kLabelX, y0 + 5 * step, 300, "SPEECH VOLUME");
    b.Box(kLabelX, y0 + 6 * step, 300, "REVERSE STEREO");
    b.Box(kLabelX, y0 + 7 * step, 300, "MUTE");
  }
  for (int p = 0; p < kPages; ++p) {
    PageLinks(g_pages[p], p);
    PageTiles(g_pages[p]);
  }
}

// Finds a template item by its caption. The captions therefore serve as keys: changing one in
// PagesBuild without changing it in Bind, ValueItem or RowSelectable calls leaves the row unbound.
MenuItem* PageItem(int page, const char* label) {
  for (MenuItem& it : g_pages[page].items)
    if (it.label && std::strcmp(it.label, label) == 0) return &it;
  return nullptr;
}

// The item that holds a row's value: the box, the choice field or the bar.
MenuItem* ValueItem(int page, const char* label) {
  MenuItem* l = PageItem(page, label);
  // A link below 4 cannot lead to an item of the page, so a caption without a value row gives
  // null, and Bind then does nothing.
  if (!l || l->link2 < 4) return nullptr;
  return &g_pages[page].items[size_t(l->link2 - 4)];
}

// The trace names of the bound ints.
struct Binding {
  const int32_t* value;
  const char* name;
};
std::vector<Binding> g_names;

// Attaches an int to a row's value item. Null strings and a zero count leave what the item already
// has; for a slider the count is its highest value, for a choice the number of strings.
void Bind(int page, const char* label, int32_t* value, const char** strings = nullptr, int32_t count = 0,
          const char* name = nullptr) {
  MenuItem* v = ValueItem(page, label);
  if (!v) return;
  v->value = value;
  if (strings) v->strings = strings;
  if (count) v->count = count;
  if (name) g_names.push_back({value, name});
}

// Sets or clears both flags, so a row that was dimmed earlier recovers when called with dim false.
// A null item is accepted because the lookups may return one.
void Selectable(MenuItem* it, bool on, bool dim) {
  if (!it) return;
  it->flags = on ? it->flags | kItemSelectable : it->flags & ~kItemSelectable;
  it->flags = dim ? it->flags | kItemDimmed : it->flags & ~kItemDimmed;
}

// A choice row's field and its two arrows.
void RowSelectable(int page, const char* label, bool on) {
  MenuItem* l = PageItem(page, label);
  std::vector<MenuItem>& items = g_pages[page].items;
  if (!l) return;
  // link2 is the field's screen index: less 4 it is the field's place in the page, so less 5 is
  // the left arrow and less 3 the right one.
  for (int32_t i = l->link2 - 5; i <= l->link2 - 3; ++i)
    if (i >= 0 && i < int32_t(items.size())) Selectable(&items[size_t(i)], on, false);
}

// ---- the step of a value item ----

struct Step {
  MenuItem* focus;
  MenuItem* target;
  int32_t targetIndex;
  int32_t inc, dec;
};

// Works out which item a press changes and in which direction, from the focus of the current
// screen. An arrow links to its value and steps it by its side: the one after the value raises,
// the one before it lowers. Without a screen or a valid focus both items stay null, which the
// callers test.
Step StepGet() {
  Step st{nullptr, nullptr, -1, 0, 0};
  MenuScreen* s = MenuCurrentScreen();
  if (!s) return st;
  int n = int(s->items.size());
  int f = s->focus;
  if (f < 0 || f >= n) return st;
  st.focus = &s->items[size_t(f)];
  // A forwarding label keeps itself as the target, because its link names the item to activate and
  // not a value to step.
  int t = st.focus->link2 >= 0 && st.focus->link2 < n && !(st.focus->flags & kItemForward) ? st.focus->link2 : f;
  st.target = &s->items[size_t(t)];
  st.targetIndex = t;
  if (t == f) {
    bool left = MenuButtonDown(0), right = MenuButtonDown(1);
    st.inc = left ? 1 : 0;
    st.dec = right ? 1 : 0;
    // With no button held, as for a key press, the value goes up. With both held, inc and dec are
    // 1 and cancel out.
    if (!left && !right) st.inc = 1;
  } else if (f > t) {
    st.inc = 1;
  } else {
    st.dec = 1;
  }
  return st;
}

MenuItem* ScreenItem(int32_t i) {
  MenuScreen* s = MenuCurrentScreen();
  if (!s || i < 0 || i >= int(s->items.size())) return nullptr;
  return &s->items[size_t(i)];
}

void Changed(const MenuItem* target, int32_t index) {
  if (!target || !target->value) return;
  GameTrace("option", "%d %s %d", index, MenuOptionName(target->value), *target->value);
}

// Wraps a step at both ends, where the plain remainder of a negative number would stay negative:
// for 5 choices, -1 gives 4 and 5 gives 0. With no choices the result is 0 and there is no
// division.
int32_t Modulo(int32_t v, int32_t m) { return m > 0 ? ((v % m) + m) % m : 0; }

// A scenario field's count of choices; the unlocked count.
void ScenarioShow(MenuItem* it) {
  int32_t u = ScenarioUnlockedCount();
  // For a scenario field, link1 is the screen index of its picture, which shows another frame for
  // each slot, 4 frames apart: slot 2 starts at 8.
  MenuItem* picture = ScreenItem(it->link1);
  if (u <= 0) {
    // No scenario to offer: the field says so and stays where it is.
    it->label = ScenarioName(4);
    MenuItemInvalidate(it);
    return;
  }
  int32_t v = std::clamp(*it->value, 0, u - 1);
  *it->value = v;
  it->label = ScenarioName(v);
  if (picture) picture->normal = picture->highlighted = picture->selected = 4 * (ScenarioSlot(v) & 3);
  MenuItemInvalidate(it);
  MenuItemInvalidate(picture);
}

void HourShow(MenuItem* it) {
  std::snprintf(g_hourText, sizeof g_hourText, "%02d:00", *it->value);
  it->label = g_hourText;
  MenuItemInvalidate(it);
}

void WeatherShow(MenuItem* it) {
  const Session* s = SessionGet();
  *it->value = std::clamp(*it->value, 0, 2);
  // The names come from the session's days, so the same index can show another text once a
  // different scenario is loaded.
  it->label = s ? s->days[*it->value].name : "";
  MenuItemInvalidate(it);
}

void KillLimitShow(MenuItem* it) {
  // Division drops any remainder, so a stored 12 shows as 10; the clamp keeps the index within 0
  // to 6.
  it->label = kKillLimits[std::clamp(*it->value, 0, 30) / 5];
  MenuItemInvalidate(it);
}

// The low-resolution rows follow the render mode and the mode's size.
void ResolutionShow(MenuItem* it) {
  int32_t m = VideoModeCount();
  VideoModeSizeEntry size = VideoModeSize(*it->value);
  std::snprintf(g_resolutionText, sizeof g_resolutionText, "%dx%d", size.width, size.height);
  it->label = m > 0 ? g_resolutionText : "";
  MenuItemInvalidate(it);
  const Session* s = SessionGet();
  bool card = s && s->eRenderMode == SESSION_RENDER_MODE_3DFX;
  // With the card these rows are dimmed and cannot be selected. Otherwise both flags are restored
  // first, so that a change of mode undoes the dimming of the previous one.
  for (int i = 9; i <= 14; ++i) {
    MenuItem* row = ScreenItem(i);
    if (!row) continue;
    Selectable(row, !card, card);
    MenuItemInvalidate(row);
  }
  // Below 640 x 400, BIG PIXELS and BLACK LINES are dimmed but stay selectable: 320 x 200 dims
  // them, 640 x 480 does not. SCREEN PAGEFLIP, 13 and 14, is not affected.
  if (!card && (size.width < 640 || size.height < 400))
    for (int i = 9; i <= 12; ++i)
      if (MenuItem* row = ScreenItem(i)) row->flags |= kItemDimmed;
}

// Lists the modes of the current render mode. Whatever changes eRenderMode has to call this before
// it uses a mode count or index, since an index means nothing in the other list.
void ModesBuild() {
  const Session* s = SessionGet();
  VideoEnumModes(s && s->eRenderMode == SESSION_RENDER_MODE_3DFX);
}

}  // namespace

// ---- start-up ----

void MenuStart() {
  PagesBuild();
  Session* s = SessionGet();
  if (!s) return;
  // The bindings are added again below, so a second start must not leave duplicates in the list.
  g_names.clear();
  // 1. The render mode and its modes.
  bool card = Video3dfxAvailable();
  if (card) {
    // A mode stored for the card's own list stays the player's choice; one
    // of the display's list means nothing there and becomes the first.
    if (s->eRenderMode != SESSION_RENDER_MODE_3DFX) s->nCurrentScreenMode = 0;
    s->eRenderMode = SESSION_RENDER_MODE_3DFX;
  } else {
    s->eRenderMode = 0;
  }
  s->has3dfx = card ? 1 : 0;
  ModesBuild();
  // The range can be checked only after the modes have been listed for the render mode chosen
  // above.
  if (s->nCurrentScreenMode < 0 || s->nCurrentScreenMode >= VideoModeCount()) s->nCurrentScreenMode = 0;
  // 2. The sliders that show a value of their own.
  g_copies.objectDetail = s->nCurrentObjectDetail;
  // The slider runs from 0 to 292 for a session value of 110 to 402; MenuApplyOptions adds the 110
  // again.
  g_copies.terrainDetail = s->nCurrentTerrainDetail - 110;
  // 3. The input device: without a joystick the joystick is not offered.
  g_copies.inputDeviceCount = JoyPresent() ? 3 : 2;
  switch (s->eInputDevice) {
    case 1:
      g_copies.inputDevice = 0;
      break;
    case 2:
      g_copies.inputDevice = 1;
      break;
    case 3:
      if (g_copies.inputDeviceCount == 3) {
        g_copies.inputDevice = 2;
        break;
      }
      // A stored joystick that is not present ends up as the keyboard, like any unknown value, and
      // the session is corrected as well as the copy.
      [[fallthrough]];
    default:
      s->eInputDevice = 2;
      g_copies.inputDevice = 1;
      break;
  }
  // 4. The connections offered.
  g_copies.connection = 0;
  g_copies.count = 0;
  const char* const* list = NetConnectionList();
  if (!list) {
    // Without a connection list the row still shows one entry, but its field and arrows cannot be
    // reached and the network is turned off.
    s->isNetworkOn = 0;
    g_copies.table[0] = kNotAvailable;
    g_copies.count = 1;
    RowSelectable(kPageGame, "NETWORK PROTOCOL", false);
    NetDisable();
    NetMarkClosed();
  } else {
    for (int i = 0; list[i] && g_copies.count < kConnectionsMax; ++i) {
      char* slot = g_copies.names[g_copies.count];
      std::snprintf(slot, sizeof g_copies.names[0], "%s", list[i]);
      if (char* cut = std::strstr(slot, " For DirectPlay")) *cut = 0;
      g_copies.table[g_copies.count] = slot;
      // The session may hold the full name or the shortened one that MenuApplyOptions stores, so
      // either counts as a match. Without a match, the first connection stays selected.
      if (std::strcmp(list[i], s->network) == 0 || std::strcmp(slot, s->network) == 0)
        g_copies.connection = g_copies.count;
      ++g_copies.count;
    }
    if (g_copies.count == 0) g_copies.table[g_copies.count++] = kNotAvailable;
    NetSelectConnection(list[g_copies.connection]);
    s->isNetworkOn = 1;
    RowSelectable(kPageGame, "NETWORK PROTOCOL", true);
  }
  // 5. The "3DFX" box is offered only with the card.
  {
    // The label and its box are switched together, or the label would still forward a press to a
    // box that is not offered.
    MenuItem* label = PageItem(kPageGraphics, "3DFX");
    MenuItem* box = ValueItem(kPageGraphics, "3DFX");
    Selectable(label, card, !card);
    Selectable(box, card, !card);
  }
  // 6. The bindings.
  Bind(kPageGame, "INPUT DEVICE", &g_copies.inputDevice, kInputDevices, g_copies.inputDeviceCount, "inputDevice");
  // The items keep these addresses, so the session must stay where it is as long as the menus run.
  // Options bound to it directly take effect in the session with each step.
  Bind(kPageGame, "ENEMY SKILL", &s->eDifficulty, kEnemySkill, 5, "eDifficulty");
  Bind(kPageGame, "START ON RUNWAY", &s->isOnlyRunwayStartPoint, nullptr, 0, "isOnlyRunwayStartPoint");
  Bind(kPageGame, "EASY AIMING", &s->isEasyAiming, nullptr, 0, "isEasyAiming");
  Bind(kPageGame, "EASY LANDING", &s->isEasyLanding, nullptr, 0, "isEasyLanding");
  Bind(kPageGame, "NO WIND", &s->isNoWind, nullptr, 0, "isNoWind");
  Bind(kPageGame, "NO FADEOUTS", &s->isNoFadeOuts, nullptr, 0, "isNoFadeOuts");
  Bind(kPageGame, "NO TURBULENCE", &s->isNoTurbulence, nullptr, 0, "isNoTurbulence");
  Bind(kPageGame, "MEASUREMENT SYSTEM", &s->isMetric, kMeasurement, 2, "isMetric");
  Bind(kPageGame, "NETWORK PROTOCOL", &g_copies.connection, g_copies.table, g_copies.count, "connection");
  Bind(kPageGraphics, "SCREEN RESOLUTION", &s->nCurrentScreenMode, nullptr, 0, "nCurrentScreenMode");
  Bind(kPageGraphics, "BIG PIXELS", &s->isScreenHalfSize, nullptr, 0, "isScreenHalfSize");
  Bind(kPageGraphics, "BLACK LINES", &s->isScreenEveryLine, nullptr, 0, "isScreenEveryLine");
  Bind(kPageGraphics, "SCREEN PAGEFLIP", &s->isPageFlip, nullptr, 0, "isPageFlip");
  Bind(kPageGraphics, "OBJECT DETAIL", &g_copies.objectDetail, nullptr, 100, "objectDetail");
  Bind(kPageGraphics, "TERRAIN DETAIL", &g_copies.terrainDetail, nullptr, 292, "terrainDetail");
  Bind(kPageGraphics, "SMOKE", &s->isTransparentTrail, nullptr, 0, "isTransparentTrail");
  Bind(kPageGraphics, "SHADOWS", &s->isTransparentShadow, nullptr, 0, "isTransparentShadow");
  Bind(kPageGraphics, "EXPLOSIONS", &s->isTransparentFireBall, nullptr, 0, "isTransparentFireBall");
  Bind(kPageGraphics, "LENS-FLARES", &s->isEnableLensFlares, nullptr, 0, "isEnableLensFlares");
  Bind(kPageGraphics, "PARTICLES", &s->isShowParticles, nullptr, 0, "isShowParticles");
  Bind(kPageGraphics, "3DFX", &s->eRenderMode, nullptr, 0, "eRenderMode");
  Bind(kPageSound, "SOUND EFFECTS", &s->isSoundOn, nullptr, 0, "isSoundOn");
  Bind(kPageSound, "SOUND VOLUME", &s->nSFXVolume, nullptr, 256, "nSFXVolume");
  Bind(kPageSound, "MUSIC", &s->isCDOn, nullptr, 0, "isCDOn");
  Bind(kPageSound, "MUSIC VOLUME", &s->nMusicVolume, nullptr, 256, "nMusicVolume");
  Bind(kPageSound, "SPEECH", &s->isSpeech, nullptr, 0, "isSpeech");
  Bind(kPageSound, "SPEECH VOLUME", &s->nSpeechVolume, nullptr, 256, "nSpeechVolume");
  Bind(kPageSound, "REVERSE STEREO", &s->isReverseStereo, nullptr, 0, "isReverseStereo");
  Bind(kPageSound, "MUTE", &s->isMute, nullptr, 0, "isMute");
  // The values other screens bind to their own value items.
  for (Binding b : {Binding{&s->nQuickStartHour, "nQuickStartHour"}, Binding{&s->nQuickStartDay, "nQuickStartDay"},
                    Binding{&s->isQuickStartGunsOnly, "isQuickStartGunsOnly"},
                    Binding{&s->nQuickStartScenario, "nQuickStartScenario"}, Binding{&s->nNetworkHour, "nNetworkHour"},
                    Binding{&s->nNetworkDay, "nNetworkDay"}, Binding{&s->isNetworkGunsOnly, "isNetworkGunsOnly"},
                    Binding{&s->nNetworkScenario, "nNetworkScenario"},
                    Binding{&s->nNetworkNumberOfKills, "nNetworkNumberOfKills"}})
    g_names.push_back(b);
  GameTrace("option", "start input %d of %d connection %d of %d render %d mode %d", g_copies.inputDevice,
            g_copies.inputDeviceCount, g_copies.connection, g_copies.count, s->eRenderMode, s->nCurrentScreenMode);
}

// Writes the copies back to the session and selects the connection. OptionsDone calls it before
// saving, as otherwise the file would miss these changes.
void MenuApplyOptions() {
  Session* s = SessionGet();
  if (!s) return;
  s->nCurrentObjectDetail = g_copies.objectDetail;
  s->nCurrentTerrainDetail = g_copies.terrainDetail + 110;
  if (g_copies.inputDevice >= 0 && g_copies.inputDevice <= 2) s->eInputDevice = g_copies.inputDevice + 1;
  const char* const* list = NetConnectionList();
  // The table was filled from the list in order and without gaps, so the same index names the
  // entry in both. If the network is off or the index out of range, the stored name is emptied and
  // the network disabled.
  if (s->isNetworkOn && list && g_copies.connection >= 0 && g_copies.connection < g_copies.count) {
    std::snprintf(s->network, sizeof s->network, "%s", g_copies.table[g_copies.connection]);
    NetSelectConnection(list[g_copies.connection]);
  } else {
    s->network[0] = 0;
    NetDisable();
  }
}

MenuValueStep MenuValueStepGet() {
  Step st = StepGet();
  return {st.focus, st.target, st.targetIndex, st.inc, st.dec};
}

MenuOptionCopies MenuOptionCopiesGet() {
  return {g_copies.inputDevice,   g_copies.inputDeviceCount, g_copies.objectDetail, g_copies.terrainDetail,
          g_copies.connection,    g_copies.count,            g_copies.table};
}

// Compares addresses, not values: two options that both hold 1 still get their own names. An int
// that was never bound gives a dash.
const char* MenuOptionName(const int32_t* value) {
  for (const Binding& b : g_names)
    if (b.value == value) return b.name;
  return "-";
}

// ---- value items ----

void ToggleAction(int32_t* result, Task*) {
  // Takes the focus and not the target, so the box itself has to hold the focus. A label has no
  // value and would be left alone. The flip changes the lowest bit only, which suits ints that
  // hold 0 or 1.
  Step st = StepGet();
  MenuItem* it = st.focus;
  if (it && it->value) {
    *it->value ^= 1;
    it->label = *it->value ? kBoxOn : kBoxOff;
    MenuItemInvalidate(it);
    MenuScreen* s = MenuCurrentScreen();
    Changed(it, s ? s->focus : -1);
  }
  *result = 1;
}

void ToggleInit(MenuItem* it) {
  if (it->value) it->label = *it->value ? kBoxOn : kBoxOff;
}

void ChoiceAction(int32_t* result, Task*) {
  Step st = StepGet();
  MenuItem* t = st.target;
  if (t && t->value) {
    // No choices (a count of 0 or less): nothing to show, nothing to step.
    if (t->count <= 0 || !t->strings) {
      *t->value = 0;
      t->label = nullptr;
    } else {
      *t->value = Modulo(*t->value + st.inc - st.dec, t->count);
      t->label = t->strings[*t->value];
    }
    MenuItemInvalidate(t);
    Changed(t, st.targetIndex);
  }
  *result = 1;
}

// Brings a stored value into range before it is used as an index. The remainder is taken unsigned,
// so a negative value also lands between 0 and count - 1.
void ChoiceInit(MenuItem* it) {
  if (!it->value) return;
  if (it->count <= 0 || !it->strings) {
    *it->value = 0;
    it->label = nullptr;
    return;
  }
  *it->value = int32_t(uint32_t(*it->value) % uint32_t(it->count));
  it->label = it->strings[*it->value];
}

namespace {
// One step is the share of the range that 4 units of the bar stand for. A bar of 128 units has 32
// such steps: a volume of 256 moves by 8, the terrain's 292 by 9 and the object detail's 100 by 3.
int32_t SliderStep(const MenuItem& t) { return t.count / std::max(1, t.width / 4); }
// Takes only the target from StepGet and the direction from its caller. Unlike the choices, a
// slider stops at 0 and at its count instead of wrapping.
void SliderMove(int32_t sign) {
  Step st = StepGet();
  MenuItem* t = st.target;
  if (!t || !t->value) return;
  *t->value = std::clamp(*t->value + sign * SliderStep(*t), 0, std::max(0, t->count));
  MenuItemInvalidate(t);
  Changed(t, st.targetIndex);
}
}  // namespace

void SliderDown(int32_t* result, Task*) {
  SliderMove(-1);
  *result = 1;
}

void SliderUp(int32_t* result, Task*) {
  SliderMove(1);
  *result = 1;
}

void SliderAction(int32_t* result, Task*) {
  bool left = MenuButtonDown(0), right = MenuButtonDown(1);
  // On the bar itself the right button raises the value and the left one lowers it; both together
  // leave it, and a key press raises it.
  SliderMove(left || right ? int32_t(right) - int32_t(left) : 1);
  *result = 1;
}

void SliderInit(MenuItem* it) {
  if (it->value) *it->value = std::clamp(*it->value, 0, std::max(0, it->count));
}

// A stored hour outside the day is clamped here, while HourAction wraps from 23 to 0 and from 0 to
// 23.
void HourInit(MenuItem* it) {
  if (!it->value) return;
  *it->value = std::clamp(*it->value, 0, 23);
  HourShow(it);
}

void HourAction(int32_t* result, Task*) {
  Step st = StepGet();
  if (st.target && st.target->value) {
    *st.target->value = Modulo(*st.target->value + st.inc - st.dec, 24);
    HourShow(st.target);
    Changed(st.target, st.targetIndex);
  }
  *result = 1;
}

void WeatherFieldInit(MenuItem* it) {
  if (it->value) WeatherShow(it);
}

void WeatherFieldAction(int32_t* result, Task*) {
  Step st = StepGet();
  if (st.target && st.target->value) {
    *st.target->value = Modulo(*st.target->value + st.inc - st.dec, 3);
    WeatherShow(st.target);
    Changed(st.target, st.targetIndex);
  }
  *result = 1;
}

void ScenarioValueInit(MenuItem* it) {
  if (it->value) ScenarioShow(it);
}

void ScenarioValueAction(int32_t* result, Task*) {
  *result = 1;
  // The result is set before this point because the method can return early. With nothing unlocked
  // it leaves the value alone, as ScenarioShow does.
  Step st = StepGet();
  MenuItem* t = st.target;
  if (!t || !t->value) return;
  int32_t u = ScenarioUnlockedCount();
  if (u <= 0) return;
  *t->value = Modulo(*t->value + st.inc - st.dec, u);
  ScenarioShow(t);
  char dir[16];
  // The slot picks the data directory: slot 2 gives "S2\". The weather field can be refreshed only
  // after this load, because its names depend on the scenario.
  std::snprintf(dir, sizeof dir, "S%1d\\", ScenarioSlot(*t->value) & 3);
  ClusterLoad(dir);
  // The weather field of the same screen names the new scenario's days.
  if (MenuItem* weather = ScreenItem(t->count)) {
    // In a scenario item the count is not a number of choices but the screen index of the weather
    // field. Running its init again fetches the name and clamps the day.
    if (weather->init) weather->init(weather);
    MenuItemInvalidate(weather);
  }
  Changed(t, st.targetIndex);
}

void KillLimitInit(MenuItem* it) {
  Session* s = SessionGet();
  if (!s) return;
  // The item binds itself to the session here, so a screen that uses this field needs no Bind call
  // for it.
  it->value = &s->nNetworkNumberOfKills;
  *it->value = std::clamp(*it->value, 0, 30);
  KillLimitShow(it);
}

void KillLimitAction(int32_t* result, Task*) {
  Step st = StepGet();
  Session* s = SessionGet();
  if (st.target && s) {
    // Steps by 5 through 0 to 30 and wraps at 35: from 30 up, 30 + 5 + 35 = 70 gives 0, and from 0
    // down, 0 - 5 + 35 = 30.
    st.target->value = &s->nNetworkNumberOfKills;
    *st.target->value = Modulo(*st.target->value + 5 * (st.inc - st.dec) + 35, 35);
    KillLimitShow(st.target);
    Changed(st.target, st.targetIndex);
  }
  *result = 1;
}

void ResolutionAction(int32_t* result, Task*) {
  Step st = StepGet();
  if (st.target && st.target->value) {
    *st.target->value = Modulo(*st.target->value + st.inc - st.dec, VideoModeCount());
    ResolutionShow(st.target);
    Changed(st.target, st.targetIndex);
  }
  *result = 1;
}

void ResolutionInit(MenuItem* it) {
  if (!it->value) return;
  *it->value = Modulo(*it->value, VideoModeCount());
  ResolutionShow(it);
}

// Switches between the display's modes and the card's. The mode index goes back to 0 and the list
// is rebuilt before the resolution field is refreshed, so that the field never shows a size from
// the old list.
void RenderModeToggle(int32_t* result, Task*) {
  *result = 1;
  Session* s = SessionGet();
  MenuScreen* sc = MenuCurrentScreen();
  if (!s || !sc) return;
  s->eRenderMode = s->eRenderMode == 0 ? SESSION_RENDER_MODE_3DFX : 0;
  s->nCurrentScreenMode = 0;
  ModesBuild();
  MenuItem* box = ScreenItem(sc->focus);
  if (box) {
    box->label = s->eRenderMode ? kBoxOn : kBoxOff;
    MenuItemInvalidate(box);
  }
  if (MenuItem* res = ScreenItem(6)) ResolutionInit(res);
  GameTrace("option", "%d eRenderMode %d", sc->focus, s->eRenderMode);
}

void RenderModeInit(MenuItem* it) {
  const Session* s = SessionGet();
  if (!s) return;
  ModesBuild();
  it->label = s->eRenderMode ? kBoxOn : kBoxOff;
  // The resolution field at 6 comes earlier on the page and its init has already run, so it is
  // refreshed again for the list just built.
  if (MenuItem* res = ScreenItem(6)) ResolutionInit(res);
}

// ---- the options screen ----

namespace {

void OptionsBarsDraw(int32_t* result, Task*);

// Replaces the page part of the screen. The order matters: all items are in place before the first
// init runs, because some inits reach other items by index. Pointers into o.items from before the
// call may no longer hold, since the insertion can move the items.
void OptionsPageShow(int32_t p) {
  MenuScreen& o = g_options;
  Page& page = g_pages[p];
  g_page = p;
  MenuEditEnd();
  MenuBuffers& d = MenuDraw();
  for (int r = 0; r < 15; ++r)
    for (int c = 0; c < 22; ++c) d.tileMap[(9 + r) * kMenuCellsX + 14 + c] = page.tiles[r][c];
  // The panel starts at tile column 14 and row 9; with tiles of 16 pixels that is (224, 144) and a
  // size of 352 x 240. The text layer is cleared over the same area in item units, which are twice
  // as fine.
  MenuMarkDirty(224, 144, 352, 240);
  // Drops the previous page and keeps the three tabs and MAIN MENU at 0 to 3.
  o.items.resize(4);
  o.items.insert(o.items.end(), page.items.begin(), page.items.end());
  MenuTextClear(2 * 224, 2 * 144, 2 * 352, 2 * 240);
  for (size_t i = 4; i < o.items.size(); ++i) {
    MenuItem& it = o.items[i];
    if (it.init) it.init(&it);
    it.flags &= ~kItemHighlighted;
    MenuItemInvalidate(&it);
  }
  // The pages differ in length, so a focus from a longer one may lie past the end of this one; it
  // falls back to MAIN MENU.
  if (o.focus >= int(o.items.size())) o.focus = 3;
  MenuKeyboardFocusSet(3);
  // Closes the vertical ring for this page: each tab leads down to its first item, MAIN MENU leads
  // up to its last one and down to the open page's tab.
  for (int i = 0; i < 3; ++i) o.items[size_t(i)].down = page.first;
  o.items[3].up = page.last;
  o.items[3].down = p;
  GameTrace("menu", "options page %d", p);
}

void OptionsEnter(int32_t* result, Task* menu) {
  // Esc leaves through OptionsDone, so it applies and saves the changes just as MAIN MENU does.
  MenuEscSet(&OptionsDone);
  OptionsPageShow(kPageGame);
  MenuOverlayClear();
  OptionsBarsDraw(result, menu);
}

// One bitmap for each bar on the screen; the sliders of a page are far fewer than the 8 provided,
// and further ones would not be drawn.
uint8_t g_bars[8][64 * 7];

void OptionsBarsDraw(int32_t* result, Task*) {
  MenuScreen& o = g_options;
  int k = 0;
  for (MenuItem& it : o.items) {
    if (!(it.flags & kItemHidden) || !it.value || k >= 8) continue;
    MenuBarBitmap(g_bars[k], 64, 7, *it.value, it.count, (it.flags & kItemHighlighted) != 0);
    // Item units are halved to menu pixels, so a bar at x = 830 is drawn from 416, one pixel in
    // from its edge.
    MenuOverlayAdd(it.x / 2 + 1, it.y / 2, 64, 7, g_bars[k], 64, false, true);
    ++k;
  }
  *result = 1;
}

void PageAction(int32_t p, int32_t* result, Task* menu) {
  OptionsPageShow(p);
  // The bars of the page just left are removed before those of the new one are added.
  MenuOverlayClear();
  OptionsBarsDraw(result, menu);
}

}  // namespace

void OptionsGamePage(int32_t* r, Task* t) { PageAction(kPageGame, r, t); }
void OptionsGraphicsPage(int32_t* r, Task* t) { PageAction(kPageGraphics, r, t); }
void OptionsSoundPage(int32_t* r, Task* t) { PageAction(kPageSound, r, t); }

void OptionsDone(int32_t* result, Task* menu) {
  // Gives Esc back to the ordinary handler, so that the next screen does not run this exit again.
  MenuEscSet(&MenuBack);
  MenuApplyOptions();
  // The changes are kept at once, not only at the program's end.
  if (Session* s = SessionGet()) SessionSave(s);
  MenuOverlayClear();
  MenuBack(result, menu);
}

MenuScreen* OptionsScreen() {
  PagesBuild();
  // Later calls return the same screen, with the page and focus it was left with; OptionsEnter
  // then opens the game page again.
  if (g_optionsBuilt) return &g_options;
  g_optionsBuilt = true;
  MenuScreen& o = g_options;
  o.name = "options";
  o.tileMap = "OPTSMENU";
  o.focus = o.defaultFocus = 3;
  o.selected = o.editItem = o.caret = o.helpLine = -1;
  o.sheetWidth = 40;
  o.sheetHeight = 30;
  o.enter = &OptionsEnter;
  o.frame = &OptionsBarsDraw;
  const uint32_t tab = kItemMedium | kItemCentred | kItemSelectable;
  // The first three items have the same indices as their pages, which PageLinks and
  // OptionsPageShow use to lead back to the tab; MAIN MENU must stay at 3.
  o.items.push_back(MenuItemMake(448, 224, 224, 48, tab, "GAME", &OptionsGamePage));
  o.items.push_back(MenuItemMake(688, 224, 224, 48, tab, "GRAPHICS", &OptionsGraphicsPage));
  o.items.push_back(MenuItemMake(928, 224, 224, 48, tab, "SOUND", &OptionsSoundPage));
  o.items.push_back(
      MenuItemMake(544, 800, 512, 60, kItemLarge | kItemCentred | kItemSelectable, "MAIN MENU", &OptionsDone));
  // Each row gives up, left and right for one tab, going round at the ends: GAME has GRAPHICS on
  // its right and SOUND on its left. The way down depends on the page and is set when one is
  // shown.
  const int32_t links[3][3] = {{3, 2, 1}, {3, 0, 2}, {3, 1, 0}};
  for (int i = 0; i < 3; ++i) {
    o.items[size_t(i)].up = links[i][0];
    o.items[size_t(i)].left = links[i][1];
    o.items[size_t(i)].right = links[i][2];
  }
  return &g_options;
}

void OptionsShow(int32_t*, Task*) { MenuShowScreen(OptionsScreen()); }

// Gives the template items, with their bindings but without the labels that the inits set on the
// screen's copies. A page number out of range is clamped to the nearest page.
const std::vector<MenuItem>& OptionsPageItems(int32_t page) {
  PagesBuild();
  return g_pages[std::clamp(page, 0, kPages - 1)].items;
}
