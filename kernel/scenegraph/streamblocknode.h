#pragma once
// An area of a load block whose assets the asset stream manager brings in
// and out of memory: automatic nodes stream by the probes' positions,
// manual nodes are loaded and unloaded by script ("Load:truth", "Unload")
// into a manual memory slot of their load block.
#include <cstdint>

#include "kernel/scenegraph/fragmentnode.h"
#include "kernel/streaming/streamblock.h"

class LoadBlock;
class NodeMessageCallback;

class StreamBlockNode : public FragmentNode, public StreamBlockOwner {
public:
  enum { MODE_AUTOMATIC = 0, MODE_MANUAL = 1 };

  explicit StreamBlockNode(EntityType* type);
  // A manual load still in effect is unloaded first, whatever the mode is
  // by now.
  ~StreamBlockNode() override;

  int32_t GetSize() const override { return static_cast<int32_t>(sizeof(StreamBlockNode)); }
  void SetParent(Entity* parent) override;

  bool Load();
  void Unload();
  bool IsLoaded() const;
  bool IsAdded() const { return m_added != 0; }
  int32_t GetMode() const { return m_mode; }
  // Switching a node whose manual load is in effect to automatic unloads
  // it first: its slot would otherwise stay taken for good.
  void SetMode(int32_t mode);
  bool GetRender() const { return m_render != 0; }
  void SetRender(bool on) { m_render = on ? 1 : 0; }
  const Vector4& GetColorCode() const { return m_colorCode; }
  void SetColorCodeAsVector(const Vector& v) { m_colorCode = Vector4(v.x, v.y, v.z, 1.0f); }
  // Stores the callback (owned; null clears it).
  void SetLoadedCallback(NodeMessageCallback* callback);
  StreamBlock& GetStreamBlock() { return m_block; }
  LoadBlock* GetEnclosingLoadBlock() const { return m_enclosing; }
  Str GetBlockStreamFilePath() const;

  // --- StreamBlockOwner.
  Entity* GetOwnerEntity() override { return this; }
  StreamBlockOwner* GetOwnerLoadBlock(const StreamBlock& block) override;
  void NotifyLoaded(bool value) override;

  static EntityType* s_type;

private:
  Vector4 m_colorCode;
  uint8_t m_added;
  StreamBlock m_block;
  int32_t m_mode;
  LoadBlock* m_enclosing;
  NodeMessageCallback* m_loadedCallback;
  uint8_t m_render;
};

StreamBlockNode* CastToStreamBlockNode(Entity* entity);

EntityType* RegisterStreamBlockNodeType();
void UnregisterStreamBlockNodeType();
