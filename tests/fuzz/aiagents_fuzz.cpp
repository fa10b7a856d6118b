// The agents' configuration as it comes from a level's cooked "KS BIG
// FILE": any bytes load into a tree (or nothing); its "Traversals" children
// become traversal pools of the fixture world's graph manager (a 12 x 12
// grid graph with a wall, its point locks, perception and a path way), and
// its "Brain" branch configures a brain with its services and agents.
// Every agent that initialises gets a danger (an entity and a point) or a
// target and the brain runs 100 frames with each agent thinking in turn.
// Its "Traversal" children configure hierarchical traversals of the class
// they name, each with its "HandleStrategy"; every one that initialises
// searches a generated database of 2 x 2 sectors (held in memory) from the
// walker's node, with the danger as its danger, for at most 30 frames, and
// is destroyed again. Nothing may crash, a frame after the first allocates
// nothing, a search allocates nothing and, without a task of its own,
// never steps; every borrowed traversal is back in its pool and every
// graph handle back in the database at the end, and everything goes back
// to the host.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>

#include "kernel/ai/wayfind/agents/fleeagent.h"
#include "kernel/ai/wayfind/agents/followagent.h"
#include "kernel/ai/wayfind/agents/gotoagent.h"
#include "kernel/ai/wayfind/agents/hideagent.h"
#include "kernel/ai/wayfind/agents/shootagent.h"
#include "kernel/ai/wayfind/data/data.h"
#include "kernel/ai/wayfind/data/xmldatareader.h"
#include "kernel/ai/wayfind/entities/action.h"
#include "kernel/ai/wayfind/entities/brain.h"
#include "kernel/ai/wayfind/entities/entity.h"
#include "kernel/ai/wayfind/hierarchical/edgetraversals.h"
#include "kernel/ai/wayfind/hierarchical/graphcontext.h"
#include "kernel/ai/wayfind/hierarchical/handlestrategies.h"
#include "kernel/ai/wayfind/hierarchical/hierarchicalgraphmanager.h"
#include "kernel/ai/wayfind/hierarchical/hierarchicaltraversal.h"
#include "kernel/ai/wayfind/hierarchical/hierarchicalwander.h"
#include "kernel/ai/wayfind/hierarchical/placetraversals.h"
#include "kernel/ai/wayfind/kernel/angles.h"
#include "kernel/ai/wayfind/kernel/classrecords.h"
#include "kernel/ai/wayfind/kernel/wayfind.h"
#include "kernel/ai/wayfind/kernel/world.h"
#include "kernel/ai/wayfind/pathfinding/graphmanager.h"
#include "kernel/ai/wayfind/perception/actionattributes.h"
#include "kernel/ai/wayfind/perception/entityattributes.h"
#include "kernel/ai/wayfind/skeleton/bigfiledatareader.h"
#include "tests/fuzz/aimemoryhost.h"
#include "tests/fuzz/fuzzsupport.h"
#include "tests/support/hierdatabasewriter.h"
#include "tests/support/ksbigfilewriter.h"
#include "tests/support/pathwaywriter.h"
#include "tests/support/spatialgraphwriter.h"

