/*
 * Builds a tree of cycles from text or from binary words, plays it over time and writes it back. A
 * cycle holds an ordered item list whose entries point by index into its own frames or child
 * cycles, and both readers fill that tree recursively from one shared stream. In playback, Advance
 * asks the root for a frame, the request goes down to the innermost current cycle, and a cycle
 * that has used up its repeats moves its parent on through the parent pointer. Load or Read has to
 * succeed before there is a tree fit to play, and positions live in the tree, so two players need
 * two clones.
 */
#include "kernel/assets/texture/textureanimation.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <new>

#include "kernel/scenegraph/frameclock.h"
#include "libs/adapter/nativestreamwriter.h"
#include "libs/adapter/streambuffer.h"
#include "libs/memory/memorymanager.h"
#include "libs/toolbox/logsink.h"
#include "libs/toolbox/randomnumbers.h"

namespace {

// Global counters: animations loaded from text, cycles and frames made.
int32_t g_texAnimNextAnimation = 0;
int32_t g_texAnimNextCycle = 0;
int32_t g_texAnimNextFrame = 0;

// Smallest stored records, for checking counts against the stream.
const int64_t kTexAnimItemBytes = 8;
const int64_t kTexAnimFrameBytes = 20;
// Six words of four bytes: mode, repeat count, id and the three counts, which are present even
// when they are zero.
const int64_t kTexAnimCycleBytes = 24;

// Constructs in tracked memory, so the object has to go back through DeleteTexAnimObject and not
// plain delete. Returns null when the allocation fails. With no arguments T() zeroes a plain
// struct such as TexAnimFrame.
template <typename T, typename... Args>
T* NewTexAnimObject(int allocatorId, Args... args) {
  void* memory = TrackedNew(sizeof(T), kTexAnimMemoryCategory, __FILE__, __LINE__, allocatorId);
  return memory ? ::new (memory) T(args...) : nullptr;
}

// Counterpart of NewTexAnimObject: runs the destructor by hand, then frees the block. Null is
// accepted, which lets the failure paths call it without a test. For a cycle the destructor takes
// the whole subtree along.
template <typename T>
void DeleteTexAnimObject(T* object) {
  if (!object) return;
  object->~T();
  FreeMem(object);
}

// Leading decimal digits (with an optional sign); anything else reads as 0.
// Kept above the lowest integer, so that the stored "one less" fits.
int32_t TexAnimDecimal(const Str& text) {
  errno = 0;
  const long value = std::strtol(text.CStr(), nullptr, 10);
  // strtol saturates at the limits of long, which may be 32 or 64 bits wide, so both ends are
  // clamped here. The lowest integer itself is raised by one because callers subtract 1 from the
  // result.
  if (value > INT32_MAX) return INT32_MAX;
  if (value <= INT32_MIN) return INT32_MIN + 1;
  return static_cast<int32_t>(value);
}

void WarnTexAnim(StreamBuffer& stream, const char* text) {
  const char* name = stream.GetName();
  FormWarning("TexAnimCycle", "%s%s", name ? name : "", text);
}

// "a" or "a-b", each stored one less than written; a range written the
// wrong way round (or empty) is swapped with a warning.
void ParseTexAnimRange(StreamBuffer& stream, const Str& text, const char* swapWarning, int32_t* low, int32_t* high) {
  // The first dash splits the text, so "3-7" gives 2 and 6, while "5" gives 4 for both ends. A
  // leading minus counts as the dash too: "-5" becomes an empty first part, read as 0, and the
  // range -1 to 4.
  const int32_t dash = text.FindChar('-');
  if (dash == Str::npos) {
    Str single(text);
    *low = *high = TexAnimDecimal(single.Trim()) - 1;
    return;
  }
  Str first = text.Left(dash);
  Str second = text.Mid(dash + 1, text.Length() - dash - 1);
  *low = TexAnimDecimal(first.Trim()) - 1;
  *high = TexAnimDecimal(second.Trim()) - 1;
  // Equal ends also land here: the swap changes nothing, but the warning is still given.
  if (*low >= *high) {
    const int32_t swap = *low;
    *low = *high;
    *high = swap;
    WarnTexAnim(stream, swapWarning);
  }
}

bool ReadTexAnimWord(StreamBuffer& stream, int32_t* out) {
  *out = stream.ReadInt32();
  return !stream.HasError();
}

// Refuses a count before anything is allocated for it: 3 frames need 60 bytes, so 59 left is too
// few. The product is made in 64 bits and cannot overflow. A negative number of bytes left skips
// the size check, and then the reads themselves have to fail.
bool TexAnimCountFits(StreamBuffer& stream, int32_t count, int64_t recordBytes) {
  if (count < 0) return false;
  const int64_t left = stream.GetBytesLeft();
  return left < 0 || count * recordBytes <= left;
}

}  // namespace

