/*
 * Keeps, for each key code, a list of callbacks with context masks, and runs them when the key is
 * dispatched. A hash table maps the code to an element whose entries live in a pool and are
 * chained by index from first, newest first. Installing makes the table when needed; clearing
 * frees it and allows a new start.
 */
#include "gadget/hotkey.h"

#include "cpptools/cppmem.h"
#include "cpptools/hashtab.h"

// A handler runs only if its mask shares a bit with this value, so at 0 none runs.
uint32_t hotkey_context = 0;

namespace {

struct Table {
  HashTable table;
  bool made = false;
};

Table& T() {
  // Made on first use and never deleted, so it also serves calls made during static setup or
  // shutdown.
  static Table* t = new Table;
  return *t;
}

int Hash(const void* key) { return *static_cast<const uint16_t*>(key); }
int Compare(const void* key, const void* element) {
  return int{*static_cast<const uint16_t*>(key)} - int{static_cast<const hotkey_key*>(element)->key};
}

hotkey_entry* Entry(hotkey_key* k, int32_t i) { return static_cast<hotkey_entry*>(ui_pool_item(&k->entries, i)); }

// The key's element, or null; `code` gets the lookup's result.
hotkey_key* Find(uint16_t key, int* code) {
  Table& t = T();
  if (!t.made) {
    *code = kUiNotFound;
    return nullptr;
  }
  void* element = nullptr;
  *code = hash_lookup(&t.table, &key, &element);
  return *code == kHashOk ? static_cast<hotkey_key*>(element) : nullptr;
}

int FreeKey(void* element, void*) {
  auto* k = static_cast<hotkey_key*>(element);
  for (int32_t i = k->first; i >= 0; i = Entry(k, i)->next) cpptools_mem::Free(Entry(k, i)->name);
  ui_pool_clear(&k->entries);
  return 0;
}

}  // namespace

int HotkeyTableInit() {
  Table& t = T();
  if (t.made) return kUiOk;
  int r = hash_init(&t.table, sizeof(hotkey_key), kHotkeyTableSize, Hash, Compare);
  t.made = r == kHashOk;
  return r;
}

void HotkeyTableClear() {
  Table& t = T();
  if (!t.made) return;
  // Names and pools are freed first, while the elements can still be reached through the table.
  hash_iterate(&t.table, FreeKey, nullptr);
  hash_destroy(&t.table);
  t.table = HashTable{};
  t.made = false;
}

int HotkeyInstall(uint16_t key, uint32_t mask, hotkey_fn callback, void* data) {
  if (!callback) return kUiMissing;
  // A key bound before the table was made is not lost.
  int r = HotkeyTableInit();
  if (r != kUiOk) return r;
  hotkey_key* k = Find(key, &r);
  if (!k) {
    if (r != kHashNotFound) return r;
    hotkey_key fresh{key, ui_pool{}, -1};
    if ((r = ui_pool_init(&fresh.entries, sizeof(hotkey_entry), 2)) != kUiOk) return r;
    if ((r = hash_add(&T().table, &fresh)) != kHashOk) {
      ui_pool_clear(&fresh.entries);
      return r;
    }
    // The entry must go into the table's element and not into the local fresh, hence the second
    // lookup.
    k = Find(key, &r);
    if (!k) return r;
  }
  int32_t i;
  if ((r = ui_pool_alloc(&k->entries, &i)) != kUiOk) return r;
  *Entry(k, i) = {mask, callback, data, nullptr, k->first};
  // If no entry could be allocated, a new key stays with first at -1, which dispatch treats as
  // having no handlers.
  k->first = i;
  return kUiOk;
}

int HotkeyRemove(uint16_t key, uint32_t mask, hotkey_fn callback) {
  int r;
  hotkey_key* k = Find(key, &r);
  if (!k) return r == kHashNotFound ? kUiNotFound : r;
  bool removed = false;
  for (int32_t* at = &k->first; *at >= 0;) {
    int32_t i = *at;
    hotkey_entry* e = Entry(k, i);
    // Only the given contexts are taken away: mask 0x3 less 0x1 leaves 0x2, and the entry stays
    // until its mask is 0.
    if (e->callback == callback) e->mask &= ~mask;
    if (e->callback == callback && e->mask == 0) {
      *at = e->next;  // the successor is examined in its turn
      cpptools_mem::Free(e->name);
      ui_pool_free(&k->entries, i);
      removed = true;
    } else {
      at = &e->next;
    }
  }
  return removed ? kUiOk : kUiNotFound;
}

int HotkeyDispatch(uint16_t key) {
  int r;
  hotkey_key* k = Find(key, &r);
  if (!k) return kUiNotFound;
  uint32_t context = hotkey_context;
  for (int32_t i = k->first; i >= 0;) {
    hotkey_entry* e = Entry(k, i);
    // Copied before the call, as the callback may remove its own entry.
    int32_t next = e->next;
    hotkey_fn callback = e->callback;
    void* data = e->data;
    // A callback that returns zero passes the key on to the next entry.
    if ((e->mask & context) && callback(key, context, data)) return kUiOk;
    // A handler may install or remove keys: the table may have moved.
    k = Find(key, &r);
    if (!k) return kUiNotFound;
    if (next >= 0 && k->entries.links[next] != -2) break;  // removed meanwhile
    i = next;
  }
  return kUiNotFound;
}
