/*
 * Drives the widget clients against a small resource file built for each test, calling their
 * functions directly instead of through a loop. The fixture writes and opens the file and prepares
 * one look that the descriptors share; the tests then fill a set or a descriptor, drive it and
 * check regions, flags or screen pixels. Unusable items sit beside good ones in the file, to show
 * that a bad item costs only its own widget. The hooks kept outside a set, the marquee height and
 * the palette sink, are put back to null where they were used.
 */
#include "widgets/widgetset.h"

#include <fstream>
#include <string>
#include <vector>

#include "g2/region.h"
#include "gadget/toolkit_fixture.h"

namespace {

using gadget_test::ToolkitTest;

// Packs each value as two bytes, low byte first, the order the i16 fields of the items use: 256
// becomes 0, 1.
std::vector<uint8_t> Le16s(std::initializer_list<int> v) {
  std::vector<uint8_t> out;
  for (int x : v) {
    out.push_back(static_cast<uint8_t>(x));
    out.push_back(static_cast<uint8_t>(x >> 8));
  }
  return out;
}

// A screen's resource 800: item 0 a 4 x 4 picture of colour 33, 1 a button
// position (20, 30), 2 a position cut to 2 bytes, 3 a layout (5, 5, 20, 9,
// colour 7), 4 a slider layout with track 40, range 100, step 10, 5 one
// with track 0, 6 a rectangle (30, 2, 20, 9). Resource 801 a palette
// (header, then entry i = (i, 255 - i, 7)), 802 one cut short.
class ScreenSets : public ToolkitTest {
 protected:
  void SetUp() override {
    ToolkitTest::SetUp();
    BitmapItemHeader hdr;
    hdr.type = BMT_FLAT8;
    hdr.w = 4;
    hdr.h = 4;
    hdr.row = 4;
    std::vector<uint8_t> layout = Le16s({5, 5, 20, 9});
    layout.insert(layout.end(), {7, 0, 0, 0});
    std::vector<uint8_t> slider = Le16s({10, 40, 40});
    std::vector<uint8_t> tail = Le16s({100, 10});
    // Orientation and the byte after it are single bytes, so they go in between the i16 values: 6
    // + 2 + 4 bytes make the 12 of kSliderItemSize.
    slider.insert(slider.end(), {0, 0});
    slider.insert(slider.end(), tail.begin(), tail.end());
    std::vector<uint8_t> flat = Le16s({10, 40, 0});
    flat.insert(flat.end(), {0, 0});
    flat.insert(flat.end(), tail.begin(), tail.end());
    std::vector<uint8_t> palette = Le16s({0, 256});
    for (int i = 0; i < 256; ++i) palette.insert(palette.end(), {uint8_t(i), uint8_t(255 - i), 7});
    // A whole palette is 4 header bytes and 256 triples, 772 bytes; 400 leaves the header whole
    // and the colours short.
    const std::vector<uint8_t> cut(palette.begin(), palette.begin() + 400);
    std::vector<uint8_t> file;
    std::string error;
    // The order of the items fixes the second number of each MakeRef(800, n) below, so a new item
    // belongs at the end.
    ASSERT_TRUE(ResBuildFile({{800, kResFlagCompound, 2,
                               ResBuildCompound({BitmapItemWrite(hdr, std::vector<uint8_t>(16, 33)),
                                                 Le16s({20, 30}), {1, 2}, layout, slider, flat,
                                                 Le16s({30, 2, 20, 9})})},
                              {801, 0, 0, palette},
                              {802, 0, 0, cut}},
                             "screen", &file, &error))
        << error;
    path_ = ::testing::TempDir() + "widgetset_" + std::to_string(::getpid()) + ".res";
    std::ofstream(path_, std::ios::binary).write(reinterpret_cast<const char*>(file.data()),
                                                 static_cast<std::streamsize>(file.size()));
    slot_ = ResOpenResFile(path_.c_str(), 0, false);
    ASSERT_GE(slot_, 0);
    gadget_look_init(&look_);
    look_.fill_colour = 5;
    look_.type = kLookText;
    look_.value = reinterpret_cast<uintptr_t>("Go");
  }
  void TearDown() override {
    ResCloseFile(slot_);
    std::remove(path_.c_str());
    ToolkitTest::TearDown();
  }
  std::string path_;
  int slot_ = -1;
  gadget_look look_;
};

TEST_F(ScreenSets, ButtonsComeFromTheirItemsOrDescriptorsAndSurviveASecondEnter) {
  const ButtonDesc descs[] = {
      {MakeRef(800, 1), 0, 0, look_, nullptr, 0, 0},
      {0, 3, 4, look_, nullptr, 0, 0},
      {MakeRef(800, 2), 0, 0, look_, nullptr, 0, 0},  // cut short: left out
  };
  ButtonSet set{3, descs, nullptr, 6, 0, 0};
  LoopClient client{ButtonClientEnter, ButtonClientFrame, ButtonClientExit, &set, nullptr, "Button"};
  ButtonClientEnter(&client);
  ASSERT_NE(set.buttons, nullptr);
  EXPECT_EQ(set.redraw, 1);
  // The set's depth is in the buttons' regions.
  EXPECT_EQ(set.buttons[0].base.region.depth, 6);
  EXPECT_EQ(set.buttons[1].base.region.depth, 6);
  EXPECT_EQ(set.buttons[0].base.region.r->x1, 20);
  EXPECT_EQ(set.buttons[0].base.region.r->y1, 30);
  EXPECT_EQ(set.buttons[1].base.region.r->x1, 3);
  // The button with the cut item keeps its place in the array, so indices still match the
  // descriptors; its missing link flag tells that it was not made.
  EXPECT_FALSE(set.buttons[2].base.flags & kGadgetLinked);
  // Not drawn before the first frame.
  EXPECT_EQ(At(23, 31), Background(23, 31));
  // Enter only asks for drawing, through redraw; the frame call draws and clears the request.
  ButtonClientFrame(&client);
  EXPECT_EQ(At(23, 31), 5u);  // between the glyphs
  EXPECT_EQ(set.redraw, 0);
  WidgetPush* first = set.buttons;
  ButtonClientEnter(&client);
  EXPECT_EQ(set.buttons, first);
  ButtonSetRebuild(&set);
  EXPECT_TRUE(set.buttons[0].base.flags & kGadgetLinked);
  ButtonClientExit(&client);
  EXPECT_EQ(set.buttons, nullptr);
}

TEST_F(ScreenSets, SmokedButtonsSitBelowTheMarqueesBandWhileItShowsAMessage) {
  // The band is static so that the lambda can read it without a capture; with one it would not
  // convert to the plain function pointer the setter takes.
  static int band = 0;
  SmokedButtonsSetMarqueeHeight([] { return band; });
  SmokedButtonDesc descs[] = {{MakeRef(800, 1), 0, 0, look_, nullptr, 0, 0},
                              {0, 3, 4, look_, nullptr, 0, 0}};
  SmokedButtonSet set{2, descs, nullptr, 0, 0, 0};
  SmokedButtonsHide(&set);
  EXPECT_EQ(set.free_request, 0) << "nothing built, nothing to free";
  band = 12;
  SmokedButtonsShow(&set);
  ASSERT_NE(set.buttons, nullptr);
  EXPECT_EQ(set.buttons[0].base.region.r->x1, 20);
  EXPECT_EQ(set.buttons[0].base.region.r->y1, 30 + 12);
  EXPECT_EQ(set.buttons[1].base.region.r->x1, 3);
  EXPECT_EQ(set.buttons[1].base.region.r->y1, 4 + 12);
  // The band gone, a rebuild follows it; the place without an item was taken once.
  band = 0;
  // The first Show cleared the second descriptor's 3 and 4, so this one places that button at x 0,
  // while the first button reads 30 from its item again.
  SmokedButtonsShow(&set);
  EXPECT_EQ(set.buttons[0].base.region.r->y1, 30);
  EXPECT_EQ(set.buttons[1].base.region.r->x1, 0);
  // Hide leaves a request, and the frame call that follows acts on it and frees the buttons.
  SmokedButtonsHide(&set);
  EXPECT_EQ(set.free_request, 1);
  LoopClient client{SmokedButtonsClientEnter, SmokedButtonsClientFrame, SmokedButtonsClientExit, &set, nullptr,
                    "SmokedButtons"};
  SmokedButtonsClientFrame(&client);
  EXPECT_EQ(set.buttons, nullptr);
  SmokedButtonsSetMarqueeHeight(nullptr);
}

// Item 5 has a track length of 0 and item 2 holds only 2 of the 12 bytes needed. Neither slider is
// linked, yet both keep their slots in the array.
TEST_F(ScreenSets, SlidersWithUnusableLayoutsAreLeftOutAndTheRestMade) {
  int32_t a = 50, b = 0;
  const SliderDesc descs[] = {{&a, MakeRef(800, 4), look_, nullptr, 4, 6},
                              {&b, MakeRef(800, 5), look_, nullptr, 4, 6},
                              {&b, MakeRef(800, 2), look_, nullptr, 4, 6}};
  SliderSet set{3, descs, nullptr, 0, 0};
  LoopClient client{SliderClientEnter, SliderClientFrame, SliderClientExit, &set, nullptr, "Slider"};
  SliderClientEnter(&client);
  ASSERT_NE(set.sliders, nullptr);
  EXPECT_TRUE(set.sliders[0].base.flags & kGadgetLinked);
  EXPECT_FALSE(set.sliders[1].base.flags & kGadgetLinked);
  EXPECT_FALSE(set.sliders[2].base.flags & kGadgetLinked);
  EXPECT_EQ(set.sliders[0].position, 20);  // drawn at once: 40 × 50 / 100
  SliderClientExit(&client);
  EXPECT_EQ(set.sliders, nullptr);
}

TEST_F(ScreenSets, LabelsTakeTheirPlaceAndColourFromTheLayout) {
  const BoxDesc descs[] = {{MakeRef(800, 3), look_, nullptr, 0}};
  BoxSet set{1, descs, nullptr, 0, 0};
  LoopClient client{BoxSetClientEnter, BoxSetClientFrame, BoxSetClientExit, &set, nullptr, "Box"};
  BoxSetClientEnter(&client);
  ASSERT_NE(set.labels, nullptr);
  EXPECT_EQ(set.labels[0].base.region.r->x1, 5);
  EXPECT_EQ(set.labels[0].look.text_colour, 7);
  bool sawText = false;
  // The loops cover the layout's rectangle, 20 wide and 9 high from (5, 5). One pixel of colour 7
  // is enough, so the test does not depend on the glyphs' shapes.
  for (int y = 5; y < 14; ++y)
    for (int x = 5; x < 25; ++x) sawText |= At(x, y) == 7;
  EXPECT_TRUE(sawText);
  BoxSetClientExit(&client);
  EXPECT_EQ(set.labels, nullptr);
}

TEST_F(ScreenSets, FieldsWithoutACallbackGiveUpTheFocusOnEnterOrEscape) {
  char text[16] = "abc";
  const EditControlDesc descs[] = {{MakeRef(800, 6), text, sizeof text, nullptr, nullptr, nullptr}};
  EditControlSet set{1, descs, nullptr, nullptr, 0, 0};
  LoopClient client{EditControlsClientEnter, EditControlsClientFrame, EditControlsClientExit, &set, nullptr,
                    "EditControls"};
  EditControlsClientEnter(&client);
  ASSERT_NE(set.fields, nullptr);
  gadget_text* f = &set.fields[0];
  EXPECT_EQ(f->callback, EditControlDefaultCallback);
  // Only the exit sub-code with Enter or Escape is taken, which returns 1 and drops the focus. The
  // last row sends the Enter key under kTextClick, to show that the key alone is not enough.
  struct Case {
    int sub;
    uint16_t key;
    char taken;
    bool focused_after;
  } cases[] = {{kTextExit, 0x10D, 1, false}, {kTextExit, 0x11B, 1, false}, {kTextExit, 0x109, 0, true},
               {kTextClick, 0x10D, 0, true}};
  for (const Case& c : cases) {
    // Focus is given anew for each case, since a case that is taken leaves the field without it.
    gadget_text_focus(f);
    EXPECT_EQ(EditControlDefaultCallback(f, c.sub, c.key, nullptr), c.taken) << c.key;
    EXPECT_EQ(gadget_text_focused() == f, c.focused_after) << c.key;
  }
  EditControlsClientExit(&client);
  EXPECT_EQ(set.fields, nullptr);
}

TEST_F(ScreenSets, TheBackgroundShowsThroughClearedRegionsUntilItsScreenIsLeft) {
  // Entering replaces the region operations so that cleared regions show the picture; the old
  // pointer is kept to check that exit restores it.
  const gr_region_ops* before = gr_get_region_ops();
  BackgroundDesc bg{MakeRef(800, 0), 0, 2, 2, nullptr};
  LoopClient client{BackgroundClientEnter, nullptr, BackgroundClientExit, &bg, nullptr, "Background"};
  BackgroundClientEnter(&client);
  EXPECT_EQ(At(3, 3), 33u);
  EXPECT_EQ(BackgroundCurrent(), &bg);
  // A region cleared over the picture's corner shows the picture there.
  screen.pixels[3 * gadget_test::kScreenW + 3] = 1;
  // The pixel was set to 1 first, so finding 33 again proves that the region calls drew it. The
  // picture covers 2 to 5 on both axes and the region starts at 3, so (3, 3) lies in both, while
  // (7, 7) is in the region only.
  gr_region_draw r;
  const gr_region_rect rect{3, 3, 8, 8};
  gr_region_begin(&r, &rect, 1, nullptr);
  gr_region_end(&r);
  EXPECT_EQ(At(3, 3), 33u);
  EXPECT_EQ(At(7, 7), Background(7, 7));
  BackgroundClientExit(&client);
  EXPECT_EQ(gr_get_region_ops(), before);
  EXPECT_EQ(BackgroundCurrent(), nullptr);
}

// The sink is a plain function pointer with no user data, so what it receives is recorded in
// globals.
std::vector<uint8_t> g_sunk;
int g_sunkFirst = -1, g_sunkCount = 0;
void Sink(const uint8_t* rgb, int first, int count) {
  g_sunk.assign(rgb, rgb + 3 * count);
  g_sunkFirst = first;
  g_sunkCount = count;
}

TEST_F(ScreenSets, ABackgroundsPaletteGoesToTheScreenUnlessItIsCutShort) {
  BackgroundSetPaletteSink(Sink);
  g_sunk.clear();
  BackgroundDesc bg{MakeRef(800, 0), 801, 0, 0, nullptr};
  BackgroundDraw(&bg, 0);
  ASSERT_EQ(g_sunkCount, 256);
  EXPECT_EQ(g_sunkFirst, 0);
  // These are entries 0 and 1 of the fixture's palette; a sink handed the resource from its header
  // on would start with 0, 0, 0, 1.
  EXPECT_EQ((std::vector<uint8_t>(g_sunk.begin(), g_sunk.begin() + 6)), (std::vector<uint8_t>{0, 255, 7, 1, 254, 7}));
  EXPECT_EQ(g_sunk[3 * 255], 255);
  EXPECT_EQ(ResLockCount(801), 0u);
  // A short palette, or none, leaves the screen's palette; the picture is drawn all the same.
  g_sunkCount = 0;
  for (int16_t id : {802, 803}) {
    bg.palette = id;
    // The pixel is spoiled in each round, or the picture from the earlier draw would satisfy the
    // check for 33.
    screen.pixels[0] = 1;
    ::testing::internal::CaptureStderr();
    BackgroundDraw(&bg, 0);
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(g_sunkCount, 0);
    EXPECT_NE(err.find("Background: palette " + std::to_string(id) + " is " + (id == 802 ? "too short" : "missing")),
              std::string::npos)
        << err;
    EXPECT_EQ(At(0, 0), 33u);
  }
  BackgroundSetPaletteSink(nullptr);
}

}  // namespace
