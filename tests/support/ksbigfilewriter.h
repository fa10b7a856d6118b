#pragma once
// Writes "KS BIG FILE" images for the AI middleware's tests and fuzz seeds:
// the magic, the version and one node record tree (branches with name, key
// and children; raw data blocks; leaves with key and value), 32-bit
// little-endian integers, texts without terminator.
#include <cstdint>
#include <string>
#include <vector>

class KsBigFileWriter {
public:
  struct Node {
    int32_t type = 0;  // 0 branch, 1 raw data, 2 leaf
    std::string name;
    std::string key;
    std::string value;
    std::string raw;
    std::vector<Node> children;
  };

  static Node Branch(const std::string& name, const std::string& key, const std::vector<Node>& children);
  static Node Leaf(const std::string& key, const std::string& value);
  static Node Raw(const std::string& bytes);

  // The whole file. magic is written as given (11 bytes used); the node
  // record as the tree says.
  static std::string Write(const Node& root, const std::string& magic = "KS BIG FILE", int32_t version = 1);
  // One node record alone.
  static std::string WriteNode(const Node& node);
  static void AppendInt32(std::string& out, int32_t value);
};
