/*
 * Lists the adventure files, shows their descriptions, and takes a chosen one through its life:
 * select, begin, end. Selecting reads the plan, aircraft and conditions and forces a set of
 * options; beginning reads the file again with the aircraft's state and starts the sound script;
 * ending closes the script and gives the options back. The pending and running flags in g_adv tell
 * which step has been reached, and the calls rely on them to do nothing out of turn. Saving writes
 * the same layout that loading reads.
 */
#include "planner/adventure.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "aircraft/plane.h"
#include "aircraft/planestate.h"
#include "audio/flsndmgr.h"
#include "config/config.h"
#include "g2/canvas.h"
#include "g2/font.h"
#include "gadget/gadget.h"
#include "menus/menulooks.h"
#include "menus/options.h"
#include "menus/uipoll.h"
#include "pilot/logtabs.h"
#include "planner/advscript.h"
#include "planner/advsound.h"
#include "planner/fltplan.h"
#include "platform/files.h"
#include "platform/trace.h"
#include "qm/message.h"
#include "res/datapath.h"
#include "res/resacc.h"
#include "scenery/glow.h"
#include "shell/dofly.h"
#include "shell/gametime.h"
#include "shell/loopmode.h"
#include "shell/screen.h"
#include "widgets/widgetset.h"
#include "world/objfact.h"
#include "world/regions.h"
#include "world/shadtab.h"
#include "world/worldcond.h"

