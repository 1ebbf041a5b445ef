/*
 * Turns queued keyboard and mouse input into ui_event records and offers each one to the grab
 * chain of the current root. A matching grab passes the event into its region, where
 * RegionDispatch walks down the children under the pointer and CallHandlers runs each region's
 * list until one callback takes it. Handlers and grabs sit in ui_pool slots and are chained by
 * index, since a pool's block moves when it grows. The root, the last pointer state and the cursor
 * hooks are shared through S(), so a root must be set before a grab or a dispatch can succeed.
 */
#include "gadget/uievent.h"

#include <cstring>
#include <new>

#include "comtools/comtools.h"
#include "cpptools/cppmem.h"
#include "dispdev/dispdev.h"
#include "gadget/cursor.h"
#include "input/kbd.h"
#include "input/mouse.h"

namespace {

// Main thread only, as the whole toolkit.
struct UiState {
  ui_root* root = nullptr;
  int16_t last_x = 0, last_y = 0;      // the pointer as the poll last saw it
  // The start value of -1 differs from any position on the screen, so the first poll counts the
  // pointer as moved.
  int32_t cursor_x = -1, cursor_y = -1; // where the cursor was last updated
  // While set, ui_poll discards queued motion records and sends a single motion event at its end.
  bool merge = false;
  uint8_t buttons = 0;                  // as the poll last saw them
  // A reference obtained by ui_init and given back by ui_term.
  IDisplayDevice* display = nullptr;
  ui_cursor_hooks hooks{};
};

UiState& S() {
  // Allocated on first use and never freed, so it stays usable while other static objects are
  // destroyed.
  static UiState* s = new UiState;
  return *s;
}

// Taken ends the whole walk. NotTaken ends the walk of the siblings but lets the parent's handlers
// hear the event. Inactive moves on to the next sibling.
enum class Result { Taken, NotTaken, Inactive };

// Items first, then the links; the item area is rounded up so that the links
// stay aligned whatever the element size.
size_t ItemBytes(uint32_t element_size, uint32_t capacity) {
  // Five-byte items with a capacity of 3 need 15 bytes, rounded up to 16, so the links begin at
  // byte 16.
  return (static_cast<size_t>(element_size) * capacity + 3) & ~size_t{3};
}

// On failure the two output pointers stay unset, so callers must check the result before using
// them. The 64-bit product in the size test cannot wrap: it is below 2^31 times 2^33.
bool BlockFor(uint32_t element_size, uint32_t capacity, uint8_t** items, int32_t** links) {
  // Indices are signed 32-bit, and the block's size must not wrap round.
  if (capacity > 0x7FFFFFFFu || static_cast<uint64_t>(capacity) * (uint64_t{element_size} + 4) > (uint64_t{1} << 40))
    return false;
  size_t bytes = ItemBytes(element_size, capacity) + size_t{capacity} * 4;
  auto* block = static_cast<uint8_t*>(cpptools_mem::Alloc(bytes));
  if (!block) return false;
  *items = block;
  *links = reinterpret_cast<int32_t*>(block + ItemBytes(element_size, capacity));
  return true;
}

bool CallHandlers(ui_region* region, ui_event* event) {
  ui_handler_list* list = region->handlers;
  if (!list) return false;
  for (int32_t i = list->first; i >= 0;) {
    // The item is not touched after its callback, because a handler installed from inside may grow
    // the pool and move this memory.
    auto* h = static_cast<ui_handler*>(ui_pool_item(&list->pool, i));
    int32_t next = h->next;  // a callback may remove its own handler
    if ((h->mask & event->type) && h->callback(event, region, h->data)) return true;
    i = next;
  }
  return false;
}

// `point` is in the coordinates of the region's parent.
Result RegionDispatch(ui_region* region, uint32_t point, ui_event* event) {
  if (region->flags & kRegionInactive) return Result::Inactive;
  if (region->handles_first && CallHandlers(region, event)) return Result::Taken;
  // Child rectangles are relative to this region: with its corner at (50, 50), the point (65, 65)
  // becomes (15, 15) for the children.
  uint32_t inner = ui_point_pack(static_cast<int16_t>(ui_point_x(point) - region->r->x1),
                                 static_cast<int16_t>(ui_point_y(point) - region->r->y1));
  for (ui_region* child = region->first_child; child; child = child->next_sibling) {
    if (!ui_region_contains(child, inner)) continue;
    Result r = RegionDispatch(child, inner, event);
    if (r == Result::Taken) return Result::Taken;
    // A child that was under the pointer and declined still hides the siblings after it; only an
    // inactive one lets the loop go on.
    if (r == Result::NotTaken) break;
  }
  if (!region->handles_first && CallHandlers(region, event)) return Result::Taken;
  return Result::NotTaken;
}

// Adds the click bit to every release before dispatching: a left release of 0x4 becomes 0x404. The
// poll sends motion through here too, which has no release bit and passes unchanged.
bool MouseButtonEvent(ui_event* event) {
  for (int i = 0; i < 3; ++i)
    if (event->data & ui_up_bit(i)) event->data |= ui_click_bit(i);
  return ui_dispatch_event(event);
}

}  // namespace

