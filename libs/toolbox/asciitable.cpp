/*
 * Builds, sorts, parses and prints a table whose cells are stored column by column. The columns
 * are objects in memory-manager blocks owned by the table, and the code picks the cell type by
 * switching on each column's type tag. New columns pass through AppendColumn, which fits them to
 * the shared row count before they join the list, so one row number is valid in each of them.
 * Sorting exchanges whole rows across the columns, while printing in sorted order works on a
 * temporary copy and leaves the table itself untouched.
 */
#include "libs/toolbox/asciitable.h"

#include <cstdarg>
#include <cstdio>
#include <new>

namespace {

// Stays visible in the output wherever a text cell was never stored, such as an empty field met by
// Parse.
const char* const kMissingText = "n/a";

// printf into the end of out; texts longer than the stack buffer are formed
// in a heap block of their own size.
void AppendFormat(AsciiTable::Text& out, const char* format, ...) __attribute__((format(printf, 2, 3)));
void AppendFormat(AsciiTable::Text& out, const char* format, ...) {
  char local[128];
  va_list args;
  va_start(args, format);
  const int needed = vsnprintf(local, sizeof(local), format, args);
  va_end(args);
  if (needed < 0) return;
  // The count leaves out the terminator, so 127 characters still fit the 128-byte buffer and 128
  // characters go to the heap block.
  if (needed < static_cast<int>(sizeof(local))) {
    out += local;
    return;
  }
  char* block = static_cast<char*>(
      TrackedNew(static_cast<size_t>(needed) + 1, AsciiTable::kMemoryCategory, __FILE__, __LINE__, ALLOCATOR_DEFAULT));
  if (!block) return;
  // The first vsnprintf used up the argument list, so it has to be started again for the second
  // pass.
  va_start(args, format);
  vsnprintf(block, static_cast<size_t>(needed) + 1, format, args);
  va_end(args);
  out += block;
  FreeMem(block);
}

bool IsLineEnd(char c) { return c == '\r' || c == '\n'; }

template <typename T>
void SwapValues(vec<T>& values, int32_t i, int32_t j) {
  T held = values[i];
  values[i] = values[j];
  values[j] = held;
}

}  // namespace

AsciiTable::AsciiTable() : m_columns(kMemoryCategory, ALLOCATOR_DEFAULT), m_rowCount(0) {}

AsciiTable::~AsciiTable() { DeleteColumns(); }

// Null for an index out of range, which lets the setters cover a bad column with one null test.
const AsciiTable::Column* AsciiTable::GetColumn(int32_t index) const {
  return index >= 0 && index < m_columns.Count() ? m_columns[index] : nullptr;
}

AsciiTable::Column* AsciiTable::GetColumn(int32_t index) {
  return index >= 0 && index < m_columns.Count() ? m_columns[index] : nullptr;
}

// The object is constructed inside a memory-manager block, so it must end through DestroyColumn
// and not through delete.
int32_t AsciiTable::AddIntColumn(const char* name, int32_t width, bool hex) {
  void* block = TrackedNew(sizeof(IntColumn), kMemoryCategory, __FILE__, __LINE__, ALLOCATOR_DEFAULT);
  return block ? AppendColumn(new (block) IntColumn(name, width, hex)) : -1;
}

int32_t AsciiTable::AddFloatColumn(const char* name, int32_t width, int32_t precision) {
  void* block = TrackedNew(sizeof(FloatColumn), kMemoryCategory, __FILE__, __LINE__, ALLOCATOR_DEFAULT);
  return block ? AppendColumn(new (block) FloatColumn(name, width, precision)) : -1;
}

int32_t AsciiTable::AddStringColumn(const char* name, int32_t width) {
  void* block = TrackedNew(sizeof(StringColumn), kMemoryCategory, __FILE__, __LINE__, ALLOCATOR_DEFAULT);
  return block ? AppendColumn(new (block) StringColumn(name, width)) : -1;
}

