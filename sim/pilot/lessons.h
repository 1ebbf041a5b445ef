// The lessons: a menu of six lessons ("UILessons"), each a few picture pages
// ("UILesson2") whose last page flies the lesson's adventure.
#pragma once
#include <cstdint>

struct LoopMode;

void LessonsEnterMode();
void LessonStart(int32_t lesson);
LoopMode* LessonsMode();
