/*
 * Plays movies behind the Bink interface with libav doing the demuxing and decoding. BinkOpen
 * builds a state and a movie in one memory block; after that the caller registers plane buffers,
 * and for each frame calls BinkDoFrameAsync, waits, shows the picture and calls BinkNextFrame.
 * Each frame is one video job and one sound job, run on decoder threads or on the caller's thread
 * if those do not run. The jobs share the demuxer and its packet queues under demuxMutex, while
 * calls that move, rebind or close the movie wait for the jobs first.
 */
#include "platform/bink/bink.h"


#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <functional>
#include <mutex>
#include <new>
#include <thread>
#include <vector>

#include "platform/bink/libav.h"
#include "platform/dsound/dsound.h"
#include "platform/win32/file.h"

namespace {

const int kThreads = 8;
const int kIoBufferSize = 64 * 1024;
const uint32_t kSoundRate = 44100;
// Sound is decoded this far ahead of the frame being decoded.
const double kSoundLeadSeconds = 0.25;

// Does not throw: a failed allocation comes back as null, which BinkOpen turns into a null movie.
void* DefaultAllocate(uint32_t bytes) { return ::operator new(bytes, std::nothrow); }
void DefaultFree(void* memory) { ::operator delete(memory); }

// Steady rather than wall-clock time, so setting the system clock does not make playback jump.
uint64_t SteadyMicroseconds() {
  return static_cast<uint64_t>(
      std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now().time_since_epoch())
          .count());
}

// Settings shared by all movies. The sound pointer holds a reference of its own, and the track
// list starts with track 0 alone.
struct Globals {
  std::mutex mutex;
  BinkAllocate allocate = DefaultAllocate;
  BinkFree free = DefaultFree;
  IDirectSound8* sound = nullptr;
  std::vector<uint32_t> tracks{0};
  BinkClock clock = SteadyMicroseconds;
};

Globals& GetGlobals() {
  // Built on first use, so it is ready even for a call made while other globals are still being
  // constructed.
  static Globals globals;
  return globals;
}

uint64_t Now() { return GetGlobals().clock(); }

// Only reached once BinkOpen has loaded the entry points.
const LibAv& Av() { return *LoadLibAv(); }

std::atomic<bool> g_pacedByFrames{false};

// A decoder thread: runs the jobs posted to it in order.
class DecoderThread {
public:
  bool Start() {
    std::lock_guard<std::mutex> lock(m_mutex);
    // A thread that was asked to stop but not yet joined gives false; a new one can start only
    // after WaitStop has taken the old one out.
    if (m_thread.joinable()) return !m_stop;
    m_stop = false;
    m_thread = std::thread([this] { Run(); });
    return true;
  }
  // Jobs already queued are still run: Run leaves its loop only once the queue is empty. Later
  // posts are refused.
  void RequestStop() {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_stop = true;
    m_wake.notify_all();
  }
  void WaitStop() {
    std::thread thread;
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      // The handle is taken out under the lock but joined outside it, because Run needs the same
      // lock to fetch its remaining jobs and the join would otherwise never end. RequestStop has
      // to come first, or the join waits for it.
      thread.swap(m_thread);
    }
    if (thread.joinable()) thread.join();
  }
  // False when the thread does not run (the caller runs the job itself).
  bool Post(std::function<void()> job) {
    std::lock_guard<std::mutex> lock(m_mutex);
    // Refused once a stop is requested, as the thread may already have seen an empty queue and
    // left; such a job would never run and WaitJobs would hang.
    if (!m_thread.joinable() || m_stop) return false;
    m_jobs.push_back(std::move(job));
    m_wake.notify_one();
    return true;
  }

private:
  void Run() {
    for (;;) {
      std::function<void()> job;
      {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_wake.wait(lock, [this] { return m_stop || !m_jobs.empty(); });
        if (m_jobs.empty()) return;
        job = std::move(m_jobs.front());
        m_jobs.pop_front();
      }
      // Run without the lock, so others can post while a long decode is under way.
      job();
    }
  }

  std::mutex m_mutex;
  std::condition_variable m_wake;
  std::deque<std::function<void()>> m_jobs;
  std::thread m_thread;
  bool m_stop = false;
};

DecoderThread g_threads[kThreads];

}  // namespace

// One sound track with its decoder, its resampler and the samples waiting to be mixed. pending
// counts single floats, so its length in sample frames is its size divided by channels: 2048
// floats of a stereo track are 1024 frames.
struct BinkTrack {
  uint32_t id = 0;
  int stream = -1;
  AVCodecContext* codec = nullptr;
  SwrContext* resampler = nullptr;
  int channels = 0;
  std::deque<AVPacket*> packets;
  std::vector<float> pending;  // resampled, interleaved, not yet mixed
  bool ended = false;
  // Indexed by bin number, whereas bins is indexed by channel: the entry at position b names the
  // bin that channel b feeds.
  int32_t binVolumes[kBinkMixBins] = {};
  uint32_t bins[kBinkMixBins] = {0, 1};
  uint32_t binCount = 2;
  // 32768 is full volume, as MixTracks divides by it.
  int32_t volume = 32768;
};

