// The model resource: construction, levels of detail, the layout queries,
// the texture and pivot-book tables, bounds, the placeholder, memory sizes
// and the "ModelRes" type.
#include "kernel/assets/model/modelres.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "kernel/animation/animpose.h"
#include "kernel/assets/model/modelanimator.h"
#include "kernel/assets/book/pivotbook.h"
#include "kernel/assets/texture/texture.h"
#include "kernel/collision/physx/physx_collisionvolume.h"
#include "kernel/collision/physx/physx_cooking.h"
#include "kernel/script/entity/propertyinstance.h"
#include "kernel/script/interface/registries.h"
#include "libs/adapter/dx9/gfx.h"
#include "libs/adapter/nativestreamwriter.h"
#include "libs/adapter/streambuffer.h"
#include "libs/toolbox/crc32.h"
#include "libs/toolbox/logsink.h"

// Keeps a model as a list of pivots whose meshes are grouped by level of detail, and refers to
// textures and pivot books by index into two tables that live as long as the pivots do. Script
// properties and messages enter through plain functions that turn an untyped pointer back into a
// ModelRes and call its ordinary methods. Distance queries read one table of thresholds, which
// each setter brings back into order. Clear empties the loaded contents, and both the placeholder
// loader and the destructor start with it. s_type is set by Register, and casts to the model type
// yield null until then.
AssetType* ModelRes::s_type = nullptr;

namespace {

const char kModelPlaceholderTexture[] = "/pinkyellowcheckers.bmp";
const char kModelDefaultPivotBook[] = "/pivotbooks/default.pb";
// Row n covers the step from level n to level n+1, so row 1 carries "12". Register and
// CollectPropertyInstances both build property names from these digits, so the names must stay the
// same in both.
const char* const kModelLodRowDigits[kModelMaxLods] = {"01", "12", "23", "34", "45"};
const char* const kModelLodValueNames[3] = {"Distance", "FadeIn", "FadeOut"};

// The empty articulated body: five zero counts. It takes no actors, cloths
// or set-up until the physics layer brings the real body.
class EmptyModelArticulatedBody : public ModelArticulatedBody {
public:
  void Clear() override {}
  void AddCloth(const char*, const Matrix44&, int, int, const MeshBuffer*, int) override {}
  // Reports success although the actor is dropped, so a caller building a body carries on as
  // usual.
  bool AddActor(ModelRes*, int, const char*, const Matrix44&, bool) override { return true; }
  void BuildDefaultSetup(ModelRes*) override {}
  bool Write(NativeStreamWriter& writer) const override {
    bool ok = true;
    // The write comes before "&& ok" so that all five counts are attempted even after one fails;
    // the result is true only if every write succeeded.
    for (int i = 0; i < 5; ++i) ok = writer.WriteUInt32(0) && ok;
    return ok;
  }
  // Accepts only what Write produces. The first non-zero count ends the read with false, so data
  // holding a real body does not load into this class.
  bool Read(StreamBuffer& stream) override {
    for (int i = 0; i < 5; ++i)
      if (static_cast<uint32_t>(stream.ReadInt32()) != 0) return false;
    return !stream.HasError();
  }
  bool IsReady() const override { return true; }
  void WriteXml(XmlElement*) const override {}
  bool ReadXml(const XmlElement*, ModelRes*) override { return true; }
  bool ReadText(StreamBuffer&, ModelRes*) override { return true; }
};

ModelArticulatedBody* MakeEmptyModelArticulatedBody(ModelRes*) { return new EmptyModelArticulatedBody(); }
// Never null: it starts with a default and SetModelArticulatedBodyFactory puts that default back
// when given null. The constructor therefore calls it without a check.
ModelArticulatedBodyFactory g_modelArticulatedBodyFactory = MakeEmptyModelArticulatedBody;

// Null stands for "no particle data" here; the places that free particle data use delete, which
// accepts null.
ModelMeshParticleData* MakeNoModelMeshParticleData() { return nullptr; }
ModelMeshParticleFactory g_modelMeshParticleFactory = MakeNoModelMeshParticleData;

// The pointer goes back to Entity first and only then down to ModelRes. A direct cast from void*
// would skip any base-class offset, so callers must pass the address of the Entity part.
ModelRes* AsModelRes(void* object) { return static_cast<ModelRes*>(static_cast<Entity*>(object)); }

uint32_t ModelNumPivotsThunk(void* object) { return static_cast<uint32_t>(AsModelRes(object)->GetNumPivots()); }
uint32_t ModelNumLodsThunk(void* object) { return static_cast<uint32_t>(AsModelRes(object)->GetNumLods()); }
uint32_t ModelNumShadowVolumesThunk(void* object) {
  return static_cast<uint32_t>(AsModelRes(object)->GetNumShadowVolumes());
}
const char* ModelGetAnimationThunk(void* object) { return AsModelRes(object)->GetAnimAssetPath(); }
void ModelSetAnimationThunk(void* object, const char* path) { AsModelRes(object)->SetAnimation(path); }
uint8_t ModelGetStoreLowestThunk(void* object) { return AsModelRes(object)->GetStoreLowestLODInHeader() ? 1 : 0; }
void ModelSetStoreLowestThunk(void* object, uint8_t on) { AsModelRes(object)->SetStoreLowestLODInHeader(on != 0); }
uint32_t ModelGetShadowTypeThunk(void* object) { return static_cast<uint32_t>(AsModelRes(object)->GetShadowMeshType()); }
void ModelSetShadowTypeThunk(void* object, uint32_t type) {
  AsModelRes(object)->SetShadowMeshType(static_cast<int32_t>(type));
}

// A getter receives nothing but the object, so the row and column are fixed as template arguments.
// That gives each table cell its own function and keeps Row within the table at compile time.
template <int Row, int Which>
float ModelGetLodThunk(void* object) {
  return AsModelRes(object)->GetLodValue(Row, Which);
}
template <int Row, int Which>
void ModelSetLodThunk(void* object, float value) {
  AsModelRes(object)->SetLodValue(Row, Which, value);
}

#define MODEL_LOD_ROW_THUNKS(R) {ModelGetLodThunk<R, 0>, ModelGetLodThunk<R, 1>, ModelGetLodThunk<R, 2>}
const NumberGetter kModelLodGetters[kModelMaxLods][3] = {MODEL_LOD_ROW_THUNKS(0), MODEL_LOD_ROW_THUNKS(1),
                                                          MODEL_LOD_ROW_THUNKS(2), MODEL_LOD_ROW_THUNKS(3),
                                                          MODEL_LOD_ROW_THUNKS(4)};
#undef MODEL_LOD_ROW_THUNKS
// The same macro name is defined again for the setters, which is why it is undefined after each
// table.
#define MODEL_LOD_ROW_THUNKS(R) {ModelSetLodThunk<R, 0>, ModelSetLodThunk<R, 1>, ModelSetLodThunk<R, 2>}
// Indexed as [row][which], in the same order as kModelLodValueNames: 0 distance, 1 fade in, 2 fade
// out. Register pairs the getter, setter and name by these indices.
const NumberSetter kModelLodSetters[kModelMaxLods][3] = {MODEL_LOD_ROW_THUNKS(0), MODEL_LOD_ROW_THUNKS(1),
                                                          MODEL_LOD_ROW_THUNKS(2), MODEL_LOD_ROW_THUNKS(3),
                                                          MODEL_LOD_ROW_THUNKS(4)};
#undef MODEL_LOD_ROW_THUNKS

// Cell 0 receives the result and the arguments start at cell 1.
void ModelGetNumMeshesMSG(void* object, ValueCell* args) {
  ModelRes* model = AsModelRes(object);
  const int pivot = GetCellInt(args + 1), lod = GetCellInt(args + 2);
  int count = 0;
  // GetNumMeshes does not check the pivot itself, so script input is checked here. Any bad index
  // gives a count of 0.
  if (pivot >= 0 && pivot < model->GetNumPivots() && lod >= 0 && lod < model->GetNumLods())
    count = model->GetNumMeshes(pivot, lod);
  SetCellInt(args, count);
}

void ModelGetTextureMSG(void* object, ValueCell* args) {
  ModelRes* model = AsModelRes(object);
  const int pivot = GetCellInt(args + 1), lod = GetCellInt(args + 2), mesh = GetCellInt(args + 3);
  Texture* texture = nullptr;
  // The order of the tests matters: GetNumMeshes indexes by pivot, so it may run only once pivot
  // is known to be in range. It also returns 0 for a pivot with fewer levels than the model, which
  // keeps GetMeshTexture from indexing a missing level.
  if (pivot >= 0 && pivot < model->GetNumPivots() && lod >= 0 && lod < model->GetNumLods() && mesh >= 0 &&
      mesh < model->GetNumMeshes(pivot, lod))
    texture = model->GetMeshTexture(pivot, lod, mesh, 0);
  // The pointer is stored as an Entity, the same form AsModelRes expects when an object comes back
  // in. A null texture stays null.
  SetCellPointer(args, static_cast<Entity*>(texture));
}

Crc32 ModelVersionCrc(std::initializer_list<const char*> parts) {
  Crc32 crc;
  for (const char* part : parts) crc.AddString(part);
  return crc;
}

// The value is printed as signed, so 0xFFFFFFFF becomes "-1". The text feeds the version CRC, and
// a switch to unsigned printing would change the version whenever a nested CRC has its top bit
// set.
Str ModelDecimal(uint32_t value) { return fstr("%d", static_cast<int32_t>(value)); }

// A box under a matrix: centre transformed, half extents by the absolute
// rotation.
AABB ModelTransformBox(const AABB& box, const Matrix44& m) {
  // Works on centre and half size instead of eight corners. A box from (0,0,0) to (2,4,6) has half
  // extents (1,2,3); turned 90 degrees about z they become (2,1,3).
  const Vector4 centre = (box.min + box.max) * 0.5f;
  const Vector4 half = (box.max - box.min) * 0.5f;
  const Vector c = m.TransformPoint(Vector(centre.x, centre.y, centre.z));
  float e[3];
  // Absolute values make each source axis widen the box. With signed terms a rotation could cancel
  // extents or put min above max.
  for (int col = 0; col < 3; ++col)
    e[col] = std::fabs(m.m[0 + col]) * half.x + std::fabs(m.m[4 + col]) * half.y + std::fabs(m.m[8 + col]) * half.z;
  return AABB(Vector4(c.x - e[0], c.y - e[1], c.z - e[2], 0.0f), Vector4(c.x + e[0], c.y + e[1], c.z + e[2], 0.0f));
}

}  // namespace

