/*
 * Hands out the overlay nodes a test has added and logs calls in one journal. The nodes hold a
 * pointer to that journal, so this object must stay at its address while they are in use.
 */
#include "tests/support/fakeoverlaynodes.h"

FakeOverlayNodes::FakeOverlayNodes()
    : m_previous(SetOverlayNodeSource(this)),
      m_previousAnnotations(SetAnnotationSource(this)) {}

FakeOverlayNodes::~FakeOverlayNodes() {
  SetAnnotationSource(m_previousAnnotations);
  SetOverlayNodeSource(m_previous);
}

void FakeOverlayNodes::CollectGeometryEffects(vec<OverlayNode*>& out) {
  // Appends without filtering: disabled and hidden nodes are handed out too.
  for (const std::unique_ptr<FakeOverlayNode>& node : geometryEffects) out.PushBack(node.get());
}

void FakeOverlayNodes::CollectLensFlares(vec<OverlayNode*>& out) {
  for (const std::unique_ptr<FakeOverlayNode>& node : lensFlares) out.PushBack(node.get());
}

FakeOverlayNode& FakeOverlayNodes::AddGeometryEffect(const std::string& name) {
  // Held by pointer, so the returned reference survives later additions.
  geometryEffects.emplace_back(new FakeOverlayNode(&journal, name, Vector4(0, 0, 0, 0)));
  return *geometryEffects.back();
}

FakeOverlayNode& FakeOverlayNodes::AddLensFlare(const std::string& name, const Vector4& sphere) {
  lensFlares.emplace_back(new FakeOverlayNode(&journal, name, sphere));
  return *lensFlares.back();
}
