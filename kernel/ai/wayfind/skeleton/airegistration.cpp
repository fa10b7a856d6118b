// The AI's wiring into the engine: the node types in their registration
// order, the factories of the engine-side middleware classes, and the
// middleware calls the AI path-data asset makes.
#include "kernel/ai/wayfind/skeleton/airegistration.h"

#include "kernel/ai/wayfind/data/data.h"
#include "kernel/ai/wayfind/hierarchical/graphcontext.h"
#include "kernel/ai/wayfind/hierarchical/hierarchicalgraphmanager.h"
#include "kernel/ai/wayfind/kernel/classrecords.h"
#include "kernel/ai/wayfind/kernel/wayfind.h"
#include "kernel/ai/wayfind/kernel/world.h"
#include "kernel/ai/wayfind/skeleton/aibrainnode.h"
#include "kernel/ai/wayfind/skeleton/aifaketarget.h"
#include "kernel/ai/wayfind/skeleton/aipathobjectnodes.h"
#include "kernel/ai/wayfind/skeleton/aiworldnode.h"
#include "kernel/ai/wayfind/skeleton/aizonenodes.h"
#include "kernel/ai/wayfind/skeleton/wayfindentities.h"
#include "kernel/ai/wayfind/skeleton/wayfindnpc.h"
#include "kernel/ai/wayfind/skeleton/wayfindskel.h"
#include "kernel/script/interface/datatyperegistry.h"
#include "libs/adapter/memorystreambuffer.h"
#include "libs/memory/allocatorids.h"
#include "libs/toolbox/vec.h"

