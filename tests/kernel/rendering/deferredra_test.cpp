// The deferred pipe over stand-in effects: which rows run (by the events
// the device records and the calls the effects receive) and a few pixels
// of what the rows leave in the shared targets.
#include <gtest/gtest.h>

#include <memory>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "kernel/assets/asset.h"
#include "kernel/assets/book/texturesheet.h"
#include "kernel/collision/physx/physx_physicssystem.h"
#include "kernel/rendering/lighting/deferredlightmanager.h"
#include "kernel/rendering/lighting/lightconfiguration.h"
#include "kernel/rendering/renderinstance/particletypesource.h"
#include "kernel/rendering/renderinstance/renderinstances.h"
#include "libs/adapter/rendering/meshbuffer.h"
#include "tests/kernel/rendering/deferredeffectfixture.h"
#include "kernel/rendering/renderalgorithm/aux3dra.h"
#include "kernel/rendering/renderalgorithm/deferredra.h"
#include "kernel/rendering/renderalgorithm/masterra.h"
#include "kernel/rendering/renderalgorithm/planarreflection.h"
#include "kernel/rendering/rendereffect/redeferredlightlayer.h"
#include "kernel/rendering/rendereffect/redeferredterrain.h"
#include "kernel/scenegraph/terrainnode.h"
#include "kernel/rendering/rendereffect/rendereffect.h"
#include "kernel/rendering/rendereffect/reparticles.h"
#include "kernel/scenegraph/effects/effectnodes.h"
#include "kernel/scenegraph/effects/lensflaremanager.h"
#include "kernel/scenegraph/light.h"
#include "kernel/scenegraph/sprite.h"
#include "kernel/collision/physx/physx_collisionvolumenode.h"
#include "kernel/scenegraph/scenegraphservices.h"
#include "kernel/scenegraph/sceneoutputs.h"
#include "kernel/script/runtime/script.h"
#include "libs/memory/memorymanager.h"
#include "libs/multithreading/occlusionculling.h"
#include "libs/multithreading/scheduler.h"
#include "kernel/scenegraph/pivotnode.h"
#include "kernel/scenegraph/renderinstanceset.h"
#include "tests/support/particletypekit.h"
#include "tests/support/fakephysicsscene.h"
#include "tests/support/testreflectionproxies.h"
#include "tests/support/fakescene.h"
#include "tests/support/faketerrains.h"
#include "tests/kernel/rendering/renderingfixture.h"
#include "tests/support/scriptkit.h"
#include "tests/support/textureassetkit.h"
#include "tests/support/workerhold.h"

namespace {

// Back buffer size in pixels. Several expected numbers follow from it: the half-size viewport is
// 64 wide, and the blurred bloom target is 32 x 24, because a quarter of 72 is 18 and is rounded
// up to a multiple of 8.
const int kPipeW = 128, kPipeH = 72;

// One log shared by all journal effects, so calls to different effects keep their relative order.
// An entry is the table index, a space and the call, for instance "14 Records 2". It outlives a
// test, which is why SetUp, Start and RenderFrame each clear it.
std::vector<std::string> g_pipeJournal;

// Hooks a test gives a stand-in effect to draw something.
struct PipeEffectHooks {
  // Runs inside Begin, after the call has been noted, and receives the pass number.
  std::function<void(int pass)> begin;
  // Runs at the end of RenderPointers. RenderPointer and RenderRecords do not call it.
  std::function<void()> pointers;
};
// Hooks by effect index. Looking up an index without hooks inserts an empty pair, whose functions
// test false and are skipped. Hooks capture locals of their test by reference, so none may be
// called once the test body has returned; SetUp empties the map for the next test.
std::map<int, PipeEffectHooks> g_pipeHooks;

// A render effect that writes down the calls the pipe makes on it and draws nothing itself. The
// journal then shows which rows ran, in what order and with how many items. Drawing, or a look at
// the device state in the middle of a pass, comes in through the hooks.
class JournalEffect : public RenderEffect {
public:
  explicit JournalEffect(int index) : m_index(index) {}
  void Setup() override { Note("Setup"); }
  void Begin(int pass) override {
    Note("Begin " + std::to_string(pass));
    if (g_pipeHooks[m_index].begin) g_pipeHooks[m_index].begin(pass);
  }
  // The two pointers are a half-open range, so the difference is the item count. An empty range is
  // noted too, as "Records 0", which lets a test see that an empty bucket was still handed over.
  void RenderRecords(const ::RenderRecord* first, const ::RenderRecord* last) override {
    Note("Records " + std::to_string(last - first));
  }
  void RenderPointers(RenderInstance* const* first, RenderInstance* const* last) override {
    Note("Pointers " + std::to_string(last - first));
    if (g_pipeHooks[m_index].pointers) g_pipeHooks[m_index].pointers();
  }
  void RenderPointer(RenderInstance*) override { Note("Pointer"); }
  void End() override { Note("End"); }
  void SetDirectionalLight(Entity*, int) override { Note("Directional"); }
  void SetTerrain(Entity*) override { Note("Terrain"); }
  // Notes the entry's own index and not its position in the list, so tests look the index up in
  // the light manager before they compare.
  void RenderLight(const LightEntry& entry) override { Note("Light " + std::to_string(entry.index)); }
  void SetShadowSource(int source) override { Note("ShadowSource " + std::to_string(source)); }
  void RenderParticles(RenderInstance* const* first, RenderInstance* const* last) override {
    Note("Particles " + std::to_string(last - first));
  }
  void RenderBloomParticles(RenderInstance* const* first, RenderInstance* const* last) override {
    Note("BloomParticles " + std::to_string(last - first));
  }

private:
  void Note(const std::string& what) { g_pipeJournal.push_back(std::to_string(m_index) + " " + what); }
  int m_index;
};

// A creator takes no arguments, so the table index has to be part of the function itself. Each N
// gives a separate function whose effect knows its slot.
template <int N>
RenderEffect* CreateJournalEffect() {
  return new JournalEffect(N);
}

// Slot i must hold CreateJournalEffect<i>, since Start picks a creator by the index it installs it
// under; a swapped pair would put wrong numbers in the journal. The list has 34 entries, 0 to 33.
// If kEffectCount grew, the slots added would be null here, and if it shrank this would not
// compile.
const RenderEffectManager::Creator kJournalCreators[RenderEffectManager::kEffectCount] = {
    CreateJournalEffect<0>,  CreateJournalEffect<1>,  CreateJournalEffect<2>,  CreateJournalEffect<3>,
    CreateJournalEffect<4>,  CreateJournalEffect<5>,  CreateJournalEffect<6>,  CreateJournalEffect<7>,
    CreateJournalEffect<8>,  CreateJournalEffect<9>,  CreateJournalEffect<10>, CreateJournalEffect<11>,
    CreateJournalEffect<12>, CreateJournalEffect<13>, CreateJournalEffect<14>, CreateJournalEffect<15>,
    CreateJournalEffect<16>, CreateJournalEffect<17>, CreateJournalEffect<18>, CreateJournalEffect<19>,
    CreateJournalEffect<20>, CreateJournalEffect<21>, CreateJournalEffect<22>, CreateJournalEffect<23>,
    CreateJournalEffect<24>, CreateJournalEffect<25>, CreateJournalEffect<26>, CreateJournalEffect<27>,
    CreateJournalEffect<28>, CreateJournalEffect<29>, CreateJournalEffect<30>, CreateJournalEffect<31>,
    CreateJournalEffect<32>, CreateJournalEffect<33>};

// The deferred effects' options with the reflections off.
class PipeOptions : public DeferredEffectOptions {
public:
  // With reflections at 0 the planar steps of Prepare stay out of the plain pipe tests.
  // PipeReflectionTest sets the option back to 1.
  PipeOptions() { reflections = 0; }
};

class PipeDevice : public SceneGraphicsDevice {
public:
  int GetBackBufferWidth() const override { return kPipeW; }
  int GetBackBufferHeight() const override { return kPipeH; }
  // The cast comes before the division: 128 / 72 in whole numbers would be 1 instead of about
  // 1.78.
  float GetAspectRatio() const override { return static_cast<float>(kPipeW) / kPipeH; }
};

// Fixture for the whole pipe: device, options, script types, a scheduler and, after Start, the
// master algorithm with its deferred pipe. A test calls Start, then usually RenderFrame, and reads
// events and g_pipeJournal. Start may run more than once in a test if the pipe, the master and the
// effect table are destroyed in between.
class DeferredRATest : public RenderingTest {
protected:
  void SetUp() override {
    RenderingTest::SetUp();
    // Two worker threads. PipePhysicsTest::HoldWorkers occupies exactly two, so the numbers have
    // to change together.
    ASSERT_TRUE(Scheduler::GetInstance()->Start(2));
    kit = new ScriptKit();
    RegisterSceneGraphTypes();
    // The device and the options are installed before CreateDevice and the later Start, and the
    // earlier sources are kept so that TearDown can put them back.
    previousDevice = SetSceneGraphicsDevice(&device);
    previousOptions = SetRenderOptionsSource(&options);
    CreateDevice(kPipeW, kPipeH);
    g_pipeJournal.clear();
    g_pipeHooks.clear();
  }
  // Undoes SetUp and Start. The pipe goes first, while the effects, the options and the device it
  // works with still exist, and the scheduler is stopped last.
  void TearDown() override {
    DeferredRA::DestroyInstance();
    // The creator table is static and would carry over to the next test. Every slot is emptied,
    // which also covers creators a test installed itself, such as the real terrain and particle
    // effects.
    for (int i = 0; i < RenderEffectManager::kEffectCount; ++i) RenderEffectManager::SetCreator(i, nullptr);
    // Lights from MakeLight are deleted here. A test that deletes one earlier has to take it out
    // of lightNodes first, or it would be deleted twice.
    for (Light* light : lightNodes) DeleteEntity(light);
    RenderingTest::TearDown();
    // options and device are members of this fixture and die right after TearDown, so the global
    // pointers must stop referring to them now.
    SetRenderOptionsSource(previousOptions);
    SetSceneGraphicsDevice(previousDevice);
    ShutdownScripts();
    UnregisterSceneGraphTypes();
    delete kit;
    Scheduler::GetInstance()->Stop();
  }
  // The master algorithm with the stand-ins of those indices in the table;
  // the eye at the origin looking along +z.
  void Start(int shadowMode, bool scaled, std::initializer_list<int> effects) {
    // Creators go in before StaticInitialize. They stay in the table until TearDown, so a second
    // Start with fewer indices still finds the earlier ones; a test that wants a slot empty again
    // sets its creator to null.
    for (int index : effects) RenderEffectManager::SetCreator(index, kJournalCreators[index]);
    RenderEffectManager::StaticInitialize();
    master = CreateMasterRA(shadowMode, scaled);
    RenderView& view = master->GetView();
    view.SetView(Matrix44::Identity());
    // 60 degrees of view with the near plane at 0.5 and the far plane at 100. The near distance is
    // repeated in view.nearClip below, and the light layer test places a light across it.
    view.SetProjection(MatrixPerspectiveFovLH(60.0f, 0.5f, 100.0f, static_cast<float>(kPipeW) / kPipeH));
    view.eye = Vector4(0, 0, 0, 1);
    view.viewDirection = Vector4(0, 0, 1, 0);
    view.nearClip = 0.5f;
    // The culling frustum is wider and deeper than the projection: at 90 degrees it reaches 10
    // units to either side at z = 10. Its 90 degrees and its reach of 1000 come back in the
    // reflected frustum that the reflection tests check.
    view.frustum.Set(Vector4(0, 0, 0, 1), Quat(), 90.0f, 90.0f, 1000.0f);
    pipe = DeferredRA::GetInstance();
    ASSERT_NE(nullptr, pipe);
    // Drops whatever the effects noted while they were set up, so that a test starts from an empty
    // journal.
    g_pipeJournal.clear();
  }
  // Creates a light and leaves it to TearDown to delete. Its world bounds are not updated here;
  // tests whose result depends on them call UpdateWorldBounds themselves.
  Light* MakeLight(int type, const Vector& position, float range) {
    Light* light = static_cast<Light*>(Light::s_type->CreateInstance(0));
    light->SetLightTypeAsInt(type);
    light->SetRange(range);
    light->GetTransform().SetLocalPosition(position, 16);
    lightNodes.push_back(light);
    return light;
  }
  // The pipe's rows hand records on by bucket; the stand-ins read no sheet.
  RenderInstance* MakeInstance() {
    // The vector holds owning pointers, so an instance keeps its address when the vector grows.
    // Raw pointers put into buckets and caster lists stay valid until the fixture is destroyed.
    instances.emplace_back(new RenderInstance());
    instances.back()->kind = 1;
    return instances.back().get();
  }
  // Puts a record straight into a bucket of the pipe, with no scene node behind it. To be called
  // from the fill step of RenderFrame, after Prepare has made its own lists.
  void AddRecord(int bucket, RenderInstance* instance) {
    pipe->GetBucket(bucket).PushBack({nullptr, instance, 1.0f, 0.0f, 0, 0});
  }
  // Prepare, then fill (the lists as the test wants them), then Render,
  // with the events and journal of the Render alone.
  void RenderFrame(const std::function<void()>& fill = {}) {
    pipe->Prepare();
    if (fill) fill();
    // Cleared after Prepare and fill, so neither the recorder nor the journal holds anything from
    // before Render.
    D3D9Recorder::Get().Clear();
    g_pipeJournal.clear();
    pipe->Render();
    events.clear();
    // Only the beginnings of events are kept, in the order they were recorded. Nesting is not
    // visible here: an inner event simply follows its outer one.
    for (const D3D9Call& call : CallsOf(D3D9_BEGIN_EVENT)) events.push_back(call.text.data());
  }
  // Compares the whole text, leading spaces included. "Terrain" does not match a longer name that
  // contains it.
  bool HasEvent(const std::string& name) const {
    return std::find(events.begin(), events.end(), name) != events.end();
  }
  int Count(const std::string& entry) const {
    return static_cast<int>(std::count(g_pipeJournal.begin(), g_pipeJournal.end(), entry));
  }

