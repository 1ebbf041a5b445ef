/*
 * Turns one set of flight choices, g_qf.current, into world conditions, a configured aircraft and
 * a start. Entering fills it from the configuration and the current airport; buttons and sliders
 * then change it, and QuickFlightRefresh settles conflicts between choices, writes the conditions
 * and renews the labels. The full and the short screen share one client list, so g_qf.full must be
 * set before the mode is pushed. A copy of the choices taken on entering lets Cancel undo the
 * visit, even after a detour through the start selector.
 */
#include "pilot/quickflight.h"
#include "planner/planner.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "aircraft/plane.h"
#include "aircraft/planepile.h"
#include "atc/random.h"
#include "config/config.h"
#include "gadget/gadget.h"
#include "menus/menulooks.h"
#include "menus/uipoll.h"
#include "pilot/logtabs.h"
#include "pilot/keyrack.h"
#include "qm/rndgen.h"
#include "platform/trace.h"
#include "res/resacc.h"
#include "shell/dofly.h"
#include "shell/gametime.h"
#include "shell/loopmode.h"
#include "shell/screen.h"
#include "standins/atc.h"
#include "standins/audio.h"
#include "world/worldcond.h"
#include "standins/later.h"
#include "standins/world.h"
#include "widgets/widgetset.h"
#include "world/regions.h"

