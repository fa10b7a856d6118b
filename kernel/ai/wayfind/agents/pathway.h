#pragma once
// Path ways: named sequences of waypoints that the path-way agent walks.
// A waypoint (Nav::CScriptWP) is a position, the move mode that applies on
// the way to it ("walk", "run", "jump", "crouch" or a name from the file)
// and an optional point action to perform there (a pause, a rotation, an
// orientation or a text from the file).
//
// Nav::CPathWayManager is the world service that keeps them by name, each
// read from the "Wayfind Path Way" file its "PathWay" entry's RawData node
// names:
//
//   16 bytes  "Wayfind Path Way" (any case, no terminator)
//   uint32    version 1, 2 or 3 (2 and 3 read alike)
//   uint32    name length n (at most 255), n bytes of name
//   byte      looped (0 no)
//   commands, one opcode byte each, up to and including 0:
//     0               end
//     1-4 x y z       a waypoint walked, run, jumped or crouched to
//     5 x y z m text  a waypoint whose move mode is the m bytes
//     11/12/13 value  point action "pause %f\n", "rotate %f\n", "orient %f\n"
//     14 text         point action: version 1 64 bytes; else m, m bytes
//     anything else   skipped, no operands
//   Little-endian words and floats, read as stored. A text keeps its first
//   63 bytes; the rest of it is consumed and dropped. A waypoint is stored
//   when its move mode is not empty, at the next waypoint command or at the
//   end; a point action applies to the latest waypoint command.
#include <cstdint>

#include "kernel/ai/wayfind/agents/namedentries.h"
#include "kernel/ai/wayfind/entities/service.h"
#include "kernel/ai/wayfind/kernel/points.h"

namespace Nav {

class CScriptWP : public CObject {
public:
  static const uint32_t kTextBytes = 64;

  // Walked to, no point action.
  CScriptWP();
  CScriptWP(const CScriptWP& other) : CObject() { CopyFrom(other); }
  CScriptWP& operator=(const CScriptWP& other) {
    CopyFrom(other);
    return *this;
  }
  void CopyFrom(const CScriptWP& other);

  CVector position;
  char moveMode[kTextBytes];
  char pointAction[kTextBytes];
};

class CPathWay : public CObject {
public:
  static const uint32_t kGrowth = 5;
  static const uint32_t kMaxNameLength = 255;

  CPathWay();
  // Empties the name and deletes the waypoints.
  ~CPathWay() override;

  // Called for every waypoint an insertion moves up, from the last down.
  virtual void OnWaypointMoved(uint32_t from, uint32_t to) {
    (void)from;
    (void)to;
  }
  virtual void SetLooped(bool looped) { m_looped = looped; }

  // index -2 appends; false for an index beyond the count (or another
  // negative one) or when the array cannot grow.
  bool InsertWaypoint(const CScriptWP& waypoint, int32_t index);
  // The file through the current world's data reader. False on any fault;
  // the waypoints stored before it stay.
  bool Read(CData* node);

  uint32_t GetCount() const { return m_count; }
  uint32_t GetCapacity() const { return m_capacity; }
  const CScriptWP& GetWaypoint(uint32_t i) const { return m_waypoints[i]; }
  bool IsLooped() const { return m_looped; }
  const char* GetName() const { return m_name; }

private:
  CPathWay(const CPathWay&) = delete;
  CPathWay& operator=(const CPathWay&) = delete;

  CScriptWP* m_waypoints;
  uint32_t m_count;
  bool m_looped;
  char m_name[kMaxNameLength + 1];
  uint32_t m_capacity;
};

class CPathWayManager : public CWorldService {
public:
  static CWorldService* Create();

  // PathWay (with a Name and a RawData child): AddPathWay; '_' keys: true;
  // anything else false.
  bool ReadParam(CData* child) override;
  const CWorldServiceClass* GetClass() const override;

  // False for a null name, a name over 127 characters, a name already held
  // or a path way that cannot be read.
  bool AddPathWay(const char* name, CData* rawData);
  CPathWay* GetPathWay(const char* name) const { return m_entries.Find(name); }
  uint32_t GetCount() const { return m_entries.GetCount(); }

private:
  CNamedEntryArray<CPathWay> m_entries;
};

}  // namespace Nav