// Swaps the factory and returns the old one so a caller can restore it. Models that already exist
// keep the body they were built with, because the factory is used only in the constructor.
ModelArticulatedBodyFactory SetModelArticulatedBodyFactory(ModelArticulatedBodyFactory factory) {
  ModelArticulatedBodyFactory previous = g_modelArticulatedBodyFactory;
  g_modelArticulatedBodyFactory = factory ? factory : MakeEmptyModelArticulatedBody;
  return previous;
}

ModelMeshParticleFactory SetModelMeshParticleFactory(ModelMeshParticleFactory factory) {
  ModelMeshParticleFactory previous = g_modelMeshParticleFactory;
  g_modelMeshParticleFactory = factory ? factory : MakeNoModelMeshParticleData;
  return previous;
}

// May return null, as it does when no factory has been set, so the result needs a check before
// use.
ModelMeshParticleData* MakeModelMeshParticleData() { return g_modelMeshParticleFactory(); }

// ---------------------------------------------------------------- construction

ModelRes::ModelRes(AssetType* type)
    : Asset(type),
      m_textures(kAssetMemoryCategory, GetAssetAllocatorId()),
      m_pivotBooks(kAssetMemoryCategory, GetAssetAllocatorId()),
      m_pivots(kAssetMemoryCategory, GetAssetAllocatorId()),
      m_maxLodIndex(0),
      m_storeLowestLODInHeader(false),
      m_shadowMeshType(0),
      m_pivotIndexByBoneName(kAssetMemoryCategory, GetAssetAllocatorId(), 53),
      m_boneIndexByNameId(kAssetMemoryCategory, GetAssetAllocatorId()),
      m_articulated(false),
      m_skinnedBoneCount(-1),
      m_skinned(false),
      m_hasAnimator(false),
      m_gamePivotMode(-1),
      m_boneBoxes(kAssetMemoryCategory, GetAssetAllocatorId()),
      m_boneBoxBones(kAssetMemoryCategory, GetAssetAllocatorId()),
      m_bounds(Vector4(0, 0, 0, 0), Vector4(0, 0, 0, 0)),
      m_articulatedBody(g_modelArticulatedBodyFactory(this)),
      m_skeleton(nullptr),
      m_events(nullptr) {
  // These defaults already satisfy ClampLodTable: each distance is at least the previous distance
  // plus its fade out plus the row's own fade in, for example 60 >= 30 + 2 + 2.
  const float distances[kModelMaxLods] = {30.0f, 60.0f, 90.0f, 120.0f, 150.0f};
  for (int row = 0; row < kModelMaxLods; ++row) m_lodTable[row] = {distances[row], 2.0f, 2.0f};
  // The last row has no further level to fade to, so its fade in is zero and adds nothing to the
  // least distance ClampLodTable works out for it.
  m_lodTable[4].fadeIn = 0.0f;
}

