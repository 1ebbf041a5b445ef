/*
 * Runs the menus as one task: on a draw tick it reads mouse and keys, calls the current screen's
 * hooks, moves the focus, fires an item's action and composes a picture if something asked for a
 * redraw. Screens are item tables built once, and the state in g outlives the menu task so that
 * the next one resumes where the last left off. MenuShowScreen pushes a screen on the stack and
 * MenuBack pops back to the one below. Hooks may change the screen or end the task, so MenuFrame
 * checks both after calling them. A flight ends the menu task and creates the play task.
 */
#include "5menu/5menu.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "0error/0error.h"
#include "0file/0file.h"
#include "0cd/0cd.h"
#include "0sfx/0sfx.h"
#include "0sound/0sound.h"
#include "0kbd/0kbd.h"
#include "0movie/0movie.h"
#include "0mouse/0mouse.h"
#include "0script/0script.h"
#include "0task/0task.h"
#include "0trace/0trace.h"
#include "0vga/0vga.h"
#include "0win/0win.h"
#include "2world/2world.h"
#include "5menu/5arming.h"
#include "5menu/5debrief.h"
#include "5menu/5menuint.h"
#include "5menu/5pilots.h"
#include "5menu/5popup.h"
#include "5menu/5menudraw.h"
#include "5menu/5menuedit.h"
#include "5menu/5menuint.h"
#include "5menu/5options.h"
#include "5menu/5infopage.h"
#include "5menu/5popups.h"
#include "5menu/5lobby.h"
#include "5menu/5menufont.h"
#include "5menu/5menutype.h"
#include "5menu/5cluster.h"
#include "5menu/5planner.h"
#include "5netcomm/5netcomm.h"
#include "5session/5pending.h"
#include "5sol/5sol.h"
#include "5session/5phraselib.h"
#include "5session/5root.h"
#include "5session/5session.h"

// ---- the stack ----

int32_t MenuStackTruncate(MenuStack& s, MenuScreen* screen, int32_t keep) {
  // With keep set, the screen becomes the top. With keep 0 one slot above it stays counted,
  // because MenuBack drops two entries: a screen at index 1 gives count 3, the next MenuBack makes
  // that 1 and shows entries[1], the screen itself. The search runs over all slots, also those at
  // or above count. Returns 0 when the screen is not found.
  for (int i = 0; i < kMenuStackMax; ++i)
    if (s.entries[i] == screen) {
      s.count = std::min(kMenuStackMax, keep ? i + 1 : i + 2);
      return 1;
    }
  return 0;
}

// Overwrites the slot d places from the screen and leaves count alone. The loop bound keeps i + d
// inside the array for d of 0 or more; a slot below the bottom is skipped, yet the call still
// returns 1 because the screen was found.
int32_t MenuStackReplaceAt(MenuStack& s, MenuScreen* screen, MenuScreen* with, int32_t d) {
  for (int i = 0; i <= kMenuStackMax - 1 - d; ++i)
    if (s.entries[i] == screen) {
      if (i + d >= 0) s.entries[i + d] = with;
      return 1;
    }
  return 0;
}

// Gives the entry d places from the first slot holding the screen, or null when the screen is
// missing or the place lies outside the array. Slots above count are looked at too, so the result
// can be a leftover entry.
MenuScreen* MenuStackAt(MenuStack& s, MenuScreen* screen, int32_t d) {
  for (int i = 0; i < kMenuStackMax; ++i)
    if (s.entries[i] == screen) return i + d >= 0 && i + d < kMenuStackMax ? s.entries[i + d] : nullptr;
  return nullptr;
}

// The slot after the screen is overwritten, not shifted up, while count grows by one. With main,
// campaign, typewriter and the briefing inserted after campaign, the typewriter's slot becomes the
// briefing and count goes from 3 to 4, so that MenuBack lands on index 2, the briefing.
int32_t MenuStackInsertAfter(MenuStack& s, MenuScreen* screen, MenuScreen* with) {
  for (int i = 0; i < kMenuStackMax; ++i)
    if (s.entries[i] == screen) {
      if (i + 1 >= kMenuStackMax) return 0;
      s.entries[i + 1] = with;
      s.count = std::min(kMenuStackMax, s.count + 1);
      return 1;
    }
  return 0;
}

void MenuStackClear(MenuStack& s) { s.count = 0; }

void MenuStackPush(MenuStack& s, MenuScreen* screen) {
  // Showing the top screen again adds no second entry. A menu task that resumes on a screen
  // already placed on top relies on this.
  if (s.count > 0 && s.entries[s.count - 1] == screen) return;
  // A 31st entry would be written past the stack: it takes the top's place.
  if (s.count >= kMenuStackMax) {
    s.entries[kMenuStackMax - 1] = screen;
    return;
  }
  s.entries[s.count++] = screen;
}

// ---- key repeat ----

void MenuKeyRepeatStep(MenuKeyRepeat& r, const std::vector<int32_t>& held, uint32_t now, bool pressed[258]) {
  // A single held code gives one press at once, a second after more than 250 ms and then one after
  // more than 75 ms each: held from 1000, the next press comes at the first call past 1250. At
  // most one entry of pressed is set in a call, which callers count on when they turn arrows into
  // a direction.
  std::fill(pressed, pressed + 258, false);
  if (r.repeating) {
    if (held.size() == 1 && held[0] == r.lastKey) {
      if (!r.waiting) {
        r.waiting = true;
        r.since = now;
      } else if (now - r.since > 75) {
        pressed[r.lastKey] = true;
        r.since = now;
      }
      return;
    }
    // The held set changed, so repeating ends and the tests below decide anew: another single code
    // counts as a fresh press in this same call.
    r.repeating = r.waiting = false;
  }
  // Two codes together, or none, forget the last key. When one of two is let go, the one still
  // held therefore counts as newly pressed.
  if (held.size() != 1) {
    r.lastKey = 0;
    r.repeating = r.waiting = false;
    return;
  }
  int32_t code = held[0];
  // The delays count from the press itself, so that the repeats come 250 ms
  // after it and then every 75 ms whatever the frame rate.
  if (code != r.lastKey) {
    pressed[code] = true;
    r.lastKey = code;
    r.waiting = true;
    r.since = now;
  } else if (!r.waiting) {
    r.waiting = true;
    r.since = now;
  } else if (now - r.since > 250) {
    // The unsigned difference keeps its value when the clock wraps past zero, so the repeat does
    // not stall there.
    pressed[code] = true;
    r.repeating = true;
    r.since = now;
  }
}

