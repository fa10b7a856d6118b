// The cloths of a model's articulated body: one per cloth mesh in the
// template, copied into every node's body with the same attachments, made
// live when the copy attaches to its node; vertices pinned to a pivot hang
// from that pivot's rigid body where the model's rest pose puts them; the
// attach messages; the stored forms of cloths.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "kernel/assets/model/modelres.h"
#include "kernel/collision/physx/physx_articulatedbody.h"
#include "kernel/collision/physx/physx_cloth.h"
#include "kernel/collision/physx/physx_collisionvolume.h"
#include "kernel/collision/physx/physx_cooking.h"
#include "kernel/collision/physx/physx_joint.h"
#include "kernel/collision/physx/physx_rigidbody.h"
#include "kernel/script/entity/entitytype.h"
#include "kernel/script/interface/registries.h"
#include "libs/adapter/dx9/gfx.h"
#include "libs/adapter/memorystreambuffer.h"
#include "libs/adapter/nativestreamwriter.h"
#include "libs/adapter/rendering/clothmeshdata.h"
#include "libs/xml/xmldocument.h"
#include "platform/d3d9/d3d9.h"
#include "tests/kernel/collision/collisionfixture.h"
#include "tests/support/assetkit.h"
#include "tests/support/clothgeometry.h"
#include "tests/support/logcapture.h"

namespace {

using Physics::ArticulatedBody;
using Physics::Cloth;
using Physics::RigidBody;

const float kPennantSpacing = 0.25f;
const int kPennantSide = 4;

Matrix44 ModelClothTranslation(float x, float y, float z) {
  Matrix44 m;
  m.SetTranslation(Vector(x, y, z));
  return m;
}

// "/models/flagpole.model": pivot 0 "Pole" at the origin with a box and a
// 3 x 3 "banner" cloth (its top row pinned to the world, a root pivot's
// cloth); pivot 1 "Pennant" under it at (1, 2, 0) with a 4 x 4 "pennant"
// cloth whose top row hangs from the pole's body.
class ModelClothTest : public CollisionFixture {
protected:
  void SetUp() override {
    CollisionFixture::SetUp();
    FakeRigidBody::UnregisterType();
    ASSERT_NE(Physics::RegisterRigidBodyType(), nullptr);
    ASSERT_NE(Physics::RegisterJointTypes(), nullptr);
    ASSERT_NE(Physics::RegisterArticulatedBodyType(), nullptr);
    ASSERT_NE(Physics::RegisterClothType(), nullptr);
    // The model's meshes (and their cloth data) are built on a device.
    D3D9ResetVirtualAdapter();
    m_gfx.reset(CreateGfx(64, 64, 64, 64, 0));
    ASSERT_NE(m_gfx, nullptr);
    m_assetKit = std::make_unique<AssetKit>();
    ASSERT_NE(ModelRes::Register(), nullptr);
    m_model = CastToModelRes(m_assetKit->MakeAsset(ModelRes::s_type, "/models/flagpole.model"));
    ASSERT_NE(m_model, nullptr);
    ModelSource source;
    source.pivots.Resize(2);
    ModelSourcePivot& pole = source.pivots[0];
    pole.name = "Pole";
    pole.id = 1;
    ModelCollisionShape shape;
    shape.volume = new CollisionBox(0.2f, 0.2f, 0.2f);
    pole.collisionShapes.PushBack(shape);
    ModelSourceMesh banner;
    banner.materialName = "banner";
    banner.geometry = MakeClothGridGeometry(3, 0.5f);
    pole.meshes.PushBack(banner);
    ModelSourcePivot& pennant = source.pivots[1];
    pennant.name = "Pennant";
    pennant.id = 2;
    pennant.parentId = 1;
    pennant.position = Vector4(1, 2, 0, 0);
    ModelSourceMesh cloth;
    cloth.materialName = "pennant";
    cloth.geometry = MakeClothGridGeometry(kPennantSide, kPennantSpacing);
    pennant.meshes.PushBack(cloth);
    ASSERT_TRUE(m_model->LoadFromSource(source));
    m_template = NewBody(m_model);
    m_template->BuildFromModel();
  }
  void TearDown() override {
    if (m_system) m_system->TakeAllResults();
    for (auto it = m_bodies.rbegin(); it != m_bodies.rend(); ++it) DeleteEntity(*it);
    m_bodies.clear();
    m_assetKit->Manager().DeleteAllAssets();
    ModelRes::Unregister();
    m_assetKit.reset();
    m_gfx.reset();
    Physics::UnregisterClothType();
    Physics::UnregisterArticulatedBodyType();
    Physics::UnregisterJointTypes();
    Physics::UnregisterRigidBodyType();
    CollisionFixture::TearDown();
  }

