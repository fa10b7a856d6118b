// The registered script types "FragmentNode", "LoadBlock", "SceneNode" and
// "EditorCamera" (the camera the scene falls back to: a plain camera until
// the renderer installs its editing camera, SetEditorCameraMaker).
#include "kernel/scenegraph/camera.h"
#include "kernel/scenegraph/fragmentnode.h"
#include "kernel/scenegraph/loadblock.h"
#include "kernel/scenegraph/nodemessagecallback.h"
#include "kernel/scenegraph/scenenode.h"
#include "kernel/scenegraph/streamblocknode.h"
#include "kernel/script/entity/entitytype.h"
#include "kernel/script/interface/datatyperegistry.h"
#include "kernel/script/interface/listtype.h"
#include "kernel/script/interface/structtype.h"
#include "libs/toolbox/logsink.h"

namespace {

// Set by RegisterSceneNodeType when it creates the type itself, and deleted by
// UnregisterSceneNodeType. It stays null if a type named "EditorCamera" was already registered, so
// a type created elsewhere is not deleted here.
EntityType* g_editorCameraType = nullptr;

// A static_cast from void* checks nothing and adjusts no address, so the thunks rely on the object
// pointer having the same address as the class they cast to. That includes objects of derived
// script types: LoadBlock's properties are inherited by SceneNode.
FragmentNode* AsFragmentNode(void* object) { return static_cast<FragmentNode*>(object); }
LoadBlock* AsLoadBlock(void* object) { return static_cast<LoadBlock*>(object); }
SceneNode* AsSceneNode(void* object) { return static_cast<SceneNode*>(object); }

// --- FragmentNode.
const char* GetFragmentNameThunk(void* n) { return AsFragmentNode(n)->GetFragmentName(); }
void SetFragmentNameThunk(void* n, const char* path) { AsFragmentNode(n)->SetFragmentAssetByName(path); }
void ApplyMSG(void* n, ValueCell* a) {
  // The argument sits in cell 0 because the message returns nothing. An entity that
  // CastToNodeClass turns into null is skipped without a message.
  if (Node* target = CastToNodeClass(GetCellEntity(a))) AsFragmentNode(n)->ApplyFragmentTo(target);
}
// Saving fragments is an editor service.
void SaveMSG(void*, ValueCell*) {}

// --- LoadBlock.
uint8_t GetIsCommonThunk(void* b) { return AsLoadBlock(b)->GetIsCommonBlock() ? 1 : 0; }
// Truth values cross the property interface as a byte; any value other than 0 counts as true on
// the way in, and getters give exactly 0 or 1.
void SetIsCommonThunk(void* b, uint8_t v) { AsLoadBlock(b)->SetIsCommonBlock(v != 0); }
uint8_t GetIsLoadedThunk(void* b) { return AsLoadBlock(b)->GetIsLoaded() ? 1 : 0; }
float GetMinXThunk(void* b) { return AsLoadBlock(b)->GetQuadTreeBoundMinX(); }
// The bound index runs 0 = min x, 1 = min z, 2 = max x, 3 = max z; these four setters have to keep
// to that order.
void SetMinXThunk(void* b, float v) { AsLoadBlock(b)->SetQuadTreeBound(0, v); }
float GetMinZThunk(void* b) { return AsLoadBlock(b)->GetQuadTreeBoundMinZ(); }
void SetMinZThunk(void* b, float v) { AsLoadBlock(b)->SetQuadTreeBound(1, v); }
float GetMaxXThunk(void* b) { return AsLoadBlock(b)->GetQuadTreeBoundMaxX(); }
void SetMaxXThunk(void* b, float v) { AsLoadBlock(b)->SetQuadTreeBound(2, v); }
float GetMaxZThunk(void* b) { return AsLoadBlock(b)->GetQuadTreeBoundMaxZ(); }
void SetMaxZThunk(void* b, float v) { AsLoadBlock(b)->SetQuadTreeBound(3, v); }
uint8_t GetVisualizeThunk(void* b) { return AsLoadBlock(b)->GetVisualizeQuadTreeBounds() ? 1 : 0; }
void SetVisualizeThunk(void* b, uint8_t v) { AsLoadBlock(b)->SetVisualizeQuadTreeBounds(v != 0); }
// The count belongs to the current scene's pivot tree, not to the block being asked, so two blocks
// report the same number. Without a current scene it is 0.
uint32_t GetOutsideCountThunk(void*) {
  SceneNode* scene = GetCurrentSceneNode();
  return scene ? static_cast<uint32_t>(scene->GetPivotTree()->GetOutside().Count()) : 0u;
}
uint32_t GetWorkingPlatformThunk(void* b) { return static_cast<uint32_t>(AsLoadBlock(b)->GetWorkingPlatform()); }
// The working platform is fixed in this runtime.
void SetWorkingPlatformThunk(void*, uint32_t) {}
// Combines two objects: the current scene supplies the budget, and this block's working platform
// selects which one. Without a current scene the result is 0.
float GetSceneReservedBudgetThunk(void* b) {
  SceneNode* scene = GetCurrentSceneNode();
  return scene ? scene->GetReservedAssetBudget(AsLoadBlock(b)->GetWorkingPlatform()) : 0.0f;
}
void RebuildQuadTreeMSG(void* b, ValueCell*) {
  // The trees resized are those of the current scene, with this block passed in as the argument;
  // with no current scene the button does nothing.
  if (SceneNode* scene = GetCurrentSceneNode()) scene->ResizeSpatialTrees(AsLoadBlock(b));
}
// A message with a result returns it in cell 0. This form starts the load without a callback.
void LoadMSG(void* b, ValueCell* a) { SetCellTruth(a, AsLoadBlock(b)->Load(nullptr)); }
void LoadWithCallbackMSG(void* b, ValueCell* a) {
  // Cell 0 is kept for the truth result, so the arguments begin one cell later: the entity in cell
  // 1 and the message id in cell 2. The id is declared as a biginteger, read as 64 bits and cut to
  // its low 32.
  const uint32_t messageId = static_cast<uint32_t>(GetCellInt64(a + 2));
  SetCellTruth(a, AsLoadBlock(b)->Load(NodeMessageCallback::Create(GetCellEntity(a + 1), messageId, 0)));
}
void ApplyLoadedMSG(void* b, ValueCell* a) { SetCellTruth(a, AsLoadBlock(b)->ApplyLoaded()); }
void UnloadMSG(void* b, ValueCell*) { AsLoadBlock(b)->Unload(); }
void OpenWikiDocMSG(void*, ValueCell*) {}

// --- SceneNode.
float GetWindSizeThunk(void*) { return 0.0f; }
uint32_t GetPlayModeThunk(void* s) { return static_cast<uint32_t>(AsSceneNode(s)->GetPlayMode()); }
float GetRewindResumeTimeThunk(void* s) { return AsSceneNode(s)->GetRewindResumeTime(); }
float GetTimeMultiplierThunk(void* s) { return AsSceneNode(s)->GetTimeMultiplier(); }
void SetTimeMultiplierThunk(void* s, float v) { AsSceneNode(s)->SetTimeMultiplier(v); }
float GetEditorTimeMultiplierThunk(void* s) { return AsSceneNode(s)->GetEditorTimeMultiplier(); }
void SetEditorTimeMultiplierThunk(void* s, float v) { AsSceneNode(s)->SetEditorTimeMultiplier(v); }
uint8_t GetInitModeThunk(void* s) { return AsSceneNode(s)->GetInitMode() ? 1 : 0; }
void SetInitModeThunk(void* s, uint8_t v) { AsSceneNode(s)->SetInitMode(v != 0); }
Entity* GetEditorCameraThunk(void* s) { return AsSceneNode(s)->GetEditorCamera(); }
void SetEditorCameraThunk(void* s, Entity* e) { AsSceneNode(s)->SetEditorCamera(e); }
Entity* GetGameCameraThunk(void* s) { return AsSceneNode(s)->GetGameCamera(); }
void SetGameCameraThunk(void* s, Entity* e) { AsSceneNode(s)->SetGameCamera(e); }
Entity* GetAdditional1Thunk(void* s) { return AsSceneNode(s)->GetAdditionalCamera(1); }
void SetAdditional1Thunk(void* s, Entity* e) { AsSceneNode(s)->SetAdditionalCamera(1, e); }
Entity* GetAdditional2Thunk(void* s) { return AsSceneNode(s)->GetAdditionalCamera(2); }
void SetAdditional2Thunk(void* s, Entity* e) { AsSceneNode(s)->SetAdditionalCamera(2, e); }
Entity* GetAdditional3Thunk(void* s) { return AsSceneNode(s)->GetAdditionalCamera(3); }
void SetAdditional3Thunk(void* s, Entity* e) { AsSceneNode(s)->SetAdditionalCamera(3, e); }
Entity* GetLoadedLoadBlockThunk(void* s) { return AsSceneNode(s)->GetLoadedLoadBlock(); }
// "gameCamera2" is kept for old scene files only.
Entity* GetGameCamera2Thunk(void*) { return nullptr; }
void SetGameCamera2Thunk(void*, Entity*) {}

// Reads its argument from cell 0 and stores it straight into the member as 1 or 0, without a
// setter call; the wind pause handler does the same.
void SetWindModeMSG(void* s, ValueCell* a) { AsSceneNode(s)->m_windMode = GetCellTruth(a) ? 1 : 0; }
void SetWindPauseMSG(void* s, ValueCell* a) { AsSceneNode(s)->m_windPause = GetCellTruth(a) ? 1 : 0; }
void SetPauseModeMSG(void* s, ValueCell* a) { AsSceneNode(s)->SetPauseMode(GetCellTruth(a)); }
// Raises a flag and returns; no flushing happens inside the message itself.
void FlushRewindMSG(void* s, ValueCell*) { AsSceneNode(s)->m_flushRewind = 1; }
// Cell 0 is the result here, since the message takes no arguments.
void GetCurrentCameraMSG(void* s, ValueCell* a) { SetCellPointer(a, AsSceneNode(s)->GetCurrentCamera()); }
// Annotations are drawn by the editor only.
void AnnotateMSG(void*, ValueCell*) {}

// Appends one element (copied) to a list value through its push_back.
void PushBack(const DataType* listType, ValueCell* list, const ValueCell* element, int cells) {
  // Starts at -1 so that a failed operator lookup can be told from operator 0.
  int32_t index = -1;
  const DataType* result = nullptr;
  int32_t flag = 0;
  const ListType* type = static_cast<const ListType*>(listType);
  // The operator is looked up by its full signature, built from the element type's own name: an
  // element type named Entity gives "push_back(Entity)".
  Str signature = Str("push_back(") + type->GetElementType()->GetName().CStr() + ")";
  listType->FindOperator(signature.CStr(), &index, &result, &flag);
  // Without a matching operator the list is left as it was and the element is dropped.
  if (index < 0) return;
  // Operator arguments are laid out as the element's cells followed by the list. For a one-cell
  // element that is frame[0] = element and frame[1] = list. The extra cell is room for the list,
  // so cells must not exceed kMaxValueCells.
  ValueCell frame[kMaxValueCells + 1] = {};
  for (int i = 0; i < cells; ++i) frame[i] = element[i];
  frame[cells] = list[0];
  listType->ExecuteOperator(index, frame);
  // The operator worked on the frame's copy of the list cell, so that cell is copied back in case
  // the call changed it.
  list[0] = frame[cells];
}

void WriteHitField(const StructType* type, const ValueCell* value, const char* name, const ValueCell* cells, int n) {
  // Fields are found by name, and a name the struct type lacks is skipped, so the other fields of
  // a hit still get filled in. The caller has to pass an n that fits the field: 3 for a vector, 1
  // for a number, pointer or integer.
  const int field = type->FindField(name);
  ValueCell* target = field >= 0 ? type->GetFieldCells(value, field) : nullptr;
  if (!target) return;
  for (int i = 0; i < n; ++i) target[i] = cells[i];
}

// "castray_...(from:vector,to:vector,pivotSheetMask:integer,nodeMask:integer):list(PhysicsCastHitInfo)":
// the result list first, then the arguments. The masks filter collision
// nodes.
void CastRayInto(SceneNode* scene, ValueCell* a, int mode, bool sorted) {
  // Cell use follows the script signature, a vector taking three cells: 0 is the result, 1 to 3
  // from, 4 to 6 to, 7 the pivot sheet mask, 8 the node mask. A changed signature means changed
  // offsets below.
  DataType* listType = ResolveDataType("list(PhysicsCastHitInfo)");
  const StructType* infoType = static_cast<const StructType*>(FindDataTypeByName("PhysicsCastHitInfo"));
  // Both types are needed before a ray is cast; if either lookup fails, the function returns
  // without writing the result cell.
  if (!listType || !infoType) return;
  vec<RayHit> hits;
  scene->CastRay(GetCellVector(a + 1), GetCellVector(a + 4), GetCellWord(a + 7), GetCellWord(a + 8), mode, sorted, hits);
  // The list grows in a local cell and is handed to a[0] after the last hit. With no hits, the
  // caller gets the freshly initialised list.
  ValueCell list[1] = {};
  listType->InitValue(list);
  for (int i = 0; i < hits.Count(); ++i) {
    // Each hit gets its own struct value, zeroed and then initialised by its type before fields
    // are written through it.
    ValueCell info[1] = {};
    infoType->InitValue(info);
    ValueCell cells[3];
    // Indexing from the address of x relies on x, y and z lying next to each other as floats in
    // that order.
    for (int k = 0; k < 3; ++k) SetCellFloat(cells + k, (&hits[i].position.x)[k]);
    WriteHitField(infoType, info, "vpoint", cells, 3);
    for (int k = 0; k < 3; ++k) SetCellFloat(cells + k, (&hits[i].normal.x)[k]);
    WriteHitField(infoType, info, "vnormal", cells, 3);
    SetCellFloat(cells, hits[i].distance);
    WriteHitField(infoType, info, "t", cells, 1);
    SetCellFloat(cells, hits[i].height);
    WriteHitField(infoType, info, "height", cells, 1);
    // Converted to Entity* before it is stored, because a cell holds an untyped pointer and
    // readers of entity cells expect the base class address. QuerySphereInto does the same.
    SetCellPointer(cells, static_cast<Entity*>(hits[i].node));
    WriteHitField(infoType, info, "node", cells, 1);
    SetCellPointer(cells, SceneNode::GetRayHitTexture(hits[i]));
    WriteHitField(infoType, info, "texture", cells, 1);
    // Every hit carries -1 in "id"; no value from the hit is used for it.
    SetCellInt(cells, -1);
    WriteHitField(infoType, info, "id", cells, 1);
    // The last field names the render instance by its handle (a place in
    // the node's set, not an address: cells reach scripts as 32 bits).
    SetCellInt(cells, SceneNode::GetRayHitRenderInstance(hits[i]));
    WriteHitField(infoType, info, "_padint_", cells, 1);
    PushBack(listType, list, info, 1);
    // PushBack has copied the element into the list, so the local value is released on each pass;
    // leaving this out would keep one struct value per hit alive.
    infoType->DestroyValue(info);
  }
  // The result cell takes over the list, which is why the local one is not destroyed here.
  a[0] = list[0];
}

// The three ray messages share CastRayInto and differ only in mode and sorting; the closest-hit
// form asks for no sorting.
void CastRayClosestHitMSG(void* s, ValueCell* a) { CastRayInto(AsSceneNode(s), a, RayCast::kModeClosest, false); }
void CastRayAllHitsSortedMSG(void* s, ValueCell* a) { CastRayInto(AsSceneNode(s), a, RayCast::kModeAll, true); }
void CastRayAllHitsNotSortedMSG(void* s, ValueCell* a) { CastRayInto(AsSceneNode(s), a, RayCast::kModeAll, false); }

// The sphere query into a script list of entities. With useMasks only
// collision nodes whose masks share a bit with the given ones pass.
void QuerySphereInto(SceneNode* scene, ValueCell* list, const Vector& centre, float radius, bool useMasks,
                     uint32_t nodeMask, uint32_t sheetMask, bool filterDisabled, bool filterInvisible,
                     const EntityType* type) {
  // The list type is needed to find the push_back operator. If it cannot be resolved, the query is
  // not run and the caller's list stays unchanged.
  DataType* listType = ResolveDataType("list(Entity)");
  if (!listType) return;
  vec<PivotNode*> found;
  scene->QuerySphere(centre, radius, useMasks, nodeMask, sheetMask, filterDisabled, filterInvisible, type, found);
  // Results are appended to the list the script passed in. Elements already in it are not cleared
  // here, so a script that reuses a list gets old and new entries together.
  for (int i = 0; i < found.Count(); ++i) {
    ValueCell element[1];
    SetCellPointer(element, static_cast<Entity*>(found[i]));
    PushBack(listType, list, element, 1);
  }
}

void QuerySphereDeprecatedMSG(void* s, ValueCell* a) {
  // The old form still works after the warning; it shares the query code with the newer one.
  FormWarning("SceneNodeQuerySphereMSG",
              "QuerySphere(pos:vector,radius:number,useMasks:truth,nodeMask:integer,pivotSheetMask:integer,"
              "result:list(Entity)) is deprecated. Please use other version.\n");
  // With no result cell, arguments start at 0: position 0 to 2, radius 3, useMasks 4, node mask 5,
  // pivot sheet mask 6, list 7. The filters this form lacks are fixed as disabled = true,
  // invisible = false and no type. The node mask comes before the sheet mask here, the reverse of
  // the ray messages.
  QuerySphereInto(AsSceneNode(s), a + 7, GetCellVector(a), GetCellFloat(a + 3), GetCellTruth(a + 4), GetCellWord(a + 5),
                  GetCellWord(a + 6), true, false, nullptr);
}

void QuerySphereMSG(void* s, ValueCell* a) {
  // Cells 0 to 7 match the deprecated form; the added arguments follow the list: filterDisabled in
  // 8, filterInvisible in 9 and the type name in 10.
  const char* name = GetCellText(a + 10);
  const EntityType* type = nullptr;
  // A null or empty name means no type filter. An unknown name ends the message instead, because
  // passing on a null type would turn a mistyped filter into a query without one.
  if (name && name[0]) {
    type = FindEntityTypeByName(name);
    if (!type) {
      FormWarning("SceneNodeQuerySphereMSG", "QuerySphere: EntityType %s is not registered in the engine. Aborting.\n",
                  name);
      return;
    }
  }
  QuerySphereInto(AsSceneNode(s), a + 7, GetCellVector(a), GetCellFloat(a + 3), GetCellTruth(a + 4), GetCellWord(a + 5),
                  GetCellWord(a + 6), GetCellTruth(a + 8), GetCellTruth(a + 9), type);
}

// The three handler messages pass on whatever entity cell 0 holds, with no check of their own.
void SetScriptUpdateHandlerMSG(void* s, ValueCell* a) { AsSceneNode(s)->SetScriptUpdateHandler(GetCellEntity(a)); }
void SetEngineUpdateHandlerMSG(void* s, ValueCell* a) { AsSceneNode(s)->SetEngineUpdateHandler(GetCellEntity(a)); }
void SetViewportRenderHandlerMSG(void* s, ValueCell* a) { AsSceneNode(s)->SetViewportRenderHandler(GetCellEntity(a)); }

// --- StreamBlockNode.
StreamBlockNode* StreamNode(void* object) { return static_cast<StreamBlockNode*>(object); }
// The colour is exposed to scripts as a plain vector in both directions, to match the colorCode
// vector property it is registered under.
Vector GetColorCodeThunk(void* n) { return StreamNode(n)->GetColorCode().GetVector(); }
void SetColorCodeThunk(void* n, const Vector& v) { StreamNode(n)->SetColorCodeAsVector(v); }
uint8_t GetStreamIsLoadedThunk(void* n) { return StreamNode(n)->IsLoaded() ? 1 : 0; }
uint32_t GetModeThunk(void* n) { return static_cast<uint32_t>(StreamNode(n)->GetMode()); }
// Integer properties travel as unsigned 32-bit values, so the mode is cast on the way out and back
// in. The dropdown offers 0 and 1, but the thunk passes on other values unchanged.
void SetModeThunk(void* n, uint32_t v) { StreamNode(n)->SetMode(static_cast<int32_t>(v)); }
uint8_t GetRenderThunk(void* n) { return StreamNode(n)->GetRender() ? 1 : 0; }
void SetRenderThunk(void* n, uint8_t v) { StreamNode(n)->SetRender(v != 0); }
void StreamLoadMSG(void* n, ValueCell* a) { SetCellTruth(a, StreamNode(n)->Load()); }
void StreamUnloadMSG(void* n, ValueCell*) { StreamNode(n)->Unload(); }
void AddLoadedCallbackMSG(void* n, ValueCell* a) {
  // Unlike LoadWithCallbackMSG this message has no result, so the entity is in cell 0 and the
  // message id in cell 1. The id is again cut to 32 bits.
  const uint32_t messageId = static_cast<uint32_t>(GetCellInt64(a + 1));
  StreamNode(n)->SetLoadedCallback(NodeMessageCallback::Create(GetCellEntity(a), messageId, 1));
}

void Hide(PropertyDescriptor* descriptor) {
  // Accepts null so that the result of an Add call can be passed straight in.
  if (descriptor) descriptor->SetHidden(true);
}

// The factories ignore their first argument and return a new object made with the type they are
// given. That type may be a derived one, so it must be passed on rather than replaced by s_type.
Entity* FragmentNodeFactory(int, EntityType* type) { return new FragmentNode(type); }
Entity* LoadBlockFactory(int, EntityType* type) { return new LoadBlock(type); }
Entity* SceneNodeFactory(int, EntityType* type) { return new SceneNode(type); }
Entity* StreamBlockNodeFactory(int, EntityType* type) { return new StreamBlockNode(type); }
// Null until SetEditorCameraMaker installs one.
EditorCameraMaker g_editorCameraMaker = nullptr;
Entity* EditorCameraFactory(int, EntityType* type) {
  // The maker is looked up at each creation, not at registration. One installed after the type
  // exists therefore still takes effect, for cameras created from then on.
  return g_editorCameraMaker ? g_editorCameraMaker(type) : new Camera(type);
}

Entity* GetSetupEditorThunk(void* b) { return AsLoadBlock(b)->GetMemorySetup(BLOCK_PLATFORM_EDITOR); }
// Goes through CastToBlockMemorySetup because the property interface delivers a plain Entity*,
// while SetMemorySetup wants the derived class. Each platform has its own getter and setter pair,
// since a thunk has no parameter to tell it which property was used.
void SetSetupEditorThunk(void* b, Entity* e) { AsLoadBlock(b)->SetMemorySetup(BLOCK_PLATFORM_EDITOR, CastToBlockMemorySetup(e)); }
Entity* GetSetupPCThunk(void* b) { return AsLoadBlock(b)->GetMemorySetup(BLOCK_PLATFORM_PC); }
void SetSetupPCThunk(void* b, Entity* e) { AsLoadBlock(b)->SetMemorySetup(BLOCK_PLATFORM_PC, CastToBlockMemorySetup(e)); }
Entity* GetSetupX360Thunk(void* b) { return AsLoadBlock(b)->GetMemorySetup(BLOCK_PLATFORM_X360); }
void SetSetupX360Thunk(void* b, Entity* e) { AsLoadBlock(b)->SetMemorySetup(BLOCK_PLATFORM_X360, CastToBlockMemorySetup(e)); }
Entity* GetSetupPS3Thunk(void* b) { return AsLoadBlock(b)->GetMemorySetup(BLOCK_PLATFORM_PS3); }
void SetSetupPS3Thunk(void* b, Entity* e) { AsLoadBlock(b)->SetMemorySetup(BLOCK_PLATFORM_PS3, CastToBlockMemorySetup(e)); }

// Called from RegisterLoadBlockType before Finalize. The type strings, such as "bool" or "float",
// go with the thunks' value kinds, so a property that changes kind needs a different Add call as
// well as a different string.
void RegisterLoadBlockProperties(EntityType* type) {
  type->AddTruthProperty("isCommonBlock", GetIsCommonThunk, "LoadBlock::GetIsCommonBlock", SetIsCommonThunk,
                         "LoadBlock::SetIsCommonBlock", "category=LoadBlock|control=truth|caption=Is Common Block",
                         "bool");
  // The null setter and setter name leave this property with a getter alone; the loaded state is
  // changed through the Load and Unload messages.
  type->AddTruthProperty("isLoaded", GetIsLoadedThunk, "LoadBlock::GetIsLoaded", nullptr, nullptr,
                         "category=LoadBlock|control=truth|caption=Is Loaded", "bool");
  // One control description serves all four bounds, keeping them in the same category with the
  // same step of 1.
  const char* spinner = "category=QuadTree|control=spinner|delta=1";
  type->AddNumberProperty("quadTreeBoundMinX", GetMinXThunk, "LoadBlock::GetQuadTreeBoundMinX", SetMinXThunk,
                          "LoadBlock::SetQuadTreeBoundMinX", spinner, "float");
  type->AddNumberProperty("quadTreeBoundMinZ", GetMinZThunk, "LoadBlock::GetQuadTreeBoundMinZ", SetMinZThunk,
                          "LoadBlock::SetQuadTreeBoundMinZ", spinner, "float");
  type->AddNumberProperty("quadTreeBoundMaxX", GetMaxXThunk, "LoadBlock::GetQuadTreeBoundMaxX", SetMaxXThunk,
                          "LoadBlock::SetQuadTreeBoundMaxX", spinner, "float");
  type->AddNumberProperty("quadTreeBoundMaxZ", GetMaxZThunk, "LoadBlock::GetQuadTreeBoundMaxZ", SetMaxZThunk,
                          "LoadBlock::SetQuadTreeBoundMaxZ", spinner, "float");
  type->AddTruthProperty("visualizeQuadTreeBounds", GetVisualizeThunk, "LoadBlock::GetVisualizeQuadTreeBounds",
                         SetVisualizeThunk, "LoadBlock::SetVisualizeQuadTreeBounds",
                         "category=QuadTree|control=truth", "bool");
  type->AddIntegerProperty("numNodesOutsideQuadTreeBounds", GetOutsideCountThunk,
                           "LoadBlock::GetNumNodesOutsideQuadTreeBounds", nullptr, nullptr,
                           "category=QuadTree|control=string", "int");
  type->AddMessageHandler("RebuildQuadTree", RebuildQuadTreeMSG,
                          "category=QuadTree|control=button|text=Rebuild|caption=Rebuild quad tree",
                          "LoadBlock::RebuildQuadTreeMSG");
  // The item numbers in the dropdown are the raw values GetWorkingPlatformThunk returns, so they
  // have to agree with the platform enum. A setter is registered although it does nothing.
  type->AddIntegerProperty("workingPlatform", GetWorkingPlatformThunk, "LoadBlock::GetWorkingPlatform",
                           SetWorkingPlatformThunk, "LoadBlock::SetWorkingPlatform",
                           "category=LoadBlock|subcategory=Streaming|control=dropdown|items=editor:0,pc:1,x360:2,"
                           "ps3:3|caption=Stream Blocks Target Platform",
                           "int");
  type->AddNumberProperty("sceneReservedAssetBudget", GetSceneReservedBudgetThunk,
                          "LoadBlock::GetSceneReservedAssetBudget", nullptr, nullptr,
                          "category=LoadBlock|subcategory=Streaming|control=string|caption=Asset Budget Reserved By "
                          "Scene (MB)",
                          "float");
  // Found by name, so the setup type must already be registered; RegisterLoadBlockType sees to
  // that before it calls this function. The four properties below accept entities of this type.
  EntityType* setupType = FindEntityTypeByName("LoadBlockMemorySetup");
  type->AddEntityPropertyOf(setupType, "memorySetupEditor", GetSetupEditorThunk, "LoadBlock::GetMemorySetupEditor",
                            SetSetupEditorThunk, "LoadBlock::SetMemorySetupEditor", "mode=embedded",
                            "BlockMemorySetup*");
  type->AddEntityPropertyOf(setupType, "memorySetupPC", GetSetupPCThunk, "LoadBlock::GetMemorySetupPC",
                            SetSetupPCThunk, "LoadBlock::SetMemorySetupPC", "mode=embedded", "BlockMemorySetup*");
  type->AddEntityPropertyOf(setupType, "memorySetupX360", GetSetupX360Thunk, "LoadBlock::GetMemorySetupX360",
                            SetSetupX360Thunk, "LoadBlock::SetMemorySetupX360", "mode=embedded", "BlockMemorySetup*");
  type->AddEntityPropertyOf(setupType, "memorySetupPS3", GetSetupPS3Thunk, "LoadBlock::GetMemorySetupPS3",
                            SetSetupPS3Thunk, "LoadBlock::SetMemorySetupPS3", "mode=embedded", "BlockMemorySetup*");
  type->AddMessageHandler("Load:truth", LoadMSG, nullptr, "LoadBlock::LoadMSG");
  // Shares the name Load with the handler above and is told apart by its parameter list. The
  // ":truth" at the end is what reserves cell 0 for the result in both.
  type->AddMessageHandler("Load(callbackEntity:entity,callbackMessage:biginteger):truth", LoadWithCallbackMSG,
                          nullptr, "LoadBlock::LoadWithCallbackMSG");
  type->AddMessageHandler("ApplyLoaded:truth", ApplyLoadedMSG, nullptr, "LoadBlock::ApplyLoadedMSG");
  type->AddMessageHandler("Unload", UnloadMSG, nullptr, "LoadBlock::UnloadMSG");
  type->AddMessageHandler("OpenWikiDoc", OpenWikiDocMSG, "control=button|text=Help|caption=Wiki Documentation",
                          "LoadBlock::OpenWikiDocMSG");
}

void RegisterSceneNodeProperties(EntityType* type) {
  // RegisterSceneNodeType sets this before calling here, unless a type named "EditorCamera"
  // existed already. The order matters because the pointer is read once and handed to the
  // editorCamera property below.
  EntityType* editorCamera = g_editorCameraType;
  EntityType* camera = RegisterCameraType();
  type->AddNumberProperty("windSize", GetWindSizeThunk, "SceneNode::GetWindSize", nullptr, nullptr, nullptr, "float");
  type->AddIntegerProperty("playMode", GetPlayModeThunk, "SceneNode::GetPlayModeInt", nullptr, nullptr, nullptr,
                           "int");
  type->AddNumberProperty("rewindResumeTime", GetRewindResumeTimeThunk, "SceneNode::GetRewindResumeTime", nullptr,
                          nullptr, nullptr, "float");
  // Hide takes the descriptor returned by the Add call, so the property is registered as usual,
  // with getter and setter, and then marked hidden.
  Hide(type->AddNumberProperty("timeMultiplier", GetTimeMultiplierThunk, "SceneNode::GetTimeMultiplier",
                               SetTimeMultiplierThunk, "SceneNode::SetTimeMultiplier", nullptr, "float"));
  Hide(type->AddNumberProperty("editorTimeMultiplier", GetEditorTimeMultiplierThunk,
                               "SceneNode::GetEditorTimeMultiplier", SetEditorTimeMultiplierThunk,
                               "SceneNode::SetEditorTimeMultiplier", nullptr, "float"));
  Hide(type->AddTruthProperty("initMode", GetInitModeThunk, "SceneNode::GetInitMode", SetInitModeThunk,
                              "SceneNode::SetInitMode", nullptr, "bool"));
  Hide(type->AddEntityPropertyOf(editorCamera, "editorCamera", GetEditorCameraThunk, "SceneNode::GetEditorCamera",
                                 SetEditorCameraThunk, "SceneNode::SetEditorCamera", nullptr, "EditorCamera*"));
  Hide(type->AddEntityPropertyOf(camera, "gameCamera", GetGameCameraThunk, "SceneNode::GetGameCamera",
                                 SetGameCameraThunk, "SceneNode::SetGameCamera", nullptr, "Camera*"));
  // The three additional cameras use indexes 1 to 3 in SceneNode, not 0 to 2; the property names
  // carry the same numbers.
  Hide(type->AddEntityPropertyOf(camera, "additionalCamera1", GetAdditional1Thunk,
                                 "SceneNode::GetAdditionalCamera1", SetAdditional1Thunk,
                                 "SceneNode::SetAdditionalCamera1", nullptr, "Camera*"));
  Hide(type->AddEntityPropertyOf(camera, "additionalCamera2", GetAdditional2Thunk,
                                 "SceneNode::GetAdditionalCamera2", SetAdditional2Thunk,
                                 "SceneNode::SetAdditionalCamera2", nullptr, "Camera*"));
  Hide(type->AddEntityPropertyOf(camera, "additionalCamera3", GetAdditional3Thunk,
                                 "SceneNode::GetAdditionalCamera3", SetAdditional3Thunk,
                                 "SceneNode::SetAdditionalCamera3", nullptr, "Camera*"));
  // Has no setter: scripts can read which load block is loaded but cannot assign it through this
  // property.
  type->AddEntityProperty("loadedLoadBlock", GetLoadedLoadBlockThunk, "SceneNode::GetLoadedLoadBlock", nullptr,
                          nullptr, nullptr, "Entity*");
  // Kept in a variable because it needs two changes, hiding and a deprecation text. The null test
  // below is separate, since the one inside Hide protects only that call.
  PropertyDescriptor* deprecated =
      type->AddEntityPropertyOf(camera, "gameCamera2", GetGameCamera2Thunk, "SceneNode::GetGameCamera2",
                                SetGameCamera2Thunk, "SceneNode::SetGameCamera2", nullptr, "Camera*");
  Hide(deprecated);
  if (deprecated) deprecated->SetDeprecated("Deprecated 8/2-08. Use additionalCamera1 instead.");
}

void RegisterSceneNodeMessages(EntityType* type) {
  static const char* const kColors[] = {"COLOR___RED",     "COLOR___GREEN", "COLOR___YELLOW", "COLOR___BLUE",
                                        "COLOR___MAGENTA", "COLOR___CYAN",  "COLOR___WHITE",  "COLOR___BLACK"};
  // Values start at 1, so COLOR___RED is 1 and COLOR___BLACK is 8. The order of the table fixes
  // the numbers: new names belong at the end, with the loop limit raised to match.
  for (int i = 0; i < 8; ++i) type->AddEnumValue("COLORS", kColors[i], i + 1);
  type->AddMessageHandler("setwindmode(truth)", SetWindModeMSG, nullptr, "SceneNode::SetWindModeMSG");
  type->AddMessageHandler("setwindpause(truth)", SetWindPauseMSG, nullptr, "SceneNode::SetWindPauseMSG");
  type->AddMessageHandler("setpausemode(truth)", SetPauseModeMSG, nullptr, "SceneNode::SetPauseModeMSG");
  type->AddMessageHandler("flushrewind", FlushRewindMSG, nullptr, "SceneNode::FlushRewindMSG");
  type->AddMessageHandler("GetCurrentCamera:entity", GetCurrentCameraMSG, nullptr, "SceneNode::GetCurrentCameraMSG");
  // The three annotate messages differ in signature but share one empty handler, so they stay
  // declared for scripts while doing nothing.
  type->AddMessageHandler("AnnotatePoint(vector,number,integer)", AnnotateMSG, nullptr,
                          "SceneNode::AnnotatePointMSG");
  type->AddMessageHandler("AnnotateLine(vector,vector,number,integer)", AnnotateMSG, nullptr,
                          "SceneNode::AnnotateLineMSG");
  type->AddMessageHandler("AnnotateSphere(vector,number,number,integer)", AnnotateMSG, nullptr,
                          "SceneNode::AnnotateSphereMSG");
  // The handler reads its arguments by cell position, not by name, so this text and the offsets in
  // CastRayInto have to change together. The same holds for the two all-hits forms.
  type->AddMessageHandler(
      "castray_closesthit(from:vector,to:vector,pivotSheetMask:integer,nodeMask:integer):list(PhysicsCastHitInfo)",
      CastRayClosestHitMSG, nullptr, "SceneNode::CastRay_ClosestHitMSG");
  type->AddMessageHandler(
      "castray_allhits_sorted(from:vector,to:vector,pivotSheetMask:integer,nodeMask:integer):list(PhysicsCastHitInfo)",
      CastRayAllHitsSortedMSG, nullptr, "SceneNode::CastRay_AllHits_SortedMSG");
  type->AddMessageHandler("castray_allhits_notsorted(from:vector,to:vector,pivotSheetMask:integer,nodeMask:integer):"
                          "list(PhysicsCastHitInfo)",
                          CastRayAllHitsNotSortedMSG, nullptr, "SceneNode::CastRay_AllHits_NotSortedMSG");
  // Called for its effect alone, ahead of the two signatures below that name list(Entity).
  ResolveDataType("list(Entity)");
  // Both QuerySphere forms stay registered under one name; the parameter list decides which
  // handler runs, so scripts written for the shorter one keep working.
  type->AddMessageHandler(
      "QuerySphere(pos:vector,radius:number,useMasks:truth,nodeMask:integer,pivotSheetMask:integer,"
      "result:list(Entity))",
      QuerySphereDeprecatedMSG, nullptr, "SceneNode::QuerySphereDeprecatedMSG");
  type->AddMessageHandler(
      "QuerySphere(pos:vector,radius:number,useMasks:truth,nodeMask:integer,pivotSheetMask:integer,"
      "result:list(Entity),filterDisabled:truth,filterInvisible:truth,filterType:string)",
      QuerySphereMSG, nullptr, "SceneNode::QuerySphereMSG");
  type->AddMessageHandler("SetScriptUpdateHandler(entity)", SetScriptUpdateHandlerMSG, nullptr,
                          "SceneNode::SetScriptUpdateHandlerMSG");
  type->AddMessageHandler("SetEngineUpdateHandler(entity)", SetEngineUpdateHandlerMSG, nullptr,
                          "SceneNode::SetEngineUpdateHandlerMSG");
  type->AddMessageHandler("SetViewportRenderHandler(entity)", SetViewportRenderHandlerMSG, nullptr,
                          "SceneNode::SetViewportRenderHandlerMSG");
  // These are messages without handlers here; AddMessage returns an id that is kept in a static of
  // SceneNode. The ids are therefore set only once the SceneNode type has been registered, and are
  // assigned afresh if it is registered again. Only viewportRenderBegin declares an argument.
  SceneNode::s_preScriptUpdateId = type->AddMessage("preScriptUpdate");
  SceneNode::s_postScriptUpdateId = type->AddMessage("postScriptUpdate");
  SceneNode::s_preEngineUpdateId = type->AddMessage("preEngineUpdate");
  SceneNode::s_postEngineUpdateId = type->AddMessage("postEngineUpdate");
  SceneNode::s_viewportRenderBeginId = type->AddMessage("viewportRenderBegin(integer)");
}

}  // namespace

