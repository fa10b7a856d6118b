/*
 * Plays a Bink movie by having the runtime decode its Y, Cr, Cb and optional alpha planes into A8
 * textures, then drawing them as one quad with a pixel shader that converts to RGB. Open builds
 * the file, the movie handle and the textures, and Play starts the first background decode. From
 * then on Render finishes the pending decode, starts the next one and draws the buffer completed
 * last; m_decodePending tells whether a decode is in flight. The sound device, decoder threads and
 * compiled shaders are shared by the whole process, and the threads must have been started by
 * InitMovieDecoder before a frame is decoded.
 */
#include "libs/adapter/streamedbinkmovie.h"

#include <cmath>
#include <cstring>
#include <new>

#include "libs/adapter/dx9/gfxdx9.h"
#include "libs/adapter/dx9/shaderbuffer.h"
#include "libs/adapter/sound/soundsystem.h"
#include "libs/adapter/win32/filebuffer_win32.h"
#include "libs/adapter/win32/platform_win32.h"
#include "libs/memory/memorymanager.h"
#include "libs/toolbox/logsink.h"
#include "platform/dsound/dsound.h"
#include "platform/win32/thread.h"

namespace {

const int kMovieCategory = 44;
const int kMovieFileCategory = 17;
const int kTrackListCategory = 36;
// The runtime reads through an already open file handle, uses the track list given to
// BinkSetSoundTrack, and allocates no frame buffers of its own because CreateTextures supplies
// them.
const uint32_t kOpenFlags = kBinkFileHandle | kBinkSoundTrack | kBinkNoFrameBuffers;  // 0x804400

// Direct3D values the frame drawing sets.
const DWORD kCullNone = 1;
const DWORD kBlendOne = 2;
const DWORD kBlendSourceAlpha = 5;
const DWORD kBlendInverseSourceAlpha = 6;

// Not owned. Open sets it and Close clears it, so window activation can reach the movie.
StreamedMovie* g_currentMovie = nullptr;
IDirectSound8* g_movieSound = nullptr;
IDirect3DVertexDeclaration9* g_frameDeclaration = nullptr;
IDirect3DPixelShader9* g_framePixelShader = nullptr;
IDirect3DPixelShader9* g_frameAlphaPixelShader = nullptr;
// Filled by LoadMovieShaders and handed out by GetMovieShader; DrawFrame binds the separately
// compiled g_frame shaders instead.
ShaderBuffer* g_movieShaders[3] = {};
uint32_t* g_trackList = nullptr;

int MovieAllocator() { return ALLOCATOR_MOVIEPLAYER; }

void* MovieAllocate(uint32_t bytes) {
  return TrackedAllocMayFail(kMovieCategory, __FILE__, __LINE__, MovieAllocator(), static_cast<int32_t>(bytes));
}
void MovieFree(void* memory) { FreeMem(memory); }

// The list lives for the process: freed at exit.
struct TrackListRelease {
  ~TrackListRelease() {
    if (g_trackList) FreeMem(g_trackList);
    g_trackList = nullptr;
  }
} g_trackListRelease;

// The same plane index selects the entry in m_set.textures, so a plane's description and its
// texture stay paired. An index other than Y, Cr or Cb gives the alpha plane.
BinkPlane& PlaneOf(BinkPlaneSet& set, int plane) {
  switch (plane) {
    case StreamedBinkMovie::PLANE_Y: return set.y;
    case StreamedBinkMovie::PLANE_CR: return set.cr;
    case StreamedBinkMovie::PLANE_CB: return set.cb;
    default: return set.a;
  }
}

}  // namespace

// Tracks 0 to 2 are common to all languages and the fourth entry is the language's own: language 2
// gives {0, 1, 2, 5}. The array stays owned here and the next call rewrites it, so callers must
// not free it or keep it for later.
const uint32_t* GetMovieSoundTracks(bool localised) {
  if (!g_trackList) {
    g_trackList = static_cast<uint32_t*>(
        TrackedAllocMayFail(kTrackListCategory, __FILE__, __LINE__, ALLOCATOR_DEFAULT, 4 * sizeof(uint32_t)));
    if (!g_trackList) return nullptr;
  }
  const PlatformWin32* platform = PlatformWin32::GetInstance();
  // Without localisation, or without a platform object, the language counts as 0 and the last
  // track is 3.
  const int32_t language = localised && platform ? platform->GetLanguage() : 0;
  g_trackList[0] = 0;
  g_trackList[1] = 1;
  g_trackList[2] = 2;
  g_trackList[3] = 3 + static_cast<uint32_t>(language);
  return g_trackList;
}

