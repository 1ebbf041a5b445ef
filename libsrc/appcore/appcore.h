// The program frame: Windows-style entry, start-up through the simulator's
// hooks, and the exit hook that ends the components.
#pragma once

struct IAggregate;

// At most 30 words reach the program; entry 0 is always empty.
constexpr int kAppMaxArgs = 32;

int AppCoreWinMain(void* instance, void* prevInstance, char* commandLine, int show);
int AppCoreMain(int argc, char** argv);
void AppCoreExit();

// Splits a command line at blanks into `argv` (entry 0 empty); returns the count.
// The words are cut in place in `commandLine`.
int AppCoreSplitCommandLine(char* commandLine, char* argv[kAppMaxArgs]);

int AppMakeCodeWritable();
int MakeRangeWritable(void* address, unsigned long size);

// The registry the frame created, or null.
IAggregate* AppCoreAggregate();

// Hooks the simulator supplies.
int SimCreateObjects(int argc, char** argv);
int SimInit();
int SimMain(int argc, char** argv);
void SimTerm();
