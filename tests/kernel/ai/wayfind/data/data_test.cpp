/*
 * Tests the tree node that parsed definitions are held in, along with the helpers that read its
 * text as truth values and numbers. A node carries a key, a name, a value, ordered attributes and
 * children; its name is also kept as an attribute, so the two views must stay in step. Lookups
 * ignore case and answer null or -1 when nothing fits. Copying duplicates the tree, while the
 * reader's own fields are carried over unchanged.
 */
#include "kernel/ai/wayfind/data/data.h"

#include <gtest/gtest.h>

#include <clocale>
#include <string>

#include "tests/kernel/ai/wayfind/wayfindtesthost.h"

namespace {

class DataTest : public WayfindKernelTest {};

// Lists the attributes in stored order, so a test sees at once whether one was replaced in place,
// appended or removed.
std::string DataAttributes(const Nav::CData& node) {
  std::string out;
  for (uint32_t i = 0; i < node.GetAttributeCount(); ++i)
    out += std::string(node.GetAttribute(i).name) + "=" + node.GetAttribute(i).value + ";";
  return out;
}

TEST_F(DataTest, TheNameIsMirroredAsTheNameAttribute) {
  Nav::CData node;
  node.SetAttribute("x", 1, "1", 1);
  node.SetName("Guard");
  node.SetAttribute("y", 1, "2", 1);
  EXPECT_STREQ("Guard", node.GetName());
  EXPECT_EQ("x=1;Name=Guard;y=2;", DataAttributes(node));
  // The second argument is the length to take, so just the first three characters of the text are
  // kept.
  node.SetName("Other", 3);
  EXPECT_STREQ("Oth", node.GetName());
  EXPECT_EQ("x=1;Name=Oth;y=2;", DataAttributes(node)) << "replaced in place";
  node.SetAttribute("X", 1, "3", 1);
  EXPECT_EQ("x=3;Name=Oth;y=2;", DataAttributes(node)) << "attribute names ignore case";
  // A null name takes the attribute away as well; y then moves from index 2 to 1, which the lookup
  // below confirms.
  node.SetName(nullptr);
  EXPECT_EQ(nullptr, node.GetName());
  EXPECT_EQ("x=3;y=2;", DataAttributes(node)) << "later attributes move down";
  EXPECT_EQ(1, node.FindAttribute("Y"));
  EXPECT_EQ(-1, node.FindAttribute("Name"));
  EXPECT_EQ(-1, node.FindAttribute(nullptr));
  // A name with a NUL in it is the text before the NUL.
  node.SetAttribute("y\0z", 3, "5", 1);
  // The name is cut to "y", so the call finds the existing attribute and changes its 2 to 5; no
  // second one is added.
  EXPECT_EQ("x=3;y=5;", DataAttributes(node));
}

TEST_F(DataTest, ChildrenAreFoundByKeyAndNameWithoutRegardToCase) {
  Nav::CData root;
  for (int i = 0; i < 20; ++i) {
    Nav::CData* child = root.AddChild();
    ASSERT_NE(nullptr, child);
    // Even numbers get the key Brain and odd ones Entity. So n13 is found as an Entity but not as
    // a Brain: key and name must both match.
    child->SetKey(i % 2 ? "Entity" : "Brain");
    child->SetName(("n" + std::to_string(i)).c_str());
    child->SetValue(std::to_string(i).c_str());
  }
  EXPECT_EQ(20u, root.GetChildCount());
  EXPECT_EQ(nullptr, root.GetChild(20));
  // Ten children have this key; the first in order, with the value 0, is the one returned.
  EXPECT_STREQ("0", root.GetChildValue("BRAIN"));
  EXPECT_STREQ("13", root.FindChild("entity", "N13")->GetValue());
  EXPECT_EQ(nullptr, root.FindChild("Brain", "n13"));
  EXPECT_EQ(nullptr, root.FindChild(nullptr));
  // A null name passed explicitly matches nothing. It is not the same as leaving the name out,
  // which searches by key alone.
  EXPECT_EQ(nullptr, root.FindChild("Entity", nullptr));
  EXPECT_EQ(nullptr, root.GetChildValue("Missing"));
  Nav::CData* empty = root.AddChild();
  empty->SetKey("Empty");
  EXPECT_EQ(nullptr, root.GetChildValue("Empty")) << "a child without value";
}

TEST_F(DataTest, CopyIsDeepAndKeepsTheReaderFields) {
  Nav::CData source;
  source.SetKey("Brain");
  source.SetName("B");
  source.SetAttribute("tag", 3, "t", 1);
  source.SetReaderWord(77);
  int handle = 0;
  source.SetReaderHandle(&handle);
  Nav::CData* child = source.AddChild();
  child->SetKey("Agent");
  child->SetValue("Walk");
  child->AddChild()->SetKey("Leaf");

  Nav::CData copy;
  // The target already has a key and a child, so the copy has to discard these and not merge them
  // with the source.
  copy.SetKey("Old");
  copy.AddChild()->SetKey("Gone");
  ASSERT_TRUE(copy.Copy(source));
  EXPECT_STREQ("Brain", copy.GetKey());
  EXPECT_STREQ("B", copy.GetName());
  EXPECT_EQ(nullptr, copy.GetValue());
  EXPECT_EQ("Name=B;tag=t;", DataAttributes(copy));
  EXPECT_EQ(77u, copy.GetReaderWord());
  // The handle is copied as a plain pointer, so both nodes now refer to the same thing. Only the
  // tree itself is duplicated.
  EXPECT_EQ(&handle, copy.GetReaderHandle());
  ASSERT_EQ(1u, copy.GetChildCount());
  EXPECT_NE(child, copy.GetChild(0));
  EXPECT_STREQ("Walk", copy.GetChild(0)->GetValue());
  EXPECT_STREQ("Leaf", copy.GetChild(0)->GetChild(0)->GetKey());
  // Copying a node onto itself must not clear it first, or the source would be gone before it is
  // read.
  EXPECT_TRUE(copy.Copy(copy));
  EXPECT_EQ(1u, copy.GetChildCount());
  copy.Clear();
  EXPECT_EQ(nullptr, copy.GetKey());
  EXPECT_EQ(0u, copy.GetChildCount());
  EXPECT_EQ(0u, copy.GetAttributeCount());
}

TEST_F(DataTest, TruthValues) {
  const struct {
    const char* text;
    bool ok;
    bool value;
  } cases[] = {{"yes", true, true},   {"YES", true, true},    {"True", true, true},   {"1", true, true},
               {"no", true, false},   {"FALSE", true, false}, {"0", true, false},     {"Maybe", false, false},
               {"", false, false},    {"yes ", false, false}, {"10", false, false},   {nullptr, false, false}};
  for (const auto& c : cases) {
    // Starts with the opposite of the expected value, so an accepted text has to write the result.
    // A refused text must leave it alone: for "Maybe" it starts true and stays true.
    bool value = !c.value;
    const bool untouched = value;
    EXPECT_EQ(c.ok, Nav::ParseTruth(c.text, value)) << (c.text ? c.text : "null");
    EXPECT_EQ(c.ok ? c.value : untouched, value) << (c.text ? c.text : "null");
  }
  EXPECT_TRUE(Nav::IsIgnoredKey("_note"));
  EXPECT_FALSE(Nav::IsIgnoredKey("note_"));
  EXPECT_FALSE(Nav::IsIgnoredKey(nullptr));
}

TEST_F(DataTest, NumbersReadAsInTheCLocaleWhateverTheHostSet) {
  const char* previous = std::setlocale(LC_NUMERIC, nullptr);
  // A later setlocale call may overwrite the returned text, so the name is copied before the
  // locale is changed.
  const std::string saved = previous ? previous : "C";
  // A locale with a decimal comma, when the machine has one.
  const bool comma = std::setlocale(LC_NUMERIC, "de_DE.UTF-8") || std::setlocale(LC_NUMERIC, "fr_FR.UTF-8");
  EXPECT_DOUBLE_EQ(2.5, Nav::ParseReal("2.5"));
  // Leading blanks are skipped and reading stops at the first character that does not fit; the
  // trailing m is ignored. Text without a number gives 0, which cannot be told apart from a real
  // 0.
  EXPECT_DOUBLE_EQ(16.5, Nav::ParseReal("  16.5m"));
  EXPECT_DOUBLE_EQ(0.0, Nav::ParseReal("abc"));
  EXPECT_DOUBLE_EQ(-1e3, Nav::ParseReal("-1e3"));
  EXPECT_EQ(32, Nav::ParseInteger("32"));
  EXPECT_EQ(-7, Nav::ParseInteger(" -7x"));
  EXPECT_EQ(3, Nav::ParseInteger("3.9"));
  EXPECT_EQ(0, Nav::ParseInteger(nullptr));
  // The locale applies to the whole process and has to be put back. The checks above are EXPECTs,
  // so a failure there still reaches this line.
  std::setlocale(LC_NUMERIC, saved.c_str());
  if (!comma) GTEST_LOG_(INFO) << "no decimal-comma locale here: read in the C locale only";
}

}  // namespace