StreamedMovie* GetCurrentMovie() { return g_currentMovie; }

// Losing activation pauses the movie and regaining it resumes. A movie that is not playing is left
// alone, as Pause would only log a message.
void FollowMovieActivation(void*, bool active) {
  if (g_currentMovie != nullptr && g_currentMovie->IsPlaying()) g_currentMovie->Pause(!active);
}

// ---- texture set --------------------------------------------------------------

void BinkTextureSet::Release() {
  // Walks every possible slot rather than buffers.count, so a set that was only partly filled is
  // released too. The memset then clears the pointers, which lets a second call find nothing to
  // do.
  for (int b = 0; b < kBinkMaxFrameBuffers; ++b)
    for (int p = 0; p < 4; ++p)
      if (textures[b][p].texture) textures[b][p].texture->Release();
  memset(this, 0, sizeof(*this));
}

// ---- movie ------------------------------------------------------------------

StreamedBinkMovie::StreamedBinkMovie() { memset(&m_set, 0, sizeof(m_set)); }

StreamedBinkMovie::~StreamedBinkMovie() { Close(); }

StreamedMovie* CreateStreamedBinkMovie() {
  void* memory = TrackedNew(sizeof(StreamedBinkMovie), kMovieCategory, __FILE__, __LINE__, MovieAllocator());
  return memory ? new (memory) StreamedBinkMovie() : nullptr;
}

// Each failure after this point goes through Close, which copes with members that were never set,
// so a failed Open leaves the movie closed.
bool StreamedBinkMovie::Open(bool localised) {
  if (IsOpen()) Close();
  g_currentMovie = this;
  m_localised = localised ? 1 : 0;
  // The runtime applies the track selection when a movie is opened, so this has to come before
  // BinkOpen.
  BinkSetSoundTrack(4, GetMovieSoundTracks(localised));
  void* memory = TrackedNew(sizeof(FileBuffer), kMovieFileCategory, __FILE__, __LINE__, MovieAllocator());
  m_file = memory ? new (memory) FileBuffer(GetFileName(), kFileRead | kFileBinary) : nullptr;
  if (!m_file || !m_file->GetHandle()) {
    FormLogLine("Could not open movie file (%s)!\n", GetFileName());
    Close();
    return false;
  }
  // A file inside an archive only has the archive's handle: the runtime
  // cannot read a movie through it.
  m_bink = m_file->IsInArchive() ? nullptr : BinkOpen(m_file->GetHandle(), kOpenFlags);
  if (!m_bink) {
    FormLogLine("Could not open bink movie file (%s)!\n", GetFileName());
    Close();
    return false;
  }
  UpdateVolumes();
  BinkRealtime realtime;
  BinkGetRealtime(m_bink, &realtime, 0);
  // The rate is a fraction: 30000 over 1001 gives 29.97 Hz. A zero divisor is reported as 0
  // instead of being divided by.
  const double rate = realtime.frameRateDivisor ? static_cast<double>(realtime.frameRate) / realtime.frameRateDivisor : 0;
  FormLogLine("[Movie] Playing %s, frame rate = %.2fHz\n", GetFileName(), rate);
  // Fills in the buffer count, the plane sizes and which planes are wanted; CreateTextures relies
  // on all of these.
  BinkGetFrameBuffersInfo(m_bink, &m_set.buffers);
  if (!CreateTextures()) {
    FormLogLine("Could not create textures for bink movie file (%s)!\n", GetFileName());
    Close();
    return false;
  }
  return true;
}

