// The current pilot's logbook: one log held in memory, updated by the
// flight's events and written back at the end of each flight; and the
// "LoadSave" screen that lists the logs by pilot name.
#pragma once
#include <cstdint>

#include "pilot/logfile.h"

struct LoopMode;
struct ObjComponent;

// Log files.
const char* LogbookCurrentName();
int32_t LogbookCurrentIndex();
void LogbookOpen(const char* name);
// Without a name, the first free logs\pilotNNN.log; `source` holds a header
// whose three texts are copied (null: empty texts).
void LogbookCreate(const char* name, const void* source = nullptr);
bool LogbookRead();
bool LogbookWrite();
void LogbookClose();
void LogbookClear();
void LogbookDelete(const char* name);
int LogbookList();
const char* LogbookListName(int i);
// The flights finished in the current log (the records before the current one).
int LogbookRecordCount();

// Fields.
void LogbookSetHeader(const char* name, const char* textA, const char* textB);
void LogbookSetAircraft(int32_t index);
void LogbookSetRemarks(int32_t index, const char* text);
void LogbookSetDeparture(const char* ident);
void LogbookSetArrival(const char* ident);
void LogbookMakeAircraftId(int32_t slot);
// The record's fixed-width fields, as strings.
const char* LogbookGetAircraftType(int32_t index);
const char* LogbookGetAircraftId(int32_t index);
const char* LogbookGetDeparture(int32_t index);
const char* LogbookGetArrival(int32_t index);
const char* LogbookGetRemarks(int32_t index);
const char* LogbookGetTimeText(int32_t index);
const char* LogbookPilotName();
const char* LogbookPilotTextA();
const char* LogbookPilotTextB();
void LogbookTakeoffsText(char* buffer);
void LogbookLandingsText(char* buffer);
void LogbookCrashesText(char* buffer);
void LogbookSingleEngineText(char* buffer);
void LogbookMultiEngineText(char* buffer);
void LogbookTotalTimeText(char* buffer);
void LogbookDayText(char* buffer);
void LogbookNightText(char* buffer);
void LogbookWeatherText(char* buffer);

// Flight events of the player's aircraft, called with its plane component.
void LogbookFlightTimeStart(ObjComponent* plane, int32_t flag);
void LogbookFlightTimeStop(ObjComponent* plane, int32_t flag);
void LogbookCountTakeoff(ObjComponent* plane, int32_t flag);
void LogbookCountLanding(ObjComponent* plane, int32_t flag);
void LogbookCountCrash(ObjComponent* plane, int32_t flag);
void LogbookEventNone(ObjComponent* plane, int32_t flag);
void LogbookResetFlightTime();
void LogbookNextFlight();
// The stop's bookkeeping by the conditions it is classified by (tests).
void LogbookFlightTimeStopWith(int32_t engines, int32_t phase, int32_t weatherKind);
// The whole in-memory log (tests and the summary).
const LogImage& LogbookImage();

// The "LoadSave" screen.
void LoadSaveShow();
void LoadSavePush();
LoopMode* LoadSaveMode();
int32_t LoadSaveScrollOffset();
