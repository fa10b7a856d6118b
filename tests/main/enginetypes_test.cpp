#include <gtest/gtest.h>

#include "kernel/animation/animationtypes.h"
#include "kernel/animation/animlayer.h"
#include "kernel/animation/bonenodes.h"
#include "kernel/scenegraph/node.h"
#include "kernel/scenegraph/propertysequence.h"
#include "kernel/scenegraph/scenegraphservices.h"
#include "kernel/script/builtin/builtinmodule.h"
#include "kernel/script/entity/nodeservices.h"
#include "kernel/script/entity/entitytype.h"
#include "kernel/script/interface/datatyperegistry.h"
#include "kernel/script/interface/registries.h"
#include "main/enginesteps.h"
#include "main/velmarengine.h"

namespace {

// The basic-type step registers the builtin module with the engine's types,
// so once the snapshot step has run its values count among the engine's own
// properties.
TEST(EngineTypeRegistration, BuiltinModuleJoinsTheEngineTypes) {
  InitPropertyRegistry();
  InitMessageRegistry();
  DataTypeRegistry* types = new DataTypeRegistry();
  VelmarEngineClass engine;
  RegisterBasicTypes(engine);
  FinishTypeSystemStartup(engine);

  ASSERT_NE(nullptr, GetBuiltinModule());
  EXPECT_EQ(GetBuiltinModule(), types->FindDataTypeByName("builtin"));
  EXPECT_GT(GetBuiltinModule()->GetBuiltinCount(), 0);
  PropertyType* pi = FindPropertyType(static_cast<uint32_t>(GetPropertyId("pi")));
  ASSERT_NE(nullptr, pi);
  EXPECT_TRUE(pi->IsEngineProperty());
  int value = -1;
  EXPECT_GE(FindEnumValue("PLATFORM___PC", &value), 0);
  EXPECT_EQ(1, value);

  // The scene-graph node types are engine types too, and the script runtime
  // reaches nodes through their services.
  ASSERT_NE(nullptr, GetNodeServices());
  EXPECT_EQ(Node::s_type, GetNodeServices()->GetNodeType());
  EXPECT_EQ(Node::s_type, types->FindDataTypeByName("Node"));
  PropertyType* order = FindPropertyType(static_cast<uint32_t>(GetPropertyId("siblingOrder")));
  ASSERT_NE(nullptr, order);
  EXPECT_TRUE(order->IsEngineProperty());

  // So are the animation nodes and property sequences.
  EXPECT_EQ(AnimSlot::s_type, types->FindDataTypeByName("AnimSlot"));
  EXPECT_EQ(AnimBlendSource::s_type, types->FindDataTypeByName("AnimBlendSource"));
  EXPECT_EQ(AnimLayer::s_type, types->FindDataTypeByName("AnimLayer"));
  EXPECT_EQ(BoneController::s_type, types->FindDataTypeByName("BoneController"));
  EXPECT_EQ(BoneAttacher::s_type, types->FindDataTypeByName("BoneAttacher"));
  EXPECT_EQ(PropertySequenceNode::s_type, types->FindDataTypeByName("PropertySequenceNode"));
  EXPECT_GE(FindEnumValue("ABS_NORMAL", &value), 0);
  EXPECT_EQ(2, value);
  PropertyType* weight = FindPropertyType(static_cast<uint32_t>(GetPropertyId("animLayerWeight")));
  ASSERT_NE(nullptr, weight);
  EXPECT_TRUE(weight->IsEngineProperty());

  UnregisterAnimationTypes();
  UnregisterSceneGraphTypes();
  DestroyBuiltinModule();
  UnregisterEntityType();
  delete types;
  ShutdownScriptRegistries();
  ClearEnumValueTable();
  ClearMessageHandlerTable();
}

}  // namespace
