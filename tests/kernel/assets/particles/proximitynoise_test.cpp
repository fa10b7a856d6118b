// The proximity noise field on real rings.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <string>
#include <utility>

#include "kernel/assets/particles/affectors/proximitynoisespawner.h"
#include "kernel/scenegraph/pivotnode.h"
#include "tests/kernel/assets/particles/particlefixture.h"
#include "tests/support/logcapture.h"

namespace {

// Checks the proximity noise field by applying it to a real particle ring and reading back which
// slots are alive, where they lie and how opaque they are. A test calls Field first, since it
// builds the asset, pivot and instance and sets the ring that Apply and SlotsByCell use. It then
// tunes the field, applies it with a chosen time step, where 0 leaves the scroll at rest, and
// inspects the records directly or through a map from world position to slot.
class ProximityNoiseTest : public ParticleFixture {
protected:
  void TearDown() override {
    m_instances.clear();  // before the pivots they draw into
    for (PivotNode* pivot : m_pivots) DeleteEntity(pivot);
    ParticleFixture::TearDown();
  }
  // A field in a type of maxParticles over an instance owned by a pivot node.
  ProximityNoiseSpawner* Field(int maxParticles, const char* path = "/particles/test.particle") {
    ParticleSystemAsset* asset = MakeAsset(1, path);
    m_asset = asset;
    ParticleType* type = asset->GetTypes()[0];
    type->SetMaxParticles(maxParticles);
    ProximityNoiseSpawner* field = static_cast<ProximityNoiseSpawner*>(ProximityNoiseSpawner::s_type->CreateInstance(0));
    type->AddAffector(field);
    m_pivot = static_cast<PivotNode*>(PivotNode::s_type->CreateInstance(0));
    // One test may call Field several times. The single pointers follow the latest call, while
    // this list keeps each pivot so that TearDown can delete them all.
    m_pivots.push_back(m_pivot);
    m_nodes.emplace_back(new RecordingParticleNode(m_pivot));
    m_ring = MakeInstance(asset, m_nodes.back().get())->GetTypeInstances()[0];
    return field;
  }
  void Apply(ProximityNoiseSpawner* field, float dt) { field->Apply(m_ring, nullptr, 0, dt); }
  // Alive slots by their particle's rounded (x, z).
  std::map<std::pair<int, int>, int> SlotsByCell() const {
    std::map<std::pair<int, int>, int> slots;
    for (int i = 0; i < m_ring->GetCapacity(); ++i) {
      if (!m_ring->GetAlive()[i]) continue;
      const ParticleRecord& p = m_ring->GetRecords()[i];
      // Keys are whole metres, not cell indices, so a cell centred at x = 8 has key 8 whatever the
      // spacing. Two particles rounding to one key would leave only the higher slot.
      slots[{static_cast<int>(std::lround(p.position[0])), static_cast<int>(std::lround(p.position[2]))}] = i;
    }
    return slots;
  }

