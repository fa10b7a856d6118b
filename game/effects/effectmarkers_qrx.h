#pragma once
// The asset markers: TextureEffects (module 39) on a texture and
// ModelEffects (42) on a model resource say which collision effect type
// (COLLISION_EFFECT_TYPES) a hit on them plays; MaterialSheet (98) gives a
// texture sheet a MATERIAL_SHEETS id. They only hold values.
#include "game/gamemodules.h"

struct TextureEffects : ScriptModule<TextureEffects> {};
struct ModelEffects : ScriptModule<ModelEffects> {};
struct MaterialSheet : ScriptModule<MaterialSheet> {};

namespace textureeffects {
extern const TextureEffects::Property<int32_t> kSpecificEffectPackage;  // 0 m_iSpecificEffectPackage
extern const TextureEffects::Property<int32_t> kSpecialEffectPackage;   // 1 m_iSpecialEffectPackage
}  // namespace textureeffects

namespace modeleffects {
extern const ModelEffects::Property<int32_t> kSpecificEffectPackage;  // 0 m_iSpecificEffectPackage
}  // namespace modeleffects

namespace materialsheet {
extern const MaterialSheet::Property<int32_t> kMaterialId;  // 0 _iMaterialId
}  // namespace materialsheet
