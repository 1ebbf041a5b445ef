/*
 * Runs the radio menu that is worked with Ctrl and the digit keys. One flat table holds the
 * groups; a record with a link opens another group, and one without a link completes a call.
 * ComTaskRun polls the keys and passes digits to ComSelect, which records the chosen records as a
 * path. On completion the actions of the whole path run in order, its speech is joined and queued
 * on the radio, and the menu closes. The polling, the drawing and the key queries share the single
 * menu state g, which outlives the task, so ComTaskInit and ComTaskDestroy both close it.
 */
#include "5com/5com.h"

#include <cstdio>
#include <cstring>

#include "0error/0error.h"
#include "0kbd/0kbd.h"
#include "0task/0task.h"
#include "0trace/0trace.h"
#include "0vga/0vga.h"
#include "4graf2d/4graf2d.h"
#include "5ifdl/5ifdl.h"
#include "5message/5message.h"
#include "5plane/5plane.h"
#include "5play/5play.h"
#include "5radio/5radio.h"
#include "5dropdown/5dropdown.h"
#include "5session/5session.h"
#include "5tasktype/5tasktype.h"
#include "5wingman/5wingman.h"

using A = ComAct;
using E = ComEnable;

// The menu's groups, each closed by a record with an empty text.
const RadioCommand RadioCommandTable[] = {
    {"INIT", "INIT2", "P_ALL||,| |P_THIS_IS| |P_ID||.| |", "All Wingmen, ", A::AddrAll, 0, E::OneWingman, A::AddrAll},
    {nullptr, "INIT2", "P_TWO||,| |P_THIS_IS| |P_ID||.| |", "Two, ", A::AddrTwo, 0, E::OneWingman, A::AddrTwo},
    {nullptr, "INIT2", "P_THREE||,| |P_THIS_IS| |P_ID||.| |", "Three, ", A::AddrThree, 0, E::TwoWingmen, A::AddrThree},
    {nullptr, "INIT2", "P_FOUR||,| |P_THIS_IS| |P_ID||.| |", "Four, ", A::AddrFour, 0, E::ThreeWingmen, A::AddrFour},
    {nullptr, "TOWER", "P_GROUND||,| |P_THIS_IS| |P_ID||.| |", "Tower, ", A::Channel2, 0, E::Always, A::None},
    {nullptr, "AWACS", "P_AWACS||,| |P_THIS_IS| |P_ID||.| |", "AWACS, ", A::Channel2, 0, E::Always, A::None},
    {nullptr, nullptr, "", "", A::None, 0, E::Always, A::None},
    {"INIT2", "FORMATION", "", "Formation ", A::None, 0, E::Airborne, A::None},
    {nullptr, "ENGAGE", "", "Engage ", A::None, 0, E::Always, A::None},
    {nullptr, "FIRE", "", "Fire ", A::None, 0, E::Always, A::None},
    {nullptr, "INTERCEPT", "", "Intercept ", A::None, 0, E::Always, A::None},
    {nullptr, "DEFEND", "", "Defend ", A::None, 0, E::Always, A::None},
    {nullptr, "NAVIGATION", "", "Navigation ", A::None, 0, E::Always, A::None},
    {nullptr, "STATUS", "P_STATUS| |", "Status ", A::None, 0, E::Always, A::None},
    {nullptr, nullptr, "", "", A::None, 0, E::Always, A::None},
    {"NAVIGATION", nullptr, "P_LAND||.| |", "Land.", A::Command, 23, E::Airborne, A::None},
    {nullptr, nullptr, "", "", A::None, 0, E::Always, A::None},
    {"TOWER", nullptr, "P_REQUEST| |P_LANDING| |P_PERMISSION||.| |", "Request Landing Permission.", A::Tower, 0, E::Airborne, A::None},
    {nullptr, nullptr, "P_REQUEST| |P_EMERGENCY| |P_LANDING| |P_PERMISSION||.| |", "Request Emergency Landing Permission.", A::Tower, 1, E::Airborne, A::None},
    {nullptr, nullptr, "P_REQUEST| |P_TAKEOFF| |P_PERMISSION||.| |", "Request Takeoff Permission.", A::Tower, 2, E::OnGround, A::None},
    {nullptr, nullptr, "", "", A::None, 0, E::Always, A::None},
    {"DEFEND", "RADAR", "P_RADAR| |", "Radar ", A::None, 0, E::Always, A::None},
    {nullptr, "CHECKSIX", "P_CHECKSIX| |", "Check Six ", A::None, 0, E::Airborne, A::None},
    {nullptr, "ECM", "P_ECM| |", "ECM ", A::None, 0, E::Always, A::None},
    {nullptr, "RADIO", "", "Radio ", A::None, 0, E::Always, A::None},
    {nullptr, "LIGHT", "P_LIGHT| |", "Lights ", A::None, 0, E::Always, A::None},
    {nullptr, nullptr, "", "", A::None, 0, E::Always, A::None},
    {"RADAR", nullptr, "P_ON||.| |", "On.", A::Command, 24, E::Always, A::None},
    {nullptr, nullptr, "P_OFF||.| |", "Off.", A::Command, 25, E::Always, A::None},
    {nullptr, nullptr, "", "", A::None, 0, E::Always, A::None},
    {"ECM", nullptr, "P_ON||.| |", "On.", A::Command, 36, E::Always, A::None},
    {nullptr, nullptr, "P_OFF||.| |", "Off.", A::Command, 37, E::Always, A::None},
    {nullptr, nullptr, "", "", A::None, 0, E::Always, A::None},
    {"RADIO", nullptr, "P_END| |P_RADIO| |P_SILENCE||.| |", "End Radio Silence.", A::Command, 38, E::Always, A::None},
    {nullptr, nullptr, "P_RADIO| |P_SILENCE||.| |", "Radio Silence.", A::Command, 39, E::Always, A::None},
    {nullptr, nullptr, "", "", A::None, 0, E::Always, A::None},
    {"LIGHT", nullptr, "P_ON||.| |", "On.", A::Command, 40, E::Always, A::None},
    {nullptr, nullptr, "P_OFF||.| |", "Off.", A::Command, 41, E::Always, A::None},
    {nullptr, nullptr, "", "", A::None, 0, E::Always, A::None},
    {"CHECKSIX", nullptr, "P_NOW||.| |", "Now.", A::Command, 30, E::Always, A::None},
    {nullptr, nullptr, "P_REGULAR| |P_2||.| |", "Regular 2 Min.", A::Command, 31, E::Always, A::None},
    {nullptr, nullptr, "P_REGULAR| |P_5||.| |", "Regular 5 Min.", A::Command, 32, E::Always, A::None},
    {nullptr, nullptr, "P_REGULAR| |P_1||P_0||.| |", "Regular 10 Min.", A::Command, 33, E::Always, A::None},
    {nullptr, nullptr, "P_REGULAR| |P_2||P_0||.| |", "Regular 20 Min.", A::Command, 34, E::Always, A::None},
    {nullptr, nullptr, "P_AT| |P_MY_COMMAND||.| |", "At My Command.", A::Command, 35, E::Always, A::None},
    {nullptr, nullptr, "", "", A::None, 0, E::Always, A::None},
    {"ENGAGE", nullptr, "P_ENGAGE| |P_MY_TARGET||.| |", "Engage My Target. ", A::CommandFire, 10, E::Always, A::None},
    {nullptr, nullptr, "P_ENGAGE| |P_OWA||.| |", "Engage Only When Tracked. ", A::CommandFire, 11, E::Always, A::None},
    {nullptr, nullptr, "P_ENGAGE| |P_AT| |P_WILL||.| |", "Engage At Will. ", A::CommandFire, 12, E::Always, A::None},
    {nullptr, nullptr, "P_DISENGAGE||.| |", "Disengage. ", A::Command, 14, E::Always, A::None},
    {nullptr, nullptr, "", "", A::None, 0, E::Always, A::None},
    {"FORMATION", nullptr, "P_FORMATION| |P_FOUR_SHIP||.| |", "Formation Four Ship.", A::Command, 0, E::Always, A::None},
    {nullptr, nullptr, "P_FORMATION| |P_ARROW||.| |", "Formation Arrow.", A::Command, 1, E::Always, A::None},
    {nullptr, nullptr, "P_FORMATION| |P_CARD||.| |", "Formation Card.", A::Command, 2, E::Always, A::None},
    {nullptr, nullptr, "P_FORMATION| |P_DECOY| |P_DOWN||.| |", "Formation Decoy Down.", A::Command, 3, E::Always, A::None},
    {nullptr, nullptr, "P_FORMATION| |P_DECOY| |P_FRONT||.| |", "Formation Decoy Front.", A::Command, 4, E::Always, A::None},
    {nullptr, nullptr, "P_FORMATION| |P_VERTICAL||.| |", "Formation Vertical.", A::Command, 5, E::Always, A::None},
    {nullptr, "SEPARATION", "P_SEPARATION| |", "Separation ", A::None, 0, E::Airborne, A::None},
    {nullptr, "LEAD", "P_FORMATION| |P_LEAD| |", "Formation Leader ", A::None, 0, E::AllAddressed, A::None},
    {nullptr, nullptr, "", "", A::None, 0, E::Always, A::None},
    {"SEPARATION", nullptr, "P_WIDE||.| |", "Wide.", A::Command, 8, E::Always, A::None},
    {nullptr, nullptr, "P_NORMAL||.| |", "Normal.", A::Command, 7, E::Always, A::None},
    {nullptr, nullptr, "P_CLOSE||.| |", "Close.", A::Command, 6, E::Always, A::None},
    {nullptr, nullptr, "P_DISPLAY||.| |", "Display.", A::Command, 9, E::Always, A::None},
    {nullptr, nullptr, "", "", A::None, 0, E::Always, A::None},
    {"STATUS", nullptr, "P_S_FUEL||.| |", "Fuel.", A::Command, 15, E::Always, A::None},
    {nullptr, nullptr, "P_S_AMMO||.| |", "Ammo.", A::Command, 16, E::Always, A::None},
    {nullptr, nullptr, "P_S_ACTION||.| |", "Action.", A::Command, 17, E::Always, A::None},
    {nullptr, nullptr, "P_S_DAMAGE||.| |", "Damage.", A::Command, 18, E::Always, A::None},
    {nullptr, nullptr, "P_S_FULL||.| |", "Full.", A::Command, 19, E::Always, A::None},
    {nullptr, nullptr, "", "", A::None, 0, E::Always, A::None},
    {"FIRE", nullptr, "P_FIRE| |P_AT| |P_WILL||.| |", "Fire At Will. ", A::Command, 20, E::Always, A::None},
    {nullptr, nullptr, "P_FIRE| |P_AT| |P_MY_TARGET||.| |", "Fire At My Target. ", A::Command, 22, E::Always, A::None},
    {nullptr, nullptr, "P_FIRE| |P_AT| |P_MY_COMMAND||.| |", "Fire At My Command. ", A::Command, 21, E::Always, A::None},
    {nullptr, nullptr, "", "", A::None, 0, E::Always, A::None},
    {"LEAD", nullptr, "P_ID||.|", "One.", A::Command, 26, E::Always, A::None},
    {nullptr, nullptr, "P_TWO||.|", "Two.", A::Command, 27, E::Always, A::None},
    {nullptr, nullptr, "P_THREE||.|", "Three.", A::Command, 28, E::Always, A::None},
    {nullptr, nullptr, "P_FOUR||.|", "Four.", A::Command, 29, E::Always, A::None},
    {nullptr, nullptr, "", "", A::None, 0, E::Always, A::None},
    {"AWACS", nullptr, "P_REQUEST| |P_IFDL||.|", "Request IFDL.", A::IfdlRequest, 0, E::Always, A::None},
    {nullptr, nullptr, "P_DISCONNECT| |P_IFDL||.|", "Disconnect IFDL.", A::IfdlDisconnect, 0, E::Always, A::None},
    {nullptr, nullptr, "", "", A::None, 0, E::Always, A::None},
    {"INTERCEPT", nullptr, "P_INTERCEPT| |P_MY_TARGET||.| |", "Intercept My Target. ", A::Command, 10, E::Always, A::None},
    {nullptr, nullptr, "P_INTERCEPT| |P_OWA||.| |", "Intercept Only When Tracked. ", A::Command, 11, E::Always, A::None},
    {nullptr, nullptr, "P_INTERCEPT| |P_AT| |P_WILL||.| |", "Intercept At Will. ", A::Command, 12, E::Always, A::None},
    {nullptr, nullptr, "", "", A::None, 0, E::Always, A::None},
};
// Counts the closing blank records too, so loops over a group must stop at the empty text and not
// only at this count.
const int32_t RadioCommandCount = int32_t(sizeof RadioCommandTable / sizeof RadioCommandTable[0]);

