/*
 * Checks the built-in script value types cell by cell: operators, text and stream forms,
 * comparison, interpolation and native accessors. A value is a run of 8-byte cells, one for a
 * number, integer, truth or color, two for a biginteger, three for a vector and four for a
 * quaternion. Tables of cases supply input and expected cells, and output cells are usually filled
 * with a marker first so that a missing or surplus write shows. The fixture registers the types
 * before each test body, and both the lookup by name and the type globals depend on that.
 */
#include "kernel/script/interface/builtinvaluetypes.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "kernel/script/interface/datatyperegistry.h"
#include "libs/toolbox/mathvalues.h"

namespace {

// A run of cells built value by value.
struct Cells {
  // Cells in the order they were appended. An empty run has its own meaning in the tables, such as
  // "no result is written", and does not stand for zero.
  std::vector<ValueCell> v;
  // The cell starts at zero, so bits the setter leaves alone are defined when whole cells are
  // compared. Returning the same object allows chaining, and the order of the calls becomes the
  // order of the cells.
  Cells& f(float x) {
    ValueCell c = 0;
    SetCellFloat(&c, x);
    v.push_back(c);
    return *this;
  }
  Cells& i(int32_t x) {
    ValueCell c = 0;
    SetCellInt(&c, x);
    v.push_back(c);
    return *this;
  }
  // A 64-bit value takes two cells with the high half first: 2^32 + 5 becomes the cells 1 and 5.
  Cells& l(int64_t x) {
    ValueCell c[2] = {0, 0};
    SetCellInt64(c, x);
    v.push_back(c[0]);
    v.push_back(c[1]);
    return *this;
  }
  Cells& vec(float x, float y, float z) { return f(x).f(y).f(z); }
  // The cells hold x, y, z, w, whereas the text form and its reader put w first: the cells 1, 2,
  // 3, 4 are written as 4 1 2 3.
  Cells& quat(float x, float y, float z, float w) { return f(x).f(y).f(z).f(w); }
};

// Starts a fresh run, so C().f(4).vec(1, 2, 3) is the four cells 4, 1, 2, 3. The chained calls
// return a reference to this temporary, so a result has to be copied, as the tables do, or used
// within the same full expression, as the calls that pass v.data() do.
Cells C() { return Cells(); }

// Marks result cells the operator must leave alone.
const ValueCell kUntouchedCell = static_cast<ValueCell>(0xA5A5A5A5A5A5A5A5ull);

// WORDS compares whole cells, so 0 and -0 differ and the part of a cell beyond a 32-bit value
// counts too. FLOATS reads both cells as floats and accepts a distance up to the tolerance, which
// suits results that depend on rounding.
enum Compare { WORDS, FLOATS };

// One row is one operator call: what the lookup must answer for the signature, the cells laid into
// the frame, and the cells expected there afterwards. The right operand comes from the arguments
// and the left one from self, so "-(number)" with argument 4 and self 6 expects 6 - 4 = 2.
struct OperatorCase {
  const char* type;
  // Operator name followed by the argument types in parentheses, separated by commas without
  // blanks. An operator without arguments has no parentheses. The text has to match exactly,
  // including case.
  const char* signature;
  int32_t index;
  const char* resultType;
  // Cells of all arguments in signature order: "interpolate(quaternion,number)" takes four cells
  // and then one.
  Cells arguments;
  Cells self;
  Compare compare;
  Cells expected;  // empty: the result cells stay untouched
  // Read only for FLOATS. With 0 the two floats must be equal, though 0 and -0 still match.
  float tolerance;
  Cells selfAfter;  // empty: the left operand stays as it was
};

class BuiltinValueTypesTest : public ::testing::Test {
protected:
  // Has to run before Type() or a global such as g_numberType is used. The fixture is built anew
  // for each test, so every test body starts with its own registry.
  void SetUp() override { m_registry.CreateBuiltinDataTypes(); }

  static DataType* Type(const char* name) { return FindDataTypeByName(name); }

  // Finds the operator by signature text and runs it on a frame of result
  // cells (initially kUntouchedCell), arguments and the left operand.
  static void RunCase(const OperatorCase& c) {
    SCOPED_TRACE(std::string(c.type) + " " + c.signature);
    DataType* type = Type(c.type);
    ASSERT_NE(nullptr, type);
    // Start values that no lookup gives: a hit answers an index from 0 up and a miss answers -1,
    // so a lookup that stores nothing fails the checks below.
    int32_t index = -2;
    const DataType* resultType = nullptr;
    int32_t flag = -2;
    type->FindOperator(c.signature, &index, &resultType, &flag);
    // An ASSERT returns from this helper only, so the caller's loop goes on with the next row. The
    // index is checked before the call because another operator could expect a different frame
    // layout and reach outside this one.
    ASSERT_EQ(c.index, index);
    ASSERT_NE(nullptr, resultType);
    EXPECT_STREQ(c.resultType, resultType->GetName().CStr());
    // Vector and quaternion answer 0 as the flag, the other types in the table answer 1.
    const bool cellType = type->GetKind() == DATATYPE_VECTOR || type->GetKind() == DATATYPE_QUATERNION;
    EXPECT_EQ(cellType ? 0 : 1, flag);

    // The frame holds result cells, then arguments, then the left operand, without gaps. For
    // "*(vector)" on a number that is cells 0 to 2 for the result, 3 to 5 for the argument and 6
    // for the number, seven in all. The result size comes from the result type, so a wrong cell
    // count there would shift everything behind it.
    const int resultCells = resultType->GetCellCount();
    std::vector<ValueCell> frame(static_cast<size_t>(resultCells), kUntouchedCell);
    frame.insert(frame.end(), c.arguments.v.begin(), c.arguments.v.end());
    frame.insert(frame.end(), c.self.v.begin(), c.self.v.end());
    type->ExecuteOperator(index, frame.data());

    // Division by zero is such a case: the operator stores nothing, and the marker has to survive
    // in each result cell. Modulo by zero behaves differently, its rows expect a stored 0.
    if (c.expected.v.empty()) {
      for (int i = 0; i < resultCells; ++i) EXPECT_EQ(kUntouchedCell, frame[i]) << "result cell " << i;
    } else {
      // Guards the indexing below against a row whose expected cells do not fit the result type,
      // such as a single float for a vector.
      ASSERT_EQ(static_cast<size_t>(resultCells), c.expected.v.size());
      for (int i = 0; i < resultCells; ++i) {
        if (c.compare == WORDS) {
          EXPECT_EQ(c.expected.v[i], frame[i]) << "result cell " << i;
        } else {
          EXPECT_NEAR(GetCellFloat(&c.expected.v[i]), GetCellFloat(&frame[i]), c.tolerance) << "result cell " << i;
        }
      }
    }
    // The left operand is checked after each call, not just for the setters, so an operator that
    // scribbles on its operand fails. For "x(number)" on a vector the frame has 3 + 1 + 3 = 7
    // cells and the operand starts at cell 4; with argument 5 both the result and the operand turn
    // from (1, 2, 3) into (5, 2, 3).
    const Cells& selfAfter = c.selfAfter.v.empty() ? c.self : c.selfAfter;
    const size_t selfStart = frame.size() - c.self.v.size();
    for (size_t i = 0; i < selfAfter.v.size(); ++i) {
      EXPECT_EQ(selfAfter.v[i], frame[selfStart + i]) << "left operand cell " << i;
    }
  }

