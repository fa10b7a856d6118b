/*
 * Moves whole files between strings and the project folder, in binary so no byte changes.
 */
#include "tests/kernel/assets/assetfixture.h"

#include <cstdio>
#include <fstream>
#include <sstream>

void AssetFixture::WriteHostFile(const std::string& path, const std::string& bytes) {
  const std::string host = Host(path);
  // For /a/b.rec only the part before the last slash becomes folders, not b.rec.
  CreateDirectoryTree(host.substr(0, host.rfind('/')).c_str(), true);
  std::ofstream out(host, std::ios::binary);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string AssetFixture::ReadHostFile(const std::string& path) const {
  std::ifstream in(Host(path), std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}