EntityType* RegisterFragmentNodeType() {
  // Repeated calls return the existing type. That lets the derived types call this function to get
  // their parent without caring who registered it first.
  if (FragmentNode::s_type) return FragmentNode::s_type;
  EntityType* type = new EntityType("FragmentNode", RegisterPivotNodeType());
  // Published before the properties are added, so a call arriving during the set-up would get this
  // type instead of building a second one.
  FragmentNode::s_type = type;
  type->SetFactory(FragmentNodeFactory);
  type->AddStringProperty("assetName", GetFragmentNameThunk, "FragmentNode::GetFragmentName", SetFragmentNameThunk,
                          "FragmentNode::SetFragmentAssetByName", "control=resource|type=*.fragment", "const char*");
  type->AddMessageHandler("Apply(entity)", ApplyMSG, nullptr, "FragmentNode::ApplyMSG");
  // Both save messages lead to the same empty handler.
  type->AddMessageHandler("Save", SaveMSG, nullptr, "FragmentNode::SaveMSG");
  type->AddMessageHandler("SaveNoPrompt", SaveMSG, nullptr, "FragmentNode::SaveNoPromptMSG");
  // Comes after the last property and handler in each of the register functions here.
  type->Finalize();
  return type;
}

void UnregisterFragmentNodeType() {
  // Deleting null does nothing, so this may be called without a registration. Clearing the pointer
  // afterwards lets the type be registered anew. The StreamBlockNode and LoadBlock types were
  // given this object as their parent, so it has to outlast their use.
  delete FragmentNode::s_type;
  FragmentNode::s_type = nullptr;
}

