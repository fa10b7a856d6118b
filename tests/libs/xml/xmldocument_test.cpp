#include "libs/xml/xmldocument.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "libs/adapter/memorystreambuffer.h"
#include "libs/adapter/stringbuffer.h"
#include "libs/adapter/win32/filebuffer_win32.h"
#include "libs/adapter/win32/filesystem.h"
#include "libs/memory/memorymanager.h"
#include "libs/memory/suballocator.h"
#include "tests/support/logcapture.h"
#include "tests/support/tempdir.h"

namespace {

const std::string kHeader =
    "<?xml version=\"1.0\" ?>\n"
    "<?useEmptyTagHack false?>\n"
    "<!-- Written by the Velmar Engine. -->\n";

std::string WriteToText(const XmlDocument& document) {
  StringBuffer out(nullptr);
  EXPECT_TRUE(document.Write(out));
  return out.GetText().CStr();
}

bool ReadText(XmlDocument& document, const std::string& text) {
  StringBuffer in(text.c_str());
  return document.Read(in);
}

std::string TextOf(const XmlElement* element) { return element ? element->GetText() : "<missing>"; }

std::string AttributeOf(const XmlElement* element, const char* name) {
  const char* value = element ? element->GetAttributeValue(name) : nullptr;
  return value ? value : "<missing>";
}

// ------------------------------------------------------------------ writing

TEST(XmlWriteTest, HeaderTabsAndSingleQuotes) {
  XmlDocument document;
  XmlElement* root = document.GetRoot();
  root->SetName("scene");
  root->SetAttributeInt("version", 3);
  root->AddChild("node")->SetText("abc");
  EXPECT_EQ(kHeader +
                "<scene version='3'>\n"
                "\t<node>\n"
                "\t\tabc\n"
                "\t</node>\n"
                "</scene>\n",
            WriteToText(document));

  document.SetWriteHeader(false);
  document.SetWriteDoubleQuotes(true);
  root->AddChild("empty");
  EXPECT_EQ(
      "<scene version=\"3\">\n"
      "\t<node>\n"
      "\t\tabc\n"
      "\t</node>\n"
      "\t<empty/>\n"
      "</scene>\n",
      WriteToText(document));
}

// Escapes in names, attribute values and texts, and texts longer than the
// writer's output buffer, come out whole and in order.
TEST(XmlWriteTest, EscapesAndLongTextsAcrossTheOutputBuffer) {
  XmlDocument document;
  document.SetWriteHeader(false);
  XmlElement* root = document.GetRoot();
  root->SetName("r<&>");
  std::string longText;
  for (int i = 0; i < 6000; ++i) longText += "a&b<" + std::to_string(i) + ">";
  root->SetText(longText.c_str());
  XmlElement* child = root->AddChild("c");
  ASSERT_TRUE(child->SetAttribute("ns:key(1)", "it's \"q\" <&>\n\r\tend"));
  std::string escapedText;
  for (int i = 0; i < 6000; ++i) escapedText += "a&amp;b&lt;" + std::to_string(i) + "&gt;";
  EXPECT_EQ("<r&lt;&amp;&gt;>\n\t" + escapedText +
                "\n\t<c ns--key_-1-_='it&apos;s &quot;q&quot; &lt;&amp;&gt;&#xA;&#xD;&#x9;end'/>\n</r&lt;&amp;&gt;>\n",
            WriteToText(document));
}

TEST(XmlWriteTest, AttributesKeepTheOrderOfFirstSetting) {
  XmlDocument document;
  document.SetWriteHeader(false);
  XmlElement* root = document.GetRoot();
  root->SetName("e");
  root->SetAttribute("zeta", "1");
  root->SetAttribute("alpha", "2");
  root->SetAttribute("mid", "3");
  root->SetAttribute("zeta", "4");
  EXPECT_EQ(3, root->GetAttributeCount());
  EXPECT_EQ("<e zeta='4' alpha='2' mid='3'/>\n", WriteToText(document));

  Str name("unchanged");
  Str value("unchanged");
  ASSERT_TRUE(root->GetAttributeByIndex(1, name, value));
  EXPECT_STREQ("alpha", name.CStr());
  EXPECT_STREQ("2", value.CStr());
  // Out of range: refused, outputs untouched.
  EXPECT_FALSE(root->GetAttributeByIndex(3, name, value));
  EXPECT_FALSE(root->GetAttributeByIndex(-1, name, value));
  EXPECT_STREQ("alpha", name.CStr());
}

// " a='<value>'" is 5 + value length characters; 80 stays on one line, 81
// breaks the tag into one attribute per line.
TEST(XmlWriteTest, LongAttributeRule) {
  XmlDocument document;
  document.SetWriteHeader(false);
  XmlElement* root = document.GetRoot();
  root->SetName("r");
  XmlElement* fits = root->AddChild("e");
  fits->SetAttribute("a", std::string(70, 'x').c_str());
  fits->SetAttribute("b", "");
  XmlElement* breaks = root->AddChild("e");
  breaks->SetAttribute("a", std::string(71, 'y').c_str());
  breaks->SetAttribute("b", "");
  XmlElement* withText = root->AddChild("t");
  withText->SetLongAttributes(true);
  withText->SetAttribute("k", "v");
  withText->SetText("body");

  EXPECT_EQ("<r>\n"
            "\t<e a='" + std::string(70, 'x') + "' b=''/>\n"
            "\t<e\n"
            "\t\ta='" + std::string(71, 'y') + "'\n"
            "\t\tb=''\n"
            "\t/>\n"
            "\t<t\n"
            "\t\tk='v'>\n"
            "\t\tbody\n"
            "\t</t>\n"
            "</r>\n",
            WriteToText(document));
}

TEST(XmlWriteTest, EmptyTagForm) {
  XmlDocument document;
  document.SetWriteEmptyTagForm(true);
  XmlElement* root = document.GetRoot();
  root->SetName("r");
  root->AddChild("a")->SetText("abc");
  root->AddChild("lines")->SetText("one\ntwo");
  XmlElement* withAttribute = root->AddChild("b");
  withAttribute->SetAttribute("k", "v");
  withAttribute->SetText("t");
  EXPECT_EQ(
      "<?xml version=\"1.0\" ?>\n"
      "<?useEmptyTagHack true?>\n"
      "<!-- Written by the Velmar Engine. -->\n"
      "<r>\n"
      "\t<a/> abc\n"
      "\t<lines>\n"
      "\t\tone\ntwo\n"
      "\t</lines>\n"
      "\t<b k='v'>\n"
      "\t\tt\n"
      "\t</b>\n"
      "</r>\n",
      WriteToText(document));

  // What the compact form wrote reads back as the same tree.
  XmlDocument copy;
  ASSERT_TRUE(ReadText(copy, WriteToText(document)));
  EXPECT_EQ("abc", TextOf(copy.GetRoot()->FindChild("a")));
  EXPECT_EQ("one\ntwo", TextOf(copy.GetRoot()->FindChild("lines")));
  EXPECT_EQ("t", TextOf(copy.GetRoot()->FindChild("b")));
  EXPECT_EQ("", TextOf(copy.GetRoot()));
}

// ----------------------------------------------------------------- escaping

TEST(XmlEscapeTest, TextFunctions) {
  EXPECT_STREQ("a&amp;lt;&lt;b&gt;", XmlEscape("a&lt;<b>", 0).CStr());
  EXPECT_STREQ("it's \"q\"", XmlEscape("it's \"q\"", 0).CStr());
  EXPECT_STREQ("it&apos;s &quot;q&quot; &amp;", XmlEscape("it's \"q\" &", 1).CStr());
  EXPECT_STREQ("a&#xA;b&#xA;", XmlEscapeNewlines("a\nb\n").CStr());
  EXPECT_STREQ("", XmlEscape(nullptr, 0).CStr());
}

TEST(XmlEscapeTest, AttributeValuesAndNamesRoundTrip) {
  struct Case {
    const char* value;
    const char* written;  // between the quotes
  };
  const Case cases[] = {
      {"a<b", "a&lt;b"},
      {"it's", "it&apos;s"},
      {"say \"hi\" & go", "say &quot;hi&quot; &amp; go"},
      {"line1\nline2", "line1&#xA;line2"},
      // Tabs and carriage returns would come back as spaces if written raw.
      {"tab\there", "tab&#x9;here"},
      {"cr\r\nlf", "cr&#xD;&#xA;lf"},
      {"  padded  ", "  padded  "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    XmlDocument document;
    document.SetWriteHeader(false);
    document.GetRoot()->SetName("e");
    document.GetRoot()->SetAttribute("Play(number):truth", c.value);
    const std::string text = WriteToText(document);
    EXPECT_EQ(std::string("<e Play_-number-_--truth='") + c.written + "'/>\n", text);

    XmlDocument copy;
    ASSERT_TRUE(ReadText(copy, text));
    EXPECT_EQ(c.value, AttributeOf(copy.GetRoot(), "Play(number):truth"));
  }
}

// Every attribute name the reader gives survives a write and a read: the
// name escape's pairs are kept apart from the name's own '-' and '_', and a
// leading ':' stays as it is rather than begin the name with '-'.
TEST(XmlEscapeTest, EveryAttributeNameReadSurvivesAWriteAndARead) {
  struct Case {
    const char* inFile;   // the name in the document read first
    const char* read;     // the name the reader gives
    const char* written;  // how the writer puts it
  };
  const Case cases[] = {
      {"Play_-number-_--truth", "Play(number):truth", "Play_-number-_--truth"},
      {"plain-name_here", "plain-name_here", "plain-name_here"},
      {":lead", ":lead", ":lead"},
      {"a-:b", "a-:b", "a-:b"},
      {"a_:b", "a_:b", "a_:b"},
      {"a__-b", "a_(b", "a__-b"},
      {"x---y", "x:-y", "x---y"},
      {"a:-_", "a:)", "a---_"},
      {"a_--b", "a(-b", "a_--b"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.inFile);
    XmlDocument first;
    ASSERT_TRUE(ReadText(first, std::string("<e ") + c.inFile + "='v'/>"));
    const char* name = nullptr;
    const char* value = nullptr;
    ASSERT_TRUE(first.GetRoot()->GetAttributeByIndex(0, &name, &value));
    EXPECT_STREQ(c.read, name);
    first.SetWriteHeader(false);
    const std::string text = WriteToText(first);
    EXPECT_EQ(std::string("<e ") + c.written + "='v'/>\n", text);
    XmlDocument second;
    ASSERT_TRUE(ReadText(second, text));
    EXPECT_EQ("v", AttributeOf(second.GetRoot(), c.read));
  }
}

TEST(XmlEscapeTest, ElementTextRoundTrips) {
  struct Case {
    const char* text;
    const char* written;
  };
  const Case cases[] = {
      {"if a<b && c>d", "\tif a&lt;b &amp;&amp; c&gt;d\n"},
      // A raw carriage return would come back as a newline.
      {"one\rtwo\r\nthree", "\tone&#xD;two&#xD;\nthree\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    XmlDocument document;
    document.GetRoot()->SetName("e");
    document.GetRoot()->SetText(c.text);
    const std::string text = WriteToText(document);
    EXPECT_NE(std::string::npos, text.find(c.written));
    XmlDocument copy;
    ASSERT_TRUE(ReadText(copy, text));
    EXPECT_EQ(c.text, TextOf(copy.GetRoot()));
  }
}

// ------------------------------------------------------------------ reading

TEST(XmlReadTest, TreeTextsAndLineNumbers) {
  XmlDocument document;
  ASSERT_TRUE(ReadText(document,
                       "<?xml version=\"1.0\"?>\n"
                       "<scene version='3'>\n"
                       "\t<node name='a'>\n"
                       "\ttext\n"
                       "\t</node>\n"
                       "\t<node name='b'/>\n"
                       "</scene>\n"));
  XmlElement* root = document.GetRoot();
  EXPECT_STREQ("scene", root->GetName());
  EXPECT_EQ(2, root->GetLine());
  EXPECT_EQ("3", AttributeOf(root, "version"));
  ASSERT_EQ(2, root->GetChildCount());
  EXPECT_EQ("text", TextOf(root->GetChild(0)));
  EXPECT_EQ(3, root->GetChild(0)->GetLine());
  EXPECT_EQ("b", AttributeOf(root->GetChild(1), "name"));
  EXPECT_EQ(6, root->GetChild(1)->GetLine());
  EXPECT_EQ("", TextOf(root));
  EXPECT_EQ(-1, root->AddChild("new")->GetLine());
}

// Text after a self-closing tag belongs to it unless the document switches
// the hack off.
TEST(XmlReadTest, EmptyTagHackOnRead) {
  const std::string body = "<p><a/>first<b/> second <c></c>third</p>";
  {
    XmlDocument document;
    ASSERT_TRUE(ReadText(document, body));
    XmlElement* root = document.GetRoot();
    EXPECT_EQ("first", TextOf(root->FindChild("a")));
    EXPECT_EQ("second", TextOf(root->FindChild("b")));
    EXPECT_EQ("", TextOf(root->FindChild("c")));
    EXPECT_EQ("third", TextOf(root));
  }
  {
    XmlDocument document;
    ASSERT_TRUE(ReadText(document, "<?useEmptyTagHack true?>" + body));
    EXPECT_EQ("first", TextOf(document.GetRoot()->FindChild("a")));
  }
  {
    XmlDocument document;
    ASSERT_TRUE(ReadText(document, "<?useEmptyTagHack false?>\n" + body));
    XmlElement* root = document.GetRoot();
    EXPECT_FALSE(document.UsesEmptyTagHackOnRead());
    EXPECT_EQ("", TextOf(root->FindChild("a")));
    EXPECT_EQ("", TextOf(root->FindChild("b")));
    EXPECT_EQ("first second third", TextOf(root));
  }
  {
    // The switch takes effect where the instruction stands, either way.
    XmlDocument document;
    ASSERT_TRUE(ReadText(document, "<p><a/>one<?useEmptyTagHack false?><b/>two<?useEmptyTagHack true?><c/>three</p>"));
    XmlElement* root = document.GetRoot();
    EXPECT_EQ("one", TextOf(root->FindChild("a")));
    EXPECT_EQ("", TextOf(root->FindChild("b")));
    EXPECT_EQ("three", TextOf(root->FindChild("c")));
    EXPECT_EQ("two", TextOf(root));
  }
  {
    // A document that read the switch off reads the next stream with it off.
    XmlDocument document;
    ASSERT_TRUE(ReadText(document, "<?useEmptyTagHack false?><p/>"));
    ASSERT_TRUE(ReadText(document, "<p><a/>after</p>"));
    EXPECT_EQ("", TextOf(document.GetRoot()->FindChild("a")));
    EXPECT_EQ("after", TextOf(document.GetRoot()));
  }
  {
    // A self-closing root keeps the text after it, trimmed.
    XmlDocument document;
    ASSERT_TRUE(ReadText(document, "<r/>\n"));
    EXPECT_STREQ("r", document.GetRoot()->GetName());
    EXPECT_EQ("", TextOf(document.GetRoot()));
  }
}

TEST(XmlReadTest, MalformedDocumentFailsWithItsLine) {
  LogCapture capture;
  XmlDocument document;
  EXPECT_FALSE(ReadText(document, "<a>\n<b>\n</a>\n"));
  const auto warnings = capture.Warnings();
  ASSERT_EQ(1u, warnings.size());
  EXPECT_EQ("XML_PARSEERROR", warnings[0].identifier);
  // Error code 7: mismatched tag.
  EXPECT_EQ("XML parse error line 3 in file ''. Error-code: 7", warnings[0].text);
  // What was read before the error stays.
  EXPECT_STREQ("a", document.GetRoot()->GetName());
  EXPECT_NE(nullptr, document.GetRoot()->FindChild("b"));

  XmlDocument truncated;
  EXPECT_FALSE(ReadText(truncated, "<a>\n<b>"));
  XmlDocument empty;
  EXPECT_FALSE(ReadText(empty, ""));
}

TEST(XmlReadTest, ElementsLeftOpenByAnErrorKeepTheirTextUntrimmed) {
  XmlDocument document;
  EXPECT_FALSE(ReadText(document, "<a> before <b>  inner text </b> after <c>  open"));
  XmlElement* a = document.GetRoot();
  // b closed and was trimmed; a and c were still open.
  EXPECT_EQ("inner text", TextOf(a->FindChild("b")));
  EXPECT_EQ(" before  after ", TextOf(a));
  EXPECT_EQ("  open", TextOf(a->FindChild("c")));
}

TEST(XmlReadTest, TextAroundChildrenAndAcrossChunksJoins) {
  // The text of an element comes in pieces: around its children and across
  // the parser's chunks; a long text takes storage of its own.
  const std::string longText(3 * XmlDocument::kReadChunkSize, 'x');
  const std::string body = "<r>  one <c>two</c> three <d></d>" + longText + "  </r>";
  XmlDocument document;
  ASSERT_TRUE(ReadText(document, body));
  EXPECT_TRUE("one  three " + longText == TextOf(document.GetRoot()));
  EXPECT_EQ("two", TextOf(document.GetRoot()->FindChild("c")));
  EXPECT_EQ("", TextOf(document.GetRoot()->FindChild("d")));
}

TEST(XmlReadTest, TextsReadCanBeChangedAndGrow) {
  // Many elements, so that the tree's storage spans several blocks.
  std::string body = "<root>";
  for (int i = 0; i < 1000; ++i) {
    body += "<item name='item number " + std::to_string(i) + "' v='" + std::to_string(i * 7) + "'>text of " +
            std::to_string(i) + "</item>";
  }
  body += "</root>";
  XmlDocument document;
  ASSERT_TRUE(ReadText(document, body));
  XmlElement* root = document.GetRoot();
  ASSERT_EQ(1000, root->GetChildCount());
  for (int i = 0; i < 1000; i += 99) {
    XmlElement* item = root->GetChild(i);
    EXPECT_STREQ("item", item->GetName());
    EXPECT_EQ("item number " + std::to_string(i), AttributeOf(item, "name"));
    EXPECT_EQ(std::to_string(i * 7), AttributeOf(item, "v"));
    EXPECT_EQ("text of " + std::to_string(i), TextOf(item));
  }
  // Shorter and longer values, names and texts replace what was read.
  XmlElement* item = root->GetChild(5);
  ASSERT_TRUE(item->SetAttribute("name", "x"));
  ASSERT_TRUE(item->SetAttribute("v", "a value much longer than the one that was read"));
  item->SetName("renamed_element_with_a_long_name");
  item->AppendText(", and more text appended to it");
  EXPECT_EQ("x", AttributeOf(item, "name"));
  EXPECT_EQ("a value much longer than the one that was read", AttributeOf(item, "v"));
  EXPECT_STREQ("renamed_element_with_a_long_name", item->GetName());
  EXPECT_EQ("text of 5, and more text appended to it", TextOf(item));
  EXPECT_EQ("item number 6", AttributeOf(root->GetChild(6), "name"));
  // The document writes what it holds now.
  const std::string written = WriteToText(document);
  EXPECT_NE(std::string::npos, written.find("<renamed_element_with_a_long_name name='x'"));
  EXPECT_NE(std::string::npos, written.find("text of 999"));
}

// Elements with many attributes: every name is found, a name set again
// keeps its place, and attributes added after reading join the end, for
// counts below, at and above the point where lookups go through an index.
TEST(XmlReadTest, ManyAttributesAreFoundAndKeepTheirOrder) {
  for (int count : {15, 16, 17, 40}) {
    std::string body = "<root";
    for (int i = 0; i < count; ++i) body += " a" + std::to_string(i) + "='v" + std::to_string(i) + "'";
    body += "/>";
    XmlDocument document;
    ASSERT_TRUE(ReadText(document, body)) << count;
    XmlElement* root = document.GetRoot();
    ASSERT_EQ(count, root->GetAttributeCount());
    for (int i = 0; i < count; ++i) {
      const std::string name = "a" + std::to_string(i);
      EXPECT_EQ("v" + std::to_string(i), AttributeOf(root, name.c_str())) << count;
    }
    EXPECT_EQ("<missing>", AttributeOf(root, "a-missing"));
    // Set again: the value changes in place.
    ASSERT_TRUE(root->SetAttribute("a3", "changed"));
    EXPECT_EQ(count, root->GetAttributeCount());
    // New names join the end, past the array the reader made.
    for (int i = 0; i < 20; ++i) {
      const std::string name = "b" + std::to_string(i);
      ASSERT_TRUE(root->SetAttributeInt(name.c_str(), i));
    }
    ASSERT_EQ(count + 20, root->GetAttributeCount());
    EXPECT_EQ("changed", AttributeOf(root, "a3"));
    EXPECT_EQ("19", AttributeOf(root, "b19"));
    EXPECT_EQ("v0", AttributeOf(root, "a0"));
    Str name, value;
    ASSERT_TRUE(root->GetAttributeByIndex(3, name, value));
    EXPECT_STREQ("a3", name.CStr());
    EXPECT_STREQ("changed", value.CStr());
    ASSERT_TRUE(root->GetAttributeByIndex(count, name, value));
    EXPECT_STREQ("b0", name.CStr());
    // What is written reads back the same.
    XmlDocument copy;
    ASSERT_TRUE(ReadText(copy, WriteToText(document)));
    EXPECT_EQ(WriteToText(document), WriteToText(copy));
    EXPECT_EQ("19", AttributeOf(copy.GetRoot(), "b19"));
  }
}

// A stream whose reads fail.
class FailingStream : public StringBuffer {
public:
  FailingStream() : StringBuffer("") {}
  int32_t Read(void*, int32_t) override { return -1; }
  const char* GetName() override { return "broken.xml"; }
};

TEST(XmlReadTest, UnreadableStream) {
  LogCapture capture;
  XmlDocument document;
  FailingStream stream;
  EXPECT_FALSE(document.Read(stream));
  const auto warnings = capture.Warnings();
  ASSERT_EQ(1u, warnings.size());
  EXPECT_EQ("XML_PARSEERROR", warnings[0].identifier);
  EXPECT_EQ("Could not read file: 'broken.xml': 1", warnings[0].text);
}

// Deep nesting would exhaust the stack of the recursive writer and
// destructor; the reader refuses it.
TEST(XmlReadTest, RefusesExcessiveNesting) {
  std::string deep;
  const int depth = XmlDocument::kMaxReadDepth + 1;
  for (int i = 0; i < depth; ++i) deep += "<e>";
  for (int i = 0; i < depth; ++i) deep += "</e>";
  LogCapture capture;
  XmlDocument document;
  EXPECT_FALSE(ReadText(document, deep));
  ASSERT_EQ(1u, capture.Warnings().size());
  EXPECT_EQ("XML_PARSEERROR", capture.Warnings()[0].identifier);

  std::string allowed;
  for (int i = 0; i < XmlDocument::kMaxReadDepth; ++i) allowed += "<e>";
  for (int i = 0; i < XmlDocument::kMaxReadDepth; ++i) allowed += "</e>";
  XmlDocument fine;
  EXPECT_TRUE(ReadText(fine, allowed));
}

TEST(XmlReadTest, ReadingIntoADocumentMerges) {
  XmlDocument document;
  ASSERT_TRUE(ReadText(document, "<a x='1'>first<c1/></a>"));
  ASSERT_TRUE(ReadText(document, "<b y='2' x='3'> then <c2></c2> last \n</b>"));
  XmlElement* root = document.GetRoot();
  EXPECT_STREQ("b", root->GetName());
  // The text read joins the text there was, and the whole is trimmed.
  EXPECT_EQ("first then  last", TextOf(root));
  EXPECT_EQ("3", AttributeOf(root, "x"));
  EXPECT_EQ("2", AttributeOf(root, "y"));
  ASSERT_EQ(2, root->GetChildCount());
  EXPECT_STREQ("c1", root->GetChild(0)->GetName());
  EXPECT_STREQ("c2", root->GetChild(1)->GetName());
}

// Documents larger than one parser chunk, through a memory stream and a file.
TEST(XmlReadTest, LargeDocumentThroughMemoryAndFile) {
  XmlDocument document;
  XmlElement* root = document.GetRoot();
  root->SetName("list");
  const int count = 3000;
  for (int i = 0; i < count; ++i) {
    XmlElement* item = root->AddChild("item");
    item->SetAttributeInt("index", i);
    item->SetText(("text " + std::to_string(i)).c_str());
  }
  MemoryStreamBuffer memory;
  // The memory stream grows to the exact size of each write; reserve ahead.
  ASSERT_TRUE(memory.Reserve(1 << 20));
  ASSERT_TRUE(document.Write(memory));
  ASSERT_GT(memory.GetSize(), 3u * XmlDocument::kReadChunkSize);
  memory.SeekToStart();
  XmlDocument copy;
  ASSERT_TRUE(copy.Read(memory));
  ASSERT_EQ(count, copy.GetRoot()->GetChildCount());
  int32_t index = -1;
  EXPECT_TRUE(copy.GetRoot()->GetChild(2999)->GetAttributeInt("index", index));
  EXPECT_EQ(2999, index);
  EXPECT_EQ("text 2999", TextOf(copy.GetRoot()->GetChild(2999)));
  EXPECT_EQ(5 + 3 * 2999, copy.GetRoot()->GetChild(2999)->GetLine());

  ScopedTempDir dir;
  ResetFileSystem();
  {
    FileBuffer out("/doc.xml", kFileWrite);
    ASSERT_TRUE(out.IsOpen());
    ASSERT_TRUE(document.Write(out));
  }
  FileBuffer in("/doc.xml", kFileRead);
  ASSERT_TRUE(in.IsOpen());
  XmlDocument fromFile;
  ASSERT_TRUE(fromFile.Read(in));
  ASSERT_EQ(count, fromFile.GetRoot()->GetChildCount());
  EXPECT_EQ("text 1234", TextOf(fromFile.GetRoot()->GetChild(1234)));
  ResetFileSystem();
}

// A stream that records the default allocator's live blocks while the
// parser exists (its first read comes after the parser and its buffer were
// made).
class ProbingStream : public StringBuffer {
public:
  explicit ProbingStream(const char* text) : StringBuffer(text) {}
  int32_t Read(void* buffer, int32_t count) override {
    if (m_liveDuringParse < 0) {
      m_liveDuringParse = MemoryManager::Get().GetAllocator(ALLOCATOR_DEFAULT)->GetLiveAllocationCount();
    }
    return StringBuffer::Read(buffer, count);
  }
  int32_t m_liveDuringParse = -1;
};

TEST(XmlReadTest, ParserMemoryComesFromTheMemoryManager) {
  SubAllocator* defaultAllocator = MemoryManager::Get().GetAllocator(ALLOCATOR_DEFAULT);
  XmlDocument document;
  ProbingStream stream("<a><b/></a>");
  const int32_t before = defaultAllocator->GetLiveAllocationCount();
  ASSERT_TRUE(document.Read(stream));
  const int32_t after = defaultAllocator->GetLiveAllocationCount();
  // The parser holds several blocks (itself, its buffer, its tables); all of
  // them are released again, leaving only the document's storage block, from
  // which the new element b and the root's child array are cut.
  EXPECT_GE(stream.m_liveDuringParse - before, 3);
  EXPECT_EQ(before + 1, after);
}

// ------------------------------------------------------ attribute accessors

TEST(XmlAttributeTest, TypedSettersAndGetters) {
  XmlDocument document;
  XmlElement* e = document.GetRoot();
  e->SetAttributeInt("i", -42);
  e->SetAttributeFloat("f", 1.5f);
  e->SetAttributeFloat("tiny", 1e-7f);
  e->SetAttributeInt64("big", 9007199254740993LL);
  e->SetAttribute("word", "abc");
  EXPECT_EQ("-42", AttributeOf(e, "i"));
  EXPECT_EQ("1.500000", AttributeOf(e, "f"));
  EXPECT_EQ("9007199254740993", AttributeOf(e, "big"));

  int32_t i = 7;
  float f = 0;
  int64_t big = 0;
  EXPECT_TRUE(e->GetAttributeInt("i", i));
  EXPECT_EQ(-42, i);
  EXPECT_TRUE(e->GetAttributeFloat("tiny", f));
  EXPECT_EQ(1e-7f, f);
  EXPECT_TRUE(e->GetAttributeInt64("big", big));
  EXPECT_EQ(9007199254740993LL, big);
  EXPECT_TRUE(e->GetAttributeInt("word", i));
  EXPECT_EQ(0, i);

  // Missing attributes leave every output as it was.
  i = 5;
  f = 2.0f;
  big = 9;
  Str text("keep");
  EXPECT_FALSE(e->GetAttributeInt("none", i));
  EXPECT_FALSE(e->GetAttributeFloat("none", f));
  EXPECT_FALSE(e->GetAttributeInt64("none", big));
  EXPECT_FALSE(e->GetAttribute("none", text));
  EXPECT_EQ(nullptr, e->GetAttributeValue("none"));
  EXPECT_EQ(5, i);
  EXPECT_EQ(2.0f, f);
  EXPECT_EQ(9, big);
  EXPECT_STREQ("keep", text.CStr());
  EXPECT_TRUE(e->GetAttribute("word", text));
  EXPECT_STREQ("abc", text.CStr());
}

TEST(XmlAttributeTest, ListsAndEnums) {
  XmlDocument document;
  XmlElement* e = document.GetRoot();
  EXPECT_TRUE(e->SetAttributeFromList("mode", ",low,,medium,high,", 1));
  EXPECT_EQ("medium", AttributeOf(e, "mode"));
  EXPECT_FALSE(e->SetAttributeFromList("other", "low,medium", 2));
  EXPECT_FALSE(e->SetAttributeFromList("other", "low,medium", -1));
  EXPECT_EQ(nullptr, e->GetAttributeValue("other"));

  int index = -1;
  EXPECT_TRUE(e->GetAttributeEnum("mode", "low,,medium,high", index));
  EXPECT_EQ(1, index);
  index = 9;
  EXPECT_FALSE(e->GetAttributeEnum("mode", "low,high,med", index));
  EXPECT_FALSE(e->GetAttributeEnum("absent", "low,medium", index));
  EXPECT_EQ(9, index);
}


// Names are kept once per document: thousands of distinct element and
// attribute names (the name table grows several times) all come back, and
// a repeated name shares one copy.
TEST(XmlReadTest, ManyDistinctNamesComeBackAndRepeatsShareOneCopy) {
  const int count = 3000;
  std::string text = "<root>";
  for (int i = 0; i < count; ++i) {
    const std::string n = std::to_string(i);
    text += "<e" + n + " a" + n + "='v" + n + "' shared='" + n + "'/><item x" + n + "='" + n + "'/>";
  }
  text += "</root>";
  XmlDocument document;
  ASSERT_TRUE(ReadText(document, text));
  XmlElement* root = document.GetRoot();
  ASSERT_EQ(2 * count, root->GetChildCount());
  for (int i = 0; i < count; ++i) {
    const std::string n = std::to_string(i);
    XmlElement* named = root->GetChild(2 * i);
    XmlElement* item = root->GetChild(2 * i + 1);
    ASSERT_EQ("e" + n, std::string(named->GetName()));
    EXPECT_EQ(named, root->FindChild(("e" + n).c_str()));
    EXPECT_EQ("v" + n, AttributeOf(named, ("a" + n).c_str()));
    EXPECT_EQ(n, AttributeOf(named, "shared"));
    EXPECT_EQ(n, AttributeOf(item, ("x" + n).c_str()));
    EXPECT_EQ("<missing>", AttributeOf(item, ("a" + n).c_str()));
    EXPECT_EQ(root->GetChild(1)->GetName(), item->GetName());
    const char* name = nullptr;
    const char* value = nullptr;
    ASSERT_TRUE(named->GetAttributeByIndex(1, &name, &value));
    const char* firstShared = nullptr;
    ASSERT_TRUE(root->GetChild(0)->GetAttributeByIndex(1, &firstShared, &value));
    EXPECT_EQ(firstShared, name);
  }
  // Renaming and setting through the element's calls use the same table.
  XmlElement* first = root->GetChild(0);
  first->SetName("item");
  EXPECT_EQ(root->GetChild(1)->GetName(), first->GetName());
  EXPECT_TRUE(first->SetAttribute("x0", "new"));
  EXPECT_EQ(3, first->GetAttributeCount());
  EXPECT_EQ("new", AttributeOf(first, "x0"));
  EXPECT_TRUE(first->SetAttribute("a0", "again"));
  EXPECT_EQ(3, first->GetAttributeCount());
  EXPECT_EQ("again", AttributeOf(first, "a0"));
  // The tree writes and reads back to the same text.
  MemoryStreamBuffer written;
  ASSERT_TRUE(written.Reserve(1 << 20));
  ASSERT_TRUE(document.Write(written));
  written.SeekToStart();
  XmlDocument copy;
  ASSERT_TRUE(copy.Read(written));
  MemoryStreamBuffer again;
  ASSERT_TRUE(again.Reserve(1 << 20));
  ASSERT_TRUE(copy.Write(again));
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(written.GetData()), written.GetSize()),
            std::string(reinterpret_cast<const char*>(again.GetData()), again.GetSize()));
}

// ------------------------------------------------------------ document storage

// Cuts a run of blocks of the given sizes from one arena, fills each with a
// pattern of its own and checks every pattern afterwards: blocks that
// overlap, or that an arena moved, lose their pattern.
void CheckArenaBlocks(const std::vector<int32_t>& sizes) {
  XmlArena arena;
  std::vector<uint8_t*> blocks;
  for (size_t i = 0; i < sizes.size(); ++i) {
    uint8_t* block = static_cast<uint8_t*>(arena.Allocate(sizes[i]));
    ASSERT_NE(nullptr, block) << "block " << i;
    EXPECT_EQ(0u, reinterpret_cast<uintptr_t>(block) % 8) << "block " << i;
    memset(block, static_cast<int>(i * 7 + 1) & 0xFF, static_cast<size_t>(sizes[i]));
    blocks.push_back(block);
  }
  for (size_t i = 0; i < sizes.size(); ++i) {
    const uint8_t expected = static_cast<uint8_t>(i * 7 + 1);
    for (int32_t b = 0; b < sizes[i]; ++b) {
      if (blocks[i][b] != expected) {
        ADD_FAILURE() << "block " << i << " of " << sizes[i] << " bytes changed at " << b;
        return;
      }
    }
  }
}

TEST(XmlArenaTest, BlocksStayApartAcrossChunkSizes) {
  struct Case {
    const char* what;
    std::vector<int32_t> sizes;
  };
  std::vector<Case> cases;
  cases.push_back({"small blocks into the huge-page chunks", std::vector<int32_t>(200000, 0)});
  for (size_t i = 0; i < cases[0].sizes.size(); ++i) cases[0].sizes[i] = static_cast<int32_t>(1 + i % 61);
  // Blocks of their own (above a quarter of the first chunk, one above a
  // huge page) between small ones, which go on in the current chunk.
  cases.push_back({"own chunks between small blocks",
                   {24, XmlArena::kChunkSize / 4 + 1, 40, XmlArena::kHugePageSize + 3, 16, XmlArena::kChunkSize, 8}});
  cases.push_back({"own chunk first", {XmlArena::kChunkSize * 2, 5, XmlArena::kChunkSize - 16, 300}});
  cases.push_back({"empty and exact fits", {0, 0, XmlArena::kChunkSize, 0, 8}});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CheckArenaBlocks(c.sizes);
  }
}

