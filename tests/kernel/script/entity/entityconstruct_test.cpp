// "script_construct" of an entity made by its type's factory reaches the
// finished object: the handler sees the derived class built, not only its
// Entity part.
#include <gtest/gtest.h>

#include "kernel/script/entity/entity.h"
#include "kernel/script/entity/entitytype.h"
#include "kernel/script/runtime/authoring.h"
#include "tests/support/scriptkit.h"

namespace constructprobe {

// A native entity whose own part is set in its constructor.
class ProbeEntity : public Entity {
public:
  static constexpr int kBuilt = 42;
  explicit ProbeEntity(EntityType* type) : Entity(type), m_built(kBuilt) {}
  int32_t GetSize() const override { return static_cast<int32_t>(sizeof(ProbeEntity)); }
  int m_built;
};
Entity* ProbeFactory(int, EntityType* type) { return new ProbeEntity(type); }

// What the construct handler found: the derived object and its field.
int g_seenBuilt = 0;
int g_constructs = 0;

struct Probe : ScriptModule<Probe> {};
const Probe::Property<int32_t> kProbeSeen{"probeSeen:integer", nullptr, nullptr, 3};
constexpr ScriptMessage<void()> kProbeConstruct{"script_construct"};
struct ProbeRoot : Probe::Block<ProbeRoot> {
  void OnConstruct() {
    ++g_constructs;
    ProbeEntity* probe = dynamic_cast<ProbeEntity*>(Self());
    g_seenBuilt = probe ? probe->m_built : -1;
    Property(kProbeSeen) = g_seenBuilt;
  }
};

TEST(EntityConstructTest, AFactoryMadeEntityGetsItsConstructOnceItIsComplete) {
  ScriptKit kit;
  EntityType* type = new EntityType("ProbeEntity", g_entityType);
  type->SetFactory(&ProbeFactory);
  type->Finalize();
  ASSERT_NE(nullptr, RegisterScriptModule<Probe>(ScriptModuleHeader("Probe", 0).Base("ProbeEntity"),
                                                 {RootBlock<ProbeRoot>(), On<&ProbeRoot::OnConstruct>(kProbeConstruct)}));
  g_seenBuilt = 0;
  g_constructs = 0;
  Entity* probe = kit.CreateEntity("Probe", "ProbeEntity");
  ASSERT_NE(nullptr, probe);
  EXPECT_STREQ("Probe(ProbeEntity)", probe->GetTypeName());
  EXPECT_NE(nullptr, probe->GetScriptData());
  EXPECT_EQ(1, g_constructs);
  EXPECT_EQ(42, g_seenBuilt) << "the derived part was built";
  EXPECT_EQ(42, kit.Property<int32_t>(probe, "probeSeen"));
  if (probe) DeleteEntity(probe);
  delete type;
}

}  // namespace constructprobe
