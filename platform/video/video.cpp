/*
 * Decodes a movie with FFmpeg, picture by picture, into 16-bit pixels, and turns a whole sound
 * track into one sound buffer. A Reader joins a demuxer to the decoder of a single stream;
 * pictures and sound each open their own, so neither moves the other's place in the file.
 * VideoOpen fixes the picture size for the life of the Video, and VideoReadFrame pulls a frame,
 * converts it to RGB24 and packs it. Once a movie is open, a decoding error ends it like a normal
 * end, with the reason left in the error string.
 */
#include "platform/video.h"

#include "platform/files.h"

#include <cstring>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/imgutils.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

namespace platform {

namespace {

std::string AvError(int code) {
  char text[AV_ERROR_MAX_STRING_SIZE] = {};
  av_strerror(code, text, sizeof text);
  return text;
}

// The log level is global to the process; the static's initialiser sets it on the first call only,
// even with several threads.
void Quiet() {
  // FFmpeg's own log would print every damaged packet; callers report once.
  static const bool once = [] {
    av_log_set_level(AV_LOG_QUIET);
    return true;
  }();
  (void)once;
}

// One demuxer with the decoder of one of its streams.
struct Reader {
  AVFormatContext* format = nullptr;
  AVCodecContext* codec = nullptr;
  int stream = -1;
  AVPacket* packet = nullptr;
  AVFrame* frame = nullptr;
  bool draining = false;

  // The FFmpeg free functions accept null, so Open can return at any step and leave the clean-up
  // of a half-opened Reader to this.
  ~Reader() {
    av_frame_free(&frame);
    av_packet_free(&packet);
    avcodec_free_context(&codec);
    avformat_close_input(&format);
  }

  bool Open(const char* path, AVMediaType type, std::string* error) {
    Quiet();
    // Names are Windows-style, as everywhere in the programs.
    const std::string real = ResolvePath(path);
    int rc = avformat_open_input(&format, real.c_str(), nullptr, nullptr);
    if (rc < 0) return Fail(error, AvError(rc));
    rc = avformat_find_stream_info(format, nullptr);
    if (rc < 0) return Fail(error, AvError(rc));
    const AVCodec* decoder = nullptr;
    // Asking for the decoder as well makes FFmpeg pass over streams it cannot decode.
    stream = av_find_best_stream(format, type, -1, -1, &decoder, 0);
    if (stream < 0 || !decoder)
      return Fail(error, type == AVMEDIA_TYPE_VIDEO ? "no video stream that decodes" : "no sound track that decodes");
    codec = avcodec_alloc_context3(decoder);
    if (!codec) return Fail(error, "out of memory");
    rc = avcodec_parameters_to_context(codec, format->streams[stream]->codecpar);
    if (rc >= 0) rc = avcodec_open2(codec, decoder, nullptr);
    if (rc < 0) return Fail(error, AvError(rc));
    packet = av_packet_alloc();
    frame = av_frame_alloc();
    if (!packet || !frame) return Fail(error, "out of memory");
    return true;
  }

  // 1 a frame, 0 the end, -1 an error that stops reading.
  int Next(std::string* error) {
    // The decoder is asked first and fed only when it answers EAGAIN: a packet may yield no frame
    // or several, so packets and frames do not pair up.
    for (;;) {
      int rc = avcodec_receive_frame(codec, frame);
      if (rc == 0) return 1;
      if (rc == AVERROR_EOF) return 0;
      if (rc != AVERROR(EAGAIN)) {
        // A frame that does not decode ends the movie there.
        if (error) *error = AvError(rc);
        return 0;
      }
      // A decoder that wants input after its flush has nothing left; without this the loop would
      // read on past the end.
      if (draining) return 0;
      rc = av_read_frame(format, packet);
      if (rc >= 0 && (packet->flags & AV_PKT_FLAG_CORRUPT) && packet->stream_index == stream) {
        // A packet cut off by the end of the file would give a torn picture.
        av_packet_unref(packet);
        rc = AVERROR_EOF;
      }
      if (rc < 0) {
        // The end, or a file cut short: play out what the decoder holds.
        draining = true;
        // A null packet starts the flush, after which the decoder hands out the frames it delayed
        // and then AVERROR_EOF.
        avcodec_send_packet(codec, nullptr);
        continue;
      }
      if (packet->stream_index == stream) {
        rc = avcodec_send_packet(codec, packet);
        if (rc < 0 && rc != AVERROR(EAGAIN)) {
          // The continue below skips the common unref, so the packet is released here.
          av_packet_unref(packet);
          draining = true;
          avcodec_send_packet(codec, nullptr);
          if (error) *error = AvError(rc);
          continue;
        }
      }
      // Each read takes a new reference, so packets of other streams must be dropped here too.
      av_packet_unref(packet);
    }
  }

