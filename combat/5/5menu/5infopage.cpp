/*
 * Loads a cluster's information script into one shared record and shows it in a popup of five
 * tabs, a text and a picture. InfoLoad runs the script, whose DefineInfo command fills the record
 * and the tabs, then opens the popup and paints its frame; picking a tab swaps text and picture.
 * Separately, ClusterSnapshot stores the clusters' availability and quota state,
 * ClusterChangesCollect queues those that differ from it, and InfoQueueNext takes one entry per
 * call. Item labels point into the shared record, so a new load changes what they show.
 */
#include "5menu/5infopage.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "0file/0file.h"
#include "0kbd/0kbd.h"
#include "0script/0script.h"
#include "0trace/0trace.h"
#include "5menu/5cluster.h"
#include "5menu/5menudraw.h"
#include "5menu/5menuint.h"
#include "5menu/5planner.h"
#include "5session/5phraselib.h"
#include "5session/5session.h"

namespace {

InfoRecord g_info{};
MenuScreen g_infoPopup;
bool g_built = false;
constexpr int kPictureWidth = 368, kPictureHeight = 208;
std::vector<uint8_t> g_picture;

// Change tracking: what was last known of each cluster, and the queue.
int32_t g_knownAvailable[kClusterMax], g_knownQuota[kClusterMax];
// A collection adds at most one entry per cluster, so kClusterMax entries are enough.
InfoQueueEntry g_queue[kClusterMax];
// A count of -1 means no collection since the snapshot, 0 one that found no change; InfoQueueNext
// does nothing for either.
int32_t g_queueCount = -1, g_queueRead = 0;

constexpr uint32_t kTab = kItemMedium | kItemCentred;

// The push order fixes the indexes that the other functions use: tabs 0 to 4, DONE 5, text 6,
// title 7, picture 8. Inserting an item means changing them all.
void Build() {
  if (g_built) return;
  g_built = true;
  MenuScreen& p = g_infoPopup;
  p = MenuScreen{};
  p.name = "info";
  p.focus = p.selected = p.editItem = p.defaultFocus = p.caret = p.helpLine = -1;
  for (int k = 0; k < 5; ++k) {
    MenuItem tab = MenuItemMake(72 + 160 * k, 100, 144, 56, kTab, nullptr, &InfoPagePick);
    tab.left = k ? k - 1 : -1;
    tab.right = k < 4 ? k + 1 : -1;
    tab.down = 5;
    tab.up = 5;
    p.items.push_back(tab);
  }
  MenuItem done = MenuItemMake(352, 836, 192, 44, kItemMedium | kItemCentred | kItemSelectable, "DONE", &InfoPagesDone);
  done.up = done.down = 0;
  p.items.push_back(done);
  p.items.push_back(MenuItemMake(64, 620, 768, 208, kItemMedium, nullptr));  // the text
  MenuItem title = MenuItemMake(64, 160, 768, 32, kItemMedium | kItemCentred, g_info.title);
  title.normal = 1;
  p.items.push_back(title);
  // Item sizes are twice the picture's pixels: 368 by 208 becomes 736 by 416.
  MenuItem picture = MenuItemMake(96, 192, 2 * kPictureWidth, 2 * kPictureHeight, kItemPicture, nullptr);
  p.items.push_back(picture);
}

// Script command handler: the reads must follow the order of the arguments in the file, as they
// share one cursor. Build comes first because the tabs are changed here, possibly before the popup
// was ever opened.
int32_t DefineInfo(Script* script, ScriptSymbol*, const char*& cursor) {
  Build();
  InfoRecord& r = g_info;
  ScriptReadString(r.title, cursor, int(sizeof r.title), script);
  ScriptReadString(r.available, cursor, int(sizeof r.available), script);
  ScriptReadString(r.change, cursor, int(sizeof r.change), script);
  PhraseGetText(r.title, int(sizeof r.title));
  PhraseGetText(r.available, int(sizeof r.available));
  PhraseGetText(r.change, int(sizeof r.change));
  int32_t count = ScriptReadInt(script, cursor);
  for (int k = 0; k < 5; ++k) {
    MenuItem& tab = g_infoPopup.items[size_t(k)];
    tab.flags &= ~(kItemSelectable | kItemHighlighted);
    tab.label = nullptr;
  }
  // A file without pages clears the five slots, so that nothing of the
  // previous cluster shows (and the popup closes on the empty picture).
  std::memset(r.pages, 0, sizeof r.pages);
  // Only five page slots exist, so a count outside 1 to 5 is taken as no pages and none of the
  // page strings are read.
  if (count < 1 || count > 5) count = 0;
  r.pageCount = count;
  for (int k = 0; k < count; ++k) {
    InfoPage& page = r.pages[k];
    ScriptReadString(page.picture, cursor, int(sizeof page.picture), script);
    ScriptReadString(page.tab, cursor, int(sizeof page.tab), script);
    ScriptReadString(page.text, cursor, int(sizeof page.text), script);
    PhraseGetText(page.tab, int(sizeof page.tab));
    PhraseGetText(page.text, int(sizeof page.text));
    MenuItem& tab = g_infoPopup.items[size_t(k)];
    tab.flags |= kItemSelectable;
    tab.label = page.tab;
  }
  return 1;
}

// Cells are 16 pixels square; positions outside the menu's grid are ignored.
void SetTile(int column, int row, uint8_t tile) {
  if (column < 0 || row < 0 || column >= kMenuCellsX || row >= kMenuCellsY) return;
  MenuDraw().tileMap[row * kMenuCellsX + column] = tile;
  MenuMarkDirty(16 * column, 16 * row, 16, 16);
}

// Tab k covers columns 2 + 5k .. 6 + 5k of rows 3 and 4.
void TabTiles(int k, int state) {
  // The state is 0 for a tab without a page, 1 for one that can be picked and 2 for the current
  // one.
  static const uint8_t kTop[3][5] = {{0, 0, 0, 0, 0}, {50, 51, 52, 53, 54}, {46, 47, 2, 48, 49}};
  static const uint8_t kBottom[3] = {2, 2, 6};
  for (int c = 0; c < 5; ++c) {
    SetTile(2 + 5 * k + c, 3, kTop[state][c]);
    SetTile(2 + 5 * k + c, 4, kBottom[state]);
  }
}

// Columns 2 and 26 are the outer ends of the first and last tab. TabTiles writes these cells too,
// so this has to run after it.
void TabEnds() {
  SetTile(2, 4, g_info.current == 0 ? 5 : 1);
  SetTile(26, 4, g_info.current == 4 ? 7 : 3);
}

void FrameTiles() {
  MenuMarkDirty(16, 48, 416, 400);
  // The border and the filling go down first; the tabs then overwrite part of rows 3 and 4, and
  // TabEnds corrects their outer cells last.
  for (int r = 0; r < 25; ++r)
    for (int c = 0; c < 26; ++c) SetTile(1 + c, 3 + r, uint8_t(r == 0 || c == 0 || r == 24 || c == 25 ? 3 : 2));
  for (int k = 0; k < 5; ++k) TabTiles(k, k == g_info.current ? 2 : k < g_info.pageCount ? 1 : 0);
  TabEnds();
}

void TextShow(const char* text) {
  MenuItem& it = g_infoPopup.items[6];
  it.label = text;
  MenuItemInvalidate(&it);
}

}  // namespace

