/*
 * Holds a getter function for each of the two pipes and calls it on every request, so callers
 * reach a pipe without knowing its class; an unset getter yields null.
 */
#include "kernel/rendering/renderalgorithm/renderalgorithm.h"

namespace {
RenderPipeGetter g_deferredGetter = nullptr;
RenderPipeGetter g_simpleGetter = nullptr;
}  // namespace

void SetRenderPipeGetters(RenderPipeGetter deferred, RenderPipeGetter simple) {
  g_deferredGetter = deferred;
  g_simpleGetter = simple;
}

RenderPipe* GetDeferredRA() { return g_deferredGetter ? g_deferredGetter() : nullptr; }
RenderPipe* GetSimple3DRA() { return g_simpleGetter ? g_simpleGetter() : nullptr; }

void SetDeferredRAGetter(RenderPipeGetter deferred) { g_deferredGetter = deferred; }
void SetSimple3DRAGetter(RenderPipeGetter simple) { g_simpleGetter = simple; }
