// TextureEffects, ModelEffects and MaterialSheet: values on assets that the
// effects read; their roots wait without end.
#include "game/effects/effectmarkers_qrx.h"

namespace textureeffects {
// Defines the effect types carried by textures and models and the id carried by material sheets,
// and registers the three modules. Nothing here acts on the values: EffectsLib reads the specific
// type of a texture or model when it classifies a contact. It looks for the texture's property by
// its text name, so that name must stay the same in both places.
const TextureEffects::Property<int32_t> kSpecificEffectPackage{
    "m_iSpecificEffectPackage:integer", nullptr,
    "control=autodropdown|items=COLLISION_EFFECT_TYPES|category=TextureEffects|caption=Collision Effect Type", 3};
// Offers the same choices as the specific type, but the texture lookup in EffectsLib does not read
// it.
const TextureEffects::Property<int32_t> kSpecialEffectPackage{
    "m_iSpecialEffectPackage:integer", nullptr,
    "control=autodropdown|items=COLLISION_EFFECT_TYPES|category=TextureEffects|caption=Special Collision Effect Type", 3};
}  // namespace textureeffects

namespace modeleffects {
// The model lookup in EffectsLib checks for the ModelEffects script before reading this, not for
// the property name as it does with textures.
const ModelEffects::Property<int32_t> kSpecificEffectPackage{
    "m_iSpecificEffectPackage:integer", nullptr,
    "control=autodropdown|items=COLLISION_EFFECT_TYPES|category=ModelEffects|caption=Collision Effect Type", 3};
}  // namespace modeleffects

namespace materialsheet {
const MaterialSheet::Property<int32_t> kMaterialId{
    "_iMaterialId:integer", nullptr, "control=autodropdown|items=MATERIAL_SHEETS|caption=Sheet id|category=Registration", 0};

// Registration by sheet id would belong here; the sheets do not register.
struct Root : MaterialSheet::Block<Root> {
  int Body() {
    SCRIPT_BEGIN;
    while (true) SCRIPT_WAIT(-1.0f);
    SCRIPT_END;
  }
  // Does nothing, like the destruct handler, though both are registered below.
  void OnScriptConstruct() {}
  void OnScriptDestruct() {}
};
}  // namespace materialsheet

Script* RegisterTextureEffectsScript(int moduleIndex) {
  return RegisterScriptModule<TextureEffects>(ScriptModuleHeader("TextureEffects", moduleIndex).Base("Texture"),
                                              {RootBlock<SharedRoot<TextureEffects>>()});
}

Script* RegisterModelEffectsScript(int moduleIndex) {
  return RegisterScriptModule<ModelEffects>(ScriptModuleHeader("ModelEffects", moduleIndex).Base("ModelRes"),
                                            {RootBlock<SharedRoot<ModelEffects>>()});
}

// Uses its own Root instead of SharedRoot because the two handlers are members of it.
Script* RegisterMaterialSheetScript(int moduleIndex) {
  using namespace materialsheet;
  return RegisterScriptModule<MaterialSheet>(ScriptModuleHeader("MaterialSheet", moduleIndex).Base("TextureSheet"),
                                             {
                                                 RootBlock<Root>(),
                                                 On<&Root::OnScriptConstruct>(kScriptConstructMessage),
                                                 On<&Root::OnScriptDestruct>(kScriptDestructMessage),
                                             });
}