// Chunks double from the first size up to the large size and stay there;
// a large chunk's room starts on a huge-page boundary.
TEST(XmlArenaTest, ChunksGrowToHugePageAlignedRooms) {
  XmlArena arena;
  EXPECT_EQ(0, arena.GetCurrentChunkRoom());
  std::vector<int32_t> rooms;
  int32_t room = 0;
  for (int i = 0; i < 10 * (XmlArena::kLargeChunkSize / 4096); ++i) {
    uint8_t* block = static_cast<uint8_t*>(arena.Allocate(4096));
    ASSERT_NE(nullptr, block);
    if (arena.GetCurrentChunkRoom() == room) continue;
    room = arena.GetCurrentChunkRoom();
    rooms.push_back(room);
    if (room >= XmlArena::kHugePageSize) {
      EXPECT_EQ(0u, reinterpret_cast<uintptr_t>(block) % XmlArena::kHugePageSize) << "room " << room;
    }
  }
  std::vector<int32_t> expected;
  for (int32_t size = XmlArena::kChunkSize; size <= XmlArena::kLargeChunkSize; size *= 2) expected.push_back(size);
  EXPECT_EQ(expected, rooms);
  // A request of its own leaves the chunk being cut from as it is.
  const int32_t before = arena.GetCurrentChunkRoom();
  ASSERT_NE(nullptr, arena.Allocate(XmlArena::kLargeChunkSize * 2));
  EXPECT_EQ(before, arena.GetCurrentChunkRoom());
}

