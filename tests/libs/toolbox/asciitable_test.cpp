/*
 * Checks AsciiTable mostly through its text form: a test builds a table, changes it and compares
 * the whole string that Text returns. That string has a header line, then one line per row, with
 * cells separated by semicolons and padded to the column width. ExpectConsistent looks behind the
 * text at the cell arrays, which must stay as long as the row count when rows or columns are
 * added, copied or parsed. FillKeyed builds the small keyed table that the sorting, range, swap
 * and parse replacement tests start from.
 */
#include "libs/toolbox/asciitable.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// With the defaults every row is written in table order: a last of -1 stands for the final row and
// a sortColumn of -1 leaves the rows unsorted. Returning std::string copies the characters before
// the temporary returned by ToString is destroyed.
std::string Text(const AsciiTable& table, int first = 0, int last = -1, int sortColumn = -1, bool ascending = true) {
  return table.ToString(first, last, sortColumn, ascending).CStr();
}

// Every column holds exactly the table's row count of cells.
void ExpectConsistent(const AsciiTable& table) {
  for (int c = 0; c < table.GetColumnCount(); ++c) {
    const AsciiTable::Column* column = table.GetColumn(c);
    // No row count equals -1, so a column whose type matches none of the cases fails the
    // comparison below.
    int cells = -1;
    switch (column->type) {
      case AsciiTable::COLUMN_INT:
        cells = static_cast<const AsciiTable::IntColumn*>(column)->values.Count();
        break;
      case AsciiTable::COLUMN_FLOAT:
        cells = static_cast<const AsciiTable::FloatColumn*>(column)->values.Count();
        break;
      case AsciiTable::COLUMN_STRING:
        cells = static_cast<const AsciiTable::StringColumn*>(column)->values.Count();
        break;
    }
    EXPECT_EQ(table.GetRowCount(), cells) << "column " << c;
  }
}

TEST(AsciiTable, ColumnsWithoutRowsWriteOnlyThePaddedHeader) {
  AsciiTable table;
  EXPECT_EQ(0, table.AddIntColumn("id", 10, false));
  EXPECT_EQ(1, table.AddStringColumn("name", 6));
  EXPECT_EQ(2, table.AddFloatColumn("speedometer", 3, -1));
  // Width is a minimum: "id" gets 8 spaces to reach 10 and "name" gets 2 to reach 6, while
  // "speedometer" is longer than its width of 3 and is not cut.
  EXPECT_EQ("id        ;name  ;speedometer\n", Text(table));
}

TEST(AsciiTable, NewCellsHoldTheDefaults) {
  AsciiTable table;
  table.AddIntColumn("i", 1, false);
  table.AddFloatColumn("f", 1, -1);
  table.AddStringColumn("s", 1);
  EXPECT_TRUE(table.SetRowCount(2));
  ExpectConsistent(table);
  EXPECT_EQ("i;f;s\n-1;-1.000000;n/a\n-1;-1.000000;n/a\n", Text(table));
}

TEST(AsciiTable, CellFormats) {
  struct Case {
    int kind;  // 0 int, 1 int hex, 2 float, 3 text
    // Digits after the point, read only for kind 2. With -1 the value 1.5 prints six digits, and
    // with 0 the value 2.5 prints "2", because an exact tie goes to the even digit.
    int precision;
    int intValue;
    float floatValue;
    const char* text;
    const char* expected;
  } cases[] = {
      {0, 0, -42, 0, nullptr, "-42"},
      {1, 0, 255, 0, nullptr, "ff"},
      {1, 0, -1, 0, nullptr, "ffffffff"},
      {2, 2, 0, 1.5f, nullptr, "1.50"},
      {2, -1, 0, 1.5f, nullptr, "1.500000"},
      {2, 0, 0, 2.5f, nullptr, "2"},
      {3, 0, 0, 0, "with %d inside", "with %d inside"},
      {3, 0, 0, 0, "", ""},
  };
  for (const Case& c : cases) {
    AsciiTable table;
    switch (c.kind) {
      case 0:
      case 1:
        table.AddIntColumn("x", 1, c.kind == 1);
        break;
      case 2:
        table.AddFloatColumn("x", 1, c.precision);
        break;
      default:
        table.AddStringColumn("x", 1);
        break;
    }
    table.SetRowCount(1);
    if (c.kind <= 1) {
      EXPECT_TRUE(table.SetInt(0, 0, c.intValue));
    } else if (c.kind == 2) {
      EXPECT_TRUE(table.SetFloat(0, 0, c.floatValue));
    } else {
      // The text containing %d must come back unchanged, which shows that cell text is not used as
      // a format string.
      EXPECT_TRUE(table.SetString(0, 0, c.text));
    }
    EXPECT_EQ(std::string("x\n") + c.expected + "\n", Text(table)) << c.expected;
  }
}

