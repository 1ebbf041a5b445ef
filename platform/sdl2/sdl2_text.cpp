// Dialog text through SDL2_ttf: DejaVu Sans, as coverage for the platform's
// software drawing (the same pictures on every backend).
#include <SDL_ttf.h>

#include <cstdio>
#include <mutex>
#include <string>

#include "core.h"

namespace platform::internal {
namespace {

// Turns UTF-8 text into a map of 8-bit coverage, and measures its width, with one shared SDL2_ttf
// font. Both entry points fetch the font through Font(), which loads it on first use. Without a
// font, text is neither drawn nor measured.
constexpr const char* kFontPath = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
// A pixel size whose line fits the 13-pixel base unit of the dialogs.
constexpr int kFontPixels = 10;

// Loading is tried once per process; after a failure the message is not repeated and each later
// call returns null.
TTF_Font* Font() {
  static std::once_flag once;
  static TTF_Font* font = nullptr;
  std::call_once(once, [] {
    if (TTF_Init() != 0) {
      std::fprintf(stderr, "platform: no dialog text: %s\n", TTF_GetError());
      return;
    }
    font = TTF_OpenFont(kFontPath, kFontPixels);
    if (!font)
      std::fprintf(stderr, "platform: no dialog text: cannot open %s (%s)\n", kFontPath, TTF_GetError());
    else
      TTF_SetFontHinting(font, TTF_HINTING_NORMAL);
  });
  return font;
}

}  // namespace

bool RenderDialogText(std::string_view text, std::vector<uint8_t>& coverage, int& width, int& height) {
  coverage.clear();
  width = height = 0;
  TTF_Font* font = Font();
  if (!font || text.empty()) return false;
  // A string_view need not end in a zero byte, which the C call relies on.
  std::string s(text);
  SDL_Color white{255, 255, 255, 255};
  SDL_Surface* rendered = TTF_RenderUTF8_Blended(font, s.c_str(), white);
  if (!rendered) return false;
  // A known pixel layout puts alpha in bits 24 to 31, where the loop below reads it.
  SDL_Surface* argb = SDL_ConvertSurfaceFormat(rendered, SDL_PIXELFORMAT_ARGB8888, 0);
  SDL_FreeSurface(rendered);
  if (!argb) return false;
  width = argb->w;
  height = argb->h;
  coverage.resize(static_cast<size_t>(width) * static_cast<size_t>(height));
  SDL_LockSurface(argb);
  for (int y = 0; y < height; ++y) {
    // Rows are stepped by pitch, which may exceed width * 4 bytes.
    const uint32_t* row = reinterpret_cast<const uint32_t*>(static_cast<const uint8_t*>(argb->pixels) + y * argb->pitch);
    for (int x = 0; x < width; ++x) coverage[static_cast<size_t>(y * width + x)] = static_cast<uint8_t>(row[x] >> 24);
  }
  SDL_UnlockSurface(argb);
  SDL_FreeSurface(argb);
  return true;
}

int DialogTextWidth(std::string_view text) {
  TTF_Font* font = Font();
  if (!font || text.empty()) return 0;
  std::string s(text);
  int w = 0, h = 0;
  if (TTF_SizeUTF8(font, s.c_str(), &w, &h) != 0) return 0;
  return w;
}

}  // namespace platform::internal
