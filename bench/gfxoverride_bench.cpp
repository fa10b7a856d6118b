// One override of the post-processing look over 8 controllers: EffectsLib's
// OverrideGfxSettings sends every FXGfxEffectCtrl in its list the override,
// and each mixes the settings (tint / 255) with its authored look, adds its
// menu adjustments and writes the twelve values through its GFXEffect's
// properties. The peer keeps the same authored looks and adjustments in
// plain C++ structs and calls the same GFXEffect setters on 8 nodes:
//   BM_OverrideGfxSettings: one call of the library function from a script;
//   BM_PlainGfxSetters: the same mix written by C++ straight to the nodes.
#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <vector>

#include "bench/ratio.h"
#include "game/effects/effectslib_qrx.h"
#include "game/effects/fxgfxeffectctrl_qrx.h"
#include "kernel/scenegraph/effects/gfxeffect.h"
#include "kernel/scenegraph/node.h"
#include "kernel/script/entity/entity.h"
#include "tests/support/gamekit.h"

namespace {

// Both benchmarks use this count, so their times cover the same number of nodes.
const int kControllers = 8;
const int kFxbCallerIndex = 640;

// The settings an override pulls towards (the tint on a 0 to 255 scale).
struct PlainLook {
  float bloomWeight, bloomContrast, bloomBrightness, brightness, saturation, contrast, tintPower;
  Vector tint;
  float gamma, fogBegin, fogEnd;
  Vector fog;
};
PlainLook FxbSettings() {
  return {0.6f, 0.5f, 0.4f, 0.3f, 0.2f, 0.9f, 0.7f, Vector(255.0f, 128.0f, 64.0f), 1.4f, 20.0f, 300.0f, Vector(0.5f, 0.5f, 0.5f)};
}
// The authored look of controller k.
PlainLook FxbAuthored(int k) {
  // Every controller gets a different look, so values that end up on the wrong node can be
  // noticed. For k = 2, a is 0.2, which gives saturation -0.3, gamma 1.2 and tint (0.2, 0.1,
  // 0.05). This tint is already on a 0 to 1 scale, unlike that of the settings.
  const float a = 0.1f * static_cast<float>(k);
  return {a, a + 0.01f, a + 0.02f, a + 0.03f, a - 0.5f, a + 0.04f, a + 0.05f, Vector(a, a * 0.5f, a * 0.25f),
          a + 1.0f, a + 10.0f, a + 100.0f, Vector(a * 0.1f, a * 0.2f, a * 0.3f)};
}
// Used for the script side only; the peer keeps the authored look in PlainController instead.
void FxbWriteAuthored(GFXEffect* node, const PlainLook& look) {
  GfxEffectValues& v = node->MutableValues();
  v.bloomWeight = look.bloomWeight;
  v.bloomContrast = look.bloomContrast;
  v.bloomBrightness = look.bloomBrightness;
  v.brightness = look.brightness;
  v.saturation = look.saturation;
  v.contrast = look.contrast;
  v.tintPower = look.tintPower;
  v.tintColor = Vector4(look.tint, 1.0f);
  v.gamma = look.gamma;
  v.fogBegin = look.fogBegin;
  v.fogEnd = look.fogEnd;
  v.fogColor = Vector4(look.fog, 0.0f);
}

// The script that calls the library function, as an effect does.
struct FxbCaller : ScriptModule<FxbCaller> {};
// The world's constructor looks this property up by the name "fxbSettings", so the two strings
// must agree.
const FxbCaller::Property<GFXNodeProperties> kFxbSettings{"fxbSettings:gfxnodeproperties", nullptr, nullptr};
struct FxbCallerRoot : FxbCaller::Block<FxbCallerRoot> {
  // Passes the stored settings and the received weight on to the library function, so the script
  // benchmark also pays for the message that leads here.
  void OnOverride(float weight) { HANDLER_CALL(effectslib::kOverrideGfxSettings, Property(kFxbSettings).Get(), weight); }
};
// OverrideBenchWorld::Override sends this message as "fxb_override(number)", without the parameter
// name; the message name and the type must stay in step.
constexpr ScriptMessage<void(float)> kFxbOverride{"fxb_override(weight:number)"};

class OverrideBenchWorld {
public:
  // The order matters: node types are chosen before the kit starts, and the calling module is
  // registered before an entity of it is made. A failed step returns early with m_ok false, which
  // Ready reports.
  OverrideBenchWorld() {
    m_kit.UseEffectNodeTypes();
    m_kit.SetReportStrictFailures(false);
    m_ok = m_kit.Start();
    if (!m_ok) return;
    m_ok = RegisterScriptModule<FxbCaller>(ScriptModuleHeader("FxbCaller", kFxbCallerIndex).Base("Node"),
                                           {RootBlock<FxbCallerRoot>(), On<&FxbCallerRoot::OnOverride>(kFxbOverride)}) != nullptr;
    if (!m_ok) return;
    m_caller = m_kit.Make("FxbCaller", "caller");
    const PlainLook s = FxbSettings();
    // This is a local object, so the setup relies on writes through it reaching the data behind
    // the caller's property. The check after the run would show wrong brightness or tint red if
    // they did not.
    GFXNodeProperties settings = m_kit.Kit().Property<GFXNodeProperties>(m_caller, "fxbSettings");
    settings.nBloomWeight() = s.bloomWeight;
    settings.nBloomContrast() = s.bloomContrast;
    settings.nBloomBrightness() = s.bloomBrightness;
    settings.nBrightness() = s.brightness;
    settings.nSaturation() = s.saturation;
    settings.nContrast() = s.contrast;
    settings.nTintPower() = s.tintPower;
    settings.vTintColor() = s.tint;
    settings.nGamma() = s.gamma;
    settings.nFogBegin() = s.fogBegin;
    settings.nFogEnd() = s.fogEnd;
    settings.vFogColor() = s.fog;
    for (int k = 0; k < kControllers; ++k) {
      Entity* e = m_kit.Make("FXGfxEffectCtrl", "look", "GFXEffect", m_kit.Scene());
      // The authored look is written before the initialize messages, so it is already on the node
      // when the controller starts up.
      FxbWriteAuthored(static_cast<GFXEffect*>(e), FxbAuthored(k));
      m_kit.Kit().SetPropertyValue(e, "_iPlayerCtrl", int32_t(-1));
      m_kit.Kit().Send(e, "initialize_local");
      m_kit.Kit().Send(e, "initialize_external");
      // These menu values, 0.7 and 0.9, are the ones BM_PlainGfxSetters converts by hand into
      // adjustments; change them in both places.
      m_kit.Kit().SendValues(e, "command_set_brightness(number)", 0.7f);
      m_kit.Kit().SendValues(e, "command_set_gamma(number)", 0.9f);
      m_nodes.push_back(static_cast<GFXEffect*>(e));
    }
  }
  bool Ready() const { return m_ok && static_cast<int>(m_nodes.size()) == kControllers; }
  void Override(float weight) { m_kit.Kit().SendValues(m_caller, "fxb_override(number)", weight); }
  const std::vector<GFXEffect*>& Nodes() const { return m_nodes; }
  GameModuleKit& Kit() { return m_kit; }

private:
  // The entities below are made through this kit and held as raw pointers; the class does not
  // delete them itself.
  GameModuleKit m_kit;
  Entity* m_caller = nullptr;
  std::vector<GFXEffect*> m_nodes;
  bool m_ok = false;
};

// The brightness and tint red an override of weight w leaves on controller k
// (its brightness adjustment 0.5 · 0.2 = 0.1).
bool FxbShows(const GFXEffect* node, int k, float w) {
  const PlainLook a = FxbAuthored(k), s = FxbSettings();
  // For k = 2 and w = 0.5 the brightness is 0.3 * 0.5 + 0.23 * 0.5 + 0.1 = 0.365, and the red is 1
  // * 0.5 + 0.2 * 0.5 = 0.6.
  const float brightness = s.brightness * w + a.brightness * (1.0f - w) + 0.1f;
  const float red = s.tint.x / 255.0f * w + a.tint.x * (1.0f - w);
  const GfxEffectValues& v = node->Values();
  return std::abs(v.brightness - brightness) < 1e-4f && std::abs(v.tintColor.x - red) < 1e-4f;
}

void BM_OverrideGfxSettings(benchmark::State& state) {
  std::unique_ptr<OverrideBenchWorld> world(new OverrideBenchWorld());
  if (!world->Ready()) {
    state.SkipWithError("the post-processing controllers did not start");
    return;
  }
  float weight = 0.0f;
  for (auto _ : state) {
    // The weight climbs in steps of 0.125 to 1 and then returns to 0, a cycle of nine values, so
    // successive overrides write different results. The step is exact in binary, so no rounding
    // error builds up.
    weight = weight > 0.9f ? 0.0f : weight + 0.125f;
    world->Override(weight);
  }
  // Checked after the timed loop against the last weight sent, so a run that wrote a wrong
  // brightness or red is reported as an error.
  for (int k = 0; k < kControllers; ++k) {
    if (!FxbShows(world->Nodes()[k], k, weight)) state.SkipWithError("a controller shows another look");
  }
}
BENCHMARK(BM_OverrideGfxSettings)->Unit(benchmark::kMicrosecond);

// --- The peer: the same mix in C++, through the same GFXEffect setters.
struct PlainController {
  // The node belongs to the kit. The benchmark sets only the brightness and gamma adjustments; the
  // other two stay zero, as the script side sends no command for them.
  GFXEffect* node = nullptr;
  PlainLook original{};
  float brightnessAdjustment = 0.0f, saturationAdjustment = 0.0f, contrastAdjustment = 0.0f, gammaAdjustment = 0.0f;
};
// Limits the saturation from below only: -1.3 becomes -1, while large values pass unchanged.
float FxbRaised(float saturation) { return saturation < -1.0f ? -1.0f : saturation; }
// The weights need not add up to 1, which lets the tint fold its scale factor into one of them.
Vector FxbMixed(const Vector& a, float wa, const Vector& b, float wb) {
  return Vector(a.x * wa + b.x * wb, a.y * wa + b.y * wb, a.z * wa + b.z * wb);
}
void PlainOverride(std::vector<PlainController>& controllers, const PlainLook& s, float w) {
  const float o = 1.0f - w;
  for (PlainController& c : controllers) {
    const PlainLook& a = c.original;
    // The reference stays in use across the setter calls below, so values written directly and
    // through setters mix on the same node.
    GfxEffectValues& v = c.node->MutableValues();
    v.bloomWeight = s.bloomWeight * w + a.bloomWeight * o;
    v.bloomContrast = s.bloomContrast * w + a.bloomContrast * o;
    v.bloomBrightness = s.bloomBrightness * w + a.bloomBrightness * o;
    v.brightness = s.brightness * w + a.brightness * o + c.brightnessAdjustment;
    v.saturation = FxbRaised(s.saturation * w + a.saturation * o + c.saturationAdjustment);
    v.contrast = s.contrast * w + a.contrast * o + c.contrastAdjustment;
    v.tintPower = s.tintPower * w + a.tintPower * o;
    // Dividing the weight by 255 brings the settings' tint to the authored 0 to 1 scale: red 255
    // at w = 0.5 contributes 0.5.
    c.node->SetTintColorAsVector(FxbMixed(s.tint, w / 255.0f, a.tint, o));
    v.gamma = s.gamma * w + a.gamma * o + c.gammaAdjustment;
    c.node->SetFogBegin(s.fogBegin * w + a.fogBegin * o);
    c.node->SetFogEnd(s.fogEnd * w + a.fogEnd * o);
    v.fogColor = Vector4(FxbMixed(s.fog, w, a.fog, o), 0.0f);
  }
}

void BM_PlainGfxSetters(benchmark::State& state) {
  GameModuleKit kit;
  kit.UseEffectNodeTypes();
  kit.SetReportStrictFailures(false);
  if (!kit.Start()) {
    state.SkipWithError("the kit did not start");
    return;
  }
  std::vector<PlainController> controllers(kControllers);
  for (int k = 0; k < kControllers; ++k) {
    controllers[k].node = static_cast<GFXEffect*>(kit.MakeNode("GFXEffect", "look", kit.Scene()));
    controllers[k].original = FxbAuthored(k);
    // The menu values become offsets around 0.5: brightness 0.5 * 0.2 = 0.1 and, on the next line,
    // gamma 1.2 * 0.4 = 0.48.
    controllers[k].brightnessAdjustment = 0.5f * (0.7f - 0.5f);
    controllers[k].gammaAdjustment = 1.2f * (0.9f - 0.5f);
  }
  const PlainLook settings = FxbSettings();
  float weight = 0.0f;
  for (auto _ : state) {
    weight = weight > 0.9f ? 0.0f : weight + 0.125f;
    PlainOverride(controllers, settings, weight);
    // Makes the compiler treat the written values as observed, so it cannot drop or merge the
    // stores of successive iterations.
    benchmark::ClobberMemory();
  }
  for (int k = 0; k < kControllers; ++k) {
    // The same test as on the script side, which shows that both reach the same brightness and
    // tint red.
    if (!FxbShows(controllers[k].node, k, weight)) state.SkipWithError("a node shows another look");
  }
}
BENCHMARK(BM_PlainGfxSetters)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCH_RATIO_MAIN({"BM_OverrideGfxSettings", "BM_PlainGfxSetters"})
