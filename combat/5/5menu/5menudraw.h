// The front end's picture: a 24-bit background, decoration tiles or picture
// tiles per 16 x 16 cell, a text layer at twice the resolution averaged down,
// then the cursor and overlays; only the cells that changed are composed and
// converted to the 16-bit screen, once for each of the two flipped pages.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

constexpr int kMenuWidth = 640;
constexpr int kMenuHeight = 480;
constexpr int kMenuCellsX = 40;
constexpr int kMenuCellsY = 30;
constexpr int kMenuCells = kMenuCellsX * kMenuCellsY;
constexpr size_t kMenuPictureBytes = size_t(kMenuWidth) * kMenuHeight * 3;
constexpr size_t kMenuTilesBytes = 256 * 256 * 3;

struct MenuBuffers {
  uint8_t* background;  // 640 x 480 x 3
  uint8_t* backing;
  uint8_t* composed;
  uint8_t* text;    // 1280 x 960
  uint8_t* tiles;   // 256 x 256 x {alpha, red, green, blue}
  uint8_t* sheet;   // picture sheet, 3 bytes a pixel
  int sheetWidth;   // in tiles
  int sheetHeight;
  uint8_t tileMap[kMenuCells];
  uint16_t pictureMap[kMenuCells];
  uint8_t dirty[2][kMenuCells];
  int page;
  uint32_t paletteSum[256];  // red | green << 10 | blue << 20
  uint32_t palettePlain[256];
};
MenuBuffers& MenuDraw();

void MenuBuffersAllocate();
void MenuBuffersRelease();
void MenuPaletteBuild(const uint8_t* palette768);

void MenuMarkDirty(int x, int y, int width, int height);
void MenuDirtyAll();  // both maps
void MenuTextClear(int x, int y, int width, int height);
void MenuPictureClear(int cx, int cy, int cw, int ch);

// Converts the tile sheet's 3-byte pixels to {alpha, red, green, blue}: pure
// green shades are shadows.
void MenuTilesConvert(const uint8_t* rgb);
// A tile map must be exactly one byte per cell; empty on success, else the fault.
std::string MenuTileMapCheck(size_t size);
void MenuTileMapSet(const uint8_t* map);  // null clears
void MenuSheetSet(const uint8_t* rgb, size_t bytes, int widthTiles, int heightTiles);

void MenuBackgroundDither(int redBits, int greenBits, int blueBits);

void MenuComposeOpaque();
void MenuComposeBlend();
void MenuComposeText();
// Converts the current page's dirty cells into a 16-bit surface (5-6-5 or
// 5-5-5 by the green bit count; others write nothing) and switches pages.
void MenuPresentTo(uint16_t* surface, int pitchPixels, int greenBits);
void MenuPresent();    // to the screen's back buffer
void MenuSyncPages();  // visible page copied into the back buffer

int MenuTileOpaqueAt(int x, int y);

// Popups: the screen's decoration dimmed under a popup (tiles below 128 take
// their dimmed copies 128 above), and restored when it closes (the popup's
// own tiles disappear); the changed cells are marked in both maps.
void MenuTilesDim();
void MenuTilesUndim();

// The mouse cursor (24 x 21 pixels of the font image at row 424, column 32 x
// shape: 0 arrow, 1 crosshair centred on the point, -1 none) and up to 20
// overlay bitmaps of palette pixels (0 transparent) that live for one frame;
// the last overlay that replaces the cursor is drawn at the mouse instead.
constexpr int kMenuOverlays = 20;
constexpr int kMenuCursorWidth = 24, kMenuCursorHeight = 21, kMenuCursorImageRow = 424;
void MenuOverlayAdd(int x, int y, int width, int height, const uint8_t* pixels, int rowLength,
                    bool replacesCursor, bool alwaysDirty);
void MenuOverlayClear();
int MenuOverlayCount();
// Before composing: the cells of the last cursor, the new one and the
// overlays are marked to be composed again.
void MenuPointerMark(int shape, int mouseX, int mouseY);
// After the text: the overlays, then the cursor, into the composed picture.
void MenuOverlaysDraw(int shape, int mouseX, int mouseY, const uint8_t* fontPixels, size_t fontPixelCount);

// An 8-bit bar of `value` against `maximum` (w x h, row length w) in the
// menu palette, brighter when lit: for the sliders and fuel bars as overlays.
void MenuBarBitmap(uint8_t* buffer, int width, int height, int value, int maximum, bool lit);
// An 8-bit block of one colour (colour + 160, 8 more when lit, modulo 256).
void MenuFillBitmap(uint8_t* buffer, int width, int height, int colour, bool lit);
