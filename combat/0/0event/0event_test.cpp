/*
 * Checks on which tick each queued call fires, and what full and zero-capacity queues do. The
 * fixture gives every test a fresh queue of 4 and an empty log; Tick advances g_tick before the
 * queue, so the first tick is logged as 1, and Record notes that number with the argument and
 * context it was given.
 */
#include "0event/0event.h"

#include <vector>

#include <gtest/gtest.h>

namespace {

struct Fired {
  int tick;
  int32_t argument;
  void* context;
};
std::vector<Fired> g_fired;
int g_tick = 0;

void Record(void* context, int32_t argument, void*) { g_fired.push_back({g_tick, argument, context}); }

class ZfkEventQueue : public ::testing::Test {
 protected:
  void SetUp() override {
    g_fired.clear();
    g_tick = 0;
    EventQueueInit(&queue, 4);
  }
  void TearDown() override { EventQueueFree(&queue); }
  void Tick(int n) {
    for (int i = 0; i < n; ++i) {
      ++g_tick;
      EventQueueTick(&owner, &queue);
    }
  }
  EventQueue queue{};
  int owner = 0;
};

TEST_F(ZfkEventQueue, DelaysRunOneAfterAnother) {
  EventQueuePush(&queue, &Record, 10, 2, nullptr);
  EventQueuePush(&queue, &Record, 20, 0, nullptr);
  EventQueuePush(&queue, &Record, 30, 1, nullptr);
  Tick(8);
  ASSERT_EQ(g_fired.size(), 3u);
  // Delay 2 uses up ticks 1 and 2 and fires on 3; delay 0 fires on 4; delay 1 counts down on 5 and
  // fires on 6.
  EXPECT_EQ(g_fired[0].tick, 3);
  EXPECT_EQ(g_fired[1].tick, 4);
  EXPECT_EQ(g_fired[2].tick, 6);
  EXPECT_EQ(g_fired[0].argument, 10);
  EXPECT_EQ(g_fired[2].argument, 30);
  EXPECT_EQ(g_fired[0].context, &owner);
  EXPECT_EQ(queue.count, 0);
}

TEST_F(ZfkEventQueue, FullQueueDropsTheCall) {
  for (int i = 0; i < 4; ++i) EXPECT_EQ(EventQueuePush(&queue, &Record, i, 0, nullptr), i + 1);
  EXPECT_EQ(EventQueuePush(&queue, &Record, 99, 0, nullptr), 4);
  Tick(10);
  ASSERT_EQ(g_fired.size(), 4u);
  for (const Fired& f : g_fired) EXPECT_NE(f.argument, 99);
}

TEST_F(ZfkEventQueue, CallbackMayPushFollowUps) {
  // Static, because a lambda passed as a plain function pointer cannot capture the queue.
  static EventQueue* q = nullptr;
  q = &queue;
  EventQueuePush(
      &queue,
      [](void* context, int32_t argument, void* data) {
        Record(context, argument, data);
        EventQueuePush(q, &Record, 2, 1, nullptr);
      },
      1, 0, nullptr);
  Tick(4);
  ASSERT_EQ(g_fired.size(), 2u);
  EXPECT_EQ(g_fired[1].argument, 2);
  // The first call fires on tick 1 and its follow-up becomes the head; that one counts down on 2
  // and fires on 3.
  EXPECT_EQ(g_fired[1].tick, 3);
}

TEST_F(ZfkEventQueue, EmptyQueueTicksQuietly) {
  Tick(3);
  EXPECT_TRUE(g_fired.empty());
  EventQueue none{};
  EventQueueInit(&none, 0);
  EXPECT_EQ(EventQueuePush(&none, &Record, 1, 0, nullptr), 0);
  EventQueueTick(nullptr, &none);
  EventQueueFree(&none);
}

}  // namespace
