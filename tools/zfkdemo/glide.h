#pragma once
// "glide <unused> <dir>": the 3D card's texture sources "smoke.bmp",
// "fire3dfx.raw", "firealph.raw" and "sun3dfx.raw" drawn from the tool's own
// patterns, each read back and compared byte for byte after it is written.
// Returns -1 for another kind.
int GlideCommand(const char* kind, const char* in, const char* out);
