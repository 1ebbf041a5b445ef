// Screen shots of the current canvas as numbered BMP or PCX files, and the
// numbered-name routine shared with the plan and logbook files.
#pragma once
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

// Creates the first free name prefix + "000." + ext ... prefix + "999." + ext and
// returns the file open for writing (binary), or null when none could be made.
// When all 1000 names exist the search stops with a message. The name goes to
// name_out when given.
std::FILE* ScreenShotNextName(std::string* name_out, const char* prefix, const char* ext);

// 0, or -1 when no file could be created or it could not be written whole.
int ScreenShotBmp(std::string* name_out, const char* prefix);
int ScreenShotPcx(std::string* name_out, const char* prefix);

// Run-length coding of one PCX plane line, appended to out.
void PcxEncodeLine(const uint8_t* line, int n, std::vector<uint8_t>* out);
