/*
 * Arms the player's aircraft and runs the popup screen on which weapons are dragged to pylons and
 * fuel is set. g_arming holds the working state; the player record keeps the lasting choice in
 * weaponConfig and fuelLoad. PlayerAircraftArm picks the layout and carries the record to the
 * aircraft and, in the menus, to the pylons. The screen then changes the pylons tick by tick, with
 * ArmingCheck judging drops and renewing the totals, and closing it writes pylons and fuel back to
 * record and aircraft. The aircraft itself is reached through hooks, and a hook that is not set is
 * skipped.
 */
#include "5menu/5arming.h"

#include <algorithm>
#include <cstdio>

#include "0task/0task.h"
#include "0trace/0trace.h"
#include "5menu/5menu.h"
#include "5menu/5menudraw.h"
#include "5menu/5menufont.h"
#include "5menu/5menuint.h"
#include "5menu/5popup.h"
#include "5planetype/5planetype.h"
#include "5session/5session.h"
#include "5tasktype/5tasktype.h"
#include "5weaptype/5weaptype.h"

namespace {

const char* const kJdamText =
    "Baseline air-to-surface weapon with INS/GPS guidance system for use against hardened targets.";

// Entries 0-2 are the missiles of the list, 3-9 the bombs and the rocket pod.
const ArmingEntry kCatalogue[kArmingCatalogue] = {
    {0, 14, "AIM-120C AMRAAM", "Advanced Medium-Range Air-to-Air Missile with Active Radar Homing (ARH)."},
    {8, 15, "AIM-9X SIDEWINDER",
     "Infra-red short range air-to-air missile with 67 degrees over-the-shoulder launch capability."},
    {1, 19, "AGM-88C HARM", "High-speed Anti-Radiation Missile for use against threat radars."},
    {3, 23, "GBU-31 JDAM-3", kJdamText},
    {4, 24, "GBU-32 JDAM-3", kJdamText},
    {5, 16, "AGM-154A JSOW BASELINE",
     "Joint Stand-Off Weapon with INS/GPS guidance system carrying 145 BLU-97B Combined Effects Munition (CEM) "
     "effective against soft targets."},
    {6, 17, "AGM-154B JSOW ANTI-ARMOUR",
     "Joint Stand-Off Weapon with INS/GPS guidance system carrying 6 BLU-108/B each containing 4 skeets with an "
     "IR sensor."},
    {7, 18, "AGM-154C JSOW UNITARY",
     "Joint Stand-Off Weapon with INS/GPS guidance system carrying a single warhead for use against hardened "
     "targets."},
    {10, 25, "CBU-97 WCMD ANTI-ARMOUR",
     "Wind Corrected Munitions Dispenser carrying 10 BLU-108/B each containing 4 skeets with an IR sensor."},
    {11, 26, "LAU-3A ROCKET POD", "Holding 19 MK66 HYDRA 70 rockets with a high explosive warhead."},
};

constexpr double kBayCapacity = 4536.176, kOuterCapacity = 453.6176;
// The order matters: indices 0 to 3 are the internal bays, which ArmingCheck relies on for the
// radar signature, and pylon j is aircraft slot j + 1. The places are in mouse pixels, half the
// size of menu units.
ArmingPylon g_x35[kArmingPylons] = {
    {202, 242, kBayCapacity, 1, nullptr},  {202, 268, kBayCapacity, 1, nullptr},
    {105, 242, kBayCapacity, 1, nullptr},  {105, 268, kBayCapacity, 1, nullptr},
    {101, 193, kBayCapacity, 0, nullptr},  {101, 317, kBayCapacity, 0, nullptr},
    {101, 167, kOuterCapacity, 0, nullptr}, {101, 343, kOuterCapacity, 0, nullptr},
};
// Same order and capacities as the other layout; the picture places differ.
ArmingPylon g_x32[kArmingPylons] = {
    {190, 235, kBayCapacity, 1, nullptr},  {190, 275, kBayCapacity, 1, nullptr},
    {93, 235, kBayCapacity, 1, nullptr},   {93, 275, kBayCapacity, 1, nullptr},
    {88, 186, kBayCapacity, 0, nullptr},   {88, 325, kBayCapacity, 0, nullptr},
    {88, 160, kOuterCapacity, 0, nullptr}, {88, 351, kOuterCapacity, 0, nullptr},
};

// Until ArmingLayoutSelect runs, the pylons and the two limits are those it gives to plane 1.
ArmingState g_arming = [] {
  ArmingState s;
  s.pylons = g_x35;
  s.maxLoad = 6804.264;
  s.fullFuel = 8165.117;
  return s;
}();
ArmingAircraftHooks g_hooks{};
bool g_selectable = false;

// Weights are compared in whole units, so a fraction does not decide: 4536.9 still fits a capacity
// of 4536.176.
int64_t Trunc(double x) { return int64_t(x); }

// The arming screen's read-outs follow the totals (defined with the screen).
void ScreenTotalsChanged();

// The scenarios' loadout is the type's second; a type with one uses it.
int32_t ArmingDefaultLoadout(const PlaneType* type) { return type->loadoutCount > 1 ? 1 : 0; }

// The player's aircraft in a single-player game.
Task* Player() { return TaskFindPlayer(0); }

void Trace() {
  if (!GameTraceOn()) return;
  // Four characters a pylon are enough for a comma and a catalogue key, which has at most two
  // digits. An empty pylon is written as 0.
  char pylons[kArmingPylons * 4 + 1] = "";
  int n = 0;
  for (int32_t j = 0; j < g_arming.pylonCount; ++j) {
    const ArmingEntry* e = g_arming.pylons[j].loaded;
    n += std::snprintf(pylons + n, sizeof pylons - size_t(n), "%s%d", j ? "," : "", e ? e->key : 0);
  }
  GameTrace("arming", "layout %d pylons %s load %.1f max %.1f fuel bar %d signature %s", g_arming.layout, pylons,
            g_arming.total, g_arming.maxLoad, g_arming.fuelBar, g_arming.highSignature ? "High" : "Low");
}

}  // namespace