  ArticulatedBody* NewBody(Entity* owner) {
    ArticulatedBody* body = Physics::CastToArticulatedBody(ArticulatedBody::s_type->CreateInstance(0));
    EXPECT_NE(body, nullptr);
    body->SetOwner(owner);
    m_bodies.push_back(body);
    return body;
  }
  // A node showing the model at (x, 0, 0): its copy of the template, posed
  // and attached as a kinematic set-up (the pole stays where it is put).
  ArticulatedBody* Instance(float x, FakeCollisionNode** nodeOut = nullptr) {
    FakeCollisionNode* node = MakeNode();
    m_scene->AddCollisionNode(node, node);
    ArticulatedBody* copy = NewBody(node);
    node->m_body = copy;
    node->m_templateBody = m_template;
    m_template->CloneInto(*copy);
    const Matrix44 pivots[2] = {ModelClothTranslation(x, 0, 0), ModelClothTranslation(x + 1, 2, 0)};
    copy->ApplyPose(pivots, 2, false);
    if (nodeOut) *nodeOut = node;
    return copy;
  }
  void Steps(int frames) {
    m_scene->m_playMode = 0;
    for (int i = 0; i < frames; ++i) Frame(1.0f / 60.0f);
    m_system->TakeAllResults();
  }
  // The cloth vertex whose rest position (in its pivot's space) is (x, y, 0).
  static int VertexAtRest(const Cloth* cloth, float x, float y) {
    const vec<float>& rest = cloth->GetClothData()->GetPositions();
    for (int v = 0; v * 3 < rest.Count(); ++v)
      if (std::fabs(rest[3 * v] - x) < 1e-4f && std::fabs(rest[3 * v + 1] - y) < 1e-4f) return v;
    ADD_FAILURE() << "no vertex at " << x << ", " << y;
    return 0;
  }
  // Every fixed vertex of the cloth sits at origin + its rest position.
  static void ExpectTopRowAt(const Cloth* cloth, const Vector& origin, float tolerance) {
    const vec<float>& rest = cloth->GetClothData()->GetPositions();
    for (int i = 0; i < cloth->GetFixPoints().Count(); ++i) {
      const int v = cloth->GetFixPoints()[i].vertex;
      const Vector p = cloth->GetVertexPosition(v);
      EXPECT_NEAR(origin.x + rest[3 * v], p.x, tolerance) << v;
      EXPECT_NEAR(origin.y + rest[3 * v + 1], p.y, tolerance) << v;
      EXPECT_NEAR(origin.z + rest[3 * v + 2], p.z, tolerance) << v;
    }
  }
  static std::vector<uint8_t> ModelClothDerivedBytes(ArticulatedBody* body) {
    MemoryStreamBuffer stream;
    NativeStreamWriter writer(PLATFORM_PC, &stream);
    EXPECT_TRUE(body->WriteDerived(writer));
    return std::vector<uint8_t>(stream.GetData(), stream.GetData() + stream.GetSize());
  }