ModelRes::~ModelRes() {
  // Clear still calls into the articulated body, so the body is deleted after it. Clear itself
  // only empties the body, which lets one object serve the model through repeated loads.
  Clear();
  delete m_articulatedBody;
}

// Frees everything the pivot owns through raw pointers and empties each list, so a second call
// finds nothing left to free.
void ModelRes::ClearPivot(ModelPivot& pivot) {
  for (vec<ModelMesh*>& lod : pivot.lods)
    for (ModelMesh* mesh : lod) {
      // The placeholder mesh uses a buffer that belongs to the graphics layer and is marked as not
      // owned; deleting it here would break every other user of it. The flag is read before the
      // mesh itself is deleted.
      if (mesh->ownsBuffer) delete mesh->meshBuffer;
      delete mesh->skinnedCopy;
      delete mesh;
    }
  pivot.lods.Clear();
  for (vec<ModelShadowHull>& lod : pivot.shadowHulls)
    for (ModelShadowHull& hull : lod) delete hull.hull;
  pivot.shadowHulls.Clear();
  for (ModelCollisionShape& shape : pivot.collisionShapes) delete shape.volume;
  for (ModelCollisionShape& shape : pivot.clothCollisionShapes) delete shape.volume;
  pivot.collisionShapes.Clear();
  pivot.clothCollisionShapes.Clear();
  delete pivot.occluder;
  pivot.occluder = nullptr;
  for (ModelMeshParticleData* data : pivot.meshParticles) delete data;
  pivot.meshParticles.Clear();
}

// Drops the loaded contents but leaves the level-of-detail table, m_maxLodIndex, the skinned and
// articulated flags and the header setting as they were. A loader that needs other values must set
// them itself, as LoadMissing does.
void ModelRes::Clear() {
  // The animator was built on this model, so it goes before the skeleton and pivots do.
  delete m_animator;
  m_animator = nullptr;
  delete m_events;
  m_events = nullptr;
  delete m_skeleton;
  m_skeleton = nullptr;
  m_hasAnimator = false;
  // Written directly because SetAnimation does nothing on a model that is not skinned.
  m_animationName = "";
  if (m_articulatedBody) m_articulatedBody->Clear();
  // Called while the pivots and their mesh buffers still exist; they are freed a few lines below.
  Physics::ReleaseModelClothMeshes(*this);
  m_textures.Clear();
  m_pivotBooks.Clear();
  for (ModelPivot& pivot : m_pivots) ClearPivot(pivot);
  m_pivots.Clear();
  m_pivotIndexByBoneName.Clear();
  m_boneIndexByNameId.Clear();
  m_boneBoxes.Clear();
  m_boneBoxBones.Clear();
  m_bounds = AABB(Vector4(0, 0, 0, 0), Vector4(0, 0, 0, 0));
}

// Frees whatever the source still holds. ClearPivot deletes the same kinds of object, so anything
// handed over to a ModelRes must be removed or nulled here first, or it would be freed twice.
ModelSource::~ModelSource() {
  for (ModelSourcePivot& pivot : pivots) {
    delete pivot.occluder;
    for (ModelSourceMesh& mesh : pivot.meshes) delete mesh.geometry;
    for (ModelSourceMesh& mesh : pivot.shadowMeshes) delete mesh.geometry;
    for (ModelCollisionShape& shape : pivot.collisionShapes) delete shape.volume;
    for (ModelCollisionShape& shape : pivot.clothCollisionShapes) delete shape.volume;
    for (ModelMeshParticleData* data : pivot.meshParticles) delete data;
  }
}

// ---------------------------------------------------------------- properties

void ModelRes::CollectPropertyInstances(vec<ValueCell*>& list) {
  // The base class fills the list first, and the entries that have no meaning for this model are
  // then removed from it.
  Asset::CollectPropertyInstances(list);
  vec<Str> hidden;
  const int m = m_maxLodIndex;
  // The fade in of row m would lead to level m+1, which does not exist, so it is hidden while
  // distance and fade out stay. With m = 1 this hides lodFadeIn12, and the loop below hides all
  // three values of rows 23, 34 and 45.
  if (m >= 0 && m < kModelMaxLods) hidden.PushBack(fstr("lodFadeIn%s", kModelLodRowDigits[m]));
  for (int row = m + 1; row < kModelMaxLods; ++row)
    for (const char* which : {"lodDistance", "lodFadeIn", "lodFadeOut"})
      hidden.PushBack(fstr("%s%s", which, kModelLodRowDigits[row]));
  // SetAnimation ignores its input on such a model, so the property would have no effect.
  if (!m_skinned) hidden.PushBack(Str("animation"));
  if (!CanStoreLowestLodInHeader()) hidden.PushBack(Str("storeLowestLODInHeader"));
  for (const Str& name : hidden) {
    const int32_t id = GetPropertyId(name.CStr());
    // Runs backwards because Erase moves later entries down; a forward walk would skip the entry
    // after each removal. The list holds raw pointers, so the instance is deleted before its entry
    // goes.
    for (int i = list.Count() - 1; i >= 0; --i)
      if (PropertyInstance(list[i]).GetId() == id) {
        DeletePropertyInstance(list[i]);
        list.Erase(i);
      }
  }
}

