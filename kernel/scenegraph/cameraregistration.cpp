// The registered script type "Camera": properties and native handlers.
#include <cstdio>

#include "kernel/scenegraph/camera.h"
#include "kernel/script/entity/entitytype.h"

namespace {

Camera* Self(void* object) { return static_cast<Camera*>(object); }

Vector ReadVector(const ValueCell* cells) {
  return Vector(GetCellFloat(cells), GetCellFloat(cells + 1), GetCellFloat(cells + 2));
}
void WriteVector(ValueCell* cells, const Vector& v) {
  SetCellFloat(cells, v.x);
  SetCellFloat(cells + 1, v.y);
  SetCellFloat(cells + 2, v.z);
}

float GetNearClipThunk(void* c) { return Self(c)->GetNearClip(); }
void SetNearClipThunk(void* c, float v) { Self(c)->SetNearClip(v); }
float GetFarClipThunk(void* c) { return Self(c)->GetFarClip(); }
void SetFarClipThunk(void* c, float v) { Self(c)->SetFarClip(v); }
float GetFovThunk(void* c) { return Self(c)->GetFOVVertical(); }
void SetFovThunk(void* c, float v) { Self(c)->SetFOVVertical(v); }
uint8_t GetUseViewportThunk(void* c) { return Self(c)->GetUseViewport() ? 1 : 0; }
void SetUseViewportThunk(void* c, uint8_t v) { Self(c)->SetUseViewport(v != 0); }
uint32_t GetViewportXThunk(void* c) { return static_cast<uint32_t>(Self(c)->GetViewportPositionX()); }
void SetViewportXThunk(void* c, uint32_t v) { Self(c)->SetViewportValue(0, static_cast<int32_t>(v)); }
uint32_t GetViewportYThunk(void* c) { return static_cast<uint32_t>(Self(c)->GetViewportPositionY()); }
void SetViewportYThunk(void* c, uint32_t v) { Self(c)->SetViewportValue(1, static_cast<int32_t>(v)); }
uint32_t GetViewportWidthThunk(void* c) { return static_cast<uint32_t>(Self(c)->GetViewportWidth()); }
void SetViewportWidthThunk(void* c, uint32_t v) { Self(c)->SetViewportValue(2, static_cast<int32_t>(v)); }
uint32_t GetViewportHeightThunk(void* c) { return static_cast<uint32_t>(Self(c)->GetViewportHeight()); }
void SetViewportHeightThunk(void* c, uint32_t v) { Self(c)->SetViewportValue(3, static_cast<int32_t>(v)); }
uint8_t GetDrawDebugInfoThunk(void* c) { return Self(c)->m_drawDebugInfo; }
void SetDrawDebugInfoThunk(void* c, uint8_t v) { Self(c)->m_drawDebugInfo = v ? 1 : 0; }
uint32_t GetDrawDebugLevelThunk(void* c) { return static_cast<uint32_t>(Self(c)->m_drawDebugLevel); }
void SetDrawDebugLevelThunk(void* c, uint32_t v) { Self(c)->m_drawDebugLevel = static_cast<int32_t>(v); }

Entity* GetGfxEffectNodeThunk(void* c) { return Self(c)->GetGfxEffectNode(); }
void SetGfxEffectNodeThunk(void* c, Entity* e) { Self(c)->SetGfxEffectNode(e); }
Entity* GetStreamingProbeThunk(void* c) { return Self(c)->GetStreamingProbe(); }
void SetStreamingProbeThunk(void* c, Entity* e) { Self(c)->SetStreamingProbe(e); }
Entity* GetShadowPoiThunk(void* c) { return Self(c)->GetShadowPointOfInterest(); }
void SetShadowPoiThunk(void* c, Entity* e) { Self(c)->SetShadowPointOfInterest(e); }

// The entity when it is a GFXEffect node, else none.
void SetGfxEffectNodeMSG(void* c, ValueCell* a) {
  Entity* entity = static_cast<Entity*>(GetCellPointer(a));
  EntityType* effectType = FindEntityTypeByName("GFXEffect");
  const bool isEffect = entity && effectType && entity->GetType() && entity->GetType()->IsOfType(effectType);
  Self(c)->SetGfxEffectNode(isEffect ? entity : nullptr);
}

void ProjectMSG(void* c, ValueCell* a) { WriteVector(a, Self(c)->Project(ReadVector(a + 3))); }
void UnProjectMSG(void* c, ValueCell* a) { WriteVector(a, Self(c)->UnProject(ReadVector(a + 3))); }
void DistanceToMSG(void* c, ValueCell* a) {
  SetCellFloat(a, Self(c)->DistanceTo(static_cast<Entity*>(GetCellPointer(a + 1))));
}
void InFrustumMSG(void* c, ValueCell* a) {
  SetCellTruth(a, Self(c)->InFrustum(static_cast<Entity*>(GetCellPointer(a + 1))));
}
// The viewport is set through the properties.
void SetViewportMSG(void*, ValueCell*) {}

Entity* CameraFactory(int, EntityType* type) { return new Camera(type); }

}  // namespace

