/*
 * Applies one frame's key presses to a menu text field, changing the label and caret in place.
 * MenuEditApply never calls MenuEditFilter, so keys.typed should already hold the filter's answer,
 * where 0 means refused. The backup pair lets a caller undo a whole edit.
 */
#include "5menu/5menuedit.h"

#include <algorithm>
#include <cstring>

char MenuEditFilter(uint32_t flags, char c) {
  if ((flags & 3) == 2) {
    if (c >= 'a' && c <= 'z') return char(c - 'a' + 'A');
    return c == ' ' ? c : 0;
  }
  return c >= 32 && c <= 122 ? c : 0;
}

MenuEditResult MenuEditApply(const MenuItem& item, char* label, int32_t& caret, const MenuEditKeys& keys,
                             bool (*fits)(const MenuItem& item, const char* text)) {
  if (!keys.lastKey || !label) return kMenuEditNothing;
  const int32_t len = int32_t(std::strlen(label));
  // A caret left outside the text (a label changed by a handler) is put back in.
  if (caret < 0 || caret > len) caret = len;
  const bool* p = keys.pressed;
  // Backspace at the start of a non-empty label ends the frame here instead of falling through to
  // the typed character.
  if (p[kMenuKeyBackspace] && len > 0) {
    if (caret == 0) return kMenuEditNothing;
    // The extra byte moves the terminator too: "ACE" with the caret at 1 shifts "CE" and its 0
    // down, leaving "CE".
    std::memmove(label + caret - 1, label + caret, size_t(len - caret + 1));
    --caret;
    return kMenuEditText;
  }
  if (p[kMenuKeyDelete] && len > 0) {
    if (caret >= len) return kMenuEditNothing;
    std::memmove(label + caret, label + caret + 1, size_t(len - caret));
    return kMenuEditText;
  }
  if (p[kMenuKeyLeft] && caret > 0) {
    if (keys.ctrl) {
      // Spaces go first, then the word: in "RED  ACE" the caret goes from 5 to 3, then 0.
      int32_t c = caret;
      while (c > 0 && uint8_t(label[c - 1]) <= 32) --c;
      while (c > 0 && uint8_t(label[c - 1]) > 32) --c;
      caret = c;
    } else {
      --caret;
    }
    return kMenuEditCaret;
  }
  if (p[kMenuKeyRight] && caret < len) {
    if (keys.ctrl) {
      int32_t c = caret;
      while (c < len && uint8_t(label[c]) > 32) ++c;
      while (c < len && uint8_t(label[c]) <= 32) ++c;
      caret = c;
    } else {
      ++caret;
    }
    return kMenuEditCaret;
  }
  char c = keys.typed;
  if (!c || uint8_t(c) < 32 || len >= item.count) return kMenuEditNothing;
  // The longer text is built aside so that a refusal by fits leaves label and caret untouched.
  char longer[1024];
  if (size_t(len) + 2 > sizeof longer) return kMenuEditNothing;
  std::memcpy(longer, label, size_t(caret));
  longer[caret] = c;
  std::memcpy(longer + caret + 1, label + caret, size_t(len - caret + 1));
  if (fits && !fits(item, longer)) return kMenuEditNothing;
  std::memcpy(label, longer, size_t(len) + 2);
  ++caret;
  return kMenuEditText;
}

std::string MenuEditBackup(const char* label) { return label ? label : ""; }

void MenuEditRestore(char* label, int32_t count, const std::string& backup) {
  if (!label) return;
  // A negative count is taken as 0, which empties the label.
  size_t n = std::min(backup.size(), size_t(count > 0 ? count : 0));
  std::memcpy(label, backup.data(), n);
  label[n] = 0;
}
