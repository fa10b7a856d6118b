// DebugCameraTool (31) and local_castray_camgun (182) against their tables
// and what only they do over the engine's physics (what DebugCameraTool
// shares with CameraTool is checked in boxgun_test.cpp): the boxes named,
// their fade in the last second and their deletion once their time is below
// zero; the probe's marks on the scene and the hits a node confirms on its
// own geometry.
#include <gtest/gtest.h>

#include <vector>

#include "kernel/assets/texture/texture.h"
#include "kernel/scenegraph/periphery/mockupbox.h"
#include "kernel/script/entity/entity.h"
#include "tests/game/cameras/boxgunfixture.h"
#include "tests/support/pivotbookkit.h"
#include "tests/support/registrationcheck.h"

namespace cameratest {
namespace {

const RegistrationTablesEntry kCameraGunTables(
    [] {
      const char* const box = "control=slider|min=0.0|max=1000.0|category=Box";
      return std::vector<RegistrationTable>{
          {{"DebugCameraTool", 31, "Node", nullptr, false, false},
           {{"m_nMass", "number", "100.000000", box, 3, 0x4b4e6ae1u},
            {"m_nvelocity", "number", "10.000000", box, 3, 0xb542d022u},
            {"m_nSize", "number", "0.500000", "control=slider|min=0.0|max=10.0|category=Box", 3, 0x335efa89u},
            {"m_nDelay", "number", "0.000000", "control=slider|min=0.0|max=5.0|category=Box", 3, 0x54422912u},
            {"m_tNoFire", "truth", "false", "control=truth", 3, 0x52923cdeu},
            {"_lHits", "list(PhysicsCastHitInfo)", nullptr, nullptr, 0, 0x0adc56bdu},
            {"_ePhysicsWorld", "Entity", nullptr, nullptr, 0, 0x0bc0ff78u},
            {"_eControlSetup", "Entity", nullptr, nullptr, 0, 0x4b00cdabu},
            {"_iFireId", "integer", nullptr, nullptr, 0, 0x7abff280u},
            {"_eObject", "Entity", nullptr, nullptr, 0, 0xc766f27au},
            {"_eObjectList", "list(Entity)", nullptr, nullptr, 0, 0x8cfc8fe4u},
            {"_nTimeList", "list(number)", nullptr, nullptr, 0, 0xd5fdb06cu}},
           {{"_root", EXPECT_ROOT, 3, {}},
            {"start", EXPECT_HANDLER, 3, {}, 0},
            {"StateMain", EXPECT_STATE, 1, {"vfrompos:vector", "i:integer"}},
            {"Init", EXPECT_FUNCTION, 1, {}}}},
          {{"local_castray_camgun", 182, "Node", nullptr, false, false},
           {{"lCastHits", "list(PhysicsCastHitInfo)", nullptr, nullptr, 3, 0x25242074u},
            {"ePhysicsWorld", "Entity", nullptr, nullptr, 3, 0xa87b076au},
            {"eControlSetup", "Entity", nullptr, nullptr, 3, 0xe8bb35b9u},
            {"iFireId", "integer", nullptr, nullptr, 3, 0x55478449u},
            {"nUnused", "number", nullptr, nullptr, 3, 0x8d98c956u},
            {"nReset1", "number", nullptr, nullptr, 3, 0x08ebe8ecu},
            {"nReset2", "number", nullptr, nullptr, 3, 0x5faea4b1u},
            {"nReset3", "number", nullptr, nullptr, 3, 0x716b7883u}},
           {{"_root", EXPECT_ROOT, 3, {}},
            {"start", EXPECT_HANDLER, 3, {}, 0},
            {"main", EXPECT_STATE, 1, {"i:integer", "vfrompos:vector"}},
            {"Init", EXPECT_FUNCTION, 1, {}}}},
      };
    },
    {31, 182});

// The properties registered by id.
const ScriptPropertyId kCastHitsId{0x25242074u};
const ScriptPropertyId kResetIds[] = {{0x08ebe8ecu}, {0x5faea4b1u}, {0x716b7883u}};

// One "AnnotateSphere" the scene was given.
struct Mark {
  Vector at;
  float radius, duration;
  int32_t colour;
};

class CameraGunTest : public BoxGunTest {
protected:
  CameraGunTest() : BoxGunTest(kDebugCameraToolGun) {}
  void WatchMarks() {
    const uint32_t sphere = ScriptMessageId("AnnotateSphere(vector,number,number,integer)");
    Kit().WatchDeliveriesTo(Scene(), [this, sphere](const ScriptDelivery& d) {
      if (d.messageId == sphere)
        m_marks.push_back(Mark{GetCellVector(d.cells), GetCellFloat(d.cells + 3), GetCellFloat(d.cells + 4), GetCellInt(d.cells + 5)});
    });
  }

