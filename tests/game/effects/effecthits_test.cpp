// What a hit leaves behind: GFXParticleEffectType (48) turns its emitters
// along the hit's out vector. The particle type reads its asset by name: an
// asset manager lives beside the kit and the particle asset type is
// registered.
#include <gtest/gtest.h>

#include <cmath>

#include "kernel/assets/assetmanager.h"
#include "kernel/assets/particles/particlesystemasset.h"
#include "kernel/assets/particles/particlesysteminstance.h"
#include "kernel/assets/particles/particlesystemslot.h"
#include "kernel/scenegraph/node.h"
#include "kernel/script/entity/entity.h"
#include "tests/game/effects/effectsfixture.h"

namespace effectstest {
namespace {

AssetManager* g_fxHitAssets = nullptr;

void FxHitCloseAssets() {
  if (g_fxHitAssets) {
    g_fxHitAssets->DeleteAllAssets();
    delete g_fxHitAssets;
  }
  g_fxHitAssets = nullptr;
  ParticleSystemAsset::Unregister();
}

class HitsTest : public EffectsTest {
protected:
  void BeforeStart(GameModuleKit& kit) override {
    kit.UseEffectNodeTypes();
    ParticleSystemAsset::Register();
    g_fxHitAssets = new AssetManager(false);
    kit.UnregisterWhenClosing(&FxHitCloseAssets);
  }
  void SetText(Entity* e, const char* name, const char* text) {
    ValueCell cell = 0;
    SetCellText(&cell, text);
    Kit().SetProperty(e, name, &cell);
  }
};

// A hit vector equal to the normal is its own mirror: the emitter, at the
// hit point, turns (0, 1, 0) onto the normal. The slot's children emit too.
TEST_F(HitsTest, AParticleHitAlongTheNormalTurnsItsEmittersOntoTheNormal) {
  Entity* sparks = Make("GFXParticleEffectType", "sparks", nullptr, "ParticleSystemSlot");
  Entity* child = Make(nullptr, "child", sparks, "ParticleSystemSlot");
  SetText(sparks, "definition", "/particles/hit.particle");
  Start(sparks);
  ASSERT_EQ("/particles/hit.particle", Kit().TextProperty(sparks, "definition"));
  const float h = std::sqrt(0.5f);
  const Vector normals[] = {Vector(1, 0, 0), Vector(0, 0, -1), Vector(0, h, h), Vector(0, 1, 0)};
  int32_t count = 0;
  for (const Vector& n : normals) {
    const Vector point = n * 3.0f + Vector(1, 2, 3);
    ParticleHit(sparks, point, n, n);
    ++count;
    for (Entity* slot : {sparks, child}) {
      const vec<ParticleSystemEmitter*>& emitters = CastToParticleSystemSlot(slot)->GetInstance()->GetEmitters();
      ASSERT_EQ(count, emitters.Count()) << NameOf(slot);
      const ParticleSystemEmitter* e = emitters[count - 1];
      EXPECT_EQ(point, FxPosition(e->GetLocalPosition()));
      const Vector up = e->GetLocalOrientation().Rotate(Vector(0, 1, 0));
      EXPECT_NEAR(n.x, up.x, 1e-5f) << n.x << "," << n.y << "," << n.z;
      EXPECT_NEAR(n.y, up.y, 1e-5f) << n.x << "," << n.y << "," << n.z;
      EXPECT_NEAR(n.z, up.z, 1e-5f) << n.x << "," << n.y << "," << n.z;
    }
  }
}

}  // namespace
}  // namespace effectstest