  DataTypeRegistry m_registry;
};

// Sine and cosine of 45 degrees. A quaternion holds half the angle, so this value appears wherever
// a quarter turn is expected.
const float kHalfRoot2 = 0.70710678f;
// Both halves are non-zero and differ (1 and 5), so swapped or dropped halves change the value.
const int64_t kBig = (int64_t(1) << 32) + 5;

// Every operator index of every value type with operators, with arguments
// chosen so that swapped operands or wrong cell offsets give other results.
const std::vector<OperatorCase>& OperatorCases() {
  // Built on the first call and then reused, since the coverage check walks the table once per
  // index. On signs: creating a turn by a positive angle gives a negative axis part, so
  // "rotatez(number)" with -pi/2 yields (0, 0, +0.707, 0.707), and "applytopoint(vector)" with
  // that quaternion turns (1, 0, 0) into (0, -1, 0). The creating operators ignore the left
  // operand, whose cells (1, 2, 3, 4) must not show up in the result.
  static const std::vector<OperatorCase> cases = {
      // number: this 6, argument 4
      {"number", "+(number)", 0, "number", C().f(4), C().f(6), WORDS, C().f(10), 0, C()},
      {"number", "-(number)", 1, "number", C().f(4), C().f(6), WORDS, C().f(2), 0, C()},
      {"number", "*(number)", 2, "number", C().f(4), C().f(6), WORDS, C().f(24), 0, C()},
      {"number", "/(number)", 3, "number", C().f(4), C().f(6), WORDS, C().f(1.5f), 0, C()},
      {"number", "/(number)", 3, "number", C().f(0), C().f(6), WORDS, C(), 0, C()},
      {"number", "/(number)", 3, "number", C().f(-0.0f), C().f(6), WORDS, C(), 0, C()},
      {"number", "^(number)", 4, "number", C().f(3), C().f(2), WORDS, C().f(8), 0, C()},
      {"number", "*(vector)", 5, "vector", C().vec(1, 2, 3), C().f(2), WORDS, C().vec(2, 4, 6), 0, C()},
      {"number", "*(quaternion)", 6, "quaternion", C().quat(1, 2, 3, 4), C().f(-1), WORDS, C().quat(-1, -2, -3, -4), 0, C()},
      {"number", "==(number)", 7, "truth", C().f(4), C().f(6), WORDS, C().i(0), 0, C()},
      {"number", "==(number)", 7, "truth", C().f(6), C().f(6), WORDS, C().i(1), 0, C()},
      {"number", "==(number)", 7, "truth", C().f(NAN), C().f(NAN), WORDS, C().i(0), 0, C()},
      {"number", "!=(number)", 8, "truth", C().f(4), C().f(6), WORDS, C().i(1), 0, C()},
      {"number", "!=(number)", 8, "truth", C().f(6), C().f(6), WORDS, C().i(0), 0, C()},
      {"number", ">(number)", 9, "truth", C().f(4), C().f(6), WORDS, C().i(1), 0, C()},
      {"number", "<(number)", 10, "truth", C().f(4), C().f(6), WORDS, C().i(0), 0, C()},
      {"number", ">=(number)", 11, "truth", C().f(6), C().f(6), WORDS, C().i(1), 0, C()},
      {"number", ">=(number)", 11, "truth", C().f(7), C().f(6), WORDS, C().i(0), 0, C()},
      {"number", "<=(number)", 12, "truth", C().f(6), C().f(6), WORDS, C().i(1), 0, C()},
      {"number", "<=(number)", 12, "truth", C().f(5), C().f(6), WORDS, C().i(0), 0, C()},
      {"number", "-", 13, "number", C(), C().f(6), WORDS, C().f(-6), 0, C()},

      // integer: this 7, argument 2 unless stated
      {"integer", "+(integer)", 0, "integer", C().i(2), C().i(7), WORDS, C().i(9), 0, C()},
      {"integer", "+(integer)", 0, "integer", C().i(1), C().i(INT_MAX), WORDS, C().i(INT_MIN), 0, C()},
      {"integer", "-(integer)", 1, "integer", C().i(2), C().i(7), WORDS, C().i(5), 0, C()},
      {"integer", "-(integer)", 1, "integer", C().i(1), C().i(INT_MIN), WORDS, C().i(INT_MAX), 0, C()},
      {"integer", "*(integer)", 2, "integer", C().i(2), C().i(7), WORDS, C().i(14), 0, C()},
      {"integer", "*(integer)", 2, "integer", C().i(65536), C().i(65536), WORDS, C().i(0), 0, C()},
      {"integer", "/(integer)", 3, "number", C().i(2), C().i(7), WORDS, C().f(3.5f), 0, C()},
      {"integer", "/(integer)", 3, "number", C().i(0), C().i(7), WORDS, C(), 0, C()},
      {"integer", "%(integer)", 4, "integer", C().i(-2), C().i(7), WORDS, C().i(1), 0, C()},
      {"integer", "%(integer)", 4, "integer", C().i(2), C().i(-7), WORDS, C().i(-1), 0, C()},
      {"integer", "%(integer)", 4, "integer", C().i(0), C().i(7), WORDS, C().i(0), 0, C()},
      {"integer", "%(integer)", 4, "integer", C().i(-1), C().i(INT_MIN), WORDS, C().i(0), 0, C()},
      {"integer", "^(integer)", 5, "integer", C().i(10), C().i(2), WORDS, C().i(1024), 0, C()},
      {"integer", "^(integer)", 5, "integer", C().i(-1), C().i(2), WORDS, C().i(1), 0, C()},
      {"integer", "^(integer)", 5, "integer", C().i(3), C().i(-2), WORDS, C().i(-8), 0, C()},
      {"integer", "^(integer)", 5, "integer", C().i(40), C().i(2), WORDS, C().i(INT_MIN), 0, C()},
      {"integer", "^(number)", 6, "number", C().f(0.5f), C().i(4), WORDS, C().f(2), 0, C()},
      {"integer", "==(integer)", 7, "truth", C().i(7), C().i(7), WORDS, C().i(1), 0, C()},
      {"integer", "==(integer)", 7, "truth", C().i(2), C().i(7), WORDS, C().i(0), 0, C()},
      {"integer", "!=(integer)", 8, "truth", C().i(2), C().i(7), WORDS, C().i(1), 0, C()},
      {"integer", ">(integer)", 9, "truth", C().i(2), C().i(7), WORDS, C().i(1), 0, C()},
      {"integer", ">(integer)", 9, "truth", C().i(1), C().i(-1), WORDS, C().i(0), 0, C()},
      {"integer", "<(integer)", 10, "truth", C().i(2), C().i(7), WORDS, C().i(0), 0, C()},
      {"integer", ">=(integer)", 11, "truth", C().i(7), C().i(7), WORDS, C().i(1), 0, C()},
      {"integer", "<=(integer)", 12, "truth", C().i(8), C().i(7), WORDS, C().i(1), 0, C()},
      {"integer", "<=(integer)", 12, "truth", C().i(6), C().i(7), WORDS, C().i(0), 0, C()},
      {"integer", "-", 13, "integer", C(), C().i(7), WORDS, C().i(-7), 0, C()},
      {"integer", "-", 13, "integer", C(), C().i(INT_MIN), WORDS, C().i(INT_MIN), 0, C()},

      // biginteger: this 2^32 + 5 unless stated
      {"biginteger", "+(biginteger)", 0, "biginteger", C().l(3), C().l(kBig), WORDS, C().l(kBig + 3), 0, C()},
      {"biginteger", "+(biginteger)", 0, "biginteger", C().l(1), C().l(INT64_MAX), WORDS, C().l(INT64_MIN), 0, C()},
      {"biginteger", "-(biginteger)", 1, "biginteger", C().l(6), C().l(kBig), WORDS, C().l(kBig - 6), 0, C()},
      {"biginteger", "*(biginteger)", 2, "biginteger", C().l(3), C().l(kBig), WORDS, C().l(3 * kBig), 0, C()},
      {"biginteger", "/(biginteger)", 3, "number", C().l(2), C().l(kBig), WORDS, C().f(2147483650.0f), 0, C()},
      {"biginteger", "/(biginteger)", 3, "number", C().l(0), C().l(kBig), WORDS, C(), 0, C()},
      {"biginteger", "%(biginteger)", 4, "biginteger", C().l(7), C().l(kBig), WORDS, C().l(2), 0, C()},
      {"biginteger", "%(biginteger)", 4, "biginteger", C().l(7), C().l(-kBig), WORDS, C().l(-2), 0, C()},
      {"biginteger", "%(biginteger)", 4, "biginteger", C().l(0), C().l(kBig), WORDS, C().l(0), 0, C()},
      {"biginteger", "%(biginteger)", 4, "biginteger", C().l(-1), C().l(INT64_MIN), WORDS, C().l(0), 0, C()},
      {"biginteger", "==(biginteger)", 5, "truth", C().l(kBig), C().l(kBig), WORDS, C().i(1), 0, C()},
      {"biginteger", "==(biginteger)", 5, "truth", C().l(5), C().l(kBig), WORDS, C().i(0), 0, C()},
      {"biginteger", "!=(biginteger)", 6, "truth", C().l(kBig + 1), C().l(kBig), WORDS, C().i(1), 0, C()},
      {"biginteger", "!=(biginteger)", 6, "truth", C().l(kBig), C().l(kBig), WORDS, C().i(0), 0, C()},
      // signed over the whole 64 bits, the low word unsigned
      {"biginteger", ">(biginteger)", 7, "truth", C().l(1), C().l(-1), WORDS, C().i(0), 0, C()},
      {"biginteger", ">(biginteger)", 7, "truth", C().l(1), C().l(0x80000000ll), WORDS, C().i(1), 0, C()},
      {"biginteger", "<(biginteger)", 8, "truth", C().l(1), C().l(-1), WORDS, C().i(1), 0, C()},
      {"biginteger", ">=(biginteger)", 9, "truth", C().l(kBig), C().l(kBig), WORDS, C().i(1), 0, C()},
      {"biginteger", ">=(biginteger)", 9, "truth", C().l(kBig + 1), C().l(kBig), WORDS, C().i(0), 0, C()},
      {"biginteger", "<=(biginteger)", 10, "truth", C().l(kBig - 1), C().l(kBig), WORDS, C().i(0), 0, C()},
      {"biginteger", "-", 11, "biginteger", C(), C().l(kBig), WORDS, C().l(-kBig), 0, C()},

      // truth
      {"truth", "==(truth)", 0, "truth", C().i(1), C().i(1), WORDS, C().i(1), 0, C()},
      {"truth", "==(truth)", 0, "truth", C().i(0), C().i(1), WORDS, C().i(0), 0, C()},
      {"truth", "!=(truth)", 1, "truth", C().i(0), C().i(1), WORDS, C().i(1), 0, C()},
      {"truth", "!", 2, "truth", C(), C().i(0), WORDS, C().i(1), 0, C()},
      {"truth", "!", 2, "truth", C(), C().i(1), WORDS, C().i(0), 0, C()},
      {"truth", "||(truth)", 3, "truth", C().i(0), C().i(1), WORDS, C().i(1), 0, C()},
      {"truth", "||(truth)", 3, "truth", C().i(0), C().i(0), WORDS, C().i(0), 0, C()},
      {"truth", "&&(truth)", 4, "truth", C().i(1), C().i(0), WORDS, C().i(0), 0, C()},
      {"truth", "&&(truth)", 4, "truth", C().i(1), C().i(1), WORDS, C().i(1), 0, C()},

      // vector: this (1, 2, 3), argument (4, 5, 6) unless stated
      {"vector", "+(vector)", 0, "vector", C().vec(4, 5, 6), C().vec(1, 2, 3), WORDS, C().vec(5, 7, 9), 0, C()},
      {"vector", "-(vector)", 1, "vector", C().vec(4, 5, 6), C().vec(1, 2, 3), WORDS, C().vec(-3, -3, -3), 0, C()},
      {"vector", "*(vector)", 2, "number", C().vec(4, 5, 6), C().vec(1, 2, 3), WORDS, C().f(32), 0, C()},
      {"vector", "*(number)", 3, "vector", C().f(2), C().vec(1, 2, 3), WORDS, C().vec(2, 4, 6), 0, C()},
      {"vector", "/(number)", 4, "vector", C().f(2), C().vec(1, 2, 3), WORDS, C().vec(0.5f, 1, 1.5f), 0, C()},
      {"vector", "/(number)", 4, "vector", C().f(0), C().vec(1, 2, 3), WORDS, C(), 0, C()},
      {"vector", "^(vector)", 5, "vector", C().vec(4, 5, 6), C().vec(1, 2, 3), WORDS, C().vec(-3, 6, -3), 0, C()},
      {"vector", "==(vector)", 6, "truth", C().vec(1, 2, 3), C().vec(1, 2, 3), WORDS, C().i(1), 0, C()},
      {"vector", "==(vector)", 6, "truth", C().vec(1, 2, 4), C().vec(1, 2, 3), WORDS, C().i(0), 0, C()},
      {"vector", "!=(vector)", 7, "truth", C().vec(1, 2, 4), C().vec(1, 2, 3), WORDS, C().i(1), 0, C()},
      {"vector", "-", 12, "vector", C(), C().vec(1, -2, 3), WORDS, C().vec(-1, 2, -3), 0, C()},
      {"vector", "length", 13, "number", C(), C().vec(2, 3, 6), WORDS, C().f(7), 0, C()},
      {"vector", "sqrlength", 14, "number", C(), C().vec(2, 3, 6), WORDS, C().f(49), 0, C()},
      {"vector", "getnormalized", 15, "vector", C(), C().vec(0, 3, 4), FLOATS, C().vec(0, 0.6f, 0.8f), 1e-6f, C()},
      {"vector", "getnormalized", 15, "vector", C(), C().vec(0, 0, 0), WORDS, C().vec(0, 0, 0), 0, C()},
      {"vector", "x", 17, "number", C(), C().vec(1, 2, 3), WORDS, C().f(1), 0, C()},
      {"vector", "x(number)", 18, "vector", C().f(5), C().vec(1, 2, 3), WORDS, C().vec(5, 2, 3), 0, C().vec(5, 2, 3)},
      {"vector", "y", 19, "number", C(), C().vec(1, 2, 3), WORDS, C().f(2), 0, C()},
      {"vector", "y(number)", 20, "vector", C().f(5), C().vec(1, 2, 3), WORDS, C().vec(1, 5, 3), 0, C().vec(1, 5, 3)},
      {"vector", "z", 21, "number", C(), C().vec(1, 2, 3), WORDS, C().f(3), 0, C()},
      {"vector", "z(number)", 22, "vector", C().f(5), C().vec(1, 2, 3), WORDS, C().vec(1, 2, 5), 0, C().vec(1, 2, 5)},

      // quaternion: this (1, 2, 3, 4) unless stated
      {"quaternion", "*(quaternion)", 0, "quaternion", C().quat(5, 6, 7, 8), C().quat(1, 2, 3, 4), WORDS, C().quat(24, 48, 48, -6), 0, C()},
      {"quaternion", "+(quaternion)", 1, "quaternion", C().quat(5, 6, 7, 8), C().quat(1, 2, 3, 4), WORDS, C().quat(6, 8, 10, 12), 0, C()},
      {"quaternion", "*(number)", 2, "quaternion", C().f(2), C().quat(1, 2, 3, 4), WORDS, C().quat(2, 4, 6, 8), 0, C()},
      {"quaternion", "==(quaternion)", 3, "truth", C().quat(1, 2, 3, 4), C().quat(1, 2, 3, 4), WORDS, C().i(1), 0, C()},
      {"quaternion", "==(quaternion)", 3, "truth", C().quat(1, 2, 3, 5), C().quat(1, 2, 3, 4), WORDS, C().i(0), 0, C()},
      {"quaternion", "!=(quaternion)", 4, "truth", C().quat(1, 2, 3.5f, 4), C().quat(1, 2, 3, 4), WORDS, C().i(1), 0, C()},
      {"quaternion", "!", 5, "quaternion", C(), C().quat(1, 2, 3, 4), WORDS, C().quat(-1, -2, -3, 4), 0, C()},
      // the right-hand factor is not normalised
      {"quaternion", "applytopoint(vector)", 6, "vector", C().vec(1, 2, 3), C().quat(0, 0, 0, 2), FLOATS, C().vec(2, 4, 6), 1e-6f, C()},
      {"quaternion", "applytopoint(vector)", 6, "vector", C().vec(1, 0, 0), C().quat(0, 0, kHalfRoot2, kHalfRoot2), FLOATS, C().vec(0, -1, 0), 1e-6f, C()},
      {"quaternion", "getangle", 7, "number", C(), C().quat(0, 0, kHalfRoot2, kHalfRoot2), FLOATS, C().f(kPi / 2), 1e-5f, C()},
      {"quaternion", "getangle", 7, "number", C(), C().quat(0, 0, 0, 1), WORDS, C().f(0), 0, C()},
      {"quaternion", "getaxis", 8, "vector", C(), C().quat(0, 0.6f, 0, 0.8f), FLOATS, C().vec(0, 1, 0), 1e-6f, C()},
      {"quaternion", "getaxis", 8, "vector", C(), C().quat(0, 0, 0, -1), WORDS, C().vec(1, 0, 0), 0, C()},
      {"quaternion", "interpolate(quaternion,number)", 9, "quaternion", C().quat(0, 0, kHalfRoot2, kHalfRoot2).f(0.5f), C().quat(0, 0, 0, 1), FLOATS, C().quat(0, 0, 0.38268343f, 0.92387953f), 1e-5f, C()},
      {"quaternion", "getnormalized", 10, "quaternion", C(), C().quat(0, 0, 0, 2), FLOATS, C().quat(0, 0, 0, 1), 1e-6f, C()},
      {"quaternion", "getnormalized", 10, "quaternion", C(), C().quat(0.001f, 0, 0, 0), WORDS, C().quat(0.001f, 0, 0, 0), 0, C()},
      // half a turn about z: the cosine below the float epsilon is cleared
      {"quaternion", "createangleaxis(number,vector)", 12, "quaternion", C().f(kPi).vec(0, 0, 1), C().quat(1, 2, 3, 4), FLOATS, C().quat(0, 0, -1, 0), 0, C()},
      // the axis is used as given (not normalised)
      {"quaternion", "createangleaxis(number,vector)", 12, "quaternion", C().f(kPi / 2).vec(0, 2, 0), C().quat(1, 2, 3, 4), FLOATS, C().quat(0, -2 * kHalfRoot2, 0, kHalfRoot2), 1e-6f, C()},
      {"quaternion", "createangleaxis(number,vector)", 12, "quaternion", C().f(1).vec(0, 0, 0.001f), C().quat(1, 2, 3, 4), WORDS, C().quat(0, 0, 0, 1), 0, C()},
      // rows (0, 1, 0), (-1, 0, 0), (0, 0, 1)
      {"quaternion", "createbaseaxis(vector,vector,vector)", 13, "quaternion", C().vec(0, 1, 0).vec(-1, 0, 0).vec(0, 0, 1), C().quat(1, 2, 3, 4), FLOATS, C().quat(0, 0, -kHalfRoot2, kHalfRoot2), 1e-6f, C()},
      {"quaternion", "rotatex(number)", 14, "quaternion", C().f(kPi), C().quat(1, 2, 3, 4), FLOATS, C().quat(-1, 0, 0, 0), 1e-6f, C()},
      {"quaternion", "rotatey(number)", 15, "quaternion", C().f(kPi / 2), C().quat(1, 2, 3, 4), FLOATS, C().quat(0, -kHalfRoot2, 0, kHalfRoot2), 1e-6f, C()},
      {"quaternion", "rotatez(number)", 16, "quaternion", C().f(-kPi / 2), C().quat(1, 2, 3, 4), FLOATS, C().quat(0, 0, kHalfRoot2, kHalfRoot2), 1e-6f, C()},
      {"quaternion", "rotateyintovector(vector)", 17, "quaternion", C().vec(3, 0, 0), C().quat(1, 2, 3, 4), FLOATS, C().quat(0, 0, kHalfRoot2, kHalfRoot2), 1e-6f, C()},
      {"quaternion", "rotateyintovector(vector)", 17, "quaternion", C().vec(0, -1, 0), C().quat(1, 2, 3, 4), WORDS, C().quat(0, 0, 0, 1), 0, C()},
      {"quaternion", "rotatezintovector(vector)", 18, "quaternion", C().vec(0, 2, 0), C().quat(1, 2, 3, 4), FLOATS, C().quat(kHalfRoot2, 0, 0, kHalfRoot2), 1e-6f, C()},
      {"quaternion", "rotatezintovector(vector)", 18, "quaternion", C().vec(0, 0, 5), C().quat(1, 2, 3, 4), WORDS, C().quat(0, 0, 0, 1), 0, C()},
      {"quaternion", "rotatezintovector(vector)", 18, "quaternion", C().vec(0, 0, -1), C().quat(1, 2, 3, 4), WORDS, C().quat(0, std::sin(-1.5707964f), 0, std::cos(-1.5707964f)), 0, C()},
      {"quaternion", "w", 19, "number", C(), C().quat(1, 2, 3, 4), WORDS, C().f(4), 0, C()},
      {"quaternion", "w(number)", 20, "quaternion", C().f(9), C().quat(1, 2, 3, 4), WORDS, C().quat(1, 2, 3, 9), 0, C().quat(1, 2, 3, 9)},
      {"quaternion", "x", 21, "number", C(), C().quat(1, 2, 3, 4), WORDS, C().f(1), 0, C()},
      {"quaternion", "x(number)", 22, "quaternion", C().f(9), C().quat(1, 2, 3, 4), WORDS, C().quat(9, 2, 3, 4), 0, C().quat(9, 2, 3, 4)},
      {"quaternion", "y", 23, "number", C(), C().quat(1, 2, 3, 4), WORDS, C().f(2), 0, C()},
      {"quaternion", "y(number)", 24, "quaternion", C().f(9), C().quat(1, 2, 3, 4), WORDS, C().quat(1, 9, 3, 4), 0, C().quat(1, 9, 3, 4)},
      {"quaternion", "z", 25, "number", C(), C().quat(1, 2, 3, 4), WORDS, C().f(3), 0, C()},
      {"quaternion", "z(number)", 26, "quaternion", C().f(9), C().quat(1, 2, 3, 4), WORDS, C().quat(1, 2, 9, 4), 0, C().quat(1, 2, 9, 4)},
  };
  return cases;
}

TEST_F(BuiltinValueTypesTest, EveryOperatorByIndex) {
  // A failed ASSERT ends just the row it belongs to, so one run reports the failures of all rows.
  for (const OperatorCase& c : OperatorCases()) RunCase(c);

  // Every index of each table is covered by the cases above.
  struct Table {
    const char* type;
    int count;
  };
  // The count is the highest index plus one: 23 for vector means 0 to 22. When a type gains an
  // operator, raise its count here and add a row to OperatorCases(), otherwise the new index goes
  // unchecked.
  const Table tables[] = {{"number", 14}, {"integer", 14}, {"biginteger", 12}, {"truth", 5}, {"vector", 23}, {"quaternion", 27}};
  for (const Table& table : tables) {
    for (int index = 0; index < table.count; ++index) {
      // No signature leads to these four indices. That they do nothing is checked in
      // UnknownSignaturesAndIndices.
      if (std::string(table.type) == "vector" && index >= 8 && index <= 11) continue;
      if ((std::string(table.type) == "vector" && index == 16) || (std::string(table.type) == "quaternion" && index == 11)) {
        continue;  // "tostring", below
      }
      bool covered = false;
      // One row per index is enough here; whether the rows exercise the edge cases of that
      // operator is not measured.
      for (const OperatorCase& c : OperatorCases()) covered |= std::string(c.type) == table.type && c.index == index;
      EXPECT_TRUE(covered) << table.type << " operator " << index;
    }
  }
}

// Unlike the text form used for reading and writing values, this text has parentheses and commas
// and keeps the cell order x, y, z, w. The identity quaternion is "(0,0,0,1)" here, with six
// decimals each, but starts with its 1 in the other form.
TEST_F(BuiltinValueTypesTest, ToStringGivesANewHeapText) {
  struct Case {
    const char* type;
    Cells self;
    const char* text;
  };
  const Case cases[] = {
      {"vector", C().vec(1, -2.5f, 0), "(1.000000,-2.500000,0.000000)"},
      {"quaternion", C().quat(0, 0, 0, 1), "(0.000000,0.000000,0.000000,1.000000)"},
  };
  for (const Case& c : cases) {
    DataType* type = Type(c.type);
    int32_t index = -1, flag = -1;
    const DataType* resultType = nullptr;
    type->FindOperator("tostring", &index, &resultType, &flag);
    ASSERT_EQ(type->GetKind() == DATATYPE_VECTOR ? 16 : 11, index);
    EXPECT_EQ(g_stringType, resultType);
    EXPECT_EQ(0, flag);
    // The string result takes a single cell that holds the text pointer, so the operand starts at
    // cell 1. The cell begins as 0, which lets the null check below notice an operator that stored
    // nothing.
    std::vector<ValueCell> frame(1, 0);
    frame.insert(frame.end(), c.self.v.begin(), c.self.v.end());
    type->ExecuteOperator(index, frame.data());
    ASSERT_NE(nullptr, GetCellText(&frame[0]));
    EXPECT_STREQ(c.text, GetCellText(&frame[0]));
    // The caller owns the new text. It is released through the string type, after the last
    // comparison that reads it.
    g_stringType->DestroyValue(&frame[0]);
  }
}

// A signature matches as a whole or not at all. The rows vary one detail each: a capital letter, a
// trailing blank, missing or surplus parentheses, or an argument type the operator does not take.
TEST_F(BuiltinValueTypesTest, UnknownSignaturesAndIndices) {
  struct Case {
    const char* type;
    const char* signature;
    int32_t flag;
  };
  const Case cases[] = {
      {"number", "+(Number)", 1},   {"number", "+(number) ", 1}, {"number", "+", 1},
      {"integer", "/(number)", 1},  {"biginteger", "%(integer)", 1}, {"truth", "==(integer)", 1},
      {"vector", "X", 0},           {"vector", "length()", 0},  {"quaternion", "*(vector)", 0},
      {"color", "==(color)", -7},   {"nothing", "-", -7},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.type) + " " + c.signature);
    // Each start value differs from what a match would leave, and the result type starts as a type
    // no operator returns. This tells "written on a miss" (the index) from "left alone" (the
    // result type).
    int32_t index = 5, flag = -7;
    const DataType* resultType = g_colorType;
    Type(c.type)->FindOperator(c.signature, &index, &resultType, &flag);
    EXPECT_EQ(-1, index);
    EXPECT_EQ(g_colorType, resultType);  // left alone
    EXPECT_EQ(c.flag, flag);              // the type's default, set before matching
  }
  // Indices no signature gives (vector 8 to 11, out of range) touch nothing.
  const int32_t indices[] = {-1, 8, 9, 10, 11, 23, 100};
  for (int32_t index : indices) {
    // The whole array is compared, so a stray write to an argument or operand position shows as
    // well as one to the result.
    ValueCell frame[8] = {kUntouchedCell, kUntouchedCell, kUntouchedCell, kUntouchedCell, kUntouchedCell, kUntouchedCell, kUntouchedCell, kUntouchedCell};
    Type("vector")->ExecuteOperator(index, frame);
    for (ValueCell cell : frame) EXPECT_EQ(kUntouchedCell, cell) << index;
  }
  ValueCell frame[3] = {kUntouchedCell, kUntouchedCell, kUntouchedCell};
  // 14 is the first index past the integer table, which ends at 13.
  Type("integer")->ExecuteOperator(14, frame);
  Type("integer")->ExecuteOperator(-1, frame);
  for (ValueCell cell : frame) EXPECT_EQ(kUntouchedCell, cell);
}

