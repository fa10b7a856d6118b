// The post-processing controller on a real GFXEffect node (values read back
// from the node itself), the written EffectsLib, player manager and player
// controls, and the blend volume on a real box collision node, with heroes
// that are pivots holding their player control.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "game/effects/fxgfxeffectctrl_qrx.h"
#include "game/gameflow/playerctrl_qrx.h"
#include "game/triggers/triggercontacts.h"
#include "kernel/collision/physx/physx_actor.h"
#include "kernel/scenegraph/effects/gfxeffect.h"
#include "kernel/scenegraph/pivotnode.h"
#include "tests/support/gamekit.h"
#include "tests/support/registrationcheck.h"

namespace {

// Drives the post-processing controller and the blend volume through their script messages and
// checks the numbers that end up on the GFXEffect node. A test authors a look on a node,
// initialises the controller, sends commands, then compares two views: the node's engine values
// and the controller's current settings. Struct arguments go through a caller entity, which fills
// them inside its own handlers. For the volume, a contact marks a hero active, the hero's player
// control leads to the receiving node, and stepping frames sends the mixed look there. The last
// part compares both modules' registered members with written tables.
const int kGfxcHeroIndex = 640;
const int kGfxcCallerIndex = 641;

// A hero: a pivot with its player control.
struct GfxcHero : ScriptModule<GfxcHero> {};
// The volume reaches the receiving effect node in steps: from the hero to its player control, then
// to the node that control holds in m_eGfxNode. This property is the first step, so its name has
// to stay as it is.
const GfxcHero::Property<EntityRef> kGfxcHeroPlayerCtrl{"m_ePlayerCtrl:entity", nullptr, nullptr};
struct GfxcHeroRoot : GfxcHero::Block<GfxcHeroRoot> {};

// Sends the controller an override whose values come from the arguments
// (each number field base + its place / 10), and contacts to a volume.
struct GfxcCaller : ScriptModule<GfxcCaller> {};
struct GfxcCallerRoot : GfxcCaller::Block<GfxcCallerRoot> {
  // A different tenth for each number field makes two swapped fields show up as a wrong number:
  // base 2 gives bloom weight 2.1 and brightness 2.4. The tint is passed on as it comes, on a 0 to
  // 255 scale, because the controller does the division.
  void OnOverride(EntityRef target, float base, Vector tint, float weight) {
    ScriptFunctionLocal<GFXNodeProperties> s;
    s->nBloomWeight() = base + 0.1f;
    s->nBloomContrast() = base + 0.2f;
    s->nBloomBrightness() = base + 0.3f;
    s->nBrightness() = base + 0.4f;
    s->nSaturation() = base + 0.5f;
    s->nContrast() = base + 0.6f;
    s->nTintPower() = base + 0.7f;
    s->vTintColor() = tint;
    s->nGamma() = base + 0.8f;
    s->nFogBegin() = base + 0.9f;
    s->nFogEnd() = base + 1.0f;
    s->vFogColor() = Vector(base, base, base);
    HANDLER_SEND(target, fxgfxeffectctrl::kOverride, s.Get(), weight);
  }
  // Only actorb is filled in, since the tests need just the touching body. The same struct serves
  // both messages, and added picks the one that goes out.
  void OnContact(EntityRef target, EntityRef actor, bool added) {
    ScriptFunctionLocal<PhysicsContactInfo> info;
    info->actorb() = actor;
    if (added) HANDLER_SEND(target, triggercontacts::kPointAdded, info.Get());
    if (!added) HANDLER_SEND(target, triggercontacts::kPointRemoved, info.Get());
  }
};
// The declaration names its parameters, while the tests send the form with types only,
// gfxc_override(entity,number,vector,number). The C++ signature has to agree with OnOverride in
// order and type.
constexpr ScriptMessage<void(EntityRef, float, Vector, float)> kGfxcOverride{
    "gfxc_override(target:entity,base:number,tint:vector,weight:number)"};
constexpr ScriptMessage<void(EntityRef, EntityRef, bool)> kGfxcContact{"gfxc_contact(target:entity,actor:entity,added:truth)"};

// The authored look of a node: every value from one number.
void GfxcAuthor(Entity* node, float k) {
  // The cast has no run-time check, so node must be a GFXEffect. Writing through the reference
  // changes the node's values directly, without a script message.
  GfxEffectValues& v = static_cast<GFXEffect*>(node)->MutableValues();
  v.bloomWeight = k;
  v.bloomContrast = k + 0.01f;
  v.bloomBrightness = k + 0.02f;
  v.brightness = k + 0.03f;
  // Lower than the other fields so that a small k gives a negative saturation: k = 0 yields -0.5,
  // from which the menu's lowest setting passes the floor of -1.
  v.saturation = k - 0.5f;
  v.contrast = k + 0.04f;
  v.tintPower = k + 0.05f;
  // Each channel has its own factor, so mixed-up channels are noticed: k = 0.5 gives 0.5, 0.25 and
  // 0.125. These are on the 0 to 1 scale, unlike the tint of an override.
  v.tintColor = Vector4(k, k * 0.5f, k * 0.25f, 1.0f);
  v.gamma = k + 1.0f;
  v.fogBegin = k + 10.0f;
  v.fogEnd = k + 100.0f;
  v.fogColor = Vector4(k * 0.1f, k * 0.2f, k * 0.3f, 0.0f);
}

class GfxEffectCtrlTest : public ::testing::Test {
protected:
  // The player manager and its two controls have to stand before a test makes a controller,
  // because a controller hands itself to the player controls while it initialises.
  void SetUp() override {
    m_kit.UseEffectNodeTypes();
    m_kit.UsePhysicsNodeTypes();
    ASSERT_TRUE(m_kit.Start());
    ASSERT_NE(nullptr, RegisterScriptModule<GfxcHero>(ScriptModuleHeader("GfxcHero", kGfxcHeroIndex).Base("PivotNode"),
                                                      {RootBlock<GfxcHeroRoot>()}));
    ASSERT_NE(nullptr, RegisterScriptModule<GfxcCaller>(ScriptModuleHeader("GfxcCaller", kGfxcCallerIndex).Base("Node"),
                                                        {RootBlock<GfxcCallerRoot>(), On<&GfxcCallerRoot::OnOverride>(kGfxcOverride),
                                                         On<&GfxcCallerRoot::OnContact>(kGfxcContact)}));
    m_caller = m_kit.Make("GfxcCaller", "caller");
    m_manager = m_kit.Make("PlayerManager", "players");
    Kit().SetPropertyValue(m_kit.Library(16), "m_ePlayerManager", EntityRef(m_manager));
    for (int i = 0; i < 2; ++i) {
      m_ctrl[i] = m_kit.Make("PlayerCtrl", i == 0 ? "control0" : "control1");
      // The place in this list is the player number: _iPlayerCtrl 0 reaches control0 and 1 reaches
      // control1.
      Kit().Property<ScriptList<EntityRef>>(m_manager, "m_ePlayerCtrlList").PushBack(EntityRef(m_ctrl[i]));
    }
  }
  ScriptKit& Kit() { return m_kit.Kit(); }
  // Makes a controller in the order the tests rely on. The look is written before the initialize
  // messages so that it counts as the authored one, and _iPlayerCtrl is set before them because
  // the hand-over reads it. Changes made to the returned entity come after that and do not repeat
  // the hand-over.
  Entity* Controller(const char* name, float authored, int32_t player) {
    Entity* e = m_kit.Make("FXGfxEffectCtrl", name, "GFXEffect", m_kit.Scene());
    GfxcAuthor(e, authored);
    Kit().SetPropertyValue(e, "_iPlayerCtrl", player);
    Kit().Send(e, "initialize_local");
    Kit().Send(e, "initialize_external");
    return e;
  }
  static const GfxEffectValues& Node(Entity* e) { return static_cast<GFXEffect*>(e)->Values(); }
  Entity* GfxNodeOf(int i) { return Kit().Property<Entity*>(m_ctrl[i], "m_eGfxNode"); }
  Entity* Library() { return m_kit.Library(22); }
  // Reads the settings the controller keeps in script, which can differ from what Node() returns:
  // after a brightness of 1.0 the menu test finds 1.0 here and 1.05 on the node. The field reader
  // is a plain function pointer, so the lambdas passed in must not capture anything.
  float Current(Entity* e, float (*field)(GFXNodeProperties)) {
    return field(PropertyRef<GFXNodeProperties>(e, fxgfxeffectctrl::kCurrentSettings.GetModule(),
                                                 fxgfxeffectctrl::kCurrentSettings.GetIndex())
                     .Get());
  }

