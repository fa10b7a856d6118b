/*
 * Builds a path file in memory, byte by byte. The constructor writes the header, and the command
 * methods append an opcode with its operands and return the writer so calls can be chained.
 * Nothing is checked, so malformed files can be made too.
 */
#include "tests/support/pathwaywriter.h"

#include <cstring>

PathWayWriter::PathWayWriter(uint32_t version, const std::string& name, bool looped, const std::string& magic)
    : m_version(version) {
  // The magic fills 16 bytes: a longer one is cut, and one of 4 characters gets 12 zeros.
  m_bytes.append(magic.data(), magic.size() < 16 ? magic.size() : 16);
  m_bytes.append(16 - (magic.size() < 16 ? magic.size() : 16), '\0');
  AppendWord(version);
  AppendWord(static_cast<uint32_t>(name.size()));
  m_bytes += name;
  m_bytes += static_cast<char>(looped ? 1 : 0);
}

// Lowest byte first on any host: 0x0102 becomes 02 01 00 00.
void PathWayWriter::AppendWord(uint32_t value) {
  for (int i = 0; i < 4; ++i) m_bytes += static_cast<char>((value >> (8 * i)) & 0xFF);
}

void PathWayWriter::AppendFloat(float value) {
  uint32_t word = 0;
  std::memcpy(&word, &value, sizeof(word));
  AppendWord(word);
}

PathWayWriter& PathWayWriter::Move(uint8_t opcode, float x, float y, float z) {
  Opcode(opcode);
  AppendFloat(x);
  AppendFloat(y);
  AppendFloat(z);
  return *this;
}

PathWayWriter& PathWayWriter::NamedMove(float x, float y, float z, const std::string& mode, int64_t declaredLength) {
  Move(5, x, y, z);
  // A declared length of 0 or more is written as is, even when it disagrees with the text that
  // follows.
  AppendWord(static_cast<uint32_t>(declaredLength >= 0 ? declaredLength : static_cast<int64_t>(mode.size())));
  m_bytes += mode;
  return *this;
}

PathWayWriter& PathWayWriter::Value(uint8_t opcode, float value) {
  Opcode(opcode);
  AppendFloat(value);
  return *this;
}

PathWayWriter& PathWayWriter::PointAction(const std::string& text) {
  Opcode(14);
  if (m_version == 1) {
    // A text of 64 bytes or more fills the field and leaves no terminating zero.
    std::string fixed = text.substr(0, 64);
    fixed.resize(64, '\0');
    m_bytes += fixed;
  } else {
    AppendWord(static_cast<uint32_t>(text.size()));
    m_bytes += text;
  }
  return *this;
}

PathWayWriter& PathWayWriter::Opcode(uint8_t opcode) {
  m_bytes += static_cast<char>(opcode);
  return *this;
}
