#include "tests/support/sampleaiworld.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <utility>

#include "kernel/ai/wayfind/skeleton/aibrainnode.h"
#include "kernel/ai/wayfind/skeleton/aipathobjectnodes.h"
#include "kernel/ai/wayfind/skeleton/aiworldnode.h"
#include "kernel/assets/ai/aiasset.h"
#include "kernel/assets/assetmanager.h"
#include "kernel/collision/physx/physx_collisionvolumenode.h"
#include "kernel/script/interface/listtype.h"
#include "libs/adapter/nativestreamwriter.h"
#include "libs/adapter/win32/filebuffer_win32.h"
#include "tests/support/samplenodemaker.h"
#include "tests/support/aimeshwriter.h"
#include "tests/support/ksbigfilewriter.h"
#include "tests/support/sampleterrain.h"

const float kSampleAIFloorHeight = kSampleGroundHeight;
const float kSampleAILatticeHeight = kSampleAIFloorHeight + kSampleAIBodyHeight / 2.0f;

namespace {

// The door's path-object descriptor: open for all, a door.
const uint16_t kSampleAIDoorFlags = 8;
const uint16_t kSampleAIDoorType = 3;
const uint32_t kSampleAIDoorId = 1;

// The lattice's local coordinates (from the floor's low corner, middleware
// x) back to world x and z.
float WorldXOfLocal(float x) { return -(kSampleAIFloorMinX + x); }
float WorldZOfLocal(float z) { return kSampleAIFloorMinZ + z; }

bool LocalInWall(float x, float z) { return SampleAIInWall(WorldXOfLocal(x), WorldZOfLocal(z)); }

bool CrossesDoor(const HierGenNode& a, const HierGenNode& b) {
  return (a.z < kSampleAIWallZ) != (b.z < kSampleAIWallZ) || std::fabs(a.z - kSampleAIWallZ) < 0.01f ||
         std::fabs(b.z - kSampleAIWallZ) < 0.01f;
}

const HierGenNode* FindNode(const HierGenSector& sector, uint32_t id) {
  for (const HierGenNode& node : sector.nodes)
    if (node.id == id) return &node;
  return nullptr;
}

// Moves the lattice from the local frame to the middleware's world frame:
// x negated about the floor's centre line (x = 0), at the height of the
// characters' positions standing on the floor (their bodies' centres), the
// sector's box from a metre below the floor to a metre above their heads.
void PlaceSector(HierGenSector& sector) {
  const float dx = kSampleAIFloorMinX, dz = kSampleAIFloorMinZ;
  for (HierGenNode& node : sector.nodes) {
    node.x += dx;
    node.y += kSampleAILatticeHeight;
    node.z += dz;
  }
  sector.box[0] += dx;
  sector.box[1] += dx;
  sector.box[2] += kSampleAIFloorHeight;
  sector.box[3] += kSampleAIFloorHeight + kSampleAIBodyHeight;
  sector.box[4] += dz;
  sector.box[5] += dz;
}

// A piece of a cell's side: an outline wall, or a link into the local map
// of the neighbouring cell.
void AddSidePiece(AiMeshLocalMapFixture& map, const AiMeshSegment& piece, bool link, int cellX, int cellZ) {
  if (!link) {
    map.outlineWalls.push_back(AiMeshPolylineOf({piece}));
    return;
  }
  map.outlineLinks.push_back(piece);
  map.outlineTargets.push_back({cellX, cellZ, 0});
}

// A side on the wall's line: wall but in the door (its x span), where it
// links to the cell across, (cellX, cellZ).
void AddWallSide(AiMeshLocalMapFixture& map, const AiMeshSegment& side, int cellX, int cellZ) {
  const float lo = std::fmax(kSampleAIDoorMinX, std::fmin(side.a.x, side.b.x));
  const float hi = std::fmin(kSampleAIDoorMaxX, std::fmax(side.a.x, side.b.x));
  if (lo >= hi) {
    AddSidePiece(map, side, false, cellX, cellZ);
    return;
  }
  // The cuts in the side's own direction.
  const bool rising = side.b.x > side.a.x;
  const float cuts[4] = {side.a.x, rising ? lo : hi, rising ? hi : lo, side.b.x};
  for (int k = 0; k < 3; ++k) {
    if (cuts[k] == cuts[k + 1]) continue;
    const AiMeshSegment piece = {{cuts[k], side.a.y, side.a.z}, {cuts[k + 1], side.b.y, side.b.z}};
    AddSidePiece(map, piece, k == 1, cellX, cellZ);
  }
}

// A side between the rows cz and cz + dz: the floor's edge past the first
// or the last row, the wall (with its door) between the wall's row and the
// one before it, an open link elsewhere.
void AddRowSide(AiMeshLocalMapFixture& map, const AiMeshSegment& side, int cx, int cz, int dz) {
  const int across = cz + dz;
  if (across < 0 || across >= kSampleAIMeshCellsZ)
    AddSidePiece(map, side, false, cx, cz);
  else if (std::max(cz, across) == kSampleAIMeshWallRow)
    AddWallSide(map, side, cx, across);
  else
    AddSidePiece(map, side, true, cx, across);
}

AiMeshLocalMapFixture MeshCell(int cx, int cz) {
  AiMeshLocalMapFixture map;
  map.minAltitude = kSampleAIFloorHeight - 1.0f;
  map.maxAltitude = kSampleAIFloorHeight + 2.0f;
  const float x0 = kSampleAIFloorMinX + kSampleAIMeshCell * static_cast<float>(cx);
  const float z0 = kSampleAIFloorMinZ + kSampleAIMeshCell * static_cast<float>(cz);
  // Bottom, left, top, right.
  const std::vector<AiMeshSegment> sides =
      AiMeshRectangleSides(x0, z0, x0 + kSampleAIMeshCell, z0 + kSampleAIMeshCell, kSampleAIFloorHeight);
  AddSidePiece(map, sides[1], cx > 0, cx - 1, cz);
  AddSidePiece(map, sides[3], cx + 1 < kSampleAIMeshCellsX, cx + 1, cz);
  AddRowSide(map, sides[0], cx, cz, -1);
  AddRowSide(map, sides[2], cx, cz, 1);
  return map;
}

AiMeshFixture SampleAIMesh() {
  AiMeshFixture mesh;
  mesh.meshId = 1;
  mesh.cellSize = kSampleAIMeshCell;
  mesh.tolerance = 0.5f;
  mesh.minX = kSampleAIFloorMinX;
  mesh.maxX = kSampleAIFloorMaxX;
  mesh.minZ = kSampleAIFloorMinZ;
  mesh.maxZ = kSampleAIFloorMaxZ;
  mesh.countX = static_cast<uint32_t>(kSampleAIMeshCellsX);
  mesh.countZ = static_cast<uint32_t>(kSampleAIMeshCellsZ);
  mesh.cells.assign(mesh.countX * mesh.countZ, {});
  for (int cx = 0; cx < kSampleAIMeshCellsX; ++cx)
    for (int cz = 0; cz < kSampleAIMeshCellsZ; ++cz)
      mesh.Cell(static_cast<uint32_t>(cx), static_cast<uint32_t>(cz)).push_back(MeshCell(cx, cz));
  return mesh;
}

}  // namespace

