// The model viewer ("ModView"): every aircraft of the plane piles and the
// screen's own models, one at a time in a 3D view on the menu picture. A
// left drag turns the model, a drag with Alt held moves it nearer or
// farther; the models button lists the models (left click) or steps to the
// next one (right click).
#pragma once
#include <cstdint>

struct LoopMode;

void ModViewPush();
LoopMode* ModViewMode();

// The view's arithmetic, shared with its tests. Orientations are 3 x 3
// matrices stored by columns (m[k] is where the model's axis k points).
constexpr int kModViewNameSize = 20;  // a name slot, with its terminator
// The distance after a zoom drag of dy pixels upward from `start`, kept
// within 0.5 and 100 times the model's size.
float ModViewZoomDistance(float start, int dy, float size);
// The turn that carries the point p of the model's centre plane to q (both
// seen from the viewer, x the depth): false when either is at the centre or
// they lie on one line through it.
bool ModViewDragTurn(const float p[3], const float q[3], float turn[3][3]);
// out = a · b.
void ModViewMatMul(const float a[3][3], const float b[3][3], float out[3][3]);
// The starting orientation: half a turn about z, then `turn` tenths of half a
// turn about the model's own z and `tilt` tenths about the viewer's y.
void ModViewStartOrientation(int turn, int tilt, float out[3][3]);
