// Scenario object lists: ".SOL" scripts in the scenario directory with one
// SOLCreateObject call per mission object, read into the world root when a
// scene starts and written back (with the icon list ".ICO" for the mission
// map) when the player saves the state of a scenario.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

struct Task;
struct Script;
struct ScriptSymbol;

// Most bytes a list may take; a longer one is refused.
constexpr size_t kSolTextMax = 500000;
constexpr int kSolIconClusters = 50;

void SolLoad(Task* parent, const char* name);
// The same from a list's text; `path` names it in messages.
void SolLoadText(Task* parent, const char* path, const char* text, size_t size);
int32_t SOLCreateObject(Script* script, ScriptSymbol* symbol, const char*& cursor);
void SolSave(const char* name, int32_t quiet);
// The two texts SolSave writes. False (and nothing written) when the list
// would be longer than kSolTextMax.
bool SolBuildTexts(std::string& icons, std::string& list);
