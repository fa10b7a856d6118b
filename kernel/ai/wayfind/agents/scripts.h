#pragma once
// Nav::CScriptManager: the world service that keeps named raw script texts
// (Nav::CScript), each read whole from the data file its "Script" entry's
// RawData node names. Nothing in the middleware interprets them.
#include <cstdint>

#include "kernel/ai/wayfind/agents/namedentries.h"
#include "kernel/ai/wayfind/entities/service.h"

namespace Nav {

class CScript : public CObject {
public:
  CScript() : m_text(nullptr), m_length(0) {}
  ~CScript() override { Free(m_text); }

  // The whole file through the current world's data reader; an empty file
  // gives a script without text. False without a reader or on a short read.
  bool Read(CData* node);
  // Null when empty.
  const char* GetText() const { return m_text; }
  uint32_t GetLength() const { return m_length; }

private:
  CScript(const CScript&) = delete;
  CScript& operator=(const CScript&) = delete;

  char* m_text;
  uint32_t m_length;
};

class CScriptManager : public CWorldService {
public:
  static CWorldService* Create();

  // Script (with a Name and a RawData child): AddScript; '_' keys: true;
  // anything else false.
  bool ReadParam(CData* child) override;
  const CWorldServiceClass* GetClass() const override;

  // False for a null name, a name over 127 characters, a name already held
  // or a script that cannot be read.
  bool AddScript(const char* name, CData* rawData);
  CScript* GetScript(const char* name) const { return m_entries.Find(name); }
  uint32_t GetCount() const { return m_entries.GetCount(); }

private:
  CNamedEntryArray<CScript> m_entries;
};

}  // namespace Nav
