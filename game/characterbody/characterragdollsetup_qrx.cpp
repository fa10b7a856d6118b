// CharacterRagdollSetup: an editor tool that gives a character's ragdoll its
// default masses, dampings and joint limits when its button is pressed.
#include <strings.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "game/gamemodules.h"
#include "game/libraries/mathlib_qrx.h"

namespace characterragdollsetup {

struct CharacterRagdollSetup : ScriptModule<CharacterRagdollSetup> {};
using RS = CharacterRagdollSetup;

// Declared by a numeric id where the properties below give a name and type as text. It holds the
// character the button works on, and the handler checks that target before using it.
const RS::Property<EntityRef> kSetupCharacter{ScriptPropertyId{0x68B966B6u}, nullptr,
                                              "control=entityref|category=General", 3};  // eSetupCharacter
// The msg entry must stay equal to the text of kSetupDefaultCharacterMessage, which the handler is
// registered for; otherwise pressing the button would not reach OnSetupDefaultCharacter.
const RS::Property<bool> kSetupDefaultCharacter{
    "m_bSetupDefaultCharacter:truth", nullptr,
    "control=button|msg=command_setup_default_character|category=General", 3};
// Shared out over the body by CreateBoneInfo. The backpack is not part of it: at the default of 85
// the table adds up to 95, because kBackpackMass comes on top.
const RS::Property<float> kTotalMass{"m_nTotalMass:number", "85.000000",
                                     "control=slider|min=50.0|max=130.0|category=Mass", 3};
const RS::Property<float> kLinearDamping{"m_nLinearDamping:number", "0.500000",
                                         "control=slider|min=0.0|max=5.0|category=Damping", 3};
const RS::Property<float> kAngularDamping{"m_nAngularDamping:number", "2.000000",
                                          "control=slider|min=0.0|max=20.0|category=Damping", 3};
// Working tables shared by the functions: CreateBoneInfo and CreateJointInfo append to them,
// BoneMasses and JointLimits search them. Nothing here empties them, and the searches take the
// first matching row.
const RS::Property<ScriptList<BoneInfo>> kBoneInfoList{"_RagdollBoneInfoList:list(boneinfo)", nullptr, nullptr, 3};
const RS::Property<ScriptList<JointInfo>> kJointInfoList{"_RagdollJointInfoList:list(jointinfo)", nullptr, nullptr, 3};

constexpr ScriptMessage<void()> kSetupDefaultCharacterMessage{"command_setup_default_character"};
constexpr ScriptMessage<EntityRef()> kGetABPrototype{"GetABPrototype:entity"};
constexpr ScriptMessage<int32_t(int32_t)> kGetActorIndexFromPivotIndex{"GetActorIndexFromPivotIndex(integer):integer"};

const ScriptNamedProperty<ScriptList<EntityRef>> kJointsProperty{"joints:list(entity)"};
const ScriptNamedProperty<float> kLinearDampingProperty{"linearDamping:number"};
const ScriptNamedProperty<float> kAngularDampingProperty{"angularDamping:number"};
const ScriptNamedProperty<Quat> kParentSpaceOrient{"parentSpaceOrient:quaternion"};
const ScriptNamedProperty<Quat> kChildSpaceOrient{"childSpaceOrient:quaternion"};
const ScriptNamedProperty<int32_t> kParentUserId{"parentUserID:integer"};
const ScriptNamedProperty<int32_t> kChildUserId{"childUserID:integer"};
const ScriptNamedProperty<int32_t> kSwing1LimitType{"swing1LimitType:integer"};
const ScriptNamedProperty<int32_t> kSwing2LimitType{"swing2LimitType:integer"};
const ScriptNamedProperty<int32_t> kTwistLimitType{"twistLimitType:integer"};

// The four properties one limit is set through: value, restitution, spring, damping.
struct LimitProperties {
  ScriptNamedProperty<float> value, restitution, spring, damping;
};
const LimitProperties kSwing1{ScriptNamedProperty<float>("swing1MotionLimitValue:number"), ScriptNamedProperty<float>("swing1MotionLimitRestitution:number"),
                              ScriptNamedProperty<float>("swing1MotionLimitSpring:number"), ScriptNamedProperty<float>("swing1MotionLimitDamping:number")};
const LimitProperties kSwing2{ScriptNamedProperty<float>("swing2MotionLimitValue:number"), ScriptNamedProperty<float>("swing2MotionLimitRestitution:number"),
                              ScriptNamedProperty<float>("swing2MotionLimitSpring:number"), ScriptNamedProperty<float>("swing2MotionLimitDamping:number")};
const LimitProperties kLowTwist{ScriptNamedProperty<float>("lowTwistMotionLimitValue:number"), ScriptNamedProperty<float>("lowTwistMotionLimitRestitution:number"),
                                ScriptNamedProperty<float>("lowTwistMotionLimitSpring:number"), ScriptNamedProperty<float>("lowTwistMotionLimitDamping:number")};
const LimitProperties kHighTwist{ScriptNamedProperty<float>("highTwistMotionLimitValue:number"), ScriptNamedProperty<float>("highTwistMotionLimitRestitution:number"),
                                 ScriptNamedProperty<float>("highTwistMotionLimitSpring:number"), ScriptNamedProperty<float>("highTwistMotionLimitDamping:number")};

// Values for the limit type properties. JointLimits sets both swings to kLimited for each joint it
// matches and chooses between the two values just for the twist.
const int32_t kLimited = 1;
const int32_t kLocked = 0;
const int32_t kOptimalIntegrationRate = 60;
// A fixed mass that does not scale with the total mass slider.
const float kBackpackMass = 10.0f;

// A joint description: its limit quadruples (restitution, spring, damping,
// degrees) and the turn of its parent frame about Y.
struct JointRow {
  // Compared as a whole with the joint's own name, ignoring case, so the arrow and the spaces
  // count too.
  const char* name;
  // Quat serves here as a holder for four numbers, not as a rotation: x is restitution, y spring,
  // z damping and w degrees. Normalising or multiplying these values would destroy them.
  Quat swing1, swing2, lowTwist, highTwist;
  float swing1Rotation;
};
// Fixes restitution at 0 and moves the degrees to the last place. L(5000.3f, 70, 10) becomes (0,
// 5000.3, 70, 10), from which SetLimit writes value 10, restitution 0, spring 5000.3 and damping
// 70.
Quat L(float spring, float damping, float degrees) { return Quat(0.0f, spring, damping, degrees); }
// All zeros, which does not mean unlimited. In both twist columns it makes JointLimits lock the
// twist; in a swing column the swing stays kLimited with a limit value of 0. It stands above the
// table because the rows copy it while they are being initialised.
const Quat kFree(0.0f, 0.0f, 0.0f, 0.0f);

// Several rows give one bone different partners, such as Head with Spine2, Spine3 or Neck, so
// ragdolls with different sets of bodies can find their joints. The last row is no catch-all: a
// joint whose name is not listed is skipped, and "NotDefined" applies just to a joint of that
// name.
const JointRow kJointRows[] = {
    {"Spine->Pelvis", L(5000.3f, 70, 10), L(5000.3f, 70, 10), L(5000.3f, 70, -5), L(5000.3f, 70, 5), -9},
    {"Spine1->Pelvis", L(5000.3f, 70, 10), L(5000.3f, 70, 10), L(5000.3f, 70, -20), L(5000.3f, 70, 20), -9},
    {"Spine1->Spine", L(5000.3f, 70, 10), L(5000.3f, 70, 10), L(5000.3f, 70, -5), L(5000.3f, 70, 5), -9},
    {"Spine2->Spine1", L(5000.3f, 70, 10), L(5000.3f, 70, 10), L(5000.3f, 70, -5), L(5000.3f, 70, 5), -9},
    {"Spine3->Spine1", L(5000.3f, 70, 10), L(5000.3f, 70, 10), L(5000.3f, 70, -20), L(5000.3f, 70, 20), -9},
    {"Spine3->Spine2", L(5000.3f, 70, 10), L(5000.3f, 70, 10), L(5000.3f, 70, -20), L(5000.3f, 70, 20), -9},
    {"Head->Spine2", L(1000.3f, 31, 20), L(1000.3f, 31, 30), L(1000.3f, 31, -20), L(1000.3f, 31, 20), 0},
    {"Neck->Spine2", L(5000.3f, 70, 20), L(5000.3f, 70, 30), L(5000.3f, 70, -20), L(5000.3f, 70, 20), 0},
    {"Head->Spine3", L(1000.3f, 31, 20), L(1000.3f, 31, 30), L(1000.3f, 31, -20), L(1000.3f, 31, 20), 0},
    {"Head->Neck", L(1000.3f, 31, 10), L(1000.3f, 31, 10), L(1000.3f, 31, -10), L(1000.3f, 31, 10), 0},
    {"L Clavicle->Spine3", L(200.1f, 14, 20), L(200.1f, 14, 20), kFree, kFree, 0},
    {"R Clavicle->Spine3", L(200.1f, 14, 20), L(200.1f, 14, 20), kFree, kFree, 0},
    {"L Clavicle->Spine2", L(200.1f, 14, 20), L(200.1f, 14, 20), kFree, kFree, 0},
    {"R Clavicle->Spine2", L(200.1f, 14, 20), L(200.1f, 14, 20), kFree, kFree, 0},
    {"L UpperArm->L Clavicle", L(200.1f, 14, 20), L(200.1f, 14, 20), L(200.1f, 14, -20), L(200.1f, 14, 20), 0},
    {"R UpperArm->R Clavicle", L(200.1f, 14, 20), L(200.1f, 14, 20), L(200.1f, 14, -20), L(200.1f, 14, 20), 0},
    {"L UpperArm->Spine2", L(200.1f, 14, 60), L(200.1f, 14, 60), L(200.1f, 14, -15), L(200.1f, 14, 15), 0},
    {"R UpperArm->Spine2", L(200.1f, 14, 60), L(200.1f, 14, 60), L(200.1f, 14, -15), L(200.1f, 14, 15), 0},
    {"L UpperArm->Spine3", L(200.1f, 14, 30), L(200.1f, 14, 30), L(200.1f, 14, -15), L(200.1f, 14, 15), 0},
    {"R UpperArm->Spine3", L(200.1f, 14, 30), L(200.1f, 14, 30), L(200.1f, 14, -15), L(200.1f, 14, 15), 0},
    {"L ForeArm->L UpperArm", L(200.2f, 14, 90), L(200.2f, 14, 10), L(200.2f, 14, -20), L(200.2f, 14, 20), 60},
    {"R ForeArm->R UpperArm", L(200.2f, 14, 90), L(200.2f, 14, 10), L(200.2f, 14, -20), L(200.2f, 14, 20), 60},
    {"L Hand->L ForeArm", L(200.2f, 14, 20), L(200.2f, 14, 15), L(200.2f, 14, -5), L(200.2f, 14, 5), 0},
    {"R Hand->R ForeArm", L(200.2f, 14, 20), L(200.2f, 14, 15), L(200.2f, 14, -5), L(200.2f, 14, 5), 0},
    {"L Thigh->Pelvis", L(2000.1f, 44, 40), L(2000.1f, 44, 20), L(2000.1f, 44, -10), L(2000.1f, 44, 10), 10},
    {"R Thigh->Pelvis", L(2000.1f, 44, 40), L(2000.1f, 44, 20), L(2000.1f, 44, -10), L(2000.1f, 44, 10), 10},
    {"L Calf->L Thigh", L(2000.1f, 44, 40), L(2000.1f, 44, 0), kFree, kFree, 30},
    {"R Calf->R Thigh", L(2000.1f, 44, 40), L(2000.1f, 44, 0), L(2000.1f, 44, 0), L(2000.1f, 44, 0), 30},
    {"L Foot->L Calf", kFree, kFree, kFree, kFree, 0},
    {"R Foot->R Calf", kFree, kFree, kFree, kFree, 0},
    {"Backpack->Spine2", kFree, kFree, kFree, kFree, 0},
    {"NotDefined", kFree, kFree, kFree, kFree, 0},
};

// One side's arm and leg, in table order.
const char* const kLimbBones[] = {"Clavicle", "UpperArm", "ForeArm", "Hand", "Thigh", "Calf", "Foot"};
// Bodies a missing neck or clavicle body hands its mass to, in preference order.
const char* const kFallbackBones[] = {"Spine2", "Spine1"};

// A null text on either side counts as no match, even when both are null. The checks must come
// first, since strcasecmp may not be given a null pointer.
bool SameName(const ScriptText& a, const ScriptText& b) {
  return a.CStr() && b.CStr() && strcasecmp(a.CStr(), b.CStr()) == 0;
}
// Tests names taken from the bone table, not from the ragdoll's bodies, so they are spelled just
// as CreateBoneInfo wrote them.
bool TakesFallback(const ScriptText& bone) {
  return bone == ScriptText("Neck") || bone == ScriptText("L Clavicle") || bone == ScriptText("R Clavicle");
}

// Works in two pairs that share the list properties: CreateBoneInfo fills what BoneMasses reads,
// and CreateJointInfo fills what JointLimits reads. The functions that change the ragdoll each
// look it up again through GetRagdoll and return without a change when there is none.
struct Functions : RS::Functions<Functions> {
  // Reads the property, not a function argument. ActorOfBone relies on it, so BoneMasses must be
  // called with this same character, or bone indices of one character would be looked up in the
  // ragdoll of another.
  EntityRef Character() { return Property(kSetupCharacter).Get(); }

