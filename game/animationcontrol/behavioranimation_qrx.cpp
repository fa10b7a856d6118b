// BehaviorAnimation (module 262): the ragdoll muscle settings of an animation
// state. The template registers with its state; the controller makes a copy
// per page, clones the template into it and activates it, and the copy then
// writes the muscle table and the bones' kinematic flags every frame.
#include "game/animationcontrol/behavioranimation_qrx.h"

#include <string>

#include "game/animationcontrol/animationctrl_qrx.h"
#include "game/animationcontrol/animationgraph.h"
#include "game/animationcontrol/animationlib_qrx.h"
#include "game/animationcontrol/animationstate_qrx.h"
#include "game/animationcontrol/graphancestors.h"

namespace behavioranimation {

// Drives a character's ragdoll muscles from one behaviour's settings. Initialisation registers the
// node with the state above it, command_clone_behavior copies a template's values into a copy, and
// command_activate stores the controller and enters StateActive. From then on the state's loop
// reads the reference orientations and this node's properties each frame and writes the
// controller's muscle table and bone list. Two functions with empty bodies are called from the
// loop, once per muscle and once per frame, so that a derived module can add work without
// repeating the loop.
#define SCALE_DESCRIPTOR "control=slider|min=0.0|max=10.0|caption=MusclePowerScale|category=BehaviorJointSettings|subcategory=Joint Muscle Power Scale"
const B::Property<float> kBehaviorDelay{"m_nBehaviorDelay:number", "0.000000", "control=slider|min=0.0|max=10.0|caption=Behavior Delay|category=Behavior", 3};
const B::Property<float> kDefaultMusclePower{"m_nDefaultMusclePower:number", "2.000000",
                                             "control=slider|min=0.0|max=100.0|caption=Default Power|category=Behavior|subcategory=Muscle", 3};
const B::Property<float> kExtraMusclePower{"m_nExtraMusclePower:number", "0.000000",
                                           "control=slider|min=-100.0|max=100.0|caption=Extra Power|category=Behavior|subcategory=Muscle", 3};
const B::Property<float> kMuscleBlendInTime{"m_nmuscleblendintime:number", "0.000000",
                                            "control=slider|min=0.0|max=20.0|caption=Blendin Time|category=Behavior|subcategory=Muscle", 3};
// The default -1 has every bit set, so it passes any mask test, both in Init and in UpdateBones.
const B::Property<int32_t> kSelectedBones{"m_iSelectedBones:integer", "-1",
                                          "control=autoflags|items=ANIMATIION_BONE_TYPES|caption=Bones|category=Behavior|subcategory=Dynamic Bones", 3};
const B::Property<bool> kAllBonesSelected{ScriptPropertyId{kAllBonesSelectedId}, nullptr, nullptr, 3};
// The array index, the number in the property name and the joint index must stay equal:
// LookupMusclePowerScale goes by the index, while the editor filter builds the name from the
// number.
const B::Property<float> kJointMusclePowerScale[kJointScaleCount] = {
    B::Property<float>{"m_nJointMusclePowerScale0:number", "1.000000", SCALE_DESCRIPTOR, 3},
    B::Property<float>{"m_nJointMusclePowerScale1:number", "1.000000", SCALE_DESCRIPTOR, 3},
    B::Property<float>{"m_nJointMusclePowerScale2:number", "1.000000", SCALE_DESCRIPTOR, 3},
    B::Property<float>{"m_nJointMusclePowerScale3:number", "1.000000", SCALE_DESCRIPTOR, 3},
    B::Property<float>{"m_nJointMusclePowerScale4:number", "1.000000", SCALE_DESCRIPTOR, 3},
    B::Property<float>{"m_nJointMusclePowerScale5:number", "1.000000", SCALE_DESCRIPTOR, 3},
    B::Property<float>{"m_nJointMusclePowerScale6:number", "1.000000", SCALE_DESCRIPTOR, 3},
    B::Property<float>{"m_nJointMusclePowerScale7:number", "1.000000", SCALE_DESCRIPTOR, 3},
    B::Property<float>{"m_nJointMusclePowerScale8:number", "1.000000", SCALE_DESCRIPTOR, 3},
    B::Property<float>{"m_nJointMusclePowerScale9:number", "1.000000", SCALE_DESCRIPTOR, 3},
    B::Property<float>{"m_nJointMusclePowerScale10:number", "1.000000", SCALE_DESCRIPTOR, 3},
    B::Property<float>{"m_nJointMusclePowerScale11:number", "1.000000", SCALE_DESCRIPTOR, 3},
    B::Property<float>{"m_nJointMusclePowerScale12:number", "1.000000", SCALE_DESCRIPTOR, 3},
    B::Property<float>{"m_nJointMusclePowerScale13:number", "1.000000", SCALE_DESCRIPTOR, 3},
    B::Property<float>{"m_nJointMusclePowerScale14:number", "1.000000", SCALE_DESCRIPTOR, 3},
    B::Property<float>{"m_nJointMusclePowerScale15:number", "1.000000", SCALE_DESCRIPTOR, 3},
};
#undef SCALE_DESCRIPTOR
// Set by OnActivate; StateActive reaches the muscle and bone lists through it.
const B::Property<EntityRef> kAnimationCtrl{"_eAnimationCtrl:entity", nullptr, nullptr, 1};

// The first graph node above decides: a state takes the behaviour, any
// other kind ends the walk without a registration.
void F::AddToClosestState() {
  const EntityRef e = animationgraph::NearestGraphAncestor(*this, EntityRef(Self()));
  // Ends here when the call was abandoned during the walk or no graph node was found, before e is
  // read.
  if (Abandoned() || !e.Get()) return;
  if (PropertyOf(e, animationgraph::kSystemType).Get() == animationgraph::kStateNode) {
    HANDLER_SEND(e, animationstate::kAddBehavior, EntityRef(Self()));
  }
}

// One bit per bone type, AnimationLib's count of them plus one.
void F::Init(ScriptReply<bool> out) {
  HANDLER_CALL(kAddToClosestState);
  const int32_t types = PropertyOf(AnimationLib::GetLibraryEntity(), animationlib::kBoneTypeCount).Get();
  const int32_t bits = types + 1;
  // With 5 types there are 6 bits and the mask is (1 << 6) - 1 = 63. From 32 bits on the mask is
  // written as -1, since shifting a 32-bit value by 32 is undefined in C++. A count of zero or
  // less gives mask 0, which any selection satisfies.
  const int32_t iallbits = bits >= 32 ? -1 : bits <= 0 ? 0 : static_cast<int32_t>((uint32_t{1} << bits) - 1u);
  // Extra bits outside the mask don't matter: with mask 63, both 63 and -1 set the flag, while 62
  // clears it.
  Property(kAllBonesSelected) = (Property(kSelectedBones).Get() & iallbits) == iallbits;
  out = true;
}

void F::LookupMusclePowerScale(ScriptReply<float> out, int32_t iIndex) {
  // An index outside 0 to 15 gets the neutral factor 1, so muscles beyond the sixteen scales run
  // on the unscaled powers.
  out = iIndex >= 0 && iIndex < kJointScaleCount ? Property(kJointMusclePowerScale[iIndex]).Get() : 1.0f;
}

namespace {

const char* const kJointTypesEnum = "ANIMATIION_JOINT_TYPES";

// Every frame: the muscle table from the reference orientations with this
// behaviour's powers, then the bones' kinematic flags, then the variant's hook.
struct StateActive : B::Block<StateActive> {
  // The muscle index lives in a script cell because both UpdateMuscle and the hook call in the
  // loop need it.
  SCRIPT_LOCAL(int32_t, i);
  int Body() {
    SCRIPT_BEGIN;
    while (true) {
      i = 0;
      // The controller's list is fetched again on each pass, so a change in its length takes
      // effect at the next muscle.
      while (i.Get() <= PropertyOf(Ctrl(), animationctrl::kBehaviorMuscleList).Get().Size() - 1) {
        SCRIPT_DO(UpdateMuscle());
        // The hook runs after the element has been written, so an override sees the new values and
        // can change them for this frame.
        SCRIPT_CALL(kLocalUpdatePoseStructElement, i.Get());
        i = i + 1;
      }
      i = 0;
      UpdateBones();
      // Comes after all muscles and bones are done. The call goes by the receiver's own type, so
      // in the variant this is where its impulse clock advances, once per frame.
      SCRIPT_CALL(kLocalPowersUpdated);
      // Gives control back until the next frame; without it the endless loop would not yield.
      SCRIPT_WAIT_FRAME();
    }
    SCRIPT_END;
  }
  EntityRef Ctrl() { return Property(kAnimationCtrl).Get(); }
  // Element i: the reference orientation, the powers scaled for its joint,
  // the blend-in time.
  void UpdateMuscle() {
    // Both lists are read with the same index, so they need the same muscle order, and the
    // reference list must have an entry for every element of the muscle table.
    const ScriptList<RagdollMuscleStruct> reference = PropertyOf(Ctrl(), animationctrl::kAnimMuscleList);
    const ScriptList<RagdollMuscleStruct> muscles = PropertyOf(Ctrl(), animationctrl::kBehaviorMuscleList);
    const int32_t k = i.Get();
    muscles[k].Get().qMuscleMotorOrientation() = reference[k].Get().qMuscleMotorOrientation().Get();
    float scale = 1.0f;
    HANDLER_CALL_FOR(scale, kLookupMusclePowerScale, k);
    // A default power of 2 with a joint scale of 1.5 gives 3. The settings are read anew each
    // frame, so a changed property shows at the next pass.
    muscles[k].Get().nDefaultMuscleMotorPower() = Property(kDefaultMusclePower).Get() * scale;
    scale = 1.0f;
    HANDLER_CALL_FOR(scale, kLookupMusclePowerScale, k);
    // The extra power takes the same joint scale, sign included: -4 with a scale of 0.5 gives -2.
    // The blend-in time below is a duration and stays unscaled.
    muscles[k].Get().nExtraMuscleMotorPower() = Property(kExtraMusclePower).Get() * scale;
    muscles[k].Get().nMuscleBlendInTime() = Property(kMuscleBlendInTime).Get();
  }
  // A bone whose type bits are all selected stays dynamic; every other one
  // follows the animation.
  void UpdateBones() {
    const ScriptList<RagdollBoneStruct> bones = PropertyOf(Ctrl(), animationctrl::kRagdollBoneList);
    const int32_t selected = Property(kSelectedBones).Get();
    for (int32_t k = 0; k < bones.Size(); ++k) {
      const int32_t type = bones[k].Get().iBoneType();
      // All bits of the type must be selected. With type 6, selection 7 leaves 6 and the bone is
      // dynamic; selection 2 leaves 2, which differs from 6, so the bone is kinematic. A type of 0
      // counts as dynamic under any selection.
      bones[k].Get().tKinematicBone() = (type & selected) != type;
    }
  }
};

struct Root : B::Block<Root> {
  SCRIPT_LOCAL(int32_t, i);
  SCRIPT_LOCAL(int32_t, j);
  int Body() {
    SCRIPT_BEGIN;
    while (true) SCRIPT_WAIT(-1.0f);
    SCRIPT_END;
  }
  void OnInitializeLocal() {
    bool dropped = false;
    // Init's reply needs a place to go, but its value is not used.
    HANDLER_CALL_FOR(dropped, kInit);
  }
  // The template's settings: delay, powers, blend-in time, bones and the
  // sixteen joint scales (not the controller or the all-bones flag).
  void OnCloneBehavior(EntityRef eBehavior) {
    // Values are copied one by one, so later edits to the template don't reach this copy. A
    // setting added to the module must be added here too, or copies keep its default.
    Property(kBehaviorDelay) = PropertyOf(eBehavior, kBehaviorDelay).Get();
    Property(kDefaultMusclePower) = PropertyOf(eBehavior, kDefaultMusclePower).Get();
    Property(kExtraMusclePower) = PropertyOf(eBehavior, kExtraMusclePower).Get();
    Property(kMuscleBlendInTime) = PropertyOf(eBehavior, kMuscleBlendInTime).Get();
    Property(kSelectedBones) = PropertyOf(eBehavior, kSelectedBones).Get();
    for (int k = 0; k < kJointScaleCount; ++k) Property(kJointMusclePowerScale[k]) = PropertyOf(eBehavior, kJointMusclePowerScale[k]).Get();
  }
  void OnActivate(EntityRef eAnimationCtrl) {
    // The controller must be stored before the state is entered, since the state's loop asks for
    // its muscle list at once.
    Property(kAnimationCtrl) = eAnimationCtrl;
    HANDLER_ENTER_STATE(StateActive);
  }
  // Each joint scale shows its joint's name as its subcategory; the blend-in
  // time only matters with an extra power.
  void OnFilterExposedProperties(ScriptList<ScriptPropertyInstance> p) {
    const int32_t joints = PropertyOf(AnimationLib::GetLibraryEntity(), animationlib::kJointTypeCount).Get();
    for (i = 0; i < joints; i = i + 1) {
      // Property names are compared in lower case, unlike in the declarations. The whole name is
      // compared, so number 1 doesn't also match 10 to 15.
      const std::string wanted = "m_njointmusclepowerscale" + std::to_string(i.Get());
      for (j = 0; j < p.Size(); j = j + 1) {
        const ScriptPropertyInstance r = p[j];
        // The null test comes first because comparing a std::string with a null pointer is
        // undefined.
        if (r.propertyname().Get().CStr() == nullptr || wanted != r.propertyname().Get().CStr()) continue;
        ScriptFunctionLocal<ScriptText> joint;
        // Joint i is the flag 1 << i in the enum: joint 3 asks for the name of value 8. From 31 on
        // the value is 0, as the shifted bit would land on the sign.
        const int32_t value = i.Get() >= 31 ? 0 : static_cast<int32_t>(uint32_t{1} << i.Get());
        HANDLER_CALL_FOR(joint, kGetEnumMemberNameFromValueFormattedBuiltin, ScriptText(kJointTypesEnum), value);
        r.subcategory() = joint.Get();
      }
    }
    for (j = 0; j < p.Size(); j = j + 1) {
      const ScriptPropertyInstance r = p[j];
      // Tested against zero and not for being positive, because the extra power may be negative,
      // down to -100 on its slider.
      if (r.propertyname().Get() == "m_nmuscleblendintime") r.enabled() = Property(kExtraMusclePower).Get() != 0.0f;
    }
  }
};

}  // namespace
}  // namespace behavioranimation

