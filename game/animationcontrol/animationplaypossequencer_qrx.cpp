// AnimationPlayPosSequencer: a property sequence below an animation state
// that shapes the state's play position over time: the controller sets the
// sequence's relative play position and plays the state's animations at the
// value the sequence writes. With "Define duration?" it also gives every
// animation slot below the state the sequencer's duration.
#include "game/animationcontrol/animationgraph.h"
#include "game/animationcontrol/animationlib_qrx.h"

namespace animationplaypossequencer {

struct AnimationPlayPosSequencer : ScriptModule<AnimationPlayPosSequencer> {};

const AnimationPlayPosSequencer::Property<int32_t> kSystemType{"m_iAnimationSystemType:integer", "8", nullptr, 3};  // 0
const AnimationPlayPosSequencer::Property<bool> kDefineDuration{"_tDefineDuration:truth", "false", "control=truth|caption=Define duration?", 1};  // 1
const AnimationPlayPosSequencer::Property<float> kDuration{"_nduration:number", "1.000000", "control=string|caption=Duration", 1};  // 2
const AnimationPlayPosSequencer::Property<float> kValue{"_nValue:number", nullptr, "control=string|caption=Value", 1};  // 3
const AnimationPlayPosSequencer::Property<bool> kWasDefineDuration{"_tWasDefineDuration:truth", "false", nullptr, 1};  // 4

// The shortest duration: one frame at 30 frames a second.
const float kShortestDuration = 0.033333335f;

struct SequencerFunctions : AnimationPlayPosSequencer::Functions<SequencerFunctions> {
  void Initialize();                                          // 4
  void SetAnimSlotDurations(EntityRef e, float nDuration);    // 5
  void SetAnimSlotSpeedfactors(EntityRef e, float nSpeedfactor);  // 6
};
using S = SequencerFunctions;
constexpr ScriptFunctionRef<&S::Initialize> kInitialize{"Initialize()"};
constexpr ScriptFunctionRef<&S::SetAnimSlotDurations> kSetAnimSlotDurations{"SetAnimSlotDurations(e:entity,nDuration:number)"};
constexpr ScriptFunctionRef<&S::SetAnimSlotSpeedfactors> kSetAnimSlotSpeedfactors{
    "SetAnimSlotSpeedfactors(e:entity,nSpeedfactor:number)"};

struct Root : AnimationPlayPosSequencer::Block<Root> {
  SCRIPT_LOCAL(EntityRef, estate);
  SCRIPT_LOCAL(int32_t, i);
  int Body() {
    SCRIPT_BEGIN;
    while (true) SCRIPT_WAIT(-1.0f);
    SCRIPT_END;
  }
  // The sequence, sampled at the page's position, writes the answer.
  void OnGetPlayPos(ScriptReply<float> out, float nOrgPlayPos, float) {
    PropertyOf(Self(), kRelPlayPosProperty) = nOrgPlayPos;
    out = Property(kValue).Get();
  }
  void OnInitializeExternal() {
    HANDLER_CALL_FOR(estate, animationlib::kFindAncestor, EntityRef(Self()), animationgraph::kStateNode);
    if (!estate.Get().Get()) return;
    PropertyOf(estate.Get(), animationgraph::kPlayPosSource) = EntityRef(Self());
    HANDLER_CALL(kInitialize);
  }
  // Editor only: the duration shows while it is defined; every refresh
  // applies it again.
  void OnFilterExposedProperties(ScriptList<ScriptPropertyInstance> p) {
    for (int32_t k = 0; k < p.Size(); ++k) {
      const ScriptPropertyInstance instance = p[k];
      if (instance.propertyname().Get() == ScriptText("_nduration")) instance.enabled() = Property(kDefineDuration).Get();
    }
    HANDLER_CALL(kInitialize);
  }
};

// The duration is kept at one frame at least (a duration of 0 from the data
// would give the slots infinite speed factors).
void S::Initialize() {
  const bool define = Property(kDefineDuration);
  if (define && Property(kDuration).Get() <= kShortestDuration) Property(kDuration) = kShortestDuration;
  EntityRef easset;
  HANDLER_ASK(easset, Self(), kGetSequenceAssetMessage);
  if (!easset.Get()) return;
  PropertyOf(easset, kSequenceDurationProperty) = define ? Property(kDuration).Get() : 1.0f;
  EntityRef estate;
  if (define) {
    HANDLER_CALL_FOR(estate, animationlib::kFindAncestor, EntityRef(Self()), animationgraph::kStateNode);
    if (estate.Get()) HANDLER_CALL(kSetAnimSlotDurations, estate, PropertyOf(easset, kSequenceDurationProperty).Get());
    Property(kWasDefineDuration) = true;
    return;
  }
  if (!Property(kWasDefineDuration).Get()) return;
  Property(kWasDefineDuration) = false;
  HANDLER_CALL_FOR(estate, animationlib::kFindAncestor, EntityRef(Self()), animationgraph::kStateNode);
  if (estate.Get()) HANDLER_CALL(kSetAnimSlotSpeedfactors, estate, 1.0f);
}

// Each slot then plays its whole animation in nDuration seconds.
void S::SetAnimSlotDurations(EntityRef e, float nDuration) {
  bool slot = false;
  HANDLER_ASK(slot, e, kIsOfTypeMessage, "AnimSlot");
  if (slot) {
    float length = 0.0f;
    HANDLER_ASK(length, e, kGetDurationMessage);
    PropertyOf(e, kSpeedFactorProperty) = length / nDuration;
  }
  EntityRef echild = PropertyOf(e, kFirstLogicalChildProperty);
  while (echild.Get()) {
    HANDLER_CALL(kSetAnimSlotDurations, echild, nDuration);
    echild = PropertyOf(echild, kNextLogicalSiblingProperty).Get();
  }
}

void S::SetAnimSlotSpeedfactors(EntityRef e, float nSpeedfactor) {
  bool slot = false;
  HANDLER_ASK(slot, e, kIsOfTypeMessage, "AnimSlot");
  if (slot) PropertyOf(e, kSpeedFactorProperty) = 1.0f;
  EntityRef echild = PropertyOf(e, kFirstLogicalChildProperty);
  while (echild.Get()) {
    HANDLER_CALL(kSetAnimSlotSpeedfactors, echild, nSpeedfactor);
    echild = PropertyOf(echild, kNextLogicalSiblingProperty).Get();
  }
}

const ScriptLocalDecl kInitializeLocals[] = {{"easset", "entity"}, {"estate", "entity"}, {"estate", "entity"}};
const ScriptLocalDecl kChildLocals[] = {{"echild", "entity"}};

}  // namespace animationplaypossequencer

Script* RegisterAnimationPlayPosSequencerScript(int moduleIndex) {
  using namespace animationplaypossequencer;
  return RegisterScriptModule<AnimationPlayPosSequencer>(
      ScriptModuleHeader("AnimationPlayPosSequencer", moduleIndex).Base("PropertySequenceNode"),
      {
          RootBlock<Root>(),                                                       // 0
          On<&Root::OnGetPlayPos>(animationgraph::kGetPlayPos),                    // 1
          On<&Root::OnInitializeExternal>(kInitializeExternalMessage),             // 2
          On<&Root::OnFilterExposedProperties>(kFilterExposedPropertiesMessage),  // 3
          Function(kInitialize, kInitializeLocals, kAccessPrivate),               // 4
          Function(kSetAnimSlotDurations, kChildLocals, kAccessPrivate),          // 5
          Function(kSetAnimSlotSpeedfactors, kChildLocals, kAccessPrivate),       // 6
      });
}
