// The initializers and the non-collision affectors on real rings.
#include <cmath>
#include <cstring>
#include <set>

#include "kernel/assets/particles/affectors/initializers.h"
#include "kernel/assets/particles/affectors/particleaffectors.h"
#include "libs/toolbox/randomnumbers.h"
#include "tests/kernel/assets/particles/particlefixture.h"

namespace {

// The fixture gives each test one ring, m_ring, built from a one-type asset and tied to a
// recording node. Tests skip emitters and frames: Live writes a record by hand, a module works on
// it directly, and the record is then read back. Modules from Make belong to the test, which
// deletes them unless it has added them to the type.
class ParticleModuleTest : public ParticleFixture {
protected:
  void SetUp() override {
    ParticleFixture::SetUp();
    m_asset = MakeAsset(1);
    m_type = m_asset->GetTypes()[0];
    // Set before MakeInstance, so the limit is in place when the ring is built. The tests below
    // use slots 0, 1 and 3.
    m_type->SetMaxParticles(8);
    m_node = MakeNode();
    m_ring = MakeInstance(m_asset, m_node)->GetTypeInstances()[0];
  }
  template <class T>
  T* Make() {
    return static_cast<T*>(T::s_type->CreateInstance(0));
  }
  // Slot made alive with life left of life total.
  ParticleRecord& Live(int slot, float lifeLeft = 1.0f, float lifeTotal = 1.0f) {
    // The reference points into the ring itself, so what a module writes shows up in it without
    // another lookup. The memset wipes what an earlier case left in the slot.
    ParticleRecord& p = m_ring->GetRecords()[slot];
    std::memset(&p, 0, sizeof(p));
    p.lifeLeft = lifeLeft;
    p.lifeTotal = lifeTotal;
    p.alpha = p.alphaScale = 1.0f;
    p.sizeX = p.sizeY = 1.0f;
    m_ring->GetAlive()[slot] = 1;
    return p;
  }
  // Covers slots 0 to count - 1, dead ones included. It is up to the affector to look at the alive
  // flags.
  void Apply(ParticleAffector* affector, int count, float dt) {
    affector->Apply(m_ring, m_ring->GetRecords(), count, dt);
  }