// ---------------------------------------------------------------- frames

int32_t TexAnimFrame::PickTexture() const {
  if (firstTexture >= lastTexture) return firstTexture;
  // Unsigned differences: a range as wide as the whole integer range wraps
  // to a span of 0, which draws nothing and picks the first.
  const uint32_t span = static_cast<uint32_t>(lastTexture) - static_cast<uint32_t>(firstTexture) + 1;
  // The sum is made in 64 bits because the offset is unsigned and may exceed the signed range. For
  // 2 to 6 the span is 5.
  return static_cast<int32_t>(static_cast<int64_t>(firstTexture) + GetGlobalRandom().RandomInteger(span));
}

float TexAnimFrame::PickDuration() const {
  // Held in 64 bits so that adding the random part cannot overflow. A written "500-1000" is stored
  // as 499 to 999, which gives a span of 501 and a result from 0.499 to 0.999 seconds.
  int64_t ms = shortestMs;
  if (longestMs > shortestMs)
    ms += GetGlobalRandom().RandomInteger(static_cast<uint32_t>(longestMs) - static_cast<uint32_t>(shortestMs) + 1);
  // A written time of 1 or 0 would show the frame for no time at all.
  if (ms < 1) ms = 1;
  return static_cast<float>(ms) / 1000.0f;
}

// The order of the five words has to match the words array in ReadBody. The chain stops at the
// first write that fails.
bool TexAnimFrame::Write(NativeStreamWriter& writer) const {
  return writer.WriteInt32(firstTexture) && writer.WriteInt32(lastTexture) && writer.WriteInt32(shortestMs) &&
         writer.WriteInt32(longestMs) && writer.WriteInt32(id);
}

// ---------------------------------------------------------------- cycles

TexAnimCycle::TexAnimCycle(int32_t mode, int32_t repeatCount, int32_t id, TexAnimCycle* parent)
    : m_mode(mode),
      m_position(0),
      m_repeatCount(repeatCount),
      m_passes(0),
      m_id(id),
      m_reverse(0),
      m_parent(parent),
      m_items(kTexAnimMemoryCategory, ALLOCATOR_DEFAULT),
      m_children(kTexAnimMemoryCategory, ALLOCATOR_DEFAULT),
      m_frames(kTexAnimMemoryCategory, ALLOCATOR_DEFAULT) {}

// Frames and children are owned through these pointers; items hold only indices, and m_parent is a
// plain back pointer that must not be freed here.
TexAnimCycle::~TexAnimCycle() {
  for (int i = 0; i < m_children.Count(); ++i) DeleteTexAnimObject(m_children[i]);
  for (int i = 0; i < m_frames.Count(); ++i) DeleteTexAnimObject(m_frames[i]);
}

// A nested cycle reads its own lines from the same stream through its closing bracket, so this
// loop simply goes on with the line after it. Blank lines are skipped everywhere, and the first
// other line has to be the opening bracket.
bool TexAnimCycle::Parse(StreamBuffer& stream, int32_t textureCount) {
  bool opened = false;
  Str line;
  while (stream.ReadLine(line)) {
    line.Trim();
    line.ToLower();
    FormLogLine("[TextureAnimation] line: %s\n", line.CStr());
    if (line.IsEmpty()) continue;
    if (!opened) {
      if (line != "{") {
        WarnTexAnim(stream, " Cycle must start with \"{\"");
        return false;
      }
      opened = true;
      continue;
    }
    // The bracket of a nested cycle is consumed by that child's own Parse, so one seen here has no
    // mode line before it. It is ignored, not fatal.
    if (line == "{") {
      WarnTexAnim(stream, " Wrong start bracket must specify a mode");
      continue;
    }
    if (line == "}") {
      if ((m_items.Count() == 0)) {
        // Playback would have no item to step.
        WarnTexAnim(stream, " Cycle has no frames");
        return false;
      }
      return true;
    }
    // The words are searched anywhere in the line and win over the frame form, even if the line
    // has a comma.
    const bool subCycle = line.Find("loop") != Str::npos || line.Find("pingpong") != Str::npos;
    if (!(subCycle ? ParseSubCycle(stream, line, textureCount) : ParseFrame(stream, line, textureCount))) return false;
  }
  WarnTexAnim(stream, " Missing end bracket");
  return false;
}

