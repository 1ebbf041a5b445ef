// zfk: the Windows-style entry receives the command line as one string.
#include <string>

#include "5main/5main.h"
#include "platform/entry.h"

int main(int argc, char** argv) {
  std::string commandLine = platform::BuildCommandLine(argc, argv);
  int result = WinMain(nullptr, nullptr, commandLine.data(), 1);
  platform::Exit(result);
}
