// Stand-ins: the least that the shell's callers need of the Parts that have
// not landed yet. Each says so on stderr ("stand-in: <name> (Part x)"): on
// every call, or once for those called every frame.
#pragma once

// Logs every call.
void StandinLog(const char* name, const char* part);
// Logs the first call only.
void StandinLogOnce(const char* name, const char* part);