bool TexAnimCycle::ParseSubCycle(StreamBuffer& stream, const Str& line, int32_t textureCount) {
  const int32_t mode = line.Find("loop") != Str::npos ? MODE_LOOP : MODE_PINGPONG;
  // The count is whatever follows the last blank: "loop 3" splits at index 4 and leaves "3". Text
  // without leading digits reads as a count of 0.
  const int32_t blank = line.FindLastChar(' ');
  if (blank == Str::npos) {
    WarnTexAnim(stream, " Could not find number of times for cycle");
    return false;
  }
  Str countText = line.Mid(blank + 1, line.Length() - blank - 1);
  const int32_t count = TexAnimDecimal(countText.Trim());
  // Only the root made by Load gets the endless count of -1 on the text path; a written negative
  // is refused.
  if (count < 0) {
    WarnTexAnim(stream, " Number of times cannot be negative");
    return false;
  }
  TexAnimCycle* child = NewTexAnimObject<TexAnimCycle>(ALLOCATOR_DEFAULT, mode, count, ++g_texAnimNextCycle, this);
  if (!child || !m_children.PushBack(child)) {
    DeleteTexAnimObject(child);
    return false;
  }
  // The item is added only after the child has parsed. Grandchildren go into the child's own
  // lists, so the child is still the last entry here and Count() - 1 is its index.
  if (child->Parse(stream, textureCount) && m_items.PushBack(TexAnimItem{TexAnimItem::KIND_CYCLE, m_children.Count() - 1}))
    return true;
  // The child leaves the list before it is deleted, otherwise this cycle's destructor would free
  // it a second time.
  m_children.Erase(m_children.Count() - 1);
  DeleteTexAnimObject(child);
  return false;
}

bool TexAnimCycle::ParseFrame(StreamBuffer& stream, const Str& line, int32_t textureCount) {
  const int32_t comma = line.FindChar(',');
  if (comma == Str::npos) {
    WarnTexAnim(stream, " no comma in track");
    return false;
  }
  TexAnimFrame* frame = NewTexAnimObject<TexAnimFrame>(ALLOCATOR_DEFAULT);
  if (!frame) return false;
  *frame = TexAnimFrame{0, 0, 0, 0, ++g_texAnimNextFrame};
  bool ok = m_frames.PushBack(frame);
  if (ok) {
    ParseTexAnimRange(stream, line.Left(comma), " Strange random interval", &frame->firstTexture, &frame->lastTexture);
    // Texture numbers start at 1: anything lower names no texture.
    if (frame->firstTexture < 0 || frame->lastTexture >= textureCount) {
      WarnTexAnim(stream, " There is a wrong textureNumber");
      frame->firstTexture = frame->lastTexture = 0;
      ok = false;
    }
  }
  if (ok) {
    ParseTexAnimRange(stream, line.Mid(comma + 1, line.Length() - comma - 1), " Strange random time interval",
                      &frame->shortestMs, &frame->longestMs);
    ok = m_items.PushBack(TexAnimItem{TexAnimItem::KIND_FRAME, m_frames.Count() - 1});
  }
  if (ok) return true;
  // The frame is the last entry only if its own PushBack worked; without this test a failed push
  // would remove the frame before it.
  if (m_frames.Count() > 0 && m_frames[m_frames.Count() - 1] == frame) m_frames.Erase(m_frames.Count() - 1);
  DeleteTexAnimObject(frame);
  // Gives the id back, so the next frame parsed takes the same number.
  --g_texAnimNextFrame;
  return false;
}

