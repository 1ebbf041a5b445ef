/*
 * Tests the object registry with fake components that count their updates and log their owner's id
 * when destroyed. The fixture remembers the ids it makes, so that its teardown deletes and flushes
 * them whatever the test did. The game clock defined here is the one the object pass reads, so a
 * test sets the step directly.
 */
#include "world/objects.h"

#include <gtest/gtest.h>

#include <vector>

#include "shell/gametime.h"

// The shell's game clock, which the object pass reads.
GameClock g_gameClock;

namespace {

// A fake component: counts its updates and destroys; may delete another object
// when destroyed.
struct Fake {
  ObjComponent base;
  int* updates;
  std::vector<uint32_t>* destroyed;
  uint32_t deleteOnDestroy;
};

void FakeDestroy(ObjComponent* c) {
  // The cast holds because the component is the first member of Fake, so both have the same
  // address.
  auto* f = reinterpret_cast<Fake*>(c);
  f->destroyed->push_back(c->owner->id);
  if (f->deleteOnDestroy) ObjectDelete(f->deleteOnDestroy);
  delete f;
}
double FakeUpdate(ObjComponent* c, double) {
  ++*reinterpret_cast<Fake*>(c)->updates;
  return 0.0;
}
const ObjCompOps kFakeOps = {FakeDestroy, FakeUpdate, nullptr, nullptr};

class Objects : public ::testing::Test {
 protected:
  void TearDown() override {
    // An id that the test itself has already flushed just gives null here.
    for (uint32_t id : made_) ObjectDelete(id);
    ObjectFlushDeleted();
  }
  WorldObject* Make(int slot = 0, uint32_t deleteOnDestroy = 0) {
    uint32_t id = 0;
    WorldObject* o = ObjectNewId(&id);
    made_.push_back(id);
    o->components[slot] = &(new Fake{{&kFakeOps, o}, &updates_, &destroyed_, deleteOnDestroy})->base;
    return o;
  }
  std::vector<uint32_t> made_, destroyed_;
  int updates_ = 0;
};

TEST_F(Objects, IdsWrapPastTheTwentyBitSerialAndSkipZero) {
  uint32_t id = 0, last = 0;
  WorldObject* o = ObjectNewId(&id);
  ObjectDelete(id);
  ObjectFlushDeleted();
  // Run the serial up to the wrap.
  for (uint32_t n = id + 1; n <= 1048575u; ++n) {
    ObjectNewId(&last);
    ObjectDelete(last);
    // Flushing every 4096 rounds keeps about a million dead records from piling up in memory.
    if ((n & 0xFFF) == 0) ObjectFlushDeleted();
  }
  ObjectFlushDeleted();
  EXPECT_EQ(last, 1048575u);
  o = ObjectNewId(&id);
  EXPECT_EQ(id, 1u);
  EXPECT_EQ(o->id, 1u);
  ObjectDelete(id);
  ObjectFlushDeleted();
}

TEST_F(Objects, DeletedObjectsStayFoundUntilTheFlushAndAreQueuedOnce) {
  WorldObject* a = Make(4);
  uint32_t id = a->id;
  EXPECT_EQ(ObjectFind(id), a);
  EXPECT_EQ(ObjectDelete(id), a);
  EXPECT_EQ(ObjectDelete(id), a);  // twice in a frame: the same record
  EXPECT_EQ(ObjectFind(id), a);
  ObjectFlushDeleted();
  EXPECT_EQ(destroyed_, std::vector<uint32_t>{id});  // destroyed once
  EXPECT_EQ(ObjectFind(id), nullptr);
  EXPECT_EQ(ObjectDelete(id), nullptr);
  EXPECT_EQ(ObjectFind(0), nullptr);
}

TEST_F(Objects, ADestroyThatDeletesAnotherObjectIsFlushedInTheSameCall) {
  WorldObject* b = Make();
  // The destroy of a deletes b while the flush is walking its list, so b joins the queue in
  // mid-flush.
  WorldObject* a = Make(0, b->id);
  uint32_t ida = a->id, idb = b->id;
  ObjectDelete(ida);
  ObjectFlushDeleted();
  EXPECT_EQ(destroyed_, (std::vector<uint32_t>{ida, idb}));
  EXPECT_EQ(ObjectFind(idb), nullptr);
}

TEST_F(Objects, APausedPassUpdatesNothingButStillFlushes) {
  Make(0);
  Make(15);
  WorldObject* gone = Make(2);
  g_gameClock.step = 0.0;
  ObjectDelete(gone->id);
  ObjectUpdateAll();
  EXPECT_EQ(updates_, 0);
  EXPECT_EQ(destroyed_.size(), 1u);
  // Negative zero compares equal to 0.0, so it counts as paused too.
  g_gameClock.step = -0.0;
  ObjectUpdateAll();
  EXPECT_EQ(updates_, 0);
  g_gameClock.step = 0.05;
  ObjectUpdateAll();
  EXPECT_EQ(updates_, 2);  // slots 0 and 15 of the two live objects
  g_gameClock.step = 0.0;
}

}  // namespace
