#include "tests/support/testobstaclesaccessor.h"

#include "kernel/ai/wayfind/data/data.h"

namespace {

Nav::CObstaclesAccessorClass g_testObstaclesAccessorRecord;

}  // namespace

TestObstaclesAccessor* TestObstaclesAccessor::s_last = nullptr;

TestObstaclesAccessor::TestObstaclesAccessor(Nav::CObstaclesLayer* layer) : Nav::CObstaclesAccessor(layer) {
  s_last = this;
}

TestObstaclesAccessor::~TestObstaclesAccessor() {
  if (s_last == this) s_last = nullptr;
}

Nav::CObstaclesAccessor* TestObstaclesAccessor::Create(Nav::CObstaclesLayer* layer) {
  return new TestObstaclesAccessor(layer);
}

bool TestObstaclesAccessor::Init(Nav::CData* node) {
  for (uint32_t i = 0; node && i < node->GetChildCount(); ++i) {
    const char* key = node->GetChild(i)->GetKey();
    if (!Nav::IsIgnoredKey(key) && !Nav::KeysEqual(key, "Class")) return false;
  }
  return true;
}

const Nav::CObstaclesAccessorClass* TestObstaclesAccessor::GetClass() const { return &g_testObstaclesAccessorRecord; }

TestObstaclesAccessor::Outline* TestObstaclesAccessor::Add(const std::vector<Nav::CVector>& points,
                                                           uint32_t pairCapacity) {
  m_outlines.emplace_back();
  Outline& outline = m_outlines.back();
  outline.points = points;
  outline.pairs.resize(pairCapacity);
  Nav::CObstaclesLayer::CObstacleRecord record = {outline.points.data(), static_cast<uint32_t>(points.size()),
                                                   outline.pairs.data(), 0, pairCapacity, &outline.changed};
  outline.cell = m_layer->AddObstacleRecord(record);
  if (!outline.cell) {
    m_outlines.pop_back();
    return nullptr;
  }
  return &outline;
}

void TestObstaclesAccessor::Change(Outline* outline, const std::vector<Nav::CVector>& points) {
  outline->points = points;
  outline->cell->value.points = outline->points.data();
  outline->cell->value.pointCount = static_cast<uint32_t>(points.size());
  outline->changed = 1;
}

void TestObstaclesAccessor::Remove(Outline* outline) {
  m_layer->RemoveObstacleRecord(outline->cell);
  for (auto it = m_outlines.begin(); it != m_outlines.end(); ++it) {
    if (&*it != outline) continue;
    m_outlines.erase(it);
    return;
  }
}

void RegisterTestObstaclesAccessor() {
  if (g_testObstaclesAccessorRecord.GetIndex() < 0)
    g_testObstaclesAccessorRecord.Register("CTestObstaclesAccessor", TestObstaclesAccessor::Create, nullptr);
}