namespace {

// The options an adventure flies with, in the order they are forced and restored.
struct ForcedOption {
  int row;
  int32_t value;
};
constexpr ForcedOption kForced[9] = {{3, 0}, {4, 0}, {5, 1}, {8, 1}, {6, 1}, {14, 1}, {9, 1}, {13, 1}, {2, 0}};

// Pending means selected with the options forced but not yet flying; running means begun. A slot
// of -1 means that no file is open.
struct AdventureState {
  std::vector<std::string> names;  // each under 64 characters
  int32_t current = 0;
  bool pending = false;
  bool running = false;
  bool firstRun = true;
  int screenSlot = -1;
  int scriptSlot = -1;
  char selected[kAdvNameSize] = "";
  char directory[kAdvNameSize] = "";
  char script[kAdvNameSize] = "";  // the script file's name, for messages
  GameOptions saved{};
  // The player's values in the order of kForced, index for index.
  int32_t savedRows[9] = {};
} g_adv;

gadget_look g_looks[4][3];
std::string g_texts[4];
ButtonDesc g_buttons[4];
ButtonSet g_buttonSet;
BackgroundDesc g_background{MakeRef(kAdvBackground, 0), 0, 0, 0, nullptr};

// The region's directory first, then the program's own.
void SearchPath(Datapath* path, const char* directory) {
  *path = Datapath{};
  if (directory && directory[0]) RegionMakeDpath(path, directory);
  DatapathAdd(path, ".");
}

// Cuts a name that is too long and turns null into an empty name, so the target always ends in a
// zero.
void CopyName(char* dst, const char* src) { std::snprintf(dst, kAdvNameSize, "%s", src ? src : ""); }

// Cuts at the first carriage return or line feed, so files with either kind of line end read
// alike.
void StripLine(char* line) {
  const size_t n = std::strcspn(line, "\r\n");
  line[n] = '\0';
}

void TraceOptions(const char* what) {
  char line[256];
  int n = std::snprintf(line, sizeof line, "%s", what);
  // The buffer is large enough: the longest label has 143 characters and nine values take at most
  // 12 each with their space, 251 together.
  for (const ForcedOption& f : kForced)
    n += std::snprintf(line + n, sizeof line - size_t(n), " %d", OptionsGetValue(f.row));
  platform::TraceLine(UiPollFrameCount(), "adv", "%s", line);
}

// The airport the plan starts at becomes the current one.
void SelectPlanAirport() {
  // A plan that is empty or starts elsewhere than at an airport leaves the current airport alone.
  if (PlanGetLegCount() < 1 || PlanGetLegs()[0].kind != kPlanPointAirport) return;
  int32_t count = 0;
  const char (*names)[5] = AirportsGetNames(&count);
  const int32_t index = PlanGetLegs()[0].airport;
  if (!names || index < 0 || index >= count) {
    std::fprintf(stderr, "adventure: the plan's airport %d is not in the region's %d airports\n", index, count);
    return;
  }
  AirportSelect(names[index]);
}

void Release(gadget_base* w) { WidgetPushSetSound(reinterpret_cast<WidgetPush*>(w), 3); }

void DrawBackground() { BackgroundDraw(&g_background, 0); }

// Paints the background over the previous description, so it has to come before ShowInfo.
void Redraw() {
  ScreenDrawBoth(DrawBackground);
  ButtonSetMarkDirty(&g_buttonSet);
}

void ShowInfo();

void NextAction(uint32_t, uint32_t, gadget_base* w) {
  Release(w);
  AdventureNext();
}
void PrevAction(uint32_t, uint32_t, gadget_base* w) {
  Release(w);
  AdventurePrev();
}
void StartAction(uint32_t, uint32_t, gadget_base* w) {
  Release(w);
  AdventureStart();
}
void BackAction(uint32_t, uint32_t, gadget_base* w) {
  Release(w);
  LoopModePop(0);
}

// Opens the resource file before reading texts from it, and fills the button set for the button
// client that follows in the list.
int16_t AdventuresEnter(LoopClient*) {
  platform::TraceLine(UiPollFrameCount(), "screen", "Adventures");
  if (g_adv.screenSlot < 0) g_adv.screenSlot = ResOpenResFile("radvntur.res", 0, false);
  AdventureListBuild();
  static const struct {
    // Place and text are numbered separately: the first button, Next, has text 0 but place 1.
    uint16_t place, text;
    widget_action_fn action;
  } kButtons[4] = {{1, 0, NextAction}, {0, 1, PrevAction}, {2, 2, StartAction}, {3, 3, BackAction}};
  for (int i = 0; i < 4; ++i) {
    const uint32_t ref = MakeRef(kAdvTexts, kButtons[i].text);
    auto* p = static_cast<const char*>(RefLock(ref));
    g_texts[i] = "  " + (p ? std::string(p, strnlen(p, RefSize(ref))) : std::string()) + "  ";
    if (p) ResUnlockById(kAdvTexts);
    MenuTextLooks(g_looks[i], g_texts[i].c_str());
    // The back button is red. The colour is set before the descriptor below takes its look.
    if (i == 3) {
      const uint16_t red = ColorRgbToPixel(255, 0, 0);
      g_looks[i][0].text_colour = g_looks[i][1].text_colour = red;
    }
    g_buttons[i] = ButtonDesc{MakeRef(kAdvPlaces, kButtons[i].place), 0, 0, g_looks[i][0], kButtons[i].action, 0, 0};
  }
  g_buttonSet = ButtonSet{4, g_buttons, nullptr, 0, 0, 0};
  gadget_set_default_font(401);
  if (const uint16_t* table = ShadeFadeTable()) gr_set_color_table(table, 0);
  // A selection that never flew gives the player's options back.
  if (g_adv.pending) AdventureEnd();
  g_adv.pending = false;
  return 0;
}

int16_t AdventuresExit(LoopClient*) {
  // The names are freed but the current index stays, so the next visit opens on the same entry.
  g_adv.names.clear();
  g_adv.names.shrink_to_fit();
  if (g_adv.screenSlot >= 0) ResCloseFile(g_adv.screenSlot);
  g_adv.screenSlot = -1;
  return 0;
}

// The buttons go straight onto the screen, which does not flip.
int16_t ScreenDrawButtons(LoopClient*) {
  LogScreenDraw(&g_buttonSet, nullptr);
  return 0;
}

// Last in the client list, so that the description is drawn over the finished background.
int16_t AdventuresSetupEnter(LoopClient*) {
  ShowInfo();
  return 0;
}

// A missing font draws nothing. The resource is unlocked even when the font cannot be attached.
void DrawLine(uint16_t fontId, const char* text, int x, int y) {
  const void* data = ResLock(fontId);
  if (!data) return;
  gr_font font{};
  if (gr_font_attach(&font, data, ResSize(fontId), fontId)) gr_draw_font_string(&font, text, x, y);
  ResUnlockById(fontId);
}


// Kept outside ShowInfo because ScreenDrawBoth takes a function without arguments, and DrawInfo
// needs the text from somewhere.
std::string g_title;
std::vector<std::string> g_lines;

void DrawInfo() {
  gr_get_canvas()->colour = 0;
  DrawLine(406, g_title.c_str(), 120, 25);
  // Lines are 16 apart: the first at 57, the third at 89.
  int y = 57;
  for (const std::string& line : g_lines) {
    DrawLine(405, line.c_str(), 100, y);
    y += 16;
  }
}

void ShowInfo() {
  // With an empty list the current index, 0, has no name to point at.
  if (AdventureCount() == 0) return;
  const char* name = g_adv.names[size_t(g_adv.current)].c_str();
  std::string& title = g_title;
  std::vector<std::string>& lines = g_lines;
  AdventureReadInfo(name, &title, &lines);
  ScreenDrawBoth(DrawInfo);
  platform::TraceLine(UiPollFrameCount(), "adv", "show %d %s \"%s\" %zu", g_adv.current, name, title.c_str(),
                      lines.size());
}

LoopClient g_clients[] = {
    {AdventuresEnter, nullptr, AdventuresExit, nullptr, nullptr, "Adventures"},
    {nullptr, GameTimeClientFrame, nullptr, nullptr, nullptr, "GameTime"},
    {ScrBegFlipEnter, ScrBegNoFlipFrame, nullptr, nullptr, nullptr, "ScrBegNoFlip"},
    {BackgroundClientEnter, nullptr, BackgroundClientExit, &g_background, nullptr, "Background"},
    {ButtonClientEnter, ButtonClientFrame, ButtonClientExit, &g_buttonSet, nullptr, "Button"},
    {ScreenDrawButtons, nullptr, nullptr, nullptr, nullptr, "ScreenDraw"},
    {nullptr, UiPollFrame, nullptr, nullptr, nullptr, "UiPoll"},
    {SoundClientEnter, SoundClientFrame, SoundClientExit, nullptr, nullptr, "SoundManager"},
    {ScrEndFlipEnter, ScrEndNoFlipFrame, nullptr, nullptr, nullptr, "ScrEndNoFlip"},
    {AdventuresSetupEnter, nullptr, nullptr, nullptr, nullptr, "EndMode setup"},
    {nullptr, nullptr, nullptr, nullptr, nullptr, ""},
};
LoopMode g_mode = {LOOPMODE_HIDE_CURSOR, g_clients};

}  // namespace

