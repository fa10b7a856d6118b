// The registered script type "TerrainNode".
#include "kernel/scenegraph/terrainnode.h"
#include "kernel/script/entity/entitytype.h"

namespace {

// The property and message callbacks get the object as void*, and this cast checks nothing, so the
// thunks may only be registered on a type whose objects are TerrainNodes. A cast from void*
// adjusts no address either: the pointer passed in must be that of the TerrainNode itself.
TerrainNode* AsTerrainNode(void* object) { return static_cast<TerrainNode*>(object); }

const char* GetTerrainAssetThunk(void* t) { return AsTerrainNode(t)->GetTerrainAssetName(); }
void SetTerrainAssetThunk(void* t, const char* name) { AsTerrainNode(t)->SetTerrainAssetName(name); }
const char* GetColoringAssetThunk(void* t) { return AsTerrainNode(t)->GetTerrainColoringAssetName(); }
void SetColoringAssetThunk(void* t, const char* name) { AsTerrainNode(t)->SetTerrainColoringAssetName(name); }
float GetMetersPerQuadThunk(void* t) { return AsTerrainNode(t)->GetMetersPerQuad(); }
void SetMetersPerQuadThunk(void* t, float v) { AsTerrainNode(t)->SetMetersPerQuad(v); }
// The node keeps its integers signed while the property interface is unsigned. The casts keep the
// bit pattern, so -1 written through a script arrives as 4294967295 and reaches the node's setter
// as -1 again. Any limiting of the value is left to that setter.
uint32_t GetQuadLengthThunk(void* t) { return static_cast<uint32_t>(AsTerrainNode(t)->GetUserSectorQuadLength()); }
void SetQuadLengthThunk(void* t, uint32_t v) { AsTerrainNode(t)->SetUserSectorQuadLength(static_cast<int32_t>(v)); }
uint32_t GetTerrainWidthThunk(void* t) { return static_cast<uint32_t>(AsTerrainNode(t)->GetTerrainWidth()); }
void SetWidthThunk(void* t, uint32_t v) { AsTerrainNode(t)->SetTerrainWidth(static_cast<int32_t>(v)); }
uint32_t GetTerrainHeightThunk(void* t) { return static_cast<uint32_t>(AsTerrainNode(t)->GetTerrainHeight()); }
void SetHeightThunk(void* t, uint32_t v) { AsTerrainNode(t)->SetTerrainHeight(static_cast<int32_t>(v)); }
uint32_t GetTilingThunk(void* t) { return static_cast<uint32_t>(AsTerrainNode(t)->GetTextureTiling()); }
void SetTilingThunk(void* t, uint32_t v) { AsTerrainNode(t)->SetTextureTiling(static_cast<int32_t>(v)); }
// Truth values travel as a byte. A nonzero byte counts as true, so writing 2 reads back as 1.
uint8_t GetCastShadowsThunk(void* t) { return AsTerrainNode(t)->GetCastShadows() ? 1 : 0; }
void SetCastShadowsThunk(void* t, uint8_t v) { AsTerrainNode(t)->SetCastShadows(v != 0); }
uint8_t GetVisualizeSectorsThunk(void* t) { return AsTerrainNode(t)->GetVisualizeUserSectors() ? 1 : 0; }
void SetVisualizeSectorsThunk(void* t, uint8_t v) { AsTerrainNode(t)->SetVisualizeUserSectors(v != 0); }
// The text getters lend out the node's own string buffer. The pointer must not be kept across a
// recomputation of the texts or the node's deletion.
const char* GetHeightStrThunk(void* t) { return AsTerrainNode(t)->GetTerrainHeightStr(); }
const char* GetWidthStrThunk(void* t) { return AsTerrainNode(t)->GetTerrainWidthStr(); }
const char* GetAreaStrThunk(void* t) { return AsTerrainNode(t)->GetTerrainAreaStr(); }
const char* GetVertsStrThunk(void* t) { return AsTerrainNode(t)->GetTerrainNumVertsStr(); }

// The result comes first in the cells, the argument after it.
void GetSurfaceHeightMSG(void* t, ValueCell* a) { SetCellFloat(a, AsTerrainNode(t)->GetSurfaceHeight(GetCellVector(a + 1))); }
// The vector result fills cells 0 to 2, which puts the argument at cell 3; the height handler has
// a single result cell and so reads its argument from cell 1. Where there is no surface the script
// receives the zero vector, so a caller can't rely on unit length.
void GetSurfaceNormalMSG(void* t, ValueCell* a) {
  const Vector normal = AsTerrainNode(t)->GetSurfaceNormal(GetCellVector(a + 3));
  SetCellFloat(a, normal.x);
  SetCellFloat(a + 1, normal.y);
  SetCellFloat(a + 2, normal.z);
}
// Editor buttons whose tools this engine does not have.
void EditorButtonMSG(void*, ValueCell*) {}

// The type is passed through instead of being read from s_type, so the node carries the type the
// factory was called for.
Entity* TerrainNodeFactory(int, EntityType* type) { return new TerrainNode(type); }

// Accepts null so that the result of an Add call can be passed straight in without a check at each
// call.
void MarkTerrainPropertyDeprecated(PropertyDescriptor* descriptor, const char* note) {
  if (descriptor) descriptor->SetDeprecated(note);
}

// Each asset name is registered twice, under its current name and its older underscore name. Both
// use the same accessors, so they read and write one value and cannot drift apart. The older one
// gets no control text, only a deprecation note.
void AddStringProperties(EntityType* type) {
  type->AddStringProperty("terrainAsset", GetTerrainAssetThunk, "TerrainNode::GetTerrainAssetName",
                          SetTerrainAssetThunk, "TerrainNode::SetTerrainAssetName",
                          "control=resource|type=*.terrain", "const char*");
  MarkTerrainPropertyDeprecated(type->AddStringProperty("terrain_asset", GetTerrainAssetThunk, "TerrainNode::GetTerrainAssetName",
                                         SetTerrainAssetThunk, "TerrainNode::SetTerrainAssetName", nullptr,
                                         "const char*"),
                 "Deprecated 13/2-08. Use terrainAsset instead.");
  type->AddStringProperty("terrainColoringAsset", GetColoringAssetThunk, "TerrainNode::GetTerrainColoringAssetName",
                          SetColoringAssetThunk, "TerrainNode::SetTerrainColoringAssetName",
                          "control=resource|type=*.terrainColoringAsset", "const char*");
  MarkTerrainPropertyDeprecated(type->AddStringProperty("terrain_coloring_asset", GetColoringAssetThunk,
                                         "TerrainNode::GetTerrainColoringAssetName", SetColoringAssetThunk,
                                         "TerrainNode::SetTerrainColoringAssetName", nullptr, "const char*"),
                 "Deprecated 13/2-08. Use terrainColoringAsset instead.");
}

// The min, max and delta in the control texts describe the slider only. The thunks hand any value
// on unchanged, so a limit that must hold for scripts too belongs in the node's setter.
void AddLayoutProperties(EntityType* type) {
  type->AddNumberProperty("metersPerQuad", GetMetersPerQuadThunk, "TerrainNode::GetMetersPerQuad",
                          SetMetersPerQuadThunk, "TerrainNode::SetMetersPerQuad",
                          "control=slider|min=0.1|max=2.0|delta=0.1", "float");
  MarkTerrainPropertyDeprecated(type->AddNumberProperty("meters_per_quad", GetMetersPerQuadThunk, "TerrainNode::GetMetersPerQuad",
                                         SetMetersPerQuadThunk, "TerrainNode::SetMetersPerQuad", nullptr, "float"),
                 "Deprecated 13/2-08. Use metersPerQuad instead.");
  // Rows are filled by position, and several neighbouring members are plain strings, so two
  // swapped texts would still compile. Keep the order of each row equal to the order of these
  // members.
  struct Integer {
    const char* name;
    const char* oldName;
    IntegerGetter getter;
    const char* getterName;
    IntegerSetter setter;
    const char* setterName;
    const char* descriptor;
    const char* note;
  };
  static const Integer kIntegers[] = {
      {"quadsPerUserSector", "quads_per_user_sector", GetQuadLengthThunk, "TerrainNode::GetUserSectorQuadLength",
       SetQuadLengthThunk, "TerrainNode::SetUserSectorQuadLength", "control=slider|min=32|max=128|delta=32",
       "Deprecated 13/2-08. Use quadsPerUserSector instead."},
      {"widthInUserSectors", "width_in_user_sectors", GetTerrainWidthThunk, "TerrainNode::GetTerrainWidth", SetWidthThunk,
       "TerrainNode::SetTerrainWidth", "control=slider|min=1|max=10|delta=1",
       "Deprecated 13/2-08. Use widthInUserSectors instead."},
      {"heightInUserSectors", "height_in_user_sectors", GetTerrainHeightThunk, "TerrainNode::GetTerrainHeight",
       SetHeightThunk, "TerrainNode::SetTerrainHeight", "control=slider|min=1|max=10|delta=1",
       "Deprecated 13/2-08. Use heightInUserSectors instead."},
  };
  // One row yields two properties on the same accessors, so the three rows add six. A new integer
  // without an older name does not fit this table and is added singly, as textureTiling is.
  for (const Integer& p : kIntegers) {
    type->AddIntegerProperty(p.name, p.getter, p.getterName, p.setter, p.setterName, p.descriptor, "int");
    MarkTerrainPropertyDeprecated(type->AddIntegerProperty(p.oldName, p.getter, p.getterName, p.setter, p.setterName, nullptr, "int"),
                   p.note);
  }
  type->AddIntegerProperty("textureTiling", GetTilingThunk, "TerrainNode::GetTextureTiling", SetTilingThunk,
                           "TerrainNode::SetTextureTiling", "control=slider|min=1|max=100|delta=1", "int");
  type->AddTruthProperty("castShadows", GetCastShadowsThunk, "TerrainNode::GetCastShadows", SetCastShadowsThunk,
                         "TerrainNode::SetCastShadows", "control=truth", "bool");
  // The descriptor is kept because the hidden flag can only be set once the property exists.
  PropertyDescriptor* visualize =
      type->AddTruthProperty("visualizeUserSectors", GetVisualizeSectorsThunk, "TerrainNode::GetVisualizeUserSectors",
                             SetVisualizeSectorsThunk, "TerrainNode::SetVisualizeUserSectors", "control=truth", "bool");
  if (visualize) visualize->SetHidden(true);
}

// These properties have no setter, which makes them read-only: the node derives the texts from its
// layout. Take care with the similar names: terrainHeight is the text from GetHeightStrThunk,
// while the sector count from GetTerrainHeightThunk is heightInUserSectors.
void AddTextProperties(EntityType* type) {
  type->AddStringProperty("terrainHeight", GetHeightStrThunk, "TerrainNode::GetTerrainHeightStr", nullptr, nullptr,
                          "control=string|caption=Terrain height", "const char*");
  type->AddStringProperty("terrainWidth", GetWidthStrThunk, "TerrainNode::GetTerrainWidthStr", nullptr, nullptr,
                          "control=string|caption=Terrain width", "const char*");
  type->AddStringProperty("terrainArea", GetAreaStrThunk, "TerrainNode::GetTerrainAreaStr", nullptr, nullptr,
                          "control=string|caption=Terrain area", "const char*");
  type->AddStringProperty("terrainNumVertices", GetVertsStrThunk, "TerrainNode::GetTerrainNumVertsStr", nullptr,
                          nullptr, "control=string|caption=Vertices in terrain", "const char*");
}

}  // namespace