ArmingState& ArmingGet() { return g_arming; }
// The hooks are copied, so the caller's structure need not live on. Null clears them all, which is
// why each use tests its hook first.
void ArmingSetAircraftHooks(const ArmingAircraftHooks* hooks) { g_hooks = hooks ? *hooks : ArmingAircraftHooks{}; }

const ArmingEntry* ArmingCatalogueAt(int32_t index) {
  return index >= 0 && index < kArmingCatalogue ? &kCatalogue[index] : nullptr;
}

const ArmingEntry* ArmingCatalogueFind(int32_t key) {
  for (const ArmingEntry& e : kCatalogue)
    if (e.key == key) return &e;
  return nullptr;
}

// The weight of everything the pylon would carry, rounds times the weight of one. Null, or a key
// outside the weapon table, weighs nothing.
double ArmingWeaponWeight(const ArmingEntry* entry) {
  if (!entry || entry->key < 0 || entry->key >= kWeaponTypes) return 0.0;
  const WeaponType& w = WeaponTypeGet(entry->key);
  return w.rounds * w.weight;
}

// Values other than 1 give the first layout.
ArmingPylon* ArmingLayout(int32_t layout) { return layout == 1 ? g_x32 : g_x35; }

// The bar covers loads from 20 to 100 percent: load 20 gives 0, 60 gives 50 and 100 gives 100. A
// lower load comes out negative (0 gives -25), so the screen clamps the result.
int32_t ArmingFuelBarOf(int32_t fuelLoad) { return (100 * fuelLoad - 2000) / 80; }
// The way back, which cannot go below 20. Both divisions truncate, so a round trip may lose a
// unit: bar 33 gives load 46, and load 46 gives bar 32.
int32_t ArmingFuelLoadOf(int32_t bar) { return bar * 80 / 100 + 20; }

// Must run before the pylons are used for another aircraft, since the list, its limits and the
// picture frame change together. Plane 1 has layout 0; other planes, or no player record, get
// layout 1. What is loaded on the pylons stays as it was.
void ArmingLayoutSelect() {
  PlayerRecord* p = SessionCurrentPlayer();
  const bool x35 = p && p->plane == 1;
  g_arming.layout = x35 ? 0 : 1;
  g_arming.pylons = ArmingLayout(g_arming.layout);
  g_arming.pylonCount = kArmingPylons;
  g_arming.maxLoad = x35 ? 6804.264 : 5987.752;
  g_arming.fullFuel = x35 ? 8165.117 : 6804.264;
  g_arming.aircraftFrame = x35 ? 0 : 1;
  if (p) {
    // The clamped value goes back into the record, so later fuel sums work with 0 to 100.
    p->fuelLoad = std::clamp(p->fuelLoad, 0, 100);
    g_arming.fuelBar = ArmingFuelBarOf(p->fuelLoad);
  }
}

