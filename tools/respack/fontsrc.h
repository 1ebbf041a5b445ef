// respack's font and sprite sources and its render command.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

// A font item from a text source (see docs/fonts-and-sprites.md).
bool ReadFontSource(const std::string& path, std::vector<uint8_t>* out, std::string* error);
// A run-length sprite item from an 8-bit BMP or a text picture.
bool ReadSpriteSource(const std::string& path, int transparent, std::vector<uint8_t>* out,
                      std::string* error);
// respack render <file.res> font <id> <text> <out.bmp> [depth=8|16] [colour=<n>]
// respack render <file.res> sprite <id>:<item> <out.bmp> [depth=8|16]
int Render(int argc, char** argv);
// The text picture reader of respack.cpp.
bool RespackReadPicture(const std::string& path, std::vector<uint8_t>* out, std::string* error);