void AdventuresPush() { LoopModePush(&g_mode); }

// Searches the region's directory and then the program's own. Returns the number of names found, 0
// if there are none.
int AdventureListBuild() {
  Datapath path;
  SearchPath(&path, "adv");
  g_adv.names.clear();
  if (DatapathEnum* e = DatapathEnumOpen(&path, "*.adv", 0)) {
    while (const char* name = DatapathEnumNext(e)) {
      // A slot holds 63 characters; a longer name could not be opened again from it.
      if (std::strlen(name) >= size_t(kAdvNameSize)) {
        std::fprintf(stderr, "Adventures: %s: the name is too long for the list: left out\n", name);
        continue;
      }
      g_adv.names.push_back(name);
    }
    DatapathEnumClose(e);
  }
  DatapathFree(&path);
  // The list may have shrunk since the last visit.
  if (g_adv.current < 0 || g_adv.current >= AdventureCount()) g_adv.current = 0;
  return AdventureCount();
}

// Returns the number of lines after the title. Without a readable text file the title stays the
// file's name and the result is 0.
int AdventureReadInfo(const char* name, std::string* title, std::vector<std::string>* lines) {
  *title = name;
  lines->clear();
  char text[kAdvNameSize];
  CopyName(text, name);
  const size_t n = std::strlen(text);
  if (n <= 4) return 0;
  // Swaps the last three characters: a name such as "bush.adv" becomes "bush.txt".
  std::memcpy(text + n - 3, "txt", 3);
  Datapath path;
  SearchPath(&path, "adv");
  std::FILE* f = DatapathOpen(&path, text, "r");
  DatapathFree(&path);
  if (!f) return 0;
  // A line of more than 79 characters arrives in pieces, which become separate lines.
  char line[80];
  if (std::fgets(line, sizeof line, f)) {
    StripLine(line);
    *title = line;
    while (std::fgets(line, sizeof line, f)) {
      StripLine(line);
      lines->push_back(line);
    }
  }
  std::fclose(f);
  return static_cast<int>(lines->size());
}

// Cuts at the first point, not the last: "a.b.adv" gives "a.res". A name without a point is kept
// whole.
std::string AdventureScriptName(const char* name) {
  const std::string s = name ? name : "";
  return s.substr(0, s.find('.')) + ".res";
}
LoopMode* AdventuresMode() { return &g_mode; }

