// AnimationBlend (module 261): shares its weight among its children by one
// animation value of the controller, registers as a layer with a state right
// above it, and names itself after its role in the editor.
#include "game/animationcontrol/animationblend_qrx.h"

#include <cmath>
#include <string>

#include "game/animationcontrol/animationdata_qrx.h"
#include "game/animationcontrol/animationlib_qrx.h"
#include "game/animationcontrol/graphancestors.h"
#include "game/libraries/mathlib_qrx.h"
#include "game/libraries/stringlib_qrx.h"

namespace animationblend {

const AnimationBlend::Property<int32_t> kSystemType{"m_iAnimationSystemType:integer", "0", nullptr, 3};
const AnimationBlend::Property<int32_t> kLayerIndex{"m_iLayerIndex:integer", "0", "control=autodropdown|items=ANIMATION_LAYER|caption=Layer", 3};
// The share this node got from its parent, and the total that OnEvaluateBlends divides among the
// children.
const AnimationBlend::Property<float> kMyWeight{"m_nMyWeight:number", "0.000000", nullptr, 3};
const AnimationBlend::Property<int32_t> kUpdateDataId{ScriptPropertyId{kUpdateDataIdId}, nullptr, nullptr, 3};
const AnimationBlend::Property<int32_t> kUpdateTimeStamp{"m_iupdatetimestamp:integer", nullptr, nullptr, 3};
const AnimationBlend::Property<int32_t> kLayerWeightCtrlParam{"m_ilayerweightctrlparam:integer", "0", "control=autodropdown|items=ANIMATION_VALUE|caption=Layer weight control", 3};
const AnimationBlend::Property<float> kLayerWeightIntervalStart{"m_nlayerweightintervalstart:number", "0.000000", "control=string|caption=Layer weight int. start", 3};
const AnimationBlend::Property<float> kLayerWeightIntervalEnd{"m_nlayerweightintervalend:number", "1.000000", "control=string|caption=Layer weight int. end", 3};
const AnimationBlend::Property<bool> kLayerAdditive{"m_tlayeradditive:truth", "false", "control=truth|caption=Is additive", 3};
const AnimationBlend::Property<bool> kForcedPos{"m_tforcedpos:truth", "false", "control=truth|caption=Force Playpos=1.0", 3};
const AnimationBlend::Property<float> kParentBlendPosition{"m_nParentBlendPosition:number", "0.000000", "control=slider|min=0.0|max=1.0|caption=Parent blend position", 3};
// Index into the data entity's value list. 0 selects no value, and the first child then gets the
// whole weight.
const AnimationBlend::Property<int32_t> kBlendCtrlParam{"m_iBlendCtrlParam:integer", "0", "control=autodropdown|items=ANIMATION_VALUE|caption=Child blend definition", 3};
const AnimationBlend::Property<bool> kPolarCompensate{"m_tpolarcompensate:truth", "false", "control=truth|caption=Polar compensation?", 3};
const AnimationBlend::Property<int32_t> kBlendLogic{"m_iblendlogic:integer", "0", "control=dropdown|items=MANUAL:0,VELOCITY:1,DIRECTION:2|caption=Blend logic", 3};
// The raw control value is mapped through this interval before it is compared with the child
// positions.
const AnimationBlend::Property<float> kBlendIntervalStart{"m_nblendintervalstart:number", "0.000000", "control=string|caption=Blend interval start", 3};
const AnimationBlend::Property<float> kBlendIntervalEnd{"m_nblendintervalend:number", "1.000000", "control=string|caption=Blend interval end", 3};
const AnimationBlend::Property<float> kWeight{"m_nweight:number", "1.000000", "control=string|caption=Weight", 3};
// Runs parallel to kChildList: entry i is the position of child i. Init fills both together, and
// OnEvaluateBlends uses one index for both.
const AnimationBlend::Property<ScriptList<float>> kChildPositionList{"m_nchildpositionlist:list(number)", nullptr, nullptr, 3};
const AnimationBlend::Property<ScriptList<EntityRef>> kChildList{"m_eChildList:list(entity)", nullptr, nullptr, 3};
const AnimationBlend::Property<ScriptList<EntityRef>> kEventList{"m_eeventlist:list(entity)", nullptr, nullptr, 3};
// Working list of OnGetBlendParameters, cleared and rebuilt on each request.
const AnimationBlend::Property<ScriptList<int32_t>> kBlendParameterList{ScriptPropertyId{kBlendParameterListId}, nullptr, nullptr, 0};

namespace {

using namespace animationgraph;

// A child's position on its parent's axis (a blend's property 10, a slot's 11).
const ScriptNamedProperty<float> kChildPosition{"m_nParentBlendPosition:number"};
const ScriptNamedProperty<int32_t> kEntityId{"id:integer"};
// The has-property message takes the bare name, while a property reference such as kChildPosition
// also carries the type after a colon.
const char* const kPositionName = "m_nParentBlendPosition";
const char* const kCtrlParamName = "m_iBlendCtrlParam";
const char* const kChildListName = "m_eChildList";

// Assigns w to the child: its weight, the data entity's id and the frame.
template <typename Context>
void AssignWeight(const Context& context, EntityRef child, float w, EntityRef eAnimationData) {
  int32_t frame = 0;
  context.CallFor(frame, kGetFrameNumberBuiltin);
  // Written by id, so the same code stamps a blend or a slot although they are different scripts.
  NamedPropertyRef<float>(child.Get(), kMyWeightId, true) = w;
  NamedPropertyRef<int32_t>(child.Get(), kUpdateDataIdId, true) = context.PropertyOf(eAnimationData, kEntityId).Get();
  NamedPropertyRef<int32_t>(child.Get(), kUpdateTimeStampId, true) = frame;
}

// The number of nodes under e.
template <typename Context>
int32_t ChildCount(const Context& context, EntityRef e) {
  // Counts every logical child, also those without a blend position, so the result can be larger
  // than the size of kChildList.
  int32_t count = 0;
  for (EntityRef c = context.PropertyOf(e, kFirstLogicalChildProperty).Get(); c.Get();
       c = context.PropertyOf(c, kNextLogicalSiblingProperty).Get()) {
    ++count;
  }
  return count;
}

}  // namespace

// Splits nMyWeight linearly, so the two shares add up to it: with nBlendValue 0.25 and nMyWeight
// 0.8, eChild0 gets 0.6 and eChild1 gets 0.2. Each child is stamped before it is told to evaluate,
// because a nested blend reads its weight from that stamp. A child with weight 0 is stamped but
// not evaluated, so nothing below it gets a new stamp from this call.
void B::SetPairedBlendWeight(EntityRef eChild0, EntityRef eChild1, float nBlendValue, float nMyWeight,
                             EntityRef eAnimationData) {
  AssignWeight(*this, eChild0, (1.0f - nBlendValue) * nMyWeight, eAnimationData);
  if (NamedPropertyRef<float>(eChild0.Get(), kMyWeightId, true).Get() > 0.0f) {
    HANDLER_SEND(eChild0, kEvaluateBlends, eAnimationData);
  }
  AssignWeight(*this, eChild1, nMyWeight * nBlendValue, eAnimationData);
  if (NamedPropertyRef<float>(eChild1.Get(), kMyWeightId, true).Get() > 0.0f) {
    HANDLER_SEND(eChild1, kEvaluateBlends, eAnimationData);
  }
}

// Registers only when the nearest graph ancestor is itself a state. Under another blend the
// nearest ancestor is that blend, so nothing is sent and the node takes part through its parent's
// weights instead. The null test comes first because a node without such an ancestor has no type
// to read.
void B::AddToClosestState() {
  const EntityRef owner = NearestGraphAncestor(*this, EntityRef(Self()));
  if (owner.Get() && PropertyOf(owner, animationgraph::kSystemType).Get() == kStateNode) {
    HANDLER_SEND(owner, kAddLayer, EntityRef(Self()));
  }
}

// Collects the children in sibling order and then registers the node with its state. Both lists
// are cleared first, so running it again does not double the entries. A child without a position
// property is left out of both lists, which keeps their indices in step. Nothing sorts the
// positions, so the search in OnEvaluateBlends relies on siblings standing in ascending order.
void B::Init(ScriptReply<bool> out) {
  Property(kChildPositionList).Clear();
  Property(kChildList).Clear();
  for (EntityRef c = PropertyOf(Self(), kFirstLogicalChildProperty).Get(); c.Get();
       c = PropertyOf(c, kNextLogicalSiblingProperty).Get()) {
    bool placed = false;
    HANDLER_ASK(placed, c, kHasPropertyMessage, ScriptText(kPositionName));
    if (!placed) continue;
    Property(kChildList).PushBack(c);
    Property(kChildPositionList).PushBack(PropertyOf(c, kChildPosition).Get());
  }
  // Comes last, so the lists are already filled when the state hears of this layer.
  HANDLER_CALL(kAddToClosestState);
  out = true;
}

// The message side of the node. Init prepares the child lists at start; after that each evaluation
// arrives from above with the weight already stamped, and is passed down child by child through
// the graph.
struct BlendRoot : AnimationBlend::Block<BlendRoot> {
  void OnInitializeLocal() { HANDLER_CALL(kInit); }