namespace {

// Keyboard scan codes; the extended keys are the plain code with 0x80 added, as the keypad's Enter
// is 0x1C + 0x80 = 0x9C.
constexpr int kKeyEsc = 0x01, kKeyEnter = 0x1C, kKeyPadEnter = 0x9C;
constexpr int kKeyUp = 0xC8, kKeyDown = 0xD0, kKeyLeft = 0xCB, kKeyRight = 0xCD;

// Shared by all screens and kept between menu tasks. MenuTaskDestroy resets what belongs to the
// released buffers but leaves current and stack, from which the next task picks up.
struct MenuState {
  MenuScreen* current = nullptr;
  Task* task = nullptr;
  bool active = false;
  // What Esc does outside a text edit; null makes Esc do nothing. Screens that set their own put
  // MenuBack here again when they are left.
  MenuAction esc = nullptr;
  int32_t redraw = 0;
  // Set when a hook or action has ended the menu task or is about to. MenuFrame then returns
  // without touching the screen again.
  bool closing = false;
  MenuStack stack{};
  // Compared by pointer, not by text. It must be cleared whenever another picture is copied over
  // the background or the buffers go.
  const char* loadedBackground = nullptr;
  const char* defaultBackground = "BACKGND2";
  bool pendingLoading = false;
  int32_t inputMode = 1;  // 0 keyboard, 1 mouse
  // The item the keyboard returns to after the mouse has moved the focus elsewhere.
  int32_t keyboardFocus = -1;
  int32_t mouseX = 0, mouseY = 0;  // the corner: over no item
  int32_t buttons[3] = {}, buttonsBefore[3] = {};
  // Indexes 0 to 255 are key codes, 256 the left and 257 the right mouse button.
  bool pressed[258] = {};
  MenuKeyRepeat repeat{};
  bool enterBefore = false, padEnterBefore = false;
  // Counts runs of the menu task, not frames; the idle times of the title and the main menu are
  // measured in it.
  uint32_t ticks = 0;
  int32_t cursorShape = 0;
  bool moved = false;  // the mouse moved this frame
  bool fontsReady = false;
};
MenuState g;

// Reads a whole file through the file layer; a file of the wrong size is a
// damaged file, named with its fault.
std::vector<uint8_t> ReadFile(const char* dir, const char* name, const char* ext) {
  // A size of zero or less gives an empty vector, so callers must check the length before they
  // copy from it.
  int size = FileSize(dir, name, ext);
  std::vector<uint8_t> data(size_t(std::max(0, size)));
  if (size > 0) FileRead(data.data(), dir, name, ext, size, 0);
  return data;
}

// Callers read their data straight after the check, so they depend on this not returning.
[[noreturn]] void BadFile(const char* dir, const char* name, const char* ext, const std::string& fault) {
  std::string msg = std::string(dir) + name + ext + " " + fault;
  std::fprintf(stderr, "zfk: %s\n", msg.c_str());
  FatalError(msg.c_str(), "5menu", __LINE__);
}

// Needs the buffers allocated. The first 32 bytes of the file are a header and are skipped; a
// longer file is accepted and its rest ignored.
void LoadPicture(const char* dir, const char* name) {
  std::vector<uint8_t> data = ReadFile(dir, name, ".RAW");
  if (data.size() < 32 + kMenuPictureBytes)
    BadFile(dir, name, ".RAW", "is " + std::to_string(data.size()) + " bytes, shorter than a 640 x 480 picture");
  std::memcpy(MenuDraw().background, data.data() + 32, kMenuPictureBytes);
  PixelFormat f{};
  VideoGetPixelFormat(&f);
  // A colour with no bits reported falls back to the usual 16-bit layout of 5, 6 and 5.
  MenuBackgroundDither(f.redBits ? f.redBits : 5, f.greenBits ? f.greenBits : 6, f.blueBits ? f.blueBits : 5);
  GameTrace("menu", "picture %s%s", dir, name);
}

// A name beginning with a backslash is the scenario's own.
void SplitName(const char* name, char* dir, size_t dirSize, const char** bare) {
  if (name[0] == '\\') {
    const Session* s = SessionGet();
    std::snprintf(dir, dirSize, "S%1d\\MENU\\", s ? s->nCurrentScenario : 0);
    *bare = name + 1;
  } else {
    std::snprintf(dir, dirSize, "MENU\\");
    *bare = name;
  }
}

// The parse comes first, since it supplies the palette and the glyphs the three sizes are built
// from. Until fontsReady is set at the end, ItemDrawText only clears its box.
void FontsLoad() {
  std::vector<uint8_t> data = ReadFile("MENU\\", "MENUFONT", ".RAW");
  std::string fault = MenuFontParse(data.data(), data.size());
  if (!fault.empty()) BadFile("MENU\\", "MENUFONT", ".RAW", fault);
  MenuPaletteBuild(MenuFontPalette());
  MenuFontBuildSmall();
  MenuFontBuildMedium();
  MenuFontBuildLarge();
  g.fontsReady = true;
}

void TilesLoad() {
  std::vector<uint8_t> data = ReadFile("MENU\\", "MENUTILS", ".RAW");
  if (data.size() < 32 + kMenuTilesBytes)
    BadFile("MENU\\", "MENUTILS", ".RAW", "is " + std::to_string(data.size()) + " bytes, shorter than a 256 x 256 tile sheet");
  MenuTilesConvert(data.data() + 32);
}

void TileMapLoad(const char* name) {
  // A screen without a tile map must clear the former one, or the last screen's panels would stay
  // over its picture.
  if (!name) {
    MenuTileMapSet(nullptr);
    return;
  }
  std::vector<uint8_t> data = ReadFile("MENU\\", name, ".DSC");
  std::string fault = MenuTileMapCheck(data.size());
  if (!fault.empty()) BadFile("MENU\\", name, ".DSC", fault);
  MenuTileMapSet(data.data());
}

void SheetLoad(const MenuScreen* s) {
  std::vector<uint8_t> data = ReadFile("MENU\\", s->sheet, ".RAW");
  // The sheet's width and height count tiles of 768 bytes: 26 by 40 tiles need 798720 bytes after
  // the header.
  size_t need = size_t(s->sheetWidth) * size_t(s->sheetHeight) * 768;
  if (data.size() < 32 + need)
    BadFile("MENU\\", s->sheet, ".RAW", "is " + std::to_string(data.size()) + " bytes, too short for its " +
                                            std::to_string(s->sheetWidth) + " x " + std::to_string(s->sheetHeight) +
                                            " tiles");
  MenuSheetSet(data.data() + 32, data.size() - 32, s->sheetWidth, s->sheetHeight);
}

// Presents a whole picture at once, outside the frame loop. Text is composed after the background,
// so that it lies on top.
void PresentAll(bool opaque) {
  if (opaque)
    MenuComposeOpaque();
  else
    MenuComposeBlend();
  MenuComposeText();
  MenuPresent();
  VideoFlip();
}

// ---- the menu music ----

// Four parts played in a ring; each is changed for the next one a tick of
// sound before its end. The position is looked at once a tick rather than
// polled in a loop, so that a run on the virtual clock goes on: a part whose
// position came back to its start has ended too.
struct MenuMusic {
  MusicBuffer parts[4];
  // disabled holds unless all four parts were loaded; paused is raised around a movie; playing
  // remembers that there is something to stop.
  bool disabled = true, paused = false, playing = false;
  // The part being played, or -1 for none.
  int32_t current = -1;
  uint32_t lastPosition = 0;
};
MenuMusic g_music;

void MenuMusicPlay(int32_t part) {
  g_music.current = part;
  // A position left from the former part would make the new part's small one look like a wrap, and
  // the new part would be skipped at once.
  g_music.lastPosition = 0;
  SoundBufferPlay(&g_music.parts[part]);
  GameTrace("menu", "music %s", g_music.parts[part].name);
}

void MenuMusicInit() {
  g_music.disabled = false;
  g_music.playing = false;
  g_music.current = -1;
  // The parts are MENU02 to MENU05. One missing or empty part turns the whole ring off, but the
  // loop goes on, so parts already loaded stay held until MenuMusicRelease.
  for (int k = 0; k < 4; ++k) {
    MusicBuffer& m = g_music.parts[k];
    std::snprintf(m.name, sizeof m.name, "MENU%02d", k + 2);
    // Menu music is optional: a set without it stays silent (a damaged part
    // is named by the sound service).
    if (!SoundWorking() || !FileFind(nullptr, "SAMPLES\\", m.name, ".WAV")) {
      m.buffer = nullptr;
      g_music.disabled = true;
      continue;
    }
    SoundBufferLoad(&m);
    if (!m.buffer || !m.dataSize || !m.bytesPerSec) g_music.disabled = true;
  }
  GameTrace("menu", "music %s", g_music.disabled ? "off" : "on");
}

void MenuMusicUpdate() {
  if (g_music.disabled) return;
  const Session* s = SessionGet();
  // Music plays while the CD setting is on and no movie has paused it. Otherwise the part is
  // stopped below and current goes to -1, so the ring later starts over with the first part.
  if (s && s->isCDOn && !g_music.paused) {
    g_music.playing = true;
    if (g_music.current < 0) {
      MenuMusicPlay(0);
      return;
    }
    MusicBuffer& m = g_music.parts[g_music.current];
    // t is the bytes of a thirtieth of a second. At 44100 bytes per second that is 1470, and the
    // next part starts once fewer than or exactly that many bytes are left, or once the position
    // has wrapped.
    uint32_t t = m.bytesPerSec / 30, u = 3 * t;
    uint32_t at = SoundBufferPosition(&m);
    bool wrapped = at < g_music.lastPosition;
    g_music.lastPosition = at;
    if (!wrapped && at + u < m.dataSize) return;
    if (!wrapped && at + t < m.dataSize) return;
    SoundBufferStop(&m);
    MenuMusicPlay((g_music.current + 1) % 4);
    return;
  }
  if (g_music.playing) {
    if (g_music.current >= 0) SoundBufferStop(&g_music.parts[g_music.current]);
    g_music.playing = false;
    GameTrace("menu", "music stop");
  }
  g_music.current = -1;
}

// The buffers are stopped before they are released. Disabling the ring as well keeps a later
// update from touching the freed parts.
void MenuMusicRelease() {
  for (MusicBuffer& m : g_music.parts) {
    if (m.buffer) {
      SoundBufferStop(&m);
      SoundBufferRelease(&m);
    }
    m.buffer = nullptr;
  }
  g_music.disabled = true;
  g_music.playing = false;
  g_music.current = -1;
}

// ---- items ----

void ItemDraw(MenuItem& it);

void ItemDrawText(MenuItem& it) {
  // A lit item uses its highlighted colour even when selected. Pictures choose the other way: both
  // together show the selected frame.
  int ramp = it.flags & kItemSelected ? it.selected : it.normal;
  if (it.flags & kItemHighlighted) ramp = it.highlighted;
  // The box is cleared before the label is looked at, so an item whose label became null erases
  // its old text.
  MenuTextClear(it.x, it.y, it.width, it.height);
  // Items are laid out in text-layer units, two to a menu pixel; the dirty marks are in menu
  // pixels, hence the halves.
  MenuMarkDirty(it.x / 2, it.y / 2, it.width / 2, it.height / 2);
  if (!it.label || !g.fontsReady) return;
  std::string text = it.label;
  // A dollar sign in a label is a line break.
  std::replace(text.begin(), text.end(), '$', '\n');
  MenuLayout out;
  if (it.flags & kItemMedium)
    MenuTextLayoutMedium(out, text.c_str(), it.width, it.height);
  else
    MenuTextLayoutLarge(out, text.c_str(), it.width, it.height);
  if (it.flags & kItemCentred) MenuTextCentre(out, it.width);
  if (it.flags & kItemRight) MenuTextRight(out, it.width);
  bool dimmed = it.flags & kItemDimmed;
  // Each colour ramp takes 16 palette entries, so ramp 3 starts at entry 48.
  if (it.flags & kItemMedium)
    MenuTextRenderMedium(MenuDraw().text, out, it.x, it.y, ramp * 16, dimmed);
  else
    MenuTextRenderLarge(MenuDraw().text, out, it.x, it.y, ramp * 16, dimmed);
}

void ItemDrawPicture(MenuItem& it) {
  bool hi = it.flags & kItemHighlighted, sel = it.flags & kItemSelected;
  int frame = hi && sel ? it.selected : hi ? it.highlighted : sel ? it.selected : it.normal;
  MenuBuffers& d = MenuDraw();
  // A grid cell is 32 units wide and high; a remainder is dropped, so a height of 188 gives 5
  // rows.
  int gw = it.width / 32, gh = it.height / 32;
  MenuMarkDirty(it.x / 2, it.y / 2, it.width / 2, it.height / 2);
  if (gw <= 0 || gh <= 0 || d.sheetWidth < gw) return;
  int perRow = d.sheetWidth / gw;
  // Turns a frame number into its first tile. A picture of 416 by 188 is 13 by 5 tiles, two to a
  // row on a sheet 26 wide; frame 13 is then column 1 of row 6 and starts at 13 + 6 * 5 * 26 =
  // 793.
  int first = (frame % perRow) * gw + (frame / perRow) * gh * d.sheetWidth;
  for (int r = 0; r < gh; ++r)
    for (int c = 0; c < gw; ++c) {
      int cx = it.x / 32 + c, cy = it.y / 32 + r;
      // Cells off the grid are skipped one by one, so a picture partly outside still shows the
      // rest.
      if (cx < 0 || cy < 0 || cx >= kMenuCellsX || cy >= kMenuCellsY) continue;
      // Tile numbers are stored plus one because 0 stands for an empty cell, which is what a
      // dimmed picture gets.
      d.pictureMap[cy * kMenuCellsX + cx] =
          it.flags & kItemDimmed ? 0 : uint16_t(first + 1 + c + r * d.sheetWidth);
    }
}

// Draws the item and carries its state to others: its help to the help line, a redraw to link2,
// its highlight to link1. It recurses through both links, so links among different items must not
// form a ring.
void ItemDraw(MenuItem& it) {
  MenuScreen* s = g.current;
  if (it.flags & kItemPicture)
    ItemDrawPicture(it);
  else if (!(it.flags & kItemHidden))
    ItemDrawText(it);
  it.flags &= ~kItemDirty;
  if (!s) return;
  int n = int(s->items.size());
  if (it.help && s->helpLine >= 0 && s->helpLine < n) {
    MenuItem& help = s->items[size_t(s->helpLine)];
    const char* before = help.label;
    // An unlit item with help empties the line, so the help on screen is that of whichever such
    // item was drawn last.
    help.label = it.flags & kItemHighlighted ? it.help : nullptr;
    if (help.label && help.label != before) GameTrace("menu", "help %s", help.label);
    ItemDrawText(help);
  }
  if (it.flags & kItemRedrawLink && it.link2 >= 0 && it.link2 < n) ItemDraw(s->items[size_t(it.link2)]);
  if (it.flags & kItemPassHighlight && it.link1 >= 0 && it.link1 < n) {
    MenuItem& l = s->items[size_t(it.link1)];
    // Lets a title light up with its picture panel. An item linked to itself is not drawn again,
    // which would not end.
    l.flags = (l.flags & ~kItemHighlighted) | (it.flags & kItemHighlighted);
    if (&l != &it) ItemDraw(l);
  }
}

void Invalidate(MenuItem& it) { it.flags |= kItemDirty; }

void DrawDirtyItems() {
  if (!g.current) return;
  for (MenuItem& it : g.current->items)
    if (it.flags & kItemDirty) ItemDraw(it);
}

// Sets the look alone. The screen's focus is a separate index that the caller keeps in step.
void Highlight(MenuItem& it, bool on) {
  it.flags = on ? it.flags | kItemHighlighted : it.flags & ~kItemHighlighted;
  Invalidate(it);
}

// Moves the focus by keyboard and stores it in both focus fields. An index outside the screen
// leaves everything as it was.
void FocusSet(int32_t now, int32_t old) {
  MenuScreen* s = g.current;
  int n = int(s->items.size());
  if (now < 0 || now >= n) return;
  if (old >= 0 && old < n) Highlight(s->items[size_t(old)], false);
  Highlight(s->items[size_t(now)], true);
  s->focus = g.keyboardFocus = now;
  GameTrace("menu", "focus %d %s", now, s->items[size_t(now)].label ? s->items[size_t(now)].label : "-");
}

// Returns 1 when something changed and a redraw is due. A step of 0, 0 does not move: it brings
// the highlight back from the mouse to the keyboard's item, or to the first selectable one if
// there is none.
int32_t FocusMove(int dx, int dy) {
  MenuScreen* s = g.current;
  int n = int(s->items.size());
  int f = s->focus;
  if (f < 0 || f >= n) return 0;
  if (dx == 0 && dy == 0) {
    if (g.keyboardFocus < 0 || g.keyboardFocus >= n) {
      g.keyboardFocus = -1;
      for (int i = 0; i < n; ++i)
        if (s->items[size_t(i)].flags & kItemSelectable) {
          g.keyboardFocus = i;
          break;
        }
    }
    // Off before on, since both may be the same item, which must end up lit.
    Highlight(s->items[size_t(f)], false);
    if (g.keyboardFocus >= 0) {
      Highlight(s->items[size_t(g.keyboardFocus)], true);
      s->focus = g.keyboardFocus;
    }
    return 1;
  }
  auto link = [&](const MenuItem& it) {
    return dx == 1 ? it.right : dx == -1 ? it.left : dy == 1 ? it.down : it.up;
  };
  // Follows the item's own link in the direction asked and keeps going in that direction past
  // items that cannot be selected, stopping at a link of -1.
  int at = link(s->items[size_t(f)]);
  // A ring of unselectable items would never end: at most one step per item.
  for (int steps = 0; at >= 0 && at < n && steps <= n; ++steps) {
    if (s->items[size_t(at)].flags & kItemSelectable) {
      FocusSet(at, f);
      return 1;
    }
    at = link(s->items[size_t(at)]);
  }
  return 0;
}

int32_t HitTest(bool strict) {
  MenuScreen* s = g.current;
  // The mouse is in menu pixels and items in half pixels, so the position is doubled. Where items
  // overlap, the first in the list wins.
  int mx = 2 * g.mouseX, my = 2 * g.mouseY;
  for (size_t i = 0; i < s->items.size(); ++i) {
    const MenuItem& it = s->items[i];
    if (!(it.flags & kItemSelectable)) continue;
    // The strict test leaves out the left and top edges, so a mouse still in its starting corner
    // at 0, 0 hits no item.
    bool in = strict ? mx > it.x && my > it.y && mx < it.x + it.width && my < it.y + it.height
                     : mx >= it.x && my >= it.y && mx < it.x + it.width && my < it.y + it.height;
    if (in) return int32_t(i);
  }
  return -1;
}

void HoverTrack() {
  MenuScreen* s = g.current;
  // A screen with no focus takes no highlight from the mouse.
  if (s->focus < 0) return;
  int i = HitTest(false);
  if (i >= 0) {
    MenuItem& f = s->items[size_t(s->focus)];
    // The same item is lit again if it went dark when the mouse left it.
    if (i != s->focus || !(f.flags & kItemHighlighted)) {
      Highlight(f, false);
      Highlight(s->items[size_t(i)], true);
      s->focus = i;
    }
  } else if (s->focus < int(s->items.size()) && s->items[size_t(s->focus)].flags & kItemHighlighted) {
    // Off all items the highlight goes but the focus index stays. Since MenuFrame requires the
    // highlight, Enter does nothing until an item is lit again.
    Highlight(s->items[size_t(s->focus)], false);
  }
}

// ---- text editing and the caret ----

struct MenuCaret {
  bool editing = false, on = false, drawn = false, pending = false;
  uint32_t nextBlink = 0;
  int32_t x = 0, y = 0, width = -1;              // screen pixels; text-layer columns
  int32_t lastX = 0, lastY = 0, lastWidth = -1;  // as last drawn
  // The text pixels under the caret, four rows of kCaretMaxWidth columns, put back when it is
  // erased.
  uint8_t save[4 * 64] = {};
  // The field's text when editing began, for Esc.
  std::string backup;
};
MenuCaret g_caret;
// The row length of the save buffer; the caret's width is clamped to it.
constexpr int kCaretMaxWidth = 64;

// A text field's label must point to a writable buffer, because the edit functions write through
// this pointer.
char* EditLabel(MenuItem& it) { return const_cast<char*>(it.label); }

void LayoutFor(const MenuItem& it, const char* text, MenuLayout& out) {
  if ((it.flags & 3) == 1)
    MenuTextLayoutMedium(out, text, it.width, it.height);
  else
    MenuTextLayoutLarge(out, text, it.width, it.height);
}

// A typed character is refused when the text's end and the caret would
// reach 20 units before the field's right edge.
bool EditFits(const MenuItem& it, const char* text) {
  // The layout has an entry for each character and one for the end, whose x is where the next
  // character would stand. A field 300 wide with a caret of 20 takes text whose end lies below
  // 260.
  if (!g.fontsReady) return true;
  MenuLayout out;
  LayoutFor(it, text, out);
  size_t n = std::strlen(text);
  // A text cut by the layout no longer fits.
  if (out.size() < n + 1) return false;
  int w = g_caret.width < 0 ? 0 : g_caret.width;
  return out.back().x + w < it.width - 20;
}

void CaretErase() {
  // Puts back the saved pixels at the place last drawn. This has to happen before the text below
  // is drawn anew, or old pixels would be copied over the new text.
  if (g_caret.lastWidth < 0) return;
  MenuMarkDirty(g_caret.lastX, g_caret.lastY, 24, 4);
  uint8_t* layer = MenuDraw().text;
  if (layer)
    for (int r = 0; r < 4; ++r)
      for (int c = 0; c < g_caret.lastWidth; ++c) {
        int x = 2 * g_caret.lastX + c, y = 2 * g_caret.lastY + r;
        if (x >= 0 && y >= 0 && x < kTextLayerWidth && y < kTextLayerHeight)
          layer[size_t(y) * kTextLayerWidth + size_t(x)] = g_caret.save[r * kCaretMaxWidth + c];
      }
  g_caret.drawn = false;
}

void CaretDraw() {
  if (g_caret.width < 0) return;
  MenuMarkDirty(g_caret.x, g_caret.y, 24, 4);
  uint8_t* layer = MenuDraw().text;
  const uint8_t* font = MenuFontPixels();
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < g_caret.width; ++c) {
      int x = 2 * g_caret.x + c, y = 2 * g_caret.y + r;
      if (!layer || x < 0 || y < 0 || x >= kTextLayerWidth || y >= kTextLayerHeight) continue;
      uint8_t& px = layer[size_t(y) * kTextLayerWidth + size_t(x)];
      // The pixel is saved before it is painted, and zero pixels of the glyph leave the text
      // visible.
      g_caret.save[r * kCaretMaxWidth + c] = px;
      uint8_t v = font ? font[size_t(kMenuCaretRow + r) * kMenuFontRow + size_t(c)] : 0;
      if (v) px = v;
    }
  g_caret.lastX = g_caret.x;
  g_caret.lastY = g_caret.y;
  g_caret.lastWidth = g_caret.width;
  g_caret.drawn = true;
}

void CaretPlace(int32_t pos) {
  MenuScreen* s = g.current;
  if (!s || s->editItem < 0 || s->editItem >= int(s->items.size())) return;
  MenuItem& it = s->items[size_t(s->editItem)];
  int m = (it.flags & 3) == 1 ? 1 : 2;
  const char* text = it.label ? it.label : "";
  int len = int(std::strlen(text));
  // The position runs from 0 to the length, where the length itself is the place after the last
  // character.
  pos = std::clamp(pos, 0, len);
  // At the end of the text the caret is 20 units wide for medium and 40 for large type; over a
  // character it takes that glyph's width plus 4.
  int penX = 0, width = 20 * m;
  if (g.fontsReady) {
    MenuLayout out;
    LayoutFor(it, text, out);
    if (size_t(pos) < out.size()) penX = out[size_t(pos)].x;
    else if (!out.empty()) penX = out.back().x;
    if (pos < len) {
      const MenuFont& f = MenuFontGet(m == 1 ? MenuFontKind::Medium : MenuFontKind::Large);
      int code = m == 1 ? uint8_t(text[pos]) : MenuLargeFontCode(uint8_t(text[pos]));
      int gi = code - f.firstCode;
      width = (gi >= 0 && gi < int(f.glyphs.size()) ? f.glyphs[size_t(gi)].width : f.space) + 4;
    }
  }
  // The old caret is erased here, but the new one is only marked pending: MenuFramePresent draws
  // the changed text first and the caret after it, so the saved pixels are those of the new text.
  if (g_caret.drawn) CaretErase();
  g_caret.x = (penX + it.x + 1) / 2;
  g_caret.y = (it.y + 16 * m) / 2;
  g_caret.width = std::min(width, kCaretMaxWidth);
  g_caret.pending = true;
}

void CaretBlink() {
  if (!g_caret.on) return;
  uint32_t now = SchedTickTime();
  if (g_caret.pending) {
    CaretDraw();
    g_caret.pending = false;
    // The caret changes state about every 128 ms, and a move starts that time again so that it
    // stays visible while the user types.
    g_caret.nextBlink = now + 128;
  } else if (now > g_caret.nextBlink) {
    if (g_caret.drawn)
      CaretErase();
    else
      CaretDraw();
    g_caret.nextBlink = now + 128;
  }
}

