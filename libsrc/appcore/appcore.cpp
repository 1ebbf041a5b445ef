/*
 * Takes the program from its entry through a fixed start-up to SimMain, and undoes that at exit.
 * AppCoreWinMain splits the command line and hands over to AppCoreMain, which creates the registry
 * before the simulator adds its components, then starts the components and after them the
 * simulator. g_registry and g_simEntered record how far this got, and AppCoreExit reads them to
 * end only what was started.
 */
#include "appcore/appcore.h"

#include <sys/resource.h>

#include <cstring>

#include "comtools/comtools.h"
#include "platform/entry.h"
#include "platform/profile.h"

namespace {

constexpr rlim_t kMinFileHandles = 60;

IAggregate* g_registry = nullptr;
bool g_simEntered = false;
char g_emptyArg[1] = "";

}  // namespace

int AppCoreSplitCommandLine(char* commandLine, char* argv[kAppMaxArgs]) {
  argv[0] = g_emptyArg;
  int filled = 1;
  char* save = nullptr;
  char* word = commandLine ? strtok_r(commandLine, " ", &save) : nullptr;
  while (word) {
    argv[filled++] = word;
    // A 31st word is cut but not counted; the rest of the line stays whole.
    if (filled == kAppMaxArgs) break;
    word = strtok_r(nullptr, " ", &save);
  }
  for (int i = filled; i < kAppMaxArgs; ++i) argv[i] = nullptr;
  // With 31 words or more `filled` reaches 32, but 31 is returned: entry 0 and 30 words.
  return filled < kAppMaxArgs - 1 ? filled : kAppMaxArgs - 1;
}

int AppCoreWinMain(void*, void*, char* commandLine, int) {
  static char* argv[kAppMaxArgs];
  int argc = AppCoreSplitCommandLine(commandLine, argv);
  return AppCoreMain(argc, argv);
}

int AppCoreMain(int argc, char** argv) {
  if (platform::ProfileGetInt("AppCore", "MakeAllCodeWritable", 1, "qm.ini") != 0)
    AppMakeCodeWritable();

  rlimit limit{};
  if (getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < kMinFileHandles) {
    // The soft limit cannot pass the hard one: with a hard limit of 50 it becomes 50, not 60.
    limit.rlim_cur = limit.rlim_max < kMinFileHandles ? limit.rlim_max : kMinFileHandles;
    setrlimit(RLIMIT_NOFILE, &limit);
  }

  g_registry = AggregateCreate("Application Aggregate", 1);
  AppSetAggregate(g_registry);

  if (SimCreateObjects(argc, argv) != 0) return 1;
  // Registered before Init, so a failing SimInit still gets the components ended.
  platform::AtExit(AppCoreExit);
  g_registry->Init();
  if (SimInit() != 0) return 1;
  g_simEntered = true;
  return SimMain(argc, argv);
}

void AppCoreExit() {
  if (g_simEntered) {
    g_simEntered = false;
    SimTerm();
  }
  if (g_registry) {
    IAggregate* registry = g_registry;
    // Cleared before the registry is ended, so a second call finds nothing to do.
    g_registry = nullptr;
    registry->End();
    registry->Destroy();
    AppSetAggregate(nullptr);
  }
}

IAggregate* AppCoreAggregate() { return g_registry; }

// Nothing in this build rewrites its own instructions, so the code stays
// read-only and executable; the request is answered as not done.
int AppMakeCodeWritable() { return 0; }
int MakeRangeWritable(void*, unsigned long) { return 0; }
