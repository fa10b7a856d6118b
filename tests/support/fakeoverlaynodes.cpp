#include "tests/support/fakeoverlaynodes.h"

#include "libs/adapter/dx9/gfx.h"

FakeOverlayNodes::FakeOverlayNodes()
    : m_previous(SetOverlayNodeSource(this)),
      m_previousSpritePass(SetSpritePassSource(this)),
      m_previousAnnotations(SetAnnotationSource(this)) {}

FakeOverlayNodes::~FakeOverlayNodes() {
  SetAnnotationSource(m_previousAnnotations);
  SetSpritePassSource(m_previousSpritePass);
  SetOverlayNodeSource(m_previous);
}

void FakeOverlayNodes::BeginSpritePass() { journal.push_back("BeginSpritePass"); }

void FakeOverlayNodes::CollectGeometryEffects(vec<OverlayNode*>& out) {
  for (const std::unique_ptr<FakeOverlayNode>& node : geometryEffects) out.PushBack(node.get());
}

void FakeOverlayNodes::CollectLensFlares(vec<OverlayNode*>& out) {
  for (const std::unique_ptr<FakeOverlayNode>& node : lensFlares) out.PushBack(node.get());
}

FakeOverlayNode& FakeOverlayNodes::AddGeometryEffect(const std::string& name) {
  geometryEffects.emplace_back(new FakeOverlayNode(&journal, name, Vector4(0, 0, 0, 0)));
  return *geometryEffects.back();
}

FakeOverlayNode& FakeOverlayNodes::AddLensFlare(const std::string& name, const Vector4& sphere) {
  lensFlares.emplace_back(new FakeOverlayNode(&journal, name, sphere));
  return *lensFlares.back();
}

FakeSprite::FakeSprite(OverlayJournal* journal, const std::string& name)
    : Sprite(Sprite::s_type), m_journal(journal), m_name(name) {}

void FakeSprite::Draw() {
  m_journal->push_back("Draw " + m_name);
  Gfx* gfx = Gfx::GetInstance();
  if (!gfx || Is3D() || colour[3] <= 0.0f) return;
  GfxRenderState& state = gfx->GetPendingState();
  state.SetAlphaBlendEnable(false);
  state.SetDepthMode(1);
  state.samplers[0].texture = nullptr;
  gfx->MarkDirty();
  GfxFixedFunctionState& fixed = gfx->GetFixedFunctionState();
  fixed.SetUseFixedFunctionVS(true);
  fixed.SetUseFixedFunctionPS(true);
  fixed.SetPixelScalar(1.0f);
  gfx->DrawRect2D(rect, rect + 2, colour);
}