  std::vector<Mark> m_marks;
};

TEST_F(CameraGunTest, BothModulesMatchTheirTables) {
  for (int module : {31, 182}) EXPECT_EQ(Lines(), CheckRegisteredModule(module)) << module;
}

// A box shows as much of itself as it has time left in its last second; at
// a lifetime of exactly 0 it stays (opacity 0) and it is deleted in the
// first frame its lifetime is below 0.
TEST_F(CameraGunTest, ABoxFadesInItsLastSecondAndGoesOnceItsTimeIsBelowZero) {
  MakePhysicsWorldAndControls();
  Entity* tool = StartTool();
  m_kit->Step(kGunStep);
  HoldFire(1);
  ASSERT_EQ(1u, Boxes(tool).size());
  const EntityRef box(Boxes(tool)[0]);
  EXPECT_STREQ("CreatedByDebugCameraTool", box.Get()->GetName());
  const float opaque = Get<float>(box.Get(), "opacity");
  for (int frame = 0; frame < 18; ++frame) m_kit->Step(kGunStep);
  EXPECT_EQ(std::vector<float>{1.0f}, Times(tool));
  EXPECT_EQ(opaque, Get<float>(box.Get(), "opacity")) << "not before its last second";
  m_kit->Step(kGunStep);
  EXPECT_FLOAT_EQ(0.5f, Get<float>(box.Get(), "opacity"));
  m_kit->Step(kGunStep);
  ASSERT_NE(nullptr, box.Get()) << "a lifetime of 0 is not below 0";
  EXPECT_FLOAT_EQ(0.0f, Get<float>(box.Get(), "opacity"));
  m_kit->Step(kGunStep);
  EXPECT_EQ(nullptr, box.Get());
  EXPECT_TRUE(Boxes(tool).empty());
  EXPECT_TRUE(Times(tool).empty());
}

// The probe looks from the editor camera at sheets of mask 32. Every hit is
// marked small; with "Fire" held the hits whose node's own geometry meets
// the ray again are marked big: a textured mock-up box has geometry, a bare
// collision box has none.
TEST_F(CameraGunTest, TheProbeMarksEveryHitAndBigOnlyThoseItsNodeConfirms) {
  MakePhysicsWorldAndControls();
  m_physics->Assets().MakeAsset(Texture::s_type, kGrayTexture);
  PivotBook* boxBook = m_physics->MakeBook(MockupBox::kPivotBookName, {"probed"});
  ASSERT_NE(nullptr, boxBook);
  PivotBookKit::SheetOf(boxBook, 0)->SetCollisionMask(32);
  PivotBookKit::SheetOf(m_physics->StoneBook(), 0)->SetCollisionMask(32 | 1);
  Entity* editor = Ref(Scene(), "editorCamera");
  ASSERT_NE(nullptr, CastToPivotNode(editor));
  Place(editor, m_eye, m_view);
  CollisionBoxNode* bare = m_physics->Box(m_eye + m_view * 4.0f, Vector(0.25f, 0.25f, 0.25f));
  Entity* crate = m_kit->MakeNode("MockupBox", "crate", Root());
  m_physics->Keep(crate);
  Set(crate, "texture", ScriptText(kGrayTexture));
  Set(crate, "worldPos", m_eye + m_view * 8.0f);
  m_physics->Step(1.0f / 60.0f);
  WatchMarks();
  Entity* probe = StartTool("local_castray_camgun");
  Kit().SetPropertyValue(probe, kResetIds[0], 5.0f);
  m_kit->Step(kGunStep);
  const ScriptList<PhysicsCastHitInfo> hits = Kit().Property<ScriptList<PhysicsCastHitInfo>>(probe, kCastHitsId);
  ASSERT_EQ(2, hits.Size());
  EXPECT_EQ(static_cast<Entity*>(bare), hits[0]->node().Get().Get());
  EXPECT_EQ(crate, hits[1]->node().Get().Get());
  const Vector crateHit = hits[1]->vpoint().Get();
  ASSERT_EQ(2u, m_marks.size()) << "both hits, small";
  for (int i = 0; i < 2; ++i) {
    EXPECT_LT((m_marks[i].at - hits[i]->vpoint().Get()).Length(), 1e-5f);
    EXPECT_EQ(0.1f, m_marks[i].radius);
    EXPECT_EQ(0.1f, m_marks[i].duration);
    EXPECT_EQ(3, m_marks[i].colour);
  }
  EXPECT_EQ(5.0f, Kit().Property<float>(probe, kResetIds[0])) << "no fire pass yet";

  m_marks.clear();
  Press(true);
  m_kit->Step(kGunStep);
  // Each pivot node hit is asked about its own geometry along the same ray;
  // only what it confirms is marked big (a node without built geometry
  // confirms nothing).
  const char kLocalCast[] = "localcastray_closesthit(vector,vector,PhysicsCastHitInfo):truth";
  EXPECT_EQ(1, Kit().CountReceived(crate, kLocalCast));
  // The crate's built geometry meets the ray again; the bare box has none.
  ASSERT_EQ(3u, m_marks.size()) << "the two small marks and the crate's big one";
  for (size_t i = 0; i < 2; ++i) EXPECT_EQ(0.1f, m_marks[i].radius) << "the small marks first";
  EXPECT_EQ(0.2f, m_marks[2].radius);
  EXPECT_EQ(1.0f, m_marks[2].duration);
  EXPECT_EQ(2, m_marks[2].colour);
  // On the ray, where the crate's drawn face meets it: within the physics
  // shape's margin of where its body met it.
  const Vector along = m_marks[2].at - m_eye;
  EXPECT_LT((along - m_view * along.Dot(m_view)).Length(), 1e-3f);
  EXPECT_LT((m_marks[2].at - crateHit).Length(), 0.05f);
  for (const ScriptPropertyId& reset : kResetIds) EXPECT_EQ(0.0f, Kit().Property<float>(probe, reset)) << reset.id;
}

}  // namespace
}  // namespace cameratest