// Takes ownership of column: on failure it is destroyed here and the caller must not touch it
// again. Resizing comes before the append, so a column with the wrong number of cells never enters
// the list. A clone from a table of 5 rows loses its last 2 cells in a table of 3, and gains
// default cells in a longer one.
int32_t AsciiTable::AppendColumn(Column* column) {
  if (!ResizeColumn(column, m_rowCount) || !m_columns.PushBack(column)) {
    DestroyColumn(column);
    return -1;
  }
  return m_columns.Count() - 1;
}

// The virtual destructor frees the cells of the derived class; only then may the block go back.
void AsciiTable::DestroyColumn(Column* column) {
  column->~Column();
  FreeMem(column);
}

bool AsciiTable::ResizeColumn(Column* column, int32_t n) {
  switch (column->type) {
    case COLUMN_INT:
      return static_cast<IntColumn*>(column)->values.Resize(n, -1);
    case COLUMN_FLOAT:
      return static_cast<FloatColumn*>(column)->values.Resize(n, -1.0f);
    default:
      return static_cast<StringColumn*>(column)->values.Resize(n, Text(kMissingText));
  }
}

bool AsciiTable::SetRowCount(int32_t n) {
  if (n < 0) return false;
  for (int32_t c = 0; c < m_columns.Count(); ++c) {
    if (!ResizeColumn(m_columns[c], n)) {
      // Back to the old size, so every column keeps the same cell count.
      for (int32_t undo = 0; undo < c; ++undo) ResizeColumn(m_columns[undo], m_rowCount);
      return false;
    }
  }
  // Changed only after the loop, because undoing a failed resize needs the old count.
  m_rowCount = n;
  return true;
}

bool AsciiTable::SetInt(int32_t row, int32_t column, int32_t value) {
  Column* target = GetColumn(column);
  if (!target || target->type != COLUMN_INT || row < 0 || row >= m_rowCount) return false;
  static_cast<IntColumn*>(target)->values[row] = value;
  return true;
}

bool AsciiTable::SetFloat(int32_t row, int32_t column, float value) {
  Column* target = GetColumn(column);
  if (!target || target->type != COLUMN_FLOAT || row < 0 || row >= m_rowCount) return false;
  static_cast<FloatColumn*>(target)->values[row] = value;
  return true;
}

bool AsciiTable::SetString(int32_t row, int32_t column, const char* text) {
  Column* target = GetColumn(column);
  if (!target || target->type != COLUMN_STRING || row < 0 || row >= m_rowCount) return false;
  static_cast<StringColumn*>(target)->values[row] = text ? text : "";
  return true;
}

void AsciiTable::SwapCells(Column* column, int32_t i, int32_t j) {
  switch (column->type) {
    case COLUMN_INT:
      SwapValues(static_cast<IntColumn*>(column)->values, i, j);
      break;
    case COLUMN_FLOAT:
      SwapValues(static_cast<FloatColumn*>(column)->values, i, j);
      break;
    default:
      SwapValues(static_cast<StringColumn*>(column)->values, i, j);
      break;
  }
}

void AsciiTable::SwapRows(int32_t i, int32_t j) {
  if (i < 0 || j < 0 || i >= m_rowCount || j >= m_rowCount || i == j) return;
  for (int32_t c = 0; c < m_columns.Count(); ++c) SwapCells(m_columns[c], i, j);
}

// Reads row j + 1, so j must be at most m_rowCount - 2. Both directions compare strictly, so equal
// cells are never reported. A NaN compares false with any number, so it stays in its row and the
// rows on either side are sorted separately: 3, NaN, 1 remains as it is.
bool AsciiTable::OutOfOrder(const Column* column, int32_t j, bool ascending) {
  switch (column->type) {
    case COLUMN_INT: {
      const vec<int32_t>& v = static_cast<const IntColumn*>(column)->values;
      return ascending ? v[j + 1] < v[j] : v[j] < v[j + 1];
    }
    case COLUMN_FLOAT: {
      const vec<float>& v = static_cast<const FloatColumn*>(column)->values;
      return ascending ? v[j + 1] < v[j] : v[j] < v[j + 1];
    }
    default: {
      const vec<Text>& v = static_cast<const StringColumn*>(column)->values;
      return ascending ? v[j + 1] < v[j] : v[j] < v[j + 1];
    }
  }
}

