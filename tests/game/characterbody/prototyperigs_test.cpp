// The highlight, wind and dual-joint prototypes on recording doubles: the
// highlight's cloned sheets, blend timeline, un-highlight, kill-all and
// restore; the wind's change schedule, orientation, rain and its blowing on
// the cloths of the characters in its sphere (collision-node characters of
// the kit); the rig's momentum cancelling and the swing of its joint.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "game/gamemodules.h"
#include "kernel/scenegraph/collisionnode.h"
#include "kernel/scenegraph/node.h"
#include "kernel/scenegraph/scenenode.h"
#include "kernel/script/builtin/builtinmodule.h"
#include "kernel/script/entity/entity.h"
#include "kernel/script/interface/datatype.h"
#include "kernel/script/interface/datatyperegistry.h"
#include "kernel/script/runtime/task.h"
#include "tests/support/characterworld.h"
#include "tests/support/gamedoubles.h"
#include "tests/support/gamekit.h"
#include "tests/support/registrationcheck.h"

namespace prototyperigstest {

// --- Doubles of this test.

// A model whose sheets are a flat list by (pivot, LOD, mesh) over its
// resource's counts; GetTextureSheet and SetTextureSheet read and write it.
struct ModelD : ScriptModule<ModelD> {};
const ModelD::Property<EntityRef> kRes{"res:entity", nullptr, nullptr};
const ModelD::Property<ScriptList<EntityRef>> kSheets{"sheets:list(entity)", nullptr, nullptr};
constexpr ScriptMessage<EntityRef(int32_t)> kGetModelRes{"GetModelRes(index:integer):entity"};
constexpr ScriptMessage<EntityRef(int32_t, int32_t, int32_t)> kGetTextureSheet{
    "GetTextureSheet(pivotIdx:integer,lodIdx:integer,meshIdx:integer):entity"};
constexpr ScriptMessage<void(int32_t, int32_t, int32_t, EntityRef)> kSetTextureSheet{
    "SetTextureSheet(pivotIdx:integer,lodIdx:integer,meshIdx:integer,sheet:entity)"};
// The resource: its pivot and LOD counts and the meshes of every (pivot, LOD).
struct ResD : ScriptModule<ResD> {};
const ResD::Property<int32_t> kNumPivots{"numPivots:integer", "0", nullptr};
const ResD::Property<int32_t> kNumLods{"numLODLevels:integer", "0", nullptr};
const ResD::Property<int32_t> kMeshes{"meshes:integer", "0", nullptr};
constexpr ScriptMessage<int32_t(int32_t, int32_t)> kGetNumMeshes{"GetNumMeshes(pivotIdx:integer,lodIdx:integer):integer"};
struct ResRoot : ResD::Block<ResRoot> {
  int Body() {
    SCRIPT_BEGIN;
    while (true) SCRIPT_WAIT(-1.0f);
    SCRIPT_END;
  }
  void OnGetNumMeshes(ScriptReply<int32_t> out, int32_t, int32_t) { out = Property(kMeshes).Get(); }
};
struct ModelRoot : ModelD::Block<ModelRoot> {
  int Body() {
    SCRIPT_BEGIN;
    while (true) SCRIPT_WAIT(-1.0f);
    SCRIPT_END;
  }
  int32_t Index(int32_t p, int32_t l, int32_t m) {
    const EntityRef res = Property(kRes).Get();
    return (p * PropertyOf(res, kNumLods).Get() + l) * PropertyOf(res, kMeshes).Get() + m;
  }
  void OnGetModelRes(ScriptReply<EntityRef> out, int32_t) { out = Property(kRes).Get(); }
  void OnGetTextureSheet(ScriptReply<EntityRef> out, int32_t p, int32_t l, int32_t m) {
    out = Property(kSheets)[Index(p, l, m)].Get();
  }
  void OnSetTextureSheet(int32_t p, int32_t l, int32_t m, EntityRef sheet) { Property(kSheets)[Index(p, l, m)] = sheet; }
};
// A sheet: the values the highlight blends, and its texture.
struct SheetD : ScriptModule<SheetD> {};
const SheetD::Property<float> kBloom{"bloomPower:number", "0", nullptr};
const SheetD::Property<float> kIllum{"selfIlluminance:number", "0", nullptr};
const SheetD::Property<Vector> kIllumColor{"selfIlluminanceColor:vector", nullptr, nullptr};
const SheetD::Property<EntityRef> kTexture{"texturePtr:entity", nullptr, nullptr};
// The texture clones a sheet into the next spare (with the original's
// values) and keeps the sheets it was asked to delete.
struct TextureD : ScriptModule<TextureD> {};
const TextureD::Property<ScriptList<EntityRef>> kSpares{"spares:list(entity)", nullptr, nullptr};
const TextureD::Property<ScriptList<EntityRef>> kDeleted{"deleted:list(entity)", nullptr, nullptr};
constexpr ScriptMessage<EntityRef(EntityRef)> kCloneSheet{"CloneSheet(entity):entity"};
constexpr ScriptMessage<void(EntityRef)> kDeleteSheet{"DeleteSheet(entity)"};
struct TextureRoot : TextureD::Block<TextureRoot> {
  int Body() {
    SCRIPT_BEGIN;
    while (true) SCRIPT_WAIT(-1.0f);
    SCRIPT_END;
  }
  void OnCloneSheet(ScriptReply<EntityRef> out, EntityRef original) {
    out = EntityRef();
    if (Property(kSpares).Size() == 0) return;
    const EntityRef clone = Property(kSpares)[0].Get();
    Property(kSpares).Erase(0);
    PropertyOf(clone, kBloom) = PropertyOf(original, kBloom).Get();
    PropertyOf(clone, kIllum) = PropertyOf(original, kIllum).Get();
    PropertyOf(clone, kIllumColor) = PropertyOf(original, kIllumColor).Get();
    PropertyOf(clone, kTexture) = EntityRef(Self());
    out = clone;
  }
  void OnDeleteSheet(EntityRef sheet) { Property(kDeleted).PushBack(sheet); }
};
Script* RegisterModel(int index) {
  using R = ModelRoot;
  return RegisterScriptModule<ModelD>(ScriptModuleHeader("SheetModelDouble", index).Base("Model"),
                                      {RootBlock<R>(), On<&R::OnGetModelRes>(kGetModelRes),
                                       On<&R::OnGetTextureSheet>(kGetTextureSheet),
                                       On<&R::OnSetTextureSheet>(kSetTextureSheet)});
}
Script* RegisterRes(int index) {
  return RegisterScriptModule<ResD>(ScriptModuleHeader("SheetResDouble", index).Base("Node"),
                                    {RootBlock<ResRoot>(), On<&ResRoot::OnGetNumMeshes>(kGetNumMeshes)});
}
Script* RegisterSheet(int index) {
  return RegisterScriptModule<SheetD>(ScriptModuleHeader("SheetDouble", index).Base("Node"),
                                      {RootBlock<SharedRoot<SheetD>>()});
}
Script* RegisterTexture(int index) {
  using R = TextureRoot;
  return RegisterScriptModule<TextureD>(ScriptModuleHeader("SheetTextureDouble", index).Base("Node"),
                                        {RootBlock<R>(), On<&R::OnCloneSheet>(kCloneSheet),
                                         On<&R::OnDeleteSheet>(kDeleteSheet)});
}

// The physics time of the frame, as the physics system reports it.
float g_physicsTime = 0.0f;
void PhysicsTimeValue(BuiltinModule*, ValueCell* out) { SetCellFloat(out, g_physicsTime); }

// A rigid body: its mass and velocity, and the impulses applied to it.
struct BodyPartD : ScriptModule<BodyPartD> {};
const BodyPartD::Property<float> kMass{"mass:number", "0", nullptr};
const BodyPartD::Property<Vector> kVelocity{"linearVelocity:vector", nullptr, nullptr};
const BodyPartD::Property<ScriptList<Vector>> kImpulses{"impulses:list(vector)", nullptr, nullptr};
struct BodyPartRoot : BodyPartD::Block<BodyPartRoot> {
  int Body() {
    SCRIPT_BEGIN;
    while (true) SCRIPT_WAIT(-1.0f);
    SCRIPT_END;
  }
  void OnApplyImpulse(Vector impulse) { Property(kImpulses).PushBack(impulse); }
};
Script* RegisterBodyPart(int index) {
  return RegisterScriptModule<BodyPartD>(ScriptModuleHeader("RigidBody", index).Base("Node"),
                                         {RootBlock<BodyPartRoot>(),
                                          On<&BodyPartRoot::OnApplyImpulse>(kApplyImpulseMessage)});
}
// An articulated body: its actors.
struct ArticulatedD : ScriptModule<ArticulatedD> {};
const ArticulatedD::Property<ScriptList<EntityRef>> kActors{"actors:list(entity)", nullptr, nullptr};
Script* RegisterArticulated(int index) {
  return RegisterScriptModule<ArticulatedD>(ScriptModuleHeader("RigArticulatedDouble", index).Base("Node"),
                                            {RootBlock<SharedRoot<ArticulatedD>>()});
}
// The "DualJoint" node: its anchors and joint; the joint keeps its frames
// and counts its switches.
struct JointD : ScriptModule<JointD> {};
const JointD::Property<Vector> kChildSpacePos{"childSpacePos:vector", nullptr, nullptr};
const JointD::Property<Quat> kChildSpaceOrient{"childSpaceOrient:quaternion", nullptr, nullptr};
const JointD::Property<Vector> kParentSpacePos{"parentSpacePos:vector", nullptr, nullptr};
const JointD::Property<Quat> kParentSpaceOrient{"parentSpaceOrient:quaternion", nullptr, nullptr};
const JointD::Property<ScriptList<bool>> kSwitches{"switches:list(truth)", nullptr, nullptr};
constexpr ScriptMessage<void(bool)> kSetEnabled{"SetEnabled(b:truth)"};
struct JointRoot : JointD::Block<JointRoot> {
  int Body() {
    SCRIPT_BEGIN;
    while (true) SCRIPT_WAIT(-1.0f);
    SCRIPT_END;
  }
  void OnSetEnabled(bool b) { Property(kSwitches).PushBack(b); }
};
Script* RegisterJoint(int index) {
  return RegisterScriptModule<JointD>(ScriptModuleHeader("RigJointDouble", index).Base("Node"),
                                      {RootBlock<JointRoot>(), On<&JointRoot::OnSetEnabled>(kSetEnabled)});
}
struct JointNodeD : ScriptModule<JointNodeD> {};
const JointNodeD::Property<EntityRef> kJointOf{"joint:entity", nullptr, nullptr};
const JointNodeD::Property<EntityRef> kParentNode{"parentNode:entity", nullptr, nullptr};
const JointNodeD::Property<EntityRef> kChildNode{"childNode:entity", nullptr, nullptr};
Script* RegisterJointNode(int index) {
  return RegisterScriptModule<JointNodeD>(ScriptModuleHeader("RigJointNodeDouble", index).Base("Node"),
                                          {RootBlock<SharedRoot<JointNodeD>>()});
}

// The physics world's gravity.
struct GravityD : ScriptModule<GravityD> {};
const GravityD::Property<Vector> kGravity{"gravity:vector", nullptr, nullptr};
Script* RegisterGravity(int index) {
  return RegisterScriptModule<GravityD>(ScriptModuleHeader("GravityDouble", index).Base("Node"),
                                        {RootBlock<SharedRoot<GravityD>>()});
}

// A character's cloth: its density and the external accelerations it was
// given, in order.
struct WindClothD : ScriptModule<WindClothD> {};
const WindClothD::Property<float> kDensity{"density:number", "1.0", nullptr};
const WindClothD::Property<ScriptList<Vector>> kAccelerations{"accelerations:list(vector)", nullptr, nullptr};
constexpr ScriptMessage<void(Vector)> kSetExternalAcceleration{"SetExternalAcceleration(vector)"};
struct WindClothRoot : WindClothD::Block<WindClothRoot> {
  int Body() {
    SCRIPT_BEGIN;
    while (true) SCRIPT_WAIT(-1.0f);
    SCRIPT_END;
  }
  void OnSetExternalAcceleration(Vector acceleration) { Property(kAccelerations).PushBack(acceleration); }
};
Script* RegisterWindCloth(int index) {
  using R = WindClothRoot;
  return RegisterScriptModule<WindClothD>(ScriptModuleHeader("Cloth", index).Base("Node"),
                                          {RootBlock<R>(), On<&R::OnSetExternalAcceleration>(kSetExternalAcceleration)});
}

class PrototypeRigsTest : public ::testing::Test, public KitAccess {
protected:
  void SetUp() override {
    g_physicsTime = 0.0f;
    m_kit.reset(new GameModuleKit());
    m_kit->UseCollisionVolumeNodeTypes();  // the wind's sphere
    m_kit->UseMockupBoxType();             // the rig's box
    m_kit->UseWorldLibDouble();
    m_kit->UseCollisionCharacterNodeDouble();  // the characters the wind finds
    m_kit->OverrideModule(244, &RegisterModel);
    m_kit->OverrideModule(245, &RegisterWindCloth);
    m_kit->OverrideModule(246, &RegisterRes);
    m_kit->OverrideModule(247, &RegisterSheet);
    m_kit->OverrideModule(248, &RegisterTexture);
    m_kit->OverrideModule(249, &RegisterBodyPart);
    m_kit->OverrideModule(250, &RegisterArticulated);
    m_kit->OverrideModule(251, &RegisterJoint);
    m_kit->OverrideModule(252, &RegisterJointNode);
    m_kit->OverrideModule(254, &RegisterGravity);
    ASSERT_TRUE(m_kit->Start());
    GetBuiltinModule()->AddBuiltinValue(ResolveDataType("number"), "physicsTimePassed", PhysicsTimeValue, "test");
  }
  void TearDown() override { m_kit.reset(); }
  GameModuleKit& GameKit() override { return *m_kit; }