namespace {

// Resources of "rqfmenu.res".
constexpr uint16_t kQfWindTexts = 502;  // items 0-7: the wind directions
constexpr uint16_t kQfCaptions = 505;   // items 0-7: the sliders' captions
constexpr uint16_t kQfTexts = 507;      // the value texts by item; 36 the altitude unit, 40-43 the buttons
constexpr uint16_t kQfArt = 509;        // 0 the picture; 40 + n slider n's layout, 50 + n its caption's,
                                        // 60 + n its value's; 70 + k button k's place

const QuickFlightChoices kDefaults = {0, 2, 1, 0, 3, 0, 0, 4, 0, 3, 0};

// Lives for the whole run, so the choices outlast a visit to the screen. Label looks hold the
// addresses of captions and labels, which is why these are fixed buffers rewritten in place.
struct QuickFlightState {
  QuickFlightChoices current = kDefaults;
  // The choices as the screen opened, for Cancel. Coming back from the start selector does not
  // renew them.
  QuickFlightChoices kept = kDefaults;
  bool entered = false;  // the first enter of the run takes the defaults
  bool active = false;
  bool full = true;
  // While set, QuickFlightRefresh writes the choices as they stand, without the coupling and
  // without a redraw.
  bool restoring = false;
  int slot = -1;
  uint32_t font = 0;  // the default font of the screen below
  std::vector<std::string> aircraft;
  char labels[kQfSliders][48] = {};
  char captions[kQfSliders][48] = {};
  char aircraftText[32] = {};
  char windText[32] = {};
  char location[64] = {};
  bool fromSelector = false;  // entered again from the start selector
  std::string buttonTexts[4];
  // The "airport" variable as the screen found it, put back by Cancel.
  struct {
    // False means the variable did not exist, so Cancel removes it again instead of setting an
    // empty text.
    bool defined = false;
    char text[80] = {};
    int32_t level = 0;
  } airportKept;
  RndGen random{};
  bool seeded = false;  // the screen's generator takes the start-up seed at its first use
} g_qf;

// Maps a slider number to its choice. The order must follow the QuickFlightChoice enum, which
// differs from the order of the struct's fields. The address also identifies the slider in
// SliderMoved. There is no range check: callers pass 0 to kQfSliders - 1.
int32_t* Value(int choice) {
  QuickFlightChoices& c = g_qf.current;
  int32_t* const values[kQfSliders] = {&c.timeOfDay, &c.clouds, &c.weather,
                                       &c.precipitation, &c.fuel, &c.windSpeed, &c.lightning, &c.haze};
  return values[choice];
}

// The first value text of each slider's choice in the value texts.
constexpr uint16_t kFirstText[kQfSliders] = {0, 6, 10, 20, 15, 24, 29, 31};

gadget_look g_knob[3];
SliderDesc g_sliderDescs[kQfSliders];
SliderSet g_sliderSet;
// Two looks and two boxes for a slider: the caption at 2 * i and the value text at 2 * i + 1, so
// slider 3 has 6 and 7.
gadget_look g_labelLooks[2 * kQfSliders];
BoxDesc g_boxDescs[2 * kQfSliders];
BoxSet g_boxSet;
gadget_look g_buttonLooks[7][3];
ButtonDesc g_fullDescs[7];
ButtonDesc g_shortDescs[4];
ButtonSet g_buttonSet;
BackgroundDesc g_background{MakeRef(kQfArt, 0), 0, 0, 0, nullptr};

// Copies the text so that the resource can be unlocked at once. The length is bounded by the
// item's size, in case the item has no terminator; a missing item gives an empty string.
std::string Text(uint16_t id, uint16_t item) {
  const Ref ref = MakeRef(id, item);
  auto* p = static_cast<const char*>(RefLock(ref));
  if (!p) return "";
  std::string s(p, strnlen(p, RefSize(ref)));
  ResUnlockById(id);
  return s;
}

// The aircraft of the shared list, the one the rack and the viewer show:
// in its order, the "parent" piles' aircraft among them.
void ListAircraft() {
  // Rebuilt on entering. The aircraft choice is a position in this list, so it means nothing
  // without it.
  g_qf.aircraft.clear();
  for (int i = 0; i < PlaneListCount(); ++i) g_qf.aircraft.push_back(PlaneListName(i));
}

// The pointer belongs to the list and ends with the next ListAircraft. An index outside the list
// gives an empty name.
const char* AircraftName() {
  const int32_t i = g_qf.current.aircraft;
  return i >= 0 && i < static_cast<int32_t>(g_qf.aircraft.size()) ? g_qf.aircraft[static_cast<size_t>(i)].c_str() : "";
}

// Leaves the sliders out: handlers that change slider values also call SliderSetMarkDirty.
void MarkAll() {
  g_boxSet.redraw = 1;
  ButtonSetMarkDirty(&g_buttonSet);
}

// Wraps at both ends, so the aircraft button can step blindly: with 5 aircraft, -1 gives 4 and 5
// gives 0. An empty list keeps index 0 and shows a dash.
void SelectAircraft(int32_t index) {
  const int32_t n = static_cast<int32_t>(g_qf.aircraft.size());
  if (index < 0) index = n - 1;
  if (index >= n) index = 0;
  g_qf.current.aircraft = n > 0 ? index : 0;
  std::snprintf(g_qf.aircraftText, sizeof g_qf.aircraftText, "  %s  ", n > 0 ? AircraftName() : "-");
}

// Ignores case. A name that is not in the list selects the first aircraft.
void SelectAircraftByName(const char* name) {
  for (size_t i = 0; i < g_qf.aircraft.size(); ++i)
    if (strcasecmp(g_qf.aircraft[i].c_str(), name) == 0) return SelectAircraft(static_cast<int32_t>(i));
  SelectAircraft(0);
}

// Besides the choice and its text this changes the world's current airport. An index out of range
// becomes 0 and does not wrap; without airports the current one is left alone.
void SelectAirport(int32_t index) {
  int32_t count = 0;
  const char(*names)[5] = AirportsGetNames(&count);
  if (!names || count <= 0) {
    std::snprintf(g_qf.location, sizeof g_qf.location, "  No Airports  ");
    g_qf.current.airport = 0;
    return;
  }
  if (index < 0 || index >= count) index = 0;
  // One byte more than is copied, so the identifier ends in a zero whatever the four bytes hold.
  char ident[5] = {};
  std::memcpy(ident, names[index], 4);
  g_qf.current.airport = index;
  std::snprintf(g_qf.location, sizeof g_qf.location, "  %s  ", ident);
  AirportSelect(ident);
}

// Compares at most four characters, ignoring case. A null or unknown identifier falls back to
// airport 0, which then becomes the current one.
void SelectAirportByIdent(const char* ident) {
  int32_t count = 0;
  const char(*names)[5] = AirportsGetNames(&count);
  for (int32_t i = 0; names && ident && i < count; ++i)
    if (strncasecmp(names[i], ident, 4) == 0) return SelectAirport(i);
  SelectAirport(0);
}

void WindText() {
  std::snprintf(g_qf.windText, sizeof g_qf.windText, "  %s  ",
                Text(kQfWindTexts, static_cast<uint16_t>(g_qf.current.windDirection & 7)).c_str());
}

void UpdateAll() {
  // The sliders' order settles conflicts when several choices change at once: weather is refreshed
  // before precipitation and lightning, so storm weather drawn together with lightning stays and
  // the lightning goes.
  for (int i = 0; i < kQfSliders; ++i) QuickFlightRefresh(i);
  WindText();
  // Wind direction has a button and no slider, so QuickFlightRefresh does not write it.
  WorldGetConditions()->WindDirection = g_qf.current.windDirection;
}

void Store() { config_set_value("plane", kConfigText, AircraftName()); }

void TraceChoices(const char* what) {
  const QuickFlightChoices& c = g_qf.current;
  platform::TraceLine(UiPollFrameCount(), "quick",
                      "%s weather %d precipitation %d lightning %d time %d wind %d airport %d", what, c.weather,
                      c.precipitation, c.lightning, c.timeOfDay, c.windDirection, c.airport);
}

// Finds the slider by the address of its value, which QuickFlightEnter took from Value(i).
void SliderMoved(uint32_t, uint32_t, gadget_base* w) {
  const int32_t* v = reinterpret_cast<WidgetSlider*>(w)->value;
  for (int i = 0; i < kQfSliders; ++i)
    if (Value(i) == v) QuickFlightRefresh(i);
  TraceChoices("slider");
}

void Release(gadget_base* w) { WidgetPushSetSound(reinterpret_cast<WidgetPush*>(w), 3); }

void AircraftButton(uint32_t flags, uint32_t, gadget_base* w) {
  Release(w);
  const Airport* here = AirportCurrent();
  const int kind = here ? AirportGetKind(here) : 0;
  // At airports of kinds 3 and 7 the button does not step: it picks the beaver, or the first
  // aircraft if the list has none. Elsewhere the right button steps backwards.
  if (kind == 3 || kind == 7) SelectAircraftByName("beaver");
  else SelectAircraft(g_qf.current.aircraft + ((flags & kWidgetRightUp) ? -1 : 1));
  ButtonSetMarkDirty(&g_buttonSet);
}
void WindButton(uint32_t flags, uint32_t, gadget_base* w) {
  Release(w);
  // Adding 7 modulo 8 is one step back: 3 + 7 = 10, and 10 & 7 = 2; from 0 it gives 7.
  g_qf.current.windDirection = (g_qf.current.windDirection + ((flags & kWidgetRightUp) ? 7 : 1)) & 7;
  UpdateAll();
  TraceChoices("wind");
  ButtonSetMarkDirty(&g_buttonSet);
}
void LocationButton(uint32_t, uint32_t, gadget_base* w) {
  Release(w);
  // Entering reads the aircraft back from the configuration, so the choice has to be there before
  // the selector opens.
  Store();
  // Cancel after the selector still gives back what the screen opened with.
  g_qf.fromSelector = true;
  FboSelectorPush(true);
}
// The fuel goes to the plane in both forms of the screen. The short one then just closes; the full
// one starts the flight itself.
void FlyButton(uint32_t, uint32_t, gadget_base* w) {
  Release(w);
  Store();
  PlaneSetStartFillFraction(QuickFlightFuelFraction(g_qf.current.fuel));
  if (!g_qf.full) {
    LoopModePop(0);
    return;
  }
  DoFlyStart start{};
  start.kind = 0;  // at the airport's parking place
  // The identity matrix: no rotation. The rest of the start is zero.
  for (int i = 0; i < 3; ++i) start.orientation[i][i] = 1.0f;
  // A start chosen on the map flies from there.
  if (const DoFlyStart* chosen = FboSelection()) start = *chosen;
  // The chosen start has been copied by now. Forgetting it keeps a later flight from starting
  // there again.
  FboSelectionForget();
  DoFlyPush(&start);
}
// Resets the choices except the airport, which keeps the one shown.
void DefaultsButton(uint32_t, uint32_t, gadget_base* w) {
  Release(w);
  const int32_t airport = g_qf.current.airport;
  g_qf.current = kDefaults;
  g_qf.current.airport = airport;
  // The default is index 4, the fifth aircraft. SelectAircraft falls back to the first if the list
  // is shorter, and also renews the button's text.
  SelectAircraft(kDefaults.aircraft);
  Store();
  UpdateAll();
  SliderSetMarkDirty(&g_sliderSet);
  MarkAll();
}
void CancelButton(uint32_t, uint32_t, gadget_base* w) {
  Release(w);
  g_qf.current = g_qf.kept;
  // The start airport too: the world's current airport and the variable that
  // the configuration file saves, as they were on entering.
  SelectAirport(g_qf.current.airport);
  // Comes after SelectAirport, so the kept text and level are the last ones written to the
  // variable.
  if (g_qf.airportKept.defined) {
    config_set_text("airport", g_qf.airportKept.text, g_qf.airportKept.level);
  } else {
    config_unset("airport");
  }
  SelectAircraft(g_qf.current.aircraft);
  Store();
  // The kept choices go to the conditions exactly as they were, and the screen closes next, so
  // neither coupling nor redraw is wanted.
  g_qf.restoring = true;
  UpdateAll();
  g_qf.restoring = false;
  LoopModePop(0);
}

// An index without an airport counts as kind 0, which is not one of the small fields.
int KindOfAirport(int32_t index) {
  const Airport* a = AirportByIndex(index);
  return a ? AirportGetKind(a) : 0;
}

// Resource 2050 has the same number for each aircraft, so the aircraft's own file must be opened
// before the lock. A file that does not open, or one without that resource, counts as not capable.
bool AircraftCapable(int32_t index) {
  if (index < 0 || index >= static_cast<int32_t>(g_qf.aircraft.size())) return false;
  if (PlaneResOpen(g_qf.aircraft[static_cast<size_t>(index)].c_str()) < 0) return false;
  auto* d = static_cast<const uint8_t*>(ResLock(2050));
  const bool capable = d && KeyrackCapable(d, ResSize(2050));
  if (d) ResUnlockById(2050);
  return capable;
}

// The draw may combine storm weather with lightning; UpdateAll settles that before the choices are
// traced.
void RandomButton(uint32_t, uint32_t, gadget_base* w) {
  Release(w);
  // Seeded once in a run, so that repeated presses go on through the sequence. Seeding at each
  // press would draw the same numbers again.
  if (!g_qf.seeded) {
    RndLcgInit(&g_qf.random);
    RndSeed(&g_qf.random, RandomGetSeed());
    g_qf.seeded = true;
  }
  int32_t airports = 0;
  AirportsGetNames(&airports);
  const QuickFlightRandomWorld world{airports, static_cast<int32_t>(g_qf.aircraft.size()), KindOfAirport, AircraftCapable};
  g_qf.current = QuickFlightRandomDraw(&g_qf.random, g_qf.current, world);
  SelectAirport(g_qf.current.airport);
  SelectAircraft(g_qf.current.aircraft);
  UpdateAll();
  Store();
  TraceChoices("random");
  SliderSetMarkDirty(&g_sliderSet);
  MarkAll();
}

void MakeButtons() {
  static const widget_action_fn kFull[7] = {AircraftButton, WindButton, LocationButton, FlyButton,
                                            DefaultsButton, RandomButton, CancelButton};
  const char* texts[7] = {g_qf.aircraftText, g_qf.windText, g_qf.location, nullptr, nullptr, nullptr, nullptr};
  // The four strings are finished before their c_str() pointers are taken below, since assigning
  // to a string can move its characters.
  for (int k = 0; k < 4; ++k) g_qf.buttonTexts[k] = "  " + Text(kQfTexts, static_cast<uint16_t>(40 + k)) + "  ";
  texts[3] = g_qf.buttonTexts[0].c_str();
  texts[4] = g_qf.buttonTexts[1].c_str();
  texts[5] = g_qf.buttonTexts[2].c_str();
  texts[6] = g_qf.buttonTexts[3].c_str();
  int made = 0;
  for (int k = 0; k < 7; ++k) {
    MenuTextLooks(g_buttonLooks[k], texts[k]);
    g_fullDescs[made++] = ButtonDesc{MakeRef(kQfArt, static_cast<uint16_t>(70 + k)), 0, 0, g_buttonLooks[k][0], kFull[k], 0, 0};
  }
  // The short screen keeps the aircraft, wind, fly and cancel buttons. They stay at the places of
  // the full screen: its third button, key 3, uses art item 73.
  const int shortKeys[4] = {0, 1, 3, 6};
  for (int k = 0; k < 4; ++k)
    g_shortDescs[k] = ButtonDesc{MakeRef(kQfArt, static_cast<uint16_t>(70 + shortKeys[k])), 0, 0,
                                 g_buttonLooks[shortKeys[k]][0], kFull[shortKeys[k]], 0, 0};
  g_buttonSet = g_qf.full ? ButtonSet{made, g_fullDescs, nullptr, 0, 0, 0} : ButtonSet{4, g_shortDescs, nullptr, 0, 0, 0};
}

// Fills the descriptor sets that the widget clients further down the list build from. The resource
// file is opened first because texts, places and the font come from it, and the font of the screen
// below is noted before it is replaced.
int16_t QuickFlightEnter(LoopClient*) {
  platform::TraceLine(UiPollFrameCount(), "screen", g_qf.full ? "QuickFlight" : "QuickFlightShort");
  if (g_qf.full) g_qf.active = true;
  // The cursor before the screen's file, whose font 400 shares the cursor's id.
  MenuSetCursor(MakeRef(400, 0));
  if (g_qf.slot < 0) g_qf.slot = ResOpenResFile("rqfmenu.res", 0, false);
  g_qf.font = gadget_get_default_font();
  gadget_set_default_font(400);
  ShadeSelectMenuTable();
  // Later visits go on with the last choices.
  if (!g_qf.entered) {
    g_qf.current = kDefaults;
    g_qf.entered = true;
  }
  ListAircraft();
  char plane[80] = "";
  // The configured name wins over the remembered index, which may point at another aircraft in the
  // rebuilt list.
  if (config_get_raw("plane", plane, 79)) SelectAircraftByName(plane);
  else SelectAircraft(g_qf.current.aircraft);
  const bool back = g_qf.fromSelector;
  g_qf.fromSelector = false;
  // On the way back from the selector the airport has already changed. Keeping it now would make
  // Cancel restore the new airport instead of the first.
  if (!back) {
    g_qf.airportKept.defined = config_get_raw("airport", g_qf.airportKept.text, 79);
    g_qf.airportKept.level = config_get_level("airport");
  }
  const Airport* here = AirportCurrent();
  // The index is looked up from the world's current airport, so a change made on another screen
  // shows here.
  SelectAirportByIdent(here ? AirportGetIdent(here) : nullptr);
  UpdateAll();
  // Taken after UpdateAll, so the kept choices already obey the coupling.
  if (!back) g_qf.kept = g_qf.current;
  TraceChoices("enter");
  MakeButtons();
  MenuTextLooks(g_knob, "    ");
  for (int i = 0; i < kQfSliders; ++i) {
    std::snprintf(g_qf.captions[i], sizeof g_qf.captions[i], "%s", Text(kQfCaptions, static_cast<uint16_t>(i)).c_str());
    g_sliderDescs[i] = SliderDesc{Value(i), MakeRef(kQfArt, static_cast<uint16_t>(40 + i)), g_knob[0], SliderMoved, 0, 0};
    // k is 0 for the caption and 1 for the value text. Slider 2's value text, for example, has box
    // 5 and art item 62.
    for (int k = 0; k < 2; ++k) {
      gadget_look& l = g_labelLooks[2 * i + k];
      gadget_look_init(&l);
      l.type = kLookText;
      l.style = kLookLeft;
      l.value = reinterpret_cast<uintptr_t>(k == 0 ? g_qf.captions[i] : g_qf.labels[i]);
      g_boxDescs[2 * i + k] = BoxDesc{MakeRef(kQfArt, static_cast<uint16_t>((k == 0 ? 50 : 60) + i)), l, nullptr, 0};
    }
  }
  g_sliderSet = SliderSet{kQfSliders, g_sliderDescs, nullptr, 0, 0};
  g_boxSet = BoxSet{2 * kQfSliders, g_boxDescs, nullptr, 0, 0};
  return 0;
}

// Stores the aircraft however the screen is left. Resetting the slot lets the next enter open the
// file again.
int16_t QuickFlightExit(LoopClient*) {
  Store();
  if (g_qf.slot >= 0) ResCloseFile(g_qf.slot);
  g_qf.slot = -1;
  // The font came from this screen's file: the screen below gets its own back.
  if (g_qf.font) gadget_set_default_font(g_qf.font);
  return 0;
}

// Must follow the button, slider and box clients, because it flags the widgets they made. The
// pointer tests cover a set that has no widgets, and labels that are not linked are skipped.
int16_t ScreenDrawEnter(LoopClient*) {
  LogScreenDraw(&g_buttonSet, nullptr);
  for (int32_t i = 0; g_sliderSet.sliders && i < g_sliderSet.made; ++i)
    g_sliderSet.sliders[i].base.flags |= kGadgetScreenDraw;
  for (int32_t i = 0; g_boxSet.labels && i < g_boxSet.made; ++i)
    if (g_boxSet.labels[i].base.flags & kGadgetLinked) g_boxSet.labels[i].base.flags |= kGadgetScreenDraw;
  return 0;
}

// The order matters: QuickFlightEnter fills the sets, the widget clients build from them, and
// ScreenDraw flags the result. The row with the empty name ends the list.
LoopClient g_clients[] = {
    {QuickFlightEnter, nullptr, QuickFlightExit, nullptr, nullptr, "QuickFlight"},
    {nullptr, GameTimeClientFrame, nullptr, nullptr, nullptr, "GameTime"},
    {ScrBegFlipEnter, ScrBegNoFlipFrame, nullptr, nullptr, nullptr, "ScrBegNoFlip"},
    {BackgroundClientEnter, nullptr, BackgroundClientExit, &g_background, nullptr, "Background"},
    {ButtonClientEnter, ButtonClientFrame, ButtonClientExit, &g_buttonSet, nullptr, "Button"},
    {SliderClientEnter, SliderClientFrame, SliderClientExit, &g_sliderSet, nullptr, "Slider"},
    {BoxSetClientEnter, BoxSetClientFrame, BoxSetClientExit, &g_boxSet, nullptr, "Box"},
    {ScreenDrawEnter, nullptr, nullptr, nullptr, nullptr, "ScreenDraw"},
    {nullptr, UiPollFrame, nullptr, nullptr, nullptr, "UiPoll"},
    {SoundClientEnter, SoundClientFrame, SoundClientExit, nullptr, nullptr, "SoundManager"},
    {ScrEndFlipEnter, ScrEndNoFlipFrame, nullptr, nullptr, nullptr, "ScrEndNoFlip"},
    {nullptr, nullptr, nullptr, nullptr, nullptr, ""},
};
LoopMode g_mode = {LOOPMODE_HIDE_CURSOR, g_clients};

}  // namespace