void AsciiTable::Sort(int32_t column, bool ascending) {
  if (m_columns.Count() == 0) return;
  if (column < 0) column = 0;
  if (column >= m_columns.Count()) column = m_columns.Count() - 1;
  // Stays valid during the sort, since SwapRows exchanges cells and leaves the column objects
  // where they are.
  const Column* key = m_columns[column];
  for (int32_t pass = 0; pass < m_rowCount - 1; ++pass) {
    // Ascending, the keys 3, 1, 2 become 1, 3, 2 and then 1, 2, 3 within the first pass. The
    // passes are not shortened and don't stop early, so 4 rows always take 9 comparisons.
    for (int32_t j = 0; j < m_rowCount - 1; ++j) {
      if (OutOfOrder(key, j, ascending)) SwapRows(j, j + 1);
    }
  }
}

AsciiTable::Column* AsciiTable::CloneColumn(const Column* column) {
  Column* copy = nullptr;
  void* block = nullptr;
  switch (column->type) {
    case COLUMN_INT: {
      const IntColumn* source = static_cast<const IntColumn*>(column);
      block = TrackedNew(sizeof(IntColumn), kMemoryCategory, __FILE__, __LINE__, ALLOCATOR_DEFAULT);
      if (!block) return nullptr;
      IntColumn* ints = new (block) IntColumn(source->name.CStr(), source->width, source->hex != 0);
      ints->values.Assign(source->values);
      copy = ints;
      break;
    }
    case COLUMN_FLOAT: {
      const FloatColumn* source = static_cast<const FloatColumn*>(column);
      block = TrackedNew(sizeof(FloatColumn), kMemoryCategory, __FILE__, __LINE__, ALLOCATOR_DEFAULT);
      if (!block) return nullptr;
      FloatColumn* floats = new (block) FloatColumn(source->name.CStr(), source->width, source->precision);
      floats->values.Assign(source->values);
      copy = floats;
      break;
    }
    default: {
      const StringColumn* source = static_cast<const StringColumn*>(column);
      block = TrackedNew(sizeof(StringColumn), kMemoryCategory, __FILE__, __LINE__, ALLOCATOR_DEFAULT);
      if (!block) return nullptr;
      StringColumn* texts = new (block) StringColumn(source->name.CStr(), source->width);
      texts->values.Assign(source->values);
      copy = texts;
      break;
    }
  }
  // The constructors set shown to 1, so a hidden column would reappear in the copy without this.
  copy->shown = column->shown;
  return copy;
}

void AsciiTable::CopyColumns(const AsciiTable& source) {
  // Copying a table onto itself would lengthen the list that the loop below is walking, moving its
  // end with each append.
  if (&source == this) return;
  const bool empty = m_columns.Count() == 0;
  // Must precede the first append, which cuts or extends each copy to m_rowCount cells.
  if (empty) m_rowCount = source.m_rowCount;
  for (int32_t c = 0; c < source.m_columns.Count(); ++c) {
    Column* copy = CloneColumn(source.m_columns[c]);
    if (copy) AppendColumn(copy);
  }
}

// Leaves m_rowCount alone, so columns added afterwards get the old number of cells; Parse resets
// the count itself.
void AsciiTable::DeleteColumns() {
  for (int32_t c = 0; c < m_columns.Count(); ++c) DestroyColumn(m_columns[c]);
  m_columns.FreeStorage();
}

