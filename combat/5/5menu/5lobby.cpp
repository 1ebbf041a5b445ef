/*
 * Builds and runs the network game's menu screens: the list of games, the creation of one, the
 * lobby and the wait before loading. A player reaches the lobby by joining a listed game or by
 * hosting with the settings edited in the session; LobbyLaunchStart does the same joining or
 * hosting from launch settings. GO copies the game's settings into the session, announces the
 * loading state and opens the wait screen, whose frame function starts the flight when the
 * player's own slot reads loading. Lobby and wait screen share one frame counter for their
 * timeouts, and for a lobby launch a lost game ends the menu program instead of going back to the
 * list.
 */
#include "5menu/5lobby.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "0net/0net.h"
#include "0trace/0trace.h"
#include "0win/0win.h"
#include "5menu/5cluster.h"
#include "5menu/5menudraw.h"
#include "5menu/5menuint.h"
#include "5menu/5options.h"
#include "5netcomm/5netcomm.h"
#include "5session/5pending.h"
#include "5session/5session.h"
#include "platform/netplay.h"

namespace {

MenuScreen g_list, g_create, g_lobby, g_wait;
bool g_built = false;
char g_rowText[8][5][64];
int32_t g_frames = 0;     // since the lobby or the handshake came, or GO
int32_t g_announced = 0;  // the lobby told the host its state and deaths
uint8_t g_swatches[8][22 * 8];
const char* const kNoGames = "No games available";
const char* const kNoInfo = "Network game information not included";

constexpr uint32_t kText = kItemMedium;
constexpr uint32_t kButton = kItemLarge | kItemCentred | kItemSelectable;
constexpr uint32_t kPress = kItemMedium | kItemSelectable | kItemOnPress;

// The index fields start at -1, no item, because a zero would name item 0.
MenuScreen Blank(const char* name, const char* tiles) {
  MenuScreen s{};
  s.name = name;
  s.tileMap = tiles;
  s.focus = s.selected = s.editItem = s.defaultFocus = s.caret = s.helpLine = -1;
  return s;
}

void GameListEnter(int32_t*, Task*);
void CreateGameEnter(int32_t*, Task*);
void LobbyEnter(int32_t*, Task*);
void LobbyFrame(int32_t*, Task*);
void LoadWaitEnter(int32_t*, Task*);
void MenuNetLoadSync(int32_t*, Task*);

void Build() {
  if (g_built) return;
  g_built = true;
  {
    MenuScreen& l = g_list = Blank("gamelist", "MPSLMENU");
    l.focus = l.defaultFocus = 13;
    l.helpLine = 16;
    l.enter = &GameListEnter;
    for (int k = 0; k < 10; ++k) {
      MenuItem row = MenuItemMake(160, 220 + 40 * k, 960, 40, kText, nullptr, &GameListJoin);
      row.up = k ? k - 1 : 13;
      row.down = k < 9 ? k + 1 : 13;
      l.items.push_back(row);
    }
    MenuItem title = MenuItemMake(128, 104, 1024, 60, kItemLarge | kItemCentred, "MULTIPLAY");
    title.normal = 1;
    l.items.push_back(title);
    l.items.push_back(MenuItemMake(160, 172, 960, 40, kText, "GAMES IN PROGRESS"));
    l.items.push_back(MenuItemMake(160, 636, 960, 40, kText, "GAME INFORMATION"));
    l.items.push_back(MenuItemMake(144, 780, 300, 60, kButton, "BACK", &MenuBack));
    l.items.push_back(MenuItemMake(456, 780, 368, 60, kButton, "CREATE GAME", &MenuCreateGame));
    l.items.push_back(MenuItemMake(836, 780, 300, 60, kButton, "REFRESH", &MenuRefreshGames));
    l.items.push_back(MenuItemMake(160, 680, 960, 90, kText, nullptr));
    // The three buttons form a ring: left of BACK (13) is REFRESH (15), and right of REFRESH is
    // BACK again. Up and down wrap to the last and first row of the list.
    const int ring[3] = {13, 14, 15};
    for (int k = 0; k < 3; ++k) {
      MenuItem& b = l.items[size_t(ring[k])];
      b.left = ring[(k + 2) % 3];
      b.right = ring[(k + 1) % 3];
      b.up = 9;
      b.down = 0;
    }
  }
  {
    MenuScreen& c = g_create = Blank("creategame", "MPSTMENU");
    c.sheet = "BMPTILE1";
    c.sheetWidth = 26;
    c.sheetHeight = 40;
    c.focus = c.defaultFocus = 19;
    c.enter = &CreateGameEnter;
    // The items are placed by index below, not appended, so all 21 must exist first.
    c.items.assign(21, MenuItemMake(0, 0, 0, 0, kText, ""));
    MenuItem title = MenuItemMake(64, 48, 1152, 60, kItemLarge | kItemCentred, "CREATE GAME");
    title.normal = 1;
    c.items[0] = title;
    // Lays out one setting in four items from first - 1: label, up arrow, value, down arrow.
    // row(2, ...) fills 1 to 4 with the value in 3, which is the item that CreateGameEnter binds
    // to the session. Both arrows name the value through link2.
    auto row = [&](int first, int y, const char* label, MenuAction action, void (*init)(MenuItem*)) {
      c.items[size_t(first) - 1] = MenuItemMake(96, y, 300, 40, kText, label);
      c.items[size_t(first)] = MenuItemMake(400, y, 30, 40, kPress, "^", action);
      c.items[size_t(first) + 1] = MenuItemMake(440, y, 140, 40, kPress | kItemCentred, "", action);
      c.items[size_t(first) + 2] = MenuItemMake(590, y, 30, 40, kPress, "_", action);
      c.items[size_t(first)].link2 = c.items[size_t(first) + 2].link2 = first + 1;
      c.items[size_t(first) + 1].init = init;
    };
    row(2, 160, "TIME OF DAY", &HourAction, &HourInit);
    row(6, 230, "WEATHER", &WeatherFieldAction, &WeatherFieldInit);
    row(10, 300, "Number of Kills", &KillLimitAction, &KillLimitInit);
    c.items[13] = MenuItemMake(96, 370, 30, 40, kPress, "[", &ToggleAction);
    c.items[13].init = &ToggleInit;
    c.items[14] = MenuItemMake(130, 370, 300, 40, kText | kItemSelectable | kItemForward, "GUNS ONLY");
    // The caption names the box beside it, item 13, through link2.
    c.items[14].link2 = 13;
    c.items[15] = MenuItemMake(96, 440, 30, 40, kPress, "^", &ScenarioValueAction);
    c.items[16] = MenuItemMake(140, 440, 400, 40, kPress | kItemCentred, "", &ScenarioValueAction);
    c.items[17] = MenuItemMake(550, 440, 30, 40, kPress, "_", &ScenarioValueAction);
    c.items[15].link2 = c.items[17].link2 = 16;
    c.items[16].init = &ScenarioValueInit;
    // Item 18 is the scenario's picture, placed just below.
    c.items[16].link1 = 18;
    c.items[16].count = 7;  // the weather field
    MenuItem picture = MenuItemMake(704, 160, 416, 188, kItemPicture, nullptr);
    picture.normal = picture.highlighted = picture.selected = 13;
    c.items[18] = picture;
    c.items[19] = MenuItemMake(256, 760, 768, 60, kButton, "START", &CreateGameStart);
    c.items[20] = MenuItemMake(256, 840, 768, 60, kButton, "BACK", &MenuBack);
    // The items that take the focus, row by row, with -1 where a row is shorter. above and below
    // hold one target for a whole row: from any of the weather items 6, 7 and 8, up goes to the
    // hour's value 3 and down to the kill limit's value 11.
    const int rows[5][3] = {{2, 3, 4}, {6, 7, 8}, {10, 11, 12}, {13, 14, -1}, {15, 16, 17}};
    const int above[5] = {20, 3, 7, 11, 13}, below[5] = {7, 11, 13, 16, 19};
    for (int r = 0; r < 5; ++r)
      for (int k = 0; k < 3 && rows[r][k] >= 0; ++k) {
        MenuItem& it = c.items[size_t(rows[r][k])];
        it.up = above[r];
        it.down = below[r];
        it.left = k ? rows[r][k - 1] : -1;
        it.right = k < 2 ? rows[r][k + 1] : -1;
      }
    c.items[19].up = 16;
    c.items[19].down = 20;
    c.items[20].up = 19;
    c.items[20].down = 3;
  }
  {
    MenuScreen& l = g_lobby = Blank("lobby", "MPWAMENU");
    l.focus = l.defaultFocus = 43;
    l.enter = &LobbyEnter;
    l.frame = &LobbyFrame;
    const int xs[5] = {112, 224, 640, 780, 920}, ws[5] = {60, 400, 120, 120, 260};
    for (int k = 0; k < 8; ++k)
      for (int c = 0; c < 5; ++c) {
        // The labels point at g_rowText for good, so LobbyRefresh changes a row by rewriting its
        // characters and invalidating the items.
        MenuItem it = MenuItemMake(xs[c], 220 + 44 * k, ws[c], 40, c ? kText : kText | kItemHidden, g_rowText[k][c]);
        // Column 0 stands for the whole row in the focus chain: from row 3 (item 15), up leads to
        // 10 and down to 20. The first row goes up to BACK, the last one down to GO.
        if (c == 0) {
          it.flags |= kItemOnPress;
          it.up = k ? 5 * (k - 1) : 43;
          it.down = k < 7 ? 5 * (k + 1) : 41;
        }
        l.items.push_back(it);
      }
    l.items.push_back(MenuItemMake(260, 600, 900, 40, kText, ""));  // 40: the status
    l.items.push_back(MenuItemMake(112, 780, 360, 60, kButton, "GO", &LobbyGo));
    MenuItem title = MenuItemMake(64, 84, 1152, 60, kItemLarge | kItemCentred, "LOBBY");
    title.normal = 1;
    l.items.push_back(title);
    l.items.push_back(MenuItemMake(808, 780, 360, 60, kButton, "BACK", &LobbyBack));
    l.items.push_back(MenuItemMake(112, 600, 140, 40, kText, "STATUS:"));
    const char* heads[5] = {"TEAM", "PLAYER", "KILLS", "DEATHS", "STATUS"};
    for (int c = 0; c < 5; ++c) l.items.push_back(MenuItemMake(xs[c], 170, ws[c] + 40, 40, kText, heads[c]));
    l.items[41].left = l.items[41].right = 43;
    l.items[43].left = l.items[43].right = 41;
    // 35 is column 0 of the last row, 5 * 7.
    l.items[41].up = l.items[43].up = 35;
    l.items[41].down = l.items[43].down = 0;
  }
  {
    MenuScreen& w = g_wait = Blank("loadwait", "MPLOMENU");
    w.focus = w.defaultFocus = 0;
    w.enter = &LoadWaitEnter;
    w.frame = &MenuNetLoadSync;
    w.items.push_back(MenuItemMake(480, 540, 320, 60, kButton, "BACK", &LoadWaitBack));
    MenuItem message = MenuItemMake(336, 400, 608, 60, kText | kItemCentred, "Waiting for server");
    message.normal = 1;
    w.items.push_back(message);
  }
}

// True when the program was started with a lobby launch; a lost game or leaving the lobby then
// ends the program.
bool LobbyStartPath() { return LobbyLaunchGet().given; }

// Takes away the labels and the selectable flag, so that a game from an earlier search can't be
// picked. Row 0 keeps the "no games" line until a refresh overwrites it.
void RowsClear() {
  for (int k = 0; k < 10; ++k) {
    MenuItem& row = g_list.items[size_t(k)];
    row.label = nullptr;
    row.help = nullptr;
    row.flags &= ~(kItemHighlighted | kItemSelectable);
    MenuItemInvalidate(&row);
  }
  g_list.items[0].label = kNoGames;
}

void GameListEnter(int32_t*, Task*) {
  RowsClear();
  g_list.items[16].label = nullptr;
  // PilotDeaths reports this number to the host, so it starts from zero for the next game.
  if (PlayerRecord* p = SessionCurrentPlayer()) p->deaths = 0;
  // Esc has to take the same way out as leaving the list, which also releases DirectPlay.
  MenuEscSet(&GameListLeave);
}

void CreateGameEnter(int32_t*, Task*) {
  Session* s = SessionGet();
  if (!s) return;
  // The items edit the session's fields in place. They are bound on each entry, since Build runs
  // once and doesn't look for a session.
  g_create.items[3].value = &s->nNetworkHour;
  g_create.items[7].value = &s->nNetworkDay;
  g_create.items[11].value = &s->nNetworkNumberOfKills;
  g_create.items[13].value = &s->isNetworkGunsOnly;
  g_create.items[16].value = &s->nNetworkScenario;
  ScenarioListLoad();
  int32_t u = ScenarioUnlockedCount();
  char dir[16];
  // The chosen scenario is first held to the unlocked ones: 5 with three unlocked becomes 2, and
  // with none unlocked it is 0. The mask keeps the directory within S0 to S3.
  std::snprintf(dir, sizeof dir, "S%1d\\", ScenarioSlot(u > 0 ? std::clamp(s->nNetworkScenario, 0, u - 1) : 0) & 3);
  ClusterLoad(dir);
}

// The swatches of the occupied slots, each an overlay of its row's bitmap.
void LobbySwatches(int32_t* result) {
  const NetPlayerTable& t = NetPlayerTableGet();
  int32_t row = 0;
  // Rows count occupied slots, as in LobbyRefresh, so a swatch sits beside its player's text. A
  // player without a colour (255) gets no swatch but still takes up a row.
  for (int32_t slot = 0; slot < kNetPlayerSlots && row < 8; ++slot) {
    if (t.slots[slot].id == 0) continue;
    int32_t colour = t.slots[slot].number;
    if (colour != 255) {
      const MenuItem& it = g_lobby.items[size_t(5 * row)];
      MenuFillBitmap(g_swatches[row], 22, 8, colour, (it.flags & kItemHighlighted) != 0);
      // Items are in menu units, twice the pixels of the overlay: the first row's 112, 220 becomes
      // 57, 116 with the small inset.
      MenuOverlayAdd(it.x / 2 + 1, it.y / 2 + 6, 22, 8, g_swatches[row], 22, false, true);
      *result = 1;
    }
    ++row;
  }
}

void LobbyEnter(int32_t* result, Task*) {
  MenuEscSet(&LobbyBack);
  ScenarioListLoad();
  // The timeout and the one-time announcement start afresh whenever the lobby is entered.
  g_frames = 0;
  g_announced = 0;
  MenuOverlayClear();
  LobbyRefresh(NetIsHost());
  LobbySwatches(result);
}

int32_t PilotDeaths() {
  const PlayerRecord* p = SessionCurrentPlayer();
  return p ? p->deaths : 0;
}

void LobbyFrame(int32_t* result, Task*) {
  // After 1800 frames without any player in the table the game is given up. The test for a closed
  // game stands below, so that it runs after this mark in the same frame.
  if (g_frames >= 1800 && NetPlayerTableGet().count == 0) NetMarkClosed();
  ++g_frames;
  // LobbyRefresh makes GO selectable only once the table holds players and the game isn't
  // finished, so the state and deaths go out after that, and once per visit.
  if (g_lobby.items[41].flags & kItemSelectable && !g_announced) {
    NetSetPlayerState(NET_STATE_LOBBY);
    NetSendDeaths(int16_t(PilotDeaths()));
    g_announced = 1;
  }
  if (NetIsDisabled() || NetIsClosed()) {
    NetCloseGame();
    GameTrace("menu", "lobby closed");
    if (LobbyStartPath()) {
      NetReleaseDirectPlay();
      MenuProgramEnd();
      return;
    }
    // The stack is cut at the game list before going back, so that the create screen isn't
    // returned to after the game is gone.
    MenuStackTruncate(MenuStackGet(), &g_list, 0);
    LobbyBack(result, nullptr);
    return;
  }
  LobbySwatches(result);
}

void LoadWaitEnter(int32_t*, Task*) {
  // The test for 0 matters: without it, a player with no id yet would match a table with no host
  // yet and be taken for the host.
  const bool host = NetLocalPlayerId() != 0 && NetLocalPlayerId() == NetPlayerTableGet().hostId;
  g_wait.items[1].label = host ? "Server awaits client response" : "Waiting for server to accept loading request";
  GameTrace("menu", "loadwait %s", g_wait.items[1].label);
  const int32_t own = NetLocalPlayerIndex();
  // Sends the colour the table already holds for this player; without a slot there is none to
  // send.
  if (own >= 0) NetSetColour(NetPlayerTableGet().slots[own].number);
  MenuEscSet(&LoadWaitBack);
}

// Runs each frame of the wait screen. A finished game goes back one screen and a lost one goes to
// the list or ends the program; otherwise the flight starts when the own slot reads loading and,
// on the host, the delay has passed.
void MenuNetLoadSync(int32_t* result, Task* menu) {
  Session* s = SessionGet();
  if (NetKillLimitReached()) {
    LoadWaitBack(result, menu);
    return;
  }
  if (NetIsDisabled() || NetIsClosed() || !NetPlayerExists(NetLocalPlayerId())) {
    NetLeaveGame();
    if (LobbyStartPath()) {
      NetReleaseDirectPlay();
      MenuProgramEnd();
      return;
    }
    MenuStackTruncate(MenuStackGet(), &g_list, 0);
    LoadWaitBack(result, menu);
    return;
  }
  const int32_t own = NetLocalPlayerIndex();
  const int32_t state = own >= 0 ? NetPlayerTableGet().slots[own].state : -1;
  // The tests for a closed game stand above, so a mark set here takes effect on the next frame.
  if (g_frames >= 1800 && state != NET_STATE_LOADING) NetMarkClosed();
  const int32_t before = g_frames++;
  bool ready = true;
  if (NetIsHost()) {
    // LobbyGo zeroes the counter, so the host holds back for 300 frames after GO and is ready on
    // the 301st. A client has no such delay.
    ready = before >= 300;
    // Comparing the text lets the label, redraw and trace happen once instead of every frame.
    if (ready && std::strcmp(g_wait.items[1].label, "Server is ready to load") != 0) {
      g_wait.items[1].label = "Server is ready to load";
      MenuItemInvalidate(&g_wait.items[1]);
      GameTrace("menu", "loadwait %s", g_wait.items[1].label);
      *result = 1;
    }
  }
  if (state != NET_STATE_LOADING || !ready || !s || !menu) return;
  const int32_t scenario = ScenarioSlot(std::clamp(s->nNetworkScenario, 0, 3)) & 3;
  // The stack and the resume point are set to the game list before the flight starts, so that the
  // menu doesn't come back to the wait screen.
  MenuStackTruncate(MenuStackGet(), &g_list, 1);
  MenuResumeAt(&g_list);
  SessionDaysReset();
  MenuFlightStart(menu, 2, scenario);
}

}  // namespace

