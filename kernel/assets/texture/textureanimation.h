#pragma once
// Frame animation of a texture: a tree of cycles, each a list of frames (a
// texture index or a random one of a range, shown for a fixed or random
// time) and nested cycles that loop or ping-pong a number of times.
//
// The ".texanim" text, after the texture's "track" line: lines are trimmed
// and lowered; "{" opens the cycle, "}" closes it; "loop N" or "pingpong N"
// opens a nested cycle played N times; any other line is a frame
// "a[-b],t[-u]": texture numbers from 1 and milliseconds, each stored one
// less than written (a random range when two are given).
//
// Derived form (u32 in the target order): the animation id, then the root
// cycle: mode, repeat count, id; item count and per item kind, index; frame
// count and per frame first, last, shortest, longest, id; child count and
// the children in the same form.
//
// Each texture sheet that shows an animated texture plays its own copy
// (CopyTo): the play positions live in the cycles.
#include <cstdint>

#include "libs/toolbox/str.h"
#include "libs/toolbox/vec.h"

class NativeStreamWriter;
class StreamBuffer;

const int kTexAnimMemoryCategory = 70;

// Nested cycles a reader accepts; deeper trees are refused.
const int kTexAnimMaxDepth = 64;

struct TexAnimFrame {
  int32_t firstTexture;
  int32_t lastTexture;
  int32_t shortestMs;
  int32_t longestMs;
  int32_t id;

  // first, or a random one of first .. last (the engine's twister).
  int32_t PickTexture() const;
  // Seconds: shortest, or a random time of shortest .. longest, never below
  // 1 ms so that playback always moves on.
  float PickDuration() const;
  bool Write(NativeStreamWriter& writer) const;
};

struct TexAnimItem {
  enum { KIND_FRAME = 0, KIND_CYCLE = 1 };
  int32_t kind;
  int32_t index;
};

class TexAnimCycle {
public:
  enum { MODE_LOOP = 0, MODE_PINGPONG = 1 };

  TexAnimCycle(int32_t mode, int32_t repeatCount, int32_t id, TexAnimCycle* parent);
  ~TexAnimCycle();
  TexAnimCycle(const TexAnimCycle&) = delete;
  TexAnimCycle& operator=(const TexAnimCycle&) = delete;

  // Reads the cycle's lines from "{" to "}"; false (with a warning
  // "TexAnimCycle") on the first fault.
  bool Parse(StreamBuffer& stream, int32_t textureCount);
  bool Write(NativeStreamWriter& writer) const;
  // Reads the fields after the id of a cycle at the given depth; false when
  // the counts do not fit the stream, an item names nothing or a frame names
  // a texture at or beyond textureCount.
  bool ReadBody(StreamBuffer& stream, int depth, int allocatorId, int32_t textureCount);

  // The frame of the first item, descending into first sub-cycles; null
  // when there is none.
  const TexAnimFrame* GetFirstFrame() const;
  // The frame to show next, moving the play position.
  const TexAnimFrame* NextFrame();
  void StepForward();
  void StepBackward();
  void CompleteRepeat();
  // Copies every field and the tree below; parent is the copy's parent.
  TexAnimCycle* Clone(TexAnimCycle* parent) const;

  int32_t GetMode() const { return m_mode; }
  void SetMode(int32_t mode) { m_mode = mode; }
  int32_t GetPosition() const { return m_position; }
  int32_t GetRepeatCount() const { return m_repeatCount; }
  int32_t GetPasses() const { return m_passes; }
  int32_t GetId() const { return m_id; }
  bool IsReverse() const { return m_reverse != 0; }
  TexAnimCycle* GetParent() const { return m_parent; }
  int GetItemCount() const { return m_items.Count(); }
  const TexAnimItem& GetItem(int index) const { return m_items[index]; }
  int GetFrameCount() const { return m_frames.Count(); }
  const TexAnimFrame& GetFrame(int index) const { return *m_frames[index]; }
  int GetChildCount() const { return m_children.Count(); }
  TexAnimCycle* GetChild(int index) const { return m_children[index]; }

private:
  bool ParseSubCycle(StreamBuffer& stream, const Str& line, int32_t textureCount);
  bool ParseFrame(StreamBuffer& stream, const Str& line, int32_t textureCount);
  bool ItemsAreValid() const;

  int32_t m_mode;
  int32_t m_position;
  int32_t m_repeatCount;
  int32_t m_passes;
  int32_t m_id;
  int32_t m_reverse;
  TexAnimCycle* m_parent;
  vec<TexAnimItem> m_items;
  vec<TexAnimCycle*> m_children;
  vec<TexAnimFrame*> m_frames;
};

class TextureAnimation {
public:
  TextureAnimation();
  ~TextureAnimation();
  TextureAnimation(const TextureAnimation&) = delete;
  TextureAnimation& operator=(const TextureAnimation&) = delete;

  // Parses the cycle block; true without reading when already loaded. On
  // failure the root keeps what was parsed and the animation stays unloaded.
  bool Load(StreamBuffer& stream, int32_t textureCount);
  // The derived form of an animation over textureCount textures; false
  // (nothing kept) when the bytes do not make one.
  bool Read(int allocatorId, StreamBuffer& stream, int32_t textureCount);
  bool Write(NativeStreamWriter& writer) const;
  void CopyTo(TextureAnimation& other) const;
  // Once per frame: the texture index to show now.
  int32_t Advance();

  float GetElapsed() const { return m_elapsed; }
  float GetDuration() const { return m_duration; }
  int32_t GetTexture() const { return m_texture; }
  int32_t GetId() const { return m_id; }
  TexAnimCycle* GetRoot() const { return m_root; }
  bool IsLoaded() const { return m_loaded != 0; }

private:
  void PickFirstFrame();

  float m_elapsed;
  float m_duration;
  int32_t m_texture;
  int32_t m_id;
  TexAnimCycle* m_root;
  int32_t m_loaded;
};

// The directory and base name of path followed by ".texanim".
Str GetTexAnimPath(const char* path);
