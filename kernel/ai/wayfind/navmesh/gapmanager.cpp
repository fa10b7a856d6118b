/*
 * Keeps an ordered list of depth intervals and folds obstacle intervals into it so that the
 * nearest depth wins at each offset. Reset has to run first: it leaves one cell over the whole
 * axis, which Insert then splits, trims or replaces, so that neighbours go on sharing their
 * borders. Insert finds the first and last cells an interval touches, composes a single cell in
 * place and hands a longer run to InsertSeveral.
 */
#include "kernel/ai/wayfind/navmesh/gapmanager.h"

#include <algorithm>
#include <cfloat>

#include "kernel/ai/wayfind/data/data.h"
#include "kernel/ai/wayfind/kernel/classrecords.h"

namespace Nav {

CGapManager::CGapManager() : m_gaps(nullptr), m_min(-1.0f), m_max(1.0f), m_nearest(FLT_MAX), m_range(FLT_MAX) {}

CGapManager::~CGapManager() { delete m_gaps; }

CWorldService* CGapManager::Create() { return new CGapManager(); }

const CWorldServiceClass* CGapManager::GetClass() const { return &g_CGapManagerRecord; }

bool CGapManager::ReadParam(CData* child) {
  const char* key = child ? child->GetKey() : nullptr;
  if (key && IsIgnoredKey(key)) return true;
  if (!key || !KeysEqual(key, "MaxGaps")) return false;
  const int32_t count = child->GetValue() ? ParseInteger(child->GetValue()) : 0;
  // A new list holds no cell, so insertions fail until the next Reset.
  if (count > 0) {
    delete m_gaps;
    m_gaps = new CVarList<CGap>(static_cast<uint32_t>(count));
  }
  return true;
}

bool CGapManager::Init(CData* node) {
  if (!CWorldService::Init(node)) return false;
  if (!m_gaps) m_gaps = new CVarList<CGap>(kDefaultMaxGaps);
  // Reset and Insert rely on the cells: without them the manager is refused.
  if (!m_gaps || !m_gaps->HasCells()) return false;
  Reset(-1.0f, 1.0f, FLT_MAX);
  return true;
}

void CGapManager::Reset(float min, float max, float range) {
  m_nearest = FLT_MAX;
  if (m_gaps) {
    while (m_gaps->GetHead()) m_gaps->Remove(m_gaps->GetHead());
    m_gaps->Insert(CGap(min, max, range, FLT_MAX, false));
  }
  m_min = min;
  m_max = max;
  m_range = range;
}

void CGapManager::FreeBetween(CGapCell* from, CGapCell* to) {
  for (CGapCell* cell = from->next; cell && cell != to;) {
    CGapCell* next = cell->next;
    m_gaps->Remove(cell);
    cell = next;
  }
}

bool CGapManager::Insert(const CGap& gap) {
  const float S = gap.start, E = gap.end, D = gap.depth;
  if (D > m_range) return true;
  if (!m_gaps || S < m_min || E <= S || E > m_max) return false;
  // An insertion may need three new cells.
  if (m_gaps->GetCount() + 3 > m_gaps->GetCapacity()) return false;
  // Comparing ends, strictly for S only, keeps out cells that merely share a border: over [-1, 0)
  // and [0, 1), the interval [0, 1) touches the second cell alone.
  CGapCell* first = m_gaps->GetHead();
  while (first && !(first->value.end > S)) first = first->next;
  if (!first) return false;
  CGapCell* last = first;
  while (last && !(last->value.end >= E)) last = last->next;
  if (!last) return false;
  CGap composed(S, E, D, gap.speed, gap.wide);
  // A wide interval marks the nearer cells it lies behind; an interval in
  // front of a wide cell becomes wide itself.
  for (CGapCell* cell = first;; cell = cell->next) {
    if (gap.wide && cell->value.depth < D) cell->value.wide = true;
    if (!gap.wide && cell->value.wide) composed.wide = true;
    if (cell == last) break;
  }
  if (first == last) {
    CGap& c = first->value;
    // An equally near or nearer cell stays as it is. Otherwise [-1, 1) at depth 10 taking [-0.25,
    // 0.5) at depth 2 becomes [-1, -0.25) at 10, [-0.25, 0.5) at 2 and [0.5, 1) at 10.
    if (c.depth > D) {
      if (S != c.start) m_gaps->Insert(CGap(c.start, S, c.depth, c.speed, false), first);
      if (E == c.end) {
        c = composed;
      } else if (!m_gaps->Insert(composed, first).IsEnd()) {
        c.start = E;
      }
    }
  } else {
    InsertSeveral(first, last, composed);
  }
  m_nearest = std::min(m_nearest, D);
  return true;
}

// Alternates between a stretch deeper than D, which the interval takes over, and a nearer cell,
// which it passes behind. With [0, 1) at 5, [1, 2) at 1 and [2, 3) at 5, inserting [0.5, 2.5) at 3
// gives [0, 0.5) at 5, [0.5, 1) at 3, [1, 2) at 1, [2, 2.5) at 3 and [2.5, 3) at 5.
void CGapManager::InsertSeveral(CGapCell* first, CGapCell* last, const CGap& gap) {
  const float S = gap.start, E = gap.end, D = gap.depth;
  for (CGapCell* cur = first;;) {
    CGapCell* c1 = cur;
    while (c1 != last && !(c1->value.depth > D)) c1 = c1->next;
    if (!(c1->value.depth > D)) return;
    const float X = std::max(S, c1->value.start);
    CGapCell* c2 = c1;
    while (c2 != last && !(c2->value.depth < D)) c2 = c2->next;
    if (c2->value.depth < D) {
      FreeBetween(c1, c2);
      const float Y = std::min(E, c2->value.start);
      if (!m_gaps->Insert(CGap(X, Y, D, gap.speed, gap.wide), c2).IsEnd()) {
        // When X is the start of c1, this leaves c1 in the list with zero width.
        if (X < c1->value.end) c1->value.end = X;
      } else {
        // Out of cells: the farther cell keeps the stretch, so no hole opens.
        c1->value.end = Y;
      }
      if (c2 == last) return;
      cur = c2->next;
      continue;
    }
    // Nothing from c1 on is nearer: the interval covers [X, E).
    if (c1 != last) {
      FreeBetween(c1, last);
      if (X > c1->value.start) c1->value.end = X;
      else m_gaps->Remove(c1);
    } else if (X > last->value.start) {
      if (m_gaps->Insert(CGap(last->value.start, X, last->value.depth, last->value.speed, false), last).IsEnd())
        return;
    }
    CGap& l = last->value;
    if (E >= l.end) {
      l = CGap(X, l.end, D, gap.speed, gap.wide);
    } else if (!m_gaps->Insert(CGap(X, E, D, gap.speed, gap.wide), last).IsEnd()) {
      l.start = E;
    } else {
      // Without a free cell, the last cell stretches back to X at its own depth, so the tiling
      // stays closed.
      l.start = X;
    }
    return;
  }
}

}  // namespace Nav
