#pragma once
// The collision diagram the gap avoidances read: an axis laid across the
// mover's direction of travel, cut into intervals (gaps), each saying how
// soon the mover would run into something going straight ahead at that
// lateral offset, how fast that obstacle moves along the mover's forward
// axis, and whether it belongs to (or lies in front of) a wide obstacle.
//
// Nav::CGapManager ("CGapManager") is the world's one diagram. Every mover
// resets it, inserts the obstacles around it and reads it back within one
// call: the diagram is shared scratch and never holds two movers' states.
// Its cells always tile [min, max) in lateral order; Insert may leave a
// cell of zero width, which readers skip by testing start and end.
#include "kernel/ai/wayfind/containers/varlist.h"
#include "kernel/ai/wayfind/entities/service.h"

namespace Nav {

class CGap : public CObject {
public:
  CGap() : start(0.0f), end(0.0f), depth(0.0f), speed(0.0f), wide(false) {}
  CGap(float start_, float end_, float depth_, float speed_, bool wide_)
      : start(start_), end(end_), depth(depth_), speed(speed_), wide(wide_) {}

  // [start, end) across the mover's way.
  float start;
  float end;
  // Seconds until the mover meets the obstacle here; the diagram's range
  // where nothing is met.
  float depth;
  // The obstacle's speed along the mover's forward axis (negative: coming
  // closer); the largest float where nothing is met.
  float speed;
  bool wide;
};

class CGapManager : public CWorldService {
public:
  static const int32_t kDefaultMaxGaps = 50;

  CGapManager();
  ~CGapManager() override;
  static CWorldService* Create();

  // The keys; then a list of 50 cells unless "MaxGaps" made one, and an
  // empty diagram over [-1, 1). False when the list could not be had.
  bool Init(CData* node) override;
  // "MaxGaps" (above 0: the list's cells; otherwise nothing changes) and
  // comment keys.
  bool ReadParam(CData* child) override;
  const CWorldServiceClass* GetClass() const override;

  // The world's reset leaves the diagram as it is.
  using CWorldService::Reset;
  // One cell [min, max) of depth range; nearest back to the largest float.
  void Reset(float min, float max, float range);
  // Composes the interval nearest-wins: where the diagram was deeper than
  // the gap's depth it takes the gap's depth, speed and (propagated) wide
  // flag. True when taken into account (also when deeper than the range);
  // false for an interval out of [min, max], empty or reversed, and while
  // fewer than three cells are free.
  bool Insert(const CGap& gap);

  CVarList<CGap>* GetGaps() const { return m_gaps; }
  float GetMin() const { return m_min; }
  float GetMax() const { return m_max; }
  float GetNearest() const { return m_nearest; }
  float GetRange() const { return m_range; }

private:
  CGapManager(const CGapManager&) = delete;
  CGapManager& operator=(const CGapManager&) = delete;

  typedef CVarList<CGap>::CCell CGapCell;
  void InsertSeveral(CGapCell* first, CGapCell* last, const CGap& gap);
  void FreeBetween(CGapCell* from, CGapCell* to);

  CVarList<CGap>* m_gaps;
  float m_min;
  float m_max;
  float m_nearest;
  float m_range;
};

}  // namespace Nav