  Node* SceneNodeOf() { return CastToNodeClass(reinterpret_cast<Entity*>(m_kit->Scene())); }
  void SetById(Entity* e, uint32_t id, const ValueCell* cells) { e->SetProperty(static_cast<int32_t>(id), cells); }
  void SetNumber(Entity* e, uint32_t id, float value) {
    ValueCell cells[1] = {};
    SetCellFloat(cells, value);
    SetById(e, id, cells);
  }
  void SetEntity(Entity* e, uint32_t id, Entity* value) {
    ValueCell cells[1] = {};
    SetCellPointer(cells, value);
    SetById(e, id, cells);
  }
  template <typename T>
  std::vector<T> ListOf(Entity* e, const char* name) {
    std::vector<T> out;
    const ScriptList<T> list = Get<ScriptList<T>>(e, name);
    for (int32_t i = 0; i < list.Size(); ++i) out.push_back(list[i]);
    return out;
  }

  std::unique_ptr<GameModuleKit> m_kit;
};

// --- The highlight.

class HighlightTest : public PrototypeRigsTest {
protected:
  static const uint32_t kBaseModelId = 0xBC0804E7u;

  void SetUp() override {
    PrototypeRigsTest::SetUp();
    // One pivot, two LODs, one mesh: two sheets, "skin" and "" (no name).
    m_res = Make("SheetResDouble", "res");
    Set(m_res, "numPivots", 1);
    Set(m_res, "numLODLevels", 2);
    Set(m_res, "meshes", 1);
    m_texture = Make("SheetTextureDouble", "texture");
    m_model = Model("model");
    m_highlight = Definition("highlight", 0.25f, 1.0f, 0.0f);
    Frame();  // the state's first pass: no highlight yet
  }
  Entity* Sheet(const char* name, float bloom, float illum, const Vector& colour) {
    Entity* s = Make("SheetDouble", name);
    Set(s, "bloomPower", bloom);
    Set(s, "selfIlluminance", illum);
    Set(s, "selfIlluminanceColor", colour);
    Set(s, "texturePtr", m_texture);
    return s;
  }
  Entity* Model(const char* name) {
    Entity* model = Make("SheetModelDouble", name, "Model");
    Set(model, "res", m_res);
    Get<ScriptList<EntityRef>>(model, "sheets").PushBack(EntityRef(Sheet("skin", 0.2f, 0.1f, Vector(0.5f, 0.0f, 1.0f))));
    Entity* nameless = Sheet("", 0.6f, 0.3f, Vector(0.0f, 1.0f, 0.0f));
    Set(nameless, "name", ScriptText(""));
    Get<ScriptList<EntityRef>>(model, "sheets").PushBack(EntityRef(nameless));
    for (int i = 0; i < 2; ++i) Get<ScriptList<EntityRef>>(m_texture, "spares").PushBack(EntityRef(Sheet("spare", 0, 0, Vector())));
    return model;
  }
  // A prototype as definition: blend-in, blend-out, duration; targets bloom
  // 1, SI 0.8, colour (1, 0.5, 0).
  Entity* Definition(const char* name, float in, float out, float duration) {
    Entity* d = Make("CloneSheet_Prototype", name);
    Set(d, "m_nBlendInTime", in);
    Set(d, "m_nBlendOutTime", out);
    Set(d, "m_nduration", duration);
    Set(d, "m_nBloomPower", 1.0f);
    Set(d, "m_nSelfIllumination", 0.8f);
    Set(d, "m_vSelfIlluminationColor", Vector(1.0f, 0.5f, 0.0f));
    Kit().Send(d, "initialize_local");
    return d;
  }
  void Highlight(Entity* model, Entity* def, Entity* by = nullptr) {
    ASSERT_TRUE(Kit().SendValues(by ? by : m_highlight, "command_highlight(entity,entity)", EntityRef(model), EntityRef(def)));
  }
  void Unhighlight(Entity* model, Entity* by = nullptr) {
    ASSERT_TRUE(Kit().SendValues(by ? by : m_highlight, "command_unhighlight(entity)", EntityRef(model)));
  }
  std::vector<Entity*> SheetsOf(Entity* model) {
    std::vector<Entity*> out;
    for (const EntityRef& r : ListOf<EntityRef>(model, "sheets")) out.push_back(r.Get());
    return out;
  }
  // The model's sheet i holds the original blended towards the targets by w.
  void ExpectWeight(Entity* model, const std::vector<Entity*>& originals, float w, const char* what) {
    const std::vector<Entity*> sheets = SheetsOf(model);
    ASSERT_EQ(originals.size(), sheets.size());
    for (size_t i = 0; i < sheets.size(); ++i) {
      ASSERT_NE(originals[i], sheets[i]) << what << ": a clone is worn";
      const float b = Get<float>(originals[i], "bloomPower");
      const float s = Get<float>(originals[i], "selfIlluminance");
      const Vector c = Get<Vector>(originals[i], "selfIlluminanceColor");
      EXPECT_NEAR((1 - w) * b + w * 1.0f, Get<float>(sheets[i], "bloomPower"), 1e-5f) << what << " sheet " << i;
      EXPECT_NEAR((1 - w) * s + w * 0.8f, Get<float>(sheets[i], "selfIlluminance"), 1e-5f) << what << " sheet " << i;
      const Vector got = Get<Vector>(sheets[i], "selfIlluminanceColor");
      EXPECT_NEAR(w * 1.0f + (1 - w) * c.x, got.x, 1e-5f) << what;
      EXPECT_NEAR(w * 0.5f + (1 - w) * c.y, got.y, 1e-5f) << what;
      EXPECT_NEAR((1 - w) * c.z, got.z, 1e-5f) << what;
    }
  }
  // Every original is back on the model and every clone deleted.
  void ExpectRestored(Entity* model, const std::vector<Entity*>& originals, const std::vector<Entity*>& clones) {
    EXPECT_EQ(originals, SheetsOf(model));
    std::vector<Entity*> deleted;
    for (const EntityRef& r : ListOf<EntityRef>(m_texture, "deleted")) deleted.push_back(r.Get());
    for (Entity* clone : clones) EXPECT_NE(deleted.end(), std::find(deleted.begin(), deleted.end(), clone));
  }
  void Frame() { m_kit->Step(0.125f); }

