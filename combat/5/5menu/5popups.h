// The briefing's popups: the time skip, the wingmen set-up and the
// campaign statistics.
#pragma once
#include <cstdint>

#include "5menu/5menu.h"

void TimeskipAction(int32_t* result, Task* menu);
void TimeskipOpen();
void TimeskipClose();
void TimeskipHourPick(int32_t* result, Task* menu);
void TimeskipDone(int32_t* result, Task* menu);
void TimeskipCancel(int32_t* result, Task* menu);
// The choice as it stands (minutes, round-hour flag), for the tests.
int32_t TimeskipMinutes();
int32_t TimeskipRoundHour();

void WingmenOpen(int32_t* result, Task* menu);
void WingmanPlaneLabel(MenuItem* item);
void WingmanPlaneAction(int32_t* result, Task* menu);
void WingmenLoadAction(int32_t* result, Task* menu);
void WingmenLoadLabel(MenuItem* item);
void WingmenDone(int32_t* result, Task* menu);

void CampaignStatsOpen(int32_t* result, Task* menu);
void CampaignStatsDone(int32_t* result, Task* menu);

// The popup records by name ("timeskip", "wingmen", "statistics"), for the tests.
MenuScreen* PopupNamed(const char* name);
