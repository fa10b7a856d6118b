// The effect base's shared values and routines as recorded calls, and the
// manager's table with stand-in effects.
#include <gtest/gtest.h>

#include <sys/types.h>
#include <utime.h>

#include <atomic>
#include <cmath>
#include <ctime>
#include <string>
#include <vector>

#include "kernel/rendering/gfxeffectvalues.h"
#include "kernel/rendering/rendereffect/rendereffect.h"
#include "kernel/rendering/rendereffect/rendereffectmanager.h"
#include "libs/adapter/win32/filesystem.h"
#include "libs/multithreading/scheduler.h"
#include "platform/d3d9/d3d9hlsl.h"
#include "tests/kernel/rendering/renderingfixture.h"

namespace {

// What the stand-in effects were asked, in order.
std::vector<std::string> g_effectEvents;

// Appends a line to g_effectEvents when it is built, updated or destroyed, so a test can read the
// manager's calls back in order. The entries have the form "new 4", with the index given at
// construction; Begin and End leave no trace. The override on the destructor means that deletion
// through a RenderEffect pointer arrives here too.
class StandInEffect : public RenderEffect {
public:
  explicit StandInEffect(int index) : m_index(index) { g_effectEvents.push_back("new " + std::to_string(index)); }
  ~StandInEffect() override { g_effectEvents.push_back("delete " + std::to_string(m_index)); }
  void Update() override { g_effectEvents.push_back("update " + std::to_string(m_index)); }
  void Begin(int) override {}
  void End() override {}

private:
  // The index of the creator that built the effect, so an effect standing in two table entries
  // still reports one number: entry 19 shows up as 18.
  int m_index;
};

// The index has to be a template argument because a creator is a plain function called without
// arguments; each instantiation is its own function with its own number.
template <int Index>
RenderEffect* CreateStandIn() {
  return new StandInEffect(Index);
}

// Expands into one SetCreator call for each index in the sequence, left to right, since a template
// argument cannot come from a runtime loop.
template <int... Indices>
void InstallStandIns(std::integer_sequence<int, Indices...>) {
  (RenderEffectManager::SetCreator(Indices, CreateStandIn<Indices>), ...);
}

class EffectTable : public RenderingTest {
protected:
  void SetUp() override {
    RenderingTest::SetUp();
    g_effectEvents.clear();
    InstallStandIns(std::make_integer_sequence<int, RenderEffectManager::kEffectCount>());
  }
  void TearDown() override {
    RenderingTest::TearDown();
    for (int i = 0; i < RenderEffectManager::kEffectCount; ++i) RenderEffectManager::SetCreator(i, nullptr);
  }
  // Returns only what follows the first space, in the order recorded: with the prefix "new", the
  // event "new 4" gives "4".
  std::vector<std::string> EventsStartingWith(const char* prefix) const {
    std::vector<std::string> out;
    for (const std::string& e : g_effectEvents)
      if (e.rfind(prefix, 0) == 0) out.push_back(e.substr(e.find(' ') + 1));
    return out;
  }
};

std::vector<std::string> Numbers(std::initializer_list<int> values) {
  std::vector<std::string> out;
  for (int v : values) out.push_back(std::to_string(v));
  return out;
}

TEST_F(EffectTable, EffectsAreMadeInTheirOrderAndEighteenAndNineteenShareOne) {
  CreateDevice(640, 360);
  // Entry 5 is made only when the device supports these textures, so the full list below would be
  // wrong without them.
  ASSERT_TRUE(gfx->SupportsD24S8Textures());
  RenderEffectManager::StaticInitialize();
  RenderEffectManager* manager = RenderEffectManager::GetInstance();
  ASSERT_NE(nullptr, manager);
  // Thirty-three numbers for 34 entries: 19 is absent because it reuses the effect made for 18.
  // The list is the creation order, which is not the order of the table.
  EXPECT_EQ(Numbers({4, 9, 8, 10, 0, 1, 2, 28, 29, 30, 31, 3, 5, 6, 7, 11, 12, 22, 23, 13, 14, 15, 16, 17, 33, 18, 20,
                     21, 32, 24, 25, 26, 27}),
            EventsStartingWith("new"));
  EXPECT_EQ(manager->GetEffect(18), manager->GetEffect(19));
  for (int i = 0; i < RenderEffectManager::kEffectCount; ++i) EXPECT_NE(nullptr, manager->GetEffect(i)) << i;
  g_effectEvents.clear();
  manager->UpdateAll();
  std::vector<std::string> updates;
  // UpdateAll walks the entries by index, not by distinct effect, so the shared one is updated
  // twice in a row and 18 stands where 19 would.
  for (int i = 0; i < RenderEffectManager::kEffectCount; ++i) updates.push_back(std::to_string(i == 19 ? 18 : i));
  EXPECT_EQ(updates, EventsStartingWith("update"));
  g_effectEvents.clear();
  RenderEffectManager::StaticShutdown();
  const std::vector<std::string> deleted = EventsStartingWith("delete");
  // Shutdown has to delete by object and not by entry: 34 entries, 33 deletions, and 18 among them
  // once; a second deletion of the shared effect would be a double free.
  EXPECT_EQ(33u, deleted.size());
  EXPECT_EQ(1, std::count(deleted.begin(), deleted.end(), "18"));
}

TEST_F(EffectTable, ShadowMapEffectNeedsDepthStencilTextures) {
  // The format is struck off before CreateDevice, because the device's answer is expected to
  // reflect the adapter as it was then.
  D3D9GetVirtualAdapter().unsupportedFormats.push_back(D3DFMT_D24S8);
  CreateDevice(640, 360);
  ASSERT_FALSE(gfx->SupportsD24S8Textures());
  RenderEffectManager::StaticInitialize();
  // A missing feature leaves a null entry and does not stop the others: 6 is still made. Code that
  // fetches entry 5 must be ready for null.
  EXPECT_EQ(nullptr, RenderEffectManager::GetInstance()->GetEffect(5));
  EXPECT_NE(nullptr, RenderEffectManager::GetInstance()->GetEffect(6));
}

TEST_F(EffectTable, WithoutCreatorsEveryEntryStaysNullAndTheSharedShadersAreAskedFor) {
  for (int i = 0; i < RenderEffectManager::kEffectCount; ++i) RenderEffectManager::SetCreator(i, nullptr);
  CreateDevice(640, 360);
  RenderEffectManager::StaticInitialize();
  for (int i = 0; i < RenderEffectManager::kEffectCount; ++i)
    EXPECT_EQ(nullptr, RenderEffectManager::GetInstance()->GetEffect(i)) << i;
  // The movie's shaders were asked for before the batch.
  bool movie = false;
  for (ShaderBuffer* shader : gfx->GetShaders()) movie |= shader->GetName() == "bink_YuvToRgbPS";
  EXPECT_TRUE(movie);
}

// The first effect makes the shared shaders; the device's reset recomputes
// the taps for the new size and the manager's callback updates every effect.
TEST_F(EffectTable, ResetRecomputesTapsAndUpdatesEveryEffect) {
  CreateDevice(1280, 720);
  RenderEffectManager::StaticInitialize();
  // StandInEffect asks for no shaders of its own, so these three come from the RenderEffect part
  // of the first one built.
  ASSERT_NE(nullptr, RenderEffect::GetBlurShader());
  EXPECT_EQ("GaussianBlurPS", std::string(RenderEffect::GetBlurShader()->GetName().CStr()));
  EXPECT_EQ("DownScale2x2PS", std::string(RenderEffect::GetDownScaleShader()->GetName().CStr()));
  EXPECT_EQ("DummyVS", std::string(RenderEffect::GetDummyVertexShader()->GetName().CStr()));
  EXPECT_EQ(SHADER_VERTEX, RenderEffect::GetDummyVertexShader()->GetKind());
  // Drops the start-up events so that the count below is of updates caused by the resize.
  g_effectEvents.clear();
  gfx->SetWindowSize(640, 480);
  // Index 5 is one step to the right of the centre at 4, and a step is four pixels: 4 / width. The
  // device's own resolution is used rather than 640, so the check holds whatever size the device
  // settles on.
  EXPECT_FLOAT_EQ(4.0f / gfx->GetResolutionWidth(), RenderEffect::GetHorizontalTaps()[5].x);
  EXPECT_FLOAT_EQ(4.0f / gfx->GetResolutionHeight(), RenderEffect::GetVerticalTaps()[5].y);
  EXPECT_EQ(34u, EventsStartingWith("update").size());
}

TEST_F(RenderingTest, BlurTapsOfA1280By720Screen) {
  CreateDevice(1280, 720);
  RenderEffect::ComputeBlurTaps();
  // Weights for the nine taps, rounded to four digits and symmetric about the middle. Hence the
  // tolerance of 0.00006 below, a little more than half of the last digit.
  const float expected[9] = {0.0678f, 0.0954f, 0.1218f, 0.1410f, 0.1481f, 0.1410f, 0.1218f, 0.0954f, 0.0678f};
  float sum = 0.0f;
  // j counts steps from the centre and j + 4 is the table index. The step is 4 / 1280 = 0.003125
  // across and 4 / 720 = 0.0055556 down, so the outermost horizontal tap at j = 4 lies at 0.0125.
  for (int j = -4; j <= 4; ++j) {
    const Vector4& h = RenderEffect::GetHorizontalTaps()[j + 4];
    const Vector4& v = RenderEffect::GetVerticalTaps()[j + 4];
    EXPECT_FLOAT_EQ(j * 0.003125f, h.x) << j;
    EXPECT_EQ(0.0f, h.y);
    EXPECT_NEAR(j * 0.0055556f, v.y, 1e-6f) << j;
    EXPECT_EQ(0.0f, v.x);
    EXPECT_NEAR(expected[j + 4], h.z, 0.00006f) << j;
    EXPECT_EQ(h.z, v.z);
    sum += h.z;
  }
  EXPECT_NEAR(1.0f, sum, 1e-6f);
}

// The pixel constants a register holds on the device after the calls.
std::vector<float> DeviceConstant(GfxDx9* gfx, bool pixel, int reg) {
  // Reads from the device, not from the pending state, and copies the four floats, so a result
  // stays the same when the register is written again.
  const float* value = pixel ? gfx->GetDevice()->GetPixelConstant(reg) : gfx->GetDevice()->GetVertexConstant(reg);
  return std::vector<float>(value, value + 4);
}

// A source of effect values the test can alter between calls. FindActive hands out a pointer to
// the member, not a copy, so later changes to the values are visible through that pointer; null
// means that no effect is active.
class FogSource : public GfxEffectSource {
public:
  const GfxEffectValues* FindActive() override { return active ? &values : nullptr; }
  GfxEffectValues values = {true, 10.0f, 30.0f, Vector4(0.25f, 0.5f, 0.75f, 1.0f), 4.0f, 25.0f, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0001f, 1.0f, 0, 25.0f};
  bool active = true;
};

TEST_F(RenderingTest, FogConstantsFollowTheActiveEffect) {
  CreateDevice(640, 360);
  CreateMasterRA(SHADOWMODE_STENCIL, true);
  FogSource source;
  // The source lives on the stack, so the previous one must be put back before this test returns;
  // the last line does that.
  GfxEffectSource* previous = SetGfxEffectSource(&source);
  struct Case {
    bool active, fog;
    float begin, end;
    int pixelRegister;
    std::vector<float> vertex;
    bool pixelSet;
  };
  // The largest float. It serves twice in the table: as the end distance when there is no fog, and
  // as the scale when begin and end coincide.
  const float off = 3.4028235e38f;
  // The first vertex value is the fog's end, the second 1 / (end - begin): 10 and 30 give 1 / 20 =
  // 0.05. For 30 and 30 the difference is 0, and the largest float is expected in place of the
  // quotient. Without fog the pair is the largest float and 1.
  const Case cases[] = {
      {false, true, 10, 30, 11, {off, 1, 0, 0}, false},
      {true, false, 10, 30, 7, {off, 1, 0, 0}, false},
      {true, true, 10, 30, 7, {30, 0.05f, 0, 0}, true},
      {true, true, 10, 30, 11, {30, 0.05f, 0, 0}, true},
      // No depth to the fog: no division by zero.
      {true, true, 30, 30, 11, {30, off, 0, 0}, true},
  };
  for (const Case& c : cases) {
    source.active = c.active;
    source.values.fog = c.fog;
    source.values.fogBegin = c.begin;
    source.values.fogEnd = c.end;
    MasterRA::GetInstance()->Prepare();
    // -1 occurs in no expected value, so a register that still holds it was not written. The
    // marker is renewed in each round because the registers keep values from the row before.
    const float marker[4] = {-1, -1, -1, -1};
    gfx->SetPixelShaderConstant(c.pixelRegister, marker);
    gfx->SetPixelShaderConstant(12, marker);
    RenderEffect::SetFogConstants(3, c.pixelRegister);
    EXPECT_EQ(c.vertex, DeviceConstant(gfx, false, 3)) << c.pixelRegister << " " << c.begin;
    // Pixel register 12 follows the vertex values only when the colour goes to register 11, and
    // then even without fog: the first row expects (largest float, 1, 0, 0) there while register
    // 11 keeps its marker. With 7 it must stay untouched.
    EXPECT_EQ(c.pixelRegister == 11 ? c.vertex : std::vector<float>(marker, marker + 4), DeviceConstant(gfx, true, 12));
    const std::vector<float> colour = {0.25f, 0.5f, 0.75f, 0.0f};
    EXPECT_EQ(c.pixelSet ? colour : std::vector<float>(marker, marker + 4), DeviceConstant(gfx, true, c.pixelRegister));
  }
  // A water tile scale of 0 does not divide by zero.
  source.active = true;
  // The first component of pixel register 20 is 1 / waterTileScale, 0.25 for a scale of 4, and a
  // scale of 0 has to give 0 rather than infinity.
  source.values.waterTileScale = 0.0f;
  MasterRA::GetInstance()->Prepare();
  RenderEffect::SetWetSurfaceInputs(2, 3, SheetReflection{2.0f, 0.5f});
  EXPECT_EQ(std::vector<float>({0.0f, 25.0f, 250.0f, 2.0f}), DeviceConstant(gfx, true, 20));
  EXPECT_EQ(std::vector<float>({2.0f, 0.5f, 0.0f, 0.0f}), DeviceConstant(gfx, true, 37));
  source.values.waterTileScale = 4.0f;
  // No Prepare lies between the change to 4 and this call, yet the new scale is expected: it has
  // to be read from the active values at the time of the call.
  RenderEffect::SetWetSurfaceInputs(2, 3, SheetReflection{2.0f, 0.5f});
  EXPECT_EQ(std::vector<float>({0.25f, 25.0f, 250.0f, 2.0f}), DeviceConstant(gfx, true, 20));
  // The first two arguments of SetWetSurfaceInputs are sampler numbers: 2 receives target 9 and 3
  // receives target 18.
  EXPECT_EQ(MasterRA::GetInstance()->GetTarget(9).texture, gfx->GetPendingState().samplers[2].texture);
  EXPECT_EQ(MasterRA::GetInstance()->GetTarget(18).texture, gfx->GetPendingState().samplers[3].texture);
  SetGfxEffectSource(previous);
}

TEST_F(RenderingTest, SheetBlendTable) {
  CreateDevice(640, 360);
  struct Case {
    int blendType;
    bool writeDepth;
    uint32_t source, destination, operation;
    int depthMode;
  };
  // Types 1 and 2 share their factors and differ in the operation. The last column follows
  // writeDepth: 0 when depth is written, 2 when it is not. The rows run on one device state, so a
  // later row starts from what the earlier one left.
  const Case cases[] = {
      {0, true, D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA, D3DBLENDOP_ADD, 0},
      {1, false, D3DBLEND_SRCALPHA, D3DBLEND_ONE, D3DBLENDOP_ADD, 2},
      {2, true, D3DBLEND_SRCALPHA, D3DBLEND_ONE, D3DBLENDOP_REVSUBTRACT, 0},
      {3, false, D3DBLEND_DESTCOLOR, D3DBLEND_ZERO, D3DBLENDOP_MIN, 2},
      // Unknown: the previous blend (the manual one) stays.
      {7, true, D3DBLEND_DESTCOLOR, D3DBLEND_ZERO, D3DBLENDOP_MIN, 0},
  };
  for (const Case& c : cases) {
    // The same manual factors go in with every row, so types 0 to 2 also show that they ignore
    // them, and type 3 that it uses them.
    RenderEffect::ApplySheetBlend(SheetBlend{c.blendType, D3DBLEND_DESTCOLOR, D3DBLEND_ZERO, D3DBLENDOP_MIN, c.writeDepth});
    const GfxRenderState& state = gfx->GetPendingState();
    // Unpacks the packed state: source factor in bits 10 to 15 of wordB, operation in bits 16 to
    // 18, destination factor in bits 24 to 29 of wordA.
    EXPECT_EQ(c.source, (state.wordB >> 10) & 0x3F) << c.blendType;
    EXPECT_EQ(c.destination, (state.wordA >> 24) & 0x3F) << c.blendType;
    EXPECT_EQ(c.operation, (state.wordB >> 16) & 7) << c.blendType;
    EXPECT_EQ(c.depthMode, state.GetDepthMode()) << c.blendType;
  }
}

}  // namespace

