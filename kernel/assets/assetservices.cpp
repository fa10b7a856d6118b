// What the layers below the asset system reach of it through their seams:
// the asset stream manager (StreamAssets), the load blocks' header assets
// (BlockHeaderAssets and the asset-type versions of the block version),
// the text slots (SceneTextResources), entities and the entity registry
// (AssetServices), the lights' and models' textures (SceneTextures), the
// text boxes' fonts (FontAssets), the animation runtime's clips
// (AnimationAssets) and the builtin "GetAsset".
#include "kernel/assets/assetmanager.h"
#include "kernel/assets/assetref.h"
#include "kernel/assets/book/pivotbookservices.h"
#include "kernel/assets/book/texturesheet.h"
#include "kernel/scenegraph/sceneframeservices.h"
#include "kernel/assets/animation/animation.h"
#include "kernel/assets/font/font.h"
#include "kernel/assets/model/modelanimator.h"
#include "kernel/assets/model/modelres.h"
#include "kernel/scenegraph/frameclock.h"
#include "kernel/scenegraph/renderinstanceset.h"
#include "kernel/scenegraph/texturesheetmap.h"
#include "kernel/assets/texture/texture.h"
#include "kernel/assets/sequence/propertysequenceasset.h"
#include "kernel/assets/terrain/terrainasset.h"
#include "kernel/assets/textres/textres.h"
#include "kernel/scenegraph/textbox.h"
#include "libs/adapter/dx9/texturebuffer.h"
#include "kernel/scenegraph/assetblockloader.h"
#include "kernel/assets/fragment/fragment.h"
#include "kernel/scenegraph/node.h"
#include "kernel/scenegraph/propertysequence.h"
#include "kernel/scenegraph/sceneassets.h"
#include "kernel/script/builtin/builtinmodule.h"
#include "kernel/script/entity/nodeservices.h"
#include "kernel/script/interface/datatyperegistry.h"
#include "kernel/streaming/streamassets.h"
#include "kernel/streaming/streamblock.h"
#include "libs/toolbox/logsink.h"