// Makes one texture per wanted plane of each frame buffer. On failure the whole set is released,
// including textures made in earlier rounds.
bool StreamedBinkMovie::CreateTextures() {
  IDirect3DDevice9* device = GfxDx9::GetCurrentDevice();
  // The count comes from the movie, while the texture and buffer arrays have a fixed size, so a
  // larger count is refused before anything is indexed.
  if (!device || m_set.buffers.count <= 0 || m_set.buffers.count > kBinkMaxFrameBuffers) return false;
  for (int b = 0; b < m_set.buffers.count; ++b) {
    for (int p = 0; p < 4; ++p) {
      if (!PlaneOf(m_set.buffers.buffers[b], p).wanted) continue;
      const bool chroma = p == PLANE_CR || p == PLANE_CB;
      const uint32_t width = chroma ? m_set.buffers.crcbWidth : m_set.buffers.yaWidth;
      const uint32_t height = chroma ? m_set.buffers.crcbHeight : m_set.buffers.yaHeight;
      IDirect3DTexture9* texture = nullptr;
      D3DLOCKED_RECT locked;
      if (FAILED(device->CreateTexture(width, height, 1, 0, D3DFMT_A8, D3DPOOL_MANAGED, &texture, nullptr)) ||
          FAILED(texture->LockRect(0, &locked, nullptr, 0))) {
        // The texture is non-null here when its creation worked but the lock failed; it is not in
        // the set yet, so it needs its own release.
        if (texture) texture->Release();
        m_set.Release();
        return false;
      }
      BinkPlane& plane = PlaneOf(m_set.buffers.buffers[b], p);
      // This first lock only gives the runtime's description a valid address and pitch.
      // LockTextures refreshes both before each decode.
      plane.pixels = locked.pBits;
      plane.pitch = static_cast<uint32_t>(locked.Pitch);
      texture->UnlockRect(0);
      m_set.textures[b][p] = {texture, width * height};
    }
  }
  return true;
}

// Teardown runs from user to used: the decode, the movie handle, the file it reads, then the
// textures it writes.
void StreamedBinkMovie::Close() {
  if (m_bink) {
    // The worker threads may still be writing into the textures, so the decode must end before
    // anything is released.
    if (m_decodePending) BinkDoFrameAsyncWait(m_bink, -1);
    BinkClose(m_bink);
  }
  m_bink = nullptr;
  m_decodePending = 0;
  if (m_file) {
    // The object was built with placement new in tracked memory, so it is destroyed by hand and
    // its memory freed separately.
    m_file->~FileBuffer();
    FreeMem(m_file);
  }
  m_file = nullptr;
  m_set.Release();
  m_shown = 0;
  // Another movie may have been opened since; closing this one must not clear that one's
  // registration.
  if (g_currentMovie == this) g_currentMovie = nullptr;
  m_playing = 0;
  m_paused = 0;
}

void StreamedBinkMovie::Play() {
  if (m_playing) {
    FormLogLine("Movie was already playing - ignoring play request!");
    return;
  }
  // Must be set before the Pause call below, which ignores requests while the movie is not
  // playing. Pause(false) is what starts the first decode.
  m_playing = 1;
  if (Gfx* gfx = Gfx::GetInstance()) gfx->SetPlatformFlag(true);
  Pause(false);
}

void StreamedBinkMovie::Stop() {
  if (!m_playing) {
    FormLogLine("Movie was not playing - ignoring stop request!");
    return;
  }
  // Pause comes first because it needs m_playing still set. It also completes a pending decode; if
  // that was the last frame, FinishFrameDecode calls Stop once more, and the nesting ends there
  // because m_decodePending is already clear.
  Pause(true);
  m_playing = 0;
  if (Gfx* gfx = Gfx::GetInstance()) gfx->SetPlatformFlag(false);
  // Bink numbers frames from 1, so the next Play begins at the start of the movie.
  if (m_bink) BinkGoto(m_bink, 1, 0);
}

// Resuming starts a decode at once, while pausing waits for the one in flight, so no decode is
// left running in a paused movie.
void StreamedBinkMovie::Pause(bool paused) {
  if (!m_playing) {
    FormLogLine("Movie was not playing - ignoring pause request!");
    return;
  }
  m_paused = paused ? 1 : 0;
  if (!m_bink) return;
  BinkPause(m_bink, paused ? 1 : 0);
  if (!paused)
    StartFrameDecode();
  else if (m_decodePending)
    FinishFrameDecode();
}

