// Property-sequence assets: track evaluation (a table of modes and times,
// splines against a direct Hermite computation), entity references of the
// four kinds, the derived body for PC and X360 with its warnings, the
// sequence file and the track and key readers.
#include "kernel/assets/sequence/propertysequenceasset.h"

#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "kernel/assets/book/sheet.h"
#include "kernel/assets/book/texturesheet.h"
#include "kernel/assets/texture/texture.h"
#include "kernel/scenegraph/fragmentnode.h"
#include "kernel/script/interface/registries.h"
#include "libs/adapter/memorystreambuffer.h"
#include "libs/adapter/nativestreamwriter.h"
#include "libs/adapter/win32/filebuffer_win32.h"
#include "libs/adapter/win32/filesystem.h"
#include "libs/xml/xmldocument.h"
#include "tests/kernel/scenegraph/scenefixture.h"
#include "tests/support/assetkit.h"
#include "tests/support/logcapture.h"
#include "tests/support/tempdir.h"

namespace {

// One key of a test track. Tracks with a single component take only value.x and ignore y and z. An
// interpolation of kInherit leaves the mode to the track.
struct SequenceKey {
  float time;
  Vector value;
  int interpolation;
};

// Gives each test an asset kit and an empty sequence, m_sequence, on top of the scene fixture. The
// helpers build tracks through the asset's own interface and move derived bodies in and out of
// strings, so that tests can compare, patch or cut the bytes.
class SequenceAssetTest : public SceneFixture {
protected:
  void SetUp() override {
    SceneFixture::SetUp();
    m_assets.reset(new AssetKit());
    // The tests keep assets by raw pointer only, so releasing unreferenced ones is switched off
    // before the first asset is made.
    m_assets->Manager().SetReleaseUnreferenced(false);
    m_sequence = NewSequence("/sequences/door.sequence");
  }
  // Takes things down in reverse: nodes and assets go while their types and managers still exist,
  // then the texture types, then the kit, and the scene fixture last.
  void TearDown() override {
    DeleteAllNodes();
    m_assets->Manager().DeleteAllAssets();
    // Only the sheet reference test calls Texture::Register, so s_type tells whether there is
    // anything to unregister.
    if (Texture::s_type) {
      Texture::Unregister();
      TextureSheet::Unregister();
      Sheet::Unregister();
    }
    m_assets.reset();
    SceneFixture::TearDown();
  }

  PropertySequenceAsset* NewSequence(const char* path) {
    return static_cast<PropertySequenceAsset*>(m_assets->MakeAsset(PropertySequenceAsset::s_type, path));
  }
  // Adds a property track to the sequence's first entity track, making that entity track if there
  // is none. Repeated calls on one sequence therefore collect their tracks under the same "_this_"
  // entity. Keys are added in the order given, and a null sequence means m_sequence.
  PropertyTrack* MakeTrack(const char* property, int interpolation, const std::vector<SequenceKey>& keys,
                           PropertySequenceAsset* sequence = nullptr) {
    sequence = sequence ? sequence : m_sequence;
    SequenceEntityTrack* entity = sequence->GetEntityTrackCount() ? sequence->GetEntityTrack(0)
                                                                   : sequence->AddEntityTrack();
    // Set on every call, also on an entity track that was already there. A test that wants another
    // kind of reference adds its entity track after the first MakeTrack call, or this line would
    // rename it.
    entity->ref.name = "_this_";
    PropertyTrack* track = sequence->AddPropertyTrack(entity, property);
    track->interpolation = interpolation;
    for (const SequenceKey& key : keys) {
      PropertyKeyframe* frame = track->AddKeyframe();
      frame->time = key.time;
      frame->interpolation = key.interpolation;
      // The property decides the number of components, so the value must be written in the
      // matching form: one float for "opacity", three for "localPos".
      if (track->components == 1) SetCellFloat(frame->value, key.value.x);
      else SetCellVector(frame->value, key.value);
    }
    return track;
  }
  // Returns the derived body as raw bytes. The platform kind given to the writer decides the byte
  // order of the words.
  static std::string Body(PropertySequenceAsset* sequence, int platformKind) {
    MemoryStreamBuffer stream;
    NativeStreamWriter writer(platformKind, &stream);
    sequence->WriteDerived(writer, nullptr);
    return std::string(reinterpret_cast<const char*>(stream.GetData()), stream.GetSize());
  }
  // Takes the bytes by value because the stream wants a pointer to writable memory. An empty
  // string is passed as a null pointer with size 0.
  static bool ReadBody(PropertySequenceAsset* sequence, std::string bytes) {
    MemoryStreamBuffer stream(bytes.empty() ? nullptr : &bytes[0], static_cast<uint32_t>(bytes.size()), false);
    return sequence->ReadDerived(stream);
  }
  // Reads four bytes in the host's order; memcpy allows an offset that is not aligned. The caller
  // must keep offset + 4 within the string.
  static uint32_t WordAt(const std::string& bytes, size_t offset) {
    uint32_t word = 0;
    std::memcpy(&word, bytes.data() + offset, 4);
    return word;
  }

