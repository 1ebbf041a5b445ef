// Intrusive doubly linked list; a node begins with {next, previous}.
#pragma once

struct ListNode {
  ListNode* next;
  ListNode* prev;
};

struct ListHead {
  ListNode* first = nullptr;
  ListNode* last = nullptr;
};

void ListAddHead(ListHead* list, ListNode* node);
void ListAddTail(ListHead* list, ListNode* node);
ListNode* ListRemove(ListHead* list, ListNode* node);
void ListInsertAfter(ListHead* list, ListNode* at, ListNode* node);
