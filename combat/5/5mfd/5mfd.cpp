// The panels' scene, their button tables and presses, and the redraw schedule.
#include "5mfd/5mfd.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "0error/0error.h"
#include "0file/0file.h"
#include "0sfx/0sfx.h"
#include "0trace/0trace.h"
#include "0vga/0vga.h"
#include "1model/1model.h"
#include "3camera/3camera.h"
#include "3colour/3colour.h"
#include "3raster/3raster.h"
#include "4attach/4attach.h"
#include "5mapbounds/5mapbounds.h"
#include "5mfd/5mfdint.h"
#include "5plane/5plane.h"
#include "3dfx/3dfx.h"
#include "5session/5pending.h"
#include "5session/5session.h"

namespace mfd {

State g;

// Panels 4 and 6 share one texture: the first takes rows 0 to 127, the second the 128 rows from
// row 128. The other panels use 168 rows from the top of a texture of their own.
const PanelInfo kPanels[kMfdPanels] = {
    {"COCKP9", 9, 0, 168, 0, 0},  {"COCKP2", 2, 0, 168, 0, 0},   {"COCKP3", 3, 0, 168, 0, 0},
    {"COCKP8", 8, 0, 128, 1, 1},  {"COCKP10", 10, 0, 168, 0, 0}, {"COCKP8", 8, 128, 128, 1, 1},
};

AircraftData* Data(Task* t) { return t ? static_cast<AircraftData*>(t->data) : nullptr; }

// Finds the owner by address, so it works only for buttons inside the panel tables and gives 0 for
// one held elsewhere. Panels are numbered from 1, which leaves 0 free for "none".
int PanelOfButton(const MfdButton* b) {
  for (int p = 0; p < kMfdPanels; ++p)
    if (b >= g.panels[p].buttons && b < g.panels[p].buttons + kMfdButtons) return p + 1;
  return 0;
}

MfdPanel& Panel(int p) { return g.panels[p - 1]; }

// Takes panel pixels and passes fractions of 320, so x 160 becomes 0.5. The text is also added to
// g.texts, split by bars, for the trace line of the panel.
void Text(double x, double y, const char* text, int colour, int align) {
  if (!text || !*text) return;
  TextDrawScaled(g.ctx, text, x / 320.0, y / 320.0, colour, align);
  if (!g.texts.empty()) g.texts += '|';
  g.texts += text;
}

// Text beyond 127 characters is cut by the buffer.
void Textf(double x, double y, int colour, int align, const char* format, ...) {
  char buf[128];
  va_list args;
  va_start(args, format);
  std::vsnprintf(buf, sizeof buf, format, args);
  va_end(args);
  Text(x, y, buf, colour, align);
}

void Segments(const Vec2* points, int count, int colour, const Vec2& at) {
  // Panel pixels to fractions of 320.
  Vec2 scaled[16];
  for (int i = 0; i < 2 * count && i < 16; ++i) scaled[i] = {points[i].x / 320.0, points[i].y / 320.0};
  Graf2dSegments(g.ctx, scaled, count, colour, Vec2{at.x / 320.0, at.y / 320.0});
}

// Four separate segments, each with both its ends, make a frame 16 pixels wide and 8 high starting
// 2 pixels up and left of the label position.
void LitBox(int x, int y) {
  const Vec2 box[8] = {{-2, -2}, {14, -2}, {14, -2}, {14, 6}, {14, 6}, {-2, 6}, {-2, 6}, {-2, -2}};
  Segments(box, 4, 3, Vec2{double(x), double(y)});
}

int NightFlag() {
  CameraState* c = CameraGet(0);
  return c && c->nightVision ? 1 : 0;
}

}  // namespace mfd

using namespace mfd;

