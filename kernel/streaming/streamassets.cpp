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
