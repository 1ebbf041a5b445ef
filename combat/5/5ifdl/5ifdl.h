// The AWACS datalink: asked for over the radio, answered by a live AWACS,
// which then calls out hostile aircraft near the player on radio channel 2.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

struct Task;

void IfdlInit();
void IfdlRelease();
void IfdlTick(Task* aircraft);
void IfdlRequest(Task* aircraft);
void IfdlDisconnect(Task* aircraft);
// The contact scan (run by IfdlTick every 512 ticks while linked).
void IfdlContactScan(Task* aircraft);
// Whether a contact is inbound: the player's velocity and the line from the
// contact to the player, both normalised, within 15 degrees.
bool IfdlInbound(const Task* player, const Task* contact);
std::vector<std::string> IfdlKeywords();
