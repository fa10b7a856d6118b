/*
 * Pins down which XML the text parser accepts, the tree it builds and the status it leaves, then
 * covers the reader that feeds it from files. Parsing takes a pointer and a length and fills a
 * node tree, which is dumped to one string for comparison; on a refusal, the part built so far
 * stays in the tree. The reader loads a whole file through the kernel's file hooks before parsing,
 * and can also open the file named by a node's value. The test host supplies those files from
 * memory and counts reads and open files.
 */
#include "kernel/ai/wayfind/data/xmltextparser.h"

#include <gtest/gtest.h>

#include <string>

#include "kernel/ai/wayfind/data/data.h"
#include "kernel/ai/wayfind/data/xmldatareader.h"
#include "kernel/ai/wayfind/kernel/wayfind.h"
#include "tests/kernel/ai/wayfind/wayfindtesthost.h"

namespace {

class XmlSubsetTest : public WayfindKernelTest {};

// key#name{attribute=value,...}="value"(children,...), fields only when set.
std::string DumpXmlTree(const Nav::CData& node) {
  // A node without a key prints as "?", which marks an element that was begun but whose tag could
  // not be read.
  std::string out = node.GetKey() ? node.GetKey() : "?";
  if (node.GetName()) out += std::string("#") + node.GetName();
  if (node.GetAttributeCount()) {
    out += "{";
    for (uint32_t i = 0; i < node.GetAttributeCount(); ++i)
      out += (i ? "," : "") + std::string(node.GetAttribute(i).name) + "=" + node.GetAttribute(i).value;
    out += "}";
  }
  if (node.GetValue()) out += "=\"" + std::string(node.GetValue()) + "\"";
  if (node.GetChildCount()) {
    out += "(";
    for (uint32_t i = 0; i < node.GetChildCount(); ++i) out += (i ? "," : "") + DumpXmlTree(*node.GetChild(i));
    out += ")";
  }
  return out;
}

TEST_F(XmlSubsetTest, TheSubsetCases) {
  // The empty name is given when a closing tag is met: "<R></R>" dumps as R#{Name=}, while the
  // cut-off "<R>" stays a bare R and a self-closed element gets none. Text loses its leading
  // blanks but keeps the trailing ones, entities are left as written, and a later piece of text
  // replaces an earlier one, so one<?pi?>two gives "two".
  const struct {
    std::string text;
    uint32_t status;
    const char* tree;
  } cases[] = {
      // The root's attributes are not read; an element with neither value
      // nor name gets the empty name.
      {"<World Name=\"W\"><MaxEntity>32</MaxEntity></World>", 0xF002,
       "World#{Name=}(MaxEntity=\"32\")"},
      {"<World><A Name=\"x\">v</A><B nAmE=\"y\"/></World>", 0xF002, "World#{Name=}(A#x{Name=x}=\"v\",B#y{Name=y})"},
      {"<R><A x=\"1\" y=\"2\"/></R>", 0xF002, "R#{Name=}(A{x=1,y=2})"},
      {"<R><A x = \"1\"/></R>", 0xF002, "R#{Name=}(A{x =1})"},
      {"<R><A>  text  </A></R>", 0xF002, "R#{Name=}(A=\"text  \")"},
      {"<R><A>text<!-- c --></A></R>", 0xF002, "R#{Name=}(A=\"text\")"},
      {"<R><A><![CDATA[x<y]]>text</A></R>", 0xF002, "R#{Name=}(A=\"text\")"},
      {"<R><A>one<?pi?>two</A></R>", 0xF002, "R#{Name=}(A=\"two\")"},
      {"<R><A>&amp;&#65;</A></R>", 0xF002, "R#{Name=}(A=\"&amp;&#65;\")"},
      {"<R><A>x</a></R>", 0xF002, "R#{Name=}(A=\"x\")"},
      {"<R><!-- c --><![cdata[y]]>z</r>", 0xF002, "R=\"z\""},
      // A closing tag with a blank before '>' is read as a start tag.
      {"<R><A>x</A ></R>", 0x8011, "R(A=\"x\"(?))"},
      {"<R></B></R>", 0x8011, "R(?)"},
      {"<?xml version=\"1.0\"?>", 0x8030, "?"},
      {"\xEF\xBB\xBF<?xml version=\"1.0\"?><!-- c --><R><A>1</A></R>", 0xF002, "R#{Name=}(A=\"1\")"},
      {"hello", 0x8030, "?"},
      {"", 0x8030, "?"},
      // Cut off by the end of the text: accepted as far as it goes.
      {"<R><A>1</A><B>", 0xF002, "R(A=\"1\",B)"},
      {"<R><A x=\"1\"", 0xF002, "R(A{x=1})"},
      {"<R>abc", 0x8010, "R"},
      {"<R><!-- x", 0x8001, "R"},
      {"<R><? x", 0x8002, "R"},
      {"<R><![CDATA[x", 0x8004, "R"},
      {"<R><", 0x8012, "R(?)"},
      {"<R>< >", 0x8012, "R(?)"},
      {"<R>", 0xF002, "R"},
      {"<Root", 0x8012, "?"},
      {"< >", 0x8012, "?"},
      {"<R></R><!-- ok -->  ", 0xF002, "R#{Name=}"},
      {"<R></R></Root>junk", 0xF002, "R#{Name=}"},
      {"<R></R>junk", 0x8030, "R#{Name=}"},
      {"<R></R><!-- open", 0x8031, "R#{Name=}"},
      // Values run to the next '"' whatever opened them; a value without
      // one is dropped.
      {"<R><A x='1' y=\"2\"></A></R>", 0xF002, "R#{Name=}(A#{x=1' y=,Name=})"},
      {"<R><A x=\"1/></R>", 0xF002, "R#{Name=}(A)"},
      {"<R><A x=\"1\" x=\"2\"/></R>", 0xF002, "R#{Name=}(A{x=2})"},
      {std::string("<R><A name\0\0=\"n\"/></R>", sizeof("<R><A name\0\0=\"n\"/></R>") - 1), 0xF002,
       "R#{Name=}(A#n{Name=n})"},
      // A start tag ending in neither '>' nor "/>" skips to the next line
      // and counts as an empty element.
      {"<R><A x\ny>v</R>", 0xF002, "R=\"y>v\"(A)"},
  };
  for (const auto& c : cases) {
    Nav::CData root;
    Nav::CXmlTextParser parser;
    const std::string& text = c.text;
    // The length is passed separately because one case holds NUL characters inside a tag, where a
    // terminated string would end early.
    const bool accepted = parser.Parse(text.data(), static_cast<uint32_t>(text.size()), &root);
    EXPECT_EQ(c.status, parser.GetStatus()) << c.text;
    // Two statuses count as success: 0xF002, and 0x8030, which is left by a text without any
    // element and by junk after the root. Parse returning true therefore does not mean that the
    // tree has a root key.
    EXPECT_EQ(c.status == 0xF002 || c.status == 0x8030, accepted) << c.text;
    EXPECT_EQ(c.tree, DumpXmlTree(root)) << c.text;
  }
}

TEST_F(XmlSubsetTest, TheTextNeedNotBeTerminatedAndNullIsRefused) {
  const char text[] = "<R><A>12</A></R>trailing";
  Nav::CData cut;
  Nav::CXmlTextParser parser;
  // The first 6 characters are "<R><A>", so the text ends between two tags and is accepted. With 8
  // it ends inside "12" and is refused.
  EXPECT_TRUE(parser.Parse(text, 6, &cut)) << "cut after A's start tag";
  EXPECT_EQ("R(A)", DumpXmlTree(cut));
  Nav::CData inText;
  EXPECT_FALSE(parser.Parse(text, 8, &inText)) << "cut inside A's text";
  EXPECT_EQ(0x8010u, parser.GetStatus());
  EXPECT_EQ("R(A)", DumpXmlTree(inText)) << "a text without a following '<' is not kept";
  EXPECT_FALSE(parser.Parse(nullptr, 10, &cut));
}

// The limit bounds how deep a tree can get, whatever the input. The tags are left unclosed, which
// is accepted at the end of the text, so depth alone decides the outcome.
TEST_F(XmlSubsetTest, NestingStopsAtTheDeepestTreeAReaderBuilds) {
  const struct {
    uint32_t levels;
    bool accepted;
  } cases[] = {{Nav::kMaxDataDepth, true}, {Nav::kMaxDataDepth + 1, false}, {100000, false}};
  for (const auto& c : cases) {
    std::string text;
    for (uint32_t i = 0; i < c.levels; ++i) text += "<a>";
    Nav::CData root;
    Nav::CXmlTextParser parser;
    EXPECT_EQ(c.accepted, parser.Parse(text.data(), static_cast<uint32_t>(text.size()), &root)) << c.levels;
    if (!c.accepted) {
      EXPECT_EQ(0x8041u, parser.GetStatus());
    }
    // The root counts as level 1 and the loop follows the first child down, without recursion.
    uint32_t depth = 1;
    for (const Nav::CData* node = &root; node->GetChildCount(); node = node->GetChild(0)) ++depth;
    // The node that goes one level too deep is still added before parsing stops. A refused text
    // thus leaves kMaxDataDepth + 1 levels, for 100000 tags just as for one too many.
    EXPECT_EQ(c.accepted ? c.levels : Nav::kMaxDataDepth + 1, depth) << c.levels;
  }
}

TEST_F(XmlSubsetTest, ClosingTagsAreCutTo399Characters) {
  // A tag of 400 characters closes after "</" and its first 397: the rest
  // of the closing tag is text of the parent.
  const std::string key(400, 'k');
  const std::string text = "<R><" + key + ">v</" + key + "></R>";
  Nav::CData root;
  Nav::CXmlTextParser parser;
  EXPECT_TRUE(parser.Parse(text.data(), static_cast<uint32_t>(text.size()), &root));
  // The compared closing tag is "</" and 397 characters, 399 in all. Of the 400 k's three are left
  // over, and with the '>' they become the value of R.
  EXPECT_EQ("R=\"kkk>\"(" + key + "=\"v\")", DumpXmlTree(root));
  // The longest tag that closes in full: "</", 396 characters and '>' make exactly 399.
  const std::string fits(396, 'k');
  const std::string whole = "<R><" + fits + ">v</" + fits + "></R>";
  Nav::CData fitting;
  EXPECT_TRUE(parser.Parse(whole.data(), static_cast<uint32_t>(whole.size()), &fitting));
  EXPECT_EQ("R#{Name=}(" + fits + "=\"v\")", DumpXmlTree(fitting));
}

TEST_F(XmlSubsetTest, ALateMatchIsFoundPastSixtyThousandBytes) {
  // A search that ends 61,440 bytes on must still be a match.
  std::string text = "<R><A>" + std::string(61440 - 1, 'x') + "</A></R>";
  Nav::CData root;
  Nav::CXmlTextParser parser;
  EXPECT_TRUE(parser.Parse(text.data(), static_cast<uint32_t>(text.size()), &root));
  ASSERT_EQ(1u, root.GetChildCount());
  // The whole run of x's has to arrive as A's value; a search distance cut short would lose or
  // shorten it.
  EXPECT_EQ(61439u, Nav::CData::TextLength(root.GetChild(0)->GetValue()));
}

// ---- the XML reader over the host's files

class XmlDataReaderTest : public WayfindKernelTest {
protected:
  void* OpenFile(const char* path) { return Nav::GetKernelParams().fileOpen(path, "rb"); }
  void CloseFile(void* file) { Nav::GetKernelParams().fileClose(file); }
  Nav::CXmlDataReader reader;
};

TEST_F(XmlDataReaderTest, LoadReadsInPiecesOf1024AndParses) {
  std::string text = "<R><A>1</A></R>";
  // Padding with blanks after the root makes the file exactly one piece long without changing the
  // tree.
  text.resize(1024, ' ');
  WayfindTestHost::Files()["exact.xml"] = text;
  void* file = OpenFile("exact.xml");
  Nav::CData root;
  EXPECT_TRUE(reader.Load(file, &root));
  // One read returns 1024 bytes and the next returns 0. A file whose last piece is short would
  // show its end sooner.
  EXPECT_EQ(2, WayfindTestHost::ReadCalls()) << "a full piece asks for the next, which is empty";
  EXPECT_EQ("R#{Name=}(A=\"1\")", DumpXmlTree(root));
  CloseFile(file);

  std::string big = "<R>";
  // The text runs to many pieces, so the buffer has to grow several times and keep what was read.
  // The last value, 2999, shows that the end arrived intact.
  for (int i = 0; i < 3000; ++i) big += "<A>" + std::to_string(i) + "</A>";
  big += "</R>";
  WayfindTestHost::Files()["big.xml"] = big;
  file = OpenFile("big.xml");
  Nav::CData bigRoot;
  EXPECT_TRUE(reader.Load(file, &bigRoot));
  EXPECT_EQ(3000u, bigRoot.GetChildCount());
  EXPECT_STREQ("2999", bigRoot.GetChild(2999)->GetValue());
  CloseFile(file);
}

TEST_F(XmlDataReaderTest, LoadRefusals) {
  Nav::CData root;
  EXPECT_FALSE(reader.Load(nullptr, &root));
  WayfindTestHost::Files()["empty.xml"] = "";
  void* file = OpenFile("empty.xml");
  EXPECT_FALSE(reader.Load(file, &root));
  CloseFile(file);
  WayfindTestHost::Files()["bad.xml"] = "<R><!-- open";
  file = OpenFile("bad.xml");
  EXPECT_FALSE(reader.Load(file, &root));
  CloseFile(file);
  // A buffer that cannot grow fails the load.
  WayfindTestHost::Files()["grow.xml"] = "<R>" + std::string(5000, ' ') + "</R>";
  file = OpenFile("grow.xml");
  Nav::CData grown;
  // The first allocation, the initial buffer, is let through and the next is refused. The file is
  // opened beforehand so that the limit applies to the load alone.
  WayfindTestHost::RefuseAllocationsAfter(1);
  EXPECT_FALSE(reader.Load(file, &grown));
  WayfindTestHost::AllowAllAllocations();
  // The load failed before parsing began, so the tree is still untouched.
  EXPECT_EQ(nullptr, grown.GetKey());
  CloseFile(file);
}

TEST_F(XmlDataReaderTest, NodesOpenTheFileTheirValueNames) {
  WayfindTestHost::Files()["data/graph.bin"] = "0123456789";
  Nav::CData node;
  node.SetValue("data/graph.bin");
  ASSERT_TRUE(reader.Open(&node)) << "'/' stays '/'";
  // The open file is kept in the node itself, so Read, GetSize and Close need just the node to
  // find it.
  ASSERT_NE(nullptr, node.GetReaderHandle());
  char buffer[8] = {};
  EXPECT_EQ(4u, reader.Read(&node, buffer, 4));
  EXPECT_EQ("0123", std::string(buffer, 4));
  EXPECT_EQ(10u, reader.GetSize(&node));
  EXPECT_EQ(2u, reader.Read(&node, buffer, 2)) << "the size left the position where it was";
  EXPECT_EQ("45", std::string(buffer, 2));
  // Six of the ten characters are consumed by now, so a request for 8 returns the remaining 4.
  EXPECT_EQ(4u, reader.Read(&node, buffer, 8));
  reader.Close(&node);
  EXPECT_EQ(nullptr, node.GetReaderHandle());
  EXPECT_EQ(0u, reader.Read(&node, buffer, 4));
  reader.Close(&node);  // nothing to close twice
  EXPECT_EQ(10u, reader.GetSize(&node)) << "sized by opening the named file";
  // GetSize opened the file for itself and has to close it again, leaving the host with no open
  // file.
  EXPECT_EQ(0, WayfindTestHost::OpenFiles());

  Nav::CData missing;
  // The path is used as written: a backslash is not turned into '/', so the host has no file of
  // this name.
  missing.SetValue("data\\graph.bin");
  EXPECT_FALSE(reader.Open(&missing));
  EXPECT_EQ(0u, reader.GetSize(&missing));
  Nav::CData noValue;
  EXPECT_FALSE(reader.Open(&noValue));
  EXPECT_EQ(0u, reader.GetSize(&noValue));
  int block = 0;
  // The reader hands the block back as it is, the same address it was given.
  EXPECT_EQ(&block, reader.MakeMemoryEntry(&block));
}

TEST_F(XmlDataReaderTest, PathsOf1024CharactersAreRefused) {
  const std::string fits(1023, 'p');
  const std::string tooLong(1024, 'p');
  // Both names exist on the host, so the second can be refused for its length alone. With the
  // terminating NUL, 1023 characters fill 1024 bytes and 1024 would need one more.
  WayfindTestHost::Files()[fits] = "a";
  WayfindTestHost::Files()[tooLong] = "b";
  Nav::CData node;
  node.SetValue(fits.c_str());
  EXPECT_TRUE(reader.Open(&node));
  reader.Close(&node);
  node.SetValue(tooLong.c_str());
  EXPECT_FALSE(reader.Open(&node));
  EXPECT_EQ(nullptr, node.GetReaderHandle());
  EXPECT_EQ(0u, reader.GetSize(&node));
}

}  // namespace
