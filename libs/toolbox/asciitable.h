#pragma once
// A small in-memory table of typed columns (integer, float, text) with a
// text form of ';'-separated lines: a header line of the shown columns'
// names, each padded to the column's width, then one line per row with the
// cells unpadded. Scripts fill such tables and write them to files; a table
// read back from text (Parse) holds only text columns.
//
// Every column holds GetRowCount() cells. New cells hold -1, -1.0 or "n/a".
// Nothing is reported: calls with a wrong kind or position do nothing and
// return false.
#include <cstdint>

#include "libs/toolbox/str.h"
#include "libs/toolbox/vec.h"

class AsciiTable {
public:
  static constexpr int kMemoryCategory = 23;
  typedef CategoryStr<kMemoryCategory> Text;

  enum ColumnType { COLUMN_INT = 0, COLUMN_FLOAT = 1, COLUMN_STRING = 2 };

  // Base of the three column kinds; the cells live in the derived classes
  // and are reached by switching on type.
  class Column {
  public:
    virtual ~Column() {}

    int32_t type;
    uint8_t shown;  // hidden columns are left out of the text form
    Text name;
    int32_t width;  // field width of the header cell

  protected:
    Column(int32_t columnType, const char* columnName, int32_t columnWidth)
        : type(columnType), shown(1), name(columnName), width(columnWidth) {}
  };

  class IntColumn : public Column {
  public:
    IntColumn(const char* columnName, int32_t columnWidth, bool writeHex)
        : Column(COLUMN_INT, columnName, columnWidth), hex(writeHex ? 1 : 0), values(kMemoryCategory, ALLOCATOR_DEFAULT) {}
    uint8_t hex;  // cells in lower-case hexadecimal
    vec<int32_t> values;
  };

  class FloatColumn : public Column {
  public:
    FloatColumn(const char* columnName, int32_t columnWidth, int32_t decimals)
        : Column(COLUMN_FLOAT, columnName, columnWidth), precision(decimals), values(kMemoryCategory, ALLOCATOR_DEFAULT) {}
    int32_t precision;  // decimals in the text form; negative: printf's default of six
    vec<float> values;
  };

  class StringColumn : public Column {
  public:
    StringColumn(const char* columnName, int32_t columnWidth)
        : Column(COLUMN_STRING, columnName, columnWidth), values(kMemoryCategory, ALLOCATOR_DEFAULT) {}
    vec<Text> values;
  };

  AsciiTable();
  ~AsciiTable();

  AsciiTable(const AsciiTable&) = delete;
  AsciiTable& operator=(const AsciiTable&) = delete;

  // Append a column sized to the current row count; the result is its index,
  // or -1 when there was no memory for it.
  int32_t AddIntColumn(const char* name, int32_t width, bool hex);
  int32_t AddFloatColumn(const char* name, int32_t width, int32_t precision);
  int32_t AddStringColumn(const char* name, int32_t width);

  // Resizes every column to n cells (new cells get the defaults). A negative
  // n, or a column that cannot grow, leaves the table as it was (false).
  bool SetRowCount(int32_t n);

  // Store one cell; false (nothing stored) unless row and column are in
  // range and the column is of the matching kind. A null text stores "".
  bool SetInt(int32_t row, int32_t column, int32_t value);
  bool SetFloat(int32_t row, int32_t column, float value);
  bool SetString(int32_t row, int32_t column, const char* text);

  // Swaps two rows' cells in every column; rows out of range do nothing.
  void SwapRows(int32_t i, int32_t j);

  // Reorders all rows by one column (index clamped to the columns there are)
  // with a bubble sort: rowCount - 1 passes over every adjacent pair,
  // swapping whole rows that are out of order. Equal keys never swap, so
  // their rows keep their order. Text compares byte-wise as signed chars.
  void Sort(int32_t column, bool ascending);

  // Appends copies of all of source's columns. A table without columns takes
  // source's row count; otherwise the copies are sized to this table's.
  void CopyColumns(const AsciiTable& source);
  // Destroys every column and frees the column list.
  void DeleteColumns();

  // Replaces the contents with the table read from text: the first line's
  // non-empty ';'-fields name text columns of width 1; every further line is
  // a row whose fields fill columns 0, 1, 2, ... (an empty field leaves
  // "n/a", fields beyond the last column are ignored). Runs of '\r' and '\n'
  // end lines; the end of the text ends the last one.
  void Parse(const char* text);

  // The text form of rows first .. last (first below 0 counts as 0; last
  // below 0 or past the end counts as the last row). A sort column other
  // than -1 takes the rows from a sorted copy; the table keeps its order.
  Text ToString(int32_t firstRow, int32_t lastRow, int32_t sortColumn, bool ascending) const;

  int32_t GetColumnCount() const { return m_columns.Count(); }
  int32_t GetRowCount() const { return m_rowCount; }
  const Column* GetColumn(int32_t index) const;
  Column* GetColumn(int32_t index);

private:
  int32_t AppendColumn(Column* column);
  static bool ResizeColumn(Column* column, int32_t n);
  static void SwapCells(Column* column, int32_t i, int32_t j);
  // The order of rows j and j + 1 is wrong for the direction.
  static bool OutOfOrder(const Column* column, int32_t j, bool ascending);
  static Column* CloneColumn(const Column* column);
  static void DestroyColumn(Column* column);
  void AppendRow(Text& out, int32_t row) const;
  void AppendHeader(Text& out) const;

  vec<Column*> m_columns;
  int32_t m_rowCount;
};