MenuScreen* GameListScreen() {
  Build();
  return &g_list;
}

MenuScreen* LobbyScreen() {
  Build();
  return &g_lobby;
}

void GameListShow(int32_t*, Task*) { MenuShowScreen(GameListScreen()); }

// A null list is a failure and leads back to the main menu; a list whose first entry is null just
// means no games, and the line from RowsClear stays.
void MenuRefreshGames(int32_t* result, Task* menu) {
  *result = 1;
  const char* const* list = NetEnumSessions();
  if (!list) {
    NetReleaseDirectPlay();
    MenuStackTruncate(MenuStackGet(), MenuScreenNamed("main"), 0);
    GameListLeave(result, menu);
    return;
  }
  RowsClear();
  int n = 0;
  for (; n < 10 && list[n]; ++n) {
    MenuItem& row = g_list.items[size_t(n)];
    // The session's name: the text after the enumeration's "<n>. " prefix.
    const char* name = list[n];
    // "1. Alpha. Slots: 2/8" becomes "Alpha": the first ". " ends the number, and the text from ".
    // Slots:" on is cut off.
    if (const char* dot = std::strstr(name, ". ")) name = dot + 2;
    std::snprintf(g_rowText[n][0], sizeof g_rowText[n][0], "%s", name);
    if (char* slots = std::strstr(g_rowText[n][0], ". Slots:")) *slots = 0;
    row.label = g_rowText[n][0];
    row.help = kNoInfo;
    row.flags |= kItemSelectable;
  }
  GameTrace("menu", "games %d%s%s", n, n ? " first " : "", n ? g_list.items[0].label : "");
  MenuRedrawAll();
}