// Stores the address and pitch of each lock in the buffer description, since a texture may be
// mapped elsewhere than last time. StartFrameDecode then passes the description to the runtime.
void StreamedBinkMovie::LockTextures() {
  for (int b = 0; b < m_set.buffers.count; ++b)
    for (int p = 0; p < 4; ++p) {
      IDirect3DTexture9* texture = m_set.textures[b][p].texture;
      if (!texture) continue;
      // The current buffer is written by the decode; the others are only
      // drawn from meanwhile.
      const DWORD flags = static_cast<uint32_t>(b) == m_set.buffers.current ? 0 : D3DLOCK_READONLY;
      D3DLOCKED_RECT locked;
      BinkPlane& plane = PlaneOf(m_set.buffers.buffers[b], p);
      if (SUCCEEDED(texture->LockRect(0, &locked, nullptr, flags))) {
        plane.pixels = locked.pBits;
        plane.pitch = static_cast<uint32_t>(locked.Pitch);
      }
    }
}

void StreamedBinkMovie::UnlockTextures() {
  for (int b = 0; b < m_set.buffers.count; ++b)
    for (int p = 0; p < 4; ++p)
      if (IDirect3DTexture9* texture = m_set.textures[b][p].texture) texture->UnlockRect(0);
}

// Does nothing while a decode is pending. The order is fixed: the textures are locked, their
// addresses registered, and only then may the workers write to them.
void StreamedBinkMovie::StartFrameDecode() {
  if (!m_bink || m_decodePending) return;
  LockTextures();
  BinkRegisterFrameBuffers(m_bink, &m_set.buffers);
  // The last two arguments name worker threads 0 and 1, the ones InitMovieDecoder starts.
  BinkDoFrameAsync(m_bink, 0, 1);
  m_decodePending = 1;
}

void StreamedBinkMovie::FinishFrameDecode() {
  if (!m_bink || !m_decodePending) return;
  BinkDoFrameAsyncWait(m_bink, -1);
  // Cleared before the Stop below, whose Pause(true) would otherwise come back into this method.
  m_decodePending = 0;
  // DrawFrame reads this copy rather than the runtime's current index, which moves on with later
  // frames.
  m_shown = m_set.buffers.current;
  // In a 300-frame movie this is met once frame 300 has been decoded. BinkNextFrame is then not
  // called, and m_shown still names the last picture although Stop has rewound the movie.
  if (!m_looping && m_bink->frameNumber >= m_bink->frames) {
    Stop();
    UnlockTextures();
    return;
  }
  BinkNextFrame(m_bink);
  // A movie that does not loop ends on its last frame: the runtime moves on
  // from the last frame to the first, so skipping it would start the movie
  // over (and over, as long as playback stays late).
  while ((m_looping || m_bink->frameNumber < m_bink->frames) && BinkShouldSkip(m_bink)) {
    // A late frame is still decoded, since Bink frames build on the ones before them; only its
    // drawing is left out.
    BinkDoFrameAsync(m_bink, 0, 1);
    BinkDoFrameAsyncWait(m_bink, -1);
    m_shown = m_set.buffers.current;
    BinkNextFrame(m_bink);
  }
  UnlockTextures();
}

