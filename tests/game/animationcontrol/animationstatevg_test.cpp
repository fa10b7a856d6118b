// AnimationStateVG: the registration over AnimationState's, the animation
// type from the state's and its groups' criteria, the heavy-attack and
// upper-pose flags, the branch lists, the event queries and the editor view
// (idle times, the visibility rules, the attack flag without a single slot,
// the panel button).
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "game/animationcontrol/animationlib_qrx.h"
#include "kernel/scenegraph/scenenode.h"
#include "kernel/script/runtime/script.h"
#include "tests/game/animationcontrol/animationstatetables.h"
#include "tests/game/animationcontrol/graphnodefixture.h"
#include "tests/support/registrationcheck.h"

namespace {

// ANIMATION_CRITERIA kinds and CONTROL_ACTION_TYPES used below.
const int32_t kValue = 0;
const int32_t kAction = 1;
const int32_t kEnum = 2;
const int32_t kPunch = 0;
const int32_t kHeavyPunch = 7;
const int32_t kBlock = 20;

// Shared helpers for the AnimationStateVG cases: nodes are built, their fields set through Set,
// and messages sent through Kit(); results are read back from the state's own fields. Only nodes
// handed to Keep take part in StartScene. Cases that don't use it send initialize_external to a
// single state themselves, which is why many of them never call Keep.
class StateVGTest : public GraphNodeFixture {
public:
  // Builds one criterion under a state or a group, but does not enter it in m_scene, so callers
  // that rely on StartScene wrap the call in Keep. The defaults are not neutral: action 0 is
  // kPunch, so a criterion of kind kValue still carries a punch action that must be ignored
  // because of its kind.
  Entity* Criterion(Entity* parent, const char* name, int32_t kind, int32_t action = 0, int32_t enumValue = 0, int32_t enumeration = 0) {
    Entity* c = Under("AnimationCriteria", name, parent);
    Set(c, "m_ianimationcriteria", kind);
    Set(c, "m_ianimationaction", action);
    Set(c, "m_ianimationenumvalue", enumValue);
    Set(c, "m_ianimationenum", enumeration);
    return c;
  }
  // Every node in creation order: local initialisation, then external.
  Entity* Keep(Entity* e) {
    // Insertion order is the order in which StartScene sends its messages, so a parent should be
    // kept before its children.
    m_scene.push_back(e);
    return e;
  }
  void StartScene() {
    // Two full passes rather than two messages per node: every kept node has had initialize_local
    // before the first initialize_external goes out. Merging the loops would let an early state
    // run its external set-up while later nodes had not had their local one.
    for (Entity* e : m_scene) Kit().Send(e, "initialize_local");
    for (Entity* e : m_scene) Kit().Send(e, "initialize_external");
  }
  int32_t AnimationType(Entity* state) { return Get<int32_t>(state, "m_ianimationtype"); }
  // Asks the state to work out its type on demand, where AnimationType reads the value stored in
  // the field. Comparing both catches a stored type that differs from the calculation.
  int32_t DebugType(Entity* state) {
    ValueCell cells[2] = {};
    // EXPECT and not ASSERT, because googletest's ASSERT macros return without a value and so
    // cannot be used in a function that returns one.
    EXPECT_TRUE(Kit().Send(state, "command_debug_determine_animation_type:integer", cells));
    // The handler takes no arguments, and its integer result is read from the start of the cell
    // array.
    return CellTraits<int32_t>::Read(cells);
  }
  // Turns the nested entity lists into lists of names, so that a case can compare the whole
  // structure with one EXPECT_EQ and a failure prints readable names.
  std::vector<std::vector<std::string>> Branches(Entity* state) {
    std::vector<std::vector<std::string>> out;
    const ScriptList<ScriptList<EntityRef>> lists = Get<ScriptList<ScriptList<EntityRef>>>(state, "m_eBranchTransitionList");
    for (int32_t k = 0; k < lists.Size(); ++k) {
      // The inner vector is added before its entries are read, so an empty branch still appears as
      // {}. A state with two empty branches therefore gives {{}, {}} and not an empty result.
      out.emplace_back();
      const ScriptList<EntityRef> entry = lists[k].Get();
      // Each name is read straight through the reference, so every listed transition must still
      // exist when this is called.
      for (int32_t n = 0; n < entry.Size(); ++n) out.back().push_back(entry[n].Get().Get()->GetName());
    }
    return out;
  }
  // The editor's rows: name, category, subcategory; what the hook leaves.
  struct Row {
    const char* name;
    const char* category;
    const char* subcategory;
  };
  // Plays the editor's part: it fills a property list, sends it through the state's filter hook
  // and returns for each name the pair {enabled, readonly}. The hook also corrects fields on the
  // state itself, such as the idle times and the attack flag, so some cases call it with no rows
  // just for that effect. Results are keyed by name, so two rows of the same name would collapse
  // into one.
  std::map<std::string, std::pair<bool, bool>> Refresh(Entity* state, const std::vector<Row>& rows) {
    ScriptFunctionLocal<ScriptList<ScriptPropertyInstance>> list;
    for (const Row& row : rows) {
      ScriptFunctionLocal<ScriptPropertyInstance> instance;
      instance->propertyname() = ScriptText(row.name);
      instance->category() = ScriptText(row.category);
      instance->subcategory() = ScriptText(row.subcategory);
      // Each row goes in enabled, so a false that comes back can only be the hook's doing.
      instance->enabled() = true;
      list.Get().PushBack(instance.Get());
    }
    Kit().SendValues(state, "FilterExposedProperties(list(propertyinstance))", list.Get());
    std::map<std::string, std::pair<bool, bool>> out;
    for (int32_t i = 0; i < list.Get().Size(); ++i) {
      // Read from the same list that was sent, since the hook reports its decisions by changing
      // the list's entries.
      const ScriptPropertyInstance r = list.Get()[i];
      out[r.propertyname().Get().CStr()] = {r.enabled(), r.readonly()};
    }
    return out;
  }
  // The index operator adds {false, false} for a missing name, so a row that the hook took out of
  // the list would count as hidden, just like a disabled one.
  bool Shown(Entity* state, const Row& row) { return Refresh(state, {row})[row.name].first; }
  Entity* AnimSlot(const char* name, Entity* parent) { return Game().MakeNode("AnimSlot", name, CastToNodeClass(parent)); }
  // The kit's scene starts stopped; once played it does not stop again.
  bool Stopped() { return Game().Scene()->GetPlayMode() == 1; }
  // A one-way step within a case: whatever depends on the stopped scene has to be checked before
  // this is called.
  void Play() { Game().Scene()->StartPlay(); }