// Pins the numbers behind each type. The kinds are written as literals, so a reordered enumeration
// fails here even though code using the names would still build. Biginteger stands out with two
// cells and storage class 1, the other types listed have class 0.
TEST_F(BuiltinValueTypesTest, TypesAreRegisteredWithTheirShapes) {
  struct Case {
    const char* name;
    DataType* global;
    int kind;
    int cells;
    int storage;
  };
  const Case cases[] = {
      {"nothing", g_nothingType, 0, 0, 0},    {"number", g_numberType, 1, 1, 0},
      {"integer", g_integerType, 2, 1, 0},    {"biginteger", g_bigIntegerType, 3, 2, 1},
      {"truth", g_truthType, 5, 1, 0},        {"vector", g_vectorType, 6, 3, 0},
      {"quaternion", g_quaternionType, 7, 4, 0}, {"color", g_colorType, 8, 1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_NE(nullptr, c.global);
    // The lookup by name and the global must lead to the same object, because other code compares
    // types by pointer, as the operator tests do with g_stringType.
    EXPECT_EQ(c.global, FindDataTypeByName(c.name));
    EXPECT_EQ(c.kind, c.global->GetKind());
    EXPECT_EQ(c.cells, c.global->GetCellCount());
    EXPECT_EQ(c.storage, c.global->GetStorageClass());
    EXPECT_FALSE(c.global->HoldsHeapValues());
  }
  EXPECT_EQ(g_numberType, GetNumberType());
  EXPECT_EQ(g_bigIntegerType, GetBigIntegerType());
  EXPECT_EQ(g_quaternionType, GetQuaternionType());
  EXPECT_EQ(g_colorType, GetColorType());
}

// A reader returns how many characters it consumed, which lets a caller continue behind the value.
// 0 and -1 are different answers: "abc" as a number uses 0 characters and still stores 0, while -1
// means the text was rejected.
TEST_F(BuiltinValueTypesTest, ReadersReportCharactersUsed) {
  struct Case {
    const char* type;
    const char* text;
    // Count of characters consumed, or -1 for a rejected text.
    int32_t used;
    Cells expected;  // compared word by word when used >= 0
  };
  // Numbers have a sign, digits and one point but no exponent, so "1e5" uses one character and
  // gives 1. Leading blanks are not skipped: " 7" uses 0. An integer keeps the low 32 bits, so
  // 4294967297 = 2^32 + 1 gives 1. Vector components are separated by blanks or tabs, not commas,
  // and what follows the last one is left: "1.5 \t -2  3x" uses 11 characters and stops before the
  // x. Truth takes "0" but not "1".
  const Case cases[] = {
      {"number", "-2.25", 5, C().f(-2.25f)},
      {"number", "7", 1, C().f(7)},
      {"number", "abc", 0, C().f(0)},
      {"number", "+", 1, C().f(0)},
      {"number", "3.5 rest", 3, C().f(3.5f)},
      {"number", "12.", 3, C().f(12)},
      {"number", "-0.5", 4, C().f(-0.5f)},
      // long digit runs do not wrap in 32 bits
      {"number", "10000000000.000000", 18, C().f(1e10f)},
      {"number", "3.14159265358979", 16, C().f(3.14159265f)},
      {"number", "1.-5", 2, C().f(1)},
      {"number", "1e5", 1, C().f(1)},
      {"integer", "-42abc", 3, C().i(-42)},
      {"integer", "+7", 2, C().i(7)},
      {"integer", " 7", 0, C().i(0)},
      {"integer", "4294967297", 10, C().i(1)},  // wraps in 32 bits
      {"biginteger", "4294967301", 10, C().i(1).i(5)},
      {"biginteger", "-1", 2, C().i(-1).i(-1)},
      {"truth", "true", 4, C().i(1)},
      {"truth", "false", 5, C().i(0)},
      {"truth", "0", 1, C().i(0)},
      {"truth", "1", -1, C()},
      {"truth", "True", -1, C()},
      {"vector", "1 2 3", 5, C().vec(1, 2, 3)},
      {"vector", "1.5 \t -2  3x", 11, C().vec(1.5f, -2, 3)},
      {"vector", "1,2,3", -1, C()},
      // beyond the float range: the largest float of that sign
      {"vector", "1000000000000000000000000000000000000000000 -2 -7000000000000000000000000000000000000000.5", 90,
       C().vec(3.40282347e38f, -2, -3.40282347e38f)},
      {"number", "-99999999999999999999999999999999999999999999999999", 51, C().f(-3.40282347e38f)},
      {"vector", "1 2", -1, C()},
      {"quaternion", "1 0 0 0", 7, C().quat(0, 0, 0, 1)},
      {"quaternion", "4 1 2 3", 7, C().quat(1, 2, 3, 4)},
      {"quaternion", "4 1 2,3", -1, C()},
      {"color", "ff00ff", -1, C()},
      {"nothing", "", -1, C()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.type) + " '" + c.text + "'");
    ValueCell value[4] = {kUntouchedCell, kUntouchedCell, kUntouchedCell, kUntouchedCell};
    EXPECT_EQ(c.used, Type(c.type)->FromText(c.text, value, nullptr, -1));
    // After a rejected text the cells are not looked at, so their content is no promise of the
    // reader.
    if (c.used >= 0) {
      for (size_t i = 0; i < c.expected.v.size(); ++i) EXPECT_EQ(c.expected.v[i], value[i]) << "cell " << i;
    }
  }
}

