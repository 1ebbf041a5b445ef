#pragma once
// "trail <source> <dir>": the seven smoke-trail files "trail00.trl" ..
// "trail06.trl" from text ramps, each read back before it is written.
// Returns -1 for another kind.
int TrailCommand(const char* kind, const char* in, const char* out);
