#include "kernel/scenegraph/effects/effectnodes.h"

#include "kernel/rendering/decalsource.h"
#include "kernel/scenegraph/effects/cubemapnode.h"
#include "kernel/scenegraph/effects/decalmanager.h"
#include "kernel/scenegraph/effects/gfxeffect.h"
#include "kernel/scenegraph/effects/reflectionproxynode.h"

namespace {

bool g_installed = false;
GfxEffectSource* g_previousEffects = nullptr;
CubeMapSource* g_previousCubeMaps = nullptr;
ReflectionProxySource* g_previousProxies = nullptr;
DecalSource* g_previousDecals = nullptr;

}  // namespace

void RegisterEffectNodeTypes() {
  RegisterReflectionProxyNodeType();
  RegisterCubeMapNodeType();
  RegisterGFXEffectType();
  RegisterDecalManagerType();
  if (g_installed) return;
  g_previousEffects = SetGfxEffectSource(GetGFXEffectSource());
  g_previousCubeMaps = SetCubeMapSource(GetCubeMapNodeSource());
  g_previousProxies = SetReflectionProxySource(GetReflectionProxyNodeSource());
  g_previousDecals = SetDecalSource(GetDecalManagerSource());
  g_installed = true;
}

void UnregisterEffectNodeTypes() {
  if (g_installed) {
    SetDecalSource(g_previousDecals);
    SetReflectionProxySource(g_previousProxies);
    SetCubeMapSource(g_previousCubeMaps);
    SetGfxEffectSource(g_previousEffects);
    g_installed = false;
  }
  UnregisterDecalManagerType();
  UnregisterGFXEffectType();
  UnregisterCubeMapNodeType();
  UnregisterReflectionProxyNodeType();
}