void EditBegin(MenuItem& it) {
  MenuScreen* s = g.current;
  const char* text = it.label ? it.label : "";
  // A negative caret means a first visit and goes to the end of the text.
  if (s->caret < 0) s->caret = int32_t(std::strlen(text));
  // The item edited is taken from the focus, not from the argument, so the caller must have the
  // focus on this item.
  s->editItem = s->focus;
  Invalidate(it);
  // Taken before any key is applied, so that Esc can bring back the text as it was.
  g_caret.backup = MenuEditBackup(text);
  g_caret.editing = true;
  CaretPlace(s->caret);
  g_caret.on = true;
  GameTrace("menu", "edit %d", s->editItem);
}

void EditEnd(MenuItem& it) {
  MenuScreen* s = g.current;
  Invalidate(it);
  // The erase needs the last drawn width, so it comes before the widths are reset.
  CaretErase();
  s->editItem = -1;
  s->caret = -1;
  g_caret.width = g_caret.lastWidth = -1;
  g_caret.on = g_caret.editing = false;
}

// Esc while editing: the text as it was when editing began.
void EditRestore(MenuItem& it) {
  char* label = EditLabel(it);
  if (!label) return;
  MenuEditRestore(label, it.count, g_caret.backup);
}

void EditKeys(MenuItem& it) {
  MenuScreen* s = g.current;
  const int shift = KeyDown(0x2A) || KeyDown(0x36);
  const bool ctrl = KeyDown(0x1D) || KeyDown(0x9D);
  int32_t key = g.repeat.lastKey;
  // A character is typed only when the last key counts as pressed in this tick, so key repeat
  // works for text too. Codes from 256 on are mouse buttons and give none.
  char typed = key > 0 && key < 256 && g.pressed[key] ? MenuEditFilter(it.flags, KeyToChar(key, shift)) : 0;
  MenuEditKeys keys{g.pressed, key, ctrl, typed};
  int32_t caret = s->caret;
  MenuEditResult r = MenuEditApply(it, EditLabel(it), caret, keys, &EditFits);
  if (r == kMenuEditNothing) return;
  s->caret = caret;
  // A mere caret move leaves the text alone; a changed text has to be drawn again before the caret
  // goes back on it.
  if (r == kMenuEditText) Invalidate(it);
  CaretPlace(caret);
}

// Used when a screen is left or a popup closes. The screen's own editItem is not touched; callers
// clear it themselves.
void CaretReset() {
  if (g_caret.drawn) CaretErase();
  g_caret.editing = g_caret.on = g_caret.drawn = g_caret.pending = false;
  g_caret.width = g_caret.lastWidth = -1;
}

void Trace(const char* what) {
  // The stack's names are put together only when a trace is being written.
  if (!GameTraceOn()) return;
  std::string stack;
  for (int i = 0; i < g.stack.count; ++i) stack += std::string(i ? "," : "") + g.stack.entries[i]->name;
  GameTrace("menu", "%s %s stack %s", what, g.current ? g.current->name : "-", stack.c_str());
}

// Every frame of the menus presents, so that the clock, the input scripts
// and the frame dumps run on; only a redraw composes anything.
void MenuFramePresent() {
  MenuScreen* s = g.current;
  // A screen with flag 4 draws itself; the frame is flipped without composing over it.
  if (!s || s->flags & 4) {
    VideoFlip();
    return;
  }
  if (g.redraw) {
    int shape = s->cursorShape;
    // Over an opaque tile the pointer has its plain shape, so the planner's map cursors stop at
    // the panels.
    if (shape >= 0 && MenuTileOpaqueAt(g.mouseX, g.mouseY)) shape = 0;
    g.cursorShape = shape;
    // The order matters: items write the text layer, the caret saves and covers pixels of that
    // finished text, and only then is the layer composed and the pointer laid on top.
    DrawDirtyItems();
    CaretBlink();
    MenuPointerMark(shape, g.mouseX, g.mouseY);
    if (s->flags & 1)
      MenuComposeOpaque();
    else
      MenuComposeBlend();
    MenuComposeText();
    MenuOverlaysDraw(shape, g.mouseX, g.mouseY, MenuFontPixels(), MenuFontPixelCount());
    MenuPresent();
    VideoFlip();
    g.redraw = 0;
  } else {
    VideoFlip();
  }
  MenuOverlayClear();
}

// The mouse and the keys of this tick: the movement, the buttons held, the
// keys (the modifiers aside) and the two buttons pressed or repeating.
void MenuInputRead(int32_t* dx, int32_t* dy) {
  int32_t buttons[kMouseButtons] = {};
  *dx = *dy = 0;
  MouseRead(dx, dy, buttons);
  for (int b = 0; b < 3; ++b) g.buttons[b] = buttons[b];
  std::vector<int32_t> held;
  for (int code = 0; code < 256; ++code) {
    // A held Shift, Ctrl or Alt would be a second held code, and MenuKeyRepeatStep takes no press
    // from two at once.
    if (code == 0x2A || code == 0x36 || code == 0x1D || code == 0x9D || code == 0x38 || code == 0xB8) continue;
    if (KeyDown(code)) held.push_back(code);
  }
  // The two buttons join the keys as codes 256 and 257 and so share their repeat. A button held
  // together with a key gives no press.
  if (g.buttons[0]) held.push_back(256);
  if (g.buttons[1]) held.push_back(257);
  MenuKeyRepeatStep(g.repeat, held, SchedTickTime(), g.pressed);
}

void MenuFrame() {
  // The screen at the start of the frame. A frame or tick hook may show another, so g.current is
  // compared with it after both.
  MenuScreen* s = g.current;
  if (!s) return;
  int32_t dx = 0, dy = 0;
  MenuInputRead(&dx, &dy);

  int32_t r = 0;
  if (s->frame) s->frame(&r, g.task);
  g.redraw |= r;
  // The hook ended the menu task; nothing of it may be used from here on.
  if (g.closing) return;
  if (s != g.current || s->flags & 4) {
    MenuFramePresent();
    return;
  }

  int n = int(s->items.size());
  bool editing = g_caret.editing && s->editItem >= 0 && s->editItem < n;
  if (editing) {
    if (g.pressed[kMenuKeyTab]) {
      // Shift and Tab step back by going n - 1 forward: with 5 items, from 2 it is (2 + 4) % 5 =
      // 1. The loop looks at the other items once each, so a lone text field keeps its edit.
      int step = KeyDown(0x2A) || KeyDown(0x36) ? n - 1 : 1;
      for (int k = 1, i = (s->editItem + step) % n; k < n; ++k, i = (i + step) % n)
        if (s->items[size_t(i)].flags & kItemTextField) {
          EditEnd(s->items[size_t(s->editItem)]);
          int keep = s->focus;
          // EditBegin reads the item from the focus, so the focus is lent to it and then put back;
          // the highlight stays where it was.
          s->focus = i;
          EditBegin(s->items[size_t(i)]);
          s->focus = keep;
          break;
        }
    }
    EditKeys(s->items[size_t(s->editItem)]);
    // The caret blinks only inside a composed frame, so a frame is asked for as long as a field is
    // edited.
    g.redraw = 1;
  }
  bool up = g.pressed[kKeyUp], down = g.pressed[kKeyDown], left = g.pressed[kKeyLeft], right = g.pressed[kKeyRight];
  // While a field is edited the arrows belong to the text.
  if (!editing && (up || down || left || right)) {
    // The first arrow after the mouse was used only brings the keyboard's item back into view; the
    // next one moves.
    if (g.inputMode == 1) {
      g.inputMode = 0;
      g.redraw |= FocusMove(0, 0);
    } else {
      g.redraw |= FocusMove(left ? -1 : right ? 1 : 0, up ? -1 : down ? 1 : 0);
    }
  }
  g.moved = dx || dy;
  if (dx || dy) {
    g.mouseX = std::clamp(g.mouseX + dx, 0, kMenuWidth - 1);
    g.mouseY = std::clamp(g.mouseY + dy, 0, kMenuHeight - 1);
    g.inputMode = 1;
    HoverTrack();
    g.redraw = 1;
  }
  bool activate = false;
  // An item acts only while lit. A mouse click must also be inside it, whereas Enter works
  // wherever the mouse is.
  if (s->focus >= 0 && s->focus < n && s->items[size_t(s->focus)].flags & kItemHighlighted) {
    const MenuItem& f = s->items[size_t(s->focus)];
    int mx = 2 * g.mouseX, my = 2 * g.mouseY;
    bool inside = mx >= f.x && my >= f.y && mx < f.x + f.width && my < f.y + f.height;
    bool enter = KeyDown(kKeyEnter), padEnter = KeyDown(kKeyPadEnter);
    // Items of this kind act on the press and again with key repeat, which suits the arrows beside
    // a value. The others act when Enter or a button is let go.
    if (f.flags & kItemOnPress)
      activate = g.pressed[kKeyEnter] || g.pressed[kKeyPadEnter] || (inside && (g.pressed[256] || g.pressed[257]));
    else
      activate = (g.enterBefore && !enter) || (g.padEnterBefore && !padEnter) ||
                 (inside && ((g.buttonsBefore[0] && !g.buttons[0]) || (g.buttonsBefore[1] && !g.buttons[1])));
  }
  // Enter's state is stored before the tick hook. The buttons' earlier state has to wait until
  // after it, because PlannerMouseTick compares the two to find presses and releases.
  g.enterBefore = KeyDown(kKeyEnter);
  g.padEnterBefore = KeyDown(kKeyPadEnter);
  if (s->tick) s->tick();
  if (g.closing) return;
  if (s != g.current) {
    // A new screen: shown in this frame, its input from the next.
    for (int b = 0; b < 3; ++b) g.buttonsBefore[b] = g.buttons[b];
    MenuFramePresent();
    return;
  }
  // Esc inside a text field only undoes the edit; the screen's own Esc action is not reached in
  // that frame.
  if (g.pressed[kKeyEsc] && g_caret.editing && s->editItem >= 0 && s->editItem < n) {
    MenuItem& e = s->items[size_t(s->editItem)];
    EditRestore(e);
    EditEnd(e);
    g.redraw = 1;
  } else if (g.pressed[kKeyEsc]) {
    r = 0;
    if (g.esc) g.esc(&r, g.task);
    g.redraw |= r;
  } else if (activate) {
    MenuItem& f = s->items[size_t(s->focus)];
    // Acting on a text field switches its editing on or off. If another field was being edited,
    // that edit ends first and keeps its text.
    if (f.flags & kItemTextField) {
      if (g_caret.editing && s->editItem == s->focus) {
        EditEnd(f);
      } else {
        if (g_caret.editing && s->editItem >= 0 && s->editItem < n) EditEnd(s->items[size_t(s->editItem)]);
        EditBegin(f);
      }
      g.redraw = 1;
    }
    if (f.flags & kItemSelectable) {
      GameTrace("menu", "item %d %s", s->focus, f.label ? f.label : "-");
      // The action may rebuild the screen's item list, as the briefing's do, or show another
      // screen. No reference into the list may be used after the call.
      r = 0;
      if (f.action)
        f.action(&r, g.task);
      else if (f.flags & kItemForward && f.link2 >= 0 && f.link2 < n && s->items[size_t(f.link2)].action) {
        int keep = s->focus;
        // Actions read the focus to learn which item was used, so the linked item gets it for the
        // call. It is given back only if the same screen is still shown.
        s->focus = f.link2;
        s->items[size_t(f.link2)].action(&r, g.task);
        if (g.current == s) s->focus = keep;
      }
      g.redraw |= r;
    }
  }
  for (int b = 0; b < 3; ++b) g.buttonsBefore[b] = g.buttons[b];
  if (g.closing || !g.current) return;
  MenuFramePresent();
}

// ---- screens ----

MenuItem Item(int x, int y, int w, int h, uint32_t flags, const char* label, MenuAction action = nullptr) {
  // The position and size are in units of half a menu pixel. Links start at -1, meaning none,
  // because 0 is a valid item; the colours default to ramps 0, 1 and 3.
  MenuItem it{};
  it.x = x;
  it.y = y;
  it.width = w;
  it.height = h;
  it.normal = 0;
  it.highlighted = 1;
  it.selected = 3;
  it.flags = flags;
  it.link1 = it.link2 = it.up = it.down = it.left = it.right = -1;
  it.label = label;
  it.action = action;
  return it;
}

// The stack holds pointers to these and compares screens by address, so they have to live as long
// as the program.
MenuScreen g_title, g_main, g_quick, g_notImplemented, g_closing, g_campaign, g_briefing, g_end;

// ---- the scenario list ----

struct ScenarioEntry {
  int32_t slot;
  char name[51];
  char description[4097];
};
// Entries 0 to 3 come from the script; entry 4 is the text for a locked scenario.
ScenarioEntry g_scenarios[5];

int32_t DefineScenario(Script* script, ScriptSymbol*, const char*& cursor) {
  int32_t index = ScriptReadInt(script, cursor);
  int32_t slot = ScriptReadInt(script, cursor);
  // All arguments are read into this scratch entry before the index is checked, so a bad index
  // writes nothing into the table.
  static ScenarioEntry read;
  ScriptReadString(read.name, cursor, int(sizeof read.name), script);
  ScriptReadString(read.description, cursor, int(sizeof read.description), script);
  // The table has four entries: another index would write past it.
  if (index < 0 || index > 3) {
    std::string message = "MISC\\SCENARIO.DSC: DefineScenario index " + std::to_string(index) + " is outside 0 to 3";
    std::fprintf(stderr, "zfk: %s\n", message.c_str());
    ScriptError(false, message.c_str(), read.name);
    return 0;
  }
  ScenarioEntry& e = g_scenarios[index];
  e = read;
  e.slot = slot;
  // A name or description may be a phrase key in angle brackets; it is replaced in place by its
  // text.
  PhraseGetText(e.name, int(sizeof e.name));
  PhraseGetText(e.description, int(sizeof e.description));
  return 0;
}

}  // namespace

void ScenarioListLoad() {
  Script* script = ScriptOpen("MISC\\", 25, "SCENARIO", ".DSC");
  // The command has to be known before the script runs, as the run is what fills the table.
  ScriptAddCommand(script, "DefineScenario", &DefineScenario);
  ScriptRun(script);
  ScriptClose(script);
  std::snprintf(g_scenarios[4].name, sizeof g_scenarios[4].name, "(Not Available)");
  g_scenarios[4].description[0] = 0;
}

int32_t ScenarioSlot(int32_t n) {
  // The script's own table maps a place in the list to a slot number. An index outside 0 to 3 ends
  // the program, so callers with stored values clamp them first.
  if (n < 0 || n > 3) FatalError("INVALID SCENARIO NUMBER", "5menu", __LINE__);
  return g_scenarios[n].slot;
}

const char* ScenarioName(int32_t n) { return n >= 0 && n < 4 ? g_scenarios[n].name : "(Not Available)"; }

int32_t ScenarioUnlockedCount() {
  const Session* s = SessionGet();
  const PlayerRecord* p = SessionCurrentPlayer();
  // Without a pilot in use nothing is unlocked and the count is 0.
  if (!s || !p || !p->used) return 0;
  int disc = std::clamp(s->nCurrentDisk, 0, kSessionDiscs - 1), n = 0;
  for (int k = 0; k < 4; ++k) n += p->stats[disc][k].active ? 1 : 0;
  return n;
}

