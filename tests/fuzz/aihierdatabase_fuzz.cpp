// Hierarchical graph databases: the header, the sector table and the
// path-object section read through the stream host until the context is
// ready (6) or failed (7); a ready context's sector queries answer, its
// sectors stream in, link and leave with every reference naming a present
// node. Then the same bytes under a world whose path object manager has a
// pool of dynamic and a pool of static path objects: once every sector has
// been linked and unlinked, no static object keeps an edge record or stays
// active and no profile entry of the stream keeps an instance. Every block
// goes back to the host.
#include "kernel/ai/wayfind/data/xmldatareader.h"
#include "kernel/ai/wayfind/hierarchical/hierarchicalgraphmanager.h"
#include "kernel/ai/wayfind/hierarchical/hierarchicalpathobject.h"
#include "kernel/ai/wayfind/hierarchical/hierarchicalpathobjectmanager.h"
#include "kernel/ai/wayfind/kernel/classrecords.h"
#include "kernel/ai/wayfind/kernel/world.h"
#include "tests/fuzz/aihierfuzz.h"
#include "tests/fuzz/aimemoryhost.h"

namespace {

// Runs each input twice as the database "db.bin". The first run drives a context on its own: load,
// query, stream sectors in, release them, and check the references between them. The second builds
// a whole world from an XML text, whose path object manager supplies pooled objects for the
// sectors' edges, and checks that unloading detaches them. Both take their bytes from the
// in-memory stream host, which is reset before each run, and one live block count spans the two.
Nav::CEntityClass g_aihierStaticObjectRecord;
Nav::CEntityClass g_aihierDynamicObjectRecord;

// One template serves both path object kinds: the class record is handed in, so GetClass can
// answer for either base. UpdateState reports success without doing any work.
template <class Base>
class AihierPathObject : public Base {
public:
  AihierPathObject(const char* name, void* data, const Nav::CEntityClass* record) : Base(name, data), m_record(record) {}
  const Nav::CEntityClass* GetClass() const override { return m_record; }
  bool UpdateState() override { return true; }

private:
  // Not owned. It points at one of the two records above, which live as long as the program.
  const Nav::CEntityClass* m_record;
};

// Descriptor types 0 to 3 name the static pool, 7 the dynamic one.
const char kAihierWorldXml[] =
    "<World><OneMeter>1</OneMeter><Tpf>0</Tpf><MaxEntity>12</MaxEntity><Entities><Entity Name=\"Door\"><Class>"
    "CAihierStaticObject</Class></Entity><Entity Name=\"Slider\"><Class>CAihierDynamicObject</Class></Entity>"
    "</Entities><Services><Service Name=\"Objects\"><Class>CHierarchicalPathObjectManager</Class>"
    "<PathObjectsPool><Name>Slider</Name><Count>2</Count><Type>7</Type></PathObjectsPool>"
    "<PathObjectsPool><Name>Door</Name><Count>3</Count><ID>0</ID><MaxLinkedEdges>6</MaxLinkedEdges></PathObjectsPool>"
    "<PathObjectsPool><Name>Door</Name><Count>2</Count><Type>1</Type><MaxLinkedEdges>3</MaxLinkedEdges></PathObjectsPool>"
    "</Service><Service Name=\"Hier\"><Class>CHierarchicalGraphManager</Class><Databases><Database>db<Path>db.bin"
    "</Path><ConcreteSlotsCount>6</ConcreteSlotsCount><ConcreteSlotSize>16</ConcreteSlotSize><AbstractSlotsCount>3"
    "</AbstractSlotsCount><AbstractSlotSize>16</AbstractSlotSize><MaxGraphHandles>32</MaxGraphHandles></Database>"
    "</Databases></Service></Services><GlobalServices><Service>Objects</Service><Service>Hier</Service>"
    "</GlobalServices></World>";

// The bytes as the database of a world with path objects: every sector in,
// then every sector out.
void RunAihierPathObjects() {
  void* file = AiFuzzMemoryOpen("world.xml", "rb");
  Nav::CWorldDefinition* definition = Wayfind::LoadWorldDefinition(file);
  AiFuzzMemoryClose(file);
  FUZZ_CHECK(definition != nullptr);
  // Clears the current world, so that none from an earlier input is current while this one is
  // created.
  Wayfind::SetCurrentWorld(nullptr);
  Nav::CWorld* world = Wayfind::CreateWorld(definition, 0);
  FUZZ_CHECK(world != nullptr);
  Wayfind::SetCurrentWorld(world);
  auto* objects = static_cast<Nav::CHierarchicalPathObjectManager*>(
      world->GetService(&Nav::g_CHierarchicalPathObjectManagerRecord));
  auto* graphs = static_cast<Nav::CHierarchicalGraphManager*>(world->GetService(&Nav::g_CHierarchicalGraphManagerRecord));
  // The three pools are the three PathObjectsPool elements of the world text: one of Slider and
  // two of Door.
  FUZZ_CHECK(objects && graphs && objects->GetPoolCount() == 3 && graphs->GetContextAt(0));
  Nav::CHierarchicalGraphManagerContext* context = graphs->GetContextAt(0);
  PumpAiHierLoading(context);
  if (context->IsReady()) {
    const Nav::CPathObjectProfile& profile = context->GetProfile();
    // A profile is either empty or has entry 0, one entry per descriptor and 2 more, the Count of
    // the dynamic Slider pool. Four descriptors thus give 4 + 1 + 2 = 7 entries.
    FUZZ_CHECK(profile.entryCount == 0 || profile.entryCount == profile.descriptorCount + 1 + 2);
    FUZZ_CHECK(profile.entryCount <= Nav::CHierarchicalPathObjectManager::kMaxProfileEntries);
    std::vector<Nav::CGraphHandle*> handles;
    // At most 8 handles are made, however many sectors the input declares.
    for (uint32_t i = 0; i < context->GetSectorCount() && i < 8; ++i) {
      Nav::CGraphHandle* handle = context->CreateGraphHandle(context->GetRecord(i)->id, 2, 0.0f, false);
      if (handle) handles.push_back(handle);
    }
    RunAiHierUpdates(context, 40);
    // Skips handles that are already free and those that follow another handle.
    for (Nav::CGraphHandle* handle : handles)
      if (!handle->free && !handle->previous) context->ReleaseGraphHandle(handle);
    // Covers every sector, also those past the first 8, so that none stays linked because no
    // handle was made for it. The updates after it give the releases time to take effect.
    for (uint32_t i = 0; i < context->GetSectorCount(); ++i) context->ReleaseSector(context->GetRecord(i)->id, true);
    RunAiHierUpdates(context, 8);
    for (uint32_t p = 0; p < objects->GetPoolCount(); ++p)
      for (uint32_t k = 0; k < objects->GetPool(p)->count; ++k) {
        Nav::CHierarchicalPathObject* object = objects->GetPool(p)->instances[k];
        // Dynamic objects are exempt: the two checks below hold for static ones only.
        if (object->IsDynamic()) continue;
        FUZZ_CHECK(object->CountLinkedEdges() == 0);
        FUZZ_CHECK(!object->IsActive());
      }
    // Looks at the descriptor entries alone, leaving out entry 0 and the dynamic ones at the end.
    // The second bound matters for an empty profile, where entryCount is 0 and there is no
    // instance to read.
    for (uint32_t i = 1; i <= profile.descriptorCount && i < profile.entryCount; ++i)
      FUZZ_CHECK(profile.instances[i] == nullptr);
  }
  // The pooled objects are the test's entities: they go before the world.
  for (uint32_t p = 0; p < objects->GetPoolCount(); ++p)
    for (uint32_t k = 0; k < objects->GetPool(p)->count; ++k) {
      Nav::CHierarchicalPathObject* object = objects->GetPool(p)->instances[k];
      // An object still in the world has to leave it before it is destroyed. This also runs when
      // the context failed, since the pools are filled either way.
      if (object->IsInWorld()) Wayfind::RemoveEntityFromWorld(world, object);
      Wayfind::DestroyEntity(object);
    }
  Wayfind::DestroyWorld(world);
  // The definition goes last, after the world that was made from it.
  delete definition;
}

void WriteAiHierDatabaseSeeds(const std::string& folder) {
  HierGenDatabase cut = MakeHierSquare(2, 1.3f);
  cut.pathObjectVersion = 2.0f;
  // Sets the path object count by hand, without giving any descriptors here.
  cut.pathObjectCount = 3;
  // Doors of both pools and kinds on edges of two sectors, and a
  // descriptor no edge names.
  HierGenDatabase doors = MakeHierSquare(2, 1.3f);
  doors.descriptors = {{11, 8, 0}, {12, 12, 1}, {13, 2, 0}, {14, 8, 5}};
  for (size_t s = 0; s < 2; ++s)
    for (HierGenEdge& edge : doors.sectors[s].edges) edge.pathObject = 11 + (edge.sourceId + edge.targetId) % 3;
  const HierGenDatabase databases[] = {MakeHierGrid(1.3f, true), MakeHierGrid(1.25f, false), MakeHierGrid(1.0f, true),
                                       MakeHierSquare(3, 1.3f), cut, doors};
  int n = 0;
  // Files are numbered in array order, database0.bin to database5.bin; reordering the array
  // renames the seeds.
  for (const HierGenDatabase& database : databases)
    WriteAiHierSeed(folder + "/database" + std::to_string(n++) + ".bin", WriteHierDatabase(database));
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  const char* folder = std::getenv("VELMAR_FUZZ_WRITE_SEEDS");
  // Seeds need only the database generator, so the program writes them and exits before the kernel
  // starts.
  if (folder && folder[0]) {
    WriteAiHierDatabaseSeeds(folder);
    std::exit(0);
  }
  FuzzWorkFolder();
  // Stored once; every input opens and parses it again to build its world.
  AiFuzzMemoryFiles()["world.xml"] = kAihierWorldXml;
  Wayfind::CParamBlock block = AiMemoryParamBlock();
  // The stream host adds itself to the parameter block, so this has to come before Initialise
  // takes the block.
  HierStreamHost::Install(block);
  if (!Wayfind::Initialise(block)) FuzzFail(__FILE__, __LINE__, "the kernel did not start");
  AiMemoryXmlReader() = new Nav::CXmlDataReader();
  // Both records below name a kernel record as their parent, so the kernel's records are
  // registered first.
  Nav::RegisterClassRecords();
  // The name must match the Class text of the Door entity in the world XML, which is how the pools
  // come to create this type.
  g_aihierStaticObjectRecord.Register(
      "CAihierStaticObject",
      [](const char* name, void* data) -> Nav::CEntity* {
        return new AihierPathObject<Nav::CHierarchicalStaticPathObject>(name, data, &g_aihierStaticObjectRecord);
      },
      &Nav::g_CHierarchicalPathObjectRecord);
  g_aihierDynamicObjectRecord.Register(
      "CAihierDynamicObject",
      [](const char* name, void* data) -> Nav::CEntity* {
        return new AihierPathObject<Nav::CHierarchicalDynamicPathObject>(name, data, &g_aihierDynamicObjectRecord);
      },
      &Nav::g_CHierarchicalPathObjectRecord);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzInputScope scope;
  HierStreamHost::Reset();
  HierStreamHost::Files()["db.bin"].assign(reinterpret_cast<const char*>(data), size);
  // One baseline for both runs: the context, the world, its definition and the pooled objects must
  // all be gone by the final check.
  const int64_t before = g_aiFuzzLiveBlocks;
  {
    Nav::CHierarchicalGraphManagerContext* context = MakeAiHierFuzzContext();
    PumpAiHierLoading(context);
    const int32_t state = context->GetState();
    FUZZ_CHECK(state == Nav::CHierarchicalGraphManagerContext::kReady ||
               state == Nav::CHierarchicalGraphManagerContext::kFailed);
    // The pump helper stops after 8 rounds, so this also demands that loading ends within them,
    // whatever the bytes say.
    FUZZ_CHECK(context->IsLoading() == false);
    if (context->IsReady()) {
      const int32_t maxLevel = context->GetMaxLevel();
      FUZZ_CHECK(maxLevel >= -1);
      int32_t ids[16];
      int32_t count = 0;
      // The buffer holds 16 ids, so the count must stay within 16 even if more sectors lie in the
      // radius.
      context->CollectSectorsInRadius(Nav::CVector(0, 0, 0), 100.0f, 0, ids, 16, &count, false);
      FUZZ_CHECK(count >= 0 && count <= 16);
      std::vector<Nav::CGraphHandle*> handles;
      for (uint32_t i = 0; i < context->GetSectorCount() && i < 8; ++i) {
        const Nav::CSectorRecord* record = context->GetRecord(i);
        const int32_t found = context->FindSectorAt(Nav::CVector(0, 0, 0), record->level, true);
        // 0 means that no sector was found; any other id must have a record.
        FUZZ_CHECK(found == 0 || context->FindRecord(static_cast<uint32_t>(found)));
        // i % 3 passes 0, 1, 2, 0 and so on, so that the handles of one input differ in this
        // argument.
        Nav::CGraphHandle* handle = context->CreateGraphHandle(record->id, static_cast<int32_t>(i % 3), 0.0f, false);
        if (handle) handles.push_back(handle);
      }
      RunAiHierUpdates(context, 40);
      CheckAiHierReferences(context);
      for (Nav::CGraphHandle* handle : handles)
        if (!handle->free && !handle->previous) context->ReleaseGraphHandle(handle);
      RunAiHierUpdates(context, 40);
      // Checked a second time because sectors may have left since the first check, and no
      // remaining reference may name a node that went with them.
      CheckAiHierReferences(context);
    }
    // The context goes before the stream host is reset, so it never outlives the host state it
    // reads from. The same bytes are then served afresh to the second run.
    delete context;
    HierStreamHost::Reset();
    HierStreamHost::Files()["db.bin"].assign(reinterpret_cast<const char*>(data), size);
    RunAihierPathObjects();
  }
  FUZZ_CHECK(g_aiFuzzLiveBlocks == before);
  return 0;
}
