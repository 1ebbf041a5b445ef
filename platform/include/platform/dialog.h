// Modal dialogs from a template in dialog units. They are drawn in software by
// the platform, the same on every backend (base units 6 x 13 pixels): in a
// window of their own with a display; headless their caption and controls go
// to stderr and PLATFORM_DIALOG_ANSWERS plays the user (docs/headless.md).
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// A picture for a bitmap or icon control: 0xAARRGGBB pixels, rows top-down.
struct DialogImage {
  int width = 0;
  int height = 0;
  std::vector<uint32_t> pixels;
};

enum class DialogControlKind { Button, DefaultButton, Text, Bitmap, Icon };

struct DialogControl {
  int id = -1;
  DialogControlKind kind = DialogControlKind::Button;
  std::string text;
  int x = 0, y = 0, cx = 0, cy = 0;  // dialog units
  bool enabled = true;
  const DialogImage* image = nullptr;  // bitmap and icon controls
};

struct DialogTemplate {
  std::string caption;
  int cx = 0, cy = 0;  // the client area, in dialog units
  std::vector<DialogControl> controls;
};

// The ids of the standard buttons and of the close command.
constexpr int kDialogOk = 1;
constexpr int kDialogCancel = 2;

// Dialog units to pixels: x * 6 / 4 and y * 13 / 8, rounded to nearest.
int DialogUnitsToPixelsX(int units);
int DialogUnitsToPixelsY(int units);

// One scripted answer of a dialog.
struct DialogAnswer {
  enum class Kind { Invalid, Click, Close, SysCommand, Activate, Wait } kind = Kind::Invalid;
  int id = 0;  // Click: the control; SysCommand: the command
};
// "1000" clicks control 1000, "ok" / "cancel" are 1 / 2, "close" the close
// box, "menu16" system command 16, "activate" the program gaining focus,
// "wait" waits for the programs started so far. Case is ignored.
DialogAnswer ParseDialogAnswer(std::string_view word);

class Dialog {
 public:
  Dialog() = default;
  Dialog(const Dialog&) = delete;
  Dialog& operator=(const Dialog&) = delete;
  virtual ~Dialog() = default;

  // Shows the dialog until EndDialog; returns EndDialog's code.
  int RunModal(const DialogTemplate& dialogTemplate);
  void EndDialog(int code);

  void SetItemText(int id, std::string_view text);
  std::string ItemText(int id) const;
  void EnableItem(int id, bool enabled);
  bool ItemEnabled(int id) const;
  // Appends an entry to the dialog's system menu (after Close); an empty
  // text is a separator. "&" marks the underlined letter.
  void AppendSystemMenu(int command, std::string_view text);
  // The icon of the window (the window manager shows it).
  void SetIcon(const DialogImage* icon);

 protected:
  virtual void OnInitDialog() {}
  // A button click, Enter (the default button) or Escape (cancel). The
  // default ends the dialog for ok and cancel.
  virtual void OnCommand(int id);
  // Entries of the system menu; the default closes for the Close entry.
  virtual void OnSysCommand(int command);
  virtual void OnSetFocus() {}
  virtual void OnActivateApp(bool /*active*/) {}

 public:
  // The system menu's Close entry.
  static constexpr int kCloseCommand = 0xF060;

  // Internal to the platform: the dialog's state as drawn.
  struct MenuEntry {
    int command;
    std::string text;
  };
  const DialogTemplate& State() const { return state_; }
  const std::vector<MenuEntry>& SystemMenu() const { return menu_; }
  int Focus() const { return focus_; }
  void SetFocusIndex(int index) { focus_ = index; }
  bool Running() const { return running_; }
  void Command(int id) { OnCommand(id); }
  void SysCommand(int command) { OnSysCommand(command); }
  void Activated() {
    OnActivateApp(true);
    OnSetFocus();
  }
  bool TakeChanged() {
    bool c = changed_;
    changed_ = false;
    return c;
  }
  const DialogImage* Icon() const { return icon_; }

 private:
  DialogControl* Find(int id);
  const DialogControl* Find(int id) const;

  DialogTemplate state_;
  std::vector<MenuEntry> menu_;
  const DialogImage* icon_ = nullptr;
  int focus_ = -1;
  int result_ = 0;
  bool running_ = false;
  bool changed_ = false;
};

}  // namespace platform