TEST(AsciiTable, LongCellsAndNamesAreWrittenWhole) {
  AsciiTable table;
  const std::string name(300, 'n');
  table.AddStringColumn(name.c_str(), 310);
  table.AddFloatColumn("f", 1, 200);
  table.SetRowCount(1);
  const std::string cell(1000, 'c');
  table.SetString(0, 0, cell.c_str());
  table.SetFloat(0, 1, 3.0f);
  // The 300-character name is padded by 10 to its width of 310; the 1000-character cell exceeds
  // that width and gets no padding. The lengths would expose a fixed-size buffer anywhere on the
  // way to the output.
  const std::string expected = name + std::string(10, ' ') + ";f\n" + cell + ";3." + std::string(200, '0') + "\n";
  EXPECT_EQ(expected, Text(table));
}

TEST(AsciiTable, SettersCheckKindAndRange) {
  AsciiTable table;
  table.AddIntColumn("i", 1, false);
  table.AddFloatColumn("f", 1, 1);
  table.AddStringColumn("s", 1);
  table.SetRowCount(2);
  // Snapshot taken before the rejected calls, so that a setter which returns false but still
  // writes a cell is caught.
  const std::string before = Text(table);
  // The arguments are row, column, value: this addresses the float column with an int, while the
  // later calls go one past the end or below zero.
  EXPECT_FALSE(table.SetInt(0, 1, 5));
  EXPECT_FALSE(table.SetFloat(0, 0, 5));
  EXPECT_FALSE(table.SetString(0, 0, "x"));
  EXPECT_FALSE(table.SetInt(2, 0, 5));
  EXPECT_FALSE(table.SetInt(-1, 0, 5));
  EXPECT_FALSE(table.SetInt(0, 3, 5));
  EXPECT_FALSE(table.SetInt(0, -1, 5));
  EXPECT_FALSE(table.SetString(5, 2, "x"));
  EXPECT_EQ(before, Text(table));
  // A null text is accepted and stored as an empty cell, which differs from the "n/a" of a cell
  // that was never set.
  EXPECT_TRUE(table.SetString(1, 2, nullptr));
  EXPECT_EQ("i;f;s\n-1;-1.0;n/a\n-1;-1.0;\n", Text(table));
}

TEST(AsciiTable, RowCountGrowsAndShrinksEveryColumn) {
  AsciiTable table;
  table.AddIntColumn("i", 1, false);
  table.AddStringColumn("s", 1);
  table.SetRowCount(3);
  table.SetString(2, 1, "third");
  // Shrinking drops "third", so growing back to 3 rows must show "n/a" there and not the former
  // text.
  table.SetRowCount(1);
  ExpectConsistent(table);
  table.SetRowCount(3);
  ExpectConsistent(table);
  EXPECT_EQ("i;s\n-1;n/a\n-1;n/a\n-1;n/a\n", Text(table));
  EXPECT_FALSE(table.SetRowCount(-1));
  EXPECT_EQ(3, table.GetRowCount());
  // A column added after the rows is sized to them.
  table.AddFloatColumn("f", 1, 0);
  ExpectConsistent(table);
  EXPECT_EQ("i;s;f\n-1;n/a;-1\n-1;n/a;-1\n-1;n/a;-1\n", Text(table));
}

TEST(AsciiTable, HiddenColumnsAreLeftOut) {
  AsciiTable table;
  table.AddIntColumn("a", 1, false);
  table.AddIntColumn("b", 1, false);
  table.AddIntColumn("c", 1, false);
  table.SetRowCount(1);
  table.SetInt(0, 0, 1);
  table.SetInt(0, 1, 2);
  table.SetInt(0, 2, 3);
  // Hiding affects only the output: the column keeps its index and its cells, so column 0 can
  // still be addressed as before afterwards.
  table.GetColumn(1)->shown = 0;
  EXPECT_EQ("a;c\n1;3\n", Text(table));
  table.GetColumn(0)->shown = 0;
  EXPECT_EQ("c\n3\n", Text(table));
}