namespace {

// GetClass hands out the addresses of these records. LLVMFuzzerInitialize registers them under the
// names that entity definitions later ask for.
Nav::CEntityClass g_aiagentsEntityRecord;
Nav::CActionClass g_aiagentsActionRecord;
Nav::CBrainClass g_aiagentsBrainRecord;

class AiagentsEntity : public Nav::CEntity {
public:
  AiagentsEntity(const char* name, void* userData) : CEntity(name, userData) {
    CreateAttribute(&Nav::g_CEntityWidthRecord);
    // Derives the facing direction from the angles, so the two agree from the start.
    Nav::AnglesToDirection(m_angles, m_front);
  }
  const Nav::CEntityClass* GetClass() const override { return &g_aiagentsEntityRecord; }
  // There is no outside game object to copy from; the position changes only through Put.
  bool UpdateState() override { return true; }
  void Put(const Nav::CVector& position) { m_position = position; }
};

class AiagentsAction : public Nav::CAction {
public:
  // The attributes are created with the action, ahead of the frames in which allocations are
  // counted.
  AiagentsAction() {
    CreateAttribute(&Nav::g_CActionRotateRecord);
    CreateAttribute(&Nav::g_CActionSpeedRecord);
    CreateAttribute(&Nav::g_CActionShootRecord);
  }
  const Nav::CActionClass* GetClass() const override { return &g_aiagentsActionRecord; }
  // What the agents decide is not carried out. RunAiagentsFrames moves the walker on a fixed
  // course instead, so its path does not depend on the input.
  void Apply(Nav::CEntity*) override {}
};

// Thinks with every agent in turn.
class AiagentsBrain : public Nav::CBrain {
public:
  AiagentsBrain(Nav::CEntity* entity, Nav::CActionClass* actionClass) : CBrain(entity, actionClass) {}
  const Nav::CBrainClass* GetClass() const override { return &g_aiagentsBrainRecord; }
  // Every valid agent runs, with no choice between them, so one frame exercises all the configured
  // kinds together.
  int32_t Think() override {
    for (int32_t i = 0; i < GetAgentCount(); ++i) {
      Nav::CAgent* agent = GetAgentAt(i);
      if (agent->IsValid()) agent->Think();
    }
    return 0;
  }
};

// The names in here are shared with other code: the seeds refer to the graph grid, the path way
// way and the task Trav, and the three data paths must match the in-memory files that
// LLVMFuzzerInitialize fills. A name changed on one side only no longer resolves.
std::string AiagentsWorldXml() {
  return "<World><OneMeter>1</OneMeter><Tpf>5</Tpf><MaxEntity>4</MaxEntity><TimeMgt>"
         "<Aperiodic Name=\"CPathFinder::FindNextMove::ASTAR\"/>"
         "<Aperiodic Name=\"CHideAgent::SearchHidingPlaces\"><Priority>1</Priority><MaxCall>4</MaxCall></Aperiodic>"
         "<Aperiodic Name=\"CFleeAgent::ComputeDestination\"><Priority>1</Priority><MaxCall>4</MaxCall>"
         "</Aperiodic>"
         "<Periodic Name=\"CPathFinder::FindNextMove::NewSubGoal\"><Period>0</Period></Periodic>"
         "<Periodic Name=\"CPathFinder::FindNextMove::Goto\"><Period>0</Period></Periodic>"
         "<Periodic Name=\"CFleeAgent::CheckDangerVisible\"><Period>200</Period></Periodic>"
         "<Aperiodic Name=\"CFollowAgent::ComputeRealDestination\"><Priority>1</Priority><MaxCall>4</MaxCall>"
         "</Aperiodic>"
         "<Aperiodic Name=\"CShootAgent::CanFire\"><Priority>1</Priority><MaxCall>4</MaxCall></Aperiodic>"
         "<Aperiodic Name=\"CShootAgent::FindValidSideStep\"><Priority>1</Priority><MaxCall>4</MaxCall>"
         "</Aperiodic>"
         "<Aperiodic Name=\"CEntityInfoManager::Update\"><Priority>1</Priority><MaxCall>4</MaxCall></Aperiodic>"
         "<Aperiodic Name=\"Trav\"><Priority>1</Priority><MaxCall>8</MaxCall></Aperiodic>"
         "</TimeMgt><Services><Service Name=\"Hier\"><Class>CHierarchicalGraphManager</Class><Databases><Database>db"
         "<Path>hier.bin</Path></Database></Databases></Service><Service Name=\"Graphs\"><Class>CGraphManager</Class><AstarMemory>400</AstarMemory>"
         "<Graph>grid<RawData>grid.bin</RawData></Graph></Service>"
         "<Service Name=\"Locks\"><Class>CPointLockManager</Class></Service>"
         "<Service Name=\"Perception\"><Class>CEntityInfoManager</Class><EntityInfos/><Profiles/></Service>"
         "<Service Name=\"Ways\"><Class>CPathWayManager</Class><PathWay Name=\"way\"><RawData>way.pw</RawData>"
         "</PathWay></Service></Services>"
         "<GlobalServices><Service>Locks</Service><Service>Graphs</Service><Service>Perception</Service>"
         "<Service>Ways</Service><Service>Hier</Service></GlobalServices></World>";
}

// The line of sight is blocked by the wall at x = 6 (z below 9).
bool AiagentsLineOfSight(const Nav::CPointWrapper& from, const Nav::CPointWrapper& to, int, float, Nav::CEntity*) {
  const Nav::CVector a = from.GetPoint();
  const Nav::CVector b = to.GetPoint();
  // Two points on the same side of x = 6 never cross the wall.
  if ((a.x < 6.0f) == (b.x < 6.0f)) return false;
  // The divisor cannot be zero here, since the points lie on different sides of 6. From (3, 0, 3)
  // to (10, 0, 2), t = 3 / 7 and the crossing is at z = 2.57, below 9, so the result is true.
  const float t = (6.0f - a.x) / (b.x - a.x);
  return a.z + t * (b.z - a.z) < 9.0f;
}

// Adds up the instances waiting in every pool. Taken before and after a brain's life, equal sums
// show that what was borrowed came back.
uint32_t AiagentsIdleTraversals(Nav::CGraphManager* manager) {
  uint32_t idle = 0;
  for (uint32_t i = 0; i < manager->GetTraversalPoolCount(); ++i) idle += manager->GetTraversalPool(i)->instances.GetCount();
  return idle;
}

// Agents are told apart by the address of their class record, which is what makes each static_cast
// valid. Kinds without a branch, such as the path way agent, run with their configuration alone.
void GiveAiagentsDangers(Nav::CBrain* brain, Nav::CEntity* danger) {
  for (int32_t i = 0; i < brain->GetAgentCount(); ++i) {
    Nav::CAgent* agent = brain->GetAgentAt(i);
    const Nav::CAgentClass* record = agent->GetClass();
    if (record == &Nav::g_CHideAgentRecord) {
      Nav::CHideAgent* hide = static_cast<Nav::CHideAgent*>(agent);
      // An agent must refuse its own entity as a danger.
      FUZZ_CHECK(!hide->AddDangerousEntity(brain->GetEntity()));
      hide->AddDangerousEntity(danger);
      hide->AddDangerousPoint(Nav::CVector(2, 0, 2));
    } else if (record == &Nav::g_CFleeAgentRecord) {
      Nav::CFleeAgent* flee = static_cast<Nav::CFleeAgent*>(agent);
      FUZZ_CHECK(!flee->AddDangerousEntity(brain->GetEntity()));
      flee->AddDangerousEntity(danger);
      flee->AddDangerousPoint(Nav::CVector(2, 0, 2), 4.0f);
    } else if (record == &Nav::g_CGotoAgentRecord) {
      // The goal lies beyond the wall at x = 6 from the walker's start at (3, 0, 3), so a straight
      // line will not do.
      static_cast<Nav::CGotoAgent*>(agent)->SetDestination(Nav::CVector(10, 0, 2));
    } else if (record == &Nav::g_CFollowAgentRecord) {
      static_cast<Nav::CFollowAgent*>(agent)->SetTargetEntity(danger);
    } else if (record == &Nav::g_CShootAgentRecord) {
      // Reset at the end of Init forgot the target of its key.
      Nav::CShootAgent* shoot = static_cast<Nav::CShootAgent*>(agent);
      FUZZ_CHECK(shoot->GetTargetEntity() == nullptr);
      shoot->SetTargetEntity(danger);
    }
  }
}

// Runs 10 seconds of world time in steps of 0.1. The walker has to be in the world already, and
// the brain initialised.
void RunAiagentsFrames(Nav::CWorld* world, Nav::CBrain* brain, AiagentsEntity* entity) {
  for (int frame = 0; frame < 100; ++frame) {
    Wayfind::UpdateWorld(world, 0.1f);
    Wayfind::SetCurrentWorld(world);
    // Sampled after the world's own update, so the check below covers only the brain's Update and
    // Think.
    const int64_t allocations = g_aiFuzzAllocations;
    brain->Update();
    // Every seventh frame (6, 13, 20 and so on) updates the brain without thinking, so agents also
    // meet a gap between their turns.
    if (frame % 7 != 6) brain->Think();
    // The first frame may still set up memory; from the second on, not one allocation is accepted.
    if (frame > 0) FUZZ_CHECK(g_aiFuzzAllocations == allocations);
    const Nav::CVector at = entity->GetPosition();
    // Ten steps right, then ten back, while z creeps up: from (3, 0, 3) the walker swings between
    // x = 3 and 4 and ends near z = 8, staying left of the wall throughout.
    entity->Put(Nav::CVector(at.x + (frame % 20 < 10 ? 0.1f : -0.1f), 0, at.z + 0.05f));
  }
}

// The danger entity and a point as the dangers of hiding and fleeing.
class AiagentsDangers : public Nav::IHierarchicalDangerSource {
public:
  // Keeps only the pointer; the entity belongs to the caller and must outlive this object.
  explicit AiagentsDangers(Nav::CEntity* danger) : m_danger(danger) {}
  // There is a single entry, at index 0, and any other index answers false with the outputs
  // untouched.
  bool ReadDangerousEntity(int32_t index, Nav::CEntity** entity, float* squaredRadius) const override {
    if (index != 0) return false;
    *entity = m_danger;
    // The radius is optional and given squared: 4 stands for a distance of 2, and the point below
    // uses 9 for 3.
    if (squaredRadius) *squaredRadius = 4.0f;
    return true;
  }
  bool ReadDangerousPoint(int32_t index, Nav::CVector* point, float* squaredRadius) const override {
    if (index != 0) return false;
    *point = Nav::CVector(8, 0, 2);
    if (squaredRadius) *squaredRadius = 9.0f;
    return true;
  }

private:
  Nav::CEntity* m_danger;
};

// The generated database, ready, with every sector held by one chain.
Nav::CHierarchicalGraphManagerContext* LoadAiagentsDatabase(Nav::CWorld* world, Nav::CGraphHandle** chain) {
  // The service is looked up by its class record, which is what allows the cast. It exists because
  // the world's XML lists Hier among the global services.
  auto* manager = static_cast<Nav::CHierarchicalGraphManager*>(world->GetService(&Nav::g_CHierarchicalGraphManagerRecord));
  FUZZ_CHECK(manager != nullptr);
  // The XML names a single database, so index 0 is the only one needed.
  Nav::CHierarchicalGraphManagerContext* context = manager->GetContextAt(0);
  // Each round lets the stream host work before the manager looks at the results. The limit of 8
  // turns a load that never finishes into a failed check instead of a hang.
  for (int i = 0; i < 8 && context && context->IsLoading(); ++i) {
    HierStreamHost::Pump();
    manager->Update();
  }
  FUZZ_CHECK(context && context->IsReady());
  context->BeginHandleGroup();
  // Ids 1 to 4 are the 2 x 2 sectors. Each call overwrites the chain pointer, and the surrounding
  // group ties the four handles together so that the last one returned stands for them all.
  for (uint32_t id = 1; id <= 4; ++id) *chain = context->CreateGraphHandle(id, 2, 0.0f, false);
  context->EndHandleGroup();
  // The graphs behind the handles arrive over several rounds too, this time driven through the
  // context. A null chain skips the loop and fails the check after it.
  for (int i = 0; i < 40 && *chain && !context->IsGraphReady(*chain); ++i) {
    HierStreamHost::Pump();
    context->MainUpdate();
  }
  FUZZ_CHECK(*chain && context->IsGraphReady(*chain));
  return context;
}

// Frames of the world in which update() runs the search; true once it
// ends. The updates allocate nothing.
template <class Update>
bool RunAiagentsSearch(Nav::CWorld* world, Update update) {
  // Running out of frames is a normal outcome reported as false; the callers decide whether it was
  // allowed.
  for (int frame = 0; frame < 30; ++frame) {
    Wayfind::UpdateWorld(world, 0.1f);
    Wayfind::SetCurrentWorld(world);
    // Taken after the world's update for the same reason as in RunAiagentsFrames: only the search
    // itself is held to zero allocations.
    const int64_t allocations = g_aiFuzzAllocations;
    const bool ended = update();
    FUZZ_CHECK(g_aiFuzzAllocations == allocations);
    if (ended) return true;
  }
  return false;
}

// The path to the node, read back node by node.
void CheckAiagentsPath(Nav::CHierarchicalAstarTraversal* traversal, int32_t node) {
  uint32_t count = 0;
  const int32_t code = traversal->ExtractPath(node, &count);
  // The two constants are the ends of the range of result codes, so anything outside them is a
  // broken result.
  FUZZ_CHECK(code >= Nav::CHierarchicalAstarTraversal::kPathAbsent &&
             code <= Nav::CHierarchicalAstarTraversal::kPathBufferTooSmall);
  // Only a complete or a blocked path goes on to the node checks. An absent path, or one too long
  // for the extraction buffer, is acceptable and ends here.
  if (code != Nav::CHierarchicalAstarTraversal::kPathComplete && code != Nav::CHierarchicalAstarTraversal::kPathBlocked)
    return;
  FUZZ_CHECK(count >= 1 && count <= traversal->GetExtractionBufferSize());
  Nav::CHierarchicalPathEntry entry;
  // Each entry has to repeat the code that the extraction itself gave.
  for (uint32_t i = 0; i < count; ++i) FUZZ_CHECK(traversal->GetPathNode(&entry, i) == code);
  // Entry 0 is tied to the head of the closed list, whichever node the path was asked for.
  FUZZ_CHECK(traversal->GetPathNode(&entry, 0) == code && entry.nodeId == traversal->GetClosedList()->GetHead()->value.entry.nodeId);
}

// An A* search from node 7 (2.5, 0, 2.5) over the database's box.
void RunAiagentsAstar(Nav::CWorld* world, Nav::CHierarchicalAstarTraversal* traversal,
                      Nav::CHierarchicalGraphManagerContext* context, AiagentsEntity* walker, AiagentsEntity* danger) {
  const Nav::CHierarchicalTraversalClass* record = traversal->GetClass();
  // Hiding and fleeing are the two classes that look for a place away from dangers. They alone
  // take a danger source and can give a result through GetResult.
  const bool place =
      record == &Nav::g_CHierarchicalHidingTraversalRecord || record == &Nav::g_CHierarchicalFleeingTraversalRecord;
  AiagentsDangers dangers(danger);
  Nav::CHierarchicalWanderBias bias;
  // The traversal is set up completely before Start: context, entity, dangers or bias, and the
  // start node.
  traversal->Restart();
  traversal->SetContext(context);
  traversal->SetEntity(walker);
  if (place) static_cast<Nav::CHierarchicalPlaceTraversal*>(traversal)->SetDangerSource(&dangers);
  if (record == &Nav::g_CHierarchicalWanderTraversalRecord) {
    // Bias and traversal need each other, so both links are made: the bias reads its traversal,
    // and the traversal is given the bias.
    bias.SetTraversal(static_cast<Nav::CHierarchicalWanderTraversal*>(traversal));
    static_cast<Nav::CHierarchicalWanderTraversal*>(traversal)->SetDirectional(true);
    traversal->SetBias(&bias);
  }
  traversal->SetStartNode(7, nullptr);
  // The box runs from -1 to 11 in x and z. A configuration may be such that Start refuses; that is
  // a valid end, with no search to check.
  if (!traversal->Start(Nav::CVector(-1, -1, -1), Nav::CVector(11, 1, 11), 1, 0)) return;
  const bool ended = RunAiagentsSearch(world, [traversal]() { return traversal->Run(); });
  // A search gets its turns from its aperiodic task. With a negative task number it has none, so
  // ending within the 30 frames would mean it stepped anyway.
  if (traversal->GetAperiodicTask() < 0) FUZZ_CHECK(!ended);
  int32_t node = -1;
  Nav::CVector position;
  // A place search can end without having found anything, in which case there is no path to check.
  if (ended && place && static_cast<Nav::CHierarchicalPlaceTraversal*>(traversal)->GetResult(&node, &position))
    CheckAiagentsPath(traversal, node);
  // The plain search has no result of its own to ask for, so the path to the closed list's head is
  // checked, provided the list is not empty.
  if (ended && record == &Nav::g_CHierarchicalAstarTraversalRecord && traversal->GetClosedList()->GetHead())
    CheckAiagentsPath(traversal, traversal->GetClosedList()->GetHead()->value.entry.nodeId);
  traversal->Stop();
  // The bias lives on this function's stack while the traversal belongs to the caller, so the link
  // is cut before returning.
  traversal->SetBias(nullptr);
}

// A hide-and-shoot search against the danger entity, seeded with the two
// edges leaving node 7 upwards and to the right.
void RunAiagentsHideAndShoot(Nav::CWorld* world, Nav::CHierarchicalHideAndShootTraversal* traversal,
                             Nav::CHierarchicalGraphManagerContext* context, AiagentsEntity* walker,
                             AiagentsEntity* danger) {
  traversal->SetContext(context);
  traversal->SetUserEntity(walker);
  traversal->AddDangerousEntity(danger);
  // Nodes are numbered 5 apart upwards and 1 apart to the right, which makes 12 and 8 the
  // neighbours of 7, both 2.5 away.
  traversal->AddEdge(7, 12, 2.5f);
  traversal->AddEdge(7, 8, 2.5f);
  if (!traversal->Start(Nav::CVector(-1, -1, -1), Nav::CVector(11, 1, 11), 1, 0)) return;
  const bool ended = RunAiagentsSearch(world, [traversal, walker]() {
    // The edges are brought up to date for the walker in each frame before asking for the outcome.
    // The search counts as over only when it is both final and ended.
    traversal->UpdateEdgesForEntity(walker);
    return traversal->IsFinal() && traversal->IsEnded();
  });
  // The same rule as for the A* searches: no task, no steps.
  if (traversal->GetAperiodicTask() < 0) FUZZ_CHECK(!ended);
  // The next edge to handle cannot lie past those stored, nor can those stored exceed the
  // configured room.
  FUZZ_CHECK(traversal->GetNext() <= traversal->GetCount() && traversal->GetCount() <= traversal->GetMaxEdgeCount());
  traversal->Stop();
}

// Every "Traversal" child: an instance of its class configured by it,
// searching the database when it initialises.
void RunAiagentsTraversals(Nav::CData* root, Nav::CWorld* world, AiagentsEntity* walker, AiagentsEntity* danger) {
  Nav::CGraphHandle* chain = nullptr;
  // The database is loaded even when the input gave no tree, so loading and releasing it are
  // exercised by every input.
  Nav::CHierarchicalGraphManagerContext* context = LoadAiagentsDatabase(world, &chain);
  // Counted while the chain is held, so its handles are part of the baseline and only those taken
  // by a traversal can make a difference.
  const uint32_t freeHandles = context->CountFreeHandles();
  for (uint32_t i = 0; root && i < root->GetChildCount(); ++i) {
    Nav::CData* node = root->GetChild(i);
    // The root's other children, among them the Traversals and Brain branches, are handled
    // elsewhere.
    if (!Nav::KeysEqual(node->GetKey(), "Traversal")) continue;
    const char* className = node->GetChildValue("Class");
    // The class name comes from the input. An absent name, an unknown one or a class without a
    // factory leaves nothing to create, and the child is skipped.
    const auto* record = className ? Nav::CHierarchicalTraversalClass::FindByName(className) : nullptr;
    Nav::CHierarchicalGraphTraversal* traversal = record && record->GetFactory() ? record->GetFactory()() : nullptr;
    if (!traversal) continue;
    // A refused configuration is not an error, but the object is still deleted and the handle
    // count still checked.
    if (traversal->Init(node)) {
      FUZZ_CHECK(traversal->GetStrategy() != nullptr);
      // Hide-and-shoot has its own interface. The other branch casts to the A* base, so a newly
      // registered class that does not derive from it needs a branch of its own here.
      if (traversal->GetClass() == &Nav::g_CHierarchicalHideAndShootTraversalRecord)
        RunAiagentsHideAndShoot(world, static_cast<Nav::CHierarchicalHideAndShootTraversal*>(traversal), context, walker,
                                danger);
      else
        RunAiagentsAstar(world, static_cast<Nav::CHierarchicalAstarTraversal*>(traversal), context, walker, danger);
    }
    delete traversal;
    // Checked after each traversal and not once at the end, so a lost handle points to the child
    // that lost it.
    FUZZ_CHECK(context->CountFreeHandles() == freeHandles);
  }
  // Held until now so that the sectors stayed loaded for all the searches.
  context->ReleaseGraphHandle(chain);
}

// Writes starting inputs that reach deep into the loaders: a few valid configurations and some
// with values out of range.
void WriteAiagentsSeeds(const char* folder) {
  typedef KsBigFileWriter W;
  // The names hide and flee are what the agents' TraversalConfig values refer to, so pools and
  // brain have to agree on them.
  const W::Node pools = W::Branch(
      "", "Traversals",
      {W::Branch("hide", "Traversal",
                 {W::Leaf("Class", "CHidingTraversal"), W::Leaf("InstanceCount", "1"),
                  W::Leaf("AperiodicTask", "CHideAgent::SearchHidingPlaces"), W::Leaf("MaxEdgeCount", "60"),
                  W::Leaf("MaxDistance", "12")}),
       W::Branch("flee", "Traversal",
                 {W::Leaf("Class", "CFleeingTraversal"), W::Leaf("InstanceCount", "2"),
                  W::Leaf("TraversalAstarMemory", "200"), W::Leaf("MaxCost", "40")})});
  // A valid brain: one path finder on the world's grid, followed by agents that go, hide and flee.
  const W::Node brain = W::Branch(
      "", "Brain",
      {W::Branch("", "Service", {W::Leaf("Class", "CPathFinder"), W::Leaf("Graph", "grid"), W::Leaf("DisableDA", "yes")}),
       W::Branch("", "Agent", {W::Leaf("Class", "CGotoAgent"), W::Leaf("Speed", "2")}),
       W::Branch("", "Agent",
                 {W::Leaf("Class", "CHideAgent"), W::Leaf("TraversalConfig", "hide"), W::Leaf("Graph", "grid"),
                  W::Leaf("MaxDangerousPoints", "2"), W::Leaf("Speed", "3")}),
       W::Branch("", "Agent",
                 {W::Leaf("Class", "CFleeAgent"), W::Leaf("TraversalConfig", "flee"), W::Leaf("Graph", "grid"),
                  W::Leaf("DangerRadius", "8"), W::Leaf("StopWhenHidden", "no"),
                  W::Leaf("ComputeDestInterval", "0.5")})});
  // Negative limits for dangers, to take the agents' initialisation down its refusing paths.
  const W::Node refused = W::Branch(
      "", "Brain",
      {W::Branch("", "Service", {W::Leaf("Class", "CPathFinder"), W::Leaf("Graph", "grid")}),
       W::Branch("", "Agent", {W::Leaf("Class", "CHideAgent"), W::Leaf("TraversalConfig", "hide"),
                               W::Leaf("MaxDangerousEntities", "-4")}),
       W::Branch("", "Agent", {W::Leaf("Class", "CFleeAgent"), W::Leaf("TraversalConfig", "flee"),
                               W::Leaf("MaxDangerousPoints", "-1")})});
  // Pools under the same names as the valid ones, but with a negative edge count and very little
  // search memory, so that any brain above can be paired with them.
  const W::Node negativePools = W::Branch(
      "", "Traversals",
      {W::Branch("hide", "Traversal", {W::Leaf("Class", "CHidingTraversal"), W::Leaf("MaxEdgeCount", "-5")}),
       W::Branch("flee", "Traversal", {W::Leaf("Class", "CFleeingTraversal"), W::Leaf("TraversalAstarMemory", "3")})});
  // The agents that need no pool. Their target danger is the name LLVMFuzzerTestOneInput gives the
  // second entity, and way is the path way in the world's XML.
  const W::Node others = W::Branch(
      "", "Brain",
      {W::Branch("", "Service", {W::Leaf("Class", "CPathFinder"), W::Leaf("Graph", "grid"), W::Leaf("DisableDA", "yes")}),
       W::Branch("", "Agent",
                 {W::Leaf("Class", "CFollowAgent"), W::Leaf("TargetEntity", "danger"), W::Leaf("DistFromEntity", "2"),
                  W::Leaf("AngleFromEntity", "90"), W::Leaf("MinimalImportantMove", "0.5")}),
       W::Branch("", "Agent",
                 {W::Leaf("Class", "CWanderAgent"), W::Leaf("Graph", "grid"), W::Leaf("NextDestRadius", "4"),
                  W::Leaf("NextDestNbPoints", "3"), W::Leaf("NextDestAngle", "60")}),
       W::Branch("", "Agent",
                 {W::Leaf("Class", "CShootAgent"), W::Leaf("TargetEntity", "danger"), W::Leaf("GunRange", "6"),
                  W::Leaf("DangerousConeAngle", "10"), W::Leaf("MaxInaccuracy", "3"),
                  W::Leaf("NumTestedSideSteps", "6"), W::Leaf("MaxHandledAllies", "2"), W::Leaf("SideStepSize", "1")}),
       W::Branch("", "Agent",
                 {W::Leaf("Class", "CPathWayAgent"), W::Leaf("PathWayName", "way"), W::Leaf("WalkSpeed", "2"),
                  W::Leaf("RunSpeed", "4"), W::Leaf("StartingPointIndex", "1")})});
  // Builds a strategy from its class and one further leaf, which may be a key made up for the
  // seed, such as _Note.
  auto strategy = [](const char* name, const W::Node& extra) {
    return W::Branch("", "HandleStrategy", {W::Leaf("Class", name), extra});
  };
  // Nine traversals directly under the root, where RunAiagentsTraversals looks for them. Between
  // them they name five classes and four strategies. Some use the world's task Trav, while others
  // name an unlisted task or none, so both sides of the rule that a search without a task never
  // steps are met.
  const W::Node traversals = W::Branch(
      "", "Root",
      {W::Branch("", "Traversal",
                 {W::Leaf("Class", "CHierarchicalHidingTraversal"), W::Leaf("TraversalAstarMemory", "64"),
                  W::Leaf("ExtractionBufferSize", "16"), W::Leaf("MaxDistance", "20"), W::Leaf("AperiodicTask", "Trav"),
                  strategy("CHierarchicalSimpleHandleStrategy", W::Leaf("MaxGraphCount", "8"))}),
       W::Branch("", "Traversal",
                 {W::Leaf("Class", "CHierarchicalAstarTraversal"), W::Leaf("TraversalAstarMemory", "64"),
                  W::Leaf("MaxDistance", "4"), W::Leaf("AperiodicTask", "x"),
                  strategy("CHierarchicalSimpleHandleStrategy", W::Leaf("MaxGraphCount", "4"))}),
       W::Branch("", "Traversal",
                 {W::Leaf("Class", "CHierarchicalAstarTraversal"), W::Leaf("TraversalAstarMemory", "4"),
                  W::Leaf("ExtractionBufferSize", "2"), W::Leaf("MaxCost", "6"), W::Leaf("AperiodicTask", "Trav"),
                  strategy("CHierarchicalIncreasingHandleStrategy", W::Leaf("MaxGraphCount", "4"))}),
       W::Branch("", "Traversal",
                 {W::Leaf("Class", "CHierarchicalWanderTraversal"), W::Leaf("TraversalAstarMemory", "32"),
                  W::Leaf("WanderDistance", "1e30"), W::Leaf("WanderPropagationAngle", "120"),
                  W::Leaf("AperiodicTask", "Trav"),
                  strategy("CHierarchicalIncreasingHandleStrategy", W::Leaf("_Note", "x"))}),
       W::Branch("", "Traversal",
                 {W::Leaf("Class", "CHierarchicalWanderTraversal"), W::Leaf("TraversalAstarMemory", "64"),
                  W::Leaf("WanderDistance", "3"), W::Leaf("AperiodicTask", "Trav"),
                  strategy("CHierarchicalSimpleHandleStrategy", W::Leaf("MaxGraphCount", "4"))}),
       W::Branch("", "Traversal",
                 {W::Leaf("Class", "CHierarchicalFleeingTraversal"), W::Leaf("TraversalAstarMemory", "-1"),
                  strategy("CHierarchicalOpportunisticHandleStrategy", W::Leaf("MinHandleValidity", "2"))}),
       W::Branch("", "Traversal",
                 {W::Leaf("Class", "CHierarchicalFleeingTraversal"), W::Leaf("TraversalAstarMemory", "64"),
                  W::Leaf("MaxDistance", "8"), W::Leaf("AperiodicTask", "Trav"),
                  strategy("CHierarchicalOpportunisticHandleStrategy", W::Leaf("MinHandleValidity", "2"))}),
       W::Branch("", "Traversal",
                 {W::Leaf("Class", "CHierarchicalHideAndShootTraversal"), W::Leaf("MaxEdgeCount", "64"),
                  W::Leaf("MaxDangerousPoints", "4"), W::Leaf("MaxDangerousEntities", "-1"),
                  W::Leaf("OneSideOnly", "yes"), strategy("CHierarchicalFlatHandleStrategy", W::Leaf("X", "1"))}),
       W::Branch("", "Traversal",
                 {W::Leaf("Class", "CHierarchicalHideAndShootTraversal"), W::Leaf("MaxEdgeCount", "48"),
                  W::Leaf("MaxDistance", "6"), W::Leaf("AperiodicTask", "Trav"),
                  strategy("CHierarchicalSimpleHandleStrategy", W::Leaf("MaxGraphCount", "4"))})});
  // The pieces are combined into whole files. The small-memory seed joins the poor pools to the
  // valid brain, so that good agents meet bad pools.
  const struct {
    const char* name;
    std::string bytes;
  } seeds[] = {{"traversals.bin", W::Write(traversals)},{"full.bin", W::Write(W::Branch("", "Root", {pools, brain}))},
               {"others.bin", W::Write(W::Branch("", "Root", {others}))},
               {"refused.bin", W::Write(W::Branch("", "Root", {negativePools, refused}))},
               {"smallmemory.bin", W::Write(W::Branch("", "Root", {negativePools, brain}))}};
  for (const auto& seed : seeds) FuzzWriteSeed(folder, seed.name, seed.bytes);
}

}  // namespace

