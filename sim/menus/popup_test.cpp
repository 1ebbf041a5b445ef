#include "menus/popup.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

TEST(Popup, FewRowsShowAllAndLongListsShowAPage) {
  EXPECT_EQ(PopupVisibleRows(3, 10), 3);
  EXPECT_EQ(PopupVisibleRows(25, 10), 10);
  EXPECT_EQ(PopupVisibleRows(10, 10), 10);
  EXPECT_EQ(PopupVisibleRows(0, 10), 0);
  EXPECT_EQ(PopupVisibleRows(5, -2), 0);  // a damaged row count shows nothing
}

TEST(Popup, ArrowsScrollAPageLessOneWithinTheList) {
  // 25 rows, 10 visible: down 0 -> 9 -> 15 (the last page), up 15 -> 6 -> 0.
  std::vector<int32_t> firsts{0};
  for (bool down : {true, true, true, false, false, false}) firsts.push_back(PopupScroll(firsts.back(), 25, 10, down));
  EXPECT_EQ(firsts, (std::vector<int32_t>{0, 9, 15, 15, 6, 0, 0}));
  // A list that fits does not move.
  EXPECT_EQ(PopupScroll(0, 3, 3, true), 0);
}

TEST(Popup, TheAskedFirstRowIsKeptInsideTheList) {
  EXPECT_EQ(PopupClampFirst(-4, 25, 10), 0);
  EXPECT_EQ(PopupClampFirst(20, 25, 10), 15);
  EXPECT_EQ(PopupClampFirst(7, 25, 10), 7);
  EXPECT_EQ(PopupClampFirst(2, 3, 3), 0);
}

}  // namespace
