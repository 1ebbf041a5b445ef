/*
 * Drives the list through one sequence of adds, inserts and removals, and after the main steps
 * reads the ids back in both directions, so that a broken prev link shows up as well as a broken
 * next link.
 */
#include <vector>

#include <gtest/gtest.h>

#include "cpptools/listhead.h"

namespace {

struct Rec {
  ListNode link;
  int id;
};

std::vector<int> Ids(const ListHead& list) {
  std::vector<int> v;
  // The cast from node to record works because link is the first member of Rec.
  for (ListNode* n = list.first; n; n = n->next) v.push_back(reinterpret_cast<Rec*>(n)->id);
  std::vector<int> back;
  for (ListNode* n = list.last; n; n = n->prev) back.insert(back.begin(), reinterpret_cast<Rec*>(n)->id);
  EXPECT_EQ(v, back);  // both directions agree
  return v;
}

TEST(ListHeadTest, AddRemoveInsert) {
  ListHead list;
  Rec a{{}, 1}, b{{}, 2}, c{{}, 3}, d{{}, 4};
  ListAddTail(&list, &a.link);
  EXPECT_EQ(list.first, &a.link);
  EXPECT_EQ(list.last, &a.link);
  ListAddHead(&list, &b.link);
  ListAddTail(&list, &c.link);
  EXPECT_EQ(Ids(list), (std::vector<int>{2, 1, 3}));
  ListInsertAfter(&list, &c.link, &d.link);  // after the last: becomes last
  EXPECT_EQ(list.last, &d.link);
  // The argument is evaluated first, so c is already unlinked when it goes in after b: 2,1,3,4
  // becomes 2,1,4 and then 2,3,1,4.
  ListInsertAfter(&list, &b.link, ListRemove(&list, &c.link));
  EXPECT_EQ(Ids(list), (std::vector<int>{2, 3, 1, 4}));
  EXPECT_EQ(ListRemove(&list, &b.link), &b.link);
  EXPECT_EQ(b.link.next, nullptr);
  EXPECT_EQ(b.link.prev, nullptr);
  ListRemove(&list, &d.link);
  EXPECT_EQ(Ids(list), (std::vector<int>{3, 1}));
  ListRemove(&list, &a.link);
  ListRemove(&list, &c.link);
  EXPECT_EQ(list.first, nullptr);
  EXPECT_EQ(list.last, nullptr);
}

}  // namespace