// Runs on every Render, so changes of the movie gain or of m_volume are heard while the movie
// plays.
void StreamedBinkMovie::UpdateVolumes() {
  if (!m_bink) return;
  SoundSystem* sound = SoundSystem::Get();
  const float gain = sound ? sound->GetMovieGain() : 1.0f;
  float v = m_volume * gain;
  if (v > 1.0f) v = 1.0f;
  if (v < 0.0f) v = 0.0f;
  // Full volume is 32768. A volume of 0.5 with a gain of 0.8 gives 0.4, which becomes 13107.
  const int32_t iv = static_cast<int32_t>(v * 32768.0f);
  // Without surround output the track routed to the LFE bin is silenced.
  const int32_t lfe = sound && sound->IsSurround() ? iv : 0;
  // The fourth entry is the language track and goes to the front pair; tracks 0, 1 and 2 feed the
  // centre, LFE and back bins.
  const uint32_t front = GetMovieSoundTracks(m_localised != 0)[3];
  const uint32_t frontBins[2] = {0, 1}, centreBin[1] = {2}, lfeBin[1] = {3}, backBins[2] = {4, 5};
  const int32_t pair[2] = {iv, iv}, one[1] = {iv}, lfeOne[1] = {lfe};
  BinkSetMixBinVolumes(m_bink, front, frontBins, pair, 2);
  BinkSetVolume(m_bink, front, iv);
  BinkSetMixBinVolumes(m_bink, 0, centreBin, one, 1);
  BinkSetVolume(m_bink, 0, iv);
  BinkSetMixBinVolumes(m_bink, 1, lfeBin, lfeOne, 1);
  BinkSetVolume(m_bink, 1, lfe);
  BinkSetMixBinVolumes(m_bink, 2, backBins, pair, 2);
  BinkSetVolume(m_bink, 2, iv);
}

void StreamedBinkMovie::Render() {
  UpdateVolumes();
  if (!m_paused) {
    FinishFrameDecode();
    // Tested again because FinishFrameDecode may have stopped the movie at its last frame, which
    // also pauses it.
    if (!m_paused) StartFrameDecode();
  }
  Gfx* gfx = Gfx::GetInstance();
  if (!gfx || !m_bink) return;
  const float W = static_cast<float>(gfx->GetResolutionWidth()), H = static_cast<float>(gfx->GetResolutionHeight());
  const float S = gfx->GetAspectRatio();
  const float w = static_cast<float>(m_bink->width), h = static_cast<float>(m_bink->height);
  const float A = w / h;
  const bool sameAspect = std::fabs(A - S) <= 0.00001f;
  // The picture fills the screen's width and keeps its shape. A 1280x720 movie on a 1024x768
  // screen of aspect 4:3 gives D = 0.75 * 768 / 720 = 0.8, so it is 576 high and starts at (768 -
  // 576) / 2 = 96. A movie narrower than the screen gets a negative offset and loses its top and
  // bottom.
  const float D = S / A * H / h;
  m_quad[0] = m_displacementX;
  m_quad[1] = m_displacementY + (sameAspect ? 0.0f : (H - h * D) / 2);
  m_quad[2] = m_scaleX * W / w;
  m_quad[3] = m_scaleY * (sameAspect ? H / h : D);
  gfx->RestoreRenderStates();
  gfx->ApplyStates(false);
  DrawFrame(1.0f, false);
  // DrawFrame sets its states directly on the device, so the renderer's own are put back
  // afterwards.
  gfx->RestoreRenderStates();
  gfx->ApplyStates(true);
}

void StreamedBinkMovie::GetQuad(float* x, float* y, float* scaleX, float* scaleY) const {
  *x = m_quad[0];
  *y = m_quad[1];
  *scaleX = m_quad[2];
  *scaleY = m_quad[3];
}

