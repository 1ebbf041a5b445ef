// Hot keys: cooked key codes bound to handlers, each with a context mask that
// is tested against one global context word. A cooked key that no gadget
// takes is dispatched through this table.
#pragma once
#include <cstdint>

#include "gadget/uievent.h"

using hotkey_fn = bool (*)(uint16_t key, uint32_t context, void* data);

struct hotkey_entry {
  uint32_t mask;
  hotkey_fn callback;
  void* data;
  char* name;  // owned; no handler of this system has one
  int32_t next;
};

struct hotkey_key {
  uint16_t key;
  ui_pool entries;
  int32_t first;
};

// The context word: 1 after start-up; the global keys use the mask 0xFFFF,
// the screens' keys 1.
extern uint32_t hotkey_context;

constexpr int kHotkeyTableSize = 70;

// Makes the table (gadget_init does); 0 or the hash table's error.
int HotkeyTableInit();
// Frees every entry of every key, then the table (gadget_term does).
void HotkeyTableClear();

int HotkeyInstall(uint16_t key, uint32_t mask, hotkey_fn callback, void* data);
int HotkeyRemove(uint16_t key, uint32_t mask, hotkey_fn callback);
int HotkeyDispatch(uint16_t key);
