// Where zfk starts and ends: the machine is prepared, the command line read,
// the main window made, the root task created, and the message loop runs the
// scheduler until the window is closed or no task is left.
#pragma once

namespace platform {
struct Event;
}

// The command line is upper-cased in place. Returns the program's exit code.
int WinMain(void* instance, void* previousInstance, char* commandLine, int showCommand);

// What the window does with one event: closing it destroys it (which ends the
// program); activation changes reach AppActivate.
void MainWndProc(const platform::Event& event);

// Installs the game modules' hooks (root task, world) before the root task starts.
void GameModulesInstall();

// Losing the foreground closes the screen; regaining it reopens the game's
// screen, or the front end's 640 x 480 one while the menus are shown.
void AppActivate(bool active);