void ModelRes::SetAnimation(const char* path) {
  if (!m_skinned) return;
  // Null is stored as an empty name. The name is kept even with no animator running, and
  // StartAnimator picks it up later.
  m_animationName = path ? path : "";
  if (m_animator) m_animator->SetAnimation(m_animationName.CStr());
}

// ---------------------------------------------------------------- collision data

const vec<ModelCollisionShape>* ModelRes::GetCollisionShapes(int pivot, int sceneIndex) const {
  // Scene 0 selects the ordinary shapes and scene 1 the cloth shapes; any other scene or a bad
  // pivot gives null. The other collision queries go through this check, so they can be called
  // with any indices.
  if (pivot < 0 || pivot >= m_pivots.Count()) return nullptr;
  if (sceneIndex == 0) return &m_pivots[pivot].collisionShapes;
  if (sceneIndex == 1) return &m_pivots[pivot].clothCollisionShapes;
  return nullptr;
}

const ModelCollisionShape* ModelRes::GetCollisionShape(int pivot, int sceneIndex, int primitive) const {
  const vec<ModelCollisionShape>* shapes = GetCollisionShapes(pivot, sceneIndex);
  return shapes && primitive >= 0 && primitive < shapes->Count() ? &(*shapes)[primitive] : nullptr;
}

int ModelRes::GetCollisionPrimitiveCount(int pivot, int sceneIndex) const {
  const vec<ModelCollisionShape>* shapes = GetCollisionShapes(pivot, sceneIndex);
  return shapes ? shapes->Count() : 0;
}

CollisionVolume* ModelRes::GetCollisionPrimitiveVolume(int pivot, int sceneIndex, int primitive) const {
  const ModelCollisionShape* shape = GetCollisionShape(pivot, sceneIndex, primitive);
  // The model keeps ownership of the volume; the pointer is valid until Clear.
  return shape ? shape->volume : nullptr;
}

void ModelRes::GetCollisionPrimitivePosition(int pivot, int sceneIndex, int primitive, float out[4]) const {
  const ModelCollisionShape* shape = GetCollisionShape(pivot, sceneIndex, primitive);
  // A missing shape reads as the origin, so out is filled in every case.
  const Vector4 position = shape ? shape->position : Vector4(0, 0, 0, 0);
  out[0] = position.x;
  out[1] = position.y;
  out[2] = position.z;
  out[3] = position.w;
}

Quat ModelRes::GetCollisionPrimitiveOrientation(int pivot, int sceneIndex, int primitive) const {
  const ModelCollisionShape* shape = GetCollisionShape(pivot, sceneIndex, primitive);
  return shape ? shape->rotation : Quat();
}

void ModelRes::StartAnimator() {
  // Restarting replaces the old animator, and a pointer obtained from GetSkinMatrices before that
  // no longer holds.
  delete m_animator;
  m_animator = new ModelAnimator(this);
  m_animator->SetAnimation(m_animationName.CStr());
}

const vec<Matrix44>* ModelRes::GetSkinMatrices() const { return m_animator ? &m_animator->GetSkinMatrices() : nullptr; }

// ---------------------------------------------------------------- levels of detail

float ModelRes::GetLodValue(int row, int which) const {
  // The row is not checked here, unlike in SetLodValue, so it must be 0 to 4. Any column other
  // than 0 or 1 reads the fade out.
  const LodThreshold& r = m_lodTable[row];
  return which == 0 ? r.distance : which == 1 ? r.fadeIn : r.fadeOut;
}

void ModelRes::SetLodValue(int row, int which, float value) {
  if (row < 0 || row >= kModelMaxLods) return;
  LodThreshold& r = m_lodTable[row];
  (which == 0 ? r.distance : which == 1 ? r.fadeIn : r.fadeOut) = value;
  // One change can move other rows too. Setting row 0 to 70 in the default table raises row 1 from
  // 60 to 74 (70 + 2 + 2), while row 2 stays at 90.
  ClampLodTable();
}

// Keeps fades non-negative and the fade zones of neighbouring rows apart. Distances are only ever
// raised, so lowering a row later does not bring back values it pushed up earlier.
void ModelRes::ClampLodTable() {
  for (LodThreshold& row : m_lodTable) {
    if (row.fadeIn < 0.0f) row.fadeIn = 0.0f;
    if (row.fadeOut < 0.0f) row.fadeOut = 0.0f;
  }
  if (m_lodTable[0].distance < m_lodTable[0].fadeIn) m_lodTable[0].distance = m_lodTable[0].fadeIn;
  // Must run from near to far, since each row is measured against the one before it after that row
  // was corrected.
  for (int i = 1; i < kModelMaxLods; ++i) {
    const float least = m_lodTable[i - 1].distance + m_lodTable[i - 1].fadeOut + m_lodTable[i].fadeIn;
    if (m_lodTable[i].distance < least) m_lodTable[i].distance = least;
  }
}

