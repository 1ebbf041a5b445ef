// The sunrise and sunset sky, and the twilight sky of dawn and dusk: a painted
// panorama of the glowing horizon on a cylinder around the viewer at the
// terrain's visible distance, as high as a sixth of it, brightest toward the
// sun. At sunrise and sunset 32 segments cover the whole circle; at dawn and
// dusk 8 cover the quarter toward the sun and the rest of the sky is one flat
// colour.
#pragma once

constexpr int kGlowSegments = 32;
constexpr int kTwilightSegments = 8;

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

// The twilight band: segment i (0..7, from the sun's azimuth + a quarter turn
// clockwise) and its texture; the angle of its left edge, seen from inside.
int TwilightSkySegmentTexture(int segment);
float TwilightSkySegmentLeft(float sunAzimuth, int segment);
// Flight start (phases 0 and 4 only) and end. A segment texture missing from
// "sky.res" leaves the twilight sky out, with a log line.
void TwilightSkyStart(const float sunDirection[3]);
void TwilightSkyStop();
bool TwilightSkyActive();
// The flat sky around and above the band, in palette colour `index`.
void TwilightSkyDraw(float altitude, float distance, int index);
// The textured band.
void TwilightSkyTexturedDraw(float altitude, float distance);
