/*
 * Exercises ArticulatedBody, the set of rigid actors and D6 joints that belongs to a model,
 * against real physics types and a small four-pivot model. The fixture builds the model once per
 * test, and the helpers make bodies from it that the fixture deletes afterwards. Actors come from
 * the pivots with collision shapes and joints are made in a separate step, so a test calls the two
 * in that order. From there the tests follow a body's settings through cloning, poses, XML, an
 * older XML form and a binary stream, and check that the parts are linked to actors of the
 * receiving body. Faulty input is expected to give warnings and still leave usable actors.
 */
#include "kernel/collision/physx/physx_articulatedbody.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "kernel/assets/model/modelres.h"
#include "kernel/collision/physx/physx_collisionvolume.h"
#include "kernel/collision/physx/physx_joint.h"
#include "kernel/collision/physx/physx_rigidbody.h"
#include "kernel/script/entity/entitytype.h"
#include "kernel/script/interface/registries.h"
#include "libs/adapter/memorystreambuffer.h"
#include "libs/adapter/nativestreamwriter.h"
#include "libs/xml/xmldocument.h"
#include "tests/kernel/collision/collisionfixture.h"
#include "tests/support/assetkit.h"
#include "tests/support/bodystreamids.h"
#include "tests/support/logcapture.h"

namespace {

using Physics::ArticulatedBody;
using Physics::D6Joint;
using Physics::RigidBody;

// "/models/ragdoll.model": "Hips" at the origin, "Chest" above it, "Hand"
// off the chest and "Tip" under the hand without collision; every other
// pivot has a box.
class ArticulatedBodyTest : public CollisionFixture {
protected:
  // The base fixture has to run first. The fake body type is then unregistered before the real one
  // is registered, so the actors made here are real RigidBody instances. Joint and articulated
  // body types follow because a body is made up of both.
  void SetUp() override {
    CollisionFixture::SetUp();
    FakeRigidBody::UnregisterType();
    ASSERT_NE(Physics::RegisterRigidBodyType(), nullptr);
    ASSERT_NE(Physics::RegisterJointTypes(), nullptr);
    ASSERT_NE(Physics::RegisterArticulatedBodyType(), nullptr);
    m_assetKit = std::make_unique<AssetKit>();
    ASSERT_NE(ModelRes::Register(), nullptr);
    m_model = CastToModelRes(m_assetKit->MakeAsset(ModelRes::s_type, "/models/ragdoll.model"));
    ASSERT_NE(m_model, nullptr);
    ModelSource source;
    const char* names[] = {"Hips", "Chest", "Hand", "Tip"};
    // Positions are relative to the parent pivot. Chained up they put the chest at (0, 1, 0), the
    // hand at (1, 1, 0) and the tip at (1.5, 1, 0) in the model, and later checks rely on these
    // sums.
    const Vector4 positions[] = {Vector4(0, 0, 0, 0), Vector4(0, 1, 0, 0), Vector4(1, 0, 0, 0), Vector4(0.5f, 0, 0, 0)};
    source.pivots.Resize(4);
    for (int i = 0; i < 4; ++i) {
      ModelSourcePivot& pivot = source.pivots[i];
      pivot.name = names[i];
      pivot.position = positions[i];
      pivot.id = i + 1;
      // Ids start at 1, so the parent id i is the id of the pivot made just before. The hand, for
      // example, has i = 2, id 3 and parent id 2, which is the chest; -1 marks the root.
      pivot.parentId = i == 0 ? -1 : i;
      // The tip keeps its name and place in the hierarchy but gets no shape, which makes it the
      // one pivot without an actor. It comes last so that actor and pivot indices agree for the
      // other three.
      if (i == 3) continue;
      ModelCollisionShape shape;
      shape.volume = new CollisionBox(0.4f, 0.4f, 0.4f);
      pivot.collisionShapes.PushBack(shape);
    }
    ASSERT_TRUE(m_model->LoadFromSource(source));
  }
  // Takes things down in the reverse of the order they depend on each other. The bodies go first
  // because their owner is the model, then the assets, and the types are unregistered only when no
  // instance of them is left.
  void TearDown() override {
    for (Entity* body : m_bodies) DeleteEntity(body);
    m_bodies.clear();
    m_assetKit->Manager().DeleteAllAssets();
    ModelRes::Unregister();
    m_assetKit.reset();
    Physics::UnregisterArticulatedBodyType();
    Physics::UnregisterJointTypes();
    Physics::UnregisterRigidBodyType();
    CollisionFixture::TearDown();
  }