// Picks the level to draw at distance d and, in a transition, a second level with its blend
// weight. An index of -1 means nothing is drawn in that role.
void ModelRes::SelectLod(float d, int mode, int* main, int* fading, float* weight) const {
  const int m = m_maxLodIndex;
  // Without the stream data only the lowest level can be chosen, whatever the distance. Here and
  // in mode 1 *weight is not written, so callers must look at *fading before using it.
  if (!IsStreamDataLoaded() || mode == 2) {
    *main = m;
    *fading = -1;
    return;
  }
  if (mode == 1) {
    *main = 0;
    *fading = -1;
    return;
  }
  // Both modes show only the lowest level and differ in the row that decides when it vanishes: row
  // 0 for mode 3, row m for mode 4.
  if (mode == 3 || mode == 4) {
    const LodThreshold& r = m_lodTable[mode == 3 ? 0 : m];
    // Full strength below the distance, then a fade to nothing over fadeOut. With distance 30 and
    // fadeOut 2, d = 31 gives 0.5. A fadeOut of zero never reaches the division, because the range
    // before it is then empty.
    if (r.distance > d) {
      *main = m;
      *fading = -1;
      *weight = 1.0f;
    } else if (d < r.distance + r.fadeOut) {
      *main = -1;
      *fading = m;
      *weight = 1.0f - (d - r.distance) / r.fadeOut;
    } else {
      *main = -1;
      *fading = -1;
      *weight = 0.0f;
    }
    return;
  }
  // Counts the thresholds already passed, so i is the current level, or m+1 beyond the last one.
  // It reads rows up to m, which must therefore lie below kModelMaxLods.
  int i = 0;
  while (i <= m && d > m_lodTable[i].distance) ++i;
  *fading = -1;
  *weight = 0.0f;
  // The level just left fades out past its threshold. With the default table, d = 31 gives main 1
  // and fading 0 at weight 0.5; at d = 151 with m = 4 only level 4 remains, fading at 0.5.
  if (i > 0 && d < m_lodTable[i - 1].distance + m_lodTable[i - 1].fadeOut) {
    *fading = i - 1;
    *weight = 1.0f - (d - m_lodTable[i - 1].distance) / m_lodTable[i - 1].fadeOut;
  }
  // The next level fades in ahead of the threshold: d = 59 gives main 1 and fading 2 at weight (59
  // - 58) / 2 = 0.5. ClampLodTable keeps this zone clear of the fade-out zone above, so one pair
  // of outputs is enough for both.
  if (i < m && d > m_lodTable[i].distance - m_lodTable[i].fadeIn) {
    *fading = i + 1;
    *weight = (d - (m_lodTable[i].distance - m_lodTable[i].fadeIn)) / m_lodTable[i].fadeIn;
  }
  *main = i <= m ? i : -1;
}

// Gives a single level without fades, or -1 beyond the last distance. Modes 3 and 4 get no special
// treatment here and use the table like the default mode.
int ModelRes::GetLodIndex(float d, int mode) const {
  if (!IsStreamDataLoaded() || mode == 2) return m_maxLodIndex;
  if (mode == 1) return 0;
  for (int i = 0; i <= m_maxLodIndex; ++i)
    if (d < m_lodTable[i].distance) return i;
  return -1;
}

void ModelRes::MarkLowestLodInHeader() {
  if (!m_storeLowestLODInHeader || !CanStoreLowestLodInHeader()) return;
  for (ModelPivot& pivot : m_pivots) {
    // Pivots may have fewer levels than the model as a whole; those have nothing to mark.
    if (m_maxLodIndex >= pivot.lods.Count()) continue;
    for (ModelMesh* mesh : pivot.lods[m_maxLodIndex]) {
      // The mark moves the mesh's memory from the streamed sums to GetObjectMemorySize. It is only
      // ever set here, never taken back.
      mesh->inHeader = true;
      // These textures load at once, so the header LOD stays drawable
      // while the stream data is out.
      for (int32_t slot : mesh->textureSlots)
        if (slot >= 0 && slot < m_textures.Count() && m_textures[slot].Get()) m_textures[slot]->SetDeferred(false);
    }
  }
}

// ---------------------------------------------------------------- queries

int ModelRes::GetNumMeshes(int pivot, int lod) const {
  // The pivot must be valid, but a level this pivot lacks simply counts as empty.
  const ModelPivot& p = m_pivots[pivot];
  return lod < p.lods.Count() ? p.lods[lod].Count() : 0;
}

// All three indices must already be in range; GetNumMeshes gives the limit for mesh.
const ModelMesh* ModelRes::GetModelMesh(int pivot, int lod, int mesh) const { return m_pivots[pivot].lods[lod][mesh]; }

MeshBuffer* ModelRes::GetMesh(int pivot, int lod, int mesh) const {
  return m_pivots[pivot].lods[lod][mesh]->meshBuffer;
}

namespace {
int IndexOfMorphKey(const vec<int32_t>& keys, int32_t key) {
  for (int i = 0; i < keys.Count(); ++i)
    if (keys[i] == key) return i;
  return -1;
}
}  // namespace

void ModelRes::GetMorphChannelKeys(vec<int32_t>& out) const {
  // Keys are listed once each, in order of first appearance over pivots, levels and meshes. Their
  // position is the channel number: meshes with keys 7, 3 and then 3, 9 give 7, 3, 9, so key 9 is
  // channel 2. Changing the walk order would renumber the channels.
  out.Clear();
  for (const ModelPivot& pivot : m_pivots)
    for (const vec<ModelMesh*>& lod : pivot.lods)
      for (const ModelMesh* mesh : lod) {
        const vec<MorphTargetDeltas>* morphs = mesh->meshBuffer ? mesh->meshBuffer->GetMorphs() : nullptr;
        if (!morphs) continue;
        for (const MorphTargetDeltas& target : *morphs)
          if (IndexOfMorphKey(out, target.key) < 0) out.PushBack(target.key);
      }
}

int ModelRes::GetNumMorphChannels() const {
  vec<int32_t> keys;
  GetMorphChannelKeys(keys);
  return keys.Count();
}

int ModelRes::FindMorphChannelByKey(int id) const {
  // Negative keys are refused here, so -1 is safe to pass as "no channel". Each lookup rebuilds
  // the whole key list, which makes it costly inside a loop.
  if (id < 0) return -1;
  vec<int32_t> keys;
  GetMorphChannelKeys(keys);
  return IndexOfMorphKey(keys, id);
}

int ModelRes::GetPivotMeshCount(int pivot) const {
  return pivot >= 0 && pivot < m_pivots.Count() ? GetNumMeshes(pivot, 0) : 0;
}

const ClothMeshData* ModelRes::GetPivotClothData(int pivot, int mesh) const {
  // GetPivotMeshCount is 0 for a bad pivot, so this one test covers both indices before GetMesh,
  // which checks nothing.
  if (mesh < 0 || mesh >= GetPivotMeshCount(pivot)) return nullptr;
  const MeshBuffer* buffer = GetMesh(pivot, 0, mesh);
  return buffer ? buffer->GetClothData() : nullptr;
}

const char* ModelRes::GetPivotMeshName(int pivot, int mesh) const {
  if (mesh < 0 || mesh >= GetPivotMeshCount(pivot)) return "";
  // The name given is that of the mesh's material, and the text belongs to the mesh.
  return GetModelMesh(pivot, 0, mesh)->materialName.CStr();
}