  // Filled by Keep and walked by StartScene; nodes made without Keep are absent and get no set-up
  // message from it.
  std::vector<Entity*> m_scene;
};

// The properties the variant adds to those of AnimationState, in the order they are appended
// behind the shared base rows. Each row gives the name, type, default text and editor description,
// with nullptr where no default or description is given. A property added to the script, or a
// changed caption, range or default, needs the same change here.
const std::vector<ExpectedProperty> kOwnProperties = {
    {"_bdebugpanel", "truth", nullptr, "control=button|name=Animation Panel|msg=button_panel|category=Vigilor", 3},
    {"m_iSpecialHandling", "integer", nullptr, "control=autodropdown|items=ANIMATION_SPECIAL_CASE|caption=Special handling|category=Vigilor", 3},
    {"m_tisattackstate", "truth", nullptr, "control=truth|caption=Attack state|category=Vigilor", 3},
    {"m_tIgnoreFaceHeading", "truth", nullptr, "control=truth|caption=Ignore FaceHeading|category=Vigilor", 3},
    {"m_nignorefaceheadingdirection", "number", "0.000000", "control=string|caption=^ when abs(direction)>=|category=Vigilor", 3},
    {"m_tcompensatedirection", "truth", "false", "control=truth|caption=Compensate for direction|category=Vigilor", 3},
    {"m_ncompensatestart", "number", "0.000000", "control=slider|min=0.0|max=1.0|caption=^ start playpos|category=Vigilor", 3},
    {"m_ncompensateend", "number", "1.000000", "control=slider|min=0.0|max=1.0|caption=^ end playpos|category=Vigilor", 3},
    {"m_nassumedirection", "number", "0.000000", "control=string|caption=^ assumed direction|category=Vigilor", 3},
    {"m_tIgnoreTargetLock", "truth", "false", "control=truth|caption=Ignore target lock|category=Vigilor", 3},
    {"m_tImmuneToAttacks", "truth", "false", "control=truth|caption=Immune to Attacks|category=Vigilor", 3},
    {"m_tRepelAIs", "truth", nullptr, "control=truth|caption=Repel AIs|category=Vigilor", 3},
    {"m_tdisallowattack", "truth", nullptr, "control=truth|caption=Don't allow attacks|category=Vigilor", 3},
    {"m_iNumberOfImpacts", "integer", "0", "control=string|category=Vigilor", 3},
    {"m_vgamepivotzero", "vector", nullptr, "control=string|caption=GamePivot origin|category=Vigilor", 3},
    {"m_nImpactTime", "number", nullptr, "control=slider|min=0.0|max=2.0|caption=Impact time [s]|category=Attack settings", 3},
    {"m_nImpactDistance", "number", nullptr, "control=slider|min=0.0|max=4.0|caption=Impact distance [m]|category=Attack settings", 3},
    {"m_nAddImpactDist", "number", nullptr, "control=slider|min=-1.0|max=1.0|caption=add Impact dist|category=Attack settings", 3},
    {"m_vImpactPos", "vector", nullptr, "control=string|caption=Impact position|category=Attack settings", 3},
    {"m_vImpactDirection", "vector", nullptr, "control=string|caption=Impact direction|category=Attack settings", 3},
    {"m_iDamagePose", "integer", nullptr, "control=autodropdown|items=DAMAGE_POSE|caption=Damage Pose|category=Attack settings", 3},
    {"m_iboneid", "integer", nullptr, "control=string|caption=Bone ID|category=Attack settings", 3},
    {"m_tignoreweaponsound", "truth", nullptr, "control=truth|caption=Ignore Weapon Sound|category=Attack settings", 3},
    {"m_tAllowSweepAtt", "truth", "false", "control=truth|caption=Allow Sweep Att|category=Attack settings", 3},
    {"m_nSpeedDiffWithin", "number", "0.020000",
     "control=string|caption=Speed Diff Within|category=Attack settings|subcategory=Sweep Attack Generation Parameters", 3},
    {"m_nBeginSweepAngle", "number", nullptr, "control=string|caption=Begin Angle|category=Attack settings|subcategory=Sweep Attack Parameters", 3},
    {"m_nBeginSweepLength", "number", nullptr, "control=string|caption=Begin Length|category=Attack settings|subcategory=Sweep Attack Parameters", 3},
    {"m_nBeginSweepPlayPos", "number", nullptr, "control=string|caption=Begin Sweep PlayPos|category=Attack settings|subcategory=Sweep Attack Parameters", 3},
    {"m_nImpactSweepAngle", "number", nullptr, "control=string|caption=Impact Angle|category=Attack settings|subcategory=Sweep Attack Parameters", 3},
    {"m_nImpactSweepLength", "number", nullptr, "control=string|caption=Impact Length|category=Attack settings|subcategory=Sweep Attack Parameters", 3},
    {"m_nImpactSweepPlayPos", "number", nullptr, "control=string|caption=Impact Sweep PlayPos|category=Attack settings|subcategory=Sweep Attack Parameters", 3},
    {"m_nEndSweepAngle", "number", nullptr, "control=string|caption=End Angle|category=Attack settings|subcategory=Sweep Attack Parameters", 3},
    {"m_nEndSweepLength", "number", nullptr, "control=string|caption=End Length|category=Attack settings|subcategory=Sweep Attack Parameters", 3},
    {"m_nEndSweepPlayPos", "number", nullptr, "control=string|caption=End Sweep PlayPos|category=Attack settings|subcategory=Sweep Attack Parameters", 3},
    {"m_eFootstepSound", "Entity", nullptr, "control=entityref|caption=Footstep sound", 3},
    {"", "truth", nullptr, nullptr, 3, 0xaf42dfeeu},
    {"m_eBranchTransitionList", "list(list(Entity))", nullptr, nullptr, 3},
    {"m_tHeavyAttack", "truth", "false", nullptr, 3},
    {"m_tUpperDamagePose", "truth", "true", nullptr, 3},
    {"m_nidleminimumtime", "number", nullptr, "control=slider|min=0.0|max=20.0|caption=Minimum Idle time|category=Vigilor", 3},
    {"m_nidlemaximumtime", "number", nullptr, "control=slider|min=0.0|max=20.0|caption=Maximum Idle time|category=Vigilor", 3},
    {"m_tComboState", "truth", nullptr, "control=truth|caption=combo state|category=Vigilor", 3},
    {"m_tStunLockState", "truth", nullptr, "control=truth|caption=stun lock state|category=Vigilor", 3},
    {"m_ianimationtype", "integer", "0", "control=autodropdown|items=ANIMATION_TYPE|caption=Animation type|category=Vigilor", 3},
    {"m_tAllowHeadCtrl", "truth", "false", "control=truth|caption=Allow head ctrl|category=Vigilor", 3},
    {"m_tnopositionprediction", "truth", "false", "control=truth|caption=No pos-prediction|category=Vigilor", 3},
    {"m_timmunetocombospeedup", "truth", "false", "control=truth|caption=No combo-speedup|category=Vigilor", 3},
    {"_eTmpBranchList", "list(Entity)", nullptr, nullptr, 3},
    {"_eAffectedFragmentsSet", "list(Entity)", nullptr, nullptr, 3},
    {"m_eAutoFootsteps", "Entity", nullptr, "control=entityref|caption=Auto footsteps slot|category=Vigilor", 3},
    {"_bfootstepanalyze", "truth", nullptr,
     "control=button|msg=button_footstep_analyze|name=Analyze footsteps|caption=Analyze footsteps|category=Vigilor", 3},
    {"_bimpactanalyze", "truth", nullptr, "control=button|msg=button_impact_analyze|name=Analyze impact|caption=Analyze impact|category=Vigilor", 3},
    {"m_tLockImpactAnalysis", "truth", "false", "control=truth|name=Lock impact data|caption=LOCK impact analysis|category=Vigilor", 3},
};

// Root variables written as name:type. This is a sequence and not a set: names such as e, i and
// vgppos occur more than once, one entry per declaration, so the repeats must not be tidied away.
// The registration table appends them to the parameters of the first base member.
const std::vector<std::string> kOwnRootLocals = {
    "iindex:integer", "icount:integer", "e:Entity", "_forinlistvarindex0_:integer", "nretval:number", "e:Entity",
    "ifound:integer", "_forinlistvarindex0_:integer", "ecrit:Entity", "_forinlistvarindex0_:integer", "egroup:Entity",
    "_forinlistvarindex1_:integer", "esingleanimslot:Entity", "i:integer", "i:integer", "esingleanimslot:Entity",
    "emapper:Entity", "iimpactnumber:integer", "nduration:number", "iinteractindex:integer", "igamepivotindex:integer",
    "iframe:integer", "nplaypos:number", "vgppos:vector", "qgporient:quaternion", "vorgpos:vector", "vgppos:vector",
    "qgporient:quaternion", "vpos:vector", "eevent:Entity", "ncleardeadzonetime:number", "npreimpacttime:number",
    "nbranchtime:number", "nleaveearlytime:number"};

// The variant's own handlers and functions, appended behind the base members. Handlers carry 3 in
// the third column and functions 1. Variables are written as name:type, and where there is a
// result it stands last as <return>:type. Handler names here include the parameter names, while
// the messages sent in the cases below give the types alone.
const std::vector<ExpectedMember> kOwnMembers = {
    {"button_panel", EXPECT_HANDLER, 3, {}, 0, 0xa769e5c7u},
    {"command_detach", EXPECT_HANDLER, 3, {}, 0, 0x3d2aca96u},
    {"command_add_branch_transition(eBranchTransition:entity)", EXPECT_HANDLER, 3, {"eBranchTransition:Entity"}, 0, 0x1192ce9fu},
    {"command_get_event_index(iEventID:integer,nPlayPos:number):integer", EXPECT_HANDLER, 3,
     {"iEventID:integer", "nPlayPos:number", "<return>:integer"}, 0, 0x3b7e166eu},
    {"command_get_event_playpos(iEventID:integer,iIndex:integer):number", EXPECT_HANDLER, 3,
     {"iEventID:integer", "iIndex:integer", "<return>:number"}, 0, 0x5b7af38eu},
    {"command_debug_determine_animation_type:integer", EXPECT_HANDLER, 3, {"<return>:integer"}, 0, 0x8606c83bu},
    {"GetAnimationTypeFromEnumValue", EXPECT_FUNCTION, 1, {"iAnimationEnumValue:integer", "<return>:integer"}},
    {"GetAnimationTypeFromAction", EXPECT_FUNCTION, 1, {"iAnimationAction:integer", "<return>:integer"}},
    {"DetermineAnimationType", EXPECT_FUNCTION, 1,
     {"iresult:integer", "ecrit:Entity", "_forinlistvarindex0_:integer", "egroup:Entity", "_forinlistvarindex1_:integer",
      "<return>:integer"}},
    {"button_footstep_analyze", EXPECT_HANDLER, 3, {}, 0, 0xf036b5f4u},
    {"command_footstep_analyze(eAffectedFragmentsSet:list(entity))", EXPECT_HANDLER, 3, {"eAffectedFragmentsSet:list(Entity)"}, 0,
     0x4e29a52au},
    {"AnalyzeFootsteps", EXPECT_FUNCTION, 1, {"eSingleAnimSlot:Entity", "eAffectedFragmentsSet:list(Entity)"}},
    {"FindDescendant", EXPECT_FUNCTION, 1, {"eSelf:Entity", "iAnimationSystemType:integer", "<return>:Entity"}},
    {"IsFootStep", EXPECT_FUNCTION, 1, {"e:Entity", "<return>:truth"}},
    {"ClearFootStepEvents", EXPECT_FUNCTION, 1, {"eParent:Entity"}},
    {"FindFragment", EXPECT_FUNCTION, 1, {"eParent:Entity", "<return>:Entity"}},
    {"button_impact_analyze", EXPECT_HANDLER, 3, {}, 0, 0x7c53d7fbu},
    {"TrackSpeed", EXPECT_FUNCTION, 1, {"eSingleAnimSlot:Entity", "nImpactPlayPos:number", "iImpactNumber:integer", "iBoneId:integer"}},
    {"CalcValues", EXPECT_FUNCTION, 1,
     {"nPlayPos:number", "iBoneId:integer", "eCharacter:Entity", "eBlendSrc:Entity", "iGamePivot:integer", "iColor:integer",
      "res:list(number)"}},
    {"PrintLine", EXPECT_FUNCTION, 1, {"vS:vector", "vE:vector", "iColor:integer"}},
    {"ImpactAnalysis", EXPECT_FUNCTION, 1, {"eAnimSlot:Entity", "nPlayPos:number"}},
    {"AutoCalcDamagePose", EXPECT_FUNCTION, 1,
     {"vImpactPos:vector", "vImpactDirection:vector", "tHeavy:truth", "iOldPose:integer", "<return>:integer"}},
    {"FindAnimSlot", EXPECT_FUNCTION, 1, {"<return>:Entity"}},
    {"FindMapper", EXPECT_FUNCTION, 1, {"<return>:Entity"}},
    {"FindEvent", EXPECT_FUNCTION, 1, {"iEventID:integer", "iIndex:integer", "<return>:Entity"}},
    {"InvMap", EXPECT_FUNCTION, 1, {"nWantedPlayPos:number", "eAnimSlot:Entity", "eMapper:Entity", "<return>:number"}},
    {"Map", EXPECT_FUNCTION, 1, {"nPlayPos:number", "eAnimSlot:Entity", "eMapper:Entity", "<return>:number"}},
    {"PushChildren", EXPECT_FUNCTION, 1, {"e:Entity", "eList:list(Entity)"}},
    {"RemapEventOrder", EXPECT_FUNCTION, 1, {}},
};

REGISTRATION_TABLE(384) {
  // Copies of the shared tables, so the additions below do not leak into other tables built from
  // the same base rows.
  std::vector<ExpectedProperty> properties = animationstatetables::kStateProperties;
  properties.insert(properties.end(), kOwnProperties.begin(), kOwnProperties.end());
  std::vector<ExpectedMember> members = animationstatetables::kStateMembers;
  // Relies on the base table keeping its root entry first. The variant's root variables extend
  // that entry instead of forming a new one, so a row put in front of it would receive these
  // locals by mistake.
  members[0].params.insert(members[0].params.end(), kOwnRootLocals.begin(), kOwnRootLocals.end());
  members.insert(members.end(), kOwnMembers.begin(), kOwnMembers.end());
  return {{"AnimationStateVG", 384, "Node", "AnimationState", false, false}, properties, members};
}

TEST_F(StateVGTest, TheVariantDeclaresTheStateAgainThenItsOwnVariablesAndMembers) {
  Script* vg = GetScriptHandle(384);
  // A null handle ends the case here, because the member count is read through this pointer
  // further down.
  ASSERT_NE(nullptr, vg);
  auto differences = CheckRegisteredModule(384);
  // The differences are printed in the failure message, so one run shows every mismatch that the
  // check reported instead of a bare false.
  EXPECT_TRUE(differences.empty()) << ::testing::PrintToString(differences);
  // The total is written out by hand, separately from the tables, so adding or removing a member
  // means changing this number as well as kOwnMembers.
  EXPECT_EQ(48, vg->GetMemberCount());
  // The idle root starts both orientation cells at the identity.
  Entity* state = Under("AnimationStateVG", "state", nullptr);
  Game().Step(0.02f);
  // This case sends no initialize_external, the message that derives the flag from m_iDamagePose,
  // so what is read here is the declared default of true. Once that message has run, the value
  // follows the pose: pose 0, for instance, gives false.
  EXPECT_TRUE(Get<bool>(state, "m_tUpperDamagePose")) << "the default before the set-up";
}

// One state per CONTROL_ACTION_TYPES value, its only criteria an ACTION on it.
TEST_F(StateVGTest, EachActionGivesItsAnimationTypeAndEveryOtherActionNone) {
  // Maps an action to the animation type expected for it; an action without an entry must give 0.
  // For example, action 20 gives 6, while action 1 is absent and gives 0.
  const std::map<int32_t, int32_t> kTypes = {{0, 4}, {2, 11}, {3, 9}, {4, 10}, {6, 13}, {7, 5},
                                             {11, 7}, {12, 8}, {17, 15}, {18, 16}, {20, 6}};
  Entity* cls = Keep(Under("AnimationClass", "class", nullptr));
  std::map<int32_t, Entity*> states;
  // The range runs past both ends of the table, whose keys go from 0 to 20, so -1 and 21 to 25
  // check that values outside it fall back to 0 as the gaps inside do.
  for (int32_t action = -1; action <= 25; ++action) {
    Entity* s = Keep(Under("AnimationStateVG", ("action " + std::to_string(action)).c_str(), cls));
    // Every state hangs directly under the class and no group stands between them, so this one
    // criterion alone decides the type.
    Keep(Criterion(s, "criteria", kAction, action));
    states[action] = s;
  }
  StartScene();
  for (const auto& entry : states) {
    const auto found = kTypes.find(entry.first);
    const int32_t expected = found == kTypes.end() ? 0 : found->second;
    // First the type stored during the set-up, then the same answer worked out on request; both
    // must agree for all 27 actions.
    EXPECT_EQ(expected, AnimationType(entry.second)) << "action " << entry.first;
    EXPECT_EQ(expected, DebugType(entry.second)) << "action " << entry.first;
  }
}

// class > outer (HEAVY_PUNCH) > inner (BLOCK) > states.
TEST_F(StateVGTest, OwnCriteriaComeFirstThenTheGroupsNearestFirstAndAnyStunEnumIsStunned) {
  Entity* cls = Keep(Under("AnimationClass", "class", nullptr));
  Entity* outer = Keep(Under("AnimationStateGroup", "outer", cls));
  Keep(Criterion(outer, "heavy", kAction, kHeavyPunch));
  Entity* inner = Keep(Under("AnimationStateGroup", "inner", outer));
  Keep(Criterion(inner, "block", kAction, kBlock));
  Entity* punch = Keep(Under("AnimationStateVG", "punch", inner));
  // A criterion of another kind stands in front of the punch, so the search has to go past it
  // instead of stopping at the first child.
  Keep(Criterion(punch, "value", kValue));
  Keep(Criterion(punch, "punch", kAction, kPunch));
  Entity* plain = Keep(Under("AnimationStateVG", "plain", inner));
  // This value criterion has the default action 0, which equals kPunch. If the kind were not
  // checked, the state would come out as type 4; the expected 6 shows that the criterion is passed
  // over and the search moves on to the group.
  Keep(Criterion(plain, "value", kValue));
  Entity* stunA = Keep(Under("AnimationStateVG", "stun a", cls));
  // Enum value 3 under enumeration 1; the next state has the same value under enumeration 7. Both
  // must give 12, while value 2 under enumeration 1 gives 0, so the value decides and the
  // enumeration does not.
  Keep(Criterion(stunA, "enum", kEnum, 0, 3, 1));
  Entity* stunB = Keep(Under("AnimationStateVG", "stun b", cls));
  Keep(Criterion(stunB, "enum", kEnum, 0, 3, 7));
  Entity* notStun = Keep(Under("AnimationStateVG", "enum 2", cls));
  Keep(Criterion(notStun, "enum", kEnum, 0, 2, 1));
  Entity* topless = Keep(Under("AnimationStateVG", "no criteria", cls));
  StartScene();
  // The type search ends at the first match going outwards: punch finds its own action 0 and gets
  // 4; plain finds nothing of its own, meets BLOCK in inner and gets 6, never reaching action 7 in
  // outer, which would give 5.
  EXPECT_EQ(4, AnimationType(punch)) << "own PUNCH before the group's BLOCK";
  EXPECT_EQ(6, AnimationType(plain)) << "the nearest group's BLOCK before the outer HEAVY_PUNCH";
  EXPECT_EQ(12, AnimationType(stunA));
  EXPECT_EQ(12, AnimationType(stunB)) << "whatever enumeration names the value";
  EXPECT_EQ(0, AnimationType(notStun));
  EXPECT_EQ(0, AnimationType(topless));
  // The heavy punch two groups up marks every state below it.
  EXPECT_TRUE(Get<bool>(punch, "m_tHeavyAttack"));
  // The heavy flag does not stop where the type does: plain has type 6 from the inner group and is
  // still heavy through the outer one. The stunned state sits directly under the class, outside
  // both groups, and stays false.
  EXPECT_TRUE(Get<bool>(plain, "m_tHeavyAttack"));
  EXPECT_FALSE(Get<bool>(stunA, "m_tHeavyAttack"));
  // A heavy flag is never taken back by a later set-up.
  Set(stunA, "m_tHeavyAttack", true);
  // The flag was set by hand and no heavy punch lies above this state, so a set-up that wrote its
  // search result unconditionally would turn it false. The set-up may only raise it.
  Kit().Send(stunA, "initialize_external");
  EXPECT_TRUE(Get<bool>(stunA, "m_tHeavyAttack"));
  // The base's set-up ran too: no force-anim group here.
  EXPECT_FALSE(Get<bool>(punch, "m_tInForceAnimGroup"));
}

TEST_F(StateVGTest, TheUpperDamagePoseFlagTakesTheFourteenUpperPosesOnly) {
  // The poses are not one range: 1 to 3, 7 to 9 and 13 to 15 are whole runs, but from 19 on only
  // the odd numbers up to 27 count. A simple comparison against a limit cannot replace the list.
  const std::vector<int32_t> kUpper = {1, 2, 3, 7, 8, 9, 13, 14, 15, 19, 21, 23, 25, 27};
  Entity* s = Under("AnimationStateVG", "s", nullptr);
  // Starts at 0 and ends beyond the last upper pose, so 28 to 30 check that larger values count as
  // not upper.
  for (int32_t pose = 0; pose <= 30; ++pose) {
    Set(s, "m_iDamagePose", pose);
    // The same state is set up again for each pose, so the flag must move both ways: pose 3 makes
    // it true and pose 4 false again. The heavy flag, by contrast, never goes back.
    Kit().Send(s, "initialize_external");
    const bool upper = std::find(kUpper.begin(), kUpper.end(), pose) != kUpper.end();
    EXPECT_EQ(upper, Get<bool>(s, "m_tUpperDamagePose")) << "pose " << pose;
  }
}

TEST_F(StateVGTest, BranchTransitionsLandInTheirBranchOnceAndTheListKeepsTwoEntries) {
  Entity* s = Under("AnimationStateVG", "s", nullptr);
  Kit().Send(s, "initialize_external");
  // The set-up alone creates both entries, so readers can index the two branches even when no
  // transition was ever registered.
  EXPECT_EQ((std::vector<std::vector<std::string>>{{}, {}}), Branches(s));
  // Gets its transitions before any initialize_external, to cover transitions that register with a
  // state that has not been set up yet.
  Entity* early = Under("AnimationStateVG", "early", nullptr);
  struct Case {
    const char* name;
    int32_t branch;
  };
  std::vector<Entity*> transitions;
  // Branch 0 means both branches, 1 the first entry and 2 the second, so a non-zero id is one
  // above its list index.
  for (const Case& c : {Case{"all", 0}, Case{"first", 1}, Case{"second", 2}}) {
    Entity* t = Under("AnimationBranchTransitionVG", c.name, nullptr);
    Set(t, "m_ibranchid", c.branch);
    transitions.push_back(t);
  }
  // The second pass sends the same three entities again. Each must be recognised in the entries it
  // already belongs to, or the names would appear twice.
  for (int pass = 0; pass < 2; ++pass) {
    for (Entity* t : transitions) {
      Kit().SendValues(s, "command_add_branch_transition(entity)", EntityRef(t));
      Kit().SendValues(early, "command_add_branch_transition(entity)", EntityRef(t));
    }
  }
  // Within an entry the order is that of arrival: "all" is sent first and goes to both, then
  // "first" joins entry 0 and "second" entry 1.
  const std::vector<std::vector<std::string>> expected = {{"all", "first"}, {"all", "second"}};
  EXPECT_EQ(expected, Branches(s)) << "a second registration changes nothing";
  EXPECT_EQ(expected, Branches(early)) << "the list grows itself before the set-up";
  // A late set-up has to keep what was already registered; resetting the list to two empty entries
  // here would lose the early transitions.
  Kit().Send(early, "initialize_external");
  EXPECT_EQ(expected, Branches(early));
  EXPECT_EQ(0, List(early, "_eTmpBranchList").Size());
}

TEST_F(StateVGTest, TheEventQueriesCountPlayPositionEventsOfAKindInListOrder) {
  Entity* s = Under("AnimationStateVG", "s", nullptr);
  struct Event {
    int32_t type, id;
    float at;
  };
  // Two events of kind 4 are added with the later position first, so list order and play order
  // differ. The third shares their id but has event type 1 and position 0, where it would raise
  // every count if the type were ignored. The last has another id.
  for (const Event& e : {Event{0, 4, 0.6f}, Event{0, 4, 0.2f}, Event{1, 4, 0.0f}, Event{0, 5, 0.1f}}) {
    Entity* node = Under("AnimationEventVG", "event", nullptr);
    Set(node, "m_ieventtype", e.type);
    Set(node, "m_iAnimationEvent", e.id);
    Set(node, "m_nplaypos", e.at);
    Kit().SendValues(s, "command_add_event(entity)", EntityRef(node));
  }
  // Cell 0 is for the result, so the arguments start at cell 1: the event id, then the play
  // position.
  auto index = [&](int32_t id, float at) {
    ValueCell cells[4] = {};
    CellTraits<int32_t>::Write(cells + 1, id);
    CellTraits<float>::Write(cells + 2, at);
    Kit().Send(s, "command_get_event_index(integer,number):integer", cells);
    return CellTraits<int32_t>::Read(cells);
  };
  // Same cell layout as the index query, but the second argument is a rank counted from 1 and the
  // result is a number.
  auto playpos = [&](int32_t id, int32_t rank) {
    ValueCell cells[4] = {};
    CellTraits<int32_t>::Write(cells + 1, id);
    CellTraits<int32_t>::Write(cells + 2, rank);
    Kit().Send(s, "command_get_event_playpos(integer,integer):number", cells);
    return CellTraits<float>::Read(cells);
  };
  // Kind 4 stands at 0.6 and 0.2. At 0.1 neither has been passed, at 0.3 only the one at 0.2, at
  // 1.0 both: 0, 1 and 2. No query falls exactly on an event, so the case does not settle how
  // equality is treated.
  EXPECT_EQ(0, index(4, 0.1f));
  EXPECT_EQ(1, index(4, 0.3f)) << "the enter-state event never counts";
  EXPECT_EQ(2, index(4, 1.0f));
  EXPECT_FLOAT_EQ(0.6f, playpos(4, 1)) << "list order, not play-position order";
  EXPECT_FLOAT_EQ(0.2f, playpos(4, 2));
  // Only two events match, so rank 5 ends on the last one found, at 0.2, instead of failing.
  EXPECT_FLOAT_EQ(0.2f, playpos(4, 5)) << "the last one when there are fewer";
  // Rank 0 and an id without events both give 0. That is also a legal play position, so a caller
  // cannot tell a missing event from one at the very start by the result alone.
  EXPECT_FLOAT_EQ(0.0f, playpos(4, 0));
  EXPECT_FLOAT_EQ(0.0f, playpos(9, 1));
}

TEST_F(StateVGTest, ARefreshOrdersTheIdleTimes) {
  Entity* s = Under("AnimationStateVG", "s", nullptr);
  struct Case {
    float min, max, wantMin, wantMax;
  };
  // Only the maximum is adjusted: 5/2 becomes 5/5, so the minimum wins and the values are not
  // swapped. Ordered and equal pairs stay as they are.
  for (const Case& c : {Case{5, 2, 5, 5}, Case{1, 3, 1, 3}, Case{4, 4, 4, 4}}) {
    Set(s, "m_nidleminimumtime", c.min);
    Set(s, "m_nidlemaximumtime", c.max);
    // No rows are needed, because the correction is made on the state's fields whenever the hook
    // runs.
    Refresh(s, {});
    EXPECT_FLOAT_EQ(c.wantMin, Get<float>(s, "m_nidleminimumtime")) << c.min << "/" << c.max;
    EXPECT_FLOAT_EQ(c.wantMax, Get<float>(s, "m_nidlemaximumtime")) << c.min << "/" << c.max;
  }
}

// One row per rule: the row, the settings that show it, and those that hide it.
TEST_F(StateVGTest, EachVisibilityRuleShowsItsRowOnlyUnderItsCondition) {
  Entity* s = Under("AnimationStateVG", "s", nullptr);
  // The attack rules below depend on this slot. A refresh clears m_tisattackstate on a state
  // without a single slot, and the attack rows could then never show.
  Entity* slot = AnimSlot("slot", s);
  ASSERT_NE(nullptr, slot);
  auto attack = [&](bool on, int32_t impacts) {
    Set(s, "m_tisattackstate", on);
    Set(s, "m_iNumberOfImpacts", impacts);
  };
  // show and hide each set every field that their rule depends on, because all rules share one
  // state and the settings of earlier rules stay in force.
  struct Rule {
    Row row;
    std::function<void()> show, hide;
  };
  // Where a row needs two conditions, hide breaks just one. The compensation start, for example,
  // is hidden with the blend values held but compensation off, and the assumed direction with
  // compensation on but nothing held. The first two rules change the attack flag and the impact
  // count together, so they do not show which of the two decides.
  const std::vector<Rule> rules = {
      {{"m_vgamepivotzero", "Vigilor", ""}, [&] { attack(false, 1); }, [&] { attack(true, 0); }},
      {{"_bimpactanalyze", "Vigilor", ""}, [&] { attack(true, 0); }, [&] { attack(false, 1); }},
      {{"m_nImpactTime", "Attack settings", ""}, [&] { attack(true, 1); }, [&] { attack(true, 0); }},
      {{"m_nImpactDistance", "Attack settings", ""}, [&] { attack(true, 1); }, [&] { attack(false, 1); }},
      {{"m_iDamagePose", "Attack settings", ""}, [&] { attack(true, 1); }, [&] { attack(false, 1); }},
      {{"m_nBeginSweepAngle", "Attack settings", "Sweep Attack Parameters"},
       [&] { attack(true, 1), Set(s, "m_tAllowSweepAtt", true); }, [&] { attack(true, 1), Set(s, "m_tAllowSweepAtt", false); }},
      {{"m_nSpeedDiffWithin", "Attack settings", "Sweep Attack Generation Parameters"},
       [&] { attack(true, 1), Set(s, "m_tAllowSweepAtt", true); }, [&] { attack(false, 1), Set(s, "m_tAllowSweepAtt", true); }},
      {{"m_nidleminimumtime", "Vigilor", ""}, [&] { Set(s, "m_iSpecialHandling", 7); }, [&] { Set(s, "m_iSpecialHandling", 6); }},
      {{"m_nidlemaximumtime", "Vigilor", ""}, [&] { Set(s, "m_iSpecialHandling", 7); }, [&] { Set(s, "m_iSpecialHandling", 0); }},
      {{"m_nignorefaceheadingdirection", "Vigilor", ""}, [&] { Set(s, "m_tIgnoreFaceHeading", true); },
       [&] { Set(s, "m_tIgnoreFaceHeading", false); }},
      {{"m_tcompensatedirection", "Vigilor", ""}, [&] { Set(s, "m_tHoldBlendValues", true); }, [&] { Set(s, "m_tHoldBlendValues", false); }},
      {{"m_ncompensatestart", "Vigilor", ""}, [&] { Set(s, "m_tHoldBlendValues", true), Set(s, "m_tcompensatedirection", true); },
       [&] { Set(s, "m_tHoldBlendValues", true), Set(s, "m_tcompensatedirection", false); }},
      {{"m_nassumedirection", "Vigilor", ""}, [&] { Set(s, "m_tHoldBlendValues", true), Set(s, "m_tcompensatedirection", true); },
       [&] { Set(s, "m_tHoldBlendValues", false), Set(s, "m_tcompensatedirection", true); }},
      {{"m_tnopositionprediction", "Vigilor", ""}, [&] { Set(s, "m_tIsAbsoluteAnimation", true); },
       [&] { Set(s, "m_tIsAbsoluteAnimation", false); }},
      {{"m_timmunetocombospeedup", "Vigilor", ""}, [&] { attack(true, 0); }, [&] { attack(false, 0); }},
  };
  // The panel shows in the stopped scene only.
  ASSERT_TRUE(Stopped());
  EXPECT_TRUE(Shown(s, {"_bdebugpanel", "Vigilor", ""}));
  // From here on the scene plays, so the rules below are all checked in play mode; only the panel
  // row was tested in the stopped scene.
  Play();
  EXPECT_FALSE(Shown(s, {"_bdebugpanel", "Vigilor", ""}));
  for (const Rule& rule : rules) {
    // Shown first and hidden second, so the hidden result follows from a change of settings and
    // not from a row that was never visible.
    rule.show();
    EXPECT_TRUE(Shown(s, rule.row)) << rule.row.name << " shown";
    rule.hide();
    EXPECT_FALSE(Shown(s, rule.row)) << rule.row.name << " hidden";
  }
  // Always shown, read-only, and left as the base made it.
  attack(false, 0);
  std::map<std::string, std::pair<bool, bool>> rows =
      Refresh(s, {{"m_tdisallowattack", "Vigilor", ""}, {"m_ianimationtype", "Vigilor", ""}, {"m_tComboState", "Vigilor", ""}});
  EXPECT_EQ(std::make_pair(true, false), rows["m_tdisallowattack"]);
  // The type is worked out from the criteria, so the editor displays it but does not let it be
  // edited: enabled and read-only are both true.
  EXPECT_EQ(std::make_pair(true, true), rows["m_ianimationtype"]);
  EXPECT_EQ(std::make_pair(true, false), rows["m_tComboState"]);
}

// The attack flag (and its row) needs one anim slot outside the action layers.
TEST_F(StateVGTest, AStateWithoutASingleAnimSlotLosesItsAttackFlag) {
  Entity* single = Under("AnimationStateVG", "single", nullptr);
  Entity* blend = Under("AnimationBlend", "blend", single);
  // Sits one level down in a blend, so the count has to search below the state's direct children.
  AnimSlot("walk", blend);
  Entity* action = Under("AnimationBlend", "action", single);
  // Layer 10 makes this blend an action layer, and the slot below it drops out of the count: two
  // slots in the tree, but only walk counts.
  Set(action, "m_iLayerIndex", 10);
  AnimSlot("hidden", action);
  Entity* two = Under("AnimationStateVG", "two", nullptr);
  AnimSlot("a", two);
  // One slot is a direct child and one is nested in a blend on no action layer; both count, which
  // makes two.
  AnimSlot("b", Under("AnimationBlend", "blend", two));
  Entity* none = Under("AnimationStateVG", "none", nullptr);
  // All three start with the flag on, so a false afterwards must come from the refresh.
  for (Entity* s : {single, two, none}) Set(s, "m_tisattackstate", true);
  const Row row = {"m_tisattackstate", "Vigilor", ""};
  // Shown runs the hook, and the hook is what clears the flag, so each flag is read only after its
  // row has been refreshed.
  EXPECT_TRUE(Shown(single, row)) << "a slot below an action layer is not counted";
  EXPECT_TRUE(Get<bool>(single, "m_tisattackstate"));
  EXPECT_FALSE(Shown(two, row));
  EXPECT_FALSE(Get<bool>(two, "m_tisattackstate"));
  EXPECT_FALSE(Shown(none, row));
  EXPECT_FALSE(Get<bool>(none, "m_tisattackstate"));
  // Layer 9 is no action layer: its slot counts, and two slots are too many.
  Set(action, "m_iLayerIndex", 9);
  // The flag was still true after the first refresh. With the blend on layer 9 both walk and
  // hidden count, so this refresh takes it away.
  Refresh(single, {});
  EXPECT_FALSE(Get<bool>(single, "m_tisattackstate"));
}

TEST_F(StateVGTest, ThePanelButtonOpensTheAnimationPanelOnlyWhileStopped) {
  Entity* s = Under("AnimationStateVG", "s", nullptr);
  // The written panel enters itself in AnimationLib when stop mode begins.
  Entity* panel = Under("AnimationPanelVG", "panel", nullptr);
  ASSERT_TRUE(Stopped());
  // Runs before the panel has entered itself, so the button must cope with an empty library entry;
  // the message still counts as handled.
  EXPECT_TRUE(Kit().Send(s, "button_panel")) << "no panel: nothing";
  Kit().Send(panel, "stopmode_begin");
  // The button finds its panel through this library variable, so it is checked first; otherwise a
  // missing activation could come from either side.
  EXPECT_EQ(panel, Get<EntityRef>(AnimationLib::GetLibraryEntity(), "g_edebugpanel").Get());
  Kit().Send(s, "button_panel");
  EXPECT_EQ(1, Kit().CountReceived(panel, "command_activateme"));
  Play();
  Kit().Send(s, "button_panel");
  // The count adds up over the whole case, so an unchanged 1 means that the second press sent
  // nothing.
  EXPECT_EQ(1, Kit().CountReceived(panel, "command_activateme")) << "not while the scene plays";
  // Checks only that the state answers the message, and says nothing about its effect.
  EXPECT_TRUE(Kit().Send(s, "command_detach"));
}

}  // namespace
