// AnimationSlot (module 272): a slot node of the animation graph on the
// engine's AnimSlot. It keeps the criteria registered with it, measures the
// root motion of its clip, and in the editor places the slots of a velocity
// or direction blend, names itself and shows the derived texts.
#include "game/animationcontrol/animationslot_qrx.h"

#include <cmath>

#include "game/animationcontrol/animationblend_qrx.h"
#include "game/animationcontrol/animationlib_qrx.h"
#include "game/animationcontrol/animationslotroot.h"
#include "game/animationcontrol/graphancestors.h"
#include "game/libraries/mathlib_qrx.h"
#include "game/libraries/stringlib_qrx.h"

namespace animationslot {

const AnimationSlot::Property<int32_t> kSystemType{"m_iAnimationSystemType:integer", "2", nullptr, 3};
// Filled by OnAddCriteria, which keeps each entity in the list at most once.
const AnimationSlot::Property<ScriptList<EntityRef>> kCriteriaList{"m_eCriteriaList:list(entity)", nullptr, nullptr, 3};
const AnimationSlot::Property<float> kMyWeight{"m_nMyWeight:number", "0.000000", nullptr, 3};
// Declared by the id taken from animationblend instead of by a name string, so the slot and the
// blend code address the same property. A change of that id in the blend header carries over to
// the slot.
const AnimationSlot::Property<int32_t> kUpdateDataId{ScriptPropertyId{animationblend::kUpdateDataIdId}, nullptr, nullptr, 3};
const AnimationSlot::Property<int32_t> kUpdateTimeStamp{ScriptPropertyId{kWeightStampFrameId}, nullptr, nullptr, 3};
// This and the next three texts are output: DeriveTexts rewrites them on each filter pass, so a
// value stored here by hand does not last.
const AnimationSlot::Property<ScriptText> kDuration{"m_sduration:string", nullptr, "control=static|caption=Duration|category=AnimSlot|subcategory=Derived", 3};
const AnimationSlot::Property<ScriptText> kDistance{"m_sdistance:string", nullptr, "control=static|caption=Distance|category=AnimSlot|subcategory=Derived", 3};
const AnimationSlot::Property<ScriptText> kVelocity{"m_svelocity:string", nullptr, "control=static|caption=Velocity|category=AnimSlot|subcategory=Derived", 3};
const AnimationSlot::Property<ScriptText> kDirection{"m_sdirection:string", nullptr, "control=static|caption=Direction|category=AnimSlot|subcategory=Derived", 3};
const AnimationSlot::Property<float> kPriority{"m_npriority:number", "0.000000", "control=string|caption=Priority", 3};
const AnimationSlot::Property<float> kWeight{"m_nweight:number", "1.000000", "control=string|caption=weight", 3};
// Normalized from 0 to 1 for the slider. Under a velocity or direction blend, PlaceSiblings uses
// the property as scratch space as well: it first holds the measured speed or heading and is then
// replaced by the mapped position.
const AnimationSlot::Property<float> kParentBlendPosition{"m_nParentBlendPosition:number", "0.000000", "control=slider|min=0.0|max=1.0|caption=Parent blend Position", 3};
const AnimationSlot::Property<float> kOffset{"m_noffset:number", "0.000000", "control=slider|min=0.0|max=1.0|caption=Playpos offset", 3};
const AnimationSlot::Property<bool> kIsAbsolute{"m_tisabsolute:truth", "false", "control=truth|caption=Is absolute animation", 3};
const AnimationSlot::Property<float> kForceStayTime{"m_nforcestaytime:number", "0.000000", "control=slider|min=0.0|max=1.0|caption=Force Stay Time", 3};
const AnimationSlot::Property<bool> kAllowBlendOut{"m_tallowblendout:truth", "false", "control=truth|caption=Allow Blend out", 3};
const AnimationSlot::Property<int32_t> kActionLayerMode{"m_iactionlayermode:integer", nullptr, "control=dropdown|items=NO Blend:0,Blend to Target:1|caption=Actionlayer blend", 3};

namespace {

// What the native AnimSlot answers.
constexpr ScriptMessage<float()> kGetDuration{"GetDuration:number"};
constexpr ScriptMessage<int32_t(ScriptText)> kGetTrackIndexFromName{"GetTrackIndexFromName(string):integer"};
constexpr ScriptMessage<Vector(int32_t, float)> kGetTrackPosAtGivenTime{"GetTrackPosAtGivenTime(integer,number):vector"};
const ScriptNamedProperty<float> kSpeedFactor{"speedFactor:number"};
const ScriptNamedProperty<ScriptText> kTargetAnimation{"targetAnimation:string"};
// A parent that has a property of this name counts as a blend in OnFilterExposedProperties.
const char* const kCtrlParamName = "m_iBlendCtrlParam";
const float kRadToDeg = 57.29578f;

// All three components count: (3, 0, 4) gives 5. The distance and velocity texts use this length,
// whereas the blend positions come from the polar conversion.
float Length(const Vector& v) { return std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z); }

}  // namespace