// Everything one open movie needs. It is constructed by placement in the block BinkOpen allocates,
// so it is never deleted in the usual way; Destroy runs the destructor and frees the block.
struct BinkState {
  HANDLE file = nullptr;
  int64_t fileStart = 0;
  AVIOContext* io = nullptr;
  AVFormatContext* format = nullptr;
  int videoStream = -1;
  AVCodecContext* video = nullptr;
  SwsContext* scaler = nullptr;
  AVFrame* frame = nullptr;
  AVFrame* converted = nullptr;
  AVPacket* packet = nullptr;
  bool alpha = false;
  uint32_t frameRate = 30;
  uint32_t frameRateDivisor = 1;

  std::mutex demuxMutex;  // format, io, packet queues
  std::deque<AVPacket*> videoPackets;
  bool demuxEnded = false;
  bool videoEnded = false;
  uint32_t decodedFrames = 0;  // since the last rewind
  std::vector<BinkTrack> tracks;

  std::mutex mixMutex;  // volumes
  std::mutex jobMutex;
  std::condition_variable jobDone;
  // Guarded by jobMutex: 2 when a frame is handed out, 0 when the state is idle and may be
  // changed.
  int pendingJobs = 0;

  BinkFrameBuffers* registered = nullptr;  // the caller's, kept while registered
  // Written by the decode job, read by the caller's realtime query while a
  // job may run.
  std::atomic<uint32_t> lastDecoded{kBinkNoFrame};
  std::atomic<uint32_t> framesDecoded{0};
  bool paused = false;
  // In microseconds. It is moved forward by the length of each pause, so paused time does not
  // count as played.
  uint64_t clockStart = 0;
  uint64_t pausedAt = 0;
  bool clockRunning = false;
  IDirectSound8* sound = nullptr;
  // Sample frames the device has accepted since the last rewind; DecodeSound measures from here
  // how much more is needed.
  uint64_t soundFramesMixed = 0;
};

