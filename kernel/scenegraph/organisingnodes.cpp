/*
 * Looks up a slot's texts, limits its piece index, rounds the snap grid's size, and holds two
 * replaceable global providers, one for texts and one for textures. A slot asks the text provider
 * for everything about its resource and reads as empty while none is installed. The provider must
 * be in place before a slot is given a text name, since a name set earlier is not remembered.
 */
#include "kernel/scenegraph/organisingnodes.h"

#include "kernel/scenegraph/sceneassets.h"
#include "libs/toolbox/logsink.h"

namespace {
SceneTextResources* g_textResources = nullptr;
SceneTextures* g_textures = nullptr;
}  // namespace

SceneTextures* GetSceneTextures() { return g_textures; }

SceneTextures* SetSceneTextures(SceneTextures* textures) {
  SceneTextures* previous = g_textures;
  g_textures = textures;
  return previous;
}

SceneTextResources* GetSceneTextResources() { return g_textResources; }

SceneTextResources* SetSceneTextResources(SceneTextResources* resources) {
  SceneTextResources* previous = g_textResources;
  g_textResources = resources;
  return previous;
}

EntityType* Folder::s_type = nullptr;
EntityType* Group::s_type = nullptr;
EntityType* TextSlot::s_type = nullptr;
EntityType* SnapGrid::s_type = nullptr;
EntityType* Wind::s_type = nullptr;

// ---------------------------------------------------------------- TextSlot

TextSlot::~TextSlot() {
  if (m_textRes && g_textResources) g_textResources->Release(m_textRes, this);
  m_textRes = nullptr;
}

void TextSlot::SetTextRes(const char* name) {
  // Acquires the new resource before releasing the old one, so naming the same resource again does
  // not leave it without a holder in between.
  TextResource* next = (name && *name && g_textResources) ? g_textResources->Acquire(name, this) : nullptr;
  if (m_textRes && g_textResources) g_textResources->Release(m_textRes, this);
  m_textRes = next;
  // Slots that derive data from their texts refresh it here.
  UpdateWorldBounds();
}

const char* TextSlot::GetTextRes() const {
  return m_textRes && g_textResources ? g_textResources->GetName(m_textRes) : "";
}

int TextSlot::GetNumOfTextPieces() const {
  return m_textRes && g_textResources ? g_textResources->GetPieceCount(m_textRes) : 0;
}

int TextSlot::ClampIndex(int index) const {
  if (index < 0) index = 0;
  // Without a resource only the lower bound applies, so an index set before the text is kept. With
  // 3 pieces, 7 becomes 2; with 0 pieces the result is -1, which HasPiece rejects.
  if (m_textRes) {
    const int count = GetNumOfTextPieces();
    if (index >= count) index = count - 1;
  }
  return index;
}

void TextSlot::SetCurrentIndex(int index) { m_currentIndex = ClampIndex(index); }

// SetTextRes leaves m_currentIndex alone, so the index can lie past the end of a shorter new text;
// this test makes the getters return "" then.
bool TextSlot::HasPiece(int index) const {
  return m_textRes && g_textResources && index >= 0 && index < GetNumOfTextPieces();
}

const char* TextSlot::GetCurrentTextStringIdentifierASCII() {
  m_textCache = HasPiece(m_currentIndex) ? g_textResources->GetPieceIdentifier(m_textRes, m_currentIndex) : "";
  return m_textCache.CStr();
}

const char* TextSlot::GetCurrentTextContentASCII() {
  m_textCache = HasPiece(m_currentIndex) ? g_textResources->GetPieceText(m_textRes, m_currentIndex) : "";
  return m_textCache.CStr();
}

void TextSlot::GetTextWide(int index, uint16_t* out) const {
  out[0] = 0;
  const int clamped = ClampIndex(index);
  if (HasPiece(clamped)) g_textResources->CopyPieceTextWide(m_textRes, clamped, out, kMaxWideText + 1);
}

void TextSlot::Dump() const {
  for (int i = 0; i < GetNumOfTextPieces(); ++i)
    FormLogLine("%s: %s", g_textResources->GetPieceIdentifier(m_textRes, i),
                g_textResources->GetPieceText(m_textRes, i));
}

// ---------------------------------------------------------------- SnapGrid

void SnapGrid::SetGridSize(int size) {
  if (size < 10) size = 10;
  if (size > 100) size = 100;
  // Adding 9 before the integer division rounds up: 34 gives 43 / 10 = 4, then 40, while 100 gives
  // 109 / 10 = 10 and stays 100.
  m_gridSize = (size + 9) / 10 * 10;
}