  // Creates an empty body and records it in m_bodies, so TearDown deletes it and a test must not.
  // The owner may be null, as it is for the target of a clone.
  ArticulatedBody* NewBody(Entity* owner) {
    ArticulatedBody* body = Physics::CastToArticulatedBody(ArticulatedBody::s_type->CreateInstance(0));
    EXPECT_NE(body, nullptr);
    body->SetOwner(owner);
    m_bodies.push_back(body);
    return body;
  }
  // Builds the actors only. A test that needs joints calls CreateJointsFromModel afterwards or
  // reads them from stored data.
  ArticulatedBody* ModelBody() {
    ArticulatedBody* body = NewBody(m_model);
    body->BuildFromModel();
    return body;
  }
  // Keeps the order in which the warnings were logged, so a test that compares the whole list also
  // checks their sequence and that no further warning came under that identifier.
  static std::vector<std::string> WarningTexts(const LogCapture& log, const char* identifier) {
    std::vector<std::string> texts;
    for (const LogCapture::Warning& w : log.Warnings())
      if (w.identifier == identifier) texts.push_back(w.text);
    return texts;
  }
  // Compares element by element with an absolute tolerance, since matrices rebuilt from a position
  // and a quaternion differ by rounding.
  static bool Near(const Matrix44& a, const Matrix44& b) {
    for (int i = 0; i < 16; ++i)
      if (std::fabs(a[i] - b[i]) > 1e-4f) return false;
    return true;
  }
  // The properties of an entity element, by attribute name.
  static std::map<std::string, std::string> Properties(const XmlElement* element) {
    std::map<std::string, std::string> values;
    const XmlElement* properties = element->FindChild("Properties");
    // Without a "Properties" element the loop ends at once and the map is empty. The map sorts by
    // name, so comparing two of them ignores the order in which the attributes were written.
    for (int i = 0; properties && i < properties->GetAttributeCount(); ++i) {
      const char* name = nullptr;
      const char* value = nullptr;
      if (properties->GetAttributeByIndex(i, &name, &value)) values[name] = value;
    }
    return values;
  }
  std::string ModelPath() const { return m_model->GetFullFilePath().CStr(); }