int AdventureCount() { return static_cast<int>(g_adv.names.size()); }
int AdventureCurrentIndex() { return g_adv.current; }
// The pointer ends with the next build of the list or when the screen is left.
const char* AdventureListName(int index) {
  return index >= 0 && index < AdventureCount() ? g_adv.names[size_t(index)].c_str() : nullptr;
}
const char* AdventureSelectedName() { return g_adv.selected; }

void AdventureNext() {
  if (AdventureCount() == 0) return;
  if (++g_adv.current >= AdventureCount()) g_adv.current = 0;
  Redraw();
  ShowInfo();
}

void AdventurePrev() {
  if (AdventureCount() == 0) return;
  if (--g_adv.current < 0) g_adv.current = AdventureCount() - 1;
  Redraw();
  ShowInfo();
}

void AdventureStart() {
  if (AdventureCount() > 0) {
    // Copies the name into g_adv, which is needed because leaving the screen clears the list. With
    // an empty list the button just closes the screen.
    AdventureSelect(g_adv.names[size_t(g_adv.current)].c_str(), "adv");
    DoFlySetStart(nullptr);
    LoopModePushOnly(DoFlyMode());
  }
  LoopModePop(0);
}

// Can be called again before the flight: the new adventure replaces the old one, and a script
// still open is closed.
void AdventureSelect(const char* name, const char* directory) {
  CopyName(g_adv.selected, name);
  CopyName(g_adv.directory, directory);
  if (g_adv.scriptSlot >= 0) ResCloseFile(g_adv.scriptSlot);
  g_adv.scriptSlot = -1;
  const bool again = g_adv.pending;
  g_adv.pending = true;
  AdventureLoad(g_adv.selected, g_adv.directory, false);
  // A second selection before the flight keeps the player's own values, not
  // the ones the first forced.
  if (!again) {
    // Must come before the loop that forces the options, or the forced values would be saved as
    // the player's.
    g_adv.saved = OptionsGetValues();
    for (int i = 0; i < 9; ++i) g_adv.savedRows[i] = OptionsGetValue(kForced[i].row);
  }
  char what[2 * kAdvNameSize + 16];
  std::snprintf(what, sizeof what, "select %s\\%s", g_adv.directory, g_adv.selected);
  TraceOptions(what);
  for (const ForcedOption& f : kForced) OptionsSetValue(f.row, f.value, 0);
  TraceOptions("forced");
}

bool AdventureIsActive() { return g_adv.pending || g_adv.running; }

// The file is read in one pass: plan, aircraft name, conditions, then an optional state. A part
// can be found only if those before it were read whole. Selecting skips the state and the script;
// beginning asks for both.
void AdventureLoad(const char* name, const char* directory, bool withState) {
  Datapath path;
  SearchPath(&path, directory);
  // Read only: adventures on read-only media fly as well.
  std::FILE* f = DatapathOpen(&path, name, "rb");
  DatapathFree(&path);
  if (!f) ReportError(1, "failed to open %s\n", name);
  PlanClear();
  if (!PlanRead(f, false, PlanCurrent(), name)) {
    // Past a plan the block cannot hold nothing can be found: the aircraft,
    // conditions and state stay as they are.
    std::fprintf(stderr, "%s: the adventure's plan is damaged: the rest of the file is not read\n", name);
    PlanClear();
    std::fclose(f);
    return;
  }
  PlanMarkLoaded();
  SelectPlanAirport();
  uint8_t plane[kAdvPlaneSize];
  uint8_t conditions[kWorldConditionsSize];
  bool whole = std::fread(plane, 1, sizeof plane, f) == sizeof plane;
  if (whole) {
    // Ends the name even if the file filled the whole block. An empty name leaves the configured
    // aircraft.
    plane[kAdvPlaneSize - 1] = '\0';
    const char* type = reinterpret_cast<const char*>(plane);
    if (type[0]) {
      PlaneResOpen(type);
      config_set_value("plane", kConfigText, type);
    }
    whole = std::fread(conditions, 1, sizeof conditions, f) == sizeof conditions;
  }
  if (whole) WorldConditionsFromBytes(conditions, WorldGetConditions());
  else std::fprintf(stderr, "%s: the adventure ends before its aircraft and conditions\n", name);
  // A file that ends after its conditions has no state: the flight starts at
  // the plan's airport. A damaged state changes nothing either.
  int next = EOF;
  // Looks one byte ahead to tell a file without a state from one with a state, then puts the byte
  // back for PlaneStateLoad.
  if (withState && whole) next = std::fgetc(f);
  if (next != EOF) std::ungetc(next, f);
  if (next != EOF && PlanePlayer() && !PlaneStateLoad(f, PlanePlayer(), name))
    std::fprintf(stderr, "%s: the aircraft's state is damaged: the flight starts at the plan's airport\n", name);
  std::fclose(f);
  if (!withState || g_adv.scriptSlot >= 0) return;
  // The script is the resource file named like the adventure up to its first ".".
  const std::string script = AdventureScriptName(g_adv.selected);
  char found[512];
  // An adventure may have no script: the slot then stays -1 and AdventureBegin registers nothing.
  if (ResFindFile(script.c_str(), found, sizeof found)) {
    CopyName(g_adv.script, script.c_str());
    g_adv.scriptSlot = ResOpenResFile(found, 0, false);
  }
}