const InfoRecord& InfoRecordGet() { return g_info; }

// For scenario 2, "BASE" gives "S2\INFO\" and "BASE". Without a session scenario 0 is used, and on
// false both outputs keep their old values.
bool InfoFileName(const char* name, std::string& directory, std::string& bare) {
  if (!name || !name[0]) return false;
  if (name[0] == '\\') {
    directory = "INFO\\";
    bare = name + 1;
  } else {
    const Session* s = SessionGet();
    char dir[16];
    std::snprintf(dir, sizeof dir, "S%1d\\INFO\\", s ? s->nCurrentScenario : 0);
    directory = dir;
    bare = name;
  }
  return true;
}

void InfoLoad(const ClusterRecord* cluster, int32_t kind) {
  if (!cluster || !cluster->name[0]) return;
  Build();
  std::string dir, bare;
  InfoFileName(cluster->name, dir, bare);
  // Holding A or D while the file loads shows it as newly available or changed.
  bool a = KeyDown(0x1E), d = KeyDown(0x20);
  // Zeroed before the run, so that a script that never calls DefineInfo leaves no page counted.
  g_info.pageCount = 0;
  Script* script = ScriptOpen(dir.c_str(), 25, bare.c_str(), ".INF");
  ScriptAddCommand(script, "DefineInfo", &DefineInfo);
  ScriptRun(script);
  ScriptClose(script);
  g_info.current = 0;
  const char* text = g_info.pages[0].text;
  if (kind == 1 || a) text = g_info.available;
  if (kind == 2 || d) {
    // The change notice replaces the first page's text in the record, so it is still there when
    // the player returns to tab 0. If the availability notice applies as well, that one is shown
    // first.
    std::snprintf(g_info.pages[0].text, sizeof g_info.pages[0].text, "%s", g_info.change);
    if (kind != 1 && !a) text = g_info.pages[0].text;
  }
  g_infoPopup.items[7].label = g_info.title;
  TextShow(text);
  MenuPopupOpen(&g_infoPopup, &InfoPagesDone, 5);
  FrameTiles();
  MenuRequestRedraw();
  GameTrace("menu", "info %s%s kind %d pages %d title %s", dir.c_str(), bare.c_str(), kind, g_info.pageCount,
            g_info.title);
  if (!InfoShowPicture(g_info.pages[0].picture)) InfoClose();
}

