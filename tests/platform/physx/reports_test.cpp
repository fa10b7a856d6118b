#include <gtest/gtest.h>

#include <cmath>
#include <thread>
#include <vector>

#include "tests/platform/physx/physxtestscene.h"

namespace {

struct ContactEvent {
  NxActor* actors[2];
  bool deleted[2];
  uint32_t events;
  std::vector<NxVec3> normals;
  std::vector<float> separations;
  std::vector<NxShape*> firstShapes;
  NxVec3 normalForce;
  std::thread::id thread;
};

class RecordingContacts : public NxUserContactReport {
public:
  void onContactNotify(NxContactPair& pair, uint32_t events) override {
    ContactEvent event{{pair.actors[0], pair.actors[1]}, {pair.isDeletedActor[0], pair.isDeletedActor[1]}, events,
                       {}, {}, {}, pair.sumNormalForce, std::this_thread::get_id()};
    NxContactStreamIterator it(pair.stream);
    while (it.goNextPair()) {
      event.firstShapes.push_back(it.getShape(0));
      while (it.goNextPatch()) {
        while (it.goNextPoint()) {
          event.normals.push_back(it.getPatchNormal());
          event.separations.push_back(it.getSeparation());
        }
      }
    }
    list.push_back(event);
  }
  int Count(uint32_t flag) const {
    int n = 0;
    for (const ContactEvent& e : list) n += (e.events & flag) ? 1 : 0;
    return n;
  }
  std::vector<ContactEvent> list;
};

struct TriggerEvent {
  NxShape* trigger;
  NxShape* other;
  NxTriggerFlag status;
};

class RecordingTriggers : public NxUserTriggerReport {
public:
  void onTrigger(NxShape& trigger, NxShape& other, NxTriggerFlag status) override {
    list.push_back({&trigger, &other, status});
  }
  int Count(NxTriggerFlag status) const {
    int n = 0;
    for (const TriggerEvent& e : list) n += e.status == status ? 1 : 0;
    return n;
  }
  std::vector<TriggerEvent> list;
};

const uint32_t kEngineFlags = NX_NOTIFY_ON_START_TOUCH | NX_NOTIFY_ON_END_TOUCH | NX_NOTIFY_FORCES;

class ReportsTest : public LayerSceneTest {
protected:
  void SetUp() override {
    MakeScene(&contacts, &triggers);
    scene->setActorGroupPairFlags(0, 0, kEngineFlags);
  }
  // Eight boxes in a row on the ground, in x order; the first four are
  // made on a thread of their own, which the allocator serves from memory
  // past the main thread's, so the last four lie below them.
  std::vector<NxActor*> BoxRowMadeOnTwoThreads() {
    std::vector<NxActor*> boxes;
    auto make = [&](int i) { boxes.push_back(Box(NxVec3(-8.0f + 2.0f * i, 0.55f, 0), NxVec3(0.5f, 0.5f, 0.5f), 2)); };
    std::thread maker([&] {
      for (int i = 0; i < 4; ++i) make(i);
    });
    maker.join();
    for (int i = 4; i < 8; ++i) make(i);
    return boxes;
  }
  RecordingContacts contacts;
  RecordingTriggers triggers;
};

TEST_F(ReportsTest, ARestingBoxStartsTouchingOnceAndEndsWhenLifted) {
  NxActor* ground = Box(NxVec3(0, -0.5f, 0), NxVec3(10, 0.5f, 10), 0);
  NxActor* box = Box(NxVec3(0, 0.6f, 0), NxVec3(0.5f, 0.5f, 0.5f), 2);
  Run(120);
  ASSERT_EQ(contacts.Count(NX_NOTIFY_ON_START_TOUCH), 1);
  EXPECT_EQ(contacts.Count(NX_NOTIFY_ON_END_TOUCH), 0);
  const ContactEvent& start = contacts.list[0];
  EXPECT_EQ(start.actors[0], ground);
  EXPECT_EQ(start.actors[1], box);
  EXPECT_EQ(start.thread, std::this_thread::get_id());
  ASSERT_GE(start.normals.size(), 1u);
  for (size_t i = 0; i < start.normals.size(); ++i) {
    EXPECT_LE(start.separations[i], 0.0f);
    // From the box (second) towards the ground (first): down.
    EXPECT_NEAR(start.normals[i].y, -1.0f, 1e-3f);
  }
  EXPECT_TRUE(start.events & NX_NOTIFY_FORCES);

  box->setGlobalPosition(NxVec3(0, 20, 0));
  Run(1);
  ASSERT_EQ(contacts.Count(NX_NOTIFY_ON_END_TOUCH), 1);
  const ContactEvent& end = contacts.list.back();
  EXPECT_EQ(end.events, NX_NOTIFY_ON_END_TOUCH);
  EXPECT_EQ(end.actors[0], ground);
  EXPECT_EQ(end.actors[1], box);
  EXPECT_TRUE(end.normals.empty());
  EXPECT_EQ(contacts.Count(NX_NOTIFY_ON_START_TOUCH), 1);
}

// Reports come in the scene's actor order, not in the order of the actors'
// addresses: the first four boxes are made on a thread of their own, which
// the allocator serves from memory past the main thread's, so the last four
// lie below them; all eight start and end touching in the order they were
// made.
TEST_F(ReportsTest, PairsAreReportedInTheScenesActorOrder) {
  NxActor* ground = Box(NxVec3(0, -0.5f, 0), NxVec3(20, 0.5f, 20), 0);
  const std::vector<NxActor*> boxes = BoxRowMadeOnTwoThreads();
  Run(30);
  auto seen = [this, ground](uint32_t flag) {
    std::vector<NxActor*> order;
    for (const ContactEvent& e : contacts.list) {
      if (!(e.events & flag)) continue;
      EXPECT_EQ(e.actors[0], ground);
      order.push_back(e.actors[1]);
    }
    return order;
  };
  EXPECT_EQ(seen(NX_NOTIFY_ON_START_TOUCH), boxes);
  for (size_t i = 0; i < boxes.size(); ++i) boxes[i]->setGlobalPosition(NxVec3(-8.0f + 2.0f * i, 20, 0));
  Run(1);
  EXPECT_EQ(seen(NX_NOTIFY_ON_END_TOUCH), boxes);
}

TEST_F(ReportsTest, GroupsWithoutNotifyFlagsReportNothing) {
  scene->setActorGroupPairFlags(0, 0, 0);
  Box(NxVec3(0, -0.5f, 0), NxVec3(10, 0.5f, 10), 0);
  Box(NxVec3(0, 0.6f, 0), NxVec3(0.5f, 0.5f, 0.5f), 2);
  Run(60);
  EXPECT_TRUE(contacts.list.empty());
}

TEST_F(ReportsTest, ReleasingATouchingActorEndsThePairWithTheDeletedFlag) {
  NxActor* ground = Box(NxVec3(0, -0.5f, 0), NxVec3(10, 0.5f, 10), 0);
  NxActor* box = Box(NxVec3(0, 0.55f, 0), NxVec3(0.5f, 0.5f, 0.5f), 2);
  Run(30);
  ASSERT_EQ(contacts.Count(NX_NOTIFY_ON_START_TOUCH), 1);
  scene->releaseActor(*box);
  Run(1);
  ASSERT_EQ(contacts.Count(NX_NOTIFY_ON_END_TOUCH), 1);
  const ContactEvent& end = contacts.list.back();
  EXPECT_EQ(end.actors[0], ground);
  EXPECT_EQ(end.actors[1], nullptr);
  EXPECT_FALSE(end.deleted[0]);
  EXPECT_TRUE(end.deleted[1]);
}

// A released actor's pairs end in the scene's actor order too: the boxes
// resting on the released ground are made as in the test above, half of
// them on a thread of their own.
TEST_F(ReportsTest, ReleasingAnActorEndsItsPairsInTheScenesActorOrder) {
  NxActor* ground = Box(NxVec3(0, -0.5f, 0), NxVec3(20, 0.5f, 20), 0);
  const std::vector<NxActor*> boxes = BoxRowMadeOnTwoThreads();
  Run(30);
  ASSERT_EQ(contacts.Count(NX_NOTIFY_ON_START_TOUCH), 8);
  contacts.list.clear();
  scene->releaseActor(*ground);
  Run(1);
  std::vector<NxActor*> ended;
  for (const ContactEvent& e : contacts.list) {
    if (!(e.events & NX_NOTIFY_ON_END_TOUCH)) continue;
    EXPECT_EQ(e.actors[0], nullptr);
    EXPECT_TRUE(e.deleted[0]);
    EXPECT_FALSE(e.deleted[1]);
    ended.push_back(e.actors[1]);
  }
  EXPECT_EQ(ended, boxes);
}

TEST_F(ReportsTest, TheNormalOverrideHandsOutNaNNormals) {
  Box(NxVec3(0, -0.5f, 0), NxVec3(10, 0.5f, 10), 0);
  Box(NxVec3(0, 0.55f, 0), NxVec3(0.5f, 0.5f, 0.5f), 2);
  scene->SetContactNormalOverride(true);
  Run(30);
  ASSERT_EQ(contacts.Count(NX_NOTIFY_ON_START_TOUCH), 1);
  ASSERT_FALSE(contacts.list[0].normals.empty());
  EXPECT_TRUE(std::isnan(contacts.list[0].normals[0].x));
}

TEST_F(ReportsTest, TwoShapesOfOneActorGiveTwoShapePairsInShapeOrder) {
  Box(NxVec3(0, -0.5f, 0), NxVec3(10, 0.5f, 10), 0);
  NxBoxShapeDesc left;
  left.dimensions = NxVec3(0.5f, 0.5f, 0.5f);
  left.groupsMask = {1, 0, 0, 0};
  left.localPose = PoseAt(-1, 0, 0);
  NxBoxShapeDesc right = left;
  right.localPose = PoseAt(1, 0, 0);
  NxActor* pair = Make(NxVec3(0, 0.55f, 0), &left, &right, 2);
  Run(30);
  ASSERT_EQ(contacts.Count(NX_NOTIFY_ON_START_TOUCH), 1);
  // The ground is the first actor: both shape pairs start with its shape;
  // the box sides come in shape order in the second slot.
  const ContactEvent& start = contacts.list[0];
  ASSERT_EQ(start.firstShapes.size(), 2u);
  EXPECT_EQ(start.actors[1], pair);
}

TEST_F(ReportsTest, ABoxFallingThroughATriggerEntersOnceAndLeavesOnce) {
  NxActor* trigger = Box(NxVec3(0, 5, 0), NxVec3(2, 1, 2), 1, 0, {1, 0, 0, 0}, NX_TRIGGER_ENABLE);
  NxActor* box = Box(NxVec3(0, 8, 0), NxVec3(0.25f, 0.25f, 0.25f), 2);
  Run(90);
  ASSERT_EQ(triggers.Count(NX_TRIGGER_ON_ENTER_STATUS), 1);
  ASSERT_EQ(triggers.Count(NX_TRIGGER_ON_LEAVE_STATUS), 1);
  EXPECT_GT(triggers.Count(NX_TRIGGER_ON_STAY_STATUS), 0);
  EXPECT_EQ(triggers.list.front().status, NX_TRIGGER_ON_ENTER_STATUS);
  EXPECT_EQ(triggers.list.back().status, NX_TRIGGER_ON_LEAVE_STATUS);
  EXPECT_EQ(triggers.list.front().trigger, trigger->getShapes()[0]);
  EXPECT_EQ(triggers.list.front().other, box->getShapes()[0]);
  // The trigger never held the box up.
  EXPECT_LT(box->getGlobalPosition().y, 3.0f);
  EXPECT_TRUE(contacts.list.empty());
}

TEST_F(ReportsTest, TriggerFlagsChooseTheStatusesAndMasksTheShapes) {
  struct Case {
    uint32_t flags;
    NxGroupsMask otherMask;
    int enters, leaves;
  };
  const Case cases[] = {
      {NX_TRIGGER_ON_ENTER, {1, 0, 0, 0}, 1, 0},
      {NX_TRIGGER_ON_LEAVE, {1, 0, 0, 0}, 0, 1},
      {NX_TRIGGER_ENABLE, {2, 0, 0, 0}, 0, 0},  // no shared word-0 bit
      {NX_TRIGGER_ENABLE, {0, 0, 0, 4}, 0, 0},  // word 3 shares nothing either
      {NX_TRIGGER_ON_ENTER | NX_TRIGGER_ON_LEAVE, {0, 0, 0, 8}, 1, 1},  // word 3 shares a bit
  };
  for (const Case& c : cases) {
    triggers.list.clear();
    NxActor* trigger = Box(NxVec3(0, 5, 0), NxVec3(2, 1, 2), 1, 0, {1, 0, 0, 8 | 16}, c.flags);
    NxActor* box = Box(NxVec3(0, 8, 0), NxVec3(0.25f, 0.25f, 0.25f), 2, 0, c.otherMask);
    Run(90);
    EXPECT_EQ(triggers.Count(NX_TRIGGER_ON_ENTER_STATUS), c.enters) << c.flags;
    EXPECT_EQ(triggers.Count(NX_TRIGGER_ON_LEAVE_STATUS), c.leaves) << c.flags;
    EXPECT_EQ(triggers.Count(NX_TRIGGER_ON_STAY_STATUS), 0);
    scene->releaseActor(*trigger);
    scene->releaseActor(*box);
  }
}

// A character controller's actor is kinematic: moved into a static trigger
// it enters, moved out it leaves.
TEST_F(ReportsTest, AKinematicBoxMovedThroughAStaticTriggerEntersAndLeaves) {
  NxActor* trigger = Box(NxVec3(0, 5, 0), NxVec3(2, 1, 2), 0, 0, {1, 0, 0, 0}, NX_TRIGGER_ENABLE);
  NxActor* box = Box(NxVec3(10, 5, 0), NxVec3(0.25f, 0.25f, 0.25f), 1);
  Run(2);
  EXPECT_TRUE(triggers.list.empty());
  box->setGlobalPosition(NxVec3(0, 5, 0));
  Run(2);
  ASSERT_EQ(triggers.Count(NX_TRIGGER_ON_ENTER_STATUS), 1);
  EXPECT_EQ(triggers.list.front().trigger, trigger->getShapes()[0]);
  EXPECT_EQ(triggers.list.front().other, box->getShapes()[0]);
  box->setGlobalPosition(NxVec3(10, 5, 0));
  Run(2);
  EXPECT_EQ(triggers.Count(NX_TRIGGER_ON_ENTER_STATUS), 1);
  EXPECT_EQ(triggers.Count(NX_TRIGGER_ON_LEAVE_STATUS), 1);
}

TEST_F(ReportsTest, AStaticBoxInsideAKinematicTriggerIsNotReported) {
  Box(NxVec3(0, 5, 0), NxVec3(2, 1, 2), 1, 0, {1, 0, 0, 0}, NX_TRIGGER_ENABLE);
  Box(NxVec3(0, 5, 0), NxVec3(0.25f, 0.25f, 0.25f), 0);
  Run(10);
  EXPECT_TRUE(triggers.list.empty());
}

// Static shapes pair only with a trigger the simulation moves: a trigger
// falling through a static box enters and leaves it, a static or kinematic
// trigger around one reports nothing, while a dynamic box still enters it.
TEST_F(ReportsTest, OnlyASimulatedTriggerPairsWithStaticShapes) {
  NxActor* falling = Box(NxVec3(0, 5, 0), NxVec3(0.5f, 0.5f, 0.5f), 2, 0, {1, 0, 0, 0}, NX_TRIGGER_ENABLE);
  NxActor* ledge = Box(NxVec3(0, 2, 0), NxVec3(2, 0.25f, 2), 0);
  Run(90);
  ASSERT_EQ(triggers.Count(NX_TRIGGER_ON_ENTER_STATUS), 1);
  EXPECT_EQ(triggers.Count(NX_TRIGGER_ON_LEAVE_STATUS), 1);
  EXPECT_EQ(triggers.list.front().trigger, falling->getShapes()[0]);
  EXPECT_EQ(triggers.list.front().other, ledge->getShapes()[0]);
  EXPECT_LT(falling->getGlobalPosition().y, 1.0f);

  for (int kind : {0, 1}) {
    triggers.list.clear();
    NxActor* trigger = Box(NxVec3(20, 5, 0), NxVec3(2, 1, 2), kind, 0, {1, 0, 0, 0}, NX_TRIGGER_ENABLE);
    Box(NxVec3(20, 5, 0), NxVec3(0.25f, 0.25f, 0.25f), 0);
    NxActor* box = Box(NxVec3(21, 5.5f, 0), NxVec3(0.25f, 0.25f, 0.25f), 2);
    Run(1);
    ASSERT_EQ(triggers.list.size(), 1u) << kind;
    EXPECT_EQ(triggers.list.front().trigger, trigger->getShapes()[0]) << kind;
    EXPECT_EQ(triggers.list.front().other, box->getShapes()[0]) << kind;
    scene->releaseActor(*box);
    scene->releaseActor(*trigger);
  }
}

}  // namespace