// Gives the live choices, not a copy. A write reaches the conditions and labels only through
// QuickFlightRefresh.
QuickFlightChoices& QuickFlightCurrent() { return g_qf.current; }
// Changes the choices alone; the world conditions keep their values until a refresh.
void QuickFlightResetChoices() {
  g_qf.current = kDefaults;
  g_qf.kept = kDefaults;
  g_qf.restoring = false;
}

// Quarters of a tank: 0 gives 0.25, 1 gives 0.5 and 3 gives 1.0. Choice 4, like a number out of
// range, gives -1.
float QuickFlightFuelFraction(int32_t fuel) { return fuel >= 0 && fuel <= 3 ? 0.25f * static_cast<float>(fuel + 1) : -1.0f; }

// The choice just moved wins, and the others give way to it. If one had to, the other sliders are
// refreshed recursively. This ends because each rule removes the conflict that triggered it.
// Raising precipitation in weather 1 with lightning on sets weather 4; the nested weather refresh
// then turns the lightning off.
void QuickFlightRefresh(int choice) {
  if (choice < 0 || choice >= kQfSliders) return;
  QuickFlightChoices& c = g_qf.current;
  WorldConditions* w = WorldGetConditions();
  if (!g_qf.restoring) {
    // The coupled choices: precipitation needs storm weather (kind 4), and
    // lightning goes with neither kind 3 nor kind 4.
    bool moved = false;
    if (choice == kQfWeather) {
      if (c.precipitation > 0 && c.weather != 4) c.precipitation = 0, moved = true;
      if ((c.weather == 3 || c.weather == 4) && c.lightning) c.lightning = 0, moved = true;
    } else if (choice == kQfPrecipitation && c.precipitation > 0 && c.weather != 4) {
      c.weather = 4;
      moved = true;
    } else if (choice == kQfLightning && c.lightning && (c.weather == 3 || c.weather == 4)) {
      // Weather 2 allows lightning but no precipitation, so that ends too.
      c.weather = 2;
      if (c.precipitation > 0) c.precipitation = 0;
      moved = true;
    }
    if (moved) {
      SliderSetMarkDirty(&g_sliderSet);
      // Carries the changed choices to the conditions and labels. The choice itself follows below,
      // after this loop.
      for (int i = 0; i < kQfSliders; ++i)
        if (i != choice) QuickFlightRefresh(i);
    }
  }
  static const float kCloud[4][2] = {{1000, 3000}, {3000, 5000}, {5000, 10000}, {10000, 30000}};
  static const float kWind[4] = {2, 7, 15, 27};
  switch (choice) {
    case kQfTimeOfDay: w->TimeOfDay = static_cast<uint8_t>(c.timeOfDay); break;
    case kQfClouds:
      // The mask keeps the index inside the four rows. Clouds 1 gives a base of 3000 and a top of
      // 5000.
      w->CloudBase = kCloud[c.clouds & 3][0];
      w->CloudTop = kCloud[c.clouds & 3][1];
      break;
    case kQfWeather: w->Weather = static_cast<uint8_t>(c.weather); break;
    case kQfPrecipitation: w->Precipitation = static_cast<float>(c.precipitation) / 3.0f; break;
    case kQfWindSpeed: w->WindSpeed = kWind[c.windSpeed & 3]; break;
    // Haze 4 gives 4 / 5 = 0.8, so the slider does not reach 1.
    case kQfHaze: w->Haze = static_cast<float>(c.haze) / 5.0f; break;
    case kQfLightning: w->LightningOn = c.lightning; break;
    // Fuel has no world condition: the fly button reads it. Its label is still renewed below.
    default: break;
  }
  // The choice counts on from the slider's first text: wind speed 2 shows item 24 + 2 = 26.
  std::snprintf(g_qf.labels[choice], sizeof g_qf.labels[choice], "%s",
                Text(kQfTexts, static_cast<uint16_t>(kFirstText[choice] + *Value(choice))).c_str());
  if (!g_qf.restoring) g_boxSet.redraw = 1;
}

