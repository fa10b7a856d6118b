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