Vector SampleAIFloorPoint(float x, float z) { return Vector(x, kSampleAIFloorHeight, z); }

void SetUpSampleAICharacters(AIBrainNode* const (&npcs)[SAMPLE_AI_NPC_COUNT]) {
  AIBrainNode* walker = npcs[SAMPLE_AI_GOTO];
  walker->SetAgentType(GOTOAGENT);
  walker->m_gotoPos = SampleAIFloorPoint(kSampleAIGotoPos[0], kSampleAIGotoPos[1]);
  walker->m_maxSpeed = kSampleAIGotoSpeed;
  npcs[SAMPLE_AI_FOLLOWER]->SetAgentType(FOLLOWAGENT);
  npcs[SAMPLE_AI_FOLLOWER]->m_followTarget.Set(walker);
  npcs[SAMPLE_AI_FOLLOWER]->m_followDist = kSampleAIFollowDistance;
  npcs[SAMPLE_AI_WANDERER]->SetAgentType(WANDERAGENT);
  npcs[SAMPLE_AI_HIDER]->SetAgentType(HIDEAGENT);
  npcs[SAMPLE_AI_HIDER]->m_hideTarget.Set(walker);
}

bool SampleAIInWall(float x, float z) {
  if (std::fabs(z - kSampleAIWallZ) > kSampleAIWallThickness / 2.0f) return false;
  return x < kSampleAIDoorMinX || x > kSampleAIDoorMaxX;
}