// The format value packs a minimum width into the upper 16 bits and the number of decimals into
// the lower ones: (8 << 16) | 2 prints 5 as "    5.00", eight characters wide. A format of 0 gives
// six decimals and no padding.
TEST_F(BuiltinValueTypesTest, TextForms) {
  struct Case {
    const char* type;
    Cells value;
    int format;
    const char* text;
  };
  // Types use only the parts that suit them. Integers take the width and ignore the decimals,
  // color ignores both and prints lower-case hexadecimal. A vector applies width and decimals to
  // each component, with one blank between: 5 wide and 1 decimal gives "  1.0", " -2.0" and "
  // 3.0". Truth prints "true" for a non-zero value such as 2.
  const Case cases[] = {
      {"number", C().f(5), (8 << 16) | 2, "    5.00"},
      {"number", C().f(-1.5f), 0, "-1.500000"},
      {"number", C().f(2), 3, "2.000"},
      {"integer", C().i(5), (8 << 16) | 2, "       5"},
      {"integer", C().i(-3), 0, "-3"},
      {"biginteger", C().l(kBig), 0, "4294967301"},
      {"biginteger", C().l(-1), 0, "-1"},
      {"biginteger", C().l(kBig), 12 << 16, "  4294967301"},
      {"truth", C().i(1), 0, "true"},
      {"truth", C().i(2), 5, "true"},
      {"truth", C().i(0), 0, "false"},
      {"vector", C().vec(1, 2, 3), 0, "1.000000 2.000000 3.000000"},
      {"vector", C().vec(1, -2, 3), (5 << 16) | 1, "  1.0  -2.0   3.0"},
      {"quaternion", C().quat(0, 0, 0, 1), 0, "1.000000 0.000000 0.000000 0.000000"},
      {"quaternion", C().quat(1, 2, 3, 4), 1, "4.0 1.0 2.0 3.0"},
      {"color", C().i(0xFF00FF), (8 << 16) | 2, "ff00ff"},
      {"color", C().i(0), 0, "0"},
      {"nothing", C(), 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // The old content has to be replaced, not extended. For "nothing" this means the text must end
    // up empty.
    Str out("stale");
    Type(c.type)->ToTextFormatted(out, c.value.v.data(), nullptr, -1, c.format);
    EXPECT_STREQ(c.text, out.CStr());
  }
  // The quaternion text reads back (w first both ways).
  const Cells q = C().quat(0.25f, -0.5f, 1.5f, 2);
  Str text;
  g_quaternionType->ToText(text, q.v.data(), 0, false);
  ValueCell back[4] = {};
  // Using exactly as many characters as the text has shows that the reader did not stop early at a
  // point, sign or blank.
  EXPECT_EQ(text.Length(), g_quaternionType->FromText(text.CStr(), back, nullptr, -1));
  EXPECT_TRUE(g_quaternionType->Equals(q.v.data(), back));
  // So do numbers whose "%f" text has more digits than 32 bits hold, and a
  // vector read from components beyond the float range.
  const float numbers[] = {1e10f, -3.0e38f, 123456.5f};
  // Each value is a whole number or ends in .5, so "%f" prints it without loss. -3.0e38f is the
  // longest, with 39 digits before the point.
  for (float number : numbers) {
    g_numberType->ToText(text, C().f(number).v.data(), 0, false);
    EXPECT_EQ(text.Length(), g_numberType->FromText(text.CStr(), back, nullptr, -1));
    EXPECT_EQ(number, GetCellFloat(back)) << text.CStr();
  }
  ValueCell huge[3] = {};
  // The second component is too large for a float and is read as the largest one, which can then
  // be printed and read again unchanged. The third is read as -1, because the reader stops at the
  // 'e'.
  ASSERT_GT(g_vectorType->FromText("1 1000000000000000000000000000000000000000 -1e5", huge, nullptr, -1), 0);
  g_vectorType->ToText(text, huge, 0, false);
  ValueCell hugeBack[3] = {};
  EXPECT_EQ(text.Length(), g_vectorType->FromText(text.CStr(), hugeBack, nullptr, -1)) << text.CStr();
  EXPECT_TRUE(g_vectorType->Equals(huge, hugeBack)) << text.CStr();
  // Infinity would fail this check, so it confirms that the oversized component stayed finite.
  EXPECT_TRUE(g_vectorType->IsValid(hugeBack));
}

// Floats are compared by value, not by bits: 0 equals -0, and NaN differs even from itself. The
// biginteger rows change one half at a time, since 2^32 + 5 against 5 differs in the high half
// only and against 2^32 + 6 in the low half only.
TEST_F(BuiltinValueTypesTest, Comparisons) {
  struct Case {
    const char* type;
    Cells a;
    Cells b;
    bool equal;
  };
  const Case cases[] = {
      {"number", C().f(1), C().f(1), true},
      {"number", C().f(0.0f), C().f(-0.0f), true},
      {"number", C().f(NAN), C().f(NAN), false},
      {"integer", C().i(3), C().i(3), true},
      {"integer", C().i(3), C().i(-3), false},
      {"biginteger", C().l(kBig), C().l(kBig), true},
      {"biginteger", C().l(kBig), C().l(5), false},
      {"biginteger", C().l(kBig), C().l(kBig + 1), false},
      {"truth", C().i(1), C().i(1), true},
      {"truth", C().i(1), C().i(0), false},
      {"vector", C().vec(1, 2, 3), C().vec(1, 2, 3), true},
      {"vector", C().vec(1, 2, 3), C().vec(1, 2, NAN), false},
      {"quaternion", C().quat(1, 2, 3, 4), C().quat(1, 2, 3, 4), true},
      {"quaternion", C().quat(1, 2, 3, 4), C().quat(1, 2, 3, 4.0001f), false},
      {"quaternion", C().quat(0, 0, 0, 1), C().quat(NAN, 0, 0, 1), false},
      {"quaternion", C().quat(0.0f, 0, 0, 1), C().quat(-0.0f, 0, 0, 1), true},
      {"color", C().i(0x123456), C().i(0x123456), true},
      {"color", C().i(0x123456), C().i(0x123457), false},
      {"nothing", C(), C(), false},
  };
  for (const Case& c : cases) {
    DataType* type = Type(c.type);
    EXPECT_EQ(c.equal, type->Equals(c.a.v.data(), c.b.v.data())) << c.type;
    // NotEqual must be the exact opposite, also for NaN and for "nothing", whose Equals gives
    // false even for two empty values.
    EXPECT_EQ(!c.equal, type->NotEqual(c.a.v.data(), c.b.v.data())) << c.type;
  }
}

// Covers three independent operations per type. The quaternion starts as the identity (0, 0, 0, 1)
// rather than as four zeros, and color does not initialise its cell at all.
TEST_F(BuiltinValueTypesTest, InitValueValidityAndInterpolation) {
  // Initial values over stale cells: the whole 8-byte cell is written.
  struct Init {
    const char* type;
    Cells expected;  // empty: cells left as they are
  };
  const Init inits[] = {
      {"number", C().f(0)}, {"integer", C().i(0)}, {"biginteger", C().l(0)}, {"truth", C().i(0)},
      {"vector", C().vec(0, 0, 0)}, {"quaternion", C().quat(0, 0, 0, 1)}, {"color", C()},
  };
  for (const Init& init : inits) {
    ValueCell value[4] = {kUntouchedCell, kUntouchedCell, kUntouchedCell, kUntouchedCell};
    Type(init.type)->InitValue(value);
    // With no expected cells, the first cell alone is checked for the marker.
    const size_t count = init.expected.v.empty() ? 1 : init.expected.v.size();
    for (size_t i = 0; i < count; ++i) {
      EXPECT_EQ(init.expected.v.empty() ? kUntouchedCell : init.expected.v[i], value[i]) << init.type << " " << i;
    }
  }

  // A float type is valid when its components are finite. The bad value sits in the last component
  // of the vector and the quaternion, so a check that stops after the first one fails.
  const float inf = std::numeric_limits<float>::infinity();
  EXPECT_TRUE(g_numberType->IsValid(C().f(1e30f).v.data()));
  EXPECT_FALSE(g_numberType->IsValid(C().f(NAN).v.data()));
  EXPECT_FALSE(g_numberType->IsValid(C().f(-inf).v.data()));
  EXPECT_FALSE(g_vectorType->IsValid(C().vec(0, 0, NAN).v.data()));
  EXPECT_TRUE(g_vectorType->IsValid(C().vec(1, 2, 3).v.data()));
  EXPECT_FALSE(g_quaternionType->IsValid(C().quat(0, 0, 0, inf).v.data()));
  EXPECT_TRUE(g_integerType->IsValid(C().i(-1).v.data()));

  struct Lerp {
    const char* type;
    Cells a;
    Cells b;
    float t;
    Cells expected;
    float tolerance;  // < 0: compare words
  };
  // Integers add the truncated product of difference and t: 0 to 10 at 0.99 is 9.9, stored as 9. t
  // is not clamped, so -0.5 gives -5. From INT_MIN to INT_MAX the wrapped difference -1 times 0.5
  // truncates to 0, which leaves INT_MIN. For biginteger the difference of 10 has to be taken in
  // 64 bits, as floats near 2^32 are too coarse to hold it. Truth and color keep the first value,
  // truth even at t = 1.
  const Lerp lerps[] = {
      {"integer", C().i(0), C().i(10), 0.99f, C().i(9), -1},
      {"integer", C().i(0), C().i(10), -0.5f, C().i(-5), -1},
      {"integer", C().i(INT_MIN), C().i(INT_MAX), 0.5f, C().i(INT_MIN), -1},  // the 32-bit difference wraps to -1
      {"biginteger", C().l(0), C().l(int64_t(1) << 40), 0.5f, C().l(int64_t(1) << 39), -1},
      {"biginteger", C().l(kBig), C().l(kBig + 10), 0.99f, C().l(kBig + 9), -1},
      {"number", C().f(1), C().f(3), 0.25f, C().f(1.5f), -1},
      {"vector", C().vec(0, 2, 4), C().vec(4, 2, 0), 0.25f, C().vec(1, 2, 3), -1},
      {"quaternion", C().quat(0, 0, 0, 1), C().quat(0, 0, kHalfRoot2, kHalfRoot2), 0.5f, C().quat(0, 0, 0.38268343f, 0.92387953f), 1e-5f},
      {"truth", C().i(1), C().i(0), 1.0f, C().i(1), -1},
      {"color", C().i(0x10), C().i(0x20), 0.5f, C().i(0x10), -1},
  };
  for (const Lerp& lerp : lerps) {
    // Only the cells listed as expected are compared, those behind them are not checked here.
    ValueCell out[4] = {kUntouchedCell, kUntouchedCell, kUntouchedCell, kUntouchedCell};
    Type(lerp.type)->Interpolate(out, lerp.a.v.data(), lerp.b.v.data(), lerp.t);
    for (size_t i = 0; i < lerp.expected.v.size(); ++i) {
      if (lerp.tolerance < 0) {
        EXPECT_EQ(lerp.expected.v[i], out[i]) << lerp.type << " " << i;
      } else {
        EXPECT_NEAR(GetCellFloat(&lerp.expected.v[i]), GetCellFloat(&out[i]), lerp.tolerance) << lerp.type << " " << i;
      }
    }
  }
}

// Each stream call returns the number of words it used, which a caller needs to find the next
// value. The stream starts with a filler so that a write beyond that count is visible.
TEST_F(BuiltinValueTypesTest, StreamForms) {
  // Truth writes only the low byte; the others copy their cells as words.
  StreamWord stream[4] = {0xEEEEEEEE, 0xEEEEEEEE, 0xEEEEEEEE, 0xEEEEEEEE};
  // 0x101 has the low byte 1 and is stored as 1. The 0x100 below has the low byte 0 and is stored
  // as 0, although the cell itself is not zero.
  EXPECT_EQ(1, g_truthType->WriteToStream(C().i(0x101).v.data(), stream, nullptr, -1, nullptr));
  EXPECT_EQ(1u, stream[0]);
  EXPECT_EQ(0xEEEEEEEEu, stream[1]);
  EXPECT_EQ(1, g_truthType->WriteToStreamDefault(C().i(0x100).v.data(), stream));
  EXPECT_EQ(0u, stream[0]);

  EXPECT_EQ(2, g_bigIntegerType->WriteToStreamDefault(C().l(kBig).v.data(), stream));
  // The stream keeps the order of the cells, high word first, so 2^32 + 5 becomes the words 1 and
  // 5.
  EXPECT_EQ(1u, stream[0]);
  EXPECT_EQ(5u, stream[1]);
  ValueCell back[4] = {kUntouchedCell, kUntouchedCell, kUntouchedCell, kUntouchedCell};
  EXPECT_EQ(2, g_bigIntegerType->ReadFromStreamDefault(stream, back));
  EXPECT_EQ(kBig, GetCellInt64(back));

  Str text;
  stream[0] = 1;
  int32_t used = 0;
  g_truthType->StreamToText(text, stream, &used, 0);
  EXPECT_STREQ("true", text.CStr());
  // The count starts at 0, so 1 shows that the single word was reported as used.
  EXPECT_EQ(1, used);
  // Goes straight from text to stream words. The result is the number of words stored, three for a
  // vector, not the number of characters read.
  EXPECT_EQ(3, g_vectorType->TextToStream(nullptr, Str("1 2 3"), stream));
  EXPECT_EQ(0x40000000u, stream[1]);  // 2.0f
}

// Native accessors called through MemberFunctionPointer with a this-adjustment.
struct Native {
  // Keeps the tested fields away from the start. Without the adjustment of 8, GetNumber would read
  // this field, which is 0, instead of the 2.5 in number.
  int64_t padding;
  float number;
  uint32_t word;
  int64_t big;
  uint8_t truth;
  Vector vector;
  Quat quat;
};
// The pointer must already be adjusted when it gets here. The cast from void* checks nothing and
// takes the address as a Native.
Native* Obj(void* object) { return static_cast<Native*>(object); }
float GetNumber(void* o) { return Obj(o)->number; }
void SetNumber(void* o, float v) { Obj(o)->number = v; }
uint32_t GetWord(void* o) { return Obj(o)->word; }
void SetWord(void* o, uint32_t v) { Obj(o)->word = v; }
int64_t GetBig(void* o) { return Obj(o)->big; }
void SetBig(void* o, int64_t v) { Obj(o)->big = v; }
uint8_t GetTruth(void* o) { return Obj(o)->truth; }
void SetTruth(void* o, uint8_t v) { Obj(o)->truth = v; }
// Vectors and quaternions are returned by value but passed to the setters by const reference, so
// getter and setter differ in more than direction. The types have to call them with just these
// signatures.
Vector GetVec(void* o) { return Obj(o)->vector; }
void SetVec(void* o, const Vector& v) { Obj(o)->vector = v; }
Quat GetQuat(void* o) { return Obj(o)->quat; }
void SetQuat(void* o, const Quat& q) { Obj(o)->quat = q; }

// Wraps a free function that takes the object as its first parameter, in the place where a member
// function has its this pointer.
template <typename F>
MemberFunctionPointer Accessor(F function) {
  MemberFunctionPointer pointer;
  // The cast drops the real signature. A call is defined only after casting back to it, so each
  // accessor has to be paired with the type that expects its form, for example GetNumber with
  // g_numberType.
  pointer.m_function = reinterpret_cast<MemberFunctionPointer::Function>(function);
  pointer.m_thisAdjustment = 8;  // the accessor's object starts after a header
  // Both are zero because Native has no virtual bases, which leaves the fixed offset as the only
  // adjustment.
  pointer.m_virtualBaseOffset = 0;
  pointer.m_virtualBaseTableIndex = 0;
  return pointer;
}

TEST_F(BuiltinValueTypesTest, Accessors) {
  // The header takes the first 8 bytes, which matches m_thisAdjustment in Accessor(). If its size
  // changes, that number has to change with it.
  struct Holder {
    int64_t header;
    Native native;
  } holder = {};
  void* object = &holder;  // the adjustment reaches holder.native
  holder.native.number = 2.5f;
  holder.native.word = 0xDEADBEEF;
  holder.native.big = kBig;
  holder.native.truth = 1;
  holder.native.vector = Vector(1, 2, 3);
  holder.native.quat = Quat(1, 2, 3, 4);

  // The cells are reused from one getter to the next, so each check reads only the cells the
  // latest call had to write.
  ValueCell cells[4] = {kUntouchedCell, kUntouchedCell, kUntouchedCell, kUntouchedCell};
  g_numberType->GetViaAccessor(object, Accessor(&GetNumber), cells);
  EXPECT_EQ(C().f(2.5f).v[0], cells[0]);
  // The top bit of this word is set. The comparison with the unsigned value fails if the 32-bit
  // word is sign-extended into the wider cell.
  g_integerType->GetViaAccessor(object, Accessor(&GetWord), cells);
  EXPECT_EQ(0xDEADBEEFu, cells[0]);
  g_colorType->GetViaAccessor(object, Accessor(&GetWord), cells);
  EXPECT_EQ(0xDEADBEEFu, cells[0]);
  g_bigIntegerType->GetViaAccessor(object, Accessor(&GetBig), cells);
  // The native 64-bit value is split with the high half first, as in the stream form.
  EXPECT_EQ(1u, cells[0]);
  EXPECT_EQ(5u, cells[1]);
  g_truthType->GetViaAccessor(object, Accessor(&GetTruth), cells);
  EXPECT_EQ(1u, cells[0]);
  g_vectorType->GetViaAccessor(object, Accessor(&GetVec), cells);
  EXPECT_TRUE(g_vectorType->Equals(C().vec(1, 2, 3).v.data(), cells));
  g_quaternionType->GetViaAccessor(object, Accessor(&GetQuat), cells);
  EXPECT_TRUE(g_quaternionType->Equals(C().quat(1, 2, 3, 4).v.data(), cells));

  // The setters start from values that differ from the current fields, so a call that has no
  // effect is noticed.
  g_numberType->SetViaAccessor(C().f(-1).v.data(), object, Accessor(&SetNumber));
  EXPECT_EQ(-1.0f, holder.native.number);
  g_colorType->SetViaAccessor(C().i(0x00FF00).v.data(), object, Accessor(&SetWord));
  EXPECT_EQ(0x00FF00u, holder.native.word);
  // A negative value with both halves in use, which comes out wrong if the low half is widened
  // with its sign or the halves are swapped.
  g_bigIntegerType->SetViaAccessor(C().l(-kBig).v.data(), object, Accessor(&SetBig));
  EXPECT_EQ(-kBig, holder.native.big);
  // This cell has a zero low byte. The stream form above stores such a value as 0, while the
  // accessor looks at more than that byte.
  g_truthType->SetViaAccessor(C().i(0x100).v.data(), object, Accessor(&SetTruth));
  EXPECT_EQ(1, holder.native.truth);  // any non-zero cell is passed as 1
  g_truthType->SetViaAccessor(C().i(0).v.data(), object, Accessor(&SetTruth));
  EXPECT_EQ(0, holder.native.truth);
  g_vectorType->SetViaAccessor(C().vec(4, 5, 6).v.data(), object, Accessor(&SetVec));
  // One component that is not the first is enough to show that the cells arrive in order and at
  // the right offset.
  EXPECT_EQ(5.0f, holder.native.vector.y);
  g_quaternionType->SetViaAccessor(C().quat(5, 6, 7, 8).v.data(), object, Accessor(&SetQuat));
  EXPECT_EQ(8.0f, holder.native.quat.w);
}

}  // namespace