namespace {

void ScenarioSelect(int32_t n) {
  if (n < 0 || n > 3) FatalError("INVALID SCENARIO NUMBER", "5menu", __LINE__);
  Session* s = SessionGet();
  // The scenario number and the file directory are changed together, so that later loads match the
  // session.
  if (s) s->nCurrentScenario = n;
  char dir[16];
  std::snprintf(dir, sizeof dir, "S%1d\\", n);
  SetScenarioDir(dir);
}


void ScenarioChoiceEnter(int32_t*, Task*) {
  ScenarioListLoad();
  const Session* s = SessionGet();
  const PlayerRecord* p = SessionCurrentPlayer();
  int disc = s ? std::clamp(s->nCurrentDisk, 0, kSessionDiscs - 1) : 0;
  MenuScreen& c = g_campaign;
  // Items 0 to 3 are the titles, 4 the help line, 5 to 8 the panels and 9 BACK; the code below
  // depends on this order from BuildScreens.
  if (c.focus >= 0 && c.focus < int(c.items.size())) c.items[size_t(c.focus)].flags &= ~kItemHighlighted;
  int firstActive = -1;
  for (int k = 0; k < 4; ++k) {
    // A scenario is open when the pilot has it unlocked or when the session's reload setting is
    // on; that setting opens all four for a pilot in use.
    bool active = p && p->used && (s->isReloadOriginalSOL || p->stats[disc][k].active);
    MenuItem& panel = c.items[size_t(5 + k)];
    MenuItem& title = c.items[size_t(k)];
    panel.flags &= ~(kItemHighlighted | kItemDimmed | kItemSelectable);
    title.flags &= ~kItemHighlighted;
    if (!active) {
      panel.flags |= kItemDimmed;
      title.label = g_scenarios[4].name;
      panel.help = g_scenarios[4].description;
      panel.normal = panel.highlighted = panel.selected = 0;
      continue;
    }
    if (firstActive < 0) firstActive = 5 + k;
    panel.flags |= kItemSelectable;
    title.label = g_scenarios[k].name;
    panel.help = g_scenarios[k].description;
    int slot = ScenarioSlot(k) & 3, done = p->stats[disc][k].completed ? 1 : 0;
    // Each slot has four frames in the sheet, in pairs of lit and unlit, the second pair for a
    // completed scenario. Slot 2 completed gives 4 * 2 + 2 = 10 lit and 11 unlit.
    panel.highlighted = 4 * slot + 2 * done;
    panel.normal = panel.selected = 4 * slot + 2 * done + 1;
  }
  // The focus may have been left on a panel that this pilot has locked. It goes to the first open
  // panel, or to BACK when none is open.
  if (c.focus >= 5 && c.focus <= 8 && !(c.items[size_t(c.focus)].flags & kItemSelectable))
    c.focus = firstActive >= 0 ? firstActive : 9;
  GameTrace("menu", "panels %s|%s|%s|%s", c.items[0].label, c.items[1].label, c.items[2].label, c.items[3].label);
}

// ---- typewriter pages ----

MenuScreen g_typewriter;
Typewriter g_type{};
// Their state at the last look, so that a release can be told from a key that is simply up.
bool g_typeBefore[4] = {};  // Enter, Space, the left and the right button

void TypewriterClear() {
  MenuTextClear(0, 0, kTextLayerWidth, kTextLayerHeight);
  for (MenuItem& it : g_typewriter.items) Invalidate(it);
  MenuRedrawAll();
}

void TypewriterDraw(MenuItem& it) { ItemDrawText(it); }

// Deleting a null pointer does nothing and the pointer is cleared, so this may run again when the
// menu task ends.
void TypewriterFree() {
  delete[] g_type.text;
  g_type.text = nullptr;
}

void TypewriterEsc(int32_t* result, Task* task) {
  // The page's own Esc action is taken away before going back, as the next screen may set its own
  // in its enter hook.
  g.esc = &MenuBack;
  if (g_typewriter.messageKey) TypewriterFree();
  MenuBack(result, task);
}

void TypewriterReleases(bool out[4]) {
  bool now[4] = {KeyDown(kKeyEnter) != 0, KeyDown(0x39) != 0, g.buttons[0] != 0, g.buttons[1] != 0};
  // Reports which of the four inputs were let go since the last call and stores the present state.
  // With a null array it only stores.
  for (int i = 0; i < 4; ++i) {
    if (out) out[i] = g_typeBefore[i] && !now[i];
    g_typeBefore[i] = now[i];
  }
}

void TypewriterEnter(int32_t*, Task*) {
  MenuScreen& s = g_typewriter;
  MenuItem& cursor = s.items[0];
  g_type.cursor = &cursor;
  g_type.clear = &TypewriterClear;
  g_type.draw = &TypewriterDraw;
  if (s.messageKey) {
    // A buffer left from a visit that did not end through Esc is used again rather than allocated
    // twice.
    if (!g_type.text) g_type.text = new char[kTypewriterTextBytes];
    const Session* session = SessionGet();
    // In scenario 2 the key PRESENTS gives "<PRESENTS2>", which the phrase library then turns into
    // the page's text in the same buffer.
    std::snprintf(g_type.text, kTypewriterTextBytes, "<%s%d>", s.messageKey, session ? session->nCurrentScenario : 0);
    PhraseGetText(g_type.text, kTypewriterTextBytes);
    // The low two flag bits hold the type size, so both are cleared before medium is set.
    cursor.flags = (cursor.flags & ~3u) | kItemMedium;
    cursor.x = cursor.y = 0;
    cursor.width = cursor.height = 1;
    cursor.normal = 0;
    cursor.label = g_type.label;
    TypewriterReset(g_type);
  } else {
    TypewriterFree();
  }
  // A button or key already down when the page comes is not a release on it.
  TypewriterReleases(nullptr);
  g.esc = &TypewriterEsc;
}

// Types the page; true once a release came after the text was finished.
bool TypewriterTickDone();

void PresentationTick() {
  if (!TypewriterTickDone()) return;
  // The loading picture covers the time the briefing needs to load the scenario.
  MenuShowLoading(0);
  // The briefing follows the presentation, the scenario choice behind it.
  MenuStackInsertAfter(g.stack, &g_campaign, &g_briefing);
  // TypewriterEsc frees the text and calls MenuBack. The insertion has put the briefing in the
  // typewriter's slot and raised count from 3 to 4, so going back leads forward to it.
  int32_t r = 0;
  TypewriterEsc(&r, g.task);
}

void TypewriterClosingTick() {
  if (!TypewriterTickDone()) return;
  int32_t r = 0;
  TypewriterEsc(&r, g.task);
}

bool TypewriterTickDone() {
  bool released[4];
  TypewriterReleases(released);
  bool pressed = released[0] || released[1] || released[2] || released[3];
  ++g_type.counter;
  if (!pressed) {
    // The page advances only once the counter has passed the wait that the typewriter asked for.
    if (g_type.counter > g_type.wait) {
      g_type.active = TypewriterStep(g_type);
      if (g_type.active > 32) GameTrace("menu", "type %c", g_type.active);
      MenuRequestRedraw();
    }
    return false;
  }
  // The first release completes the page at once; only another one, with nothing left to type,
  // leaves it.
  if (g_type.active) {
    while (TypewriterStep(g_type)) {
    }
    g_type.active = 0;
    g_typewriter.items[0].flags &= ~kItemDirty;
    GameTrace("menu", "typed");
    MenuRequestRedraw();
    return false;
  }
  return true;
}

// The first visit of a scenario presents it on a typewriter page; later ones
// go straight to the briefing.
void ScenarioChoicePick(int32_t*, Task*) {
  // The panels are items 5 to 8, so the focus less 5 is the scenario's place in the list.
  ScenarioSelect(ScenarioSlot(g_campaign.focus - 5) & 3);
  PlayerRecord* p = SessionCurrentPlayer();
  const Session* s = SessionGet();
  GameTrace("menu", "scenario %d", s ? s->nCurrentScenario : -1);
  if (!p || !s) return;
  int32_t& seen = p->stats[std::clamp(s->nCurrentDisk, 0, kSessionDiscs - 1)][s->nCurrentScenario].seen;
  if (seen) {
    MenuShowLoading(0);
    MenuShowScreen(&g_briefing);
    return;
  }
  // One typewriter screen serves the presentation and the game-over page, so its picture, key and
  // tick hook are set before it is shown.
  g_typewriter.background = "\\PRESENTS";
  g_typewriter.messageKey = "PRESENTS";
  g_typewriter.tick = &PresentationTick;
  // Marked before the page is shown, so leaving it early with Esc still counts as having seen it.
  seen = 1;
  MenuShowScreen(&g_typewriter);
}

// ---- the end of a scenario ----

// The end screen shows the phrase "<key><scenario>" over its picture; Esc
// returns to the screen below it.
char g_endText[512];
void EndScreenEnter(int32_t*, Task*) {
  const Session* s = SessionGet();
  // The key "DONE" in scenario 1 becomes "<DONE1>" and is replaced by its phrase.
  std::snprintf(g_endText, sizeof g_endText, "<%s%d>", g_end.messageKey ? g_end.messageKey : "",
                s ? s->nCurrentScenario : 0);
  PhraseGetText(g_endText, int(sizeof g_endText));
  g_end.items[0].label = g_endText;
}

void EndScreenTick() {}

// The end screen goes just above the anchor and the stack is cut so that the
// caller's way back shows it, and Esc on it returns to the anchor.
void EndScreenPlace(MenuScreen* anchor, const char* background, const char* key) {
  // With main, campaign, briefing, debriefing and campaign as anchor, the end screen takes index 2
  // and count becomes 4. MenuBack then shows index 2, the end screen, and the next one index 1,
  // the campaign.
  g_end.background = background;
  g_end.messageKey = key;
  MenuStackReplaceAt(g.stack, anchor, &g_end, 1);
  MenuStackTruncate(g.stack, &g_end, 0);
}

}  // namespace

int32_t MenuScenarioEndApply(int32_t outcome, bool f4) {
  // Records a scenario's end and places its end screen on the stack; the caller still has to go
  // back for it to be shown. Returns 0, with progress and stack unchanged, for any other outcome.
  g_end.tick = &EndScreenTick;
  Session* s = SessionGet();
  PlayerRecord* p = SessionCurrentPlayer();
  if (!s || !p) return 0;
  int disc = std::clamp(s->nCurrentDisk, 0, kSessionDiscs - 1);
  auto& progress = p->stats[disc];
  if (outcome == 1 || f4) {
    progress[ScenarioSlot(std::clamp(s->nCurrentScenario, 0, 3)) & 3].completed = 1;
    bool all = progress[0].completed && progress[1].completed && progress[2].completed && progress[3].completed;
    // The final screen needs all four slots completed, except that f4 shows it at once.
    if (all || f4) {
      int plane = p->used ? p->plane : -1;
      EndScreenPlace(&g_main, plane == 0 ? "COMPLE32" : plane == 1 ? "COMPLE35" : "COMPLETE", "COMPLETE");
      GameTrace("menu", "end complete");
      return 1;
    }
    // A win opens one more scenario: slot 2 if still locked, otherwise slot 3.
    if (!progress[2].active)
      progress[2].active = 1;
    else if (!progress[3].active)
      progress[3].active = 1;
    EndScreenPlace(&g_campaign, "\\DONE", "DONE");
    GameTrace("menu", "end done");
    return 1;
  }
  if (outcome == 2 || outcome == 3) {
    EndScreenPlace(&g_campaign, "\\GAMEOVER", "GAMEOVER");
    GameTrace("menu", "end gameover");
    return 1;
  }
  return 0;
}