  std::unique_ptr<Gfx> m_gfx;
  std::unique_ptr<AssetKit> m_assetKit;
  ModelRes* m_model = nullptr;
  ArticulatedBody* m_template = nullptr;
  std::vector<Entity*> m_bodies;
};

TEST_F(ModelClothTest, EveryClothMeshIsAClothOfTheTemplateAndOfEveryCopy) {
  ASSERT_EQ(1, m_template->GetActorCount());
  ASSERT_EQ(2, m_template->GetClothCount());
  const Cloth* banner = m_template->GetCloth(0);
  const Cloth* pennant = m_template->GetCloth(1);
  EXPECT_STREQ("banner", banner->GetName());
  EXPECT_STREQ("pennant", pennant->GetName());
  EXPECT_EQ(Physics::kClothScene, pennant->GetSceneIndex());
  EXPECT_EQ(1, pennant->GetUserID());
  EXPECT_EQ(0, pennant->GetMeshIndex());
  EXPECT_EQ(m_model->GetMesh(1, 0, 0)->GetClothData(), pennant->GetClothData());
  EXPECT_FLOAT_EQ(2.0f, pennant->GetWorldMatrix().GetTranslation().y);
  // The fixed vertices: the banner's to the world, the pennant's to its
  // parent pivot.
  ASSERT_EQ(3, banner->GetFixPoints().Count());
  for (int i = 0; i < 3; ++i) EXPECT_EQ(-1, banner->GetFixPoints()[i].parent);
  ASSERT_EQ(kPennantSide, pennant->GetFixPoints().Count());
  for (int i = 0; i < kPennantSide; ++i) EXPECT_EQ(0, pennant->GetFixPoints()[i].parent);
  EXPECT_EQ(1, m_template->FindClothByUserId(1, 0));
  EXPECT_EQ(0, m_template->FindClothByUserId(0, 0));
  EXPECT_EQ(-1, m_template->FindClothByUserId(1, 1));
  EXPECT_EQ(1, m_template->FindClothByName("PENNANT"));
  EXPECT_EQ(2, m_template->GetClothsAsProperty()->Count());
  EXPECT_EQ(nullptr, m_template->GetCloth(2));

  ArticulatedBody* copy = Instance(10.0f);
  ASSERT_EQ(2, copy->GetClothCount());
  const Cloth* copied = copy->GetCloth(copy->FindClothByUserId(1, 0));
  ASSERT_NE(copied, nullptr);
  EXPECT_NE(copied, pennant);
  EXPECT_STREQ("pennant", copied->GetName());
  EXPECT_EQ(pennant->GetClothData(), copied->GetClothData());
  ASSERT_EQ(kPennantSide, copied->GetFixPoints().Count());
  EXPECT_EQ(0, copied->GetFixPoints()[kPennantSide - 1].parent);
  EXPECT_EQ(copy->GetCollisionGroup(), copied->GetCollisionGroup());
  EXPECT_FLOAT_EQ(11.0f, copied->GetWorldMatrix().GetTranslation().x);
  // Nothing live until the copy attaches to its node.
  EXPECT_EQ(nullptr, copied->GetPhysXCloth());
  copy->AttachToNode(Physics::MOVEMENT_TYPE_KINEMATIC);
  for (int i = 0; i < 2; ++i) {
    EXPECT_NE(nullptr, copy->GetCloth(i)->GetPhysXCloth()) << i;
    EXPECT_EQ(copy->GetOwner(), copy->GetCloth(i)->GetOwner()) << i;
  }
  EXPECT_EQ(nullptr, pennant->GetPhysXCloth());
  copy->Disable();
  EXPECT_EQ(nullptr, copied->GetPhysXCloth());
  copy->Enable();
  EXPECT_NE(nullptr, copied->GetPhysXCloth());
  copy->ReleasePhysX();
  EXPECT_EQ(nullptr, copied->GetPhysXCloth());
}

// The attachment is made in the rest pose: with the pole put a metre
// below its rest place before the cloth is made, the top row hangs a metre
// below the cloth's own rest place, and follows the pole as it moves.
TEST_F(ModelClothTest, VerticesPinnedToAPivotHangFromItsBodyInTheRestPoseAndFollowIt) {
  ArticulatedBody* copy = Instance(10.0f);
  RigidBody* pole = copy->GetActor(0);
  ASSERT_NE(pole, nullptr);
  pole->SetWorldMatrix(ModelClothTranslation(10, -1, 0));
  copy->AttachToNode(Physics::MOVEMENT_TYPE_KINEMATIC);
  Cloth* pennant = copy->GetCloth(1);
  Cloth* banner = copy->GetCloth(0);
  ASSERT_NE(pennant->GetPhysXCloth(), nullptr);
  Steps(20);
  ExpectTopRowAt(pennant, Vector(11, 1, 0), 1e-3f);
  // The rest, made a metre higher, comes down with it: below the top row,
  // held within the cloth's length.
  const int bottom = VertexAtRest(pennant, 0, -3 * kPennantSpacing);
  EXPECT_LT(pennant->GetVertexPosition(bottom).y, 1.0f - 0.1f);
  EXPECT_GT(pennant->GetVertexPosition(bottom).y, 1.0f - 0.85f);
  // World-pinned vertices stay where the rest mesh puts them.
  ExpectTopRowAt(banner, Vector(10, 0, 0), 1e-3f);

  pole->SetWorldMatrix(ModelClothTranslation(12, -1, 0.5f));
  Steps(20);
  ExpectTopRowAt(pennant, Vector(13, 1, 0.5f), 1e-3f);

  // A new collision type makes the attachments again, and they still hold.
  pennant->SetCollisionType(Physics::CLOTH_COLLISION_TWO_WAY);
  pennant->SetCollisionType(Physics::CLOTH_COLLISION_ONE_WAY);
  pole->SetWorldMatrix(ModelClothTranslation(12, 0, 0.5f));
  Steps(20);
  ExpectTopRowAt(pennant, Vector(13, 2, 0.5f), 1e-3f);
}

// A model loaded from its source registers a cloth mesh per cloth; when the
// model goes its entries go with it (its data's addresses mean nothing
// then), while the meshes live cloths still use wait for those cloths.
TEST_F(ModelClothTest, AGoingModelForgetsItsClothMeshesAndLiveClothsKeepTheirs) {
  Physics::MeshRegistry& registry = m_system->GetClothMeshes();
  NxPhysicsSDK* sdk = m_system->GetSDK();
  ASSERT_EQ(2, registry.GetCount());
  ASSERT_EQ(2u, sdk->getNbClothMeshes());
  ArticulatedBody* copy = Instance(10.0f);
  copy->AttachToNode(Physics::MOVEMENT_TYPE_KINEMATIC);
  Cloth* pennant = copy->GetCloth(1);
  ASSERT_NE(pennant->GetPhysXCloth(), nullptr);
  NxClothMesh* mesh = pennant->GetPhysXCloth()->getClothMesh();
  // The live cloth took the model's mesh: no second one was made.
  EXPECT_EQ(Physics::GetOrCreateClothMesh(*pennant->GetClothData(), "probe"), mesh);
  EXPECT_EQ(1u, mesh->getReferenceCount());
  EXPECT_EQ(2u, sdk->getNbClothMeshes());
  Steps(1);

  DeleteEntity(m_model);
  m_model = nullptr;
  EXPECT_EQ(0, registry.GetCount());
  // Both cloths of the copy are live: both meshes wait, still whole.
  EXPECT_EQ(2u, sdk->getNbClothMeshes());
  EXPECT_EQ(2, m_system->GetRetiredCount());
  EXPECT_EQ(16u, mesh->getNbVertices());
  pennant->Disable();
  EXPECT_EQ(1u, sdk->getNbClothMeshes());
  copy->GetCloth(0)->Disable();
  EXPECT_EQ(0u, sdk->getNbClothMeshes());
  EXPECT_EQ(0, m_system->GetRetiredCount());
}

// A node whose model's template is unknown (no model node) gets no
// attachment: the pinned-to-pivot vertices are freed and fall.
TEST_F(ModelClothTest, WithoutTheTemplateVerticesPinnedToAPivotAreLeftFree) {
  FakeCollisionNode* node = nullptr;
  ArticulatedBody* copy = Instance(0.0f, &node);
  node->m_templateBody = nullptr;
  copy->AttachToNode(Physics::MOVEMENT_TYPE_KINEMATIC);
  Steps(30);
  EXPECT_LT(copy->GetCloth(1)->GetVertexPosition(0).y, 1.5f);
}

TEST_F(ModelClothTest, TheAttachMessagesHangAndFreeVerticesOnRigidBodiesOnly) {
  FakeCollisionNode* node = nullptr;
  ArticulatedBody* copy = Instance(0.0f, &node);
  copy->AttachToNode(Physics::MOVEMENT_TYPE_KINEMATIC);
  Cloth* pennant = copy->GetCloth(1);
  RigidBody* pole = copy->GetActor(0);
  ValueCell entity[1] = {0};
  // Not a rigid body: nothing.
  SetCellPointer(entity, static_cast<Entity*>(node));
  pennant->SendMessage(GetMessageId("DetachFromRigidBody(entity)"), entity);
  Steps(10);
  ExpectTopRowAt(pennant, Vector(1, 2, 0), 1e-3f);
  // Detached, the top row falls with the rest.
  SetCellPointer(entity, static_cast<Entity*>(pole));
  pennant->SendMessage(GetMessageId("DetachFromRigidBody(entity)"), entity);
  Steps(20);
  const int corner = VertexAtRest(pennant, 0, 0);
  const int next = VertexAtRest(pennant, kPennantSpacing, 0);
  EXPECT_LT(pennant->GetVertexPosition(corner).y, 1.8f);
  // One vertex hung again: back where the rest pose puts it on the pole.
  ValueCell args[2] = {0, 0};
  SetCellInt(args, corner);
  SetCellPointer(args + 1, static_cast<Entity*>(pole));
  pennant->SendMessage(GetMessageId("AttachVertexToRigidBody(integer,entity)"), args);
  Steps(10);
  EXPECT_NEAR(1.0f, pennant->GetVertexPosition(corner).x, 1e-3f);
  EXPECT_NEAR(2.0f, pennant->GetVertexPosition(corner).y, 1e-3f);
  EXPECT_EQ(2, pennant->GetPhysXCloth()->getVertexAttachmentStatus(corner));
  EXPECT_EQ(0, pennant->GetPhysXCloth()->getVertexAttachmentStatus(next));

  // Every vertex inside the pole's box hangs from it: a cloth made around
  // the pole (the banner moved there while stopped) keeps its middle
  // vertex, the one at the pole's centre, when the world pins go.
  Cloth* banner = copy->GetCloth(0);
  const int middle = VertexAtRest(banner, 0.5f, -0.5f);
  const int top = VertexAtRest(banner, 0, 0);
  m_scene->m_playMode = 1;
  banner->SetWorldMatrix(ModelClothTranslation(-0.5f, 0.5f, 0));
  ASSERT_NE(banner->GetPhysXCloth(), nullptr);
  SetCellPointer(entity, static_cast<Entity*>(pole));
  banner->SendMessage(GetMessageId("AttachToRigidBody(entity)"), entity);
  for (int i = 0; i < banner->GetFixPoints().Count(); ++i) banner->FreeVertex(banner->GetFixPoints()[i].vertex);
  // A flat sheet hung from its centre balances; a push folds it.
  banner->ApplyForceAtVertex(top, Vector(0, 0, 0.05f), NX_IMPULSE);
  Steps(30);
  EXPECT_NEAR(0.0f, banner->GetVertexPosition(middle).y, 1e-3f);
  EXPECT_LT(banner->GetVertexPosition(top).y, 0.3f);
  // No shape of the cloth scene touches the banner: attaching to colliding
  // shapes leaves vertex 4 where it hangs.
  banner->SendMessage(GetMessageId("AttachToCollidingShapes"), nullptr);
  Steps(5);
  EXPECT_NEAR(0.0f, banner->GetVertexPosition(middle).y, 1e-3f);
}

// ---------------------------------------------------------------- stored forms

TEST_F(ModelClothTest, ClothsAndTheirAttachmentsRoundTripThroughBothStoredForms) {
  m_template->GetCloth(1)->SetThickness(0.11f);
  vec<Cloth::FixPoint> fixPoints = m_template->GetCloth(1)->GetFixPoints();
  fixPoints[2].parent = -1;
  m_template->GetCloth(1)->SetFixPoints(fixPoints);

  // Derived stream.
  const std::vector<uint8_t> bytes = ModelClothDerivedBytes(m_template);
  ArticulatedBody* derived = NewBody(m_model);
  {
    MemoryStreamBuffer stream(const_cast<uint8_t*>(bytes.data()), static_cast<uint32_t>(bytes.size()), false);
    LogCapture log;
    ASSERT_TRUE(derived->ReadDerived(stream));
    EXPECT_TRUE(log.Warnings().empty());
  }
  ASSERT_EQ(2, derived->GetClothCount());
  const Cloth* back = derived->GetCloth(1);
  EXPECT_STREQ("pennant", back->GetName());
  EXPECT_FLOAT_EQ(0.11f, back->GetThickness());
  EXPECT_EQ(m_model->GetMesh(1, 0, 0)->GetClothData(), back->GetClothData());
  EXPECT_FLOAT_EQ(2.0f, back->GetWorldMatrix().GetTranslation().y);
  ASSERT_EQ(kPennantSide, back->GetFixPoints().Count());
  EXPECT_EQ(-1, back->GetFixPoints()[2].parent);
  EXPECT_EQ(0, back->GetFixPoints()[3].parent);
  EXPECT_EQ(fixPoints[3].vertex, back->GetFixPoints()[3].vertex);

  // XML: a body built from the model takes the stored attachments.
  XmlDocument document;
  m_template->WriteXml(document.GetRoot());
  const XmlElement* cloths = document.GetRoot()->FindChild("ArticulatedBody")->FindChild("Cloths");
  ASSERT_EQ(2, cloths->GetChildCount());
  const XmlElement* attachments = cloths->GetChild(1)->FindChild("Attachments");
  ASSERT_EQ(kPennantSide, attachments->GetChildCount());
  EXPECT_EQ(std::to_string(fixPoints[2].vertex) + " -1", attachments->GetChild(2)->GetText());
  ArticulatedBody* read = NewBody(m_model);
  read->BuildFromModel();
  {
    LogCapture log;
    EXPECT_TRUE(read->ReadXml(document.GetRoot()));
    EXPECT_TRUE(log.Warnings().empty());
  }
  EXPECT_FLOAT_EQ(0.11f, read->GetCloth(1)->GetThickness());
  EXPECT_EQ(-1, read->GetCloth(1)->GetFixPoints()[2].parent);
  EXPECT_EQ(0, read->GetCloth(1)->GetFixPoints()[1].parent);
}

TEST_F(ModelClothTest, StoredClothsThatDoNotMatchWarnAndKeepWhatTheModelBuilt) {
  XmlDocument document;
  m_template->WriteXml(document.GetRoot());
  const XmlElement* stored = document.GetRoot()->FindChild("ArticulatedBody")->FindChild("Cloths")->GetChild(1);
  // The pennant (thicker) with one attachment fewer, a cloth the model
  // lacks, and one without a name.
  XmlDocument edited;
  XmlElement* keptCloths = edited.GetRoot()->AddChild("ArticulatedBody")->AddChild("Cloths");
  for (const char* name : {"pennant", "sail"}) {
    XmlElement* element = keptCloths->AddChild("Cloth");
    element->SetAttribute("EntityType", stored->GetAttributeValue("EntityType"));
    element->SetAttribute("SessionID", stored->GetAttributeValue("SessionID"));
    const XmlElement* from = stored->FindChild("Properties");
    XmlElement* properties = element->AddChild("Properties");
    for (int i = 0; i < from->GetAttributeCount(); ++i) {
      const char* attribute = nullptr;
      const char* value = nullptr;
      ASSERT_TRUE(from->GetAttributeByIndex(i, &attribute, &value));
      if (std::strncmp(attribute, "thickness:", 10) == 0) value = "0.09";
      if (std::strncmp(attribute, "name:", 5) == 0) value = name;
      properties->SetAttribute(attribute, value);
    }
    XmlElement* kept = element->AddChild("Attachments");
    for (int a = 0; a + 1 < kPennantSide; ++a) kept->AddChild("Attachment")->SetText("0 -1");
  }
  keptCloths->AddChild("Cloth")->AddChild("Properties");
  ArticulatedBody* read = NewBody(m_model);
  read->BuildFromModel();
  LogCapture log;
  EXPECT_TRUE(read->ReadXml(edited.GetRoot()));
  const std::string path = m_model->GetFullFilePath().CStr();
  std::vector<std::string> texts;
  for (const LogCapture::Warning& w : log.Warnings())
    if (w.identifier == "ArticulatedBody") texts.push_back(w.text);
  const std::string hint =
      "update the saved physics setup for this model by manually re-saving it (using the Assets or Physics tab)";
  const std::vector<std::string> expected = {
      "The number of cloths stored in the modelinfo file for the model " + path +
          " doesn't match the number of cloths actually in the model. Please " + hint,
      "The number of attachments for a cloth (pennant) for the model " + path +
          " has changed. Skipping attachment info for this cloth from the modelinfo file",
      "Settings for a cloth (sail) that doesn't exist are stored in the modelinfo file for the model " + path +
          ", please " + hint,
      "The name element of a cloth in the modelinfo file for the model " + path + " doesn't exist. Please " + hint,
  };
  EXPECT_EQ(expected, texts);
  // The pennant's settings are taken, its attachments kept.
  EXPECT_FLOAT_EQ(0.09f, read->GetCloth(1)->GetThickness());
  ASSERT_EQ(kPennantSide, read->GetCloth(1)->GetFixPoints().Count());
  EXPECT_EQ(0, read->GetCloth(1)->GetFixPoints()[0].parent);
}

// A derived stream naming a cloth mesh the model lacks, or an attachment
// vertex beyond its cloth, is rejected: the body comes from the model.
TEST_F(ModelClothTest, ADerivedClothBeyondTheModelIsRejected) {
  const std::vector<uint8_t> good = ModelClothDerivedBytes(m_template);
  uint32_t words = 0;
  std::memcpy(&words, good.data(), 4);
  const size_t cloths = 4 + words * 4 + 4 + 2 + 4;  // the cloth count
  const size_t pennant = cloths + 4 + (2 + 2 + 4 + 3 * 6);
  struct Case {
    const char* what;
    size_t at;
    uint16_t value;
  } cases[] = {{"pivot beyond the model", cloths + 4, 7},
               {"mesh index beyond the pivot's meshes", pennant + 2, 1},
               {"attachment vertex beyond the cloth", pennant + 8 + 6, 16}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<uint8_t> bytes = good;
    std::memcpy(bytes.data() + c.at, &c.value, 2);
    ArticulatedBody* body = NewBody(m_model);
    MemoryStreamBuffer stream(bytes.data(), static_cast<uint32_t>(bytes.size()), false);
    LogCapture log;
    EXPECT_TRUE(body->ReadDerived(stream));
    ASSERT_EQ(1u, log.Warnings().size());
    EXPECT_NE(std::string::npos, log.Warnings()[0].text.find("rejected"));
    ASSERT_EQ(2, body->GetClothCount());
    EXPECT_EQ(m_template->GetCloth(1)->GetFixPoints()[3].vertex, body->GetCloth(1)->GetFixPoints()[3].vertex);
  }
}

}  // namespace