// Repeated calls return the type built by the first one, so nothing is added twice.
EntityType* RegisterTerrainNodeType() {
  if (TerrainNode::s_type) return TerrainNode::s_type;
  // The base type is registered as part of this expression, so callers need not register the
  // collision node type beforehand.
  EntityType* type = new EntityType("TerrainNode", RegisterCollisionNodeType());
  TerrainNode::s_type = type;
  type->SetFactory(TerrainNodeFactory);
  AddStringProperties(type);
  AddLayoutProperties(type);
  AddTextProperties(type);
  // The signature fixes the cell layout its handler relies on: one number out, then the vector in.
  // Changing the result type here means changing the cell offsets in the handler as well.
  type->AddMessageHandler("GetSurfaceHeight(vector):number", GetSurfaceHeightMSG, nullptr,
                          "TerrainNode::GetSurfaceHeightMSG");
  type->AddMessageHandler("GetSurfaceNormal(vector):vector", GetSurfaceNormalMSG, nullptr,
                          "TerrainNode::GetSurfaceNormalMSG");
  // The three button messages share a handler that does nothing, so sending them leaves the
  // terrain unchanged.
  type->AddMessageHandler("generate_terrain", EditorButtonMSG, "control=button|text=Generate Terrain",
                          "TerrainNode::GenerateTerrainMSG");
  type->AddMessageHandler("save_terrain", EditorButtonMSG, "control=button|text=Save Terrain",
                          "TerrainNode::SaveTerrainMSG");
  type->AddMessageHandler("generate_terrain_coloring_asset", EditorButtonMSG,
                          "control=button|text=Generate Terrain Ambient", "TerrainNode::BakeTerrainAmbientMSG");
  // Comes after the last property and handler; add new ones above this call.
  type->Finalize();
  return type;
}

// Nodes are constructed with this type pointer, so they have to be gone before the type is
// deleted. Clearing s_type lets a later registration build the type afresh, and a call without a
// registered type is harmless because deleting null does nothing.
void UnregisterTerrainNodeType() {
  delete TerrainNode::s_type;
  TerrainNode::s_type = nullptr;
}