namespace {

void ShowCampaign(int32_t*, Task*) { MenuShowScreen(&g_campaign); }
bool g_screensBuilt = false;

void TitleEnter(int32_t*, Task*) {
  // Idle time on the title is counted from zero again.
  g.ticks = 0;
  g.cursorShape = -1;
}

uint32_t g_idleSince = 0;

// Input that keeps the title or the main menu from going idle: any key but
// Esc, the left or right button; on the main menu also the third button and
// any motion of the mouse.
bool AnyInput(bool mainMenu) {
  for (int code = 0; code < 256; ++code)
    if (code != kKeyEsc && KeyDown(code)) return true;
  if (g.buttons[0] || g.buttons[1]) return true;
  return mainMenu && (g.buttons[2] || g.moved);
}

void TitleTick() {
  if (AnyInput(false) || g.ticks >= g_idleSince + 600) {
    // The stack is emptied first so that the main menu becomes its bottom entry and a MenuBack
    // from the closing page ends the menus.
    MenuStackClear(g.stack);
    MenuShowScreen(&g_main);
  }
}

void MainMenuQuit(int32_t* result, Task* task);
void X35InfoPlay(int32_t* r, Task* task);

void MainMenuEnter(int32_t*, Task*) {
  g_idleSince = g.ticks;
  g.esc = &MainMenuQuit;
  const Session* s = SessionGet();
  bool network = s && s->isNetworkOn;
  for (int i = 1; i <= 8; ++i) {
    // All eight buttons are enabled again first, since what the session allows may have changed
    // since the last visit.
    MenuItem& it = g_main.items[size_t(i)];
    it.flags = (it.flags | kItemSelectable) & ~(kItemHighlighted | kItemDimmed);
  }
  // Movies and the network game need the network provider in this build.
  for (int i : {2, 7})
    if (!network) {
      g_main.items[size_t(i)].flags |= kItemDimmed;
      g_main.items[size_t(i)].flags &= ~kItemSelectable;
    }
}

void MainMenuTick() {
  int32_t dx = 0, dy = 0;
  (void)dx;
  (void)dy;
  if (AnyInput(true)) g_idleSince = g.ticks;
  // Without input the main menu gives way to the title after 900 ticks.
  if (g.ticks >= g_idleSince + 900) MenuShowScreen(&g_title);
}

// The flight from a menu: mode, preparing picture, the scenario's data, the
// menu task ended and the play task made in its place.
void StartFlight(Task* menu, int32_t mode, int32_t scenario, bool plannerWorld = false) {
  Session* s = SessionGet();
  const GameHooks& hooks = GameHooksGet();
  // Without a play task to start, nothing has been changed yet and the menu goes on.
  if (!s || !hooks.playStart) return;
  g.esc = &MenuBack;
  ScenarioSelect(scenario);
  char dir[16];
  std::snprintf(dir, sizeof dir, "S%d\\", scenario);
  // MenuShowLoading picks its message from the game mode, so the mode is set before it.
  SessionSetGameMode(mode);
  MenuShowLoading(1);
  ScenarioListLoad();
  // The scenario's own icons first: the cluster file alone would keep the
  // sides and positions of the last scenario's icons.
  IconLoad(dir);
  ClusterLoad(dir);
  WorldFilesLoad(dir, "SCENE");
  // A briefing's flight takes the planner's world: the scenario's object
  // list, or the pilot's own once he has flown the scenario.
  if (plannerWorld && !WorldRootTask()) {
    WorldRootCreate();
    const StatsRecord* stats = SessionCurrentStats();
    char stem[16] = "SCENE";
    // A pilot who has flown the scenario has a file named by his number; otherwise, or with the
    // reload setting on, the scenario's own SCENE is loaded.
    if (SessionCurrentPlayer() && SessionCurrentPlayer()->used && stats && stats->used && !s->isReloadOriginalSOL)
      std::snprintf(stem, sizeof stem, "%1d", s->nCurrentPlayer);
    SolLoad(WorldRootTask(), stem);
  }
  RouteBuild();
  MissionLogClear();
  // Read before TaskEnd, because the menu task may not be used after it.
  Task* parent = menu->parent;
  g.closing = true;
  TaskEnd(menu);
  TaskCreate(parent, hooks.playStart, 100, int32_t(0xC0000000));
  GameTrace("menu", "flight mode %d scenario %d", mode, scenario);
}

// The test flight always flies scenario 3 in the X-35.
void TestFlightStart(int32_t*, Task* task) {
  if (PlayerRecord* p = SessionCurrentPlayer()) p->plane = 1;
  StartFlight(task, 1, 3);
}

// ---- the briefing: the campaign's mission planner ----

// The right-hand panel starts here (menu pixels); the map is what lies left
// of it and is not an opaque tile.
constexpr int32_t kBriefPanelX = 496;
constexpr int kKeyTab = 0x0F, kKeySpace = 0x39, kKeyCtrl = 0x1D, kKeyRightCtrl = 0x9D, kKeyAlt = 0x38,
              kKeyRightAlt = 0xB8, kKeyR = 0x13;

// The planner's state, kept between visits. The three item lists are templates that
// BriefItemsRebuild copies to the screen; their labels point at the text buffers here, so changing
// a buffer changes the label in template and copy alike.
struct Briefing {
  int32_t mode = 0;  // 0 edit waypoints, 1 map information, 2 target pick
  // A pick begun by holding Ctrl ends when Ctrl is let go; one begun from the panel lasts until
  // the right button.
  bool pickByCtrl = false;
  int32_t page = 1;  // 1 route tools, 2 map filters
  int32_t pageBeforePick = 1;
  int32_t panelHidden = 0;
  int32_t terrainFollowing = 1;
  int32_t dragged = -1;
  // Tells a drag from a plain click on a waypoint, which changes its altitude instead.
  bool draggedMoved = false;
  int32_t selected = -1;
  int32_t helpWaypoint = -1;  // the waypoint whose text the help line shows
  std::vector<MenuItem> base, routeTools, mapFilters;
  char title[48] = "";
  char dayLabel[40] = "";
  char help[400] = "";
  // One-character labels: ']' draws a ticked box and '[' an empty one.
  char boxGlyph[11][2] = {};
  char terrainGlyph[2] = "]";
};
Briefing g_brief;

const char* const kHelpEdit = "Press left mouse button to create waypoint. Right mouse button deletes waypoint.";
const char* const kHelpMap = "Press left mouse button to zoom in/out. Right mouse button recenters map.";
const char* const kHelpPick = "Pick your target.\nRight button cancels operation";

int32_t* FilterFlag(int32_t box) {
  PlannerFilters& f = PlannerFiltersGet();
  // The order has to match the names in BriefItemsBuild, since both are indexed by the box number.
  int32_t* flags[11] = {&f.primary, &f.secondary, &f.enemy,  &f.friendly, &f.air,       &f.ground,
                        &f.mobile,  &f.sam,       &f.names,  &f.grid,     &f.smallIcons};
  return box >= 0 && box < 11 ? flags[box] : nullptr;
}

bool OverMap(int32_t x, int32_t y) {
  return x >= 0 && y >= 0 && x < kBriefPanelX && y < kMenuHeight && !MenuTileOpaqueAt(x, y);
}

void BriefHelpSet(const char* text) {
  MenuScreen* s = &g_briefing;
  if (s->helpLine < 0 || s->helpLine >= int(s->items.size())) return;
  // The text may already be in the buffer itself; printing a buffer onto itself is undefined, so
  // that case is skipped.
  if (text != g_brief.help) std::snprintf(g_brief.help, sizeof g_brief.help, "%s", text ? text : "");
  MenuItem& help = s->items[size_t(s->helpLine)];
  help.label = g_brief.help;
  if (GameTraceOn()) {
    const char* end = std::strchr(g_brief.help, '\n');
    GameTrace("menu", "help %.*s", int(end ? end - g_brief.help : int(std::strlen(g_brief.help))), g_brief.help);
  }
  // Under a popup only the label is set; the item is drawn when the briefing is current again.
  if (g.current == s) ItemDrawText(help);
  g.redraw = 1;
}

const char* ModeHelp() { return g_brief.mode == 0 ? kHelpEdit : g_brief.mode == 1 ? kHelpMap : kHelpPick; }

// "Waypoint n." with its altitude, its leg and the distance up to it.
void WaypointHelp(int32_t i, bool ownLine) {
  const PlannerWaypoint* w = PlannerWaypointGet(i);
  if (!w) return;
  char altitude[40], leg[40], total[40], head[300];
  if (w->altitude == kTerrainFollowing)
    std::snprintf(altitude, sizeof altitude, "%s", "Terrain following");
  else
    std::snprintf(altitude, sizeof altitude, "%s", FormatAltitude(true, -double(w->altitude)));
  std::snprintf(leg, sizeof leg, "%s", FormatDistance(true, w->leg));
  std::snprintf(total, sizeof total, "%s", FormatDistance(true, w->total));
  std::snprintf(head, sizeof head, ownLine ? "%s %d.\n%s\n%s\n\n%s %s" : "%s %d.\n%s %s\n\n%s %s", "Waypoint", i,
                "Altitude:", altitude, "Distance to previous waypoint:", leg);
  char text[400];
  std::snprintf(text, sizeof text, "%s\n\n%s %s", head, "Distance through all previous waypoints:", total);
  BriefHelpSet(text);
  g_brief.helpWaypoint = i;
}

void PlannerHoverUpdate() {
  const int32_t x = g.mouseX, y = g.mouseY;
  // Off the map the help line is left alone, so that the panel's own help can stand there.
  if (!OverMap(x, y)) return;
  ClusterRecord* marker = MapObjectAt(x, y);
  ClusterRecord*& lit = PlannerHighlighted();
  if (g_brief.mode == 0) {
    const int32_t w = g_brief.dragged >= 0 ? g_brief.dragged : WaypointAt(x, y);
    // A marker has priority over a waypoint under the mouse, except during a drag, when the
    // waypoint's text follows its changing distances.
    if (w >= 0 && (!marker || g_brief.dragged >= 0)) {
      if (g_brief.dragged >= 0 || g_brief.helpWaypoint != w) WaypointHelp(w, g_brief.dragged >= 0);
      return;
    }
  }
  if (marker && g_brief.mode != 2) {
    if (lit != marker) {
      if (lit && lit->side >= 6) lit->side -= 4, lit->redraw = 1;
      // A lit marker is shown by raising its side by 4: side 3 becomes 7 and goes back to 3 when
      // the mouse leaves it. The former marker must be put back first or it would stay lit.
      if (marker->side <= 5) marker->side += 4;
      marker->redraw = 1;
      lit = marker;
      PlannerMapRedraw();
    }
    // Forgetting the waypoint makes its text appear again when the mouse returns to it.
    g_brief.helpWaypoint = -1;
    BriefHelpSet(marker->description);
    return;
  }
  if (marker) {
    g_brief.helpWaypoint = -1;
    BriefHelpSet(marker->description);
    return;
  }
  if (lit) {
    // Drawn again in its own colours over the same pixels.
    if (lit->side >= 6) lit->side -= 4;
    lit->redraw = 1;
    lit = nullptr;
    PlannerMapRedraw();
  }
  // Compared first, so that moving over empty map does not rewrite the same help each time.
  if (g_brief.dragged < 0 && (g_brief.helpWaypoint >= 0 || std::strcmp(g_brief.help, ModeHelp()) != 0)) {
    g_brief.helpWaypoint = -1;
    BriefHelpSet(ModeHelp());
  }
}

void BriefItemsRebuild();

void BriefPanelShow() {
  MenuScreen& s = g_briefing;
  BriefItemsRebuild();
  s.items[1].flags = g_brief.page == 1 ? s.items[1].flags | kItemSelected : s.items[1].flags & ~kItemSelected;
  s.items[2].flags = g_brief.page == 2 ? s.items[2].flags | kItemSelected : s.items[2].flags & ~kItemSelected;
  for (int box = 0; box < 11; ++box) g_brief.boxGlyph[box][0] = *FilterFlag(box) ? ']' : '[';
  // The whole panel is cleared, because the two pages have different items and the old text would
  // show between the new.
  MenuTextClear(2 * kBriefPanelX, 0, kTextLayerWidth - 2 * kBriefPanelX, kTextLayerHeight);
  MenuMarkDirty(kBriefPanelX, 0, kMenuWidth - kBriefPanelX, kMenuHeight);
  if (g.current == &s)
    for (MenuItem& it : s.items) ItemDraw(it);
  g.redraw = 1;
}

void TargetPickBegin(bool ctrl) {
  // The page is remembered, as it gives the mode to return to.
  g_brief.pageBeforePick = g_brief.page;
  g_brief.mode = 2;
  g_brief.pickByCtrl = ctrl;
  g_briefing.cursorShape = 2;
  BriefHelpSet(kHelpPick);
  GameTrace("planner", "pick begin");
}

void TargetPickEnd() {
  // Page 1 belongs to mode 0 and page 2 to mode 1.
  g_brief.mode = g_brief.pageBeforePick - 1;
  g_brief.pickByCtrl = false;
  g_briefing.cursorShape = g_brief.mode == 1 ? 1 : 0;
  BriefHelpSet(ModeHelp());
  GameTrace("planner", "pick end");
}

void BriefPage(int32_t page) {
  if (g_brief.page == page) return;
  // A running pick is ended first, so that its Ctrl flag does not outlast it; the mode it restores
  // is then overwritten.
  if (g_brief.mode == 2) TargetPickEnd();
  g_brief.page = page;
  g_brief.mode = page - 1;
  g_briefing.cursorShape = g.cursorShape = page == 1 ? 0 : 1;
  if (!g_brief.panelHidden) BriefPanelShow();
  BriefHelpSet(ModeHelp());
  GameTrace("planner", "page %d", page);
}

void BriefEditPage(int32_t* r, Task*) {
  BriefPage(1);
  *r = 1;
}
void BriefMapPage(int32_t* r, Task*) {
  BriefPage(2);
  *r = 1;
}

void PlannerPanelToggle(int32_t* r, Task*) {
  g_brief.panelHidden = !g_brief.panelHidden;
  BriefPanelShow();
  *r = 1;
}

void SuggestAction(int32_t* r, Task*) {
  const int32_t f = g_briefing.focus;
  // The focus tells which item was used: 10 suggests for the current target, 11 for the previous
  // and 12 for the next.
  RouteSuggest(f == 11 ? 1 : f == 12 ? 2 : 0, g_brief.terrainFollowing ? 0 : 1);
  *r = 1;
}

void TerrainFollowingToggle(int32_t* r, Task* t) {
  g_brief.terrainFollowing = !g_brief.terrainFollowing;
  g_brief.terrainGlyph[0] = g_brief.terrainFollowing ? ']' : '[';
  if (g_briefing.items.size() > 13) Invalidate(g_briefing.items[13]);
  // A new suggestion at the changed height is wanted for the current target, so the focus is set
  // to item 10 for the call and then restored.
  const int32_t keep = g_briefing.focus;
  g_briefing.focus = 10;
  SuggestAction(r, t);
  g_briefing.focus = keep;
}

void WaypointsClearAction(int32_t* r, Task*) {
  WaypointListClear();
  PlannerMapRedraw();
  *r = 1;
}

void TargetInfoOpen(int32_t* r, Task*) {
  TargetPickBegin(false);
  *r = 1;
}

void MapFilterToggle(int32_t* r, Task*) {
  // The page starts at item 10 and each box is followed by its label, so item 26 is box 8, the map
  // names.
  const int32_t box = (g_briefing.focus - 10) / 2;
  int32_t* flag = FilterFlag(box);
  if (!flag) return;
  *flag = !*flag;
  g_brief.boxGlyph[box][0] = *flag ? ']' : '[';
  Invalidate(g_briefing.items[size_t(g_briefing.focus)]);
  GameTrace("planner", "filter %d %d", box, *flag);
  // The first seven boxes decide which markers are shown: the old ones are erased before the
  // filter is applied anew. Small icons change only how markers are drawn, and the rest only what
  // the map itself shows.
  if (box <= 6) {
    MarkersErase();
    MarkerFilterApply();
    WaypointsReplace();
    PlannerMapRedraw();
  } else if (box == 10) {
    MarkersErase();
    WaypointsReplace();
    PlannerMapRedraw();
  } else {
    PlannerMapRedraw();
  }
  MenuDirtyAll();
  *r = 1;
}

void BriefingBack(int32_t* r, Task* task) {
  g.esc = &MenuBack;
  g.cursorShape = 0;
  g_briefing.cursorShape = 0;
  // Going back gives up the planner's world. TakeoffStart leaves it standing for the flight, so
  // this must not move into MenuBack.
  WorldRootEnd();
  WorldTreeFree();
  MenuBack(r, task);
}

void TakeoffStart(int32_t*, Task* menu) {
  Session* s = SessionGet();
  const GameHooks& hooks = GameHooksGet();
  if (!s || !hooks.playStart) return;
  g.esc = &MenuBack;
  RouteBuild();
  MenuShowLoading(1);
  // Set before the task is ended, so that the frame now running stops when this action returns.
  g.closing = true;
  SolSave("RESTART", 0);
  // R held: the route is kept as the scenario's playback file.
  if (KeyDown(kKeyR)) PlaybackRouteWrite();
  MissionLogClear();
  // The menus come back on the debriefing, the briefing beneath it.
  MenuStackInsertAfter(g.stack, &g_briefing, DebriefingScreen());
  // The screen is only named here, not shown, as this menu task is ending. The next one shows it
  // from MenuTaskFirstRun, and since it is already the stack's top no second entry is pushed.
  g.current = DebriefingScreen();
  SessionSetGameMode(1);
  Task* parent = menu->parent;
  TaskEnd(menu);
  TaskCreate(parent, hooks.playStart, 100, int32_t(0xC0000000));
  GameTrace("menu", "flight mode %d scenario %d", 1, s->nCurrentScenario);
}

void BriefingEnter(int32_t*, Task*) {
  Session* s = SessionGet();
  DeadlineFlag() = 0;
  g_brief.panelHidden = 0;
  g_brief.dragged = -1;
  g_brief.selected = -1;
  g_brief.helpWaypoint = -1;
  // The marker lit on the last visit may belong to records about to be loaded anew.
  PlannerHighlighted() = nullptr;
  PlannerView& view = PlannerViewGet();
  view.zoom = 2;
  view.scrollX = view.scrollY = 0;
  PlannerFiltersGet().namesWas = PlannerFiltersGet().names;
  PlannerFiltersGet().gridWas = PlannerFiltersGet().grid;
  SessionSetGameMode(1);
  const int32_t scenario = s ? std::clamp(s->nCurrentScenario, 0, 3) : 0;
  char dir[16];
  std::snprintf(dir, sizeof dir, "S%d\\", scenario);
  PlannerSetDirectory(dir);
  SetScenarioDir(dir);
  // The map's frame and the ground's heights come from the scenario's world.
  WorldFilesLoad(dir, "SCENE");
  // A world that still stands is kept; only without one are the scenario's objects loaded.
  if (!WorldRootTask()) {
    WorldRootCreate();
    SceneObjectsLoad(dir);
  }
  IconLoad(dir);
  ClusterLoad(dir);
  if (s) {
    StatsRecord* stats = SessionCurrentStats();
    // For a scenario not flown yet the number of primary targets comes from the world itself: the
    // tasks of side 8 in the first list. Later visits keep the number recorded.
    if (!stats->used) {
      int32_t primaries = 0;
      for (int k = 0; k < TaskLists.count; ++k) {
        const Task* t = TaskLists.list[0][k];
        if (t && t->priority != -1 && t->id >= 0 && t->side == 8) ++primaries;
      }
      stats->primaryTargetsLeft = primaries;
    }
  }
  g.esc = &BriefingBack;
  // The planner may have been left in the middle of a pick. The pick ends first so that mode and
  // pointer follow the page again.
  if (g_brief.mode == 2) TargetPickEnd();
  g_brief.mode = g_brief.page - 1;
  g_briefing.cursorShape = g_brief.page == 1 ? 0 : 1;
  BriefPanelShow();
  g_briefing.focus = g_briefing.defaultFocus = 5;
  std::snprintf(g_brief.title, sizeof g_brief.title, "%s.", g_scenarios[ScenarioSlot(scenario) & 3].name);
  ScenarioDayLabelUpdate();
  std::snprintf(g_brief.dayLabel, sizeof g_brief.dayLabel, "%s", ScenarioDayLabel());
  ClusterSnapshot();
  PlannerReset(false);
  PlayerAircraftArm();
  // ARM PLANE only for the two aircraft whose pylons the arming screen knows.
  for (std::vector<MenuItem>* items : {&g_brief.base, &g_briefing.items})
    if (items->size() > 4) {
      MenuItem& arm = (*items)[4];
      // Changed in the template as well as in the list shown, because BriefItemsRebuild copies the
      // template over the list.
      arm.flags = ArmingSelectable() ? arm.flags | kItemSelectable : arm.flags & ~kItemSelectable;
      Invalidate(arm);
    }
  // The map opens at double size around the home base.
  int32_t sx, sy;
  MapToScreen(&sx, &sy, ClusterGet(0)->mapX, ClusterGet(0)->mapY);
  MapZoomToggle(sx, sy);
  for (int32_t i = 0; i < kClusterMax; ++i) {
    const ClusterRecord* c = ClusterGet(i);
    if (c->iconSide >= 0)
      GameTrace("cluster", "%d kind %d side %d icon %d tick %d map %d %d shown %d sam %d", i, c->kind, c->side,
                c->iconSide, c->activationTick, c->mapX, c->mapY, c->shown, c->sam);
  }
  BriefHelpSet(ModeHelp());
}

void BriefingFrame(int32_t* r, Task* task) {
  // The preparation popup waits until no other popup is open, and the flag is cleared so that it
  // opens once.
  if (BriefingReturningFromMission() && !MenuPopupIsOpen()) {
    BriefingReturningFromMission() = false;
    PreparationOpen();
  }
  if (DeadlineFlag()) {
    // The deadline passed: the game-over page above the scenario choice,
    // which its way back leads to.
    g_typewriter.background = "\\GAMEOVER";
    g_typewriter.messageKey = "GAMEOVER";
    g_typewriter.tick = &TypewriterClosingTick;
    MenuStackInsertAfter(g.stack, &g_campaign, &g_typewriter);
    // Cutting above the typewriter leaves exactly one slot over it, so that the MenuBack inside
    // BriefingBack lands on the game-over page.
    MenuStackTruncate(g.stack, &g_typewriter, 0);
    GameTrace("menu", "deadline: game over");
    BriefingBack(r, task);
    DeadlineFlag() = 0;
    return;
  }
  if (!MenuPopupIsOpen()) InfoQueueNext();
}

// Presses and releases come from comparing the buttons with the last frame. In edit mode a press
// on a waypoint starts a drag, so a release without a drag means a click on free map or on a leg.
void PlannerMouseTick() {
  const int32_t x = g.mouseX, y = g.mouseY;
  const bool leftUp = g.buttonsBefore[0] && !g.buttons[0], leftDown = !g.buttonsBefore[0] && g.buttons[0];
  const bool rightUp = g.buttonsBefore[1] && !g.buttons[1];
  const bool over = OverMap(x, y);
  if (g_brief.mode == 0) {
    if (leftUp && g_brief.dragged < 0 && over) {
      int32_t added = -1;
      // A click on a leg splits it: the new waypoint follows number leg and becomes leg + 1.
      // Elsewhere it is added at the end, unless a waypoint is already there.
      const int32_t leg = LegAt(x, y);
      if (leg >= 0) {
        if (WaypointInsert(leg, x, y)) added = leg + 1;
      } else if (WaypointAt(x, y) < 0) {
        if (WaypointAppend(x, y)) added = PlannerWaypointCount() - 1;
      }
      if (added >= 0) {
        PlannerMapRedraw();
        WaypointHelp(added, false);
        g_brief.selected = added;
      }
    } else if (leftUp && g_brief.dragged >= 0) {
      const int32_t i = g_brief.dragged;
      if (!g_brief.draggedMoved) {
        int32_t& band = PlannerBandSelection();
        // A click steps through five altitude bands and from 4 back to 0. With Alt it jumps
        // between the ends: from 0 or below to 4, from anything else to 0.
        if (KeyDown(kKeyAlt) || KeyDown(kKeyRightAlt))
          band = band <= 0 ? 4 : 0;
        else
          band = (band + 1) % 5;
        PlannerWaypoint* w = PlannerWaypointGet(i);
        w->band = -1;
        int32_t sx, sy;
        MapToScreen(&sx, &sy, w->mapX, w->mapY);
        w->redraw = 1;
        // The marker is erased at its old place before it is placed again with the new band.
        MapMarkerErase(*w);
        WaypointPlace(i, sx, sy);
        LegsUpdate(i);
        PlannerTraceWaypoint(i);
      } else {
        LegsUpdate(i);
        PlannerTraceWaypoint(i);
      }
      PlannerMapRedraw();
      g_brief.dragged = -1;
    } else if (leftDown && over) {
      const int32_t w = WaypointAt(x, y);
      if (w >= 0) {
        g_brief.dragged = w;
        g_brief.draggedMoved = false;
      }
    } else if (g.buttons[0] && g_brief.dragged >= 0 && g.moved && over) {
      // The waypoint follows only while the mouse is over the map, so it stays at the last valid
      // place when dragged onto the panel.
      WaypointMove(g_brief.dragged, x, y);
      g_brief.draggedMoved = true;
    } else if (rightUp && g_brief.dragged < 0 && over) {
      const int32_t w = WaypointAt(x, y);
      // Waypoint 0, the start of the route, cannot be deleted.
      if (w >= 1 && WaypointDelete(w)) {
        PlannerMapRedraw();
        g_brief.helpWaypoint = -1;
        BriefHelpSet(ModeHelp());
      }
    }
  } else if (g_brief.mode == 1) {
    if (leftUp && over) {
      MapZoomToggle(x, y);
    } else if (rightUp && over) {
      // The scroll is the distance from the centre of the 640 by 480 screen, so the point clicked
      // becomes the new centre.
      MapScroll(x - 320, y - 240, 0);
    }
  } else if (g_brief.mode == 2) {
    if (leftUp && over)
      if (ClusterRecord* picked = MapObjectAt(x, y)) InfoLoad(picked, 0);
    if (rightUp) TargetPickEnd();
  }
  if (g.pressed[kKeyTab]) BriefPage(g_brief.page == 1 ? 2 : 1);
  if (g.pressed[kKeySpace]) {
    int32_t r = 0;
    PlannerPanelToggle(&r, g.task);
  }
  const bool ctrl = KeyDown(kKeyCtrl) || KeyDown(kKeyRightCtrl);
  // Holding Ctrl in edit mode is a passing target pick; the next line ends it on release, but
  // leaves a pick that was begun from the panel.
  if (ctrl && g_brief.mode == 0) TargetPickBegin(true);
  if (!ctrl && g_brief.mode == 2 && g_brief.pickByCtrl) TargetPickEnd();
  if (g.moved) PlannerHoverUpdate();
}

void QuickStartGo(int32_t*, Task* task) {
  const Session* s = SessionGet();
  // The scenario stored is a place in the list and is turned into its slot; without a session slot
  // 3 is asked for.
  StartFlight(task, 3, s ? ScenarioSlot(std::clamp(s->nQuickStartScenario, 0, 3)) & 3 : 3);
  PlayerAircraftArm();
}

// The quick start's value items edit the session's own values.
void QuickStartEnter(int32_t*, Task*) {
  Session* s = SessionGet();
  if (!s) return;
  // These point straight into the session, so the arrows change it directly. MenuShowScreen calls
  // this hook before the items' init functions, which need the pointers.
  g_quick.items[3].value = &s->nQuickStartHour;
  g_quick.items[7].value = &s->nQuickStartDay;
  g_quick.items[9].value = &s->isQuickStartGunsOnly;
  g_quick.items[12].value = &s->nQuickStartScenario;
  ScenarioListLoad();
  int32_t u = ScenarioUnlockedCount();
  // Only unlocked scenarios count: with two unlocked a stored 3 is read as 1. The stored value
  // itself is not changed here.
  int32_t scenario = u > 0 ? std::clamp(s->nQuickStartScenario, 0, u - 1) : 0;
  char dir[16];
  std::snprintf(dir, sizeof dir, "S%1d\\", ScenarioSlot(scenario) & 3);
  IconLoad(dir);
  ClusterLoad(dir);
  GameTrace("menu", "quickstart hour %d day %d guns %d scenario %d of %d", s->nQuickStartHour, s->nQuickStartDay,
            s->isQuickStartGunsOnly, s->nQuickStartScenario, u);
}

void ShowQuickStart(int32_t*, Task*) { MenuShowScreen(&g_quick); }

bool g_closingArmed = false;
void ClosingEnter(int32_t*, Task*) {
  g_closingArmed = false;
  g.cursorShape = -1;
}
void ClosingTick() {
  bool any = AnyInput(false) || KeyDown(kKeyEsc);
  // The page waits for something to go down and then for everything to be up, so one complete key
  // press leaves it.
  if (any) g_closingArmed = true;
  if (g_closingArmed && !any) {
    int32_t r = 0;
    MenuBack(&r, g.task);
  }
}

void MainMenuQuit(int32_t* result, Task* task) {
  // With only the main menu on the stack this makes main, main and then closing, main. MenuBack
  // drops both and shows the closing page alone, so the MenuBack from there finds one entry and
  // ends the menus.
  MenuStackInsertAfter(g.stack, &g_main, &g_main);
  MenuStackReplaceAt(g.stack, &g_main, &g_closing, 0);
  MenuBack(result, task);
}

void BriefItemsBuild(uint32_t button) {
  const uint32_t medium = kItemMedium | kItemSelectable;
  // Other code uses these items by number: 1 and 2 are the page tabs, 4 ARM PLANE, 5 TAKEOFF, 8
  // the help line and 9 the title. The page's own items follow from 10.
  std::vector<MenuItem>& b = g_brief.base;
  b.clear();
  const int32_t px = 2 * kBriefPanelX + 16, pw = kTextLayerWidth - 2 * kBriefPanelX - 32;
  b.push_back(Item(px, 16, pw, 36, medium | kItemCentred, "MISSION PLANNER", &PlannerPanelToggle));
  b.back().help = "Hide the Mission Planner windows";
  b.push_back(Item(px, 60, pw / 2 - 4, 36, medium | kItemCentred, "EDIT", &BriefEditPage));
  b.back().help = "Edit waypoints";
  b.push_back(Item(px + pw / 2 + 4, 60, pw / 2 - 4, 36, medium | kItemCentred, "MAP", &BriefMapPage));
  b.back().help = "Display map information";
  b.push_back(Item(px, 620, pw, 44, button, "WINGMEN", &WingmenOpen));
  b.back().help = "Open wingmen screen";
  b.push_back(Item(px, 672, pw, 44, button, "ARM PLANE", &ArmPlaneOpen));
  b.back().help = "Open armament screen";
  b.push_back(Item(px, 724, pw, 44, button, "TAKEOFF", &TakeoffStart));
  b.back().help = "Start game";
  b.push_back(Item(px, 776, pw, 44, button, "BACK", &BriefingBack));
  b.back().help = "Return to campaign select";
  b.push_back(Item(px, 836, pw, 36, medium | kItemCentred, g_brief.dayLabel, &TimeskipAction));
  b.back().help = "Activate to open timeskip screen";
  // The map window's help line along the bottom of the map.
  b.push_back(Item(24, 760, 2 * kBriefPanelX - 48, 180, kItemMedium, nullptr));
  b.push_back(Item(16, 8, 2 * kBriefPanelX - 32, 40, kItemMedium, g_brief.title));
  for (int i = 0; i < 8; ++i) b[size_t(i)].up = i == 0 ? 6 : i - 1, b[size_t(i)].down = i == 7 ? 0 : i + 1;
  // The route tools.
  std::vector<MenuItem>& r = g_brief.routeTools;
  r.clear();
  // These three must stay first and in this order, as SuggestAction tells them apart by number.
  r.push_back(Item(px, 120, pw - 96, 36, medium, "SUGGEST", &SuggestAction));
  r.back().help = "Let the mission computer create waypoints for current target";
  r.push_back(Item(px + pw - 88, 120, 40, 36, medium, "^", &SuggestAction));
  r.back().help = "Set previous target as current suggest target";
  r.push_back(Item(px + pw - 40, 120, 40, 36, medium, "_", &SuggestAction));
  r.back().help = "Set next target as current suggest target";
  r.push_back(Item(px, 164, 32, 36, medium, g_brief.terrainGlyph, &TerrainFollowingToggle));
  r.back().help = "Toggle height of suggested waypoints";
  r.push_back(Item(px + 40, 164, pw - 40, 36, kItemMedium, "Terrain following"));
  r.push_back(Item(px, 212, pw, 36, medium, "CLEAR", &WaypointsClearAction));
  r.back().help = "Clears all waypoints";
  r.push_back(Item(px, 256, pw, 36, medium, "STATISTICS", &CampaignStatsOpen));
  r.back().help = "View current campaign statistics";
  r.push_back(Item(px, 300, pw, 36, medium, "TARGET INFO", &TargetInfoOpen));
  r.back().help = "Show target information and recon photos";
  // The map filters: a box and its label each.
  static const char* const kNames[11] = {"PRIMARY", "SECONDARY", "ENEMY", "FRIENDLY", "AIR", "GROUND",
                                         "MOBILE", "SAM MEZ", "NAMES", "GRID", "SMALL ICONS"};
  static const char* const kHelps[11] = {"Toggle display of primary targets", "Toggle display of secondary targets",
                                         "Toggle display of enemy objects", "Toggle display of friendly objects",
                                         "Toggle display of aircraft", "Toggle display of ground objects",
                                         "Toggle display of mobile ground objects",
                                         "Toggle display of SAM MEZ (Missile Engagement Zone)", "Toggle map names",
                                         "Toggle distance grid", "Toggle small icons"};
  std::vector<MenuItem>& f = g_brief.mapFilters;
  f.clear();
  for (int i = 0; i < 11; ++i) {
    // Only the terminator is set here; BriefPanelShow writes the box character from the filter's
    // state.
    g_brief.boxGlyph[i][1] = 0;
    f.push_back(Item(px, 120 + 40 * i, 32, 36, medium, g_brief.boxGlyph[i], &MapFilterToggle));
    f.back().help = kHelps[i];
    f.push_back(Item(px + 40, 120 + 40 * i, pw - 40, 36, kItemMedium, kNames[i]));
  }
  g_brief.boxGlyph[10][1] = 0;
}

// The screen's items: the base items and the page shown, or only the
// panel's toggle while the panel is hidden.
void BriefItemsRebuild() {
  // The list is replaced as a whole, so references to its items become invalid and changes made
  // only to the copies are lost.
  std::vector<MenuItem>& items = g_briefing.items;
  const int32_t focus = g_briefing.focus;
  if (g_brief.panelHidden) {
    items.assign(g_brief.base.begin(), g_brief.base.begin() + 1);
  } else {
    items = g_brief.base;
    const std::vector<MenuItem>& page = g_brief.page == 1 ? g_brief.routeTools : g_brief.mapFilters;
    for (MenuItem it : page) items.push_back(it);
    const int32_t n = int32_t(items.size()), last = n - 1;
    for (int32_t i = 10; i < n; ++i) {
      // The page is linked between the tabs and the lower buttons: up from its first item leads to
      // its own tab, down from its last to WINGMEN.
      items[size_t(i)].up = i == 10 ? (g_brief.page == 1 ? 1 : 2) : i - 1;
      items[size_t(i)].down = i == last ? 3 : i + 1;
    }
    items[3].up = last;
    items[1].down = items[2].down = 10;
  }
  // The new list can be shorter; a focus beyond its end falls back to the title item at 0.
  g_briefing.focus = focus < int32_t(items.size()) ? focus : 0;
}

void BuildScreens() {
  // The screens keep their focus and items between menu tasks, so a second build would throw that
  // state away.
  if (g_screensBuilt) return;
  g_screensBuilt = true;
  MenuScreen blank{};
  // For these fields 0 would name the first item; -1 means none.
  blank.focus = blank.selected = blank.editItem = blank.defaultFocus = blank.caret = blank.helpLine = -1;

  g_title = blank;
  g_title.name = "title";
  g_title.background = "MENU1ST";
  g_title.enter = &TitleEnter;
  g_title.tick = &TitleTick;
  g_title.flags = 1;
  g_title.cursorShape = -1;
  g_title.items.push_back(Item(0, 720, 1280, 60, kItemLarge | kItemCentred, "PRESS ANY KEY TO START"));

  g_main = blank;
  g_main.name = "main";
  g_main.tileMap = "MAINMENU";
  g_main.enter = &MainMenuEnter;
  g_main.tick = &MainMenuTick;
  g_main.focus = g_main.defaultFocus = 1;
  const uint32_t button = kItemLarge | kItemCentred | kItemSelectable;
  g_main.items.push_back(Item(384, 200, 512, 60, kItemLarge | kItemCentred, "MAIN MENU"));
  g_main.items[0].normal = 1;
  // The rows are listed in the order shown, while index is the item's number, which MainMenuEnter
  // uses to switch off items 2 and 7.
  struct Row {
    int index;
    const char* label;
    MenuAction action;
  } rows[] = {{1, "TEST FLIGHT", &TestFlightStart}, {5, "CAMPAIGN", &ShowCampaign},
              {6, "DOGFIGHT", &ShowQuickStart},     {7, "MULTIPLAYER", &GameListShow},
              {8, "PILOTS", &PilotScreenShow},      {2, "X-35 INFO", &X35InfoPlay},
              {3, "OPTIONS", &OptionsShow},         {4, "QUIT", &MainMenuQuit}};
  g_main.items.resize(9);
  for (int k = 0; k < 8; ++k) {
    MenuItem it = Item(384, 290 + 66 * k, 512, 60, button, rows[k].label, rows[k].action);
    // The buttons form a ring: for the first row (0 + 7) % 8 is the last, so up from TEST FLIGHT
    // goes to QUIT.
    it.up = rows[(k + 7) % 8].index;
    it.down = rows[(k + 1) % 8].index;
    g_main.items[size_t(rows[k].index)] = it;
  }

  g_quick = blank;
  g_quick.name = "quickstart";
  g_quick.tileMap = "QCKSMENU";
  g_quick.sheet = "BMPTILE1";
  g_quick.sheetWidth = 26;
  g_quick.sheetHeight = 40;
  g_quick.focus = g_quick.defaultFocus = 15;
  g_quick.enter = &QuickStartEnter;
  const uint32_t label = kItemMedium;
  // Every one of the 17 items is set below.
  g_quick.items.assign(17, Item(0, 0, 0, 0, label, ""));
  g_quick.items[0] = Item(64, 48, 1152, 60, kItemLarge | kItemCentred, "DOGFIGHT");
  g_quick.items[0].normal = 1;
  // Rows of label, arrow, value, arrow on the left half: the value items
  // bound to the session when the screen comes.
  const int rowsY[4] = {160, 240, 320, 400};
  const uint32_t press = kItemMedium | kItemSelectable | kItemOnPress;
  auto row = [&](int first, int y, MenuAction action, void (*init)(MenuItem*)) {
    g_quick.items[size_t(first)] = Item(400, y, 30, 40, press, "^", action);
    g_quick.items[size_t(first) + 1] = Item(440, y, 140, 40, press | kItemCentred, "", action);
    g_quick.items[size_t(first) + 2] = Item(590, y, 30, 40, press, "_", action);
    // Both arrows point at the value between them, through which their shared action finds what to
    // change.
    g_quick.items[size_t(first)].link2 = g_quick.items[size_t(first) + 2].link2 = first + 1;
    g_quick.items[size_t(first) + 1].init = init;
  };
  g_quick.items[1] = Item(96, rowsY[0], 300, 40, label, "TIME OF DAY");
  row(2, rowsY[0], &HourAction, &HourInit);
  g_quick.items[5] = Item(96, rowsY[1], 300, 40, label, "WEATHER");
  row(6, rowsY[1], &WeatherFieldAction, &WeatherFieldInit);
  g_quick.items[9] = Item(96, rowsY[2], 30, 40, press, "[", &ToggleAction);
  g_quick.items[9].init = &ToggleInit;
  g_quick.items[10] = Item(130, rowsY[2], 300, 40, label | kItemSelectable | kItemForward, "GUNS ONLY");
  g_quick.items[10].link2 = 9;
  row(11, rowsY[3], &ScenarioValueAction, &ScenarioValueInit);
  g_quick.items[11].x = 96;
  g_quick.items[12].x = 140;
  g_quick.items[12].width = 400;
  g_quick.items[13].x = 550;
  // Ties the scenario's name to the picture, item 14.
  g_quick.items[12].link1 = 14;
  g_quick.items[12].count = 7;  // the weather field, whose names follow the scenario
  // Keyboard links: along each row, and up and down to the middle of the
  // next row, then the two buttons.
  const int rowItems[4][3] = {{2, 3, 4}, {6, 7, 8}, {9, 10, -1}, {11, 12, 13}};
  // Rows lead up and down to the value in the middle of the next row, and the ends go on to the
  // two buttons.
  const int above[4] = {16, 3, 7, 9}, below[4] = {7, 9, 12, 15};
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 3 && rowItems[r][c] >= 0; ++c) {
      MenuItem& it = g_quick.items[size_t(rowItems[r][c])];
      it.up = above[r];
      it.down = below[r];
      it.left = c ? rowItems[r][c - 1] : -1;
      it.right = c < 2 ? rowItems[r][c + 1] : -1;
    }
  g_quick.items[14] = Item(704, 160, 416, 188, kItemPicture, nullptr);
  g_quick.items[14].normal = g_quick.items[14].highlighted = g_quick.items[14].selected = 13;
  g_quick.items[15] = Item(256, 760, 768, 60, button, "START", &QuickStartGo);
  g_quick.items[16] = Item(256, 840, 768, 60, button, "MAIN MENU", &MenuBack);
  g_quick.items[15].up = 12;
  g_quick.items[15].down = 16;
  g_quick.items[16].up = 15;
  g_quick.items[16].down = 3;