namespace {

// Label positions of the tall (128 x 168) and square (128 x 128) layouts.
constexpr int kLabelPos[2][kMfdButtons][2] = {
    {{16, 4},   {38, 4},   {60, 4},   {82, 4},   {104, 4},  {4, 24},    {4, 44},
     {4, 63},   {4, 83},   {4, 103},  {112, 24}, {112, 44}, {112, 63},  {112, 83},
     {112, 103}, {16, 160}, {38, 160}, {60, 160}, {82, 160}, {104, 160}},
    {{16, 4},   {38, 4},   {57, 4},   {76, 4},   {100, 4},  {4, 24},    {4, 42},
     {4, 61},   {4, 80},   {4, 99},   {112, 24}, {112, 42}, {112, 61},  {112, 80},
     {112, 99}, {16, 118}, {38, 118}, {57, 118}, {76, 118}, {96, 118}},
};

// Toggles a panel. Switching on builds the page's buttons and then presses button 1, so the panel
// comes up with that button's action already run; switching off sets page 0, which MfdPanelDraw
// leaves blank.
void PowerAction(MfdButton* b, Task* t) {
  const int p = PanelOfButton(b);
  if (!p) return;
  MfdPanel& panel = Panel(p);
  panel.power = !panel.power;
  b->flags ^= kMfdLit;
  // Starting at 1 spares the power button, which sits at index 0 and is the one b points at.
  MfdButtonsClear(panel.buttons, 1);
  if (panel.power) {
    PanelPageButtons(p);
    MfdButtonPress(t, p, 1);
  } else {
    panel.page = 0;
  }
}

void PaletteBuild(const uint8_t* bytes, uint16_t normal[256], uint16_t night[256]) {
  for (int i = 0; i < 256; ++i) {
    int r = bytes[kRawHeaderBytes + 3 * i], gr = bytes[kRawHeaderBytes + 3 * i + 1],
        b = bytes[kRawHeaderBytes + 3 * i + 2];
    // Packed before the night conversion, which changes the three channels in place. Both tables
    // come from the same three bytes per colour that follow the raw header.
    normal[i] = PackRgb16(r, gr, b);
    NightVisionColour(&r, &gr, &b);
    night[i] = PackRgb16(r, gr, b);
  }
}

// Brings a panel to its starting state by pressing its own power button, so start-up and a press
// in play share one path. Power must be 0 before that press, since PowerAction toggles it.
void PanelInit(Task* t, int p) {
  MfdPanel& panel = Panel(p);
  panel.page = panel.power = panel.avi = 0;
  std::memset(panel.own, 0, sizeof panel.own);
  if (p == 3) panel.own[kTacEwr] = panel.own[kTacRwr] = 1;
  MfdButtonsClear(panel.buttons, 0);
  MfdButtonSet(panel.buttons, 0, &PowerAction, nullptr, "MFD", 0);
  // Without this the press would count as a held button from the second panel on, because the
  // previous panel left 0 here, and the panel would stay off.
  g.lastPressed = -1;
  MfdButtonPress(t, p, 0);
}

}  // namespace

MfdPanel* MfdPanelGet(int panel) {
  return panel >= 1 && panel <= kMfdPanels ? &g.panels[panel - 1] : nullptr;
}

Graf2dContext& MfdContext() { return g.ctx; }
int32_t MfdRoundRobin() { return g.roundRobin; }
int32_t MfdHoldTicks() { return g.holdTicks; }
int32_t MfdRepeatInterval() { return g.repeatInterval; }

void MfdButtonsClear(MfdButton* table, int first) {
  for (int i = first < 0 ? 0 : first; i < kMfdButtons; ++i) table[i] = MfdButton{};
}

void MfdButtonSet(MfdButton* table, int index, MfdAction action, MfdPredicate predicate,
                  const char* label, uint8_t flags) {
  if (index < 0 || index >= kMfdButtons) return;
  table[index] = MfdButton{action, predicate, label, flags};
}

