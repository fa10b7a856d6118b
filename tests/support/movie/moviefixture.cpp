/*
 * Generates a Matroska movie whose content can be recomputed from frame, plane and position. The
 * writer opens one video encoder and one PCM encoder per sound entry, then alternates sound and
 * picture for each frame interval so the two stay close together in the file. Encoded packets pass
 * through one drain step that converts their timestamps to the stream's clock. At the end the
 * encoders are flushed before the trailer is written.
 */
#include "tests/support/movie/moviefixture.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include <cstdio>

// The mask wraps the sum to a byte. Frame 1, plane 0, x 2, y 3 gives 6 + 15 + 17 + 0 + 6 = 44. The
// x * y term keeps the picture from being a plain linear gradient.
uint8_t TestMoviePixel(int frame, int plane, int x, int y) {
  return static_cast<uint8_t>((x * 3 + y * 5 + frame * 17 + plane * 41 + (x * y) % 7) & 255);
}

// A sawtooth whose period differs by stream and channel, so swapped tracks show up: stream 1,
// channel 1 repeats after 141 frames. High steps pass the 16-bit range and wrap in the cast, so
// stream 0, channel 0 at frame 88 is 32800, stored as -32736. Expected values must therefore come
// from this function.
int16_t TestMovieSample(int stream, int channel, int64_t frame) {
  const int64_t period = 97 + stream * 31 + channel * 13;
  return static_cast<int16_t>(((frame % period) * 600) - 20000 + stream * 1000 + channel * 500);
}

namespace {

struct Writer {
  AVFormatContext* format = nullptr;
  AVCodecContext* video = nullptr;
  std::vector<AVCodecContext*> sound;
  AVFrame* frame = nullptr;
  AVPacket* packet = nullptr;

  // Runs on early returns too, which is why members start null. The file is closed before the
  // format context is freed, because the context holds the pointer to it.
  ~Writer() {
    avcodec_free_context(&video);
    for (AVCodecContext*& context : sound) avcodec_free_context(&context);
    av_frame_free(&frame);
    av_packet_free(&packet);
    if (format) {
      if (format->pb) avio_closep(&format->pb);
      avformat_free_context(format);
    }
  }

  // Moves the finished packets from an encoder to the file. EAGAIN means the encoder wants more
  // input and EOF that a flush is complete, so both count as success.
  bool Drain(AVCodecContext* codec, int streamIndex) {
    for (;;) {
      const int received = avcodec_receive_packet(codec, packet);
      if (received == AVERROR(EAGAIN) || received == AVERROR_EOF) return true;
      if (received < 0) return false;
      // Encoder ticks become stream ticks: at 25 frames per second, tick 3 is 120 on a millisecond
      // clock. The muxer may replace a requested time base when the header is written, so the
      // stream's current one is read here.
      av_packet_rescale_ts(packet, codec->time_base, format->streams[streamIndex]->time_base);
      packet->stream_index = streamIndex;
      // The muxer takes over the packet's reference and leaves it blank, so the same packet can be
      // received into again.
      if (av_interleaved_write_frame(format, packet) < 0) return false;
    }
  }
};

bool Fail(const char* what) {
  std::fprintf(stderr, "test movie: %s\n", what);
  return false;
}

}  // namespace

