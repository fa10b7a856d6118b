#include "tests/libs/adapter/dx9/gfxtestkit.h"

void GfxTest::SetUp() {
  D3D9ResetVirtualAdapter();
  Recorder().SetEnabled(true);
  Recorder().Clear();
}

void GfxTest::TearDown() {
  delete gfx;
  gfx = nullptr;
  Recorder().Clear();
}

void GfxTest::CreateWindowed() {
  gfx = static_cast<GfxDx9*>(CreateGfx(640, 360, 640, 360, 0));
  Recorder().Clear();
}

std::vector<D3D9Call> GfxTest::CallsOf(D3D9CallKind kind) const {
  std::vector<D3D9Call> calls;
  for (const D3D9Call& call : D3D9Recorder::Get().GetCalls())
    if (call.kind == kind) calls.push_back(call);
  return calls;
}

FakeTexture::FakeTexture(IDirect3DDevice9* device, int width, int height, bool renderTarget)
    : m_device(device), m_width(width), m_height(height), m_renderTarget(renderTarget) {
  RestoreDeviceTexture();
  restores = 0;
}

FakeTexture::~FakeTexture() {
  if (m_texture) ReleaseDeviceTexture();
}

void FakeTexture::ReleaseDeviceTexture() {
  ++releases;
  if (m_level) m_level->Release();
  if (m_texture) m_texture->Release();
  m_level = nullptr;
  m_texture = nullptr;
}

void FakeTexture::RestoreDeviceTexture() {
  ++restores;
  m_device->CreateTexture(static_cast<uint32_t>(m_width), static_cast<uint32_t>(m_height), 1,
                          m_renderTarget ? D3DUSAGE_RENDERTARGET : 0, D3DFMT_X8R8G8B8, D3DPOOL_DEFAULT, &m_texture,
                          nullptr);
  if (m_texture) m_texture->GetSurfaceLevel(0, &m_level);
}
