/*
 * Helpers for the gap avoidances: they read the current world and its time manager, find the
 * services a collision diagram needs, and turn configuration text into field values. A field keeps
 * its value when its text is refused, and the result tells the caller whether the key was read.
 */
#include "kernel/ai/wayfind/navmesh/gapavoidancekit.h"

#include "kernel/ai/wayfind/data/data.h"
#include "kernel/ai/wayfind/kernel/classrecords.h"
#include "kernel/ai/wayfind/kernel/wayfind.h"
#include "kernel/ai/wayfind/kernel/world.h"
#include "kernel/ai/wayfind/navmesh/gapmanager.h"
#include "kernel/ai/wayfind/perception/entityattributes.h"
#include "kernel/ai/wayfind/perception/entityinfomanager.h"
#include "kernel/ai/wayfind/time/timemanager.h"

namespace Nav {

float GapNow() {
  const CTimeManager* time = GetCurrentTimeManager();
  return time ? time->GetDate() : 0.0f;
}

float GapWidthOf(const CEntityWidth* attribute) {
  const float value = attribute ? attribute->GetValue() : GetOneMeter();
  return value > 0.0f ? value : GetOneMeter();
}

bool FindGapServices(CEntityInfoManager** infos, CGapManager** gaps) {
  CWorld* world = GetCurrentWorld();
  *infos = world ? static_cast<CEntityInfoManager*>(world->GetService(&g_CEntityInfoManagerRecord)) : nullptr;
  *gaps = world ? static_cast<CGapManager*>(world->GetService(&g_CGapManagerRecord)) : nullptr;
  return *gaps != nullptr;
}

bool ReadGapTruth(const char* text, bool* field) {
  // The parse goes into a local, so a refused text leaves the configured value alone.
  bool truth = false;
  if (!ParseTruth(text, truth)) return false;
  *field = truth;
  return true;
}

bool ReadGapTestsPerFrame(const char* text, int32_t* field) {
  if (!text) return false;
  const int32_t tests = ParseInteger(text);
  // A text such as -3 keeps the old limit yet still returns true, so the caller takes the key as
  // read.
  if (tests >= 0) *field = tests;
  return true;
}

const CGapRealKey* FindGapRealKey(const CGapRealKey* table, size_t count, const char* key) {
  for (size_t i = 0; i < count; ++i)
    if (KeysEqual(key, table[i].name)) return &table[i];
  return nullptr;
}

float GapRealValue(const CGapRealKey& real, const char* text) {
  return static_cast<float>(ParseReal(text)) * (real.metres ? GetOneMeter() : 1.0f);
}

}  // namespace Nav
