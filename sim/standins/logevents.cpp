/*
 * Answers the logbook's flight events by writing a line to stderr on each call. Nothing is counted
 * or timed, and neither the plane nor the flag is looked at.
 */
#include "standins/logevents.h"

#include "standins/standin.h"

namespace {
const char* kArea = "logbook";
}  // namespace

void LogbookFlightTimeStart(ObjComponent*, int32_t) { StandinLog("LogbookFlightTimeStart", kArea); }
void LogbookFlightTimeStop(ObjComponent*, int32_t) { StandinLog("LogbookFlightTimeStop", kArea); }
void LogbookCountTakeoff(ObjComponent*, int32_t) { StandinLog("LogbookCountTakeoff", kArea); }
void LogbookCountLanding(ObjComponent*, int32_t) { StandinLog("LogbookCountLanding", kArea); }
void LogbookCountCrash(ObjComponent*, int32_t) { StandinLog("LogbookCountCrash", kArea); }
void LogbookEventNone(ObjComponent*, int32_t) { StandinLog("LogbookEventNone", kArea); }
