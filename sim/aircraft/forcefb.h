// Force feedback of the stick through the force-feedback library bound by
// name: centring springs that stiffen with airspeed and jolts on impacts.
#pragma once
#include <cstdint>

bool ForceFeedbackLoad();
void ForceFeedbackUnload();
bool ForceFeedbackInit(int32_t port);
void ForceFeedbackEnable(int on);
void ForceFeedbackClose();
bool ForceFeedbackEnabled();
void ForceFeedbackJolt(float strength, float angle, int32_t durationMs);
void ForceFeedbackSprings(float xCentre, float yCentre, float yStrength, float ySaturation, float xStrength,
                          float xSaturation);
// The values ForceFeedbackJolt sends: strength 0..100 and direction in whole degrees.
int32_t ForceFeedbackJoltStrength(float strength);
int32_t ForceFeedbackJoltDirection(float angle);
// A spring value as sent: hundredths, truncated, at most 100; a strength or
// saturation below 0 is sent as 100.
int32_t ForceFeedbackSpringValue(float v, bool strength);
