// The multiplayer screens: the game list, the host's create-game screen, the
// lobby with its players and team colours, and the loading handshake after
// which every machine starts the network game.
#pragma once
#include <cstdint>
#include <string>

#include "5menu/5menu.h"

MenuScreen* GameListScreen();
MenuScreen* LobbyScreen();
void GameListShow(int32_t* result, Task* menu);
void MenuRefreshGames(int32_t* result, Task* menu);
void GameListJoin(int32_t* result, Task* menu);
void GameListLeave(int32_t* result, Task* menu);
void MenuCreateGame(int32_t* result, Task* menu);
void CreateGameStart(int32_t* result, Task* menu);
void LobbyGo(int32_t* result, Task* menu);
void LobbyBack(int32_t* result, Task* menu);
void LobbyOwnColour(int32_t* result, Task* menu);
void LobbyJoinTeam(int32_t* result, Task* menu);
void LoadWaitBack(int32_t* result, Task* menu);
// A "/M" start: opens the lobby's game and hosts it with the command line's
// settings or joins the first game found there; the caller then shows the
// lobby. False with the reason said when that fails (the game left).
bool LobbyLaunchStart(std::string& why);
// The lobby's rows and status from the player table (the network layer
// calls it whenever the table changed while the menus run).
void LobbyRefresh(int32_t role);
// Whether a team's average kills reached the session's kill limit.
int32_t NetKillLimitReached();
