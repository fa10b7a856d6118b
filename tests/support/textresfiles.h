#pragma once
// Text resources for scene tests: the asset system over a temporary project
// folder, and derived files written by the text resource kind itself. Nodes
// that hold resources are deleted before it.
#include <string>
#include <utility>
#include <vector>

#include "tests/support/assetkit.h"
#include "tests/support/tempdir.h"

class TextResFiles {
public:
  TextResFiles();
  ~TextResFiles();

  // Writes the derived file of a resource of that name with the pieces
  // (key, text).
  void Add(const char* name, const std::vector<std::pair<std::string, std::string>>& pieces);
  // The resource's reference count; 0 when it is not registered (never
  // loaded, or released and deleted).
  int GetUseCount(const char* name) const;

private:
  ScopedTempDir m_dir;
  AssetKit m_kit;
};