  // Adds one row at the end and leaves earlier rows alone. The order of the calls is the search
  // order in BoneMasses.
  void AppendBone(const char* name, float mass) {
    ScriptList<BoneInfo> list = Property(kBoneInfoList);
    list.Resize(list.Size() + 1);
    const BoneInfo info = list[list.Size() - 1];
    info.sBoneName() = ScriptText(name);
    info.nBoneMass() = mass;
    info.tMassAdded() = false;
  }

  // The body split: upper and lower body, head and trunk, arms and legs,
  // each part cut by fixed fractions in this order.
  void CreateBoneInfo(float nTotalMass) {
    // With a total of 85 the upper body gets 53.125 and the lower body 31.875. Head and trunk then
    // take 42.5 of the upper part, and both arms together 10.625.
    const float nupperbody = nTotalMass * 0.625f;
    const float nlowerbody = nTotalMass * 0.375f;
    const float nheadtrunk = nupperbody * 0.8f;
    const float nbothupperlimbs = nupperbody * 0.2f;
    // Head and trunk split 1 to 6: of 42.5 the head gets about 6.07 and the trunk about 36.43.
    const float nheadmass = nheadtrunk / 7.0f;
    const float ntrunkmass = nheadtrunk * 6.0f / 7.0f;
    const float nonearmmass = nbothupperlimbs * 0.5f;
    const float nupperarmmass = nonearmmass * 0.5f;
    const float nforearmandhandmass = nonearmmass * 0.5f;
    const float nonelegmass = nlowerbody * 0.5f;
    // The thigh takes the other 0.625 of the leg in the table below. One leg of 15.94 gives about
    // 9.96 for the thigh, 4.48 for the calf and 1.49 for the foot.
    const float ncalfandfootmass = nonelegmass * 0.375f;
    // Pelvis, Spine and Spine1 take a quarter each; Spine2, Neck and the two clavicles take a
    // sixteenth each. Three quarters and four sixteenths use up the trunk exactly, so a change to
    // one share needs a matching change in another.
    const float quarter = ntrunkmass * 0.25f;
    const float sixteenth = ntrunkmass * 0.0625f;
    // Must keep the order and length of kLimbBones, because the loop below uses one index for
    // both. The clavicle comes first and is paid for by the trunk, not by the arm.
    const float limbs[] = {sixteenth,
                           nupperarmmass,
                           nforearmandhandmass * 0.75f,
                           nforearmandhandmass * 0.25f,
                           nonelegmass * 0.625f,
                           ncalfandfootmass * 0.75f,
                           ncalfandfootmass * 0.25f};
    AppendBone("Pelvis", quarter);
    AppendBone("Spine", quarter);
    AppendBone("Spine1", quarter);
    AppendBone("Spine2", sixteenth);
    AppendBone("Neck", sixteenth);
    AppendBone("Head", nheadmass);
    // The prefix carries its own space, so "L " and "Hand" give "L Hand", the form used in the
    // joint names and in TakesFallback. Both sides get the same masses.
    for (const char* side : {"L ", "R "}) {
      for (size_t k = 0; k < sizeof(kLimbBones) / sizeof(kLimbBones[0]); ++k) {
        AppendBone((std::string(side) + kLimbBones[k]).c_str(), limbs[k]);
      }
    }
    AppendBone("Backpack", kBackpackMass);
  }

