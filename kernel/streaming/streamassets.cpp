/*
 * Holds the two global pointers through which streaming reaches the asset manager and the graphics
 * device; each setter returns the pointer it replaces without deleting it, so the caller can put
 * it back later.
 */
#include "kernel/streaming/streamassets.h"

namespace {
StreamAssets* g_streamAssets = nullptr;
}

StreamAssets* GetStreamAssets() { return g_streamAssets; }

StreamAssets* SetStreamAssets(StreamAssets* assets) {
  StreamAssets* previous = g_streamAssets;
  g_streamAssets = assets;
  return previous;
}

// ---------------------------------------------------------------- graphics seam
#include "kernel/streaming/shellgraphics.h"

namespace {
ShellGraphics* g_shellGraphics = nullptr;
}

ShellGraphics* GetShellGraphics() { return g_shellGraphics; }

ShellGraphics* SetShellGraphics(ShellGraphics* graphics) {
  ShellGraphics* previous = g_shellGraphics;
  g_shellGraphics = graphics;
  return previous;
}