void InfoShowPage(int32_t k) {
  if (k < 0 || k > 4) return;
  int32_t before = g_info.current;
  // The old tab is repainted while its index is still known; TabEnds waits until current has
  // moved, since it chooses its tiles by it.
  TabTiles(before, before < g_info.pageCount ? 1 : 0);
  g_info.current = k;
  TabTiles(k, 2);
  TabEnds();
  TextShow(g_info.pages[k].text);
  GameTrace("menu", "info page %d %s", k, g_info.pages[k].tab);
  if (!InfoShowPicture(g_info.pages[k].picture)) InfoClose();
}

// Returns 0 for an empty name, on which the callers close the popup. A file of 32 bytes or less
// still counts as shown, as a black picture.
int32_t InfoShowPicture(const char* name) {
  if (!name || !name[0]) return 0;
  std::string dir, bare;
  InfoFileName(name, dir, bare);
  const size_t bytes = size_t(kPictureWidth) * kPictureHeight * 3;
  int size = FileSize(dir.c_str(), bare.c_str(), ".RAW");
  g_picture.assign(bytes, 0);
  // A short picture shows what it has; the rest stays black.
  if (size > 32) {
    std::vector<uint8_t> data(static_cast<size_t>(size));
    FileRead(data.data(), dir.c_str(), bare.c_str(), ".RAW", size, 0);
    // The pixels start after 32 bytes and take three bytes each, 229632 in all; anything longer is
    // cut off.
    std::memcpy(g_picture.data(), data.data() + 32, std::min(bytes, data.size() - 32));
  }
  MenuSheetSet(g_picture.data(), bytes, kPictureWidth / 16, kPictureHeight / 16);
  MenuItem& it = g_infoPopup.items[8];
  it.normal = it.highlighted = it.selected = 0;
  MenuItemInvalidate(&it);
  MenuRequestRedraw();
  return 1;
}

void InfoClose() {
  MenuTextClear(32, 96, 832, 832);
  // This call counts in cells and the next in pixels: cell 3, 6 is pixel 48, 96, and 23 by 13
  // cells are 368 by 208 pixels, the picture item's area.
  MenuPictureClear(3, 6, 23, 13);
  MenuMarkDirty(48, 96, 368, 208);
  MenuPopupClose();
}

void InfoPagePick(int32_t* result, Task*) {
  *result = 1;
  MenuScreen* s = MenuCurrentScreen();
  // The tabs are items 0 to 4, so the focus is the page number; any other focus changes nothing.
  if (s && s->focus >= 0 && s->focus < 5) InfoShowPage(s->focus);
}

void InfoPagesDone(int32_t* result, Task*) {
  *result = 1;
  InfoClose();
}

// Makes the present state the baseline and drops what was queued. Unused clusters are stored as 0.
void ClusterSnapshot() {
  g_queueRead = 0;
  g_queueCount = -1;
  for (int32_t i = 0; i < kClusterMax; ++i) {
    const ClusterRecord* c = ClusterGet(i);
    bool used = c && c->iconSide >= 0;
    g_knownAvailable[i] = used ? PlannerClusterAvailable(i) : 0;
    g_knownQuota[i] = used ? PlannerClusterQuotaReached(i) : 0;
  }
}

void ClusterChangesCollect() {
  g_queueRead = 0;
  int32_t n = 0;
  for (int32_t i = 0; i < kClusterMax; ++i) {
    const ClusterRecord* c = ClusterGet(i);
    if (!c || c->iconSide < 0) continue;
    int32_t quota = PlannerClusterQuotaReached(i), available = PlannerClusterAvailable(i);
    // A quota change goes before an availability change. When both differ, the availability
    // baseline is left alone, so a difference that persists is queued by the next collection.
    if (quota != g_knownQuota[i]) {
      g_queue[n++] = {i, 2};
      g_knownQuota[i] = quota;
    } else if (available != g_knownAvailable[i]) {
      g_queue[n++] = {i, 1};
      g_knownAvailable[i] = available;
    }
  }
  g_queueCount = n;
  if (n) GameTrace("menu", "info queue %d first %d kind %d", n, g_queue[0].cluster, g_queue[0].kind);
}

void InfoQueueNext() {
  if (g_queueRead >= g_queueCount) return;
  // The entry is consumed before the cluster is checked, so one that is no longer in use is
  // skipped without blocking the queue.
  InfoQueueEntry e = g_queue[g_queueRead++];
  const ClusterRecord* c = ClusterGet(e.cluster);
  if (c && c->iconSide >= 0) InfoLoad(c, e.kind);
}

void InfoReadText(const char* path, const char* text, size_t size) {
  Build();
  g_info.pageCount = 0;
  Script* script = ScriptOpenText(path, 25, text, size);
  ScriptAddCommand(script, "DefineInfo", &DefineInfo);
  ScriptRun(script);
  ScriptClose(script);
}

int32_t InfoQueueCount() { return g_queueCount; }
// The bound is the array, not the count: indexes past the count give what an earlier collection
// left there.
InfoQueueEntry InfoQueueAt(int32_t i) { return i >= 0 && i < kClusterMax ? g_queue[i] : InfoQueueEntry{-1, 0}; }

MenuScreen* InfoPopup() {
  Build();
  return &g_infoPopup;
}