  void OnAddEvent(EntityRef eEvent) {
    // An event that announces itself twice is kept once.
    if (Property(kEventList).Find(eEvent) < 0) Property(kEventList).PushBack(eEvent);
  }

  // Gathers the control values that this blend and the blends nested under it depend on, each
  // listed once. With layer weight value 3, blend value 5 and a nested blend that reports 5 and 7,
  // the answer is 3, 5, 7.
  void OnGetBlendParameters(ScriptReply<ScriptList<int32_t>> out) {
    Property(kBlendParameterList).Clear();
    bool insideBlend = false;
    HANDLER_ASK(insideBlend, PropertyOf(Self(), kLogicalParentProperty).Get(), kHasPropertyMessage,
                ScriptText(kCtrlParamName));
    // Only an outermost blend adds its layer weight value. The list was just cleared, so this
    // entry needs no duplicate check and comes first.
    if (!insideBlend) Property(kBlendParameterList).PushBack(Property(kLayerWeightCtrlParam).Get());
    // With a single listed child the control value has no influence on the weights, so it is not
    // reported.
    if (Property(kChildList).Size() > 1) AddParameter(Property(kBlendCtrlParam));
    const ScriptList<EntityRef> children = Property(kChildList);
    for (int32_t i = 0; i < children.Size(); ++i) {
      bool isBlend = false;
      // Having a child list is what marks a child as a blend; only those are asked for parameters
      // of their own.
      HANDLER_ASK(isBlend, children[i].Get(), kHasPropertyMessage, ScriptText(kChildListName));
      if (!isBlend) continue;
      ScriptFunctionLocal<ScriptList<int32_t>> nested;
      HANDLER_ASK(nested, children[i].Get(), kGetBlendParameters);
      for (int32_t k = 0; k < nested.Get().Size(); ++k) AddParameter(nested.Get()[k]);
    }
    out = Property(kBlendParameterList).Get();
  }
  void AddParameter(int32_t parameter) {
    if (Property(kBlendParameterList).Find(parameter) < 0) Property(kBlendParameterList).PushBack(parameter);
  }

