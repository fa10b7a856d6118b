/*
 * Builds a tree of nodes in memory and turns it into the bytes of a big file: a fixed-width magic,
 * a version, then the root with its children written depth first. Texts, raw blocks and child
 * lists carry their length or count in front.
 */
#include "tests/support/ksbigfilewriter.h"

KsBigFileWriter::Node KsBigFileWriter::Branch(const std::string& name, const std::string& key,
                                              const std::vector<Node>& children) {
  Node node;
  node.type = 0;
  node.name = name;
  node.key = key;
  node.children = children;
  return node;
}

KsBigFileWriter::Node KsBigFileWriter::Leaf(const std::string& key, const std::string& value) {
  Node node;
  node.type = 2;
  node.key = key;
  node.value = value;
  return node;
}

KsBigFileWriter::Node KsBigFileWriter::Raw(const std::string& bytes) {
  Node node;
  node.type = 1;
  node.raw = bytes;
  return node;
}

// Writes the low byte first on any machine: 0x01020304 becomes 04 03 02 01. Shifting the unsigned
// copy keeps negative values well defined.
void KsBigFileWriter::AppendInt32(std::string& out, int32_t value) {
  const uint32_t bits = static_cast<uint32_t>(value);
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((bits >> (8 * i)) & 0xFF));
}

namespace {

void AppendBigFileText(std::string& out, const std::string& text) {
  KsBigFileWriter::AppendInt32(out, static_cast<int32_t>(text.size()));
  out += text;
}

}  // namespace

// The type decides which fields are written, so a leaf's name is ignored, and a type other than 0,
// 1 or 2 gives its number alone.
std::string KsBigFileWriter::WriteNode(const Node& node) {
  std::string out;
  AppendInt32(out, node.type);
  if (node.type == 0) {
    AppendBigFileText(out, node.name);
    AppendBigFileText(out, node.key);
    AppendInt32(out, static_cast<int32_t>(node.children.size()));
    for (const Node& child : node.children) out += WriteNode(child);
  } else if (node.type == 1) {
    AppendInt32(out, static_cast<int32_t>(node.raw.size()));
    out += node.raw;
  } else if (node.type == 2) {
    AppendBigFileText(out, node.key);
    AppendBigFileText(out, node.value);
  }
  return out;
}

std::string KsBigFileWriter::Write(const Node& root, const std::string& magic, int32_t version) {
  // Cut or padded with spaces to 11 bytes, so the version is always at offset 11 and the root at
  // 15.
  std::string out = magic.substr(0, 11);
  out.resize(11, ' ');
  AppendInt32(out, version);
  return out + WriteNode(root);
}