namespace {

constexpr const char* kSource = "5com";
// The deepest path in the table takes 4 entries, for example All Wingmen, Formation, Separation,
// Wide. ComSelect ignores a choice that would not fit.
constexpr int kPathMax = 15;
constexpr int kKeyBack = 0x0E, kKeyGrave = 0x29, kKeyLCtrl = 0x1D, kKeyRCtrl = 0x9D;

// The path holds table indices, not digit positions, so that its actions and speech can be
// replayed at the end; only the first `depth` entries count. `visible` maps a digit position to a
// record, with -1 for a key that does nothing. The two Down fields hold the key states of the last
// poll, so that a held key acts once.
struct Menu {
  int32_t group = -1;  // index of the current group's first record; -1 closed
  int32_t path[kPathMax] = {};
  int32_t depth = 0;
  int32_t visible[10] = {-1, -1, -1, -1, -1, -1, -1, -1, -1, -1};
  int32_t channel = 1;
  bool task = false;
  bool backDown = false;
  bool digitDown[10] = {};
};
Menu g;

Task* Player() { return TaskFindPlayer(TaskLocalMachine); }
bool Ejected(Task* p) {
  const AircraftData* d = p ? PlaneData(p) : nullptr;
  return d && d->planeType && d->planeType->craft == CRAFT_EJECTMAN;
}
bool CtrlHeld() { return KeyDown(kKeyLCtrl) || KeyDown(kKeyRCtrl); }

// Decides from the present state whether a record can be chosen. Without a player the aircraft
// counts as airborne, and without a session there are no wingmen. AllAddressed reads the address
// mask, which the first menu level sets through `onOpen` while the menu is still open.
bool Enabled(const RadioCommand& r) {
  Task* p = Player();
  const AircraftData* d = p ? PlaneData(p) : nullptr;
  const bool ground = d && d->onGround;
  const Session* s = SessionGet();
  const int32_t n = s ? s->wingmanCount : 0;
  switch (r.enable) {
    case E::Always: return true;
    case E::OneWingman: return n >= 1;
    case E::TwoWingmen: return n >= 2;
    case E::ThreeWingmen: return n == 3;
    case E::Airborne: return !ground;
    case E::OnGround: return ground;
    case E::AllAddressed: return WingmanAddressMask() == 0xFFFF;
  }
  return true;
}

// Carries out one record's action. Each address choice replaces the whole mask: bit 0 is Two, bit
// 1 Three and bit 2 Four, while 0xFFFF means all of them. Addressing wingmen also returns to
// channel 1, which undoes an earlier Tower or AWACS call's channel 2.
void Act(A action, int32_t value) {
  Task* p = Player();
  switch (action) {
    case A::AddrAll: WingmanAddressMaskSet(0xFFFF); g.channel = 1; break;
    case A::AddrTwo: WingmanAddressMaskSet(1); g.channel = 1; break;
    case A::AddrThree: WingmanAddressMaskSet(2); g.channel = 1; break;
    case A::AddrFour: WingmanAddressMaskSet(4); g.channel = 1; break;
    case A::Channel2: g.channel = 2; break;
    case A::Command: WingmanCommand(value); break;
    // 20 is the value of the "Fire At Will" record. So "Engage My Target" sends 10 and then 20,
    // while "Intercept My Target" sends 10 alone.
    case A::CommandFire: WingmanCommand(value); WingmanCommand(20); break;
    case A::Tower: if (p) TowerRequest(p, value); break;
    case A::IfdlRequest: if (p) IfdlRequest(p); break;
    case A::IfdlDisconnect: if (p) IfdlDisconnect(p); break;
    case A::None: break;
  }
}

// Only the first record of a group carries its label, so this walks back to it: record 9, "Fire",
// leads to record 7, the start of INIT2.
int32_t GroupOf(int32_t record) {
  while (record > 0 && !RadioCommandTable[record].group) --record;
  return record;
}

// Searches the whole table instead of stopping at the first match, so that a label defined twice
// is reported as well as a missing one. A bad link therefore shows up only when it is opened.
int32_t FindGroup(const char* label) {
  int32_t found = -1, matches = 0;
  for (int32_t i = 0; i < RadioCommandCount; ++i)
    if (RadioCommandTable[i].group && std::strcmp(RadioCommandTable[i].group, label) == 0) {
      found = i;
      ++matches;
    }
  if (matches > 1) FatalError(ErrorFormat("Com label %s defined several times", label).c_str(), kSource, __LINE__);
  if (matches == 0) FatalError(ErrorFormat("Com link %s not found", label).c_str(), kSource, __LINE__);
  return found;
}

// Maps the digits to the current group's records. A disabled record still uses up its number, so
// keys do not shift: with one wingman, Three and Four map to -1 and Tower stays on key 5. The
// limit of 10 keeps the index inside `visible`.
void Rebuild() {
  for (int32_t& v : g.visible) v = -1;
  if (g.group < 0) return;
  for (int32_t i = g.group, n = 1; i < RadioCommandCount && RadioCommandTable[i].text[0] && n <= 10; ++i, ++n)
    if (Enabled(RadioCommandTable[i])) g.visible[n - 1] = i;
}

// Leaves the key states alone, so a digit still held after a call is not taken as a new press when
// the menu reopens. The channel is kept as well.
void Close() {
  g.group = -1;
  g.depth = 0;
  for (int32_t& v : g.visible) v = -1;
}

void Back() {
  if (g.depth > 0) --g.depth;
  // With Ctrl still held, the next ComTaskRun that polls opens the menu again at its first group.
  if (g.depth == 0) {
    Close();
    return;
  }
  g.group = GroupOf(g.path[g.depth - 1]);
  Rebuild();
}

// Joins the keywords of the chosen records, for the call itself and for the menu's heading. Some
// records that open a group, such as "Engage", have no speech because the records below them say
// the word themselves.
std::string PathSpeech() {
  std::string text;
  for (int32_t i = 0; i < g.depth; ++i) text += RadioCommandTable[g.path[i]].speech;
  return text;
}

}  // namespace