uint32_t ui_event_time(const ui_event* e) {
  return uint32_t{e->detail[0]} | uint32_t{e->detail[1]} << 8 | uint32_t{e->detail[2]} << 16 |
         uint32_t{e->detail[3]} << 24;
}

// Lowest byte first: 1234 is 0x4D2 and is stored as D2 04 00 00.
void ui_event_set_time(ui_event* e, uint32_t ms) {
  for (int i = 0; i < 4; ++i) e->detail[i] = static_cast<uint8_t>(ms >> (8 * i));
}

// ---- ui_pool

int ui_pool_init(ui_pool* pool, uint32_t element_size, uint32_t capacity) {
  if (!pool) return kUiMissing;
  *pool = ui_pool{};
  // The pool has already been reset here, so a failed init leaves an empty pool that ui_pool_alloc
  // refuses and ui_pool_clear accepts.
  if (element_size == 0) return kUiBadId;
  if (!BlockFor(element_size, capacity, &pool->items, &pool->links)) return kUiNoMemory;
  pool->element_size = element_size;
  pool->capacity = capacity;
  return kUiOk;
}

// Moves the slots to a larger block and never shrinks. The old block is freed only after the new
// one is filled, so running out of memory leaves the pool as it was. Indices and the free list
// survive the move, but pointers from ui_pool_item do not.
int ui_pool_grow(ui_pool* pool, uint32_t capacity) {
  if (capacity <= pool->capacity) return kUiOk;
  uint8_t* items;
  int32_t* links;
  if (!BlockFor(pool->element_size, capacity, &items, &links)) return kUiNoMemory;
  if (pool->count) {
    std::memcpy(items, pool->items, static_cast<size_t>(pool->element_size) * pool->count);
    std::memcpy(links, pool->links, sizeof(int32_t) * pool->count);
  }
  // This frees the links as well, since they share the block with the items.
  cpptools_mem::Free(pool->items);
  pool->items = items;
  pool->links = links;
  pool->capacity = capacity;
  return kUiOk;
}

int ui_pool_alloc(ui_pool* pool, int32_t* index) {
  if (!pool || !index || !pool->items) return kUiMissing;
  int32_t i;
  // The slot freed last is reused first, so an index held after its slot was freed may come to
  // name another item.
  if (pool->first_free >= 0) {
    i = pool->first_free;
    pool->first_free = pool->links[i];
  } else {
    if (pool->count == pool->capacity) {
      // Capacity doubles, for example from 4 to 8. Doubling 0x40000000 exceeds the signed index
      // range, and BlockFor turns it down.
      int r = ui_pool_grow(pool, pool->capacity ? pool->capacity * 2 : 1);
      if (r != kUiOk) return r;
    }
    i = static_cast<int32_t>(pool->count++);
  }
  // -2 marks a slot in use; it differs from -1, the end of the free list, and from any index of a
  // next free slot.
  pool->links[i] = -2;
  *index = i;
  return kUiOk;
}

