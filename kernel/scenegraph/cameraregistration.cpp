// The registered script type "Camera": properties and native handlers.
#include <cstdio>

#include "kernel/scenegraph/camera.h"
#include "kernel/script/entity/entitytype.h"

namespace {

// The cast from void* neither checks the type nor adjusts the address, so the pointer passed in
// must be that of a Camera object itself.
Camera* AsCamera(void* object) { return static_cast<Camera*>(object); }

float GetNearClipThunk(void* c) { return AsCamera(c)->GetNearClip(); }
// The value goes through the clamp in SetNearClip, so a script that writes 0.01 reads back 0.05.
void SetNearClipThunk(void* c, float v) { AsCamera(c)->SetNearClip(v); }
float GetFarClipThunk(void* c) { return AsCamera(c)->GetFarClip(); }
void SetFarClipThunk(void* c, float v) { AsCamera(c)->SetFarClip(v); }
float GetFovThunk(void* c) { return AsCamera(c)->GetFOVVertical(); }
void SetFovThunk(void* c, float v) { AsCamera(c)->SetFOVVertical(v); }
uint8_t GetUseViewportThunk(void* c) { return AsCamera(c)->GetUseViewport() ? 1 : 0; }
// Any non-zero byte switches the viewport on, and the getter reports it as exactly 1.
void SetUseViewportThunk(void* c, uint8_t v) { AsCamera(c)->SetUseViewport(v != 0); }
uint32_t GetViewportXThunk(void* c) { return static_cast<uint32_t>(AsCamera(c)->GetViewportPositionX()); }
// Negative positions survive the unsigned property type because both casts keep the bits: -10
// travels as 4294967286 and comes back as -10. Each of the four viewport setters recomputes the
// projection by itself, so setting a whole rectangle passes through three intermediate states.
void SetViewportXThunk(void* c, uint32_t v) { AsCamera(c)->SetViewportValue(0, static_cast<int32_t>(v)); }
uint32_t GetViewportYThunk(void* c) { return static_cast<uint32_t>(AsCamera(c)->GetViewportPositionY()); }
void SetViewportYThunk(void* c, uint32_t v) { AsCamera(c)->SetViewportValue(1, static_cast<int32_t>(v)); }
uint32_t GetViewportWidthThunk(void* c) { return static_cast<uint32_t>(AsCamera(c)->GetViewportWidth()); }
void SetViewportWidthThunk(void* c, uint32_t v) { AsCamera(c)->SetViewportValue(2, static_cast<int32_t>(v)); }
uint32_t GetViewportHeightThunk(void* c) { return static_cast<uint32_t>(AsCamera(c)->GetViewportHeight()); }
void SetViewportHeightThunk(void* c, uint32_t v) { AsCamera(c)->SetViewportValue(3, static_cast<int32_t>(v)); }
uint8_t GetDrawDebugInfoThunk(void* c) { return AsCamera(c)->m_drawDebugInfo; }
void SetDrawDebugInfoThunk(void* c, uint8_t v) { AsCamera(c)->m_drawDebugInfo = v ? 1 : 0; }
uint32_t GetDrawDebugLevelThunk(void* c) { return static_cast<uint32_t>(AsCamera(c)->m_drawDebugLevel); }
// Stored as given; the 0 to 12 range in the property's descriptor is not enforced here.
void SetDrawDebugLevelThunk(void* c, uint32_t v) { AsCamera(c)->m_drawDebugLevel = static_cast<int32_t>(v); }

Entity* GetGfxEffectNodeThunk(void* c) { return AsCamera(c)->GetGfxEffectNode(); }
// Stores the entity without a type test, unlike SetGfxEffectNodeMSG below.
void SetGfxEffectNodeThunk(void* c, Entity* e) { AsCamera(c)->SetGfxEffectNode(e); }
Entity* GetStreamingProbeThunk(void* c) { return AsCamera(c)->GetStreamingProbe(); }
// More than a plain store: the camera also sends the probe its far clip and horizontal angle and
// moves it to its own position.
void SetStreamingProbeThunk(void* c, Entity* e) { AsCamera(c)->SetStreamingProbe(e); }
Entity* GetShadowPoiThunk(void* c) { return AsCamera(c)->GetShadowPointOfInterest(); }
void SetShadowPoiThunk(void* c, Entity* e) { AsCamera(c)->SetShadowPointOfInterest(e); }

// The entity when it is a GFXEffect node, else none.
void SetGfxEffectNodeMSG(void* c, ValueCell* a) {
  // This message returns nothing, so its argument sits in the first cell.
  Entity* entity = static_cast<Entity*>(GetCellPointer(a));
  // Looked up on each call, so the handler works however late GFXEffect is registered. While the
  // type is absent, every entity counts as a mismatch and the reference is cleared.
  EntityType* effectType = FindEntityTypeByName("GFXEffect");
  const bool isEffect = entity && effectType && entity->GetType() && entity->GetType()->IsOfType(effectType);
  AsCamera(c)->SetGfxEffectNode(isEffect ? entity : nullptr);
}

// The result is written from the first cell on and the arguments follow it. A vector result takes
// three cells, which puts the vector argument at a + 3.
void ProjectMSG(void* c, ValueCell* a) { SetCellVector(a, AsCamera(c)->Project(GetCellVector(a + 3))); }
void UnProjectMSG(void* c, ValueCell* a) { SetCellVector(a, AsCamera(c)->UnProject(GetCellVector(a + 3))); }
void DistanceToMSG(void* c, ValueCell* a) {
  // A number result takes one cell, so the entity argument is at a + 1; the truth result of
  // inFrustum has the same layout.
  SetCellFloat(a, AsCamera(c)->DistanceTo(static_cast<Entity*>(GetCellPointer(a + 1))));
}
void InFrustumMSG(void* c, ValueCell* a) {
  SetCellTruth(a, AsCamera(c)->InFrustum(static_cast<Entity*>(GetCellPointer(a + 1))));
}
// The viewport is set through the properties.
void SetViewportMSG(void*, ValueCell*) {}

// The constructor gets the type passed in, not Camera::s_type, so the object carries the type it
// was requested for. The integer argument is ignored.
Entity* CameraFactory(int, EntityType* type) { return new Camera(type); }

}  // namespace