void GameListJoin(int32_t* result, Task* menu) {
  *result = 1;
  MenuScreen* s = MenuCurrentScreen();
  const int32_t index = s ? s->focus : -1;
  // Rows stand in the order of the enumeration, so the focused row is the index of the session to
  // join. If joining fails, the way leads back to the main menu.
  if (index >= 0 && index < 10 && NetStartJoin(index)) {
    MenuEscSet(&MenuBack);
    MenuShowScreen(&g_lobby);
    return;
  }
  MenuStackTruncate(MenuStackGet(), MenuScreenNamed("main"), 0);
  GameListLeave(result, menu);
}

void GameListLeave(int32_t* result, Task* menu) {
  // GameListEnter pointed Esc at this function; it has to be the plain back step again for the
  // screen that follows.
  MenuEscSet(&MenuBack);
  NetReleaseDirectPlay();
  MenuBack(result, menu);
}

void MenuCreateGame(int32_t* result, Task*) {
  *result = 1;
  Build();
  // From the create screen Esc goes back one step and keeps DirectPlay, which the game list still
  // needs.
  MenuEscSet(&MenuBack);
  MenuShowScreen(&g_create);
}

void CreateGameStart(int32_t* result, Task* menu) {
  *result = 1;
  Session* s = SessionGet();
  if (!s) return;
  // The settings are handed over before NetStartHost, so that the game is opened with them in
  // place.
  NetSetGameScenario(s->nNetworkDisc, s->nNetworkScenario);
  NetSetGameHour(s->nNetworkHour);
  NetSetGameDay(s->nNetworkDay);
  NetSetKillLimit(s->nNetworkNumberOfKills);
  NetSetGunsOnly(s->isNetworkGunsOnly);
  if (NetStartHost()) {
    // The host announces itself here with the lobby state, its deaths and colour 0; the player can
    // change the colour in the lobby.
    NetSetPlayerState(NET_STATE_LOBBY);
    NetSendDeaths(int16_t(PilotDeaths()));
    NetSetColour(0);
    MenuShowScreen(&g_lobby);
    return;
  }
  NetReleaseDirectPlay();
  MenuStackTruncate(MenuStackGet(), MenuScreenNamed("main"), 0);
  MenuBack(result, menu);
}

