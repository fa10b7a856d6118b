#pragma once
// Movies through our movie runtime (platform/bink): frames are decoded on
// the runtime's decoder threads 0 and 1 into A8 textures the movie owns (one
// per plane Y, cR, cB and A of each frame buffer), locked while a decode is
// in flight; the current frame is drawn with a YUV-to-RGB pixel shader; the
// sound goes to the movie sound device, which the runtime mixes into the
// sound system's output.
#include <cstdint>

#include "libs/adapter/streamedmovie.h"
#include "platform/bink/bink.h"

class FileBuffer;
class IDirect3DTexture9;
class IDirect3DPixelShader9;
class IDirect3DVertexDeclaration9;
class IDirectSound8;
class ShaderBuffer;

// The runtime's frame-buffer description completed with the textures.
struct BinkTextureSet {
  BinkFrameBuffers buffers;
  struct Plane {
    IDirect3DTexture9* texture;
    uint32_t size;
  };
  Plane textures[kBinkMaxFrameBuffers][4];  // Y, cR, cB, A

  void Release();
};

class StreamedBinkMovie : public StreamedMovie {
public:
  enum { PLANE_Y, PLANE_CR, PLANE_CB, PLANE_A };

  StreamedBinkMovie();
  ~StreamedBinkMovie() override;

  bool Open(bool localised) override;
  void Close() override;
  bool IsOpen() const override { return m_file && m_bink; }
  void Play() override;
  void Stop() override;
  void Pause(bool paused) override;
  void Render() override;
  void WaitForDecoder() override;
  float GetPlayTime() override;

  // The mix-bin and track volumes of the movie volume times the movie gain.
  void UpdateVolumes();
  HBINK GetBink() const { return m_bink; }
  const BinkTextureSet& GetTextureSet() const { return m_set; }
  bool IsDecodePending() const { return m_decodePending != 0; }
  // The frame buffer the last finished decode wrote: the one drawn.
  uint32_t GetShownBuffer() const { return m_shown; }
  // The quad of the last render: position and scales.
  void GetQuad(float* x, float* y, float* scaleX, float* scaleY) const;

private:
  bool CreateTextures();
  void StartFrameDecode();
  void FinishFrameDecode();
  void LockTextures();
  void UnlockTextures();
  void DrawFrame(float alpha, bool premultiplied);

  FileBuffer* m_file = nullptr;
  uint8_t m_decodePending = 0;
  HBINK m_bink = nullptr;
  BinkTextureSet m_set;
  uint8_t m_localised = 0;
  // The runtime decodes into its current buffer and moves on to the next
  // one; the frame to show is the one the last decode finished.
  uint32_t m_shown = 0;
  float m_quad[4] = {0, 0, 1, 1};
};

// From the movie-player allocator.
StreamedMovie* CreateStreamedBinkMovie();

// The sound tracks the runtime is told to open: 0 (centre), 1 (LFE), 2 (back
// pair) and 3 + language (the front pair: the spoken language; English when
// not localised). The list is refilled at every call.
const uint32_t* GetMovieSoundTracks(bool localised);

// The movie sound device: made when the sound system starts.
bool InitMovieSound();
IDirectSound8* GetMovieSoundDevice();
// Engine start-up and shutdown: the runtime's memory, its decoder threads,
// the frame shaders; shutdown also releases the movie sound device.
bool InitMovieDecoder();
void ShutdownMovieDecoder();
// The renderer's shaders of the movie passes, through the shader cache.
void LoadMovieShaders();
ShaderBuffer* GetMovieShader(int index);  // 0 vertex, 1 opaque, 2 alpha

// The movie last opened and not yet closed.
StreamedMovie* GetCurrentMovie();
// The window's activation (a platform activation listener): the current
// movie, when it plays, is paused while the application is inactive and goes
// on when it is active again.
void FollowMovieActivation(void* context, bool active);

// The pixel shaders' colour conversion on the CPU (inputs and outputs 0-1).
void MovieYuvToRgb(float y, float cr, float cb, float* rgb);
extern const char* const kMovieYuvToRgbShader;
extern const char* const kMovieYuvToRgbAlphaShader;