namespace {

// Checks the kind before the downcast, so a null type or a type of another kind gives null instead
// of a bad pointer. The const is cast away because the manager's functions take a non-const type.
AssetType* AsAssetType(const DataType* type) {
  return type && type->GetKind() == DATATYPE_ASSET ? static_cast<AssetType*>(const_cast<DataType*>(type)) : nullptr;
}

// ---------------------------------------------------------------- streaming

class ManagerStreamAssets : public StreamAssets {
public:
  // Only searches the path index, so an asset that is not registered gives null here and is not
  // loaded. No manager, or a type that is not an asset type, gives null as well.
  Entity* FindAsset(const char* path, const DataType* type) override {
    AssetManager* manager = AssetManager::GetInstance();
    AssetType* assetType = AsAssetType(type);
    return manager && assetType ? manager->FindAsset(path, assetType) : nullptr;
  }
  void AddAssetRef(Entity* asset) override {
    // Counts without recording a user, like an AssetRef that has no owner, so ReleaseAssetRef
    // undoes it with a plain Release.
    if (Asset* a = CastToAsset(asset)) a->AddRef(1);
  }
  void ReleaseAssetRef(Entity* asset) override {
    // The asset may go at count 0, so the caller must not use the pointer after its last release.
    if (Asset* a = CastToAsset(asset)) a->Release();
  }
  bool IsMissing(Entity* asset) const override {
    Asset* a = CastToAsset(asset);
    return a && a->IsMissing();
  }
  bool IsLoaded(Entity* asset) const override {
    Asset* a = CastToAsset(asset);
    // Asks about the stream data, which arrives separately from the derived body; an asset whose
    // body has been read can still answer false here.
    return a && a->IsStreamDataLoaded();
  }
  Str GetFullFilePath(Entity* asset) const override {
    Asset* a = CastToAsset(asset);
    return a ? a->GetFullFilePath() : Str();
  }
  // First of three steps that share one descriptor word: PreStream passes its address to the
  // manager, Read passes the value stored there, and PostStream passes the address again. They
  // must run in this order with the same descriptor for the same asset.
  void PreStream(Entity* asset, uintptr_t* descriptor) override {
    Asset* a = CastToAsset(asset);
    if (a && Manager()) Manager()->PrepareStreamData(a, Handle(descriptor));
  }
  bool Read(StreamBuffer& file, Entity* asset, uintptr_t* descriptor, uint32_t size) override {
    Asset* a = CastToAsset(asset);
    // With no asset or no manager there is nothing to read, and that counts as success. False is
    // left for data that did not read whole, the result that PostStream takes as readWhole.
    return !a || !Manager() || Manager()->ReadStreamData(file, a, *Handle(descriptor), static_cast<int32_t>(size));
  }
  // Any nonzero mode asks the manager to notify; Unload treats its mode the same way.
  void PostStream(Entity* asset, uintptr_t* descriptor, int mode, bool readWhole) override {
    Asset* a = CastToAsset(asset);
    if (a && Manager()) Manager()->FinishStreamData(a, Handle(descriptor), mode != 0, readWhole);
  }
  void Unload(Entity* asset, int32_t memorySlot, int mode) override {
    Asset* a = CastToAsset(asset);
    // Blocks without a memory slot finished their data with no current block.
    const int32_t block = memorySlot == kNoMemorySlot ? -1 : memorySlot;
    if (a && Manager()) Manager()->UnloadStreamData(a, block, mode != 0);
  }
  // Loads from the stream in one call and takes no descriptor, so the caller does not pair it with
  // PreStream and PostStream.
  void LoadNow(StreamBuffer& file, Entity* asset) override {
    Asset* a = CastToAsset(asset);
    if (a && Manager()) Manager()->LoadStreamDataFromStream(file, a);
  }

private:
  static AssetManager* Manager() { return AssetManager::GetInstance(); }
  // Views the caller's descriptor word as a pointer slot, so that what the manager stores through
  // the handle lands directly in that word and is there for the next step.
  static void** Handle(uintptr_t* descriptor) { return reinterpret_cast<void**>(descriptor); }
};

// ---------------------------------------------------------------- load blocks

class ManagerBlockHeaderAssets : public BlockHeaderAssets {
public:
  // Gives the block loader an asset ready to take its derived body, which ReadDerivedData then
  // reads. Null when the type id is not that of an asset type, the path is null or there is no
  // manager.
  Entity* PrepareAsset(uint32_t typeId, const char* path) override {
    AssetManager* manager = AssetManager::GetInstance();
    AssetType* type = AsAssetType(FindDataTypeById(typeId));
    if (!manager || !type || !path) return nullptr;
    if (Asset* existing = manager->FindAsset(path, type)) {
      // Resetting in place keeps the object's address, count and users, so references already held
      // stay valid while the block brings new contents. A second object would leave those
      // references on the old data.
      manager->ResetAsset(existing);
      return existing;
    }
    Asset* asset = CastToAsset(type->CreateInstance(0));
    // The name is the path that later lookups compare, so it is set before the asset is handed
    // out.
    if (asset) asset->SetName(path);
    return asset;
  }
  bool ReadDerivedData(Entity* entity, StreamBuffer& stream, int32_t size) override {
    AssetManager* manager = AssetManager::GetInstance();
    Asset* asset = CastToAsset(entity);
    if (!manager || !asset) return false;
    // Keeps the release switch off until the body has been read; the destructor puts the saved
    // value back whether the read succeeds or fails.
    AssetReleaseSuspender suspender;
    return manager->ReadDerivedBody(asset, stream, size);
  }
  // Calls may nest, and only the outermost pair touches the switch. With the switch on, two Begins
  // take the depth from 0 to 2 and save true once; the first End goes to 1 and does nothing, the
  // second goes to 0 and restores true. Saving at each Begin would store the false set by the
  // outer one.
  void BeginBlockUpdate() override {
    AssetManager* manager = AssetManager::GetInstance();
    if (m_depth++ > 0 || !manager) return;
    m_saved = manager->GetReleaseUnreferenced();
    manager->SetReleaseUnreferenced(false);
  }
  void EndBlockUpdate() override {
    AssetManager* manager = AssetManager::GetInstance();
    // An End without a Begin stops at the first test, so the depth does not go below 0 and the
    // switch is left alone.
    if (m_depth == 0 || --m_depth > 0 || !manager) return;
    manager->SetReleaseUnreferenced(m_saved);
  }
  void DeleteAssetsIn(const void* begin, const void* end) override {
    if (AssetManager* manager = AssetManager::GetInstance()) manager->DeleteAssetsInMemory(begin, end);
  }

private:
  // Begins not yet matched by an End.
  int m_depth = 0;
  // The switch value from before the outermost Begin; it has a meaning only while the depth is
  // above 0.
  bool m_saved = true;
};

// Types that are not asset types count as version 0. InstallAssetServices hands this function to
// the layer that works out the block version.
int32_t AssetTypeVersionOf(const DataType* type) {
  AssetType* assetType = AsAssetType(type);
  return assetType ? assetType->GetRawDerivedVersion() : 0;
}

// ---------------------------------------------------------------- text slots

class TextResSceneResources : public SceneTextResources {
public:
  // The load returns an asset that is not yet counted, so the reference is taken here, under the
  // owner that must also be passed to Release. A null result took no reference and needs no
  // release. A deferred owner may get an asset that is not loaded yet.
  TextResource* Acquire(const char* name, Entity* owner) override {
    Asset* asset = LoadAssetForOwner(TextRes::s_type, name, owner);
    if (!asset) return nullptr;
    AcquireAssetReference(asset, owner);
    // TextResource is only a handle type for the layer below. The cast goes through TextRes first,
    // so that Get, which turns the handle straight back into a TextRes, arrives at the same
    // address.
    return reinterpret_cast<TextResource*>(static_cast<TextRes*>(asset));
  }
  // Like the other methods on a handle, this one does not test for null; pass only what Acquire
  // returned.
  void Release(TextResource* resource, Entity* owner) override { ReleaseAssetReference(Get(resource), owner); }
  const char* GetName(TextResource* resource) const override { return Get(resource)->GetAssetName(); }
  int GetPieceCount(TextResource* resource) const override { return Get(resource)->GetEntryCount(); }
  const char* GetPieceIdentifier(TextResource* resource, int index) const override {
    // The pointer returned is the member's text, and the next call of this method replaces it,
    // whichever resource is asked. A caller that needs two identifiers at once must copy the
    // first.
    m_key = Get(resource)->GetKeyText(index).CStr();
    return m_key.CStr();
  }
  const char* GetPieceText(TextResource* resource, int index) const override {
    m_text = Get(resource)->GetNarrowText(index).CStr();
    return m_text.CStr();
  }
  // The wide forms write into the caller's buffer and leave the two members alone, so a narrow
  // text handed out earlier stays valid.
  void CopyPieceTextWide(TextResource* resource, int index, uint16_t* out, int size) const override {
    Get(resource)->GetText(index, out, size);
  }
  void CopyPieceIdentifierWide(TextResource* resource, int index, uint16_t* out, int size) const override {
    Get(resource)->GetKey(index, out, size);
  }

private:
  static TextRes* Get(TextResource* resource) { return reinterpret_cast<TextRes*>(resource); }