  ScriptKit* kit = nullptr;
  PipeDevice device;
  PipeOptions options;
  SceneGraphicsDevice* previousDevice = nullptr;
  RenderOptionsSource* previousOptions = nullptr;
  MasterRA* master = nullptr;
  DeferredRA* pipe = nullptr;
  std::vector<Light*> lightNodes;
  // Owns what MakeInstance returns. Tests hold plain pointers into it.
  std::vector<std::unique_ptr<RenderInstance>> instances;
  std::vector<std::string> events;
};

TEST_F(DeferredRATest, ConstructionAndStatistics) {
  Start(SHADOWMODE_MAPS, false, {});
  EXPECT_STREQ("Deferred", pipe->GetName().CStr());
  // No frame has been prepared yet, and the viewport is still 640 wide although the device is 128
  // wide.
  EXPECT_EQ(640, pipe->GetScaledViewport().width);
  Str text;
  EXPECT_STREQ("Overlapping lights: 0", pipe->GetStatisticsText(text).CStr());
  // The master algorithm finds the pipe once its getter is installed.
  DestroyMasterRA();
  // The getter lets a newly created master algorithm find the pipe, so the master is destroyed and
  // made again after the call. The same pipe instance is expected back, not a second one.
  DeferredRA::InstallGetter();
  master = CreateMasterRA(SHADOWMODE_MAPS, false);
  EXPECT_EQ(pipe, master->GetCurrentPipe());
  // The getter is global state and is taken out again before the test ends.
  SetDeferredRAGetter(nullptr);
}

TEST_F(DeferredRATest, WithoutEffectsNoRowRuns) {
  Start(SHADOWMODE_STENCIL, true, {});
  // One opaque record is present, so the empty journal and the missing depth event come from the
  // empty effect table and not from an empty scene.
  RenderFrame([&] { AddRecord(0, MakeInstance()); });
  // The stencil row, the auxiliary 3D pass and the lens flares begin
  // their events whatever effects there are.
  EXPECT_EQ(std::vector<std::string>({"Stencil shadows", "Aux3DRA", "LensFlares"}), events);
  EXPECT_TRUE(g_pipeJournal.empty());
}

TEST_F(DeferredRATest, DepthInfoDrawsTheOpaqueBucketsIntoEntry3) {
  Start(SHADOWMODE_MAPS, false, {14});
  // As the depth effect: its pass draws into entry 3.
  g_pipeHooks[14].begin = [&](int) {
    // Changes the pending state directly and then marks it dirty so that the device takes the
    // change over. The pipe has to bind the main target again after this row, which is checked
    // below.
    gfx->GetPendingState().renderTargets[0] = master->GetTarget(3).surface;
    gfx->MarkDirty();
  };
  RenderFrame([&] {
    // Two standard records against one water record: the different counts show in the journal
    // which bucket was drawn at which place. With equal counts a swapped order would go unnoticed.
    AddRecord(RENDERTYPE_STANDARD, MakeInstance());
    AddRecord(RENDERTYPE_STANDARD, MakeInstance());
    AddRecord(RENDERTYPE_WATER, MakeInstance());
    AddRecord(RENDERTYPE_STANDARD_BLENDED, MakeInstance());
  });
  EXPECT_EQ(std::vector<std::string>({"Depth info", "Aux3DRA", "LensFlares"}), events);
  // The main target is bound again for the master algorithm's resolve.
  EXPECT_EQ(master->GetTarget(2).surface, gfx->GetPendingState().renderTargets[0]);
  // Buckets 0, 10, 11 and 3 in that order; the blended bucket is not drawn.
  EXPECT_EQ(std::vector<std::string>({"14 Setup", "14 Begin 0", "14 Records 2", "14 Records 0", "14 Records 0",
                                      "14 Records 1", "14 End"}),
            g_pipeJournal);
}

// One combination of modes with the events it must and must not produce. The two lists need not be
// complete: an event in neither of them is not checked.
struct PipeTraceCase {
  const char* name;
  int shadowMode;
  bool scaled;
  bool renderShadows;
  bool water;
  // Fill mode of the device: 0 is the wireframe case, the other cases use 1.
  int fillMode;
  std::vector<std::string> present;
  std::vector<std::string> absent;
};

TEST_F(DeferredRATest, RowTracesFollowModesAndLists) {
  const std::vector<PipeTraceCase> cases = {
      {"maps, full size", SHADOWMODE_MAPS, false, true, false, 1,
       {"Depth info", "MaterialBloom", "Bloom DownSampleBlur", "Deferred render lights", "Sky boxes",
        "Deferred wet surface", "Deferred main hard alpha", "Deferred main fall-off", "Deferred main soft alpha",
        "Particles", "RefractiveParticles"},
       {"Create scaled ZBuffer", "Stencil shadows", "Water surfaces", "Terrain"}},
      {"stencil, scaled, water", SHADOWMODE_STENCIL, true, true, true, 1,
       {"Create scaled ZBuffer", "Stencil shadows", "Stencil shadow layers", "Stencil shadow blur", "Water surfaces"},
       {}},
      {"stencil without shadows", SHADOWMODE_STENCIL, true, false, false, 1, {"Create scaled ZBuffer"},
       {"Stencil shadows"}},
      {"none", SHADOWMODE_NONE, false, true, false, 1, {}, {"Stencil shadows"}},
      {"wireframe", SHADOWMODE_MAPS, false, true, false, 0, {"Bloom DownSampleBlur"}, {"MaterialBloom"}},
  };
  for (const PipeTraceCase& c : cases) {
    SCOPED_TRACE(c.name);
    options.renderShadows = c.renderShadows;
    // The same nine effects are present in every case, so the differences between the traces come
    // from shadow mode, buffer scaling, options, lists and fill mode.
    Start(c.shadowMode, c.scaled, {2, 6, 7, 9, 14, 23, 24, 32, 33});
    gfx->GetPendingState().SetFillMode(c.fillMode);
    RenderFrame([&] {
      AddRecord(RENDERTYPE_STANDARD, MakeInstance());
      if (c.water) AddRecord(RENDERTYPE_WATER, MakeInstance());
      // The bloom list gets an item in the wireframe case too. There the material bloom is still
      // missing, while the downsample and blur row runs.
      pipe->GetBloomList().PushBack(MakeInstance());
    });
    for (const std::string& name : c.present) EXPECT_TRUE(HasEvent(name)) << name;
    for (const std::string& name : c.absent) EXPECT_FALSE(HasEvent(name)) << name;
    // Pipe, master and effects are destroyed in this order at the end of each case, so that the
    // next Start builds them anew for its own shadow mode and buffer size.
    DeferredRA::DestroyInstance();
    DestroyMasterRA();
    RenderEffectManager::StaticShutdown();
  }
}

// With full-size buffers bloom is drawn into entry 10 without bias. With scaled buffers it goes to
// entry 15 against the scaled depth buffer in entry 1, with a slope bias of -1 and a depth bias of
// -0.0001, in both shadow modes tested.
TEST_F(DeferredRATest, BloomTargetAndBiasFollowScaledBuffers) {
  struct Case {
    int shadowMode;
    bool scaled;
    int entry;
    float slopeBias, depthBias;
  } cases[] = {{SHADOWMODE_MAPS, false, 10, 0.0f, 0.0f},
               {SHADOWMODE_MAPS, true, 15, -1.0f, -0.0001f},
               {SHADOWMODE_STENCIL, true, 15, -1.0f, -0.0001f}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.entry);
    Start(c.shadowMode, c.scaled, {9});
    ASSERT_NE(nullptr, master->GetTarget(c.entry).surface);
    GfxRenderState seen;
    // Copies the state at the moment the bloom items are drawn. Read after the frame, the pending
    // state would be whatever later rows left behind.
    g_pipeHooks[9].pointers = [&] { seen = gfx->GetPendingState(); };
    gfx->GetPendingState().SetFillMode(1);
    // Both biases are set to zero first, so the values seen in the hook must have been set by the
    // pipe.
    gfx->GetPendingState().SetSlopeScaleDepthBias(0.0f);
    gfx->GetPendingState().SetDepthBias(0.0f);
    RenderFrame([&] { pipe->GetBloomList().PushBack(MakeInstance()); });
    EXPECT_EQ(master->GetTarget(c.entry).surface, seen.renderTargets[0]);
    EXPECT_FLOAT_EQ(c.slopeBias, seen.slopeScaleDepthBias);
    EXPECT_FLOAT_EQ(c.depthBias, seen.depthBias);
    if (c.scaled) {
      EXPECT_EQ(master->GetTarget(1).surface, seen.depthStencil);
      EXPECT_EQ(pipe->GetScaledViewport().width, kPipeW / 2);
    }
    EXPECT_TRUE(master->IsBloomDone());
    EXPECT_EQ(std::vector<std::string>({"9 Setup", "9 Begin 0", "9 Pointers 1", "9 End"}), g_pipeJournal);
    DeferredRA::DestroyInstance();
    DestroyMasterRA();
    RenderEffectManager::StaticShutdown();
  }
}

