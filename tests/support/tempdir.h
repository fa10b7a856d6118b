#pragma once
#include <string>

// A fresh directory under the system's temporary folder, made the current
// directory while the object lives, removed with its contents afterwards.
class ScopedTempDir {
public:
  ScopedTempDir();
  ~ScopedTempDir();
  const std::string& Path() const { return m_path; }
  // Contents of a file inside the directory; empty when it does not exist.
  std::string ReadFile(const std::string& name) const;
  bool Exists(const std::string& name) const;

private:
  std::string m_path;
  std::string m_previous;
};
