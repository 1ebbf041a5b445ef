// Filled ellipses as lists of row spans, and the discs and rings of the sky
// drawn from them at a size relative to the canvas width.
#pragma once
#include <cstdint>

#include "g2/fix.h"

// Span list: [0] first row, [1] end row (exclusive), then {left, right}
// (inclusive) per row. From the 3D frame arena; null when rx or ry is at most
// one pixel, no row results or the arena is full.
int32_t* gr_ellipse_spans(fix cx, fix cy, fix rx, fix ry);
// 16 when there is no span list, else 0; in the canvas colour and fill.
int gr_fill_ellipse(fix cx, fix cy, fix rx, fix ry);
// r is a 16.16 fraction of the canvas width; the height follows the screen's
// pixel aspect.
int gr_fill_disc(fix cx, fix cy, fix r);
int gr_fill_ring(fix cx, fix cy, fix r1, fix r2);
// The sky's plain-ring option: holes cut exactly, without closing thin rings.
void gr_set_ring_plain(bool plain);
