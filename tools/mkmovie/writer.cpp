/*
 * Encodes the generated pictures and tone with FFmpeg and muxes them into an AVI file. WriteMovie
 * sets up both encoders and their streams, opens the file and writes the header, then for each
 * frame number sends one picture and the matching slice of sound, draining each encoder into the
 * muxer as it goes. A null frame flushes the encoders before the trailer is written. Out owns the
 * FFmpeg objects, so an early return through Fail releases whatever was made by then.
 */
#include "writer.h"

#include <cstring>

#include "pictures.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
}

namespace mkmovie {

namespace {

std::string AvError(int code) {
  char text[AV_ERROR_MAX_STRING_SIZE] = {};
  av_strerror(code, text, sizeof text);
  return text;
}

// The pointers start null and FFmpeg's free functions accept null, so the destructor can run at
// any stage. The streams belong to oc and are freed with it.
struct Out {
  AVFormatContext* oc = nullptr;
  AVCodecContext* video = nullptr;
  AVCodecContext* audio = nullptr;
  AVStream* vs = nullptr;
  AVStream* as = nullptr;
  AVFrame* frame = nullptr;
  AVPacket* packet = nullptr;
  ~Out() {
    av_packet_free(&packet);
    av_frame_free(&frame);
    avcodec_free_context(&video);
    avcodec_free_context(&audio);
    // avformat_free_context doesn't close the file, so pb has to be closed while oc still exists.
    if (oc && oc->pb) avio_closep(&oc->pb);
    avformat_free_context(oc);
  }
  // Moves the packets an encoder has ready into the file. EAGAIN means it wants more input and EOF
  // that it is flushed, so both count as success; other negative codes go back to the caller.
  int Drain(AVCodecContext* c, AVStream* s) {
    for (;;) {
      int rc = avcodec_receive_packet(c, packet);
      if (rc == AVERROR(EAGAIN) || rc == AVERROR_EOF) return 0;
      if (rc < 0) return rc;
      // The muxer may pick another time base when the header is written, so the stamps are
      // converted from the encoder's.
      av_packet_rescale_ts(packet, c->time_base, s->time_base);
      packet->stream_index = s->index;
      rc = av_interleaved_write_frame(oc, packet);
      if (rc < 0) return rc;
    }
  }
};

bool Fail(std::string* error, const std::string& why) {
  if (error) *error = why;
  return false;
}

}  // namespace

bool WriteMovie(const char* path, std::string* error, int frames, int toneHz) {
  if (frames < 1 || frames > kFrames) frames = kFrames;
  av_log_set_level(AV_LOG_ERROR);
  Out o;
  int rc = avformat_alloc_output_context2(&o.oc, nullptr, "avi", path);
  if (rc < 0) return Fail(error, AvError(rc));
  o.oc->flags |= AVFMT_FLAG_BITEXACT;
  const AVCodec* vcodec = avcodec_find_encoder(AV_CODEC_ID_FFV1);
  const AVCodec* acodec = avcodec_find_encoder(AV_CODEC_ID_PCM_S16LE);
  if (!vcodec || !acodec) return Fail(error, "FFV1 or PCM encoder missing");

  o.vs = avformat_new_stream(o.oc, nullptr);
  o.video = avcodec_alloc_context3(vcodec);
  o.video->width = kWidth;
  o.video->height = kHeight;
  o.video->time_base = AVRational{1, kRate};
  o.video->framerate = AVRational{kRate, 1};
  o.video->pix_fmt = AV_PIX_FMT_0RGB32;  // B, G, R, 0 in memory: lossless RGB
  o.video->flags |= AV_CODEC_FLAG_BITEXACT;
  if (o.oc->oformat->flags & AVFMT_GLOBALHEADER) o.video->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
  if ((rc = avcodec_open2(o.video, vcodec, nullptr)) < 0) return Fail(error, AvError(rc));
  avcodec_parameters_from_context(o.vs->codecpar, o.video);
  o.vs->time_base = o.video->time_base;

  o.as = avformat_new_stream(o.oc, nullptr);
  o.audio = avcodec_alloc_context3(acodec);
  o.audio->sample_rate = kSoundRate;
  o.audio->sample_fmt = AV_SAMPLE_FMT_S16;
  av_channel_layout_default(&o.audio->ch_layout, 1);
  o.audio->time_base = AVRational{1, kSoundRate};
  o.audio->flags |= AV_CODEC_FLAG_BITEXACT;
  if ((rc = avcodec_open2(o.audio, acodec, nullptr)) < 0) return Fail(error, AvError(rc));
  avcodec_parameters_from_context(o.as->codecpar, o.audio);
  o.as->time_base = o.audio->time_base;

  if ((rc = avio_open(&o.oc->pb, path, AVIO_FLAG_WRITE)) < 0) return Fail(error, AvError(rc));
  if ((rc = avformat_write_header(o.oc, nullptr)) < 0) return Fail(error, AvError(rc));

  o.frame = av_frame_alloc();
  o.packet = av_packet_alloc();
  const std::vector<int16_t> tone = Tone(toneHz);
  const int perFrame = kSoundRate / kRate;
  for (int n = 0; n < frames; ++n) {
    // The same frame serves picture and sound in turn. Unref lets go of the old buffer, which the
    // encoder may still hold, so the new data goes into a fresh one.
    av_frame_unref(o.frame);
    o.frame->format = AV_PIX_FMT_0RGB32;
    o.frame->width = kWidth;
    o.frame->height = kHeight;
    if ((rc = av_frame_get_buffer(o.frame, 0)) < 0) return Fail(error, AvError(rc));
    const std::vector<uint8_t> rgb = Picture(n);
    for (int y = 0; y < kHeight; ++y) {
      // linesize can be wider than 1280 bytes because of alignment, so rows are found through it.
      uint8_t* d = o.frame->data[0] + static_cast<ptrdiff_t>(y) * o.frame->linesize[0];
      const uint8_t* s = &rgb[static_cast<size_t>(y) * kWidth * 3];
      for (int x = 0; x < kWidth; ++x, d += 4, s += 3) d[0] = s[2], d[1] = s[1], d[2] = s[0], d[3] = 0;
    }
    o.frame->pts = n;
    if ((rc = avcodec_send_frame(o.video, o.frame)) < 0 || (rc = o.Drain(o.video, o.vs)) < 0)
      return Fail(error, AvError(rc));

    av_frame_unref(o.frame);
    o.frame->format = AV_SAMPLE_FMT_S16;
    o.frame->sample_rate = kSoundRate;
    av_channel_layout_default(&o.frame->ch_layout, 1);
    o.frame->nb_samples = perFrame;
    if ((rc = av_frame_get_buffer(o.frame, 0)) < 0) return Fail(error, AvError(rc));
    std::memcpy(o.frame->data[0], &tone[static_cast<size_t>(n) * perFrame], perFrame * sizeof(int16_t));
    // Counted in samples: frame 1 starts at 1470, a fifteenth of a second, level with picture 1.
    o.frame->pts = static_cast<int64_t>(n) * perFrame;
    if ((rc = avcodec_send_frame(o.audio, o.frame)) < 0 || (rc = o.Drain(o.audio, o.as)) < 0)
      return Fail(error, AvError(rc));
  }
  avcodec_send_frame(o.video, nullptr);
  avcodec_send_frame(o.audio, nullptr);
  if ((rc = o.Drain(o.video, o.vs)) < 0 || (rc = o.Drain(o.audio, o.as)) < 0) return Fail(error, AvError(rc));
  if ((rc = av_write_trailer(o.oc)) < 0) return Fail(error, AvError(rc));
  return true;
}

}  // namespace mkmovie