namespace {

// ---------------------------------------------------------------- AIWorldNode type

AIWorldNode* AsWorldNode(void* object) { return static_cast<AIWorldNode*>(object); }

// The member pointer is a template argument, so each field gets its own plain function that fits
// the property's getter type. One template thus serves all the float properties of the world node.
template <float AIWorldNode::*Member>
float GetFloatThunk(void* p) {
  return AsWorldNode(p)->*Member;
}
// Stores the value as it comes. The slider limits in the descriptors are not applied here.
template <float AIWorldNode::*Member>
void SetFloatThunk(void* p, float value) {
  AsWorldNode(p)->*Member = value;
}

const char* GetAssetNameThunk(void* p) { return AsWorldNode(p)->GetAIWorldAssetName(); }
void SetAssetNameThunk(void* p, const char* name) { AsWorldNode(p)->SetAIWorldAssetName(name); }
// The property system passes unsigned integers while the node keeps signed ones, and the casts
// carry the bits across. A mask of -1 is handed out as 0xFFFFFFFF and comes back as -1.
uint32_t GetCollisionMaskThunk(void* p) { return static_cast<uint32_t>(AsWorldNode(p)->GetCollisionMask()); }
void SetCollisionMaskThunk(void* p, uint32_t v) { AsWorldNode(p)->SetCollisionMask(static_cast<int32_t>(v)); }
uint32_t GetNodeCollisionMaskThunk(void* p) { return static_cast<uint32_t>(AsWorldNode(p)->GetNodeCollisionMask()); }
void SetNodeCollisionMaskThunk(void* p, uint32_t v) { AsWorldNode(p)->SetNodeCollisionMask(static_cast<int32_t>(v)); }
uint8_t GetUseMasksThunk(void* p) { return AsWorldNode(p)->m_useCollisionMasksForMapBuilder; }
// Any nonzero byte is stored as 1, so the value 4 reads back as 1.
void SetUseMasksThunk(void* p, uint8_t v) { AsWorldNode(p)->m_useCollisionMasksForMapBuilder = v ? 1 : 0; }
uint32_t GetNbSectorsThunk(void* p) { return static_cast<uint32_t>(AsWorldNode(p)->m_nbSectors); }
void SetNbSectorsThunk(void* p, uint32_t v) { AsWorldNode(p)->m_nbSectors = static_cast<int32_t>(v); }
ListStorage* GetStaticPathObjectsThunk(void* p) { return AsWorldNode(p)->GetStaticPathObjectsAsProperty(); }
void SetStaticPathObjectsThunk(void* p, ListStorage* list) { AsWorldNode(p)->SetStaticPathObjectsAsProperty(list); }

void MakeCurrentMSG(void* p, ValueCell*) { AsWorldNode(p)->MakeCurrent(); }
void UpdateAIDefinitionMSG(void*, ValueCell*) {}
// The result goes into the first cell. This message takes no arguments, so nothing else is read
// from args.
void IsPathDataValidMSG(void* p, ValueCell* args) { SetCellTruth(args, AsWorldNode(p)->IsPathDataValid()); }
// A truth result fills one cell and a vector three, so the arguments start at cell 1: the first
// vector in 1 to 3, the second in 4 to 6 and the number in 7. These offsets have to follow the
// signature string given at registration.
void CanGoMSG(void* p, ValueCell* args) {
  SetCellTruth(args, AsWorldNode(p)->CanGo(GetCellVector(args + 1), GetCellVector(args + 4), GetCellFloat(args + 7)));
}
// The vector result takes cells 0 to 2, which moves the arguments on by two compared with CanGo:
// vectors at 3 and 6, the number at 9. All three are read before the result is written over the
// first cells.
void TraceLineMSG(void* p, ValueCell* args) {
  SetCellVector(args, AsWorldNode(p)->TraceLine(GetCellVector(args + 3), GetCellVector(args + 6),
                                                GetCellFloat(args + 9)));
}
void IsInsideMeshMSG(void* p, ValueCell* args) { SetCellTruth(args, AsWorldNode(p)->IsInsideMesh(GetCellVector(args + 1))); }

Entity* AIWorldNodeFactory(int, EntityType* type) { return new AIWorldNode(type); }

const char kGenerationCategory[] = "category=PathData Generation Parameters";

struct FloatPropertyRow {
  const char* name;
  NumberGetter getter;
  const char* getterName;
  NumberSetter setter;
  const char* setterName;
  const char* descriptor;
};

// Builds a whole row from one member and one accessor name, so that getter and setter cannot point
// at different fields. With m_pitch and "Pitch" it yields the two thunks for that member and the
// names "AIWorldNode::GetPitch" and "AIWorldNode::SetPitch".
#define AI_WORLD_FLOAT(name, member, accessor, descriptor)                                                    \
  {                                                                                                           \
    name, GetFloatThunk<&AIWorldNode::member>, "AIWorldNode::Get" accessor, SetFloatThunk<&AIWorldNode::member>, \
        "AIWorldNode::Set" accessor, descriptor                                                               \
  }

// Each descriptor ends in a bar because the registration loop appends the category text directly.
// A row without it would run its last limit into the word "category".
const FloatPropertyRow kGenerationFloats[] = {
    AI_WORLD_FLOAT("groundSlopeMax", m_groundSlopeMax, "GroundSlopeMax", "control=slider|min=0|max=90|"),
    AI_WORLD_FLOAT("groundSlopeMin", m_groundSlopeMin, "GroundSlopeMin", "control=slider|min=0|max=90|"),
    AI_WORLD_FLOAT("holeMax", m_holeMax, "HoleMax", "control=slider|min=0|max=4|"),
    AI_WORLD_FLOAT("entityHeight", m_entityHeight, "EntityHeight", "control=slider|min=0|max=3|"),
    AI_WORLD_FLOAT("entityRadius", m_entityRadius, "EntityRadius", "control=slider|min=0|max=3|"),
    AI_WORLD_FLOAT("pitch", m_pitch, "Pitch", "control=slider|min=0|max=3|"),
    AI_WORLD_FLOAT("stepMax", m_stepMax, "StepMax", "control=slider|min=0|max=3|"),
    AI_WORLD_FLOAT("stepLength", m_stepLength, "StepLength", "control=slider|min=0|max=3|"),
    AI_WORLD_FLOAT("graphAccuracy", m_graphAccuracy, "GraphAccuracy", "control=slider|min=0|max=10|"),
};

#undef AI_WORLD_FLOAT

// Set by RegisterAINodeTypes before the first type is registered, since the world node's asset
// descriptor is built from it.
Str g_aiPathDataExtension;

}  // namespace

// The pointer refers to the global string's own text, so it should not be held across another
// RegisterAINodeTypes call, which assigns the string again.
const char* GetAIPathDataExtension() { return g_aiPathDataExtension.CStr(); }

