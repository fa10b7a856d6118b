/*
 * Tests a StreamingProbe on its own, in the probe count of an AssetStreamManager, under a script
 * that derives from it, and attached to a Camera. The fixture sets up the kit, the types, the fake
 * assets and the manager in that order, since each test's probes need the types and register with
 * the manager. TearDown deletes the entities first and then goes back through the rest. The
 * manager runs on a manual clock, which the tests leave alone; only the streaming frame is moved
 * by hand.
 */
#include "kernel/streaming/probe/streamingprobe.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "kernel/scenegraph/camera.h"
#include "kernel/scenegraph/scenegraphservices.h"
#include "kernel/script/entity/entitytype.h"
#include "kernel/script/runtime/authoring.h"
#include "kernel/script/runtime/script.h"
#include "tests/support/fakeshellgraphics.h"
#include "tests/support/fakestreamassets.h"
#include "tests/support/manualstreamclock.h"
#include "tests/support/scriptkit.h"

namespace {

// script ProbeWatcher on StreamingProbe: counts the two streaming callbacks.
namespace watcher {
struct ProbeWatcher : ScriptModule<ProbeWatcher> {};
const ProbeWatcher::Property<int32_t> kStarted{"started:integer", "0", nullptr};
const ProbeWatcher::Property<int32_t> kStopped{"stopped:integer", "0", nullptr};
constexpr ScriptMessage<void()> kStartedCallback{"streamingStartedCallback"};
constexpr ScriptMessage<void()> kStoppedCallback{"streamingStoppedCallback"};

// The two handlers do the counting, each adding one to a property that the test reads back by
// name.
struct Root : ProbeWatcher::Block<Root> {
  int Body() {
    // The body has no work of its own. The loop waits again whenever a wait ends, so the script
    // does not run out while the test sends it messages.
    SCRIPT_BEGIN;
    while (true) SCRIPT_WAIT(-1.0f);
    SCRIPT_END;
  }
  void OnStarted() { ++Property(kStarted); }
  void OnStopped() { ++Property(kStopped); }
};

// Ties each callback message to its handler. The header names StreamingProbe as the base, so that
// type has to be registered first, which SetUp does.
Script* Register() {
  return RegisterScriptModule<ProbeWatcher>(ScriptModuleHeader("ProbeWatcher", 0).Base("StreamingProbe"),
                                            {
                                                RootBlock<Root>(),
                                                On<&Root::OnStarted>(kStartedCallback),
                                                On<&Root::OnStopped>(kStoppedCallback),
                                            });
}
}  // namespace watcher

class StreamingProbeTest : public ::testing::Test {
protected:
  void SetUp() override {
    m_kit.reset(new ScriptKit());
    RegisterSceneGraphTypes();
    RegisterStreamingProbeType();
    m_assets.reset(new FakeStreamAssets());
    // The manager is given the address of m_clock. As the first member, the clock is destroyed
    // last and so outlives it.
    m_manager.reset(new AssetStreamManager(&m_clock));
  }
  void TearDown() override {
    // Nodes go before their types, the types before the kit's base types.
    for (auto it = m_made.rbegin(); it != m_made.rend(); ++it) m_kit->DeleteEntity(*it);
    m_manager.reset();
    m_assets.reset();
    // ProbeWatcher is based on StreamingProbe, so the scripts are shut down while that type is
    // still registered.
    ShutdownScripts();
    UnregisterStreamingProbeType();
    UnregisterSceneGraphTypes();
    m_kit.reset();
  }
  StreamingProbe* NewProbe() { return static_cast<StreamingProbe*>(Made(m_kit->CreateNativeEntity("StreamingProbe"))); }
  // Notes the entity for TearDown and passes it through, so that creation and cast fit in one
  // expression.
  Entity* Made(Entity* entity) {
    m_made.push_back(entity);
    return entity;
  }
  // Takes the entity off the list before deleting it; otherwise TearDown would delete it a second
  // time.
  void Deleted(Entity* entity) {
    m_made.erase(std::remove(m_made.begin(), m_made.end(), entity), m_made.end());
    m_kit->DeleteEntity(entity);
  }

