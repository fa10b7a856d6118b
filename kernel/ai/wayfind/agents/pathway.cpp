/*
 * Loads named waypoint lists from binary files and keeps them in a world service. AddPathWay
 * checks the name, has CPathWay::Read decode the file and then gives the path way to the entry
 * array. Read works with one pending waypoint, which the next waypoint command or the end passes
 * to InsertWaypoint; an empty move mode marks it as absent. A short read makes the result false,
 * but the file is still closed.
 */
#include "kernel/ai/wayfind/agents/pathway.h"

#include <clocale>
#include <cstdio>
#include <cstring>
#include <locale.h>

#include "kernel/ai/wayfind/containers/array.h"
#include "kernel/ai/wayfind/data/datareader.h"
#include "kernel/ai/wayfind/kernel/classrecords.h"
#include "kernel/ai/wayfind/kernel/world.h"

namespace Nav {

namespace {

const char kPathWayMagic[] = "Wayfind Path Way";
const uint32_t kPathWayMagicLength = 16;
// One less than CScriptWP::kTextBytes, which leaves room for the terminator.
const uint32_t kPathWayKeptText = 63;
const uint32_t kPathWayDropChunk = 256;

// The "C" locale: the point-action texts are written with a point whatever
// locale the host has set.
locale_t PathWayCLocale() {
  static locale_t locale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0));
  return locale;
}

// uselocale affects only the calling thread, and its previous locale is put back. 1.5 with the
// pause format becomes "pause 1.500000" and a newline. The largest finite float needs at most 55
// characters, so it fits the 64 bytes.
void FormatPointAction(char (&text)[CScriptWP::kTextBytes], const char* format, float value) {
  const locale_t previous = uselocale(PathWayCLocale());
  std::snprintf(text, sizeof(text), format, static_cast<double>(value));
  uselocale(previous);
}

// Compares exactly 16 bytes and folds only A to Z, so the input needs no terminator.
bool SamePathWayMagic(const char* bytes) {
  for (uint32_t i = 0; i < kPathWayMagicLength; ++i) {
    char a = bytes[i], b = kPathWayMagic[i];
    if (a >= 'A' && a <= 'Z') a = static_cast<char>(a - 'A' + 'a');
    if (b >= 'A' && b <= 'Z') b = static_cast<char>(b - 'A' + 'a');
    if (a != b) return false;
  }
  return true;
}

// Reads one path-way file; every Read* answers false on a short read.
class CPathWayFileReader {
public:
  CPathWayFileReader(CDataReader& reader, CData* node) : m_reader(reader), m_node(node) {}

  bool ReadBytes(void* buffer, uint32_t count) { return m_reader.Read(m_node, buffer, count) == count; }
  bool ReadWord(uint32_t& value) { return ReadBytes(&value, sizeof(value)); }
  bool ReadFloat(float& value) { return ReadBytes(&value, sizeof(value)); }
  bool ReadPoint(CVector& point) { return ReadFloat(point.x) && ReadFloat(point.y) && ReadFloat(point.z); }
  // length bytes: the first 63 kept and terminated, the rest consumed.
  bool ReadText(char (&text)[CScriptWP::kTextBytes], uint32_t length) {
    // Dropped bytes must still be read, or the next opcode would be taken from the middle of the
    // text. A length of 600 keeps 63 bytes and discards 537 in pieces of 256, 256 and 25.
    const uint32_t kept = length < kPathWayKeptText ? length : kPathWayKeptText;
    if (!ReadBytes(text, kept)) return false;
    text[kept] = 0;
    char drop[kPathWayDropChunk];
    for (uint32_t left = length - kept; left > 0;) {
      const uint32_t piece = left < kPathWayDropChunk ? left : kPathWayDropChunk;
      if (!ReadBytes(drop, piece)) return false;
      left -= piece;
    }
    return true;
  }

private:
  CDataReader& m_reader;
  CData* m_node;
};

// A new CScriptWP has the mode "walk", which would count as a waypoint, so the pending one is
// emptied explicitly.
void ClearPendingWaypoint(CScriptWP& pending) {
  pending.position = CVector();
  pending.moveMode[0] = 0;
  pending.pointAction[0] = 0;
}

}  // namespace

CScriptWP::CScriptWP() : moveMode{}, pointAction{} { std::memcpy(moveMode, "walk", 5); }

void CScriptWP::CopyFrom(const CScriptWP& other) {
  if (&other == this) return;
  position = other.position;
  std::memcpy(moveMode, other.moveMode, kTextBytes);
  std::memcpy(pointAction, other.pointAction, kTextBytes);
}

CPathWay::CPathWay() : m_waypoints(nullptr), m_count(0), m_looped(false), m_name{}, m_capacity(0) {}

CPathWay::~CPathWay() {
  m_name[0] = 0;
  // The storage was created for the whole capacity, so it is destroyed by capacity and not by
  // count.
  DestroyArrayStorage(m_waypoints, m_capacity);
}

