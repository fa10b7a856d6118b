// The asset system seen through the seams of the layers below it: the
// stream manager's operations, the load blocks' header assets and block
// version, entity display names and paths, the text slots' resources and
// the builtin "GetAsset".
#include <gtest/gtest.h>

#include <string>

#include "kernel/assets/assetmanager.h"
#include "kernel/assets/textres/textres.h"
#include "kernel/scenegraph/assetblockloader.h"
#include "kernel/scenegraph/sceneassets.h"
#include "kernel/script/builtin/builtinmodule.h"
#include "kernel/script/entity/nodeservices.h"
#include "kernel/script/interface/datatyperegistry.h"
#include "kernel/script/interface/messageid.h"
#include "kernel/streaming/streamassets.h"
#include "kernel/streaming/streamblock.h"
#include "libs/adapter/memorystreambuffer.h"
#include "libs/adapter/nativestreamwriter.h"
#include "libs/toolbox/crc32.h"
#include "tests/kernel/assets/assetfixture.h"

namespace {

// The test kind carries stream data, so that the prestream, read and poststream steps have
// something to fill. SetUp registers it again for each test, after the base fixture has made the
// manager.
class AssetServicesTest : public AssetFixture {
protected:
  void SetUp() override {
    AssetFixture::SetUp();
    RecordingKindOptions options;
    options.hasStreamData = true;
    m_kind = m_assets->AddRecordingKind("servicekind", options);
  }
  AssetType* m_kind = nullptr;
};

TEST_F(AssetServicesTest, TheManagerInstallsAndRemovesItsServices) {
  EXPECT_NE(nullptr, GetStreamAssets());
  EXPECT_NE(nullptr, GetBlockHeaderAssets());
  EXPECT_NE(nullptr, GetSceneTextResources());
  EXPECT_NE(nullptr, GetAssetServices());
  EXPECT_NE(nullptr, GetBuiltinServices().findAsset);
  // Resetting m_assets takes the manager down and with it the five seams checked above, so nothing
  // after this line may go through Manager() or a service pointer fetched earlier.
  m_assets.reset();
  EXPECT_EQ(nullptr, GetStreamAssets());
  EXPECT_EQ(nullptr, GetBlockHeaderAssets());
  EXPECT_EQ(nullptr, GetSceneTextResources());
  EXPECT_EQ(nullptr, GetAssetServices());
  EXPECT_EQ(nullptr, GetBuiltinServices().findAsset);
}

TEST_F(AssetServicesTest, StreamAssetsAreTheManagersStreamDataSteps) {
  StreamAssets* stream = GetStreamAssets();
  Asset* asset = m_assets->MakeAsset(m_kind, "/tex/rock.rec");
  EXPECT_EQ(asset, stream->FindAsset("/TEX/rock.rec", m_kind));
  EXPECT_EQ(nullptr, stream->FindAsset("/tex/rock.rec", TextRes::s_type));
  // "number" is a data type but no asset kind; such a type gives null just as a kind that does not
  // match does.
  EXPECT_EQ(nullptr, stream->FindAsset("/tex/rock.rec", FindDataTypeByName("number")));
  EXPECT_STREQ("/data/tex/rock.rec", stream->GetFullFilePath(asset).CStr());
  // This is the only counted reference to the asset, so the ReleaseAssetRef at the end of the test
  // deletes it.
  stream->AddAssetRef(asset);
  EXPECT_EQ(1u, asset->GetRefCount());
  // Prestream, read, poststream and unload of a block without a memory slot.
  std::string bytes = std::string("\x04\0\0\0rock", 8);
  // The eight bytes are a little-endian 4 followed by the four characters "rock". The string is
  // built with an explicit length because its zero bytes would otherwise end it after the first
  // character.
  MemoryStreamBuffer file(&bytes[0], static_cast<uint32_t>(bytes.size()), false);
  // One descriptor goes through all three steps: PreStream fills it, and Read and PostStream must
  // be given the same one.
  uintptr_t descriptor = 0;
  stream->PreStream(asset, &descriptor);
  EXPECT_NE(0u, descriptor);
  EXPECT_TRUE(asset->IsStreamDataRequested());
  stream->Read(file, asset, &descriptor, 8);
  // Reading the bytes is not enough: the asset counts as loaded only once PostStream has taken
  // them over.
  EXPECT_FALSE(stream->IsLoaded(asset));
  stream->PostStream(asset, &descriptor, 1, true);
  EXPECT_TRUE(stream->IsLoaded(asset));
  EXPECT_EQ("rock", static_cast<RecordingAsset*>(asset)->ActiveStreamBytes());
  stream->Unload(asset, kNoMemorySlot, 1);
  EXPECT_FALSE(stream->IsLoaded(asset));
  // LoadNow: all three at once from the file's position.
  file.Seek(0);
  stream->LoadNow(file, asset);
  EXPECT_TRUE(stream->IsLoaded(asset));
  EXPECT_FALSE(stream->IsMissing(asset));
  stream->ReleaseAssetRef(asset);
  EXPECT_EQ(nullptr, Manager().FindAsset("/tex/rock.rec", m_kind)) << "the record's reference was the last";
}

TEST_F(AssetServicesTest, HeaderAssetsAreMadeOrResetAndReadUnderTheSuspender) {
  BlockHeaderAssets* blocks = GetBlockHeaderAssets();
  // Neither an id without a registered type nor the id of a type that is no asset kind makes an
  // asset. The second id is the case-blind CRC of the type's name.
  EXPECT_EQ(nullptr, blocks->PrepareAsset(0x12345678u, "/x.rec"));
  EXPECT_EQ(nullptr, blocks->PrepareAsset(Crc32NoCase("number"), "/x.rec"));
  Entity* made = blocks->PrepareAsset(m_kind->GetTypeId(), "/blk/wall.rec");
  ASSERT_NE(nullptr, made);
  Asset* asset = CastToAsset(made);
  EXPECT_EQ(asset, Manager().FindAsset("/blk/wall.rec", m_kind));
  // The body as the kind writes it (no compression for this kind).
  static_cast<RecordingAsset*>(asset)->m_payload = "wall pixels";
  MemoryStreamBuffer body;
  NativeStreamWriter writer(PLATFORM_PC, &body);
  // Called on the asset itself, this writes the body alone, without the version and source CRC
  // words that begin a derived file. ReadDerivedData expects its stream to start at the body.
  asset->WriteDerived(writer, nullptr);
  // With the payload emptied, the text compared below can only come from the read.
  static_cast<RecordingAsset*>(asset)->m_payload.clear();
  body.SeekToStart();
  ASSERT_TRUE(blocks->ReadDerivedData(asset, body, static_cast<int32_t>(body.GetSize())));
  EXPECT_EQ("wall pixels", static_cast<RecordingAsset*>(asset)->m_payload);
  EXPECT_EQ(1, asset->GetSourceStamp());
  // The recording asset notes how the release switch stood while its body was read: off through
  // ReadDerivedData, which turns it on again afterwards, and on through ReadDerivedBody, which
  // leaves it alone.
  EXPECT_FALSE(static_cast<RecordingAsset*>(asset)->m_releaseSwitchAtRead) << "read under the release suspender";
  EXPECT_TRUE(Manager().GetReleaseUnreferenced());
  body.SeekToStart();
  ASSERT_TRUE(Manager().ReadDerivedBody(asset, body, static_cast<int32_t>(body.GetSize())));
  EXPECT_TRUE(static_cast<RecordingAsset*>(asset)->m_releaseSwitchAtRead) << "the body reader alone keeps the switch";
  // A second block with the same asset replaces it in place.
  Entity* user = m_kit->CreateNativeEntity("Entity");
  // Two references and a user are set up first, to show that the reset in place carries them over
  // while the loaded state goes.
  asset->AddRef(2);
  asset->AddUser(user);
  EXPECT_EQ(made, blocks->PrepareAsset(m_kind->GetTypeId(), "/BLK/wall.rec"));
  EXPECT_FALSE(asset->IsLoaded());
  EXPECT_EQ(2u, asset->GetRefCount());
  EXPECT_EQ(1, asset->GetUserCount());
  // A body that does not read fails the block and leaves a fresh asset.
  std::string cut(reinterpret_cast<const char*>(body.GetData()), body.GetSize() - 3);
  // Three bytes short, the body breaks off inside the payload, at "wall pix".
  MemoryStreamBuffer damaged(&cut[0], static_cast<uint32_t>(cut.size()), false);
  EXPECT_FALSE(blocks->ReadDerivedData(asset, damaged, static_cast<int32_t>(cut.size())));
  EXPECT_FALSE(asset->IsLoaded());
  EXPECT_EQ(2u, asset->GetRefCount());
  asset->RemoveUser(user);
  // Between the brackets of a loader update nothing is deleted at 0.
  blocks->BeginBlockUpdate();
  // Updates nest: two begins need two ends, and only the outer end turns the release switch on
  // again.
  blocks->BeginBlockUpdate();
  EXPECT_FALSE(Manager().GetReleaseUnreferenced());
  asset->Release();
  // The count goes from 2 to 0 here. With the switch off the asset stays in the index, so the
  // lookup below still finds it.
  asset->Release();
  blocks->EndBlockUpdate();
  EXPECT_FALSE(Manager().GetReleaseUnreferenced()) << "still inside the outer update";
  EXPECT_EQ(asset, Manager().FindAsset("/blk/wall.rec", m_kind));
  blocks->EndBlockUpdate();
  EXPECT_TRUE(Manager().GetReleaseUnreferenced());
}

TEST_F(AssetServicesTest, TheBlockVersionCountsTheKindsVersions) {
  // "6", then per engine asset type other than "Asset" by ascending type id
  // its version + 0x70000; types registered in a test are no engine types,
  // so mark the two of this test as such.
  TextRes::s_type->SetEngineType(true);
  m_kind->SetEngineType(true);
  // The base type is marked too, so that a version which failed to leave "Asset" out would differ
  // from the expected one.
  Asset::s_type->SetEngineType(true);
  Crc32 crc;
  crc.AddString("6");
  // The CRC depends on the order of its input, and which of the two type ids is lower is not fixed
  // here, so the order is taken from the ids themselves.
  const bool textFirst = TextRes::s_type->GetTypeId() < m_kind->GetTypeId();
  // The versions go in as decimal text: 0x70000 is 458752, and version 3 makes it 458755.
  const char* texts[2] = {"458752", "458755"};  // textres 0, the recording kind 3
  crc.AddString(texts[textFirst ? 0 : 1]);
  crc.AddString(texts[textFirst ? 1 : 0]);
  EXPECT_EQ(crc.GetValue(), GetAssetBlockVersion(false));
}

TEST_F(AssetServicesTest, EntitiesSeeAssetPathsAndTheDataRoot) {
  AssetServices* services = GetAssetServices();
  Asset* asset = m_assets->MakeAsset(m_kind, "/models/crate.rec");
  EXPECT_STREQ("/models/crate.rec", services->GetAssetPath(asset).CStr());
  Entity* plain = m_kit->CreateNativeEntity("Entity");
  EXPECT_STREQ("", services->GetAssetPath(plain).CStr());
  EXPECT_STREQ("/data", services->GetSourceDataRoot().CStr());
  EXPECT_FALSE(services->IsTextureAnimationOrPivotBook(asset));
  // A recording kind registered under the name "Texture" is enough to turn the answer true, though
  // it has nothing else of a texture.
  AssetType* texture = m_assets->AddRecordingKind("Texture", RecordingKindOptions());
  EXPECT_TRUE(services->IsTextureAnimationOrPivotBook(m_assets->MakeAsset(texture, "/t.rec")));
  // The display name of a user falls back to the asset's base name.
  plain->AddUsedAsset(asset);
  // The folder and the extension are dropped from "/models/crate.rec", and the entity's own type
  // follows in angle brackets.
  EXPECT_STREQ("crate <Entity>", plain->GetDisplayName(true).CStr());
  plain->RemoveUsedAsset(asset);
}

// The builtin takes the type's name and then the path. An unknown type name, a type that is no
// asset kind and a path without an asset all give null, and unlike LoadSingleAsset a miss
// registers nothing.
TEST_F(AssetServicesTest, GetAssetFindsRegisteredAssetsOnly) {
  Entity* (*find)(const char*, const char*) = GetBuiltinServices().findAsset;
  Asset* asset = m_assets->MakeAsset(TextRes::s_type, "/text/a.txt");
  EXPECT_EQ(asset, find("textres", "/TEXT/a.txt"));
  EXPECT_EQ(nullptr, find("textres", "/text/b.txt"));
  EXPECT_EQ(nullptr, find("nosuchtype", "/text/a.txt"));
  EXPECT_EQ(nullptr, find("number", "/text/a.txt"));
  EXPECT_EQ(nullptr, Manager().FindAsset("/text/b.txt", TextRes::s_type)) << "nothing was loaded";
}

TEST_F(AssetServicesTest, TextSlotsGetTextResourcesWithTheirPieces) {
  TextRes* source = static_cast<TextRes*>(m_assets->MakeAsset(TextRes::s_type, "/text/s.txt"));
  source->AddEntry(WideText("GREETING").data(), WideText("Hello there").data());
  ASSERT_TRUE(Manager().WriteDerived(source, PLATFORM_PC));
  // With the source asset gone, Acquire has to load the text from the derived file just written.
  DeleteEntity(source);
  SceneTextResources* texts = GetSceneTextResources();
  Entity* slot = m_kit->CreateNativeEntity("Entity");
  EXPECT_EQ(nullptr, texts->Acquire("", slot));
  TextResource* resource = texts->Acquire("/text/s.txt", slot);
  ASSERT_NE(nullptr, resource);
  EXPECT_STREQ("/text/s.txt", texts->GetName(resource));
  EXPECT_EQ(1, texts->GetPieceCount(resource));
  EXPECT_STREQ("GREETING", texts->GetPieceIdentifier(resource, 0));
  EXPECT_STREQ("Hello there", texts->GetPieceText(resource, 0));
  // An index past the last piece gives an empty text, not null.
  EXPECT_STREQ("", texts->GetPieceText(resource, 1));
  uint16_t wide[6];
  // The size counts 16-bit units including the terminator: of the 11 characters of "Hello there",
  // six units hold "Hello" and the closing zero.
  texts->CopyPieceTextWide(resource, 0, wide, 6);
  EXPECT_EQ('o', wide[4]);
  EXPECT_EQ(0, wide[5]);
  Asset* asset = Manager().FindAsset("/text/s.txt", TextRes::s_type);
  EXPECT_EQ(1u, asset->GetRefCount());
  EXPECT_EQ(slot, asset->GetUser(0).entity);
  // Acquire took the one reference and recorded the slot as user. Giving it back deletes the
  // asset, so the resource pointer must not be used after this.
  texts->Release(resource, slot);
  EXPECT_EQ(nullptr, Manager().FindAsset("/text/s.txt", TextRes::s_type));
}

}  // namespace
