/*
 * Loads whole script files through the world's data reader and keeps them by name. ReadParam hands
 * each "Script" entry to AddScript, which stores the new CScript only after its file has been
 * read.
 */
#include "kernel/ai/wayfind/agents/scripts.h"

#include "kernel/ai/wayfind/data/datareader.h"
#include "kernel/ai/wayfind/kernel/classrecords.h"
#include "kernel/ai/wayfind/kernel/world.h"

namespace Nav {

bool CScript::Read(CData* node) {
  CWorld* world = GetCurrentWorld();
  CDataReader* reader = world ? world->GetDataReader() : nullptr;
  if (!reader || !reader->Open(node)) return false;
  const uint32_t size = reader->GetSize(node);
  if (size > 0) {
    // The extra byte is for the terminating zero. A size of 0xFFFFFFFF is refused because adding 1
    // would wrap to 0.
    char* text = size < 0xFFFFFFFFu ? static_cast<char*>(Allocate(size + 1)) : nullptr;
    if (!text || reader->Read(node, text, size) != size) {
      Free(text);
      reader->Close(node);
      return false;
    }
    text[size] = 0;
    // The old text is released only after a complete read, so a failed one leaves it in place.
    Free(m_text);
    m_text = text;
    m_length = size;
  }
  reader->Close(node);
  return true;
}

CWorldService* CScriptManager::Create() { return new CScriptManager(); }

const CWorldServiceClass* CScriptManager::GetClass() const { return &g_CScriptManagerRecord; }

bool CScriptManager::ReadParam(CData* child) {
  if (!child) return false;
  if (IsIgnoredKey(child->GetKey())) return true;
  if (!KeysEqual(child->GetKey(), "Script")) return false;
  CData* rawData = child->FindChild("RawData");
  return child->GetName() && rawData && AddScript(child->GetName(), rawData);
}

bool CScriptManager::AddScript(const char* name, CData* rawData) {
  // Testing the name first saves reading a file whose entry would be refused.
  if (!m_entries.CanAdd(name)) return false;
  CScript* script = new CScript();
  if (!script) return false;
  if (!script->Read(rawData)) {
    delete script;
    return false;
  }
  return m_entries.Add(name, script);
}

}  // namespace Nav
