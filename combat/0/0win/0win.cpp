#include "0win/0win.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "0error/0error.h"
#include "0file/0file.h"
#include "platform/entry.h"
#include "platform/registry.h"
#include "platform/window.h"

namespace {

constexpr const char* kSource = "../0/0win";
constexpr const char* kPolicyKey =
    "Software\\Microsoft\\Windows\\CurrentVersion\\Policies\\Explorer";
constexpr const char* kPolicyValue = "NoDriveTypeAutoRun";
// Written back at the end when the value could not be read.
constexpr uint32_t kPolicyDefault = 0x95;

struct AppState {
  platform::Window* window = nullptr;
  void* instance = nullptr;
  bool fullScreen = true;
  bool active = false;
  bool firstActivation = true;
  bool allow3dfx = true;
  uint32_t policySaved = kPolicyDefault;
  bool policyArmed = false;  // changed and not yet written back
  LobbyLaunch lobby{};
  CbxFile cbx[kCbxSlots]{};
};

AppState g_app;

int32_t ToInt(const char* text) {
  // The run-time conversion, without its undefined overflow: out-of-range
  // numbers saturate.
  errno = 0;
  long v = std::strtol(text, nullptr, 10);
  if (v > INT32_MAX) return INT32_MAX;
  if (v < INT32_MIN) return INT32_MIN;
  return int32_t(v);
}

void RestoreAtExit() { AutoRunPolicyRestore(); }

}  // namespace

LobbyLaunch& LobbyLaunchGet() { return g_app.lobby; }

bool ParseCommandLine(char* line) {
  g_app.lobby = LobbyLaunch{};
  g_app.fullScreen = true;
  g_app.allow3dfx = true;
  if (!line) return true;
  if (std::strstr(line, "WINDOW")) g_app.fullScreen = false;
  if (std::strstr(line, "NO3DFX")) g_app.allow3dfx = false;
  char* m = std::strstr(line, "/M");
  if (!m) return true;
  // The first number starts three characters after "/M"; a line that ends
  // before that has no numbers at all (and must not be read past its end).
  size_t rest = std::strlen(m);
  if (rest < 3) return false;
  char* numbers[6];
  numbers[0] = m + 3;
  char* p = m + 3;
  for (int blanks = 1; blanks <= 5; ++blanks) {
    char* blank = std::strchr(p, ' ');
    if (!blank) return false;
    *blank = '\0';
    p = blank + 1;
    numbers[blanks] = p;
  }
  LobbyLaunch& l = g_app.lobby;
  l.host = ToInt(numbers[0]);
  l.scenario = ToInt(numbers[1]);
  l.day = ToInt(numbers[2]);
  l.hour = ToInt(numbers[3]);
  l.killLimit = ToInt(numbers[4]);
  l.gunsOnly = ToInt(numbers[5]);
  l.given = 1;
  return true;
}

platform::Window* GetMainWindow() { return g_app.window; }
void* GetAppInstance() { return g_app.instance; }
bool IsFullScreen() { return g_app.fullScreen; }
bool Is3dfxAllowed() { return g_app.allow3dfx; }

bool AppIsActive() { return g_app.active; }
void AppSetActive(bool active) { g_app.active = active; }
bool AppFirstActivationPending() { return g_app.firstActivation; }
bool AppTakeFirstActivation() {
  bool first = g_app.firstActivation;
  g_app.firstActivation = false;
  return first;
}

bool CreateMainWindow(void* instance, const char* title, const char* className, bool fullScreen) {
  (void)className;  // the platform has one kind of window
  platform::WindowDesc desc;
  desc.title = title ? title : "";
  // Windowed, the picture is scaled into the window; its first size is that
  // of the front-end screens.
  desc.width = 640;
  desc.height = 480;
  desc.fullscreen = fullScreen;
  desc.visible = true;
  g_app.instance = instance;
  g_app.window = platform::WindowCreate(desc);
  if (!g_app.window) return false;
  // No system cursor over the game: it draws its own.
  platform::WindowSetCursorVisible(g_app.window, false);
  return true;
}

void MainWindowDestroy() {
  if (g_app.window) {
    platform::WindowDestroy(g_app.window);
    g_app.window = nullptr;
  }
  platform::Event quit;
  quit.type = platform::EventType::Quit;
  platform::PostEvent(quit);
}

void MainWindowRelease() {
  if (!g_app.window) return;
  platform::WindowDestroy(g_app.window);
  g_app.window = nullptr;
}

void AutoRunPolicySave() {
  using platform::RegRoot;
  g_app.policySaved = kPolicyDefault;
  if (!platform::RegKeyExists(RegRoot::CurrentUser, kPolicyKey)) return;
  if (auto v = platform::RegGetDword(RegRoot::CurrentUser, kPolicyKey, kPolicyValue)) {
    g_app.policySaved = *v;
    platform::RegSetDword(RegRoot::CurrentUser, kPolicyKey, kPolicyValue, 0xFF);
  }
  // From here on the value is written back however the program ends: a fatal
  // error must not leave the user's auto-run switched off.
  if (!g_app.policyArmed) {
    g_app.policyArmed = true;
    platform::AtExit(&RestoreAtExit);
  }
}

void AutoRunPolicyRestore() {
  using platform::RegRoot;
  if (!g_app.policyArmed) return;
  g_app.policyArmed = false;
  if (!platform::RegKeyExists(RegRoot::CurrentUser, kPolicyKey)) return;
  platform::RegSetDword(RegRoot::CurrentUser, kPolicyKey, kPolicyValue, g_app.policySaved);
}

uint32_t AutoRunPolicySaved() { return g_app.policySaved; }

CbxFile* CbxCacheGet(char* name) {
  StrUpper(name);
  if (std::strlen(name) >= sizeof(CbxFile::name))
    FatalError(ErrorFormat("CB file name too long: %s", name).c_str(), kSource, __LINE__);
  CbxFile* free = nullptr;
  for (CbxFile& f : g_app.cbx) {
    if (f.refCount == 0) {
      free = &f;
      continue;
    }
    if (std::strcmp(f.name, name) == 0) {
      ++f.refCount;
      return &f;
    }
  }
  // The cache is fixed; the models of one scenario stay well below it.
  if (!free) FatalError("Too many CB files in use", kSource, __LINE__);
  int size = FileSize("CB\\", name, ".CBX");
  auto* data = new uint8_t[size_t(size > 0 ? size : 1)];
  FileRead(data, "CB\\", name, ".CBX", size, 0);
  free->recordCount = size / 48;
  free->refCount = 1;
  std::strcpy(free->name, name);
  free->data = data;
  return free;
}

void CbxCacheRelease(CbxFile* file) {
  if (!file || file->refCount <= 0) return;
  if (--file->refCount == 0) {
    delete[] file->data;
    file->data = nullptr;
  }
}

void AppStateReset() {
  for (CbxFile& f : g_app.cbx) delete[] f.data;
  g_app = AppState{};
}
