// The view keys: function keys choose a browse set and step through its
// modes; Insert and Delete step through the tasks of the set; the keypad
// turns the pilot's head.
#include "0active/0active.h"
#include "0kbd/0kbd.h"
#include "3camera/3camera.h"

namespace {

// Indexed by the number of the function key, so kF[1] is F1 and entry 0 is a filler. F11 and F12
// don't continue the run of codes.
constexpr int32_t kF[13] = {0, 0x3B, 0x3C, 0x3D, 0x3E, 0x3F, 0x40, 0x41, 0x42, 0x43, 0x44, 0x57, 0x58};
// Bit 0x80 marks the extended keys: Insert is 0xD2, while 0x52 is keypad 0, which turns the head.
constexpr int32_t kInsert = 0xD2, kDelete = 0xD3;
// Keypad 0..9 and the look direction each selects.
constexpr int32_t kKeypad[10] = {0x52, 0x4F, 0x50, 0x51, 0x4B, 0x4C, 0x4D, 0x47, 0x48, 0x49};
// Read with the same index as kKeypad: keypad 4 selects direction 1 and keypad 1 selects direction
// 4.
constexpr int32_t kKeypadDirection[10] = {0, 4, 5, 6, 1, 2, 3, 7, 8, 9};
constexpr uint32_t kListWeapons = 1u << 8;

// Single hooks may be null, so test one before calling it, as the code below does.
const CameraHooks& H() { return CameraGetHooks(); }

// True once per press. A frame can run several ticks on the same key state, so without the
// first-tick test one press would step a cycle several times.
bool Pressed(int32_t key) { return SchedIsFirstTick() && KeyDown(key) && !KeyWasDown(key); }

// Prepares the padlock fields but doesn't change the mode, so a CameraSetMode follows each call.
// With swapped = 1 the camera stands at the player and looks at the followed task; with 0 it
// stands at the followed task and looks at the player.
void Padlock(CameraState* c, Task* player, int32_t swapped, int32_t keepAbove) {
  TaskHandleSet(&c->partner, player);
  c->padlockSwapped = swapped;
  c->padlockLift = 350;
  c->padlockKeepAbove = keepAbove;
}

// The cycle of the browse sets 3 and 4 (F5, F6) with a player:
// External -> swapped padlock -> plain padlock -> Air Flyby -> External;
// without one External <-> Air Flyby.
void CycleAir(CameraState* c, Task* player, int32_t set) {
  // padlockSwapped keeps its value outside the padlock, so it says which half of the cycle is on
  // only together with the mode.
  const int32_t m = c->viewMode;
  if (player) {
    if (m == VIEW_EXTERNAL) {
      Padlock(c, player, 1, 0);
      CameraSetMode(c, VIEW_PADLOCK, set);
    } else if (m == VIEW_PADLOCK && c->padlockSwapped == 1) {
      Padlock(c, player, 0, 0);
      CameraSetMode(c, VIEW_PADLOCK, set);
    } else if (m == VIEW_PADLOCK) {
      CameraSetMode(c, VIEW_AIR_FLYBY, set);
    } else {
      CameraSetMode(c, VIEW_EXTERNAL, set);
    }
    return;
  }
  // A padlock needs the player as partner, so without one the cycle has just these two modes.
  CameraSetMode(c, m == VIEW_EXTERNAL ? VIEW_AIR_FLYBY : VIEW_EXTERNAL, set);
}

// Sets 5 (F7, with a ground fly-by) and 6 (F8, without).
void CycleGround(CameraState* c, Task* player, int32_t set, bool flyby) {
  const int32_t m = c->viewMode;
  if (player) {
    if (m == VIEW_EXTERNAL) {
      Padlock(c, player, 1, 0);
      CameraSetMode(c, VIEW_PADLOCK, set);
    } else if (m == VIEW_PADLOCK && c->padlockSwapped == 1) {
      // Unlike the air sets, the plain padlock asks for keepAbove here, so the camera at the
      // followed task isn't placed below its aim point.
      Padlock(c, player, 0, 1);
      CameraSetMode(c, VIEW_PADLOCK, set);
    } else if (m == VIEW_PADLOCK && flyby) {
      CameraSetMode(c, VIEW_GROUND_FLYBY, set);
    } else {
      CameraSetMode(c, VIEW_EXTERNAL, set);
    }
    return;
  }
  // With neither a player nor a fly-by there is nothing to step to, and the press enters the
  // current mode again.
  if (!flyby) CameraSetMode(c, m, set);
  else CameraSetMode(c, m == VIEW_EXTERNAL ? VIEW_GROUND_FLYBY : VIEW_EXTERNAL, set);
}

// The set's first press follows the first task found; again, steps the cycle.
void BrowseKey(CameraState* c, Task* player, int32_t key, int32_t set, uint32_t mask,
               void (*cycle)(CameraState*, Task*, int32_t, bool), bool flyby) {
  // The search goes on from the serial of the task followed now, so a first press need not find
  // the lowest serial. If nothing qualifies, mode and set stay as they were.
  if (Pressed(key)) {
    if (c->browseSet != set) {
      if (CameraBrowseByMask(c, mask, 1, 1)) CameraSetMode(c, VIEW_EXTERNAL, set);
    } else {
      cycle(c, player, set, flyby);
    }
  }
  // Tested after the function key, so a set chosen in this call takes Insert and Delete at once.
  // These change the followed task and leave the mode alone.
  if (c->browseSet == set) {
    if (Pressed(kInsert)) CameraBrowseByMask(c, mask, 1, 1);
    if (Pressed(kDelete)) CameraBrowseByMask(c, mask, -1, 1);
  }
}

// Gives CycleAir the signature BrowseKey expects; the fly-by flag has no use in the air cycle.
void CycleAirFlag(CameraState* c, Task* p, int32_t set, bool) { CycleAir(c, p, set); }

bool RangeLiftHeld() { return KeyDown(kRangeLiftKeys[0]) && KeyDown(kRangeLiftKeys[1]); }

// Steps 3 and 4 of a browse among candidates ordered by serial.
template <typename Accept>
int32_t BrowseAmong(CameraState* c, int32_t direction, Accept accept) {
  // One pass over the unsorted list finds two tasks: the nearest serial beyond the current one,
  // and the far end to wrap to. Going up from 11 among 10, 11 and 12 gives next = 12 and first =
  // 10; from 12 there is no next, so 10 wins. With nothing followed, first is taken. A sole
  // candidate that is already followed is chosen again and still returns 1.
  Task* current = TaskHandleGet(&c->followed);
  Task* first = nullptr;
  Task* next = nullptr;
  for (int32_t i = 0; i < TaskLists.count; ++i) {
    Task* t = TaskLists.list[0][i];
    if (!t || t->priority == -1 || !accept(t)) continue;
    const int32_t s = t->defSerial;
    if (direction > 0) {
      if (!first || s < first->defSerial) first = t;
      if (current && s > current->defSerial && (!next || s < next->defSerial)) next = t;
    } else {
      if (!first || s > first->defSerial) first = t;
      if (current && s < current->defSerial && (!next || s > next->defSerial)) next = t;
    }
  }
  Task* result = next ? next : first;
  // Without a candidate the followed handle is left untouched, which callers rely on to keep their
  // view.
  if (!result) return 0;
  TaskHandleSet(&c->followed, result);
  ActiveRecheckAll();
  return 1;
}

void WingmanStep(CameraState* c, int32_t step) {
  const int32_t n = H().wingmanCount ? H().wingmanCount() : 0;
  for (int32_t tries = 0; tries < n; ++tries) {
    // Adding n keeps the remainder from going negative: from slot 0 with step -1 and n = 4 the
    // result is 3. Empty slots are passed over, at most n tries are made, and with n = 0 the loop
    // never reaches the division.
    WingmanBrowseIndex = (WingmanBrowseIndex + step + n) % n;
    if (Task* w = H().wingmanTask ? H().wingmanTask(WingmanBrowseIndex) : nullptr) {
      TaskHandleSet(&c->followed, w);
      return;
    }
  }
}

}  // namespace