// Buttons without a label are skipped. Where there is a predicate, the lit flag is worked out
// afresh at each draw; otherwise it stays as the presses left it.
void MfdButtonsDraw(MfdButton* table, Task* t, int layout) {
  for (int i = 0; i < kMfdButtons; ++i) {
    MfdButton& b = table[i];
    if (!b.label) continue;
    if (b.predicate) {
      b.flags &= uint8_t(~kMfdLit);
      if (b.predicate(t)) b.flags |= kMfdLit;
    }
    const int x = kLabelPos[layout][i][0], y = kLabelPos[layout][i][1];
    if (b.flags & kMfdLit) {
      // Text appends each label to g.texts, so the length is noted and the string cut back to it,
      // leaving only the page's own texts there.
      const size_t mark = g.texts.size();
      Text(x, y, b.label, 3, 0);
      g.texts.resize(mark);  // labels go to the lit list, not the texts
      LitBox(x, y);
      if (!g.lit.empty()) g.lit += ',';
      g.lit += b.label;
    } else {
      const size_t mark = g.texts.size();
      Text(x, y, b.label, 2, 0);
      g.texts.resize(mark);
    }
  }
}

// Expects repeated calls while a button is held and a negative index on release. A new index fires
// once and a held one fires again only with kMfdRepeat. The release matters: without it, a second
// press of the same button would look like a hold.
void MfdButtonPress(Task* t, int panel, int index) {
  // 1.
  if (index < 0) {
    g.lastPressed = -1;
    return;
  }
  if (panel < 1 || panel > kMfdPanels || index >= kMfdButtons) return;
  // 2.
  if (index == g.lastPressed) {
    ++g.holdTicks;
    // The interval starts at 8, drops to 4 at the 30th held call and to 2 at the 45th.
    if (g.holdTicks == 30 || g.holdTicks == 45) g.repeatInterval /= 2;
  } else {
    g.holdTicks = 0;
    g.repeatInterval = 8;
  }
  // 3.
  MfdButton* b = &Panel(panel).buttons[index];
  if (b->action) {
    // 4.
    const bool fires = index != g.lastPressed || (b->flags & kMfdRepeat);
    if (fires) {
      // 5.
      if (b->flags & kMfdPageButton) {
        // Page buttons act as a group: the others go dark before this one is lit, so one page at
        // most shows as chosen.
        for (MfdButton& other : Panel(panel).buttons)
          if (other.flags & kMfdPageButton) other.flags &= uint8_t(~kMfdLit);
        b->flags |= kMfdLit;
      }
      // 6.
      b->action(b, t);
      // g.lastPressed is read again after the action. When power-on has pressed button 1 from
      // inside, it holds 1 here, so the outer press of button 0 still counts as new and sounds.
      if (index != g.lastPressed && t) SfxPlayAt(t, nullptr, SFX_MFD_BUTTON, &SfxPositionalUpdate);
    }
  }
  // 7.
  g.lastPressed = index;
}

// Copies the caller's bytes, so they may be freed afterwards. Both old pictures are released
// first, so passing null for one leaves that picture absent rather than unchanged.
void MfdPicturesSet(const uint8_t* map, const uint8_t* damage) {
  MfdSceneRelease();
  if (map) {
    g.map = new uint8_t[kMapPictureBytes];
    std::memcpy(g.map, map, kMapPictureBytes);
    PaletteBuild(g.map, g.mapPalette[0], g.mapPalette[1]);
  }
  if (damage) {
    g.damage = new uint8_t[kDamagePictureBytes];
    std::memcpy(g.damage, damage, kDamagePictureBytes);
    PaletteBuild(g.damage, g.damagePalette[0], g.damagePalette[1]);
  }
}