HierGenDatabase SampleAIDatabase() {
  HierGenDatabase database =
      MakeHierFloor(kSampleAISectorsPerSide, kSampleAISectorSize, kSampleAILatticeSteps, LocalInWall, 1.3f);
  // The floor is symmetric in x, so the local lattice shifted by the world
  // corner is the middleware's lattice too.
  database.origin[0] = kSampleAIFloorMinX;
  database.origin[1] = kSampleAIFloorHeight - 1.0f;
  database.origin[2] = kSampleAIFloorMinZ;
  for (HierGenSector& sector : database.sectors) {
    PlaceSector(sector);
    for (HierGenEdge& edge : sector.edges) {
      const HierGenNode* a = FindNode(sector, edge.sourceId);
      const HierGenNode* b = FindNode(sector, edge.targetId);
      if (a && b && CrossesDoor(*a, *b)) edge.pathObject = kSampleAIDoorId;
    }
  }
  const std::string mesh = AiMeshStream(SampleAIMesh(), 5);
  for (HierGenSector& sector : database.sectors) {
    sector.hasMesh = true;
    sector.mesh.assign(mesh.begin(), mesh.end());
  }
  database.descriptors = {{kSampleAIDoorId, kSampleAIDoorFlags, kSampleAIDoorType}};
  return database;
}

const char* const kSampleAIAssetPath = "/levels/sample.aipathdata";
const char* const kSampleAIDatabasePath = "/data/levels/sample.hierdb";