  g_campaign = blank;
  g_campaign.name = "campaign";
  g_campaign.tileMap = "CAMPMENU";
  g_campaign.sheet = "BMPTILE1";
  g_campaign.sheetWidth = 26;
  g_campaign.sheetHeight = 40;
  g_campaign.focus = g_campaign.defaultFocus = 5;
  g_campaign.helpLine = 4;
  g_campaign.enter = &ScenarioChoiceEnter;
  {
    const int px[4] = {128, 736, 128, 736}, py[4] = {208, 208, 528, 528};
    for (int k = 0; k < 4; ++k) g_campaign.items.push_back(Item(px[k], py[k] - 48, 416, 44, kItemMedium | kItemCentred, ""));
    g_campaign.items.push_back(Item(64, 740, 1152, 100, kItemMedium | kItemCentred, nullptr));
    for (int k = 0; k < 4; ++k) {
      MenuItem it = Item(px[k], py[k], 416, 188, kItemPicture | kItemSelectable | kItemPassHighlight | kItemRedrawLink,
                         nullptr, &ScenarioChoicePick);
      // The panel lights its title through link1 and has the help line drawn again through link2.
      it.link1 = k;
      it.link2 = 4;
      // The panels are a grid of two by two: k = 1, item 6, goes left to item 5, and k = 2, item
      // 7, goes right to item 8 and up to item 5.
      it.left = k % 2 ? 4 + k : -1;
      it.right = k % 2 ? -1 : 6 + k;
      it.up = k < 2 ? 9 : 3 + k;
      it.down = k < 2 ? 7 + k : 9;
      g_campaign.items.push_back(it);
    }
    g_campaign.items[0].normal = g_campaign.items[1].normal = g_campaign.items[2].normal = g_campaign.items[3].normal = 0;
    MenuItem back = Item(512, 860, 256, 60, kItemLarge | kItemCentred | kItemSelectable, "BACK", &MenuBack);
    back.up = 7;
    back.down = 5;
    g_campaign.items.push_back(back);
    g_campaign.items.push_back(Item(64, 24, 1152, 60, kItemLarge | kItemCentred, "SCENARIOS"));
    g_campaign.items[10].normal = 1;
    g_campaign.items.push_back(Item(64, 96, 1152, 44, kItemMedium | kItemCentred, "SELECT YOUR WAR THEATRE"));
  }

