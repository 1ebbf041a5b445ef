// The two small popups of the front end: a yes/no question at a tile
// position the caller chooses, and the aircraft preparation shown over the
// briefing after a mission.
#pragma once
#include <cstdint>

#include "5menu/5menu.h"

void QuestionOpen(int32_t column, int32_t row, const char* question, MenuAction yes, MenuAction no);
void QuestionClose();
bool QuestionIsOpen();
void PreparationOpen();
void PreparationClose();
MenuScreen* QuestionScreen();
MenuScreen* PreparationScreen();
