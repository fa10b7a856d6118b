#include "tests/support/gamedoubles.h"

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
