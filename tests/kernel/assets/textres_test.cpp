// Text resources: the derived body written and read by the kind, lookups
// by index (narrowing, buffer sizes, out-of-range and negative indices),
// damaged counts and lengths, the memory size.
#include "kernel/assets/textres/textres.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "libs/adapter/memorystreambuffer.h"
#include "libs/adapter/nativestreamwriter.h"
#include "tests/kernel/assets/assetfixture.h"

namespace {

// The helpers form a round trip: Make builds a resource in memory, Body turns it into derived
// bytes, and Read feeds bytes, whole or damaged, back into a resource. No file is touched unless a
// test goes through the asset manager.
class TextResTest : public AssetFixture {
protected:
  // Entries keep the order of the list, so the position in the braces is the index the tests look
  // up later. The check inside is an EXPECT because a gtest ASSERT cannot be used in a function
  // that returns a value.
  TextRes* Make(const char* path, const std::vector<std::pair<std::string, std::string>>& entries) {
    TextRes* text = static_cast<TextRes*>(m_assets->MakeAsset(TextRes::s_type, path));
    for (const auto& entry : entries) EXPECT_TRUE(text->AddEntry(WideText(entry.first.c_str()).data(),
                                                                 WideText(entry.second.c_str()).data()));
    return text;
  }
  static std::string Body(TextRes* text, int platformKind = PLATFORM_PC) {
    MemoryStreamBuffer stream;
    NativeStreamWriter writer(platformKind, &stream);
    text->WriteDerived(writer, nullptr);
    return std::string(reinterpret_cast<const char*>(stream.GetData()), stream.GetSize());
  }
  // The string is taken by value so that the stream gets a writable buffer which outlives the
  // ReadDerived call. An empty string is passed as a null pointer with size 0.
  static bool Read(TextRes* text, std::string bytes) {
    MemoryStreamBuffer stream(bytes.empty() ? nullptr : &bytes[0], static_cast<uint32_t>(bytes.size()), false);
    return text->ReadDerived(stream);
  }
  // Each character is cut to its low byte, so this suits ASCII expectations only. A null pointer
  // gives an empty string.
  static std::string Wide(const uint16_t* text) {
    std::string out;
    for (int i = 0; text && text[i]; ++i) out += static_cast<char>(text[i]);
    return out;
  }
};

TEST_F(TextResTest, TheBodyIsACountAndCountedWideTexts) {
  TextRes* text = Make("/t.txt", {{"HELLO", "Hi"}, {"", "x"}});
  const std::string body = Body(text);
  // Counts are 32 bits, seen here as a low and a high half, and lengths include the terminator:
  // HELLO is 6 and the empty key is 1. The total is 22 units, or 44 bytes.
  const uint16_t expected[] = {2, 0, 6, 0, 'H', 'E', 'L', 'L', 'O', 0, 3, 0, 'H', 'i', 0,
                               1, 0, 0, 2, 0, 'x', 0};
  ASSERT_EQ(sizeof(expected), body.size());
  EXPECT_EQ(0, std::memcmp(expected, body.data(), body.size()));
  // Big endian for the consoles: counts and characters swapped.
  const std::string x360 = Body(text, PLATFORM_X360);
  ASSERT_EQ(body.size(), x360.size());
  // Bytes 0 to 3 hold the count and 4 to 7 the key length, so H fills bytes 8 and 9 with its high
  // byte first.
  EXPECT_EQ(0, x360[0]);
  EXPECT_EQ(2, x360[3]);
  EXPECT_EQ('H', x360[9]);
  EXPECT_EQ(0, x360[8]);
}

TEST_F(TextResTest, LoadsFromItsDerivedFileByName) {
  TextRes* source = Make("/text/menu.txt", {{"TITLE", "Velmar"}, {"QUIT", "Quit the game"}});
  ASSERT_TRUE(Manager().WriteDerived(source, PLATFORM_PC));
  // The source goes away before the load, so the entries checked below must come from the written
  // file.
  DeleteEntity(source);
  EXPECT_FALSE(ReadHostFile("/derived_pc/text/menu.textres_h_z").empty());
  TextRes* text = static_cast<TextRes*>(Manager().LoadSingleAsset(TextRes::s_type, "/text/menu.txt", true));
  ASSERT_TRUE(text->IsLoaded());
  ASSERT_EQ(2, text->GetEntryCount());
  EXPECT_STREQ("TITLE", text->GetKeyText(0).CStr());
  EXPECT_STREQ("Quit the game", text->GetNarrowText(1).CStr());
  // Without a file there is no placeholder: the resource stays unloaded.
  Asset* none = Manager().LoadSingleAsset(TextRes::s_type, "/text/none.txt", true);
  EXPECT_FALSE(none->IsLoaded());
  EXPECT_FALSE(none->IsMissing());
}

TEST_F(TextResTest, LookupsByIndex) {
  TextRes* text = Make("/t.txt", {{"KEY", "Hello"}});
  // A key character above 255 loses its high byte.
  const uint16_t wideKey[] = {0x0141, 'B', 0};
  const uint16_t wideText[] = {'w', 0x263A, 0};
  ASSERT_TRUE(text->AddEntry(wideKey, wideText));
  // The literal is split because \x41B would be read as one hexadecimal escape.
  EXPECT_STREQ("\x41" "B", text->GetKeyText(1).CStr());
  EXPECT_STREQ("w\x3A", text->GetNarrowText(1).CStr());
  // The resource has entries 0 and 1, so 2 is the first index past the end.
  for (int index : {-1, 2, 1000}) {
    EXPECT_STREQ("", text->GetKeyText(index).CStr()) << index;
    EXPECT_STREQ("", text->GetNarrowText(index).CStr()) << index;
    uint16_t out[4] = {'z', 'z', 'z', 'z'};
    text->GetText(index, out, 4);
    EXPECT_EQ(0, out[0]) << index;
    text->GetKey(index, out, 4);
    EXPECT_EQ(0, out[0]) << index;
  }
  struct Case {
    int32_t size;
    const char* expected;
  };
  // The size counts characters including the terminator: 5 leaves room for four letters, and 6 is
  // the first size that holds all of Hello.
  const Case cases[] = {{1, ""}, {2, "H"}, {5, "Hell"}, {6, "Hello"}, {64, "Hello"}};
  for (const Case& c : cases) {
    // Two extra elements filled with z follow the allowed size, so a terminator written one place
    // too far shows up at out[size].
    std::vector<uint16_t> out(static_cast<size_t>(c.size) + 2, 'z');
    text->GetText(0, out.data(), c.size);
    EXPECT_EQ(c.expected, Wide(out.data())) << c.size;
    EXPECT_EQ('z', out[static_cast<size_t>(c.size)]) << "nothing past the buffer";
  }
  uint16_t key[3];
  text->GetKey(0, key, 3);
  EXPECT_EQ("KE", Wide(key));
}

TEST_F(TextResTest, ACountOfZeroKeepsTheEntriesAndANewBodyReplacesThem) {
  TextRes* text = Make("/t.txt", {{"A", "alpha"}, {"B", "beta"}});
  const uint32_t zero = 0;
  EXPECT_TRUE(Read(text, std::string(reinterpret_cast<const char*>(&zero), 4)));
  EXPECT_EQ(2, text->GetEntryCount());
  const int32_t negative = -5;
  // The count is treated as signed: -5 succeeds and changes nothing, just like 0.
  EXPECT_TRUE(Read(text, std::string(reinterpret_cast<const char*>(&negative), 4)));
  EXPECT_EQ(2, text->GetEntryCount());
  TextRes* other = Make("/o.txt", {{"C", "gamma"}});
  EXPECT_TRUE(Read(text, Body(other)));
  ASSERT_EQ(1, text->GetEntryCount());
  EXPECT_STREQ("gamma", text->GetNarrowText(0).CStr());
}

TEST_F(TextResTest, DamagedCountsAndLengthsReadNothing) {
  TextRes* source = Make("/s.txt", {{"A", "alpha"}, {"B", "beta"}});
  const std::string body = Body(source);
  struct Damage {
    const char* name;
    size_t at;
    uint32_t word;
    size_t keep;  // bytes kept (0: all)
  };
  // In this body the count is at byte 0, the first key length at 4, the key A with its terminator
  // at 8, and the first text length at 12. The last two cases write the correct count 2 again, so
  // only the cut does damage.
  const Damage damages[] = {
      {"count beyond the data", 0, 0x00FFFFFF, 0},
      {"huge count", 0, 0x7FFFFFFF, 0},
      {"key length beyond the data", 4, 0x40000000, 0},
      {"text length beyond the data", 12, 1000, 0},
      {"cut inside the second entry", 0, 2, body.size() - 3},
      {"nothing after the count", 0, 2, 4},
  };
  for (const Damage& d : damages) {
    std::string bytes = body;
    std::memcpy(&bytes[d.at], &d.word, 4);
    if (d.keep) bytes.resize(d.keep);
    TextRes* text = Make("/t.txt", {{"OLD", "kept"}});
    EXPECT_FALSE(Read(text, bytes)) << d.name;
    ASSERT_EQ(1, text->GetEntryCount()) << d.name;
    // The old entry must survive even when the first new entry was readable, as in the cut second
    // entry. A reader that replaced entries while still parsing would fail here.
    EXPECT_STREQ("kept", text->GetNarrowText(0).CStr()) << d.name;
    DeleteEntity(text);
  }
}

TEST_F(TextResTest, MemorySizeCountsTheObjectAndTheCharacters) {
  TextRes* text = Make("/t.txt", {{"AB", "cde"}, {"", ""}});
  // Each entry costs 12 bytes plus two per character, without terminators: AB and cde make 5
  // characters, and the empty entry adds just its 12.
  EXPECT_EQ(static_cast<int32_t>(sizeof(TextRes)) + 12 + 2 * 5 + 12, text->GetObjectMemorySize());
  EXPECT_EQ(0, text->GetDataMemorySize());
  // Sources are made into derived data elsewhere: loading one reads nothing.
  MemoryStreamBuffer source;
  EXPECT_TRUE(text->LoadSource(source));
  EXPECT_EQ(2, text->GetEntryCount());
}

}  // namespace
