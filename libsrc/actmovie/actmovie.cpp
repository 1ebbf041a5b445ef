/*
 * Plays a video file on the screen canvas with two threads. Open agrees on a 16-bit format with
 * the sink and sets up the frame buffers; Play then has Run start the sound and the decode thread.
 * Decode fills one sample per frame and gives it to the sink's DrawSample, which copies it to the
 * canvas. In a waiting Play the threads take turns: frameReady_ hands a drawn frame to the main
 * thread, presented_ lets the decoder go on. Stop and Close both end the thread through Halt, and
 * only after that may the video be closed.
 */
#include "actmovie/actmovie.h"

#include <atomic>
#include <string>

#include "appcore/application.h"
#include "dispdev/dispdev.h"
#include "gameshel/gameshel.h"
#include "input/kbd.h"
#include "input/mouse.h"
#include "platform/clock.h"
#include "platform/thread.h"
#include "platform/video.h"
#include "qm/dbglog.h"
#include "qm/reclink.h"
#include "recorder/recorder.h"

const GUID CLSID_QMVideoRenderer = {0x9f711c60, 0x0668, 0x11d0, {0x94, 0xd4, 0x00, 0x00, 0xc0, 0x2b, 0xa9, 0x72}};
const GUID IID_IMovieRendererControl = {0xDF52B6A0, 0x064E, 0x11D0, {0x94, 0xD4, 0x00, 0x00, 0xC0, 0x2B, 0xA9, 0x72}};
const GUID IID_IMovieRendererSink = {0xDF52B6A1, 0x064E, 0x11D0, {0x94, 0xD4, 0x00, 0x00, 0xC0, 0x2B, 0xA9, 0x72}};

namespace {

class MoviePlayer;
MoviePlayer* g_playing = nullptr;  // the registered player, for the shell's Pause query

// Counts its own references, the first being the player's sink_. It points back to the player
// without holding a reference, so the player must outlive it; the player's destructor releases it
// after the decode thread has ended.
class MovieRendererSink final : public IMovieRendererSink, public MovieAllocatorHost {
 public:
  explicit MovieRendererSink(MoviePlayer* player) : player_(player) {}

