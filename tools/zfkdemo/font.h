#pragma once
// zfkdemo font <NAME> <file>, font-text <file> <text>, font-pack <text> <file>;
// -1 when `kind` is none of them.
int FontCommand(const char* kind, const char* in, const char* out);