  GameModuleKit m_kit;
  Entity* m_caller = nullptr;
  Entity* m_manager = nullptr;
  Entity* m_ctrl[2] = {nullptr, nullptr};
};

// The menu table: brightness clamps the current value and offsets the node
// by half the distance from neutral; neutral gamma changes nothing;
// saturation's node value is raised to -1.
TEST_F(GfxEffectCtrlTest, MenuAdjustmentsOffsetTheAuthoredValues) {
  // Authored from 0.77, the node starts with brightness 0.80, gamma 1.77, saturation 0.27 and
  // contrast 0.81, the bases of the sums below.
  Entity* c = Controller("look", 0.77f, 0);
  Kit().SendValues(c, "command_set_brightness(number)", 1.0f);
  EXPECT_NEAR(1.0f, Current(c, [](GFXNodeProperties s) -> float { return s.nBrightness(); }), 1e-6f) << "0.8 + 0.5 clamped";
  // Neutral is 0.5, so the adjustment is (1.0 - 0.5) / 2 = 0.25. It is added to the authored value
  // and not to the clamped one, which lets the node reach 1.05.
  EXPECT_NEAR(0.25f, Kit().Property<float>(c, "m_nBrightnessAdjustment"), 1e-6f);
  EXPECT_NEAR(0.8f + 0.25f, Node(c).brightness, 1e-5f);

  Kit().SendValues(c, "command_set_gamma(number)", 0.5f);
  EXPECT_FLOAT_EQ(0.0f, Kit().Property<float>(c, "m_nGammaAdjustment"));
  EXPECT_NEAR(1.77f, Node(c).gamma, 1e-6f);
  EXPECT_NEAR(1.77f, Current(c, [](GFXNodeProperties s) -> float { return s.nGamma(); }), 1e-6f);

  Kit().SendValues(c, "command_set_saturation(number)", 0.0f);  // base 0.27
  // Saturation is steeper: 0 lies 0.5 below neutral and gives -0.75, a factor of 1.5. The node
  // then shows 0.27 - 0.75 = -0.48, which is above the floor and stays as it is.
  EXPECT_NEAR(-0.75f, Kit().Property<float>(c, "m_nSaturationAdjustment"), 1e-6f);
  EXPECT_NEAR(0.27f - 0.75f, Node(c).saturation, 1e-5f);
  EXPECT_NEAR(0.27f - 0.75f, Current(c, [](GFXNodeProperties s) -> float { return s.nSaturation(); }), 1e-5f);
  Entity* dark = Controller("dark", 0.0f, -1);  // saturation -0.5
  Kit().SendValues(dark, "command_set_saturation(number)", 0.0f);
  EXPECT_NEAR(-1.0f, Node(dark).saturation, 1e-6f) << "raised from -1.25";
  EXPECT_NEAR(-1.0f, Current(dark, [](GFXNodeProperties s) -> float { return s.nSaturation(); }), 1e-6f);

  Kit().SendValues(c, "command_set_contrast(number)", 0.9f);
  // The two views move by different amounts for the same distance of 0.9 - 0.5 = 0.4. The node
  // gains 1.1 * 0.4 = 0.44 and shows 1.25, while the current value gains twice the distance, 0.8,
  // and shows 1.61.
  EXPECT_NEAR(0.81f + 1.1f * 0.4f, Node(c).contrast, 1e-5f);
  EXPECT_NEAR(0.81f + 0.8f, Current(c, [](GFXNodeProperties s) -> float { return s.nContrast(); }), 1e-5f);

  // A debug setter moves the base and shows it without the adjustment.
  Kit().SendValues(c, "command_set_brightness_debug(number)", 0.4f);
  // With the menu's brightness adjustment of 0.25 still added this would read 0.65.
  EXPECT_FLOAT_EQ(0.4f, Node(c).brightness);
  EXPECT_FLOAT_EQ(0.4f, Current(c, [](GFXNodeProperties s) -> float { return s.nBrightness(); }));
  Kit().SendValues(c, "command_set_saturation_debug(number)", -3.0f);
  EXPECT_FLOAT_EQ(-1.0f, Node(c).saturation);
}

// Override 0 restores the authored look plus adjustments, 1 shows the
// settings (tint / 255) plus adjustments; a blend of two controllers
// shows the first at 1 and the second at 0, with the receiver's adjustments.
TEST_F(GfxEffectCtrlTest, OverrideAndBlendMixCompleteLooks) {
  // Authored from 0.5: brightness 0.53, saturation 0, gamma 1.5, fog end 100.5. Player 0 plays no
  // part in the mixing.
  Entity* c = Controller("look", 0.5f, 0);
  Kit().SendValues(c, "command_set_brightness(number)", 0.7f);  // +0.1
  // Gamma uses a factor of 1.2, so 1.0 lies 0.5 above neutral and adds 0.6.
  Kit().SendValues(c, "command_set_gamma(number)", 1.0f);       // +0.6
  // Divided by 255 these become 1, 0.5 and 0.2, the tint weights expected in the loop.
  const Vector tint(255.0f, 127.5f, 51.0f);
  // The partial weight follows a full override on purpose: a mix that started from what the node
  // shows, and not from the authored look, would fail here. At 0.25 the brightness is 2.4 * 0.25 +
  // 0.53 * 0.75 + 0.1 = 1.0975.
  for (float w : {0.0f, 1.0f, 0.25f}) {
    Kit().SendValues(m_caller, "gfxc_override(entity,number,vector,number)", EntityRef(c), 2.0f, tint, w);
    const float o = 1.0f - w;
    EXPECT_NEAR(2.1f * w + 0.5f * o, Node(c).bloomWeight, 1e-5f) << w;
    EXPECT_NEAR(2.4f * w + 0.53f * o + 0.1f, Node(c).brightness, 1e-5f) << w;
    EXPECT_NEAR(2.5f * w + 0.0f * o, Node(c).saturation, 1e-5f) << w;
    EXPECT_NEAR(2.8f * w + 1.5f * o + 0.6f, Node(c).gamma, 1e-5f) << w;
    EXPECT_NEAR(1.0f * w + 0.5f * o, Node(c).tintColor.x, 1e-5f) << w;
    EXPECT_NEAR(0.5f * w + 0.25f * o, Node(c).tintColor.y, 1e-5f) << w;
    EXPECT_NEAR(0.2f * w + 0.125f * o, Node(c).tintColor.z, 1e-5f) << w;
    EXPECT_NEAR(2.0f * w + 0.05f * o, Node(c).fogColor.x, 1e-5f) << w;
    EXPECT_NEAR(3.0f * w + 100.5f * o, Node(c).fogEnd, 1e-4f) << w;
  }
  // Both sources have player -1, so neither replaces the receiver in a player control. At a blend
  // of 0.5 the brightness is 0.465 + 0.115 + 0.1 = 0.68, with the receiver's own adjustment added
  // once. Their tints are already on the 0 to 1 scale and are mixed without the division by 255.
  Entity* p = Controller("outside", 0.9f, -1);
  Entity* q = Controller("inside", 0.2f, -1);
  for (float b : {1.0f, 0.0f, 0.5f}) {
    Kit().SendValues(c, "command_set_gfx_values(entity,entity,number)", EntityRef(p), EntityRef(q), b);
    EXPECT_NEAR(0.93f * b + 0.23f * (1 - b) + 0.1f, Node(c).brightness, 1e-5f) << b;
    EXPECT_NEAR(1.9f * b + 1.2f * (1 - b) + 0.6f, Node(c).gamma, 1e-5f) << b;
    EXPECT_NEAR(0.9f * b + 0.2f * (1 - b), Node(c).tintColor.x, 1e-5f) << b << " tint unscaled";
    EXPECT_NEAR(0.09f * b + 0.02f * (1 - b), Node(c).fogColor.x, 1e-5f) << b;
  }
  // A source that is not a controller leaves the node as it was.
  Entity* plain = m_kit.MakeNode("PivotNode", "plain");
  // The node still holds the 0.5 mix from the loop, 0.68. The call below uses blend 0, which puts
  // the full weight on the plain node, so values taken from it would show.
  const float before = Node(c).brightness;
  Kit().SendValues(c, "command_set_gfx_values(entity,entity,number)", EntityRef(p), EntityRef(plain), 0.0f);
  EXPECT_FLOAT_EQ(before, Node(c).brightness);
}

// The library's list and current entry, the hand-over by _iPlayerCtrl and
// the removal, which takes out only this controller's entries.
TEST_F(GfxEffectCtrlTest, ControllersEnterTheLibraryAndThePlayerControls) {
  // An _iPlayerCtrl of 2 means both players, 0 or 1 means that player alone, and -1 means none.
  Entity* both = Controller("both", 0.1f, 2);
  EXPECT_EQ(both, GfxNodeOf(0));
  EXPECT_EQ(both, GfxNodeOf(1));
  EXPECT_TRUE(Kit().Property<bool>(both, "enabled"));
  Entity* second = Controller("second", 0.2f, 1);
  EXPECT_EQ(second, Kit().Property<Entity*>(Library(), "g_eGfxNodeCtrl")) << "the last initialised is current";
  EXPECT_EQ(second, GfxNodeOf(1));
  EXPECT_EQ(both, GfxNodeOf(0));
  EXPECT_EQ(2, Kit().Property<ScriptList<EntityRef>>(Library(), "g_eGfxNodeList").Size());

  // Removing the one that is not current keeps the current one; the
  // heroes drop it only where they hold it.
  Kit().Send(both, "deinitialize");
  // The current entry is cleared only when the controller being removed is the current one, which
  // happens with second further down.
  EXPECT_EQ(second, Kit().Property<Entity*>(Library(), "g_eGfxNodeCtrl"));
  EXPECT_EQ(nullptr, GfxNodeOf(0));
  EXPECT_EQ(second, GfxNodeOf(1));
  ScriptList<EntityRef> list = Kit().Property<ScriptList<EntityRef>>(Library(), "g_eGfxNodeList");
  // Asserted and not just expected, because the next line reads element 0 and needs it to exist.
  ASSERT_EQ(1, list.Size());
  EXPECT_EQ(second, list[0].Get().Get());
  Kit().Send(second, "deinitialize");
  EXPECT_EQ(nullptr, Kit().Property<Entity*>(Library(), "g_eGfxNodeCtrl"));
  EXPECT_EQ(nullptr, GfxNodeOf(1));
  EXPECT_EQ(0, Kit().Property<ScriptList<EntityRef>>(Library(), "g_eGfxNodeList").Size());

  // A disabled node hands itself to nobody; -1 hands to nobody.
  Entity* folder = m_kit.MakeNode("Node", "off");
  // The folder above the controller is disabled, not the controller itself, so the state has to
  // come down from the parent. Both player controls are empty at this point, so a hand-over would
  // be seen.
  Kit().SetPropertyValue(folder, "enabled", false);
  Entity* hidden = m_kit.Make("FXGfxEffectCtrl", "hidden", "GFXEffect", CastToNodeClass(folder));
  Kit().SetPropertyValue(hidden, "_iPlayerCtrl", 0);
  Kit().Send(hidden, "initialize_local");
  Kit().Send(hidden, "initialize_external");
  EXPECT_EQ(nullptr, GfxNodeOf(0));
  Controller("nobody", 0.3f, -1);
  EXPECT_EQ(nullptr, GfxNodeOf(0));
  EXPECT_EQ(nullptr, GfxNodeOf(1));
}

// Adds a volume with two source looks and two heroes to the controller fixture. Hero 0 holds
// control0, to which the receiver was handed, so a blend for hero 0 can be read from the
// receiver's node.
class GfxBlenderTest : public GfxEffectCtrlTest {
protected:
  void SetUp() override {
    GfxEffectCtrlTest::SetUp();
    // A failed ASSERT in the base SetUp returns only from that function. Without this check the
    // set-up would go on with entities that were never made.
    if (HasFatalFailure()) return;
    // It gets no menu adjustments, so its brightness in the tests is the plain mix of the two
    // sources.
    m_receiver = Controller("receiver", 0.0f, 0);
    m_one = Controller("one", 0.9f, -1);
    m_two = Controller("two", 0.1f, -1);
    // Set after the controller's own initialize messages, so the hiding that the first test
    // expects comes with the volume's initialisation below.
    Kit().SetPropertyValue(m_two, "m_tInitialGfxNode", false);
    m_box = m_kit.Make("GfxBlender", "blender", "CollisionBoxNode", m_kit.Scene());
    // Turned half round Y: the box's local Z runs along world -Z, its X along -X.
    static_cast<PivotNode*>(m_box)->GetTransform().SetLocalPosAndOrient(Vector(10, 0, 0), Quat(0, 1, 0, 0), 0);
    // The width reaches 1 to each side of the centre and the depth 2, so local Z runs from -2 to
    // 2. The blend positions in the tests are measured against these numbers.
    Kit().SetPropertyValue(m_box, "width", 2.0f);
    Kit().SetPropertyValue(m_box, "height", 3.0f);
    Kit().SetPropertyValue(m_box, "depth", 4.0f);
    // Only the A pair is set, which is the one used for the hero in _eKorvane. The B pair and the
    // lights stay empty in these tests.
    Kit().SetPropertyValue(m_box, "eGfxNode1A", EntityRef(m_one));
    Kit().SetPropertyValue(m_box, "eGfxNode2A", EntityRef(m_two));
    for (int i = 0; i < 2; ++i) {
      m_hero[i] = m_kit.Make("GfxcHero", i == 0 ? "hero0" : "hero1", "PivotNode", m_kit.Scene());
      Kit().SetPropertyValue(m_hero[i], "m_ePlayerCtrl", EntityRef(m_ctrl[i]));
      // The volume looks its heroes up in this list, and hero0, the first entry, ends up in
      // _eKorvane.
      Kit().Property<ScriptList<EntityRef>>(m_kit.Library(26), "g_ePlayableCharacterList").PushBack(EntityRef(m_hero[i]));
    }
    Kit().Send(m_box, "initialize_local");
    Kit().Send(m_box, "initialize_external");
  }
  void Place(int hero, const Vector& at) { static_cast<PivotNode*>(m_hero[hero])->GetTransform().SetLocalPosition(at, 0); }
  // A rigid body owned by owner touching (or leaving) the box.
  Entity* Body(Entity* owner) {
    Entity* body = m_kit.MakeNode("RigidBody", "body");
    // The contact message carries only the body, so the owner set here is the volume's way from
    // the body to a character.
    static_cast<Physics::Actor*>(body)->SetOwner(owner);
    return body;
  }
  void Touch(Entity* body, bool added) {
    Kit().SendValues(m_caller, "gfxc_contact(entity,entity,truth)", EntityRef(m_box), EntityRef(body), added);
  }
  // Stands between body and hero: the body's owner is this collision object, and the hero is one
  // step further, in m_eCollisionOwner.
  Entity* Visual(Entity* hero) {
    Entity* owner = m_kit.Make("CollisionBase", "collision");
    Kit().SetPropertyValue(owner, "m_eCollisionOwner", EntityRef(hero));
    return owner;
  }