  // The texts handed out last (one of each kind: a caller may hold both).
  mutable CategoryStr<kTextResMemoryCategory> m_key;
  mutable CategoryStr<kTextResMemoryCategory> m_text;
};

// ---------------------------------------------------------------- sequences

class AssetSequenceAssets : public SequenceAssets {
public:
  // The same load, null check and acquire as for the text resources, but the result stays a plain
  // Entity, since the sequence layer does not see the asset's class.
  Entity* Acquire(const char* path, Entity* owner) override {
    if (!PropertySequenceAsset::s_type) return nullptr;
    Asset* asset = LoadAssetForOwner(PropertySequenceAsset::s_type, path, owner);
    if (!asset) return nullptr;
    AcquireAssetReference(asset, owner);
    return asset;
  }
  void Release(Entity* asset, Entity* owner) override { ReleaseAssetReference(CastToAsset(asset), owner); }
  const char* GetPath(Entity* asset) const override { return Get(asset)->GetAssetName(); }
  float GetDuration(Entity* asset) const override { return Get(asset)->GetDurationSec(); }
  int GetDefaultLoopType(Entity* asset) const override { return Get(asset)->GetLoopMode(); }
  int GetBindingCount(Entity* asset) const override { return Get(asset)->GetEntityTrackCount(); }
  // The asset holds a reference, not an entity, and it is resolved against the node passed in, so
  // one sequence can give different entities for different nodes. The binding index must be below
  // GetBindingCount; it is not checked here.
  Entity* ResolveBinding(Entity* asset, int binding, Node* node) const override {
    return Get(asset)->GetEntityTrack(binding)->ref.Resolve(node);
  }
  int GetTrackCount(Entity* asset, int binding) const override {
    return Get(asset)->GetEntityTrack(binding)->propertyTracks.Count();
  }
  PropertyTrack* GetTrack(Entity* asset, int binding, int track) const override {
    // Both indices are used as given: binding below GetBindingCount, track below GetTrackCount for
    // that binding.
    return Get(asset)->GetEntityTrack(binding)->propertyTracks[track];
  }

private:
  // An unchecked downcast, valid because Acquire loads with the sequence type; an entity of
  // another kind must not reach these methods.
  static PropertySequenceAsset* Get(Entity* asset) { return static_cast<PropertySequenceAsset*>(asset); }
};

// ---------------------------------------------------------------- textures

class TextureSceneTextures : public SceneTextures {
public:
  Texture* Acquire(const char* path, Entity* owner) override {
    Asset* asset = LoadAssetForOwner(Texture::s_type, path, owner);
    if (!asset) return nullptr;
    AcquireAssetReference(asset, owner);
    return CastToTexture(asset);
  }
  void Release(Texture* texture, Entity* owner) override { ReleaseAssetReference(texture, owner); }
  const char* GetPath(Texture* texture) const override { return texture->GetAssetName(); }
  bool IsLoaded(Texture* texture) const override { return texture->IsStreamDataLoaded(); }
  void GetFrameSize(Texture* texture, int* width, int* height) const override {
    // The size is read only once the stream data is there. Until then the result is 0 by 0, which
    // callers must expect before they divide by it.
    if (texture->IsStreamDataLoaded()) {
      texture->GetFrameSize(0, width, height);
    } else {
      *width = 0;
      *height = 0;
    }
  }
  // 0 stands for a texture without sheets. The cast to unsigned keeps the 64 bits, and
  // FindSheetById casts back, so a signed id of -1 goes out as 0xFFFFFFFFFFFFFFFF and comes back
  // as -1.
  uint64_t GetFirstSheetId(Texture* texture) const override {
    const Book* book = texture->GetConstBook();
    return book->GetSheetCount() > 0 ? static_cast<uint64_t>(book->GetSheet(0)->GetUniqueID()) : 0;
  }
  Entity* FindSheetById(Texture* texture, uint64_t id) const override {
    return texture->GetConstBook()->FindSheetById(static_cast<int64_t>(id));
  }
  // The sheet methods take a plain Entity and test its kind first; an entity that is not a texture
  // sheet gives null, 0 or false instead of an error.
  void* GetSheetTextureBuffer(Entity* sheet, int kind) const override {
    TextureSheet* textureSheet = CastToTextureSheet(sheet);
    return textureSheet ? textureSheet->GetTextureBuffer(kind) : nullptr;
  }
  uint32_t GetSheetColorTextureFlags(Entity* sheet) const override {
    TextureSheet* textureSheet = CastToTextureSheet(sheet);
    TextureBuffer* colour = textureSheet ? textureSheet->GetTextureBuffer(0) : nullptr;
    // Bit 0 reports alpha in texture buffer 0. A result of 0 also covers a sheet without that
    // buffer and an entity that is not a sheet.
    return colour && colour->HasAlpha() ? 1u : 0u;
  }
  const char* GetName(Texture* texture) const override { return texture->GetAssetName(); }
  uint64_t GetSheetId(Entity* sheet) const override {
    TextureSheet* textureSheet = CastToTextureSheet(sheet);
    return textureSheet ? static_cast<uint64_t>(textureSheet->GetUniqueID()) : 0;
  }
  int GetSheetRenderType(Entity* sheet) const override {
    TextureSheet* textureSheet = CastToTextureSheet(sheet);
    // The 0 for an entity that is not a sheet can also be a real render type; GetSheetDrawValues
    // tells the two apart by its return value.
    return textureSheet ? textureSheet->Values().renderType : 0;
  }
  Entity* GetSheetTexture(Entity* sheet) const override {
    TextureSheet* textureSheet = CastToTextureSheet(sheet);
    return textureSheet ? textureSheet->GetSlotTexture(0) : nullptr;
  }
  // On false, out is left untouched, so the caller must test the result before using it. On true,
  // out holds a copy, and a later change to the sheet needs a new call.
  bool GetSheetDrawValues(Entity* sheet, SheetDrawValues* out) const override {
    TextureSheet* textureSheet = CastToTextureSheet(sheet);
    if (!textureSheet) return false;
    const TextureSheetValues& v = textureSheet->Values();
    out->renderType = v.renderType;
    out->blendType = v.blendType;
    out->srcBlend = v.srcBlend;
    out->dstBlend = v.dstBlend;
    out->blendOp = v.blendOp;
    out->alphaThreshold = v.alphaThreshold;
    out->uvOffset[0] = v.uvOffset[0];
    out->uvOffset[1] = v.uvOffset[1];
    return true;
  }
};

// ---------------------------------------------------------------- fonts

class FontAssetFonts : public FontAssets {
public:
  Font* Acquire(const char* name, Entity* owner) override {
    Asset* asset = LoadAssetForOwner(Font::s_type, name, owner);
    if (!asset) return nullptr;
    AcquireAssetReference(asset, owner);
    return CastToFont(asset);
  }
  void Release(Font* font, Entity* owner) override { ReleaseAssetReference(font, owner); }
  // A font can be held before it is loaded, when its owner defers its loads, so null here means
  // "not yet" as well as "no font". Callers should ask again instead of keeping the null.
  FontBuffer* GetLoadedFont(Font* font) override { return font && font->IsLoaded() ? font->GetFontBuffer() : nullptr; }
};

// ---------------------------------------------------------------- clips

// Clips and the model resources' skeletons and morph channels.
class ClipAnimationAssets : public AnimationAssets {
public:
  // The reference is recorded under the owner, so ReleaseAnimation needs that same owner to take
  // it off the clip's user list and the owner's used-asset list.
  Animation* AcquireAnimation(const char* path, Entity* owner) override {
    Asset* asset = LoadAssetForOwner(Animation::s_type, path, owner);
    if (!asset) return nullptr;
    AcquireAssetReference(asset, owner);
    return CastToAnimation(asset);
  }
  void ReleaseAnimation(Animation* animation, Entity* owner) override { ReleaseAssetReference(animation, owner); }
  const char* GetAnimationName(Animation* animation) const override { return animation->GetAssetName(); }
  const AnimClipInfo& GetClipInfo(Animation* animation) const override { return animation->GetClipInfo(); }
  SkeletalAnimData* GetSkeletalData(Animation* animation) const override { return animation->GetSkeletalData(); }
  MorphAnimData* GetMorphData(Animation* animation) const override { return animation->GetMorphData(); }
  void GetEvents(Animation* animation, float start, float step, vec<AnimEventRecord>& out) const override {
    animation->CollectEvents(start, step, out);
  }
  // The three model queries accept a null model and then give null or -1, unlike the clip methods
  // above, which need a valid animation.
  const Skeleton* GetSkeleton(ModelRes* model) const override { return model ? model->GetSkeleton() : nullptr; }
  int GetBoneIndex(ModelRes* model, int boneId) const override { return model ? model->GetBoneForNameId(boneId) : -1; }
  int GetMorphChannelIndex(ModelRes* model, int channelId) const override {
    return model ? model->FindMorphChannelByKey(channelId) : -1;
  }
};

// ---------------------------------------------------------------- model resources

class ModelResSceneResources : public SceneModelResources {
public:
  ModelRes* Acquire(const char* name, Entity* owner) override {
    Asset* asset = LoadAssetForOwner(ModelRes::s_type, name, owner);
    if (!asset) return nullptr;
    AcquireAssetReference(asset, owner);
    return CastToModelRes(asset);
  }
  void Release(ModelRes* model, Entity* owner) override { ReleaseAssetReference(model, owner); }
  const char* GetName(ModelRes* model) const override { return model->GetAssetName(); }
  MeshBuffer* GetMesh(ModelRes* model, int pivot, int lod, int mesh) const override {
    return model->GetMesh(pivot, lod, mesh);
  }
  AABB GetBounds(ModelRes* model) const override { return model->GetBounds(); }
  // The distance at which the last level has finished fading out: a last row with distance 80 and
  // fadeOut 10 gives 90.
  float GetLodRangeEnd(ModelRes* model) const override {
    const ModelRes::LodThreshold& last = model->GetLodRow(model->GetMaxLodIndex());
    return last.distance + last.fadeOut;
  }
  int GetNumPivots(ModelRes* model) const override { return model->GetNumPivots(); }
  int GetNumLods(ModelRes* model) const override { return model->GetNumLods(); }
  int GetNumMeshes(ModelRes* model, int pivot, int lod) const override { return model->GetNumMeshes(pivot, lod); }
  Texture* GetMeshTexture(ModelRes* model, int pivot, int lod, int mesh) const override {
    return model->GetMeshTexture(pivot, lod, mesh, 0);
  }
  bool IsLoaded(ModelRes* model) const override { return model->IsLoaded(); }
  // True as soon as one pivot has a mesh at one level. A model that has pivots but no meshes gives
  // false.
  bool HasMeshData(ModelRes* model) const override {
    for (int pivot = 0; pivot < model->GetNumPivots(); ++pivot)
      for (int lod = 0; lod < model->GetNumLods(); ++lod)
        if (model->GetNumMeshes(pivot, lod) > 0) return true;
    return false;
  }
  AABB GetMeshBounds(ModelRes* model, int pivot, int lod, int mesh) const override {
    MeshBuffer* buffer = model->GetMesh(pivot, lod, mesh);
    // Without a mesh buffer the box of the whole model stands in, so the caller still gets usable
    // bounds.
    return buffer ? buffer->GetBounds() : model->GetBounds();
  }
  const char* GetPivotName(ModelRes* model, int pivot) const override { return model->GetPivotName(pivot); }
  int GetPivotParent(ModelRes* model, int pivot) const override { return model->GetPivot(pivot).parent; }
  void GetPivotLocalTransform(ModelRes* model, int pivot, Vector* position, Quat* orientation) const override {
    const ModelPivot& p = model->GetPivot(pivot);
    *position = Vector(p.position.x, p.position.y, p.position.z);
    *orientation = p.rotation;
  }
  bool IsSinglePivot(ModelRes* model) const override { return model->GetNumPivots() == 1; }
  PivotBook* GetPivotBook(ModelRes* model) const override {
    // Only the first book is offered, and the count test keeps index 0 in range.
    return model->GetPivotBookCount() > 0 ? model->GetPivotBook(0) : nullptr;
  }
  bool HasOccluder(ModelRes* model) const override {
    // Looks at pivot 0 alone; an occluder on another pivot is not reported.
    return model->GetNumPivots() > 0 && model->GetPivot(0).occluder != nullptr;
  }
  void ChooseLods(ModelRes* model, float distance, int pass, int* primary, int* secondary,
                  float* blend) const override {
    model->SelectLod(distance, pass, primary, secondary, blend);
  }
  // The model makes the renderer's instances; before a renderer is
  // installed (the scene graph alone) one plain instance per mesh and level.
  void CreateRenderInstances(ModelRes* model, int pivot, RenderInstanceSet* set, const PivotTransform* transform,
                             float opacity, const TextureSheetMap& sheets) override {
    // With a maker installed the model builds the pivot's instances itself, and the return keeps
    // the loop below from adding a second, plain set for the same meshes.
    if (GetModelRenderInstanceMaker()) {
      model->CreateRenderInstances(set, set->GetOwner(), transform, opacity, sheets, 0, pivot);
      return;
    }
    // Makes instances for each level, not just the one in view: 2 levels with 3 meshes each give 6
    // instances, told apart by their lod value.
    for (int lod = 0; lod < model->GetNumLods(); ++lod)
      for (int mesh = 0; mesh < model->GetNumMeshes(pivot, lod); ++mesh) {
        RenderInstance* instance = new RenderInstance;
        instance->mesh = model->GetMesh(pivot, lod, mesh);
        // Keeps the caller's pointer, not a copy, so the transform must live as long as the
        // instance and its later changes show through.
        instance->transform = transform;
        instance->opacity = opacity;
        // Only the low byte of the pivot index is kept, and the upper byte of the word is 0: pivot
        // 5 gives 0x0005.
        instance->pivotWord = static_cast<uint16_t>(pivot & 0xFF);
        instance->lod = static_cast<uint8_t>(lod);
        instance->bounds = GetMeshBounds(model, pivot, lod, mesh);
        // The sheet is assigned through the set, so the instance has to be in it first; one that
        // the set did not take is skipped.
        if (!set->AddRenderInstance(instance)) continue;
        set->SetTextureSheet(instance, sheets.GetTextureSheet(0, pivot, lod, mesh));
      }
  }
};

// ---------------------------------------------------------------- entities

class ManagerAssetServices : public AssetServices {
public:
  // The path is the asset's name; an entity that is not an asset gives an empty string.
  Str GetAssetPath(Entity* asset) const override {
    Asset* a = CastToAsset(asset);
    return Str(a ? a->GetAssetName() : "");
  }
  bool IsTextureAnimationOrPivotBook(Entity* asset) const override {
    Asset* a = CastToAsset(asset);
    return a && (a->IsOfTypeName("PivotBook") || a->IsOfTypeName("Texture") || a->IsOfTypeName("animation"));
  }
  Str GetSourceDataRoot() const override {
    AssetManager* manager = AssetManager::GetInstance();
    return Str(manager ? manager->GetDataRoot() : "");
  }
  // The values fragment applies could not resolve while deferred.
  void ApplyPendingEntityRefs() override { ResolveDeferredAssignments(); }
};

// Serves the script builtin from the path index alone: an asset that is not registered yet gives a
// warning and null, not a load.
Entity* FindAssetForScript(const char* typeName, const char* path) {
  AssetManager* manager = AssetManager::GetInstance();
  AssetType* type = AsAssetType(typeName ? FindDataTypeByName(typeName) : nullptr);
  // A null type name ends here too, which is why the warning further down can print typeName
  // without testing it.
  if (!type) {
    FormWarning("BuiltinModule", "GetAsset: '%s' is no asset type\n", typeName ? typeName : "");
    return nullptr;
  }
  // A null path or an absent manager takes the same way as an unknown asset, so the script gets
  // one kind of warning for these cases.
  Asset* asset = manager && path ? manager->FindAsset(path, type) : nullptr;
  if (!asset) FormWarning("BuiltinModule", "GetAsset: no %s asset '%s'\n", typeName, path ? path : "");
  return asset;
}

// The per-frame advance of animated assets: the texture sheets that scroll
// or animate. Model resources have no per-frame state in this build.
class SheetAnimatedAssets : public SceneAnimatedAssets {
public:
  // Passes the frame clock's scaled delta on to the models; the texture sheet update takes no time
  // argument.
  void AdvanceModelResources() override { UpdateAnimatedModels(GetFrameClock().scaledDelta); }
  void AdvanceTextureSheets() override { UpdateTextureSheets(); }
};

// Holds the service objects together with the ones they displaced. The setters are given the
// addresses of these members, so the struct must stay in place for as long as the services are
// installed. The previous pointers have a meaning only while installed is true.
struct InstalledAssetServices {
  ManagerStreamAssets stream;
  ManagerBlockHeaderAssets blocks;
  TextResSceneResources texts;
  AssetSequenceAssets sequences;
  SequenceAssets* previousSequences = nullptr;
  TextureSceneTextures textures;
  FontAssetFonts fonts;
  ClipAnimationAssets clips;
  ModelResSceneResources models;
  SceneModelResources* previousModels = nullptr;
  ManagerAssetServices entities;
  AssetPivotBooks pivotBooks;
  SheetAnimatedAssets animated;
  StreamAssets* previousStream = nullptr;
  SceneAnimatedAssets* previousAnimated = nullptr;
  ScenePivotBooks* previousPivotBooks = nullptr;
  BlockHeaderAssets* previousBlocks = nullptr;
  SceneTextResources* previousTexts = nullptr;
  SceneTextures* previousTextures = nullptr;
  FontAssets* previousFonts = nullptr;
  AnimationAssets* previousClips = nullptr;
  AssetServices* previousEntities = nullptr;
  bool installed = false;
};

// One set shared by install and remove, built at the first call and kept until the process exits,
// so the addresses given to the lower layers do not change.
InstalledAssetServices& AssetServiceSet() {
  static InstalledAssetServices s_services;
  return s_services;
}

}  // namespace

