#pragma once
// Pushes the device's pending render state for the scope and pops it back
// (marking it dirty) at the end of it.
#include "libs/adapter/dx9/gfx.h"

class RenderStateScope {
public:
  explicit RenderStateScope(Gfx& gfx) : m_gfx(gfx) { m_gfx.GetStateStack().PushBack(m_gfx.GetPendingState()); }
  ~RenderStateScope() {
    vec<GfxRenderState>& stack = m_gfx.GetStateStack();
    m_gfx.GetPendingState() = stack.Back();
    stack.Erase(stack.Count() - 1);
    m_gfx.MarkDirty();
  }
  RenderStateScope(const RenderStateScope&) = delete;
  RenderStateScope& operator=(const RenderStateScope&) = delete;

private:
  Gfx& m_gfx;
};
