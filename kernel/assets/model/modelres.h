#pragma once
// The model resource: a tree of pivots, each with up to five levels of
// detail of meshes, shadow hulls, collision shapes, an occluder and mesh
// particle data; the textures and pivot books its meshes use; a bounding
// box; for skinned models a skeleton built from the pivots; timed events.
//
// It loads from its derived body (modelderived.cpp) and its stream data
// (the vertex and index data of every mesh that is not a header mesh, of
// the shadow hulls and of the occluder), or as its placeholder. Building
// from a filled source description is modelbuild.cpp.
//
// Bone i of the skeleton is pivot i + 1; pivot 0, the model's root, is no
// bone.
#include <cstdint>

#include "kernel/assets/asset.h"
#include "kernel/assets/assetref.h"
#include "kernel/collision/physx/physx_shapesources.h"
#include "libs/adapter/rendering/meshbuffer.h"
#include "libs/toolbox/aabb.h"
#include "libs/toolbox/hashmap.h"
#include "libs/toolbox/matrix44.h"
#include "libs/toolbox/quat.h"
#include "libs/toolbox/str.h"
#include "libs/toolbox/vec.h"
#include "libs/toolbox/vector.h"

class CollisionVolume;
class Entity;
class MeshGeometry;
class ModelAnimator;
class ModelRes;
class RenderInstanceSet;
class TextureSheetMap;
struct PivotTransform;
struct RenderInstance;
class PivotBook;
class Skeleton;
class Texture;
class XmlElement;

const int kModelMaxLods = 5;

// Bone names as map keys: FNV-1a over the characters.
struct ModelBoneNameHash {
  uint32_t operator()(const Str& name) const {
    uint32_t hash = 2166136261u;
    for (const char* c = name.CStr(); *c; ++c) hash = (hash ^ static_cast<uint8_t>(*c)) * 16777619u;
    return hash;
  }
};

// The articulated body a model carries (ragdolls and cloth actors). The
// model reaches it through this seam; the default one is the empty body,
// whose stream form is five zero counts and which takes no actors.
class ModelArticulatedBody {
public:
  virtual ~ModelArticulatedBody() {}
  virtual void Clear() = 0;
  // A "Cloth" for mesh `mesh` of LOD 0 of pivot `pivot`: named after the
  // mesh's material, placed at the pivot's world matrix and made from the
  // mesh buffer's cloth data with the pivot's parent index.
  virtual void AddCloth(const char* name, const Matrix44& world, int pivot, int mesh, const MeshBuffer* buffer,
                        int parentPivot) = 0;
  // A "RigidBody" named after the pivot and made from the model's shapes of
  // that pivot: its default collision actor, or (clothActor) the actor of
  // its cloth collision shapes, which needs the default one first; false
  // when the body refuses it (it reports why).
  virtual bool AddActor(ModelRes* model, int pivot, const char* name, const Matrix44& world, bool clothActor) = 0;
  // The set-up a model without a saved one gets (articulated models).
  virtual void BuildDefaultSetup(ModelRes* model) = 0;
  virtual bool Write(NativeStreamWriter& writer) const = 0;
  // False when the bytes do not make a body.
  virtual bool Read(StreamBuffer& stream) = 0;
  virtual bool IsReady() const = 0;
  // The body as a script entity (the character's "GetABPrototype"); null
  // for the empty body.
  virtual Entity* GetTemplateEntity() const { return nullptr; }
  // Its part of the modelinfo XML (appended under the root) and reading it
  // back.
  virtual void WriteXml(XmlElement* root) const = 0;
  virtual bool ReadXml(const XmlElement* root, ModelRes* model) = 0;
  // Its text form in the older ".info" file, after the "<ArticulatedBody>"
  // line.
  virtual bool ReadText(StreamBuffer& file, ModelRes* model) = 0;
};

// Makes the body a model owns; the default makes the empty body.
typedef ModelArticulatedBody* (*ModelArticulatedBodyFactory)(ModelRes* model);
ModelArticulatedBodyFactory SetModelArticulatedBodyFactory(ModelArticulatedBodyFactory factory);