  ManualStreamClock m_clock;
  std::unique_ptr<ScriptKit> m_kit;
  std::unique_ptr<FakeStreamAssets> m_assets;
  std::unique_ptr<AssetStreamManager> m_manager;
  std::vector<Entity*> m_made;
};

TEST_F(StreamingProbeTest, DefaultsAndRegistrationWithTheManager) {
  StreamingProbe* probe = NewProbe();
  EXPECT_EQ(10.0f, probe->GetSector0());
  EXPECT_EQ(1000.0f, probe->GetSector1FarClip());
  EXPECT_EQ(70.0f, probe->GetSector1FOV());
  EXPECT_EQ(100.0f, probe->GetSector2());
  EXPECT_FALSE(probe->IsStreamingActive());
  EXPECT_EQ(1, m_manager->GetProbeCount());
  EXPECT_EQ(m_kit->Property<float>(probe, "sector1FarClip"), 1000.0f);
  // A camera-owned probe leaves the manager's count, so the second probe below brings it to 1 and
  // not 2.
  probe->SetCameraOwned(true);
  EXPECT_EQ(0, m_manager->GetProbeCount());
  StreamingProbe* second = NewProbe();
  EXPECT_EQ(1, m_manager->GetProbeCount());
  Deleted(second);
  EXPECT_EQ(0, m_manager->GetProbeCount());
}

TEST_F(StreamingProbeTest, FieldOfViewIsAtLeastOneAndUnchangedValuesDoNotRebuild) {
  StreamingProbe* probe = NewProbe();
  m_kit->SetPropertyValue<float>(probe, "sector1FOV", 0.5f);
  EXPECT_EQ(1.0f, probe->GetSector1FOV());
  // The builds so far are the baseline; the test compares differences and does not rely on how
  // many builds creation takes.
  const int builds = probe->GetFrustumBuilds();
  probe->SetSector1FOV(1.0f);
  probe->SetSector0(10.0f);
  probe->SetSector2(100.0f);
  probe->SetSector1FarClip(1000.0f);
  // 0.2 is raised to 1 before the comparison, so both values equal the stored ones and nothing is
  // rebuilt.
  probe->SetFarClipAndFOV(1000.0f, 0.2f);
  EXPECT_EQ(builds, probe->GetFrustumBuilds());
  probe->SetSector1FarClip(50.0f);
  EXPECT_EQ(builds + 1, probe->GetFrustumBuilds());
  EXPECT_EQ(50.0f, probe->GetFrustum().farDistance);
  // Both values change here but cost one rebuild together, the second after the baseline.
  probe->SetFarClipAndFOV(60.0f, 80.0f);
  EXPECT_EQ(builds + 2, probe->GetFrustumBuilds());
  EXPECT_EQ(80.0f, probe->GetSector1FOV());
}

TEST_F(StreamingProbeTest, FrustumAnglesFollowTheRenderTarget) {
  StreamingProbe* probe = NewProbe();
  FakeShellGraphics graphics(1280, 720);
  // The probe already has 70, and an unchanged value would not rebuild the frustum. Going to 71
  // and back forces a build that sees the 1280 by 720 target.
  probe->SetSector1FOV(71.0f);
  probe->SetSector1FOV(70.0f);
  // The field of view is taken as horizontal at 4:3: tan(35) * 3/4 = 0.525 gives half of 55.41
  // degrees. Widening by 16/9 gives 0.934, half of 86.07 degrees.
  EXPECT_NEAR(55.41f, probe->GetFrustum().verticalAngle, 0.01f);
  EXPECT_NEAR(86.07f, probe->GetFrustum().horizontalAngle, 0.01f);
}

TEST_F(StreamingProbeTest, WithoutADeviceTheHorizontalAngleIsTheFieldOfView) {
  StreamingProbe* probe = NewProbe();
  probe->SetSector1FOV(90.0f);
  EXPECT_NEAR(90.0f, probe->GetFrustum().horizontalAngle, 1e-4f);
  // tan(45) * 3/4 = 0.75, the tangent of 36.87 degrees, which is half the vertical angle.
  EXPECT_NEAR(73.74f, probe->GetFrustum().verticalAngle, 0.01f);
}

TEST_F(StreamingProbeTest, MovingTheProbeMovesItsVolumes) {
  StreamingProbe* probe = NewProbe();
  probe->GetTransform().SetWorldPosition(Vector(5, 6, 7));
  Vector4 s0;
  Vector4 s2;
  Frustum f;
  // Each sphere has its centre in x, y and z and its radius in w, here the defaults of 10 and 100.
  // The frustum starts at the same position.
  probe->GetStreamVolumes(s0, f, s2);
  EXPECT_EQ(5.0f, s0.x);
  EXPECT_EQ(7.0f, s2.z);
  EXPECT_EQ(10.0f, s0.w);
  EXPECT_EQ(100.0f, s2.w);
  EXPECT_EQ(6.0f, f.position.y);
}

TEST_F(StreamingProbeTest, ScriptsHearStartAndStopOnceEach) {
  ASSERT_NE(nullptr, watcher::Register());
  StreamingProbe* probe = static_cast<StreamingProbe*>(Made(m_kit->CreateEntity("ProbeWatcher", "StreamingProbe")));
  ASSERT_NE(nullptr, probe);
  probe->SetStreamingActive(true);
  // Repeating the current state sends no message, so the count stays at 1; the same holds for the
  // second stop below.
  probe->SetStreamingActive(true);
  EXPECT_EQ(1, m_kit->Property<int32_t>(probe, "started"));
  EXPECT_EQ(0, m_kit->Property<int32_t>(probe, "stopped"));
  probe->SetStreamingActive(false);
  probe->SetStreamingActive(false);
  EXPECT_EQ(1, m_kit->Property<int32_t>(probe, "stopped"));
  // Through the manager: a pass with a block to fetch starts streaming.
  StreamBlock block;
  block.SetMode(StreamBlock::MODE_AUTOMATIC);
  block.SetBounds(Vector4(0, 0, 0, 0), Vector4(1, 1, 1, 0));
  block.SetFileName("none.block");
  Entity* asset = Made(m_kit->CreateNativeEntity("Entity"));
  m_assets->AddAsset(asset, "a", nullptr);
  // Gives the block an asset that is not loaded yet, so that the pass has something to fetch.
  block.AddEntry(asset, 0, 0, 4);
  // The counts carry over from the direct calls above, so one more start makes 2.
  m_manager->Update();
  EXPECT_EQ(2, m_kit->Property<int32_t>(probe, "started"));
  // With the pending work flushed and the frame moved on by one, the next pass finds streaming
  // over and sends the second stop.
  m_manager->Flush();
  SetStreamingFrame(GetStreamingFrame() + 1);
  m_manager->Update();
  EXPECT_EQ(2, m_kit->Property<int32_t>(probe, "stopped"));
}

TEST_F(StreamingProbeTest, CameraCopiesItsFarClipAndFieldOfViewAndMovesTheProbe) {
  StreamingProbe* probe = NewProbe();
  Camera* camera = static_cast<Camera*>(Made(m_kit->CreateNativeEntity("Camera")));
  // The far clip and the position are set before the probe is attached, so the checks show that
  // attaching alone brings the probe up to date.
  camera->SetFarClip(333.0f);
  camera->GetTransform().SetWorldPosition(Vector(1, 2, 3));
  camera->SetStreamingProbe(probe);
  EXPECT_EQ(333.0f, probe->GetSector1FarClip());
  // The probe keeps its lower limit of 1 for values that come from a camera too, so the expected
  // value is limited in the same way.
  EXPECT_EQ(camera->GetHorizontalFov() < 1.0f ? 1.0f : camera->GetHorizontalFov(), probe->GetSector1FOV());
  EXPECT_EQ(3.0f, probe->GetWorldPos().z);
}

TEST_F(StreamingProbeTest, CameraOwnedProbeHidesItsPlacement) {
  StreamingProbe* probe = NewProbe();
  // Descriptors are looked up by the id of the property name, cast to the signed type the lookup
  // takes.
  const PropertyDescriptor* localPos = probe->GetType()->FindPropertyDescriptor(
      static_cast<int32_t>(ScriptMessageId("localPos")));
  const PropertyDescriptor* sector0 = probe->GetType()->FindPropertyDescriptor(
      static_cast<int32_t>(ScriptMessageId("sector0Radius")));
  ASSERT_NE(nullptr, localPos);
  ASSERT_NE(nullptr, sector0);
  EXPECT_TRUE(probe->IsPropertyEnabled(localPos));
  // Ownership by a camera disables the position property only; the sector radius stays open to
  // editing.
  probe->SetCameraOwned(true);
  EXPECT_FALSE(probe->IsPropertyEnabled(localPos));
  EXPECT_TRUE(probe->IsPropertyEnabled(sector0));
}

}  // namespace