// Draws the buffer m_shown into m_quad, which Render must have computed. The movie must be open,
// because its size is read from m_bink.
void StreamedBinkMovie::DrawFrame(float alpha, bool premultiplied) {
  IDirect3DDevice9* device = GfxDx9::GetCurrentDevice();
  const uint32_t current = m_shown;
  if (!device || current >= static_cast<uint32_t>(kBinkMaxFrameBuffers)) return;
  for (DWORD s = 0; s < 4; ++s) {
    device->SetSamplerState(s, D3DSAMP_MINFILTER, D3DTEXF_LINEAR);
    device->SetSamplerState(s, D3DSAMP_MAGFILTER, D3DTEXF_LINEAR);
    device->SetSamplerState(s, D3DSAMP_ADDRESSU, D3DTADDRESS_CLAMP);
    device->SetSamplerState(s, D3DSAMP_ADDRESSV, D3DTADDRESS_CLAMP);
    device->SetSamplerState(s, D3DSAMP_ADDRESSW, D3DTADDRESS_CLAMP);
  }
  device->SetRenderState(D3DRS_ZENABLE, 0);
  device->SetRenderState(D3DRS_ZWRITEENABLE, 0);
  device->SetRenderState(D3DRS_CULLMODE, kCullNone);
  const BinkTextureSet::Plane* planes = m_set.textures[current];
  // The order must match the sampler registers in the shader texts: tex0 is Y, tex1 Cr, tex2 Cb,
  // and tex3 alpha when present.
  for (DWORD s = 0; s < 3; ++s) device->SetTexture(s, planes[s].texture);
  // The shader multiplies its result by this constant. With alpha 0.5, premultiplied output is
  // scaled by 0.5 in all four channels and blended with factor one; otherwise the colour keeps its
  // full value and the blend applies the alpha.
  const float k = premultiplied ? alpha : 1.0f;
  const float constant[4] = {k, k, k, alpha};
  device->SetPixelShaderConstantF(0, constant, 1);
  const DWORD source = premultiplied ? kBlendOne : kBlendSourceAlpha;
  if (planes[PLANE_A].texture) {
    device->SetTexture(3, planes[PLANE_A].texture);
    device->SetPixelShader(g_frameAlphaPixelShader);
    device->SetRenderState(D3DRS_ALPHABLENDENABLE, 1);
    device->SetRenderState(D3DRS_SRCBLEND, source);
    device->SetRenderState(D3DRS_DESTBLEND, kBlendInverseSourceAlpha);
  } else {
    device->SetPixelShader(g_framePixelShader);
    // Without an alpha plane, a nearly full alpha draws opaque and needs no blending.
    const bool blend = alpha < 0.999f;
    device->SetRenderState(D3DRS_ALPHABLENDENABLE, blend ? 1 : 0);
    if (blend) {
      device->SetRenderState(D3DRS_SRCBLEND, source);
      device->SetRenderState(D3DRS_DESTBLEND, kBlendInverseSourceAlpha);
    }
  }
  // The vertices are declared as already transformed screen positions, so no vertex shader takes
  // part.
  device->SetVertexShader(nullptr);
  device->SetVertexDeclaration(g_frameDeclaration);
  const float x = m_quad[0], y = m_quad[1];
  const float right = x + static_cast<float>(m_bink->width) * m_quad[2];
  const float bottom = y + static_cast<float>(m_bink->height) * m_quad[3];
  // Each vertex is x, y, z, w, u, v. The four position floats take 16 bytes, which is the texture
  // coordinate offset in the vertex declaration.
  const float vertices[4][6] = {
      {x, y, 0, 1, 0, 0}, {right, y, 0, 1, 1, 0}, {x, bottom, 0, 1, 0, 1}, {right, bottom, 0, 1, 1, 1}};
  device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, vertices, sizeof(vertices[0]));
  // A bound texture stays referenced by the device, so the movie's planes are unbound once drawn.
  for (DWORD s = 0; s < 4; ++s) device->SetTexture(s, nullptr);
}

// Waits until the next frame is due, giving up the time slice between polls. A paused movie
// returns at once, because its next frame would not come due.
void StreamedBinkMovie::WaitForDecoder() {
  if (m_paused || !m_bink) return;
  while (BinkWait(m_bink)) Sleep(0);
}

float StreamedBinkMovie::GetPlayTime() {
  if (!m_bink) return 0.0f;
  BinkRealtime realtime;
  BinkGetRealtime(m_bink, &realtime, 0);
  if (realtime.frameNumber == kBinkNoFrame || realtime.frameRate == 0) return 0.0f;
  // The product is formed in 64 bits so that it cannot overflow, and the division is an integer
  // one: frame 100 at 30000/1001 is 100100 / 30000, giving 3.0 seconds.
  return static_cast<float>(static_cast<uint64_t>(realtime.frameNumber) * realtime.frameRateDivisor /
                            realtime.frameRate);
}

// ---- start-up and shutdown --------------------------------------------------

