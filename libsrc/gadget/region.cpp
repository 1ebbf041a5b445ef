/*
 * Keeps the tree of screen rectangles and repaints parts of it. A move or an erase becomes a
 * rectangle in the parent's coordinates, is turned into screen coordinates, and is then painted at
 * once or queued while holds are in force. Painting walks the tree from its root in painter's
 * order, shifts the rectangle into the coordinates of the regions it meets and calls their paint
 * callbacks. Holds and pending updates live in one shared state, and the last release drains the
 * queue through the same paint path.
 */
#include "gadget/region.h"

#include "gadget/cursor.h"
#include "gadget/uievent.h"

namespace {

// A slot is on the pending list exactly while its region is set. Clearing the region without
// unlinking the slot would let ui_update_defer reuse a slot that is still linked.
struct PendingUpdate {
  PendingUpdate* next;
  ui_region* region;  // null while the slot is free
  ui_rect rect;       // screen coordinates
};

// Main thread only, as the whole toolkit.
struct RegionState {
  PendingUpdate slots[kUiPendingUpdates] = {};
  PendingUpdate* first = nullptr;  // newest first
  int holds = 0;
};

RegionState& S() {
  static RegionState* s = new RegionState;
  return *s;
}

void Link(ui_region* parent, ui_region* region) {
  // Stops at the first sibling whose depth is not greater, so among equal depths the newcomer goes
  // in front. Going through the address of the link means an empty list and the front place need
  // no case of their own.
  ui_region** at = &parent->first_child;
  while (*at && (*at)->depth > region->depth) at = &(*at)->next_sibling;
  region->next_sibling = *at;
  *at = region;
}

// Leaves region->parent set: ui_region_move links the region again under it.
void Unlink(ui_region* region) {
  if (!region->parent) return;
  for (ui_region** at = &region->parent->first_child; *at; at = &(*at)->next_sibling) {
    if (*at == region) {
      *at = region->next_sibling;
      break;
    }
  }
  region->next_sibling = nullptr;
}

ui_rect Moved(const ui_rect& r, int dx, int dy) {
  return {static_cast<int16_t>(r.x1 + dx), static_cast<int16_t>(r.y1 + dy), static_cast<int16_t>(r.x2 + dx),
          static_cast<int16_t>(r.y2 + dy)};
}

ui_region* RootOf(ui_region* region) {
  while (region->parent) region = region->parent;
  return region;
}

void SetSuppressedTree(ui_region* region, int32_t on) {
  region->suppressed = on;
  for (ui_region* c = region->first_child; c; c = c->next_sibling) SetSuppressedTree(c, on);
}

template <class Test, class Visit>
int Walk(ui_region* region, Test test, Visit visit, int order, int dx, int dy);

// Children from the last (lowest depth) to the first.
template <class Test, class Visit>
int WalkBackwards(ui_region* child, Test test, Visit visit, int order, int dx, int dy) {
  if (!child) return 0;
  // Goes to the end of the sibling list first and walks on the way back, since the list is singly
  // linked from front to back.
  if (int r = WalkBackwards(child->next_sibling, test, visit, order, dx, dy)) return r;
  return Walk(child, test, visit, order, dx, dy);
}

// (dx, dy) takes the caller's rectangle or point into this region's parent's
// coordinates.
template <class Test, class Visit>
int Walk(ui_region* region, Test test, Visit visit, int order, int dx, int dy) {
  if (region->flags & kRegionInactive) return 0;
  const bool pass = test(region, dx, dy);
  // Children measure from this region's corner. A screen rectangle (0,0)-(30,30) reaches the
  // children of a region at 10,10 as (-10,-10)-(20,20).
  const int cdx = dx - region->r->x1, cdy = dy - region->r->y1;
  if (order == kWalkPainter) {
    if (pass)
      if (int r = visit(region, dx, dy)) return r;
    return WalkBackwards(region->first_child, test, visit, order, cdx, cdy);
  }
  for (ui_region* c = region->first_child; c; c = c->next_sibling)
    if (int r = Walk(c, test, visit, order, cdx, cdy)) return r;
  return pass ? visit(region, dx, dy) : 0;
}

struct PaintWalk {
  ui_rect screen;
  ui_region* start;  // regions before it are skipped; null: none are
};

int PaintVisit(ui_region* region, const ui_rect* rect, void* data) {
  auto* w = static_cast<PaintWalk*>(data);
  // Painter's order brings what lies behind first, so visits are ignored until the start region
  // turns up; clearing start lets it and the later ones paint.
  if (w->start) {
    if (region != w->start) return 0;
    w->start = nullptr;
  }
  if ((region->flags & kRegionPaint) && region->paint && !region->suppressed) region->paint(region, rect);
  return 0;
}

}  // namespace