  static bool Fail(std::string* error, const std::string& why) {
    if (error) *error = why;
    return false;
  }
};

}  // namespace

struct Video {
  Reader reader;
  SwsContext* scale = nullptr;
  std::vector<uint8_t> rgb;  // one frame as 8-8-8, before packing
  VideoInfo info;
  int64_t declared = 0;  // the frame count the container states, 0 when unknown
  int64_t decoded = 0;
  ~Video() { sws_freeContext(scale); }
};

Video* VideoOpen(const char* path, std::string* error) {
  auto* video = new Video;
  if (!path || !video->reader.Open(path, AVMEDIA_TYPE_VIDEO, error)) {
    delete video;
    return nullptr;
  }
  AVCodecContext* c = video->reader.codec;
  // The limit also bounds the RGB buffer: 8192 x 8192 x 3 is 192 MiB, and a row of w * 3 bytes
  // fits an int.
  if (c->width <= 0 || c->height <= 0 || c->width > 8192 || c->height > 8192) {
    if (error) *error = "bad picture size";
    delete video;
    return nullptr;
  }
  AVStream* s = video->reader.format->streams[video->reader.stream];
  // The average rate is preferred, then the stream's base rate, then 15/1, so rateDen is above
  // zero for callers that divide by it.
  AVRational rate = s->avg_frame_rate.num > 0 ? s->avg_frame_rate : s->r_frame_rate;
  if (rate.num <= 0 || rate.den <= 0) rate = AVRational{15, 1};
  video->info.width = c->width;
  video->info.height = c->height;
  video->info.rateNum = static_cast<uint32_t>(rate.num);
  video->info.rateDen = static_cast<uint32_t>(rate.den);
  // No decoder is asked for, so a track FFmpeg cannot decode still counts, and VideoAudioBuffer
  // may fail although hasAudio is true.
  video->info.hasAudio = av_find_best_stream(video->reader.format, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0) >= 0;
  video->declared = s->nb_frames > 0 ? s->nb_frames : 0;
  video->rgb.resize(static_cast<size_t>(c->width) * c->height * 3);
  return video;
}

void VideoClose(Video* video) { delete video; }

VideoInfo VideoGetInfo(const Video* video) { return video ? video->info : VideoInfo{}; }

VideoRead VideoReadFrame(Video* video, PixelFormat format, uint8_t* pixels, int pitch, uint32_t* timeMs,
                         std::string* error) {
  if (!video || !pixels) return VideoRead::Error;
  if (format == PixelFormat::Indexed8) {
    if (error) *error = "8-bit frames are not made";
    return VideoRead::Error;
  }
  Reader& r = video->reader;
  int got = r.Next(error);
  if (got <= 0) {
    // Filled in only when no other reason is present, so the caller's string must come in empty.
    // With 100 frames declared and 60 decoded it reads "cut short after 60 of 100 frames".
    if (error && error->empty() && video->declared > video->decoded)
      *error = "cut short after " + std::to_string(video->decoded) + " of " + std::to_string(video->declared) +
               " frames";
    return VideoRead::End;
  }
  ++video->decoded;
  AVFrame* f = r.frame;
  const int w = video->info.width, h = video->info.height;
  if (f->width != w || f->height != h) {
    // A size change inside the stream is treated as its end.
    if (error) *error = "picture size changed";
    return VideoRead::End;
  }
  // Reuses the context while the pixel format stays the same and replaces it otherwise, freeing
  // the old one, so the result must be stored back. Input and output sizes are equal: only the
  // format is converted.
  video->scale = sws_getCachedContext(video->scale, w, h, static_cast<AVPixelFormat>(f->format), w, h,
                                      AV_PIX_FMT_RGB24, SWS_POINT, nullptr, nullptr, nullptr);
  if (!video->scale) {
    if (error) *error = "unsupported pixel format";
    return VideoRead::Error;
  }
  uint8_t* dst[4] = {video->rgb.data(), nullptr, nullptr, nullptr};
  int dstStride[4] = {w * 3, 0, 0, 0};
  sws_scale(video->scale, f->data, f->linesize, 0, h, dst, dstStride);
  // Packed by hand: the scaler dithers some 16-bit outputs.
  const bool g6 = format == PixelFormat::Rgb565;
  for (int y = 0; y < h; ++y) {
    const uint8_t* s = video->rgb.data() + static_cast<size_t>(y) * w * 3;
    // The offset is signed, so a negative pitch fills a bottom-up surface if pixels points at the
    // top row. Each row takes 2 * w bytes.
    uint8_t* d = pixels + static_cast<ptrdiff_t>(y) * pitch;
    for (int x = 0; x < w; ++x, s += 3) {
      // Red 255, green 128, blue 0 gives 31, 32, 0 and 0xFC00 in 5-6-5, or 31, 16, 0 and 0x7E00 in
      // 5-5-5.
      uint16_t p = g6 ? static_cast<uint16_t>(((s[0] >> 3) << 11) | ((s[1] >> 2) << 5) | (s[2] >> 3))
                      : static_cast<uint16_t>(((s[0] >> 3) << 10) | ((s[1] >> 3) << 5) | (s[2] >> 3));
      // Written bytewise, low byte first, so the row needs no 16-bit alignment.
      d[2 * x] = static_cast<uint8_t>(p);
      d[2 * x + 1] = static_cast<uint8_t>(p >> 8);
    }
  }
  if (timeMs) {
    // Times count from the stream's start: with a time base of 1/15, start 2 and stamp 17 give 15
    // ticks, or 1000 ms. A missing stamp counts as 0, and a result before the start is raised to
    // 0.
    int64_t pts = f->best_effort_timestamp;
    AVStream* s = r.format->streams[r.stream];
    if (pts == AV_NOPTS_VALUE) pts = 0;
    if (s->start_time != AV_NOPTS_VALUE) pts -= s->start_time;
    int64_t ms = av_rescale_q(pts, s->time_base, AVRational{1, 1000});
    *timeMs = ms < 0 ? 0 : static_cast<uint32_t>(ms);
  }
  return VideoRead::Frame;
}

SoundBuffer* VideoAudioBuffer(const char* path, SoundDevice* device, std::string* error) {
  if (!device) return nullptr;
  Reader r;
  if (!r.Open(path, AVMEDIA_TYPE_AUDIO, error)) return nullptr;
  const PcmFormat out = SoundDeviceGetFormat(device);
  AVChannelLayout outLayout;
  av_channel_layout_default(&outLayout, out.channels);
  AVChannelLayout inLayout;
  // A decoder that states no channel count is taken as mono.
  if (r.codec->ch_layout.nb_channels > 0)
    av_channel_layout_copy(&inLayout, &r.codec->ch_layout);
  else
    av_channel_layout_default(&inLayout, 1);
  SwrContext* swr = nullptr;
  int rc = swr_alloc_set_opts2(&swr, &outLayout, out.bits == 8 ? AV_SAMPLE_FMT_U8 : AV_SAMPLE_FMT_S16,
                               static_cast<int>(out.rate), &inLayout, r.codec->sample_fmt, r.codec->sample_rate, 0,
                               nullptr);
  av_channel_layout_uninit(&inLayout);
  av_channel_layout_uninit(&outLayout);
  if (rc < 0 || swr_init(swr) < 0) {
    swr_free(&swr);
    if (error) *error = "sound track does not convert";
    return nullptr;
  }
  const uint32_t frameBytes = PcmFrameBytes(out);
  // Checked after each chunk, so the data may pass it by one chunk before the track is refused. At
  // 44100 Hz, 16-bit stereo, it allows about 380 s.
  constexpr size_t kMaxBytes = 64u << 20;
  std::vector<uint8_t> pcm;
  std::vector<uint8_t> chunk;
  auto append = [&](const uint8_t** in, int count) {
    // This is an upper bound; swr_convert returns the count really made, and only that much is
    // kept.
    int room = swr_get_out_samples(swr, count);
    if (room <= 0) return true;
    chunk.resize(static_cast<size_t>(room) * frameBytes);
    uint8_t* o = chunk.data();
    int made = swr_convert(swr, &o, room, in, count);
    if (made < 0) return false;
    pcm.insert(pcm.end(), chunk.begin(), chunk.begin() + static_cast<ptrdiff_t>(made) * frameBytes);
    return pcm.size() <= kMaxBytes;
  };
  bool ok = true;
  // A decoding error just ends the loop, and the sound decoded before it is kept.
  while (ok && r.Next(nullptr) == 1)
    ok = append(const_cast<const uint8_t**>(r.frame->extended_data), r.frame->nb_samples);
  // Null input flushes the samples the resampler still holds; without it the tail of the track
  // would be lost.
  if (ok) ok = append(nullptr, 0);
  swr_free(&swr);
  if (!ok || pcm.empty()) {
    if (error) *error = pcm.empty() ? "sound track is empty" : "sound track too long";
    return nullptr;
  }
  SoundBufferDesc desc;
  desc.format = out;
  desc.bytes = static_cast<uint32_t>(pcm.size());
  SoundBuffer* buffer = SoundBufferCreate(device, desc);
  if (!buffer) {
    if (error) *error = "no sound buffer";
    return nullptr;
  }
  SoundLock lock;
  if (SoundBufferLock(buffer, 0, desc.bytes, &lock)) {
    std::memcpy(lock.part1, pcm.data(), lock.bytes1);
    // The lock may return the range in two pieces; the second goes on in the data where the first
    // stopped.
    if (lock.part2) std::memcpy(lock.part2, pcm.data() + lock.bytes1, lock.bytes2);
    SoundBufferUnlock(buffer, lock);
  }
  return buffer;
}

}  // namespace platform