int ui_pool_free(ui_pool* pool, int32_t index) {
  if (!pool) return kUiMissing;
  // The test for -2 also rejects freeing a slot twice, which would otherwise put a loop into the
  // free list.
  if (index < 0 || static_cast<uint32_t>(index) >= pool->count || pool->links[index] != -2) return kUiNotFound;
  pool->links[index] = pool->first_free;
  pool->first_free = index;
  return kUiOk;
}

void ui_pool_clear(ui_pool* pool) {
  if (!pool) return;
  cpptools_mem::Free(pool->items);
  *pool = ui_pool{};
}

void* ui_pool_item(ui_pool* pool, int32_t index) {
  return pool->items + static_cast<size_t>(pool->element_size) * static_cast<uint32_t>(index);
}

// ---- handlers and grabs

int ui_install_handler(ui_region* region, uint32_t mask, ui_handler_fn callback, void* data, int32_t* id) {
  if (!region || !mask || !callback) return kUiMissing;
  if (!region->handlers) {
    auto* list = static_cast<ui_handler_list*>(cpptools_mem::Alloc(sizeof(ui_handler_list)));
    if (!list) return kUiNoMemory;
    // Alloc gives raw memory; the constructor sets first and first_free to -1, the empty state the
    // walks rely on.
    new (list) ui_handler_list;
    if (ui_pool_init(&list->pool, sizeof(ui_handler), 4) != kUiOk) {
      cpptools_mem::Free(list);
      return kUiNoMemory;
    }
    // Attached only once its pool exists, so a failed install never leaves a half-built list on
    // the region.
    region->handlers = list;
  }
  ui_handler_list* list = region->handlers;
  int32_t i;
  int r = ui_pool_alloc(&list->pool, &i);
  if (r != kUiOk) return r;
  *static_cast<ui_handler*>(ui_pool_item(&list->pool, i)) = {mask, callback, data, list->first};
  // New handlers go to the head of the chain and are therefore asked before older ones.
  list->first = i;
  if (id) *id = i;
  return kUiOk;
}

int ui_remove_handler(ui_region* region, int32_t id) {
  if (!region) return kUiMissing;
  ui_handler_list* list = region->handlers;
  if (!list || id < 0) return kUiBadId;
  // `at` points to the link leading to the current handler, either the list head or a previous
  // `next`, so removing the first needs no special case.
  for (int32_t* at = &list->first; *at >= 0;) {
    auto* h = static_cast<ui_handler*>(ui_pool_item(&list->pool, *at));
    if (*at == id) {
      *at = h->next;
      return ui_pool_free(&list->pool, id);
    }
    at = &h->next;
  }
  return kUiNotFound;
}

// Drops all handlers at once, leaving their `data` to whoever installed them.
void ui_handler_list_free(ui_region* region) {
  if (!region || !region->handlers) return;
  ui_pool_clear(&region->handlers->pool);
  cpptools_mem::Free(region->handlers);
  region->handlers = nullptr;
}

// Each call adds a new entry at the head of the chain, even if the region already holds a grab, so
// the latest grab hears events first.
int ui_grab_events(ui_region* region, uint32_t mask) {
  if (!region) return kUiMissing;
  if (!mask) return kUiNotFound;
  ui_root* root = S().root;
  if (!root) return kUiNotFound;
  int32_t i;
  int r = ui_pool_alloc(&root->grabs, &i);
  if (r != kUiOk) return r;
  *static_cast<ui_grab*>(ui_pool_item(&root->grabs, i)) = {region, mask, root->first_grab};
  root->first_grab = i;
  return kUiOk;
}