  Entity* m_res = nullptr;
  Entity* m_texture = nullptr;
  Entity* m_model = nullptr;
  Entity* m_highlight = nullptr;
};

// The clones are named after the originals and worn in their places; with
// duration 0 the highlight blends in and then lasts until removed; kill-all
// restores every original at once and deletes every clone.
TEST_F(HighlightTest, AHighlightWithoutDurationLastsUntilKilled) {
  const std::vector<Entity*> originals = SheetsOf(m_model);
  Highlight(m_model, m_highlight);
  const std::vector<Entity*> clones = SheetsOf(m_model);
  ASSERT_EQ(2u, clones.size());
  EXPECT_EQ("AUTO_OVERRIDE_SHEET_skin", Kit().TextProperty(clones[0], "name"));
  EXPECT_EQ("AUTO_OVERRIDE_SHEET_", Kit().TextProperty(clones[1], "name"));
  Frame();
  ExpectWeight(m_model, originals, 0.5f, "half-way in");
  for (int i = 0; i < 40; ++i) Frame();
  ExpectWeight(m_model, originals, 1.0f, "5 s later");
  // Un-highlighting another model changes nothing.
  Unhighlight(Model("other"));
  Frame();
  ExpectWeight(m_model, originals, 1.0f, "after another model's un-highlight");
  ASSERT_TRUE(Kit().Send(m_highlight, "command_kill_all_highlights"));
  ExpectRestored(m_model, originals, clones);
  Frame();
  EXPECT_EQ(originals, SheetsOf(m_model)) << "no blend-out follows";
}

// Duration d: the highlight blends out after d, its weight jumping to 1;
// after the blend-out the originals are back.
TEST_F(HighlightTest, ADurationEndsTheHighlightWithABlendOut) {
  Entity* def = Definition("timed", 1.0f, 0.5f, 0.5f);
  const std::vector<Entity*> originals = SheetsOf(m_model);
  Highlight(m_model, def);
  const std::vector<Entity*> clones = SheetsOf(m_model);
  const float in[] = {0.125f, 0.25f, 0.375f};
  for (float w : in) {
    Frame();
    ExpectWeight(m_model, originals, w, "blending in");
  }
  Frame();  // 0.5 s: the duration is over
  ExpectWeight(m_model, originals, 1.0f, "the blend-out starts from 1");
  const float out[] = {0.75f, 0.5f, 0.25f};
  for (float w : out) {
    Frame();
    ExpectWeight(m_model, originals, w, "blending out");
  }
  Frame();
  ExpectRestored(m_model, originals, clones);
}

// An un-highlight during the blend-in restarts the fade from 1; a blend-in
// time of 0 is complete at once; a blend-out of 0 ends it in the next
// frame, where the record after it is still advanced.
TEST_F(HighlightTest, UnhighlightRestartsFromFullAndTheNextRecordStillRuns) {
  Entity* slow = Definition("slow", 1.0f, 0.5f, 0.0f);
  const std::vector<Entity*> originals = SheetsOf(m_model);
  Highlight(m_model, slow);
  Frame();
  ExpectWeight(m_model, originals, 0.125f, "blending in");
  Unhighlight(m_model);
  Frame();
  ExpectWeight(m_model, originals, 0.75f, "from 1 down");
  // Two records: the first one's blend-out is 0, the second keeps blending in.
  Entity* at0 = Definition("instant", 0.0f, 0.0f, 0.0f);
  Entity* a = Model("a");
  Entity* b = Model("b");
  const std::vector<Entity*> aOriginals = SheetsOf(a);
  const std::vector<Entity*> bOriginals = SheetsOf(b);
  Highlight(a, at0);
  Highlight(b, slow);
  Frame();
  ExpectWeight(a, aOriginals, 1.0f, "a blend-in of 0");
  ExpectWeight(b, bOriginals, 0.125f, "b");
  const std::vector<Entity*> aClones = SheetsOf(a);
  Unhighlight(a);
  Frame();
  ExpectRestored(a, aOriginals, aClones);
  ExpectWeight(b, bOriginals, 0.25f, "b in the frame a was removed in");
}

// The written definition type gives the same values under the same names;
// leaving the state (the object's deinitialize) restores every model.
TEST_F(HighlightTest, AHighlightDefinitionOfTheEffectsTypeAndTheRestoreOnLeaving) {
  Entity* fx = Make("FxHighlightDef", "fx");
  Set(fx, "m_nBlendInTime", 0.5f);
  Set(fx, "m_nBlendOutTime", 1.0f);
  Set(fx, "m_nBloomPower", 1.0f);
  Set(fx, "m_nSelfIllumination", 0.8f);
  Set(fx, "m_vSelfIlluminationColor", Vector(1.0f, 0.5f, 0.0f));
  const std::vector<Entity*> originals = SheetsOf(m_model);
  Highlight(m_model, fx);
  Frame();
  ExpectWeight(m_model, originals, 0.25f, "through the effects definition");
  const std::vector<Entity*> clones = SheetsOf(m_model);
  // The editor buttons act on the referenced model with the node itself.
  Entity* other = Model("other");
  const std::vector<Entity*> otherOriginals = SheetsOf(other);
  SetEntity(m_highlight, kBaseModelId, other);
  ASSERT_TRUE(Kit().Send(m_highlight, "button_do_highlight"));
  Frame();
  ExpectWeight(other, otherOriginals, 0.5f, "the button's highlight");
  const std::vector<Entity*> otherClones = SheetsOf(other);
  ASSERT_TRUE(Kit().Send(m_highlight, "deinitialize"));
  ExpectRestored(m_model, originals, clones);
  ExpectRestored(other, otherOriginals, otherClones);
}

// --- The wind.

class WindTest : public PrototypeRigsTest {
protected:
  void SetUp() override {
    PrototypeRigsTest::SetUp();
    Entity* world = Make("GravityDouble", "world");
    Set(world, "gravity", Vector(0.0f, -10.0f, 0.0f));
    Set(m_kit->Library(24), "g_ePhysicsWorld", world);
  }
  // The wind node, its state started and resting before its first pass.
  Entity* Wind(float delay, float ramp, float switchTime, float strength) {
    Entity* w = Make("ClothWind_Prototype", "wind", "CollisionSphereNode");
    EXPECT_NE(nullptr, w);
    if (!w) return nullptr;
    SetNumber(w, 0x20272459u, delay);
    SetNumber(w, 0xA2D37B94u, ramp);
    Set(w, "_nSwitchTimeMin", switchTime);
    Set(w, "_nSwitchTimeMax", switchTime);
    Set(w, "_nMinStrength", strength);
    Set(w, "_nMaxStrength", strength);
    Kit().Send(w, "initialize_local");
    m_kit->Step(0.0f);
    return w;
  }
  // StateMain's locals (vparticlelist, vvelocitylist, ... nangle 7,
  // nstrength 8, ntime 9).
  ValueCell* Locals(Entity* w) {
    Task* task = Kit().GetTask(w);
    TaskFrame* frame = task->GetFrame(task->GetFrameCount() - 1);
    return task->GetCells() + frame->m_localsBase;
  }
  ScriptList<EntityRef> Found(Entity* w) { return CellTraits<ScriptList<EntityRef>>::Read(Locals(w) + 12); }
  ScriptList<Vector> Particles(Entity* w) { return CellTraits<ScriptList<Vector>>::Read(Locals(w)); }
  ScriptList<Vector> Velocities(Entity* w) { return CellTraits<ScriptList<Vector>>::Read(Locals(w) + 1); }
  Quat Orient(Entity* w) { return Get<Quat>(w, "worldOrient"); }
  // A character standing at `at` (under the scene) whose body's actors are
  // cloths of the given densities.
  Entity* Character(const char* name, const Vector& at, const std::vector<float>& densities) {
    Entity* character = m_kit->MakeNode("Character", name, SceneNodeOf());
    EXPECT_NE(nullptr, character);
    if (!character) return nullptr;
    Set(character, "worldPos", at);
    Entity* body = Make("RigArticulatedDouble", name);
    for (float density : densities) {
      Entity* cloth = Make("Cloth", "cloth");
      Set(cloth, "density", density);
      Get<ScriptList<EntityRef>>(body, "actors").PushBack(EntityRef(cloth));
    }
    SetCollisionCharacterBody(character, body);
    return character;
  }
  Entity* ClothOf(Entity* character, int32_t index) {
    return Get<ScriptList<EntityRef>>(Ref(character, "physics"), "actors")[index].Get().Get();
  }
  std::vector<Vector> Accelerations(Entity* cloth) { return ListOf<Vector>(cloth, "accelerations"); }
};

// The first pass changes the wind; a frame whose time since the change
// equals the delay does not, the next one (with the chance at 1) does; the
// node turns by -angle about y.
REGISTRATION_TABLE(147) {
  const char* const text = "control=string";
  return {{"ClothWind_Prototype", 147, "CollisionSphereNode", nullptr, false, false},
          {{"_nBase", "number", "4.000000", "control=slider|min=0.0|max=10.0", 3},
           {"_nMinStrength", "number", "8.000000", "control=slider|min=0.0|max=100.0", 3},
           {"_nMaxStrength", "number", "20.000000", "control=slider|min=0.0|max=100.0", 3},
           {"_nChangeDelay", "number", "5.000000", text, 3, 0x20272459u},
           {"_nChangeRampTime", "number", "20.000000", text, 3, 0xA2D37B94u},
           {"_nSwitchTimeMin", "number", "1.000000", text, 3},
           {"_nSwitchTimeMax", "number", "6.000000", text, 3},
           {"_tParticles", "truth", "false", "control=truth", 3},
           {"_iNumParticles", "integer", "200", text, 3},
           {"_iParticlesPerFrame", "integer", "10", text, 3}},
          {
              {"_root", EXPECT_ROOT, 3, {}, -1, 0, 147},  // 0
              {"initialize_local", EXPECT_HANDLER, 3, {}, 0, 0x7cdedb82u, 147},  // 1
              {"StateMain", EXPECT_STATE, 3, {"vparticlelist:list(vector)", "vvelocitylist:list(vector)", "noldstrength:number", "nnewstrength:number", "noldangle:number", "nnewangle:number", "nswitchtime:number", "nangle:number", "nstrength:number", "ntime:number", "nprob:number", "nblend:number", "elist:list(Entity)", "i:integer", "j:integer", "vlocal:vector", "ecam:Entity", "nrainradius:number", "vcenter:vector", "v:vector"}, -1, 0, 147},  // 2
              {"GetAccel", EXPECT_FUNCTION, 3, {"nStrength:number", "<return>:vector"}, -1, 0, 147},  // 3
              {"GetRainAccel", EXPECT_FUNCTION, 3, {"nStrength:number", "<return>:vector"}, -1, 0, 147},  // 4
          }};
}

TEST_F(WindTest, TheWindChangesOnTheFirstPassAndNeverWithinTheDelay) {
  Entity* w = Wind(0.5f, 0.0f, 0.0f, 10.0f);
  ASSERT_NE(nullptr, w);
  m_kit->Step(0.25f);
  const float angle = GetCellFloat(Locals(w) + 7);
  EXPECT_NE(0.0f, angle) << "the first pass changed to a new angle at once (switch time 0)";
  EXPECT_FLOAT_EQ(10.0f, GetCellFloat(Locals(w) + 8));
  // (0, sin(-a/2), 0, cos(-a/2)), as the node keeps it (q and -q are one turn).
  const Quat q = Orient(w);
  const float sign = q.w * std::cos(-angle / 2.0f) >= 0.0f ? 1.0f : -1.0f;
  EXPECT_NEAR(0.0f, q.x, 1e-6f);
  EXPECT_NEAR(std::sin(-angle / 2.0f), sign * q.y, 1e-5f);
  EXPECT_NEAR(0.0f, q.z, 1e-6f);
  EXPECT_NEAR(std::cos(-angle / 2.0f), sign * q.w, 1e-5f);
  m_kit->Step(0.25f);
  EXPECT_FLOAT_EQ(0.25f, GetCellFloat(Locals(w) + 9));
  m_kit->Step(0.25f);
  EXPECT_FLOAT_EQ(0.5f, GetCellFloat(Locals(w) + 9)) << "no change at the delay itself";
  EXPECT_EQ(angle, GetCellFloat(Locals(w) + 7));
  m_kit->Step(0.25f);
  EXPECT_FLOAT_EQ(0.0f, GetCellFloat(Locals(w) + 9)) << "past the delay with the chance at 1";
}

// With strength 0 the rain falls under gravity alone; a full list spawns
// nothing until a particle has fallen below the node's plane.
TEST_F(WindTest, RainFallsUnderGravityAndAFullListSpawnsNothing) {
  Entity* w = Wind(5.0f, 20.0f, 1.0f, 0.0f);
  ASSERT_NE(nullptr, w);
  Set(w, "_iNumParticles", 5);
  Set(w, "_iParticlesPerFrame", 3);
  m_kit->Step(0.1f);
  ASSERT_EQ(3, Particles(w).Size());
  for (int32_t i = 0; i < 3; ++i) EXPECT_EQ(0.0f, static_cast<Vector>(Velocities(w)[i]).Length()) << "no wind";
  const Vector start = Particles(w)[0];
  m_kit->Step(0.1f);
  ASSERT_EQ(5, Particles(w).Size()) << "up to the most";
  const Vector v = Velocities(w)[0];
  EXPECT_NEAR(-1.0f, v.y, 1e-5f);
  EXPECT_NEAR(0.0f, v.x, 1e-6f);
  EXPECT_NEAR(0.0f, v.z, 1e-6f);
  EXPECT_NEAR(start.y - 0.1f, static_cast<Vector>(Particles(w)[0]).y, 1e-4f);
  m_kit->Step(0.1f);
  EXPECT_EQ(5, Particles(w).Size()) << "full";
  // The first three fall below the node's plane (y 0) after 20 frames from
  // 20 up; in that frame they go and three new ones start up there.
  float highest = -1.0f;
  for (int frame = 0; frame < 17; ++frame) {
    m_kit->Step(0.1f);
    EXPECT_EQ(5, Particles(w).Size()) << "frame " << frame;
  }
  for (int32_t i = 0; i < Particles(w).Size(); ++i) highest = std::fmax(highest, static_cast<Vector>(Particles(w)[i]).y);
  EXPECT_LT(highest, 19.0f) << "none new while full";
  for (int frame = 0; frame < 3; ++frame) m_kit->Step(0.1f);
  ASSERT_EQ(5, Particles(w).Size());
  highest = -1.0f;
  for (int32_t i = 0; i < Particles(w).Size(); ++i) {
    const float y = static_cast<Vector>(Particles(w)[i]).y;
    EXPECT_GE(y, 0.0f) << "a particle below the plane is gone";
    highest = std::fmax(highest, y);
  }
  EXPECT_GT(highest, 19.0f) << "new ones after the first fell";
}

// The sphere's characters get the wind on each cloth: GetAccel along the
// node's z axis, divided by the cloth's density; a cloth of density 0 gets
// the zero vector; a character outside the sphere nothing.
TEST_F(WindTest, EachClothInTheSphereGetsTheWindOverItsDensityAndDensityZeroNone) {
  Entity* w = Wind(5.0f, 20.0f, 0.0f, 10.0f);
  ASSERT_NE(nullptr, w);
  Set(w, "radius", 3.0f);
  Set(w, "_iNumParticles", 0);
  Entity* hero = Character("hero", Vector(1.0f, 0.0f, 0.0f), {2.0f, 0.0f});
  Entity* outside = Character("outside", Vector(10.0f, 0.0f, 0.0f), {1.0f});
  ASSERT_NE(nullptr, hero);
  ASSERT_NE(nullptr, outside);
  m_kit->Step(0.1f);
  ASSERT_EQ(1, Found(w).Size()) << "only the hero is in the sphere";
  EXPECT_EQ(hero, Found(w)[0].Get().Get());
  const std::vector<Vector> blown = Accelerations(ClothOf(hero, 0));
  ASSERT_EQ(1u, blown.size());
  // (0, 0, (4 + rand) x 10) turned into the world, over the density 2.
  const Vector along = Orient(w).Rotate(Vector(0.0f, 0.0f, 1.0f));
  const float length = blown[0].Length();
  EXPECT_GE(length, 20.0f - 1e-3f);
  EXPECT_LT(length, 25.0f);
  EXPECT_NEAR(along.x * length, blown[0].x, 1e-3f);
  EXPECT_NEAR(along.y * length, blown[0].y, 1e-3f);
  EXPECT_NEAR(along.z * length, blown[0].z, 1e-3f);
  const std::vector<Vector> calm = Accelerations(ClothOf(hero, 1));
  ASSERT_EQ(1u, calm.size());
  EXPECT_EQ(0.0f, calm[0].x);
  EXPECT_EQ(0.0f, calm[0].y);
  EXPECT_EQ(0.0f, calm[0].z);
  EXPECT_TRUE(Accelerations(ClothOf(outside, 0)).empty());
}

// The query appends to the list it is handed; the list is emptied before
// each query, so every frame blows on each cloth once: after three frames
// the cloth has three winds, not 1 + 2 + 3.
TEST_F(WindTest, EveryFrameBlowsOnceOnEachCloth) {
  Entity* w = Wind(5.0f, 20.0f, 0.0f, 10.0f);
  ASSERT_NE(nullptr, w);
  Set(w, "radius", 3.0f);
  Set(w, "_iNumParticles", 0);
  Entity* hero = Character("hero", Vector(0.0f, 0.0f, 1.0f), {1.0f});
  ASSERT_NE(nullptr, hero);
  for (size_t frame = 1; frame <= 3; ++frame) {
    m_kit->Step(0.1f);
    EXPECT_EQ(1, Found(w).Size()) << "frame " << frame;
    EXPECT_EQ(frame, Accelerations(ClothOf(hero, 0)).size()) << "frame " << frame;
  }
}

// --- The dual-joint rig.

class DualRigTest : public PrototypeRigsTest {
protected:
  // The box (mass 2, moving at (1, 0, -3)), and beside it the "DualJoint"
  // node whose anchors are 1 apart along x.
  void Build(bool withActor = true) {
    m_box = Make("dualAnimationPhysics", "rig", "MockupBox");
    ASSERT_NE(nullptr, m_box);
    Entity* holder = m_kit->MakeNode("Node", "holder", SceneNodeOf());  // the box's next sibling
    ASSERT_NE(nullptr, holder);
    Entity* body = Make("RigArticulatedDouble", "rig body");
    if (withActor) {
      m_actor = Make("RigidBody", "box body");
      Set(m_actor, "mass", 2.0f);
      Set(m_actor, "linearVelocity", Vector(1.0f, 0.0f, -3.0f));
      Get<ScriptList<EntityRef>>(body, "actors").PushBack(EntityRef(m_actor));
    }
    static_cast<CollisionNode*>(CastToNodeClass(m_box))->SetArticulatedBody(body);
    Entity* jointNode = Make("RigJointNodeDouble", "DualJoint", "Node", CastToNodeClass(holder));
    m_joint = Make("RigJointDouble", "joint");
    Entity* parent = m_kit->MakeNode("PivotNode", "parent anchor");
    Entity* child = m_kit->MakeNode("PivotNode", "child anchor");
    Set(parent, "worldPos", Vector(1.0f, 2.0f, 3.0f));
    Set(child, "worldPos", Vector(0.0f, 2.0f, 3.0f));
    Set(jointNode, "joint", m_joint);
    Set(jointNode, "parentNode", parent);
    Set(jointNode, "childNode", child);
    ASSERT_TRUE(Kit().Send(m_box, "start"));
  }
  float Number(const char* name) { return Get<float>(m_box, name); }