// Does two jobs. With both arguments null it adds up all pylons and renews the texts; with both
// given it tells whether the weapon may go on that pylon, changing no pylon. One null alone is
// refused. The answer also stays in dropAllowed, from which ArmingDrawOverlays decides on the
// refusal sign.
int32_t ArmingCheck(ArmingPylon* pylon, const ArmingEntry* weapon) {
  if (!pylon && !weapon) {
    double total = 0.0;
    int32_t high = 0;
    for (int32_t j = 0; j < g_arming.pylonCount; ++j) {
      const ArmingPylon& p = g_arming.pylons[j];
      if (!p.loaded) continue;
      total += ArmingWeaponWeight(p.loaded);
      // Indices above 3 are the outside pylons; one loaded there is enough for a high signature.
      if (j > 3) high = 1;
    }
    g_arming.total = total;
    g_arming.highSignature = high;
    std::snprintf(g_arming.radar, sizeof g_arming.radar, "Radar signature: %s", high ? "High" : "Low");
    std::snprintf(g_arming.load, sizeof g_arming.load, "%s", FormatWeight(true, total));
    ScreenTotalsChanged();
    MenuRequestRedraw();
    Trace();
    return g_arming.dropAllowed = 1;
  }
  if (!pylon || !weapon) return g_arming.dropAllowed = 0;
  // The rocket pod does not go into an internal bay, whatever its weight.
  if (weapon->key == kArmingRocketPodKey && pylon->internalBay) return g_arming.dropAllowed = 0;
  const double w = ArmingWeaponWeight(weapon);
  if (Trunc(w) > Trunc(pylon->capacity)) return g_arming.dropAllowed = 0;
  // A weapon that is replaced no longer counts against the load.
  const double t = g_arming.total - (pylon->loaded ? ArmingWeaponWeight(pylon->loaded) : 0.0);
  // The total is the one from the last call with two nulls, so any change to a pylon must be
  // followed by such a call. Example: with a total of 5000, replacing a weapon of 900 by one of
  // 1000 tests 5100 against the maximum.
  if (Trunc(t + w) > Trunc(g_arming.maxLoad)) return g_arming.dropAllowed = 0;
  return g_arming.dropAllowed = 1;
}

// Carries the pylons to the aircraft and the record. Every slot is emptied first, so a weapon
// taken off on the screen does not stay on the aircraft.
void ArmingApply() {
  PlayerRecord* p = SessionCurrentPlayer();
  Task* player = Player();
  if (player) {
    for (int32_t k = 0; k < 20; ++k)
      if (g_hooks.clearSlot) g_hooks.clearSlot(player, k);
    if (g_hooks.load) g_hooks.load(player, 0, 1);
  }
  if (p) p->weaponConfig[0] = 1;
  for (int32_t j = 0; j < g_arming.pylonCount; ++j) {
    const ArmingEntry* e = g_arming.pylons[j].loaded;
    if (e && player && g_hooks.load) g_hooks.load(player, j + 1, e->key);
    // Written even when there is no aircraft task yet; PlayerAircraftArm loads the choice from
    // here later. 0 stands for an empty pylon.
    if (p) p->weaponConfig[j + 1] = e ? e->key : 0;
  }
}

// The opposite direction to ArmingApply: the record, or the type's own loadout, decides what the
// aircraft carries.
void PlayerAircraftArm() {
  ArmingLayoutSelect();
  PlayerRecord* p = SessionCurrentPlayer();
  Task* player = Player();
  // A type is found just when there is a player task, so the later test of type alone also covers
  // the player.
  const PlaneType* type = player && g_hooks.planeType ? g_hooks.planeType(player) : nullptr;
  if (player)
    for (int32_t k = 0; k < 20; ++k)
      if (g_hooks.clearSlot) g_hooks.clearSlot(player, k);
  const int32_t mode = SessionGetGameMode();
  // Planes 0 and 1 outside modes 2 and 3 use the player's own choice. In the other cases the
  // type's loadout is used and the pylons are left alone.
  if (p && (p->plane == 0 || p->plane == 1) && mode != 2 && mode != 3) {
    g_selectable = true;
    if (player && g_hooks.load) g_hooks.load(player, 0, 1);
    for (int32_t k = 0; k < g_arming.pylonCount; ++k) {
      const int32_t key = p->weaponConfig[k + 1];
      if (key != 0 && player && g_hooks.load) g_hooks.load(player, k + 1, key);
      // The pylons mirror the configuration: an empty entry empties the pylon
      // rather than leaving the last pilot's weapon on it.
      if (MenuIsActive()) g_arming.pylons[k].loaded = ArmingCatalogueFind(key);
    }
    // The pylons were written directly above, so the totals must be added up again.
    if (MenuIsActive()) ArmingCheck(nullptr, nullptr);
  } else {
    g_selectable = false;
    if (type && g_hooks.load) {
      const int32_t loadout = mode == 1 ? ArmingDefaultLoadout(type) : 0;
      // Three limits hold at once: the type's stations, the 20 slots cleared above and the width
      // of the loadout table. Station k goes to slot k without a shift, as slot 0 is part of the
      // table.
      for (int32_t k = 0; k < type->stationCount && k < 20 && k < kPlaneLoadoutStations; ++k)
        if (type->loadouts[loadout][k] != 0) g_hooks.load(player, k, type->loadouts[loadout][k]);
    }
  }
  // The load is a percentage: 60 with a capacity of 8000 sets 4800. Outside mode 1 the fuel is not
  // touched here.
  if (mode == 1 && p && player && type && g_hooks.setFuel)
    g_hooks.setFuel(player, p->fuelLoad * type->fuelCapacity * 0.01);
}

