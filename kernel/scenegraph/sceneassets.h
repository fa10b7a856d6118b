#pragma once
// What the scene nodes ask of the asset manager about text resources. The
// asset manager installs its implementation when it starts; until then the
// current one is null and text slots hold no resource.
#include <cstdint>

#include "libs/toolbox/aabb.h"
#include "libs/toolbox/matrix44.h"
#include "libs/toolbox/str.h"
#include "libs/toolbox/quat.h"
#include "libs/toolbox/vec.h"
#include "libs/toolbox/vector.h"

class Entity;
class MeshBuffer;
class PlaneList;
class RayCast;
struct Frustum;
class ModelRes;
class PivotBook;
class RenderInstanceSet;
class TextureSheetMap;
struct PivotTransform;
class TerrainAsset;
class TerrainColoringAsset;
class TerrainRenderOutput;
class TerrainSector;
class TextResource;
class Texture;

class SceneTextResources {
public:
  virtual ~SceneTextResources() {}
  // Finds or loads the text resource of that name and records owner as its
  // user (its count raised); null when there is none.
  virtual TextResource* Acquire(const char* name, Entity* owner) = 0;
  virtual void Release(TextResource* resource, Entity* owner) = 0;
  virtual const char* GetName(TextResource* resource) const = 0;
  virtual int GetPieceCount(TextResource* resource) const = 0;
  virtual const char* GetPieceIdentifier(TextResource* resource, int index) const = 0;
  virtual const char* GetPieceText(TextResource* resource, int index) const = 0;
  // Copies at most size - 1 characters and terminates.
  virtual void CopyPieceTextWide(TextResource* resource, int index, uint16_t* out, int size) const = 0;
  // The piece's identifier, likewise.
  virtual void CopyPieceIdentifierWide(TextResource* resource, int index, uint16_t* out, int size) const = 0;
};

SceneTextResources* GetSceneTextResources();
SceneTextResources* SetSceneTextResources(SceneTextResources* resources);

// The part of a sheet a sprite draws with.
struct SheetDrawValues {
  int32_t renderType = 0;
  int32_t blendType = 0;
  int32_t srcBlend = 5;
  int32_t dstBlend = 6;
  int32_t blendOp = 1;
  int32_t alphaThreshold = 0;
  float uvOffset[2] = {0, 0};
};

// What lights and sprites ask of the asset manager about textures and their
// sheets.
class SceneTextures {
public:
  virtual ~SceneTextures() {}
  // Finds or loads the texture at path and records owner as its user; null
  // when there is none.
  virtual Texture* Acquire(const char* path, Entity* owner) = 0;
  virtual void Release(Texture* texture, Entity* owner) = 0;
  virtual const char* GetPath(Texture* texture) const = 0;
  virtual bool IsLoaded(Texture* texture) const = 0;
  // The size of a frame's graphics data; 0, 0 without graphics data.
  virtual void GetFrameSize(Texture* texture, int* width, int* height) const = 0;
  // The id of the first sheet of the texture's book; 0 without sheets.
  virtual uint64_t GetFirstSheetId(Texture* texture) const = 0;
  // The sheet of that id in the texture's book, or null.
  virtual Entity* FindSheetById(Texture* texture, uint64_t id) const = 0;
  // The graphics texture of a slot kind of the sheet's current frame.
  virtual void* GetSheetTextureBuffer(Entity* sheet, int kind) const = 0;
  // The flags of texture slot 0 (the colour texture) of the sheet's
  // current frame; 0 without one.
  virtual uint32_t GetSheetColorTextureFlags(Entity* sheet) const = 0;
  // The texture asset's name, the one model sheet descriptions match.
  virtual const char* GetName(Texture* texture) const = 0;
  // The sheet's 64-bit unique id, the key of FindSheetById.
  virtual uint64_t GetSheetId(Entity* sheet) const = 0;
  // The sheet's render type (kSheetRenderTypeSkyBox for a sky box).
  virtual int GetSheetRenderType(Entity* sheet) const = 0;
  // The texture asset the sheet shows (its colour slot, falling back to
  // the sheet's texture), as the entity scripts see; null without one.
  virtual Entity* GetSheetTexture(Entity* sheet) const = 0;
  // The sheet's blend, alpha threshold and current scroll offset; false
  // (out untouched) when the entity is no texture sheet.
  virtual bool GetSheetDrawValues(Entity* sheet, SheetDrawValues* out) const = 0;
};

const int kSheetRenderTypeSkyBox = 7;

SceneTextures* GetSceneTextures();
SceneTextures* SetSceneTextures(SceneTextures* textures);

