#pragma once
// Shared set-up of the asset tests: the script kit, a temporary project
// folder as the file-system root, the asset kit (the "Asset" and "textres"
// types and a manager) and the recording log of the test kinds.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "kernel/assets/assetmanager.h"
#include "libs/adapter/win32/filesystem.h"
#include "tests/support/assetkit.h"
#include "tests/support/recordingasset.h"
#include "kernel/script/runtime/script.h"
#include "tests/support/scriptkit.h"
#include "tests/support/tempdir.h"

class AssetFixture : public ::testing::Test {
protected:
  void SetUp() override {
    m_kit.reset(new ScriptKit());
    m_dir.reset(new ScopedTempDir());
    InitDirectoryRoots(m_dir->Path().c_str(), nullptr, nullptr, nullptr);
    m_assets.reset(new AssetKit(UseAssetBlocks()));
  }
  void TearDown() override {
    // Script types over asset types go before the asset types.
    ShutdownScripts();
    m_assets.reset();
    ResetFileSystem();
    m_dir.reset();
    m_kit.reset();
  }
  virtual bool UseAssetBlocks() const { return false; }

  AssetManager& Manager() { return m_assets->Manager(); }
  // Host path of an engine path under the project folder.
  std::string Host(const std::string& path) const { return m_dir->Path() + path; }
  // Writes a file (its folders made first).
  void WriteHostFile(const std::string& path, const std::string& bytes);
  std::string ReadHostFile(const std::string& path) const;

  std::unique_ptr<ScriptKit> m_kit;
  std::unique_ptr<ScopedTempDir> m_dir;
  std::unique_ptr<AssetKit> m_assets;
  RecordingAssetLog m_log;
};
