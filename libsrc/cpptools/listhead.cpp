/*
 * Links and unlinks caller-owned nodes in constant time without allocating; where a node has no
 * neighbour on one side, the head's first or last pointer is updated in place of that neighbour's
 * link.
 */
#include "cpptools/listhead.h"

void ListAddHead(ListHead* list, ListNode* node) {
  node->prev = nullptr;
  node->next = list->first;
  if (list->first) list->first->prev = node;
  else list->last = node;
  list->first = node;
}

void ListAddTail(ListHead* list, ListNode* node) {
  node->next = nullptr;
  node->prev = list->last;
  if (list->last) list->last->next = node;
  else list->first = node;
  list->last = node;
}

ListNode* ListRemove(ListHead* list, ListNode* node) {
  if (node->prev) node->prev->next = node->next;
  else list->first = node->next;
  if (node->next) node->next->prev = node->prev;
  else list->last = node->prev;
  // Cleared last, because the lines above still read both links to join the neighbours.
  node->next = node->prev = nullptr;
  return node;
}

void ListInsertAfter(ListHead* list, ListNode* at, ListNode* node) {
  node->prev = at;
  node->next = at->next;
  if (at->next) at->next->prev = node;
  else list->last = node;
  at->next = node;
}