EntityType* RegisterStreamBlockNodeType() {
  if (StreamBlockNode::s_type) return StreamBlockNode::s_type;
  // Asking for the parent registers FragmentNode, and in turn its own parent, if that has not
  // happened yet; callers need no particular order.
  EntityType* type = new EntityType("StreamBlockNode", RegisterFragmentNodeType());
  StreamBlockNode::s_type = type;
  type->SetFactory(StreamBlockNodeFactory);
  type->AddVectorProperty("colorCode", GetColorCodeThunk, "StreamBlockNode::GetColorCodeAsVector", SetColorCodeThunk,
                          "StreamBlockNode::SetColorCodeAsVector", "control=colorrgb", "ConstVectorRef");
  type->AddTruthProperty("isLoaded", GetStreamIsLoadedThunk, "StreamBlockNode::IsLoaded", nullptr, nullptr,
                         "control=truth|caption=Is Loaded", "bool");
  // The numbers after the names are what SetModeThunk receives: 0 for Automatic, 1 for Manual.
  type->AddIntegerProperty("mode", GetModeThunk, "StreamBlockNode::GetMode", SetModeThunk, "StreamBlockNode::SetMode",
                           "control=dropdown|items=Automatic:0,Manual:1|caption=Block Type", "int");
  type->AddTruthProperty("render", GetRenderThunk, "StreamBlockNode::GetRender", SetRenderThunk,
                         "StreamBlockNode::SetRender", "control=truth|caption=Render Block", "bool");
  type->AddMessageHandler("Load:truth", StreamLoadMSG, nullptr, "StreamBlockNode::LoadMSG");
  type->AddMessageHandler("Unload", StreamUnloadMSG, nullptr, "StreamBlockNode::UnloadMSG");
  type->AddMessageHandler("AddLoadedCallback(callbackEntity:entity,callbackMessage:biginteger)", AddLoadedCallbackMSG,
                          nullptr, "StreamBlockNode::AddLoadedCallbackMSG");
  type->AddMessageHandler("OpenWikiDoc", OpenWikiDocMSG, "control=button|text=Help|caption=Wiki Documentation",
                          "StreamBlockNode::OpenWikiDocMSG");
  type->Finalize();
  return type;
}