// Does without the screens what joining or creating a game does, and opens none itself. The checks
// form one chain: the first that fails puts its reason in `why` and falls through to the clean-up
// at the end. True means that a game was joined or hosted, and `why` is then left as it was.
bool LobbyLaunchStart(std::string& why) {
  Build();
  const LobbyLaunch& l = LobbyLaunchGet();
  const Session* s = SessionGet();
  PlayerRecord* p = SessionCurrentPlayer();
  platform::NetAddress at;
  std::string where;
  if (!platform::NetLobbyAddress(at, where)) {
    why = "a lobby start (/M) has no lobby to go to: " + where;
  } else if (!NetOpenLobby()) {
    why = "a lobby start (/M) could not open the lobby";
  } else if (!p || !p->used) {
    why = "a lobby start (/M) needs a current pilot";
  } else if (!s || !s->isNetworkOn) {
    why = "a lobby start (/M) needs the network: \"isNetworkOn\" is FALSE in the session";
  } else {
    // This path doesn't pass through GameListEnter, so the pilot's counts are cleared here before
    // they are reported.
    p->kills = p->deaths = 0;
    if (l.host == 0) {
      // The lobby's own game is the first (and only) one found at its address.
      const char* const* list = NetEnumSessions();
      if (list && list[0] && NetStartJoin(0)) return true;
      why = "a lobby start (/M) found no game to join at " + platform::NetAddressText(at);
    } else {
      NetSetGameScenario(0, l.scenario);
      NetSetGameHour(l.hour);
      NetSetGameDay(l.day);
      NetSetKillLimit(l.killLimit);
      NetSetGunsOnly(l.gunsOnly);
      if (NetStartHost()) {
        NetSetPlayerState(NET_STATE_LOBBY);
        NetSendDeaths(int16_t(p->deaths));
        NetSetColour(0);
        return true;
      }
      why = "a lobby start (/M) could not host the game at " + platform::NetAddressText(at);
    }
  }
  // Shared by the failures above, including those that come after the lobby was opened.
  NetLeaveGame();
  NetReleaseDirectPlay();
  return false;
}

