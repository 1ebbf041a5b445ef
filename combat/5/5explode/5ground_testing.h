// Shared by the ground families' tests: a scene task, task definitions read
// from text, fake models of a given radius, and frames run on a fake clock.
#pragma once
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "0active/0active.h"
#include "0math/0math.h"
#include "0task/0task.h"
#include "1model/1model.h"
#include "4sim/4collide.h"
#include "5play/5play.h"
#include "5session/5pending.h"
#include "5session/5session.h"
#include "5tasktype/5tasktype.h"

namespace groundtest {

inline uint32_t g_now = 0;

// Fake models that never reach a zero count (so no cache is asked to free them).
struct FakeModel {
  PboMesh mesh{};
  ModelRecord record{};
  explicit FakeModel(int32_t radius) {
    mesh.radius = radius;
    record.levels = 1;
    record.refs = 1 << 20;
    record.mesh[0] = &mesh;
  }
};

class Scene : public ::testing::Test {
 protected:
  void SetUp() override {
    session_ = std::make_unique<Session>();
    SessionDefaults(session_.get());
    session_->gameMode = 1;
    SessionSetForTests(session_.get());
    TaskPoolInit();
    TaskDefsReset();
    ClusterReset();
    PlayReset();
    CollideReset();
    ActiveReset();
    ActiveSetEnabled(false);
    SchedGameTicks = 0;
    // Destruction waits a random number of ticks: every test draws the same.
    RandomReset();
    SchedSetClock([] { return g_now; }, [](uint32_t ms) { g_now += ms; });
    SchedSetPaused(false);
    play_ = TaskCreate(nullptr, nullptr, 5000, 0);
    PlaySetTaskForTests(play_);
    TaskRunFrame();  // game time runs from the first frame on
  }
  void TearDown() override {
    PlaySetTaskForTests(nullptr);
    TaskEnd(play_);
    TaskPoolInit();
    TaskDefsReset();
    ClusterReset();
    PlayReset();
    CollideReset();
    ActiveReset();
    ActiveSetEnabled(true);
    SchedSetClock(nullptr, nullptr);
    SessionSetForTests(nullptr);
    SchedGameTicks = 0;
  }
  void Defs(const std::string& text) { TaskDefsReadText("MISC\\OBJECT.FLP", text.data(), text.size()); }
  // One scheduler frame: every task runs once and the task lists are rebuilt.
  void Frame(int n = 1) {
    for (int i = 0; i < n; ++i) TaskRunFrame();
  }
  Task* Make(const char* def, const Vec& at, ModelRecord* model = nullptr) {
    Task* t = TaskCreateFromDef(play_, def);
    t->position = at;
    if (model) t->model = model;
    return t;
  }
  int Count(const char* def) const {
    int n = 0;
    for (int k = 0; k < TaskLists.count; ++k) {
      const Task* t = TaskLists.list[0][k];
      if (t->priority != -1 && t->id >= 0 && t->taskDef && std::string(t->taskDef->name) == def) ++n;
    }
    return n;
  }
  Task* Find(const char* def) const {
    for (int k = 0; k < TaskLists.count; ++k) {
      Task* t = TaskLists.list[0][k];
      if (t->priority != -1 && t->id >= 0 && t->taskDef && std::string(t->taskDef->name) == def) return t;
    }
    return nullptr;
  }
  std::unique_ptr<Session> session_;
  Task* play_ = nullptr;
};

}  // namespace groundtest
