#pragma once
// A device of the layer on adapter 0, made afresh for each test with the
// recorder on and empty; the shader compiler seam goes back to its default
// after the test.
#include <gtest/gtest.h>

#include "platform/d3d9/d3d9.h"

class D3D9DeviceTest : public ::testing::Test {
protected:
  explicit D3D9DeviceTest(UINT width = 16, UINT height = 16, DWORD behaviour = 0)
      : m_width(width), m_height(height), m_behaviour(behaviour) {}
  void SetUp() override {
    D3D9ResetVirtualAdapter();
    D3D9Recorder::Get().SetEnabled(true);
    D3D9Recorder::Get().Clear();
    d3d = Direct3DCreate9(D3D_SDK_VERSION);
    ASSERT_NE(d3d, nullptr);
    D3DPRESENT_PARAMETERS parameters = {};
    parameters.BackBufferWidth = m_width;
    parameters.BackBufferHeight = m_height;
    parameters.Windowed = TRUE;
    ASSERT_EQ(D3D_OK, d3d->CreateDevice(0, D3DDEVTYPE_HAL, nullptr, m_behaviour, &parameters, &device));
  }
  void TearDown() override {
    if (device) device->Release();
    if (d3d) d3d->Release();
    D3DXSetShaderCompiler(nullptr);
  }

  IDirect3D9* d3d = nullptr;
  IDirect3DDevice9* device = nullptr;

private:
  UINT m_width, m_height;
  DWORD m_behaviour;
};