// Tells what the last PlayerAircraftArm decided; false before the first one.
bool ArmingSelectable() { return g_selectable; }
double ArmingMaximumLoad() { return g_arming.maxLoad; }

// ---- the arming screen: a popup over the briefing ----

namespace {

constexpr int32_t kPictureW = 96, kPictureH = 16;
constexpr int32_t kWeaponRow = 456;  // the weapon pictures' first row in the font image
constexpr int32_t kSignColumn = 608, kSignRow = 427;

// Keeps the texts and the bar bitmap next to the menu items because items and overlays are given
// pointers into them. The storage has to outlive the popup, hence one static instance.
struct ArmingScreen {
  MenuScreen screen;
  bool built = false;
  int32_t shown = -1;  // catalogue entry whose information items 11-15 show
  char fuel[40] = "";
  char name[40] = "", description[200] = "";
  uint8_t bar[64 * 7] = {};
};
ArmingScreen g_scr;

MenuItem& ScreenItem(int32_t i) { return g_scr.screen.items[size_t(i)]; }
void Dirty(int32_t i) { ScreenItem(i).flags |= kItemDirty; }

const uint8_t* FontAt(int32_t column, int32_t row) {
  const uint8_t* px = MenuFontPixels();
  // The test covers all 16 rows of the picture, so a font image that is too short yields null and
  // the caller draws nothing.
  if (!px || size_t(row + kPictureH) * kMenuFontRow > MenuFontPixelCount()) return nullptr;
  return px + size_t(row) * kMenuFontRow + size_t(column);
}

const uint8_t* WeaponPicture(const ArmingEntry* e) {
  // Five pictures lie side by side in a row: picture 8 is at column 3 * 96 = 288 and row 456 + 16
  // = 472.
  return FontAt((e->picture % 5) * kPictureW, kWeaponRow + (e->picture / 5) * kPictureH);
}

void FuelBarOverlay() {
  const MenuItem& it = ScreenItem(6);
  MenuBarBitmap(g_scr.bar, 64, 7, g_arming.fuelBar, 100, (it.flags & kItemHighlighted) != 0);
  // Overlays use pixels and items use menu units of half that size, hence the halving: the item at
  // 128, 806 puts the bar at 65, 403.
  MenuOverlayAdd(it.x / 2 + 1, it.y / 2, 64, 7, g_scr.bar, 64, false, true);
}

void FuelLabel() {
  // The same scale as ArmingFuelLoadOf, without its rounding: bar 0 is a fifth of full fuel, and
  // bar 50 is 0.6 of it.
  const double fuel = (g_arming.fuelBar * 0.8 * 0.01 + 0.2) * g_arming.fullFuel;
  std::snprintf(g_scr.fuel, sizeof g_scr.fuel, "%s: %s", "FUEL", FormatWeight(true, fuel));
  Dirty(9);
}

// Shared by the bar and both of its buttons; at either end further steps have no effect.
void FuelStep(int32_t by) {
  g_arming.fuelBar = std::clamp(g_arming.fuelBar + by, 0, 100);
  Dirty(6);
  FuelLabel();
  MenuRequestRedraw();
}
// Three units a step: the bar's 100 over its width of 128 in steps of 4.
constexpr int32_t kFuelStep = 100 / (128 / 4);
void FuelDown(int32_t* r, Task*) { FuelStep(-kFuelStep), *r = 1; }
void FuelUp(int32_t* r, Task*) { FuelStep(kFuelStep), *r = 1; }
void FuelBarAction(int32_t* r, Task*) {
  const MenuInput in = MenuInputGet();
  // The left button lowers the bar by 3 and the right one raises it; both together cancel out.
  // With neither down, as when the item is chosen some other way, the bar goes up.
  FuelStep(in.buttons[0] || in.buttons[1] ? (in.buttons[1] - in.buttons[0]) * kFuelStep : kFuelStep);
  *r = 1;
}
void FuelInit(MenuItem*) {
  // A load below 20 percent in the record gives a negative bar, which is brought to 0 before it is
  // shown.
  g_arming.fuelBar = std::clamp(g_arming.fuelBar, 0, 100);
  FuelLabel();
}

// Items 11 and 12 lose their labels, whereas 13 to 15 keep pointing to their buffers, which are
// emptied instead.
void InfoClear() {
  ScreenItem(11).label = nullptr;
  ScreenItem(12).label = nullptr;
  g_arming.weight[0] = g_arming.speed[0] = g_arming.range[0] = 0;
  for (int32_t i = 11; i <= 15; ++i) Dirty(i);
  g_scr.shown = -1;
}

void ArmingDefault(int32_t* r, Task*);
void ArmingClear(int32_t* r, Task*);
void ArmingDone(int32_t* r, Task*);
void ArmingEnter(int32_t*, Task*);
void ArmingTick();

// Makes the items once. Their positions in the list are used as fixed numbers throughout the
// screen code, so an item added in the middle would shift the fuel bar, the information lines and
// the weapon rows.
void Build() {
  if (g_scr.built) return;
  g_scr.built = true;
  MenuScreen& s = g_scr.screen;
  s.name = "arming";
  s.sheet = "ARMPLANE";
  s.sheetWidth = 34;
  s.sheetHeight = 15;
  s.focus = s.defaultFocus = -1;
  s.helpLine = s.selected = s.editItem = s.caret = -1;
  s.enter = &ArmingEnter;
  s.tick = &ArmingTick;
  const uint32_t medium = kItemMedium, button = kItemMedium | kItemSelectable | kItemCentred;
  std::vector<MenuItem>& it = s.items;
  it.clear();
  it.push_back(MenuItemMake(128, 264, 736, 44, kItemLarge | kItemCentred, "ARM PLANE"));       // 0
  it.push_back(MenuItemMake(688, 290, 192, 28, medium | kItemCentred, "MISSILES"));          // 1
  it.push_back(MenuItemMake(128, 776, 80, 24, kItemMedium, "LOAD:"));                                   // 2
  // The label is the buffer itself, so new text needs no new label, just a dirty flag. The
  // maximum, fuel, radar and information lines work the same way.
  it.push_back(MenuItemMake(208, 776, 112, 24, kItemMedium, g_arming.load));                            // 3
  it.push_back(MenuItemMake(320, 776, 64, 24, kItemMedium, "MAX:"));                                    // 4
  it.push_back(MenuItemMake(384, 776, 112, 24, kItemMedium, g_arming.max));                             // 5
  it.push_back(MenuItemMake(128, 806, 128, 16, kItemHidden | kItemSelectable, nullptr, &FuelBarAction));  // 6
  it.back().value = &g_arming.fuelBar;
  it.back().count = 100;
  it.back().init = &FuelInit;
  it.push_back(MenuItemMake(264, 800, 28, 24, kItemMedium | kItemSelectable, "^", &FuelDown));              // 7
  it.push_back(MenuItemMake(296, 800, 28, 24, kItemMedium | kItemSelectable, "_", &FuelUp));                // 8
  it.push_back(MenuItemMake(332, 800, 160, 24, kItemMedium, g_scr.fuel));                               // 9
  it.push_back(MenuItemMake(128, 824, 368, 24, kItemMedium, g_arming.radar));                           // 10
  it.push_back(MenuItemMake(512, 776, 368, 24, kItemMedium, nullptr));                                  // 11
  it.push_back(MenuItemMake(512, 872, 368, 80, kItemMedium, nullptr));                                  // 12
  it.push_back(MenuItemMake(512, 800, 368, 24, kItemMedium, g_arming.weight));                          // 13
  it.push_back(MenuItemMake(512, 824, 368, 24, kItemMedium, g_arming.speed));                           // 14
  it.push_back(MenuItemMake(512, 848, 368, 24, kItemMedium, g_arming.range));                           // 15
  it.push_back(MenuItemMake(128, 288, 544, 480, kItemPicture, nullptr));                      // 16
  it.push_back(MenuItemMake(128, 864, 112, 36, button, "DEFAULT", &ArmingDefault));           // 17
  it.push_back(MenuItemMake(248, 864, 112, 36, button, "CLEAR", &ArmingClear));               // 18
  it.push_back(MenuItemMake(368, 864, 112, 36, button, "DONE", &ArmingDone));                 // 19
  // The list: rows of 16 menu pixels from y 160, the bombs 30 pixels lower.
  for (int32_t row = 0; row < 14; ++row) {
    // Rows 0 to 2 are entries 0 to 2, row 3 is blank, row 4 is the heading and rows 5 to 11 are
    // entries 3 to 9. The last two rows, items 32 and 33, have no catalogue entry.
    const int32_t i = row < 3 ? row : row == 3 ? -1 : row == 4 ? -2 : row - 2;
    const int32_t y = i >= 0 ? 2 * (160 + 16 * i + (i >= 3 ? 30 : 0)) : 2 * (160 + 16 * 3);
    it.push_back(MenuItemMake(688, y, 192, 32, kItemSelectable, nullptr));
    if (i == -2) it.back().flags = medium | kItemCentred, it.back().label = "BOMBS";
  }
  for (int32_t i = 20; i < 34; ++i) it[size_t(i)].up = it[size_t(i)].down = -1;
}

void ScreenTotalsChanged() {
  // ArmingCheck can run from PlayerAircraftArm before the screen was ever built, when there are no
  // items to mark.
  if (!g_scr.built) return;
  Dirty(3);
  Dirty(10);
}

// The list row of catalogue entry i, or null.
MenuItem* ListRow(int32_t i) {
  if (i < 0 || i >= kArmingCatalogue) return nullptr;
  // Items 23 and 24, the blank row and the heading, are skipped: entry 3 is item 25.
  return &ScreenItem(i < 3 ? 20 + i : 22 + i);
}

}  // namespace

