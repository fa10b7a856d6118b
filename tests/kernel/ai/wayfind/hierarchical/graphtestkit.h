#pragma once
// A world whose hierarchical graph manager reads generated databases
// through HierStreamHost; reads complete when the test pumps the host.
#include <initializer_list>
#include <string>

#include "kernel/ai/wayfind/hierarchical/graphcontext.h"
#include "kernel/ai/wayfind/hierarchical/hierarchicalgraphmanager.h"
#include "kernel/ai/wayfind/kernel/classrecords.h"
#include "kernel/ai/wayfind/kernel/world.h"
#include "tests/kernel/ai/wayfind/worldtestkit.h"
#include "tests/support/hierarchicaldoubles.h"
#include "tests/support/hierdatabasewriter.h"

class HierarchicalGraphWorldTest : public WayfindWorldTest {
protected:
  void SetUp() override {
    HierStreamHost::Reset();
    WayfindWorldTest::SetUp();
    RegisterHierarchicalTraversalDoubles();
  }
  void TearDown() override {
    WayfindWorldTest::TearDown();
    HierStreamHost::Reset();
  }
  void ChangeBlock(Wayfind::CParamBlock& block) override {
    WayfindWorldTest::ChangeBlock(block);
    HierStreamHost::Install(block);
  }
  // A world whose graph manager reads the given "Databases" and extra keys.
  Nav::CHierarchicalGraphManager* MakeManager(const std::string& keys, const std::string& worldExtra = "") {
    m_world = MakeWorld(WorldXml("<Services><Service Name=\"H\"><Class>CHierarchicalGraphManager</Class>" + keys +
                                 "</Service></Services><GlobalServices><Service>H</Service></GlobalServices>" +
                                 worldExtra));
    if (!m_world) return nullptr;
    Wayfind::SetCurrentWorld(m_world);
    return static_cast<Nav::CHierarchicalGraphManager*>(m_world->GetService(&Nav::g_CHierarchicalGraphManagerRecord));
  }
  // The database as "db.bin" and a ready context over it.
  Nav::CHierarchicalGraphManagerContext* MakeReady(const HierGenDatabase& database, const std::string& keys = "") {
    HierStreamHost::Files()["db.bin"] = WriteHierDatabase(database);
    Nav::CHierarchicalGraphManager* manager =
        MakeManager("<Databases><Database>db<Path>db.bin</Path>" + keys + "</Database></Databases>");
    if (!manager) return nullptr;
    m_manager = manager;
    Nav::CHierarchicalGraphManagerContext* context = manager->GetContext("DB");
    for (int i = 0; i < 8 && context && context->IsLoading(); ++i) {
      HierStreamHost::Pump();
      manager->Update();
    }
    return context;
  }
  // Updates with every read completed between them.
  void Run(Nav::CHierarchicalGraphManagerContext* context, int updates) {
    for (int i = 0; i < updates; ++i) {
      HierStreamHost::Pump();
      context->MainUpdate();
    }
  }
  // One world update (the time manager's date moves on by dt).
  void Step(float dt) {
    Wayfind::UpdateWorld(m_world, dt);
    Wayfind::SetCurrentWorld(m_world);
  }
  Nav::CBaseSlot* SlotOf(Nav::CHierarchicalGraphManagerContext* context, uint32_t id) {
    const Nav::CSectorRecord* record = context->FindRecord(id);
    Nav::CBasePool* pool = record && record->level == 0 ? static_cast<Nav::CBasePool*>(context->GetConcretePool())
                                                        : static_cast<Nav::CBasePool*>(context->GetAbstractPool());
    return pool ? pool->FindSlotBySector(id) : nullptr;
  }

  // One chain over the sectors, run until it is ready (null if it never is).
  Nav::CGraphHandle* LoadChain(Nav::CHierarchicalGraphManagerContext* context, std::initializer_list<uint32_t> ids) {
    context->BeginHandleGroup();
    Nav::CGraphHandle* head = nullptr;
    for (uint32_t id : ids) head = context->CreateGraphHandle(id, 2, 0.0f, false);
    context->EndHandleGroup();
    for (int i = 0; i < 64 && head && !context->IsGraphReady(head); ++i) Run(context, 1);
    return head && context->IsGraphReady(head) ? head : nullptr;
  }

  Nav::CWorld* m_world = nullptr;
  Nav::CHierarchicalGraphManager* m_manager = nullptr;
};

