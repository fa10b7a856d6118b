/*
 * Registers the effect node types and hands the renderer five sources that serve them. Types are
 * registered before the sources go in, and on the way out the earlier sources come back before the
 * types go, so the renderer is not left with a source whose type has been unregistered. What each
 * setter returned is kept in the globals below until then.
 */
#include "kernel/scenegraph/effects/effectnodes.h"

#include "kernel/rendering/decalsource.h"
#include "kernel/rendering/overlaynodesource.h"
#include "kernel/scenegraph/effects/cubemapnode.h"
#include "kernel/scenegraph/effects/decalmanager.h"
#include "kernel/scenegraph/effects/geometryeffect.h"
#include "kernel/scenegraph/effects/gfxeffect.h"
#include "kernel/scenegraph/effects/lensflare.h"
#include "kernel/scenegraph/effects/lensflaremanager.h"
#include "kernel/scenegraph/effects/reflectionproxynode.h"

namespace {

// The overlay algorithms' view of the geometry effects and lens-flare
// managers: their global lists in order.
class EffectOverlayNodes : public OverlayNodeSource {
public:
  // Appends without clearing out. The pointers lead into the effects themselves, so they hold only
  // while those effects live.
  void CollectGeometryEffects(vec<OverlayNode*>& out) override {
    for (GeometryEffect* effect : GeometryEffect::GetList()) out.PushBack(effect->GetOverlay());
  }
  void CollectLensFlares(vec<OverlayNode*>& out) override {
    for (LensFlareManager* manager : LensFlareManager::GetList()) out.PushBack(manager->GetOverlay());
  }
};

bool g_installed = false;
GfxEffectSource* g_previousEffects = nullptr;
CubeMapSource* g_previousCubeMaps = nullptr;
ReflectionProxySource* g_previousProxies = nullptr;
DecalSource* g_previousDecals = nullptr;
OverlayNodeSource* g_previousOverlays = nullptr;

OverlayNodeSource* GetEffectOverlayNodes() {
  // A static object keeps one address for the whole run, which the renderer can hold as a plain
  // pointer.
  static EffectOverlayNodes source;
  return &source;
}

}  // namespace

void RegisterEffectNodeTypes() {
  RegisterReflectionProxyNodeType();
  RegisterCubeMapNodeType();
  RegisterGFXEffectType();
  RegisterLensFlareType();
  RegisterLensFlareManagerType();
  RegisterGeometryEffectType();
  RegisterDecalManagerType();
  // The swap must happen once: a second pass would save our own sources as the previous ones, and
  // unregistering would then put those back.
  if (g_installed) return;
  g_previousEffects = SetGfxEffectSource(GetGFXEffectSource());
  g_previousCubeMaps = SetCubeMapSource(GetCubeMapNodeSource());
  g_previousProxies = SetReflectionProxySource(GetReflectionProxyNodeSource());
  g_previousOverlays = SetOverlayNodeSource(GetEffectOverlayNodes());
  g_previousDecals = SetDecalSource(GetDecalManagerSource());
  g_installed = true;
}

void UnregisterEffectNodeTypes() {
  if (g_installed) {
    // Restored only when installed, since otherwise the saved pointers are still null.
    SetDecalSource(g_previousDecals);
    SetOverlayNodeSource(g_previousOverlays);
    SetReflectionProxySource(g_previousProxies);
    SetCubeMapSource(g_previousCubeMaps);
    SetGfxEffectSource(g_previousEffects);
    g_installed = false;
  }
  UnregisterDecalManagerType();
  UnregisterGeometryEffectType();
  UnregisterLensFlareManagerType();
  UnregisterLensFlareType();
  UnregisterGFXEffectType();
  UnregisterCubeMapNodeType();
  UnregisterReflectionProxyNodeType();
}