// With rangeCheck set, player must not be null, because its position is read. The player itself is
// refused in either case.
int32_t CameraBrowseAccepts(Task* player, Task* t, uint32_t mask, int32_t rangeCheck) {
  if (t == player || !(t->listMask & mask)) return 0;
  if (!rangeCheck) return 1;
  Vec d;
  VecSub(d, t->position, player->position);
  // 1e12 is the square of 1,000,000 units, and a task at exactly that distance still passes.
  // Priority 0 rules a task out only when the range is checked.
  if (VecLengthSq(d) > 1e12 || t->priority == 0) return 0;
  return 1;
}

int32_t CameraBrowseByMask(CameraState* c, uint32_t mask, int32_t direction, int32_t rangeCheck) {
  Task* player = H().player ? H().player() : nullptr;
  // Without a player there is no point to measure from, so the check has to go; holding both lift
  // keys drops it on purpose.
  if (!player || RangeLiftHeld()) rangeCheck = 0;
  return BrowseAmong(c, direction,
                     [&](Task* t) { return CameraBrowseAccepts(player, t, mask, rangeCheck) != 0; });
}

// Candidates are weapons whose target id is the player's id, with no limit on range. A missing
// player or hook returns 0 and changes nothing.
int32_t CameraBrowseIncoming(CameraState* c, int32_t direction) {
  Task* player = H().player ? H().player() : nullptr;
  if (!player || !H().weaponTargetId) return 0;
  return BrowseAmong(c, direction, [&](Task* t) {
    return (t->listMask & kListWeapons) && H().weaponTargetId(t) == player->id;
  });
}