void ComMenuReset() { Close(); }
bool ComMenuOpen() { return g.group >= 0; }
int32_t ComMenuDepth() { return g.depth; }

// Depends on Ctrl and not on an open menu, so it is already true before the task's next run opens
// the menu, and it stays true when a call has just closed it.
bool ComMenuOwnsKeys() {
  if (!g.task || !CtrlHeld()) return false;
  const Session* s = SessionGet();
  return s && s->gameMode == 1;
}

// Handles one digit key. `position` is 0 to 9 and indexes both `digitDown` and `visible`; `key` is
// the scan code to poll.
void ComSelect(int32_t position, int32_t key) {
  const bool down = KeyDown(key) != 0;
  const bool fresh = down && !g.digitDown[position];
  // Stored before any return, so that a press which selects nothing is still used up and does not
  // act later while held.
  g.digitDown[position] = down;
  if (!fresh || g.group < 0) return;
  // The wingman count or the aircraft's contact with the ground may have changed since the group
  // was opened, so the choice is checked against the state of this moment.
  Rebuild();
  const int32_t index = g.visible[position];
  if (index < 0 || g.depth >= kPathMax) return;
  const RadioCommand& r = RadioCommandTable[index];
  g.path[g.depth++] = index;
  for (int32_t& v : g.visible) v = -1;
  if (r.link) {
    g.group = FindGroup(r.link);
    // Must come before Rebuild: opening "All Wingmen" sets the mask to 0xFFFF, and the "Formation
    // Leader" record is enabled by that mask.
    Act(r.onOpen, 0);
    GameTrace("comms", "open %s depth %d", r.link, g.depth);
    Rebuild();
    return;
  }
  // Actions wait until the path is complete, so a menu left halfway sends no command. Path order
  // puts the address first: Two, Engage, My Target sets mask 1 and channel 1, then sends commands
  // 10 and 20. The channel used for the call below is also settled here.
  for (int32_t i = 0; i < g.depth; ++i) Act(RadioCommandTable[g.path[i]].action, RadioCommandTable[g.path[i]].value);
  const std::string text = PathSpeech();
  GameTrace("comms", "call %d \"%s\"", g.channel, text.c_str());
  RadioQueue(g.channel, text.c_str(), 0, 100, 0, Player(), nullptr, 0, 0);
  Close();
}