Texture* ModelRes::GetMeshTexture(int pivot, int lod, int mesh, int slot) const {
  const ModelMesh* m = GetModelMesh(pivot, lod, mesh);
  if (m->textureSlots.Count() == 0) return nullptr;
  // An unknown slot falls back to the first one, so a mesh with any slots still gets its main
  // texture. The table index behind it may be invalid, and that yields null.
  if (slot < 0 || slot >= m->textureSlots.Count()) slot = 0;
  const int32_t index = m->textureSlots[slot];
  return index >= 0 && index < m_textures.Count() ? m_textures[index].Get() : nullptr;
}

const char* ModelRes::GetPivotName(int index) const {
  const ModelPivot& pivot = m_pivots[index];
  if (pivot.name.Length() > 0) return pivot.name.CStr();
  // Unnamed pivots share this one buffer, for example "pivot3". The returned text lasts only until
  // the next unnamed pivot is asked for, so copy it to keep it.
  m_pivotNameText = fstr("pivot%i", index);
  return m_pivotNameText.CStr();
}

Matrix44 ModelRes::GetPivotLocalMatrix(int index) const {
  const ModelPivot& pivot = m_pivots[index];
  Matrix44 local;
  local.MakeRotationQuat(pivot.rotation);
  local.SetTranslation(Vector(pivot.position.x, pivot.position.y, pivot.position.z));
  return local;
}

Matrix44 ModelRes::GetPivotWorldMatrix(int index) const {
  Matrix44 result;
  // A parent list that loops stops after every pivot was visited once.
  for (int i = index, steps = 0; i >= 0 && i < m_pivots.Count() && steps <= m_pivots.Count(); ++steps) {
    // Goes from the pivot up to its root, multiplying each parent on the right: for 2 under 1
    // under 0 the result is L2 * L1 * L0. The root pivot's own local matrix is included.
    result = result * GetPivotLocalMatrix(i);
    i = m_pivots[i].parent;
  }
  return result;
}

void ModelRes::GetPivotMatrices(const Matrix44& root, vec<Matrix44>& out) const {
  out.Resize(m_pivots.Count());
  if (m_pivots.Count() == 0) return;
  // The given root takes the place of pivot 0's local matrix, unlike in GetPivotWorldMatrix, which
  // multiplies that matrix in.
  out[0] = root;
  for (int i = 1; i < m_pivots.Count(); ++i) {
    const int parent = m_pivots[i].parent;
    // One pass is enough only when parents come before their children. A parent that is negative
    // or not yet computed is replaced by root, so no unfilled entry is read.
    out[i] = GetPivotLocalMatrix(i) * (parent >= 0 && parent < i ? out[parent] : root);
  }
}

// Gives every buffer the model owns the same box; shared buffers are left alone because other
// models use them too.
void ModelRes::SetMeshBounds(const AABB& box) {
  for (ModelPivot& pivot : m_pivots)
    for (vec<ModelMesh*>& lod : pivot.lods)
      for (ModelMesh* mesh : lod)
        if (mesh->meshBuffer && mesh->ownsBuffer) mesh->meshBuffer->SetBounds(box);
}

bool ModelRes::GetBoneBoxBounds(const vec<PosQuat>& bones, const vec<float>& scales) {
  // Without bone boxes the model gets a small cube of side 0.2 around the origin, and false tells
  // the caller it is not a measured result.
  if (m_boneBoxes.Count() == 0) {
    m_bounds = AABB(Vector4(-0.1f, -0.1f, -0.1f, 0.0f), Vector4(0.1f, 0.1f, 0.1f, 0.0f));
    SetMeshBounds(m_bounds);
    return false;
  }
  AABB total;
  for (int i = 0; i < m_boneBoxes.Count(); ++i) {
    const int bone = m_boneBoxBones[i];
    if (bone < 0 || bone >= bones.Count()) continue;
    const float scale = bone < scales.Count() ? scales[bone] : 1.0f;
    const AABB& box = m_boneBoxes[i];
    const Vector4 centre = (box.min + box.max) * 0.5f;
    // The scale widens the box around its centre without moving the centre. A span of 1 to 2 at
    // scale 2 has centre 1.5 and half size 1, so it becomes 0.5 to 2.5.
    const Vector4 half = (box.max - box.min) * (0.5f * scale);
    Matrix44 m;
    m.MakeRotationQuat(bones[bone].rotation);
    m.SetTranslation(Vector(bones[bone].position.x, bones[bone].position.y, bones[bone].position.z));
    total.Merge(ModelTransformBox(AABB(centre - half, centre + half), m));
  }
  m_bounds = total;
  SetMeshBounds(m_bounds);
  return true;
}

int ModelRes::CountHeaderMeshes() const {
  int count = 0;
  for (const ModelPivot& pivot : m_pivots)
    for (const vec<ModelMesh*>& lod : pivot.lods)
      for (const ModelMesh* mesh : lod) count += mesh->inHeader ? 1 : 0;
  return count;
}

int ModelRes::GetNumShadowVolumes() const {
  int count = 0;
  for (const ModelPivot& pivot : m_pivots)
    for (const vec<ModelShadowHull>& lod : pivot.shadowHulls) count += lod.Count();
  return count;
}

int ModelRes::GetBoneForNameId(int id) const {
  return id >= 0 && id < m_boneIndexByNameId.Count() ? m_boneIndexByNameId[id] : -1;
}

// ---------------------------------------------------------------- tables and bounds

int ModelRes::FindOrAddTexture(const char* text) {
  // Only the part before the first '|' names the texture, so "/a.bmp|x" looks up "/a.bmp".
  const char* bar = std::strchr(text, '|');
  const Str name = bar ? Str(text, static_cast<int>(bar - text)) : Str(text);
  // Reusing an entry keeps one reference per texture. Meshes store the returned index, so entries
  // must not be reordered or removed while pivots exist.
  for (int i = 0; i < m_textures.Count(); ++i)
    if (m_textures[i].Get() && std::strcmp(m_textures[i]->GetAssetName(), name.CStr()) == 0) return i;
  m_textures.PushBack(AssetRef<Texture>(this));
  m_textures[m_textures.Count() - 1].Load(name.CStr());
  return m_textures.Count() - 1;
}