  std::unique_ptr<AssetKit> m_assets;
  PropertySequenceAsset* m_sequence = nullptr;
};

// Short names that keep the case tables readable. A key with kInherit uses its track's mode; if
// the track has kInherit as well, no value is written.
const int kInherit = SEQUENCE_INTERPOLATION_INHERITED;
const int kStep = SEQUENCE_INTERPOLATION_STEP;
const int kLinear = SEQUENCE_INTERPOLATION_LINEAR;
const int kSpline = SEQUENCE_INTERPOLATION_SPLINE;

// Runs each case on a sequence of its own and checks the return value, the wrote flag and the
// value separately. Evaluate returns true whenever the track has keys, even when it writes
// nothing.
TEST_F(SequenceAssetTest, EvaluateFollowsTheModesAtEveryTime) {
  struct Case {
    const char* what;
    int trackMode;
    std::vector<SequenceKey> keys;
    float time;
    // False when no mode can be found for the segment; expected is then not looked at.
    bool wrote;
    float expected;
  };
  // The value rises by 2 per second, so linear at 0.5 gives 1 + 0.5 * 2 = 2. Outside the keys the
  // end values 1 and 5 hold.
  const std::vector<SequenceKey> three = {{0, Vector(1, 0, 0), kInherit}, {1, Vector(3, 0, 0), kInherit},
                                          {2, Vector(5, 0, 0), kInherit}};
  // A step keeps the earlier key's value up to and including the next key's time: 1 at time 1.0,
  // but 3 at 1.001. The mode comes from the key that starts the segment, so a linear first key on
  // a step track gives 2 halfway from 0 to 4. With two keys at time 1, the segment starts from the
  // later one: halfway from 6 to 8 is 7.
  const Case cases[] = {
      {"one key before", kLinear, {{1, Vector(7, 0, 0), kInherit}}, -3.0f, true, 7.0f},
      {"one key after", kLinear, {{1, Vector(7, 0, 0), kInherit}}, 30.0f, true, 7.0f},
      {"before the first key", kLinear, three, -1.0f, true, 1.0f},
      {"after the last key", kLinear, three, 9.0f, true, 5.0f},
      {"linear between", kLinear, three, 0.5f, true, 2.0f},
      {"linear at a key", kLinear, three, 1.0f, true, 3.0f},
      {"step at exactly a key", kStep, three, 1.0f, true, 1.0f},
      {"step just after a key", kStep, three, 1.001f, true, 3.0f},
      {"a key's own mode wins", kStep, {{0, Vector(0, 0, 0), kLinear}, {2, Vector(4, 0, 0), kInherit}}, 1.0f,
       true, 2.0f},
      {"inherited key on a linear track", kLinear, {{0, Vector(0, 0, 0), kInherit}, {2, Vector(4, 0, 0), kInherit}},
       0.5f, true, 1.0f},
      {"track and keys inherited", kInherit, three, 0.5f, false, 0.0f},
      {"keys at one time: the later one", kLinear,
       {{1, Vector(2, 0, 0), kInherit}, {1, Vector(6, 0, 0), kInherit}, {2, Vector(8, 0, 0), kInherit}}, 1.5f, true,
       7.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The case text makes the path unique. On a shared sequence MakeTrack would pile all the
    // tracks onto one entity.
    PropertySequenceAsset* sequence = NewSequence((std::string("/s/") + c.what).c_str());
    PropertyTrack* track = MakeTrack("opacity", c.trackMode, c.keys, sequence);
    ValueCell out[kMaxValueCells] = {};
    // Starts as true so that the inherited case shows Evaluate really clears it.
    bool wrote = true;
    EXPECT_TRUE(track->Evaluate(c.time, out, &wrote));
    EXPECT_EQ(c.wrote, wrote);
    if (c.wrote) {
      EXPECT_FLOAT_EQ(c.expected, GetCellFloat(out));
    }
  }
  // Without keys there is nothing at all.
  PropertyTrack* empty = MakeTrack("opacity", kLinear, {}, NewSequence("/s/empty"));
  // This call also leaves out the wrote pointer, which is optional.
  ValueCell out[kMaxValueCells] = {};
  EXPECT_FALSE(empty->Evaluate(0.0f, out));
}

// Computes the curve a second time from the Hermite basis, in double, and compares at both ends
// and in between. At time 2, u is 0.5 and the sum is 0.5 * 2 + 0.125 * 4 + 0.5 * 8 + 0.125 * 2 =
// 5.75.
TEST_F(SequenceAssetTest, SplinesAreHermiteSegmentsWithSlopesFromTheHandles) {
  PropertyTrack* track = MakeTrack("opacity", kSpline, {{1, Vector(2, 0, 0), kInherit}, {3, Vector(8, 0, 0), kInherit}});
  NumberKeyframe* a = static_cast<NumberKeyframe*>(track->keyframes[0]);
  NumberKeyframe* b = static_cast<NumberKeyframe*>(track->keyframes[1]);
  // A handle is an absolute point, not an offset from its key. From the key (1, 2) to (1.5, 3) the
  // slope is 1 / 0.5 = 2.
  a->out[0] = SequencePoint{1.5f, 3.0f};  // slope 2
  // From (2, 9) to the key (3, 8) the value falls by 1 in one second.
  b->in[0] = SequencePoint{2.0f, 9.0f};   // slope -1
  for (float time : {1.0f, 1.25f, 2.0f, 2.9f, 3.0f}) {
    // The segment runs from time 1 to 3, so u goes from 0 to 1 over 2 seconds.
    const double u = (time - 1.0) / 2.0;
    // The basis works in u, not in seconds, so each slope is multiplied by the segment's length of
    // 2.
    const double m0 = 2.0 * 2.0;
    const double m1 = -1.0 * 2.0;
    const double h00 = 2 * u * u * u - 3 * u * u + 1, h10 = u * u * u - 2 * u * u + u;
    const double h01 = -2 * u * u * u + 3 * u * u, h11 = u * u * u - u * u;
    const double expected = h00 * 2.0 + h10 * m0 + h01 * 8.0 + h11 * m1;
    ValueCell out[kMaxValueCells] = {};
    ASSERT_TRUE(track->Evaluate(time, out));
    EXPECT_NEAR(expected, GetCellFloat(out), 1e-5) << time;
  }
  // Handles left at their keys' times (the default) give flat ends, not a
  // division by zero.
  const float flat = EvaluateCubicSegment(0.5f, {0, 0}, {0, 0}, {1, 1}, {1, 1});
  // With both slopes 0 only the end values count, and halfway from 0 to 1 is 0.5.
  EXPECT_FLOAT_EQ(0.5f, flat);
  // The out handle lies straight above its key: a rise of 5 over no time. The result at the start
  // must still be the key's value, where an infinite slope times a zero weight would give NaN.
  EXPECT_FLOAT_EQ(0.0f, EvaluateCubicSegment(0.0f, {0, 0}, {0, 5}, {1, 5}, {1, 1}));
}

// Evaluates one track twice, first linear and then as a spline, to show that the components are
// blended independently.
TEST_F(SequenceAssetTest, VectorAndQuaternionTracksGiveThreeComponents) {
  for (const char* property : {"localPos", "localOrient"}) {
    SCOPED_TRACE(property);
    PropertySequenceAsset* sequence = NewSequence((std::string("/s/") + property).c_str());
    PropertyTrack* linear = MakeTrack(property, kLinear, {{0, Vector(0, 10, 20), kInherit}, {2, Vector(4, 30, 0), kInherit}},
                                      sequence);
    // The orientation track is keyed with three values as well, so both properties can share the
    // same keys and expectations.
    EXPECT_EQ(3, linear->components);
    ValueCell out[kMaxValueCells] = {};
    ASSERT_TRUE(linear->Evaluate(0.5f, out));
    // Time 0.5 is a quarter of the way: 0 + 1, 10 + 5 and 20 - 5.
    EXPECT_EQ(Vector(1, 15, 15), GetCellVector(out));
    // The keys inherit their mode, so changing the track alone turns the segment into a spline.
    linear->interpolation = kSpline;
    // Flat handles: the smooth step 3u^2 - 2u^3, per component.
    NumberKeyframe* a = static_cast<NumberKeyframe*>(linear->keyframes[0]);
    NumberKeyframe* b = static_cast<NumberKeyframe*>(linear->keyframes[1]);
    for (int c = 0; c < 3; ++c) {
      // The handle is moved in time but keeps its key's value, which gives slope 0. Component c
      // sits in the cell at value + c.
      a->out[c] = SequencePoint{0.5f, GetCellFloat(a->value + c)};
      b->in[c] = SequencePoint{1.5f, GetCellFloat(b->value + c)};
    }
    ValueCell smooth[kMaxValueCells] = {};
    ASSERT_TRUE(linear->Evaluate(0.5f, smooth));
    // u is 0.25, so s is 0.1875 - 0.03125 = 0.15625, and the expected values are 0.625, 13.125 and
    // 16.875.
    const float s = 3 * 0.0625f - 2 * 0.015625f;
    EXPECT_NEAR(4 * s, GetCellFloat(smooth), 1e-5f);
    EXPECT_NEAR(10 + 20 * s, GetCellFloat(smooth + 1), 1e-5f);
    EXPECT_NEAR(20 - 20 * s, GetCellFloat(smooth + 2), 1e-5f);
  }
}

// A negative duration is stored as 0. The second half writes through the property table and reads
// through the getter, so both must reach the same value.
TEST_F(SequenceAssetTest, TheDurationSetterStoresNoNegativeValue) {
  m_sequence->SetDuractionSec(-2.0f);
  EXPECT_EQ(0.0f, m_sequence->GetDurationSec());
  ValueCell cell = 0;
  SetCellFloat(&cell, 3.5f);
  m_sequence->SetProperty(GetPropertyId("duration"), &cell);
  EXPECT_EQ(3.5f, m_sequence->GetDurationSec());
}

// Resolving by name happens once: the first Resolve turns the reference into a path, whether or
// not it found a node. Later calls use that path and no longer look at the name.
TEST_F(SequenceAssetTest, ReferencesByThisByNameAndByPath) {
  FragmentNode* fragment = Make<FragmentNode>(FragmentNode::s_type);
  Node* player = Make<Node>(Node::s_type, fragment);
  Node* group = Make<Node>(Node::s_type, fragment);
  Node* statue = Make<Node>(Node::s_type, group);
  statue->SetName("Statue");

  SequenceEntityRef self;
  self.name = "_this_";
  // "_this_" stands for the node that is passed to Resolve.
  EXPECT_EQ(player, self.Resolve(player));

  SequenceEntityRef byName;
  byName.name = "STATUE";
  // The match ignores case, and the search covers the fragment rather than only the player's
  // children: the statue hangs below a sibling of the player.
  EXPECT_EQ(statue, byName.Resolve(player));
  EXPECT_EQ(SequenceEntityRef::KIND_PATH, byName.kind);
  EXPECT_STREQ("", byName.name.CStr());
  EXPECT_STREQ("Node", byName.typeName.CStr());
  // One id is enough although the statue is two levels below the fragment node, so the path does
  // not list the group in between.
  ASSERT_EQ(1, byName.idPath.Count());
  EXPECT_EQ(statue->GetLocalID(), byName.idPath[0]);
  // From now on by path: a renamed node is still found.
  statue->SetName("Moved");
  EXPECT_EQ(statue, byName.Resolve(player));

  SequenceEntityRef missing;
  missing.name = "Lamp";
  EXPECT_EQ(nullptr, missing.Resolve(player));
  // A failed search is remembered as a path without ids. That is why the lamp made below is not
  // found by this reference, although its name would now match.
  EXPECT_EQ(SequenceEntityRef::KIND_PATH, missing.kind);
  EXPECT_EQ(0, missing.idPath.Count());
  Node* lamp = Make<Node>(Node::s_type, fragment);
  lamp->SetName("Lamp");
  EXPECT_EQ(nullptr, missing.Resolve(player));

  // Without a fragment node above, a name finds nothing.
  Node* loose = Make<Node>(Node::s_type);
  SequenceEntityRef lost;
  lost.name = "Statue";
  EXPECT_EQ(nullptr, lost.Resolve(loose));
}

// A sheet reference is written as the texture's path, a '#' and the sheet's index. A bad index, a
// missing index and an unknown texture all resolve to null.
TEST_F(SequenceAssetTest, SheetReferencesNameATexturesSheetByIndex) {
  ASSERT_NE(nullptr, Texture::Register());
  Texture* texture = CastToTexture(m_assets->MakeAsset(Texture::s_type, "/textures/tex.bmp"));
  ASSERT_NE(nullptr, texture);
  Sheet* wet = texture->GetBook()->AddSheet("wet", false);
  // The book already had one sheet, so "wet" has index 1.
  ASSERT_EQ(2, texture->GetBook()->GetSheetCount());
  struct Case {
    const char* name;
    Entity* expected;
  };
  const Case cases[] = {{"/textures/tex.bmp#1", wet},
                        {"/textures/tex.bmp#0", texture->GetBook()->GetSheet(0)},
                        {"/textures/tex.bmp#9", nullptr},
                        {"/textures/tex.bmp#-1", nullptr},
                        {"/textures/tex.bmp", nullptr},
                        {"/textures/none.bmp#0", nullptr}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SequenceEntityRef ref;
    ref.typeName = "TextureSheet";
    ref.name = c.name;
    // The kind follows from typeName, not from the form of the name: the case without '#' is still
    // a sheet reference, and only resolving it fails.
    ref.DetermineKind();
    EXPECT_EQ(SequenceEntityRef::KIND_SHEET, ref.kind);
    // Sheets and assets are looked up without a starting node, so null is enough here.
    EXPECT_EQ(c.expected, ref.Resolve(nullptr));
  }
  // Asset types are looked up too: kind 2 finds the asset by name.
  SequenceEntityRef asset;
  asset.typeName = "Texture";
  asset.name = "/textures/tex.bmp";
  asset.DetermineKind();
  EXPECT_EQ(SequenceEntityRef::KIND_ASSET, asset.kind);
  EXPECT_EQ(texture, asset.Resolve(nullptr));
}

// Writes a sequence with a name reference, a path reference and three properties, reads it into a
// second asset and compares. The same body then serves for the byte order check and for the
// truncated reads.
TEST_F(SequenceAssetTest, TheDerivedBodyRoundTripsAndIsSwappedForX360) {
  m_sequence->SetDuractionSec(2.5f);
  m_sequence->SetLoopMode(4);
  PropertyTrack* opacity = MakeTrack("opacity", kSpline, {{0, Vector(1, 0, 0), kStep}, {2, Vector(0, 0, 0), kInherit}});
  static_cast<NumberKeyframe*>(opacity->keyframes[0])->out[0] = SequencePoint{0.5f, 0.25f};
  MakeTrack("localPos", kLinear, {{1, Vector(1, 2, 3), kInherit}});
  // Added after the MakeTrack calls, so it becomes entity track 1 and "_this_" stays at 0.
  SequenceEntityTrack* byPath = m_sequence->AddEntityTrack();
  byPath->ref.kind = SequenceEntityRef::KIND_PATH;
  byPath->ref.levelsUp = 1;
  byPath->ref.idPath.PushBack(7);
  byPath->ref.idPath.PushBack(9);
  byPath->ref.typeName = "PivotNode";
  m_sequence->AddPropertyTrack(byPath, "name")->AddKeyframe()->time = 0.5f;
  const std::string pc = Body(m_sequence, PLATFORM_PC);

  PropertySequenceAsset* copy = NewSequence("/sequences/copy.sequence");
  ASSERT_TRUE(ReadBody(copy, pc));
  EXPECT_EQ(2.5f, copy->GetDurationSec());
  EXPECT_EQ(4, copy->GetLoopMode());
  ASSERT_EQ(2, copy->GetEntityTrackCount());
  const SequenceEntityTrack* first = copy->GetEntityTrack(0);
  EXPECT_EQ(SequenceEntityRef::KIND_NAME, first->ref.kind);
  EXPECT_STREQ("_this_", first->ref.name.CStr());
  ASSERT_EQ(2, first->propertyTracks.Count());
  const PropertyTrack* readOpacity = first->propertyTracks[0];
  EXPECT_EQ(GetPropertyId("opacity"), readOpacity->propertyId);
  EXPECT_EQ(kSpline, readOpacity->interpolation);
  ASSERT_EQ(2, readOpacity->keyframes.Count());
  EXPECT_EQ(kStep, readOpacity->keyframes[0]->interpolation);
  EXPECT_EQ(0.25f, static_cast<NumberKeyframe*>(readOpacity->keyframes[0])->out[0].y);
  EXPECT_EQ(Vector(1, 2, 3), GetCellVector(first->propertyTracks[1]->keyframes[0]->value));
  const SequenceEntityTrack* second = copy->GetEntityTrack(1);
  EXPECT_EQ(SequenceEntityRef::KIND_PATH, second->ref.kind);
  EXPECT_EQ(1u, second->ref.levelsUp);
  // One level up followed by the ids 7 and 9.
  EXPECT_STREQ("../7/9", second->ref.GetPathText().CStr());
  EXPECT_EQ(0.5f, second->propertyTracks[0]->keyframes[0]->time);
  // Written again, the same bytes.
  EXPECT_EQ(pc, Body(copy, PLATFORM_PC));

  // X360: the same layout, every word big-endian; the texts stay bytes.
  const std::string x360 = Body(m_sequence, PLATFORM_X360);
  // Only the byte order may differ, so equal sizes let the words be compared offset by offset.
  ASSERT_EQ(pc.size(), x360.size());
  EXPECT_EQ(__builtin_bswap32(WordAt(pc, 0)), WordAt(x360, 0));
  EXPECT_EQ(__builtin_bswap32(WordAt(pc, 4)), WordAt(x360, 4));
  EXPECT_EQ(__builtin_bswap32(WordAt(pc, 12)), WordAt(x360, 12));  // the name's length
  EXPECT_EQ(0, std::memcmp(pc.data() + 16, x360.data() + 16, 7));  // "_this_" and its zero
  // A damaged body keeps what there was.
  for (size_t cut : {size_t(2), size_t(20), pc.size() - 3}) {
    // The cuts fall inside the first word, inside the "_this_" text that starts at byte 16, and
    // shortly before the end. The copy still holds its two entity tracks from the full read, so a
    // partly applied body would show.
    SCOPED_TRACE(cut);
    EXPECT_FALSE(ReadBody(copy, pc.substr(0, cut)));
    EXPECT_EQ(2, copy->GetEntityTrackCount());
  }
}

// A body can name properties that are not registered when it is read. The reader must step over
// such a track's keys exactly, or the track behind it would be read from the wrong place.
TEST_F(SequenceAssetTest, UnknownDerivedPropertiesAreSkippedWithAWarning) {
  // The properties have to be registered while the body is written; their names are spoiled
  // afterwards in the bytes.
  RegisterPropertySignature("sequenceTestGlow:number");
  RegisterPropertySignature("sequenceTestTint:vector");
  // A number spline and a vector track come before "opacity", so two different kinds of keys have
  // to be skipped.
  PropertyTrack* glow = MakeTrack("sequenceTestGlow", kSpline, {{0, Vector(1, 0, 0), kInherit}, {1, Vector(2, 0, 0), kInherit}});
  (void)glow;
  MakeTrack("sequenceTestTint", kLinear, {{0, Vector(1, 2, 3), kInherit}});
  MakeTrack("opacity", kLinear, {{0, Vector(0.5f, 0, 0), kInherit}});
  std::string body = Body(m_sequence, PLATFORM_PC);
  // Rename the two test properties to names nobody registered.
  // (Property names are kept in lower case.)
  for (const char* name : {"sequencetestglow", "sequencetesttint"}) {
    const size_t at = body.find(name);
    ASSERT_NE(std::string::npos, at);
    // Replacing a single letter keeps the text's length, so the stored lengths still fit.
    body[at] = 'X';
  }
  PropertySequenceAsset* copy = NewSequence("/sequences/copy.sequence");
  LogCapture log;
  ASSERT_TRUE(ReadBody(copy, body));
  ASSERT_EQ(1, copy->GetEntityTrackCount());
  ASSERT_EQ(1, copy->GetEntityTrack(0)->propertyTracks.Count());
  // The right value here shows that the reader was at the right position after both skipped
  // tracks.
  EXPECT_EQ(0.5f, GetCellFloat(copy->GetEntityTrack(0)->propertyTracks[0]->keyframes[0]->value));
  // One warning for each skipped track.
  ASSERT_EQ(2u, log.Warnings().size());
  EXPECT_EQ("InvalidSequenceProperty", log.Warnings()[0].identifier);
  EXPECT_EQ("PropertyTrack uses invalid property 'Xequencetestglow' on entity _this_", log.Warnings()[0].text);
}

// Saves a sequence, looks for pieces of the XML, reads the track element back and then feeds the
// track reader small documents of its own.
TEST_F(SequenceAssetTest, TheSequenceFileAndTheTrackReaders) {
  ScopedTempDir dir;
  m_sequence->SetDuractionSec(2.0f);
  m_sequence->SetLoopMode(1);
  PropertyTrack* opacity = MakeTrack("opacity", kSpline, {{0, Vector(1, 0, 0), kStep}, {2, Vector(0, 0, 0), kInherit}});
  SequenceEntityTrack* byPath = m_sequence->AddEntityTrack();
  byPath->ref.kind = SequenceEntityRef::KIND_PATH;
  byPath->ref.idPath.PushBack(12);
  byPath->ref.typeName = "Node";
  // Makes the temporary directory the root, so "/door.sequence" is saved there while fopen below
  // needs the full path.
  InitDirectoryRoots(dir.Path().c_str(), nullptr, nullptr, nullptr);
  const std::string path = "/door.sequence";
  m_sequence->SaveInfoFile(path.c_str());
  FILE* file = std::fopen((dir.Path() + path).c_str(), "rb");
  ASSERT_NE(nullptr, file);
  std::string text(4096, '\0');
  // Shrinks the text to what was read. At most 4096 bytes are looked at, so the expected pieces
  // must lie within them.
  text.resize(std::fread(&text[0], 1, text.size(), file));
  std::fclose(file);
  // Loop mode 1 is written as 'oneshot', and an entity without property tracks becomes an element
  // without children.
  for (const char* expected :
       {"<sequence duration='2.000000' loopmode='oneshot'>", "<entity name='_this_' type=''>",
        "<track property='opacity' interpolation='spline'>", "time='0.000000'", "interpolation='step'",
        "value='1.000000'", "in0.x='0.000000'", "out0.y='0.000000'", "<entity entitypath='./12' type='Node'/>"})
    EXPECT_NE(std::string::npos, text.find(expected)) << expected;
  // The second key inherits its mode: no attribute.
  EXPECT_EQ(text.find("interpolation='step'"), text.rfind("interpolation='step'"));

  // The track element read back into a new track.
  XmlDocument document;
  FileBuffer in(path.c_str(), kFileRead);
  ASSERT_TRUE(document.Read(in));
  // FindChild gives the first entity, which is "_this_" because MakeTrack ran before the path
  // entity was added.
  const XmlElement* trackElement = document.GetRoot()->FindChild("entity")->FindChild("track");
  ASSERT_NE(nullptr, trackElement);
  // Ties a free-standing track to a sequence; the warning checked at the end takes its path from
  // there.
  SequenceTrackOwner owner;
  owner.sequence = m_sequence;
  PropertyTrack read(&owner);
  ASSERT_TRUE(read.ReadXml(trackElement));
  EXPECT_EQ(kSpline, read.interpolation);
  ASSERT_EQ(2, read.keyframes.Count());
  EXPECT_EQ(kStep, read.keyframes[0]->interpolation);
  // The missing attribute comes back as the inherited mode.
  EXPECT_EQ(kInherit, read.keyframes[1]->interpolation);
  EXPECT_EQ(GetCellFloat(opacity->keyframes[0]->value), GetCellFloat(read.keyframes[0]->value));
  EXPECT_EQ(2.0f, read.keyframes[1]->time);

  // Refusals: a missing or unknown mode, an unknown property (warned), a key
  // without a value or time.
  struct Case {
    const char* xml;
    // The result of ReadXml. The key count is checked separately, since a refused key stays in the
    // track: a false result can go with one key.
    bool ok;
    int keys;
  };
  // Mode names are case-sensitive, so "Linear" is refused on a track. An unknown mode on a key is
  // tolerated, as are a lone in0.y and an unknown child element.
  const Case cases[] = {
      {"<track property=\"opacity\"/>", false, 0},
      {"<track property=\"opacity\" interpolation=\"Linear\"/>", false, 0},
      {"<track property=\"opacity\" interpolation=\"linear\"><key time=\"1\" value=\"0.5\" in0.y=\"2\"/><other/></track>",
       true, 1},
      {"<track property=\"opacity\" interpolation=\"linear\"><key value=\"0.5\"/></track>", false, 1},
      {"<track property=\"opacity\" interpolation=\"linear\"><key time=\"1\"/></track>", false, 1},
      {"<track property=\"opacity\" interpolation=\"linear\"><key time=\"1\" value=\"2\" interpolation=\"odd\"/></track>",
       true, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.xml);
    XmlDocument one;
    MemoryStreamBuffer stream(const_cast<char*>(c.xml), static_cast<uint32_t>(std::strlen(c.xml)), false);
    ASSERT_TRUE(one.Read(stream));
    PropertyTrack track(&owner);
    EXPECT_EQ(c.ok, track.ReadXml(one.GetRoot()));
    EXPECT_EQ(c.keys, track.keyframes.Count());
  }
  LogCapture log;
  XmlDocument unknown;
  const char xml[] = "<track property=\"noSuchSequenceProperty\" interpolation=\"step\"/>";
  // The size leaves out the closing zero, which is not part of the document.
  MemoryStreamBuffer stream(const_cast<char*>(xml), sizeof(xml) - 1, false);
  ASSERT_TRUE(unknown.Read(stream));
  PropertyTrack track(&owner);
  EXPECT_FALSE(track.ReadXml(unknown.GetRoot()));
  ASSERT_EQ(1u, log.Warnings().size());
  EXPECT_EQ("Sequencer", log.Warnings()[0].identifier);
  EXPECT_EQ("Sequence '/sequences/door.sequence' has track animating invalid property 'noSuchSequenceProperty'",
            log.Warnings()[0].text);
  // The root must not keep pointing at the temporary directory, which goes away when dir leaves
  // scope.
  ResetFileSystem();
}

}  // namespace