  // The ragdoll's actor built for the named bone of the set-up character, or null.
  void ActorOfBone(EntityRef* out, const EntityRef& ragdoll, const char* bone) {
    // Two steps lead from name to body: the character turns the bone name into a pivot index, and
    // the ragdoll turns that into a position in its actors list. Both start at -1, and an index
    // outside the list leaves *out untouched, which the caller sees as a null entity.
    int32_t pivot = -1;
    int32_t index = -1;
    HANDLER_ASK(pivot, Character(), kGetBoneIndexMessage, bone);
    HANDLER_ASK(index, ragdoll, kGetActorIndexFromPivotIndex, pivot);
    const ScriptList<EntityRef> actors = PropertyOf(ragdoll, kActorsProperty);
    if (index >= 0 && index < actors.Size()) *out = actors[index].Get();
  }

  // A neck or clavicle without a body of its own adds its mass to the spine
  // once per press, so a repeated press (which appends a second table that
  // no body matches first) gives the same masses.
  void BoneMasses(EntityRef eCharacter) {
    EntityRef eragdoll;
    HANDLER_CALL_FOR(eragdoll, kGetRagdoll, eCharacter);
    if (!eragdoll.Get()) return;
    const ScriptList<BoneInfo> infos = Property(kBoneInfoList);
    const ScriptList<EntityRef> actors = PropertyOf(eragdoll, kActorsProperty);
    // Holds the table's spelling of each name already dealt with, not the body's. The exact
    // comparison further down works for that reason, although bodies are matched without regard to
    // case.
    std::vector<std::string> placed;
    for (int32_t i = 0; i < actors.Size(); ++i) {
      const EntityRef ebone = actors[i];
      const ScriptText sbonename = PropertyOf(ebone, kNameProperty).Get();
      for (int32_t j = 0; j < infos.Size(); ++j) {
        const BoneInfo info = infos[j];
        if (!SameName(sbonename, info.sBoneName())) continue;
        // Sets the mass instead of adding to it, which clears whatever an earlier press had added
        // to this body.
        PropertyOf(ebone, kMassProperty) = info.nBoneMass().Get();
        info.tMassAdded() = true;
        placed.push_back(info.sBoneName().Get().CStr());
        // The first matching row wins, so a later row of the same name has no effect on this body.
        break;
      }
    }
    // Has to run after the pass over the bodies. That pass overwrites masses, so anything added to
    // a spine body earlier would be lost, and just then is it known which names have a body. Bones
    // other than the neck and clavicles that have no body are left out, and their mass goes
    // nowhere.
    for (int32_t j = 0; j < infos.Size(); ++j) {
      const BoneInfo info = infos[j];
      const ScriptText name = info.sBoneName();
      if (!TakesFallback(name) || std::find(placed.begin(), placed.end(), name.CStr()) != placed.end()) continue;
      EntityRef ebone;
      for (const char* bone : kFallbackBones) {
        // Spine2 is asked for first; once a body is found, the test stops Spine1 from replacing
        // it.
        if (!ebone.Get()) HANDLER_DO(ActorOfBone(&ebone, eragdoll, bone));
      }
      // With neither spine body present the mass is dropped and the name is not marked as placed.
      if (!ebone.Get()) continue;
      // With a total of 85, a Spine2 body set to about 2.28 that takes over the neck and both
      // clavicles ends at about 9.11, a quarter of the trunk.
      PropertyOf(ebone, kMassProperty) = PropertyOf(ebone, kMassProperty).Get() + info.nBoneMass().Get();
      info.tMassAdded() = true;
      // Marking the name keeps a second row of the same name, left by another press, from adding
      // its mass again.
      placed.push_back(name.CStr());
    }
  }