  HRESULT QueryInterface(const GUID* iid, void** out) override {
    if (!out) return E_FAIL;
    if (IsEqualGUID(iid, &IID_IMovieRendererSink) || IsEqualGUID(iid, &IID_IUnknown)) {
      *out = static_cast<IMovieRendererSink*>(this);
      AddRef();
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  ULONG AddRef() override { return ++refs_; }
  ULONG Release() override {
    if (--refs_ > 0) return refs_;
    if (allocator_) allocator_->Release();
    delete this;
    return 0;
  }

  int DrawSample(MovieSample* sample) override;
  HRESULT SetSourceRect(const MovieRect* rect) override {
    if (!rect) return E_FAIL;
    source_ = *rect;
    UpdateDiffers();
    return S_OK;
  }
  HRESULT GetDestRect(MovieRect* out) override { return out ? (*out = dest_, S_OK) : E_FAIL; }
  HRESULT GetSourceRect(MovieRect* out) override { return out ? (*out = source_, S_OK) : E_FAIL; }
  HRESULT CheckMediaType(const MovieMediaType* type) override;
  // The format block is copied and the stored pointer turned to that copy, because Connect passes
  // a header on its own stack that is gone when it returns.
  HRESULT SetMediaType(const MovieMediaType* type) override {
    if (!type || !type->pbFormat) return E_FAIL;
    format_ = *type->pbFormat;
    type_ = *type;
    type_.pbFormat = &format_;
    hasType_ = true;
    return S_OK;
  }
  HRESULT Reserved7() override { return 0x00040103; }
  // Made at the first request and kept for the sink's lifetime. The sink holds one reference,
  // given back in its Release; the added one belongs to the caller. Success is 0 and a null `out`
  // gives 1, which is no negative HRESULT, so callers must compare with 0.
  HRESULT GetAllocator(MovieAllocator** out) override {
    if (!out) return 1;
    if (!allocator_) allocator_ = new MovieAllocator(this);
    allocator_->AddRef();
    *out = allocator_;
    return 0;
  }
  HRESULT Reserved9() override { return 0; }
  HRESULT SetDestRect(const MovieRect* rect) override {
    if (!rect) return E_FAIL;
    dest_ = *rect;
    UpdateDiffers();
    return S_OK;
  }

  const MovieMediaType* ConnectionType() override { return hasType_ ? &type_ : nullptr; }
  gr_canvas* ScreenCanvas() override { return gr_get_canvas(); }
  MovieAllocator* Allocator() { return allocator_; }
  bool SizesDiffer() const { return differs_; }

 private:
  ~MovieRendererSink() = default;
  // Compares sizes, not positions. The corners are inclusive, so each difference is one less than
  // the size, on both sides alike: source 0..319 and destination 160..479 both give 319 and do not
  // differ.
  void UpdateDiffers() {
    differs_ = !(source_.right - source_.left == dest_.right - dest_.left &&
                 source_.bottom - source_.top == dest_.bottom - dest_.top);
  }

  std::atomic<ULONG> refs_{1};
  MoviePlayer* player_;
  MovieRect dest_, source_;
  bool differs_ = false;
  bool hasType_ = false;
  MovieMediaType type_{};
  VideoInfoHeader format_{};
  MovieAllocator* allocator_ = nullptr;
};

// The part of the player that the registry holds. Its count, not that of IMoviePlayer1, decides
// how long the player lives.
class MoviePlayerMember final : public AggregateMemberBase {
 public:
  explicit MoviePlayerMember(MoviePlayer* owner) : owner_(owner) {}
  ULONG Release() override;
  int Init() override;
  int End() override;

 private:
  MoviePlayer* owner_;
};

class MoviePlayer final : public IMoviePlayer1 {
 public:
  MoviePlayer(IUnknown* outer, uint32_t options) : outer_(outer), options_(options), member_(this) {}
  // Close comes first, as it joins the decode thread, which still uses the allocator and the sink.
  ~MoviePlayer() override {
    Close();
    if (allocator_) allocator_->Release();
    if (sink_) sink_->Release();
    if (g_playing == this) g_playing = nullptr;
  }

  bool Register() {
    static const AggregateDependency kDeps[] = {{2, &IID_IDisplayDevice}, {0, nullptr}};
    const AggregateMemberDesc desc = {&IID_IMoviePlayer1, "IID_IMoviePlayer1", static_cast<IMoviePlayer1*>(this),
                                      &member_, 4096, kDeps};
    return AggregateAdd(outer_, &desc, 1) == S_OK;
  }

  // The three IUnknown methods go to the outer object, so a reference taken on the player keeps
  // the outer object alive and is never counted here.
  HRESULT QueryInterface(const GUID* iid, void** out) override { return outer_->QueryInterface(iid, out); }
  ULONG AddRef() override { return outer_->AddRef(); }
  ULONG Release() override { return outer_->Release(); }

  int Open(const char* file, int x, int y, int width, int height) override;
  void Close() override;
  int IsOpen() override { return state_ == kMovieOpen; }
  int Play(uint32_t flags) override;
  int Reserved() override {
    LogWrite("IMoviePlayer1: operation not implemented", __FILE__, __LINE__);
    return 0;
  }
  void Stop() override;
  uint8_t GetState() override { return state_; }

  // The registry's phases. "Available" means the movie service is there,
  // which it always is once the program runs.
  int Init() {
    available_ = true;
    g_playing = this;
    // The lambda captures nothing and so reaches the player through g_playing, which End and the
    // destructor clear; hence its null test.
    GameShellSetMovieQuery([] { return g_playing && g_playing->state_ == kMoviePlaying; });
    return 0;
  }
  int End() {
    available_ = false;
    Close();
    GameShellSetMovieQuery(nullptr);
    if (g_playing == this) g_playing = nullptr;
    return 0;
  }

  uint32_t PlayFlags() const { return flags_; }
  platform::Event& StopEvent() { return stopEvent_; }
  // Where DrawSample left the frame for the main thread to show.
  void FrameDrawn(const MovieRect& rect) { shown_ = rect; }

 private:
  bool Connect(const platform::VideoInfo& info, std::string* why);
  void Run();
  void Decode();
  void Halt();  // ends the decode thread and the sound

  IUnknown* outer_;
  uint32_t options_;

 public:
  MoviePlayerMember member_;

 private:
  // Changed by Open, Close, Play and Stop, never by the decode thread, which reports its end
  // through ended_ instead.
  std::atomic<uint8_t> state_{kMovieClosed};
  bool available_ = false;
  uint32_t flags_ = 0;
  platform::Event stopEvent_{false};
  platform::Event frameReady_{false};
  platform::Event presented_{false};
  std::atomic<bool> quit_{false};
  std::atomic<bool> ended_{false};
  std::atomic<uint32_t> frameMs_{0};
  // baseMs_ is the movie position a Play starts from; startMs_ is the clock time at which position
  // 0 would have been shown.
  uint32_t startMs_ = 0, baseMs_ = 0;
  std::string path_;
  platform::Video* video_ = nullptr;
  platform::PixelFormat format_ = platform::PixelFormat::Rgb565;
  MovieRendererSink* sink_ = nullptr;
  MovieAllocator* allocator_ = nullptr;
  std::thread thread_;
  platform::SoundDevice* soundDevice_ = nullptr;
  platform::SoundBuffer* sound_ = nullptr;
  // Written by the decode thread in DrawSample and read by the main thread only after frameReady_,
  // which keeps the two apart without a lock.
  MovieRect shown_;
};

// The member lies inside the player, so deleting the owner destroys this object too; nothing of it
// may be touched afterwards, and the result is a plain 0.
ULONG MoviePlayerMember::Release() {
  if (--refs_ > 0) return refs_;
  delete owner_;
  return 0;
}
int MoviePlayerMember::Init() { return owner_->Init(); }
int MoviePlayerMember::End() { return owner_->End(); }

// Runs on the decode thread. It draws on the canvas under the display's lock but shows nothing; a
// display that is absent or cannot be locked gives 0, on which Decode ends its loop.
int MovieRendererSink::DrawSample(MovieSample* sample) {
  IDisplayDevice* display = AppQuery<IDisplayDevice>(&IID_IDisplayDevice);
  if (!display || display->Lock() < 0) {
    if (display) display->Release();
    player_->StopEvent().Set();
    return 0;
  }
  gr_canvas* canvas = gr_get_canvas();
  // With a direct allocator Decode has already written the frame into the canvas, so there is
  // nothing to copy. Otherwise the blit must be told that the rows are bottom-up, as Decode stores
  // them.
  if (!(allocator_ && allocator_->Direct()) && canvas && sample->Bitmap()) {
    const gr_bitmap* bm = sample->Bitmap();
    const int mode = kBlitBottomUp | (player_->PlayFlags() & kMoviePlaySkipRows ? kBlitSkipRows : 0);
    BlitVideoFrame(bm->bits, bm->w, bm->h, canvas->bm.bits, canvas->bm.w, canvas->bm.h, canvas->bm.row, &dest_,
                   BitmapBitsPerPixel(bm), mode);
  }
  // The screen is shown by the main thread: the window service presents only there.
  player_->FrameDrawn(dest_);
  display->Unlock();
  display->Release();
  return 1;
}

// Judges a type against the current canvas depth and the mode's colour masks. Without a canvas the
// depth is given as 0, without a display the masks stay 0.
HRESULT MovieRendererSink::CheckMediaType(const MovieMediaType* type) {
  gr_canvas* canvas = gr_get_canvas();
  IDisplayDevice* display = AppQuery<IDisplayDevice>(&IID_IDisplayDevice);
  DisplayModeInfo info{};
  if (display) {
    display->GetModeInfo(&info);
    display->Release();
  }
  const uint32_t masks[3] = {info.redMask, info.greenMask, info.blueMask};
  return CheckVideoMediaType(type, canvas ? BitmapBitsPerPixel(&canvas->bm) : 0, masks);
}

// Describes the file's frames as a media type, offers it to the sink and sizes the buffers for it.
// On failure `why` gets the text that Open logs, and Open closes the video.
bool MoviePlayer::Connect(const platform::VideoInfo& info, std::string* why) {
  IDisplayDevice* display = AppQuery<IDisplayDevice>(&IID_IDisplayDevice);
  DisplayModeInfo mode{};
  if (display) {
    display->GetModeInfo(&mode);
    display->Release();
  }
  // The service makes 16-bit frames; an 8-bit screen refuses them below.
  const bool is555 = mode.greenMask == 0x03E0;
  format_ = is555 ? platform::PixelFormat::Rgb555 : platform::PixelFormat::Rgb565;
  VideoInfoHeader header;
  header.rcSource = {0, 0, info.width, info.height};
  header.rcTarget = header.rcSource;
  // In units of 100 ns: 25 frames a second give 10000000 * 1 / 25 = 400000.
  header.AvgTimePerFrame = static_cast<int64_t>(10000000.0 * info.rateDen / info.rateNum);
  header.bmiHeader.biWidth = info.width;
  header.bmiHeader.biHeight = info.height;
  header.bmiHeader.biBitCount = 16;
  header.bmiHeader.biCompression = BI_BITFIELDS;
  // Rows are padded to whole 4-byte units: at a width of 321, (5136 + 31) / 32 = 161 units, or 644
  // bytes for 642 bytes of pixels.
  header.bmiHeader.biSizeImage = static_cast<uint32_t>((info.width * 16 + 31) / 32 * 4 * info.height);
  if (is555) {
    header.dwBitMasks[0] = 0x7C00, header.dwBitMasks[1] = 0x03E0, header.dwBitMasks[2] = 0x001F;
  } else {
    header.dwBitMasks[0] = 0xF800, header.dwBitMasks[1] = 0x07E0, header.dwBitMasks[2] = 0x001F;
  }
  MovieMediaType type;
  type.majortype = MEDIATYPE_Video;
  type.subtype = is555 ? MEDIASUBTYPE_RGB555 : MEDIASUBTYPE_RGB565;
  type.formattype = FORMAT_VideoInfo;
  type.cbFormat = kVideoInfoHeaderSize + sizeof header.dwBitMasks;
  type.pbFormat = &header;
  HRESULT hr = sink_->CheckMediaType(&type);
  if (hr != S_OK) {
    *why = LogFormat("the screen does not take its frames (0x%08X)", static_cast<uint32_t>(hr));
    return false;
  }
  sink_->SetMediaType(&type);
  // Rectangles have inclusive corners, so a 320-pixel width ends at 319; Open adds the 1 back when
  // it takes the video's own size.
  MovieRect source{0, 0, info.width - 1, info.height - 1};
  sink_->SetSourceRect(&source);
  // Asked for once and kept over later Opens; only the properties are set anew for each file.
  if (!allocator_ && sink_->GetAllocator(&allocator_) != 0) {
    *why = "no frame allocator";
    return false;
  }
  AllocatorProperties want{2, static_cast<int32_t>(header.bmiHeader.biSizeImage), 1, 0}, got;
  hr = allocator_->SetProperties(&want, &got);
  if (hr != S_OK) {
    *why = LogFormat("frame buffers refused (0x%08X)", static_cast<uint32_t>(hr));
    return false;
  }
  return true;
}

// Replaces whatever movie was open. A file that fails leaves the player closed, while a null name
// or a call before Init returns 0 and leaves the present movie alone.
int MoviePlayer::Open(const char* file, int x, int y, int width, int height) {
  IWinDisplayDevice* device = AppQuery<IWinDisplayDevice>(&IID_IWinDisplayDevice);
  if (!available_ || !file) {
    if (device) device->Release();
    return 0;
  }
  if (device) device->Lock();
  if (!sink_) sink_ = new MovieRendererSink(this);
  Close();
  std::string why;
  video_ = platform::VideoOpen(file, &why);
  platform::VideoInfo info = platform::VideoGetInfo(video_);
  if (!video_ || !Connect(info, &why)) {
    // One line for the user's log; the start-up goes on without the movie.
    LogWrite(LogFormat("MoviePlayer: cannot play \"%s\": %s", file, why.c_str()), __FILE__, __LINE__);
    platform::VideoClose(video_);
    video_ = nullptr;
    if (device) device->Unlock(), device->Release();
    return 0;
  }
  path_ = file;
  MovieRect source;
  sink_->GetSourceRect(&source);
  if (width == -1) width = source.right - source.left + 1;
  if (height == -1) height = source.bottom - source.top + 1;
  // A 320-wide video at x = 160 with width -1 covers 160 to 160 + 320 - 1 = 479.
  MovieRect dest{x, y, x + width - 1, y + height - 1};
  sink_->SetDestRect(&dest);
  ended_ = false;
  baseMs_ = 0;
  state_ = kMovieOpen;
  if (device) device->Unlock(), device->Release();
  return 1;
}

// Halt must precede the releases, because Decode reads from video_ until it is joined. The early
// return lets End and the destructor both call this.
void MoviePlayer::Close() {
  if (state_ == kMovieClosed) return;
  Halt();
  if (sound_) platform::SoundBufferRelease(sound_);
  if (soundDevice_) platform::SoundDeviceClose(soundDevice_);
  sound_ = nullptr;
  soundDevice_ = nullptr;
  platform::VideoClose(video_);
  video_ = nullptr;
  state_ = kMovieClosed;
}

void MoviePlayer::Run() {
  quit_ = false;
  stopEvent_.Reset();
  frameReady_.Reset();
  // Halt sets this event to wake the decoder; a signal left over from the last stop would let the
  // first frame pass without having been shown.
  presented_.Reset();
  // Returning here leaves thread_ not joinable, which is how Play learns that nothing started.
  if (allocator_->Commit() != S_OK) return;
  // The sound is opened at the first Play and kept until Close, so a resumed movie uses the same
  // buffer. If it cannot be opened, the movie plays silently.
  if (!soundDevice_ && platform::VideoGetInfo(video_).hasAudio) {
    platform::SoundDeviceDesc desc;
    soundDevice_ = platform::SoundDeviceOpen(desc);
    std::string why;
    if (soundDevice_) sound_ = platform::VideoAudioBuffer(path_.c_str(), soundDevice_, &why);
    if (soundDevice_ && !sound_)
      LogWrite(LogFormat("MoviePlayer: \"%s\": no sound: %s", path_.c_str(), why.c_str()), __FILE__, __LINE__);
  }
  if (sound_) {
    platform::PcmFormat f = platform::SoundBufferFormat(sound_);
    // Dividing before the frame size is applied keeps the cursor on a whole PCM frame: 1500 ms at
    // 22050 Hz with 4-byte frames is 33075 frames, byte 132300. The 64-bit product cannot
    // overflow, and a position past the sound's end starts no sound.
    uint64_t at = static_cast<uint64_t>(baseMs_) * f.rate / 1000 * platform::PcmFrameBytes(f);
    if (at < platform::SoundBufferBytes(sound_)) {
      platform::SoundBufferSetCursor(sound_, static_cast<uint32_t>(at));
      platform::SoundBufferPlay(sound_, false);
    }
  }
  // Resuming at 4000 ms when the clock reads 100000 gives 96000, so the frame stamped 4040 is due
  // at 100040.
  startMs_ = platform::TimeMs() - baseMs_;
  thread_ = std::thread([this] { Decode(); });
}

// quit_ is set before the decoder is woken; the other way round it could go on to another frame
// and wait again, and the join would not return. Decommit is for a decoder waiting in GetBuffer,
// whose loop ends on any result but S_OK.
void MoviePlayer::Halt() {
  if (thread_.joinable()) {
    quit_ = true;
    presented_.Set();
    allocator_->Decommit();
    thread_.join();
  }
  if (sound_) platform::SoundBufferStop(sound_);
}

// The renderer's streaming side.
void MoviePlayer::Decode() {
  const platform::VideoInfo info = platform::VideoGetInfo(video_);
  while (!quit_) {
    MovieSample* sample = nullptr;
    if (allocator_->GetBuffer(&sample) != S_OK) break;
    gr_bitmap* bm = sample->Bitmap();
    IDisplayDevice* display = nullptr;
    uint8_t* first = nullptr;
    int pitch = 0;
    if (allocator_->Direct()) {
      // The buffer is the screen itself: written under the display's lock.
      display = AppQuery<IDisplayDevice>(&IID_IDisplayDevice);
      if (!display || display->Lock() < 0) {
        if (display) display->Release();
        sample->Release();
        stopEvent_.Set();
        break;
      }
      gr_canvas* canvas = gr_get_canvas();
      first = canvas->bm.bits, pitch = canvas->bm.row;
    } else {
      // Frames are kept bottom-up, as the copy to the screen reads them.
      first = bm->bits + static_cast<ptrdiff_t>(bm->h - 1) * bm->row, pitch = -static_cast<int>(bm->row);
    }
    uint32_t ms = 0;
    std::string why;
    platform::VideoRead got = platform::VideoReadFrame(video_, format_, first, pitch, &ms, &why);
    if (display) display->Unlock(), display->Release();
    if (got != platform::VideoRead::Frame) {
      if (!why.empty())
        LogWrite(LogFormat("MoviePlayer: \"%s\" ends early: %s", path_.c_str(), why.c_str()), __FILE__, __LINE__);
      sample->Release();
      // Set before frameReady_, so that the main thread, once woken, sees the end and does not
      // show the last frame again.
      ended_ = true;
      frameReady_.Set();
      break;
    }
    // Milliseconds become 100 ns units: 40 ms is 400000, and at 25 frames a second the frame stops
    // at 800000.
    const int64_t start = static_cast<int64_t>(ms) * 10000;
    const int64_t stop = start + static_cast<int64_t>(10000000.0 * info.rateDen / info.rateNum);
    sample->SetTime(&start, &stop);
    sample->SetActualDataLength(sample->GetSize());
    // Stored before frameReady_ is set, since Play computes the frame's due time from it and Stop
    // takes it as the place to resume.
    frameMs_ = ms;
    const int drawn = sink_->DrawSample(sample);
    sample->Release();
    if (!drawn) break;
    if (flags_ & kMoviePlayWait) {
      // The decoder rests until the main thread has shown this frame, so the canvas is not drawn
      // over before the flip.
      frameReady_.Set();
      presented_.Wait();
    } else {
      // Nobody waits to show the frames: keep the movie's own pace.
      uint32_t due = startMs_ + ms, now = platform::TimeMs();
      if (due > now) std::this_thread::sleep_for(std::chrono::milliseconds(due - now));
    }
  }
}

// With kMoviePlayWait this returns after the movie has ended or been stopped; without it, as soon
// as the decode thread runs. Each way out releases the interfaces taken at the top.
int MoviePlayer::Play(uint32_t flags) {
  IWinApp* app = AppQuery<IWinApp>(&IID_IWinApp);
  IRecorder* recorder = AppQuery<IRecorder>(&IID_IRecorder);
  auto release = [&] {
    if (app) app->Release();
    if (recorder) recorder->Release();
  };
  if (!available_ || !app) return release(), 0;
  if (recorder) {
    // A recording would not hold the movie's timing: such runs have no movie.
    if (!(options_ & kMovieOptPlayWhileRecording) && recorder->GetMode() != kRecorderOff) return release(), 0;
    recorder->Pause();
  }
  // Must be set before Run, because the decode thread reads the flags to choose between waiting
  // for the main thread and pacing itself.
  flags_ = flags;
  stopEvent_.Reset();
  IDisplayDevice* display = AppQuery<IDisplayDevice>(&IID_IDisplayDevice);
  // The decode thread has to lock the display for each frame, so locks held by the caller are
  // dropped here; their number goes back to RestoreLocks at the end.
  const int32_t locks = display ? display->UnlockAll() : 0;
  // Clears input that came before the movie; a key still queued would count as a stop request in
  // the loop's first turn.
  app->AppPumpEvents(kPumpAll, kPumpPending);
  MouseFlush();
  KbFlush();
  int started = 0;
  if (state_ == kMovieOpen && video_) {
    Run();
    if (thread_.joinable()) {
      state_ = kMoviePlaying;
      started = 1;
    }
  }
  if (started && (flags & kMoviePlayWait)) {
    while (state_ == kMoviePlaying) {
      // Input first, after every shown frame, so that a key of the input
      // script's frame N stops the movie before frame N + 1 is shown.
      bool stopRequest = stopEvent_.Wait(0);
      if (!stopRequest) {
        if (!display || display->Lock() < 0) {
          stopRequest = true;
        } else {
          app->AppPumpEvents(kPumpAll, kPumpPending);
          MouseRecord record;
          while (MousePeekEventRecorded(&record) == kMouseOk) {
            // Only the release of a button stops the movie; moves and presses are taken from the
            // queue and dropped.
            if (record.change & (kMouseLeftUp | kMouseRightUp | kMouseMiddleUp)) {
              stopRequest = true;
              MouseFlush();
              break;
            }
            MouseNextEventRecorded(&record);
          }
          if (KbPeekEventRecorded() != kKbNoKey) stopRequest = true;
          display->Unlock();
        }
      }
      if (stopRequest) {
        if (!(flags & kMoviePlayNoInput)) {
          Stop();
          break;
        }
        // Input is taken and forgotten while it may not stop the movie.
        KbFlush();
        MouseFlush();
      }
      // The wait is short so that input is still looked at while the decoder works on a frame.
      if (!frameReady_.Wait(5)) continue;
      if (ended_) {
        Stop();
        break;
      }
      // Shown at its time: the virtual clock jumps there, a real one waits.
      const uint32_t due = startMs_ + frameMs_, now = platform::TimeMs();
      if (due > now) platform::SleepMs(due - now);
      if (display) {
        // A windowed mode pushes the rectangle; a full-screen one shows its
        // drawn page by flipping (its UpdateRect has nothing to push).
        display->UpdateRect(shown_.left, shown_.top, shown_.right + 1, shown_.bottom + 1);
        display->Flip();
      }
      if (sound_) {
        uint32_t play, write;
        platform::SoundBufferGetCursors(sound_, &play, &write);
      }
      presented_.Set();
    }
  }
  // Swallows the rest of the key or click that stopped the movie, so that the caller does not take
  // it for its own input.
  if (flags & kMoviePlayWait) {
    app->AppPumpEvents(kPumpAll, kPumpPending);
    app->AppPumpEvents(kPumpAll, kPumpPending);
    MouseFlush();
    KbFlush();
  }
  if (display) {
    display->RestoreLocks(locks);
    display->Release();
  }
  if (recorder) recorder->Resume();
  release();
  return started;
}

// Acts only on a playing movie and leaves it open, with its position kept for the next Play. The
// position is read after Halt, when the decoder can no longer move it.
void MoviePlayer::Stop() {
  if (state_ != kMoviePlaying) return;
  Halt();
  baseMs_ = frameMs_;
  state_ = kMovieOpen;
}

}  // namespace

HRESULT MoviePlayerCreate(IUnknown* outer, uint32_t options) {
  if (!outer) return E_FAIL;
  auto* player = new (std::nothrow) MoviePlayer(outer, options);
  if (!player) return E_FAIL;
  // Kept in a local because the Release below may drop the last reference and delete the player,
  // after which it must not be used.
  bool ok = player->Register();
  // The registry holds the control member now; it frees the player at its end.
  player->member_.Release();
  return ok ? S_OK : E_FAIL;
}