// The mesh data of model particles a pivot keeps (the particle system's
// surface meshes), reached through this seam: each one writes and reads its
// own stream form and copies itself.
class ModelMeshParticleData {
public:
  virtual ~ModelMeshParticleData() {}
  virtual bool Write(NativeStreamWriter& writer) const = 0;
  // False when the bytes do not make mesh data.
  virtual bool Read(StreamBuffer& stream) = 0;
  virtual ModelMeshParticleData* Clone() const = 0;
};

// Makes empty mesh data to read into; the default makes none, so that a
// body carrying mesh particle data is refused rather than misread.
typedef ModelMeshParticleData* (*ModelMeshParticleFactory)();
ModelMeshParticleFactory SetModelMeshParticleFactory(ModelMeshParticleFactory factory);
// Empty mesh data from the current factory, or null.
ModelMeshParticleData* MakeModelMeshParticleData();

// Makes the render instances a model hands its nodes; the renderer, which
// owns the instance classes, installs it. Without a maker a model makes no
// instances.
class ModelRenderInstanceMaker {
public:
  virtual ~ModelRenderInstanceMaker() {}
  // A mesh skinned on the processor into copy from source with the palette.
  virtual RenderInstance* MakeSkinned(MeshBuffer* copy, MeshBuffer* source, const vec<Matrix44>* palette, int pivot,
                                      int mesh) = 0;
  // A mesh whose vertices come from the owner's cloth simulation.
  virtual RenderInstance* MakeCloth(MeshBuffer* source, Entity* owner, int pivot, int mesh) = 0;
  virtual RenderInstance* MakeMesh(MeshBuffer* buffer, int pivot, int mesh) = 0;
  // 1 for stencil shadows (shadow hulls get instances then).
  virtual int GetShadowMode() const = 0;
};
ModelRenderInstanceMaker* GetModelRenderInstanceMaker();
ModelRenderInstanceMaker* SetModelRenderInstanceMaker(ModelRenderInstanceMaker* maker);

// One mesh of a level of detail.
struct ModelMesh {
  Str materialName;
  MeshBuffer* meshBuffer = nullptr;
  bool ownsBuffer = true;  // false for the device's placeholder mesh
  MeshBuffer* skinnedCopy = nullptr;
  vec<int32_t> textureSlots;
  bool hidden = false;
  bool inHeader = false;
  int32_t shadowGroup = 1;
  // Cooked cloth bytes written with the model for the physics layer.
  vec<uint8_t> cookedCloth;
};

struct ModelShadowHull {
  bool cloth = false;
  int32_t clothMeshIndex = -1;
  MeshBuffer* hull = nullptr;
};

struct ModelCollisionShape {
  CollisionVolume* volume = nullptr;
  Vector4 position = Vector4(0, 0, 0, 0);
  Quat rotation;
};

// The software occlusion rasterizer's view of a pivot's occluder mesh:
// positions as three half floats, 16-bit indices of a strip.
class ModelOccluder {
public:
  ModelOccluder();
  ~ModelOccluder();
  ModelOccluder(const ModelOccluder&) = delete;
  ModelOccluder& operator=(const ModelOccluder&) = delete;

  // From the locked mesh buffer (build time).
  void BuildFromMesh();
  // From the stream-data record of the mesh buffer.
  void BuildFromGfxData(MeshBuffer::GfxData* record);
  void FreeArrays();

  MeshBuffer* meshBuffer;
  vec<uint16_t> positions;  // three per vertex
  int32_t vertexCount;
  vec<uint16_t> indices;
  int32_t indexCount;

private:
  void TakeIndices(int primitiveKind, const uint16_t* indices, int count);
};

struct ModelPivot {
  Str name;
  Vector4 position = Vector4(0, 0, 0, 0);
  Quat rotation;
  int32_t pivotBook = 0;
  ModelOccluder* occluder = nullptr;
  vec<vec<ModelMesh*>> lods;
  vec<vec<ModelShadowHull>> shadowHulls;
  vec<ModelCollisionShape> collisionShapes;
  vec<ModelCollisionShape> clothCollisionShapes;
  vec<ModelMeshParticleData*> meshParticles;  // owned
  int32_t parent = -1;
};