bool WriteTestMovie(const std::string& path, const TestMovieLayout& layout) {
  // This setting is process-wide and stays in force after the function returns.
  av_log_set_level(AV_LOG_QUIET);
  Writer w;
  if (avformat_alloc_output_context2(&w.format, nullptr, "matroska", path.c_str()) < 0) return Fail("no muxer");
  const AVCodec* ffv1 = avcodec_find_encoder(AV_CODEC_ID_FFV1);
  const AVCodec* pcm = avcodec_find_encoder(AV_CODEC_ID_PCM_S16LE);
  if (!ffv1 || !pcm) return Fail("no encoder");
  // Created first, so the video is stream 0 and sound entry s is stream s + 1, the index the drain
  // calls rely on.
  AVStream* videoStream = avformat_new_stream(w.format, nullptr);
  w.video = avcodec_alloc_context3(ffv1);
  w.video->width = layout.width;
  w.video->height = layout.height;
  w.video->pix_fmt = layout.alpha ? AV_PIX_FMT_YUVA420P : AV_PIX_FMT_YUV420P;
  w.video->time_base = AVRational{1, layout.frameRate};
  w.video->framerate = AVRational{layout.frameRate, 1};
  // Must be set before the encoder is opened, since that is when it decides where its header data
  // goes.
  if (w.format->oformat->flags & AVFMT_GLOBALHEADER) w.video->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
  if (avcodec_open2(w.video, ffv1, nullptr) < 0) return Fail("ffv1 open");
  // Copied after opening so that the header data the encoder produced reaches the stream.
  avcodec_parameters_from_context(videoStream->codecpar, w.video);
  videoStream->time_base = w.video->time_base;
  videoStream->avg_frame_rate = w.video->framerate;
  for (int channels : layout.soundChannels) {
    AVStream* stream = avformat_new_stream(w.format, nullptr);
    AVCodecContext* context = avcodec_alloc_context3(pcm);
    context->sample_fmt = AV_SAMPLE_FMT_S16;
    context->sample_rate = layout.sampleRate;
    av_channel_layout_default(&context->ch_layout, channels);
    context->time_base = AVRational{1, layout.sampleRate};
    if (avcodec_open2(context, pcm, nullptr) < 0) return Fail("pcm open");
    avcodec_parameters_from_context(stream->codecpar, context);
    stream->time_base = context->time_base;
    w.sound.push_back(context);
  }
  if (avio_open(&w.format->pb, path.c_str(), AVIO_FLAG_WRITE) < 0) return Fail("file open");
  if (avformat_write_header(w.format, nullptr) < 0) return Fail("header");
  w.frame = av_frame_alloc();
  w.packet = av_packet_alloc();
  int64_t samplesWritten = 0;
  for (int f = 0; f <= layout.frames; ++f) {
    // The sound up to the end of frame f, then the picture of frame f.
    const int64_t soundEnd = static_cast<int64_t>(f + 1) * layout.sampleRate / layout.frameRate;
    // Counting from the running total keeps rounding from building up: at 44100 Hz and 24 frames
    // per second the first two counts are 1837 and 1838. The extra last pass has a count of 0 and
    // leaves the loop before any picture.
    const int64_t count = (f == layout.frames ? 0 : soundEnd - samplesWritten);
    for (size_t s = 0; s < w.sound.size() && count > 0; ++s) {
      AVFrame* frame = av_frame_alloc();
      frame->format = AV_SAMPLE_FMT_S16;
      frame->sample_rate = layout.sampleRate;
      av_channel_layout_copy(&frame->ch_layout, &w.sound[s]->ch_layout);
      frame->nb_samples = static_cast<int>(count);
      frame->pts = samplesWritten;
      if (av_frame_get_buffer(frame, 0) < 0) return Fail("sound buffer");
      int16_t* out = reinterpret_cast<int16_t*>(frame->data[0]);
      const int channels = layout.soundChannels[s];
      for (int64_t i = 0; i < count; ++i) {
        for (int c = 0; c < channels; ++c) {
          out[i * channels + c] = TestMovieSample(static_cast<int>(s), c, samplesWritten + i);
        }
      }
      // Draining after each send makes room in the encoder for the next frame.
      const bool ok = avcodec_send_frame(w.sound[s], frame) >= 0 && w.Drain(w.sound[s], static_cast<int>(s) + 1);
      av_frame_free(&frame);
      if (!ok) return Fail("sound encode");
    }
    samplesWritten += count;
    if (f == layout.frames) break;
    // The encoder may still hold the last picture, so its buffer is released and a new one
    // allocated. The unref also resets the format and size, which are set again below.
    av_frame_unref(w.frame);
    w.frame->format = w.video->pix_fmt;
    w.frame->width = layout.width;
    w.frame->height = layout.height;
    if (av_frame_get_buffer(w.frame, 0) < 0) return Fail("picture buffer");
    const int planes = layout.alpha ? 4 : 3;
    for (int p = 0; p < planes; ++p) {
      // Chroma planes are half size rounded up, so a width of 5 gives 3 columns.
      const int pw = (p == 1 || p == 2) ? (layout.width + 1) / 2 : layout.width;
      const int ph = (p == 1 || p == 2) ? (layout.height + 1) / 2 : layout.height;
      for (int y = 0; y < ph; ++y) {
        // Rows are linesize bytes apart, which can be more than the plane's width.
        for (int x = 0; x < pw; ++x) w.frame->data[p][y * w.frame->linesize[p] + x] = TestMoviePixel(f, p, x, y);
      }
    }
    w.frame->pts = f;
    if (avcodec_send_frame(w.video, w.frame) < 0 || !w.Drain(w.video, 0)) return Fail("picture encode");
  }
  // A null frame starts the flush, and the drain then collects the packets the encoder held back.
  avcodec_send_frame(w.video, nullptr);
  if (!w.Drain(w.video, 0)) return Fail("picture flush");
  for (size_t s = 0; s < w.sound.size(); ++s) {
    avcodec_send_frame(w.sound[s], nullptr);
    if (!w.Drain(w.sound[s], static_cast<int>(s) + 1)) return Fail("sound flush");
  }
  if (av_write_trailer(w.format) < 0) return Fail("trailer");
  return true;
}
