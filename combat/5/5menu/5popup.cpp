/*
 * Puts a yes/no question over the current menu screen and takes it away again, and opens the
 * aircraft preparation popup. Opening saves the tiles under the frame before the frame is written
 * into the tile map, and closing puts them back at the same position. One screen record, one save
 * area and one open flag are shared, so QuestionOpen and QuestionClose must alternate.
 */
#include "5menu/5popup.h"

#include <cstring>

#include "0trace/0trace.h"
#include "5menu/5cluster.h"
#include "5menu/5menudraw.h"
#include "5menu/5menuint.h"
#include "5menu/5planner.h"

namespace {

constexpr int32_t kQuestionColumns = 17, kQuestionRows = 7;

struct Popups {
  MenuScreen question;
  bool built = false;
  bool questionOpen = false;
  int32_t column = 0, row = 0;
  uint8_t saved[kQuestionRows][kQuestionColumns] = {};
};
Popups g_p;

void Build() {
  if (g_p.built) return;
  g_p.built = true;
  MenuScreen& q = g_p.question;
  q.name = "question";
  q.helpLine = q.selected = q.editItem = q.caret = -1;
  q.items = {MenuItemMake(0, 0, 480, 36, kItemMedium, ""),
             MenuItemMake(0, 0, 96, 40, kItemMedium | kItemSelectable, "Yes"),
             MenuItemMake(0, 0, 96, 40, kItemMedium | kItemSelectable, "No")};
  q.items[1].right = q.items[1].left = 2;
  q.items[2].right = q.items[2].left = 1;
}

// Picture items and items that are not drawn dim under the question.
void DimUnder(MenuScreen* s, bool dim) {
  if (!s) return;
  for (MenuItem& it : s->items)
    if (it.flags & (kItemPicture | kItemHidden)) {
      it.flags = dim ? it.flags | kItemDimmed : it.flags & ~kItemDimmed;
      it.flags |= kItemDirty;
    }
}

}  // namespace

// The corner is given in 16-pixel tiles, but items are placed in half-pixel units, 32 to a tile:
// 17 by 7 tiles are 272 by 112 pixels or 544 by 224 units. The "no" action also serves Esc, and
// item 2, No, gets the focus.
void QuestionOpen(int32_t c, int32_t r, const char* question, MenuAction yes, MenuAction no) {
  Build();
  MenuScreen& q = g_p.question;
  q.items[0].x = 32 * c + 56, q.items[0].y = 32 * r + 44;
  q.items[1].x = 32 * c + 44, q.items[1].y = 32 * r + 168;
  q.items[2].x = 32 * c + 464, q.items[2].y = 32 * r + 168;
  q.items[0].label = question;
  q.items[1].action = yes;
  q.items[2].action = no;
  // The screen below must be dimmed before MenuPopupOpen, while it is still the current one.
  DimUnder(MenuCurrentScreen(), true);
  MenuOverlayClear();
  MenuPopupOpen(&q, no, 2);
  MenuMarkDirty(16 * c, 16 * r, 272, 112);
  MenuTextClear(32 * c, 32 * r, 544, 224);
  MenuPictureClear(c, r, kQuestionColumns, kQuestionRows);
  // One save area: a second question would lose the first one's tiles.
  const uint8_t* map = MenuDraw().tileMap;
  for (int32_t y = 0; y < kQuestionRows; ++y)
    for (int32_t x = 0; x < kQuestionColumns; ++x) {
      const int32_t cx = c + x, cy = r + y;
      // Cells past the right or bottom edge save 0 and are skipped again on closing.
      g_p.saved[y][x] = cx < kMenuCellsX && cy < kMenuCellsY ? map[cy * kMenuCellsX + cx] : 0;
    }
  PopupFrameShow(PopupFrame{c, r, kQuestionColumns, kQuestionRows});
  g_p.column = c, g_p.row = r;
  g_p.questionOpen = true;
  GameTrace("menu", "question %s", question ? question : "");
}

void QuestionClose() {
  if (!g_p.questionOpen) return;
  const int32_t c = g_p.column, r = g_p.row;
  MenuMarkDirty(16 * c, 16 * r, 272, 112);
  MenuTextClear(32 * c, 32 * r, 544, 224);
  uint8_t* map = MenuDraw().tileMap;
  for (int32_t y = 0; y < kQuestionRows; ++y)
    for (int32_t x = 0; x < kQuestionColumns; ++x) {
      const int32_t cx = c + x, cy = r + y;
      if (cx < kMenuCellsX && cy < kMenuCellsY) map[cy * kMenuCellsX + cx] = g_p.saved[y][x];
    }
  g_p.questionOpen = false;
  MenuPopupClose();
  // With the popup gone, MenuCurrentScreen gives the screen below again, so its items can be
  // undimmed.
  DimUnder(MenuCurrentScreen(), false);
}

bool QuestionIsOpen() { return g_p.questionOpen; }

// Label and frame callback are set anew each time, because the callback replaces both when it
// runs.
void PreparationOpen() {
  MenuScreen* p = PreparationPopup();
  p->items[0].label = "PLEASE WAIT, PREPARING PLANE.";
  p->frame = &PlanePreparingFrame;
  PopupOpen(p, PreparationFrame(), &PlanePreparedDone, 1);
}

MenuScreen* QuestionScreen() {
  Build();
  return &g_p.question;
}
