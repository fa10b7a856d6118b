/*
 * Gathers the lookups that the modifiers would otherwise repeat, each tolerating a missing piece.
 * Entity, clock and attribute lookups give null, zero or the caller's fallback instead of failing.
 * The readers parse a key's text and write the result only when its sign is acceptable, so a
 * default set beforehand survives. Move prices are passed on to the active goto.
 */
#include "kernel/ai/wayfind/hierarchical/hpfmodifierkit.h"

#include "kernel/ai/wayfind/data/data.h"
#include "kernel/ai/wayfind/entities/brain.h"
#include "kernel/ai/wayfind/entities/entity.h"
#include "kernel/ai/wayfind/hierarchical/hierarchicalservices.h"
#include "kernel/ai/wayfind/kernel/classrecords.h"
#include "kernel/ai/wayfind/kernel/wayfind.h"
#include "kernel/ai/wayfind/perception/entityattributes.h"
#include "kernel/ai/wayfind/time/timemanager.h"

namespace Nav {

CEntity* HpfEntity(CHierarchicalPathFinder* pathFinder) { return pathFinder ? pathFinder->GetEntity() : nullptr; }

float HpfWorldDate() {
  CTimeManager* time = GetCurrentTimeManager();
  return time ? time->GetCurrentDate() : 0.0f;
}

float HpfFrameDuration() {
  CTimeManager* time = GetCurrentTimeManager();
  return time ? time->GetFrameDuration() : 0.0f;
}

namespace {

// The cast is unchecked, so Measure must be the class that record describes, and entity must not
// be null.
template <class Measure>
float HpfMeasureOf(const CEntity* entity, const CEntityAttributeClass* record, float fallback) {
  const auto* measure = static_cast<const Measure*>(entity->GetAttribute(record, false));
  return measure ? measure->GetValue() : fallback;
}

}  // namespace

// Records are told apart by address, and one that is none of these three yields the fallback.
float HpfMeasure(const CEntity* entity, const CEntityAttributeClass* record, float fallback) {
  if (!entity) return fallback;
  if (record == &g_CEntityWidthRecord) return HpfMeasureOf<CEntityWidth>(entity, record, fallback);
  if (record == &g_CEntityHeightRecord) return HpfMeasureOf<CEntityHeight>(entity, record, fallback);
  if (record == &g_CEntityLengthRecord) return HpfMeasureOf<CEntityLength>(entity, record, fallback);
  return fallback;
}

float HpfHalfMeasure(const CEntity* entity, const CEntityAttributeClass* record, float fallback) {
  // FLT_MAX stands for a missing measure, so that only a real value is halved: a width of 0.8
  // gives 0.4, but a fallback of 0.3 stays 0.3.
  const float value = HpfMeasure(entity, record, FLT_MAX);
  return value == FLT_MAX ? fallback : 0.5f * value;
}

bool ReadHpfNumber(const CData* node, bool strictlyPositive, float* number) {
  const char* text = node ? node->GetValue() : nullptr;
  if (!text) return false;
  const float value = static_cast<float>(ParseReal(text));
  // A number of the wrong sign is still accepted as a key; it just leaves *number as it was.
  if (strictlyPositive ? value > 0.0f : value >= 0.0f) *number = value;
  return true;
}

bool ReadHpfLength(const CData* node, bool strictlyPositive, float* length) {
  // The -1 fails both sign tests, so a number refused by ReadHpfNumber leaves *length alone. With
  // 100 units to the meter, "2" gives 200.
  float value = -1.0f;
  if (!ReadHpfNumber(node, strictlyPositive, &value)) return false;
  if (strictlyPositive ? value > 0.0f : value >= 0.0f) *length = value * GetOneMeter();
  return true;
}

bool HpfMoveCost(CHierarchicalPathFinder* pathFinder, const CPointWrapper& from, const CPointWrapper& to,
                 float* cost) {
  IGoto* move = pathFinder ? pathFinder->GetModifiers().gotoFamily.GetActive() : nullptr;
  return move && move->GetCost(HpfEntity(pathFinder), from, to, pathFinder->GetConstraint(), cost);
}

CVector HpfFacing(const CEntity* entity) {
  if (!entity) return CVector();
  const auto* torso =
      static_cast<const CEntityTorsoOrientation*>(entity->GetAttribute(&g_CEntityTorsoOrientationRecord, false));
  return torso ? torso->GetValue() : entity->GetFront();
}

}  // namespace Nav