MenuScreen* ArmingScreenGet() {
  Build();
  return &g_scr.screen;
}

// The screen must be built already, since items 11 and 12 are written. The entry has to come from
// kCatalogue itself, as its index is found by pointer difference; a copy would give a wrong one.
void ArmingShowWeapon(const ArmingEntry* e) {
  if (!e) return;
  std::snprintf(g_scr.name, sizeof g_scr.name, "%s", e->name);
  std::snprintf(g_scr.description, sizeof g_scr.description, "%s", e->description);
  ScreenItem(11).label = g_scr.name;
  ScreenItem(12).label = g_scr.description;
  const WeaponType& w = WeaponTypeGet(e->key);
  std::snprintf(g_arming.weight, sizeof g_arming.weight, "%s: %s", "WEIGHT", FormatWeight(true, ArmingWeaponWeight(e)));
  // A speed or range of 0 in the weapon table means that there is nothing to show, not a real
  // zero.
  if (w.maxSpeed == 0)
    std::snprintf(g_arming.speed, sizeof g_arming.speed, "SPEED: N/A");
  else
    std::snprintf(g_arming.speed, sizeof g_arming.speed, "%s: %s", "SPEED", FormatSpeed(true, w.maxSpeed));
  if (w.maxRange == 0)
    std::snprintf(g_arming.range, sizeof g_arming.range, "RANGE: N/A");
  else
    std::snprintf(g_arming.range, sizeof g_arming.range, "%s: %s", "RANGE", FormatDistance(true, w.maxRange));
  for (int32_t i : {11, 12, 13, 15, 14}) Dirty(i);
  g_scr.shown = int32_t(e - kCatalogue);
}

