/*
 * Builds the interleaved data file of a media stream in memory, then writes it out. All
 * serializers are advanced to the same rising media time, and what they deliver is copied into a
 * list of chunks. The output is opened only once that list is complete, because the data of a
 * chunk is followed by the sizes of the next one. Nothing in the file announces chunk 0 before its
 * data, so its sizes go to the stream itself at the end.
 */
#include "libs/adapter/mediastream/mediastreamwriter.h"

#include <algorithm>
#include <vector>

#include "libs/adapter/mediastream/mediastream.h"
#include "libs/adapter/win32/filebuffer_win32.h"
#include "libs/toolbox/logsink.h"

namespace {

struct Chunk {
  std::vector<std::vector<uint8_t>> tracks;
};

// The total covers the entry as well as the data: tracks of 100 and 60 bytes give 4 * 3 + 160 =
// 172, followed by 100 and 60. Once ok is false nothing more is written.
void PutEntry(FileBuffer& file, const Chunk& chunk, bool* ok) {
  int64_t total = 4 * (static_cast<int64_t>(chunk.tracks.size()) + 1);
  for (const std::vector<uint8_t>& bytes : chunk.tracks) total += static_cast<int64_t>(bytes.size());
  *ok = *ok && file.WriteInt32(static_cast<int32_t>(total));
  for (const std::vector<uint8_t>& bytes : chunk.tracks) *ok = *ok && file.WriteInt32(static_cast<int32_t>(bytes.size()));
}

void DeleteAll(std::vector<MediaStreamTrackSerializer*>& serializers) {
  for (MediaStreamTrackSerializer* s : serializers) delete s;
  serializers.clear();
}

}  // namespace

bool WriteMediaStreamDataFile(MediaStreamData* data, const char* fileName) {
  if (!data || !data->GetType() || data->GetTrackCount() == 0) return false;
  const int tracks = data->GetType()->GetTrackCount();
  std::vector<MediaStreamTrackSerializer*> serializers;
  int64_t step = 0;
  for (int j = 0; j < tracks; ++j) {
    MediaStreamTrack* track = data->GetTrack(j);
    MediaStreamTrackSerializer* serializer = track ? track->CreateSerializer() : nullptr;
    // Stored before the checks so that DeleteAll also frees a serializer whose Begin fails;
    // deleting a null entry does nothing.
    serializers.push_back(serializer);
    if (!serializer || !serializer->Begin(track, data->GetType()->GetBufferSize(j))) {
      FormWarning("MediaStream", "track %d of %s cannot be serialized\n", j, fileName);
      DeleteAll(serializers);
      return false;
    }
    // Each chunk spans the time every track's buffer can hold.
    const int64_t duration = serializer->GetChunkDuration();
    // A track without a duration sets no limit: 0, 500 and 300 ticks give a step of 300.
    if (duration > 0) step = step == 0 ? duration : std::min(step, duration);
  }
  if (step <= 0) {
    DeleteAll(serializers);
    return false;
  }
  std::vector<Chunk> chunks;
  int64_t time = 0;
  int emptySteps = 0;
  for (;;) {
    bool finished = true;
    for (MediaStreamTrackSerializer* s : serializers) finished = finished && s->IsFinished();
    if (finished) break;
    time += step;
    Chunk chunk;
    int64_t bytes = 0;
    for (MediaStreamTrackSerializer* s : serializers) {
      // A finished track still gets an empty entry, so the index in tracks stays the track number
      // and its size is written as 0.
      chunk.tracks.emplace_back();
      if (s->IsFinished()) continue;
      s->ReadChunk(time);
      // Copied because the next ReadChunk call on this serializer starts a new chunk.
      chunk.tracks.back().assign(s->GetChunk(), s->GetChunk() + s->GetChunkBytes());
      bytes += s->GetChunkBytes();
    }
    // Serializers that stop delivering without finishing end the file.
    emptySteps = bytes == 0 ? emptySteps + 1 : 0;
    // The counter restarts at each step that brings data, so only the 65th empty step in a row
    // gets here.
    if (emptySteps > 64) break;
    if (bytes > 0) chunks.push_back(std::move(chunk));
  }
  DeleteAll(serializers);
  if (chunks.empty()) return false;
  FileBuffer file(fileName, kFileWrite | kFileBinary);
  bool ok = file.IsOpen();
  for (size_t k = 0; ok && k < chunks.size(); ++k) {
    for (const std::vector<uint8_t>& bytes : chunks[k].tracks) {
      ok = ok && (bytes.empty() || file.Write(bytes.data(), static_cast<int32_t>(bytes.size())) ==
                                       static_cast<int32_t>(bytes.size()));
    }
    PutEntry(file, chunks[(k + 1) % chunks.size()], &ok);
  }
  ok = ok && file.Flush();
  if (!ok) {
    FormWarning("MediaStream", "cannot write the data file %s\n", fileName);
    return false;
  }
  vec<int32_t> first(kMediaStreamCategory, ALLOCATOR_DEFAULT);
  int64_t total = 4 * (tracks + 1);
  for (const std::vector<uint8_t>& bytes : chunks[0].tracks) total += static_cast<int64_t>(bytes.size());
  first.PushBack(static_cast<int32_t>(total));
  for (const std::vector<uint8_t>& bytes : chunks[0].tracks) first.PushBack(static_cast<int32_t>(bytes.size()));
  return data->SetDataFile(fileName, first, static_cast<int32_t>(chunks.size()));
}