namespace {

// Atomic because the batch compiles in scheduler jobs, which may run the counting compiler on
// several threads at once.
std::atomic<int> g_effectCompilations{0};

// glslang's compiler, counted.
bool CountingHlslCompiler(const D3DXShaderRequest& request, std::vector<DWORD>* code, std::string* messages) {
  ++g_effectCompilations;
  return D3D9CompileHlsl(request, code, messages);
}

// Sets access and modification time to the same second. It returns void because ASSERT_EQ leaves
// the function with a plain return; a failure ends this helper but not the calling test.
void SetShaderFileTime(const std::string& path, time_t seconds) {
  struct utimbuf times = {seconds, seconds};
  ASSERT_EQ(0, utime(path.c_str(), &times)) << path;
}

// The manager's batch compiles in scheduler jobs what has no newer cached
// code; a second start with every cache file newer than its sources
// compiles nothing.
TEST_F(EffectTable, CompiledShadersComeFromTheirCacheFilesTheNextTime) {
  // Started before StaticInitialize, whose batch hands its compilations to scheduler jobs, and
  // stopped at the end so that it does not run on into other tests.
  ASSERT_TRUE(Scheduler::GetInstance()->Start(2));
  // The former compiler is kept and put back at the end, since the hook is global and later tests
  // would otherwise go through the counter.
  D3DXShaderCompiler previous = D3DXSetShaderCompiler(CountingHlslCompiler);
  CreateDevice(64, 64);
  RenderEffectManager::StaticInitialize();
  const int shaders = gfx->GetShaders().Count();
  EXPECT_EQ(shaders, g_effectCompilations.load()) << "every shader compiled once, none cached yet";
  bool blur = false;
  // Moves each shader's cache file 1000 seconds ahead. A cache file counts only when it is newer
  // than its sources, and one written in the same second is not.
  for (ShaderBuffer* shader : gfx->GetShaders()) {
    blur |= shader->GetName() == "GaussianBlurPS";
    // The sources were written in the same second as the cache files.
    SetShaderFileTime(GetProjectDirectory().CStr() + std::string(shader->GetBinaryPath(1).CStr()), time(nullptr) + 1000);
  }
  EXPECT_TRUE(blur) << "the first effect asked for the shared shaders";
  // Takes down what belongs to the first device, manager and effects first, then the shared
  // shaders, then the device, so that the second start gets nothing from memory. Shared data left
  // in place would still point to shaders made for the deleted device.
  RenderEffectManager::StaticShutdown();
  RenderEffect::ResetSharedData();
  gfx->GetDevice()->EndScene();
  delete gfx;
  gfx = nullptr;
  g_effectCompilations = 0;
  CreateDevice(64, 64);
  RenderEffectManager::StaticInitialize();
  EXPECT_EQ(shaders, gfx->GetShaders().Count());
  EXPECT_EQ(0, g_effectCompilations.load()) << "every shader came from its cache file";
  // Cached code is only half of it: each shader must also have become a device object. A device
  // that only records is let off, hence the last term.
  for (ShaderBuffer* shader : gfx->GetShaders())
    EXPECT_TRUE(shader->GetDeviceVertexShader() || shader->GetDevicePixelShader() || !Draws()) << shader->GetKey().CStr();
  D3DXSetShaderCompiler(previous);
  Scheduler::GetInstance()->Stop();
}

}  // namespace

