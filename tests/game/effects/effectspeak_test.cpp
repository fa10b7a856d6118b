// EffectSpeak (371): a line per fire, with the type of the character that
// caused the effect, handed to the speech controller that SpeakLib holds
// (here a test library at SpeakLib's index and the speech controller's
// registered type, whose deliveries the test watches); the editor's play
// through the character's speech updater.
#include <gtest/gtest.h>

#include "game/characters/characterrootlogic_qrx.h"
#include "kernel/assets/particles/particlesystemslot.h"
#include "kernel/script/entity/entity.h"
#include "tests/game/effects/effectsfixture.h"

namespace effectstest {
namespace {

const int kFxCharacterIndex = 630;
const int kFxCharacterDefIndex = 631;
const int kFxSpeechUpdaterIndex = 632;

struct FxSpeakLib : ScriptModule<FxSpeakLib> {};
const FxSpeakLib::Property<EntityRef> kFxSpeakCtrl{"fxSpeakCtrl:entity", nullptr, nullptr};
Script* RegisterFxSpeakLib(int index) {
  return RegisterScriptModule<FxSpeakLib>(ScriptModuleHeader("SpeakLib", index).Base("Node").Library(),
                                          {RootBlock<SharedRoot<FxSpeakLib>>()});
}

// A character root, its definition, the definition's sound definition and
// its speech updater, with the variables the effect reads by name.
struct FxCharacter : ScriptModule<FxCharacter> {};
const FxCharacter::Property<EntityRef> kFxCharacterDef{"m_eCharacterDef:entity", nullptr, nullptr};
struct FxCharacterDef : ScriptModule<FxCharacterDef> {};
const FxCharacterDef::Property<int32_t> kFxCharacterType{"m_icharactertype:integer", nullptr, nullptr};
const FxCharacterDef::Property<EntityRef> kFxSoundDef{"m_eCharacterSoundDef:entity", nullptr, nullptr};
const FxCharacterDef::Property<EntityRef> kFxSpeakRef{"m_eSpeakRef:entity", nullptr, nullptr};
struct FxSpeechUpdater : ScriptModule<FxSpeechUpdater> {};
FxLines* g_fxDebugPlays = nullptr;
struct FxUpdaterRoot : FxSpeechUpdater::Block<FxUpdaterRoot> {
  void OnDebugPlay(int32_t id) { g_fxDebugPlays->push_back(std::to_string(id)); }
};
constexpr ScriptMessage<void(int32_t)> kFxDebugPlay{"debug_play(integer)"};

class SpeakTest : public EffectsTest {
protected:
  void BeforeStart(GameModuleKit& kit) override { kit.OverrideModule(21, &RegisterFxSpeakLib); }
  void SetUp() override {
    EffectsTest::SetUp();
    g_fxDebugPlays = &m_debugPlays;
    ASSERT_NE(nullptr, RegisterScriptModule<FxCharacter>(ScriptModuleHeader("FxCharacter", kFxCharacterIndex).Base("Node"),
                                                         {RootBlock<SharedRoot<FxCharacter>>()}));
    ASSERT_NE(nullptr, RegisterScriptModule<FxCharacterDef>(
                           ScriptModuleHeader("FxCharacterDef", kFxCharacterDefIndex).Base("Node"),
                           {RootBlock<SharedRoot<FxCharacterDef>>()}));
    ASSERT_NE(nullptr, RegisterScriptModule<FxSpeechUpdater>(
                           ScriptModuleHeader("FxSpeechUpdater", kFxSpeechUpdaterIndex).Base("Node"),
                           {RootBlock<FxUpdaterRoot>(), On<&FxUpdaterRoot::OnDebugPlay>(kFxDebugPlay)}));
    m_speech = Make("SpeakCtrl", "speech");
    ASSERT_NE(nullptr, m_speech);
    Kit().SetPropertyValue(m_kit->Library(21), "fxSpeakCtrl", EntityRef(m_speech));
    const uint32_t speak = ScriptMessageId(characterrootlogic::kAddSpeakEvent.GetSignature());
    Kit().WatchDeliveriesTo(m_speech, [this, speak](const ScriptDelivery& delivery) {
      if (delivery.messageId != speak) return;
      // The result cell, then the speak id, the speaker type and the speaker.
      const Entity* speaker = static_cast<const Entity*>(GetCellPointer(delivery.cells + 3));
      m_spoken.push_back(std::to_string(GetCellInt(delivery.cells + 1)) + " " + std::to_string(GetCellInt(delivery.cells + 2)) +
                         " " + NameOf(speaker));
    });
  }
  void TearDown() override {
    g_fxDebugPlays = nullptr;
    EffectsTest::TearDown();
  }