struct ModelEvent {
  float time = 0.0f;
  Str name;
  int32_t nameId = -1;
  vec<uint32_t> parameters;  // two words per parameter
};

// What the model exporter's file fills (the reader of that file is not
// part of the program): the input of BuildFromSource.
struct ModelSourceMesh {
  enum { FLAG_SKINNED = 1 << 4, FLAG_CLOTH = 1 << 6, FLAG_HULL = 1 << 7 };
  Str materialName;
  MeshGeometry* geometry = nullptr;  // owned by the source
  vec<Str> textureNames;
  bool hidden = false;
  int32_t lod = 0;
  int32_t shadowGroup = 0;
};

struct ModelSourcePivot {
  Str name;
  Vector4 position = Vector4(0, 0, 0, 0);
  Quat rotation;
  int64_t pivotBookId = 0;
  Str pivotBookName;
  MeshGeometry* occluder = nullptr;
  vec<ModelSourceMesh> meshes;
  vec<ModelSourceMesh> shadowMeshes;
  vec<ModelCollisionShape> collisionShapes;  // volumes move to the model
  vec<ModelCollisionShape> clothCollisionShapes;
  vec<ModelMeshParticleData*> meshParticles;  // owned by the source; the model copies them
  int32_t id = 0;
  int32_t parentId = -1;
};

struct ModelSource {
  ModelSource() = default;
  ~ModelSource();
  ModelSource(const ModelSource&) = delete;
  ModelSource& operator=(const ModelSource&) = delete;

  vec<ModelSourcePivot> pivots;
  int32_t maxLodIndex = 0;
  bool articulated = false;
  bool skinned = false;
  int32_t gamePivotMode = 0;
  Str modelName;
  vec<ModelEvent> events;
  bool valid = true;
};

// Scene index 0 of its collision data is the default collision shapes, 1
// (the cloth scene) the cloth collision shapes.
class ModelRes : public Asset, public Physics::ModelCollisionSource, public Physics::ModelPivotSource {
public:
  // One LOD transition: the three values of a row.
  struct LodThreshold {
    float distance;
    float fadeIn;
    float fadeOut;
  };

  explicit ModelRes(AssetType* type);
  ~ModelRes() override;

  // --- Asset.
  void CollectPropertyInstances(vec<ValueCell*>& list) override;
  int32_t GetObjectMemorySize() const override;
  int32_t GetDataMemorySize() const override;
  int32_t GetGfxMemorySize() const override;
  bool LoadMissing() override;
  bool LoadSource(StreamBuffer& source) override;
  void SaveInfoFile(const char* path) override;
  void WriteDerived(NativeStreamWriter& writer, NativeStreamWriter* streamWriter) override;
  bool ReadDerived(StreamBuffer& stream) override;
  void CreateStreamDataHandle(void** handle) override;
  void ReadStreamData(StreamBuffer& stream, void* handle) override;
  void FinishStreamData(void** handle, StreamDataList* list) override;
  void ReleaseStreamData() override;
  void ActivateStreamData(StreamDataList* list, void** word) override;