namespace {

int ReadPacket(void* opaque, uint8_t* buffer, int size) {
  DWORD got = 0;
  if (!ReadFile(static_cast<BinkState*>(opaque)->file, buffer, static_cast<DWORD>(size), &got, nullptr)) {
    return AVERROR(EIO);
  }
  // A successful read of no bytes is the end of the file, which libav expects as an error code and
  // not as 0.
  return got == 0 ? AVERROR_EOF : static_cast<int>(got);
}

// Offsets are counted from fileStart, so a movie may begin inside a larger file. With a start of
// 1000, a seek to 500 moves the file to 1500 and returns 500; for a file of 5000 bytes the size
// query returns 4000.
int64_t SeekFile(void* opaque, int64_t offset, int whence) {
  BinkState* state = static_cast<BinkState*>(opaque);
  LARGE_INTEGER size;
  if (whence & AVSEEK_SIZE) {
    if (!GetFileSizeEx(state->file, &size)) return -1;
    return size.QuadPart - state->fileStart;
  }
  LARGE_INTEGER distance;
  LARGE_INTEGER position;
  whence &= ~AVSEEK_FORCE;
  DWORD method = FILE_BEGIN;
  distance.QuadPart = offset;
  if (whence == SEEK_SET) {
    distance.QuadPart = state->fileStart + offset;
  } else if (whence == SEEK_CUR) {
    method = FILE_CURRENT;
  } else if (whence == SEEK_END) {
    method = FILE_END;
  } else {
    return -1;
  }
  if (!SetFilePointerEx(state->file, distance, &position, method)) return -1;
  return position.QuadPart - state->fileStart;
}

AVCodecContext* OpenDecoder(AVStream* stream) {
  const AVCodec* codec = Av().avcodec_find_decoder(stream->codecpar->codec_id);
  if (!codec) return nullptr;
  AVCodecContext* context = Av().avcodec_alloc_context3(codec);
  if (!context) return nullptr;
  // Keeps libav from starting threads of its own; decoding stays on the thread that runs the job.
  context->thread_count = 1;
  if (Av().avcodec_parameters_to_context(context, stream->codecpar) < 0 || Av().avcodec_open2(context, codec, nullptr) < 0) {
    Av().avcodec_free_context(&context);
    return nullptr;
  }
  return context;
}

void FreePackets(std::deque<AVPacket*>& packets) {
  // The call nulls only the loop's copy of the pointer, so the queue still holds freed addresses
  // until it is cleared.
  for (AVPacket* packet : packets) Av().av_packet_free(&packet);
  packets.clear();
}

// Also used for a movie that failed halfway through opening, so members may still be null here;
// the libav free functions accept that. The file handle is not closed and stays with the caller.
void Destroy(BinkState* state) {
  for (BinkTrack& track : state->tracks) {
    FreePackets(track.packets);
    Av().avcodec_free_context(&track.codec);
    Av().swr_free(&track.resampler);
  }
  FreePackets(state->videoPackets);
  Av().avcodec_free_context(&state->video);
  Av().sws_freeContext(state->scaler);
  Av().av_frame_free(&state->frame);
  Av().av_frame_free(&state->converted);
  Av().av_packet_free(&state->packet);
  Av().avformat_close_input(&state->format);
  if (state->io) {
    // libav may have replaced the buffer it was given at open, so the one to free is the context's
    // current one. The format context goes first, since it reads through io.
    Av().av_freep(&state->io->buffer);
    Av().avio_context_free(&state->io);
  }
  if (state->sound) state->sound->Release();
  // The block came from the allocator callback, so the destructor is called by hand before the
  // block goes back.
  state->~BinkState();
  GetGlobals().free(state);
}

// Reads one packet into the queue of its stream; false at the end of the data.
bool DemuxOne(BinkState* state) {
  std::lock_guard<std::mutex> lock(state->demuxMutex);
  if (state->demuxEnded) return false;
  // A read error counts as the end of the data as well.
  if (Av().av_read_frame(state->format, state->packet) < 0) {
    state->demuxEnded = true;
    return false;
  }
  // The queue gets a reference of its own, since state->packet is reused by the next read. If the
  // clone fails the packet is dropped and reading goes on.
  AVPacket* packet = Av().av_packet_clone(state->packet);
  Av().av_packet_unref(state->packet);
  if (!packet) return true;
  if (packet->stream_index == state->videoStream) {
    state->videoPackets.push_back(packet);
    return true;
  }
  for (BinkTrack& track : state->tracks) {
    if (track.stream == packet->stream_index) {
      track.packets.push_back(packet);
      return true;
    }
  }
  // Belongs to a stream that is not played.
  Av().av_packet_free(&packet);
  return true;
}

// Both jobs call this, and each may read packets the other needs: a video job looking for a
// picture also fills the sound queues. Null means the data has ended and this queue is empty.
AVPacket* NextPacket(BinkState* state, std::deque<AVPacket*>& queue) {
  for (;;) {
    {
      std::lock_guard<std::mutex> lock(state->demuxMutex);
      if (!queue.empty()) {
        AVPacket* packet = queue.front();
        queue.pop_front();
        return packet;
      }
    }
    if (!DemuxOne(state)) {
      std::lock_guard<std::mutex> lock(state->demuxMutex);
      // Looked at again because the other job may have queued the last packet between the first
      // look and the failed read; in that case the loop goes round and takes it.
      if (queue.empty()) return nullptr;
    }
  }
}

// The next decoded picture of the video stream in state->frame.
bool DecodeVideoFrame(BinkState* state) {
  for (;;) {
    // Asks for a picture first and feeds a packet only on EAGAIN, because one packet may give no
    // picture or several.
    const int received = Av().avcodec_receive_frame(state->video, state->frame);
    if (received == 0) return true;
    if (received != AVERROR(EAGAIN) || state->videoEnded) return false;
    AVPacket* packet = NextPacket(state, state->videoPackets);
    if (!packet) {
      state->videoEnded = true;
      // A null packet tells the decoder that no more input comes, so it hands out the pictures it
      // still holds. videoEnded makes sure this is sent once; after the last picture the receive
      // call fails and the function returns false.
      Av().avcodec_send_packet(state->video, nullptr);
      continue;
    }
    Av().avcodec_send_packet(state->video, packet);
    Av().av_packet_free(&packet);
  }
}

void CopyPlane(const uint8_t* from, int fromPitch, const BinkPlane& to, uint32_t width, uint32_t height) {
  if (!to.wanted || !to.pixels) return;
  uint8_t* out = static_cast<uint8_t*>(to.pixels);
  for (uint32_t row = 0; row < height; ++row) {
    // Row by row because the two pitches can differ. The source offset is signed, as libav allows
    // a negative line size.
    std::memcpy(out + static_cast<size_t>(row) * to.pitch, from + static_cast<ptrdiff_t>(row) * fromPitch, width);
  }
}

void WritePlanes(BinkState* state, BinkMovie* movie) {
  // Without registered buffers the frame still counts as decoded; only the copy is left out.
  if (!state->registered) return;
  const BinkFrameBuffers& buffers = *state->registered;
  // The caller owns this record, so its count is held between 1 and kBinkMaxFrameBuffers, and a
  // current index outside it falls back to buffer 0.
  const uint32_t count = static_cast<uint32_t>(std::max(1, std::min(buffers.count, kBinkMaxFrameBuffers)));
  const uint32_t index = buffers.current < count ? buffers.current : 0;
  const BinkPlaneSet& planes = buffers.buffers[index];
  AVFrame* picture = state->frame;
  const AVPixelFormat wanted = state->alpha ? AV_PIX_FMT_YUVA420P : AV_PIX_FMT_YUV420P;
  if (picture->format != wanted) {
    // The context is reused as long as sizes and formats stay the same and replaced when they
    // change.
    state->scaler = Av().sws_getCachedContext(state->scaler, picture->width, picture->height,
                                         static_cast<AVPixelFormat>(picture->format), static_cast<int>(movie->width),
                                         static_cast<int>(movie->height), wanted, SWS_POINT, nullptr, nullptr,
                                         nullptr);
    if (!state->scaler) return;
    Av().sws_scale(state->scaler, picture->data, picture->linesize, 0, picture->height, state->converted->data,
              state->converted->linesize);
    picture = state->converted;
  }
  const uint32_t w = movie->width;
  const uint32_t h = movie->height;
  // Chroma planes have half the size, rounded up, so an odd picture keeps its last column: 641
  // wide gives 321.
  const uint32_t cw = (w + 1) / 2;
  const uint32_t ch = (h + 1) / 2;
  CopyPlane(picture->data[0], picture->linesize[0], planes.y, w, h);
  CopyPlane(picture->data[1], picture->linesize[1], planes.cb, cw, ch);
  CopyPlane(picture->data[2], picture->linesize[2], planes.cr, cw, ch);
  if (state->alpha) CopyPlane(picture->data[3], picture->linesize[3], planes.a, w, h);
}

void DecodeVideo(BinkState* state, BinkMovie* movie, uint32_t frameNumber) {
  // Frames before the wanted one (after a jump) are decoded and dropped.
  while (state->decodedFrames + 1 < frameNumber) {
    // With 3 frames decoded and frame 6 wanted, this drops frames 4 and 5, and the decode after
    // the loop yields frame 6. Every frame has to pass through the decoder, as later ones may be
    // built on it.
    if (!DecodeVideoFrame(state)) return;
    ++state->decodedFrames;
  }
  if (!DecodeVideoFrame(state)) return;
  ++state->decodedFrames;
  WritePlanes(state, movie);
  // Relaxed order is enough for numbers that are only reported; the pictures themselves are handed
  // over through the job count and its mutex.
  state->lastDecoded.store(frameNumber, std::memory_order_relaxed);
  state->framesDecoded.fetch_add(1, std::memory_order_relaxed);
}

// Appends what one packet of the track decodes to, resampled to 44,100 Hz.
bool DecodeSoundPacket(BinkState* state, BinkTrack& track, AVFrame* frame) {
  for (;;) {
    const int received = Av().avcodec_receive_frame(track.codec, frame);
    if (received == 0) break;
    if (received != AVERROR(EAGAIN) || track.ended) return false;
    AVPacket* packet = NextPacket(state, track.packets);
    if (!packet) {
      track.ended = true;
      // The end of the track: the decoder is drained in the same way as the video one.
      Av().avcodec_send_packet(track.codec, nullptr);
      continue;
    }
    Av().avcodec_send_packet(track.codec, packet);
    Av().av_packet_free(&packet);
  }
  // An upper bound that includes samples the resampler still holds. pending grows by that much and
  // is then cut to what was really made: a bound of 1100 stereo frames adds 2200 floats, and 1024
  // made leave 2048 of them.
  const int most = Av().swr_get_out_samples(track.resampler, frame->nb_samples);
  if (most <= 0) return true;
  const size_t start = track.pending.size();
  track.pending.resize(start + static_cast<size_t>(most) * static_cast<size_t>(track.channels));
  uint8_t* out = reinterpret_cast<uint8_t*>(track.pending.data() + start);
  const int made = Av().swr_convert(track.resampler, &out, most, const_cast<const uint8_t**>(frame->extended_data),
                               frame->nb_samples);
  track.pending.resize(start + static_cast<size_t>(std::max(made, 0)) * static_cast<size_t>(track.channels));
  Av().av_frame_unref(frame);
  return true;
}

void MixTracks(BinkState* state, uint64_t frames) {
  // Interleaved, one float per bin and sample frame. It starts silent, so a track with too few
  // samples adds nothing for the rest.
  std::vector<float> bins(static_cast<size_t>(frames) * kBinkMixBins, 0.0f);
  {
    // Held for the mixing only, so that a volume call from another thread cannot change a track's
    // bins halfway through it.
    std::lock_guard<std::mutex> lock(state->mixMutex);
    for (BinkTrack& track : state->tracks) {
      const uint64_t have = track.pending.size() / static_cast<size_t>(track.channels);
      const uint64_t n = std::min(have, frames);
      // Such a track is silent, but its samples are still removed below, which keeps it in step
      // with the others.
      if (track.binCount == 0) continue;
      for (uint64_t f = 0; f < n; ++f) {
        const float* in = track.pending.data() + f * static_cast<size_t>(track.channels);
        float* out = bins.data() + f * kBinkMixBins;
        for (uint32_t b = 0; b < track.binCount; ++b) {
          // Channel b feeds the b-th listed bin; a mono track feeds them all.
          const float sample = in[track.channels == 1 ? 0 : b % static_cast<uint32_t>(track.channels)];
          const uint32_t bin = track.bins[b];
          if (bin >= kBinkMixBins) continue;
          // Both volumes multiply: half on the bin (16384) and half on the track give a quarter.
          const float gain = (track.binVolumes[bin] / 32768.0f) * (track.volume / 32768.0f);
          out[bin] += sample * gain;
        }
      }
    }
  }
  for (BinkTrack& track : state->tracks) {
    const size_t used = std::min(track.pending.size(), static_cast<size_t>(frames) * static_cast<size_t>(track.channels));
    track.pending.erase(track.pending.begin(), track.pending.begin() + static_cast<ptrdiff_t>(used));
  }
  if (state->sound && state->sound->SubmitBins(bins.data(), static_cast<uint32_t>(frames)) == kDirectSoundOk) {
    // Counted only when the device took the data, since later targets are measured against it.
    state->soundFramesMixed += frames;
  }
}

// Decodes and plays the sound of every track up to a little past the end of
// frame frameNumber.
void DecodeSound(BinkState* state, uint32_t frameNumber) {
  if (state->tracks.empty() || !state->sound) return;
  // Frame 30 at 30 frames a second ends at 1.0 s; with the lead that is 1.25 s, or 55,125 sample
  // frames in all since the rewind. What is already mixed is subtracted from it.
  const double until = static_cast<double>(frameNumber) * state->frameRateDivisor / state->frameRate + kSoundLeadSeconds;
  const uint64_t target = static_cast<uint64_t>(until * kSoundRate);
  if (target <= state->soundFramesMixed) return;
  AVFrame* frame = Av().av_frame_alloc();
  if (!frame) return;
  uint64_t ready = UINT64_MAX;
  for (BinkTrack& track : state->tracks) {
    const uint64_t wanted = target - state->soundFramesMixed;
    while (track.pending.size() / static_cast<size_t>(track.channels) < wanted) {
      if (!DecodeSoundPacket(state, track, frame)) break;
    }
    // A track that has ended is padded with silence while the others play on.
    uint64_t have = track.pending.size() / static_cast<size_t>(track.channels);
    if (track.ended && have < wanted) {
      track.pending.resize(static_cast<size_t>(wanted) * static_cast<size_t>(track.channels), 0.0f);
      have = wanted;
    }
    // Only as much as the shortest track has is mixed. If one has 900 frames and another 1200, 900
    // go out and the other 300 stay pending, so the tracks do not drift apart.
    ready = std::min(ready, have);
  }
  Av().av_frame_free(&frame);
  if (ready > 0 && ready != UINT64_MAX) MixTracks(state, std::min(ready, target - state->soundFramesMixed));
}

void FinishJob(BinkState* state) {
  std::lock_guard<std::mutex> lock(state->jobMutex);
  --state->pendingJobs;
  // Notified with the lock held: once it is released a waiting BinkClose may free the state, and
  // this condition variable with it.
  state->jobDone.notify_all();
}

void WaitJobs(BinkState* state) {
  std::unique_lock<std::mutex> lock(state->jobMutex);
  state->jobDone.wait(lock, [state] { return state->pendingJobs == 0; });
}

// Takes the movie back to its first packet; the jobs must have finished. Queued packets and
// decoder contents belong to the old position and are thrown away, and the flush also lets a
// drained decoder take input again. The clock is marked stopped, so the next decode sets a new
// start.
void Rewind(BinkState* state) {
  std::lock_guard<std::mutex> lock(state->demuxMutex);
  Av().avformat_seek_file(state->format, -1, INT64_MIN, 0, 0, 0);
  FreePackets(state->videoPackets);
  Av().avcodec_flush_buffers(state->video);
  for (BinkTrack& track : state->tracks) {
    FreePackets(track.packets);
    Av().avcodec_flush_buffers(track.codec);
    track.pending.clear();
    track.ended = false;
  }
  state->demuxEnded = false;
  state->videoEnded = false;
  state->decodedFrames = 0;
  state->soundFramesMixed = 0;
  if (state->sound) state->sound->Flush();
  state->clockRunning = false;
}

// Opens the wanted tracks that the file has. A track that is absent or fails to open is skipped
// and the result is true all the same, so a movie without usable sound still plays.
bool OpenTracks(BinkState* state) {
  std::vector<int> audio;
  for (unsigned i = 0; i < state->format->nb_streams; ++i) {
    if (state->format->streams[i]->codecpar->codec_type == AVMEDIA_TYPE_AUDIO) audio.push_back(static_cast<int>(i));
  }
  std::vector<uint32_t> wanted;
  {
    Globals& globals = GetGlobals();
    std::lock_guard<std::mutex> lock(globals.mutex);
    // Copied, so the lock is not held while decoders are opened.
    wanted = globals.tracks;
  }
  for (size_t i = 0; i < wanted.size(); ++i) {
    const uint32_t id = wanted[i];
    int stream = -1;
    if (audio.size() == 1) {
      // A lone sound stream is the front pair: the last track of the list.
      if (i + 1 == wanted.size()) stream = audio[0];
    } else if (id < audio.size()) {
      // Track ids count the sound streams alone: in a file with video, sound, sound, id 1 is
      // stream 2.
      stream = audio[id];
    }
    if (stream < 0) continue;
    bool taken = false;
    // A stream is opened once even if listed twice; DemuxOne gives each packet to the first
    // matching track, so a second would get none.
    for (const BinkTrack& track : state->tracks) taken = taken || track.stream == stream;
    if (taken) continue;
    BinkTrack track;
    track.id = id;
    track.stream = stream;
    track.codec = OpenDecoder(state->format->streams[stream]);
    if (!track.codec) continue;
    // Capped at the number of mix bins. The resampler is set up for the capped layout, so it folds
    // extra channels down.
    track.channels = std::min(track.codec->ch_layout.nb_channels, kBinkMixBins);
    if (track.channels <= 0) {
      Av().avcodec_free_context(&track.codec);
      continue;
    }
    AVChannelLayout outLayout;
    Av().av_channel_layout_default(&outLayout, track.channels);
    if (Av().swr_alloc_set_opts2(&track.resampler, &outLayout, AV_SAMPLE_FMT_FLT, kSoundRate, &track.codec->ch_layout,
                            track.codec->sample_fmt, track.codec->sample_rate, 0, nullptr) < 0 ||
        Av().swr_init(track.resampler) < 0) {
      Av().avcodec_free_context(&track.codec);
      Av().swr_free(&track.resampler);
      continue;
    }
    track.binVolumes[0] = track.binVolumes[1] = 32768;
    // The copy takes over the codec and resampler pointers; the local track has no destructor that
    // would free them.
    state->tracks.push_back(track);
  }
  return true;
}

// Opens the best video stream, fills in the movie's size and rate, and allocates the picture used
// for format conversion. What it made before a failure is left in the state for Destroy.
bool OpenVideo(BinkState* state, BinkMovie* movie) {
  state->videoStream = Av().av_find_best_stream(state->format, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
  if (state->videoStream < 0) return false;
  AVStream* stream = state->format->streams[state->videoStream];
  state->video = OpenDecoder(stream);
  if (!state->video || state->video->width <= 0 || state->video->height <= 0) return false;
  const AVPixFmtDescriptor* descriptor = Av().av_pix_fmt_desc_get(state->video->pix_fmt);
  state->alpha = descriptor && (descriptor->flags & AV_PIX_FMT_FLAG_ALPHA);
  // The average rate is preferred, then the stream's base rate, then 30. It stays a fraction, such
  // as 30000 over 1001, so due times do not drift through rounding.
  AVRational rate = stream->avg_frame_rate.num > 0 ? stream->avg_frame_rate : stream->r_frame_rate;
  if (rate.num <= 0 || rate.den <= 0) rate = AVRational{30, 1};
  state->frameRate = static_cast<uint32_t>(rate.num);
  state->frameRateDivisor = static_cast<uint32_t>(rate.den);
  movie->width = static_cast<uint32_t>(state->video->width);
  movie->height = static_cast<uint32_t>(state->video->height);
  state->frame = Av().av_frame_alloc();
  state->converted = Av().av_frame_alloc();
  if (!state->frame || !state->converted) return false;
  state->converted->format = state->alpha ? AV_PIX_FMT_YUVA420P : AV_PIX_FMT_YUV420P;
  state->converted->width = state->video->width;
  state->converted->height = state->video->height;
  return Av().av_frame_get_buffer(state->converted, 0) >= 0;
}

// Counts the video packets (the container may not say), then rewinds.
uint32_t CountFrames(BinkState* state) {
  // Packets are counted without decoding, so the decoders need no flush after the seek. A count of
  // 0 makes BinkOpen fail.
  uint32_t frames = 0;
  while (Av().av_read_frame(state->format, state->packet) >= 0) {
    if (state->packet->stream_index == state->videoStream) ++frames;
    Av().av_packet_unref(state->packet);
  }
  Av().avformat_seek_file(state->format, -1, INT64_MIN, 0, 0, 0);
  return frames;
}

}  // namespace

int32_t BinkOpenDirectSound(uintptr_t parameter) { return parameter != 0 ? 1 : 0; }

// Null restores the default. A block is freed with the function set at that moment, so the pair
// should change only while no movie is open.
void BinkSetMemory(BinkAllocate allocate, BinkFree free) {
  Globals& globals = GetGlobals();
  std::lock_guard<std::mutex> lock(globals.mutex);
  globals.allocate = allocate ? allocate : DefaultAllocate;
  globals.free = free ? free : DefaultFree;
}

int32_t BinkStartAsyncThread(int32_t thread, void*) {
  if (thread < 0 || thread >= kThreads) return 0;
  return g_threads[thread].Start() ? 1 : 0;
}

int32_t BinkRequestStopAsyncThread(int32_t thread) {
  if (thread < 0 || thread >= kThreads) return 0;
  g_threads[thread].RequestStop();
  return 1;
}

int32_t BinkWaitStopAsyncThread(int32_t thread) {
  if (thread < 0 || thread >= kThreads) return 0;
  g_threads[thread].WaitStop();
  return 1;
}

int32_t BinkSetSoundSystem(BinkSoundSystemOpener opener, uintptr_t device) {
  const bool usable = opener && opener(device);
  IDirectSound8* sound = usable ? reinterpret_cast<IDirectSound8*>(device) : nullptr;
  Globals& globals = GetGlobals();
  std::lock_guard<std::mutex> lock(globals.mutex);
  // The new reference is taken before the old one is dropped, so setting the same device again
  // cannot release it in between. A failed opener leaves no device set; movies already open keep
  // their own reference.
  if (sound) sound->AddRef();
  if (globals.sound) globals.sound->Release();
  globals.sound = sound;
  return usable ? 1 : 0;
}

// Applies to movies opened afterwards. A null list or a count of 0 leaves no tracks wanted.
void BinkSetSoundTrack(uint32_t count, const uint32_t* tracks) {
  Globals& globals = GetGlobals();
  std::lock_guard<std::mutex> lock(globals.mutex);
  globals.tracks.clear();
  for (uint32_t i = 0; tracks && i < count && i < kBinkMaxTracks; ++i) globals.tracks.push_back(tracks[i]);
}

HBINK BinkOpen(HANDLE file, uint32_t flags) {
  if (!(flags & kBinkFileHandle) || !file || !LoadLibAv()) return nullptr;
  Av().av_log_set_level(AV_LOG_QUIET);
  Globals& globals = GetGlobals();
  // State and movie share one block, the movie right behind the state, so a single free releases
  // both.
  void* memory = globals.allocate(sizeof(BinkState) + sizeof(BinkMovie));
  if (!memory) return nullptr;
  BinkState* state = new (memory) BinkState();
  BinkMovie* movie = new (static_cast<char*>(memory) + sizeof(BinkState)) BinkMovie();
  movie->state = state;
  state->file = file;
  LARGE_INTEGER zero;
  LARGE_INTEGER start;
  zero.QuadPart = 0;
  // The movie begins where the handle stands now, not at the start of the file.
  if (SetFilePointerEx(file, zero, &start, FILE_CURRENT)) state->fileStart = start.QuadPart;
  uint8_t* ioBuffer = static_cast<uint8_t*>(Av().av_malloc(kIoBufferSize));
  state->io = ioBuffer ? Av().avio_alloc_context(ioBuffer, kIoBufferSize, 0, state, ReadPacket, nullptr, SeekFile) : nullptr;
  // No context took the buffer over, so it still has to be freed here.
  if (!state->io) Av().av_free(ioBuffer);
  state->format = state->io ? Av().avformat_alloc_context() : nullptr;
  state->packet = Av().av_packet_alloc();
  bool opened = state->format && state->packet;
  if (opened) {
    state->format->pb = state->io;
    opened = Av().avformat_open_input(&state->format, nullptr, nullptr, nullptr) >= 0;  // frees format on failure
  }
  opened = opened && Av().avformat_find_stream_info(state->format, nullptr) >= 0 && OpenVideo(state, movie);
  if (opened) movie->frames = CountFrames(state);
  if (!opened || movie->frames == 0 || !OpenTracks(state)) {
    Destroy(state);
    return nullptr;
  }
  movie->frameNumber = 1;
  // Without this flag the movie has no device: no sound is decoded and playback is timed by the
  // clock.
  if (flags & kBinkSoundTrack) {
    std::lock_guard<std::mutex> lock(globals.mutex);
    state->sound = globals.sound;
    if (state->sound) state->sound->AddRef();
  }
  return movie;
}

void BinkClose(HBINK movie) {
  if (!movie) return;
  BinkState* state = movie->state;
  WaitJobs(state);
  if (state->sound) state->sound->Flush();
  Destroy(state);  // the movie lives in the same block
}

// Does not wait for running jobs, hence the atomics. The frame number is kBinkNoFrame until the
// first picture has been decoded.
void BinkGetRealtime(HBINK movie, BinkRealtime* realtime, uint32_t) {
  if (!movie || !realtime) return;
  BinkState* state = movie->state;
  realtime->frameNumber = state->lastDecoded.load(std::memory_order_relaxed);
  realtime->frameRate = state->frameRate;
  realtime->frameRateDivisor = state->frameRateDivisor;
  realtime->frames = state->framesDecoded.load(std::memory_order_relaxed);
}

void BinkGetFrameBuffersInfo(HBINK movie, BinkFrameBuffers* buffers) {
  if (!movie || !buffers) return;
  // Leaves every pixel pointer null, and CopyPlane skips such planes until the caller has filled
  // in memory and pitch.
  std::memset(buffers, 0, sizeof(*buffers));
  buffers->count = 2;
  buffers->yaWidth = movie->width;
  buffers->yaHeight = movie->height;
  buffers->crcbWidth = (movie->width + 1) / 2;
  buffers->crcbHeight = (movie->height + 1) / 2;
  for (int i = 0; i < buffers->count; ++i) {
    BinkPlaneSet& set = buffers->buffers[i];
    set.y.wanted = set.cr.wanted = set.cb.wanted = 1;
    set.a.wanted = movie->state->alpha ? 1 : 0;
  }
}

void BinkRegisterFrameBuffers(HBINK movie, BinkFrameBuffers* buffers) {
  if (!movie) return;
  BinkState* state = movie->state;
  WaitJobs(state);
  // The pointer is kept, not a copy, so the record has to live until another one or null is
  // registered.
  state->registered = buffers;
}

int32_t BinkDoFrameAsync(HBINK movie, uint32_t videoThread, uint32_t soundThread) {
  if (!movie || videoThread >= kThreads || soundThread >= kThreads) return 0;
  BinkState* state = movie->state;
  // One frame is in work at a time; a second call waits for the first.
  WaitJobs(state);
  if (!state->clockRunning && !state->paused) {
    state->clockRunning = true;
    state->clockStart = Now();
  }
  const uint32_t frameNumber = movie->frameNumber;
  {
    std::lock_guard<std::mutex> lock(state->jobMutex);
    // Set before posting, because a job may finish before Post returns.
    state->pendingJobs = 2;
  }
  auto video = [state, movie, frameNumber] {
    DecodeVideo(state, movie, frameNumber);
    FinishJob(state);
  };
  auto sound = [state, frameNumber] {
    DecodeSound(state, frameNumber);
    FinishJob(state);
  };
  // With no thread running the job is done here, so the call returns with it complete. If both
  // jobs name the same thread they run one after the other.
  if (!g_threads[videoThread].Post(video)) video();
  if (!g_threads[soundThread].Post(sound)) sound();
  return 1;
}

int32_t BinkDoFrameAsyncWait(HBINK movie, int32_t timeoutUs) {
  if (!movie) return 1;
  BinkState* state = movie->state;
  std::unique_lock<std::mutex> lock(state->jobMutex);
  auto done = [state] { return state->pendingJobs == 0; };
  // A negative timeout waits until both jobs are done, 0 only asks. The result is 1 when the frame
  // is finished.
  if (timeoutUs < 0) {
    state->jobDone.wait(lock, done);
    return 1;
  }
  return state->jobDone.wait_for(lock, std::chrono::microseconds(timeoutUs), done) ? 1 : 0;
}

void BinkNextFrame(HBINK movie) {
  if (!movie) return;
  BinkState* state = movie->state;
  WaitJobs(state);
  if (state->registered) {
    const uint32_t count = static_cast<uint32_t>(std::max(1, std::min(state->registered->count, kBinkMaxFrameBuffers)));
    // Moves on to the next buffer, so the coming decode does not overwrite the picture just made
    // unless there is only one buffer.
    state->registered->current = (state->registered->current + 1) % count;
  }
  if (movie->frameNumber >= movie->frames) {
    // After the last frame the movie starts over, which makes it loop until the caller stops.
    movie->frameNumber = 1;
    Rewind(state);
  } else {
    ++movie->frameNumber;
  }
}

namespace {

// Microseconds of playback: the sound played when the movie has sound, else
// the clock since the first decode, without the paused time.
uint64_t Elapsed(const BinkState* state) {
  // Sample frames to microseconds: 44,100 played give 1,000,000. Following the device keeps the
  // picture in step with what is heard.
  if (state->sound && !state->tracks.empty()) return state->sound->GetFramesPlayed() * 1000000ull / kSoundRate;
  return (state->paused ? state->pausedAt : Now()) - state->clockStart;
}

// When frame number n (from 1) is due.
uint64_t DueTime(const BinkState* state, uint32_t n) {
  // Multiplied before dividing to keep the fraction: at 30 frames a second frame 1 is due at 0 and
  // frame 31 at 1,000,000. At 30000 over 1001 frame 2 is due at 33,366.
  return static_cast<uint64_t>(n - 1) * 1000000ull * state->frameRateDivisor / state->frameRate;
}

}  // namespace

int32_t BinkShouldSkip(HBINK movie) {
  if (!movie) return 0;
  BinkState* state = movie->state;
  if (state->paused || !state->clockRunning) return 0;
  // Late: the frame about to be decoded should have been shown a frame ago.
  return Elapsed(state) > DueTime(state, movie->frameNumber + 1) ? 1 : 0;
}

int32_t BinkWait(HBINK movie) {
  if (!movie) return 0;
  BinkState* state = movie->state;
  {
    std::lock_guard<std::mutex> lock(state->jobMutex);
    // Unfinished jobs mean waiting in every mode, even when paused or paced by frames.
    if (state->pendingJobs > 0) return 1;
  }
  if (state->paused || !state->clockRunning || g_pacedByFrames.load()) return 0;
  // At 30 frames a second frame 3 is held back until 66,666 microseconds have passed.
  return Elapsed(state) < DueTime(state, movie->frameNumber) ? 1 : 0;
}

void BinkGoto(HBINK movie, uint32_t frame, int32_t) {
  if (!movie) return;
  BinkState* state = movie->state;
  WaitJobs(state);
  frame = std::max(1u, std::min(frame, movie->frames));
  // Decoding only runs forwards. With 10 frames decoded, a jump to 10 has to begin again from the
  // start, while a jump to 15 leaves frames 11 to 14 for DecodeVideo to drop.
  if (frame <= state->decodedFrames) Rewind(state);
  movie->frameNumber = frame;
  state->clockRunning = false;
}

int32_t BinkPause(HBINK movie, int32_t pause) {
  if (!movie) return 0;
  BinkState* state = movie->state;
  const bool paused = pause != 0;
  if (paused == state->paused) return pause;
  state->paused = paused;
  if (state->sound) state->sound->SetPaused(paused);
  if (paused) {
    state->pausedAt = Now();
  } else if (state->clockRunning) {
    // Shifts the start by the pause: started at 100, paused at 500 and resumed at 800 gives a
    // start of 400, so 400 microseconds have elapsed both before and after.
    state->clockStart += Now() - state->pausedAt;
  }
  return pause;
}

// Replaces the track's whole routing: entry i of the list is the bin for channel i. A count of 0
// leaves no bins and silences the track.
void BinkSetMixBinVolumes(HBINK movie, uint32_t track, const uint32_t* bins, const int32_t* volumes, uint32_t count) {
  if (!movie || (count && (!bins || !volumes))) return;
  BinkState* state = movie->state;
  std::lock_guard<std::mutex> lock(state->mixMutex);
  for (BinkTrack& t : state->tracks) {
    if (t.id != track) continue;
    std::fill(std::begin(t.binVolumes), std::end(t.binVolumes), 0);
    t.binCount = 0;
    for (uint32_t i = 0; i < count && i < kBinkMixBins; ++i) {
      // A skipped bin takes no place in the list, so the entries after it move one channel down.
      if (bins[i] >= kBinkMixBins) continue;
      t.bins[t.binCount++] = bins[i];
      // Negative volumes become 0; values above 32768 are kept and amplify.
      t.binVolumes[bins[i]] = std::max(0, volumes[i]);
    }
  }
}

void BinkSetVolume(HBINK movie, uint32_t track, int32_t volume) {
  if (!movie) return;
  BinkState* state = movie->state;
  std::lock_guard<std::mutex> lock(state->mixMutex);
  for (BinkTrack& t : state->tracks) {
    if (t.id == track) t.volume = std::max(0, volume);
  }
}

// When on, BinkWait no longer holds a decoded frame back until its due time, so the caller's own
// frames set the pace.
void BinkPacedByFrames(bool paced) { g_pacedByFrames.store(paced); }

void BinkSetClockForTests(BinkClock clock) {
  Globals& globals = GetGlobals();
  std::lock_guard<std::mutex> lock(globals.mutex);
  globals.clock = clock ? clock : SteadyMicroseconds;
}

int32_t BinkGetMixBinVolumeForTests(HBINK movie, uint32_t track, uint32_t bin) {
  if (!movie || bin >= kBinkMixBins) return 0;
  std::lock_guard<std::mutex> lock(movie->state->mixMutex);
  for (const BinkTrack& t : movie->state->tracks) {
    if (t.id == track) return t.binVolumes[bin];
  }
  // An unknown track also reads as 0, the same as a silent bin.
  return 0;
}

int32_t BinkGetTrackVolumeForTests(HBINK movie, uint32_t track) {
  if (!movie) return 0;
  std::lock_guard<std::mutex> lock(movie->state->mixMutex);
  for (const BinkTrack& t : movie->state->tracks) {
    if (t.id == track) return t.volume;
  }
  return 0;
}

// Counts the tracks that were opened, which can be fewer than the file's sound streams.
int BinkGetAudioTrackCount(HBINK movie) { return movie ? static_cast<int>(movie->state->tracks.size()) : 0; }