int ui_release_events(ui_region* region, uint32_t mask) {
  if (!region) return kUiMissing;
  ui_root* root = S().root;
  if (!root || root->first_grab < 0) return kUiNotFound;
  bool found = false;
  uint32_t left = mask;
  // For a plain mask, `left` holds the bits still to release. With two motion grabs and a motion
  // mask, the newer one clears `left` and the older one stays.
  for (int32_t* at = &root->first_grab; *at >= 0 && left;) {
    int32_t i = *at;
    auto* g = static_cast<ui_grab*>(ui_pool_item(&root->grabs, i));
    if (g->region != region) {
      at = &g->next;
      continue;
    }
    found = true;
    uint32_t held = g->mask & left;
    g->mask &= ~left;
    // All bits release every grab of the region, also several of one type.
    if (mask != kUiAllEvents) left &= ~held;
    if (g->mask == 0) {
      *at = g->next;
      ui_pool_free(&root->grabs, i);
    } else {
      at = &g->next;
    }
  }
  // Success means that a grab of the region was met, even if it held none of the asked bits.
  return found ? kUiOk : kUiNotFound;
}

// ---- roots

int ui_root_init(ui_root* root, ui_region* region, gr_cursor* default_cursor) {
  if (!root) return kUiMissing;
  *root = ui_root{};
  root->region = region;
  int r = ui_root_cursor_init(root, default_cursor);
  if (r != kUiOk) return r;
  return ui_pool_init(&root->grabs, sizeof(ui_grab), 5);
}

void ui_set_root(ui_root* root) { S().root = root; }
ui_root* ui_get_root() { return S().root; }

void ui_root_end(ui_root* root) {
  if (!root) return;
  root->region = nullptr;
  ui_cursor_stack_free(root->cursors);
  root->cursors = nullptr;
  root->first_grab = -1;
  ui_pool_clear(&root->grabs);
  // Another root may have become current meanwhile; that one is left in place.
  if (S().root == root) S().root = nullptr;
}

// ---- dispatch

bool ui_dispatch_to_region(ui_event* event, ui_region* region) {
  if (!event || !region) return false;
  const ui_rect* r = region->r;
  // Converts the event's screen position to the coordinates of the region's parent: with r->x1 at
  // 10 and abs_x at 60, an event at x 65 becomes 15.
  uint32_t p = ui_point_pack(static_cast<int16_t>(r->x1 + event->x - region->abs_x),
                             static_cast<int16_t>(r->y1 + event->y - region->abs_y));
  if (rect_contains_point(r, p)) return RegionDispatch(region, p, event) == Result::Taken;
  // Outside its rectangle a region that grabbed the event still hears it,
  // through its own handlers only.
  return CallHandlers(region, event);
}

bool ui_dispatch_event(ui_event* event) {
  ui_root* root = S().root;
  if (!event || !root) return false;
  for (int32_t i = root->first_grab; i >= 0;) {
    auto* g = static_cast<ui_grab*>(ui_pool_item(&root->grabs, i));
    int32_t next = g->next;  // a taker may release its grab
    if ((g->mask & event->type) && ui_dispatch_to_region(event, g->region)) return true;
    i = next;
  }
  return false;
}

// ---- the poll

void ui_make_mouse_event(ui_event* event) {
  if (!event) return;
  // The poll's last position stands in wherever the next call writes nothing.
  int16_t x = S().last_x, y = S().last_y;
  MouseGetPosRecorded(&x, &y);
  *event = ui_event{};
  event->x = x;
  event->y = y;
  event->type = kUiMouseMotion;
  event->data = kUiMoved;
  ui_event_set_time(event, MouseGetTime());
  event->buttons = S().buttons;
}

