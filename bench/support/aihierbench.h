#pragma once
// The hierarchical benchmarks' database: the first one of the world's
// graph manager, its header read through the in-memory stream host.
#include "kernel/ai/wayfind/hierarchical/graphcontext.h"
#include "kernel/ai/wayfind/hierarchical/hierarchicalgraphmanager.h"
#include "kernel/ai/wayfind/kernel/classrecords.h"
#include "kernel/ai/wayfind/kernel/world.h"
#include "tests/support/hierdatabasewriter.h"

// The world's first database once ready, or null.
inline Nav::CHierarchicalGraphManagerContext* ReadAiBenchDatabase(Nav::CWorld* world) {
  auto* manager = static_cast<Nav::CHierarchicalGraphManager*>(world->GetService(&Nav::g_CHierarchicalGraphManagerRecord));
  Nav::CHierarchicalGraphManagerContext* context = manager ? manager->GetContextAt(0) : nullptr;
  for (int i = 0; i < 8 && context && context->IsLoading(); ++i) {
    HierStreamHost::Pump();
    manager->Update();
  }
  return context && context->IsReady() ? context : nullptr;
}
