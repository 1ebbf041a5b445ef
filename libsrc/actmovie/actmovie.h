// The movie player: plays a video file into a rectangle of the screen canvas.
// A decode thread on the platform's movie service stands where a renderer
// would: it offers the stream's format to the player's sink, takes buffers
// from the sink's frame allocator and hands every frame to DrawSample; the
// main thread, waiting in Play, shows each frame once, in order.
#pragma once
#include <cstdint>

#include "actmovie/allocator.h"
#include "actmovie/imutil.h"
#include "comtools/comtools.h"

extern const GUID IID_IMovieRendererSink;
extern const GUID IID_IMovieRendererControl;
extern const GUID CLSID_QMVideoRenderer;

// Play flags.
constexpr uint32_t kMoviePlayWait = 0x1;      // until the movie ends or is stopped
constexpr uint32_t kMoviePlayNoInput = 0x2;   // input does not stop it
constexpr uint32_t kMoviePlaySkipRows = 0x4;  // leave the rows between zoomed rows

// States.
constexpr uint8_t kMovieClosed = 0;
constexpr uint8_t kMovieOpen = 1;
constexpr uint8_t kMoviePlaying = 2;

// Options of MoviePlayerCreate: play even while the recorder records or plays back.
constexpr uint32_t kMovieOptPlayWhileRecording = 0x1;

struct IMoviePlayer1 : IUnknown {
  // Opens the file into (x, y, x + width - 1, y + height - 1); -1 sizes take
  // the video's own. 1 on success.
  virtual int Open(const char* file, int x, int y, int width, int height) = 0;
  virtual void Close() = 0;
  virtual int IsOpen() = 0;
  virtual int Play(uint32_t flags) = 0;  // 1 when started
  virtual int Reserved() = 0;            // not implemented: asserts, 0
  virtual void Stop() = 0;
  virtual uint8_t GetState() = 0;
  virtual ~IMoviePlayer1() = default;
};

struct IMovieRendererSink : IUnknown {
  virtual int DrawSample(MovieSample* sample) = 0;  // 0 when the screen could not be locked
  virtual HRESULT SetSourceRect(const MovieRect* rect) = 0;
  virtual HRESULT GetDestRect(MovieRect* out) = 0;
  virtual HRESULT GetSourceRect(MovieRect* out) = 0;
  virtual HRESULT CheckMediaType(const MovieMediaType* type) = 0;
  virtual HRESULT SetMediaType(const MovieMediaType* type) = 0;
  virtual HRESULT Reserved7() = 0;  // 0x00040103
  virtual HRESULT GetAllocator(MovieAllocator** out) = 0;
  virtual HRESULT Reserved9() = 0;  // 0
  virtual HRESULT SetDestRect(const MovieRect* rect) = 0;

 protected:
  ~IMovieRendererSink() = default;
};

// Creates the player and registers it with the registry of `outer` (order
// 4096, after the display device). 0, or E_FAIL.
HRESULT MoviePlayerCreate(IUnknown* outer, uint32_t options);