void InstallAssetServices() {
  InstalledAssetServices& services = AssetServiceSet();
  // A second install would get this set's own objects back as the previous ones, and the removal
  // would then put them back instead of taking them out.
  if (services.installed) return;
  // Each setter returns the implementation it replaces, which is kept for RemoveAssetServices.
  services.previousStream = SetStreamAssets(&services.stream);
  services.previousBlocks = SetBlockHeaderAssets(&services.blocks);
  services.previousTexts = SetSceneTextResources(&services.texts);
  services.previousSequences = SetSequenceAssets(&services.sequences);
  services.previousTextures = SetSceneTextures(&services.textures);
  services.previousFonts = SetFontAssets(&services.fonts);
  services.previousClips = SetAnimationAssets(&services.clips);
  services.previousModels = SetSceneModelResources(&services.models);
  services.previousEntities = SetAssetServices(&services.entities);
  services.previousPivotBooks = SetScenePivotBooks(&services.pivotBooks);
  services.previousAnimated = SetSceneAnimatedAssets(&services.animated);
  InstallSceneFragments();
  InstallSceneTerrains();
  SetAssetTypeVersionFunction(AssetTypeVersionOf);
  // The table is read, changed in one entry and written back, so the other builtin services keep
  // their values.
  BuiltinServices builtins = GetBuiltinServices();
  builtins.findAsset = FindAssetForScript;
  SetBuiltinServices(builtins);
  services.installed = true;
}

// Puts back what the install displaced, and does nothing without one. A service that someone else
// set in the meantime is overwritten as well, so nested replacements must be undone before this
// call.
void RemoveAssetServices() {
  InstalledAssetServices& services = AssetServiceSet();
  if (!services.installed) return;
  SetStreamAssets(services.previousStream);
  SetBlockHeaderAssets(services.previousBlocks);
  SetSceneTextResources(services.previousTexts);
  SetSequenceAssets(services.previousSequences);
  SetSceneTextures(services.previousTextures);
  SetFontAssets(services.previousFonts);
  SetAnimationAssets(services.previousClips);
  SetSceneModelResources(services.previousModels);
  SetAssetServices(services.previousEntities);
  SetScenePivotBooks(services.previousPivotBooks);
  SetSceneAnimatedAssets(services.previousAnimated);
  RemoveSceneFragments();
  RemoveSceneTerrains();
  // Set to null, not to an earlier function, since the install kept none; the same goes for
  // findAsset below.
  SetAssetTypeVersionFunction(nullptr);
  BuiltinServices builtins = GetBuiltinServices();
  builtins.findAsset = nullptr;
  SetBuiltinServices(builtins);
  // Lets a later install run again and record the previous services afresh.
  services.installed = false;
}