// The trailing numbers are member positions; BehaviorAnimationVG marks its overrides with the same
// ones (0, 4, 7, 8 and 10), so keep both tables in step. The local declarations repeat the names
// used in the function bodies.
Script* RegisterBehaviorAnimationScript(int moduleIndex) {
  using namespace behavioranimation;
  static const ScriptLocalDecl kAddLocals[] = {{"e", "entity"}};
  static const ScriptLocalDecl kInitLocals[] = {{"iallbits", "integer"}};
  return RegisterScriptModule<BehaviorAnimation>(
      ScriptModuleHeader("BehaviorAnimation", moduleIndex).Base("Node").SecondFlag(),
      {
          RootBlock<Root>(),                                                       // 0
          On<&Root::OnInitializeLocal>(kInitializeLocalMessage),                   // 1
          Function(kAddToClosestState, kAddLocals, kAccessPrivate),                // 2
          Function(kInit, kInitLocals, kAccessPrivate),                            // 3
          On<&Root::OnCloneBehavior>(kCloneBehavior),                              // 4
          On<&Root::OnActivate>(kActivate),                                        // 5
          StateBlock<StateActive>("StateActive", kAccessPrivate),                  // 6
          Function(kLocalUpdatePoseStructElement, kAccessPrivate),                 // 7
          Function(kLocalPowersUpdated, kAccessPrivate),                           // 8
          Function(kLookupMusclePowerScale, kAccessPrivate),                       // 9
          On<&Root::OnFilterExposedProperties>(kFilterExposedPropertiesMessage),  // 10
      });
}
