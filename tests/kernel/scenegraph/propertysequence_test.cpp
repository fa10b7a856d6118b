/*
 * Checks how a property sequence node plays a two-second sequence: its position, its loop rules,
 * the tracks that write a door pivot and the child actions it fires. The fixture puts the door and
 * the node under one fragment, and Step moves a fake frame on before it updates the node, so play
 * positions follow from the deltas a test passes. Tests add their tracks and actions before
 * SetSequenceByName, which binds them. Fired actions reach the tests through file-level globals,
 * since the type's callbacks are plain functions.
 */
#include "kernel/scenegraph/propertysequence.h"

#include <cmath>
#include <memory>

#include "kernel/script/interface/registries.h"
#include "kernel/script/runtime/script.h"
#include "tests/kernel/scenegraph/scenefixture.h"
#include "tests/support/fakeanimsceneframe.h"
#include "kernel/assets/sequence/propertysequenceasset.h"
#include "kernel/scenegraph/fragmentnode.h"
#include "tests/support/assetkit.h"
#include "tests/support/logcapture.h"

namespace {

// A scripted child type whose nodes record "command_fire_action(entity)".
struct ActionLog {
  std::vector<std::pair<Entity*, Entity*>> fired;  // receiver, argument
};
// Points at the running test's m_log from SetUp to TearDown, because the message callback has no
// fixture to reach it through.
ActionLog* g_actions = nullptr;
// Indexed by sibling order, so a test can have at most eight action children. The array is not
// cleared between tests; AddAction writes the entry of the child it adds.
float g_delays[8];

void FireActionMSG(void* node, ValueCell* a) {
  g_actions->fired.emplace_back(static_cast<Entity*>(node), static_cast<Entity*>(GetCellPointer(a)));
}
// The delay of child i is kept by its sibling order.
float GetDelayThunk(void* node) { return g_delays[static_cast<Node*>(node)->GetSiblingOrder()]; }
void SetDelayThunk(void* node, float v) { g_delays[static_cast<Node*>(node)->GetSiblingOrder()] = v; }
// Makes a plain Node that carries the given type, so the delay property and the fire message come
// from the type alone.
Entity* ActionFactory(int, EntityType* type) { return new Node(type); }

class PropertySequenceTest : public SceneFixture {
protected:
  void SetUp() override {
    SceneFixture::SetUp();
    m_frame.reset(new FakeSceneFrame());
    m_assets.reset(new AssetKit());
    // Keeps m_sequence alive when no node refers to it: a test still reads its reference count
    // after the node has dropped it to 0.
    m_assets->Manager().SetReleaseUnreferenced(false);
    g_actions = &m_log;
    m_actionType = new EntityType("ActionChild", Node::s_type);
    m_actionType->SetFactory(ActionFactory);
    m_actionType->AddNumberProperty("_ndelay", GetDelayThunk, "ActionChild::GetDelay", SetDelayThunk,
                                    "ActionChild::SetDelay", "", "float");
    m_actionType->AddMessageHandler("command_fire_action(entity)", FireActionMSG, nullptr, "ActionChild::FireMSG");
    m_actionType->Finalize();
    m_script.reset(new Script("ActionChildScript", -1, nullptr, nullptr, false, false));
    m_actionType->SetScript(m_script.get());
    // By-name references are searched below the nearest fragment node.
    m_fragment = Make<FragmentNode>(FragmentNode::s_type);
    m_target = Make<PivotNode>(PivotNode::s_type, m_fragment);
    m_target->SetName("Door");
    m_node = Make<PropertySequenceNode>(PropertySequenceNode::s_type, m_fragment);
    m_sequence = static_cast<PropertySequenceAsset*>(
        m_assets->MakeAsset(PropertySequenceAsset::s_type, "door.sequence"));
    // The expected positions rest on this length: a step of 2.5 runs past the end, and a relative
    // position of 0.25 means 0.5 seconds.
    m_sequence->SetDuractionSec(2.0f);
    m_sequence->SetLoadedFrom(1, 0);
  }

