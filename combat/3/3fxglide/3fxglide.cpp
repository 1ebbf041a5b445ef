/*
 * Keeps a copy of the card's drawing hooks and hands it out only while RasterGlideActive is set.
 */
#include "3fxglide/3fxglide.h"

#include "3raster/3raster.h"

namespace {
FxGlideHooks g_hooks{};
bool g_set = false;
}  // namespace

void FxSetGlideHooks(const FxGlideHooks* hooks) {
  g_set = hooks != nullptr;
  g_hooks = hooks ? *hooks : FxGlideHooks{};
}

const FxGlideHooks* FxGlide() { return g_set && RasterGlideActive ? &g_hooks : nullptr; }

FxFrameCounts FxCounts{};