  PivotNode* m_pivot = nullptr;
  std::vector<PivotNode*> m_pivots;
  ParticleSystemAsset* m_asset = nullptr;
  ParticleTypeInstance* m_ring = nullptr;
};

TEST_F(ProximityNoiseTest, DefaultsNeedOneHundredSlotsWithinFivePerCent) {
  struct Case {
    int maxParticles;
    const char* warning;  // "" for none
  } cases[] = {{64, "ProximitySpawner on %s has not enough particles. (Needs 100)"},
               {100, ""},
               {104, ""},
               {105, "ProximitySpawner on %s has too many particles. (Needs 100)"}};
  for (const Case& c : cases) {
    const std::string path = "/particles/field" + std::to_string(c.maxParticles) + ".particle";
    ProximityNoiseSpawner* field = Field(c.maxParticles, path.c_str());
    char expected[256];
    // The warning serves as the format string; the empty one ignores the argument and yields an
    // empty text.
    std::snprintf(expected, sizeof(expected), c.warning, m_asset->GetName());
    EXPECT_EQ(field->GetDensity(), 500.0f);
    // Constructed after Field, so that it sees only what Apply logs.
    LogCapture capture;
    Apply(field, 0.0f);
    EXPECT_EQ(field->GetCellCount(), 100);
    const std::vector<LogCapture::Warning> warnings = capture.Warnings();
    if (c.warning[0] == 0) {
      EXPECT_TRUE(warnings.empty()) << c.maxParticles;
    } else {
      ASSERT_EQ(warnings.size(), 1u) << c.maxParticles;
      EXPECT_EQ(warnings[0].identifier, "ProximityNoiseSpawner");
      EXPECT_EQ(warnings[0].text, expected);
    }
    int32_t head = -1, tail = -1;
    m_ring->GetRange(&head, &tail);
    EXPECT_EQ(head, 0);
    // The tail is held to the last slot: 63 for 64 particles, 99 for 100, and 100 for 104 and 105.
    EXPECT_EQ(tail, std::min(100, c.maxParticles - 1));
  }
}

TEST_F(ProximityNoiseTest, ACellKeepsItsSlotWhileTheCentreMoves) {
  ProximityNoiseSpawner* field = Field(101);
  Apply(field, 0.0f);
  const std::map<std::pair<int, int>, int> before = SlotsByCell();
  ASSERT_FALSE(before.empty());
  // With cells 2 m apart this is a shift of two cells in x and one in z, so the old and new 10 x
  // 10 squares share 8 x 9 cells before fading removes some.
  m_pivot->GetTransform().SetLocalPosition(Vector(4, 0, 2), TRANSFORM_POSITION);
  Apply(field, 0.0f);
  const std::map<std::pair<int, int>, int> after = SlotsByCell();
  int kept = 0;
  for (const auto& cell : after) {
    auto it = before.find(cell.first);
    if (it == before.end()) continue;
    EXPECT_EQ(it->second, cell.second) << cell.first.first << " " << cell.first.second;
    ++kept;
  }
  // Without shared cells the loop above would compare nothing and still pass.
  EXPECT_GT(kept, 10);
  EXPECT_NE(after, before) << "the field followed its node";
}

TEST_F(ProximityNoiseTest, FadeLimitsAreInclusive) {
  // One cell per metre (400 cells), fade over 2..10 m, height 1. The scroll
  // lifts every cell to y = q, so the height fade is exactly 0.8f: at 9 m the
  // opacity is 0.125 x 0.8f = 0.1f exactly and dies; at 8 m it is 0.2.
  ProximityNoiseSpawner* field = Field(401);
  field->SetDensity(1000.0f);
  field->SetFadeDistance(2.0f);
  field->SetSpawnHeight(1.0f);
  // The subtraction is exact in float, so 1 - q gives back 0.8f without rounding and the
  // comparisons below can use equality.
  const float q = 1.0f - 0.8f;
  field->SetScroll(Vector(0.0f, q, 0.0f));
  Apply(field, 1.0f);
  EXPECT_EQ(field->GetCellCount(), 400);
  const std::map<std::pair<int, int>, int> slots = SlotsByCell();
  EXPECT_EQ(slots.count({9, 0}), 0u) << "opacity exactly 0.1 kills";
  ASSERT_EQ(slots.count({8, 0}), 1u);
  const ParticleRecord& p = m_ring->GetRecords()[slots.at({8, 0})];
  // Horizontal fade at 8 m: (10 - 8) / (10 - 2) = 0.25.
  EXPECT_EQ(p.alphaScale, 0.25f * 0.8f);
  EXPECT_EQ(p.position[1], q);
  EXPECT_EQ(m_ring->GetRecords()[slots.at({0, 0})].alphaScale, 0.8f);
}

TEST_F(ProximityNoiseTest, FadeEqualToSpawnDistanceIsAStep) {
  ProximityNoiseSpawner* field = Field(101);
  // The fade ramp now has no width: at 10 m, (10 - 10) / (10 - 10) would be 0 / 0, yet the cell
  // there must come out fully opaque.
  field->SetFadeDistance(10.0f);
  Apply(field, 0.0f);
  const std::map<std::pair<int, int>, int> slots = SlotsByCell();
  ASSERT_EQ(slots.count({-10, 0}), 1u) << "the region boundary stays";
  EXPECT_EQ(m_ring->GetRecords()[slots.at({-10, 0})].alphaScale, 1.0f);
  for (const auto& cell : slots) EXPECT_EQ(m_ring->GetRecords()[cell.second].alphaScale, 1.0f);
}

TEST_F(ProximityNoiseTest, JitterMovesEachCellByItsOwnNoise) {
  ProximityNoiseSpawner* field = Field(101);
  field->SetJitterAmount(5.0f);
  EXPECT_EQ(field->GetJitterAmount(), 1.0f) << "clamped";
  Apply(field, 0.0f);
  int moved = 0;
  for (int i = 0; i < 100; ++i) {
    if (!m_ring->GetAlive()[i]) continue;
    const ParticleRecord& p = m_ring->GetRecords()[i];
    // Counts particles off the 2 m grid: x = 2.3 is 0.3 from its nearest multiple, 2, and counts,
    // while an unjittered x gives 0.
    moved += std::fabs(p.position[0] - 2.0f * std::round(p.position[0] / 2.0f)) > 1e-3f;
    EXPECT_LE(std::fabs(p.position[1]), 2.0f) << "at most jitter x cell";
  }
  EXPECT_GT(moved, 0);
  ParticleSystemEvent reset;
  reset.code = EMITTERRESET;
  field->SetScroll(Vector(1, 0, 0));
  Apply(field, 1.0f);
  // Scroll 1 m/s over a step of 1 s; the earlier step of 0 added nothing.
  EXPECT_EQ(field->GetScrollOffset().x, 1.0f);
  field->OnParticleSystemEvent(reset);
  EXPECT_EQ(field->GetScrollOffset().x, 0.0f);
  EXPECT_FALSE(field->IsThreadSafe());
}

}  // namespace
