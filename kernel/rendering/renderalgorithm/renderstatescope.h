#pragma once
// Scopes of the render algorithms' passes. PushRenderState saves the
// device's pending render state on its stack, PopRenderState takes it back
// (marking it dirty); RenderStateScope does both around a block, and
// RenderEventScope brackets a pass in a white performance event.
#include "libs/adapter/dx9/gfx.h"

inline void PushRenderState(Gfx& gfx) { gfx.GetStateStack().PushBack(gfx.GetPendingState()); }

inline void PopRenderState(Gfx& gfx) {
  vec<GfxRenderState>& stack = gfx.GetStateStack();
  gfx.GetPendingState() = stack.Back();
  stack.Erase(stack.Count() - 1);
  gfx.MarkDirty();
}

class RenderEventScope {
public:
  RenderEventScope(Gfx& gfx, const char* name) : m_gfx(gfx) {
    static const float kWhite[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    m_gfx.BeginEvent(name, kWhite);
  }
  ~RenderEventScope() { m_gfx.EndEvent(); }
  RenderEventScope(const RenderEventScope&) = delete;
  RenderEventScope& operator=(const RenderEventScope&) = delete;

private:
  Gfx& m_gfx;
};

class RenderStateScope {
public:
  explicit RenderStateScope(Gfx& gfx) : m_gfx(gfx) { PushRenderState(m_gfx); }
  ~RenderStateScope() { PopRenderState(m_gfx); }
  RenderStateScope(const RenderStateScope&) = delete;
  RenderStateScope& operator=(const RenderStateScope&) = delete;

private:
  Gfx& m_gfx;
};