// Inserting at 2 into a full array of 5 makes a new one of 10: slots 0 and 1 stay, 2 to 4 go to 3
// to 5, and the new waypoint takes slot 2. If growing fails the old array is untouched.
bool CPathWay::InsertWaypoint(const CScriptWP& waypoint, int32_t index) {
  if (index == -2) index = static_cast<int32_t>(m_count);
  if (index < 0 || static_cast<uint32_t>(index) > m_count) return false;
  const uint32_t at = static_cast<uint32_t>(index);
  if (m_count == m_capacity) {
    const uint32_t capacity = m_capacity + kGrowth;
    CScriptWP* grown = CreateArrayStorage<CScriptWP>(capacity);
    if (!grown) return false;
    for (uint32_t i = 0; i < at; ++i) grown[i] = m_waypoints[i];
    for (uint32_t i = at; i < m_count; ++i) grown[i + 1] = m_waypoints[i];
    DestroyArrayStorage(m_waypoints, m_capacity);
    m_waypoints = grown;
    m_capacity = capacity;
  } else {
    // Goes from the top down so that no waypoint is overwritten before it has been moved.
    for (uint32_t i = m_count; i > at; --i) m_waypoints[i] = m_waypoints[i - 1];
  }
  m_waypoints[at] = waypoint;
  // Inserting at 2 among 5 calls (4, 5), (3, 4) and (2, 3), while m_count still holds the old
  // count.
  for (uint32_t k = m_count; k > at; --k) OnWaypointMoved(k - 1, k);
  ++m_count;
  return true;
}

bool CPathWay::Read(CData* node) {
  // Only the count is reset; storage from an earlier read is reused.
  m_count = 0;
  m_looped = false;
  CWorld* world = GetCurrentWorld();
  CDataReader* reader = world ? world->GetDataReader() : nullptr;
  if (!reader || !reader->Open(node)) return false;
  CPathWayFileReader file(*reader, node);
  bool complete = false;
  char magic[kPathWayMagicLength];
  uint32_t version = 0;
  uint32_t nameLength = 0;
  uint8_t looped = 0;
  // The chain reads the header in file order. nameLength is checked before the name is read,
  // because m_name has 256 bytes and needs one for the terminator.
  if (file.ReadBytes(magic, kPathWayMagicLength) && file.ReadWord(version) && SamePathWayMagic(magic) &&
      version >= 1 && version <= 3 && file.ReadWord(nameLength) && nameLength <= kMaxNameLength &&
      file.ReadBytes(m_name, nameLength)) {
    m_name[nameLength] = 0;
    if (file.ReadBytes(&looped, 1)) {
      m_looped = looped != 0;
      CScriptWP pending;
      ClearPendingWaypoint(pending);
      complete = true;
      // Opcodes 1, 11, 2, 0 run like this: 1 makes a walked waypoint pending, 11 gives it a pause,
      // 2 stores it and begins a run waypoint, and 0 stores that one and ends the loop.
      for (bool ended = false; !ended && complete;) {
        uint8_t opcode = 0;
        if (!file.ReadBytes(&opcode, 1)) {
          complete = false;
          break;
        }
        if (opcode >= 1 && opcode <= 5) {
          CVector point;
          // Read before the previous waypoint is stored, so a command cut short here leaves that
          // one unstored.
          if (!file.ReadPoint(point)) {
            complete = false;
            break;
          }
          if (pending.moveMode[0]) {
            InsertWaypoint(pending, -2);
            ClearPendingWaypoint(pending);
          }
          pending.position = point;
          static const char* const kModes[] = {"walk", "run", "jump", "crouch"};
          if (opcode <= 4) {
            std::snprintf(pending.moveMode, sizeof(pending.moveMode), "%s", kModes[opcode - 1]);
          } else {
            uint32_t length = 0;
            complete = file.ReadWord(length) && file.ReadText(pending.moveMode, length);
          }
        } else if (opcode >= 11 && opcode <= 13) {
          static const char* const kFormats[] = {"pause %f\n", "rotate %f\n", "orient %f\n"};
          float value = 0.0f;
          complete = file.ReadFloat(value);
          if (complete) FormatPointAction(pending.pointAction, kFormats[opcode - 11], value);
        } else if (opcode == 14) {
          // Version 1 has no length word: 63 of the 64 bytes are kept and the last is only
          // consumed.
          if (version == 1) {
            complete = file.ReadText(pending.pointAction, CScriptWP::kTextBytes);
          } else {
            uint32_t length = 0;
            complete = file.ReadWord(length);
            // An empty text leaves an earlier point action in place.
            if (complete && length > 0) complete = file.ReadText(pending.pointAction, length);
          }
        } else if (opcode == 0) {
          if (pending.moveMode[0]) InsertWaypoint(pending, -2);
          ended = true;
        }
      }
    }
  } else {
    m_name[0] = 0;
  }
  reader->Close(node);
  return complete;
}

CWorldService* CPathWayManager::Create() { return new CPathWayManager(); }

const CWorldServiceClass* CPathWayManager::GetClass() const { return &g_CPathWayManagerRecord; }

bool CPathWayManager::ReadParam(CData* child) {
  if (!child) return false;
  if (IsIgnoredKey(child->GetKey())) return true;
  if (!KeysEqual(child->GetKey(), "PathWay")) return false;
  CData* rawData = child->FindChild("RawData");
  return child->GetName() && rawData && AddPathWay(child->GetName(), rawData);
}

// The name is checked first so that no file is read for an entry that would be refused. After a
// failed Read the path way is deleted here, whereas Add takes ownership and deletes it itself on
// failure.
bool CPathWayManager::AddPathWay(const char* name, CData* rawData) {
  if (!m_entries.CanAdd(name)) return false;
  CPathWay* pathWay = new CPathWay();
  if (!pathWay) return false;
  if (!pathWay->Read(rawData)) {
    delete pathWay;
    return false;
  }
  return m_entries.Add(name, pathWay);
}

}  // namespace Nav
