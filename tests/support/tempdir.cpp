/*
 * Gives a test its own working directory: the constructor makes a uniquely named folder and enters
 * it, the destructor goes back and deletes it. The working directory belongs to the whole process,
 * so nested objects must go in reverse order.
 */
#include "tests/support/tempdir.h"

#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

ScopedTempDir::ScopedTempDir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "velmar-test-XXXXXX").string();
  // mkdtemp fills in the X characters in place and returns null on failure; the empty path then
  // skips both the change of directory and the removal.
  char* made = mkdtemp(pattern.data());
  m_path = made ? made : "";
  m_previous = std::filesystem::current_path().string();
  if (!m_path.empty()) std::filesystem::current_path(m_path);
}

ScopedTempDir::~ScopedTempDir() {
  std::error_code error;
  // The error code overloads keep a failure from throwing out of the destructor.
  std::filesystem::current_path(m_previous, error);
  if (!m_path.empty()) std::filesystem::remove_all(m_path, error);
}

std::string ScopedTempDir::ReadFile(const std::string& name) const {
  std::ifstream in(m_path + "/" + name, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

bool ScopedTempDir::Exists(const std::string& name) const {
  return std::filesystem::exists(m_path + "/" + name);
}