// The counterpart for weapons the player launched, matched by launcher id.
int32_t CameraBrowseOutgoing(CameraState* c, int32_t direction) {
  Task* player = H().player ? H().player() : nullptr;
  if (!player || !H().weaponLauncherId) return 0;
  return BrowseAmong(c, direction, [&](Task* t) {
    return (t->listMask & kListWeapons) && H().weaponLauncherId(t) == player->id;
  });
}

// The order matters: function keys change the set before Insert and Delete are tested for it, and
// what needs a player comes before or after the early return for its absence. The aircraft data in
// a is read once at the start, and later blocks use that same reading.
void CameraKeys(CameraState* c, Task* player) {
  CameraAircraft a{};
  const bool aircraft = player && H().aircraft && H().aircraft(player, &a) && a.head;
  if (player) {
    // 1.
    if (aircraft) {
      for (int32_t k = 0; k < 10; ++k) {
        // Looks at held keys, not fresh presses, so a direction is selected again on each tick.
        // One of the head's own controls counts as keypad 0.
        const bool held = KeyDown(kKeypad[k]) || (k == 0 && a.head->lookControls[4]);
        if (held) CameraSelectLookDirection(player, &a, c, kKeypadDirection[k]);
      }
      // 2.
      CameraHeadSlew(a.head);
    }
    // 3.
    if (Pressed(kF[1])) {
      // The followed task is set before the mode, since enter functions such as those of the chase
      // and fly-by views read it.
      TaskHandleSet(&c->followed, player);
      CameraSetMode(c, VIEW_FORWARD, 0);
    }
    // 4.
    if (Pressed(kF[2])) {
      // F2 alternates: from the virtual cockpit of set 0 it goes to the virtual padlock on the
      // current target, and from there or elsewhere to the plain virtual cockpit.
      if (c->browseSet == 0 && c->viewMode == VIEW_VIRTUAL) {
        TaskHandleSet(&c->partner, a.currentTarget);
        if (!a.currentTarget) TaskHandleClear(&c->partner);
        TaskHandleSet(&c->followed, player);
        if (aircraft) CameraSelectLookDirection(player, &a, c, 0);
        CameraSetMode(c, VIEW_VIRTUAL_PADLOCK, 0);
      } else {
        TaskHandleSet(&c->followed, player);
        TaskHandleClear(&c->partner);
        if (aircraft) CameraSelectLookDirection(player, &a, c, 0);
        CameraSetMode(c, VIEW_VIRTUAL, 0);
      }
      if (aircraft) a.head->snapBlend = 0.0;
    }
    // 5.
    if (c->viewMode == VIEW_VIRTUAL_PADLOCK) {
      // Asks for the aircraft again so that the padlock follows a change of target. If there is no
      // target now, the last partner is kept.
      TaskHandleRefresh(&c->partner);
      CameraAircraft now{};
      if (H().aircraft && H().aircraft(player, &now) && now.currentTarget)
        TaskHandleSet(&c->partner, now.currentTarget);
    }
    // 6.
    if (Pressed(kF[3])) {
      TaskHandleSet(&c->followed, player);
      if (c->browseSet != 1) {
        CameraSetMode(c, VIEW_EXTERNAL, 1);
      } else {
        const int32_t m = c->viewMode;
        CameraSetMode(c, m == VIEW_EXTERNAL ? VIEW_AIR_FLYBY
                         : m == VIEW_AIR_FLYBY ? VIEW_GROUND_FLYBY
                         : m == VIEW_GROUND_FLYBY ? VIEW_EXTERNAL : m, 1);
      }
    }
    // 7.
    if (Pressed(kF[4])) {
      TaskHandleSet(&c->followed, player);
      if (c->browseSet != 2) {
        CameraSetMode(c, VIEW_CHASE, 2);
      } else if (c->viewMode == VIEW_CHASE) {
        CameraSetMode(c, VIEW_BACK, 2);
      } else if (c->viewMode == VIEW_BACK) {
        // Reset on the way in, so the fixed view starts with the first offset even if the last
        // visit ended on the second.
        c->fixedVariant = 0;
        CameraSetMode(c, VIEW_FIXED, 2);
      } else if (c->viewMode == VIEW_FIXED && c->fixedVariant == 0) {
        c->fixedVariant = 1;
        CameraSetMode(c, VIEW_FIXED, 2);
      } else if (c->viewMode == VIEW_FIXED) {
        CameraSetMode(c, VIEW_CHASE, 2);
      } else {
        CameraSetMode(c, c->viewMode, 2);
      }
    }
  }
  // 8.
  if (Pressed(kF[5])) {
    if (c->browseSet != 3) {
      const int32_t n = H().wingmanCount ? H().wingmanCount() : 0;
      for (int32_t slot = 0; slot < n; ++slot) {
        Task* w = H().wingmanTask ? H().wingmanTask(slot) : nullptr;
        if (!w) continue;
        // Remembered so that Insert and Delete go on from this slot. If no slot holds a wingman,
        // the view doesn't change.
        WingmanBrowseIndex = slot;
        TaskHandleSet(&c->followed, w);
        CameraSetMode(c, VIEW_EXTERNAL, 3);
        break;
      }
    } else {
      CycleAir(c, player, 3);
    }
  }
  if (c->browseSet == 3) {
    if (Pressed(kInsert)) WingmanStep(c, 1);
    if (Pressed(kDelete)) WingmanStep(c, -1);
  }
  // 9. - 11.
  BrowseKey(c, player, kF[6], 4, 8, &CycleAirFlag, false);
  BrowseKey(c, player, kF[7], 5, 0x40, &CycleGround, true);
  BrowseKey(c, player, kF[8], 6, 0x84, &CycleGround, false);
  // The blocks after this one search relative to the player or read its orientation, so they can't
  // run without it.
  if (!player) {
    // 17. without a player task.
    if (Pressed(kF[1]) && KeyDown(kKeyControl) && TaskHandleValid(&c->followed))
      CameraSetMode(c, VIEW_FORWARD, 11);
    if (Pressed(kFreeCameraKey) && KeyDown(kKeyControl) && KeyDown(kKeyShift))
      CameraSetMode(c, VIEW_FREE, 11);
    return;
  }
  // 12.
  if (Pressed(kF[9])) {
    if (c->browseSet != 7) {
      // The first press needs an incoming weapon and goes straight to the padlock from the player
      // towards it; later presses go on to the plain padlock, External, Air Flyby and round again.
      if (CameraBrowseIncoming(c, 1)) {
        Padlock(c, player, 1, 0);
        CameraSetMode(c, VIEW_PADLOCK, 7);
      }
    } else {
      const int32_t m = c->viewMode;
      if (m == VIEW_AIR_FLYBY) {
        Padlock(c, player, 1, 0);
        CameraSetMode(c, VIEW_PADLOCK, 7);
      } else if (m == VIEW_PADLOCK && c->padlockSwapped == 1) {
        Padlock(c, player, 0, 0);
        CameraSetMode(c, VIEW_PADLOCK, 7);
      } else if (m == VIEW_PADLOCK) {
        CameraSetMode(c, VIEW_EXTERNAL, 7);
      } else if (m == VIEW_EXTERNAL) {
        CameraSetMode(c, VIEW_AIR_FLYBY, 7);
      } else {
        CameraSetMode(c, m, 7);
      }
    }
  }
  if (c->browseSet == 7) {
    if (Pressed(kInsert)) CameraBrowseIncoming(c, 1);
    if (Pressed(kDelete)) CameraBrowseIncoming(c, -1);
  }
  // 13.
  if (Pressed(kF[10])) {
    if (c->browseSet != 8) {
      // The last weapon the aircraft reports comes first; the search by launcher is the fallback.
      if (aircraft && a.lastWeapon) {
        TaskHandleSet(&c->followed, a.lastWeapon);
        CameraSetMode(c, VIEW_EXTERNAL, 8);
      } else if (CameraBrowseOutgoing(c, 1)) {
        CameraSetMode(c, VIEW_EXTERNAL, 8);
      }
    } else {
      const int32_t m = c->viewMode;
      CameraSetMode(c, m == VIEW_EXTERNAL ? VIEW_FORWARD
                       : m == VIEW_FORWARD ? VIEW_AIR_FLYBY
                       : m == VIEW_AIR_FLYBY ? VIEW_EXTERNAL : m, 8);
    }
  }
  if (c->browseSet == 8) {
    if (Pressed(kInsert)) CameraBrowseOutgoing(c, 1);
    if (Pressed(kDelete)) CameraBrowseOutgoing(c, -1);
  }
  // 14.
  if (Pressed(kF[11])) {
    // The cycle is satellite, padlock from the tower, External on the wind sock, satellite.
    // Without a tower it skips to the sock, and with neither it stays with the satellite.
    Task* tower = H().towerNearest ? H().towerNearest(player) : nullptr;
    Task* sock = H().windNearest ? H().windNearest(player) : nullptr;
    const int32_t m = c->viewMode;
    if (c->browseSet != 9) {
      TaskHandleSet(&c->followed, player);
      CameraSetMode(c, VIEW_SATELLITE, 9);
    } else if (m == VIEW_SATELLITE && tower) {
      TaskHandleSet(&c->followed, tower);
      TaskHandleSet(&c->partner, player);
      c->padlockLift = 2500;
      c->padlockSwapped = 0;
      c->padlockKeepAbove = 1;
      CameraSetMode(c, VIEW_PADLOCK, 9);
      ActiveRecheckAll();
    } else if ((m == VIEW_PADLOCK && sock) || (m != VIEW_EXTERNAL && !tower && sock)) {
      // Starts the orbit from the player's own heading. The External enter function resets only
      // rates, so the value survives the mode change.
      c->external.heading = MathAtan2(player->orientation.m[2][0], player->orientation.m[2][1]);
      TaskHandleSet(&c->followed, sock);
      CameraSetMode(c, VIEW_EXTERNAL, 9);
      ActiveRecheckAll();
    } else if (m != VIEW_EXTERNAL && sock) {
      CameraSetMode(c, m, 9);
    } else {
      TaskHandleSet(&c->followed, player);
      CameraSetMode(c, VIEW_SATELLITE, 9);
    }
  }
  // 15.
  Task* target = aircraft ? a.currentTarget : nullptr;
  if (Pressed(kF[12])) {
    if (c->browseSet != 10) {
      if (target) {
        TaskHandleSet(&c->followed, target);
        CameraSetMode(c, VIEW_EXTERNAL, 10);
        ActiveRecheckAll();
      }
    } else {
      const int32_t m = c->viewMode;
      if (m == VIEW_EXTERNAL) {
        Padlock(c, player, 1, 0);
        CameraSetMode(c, VIEW_PADLOCK, 10);
      } else if (m == VIEW_PADLOCK && c->padlockSwapped == 1) {
        Padlock(c, player, 0, 0);
        CameraSetMode(c, VIEW_PADLOCK, 10);
      } else if (m == VIEW_PADLOCK) {
        CameraSetMode(c, VIEW_EXTERNAL, 10);
      } else {
        CameraSetMode(c, m, 10);
      }
      ActiveRecheckAll();
    }
  }
  // 16.
  if (c->browseSet == 10 && target && TaskHandleValid(&c->followed)) {
    Task* f = TaskHandleGet(&c->followed);
    if (f && target->defSerial != f->defSerial) {
      TaskHandleSet(&c->followed, target);
      ActiveRecheckAll();
    }
  }
  // 17.
  if (Pressed(kF[1]) && KeyDown(kKeyControl) && TaskHandleValid(&c->followed))
    CameraSetMode(c, VIEW_FORWARD, 11);
  // 18.
  if (Pressed(kFreeCameraKey) && KeyDown(kKeyControl) && KeyDown(kKeyShift))
    CameraSetMode(c, VIEW_FREE, 11);
}