TEST_F(DeferredRATest, TwoPositionalCastersGiveTwoNumberedShadowMapEvents) {
  Start(SHADOWMODE_MAPS, false, {5});
  ASSERT_EQ(MasterRA::kShadowMapCount, master->GetShadowMapCount());
  // Two shadow-casting point lights beside each other, both in view at a distance of 10.
  for (float x : {-2.0f, 2.0f}) MakeLight(LIGHT_POINT, Vector(x, 0, 10), 3.0f)->m_causeShadows = 1;
  pipe->Prepare();
  // View 0 is the main view; the reflection tests read the reflected view as view 1. The entries
  // exist only after Prepare, so the casters are added between Prepare and Render.
  const vec<LightEntry*>& lit = pipe->GetLightManager()->GetViewLights(0);
  ASSERT_EQ(2, lit.Count());
  RenderInstance* caster = MakeInstance();
  for (LightEntry* entry : lit) {
    ASSERT_NE(nullptr, entry->casterSet);
    entry->casterSet->items.PushBack(caster);
    entry->casterSet->items.PushBack(caster);
    // Splits the caster list: items before the index are solid, the rest alpha-tested. Of two
    // casters one falls on each side, so every light gives "Pointers 1" in pass 5 and again in
    // pass 6, four entries for the two lights.
    entry->casterSet->alphaSplit = 1;
  }
  D3D9Recorder::Get().Clear();
  g_pipeJournal.clear();
  pipe->Render();
  std::vector<std::string> shadowEvents;
  for (const D3D9Call& call : CallsOf(D3D9_BEGIN_EVENT)) shadowEvents.push_back(call.text.data());
  EXPECT_EQ(std::vector<std::string>({"Shadowmap positional 0", "Shadowmap positional 1", "Aux3DRA", "LensFlares"}),
            shadowEvents);
  // Per light: the solid items in pass 5, the alpha-tested ones in pass 6.
  EXPECT_EQ(2, Count("5 Begin 5"));
  EXPECT_EQ(2, Count("5 Begin 6"));
  EXPECT_EQ(4, Count("5 Pointers 1"));
  // Shadow mode none draws no shadow map whatever the option says.
  pipe->GetLightManager()->Reset();
}

TEST_F(DeferredRATest, StencilRowDrawsEachChannelsVolumes) {
  Start(SHADOWMODE_STENCIL, false, {6});
  // Both lights have the same place and radius. They overlap completely and cannot share a stencil
  // channel, so they take channels 0 and 1.
  Light* a = MakeLight(LIGHT_POINT, Vector(0, 0, 10), 3.0f);
  Light* b = MakeLight(LIGHT_POINT, Vector(0, 0, 10), 3.0f);
  (void)a, (void)b;
  pipe->Prepare();
  // The entries are picked by position below, so the light sort has to be finished before the list
  // is read.
  pipe->GetLightManager()->FinishLightSort();
  const vec<LightEntry*>& lit = pipe->GetLightManager()->GetViewLights(0);
  ASSERT_EQ(2, lit.Count());
  RenderInstance* hull = MakeInstance();
  // The same hull is added twice to the second light only. The journal then has two "Pointer"
  // entries and a single "Directional", and nothing at all from the light without volumes.
  lit[1]->AddShadowVolume(hull);
  lit[1]->AddShadowVolume(hull);
  D3D9Recorder::Get().Clear();
  g_pipeJournal.clear();
  pipe->Render();
  // Overlapping lights: channels 0 and 1; only the second has volumes.
  const std::vector<std::string> expected = {"6 Setup",   "6 Begin 16",  "6 End",   "6 Begin 17", "6 Directional",
                                             "6 Pointer", "6 Pointer",   "6 End",   "6 Begin 18", "6 End",
                                             "6 Begin 19", "6 End"};
  EXPECT_EQ(expected, g_pipeJournal);
}

TEST_F(DeferredRATest, LightLayersTakeLightsBeyondTheNearPlaneFirst) {
  Start(SHADOWMODE_STENCIL, false, {32});
  // With radius 0.5 at z = 0.2 this light reaches from -0.3 to 0.7 and so crosses the near plane
  // at 0.5. It is created before the far light, so the expected order is not simply the order of
  // creation.
  MakeLight(LIGHT_POINT, Vector(0, 0, 0.2f), 0.5f);  // around the eye
  MakeLight(LIGHT_POINT, Vector(0, 0, 20), 1.0f);
  pipe->Prepare();
  D3D9Recorder::Get().Clear();
  g_pipeJournal.clear();
  pipe->Render();
  const vec<LightEntry*>& lit = pipe->GetLightManager()->GetViewLights(0);
  ASSERT_EQ(2, lit.Count());
  // The test makes no assumption about the order of the view's list. It finds the two lights by
  // their flag and compares the journal by their indices.
  const LightEntry* far = lit[0]->outsideNearPlane ? lit[0] : lit[1];
  const LightEntry* near = far == lit[0] ? lit[1] : lit[0];
  EXPECT_EQ(0, near->outsideNearPlane);
  EXPECT_EQ(std::vector<std::string>({"32 Begin 27", "32 ShadowSource 1", "32 Light " + std::to_string(far->index),
                                      "32 Light " + std::to_string(near->index), "32 End"}),
            g_pipeJournal);
}

// Packs a colour as opaque ARGB, the form in which Pixel returns it: 51, 102, 153 becomes
// 0xFF336699.
uint32_t PipeArgb(int r, int g, int b) {
  return 0xFF000000u | static_cast<uint32_t>(r) << 16 | static_cast<uint32_t>(g) << 8 | static_cast<uint32_t>(b);
}

TEST_F(DeferredRATest, LightRowLeavesTargetColoursInEntries4And5) {
  if (!Draws()) GTEST_SKIP() << "no GL context: the device records only";
  Start(SHADOWMODE_MAPS, false, {32});
  SurfaceBuffer* second = master->GetTarget(12).surface;
  // The stand-in fills target 0 with one colour, target 1 with another.
  g_pipeHooks[32].begin = [&](int) {
    const float colour0[4] = {0.2f, 0.4f, 0.6f, 1.0f}, colour1[4] = {0.8f, 0.6f, 0.4f, 1.0f};
    GfxRenderState& state = gfx->GetPendingState();
    SurfaceBuffer* first = master->GetTarget(2).surface;
    // A clear fills every bound colour target, so each target is bound alone as target 0 for its
    // own colour. The two are bound together only afterwards, the way the light row expects them.
    state.renderTargets[0] = second;
    state.renderTargets[1] = nullptr;
    state.depthStencil = nullptr;
    gfx->MarkDirty();
    gfx->Clear(colour1, 1);
    state.renderTargets[0] = first;
    gfx->MarkDirty();
    gfx->Clear(colour0, 1);
    state.renderTargets[1] = second;
    gfx->MarkDirty();
    // Applies the pending state so that both targets are really bound on the device when the hook
    // returns.
    gfx->ApplyStates(false);
  };
  RenderFrame();
  // The clear colours times 255: 0.2, 0.4, 0.6 and 0.8 give 51, 102, 153 and 204. Entry 4 must
  // show the colour of target 0, entry 5 that of target 1.
  const uint32_t expected4 = PipeArgb(51, 102, 153), expected5 = PipeArgb(204, 153, 102);
  // Corners and centre together would expose a copy that is shifted or covers just part of the
  // target.
  for (int y : {0, kPipeH / 2, kPipeH - 1})
    for (int x : {0, kPipeW / 2, kPipeW - 1}) {
      EXPECT_EQ(expected4, Pixel(master->GetTarget(4).texture, x, y)) << x << "," << y;
      EXPECT_EQ(expected5, Pixel(master->GetTarget(5).texture, x, y)) << x << "," << y;
    }
}

TEST_F(DeferredRATest, ABrightBloomQuadReachesEntry11Blurred) {
  if (!Draws()) GTEST_SKIP() << "no GL context: the device records only";
  Start(SHADOWMODE_MAPS, false, {9});
  CompileShaders();
  // The stand-in clears the bloom target and draws one white 8 x 8 square.
  const int qx = 56, qy = 32, side = 8;
  g_pipeHooks[9].pointers = [&] {
    const float black[4] = {0, 0, 0, 1}, white[4] = {1, 1, 1, 1};
    // The square is drawn with the fixed-function states, no texture and no depth buffer, so its
    // white reaches the target unchanged by what earlier rows had bound.
    gfx->GetPendingState().depthStencil = nullptr;
    gfx->GetFixedFunctionState().SetUseFixedFunctionVS(true);
    gfx->GetFixedFunctionState().SetUseFixedFunctionPS(true);
    gfx->GetPendingState().samplers[0].texture = nullptr;
    gfx->MarkDirty();
    gfx->Clear(black, 1);
    // In Direct3D 9 pixel centres lie on whole coordinates. Moving the corner by half a pixel puts
    // the edges between pixels, so that exactly 8 x 8 pixels are filled.
    const float position[2] = {qx - 0.5f, qy - 0.5f}, size[2] = {static_cast<float>(side), static_cast<float>(side)};
    gfx->DrawRect2D(position, size, white);
  };
  // In fill mode 0 the material bloom row is skipped, as the trace test shows, and the hook would
  // never run.
  gfx->GetPendingState().SetFillMode(1);
  RenderFrame([&] { pipe->GetBloomList().PushBack(MakeInstance()); });
  TextureBuffer* blurred = master->GetTarget(11).texture;
  // Entry 11 is a quarter of the screen: 32 x 24 here (sides rounded to 8).
  const int bw = blurred->GetWidth(), bh = blurred->GetHeight();
  // Takes the centre of the square into the blurred target: x is 60 * 32 / 128 = 15 and y is 36 *
  // 24 / 72 = 12. The square itself covers texels 14 and 15 across, so texel 18, checked below, is
  // outside it and can be lit by the blur alone.
  const int cx = (qx + side / 2) * bw / kPipeW, cy = (qy + side / 2) * bh / kPipeH;
  EXPECT_GT(Channel(Pixel(blurred, cx, cy), 2), 0);
  // Beside the square, within the taps (4 texels of the blurred target
  // per tap step... four steps of 4 source texels), light has spread.
  EXPECT_GT(Channel(Pixel(blurred, cx + 3, cy), 2), 0);
  // Far beyond the taps nothing arrives.
  EXPECT_EQ(0, Channel(Pixel(blurred, 0, 0), 2));
  EXPECT_EQ(0, Channel(Pixel(blurred, bw - 1, bh - 1), 2));
}

}  // namespace

namespace {

// The visibility steps over a scene of pivot nodes in front of the eye.
class PipeVisibilityTest : public DeferredRATest {
protected:
  void SetUp() override {
    DeferredRATest::SetUp();
    // The tree must cover the nodes the tests place. They stay within a few dozen units of the
    // eye, far inside these bounds.
    scene.m_tree.Create(AABB(Vector4(-500, -100, -500, 0), Vector4(500, 100, 500, 0)), 5);
  }
  void TearDown() override {
    // The nodes go before the base fixture takes down the types they were made from.
    for (PivotNode* node : nodes) DeleteEntity(node);
    if (OcclusionCulling* culling = OcclusionCulling::GetInstance()) {
      // OcclusionCulling is ended with an explicit destructor call and FreeMem, because its memory
      // comes from the engine's allocator; a plain delete would not match. Tests that never
      // created it find null here.
      culling->~OcclusionCulling();
      FreeMem(culling);
    }
    DeferredRATest::TearDown();
  }
  // A node with one render instance and a unit box at (x, 0, z).
  PivotNode* MakeNode(float x, float z, bool withInstances = true) {
    PivotNode* node = CastToPivotNode(PivotNode::s_type->CreateInstance(0));
    if (withInstances) {
      RenderInstanceSet* set = new RenderInstanceSet(node);
      set->AddRenderInstance(new RenderInstance());
      node->SetRenderInstances(set);
    }
    node->SetWorldSpaceAABB(AABB(Vector4(x - 0.5f, -0.5f, z - 0.5f, 0), Vector4(x + 0.5f, 0.5f, z + 0.5f, 0)));
    nodes.push_back(node);
    return node;
  }
  void MakeNodes(int count) {
    // Rows of eight across x = -4 to 3, the first at z = 10 and each further row one unit deeper.
    // Node 17, for example, stands at x = -3, z = 12. Even 100 nodes stay inside the frustum.
    for (int i = 0; i < count; ++i) MakeNode(static_cast<float>(i % 8) - 4.0f, 10.0f + static_cast<float>(i / 8));
  }