bool InitMovieSound() {
  if (g_movieSound) return true;
  if (FAILED(DirectSoundCreate8(nullptr, &g_movieSound, nullptr)) || !g_movieSound) {
    // Kept null after a failure, so a later call tries again.
    g_movieSound = nullptr;
    return false;
  }
  const PlatformWin32* platform = PlatformWin32::GetInstance();
  g_movieSound->SetCooperativeLevel(platform ? platform->GetWindow() : nullptr, kDirectSoundPriority);
  // The runtime keeps using this device for movie sound until ShutdownMovieDecoder detaches it.
  BinkSetSoundSystem(BinkOpenDirectSound, reinterpret_cast<uintptr_t>(g_movieSound));
  return true;
}

IDirectSound8* GetMovieSoundDevice() { return g_movieSound; }

namespace {

void ReleaseFrameShaders() {
  if (g_frameDeclaration) g_frameDeclaration->Release();
  if (g_framePixelShader) g_framePixelShader->Release();
  if (g_frameAlphaPixelShader) g_frameAlphaPixelShader->Release();
  g_frameDeclaration = nullptr;
  g_framePixelShader = nullptr;
  g_frameAlphaPixelShader = nullptr;
}

// Compiles a pixel shader from its text (entry "main", ps_2_0, no
// defines); null when the compilation fails.
ID3DXBuffer* CompileFrameShader(const char* text) {
  ID3DXBuffer* code = nullptr;
  ID3DXBuffer* messages = nullptr;
  const HRESULT result = D3DXCompileShader(text, static_cast<uint32_t>(strlen(text)), nullptr, nullptr, "main",
                                           "ps_2_0", 0, &code, &messages, nullptr);
  if (messages) messages->Release();
  if (FAILED(result)) {
    if (code) code->Release();
    return nullptr;
  }
  return code;
}

// Compiles and creates one shader once; false when the device refuses it.
// A failed compilation leaves the shader absent.
bool CreateFrameShader(IDirect3DDevice9* device, const char* text, IDirect3DPixelShader9** shader) {
  if (*shader) return true;
  ID3DXBuffer* code = CompileFrameShader(text);
  if (!code) return true;
  // Direct3D copies the byte code, so the buffer can be released right away whether or not the
  // creation worked.
  const HRESULT result = device->CreatePixelShader(static_cast<const DWORD*>(code->GetBufferPointer()), shader);
  code->Release();
  if (FAILED(result)) *shader = nullptr;
  return SUCCEEDED(result);
}

bool CreateFrameShaders() {
  IDirect3DDevice9* device = GfxDx9::GetCurrentDevice();
  if (!device) return false;
  if (!g_frameDeclaration) {
    const D3DVERTEXELEMENT9 elements[] = {{0, 0, D3DDECLTYPE_FLOAT4, 0, D3DDECLUSAGE_POSITIONT, 0},
                                          {0, 16, D3DDECLTYPE_FLOAT2, 0, D3DDECLUSAGE_TEXCOORD, 0},
                                          D3DDECL_END_ELEMENT};
    if (FAILED(device->CreateVertexDeclaration(elements, &g_frameDeclaration))) g_frameDeclaration = nullptr;
  }
  // A refusal by the device releases all three objects, so a later call starts from nothing rather
  // than from a partial set.
  if (!g_frameDeclaration || !CreateFrameShader(device, kMovieYuvToRgbShader, &g_framePixelShader) ||
      !CreateFrameShader(device, kMovieYuvToRgbAlphaShader, &g_frameAlphaPixelShader)) {
    ReleaseFrameShaders();
    return false;
  }
  // The opaque shader is required. If only the alpha shader failed to compile, the result is still
  // true.
  return g_framePixelShader != nullptr;
}

}  // namespace

bool InitMovieDecoder() {
  // Set before the threads start, so the runtime's memory comes from the movie allocator and goes
  // back through the matching free.
  BinkSetMemory(MovieAllocate, MovieFree);
  BinkStartAsyncThread(0, nullptr);
  BinkStartAsyncThread(1, nullptr);
  return CreateFrameShaders();
}

void ShutdownMovieDecoder() {
  // Both threads are asked to stop before either is waited for, so they wind down side by side. A
  // movie with a pending decode has to be closed earlier, because Close waits for these threads.
  BinkRequestStopAsyncThread(0);
  BinkRequestStopAsyncThread(1);
  BinkWaitStopAsyncThread(0);
  BinkWaitStopAsyncThread(1);
  ReleaseFrameShaders();
  // Detached first, so the runtime no longer refers to the device when it is released.
  BinkSetSoundSystem(nullptr, 0);
  if (g_movieSound) g_movieSound->Release();
  g_movieSound = nullptr;
}