int ModelRes::FindOrAddPivotBook(const char* name) {
  for (int i = 0; i < m_pivotBooks.Count(); ++i)
    if (m_pivotBooks[i].Get() && std::strcmp(m_pivotBooks[i]->GetAssetName(), name) == 0) return i;
  m_pivotBooks.PushBack(AssetRef<PivotBook>(this));
  m_pivotBooks[m_pivotBooks.Count() - 1].Load(name);
  return m_pivotBooks.Count() - 1;
}

int ModelRes::GetDefaultPivotBook(int64_t bookId) {
  // An id with no matching book falls back to the default book, so the result is always a usable
  // table index.
  PivotBook* book = PivotBook::FindByBookId(bookId);
  return FindOrAddPivotBook(book ? book->GetAssetName() : kModelDefaultPivotBook);
}

void ModelRes::ComputeBounds() {
  AABB total;
  bool any = false;
  for (int p = 0; p < m_pivots.Count(); ++p) {
    const ModelPivot& pivot = m_pivots[p];
    // Only the most detailed level is measured; pivots without meshes there add nothing to the
    // box.
    if (pivot.lods.Count() == 0 || pivot.lods[0].Count() == 0) continue;
    const Matrix44 world = GetPivotWorldMatrix(p);
    for (const ModelMesh* mesh : pivot.lods[0])
      if (mesh->meshBuffer) {
        total.Merge(ModelTransformBox(mesh->meshBuffer->GetBounds(), world));
        any = true;
      }
  }
  m_bounds = any ? total : AABB(Vector4(0, 0, 0, 0), Vector4(0, 0, 0, 0));
  // This overwrites the boxes that were just measured. A second call would start from the whole
  // model's box in each owned buffer and move it through the pivot matrices again, so run it on
  // freshly loaded buffers.
  SetMeshBounds(m_bounds);
}

// Sets -1 for a model that is not articulated. Otherwise it takes the highest bone index used by
// skinned meshes in pivot 0, level 0, plus one: index 41 gives 42, and no skinned mesh gives 0.
void ModelRes::CountSkinnedBones() {
  if (!m_articulated) {
    m_skinnedBoneCount = -1;
    return;
  }
  int highest = -1;
  if (m_pivots.Count() > 0 && m_pivots[0].lods.Count() > 0)
    for (ModelMesh* mesh : m_pivots[0].lods[0])
      if (mesh->meshBuffer && mesh->meshBuffer->GetVertexFormatId() == HullMeshBuffer::kSkinnedFormat) {
        const int bone = mesh->meshBuffer->GetMaxBoneIndex();
        if (bone > highest) highest = bone;
      }
  m_skinnedBoneCount = highest + 1;
  FormLogLine("[ModelRes] Number of skinned bones for '%s' is %d\n", GetAssetName(), m_skinnedBoneCount);
}

// ---------------------------------------------------------------- placeholder and memory

bool ModelRes::LoadMissing() {
  // Starting from empty tables matters: the pivot's book index 0 is right only because the default
  // book is then the first one added.
  Clear();
  m_maxLodIndex = 0;
  m_articulated = m_skinned = false;
  m_skinnedBoneCount = -1;
  m_pivots.Resize(1);
  ModelPivot& pivot = m_pivots[0];
  pivot.parent = -1;
  pivot.pivotBook = 0;
  pivot.lods.Resize(1);
  ModelMesh* mesh = new ModelMesh();
  Gfx* gfx = Gfx::GetInstance();
  // With no graphics instance the mesh has no buffer, and ComputeBounds then leaves a zero box.
  mesh->meshBuffer = gfx ? gfx->GetPlaceholderMesh() : nullptr;
  mesh->ownsBuffer = false;
  mesh->textureSlots.PushBack(FindOrAddTexture(kModelPlaceholderTexture));
  pivot.lods[0].PushBack(mesh);
  FindOrAddPivotBook(kModelDefaultPivotBook);
  ComputeBounds();
  SetLoadedFrom(1, 0);
  return true;
}

int32_t ModelRes::GetObjectMemorySize() const {
  // Summed in 64 bits and narrowed once at the end.
  int64_t size = sizeof(ModelRes);
  size += static_cast<int64_t>(sizeof(AssetRef<Texture>)) * (m_textures.Count() + m_pivotBooks.Count());
  for (auto it = m_pivotIndexByBoneName.begin(); it != m_pivotIndexByBoneName.end(); ++it)
    size += it->GetKey().Length() + 16;
  size += 4 * static_cast<int64_t>(m_boneIndexByNameId.Count());
  if (m_skeleton) size += sizeof(Skeleton);
  if (m_events) size += sizeof(vec<ModelEvent>) + static_cast<int64_t>(sizeof(ModelEvent)) * m_events->Count();
  for (const ModelPivot& pivot : m_pivots) {
    for (const vec<ModelMesh*>& lod : pivot.lods)
      for (const ModelMesh* mesh : lod) {
        if (!mesh->meshBuffer) continue;
        size += mesh->meshBuffer->GetObjectSize();
        // Header meshes are left out of the streamed sums, so their data is added here instead.
        if (mesh->inHeader) {
          int bytes = 0, blocks = 0;
          mesh->meshBuffer->GetMemorySize(0, &bytes, &blocks);
          size += bytes + mesh->meshBuffer->GetExternalMemorySize(0);
        }
      }
    for (const vec<ModelShadowHull>& lod : pivot.shadowHulls)
      for (const ModelShadowHull& hull : lod)
        if (hull.hull) size += hull.hull->GetObjectSize();
  }
  return static_cast<int32_t>(size);
}

namespace {

// Shared walk for the two streamed sums, which keeps them counting the same buffers. Shadow hulls
// are always visited, header meshes never, and ownership is not considered.
template <typename Visit>
void ForEachStreamedModelBuffer(const vec<ModelPivot>& pivots, Visit visit) {
  for (const ModelPivot& pivot : pivots) {
    for (const vec<ModelMesh*>& lod : pivot.lods)
      for (const ModelMesh* mesh : lod)
        if (mesh->meshBuffer && !mesh->inHeader) visit(mesh->meshBuffer);
    for (const vec<ModelShadowHull>& lod : pivot.shadowHulls)
      for (const ModelShadowHull& hull : lod)
        if (hull.hull) visit(hull.hull);
  }
}

}  // namespace