// What model nodes ask of the asset manager about model resources: the
// layout of pivots, levels of detail and meshes, and each mesh's texture.
class SceneModelResources {
public:
  virtual ~SceneModelResources() {}
  // Finds or loads the model resource of that name and records owner as
  // its user; null when there is none.
  virtual ModelRes* Acquire(const char* name, Entity* owner) = 0;
  virtual void Release(ModelRes* model, Entity* owner) = 0;
  virtual const char* GetName(ModelRes* model) const = 0;
  // The mesh buffer a mesh's render instances draw; null without one.
  virtual MeshBuffer* GetMesh(ModelRes* model, int pivot, int lod, int mesh) const = 0;
  virtual AABB GetBounds(ModelRes* model) const = 0;
  // The end distance of the resource's last level-of-detail range.
  virtual float GetLodRangeEnd(ModelRes* model) const = 0;
  virtual int GetNumPivots(ModelRes* model) const = 0;
  // The highest level-of-detail index plus one.
  virtual int GetNumLods(ModelRes* model) const = 0;
  virtual int GetNumMeshes(ModelRes* model, int pivot, int lod) const = 0;
  // The texture of a mesh (its book's first sheet is the mesh's default
  // sheet); null for a mesh without one.
  virtual Texture* GetMeshTexture(ModelRes* model, int pivot, int lod, int mesh) const = 0;

  // --- What model nodes read besides the sheet layout.
  // The asset's load state.
  virtual bool IsLoaded(ModelRes* model) const = 0;
  // True when some pivot has mesh data (also before the load finished).
  virtual bool HasMeshData(ModelRes* model) const = 0;
  // The model-space box a mesh starts with.
  virtual AABB GetMeshBounds(ModelRes* model, int pivot, int lod, int mesh) const = 0;
  virtual const char* GetPivotName(ModelRes* model, int pivot) const = 0;
  // The index of the pivot's parent pivot (below 1 for the model itself).
  virtual int GetPivotParent(ModelRes* model, int pivot) const = 0;
  virtual void GetPivotLocalTransform(ModelRes* model, int pivot, Vector* position, Quat* orientation) const = 0;
  // A single-pivot resource gets no sub-pivot nodes.
  virtual bool IsSinglePivot(ModelRes* model) const = 0;
  // The resource's pivot book (not acquired); null without one.
  virtual PivotBook* GetPivotBook(ModelRes* model) const = 0;
  // True when pivot 0 carries occluder geometry.
  virtual bool HasOccluder(ModelRes* model) const = 0;
  // The two levels and their blend for a scaled camera distance.
  virtual void ChooseLods(ModelRes* model, float distance, int pass, int* primary, int* secondary,
                          float* blend) const = 0;
  // Adds one render instance per visible mesh and level of the pivot to
  // the set, following transform, with the opacity and the sheet the map
  // holds for model entry 0.
  virtual void CreateRenderInstances(ModelRes* model, int pivot, RenderInstanceSet* set,
                                     const PivotTransform* transform, float opacity,
                                     const TextureSheetMap& sheets) = 0;
};

SceneModelResources* GetSceneModelResources();
SceneModelResources* SetSceneModelResources(SceneModelResources* resources);

// A render effect that draws terrain sectors (the shadow-map, deferred
// terrain and grass effects of the renderer).
class TerrainRenderEffect {
public:
  virtual ~TerrainRenderEffect() {}
  virtual void SetTransform(const Matrix44& transform) = 0;
  // The node whose lights the effect uses.
  virtual void SetLightConfiguration(Entity* node) = 0;
};

// What terrain nodes ask of the asset manager about terrain and terrain
// colouring assets.
class SceneTerrains {
public:
  struct Layout {
    float metersPerQuad;
    int quadsPerUserSector;
    int widthInUserSectors;
    int heightInUserSectors;
    int textureTiling;
  };

  virtual ~SceneTerrains() {}
  // Finds or loads the asset of that name and records owner as its user;
  // null when there is none.
  virtual TerrainAsset* Acquire(const char* name, Entity* owner) = 0;
  virtual void Release(TerrainAsset* terrain, Entity* owner) = 0;
  virtual const char* GetName(TerrainAsset* terrain) const = 0;
  virtual bool IsLoaded(TerrainAsset* terrain) const = 0;
  // The union of the user sectors' boxes; empty without sectors.
  virtual AABB GetBounds(TerrainAsset* terrain) const = 0;
  virtual Layout GetLayout(TerrainAsset* terrain) const = 0;
  // Applies the tiling to every render sector.
  virtual void SetTextureTiling(TerrainAsset* terrain, int tiling) = 0;
  // Height and normal of the surface at (x, z); false where no sector is.
  virtual bool GetSurface(TerrainAsset* terrain, float x, float z, float* height, Vector* normal) const = 0;
  virtual void SetOrigin(TerrainAsset* terrain, const Vector& origin) = 0;
  virtual int GetPresentUserSectorCount(TerrainAsset* terrain) const = 0;
  // The grass bends away from the spheres it knows (centre x, y, z and a
  // fourth value, the key of the sphere); removal takes the same four.
  virtual void AddGrassSphere(TerrainAsset* terrain, const Vector4& sphere) = 0;
  virtual void RemoveGrassSphere(TerrainAsset* terrain, const Vector4& sphere) = 0;
  // What the ground's height fields are built from: user sector `index`
  // (numbered x * heightInUserSectors + z; null where none is) and the
  // height of its grid vertex lx + lz * (quadsPerUserSector + 1), true when
  // that vertex is solid ground.
  virtual TerrainSector* GetUserSector(TerrainAsset* terrain, int index) const = 0;
  virtual bool GetSectorSample(TerrainAsset* terrain, int index, int vertex, float* height) const = 0;