  // The nodes go first, as some are of m_actionType and one uses the sequence. The type lets go of
  // its script before it is deleted; m_script itself is a member and dies later, with the fixture.
  void TearDown() override {
    DeleteAllNodes();
    m_actionType->SetScript(nullptr);
    delete m_actionType;
    m_assets.reset();
    m_frame.reset();
    g_actions = nullptr;
    SceneFixture::TearDown();
  }

  // Sets the sibling order by hand to the child's index, as the delay callbacks look up g_delays
  // by it: the first action uses entry 0, the second entry 1.
  Node* AddAction(float delay) {
    Node* child = Make<Node>(m_actionType, m_node);
    const int order = m_node->GetNumChildren() - 1;
    child->SetSiblingOrder(order);
    g_delays[order] = delay;
    return child;
  }

  // The frame moves first so that the update sees the new delta. No other node is updated.
  void Step(float delta) {
    m_frame->Step(delta);
    m_node->Update();
  }

  std::unique_ptr<FakeSceneFrame> m_frame;
  // A track of the door's property keyed linearly (a quaternion track keys
  // Euler angles in degrees).
  PropertyTrack* AddTrack(const char* property, const std::vector<std::pair<float, Vector>>& keys) {
    // The first call makes the entity track and later calls share it, so several properties of the
    // door hang on one reference. The lower-case name differs from the node's "Door" on purpose of
    // the case-blind search.
    if (!m_doorTrack) {
      m_doorTrack = m_sequence->AddEntityTrack();
      m_doorTrack->ref.name = "door";
    }
    PropertyTrack* track = m_sequence->AddPropertyTrack(m_doorTrack, property);
    SetKeys(track, keys);
    return track;
  }
  // Replaces the track's keys, so a test can key a track again after it has been bound.
  static void SetKeys(PropertyTrack* track, const std::vector<std::pair<float, Vector>>& keys) {
    track->DeleteKeyframes();
    for (const auto& key : keys) {
      PropertyKeyframe* frame = track->AddKeyframe();
      frame->time = key.first;
      // A one-component track takes its number from x; y and z of the pair are then ignored.
      if (track->components == 1) SetCellFloat(frame->value, key.second.x);
      else SetCellVector(frame->value, key.second);
    }
  }

  std::unique_ptr<AssetKit> m_assets;
  std::unique_ptr<Script> m_script;
  EntityType* m_actionType = nullptr;
  ActionLog m_log;
  PivotNode* m_target = nullptr;
  PropertySequenceNode* m_node = nullptr;
  FragmentNode* m_fragment = nullptr;
  PropertySequenceAsset* m_sequence = nullptr;
  SequenceEntityTrack* m_doorTrack = nullptr;
};

// 1.5 + 1.0 = 2.5 runs past the end at 2. The position becomes 0 and not the remaining 0.5, hence
// the exact comparison.
TEST_F(PropertySequenceTest, LoopZeroRestartsAtExactlyZero) {
  m_node->SetSequenceByName("door.sequence");
  m_node->Play(0);
  Step(1.5f);
  EXPECT_FLOAT_EQ(1.5f, m_node->GetPlayPos());
  Step(1.0f);
  EXPECT_EQ(0.0f, m_node->GetPlayPos());
  EXPECT_TRUE(m_node->IsPlaying());
}

TEST_F(PropertySequenceTest, LoopRulesAtBothEnds) {
  struct Case {
    int loopType;
    float speed;
    float firstStep;
    float expectedPos;
    bool playing;
    bool reversed;
  };
  // Type 1 clamps 2.5 to 2 and stops. Types 2 and 3 start at the end and play backwards, 2 - 2.5 =
  // -0.5: type 2 stops at 0, while type 3 jumps back to 2 and plays on. Type 4 clamps to 2 and
  // turns round, so it is reversed after the step.
  const Case cases[] = {
      {0, -1.0f, 0.5f, -0.5f, true, false},  // only the direction of play is checked
      {1, 1.0f, 2.5f, 2.0f, false, false},
      {2, 1.0f, 2.5f, 0.0f, false, true},
      {3, 1.0f, 2.5f, 2.0f, true, true},
      {4, 1.0f, 2.5f, 2.0f, true, true},
      {5, 1.0f, 2.5f, 0.0f, true, false},    // no rule: the position stays
  };
  m_node->SetSequenceByName("door.sequence");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.loopType);
    m_node->m_speedFactor = c.speed;
    m_node->Play(c.loopType);
    Step(c.firstStep);
    EXPECT_FLOAT_EQ(c.expectedPos, m_node->GetPlayPos());
    EXPECT_EQ(c.playing, m_node->IsPlaying());
    EXPECT_EQ(c.reversed, m_node->IsReversed());
  }
  // Ping-pong turns forwards again at 0.
  m_node->m_speedFactor = 1.0f;
  // The first step clamps 2.5 to 2 and turns backwards; the second reaches -0.5, clamps to 0 and
  // turns forwards.
  m_node->Play(4);
  Step(2.5f);
  Step(2.5f);
  EXPECT_EQ(0.0f, m_node->GetPlayPos());
  EXPECT_FALSE(m_node->IsReversed());
}

