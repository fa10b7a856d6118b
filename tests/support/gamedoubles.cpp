#include "tests/support/gamedoubles.h"

#include "kernel/scenegraph/pivotnode.h"
#include "kernel/script/entity/entitytype.h"

namespace worldlibdouble {

using Holder = WorldLibDouble::Property<EntityRef>;
const Holder kPhysicsWorld{"worldLibDoublePhysicsWorld:entity", nullptr, nullptr, 3};
const Holder kAIWorld{"worldLibDoubleAIWorld:entity", nullptr, nullptr, 3};
const Holder kCombatOrchestrator{"worldLibDoubleCombatOrchestrator:entity", nullptr, nullptr, 3};
const Holder kHolder3{"worldLibDoubleHolder3:entity", nullptr, nullptr, 3};
const Holder kHolder4{"worldLibDoubleHolder4:entity", nullptr, nullptr, 3};
const Holder kHolder5{"worldLibDoubleHolder5:entity", nullptr, nullptr, 3};
const Holder kHolder6{"worldLibDoubleHolder6:entity", nullptr, nullptr, 3};
const Holder kKillHeight{"worldLibDoubleKillHeight:entity", nullptr, nullptr, 3};
const WorldLibDouble::Property<float> kGameClock{"worldLibDoubleGameClock:number", "0", nullptr, 3};
const WorldLibDouble::Property<float> kNumber9{"worldLibDoubleNumber9:number", "0", nullptr, 3};
const WorldLibDouble::Property<float> kRealClock{"worldLibDoubleRealClock:number", "0", nullptr, 3};

}  // namespace worldlibdouble

Script* RegisterWorldLibDouble(int moduleIndex) {
  return RegisterScriptModule<WorldLibDouble>(ScriptModuleHeader("WorldLib", moduleIndex).Base("Node").Library(),
                                              {RootBlock<SharedRoot<WorldLibDouble>>()});
}

namespace {
template <typename T>
PropertyRef<T> WorldLibProperty(const WorldLibDouble::Property<T>& decl) {
  return PropertyRef<T>(WorldLibDouble::GetLibraryEntity(), decl.GetModule(), decl.GetIndex());
}
}  // namespace

float WorldLibGameClock() { return WorldLibProperty(worldlibdouble::kGameClock).Get(); }
float WorldLibRealClock() { return WorldLibProperty(worldlibdouble::kRealClock).Get(); }

void AdvanceWorldLibClocks(float gameSeconds, float realSeconds) {
  WorldLibProperty(worldlibdouble::kGameClock) = WorldLibGameClock() + gameSeconds;
  WorldLibProperty(worldlibdouble::kRealClock) = WorldLibRealClock() + realSeconds;
}

namespace {

class CharacterNodeDouble : public PivotNode {
public:
  explicit CharacterNodeDouble(EntityType* type) : PivotNode(type) {}
  EntityRef m_body;
};
EntityType* g_characterNodeType = nullptr;

Entity* CharacterNodeFactory(int, EntityType* type) { return new CharacterNodeDouble(type); }
Entity* GetBody(void* node) { return static_cast<CharacterNodeDouble*>(node)->m_body.Get(); }
void SetBody(void* node, Entity* body) { static_cast<CharacterNodeDouble*>(node)->m_body = EntityRef(body); }

}  // namespace

EntityType* RegisterCharacterNodeDouble() {
  if (g_characterNodeType) return g_characterNodeType;
  g_characterNodeType = new EntityType("Character", PivotNode::s_type);
  g_characterNodeType->SetFactory(CharacterNodeFactory);
  g_characterNodeType->AddEntityProperty("physics", GetBody, "CharacterNodeDouble::GetBody", SetBody,
                                         "CharacterNodeDouble::SetBody", nullptr, "Entity*");
  g_characterNodeType->Finalize();
  return g_characterNodeType;
}

void UnregisterCharacterNodeDouble() {
  delete g_characterNodeType;
  g_characterNodeType = nullptr;
}
