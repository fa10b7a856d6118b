// AI world creation from a definition in the middleware's XML subset: any
// text either makes a world that runs frames, resets and goes, or makes
// none and leaves no world behind; files are closed, and everything built
// (definition, world, time manager, services and what they read) goes back
// to the host. A world with perception gets a few entities in each of its
// profiles, and its grid answers a radius query exactly as a scan of the
// world's entities does.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>

#include "kernel/ai/wayfind/containers/varlist.h"
#include "kernel/ai/wayfind/data/data.h"
#include "kernel/ai/wayfind/data/xmldatareader.h"
#include "kernel/ai/wayfind/entities/entity.h"
#include "kernel/ai/wayfind/kernel/classrecords.h"
#include "kernel/ai/wayfind/kernel/wayfind.h"
#include "kernel/ai/wayfind/kernel/world.h"
#include "kernel/ai/wayfind/perception/entityinfomanager.h"
#include "kernel/ai/wayfind/perception/entityprofile.h"
#include "tests/fuzz/aifuzzhost.h"
#include "tests/fuzz/fuzzsupport.h"
#include "tests/support/pathwaywriter.h"

namespace {

// Null until LLVMFuzzerInitialize creates it after the kernel has started; the factory below hands
// out this same object on each call.
Nav::CXmlDataReader* g_aiworldReader = nullptr;
Nav::CDataReader* AiworldReaderFactory() { return g_aiworldReader; }

// Registered as "CAiworldEntity", the class name PopulateAiworldProfiles writes into its entity
// node.
Nav::CEntityClass g_aiworldEntityRecord;

// An entity placed by the harness.
class AiworldEntity : public Nav::CEntity {
public:
  AiworldEntity(const char* name, void* userData) : CEntity(name, userData) {}
  const Nav::CEntityClass* GetClass() const override { return &g_aiworldEntityRecord; }
  bool UpdateState() override { return true; }
  // Called before the entity joins the world. Nothing moves it afterwards, so the grid and the
  // world's list are compared on the same positions.
  void Place(const Nav::CVector& position) { m_position = position; }
};

// Up to three entities per profile (the first four profiles), spread over
// positive and negative cells.
void PopulateAiworldProfiles(Nav::CWorld* world, Nav::CEntityInfoManager* perception) {
  // The node lives on the stack and describes all the entities made here, so it is gone before the
  // block count is compared.
  Nav::CData definition;
  Nav::CData* entityClass = definition.AddChild();
  if (!entityClass || !entityClass->SetKey("Class") || !entityClass->SetValue("CAiworldEntity")) return;
  const uint32_t profiles = perception->GetProfiles().GetCount();
  int placed = 0;
  // The profile count comes from the input, so the cap keeps the work small: 4 profiles of 3
  // entities make at most 12.
  for (uint32_t p = 0; p < profiles && p < 4; ++p) {
    Nav::CEntityProfile* profile = perception->GetProfiles()[p];
    // placed runs on across profiles, so no two entities share a spot: number 0 goes to (-20, 0.5,
    // 15), number 5 to (15, 0.5, -5) and number 11 to (57, 0.5, -29).
    for (int k = 0; k < 3; ++k, ++placed) {
      AiworldEntity* entity =
          static_cast<AiworldEntity*>(Wayfind::CreateEntity(nullptr, &definition, 0, nullptr));
      // A refused creation ends the filling quietly; the world goes on with the entities it
      // already has.
      if (!entity) return;
      entity->Place(Nav::CVector(static_cast<float>(placed * 7 - 20), 0.5f, static_cast<float>(15 - placed * 4)));
      // The profile is assigned before the entity is added to the world.
      entity->SetProfile(profile);
      // The world did not take this entity, for instance because the definition allows too few, so
      // it is destroyed here. Those that were taken are left to DestroyWorld, and the block count
      // at the end shows whether they went back.
      if (!Wayfind::AddEntityToWorld(world, entity)) Wayfind::DestroyEntity(entity);
    }
  }
}

// Of the places used above, numbers 1 to 4 lie inside this sphere and the rest outside. Number 1
// at (-13, 0.5, 11) has a squared distance of 100 + 0.25 + 81 = 181.25, below 18 * 18 = 324;
// number 5 has 324 + 0.25 + 49 = 373.25.
void CheckAiworldGrid(Nav::CWorld* world, Nav::CEntityInfoManager* perception) {
  const Nav::CVector centre(-3, 0, 2);
  const float radius = 18;
  uint32_t found = 0;
  // NextEntityInQuery takes no arguments, so the manager itself remembers the query; a second one
  // must not be begun inside this loop.
  for (Nav::CEntity* e = perception->BeginEntityQuery(centre, radius); e; e = perception->NextEntityInQuery()) {
    FUZZ_CHECK(e->GetWorld() == world);
    // Strictly less, the same test as in the scan below; if they differed, an entity exactly on
    // the radius would break the equality.
    FUZZ_CHECK(Nav::PointSquaredDistance(e->GetPosition(), centre) < radius * radius);
    ++found;
  }
  uint32_t expected = 0;
  for (Nav::CVarList<Nav::CEntity*>::CIterator it = world->GetEntityList()->Begin(); !it.IsEnd(); ++it)
    expected += Nav::PointSquaredDistance((*it)->GetPosition(), centre) < radius * radius;
  FUZZ_CHECK(found == expected);
}

// Stored as patrol.pw at start-up, the name the "Ways" service of the services.xml seed reads.
std::string AiworldPatrol() {
  return PathWayWriter(2, "Patro", true).Move(1, 0, 0, 0).Value(11, 2.5f).Move(2, 5, 0, 0).End().Bytes();
}

void WriteAiworldSeeds(const char* folder) {
  // The seeds mix ordinary definitions with odd ones: one has no Tpf, one lists a global service
  // called Missing that it never defines, one has a profile without MaxCount, and one has a
  // negative GridPitch.
  const struct {
    const char* name;
    const char* text;
  } seeds[] = {
      {"plain.xml", "<World><OneMeter>1</OneMeter><Tpf>16</Tpf><MaxEntity>40</MaxEntity></World>"},
      {"no_tpf.xml", "<World><OneMeter>1</OneMeter><MaxTeam>3</MaxTeam></World>"},
      {"services.xml",
       "<World><WorldClass>CWorld</WorldClass><OneMeter>2</OneMeter><Tpf>10</Tpf><MaxEntity>1000</MaxEntity>"
       "<MaxTeam>4</MaxTeam><Services>"
       "<Service Name=\"Ways\"><Class>CPathWayManager</Class><PathWay Name=\"P\"><RawData>patrol.pw</RawData>"
       "</PathWay></Service>"
       "<Service Name=\"Scripts\"><Class>CScriptManager</Class><Script Name=\"S\"><RawData>s.txt</RawData></Script>"
       "</Service>"
       "<Service Name=\"Sounds\"><Class>CSoundManager</Class><MaxWorldSounds>12</MaxWorldSounds></Service>"
       "<Service Name=\"Graph\"><Class>CGraphManager</Class></Service></Services>"
       "<GlobalServices><Service>Ways</Service><_Service>x</_Service><service>Scripts</service>"
       "<Service>Sounds</Service><Service>Graph</Service><Service>Missing</Service></GlobalServices></World>"},
      {"timemgt.xml",
       "<World><OneMeter>1</OneMeter><Tpf>16</Tpf><MaxEntity>8</MaxEntity><TimeMgt>"
       "<DeterministicMode>yes</DeterministicMode><MaxAperiodicTask>3</MaxAperiodicTask>"
       "<Aperiodic Name=\"A\"><Priority>2</Priority><Tpf>5</Tpf><MaxCall>3</MaxCall></Aperiodic><Aperiodic/>"
       "<Periodic Name=\"P\"><Period>100</Period></Periodic>"
       "<Estimations><A>4</A><B>1</B></Estimations></TimeMgt></World>"},
      {"perception.xml",
       "<World><OneMeter>1</OneMeter><Tpf>10</Tpf><MaxEntity>20</MaxEntity><TimeMgt>"
       "<DeterministicMode>yes</DeterministicMode>"
       "<Aperiodic Name=\"CEntityInfoManager::Update\"><Tpf>5</Tpf><MaxCall>4</MaxCall></Aperiodic>"
       "<Estimations><CVisibilityEntityInfo>0.02</CVisibilityEntityInfo><CDistanceEntityInfo>0</CDistanceEntityInfo>"
       "</Estimations></TimeMgt><Services><Service Name=\"Perception\"><Class>CEntityInfoManager</Class>"
       "<BitsPerDateId>3</BitsPerDateId><TimerAccuracy>200</TimerAccuracy><DateUpdatePeriod>900</DateUpdatePeriod>"
       "<ForceValidDates>yes</ForceValidDates><EstimationsReliabilty>0.7</EstimationsReliabilty>"
       "<GridPitch>4</GridPitch><GridUpdatePeriod>0</GridUpdatePeriod><Filters>"
       "<Filter Name=\"Cone\"><Class>CFrustumFilter</Class><Angle>60</Angle><NearClip>1</NearClip>"
       "<EyePosition><Right>0</Right><Up>1</Up><Front>0</Front></EyePosition>"
       "<At><Right>0</Right><Up>0</Up><Front>1</Front></At></Filter>"
       "<Filter Name=\"Never\"><Class>CUnconditionalFilter</Class></Filter>"
       "<Filter Name=\"Close\"><Class>CDistanceFilter</Class><Distance>30</Distance>"
       "<ReferencePoint><Right>-5</Right><Up>0</Up><Front>5</Front></ReferencePoint></Filter></Filters>"
       "<EntityInfos>"
       "<EntityInfo Name=\"Dist\"><Class>CDistanceEntityInfo</Class><ComputeWith>Guards</ComputeWith>"
       "<ComputeWith>Thieves</ComputeWith><ValidTime>300</ValidTime><Filter>Close</Filter></EntityInfo>"
       "<EntityInfo Name=\"Vis\"><Class>CVisibilityEntityInfo</Class><ComputeWith>Thieves</ComputeWith>"
       "<ComputeWith>Thieves</ComputeWith><Filter>Cone</Filter></EntityInfo>"
       "<EntityInfo Name=\"Side\"><Class>CHostilityEntityInfo</Class><ComputeWith>Thieves</ComputeWith>"
       "<ImmediateMode>yes</ImmediateMode></EntityInfo>"
       "<EntityInfo Name=\"See\"><Class>CSightEntityInfo</Class><ComputeWith>Thieves</ComputeWith></EntityInfo>"
       "<EntityInfo Name=\"Near\"><Class>CNearestEntityEntityInfo</Class><SearchIn>Thieves</SearchIn>"
       "<SearchIn>Guards</SearchIn><MaxLoopCount>2</MaxLoopCount></EntityInfo>"
       "<EntityInfo Name=\"Enemy\"><Class>CNearestSeenEnemyEntityInfo</Class><SearchIn>Thieves</SearchIn>"
       "</EntityInfo>"
       "<EntityInfo Name=\"Vertex\"><Class>CNearestReachableVertexEntityInfo</Class><Filter>Never</Filter>"
       "</EntityInfo></EntityInfos><Profiles>"
       "<Profile Name=\"Guards\"><MaxCount>4</MaxCount><EntityInfos><EntityInfo><Name>Dist</Name></EntityInfo>"
       "<EntityInfo><Name>Vis</Name><MaxFilter>1</MaxFilter></EntityInfo><EntityInfo><Name>Side</Name></EntityInfo>"
       "<EntityInfo><Name>See</Name></EntityInfo><EntityInfo><Name>Near</Name><ValidTime>100</ValidTime>"
       "</EntityInfo><EntityInfo><Name>Enemy</Name></EntityInfo><EntityInfo><Name>Vertex</Name></EntityInfo>"
       "</EntityInfos></Profile>"
       "<Profile Name=\"Lost\"><EntityInfos><EntityInfo><Name>Dist</Name></EntityInfo></EntityInfos></Profile>"
       "<Profile Name=\"Thieves\"><MaxCount>3</MaxCount><EntityInfos><EntityInfo><Name>Dist</Name></EntityInfo>"
       "</EntityInfos></Profile></Profiles></Service></Services>"
       "<GlobalServices><Service>Perception</Service></GlobalServices></World>"},
      {"grid.xml",
       "<World><OneMeter>2</OneMeter><Tpf>0</Tpf><MaxEntity>6</MaxEntity><TimeMgt>"
       "<Aperiodic Name=\"Other\"/></TimeMgt><Services><Service Name=\"Grid\"><Class>CEntityInfoManager</Class>"
       "<GridPitch>-1</GridPitch><GridUpdatePeriod>2</GridUpdatePeriod><_Note>grid only</_Note>"
       "<Profiles><Profile Name=\"P\"><MaxCount>2</MaxCount></Profile></Profiles></Service></Services>"
       "<GlobalServices><Service>Grid</Service></GlobalServices></World>"},
  };
  for (const auto& seed : seeds) {
    // A file that cannot be opened is skipped, so the other seeds are still written.
    FILE* file = std::fopen((std::string(folder) + "/" + seed.name).c_str(), "wb");
    if (!file) continue;
    std::fputs(seed.text, file);
    std::fclose(file);
  }
}

}  // namespace

