// The null backend: no window, no devices. Input comes from the headless
// harness's script, frames stay in memory, boxes answer from the script.
#include "core.h"
#include "platform/clock.h"

namespace platform::internal {
namespace {

class NullBackend final : public Backend {
 public:
  std::string_view Name() const override { return "null"; }
  bool Headless() const override { return true; }

  bool WindowOpen(const WindowDesc& desc) override {
    open_ = true;
    visible_ = desc.visible;
    return true;
  }
  void WindowClose() override { open_ = visible_ = false; }
  void WindowSetTitle(std::string_view) override {}
  void WindowShow(bool show) override { visible_ = open_ && show; }
  bool WindowSetFullscreen(bool) override { return open_; }
  void WindowSetCursorVisible(bool) override {}
  bool WindowIsActive() override { return open_ && visible_; }

  // Nothing arrives from a system here: waiting for an event is sleeping.
  void Pump(std::vector<Event>& out, uint32_t waitMs) override {
    if (out.empty() && waitMs > 0) SleepMs(waitMs);
  }

  void Present(const Surface&, const Rect&) override {}
  std::vector<DisplayMode> Modes() override { return StandardModes(); }

  MsgBoxResult ShowMessageBox(std::string_view caption, std::string_view text,
                              MsgBoxKind kind) override {
    return HeadlessMessageBox(caption, text, kind);
  }

  LockKeys GetLockKeys() override { return locks_; }
  void SetLockKeys(const LockKeys& keys) override { locks_ = keys; }

 private:
  bool open_ = false;
  bool visible_ = false;
  LockKeys locks_;
};

}  // namespace

std::unique_ptr<Backend> CreateNullBackend() { return std::make_unique<NullBackend>(); }

}  // namespace platform::internal
