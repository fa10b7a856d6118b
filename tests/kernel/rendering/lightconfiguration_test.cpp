// Light configurations shared by every object lit by the same pair of lights.
#include <gtest/gtest.h>

#include <vector>

#include "kernel/rendering/lighting/lightconfiguration.h"
#include "kernel/scenegraph/light.h"
#include "kernel/scenegraph/scenegraphservices.h"
#include "kernel/script/runtime/script.h"
#include "tests/support/scriptkit.h"

namespace {

// Turns lists of lights and eye positions into ordered pair keys, and checks that the manager
// answers equal keys with the same configuration pointer. A test makes its lights through the
// fixture, builds a key with MakeLightPairKey and passes it to GetConfiguration. Pointer
// comparison then shows whether two keys share an entry. Lights can be made once SetUp has
// registered the scene graph types, and TearDown deletes them before those types go.
class LightConfigurationTest : public ::testing::Test {
protected:
  // MakeLight creates through Light::s_type, so the types are registered before a test body runs.
  // A missing manager is a fatal failure here, which makes gtest skip the body but still run
  // TearDown.
  void SetUp() override {
    m_kit = new ScriptKit();
    RegisterSceneGraphTypes();
    manager = LightConfigurationManager::GetInstance();
    ASSERT_NE(nullptr, manager);
  }
  void TearDown() override {
    for (Light* light : m_lights) DeleteEntity(light);
    ShutdownScripts();
    UnregisterSceneGraphTypes();
    delete m_kit;
  }
  // The light joins m_lights, so TearDown deletes it and a test must not. The shadow flag is set
  // because it decides the order within a key.
  Light* MakeLight(const Vector& position, bool shadows) {
    Light* light = static_cast<Light*>(Light::s_type->CreateInstance(0));
    light->GetTransform().SetLocalPosition(position, 16);
    light->m_causeShadows = shadows ? 1 : 0;
    m_lights.push_back(light);
    return light;
  }
  // Keeps the order given, which the tests on swapped pairs depend on.
  static vec<Light*> ListOf(std::initializer_list<Light*> lights) {
    vec<Light*> list;
    for (Light* light : lights) list.PushBack(light);
    return list;
  }
  ScriptKit* m_kit = nullptr;
  LightConfigurationManager* manager = nullptr;
  std::vector<Light*> m_lights;
};

TEST_F(LightConfigurationTest, NoLightGivesOneEmptyConfiguration) {
  // With no lights the eye has no effect: the key built from (5, 0, 0) below finds this same
  // configuration.
  const LightPairKey key = MakeLightPairKey(vec<Light*>(), Vector(0, 0, 0));
  EXPECT_EQ(nullptr, key.light0);
  EXPECT_EQ(nullptr, key.light1);
  LightConfiguration* configuration = manager->GetConfiguration(key);
  ASSERT_NE(nullptr, configuration);
  EXPECT_EQ(0, configuration->count);
  EXPECT_EQ(configuration, manager->GetConfiguration(MakeLightPairKey(vec<Light*>(), Vector(5, 0, 0))));
}

TEST_F(LightConfigurationTest, EitherOrderGivesOnePointer) {
  Light* a = MakeLight(Vector(0, 0, 0), false);
  Light* b = MakeLight(Vector(4, 0, 0), false);
  // The eye sits on a, so distances are 0 and 4. Sorting plain lights by distance would put a
  // first whatever the addresses; the check on light0 rules that out.
  const Vector eye(0, 0, 0);
  LightConfiguration* ab = manager->GetConfiguration(MakeLightPairKey(ListOf({a, b}), eye));
  LightConfiguration* ba = manager->GetConfiguration(MakeLightPairKey(ListOf({b, a}), eye));
  ASSERT_NE(nullptr, ab);
  EXPECT_EQ(ab, ba);
  EXPECT_EQ(2, ab->count);
  // Plain lights go by address.
  EXPECT_EQ(a < b ? a : b, ab->light0);
  LightConfiguration* single = manager->GetConfiguration(MakeLightPairKey(ListOf({b}), eye));
  EXPECT_EQ(1, single->count);
  EXPECT_EQ(b, single->light0);
  EXPECT_EQ(nullptr, single->light1);
}

TEST_F(LightConfigurationTest, ShadowCastersFirstNearerFirst) {
  Light* plain = MakeLight(Vector(1, 0, 0), false);
  Light* near = MakeLight(Vector(10, 0, 0), true);
  Light* far = MakeLight(Vector(50, 0, 0), true);
  // light0 is the light expected to lead. In the last row the eye at x = 45 is 35 from near and 5
  // from far, so far leads.
  struct Case {
    Light* first;
    Light* second;
    Vector eye;
    Light* light0;
  } cases[] = {
      {plain, near, Vector(0, 0, 0), near},  // the caster whatever the distances
      {near, plain, Vector(0, 0, 0), near},
      {far, near, Vector(0, 0, 0), near},
      {near, far, Vector(0, 0, 0), near},
      {near, far, Vector(45, 0, 0), far},  // the camera moved: the other order
  };
  for (const Case& c : cases) {
    const LightPairKey key = MakeLightPairKey(ListOf({c.first, c.second}), c.eye);
    EXPECT_EQ(c.light0, key.light0);
    EXPECT_EQ(c.light0 == c.first ? c.second : c.first, key.light1);
  }
  // The order is part of the key: the same two casters seen from two eyes give two configurations.
  LightConfiguration* fromOrigin = manager->GetConfiguration(MakeLightPairKey(ListOf({near, far}), Vector(0, 0, 0)));
  LightConfiguration* fromFar = manager->GetConfiguration(MakeLightPairKey(ListOf({near, far}), Vector(45, 0, 0)));
  EXPECT_NE(fromOrigin, fromFar);
  EXPECT_EQ(near, fromOrigin->light0);
  EXPECT_EQ(far, fromFar->light0);
}

TEST_F(LightConfigurationTest, OnlyTheFirstTwoLightsOfAListCount) {
  Light* a = MakeLight(Vector(0, 0, 0), false);
  Light* b = MakeLight(Vector(1, 0, 0), false);
  Light* caster = MakeLight(Vector(2, 0, 0), true);
  // The caster stands third in the list. If it were considered it would take light0, as casters
  // precede plain lights.
  const LightPairKey key = MakeLightPairKey(ListOf({b, a, caster}), Vector(0, 0, 0));
  EXPECT_EQ(a < b ? a : b, key.light0);
  EXPECT_EQ(a < b ? b : a, key.light1);
  EXPECT_EQ(manager->GetConfiguration(key), manager->GetConfiguration(MakeLightPairKey(ListOf({a, b}), Vector(0, 0, 0))));
}

// Above two entries per bucket the map triples and every key still finds
// its configuration.
TEST_F(LightConfigurationTest, TheMapTriplesAndKeepsEveryConfiguration) {
  EXPECT_GE(manager->GetBucketCount(), LightConfigurationManager::kInitialBuckets);
  std::vector<Light*> lights;
  // 40 lights give 40 * 39 / 2 = 780 distinct pairs. They cast no shadows, so address alone orders
  // them.
  for (int i = 0; i < 40; ++i) lights.push_back(MakeLight(Vector(static_cast<float>(i), 0, 0), false));
  std::vector<std::pair<LightPairKey, LightConfiguration*>> made;
  int growths = 0;
  for (size_t i = 0; i < lights.size(); ++i) {
    for (size_t j = i + 1; j < lights.size(); ++j) {
      // Both figures are read before the lookup, because the lookup may insert and grow the map.
      const uint32_t buckets = manager->GetBucketCount();
      const int count = manager->GetConfigurationCount();
      const LightPairKey key = MakeLightPairKey(ListOf({lights[i], lights[j]}), Vector(0, 0, 0));
      LightConfiguration* configuration = manager->GetConfiguration(key);
      ASSERT_NE(nullptr, configuration);
      if (manager->GetBucketCount() != buckets) {
        ++growths;
        EXPECT_EQ(buckets * 3, manager->GetBucketCount());
        // Growth needs more than two entries per bucket beforehand: with 10 buckets it would take
        // 21 entries, and the map would go to 30.
        EXPECT_GT(static_cast<uint32_t>(count), buckets * 2);
      }
      made.emplace_back(key, configuration);
    }
  }
  // Without a growth the checks inside the branch above would never have run.
  EXPECT_GE(growths, 1);
  // Looking up after all growths shows that entries were rehashed without their configurations
  // being replaced.
  for (const auto& entry : made) EXPECT_EQ(entry.second, manager->GetConfiguration(entry.first));
}

}  // namespace