  FakeScene scene;
  std::vector<PivotNode*> nodes;
};

TEST_F(PipeVisibilityTest, CandidatesAreTheEnabledVisibleNodesWithInstancesInView) {
  Start(SHADOWMODE_MAPS, false, {});
  // One node that qualifies and three that each fail for a different reason, so a missing test
  // would let a second candidate through.
  PivotNode* shown = MakeNode(0, 10);
  MakeNode(1, 10, false);                   // nothing to draw
  MakeNode(0, -10);                         // behind the eye
  PivotNode* hidden = MakeNode(-1, 10);
  hidden->SetVisibleFlag(false);
  pipe->Prepare();
  ASSERT_EQ(1, pipe->GetCandidates().Count());
  EXPECT_EQ(shown, pipe->GetCandidates()[0]);
  // The visibility flags run parallel to the candidates: entry i belongs to candidate i. Here no
  // occlusion culling exists, and the flag is 1 all the same.
  ASSERT_EQ(1, pipe->GetCandidateVisible().Count());
  EXPECT_EQ(1, pipe->GetCandidateVisible()[0]);
  // Prepare has to collect its tree queries before it returns; one left open would show here.
  EXPECT_EQ(0, scene.m_tree.GetOutstandingQueries());
}

TEST_F(PipeVisibilityTest, OcclusionTestsSixteenAtOnceAndSeventeenInJobsOf16And1) {
  ASSERT_NE(nullptr, OcclusionCulling::Create());
  Start(SHADOWMODE_MAPS, false, {});
  struct Case {
    int count;
    std::vector<int> jobItems;
  } cases[] = {{16, {}}, {17, {16, 1}}, {100, {32, 32, 32, 4}}};
  for (const Case& c : cases) {
    // The nodes of the previous case are removed so that the candidate count is exactly that of
    // this case, and the list is cleared so that TearDown does not delete them again.
    for (PivotNode* node : nodes) DeleteEntity(node);
    nodes.clear();
    MakeNodes(c.count);
    pipe->Prepare();
    ASSERT_EQ(c.count, pipe->GetCandidates().Count());
    // Up to 16 candidates are tested without any job, so 16 gives none. With 17 there are two
    // jobs, of 16 and 1, and 100 are split into three jobs of 32 and a last one of 4.
    ASSERT_EQ(static_cast<int>(c.jobItems.size()), RenderPipe::GetCandidateJobCount()) << c.count;
    for (size_t j = 0; j < c.jobItems.size(); ++j)
      EXPECT_EQ(c.jobItems[j], RenderPipe::GetCandidateQueryRecord(static_cast<int>(j)).itemCount) << c.count;
    // Nothing occludes: every candidate is visible, and its records reached
    // the buckets' builder.
    for (uint8_t visible : pipe->GetCandidateVisible()) EXPECT_EQ(1, visible);
  }
}

TEST_F(PipeVisibilityTest, WithOcclusionOffEverythingIsVisibleAndNothingRasterised) {
  ASSERT_NE(nullptr, OcclusionCulling::Create());
  // Options are looked up by name in this map, so the key has to match the name the pipe asks for.
  // It is set before Prepare, which is when the pipe needs it.
  options.truths["renderOptions_occlusionCulling"] = false;
  Start(SHADOWMODE_MAPS, false, {});
  // 40 nodes are well above the 16 that need no job, so a job count of zero must come from the
  // option.
  MakeNodes(40);
  for (int i = 0; i < 20; ++i) MakeLight(LIGHT_POINT, Vector(0, 0, 10.0f + i), 1.0f);
  pipe->Prepare();
  EXPECT_EQ(40, pipe->GetCandidates().Count());
  EXPECT_EQ(0, RenderPipe::GetCandidateJobCount());
  EXPECT_EQ(0, RenderPipe::GetLightJobCount());
  for (uint8_t visible : pipe->GetCandidateVisible()) EXPECT_EQ(1, visible);
  // There is one flag per light of the global list, set to 1 for all of them when nothing is
  // tested.
  EXPECT_EQ(GetLightList().Count(), pipe->GetLightVisible().Count());
  for (uint8_t visible : pipe->GetLightVisible()) EXPECT_EQ(1, visible);
  EXPECT_EQ(0, OcclusionCulling::GetInstance()->GetSetupJob()->GetOccluderCount());
}

TEST_F(PipeVisibilityTest, AFullResultBufferGrowsByATenthForTheNextFrame) {
  Start(SHADOWMODE_MAPS, false, {});
  // Packed close to the eye, inside every node's view distance.
  for (int i = 0; i < 3100; ++i)
    MakeNode(static_cast<float>(i % 40) * 0.5f - 10.0f, 15.0f + static_cast<float>(i / 40) * 0.2f);
  // The 3100 nodes stand at x from -10 to 9.5 and z from 15 to about 30, all in view. The first
  // frame is cut off at the capacity; the buffer grows afterwards, so the second frame sees them
  // all. This needs a capacity below 3100 that reaches at least 3100 once a tenth is added.
  pipe->Prepare();
  EXPECT_EQ(RenderPipe::kQueryResultCapacity, pipe->GetCandidates().Count());
  pipe->Prepare();
  EXPECT_EQ(3100, pipe->GetCandidates().Count());
}

}  // namespace

namespace {

// Stencil mode: without a GFX effect a shadow-casting light gets a caster
// query when its eye distance is at most 25 plus its radius.
TEST_F(PipeVisibilityTest, StencilShadowQueriesReachTheShadowRangePlusTheRadius) {
  Start(SHADOWMODE_STENCIL, false, {});
  // The node is one unit from the lights at z = 30 and so within reach of both radii. Whether a
  // query is made depends on the distance to the eye alone.
  MakeNode(0, 29);
  struct Case {
    float range;
    int queried;
  } cases[] = {{4.0f, 0}, {6.0f, 1}};
  // The lights are 30 units from the eye. Radius 4 gives a limit of 25 + 4 = 29 and no query;
  // radius 6 gives 31 and one query.
  for (const Case& c : cases) {
    Light* light = MakeLight(LIGHT_POINT, Vector(0, 0, 30), c.range);
    light->m_causeShadows = 1;
    // The counter is zeroed before each case, so the value read afterwards belongs to this
    // Prepare.
    gfx->GetStatistics().counters[GfxStatistics::SHADOW_LIGHTS] = 0;
    pipe->Prepare();
    const vec<LightEntry*>& lit = pipe->GetLightManager()->GetViewLights(0);
    ASSERT_EQ(1, lit.Count()) << c.range;
    EXPECT_EQ(c.queried, lit[0]->stencilShadows) << c.range;
    EXPECT_EQ(c.queried, gfx->GetStatistics().counters[GfxStatistics::SHADOW_LIGHTS]) << c.range;
    // Collected: the query is done and its buffer back in the pool.
    EXPECT_EQ(-1, lit[0]->queryIndex);
    EXPECT_EQ(nullptr, lit[0]->casterBuffer);
    EXPECT_EQ(0, scene.m_tree.GetOutstandingQueries());
    // The node is no model: it casts no volume.
    EXPECT_EQ(nullptr, lit[0]->shadowVolumes);
    // The light is deleted inside the loop. It first leaves lightNodes, so that TearDown does not
    // delete it again, and the light manager is reset, because its entries still point to it.
    lightNodes.pop_back();
    pipe->GetLightManager()->Reset();
    DeleteEntity(light);
  }
}

}  // namespace

namespace {

// The debug pass over the debug lists: the occluder list alone when the
// render option asks for occluders, else the first three when list 0 or 1
// holds something.
TEST_F(DeferredRATest, DebugVisualisationDrawsTheListsTheOptionChooses) {
  struct Case {
    const char* name;
    bool occluders;
    // Number of items in each debug list. Lists 0 to 2 are drawn in passes 11 to 13, the occluder
    // list 3 in pass 14. Once one of the first two holds something, all three passes run, even
    // over empty lists; list 2 alone starts none, and just "Setup" is noted.
    int counts[RenderPipe::kDebugListCount];
    std::vector<std::string> journal;
  } cases[] = {
      {"occluders", true, {1, 1, 0, 2}, {"10 Setup", "10 Begin 14", "10 Pointers 2", "10 End"}},
      {"lists", false, {2, 0, 1, 5},
       {"10 Setup", "10 Begin 11", "10 Pointers 2", "10 End", "10 Begin 12", "10 Pointers 0", "10 End",
        "10 Begin 13", "10 Pointers 1", "10 End"}},
      {"list 1 alone", false, {0, 1, 0, 0}, {"10 Setup", "10 Begin 11", "10 Pointers 0", "10 End", "10 Begin 12",
                                             "10 Pointers 1", "10 End", "10 Begin 13", "10 Pointers 0", "10 End"}},
      {"only list 2", false, {0, 0, 3, 1}, {"10 Setup"}},
  };
  Start(SHADOWMODE_MAPS, false, {10});
  // The debug lists keep pointers to these records, so the vector gets its full size at once and
  // never moves. Five is the largest count in the cases.
  std::vector<RenderRecord> records(5);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    options.truths["renderOptions_renderOccluders"] = c.occluders;
    for (int list = 0; list < RenderPipe::kDebugListCount; ++list) {
      // DrawDebugVisualisation is called without Prepare, so the items of the previous case have
      // to be cleared by hand.
      pipe->GetDebugList(list).Clear();
      for (int i = 0; i < c.counts[list]; ++i) pipe->GetDebugList(list).PushBack(&records[i]);
    }
    D3D9Recorder::Get().Clear();
    g_pipeJournal.clear();
    pipe->DrawDebugVisualisation();
    EXPECT_EQ(c.journal, g_pipeJournal);
    const std::vector<D3D9Call> begun = CallsOf(D3D9_BEGIN_EVENT);
    // The event begins once and ends once per call, even in the case where no list is drawn.
    ASSERT_EQ(1u, begun.size());
    EXPECT_STREQ("Debug visualization", begun[0].text.data());
    EXPECT_EQ(1u, CallsOf(D3D9_END_EVENT).size());
  }
  // Without the debug effect nothing is drawn and no event begins.
  DeferredRA::DestroyInstance();
  DestroyMasterRA();
  RenderEffectManager::StaticShutdown();
  // The first Start left the journal creator in slot 10. Without this line the second Start would
  // make the debug effect again.
  RenderEffectManager::SetCreator(10, nullptr);
  Start(SHADOWMODE_MAPS, false, {});
  ASSERT_EQ(nullptr, GetTableEffect(10));
  // A filled list, so that the missing event can only be due to the missing effect.
  pipe->GetDebugList(0).PushBack(&records[0]);
  D3D9Recorder::Get().Clear();
  pipe->DrawDebugVisualisation();
  EXPECT_TRUE(CallsOf(D3D9_BEGIN_EVENT).empty());
}