void S::AddToClosestState() { animationgraph::NearestGraphAncestor(*this, EntityRef(Self())); }

// The reply is a fixed true; it says that the step ran, not that a state was found.
void S::Init(ScriptReply<bool> out) {
  HANDLER_CALL(kAddToClosestState);
  out = true;
}

void SlotRoot::OnInitializeLocal() { HANDLER_CALL(kInit); }

// Find answers a negative index for an absent entity. A criterion that registers twice is
// therefore kept once, at the place of its first registration.
void SlotRoot::OnAddCriteria(EntityRef eCriteria) {
  if (Property(kCriteriaList).Find(eCriteria) < 0) Property(kCriteriaList).PushBack(eCriteria);
}

// Displacement of the GamePivot track between time 0 and the clip's end, not the length of the
// path: a clip that walks out and returns to its start gives zero. The speed factor plays no part
// here; the velocity handler applies it.
void SlotRoot::OnDebugGetMovement(ScriptReply<Vector> out) {
  HANDLER_ASK(nduration, Self(), kGetDuration);
  HANDLER_ASK(igamepivot, Self(), kGetTrackIndexFromName, ScriptText("GamePivot"));
  HANDLER_ASK(vstart, Self(), kGetTrackPosAtGivenTime, igamepivot.Get(), 0.0f);
  HANDLER_ASK(vend, Self(), kGetTrackPosAtGivenTime, igamepivot.Get(), nduration.Get());
  out = vend.Get() - vstart.Get();
}

void SlotRoot::OnDebugGetVelocity(ScriptReply<Vector> out) {
  HANDLER_ASK(nduration2, Self(), kGetDuration);
  // Guards the division below. Written as a negated comparison, it catches a NaN duration as well
  // as zero and negative ones.
  if (!(nduration2 > 0.0f)) {
    out = Vector(0.0f, 0.0f, 0.0f);
    return;
  }
  Vector movement;
  HANDLER_ASK(movement, Self(), kDebugGetMovement);
  // Playing faster shortens the time for the same movement, so the factor multiplies: 3 m in a 2 s
  // clip at speed factor 1.5 gives 3 * 1.5 / 2 = 2.25 m/s.
  out = movement * (PropertyOf(Self(), kSpeedFactor).Get() * (1.0f / nduration2.Get()));
}

// Returns a std::string so that the characters are copied before the script text, a local of this
// function, is destroyed.
std::string SlotRoot::Num(float n) {
  ScriptFunctionLocal<ScriptText> text;
  CallFor(text, stringlib::kFormatNum, n);
  return text.Get().CStr();
}