TEST_F(PropertySequenceTest, TracksWriteTheirTargetsAndEulerDegreesBecomeQuaternions) {
  PropertyTrack* orient = AddTrack("localOrient", {{0.0f, Vector(0, 0, 0)}, {1.0f, Vector(90, 0, 0)}});
  AddTrack("localPos", {{0.0f, Vector(0, 0, 0)}, {2.0f, Vector(4, 2, 0)}});
  // Set before the sequence is bound, so this is the value that Restore has to bring back.
  m_target->GetTransform().SetLocalPosition(Vector(7, 7, 7), TRANSFORM_POSITION);
  m_node->SetSequenceByName("door.sequence");
  ASSERT_EQ(2, m_node->GetInstanceCount());
  // The name was searched (ignoring case) once and the reference is a path
  // from the node now.
  EXPECT_EQ(SequenceEntityRef::KIND_PATH, m_doorTrack->ref.kind);
  EXPECT_EQ("./" + std::to_string(m_target->GetLocalID()), std::string(m_doorTrack->ref.GetPathText().CStr()));
  // One second is halfway between the position keys, (4, 2, 0) / 2 = (2, 1, 0), and right on the
  // second orientation key: 90 degrees about x, whose x and w are sin 45 and cos 45, about 0.7071.
  m_node->SetPlayPos(1.0f);
  const Quat q = m_target->GetLocalOrient();
  EXPECT_NEAR(0.70710678f, q.x, 1e-6f);
  EXPECT_NEAR(0.0f, q.y, 1e-6f);
  EXPECT_NEAR(0.0f, q.z, 1e-6f);
  EXPECT_NEAR(0.70710678f, q.w, 1e-6f);
  EXPECT_EQ(Vector(2, 1, 0), m_target->GetLocalPos());
  // The value saved at binding comes back on Restore.
  m_node->GetInstance(1)->Restore();
  EXPECT_EQ(Vector(7, 7, 7), m_target->GetLocalPos());
  EXPECT_TRUE(m_node->GetInstance(0)->IsBoundTo(m_target));
  // Qx . Qy . Qz order: (90, 90, 0).
  SetKeys(orient, {{0.0f, Vector(90, 90, 0)}});
  // The new keys take effect without binding again, since the bound instance samples the track it
  // was made for.
  m_node->SetPlayPos(0.0f);
  const float h = 0.70710678f;
  // Both orders of the product have the same x, but the sign of z flips when the factors are
  // swapped, so the check on z is the one that fixes the order.
  const Quat expected = Quat(h, 0, 0, h) * Quat(0, h, 0, h);
  EXPECT_NEAR(expected.x, m_target->GetLocalOrient().x, 1e-6f);
  EXPECT_NEAR(expected.z, m_target->GetLocalOrient().z, 1e-6f);
}