// The pipe's physics start over the physics system: no scene of its own
// (nothing to query), no occlusion buffer (nothing else submitted).
class PipePhysicsTest : public DeferredRATest {
protected:
  // The fake scene exists before the physics system and is deleted after it. Play mode 0 lets the
  // simulation run, and 0.05 seconds of scaled time is enough for at least one step.
  void SetUp() override {
    DeferredRATest::SetUp();
    physicsScene = new FakePhysicsScene();
    physicsScene->m_playMode = 0;
    physicsScene->m_scaledTime = 0.05f;
    physics = Physics::PhysicsSystem::Create(false, false);
    ASSERT_NE(nullptr, physics);
    Start(SHADOWMODE_MAPS, false, {});
  }
  void TearDown() override {
    // The workers are released before the results are taken, since a queued physics job cannot
    // finish while both are held. The null test covers a SetUp that stopped at its assertion.
    ReleaseWorkers();
    if (physics) physics->TakeAllResults();
    delete physics;
    delete physicsScene;
    DeferredRATest::TearDown();
  }
  // Both workers spin in hold jobs once this returns.
  void HoldWorkers() { holds.Hold(2); }
  void ReleaseWorkers() { holds.Release(); }
  // The visibility steps of Prepare that start the physics.
  void OcclusionSteps() {
    // The two steps in the order the tests need them: the first starts the physics jobs, and the
    // second also collects cloth results that are already there.
    pipe->StartCandidateOcclusion();
    pipe->StartLightOcclusion();
  }

  FakePhysicsScene* physicsScene = nullptr;
  Physics::PhysicsSystem* physics = nullptr;
  WorkerHold holds;
};

TEST_F(PipePhysicsTest, AStoppedSceneStartsNoPhysicsJob) {
  physicsScene->m_playMode = 1;
  // Registered jobs are counted for the whole process, so the tests compare with the count taken
  // beforehand and not with fixed numbers.
  const int32_t jobsBefore = JobContainer::GetRegisteredCount();
  OcclusionSteps();
  EXPECT_FALSE(physics->IsRunning(Physics::kClothScene));
  EXPECT_FALSE(physics->IsRunning(Physics::kRigidScene));
  EXPECT_EQ(jobsBefore, JobContainer::GetRegisteredCount());
  // No time is saved up either while the scene is stopped.
  EXPECT_EQ(0.0f, physics->GetAccumulator());
}

// With the workers held, each scene's job is started by the first step and
// by no later one of the frame; the cloth job still queued at the end of
// the steps is taken by the master algorithm's Render, the rigid one is
// left to the next engine update.
TEST_F(PipePhysicsTest, EachSceneStartsOnceAFrameAndRenderTakesTheClothResults) {
  // With both workers held the two jobs stay queued. The checks that they run but are not done
  // therefore do not depend on timing.
  HoldWorkers();
  const int32_t jobsBefore = JobContainer::GetRegisteredCount();
  OcclusionSteps();
  // The second round belongs to the same frame and must not start anything: the count rises by
  // two, one cloth and one rigid job, and not by four.
  OcclusionSteps();
  EXPECT_TRUE(physics->IsRunning(Physics::kClothScene));
  EXPECT_TRUE(physics->IsRunning(Physics::kRigidScene));
  EXPECT_FALSE(physics->IsSimulationDone(Physics::kClothScene));
  EXPECT_EQ(jobsBefore + 2, JobContainer::GetRegisteredCount());
  EXPECT_GT(physics->GetStepCount(), 0);
  // Render takes the cloth results and needs that job to finish, which it cannot do while the
  // workers are held.
  ReleaseWorkers();
  master->Render();
  EXPECT_FALSE(physics->IsRunning(Physics::kClothScene));
  EXPECT_TRUE(physics->IsRunning(Physics::kRigidScene));
  EXPECT_EQ(jobsBefore + 1, JobContainer::GetRegisteredCount());
  // The next frame starts both again.
  physics->TakeResults(Physics::kRigidScene);
  // The frame number tells the pipe that a new frame has begun. If it stayed the same, the steps
  // would start nothing, as the second round above shows.
  ++physicsScene->m_frame;
  OcclusionSteps();
  EXPECT_TRUE(physics->IsRunning(Physics::kRigidScene));
  physics->TakeAllResults();
}

// A cloth job already done when a later step runs is taken there.
TEST_F(PipePhysicsTest, ALaterStepTakesClothResultsThatAreDone) {
  HoldWorkers();
  // Started with the workers held, so the job cannot be finished before the assertion below has
  // seen it running.
  pipe->StartCandidateOcclusion();
  ASSERT_TRUE(physics->IsRunning(Physics::kClothScene));
  ReleaseWorkers();
  while (!physics->IsSimulationDone(Physics::kClothScene)) std::this_thread::yield();
  pipe->StartLightOcclusion();
  // Only the cloth results are taken early; the rigid scene stays marked as running even if its
  // job is done as well.
  EXPECT_FALSE(physics->IsRunning(Physics::kClothScene));
  EXPECT_TRUE(physics->IsRunning(Physics::kRigidScene));
}

}  // namespace

namespace {

// The list builder with lights: a node touched by at most two lights hands
// their configuration to every drawn mesh instance; with three or more each
// instance gets that of the node's lights touching its own box.
class PipeLightListTest : public PipeVisibilityTest {
protected:
  // A node of that box whose instances have those mesh boxes (world space,
  // no transform), all at level 0 but the last, which is at level 1.
  PivotNode* MakeLitNode(const AABB& box, const std::vector<AABB>& meshBoxes) {
    PivotNode* node = CastToPivotNode(PivotNode::s_type->CreateInstance(0));
    nodes.push_back(node);
    RenderInstanceSet* set = new RenderInstanceSet(node);
    for (size_t i = 0; i < meshBoxes.size(); ++i) {
      // The mesh buffers belong to the fixture and outlive the nodes, whose instances refer to
      // them.
      meshes.emplace_back(new MeshBuffer(0));
      meshes.back()->SetBounds(meshBoxes[i]);
      MeshRI* instance = new MeshRI(meshes.back().get(), 0, static_cast<int>(i));
      instance->lod = i + 1 == meshBoxes.size() ? 1 : 0;
      set->AddRenderInstance(instance);
    }
    node->SetRenderInstances(set);
    node->SetWorldSpaceAABB(box);
    return node;
  }
  // The cast holds for nodes from MakeLitNode, which adds nothing but MeshRI instances. Nodes from
  // MakeNode hold plain ones and must not be passed here.
  static MeshRI* InstanceOf(PivotNode* node, int i) {
    return static_cast<MeshRI*>(node->GetRenderInstances()->GetInstances()[i]);
  }
  // Fetches the configuration for a set of lights from the manager. The manager returns the same
  // object for the same key, so the tests compare pointers to see which lights an instance was
  // given.
  static LightConfiguration* ConfigurationOf(std::initializer_list<Light*> lights) {
    vec<Light*> list(88, ALLOCATOR_DEFAULT);
    for (Light* light : lights) list.PushBack(light);
    return LightConfigurationManager::GetInstance()->GetConfiguration(MakeLightPairKey(list, Vector(0, 0, 0)));
  }
  // The lists compare light bounds with boxes, so the world bounds must be brought up to date
  // after the light has been placed.
  Light* PointLight(const Vector& at, float range) {
    Light* light = MakeLight(LIGHT_POINT, at, range);
    light->UpdateWorldBounds();
    return light;
  }
  static AABB Span(float x0, float x1, float z0, float z1) {
    return AABB(Vector4(x0, -0.5f, z0, 0), Vector4(x1, 0.5f, z1, 0));
  }

  std::vector<std::unique_ptr<MeshBuffer>> meshes;
};

TEST_F(PipeLightListTest, InstancesTakeTheConfigurationOfTheLightsTouchingThem) {
  Start(SHADOWMODE_MAPS, false, {});
  // Node a: two lights; node b: three, one at its left end, two at its
  // right end; node c: none.
  // Node a's first instance is out of e's reach: the shared configuration
  // still holds both.
  PivotNode* a = MakeLitNode(Span(-5.5f, -4.5f, 29.5f, 30.5f), {Span(-5.5f, -5.2f, 29.5f, 30.5f),
                                                                 Span(-5.0f, -4.5f, 29.5f, 30.5f),
                                                                 Span(-5.5f, -4.5f, 29.5f, 30.5f)});
  PivotNode* b = MakeLitNode(Span(0.0f, 10.0f, 29.0f, 31.0f),
                             {Span(0.0f, 1.0f, 29.0f, 31.0f), Span(9.0f, 10.0f, 29.0f, 31.0f),
                              Span(0.0f, 10.0f, 29.0f, 31.0f)});
  PivotNode* c = MakeLitNode(Span(-0.5f, 0.5f, 24.5f, 25.5f), {Span(-0.5f, 0.5f, 24.5f, 25.5f),
                                                               Span(-0.5f, 0.5f, 24.5f, 25.5f)});
  Light* d = PointLight(Vector(-5, 0, 31), 2.0f);
  // This light reaches left to x = -5. It touches node a and its second mesh, but not the first,
  // which ends at -5.2. The first mesh still gets both lights, because with two lights at most the
  // node's configuration is shared.
  Light* e = PointLight(Vector(-3.5f, 0, 30), 1.5f);
  // Reaches from x = -0.5 to 2.5 and so touches the first mesh of b, from 0 to 1, but not the
  // second, from 9 to 10. The next two lights do the opposite, so b has three lights in all and is
  // sorted out mesh by mesh.
  Light* left = PointLight(Vector(1, 0, 30), 1.5f);
  Light* right0 = PointLight(Vector(9, 0, 30), 1.5f);
  Light* right1 = PointLight(Vector(10.5f, 0, 30), 1.0f);
  PointLight(Vector(50, 0, 100), 1.0f);  // touches nothing
  pipe->Prepare();
  for (PivotNode* node : {a, b, c})
    EXPECT_NE(pipe->GetCandidates().end(), std::find(pipe->GetCandidates().begin(), pipe->GetCandidates().end(), node))
        << (node == a ? "a" : node == b ? "b" : "c");
  ASSERT_EQ(3, pipe->GetCandidates().Count());
  // The deferred pipe's own lists leave the instances unlit.
  for (PivotNode* node : {a, b, c})
    for (int i = 0; i < 3 && i < node->GetRenderInstances()->GetInstanceCount(); ++i)
      EXPECT_EQ(nullptr, InstanceOf(node, i)->lightSet);
  // The pipe leaves this list empty by itself. The test fills it and builds the lists a second
  // time from the same candidates, so the configurations come from this call.
  vec<Light*>& lights = pipe->GetLights();
  lights.Clear();
  for (Light* light : lightNodes) lights.PushBack(light);
  pipe->BuildRenderLists();

  LightConfiguration* shared = ConfigurationOf({d, e});
  EXPECT_EQ(2, shared->count);
  EXPECT_EQ(shared, InstanceOf(a, 0)->lightSet);
  EXPECT_EQ(shared, InstanceOf(a, 1)->lightSet);
  LightConfiguration* leftOnly = ConfigurationOf({left});
  EXPECT_EQ(1, leftOnly->count);
  EXPECT_EQ(left, leftOnly->light0);
  EXPECT_EQ(leftOnly, InstanceOf(b, 0)->lightSet);
  LightConfiguration* rightPair = ConfigurationOf({right0, right1});
  EXPECT_EQ(2, rightPair->count);
  // Both sets hold two lights, so this shows that the key depends on which lights they are and not
  // just on how many.
  EXPECT_NE(rightPair, ConfigurationOf({left, right0}));
  EXPECT_EQ(rightPair, InstanceOf(b, 1)->lightSet);
  // No lights still means a configuration, an object with count 0. That differs from the null of
  // an instance that is not drawn.
  LightConfiguration* none = ConfigurationOf({});
  EXPECT_EQ(0, none->count);
  EXPECT_EQ(none, InstanceOf(c, 0)->lightSet);
  // Instances of a level not drawn get nothing.
  EXPECT_EQ(nullptr, InstanceOf(a, 2)->lightSet);
  EXPECT_EQ(nullptr, InstanceOf(b, 2)->lightSet);
  EXPECT_EQ(nullptr, InstanceOf(c, 1)->lightSet);
}

}  // namespace