namespace {

typedef KsBigFileWriter::Node DataNode;
typedef std::vector<DataNode> DataNodes;

DataNodes operator+(DataNodes a, const DataNodes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

DataNodes Tag(const std::string& key, const std::string& value) { return {KsBigFileWriter::Leaf(key, value)}; }
DataNodes Tag(const std::string& key, const DataNodes& children) {
  return {KsBigFileWriter::Branch("", key, children)};
}
DataNodes Named(const std::string& key, const std::string& name, const DataNodes& children) {
  return {KsBigFileWriter::Branch(name, key, children)};
}

DataNodes Task(const std::string& name) {
  return Named("Aperiodic", name, Tag("Priority", "1") + Tag("MaxCall", "8"));
}

// A traversal pool of the graph manager; its search lists hold every
// lattice node within a traversal's 12 m of open floor.
DataNodes Pool(const std::string& name, const std::string& className, const DataNodes& keys) {
  return Named("Traversal", name,
               Tag("Class", className) + Tag("InstanceCount", "4") + Tag("AperiodicTask", "Trav") +
                   Tag("TraversalAstarMemory", "1024") +
                   Tag("HandleStrategy", Tag("Class", "CHierarchicalSimpleHandleStrategy")) + keys);
}

// The characters' positions are their bodies' centres, at the height of the
// graph's nodes while they stand on the floor: a goal, and a path node on
// the way, counts as reached up to a body height above or below. A goal is reached
// too where the queue makes the character wait behind one standing on it.
DataNodes PathFinder(const std::string& name) {
  const std::string height = std::to_string(kSampleAIBodyHeight);
  const DataNodes reached =
      Named("IDetectGoalReached", "body", Tag("Class", "CDetectGoalReached_DontQueue") + Tag("MaxDeltaHeight", height)) +
      Named("IDetectPathNodeReached", "body",
            Tag("Class", "CDetectPathNodeReached_Distance2D5") + Tag("MaxDeltaHeight", height));
  return Named("Service", name,
               Tag("Class", "CHierarchicalPathFinder") + Tag("Database", "db") + Tag("DataMode", "Flat") +
                   Tag("FlatDataModeSearchRadius", "50") + Tag("SolverBufferLength", "2048") + reached);
}

DataNodes Agent(const std::string& name, const std::string& className, const DataNodes& keys = {}) {
  return Named("Agent", name, Tag("Class", className) + keys);
}

DataNodes Services(const char* databasePath, int concreteSlotKb) {
  const DataNodes database =
      Named("Database", "db",
            Tag("Path", databasePath) + Tag("HandleAIMeshes", "yes") + Tag("MaxAIMeshSize", "64") +
                Tag("ConcreteSlotsCount", "4") + Tag("ConcreteSlotSize", std::to_string(concreteSlotKb)));
  const DataNodes hier = Named(
      "Service", "Hier",
      Tag("Class", "CHierarchicalGraphManager") +
          Pool("hide", "CHierarchicalHidingTraversal", Tag("MaxDistance", "12")) +
          Pool("flee", "CHierarchicalFleeingTraversal", Tag("MaxDistance", "12")) +
          Pool("wander", "CHierarchicalWanderTraversal", Tag("WanderDistance", "6")) + Tag("Databases", database));
  const DataNodes doors =
      Named("Service", "Doors",
            Tag("Class", "CHierarchicalPathObjectManager") +
                Tag("PathObjectsPool", Tag("Name", "Door") + Tag("Count", "1") + Tag("Type", "3") +
                                           Tag("MaxLinkedEdges", "64")));
  // The characters' perception: distance, line of sight, hostility by team
  // side and sight (the visual cone, then the stored line of sight, so the
  // line of sight comes before it), kept up to date by the manager's task.
  DataNodes definitions, references;
  for (const auto& info : {std::make_pair("Dist", "CDistanceEntityInfo"), std::make_pair("Vis", "CVisibilityEntityInfo"),
                           std::make_pair("Host", "CHostilityEntityInfo"), std::make_pair("Sight", "CSightEntityInfo")}) {
    definitions = definitions + Named("EntityInfo", info.first,
                                      Tag("Class", info.second) + Tag("ComputeWith", "AICharacterProfile"));
    references = references + Tag("EntityInfo", Tag("Name", info.first));
  }
  const DataNodes infos = Named(
      "Service", "Infos",
      Tag("Class", "CEntityInfoManager") + Tag("EntityInfos", definitions) +
          Tag("Profiles", Named("Profile", "AICharacterProfile", Tag("MaxCount", "34") + Tag("EntityInfos", references))));
  // The path-object manager before the graph manager, which looks it up.
  return Tag("Services", doors + hier + Named("Service", "Gaps", Tag("Class", "CGapManager")) +
                             Named("Service", "Locks", Tag("Class", "CPointLockManager")) +
                             Named("Service", "Layers", Tag("Class", "CAiMeshLayerManager")) + infos +
                             PathFinder("path") + PathFinder("reach"));
}

// The six agents of the character's brain; the reachability goto last.
DataNodes Agents() {
  return Tag("Agents",
             Agent("goto", "CHierarchicalGotoAgent") +
                 Agent("follow", "CHierarchicalFollowAgent") +
                 Agent("wander", "CHierarchicalWanderAgent", Tag("TraversalConfig", "wander") + Tag("AperiodicTask", "Search")) +
                 Agent("flee", "CHierarchicalFleeAgent",
                       Tag("TraversalConfig", "flee") + Tag("AperiodicTask", "Search") +
                           Tag("CheckSafetyTask", "Check") + Tag("MaxDangerousEntities", "1")) +
                 Agent("hide", "CHierarchicalHideAgent",
                       Tag("TraversalConfig", "hide") + Tag("AperiodicTask", "Search") +
                           Tag("CheckIfHiddenTask", "Check") + Tag("MaxDangerousEntities", "1") +
                           Tag("MaxDangerousPoints", "1")) +
                 Agent("reachgoto", "CHierarchicalGotoAgent"));
}

// Before the services: the path-object manager makes its pool's objects
// from their definition.
DataNodes Entities() {
  return Tag("Entities", Named("Entity", "AICharacter",
                               Tag("Class", "WayfindNPCEntity") + Tag("ActionClass", "WayfindNPCAction") +
                                   Tag("Profile", "AICharacterProfile") + Tag("Brain", "npc")) +
                             Named("Entity", "AIFakeTarget", Tag("Class", "WayfindPivotEntity")) +
                             Named("Entity", "Door", Tag("Class", "WayfindStaticPathObject")));
}

DataNodes Brains() {
  DataNodes agents;
  for (const char* agent : {"goto", "follow", "wander", "flee", "hide", "reachgoto"}) agents = agents + Tag("Agent", agent);
  return Tag("Brains", Named("Brain", "npc",
                             Tag("Class", "WayfindNPCBrain") + Tag("Service", "path") + Tag("Service", "reach") + agents));
}

}  // namespace

std::string SampleAIAssetBytes(int concreteSlotKb) {
  DataNodes globals;
  for (const char* service : {"Doors", "Gaps", "Locks", "Layers", "Infos", "Hier"})
    globals = globals + Tag("Service", service);
  // The time manager runs on its cost estimates, not the machine's clock:
  // on a fixed frame clock the characters do the same in every run.
  const DataNodes world =
      Tag("World", Tag("OneMeter", "1") + Tag("Tpf", "0") + Tag("MaxEntity", "64") +
                       Tag("TimeMgt", Tag("DeterministicMode", "true") + Task("Search") + Task("Check") + Task("Trav") +
                                              Task("CEntityInfoManager::Update")) +
                       Entities() +
                       Services(kSampleAIDatabasePath, concreteSlotKb) + Agents() + Tag("GlobalServices", globals) + Brains());
  return KsBigFileWriter::Write(world[0]);
}