  Entity* m_box = nullptr;
  Entity* m_actor = nullptr;
  Entity* m_joint = nullptr;
};

// Every physics frame cancels the box's momentum; frames without physics
// time change nothing; after 1 s of physics time the child anchor swings 5
// units along the box's x once per second.
REGISTRATION_TABLE(190) {
  const char* const zero = "0.000000 0.000000 0.000000";
  return {{"dualAnimationPhysics", 190, "MockupBox", nullptr, false, false},
          {{"m_nTimer", "number", "0.000000", nullptr, 3},
           {"nSwingFrequency", "number", "1.000000", nullptr, 3, 0xBDC33B7Eu},
           {"m_vWantedMomentum", "vector", zero, nullptr, 3},
           {"m_vMomentum", "vector", zero, nullptr, 3},
           {"m_vDeltaMomentum", "vector", zero, nullptr, 3},
           {"m_vOffset", "vector", zero, nullptr, 3},
           {"m_vLastVelocity", "vector", zero, nullptr, 3},
           {"m_vLastPosition", "vector", zero, nullptr, 3},
           {"nSpareNumber", "number", "0.000000", nullptr, 3, 0xC27250FAu},
           {"m_vWantedVelocity", "vector", zero, nullptr, 3},
           {"tUseOffset", "truth", "false", "control=truth", 3},
           {"m_eJoint", "Entity", nullptr, nullptr, 3},
           {"m_vDifference", "vector", nullptr, nullptr, 3},
           {"m_vDelta", "vector", zero, nullptr, 3},
           {"nDriveStartDelay", "number", "1.000000", nullptr, 3, 0x51D97DC4u},
           {"nDriveTimer", "number", "0.000000", nullptr, 3, 0xA52B72FAu}},
          {{"_root", EXPECT_ROOT, 3, {}},
           {"start", EXPECT_HANDLER, 3, {}, 0, 0x58820c65u},
           {"Main", EXPECT_STATE, 1, {"vvelocity:vector"}}}};
}

TEST_F(DualRigTest, TheBoxHoldsStillAndTheJointSwingsAfterTheDelay) {
  Build();
  m_kit->Step(0.25f);  // no physics time
  EXPECT_TRUE(ListOf<Vector>(m_actor, "impulses").empty());
  EXPECT_EQ(0.0f, Number("m_nTimer"));
  g_physicsTime = 0.25f;
  std::vector<Vector> anchors;
  for (int frame = 1; frame <= 8; ++frame) {
    m_kit->Step(0.25f);
    anchors.push_back(Get<Vector>(m_joint, "childSpacePos"));
  }
  const std::vector<Vector> impulses = ListOf<Vector>(m_actor, "impulses");
  ASSERT_EQ(8u, impulses.size());
  for (const Vector& i : impulses) {
    EXPECT_FLOAT_EQ(-2.0f, i.x);
    EXPECT_FLOAT_EQ(0.0f, i.y);
    EXPECT_FLOAT_EQ(6.0f, i.z);
  }
  EXPECT_FLOAT_EQ(2.0f, Number("m_nTimer"));
  // Driven from the frame whose drive timer has passed 1 s (timer 1.25).
  EXPECT_NE(nullptr, Ref(m_box, "m_eJoint")) << "the joint node found";
  const std::vector<bool> switches = ListOf<bool>(m_joint, "switches");
  EXPECT_EQ(6u, switches.size()) << "three driven frames, each disable and enable";
  const float expected[] = {6.0f, 1.0f, -4.0f};
  for (int n = 0; n < 3; ++n) {
    EXPECT_NEAR(expected[n], anchors[5 + n].x, 1e-4f) << "frame " << 6 + n;
    EXPECT_NEAR(0.0f, anchors[5 + n].y, 1e-4f);
    EXPECT_NEAR(0.0f, anchors[5 + n].z, 1e-4f);
  }
  for (int n = 0; n < 5; ++n) EXPECT_EQ(0.0f, anchors[n].Length()) << "not driven yet, frame " << n + 1;
  const Quat identity(0.0f, 0.0f, 0.0f, 1.0f);
  EXPECT_EQ(identity.w, Get<Quat>(m_joint, "childSpaceOrient").w);
  EXPECT_EQ(identity.w, Get<Quat>(m_joint, "parentSpaceOrient").w);
  // No physics time: nothing changes.
  g_physicsTime = 0.0f;
  m_kit->Step(0.25f);
  EXPECT_EQ(8u, ListOf<Vector>(m_actor, "impulses").size());
  EXPECT_FLOAT_EQ(2.0f, Number("m_nTimer"));
}

// A box without a body still times and drives its joint.
TEST_F(DualRigTest, ABoxWithoutActorsSkipsTheHold) {
  Build(false);
  g_physicsTime = 0.5f;
  for (int frame = 0; frame < 5; ++frame) m_kit->Step(0.5f);
  EXPECT_FLOAT_EQ(2.0f, Number("m_nTimer"));
  EXPECT_FALSE(ListOf<bool>(m_joint, "switches").empty());
}

}  // namespace prototyperigstest