namespace {

// Makes itself the source of GFX effect values for as long as it lives and then puts the previous
// source back. A test therefore controls with a scope how long an effect counts as active.
class ReflectionEffectValues : public GfxEffectSource {
public:
  ReflectionEffectValues() : m_previous(SetGfxEffectSource(this)) {}
  ~ReflectionEffectValues() override { SetGfxEffectSource(m_previous); }
  const GfxEffectValues* FindActive() override { return &values; }
  GfxEffectValues values = {false, 0.0f, 0.0f, Vector4(0, 0, 0, 0), 1.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f,
                            1.0f,  0.0001f, 1.0f, 0, 25.0f};

private:
  GfxEffectSource* m_previous;
};

// The planar reflection and refraction steps of Prepare: the eye at the
// origin looking along +z, water proxies of real proxy nodes.
class PipeReflectionTest : public PipeVisibilityTest {
protected:
  void SetUp() override {
    PipeVisibilityTest::SetUp();
    ASSERT_NE(nullptr, TextureSheet::Register());
    // Replaces the 0 that PipeOptions sets. 1 is the planar mode, the one in which the reflection
    // steps run.
    options.reflections = 1;
    proxies.reset(new TestReflectionProxies());
  }
  void TearDown() override {
    proxies.reset();
    // The nodes go before the sheets, because their instances point to them, and both go before
    // the types are unregistered. Clearing the list keeps the base fixture from deleting the nodes
    // a second time.
    for (PivotNode* node : nodes) DeleteEntity(node);
    nodes.clear();
    for (TextureSheet* sheet : sheets) DeleteEntity(sheet);
    TextureSheet::Unregister();
    Sheet::Unregister();
    UnregisterAssetType();
    PipeVisibilityTest::TearDown();
  }
  // The render type decides the bucket an instance lands in. Of the reflection types the tests
  // use, 1 reflects by plane and 2 by cube map.
  TextureSheet* MakeSheet(int renderType, int reflectionType) {
    TextureSheet* sheet = CastToTextureSheet(TextureSheet::s_type->CreateInstance(0));
    sheet->MutableValues().renderType = renderType;
    sheet->MutableValues().reflectionType = reflectionType;
    sheets.push_back(sheet);
    return sheet;
  }
  // A node of one instance with that sheet and box.
  PivotNode* MakeSheetNode(TextureSheet* sheet, const AABB& box, bool inReflections) {
    // The box MakeNode sets is replaced two lines below, so its position arguments do not matter.
    PivotNode* node = MakeNode(0, 0);
    node->GetRenderInstances()->GetInstances()[0]->sheet = sheet;
    node->SetWorldSpaceAABB(box);
    node->m_includeInReflections = inReflections ? 1 : 0;
    return node;
  }
  static AABB BoxAt(float y0, float y1, float z = 10.0f) {
    return AABB(Vector4(-0.5f, y0, z - 0.5f, 0), Vector4(0.5f, y1, z + 0.5f, 0));
  }
  const ReflectionContext& Reflection() const { return pipe->GetReflection(); }

  std::unique_ptr<TestReflectionProxies> proxies;
  std::vector<TextureSheet*> sheets;
};

TEST_F(PipeReflectionTest, TheNearestQualifyingProxyGivesThePlane) {
  struct Case {
    const char* name;
    // The normals point up and the eye is at height 0, so a proxy above the origin is seen from
    // its back. With culling it then does not qualify.
    std::vector<std::pair<Vector, bool>> proxies;  // position (normal +y), backface culled
    bool in2D;
    Vector expected;
  } cases[] = {
      {"culled with the eye below: skipped", {{Vector(0, 2, 10), true}, {Vector(0, -1, 20), true}}, false,
       Vector(0, -1, 20)},
      {"not culled: taken from below", {{Vector(0, 2, 10), false}, {Vector(0, -1, 20), true}}, false,
       Vector(0, 2, 10)},
      {"none qualifies: the farthest", {{Vector(0, 3, 40), true}, {Vector(0, 2, 10), true}}, false,
       Vector(0, 3, 40)},
      {"by 3D distance", {{Vector(0, -50, 0), false}, {Vector(0, -1, 30), false}}, false, Vector(0, -1, 30)},
      {"in 2D the height does not count", {{Vector(0, -50, 0), false}, {Vector(0, -1, 30), false}}, true,
       Vector(0, -50, 0)},
  };
  ReflectionEffectValues effect;
  Start(SHADOWMODE_MAPS, false, {});
  // For the distance cases: (0, -50, 0) is 50 away and (0, -1, 30) about 30, so the second wins in
  // 3D. With the height left out the distances are 0 and 30, and the first wins.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    proxies->Clear();
    // The normal is given with length 2, and the plane is expected with length 1, so the pipe has
    // to normalise it.
    for (const auto& proxy : c.proxies) proxies->Add(proxy.first, Vector(0, 2, 0), 1.0f, proxy.second);
    effect.values.compareReflectionProxiesIn2D = c.in2D;
    // The master's Prepare runs before the pipe's wherever the active GFX effect has changed, so
    // that the pipe works with the current values.
    master->Prepare();
    pipe->Prepare();
    const ReflectionContext& r = Reflection();
    EXPECT_EQ(Vector4(c.expected, 1.0f), r.planePoint);
    EXPECT_EQ(Vector4(0, 1, 0, 0), r.planeNormal);
  }
}

TEST_F(PipeReflectionTest, PlanarReflectionsMirrorTheViewAndOtherModesDoNot) {
  Start(SHADOWMODE_MAPS, false, {});
  proxies->Add(Vector(0, -1, 0), Vector(0, 1, 0), 50.0f, false);
  pipe->Prepare();
  const ReflectionContext& r = Reflection();
  ASSERT_EQ(1, r.reflectionOn);
  EXPECT_EQ(1, r.refractionOn);
  // The eye at height 0 mirrored in the plane y = -1 lands at 2 * -1 - 0 = -2.
  EXPECT_NEAR(-2.0f, r.reflectionEye.y, 1e-5f);
  EXPECT_EQ(Vector4(0, -2, 0, 1), r.reflectionFrustum.position);
  EXPECT_FLOAT_EQ(1000.0f, r.reflectionFrustum.farDistance);
  EXPECT_FLOAT_EQ(90.0f, r.reflectionFrustum.horizontalAngle);
  // The view matrix takes the mirrored eye to the origin.
  const Vector origin = r.reflectionView.TransformPoint(Vector(0, -2, 0));
  EXPECT_NEAR(0.0f, origin.Length(), 1e-5f);
  // A point ahead of the mirrored camera is inside its frustum.
  EXPECT_TRUE(r.reflectionFrustum.ContainsPoint(Vector4(0, 0, 10, 1)));
  EXPECT_FALSE(r.reflectionFrustum.ContainsPoint(Vector4(0, 0, -10, 1)));
  {
    // An active GFX effect sets the reflected view's reach.
    ReflectionEffectValues effect;
    effect.values.reflectionFarClipPlane = 250.0f;
    master->Prepare();
    pipe->Prepare();
    EXPECT_FLOAT_EQ(250.0f, Reflection().reflectionFrustum.farDistance);
  }
  // The effect of the block above is gone now. The master prepares once more so that the following
  // frames do not use its values.
  master->Prepare();
  // In neither mode is there a reflected view, but the plane is still there, since it also serves
  // the refraction.
  for (int mode : {0, 2}) {
    options.reflections = mode;
    pipe->Prepare();
    EXPECT_EQ(0, Reflection().reflectionOn) << mode;
    EXPECT_EQ(Vector4(0, -1, 0, 1), Reflection().planePoint) << mode;
  }
  // Without proxies the last plane stays.
  options.reflections = 1;
  proxies->Clear();
  pipe->Prepare();
  EXPECT_EQ(0, Reflection().reflectionOn);
  EXPECT_EQ(Vector4(0, -1, 0, 1), Reflection().planePoint);
}

TEST_F(PipeReflectionTest, WaterOrWetSurfacesReflectingByPlaneBuildTheReflectedLists) {
  struct Case {
    const char* name;
    int renderType, reflectionType, reflections;
    bool needs;
  } cases[] = {
      {"planar water", RENDERTYPE_WATER, 1, 1, true},
      {"planar wet surface without water", RENDERTYPE_WET_SURFACE, 1, 1, true},
      {"cube water", RENDERTYPE_WATER, 2, 1, false},
      {"planar sheet, cube option", RENDERTYPE_WATER, 1, 2, false},
  };
  Start(SHADOWMODE_MAPS, false, {});
  proxies->Add(Vector(0, -1, 0), Vector(0, 1, 0), 50.0f, false);
  // The reflected lists need both sides to agree: a sheet that reflects by plane and the option at
  // 1. The last two cases each fail on one of these.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (PivotNode* node : nodes) DeleteEntity(node);
    nodes.clear();
    options.reflections = c.reflections;
    PivotNode* surface = MakeSheetNode(MakeSheet(c.renderType, c.reflectionType), BoxAt(-0.5f, 0.5f), true);
    PivotNode* reflected = MakeSheetNode(MakeSheet(RENDERTYPE_STANDARD, 0), BoxAt(0.5f, 1.5f, 12.0f), true);
    MakeSheetNode(MakeSheet(RENDERTYPE_STANDARD, 0), BoxAt(0.5f, 1.5f, 14.0f), false);
    pipe->Prepare();
    EXPECT_EQ(c.needs, pipe->NeedsReflection());
    EXPECT_EQ(0, scene.m_tree.GetOutstandingQueries());
    const RenderBuckets& mirrored = Reflection().reflectionBuckets;
    // The candidates of the reflected view are gathered as soon as the option is planar, before it
    // is known whether any surface needs them. Cube water therefore has two candidates but empty
    // lists.
    if (c.reflections == 1) {
      // The reflected view keeps the nodes included in reflections.
      ASSERT_EQ(2, pipe->GetReflectionCandidates().Count());
      EXPECT_TRUE(pipe->GetReflectionCandidates()[0] == surface || pipe->GetReflectionCandidates()[1] == surface);
      EXPECT_TRUE(pipe->GetReflectionCandidates()[0] == reflected || pipe->GetReflectionCandidates()[1] == reflected);
    }
    EXPECT_EQ(c.needs ? 1 : 0, mirrored.buckets[RENDERTYPE_STANDARD].Count());
    // The surface was marked for reflections as well, so it appears in its own bucket of the
    // mirrored lists.
    EXPECT_EQ(c.needs ? 1 : 0, mirrored.buckets[c.renderType].Count());
    EXPECT_EQ(0, mirrored.bloomList.Count());
    if (c.needs) {
      EXPECT_EQ(reflected, mirrored.buckets[RENDERTYPE_STANDARD][0].node);
    }
  }
}

