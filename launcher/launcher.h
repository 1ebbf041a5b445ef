// ZFKINSTALL: the demo disc's launcher. One dialog from which the combat
// simulator is installed, run and uninstalled, the driver installers are
// started and the readme is shown; each button starts another program.
#pragma once
#include <string>
#include <string_view>

#include "platform/dialog.h"

namespace launcher {

// The installer's key in the local-machine root; read only here.
constexpr const char* kInstallKey = "SOFTWARE\\Pellidor Interactive\\Stormhelm Playable Demo\\1.00.000";

// The size of every path buffer: a longer path starts nothing.
constexpr size_t kPathBuffer = 1024;

// Control ids of dialog 102.
enum : int {
  kRunOrInstall = 1000,
  kDirectX = 1001,
  kUninstall = 1003,
  kReadme = 1004,
  kExit = 1005,
  k3dfxDrivers = 1006,
};

// The system-menu entry's command (ids 16..31 open the about box).
constexpr int kAboutCommand = 16;

// `path`, then a backslash unless it already ends with one, then `name`.
std::string JoinPath(std::string_view path, std::string_view name);

const platform::DialogImage& LauncherIcon(int size);  // 16, 24, 32 or 48
const platform::DialogImage& LauncherBitmap();         // bitmap 133

class LauncherDialog : public platform::Dialog {
 public:
  LauncherDialog();
  int Run();

 protected:
  void OnInitDialog() override;
  void OnCommand(int id) override;
  void OnSysCommand(int command) override;
  void OnSetFocus() override;
  void OnActivateApp(bool active) override;

 private:
  void RefreshInstallState();
  void OnRunOrInstallGame();
  void OnInstallDirectX();
  void OnInstall3dfxDrivers();
  void OnUninstallGame();
  void OnViewReadme();
  // Starts a program; a missing one shows `notFound` in a box "ERROR".
  void Start(std::string_view file, std::string_view parameters, std::string_view directory,
             const char* notFound);

  const platform::DialogImage* icon_;
  bool installed_ = false;
};

class LauncherAboutDialog : public platform::Dialog {
 public:
  int Run();
};

}  // namespace launcher
