// AnimationTransition and AnimationTransitionVG: the registration, the
// registration with the owning state or group, the target's criteria taken
// over at external initialisation, the sorted sync-marker lists and the
// editor view.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "game/animationcontrol/animationtransition_qrx.h"
#include "kernel/script/runtime/script.h"
#include "tests/game/animationcontrol/animationfixture.h"
#include "tests/support/gameflowdoubles.h"
#include "tests/support/registrationcheck.h"

namespace {

// Builds transitions as entities, sets their properties by name, drives them with messages and
// reads the resulting lists back. SetMarker writes authored local and remote pairs;
// initialize_local or the editor hook turns them into the sorted lists that Numbers converts for
// comparison. Under builds small graphs for the walk up to the owning node, and Names flattens the
// entity lists found there. Properties have to be set before the message that consumes them,
// because the lists are derived when that message is handled. The expected registration tables in
// the middle are shared, the variant's being the base's rows with additions.
class TransitionTest : public AnimationFixture {
public:
  void RegisterExtraModules() override { gameflowdoubles::UseLevelSceneCtrl(Game()); }

  // A null parent is passed on as nullptr without going through CastToNodeClass, which makes the
  // entity the root of a test's graph.
  Entity* Under(const char* script, const char* name, Entity* parent) {
    return Game().Make(script, name, "Node", parent ? CastToNodeClass(parent) : nullptr);
  }
  // Sending the message by hand lets a test set properties first, choose the order among siblings
  // and start one entity twice.
  void Start(Entity* e) { Kit().Send(e, "initialize_local"); }
  // An entry without an entity becomes "null" instead of being dropped, so both the count and the
  // positions stay visible in a failed comparison.
  std::vector<std::string> Names(const ScriptList<EntityRef>& list) {
    std::vector<std::string> names;
    for (int32_t i = 0; i < list.Size(); ++i) names.push_back(list[i].Get().Get() ? list[i].Get().Get()->GetName() : "null");
    return names;
  }
  // The copy lets whole lists be compared with EXPECT_EQ, which is exact on floats. That suits
  // these tests because sorting only moves the authored values and computes no new ones.
  static std::vector<float> Numbers(const ScriptList<float>& list) {
    std::vector<float> out;
    for (int32_t i = 0; i < list.Size(); ++i) out.push_back(list[i].Get());
    return out;
  }
  // Marker numbers start at 1, so k runs from 1 to 8 and Local(1) gives "m_nsupersynclocal1".
  static std::string Local(int k) { return "m_nsupersynclocal" + std::to_string(k); }
  static std::string Remote(int k) { return "m_nsupersyncremote" + std::to_string(k); }
  void SetMarker(Entity* t, int k, float local, float remote) {
    Set(t, Local(k).c_str(), local);
    Set(t, Remote(k).c_str(), remote);
  }
  // The instances' enabled flags after the editor hook ran over them.
  std::map<std::string, bool> Filter(Entity* e, const std::vector<std::string>& names,
                                     const std::vector<std::string>& engine = {}) {
    ScriptFunctionLocal<ScriptList<ScriptPropertyInstance>> list;
    for (const std::string& name : names) {
      ScriptFunctionLocal<ScriptPropertyInstance> instance;
      instance.Get().propertyname() = ScriptText(name.c_str());
      // Each row goes in enabled, so a false afterwards must come from the hook, and a true means
      // the hook kept it shown or left it alone.
      instance.Get().enabled() = true;
      list.Get().PushBack(instance.Get());
    }
    for (const std::string& name : engine) {
      ScriptFunctionLocal<ScriptPropertyInstance> instance;
      instance.Get().propertyname() = ScriptText(name.c_str());
      // Rows from the second argument differ only in this flag, which marks them as the engine's
      // own properties rather than the script's.
      instance.Get().engineproperty() = true;
      instance.Get().enabled() = true;
      list.Get().PushBack(instance.Get());
    }
    // The hook edits the rows of the list it is handed, so the result is read from the same list
    // after the call.
    Kit().SendValues(e, "FilterExposedProperties(list(propertyinstance))", list.Get());
    std::map<std::string, bool> out;
    for (int32_t i = 0; i < list.Get().Size(); ++i) {
      ScriptPropertyInstance p = list.Get()[i].Get();
      out[p.propertyname().Get().CStr()] = p.enabled().Get();
    }
    // Look up only names that were passed in: operator[] on the returned map inserts false for a
    // missing name, which reads the same as a hidden property.
    return out;
  }
};

std::vector<ExpectedProperty> TransitionProperties() {
  std::vector<ExpectedProperty> p = {
      {"m_iAnimationSystemType", "integer", "4", nullptr, 3, 0x294067e5u},
      {"m_eCriteriaList", "list(Entity)", nullptr, nullptr, 3, 0xb17ad901u},
      {"m_eToState", "Entity", nullptr, "control=entityref|mode=rel|caption=Transition to state", 3, 0xd8beb470u},
      {"m_tFallback", "truth", "false", "control=truth|caption=Fallback transition?", 3, 0x6ed6aa4du},
      {"m_tOverrideEaseIn", "truth", "false", "control=truth|caption=Override Ease In?", 3, 0x1a6a9fceu},
      {"m_neaseinduration", "number", "0.000000", "control=slider|min=0.0|max=2.0|caption=Ease In Duration", 3, 0xc457385cu},
      {"m_tOverridePlayPos", "truth", "false", "control=truth|caption=Override Start PlayPos?", 3, 0x48ea1c56u},
      {"m_nplaypos", "number", "0.000000", "control=slider|min=0.0|max=1.0|caption=Start PlayPos", 3, 0x02865508u},
      {"m_tSuperSyncPos", "truth", "false", "control=truth|caption=Sync PlayPos?", 3, 0xa59f1057u},
  };
  // Both id arrays are indexed by marker number minus one, so kLocalIds[1] belongs to
  // m_nsupersynclocal2.
  static const uint32_t kLocalIds[] = {0xee2a40a0u, 0xee2a4060u, 0xee2a40e0u, 0xee2a4000u,
                                       0xee2a4080u, 0xee2a4040u, 0xee2a40c0u, 0xee2a4030u};
  static const uint32_t kRemoteIds[] = {0x4cadfb2bu, 0x4cadfbebu, 0x4cadfb6bu, 0x4cadfb8bu,
                                        0x4cadfb0bu, 0x4cadfbcbu, 0x4cadfb4bu, 0x4cadfbbbu};
  static std::vector<std::string> texts;
  texts.clear();
  texts.reserve(32);
  for (int k = 1; k <= 8; ++k) {
    texts.push_back("m_nsupersynclocal" + std::to_string(k));
    texts.push_back("control=slider|min=0.0|max=1.0|caption=Sync marker " + std::to_string(k) + " (local)");
    texts.push_back("m_nsupersyncremote" + std::to_string(k));
    texts.push_back("control=slider|min=0.0|max=1.0|caption=Sync marker " + std::to_string(k) + " (remote)");
  }
  // Each marker owns four consecutive strings: local name, local descriptor, remote name, remote
  // descriptor. For k = 1 these are texts[4] to texts[7], which describe marker 2. Rows are added
  // only after all 32 strings are in place, as they take pointers into them.
  for (int k = 0; k < 8; ++k) {
    p.push_back({texts[4 * k].c_str(), "number", "-1.000000", texts[4 * k + 1].c_str(), 3, kLocalIds[k]});
    p.push_back({texts[4 * k + 2].c_str(), "number", "-1.000000", texts[4 * k + 3].c_str(), 3, kRemoteIds[k]});
  }
  p.push_back({"m_nSuperSyncLocal", "list(number)", nullptr, nullptr, 3, 0x381c10c0u});
  p.push_back({"m_nSuperSyncRemote", "list(number)", nullptr, nullptr, 3, 0x1d3171a6u});
  p.push_back({"m_nSuperSyncMin", "number", nullptr, nullptr, 3, 0x52340773u});
  p.push_back({"m_nSuperSyncMax", "number", nullptr, nullptr, 3, 0x5234171bu});
  p.push_back({"m_eEventList", "list(Entity)", nullptr, nullptr, 3, 0xdfc5d866u});
  return p;
}

// The order matters beyond this table: the variant's table below reaches _root by its index, 2, so
// a member inserted ahead of it means changing that index too.
std::vector<ExpectedMember> TransitionMembers() {
  return {
      {"UpdateSuperSync", EXPECT_FUNCTION, 1, {}},
      {"BubbleSort", EXPECT_FUNCTION, 1,
       {"nList:list(number)", "nMirrorList:list(number)", "tbubble:truth", "ileft:integer", "i:integer", "n:number"}},
      {"_root", EXPECT_ROOT, 3, {"e:Entity", "_forinlistvarindex0_:integer", "i:integer"}},
      {"command_add_event(eEvent:entity)", EXPECT_HANDLER, 3, {"eEvent:Entity"}, 2, 0x1002e93cu},
      {"initialize_local", EXPECT_HANDLER, 3, {}, 2, 0x7cdedb82u},
      {"initialize_external", EXPECT_HANDLER, 3, {}, 2, 0x2ae98f9bu},
      {"command_add_criteria(eCriteria:entity)", EXPECT_HANDLER, 3, {"eCriteria:Entity"}, 2, 0xdbb5a886u},
      {"AddToClosestState", EXPECT_FUNCTION, 1, {"e:Entity"}},
      {"Init", EXPECT_FUNCTION, 1, {}},
      {"FilterExposedProperties(p:list(propertyinstance))", EXPECT_HANDLER, 3, {"p:list(PropertyInstance)"}, 2, 0x286b9e96u},
  };
}

// The number is the module's id, the same one the registration test passes to GetScriptHandle and
// CheckRegisteredModule.
REGISTRATION_TABLE(322) {
  return {{"AnimationTransition", 322, "Node", nullptr, false, false}, TransitionProperties(), TransitionMembers()};
}

// Starting from the base's rows means a change to the base is expected of the variant as well.
// Only the debug button and its handler are new.
REGISTRATION_TABLE(390) {
  std::vector<ExpectedProperty> vgProperties = TransitionProperties();
  vgProperties.push_back({"_bdebugpanel", "truth", nullptr, "control=button|name=Animation Panel|msg=button_panel|category=Vigilor", 3, 0xc7052c19u});
  std::vector<ExpectedMember> vgMembers = TransitionMembers();
  // The variant's own loop variable is added behind those of the base, so _root ends up with two
  // entries called i.
  vgMembers[2].params.push_back("i:integer");
  vgMembers.push_back({"button_panel", EXPECT_HANDLER, 3, {}, 2, 0xa769e5c7u});
  return {{"AnimationTransitionVG", 390, "Node", "AnimationTransition", false, false}, vgProperties, vgMembers};
}

TEST_F(TransitionTest, TheBaseAndTheVariantRegisterTheirVariablesAndMembers) {
  Script* base = GetScriptHandle(322);
  // A fatal check, since the root block is read through this pointer below.
  ASSERT_NE(nullptr, base);
  auto differences = CheckRegisteredModule(322);
  EXPECT_TRUE(differences.empty()) << ::testing::PrintToString(differences);
  // The expected 2 is also the zero-based place of _root in TransitionMembers.
  EXPECT_EQ(2, base->GetRootBlock());
  Script* vg = GetScriptHandle(390);
  ASSERT_NE(nullptr, vg);
  differences = CheckRegisteredModule(390);
  EXPECT_TRUE(differences.empty()) << ::testing::PrintToString(differences);
}

TEST_F(TransitionTest, SyncMarkersAreCollectedUpToTheFirstGapSortedStablyAndTheRestCleared) {
  struct Pair {
    int k;
    float local, remote;
  };
  struct Case {
    const char* name;
    bool sync;
    std::vector<Pair> markers;
    std::vector<float> local, remote;
    float min, max;  // -1: left as they were (the defaults give 0)
  };
  // In "three unsorted" the locals 0.8, 0.2, 0.5 sort to 0.2, 0.5, 0.8, and each remote travels
  // with its local, giving 0.5, 0.9, 0.1. Min and max are the ends of the sorted locals. In "a gap
  // at 2" marker 2 still holds its default of -1, so collecting stops there and marker 3 is lost
  // although it is set. Three equal locals of 0.5 must keep their remotes in the order 0.1, 0.2,
  // 0.3, which an unstable sort could break.
  const Case cases[] = {
      {"three unsorted", true, {{1, 0.8f, 0.1f}, {2, 0.2f, 0.5f}, {3, 0.5f, 0.9f}}, {0.2f, 0.5f, 0.8f}, {0.5f, 0.9f, 0.1f}, 0.2f, 0.8f},
      {"a gap at 2", true, {{1, 0.6f, 0.3f}, {3, 0.1f, 0.7f}}, {0.6f}, {0.3f}, 0.6f, 0.6f},
      {"sync off", false, {{1, 0.8f, 0.1f}, {2, 0.2f, 0.5f}}, {}, {}, -1.0f, -1.0f},
      {"0 is set", true, {{1, 0.0f, 0.4f}, {2, 0.3f, 0.6f}}, {0.0f, 0.3f}, {0.4f, 0.6f}, 0.0f, 0.3f},
      {"equal locals keep their order", true, {{1, 0.5f, 0.1f}, {2, 0.5f, 0.2f}, {3, 0.3f, 0.9f}, {4, 0.5f, 0.3f}},
       {0.3f, 0.5f, 0.5f, 0.5f}, {0.9f, 0.1f, 0.2f, 0.3f}, 0.3f, 0.5f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh entity for each case keeps the defaults of -1 in the markers that the case doesn't
    // set.
    Entity* t = Node("AnimationTransition", c.name);
    Set(t, "m_tSuperSyncPos", c.sync);
    for (const Pair& m : c.markers) SetMarker(t, m.k, m.local, m.remote);
    // Collecting, sorting and clearing all happen while this message is handled, so the switch and
    // the markers must be in place before it.
    Start(t);
    EXPECT_EQ(c.local, Numbers(Get<ScriptList<float>>(t, "m_nSuperSyncLocal")));
    EXPECT_EQ(c.remote, Numbers(Get<ScriptList<float>>(t, "m_nSuperSyncRemote")));
    // The comparison includes 0 so that the "0 is set" case, whose minimum is 0.0, is checked
    // against its own values. Only -1 selects the defaults.
    if (c.min >= 0.0f) {
      EXPECT_FLOAT_EQ(c.min, Get<float>(t, "m_nSuperSyncMin"));
      EXPECT_FLOAT_EQ(c.max, Get<float>(t, "m_nSuperSyncMax"));
    } else {
      EXPECT_FLOAT_EQ(0.0f, Get<float>(t, "m_nSuperSyncMin"));
      EXPECT_FLOAT_EQ(0.0f, Get<float>(t, "m_nSuperSyncMax"));
    }
    // Markers past the collected run are reset, on both sides.
    for (int k = static_cast<int>(c.local.size()) + 1; k <= 8; ++k) {
      // With sync off the collected run is empty, so k starts at 1 and even the two authored
      // markers must read -1. In the gap case k starts at 2, which covers the authored marker 3.
      EXPECT_FLOAT_EQ(-1.0f, Get<float>(t, Local(k).c_str())) << k;
      EXPECT_FLOAT_EQ(-1.0f, Get<float>(t, Remote(k).c_str())) << k;
    }
    // The collected markers themselves stay as authored.
    for (const Pair& m : c.markers) {
      // Markers beyond the run were reset and have been checked above, such as marker 3 in the gap
      // case. For the others, sorting must not write back: in "three unsorted" marker 1 still
      // holds 0.8 while the list begins with 0.2.
      if (m.k > static_cast<int>(c.local.size())) continue;
      EXPECT_FLOAT_EQ(m.local, Get<float>(t, Local(m.k).c_str()));
    }
  }
}

// class > state > {plain node > t1, t2}; group > t3; blend > t4; class > t5:
// a state or a group takes its transitions, other kinds first end the walk.
TEST_F(TransitionTest, ATransitionRegistersWithTheNearestGraphNodeWhenItIsAStateOrAGroup) {
  Entity* cls = Under("AnimationClass", "class", nullptr);
  Entity* state = Under("AnimationState", "state", cls);
  // A plain node without an animation script, put between t1 and the state to show that the walk
  // passes over it.
  Entity* plain = Game().MakeNode("Node", "plain", CastToNodeClass(state));
  Entity* t1 = Under("AnimationTransition", "t1", plain);
  Entity* t2 = Under("AnimationTransitionVG", "t2", state);
  Entity* group = Under("AnimationStateGroup", "group", cls);
  Entity* t3 = Under("AnimationTransition", "t3", group);
  Entity* blend = Under("AnimationBlend", "blend", state);
  Entity* t4 = Under("AnimationTransition", "t4", blend);
  Entity* t5 = Under("AnimationTransition", "t5", cls);
  // t1 is started a second time at the end. Registration doesn't look for duplicates, so the
  // state's list is expected to name it twice.
  for (Entity* t : {t1, t2, t3, t4, t5, t1}) Start(t);
  // t4 is missing here although the state is above its blend: the blend is the nearest graph node,
  // and it ends the walk without taking the transition.
  EXPECT_EQ((std::vector<std::string>{"t1", "t2", "t1"}), Names(List(state, "m_eTransitionList")));
  EXPECT_EQ((std::vector<std::string>{"t3"}), Names(List(group, "m_eTransitionList")));
  EXPECT_EQ(0, List(cls, "m_eoverridestateslist").Size());
}

TEST_F(TransitionTest, ATargetStatesCriteriaJoinTheTransitionsOwnOnceAGroupGivesNone) {
  Entity* state = Node("AnimationState", "target");
  Entity* shared = Node("AnimationCriteria", "shared");
  Entity* extra = Node("AnimationCriteria", "extra");
  // The state holds shared and extra, and the transition gets shared on its own account below, so
  // the merge meets one duplicate and one new entry.
  for (Entity* c : {shared, extra}) Kit().SendValues(state, "command_add_criteria(entity)", EntityRef(c));
  Entity* own = Node("AnimationCriteria", "own");
  Entity* t = Node("AnimationTransition", "t");
  Set(t, "m_eToState", state);
  for (Entity* c : {own, shared, own}) Kit().SendValues(t, "command_add_criteria(entity)", EntityRef(c));
  // The second own was refused by the command itself, before any merging.
  EXPECT_EQ((std::vector<std::string>{"own", "shared"}), Names(List(t, "m_eCriteriaList")));
  Kit().Send(t, "initialize_external");
  // The transition's own criteria keep their places and only extra is appended, since shared is
  // already there.
  EXPECT_EQ((std::vector<std::string>{"own", "shared", "extra"}), Names(List(t, "m_eCriteriaList")));
  Entity* group = Node("AnimationStateGroup", "group");
  // The group is given a criterion so that the empty list below shows that groups are not read,
  // rather than that there was nothing to take.
  Kit().SendValues(group, "command_add_criteria(entity)", EntityRef(Node("AnimationCriteria", "group's")));
  Entity* toGroup = Node("AnimationTransition", "to group");
  Set(toGroup, "m_eToState", group);
  Kit().Send(toGroup, "initialize_external");
  EXPECT_EQ(0, List(toGroup, "m_eCriteriaList").Size());
  // Events are kept once.
  Entity* ev = Node("AnimationEvent", "event");
  for (int i = 0; i < 2; ++i) Kit().SendValues(t, "command_add_event(entity)", EntityRef(ev));
  EXPECT_EQ((std::vector<std::string>{"event"}), Names(List(t, "m_eEventList")));
}

TEST_F(TransitionTest, TheEditorNamesTheTransitionAndShowsTheSetMarkersAndTheNextPair) {
  // The transition is never sent initialize_local here, so whatever the lists hold after Filter
  // was derived by the editor hook.
  Entity* t = Node("AnimationTransitionVG", "t");
  Set(t, "m_tSuperSyncPos", true);
  SetMarker(t, 1, 0.75f, 0.25f);
  SetMarker(t, 2, 0.25f, 0.5f);
  std::vector<std::string> names = {"m_neaseinduration", "m_nplaypos", "_bdebugpanel", "m_tfallback"};
  for (int k = 1; k <= 8; ++k) {
    names.push_back(Local(k));
    names.push_back(Remote(k));
  }
  std::map<std::string, bool> shown = Filter(t, names, {"name", "position"});
  // The hook derives the lists itself.
  EXPECT_EQ((std::vector<float>{0.25f, 0.75f}), Numbers(Get<ScriptList<float>>(t, "m_nSuperSyncLocal")));
  for (int k = 1; k <= 8; ++k) {
    // Two markers are set, so pairs 1 and 2 show along with pair 3, the next one to fill in. Pairs
    // 4 to 8 stay hidden.
    EXPECT_EQ(k <= 3, shown[Local(k)]) << k;
    EXPECT_EQ(k <= 3, shown[Remote(k)]) << k;
  }
  // Both override switches are still at their default of false, which hides the values they
  // govern.
  EXPECT_FALSE(shown["m_neaseinduration"]);
  EXPECT_FALSE(shown["m_nplaypos"]);
  EXPECT_TRUE(shown["m_tfallback"]) << "left alone";
  EXPECT_TRUE(shown["name"]);
  EXPECT_FALSE(shown["position"]);
  EXPECT_TRUE(shown["_bdebugpanel"]) << "the kit's scene is stopped";
  // No target state is set, so nothing stands between "trans to " and the space before the sync
  // range. The range shows the sorted minimum and maximum, not the markers in authored order.
  EXPECT_EQ("trans to  (sync 0.25-0.75)", Kit().TextProperty(t, "autoName"));
  // Overrides show their values; without sync no marker shows and all reset.
  Set(t, "m_tOverrideEaseIn", true);
  Set(t, "m_tOverridePlayPos", true);
  // Turning sync off is destructive once the hook runs: the authored 0.75 in marker 1 is replaced
  // by -1, as checked below, so turning it on again would not bring the markers back.
  Set(t, "m_tSuperSyncPos", false);
  shown = Filter(t, names);
  EXPECT_TRUE(shown["m_neaseinduration"]);
  EXPECT_TRUE(shown["m_nplaypos"]);
  for (int k = 1; k <= 8; ++k) EXPECT_FALSE(shown[Local(k)]) << k;
  EXPECT_FLOAT_EQ(-1.0f, Get<float>(t, "m_nsupersynclocal1"));
  EXPECT_EQ("trans to ", Kit().TextProperty(t, "autoName"));
}

}  // namespace
