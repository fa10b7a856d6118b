#include "kernel/rendering/overlaynodesource.h"

namespace {
OverlayNodeSource* g_overlayNodes = nullptr;
}  // namespace

OverlayNodeSource* GetOverlayNodeSource() { return g_overlayNodes; }

OverlayNodeSource* SetOverlayNodeSource(OverlayNodeSource* source) {
  OverlayNodeSource* previous = g_overlayNodes;
  g_overlayNodes = source;
  return previous;
}