// A table of (key, tag) rows; the tags show which rows moved.
void FillKeyed(AsciiTable& table, const std::vector<int>& keys) {
  // The table must arrive without columns, because the cells below are written to columns 0 and 1
  // by fixed index.
  table.AddIntColumn("k", 1, false);
  table.AddStringColumn("t", 1);
  table.SetRowCount(static_cast<int>(keys.size()));
  for (size_t i = 0; i < keys.size(); ++i) {
    table.SetInt(static_cast<int>(i), 0, keys[i]);
    // Row i gets the letter 'a' + i, so a tag tells the row's original position after a sort or
    // swap.
    table.SetString(static_cast<int>(i), 1, std::string(1, static_cast<char>('a' + i)).c_str());
  }
}

TEST(AsciiTable, SortMovesWholeRowsAndKeepsEqualKeysInOrder) {
  struct Case {
    std::vector<int> keys;
    bool ascending;
    const char* expected;
  } cases[] = {
      {{3, 1, 2}, true, "k;t\n1;b\n2;c\n3;a\n"},
      {{3, 1, 2}, false, "k;t\n3;a\n2;c\n1;b\n"},
      {{2, 1, 2, 1}, true, "k;t\n1;b\n1;d\n2;a\n2;c\n"},
      {{2, 1, 2, 1}, false, "k;t\n2;a\n2;c\n1;b\n1;d\n"},
      {{5, 4, 3, 2, 1, 0}, true, "k;t\n0;f\n1;e\n2;d\n3;c\n4;b\n5;a\n"},
      {{}, true, "k;t\n"},
      {{7}, false, "k;t\n7;a\n"},
  };
  for (const Case& c : cases) {
    AsciiTable table;
    FillKeyed(table, c.keys);
    // Descending order is not the reverse of ascending: keys 2,1,2,1 give a,c,b,d, with equal keys
    // still in their original order.
    table.Sort(0, c.ascending);
    EXPECT_EQ(c.expected, Text(table));
  }
}

TEST(AsciiTable, SortByTextComparesSignedBytesAndClampsTheColumn) {
  AsciiTable table;
  table.AddIntColumn("n", 1, false);
  table.AddStringColumn("s", 1);
  table.SetRowCount(4);
  // As signed chars the bytes C3 A9 are -61 and -87, below 'a' at 97, so that text comes first.
  // The int column records each text's original row.
  const char* texts[] = {"b", "\xC3\xA9", "ab", "a"};
  for (int i = 0; i < 4; ++i) {
    table.SetInt(i, 0, i);
    table.SetString(i, 1, texts[i]);
  }
  // Column 9 clamps to the last column; bytes from 0x80 on sort first.
  table.Sort(9, true);
  EXPECT_EQ("n;s\n1;\xC3\xA9\n3;a\n2;ab\n0;b\n", Text(table));
  // A negative column clamps to 0.
  table.Sort(-5, true);
  EXPECT_EQ("n;s\n0;b\n1;\xC3\xA9\n2;ab\n3;a\n", Text(table));
}

TEST(AsciiTable, SortByFloats) {
  AsciiTable table;
  table.AddFloatColumn("f", 1, 1);
  table.SetRowCount(3);
  table.SetFloat(0, 0, 0.5f);
  table.SetFloat(1, 0, -2.0f);
  table.SetFloat(2, 0, 0.25f);
  table.Sort(0, true);
  // 0.5 was entered before 0.25, so a comparison that truncated to int would see a tie and leave
  // them in the wrong order. One decimal prints 0.25 as 0.2.
  EXPECT_EQ("f\n-2.0\n0.2\n0.5\n", Text(table));
}

TEST(AsciiTable, ToStringClampsRowsAndSortsACopy) {
  AsciiTable table;
  FillKeyed(table, {3, 1, 2});
  EXPECT_EQ("k;t\n1;b\n2;c\n", Text(table, 1, 100));
  EXPECT_EQ("k;t\n3;a\n1;b\n2;c\n", Text(table, -4, -1));
  EXPECT_EQ("k;t\n3;a\n", Text(table, 0, 0));
  EXPECT_EQ("k;t\n", Text(table, 2, 1));
  // Sorting comes before the row range is applied: the sorted keys are 1,2,3 and rows 1 to 2 of
  // them are 2 and 3.
  EXPECT_EQ("k;t\n2;c\n3;a\n", Text(table, 1, 2, 0, true));
  EXPECT_EQ("k;t\n3;a\n2;c\n1;b\n", Text(table, 0, -1, 0, false));
  // The table itself keeps its order.
  EXPECT_EQ("k;t\n3;a\n1;b\n2;c\n", Text(table));
}