// Does nothing without a selection.
void AdventureBegin() {
  if (!g_adv.pending) return;
  // The search paths are added once, so that further adventures do not add the same directories
  // again.
  if (g_adv.firstRun) {
    g_adv.firstRun = false;
    Datapath piles{};
    RegionMakeDpath(&piles, "engpile");
    for (int i = 0; i < piles.count; ++i) ResAddSearchPath(piles.dirs[i]);
    DatapathFree(&piles);
  }
  g_adv.pending = false;
  // The second read of the file, now with the state, which is loaded only if there is a player's
  // plane to take it.
  AdventureLoad(g_adv.selected, g_adv.directory, true);
  if (g_adv.scriptSlot >= 0 && !RegisterAdvSoundScript(g_adv.scriptSlot, g_adv.script))
    ReportError(1, "RegisterAdvSoundScript failed! (%s)\n", g_adv.script);
  g_adv.running = true;
  TraceOptions("begin");
}

// Ends a flight as well as a selection that did not fly. In neither case it returns early, since
// there are no saved options to write back.
void AdventureEnd() {
  if (g_adv.running) g_adv.running = false;
  else if (!g_adv.pending) return;
  if (g_adv.scriptSlot >= 0) {
    // The script is cleared before the file it was registered from is closed.
    AdvScriptClear();
    ResCloseFile(g_adv.scriptSlot);
    g_adv.scriptSlot = -1;
  }
  for (int i = 0; i < 9; ++i) OptionsSetValue(kForced[i].row, g_adv.savedRows[i], 0);
  g_adv.pending = false;
  TraceOptions("end");
}

// Writes in the order AdventureLoad reads: the plan first as a file of its own, then the rest
// appended to it.
bool AdventureSaveState(const char* name) {
  if (!PlanWriteFile(name, false)) return false;
  std::FILE* f = platform::OpenFile(name, "ab");
  if (!f) {
    std::fprintf(stderr, "%s: the adventure cannot be written (%s)\n", name, std::strerror(errno));
    return false;
  }
  // Zeroed, so the bytes after the name are defined and the name ends in a zero.
  char plane[kAdvPlaneSize] = {};
  config_get_raw("plane", plane, kAdvPlaneSize - 1);
  uint8_t conditions[kWorldConditionsSize];
  WorldConditionsToBytes(*WorldGetConditions(), conditions);
  bool ok = std::fwrite(plane, 1, sizeof plane, f) == sizeof plane &&
            std::fwrite(conditions, 1, sizeof conditions, f) == sizeof conditions &&
            (!PlanePlayer() || PlaneStateSave(f, PlanePlayer(), name));
  // fclose stands first so that the file is closed even after a failed write; closing can also
  // report data that did not reach the disk.
  ok = std::fclose(f) == 0 && ok;
  if (!ok) std::fprintf(stderr, "%s: the adventure cannot be written (%s)\n", name, std::strerror(errno));
  return ok;
}

// Closes the open files before the state is replaced, because their slot numbers are lost with it.
// Forced options are not given back here; AdventureEnd does that.
void AdventureReset() {
  if (g_adv.scriptSlot >= 0) ResCloseFile(g_adv.scriptSlot);
  if (g_adv.screenSlot >= 0) ResCloseFile(g_adv.screenSlot);
  g_adv = AdventureState{};
}
