#pragma once
// The base of the render algorithms (the master algorithm, the render pipes
// and the overlays). Every render algorithm is a singleton made on first use.
#include "libs/toolbox/str.h"

class RenderAlgorithm {
public:
  virtual ~RenderAlgorithm() {}
  // Builds this frame's lists.
  virtual void Prepare() = 0;
  virtual void Render() = 0;
  virtual Str& GetStatisticsText(Str& out) {
    out = "";
    return out;
  }
};

class RenderPipe;

// The two pipes' singleton getters; the pipes install them when they are
// built. A null getter (or one that gives null) leaves its pipe out.
typedef RenderPipe* (*RenderPipeGetter)();
void SetRenderPipeGetters(RenderPipeGetter deferred, RenderPipeGetter simple);
// The deferred pipe's getter alone, and the simple pipe's.
void SetDeferredRAGetter(RenderPipeGetter deferred);
void SetSimple3DRAGetter(RenderPipeGetter simple);
RenderPipe* GetDeferredRA();
RenderPipe* GetSimple3DRA();
