// Text fields of the menus: which typed characters a field takes, and one
// frame's editing keys applied to its label and caret.
#pragma once
#include <cstdint>
#include <string>

#include "5menu/5menu.h"

// The character `c` (as the keyboard gives it, Shift applied) in a field of
// these item flags: a large-font field (flags & 3 == 2) takes letters and
// space only, letters as capitals; any other takes codes 32 to 122. 0: refused.
char MenuEditFilter(uint32_t flags, char c);

constexpr int kMenuKeyBackspace = 0x0E, kMenuKeyTab = 0x0F, kMenuKeyDelete = 0xD3;
constexpr int kMenuKeyLeft = 0xCB, kMenuKeyRight = 0xCD;

struct MenuEditKeys {
  const bool* pressed;  // this frame's presses (258 entries)
  int32_t lastKey;      // the one key held, 0 for none or several
  bool ctrl;
  char typed;  // the last key's character, 0 none
};

enum MenuEditResult { kMenuEditNothing = 0, kMenuEditText = 1, kMenuEditCaret = 2 };

// Applies the first rule that holds: Backspace, Delete, Left, Right (Ctrl:
// by words), then a typed character, refused when the label holds the
// item's count of characters or when `fits` says the longer text would not
// fit the field. `label` holds item.count + 1 bytes.
MenuEditResult MenuEditApply(const MenuItem& item, char* label, int32_t& caret, const MenuEditKeys& keys,
                             bool (*fits)(const MenuItem& item, const char* text));

// The text as editing began, and its return on Esc: at most `count`
// characters go back into the label.
std::string MenuEditBackup(const char* label);
void MenuEditRestore(char* label, int32_t count, const std::string& backup);