  // --- Layout queries (callers pass indices within the model).
  int GetNumPivots() const override { return m_pivots.Count(); }
  int GetNumLods() const { return m_maxLodIndex + 1; }
  int GetMaxLodIndex() const { return m_maxLodIndex; }
  int GetNumMeshes(int pivot, int lod) const;
  MeshBuffer* GetMesh(int pivot, int lod, int mesh) const;
  const ModelMesh* GetModelMesh(int pivot, int lod, int mesh) const;
  // Slot below 0 or beyond the mesh's slots means slot 0; null for a mesh
  // without slots.
  Texture* GetMeshTexture(int pivot, int lod, int mesh, int slot) const;
  // "pivot%i" for a pivot without a name; valid until the next call.
  const char* GetPivotName(int index) const override;
  int GetPivotParentIndex(int index) const override { return m_pivots[index].parent; }
  // The full file path.
  Str GetModelPathForPhysics() const override { return GetFullFilePath(); }
  // Meshes of LOD 0; null data (and "") outside the pivots or meshes.
  int GetPivotMeshCount(int pivot) const override;
  const ClothMeshData* GetPivotClothData(int pivot, int mesh) const override;
  const char* GetPivotMeshName(int pivot, int mesh) const override;
  const ModelPivot& GetPivot(int index) const { return m_pivots[index]; }
  ModelPivot& GetPivotForEdit(int index) { return m_pivots[index]; }
  Matrix44 GetPivotLocalMatrix(int index) const;
  Matrix44 GetPivotWorldMatrix(int index) const override;
  // Entry 0 the root matrix; entry i local(i) x entry(parent(i)).
  void GetPivotMatrices(const Matrix44& root, vec<Matrix44>& out) const;
  // The union of every bone box under its bone's transform with the scale
  // on its half extents; the box becomes the model's and every mesh's.
  // False (the box +-0.1) without bone boxes.
  bool GetBoneBoxBounds(const vec<PosQuat>& bones, const vec<float>& scales);
  int CountHeaderMeshes() const;
  int GetNumShadowVolumes() const;
  const AABB& GetBounds() const { return m_bounds; }
  bool IsSkinned() const { return m_skinned; }
  bool IsArticulated() const { return m_articulated; }
  const Skeleton* GetSkeleton() const { return m_skeleton; }
  int GetBoneForNameId(int id) const;
  // --- Morph channels: the morph target keys of the meshes (ids of the
  // morph channel name table), each once, in pivot, LOD and mesh order of
  // first use. Morph deltas come with a mesh's data: a mesh whose stream
  // data is out adds none.
  int GetNumMorphChannels() const;
  // The channel index of a name id, or -1 (also without channels).
  int FindMorphChannelByKey(int id) const;
  void GetMorphChannelKeys(vec<int32_t>& out) const;
  int GetSkinnedBoneCount() const { return m_skinnedBoneCount; }
  int GetBoneBoxCount() const { return m_boneBoxes.Count(); }
  const AABB& GetBoneBox(int index) const { return m_boneBoxes[index]; }
  int GetBoneBoxBone(int index) const { return m_boneBoxBones[index]; }
  int GetEventCount() const { return m_events ? m_events->Count() : 0; }
  const ModelEvent& GetEvent(int index) const { return (*m_events)[index]; }
  int GetTextureCount() const { return m_textures.Count(); }
  Texture* GetTexture(int index) const { return m_textures[index].Get(); }
  int GetPivotBookCount() const { return m_pivotBooks.Count(); }
  PivotBook* GetPivotBook(int index) const { return m_pivotBooks[index].Get(); }
  ModelArticulatedBody* GetArticulatedBody() const { return m_articulatedBody; }
  bool IsArticulatedBodyReady() const { return m_articulatedBody && m_articulatedBody->IsReady(); }
  // The animation named by the "animation" property (kept as its name).
  const char* GetAnimAssetPath() const { return m_animationName.CStr(); }
  void SetAnimation(const char* path);

  // --- Collision data (Physics::ModelCollisionSource).
  int GetCollisionPrimitiveCount(int pivot, int sceneIndex) const override;
  CollisionVolume* GetCollisionPrimitiveVolume(int pivot, int sceneIndex, int primitive) const override;
  void GetCollisionPrimitivePosition(int pivot, int sceneIndex, int primitive, float out[4]) const override;
  Quat GetCollisionPrimitiveOrientation(int pivot, int sceneIndex, int primitive) const override;

  // --- Levels of detail.
  const LodThreshold& GetLodRow(int row) const { return m_lodTable[row]; }
  // Stores one value of a row (0 distance, 1 fade-in, 2 fade-out) and
  // clamps the table.
  void SetLodValue(int row, int which, float value);
  float GetLodValue(int row, int which) const;
  void ClampLodTable();
  // Main LOD, fading LOD and fade weight for a distance.
  void SelectLod(float distance, int mode, int* main, int* fading, float* weight) const;
  int GetLodIndex(float distance, int mode) const;
  bool CanStoreLowestLodInHeader() const { return !m_articulated && !m_skinned && m_maxLodIndex > 0; }
  void MarkLowestLodInHeader();
  bool GetStoreLowestLODInHeader() const { return m_storeLowestLODInHeader; }
  void SetStoreLowestLODInHeader(bool on) { m_storeLowestLODInHeader = on; }
  int GetShadowMeshType() const { return m_shadowMeshType; }
  void SetShadowMeshType(int type) { m_shadowMeshType = type; }