// Every plain AnimationSlot under the parent gets its clip's speed (VELOCITY)
// or heading (DIRECTION) as its position, mapped onto the range they span.
void SlotRoot::PlaceSiblings(EntityRef parent, int32_t logic) {
  // Two passes are needed, because the range is known only after the last sibling is measured.
  // tfound tells whether nmin and nmax hold a value yet, so the first measured slot sets both and
  // they need no starting value.
  tfound = false;
  for (esibling = PropertyOf(parent, kFirstLogicalChildProperty).Get(); esibling.Get().Get();
       esibling = PropertyOf(esibling.Get(), kNextLogicalSiblingProperty).Get()) {
    bool plain = false;
    HANDLER_ASK(plain, esibling.Get(), kHasScriptMessage, ScriptText("AnimationSlot"));
    // Children without the AnimationSlot script, such as a nested node of another kind, are
    // neither measured nor moved. The slot being refreshed is a child of the same parent and is
    // placed along with its siblings.
    if (!plain) continue;
    Vector v;
    HANDLER_ASK(v, esibling.Get(), kDebugGetVelocity);
    Vector polar;
    HANDLER_CALL_FOR(polar, mathlib::kToPolarXZ, v);
    // polar.y is the speed and polar.x the heading in radians. The speed already includes each
    // slot's own speed factor, because the velocity handler applied it.
    PropertyOf(esibling.Get(), kParentBlendPosition) = logic == animationblend::kVelocity ? polar.y : polar.x;
    const float x = PropertyOf(esibling.Get(), kParentBlendPosition);
    if (!tfound) {
      nmin = x;
      nmax = x;
      tfound = true;
    } else {
      nmin = std::min(nmin.Get(), x);
      nmax = std::max(nmax.Get(), x);
    }
  }
  // With no slot measured, or with one value shared by them all, the range has no width to map
  // onto, and the blend's interval keeps its former ends.
  if (!tfound || !(nmax > nmin)) return;
  // The ends are stored on the blend because the positions alone lose the physical scale; NameSlot
  // needs them to turn a position back into a speed or heading.
  PropertyOf(parent, animationblend::kBlendIntervalStart) = nmin.Get();
  PropertyOf(parent, animationblend::kBlendIntervalEnd) = nmax.Get();
  for (esibling = PropertyOf(parent, kFirstLogicalChildProperty).Get(); esibling.Get().Get();
       esibling = PropertyOf(esibling.Get(), kNextLogicalSiblingProperty).Get()) {
    bool plain = false;
    HANDLER_ASK(plain, esibling.Get(), kHasScriptMessage, ScriptText("AnimationSlot"));
    if (!plain) continue;
    float mapped = 0.0f;
    // With speeds 1, 2 and 5 the interval runs from 1 to 5, and the middle slot belongs at (2 - 1)
    // / (5 - 1) = 0.25.
    HANDLER_CALL_FOR(mapped, mathlib::kMapToInterval, PropertyOf(esibling.Get(), kParentBlendPosition).Get(), nmin.Get(),
                     nmax.Get());
    PropertyOf(esibling.Get(), kParentBlendPosition) = mapped;
  }
}

void SlotRoot::NameSlot(EntityRef parent, int32_t logic) {
  std::string name;
  // The separator stays empty unless a position goes in front of the clip name, so a slot outside
  // a blend is named by its clip alone.
  smid = ScriptText("");
  if (tpartofblend) {
    const float position = Property(kParentBlendPosition);
    if (logic == animationblend::kManual) {
      name = "pos " + Num(position);
    } else {
      const float s = PropertyOf(parent, animationblend::kBlendIntervalStart);
      const float e = PropertyOf(parent, animationblend::kBlendIntervalEnd);
      // Undoes the mapping: with an interval from 1 to 5, position 0.25 reads 1 + 4 * 0.25 = 2
      // m/s. It relies on PlaceSiblings having written the position and the interval first.
      name = Num(s + (e - s) * position) + (logic == animationblend::kVelocity ? " m/s" : " rad/s");
    }
    smid = ScriptText(", ");
  }
  const ScriptText clip = PropertyOf(Self(), kTargetAnimation).Get();
  if (!clip.IsEmpty()) {
    ScriptFunctionLocal<ScriptText> tail;
    HANDLER_CALL_FOR(tail, stringlib::kDebugStripToLastSlash, clip);
    // The separator is added together with the clip, so a slot without an animation does not end
    // in a stray comma.
    name += std::string(smid.Get().CStr()) + tail.Get().CStr();
  }
  PropertyOf(Self(), kAutoNameProperty) = ScriptText(name.c_str());
  HANDLER_CALL(stringlib::kAutoNameHack, EntityRef(Self()));
}

void SlotRoot::DeriveTexts() {
  HANDLER_ASK(nduration3, Self(), kGetDuration);
  HANDLER_ASK(vmovement, Self(), kDebugGetMovement);
  const float sf = PropertyOf(Self(), kSpeedFactor);
  const float d = nduration3;
  const float distance = Length(vmovement.Get());
  // The seconds are playing time and the frames are the clip's own at 30 a second. A 2 s clip at
  // speed factor 2 reads 1 s, 60 frames, 60 fps.
  Property(kDuration) = ScriptText((Num(d / sf) + " s (" + Num(d * 30.0f) + " frames, " + Num(sf * 30.0f) + " fps)").c_str());
  Property(kDistance) = ScriptText((Num(distance) + " m").c_str());
  // A clip of zero length shows a dash instead of dividing by zero. The temporary string lives
  // until the end of the full expression, so the pointer is still valid when ScriptText reads it.
  Property(kVelocity) = ScriptText(d == 0.0f ? "-" : (Num(distance * sf / d) + " m/s").c_str());
  Vector polar;
  // The movement serves as well as the velocity, since a positive scale does not change the
  // heading. A heading of 1.5708 rad is shown as about 90 deg.
  HANDLER_CALL_FOR(polar, mathlib::kToPolarXZ, vmovement.Get());
  Property(kDirection) = ScriptText((Num(polar.x) + " rad (" + Num(polar.x * kRadToDeg) + " deg)").c_str());
}