EntityType* RegisterCameraType() {
  if (Camera::s_type) return Camera::s_type;
  EntityType* type = new EntityType("Camera", RegisterPivotNodeType());
  Camera::s_type = type;
  type->SetFactory(CameraFactory);
  char nearDescriptor[64];
  std::snprintf(nearDescriptor, sizeof(nearDescriptor), "control=slider|min=%f|max=1.0", 0.05);
  type->AddNumberProperty("nearClip", GetNearClipThunk, "Camera::GetNearClip", SetNearClipThunk,
                          "Camera::SetNearClip", nearDescriptor, "float");
  type->AddNumberProperty("farClip", GetFarClipThunk, "Camera::GetFarClip", SetFarClipThunk, "Camera::SetFarClip",
                          "control=slider|min=100|max=1000", "float");
  type->AddNumberProperty("fov", GetFovThunk, "Camera::GetFOVVertical", SetFovThunk, "Camera::SetFOVVertical", "",
                          "float");
  type->AddNumberProperty("fovVertical", GetFovThunk, "Camera::GetFOVVertical", SetFovThunk,
                          "Camera::SetFOVVertical", "control=slider|min=20|max=170", "float");
  type->AddTruthProperty("useViewport", GetUseViewportThunk, "Camera::GetUseViewport", SetUseViewportThunk,
                         "Camera::SetUseViewport", "control=truth", "bool");
  type->AddIntegerProperty("viewportPositionX", GetViewportXThunk, "Camera::GetViewportPositionX",
                           SetViewportXThunk, "Camera::SetViewportPositionX", "control=slider|min=0|max=1280", "int");
  type->AddIntegerProperty("viewportPositionY", GetViewportYThunk, "Camera::GetViewportPositionY",
                           SetViewportYThunk, "Camera::SetViewportPositionY", "control=slider|min=0|max=720", "int");
  type->AddIntegerProperty("viewportWidth", GetViewportWidthThunk, "Camera::GetViewportWidth",
                           SetViewportWidthThunk, "Camera::SetViewportWidth", "control=slider|min=0|max=1280", "int");
  type->AddIntegerProperty("viewportHeight", GetViewportHeightThunk, "Camera::GetViewportHeight",
                           SetViewportHeightThunk, "Camera::SetViewportHeight", "control=slider|min=0|max=720",
                           "int");
  type->AddTruthProperty("drawDebugInfo", GetDrawDebugInfoThunk, "Camera::GetDrawDebugInfo", SetDrawDebugInfoThunk,
                         "Camera::SetDrawDebugInfo", "control=truth", "bool");
  type->AddIntegerProperty("drawDebugLevel", GetDrawDebugLevelThunk, "Camera::GetDrawDebugLevel",
                           SetDrawDebugLevelThunk, "Camera::SetDrawDebugLevel", "control=slider|min=0|max=12", "int");
  type->AddEntityPropertyOf(FindEntityTypeByName("GFXEffect"), "gfxNode", GetGfxEffectNodeThunk,
                            "Camera::GetGfxEffectNode", SetGfxEffectNodeThunk, "Camera::SetGfxEffectNode",
                            "control=entityref|mode=abs", "GFXEffect*");
  type->AddEntityPropertyOf(FindEntityTypeByName("StreamingProbe"), "streamingProbe", GetStreamingProbeThunk,
                            "Camera::GetStreamingProbe", SetStreamingProbeThunk, "Camera::SetStreamingProbe",
                            "control=entityref|mode=abs", "StreamingProbe*");
  type->AddEntityPropertyOf(RegisterPivotNodeType(), "shadowPointOfInterest", GetShadowPoiThunk,
                            "Camera::GetShadowPointOfInterest", SetShadowPoiThunk, "Camera::SetShadowPointOfInterest",
                            "control=entityref", "PivotNode*");
  type->AddMessageHandler("project(vector):vector", ProjectMSG, nullptr, "Camera::ProjectMSG");
  type->AddMessageHandler("unproject(vector):vector", UnProjectMSG, nullptr, "Camera::UnProjectMSG");
  type->AddMessageHandler("distanceTo(entity):number", DistanceToMSG, nullptr, "Camera::DistanceToMSG");
  type->AddMessageHandler("inFrustum(entity):truth", InFrustumMSG, nullptr, "Camera::InFrustumMSG");
  type->AddMessageHandler("setViewport(x:number, y:number, width:number, height:number)", SetViewportMSG, nullptr,
                          "Camera::SetViewportMSG");
  type->AddMessageHandler("setGfxEffectNode(entity)", SetGfxEffectNodeMSG, nullptr, "Camera::SetGfxEffectNodeMSG");
  type->Finalize();
  return type;
}

void UnregisterCameraType() {
  delete Camera::s_type;
  Camera::s_type = nullptr;
}
