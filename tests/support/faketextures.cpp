/*
 * Replaces the scene's texture service with records the test fills, using a record's address as
 * the texture handle. Sheet queries are answered from the records' sheet lists or from public maps
 * keyed by the sheet entity. Those maps are searched with find, so asking about an unknown sheet
 * adds no entry.
 */
#include "tests/support/faketextures.h"

FakeTextures::FakeTextures() : m_previous(SetSceneTextures(this)) {}

FakeTextures::~FakeTextures() { SetSceneTextures(m_previous); }

Texture* FakeTextures::Acquire(const char* path, Entity* owner) {
  m_acquires.emplace_back(path, owner);
  auto it = m_textures.find(path);
  if (it == m_textures.end()) return nullptr;
  ++it->second.uses;
  return reinterpret_cast<Texture*>(&it->second);
}

void FakeTextures::Release(Texture* texture, Entity* owner) {
  Record& r = *reinterpret_cast<Record*>(texture);
  m_releases.emplace_back(r.path, owner);
  --r.uses;
}

void FakeTextures::GetFrameSize(Texture* texture, int* width, int* height) const {
  *width = Get(texture).width;
  *height = Get(texture).height;
}

uint64_t FakeTextures::GetFirstSheetId(Texture* texture) const {
  const Record& r = Get(texture);
  // A texture without sheets also gives 0, so a test that must tell the two apart needs nonzero
  // ids.
  return r.sheets.empty() ? 0 : r.sheets.front().first;
}

Entity* FakeTextures::FindSheetById(Texture* texture, uint64_t id) const {
  for (const auto& sheet : Get(texture).sheets)
    if (sheet.first == id) return sheet.second;
  return nullptr;
}

void* FakeTextures::GetSheetTextureBuffer(Entity* sheet, int kind) const {
  // A request is logged even when the sheet has no buffer; kind is logged but does not affect the
  // result.
  m_bufferRequests.emplace_back(sheet, kind);
  auto it = m_sheetBuffers.find(sheet);
  return it == m_sheetBuffers.end() ? nullptr : it->second;
}

const char* FakeTextures::GetName(Texture* texture) const {
  const Record& r = Get(texture);
  return r.name.empty() ? r.path.c_str() : r.name.c_str();
}

uint64_t FakeTextures::GetSheetId(Entity* sheet) const {
  // Textures are walked in path order, so a sheet listed under several gets its id from the first
  // path.
  for (const auto& texture : m_textures)
    for (const auto& s : texture.second.sheets)
      if (s.second == sheet) return s.first;
  return 0;
}

uint32_t FakeTextures::GetSheetColorTextureFlags(Entity* sheet) const {
  auto it = m_sheetColorFlags.find(sheet);
  return it == m_sheetColorFlags.end() ? 0u : it->second;
}

int FakeTextures::GetSheetRenderType(Entity* sheet) const {
  auto it = m_sheetRenderTypes.find(sheet);
  return it == m_sheetRenderTypes.end() ? 0 : it->second;
}

Entity* FakeTextures::GetSheetTexture(Entity* sheet) const {
  auto it = m_sheetTextures.find(sheet);
  return it != m_sheetTextures.end() ? it->second : nullptr;
}