  // Gives each body in the ragdoll the same two values whatever its name, so unlike the masses it
  // needs no table and can run before or after them.
  void BoneDampings(float nLinearDamping, float nAngularDamping, EntityRef eCharacter) {
    EntityRef eragdoll;
    HANDLER_CALL_FOR(eragdoll, kGetRagdoll, eCharacter);
    if (!eragdoll.Get()) return;
    const ScriptList<EntityRef> actors = PropertyOf(eragdoll, kActorsProperty);
    for (int32_t j = 0; j < actors.Size(); ++j) {
      PropertyOf(actors[j].Get(), kLinearDampingProperty) = nLinearDamping;
      PropertyOf(actors[j].Get(), kAngularDampingProperty) = nAngularDamping;
    }
  }

  // Copies the constant table into the list property row by row, in order. JointLimits searches
  // the property and not kJointRows, so this has to run first.
  void CreateJointInfo() {
    ScriptList<JointInfo> list = Property(kJointInfoList);
    for (const JointRow& row : kJointRows) {
      list.Resize(list.Size() + 1);
      const JointInfo info = list[list.Size() - 1];
      info.sJointName() = ScriptText(row.name);
      info.iOptimalIntegrationRate() = kOptimalIntegrationRate;
      info.nSwing1Limits() = row.swing1;
      info.nSwing2Limits() = row.swing2;
      info.nLowTwistLimits() = row.lowTwist;
      info.nHighTwistLimits() = row.highTwist;
      info.nSwing1Rotation() = row.swing1Rotation;
    }
  }

