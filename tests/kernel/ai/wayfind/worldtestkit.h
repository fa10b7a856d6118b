#pragma once
// A kernel fixture for tests of real worlds: the test host of
// WayfindTestHost, a clock the test sets (the kernel's elapsed-time and
// time-mark callbacks), an XML data reader, and worlds made from XML text
// with their definitions kept until the test ends.
#include <string>
#include <vector>

#include "kernel/ai/wayfind/data/data.h"
#include "kernel/ai/wayfind/kernel/world.h"
#include "tests/kernel/ai/wayfind/recordingclasses.h"
#include "tests/kernel/ai/wayfind/wayfindtesthost.h"

class WorldTestClock {
public:
  // What the elapsed-time callback answers.
  static float s_now;
  // Time marks since the fixture started.
  static int s_marks;
  // Added to s_now after every reading, so that a step takes time.
  static float s_stepPerReading;
};

class WayfindWorldTest : public WayfindKernelTest {
protected:
  void SetUp() override;
  void TearDown() override;
  void ChangeBlock(Wayfind::CParamBlock& block) override;

  // The text as a file of the test host, loaded through the XML reader.
  Nav::CWorldDefinition* LoadDefinition(const std::string& xml);
  // Null when the world refuses its definition.
  Nav::CWorld* MakeWorld(const std::string& xml);
  // A recording entity of the world (current), added to it; its brain is
  // a recording brain with the given children when brainXml is not empty.
  Nav::CEntity* AddRecordingEntity(Nav::CWorld* world, const char* name, const std::string& brainXml = "",
                                   int32_t userValue = 1);
  // The file a data node names.
  void PutFile(const std::string& path, const std::string& bytes) { WayfindTestHost::Files()[path] = bytes; }

  std::vector<Nav::CData*> m_definitions;
};

// "<World>" with OneMeter, Tpf and MaxEntity and the extra children.
std::string WorldXml(const std::string& children, const char* tpf = "10", const char* maxEntity = "16",
                     const char* oneMeter = "1");