int32_t ModelRes::GetDataMemorySize() const {
  int64_t size = 0;
  ForEachStreamedModelBuffer(m_pivots, [&size](const MeshBuffer* buffer) {
    int bytes = 0, blocks = 0;
    buffer->GetMemorySize(0, &bytes, &blocks);
    size += bytes;
  });
  return static_cast<int32_t>(size);
}

int32_t ModelRes::GetGfxMemorySize() const {
  int64_t size = 0;
  ForEachStreamedModelBuffer(m_pivots, [&size](const MeshBuffer* buffer) {
    int bytes = 0, blocks = 0;
    buffer->GetMemorySize(1, &bytes, &blocks);
    size += bytes;
  });
  return static_cast<int32_t>(size);
}

// ---------------------------------------------------------------- version and type

int32_t ModelRes::GetVersion() {
  // Each CRC is fed as text into the next, so a change in an inner number or in a collision format
  // version carries through to the final value. The order of the parts counts as well.
  const uint32_t meshBuffer = ModelVersionCrc({"15", "8", "2", "3"}).GetValue();
  const uint32_t mesh = ModelVersionCrc({"10", ModelDecimal(meshBuffer).CStr()}).GetValue();
  const Str volumeKinds = ModelDecimal(CollisionVolume::GetFormatVersion());
  const Str meshKinds = ModelDecimal(CollisionVolume::GetMeshFormatVersion());
  const uint32_t volume = ModelVersionCrc({"2", volumeKinds.CStr(), volumeKinds.CStr(), meshKinds.CStr(),
                                           meshKinds.CStr(), meshKinds.CStr()})
                              .GetValue();
  const uint32_t data =
      ModelVersionCrc({"10", ModelDecimal(mesh).CStr(), ModelDecimal(volume).CStr(), "4"}).GetValue();
  return static_cast<int32_t>(ModelVersionCrc({"46", ModelDecimal(data).CStr(), "13", "2"}).GetValue());
}

Asset* ModelRes::Create(void* memory, AssetType* type) { return ConstructAsset<ModelRes>(memory, type); }

AssetType* ModelRes::Register() {
  // Repeated calls return the existing type instead of registering the properties twice.
  if (s_type) return s_type;
  AssetType* type = new AssetType("ModelRes", GetVersion(), RegisterAssetType(), false);
  s_type = type;
  type->SetAssetFactory(ModelRes::Create);
  // A null setter goes with the static control: these values are computed from the model and can
  // only be read.
  type->AddIntegerProperty("numPivots", ModelNumPivotsThunk, "ModelRes::GetNumPivots", nullptr, nullptr,
                           "control=static", "int");
  type->AddIntegerProperty("numLODLevels", ModelNumLodsThunk, "ModelRes::GetNumLods", nullptr, nullptr,
                           "control=static", "int");
  type->AddStringProperty("animation", ModelGetAnimationThunk, "ModelRes::GetAnimAssetPath", ModelSetAnimationThunk,
                          "ModelRes::SetAnimation", "control=asset|type=*.animation", "const char*");
  type->AddTruthProperty("storeLowestLODInHeader", ModelGetStoreLowestThunk, "ModelRes::GetStoreLowestLODInHeader",
                         ModelSetStoreLowestThunk, "ModelRes::SetStoreLowestLODInHeader",
                         "control=truth|caption=Store lowest LOD in header", "bool");
  type->AddIntegerProperty("shadowMeshType", ModelGetShadowTypeThunk, "ModelRes::GetShadowMeshTypeAsInt",
                           ModelSetShadowTypeThunk, "ModelRes::SetShadowMeshTypeAsInt",
                           "control=dropdown|items=None:0,Hull:1,Padded:2", "int");
  type->AddIntegerProperty("numShadowVolumes", ModelNumShadowVolumesThunk, "ModelRes::GetNumShadowVolumes", nullptr,
                           nullptr, "control=static", "int");
  for (int row = 0; row < kModelMaxLods; ++row)
    for (int which = 0; which < 3; ++which) {
      const char* value = kModelLodValueNames[which];
      const char* digits = kModelLodRowDigits[row];
      // Row 0 with value 0 becomes "lodDistance01". CollectPropertyInstances looks the properties
      // up by these names when hiding unused rows.
      const Str name = fstr("lod%s%s", value, digits);
      type->AddNumberProperty(name.CStr(), kModelLodGetters[row][which],
                              fstr("ModelRes::GetLOD%s%s", value, digits).CStr(), kModelLodSetters[row][which],
                              fstr("ModelRes::SetLOD%s%s", value, digits).CStr(),
                              which == 0 ? "control=spinner|min=0|max=500|delta=0.5"
                                         : "control=spinner|min=0|max=5|delta=0.1",
                              "float");
    }
  type->AddMessageHandler("GetNumMeshes(pivotIdx:integer,lodIdx:integer):integer", ModelGetNumMeshesMSG, nullptr,
                          "ModelRes::GetNumMeshesMSG");
  type->AddMessageHandler("GetTexture(pivotIdx:integer,lodIdx:integer,meshIdx:integer):entity", ModelGetTextureMSG,
                          nullptr, "ModelRes::GetTextureMSG");
  // Follows all properties and message handlers; new ones belong above it.
  type->Finalize();
  type->SetHasInfoFile(true);
  type->SetInfoExtension("modelinfo");
  type->AddSourceExtension("model");
  // Counts through the platform values, so it relies on them being consecutive from
  // PLATFORM_EDITOR to PLATFORM_PS3.
  for (int kind = PLATFORM_EDITOR; kind <= PLATFORM_PS3; ++kind) {
    type->SetHasDerived(true, kind);
    type->SetHasStreamData(true, kind);
  }
  return type;
}

void ModelRes::Unregister() {
  delete s_type;
  // Reset so that CastToModelRes returns null afterwards and Register can build the type again.
  s_type = nullptr;
}

ModelRes* CastToModelRes(Entity* entity) {
  // The type check makes the static_cast valid, and it also accepts types derived from ModelRes. A
  // null entity, an unregistered model type or an entity without a type gives null.
  return entity && ModelRes::s_type && entity->GetType() && entity->GetType()->IsOfType(ModelRes::s_type)
             ? static_cast<ModelRes*>(entity)
             : nullptr;
}