void LobbyGo(int32_t* result, Task*) {
  *result = 1;
  Session* s = SessionGet();
  if (s) {
    // The network layer's settings replace the session's own, as the later steps read the session:
    // MenuNetLoadSync takes the scenario from it and NetKillLimitReached the kill limit.
    NetGetGameScenario(&s->nNetworkDisc, &s->nNetworkScenario);
    s->nNetworkHour = NetGetGameHour();
    s->nNetworkDay = NetGetGameDay();
    s->nNetworkNumberOfKills = NetGetKillLimit();
    s->isNetworkGunsOnly = NetGetGunsOnly();
  }
  // Both the host's delay and the timeout of the wait screen count from here.
  g_frames = 0;
  NetSetPlayerState(NET_STATE_LOADING);
  // The colour swatches are overlays and would otherwise stay on top of the wait screen.
  MenuOverlayClear();
  MenuShowScreen(&g_wait);
}

// Also called by LobbyFrame when the game is lost, with a null menu. The game is left before the
// screen changes, and on a lobby launch the program ends instead of going back.
void LobbyBack(int32_t* result, Task* menu) {
  MenuEscSet(&MenuBack);
  NetLeaveGame();
  if (LobbyStartPath()) {
    NetReleaseDirectPlay();
    MenuProgramEnd();
    return;
  }
  MenuOverlayClear();
  MenuBack(result, menu);
}

