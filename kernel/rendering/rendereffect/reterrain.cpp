/*
 * Provides the checked cast from entity to light and two small state helpers for terrain effects.
 */
#include "kernel/rendering/rendereffect/reterrain.h"

#include "kernel/scenegraph/light.h"
#include "kernel/script/entity/entitytype.h"

Light* RenderEffect::LightOf(Entity* node) {
  const bool isLight = node && Light::s_type && node->GetType() && node->GetType()->IsOfType(Light::s_type);
  return isLight ? static_cast<Light*>(node) : nullptr;
}

void RETerrain::SetLayerRegister(int layer) {
  Gfx* gfx = Gfx::GetInstance();
  if (!gfx) return;
  // A colour byte reaches the shader as byte / 255, so layer 51 is sent as 0.2 to match it.
  const float value[4] = {static_cast<float>(layer) / 255.0f, 0.0f, 0.0f, 0.0f};
  gfx->SetVertexShaderConstant(6, value);
}

void RETerrain::DisableAlphaTest() {
  Gfx* gfx = Gfx::GetInstance();
  if (!gfx) return;
  gfx->GetPendingState().SetAlphaTestEnable(false);
  gfx->MarkDirty();
}
