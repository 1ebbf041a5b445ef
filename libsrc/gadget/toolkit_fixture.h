// Shared by the toolkit's drawing tests: the flat drivers, an 8-bit canvas as
// the screen (the cursor's target), a root gadget over it, and a resource
// file with font 408 (mono, 4 pixels a character, 3 for the space, 7 high),
// cursor 411.0 (4 x 4 of colour 9, hotspot 1,1) and a cursor item 499.0 cut
// short.
#pragma once
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "g2/bmitem.h"
#include "g2/font.h"
#include "g2/g2_test_util.h"
#include "gadget/cursor.h"
#include "gadget/gadget.h"
#include "gadget/gadtext.h"
#include "gadget/test_fixture.h"
#include "res/resacc.h"
#include "res/resfile.h"

namespace gadget_test {

constexpr int kScreenW = 64, kScreenH = 48;

inline std::vector<uint8_t> TestFont() {
  FontItemSource s;
  s.kind = 0;
  s.first = 32;
  s.height = 7;
  int col = 0;
  for (int c = 32; c <= 'z'; ++c) {
    s.starts.push_back(static_cast<uint16_t>(col));
    col += c == ' ' ? 3 : 4;
  }
  // One more start closes the last glyph, so a width is the difference of two neighbours. The
  // total is 3 + 90 * 4 = 363 columns, which makes a row of (363 + 7) / 8 = 46 bytes.
  s.starts.push_back(static_cast<uint16_t>(col));
  s.row = static_cast<uint16_t>((col + 7) / 8);
  s.strip.assign(static_cast<size_t>(s.row) * s.height, 0);
  // Each glyph but the space: its first three columns set.
  for (int c = 33; c <= 'z'; ++c) {
    // The highest bit of a byte is its leftmost pixel. '!' begins at column 3 and sets columns 3
    // to 5, the bits 0x10, 0x08 and 0x04 of byte 0; its fourth column stays blank as the gap.
    const int x0 = s.starts[static_cast<size_t>(c - 32)];
    for (int y = 0; y < s.height; ++y)
      for (int x = x0; x < x0 + 3; ++x) s.strip[static_cast<size_t>(y) * s.row + x / 8] |= 0x80 >> (x % 8);
  }
  return FontItemWrite(s);
}

inline std::vector<uint8_t> CursorItem(int w, int h, int pixels, uint8_t colour) {
  BitmapItemHeader hdr;
  hdr.type = BMT_FLAT8;
  hdr.flags = BMF_TRANS;
  hdr.w = static_cast<int16_t>(w);
  hdr.h = static_cast<int16_t>(h);
  hdr.row = static_cast<uint16_t>(w);
  hdr.hotX = 1;
  hdr.hotY = 1;
  std::vector<uint8_t> item = BitmapItemWrite(hdr, std::vector<uint8_t>(static_cast<size_t>(w) * h, colour));
  // The header keeps the full size while the pixel data is cut to the given count: 8 x 8 with 4
  // pixels claims 64 bytes but carries 4. For 4 x 4 with 16 nothing is cut.
  item.resize(kBitmapItemHeaderSize + static_cast<size_t>(pixels));
  return item;
}

class ToolkitTest : public UiTest {
 protected:
  void SetUp() override {
    UiTest::SetUp();
    g2test::install_flat_drivers();
    ResSystemInit();
    std::vector<uint8_t> file;
    std::string error;
    ASSERT_TRUE(ResBuildFile({{408, 0, 0, TestFont()},
                              {411, kResFlagCompound, 2, ResBuildCompound({CursorItem(4, 4, 16, 9)})},
                              {499, kResFlagCompound, 2, ResBuildCompound({CursorItem(8, 8, 4, 9)})}},
                             "toolkit", &file, &error))
        << error;
    // The process id keeps test processes that run at the same time from sharing a file.
    path_ = ::testing::TempDir() + "gadget_toolkit_" + std::to_string(::getpid()) + ".res";
    // The temporary stream closes at the end of this statement, so the file is complete before it
    // is opened below.
    std::ofstream(path_, std::ios::binary).write(reinterpret_cast<const char*>(file.data()),
                                                 static_cast<std::streamsize>(file.size()));
    slot_ = ResOpenResFile(path_.c_str(), 0, false);
    for (int y = 0; y < kScreenH; ++y)
      for (int x = 0; x < kScreenW; ++x) screen.pixels[static_cast<size_t>(y) * kScreenW + x] = Background(x, y);
    gr_set_canvas(&screen.c);
    gadget_set_default_font(408);
    gadget_init();
    root = gadget_create_root(nullptr, kScreenW, kScreenH, MakeRef(411, 0), 0);
    // Ends the set-up on failure, as the next line reads through root.
    ASSERT_NE(root, nullptr);
    ui_init(root->root);
    ui_cursor_set_target(&screen.c);
    MouseInit(kScreenW, kScreenH);
    MousePutPos(10, 10);
    gadget_set_root(root);
  }
  void TearDown() override {
    // The focus and the cursor's target are dropped while the gadgets still exist, the root is
    // destroyed before the resource system ends, and the file is closed before it is removed.
    gadget_text_unfocus(nullptr);
    ui_cursor_set_target(nullptr);
    gadget_term();
    ui_term();
    gadget_destroy_root(root);
    ui_region_reset_updates();
    ResCloseFile(slot_);
    ResSystemTerm();
    std::remove(path_.c_str());
    g2_reset();
    UiTest::TearDown();
  }

  // Values run from 16 to 215, so the cursor's colour 9 cannot be mistaken for background. At
  // 10,10 the sum is 200, which wraps to 0 and gives 16.
  static uint8_t Background(int x, int y) { return static_cast<uint8_t>(16 + (x * 7 + y * 13) % 200); }
  uint32_t At(int x, int y) const { return screen.at(x, y); }
  // Whether the screen shows only its background in a rectangle.
  bool Clean(int x1, int y1, int x2, int y2) const {
    for (int y = y1; y < y2; ++y)
      for (int x = x1; x < x2; ++x)
        if (At(x, y) != Background(x, y)) return false;
    return true;
  }

  g2test::TestCanvas screen{BMT_FLAT8, kScreenW, kScreenH};
  gadget_root* root = nullptr;
  std::string path_;
  int slot_ = -1;
};

// A mouse-button event at a screen point.
inline ui_event Mouse(uint32_t type, int16_t x, int16_t y, uint16_t change, uint8_t buttons) {
  ui_event e;
  e.x = x;
  e.y = y;
  e.type = type;
  e.data = change;
  e.buttons = buttons;
  // A button's release is also marked as its click; a change without up bits gets no click bit.
  for (int i = 0; i < 3; ++i)
    if (change & ui_up_bit(i)) e.data |= ui_click_bit(i);
  return e;
}

}  // namespace gadget_test