// VELMAR_FUZZ_WRITE_SEEDS=<folder> makes the program write its seeds there
// and exit.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
  const char* folder = std::getenv("VELMAR_FUZZ_WRITE_SEEDS");
  // The seeds are constant text and need no kernel, so the program exits before starting one.
  if (folder && folder[0]) {
    WriteAiworldSeeds(folder);
    std::exit(0);
  }
  FuzzWorkFolder();
  // These two files stay the same for all inputs, so a definition that names them in RawData finds
  // valid content and gets past the file reading.
  AiFuzzMemoryFiles()["patrol.pw"] = AiworldPatrol();
  AiFuzzMemoryFiles()["s.txt"] = "go north\n";
  Wayfind::CParamBlock block;
  // The ceiling for any definition: the services.xml seed asks for 1000 entities, and the check
  // after CreateWorld requires that the world holds no more than 500.
  block.maxEntities = 500;
  block.maxWorlds = 2;
  block.allocate = AiFuzzAllocate;
  block.free = AiFuzzFree;
  block.allocatorListCapacity = 4;
  block.fileOpen = AiFuzzMemoryOpen;
  block.fileClose = AiFuzzMemoryClose;
  block.fileRead = AiFuzzMemoryRead;
  block.fileSeek = AiFuzzMemorySeek;
  block.fileTell = AiFuzzMemoryTell;
  block.createDataReader = AiworldReaderFactory;
  if (!Wayfind::Initialise(block)) FuzzFail(__FILE__, __LINE__, "the kernel did not start");
  g_aiworldReader = new Nav::CXmlDataReader();
  Nav::RegisterClassRecords();
  // Lets Wayfind::CreateEntity build an AiworldEntity from the class name; the cast in
  // PopulateAiworldProfiles depends on it.
  g_aiworldEntityRecord.Register(
      "CAiworldEntity", [](const char* name, void* data) -> Nav::CEntity* { return new AiworldEntity(name, data); },
      nullptr);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzInputScope scope;
  // Taken after start-up, so the reader and the class records are not counted against the input.
  const int64_t before = g_aiFuzzLiveBlocks;
  AiFuzzMemoryFiles()["world.xml"].assign(reinterpret_cast<const char*>(data), size);
  {
    void* file = AiFuzzMemoryOpen("world.xml", "rb");
    Nav::CWorldDefinition* definition = Wayfind::LoadWorldDefinition(file);
    AiFuzzMemoryClose(file);
    // Even malformed text must load as some definition; refusing it is left to CreateWorld.
    FUZZ_CHECK(definition != nullptr);
    // Cleared first, so that the current-world checks below tell what CreateWorld did and not what
    // an earlier input left.
    Wayfind::SetCurrentWorld(nullptr);
    Nav::CWorld* world = Wayfind::CreateWorld(definition, 0);
    // Stands before the branch, so files must be closed whether or not a world was made.
    FUZZ_CHECK(g_aiFuzzOpenFiles == 0);
    if (!world) {
      // A refusal halfway through building must have taken the world off the list and must not
      // leave it current.
      FUZZ_CHECK(Nav::GetWorldList()->GetCount() == 0);
      FUZZ_CHECK(Nav::GetCurrentWorld() == nullptr);
    } else {
      FUZZ_CHECK(Nav::GetWorldList()->GetCount() == 1);
      FUZZ_CHECK(Nav::GetCurrentWorld() == world);
      FUZZ_CHECK(world->GetMaxEntity() <= 500);
      FUZZ_CHECK(world->GetServiceCount() <= world->GetServiceCapacity());
      // Null when the definition has no perception service; the filling and the grid check are
      // then skipped, while the frames still run.
      Nav::CEntityInfoManager* perception =
          static_cast<Nav::CEntityInfoManager*>(world->GetService(&Nav::g_CEntityInfoManagerRecord));
      // Comes before the frames, so the updates have entities to process and the grid has had
      // three frames to take them in.
      if (perception) PopulateAiworldProfiles(world, perception);
      for (int frame = 0; frame < 3; ++frame) Wayfind::UpdateWorld(world, 0.016f);
      if (perception) CheckAiworldGrid(world, perception);
      // The world must still accept a frame after a reset, here one in which no time passes.
      world->Reset();
      Wayfind::UpdateWorld(world, 0.0f);
      // The world goes before the definition it was created from, which is released below on both
      // branches.
      Wayfind::DestroyWorld(world);
      FUZZ_CHECK(Nav::GetWorldList()->GetCount() == 0);
    }
    Wayfind::DestroyData(definition);
  }
  // Compared after the inner scope has closed, with world and definition gone, so any difference
  // is a block this input did not give back.
  FUZZ_CHECK(g_aiFuzzLiveBlocks == before);
  return 0;
}