void LobbyOwnColour(int32_t* result, Task*) {
  *result = 1;
  const int32_t own = NetLocalPlayerIndex();
  // Without an own slot the connection is of no use; disabling it lets LobbyFrame close the lobby
  // on its next pass.
  if (own < 0) {
    NetDisable();
    return;
  }
  const int32_t d = MenuButtonDown(1) ? -1 : 1;
  // The second remainder keeps the colour within 0 to 7 in both directions, as C++ gives -1 % 8 as
  // -1: one back from 0 is 7, one on from 7 is 0.
  const int32_t colour = ((NetPlayerTableGet().slots[own].number + d) % 8 + 8) % 8;
  NetSetColour(colour);
  GameTrace("menu", "lobby colour %d", colour);
  LobbyRefresh(NetIsHost());
}

void LobbyJoinTeam(int32_t* result, Task*) {
  *result = 1;
  if (NetLocalPlayerIndex() < 0) {
    NetDisable();
    return;
  }
  MenuScreen* s = MenuCurrentScreen();
  // The row's slot is the one LobbyRefresh put there (rows list the occupied
  // slots in order): a free slot is never joined.
  const int32_t row = s ? s->focus / 5 : -1;
  const NetPlayerTable& t = NetPlayerTableGet();
  for (int32_t slot = 0, k = 0; slot < kNetPlayerSlots; ++slot) {
    if (t.slots[slot].id == 0) continue;
    // k counts occupied slots only. With slots 0, 2 and 3 taken, a focus on item 5 is row 1 and
    // finds slot 2.
    if (k++ != row) continue;
    // A player without a colour has no team to join.
    if (t.slots[slot].number == 255) return;
    NetSetColour(t.slots[slot].number);
    GameTrace("menu", "lobby colour %d", t.slots[slot].number);
    LobbyRefresh(NetIsHost());
    return;
  }
}