EntityType* RegisterAIWorldNodeType() {
  if (AIWorldNode::s_type) return AIWorldNode::s_type;
  EntityType* type = new EntityType("AIWorldNode", RegisterNodeType());
  AIWorldNode::s_type = type;
  type->SetFactory(AIWorldNodeFactory);
  // With the extension "aipathdata" this becomes "control=resource|type=*.aipathdata". The text is
  // built once, so a later change of the extension does not reach a type that is already
  // registered.
  const Str assetDescriptor = fstr("control=resource|type=*.%s", g_aiPathDataExtension.CStr());
  type->AddStringProperty("aiWorldAsset", GetAssetNameThunk, "AIWorldNode::GetAIWorldAssetName", SetAssetNameThunk,
                          "AIWorldNode::SetAIWorldAssetName", assetDescriptor.CStr(), "const char*");
  type->AddIntegerProperty("collisionMask", GetCollisionMaskThunk, "AIWorldNode::GetCollisionMask",
                           SetCollisionMaskThunk, "AIWorldNode::SetCollisionMask",
                           "control=autoflags|items=COLLISION_TYPES", "int");
  type->AddIntegerProperty("nodeCollisionMask", GetNodeCollisionMaskThunk, "AIWorldNode::GetNodeCollisionMask",
                           SetNodeCollisionMaskThunk, "AIWorldNode::SetNodeCollisionMask",
                           "control=slider|min=0|max=31", "int");
  type->AddTruthProperty("useCollisionMasksForMapBuilder", GetUseMasksThunk,
                         "AIWorldNode::GetUseCollisionMasksForMapBuilder", SetUseMasksThunk,
                         "AIWorldNode::SetUseCollisionMasksForMapBuilder", "control=truth", "bool");
  // Joins the row's limits to the shared category. For "pitch" the result is
  // "control=slider|min=0|max=3|category=PathData Generation Parameters".
  for (const FloatPropertyRow& row : kGenerationFloats) {
    const Str descriptor = Str(row.descriptor) + kGenerationCategory;
    type->AddNumberProperty(row.name, row.getter, row.getterName, row.setter, row.setterName, descriptor.CStr(),
                            "float");
  }
  type->AddIntegerProperty("nbSectors", GetNbSectorsThunk, "AIWorldNode::GetNbSectors", SetNbSectorsThunk,
                           "AIWorldNode::SetNbSectors",
                           "control=slider|min=4|max=128|category=PathData Generation Parameters", "int");
  type->AddNumberProperty("distEdgeMax", GetFloatThunk<&AIWorldNode::m_distEdgeMax>, "AIWorldNode::GetDistEdgeMax",
                          SetFloatThunk<&AIWorldNode::m_distEdgeMax>, "AIWorldNode::SetDistEdgeMax",
                          "control=slider|min=1|max=50|category=PathData Generation Parameters", "float");
  // If the list type cannot be resolved, only this property is left out and the rest of the type
  // is still registered.
  if (DataType* list = ResolveDataType("list(entity)")) {
    type->AddPropertyOfType(list, "aiStaticPathObjectNodes", MakeAccessor(GetStaticPathObjectsThunk),
                            "AIWorldNode::GetStaticPathObjectsAsProperty", MakeAccessor(SetStaticPathObjectsThunk),
                            "AIWorldNode::SetStaticPathObjectsAsProperty",
                            "control=list|inner=(control=entityref)|caption=Static Path Objects", "list(entity)");
  }
  type->AddMessageHandler("CreatePathData", MakeCurrentMSG,
                          "control=button|text=Generate PathData|category=PathData Generation",
                          "AIWorldNode::StartMapBuilderMSG");
  type->AddMessageHandler("CreateLocalPathData", MakeCurrentMSG,
                          "control=button|text=Update PathData|category=PathData Generation|subcategory=Advanced",
                          "AIWorldNode::StartMapBuilderLocalRecomputationMSG");
  type->AddMessageHandler("UpdateAIDefinition", UpdateAIDefinitionMSG,
                          "control=button|text=Update AI Definition|category=PathData Generation|subcategory=Advanced",
                          "AIWorldNode::UpdateAIDefinitionMSG");
  // The signature after each name fixes the cell layout its handler reads, so a changed argument
  // list needs new offsets in the handler too.
  type->AddMessageHandler("IsPathDataValid:truth", IsPathDataValidMSG, nullptr, "AIWorldNode::IsPathDataValidMSG");
  type->AddMessageHandler("CanGo(vector,vector,number):truth", CanGoMSG, nullptr, "AIWorldNode::CanGoMSG");
  type->AddMessageHandler("TraceLine(vector,vector,number):vector", TraceLineMSG, nullptr,
                          "AIWorldNode::TraceLineMSG");
  type->AddMessageHandler("IsInsideMesh(vector):truth", IsInsideMeshMSG, nullptr, "AIWorldNode::IsInsideMeshMSG");
  type->Finalize();
  return type;
}

