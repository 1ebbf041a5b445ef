/*
 * Checks the pop-up list in two layers: the pure row arithmetic with plain numbers, then the live
 * list on the toolkit's screen. For the second layer the fixture writes a small resource file,
 * opens it and finds the list's client in the mode's table. A test then calls that client's enter
 * and exit by hand and compares the rectangles of the gadgets linked under the root. The resource
 * file has to be open before the list is entered, since its place and pictures come from there.
 */
#include "menus/popup.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "gadget/toolkit_fixture.h"
#include "shell/loopmode.h"

namespace {

using gadget_test::ToolkitTest;

TEST(Popup, FewRowsShowAllAndLongListsShowAPage) {
  EXPECT_EQ(PopupVisibleRows(3, 10), 3);
  EXPECT_EQ(PopupVisibleRows(25, 10), 10);
  EXPECT_EQ(PopupVisibleRows(10, 10), 10);
  EXPECT_EQ(PopupVisibleRows(0, 10), 0);
  EXPECT_EQ(PopupVisibleRows(5, -2), 0);  // a damaged row count shows nothing
}

// With 10 rows visible a step is 9, so one row stays in view as a landmark. The second step would
// reach 18 and is held at 25 - 10 = 15; the way up stops at 0 in the same way, since 6 - 9 is
// below it.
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

// Packs the low `bytes` bytes of each value, lowest first, so Le({700}, 2) gives BC 02.
std::vector<uint8_t> Le(std::initializer_list<uint32_t> v, int bytes) {
  std::vector<uint8_t> out;
  for (uint32_t x : v)
    for (int i = 0; i < bytes; ++i) out.push_back(static_cast<uint8_t>(x >> (8 * i)));
  return out;
}

std::vector<uint8_t> Picture(int w, int h, uint8_t colour) {
  BitmapItemHeader hdr;
  hdr.type = BMT_FLAT8;
  hdr.w = static_cast<int16_t>(w);
  hdr.h = static_cast<int16_t>(h);
  // The rows are stored without padding, which is why w * h bytes of pixels are enough.
  hdr.row = static_cast<uint16_t>(w);
  return BitmapItemWrite(hdr, std::vector<uint8_t>(static_cast<size_t>(w) * h, colour));
}

// The list on the toolkit's screen: resource 700 a pop-up at (2, 2) with 4
// visible rows, its arrows (12 x 3) and its row (20 x 5) pictures in 701
// (three states each); 702 a pop-up resource cut to 10 bytes.
class PopupScreen : public ToolkitTest {
 protected:
  void SetUp() override {
    ToolkitTest::SetUp();
    // Five 16-bit fields make 10 bytes and the three 4-byte Refs below make 12, together the 22 of
    // kPopupResourceSize. Resource 702 keeps the first 10, so it has a place and a row count but
    // no pictures.
    std::vector<uint8_t> look = Le({2, 2, 4, 3, 0}, 2);
    const std::vector<uint8_t> refs = Le({MakeRef(701, 0), MakeRef(701, 3), MakeRef(701, 6)}, 4);
    look.insert(look.end(), refs.begin(), refs.end());
    std::vector<std::vector<uint8_t>> pictures;
    for (int i = 0; i < 6; ++i) pictures.push_back(Picture(12, 3, 40));
    for (int i = 0; i < 3; ++i) pictures.push_back(Picture(20, 5, 50));
    std::vector<uint8_t> file;
    std::string error;
    ASSERT_TRUE(ResBuildFile({{700, kResFlagCompound, 2, ResBuildCompound({look})},
                              {701, kResFlagCompound, 2, ResBuildCompound(pictures)},
                              {702, kResFlagCompound, 2,
                               ResBuildCompound({std::vector<uint8_t>(look.begin(), look.begin() + 10)})}},
                             "popup", &file, &error))
        << error;
    // The process id keeps test runs in parallel from overwriting one another's file.
    path_ = ::testing::TempDir() + "popup_" + std::to_string(::getpid()) + ".res";
    std::ofstream(path_, std::ios::binary).write(reinterpret_cast<const char*>(file.data()),
                                                 static_cast<std::streamsize>(file.size()));
    slot_ = ResOpenResFile(path_.c_str(), 0, false);
    ASSERT_GE(slot_, 0);
    // The table ends at the entry without enter, frame and exit, so the loop needs no count.
    for (LoopClient* c = PopupMode()->clients; c->enter || c->frame || c->exit; ++c)
      if (std::strcmp(c->name, "Popup") == 0) client_ = c;
    ASSERT_NE(client_, nullptr);
  }
  void TearDown() override {
    ResCloseFile(slot_);
    std::remove(path_.c_str());
    LoopModeReset();
    ToolkitTest::TearDown();
  }
  // The list's gadgets: the root's linked children, top to bottom.
  std::vector<ui_rect> Gadgets() const {
    std::vector<ui_rect> out;
    for (ui_region* r = root->base.region.first_child; r; r = r->next_sibling) out.push_back(*r->r);
    // Sorting by the top edge frees the tests from the order in which the list links its gadgets.
    std::sort(out.begin(), out.end(), [](const ui_rect& a, const ui_rect& b) { return a.y1 < b.y1; });
    return out;
  }
  // Passes the place (0, 0), which the resource's own (2, 2) overrides. `rows` must not exceed the
  // six entries of kTexts, and the null callback is enough because no test clicks a row.
  void Show(uint16_t resource, int32_t rows) {
    PopupShowAt(resource, 0, 0, kTexts, rows, 0, nullptr);
    client_->enter(client_);
  }
  static constexpr const char* kTexts[6] = {"a", "b", "c", "d", "e", "f"};
  std::string path_;
  int slot_ = -1;
  LoopClient* client_ = nullptr;
};

TEST_F(PopupScreen, FewRowsMakeNoArrowsAndALongListHasThemAroundItsRows) {
  Show(700, 3);
  std::vector<ui_rect> made = Gadgets();
  ASSERT_EQ(made.size(), 3u);  // the rows alone
  for (int n = 0; n < 3; ++n) {
    EXPECT_EQ(made[n].x1, 2);
    EXPECT_EQ(made[n].y1, 2 + 5 * n);
    EXPECT_EQ(made[n].x2 - made[n].x1, 20);
  }
  client_->exit(client_);
  EXPECT_TRUE(Gadgets().empty());

  // Six rows, four visible: the up arrow above the rows, the down arrow below.
  Show(700, 6);
  made = Gadgets();
  ASSERT_EQ(made.size(), 6u);
  // The up arrow is 3 high and starts at y 2, so the rows start at 5; four rows of 5 put the down
  // arrow at 25. One arrow, four rows and one arrow make the six gadgets.
  EXPECT_EQ(made[0].y1, 2);
  EXPECT_EQ(made[0].x2 - made[0].x1, 12);
  EXPECT_EQ(made[1].y1, 5);
  EXPECT_EQ(made[5].y1, 5 + 4 * 5);
  EXPECT_EQ(made[5].x2 - made[5].x1, 12);
  client_->exit(client_);
}

TEST_F(PopupScreen, AShortPopupResourceShowsNoRowsAndSaysSo) {
  ::testing::internal::CaptureStderr();
  Show(702, 3);
  const std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("Popup: the pop-up resource 702 is shorter than 22 bytes"), std::string::npos) << err;
  EXPECT_TRUE(Gadgets().empty());
  // Leaving must also work after an enter that made nothing.
  client_->exit(client_);
}

}  // namespace
