#include "kernel/scenegraph/effects/effectnodes.h"

#include "kernel/scenegraph/effects/cubemapnode.h"
#include "kernel/scenegraph/effects/gfxeffect.h"
#include "kernel/scenegraph/effects/reflectionproxynode.h"

namespace {

bool g_installed = false;
GfxEffectSource* g_previousEffects = nullptr;
CubeMapSource* g_previousCubeMaps = nullptr;
ReflectionProxySource* g_previousProxies = nullptr;

}  // namespace

void RegisterEffectNodeTypes() {
  RegisterReflectionProxyNodeType();
  RegisterCubeMapNodeType();
  RegisterGFXEffectType();
  if (g_installed) return;
  g_previousEffects = SetGfxEffectSource(GetGFXEffectSource());
  g_previousCubeMaps = SetCubeMapSource(GetCubeMapNodeSource());
  g_previousProxies = SetReflectionProxySource(GetReflectionProxyNodeSource());
  g_installed = true;
}

void UnregisterEffectNodeTypes() {
  if (g_installed) {
    SetReflectionProxySource(g_previousProxies);
    SetCubeMapSource(g_previousCubeMaps);
    SetGfxEffectSource(g_previousEffects);
    g_installed = false;
  }
  UnregisterGFXEffectType();
  UnregisterCubeMapNodeType();
  UnregisterReflectionProxyNodeType();
}
