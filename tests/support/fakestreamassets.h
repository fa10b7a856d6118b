#pragma once
// A recording stand-in for the asset manager's streaming operations. Tests
// register assets by path and type; every call is recorded with the thread
// that made it. Read really reads the bytes from the block file it is given
// and keeps them per asset, so tests can check what came from where. A gate
// can hold the worker inside Read until the test opens it.
#include <condition_variable>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "kernel/streaming/streamassets.h"

class FakeStreamAssets : public StreamAssets {
public:
  struct Call {
    std::string op;  // "prestream", "read", "poststream", "unload", "loadnow"
    Entity* asset;
    int64_t value;   // read: size; unload: memory slot; poststream: mode
    std::thread::id thread;
  };

  // Installs itself; the previous service comes back on destruction.
  FakeStreamAssets();
  ~FakeStreamAssets() override;

  void AddAsset(Entity* asset, const char* path, const DataType* type);
  void SetMissing(Entity* asset, bool missing);
  void SetLoaded(Entity* asset, bool loaded);

  // --- StreamAssets.
  Entity* FindAsset(const char* path, const DataType* type) override;
  void AddAssetRef(Entity* asset) override;
  void ReleaseAssetRef(Entity* asset) override;
  bool IsMissing(Entity* asset) const override;
  bool IsLoaded(Entity* asset) const override;
  Str GetFullFilePath(Entity* asset) const override;
  void PreStream(Entity* asset, uintptr_t* descriptor) override;
  void Read(StreamBuffer& file, Entity* asset, uintptr_t* descriptor, uint32_t size) override;
  void PostStream(Entity* asset, uintptr_t* descriptor, int mode) override;
  void Unload(Entity* asset, int32_t memorySlot, int mode) override;
  void LoadNow(StreamBuffer& file, Entity* asset) override;

  // --- Inspection.
  std::vector<Call> Calls() const;
  std::vector<Call> CallsOf(const std::string& op) const;
  // The assets of the calls of op, in call order.
  std::vector<Entity*> AssetsOf(const std::string& op) const;
  int RefCount(Entity* asset) const;
  // The bytes the last read or load of the asset got.
  std::string Data(Entity* asset) const;
  int ReadsStarted() const;

  // --- Worker gate. While closed, Read waits inside (after counting itself
  // as started) until the gate opens. WaitForReadsStarted blocks until n
  // reads have started.
  void CloseGate();
  void OpenGate();
  void WaitForReadsStarted(int n);

private:
  struct AssetInfo {
    std::string path;
    const DataType* type = nullptr;
    bool missing = false;
    bool loaded = false;
    int refs = 0;
    std::string data;
  };

  void Record(const char* op, Entity* asset, int64_t value);

  mutable std::mutex m_mutex;
  std::condition_variable m_changed;
  std::map<Entity*, AssetInfo> m_assets;
  std::vector<Call> m_calls;
  int m_readsStarted = 0;
  bool m_gateClosed = false;
  StreamAssets* m_previous;
};
