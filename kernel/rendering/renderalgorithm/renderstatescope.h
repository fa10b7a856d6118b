#pragma once
// Scopes of the render algorithms' passes. RenderStateScope pushes the
// device's pending render state and pops it back (marking it dirty) at the
// end; RenderEventScope brackets a pass in a white performance event.
#include "libs/adapter/dx9/gfx.h"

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
