// AnimationStateVG's footstep analysis on a real character: the foot-up and
// foot-down events from the feet's and toes' per-frame movement, their play
// positions (offset, wrapped, to 0.01), the sound-event fragment under the
// "Events" folder made once and reused, the affected fragments and their
// save, and the rig deleted on every way out.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "tests/game/animationcontrol/stateanalysisfixture.h"

namespace statefootsteptest {

const int32_t kLeftFootUp = 44;
const int32_t kLeftFootDown = 6;
const int32_t kRightFootUp = 43;
const int32_t kRightFootDown = 40;
const char* const kFragmentPath = "/QRX/Production/Fragments/GameEssentials/CharacterAnimation/SoundEvents/SE_walk.fragment";
// FindDescendant, IsFootStep, ClearFootStepEvents, FindFragment.
enum Member { kFindDescendantMember = 31, kIsFootStepMember = 32, kFindFragmentMember = 34 };

// A point that moves 0.1 forward on each step from frame i to i + 1 for i
// in one of the spans, and rests otherwise.
StateAnalysisFixture::Path Steps(float x, std::vector<std::pair<int, int>> spans) {
  return [x, spans](int f) {
    float z = 0.0f;
    for (int i = 0; i < f; ++i) {
      for (const auto& s : spans) z += (i >= s.first && i < s.second) ? 0.1f : 0.0f;
    }
    return Vector(x, 0.0f, z);
  };
}

using Placed = std::vector<std::pair<int32_t, float>>;

class StateFootstepTest : public StateAnalysisFixture {
public:
  void SetUp() override {
    StateAnalysisFixture::SetUp();
    // The left foot lifts at frames 5 and 28, its toe lands at 10; the right
    // foot moves from the first frame (no lift there) and again on the last
    // step (a lift at 29), its toe lands at 15.
    ASSERT_TRUE(Clip("/anims/walk.animation", 30.0f, 1.0f,
                     {At(Vector(0.0f, 0.0f, 0.0f)), At(Vector(0.0f, 1.0f, 0.0f)), Steps(-0.2f, {{5, 9}, {28, 30}}),
                      Steps(-0.2f, {{6, 10}}), Steps(0.2f, {{0, 8}, {29, 30}}), Steps(0.2f, {{11, 15}})}));
    Play("/anims/walk.animation");
    Set(m_state, "m_eAutoFootsteps", m_slot);
    FragmentFile(kFragmentPath);
  }
  void Button() { ASSERT_TRUE(Kit().Send(m_state, "button_footstep_analyze")); }
  Entity* FindChild(Entity* parent, const char* name) {
    for (Entity* c : Children(parent)) {
      if (std::string(c->GetName()) == name) return c;
    }
    return nullptr;
  }
  static bool IsEventVG(Entity* e) {
    return e->GetType()->GetScript() && std::string(e->GetType()->GetScript()->GetName().CStr()) == "AnimationEventVG";
  }
  // The events under the fragment, in child order.
  Placed Events(Entity* fragment) {
    Placed out;
    for (Entity* c : Children(fragment)) {
      if (!IsEventVG(c)) continue;
      EXPECT_EQ(0, Get<int32_t>(c, "m_ieventtype"));
      out.push_back({Get<int32_t>(c, "m_iAnimationEvent"), Get<float>(c, "m_nplaypos")});
    }
    return out;
  }
  std::vector<Entity*> Affected() { return ToVector(List(m_state, "_eAffectedFragmentsSet")); }
  static std::vector<Entity*> ToVector(const ScriptList<EntityRef>& list) {
    std::vector<Entity*> out;
    for (int32_t i = 0; i < list.Size(); ++i) out.push_back(list[i].Get().Get());
    return out;
  }
  void ExpectPlaced(const Placed& want, const Placed& got, const char* what) {
    ASSERT_EQ(want.size(), got.size()) << what;
    for (size_t i = 0; i < want.size(); ++i) {
      EXPECT_EQ(want[i].first, got[i].first) << what << " #" << i;
      EXPECT_NEAR(want[i].second, got[i].second, 1e-6f) << what << " #" << i;
    }
  }
};

TEST_F(StateFootstepTest, TheButtonPlacesTheStepsInANewFragmentUnderANewFolderAndSavesIt) {
  Button();
  Entity* folder = FindChild(m_state, "Events");
  ASSERT_NE(nullptr, folder);
  ASSERT_EQ(1u, Children(folder).size());
  Entity* fragment = Children(folder)[0];
  EXPECT_EQ(kFragmentPath, Kit().TextProperty(fragment, "assetName"));
  // Frames 1 to 29 only; 1 s at 30 frames a second gives 30 speeds (the
  // last step, 29 to 30, lifts the right foot at 29).
  ExpectPlaced({{kLeftFootUp, 0.17f}, {kLeftFootDown, 0.33f}, {kRightFootDown, 0.5f}, {kLeftFootUp, 0.93f}, {kRightFootUp, 0.97f}},
               Events(fragment), "first run");
  // The state sits in no fragment: the scene root stands for it, and is
  // not saved; the new fragment is.
  Entity* root = reinterpret_cast<Entity*>(Game().Scene());
  EXPECT_EQ((std::vector<Entity*>{root, fragment}), Affected());
  EXPECT_EQ(1, Kit().CountReceived(fragment, "Save"));
  EXPECT_EQ(0, Kit().CountReceived(root, "Save"));
  EXPECT_EQ(0, CharactersInScene());

  // Again: one set of steps; another kind of event and an event of the
  // base type on a foot id stay; the set is never cleared.
  Entity* other = Keep(Under("AnimationEventVG", "branch", fragment));
  Set(other, "m_iAnimationEvent", 5);
  Set(other, "m_ieventtype", 0);
  Set(other, "m_nplaypos", 0.0f);
  Entity* base = Keep(Under("AnimationEvent", "base", fragment));
  Set(base, "m_iAnimationEvent", kLeftFootUp);
  Button();
  EXPECT_EQ(1u, Children(folder).size());
  const Placed again = Events(fragment);
  EXPECT_EQ(6u, again.size());
  EXPECT_EQ(1, std::count(again.begin(), again.end(), std::make_pair(5, 0.0f)));
  EXPECT_NE(nullptr, FindChild(fragment, "base"));
  EXPECT_EQ((std::vector<Entity*>{root, fragment}), Affected());
  EXPECT_EQ(2, Kit().CountReceived(fragment, "Save"));
}

TEST_F(StateFootstepTest, PositionsAreOffsetWrappedAndTakenToTheNearestHundredth) {
  struct Case {
    float offset;
    Placed want;
  };
  const Case cases[] = {
      {0.75f, {{kLeftFootUp, 0.92f}, {kLeftFootDown, 0.08f}, {kRightFootDown, 0.25f}, {kLeftFootUp, 0.68f}, {kRightFootUp, 0.72f}}},
      {0.0027f, {{kLeftFootUp, 0.17f}, {kLeftFootDown, 0.34f}, {kRightFootDown, 0.5f}, {kLeftFootUp, 0.94f}, {kRightFootUp, 0.97f}}},
  };
  for (const Case& c : cases) {
    Set(m_slot, "m_nOffset", c.offset);
    OwnedList<EntityRef> set;
    Kit().SendValues(m_state, "command_footstep_analyze(list(entity))", set.Get());
    Entity* folder = FindChild(m_state, "Events");
    ASSERT_NE(nullptr, folder);
    ExpectPlaced(c.want, Events(Children(folder)[0]), ("offset " + std::to_string(c.offset)).c_str());
    EXPECT_EQ(0u, Affected().size()) << "the class's set, not the state's";
  }
}

TEST_F(StateFootstepTest, AnExistingFolderAndFragmentAreReusedAndOnlyTheFragmentJoinsTheSet) {
  Entity* holder = Keep(Game().MakeNode("FragmentNode", "holder", Root()));
  CastToNodeClass(m_class)->SetParent(CastToNodeClass(holder));
  Entity* folder = Keep(Game().MakeNode("Folder", "Events", CastToNodeClass(m_state)));
  Entity* decoy = Keep(Game().MakeNode("Node", "not a fragment", CastToNodeClass(folder)));
  Entity* fragment = Keep(Game().MakeNode("FragmentNode", "sounds", CastToNodeClass(folder)));
  Set(fragment, "assetName", ScriptText(kFragmentPath));
  OwnedList<EntityRef> set;
  Kit().SendValues(m_state, "command_footstep_analyze(list(entity))", set.Get());
  EXPECT_EQ((std::vector<Entity*>{decoy, fragment}), Children(folder));
  EXPECT_EQ(5u, Events(fragment).size());
  EXPECT_EQ(std::vector<Entity*>{fragment}, ToVector(set.Get()));
  EXPECT_EQ(holder, CallScriptMember<EntityRef>(m_state, kFindFragmentMember, EntityRef(m_state)).Get());
  EXPECT_EQ(fragment, CallScriptMember<EntityRef>(m_state, kFindFragmentMember, EntityRef(fragment)).Get());
}

TEST_F(StateFootstepTest, AMissingBoneSlotOrReferenceCharacterChangesNothing) {
  UseModel(kFootlessModel);
  Button();
  EXPECT_EQ(nullptr, FindChild(m_state, "Events"));
  EXPECT_EQ(0u, Affected().size());
  EXPECT_EQ(0, CharactersInScene()) << "the rig is deleted";
  UseModel(kModel);
  Set(m_class, "m_iclassid", 9);
  Button();
  EXPECT_EQ(nullptr, FindChild(m_state, "Events"));
  Set(m_class, "m_iclassid", kClassId);
  Set(m_state, "m_eAutoFootsteps", static_cast<Entity*>(nullptr));
  Button();
  EXPECT_EQ(nullptr, FindChild(m_state, "Events"));
  EXPECT_EQ(0u, Affected().size());
  EXPECT_EQ(0, CharactersInScene());
}

// A clip shorter than two frames: the folder and fragment are still made,
// nothing is placed.
TEST_F(StateFootstepTest, AOneFrameClipMakesTheFragmentButPlacesNothing) {
  ASSERT_TRUE(Clip("/anims/blink.animation", 30.0f, 1.0f / 30.0f,
                   {At(Vector(0.0f, 0.0f, 0.0f)), At(Vector(0.0f, 1.0f, 0.0f)), Steps(0.0f, {{0, 1}}), Steps(0.0f, {{0, 1}}),
                    Steps(0.0f, {{0, 1}}), Steps(0.0f, {{0, 1}})}));
  Play("/anims/blink.animation");
  FragmentFile("/QRX/Production/Fragments/GameEssentials/CharacterAnimation/SoundEvents/SE_blink.fragment");
  Button();
  Entity* folder = FindChild(m_state, "Events");
  ASSERT_NE(nullptr, folder);
  ASSERT_EQ(1u, Children(folder).size());
  EXPECT_EQ(0u, Events(Children(folder)[0]).size());
}

TEST_F(StateFootstepTest, OnlyExactAnimationEventVGFootEventsAreFootstepsAndDescendantsAreFoundDepthFirst) {
  struct Case {
    const char* script;
    int32_t id;
    bool footstep;
  };
  for (const Case& c : {Case{"AnimationEventVG", 44, true}, Case{"AnimationEventVG", 6, true}, Case{"AnimationEventVG", 43, true},
                        Case{"AnimationEventVG", 40, true}, Case{"AnimationEventVG", 5, false}, Case{"AnimationEvent", 44, false},
                        Case{"AnimationCriteria", 6, false}}) {
    Entity* e = Keep(Under(c.script, "e", nullptr));
    Set(e, "m_iAnimationEvent", c.id);
    EXPECT_EQ(c.footstep, CallScriptMember<bool>(m_state, kIsFootStepMember, EntityRef(e))) << c.script << " " << c.id;
  }
  // The node itself first, then its children depth first.
  struct Found {
    Entity* from;
    int32_t kind;
    Entity* want;
  };
  for (const Found& c : {Found{m_class, 2, m_slot}, Found{m_class, 3, m_state}, Found{m_class, 5, m_class},
                         Found{m_slot, 2, m_slot}, Found{m_class, 8, nullptr}}) {
    EXPECT_EQ(c.want, CallScriptMember<EntityRef>(m_state, kFindDescendantMember, EntityRef(c.from), c.kind).Get()) << c.kind;
  }
}

}  // namespace statefootsteptest