// An expected input size picks the first chunk's room; growth goes on from there.
TEST(XmlArenaTest, ExpectedInputSizePicksTheNextChunk) {
  struct Case {
    int64_t expected;
    int32_t firstRoom;
    int32_t secondRoom;
  };
  const int32_t first = XmlArena::kChunkSize;
  const int32_t large = XmlArena::kLargeChunkSize;
  const Case cases[] = {
      {-1, first, first * 2},
      {0, first, first * 2},
      {first * 2 - 1, first, first * 2},
      {first * 2, first * 2, first * 4},
      {3 * first, first * 2, first * 4},
      {large - 1, large / 2, large},
      {int64_t(100) << 30, large, large},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expected);
    XmlArena arena;
    arena.ExpectBytes(c.expected);
    const int32_t piece = 4096;
    ASSERT_NE(nullptr, arena.Allocate(piece));
    EXPECT_EQ(c.firstRoom, arena.GetCurrentChunkRoom());
    // The pieces that fill the first chunk, then one that starts the next,
    // which doubles (up to the large size).
    for (int32_t i = 0; i < c.firstRoom / piece; ++i) ASSERT_NE(nullptr, arena.Allocate(piece));
    EXPECT_EQ(c.secondRoom, arena.GetCurrentChunkRoom());
    // A smaller expectation later never shrinks the chunks.
    arena.ExpectBytes(0);
    for (int32_t i = 0; i < c.secondRoom / piece; ++i) ASSERT_NE(nullptr, arena.Allocate(piece));
    EXPECT_EQ(c.secondRoom < large ? c.secondRoom * 2 : large, arena.GetCurrentChunkRoom());
  }
}

}  // namespace
