/*
 * Provides an obstacles accessor that is driven by hand, and two checks of the layer's projection
 * table. Adding, changing and removing outlines edits layer records that point into the accessor's
 * own storage. ObstaclesLayerTableFault holds the table against its own rules and against the
 * records' pairs, while ObstaclesLayerModel works out the projections from the geometry, so a test
 * can compare the model with the entries the former collects.
 */
#include "tests/support/testobstaclesaccessor.h"

#include <functional>
#include <sstream>

#include "kernel/ai/wayfind/data/data.h"

namespace {

Nav::CObstaclesAccessorClass g_testObstaclesAccessorRecord;

}  // namespace

TestObstaclesAccessor* TestObstaclesAccessor::s_last = nullptr;

TestObstaclesAccessor::TestObstaclesAccessor(Nav::CObstaclesLayer* layer) : Nav::CObstaclesAccessor(layer) {
  s_last = this;
}

TestObstaclesAccessor::~TestObstaclesAccessor() {
  // Destroying an older accessor leaves the pointer to a newer one in place.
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
  // The outline goes into the list before its record is built, because the record keeps the
  // addresses of its vectors and flag. List elements do not move, so these addresses outlast later
  // additions and removals of other outlines.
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
  // The assignment may have moved the points to new memory, so the record's pointer and count must
  // follow.
  outline->cell->value.points = outline->points.data();
  outline->cell->value.pointCount = static_cast<uint32_t>(points.size());
  outline->changed = 1;
}

void TestObstaclesAccessor::Remove(Outline* outline) {
  // The record leaves the layer while the points and pairs it refers to still exist; only then is
  // the outline erased.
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

std::string ObstaclesLayerTableFault(const Nav::CObstaclesLayer& layer, std::multiset<ObstacleProjection>* entries) {
  std::ostringstream fault;
  const int32_t size = layer.GetMaxProjections();
  std::vector<int> owner(static_cast<size_t>(size), 0);
  // Starting at -1 lets the first run begin at entry 0.
  int64_t previousLast = -1;
  if (!layer.GetFreeRanges() || !layer.GetMeshRecords()) {
    // Without mesh records nothing is ever projected.
    for (auto it = layer.GetObstacleRecords()->Begin(); !it.IsEnd(); ++it)
      if ((*it).pairCount) fault << "a projection without mesh records; ";
    if (entries) entries->clear();
    return fault.str();
  }
  for (auto it = layer.GetFreeRanges()->Begin(); !it.IsEnd(); ++it) {
    const auto run = *it;
    if (static_cast<int64_t>(run.first) <= previousLast || run.last < run.first ||
        run.last >= static_cast<uint32_t>(size))
      fault << "run [" << run.first << ", " << run.last << "] out of order; ";
    previousLast = run.last;
    // The bound on size keeps a bad run, already reported above, from counting outside owner.
    for (uint32_t i = run.first; i <= run.last && i < static_cast<uint32_t>(size); ++i) ++owner[i];
  }
  for (auto it = layer.GetMeshRecords()->Begin(); !it.IsEnd(); ++it) {
    const Nav::CObstaclesLayer::CMeshRecord& m = *it;
    // A negative first marks a mesh without entries, whose last must then be -1.
    if (m.first < 0) {
      if (m.last != -1) fault << "half a range; ";
      continue;
    }
    if (m.last < m.first || m.last >= size) fault << "range [" << m.first << ", " << m.last << "] bad; ";
    for (int32_t i = m.first; i <= m.last && i < size; ++i) {
      ++owner[static_cast<size_t>(i)];
      const Nav::CObstaclesLayer::CProjection* p = layer.GetProjection(i);
      if (p->mesh != m.mesh) fault << "entry " << i << " of another mesh; ";
      // std::less orders pointers to unrelated objects, which a plain < does not guarantee. Equal
      // neighbours pass this test.
      if (i > m.first && std::less<const void*>()(p->localMap, layer.GetProjection(i - 1)->localMap))
        fault << "entry " << i << " out of local-map order; ";
      if (entries) entries->insert(ObstacleProjection(p->record, p->mesh, p->localMap));
    }
  }
  for (int32_t i = 0; i < size; ++i)
    if (owner[static_cast<size_t>(i)] != 1) fault << "entry " << i << " held " << owner[static_cast<size_t>(i)] << " times; ";
  // Multisets also catch a wrong number of copies, such as a projection listed twice in the pairs
  // but once in the table.
  std::multiset<ObstacleProjection> fromPairs, fromTable;
  for (auto it = layer.GetObstacleRecords()->Begin(); !it.IsEnd(); ++it)
    for (uint32_t k = 0; k < (*it).pairCount; ++k)
      fromPairs.insert(ObstacleProjection(&*it, (*it).pairs[k].mesh, (*it).pairs[k].localMap));
  for (auto it = layer.GetMeshRecords()->Begin(); !it.IsEnd(); ++it)
    for (int32_t i = (*it).first; (*it).first >= 0 && i <= (*it).last; ++i) {
      const Nav::CObstaclesLayer::CProjection* p = layer.GetProjection(i);
      fromTable.insert(ObstacleProjection(p->record, p->mesh, p->localMap));
    }
  if (fromPairs != fromTable) fault << "pairs and table differ; ";
  return fault.str();
}

std::multiset<ObstacleProjection> ObstaclesLayerModel(const Nav::CObstaclesLayer& layer,
                                                      TestObstaclesAccessor& accessor, uint32_t pairCapacity) {
  std::multiset<ObstacleProjection> model;
  for (const TestObstaclesAccessor::Outline& o : accessor.GetOutlines())
    for (auto it = layer.GetMeshRecords() ? layer.GetMeshRecords()->Begin()
                                          : Nav::CVarList<Nav::CObstaclesLayer::CMeshRecord>::CIterator();
         !it.IsEnd(); ++it) {
      // The limit applies to one outline on one mesh, whereas a record's pairs name their mesh and
      // share one array. A capacity that is too small can therefore make model and table differ.
      Nav::CVarList<Nav::CAiMesh::CLocalMap*> touched(pairCapacity);
      (*it).mesh->CollectLocalMapsInPolygon(o.points.data(), static_cast<uint32_t>(o.points.size()), touched);
      for (auto map = touched.Begin(); !map.IsEnd(); ++map)
        model.insert(ObstacleProjection(&o.cell->value, (*it).mesh, *map));
    }
  return model;
}
