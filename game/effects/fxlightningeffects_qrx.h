#pragma once
// The lightning effects: FXLightningEffectsInterface marks a node as one,
// FXLightningEffectsBase adds the effect type every effect registers under
// with the storm above it, and FXLightningEffectsLib finds that storm. The
// six effect types derive from the base; the storm drives them with
// strengths through "command_receive_pulse_value(number)".
#include "game/gamemodules.h"

struct FXLightningEffectsLib : ScriptModule<FXLightningEffectsLib> {};
struct FXLightningEffectsInterface : ScriptModule<FXLightningEffectsInterface> {};
struct FXLightningEffectsBase : ScriptModule<FXLightningEffectsBase, FXLightningEffectsInterface> {};

namespace fxlightningeffects {

// LIGHTING_EVENT_EFFECT_TYPE.
const int32_t kEffectLight = 0;
const int32_t kEffectBillboard = 1;
const int32_t kEffectSound = 2;
const int32_t kEffectGfx = 3;
const int32_t kEffectFlashSky = 4;
const int32_t kEffectTypeCount = 5;

extern const FXLightningEffectsInterface::Property<bool> kEffectFlag;         // 0 _tEffectFlag
extern const FXLightningEffectsInterface::Property<bool> kImplementsDoEffect;  // 1 _tImplementsDoEffect
extern const FXLightningEffectsBase::Property<int32_t> kEventType;            // 2 m_ieventtype
extern const FXLightningEffectsBase::Property<int32_t> kEffectClientType;     // 3 m_iEffectClientType

constexpr ScriptMessage<void(float)> kReceivePulseValue{"command_receive_pulse_value(nPulseValue:number)"};
constexpr ScriptMessage<void(float)> kLightningFullTest{"command_lightning_full_test(nPulseValue:number)"};
constexpr ScriptMessage<void(EntityRef)> kAddEffect{"command_add_effect(entity)"};

struct LibFunctions : FXLightningEffectsLib::Functions<LibFunctions> {
  void RegisterEffectNode(EntityRef eEffectNode);
  void FindEffectWrapperContainerNode(ScriptReply<EntityRef> out, EntityRef e);
};
constexpr ScriptFunctionRef<&LibFunctions::RegisterEffectNode> kRegisterEffectNode{"RegisterEffectNode(eEffectNode:entity)"};
constexpr ScriptFunctionRef<&LibFunctions::FindEffectWrapperContainerNode> kFindEffectWrapperContainerNode{
    "FindEffectWrapperContainerNode(e:entity):entity"};

// The set-up every effect type starts its "initialize_external" with: the
// client type 0, its effect type, the registration with the storm above.
template <typename C>
void PrepareEffect(C& c, int32_t effectType) {
  c.Property(kEffectClientType) = 0;
  c.Property(kEventType) = effectType;
  c.Call(kRegisterEffectNode, EntityRef(c.Self()));
}

// Switches a shown effect on above 0 and off at 0 or below (its own
// enabled flag, and its visible flag when showVisible).
template <typename C>
void FollowStrength(C& c, float v, bool showVisible) {
  const EntityRef self(c.Self());
  const bool on = c.PropertyOf(self, kEnabledProperty).Get();
  if (v > 0.0f && !on) {
    if (showVisible) c.PropertyOf(self, kVisibleProperty) = true;
    c.PropertyOf(self, kEnabledProperty) = true;
  } else if (v <= 0.0f && on) {
    if (showVisible) c.PropertyOf(self, kVisibleProperty) = false;
    c.PropertyOf(self, kEnabledProperty) = false;
  }
}

}  // namespace fxlightningeffects
