// The sunrise and sunset sky: a painted panorama of the glowing horizon on a
// cylinder around the viewer at the terrain's visible distance, brightest
// toward the sun. 32 segments cover the whole circle.
#pragma once

constexpr int kGlowSegments = 32;

// The texture of segment i (0 is centred on the sun's azimuth, each next one
// a 32nd of a turn further clockwise).
int GlowSkySegmentTexture(int segment);
// Segment i's centre angle (radians) for a sun azimuth.
float GlowSkySegmentCentre(float sunAzimuth, int segment);
// The sun's azimuth of a direction (radians, 0 east, counter-clockwise).
float GlowSkyAzimuth(const float direction[3]);

// Flight start (phases 1 and 3 only) and end. A segment texture missing from
// "sky.res" leaves the panorama out, with a log line.
void GlowSkyStart(const float sunDirection[3]);
void GlowSkyStop();
bool GlowSkyActive();
// The textured band, around a camera at `altitude` whose terrain reaches `distance`.
void GlowSkyTexturedDraw(float altitude, float distance);
