#pragma once
// Our movie runtime, shaped after the calls the engine's streamed movies make
// of the Bink runtime, over libavformat and libavcodec: a movie is any
// container file those libraries decode.
//
// Video frames are decoded into caller-owned, locked 8-bit planes (Y, cR, cB
// at 4:2:0, and A when the stream has alpha; other pixel formats are
// converted), one frame at a time, on the layer's decoder threads. Audio
// stream k of the container is sound track k (a lone audio stream plays as
// the front-pair track); the tracks chosen at open time are resampled to
// 44,100 Hz, spread over six mix bins (front left, front right, centre, LFE,
// back left, back right; 32768 is unity) and played through the DirectSound
// device given to BinkSetSoundSystem.
#include <cstdint>

#include "platform/win32/win32types.h"

class IDirectSound8;

const int kBinkMaxFrameBuffers = 3;
const int kBinkMaxTracks = 8;
const int kBinkMixBins = 6;
const uint32_t kBinkNoFrame = 0xFFFFFFFFu;

// Open flags the engine passes (0x804400): open from an operating-system
// file handle, use the sound-track list, caller-owned frame buffers.
const uint32_t kBinkFileHandle = 0x00800000u;
const uint32_t kBinkSoundTrack = 0x00004000u;
const uint32_t kBinkNoFrameBuffers = 0x00000400u;

// A movie. The first four fields are what callers read directly.
struct BinkMovie {
  uint32_t width;
  uint32_t height;
  uint32_t frames;
  uint32_t frameNumber;  // 1-based number of the frame the next decode makes
  struct BinkState* state;  // the layer's own
};
typedef BinkMovie* HBINK;

struct BinkRealtime {
  uint32_t frameNumber;  // of the last decoded frame; kBinkNoFrame before the first
  uint32_t frameRate;
  uint32_t frameRateDivisor;
  uint32_t frames;  // decoded so far
};

struct BinkPlane {
  int32_t wanted;  // filled by BinkGetFrameBuffersInfo
  void* pixels;    // locked by the caller before registration
  uint32_t pitch;
};

struct BinkPlaneSet {
  BinkPlane y;
  BinkPlane cr;
  BinkPlane cb;
  BinkPlane a;
};

struct BinkFrameBuffers {
  int32_t count;  // frame buffers in use
  uint32_t yaWidth;
  uint32_t yaHeight;
  uint32_t crcbWidth;
  uint32_t crcbHeight;
  uint32_t current;  // the buffer the next decode writes and the one to show
  BinkPlaneSet buffers[kBinkMaxFrameBuffers];
};

typedef void* (*BinkAllocate)(uint32_t bytes);
typedef void (*BinkFree)(void* memory);

// The sound system the engine installs: our opener reaches the DirectSound
// device given with it.
typedef int32_t (*BinkSoundSystemOpener)(uintptr_t parameter);
int32_t BinkOpenDirectSound(uintptr_t parameter);

void BinkSetMemory(BinkAllocate allocate, BinkFree free);
int32_t BinkStartAsyncThread(int32_t thread, void* parameter);
int32_t BinkRequestStopAsyncThread(int32_t thread);
int32_t BinkWaitStopAsyncThread(int32_t thread);
// Movies opened from now on play their sound on the device; a null opener
// or device drops the one set before.
int32_t BinkSetSoundSystem(BinkSoundSystemOpener opener, uintptr_t device);
void BinkSetSoundTrack(uint32_t count, const uint32_t* tracks);

// Opens a movie from a file handle of platform/win32 (read from its current
// position through ReadFile and SetFilePointerEx; the caller keeps the handle
// open until BinkClose). Null when the flags lack kBinkFileHandle or the data
// is no movie the libraries decode.
HBINK BinkOpen(HANDLE file, uint32_t flags);
void BinkClose(HBINK movie);
void BinkGetRealtime(HBINK movie, BinkRealtime* realtime, uint32_t frames);
void BinkGetFrameBuffersInfo(HBINK movie, BinkFrameBuffers* buffers);
// The runtime keeps the caller's set (null: none) until the next
// registration or BinkClose: decodes write its planes, BinkNextFrame its
// `current`.
void BinkRegisterFrameBuffers(HBINK movie, BinkFrameBuffers* buffers);
// Starts decoding the current frame into the registered buffer `current`:
// video on decoder thread videoThread, sound on soundThread (a thread that
// is not running decodes on the calling thread). Nonzero when started.
int32_t BinkDoFrameAsync(HBINK movie, uint32_t videoThread, uint32_t soundThread);
// Waits for the decode started last (timeoutUs < 0: without limit); nonzero
// when it has finished.
int32_t BinkDoFrameAsyncWait(HBINK movie, int32_t timeoutUs);
// Moves to the next frame (after the last, to frame 1) and flips `current`.
void BinkNextFrame(HBINK movie);
// Playback time runs from the first decode: the sound played when the movie
// has sound, else the clock (BinkSetClockForTests) without the paused time.
// Frame n is due at (n - 1) / frame rate.
// Nonzero when the current frame is more than a frame late.
int32_t BinkShouldSkip(HBINK movie);
// Nonzero while a decode is in flight or the current frame is not yet due
// (while paced by frames: a decode is in flight).
int32_t BinkWait(HBINK movie);
// Whether the caller's frames pace playback (a run on a fixed frame clock,
// whose mixer plays a movie's sound only as the frames go by): a frame that
// is not yet due would never come due during a wait, so BinkWait waits for
// the decode alone.
void BinkPacedByFrames(bool paced);
void BinkGoto(HBINK movie, uint32_t frame, int32_t flags);
int32_t BinkPause(HBINK movie, int32_t pause);
void BinkSetMixBinVolumes(HBINK movie, uint32_t track, const uint32_t* bins, const int32_t* volumes, uint32_t count);
void BinkSetVolume(HBINK movie, uint32_t track, int32_t volume);

// Tests: a clock in microseconds for the pacing of movies without sound
// (null: the monotonic clock).
typedef uint64_t (*BinkClock)();
void BinkSetClockForTests(BinkClock clock);
// Tests: the last applied volume of a track's bin (0..32768 scale), and of
// the track.
int32_t BinkGetMixBinVolumeForTests(HBINK movie, uint32_t track, uint32_t bin);
int32_t BinkGetTrackVolumeForTests(HBINK movie, uint32_t track);
int BinkGetAudioTrackCount(HBINK movie);
