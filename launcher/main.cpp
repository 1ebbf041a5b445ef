// ZFKINSTALL: runs the launcher's dialog; the program ends with it.
#include "launcher.h"

int main() {
  launcher::LauncherDialog dialog;
  dialog.Run();
  return 0;
}
