#pragma once
// The AI path-data asset ("aipathdata"): the AI middleware's path data for
// one level, kept as the file's bytes, and the running AI world made from
// them when the scene starts. The asset does not read the data itself: it
// hands the bytes to the middleware through AIMiddlewareWorlds, waits until
// the world's hierarchical path databases are loaded and lets its AI world
// node create the AI entities.
//
// Derived body (no derived header): i32 size, then the file's bytes.
#include <cstdint>

#include "kernel/assets/asset.h"

class MemoryStreamBuffer;

// Memory category of the path-data bytes.
const int kAIPathDataMemoryCategory = 74;

// The state of a hierarchical path database whose loading failed.
const int kAIDatabaseFailed = 7;

// The AI middleware's world calls the asset makes; the AI integration
// installs them. World and definition are the middleware's objects.
class AIMiddlewareWorlds {
public:
  virtual ~AIMiddlewareWorlds() {}
  // Reads the bytes (from the stream's position) into a world definition
  // with the big-file reader; null when they make none.
  virtual void* ReadWorldDefinition(MemoryStreamBuffer& stream) = 0;
  // The world of the definition's world class; null on failure.
  virtual void* CreateWorld(void* definition) = 0;
  virtual void StepWorld(void* world, float seconds) = 0;
  virtual void DestroyWorld(void* world) = 0;
  virtual void DestroyWorldDefinition(void* definition) = 0;
  // Forgets the middleware's current world.
  virtual void ResetCurrentWorld() = 0;
  // The database count of the world's hierarchical graph manager, -1 when
  // the world has no such service.
  virtual int GetHierarchicalDatabaseCount(void* world) = 0;
  virtual int GetHierarchicalDatabaseState(void* world, int database) = 0;
  // True while the database's header, table or path-object section is
  // still being read.
  virtual bool IsHierarchicalDatabaseLoading(void* world, int database) = 0;
  // Sets the byte switch of the world's entity information service; false
  // when the world has none.
  virtual bool SetEntityInfoSwitch(void* world) = 0;
  // Gives the file reads the databases wait for up to that many seconds to
  // complete (the reading thread runs on its own); nothing by default.
  virtual void AwaitStreams(float seconds) { (void)seconds; }
  // Above 0: each file read the world issues has landed, or that many
  // seconds have passed, before the call that issued it returns. 0 (the
  // default): reads land when the reading thread gets to them.
  virtual void SetReadsLandWithin(float seconds) { (void)seconds; }
};

AIMiddlewareWorlds* GetAIMiddlewareWorlds();
AIMiddlewareWorlds* SetAIMiddlewareWorlds(AIMiddlewareWorlds* worlds);

// What the asset asks of the AI world node that uses it.
class AIAssetWorldNode {
public:
  virtual ~AIAssetWorldNode() {}
  virtual void CreateAIEntities() = 0;
  // Before the world is destroyed.
  virtual void RemoveAIEntities() = 0;
};

class AIAsset : public Asset {
public:
  // Steps of the loading loop at most: about ten seconds of 0.0167-second
  // steps, each also giving the file reads a step's time to complete.
  // Databases still loading then count as failed.
  static const int kMaxLoadingSteps = 600;

  explicit AIAsset(AssetType* type);
  // Destroys the world and deletes the data.
  ~AIAsset() override;

  // --- Asset.
  int32_t GetObjectMemorySize() const override { return 0; }
  int32_t GetDataMemorySize() const override { return 0; }
  int32_t GetGfxMemorySize() const override { return 0; }
  int GetFileCount() const override { return 1; }
  // Reads the whole file into the data.
  bool LoadSource(StreamBuffer& source) override;
  void SaveInfoFile(const char*) override {}
  // The asset's file again: its size, then its bytes.
  void WriteDerived(NativeStreamWriter& writer, NativeStreamWriter* streamWriter) override;
  // False (the data kept) when the size is negative or more than the bytes
  // there are.
  bool ReadDerived(StreamBuffer& stream) override;

  // Makes the world from the data (the old one released first) and, when
  // its databases load, lets the owner node create its entities.
  void CreateWorld();
  // The definition deleted, then the world destroyed.
  void ReleaseWorld();
  // The owner node's entities removed, then the world destroyed; the
  // definition stays.
  void DestroyWorld();
  // Stores the owner; with a world, it creates its entities at once.
  void SetOwnerNode(AIAssetWorldNode* node);
  // Steps the world by the frame's time step.
  void UpdateWorld();

  // Paced by frames (a run on a fixed frame clock), every file read a
  // world issues has landed when the call that issued it returns, while
  // loading and in play, so that where a read lands does not depend on how
  // fast the reading thread ran: the run repeats. Otherwise (the default) a
  // step takes what has arrived and the loading loop gives the reads one
  // step's time each. Reads that take longer than kPacedReadSeconds are
  // given up on as on the wall clock. The middleware worlds installed, now
  // or later, are told.
  static void SetPacedByFrames(bool paced);
  static bool IsPacedByFrames();
  static constexpr float kPacedReadSeconds = 10.0f;

  void* GetWorld() const { return m_world; }
  MemoryStreamBuffer* GetData() const { return m_data; }
  AIAssetWorldNode* GetWorldNode() const { return m_worldNode; }

  static AssetType* s_type;
  static Asset* Create(void* memory, AssetType* type);
  static AssetType* Register();
  static void Unregister();

private:
  // False when a database failed or still loads after the step limit.
  bool WaitForDatabases(AIMiddlewareWorlds* worlds);
  void AttachWorld();
  void SetData(uint8_t* bytes, int32_t size);

  AIAssetWorldNode* m_worldNode;
  void* m_world;
  void* m_worldDefinition;
  MemoryStreamBuffer* m_data;
};