void UnregisterStreamBlockNodeType() {
  delete StreamBlockNode::s_type;
  StreamBlockNode::s_type = nullptr;
}

EntityType* RegisterLoadBlockType() {
  if (LoadBlock::s_type) return LoadBlock::s_type;
  // Must come before RegisterLoadBlockProperties, which looks the memory setup type up by name for
  // its four embedded setup properties.
  RegisterBlockMemorySetupType();
  EntityType* type = new EntityType("LoadBlock", RegisterFragmentNodeType());
  LoadBlock::s_type = type;
  type->SetFactory(LoadBlockFactory);
  RegisterLoadBlockProperties(type);
  type->Finalize();
  return type;
}

void UnregisterLoadBlockType() {
  delete LoadBlock::s_type;
  LoadBlock::s_type = nullptr;
}

EditorCameraMaker SetEditorCameraMaker(EditorCameraMaker maker) {
  // The old maker is returned so that a caller can put it back later. Passing null goes back to
  // the plain camera.
  EditorCameraMaker previous = g_editorCameraMaker;
  g_editorCameraMaker = maker;
  return previous;
}

EntityType* RegisterSceneNodeType() {
  if (SceneNode::s_type) return SceneNode::s_type;
  // Creates the type only when neither this code nor anyone else has registered one under that
  // name, which avoids a second "EditorCamera". It has to happen before
  // RegisterSceneNodeProperties reads g_editorCameraType.
  if (!g_editorCameraType && !FindEntityTypeByName("EditorCamera")) {
    g_editorCameraType = new EntityType("EditorCamera", RegisterCameraType());
    g_editorCameraType->SetFactory(EditorCameraFactory);
    g_editorCameraType->Finalize();
  }
  // A scene is itself a load block to scripts, so it inherits LoadBlock's properties and messages,
  // such as Load and Unload, along with those of FragmentNode.
  EntityType* type = new EntityType("SceneNode", RegisterLoadBlockType());
  SceneNode::s_type = type;
  type->SetFactory(SceneNodeFactory);
  // Properties and messages are added in separate steps, both before Finalize.
  RegisterSceneNodeProperties(type);
  RegisterSceneNodeMessages(type);
  type->Finalize();
  return type;
}

void UnregisterSceneNodeType() {
  // The scene type goes first because its editorCamera property was registered with the editor
  // camera type. If that type was not created here the pointer is null, and the second delete has
  // no effect.
  delete SceneNode::s_type;
  SceneNode::s_type = nullptr;
  delete g_editorCameraType;
  g_editorCameraType = nullptr;
}