TEST_F(PropertySequenceTest, RelativePositionNeedsASequence) {
  // Without a sequence there is no duration to scale by, so the call leaves the position at 0.
  m_node->SetRelPlayPos(0.5f);
  EXPECT_EQ(0.0f, m_node->GetPlayPos());
  EXPECT_EQ(0.0f, m_node->GetRelPlayPos());
  m_node->SetSequenceByName("door.sequence");
  m_node->SetRelPlayPos(0.25f);
  EXPECT_FLOAT_EQ(0.5f, m_node->GetPlayPos());
  EXPECT_FLOAT_EQ(0.25f, m_node->GetRelPlayPos());
  EXPECT_STREQ("door.sequence", m_node->GetSequenceName());
  // The node holds one reference while the sequence is set, and clearing the name gives it back.
  EXPECT_EQ(1u, m_sequence->GetRefCount());
  m_node->SetSequenceByName("");
  EXPECT_EQ(0u, m_sequence->GetRefCount());
  EXPECT_STREQ("", m_node->GetSequenceName());
}

// Positions and speeds a script sets must be finite: others are refused at
// the property with a warning and the node plays on as before.
TEST_F(PropertySequenceTest, NonFiniteTimesAndSpeedsAreRefusedAtTheProperty) {
  m_node->SetSequenceByName("door.sequence");
  struct Case {
    const char* property;
    float kept;
  };
  // The kept values agree with each other: relative position 0.25 of two seconds is the same place
  // as playPos 0.5.
  const Case cases[] = {{"speedFactor", 2.0f}, {"playPos", 0.5f}, {"relPlayPos", 0.25f}};
  const float bad[] = {NAN, INFINITY, -INFINITY};
  for (const Case& c : cases) {
    const int32_t id = GetPropertyId(c.property);
    ValueCell cell = 0;
    SetCellFloat(&cell, c.kept);
    m_node->SetProperty(id, &cell);
    for (float value : bad) {
      SCOPED_TRACE(std::string(c.property) + " " + std::to_string(value));
      // A fresh capture for each bad value, so exactly one warning must come from each refused
      // set.
      LogCapture log;
      SetCellFloat(&cell, value);
      m_node->SetProperty(id, &cell);
      // Reads back into the cell that held the bad value, so the comparison sees what the node
      // kept.
      m_node->GetProperty(id, &cell);
      EXPECT_FLOAT_EQ(c.kept, GetCellFloat(&cell));
      ASSERT_EQ(1u, log.Warnings().size());
      EXPECT_EQ("PropertySequenceNonFiniteTime", log.Warnings()[0].identifier);
    }
  }
  // Play starts again from 0, and the kept speed shows in the result: 0.25 x 2 = 0.5.
  m_node->Play(1);
  Step(0.25f);
  EXPECT_FLOAT_EQ(0.5f, m_node->GetPlayPos());
}

TEST_F(PropertySequenceTest, ActionsFireWhenThePositionPassesTheirDelay) {
  Node* atStart = AddAction(0.0f);
  Node* atEnd = AddAction(2.0f);
  Node* plain = Make<Node>(Node::s_type, m_node);  // not an action
  (void)plain;
  m_node->SetSequenceByName("door.sequence");
  // The sequence has no tracks, so this one instance serves both actions, and the plain child adds
  // none.
  ASSERT_EQ(1, m_node->GetInstanceCount());
  m_node->Play(0);
  Step(0.5f);
  ASSERT_EQ(1u, m_log.fired.size());
  EXPECT_EQ(atStart, m_log.fired[0].first);
  EXPECT_EQ(atStart, m_log.fired[0].second);
  Step(1.0f);
  // 1.5 + 1.0 passes the delay of 2 as well, yet the loop puts the position back to 0 and the end
  // action stays silent.
  Step(1.0f);  // wraps to 0
  EXPECT_EQ(1u, m_log.fired.size());
  Step(0.5f);  // after the wrap the delay-0 action fires again
  EXPECT_EQ(2u, m_log.fired.size());
  // From 0.5 the positions run 1.2, 1.9, 0, 0.7, 1.4, 0, 0.7, 1.4: two more wraps, and neither
  // fires the end action.
  for (int i = 0; i < 8; ++i) Step(0.7f);
  for (const auto& f : m_log.fired) EXPECT_NE(atEnd, f.first);
  // Set past the duration from before it: the end action fires.
  m_node->SetPlayPos(1.9f);
  // Setting the position does not loop it, so going from 1.9 to 2.1 really passes the delay of 2.
  m_node->SetPlayPos(2.1f);
  EXPECT_EQ(atEnd, m_log.fired.back().first);
}