// Adds the list pictures first, then the loaded pylons and last the dragged weapon with its sign.
// Pictures missing from the font image are left out.
void ArmingDrawOverlays() {
  for (int32_t i = 0; i < kArmingCatalogue; ++i)
    if (const uint8_t* px = WeaponPicture(&kCatalogue[i]))
      MenuOverlayAdd(344, 160 + 16 * i + (i >= 3 ? 30 : 0), kPictureW, kPictureH, px, kMenuFontRow, false, false);
  for (int32_t j = 0; j < g_arming.pylonCount; ++j) {
    const ArmingPylon& p = g_arming.pylons[j];
    if (p.loaded)
      if (const uint8_t* px = WeaponPicture(p.loaded))
        MenuOverlayAdd(p.x, p.y, kPictureW, kPictureH, px, kMenuFontRow, false, false);
  }
  if (g_arming.dragged) {
    const MenuInput in = MenuInputGet();
    const int32_t x = in.mouseX + g_arming.dragX, y = in.mouseY + g_arming.dragY;
    // Over a pylon the picture snaps to the pylon's place, while the sign stays with the mouse.
    const bool onPylon = g_arming.under != nullptr;
    if (const uint8_t* px = WeaponPicture(g_arming.dragged))
      MenuOverlayAdd(onPylon ? g_arming.under->x : x, onPylon ? g_arming.under->y : y, kPictureW, kPictureH, px,
                     kMenuFontRow, false, true);
    // The sign takes the 32 columns that its row of the image holds: a full
    // 96 pixels from column 608 would run into the next row's cursors.
    if (!g_arming.dropAllowed)
      if (const uint8_t* px = FontAt(kSignColumn, kSignRow))
        MenuOverlayAdd(x, y, kMenuFontRow - kSignColumn, kPictureH, px, kMenuFontRow, false, true);
    // A refusal counts for one drawing. ArmingTick asks again while the weapon is over a pylon, so
    // the sign goes away once the mouse leaves it.
    g_arming.dropAllowed = 1;
  }
}

void ArmingPickFromList(int32_t i) {
  // An index without an entry, such as that of the two spare rows, leaves nothing dragged.
  g_arming.dragged = ArmingCatalogueAt(i);
  if (!g_arming.dragged) return;
  const MenuItem* row = ListRow(i);
  const MenuInput in = MenuInputGet();
  // Keeps the distance between mouse and picture, so the weapon does not jump when it is picked
  // up: a row at 344 with the mouse at 360 gives -16.
  g_arming.dragX = row->x / 2 - in.mouseX;
  g_arming.dragY = row->y / 2 - in.mouseY;
}