// ---- rectangles

void rect_move(ui_rect* rect, uint32_t delta) { *rect = Moved(*rect, ui_point_x(delta), ui_point_y(delta)); }

bool rect_contains_point(const ui_rect* rect, uint32_t point) {
  int16_t x = ui_point_x(point), y = ui_point_y(point);
  return rect->x1 <= x && x < rect->x2 && rect->y1 <= y && y < rect->y2;
}

bool rect_overlaps(const ui_rect* a, const ui_rect* b) {
  return a->x1 < b->x2 && b->x1 < a->x2 && a->y1 < b->y2 && b->y1 < a->y2;
}

bool rect_intersect(const ui_rect* a, const ui_rect* b, ui_rect* out) {
  if (!rect_overlaps(a, b)) return false;
  *out = {a->x1 > b->x1 ? a->x1 : b->x1, a->y1 > b->y1 ? a->y1 : b->y1, a->x2 < b->x2 ? a->x2 : b->x2,
          a->y2 < b->y2 ? a->y2 : b->y2};
  return true;
}

bool ui_region_contains(const ui_region* region, uint32_t point) { return rect_contains_point(region->r, point); }
bool ui_region_overlaps(const ui_region* region, const ui_rect* rect) { return rect_overlaps(region->r, rect); }

// ---- the tree

int ui_region_create(ui_region* parent, ui_region* region, const ui_rect* rect, int32_t depth,
                     int32_t handles_first, uint32_t flags, ui_paint_fn paint, void* user_data) {
  if (!region || !rect) return kUiMissing;
  static bool first = true;
  if (first) {
    first = false;
    ui_region_reset_updates();
  }
  *region = ui_region{};
  region->rect = *rect;
  // r points into the region itself, so a plain copy of the struct would still refer to the
  // rectangle of the original.
  region->r = &region->rect;
  region->depth = depth;
  region->handles_first = handles_first;
  region->flags = flags;
  region->paint = paint;
  region->user_data = user_data;
  region->abs_x = rect->x1;
  region->abs_y = rect->y1;
  region->parent = parent;
  if (parent) {
    // The parent's own position must be right by now: a corner at 5,5 under a parent at 10,10
    // gives 15,15.
    region->abs_x += parent->abs_x;
    region->abs_y += parent->abs_y;
    Link(parent, region);
  }
  return kUiOk;
}

int ui_region_destroy(ui_region* region, bool repaint) {
  if (!region) return kUiMissing;
  while (ui_release_events(region, kUiAllEvents) == kUiOk) {
  }
  // Erasing comes before unlinking, because the repaint needs the parent to reach the root and the
  // siblings beneath.
  ui_region_hide(region, repaint);
  for (ui_region* child = region->first_child; child;) {
    ui_region* next = child->next_sibling;
    ui_region_destroy(child, repaint);
    child = next;
  }
  Unlink(region);
  region->first_child = nullptr;
  region->parent = nullptr;
  ui_handler_list_free(region);
  // Pending updates and the cursor must not point at a region that is gone.
  for (PendingUpdate& p : S().slots)
    if (p.region == region) p.region = nullptr;
  PendingUpdate** at = &S().first;
  while (*at) {
    if ((*at)->region == nullptr) *at = (*at)->next;
    else at = &(*at)->next;
  }
  ui_cursor_forget_region(region);
  ui_cursor_stack_free(region->cursors);
  region->cursors = nullptr;
  return kUiOk;
}