void MfdPanelsInit(Task* t) {
  // 1.
  g.ctx = Graf2dContext{};
  g.ctx.mode = 0;
  // Gives colour set 2 by day and 3 with night vision; CockpitDraw works it out again for each
  // frame.
  g.ctx.colourBase = kTextBaseColours * (2 + NightFlag());
  g.ctx.width = 320;
  g.ctx.height = 168;
  g.ctx.pitch = kMfdPanelWidth;
  // 2.
  g.roundRobin = 0;
  g.lastNight = 0;
  // Makes the first CockpitDraw paint all the panels instead of waiting for their turns.
  g.forceRedraw = 1;
  g.lastPressed = -1;
  g.lastSnapSeen = 0;
  g.startTick = SchedGameTicks;
  std::memset(g.missingLogged, 0, sizeof g.missingLogged);
  // 3.
  for (int p = 1; p <= kMfdPanels; ++p) PanelInit(t, p);
}

void MfdSceneInit(Task* t) {
  MfdPanelsInit(t);
  MapBoundsCompute();
  MfdSceneRelease();
  // 4. (A short file is the file layer's fatal message naming it.)
  char dir[16];
  // The scenario number picks the folder: scenario 3 reads from "S3\", and with no session it is
  // "S0\".
  std::snprintf(dir, sizeof dir, "%s%d\\", "S", SessionGet() ? SessionGet()->nCurrentScenario : 0);
  g.map = new uint8_t[kMapPictureBytes];
  FileRead(g.map, dir, "MFDMAP", ".RAW", kMapPictureBytes, 0);
  PaletteBuild(g.map, g.mapPalette[0], g.mapPalette[1]);
  // 5.
  const PlayerRecord* player = SessionGet() ? SessionCurrentPlayer() : nullptr;
  g.damage = new uint8_t[kDamagePictureBytes];
  // Plane 0 gets DAMX32; any other plane, or no session at all, gets DAMX35.
  FileRead(g.damage, "MISC\\", player && player->plane == 0 ? "DAMX32" : "DAMX35", ".RAW",
           kDamagePictureBytes, 0);
  PaletteBuild(g.damage, g.damagePalette[0], g.damagePalette[1]);
}

// The pointers are cleared so that a second release, or one before any load, does nothing.
void MfdSceneRelease() {
  delete[] g.map;
  delete[] g.damage;
  g.map = nullptr;
  g.damage = nullptr;
}

// Returns the blend towards a panel's viewpoint, or 0 when there is no aircraft, the view is not
// the virtual cockpit, or the snap index is outside 1 to 6.
double MfdCockpitZoom(Task* t) {
  AircraftData* d = Data(t);
  if (!d) return 0.0;
  const CameraState* c = CameraGet(0);
  if (!c || c->viewMode != VIEW_VIRTUAL) return 0.0;
  return d->head.snapIndex >= 1 && d->head.snapIndex <= 6 ? d->head.snapBlend : 0.0;
}


