#pragma once
// "fireball - <file>": the fire pictures "FIREBALL.RAW" (a black-red-yellow-
// white palette and four 64 x 64 fire pictures drawn by rule); "glowint -
// <file>": the seven glow intensity curves "GLOWINT.RAW"; "raw-text <file>
// <text>" and "raw-pack <text> <file>": any such file as hex lines and back,
// byte for byte. Returns -1 for another kind.
int FireCommand(const char* kind, const char* in, const char* out);