void LoadWaitBack(int32_t* result, Task* menu) {
  MenuEscSet(&MenuBack);
  MenuBack(result, menu);
}

// Rewrites the status line, GO and the eight rows from the player table. The argument is ignored.
// Swatches are not drawn here but by LobbySwatches.
void LobbyRefresh(int32_t) {
  Build();
  const NetPlayerTable& t = NetPlayerTableGet();
  MenuItem& status = g_lobby.items[40];
  MenuItem& go = g_lobby.items[41];
  const char* before = status.label;
  // Tested before the player count, so that a finished game can't be started even with players
  // present.
  if (NetKillLimitReached()) {
    status.label = "Network game is finished";
    go.flags &= ~(kItemSelectable | kItemHighlighted);
    MenuItemInvalidate(&go);
  } else if (t.count == 0) {
    status.label = "Waiting for server response!";
    go.flags &= ~(kItemSelectable | kItemHighlighted);
  } else {
    status.label = "Ready to go!";
    go.flags |= kItemSelectable;
  }
  MenuItemInvalidate(&status);
  // The status labels are literals, so comparing pointers is enough to trace just the changes.
  if (status.label != before) GameTrace("menu", "lobby status %s", status.label);
  const int32_t own = NetLocalPlayerIndex();
  int32_t slot = 0, rows = 0;
  // Each row takes the next occupied slot, so the rows have no gaps. LobbySwatches and
  // LobbyJoinTeam count the same way and must change together with this.
  for (int k = 0; k < 8; ++k) {
    while (slot < kNetPlayerSlots && t.slots[slot].id == 0) ++slot;
    MenuItem& hot = g_lobby.items[size_t(5 * k)];
    if (slot >= kNetPlayerSlots) {
      for (int c = 0; c < 5; ++c) {
        g_rowText[k][c][0] = 0;
        MenuItemInvalidate(&g_lobby.items[size_t(5 * k + c)]);
      }
      // An unused row loses its action along with its flag, so that a player who has left can't be
      // picked.
      hot.action = nullptr;
      hot.flags &= ~kItemSelectable;
      continue;
    }
    const NetPlayerSlot& p = t.slots[slot];
    // Picking one's own row steps the colour; picking another's takes over that player's colour
    // and so joins the team.
    hot.action = slot == own ? &LobbyOwnColour : &LobbyJoinTeam;
    hot.flags = p.number != 255 ? hot.flags | kItemSelectable : hot.flags & ~kItemSelectable;
    g_rowText[k][0][0] = 0;
    std::snprintf(g_rowText[k][1], 64, "%s", p.name);
    std::snprintf(g_rowText[k][2], 64, "%d", p.kills);
    std::snprintf(g_rowText[k][3], 64, "%d", p.deaths);
    std::snprintf(g_rowText[k][4], 64, "%s", NetPlayerStateName(p.state));
    for (int c = 0; c < 5; ++c) MenuItemInvalidate(&g_lobby.items[size_t(5 * k + c)]);
    ++slot;
    ++rows;
  }
  static int32_t tracedRows = -1;
  if (rows != tracedRows) GameTrace("menu", "lobby rows %d", rows);
  tracedRows = rows;
  MenuRequestRedraw();
}

// Tells whether a team's average reaches the limit. A team is the players with the same colour
// number; empty slots and players in state 0 don't count. The division drops the fraction: with a
// limit of 10, kills of 12 and 7 give 9 and the game goes on, while 13 and 7 give 10 and end it.
int32_t NetKillLimitReached() {
  const Session* s = SessionGet();
  const NetPlayerSlot* slots = NetPlayerSlots();
  if (!s || !slots) return 0;
  for (int n = 0; n < 8; ++n) {
    int32_t sum = 0, count = 0;
    for (int i = 0; i < kNetPlayerSlots; ++i)
      if (slots[i].id != 0 && slots[i].state != 0 && slots[i].number == n) sum += slots[i].kills, ++count;
    // An unlimited game (0) is never won.
    if (count && s->nNetworkNumberOfKills > 0 && sum / count >= s->nNetworkNumberOfKills) return 1;
  }
  return 0;
}