  FxLines m_spoken;
  FxLines m_debugPlays;
  Entity* m_speech = nullptr;
};

// A speech effect below a particle effect speaks once per fire with the
// particle effect's character and that character's type; without a
// character, or a character without a definition, it says nothing and its
// children still fire.
TEST_F(SpeakTest, ASpeechEffectSpeaksOncePerFireWithItsRoot) {
  Entity* slot = Make(nullptr, "slot", nullptr, "ParticleSystemSlot");
  Entity* p = Make("EffectParticle", "p", nullptr);
  Kit().SetPropertyValue(p, "_iPlacement", 1);
  Kit().SetPropertyValue(p, "_eparticle", EntityRef(slot));
  Entity* speak = Make("EffectSpeak", "speak", p);
  Kit().SetPropertyValue(speak, "_iSpeakId", 12);
  Entity* after = Make("EffectSound", "after", speak);
  Kit().SetPropertyValue(after, "_iPlacement", 1);
  Kit().SetPropertyValue(after, "_eSounddef", EntityRef(Sound("tail")));
  Start(p);
  Entity* hero = Make("FxCharacter", "hero");
  Entity* def = Make("FxCharacterDef", "heroDef");
  Kit().SetPropertyValue(def, "m_icharactertype", 3);
  Kit().SetPropertyValue(hero, "m_eCharacterDef", EntityRef(def));
  Entity* nobody = Make("FxCharacter", "nobody");
  const char* kFire = "command_fire_effect(entity,entity,vector,quaternion,entity,number)";
  for (Entity* who : {hero, static_cast<Entity*>(nullptr), nobody, hero}) {
    Kit().SendValues(m_ctrl, kFire, EntityRef(p), EntityRef(who), Vector(0, 0, 0), Quat(), EntityRef(), 1.0f);
  }
  ASSERT_EQ(2u, m_spoken.size());
  EXPECT_EQ(m_spoken[0], m_spoken[1]);
  EXPECT_EQ("12 3 hero", m_spoken[0]);
  EXPECT_EQ(4u, Plays().size()) << "the children fire every time";
  EXPECT_EQ(4, CastToParticleSystemSlot(slot)->GetInstance()->GetEmitters().Count());
  EXPECT_EQ((FxLines{"after 104"}), StartThrough(speak)) << "a line is not recorded for a stop, its child's sound is";
}

// The editor's play goes to the speech updater of the definition's sound
// definition; a missing link plays nothing.
TEST_F(SpeakTest, TheEditorPlaysThroughTheSpeechUpdater) {
  Entity* speak = Make("EffectSpeak", "speak");
  Kit().SetPropertyValue(speak, "_iSpeakId", 5);
  Start(speak);
  Entity* def = Make("FxCharacterDef", "def");
  Entity* sounds = Make("FxCharacterDef", "sounds");
  Entity* updater = Make("FxSpeechUpdater", "updater");
  Kit().SendValues(speak, "debug_fire_this(entity)", EntityRef(def));
  Kit().SetPropertyValue(def, "m_eCharacterSoundDef", EntityRef(sounds));
  Kit().SendValues(speak, "debug_fire_this(entity)", EntityRef(def));
  Kit().SetPropertyValue(sounds, "m_eSpeakRef", EntityRef(updater));
  Kit().SendValues(speak, "debug_fire_this(entity)", EntityRef(def));
  Kit().SendValues(speak, "debug_fire_this(entity)", EntityRef());
  EXPECT_EQ((FxLines{"5"}), m_debugPlays);
}

}  // namespace
}  // namespace effectstest