// The order of the draws is part of the result: adding or moving one changes the flights a seed
// gives. Nothing is written to the world here.
QuickFlightChoices QuickFlightRandomDraw(RndGen* gen, const QuickFlightChoices& from, const QuickFlightRandomWorld& world) {
  QuickFlightChoices c = from;
  c.airport = RndRange(gen, 0, world.airports - 1);
  c.timeOfDay = RndRange(gen, 0, 5);
  c.fuel = RndRange(gen, 0, 4);
  // 51 of the 101 values are dry. Both branches below draw once, so the later choices use the same
  // places in the sequence either way.
  const bool dry = RndRange(gen, 0, 100) <= 50;
  if (dry) {
    c.weather = RndRange(gen, 0, 3);
    c.precipitation = 0;
  } else {
    c.precipitation = RndRange(gen, 1, 3);
    c.weather = 4;
  }
  c.windSpeed = RndRange(gen, 0, 3);
  c.aircraft = RndRange(gen, 0, world.aircraft - 1);
  // A small field replaces the drawn aircraft with the first capable one. The draw above is made
  // regardless, and its aircraft stays if none is capable.
  const int kind = world.airportKind ? world.airportKind(c.airport) : 0;
  if ((kind == 3 || kind == 7) && world.capable)
    for (int32_t i = 0; i < world.aircraft; ++i)
      if (world.capable(i)) {
        c.aircraft = i;
        break;
      }
  c.windDirection = RndRange(gen, 0, 7);
  c.clouds = RndRange(gen, 0, 3);
  c.haze = RndRange(gen, 0, 4);
  c.lightning = RndRange(gen, 0, 1);
  if (!dry) c.weather = 4;
  return c;
}

// Sets the form before the mode starts, because QuickFlightEnter builds the buttons from it.
void QuickFlightOpen() {
  g_qf.full = true;
  // The start-up's "quick": the screen is the first mode.
  if (!LoopModeCurrent()) LoopModeSwitch(&g_mode);
  else LoopModePush(&g_mode);
}

void QuickFlightOpenFromAirport() {
  g_qf.full = false;
  LoopModePush(&g_mode);
}

// Set by entering the full screen. Leaving the screen does not clear it; QuickFlightClearActive
// does.
bool QuickFlightIsActive() { return g_qf.active; }
void QuickFlightClearActive() { g_qf.active = false; }
LoopMode* QuickFlightMode() { return &g_mode; }