namespace {

// The shaders each effect asked the device for in its constructor, as
// "profile name-define-define...", in creation order. A shader an earlier
// effect already asked for is the same object and is not listed again.
struct EffectRequests {
  int index;
  std::vector<std::string> shaders;
};
std::vector<EffectRequests> g_effectRequests;
// The real creators, saved by index. The recording wrappers are plain functions without state, so
// they find the creator to call here.
RenderEffectManager::Creator g_installedCreators[RenderEffectManager::kEffectCount];

// Wraps the real creator: the length of the device's shader list is noted before the call, and
// what has been appended after it are the effect's own requests. With 6 shaders before and 11
// after, entries 6 to 10 are recorded.
template <int Index>
RenderEffect* CreateRecordingRequests() {
  // A reference to the device's live list, so Count after the creator ran includes the new
  // shaders; a copy would show no growth.
  const vec<ShaderBuffer*>& shaders = Gfx::GetInstance()->GetShaders();
  const int before = shaders.Count();
  RenderEffect* effect = g_installedCreators[Index]();
  EffectRequests requests = {Index, {}};
  // A shader without a profile gives a text with a leading space, which is why many expected rows
  // begin with one.
  for (int i = before; i < shaders.Count(); ++i)
    requests.shaders.push_back(std::string(shaders[i]->GetProfile().CStr()) + " " + shaders[i]->GetKey().CStr());
  g_effectRequests.push_back(requests);
  return effect;
}

// For each index the creator is fetched first and replaced second; swapped, the wrapper would be
// saved as its own target and call itself without end. An index without a creator stays null
// rather than getting a wrapper that calls null.
template <int... Indices>
void RecordRequestsOfInstalledCreators(std::integer_sequence<int, Indices...>) {
  ((g_installedCreators[Indices] = RenderEffectManager::GetCreator(Indices),
    RenderEffectManager::SetCreator(Indices, g_installedCreators[Indices] ? CreateRecordingRequests<Indices> : nullptr)),
   ...);
}

// One text for the whole table, a line per shader, so that a failed comparison shows the lines
// that differ instead of two nested lists.
std::string RequestsText(const std::vector<EffectRequests>& list) {
  std::string text;
  for (const EffectRequests& r : list) {
    text += std::to_string(r.index) + ":\n";
    for (const std::string& s : r.shaders) text += "  \"" + s + "\"\n";
  }
  return text;
}

// The effect table as the engine registers it: every effect built so far,
// in the manager's order, each with the shaders it asks for. Each effect
// has its own rows.
TEST_F(EffectTable, TheRegisteredEffectsAreMadeInOrderWithTheirRequests) {
  // Listed in creation order, so moving one effect can move rows: a shader stands under whichever
  // effect asks first. Effect 4 therefore carries the shared DownScale2x2PS, DummyVS and
  // GaussianBlurPS, while 12 has a single new shader and 25 none. The profile is part of a
  // shader's identity: FixedColorPS appears without one under 10 and again with ps_3_0 under 6.
  // Defines within a key stand in alphabetical order, and 19 has no row because it shares the
  // effect of 18.
  const std::vector<EffectRequests> expected = {
      {4,
       {
        " DownScale2x2PS",
        " DummyVS",
        " GaussianBlurPS",
        " SimpleLightVS",
        " SimpleLightVS-SKIN",
        " SimpleLightPS"}},
      {9,
       {
        " BloomRenderPS",
        " TexturingVS",
        " TexturingVS-SKIN",
        " SkyBoxVS",
        " AddBloomPS"}},
      {8,
       {
        "ps_3_0 PostProcessPS",
        "ps_3_0 PostProcessPS-DOF",
        "ps_3_0 PostProcessPS-AA",
        "ps_3_0 PostProcessPS-AA-DOF",
        "ps_3_0 PostProcessPS-NOISE",
        "ps_3_0 PostProcessPS-DOF-NOISE",
        "ps_3_0 PostProcessPS-AA-NOISE",
        "ps_3_0 PostProcessPS-AA-DOF-NOISE",
        "ps_3_0 PostProcessPS-AA-EDGE_DETECT_VISUALIZE",
        " BloomControlFilterPS"}},
      {10,
       {
        " DbgVS",
        " FixedColorPS",
        " DbgPS"}},
      {0,
       {
        "ps_3_0 MainPS-DIR_LIGHT_ENABLE true-NUM_POSITIONAL_LIGHTS 0-NUM_SHADOW_CASTING_LIGHTS 1-TWO_SIDED",
        "ps_3_0 MainPS-DIR_LIGHT_ENABLE true-NUM_POSITIONAL_LIGHTS 0-NUM_SHADOW_CASTING_LIGHTS 1-SPECULAR-TANGENTSPACE-TWO_SIDED",
        "ps_3_0 MainPS-DIR_LIGHT_ENABLE true-NUM_POSITIONAL_LIGHTS 0-NUM_SHADOW_CASTING_LIGHTS 1-POM-SPECULAR-TANGENTSPACE-TWO_SIDED",
        "ps_3_0 MainPS-DIR_LIGHT_ENABLE true-NUM_POSITIONAL_LIGHTS 2-NUM_SHADOW_CASTING_LIGHTS 3-TWO_SIDED",
        "ps_3_0 MainPS-DIR_LIGHT_ENABLE true-NUM_POSITIONAL_LIGHTS 2-NUM_SHADOW_CASTING_LIGHTS 3-SPECULAR-TANGENTSPACE-TWO_SIDED",
        "ps_3_0 MainPS-DIR_LIGHT_ENABLE true-NUM_POSITIONAL_LIGHTS 2-NUM_SHADOW_CASTING_LIGHTS 3-POM-SPECULAR-TANGENTSPACE-TWO_SIDED",
        "ps_3_0 MainPS-TWO_SIDED-UNLIT",
        "vs_3_0 MainVS-TANGENTSPACE",
        "vs_3_0 MainVS-NUM_SHADOW_CASTING_LIGHTS 3-TANGENTSPACE",
        "vs_3_0 MainVS-SKIN-TANGENTSPACE",
        "vs_3_0 MainVS-NUM_SHADOW_CASTING_LIGHTS 3-SKIN-TANGENTSPACE"}},
      {1,
       {
        "ps_3_0 DeferredMainPS-DIR_LIGHT_ENABLE-SPECULAR-TWO_SIDED",
        "ps_3_0 DeferredMainPS-DIR_LIGHT_ENABLE-DIR_LIGHT_SHADOWS-SPECULAR-TANGENTSPACE-TERRAIN_AO-TERRAIN_AO_FADEOUT-TWO_SIDED",
        "ps_3_0 DeferredMainPS-CUBEMAP_REFLECTION-DIR_LIGHT_ENABLE-DIR_LIGHT_SHADOWS-SPECULAR-TANGENTSPACE-TERRAIN_AO-TERRAIN_AO_FADEOUT-TWO_SIDED",
        "ps_3_0 DeferredMainPS-DIR_LIGHT_ENABLE-DIR_LIGHT_SHADOWS-PLANAR_REFLECTION-SPECULAR-TANGENTSPACE-TERRAIN_AO-TERRAIN_AO_FADEOUT-TWO_SIDED",
        "ps_3_0 DeferredMainPS-DIR_LIGHT_ENABLE-DIR_LIGHT_SHADOWS-PLANAR_REFLECTION-SPECULAR-SPECULAR_SIZE-TANGENTSPACE-TERRAIN_AO-TERRAIN_AO_FADEOUT-TEXTURE_A0-TWO_SIDED-UV_CHANNEL_SELECTION",
        "ps_3_0 DeferredMainPS-UNLIT",
        "vs_3_0 DeferredMainVS-TANGENTSPACE",
        "vs_3_0 DeferredMainVS-TANGENTSPACE-VERTEX_COLORS",
        "vs_3_0 DeferredMainVS-SKIN-TANGENTSPACE",
        "vs_3_0 DeferredMainVS-SKIN-TANGENTSPACE-VERTEX_COLORS"}},
      {2,
       {
        "vs_3_0 DeferredMain2VS",
        "vs_3_0 DeferredMain2VS-VERTEX_COLORS",
        "vs_3_0 DeferredMain2VS-SKIN",
        "vs_3_0 DeferredMain2VS-SKIN-VERTEX_COLORS",
        "vs_3_0 DeferredMain2VS-TERRAIN",
        "vs_3_0 DeferredMain2VS-TERRAIN-VERTEX_COLORS",
        "ps_3_0 DeferredMain2PS",
        "ps_3_0 DeferredMain2PS-ALL_ADDITIONAL_FEATURES-TWO_SIDED",
        "vs_3_0 DeferredMain2VS-TANGENTSPACE",
        "vs_3_0 DeferredMain2VS-TANGENTSPACE-VERTEX_COLORS",
        "vs_3_0 DeferredMain2VS-SKIN-TANGENTSPACE",
        "vs_3_0 DeferredMain2VS-SKIN-TANGENTSPACE-VERTEX_COLORS",
        "vs_3_0 DeferredMain2VS-TANGENTSPACE-TERRAIN",
        "vs_3_0 DeferredMain2VS-TANGENTSPACE-TERRAIN-VERTEX_COLORS",
        "ps_3_0 DeferredMain2PS-SPECULAR-TANGENTSPACE",
        "ps_3_0 DeferredMain2PS-ALL_ADDITIONAL_FEATURES-SPECULAR-TANGENTSPACE-TWO_SIDED",
        "ps_3_0 DeferredMain2PS-CUBEMAP_REFLECTION-SPECULAR-TANGENTSPACE",
        "ps_3_0 DeferredMain2PS-ALL_ADDITIONAL_FEATURES-CUBEMAP_REFLECTION-SPECULAR-TANGENTSPACE-TWO_SIDED",
        "ps_3_0 DeferredMain2PS-SPECULAR-TANGENTSPACE-WET_SURFACE",
        "ps_3_0 DeferredMain2PS-SPECULAR-TANGENTSPACE-WET_SURFACE_LOD",
        "ps_3_0 DeferredMain2PS-PLANAR_REFLECTION-SPECULAR-TANGENTSPACE-WET_SURFACE",
        "ps_3_0 DeferredMain2PS-PLANAR_REFLECTION-SPECULAR-TANGENTSPACE-WET_SURFACE_LOD",
        "ps_3_0 DeferredMain2PS-CUBEMAP_REFLECTION-SPECULAR-TANGENTSPACE-WET_SURFACE",
        "ps_3_0 DeferredMain2PS-CUBEMAP_REFLECTION-SPECULAR-TANGENTSPACE-WET_SURFACE_LOD",
        "ps_3_0 DeferredMain2PS-FALLOFF-SPECULAR-TANGENTSPACE",
        "ps_3_0 DeferredMain2PS-ALL_ADDITIONAL_FEATURES-CUBEMAP_REFLECTION-FALLOFF-SPECULAR-TANGENTSPACE-TWO_SIDED"}},
      {28,
       {
        "ps_3_0 MainPS-DIR_LIGHT_ENABLE true-NUM_POSITIONAL_LIGHTS 0-NUM_SHADOW_CASTING_LIGHTS 1-TANGENTSPACE-WET_SURFACE",
        "ps_3_0 MainPS-DIR_LIGHT_ENABLE true-NUM_POSITIONAL_LIGHTS 0-NUM_SHADOW_CASTING_LIGHTS 1-SPECULAR-TANGENTSPACE-WET_SURFACE",
        "ps_3_0 MainPS-DIR_LIGHT_ENABLE true-NUM_POSITIONAL_LIGHTS 0-NUM_SHADOW_CASTING_LIGHTS 1-POM-SPECULAR-TANGENTSPACE-WET_SURFACE",
        "ps_3_0 MainPS-DIR_LIGHT_ENABLE true-NUM_POSITIONAL_LIGHTS 2-NUM_SHADOW_CASTING_LIGHTS 3-TANGENTSPACE-WET_SURFACE",
        "ps_3_0 MainPS-DIR_LIGHT_ENABLE true-NUM_POSITIONAL_LIGHTS 2-NUM_SHADOW_CASTING_LIGHTS 3-SPECULAR-TANGENTSPACE-WET_SURFACE",
        "ps_3_0 MainPS-DIR_LIGHT_ENABLE true-NUM_POSITIONAL_LIGHTS 2-NUM_SHADOW_CASTING_LIGHTS 3-POM-SPECULAR-TANGENTSPACE-WET_SURFACE",
        "ps_3_0 MainPS-TANGENTSPACE-UNLIT-WET_SURFACE"}},
      {29,
       {
        "ps_3_0 DeferredMainPS-DIR_LIGHT_ENABLE-SPECULAR-TANGENTSPACE-TWO_SIDED-WET_SURFACE",
        "ps_3_0 DeferredMainPS-DIR_LIGHT_ENABLE-DIR_LIGHT_SHADOWS-SPECULAR-TANGENTSPACE-TERRAIN_AO-TERRAIN_AO_FADEOUT-TWO_SIDED-WET_SURFACE",
        "ps_3_0 DeferredMainPS-CUBEMAP_REFLECTION-DIR_LIGHT_ENABLE-DIR_LIGHT_SHADOWS-SPECULAR-TANGENTSPACE-TERRAIN_AO-TERRAIN_AO_FADEOUT-TWO_SIDED-WET_SURFACE",
        "ps_3_0 DeferredMainPS-DIR_LIGHT_ENABLE-DIR_LIGHT_SHADOWS-PLANAR_REFLECTION-SPECULAR-TANGENTSPACE-TERRAIN_AO-TERRAIN_AO_FADEOUT-TWO_SIDED-WET_SURFACE",
        "ps_3_0 DeferredMainPS-DIR_LIGHT_ENABLE-DIR_LIGHT_SHADOWS-PLANAR_REFLECTION-SPECULAR-SPECULAR_SIZE-TANGENTSPACE-TERRAIN_AO-TERRAIN_AO_FADEOUT-TEXTURE_A0-TWO_SIDED-UV_CHANNEL_SELECTION-WET_SURFACE",
        "ps_3_0 DeferredMainPS-TANGENTSPACE-UNLIT-WET_SURFACE"}},
      {30,
       {
        " 2DWaterSimulationStepPS",
        " 2DWaterSimulationNormalPS",
        " DiffuseTexturingPS"}},
      {31,
       {
        " WaterWavePS"}},
      {3,
       {
        " MainVertexLightVS-DIR_LIGHT_ENABLE true-NUM_POSITIONAL_LIGHTS 0",
        " MainVertexLightVS-DIR_LIGHT_ENABLE true-NUM_POSITIONAL_LIGHTS 0-SKIN",
        " MainVertexLightVS-DIR_LIGHT_ENABLE true-NUM_POSITIONAL_LIGHTS 2",
        " MainVertexLightVS-DIR_LIGHT_ENABLE true-NUM_POSITIONAL_LIGHTS 2-SKIN",
        " MainVertexLightPS",
        " MainVertexLightVS-UNLIT"}},
      {5,
       {
        " ShadowMapVS",
        " ShadowMapVS-SKIN",
        " ShadowMapVS-HARD_ALPHA",
        " ShadowMapVS-HARD_ALPHA-SKIN",
        " ShadowMapPS",
        " ShadowMapPS-HARD_ALPHA"}},
      {6,
       {
        "vs_3_0 ShadowVolumeVS-DIRECTIONAL",
        "vs_3_0 ShadowVolumeVS-DIRECTIONAL-SKIN",
        "vs_3_0 ShadowVolumeVS-POINT",
        "vs_3_0 ShadowVolumeVS-POINT-SKIN",
        "vs_3_0 ShadowVolumeVS-POINT-SPOT",
        "vs_3_0 ShadowVolumeVS-POINT-SKIN-SPOT",
        "ps_3_0 FixedColorPS",
        "ps_3_0 ShadowFilterPS-GAUSSIAN_N 3",
        "ps_3_0 ShadowFilterPS-GAUSSIAN_N 5",
        "ps_3_0 ShadowFilterPS-GAUSSIAN_N 7"}},
      {7,
       {
        "ps_3_0 OutputDepthFromTexturePS"}},
      {11,
       {
        "vs_3_0 GlassWaterVS",
        "vs_3_0 GlassWaterVS-SKIN",
        "ps_3_0 GlassWaterPS"}},
      {12,
       {
        "ps_3_0 GlassWaterPS-GLASS"}},
      {22,
       {
        "vs_3_0 HairVS-SKIN",
        "ps_3_0 HairPS-SKIN",
        "vs_3_0 HairVS-NUM_POSITIONAL_LIGHTS 2-SKIN",
        "ps_3_0 HairPS-NUM_POSITIONAL_LIGHTS 2-SKIN"}},
      {23,
       {
        " SkyBoxPS"}},
      {13,
       {
        "vs_2_0 HelperVS",
        "ps_2_0 HelperPS"}},
      {14,
       {
        " DepthVS",
        " DepthVS-SKIN",
        " DepthVS-HARD_ALPHA",
        " DepthVS-HARD_ALPHA-SKIN",
        " DepthPS",
        " DepthPS-HARD_ALPHA"}},
      {15,
       {
        "ps_3_0 MainPS-DIR_LIGHT_ENABLE true-NUM_POSITIONAL_LIGHTS 0-NUM_SHADOW_CASTING_LIGHTS 1",
        "ps_3_0 MainPS-DIR_LIGHT_ENABLE true-NUM_POSITIONAL_LIGHTS 0-NUM_SHADOW_CASTING_LIGHTS 1-SPECULAR-TANGENTSPACE",
        "ps_3_0 MainPS-DIR_LIGHT_ENABLE true-NUM_POSITIONAL_LIGHTS 0-NUM_SHADOW_CASTING_LIGHTS 1-POM-SPECULAR-TANGENTSPACE",
        "ps_3_0 MainPS-DIR_LIGHT_ENABLE true-NUM_POSITIONAL_LIGHTS 2-NUM_SHADOW_CASTING_LIGHTS 3",
        "ps_3_0 MainPS-DIR_LIGHT_ENABLE true-NUM_POSITIONAL_LIGHTS 2-NUM_SHADOW_CASTING_LIGHTS 3-SPECULAR-TANGENTSPACE",
        "ps_3_0 MainPS-DIR_LIGHT_ENABLE true-NUM_POSITIONAL_LIGHTS 2-NUM_SHADOW_CASTING_LIGHTS 3-POM-SPECULAR-TANGENTSPACE",
        "ps_3_0 MainPS-UNLIT",
        "vs_3_0 MainVS-TANGENTSPACE-TERRAIN",
        "vs_3_0 MainVS-NUM_SHADOW_CASTING_LIGHTS 3-TANGENTSPACE-TERRAIN"}},
      {16,
       {
        " SimpleLightVS-TERRAIN"}},
      {17,
       {
        "ps_3_0 DeferredMainPS-DIR_LIGHT_ENABLE-DIR_LIGHT_SHADOWS-SPECULAR-TANGENTSPACE-TERRAIN_AO-TWO_SIDED",
        "ps_3_0 DeferredMainPS-CUBEMAP_REFLECTION-DIR_LIGHT_ENABLE-DIR_LIGHT_SHADOWS-SPECULAR-TANGENTSPACE-TERRAIN_AO-TWO_SIDED",
        "ps_3_0 DeferredMainPS-DIR_LIGHT_ENABLE-DIR_LIGHT_SHADOWS-PLANAR_REFLECTION-SPECULAR-TANGENTSPACE-TERRAIN_AO-TWO_SIDED",
        "ps_3_0 DeferredMainPS-DIR_LIGHT_ENABLE-DIR_LIGHT_SHADOWS-PLANAR_REFLECTION-SPECULAR-SPECULAR_SIZE-TANGENTSPACE-TERRAIN_AO-TEXTURE_A0-TWO_SIDED-UV_CHANNEL_SELECTION",
        "ps_3_0 DeferredMainPS-DIR_LIGHT_ENABLE-DIR_LIGHT_SHADOWS-SPECULAR-TANGENTSPACE-TERRAIN_AO-TWO_SIDED-WET_SURFACE",
        "ps_3_0 DeferredMainPS-CUBEMAP_REFLECTION-DIR_LIGHT_ENABLE-DIR_LIGHT_SHADOWS-SPECULAR-TANGENTSPACE-TERRAIN_AO-TWO_SIDED-WET_SURFACE",
        "ps_3_0 DeferredMainPS-DIR_LIGHT_ENABLE-DIR_LIGHT_SHADOWS-PLANAR_REFLECTION-SPECULAR-TANGENTSPACE-TERRAIN_AO-TWO_SIDED-WET_SURFACE",
        "ps_3_0 DeferredMainPS-DIR_LIGHT_ENABLE-DIR_LIGHT_SHADOWS-PLANAR_REFLECTION-SPECULAR-SPECULAR_SIZE-TANGENTSPACE-TERRAIN_AO-TEXTURE_A0-TWO_SIDED-UV_CHANNEL_SELECTION-WET_SURFACE",
        "vs_3_0 DeferredMainVS-TERRAIN-VERTEX_COLORS"}},
      {33,
       {
        "vs_3_0 DeferredWaterVS",
        "ps_3_0 DeferredWaterPS",
        "ps_3_0 DeferredWaterPS-CUBEMAP_REFLECTION",
        "ps_3_0 DeferredWaterPS-PLANE_REFLECTION"}},
      {18,
       {
        "vs_3_0 GrassVS-NORMAL_GRASS-NUM_POSITIONAL_LIGHTS 0-NUM_SHADOW_CASTING_LIGHTS 1",
        "vs_3_0 GrassVS-NORMAL_GRASS-NUM_POSITIONAL_LIGHTS 1-NUM_SHADOW_CASTING_LIGHTS 2",
        "vs_3_0 GrassVS-NORMAL_GRASS-NUM_POSITIONAL_LIGHTS 2-NUM_SHADOW_CASTING_LIGHTS 3",
        "vs_3_0 GrassVS-GRASS_COLLISION-NORMAL_GRASS-NUM_POSITIONAL_LIGHTS 0-NUM_SHADOW_CASTING_LIGHTS 1",
        "vs_3_0 GrassVS-GRASS_COLLISION-NORMAL_GRASS-NUM_POSITIONAL_LIGHTS 1-NUM_SHADOW_CASTING_LIGHTS 2",
        "vs_3_0 GrassVS-GRASS_COLLISION-NORMAL_GRASS-NUM_POSITIONAL_LIGHTS 2-NUM_SHADOW_CASTING_LIGHTS 3",
        "vs_3_0 GrassVS-NORMAL_TERRAIN-NUM_POSITIONAL_LIGHTS 0-NUM_SHADOW_CASTING_LIGHTS 1",
        "vs_3_0 GrassVS-NORMAL_TERRAIN-NUM_POSITIONAL_LIGHTS 1-NUM_SHADOW_CASTING_LIGHTS 2",
        "vs_3_0 GrassVS-NORMAL_TERRAIN-NUM_POSITIONAL_LIGHTS 2-NUM_SHADOW_CASTING_LIGHTS 3",
        "vs_3_0 GrassVS-NORMAL_MESH-NUM_POSITIONAL_LIGHTS 0-NUM_SHADOW_CASTING_LIGHTS 1",
        "vs_3_0 GrassVS-NORMAL_MESH-NUM_POSITIONAL_LIGHTS 1-NUM_SHADOW_CASTING_LIGHTS 2",
        "vs_3_0 GrassVS-NORMAL_MESH-NUM_POSITIONAL_LIGHTS 2-NUM_SHADOW_CASTING_LIGHTS 3",
        "vs_3_0 GrassVS-NORMAL_COMPLEX-NUM_SHADOW_CASTING_LIGHTS 1",
        "vs_3_0 GrassVS-NORMAL_COMPLEX-NUM_SHADOW_CASTING_LIGHTS 2",
        "vs_3_0 GrassVS-NORMAL_COMPLEX-NUM_SHADOW_CASTING_LIGHTS 3",
        "ps_3_0 GrassPS-NUM_SHADOW_CASTING_LIGHTS 1",
        "ps_3_0 GrassPS-NUM_SHADOW_CASTING_LIGHTS 2",
        "ps_3_0 GrassPS-NUM_SHADOW_CASTING_LIGHTS 3"}},
      {20,
       {
        "vs_3_0 GrassDepthVS-HARD_ALPHA",
        "ps_3_0 DepthPS-HARD_ALPHA-VERTEX_ALPHA",
        "vs_3_0 GrassVS-DEFERRED_MAIN_PS-NORMAL_TERRAIN-USE_MAIN_PS",
        "ps_3_0 DeferredMainPS-DIR_LIGHT_ENABLE-GRASS-SPECULAR",
        "ps_3_0 DeferredMainPS-DIR_LIGHT_ENABLE-DIR_LIGHT_SHADOWS-GRASS-SPECULAR-TERRAIN_AO",
        "ps_3_0 DeferredMainPS-CUBEMAP_REFLECTION-DIR_LIGHT_ENABLE-DIR_LIGHT_SHADOWS-GRASS-SPECULAR-TERRAIN_AO",
        "ps_3_0 DeferredMainPS-DIR_LIGHT_ENABLE-DIR_LIGHT_SHADOWS-GRASS-PLANAR_REFLECTION-SPECULAR-TERRAIN_AO",
        "ps_3_0 DeferredMainPS-DIR_LIGHT_ENABLE-DIR_LIGHT_SHADOWS-GRASS-PLANAR_REFLECTION-SPECULAR-SPECULAR_SIZE-TERRAIN_AO-TEXTURE_A0-UV_CHANNEL_SELECTION",
        "ps_3_0 DeferredMainPS-GRASS-UNLIT"}},
      {21,
       {
        "vs_3_0 GrassDepthVS",
        "ps_3_0 DepthPS",
        "vs_3_0 GrassVS-DEFERRED_MAIN_PS-NORMAL_COMPLEX"}},
      {32,
       {
        "vs_3_0 DeferredLightLayerVS",
        "ps_3_0 DeferredLightLayerPS-POINT",
        "ps_3_0 DeferredLightLayerPS-POINT-TEXTURED",
        "ps_3_0 DeferredLightLayerPS-POINT-SHADOWMAP",
        "ps_3_0 DeferredLightLayerPS-POINT-SHADOWMAP-TEXTURED",
        "ps_3_0 DeferredLightLayerPS-POINT-STENCIL_SHADOWS",
        "ps_3_0 DeferredLightLayerPS-POINT-STENCIL_SHADOWS-TEXTURED",
        "ps_3_0 DeferredLightLayerPS-SPOT",
        "ps_3_0 DeferredLightLayerPS-SPOT-TEXTURED",
        "ps_3_0 DeferredLightLayerPS-SHADOWMAP-SPOT",
        "ps_3_0 DeferredLightLayerPS-SHADOWMAP-SPOT-TEXTURED",
        "ps_3_0 DeferredLightLayerPS-SPOT-STENCIL_SHADOWS",
        "ps_3_0 DeferredLightLayerPS-SPOT-STENCIL_SHADOWS-TEXTURED",
        "ps_3_0 DeferredLightLayerPS-BOX",
        "ps_3_0 DeferredLightLayerPS-BOX-TEXTURED",
        "ps_3_0 DeferredLightLayerPS-FRUSTUM",
        "ps_3_0 DeferredLightLayerPS-FRUSTUM-TEXTURED"}},
      {24,
       {
        "vs_3_0 ParticleVS",
        "vs_3_0 ParticleVS-BLOOM",
        "vs_3_0 ParticleVS-OCCLUSION",
        "vs_3_0 ParticleVS-BLOOM-OCCLUSION",
        "vs_3_0 ParticleVS-ALIGN_VELOCITY",
        "vs_3_0 ParticleVS-ALIGN_VELOCITY-BLOOM",
        "vs_3_0 ParticleVS-ALIGN_VELOCITY-OCCLUSION",
        "vs_3_0 ParticleVS-ALIGN_VELOCITY-BLOOM-OCCLUSION",
        "vs_3_0 ParticleVS-ALIGN_RESTRAINCAM",
        "vs_3_0 ParticleVS-ALIGN_RESTRAINCAM-BLOOM",
        "vs_3_0 ParticleVS-ALIGN_RESTRAINCAM-OCCLUSION",
        "vs_3_0 ParticleVS-ALIGN_RESTRAINCAM-BLOOM-OCCLUSION",
        "vs_3_0 ParticleVS-ALIGN_RESTRAINVELOCITY",
        "vs_3_0 ParticleVS-ALIGN_RESTRAINVELOCITY-BLOOM",
        "vs_3_0 ParticleVS-ALIGN_RESTRAINVELOCITY-OCCLUSION",
        "vs_3_0 ParticleVS-ALIGN_RESTRAINVELOCITY-BLOOM-OCCLUSION",
        "ps_3_0 ParticlePS",
        "ps_3_0 ParticlePS-SOFTPARTICLES",
        "ps_3_0 ParticlePS-BLOOM",
        "ps_3_0 ParticlePS-OCCLUSION",
        "ps_3_0 ParticlePS-OCCLUSION-SOFTPARTICLES",
        "ps_3_0 ParticlePS-BLOOM-OCCLUSION",
        "ps_3_0 ParticleRefractionPS"}},
      {25, {}},
      {26,
       {
        "ps_3_0 MainPS-DIR_LIGHT_ENABLE true-FALLOFF-NUM_POSITIONAL_LIGHTS 0-NUM_SHADOW_CASTING_LIGHTS 1",
        "ps_3_0 MainPS-DIR_LIGHT_ENABLE true-FALLOFF-NUM_POSITIONAL_LIGHTS 0-NUM_SHADOW_CASTING_LIGHTS 1-SPECULAR-TANGENTSPACE",
        "ps_3_0 MainPS-DIR_LIGHT_ENABLE true-FALLOFF-NUM_POSITIONAL_LIGHTS 0-NUM_SHADOW_CASTING_LIGHTS 1-POM-SPECULAR-TANGENTSPACE",
        "ps_3_0 MainPS-DIR_LIGHT_ENABLE true-FALLOFF-NUM_POSITIONAL_LIGHTS 2-NUM_SHADOW_CASTING_LIGHTS 3",
        "ps_3_0 MainPS-DIR_LIGHT_ENABLE true-FALLOFF-NUM_POSITIONAL_LIGHTS 2-NUM_SHADOW_CASTING_LIGHTS 3-SPECULAR-TANGENTSPACE",
        "ps_3_0 MainPS-DIR_LIGHT_ENABLE true-FALLOFF-NUM_POSITIONAL_LIGHTS 2-NUM_SHADOW_CASTING_LIGHTS 3-POM-SPECULAR-TANGENTSPACE",
        "ps_3_0 MainPS-FALLOFF-UNLIT"}},
      {27,
       {
        "ps_3_0 DeferredMainPS-DIR_LIGHT_ENABLE-FALLOFF-SPECULAR-TWO_SIDED",
        "ps_3_0 DeferredMainPS-DIR_LIGHT_ENABLE-DIR_LIGHT_SHADOWS-FALLOFF-SPECULAR-TANGENTSPACE-TERRAIN_AO-TERRAIN_AO_FADEOUT-TWO_SIDED",
        "ps_3_0 DeferredMainPS-CUBEMAP_REFLECTION-DIR_LIGHT_ENABLE-DIR_LIGHT_SHADOWS-FALLOFF-SPECULAR-TANGENTSPACE-TERRAIN_AO-TERRAIN_AO_FADEOUT-TWO_SIDED",
        "ps_3_0 DeferredMainPS-DIR_LIGHT_ENABLE-DIR_LIGHT_SHADOWS-FALLOFF-PLANAR_REFLECTION-SPECULAR-TANGENTSPACE-TERRAIN_AO-TERRAIN_AO_FADEOUT-TWO_SIDED",
        "ps_3_0 DeferredMainPS-DIR_LIGHT_ENABLE-DIR_LIGHT_SHADOWS-FALLOFF-PLANAR_REFLECTION-SPECULAR-SPECULAR_SIZE-TANGENTSPACE-TERRAIN_AO-TERRAIN_AO_FADEOUT-TEXTURE_A0-TWO_SIDED-UV_CHANNEL_SELECTION",
        "ps_3_0 DeferredMainPS-FALLOFF-UNLIT"}},
  };
  for (int i = 0; i < RenderEffectManager::kEffectCount; ++i) RenderEffectManager::SetCreator(i, nullptr);
  RegisterRenderEffectCreators();
  // Must follow the registration, since it wraps what is in the table, and precede
  // StaticInitialize, which calls the creators.
  RecordRequestsOfInstalledCreators(std::make_integer_sequence<int, RenderEffectManager::kEffectCount>());
  g_effectRequests.clear();
  CreateDevice(640, 360);
  RenderEffectManager::StaticInitialize();
  // The order alone is compared first, as a misplaced effect is easier to see in a list of numbers
  // than in the full text that follows.
  std::vector<int> order, expectedOrder;
  for (const EffectRequests& r : g_effectRequests) order.push_back(r.index);
  for (const EffectRequests& r : expected) expectedOrder.push_back(r.index);
  EXPECT_EQ(expectedOrder, order);
  EXPECT_EQ(RequestsText(expected), RequestsText(g_effectRequests));
}

// Every variant any registered effect may draw with compiles and the device
// takes it: a variant whose constants overlap is refused when it is created.
TEST_F(EffectTable, EveryShaderTheRegisteredEffectsAskForIsCreated) {
  for (int i = 0; i < RenderEffectManager::kEffectCount; ++i) RenderEffectManager::SetCreator(i, nullptr);
  RegisterRenderEffectCreators();
  CreateDevice(640, 360);
  // A device that only records makes no shader objects, so the loop below would count its shaders
  // as refused. The test fails here rather than skips, and a missing drawing device is reported.
  ASSERT_TRUE(Draws()) << "the check needs a device that draws";
  RenderEffectManager::StaticInitialize();
  // Guards against an empty or short list, over which the loop below would find nothing refused
  // and pass.
  ASSERT_GT(gfx->GetShaders().Count(), 100);
  std::vector<std::string> refused;
  // A shader passes with compiled code and one device object; a vertex shader has only the first
  // kind and a pixel shader only the second, so either will do.
  for (ShaderBuffer* shader : gfx->GetShaders())
    if (shader->GetCode().Count() == 0 || !(shader->GetDeviceVertexShader() || shader->GetDevicePixelShader()))
      refused.push_back(std::string(shader->GetProfile().CStr()) + " " + shader->GetKey().CStr());
  EXPECT_EQ(std::vector<std::string>(), refused);
}

}  // namespace