  // Maps the control value to the axis of the child positions, finds the two neighbours around it
  // and shares this node's weight between them. At or beyond either end the outermost child gets
  // everything. Children that get no share are not stamped, so their frame number stays at an
  // earlier evaluation.
  void OnEvaluateBlends(EntityRef eAnimationData) {
    const ScriptList<EntityRef> children = Property(kChildList);
    const float myWeight = Property(kMyWeight);
    if (children.Size() == 1) {
      // A single child is weighed but not evaluated further.
      AssignWeight(*this, children[0].Get(), myWeight, eAnimationData);
      return;
    }
    // Without children there is nothing to share, whatever the control value.
    if (children.Size() == 0) return;
    const int32_t ctrl = Property(kBlendCtrlParam);
    // Must be tested before the value list is read, since 0 stands for no control value and not
    // for the list's first entry.
    if (ctrl == 0) {
      GiveAll(children[0].Get(), eAnimationData);
      return;
    }
    float v = PropertyOf(eAnimationData, animationdata::kValueList).Get()[ctrl];
    // Scales the value by up to the square root of 2, depending on this node's own weight. At
    // weight 0 or 1 the factor is 1; at weight 0.5 it is about 1.414, so a value of 0.5 becomes
    // about 0.707. It has to happen before the interval mapping, which expects the compensated
    // value.
    if (Property(kPolarCompensate)) v *= 1.0f + (std::sqrt(2.0f) - 1.0f) * std::sin(3.14159265f * myWeight);
    HANDLER_CALL_FOR(v, mathlib::kMapToInterval, v, Property(kBlendIntervalStart).Get(), Property(kBlendIntervalEnd).Get());
    const ScriptList<float> p = Property(kChildPositionList);
    // The end tests and the search below index p, so an empty position list has to leave here.
    const int32_t last = p.Size() - 1;
    if (last < 0) return;
    if (v <= p[0]) {
      GiveAll(children[0].Get(), eAnimationData);
      return;
    }
    if (v >= p[last]) {
      GiveAll(children[last].Get(), eAnimationData);
      return;
    }
    // Finds the first position not below v. For positions 0, 0.5, 1 and v 0.6 it stops at i = 2,
    // so children 1 and 2 share the weight. v already lies above p[0], so i - 1 is valid. The
    // negated comparison also counts a NaN as not yet reached, and the bound then stops the search
    // at last.
    int32_t i = 1;
    while (i < last && !(v <= p[i])) ++i;
    // Equal neighbours map to 0: the lower child gets everything.
    float t = 0.0f;
    HANDLER_CALL_FOR(t, mathlib::kMapToInterval, v, p[i - 1].Get(), p[i].Get());
    // t is the upper child's share of the weight and 1 - t the lower child's.
    HANDLER_CALL(kSetPairedBlendWeight, children[i - 1].Get(), children[i].Get(), t, myWeight, eAnimationData);
  }
  // Gives one child the full weight and evaluates it, even when that weight is 0, unlike
  // SetPairedBlendWeight. The siblings are left untouched.
  void GiveAll(EntityRef child, EntityRef eAnimationData) {
    AssignWeight(*this, child, Property(kMyWeight).Get(), eAnimationData);
    HANDLER_SEND(child, kEvaluateBlends, eAnimationData);
  }