// Alternates between one key and one mouse record per pass until both queues are empty, then
// updates the cursor if the pointer moved. A key is offered raw and, if nobody takes it, again in
// cooked form.
int ui_poll() {
  UiState& s = S();
  MouseSetVelocity(0, 0);
  MouseGetPosRecorded(&s.last_x, &s.last_y);
  bool keysDone = false, mouseDone = false;
  while (!keysDone || !mouseDone) {
    if (!keysDone) {
      uint16_t raw = KbNextEventRecorded();
      // A low byte of 0xFF means that no key is waiting.
      if ((raw & 0xFF) == 0xFF) {
        keysDone = true;
      } else {
        ui_event e;
        e.x = s.last_x;
        e.y = s.last_y;
        e.type = kUiKey;
        e.data = raw & 0xFF;
        e.detail[0] = static_cast<uint8_t>(raw >> 8);
        // A key taken raw never reaches KbCookKey, so cooking has no effect for it.
        if (!ui_dispatch_event(&e)) {
          uint16_t cooked = 0;
          int real = 0;
          int r = KbCookKey(raw, &cooked, &real);
          if (r != 0) return r;
          if (real) {
            e.data = cooked;
            e.type = kUiCookedKey;
            ui_dispatch_event(&e);
          }
        }
      }
    }
    if (!mouseDone) {
      MouseRecord rec;
      int r = MouseNextEventRecorded(&rec);
      while (r == kMouseOk && s.merge && rec.change == kMouseMotion) r = MouseNextEventRecorded(&rec);
      if (r != kMouseOk) {
        mouseDone = true;
      } else {
        ui_event e;
        e.x = s.last_x = rec.x;
        e.y = s.last_y = rec.y;
        // Everything but pure motion counts as a button event, even a record without change bits.
        e.type = rec.change == kMouseMotion ? kUiMouseMotion : kUiMouseButton;
        e.data = rec.change;
        ui_event_set_time(&e, rec.time);
        e.buttons = s.buttons = rec.buttons;
        MouseButtonEvent(&e);
      }
    }
  }
  // With merging on, each poll sends this motion event, whether or not the pointer moved, and
  // after all queued buttons.
  if (s.merge) {
    ui_event e;
    ui_make_mouse_event(&e);
    ui_dispatch_event(&e);
    s.last_x = e.x;
    s.last_y = e.y;
  }
  if (s.last_x != s.cursor_x || s.last_y != s.cursor_y) {
    if (s.hooks.update) s.hooks.update(s.last_x, s.last_y);
    s.cursor_x = s.last_x;
    s.cursor_y = s.last_y;
  }
  return 0;
}

void ui_flush_events() {
  KbFlush();
  MouseFlush();
  // A release among the dropped records will not arrive, so no button may stay marked as held.
  S().buttons = 0;
}

void ui_set_motion_merge(bool on) {
  // Posting and merging are opposites: while the poll makes its own motion event, the mouse module
  // need not queue any.
  MouseSetPostMotion(!on);
  S().merge = on;
}

// ---- start and end

void ui_set_cursor_hooks(const ui_cursor_hooks* hooks) { S().hooks = hooks ? *hooks : ui_cursor_hooks{}; }

void ui_init(ui_root* root) {
  UiState& s = S();
  // A repeated ui_init keeps the reference it already holds.
  if (!s.display) s.display = AppQuery<IDisplayDevice>(&IID_IDisplayDevice);
  ui_set_root(root);
  s.buttons = 0;
  if (s.hooks.setup) s.hooks.setup();
}

// Runs the takedown hook while the display is still held, then resets everything except the hooks,
// so a later ui_init can use them again.
void ui_term() {
  UiState& s = S();
  if (s.hooks.takedown) s.hooks.takedown();
  if (s.display) s.display->Release();
  ui_cursor_hooks hooks = s.hooks;
  s = UiState{};
  s.hooks = hooks;
  // Matches the reset state, in which merging is off.
  MouseSetPostMotion(true);
}

// Adds no reference, so the pointer must not be used after ui_term unless the caller takes one.
IDisplayDevice* ui_display_device() { return S().display; }