bool TexAnimCycle::Write(NativeStreamWriter& writer) const {
  // Mode, repeat count and id come first because a reader needs them to construct the cycle before
  // ReadBody handles the rest. Position, passes and direction are not written, so a cycle read
  // back starts from its beginning.
  bool ok = writer.WriteInt32(m_mode) && writer.WriteInt32(m_repeatCount) && writer.WriteInt32(m_id);
  ok = ok && writer.WriteUInt32(static_cast<uint32_t>(m_items.Count()));
  for (int i = 0; ok && i < m_items.Count(); ++i)
    ok = writer.WriteInt32(m_items[i].kind) && writer.WriteInt32(m_items[i].index);
  ok = ok && writer.WriteUInt32(static_cast<uint32_t>(m_frames.Count()));
  for (int i = 0; ok && i < m_frames.Count(); ++i) ok = m_frames[i]->Write(writer);
  ok = ok && writer.WriteUInt32(static_cast<uint32_t>(m_children.Count()));
  for (int i = 0; ok && i < m_children.Count(); ++i) ok = m_children[i]->Write(writer);
  return ok;
}

bool TexAnimCycle::ReadBody(StreamBuffer& stream, int depth, int allocatorId, int32_t textureCount) {
  // The root is depth 0, so 64 levels below it are accepted. The test bounds the recursion, which
  // is driven by the data.
  if (depth > kTexAnimMaxDepth) return false;
  int32_t count = 0;
  if (!ReadTexAnimWord(stream, &count) || !TexAnimCountFits(stream, count, kTexAnimItemBytes)) return false;
  for (int32_t i = 0; i < count; ++i) {
    TexAnimItem item = {0, 0};
    // Indices cannot be checked yet, since the frames and children they point to come later in the
    // stream; ItemsAreValid does it at the end.
    if (!ReadTexAnimWord(stream, &item.kind) || !ReadTexAnimWord(stream, &item.index) || !m_items.PushBack(item))
      return false;
  }
  if (!ReadTexAnimWord(stream, &count) || !TexAnimCountFits(stream, count, kTexAnimFrameBytes)) return false;
  for (int32_t i = 0; i < count; ++i) {
    TexAnimFrame* frame = NewTexAnimObject<TexAnimFrame>(allocatorId);
    if (!frame || !m_frames.PushBack(frame)) {
      DeleteTexAnimObject(frame);
      return false;
    }
    // The counter moves on although the id itself comes from the stream.
    ++g_texAnimNextFrame;
    int32_t* words[] = {&frame->firstTexture, &frame->lastTexture, &frame->shortestMs, &frame->longestMs, &frame->id};
    for (int32_t* word : words)
      if (!ReadTexAnimWord(stream, word)) return false;
    // Ranges have to be in order already, as nothing is swapped on this path. Low or negative
    // times pass, because PickDuration raises them to 1 ms.
    if (frame->firstTexture < 0 || frame->lastTexture < frame->firstTexture || frame->lastTexture >= textureCount ||
        frame->longestMs < frame->shortestMs)
      return false;
  }
  if (!ReadTexAnimWord(stream, &count) || !TexAnimCountFits(stream, count, kTexAnimCycleBytes)) return false;
  for (int32_t i = 0; i < count; ++i) {
    int32_t mode = 0, repeatCount = 0, id = 0;
    if (!ReadTexAnimWord(stream, &mode) || !ReadTexAnimWord(stream, &repeatCount) || !ReadTexAnimWord(stream, &id))
      return false;
    TexAnimCycle* child = NewTexAnimObject<TexAnimCycle>(allocatorId, mode, repeatCount, id, this);
    if (!child || !m_children.PushBack(child)) {
      DeleteTexAnimObject(child);
      return false;
    }
    ++g_texAnimNextCycle;
    // A child that fails stays in m_children and is freed with the tree when Read deletes the
    // root.
    if (!child->ReadBody(stream, depth + 1, allocatorId, textureCount)) return false;
  }
  return ItemsAreValid();
}

bool TexAnimCycle::ItemsAreValid() const {
  if ((m_items.Count() == 0) || (m_mode != MODE_LOOP && m_mode != MODE_PINGPONG) || m_repeatCount < -1) return false;
  for (int i = 0; i < m_items.Count(); ++i) {
    const TexAnimItem& item = m_items[i];
    // An unknown kind gets a limit of 0, so no index can pass.
    const int limit = item.kind == TexAnimItem::KIND_FRAME ? m_frames.Count()
                      : item.kind == TexAnimItem::KIND_CYCLE ? m_children.Count()
                                                             : 0;
    if (item.index < 0 || item.index >= limit) return false;
  }
  return true;
}

