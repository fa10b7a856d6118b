#pragma once
// The fixture of the effect modules' tests: the kit with the engine's sound
// nodes and particle system slots, a started effect controller, recording
// sound definitions ("FxTestSound": every play in Plays() as "<name> pos
// x,y,z" or "<name> pivot <node>", answering handles from 100 up, and
// "<name> test" for the editor's test play), a recording sound controller
// ("FxTestSoundCtrl" on the sound system node, published in SoundLib:
// "isplaying(integer):truth" answers from Playing(), every "stop(integer)"
// in Plays() as "stop <id>"), and a caller ("FxTestCaller") that starts and
// stops effects through the controller and keeps what a start returned.
#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <string>
#include <vector>

#include "game/gamemodules.h"
#include "tests/support/gamekit.h"

class AssetKit;
class Texture;

namespace effectstest {

using FxLines = std::vector<std::string>;

// An emitter's position without its fourth component.
inline Vector FxPosition(const Vector4& v) { return Vector(v.x, v.y, v.z); }

class EffectsTest : public ::testing::Test {
protected:
  void SetUp() override;
  void TearDown() override;
  virtual void BeforeStart(GameModuleKit&) {}

public:
  ScriptKit& Kit() { return m_kit->Kit(); }
  // A node of script under parent (the scene root when null); initialize_local
  // then initialize_external over a subtree, parents first.
  Entity* Make(const char* script, const char* name, Entity* parent = nullptr, const char* base = "Node");
  void Start(Entity* root);
  Entity* Controller() const { return m_ctrl; }
  Entity* Sound(const char* name);
  FxLines& Plays();
  std::set<int32_t>& Playing();
  // Starts effect (by entity, or by id when effect is null) through the
  // caller; what the start returned, as "<effect> <id>" pairs.
  FxLines StartThrough(Entity* effect, int32_t id = -1, const Vector& pos = Vector(0, 0, 0));
  // A hit record of the point, normal and node handed to a particle effect
  // type (with the hit vector) or a sound effect type (with the pivot).
  void ParticleHit(Entity* target, const Vector& point, const Vector& normal, const Vector& in);
  void SoundHit(Entity* target, const Vector& point, Entity* node, Entity* pivot);
  // Stops what the last StartThrough returned.
  void StopLast();
  // Keeps what the last StartThrough returned (a copy), to stop it later.
  void KeepLast();
  void StopKept();
  void Frame(float seconds);
  static std::string NameOf(const Entity* e);
  // Sheets and models for the highlights (the kit with UseEffectNodeTypes):
  // one texture whose book takes every sheet made here (in the asset
  // manager there is, else in one of the fixture's), and pivot nodes whose
  // render instances wear the sheets given, in order.
  Texture* SheetTexture();
  Entity* TextureSheetOf(const char* name, float bloom, float illumination, const Vector& colour);
  Entity* RenderedModel(const char* name, const std::vector<Entity*>& sheets);
  std::vector<Entity*> WornSheets(Entity* model);

  std::unique_ptr<GameModuleKit> m_kit;
  std::unique_ptr<AssetKit> m_assets;
  Texture* m_sheetTexture = nullptr;
  Entity* m_ctrl = nullptr;
  Entity* m_soundCtrl = nullptr;
  Entity* m_caller = nullptr;
};

}  // namespace effectstest
