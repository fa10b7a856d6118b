#pragma once
// A graphics device over the recording Direct3D 9 layer, with a fresh
// virtual adapter and an empty call stream for each test.
#include <gtest/gtest.h>

#include <vector>

#include "libs/adapter/dx9/gfxdx9.h"

class GfxTest : public ::testing::Test {
protected:
  void SetUp() override;
  void TearDown() override;
  // A window-mode device whose resolution is its 640 x 360 window.
  void CreateWindowed();
  D3D9Recorder& Recorder() { return D3D9Recorder::Get(); }
  // Calls of one kind recorded since the last Clear.
  std::vector<D3D9Call> CallsOf(D3D9CallKind kind) const;
  IDirect3DDevice9* Device() const { return gfx->GetDevice(); }

  GfxDx9* gfx = nullptr;
};

// A texture of the texture subsystem to come: a real device texture of one
// level, counting the releases and restores it was asked for.
class FakeTexture : public TextureBuffer {
public:
  FakeTexture(IDirect3DDevice9* device, int width, int height, bool renderTarget);
  ~FakeTexture() override;
  IDirect3DBaseTexture9* GetDeviceTexture() const override { return m_texture; }
  IDirect3DSurface9* GetTopLevelSurface() const override { return m_level; }
  bool IsRenderTargetKind() const override { return m_renderTarget; }
  void ReleaseDeviceTexture() override;
  void RestoreDeviceTexture() override;

  int releases = 0;
  int restores = 0;

private:
  IDirect3DDevice9* m_device;
  int m_width, m_height;
  bool m_renderTarget;
  IDirect3DTexture9* m_texture = nullptr;
  IDirect3DSurface9* m_level = nullptr;
};