// Clearing the pointer makes a later RegisterAIWorldNodeType build the type again instead of
// returning a deleted one.
void UnregisterAIWorldNodeType() {
  delete AIWorldNode::s_type;
  AIWorldNode::s_type = nullptr;
}

// ---------------------------------------------------------------- node types

namespace {

// The AI node types in their registration order; each later type joins
// this table at its place.
struct AINodeTypeRow {
  // Holds the address of the static pointer, not its value, because the table is filled before any
  // type exists. Readers follow it at the time of the call and see the present state.
  EntityType** type;
  EntityType* (*registerType)();
  void (*unregisterType)();
};
const AINodeTypeRow kAINodeTypes[] = {
    {&AIWorldNode::s_type, RegisterAIWorldNodeType, UnregisterAIWorldNodeType},
    {&AIBrainNode::s_type, RegisterAIBrainNodeType, UnregisterAIBrainNodeType},
    {&AIFakeTarget::s_type, RegisterAIFakeTargetType, UnregisterAIFakeTargetType},
    {&AIPathDataSeedPointNode::s_type, RegisterAIPathDataSeedPointNodeType, UnregisterAIPathDataSeedPointNodeType},
    {&AIPathDataExplorationAreaNode::s_type, RegisterAIPathDataExplorationAreaNodeType,
     UnregisterAIPathDataExplorationAreaNodeType},
    {&AIPathDataLocalZoneNode::s_type, RegisterAIPathDataLocalZoneNodeType, UnregisterAIPathDataLocalZoneNodeType},
    {&AIPathDataExclusionZoneNode::s_type, RegisterAIPathDataExclusionZoneNodeType,
     UnregisterAIPathDataExclusionZoneNodeType},
    {&AIStaticPathObjectNode::s_type, RegisterAIStaticPathObjectNodeType, UnregisterAIStaticPathObjectNodeType},
    {&AIDynamicPathObjectNode::s_type, RegisterAIDynamicPathObjectNodeType, UnregisterAIDynamicPathObjectNodeType},
    {&AIStaticPathObjectVertexNode::s_type, RegisterAIStaticPathObjectVertexNodeType,
     UnregisterAIStaticPathObjectVertexNodeType},
};
// The count is needed for the backward walk. With the ten rows above it runs from index 9 down to
// 0.
const int kAINodeTypeCount = static_cast<int>(sizeof(kAINodeTypes) / sizeof(kAINodeTypes[0]));

// The engine registers the mock-up box before the AI types; where nobody
// did (a program of the AI types alone), the zones' base is ours to remove.
bool g_ownsMockupBoxType = false;

}  // namespace

void RegisterAINodeTypes() {
  // Has to come before the loop, whose first row registers the world node type and reads the
  // extension.
  g_aiPathDataExtension = "aipathdata";
  // The zones need their base type first. The flag changes only when the type was absent, so a
  // second call does not drop the ownership recorded by the first.
  if (!MockupBox::s_type) g_ownsMockupBoxType = RegisterMockupBoxType() != nullptr;
  for (const AINodeTypeRow& row : kAINodeTypes) row.registerType();
}

void UnregisterAINodeTypes() {
  // Goes backwards so that types registered later are removed before those they may build on.
  for (int i = kAINodeTypeCount - 1; i >= 0; --i) kAINodeTypes[i].unregisterType();
  // The box type goes last, after the zone types derived from it, and only if RegisterAINodeTypes
  // created it. An engine that registered it keeps it.
  if (g_ownsMockupBoxType) UnregisterMockupBoxType();
  g_ownsMockupBoxType = false;
}