// Runs in a fixed order: find out about the parent, place the siblings, name the slot, derive the
// texts, then set up the property rows. The later steps read what the earlier ones stored, and
// refreshing one slot can move its siblings too.
void SlotRoot::OnFilterExposedProperties(ScriptList<ScriptPropertyInstance> p) {
  const EntityRef parent = PropertyOf(Self(), kLogicalParentProperty).Get();
  bool isBlend = false;
  HANDLER_ASK(isBlend, parent, kHasPropertyMessage, ScriptText(kCtrlParamName));
  tparentisblend = isBlend;
  int32_t siblings = 0;
  for (EntityRef c = PropertyOf(parent, kFirstLogicalChildProperty).Get(); c.Get();
       c = PropertyOf(c, kNextLogicalSiblingProperty).Get()) {
    ++siblings;
  }
  // The count includes this slot, so more than one means that it has company. A lone child of a
  // blend is named without a position.
  tpartofblend = isBlend && siblings > 1;
  // kBlendLogic is read only from a parent known to be a blend. Otherwise the manual value stands
  // in, which keeps the placement below from running.
  const int32_t logic = isBlend ? PropertyOf(parent, animationblend::kBlendLogic).Get() : animationblend::kManual;
  if (isBlend && (logic == animationblend::kVelocity || logic == animationblend::kDirection)) {
    HANDLER_DO(PlaceSiblings(parent, logic));
  }
  HANDLER_DO(NameSlot(parent, logic));
  HANDLER_DO(DeriveTexts());

  for (i = 0; i < p.Size(); ++i) {
    const ScriptPropertyInstance r = p[i];
    // The names are compared in lower case whatever the declaration uses: m_nParentBlendPosition
    // is matched as m_nparentblendposition. A new branch needs a lower-case literal too.
    const std::string field = r.propertyname().Get().CStr();
    if (r.engineproperty()) {
      if (field == "targetanimation" || field == "speedfactor") {
        r.caption() = ScriptText(field == "targetanimation" ? "Animation asset" : "Speed factor");
        r.enabled() = true;
      } else if (field == "easeinduration" || field == "easeoutduration") {
        r.enabled() = !isBlend;
      } else {
        bool exposed = false;
        // Engine properties without a rule of their own are left to ProjectLib's body, reached
        // through AnimationLib's reference.
        HANDLER_CALL_FOR(exposed, animationlib::kAnimationEnginePropertyExposed, r.propertyname().Get());
        r.enabled() = exposed;
      }
    } else if (field == "m_nparentblendposition") {
      r.enabled() = isBlend;
      // Under velocity or direction logic the position is computed and the next refresh would
      // overwrite an edit, so the row is locked; manual logic leaves it open.
      if (isBlend) r.readonly() = logic != animationblend::kManual;
    } else if (field == "m_nforcestaytime" || field == "m_iactionlayermode") {
      r.enabled() = !isBlend;
    } else if (field == "m_sduration" || field == "m_sdistance" || field == "m_svelocity" || field == "m_sdirection") {
      r.readonly() = true;
      r.control() = ScriptText("static");
    }
  }
}

}  // namespace animationslot

// The AnimSlot base answers the duration and track questions that the handlers put to Self(). The
// movement and velocity handlers are registered as messages, which is how PlaceSiblings can
// measure slots other than its own.
Script* RegisterAnimationSlotScript(int moduleIndex) {
  using namespace animationslot;
  const ScriptLocalDecl kAddLocals[] = {{"e", "entity"}};
  return RegisterScriptModule<AnimationSlot>(
      ScriptModuleHeader("AnimationSlot", moduleIndex).Base("AnimSlot"),
      {
          RootBlock<SlotRoot>(),                                                       // 0
          On<&SlotRoot::OnInitializeLocal>(kInitializeLocalMessage),                   // 1
          On<&SlotRoot::OnAddCriteria>(kAddCriteria),                                  // 2
          Function(kAddToClosestState, kAddLocals, kAccessPrivate),                    // 3
          Function(kInit, kAccessPrivate),                                             // 4
          On<&SlotRoot::OnDebugGetMovement>(kDebugGetMovement),                        // 5
          On<&SlotRoot::OnDebugGetVelocity>(kDebugGetVelocity),                        // 6
          On<&SlotRoot::OnFilterExposedProperties>(kFilterExposedPropertiesMessage),   // 7
      });
}
