#pragma once
#include <string>

namespace mkmovie {
// Writes the demo movie: FFV1 pictures (lossless, so a reader gets back exactly
// Picture(n)) and the PCM tone, in an AVI file. False with `error` set.
// `frames` from 1 to kFrames: a shorter movie for tests; `toneHz` the pitch of
// its sound.
bool WriteMovie(const char* path, std::string* error, int frames = 45, int toneHz = 440);
}  // namespace mkmovie