void MfdPanelDraw(Task* t, int p) {
  if (p < 1 || p > kMfdPanels) return;
  AircraftData* d = Data(t);
  const PanelInfo& info = kPanels[p - 1];
  MfdPanel& panel = Panel(p);
  // 1. A page missing from the texture list leaves its panel undrawn.
  uint8_t* page = g.textureFind ? g.textureFind(info.texture) : TextureFind(info.texture);
  if (!page) {
    // One warning for each panel; the draw is tried again every time its turn comes and would
    // otherwise fill the log.
    if (!g.missingLogged[p - 1]) {
      g.missingLogged[p - 1] = 1;
      ReportWarning(ErrorFormat("cockpit panel %d: texture \"%s\" is not in the texture list; "
                                "the panel is not drawn",
                                p, info.texture)
                        .c_str());
    }
    return;
  }
  if (g.drawCount < 2 * kMfdPanels) g.drawOrder[g.drawCount++] = p;
  // Moves to the panel's first row, so all drawing below counts rows from the panel's own top even
  // where two panels share a texture.
  g.ctx.buffer = reinterpret_cast<uint16_t*>(page) + size_t(info.firstRow) * kMfdPanelWidth;
  g.rows = info.rows;
  g.lit.clear();
  g.texts.clear();
  // 2, 3. (A quarter pixel over the edge: the fractions truncate to whole pixels.)
  const double right = (kMfdPanelWidth + 0.25) / 320.0, bottom = (info.rows + 0.25) / 320.0;
  // Wipes the previous picture and marks the active panel with background colour 1. This comes
  // before the page and the buttons, which are drawn over it.
  Graf2dFillRect(g.ctx, d && d->selectedDisplay == p ? 1 : 0, 0.0, 0.0, right, bottom);
  Graf2dSetWindow(&g.ctx, 0.0, 0.0, right, bottom);
  // 4.
  if (panel.power && panel.page != 0) {
    PanelPageDraw(t, p);
    if (panel.avi) MfdAttitudeOverlay(t, info.overlayLayout);
  }
  // 5.
  MfdButtonsDraw(panel.buttons, t, info.layout);
  // 6.
  if (RasterGlideActive) GlideTexUpdateRows(info.slot, info.firstRow, info.rows);
  // The division turns the colour base back into its set number, 2 or 3.
  GameTrace("mfd", "panel %d page %d active %d set %d lit %s texts %s", p, panel.page,
            d && d->selectedDisplay == p ? 1 : 0, g.ctx.colourBase / kTextBaseColours,
            g.lit.empty() ? "-" : g.lit.c_str(),
            g.texts.empty() ? "-" : g.texts.c_str());
}

// Spreads the work over frames: normally one panel in turn plus the active one. All six are drawn
// while zooming, when forced, or when night vision changes, since the others would otherwise keep
// the old colours until their turn.
void CockpitDraw(Task* t) {
  AircraftData* d = Data(t);
  if (!d) return;
  // 1.
  const int night = NightFlag();
  g.ctx.colourBase = kTextBaseColours * (2 + night);
  // Looking at a panel's snap viewpoint makes that panel the active one.
  const int32_t snap = d->head.snapIndex;
  const CameraState* c = CameraGet(0);
  if (c && c->viewMode == VIEW_VIRTUAL && snap >= 1 && snap <= 6) {
    // Acts only when the snap changes, so a different panel selected while the view rests on this
    // one is not overridden in the next frame. Looking away sets the memory to 0, and coming back
    // selects the panel again.
    if (snap != g.lastSnapSeen) d->selectedDisplay = snap;
    g.lastSnapSeen = snap;
  } else {
    g.lastSnapSeen = 0;
  }
  g.drawCount = 0;
  // The zoom onto a panel, as the head-up display reads it later in the frame.
  d->cockpitZoom = MfdCockpitZoom(t);
  // 2.
  if (d->cockpitZoom != 0.0 || g.forceRedraw || night != g.lastNight) {
    for (int p = 1; p <= kMfdPanels; ++p) MfdPanelDraw(t, p);
  } else {
    // Steps 0 to 5 and wraps, while panels count from 1: after 5 comes 0, which is panel 1. The
    // first turn after a fresh start is panel 2, as the step comes before the draw.
    g.roundRobin = g.roundRobin + 1 == kMfdPanels ? 0 : g.roundRobin + 1;
    const int drawn = g.roundRobin + 1;
    MfdPanelDraw(t, drawn);
    // 3.
    const int32_t active = d->selectedDisplay;
    // Skipped when the turn already fell on the active panel, which would be drawn twice.
    if (active >= 1 && active <= kMfdPanels && active != drawn) MfdPanelDraw(t, active);
  }
  // 4.
  g.forceRedraw = 0;
  g.lastNight = night;
}

void MfdReset() {
  // Has to come before the state is replaced, as that would lose the only pointers to the
  // pictures.
  MfdSceneRelease();
  // The texture lookup is carried over, so one installed through MfdSetTextureFind outlasts a
  // reset.
  auto* find = g.textureFind;
  g = State{};
  g.textureFind = find;
}

void MfdSetTextureFind(uint8_t* (*find)(const char*)) { g.textureFind = find; }