// Appends to the list without clearing it and skips types that are not registered at the moment,
// so out receives no null entries. The order is that of the table.
void CollectAINodeTypes(vec<EntityType*>& out) {
  for (const AINodeTypeRow& row : kAINodeTypes) {
    if (*row.type) out.PushBack(*row.type);
  }
}

// ---------------------------------------------------------------- middleware classes

void RegisterWayfindEngineClasses() {
  // The middleware's own records come first, then the engine's classes. WayfindNPCEntity passes
  // the record of WayfindBaseEntity along, so that one is registered ahead of it.
  Nav::RegisterClassRecords();
  Nav::g_WayfindBaseEntityRecord.Register("WayfindBaseEntity", WayfindBaseEntity::Create, nullptr);
  Nav::g_WayfindPivotEntityRecord.Register("WayfindPivotEntity", WayfindPivotEntity::Create, nullptr);
  Nav::g_WayfindNPCEntityRecord.Register("WayfindNPCEntity", WayfindNPCEntity::Create,
                                         &Nav::g_WayfindBaseEntityRecord);
  Nav::g_WayfindNPCActionRecord.Register("WayfindNPCAction", WayfindNPCAction::Create, nullptr);
  Nav::g_WayfindNPCBrainRecord.Register("WayfindNPCBrain", WayfindNPCBrain::Create, nullptr, false, false);
}

// ---------------------------------------------------------------- the asset's middleware calls

namespace {

// The asset code knows worlds only as bare pointers, so the cast back is done here. Null comes
// back for a null world and for one without the graph manager.
Nav::CHierarchicalGraphManager* HierarchyOf(void* world) {
  Nav::CWorld* w = static_cast<Nav::CWorld*>(world);
  return w ? static_cast<Nav::CHierarchicalGraphManager*>(w->GetService(&Nav::g_CHierarchicalGraphManagerRecord))
           : nullptr;
}

// Turns a database index into its context, or null if it is out of range. The negative test
// precedes the cast, which would turn -1 into a huge unsigned number. With two contexts, 0 and 1
// are accepted and 2 gives null.
Nav::CHierarchicalGraphManagerContext* DatabaseOf(void* world, int database) {
  Nav::CHierarchicalGraphManager* manager = HierarchyOf(world);
  if (!manager || database < 0 || static_cast<uint32_t>(database) >= manager->GetContextCount()) return nullptr;
  return manager->GetContextAt(static_cast<uint32_t>(database));
}

// The asset's bytes from a position, as a file handle of their own. The
// reader deletes a file it refuses, which must not take the asset's stream
// with it (the flag tells whether it did); a file it accepts stays its
// current file, from which the world's raw blocks are read, until the
// definition goes.
class WorldDataFile : public MemoryStreamBuffer {
public:
  // Covers the bytes from the stream's current position to its end. For a stream of 1000 bytes
  // standing at 200, that is 800 bytes starting at byte 200. The stream's own position is not
  // moved here.
  WorldDataFile(MemoryStreamBuffer& stream, bool* closed)
      : MemoryStreamBuffer(stream.GetData() + stream.Tell(), stream.GetSize() - static_cast<uint32_t>(stream.Tell()),
                           false),
        m_closed(closed) {}
  // Reports the deletion to whoever is still waiting on the flag. After Keep there is no one to
  // tell.
  ~WorldDataFile() override {
    if (m_closed) *m_closed = true;
  }
  // Must be called before the flag's variable goes out of scope, because the destructor would
  // otherwise write to it later.
  void Keep() { m_closed = nullptr; }

private:
  bool* m_closed;
};

// Carries out the asset's requests on the middleware, passing worlds and definitions as bare
// pointers. The one thing it keeps itself is the file behind each loaded definition, from
// ReadWorldDefinition until DestroyWorldDefinition.
class SkeletonAIWorlds : public AIMiddlewareWorlds {
public:
  SkeletonAIWorlds() : m_files(WayfindSkel::kWayfindFileCategory, ALLOCATOR_DEFAULT) {}