// Empty fields count differently in the header and in the rows. With the header "a;;b" there are
// two columns, a and b; the row "1;;3" then stores 1 in a, leaves b at "n/a" and drops 3, which is
// the third field.
void AsciiTable::Parse(const char* text) {
  DeleteColumns();
  m_rowCount = 0;
  if (!text) return;
  const char* p = text;
  // Header: every non-empty field names a text column.
  while (*p && !IsLineEnd(*p)) {
    const char* start = p;
    while (*p && *p != ';' && !IsLineEnd(*p)) ++p;
    if (p > start) AddStringColumn(Text(start, static_cast<int32_t>(p - start)).CStr(), 1);
    if (*p == ';') ++p;
  }
  while (*p) {
    while (IsLineEnd(*p)) ++p;
    if (!*p) break;
    // Rows are added one at a time as lines turn up; if one cannot be had, the rows read so far
    // remain.
    if (!SetRowCount(m_rowCount + 1)) return;
    const int32_t row = m_rowCount - 1;
    int32_t column = 0;
    while (*p && !IsLineEnd(*p)) {
      const char* start = p;
      while (*p && *p != ';' && !IsLineEnd(*p)) ++p;
      if (p > start && column < m_columns.Count()) {
        // The cast holds because the old columns were deleted above and the header adds text
        // columns only.
        static_cast<StringColumn*>(m_columns[column])->values[row] = Text(start, static_cast<int32_t>(p - start));
      }
      ++column;
      if (*p == ';') ++p;
    }
  }
}

void AsciiTable::AppendHeader(Text& out) const {
  bool first = true;
  for (int32_t c = 0; c < m_columns.Count(); ++c) {
    const Column* column = m_columns[c];
    if (!column->shown) continue;
    // The separator depends on the columns already written and not on c, so hidden columns at the
    // front leave no stray ';'.
    if (!first) out += ';';
    first = false;
    // Pads on the right and never cuts: "ab" at width 4 is followed by two spaces, while a longer
    // name is written whole.
    AppendFormat(out, "%-*s", column->width, column->name.CStr());
  }
  out += '\n';
}

void AsciiTable::AppendRow(Text& out, int32_t row) const {
  bool first = true;
  for (int32_t c = 0; c < m_columns.Count(); ++c) {
    const Column* column = m_columns[c];
    if (!column->shown) continue;
    if (!first) out += ';';
    first = false;
    switch (column->type) {
      case COLUMN_INT: {
        const IntColumn* ints = static_cast<const IntColumn*>(column);
        if (ints->hex) {
          // Negative cells print as their 32-bit pattern, so the default -1 appears as ffffffff.
          AppendFormat(out, "%x", static_cast<unsigned>(ints->values[row]));
        } else {
          AppendFormat(out, "%d", ints->values[row]);
        }
        break;
      }
      case COLUMN_FLOAT: {
        const FloatColumn* floats = static_cast<const FloatColumn*>(column);
        const double value = floats->values[row];
        if (floats->precision < 0) {
          AppendFormat(out, "%f", value);
        } else {
          // With precision 2 the default cell prints as -1.00; the branch above gives -1.000000.
          AppendFormat(out, "%.*f", floats->precision, value);
        }
        break;
      }
      default:
        out += static_cast<const StringColumn*>(column)->values[row];
        break;
    }
  }
  out += '\n';
}

AsciiTable::Text AsciiTable::ToString(int32_t firstRow, int32_t lastRow, int32_t sortColumn, bool ascending) const {
  // Row limits apply after sorting, so rows 0 to 9 are the first ten in sorted order. The inner
  // call passes -1 and therefore goes no deeper. Hidden columns count in the index and can serve
  // as the key. Other negative values sort by column 0, as Sort clamps them.
  if (sortColumn != -1) {
    AsciiTable sorted;
    sorted.CopyColumns(*this);
    sorted.Sort(sortColumn, ascending);
    return sorted.ToString(firstRow, lastRow, -1, ascending);
  }
  if (firstRow < 0) firstRow = 0;
  // In a table without rows this gives -1, so the loop is skipped and only the header line comes
  // out.
  if (lastRow < 0 || lastRow >= m_rowCount) lastRow = m_rowCount - 1;
  Text out;
  AppendHeader(out);
  for (int32_t row = firstRow; row <= lastRow; ++row) AppendRow(out, row);
  return out;
}