TEST_F(PipeReflectionTest, RefractionKeepsWhatIsNotWhollyAboveTheWater) {
  Start(SHADOWMODE_MAPS, false, {});
  // The water plane is y = 0. The water's box straddles it and is kept, the box from 1 to 2 is
  // dropped, the one from -3 to -2 is kept. The same holds for the lights: the first spans 4 to 6
  // and is dropped, the second -0.5 to 1.5 and is kept.
  proxies->Add(Vector(0, 0, 0), Vector(0, 1, 0), 50.0f, false);
  PivotNode* water = MakeSheetNode(MakeSheet(RENDERTYPE_WATER, 0), BoxAt(-0.5f, 0.5f), false);
  MakeSheetNode(MakeSheet(RENDERTYPE_STANDARD, 0), BoxAt(1.0f, 2.0f), false);
  PivotNode* below = MakeSheetNode(MakeSheet(RENDERTYPE_STANDARD, 0), BoxAt(-3.0f, -2.0f), false);
  MakeLight(LIGHT_POINT, Vector(0, 5, 10), 1.0f);
  Light* straddling = MakeLight(LIGHT_POINT, Vector(0, 0.5f, 10), 1.0f);
  Light* under = MakeLight(LIGHT_POINT, Vector(0, -4, 10), 1.0f);
  for (Light* light : lightNodes) light->UpdateWorldBounds();
  pipe->Prepare();
  ASSERT_TRUE(pipe->HasWater());
  // All three lights are in the main view, so the missing one was removed by the plane and not by
  // the frustum.
  ASSERT_EQ(3, pipe->GetLightManager()->GetViewLights(0).Count());
  RenderBuckets& refraction = pipe->GetRefractionLists();
  ASSERT_EQ(1, refraction.buckets[RENDERTYPE_WATER].Count());
  EXPECT_EQ(water, refraction.buckets[RENDERTYPE_WATER][0].node);
  ASSERT_EQ(1, refraction.buckets[RENDERTYPE_STANDARD].Count());
  EXPECT_EQ(below, refraction.buckets[RENDERTYPE_STANDARD][0].node);
  std::vector<Light*> kept;
  for (LightEntry* entry : pipe->GetRefractionLights()) kept.push_back(entry->light);
  // The order of the refraction lights is not part of the test, so both lists are sorted by
  // address before they are compared.
  std::sort(kept.begin(), kept.end());
  std::vector<Light*> expected = {straddling, under};
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(expected, kept);
  // Refractions off: no lists, whatever the water.
  options.truths["renderOptions_refractions"] = false;
  // The lists were filled by the frame before, so this also shows that Prepare empties them when
  // the option is off.
  pipe->Prepare();
  EXPECT_EQ(0, pipe->GetRefractionLists().buckets[RENDERTYPE_WATER].Count());
  EXPECT_EQ(0, pipe->GetRefractionLights().Count());
}

// Entry 32 as the passes see it: the light layers' shadow switch, noted
// with every light.
class JournalLightLayer : public REDeferredRenderLight {
public:
  void Begin(int pass) override { g_pipeJournal.push_back("32 Begin " + std::to_string(pass)); }
  void End() override { g_pipeJournal.push_back("32 End"); }
  void RenderLight(const LightEntry& entry) override {
    g_pipeJournal.push_back("32 Light " + std::to_string(entry.index) + " shadows " + std::to_string(shadowsEnabled));
  }
};

RenderEffect* CreateJournalLightLayer() { return new JournalLightLayer(); }

// The cull mode sits in bits 4 to 7 of the packed word.
int CullModeOf(const GfxRenderState& state) { return static_cast<int>((state.wordA >> 4) & 0xF); }

// Two matrices with the same infinite entries would compare equal, so the projections are tested
// for finite values separately.
bool IsFinite(const Matrix44& m) {
  for (float v : m.m)
    if (!std::isfinite(v)) return false;
  return true;
}

// What a row saw of the pass when it began: the base state the effects
// restore to and the view they draw with.
struct PassSight {
  int cullMode;
  // All zeros when the base state has no viewport, which is what the main rows are expected to
  // show.
  GfxViewport viewport;
  SurfaceBuffer* target;
  Matrix44 view, projection;
  int causeShadows;
};

TEST_F(PipeReflectionTest, TheReflectionAndRefractionPassesDrawFirstWithTheirOwnViewAndState) {
  // Installed by hand before Start, whose list leaves out 32; naming it there would overwrite this
  // creator with the plain journal effect.
  RenderEffectManager::SetCreator(32, CreateJournalLightLayer);
  Start(SHADOWMODE_MAPS, false, {2, 14, 23});
  proxies->Add(Vector(0, -1, 0), Vector(0, 1, 0), 50.0f, false);
  // The water lies flat in the plane y = -1. The next node is above it and included in
  // reflections, the third is below and not included, so the reflected and the refracted pass each
  // have one standard record of their own.
  MakeSheetNode(MakeSheet(RENDERTYPE_WATER, 1), BoxAt(-1.0f, -1.0f), false);
  MakeSheetNode(MakeSheet(RENDERTYPE_STANDARD, 0), BoxAt(0.5f, 1.5f, 12.0f), true);
  MakeSheetNode(MakeSheet(RENDERTYPE_STANDARD, 0), BoxAt(-3.0f, -2.0f, 12.0f), false);
  // With radius 1 at height -0.5 the lamp spans -1.5 to 0.5 and crosses the plane. Being included
  // in reflections too, it lights both side passes.
  Light* lamp = MakeLight(LIGHT_POINT, Vector(0, -0.5f, 12), 1.0f);
  lamp->m_causeShadows = 1;
  lamp->m_includeInReflections = 1;
  Light* sun = MakeLight(LIGHT_DIRECTIONAL, Vector(0, 10, 0), 10.0f);
  sun->m_causeShadows = 1;
  for (Light* light : lightNodes) light->UpdateWorldBounds();
  std::vector<PassSight> sights;
  // Records the view and the state at the bottom of the stack's top entry, which the effects
  // return to, together with the sun's shadow flag. It has to run during the pass, because all of
  // this is restored afterwards.
  auto look = [&] {
    const RenderView& view = master->GetView();
    const GfxRenderState& base = gfx->GetStateStack().Back();
    const GfxViewport none = {0, 0, 0, 0};
    sights.push_back({CullModeOf(base), base.viewport ? *base.viewport : none, base.renderTargets[0], view.viewMatrix,
                      view.projection, sun->m_causeShadows});
  };
  g_pipeHooks[14].begin = [&](int) { look(); };
  // Effect 2 also begins other passes. The filter leaves one look for each material pass, which
  // together with the three depth passes of effect 14 makes the five expected sights.
  g_pipeHooks[2].begin = [&](int pass) {
    if (pass == RENDERPASS_REFLECTION_OPAQUE || pass == RENDERPASS_REFRACTION_OPAQUE) look();
  };
  // Copied before the frame, as the passes replace the master's view while they draw.
  const Matrix44 mainView = master->GetView().viewMatrix, mainProjection = master->GetView().projection;
  const int stackDepth = gfx->GetStateStack().Count();
  RenderFrame();
  ASSERT_TRUE(pipe->NeedsReflection());
  ASSERT_TRUE(pipe->HasWater());
  ASSERT_EQ(1, pipe->GetLightManager()->GetViewLights(1).Count());
  ASSERT_EQ(1, pipe->GetRefractionLights().Count());
  const std::string lamp1 = "32 Light " + std::to_string(pipe->GetLightManager()->GetViewLights(1)[0]->index);
  const std::string lampRefracted = "32 Light " + std::to_string(pipe->GetRefractionLights()[0]->index);
  // The passes come before everything else, the texts of their steps with
  // their leading spaces; the material passes end without End.
  const std::vector<std::string> passEvents = {"Reflection",  " Reflection - depth", " Reflection - render lights",
                                               " Reflection - Sky boxes", " Reflection - Main", "Refractions",
                                               "  -Depth", "  -Deferred render lights", "  -Main"};
  // The comparison below builds a range of this length, so there must be enough events before the
  // iterators are formed.
  ASSERT_GT(events.size(), passEvents.size());
  EXPECT_EQ(passEvents, std::vector<std::string>(events.begin(), events.begin() + passEvents.size()));
  EXPECT_EQ("Depth info", events[passEvents.size()]);
  const std::vector<std::string> passJournal = {
      "14 Setup", "14 Begin 5", "14 Records 1", "14 Records 0", "14 End",
      "32 Begin 28", lamp1 + " shadows 0", "32 End",
      "23 Setup", "23 Begin 0", "23 Records 0", "23 End",
      "2 Setup", "2 Terrain", "2 Directional", "2 Begin 24", "2 Records 1", "2 Records 0", "2 Begin 25", "2 Records 0",
      "14 Setup", "14 Begin 5", "14 Records 1", "14 Records 0", "14 Records 0", "14 End",
      "32 Begin 29", lampRefracted + " shadows 0", "32 End",
      "2 Setup", "2 Terrain", "2 Directional", "2 Begin 26", "2 Records 1", "2 Records 0", "2 Records 0",
      "14 Setup", "14 Begin 0"};
  ASSERT_GE(g_pipeJournal.size(), passJournal.size());
  EXPECT_EQ(passJournal, std::vector<std::string>(g_pipeJournal.begin(), g_pipeJournal.begin() + passJournal.size()));
  // The main rows' lights cast shadows again.
  EXPECT_NE(g_pipeJournal.end(), std::find(g_pipeJournal.begin(), g_pipeJournal.end(), lampRefracted + " shadows 1"));

  const ReflectionContext& r = Reflection();
  ASSERT_EQ(5u, sights.size());
  const SurfaceBuffer* reflection = master->GetTarget(9).surface;
  const SurfaceBuffer* refraction = master->GetTarget(7).surface;
  // The expected projection is worked out from the main view and the reflection plane with the
  // same function the engine offers. The refraction keeps the main view matrix and changes the
  // projection alone.
  const Matrix44 refracted = MakeRefractionProjection(mainView, mainProjection, r.planePoint, r.planeNormal);
  struct Expected {
    const char* what;
    int cullMode;
    // The target whose size the viewport must have; null means no viewport.
    const SurfaceBuffer* size;
    const Matrix44 *view, *projection;
    int causeShadows;
  } expected[] = {{"reflection depth", 3, reflection, &r.reflectionView, &r.reflectionProjection, 1},
                  {"reflection materials", 3, reflection, &r.reflectionView, &r.reflectionProjection, 0},
                  {"refraction depth", 2, refraction, &mainView, &refracted, 1},
                  {"refraction materials", 2, refraction, &mainView, &refracted, 0},
                  {"main depth", 2, nullptr, &mainView, &mainProjection, 1}};
  // Mirroring a view turns the winding of every triangle round, so the reflected passes cull with
  // mode 3 where the others use 2. The sun's shadow flag is off in the two material passes and on
  // in the depth passes.
  for (size_t i = 0; i < sights.size(); ++i) {
    const PassSight& seen = sights[i];
    const Expected& e = expected[i];
    SCOPED_TRACE(e.what);
    EXPECT_EQ(e.cullMode, seen.cullMode);
    EXPECT_EQ(e.size ? e.size->GetWidth() : 0, seen.viewport.width);
    EXPECT_EQ(e.size ? e.size->GetHeight() : 0, seen.viewport.height);
    EXPECT_EQ(0, seen.viewport.x + seen.viewport.y);
    EXPECT_EQ(*e.view, seen.view);
    EXPECT_EQ(*e.projection, seen.projection);
    EXPECT_TRUE(IsFinite(seen.projection));
    EXPECT_EQ(e.causeShadows, seen.causeShadows);
  }
  // The material passes draw into their targets.
  EXPECT_EQ(reflection, sights[1].target);
  EXPECT_EQ(refraction, sights[3].target);
  // Makes sure the refraction check means something: with equal matrices it would pass even if the
  // pass kept the main projection.
  EXPECT_NE(mainProjection, refracted);
  // Each state pushed by the passes has been popped again, and the sun has its shadow flag back.
  EXPECT_EQ(stackDepth, gfx->GetStateStack().Count());
  EXPECT_EQ(1, sun->m_causeShadows);
}