// Uses the layout already chosen and does not select one, so ArmingLayoutSelect must have run for
// the current plane.
void ArmingOpen() {
  Build();
  // ArmingDone is also handed over as the popup's action; 19 is the index of the DONE item.
  MenuPopupOpen(&g_scr.screen, &ArmingDone, 19);
  MenuMarkDirty(48, 128, 400, 352);
  PopupFrameShow(PopupFrame{3, 8, 25, 22});
  ArmingCheck(nullptr, nullptr);
  // Formatted at each opening because the maximum depends on the layout.
  std::snprintf(g_arming.max, sizeof g_arming.max, "%s", FormatWeight(true, g_arming.maxLoad));
  g_arming.dropAllowed = 1;
  Dirty(3);
  Dirty(5);
}

void ArmPlaneOpen(int32_t* r, Task*) {
  ArmingOpen();
  *r = 1;
}

void ArmingClose() {
  // The same area that ArmingOpen marked, in menu units: 96, 256, 800, 704 is twice 48, 128, 400,
  // 352.
  MenuTextClear(96, 256, 800, 704);
  MenuPictureClear(4, 9, 17, 15);
  MenuPopupClose();
  if (PlayerRecord* p = SessionCurrentPlayer()) {
    // The bar is written back even if it was not moved, so a load of 10 becomes 20 just by opening
    // and closing the screen.
    p->fuelLoad = ArmingFuelLoadOf(std::clamp(g_arming.fuelBar, 0, 100));
    Task* player = Player();
    const PlaneType* type = player && g_hooks.planeType ? g_hooks.planeType(player) : nullptr;
    if (player && type && g_hooks.setFuel) g_hooks.setFuel(player, p->fuelLoad * type->fuelCapacity * 0.01);
  }
  // Comes before the trace below, which reports the configuration written here.
  ArmingApply();
  if (const PlayerRecord* p = SessionCurrentPlayer())
    GameTrace("arming", "done fuel load %d config %d %d %d %d %d %d %d %d %d", p->fuelLoad, p->weaponConfig[0],
              p->weaponConfig[1], p->weaponConfig[2], p->weaponConfig[3], p->weaponConfig[4], p->weaponConfig[5],
              p->weaponConfig[6], p->weaponConfig[7], p->weaponConfig[8]);
}

