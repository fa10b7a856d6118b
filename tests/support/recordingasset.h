#pragma once
// A test asset kind that records what the asset manager asks of it.
//
// Its properties are "weight" (number), "label" (string) and "count"
// (integer). Its derived body is the derived header (when the kind is
// registered with one), then u32 n and n payload bytes; its stream data is
// u32 n and n bytes per set (the data the stream manager hands it). Its
// source is any file: the whole text becomes the payload. Its placeholder,
// when the kind has one, has the payload "placeholder".
//
// Every operation is recorded with the asset, a value and the calling
// thread in the current RecordingAssetLog. Stream data sets remember the
// stream block they were finished for; releasing records that block. A
// gate can hold ReadStreamData until the test opens it.
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "kernel/assets/asset.h"

class RecordingAssetLog {
public:
  struct Call {
    std::string op;  // "loadsource", "loadmissing", "writederived", "readderived", "prestream", "read",
                     // "poststream", "activate", "unload", "loaded", "unloaded"
    Entity* asset;
    int64_t value;  // read: bytes; poststream and unload: the block; loaded/unloaded: the user
    std::thread::id thread;
  };

  // Becomes the current log; the previous one comes back on destruction.
  RecordingAssetLog();
  ~RecordingAssetLog();
  static RecordingAssetLog* GetCurrent();

  void Record(const char* op, Entity* asset, int64_t value);
  std::vector<Call> Calls() const;
  std::vector<Call> CallsOf(const std::string& op) const;
  std::vector<Entity*> AssetsOf(const std::string& op) const;
  void Clear();

  // --- Worker gate: while closed, ReadStreamData waits inside (after
  // counting itself as started) until it opens.
  void CloseGate();
  void OpenGate();
  void WaitForReadsStarted(int n);
  int ReadsStarted() const;
  void EnterRead();

private:
  mutable std::mutex m_mutex;
  std::condition_variable m_changed;
  std::vector<Call> m_calls;
  int m_readsStarted = 0;
  bool m_gateClosed = false;
  RecordingAssetLog* m_previous;
};

struct RecordingKindOptions {
  int32_t version = 3;
  bool compress = false;
  bool writesHeader = true;
  bool placeholder = false;
  bool loadsSource = false;
  bool hasStreamData = false;
  bool streamDataPerBlock = true;
  int32_t streamMode = 1;
  bool hasInfoFile = false;
  // WriteDerived writes its bytes, then marks the write failed.
  bool failsDerivedWrite = false;
};

class RecordingAsset : public Asset {
public:
  explicit RecordingAsset(AssetType* type);
  ~RecordingAsset() override;

  bool LoadMissing() override;
  bool LoadSource(StreamBuffer& source) override;
  void WriteDerived(NativeStreamWriter& writer, NativeStreamWriter* streamWriter) override;
  bool ReadDerived(StreamBuffer& stream) override;
  void ReadStreamData(StreamBuffer& stream, void* handle) override;
  void CreateStreamDataHandle(void** handle) override;
  void FinishStreamData(void** handle, StreamDataList* list) override;
  void ReleaseStreamData() override;
  void ActivateStreamData(StreamDataList* list, void** word) override;

  float m_weight = 0.0f;
  std::string m_label;
  uint32_t m_count = 0;
  std::string m_payload;
  // What the writer puts in the stream data file.
  std::string m_streamPayload;
  // The bytes of the active stream data set ("" without one) and of the
  // last read ("<unprepared>" when no handle was prepared).
  std::string ActiveStreamBytes() const;
  std::string m_lastRead;
  // Stream data sets alive (made by FinishStreamData, not yet released).
  int m_liveSets = 0;
  // The manager's release switch while the body was read last.
  bool m_releaseSwitchAtRead = true;

  // Registers a kind of that name with parent "Asset" (registered first
  // when needed); Unregister deletes the type.
  static AssetType* Register(const char* name, const RecordingKindOptions& options);
  static void Unregister(AssetType* type);

private:
  struct StreamSet;
  StreamDataList* m_activeList = nullptr;
  StreamSet* m_single = nullptr;
  const RecordingKindOptions& Options() const;
};

// Widens an 8-bit text to 16-bit characters, zero-terminated.
std::vector<uint16_t> WideText(const char* text);