// VELMAR_FUZZ_WRITE_SEEDS=<folder> makes the program write its seeds there
// and exit.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
  const char* folder = std::getenv("VELMAR_FUZZ_WRITE_SEEDS");
  // An empty value counts as not set.
  if (folder && folder[0]) {
    WriteAiagentsSeeds(folder);
    // Leaves before the kernel is started, as writing the seeds needs none of it.
    std::exit(0);
  }
  FuzzWorkFolder();
  // These files stay in memory for the whole run. Each input opens world.xml afresh, and the world
  // built from it asks for the others by name.
  AiFuzzMemoryFiles()["world.xml"] = AiagentsWorldXml();
  AiFuzzMemoryFiles()["grid.bin"] = AiMemoryWalledGrid();
  AiFuzzMemoryFiles()["way.pw"] = PathWayWriter(2, "way", true)
                                      .Move(1, 2, 0, 2)
                                      .Value(11, 0.5f)
                                      .Move(2, 8, 0, 10)
                                      .Value(12, 90.0f)
                                      .Move(4, 3, 0, 8)
                                      .Value(13, -45.0f)
                                      .End()
                                      .Bytes();
  // The database goes into the stream host's own files, apart from the others, because it is read
  // in pieces while the world runs. The 2 gives 2 x 2 sectors.
  HierStreamHost::Files()["hier.bin"] = WriteHierDatabase(MakeHierSquare(2, 1.3f));
  Wayfind::CParamBlock block = AiMemoryParamBlock();
  // The block has to be complete before Initialise receives it, so the streaming and line-of-sight
  // hooks are put in first.
  HierStreamHost::Install(block);
  block.lineOfSight = AiagentsLineOfSight;
  if (!Wayfind::Initialise(block)) FuzzFail(__FILE__, __LINE__, "the kernel did not start");
  // Has to be in place before the first input loads the world's definition, which is XML.
  AiMemoryXmlReader() = new Nav::CXmlDataReader();
  Nav::RegisterClassRecords();
  // The factory registered here is what makes the cast in MakeAiagentsEntity valid: an entity of
  // this class name is always an AiagentsEntity.
  g_aiagentsEntityRecord.Register(
      "CAiagentsEntity", [](const char* name, void* data) -> Nav::CEntity* { return new AiagentsEntity(name, data); },
      nullptr);
  g_aiagentsActionRecord.Register("CAiagentsAction", []() -> Nav::CAction* { return new AiagentsAction(); }, nullptr);
  g_aiagentsBrainRecord.Register(
      "CAiagentsBrain",
      [](Nav::CEntity* entity, Nav::CActionClass* action) -> Nav::CBrain* { return new AiagentsBrain(entity, action); },
      nullptr, false, false);
  return 0;
}