  // limits is (restitution, spring, damping, value).
  void SetLimit(const EntityRef& joint, const LimitProperties& to, const Quat& limits) {
    // The value is passed on in the table's degrees without conversion. Just the swing 1 rotation
    // is turned into radians, in JointLimits.
    PropertyOf(joint, to.value) = limits.w;
    PropertyOf(joint, to.restitution) = limits.x;
    PropertyOf(joint, to.spring) = limits.y;
    PropertyOf(joint, to.damping) = limits.z;
  }
  // The index is a joint's user ID, used as a position in the actors list. An ID outside the list,
  // below zero or too large, yields a default-constructed Quat instead of reading past the end.
  Quat WorldOrientOf(const ScriptList<EntityRef>& actors, int32_t index) {
    if (index < 0 || index >= actors.Size()) return Quat();
    return PropertyOf(actors[index].Get(), kWorldOrientProperty).Get();
  }

  // For each joint with a table row, rebuilds the parent frame from the bodies' present
  // orientations, turns it, then writes the swing and twist limits. The result depends on the pose
  // the ragdoll is in when this runs.
  void JointLimits(EntityRef eCharacter) {
    EntityRef eragdoll;
    HANDLER_CALL_FOR(eragdoll, kGetRagdoll, eCharacter);
    if (!eragdoll.Get()) return;
    const float degToRad = PropertyOf(MathLib::GetLibraryEntity(), mathlib::kDegToRadFactor);
    const ScriptList<JointInfo> infos = Property(kJointInfoList);
    const ScriptList<EntityRef> actors = PropertyOf(eragdoll, kActorsProperty);
    const ScriptList<EntityRef> joints = PropertyOf(eragdoll, kJointsProperty);
    for (int32_t i = 0; i < joints.Size(); ++i) {
      const EntityRef ejoint = joints[i];
      const ScriptText sjointname = PropertyOf(ejoint, kNameProperty).Get();
      int32_t found = -1;
      // Stops at the first match, so rows appended by a later press do not replace earlier ones.
      for (int32_t j = 0; j < infos.Size() && found < 0; ++j) {
        if (SameName(sjointname, infos[j].Get().sJointName())) found = j;
      }
      // A joint without a row keeps its frame and limits as they are.
      if (found < 0) continue;
      const JointInfo info = infos[found];
      const Quat qc = PropertyOf(ejoint, kChildSpaceOrient).Get();
      const Quat oc = WorldOrientOf(actors, PropertyOf(ejoint, kChildUserId).Get());
      const Quat op = WorldOrientOf(actors, PropertyOf(ejoint, kParentUserId).Get());
      // Chooses the parent frame so that both frames agree in the present pose: multiplying the
      // result by op gives back qc * oc, the child frame in world space. The conjugate stands in
      // for the inverse, which holds for unit quaternions. Order matters in these products.
      PropertyOf(ejoint, kParentSpaceOrient) = qc * oc * op.GetConjugate();
      PropertyOf(ejoint, kSwing1LimitType) = kLimited;
      SetLimit(ejoint, kSwing1, info.nSwing1Limits());
      PropertyOf(ejoint, kSwing2LimitType) = kLimited;
      SetLimit(ejoint, kSwing2, info.nSwing2Limits());
      // Half the angle, as a quaternion needs, with the sign reversed. For a forearm row of 60
      // degrees a is about -0.524, so sine and cosine are -0.5 and 0.866: a turn of -60 degrees
      // about Y. A rotation of 0 gives the identity and leaves the frame alone.
      const float a = info.nSwing1Rotation() * degToRad * -0.5f;
      // Reads back the frame written above, so it must come after that write. As the frame is
      // rebuilt from the bodies and the child frame each time, the turn does not pile up over
      // repeated presses.
      const Quat p = PropertyOf(ejoint, kParentSpaceOrient).Get();
      PropertyOf(ejoint, kParentSpaceOrient) = p * Quat(0.0f, std::sin(a), 0.0f, std::cos(a));
      const Quat low = info.nLowTwistLimits();
      const Quat high = info.nHighTwistLimits();
      // The twist is locked just when both ends are 0 degrees; a row with -5 and 5 is limited. The
      // four numbers of each end are written below in either case.
      PropertyOf(ejoint, kTwistLimitType) = low.w != 0.0f || high.w != 0.0f ? kLimited : kLocked;
      SetLimit(ejoint, kLowTwist, low);
      SetLimit(ejoint, kHighTwist, high);
    }
  }

