// The option bindings made at program start, the value items of the front
// end (check boxes, choice fields, sliders, the hour, weather, scenario,
// kill-limit and resolution fields) and the options screen with its three
// pages.
#pragma once
#include <cstdint>

#include "5menu/5menu.h"

// Once at program start: the render mode and its mode list, the input
// device, the connections offered, the working copies and every options
// item's binding.
void MenuStart();
// The working copies written back when the options screen is left.
void MenuApplyOptions();

void ToggleAction(int32_t* result, Task* menu);
void ToggleInit(MenuItem* item);
void ChoiceAction(int32_t* result, Task* menu);
void ChoiceInit(MenuItem* item);
void SliderDown(int32_t* result, Task* menu);
void SliderUp(int32_t* result, Task* menu);
void SliderAction(int32_t* result, Task* menu);
void SliderInit(MenuItem* item);
void HourAction(int32_t* result, Task* menu);
void HourInit(MenuItem* item);
void WeatherFieldAction(int32_t* result, Task* menu);
void WeatherFieldInit(MenuItem* item);
void ScenarioValueAction(int32_t* result, Task* menu);
void ScenarioValueInit(MenuItem* item);
void KillLimitAction(int32_t* result, Task* menu);
void KillLimitInit(MenuItem* item);
void ResolutionAction(int32_t* result, Task* menu);
void ResolutionInit(MenuItem* item);
void RenderModeToggle(int32_t* result, Task* menu);
void RenderModeInit(MenuItem* item);

// The options screen: built on first use, opened on its GAME page.
MenuScreen* OptionsScreen();
void OptionsShow(int32_t* result, Task* menu);
void OptionsGamePage(int32_t* result, Task* menu);
void OptionsGraphicsPage(int32_t* result, Task* menu);
void OptionsSoundPage(int32_t* result, Task* menu);
void OptionsDone(int32_t* result, Task* menu);
// The page items (screen indices from 4 on), for the tests.
const std::vector<MenuItem>& OptionsPageItems(int32_t page);

// The working copies and the connection names, for the tests.
struct MenuOptionCopies {
  int32_t inputDevice, inputDeviceCount, objectDetail, terrainDetail, connection, connectionCount;
  const char* const* connectionNames;
};
MenuOptionCopies MenuOptionCopiesGet();

// The value items' trace name of a bound int ("-" when unknown).
const char* MenuOptionName(const int32_t* value);

// The step of a choice-like field: the focused item, its target value item
// (the arrow's link 2, or the field itself), and the increment and decrement
// (the field: left or right button, neither for Enter; an arrow: its side).
struct MenuValueStep {
  MenuItem* focus;
  MenuItem* target;
  int32_t targetIndex, inc, dec;
};
MenuValueStep MenuValueStepGet();
// The check box and radio glyphs.
extern const char* const kMenuBoxOn;
extern const char* const kMenuBoxOff;