  Entity* m_receiver = nullptr;
  Entity* m_one = nullptr;
  Entity* m_two = nullptr;
  Entity* m_box = nullptr;
  Entity* m_hero[2] = {nullptr, nullptr};
};

// The non-initial second source starts hidden; after the heroes are looked
// up, a hero inside gets 0.5 + t/depth along the box's own Z (world -Z
// here; height is not tested), sent to its GFX node with its two sources every frame.
TEST_F(GfxBlenderTest, AHeroInsideGetsItsPlaceAcrossTheBoxDepth) {
  EXPECT_FALSE(Kit().Property<bool>(m_two, "enabled"));
  EXPECT_FALSE(Kit().Property<bool>(m_two, "_tIsDefaultNode"));
  EXPECT_TRUE(Kit().Property<bool>(m_one, "enabled"));
  Entity* body = Body(Visual(m_hero[0]));
  Touch(body, true);
  EXPECT_FALSE(Kit().Property<bool>(m_box, "_tKorveneActive")) << "the heroes are not looked up yet";
  // Frames have to run before _eKorvane is filled, which is why the touch is sent again
  // afterwards.
  m_kit.StepFrames(3, 1.0f / 60.0f);
  EXPECT_EQ(m_hero[0], Kit().Property<Entity*>(m_box, "_eKorvane"));
  Touch(body, true);
  EXPECT_TRUE(Kit().Property<bool>(m_box, "_tKorveneActive"));

  struct Case {
    // With depth 4 and t = -z, z = -1 gives 0.5 + 1/4 = 0.75, even at y = 2.5, above the half
    // height of 1.5. For z = 3 the sum is -0.25 and counts as 0; for z = -3 it is 1.25 and counts
    // as 1. At x = 15 the hero is 5 from the centre, beyond the half width of 1, and gets 1 where
    // its z alone would give 0.5.
    Vector at;
    float blend;
  };
  // One and two are authored 0.9 and 0.1: brightness 0.93 and 0.13.
  for (const Case& k : {Case{Vector(10, 0, 0), 0.5f}, Case{Vector(10.5f, 2.5f, -1), 0.75f}, Case{Vector(10, 0, 1), 0.25f},
                        Case{Vector(15, 0, 0), 1.0f}, Case{Vector(10, 0, 3), 0.0f}, Case{Vector(10, 0, -3), 1.0f}}) {
    Place(0, k.at);
    // The mix is sent from the volume's frame update, so a step is needed between placing the hero
    // and reading the node.
    m_kit.Step(1.0f / 60.0f);
    EXPECT_NEAR(0.93f * k.blend + 0.13f * (1.0f - k.blend), Node(m_receiver).brightness, 1e-5f)
        << k.at.x << "," << k.at.y << "," << k.at.z;
  }
  // Leaving by the -Z face applies that face's value once more.
  Place(0, Vector(10, 0, 2.1f));
  // No frame is stepped after this, so the removal itself has to apply the value. At z = 2.1 the
  // sum is 0.5 - 0.525, just below 0, which leaves only the second source's 0.13.
  Touch(body, false);
  EXPECT_FALSE(Kit().Property<bool>(m_box, "_tKorveneActive"));
  EXPECT_NEAR(0.13f, Node(m_receiver).brightness, 1e-5f);
}

// A body whose owner is no character marks nobody, also right after a
// hero's contact.
TEST_F(GfxBlenderTest, AnUnknownOwnerIsNoCharacter) {
  m_kit.StepFrames(3, 1.0f / 60.0f);
  Entity* hero = Body(Visual(m_hero[0]));
  Touch(hero, true);
  Touch(hero, false);
  // In the centre the blend is 0.5, so an unknown body wrongly taken for the last hero would set
  // the brightness to 0.53 when it leaves.
  Place(0, Vector(10, 0, 0));
  EXPECT_FALSE(Kit().Property<bool>(m_box, "_tKorveneActive"));
  const float before = Node(m_receiver).brightness;
  Touch(Body(m_kit.MakeNode("Node", "crate")), true);
  EXPECT_FALSE(Kit().Property<bool>(m_box, "_tKorveneActive"));
  // The crate bodies are owned by plain nodes without m_eCollisionOwner, and the leaving one is a
  // different body from the one that touched.
  Touch(Body(m_kit.MakeNode("Node", "crate2")), false);
  EXPECT_FLOAT_EQ(before, Node(m_receiver).brightness) << "nothing applied for an unknown owner";
}

// Fills in the columns that the handler rows of both tables share. The id belongs to the message
// and not to the module: initialize_local has the same id under 58 and 30.
ExpectedMember GfxcHandler(const char* name, std::vector<std::string> params, int owner, uint32_t id) {
  return ExpectedMember{name, EXPECT_HANDLER, 3, std::move(params), 0, id, owner};
}

REGISTRATION_TABLE(58) {
  // The two parameter lists that repeat below. A result is written as an entry named <return> in
  // the same list, so a getter has one entry although it takes no argument.
  const std::vector<std::string> value = {"nValue:number"}, number = {"<return>:number"};
  return {{"FXGfxEffectCtrl", 58, "GFXEffect", nullptr, false, false},
          {{"m_nGammaAdjustment", "number", "0.000000", nullptr, 3},
           {"m_nBrightnessAdjustment", "number", "0.000000", nullptr, 3},
           {"m_nContrastAdjustment", "number", "0.000000", nullptr, 3},
           {"m_nSaturationAdjustment", "number", "0.000000", nullptr, 3},
           {"m_CurrentSettings", "GFXNodeProperties", nullptr, nullptr, 3},
           {"m_tInitialGfxNode", "truth", nullptr, "control=truth|caption=Initial Gfx Node", 3},
           {"m_OriginalSettings", "GFXNodeProperties", nullptr, nullptr, 3},
           {"m_BaseSettings", "GFXNodeProperties", nullptr, nullptr, 0},
           {"_iPlayerCtrl", "integer", nullptr, "control=autodropdown|items=PLAYABLE_CHARACTERS|caption=Player", 0},
           {"_tIsDefaultNode", "truth", "true", nullptr, 0},
           {"_nDefaultSliderValue", "number", "0.500000", nullptr, 0}},
          {{"_root", EXPECT_ROOT, 3, {"nInvWeight:number", "i:integer"}, -1, 0, 58},
           GfxcHandler("command_set_gamma(number)", value, 58, 0x404ef69au),
           GfxcHandler("command_set_brightness(number)", value, 58, 0x917f82ffu),
           GfxcHandler("command_set_contrast(number)", value, 58, 0x939bc6cdu),
           GfxcHandler("command_set_saturation(number)", value, 58, 0x231d1e9eu),
           GfxcHandler("command_set_contrast_debug(number)", value, 58, 0xc41b98d6u),
           GfxcHandler("command_set_brightness_debug(number)", value, 58, 0x524cd826u),
           GfxcHandler("command_set_bloomweight_debug(number)", value, 58, 0x20d7d6e5u),
           GfxcHandler("command_set_bloomcontrast_debug(number)", value, 58, 0x403a58cdu),
           GfxcHandler("command_set_bloombrightness_debug(number)", value, 58, 0xc91d8a40u),
           GfxcHandler("command_set_saturation_debug(number)", value, 58, 0x106aaf16u),
           GfxcHandler("command_set_tintpower_debug(number)", value, 58, 0xf36e62d2u),
           GfxcHandler("command_set_gamma_debug(number)", value, 58, 0xb84e469fu),
           GfxcHandler("command_get_contrast_debug:number", number, 58, 0x854e4e91u),
           GfxcHandler("command_get_brightness_debug:number", number, 58, 0x57ab0defu),
           GfxcHandler("command_get_bloomweight_debug:number", number, 58, 0xbfdc0d16u),
           GfxcHandler("command_get_bloomcontrast_debug:number", number, 58, 0xd8a2e4adu),
           GfxcHandler("command_get_bloombrightness_debug:number", number, 58, 0x4150e48au),
           GfxcHandler("command_get_saturation_debug:number", number, 58, 0x763c766du),
           GfxcHandler("command_get_tintpower_debug:number", number, 58, 0x1c9b0350u),
           GfxcHandler("command_get_gamma_debug:number", number, 58, 0x6e74d74bu),
           GfxcHandler("command_set_default_status(truth)", {"tStatus:truth"}, 58, 0xbecfd078u),
           GfxcHandler("command_override(gfxnodeproperties,number)", {"settings:GFXNodeProperties", "nWeight:number"}, 58,
                       0xe3a3cc89u),
           GfxcHandler("command_set_gfx_values(entity,entity,number)", {"eGfxNode1:Entity", "eGfxNode2:Entity", "nBlend:number"},
                       58, 0x17951f3bu),
           GfxcHandler("initialize_local", {}, 58, 0x7cdedb82u),
           GfxcHandler("initialize_external", {}, 58, 0x2ae98f9bu),
           GfxcHandler("deinitialize", {}, 58, 0x196ec739u),
           {"Getm_CurrentSettings", EXPECT_FUNCTION, 1, {"<return>:GFXNodeProperties"}, -1, 0, 58}}};
}

REGISTRATION_TABLE(30) {
  // The strings are compared with what the module registered, so they have to keep its exact
  // spelling, including _eKorvane next to _tKorveneActive.
  const char* const e = "Entity";
  return {{"GfxBlender", 30, "CollisionBoxNode", nullptr, false, false},
          {{"eGfxNode1A", e, nullptr, "control=entityref|mode=rel|caption=GfxNode1 Korvene", 3},
           {"eGfxNode2A", e, nullptr, "control=entityref|mode=rel|caption=GfxNode2 Korvene", 3},
           {"eGfxNode1B", e, nullptr, "control=entityref|mode=rel|caption=GfxNode1 Brannock", 3},
           {"eGfxNode2B", e, nullptr, "control=entityref|mode=rel|caption=GfxNode2 Brannock", 3},
           {"eLight1A", e, nullptr, "control=entityref|mode=rel|caption=Light1 Korvene", 3},
           {"eLight2A", e, nullptr, "control=entityref|mode=rel|caption=Light2 Korvene", 3},
           {"eLight1B", e, nullptr, "control=entityref|mode=rel|caption=Light1 Brannock", 3},
           {"eLight2B", e, nullptr, "control=entityref|mode=rel|caption=Light2 Brannock", 3},
           {"_eKorvane", e, nullptr, nullptr, 3},
           {"_eBrannock", e, nullptr, nullptr, 3},
           {"_tKorveneActive", "truth", nullptr, nullptr, 3},
           {"_tBrannockActive", "truth", nullptr, nullptr, 3}},
          {{"_root", EXPECT_ROOT, 3,
            {"eAddedActor:Entity", "eAddedCharacter:Entity", "eAddedOwner:Entity", "eRemovedActor:Entity",
             "eRemovedCharacter:Entity", "eRemovedOwner:Entity"},
            -1, 0, 30},
           GfxcHandler("command_point_added(physicscontactinfo)", {"contactInfo:PhysicsContactInfo"}, 30, 0xd29ecd12u),
           GfxcHandler("command_point_removed(physicscontactinfo)", {"contactInfo:PhysicsContactInfo"}, 30, 0x532f3535u),
           GfxcHandler("command_set_light_values(entity,entity,number)", {"eLight1:Entity", "eLight2:Entity", "nBlend:number"},
                       30, 0x197a4e91u),
           GfxcHandler("initialize_local", {}, 30, 0x7cdedb82u),
           GfxcHandler("initialize_external", {}, 30, 0x2ae98f9bu),
           {"active", EXPECT_STATE, 1, {}, -1, 0, 30},
           {"SetValues", EXPECT_FUNCTION, 1,
            {"eGfxNode1:Entity", "eGfxNode2:Entity", "Light1:Entity", "Light2:Entity", "Char:Entity"}, -1, 0, 30},
           {"calc_blend_value", EXPECT_FUNCTION, 1, {"eChar:Entity", "<return>:number"}, -1, 0, 30}}};
}

// Uses its own kit, since only the registration is needed and no players or nodes. Each module
// extends an engine node type, GFXEffect or CollisionBoxNode, so both families are switched on
// before Start. Comparing with an empty list makes a failure print every mismatch that was found.
TEST(GfxEffectRegistration, BothModulesMatchTheirTables) {
  GameModuleKit kit;
  kit.UseEffectNodeTypes();
  kit.UseCollisionVolumeNodeTypes();
  ASSERT_TRUE(kit.Start());
  EXPECT_EQ(std::vector<std::string>(), CheckRegisteredModule(58));
  EXPECT_EQ(std::vector<std::string>(), CheckRegisteredModule(30));
}

}  // namespace