// Builds the type on the first call and returns the same one afterwards, so callers need not track
// whether it exists. The pivot node type is obtained on the way as the base.
EntityType* RegisterCameraType() {
  if (Camera::s_type) return Camera::s_type;
  EntityType* type = new EntityType("Camera", RegisterPivotNodeType());
  // Set before the properties are added, so a nested call during the setup below would get this
  // type back and not build a second one.
  Camera::s_type = type;
  type->SetFactory(CameraFactory);
  char nearDescriptor[64];
  // Formats to min=0.050000, the same floor that SetNearClip applies. The two values are written
  // separately, so a change to one must be repeated in the other.
  std::snprintf(nearDescriptor, sizeof(nearDescriptor), "control=slider|min=%f|max=1.0", 0.05);
  type->AddNumberProperty("nearClip", GetNearClipThunk, "Camera::GetNearClip", SetNearClipThunk,
                          "Camera::SetNearClip", nearDescriptor, "float");
  // The range is narrower than what the setter accepts: SetFarClip allows anything from near clip
  // plus 1 upwards, with no upper limit.
  type->AddNumberProperty("farClip", GetFarClipThunk, "Camera::GetFarClip", SetFarClipThunk, "Camera::SetFarClip",
                          "control=slider|min=100|max=1000", "float");
  // Shares its getter and setter with fovVertical below, so both names read and write one value.
  // This one has an empty descriptor.
  type->AddNumberProperty("fov", GetFovThunk, "Camera::GetFOVVertical", SetFovThunk, "Camera::SetFOVVertical", "",
                          "float");
  // The slider spans 20 to 170, while a value set from code is clamped to 1 to 179.
  type->AddNumberProperty("fovVertical", GetFovThunk, "Camera::GetFOVVertical", SetFovThunk,
                          "Camera::SetFOVVertical", "control=slider|min=20|max=170", "float");
  type->AddTruthProperty("useViewport", GetUseViewportThunk, "Camera::GetUseViewport", SetUseViewportThunk,
                         "Camera::SetUseViewport", "control=truth", "bool");
  // The quoted accessor names are text; the calls go through the thunks, which all end in
  // SetViewportValue with index 0 to 3.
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
  // The type is looked up once, at this moment, so GFXEffect has to be registered before Camera
  // for the property to receive it. The same holds for StreamingProbe below.
  type->AddEntityPropertyOf(FindEntityTypeByName("GFXEffect"), "gfxNode", GetGfxEffectNodeThunk,
                            "Camera::GetGfxEffectNode", SetGfxEffectNodeThunk, "Camera::SetGfxEffectNode",
                            "control=entityref|mode=abs", "GFXEffect*");
  type->AddEntityPropertyOf(FindEntityTypeByName("StreamingProbe"), "streamingProbe", GetStreamingProbeThunk,
                            "Camera::GetStreamingProbe", SetStreamingProbeThunk, "Camera::SetStreamingProbe",
                            "control=entityref|mode=abs", "StreamingProbe*");
  // Any pivot node qualifies here, and asking the register function for the type avoids depending
  // on registration order as the name lookups above do.
  type->AddEntityPropertyOf(RegisterPivotNodeType(), "shadowPointOfInterest", GetShadowPoiThunk,
                            "Camera::GetShadowPointOfInterest", SetShadowPoiThunk, "Camera::SetShadowPointOfInterest",
                            "control=entityref", "PivotNode*");
  // The signature fixes the cell layout its handler relies on: changing a result or argument type
  // here means changing the offsets in the handler too.
  type->AddMessageHandler("project(vector):vector", ProjectMSG, nullptr, "Camera::ProjectMSG");
  type->AddMessageHandler("unproject(vector):vector", UnProjectMSG, nullptr, "Camera::UnProjectMSG");
  type->AddMessageHandler("distanceTo(entity):number", DistanceToMSG, nullptr, "Camera::DistanceToMSG");
  type->AddMessageHandler("inFrustum(entity):truth", InFrustumMSG, nullptr, "Camera::InFrustumMSG");
  type->AddMessageHandler("setViewport(x:number, y:number, width:number, height:number)", SetViewportMSG, nullptr,
                          "Camera::SetViewportMSG");
  type->AddMessageHandler("setGfxEffectNode(entity)", SetGfxEffectNodeMSG, nullptr, "Camera::SetGfxEffectNodeMSG");
  // Closes the setup after the last property and handler; further ones belong above this call.
  type->Finalize();
  return type;
}

// Clearing the pointer makes CastToCamera return null and lets a later RegisterCameraType build a
// fresh type. Calling it without a registered type is harmless, since deleting null does nothing.
void UnregisterCameraType() {
  delete Camera::s_type;
  Camera::s_type = nullptr;
}
