/*
 * Drives the Wii and Xbox 360 input nodes mostly through their script properties and methods, with
 * no Wii controller attached. The Wii node is checked for its fixed answers and for the warning it
 * logs on bad thresholds. The Xbox 360 node is taken through user, storage device and selector
 * changes in one run, so each step there starts from the state the previous one left. That node
 * exists once per process, and the test therefore ends by deleting it.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "kernel/scenegraph/input/wiinode.h"
#include "kernel/scenegraph/input/x360emulationnode.h"
#include "kernel/script/entity/entityregistry.h"
#include "libs/multithreading/thread.h"
#include "libs/toolbox/log.h"
#include "libs/toolbox/logchannelsystem.h"
#include "tests/kernel/scenegraph/input/inputfixture.h"
#include "tests/support/logcapture.h"

namespace {

class WiiX360NodeTest : public InputNodeFixture {};

TEST_F(WiiX360NodeTest, WiiNodeHasNoControllerOnThisPlatform) {
  Entity* wii = MakeNode(WiiNode::s_type);
  // Whatever id is written, 0 is read back, even for 1 and the negative value.
  for (int32_t id : {0, 1, -1}) {
    m_kit->SetPropertyValue<int32_t>(wii, "controllerID", id);
    EXPECT_EQ(m_kit->Property<int32_t>(wii, "controllerID"), 0) << id;
  }
  EXPECT_FALSE(CallTruth(wii, "IsButtonDown(button:integer):truth", 7));
  EXPECT_FALSE(CallTruth(wii, "IsPresent:truth", 0));
  EXPECT_EQ(CallNumber(wii, "GetButtonPressure(button:integer):number", 7), 0.0f);
  EXPECT_EQ(CallText(wii, "ToStringButton(button:integer):string", 6), "WII_HOME");
  EXPECT_EQ(CallText(wii, "ToStringButton(button:integer):string", 11), "<null>");
  RegisterMainThread();
  ASSERT_NE(LogChannelSystem::GetInstance(), nullptr);
  LogCapture capture;
  LogOutputOn();
  ValueCell args[2] = {};
  // Pressed (0.2) lies below released (0.3), which breaks the rule pressed > released and so
  // brings out the warning.
  SetCellFloat(&args[0], 0.2f);
  SetCellFloat(&args[1], 0.3f);
  CallNothing(wii, "SetTriggerThresholds(pressed:number, released:number):nothing", args);
  LogOutputOff();
  EXPECT_NE(capture.Text().find("[warning] WiiController::SetTriggerThresholds(): Ensure 'pressed' > 'released'!!!"
                                "(given: pressed=0.200000, released=0.300000)\n"),
            std::string::npos);
}

TEST_F(WiiX360NodeTest, X360SettersAndScreens) {
  X360EmulationNode* node = CreateX360EmulationNode();
  ASSERT_NE(node, nullptr);
  EXPECT_STREQ(node->GetName(), "XBox360EmulatorUI");
  EXPECT_EQ(CreateX360EmulationNode(), node) << "one per process";
  m_kit->SetPropertyValue<int32_t>(node, "device", 1);
  EXPECT_TRUE(node->IsDeviceChanged());
  m_kit->SetPropertyValue<int32_t>(node, "signedInUser", 1);
  EXPECT_EQ(m_kit->TextProperty(node, "signedInUserName"), "XBox360_User1");
  EXPECT_EQ(node->GetDevice(), 0) << "a new user drops the save device";
  EXPECT_EQ(m_kit->TextProperty(node, "deviceName"), "None");
  // The selector must be open before the device is set, or the closed state checked below would
  // prove nothing.
  node->OpenDeviceUI();
  m_kit->SetPropertyValue<int32_t>(node, "device", 2);
  EXPECT_FALSE(node->IsDeviceUIActive()) << "choosing closes the selector";
  EXPECT_EQ(m_kit->TextProperty(node, "deviceName"), "MemoryUnitA");
  CallNothing(node, "userButton", nullptr);
  EXPECT_TRUE(node->IsSignInUIActive());
  CallNothing(node, "userButton", nullptr);
  EXPECT_FALSE(node->IsSignInUIActive()) << "twice: closed again";
  node->OpenDeviceUI();
  node->Reset();
  EXPECT_FALSE(node->IsDeviceUIActive());
  EXPECT_EQ(node->GetDevice(), 0);
  EXPECT_EQ(m_kit->TextProperty(node, "signedInUserName"), "XBox360_User1") << "the user stays";
  char items[64];
  // Clearing the first flag drops MemoryUnitA but does not renumber the rest: MemoryUnitB keeps
  // the value 3. None and HDD are listed in both calls.
  GetX360DeviceItems(false, true, items, sizeof(items));
  EXPECT_STREQ(items, "None:0,HDD:1,MemoryUnitB:3");
  GetX360DeviceItems(true, true, items, sizeof(items));
  EXPECT_STREQ(items, "None:0,HDD:1,MemoryUnitA:2,MemoryUnitB:3");
  vec<ValueCell*> list;
  node->CollectPropertyInstances(list);
  EXPECT_EQ(list.Count(), 0) << "no platform set to the Xbox 360: nothing listed";
  DeleteX360EmulationNode();
  EXPECT_EQ(GetX360EmulationNode(), nullptr);
  m_kit->GetEntityRegistry()->DeleteEngineGeneratedFolder();
}

}  // namespace