void LoadMovieShaders() {
  Gfx* gfx = Gfx::GetInstance();
  if (!gfx) return;
  g_movieShaders[0] = gfx->GetShader(SHADER_VERTEX, "bink_passthroughVS", nullptr, "");
  g_movieShaders[1] = gfx->GetShader(SHADER_PIXEL, "bink_YuvToRgbPS", nullptr, "");
  g_movieShaders[2] = gfx->GetShader(SHADER_PIXEL, "bink_YuvToRgbAlphaPS", nullptr, "");
}

// Gives null for an index outside 0 to 2, and also before LoadMovieShaders has run.
ShaderBuffer* GetMovieShader(int index) { return index >= 0 && index < 3 ? g_movieShaders[index] : nullptr; }

// ---- colour conversion --------------------------------------------------------

void MovieYuvToRgb(float y, float cr, float cb, float* rgb) {
  // Inputs are plane bytes divided by 255, in video range. Black (Y 16, Cr and Cb 128) gives red
  // 0.073 + 0.801 - 0.871, about 0.003, and white (Y 235) gives about 1.003. Results are not
  // clamped. The shader texts below repeat these constants, so a change must be made in all of
  // them.
  const float s = 1.164123535f;
  rgb[0] = s * y + 1.595794678f * cr - 0.87065506f;
  rgb[1] = s * y - 0.813476563f * cr - 0.391448975f * cb + 0.529705048f;
  rgb[2] = s * y + 2.017822266f * cb - 1.081668854f;
}

// The planes are A8 textures: each sample's alpha is the plane's byte.
const char* const kMovieYuvToRgbShader =
    "sampler tex0 : register(s0);\n"
    "sampler tex1 : register(s1);\n"
    "sampler tex2 : register(s2);\n"
    "float4 tor : register(c0);\n"
    "float4 main(float2 t0 : TEXCOORD0) : COLOR {\n"
    "  const float4 crc = {1.595794678, -0.813476563, 0, 0.0};\n"
    "  const float4 crb = {0, -0.391448975, 2.017822266, 0.0};\n"
    "  const float4 adj = {-0.87065506, 0.529705048, -1.081668854, 0};\n"
    "  float y = tex2D(tex0, t0).a;\n"
    "  float cr = tex2D(tex1, t0).a;\n"
    "  float cb = tex2D(tex2, t0).a;\n"
    "  float4 p = y * 1.164123535;\n"
    "  p += crc * cr;\n"
    "  p += crb * cb;\n"
    "  p += adj;\n"
    "  p.w = 1.0;\n"
    "  return p * tor;\n"
    "}\n";

// Same conversion as the opaque shader, but the output alpha is the fourth plane's sample times
// tor.w: a sample of 0.5 drawn at alpha 0.5 gives 0.25.
const char* const kMovieYuvToRgbAlphaShader =
    "sampler tex0 : register(s0);\n"
    "sampler tex1 : register(s1);\n"
    "sampler tex2 : register(s2);\n"
    "sampler tex3 : register(s3);\n"
    "float4 tor : register(c0);\n"
    "float4 main(float2 t0 : TEXCOORD0) : COLOR {\n"
    "  const float4 crc = {1.595794678, -0.813476563, 0, 0.0};\n"
    "  const float4 crb = {0, -0.391448975, 2.017822266, 0.0};\n"
    "  const float4 adj = {-0.87065506, 0.529705048, -1.081668854, 0};\n"
    "  float y = tex2D(tex0, t0).a;\n"
    "  float cr = tex2D(tex1, t0).a;\n"
    "  float cb = tex2D(tex2, t0).a;\n"
    "  float a = tex2D(tex3, t0).a;\n"
    "  float4 p = y * 1.164123535;\n"
    "  p += crc * cr;\n"
    "  p += crb * cb;\n"
    "  p += adj;\n"
    "  p.w = a;\n"
    "  return p * tor;\n"
    "}\n";