  std::unique_ptr<AssetKit> m_assetKit;
  ModelRes* m_model = nullptr;
  std::vector<Entity*> m_bodies;
};

// ---------------------------------------------------------------- building

TEST_F(ArticulatedBodyTest, TheModelGivesOneNamedActorPerCollisionPivot) {
  ArticulatedBody* body = ModelBody();
  ASSERT_EQ(3, body->GetActorCount());
  for (int i = 0; i < 3; ++i) {
    RigidBody* actor = body->GetActor(i);
    // The user ID ties an actor to its pivot. Here it equals the actor's index as well, because
    // the only pivot without a box is the last one.
    EXPECT_EQ(i, actor->GetUserID());
    EXPECT_STREQ(m_model->GetPivotName(i), actor->GetName());
    EXPECT_TRUE(Near(m_model->GetPivotWorldMatrix(i), actor->GetWorldMatrix())) << i;
    EXPECT_EQ(1, actor->GetShapeDescriptionCount());
  }
  // An index past the last actor gives null, and a pivot without an actor gives -1 in the lookups
  // below.
  EXPECT_EQ(nullptr, body->GetActor(3));
  EXPECT_EQ(2, body->GetActorIndexFromPivotIndex(2));
  EXPECT_EQ(-1, body->GetActorIndexFromPivotIndex(3));
  // The lookup by name ignores case, unlike the matching of old joint names in a later test.
  EXPECT_EQ(1, body->FindActorByName("cHeSt"));
  EXPECT_EQ(-1, body->FindActorByName("Tip"));

  // A cloth actor needs an actor of its pivot.
  LogCapture log;
  RigidBody* cloth = Physics::CastToRigidBody(RigidBody::s_type->CreateInstance(0));
  cloth->SetSceneIndex(Physics::kClothScene);
  // Pivot 3 is the tip, which has no default actor, so the body refuses the cloth and logs a
  // warning.
  cloth->SetUserID(3);
  body->AddClothActor(cloth);
  EXPECT_EQ(0, body->GetClothActorCount());
  EXPECT_EQ(std::vector<std::string>({"Cloth actors can only be added to pivots that also have a default collision "
                                      "actor for that pivot."}),
            WarningTexts(log, ""));
  cloth = Physics::CastToRigidBody(RigidBody::s_type->CreateInstance(0));
  cloth->SetSceneIndex(Physics::kClothScene);
  // Pivot 1, the chest, has an actor, so this one is accepted.
  cloth->SetUserID(1);
  body->AddClothActor(cloth);
  EXPECT_EQ(1, body->GetClothActorCount());
  // The lookup takes a pivot index and returns a place in the cloth list. Pivot 1 holds the first
  // cloth, hence 0, while pivot 0 has none, hence -1.
  EXPECT_EQ(0, body->GetClothActorIndex(1));
  EXPECT_EQ(-1, body->GetClothActorIndex(0));
}

TEST_F(ArticulatedBodyTest, JointsFromTheModelJoinEachActorToItsNearestAncestorActor) {
  ArticulatedBody* body = ModelBody();
  body->CreateJointsFromModel();
  // The hips have no ancestor with an actor, so three actors give two joints. Each is named child
  // first, then parent.
  ASSERT_EQ(2, body->GetJointCount());
  const struct {
    const char* name;
    int parent;
    int child;
  } expected[] = {{"Chest->Hips", 0, 1}, {"Hand->Chest", 1, 2}};
  for (int i = 0; i < 2; ++i) {
    D6Joint* joint = body->GetJoint(i);
    EXPECT_STREQ(expected[i].name, joint->GetName());
    EXPECT_EQ(expected[i].parent, joint->GetParentUserID());
    EXPECT_EQ(expected[i].child, joint->GetChildUserID());
    EXPECT_EQ(body->GetActor(expected[i].parent), joint->GetParentActor());
    // The joints are created switched off. A later test turns them on by making the actors
    // dynamic.
    EXPECT_FALSE(joint->GetEnabled());
    // The frame: the child pivot turned half around z, in both actors.
    Matrix44 frame = m_model->GetPivotWorldMatrix(expected[i].child);
    // Rows hold the axes, so negating the first two rows turns the frame by 180 degrees about its
    // own z axis. The translation row is left alone, so the origin stays at the pivot.
    for (int c = 0; c < 3; ++c) {
      frame.At(0, c) = -frame.At(0, c);
      frame.At(1, c) = -frame.At(1, c);
    }
    EXPECT_TRUE(Near(frame, joint->GetChildWorldMatrix())) << i;
    // Vectors are rows here, so the local frame stands on the left and the parent actor's world
    // matrix on the right. The product must land on the same frame as the child side, otherwise
    // the joint would start out pulled apart.
    const Matrix44 parentFrame = Physics::MatrixFromPosAndOrient(joint->GetParentSpacePos(), joint->GetParentSpaceOrient()) *
                                 body->GetActor(expected[i].parent)->GetWorldMatrix();
    EXPECT_TRUE(Near(frame, parentFrame)) << i;
  }
  // The hand's frame origin is its pivot: (1, 1, 0) in the model.
  EXPECT_NEAR(1.0f, body->GetJoint(1)->GetChildWorldMatrix().GetTranslation().x, 1e-5f);
  // The chest actor stands at (0, 1, 0), so the hand's pivot at (1, 1, 0) becomes (1, 0, 0) in its
  // space.
  EXPECT_NEAR(1.0f, body->GetJoint(1)->GetParentSpacePos().x, 1e-5f);
}

// ---------------------------------------------------------------- settings and copies

TEST_F(ArticulatedBodyTest, ClonesCopyTheSettingsAndCycleThroughThirtyTwoGroups) {
  ArticulatedBody* templ = ModelBody();
  templ->CreateJointsFromModel();
  // The mass and the limit are changed from what the model gives, so a clone that was merely
  // rebuilt from the model would fail the checks below.
  templ->GetActor(1)->SetMass(7.0f);
  templ->GetJoint(1)->SetLimitValue(D6Joint::LIMIT_SWING2, 33.0f);
  // The template is not built until the first CloneInto, which does it as a side effect.
  EXPECT_FALSE(templ->IsBuilt());

  ArticulatedBody* copy = NewBody(nullptr);
  // The clone count is shared by all bodies, so it depends on what ran earlier in the process. It
  // is read before the clone because the group comes from the count at that moment.
  const int firstGroup = static_cast<int>(ArticulatedBody::GetCloneCount() % 32u);
  templ->CloneInto(*copy);
  EXPECT_TRUE(templ->IsBuilt());
  EXPECT_EQ(firstGroup, copy->GetCollisionGroup());
  ASSERT_EQ(3, copy->GetActorCount());
  ASSERT_EQ(2, copy->GetJointCount());
  EXPECT_FLOAT_EQ(7.0f, copy->GetActor(1)->GetMass());
  EXPECT_STREQ("Chest", copy->GetActor(1)->GetName());
  EXPECT_EQ(1, copy->GetActor(1)->GetShapeDescriptionCount());
  EXPECT_FLOAT_EQ(33.0f, copy->GetJoint(1)->GetLimit(D6Joint::LIMIT_SWING2).value);
  EXPECT_STREQ("Hand->Chest", copy->GetJoint(1)->GetName());
  // The copied joint must refer to the copy's own actor. A pointer into the template would tie the
  // two bodies together.
  EXPECT_EQ(copy->GetActor(2), copy->GetJoint(1)->GetChildActor());
  EXPECT_EQ(templ->GetJoint(1)->GetParentSpacePos(), copy->GetJoint(1)->GetParentSpacePos());

  // Thirty-one more clones, then the thirty-third from the first comes
  // back to its group.
  for (int i = 0; i < 31; ++i) templ->CloneInto(*copy);
  // If the first group was 5, the 31 further clones end at (5 + 31) % 32 = 4, and the next one
  // wraps back round to 5.
  EXPECT_EQ((firstGroup + 31) % 32, copy->GetCollisionGroup());
  templ->CloneInto(*copy);
  EXPECT_EQ(firstGroup, copy->GetCollisionGroup());
}

TEST_F(ArticulatedBodyTest, WritePoseThenReadPoseGivesThePoseBack) {
  ArticulatedBody* body = ModelBody();
  const Quat turn(0, 0.70710677f, 0, 0.70710677f);  // 90 degrees about y
  const PosQuat frame(Vector4(0, 2, 0, 0), turn);
  // Each bone gets a different kind of pose: no turn, 45 degrees about z, and 120 degrees about
  // the diagonal. A mix-up of bones or axes would therefore show when the pose is read back.
  PosQuat pose[3] = {PosQuat(Vector4(1, 0, 0, 0), Quat()), PosQuat(Vector4(0, 1, 0, 0), Quat(0, 0, 0.38268343f, 0.92387953f)),
                     PosQuat(Vector4(0, 0, 3, 0), Quat(0.5f, 0.5f, 0.5f, 0.5f))};
  body->WritePose(pose, 3, frame, false);
  // Actor 0: (1, 0, 0) through the frame.
  const PosQuat expected = pose[0].Multiply(frame);
  EXPECT_TRUE(Near(Physics::MatrixFromPosAndOrient(Vector(expected.position.x, expected.position.y, expected.position.z),
                                                   expected.rotation),
                   body->GetActor(0)->GetWorldMatrix()));
  // A quarter turn about y carries (1, 0, 0) onto the z axis. The absolute value leaves open which
  // way the turn goes.
  EXPECT_GT(std::fabs(body->GetActor(0)->GetWorldMatrix().GetTranslation().z), 0.9f);  // the frame turned it

  PosQuat read[4];
  // A marker value in the fourth entry shows whether ReadPose touches a bone that has no actor.
  read[3].position = Vector4(9, 9, 9, 9);
  body->ReadPose(read, 4, frame);
  for (int i = 0; i < 3; ++i) {
    EXPECT_NEAR(pose[i].position.x, read[i].position.x, 1e-5f) << i;
    EXPECT_NEAR(pose[i].position.y, read[i].position.y, 1e-5f) << i;
    EXPECT_NEAR(pose[i].position.z, read[i].position.z, 1e-5f) << i;
    // A quaternion and its negative describe the same rotation, so the absolute dot product is
    // compared with 1.
    EXPECT_NEAR(1.0f, std::fabs(pose[i].rotation.Dot(read[i].rotation)), 1e-5f) << i;
  }
  EXPECT_EQ(9.0f, read[3].position.x);  // no actor for bone 3

  // Dynamic actors are skipped when asked.
  const Matrix44 before = body->GetActor(1)->GetWorldMatrix();
  body->GetActor(1)->SetMovementType(Physics::MOVEMENT_TYPE_DYNAMIC);
  pose[1].position = Vector4(5, 5, 5, 0);
  body->WritePose(pose, 3, frame, true);
  // The comparison is exact because the matrix must not have been written at all. The pose for
  // this bone was moved to (5, 5, 5), so a write could not go unnoticed.
  EXPECT_EQ(before, body->GetActor(1)->GetWorldMatrix());
}

// ---------------------------------------------------------------- .modelInfo

TEST_F(ArticulatedBodyTest, XmlRoundTripKeepsEveryPartsSettings) {
  ArticulatedBody* original = ModelBody();
  original->CreateJointsFromModel();
  original->GetActor(2)->SetMass(3.5f);
  original->GetJoint(0)->SetLimitValue(D6Joint::LIMIT_LOW_TWIST, -40.0f);
  original->GetJoint(1)->SetIsBreakable(true);
  XmlDocument first;
  original->WriteXml(first.GetRoot());

  // This body has actors from the model but no joints yet, so the joints checked below can only
  // have come from reading the XML.
  ArticulatedBody* copy = ModelBody();
  LogCapture log;
  EXPECT_TRUE(copy->ReadXml(first.GetRoot()));
  EXPECT_TRUE(log.Warnings().empty());
  XmlDocument second;
  copy->WriteXml(second.GetRoot());

  const XmlElement* a = first.GetRoot()->FindChild("ArticulatedBody");
  const XmlElement* b = second.GetRoot()->FindChild("ArticulatedBody");
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  // Only the property attributes are compared. The element's own attributes, such as "SessionID",
  // are left out of it.
  for (const char* list : {"Actors", "Joints"}) {
    ASSERT_EQ(a->FindChild(list)->GetChildCount(), b->FindChild(list)->GetChildCount()) << list;
    for (int i = 0; i < a->FindChild(list)->GetChildCount(); ++i)
      EXPECT_EQ(Properties(a->FindChild(list)->GetChild(i)), Properties(b->FindChild(list)->GetChild(i))) << list << i;
  }
  EXPECT_FLOAT_EQ(3.5f, copy->GetActor(2)->GetMass());
  EXPECT_FLOAT_EQ(-40.0f, copy->GetJoint(0)->GetLimit(D6Joint::LIMIT_LOW_TWIST).value);
  EXPECT_TRUE(copy->GetJoint(1)->GetIsBreakable());
  // The joint is stored by names, so reading has to find the actors again in the receiving body.
  EXPECT_EQ(copy->GetActor(1), copy->GetJoint(1)->GetParentActor());
}

TEST_F(ArticulatedBodyTest, ReadingWarnsAboutWhatDoesNotMatchAndLoadsTheRest) {
  ArticulatedBody* original = ModelBody();
  // Both masses differ from the 100 that the actors have by default, so it is visible which
  // elements were applied.
  original->GetActor(0)->SetMass(11.0f);
  original->GetActor(2)->SetMass(12.0f);
  XmlDocument document;
  original->WriteXml(document.GetRoot());
  XmlElement* stored = document.GetRoot()->FindChild("ArticulatedBody");
  // Drop the chest's element: one actor fewer than the model has.
  XmlElement* actors = stored->FindChild("Actors");
  XmlDocument edited;
  XmlElement* body = edited.GetRoot()->AddChild("ArticulatedBody");
  XmlElement* keptActors = body->AddChild("Actors");
  // Copies the hips and the hand only. With the two odd elements added below, the list holds four
  // elements against three actors in the model, which is what sets off the warning about the
  // count.
  for (int i : {0, 2}) {
    XmlElement* element = keptActors->AddChild("Actor");
    const XmlElement* from = actors->GetChild(i);
    element->SetAttribute("EntityType", from->GetAttributeValue("EntityType"));
    element->SetAttribute("SessionID", from->GetAttributeValue("SessionID"));
    XmlElement* properties = element->AddChild("Properties");
    for (const auto& entry : Properties(from)) properties->SetAttribute(entry.first.c_str(), entry.second.c_str());
  }
  // Elements are matched to actors by name, so one that has only a mass cannot be assigned to any
  // actor.
  XmlElement* nameless = keptActors->AddChild("Actor");
  nameless->AddChild("Properties")->SetAttribute("mass:number", "1");
  XmlElement* stranger = keptActors->AddChild("Actor");
  stranger->AddChild("Properties")->SetAttribute("name:string", "Tail");
  XmlElement* joints = body->AddChild("Joints");
  // A joint name is split at the arrow into child and parent. "Hand->" has an empty parent, which
  // means the world, and is valid. "Foot->Knee" names no actor of the model and "NoArrow" cannot
  // be split, so these two are each reported and dropped.
  const struct {
    const char* name;
  } jointNames[] = {{"Hand->"}, {"Foot->Knee"}, {"NoArrow"}};
  for (const auto& j : jointNames) {
    XmlElement* element = joints->AddChild("Joint");
    element->SetAttribute("EntityType", "D6Joint");
    element->SetAttribute("SessionID", "0");
    element->AddChild("Properties")->SetAttribute("name:string", j.name);
  }

  ArticulatedBody* copy = ModelBody();
  LogCapture log;
  EXPECT_TRUE(copy->ReadXml(edited.GetRoot()));
  const std::string path = ModelPath();
  const std::string hint =
      "Please update the saved physics setup for this model by manually re-saving it (using the Assets or Physics tab)";
  const std::string lowerHint =
      "please update the saved physics setup for this model by manually re-saving it (using the Assets or Physics tab)";
  // The whole list is compared, so the order counts: the number of actors is checked first, then
  // the actor elements in turn, then the joints.
  EXPECT_EQ(std::vector<std::string>(
                {"The number of actors stored in the modelinfo file for the model " + path +
                     " doesn't match the number of actors actually in the model. " + hint,
                 "The name element of an actor in the modelinfo file for the model " + path + " doesn't exist. " + hint,
                 "Settings for an actor (Tail) that doesn't exist are stored in the modelinfo file for the model " +
                     path + ", " + lowerHint,
                 "A joint with no matching actors is stored for the model " + path + ", " + lowerHint,
                 "A joint with no matching actors is stored for the model " + path + ", " + lowerHint}),
            WarningTexts(log, "ArticulatedBody"));
  EXPECT_FLOAT_EQ(11.0f, copy->GetActor(0)->GetMass());
  EXPECT_FLOAT_EQ(100.0f, copy->GetActor(1)->GetMass());  // kept from the model
  EXPECT_FLOAT_EQ(12.0f, copy->GetActor(2)->GetMass());

  // "Hand->": to the world, framed at the hand's pivot.
  ASSERT_EQ(1, copy->GetJointCount());
  D6Joint* hand = copy->GetJoint(0);
  // A parent of -1 stands for the world and goes with a null parent actor.
  EXPECT_EQ(-1, hand->GetParentUserID());
  EXPECT_EQ(2, hand->GetChildUserID());
  EXPECT_EQ(nullptr, hand->GetParentActor());
  EXPECT_NEAR(1.0f, hand->GetParentSpacePos().x, 1e-5f);  // the world frame is the model's
  EXPECT_NEAR(1.0f, hand->GetParentSpacePos().y, 1e-5f);
  // In the hand's own space the joint sits at the origin, since the frame was taken from the
  // hand's pivot.
  EXPECT_NEAR(0.0f, hand->GetChildSpacePos().x, 1e-5f);
}

TEST_F(ArticulatedBodyTest, TheOldRagdollFormLoadsBonesAndRenamesItsJoints) {
  // The bone "chest" is found although the actor is called "Chest", and then gives the actor its
  // own spelling. "Tail" matches nothing and is passed over without a warning. The three joints
  // differ only in spelling or in the order of the two names, and only the first fits the actors
  // after the renaming; their limits of 25, 44 and 66 tell which one was taken.
  const char text[] =
      "<ModelRes><Ragdoll><Bones>"
      "<Bone EntityType=\"RigidBody\" SessionID=\"1\"><Properties name:string=\"chest\" mass:number=\"9\"/></Bone>"
      "<Bone EntityType=\"RigidBody\" SessionID=\"2\"><Properties name:string=\"Tail\" mass:number=\"8\"/></Bone>"
      "</Bones><Joints>"
      "<Joint EntityType=\"D6Joint\" SessionID=\"3\"><Properties name:string=\"ConstraintBetweenchestAndHand\" "
      "swing2MotionLimitValue:number=\"25\"/></Joint>"
      "<Joint EntityType=\"D6Joint\" SessionID=\"5\"><Properties name:string=\"ConstraintBetweenChestAndHand\" "
      "swing2MotionLimitValue:number=\"44\"/></Joint>"
      "<Joint EntityType=\"D6Joint\" SessionID=\"4\"><Properties name:string=\"ConstraintBetweenHandAndChest\" "
      "swing2MotionLimitValue:number=\"66\"/></Joint>"
      "</Joints></Ragdoll></ModelRes>";
  XmlDocument document;
  // The size leaves out the terminating zero, which is not part of the XML.
  MemoryStreamBuffer stream(const_cast<char*>(text), sizeof(text) - 1, false);
  ASSERT_TRUE(document.Read(stream));
  ArticulatedBody* body = ModelBody();
  LogCapture log;
  EXPECT_TRUE(body->ReadOldRagdollXml(document.GetRoot()));
  EXPECT_EQ(std::vector<std::string>({"ModelRes \"" + ModelPath() +
                                      "\" has ragdoll data in an old format. Please consider re-saving the .modelInfo "
                                      "file via the physics editor."}),
            WarningTexts(log, "ArticulatedBody"));
  EXPECT_FLOAT_EQ(9.0f, body->GetActor(1)->GetMass());
  EXPECT_STREQ("chest", body->GetActor(1)->GetName());
  // Both joints exist although only one stored name matched: the stored joints supply settings,
  // while the set of joints follows the model.
  ASSERT_EQ(2, body->GetJointCount());
  // Old names put the parent first and new ones the child. "ConstraintBetweenchestAndHand"
  // therefore belongs to "Hand->chest".
  EXPECT_STREQ("Hand->chest", body->GetJoint(1)->GetName());
  // Names compare exactly: the loaded bone renamed the chest "chest".
  EXPECT_FLOAT_EQ(25.0f, body->GetJoint(1)->GetLimit(D6Joint::LIMIT_SWING2).value);
  EXPECT_FLOAT_EQ(0.0f, body->GetJoint(0)->GetLimit(D6Joint::LIMIT_SWING2).value);

  // Without "Bones" the old form fails.
  XmlDocument broken;
  broken.GetRoot()->AddChild("Ragdoll");
  EXPECT_FALSE(body->ReadOldRagdollXml(broken.GetRoot()));
  // A document with no "Ragdoll" element has nothing to load, which counts as success, unlike an
  // element that is incomplete.
  XmlDocument none;
  EXPECT_TRUE(body->ReadOldRagdollXml(none.GetRoot()));
}

// ---------------------------------------------------------------- derived stream

std::vector<uint8_t> DerivedBytes(ArticulatedBody* body) {
  MemoryStreamBuffer stream;
  NativeStreamWriter writer(PLATFORM_PC, &stream);
  EXPECT_TRUE(body->WriteDerived(writer));
  // The bytes are copied out because the stream and its buffer end with this function.
  return std::vector<uint8_t>(stream.GetData(), stream.GetData() + stream.GetSize());
}

TEST_F(ArticulatedBodyTest, DerivedRoundTripRebuildsTheSameBody) {
  ArticulatedBody* original = ModelBody();
  original->CreateJointsFromModel();
  original->GetActor(1)->SetMass(4.25f);
  original->GetJoint(0)->SetLimitValue(D6Joint::LIMIT_SWING1, 12.0f);
  std::vector<uint8_t> bytes = DerivedBytes(original);
  bytes.push_back(0xAB);  // what follows in the model's stream

  // Starts from an empty body rather than ModelBody, so the actors and joints found afterwards
  // come from ReadDerived.
  ArticulatedBody* copy = NewBody(m_model);
  MemoryStreamBuffer stream(bytes.data(), static_cast<uint32_t>(bytes.size()), false);
  LogCapture log;
  ASSERT_TRUE(copy->ReadDerived(stream));
  EXPECT_TRUE(log.Warnings().empty());
  // Getting the marker byte next proves that ReadDerived consumed exactly its own data. One byte
  // more or less would put everything after it in the stream out of step.
  EXPECT_EQ(0xAB, stream.ReadUInt8());
  EXPECT_TRUE(copy->IsBuilt());
  ASSERT_EQ(3, copy->GetActorCount());
  ASSERT_EQ(2, copy->GetJointCount());
  EXPECT_FLOAT_EQ(4.25f, copy->GetActor(1)->GetMass());
  EXPECT_STREQ("Hand", copy->GetActor(2)->GetName());
  EXPECT_TRUE(Near(m_model->GetPivotWorldMatrix(2), copy->GetActor(2)->GetWorldMatrix()));
  EXPECT_FLOAT_EQ(12.0f, copy->GetJoint(0)->GetLimit(D6Joint::LIMIT_SWING1).value);
  EXPECT_STREQ("Chest->Hips", copy->GetJoint(0)->GetName());
  EXPECT_EQ(copy->GetActor(0), copy->GetJoint(0)->GetParentActor());
  EXPECT_TRUE(Near(original->GetJoint(1)->GetChildWorldMatrix(), copy->GetJoint(1)->GetChildWorldMatrix()));
  // Written again, the same stream but for what is each part's own: the
  // records' owner ids and the entities' id values.
  bytes.pop_back();
  std::vector<uint8_t> again = DerivedBytes(copy);
  ASSERT_EQ(bytes.size(), again.size());
  ClearBodyStreamIds(bytes.data(), bytes.size());
  ClearBodyStreamIds(again.data(), again.size());
  EXPECT_EQ(bytes, again);
}

TEST_F(ArticulatedBodyTest, ADamagedDerivedStreamIsRejectedAndTheBodyBuiltFromTheModel) {
  ArticulatedBody* original = ModelBody();
  original->CreateJointsFromModel();
  const std::vector<uint8_t> good = DerivedBytes(original);
  uint32_t words = 0;
  std::memcpy(&words, good.data(), 4);
  // The stream opens with a count of 4-byte words, followed by the words themselves. The actor
  // count comes next, then one 16-bit pivot index for each of the three actors, and eight bytes
  // later the joint count. The offsets hold only for this three-actor body.
  const size_t actors = 4 + words * 4;  // the actor count
  const size_t joints = actors + 4 + 3 * 2 + 4 + 4;
  auto put32 = [](std::vector<uint8_t>& b, size_t at, int32_t v) { std::memcpy(b.data() + at, &v, 4); };
  auto put16 = [](std::vector<uint8_t>& b, size_t at, uint16_t v) { std::memcpy(b.data() + at, &v, 2); };
  struct Case {
    const char* what;
    std::function<void(std::vector<uint8_t>&)> damage;
    // True when the damaged value leaves the layout intact, so the reader can still find the end
    // of the data and returns true. False when the length itself can no longer be relied on.
    bool followable;
  };
  // The first three cases put an index just out of range: pivot 4 where the model has 0 to 3,
  // child 3 where the actors are 0 to 2, and parent -2 where -1 is the lowest allowed. The others
  // break the size. A count of 0x7FFFFFF0 words also gives a byte length that does not fit in 32
  // bits, so a check done in 32 bits could let it through.
  const Case cases[] = {
      {"pivot beyond the model", [&](std::vector<uint8_t>& b) { put16(b, actors + 4 + 2, 4); }, true},
      {"joint child beyond the actors", [&](std::vector<uint8_t>& b) { put32(b, joints + 4 + 4, 3); }, true},
      {"joint parent below -1", [&](std::vector<uint8_t>& b) { put32(b, joints + 4, -2); }, true},
      {"actor count past the bytes", [&](std::vector<uint8_t>& b) { put32(b, actors, 1000); }, false},
      {"settings count past the bytes", [&](std::vector<uint8_t>& b) { put32(b, 0, 0x7FFFFFF0); }, false},
      {"cut short", [&](std::vector<uint8_t>& b) { b.resize(b.size() - 3); }, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<uint8_t> bytes = good;
    c.damage(bytes);
    ArticulatedBody* body = NewBody(m_model);
    MemoryStreamBuffer stream(bytes.data(), static_cast<uint32_t>(bytes.size()), false);
    LogCapture log;
    EXPECT_EQ(c.followable, body->ReadDerived(stream));
    // Whatever the return value, the outcome is the same: one warning, the three actors from the
    // model and no joints. Nothing read before the damage was noticed may remain.
    EXPECT_EQ(1u, WarningTexts(log, "ArticulatedBody").size());
    EXPECT_EQ(3, body->GetActorCount());
    EXPECT_EQ(0, body->GetJointCount());
    EXPECT_STREQ("Chest", body->GetActor(1)->GetName());
  }
}

// ---------------------------------------------------------------- script and switching

TEST_F(ArticulatedBodyTest, MovementAndEnablingSwitchTheJointsWithTheActors) {
  ArticulatedBody* body = ModelBody();
  body->CreateJointsFromModel();
  body->SetMovementType(Physics::MOVEMENT_TYPE_STATIC, Physics::MOVEMENT_TYPE_DYNAMIC);
  EXPECT_EQ(Physics::MOVEMENT_TYPE_DYNAMIC, body->GetActor(2)->GetMovementType());
  // The joints follow the actors' movement type: on when the actors become dynamic, off again when
  // they become kinematic.
  EXPECT_TRUE(body->GetJoint(0)->GetEnabled());
  body->SetMovementType(Physics::MOVEMENT_TYPE_DYNAMIC, Physics::MOVEMENT_TYPE_KINEMATIC);
  EXPECT_FALSE(body->GetJoint(1)->GetEnabled());

  ValueCell args[2] = {0, 0};
  SetCellTruth(args, false);
  body->SendMessage(GetMessageId("SetEnabled(truth)"), args);
  EXPECT_FALSE(body->GetActor(0)->GetEnabled());
  SetCellTruth(args, true);
  body->SendMessage(GetMessageId("SetEnabled(truth)"), args);
  EXPECT_TRUE(body->GetActor(0)->GetEnabled());
  // Enabling the body switches the joints on together with the actors, even though the last
  // movement type set above was kinematic.
  EXPECT_TRUE(body->GetJoint(0)->GetEnabled());
  // Cell 0 receives the return value, so the argument of a message that returns something goes
  // into cell 1. SetEnabled returns nothing and takes its argument in cell 0.
  SetCellInt(args + 1, 2);
  body->SendMessage(GetMessageId("GetActorIndexFromPivotIndex(integer):integer"), args);
  EXPECT_EQ(2, GetCellInt(args));
  EXPECT_EQ(3, body->GetActorsAsProperty()->Count());
  EXPECT_EQ(body->GetJoint(1), GetCellEntity(body->GetJointsAsProperty()->Data() + 1));
}

}  // namespace