  // --- Tables.
  // The file name before the first '|'.
  int FindOrAddTexture(const char* text);
  int FindOrAddPivotBook(const char* name);
  int GetDefaultPivotBook(int64_t bookId);
  void ComputeBounds();
  void CountSkinnedBones();

  // --- Building (modelbuild.cpp).
  bool BuildFromSource(ModelSource& source);
  // Takes over the source and builds: the steps of loading from source.
  bool LoadFromSource(ModelSource& source);
  bool BuildSkeleton();
  void ComputeBoneBounds();
  void CreateSkinnedCopies();
  void BuildArticulatedBody();
  void BuildShadowHulls(const ModelSource& source);
  // The modelinfo XML; false (with a warning) when it does not parse, and
  // when it has no "AssetProperties" or a part does not read.
  bool ReadModelInfo(const char* path);
  bool ReadModelInfoFrom(StreamBuffer& file, const char* path);
  // The older ".info" text form; always true.
  bool ReadLegacyInfo(const char* path);
  bool ReadLegacyInfoFrom(StreamBuffer& file);
  // Models neither skinned nor articulated read their buffers write-only.
  bool GetMeshBufferReadFlag() const { return !m_articulated && !m_skinned; }

  // Crc32 recipe of the model format and its nested formats.
  // The instances of pivot p for a model node, model k of the node's
  // models: per level of detail and enabled mesh (header meshes only while
  // the stream data is not loaded) whose colour texture has its frame-0
  // graphics texture, then the shadow hulls of a level in stencil mode.
  void CreateRenderInstances(RenderInstanceSet* set, Entity* node, const PivotTransform* transform, float opacity,
                             const TextureSheetMap& sheets, int modelIndex, int pivot) const;
  // The animator's skin matrices (entry 0 the identity, b + 1 bone b's);
  // null without an animator.
  const vec<Matrix44>* GetSkinMatrices() const;
  ModelAnimator* GetAnimator() const { return m_animator; }

  static int32_t GetVersion();
  static AssetType* s_type;
  static Asset* Create(void* memory, AssetType* type);
  static AssetType* Register();
  static void Unregister();

private:
  friend struct ModelDerivedAccess;
  void Clear();
  void ClearPivot(ModelPivot& pivot);
  // The animator of a skinned model read from its derived data, playing the
  // animation it names.
  void StartAnimator();
  void SetMeshBounds(const AABB& box);
  // The shape list of the scene index, or null for another index or pivot.
  const vec<ModelCollisionShape>* GetCollisionShapes(int pivot, int sceneIndex) const;
  const ModelCollisionShape* GetCollisionShape(int pivot, int sceneIndex, int primitive) const;
  MeshBuffer* CreateShadowHullMesh(class Hull& hull);

  vec<AssetRef<Texture>> m_textures;
  vec<AssetRef<PivotBook>> m_pivotBooks;
  vec<ModelPivot> m_pivots;
  int32_t m_maxLodIndex;
  bool m_storeLowestLODInHeader;
  int32_t m_shadowMeshType;
  HashMap<Str, int32_t, ModelBoneNameHash> m_pivotIndexByBoneName;
  vec<int32_t> m_boneIndexByNameId;
  bool m_articulated;
  int32_t m_skinnedBoneCount;
  bool m_skinned;
  Str m_animationName;
  bool m_hasAnimator;
  int32_t m_gamePivotMode;
  vec<AABB> m_boneBoxes;
  vec<int32_t> m_boneBoxBones;
  AABB m_bounds;
  ModelArticulatedBody* m_articulatedBody;
  ModelAnimator* m_animator = nullptr;
  Skeleton* m_skeleton;
  vec<ModelEvent>* m_events;
  LodThreshold m_lodTable[kModelMaxLods];
  mutable Str m_pivotNameText;
};

ModelRes* CastToModelRes(Entity* entity);
