// FXLightningEffectsLib: registers a lightning effect with the nearest storm
// above it, and finds an effect's wrapper container.
#include "game/effects/fxlightningeffects_qrx.h"

namespace fxlightningeffects {

namespace {

// Connects effects and storms by walking the logical node tree and recognising nodes by the
// properties they carry, not by their module. Registration climbs from the effect through its
// parents, while the wrapper search goes through the direct children of a node. Both stop at the
// first match and share this named-property query, whose result starts as false.
bool HasNamedProperty(const ScriptModuleContext<FXLightningEffectsLib>& c, const EntityRef& e, const char* name) {
  bool has = false;
  c.Ask(has, e, kHasPropertyMessage, ScriptText(name));
  return has;
}

}  // namespace

void LibFunctions::RegisterEffectNode(EntityRef eEffectNode) {
  if (!eEffectNode.Get() || !HasNamedProperty(*this, eEffectNode, "_tImplementsDoEffect")) return;
  // Starts at the parent, so the effect itself is not considered. With effect, group, storm A and
  // storm B from the bottom up, the group is passed over, A gets the effect and B hears nothing.
  // Without a storm above, nothing is sent.
  for (EntityRef node = PropertyOf(eEffectNode, kLogicalParentProperty).Get(); node.Get();
       node = PropertyOf(node, kLogicalParentProperty).Get()) {
    if (HasNamedProperty(*this, node, "_eEffectTable")) {
      HANDLER_SEND(node, kAddEffect, eEffectNode);
      return;
    }
  }
}

void LibFunctions::FindEffectWrapperContainerNode(ScriptReply<EntityRef> out, EntityRef e) {
  // Cleared first, so a null node or a search without a match answers with a null entity.
  out = EntityRef();
  if (!e.Get()) return;
  for (EntityRef child = PropertyOf(e, kFirstLogicalChildProperty).Get(); child.Get();
       child = PropertyOf(child, kNextLogicalSiblingProperty).Get()) {
    if (HasNamedProperty(*this, child, "_tiseffectwrappercontainer")) {
      out = child;
      return;
    }
  }
}

}  // namespace fxlightningeffects

Script* RegisterFXLightningEffectsLibScript(int moduleIndex) {
  using namespace fxlightningeffects;
  return RegisterScriptModule<FXLightningEffectsLib>(
      ScriptModuleHeader("FXLightningEffectsLib", moduleIndex).Base("Node").Library(),
      {
          Function(kRegisterEffectNode),
          Function(kFindEffectWrapperContainerNode),
      },
      {
          {"LIGHTING_EVENT_EFFECT_TYPE", "LIGHTING_EVENT_EFFECT_TYPE___LIGHT", kEffectLight},
          {"LIGHTING_EVENT_EFFECT_TYPE", "LIGHTING_EVENT_EFFECT_TYPE___BILLBOARD", kEffectBillboard},
          {"LIGHTING_EVENT_EFFECT_TYPE", "LIGHTING_EVENT_EFFECT_TYPE___SOUND", kEffectSound},
          {"LIGHTING_EVENT_EFFECT_TYPE", "LIGHTING_EVENT_EFFECT_TYPE___GFX", kEffectGfx},
          {"LIGHTING_EVENT_EFFECT_TYPE", "LIGHTING_EVENT_EFFECT_TYPE___FLASH_SKY", kEffectFlashSky},
          {"EFFECT_CLIENT_TYPE", "LIGHTING_EVENT_EFFECT_TYPE", 0},
      });
}
