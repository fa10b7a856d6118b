#pragma once
// The network's script side under test: the script kit with the scene-graph
// and network types, a NetWatcher script to receive callbacks, a scene root
// node, the test network platform over loopback and a clock the test sets.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kernel/network/networkmanager.h"
#include "kernel/network/session/networksession.h"
#include "kernel/scenegraph/node.h"
#include "tests/kernel/network/netwatcher_qrx.h"
#include "tests/kernel/network/networktestplatform.h"
#include "tests/support/fakescene.h"
#include "tests/support/scriptkit.h"

class NetworkScriptFixture : public ::testing::Test {
protected:
  void SetUp() override;
  void TearDown() override;

  // A NetWatcher node (or a plain Node) below parent (the scene root when
  // null) with the local id given (0: the one it was made with).
  Node* MakeWatcher(const char* name, uint32_t localId = 0, Node* parent = nullptr);
  Node* MakePlainNode(uint32_t localId, Node* parent = nullptr);
  // A manager on the test clock (the singleton while it lives).
  NetworkManager* MakeManager();

  static uint32_t MessageId(const char* signature);
  static uint32_t PropertyId(const char* name);
  // Sends "<operation>(callbackEntity:entity,callbackMessage:biginteger)"
  // to target with the receiver and the id of the receiver's message.
  void RegisterCallback(Entity* target, const char* operation, Entity* receiver, const char* message);
  // The journal lines of one watcher ("<name>:..." without the name).
  std::vector<std::string> JournalOf(const char* name) const;

  void SetLevel(Entity* entity, int32_t level);
  int32_t Level(Entity* entity) const;

  ScriptKit* m_kit = nullptr;
  FakeScene* m_scene = nullptr;
  Node* m_root = nullptr;
  NetworkTestEnvironment* m_env = nullptr;
  ManualNetworkClock m_clock{50000};
  std::vector<Entity*> m_made;
};
