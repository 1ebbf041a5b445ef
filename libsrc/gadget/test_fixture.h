// Shared by the interface toolkit's tests: no root, no cursor hooks, empty
// input queues, no hot keys and the context word at 1.
#pragma once
#include <gtest/gtest.h>

#include "gadget/hotkey.h"
#include "gadget/uievent.h"
#include "input/inglue.h"
#include "input/kbd.h"
#include "input/mouse.h"
#include "platform/internal.h"

namespace gadget_test {

class UiTest : public ::testing::Test {
 protected:
  void SetUp() override { ResetAll(); }
  void TearDown() override { ResetAll(); }

  static void ResetAll() {
    ui_term();
    ui_set_cursor_hooks(nullptr);
    HotkeyTableClear();
    hotkey_context = 1;
    KbReset();
    MouseReset();
    InputGlueReset();
    platform::internal::ResetForTests();
  }
};

}  // namespace gadget_test