// Looks at item 0 at each level, not at the play position, and moves nothing.
const TexAnimFrame* TexAnimCycle::GetFirstFrame() const {
  const TexAnimCycle* cycle = this;
  while (cycle && cycle->m_items.Count() > 0) {
    const TexAnimItem& item = cycle->m_items[0];
    if (item.kind == TexAnimItem::KIND_FRAME) return cycle->m_frames[item.index];
    cycle = cycle->m_children[item.index];
  }
  return nullptr;
}

const TexAnimFrame* TexAnimCycle::NextFrame() {
  if (m_position < 0 || m_position >= m_items.Count()) return nullptr;
  const TexAnimItem item = m_items[m_position];
  // The position stays on a child cycle while that child plays; the child steps this cycle itself,
  // in CompleteRepeat, when its repeats are done.
  if (item.kind == TexAnimItem::KIND_CYCLE) return m_children[item.index]->NextFrame();
  // The step prepares the next call: the frame returned is the one at the position before the
  // step.
  if (m_reverse)
    StepBackward();
  else
    StepForward();
  return m_frames[item.index];
}

void TexAnimCycle::StepForward() {
  if (m_position < m_items.Count() - 1) {
    ++m_position;
    return;
  }
  if (m_mode == MODE_LOOP) {
    m_position = 0;
    CompleteRepeat();
    return;
  }
  // Turns round without showing the last item twice: three items play as 0 1 2 1 0. With a single
  // item the position stays at 0.
  m_reverse = 1;
  if (m_position > 0) --m_position;
}

void TexAnimCycle::StepBackward() {
  if (m_position > 0) {
    --m_position;
    return;
  }
  m_reverse = 0;
  // Reached in loop mode only when the mode was changed while the cycle ran backwards.
  if (m_mode != MODE_PINGPONG) return;
  CompleteRepeat();
  // Another pass follows, so item 0, which was just shown, is skipped: "pingpong 2" over three
  // items plays 0 1 2 1 0 1 2 1 0. After the last pass m_passes is 0 again and the position stays
  // at 0, ready for the next time the parent comes here.
  if (m_passes != 0) StepForward();
}

void TexAnimCycle::CompleteRepeat() {
  // For a count of 3, m_passes goes 0, 1, 2 and the third end reaches the code below. An endless
  // cycle returns here each time, so its parent does not move past it.
  if (m_repeatCount == -1 || m_passes < m_repeatCount - 1) {
    ++m_passes;
    return;
  }
  if (m_passes != m_repeatCount - 1 || !m_parent) return;
  m_passes = 0;
  // The parent moves in its own direction, and its step may end its pass in turn and carry on up
  // the tree.
  if (m_parent->m_reverse)
    m_parent->StepBackward();
  else
    m_parent->StepForward();
}

// Play state is copied too, so the copy goes on from the same point. Items are copied unchanged,
// since their indices stay right as long as frames and children are copied in order.
TexAnimCycle* TexAnimCycle::Clone(TexAnimCycle* parent) const {
  TexAnimCycle* copy = NewTexAnimObject<TexAnimCycle>(ALLOCATOR_DEFAULT, m_mode, m_repeatCount, m_id, parent);
  if (!copy) return nullptr;
  copy->m_position = m_position;
  copy->m_passes = m_passes;
  copy->m_reverse = m_reverse;
  bool ok = copy->m_items.Reserve(m_items.Count());
  for (int i = 0; ok && i < m_items.Count(); ++i) ok = copy->m_items.PushBack(m_items[i]);
  for (int i = 0; ok && i < m_frames.Count(); ++i) {
    TexAnimFrame* frame = NewTexAnimObject<TexAnimFrame>(ALLOCATOR_DEFAULT);
    if (frame) *frame = *m_frames[i];
    ok = frame && copy->m_frames.PushBack(frame);
    if (!ok) DeleteTexAnimObject(frame);
  }
  for (int i = 0; ok && i < m_children.Count(); ++i) {
    // The copy, not the original, becomes the parent; otherwise a finished child would step the
    // wrong tree.
    TexAnimCycle* child = m_children[i]->Clone(copy);
    ok = child && copy->m_children.PushBack(child);
    if (!ok) DeleteTexAnimObject(child);
  }
  if (ok) return copy;
  DeleteTexAnimObject(copy);
  return nullptr;
}

// ---------------------------------------------------------------- animation

TextureAnimation::TextureAnimation()
    : m_elapsed(0.0f), m_duration(0.0f), m_texture(0), m_id(0), m_root(nullptr), m_loaded(0) {}

