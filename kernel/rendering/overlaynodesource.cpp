/*
 * Keeps three process-wide pointers to the overlay sources, which the setters swap and the getters
 * hand out. They are neither owned nor locked, so a source must stay alive while it is installed.
 * The sprite slot starts on the built-in set-up, the other two start null.
 */
#include "kernel/rendering/overlaynodesource.h"

#include "kernel/scenegraph/sprite.h"

namespace {

// The sprites' own set-up, there from the start.
class SpriteSetUp : public SpritePassSource {
public:
  void BeginSpritePass() override { Sprite::BeginSpritePass(); }
};

SpriteSetUp g_spriteSetUp;
OverlayNodeSource* g_overlayNodes = nullptr;
SpritePassSource* g_spritePass = &g_spriteSetUp;
AnnotationSource* g_annotations = nullptr;

template <typename T>
T* Exchange(T*& slot, T* source) {
  T* previous = slot;
  slot = source;
  return previous;
}
}  // namespace

OverlayNodeSource* GetOverlayNodeSource() { return g_overlayNodes; }
OverlayNodeSource* SetOverlayNodeSource(OverlayNodeSource* source) { return Exchange(g_overlayNodes, source); }
SpritePassSource* GetSpritePassSource() { return g_spritePass; }
SpritePassSource* SetSpritePassSource(SpritePassSource* source) { return Exchange(g_spritePass, source); }
AnnotationSource* GetAnnotationSource() { return g_annotations; }
AnnotationSource* SetAnnotationSource(AnnotationSource* source) { return Exchange(g_annotations, source); }

// Installing a null sprite source turns the set-up off.
void BeginSpritePass() {
  if (g_spritePass) g_spritePass->BeginSpritePass();
}