// Polls the keys for the menu, and ends its own task once there is no player or the player has
// ejected. When it returns early for a later tick or a pause, the menu and the key states stay as
// they were.
void ComTaskRun(Task* task) {
  Task* p = Player();
  if (!p || Ejected(p)) {
    TaskEnd(task);
    return;
  }
  if (!SchedIsFirstTick() || SchedIsPaused()) return;
  if (!CtrlHeld()) {
    Close();
    // Clearing these lets a digit that is already down when Ctrl is pressed select at once. The
    // back keys get their real state instead, so holding one while pressing Ctrl does not go back.
    for (bool& d : g.digitDown) d = false;
    g.backDown = KeyDown(kKeyBack) || KeyDown(kKeyGrave);
    return;
  }
  if (g.group < 0) {
    g.group = 0;
    g.depth = 0;
    Rebuild();
  }
  for (int32_t i = 0; i < 10; ++i) {
    // Keys 1 to 9 have scan codes 0x02 to 0x0A and key 0 has 0x0B. If two digits go down together,
    // the lower one acts first and the other then applies to the group it opened.
    ComSelect(i, i == 9 ? 0x0B : 0x02 + i);
    // A completed call has closed the menu, so the remaining digits must not act on it.
    if (g.group < 0) break;
  }
  const bool back = KeyDown(kKeyBack) || KeyDown(kKeyGrave);
  if (back && !g.backDown && g.group >= 0) Back();
  g.backDown = back;
}