TextureAnimation::~TextureAnimation() { DeleteTexAnimObject(m_root); }

void TextureAnimation::PickFirstFrame() {
  const TexAnimFrame* first = m_root ? m_root->GetFirstFrame() : nullptr;
  if (!first) return;
  m_texture = first->PickTexture();
  m_duration = first->PickDuration();
}

bool TextureAnimation::Load(StreamBuffer& stream, int32_t textureCount) {
  if (m_loaded) return true;
  // A root may be left from an earlier Load that failed.
  DeleteTexAnimObject(m_root);
  // The outermost brackets carry no mode, so the root is an endless loop with id 0 and takes no
  // number from the cycle counter.
  m_root = NewTexAnimObject<TexAnimCycle>(ALLOCATOR_DEFAULT, static_cast<int32_t>(TexAnimCycle::MODE_LOOP), -1, 0,
                                          static_cast<TexAnimCycle*>(nullptr));
  if (!m_root) return false;
  m_id = ++g_texAnimNextAnimation;
  if (!m_root->Parse(stream, textureCount)) return false;
  PickFirstFrame();
  m_loaded = 1;
  return true;
}

bool TextureAnimation::Read(int allocatorId, StreamBuffer& stream, int32_t textureCount) {
  int32_t id = 0, mode = 0, repeatCount = 0, rootId = 0;
  if (!ReadTexAnimWord(stream, &id) || !ReadTexAnimWord(stream, &mode) || !ReadTexAnimWord(stream, &repeatCount) ||
      !ReadTexAnimWord(stream, &rootId))
    return false;
  // The new tree is built aside and replaces the old one only when it has read completely, so a
  // failure leaves the current animation as it was.
  TexAnimCycle* root =
      NewTexAnimObject<TexAnimCycle>(allocatorId, mode, repeatCount, rootId, static_cast<TexAnimCycle*>(nullptr));
  if (!root) return false;
  ++g_texAnimNextCycle;
  if (!root->ReadBody(stream, 0, allocatorId, textureCount)) {
    DeleteTexAnimObject(root);
    return false;
  }
  DeleteTexAnimObject(m_root);
  m_root = root;
  m_id = id;
  m_elapsed = 0.0f;
  PickFirstFrame();
  m_loaded = 1;
  return true;
}

bool TextureAnimation::Write(NativeStreamWriter& writer) const {
  if (!writer.WriteInt32(m_id)) return false;
  if (m_root) return m_root->Write(writer);
  // No cycles: an empty endless loop, which readers refuse.
  return writer.WriteInt32(0) && writer.WriteInt32(-1) && writer.WriteInt32(0) && writer.WriteUInt32(0) &&
         writer.WriteUInt32(0) && writer.WriteUInt32(0);
}

void TextureAnimation::CopyTo(TextureAnimation& other) const {
  // Without this test the root would be deleted below before it could be cloned.
  if (&other == this) return;
  other.m_elapsed = m_elapsed;
  other.m_duration = m_duration;
  other.m_texture = m_texture;
  other.m_id = m_id;
  other.m_loaded = m_loaded;
  DeleteTexAnimObject(other.m_root);
  other.m_root = m_root ? m_root->Clone(nullptr) : nullptr;
}

int32_t TextureAnimation::Advance() {
  m_elapsed += GetFrameClock().scaledDelta;
  if (!m_root) return m_texture;
  // One long step can pass several frames, and the remainder is carried over: with 0.099 second
  // frames, 0.25 elapsed moves two frames on and leaves 0.052. The loop ends because each picked
  // duration is at least 0.001.
  while (m_duration < m_elapsed) {
    const TexAnimFrame* frame = m_root->NextFrame();
    if (!frame) break;
    m_elapsed -= m_duration;
    m_texture = frame->PickTexture();
    m_duration = frame->PickDuration();
  }
  return m_texture;
}

Str GetTexAnimPath(const char* path) {
  Str full(path ? path : "");
  const int32_t slash = full.FindLastChar('/');
  const int32_t dot = full.FindLastChar('.');
  // A dot counts as an extension only after the last slash: "a/rock.dds" gives "a/rock.texanim",
  // while "a.b/rock" keeps its dot. A null path gives just ".texanim".
  Str out = dot != Str::npos && (slash == Str::npos || dot > slash) ? full.Left(dot) : full;
  out += ".texanim";
  return out;
}
