/*
 * Points the file system at a temporary folder and writes text resources there as derived files
 * for later loading.
 */
#include "tests/support/textresfiles.h"

#include "kernel/assets/textres/textres.h"
#include "libs/adapter/nativestreamwriter.h"
#include "libs/adapter/win32/filesystem.h"

TextResFiles::TextResFiles() { InitDirectoryRoots(m_dir.Path().c_str(), nullptr, nullptr, nullptr); }

// The file system is reset before the members, and with them the folder, are destroyed.
TextResFiles::~TextResFiles() { ResetFileSystem(); }

void TextResFiles::Add(const char* name, const std::vector<std::pair<std::string, std::string>>& pieces) {
  TextRes* text = static_cast<TextRes*>(m_kit.MakeAsset(TextRes::s_type, name));
  for (const auto& piece : pieces) text->AddEntry(WideText(piece.first.c_str()).data(), WideText(piece.second.c_str()).data());
  m_kit.Manager().WriteDerived(text, PLATFORM_PC);
  // The resource served only to write the file, so a test's later load starts from the file.
  DeleteEntity(text);
}

int TextResFiles::GetUseCount(const char* name) const {
  Asset* asset = const_cast<AssetKit&>(m_kit).Manager().FindAsset(name, TextRes::s_type);
  return asset ? static_cast<int>(asset->GetRefCount()) : 0;
}
