// For tests: the application object, the window shell and the input libraries
// brought up on the null backend with an input script, as the program does, so
// that scripted keys and mouse records reach the input devices.
#pragma once

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "appcore/application.h"
#include "comtools/comtools.h"
#include "gameshel/gameshel.h"
#include "input/inglue.h"
#include "platform/display.h"
#include "platform/internal.h"

namespace input_test {

class ScriptedShell {
 public:
  ~ScriptedShell() { Stop(); }

  // The script's events come after the first presented frame, when the input
  // sink listens: start-up pumps the window once before that.
  void Start(const std::string& script, const char* title) {
    script_ = std::filesystem::temp_directory_path() /
              ("scripted_shell_" + std::to_string(getpid()) + ".txt");
    std::ofstream(script_) << script;
    setenv("PLATFORM_INPUT_SCRIPT", script_.c_str(), 1);
    platform::internal::ResetForTests();
    registry_ = AggregateCreate("Application Aggregate", 1);
    AppSetAggregate(registry_);
    static char arg0[] = "";
    static char* argv[] = {arg0, nullptr};
    ASSERT_TRUE(WinAppCreate(&IID_IWinApp, registry_, registry_, 1, argv, title, nullptr));
    ASSERT_EQ(GameShellCreate(&IID_IGameShell, registry_, registry_, kShellMouseCapture, nullptr),
              S_OK);
    ASSERT_EQ(InputLibrariesCreate(registry_), S_OK);
    registry_->Init();
    ASSERT_NE(InputGlueInputDevices(), nullptr);
  }

  void PresentFirstFrame() {
    platform::Surface* surface = platform::SurfaceCreate(2, 2, platform::PixelFormat::Rgb565);
    platform::Present(nullptr, surface);
    platform::SurfaceDestroy(surface);
  }

  IAggregate* Registry() const { return registry_; }

  void Stop() {
    if (registry_) {
      registry_->End();
      registry_->Destroy();
      registry_ = nullptr;
    }
    AppSetAggregate(nullptr);
    unsetenv("PLATFORM_INPUT_SCRIPT");
    if (!script_.empty()) std::filesystem::remove(script_);
    script_.clear();
  }

 private:
  IAggregate* registry_ = nullptr;
  std::filesystem::path script_;
};

}  // namespace input_test
