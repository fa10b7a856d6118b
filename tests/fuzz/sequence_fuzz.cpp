// Property sequences: the derived body (first byte 0 a stream that knows its
// size, 1 one that does not) and the XML of one track with its keys (first
// byte 2). A body that reads is written back by the kind to bytes that read
// to the same bytes again; a failed read keeps the one track there was.
// Every read track evaluates at any time (false only without keys) and every
// reference resolves without a scene to a null or a real entity.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "kernel/assets/sequence/propertysequenceasset.h"
#include "libs/adapter/memorystreambuffer.h"
#include "libs/xml/xmldocument.h"
#include "tests/fuzz/assetfuzzsupport.h"

namespace {

// Called for each input and before the seeds are written: tracks named "fuzzpos" and "fuzzturn"
// rely on the signatures registered here.
void SequenceFuzzSet() {
  AssetFuzzSet();
  // The initialiser of a function-local static runs on the first call only, so later inputs don't
  // register the asset type and signatures again.
  static const bool s_registered = [] {
    PropertySequenceAsset::Register();
    RegisterPropertySignature("fuzzpos:vector");
    RegisterPropertySignature("fuzzturn:quaternion");
    return true;
  }();
  (void)s_registered;
}

// The known starting state: one entity track with one "weight" track and a single key at 1.0.
// ReadSequenceBody compares against exactly these counts after a failed read, so changing them
// here means changing the checks there. The caller releases the result with DeleteEntity.
PropertySequenceAsset* MakeFuzzSequence() {
  PropertySequenceAsset* sequence =
      static_cast<PropertySequenceAsset*>(PropertySequenceAsset::s_type->CreateAsset(nullptr));
  sequence->SetName("/sequences/fuzz.sequence");
  SequenceEntityTrack* entity = sequence->AddEntityTrack();
  FUZZ_CHECK(entity);
  entity->ref.name = "_this_";
  PropertyTrack* track = sequence->AddPropertyTrack(entity, "weight");
  FUZZ_CHECK(track);
  PropertyKeyframe* key = track->AddKeyframe();
  key->time = 1.0f;
  SetCellFloat(key->value, 0.5f);
  return sequence;
}

std::string SequenceBody(PropertySequenceAsset* sequence) {
  MemoryStreamBuffer body;
  NativeStreamWriter writer(PLATFORM_PC, &body);
  sequence->WriteDerived(writer, nullptr);
  // The size is passed because the body is binary: building the string from the pointer alone
  // would stop at the first zero byte.
  return std::string(reinterpret_cast<const char*>(body.GetData()), body.GetSize());
}

void EvaluateEverywhere(const PropertyTrack* track) {
  // Covers a negative time, the start, between, the known key's own time, far beyond, and NAN, for
  // which every ordered comparison is false.
  for (float time : {-1.0f, 0.0f, 0.5f, 1.0f, 1e9f, NAN}) {
    ValueCell out[kMaxValueCells] = {};
    bool wrote = false;
    const bool any = track->Evaluate(time, out, &wrote);
    FUZZ_CHECK(any == (track->keyframes.Count() > 0));
    // With keys, Evaluate may return true and still write nothing; without keys it must not claim
    // a write.
    FUZZ_CHECK(any || !wrote);
    // Only a written value is destroyed, through the track's own storage type, and only if the
    // track has one.
    if (wrote && track->GetStorageType()) track->GetStorageType()->DestroyValue(out);
  }
}

void CheckSequence(PropertySequenceAsset* sequence) {
  // NaN needs its own clause because NaN >= 0.0f is false; what fails here is a negative duration.
  FUZZ_CHECK(sequence->GetDurationSec() >= 0.0f || std::isnan(sequence->GetDurationSec()));
  for (int i = 0; i < sequence->GetEntityTrackCount(); ++i) {
    SequenceEntityTrack* entity = sequence->GetEntityTrack(i);
    FUZZ_CHECK(entity->ref.kind >= SequenceEntityRef::KIND_NAME && entity->ref.kind <= SequenceEntityRef::KIND_SHEET);
    Entity* found = entity->ref.Resolve(nullptr);
    FUZZ_CHECK(!found || found->GetType());
    for (int t = 0; t < entity->propertyTracks.Count(); ++t) EvaluateEverywhere(entity->propertyTracks[t]);
  }
}

void ReadSequenceBody(const uint8_t* data, size_t size, bool sized) {
  PropertySequenceAsset* sequence = MakeFuzzSequence();
  bool read;
  if (sized) {
    MemoryStreamBuffer stream(const_cast<uint8_t*>(data), static_cast<uint32_t>(size), false);
    read = sequence->ReadDerived(stream);
  } else {
    FuzzByteStream stream(data, size);
    read = sequence->ReadDerived(stream);
  }
  // Counts alone are compared here, so the names and keys of the surviving track are not checked.
  if (!read) {
    FUZZ_CHECK(sequence->GetEntityTrackCount() == 1);
    FUZZ_CHECK(sequence->GetEntityTrack(0)->propertyTracks.Count() == 1);
  } else {
    CheckSequence(sequence);
    // The input itself is not the reference, since different bytes may read to the same sequence.
    // Input A is written as B, B is read into the copy and written as C, and C must equal B.
    std::string body = SequenceBody(sequence);
    // The copy starts with the known track too, so a read that appended instead of replacing would
    // make the second body longer than the first.
    PropertySequenceAsset* copy = MakeFuzzSequence();
    MemoryStreamBuffer again(body.empty() ? nullptr : &body[0], static_cast<uint32_t>(body.size()), false);
    FUZZ_CHECK(copy->ReadDerived(again));
    FUZZ_CHECK(SequenceBody(copy) == body);
    DeleteEntity(copy);
  }
  DeleteEntity(sequence);
}

void ReadTrackXml(const uint8_t* data, size_t size) {
  XmlDocument document;
  MemoryStreamBuffer stream(const_cast<uint8_t*>(data), static_cast<uint32_t>(size), false);
  // Returning before the sequence is made leaves nothing to release when the text is not XML or
  // has no root.
  if (!document.Read(stream) || !document.GetRoot()) return;
  PropertySequenceAsset* sequence = MakeFuzzSequence();
  PropertyTrack track(sequence->GetEntityTrack(0));
  track.ReadXml(document.GetRoot());
  FUZZ_CHECK(track.components >= 0 && track.components <= 3);
  EvaluateEverywhere(&track);
  DeleteEntity(sequence);
}

// The seeds: bodies and track XML our writers make.
void WriteSequenceSeeds(const char* folder) {
  SequenceFuzzSet();
  PropertySequenceAsset* sequence = MakeFuzzSequence();
  sequence->SetDuractionSec(2.5f);
  sequence->SetLoopMode(4);
  SequenceEntityTrack* entity = sequence->GetEntityTrack(0);
  PropertyTrack* pos = sequence->AddPropertyTrack(entity, "fuzzpos");
  pos->interpolation = SEQUENCE_INTERPOLATION_SPLINE;
  // Key i gets time i, value (i, 2, -1) and a first out point a quarter further on: for i = 2,
  // time 2, value (2, 2, -1) and out point (2.25, 1).
  for (int i = 0; i < 3; ++i) {
    PropertyKeyframe* key = pos->AddKeyframe();
    key->time = static_cast<float>(i);
    SetCellVector(key->value, Vector(static_cast<float>(i), 2.0f, -1.0f));
    static_cast<NumberKeyframe*>(key)->out[0] = SequencePoint{static_cast<float>(i) + 0.25f, 1.0f};
  }
  PropertyTrack* label = sequence->AddPropertyTrack(entity, "label");
  // A key whose text is set from a null pointer.
  SetCellText(label->AddKeyframe()->value, nullptr);
  SequenceEntityTrack* byPath = sequence->AddEntityTrack();
  byPath->ref.kind = SequenceEntityRef::KIND_PATH;
  byPath->ref.levelsUp = 1;
  byPath->ref.idPath.PushBack(7);
  byPath->ref.typeName = "Entity";
  sequence->AddPropertyTrack(byPath, "fuzzturn")->AddKeyframe()->time = 0.5f;
  const std::string body = SequenceBody(sequence);
  WriteAssetFuzzSeed(folder, "tracks", 0, body);
  // The same body goes out under selectors 0 and 1, so both kinds of stream start from a body with
  // several tracks.
  WriteAssetFuzzSeed(folder, "tracks_unsized", 1, body);
  WriteAssetFuzzSeed(folder, "one_key", 0, SequenceBody(MakeFuzzSequence()));

  XmlDocument document;
  pos->WriteXml(document.GetRoot());
  document.GetRoot()->SetName("track");
  MemoryStreamBuffer xml;
  document.Write(xml);
  WriteAssetFuzzSeed(folder, "track_xml", 2,
                     std::string(reinterpret_cast<const char*>(xml.GetData()), xml.GetSize()));
  // The sequence goes last because pos, one of its tracks, is still written to XML above.
  DeleteEntity(sequence);
}

}  // namespace

// VELMAR_FUZZ_WRITE_SEEDS=<folder> makes the program write its seeds there
// and exit:
//   VELMAR_FUZZ_WRITE_SEEDS=$PWD/tests/fuzz/seeds/sequence build/fuzz/fuzz/fuzz_sequence
extern "C" int LLVMFuzzerInitialize(int*, char***) {
  const char* folder = std::getenv("VELMAR_FUZZ_WRITE_SEEDS");
  // An empty variable counts as unset, and fuzzing goes on.
  if (folder && folder[0]) {
    WriteSequenceSeeds(folder);
    std::exit(0);
  }
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzInputScope scope;
  // The selector byte must exist before data[0] is read; a lone selector still runs its reader, on
  // an empty rest.
  if (size < 1) return 0;
  SequenceFuzzSet();
  // The remainder gives every first byte a reader: 5 % 3 = 2 reads XML, 255 % 3 = 0 a sized body.
  switch (data[0] % 3) {
    case 0:
      ReadSequenceBody(data + 1, size - 1, true);
      break;
    case 1:
      ReadSequenceBody(data + 1, size - 1, false);
      break;
    default:
      ReadTrackXml(data + 1, size - 1);
      break;
  }
  return 0;
}
