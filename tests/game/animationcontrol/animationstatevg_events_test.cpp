// AnimationStateVG's event members: the run-time queries, the event lookup
// that makes a missing event, the play order of the event children, the
// play-position source lookup, the inverse mapping through a source and the
// damage pose chosen from an impact.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kernel/scenegraph/node.h"
#include "tests/game/animationcontrol/graphnodefixture.h"
#include "tests/game/libraries/librarycalls.h"

namespace stateeventstest {

// AnimationStateVG's private functions.
enum Member {
  // These numbers select the function that CallScriptMember runs. They must match the script's
  // member positions, and a wrong one still compiles.
  kAutoCalcDamagePoseMember = 40,
  kFindMapperMember = 42,
  kFindEventMember = 43,
  kInvMapMember = 44,
  kRemapEventOrderMember = 47,
};
// Two separate numberings: kPlayPos and kEnterState are values of m_ieventtype, while kImpact is a
// value of m_iAnimationEvent.
const int32_t kPlayPos = 0;
const int32_t kEnterState = 1;
const int32_t kImpact = 4;
// Used to count how often a play-position source is asked, which shows the number of search steps.
const char* const kGetPlayPos = "command_get_playpos(number,number):number";

// Helpers for building events and for calling the state's members, some by message with value
// cells and others directly by member number.
class StateEventsTest : public GraphNodeFixture {
public:
  // With a null parent the event is no child of the state; it then counts in the run-time queries
  // only once Register has passed it over.
  Entity* Event(Entity* parent, const char* name, int32_t type, int32_t id, float at) {
    Entity* e = Under("AnimationEventVG", name, parent);
    Set(e, "m_ieventtype", type);
    Set(e, "m_iAnimationEvent", id);
    Set(e, "m_nplaypos", at);
    return e;
  }
  Entity* Folder(Entity* state) { return Game().MakeNode("Folder", "Events", CastToNodeClass(state)); }
  std::vector<Entity*> Children(Entity* parent) {
    std::vector<Entity*> out;
    for (::Node* c = CastToNodeClass(parent)->GetFirstChild(); c; c = c->GetNextSibling()) out.push_back(c);
    return out;
  }
  // Ranks count from 1 among the events with this id. The call can change the tree, because a rank
  // that is not there makes a new event.
  Entity* FindEvent(Entity* state, int32_t id, int32_t rank) {
    return CallScriptMember<EntityRef>(state, kFindEventMember, id, rank).Get();
  }
  float GetEventPlaypos(Entity* state, int32_t id, int32_t rank) {
    // Cell 0 is the result, and the id and rank follow in cells 1 and 2.
    ValueCell cells[4] = {};
    CellTraits<int32_t>::Write(cells + 1, id);
    CellTraits<int32_t>::Write(cells + 2, rank);
    EXPECT_TRUE(Kit().Send(state, "command_get_event_playpos(integer,integer):number", cells));
    return CellTraits<float>::Read(cells);
  }
  int32_t GetEventIndex(Entity* state, int32_t id, float at) {
    ValueCell cells[4] = {};
    CellTraits<int32_t>::Write(cells + 1, id);
    CellTraits<float>::Write(cells + 2, at);
    EXPECT_TRUE(Kit().Send(state, "command_get_event_index(integer,number):integer", cells));
    return CellTraits<int32_t>::Read(cells);
  }
  // The order of these calls is the list order that the rank queries follow; play positions do not
  // sort it.
  void Register(Entity* state, Entity* event) { Kit().SendValues(state, "command_add_event(entity)", EntityRef(event)); }
};

TEST_F(StateEventsTest, ThePlayPositionQueriesCountOnlyPlayPositionEventsInListOrder) {
  Entity* one = Under("AnimationStateVG", "one match", nullptr);
  Register(one, Event(nullptr, "impact", kPlayPos, kImpact, 0.4f));
  // The enter-state event of the same kind comes first in the list and sits
  // at play position 0: it never counts.
  Entity* mixed = Under("AnimationStateVG", "mixed", nullptr);
  Register(mixed, Event(nullptr, "enter", kEnterState, kImpact, 0.0f));
  Register(mixed, Event(nullptr, "late", kPlayPos, kImpact, 0.7f));
  Register(mixed, Event(nullptr, "early", kPlayPos, kImpact, 0.1f));
  Entity* none = Under("AnimationStateVG", "none", nullptr);
  Register(none, Event(nullptr, "other", kPlayPos, 5, 0.3f));
  struct Case {
    Entity* state;
    int32_t rank;
    float want;
  };
  // Ranks follow the list, so late at 0.7 is rank 1 of mixed and early at 0.1 is rank 2. A rank
  // past the end answers the last match, as rank 3 of mixed gives 0.1. Ranks below 1, or no match
  // at all, give 0.
  for (const Case& c : {Case{one, 2, 0.4f}, Case{one, 1, 0.4f}, Case{one, 0, 0.0f}, Case{one, -1, 0.0f},
                        Case{none, 1, 0.0f}, Case{none, 2, 0.0f}, Case{mixed, 1, 0.7f}, Case{mixed, 2, 0.1f},
                        Case{mixed, 3, 0.1f}}) {
    EXPECT_FLOAT_EQ(c.want, GetEventPlaypos(c.state, kImpact, c.rank)) << c.state->GetName() << " rank " << c.rank;
  }
  // The index is the number of matching events at or before the position. With events at 0.7 and
  // 0.1, position 0.05 gives 0, 0.1 gives 1 and 1.0 gives 2.
  EXPECT_EQ(0, GetEventIndex(mixed, kImpact, 0.05f)) << "the enter-state event at 0 is no play-position event";
  EXPECT_EQ(1, GetEventIndex(mixed, kImpact, 0.1f)) << "at the position itself";
  EXPECT_EQ(2, GetEventIndex(mixed, kImpact, 1.0f));
  EXPECT_EQ(0, GetEventIndex(none, kImpact, 1.0f));
}

TEST_F(StateEventsTest, AMissingEventIsMadeUnderTheEventsFolderOrTheStateOnePerCall) {
  Entity* bare = Under("AnimationStateVG", "bare", nullptr);
  Entity* made = FindEvent(bare, kImpact, 1);
  ASSERT_NE(nullptr, made);
  // Without an "Events" folder the new event goes directly under the state.
  EXPECT_EQ(bare, CastToNodeClass(made)->GetParent());
  EXPECT_TRUE(made->GetType()->GetScript() && std::string("AnimationEventVG") == made->GetType()->GetScript()->GetName().CStr());
  EXPECT_EQ(kPlayPos, Get<int32_t>(made, "m_ieventtype"));
  EXPECT_FLOAT_EQ(0.0f, Get<float>(made, "m_nplaypos"));
  EXPECT_EQ(kImpact, Get<int32_t>(made, "m_iAnimationEvent"));
  EXPECT_EQ(made, FindEvent(bare, kImpact, 1)) << "found, not made again";

  // With a folder the new events go there; a criteria naming the event
  // counts as one of them (the field is read by name).
  Entity* state = Under("AnimationStateVG", "state", nullptr);
  Entity* folder = Folder(state);
  Entity* crit = Under("AnimationCriteria", "crit", state);
  Set(crit, "m_iAnimationEvent", kImpact);
  Event(folder, "other kind", kPlayPos, 5, 0.5f);
  // The criteria already fills rank 1, so this call must not make an event; the counts below
  // depend on that.
  ASSERT_EQ(crit, FindEvent(state, kImpact, 1));
  // Rank 3 with one match: each call adds one, until there are three.
  Entity* second = FindEvent(state, kImpact, 3);
  ASSERT_NE(nullptr, second);
  EXPECT_EQ(folder, CastToNodeClass(second)->GetParent());
  // The event of the other kind plus the new one. The criteria sits under the state, so it is not
  // among the folder's children.
  EXPECT_EQ(2u, Children(folder).size());
  Entity* third = FindEvent(state, kImpact, 3);
  EXPECT_NE(second, third);
  EXPECT_EQ(3u, Children(folder).size());
  // The criteria, second and third now make three matches, so rank 3 is found and the folder stops
  // growing.
  EXPECT_EQ(third, FindEvent(state, kImpact, 3));
  EXPECT_EQ(3u, Children(folder).size());
  EXPECT_EQ(second, FindEvent(state, kImpact, 2));
}

TEST_F(StateEventsTest, TheEventChildrenAreOrderedByPlayPositionThenTheOthers) {
  Entity* state = Under("AnimationStateVG", "state", nullptr);
  Entity* folder = Folder(state);
  Entity* a = Event(folder, "a", kPlayPos, kImpact, 0.5f);
  Entity* b = Event(folder, "b", kPlayPos, 5, 0.2f);
  Entity* enter = Event(folder, "enter", kEnterState, 13, 0.0f);
  Entity* c = Event(folder, "c", kPlayPos, 16, 0.5f);
  Entity* plain = Game().MakeNode("Node", "plain", CastToNodeClass(folder));
  // Placed beside the folder at position 0, where it would sort first if the state's direct
  // children were ordered too.
  Entity* outside = Event(state, "outside", kPlayPos, kImpact, 0.0f);
  CallScriptMember<void>(state, kRemapEventOrderMember);
  // The orders handed out are 1, 3, 5 and 7: b at 0.2, then a and c, both at 0.5, then enter. The
  // last one follows despite its position 0 because it is no play-position event.
  EXPECT_EQ(3, Get<int32_t>(a, "siblingOrder"));
  EXPECT_EQ(1, Get<int32_t>(b, "siblingOrder"));
  EXPECT_EQ(5, Get<int32_t>(c, "siblingOrder")) << "equal positions keep their child order";
  EXPECT_EQ(7, Get<int32_t>(enter, "siblingOrder"));
  const std::vector<Entity*> order = Children(folder);
  ASSERT_EQ(5u, order.size());
  // The first child is skipped here because it is the plain node, which is checked on its own
  // below.
  EXPECT_EQ((std::vector<Entity*>{b, a, c, enter}), std::vector<Entity*>(order.begin() + 1, order.end()))
      << "the plain node, given no order, stays first";
  EXPECT_EQ(plain, order[0]);
  EXPECT_EQ(0, Get<int32_t>(outside, "siblingOrder")) << "only the folder's children when there is a folder";
}

TEST_F(StateEventsTest, ThePlayPositionSourceIsTheFirstFoundBreadthFirst) {
  Entity* state = Under("AnimationStateVG", "state", nullptr);
  EXPECT_EQ(nullptr, CallScriptMember<EntityRef>(state, kFindMapperMember).Get());
  Entity* blend = Under("AnimationBlend", "blend", state);
  // Deep sits one level lower but under the child that was made first, so a depth-first search
  // would return it instead of shallow.
  Under("AnimationPlayPosReverse", "deep", blend);
  Entity* shallow = m_kit->Make("AnimationPlayPosSequencer", "shallow", "PropertySequenceNode", CastToNodeClass(state));
  EXPECT_EQ(shallow, CallScriptMember<EntityRef>(state, kFindMapperMember).Get());
}

TEST_F(StateEventsTest, TheInverseMappingWithoutASourceIsThePositionAndWithOneHalvesAtMost21Times) {
  Entity* state = Under("AnimationStateVG", "state", nullptr);
  Entity* slot = Slot("slot", state);
  struct Case {
    float wanted, want;
  };
  // Without a source the position maps to itself, held within 0 to 1: -0.2 gives 0 and 1.5 gives
  // 1.
  for (const Case& c : {Case{0.3f, 0.3f}, Case{0.7123f, 0.7123f}, Case{0.5f, 0.5f}, Case{1e-6f, 0.0f}, Case{5e-7f, 0.0f},
                        Case{-0.2f, 0.0f}, Case{0.999999f, 1.0f}, Case{0.9999995f, 1.0f}, Case{1.5f, 1.0f}}) {
    EXPECT_NEAR(c.want, CallScriptMember<float>(state, kInvMapMember, c.wanted, EntityRef(slot), EntityRef()), 1e-6f)
        << c.wanted;
  }
  // A sequencer without a sequence answers its value whatever it is asked:
  // the halving never meets 0.3 and stops after 21 halvings (22 questions),
  // just below 1.
  Entity* sequencer = m_kit->Make("AnimationPlayPosSequencer", "sequencer", "PropertySequenceNode", CastToNodeClass(state));
  Set(sequencer, "_nValue", 0.2f);
  // The search starts at 0.5 and the constant 0.2 is below 0.3, so it keeps moving up: 0.75, 0.875
  // and so on. After n halvings it stands at 1 - 0.5 / 2^n, and 2^21 is 2097152.
  const float stuck = CallScriptMember<float>(state, kInvMapMember, 0.3f, EntityRef(slot), EntityRef(sequencer));
  EXPECT_EQ(22, Kit().CountReceived(sequencer, kGetPlayPos));
  EXPECT_NEAR(1.0f - 0.5f / 2097152.0f, stuck, 1e-7f);
  // Met at once: one question.
  const float met = CallScriptMember<float>(state, kInvMapMember, 0.2f, EntityRef(slot), EntityRef(sequencer));
  // The count runs on from the 22 above, so 23 means a single new question. The first guess, 0.5,
  // is then the answer.
  EXPECT_EQ(23, Kit().CountReceived(sequencer, kGetPlayPos));
  EXPECT_FLOAT_EQ(0.5f, met);
  // A value above the wanted one walks down.
  Set(sequencer, "_nValue", 0.9f);
  // The mirror image: 0.9 is always above 0.3, so the guesses go 0.5, 0.25, 0.125 and end at 0.5 /
  // 2^21.
  EXPECT_NEAR(0.5f / 2097152.0f, CallScriptMember<float>(state, kInvMapMember, 0.3f, EntityRef(slot), EntityRef(sequencer)), 1e-7f);
}

TEST_F(StateEventsTest, TheDamagePoseComesFromTheImpactHeightAndSideUnlessOneIsSet) {
  Entity* state = Under("AnimationStateVG", "state", nullptr);
  struct Case {
    float height, x;
    int32_t old, want;
  };
  // A height above 0.3 gives poses 1 to 3, and 0.3 or less gives 4 to 6. Within each three, x
  // above 0.2 takes the first, x below -0.2 the third and the rest the middle one. The limits
  // themselves fall to the lower or middle side, so 0.31 with 0.2 gives 2. A nonzero old pose,
  // even a negative one, is returned unchanged.
  for (const Case& c : {Case{0.31f, 0.2f, 0, 2}, Case{0.3f, -0.3f, 0, 6}, Case{0.31f, 0.21f, 0, 1}, Case{0.5f, -0.21f, 0, 3},
                        Case{0.3f, 0.3f, 0, 4}, Case{-1.0f, 0.0f, 0, 5}, Case{0.3f, -0.2f, 0, 5}, Case{0.9f, 0.9f, 17, 17},
                        Case{0.0f, 0.0f, -3, -3}}) {
    // The heavy flag must make no difference, so each case is run with both values.
    for (bool heavy : {false, true}) {
      // The height is the y of the first vector and the side is the x of the second. The other
      // vector holds 0 in each of these places, so reading the wrong one would change the pose.
      EXPECT_EQ(c.want, CallScriptMember<int32_t>(state, kAutoCalcDamagePoseMember, Vector(0.0f, c.height, 1.0f),
                                                  Vector(c.x, 0.0f, 1.0f), heavy, c.old))
          << c.height << " " << c.x << " " << c.old << " heavy " << heavy;
    }
  }
}

}  // namespace stateeventstest
