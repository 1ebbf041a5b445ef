// The pop-up list ("Popup"): a modal list of text rows over the picture of
// the screen that raised it. A click on a row hands its index to the
// caller's callback; a click anywhere else closes the list without a result.
// Long lists scroll a page at a time with two arrow buttons. The look comes
// from one pop-up resource of the caller's file.
#pragma once
#include <cstdint>

struct LoopMode;

using PopupResultFn = void (*)(int32_t row);

// The pop-up resource: x, y (negative: the caller's place), visible rows,
// text colour, text resource (i16 each), then the Refs of the up arrow's,
// the down arrow's and one row's pictures.
constexpr uint32_t kPopupResourceSize = 22;

// Width and height of a list of `rows` rows; false when the resource or its
// pictures are missing.
bool PopupMeasure(uint16_t resource, int32_t rows, int16_t* w, int16_t* h);
// Shows the rows `texts[0..rows)` with `first` the first visible one, at
// (x, y) unless the resource gives its own place. `texts` must live until
// the list closes.
void PopupShowAt(uint16_t resource, int16_t x, int16_t y, const char* const* texts, int32_t rows, int32_t first,
                 PopupResultFn result);
void PopupShow(uint16_t resource, const char* const* texts, int32_t rows, int32_t first, PopupResultFn result);

LoopMode* PopupMode();

// The list's arithmetic, shared with its tests.
int32_t PopupVisibleRows(int32_t rows, int32_t most);
int32_t PopupClampFirst(int32_t first, int32_t rows, int32_t visible);
// The first visible row after an arrow: `down` true for the down arrow.
int32_t PopupScroll(int32_t first, int32_t rows, int32_t visible, bool down);