namespace {

void ArmingEnter(int32_t*, Task*) {
  g_scr.shown = -1;
  MenuItem& bombs = ScreenItem(24);
  bombs.flags |= kItemCentred;
  bombs.y = 456;
  FuelInit(&ScreenItem(6));
  // All three states use one frame, so the aircraft picture stays the same when highlighted or
  // selected.
  ScreenItem(16).normal = ScreenItem(16).highlighted = ScreenItem(16).selected = g_arming.aircraftFrame;
  MenuOverlayClear();
  FuelBarOverlay();
  ArmingDrawOverlays();
}

// One step of dragging, made in a fixed order: find the pylon under the mouse, pick up or remove,
// drop, renew the information lines, and finally pick from the list. The previous button states
// turn held buttons into single presses and releases.
void ArmingTick() {
  const MenuInput in = MenuInputGet();
  const bool L = in.buttons[0], Lb = in.buttonsBefore[0], R = in.buttons[1], Rb = in.buttonsBefore[1];
  FuelBarOverlay();
  MenuRequestRedraw();
  ArmingPylon* over = nullptr;
  for (int32_t j = 0; j < g_arming.pylonCount; ++j) {
    ArmingPylon& p = g_arming.pylons[j];
    // The right and bottom edges lie outside the picture.
    if (p.x <= in.mouseX && in.mouseX < p.x + kPictureW && p.y <= in.mouseY && in.mouseY < p.y + kPictureH) over = &p;
  }
  g_arming.under = over;
  // Set when a pylon was emptied in this tick; the drop code is then passed over. Without it a
  // weapon just picked up would be thrown away at once, since the button was not down in the tick
  // before.
  bool info = false;
  if (over && !g_arming.dragged && over->loaded) {
    if (L && !Lb) {
      g_arming.dragged = over->loaded;
      g_arming.dragX = over->x - in.mouseX;
      g_arming.dragY = over->y - in.mouseY;
      // The weapon leaves the pylon at the press, so the total no longer counts it while it is
      // dragged.
      over->loaded = nullptr;
      MenuMarkDirty(over->x, over->y, kPictureW, kPictureH);
      ArmingCheck(nullptr, nullptr);
      info = true;
    } else if (!R && Rb) {
      over->loaded = nullptr;
      MenuMarkDirty(over->x, over->y, kPictureW, kPictureH);
      ArmingCheck(nullptr, nullptr);
      info = true;
    }
  }
  if (!info) {
    // The check stands before the button test on purpose: it runs while the button is still held
    // and so keeps the refusal sign up to date. The weapon is placed when the button is up.
    if (over && g_arming.dragged && ArmingCheck(over, g_arming.dragged) && !L) {
      over->loaded = g_arming.dragged;
      MenuMarkDirty(over->x, over->y, kPictureW, kPictureH);
      g_arming.dragged = nullptr;
      ArmingCheck(nullptr, nullptr);
    }
    // Let go away from a pylon, or over one that refused it, the weapon is gone; it does not
    // return to the pylon it came from.
    if (g_arming.dragged && (!L || !Lb)) {
      MenuMarkDirty(in.mouseX + g_arming.dragX, in.mouseY + g_arming.dragY, kPictureW, kPictureH);
      g_arming.dragged = nullptr;
      GameTrace("arming", "dropped nowhere");
    }
  }
  // What items 11 to 15 tell, formatted only when it changes.
  const ArmingEntry* want = nullptr;
  // The dragged weapon comes first, then the pylon under the mouse, even an empty one, and then
  // the highlighted list row.
  if (g_arming.dragged) {
    want = g_arming.dragged;
  } else if (over) {
    want = over->loaded;
  } else {
    for (int32_t i = 0; i < kArmingCatalogue && !want; ++i)
      if (ListRow(i)->flags & kItemHighlighted) want = &kCatalogue[i];
  }
  if (want && int32_t(want - kCatalogue) != g_scr.shown)
    ArmingShowWeapon(want);
  else if (!want && g_scr.shown != -1)
    InfoClear();
  // Stands after the drop code, so a weapon picked here is first looked at in the next tick, when
  // the button counts as held. Items 23 and 24 pick nothing.
  if (L && !Lb)
    for (int32_t i = 20; i < 34; ++i)
      if (ScreenItem(i).flags & kItemHighlighted) {
        if (i <= 22)
          ArmingPickFromList(i - 20);
        else if (i >= 25)
          ArmingPickFromList(i - 22);
        break;
      }
  ArmingDrawOverlays();
}

// Goes back to the type's default loadout and full fuel. The aircraft is changed at once, whereas
// the record's weapon configuration follows when the screen closes.
void ArmingDefault(int32_t* r, Task*) {
  Task* player = Player();
  const PlaneType* type = player && g_hooks.planeType ? g_hooks.planeType(player) : nullptr;
  if (player) {
    for (int32_t k = 0; k < 20; ++k)
      if (g_hooks.clearSlot) g_hooks.clearSlot(player, k);
    if (type && g_hooks.load)
      for (int32_t k = 0; k < type->stationCount && k < 20 && k < kPlaneLoadoutStations; ++k)
        if (type->loadouts[ArmingDefaultLoadout(type)][k]) g_hooks.load(player, k, type->loadouts[ArmingDefaultLoadout(type)][k]);
  }
  // Slot 0 of the loadout has no pylon, so pylon j shows station j + 1. Without a type the pylons
  // are emptied.
  for (int32_t j = 0; j < g_arming.pylonCount; ++j)
    g_arming.pylons[j].loaded =
        type && j + 1 < kPlaneLoadoutStations ? ArmingCatalogueFind(type->loadouts[ArmingDefaultLoadout(type)][j + 1]) : nullptr;
  if (PlayerRecord* p = SessionCurrentPlayer()) {
    p->fuelLoad = 100;
    g_arming.fuelBar = ArmingFuelBarOf(p->fuelLoad);
  }
  FuelLabel();
  ArmingCheck(nullptr, nullptr);
  Dirty(6);
  Dirty(16);
  MenuOverlayClear();
  FuelBarOverlay();
  ArmingDrawOverlays();
  MenuRequestRedraw();
  *r = 1;
}

// Empties the pylons on the screen; aircraft and record keep their weapons until ArmingClose
// applies the change. The fuel stays as set.
void ArmingClear(int32_t* r, Task*) {
  for (int32_t j = 0; j < g_arming.pylonCount; ++j) g_arming.pylons[j].loaded = nullptr;
  ArmingCheck(nullptr, nullptr);
  MenuOverlayClear();
  ArmingDrawOverlays();
  Dirty(16);
  *r = 1;
}

void ArmingDone(int32_t* r, Task*) {
  ArmingClose();
  // Overlays go last, after the popup is closed and the loadout applied, so no weapon pictures
  // remain over the briefing.
  MenuOverlayClear();
  *r = 1;
}

}  // namespace