  g_notImplemented = blank;
  g_notImplemented.name = "notimplemented";
  g_notImplemented.tileMap = "NOTSMENU";
  g_notImplemented.focus = g_notImplemented.defaultFocus = 2;
  g_notImplemented.items.push_back(Item(320, 290, 640, 60, kItemLarge | kItemCentred, "OOPS"));
  g_notImplemented.items[0].normal = 4;
  g_notImplemented.items.push_back(
      Item(320, 380, 640, 160, kItemMedium | kItemCentred, "THIS FEATURE$HAS NOT BEEN$IMPLEMENTED YET"));
  g_notImplemented.items.push_back(Item(320, 560, 640, 60, button, "DARN!", &MenuBack));

  g_briefing = blank;
  g_briefing.name = "briefing";
  g_briefing.tileMap = "BRIFMENU";
  g_briefing.background = "\\MAP";
  g_briefing.enter = &BriefingEnter;
  g_briefing.frame = &BriefingFrame;
  g_briefing.tick = &PlannerMouseTick;
  g_briefing.focus = g_briefing.defaultFocus = 5;
  g_briefing.helpLine = 8;
  BriefItemsBuild(button);
  DebriefingBuild(button);

  g_end = blank;
  g_end.name = "end";
  g_end.flags = 1;
  g_end.enter = &EndScreenEnter;
  g_end.tick = &EndScreenTick;
  g_end.items.push_back(Item(64, 600, 1152, 300, kItemMedium | kItemCentred, ""));

  g_typewriter = blank;
  g_typewriter.name = "typewriter";
  g_typewriter.flags = 1;
  g_typewriter.helpLine = 0;
  g_typewriter.enter = &TypewriterEnter;
  g_typewriter.items.push_back(Item(0, 0, 1, 1, kItemMedium, g_type.label));

  g_closing = blank;
  g_closing.name = "closing";
  g_closing.background = "RUNDEMO";
  g_closing.flags = 1;
  g_closing.enter = &ClosingEnter;
  g_closing.tick = &ClosingTick;
  g_closing.cursorShape = -1;
}

MenuItem g_message = [] {
  // Tall enough for the two lines of a message ("...$PLEASE WAIT"): a box of
  // 100 units would cut the second line (58 + 48 > 100).
  MenuItem it = Item(0, 608, 1280, 110, kItemLarge | kItemCentred, "");
  it.normal = 1;
  return it;
}();
const char* g_loadingPicture = "BACKGND2";
// A loading picture for the next menu task: its directory and name.
char g_pendingDir[32];
const char* g_pendingName = nullptr;
// Shows a loading picture at once: the picture, the message item, presented.
void LoadingPictureShow(const char* dir, const char* bare);

void MenuTaskRun(Task*) {
  // Ticks and music go on at each run, but the frame with its input is done only on the first tick
  // of a draw.
  ++g.ticks;
  MenuMusicUpdate();
  if (SchedIsDrawTick() && SchedIsFirstTick()) MenuFrame();
}

void MenuTaskDestroy(Task*) {
  MenuMusicRelease();
  TypewriterFree();
  MenuBuffersRelease();
  // The fonts are gone with the buffers, and clearing fontsReady keeps text from being laid out
  // until they are loaded again.
  MenuFontRelease();
  g.fontsReady = false;
  g.active = false;
  g.task = nullptr;
  // The picture went with the buffers; without this the next task would think it still loaded.
  g.loadedBackground = nullptr;
  SfxSetMenuActive(false);
}

void MenuTaskFirstRun(Task* task) {
  MenuBuffersAllocate();
  FontsLoad();
  const LobbyLaunch& lobby = LobbyLaunchGet();
  // On the program's first start the title picture is put up before the rest is loaded. The
  // current screen is then cleared again so that MenuShowScreen takes its null case and puts the
  // main menu beneath the title.
  if (!g.current && !lobby.given) {
    g.current = &g_title;
    MenuDirtyAll();
    MenuDraw().page = 0;
    MenuTileMapSet(nullptr);
    MenuPictureClear(0, 0, kMenuCellsX, kMenuCellsY);
    LoadPicture("MENU\\", g_title.background);
    g.loadedBackground = g_title.background;
    PresentAll(true);
    MenuSyncPages();
    g.current = nullptr;
  }
  if (g.pendingLoading) {
    // A picture asked for before this task existed is shown now that there are buffers to draw it
    // in.
    LoadingPictureShow(g_pendingDir, g_pendingName);
    g.pendingLoading = false;
  }
  CdAudioStop();
  TilesLoad();
  g.redraw = 0;
  if (lobby.given) {
    // A lobby start goes straight into the lobby, without music. One that
    // cannot get into a game says why and ends with exit code 1, the session
    // file as it was.
    std::string why;
    if (!LobbyLaunchStart(why)) FatalError(why.c_str(), "5menu", __LINE__);
    g.current = LobbyScreen();
  } else {
    MenuMusicInit();
  }
  // After a flight the current screen is the one left to be resumed, such as the debriefing.
  MenuShowScreen(g.current);
  task->run = &MenuTaskRun;
}


// ---- the movie screen: plays MovieIndex full screen, then goes back ----

int32_t g_movieIndex = -1;
MenuScreen g_movie;

bool MoviesPossible() {
  const Session* s = SessionGet();
  return s && s->isPlayMovies && IsFullScreen();
}

// The input of a movie's time read and dropped: keys pressed or held while it
// played are not taken as the menu's.
void MenuInputSwallow() {
  int32_t dx = 0, dy = 0;
  // Reading once makes a key that is still down the repeat's last key, so it will not count as a
  // new press in the next frame.
  MenuInputRead(&dx, &dy);
  std::fill(std::begin(g.pressed), std::end(g.pressed), false);
}

// The main menu's X-35 INFO: the X-35 movie, full screen with movies on, then
// the menu as it was.
void X35InfoDone(Task* task) {
  MenuInputSwallow();
  task->run = &MenuTaskRun;
  MenuRedrawAll();
}

void X35InfoPlay(int32_t* r, Task* task) {
  if (!MoviesPossible()) return;
  g_music.paused = true;
  // The update sees the pause and stops the part being played before the movie starts.
  MenuMusicUpdate();
  GameTrace("menu", "movie %d %s", 3, MovieName(3) ? MovieName(3) : "-");
  MoviePlay(3);
  g_music.paused = false;
  MenuModeSet();
  // The next run redraws the menu once and then puts the normal run function back.
  if (task) task->run = &X35InfoDone;
  MenuInputSwallow();
  *r = 1;
}

// Run once after the movie: the screen that showed it comes back.
void MovieScreenDone(Task* task) {
  task->run = &MenuTaskRun;
  int32_t r = 0;
  MenuBack(&r, task);
}

void MovieScreenEnter(int32_t*, Task*) {
  if (!MoviesPossible()) return;
  g_music.paused = true;
  MenuMusicUpdate();
  // While the movie screen is up Esc has no menu action; MovieScreenFrame sets one again
  // afterwards.
  g.esc = nullptr;
  GameTrace("menu", "movie %d %s", g_movieIndex, MovieName(g_movieIndex) ? MovieName(g_movieIndex) : "-");
  MoviePlay(g_movieIndex);
}

void MovieScreenFrame(int32_t* r, Task* task) {
  if (MoviesPossible()) {
    g_music.paused = false;
    g.esc = &PilotScreenBack;
    g_movieIndex = -1;
    MenuModeSet();
  }
  // Also done when no movie could be played, so the screen leads back by itself instead of staying
  // empty.
  if (task) task->run = &MovieScreenDone;
  *r = 1;
}
}  // namespace

int32_t& MovieIndex() { return g_movieIndex; }

MenuScreen* MovieScreen() {
  // Built on first use, with the name as the mark that this has happened.
  if (!g_movie.name) {
    g_movie.name = "movie";
    g_movie.flags = 4;  // the movie draws itself
    g_movie.focus = g_movie.selected = g_movie.editItem = g_movie.defaultFocus = g_movie.caret = g_movie.helpLine = -1;
    g_movie.cursorShape = -1;
    g_movie.enter = &MovieScreenEnter;
    g_movie.frame = &MovieScreenFrame;
  }
  return &g_movie;
}

MenuStack& MenuStackGet() { return g.stack; }
MenuScreen* MenuCurrentScreen() { return g.current; }
bool MenuIsActive() { return g.active; }