TEST_F(PropertySequenceTest, BackwardsPlayFiresOnlyAtItsFirstUpdate) {
  Node* early = AddAction(0.5f);
  Node* late = AddAction(1.5f);
  m_node->SetSequenceByName("door.sequence");
  m_node->Play(2);
  EXPECT_FLOAT_EQ(2.0f, m_node->GetPlayPos());
  Step(0.25f);  // position 1.75: both delays lie below it
  ASSERT_EQ(2u, m_log.fired.size());
  EXPECT_EQ(early, m_log.fired[0].first);
  EXPECT_EQ(late, m_log.fired[1].first);
  // The positions go on to 1.25 and 0.75. Crossing the delay of 1.5 downwards fires nothing.
  Step(0.5f);
  Step(0.5f);
  EXPECT_EQ(2u, m_log.fired.size());
}

TEST_F(PropertySequenceTest, CullingDistanceStopsTheUpdateOutOfRange) {
  m_node->SetSequenceByName("door.sequence");
  m_node->m_updateCullingDistance = 10.0f;
  PivotNode* camera = Make<PivotNode>(PivotNode::s_type);
  camera->GetTransform().SetLocalPosition(Vector(10, 0, 0), TRANSFORM_POSITION);
  m_frame->m_cameras.push_back(camera);
  m_node->Play(0);
  // The camera is exactly 10 away, which already counts as out of range. The skipped time is not
  // made up later: after the next step the position is 0.5, not 1.
  Step(0.5f);
  EXPECT_EQ(0.0f, m_node->GetPlayPos());
  EXPECT_EQ(1, m_frame->m_cameraRequests);
  camera->GetTransform().SetLocalPosition(Vector(0, 9.9f, 0), TRANSFORM_POSITION);
  Step(0.5f);
  EXPECT_FLOAT_EQ(0.5f, m_node->GetPlayPos());
}

TEST_F(PropertySequenceTest, PlayUsesTheDefaultLoopTypeAndAutoStartPlaysOnScenePlay) {
  m_sequence->SetLoopMode(3);
  m_node->SetSequenceByName("door.sequence");
  // The cells serve as argument and as result: the override message reads its loop type from the
  // first one, and GetSequenceAsset writes its pointer there.
  ValueCell none[2] = {};
  m_node->SendMessage(static_cast<uint32_t>(GetMessageId("Play")), none);
  EXPECT_EQ(3, m_node->GetLoopType());
  EXPECT_TRUE(m_node->IsReversed());
  m_node->SendMessage(static_cast<uint32_t>(GetMessageId("Stop")), none);
  EXPECT_FALSE(m_node->IsPlaying());
  m_node->m_autoStart = 1;
  m_node->OnScenePlay();
  EXPECT_TRUE(m_node->IsPlaying());
  // The argument 1 wins over the asset's loop mode 3, which the plain Play message took.
  SetCellInt(none, 1);
  m_node->SendMessage(static_cast<uint32_t>(GetMessageId("PlayOverrideLoop(integer)")), none);
  EXPECT_EQ(1, m_node->GetLoopType());
  m_node->SendMessage(static_cast<uint32_t>(GetMessageId("GetSequenceAsset")), none);
  EXPECT_EQ(m_sequence, GetCellPointer(none));
}

}  // namespace
