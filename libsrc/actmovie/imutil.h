// Video formats a frame sink accepts: media types, the bitmap header checks,
// library bitmap types from a header, and the frame copy with integer zoom.
#pragma once
#include <cstdint>

#include "comtools/comtools.h"
#include "g2/canvas.h"

constexpr HRESULT E_INVALIDARG = static_cast<HRESULT>(0x80070057u);
constexpr HRESULT E_UNEXPECTED = static_cast<HRESULT>(0x8000FFFFu);
constexpr HRESULT VFW_E_BADALIGN = static_cast<HRESULT>(0x8004020Eu);
constexpr HRESULT VFW_E_ALREADY_COMMITTED = static_cast<HRESULT>(0x8004020Fu);
constexpr HRESULT VFW_E_BUFFERS_OUTSTANDING = static_cast<HRESULT>(0x80040210u);
constexpr HRESULT VFW_E_NOT_COMMITTED = static_cast<HRESULT>(0x80040211u);
constexpr HRESULT VFW_E_SIZENOTSET = static_cast<HRESULT>(0x80040212u);
constexpr HRESULT VFW_E_SAMPLE_TIME_NOT_SET = static_cast<HRESULT>(0x80040249u);
constexpr HRESULT VFW_E_MEDIA_TIME_NOT_SET = static_cast<HRESULT>(0x80040251u);
constexpr HRESULT VFW_S_NO_STOP_TIME = 0x00040270;

constexpr uint32_t BI_RGB = 0;
constexpr uint32_t BI_BITFIELDS = 3;

struct BitmapInfoHeader {
  uint32_t biSize = 40;
  int32_t biWidth = 0, biHeight = 0;
  uint16_t biPlanes = 1, biBitCount = 0;
  uint32_t biCompression = BI_RGB, biSizeImage = 0;
  int32_t biXPelsPerMeter = 0, biYPelsPerMeter = 0;
  uint32_t biClrUsed = 0, biClrImportant = 0;
};

struct MovieRect {
  int32_t left = 0, top = 0, right = 0, bottom = 0;  // inclusive corners
};

// The video format block: rectangles, rates and the picture header, followed
// by the three colour masks that BI_BITFIELDS headers use.
constexpr uint32_t kVideoInfoHeaderSize = 88;
struct VideoInfoHeader {
  MovieRect rcSource, rcTarget;
  uint32_t dwBitRate = 0, dwBitErrorRate = 0;
  int64_t AvgTimePerFrame = 0;  // 100 ns units
  BitmapInfoHeader bmiHeader;
  uint32_t dwBitMasks[3] = {};
};

struct MovieMediaType {
  GUID majortype{}, subtype{};
  GUID formattype{};
  uint32_t cbFormat = 0;  // bytes of the format block as the filter counts them
  const VideoInfoHeader* pbFormat = nullptr;
};

extern const GUID MEDIATYPE_Video;
extern const GUID FORMAT_VideoInfo;
extern const GUID MEDIASUBTYPE_RGB565;
extern const GUID MEDIASUBTYPE_RGB555;
extern const GUID MEDIASUBTYPE_RGB8;

struct VideoSubtype {
  const GUID* subtype;
  int bits;
  const char* name;
};
// The supported subtypes, ended by the null identifier ("UNKNOWN").
extern const VideoSubtype kVideoSubtypes[];
const VideoSubtype* FindVideoSubtype(const GUID& subtype);

// True when the picture header passes; the first failure is written to the
// debug log.
bool CheckBitmapHeader(const VideoInfoHeader* header);
// 0 when a sink drawing on a canvas of `canvasBits` bits with the display's
// masks (red, green, blue) can take the type.
HRESULT CheckVideoMediaType(const MovieMediaType* type, int canvasBits, const uint32_t displayMasks[3]);
// The header's masks: its bit fields with BI_BITFIELDS, else the defaults of its depth.
void BitmapHeaderMasks(const VideoInfoHeader* header, uint32_t masks[3]);

int BitmapTypeFromBMIHeader(const BitmapInfoHeader* header);
int BitmapFlagsFromBMIHeader(const BitmapInfoHeader* header);
int BitmapBitsPerPixel(const gr_bitmap* bitmap);

// Copy modes.
constexpr int kBlitBottomUp = 1;    // the source's last row first
constexpr int kBlitSkipRows = 2;    // leave the rows between zoomed rows
// Copies a frame into canvas memory at `rect` (inclusive corners), zoomed by
// the whole number that fits, clipped to the canvas.
void BlitVideoFrame(const uint8_t* source, int sourceWidth, int sourceHeight, uint8_t* canvas, int canvasWidth,
                    int canvasHeight, int canvasRow, const MovieRect* rect, int bitsPerPixel, int mode);