int32_t MenuRedrawAll() {
  // Marks the whole picture as changed, where MenuRequestRedraw only asks for a frame of what is
  // already marked.
  MenuDirtyAll();
  MenuDraw().page = 0;
  g.redraw = 1;
  return 1;
}

int32_t MenuRequestRedraw() {
  g.redraw = 1;
  return 1;
}

void MenuTaskInit(Task* task) {
  BuildScreens();
  MenuModeSet();
  // Pilot 0 gets the defaults only while no pilot is in use: a pilot made
  // before keeps his records and stays current.
  Session* s = SessionGet();
  if (s) {
    // A current pilot that is not in use gives way to the first that is;
    // only with none does pilot 0 get the defaults.
    PilotEnsureCurrent();
  }
  task->destroy = &MenuTaskDestroy;
  task->draw = nullptr;
  // The buffers and files are left to the first run.
  task->run = &MenuTaskFirstRun;
  g.esc = &MenuBack;
  g.task = task;
  g.active = true;
  // Left set by the flight that ended the last menu task; without the reset MenuFrame would return
  // at once.
  g.closing = false;
  SfxSetMenuActive(true);
}

void MenuShowScreen(MenuScreen* screen) {
  if (!screen) {
    // With no screen to resume, the main menu goes beneath the title.
    MenuStackPush(g.stack, &g_main);
    screen = &g_title;
  }
  const PlayerRecord* p = SessionCurrentPlayer();
  int plane = p && p->used ? p->plane : -1;
  g.defaultBackground = plane == 0 ? "BACKGND0" : plane == 1 ? "BACKGND1" : "BACKGND2";
  const char* bg = screen->background && !(screen->flags & 4) ? screen->background : g.defaultBackground;
  // The same picture is not read again. Names are compared by address, which works because screens
  // hold string constants.
  if (bg != g.loadedBackground) {
    char dir[16];
    const char* bare = bg;
    SplitName(bg, dir, sizeof dir, &bare);
    LoadPicture(dir, bare);
    g.loadedBackground = bg;
  }
  if (screen->sheet && !(screen->flags & 4)) SheetLoad(screen);
  TileMapLoad(screen->tileMap);
  MenuTextClear(0, 0, kTextLayerWidth, kTextLayerHeight);
  // The field being left forgets its caret, so its next edit starts at the end of the text.
  if (g.current) g.current->caret = -1;
  CaretReset();
  screen->editItem = -1;
  g.closing = false;
  g.cursorShape = screen->cursorShape;
  // Set before the enter hook, because hooks draw items and those look up help and links in the
  // current screen.
  g.current = screen;
  MenuPictureClear(0, 0, kMenuCellsX, kMenuCellsY);
  int32_t r = 0;
  if (screen->enter) screen->enter(&r, g.task);
  // The hook went on to another screen, which has already been set up in full. Returning here also
  // keeps this one off the stack.
  if (g.current != screen) return;
  int n = int(screen->items.size());
  if (screen->focus >= 0 && screen->focus < n && g.inputMode == 0 &&
      !(screen->items[size_t(screen->focus)].flags & kItemSelectable))
    screen->focus = screen->defaultFocus;
  g.keyboardFocus = screen->focus;
  if (n) {
    int hover = -1;
    // The strict hit test keeps a mouse that has not moved from its corner from taking the focus.
    if (g.inputMode == 1 && screen->focus >= 0) hover = HitTest(true);
    for (int i = 0; i < n; ++i) {
      MenuItem& it = screen->items[size_t(i)];
      it.flags &= ~kItemHighlighted;
      // Runs after the enter hook, which may have bound the values that init shows.
      if (it.init) it.init(&it);
    }
    int lit = g.inputMode == 0 || hover < 0 ? screen->focus : hover;
    // With the mouse off every item the keyboard focus still shows, so that a
    // key reaches the item it names.
    if (lit >= 0 && lit < n) {
      screen->items[size_t(lit)].flags |= kItemHighlighted;
      screen->focus = lit;
    }
    // The focused item is drawn last, because any unlit item with help empties the help line when
    // drawn.
    for (int i = 0; i < n; ++i)
      if (i != screen->focus) ItemDraw(screen->items[size_t(i)]);
    if (screen->focus >= 0 && screen->focus < n) ItemDraw(screen->items[size_t(screen->focus)]);
  }
  MenuStackPush(g.stack, screen);
  MenuDirtyAll();
  MenuDraw().page = 0;
  g.redraw = 1;
  Trace("screen");
}

void MenuBack(int32_t*, Task* task) {
  if (g.stack.count > 1) {
    // Two are dropped because MenuShowScreen pushes the shown one again: from main, campaign,
    // briefing the count goes from 3 to 1, entry 1 is the campaign, and the push makes it 2.
    g.stack.count -= 2;
    MenuShowScreen(g.stack.entries[g.stack.count]);
    return;
  }
  // From the last screen there is nothing to go back to: the menus end along with the task above
  // them.
  g.active = false;
  g.current = nullptr;
  g.closing = true;
  GameTrace("menu", "quit");
  if (task && task->parent) TaskEnd(task->parent);
}

namespace {
// What MenuPopupClose needs to bring the screen below back. There is room for one, so a popup has
// to be closed before another opens.
struct MenuPopupSave {
  MenuScreen* screen = nullptr;
  MenuAction esc = nullptr;
  int32_t keyboardFocus = -1, cursorShape = 0;
};
MenuPopupSave g_popup;
}  // namespace

void MenuPopupOpen(MenuScreen* popup, MenuAction esc, int32_t focus) {
  MenuScreen* old = g.current;
  if (!popup || !old) return;
  // Saved before the lines below change any of it. The popup itself does not go on the stack.
  g_popup = MenuPopupSave{old, g.esc, g.keyboardFocus, old->cursorShape};
  MenuTilesDim();
  // The old screen's highlight, selection and help are cleared while it is still current, since
  // ItemDraw finds links and the help line through the current screen.
  int n = int(old->items.size());
  if (old->focus >= 0 && old->focus < n) {
    old->items[size_t(old->focus)].flags &= ~kItemHighlighted;
    ItemDraw(old->items[size_t(old->focus)]);
  }
  if (old->selected >= 0 && old->selected < n) {
    old->items[size_t(old->selected)].flags &= ~kItemSelected;
    ItemDraw(old->items[size_t(old->selected)]);
  }
  if (old->helpLine >= 0 && old->helpLine < n) {
    old->items[size_t(old->helpLine)].label = nullptr;
    ItemDrawText(old->items[size_t(old->helpLine)]);
  }
  g.esc = esc;
  g.current = popup;
  g.cursorShape = 0;
  // Set before the enter hook runs, so the hook may choose another focus; a mouse over an item
  // overrides both.
  popup->focus = focus;
  if (popup->sheet) SheetLoad(popup);
  int32_t r = 0;
  if (popup->enter) popup->enter(&r, g.task);
  int pn = int(popup->items.size());
  for (MenuItem& it : popup->items) it.flags &= ~(kItemHighlighted | kItemSelected);
  if (g.inputMode == 1) {
    int hit = HitTest(false);
    if (hit >= 0) popup->focus = hit;
  }
  if (popup->focus >= 0 && popup->focus < pn) popup->items[size_t(popup->focus)].flags |= kItemHighlighted;
  g.keyboardFocus = popup->focus;
  for (MenuItem& it : popup->items) {
    if (it.init) it.init(&it);
    Invalidate(it);
  }
  g.redraw = 1;
  GameTrace("menu", "popup %s over %s", popup->name, old->name);
}

void MenuPopupClose() {
  MenuScreen* s = g_popup.screen;
  if (!s) return;
  CaretReset();
  if (g.current) g.current->editItem = -1;
  // The screen returns without its enter hook or a new stack entry, so its state is as it was when
  // the popup opened.
  g.current = s;
  g.esc = g_popup.esc;
  g.keyboardFocus = g_popup.keyboardFocus;
  s->cursorShape = g_popup.cursorShape;
  g.cursorShape = s->cursorShape;
  int n = int(s->items.size());
  for (MenuItem& it : s->items) Invalidate(it);
  int lit = g.keyboardFocus;
  // With the mouse in use the item now beneath it is lit, which may be none.
  if (g.inputMode == 1) lit = HitTest(false);
  if (lit >= 0 && lit < n) {
    s->focus = lit;
    s->items[size_t(lit)].flags |= kItemHighlighted;
  }
  if (s->selected >= 0 && s->selected < n) s->items[size_t(s->selected)].flags |= kItemSelected;
  MenuTilesUndim();
  // Emptying the save is what makes MenuPopupIsOpen false.
  g_popup = MenuPopupSave{};
  g.redraw = 1;
  GameTrace("menu", "popup closed %s", s->name);
}

bool MenuPopupIsOpen() { return g_popup.screen != nullptr; }
void MenuSetCurrentForTests(MenuScreen* screen) { g.current = screen; }

namespace {
void LoadingPictureShow(const char* dir, const char* bare) {
  // The background buffer is about to hold another picture, so the next MenuShowScreen has to load
  // its own again.
  g.loadedBackground = nullptr;
  LoadPicture(dir, bare);
  MenuTextClear(0, 0, kTextLayerWidth, kTextLayerHeight);
  MenuTileMapSet(nullptr);
  MenuPictureClear(0, 0, kMenuCellsX, kMenuCellsY);
  MenuScreen* keep = g.current;
  // With no current screen the message is drawn alone, without touching any help line or link.
  g.current = nullptr;
  ItemDraw(g_message);
  g.current = keep;
  MenuRedrawAll();
  PresentAll(true);
  MenuSyncPages();
  // MenuRedrawAll asked for a frame, but the picture has already been presented.
  g.redraw = 0;
}
}  // namespace

const char* MenuLoadingPending() { return g.pendingLoading ? g_pendingName : nullptr; }

void MenuShowLoading(int32_t kind) {
  // Kinds 0, 1 and 4 are shown before this returns; 2 and 3 are kept for the next menu task. A
  // newer request replaces a waiting one.
  g.pendingLoading = false;
  const PlayerRecord* p = SessionCurrentPlayer();
  int plane = p && p->used ? p->plane : -1;
  const Session* s = SessionGet();
  switch (kind) {
    case 0:
      g_loadingPicture = "\\WELCOME";
      g_message.label = "PLEASE WAIT WHILE LOADING";
      break;
    case 1:
      g_loadingPicture = plane == 0 ? "PREPAR32" : plane == 1 ? "PREPAR35" : "PREPARE";
      // The message follows the game mode, which the caller must have set. In any other mode the
      // last message stays.
      if (s && s->gameMode == 1) g_message.label = "PREPARING FOR TAKEOFF$PLEASE WAIT";
      if (s && s->gameMode == 2) g_message.label = "PREPARING FOR MULTIPLAYER DOGFIGHT$PLEASE WAIT";
      if (s && s->gameMode == 3) g_message.label = "PREPARING FOR DOGFIGHT$PLEASE WAIT";
      break;
    case 2:
      g_loadingPicture = "DEBRIEF";
      g_message.label = "PREPARING FOR DEBRIEFING$PLEASE WAIT";
      break;
    case 3:
      // (The mission planner that this kind also makes current is not built.)
      g_loadingPicture = "DEBRIEF";
      g_message.label = "INVOKING MISSION PLANNER$PLEASE WAIT";
      break;
    case 4:
      g_loadingPicture = plane == 0 ? "BACKGND0" : plane == 1 ? "BACKGND1" : "BACKGND2";
      g_message.label = "LOADING PLEASE WAIT";
      break;
    default:
      break;
  }
  GameTrace("menu", "loading %d %s %s", kind, g_loadingPicture, g_message.label ? g_message.label : "");
  if (kind == 2 || kind == 3) {
    const char* name = g_loadingPicture;
    SplitName(g_loadingPicture, g_pendingDir, sizeof g_pendingDir, &name);
    g_pendingName = name;
    g.pendingLoading = true;
    return;
  }
  // Called outside a menu task there are no buffers or fonts. They are made for this one picture
  // and released below, so that the next menu task starts clean.
  bool own = !MenuDraw().background;
  if (own) {
    MenuModeSet();
    MenuBuffersAllocate();
    FontsLoad();
  }
  char dir[16];
  const char* bare = g_loadingPicture;
  SplitName(g_loadingPicture, dir, sizeof dir, &bare);
  LoadingPictureShow(dir, bare);
  if (own) {
    MenuBuffersRelease();
    MenuFontRelease();
    g.fontsReady = false;
  }
}

int32_t QuickStartOpponentRow() { return 0; }

MenuScreen* MenuScreenNamed(const char* name) {
  // The names exist only after the screens are built.
  BuildScreens();
  for (MenuScreen* s : {&g_title, &g_main, &g_quick, &g_notImplemented, &g_closing, &g_campaign, &g_briefing, &g_end,
                        &g_typewriter})
    if (std::strcmp(s->name, name) == 0) return s;
  return nullptr;
}

void MenuInstall() {
  // Static because only its address is handed over.
  static const MenuHooks hooks{&MenuTaskInit, &MenuIsActive, &MenuRedrawAll, &MenuShowLoading, &MenuStart};
  MenuSetHooks(&hooks);
  NetSetLobbyRefresh(&LobbyRefresh);
}

MenuItem MenuItemMake(int32_t x, int32_t y, int32_t width, int32_t height, uint32_t flags, const char* label,
                      MenuAction action) {
  return Item(x, y, width, height, flags, label, action);
}
void MenuItemInvalidate(MenuItem* item) {
  if (item) Invalidate(*item);
}
bool MenuButtonDown(int button) { return button >= 0 && button < 3 && g.buttons[button]; }
void MenuEscSet(MenuAction esc) { g.esc = esc; }
void MenuKeyboardFocusSet(int32_t focus) { g.keyboardFocus = focus; }
void MenuEditEnd() {
  MenuScreen* s = g.current;
  if (s && g_caret.editing && s->editItem >= 0 && s->editItem < int(s->items.size()))
    EditEnd(s->items[size_t(s->editItem)]);
}
void MenuModeSet() {
  int mode = VideoModeFind(640, 480);
  // If the mode is not found, mode 0 is used.
  VideoSetMode(mode >= 0 ? mode : 0, 1, 0, 0, 0);
}
void BriefingDayLabelRefresh() {
  ScenarioDayLabelUpdate();
  std::snprintf(g_brief.dayLabel, sizeof g_brief.dayLabel, "%s", ScenarioDayLabel());
  // Drawn at once as well: under a popup the briefing's items wait for its close.
  for (MenuItem& it : g_briefing.items)
    if (it.label == g_brief.dayLabel) {
      Invalidate(it);
      ItemDrawText(it);
    }
  g.redraw = 1;
}
void MenuFlightStart(Task* menu, int32_t mode, int32_t scenario) { StartFlight(menu, mode, scenario); }
// Only records the screen; the next menu task shows it on its first run.
void MenuResumeAt(MenuScreen* screen) { g.current = screen; }
void MenuProgramEnd() {
  g.closing = true;
  g.active = false;
  if (Task* root = GameRootTask()) TaskEnd(root);
}

// ---- for the screens in their own files ----

MenuInput MenuInputGet() {
  MenuInput in{g.mouseX, g.mouseY, {g.buttons[0], g.buttons[1], g.buttons[2]},
               {g.buttonsBefore[0], g.buttonsBefore[1], g.buttonsBefore[2]}, g.moved};
  return in;
}
void MenuSetCursorShape(int32_t shape) {
  g.cursorShape = shape;
  // MenuFramePresent takes the shape from the screen at each redraw, so setting g.cursorShape
  // alone would not last.
  if (g.current) g.current->cursorShape = shape;
}
void MenuItemDraw(MenuItem& item) { ItemDraw(item); }
void MenuItemDrawText(MenuItem& item) { ItemDrawText(item); }
Task* MenuTaskGet() { return g.task; }
MenuScreen* MenuBriefingScreen() { return &g_briefing; }
MenuScreen* MenuMainScreen() { return &g_main; }