  void OnFilterExposedProperties(ScriptList<ScriptPropertyInstance> p);
  void Name(const std::string& name) { PropertyOf(Self(), kAutoNameProperty) = ScriptText(name.c_str()); }
  std::string Formatted(const char* enumeration, int32_t value) {
    ScriptFunctionLocal<ScriptText> text;
    CallFor(text, kGetEnumMemberNameFromValueFormattedBuiltin, ScriptText(enumeration), value);
    return text.Get().CStr();
  }
  std::string Num(float n) {
    ScriptFunctionLocal<ScriptText> text;
    CallFor(text, stringlib::kFormatNum, n);
    return text.Get().CStr();
  }
};

// Rebuilds the node's display name from its role in the graph and then shows or hides each
// property to match. An outermost blend on a layer called Base, with velocity logic, two children
// and a control value called Speed, is named like "Base, velocity blend on Speed" followed by the
// interval.
void BlendRoot::OnFilterExposedProperties(ScriptList<ScriptPropertyInstance> p) {
  const EntityRef parent = PropertyOf(Self(), kLogicalParentProperty).Get();
  bool insideBlend = false;
  HANDLER_ASK(insideBlend, parent, kHasPropertyMessage, ScriptText(kCtrlParamName));
  // An only child has nothing to blend against, so its position appears in the name only when the
  // parent has at least two children. The parent is counted only if it is known to be a blend.
  const bool partOfBlend = insideBlend && ChildCount(*this, parent) >= 2;
  const bool definesBlend = ChildCount(*this, EntityRef(Self())) >= 2;

  std::string name;
  // Empty until a part has been written, so the first part gets no leading comma.
  std::string separator;
  // Sets the empty name first, so no part of the former name remains.
  Name(name);
  if (!insideBlend) {
    name += separator + Formatted("ANIMATION_LAYER", Property(kLayerIndex));
    separator = ", ";
    Name(name);
  }
  if (Property(kLayerAdditive)) {
    name += " (additive)";
    Name(name);
  }
  if (partOfBlend) {
    name += separator + "pos " + Num(Property(kParentBlendPosition));
    separator = ", ";
    Name(name);
  }
  if (definesBlend) {
    const int32_t logic = Property(kBlendLogic);
    if (logic == kVelocity || logic == kDirection) {
      name += separator + (logic == kVelocity ? "velocity" : "direction");
      // A blank instead of a comma joins the logic word to "blend on" in the next part.
      separator = " ";
      Name(name);
    }
    name += separator + "blend on " + Formatted("ANIMATION_VALUE", Property(kBlendCtrlParam)) + " " +
            Num(Property(kBlendIntervalStart)) + "-" + Num(Property(kBlendIntervalEnd));
    Name(name);
  }
  HANDLER_CALL(stringlib::kAutoNameHack, EntityRef(Self()));

  // Properties that match none of the branches keep the flags they came with.
  for (int32_t k = 0; k < p.Size(); ++k) {
    const ScriptPropertyInstance r = p[k];
    const std::string field = r.propertyname().Get().CStr();
    if (r.engineproperty()) {
      bool exposed = false;
      HANDLER_CALL_FOR(exposed, animationlib::kAnimationEnginePropertyExposed, r.propertyname().Get());
      r.enabled() = exposed;
    } else if (field == "m_ilayerindex" || field == "m_ilayerweightctrlparam" || field == "m_nlayerweightintervalstart" ||
               field == "m_nlayerweightintervalend" || field == "m_tlayeradditive") {
      // The layer settings belong to the outermost blend; a nested one gets its weight from its
      // parent.
      r.enabled() = !insideBlend;
    } else if (field == "m_tforcedpos") {
      r.enabled() = Property(kLayerAdditive).Get();
    } else if (field == "m_nparentblendposition") {
      // Needs only a blend as parent, not a second sibling, so the position can be set before the
      // name shows it.
      r.enabled() = insideBlend;
    } else if (field == "m_iblendctrlparam" || field == "m_iblendlogic") {
      r.enabled() = definesBlend;
    } else if (field == "m_nblendintervalstart" || field == "m_nblendintervalend") {
      r.enabled() = definesBlend;
      // With velocity or direction logic the interval stays visible but cannot be edited by hand.
      r.readonly() = Property(kBlendLogic).Get() != kManual;
    } else if (field == "m_tpolarcompensate") {
      // Needs children to share among and a sibling to blend with, since the compensation depends
      // on the weight this node gets from its parent.
      r.enabled() = definesBlend && partOfBlend;
    }
  }
}

}  // namespace animationblend

Script* RegisterAnimationBlendScript(int moduleIndex) {
  using namespace animationblend;
  // The trailing numbers are the members' places in this list, which the header refers to, so new
  // members must not shift them. AnimationBlendVG names this module as its parent and adds no
  // members.
  return RegisterScriptModule<AnimationBlend>(ScriptModuleHeader("AnimationBlend", moduleIndex).Base("Node"),
                                              {
                                                  RootBlock<BlendRoot>(),                                           // 0
                                                  On<&BlendRoot::OnInitializeLocal>(kInitializeLocalMessage),       // 1
                                                  On<&BlendRoot::OnAddEvent>(kAddEvent),                            // 2
                                                  On<&BlendRoot::OnGetBlendParameters>(kGetBlendParameters),        // 3
                                                  On<&BlendRoot::OnEvaluateBlends>(kEvaluateBlends),                // 4
                                                  Function(kSetPairedBlendWeight, kAccessPrivate),                  // 5
                                                  Function(kAddToClosestState, kAccessPrivate),                     // 6
                                                  Function(kInit, kAccessPrivate),                                  // 7
                                                  On<&BlendRoot::OnFilterExposedProperties>(kFilterExposedPropertiesMessage),  // 8
                                              });
}