// Builds the text of the menu: a heading with the path so far when something has been chosen, then
// a line for each record of the group. ComMenuDraw relies on the heading being first exactly when
// the depth is above 0. Disabled records are listed too, in another colour, which keeps the
// numbers equal to the keys.
std::vector<ComLine> ComMenuLines() {
  std::vector<ComLine> out;
  if (g.group < 0) return out;
  if (g.depth > 0) {
    MessageRecord record{};
    PhraseParseKeywords(&record, PathSpeech().c_str());
    char text[512] = {};
    PhraseJoinTexts(text, sizeof text, &record);
    out.push_back(ComLine{std::string(text) + "...", 0x83});
  }
  Rebuild();
  for (int32_t i = g.group, n = 1; i < RadioCommandCount && RadioCommandTable[i].text[0]; ++i, ++n) {
    const RadioCommand& r = RadioCommandTable[i];
    char line[128];
    // The tenth line is numbered 0, like its key.
    std::snprintf(line, sizeof line, "%d.%s%s", n % 10, r.text, r.link ? "..." : "");
    out.push_back(ComLine{line, Enabled(r) ? 0x83 : 0x97});
  }
  return out;
}

// The page the draw last traced (-1: none since the menu closed).
static int32_t g_tracedGroup = -1, g_tracedDepth = -1;

