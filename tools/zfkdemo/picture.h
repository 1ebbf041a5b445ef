// The raw pictures of the cockpit displays: the damage diagrams
// ("MISC\DAMX32.RAW", "DAMX35.RAW"), and any raw picture as text and back.
#pragma once

// -1 when `kind` is none of this file's commands, else the exit code.
int PictureCommand(const char* kind, const char* a, const char* b);