// The refraction draws the terrain with entry 17 whatever effect the main
// terrain row takes (here one that is no terrain effect and draws none).
TEST_F(PipeReflectionTest, TheRefractionDrawsTheTerrainWithEntry17) {
  FakeTerrains terrains;
  FakeTerrains::Record& ground = terrains.Add("/terrains/ground.terrain");
  // The terrain lies between -3 and -2, wholly below the plane at -1, so it belongs in the
  // refraction.
  ground.bounds = AABB(Vector4(-50, -3, -50, 0), Vector4(50, -2, 50, 0));
  ground.sectors = {1, 2};
  ground.presentSectors = 2;
  TerrainNode* terrain = CastToTerrainNode(TerrainNode::s_type->CreateInstance(0));
  terrain->SetTerrainAssetName("/terrains/ground.terrain");
  terrain->UpdateWorldTransform();
  // The real terrain effect is needed here, since its draw calls are what the fake terrain
  // records.
  RenderEffectManager::SetCreator(DeferredRA::EFFECT_DEFERRED_TERRAIN, REDeferredTerrain::Create);
  Start(SHADOWMODE_MAPS, false, {2});
  proxies->Add(Vector(0, -1, 0), Vector(0, 1, 0), 50.0f, false);
  MakeSheetNode(MakeSheet(RENDERTYPE_WATER, 1), BoxAt(-1.0f, -1.0f), false);
  RenderFrame();
  ASSERT_EQ(1, pipe->GetRefractionTerrain().Count());
  const std::vector<std::string> passEvents = {"Reflection", " Reflection - Main", "Refractions", "Terrain", "  -Main"};
  ASSERT_GT(events.size(), passEvents.size());
  EXPECT_EQ(passEvents, std::vector<std::string>(events.begin(), events.begin() + passEvents.size()));
  // Just one terrain event in the whole frame: the refraction's. The main row adds none.
  EXPECT_EQ(1, std::count(events.begin(), events.end(), "Terrain"));
  EXPECT_EQ(1, std::count(ground.renderCalls.begin(), ground.renderCalls.end(), "deferred 2"));
  // The terrain node is in none of the fixture's lists, so it is deleted here, while the fake
  // terrains it uses still exist.
  DeleteEntity(terrain);
}

// Each step's event needs its effect; the passes' own events do not, nor
// do the overlay rows, which draw no effect of the table.
TEST_F(PipeReflectionTest, WithoutEffectsThePassesOnlyBeginTheirEvents) {
  Start(SHADOWMODE_MAPS, false, {});
  proxies->Add(Vector(0, -1, 0), Vector(0, 1, 0), 50.0f, false);
  MakeSheetNode(MakeSheet(RENDERTYPE_WATER, 1), BoxAt(-1.0f, -1.0f), false);
  RenderFrame();
  ASSERT_TRUE(pipe->NeedsReflection());
  EXPECT_EQ(std::vector<std::string>({"Reflection", "Refractions", "Aux3DRA", "LensFlares"}), events);
  // Every event that began was ended, although no step inside it drew anything.
  EXPECT_EQ(CallsOf(D3D9_BEGIN_EVENT).size(), CallsOf(D3D9_END_EVENT).size());
}

}  // namespace

namespace {

TEST_F(PipeVisibilityTest, ParticleInstancesOfBloomingTypesAlsoGoToTheBloomParticles) {
  Start(SHADOWMODE_MAPS, false, {});
  ParticleTypeKit types;
  // Three kinds of particles: one bound to no type, one whose type has a bloom factor above zero
  // and one with the factor at zero. All three are drawn as particles, but just the second joins
  // the bloom list.
  ParticleRI plain, glowing, dark;
  ParticleDrawSettings settings;
  settings.bloomFactor = 0.5f;
  types.Bind(&glowing, settings);
  settings.bloomFactor = 0.0f;
  types.Bind(&dark, settings);
  PivotNode* node = MakeNode(0, 10);
  for (ParticleRI* particles : {&plain, &glowing, &dark}) {
    node->GetRenderInstances()->AddParticleInstance(particles);
    // Left from an earlier view: the view's boxes replace it.
    particles->occluders.PushBack(node);
  }
  pipe->Prepare();
  ASSERT_EQ(3, pipe->GetParticleInstances().Count());
  ASSERT_EQ(1, pipe->GetBloomParticles().Count());
  EXPECT_EQ(&glowing, pipe->GetBloomParticles()[0]);
  for (ParticleRI* particles : {&plain, &glowing, &dark}) EXPECT_EQ(0, particles->occluders.Count());
  // The particle instances are locals of this test, while the node lives until TearDown. They are
  // taken out so that the node keeps no pointers to them.
  for (ParticleRI* particles : {&plain, &glowing, &dark}) node->GetRenderInstances()->RemoveParticleInstance(particles);
}

}  // namespace

namespace {

TEST_F(DeferredRATest, TheParticleRowZeroesTheParticleCountersEvenWhenParticlesAreOff) {
  RenderEffectManager::SetCreator(REParticles::kSoftEffectIndex, REParticles::CreateSoft);
  Start(SHADOWMODE_MAPS, false, {});
  ParticleTypeKit types;
  REParticles* particles = static_cast<REParticles*>(RenderEffectManager::GetInstance()->GetEffect(24));
  ASSERT_NE(nullptr, particles);
  ParticleRI instance;
  instance.instanceCount = 3;
  types.Bind(&instance, ParticleDrawSettings());
  // Draws once by hand to give the counters something to lose: three particles in one draw.
  // Without this, zeros at the end would prove nothing.
  particles->Begin(RENDERPASS_PLAIN);
  particles->RenderParticle(&instance);
  ASSERT_EQ(3u, particles->GetCounters().plainCount[0]);
  ASSERT_EQ(1u, particles->GetCounters().drawCount);
  // With particles off the row draws nothing, so the counters can only become zero if the reset
  // comes before that decision.
  options.truths["renderOptions_particleSystems"] = false;
  RenderFrame();
  const REParticles::Counters& counters = particles->GetCounters();
  for (uint32_t value : {counters.plainCount[0], counters.plainCount[1], counters.softCount[0], counters.softCount[1],
                         counters.bloomCount[0], counters.bloomCount[1], counters.modelCount, counters.refractionCount,
                         counters.drawCount})
    EXPECT_EQ(0u, value);
}

// The scene copy into entry 10 feeds the refractive particles alone: it is
// made, between the auxiliary pass and the refractive row, from the main
// target, only while a refractive type is among the view's particles and
// particles are drawn at all.
TEST_F(DeferredRATest, TheSceneCopyIsMadeOnlyForRefractiveParticles) {
  Start(SHADOWMODE_NONE, false, {24});
  ParticleTypeKit types;
  ParticleRI billboard, refractive;
  ParticleDrawSettings settings;
  types.Bind(&billboard, settings);
  // Style 2 makes the type refractive. The billboard keeps the default style.
  settings.renderStyle = 2;
  types.Bind(&refractive, settings);
  struct Case {
    std::vector<ParticleRI*> particles;
    bool particleSystems;
    size_t copies;
  } cases[] = {{{}, true, 0},
               {{&billboard}, true, 0},
               {{&billboard, &refractive}, true, 1},
               {{&refractive, &billboard}, true, 1},
               {{&refractive}, false, 0}};
  // The surface a copy must read from, compared below with the source the device recorded.
  const void* mainTarget = master->GetTarget(2).texture->GetTopLevelSurface();
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.particles.size() << " particle instances, particles "
                                      << (c.particleSystems ? "on" : "off"));
    options.truths["renderOptions_particleSystems"] = c.particleSystems;
    RenderFrame([&] {
      for (ParticleRI* particle : c.particles) pipe->GetParticleInstances().PushBack(particle);
    });
    std::vector<const void*> copied;
    bool afterAux = false;
    // Looks at one stretch of the frame: from the beginning of the auxiliary pass to the
    // refractive row. Copies elsewhere, such as those for other targets, do not count. The lens
    // flares also end the search, because with particles off there is no refractive event.
    for (const D3D9Call& call : D3D9Recorder::Get().GetCalls()) {
      const std::string text = call.kind == D3D9_BEGIN_EVENT ? call.text.data() : "";
      if (text == "RefractiveParticles" || text == "LensFlares") break;
      if (afterAux && call.kind == D3D9_STRETCH_RECT) copied.push_back(call.object);
      if (text == "Aux3DRA") afterAux = true;
    }
    ASSERT_EQ(c.copies, copied.size());
    for (const void* source : copied) EXPECT_EQ(mainTarget, source);
    // The row's event follows the option alone; it begins even when no refractive particle is
    // present.
    EXPECT_EQ(c.particleSystems, HasEvent("RefractiveParticles"));
  }
}

// The auxiliary 3D pass prepares with the pipe and draws after the
// particles, before the refractive ones; the lens flares come last. A real
// 3D sprite in view (collected by the pass's preparation) draws in the
// auxiliary row, a real lens-flare manager's occlusion quad in the last.
TEST_F(DeferredRATest, TheAuxiliaryPassAndTheLensFlaresTakeTheirRows) {
  RegisterEffectNodeTypes();
  TextureAssetKit textures;
  TextureAssetRecipe recipe;
  recipe.path = "/textures/sprite.bmp";
  recipe.width = recipe.height = 4;
  recipe.colour = [](int, int) { return 0xFFFFFFFFu; };
  EXPECT_NE(nullptr, textures.Load(recipe));
  Sprite* sprite = CastToSprite(Sprite::s_type->CreateInstance(0));
  sprite->SetTexture(recipe.path);
  // Only as a 3D sprite is it drawn by the auxiliary pass. At z = 5 it stands in front of the eye.
  sprite->Set3D(true);
  sprite->SetSpriteSize(Vector(1, 1, 0));
  sprite->GetTransform().SetLocalPosition(Vector(0, 0, 5), 16);
  LensFlareManager* flare = static_cast<LensFlareManager*>(LensFlareManager::s_type->CreateInstance(0));
  flare->GetTransform().SetLocalPosition(Vector(0, 0, 10), 16);
  flare->UpdateWorldTransform();
  Start(SHADOWMODE_NONE, false, {24});
  RenderFrame();
  EXPECT_EQ(std::vector<std::string>({"Particles", "Aux3DRA", "RefractiveParticles", "LensFlares"}), events);
  std::vector<std::string> rows;
  // Lists the event around each draw and keeps those of the two rows. The exact comparison also
  // shows that each row drew once, in this order.
  for (const std::string& event : EventsOfDraws())
    if (event == "Aux3DRA" || event == "LensFlares") rows.push_back(event);
  EXPECT_EQ(std::vector<std::string>({"Aux3DRA", "LensFlares"}), rows);
  // The nodes are deleted before their types are unregistered, and the auxiliary pass, a separate
  // instance that TearDown does not destroy, is ended here.
  DeleteEntity(flare);
  DeleteEntity(sprite);
  Aux3DRA::DestroyInstance();
  UnregisterEffectNodeTypes();
  UnregisterCollisionVolumeNodeTypes();
}

}  // namespace