// Describes the entity in a small tree, as a configuration file would, and creates it through the
// kernel. The tree is local, so it is gone once the entity has been made.
static AiagentsEntity* MakeAiagentsEntity(Nav::CWorld* world, const char* name, const Nav::CVector& at) {
  Nav::CData definition;
  Nav::CData* entityClass = definition.AddChild();
  Nav::CData* actionClass = definition.AddChild();
  // The keys and values are set inside the check itself, so the macro must evaluate its condition
  // in every build.
  FUZZ_CHECK(entityClass && actionClass && entityClass->SetKey("Class") && entityClass->SetValue("CAiagentsEntity") &&
             actionClass->SetKey("ActionClass") && actionClass->SetValue("CAiagentsAction"));
  AiagentsEntity* entity = static_cast<AiagentsEntity*>(Wayfind::CreateEntity(name, &definition, 0, nullptr));
  FUZZ_CHECK(entity != nullptr);
  // Placed before it joins the world, so the world never holds it at its default position.
  entity->Put(at);
  FUZZ_CHECK(Wayfind::AddEntityToWorld(world, entity));
  return entity;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzInputScope scope;
  // The baseline for the leak check at the end. The block that follows makes sure its locals are
  // gone before the count is compared.
  const int64_t before = g_aiFuzzLiveBlocks;
  {
    // Null when the bytes are no tree. The run continues without one: the world, entities and
    // database still go through their whole life.
    Nav::CData* root = AiMemoryLoadBigFileTree(data, size);
    // The loader must close its file on success and failure alike.
    FUZZ_CHECK(g_aiFuzzOpenFiles == 0);
    void* file = AiFuzzMemoryOpen("world.xml", "rb");
    Nav::CWorldDefinition* definition = Wayfind::LoadWorldDefinition(file);
    AiFuzzMemoryClose(file);
    FUZZ_CHECK(definition != nullptr);
    Wayfind::SetCurrentWorld(nullptr);
    Nav::CWorld* world = Wayfind::CreateWorld(definition, 0);
    FUZZ_CHECK(world != nullptr);
    // Needed before the next line, which finds the graph manager through the current world.
    Wayfind::SetCurrentWorld(world);
    Nav::CGraphManager* manager = Nav::CGraphManager::GetWorldGraphManager();
    FUZZ_CHECK(manager != nullptr);
    Nav::CData* pools = root ? root->FindChild("Traversals") : nullptr;
    // Each child is passed on whatever its key; rejecting bad ones is the manager's business.
    for (uint32_t i = 0; pools && i < pools->GetChildCount(); ++i) manager->ReadParam(pools->GetChild(i));
    // Counted once the pools exist and before any agent can borrow from them.
    const uint32_t idle = AiagentsIdleTraversals(manager);

    // Both entities start left of the wall at x = 6, so at first they can see each other.
    AiagentsEntity* walker = MakeAiagentsEntity(world, "walker", Nav::CVector(3, 0, 3));
    AiagentsEntity* danger = MakeAiagentsEntity(world, "danger", Nav::CVector(1, 0, 4));
    // Runs before the brain, so the searches find the walker still at (3, 0, 3).
    RunAiagentsTraversals(root, world, walker, danger);
    AiagentsBrain* brain = new AiagentsBrain(walker, &g_aiagentsActionRecord);
    FUZZ_CHECK(brain != nullptr);
    Nav::CData* brainNode = root ? root->FindChild("Brain") : nullptr;
    // A brain that refuses its configuration gets no frames, but is deleted and checked like any
    // other.
    if (brainNode && brain->Init(brainNode)) {
      GiveAiagentsDangers(brain, danger);
      RunAiagentsFrames(world, brain, walker);
    }
    // Agents may hold borrowed traversals up to their end, so the brain goes before the pools are
    // counted.
    delete brain;
    FUZZ_CHECK(AiagentsIdleTraversals(manager) == idle);
    // Taken down in reverse order: the brain is already gone, then the entities leave the world,
    // then the world goes, then its definition.
    Wayfind::RemoveEntityFromWorld(world, walker);
    Wayfind::DestroyEntity(walker);
    Wayfind::RemoveEntityFromWorld(world, danger);
    Wayfind::DestroyEntity(danger);
    Wayfind::DestroyWorld(world);
    Wayfind::DestroyData(definition);
    // The input's tree goes last, after the pools and agents that were configured from it.
    delete root;
  }
  FUZZ_CHECK(g_aiFuzzOpenFiles == 0);
  // Whatever the input was, every block taken from the host since the start must have been
  // returned.
  FUZZ_CHECK(g_aiFuzzLiveBlocks == before);
  return 0;
}
