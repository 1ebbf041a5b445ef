// The main menu with its start-up splash, and the flight summary that
// follows every flight.
#pragma once
#include <cstdint>

struct LoopMode;
struct gr_bitmap;
struct gr_canvas;

// Resources of "rmainmen.res".
constexpr uint16_t kMenuSplashId = 660;    // item 0: the splash picture
constexpr uint16_t kMenuPictureId = 661;   // item 0: the menu's picture
constexpr uint16_t kMenuButtonsId = 662;   // items 0-4: button positions (x, y)
constexpr uint16_t kMenuSplashSound = 666;
// Resources of "rlogbook.res" the summary uses.
constexpr uint16_t kSummaryTextsId = 621;    // items 21-25: the record fields' captions
constexpr uint16_t kSummaryFramesId = 622;   // items 5-7: record frames
constexpr uint16_t kSummaryPageId = 623;     // item 15: the page picture
constexpr uint16_t kSummaryPlacesId = 626;   // items 0-4: button positions
constexpr uint16_t kSummaryFieldsId = 627;   // item 5 * record + field: a field's layout
constexpr uint16_t kSummaryRemarksId = 628;  // items 0-2: the remark fields' rectangles

// The start-up's first mode: the splash (unless "no_splash"), then the menu.
void MainMenuStart();
// Blends the screen into `picture` over 16 presented steps (16-bit screens).
void SplashFadeIn(const gr_bitmap* picture);
// One blend step of the fade: every pixel of `screen` becomes
// table[15 - step][old] + table[step][picture] (tests).
void SplashBlend(uint16_t* out, const uint16_t* from, const uint16_t* to, int count, int step, const uint16_t* table);

// The flight summary, stacked under the in-flight mode.
LoopMode* FlightInfoMode();
void FlightInfoSwitch();
int FlightInfoPageCount();
int FlightInfoCurrentPage();
LoopMode* MainMenuMode();
