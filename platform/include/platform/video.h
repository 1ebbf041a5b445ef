// Movies: a video file opened by its content (any container and codec FFmpeg
// reads), its picture size and frame rate, frames decoded one by one into a
// given pixel format, and its sound track handed to the sound service.
// One reader per open file; a reader is used by one thread at a time.
#pragma once
#include <cstdint>
#include <string>

#include "platform/display.h"
#include "platform/sound.h"

namespace platform {

struct Video;  // opaque

struct VideoInfo {
  int width = 0, height = 0;
  uint32_t rateNum = 0, rateDen = 1;  // frames per second as a fraction
  bool hasAudio = false;
};

// `path` is a Windows-style name (see files.h). Null when the file cannot be opened or holds no decodable video; `error`
// then says why in the decoder's words.
Video* VideoOpen(const char* path, std::string* error);
void VideoClose(Video* video);
VideoInfo VideoGetInfo(const Video* video);

enum class VideoRead : uint8_t { Frame, End, Error };
// Decodes the next frame into `pixels` (the video's width and height, rows
// `pitch` bytes apart, top row first) as 16-bit 5-6-5 or 5-5-5 (colours are
// cut to their top bits, never dithered, so equal inputs give equal pixels).
// `timeMs` gets the frame's time from the start of the movie. A damaged or cut
// file ends with End after the last frame that decoded, `error` then saying
// why (a file with fewer frames than it states is cut short); Error only when
// nothing can be read. Indexed8 is refused (Error).
VideoRead VideoReadFrame(Video* video, PixelFormat format, uint8_t* pixels, int pitch,
                         uint32_t* timeMs, std::string* error);

// The whole sound track decoded and converted to the device's output format,
// as one sound buffer of `device` (not playing). Null without a sound track,
// when it does not decode, or when it is longer than a sound buffer holds
// (64 MiB: some 12 minutes at 22,050 Hz 16-bit stereo).
SoundBuffer* VideoAudioBuffer(const char* path, SoundDevice* device, std::string* error);

}  // namespace platform
