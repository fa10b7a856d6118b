/*
 * Ties a scene fragment to a stream block that is driven either automatically or by explicit Load
 * and Unload calls. Reparenting looks up the nearest load block above the node, and manual
 * requests go through that block. m_added records that the block accepted a manual load; Load,
 * Unload, SetMode and the destructor all consult it before they act.
 */
#include "kernel/scenegraph/streamblocknode.h"

#include "kernel/scenegraph/loadblock.h"
#include "kernel/scenegraph/nodemessagecallback.h"
#include "kernel/script/entity/entitytype.h"
#include "libs/toolbox/logsink.h"

EntityType* StreamBlockNode::s_type = nullptr;

StreamBlockNode::StreamBlockNode(EntityType* type)
    : FragmentNode(type),
      m_colorCode(0.0f, 0.0f, 0.0f, 1.0f),
      m_added(0),
      m_mode(MODE_AUTOMATIC),
      m_enclosing(nullptr),
      m_loadedCallback(nullptr),
      m_render(0) {
  m_block.SetMode(StreamBlock::MODE_AUTOMATIC);
  m_block.SetOwner(this);
  m_block.UpdateTreeMembership();
}

StreamBlockNode::~StreamBlockNode() {
  if (m_added && m_enclosing) m_enclosing->UnloadStreamBlockNode(this);
  m_added = 0;
  delete m_loadedCallback;
}

void StreamBlockNode::SetParent(Entity* parent) {
  PivotNode::SetParent(parent);
  m_enclosing = nullptr;
  // The search starts at the parent and stops at the first load block, so with nested blocks the
  // innermost wins. Without one, m_enclosing stays null and Load fails.
  for (Node* up = GetParent(); up; up = up->GetParent()) {
    if (LoadBlock* block = CastToLoadBlock(up)) {
      m_enclosing = block;
      break;
    }
  }
}

bool StreamBlockNode::Load() {
  const Str name = GetBlockStreamFilePath();
  if (m_mode != MODE_MANUAL) {
    FormLogLine("Cannot explicitly load automatic blocks (%s).\n", name.CStr());
    return false;
  }
  if (m_added) {
    FormLogLine("The streamblock was already loaded. Ignoring load (%s).\n", name.CStr());
    return false;
  }
  // A missing load block and a refused request both leave m_added at 0, so Load can be tried again
  // later.
  m_added = m_enclosing && m_enclosing->LoadStreamBlockNode(this) ? 1 : 0;
  return m_added != 0;
}

void StreamBlockNode::Unload() {
  const Str name = GetBlockStreamFilePath();
  if (m_mode != MODE_MANUAL) {
    FormLogLine("Cannot explicitly unload automatic blocks. Change it to manual and set the fail-safe flag instead (%s).\n",
                name.CStr());
    return;
  }
  if (!m_added) {
    FormLogLine("Stream block was not added for streaming. Ignoring unload (%s).\n", name.CStr());
    return;
  }
  if (m_enclosing) m_enclosing->UnloadStreamBlockNode(this);
  m_added = 0;
}

// Differs from IsAdded, which only says that a manual request was accepted: this asks the stream
// block itself, and is false whenever asset blocks are switched off.
bool StreamBlockNode::IsLoaded() const { return LoadBlock::GetUseAssetBlocks() && m_block.IsLoaded(); }

void StreamBlockNode::SetMode(int32_t mode) {
  if (m_added && mode != MODE_MANUAL) {
    if (m_enclosing) m_enclosing->UnloadStreamBlockNode(this);
    m_added = 0;
  }
  m_mode = mode;
  m_block.SetMode(mode);
  m_block.UpdateTreeMembership();
}

void StreamBlockNode::SetLoadedCallback(NodeMessageCallback* callback) {
  delete m_loadedCallback;
  m_loadedCallback = callback;
}

Str StreamBlockNode::GetBlockStreamFilePath() const {
  if (!GetFragment()) return Str("");
  Str name = GetBlockSourceName();
  // No separator is inserted, so the folder must bring its own: "blocks/" and "cave" give
  // "blocks/cave_s".
  return Str(LoadBlock::GetDerivedFolder()) + name + "_s";
}

StreamBlockOwner* StreamBlockNode::GetOwnerLoadBlock(const StreamBlock&) { return m_enclosing; }

void StreamBlockNode::NotifyLoaded(bool value) {
  if (!m_loadedCallback) return;
  ValueCell args[1];
  SetCellTruth(args, value);
  m_loadedCallback->Send(args);
}

StreamBlockNode* CastToStreamBlockNode(Entity* entity) {
  if (!entity || !StreamBlockNode::s_type || !entity->GetType()) return nullptr;
  return entity->GetType()->IsOfType(StreamBlockNode::s_type) ? static_cast<StreamBlockNode*>(entity) : nullptr;
}
