/*
 * Replaces the scene's text resource service and serves names and pieces from a map the test
 * fills. A handle is the address of a map entry, so it survives later additions.
 */
#include "tests/support/faketextresources.h"

FakeTextResources::FakeTextResources() : m_previous(SetSceneTextResources(this)) {}

FakeTextResources::~FakeTextResources() { SetSceneTextResources(m_previous); }

void FakeTextResources::Add(const char* name, const std::vector<std::pair<std::string, std::string>>& pieces) {
  Resource& r = m_resources[name];
  // Adding a name again replaces its pieces but keeps its use count and the handles already given
  // out.
  r.name = name;
  r.pieces = pieces;
}

int FakeTextResources::GetUseCount(const char* name) const {
  auto it = m_resources.find(name);
  return it == m_resources.end() ? 0 : it->second.uses;
}

TextResource* FakeTextResources::Acquire(const char* name, Entity* owner) {
  m_acquires.emplace_back(name, owner);
  auto it = m_resources.find(name);
  if (it == m_resources.end()) return nullptr;
  ++it->second.uses;
  return reinterpret_cast<TextResource*>(&it->second);
}

void FakeTextResources::Release(TextResource* resource, Entity* owner) {
  Resource& r = *reinterpret_cast<Resource*>(resource);
  m_releases.emplace_back(r.name, owner);
  --r.uses;
}

const char* FakeTextResources::GetName(TextResource* resource) const { return Get(resource).name.c_str(); }

int FakeTextResources::GetPieceCount(TextResource* resource) const {
  return static_cast<int>(Get(resource).pieces.size());
}

const char* FakeTextResources::GetPieceIdentifier(TextResource* resource, int index) const {
  // at() throws on a bad index; a negative one becomes huge in the cast and throws as well.
  return Get(resource).pieces.at(static_cast<size_t>(index)).first.c_str();
}

const char* FakeTextResources::GetPieceText(TextResource* resource, int index) const {
  return Get(resource).pieces.at(static_cast<size_t>(index)).second.c_str();
}

void FakeTextResources::CopyPieceTextWide(TextResource* resource, int index, uint16_t* out, int size) const {
  const std::string& text = Get(resource).pieces.at(static_cast<size_t>(index)).second;
  int n = 0;
  // One place is kept for the terminator: "hello" with size 4 gives "hel" and a 0. The cast
  // through uint8_t keeps byte 0xE9 at 0x00E9 instead of sign-extending it.
  for (; n + 1 < size && n < static_cast<int>(text.size()); ++n) out[n] = static_cast<uint8_t>(text[n]);
  if (size > 0) out[n] = 0;
}