  // Prefers the entity the character returns for GetABPrototype and falls back to its physics
  // property when that is null. The result can still be null, which is why the callers test it
  // before touching actors or joints.
  void GetRagdoll(ScriptReply<EntityRef> out, EntityRef eCharacter) {
    EntityRef prototype;
    HANDLER_ASK(prototype, eCharacter, kGetABPrototype);
    out = prototype.Get() ? prototype : PropertyOf(eCharacter, kPhysicsProperty).Get();
  }

  // Declared inside the struct because the methods above call it by this name. The references
  // after the struct are used just by Root and the registration.
  static constexpr ScriptFunctionRef<&Functions::GetRagdoll> kGetRagdoll{"getRagdoll(eCharacter:entity):entity"};
};

// Each reference ties a method to its script name, with the parameter types repeated in the text.
// A changed C++ parameter list needs the same change there.
constexpr ScriptFunctionRef<&Functions::CreateBoneInfo> kCreateBoneInfo{"CreateBoneInfo(nTotalMass:number)"};
constexpr ScriptFunctionRef<&Functions::BoneMasses> kBoneMasses{"BoneMasses(eCharacter:entity)"};
constexpr ScriptFunctionRef<&Functions::BoneDampings> kBoneDampings{
    "BoneDampings(nLinearDamping:number,nAngularDamping:number,eCharacter:entity)"};
constexpr ScriptFunctionRef<&Functions::JointLimits> kJointLimits{"JointLimits(eCharacter:entity)"};
constexpr ScriptFunctionRef<&Functions::CreateJointInfo> kCreateJointInfo{"CreateJointInfo"};

// Names and script types of the function's locals, handed over at registration. The C++ bodies do
// not read these tables, and some entries, such as nhandmass, have no C++ variable of that name.
const ScriptLocalDecl kCreateBoneInfoLocals[] = {
    {"nupperbody", "number"}, {"nlowerbody", "number"}, {"nheadtrunk", "number"}, {"nbothupperlimbs", "number"},
    {"nheadmass", "number"}, {"ntrunkmass", "number"}, {"nonearmmass", "number"}, {"nupperarmmass", "number"},
    {"nforearmandhandmass", "number"}, {"nforearmmass", "number"}, {"nhandmass", "number"},
    {"nonelegmass", "number"}, {"nthighmass", "number"}, {"ncalfandfootmass", "number"}, {"ncalfmass", "number"},
    {"nfootmass", "number"}, {"npelvismass", "number"}, {"nspinemass", "number"}, {"nspine1mass", "number"},
    {"nspine2mass", "number"}, {"nneckmass", "number"}, {"nclavicle", "number"}, {"tempboneinfo", "boneinfo"}};
// Names may occur more than once, as ebone and ebone2 do, so an entry cannot be identified by its
// name alone.
const ScriptLocalDecl kBoneMassesLocals[] = {
    {"nsummass", "number"}, {"eragdoll", "entity"}, {"i", "integer"}, {"ebone", "entity"},
    {"sbonename", "string"}, {"j", "integer"}, {"sinfobonename", "string"}, {"ebone1", "entity"},
    {"ebone2", "entity"}, {"ebone2", "entity"}, {"ebone2", "entity"}, {"ebone", "entity"}};
const ScriptLocalDecl kBoneDampingsLocals[] = {{"eragdoll", "entity"}, {"j", "integer"}, {"ebone", "entity"}};
const ScriptLocalDecl kJointLimitsLocals[] = {
    {"eragdoll", "entity"}, {"i", "integer"}, {"ejoint", "entity"}, {"sjointname", "string"},
    {"ijointinfofound", "truth"}, {"j", "integer"}, {"sinfobonename", "string"}, {"q", "quaternion"}};
const ScriptLocalDecl kCreateJointInfoLocals[] = {{"tempjointinfo", "jointinfo"}};

// The body does nothing but wait in an endless loop; the work is done in the message handler when
// the button is pressed.
struct Root : RS::Block<Root> {
  int Body() {
    SCRIPT_BEGIN;
    while (true) SCRIPT_WAIT(-1.0f);
    SCRIPT_END;
  }
  // Skipped unless the target is a character: the tool reads its bones and ragdoll.
  void OnSetupDefaultCharacter() {
    const EntityRef character = Property(kSetupCharacter).Get();
    // Starts as false, so it takes an answer of true to go on. The check comes before the tables
    // are filled, so a refused target leaves the lists as they were.
    bool isCharacter = false;
    HANDLER_ASK(isCharacter, character, kIsOfTypeMessage, "Character");
    if (!isCharacter) {
      FormLogLine("[Script] CharacterRagdollSetup: the set-up target is no character\n");
      return;
    }
    // The order matters: each table must be filled before the function that searches it, or a
    // first press would find no rows and change nothing. Masses and dampings do not depend on the
    // joint steps.
    HANDLER_CALL(kCreateBoneInfo, Property(kTotalMass).Get());
    HANDLER_CALL(kBoneMasses, character);
    HANDLER_CALL(kBoneDampings, Property(kLinearDamping).Get(), Property(kAngularDamping).Get(), character);
    // Fills the joint rows that the next call looks up by name.
    HANDLER_CALL(kCreateJointInfo);
    HANDLER_CALL(kJointLimits, character);
  }
};

}  // namespace characterragdollsetup

Script* RegisterCharacterRagdollSetupScript(int moduleIndex) {
  using namespace characterragdollsetup;
  // Short local name for the access value that each function below is registered with; the message
  // handler is registered without one.
  const int kPrivate = kAccessPrivate;
  // Ties the button's message to its handler and registers the functions, each with its table of
  // locals except GetRagdoll, which has none. A function has to be listed with the table that
  // carries its own name, since nothing in the call's form shows a mix-up.
  return RegisterScriptModule<RS>(ScriptModuleHeader("CharacterRagdollSetup", moduleIndex).Base("Node"), {
      RootBlock<Root>(),
      On<&Root::OnSetupDefaultCharacter>(kSetupDefaultCharacterMessage),
      Function(kCreateBoneInfo, kCreateBoneInfoLocals, kPrivate),
      Function(kBoneMasses, kBoneMassesLocals, kPrivate),
      Function(kBoneDampings, kBoneDampingsLocals, kPrivate),
      Function(kJointLimits, kJointLimitsLocals, kPrivate),
      Function(kCreateJointInfo, kCreateJointInfoLocals, kPrivate),
      Function(Functions::kGetRagdoll, kPrivate),
  });
}
