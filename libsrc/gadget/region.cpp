#include "gadget/region.h"

#include "gadget/uievent.h"

namespace {

void Link(ui_region* parent, ui_region* region) {
  ui_region** at = &parent->first_child;
  while (*at && (*at)->depth > region->depth) at = &(*at)->next_sibling;
  region->next_sibling = *at;
  *at = region;
}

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

}  // namespace

bool rect_contains_point(const ui_rect* rect, uint32_t point) {
  int16_t x = ui_point_x(point), y = ui_point_y(point);
  return rect->x1 <= x && x < rect->x2 && rect->y1 <= y && y < rect->y2;
}

bool ui_region_contains(const ui_region* region, uint32_t point) { return rect_contains_point(region->r, point); }

int ui_region_create(ui_region* parent, ui_region* region, const ui_rect* rect, int32_t depth,
                     int32_t handles_first, uint32_t flags, ui_paint_fn paint, void* user_data) {
  if (!region || !rect) return kUiMissing;
  *region = ui_region{};
  region->rect = *rect;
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
    region->abs_x += parent->abs_x;
    region->abs_y += parent->abs_y;
    Link(parent, region);
  }
  return kUiOk;
}

int ui_region_destroy(ui_region* region, bool repaint) {
  if (!region) return kUiMissing;
  while (ui_release_events(region, 0xFFFFFFFFu) == kUiOk) {
  }
  for (ui_region* child = region->first_child; child;) {
    ui_region* next = child->next_sibling;
    ui_region_destroy(child, repaint);
    child = next;
  }
  Unlink(region);
  region->first_child = nullptr;
  region->parent = nullptr;
  ui_handler_list_free(region);
  return kUiOk;
}