void ui_region_offset(ui_region* region, int dx, int dy, bool move_rect) {
  if (!region) return;
  region->abs_x += dx;
  region->abs_y += dy;
  if (move_rect) *region->r = Moved(*region->r, dx, dy);
  // Child rectangles are relative to their parent, so below the top just the absolute positions
  // shift.
  for (ui_region* c = region->first_child; c; c = c->next_sibling) ui_region_offset(c, dx, dy, false);
}

int ui_region_move(ui_region* region, int16_t x, int16_t y, int32_t depth) {
  if (!region) return kUiMissing;
  ui_region_hide(region, true);
  ui_region_offset(region, x - region->r->x1, y - region->r->y1, true);
  // A changed depth takes the region out and back in, since Link sorts by depth as it inserts. An
  // unchanged depth keeps the place among equals, where linking again would bring the region in
  // front of them.
  if (depth != region->depth && region->parent) {
    Unlink(region);
    region->depth = depth;
    Link(region->parent, region);
  } else {
    region->depth = depth;
  }
  ui_region_update(region, region->r);
  return kUiOk;
}

void ui_region_hide(ui_region* region, bool repaint) {
  if (!region) return;
  // The mark keeps the region and its subtree out of the repaint, and stops ui_region_paint from
  // starting at the region, so that what lies beneath is drawn. A root has nothing beneath it and
  // gets no repaint.
  SetSuppressedTree(region, 1);
  if (repaint && region->parent) ui_region_update(region, region->r);
  SetSuppressedTree(region, 0);
}

void ui_region_set_suppressed(ui_region* region, bool on) {
  if (region) region->suppressed = on ? 1 : 0;
}

void ui_region_to_root(ui_region* region, const ui_rect* rect, ui_region** root, ui_rect* out) {
  ui_rect r = *rect;
  ui_region* at = region;
  // Each ancestor below the root adds its own corner; the root's corner is
  // the origin of its coordinates.
  for (ui_region* p = region->parent; p && p->parent; p = p->parent) r = Moved(r, p->r->x1, p->r->y1);
  while (at->parent) at = at->parent;
  if (root) *root = at;
  *out = r;
}

void ui_region_screen_rect(const ui_region* region, const ui_rect* rect, ui_rect* out) {
  const ui_region* p = region->parent;
  *out = p ? Moved(*rect, p->abs_x, p->abs_y) : *rect;
}

// ---- walks

int ui_region_walk_rect(ui_region* region, const ui_rect* rect, ui_walk_rect_fn visit, int order, void* data) {
  if (!region || !rect || !visit) return 0;
  const ui_rect base = *rect;
  ui_rect clipped{};
  auto test = [&](ui_region* r, int dx, int dy) {
    const ui_rect t = Moved(base, dx, dy);
    return rect_intersect(r->r, &t, &clipped);
  };
  // The clipped rectangle is computed again at the visit: a child's test in
  // between would have overwritten it.
  auto call = [&](ui_region* r, int dx, int dy) {
    const ui_rect t = Moved(base, dx, dy);
    ui_rect c;
    rect_intersect(r->r, &t, &c);
    return visit(r, &c, data);
  };
  return Walk(region, test, call, order, 0, 0);
}

int ui_region_walk_point(ui_region* region, uint32_t point, ui_walk_point_fn visit, int order, void* data) {
  if (!region || !visit) return 0;
  const int x = ui_point_x(point), y = ui_point_y(point);
  auto at = [&](int dx, int dy) {
    return ui_point_pack(static_cast<int16_t>(x + dx), static_cast<int16_t>(y + dy));
  };
  auto test = [&](ui_region* r, int dx, int dy) { return rect_contains_point(r->r, at(dx, dy)); };
  auto call = [&](ui_region* r, int dx, int dy) { return visit(r, at(dx, dy), data); };
  return Walk(region, test, call, order, 0, 0);
}

