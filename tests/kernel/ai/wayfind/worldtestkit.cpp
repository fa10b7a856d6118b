/*
 * Extends the kernel fixture to whole worlds built from XML text. The text is stored as an
 * in-memory file, opened through the kernel's own file callback and parsed by one shared XML
 * reader; the resulting definition then feeds world or entity creation. Definitions are collected
 * in the fixture and deleted before the kernel terminates. Time comes from static clock values
 * that a test can set directly.
 */
#include "tests/kernel/ai/wayfind/worldtestkit.h"

#include "kernel/ai/wayfind/data/xmldatareader.h"
#include "kernel/ai/wayfind/kernel/wayfind.h"

namespace {

Nav::CXmlDataReader* g_worldKitReader = nullptr;

Nav::CDataReader* CreateWorldKitReader() {
  // One reader serves every request; after a release the null pointer makes the next request build
  // a new one.
  if (!g_worldKitReader) g_worldKitReader = new Nav::CXmlDataReader();
  return g_worldKitReader;
}

void ReleaseWorldKitReaders() {
  delete g_worldKitReader;
  g_worldKitReader = nullptr;
}

float WorldKitElapsed() {
  const float now = WorldTestClock::s_now;
  // The step is added after the reading is taken: with s_now 1 and a step of 0.25 the calls return
  // 1, then 1.25.
  WorldTestClock::s_now += WorldTestClock::s_stepPerReading;
  return now;
}

void WorldKitMark() { ++WorldTestClock::s_marks; }

}  // namespace

float WorldTestClock::s_now = 0.0f;
int WorldTestClock::s_marks = 0;
float WorldTestClock::s_stepPerReading = 0.0f;

std::string WorldXml(const std::string& children, const char* tpf, const char* maxEntity, const char* oneMeter) {
  std::string xml = "<World><OneMeter>" + std::string(oneMeter) + "</OneMeter>";
  // A null tpf or maxEntity leaves the element out altogether, so a test can load a definition
  // that lacks it.
  if (tpf) xml += "<Tpf>" + std::string(tpf) + "</Tpf>";
  if (maxEntity) xml += "<MaxEntity>" + std::string(maxEntity) + "</MaxEntity>";
  return xml + children + "</World>";
}

void WayfindWorldTest::SetUp() {
  // Classes, counts and clock are prepared before the base SetUp, because that call initialises
  // the kernel.
  RegisterRecordingClasses();
  Recorded() = RecordingCounts();
  WorldTestClock::s_now = 0.0f;
  WorldTestClock::s_marks = 0;
  WorldTestClock::s_stepPerReading = 0.0f;
  WayfindKernelTest::SetUp();
}

void WayfindWorldTest::TearDown() {
  // Before Terminate, which lets the host's memory go; the worlds do not
  // read their definitions while they are destroyed.
  for (Nav::CData* data : m_definitions) delete data;
  m_definitions.clear();
  WayfindKernelTest::TearDown();
}

void WayfindWorldTest::ChangeBlock(Wayfind::CParamBlock& block) {
  block.createDataReader = CreateWorldKitReader;
  block.releaseDataReaders = ReleaseWorldKitReaders;
  block.elapsedTime = WorldKitElapsed;
  block.timeMark = WorldKitMark;
}

Nav::CWorldDefinition* WayfindWorldTest::LoadDefinition(const std::string& xml) {
  // Each load overwrites the same path, which works because the file is read and closed before
  // this method returns.
  PutFile("world.xml", xml);
  void* file = Nav::GetKernelParams().fileOpen("world.xml", "rb");
  Nav::CWorldDefinition* definition = Wayfind::LoadWorldDefinition(file);
  Nav::GetKernelParams().fileClose(file);
  m_definitions.push_back(definition);
  return definition;
}

Nav::CWorld* WayfindWorldTest::MakeWorld(const std::string& xml) {
  return Wayfind::CreateWorld(LoadDefinition(xml), 0);
}

Nav::CEntity* WayfindWorldTest::AddRecordingEntity(Nav::CWorld* world, const char* name, const std::string& brainXml,
                                                   int32_t userValue) {
  std::string xml = "<Entity><Class>CRecordingEntity</Class><ActionClass>CRecordingAction</ActionClass>";
  if (!brainXml.empty()) xml += "<Brain><Class>CRecordingBrain</Class>" + brainXml + "</Brain>";
  xml += "</Entity>";
  Nav::CData* definition = LoadDefinition(xml);
  // CreateEntity receives no world, so the intended one is made current first.
  Wayfind::SetCurrentWorld(world);
  Nav::CEntity* entity = Wayfind::CreateEntity(name, definition, userValue, nullptr);
  if (entity && !Wayfind::AddEntityToWorld(world, entity)) return nullptr;
  return entity;
}