// Draws the lines of ComMenuLines, but nothing while a dropdown is open.
void ComMenuDraw(Task*) {
  // Forgets the traced page when the menu closes, so the next opening is traced again even if it
  // shows the same group.
  if (g.group < 0) g_tracedGroup = -1;
  if (DropdownIsOpen() || g.group < 0) return;
  // A buffer that is already there was locked by the caller, who still needs it; only a lock taken
  // here is released at the end.
  const bool locked = VideoBuffer() != nullptr;
  if (!locked && !VideoLock()) return;
  const Graf2dContext screen = Graf2dScreenContext(VideoBuffer(), VideoWidth(), VideoHeight(), VideoPitch());
  const int font = FontChoose(screen);
  const int w = kFontShapes[font].width, h = kFontShapes[font].height;
  const int x = int(0.05 * VideoWidth());
  double y = 0.55 * VideoHeight();
  const std::vector<ComLine> lines = ComMenuLines();
  // Once per page shown: the font the screen's size chose and the first line.
  if (g.group != g_tracedGroup || g.depth != g_tracedDepth) {
    g_tracedGroup = g.group;
    g_tracedDepth = g.depth;
    GameTrace("comms", "menu font %dx%d at %d,%d lines %d", w, h, x, int(y), int(lines.size()));
  }
  size_t k = 0;
  if (g.depth > 0) {
    TextDraw(screen, x, int(y), lines[0].text.c_str(), lines[0].colour, 0);
    k = 1;
  }
  // Applied with or without a heading, so the records start at the same height on each page. On a
  // screen 480 high with a font 10 high, the heading is at 264 and the records at 288, 300 and so
  // on.
  y += 2.4 * h;
  for (int n = 1; k < lines.size(); ++k, ++n) {
    char number[8];
    std::snprintf(number, sizeof number, "%d.", n % 10);
    const std::string& t = lines[k].text;
    TextDraw(screen, x, int(y), number, lines[k].colour, 0);
    // Skips the number that ComMenuLines put into the text, two characters such as "3.", because
    // it has been drawn separately just before.
    TextDraw(screen, x + 2 * w, int(y), t.c_str() + std::strlen(number), lines[k].colour, 0);
    y += 1.2 * h;
  }
  if (!locked) VideoUnlock();
}

// Clearing `task` makes ComMenuOwnsKeys answer false from here on.
void ComTaskDestroy(Task*) {
  g.task = false;
  Close();
}

void ComTaskInit(Task* task) {
  task->run = &ComTaskRun;
  task->draw = &ComMenuDraw;
  task->destroy = &ComTaskDestroy;
  Close();
  g.task = true;
}

// Lists the keywords of all speeches in table order, repeats included. A bar sorts after 'z' and a
// space before '!', so both are skipped as separators: "P_TWO||,| |P_THIS_IS|" gives "P_TWO", ","
// and "P_THIS_IS".
std::vector<std::string> ComKeywords() {
  std::vector<std::string> out;
  for (int32_t i = 0; i < RadioCommandCount; ++i) {
    const char* p = RadioCommandTable[i].speech;
    while (*p) {
      while (*p && (*p < '!' || *p > 'z')) ++p;
      std::string k;
      while (*p && *p != '|') k += *p++;
      // Empty when only separators were left at the end of the speech.
      if (!k.empty()) out.push_back(k);
    }
  }
  return out;
}
