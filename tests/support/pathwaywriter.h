#pragma once
// Writes "Wayfind Path Way" files for the AI middleware's tests and fuzz
// seeds: the magic, the version, the name, the looped byte, then the
// commands in the order they are added (little-endian words and floats).
#include <cstdint>
#include <string>

class PathWayWriter {
public:
  PathWayWriter(uint32_t version, const std::string& name, bool looped,
                const std::string& magic = "Wayfind Path Way");

  // Opcodes 1-4: walk, run, jump, crouch to (x, y, z).
  PathWayWriter& Move(uint8_t opcode, float x, float y, float z);
  // Opcode 5: a waypoint whose move mode is the text (length as given
  // unless declaredLength is set).
  PathWayWriter& NamedMove(float x, float y, float z, const std::string& mode, int64_t declaredLength = -1);
  // Opcodes 11-13: pause, rotate, orient.
  PathWayWriter& Value(uint8_t opcode, float value);
  // Opcode 14: version 1 writes the text padded or cut to 64 bytes; later
  // versions its length and the text.
  PathWayWriter& PointAction(const std::string& text);
  // Any byte, as an opcode without operands.
  PathWayWriter& Opcode(uint8_t opcode);
  PathWayWriter& End() { return Opcode(0); }

  const std::string& Bytes() const { return m_bytes; }

private:
  void AppendWord(uint32_t value);
  void AppendFloat(float value);

  uint32_t m_version;
  std::string m_bytes;
};