  void* ReadWorldDefinition(MemoryStreamBuffer& stream) override {
    WayfindSkel::SetDataReaderKind(0);
    // Lives only for this call. It is the sole way to learn whether the reader deleted the file,
    // since the pointer itself would look unchanged.
    bool closed = false;
    WorldDataFile* file = new WorldDataFile(stream, &closed);
    // The file callbacks take stream buffers as their handles.
    Nav::CWorldDefinition* definition = Wayfind::LoadWorldDefinition(static_cast<StreamBuffer*>(file));
    // The file is already gone here, so it must be neither kept nor deleted again.
    if (closed) return definition;
    // From here the file may outlive this call, and with it the local flag it points to.
    file->Keep();
    // A loaded definition goes on reading from its file, so the two are stored as a pair. If
    // loading failed but left the file open, nobody else will delete it and it goes now.
    if (definition) m_files.PushBack(DefinitionFile{definition, file});
    else delete file;
    return definition;
  }
  void DestroyWorldDefinition(void* definition) override {
    // The definition goes before its file, because it may still refer to the file until then.
    // Afterwards the pointer serves only as a key to compare with, and it is not followed.
    Wayfind::DestroyData(static_cast<Nav::CWorldDefinition*>(definition));
    for (int i = 0; i < m_files.Count(); ++i) {
      // A definition with no stored file matches nothing, and the loop ends without further work.
      if (m_files[i].definition != definition) continue;
      delete m_files[i].file;
      m_files.Erase(i);
      // Nothing stays allocated in the process-wide table between worlds.
      if (m_files.Count() == 0) m_files.FreeStorage();
      return;
    }
  }
  void* CreateWorld(void* definition) override {
    return Wayfind::CreateWorld(static_cast<Nav::CWorldDefinition*>(definition), 0);
  }
  void StepWorld(void* world, float seconds) override { Wayfind::UpdateWorld(static_cast<Nav::CWorld*>(world), seconds); }
  void DestroyWorld(void* world) override { Wayfind::DestroyWorld(static_cast<Nav::CWorld*>(world)); }
  void ResetCurrentWorld() override { Wayfind::SetCurrentWorld(nullptr); }
  void AwaitStreams(float seconds) override { WayfindSkel::AwaitStreamReads(seconds); }
  void SetReadsLandWithin(float seconds) override { WayfindSkel::SetStreamReadsLandWithin(seconds); }
  // Returns -1 when there is no world or no graph manager, which keeps that case apart from a
  // manager that holds 0 databases.
  int GetHierarchicalDatabaseCount(void* world) override {
    Nav::CHierarchicalGraphManager* manager = HierarchyOf(world);
    return manager ? static_cast<int>(manager->GetContextCount()) : -1;
  }
  // A missing world, a missing manager and an index out of range all count as failed, so callers
  // need no separate check for them.
  int GetHierarchicalDatabaseState(void* world, int database) override {
    Nav::CHierarchicalGraphManagerContext* context = DatabaseOf(world, database);
    return context ? context->GetState() : kAIDatabaseFailed;
  }
  // A database that cannot be found counts as not loading, so a caller waiting for the load to end
  // is not held up by it.
  bool IsHierarchicalDatabaseLoading(void* world, int database) override {
    Nav::CHierarchicalGraphManagerContext* context = DatabaseOf(world, database);
    return context && context->IsLoading();
  }
  // The entity-info manager keeps no such switch: only its presence is
  // answered.
  bool SetEntityInfoSwitch(void* world) override {
    Nav::CWorld* w = static_cast<Nav::CWorld*>(world);
    return w && w->GetService(&Nav::g_CEntityInfoManagerRecord) != nullptr;
  }

private:
  // The file is owned through this entry and deleted in DestroyWorldDefinition. The definition is
  // only the key to find it by.
  struct DefinitionFile {
    void* definition;
    WorldDataFile* file;
  };
  vec<DefinitionFile> m_files;
};

}  // namespace

void InstallAIMiddlewareWorlds() {
  // Built at the first call and kept until the program ends, so the pointer handed over stays
  // valid. Further calls install the same instance, with its stored files intact.
  static SkeletonAIWorlds worlds;
  SetAIMiddlewareWorlds(&worlds);
}