// ---- painting and updates

void ui_region_paint(ui_region* region, const ui_rect* screen_rect) {
  if (!region || !screen_rect) return;
  PaintWalk w{*screen_rect, nullptr};
  // The region's rectangle on the screen, from its absolute corner and its size. A region at
  // 20,20-50,50 holds an update 25,25-30,30, so painting starts with it; an update 0,0-30,30
  // reaches outside and is painted from the root up.
  const ui_rect own{static_cast<int16_t>(region->abs_x), static_cast<int16_t>(region->abs_y),
                    static_cast<int16_t>(region->abs_x + region->r->x2 - region->r->x1),
                    static_cast<int16_t>(region->abs_y + region->r->y2 - region->r->y1)};
  const ui_rect& u = *screen_rect;
  // A rectangle inside the region starts at it: what lies behind it is hidden.
  if (!region->suppressed && own.x1 <= u.x1 && own.y1 <= u.y1 && own.x2 >= u.x2 && own.y2 >= u.y2) w.start = region;
  ui_mouse_hide(screen_rect);
  // The walk begins at the root even when painting starts later, because regions in front of this
  // one that overlap the rectangle must be drawn over it again.
  ui_region_walk_rect(RootOf(region), screen_rect, PaintVisit, kWalkPainter, &w);
  ui_mouse_show(screen_rect);
}

void ui_update_defer(ui_region* region, const ui_rect* screen_rect) {
  RegionState& s = S();
  PendingUpdate* slot = nullptr;
  for (PendingUpdate& p : s.slots)
    if (!p.region) {
      slot = &p;
      break;
    }
  if (!slot) return;  // the table is full: the update is lost
  const ui_rect& n = *screen_rect;
  // Coverage counts within one region: with 30,30-40,40 pending, 32,32-35,35 is dropped. A larger
  // newcomer is queued beside the smaller one, which stays.
  for (PendingUpdate* p = s.first; p; p = p->next)
    if (p->region == region && p->rect.x1 <= n.x1 && p->rect.y1 <= n.y1 && p->rect.x2 >= n.x2 && p->rect.y2 >= n.y2)
      return;
  *slot = {s.first, region, n};
  s.first = slot;
}

int ui_region_update(ui_region* region, const ui_rect* rect) {
  if (!region || !rect) return kUiMissing;
  ui_rect screen;
  ui_region_screen_rect(region, rect, &screen);
  if (S().holds > 0) ui_update_defer(region, &screen);
  else ui_region_paint(region, &screen);
  return kUiOk;
}

int ui_hold_updates() {
  ++S().holds;
  return kUiOk;
}

int ui_release_updates(bool draw) {
  RegionState& s = S();
  // Refusing here keeps the count from going below zero, where a later hold would not take effect.
  if (s.holds <= 0) return kUiNotFound;
  if (--s.holds == 0) ui_flush_updates(draw);
  return kUiOk;
}

int ui_flush_updates(bool draw) {
  RegionState& s = S();
  while (PendingUpdate* p = s.first) {
    // The slot is unlinked and freed, with its data copied out, before the paint call. A callback
    // that queues an update thus finds a consistent list, and the loop picks the new entry up.
    s.first = p->next;
    ui_region* region = p->region;
    const ui_rect rect = p->rect;
    p->region = nullptr;
    p->next = nullptr;
    if (draw && region) ui_region_paint(region, &rect);
  }
  return kUiOk;
}

int ui_pending_update_count() {
  int n = 0;
  for (PendingUpdate* p = S().first; p; p = p->next) ++n;
  return n;
}

int ui_hold_count() { return S().holds; }

// Holds are dropped too, so a release meant for an earlier hold then finds none.
void ui_region_reset_updates() { *&S() = RegionState{}; }