TEST(AsciiTable, SwapRowsIgnoresRowsOutOfRange) {
  AsciiTable table;
  FillKeyed(table, {1, 2});
  table.SwapRows(0, 2);
  table.SwapRows(-1, 0);
  EXPECT_EQ("k;t\n1;a\n2;b\n", Text(table));
  table.SwapRows(1, 0);
  EXPECT_EQ("k;t\n2;b\n1;a\n", Text(table));
}

TEST(AsciiTable, CopyColumnsCopiesEverything) {
  AsciiTable source;
  source.AddIntColumn("h", 4, true);
  source.AddFloatColumn("f", 2, 3);
  source.AddStringColumn("s", 1);
  source.SetRowCount(2);
  // 171 is ab in hex; row 0 keeps the default -1, which prints as ffffffff.
  source.SetInt(1, 0, 171);
  source.SetFloat(0, 1, 0.125f);
  source.SetString(1, 2, "text");
  source.GetColumn(2)->shown = 0;
  AsciiTable copy;
  copy.CopyColumns(source);
  ExpectConsistent(copy);
  EXPECT_EQ(Text(source), Text(copy));
  EXPECT_EQ("h   ;f \nffffffff;0.125\nab;-1.000\n", Text(copy));
  // The hidden flag was copied too, so the column is shown again before its cell is read directly.
  copy.GetColumn(2)->shown = 1;
  EXPECT_EQ("text", std::string(static_cast<const AsciiTable::StringColumn*>(copy.GetColumn(2))->values[1].CStr()));
  // Copies appended to a table with columns take its row count.
  AsciiTable other;
  other.AddIntColumn("x", 1, false);
  other.SetRowCount(3);
  // The source has 2 rows but this table has 3, so the appended columns must grow to 3 cells.
  other.CopyColumns(source);
  EXPECT_EQ(4, other.GetColumnCount());
  ExpectConsistent(other);
  copy.DeleteColumns();
  EXPECT_EQ(0, copy.GetColumnCount());
}

struct ParseCase {
  const char* text;
  const char* expected;  // the text form of the parsed table
  int columns;
  int rows;
};

TEST(AsciiTable, ParseReadsTextColumns) {
  // The first line names the columns, and empty names are skipped. Cells go by position: in the
  // second case the cells 1, empty and 3 meet columns a and b, so b stays "n/a" and 3 is dropped.
  // Blank lines add no row, and an empty first line leaves no columns though later lines still
  // count as rows.
  const ParseCase cases[] = {
      {"a;b\n1;2\n3;4\n", "a;b\n1;2\n3;4\n", 2, 2},
      {"a;;b\n1;;3\n", "a;b\n1;n/a\n", 2, 1},
      {"a;b\r\n\r\n;x\r\n5", "a;b\nn/a;x\n5;n/a\n", 2, 2},
      {"a;b\n1;2;3;4\n", "a;b\n1;2\n", 2, 1},
      {"only", "only\n", 1, 0},
      {"", "\n", 0, 0},
      {"\n\nx;y\n", "\n\n", 0, 1},
      {"id;name\n\n\n7;seven", "id;name\n7;seven\n", 2, 1},
  };
  for (const ParseCase& c : cases) {
    AsciiTable table;
    table.Parse(c.text);
    EXPECT_EQ(c.columns, table.GetColumnCount()) << c.text;
    EXPECT_EQ(c.rows, table.GetRowCount()) << c.text;
    ExpectConsistent(table);
    EXPECT_EQ(c.expected, Text(table)) << c.text;
    for (int i = 0; i < table.GetColumnCount(); ++i) {
      EXPECT_EQ(AsciiTable::COLUMN_STRING, table.GetColumn(i)->type);
      EXPECT_EQ(1, table.GetColumn(i)->width);
    }
  }
}

TEST(AsciiTable, ParseReplacesTheFormerContents) {
  AsciiTable table;
  FillKeyed(table, {1, 2, 3});
  table.Parse("z\nq\n");
  EXPECT_EQ("z\nq\n", Text(table));
  // Null text still clears the table, leaving neither the columns nor the rows of the previous
  // parse.
  table.Parse(nullptr);
  EXPECT_EQ(0, table.GetColumnCount());
  EXPECT_EQ(0, table.GetRowCount());
}

}  // namespace