  // Tests the query against the render sectors (in the asset's world
  // space); a query of mode 0 stops at its first hit. Each hit's record is
  // the texture entity under the hit (null where none) and its height the
  // value the asset keeps for it.
  virtual void SubmitSectors(TerrainAsset* terrain, RayCast& query) = 0;
  // The asset's part of drawing: sector selection and the passes.
  virtual void CollectVisibleSectors(TerrainAsset* terrain, const Frustum& frustum, vec<TerrainSector*>& out) = 0;
  virtual void CollectSectorsByPlanes(TerrainAsset* terrain, const PlaneList& planes, vec<TerrainSector*>& first,
                                      vec<TerrainSector*>& second) = 0;
  // The world box of a user sector the collections handed out.
  virtual AABB GetSectorBounds(TerrainAsset* terrain, TerrainSector* sector) const = 0;
  virtual void CollectRenderSectors(TerrainAsset* terrain, const vec<TerrainSector*>& sectors,
                                    TerrainRenderOutput* output) = 0;
  virtual void RenderShadowMap(TerrainAsset* terrain, TerrainRenderEffect* effect,
                               const vec<TerrainSector*>& sectors) = 0;
  virtual void RenderDeferred(TerrainAsset* terrain, TerrainRenderEffect* effect,
                              const vec<TerrainSector*>& sectors) = 0;
  // The grass of the listed sectors, first or second pass of the effect.
  virtual void RenderGrass(TerrainAsset* terrain, TerrainRenderEffect* effect, const vec<TerrainSector*>& sectors,
                           bool secondPass) = 0;

  virtual TerrainColoringAsset* AcquireColoring(const char* name, Entity* owner) = 0;
  virtual void ReleaseColoring(TerrainColoringAsset* coloring, Entity* owner) = 0;
  virtual const char* GetColoringName(TerrainColoringAsset* coloring) const = 0;
};

SceneTerrains* GetSceneTerrains();
SceneTerrains* SetSceneTerrains(SceneTerrains* terrains);

class Fragment;
class Node;

// What fragment nodes, load blocks, scene loading and the "CloneNode"
// builtin ask of the asset manager about fragment assets. Without one
// installed no fragment is found and nothing is applied.
class SceneFragments {
public:
  virtual ~SceneFragments() {}
  // The fragment asset of that name (a path under the data root), found or
  // loaded through the asset manager, with owner recorded as its user;
  // null when there is none.
  virtual Fragment* LoadSingleAsset(const char* path, Entity* owner) = 0;
  virtual void AddUser(Fragment* fragment, Entity* owner) = 0;
  virtual void Release(Fragment* fragment, Entity* owner) = 0;
  // The name the asset is indexed under.
  virtual const char* GetPath(Fragment* fragment) const = 0;
  // The fragment name when set, else the base name of the path.
  virtual Str GetDisplayName(Fragment* fragment) const = 0;
  virtual bool IsSingleton(Fragment* fragment) const = 0;
  virtual bool IsReapplyable(Fragment* fragment) const = 0;
  virtual bool HasStream(Fragment* fragment) const = 0;
  virtual bool Apply(Fragment* fragment, Node* target) = 0;
  virtual void FreeStream(Fragment* fragment) = 0;
  // While the fragment's apply runs: its target (null otherwise) and the
  // entity the stream created for a stored id.
  virtual Node* GetApplyTarget(Fragment* fragment) const = 0;
  virtual bool FindAppliedEntity(Fragment* fragment, uint32_t id, Entity** out) const = 0;
  // The fragment whose apply is running, or null.
  virtual Fragment* GetApplying() const = 0;
  // A block's header asset as a fragment; null when it is none.
  virtual Fragment* AsFragment(Entity* asset) const = 0;
  // Captures root with its subtree into a temporary fragment and applies
  // that under target.
  virtual bool CaptureAndApply(Node* root, Node* target) = 0;
  // A scene path made relative to the data root.
  virtual Str StripDataRoot(const char* path) const = 0;
  // Drops the values still waiting for their references.
  virtual void ClearDeferredAssignments() = 0;
};

SceneFragments* GetSceneFragments();
SceneFragments* SetSceneFragments(SceneFragments* fragments);
