// The application state of zfk: the main window and the switches of the
// command line, the Explorer auto-run policy that is switched off while the
// game runs, and the small cache of "CB" files the model loader shares.
#pragma once
#include <cstdint>

namespace platform {
struct Window;
}

// "/M" with six numbers: started by a lobby. Read by the front end's menu task.
struct LobbyLaunch {
  int32_t given;  // 0 unless "/M" with six numbers was on the command line
  int32_t host;
  int32_t scenario;
  int32_t day;
  int32_t hour;
  int32_t killLimit;
  int32_t gunsOnly;
};

LobbyLaunch& LobbyLaunchGet();

// Clears the lobby flag, sets the full-screen and 3Dfx-allowed flags, then
// reads the already upper-cased command line in place ("WINDOW", "NO3DFX",
// "/M" anywhere in it). False when "/M" is malformed: the program then ends.
bool ParseCommandLine(char* line);

platform::Window* GetMainWindow();
void* GetAppInstance();
bool IsFullScreen();
bool Is3dfxAllowed();

// The last activation state of the application (0 until the first one), and
// the flag that makes the very first activation do nothing.
bool AppIsActive();
void AppSetActive(bool active);
// True once, for the first activation after start.
bool AppTakeFirstActivation();
// True until that first activation has been taken.
bool AppFirstActivationPending();

// Creates the one window: full screen, or a plain window at the size of the
// first front-end screen. False when the platform gives no window.
bool CreateMainWindow(void* instance, const char* title, const char* className, bool fullScreen);
// What destroying the main window does: the window goes and a quit is posted,
// which ends the message loop and the program.
void MainWindowDestroy();
// Lets the window go at the end of the program, with no quit posted.
void MainWindowRelease();

// The policy value is read and set to 0xFF at start, and written back (0x95
// when there was none) at the end; both only when the policy key exists.
void AutoRunPolicySave();
void AutoRunPolicyRestore();
uint32_t AutoRunPolicySaved();

// One cached "CB\<name>.CBX" file shared by the models that name it.
struct CbxFile {
  int32_t recordCount;  // file size / 48
  int32_t refCount;     // 0: the slot is free
  char name[32];        // upper case
  uint8_t* data;        // the whole file
};

constexpr int kCbxSlots = 350;

// Upper-cases `name` in place and returns its file, loading it on first use.
CbxFile* CbxCacheGet(char* name);
void CbxCacheRelease(CbxFile* file);

// Puts the module back into its program-start state (frees the CB cache). For tests.
void AppStateReset();
