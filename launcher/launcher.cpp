/*
 * Shows a modal dialog whose buttons start installers, the game, its uninstaller and a text viewer
 * as separate programs. One registry key decides whether the game counts as installed; that state
 * is read again when the dialog opens, gains focus or is activated, and before a program is
 * started. A button's command goes through OnCommand to its handler, which builds full paths from
 * the registry, the current directory or the Windows directory and hands them to Start. Start does
 * the launching and reports a missing file in a message box.
 */
#include "launcher.h"

#include <optional>

#include "platform/files.h"
#include "platform/msgbox.h"
#include "platform/process.h"
#include "platform/registry.h"

namespace launcher {
namespace {

using platform::DialogControlKind;

// The first button's text and the disabled uninstall button are only starting values for a machine
// without the game; RefreshInstallState sets both from the registry once the dialog is
// initialised.
platform::DialogTemplate MainTemplate() {
  platform::DialogTemplate t;
  t.caption = "Stormhelm Playable Demo";
  t.cx = 226;
  t.cy = 174;
  auto button = [&](int id, const char* text, int x, int y, bool enabled) {
    t.controls.push_back({id, DialogControlKind::Button, text, x, y, 103, 18, enabled, nullptr});
  };
  button(kRunOrInstall, "Install ZFK Playable Demo", 115, 7, true);
  button(kDirectX, "Install Microsoft DirectX 5.0", 115, 33, true);
  button(k3dfxDrivers, "Install 3Dfx Drivers", 115, 59, true);
  button(kUninstall, "Uninstall ZFK Playable Demo", 115, 85, false);
  button(kReadme, "View README.TXT", 115, 111, true);
  button(kExit, "Exit", 113, 152, true);
  t.controls.push_back({-1, DialogControlKind::Bitmap, "", 17, 8, 80, 159, true, &LauncherBitmap()});
  return t;
}

platform::DialogTemplate AboutTemplate() {
  platform::DialogTemplate t;
  t.caption = "About ZFK Launcher";
  t.cx = 217;
  t.cy = 55;
  t.controls.push_back({-1, DialogControlKind::Icon, "", 11, 17, 0, 0, true, &LauncherIcon(32)});
  t.controls.push_back({-1, DialogControlKind::Text, "Stormhelm Launcher Version 1.0", 40, 10, 129, 8, true, nullptr});
  t.controls.push_back({-1, DialogControlKind::Text, "Starts the demo's installers and the game", 40, 25, 119, 8, true, nullptr});
  t.controls.push_back({platform::kDialogOk, DialogControlKind::DefaultButton, "OK", 178, 7, 32, 14, true, nullptr});
  return t;
}

// A value of the install key, when it is there, not empty and fits the
// path buffer with room for what is added to it. Otherwise nothing is
// started: a program is never looked for under an empty or cut path.
std::optional<std::string> InstallValue(const char* name) {
  std::optional<std::string> v = platform::RegGetString(platform::RegRoot::LocalMachine, kInstallKey, name);
  if (!v || v->empty() || v->size() >= kPathBuffer) return std::nullopt;
  return v;
}

}  // namespace

// Adds a backslash only where one is lacking: "C:\ZFK" and "C:\" with "zfk.exe" give
// "C:\ZFK\zfk.exe" and "C:\zfk.exe". An empty path gives "\zfk.exe", the root of the current
// drive, which is one reason InstallValue refuses empty values.
std::string JoinPath(std::string_view path, std::string_view name) {
  std::string out(path);
  if (out.empty() || out.back() != '\\') out += '\\';
  out += name;
  return out;
}

LauncherDialog::LauncherDialog() : icon_(&LauncherIcon(32)) {}

int LauncherDialog::Run() { return RunModal(MainTemplate()); }

int LauncherAboutDialog::Run() { return RunModal(AboutTemplate()); }

void LauncherDialog::OnInitDialog() {
  const char* entry = "&Stormhelm Install Program";  // string 101
  if (*entry) {
    AppendSystemMenu(0, "");
    AppendSystemMenu(kAboutCommand, entry);
  }
  SetIcon(icon_);
  RefreshInstallState();
}

void LauncherDialog::OnSysCommand(int command) {
  // Windows uses the low four bits of a system command itself, so they are masked off before
  // comparing: 0xF012 counts as 0xF010. The menu id must therefore have those bits clear to match.
  if ((command & 0xFFF0) == kAboutCommand) {
    LauncherAboutDialog about;
    about.Run();
    return;
  }
  Dialog::OnSysCommand(command);
}

// An installer or uninstaller started from here runs on its own and may have changed the key by
// the time the user comes back.
void LauncherDialog::OnSetFocus() { RefreshInstallState(); }

void LauncherDialog::OnActivateApp(bool /*active*/) { RefreshInstallState(); }

// Sets the label, the uninstall button and installed_ from a single lookup, so what the user sees
// and what OnRunOrInstallGame does agree.
void LauncherDialog::RefreshInstallState() {
  installed_ = platform::RegKeyExists(platform::RegRoot::LocalMachine, kInstallKey);
  SetItemText(kRunOrInstall, installed_ ? "Run ZFK Playable Demo" : "Install ZFK Playable Demo");
  EnableItem(kUninstall, installed_);
}

void LauncherDialog::OnCommand(int id) {
  switch (id) {
    case kRunOrInstall: OnRunOrInstallGame(); break;
    case kDirectX: OnInstallDirectX(); break;
    case k3dfxDrivers: OnInstall3dfxDrivers(); break;
    case kUninstall: OnUninstallGame(); break;
    case kReadme: OnViewReadme(); break;
    case kExit: EndDialog(platform::kDialogOk); break;
    default: Dialog::OnCommand(id); break;
  }
}

// Only a result of kShellFileNotFound or an overlong argument brings up the message; other
// failures of ShellOpen pass silently.
void LauncherDialog::Start(std::string_view file, std::string_view parameters, std::string_view directory,
                           const char* notFound) {
  // Paths that do not fit the buffers start nothing and count as not found.
  bool fits = file.size() < kPathBuffer && parameters.size() < kPathBuffer && directory.size() < kPathBuffer;
  if (!fits || platform::ShellOpen(file, parameters, directory) == platform::kShellFileNotFound)
    platform::MessageBox("ERROR", notFound, platform::MsgBoxKind::Ok);
}

void LauncherDialog::OnRunOrInstallGame() {
  // The key may have changed since the label was drawn, so the choice between running and
  // installing rests on a fresh lookup.
  RefreshInstallState();
  if (installed_) {
    std::optional<std::string> dest = InstallValue("Destination");
    // The key can exist without a usable destination; the game then counts as installed, yet there
    // is no path to start it from.
    if (!dest) {
      platform::MessageBox("ERROR", "ZFK.EXE not found.", platform::MsgBoxKind::Ok);
      return;
    }
    Start(JoinPath(*dest, "zfk.exe"), "", *dest, "ZFK.EXE not found.");
  } else {
    std::string dir = JoinPath(platform::CurrentDirectory(), "install");
    Start(JoinPath(dir, "setup.exe"), "", dir, "SETUP.EXE not found.");
  }
}

void LauncherDialog::OnInstallDirectX() {
  RefreshInstallState();
  std::string cwd = platform::CurrentDirectory();
  Start(JoinPath(cwd, "directx\\dxsetup.exe"), "install", cwd, "SETUP.EXE not found.");
}

void LauncherDialog::OnInstall3dfxDrivers() {
  RefreshInstallState();
  std::string cwd = platform::CurrentDirectory();
  Start(JoinPath(cwd, "drivers\\grtvgr.exe"), "install", cwd, "SETUP.EXE not found.");
}

void LauncherDialog::OnUninstallGame() {
  RefreshInstallState();
  std::string win = platform::WindowsDirectory();
  std::optional<std::string> log = InstallValue("UnInstall");
  if (!log) {
    platform::MessageBox("ERROR", "ISUNINST.EXE not found.", platform::MsgBoxKind::Ok);
    return;
  }
  // The log's path follows "-f" without a space or quotes. Its short form has no spaces that would
  // split the argument, as "C:\Program Files" would.
  Start(JoinPath(win, "isuninst.exe"), "-f" + platform::ShortPathName(*log), win, "ISUNINST.EXE not found.");
}

void LauncherDialog::OnViewReadme() {
  RefreshInstallState();
  std::string win = platform::WindowsDirectory();
  Start(JoinPath(win, "notepad.exe"), JoinPath(platform::CurrentDirectory(), "readme.txt"), win,
        "NOTEPAD.EXE not found.");
}

}  // namespace launcher
