// Stand-ins: the least that the shell's callers need of the services that have
// not landed yet. Each says so on stderr ("stand-in: <name> (<what replaces it>)"): on
// every call, or once for those called every frame.
#pragma once

// Logs every call.
void StandinLog(const char* name, const char* area);
// Logs the first call only.
void StandinLogOnce(const char* name, const char* area);
