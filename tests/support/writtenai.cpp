#include "tests/support/writtenai.h"

#include <cstdio>
#include <string>

#include "game/gamemodules.h"
#include "kernel/ai/wayfind/skeleton/aibrainnode.h"
#include "kernel/scenegraph/node.h"
#include "kernel/script/entity/entity.h"
#include "kernel/script/entity/entitytype.h"
#include "kernel/script/interface/messageid.h"
#include "kernel/script/runtime/authoring.h"
#include "kernel/script/runtime/script.h"
#include "tests/support/characterrootdoubles.h"
#include "tests/support/gamekit.h"

namespace characterrootdoubles {

namespace {

// The log's formats, as the doubles write their arguments (names of their
// own: the benchmarks build this file in one unit with the doubles').
std::string BrainLogName(const EntityRef& e) { return e.Get() && e.Get()->GetName() ? e.Get()->GetName() : "null"; }
std::string BrainLogArg(float v) {
  char text[32];
  std::snprintf(text, sizeof(text), "%g", v);
  return text;
}
std::string BrainLogArg(int32_t v) { return std::to_string(v); }
std::string BrainLogArg(const Vector& v) { return "(" + BrainLogArg(v.x) + "," + BrainLogArg(v.y) + "," + BrainLogArg(v.z) + ")"; }

// The written CharacterAIBrain as UseWrittenBrain registers it.
Script* g_writtenBrainScript = nullptr;
// The brain's movement settings are native properties: their setters are
// wrapped once so that writes to a brain of the written brain
// UseWrittenBrain registers (or of a type derived from it) are logged as
// "<brain>: agentType=2", "gotoPos=(x,y,z)", "followTarget=<name>",
// "followDist=1.5", then reach the node.
bool IsRecordedBrain(void* node) {
  const Entity* entity = static_cast<Entity*>(node);
  const Script* script = entity->GetType() ? entity->GetType()->GetScript() : nullptr;
  // The written brain, or a test's type derived from it.
  for (; script; script = script->GetParentScript())
    if (script == g_writtenBrainScript) return true;
  return false;
}
void RecordWrite(void* node, const char* property, const std::string& value) {
  if (!IsRecordedBrain(node)) return;
  Log().push_back(BrainLogName(EntityRef(static_cast<Entity*>(node))) + ": " + property + "=" + value);
  if (RecordHook()) RecordHook()(Log().back());
}
IntegerSetter g_agentTypeSetter = nullptr;
VectorSetter g_gotoPosSetter = nullptr;
EntitySetter g_followTargetSetter = nullptr;
NumberSetter g_followDistSetter = nullptr;
void RecordAgentType(void* n, uint32_t v) {
  RecordWrite(n, "agentType", BrainLogArg(static_cast<int32_t>(v)));
  g_agentTypeSetter(n, v);
}
void RecordGotoPos(void* n, const Vector& v) {
  RecordWrite(n, "gotoPos", BrainLogArg(v));
  g_gotoPosSetter(n, v);
}
void RecordFollowTarget(void* n, Entity* v) {
  RecordWrite(n, "followTarget", BrainLogName(EntityRef(v)));
  g_followTargetSetter(n, v);
}
void RecordFollowDist(void* n, float v) {
  RecordWrite(n, "followDist", BrainLogArg(v));
  g_followDistSetter(n, v);
}
template <typename Setter>
void WrapSetter(const char* name, Setter& original, Setter recorder) {
  auto* descriptor = const_cast<PropertyDescriptor*>(AIBrainNode::s_type->FindPropertyDescriptor(static_cast<int32_t>(Crc32NoCaseToColon(name))));
  // The node type may have been registered anew since the last wrap.
  if (!descriptor || descriptor->m_setter.m_function == reinterpret_cast<MemberFunctionPointer::Function>(recorder)) return;
  original = reinterpret_cast<Setter>(descriptor->m_setter.m_function);
  descriptor->m_setter.m_function = reinterpret_cast<MemberFunctionPointer::Function>(recorder);
}

void RecordBrainWrites() {
  if (!AIBrainNode::s_type) return;
  WrapSetter("agentType", g_agentTypeSetter, &RecordAgentType);
  WrapSetter("gotoPos", g_gotoPosSetter, &RecordGotoPos);
  WrapSetter("followTarget", g_followTargetSetter, &RecordFollowTarget);
  WrapSetter("followDist", g_followDistSetter, &RecordFollowDist);
}
// The written brain, its writes recorded.
Script* RegisterWrittenBrain(int index) {
  g_writtenBrainScript = RegisterCharacterAIBrainScript(index);
  RecordBrainWrites();
  return g_writtenBrainScript;
}}  // namespace

void UseWrittenGroups(GameModuleKit& kit) { kit.UseWrittenModule(124); }

void UseWrittenBrain(GameModuleKit& kit) {
  kit.UseWrittenModule(117);
  kit.OverrideModule(117, &RegisterWrittenBrain);
}

void UseWrittenPerception(GameModuleKit& kit) { kit.UseWrittenModule(132); }

void SetPerceptionTarget(Entity* perception, Entity* target) {
  ValueCell cells[kMaxValueCells] = {};
  CellTraits<EntityRef>::Write(cells, EntityRef(target));
  WritePropertyById(perception, kPerceptionTargetId, cells);
}

void UseWrittenAI(GameModuleKit& kit) {
  UseWrittenBrain(kit);
  UseWrittenPerception(kit);
  kit.UseWrittenModule(232);
  UseWrittenGroups(kit);
}

int32_t JoinGroup(GameModuleKit& kit, Entity* manager, Entity* folder, Entity* character) {
  kit.Kit().SendValues(manager, "command_delete_group_entity(entity)", EntityRef(character));
  CastToNodeClass(character)->SetParent(CastToNodeClass(folder));
  ValueCell cells[4] = {};
  CellTraits<int32_t>::Write(cells, -1);
  CellTraits<EntityRef>::Write(cells + 1, EntityRef(character));
  kit.Kit().Send(manager, "command_add(entity):integer", cells);
  const int32_t group = CellTraits<int32_t>::Read(cells);
  kit.Kit().SetPropertyValue(character, "m_iGroupID", group);
  return group;
}
}  // namespace characterrootdoubles