  ParticleSystemAsset* m_asset = nullptr;
  ParticleType* m_type = nullptr;
  RecordingParticleNode* m_node = nullptr;
  ParticleTypeInstance* m_ring = nullptr;
};

// ---------------------------------------------------------------- initializers

TEST_F(ParticleModuleTest, UVArrayInitializerPicksAtlasCells) {
  UVArrayInitializer* uv = Make<UVArrayInitializer>();
  uv->SetNumX(4);
  uv->SetNumY(2);
  // The generator belongs to the class, not to this object, so it is seeded here to make the 200
  // draws repeatable. That many draws let each of the 4 columns and 2 rows turn up.
  UVArrayInitializer::GetRandom().Seed(99);
  std::set<uint32_t> scales, uOffsets, vOffsets;
  ParticleRecord& p = Live(0);
  for (int i = 0; i < 200; ++i) {
    uv->InitializeParticle(m_type, nullptr, &p, 0.0f);
    scales.insert(p.textureRect >> 8 & 0xFFFF);
    uOffsets.insert(p.textureRect & 0xFF);
    vOffsets.insert(p.textureRect >> 24);
  }
  // The offsets sit in the outer bytes and the scales in the two middle ones. A cell is 255 / 4 =
  // 63 wide and 255 / 2 = 127 high, both cut to whole numbers. The column offsets follow the same
  // way: 255 * 3 / 4 = 191.
  EXPECT_EQ(scales, (std::set<uint32_t>{63u << 8 | 127u}));
  EXPECT_EQ(uOffsets, (std::set<uint32_t>{0, 63, 127, 191}));
  EXPECT_EQ(vOffsets, (std::set<uint32_t>{0, 127}));
  uv->SetNumX(0);  // counts as one column
  uv->SetNumY(1);
  uv->InitializeParticle(m_type, nullptr, &p, 0.0f);
  // A single cell covers the whole texture: both scales are 255 and both offsets 0.
  EXPECT_EQ(p.textureRect, 0x00FFFF00u);
  delete uv;
}

TEST_F(ParticleModuleTest, VarianceOfZeroKeepsTheSpeedAndSetsAlphaOne) {
  VarianceInitializer* variance = Make<VarianceInitializer>();
  ParticleRecord& p = Live(0);
  p.velocity[0] = 3.0f;  // rebuilt from (0, 3, 0) through the type's orientation
  p.alpha = 0.25f;
  p.position[1] = 7.0f;
  variance->InitializeParticle(m_type, nullptr, &p, 0.0f);
  EXPECT_NEAR(p.velocity[0], 0.0f, 1e-6f);
  EXPECT_FLOAT_EQ(p.velocity[1], 3.0f);
  EXPECT_EQ(p.alpha, 1.0f);
  EXPECT_EQ(p.position[1], 7.0f);
  EXPECT_EQ(p.lifeTotal, 1.0f);
  EXPECT_EQ(p.sizeX, 1.0f);

  variance->SetSpeed(10.0f);
  variance->SetSpread(45.0f);
  // The property is in degrees but the record's rotation is in radians, so 180 here allows at most
  // pi either way in the check below.
  variance->SetOrient(Vector(180.0f, 0.0f, 0.0f));
  EXPECT_EQ(variance->GetOrient().x, 180.0f) << "the property keeps degrees";
  ParticleRecord& still = Live(1);
  variance->InitializeParticle(m_type, nullptr, &still, 0.0f);
  EXPECT_EQ(ParticleXYZ(still.velocity).Length(), 0.0f) << "no speed to vary";
  EXPECT_LE(std::fabs(still.rotation[0]), 3.1415927f);
  delete variance;
}

TEST_F(ParticleModuleTest, VarianceDrawsInItsOrder) {
  VarianceInitializer* variance = Make<VarianceInitializer>();
  variance->SetLife(2.0f);
  variance->SetSizeVariance(0.5f);
  variance->SetAlpha(1.0f);
  variance->SetPosition(Vector(0.0f, 0.0f, 4.0f));
  variance->GetRandom().Seed(7);
  // Two generators with the module's seed replay its draws. One gives them as values from -1 to 1,
  // the other is moved on 11 steps to give the raw twelfth draw. An added, dropped or swapped draw
  // in the module breaks the checks that follow.
  ParticleRandom reference(7);
  float r[16];
  for (float& value : r) value = reference.Range(-1.0f, 1.0f);
  ParticleRandom alphaDraw(7);
  for (int i = 0; i < 11; ++i) alphaDraw.Next();
  ParticleRecord& p = Live(0);
  variance->InitializeParticle(m_type, nullptr, &p, 0.0f);
  // Six rotation draws, two spread draws, one speed draw, then life, size.
  EXPECT_FLOAT_EQ(p.lifeTotal, 1.0f + r[9] * 2.0f);
  EXPECT_FLOAT_EQ(p.sizeX, 1.0f + r[10] * 0.5f);
  EXPECT_EQ(p.sizeX, p.sizeY);
  // Alpha takes draw 11, a raw one, and can only lower the value from 1. The position then takes
  // draws 12 to 14.
  EXPECT_FLOAT_EQ(p.alpha, 1.0f - alphaDraw.Next());
  EXPECT_FLOAT_EQ(p.position[2], r[14] * 4.0f) << "offset z is the third of the last three draws";
  delete variance;
}

TEST_F(ParticleModuleTest, PositionAndColourRangeInitializersUseTheirClassGenerators) {
  PositionInitializer* position = Make<PositionInitializer>();
  PositionInitializer::GetRandom().Seed(0);
  ParticleRecord& p = Live(0);
  position->InitializeParticle(m_type, nullptr, &p, 0.0f);
  // The draw is spread from 0..1 to -1..1, so 0.236 gives z = -0.528 and the second draw, 0.279,
  // gives y = -0.443.
  EXPECT_FLOAT_EQ(p.position[2], 2.0f * 0.23606797f - 1.0f) << "the first draw goes to z";
  EXPECT_FLOAT_EQ(p.position[1], 2.0f * 0.27856690f - 1.0f);

  ColorRangeInitializer* colour = Make<ColorRangeInitializer>();
  EXPECT_STREQ(colour->GetColorString(), "");
  ColorRangeInitializer::GetRandom().Seed(0);
  p.alpha = 0.5f;
  colour->InitializeParticle(m_type, nullptr, &p, 0.0f);
  EXPECT_EQ(p.red, 1.0f);
  EXPECT_NEAR(p.green, 1.0f - 0.236f, 1e-3f) << "yellow to red over the draw (whole milliseconds)";
  EXPECT_EQ(p.blue, 0.0f);
  EXPECT_EQ(p.alpha, 0.5f);
  // One key: time 0, then red, green, blue and alpha. With nothing to blend towards, any draw
  // gives blue. The getter prints the parsed key back with six decimals and a closing bar.
  colour->SetColorString("0,0,0,1,0");
  EXPECT_STREQ(colour->GetColorString(), "0.000000,0.000000,0.000000,1.000000,0.000000|");
  colour->InitializeParticle(m_type, nullptr, &p, 0.0f);
  EXPECT_EQ(p.blue, 1.0f);
  delete position;
  delete colour;
}

// ---------------------------------------------------------------- affectors

TEST_F(ParticleModuleTest, DampingStopsOrReverses) {
  DampeningAffector* damp = Make<DampeningAffector>();
  damp->SetDamp(2.0f);
  // The velocity is multiplied by 1 - damp * dt, without a clamp at zero. With damp 2 and velocity
  // 4, a step of 0.5 gives 0, a step of 1 gives -4 and a step of 0.25 gives 2. The fourth
  // component is damped like the others.
  struct Case {
    float dt, expected;
  } cases[] = {{0.5f, 0.0f}, {1.0f, -4.0f}, {0.25f, 2.0f}};
  for (const Case& c : cases) {
    ParticleRecord& p = Live(0);
    for (int k = 0; k < 4; ++k) p.velocity[k] = 4.0f;
    Apply(damp, 1, c.dt);
    for (int k = 0; k < 4; ++k) EXPECT_EQ(p.velocity[k], c.expected) << c.dt;
  }
  delete damp;
}

TEST_F(ParticleModuleTest, AliveOnlyAndAllRecordAffectors) {
  LinearForceAffector* force = Make<LinearForceAffector>();
  force->SetForce(Vector(0.0f, -10.0f, 0.0f));
  GrowthAffector* growth = Make<GrowthAffector>();
  growth->SetGrowth(2.0f);
  RotateAffector* rotate = Make<RotateAffector>();
  rotate->SetRotationZ(90.0f);
  TraceAffector* trace = Make<TraceAffector>();
  trace->SetStretchRatio(2.0f);
  Live(0);
  ParticleRecord& dead = Live(1);
  m_ring->GetAlive()[1] = 0;
  dead.velocity[0] = 3.0f;
  dead.velocity[2] = 4.0f;
  // Each affector runs over both slots, and slot 1 is dead. Its velocity (3, 0, 4) is set by hand
  // and has length 5, which the stretch check below relies on.
  for (ParticleAffector* affector : std::vector<ParticleAffector*>{force, growth, rotate, trace})
    Apply(affector, 2, 0.5f);
  EXPECT_EQ(m_ring->GetRecords()[0].velocity[1], -5.0f);
  EXPECT_EQ(dead.velocity[1], 0.0f) << "forces skip dead records";
  EXPECT_EQ(dead.sizeX, 2.0f) << "growth acts on every record";
  EXPECT_EQ(dead.rotation[2], 45.0f);
  // Growth takes the size from 1 to 1 + 2 * 0.5 = 2, and the trace adds ratio 2 * speed 5 * 0.5 =
  // 5, which makes 7.
  EXPECT_EQ(dead.sizeY, 2.0f + 2.0f * 5.0f * 0.5f);
  delete force;
  delete growth;
  delete rotate;
  delete trace;
}

TEST_F(ParticleModuleTest, CurvesOverTheParticlesAge) {
  SizeSequenceAffector* size = Make<SizeSequenceAffector>();
  // A key is a time followed by four values, of which size uses the first. It runs from 1 to 3
  // over the life and the factor doubles it, so 2 at birth and 6 at death.
  size->SetSizeString("0,1,0,0,0|1,3,0,0,0|");
  size->SetFactor(2.0f);
  ColorSequenceAffector* colour = Make<ColorSequenceAffector>();
  OpacitySequenceAffector* opacity = Make<OpacitySequenceAffector>();
  struct Case {
    float lifeLeft, size, green, alpha;
  } cases[] = {
      {1.0f, 2.0f, 1.0f, 1.0f},   // birth
      {0.0f, 6.0f, 0.0f, 0.0f},   // death
      {-1.0f, 6.0f, 0.0f, 0.0f},  // overshoot holds the last key
      {2.0f, 2.0f, 1.0f, 1.0f},   // life left above its total: colour at 0
  };
  for (const Case& c : cases) {
    ParticleRecord& p = Live(0, c.lifeLeft, 1.0f);
    // A step of 0 is enough, because these curves read the particle's age from its life and not
    // from dt. Colour and opacity run on their default keys.
    for (ParticleAffector* affector : std::vector<ParticleAffector*>{size, colour, opacity}) Apply(affector, 1, 0.0f);
    EXPECT_EQ(p.sizeX, c.size) << c.lifeLeft;
    EXPECT_EQ(p.sizeY, c.size);
    EXPECT_EQ(p.red, 1.0f);
    EXPECT_EQ(p.green, c.green);
    EXPECT_EQ(p.alpha, c.alpha);
  }
  delete size;
  delete colour;
  delete opacity;
}

TEST_F(ParticleModuleTest, IlluminationConstantsAndCurves) {
  IlluminationAffector* light = Make<IlluminationAffector>();
  ParticleRecord& p = Live(0, 0.5f, 1.0f);
  Apply(light, 1, 0.0f);
  EXPECT_EQ(p.vertexWord, 0xFFFFFFFFu);
  EXPECT_EQ(p.illumination[0], 0.0f);
  float w;
  // The word holds the bits of a float, so they are copied out before the comparison.
  std::memcpy(&w, &p.moduleWord, sizeof(w));
  EXPECT_EQ(w, 1.0f);
  light->SetBloomSequenceString("0,1,0,0,1|1,0,0,1,1|");
  light->SetSISequenceString("");  // no keys: constant (1, 1, 1, 1)
  Apply(light, 1, 0.0f);
  // Half the life is gone, so the bloom lies midway between (1, 0, 0, 1) and (0, 0, 1, 1).
  EXPECT_EQ(p.vertexWord, PackColorARGB(0.5f, 0.0f, 0.5f, 1.0f));
  EXPECT_EQ(p.illumination[2], 1.0f);
  delete light;
}

TEST_F(ParticleModuleTest, UVArrayFramesFollowLifeLeft) {
  UVArrayAffector* uv = Make<UVArrayAffector>();
  EXPECT_FALSE(uv->GetRandomize());
  uv->SetNumX(0);
  EXPECT_EQ(uv->GetNumX(), 1);
  uv->SetNumX(4);
  // With 4 columns the offsets 127, 191 and 0 are columns 2, 3 and 0. As life runs down the frame
  // moves on by one column and wraps after the last.
  struct Case {
    float lifeLeft;
    uint32_t uOffset;
  } cases[] = {{1.0f, 127}, {0.95f, 191}, {0.85f, 0}};
  for (const Case& c : cases) {
    ParticleRecord& p = Live(3, c.lifeLeft, 1.0f);
    // The run starts at slot 3 here, so the affector can't take the first record it is given for
    // slot 0.
    uv->Apply(m_ring, &p, 1, 0.0f);
    EXPECT_EQ(p.textureRect & 0xFF, c.uOffset) << c.lifeLeft;
    EXPECT_EQ(p.textureRect >> 8 & 0xFFFF, 63u << 8 | 255u);
  }
  uv->SetAnimationMode(1);
  EXPECT_EQ(uv->FrameOf(0.95f, 0), 9);
  uv->SetRandomize(true);
  // The random part is the slot's noise scaled by the 4 columns and cut to a whole number. It is
  // added to the frame, here 9, and does not replace it.
  const int32_t r = static_cast<int32_t>(std::fabs(IntegerNoise(5) * 4.0f));
  EXPECT_EQ(uv->FrameOf(0.95f, 5), r + 9) << "the key is the slot index";
  delete uv;
}

TEST_F(ParticleModuleTest, EventGeneratorFiresEveryIntervalForTheWholeType) {
  EventGeneratorAffector* generator = Make<EventGeneratorAffector>();
  // The type takes the generator here, so this test does not delete it as the others do.
  m_type->AddAffector(generator);
  generator->SetInterval(0.5f);
  Live(0, 0.5f, 1.0f);
  Live(1, 1.0f, 1.0f);
  generator->SetStartTime(0.25f);  // only slot 0 (age 0.5) is inside
  std::vector<size_t> counts;
  // Three calls bring the sum to 0.6, past the interval of 0.5, and the fourth fires. The sum
  // starts again from zero, not from the 0.1 left over, so the fourth and fifth calls leave 0.4.
  for (int call = 0; call < 5; ++call) {
    Apply(generator, 2, 0.2f);
    counts.push_back(m_node->events.size());
  }
  EXPECT_EQ(counts, (std::vector<size_t>{0, 0, 0, 1, 1}));
  EXPECT_EQ(m_node->events[0].code, PARTICLEEVENT_CUSTOM_1);
  EXPECT_EQ(m_node->events[0].typeIndex, 0);
  EXPECT_FLOAT_EQ(generator->GetAccumulatedTime(), 0.4f);
}

}  // namespace
