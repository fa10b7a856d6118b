#pragma once
// Brings up the script runtime, the scene-graph and input node types, the
// watcher scripts, a fake current scene and the virtual input devices; the
// tests drive the platform's controllers, keyboard and mouse through them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kernel/script/entity/entityref.h"
#include "libs/toolbox/vector.h"
#include "platform/dinput/dinput.h"
#include "platform/xinput/xinput.h"
#include "tests/support/fakescene.h"
#include "tests/support/scriptkit.h"

class Entity;
class EntityType;

class InputNodeFixture : public ::testing::Test {
protected:
  void SetUp() override;
  void TearDown() override;

  // A node of a native type, or of a watcher script type ("PadWatcher(GamepadNode)").
  Entity* MakeNode(EntityType* type);
  Entity* MakeScripted(const char* typeName);
  void DeleteNode(Entity* entity);

  // Plugs XInput pads into slots, then creates the platform controller list.
  void CreatePads(std::initializer_list<int> slots);
  // The platform's controller update of one frame.
  void PadFrame();
  void SetPad(int slot, uint16_t buttons, int16_t lx = 0, int16_t ly = 0);

  // Message calls: result cells first, then the arguments.
  bool CallTruth(Entity* e, const char* signature, int32_t argument);
  float CallNumber(Entity* e, const char* signature, int32_t argument);
  int32_t CallInteger(Entity* e, const char* signature, int32_t argument);
  int32_t CallIntegerText(Entity* e, const char* signature, const char* argument);
  Vector CallVector(Entity* e, const char* signature, int32_t argument);
  Vector CallVector(Entity* e, const char* signature);
  // The string result ("<null>" for none); the heap copy is freed.
  std::string CallText(Entity* e, const char* signature, int32_t argument);
  void CallNothing(Entity* e, const char* signature, ValueCell* arguments);

  ScriptKit* m_kit = nullptr;
  FakeScene* m_scene = nullptr;
  std::vector<EntityRef> m_made;
  uint32_t m_padFrame = 0;
};
