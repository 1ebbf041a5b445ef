// Stand-ins of the logbook's flight events, until the pilot's logbook lands
// (it declares the same calls in its own header; this pair then goes).
#pragma once
#include <cstdint>

struct ObjComponent;

// Flight events of the player's aircraft, called with its plane component.
void LogbookFlightTimeStart(ObjComponent* plane, int32_t flag);
void LogbookFlightTimeStop(ObjComponent* plane, int32_t flag);
void LogbookCountTakeoff(ObjComponent* plane, int32_t flag);
void LogbookCountLanding(ObjComponent* plane, int32_t flag);
void LogbookCountCrash(ObjComponent* plane, int32_t flag);
void LogbookEventNone(ObjComponent* plane, int32_t flag);
