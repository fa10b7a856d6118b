/*
 * Implements the script language's small value types, whose values live in 32-bit cells: number,
 * integer, biginteger, truth, vector, quaternion, color and nothing. A script operation takes two
 * steps: FindOperator turns a textual signature into an index and a result type through a constant
 * table, then ExecuteOperator runs that index on a frame of cells. The frame starts with room for
 * the result, followed by the arguments in signature order and the left operand last, so each
 * offset depends on the result's size. Text readers, formatters and accessor calls move the same
 * cells to and from text and native objects. RegisterBuiltinValueTypes has to run before lookups,
 * because the tables reach their result types through the globals it fills.
 */
#include "kernel/script/interface/builtinvaluetypes.h"

#include <cctype>
#include <cmath>
#include <cstring>
#include <limits>

#include "kernel/script/interface/datatyperegistry.h"
#include "libs/memory/allocatorids.h"
#include "libs/toolbox/logsink.h"
#include "libs/toolbox/mathvalues.h"
#include "libs/toolbox/strutils.h"

namespace {

// Heap texts handed out by "tostring" belong to the string type's category.
const int kToStringTextCategory = 64;

// ---------------------------------------------------------------- operator tables

struct OperatorEntry {
  // The entry keeps the address of the global type pointer, not its value. The tables are constant
  // data, while the type objects are created later by registration, so the pointer is followed
  // only when a signature matches.
  int32_t index;
  const char* signature;
  DataType* const* resultType;
};

// Exact, case-sensitive match; on success the index and result type are set.
bool MatchOperator(const OperatorEntry* table, int count, const char* signature, int32_t* operatorIndex,
                   const DataType** resultType) {
  // A null signature is treated like an unknown one: the index becomes -1 and false is returned.
  // In both cases resultType keeps its previous content, so callers must test the index before
  // using the type.
  if (signature) {
    for (int i = 0; i < count; ++i) {
      if (std::strcmp(table[i].signature, signature) == 0) {
        *operatorIndex = table[i].index;
        // The result type is optional; a caller that needs only the index may pass null.
        if (resultType) *resultType = *table[i].resultType;
        return true;
      }
    }
  }
  *operatorIndex = -1;
  return false;
}

// A binary signature names its argument type in parentheses and a unary one has none, which is how
// "-(number)" and "-" stay apart. The result type given here must agree with the frame offsets in
// ExecuteOperator: "*(vector)" yields three cells, so its argument starts at cell 3.
const OperatorEntry kNumberOperators[] = {
    {NumberType::OP_ADD, "+(number)", &g_numberType},
    {NumberType::OP_SUBTRACT, "-(number)", &g_numberType},
    {NumberType::OP_MULTIPLY, "*(number)", &g_numberType},
    {NumberType::OP_DIVIDE, "/(number)", &g_numberType},
    {NumberType::OP_POWER, "^(number)", &g_numberType},
    {NumberType::OP_MULTIPLYVECTOR, "*(vector)", &g_vectorType},
    {NumberType::OP_MULTIPLYQUATERNION, "*(quaternion)", &g_quaternionType},
    {NumberType::OP_EQUAL, "==(number)", &g_truthType},
    {NumberType::OP_NOTEQUAL, "!=(number)", &g_truthType},
    {NumberType::OP_GREATER, ">(number)", &g_truthType},
    {NumberType::OP_LESS, "<(number)", &g_truthType},
    {NumberType::OP_GREATEREQUAL, ">=(number)", &g_truthType},
    {NumberType::OP_LESSEQUAL, "<=(number)", &g_truthType},
    {NumberType::OP_NEGATE, "-", &g_numberType},
};

// Division leaves the integers and yields a number, while "^" exists twice and is chosen by the
// argument type: an integer exponent gives an integer, a number exponent gives a number.
const OperatorEntry kIntegerOperators[] = {
    {IntegerType::OP_ADD, "+(integer)", &g_integerType},
    {IntegerType::OP_SUBTRACT, "-(integer)", &g_integerType},
    {IntegerType::OP_MULTIPLY, "*(integer)", &g_integerType},
    {IntegerType::OP_DIVIDE, "/(integer)", &g_numberType},
    {IntegerType::OP_REMAINDER, "%(integer)", &g_integerType},
    {IntegerType::OP_POWER, "^(integer)", &g_integerType},
    {IntegerType::OP_POWERNUMBER, "^(number)", &g_numberType},
    {IntegerType::OP_EQUAL, "==(integer)", &g_truthType},
    {IntegerType::OP_NOTEQUAL, "!=(integer)", &g_truthType},
    {IntegerType::OP_GREATER, ">(integer)", &g_truthType},
    {IntegerType::OP_LESS, "<(integer)", &g_truthType},
    {IntegerType::OP_GREATEREQUAL, ">=(integer)", &g_truthType},
    {IntegerType::OP_LESSEQUAL, "<=(integer)", &g_truthType},
    {IntegerType::OP_NEGATE, "-", &g_integerType},
};

// Results here are either two cells (biginteger) or one cell (number, truth), and that difference
// moves the operands in the frame. Changing a result type means changing the offsets of its case
// as well.
const OperatorEntry kBigIntegerOperators[] = {
    {Int64Type::OP_ADD, "+(biginteger)", &g_bigIntegerType},
    {Int64Type::OP_SUBTRACT, "-(biginteger)", &g_bigIntegerType},
    {Int64Type::OP_MULTIPLY, "*(biginteger)", &g_bigIntegerType},
    {Int64Type::OP_DIVIDE, "/(biginteger)", &g_numberType},
    {Int64Type::OP_REMAINDER, "%(biginteger)", &g_bigIntegerType},
    {Int64Type::OP_EQUAL, "==(biginteger)", &g_truthType},
    {Int64Type::OP_NOTEQUAL, "!=(biginteger)", &g_truthType},
    {Int64Type::OP_GREATER, ">(biginteger)", &g_truthType},
    {Int64Type::OP_LESS, "<(biginteger)", &g_truthType},
    {Int64Type::OP_GREATEREQUAL, ">=(biginteger)", &g_truthType},
    {Int64Type::OP_LESSEQUAL, "<=(biginteger)", &g_truthType},
    {Int64Type::OP_NEGATE, "-", &g_bigIntegerType},
};

// Both operands of "||" and "&&" are already in the frame when the operator runs, so there is no
// short-circuit evaluation at this level.
const OperatorEntry kTruthOperators[] = {
    {TruthType::OP_EQUAL, "==(truth)", &g_truthType},
    {TruthType::OP_NOTEQUAL, "!=(truth)", &g_truthType},
    {TruthType::OP_NOT, "!", &g_truthType},
    {TruthType::OP_OR, "||(truth)", &g_truthType},
    {TruthType::OP_AND, "&&(truth)", &g_truthType},
};

// Methods and component access share the table with the symbolic operators. A bare "x" reads the
// component, while "x(number)" writes it and yields the whole vector. "*" is the dot product for a
// vector argument and scaling for a number.
const OperatorEntry kVectorOperators[] = {
    {VectorType::OP_ADD, "+(vector)", &g_vectorType},
    {VectorType::OP_SUBTRACT, "-(vector)", &g_vectorType},
    {VectorType::OP_DOT, "*(vector)", &g_numberType},
    {VectorType::OP_SCALE, "*(number)", &g_vectorType},
    {VectorType::OP_DIVIDE, "/(number)", &g_vectorType},
    {VectorType::OP_CROSS, "^(vector)", &g_vectorType},
    {VectorType::OP_EQUAL, "==(vector)", &g_truthType},
    {VectorType::OP_NOTEQUAL, "!=(vector)", &g_truthType},
    {VectorType::OP_NEGATE, "-", &g_vectorType},
    {VectorType::OP_LENGTH, "length", &g_numberType},
    {VectorType::OP_SQRLENGTH, "sqrlength", &g_numberType},
    {VectorType::OP_GETNORMALIZED, "getnormalized", &g_vectorType},
    {VectorType::OP_TOSTRING, "tostring", &g_stringType},
    {VectorType::OP_GETX, "x", &g_numberType},
    {VectorType::OP_SETX, "x(number)", &g_vectorType},
    {VectorType::OP_GETY, "y", &g_numberType},
    {VectorType::OP_SETY, "y(number)", &g_vectorType},
    {VectorType::OP_GETZ, "z", &g_numberType},
    {VectorType::OP_SETZ, "z(number)", &g_vectorType},
};

// Signatures with several arguments are written with commas and no blanks. Since the match is
// exact, "interpolate(quaternion, number)" with a blank would not be found.
const OperatorEntry kQuaternionOperators[] = {
    {QuaternionType::OP_MULTIPLY, "*(quaternion)", &g_quaternionType},
    {QuaternionType::OP_ADD, "+(quaternion)", &g_quaternionType},
    {QuaternionType::OP_SCALE, "*(number)", &g_quaternionType},
    {QuaternionType::OP_EQUAL, "==(quaternion)", &g_truthType},
    {QuaternionType::OP_NOTEQUAL, "!=(quaternion)", &g_truthType},
    {QuaternionType::OP_CONJUGATE, "!", &g_quaternionType},
    {QuaternionType::OP_APPLYTOPOINT, "applytopoint(vector)", &g_vectorType},
    {QuaternionType::OP_GETANGLE, "getangle", &g_numberType},
    {QuaternionType::OP_GETAXIS, "getaxis", &g_vectorType},
    {QuaternionType::OP_INTERPOLATE, "interpolate(quaternion,number)", &g_quaternionType},
    {QuaternionType::OP_GETNORMALIZED, "getnormalized", &g_quaternionType},
    {QuaternionType::OP_TOSTRING, "tostring", &g_stringType},
    {QuaternionType::OP_CREATEANGLEAXIS, "createangleaxis(number,vector)", &g_quaternionType},
    {QuaternionType::OP_CREATEBASEAXIS, "createbaseaxis(vector,vector,vector)", &g_quaternionType},
    {QuaternionType::OP_ROTATEX, "rotatex(number)", &g_quaternionType},
    {QuaternionType::OP_ROTATEY, "rotatey(number)", &g_quaternionType},
    {QuaternionType::OP_ROTATEZ, "rotatez(number)", &g_quaternionType},
    {QuaternionType::OP_ROTATEYINTOVECTOR, "rotateyintovector(vector)", &g_quaternionType},
    {QuaternionType::OP_ROTATEZINTOVECTOR, "rotatezintovector(vector)", &g_quaternionType},
    {QuaternionType::OP_GETW, "w", &g_numberType},
    {QuaternionType::OP_SETW, "w(number)", &g_quaternionType},
    {QuaternionType::OP_GETX, "x", &g_numberType},
    {QuaternionType::OP_SETX, "x(number)", &g_quaternionType},
    {QuaternionType::OP_GETY, "y", &g_numberType},
    {QuaternionType::OP_SETY, "y(number)", &g_quaternionType},
    {QuaternionType::OP_GETZ, "z", &g_numberType},
    {QuaternionType::OP_SETZ, "z(number)", &g_quaternionType},
};

// Taking the array by reference lets the compiler deduce the entry count, so adding a row needs no
// second edit, and passing a plain pointer does not compile.
template <size_t N>
int TableCount(const OperatorEntry (&)[N]) {
  return static_cast<int>(N);
}

// ---------------------------------------------------------------- helpers

// Float to integer by truncation toward zero. Values outside the range (and
// NaN) give the smallest integer, as the x86 conversion does, instead of
// undefined behaviour.
int32_t TruncateToInt32(float value) {
  // The upper bound is exclusive because the largest 32-bit integer, 2147483647, has no exact
  // float; the nearest one is 2147483648, which is already out of range. The test is written as a
  // negated "inside" check so that NaN, for which every comparison is false, also takes this
  // branch.
  if (!(value >= -2147483648.0f && value < 2147483648.0f)) return INT32_MIN;
  return static_cast<int32_t>(value);
}

// The 64-bit counterpart takes a double, since the biginteger interpolation computes its step in
// double precision. The bounds are plus and minus 2 to the 63rd, both exact as doubles, with the
// upper one excluded.
int64_t TruncateToInt64(double value) {
  if (!(value >= -9223372036854775808.0 && value < 9223372036854775808.0)) return INT64_MIN;
  return static_cast<int64_t>(value);
}

// Wrapping 32- and 64-bit arithmetic.
int32_t WrapAdd(int32_t a, int32_t b) { return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b)); }
// Going through unsigned avoids the undefined behaviour of signed overflow. Negation uses this
// too: WrapSub(0, INT32_MIN) gives INT32_MIN again, as its positive counterpart does not exist.
int32_t WrapSub(int32_t a, int32_t b) { return static_cast<int32_t>(static_cast<uint32_t>(a) - static_cast<uint32_t>(b)); }
// The low 32 bits of a product are the same for signed and unsigned factors, so only overflow is
// affected: 65536 * 32768 is 2 to the 31st and comes back as INT32_MIN.
int32_t WrapMul(int32_t a, int32_t b) { return static_cast<int32_t>(static_cast<uint32_t>(a) * static_cast<uint32_t>(b)); }
int64_t WrapAdd64(int64_t a, int64_t b) { return static_cast<int64_t>(static_cast<uint64_t>(a) + static_cast<uint64_t>(b)); }
int64_t WrapSub64(int64_t a, int64_t b) { return static_cast<int64_t>(static_cast<uint64_t>(a) - static_cast<uint64_t>(b)); }
int64_t WrapMul64(int64_t a, int64_t b) { return static_cast<int64_t>(static_cast<uint64_t>(a) * static_cast<uint64_t>(b)); }

bool IsFiniteFloat(float value) { return std::isfinite(value); }

// a (x) b with a = (x1, y1, z1, w1), b = (x2, y2, z2, w2), written out so
// the operator does not depend on the math library's operand order.
Quat Multiply(const Quat& a, const Quat& b) {
  // The order of the factors matters, as a (x) b and b (x) a generally differ. The arguments of
  // the constructor are x, y, z, w, so the scalar part is the last expression.
  return Quat(a.x * b.w + a.y * b.z - a.z * b.y + a.w * b.x, a.z * b.x + a.y * b.w - a.x * b.z + a.w * b.y,
              a.x * b.y + a.z * b.w - a.y * b.x + a.w * b.z, a.w * b.w - a.x * b.x - a.y * b.y - a.z * b.z);
}

// Multiplied by 1 / its length; the factor is 0 for a zero length.
Quat Normalized(const Quat& q) {
  const float root = Sqrt(q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w);
  // Testing the root before dividing keeps a zero quaternion at zero instead of filling it with
  // NaN. For (0, 0, 0, 2) the root is 2, the factor 0.5 and the result (0, 0, 0, 1).
  const float factor = root != 0.0f ? 1.0f / root : 0.0f;
  return Quat(q.x * factor, q.y * factor, q.z * factor, q.w * factor);
}

// Sine and cosine of the rotation half-angle with values below the float
// epsilon cleared, so that right angles give exact zeros.
float ClampTiny(float value) { return std::fabs(value) < kFloatEpsilon ? 0.0f : value; }

// The rotation by angle about axis (used as given, not normalised); the
// identity for an axis shorter than about 0.003.
Quat FromAngleAxis(float angle, const Vector& axis) {
  if (axis.x * axis.x + axis.y * axis.y + axis.z * axis.z < 0.00001f) return Quat(0.0f, 0.0f, 0.0f, 1.0f);
  // The half-angle is negated to fit "applytopoint", which computes conj(q) (x) v (x) q. With this
  // pairing a positive angle turns counterclockwise: a quarter turn about z takes (1, 0, 0) to (0,
  // 1, 0). Changing the sign here alone would make these rotations disagree with "rotatex",
  // "rotatey" and "rotatez", which negate it as well.
  const float s = ClampTiny(Sin(-angle / 2.0f));
  const float c = ClampTiny(Cos(-angle / 2.0f));
  return Quat(s * axis.x, s * axis.y, s * axis.z, c);
}

// A zero vector stays zero rather than becoming NaN. The "rotate into vector" operators build on
// this: their zero axis then makes FromAngleAxis return the identity.
Vector ScaledToUnit(const Vector& v) {
  const float length = Sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
  const float factor = length != 0.0f ? 1.0f / length : 0.0f;
  return Vector(v.x * factor, v.y * factor, v.z * factor);
}

// A new heap text for a "tostring" result; null (and a log line) when the
// memory manager has none.
char* NewHeapText(const Str& text) {
  // The text passed in is usually a temporary from fstr that ends with the calling statement, so
  // the cell needs a copy of its own.
  char* copy = StrDup(text.CStr(), kToStringTextCategory, ALLOCATOR_DEFAULT);
  if (!copy) FormLogLine("tostring: out of memory for a text of %d bytes", text.Length());
  return copy;
}

// Width and decimals of a numeric text format: width << 16 | decimals.
int FormatWidth(int format) { return static_cast<int>(static_cast<uint32_t>(format) >> 16); }
// The low half of the format. For 8 << 16 | 3, which is 524291, FormatWidth gives 8 and this gives
// 3. FormatWidth shifts as unsigned so that a width with its top bit set stays positive; printf
// would read a negative width as left alignment.
int FormatDecimals(int format) { return format & 0xFFFF; }

// Skips the white space after a number of a vector or quaternion text; -1
// when there is none.
int32_t SkipSeparator(const char* text, int32_t pos) {
  // The cast to unsigned char is required: isspace is undefined for negative values, which a plain
  // char may hold for non-ASCII bytes. The terminating zero is not white space, so the loop below
  // ends at the end of the text at the latest.
  if (!std::isspace(static_cast<unsigned char>(text[pos]))) return -1;
  while (std::isspace(static_cast<unsigned char>(text[pos]))) ++pos;
  return pos;
}

// Reads count numbers separated by white space into values; the characters
// used or -1.
int32_t ReadNumberList(const char* text, float* values, int count) {
  // The text has to begin at the first number, since white space is skipped only between numbers.
  // For "1 2 3" the position runs 1, 2, 3, 4, 5 and 5 is returned; characters after the last
  // number are left to the caller.
  int32_t pos = 0;
  for (int i = 0; i < count; ++i) {
    if (i > 0) {
      pos = SkipSeparator(text, pos);
      // A missing separator ends the reading after some values have already been stored, so
      // callers read into a local array and copy it to the cells only on success.
      if (pos < 0) return -1;
    }
    pos += ReadNumberText(text + pos, &values[i]);
  }
  return pos;
}

// Creates one type object, hands it to the registry and publishes the same object through its
// global. Each call creates a fresh object and overwrites the global, so registration is meant to
// happen once.
template <typename T>
T* CreateType(DataTypeRegistry& registry, DataType** global) {
  T* type = new T();
  registry.AdoptType(type);
  *global = type;
  return type;
}

}  // namespace

// ---------------------------------------------------------------- readers

int32_t ReadIntegerText(const char* text, int32_t* value) {
  // Returns the number of characters used, which lets a caller continue behind the number. Text
  // without digits is no error: "abc" gives the value 0 and 0 characters used, and a lone "-"
  // gives 0 with 1 used. The text must not be null.
  int32_t pos = 0;
  bool negative = false;
  if (text[0] == '-' || text[0] == '+') {
    negative = text[0] == '-';
    ++pos;
  }
  // The digits are gathered unsigned, so a text that is too long wraps in a defined way:
  // "4294967295" becomes -1.
  uint32_t result = 0;
  while (text[pos] >= '0' && text[pos] <= '9') {
    result = result * 10u + static_cast<uint32_t>(text[pos] - '0');
    ++pos;
  }
  // Applying the sign in unsigned arithmetic lets "-2147483648" be read exactly, although its
  // positive value does not fit a signed 32-bit integer.
  if (negative) result = 0u - result;
  *value = static_cast<int32_t>(result);
  return pos;
}

// Same rules as ReadIntegerText with a 64-bit accumulator: an optional sign, then digits, wrapping
// on overflow and returning the characters used.
int32_t ReadBigIntegerText(const char* text, int64_t* value) {
  int32_t pos = 0;
  bool negative = false;
  if (text[0] == '-' || text[0] == '+') {
    negative = text[0] == '-';
    ++pos;
  }
  uint64_t result = 0;
  while (text[pos] >= '0' && text[pos] <= '9') {
    result = result * 10u + static_cast<uint64_t>(text[pos] - '0');
    ++pos;
  }
  if (negative) result = 0u - result;
  *value = static_cast<int64_t>(result);
  return pos;
}

// Reads an optional sign, digits, and an optional point with more digits; the return value is the
// number of characters used. "-1.25abc" gives -1.25 and 6 minus its unread tail's first position,
// that is, 5 characters. Exponents are not understood, so "1e5" is read as 1 and stops at the "e".
int32_t ReadNumberText(const char* text, float* value) {
  // Digits are gathered in double precision rather than in 32-bit integers,
  // so long integer parts and fractions (which "%f" texts of large or
  // precise values have) read back instead of wrapping. A sign is only taken
  // before the integer part.
  const char first = text[0];
  int32_t pos = 0;
  if (first == '-' || first == '+') ++pos;
  double result = 0.0;
  while (text[pos] >= '0' && text[pos] <= '9') {
    result = result * 10.0 + static_cast<double>(text[pos] - '0');
    ++pos;
  }
  if (text[pos] == '.') {
    // The point is consumed even without digits on either side of it, so "5." uses two characters
    // and ".5" is read as 0.5.
    ++pos;
    double fraction = 0.0;
    double scale = 1.0;
    while (text[pos] >= '0' && text[pos] <= '9') {
      // Digits beyond double precision are used but change nothing.
      if (scale < 1e300) {
        fraction = fraction * 10.0 + static_cast<double>(text[pos] - '0');
        scale *= 10.0;
      }
      ++pos;
    }
    // One division at the end is more exact than adding tenths, hundredths and so on: for ".25"
    // the fraction is 25, the scale 100, and the sum gains 0.25.
    result += fraction / scale;
  }
  // The sign is kept aside until now because the integer part may be zero: in "-0.5" there is no
  // non-zero integer part that could carry it.
  if (first == '-') result = -result;
  // Out-of-range values become the largest float of their sign (a plain
  // conversion would be undefined). An infinity would print as "inf", which
  // no reader takes back; the largest float prints as digits that read back
  // to it.
  const double largest = std::numeric_limits<float>::max();
  if (result > largest) {
    *value = std::numeric_limits<float>::max();
  } else if (result < -largest) {
    *value = -std::numeric_limits<float>::max();
  } else {
    *value = static_cast<float>(result);
  }
  return pos;
}

// Finds the shortest "%f" text, with at least six decimals, that ReadNumberText turns back into
// the same float. 0.5 is settled at once as "0.500000", whereas a value near 0.0000001 prints as
// zero with six decimals and needs a further round.
Str NumberRoundTripText(float value) {
  const double number = value;
  // Infinities and NaN leave early, as no digits can reproduce them and NaN would fail the
  // comparison below in every round.
  if (!std::isfinite(value)) return fstr("%f", number);
  // The smallest subnormal float needs 45 decimals before its digits end.
  const int kMostDecimals = 64;
  for (int decimals = 6; decimals < kMostDecimals; ++decimals) {
    Str text = fstr("%.*f", decimals, number);
    float back = 0.0f;
    ReadNumberText(text.CStr(), &back);
    // The comparison is made against the result of ReadNumberText, so the promise holds for that
    // reader; a change to its rounding also changes which texts are chosen here.
    if (back == value) return text;
  }
  return fstr("%.*f", kMostDecimals, number);
}

// ---------------------------------------------------------------- accessors

void GetCellViaAccessor(void* object, const MemberFunctionPointer& getter, ValueCell* value) {
  // Calls a getter through a plain function type with the object as first parameter. This relies
  // on the platform passing "this" like an ordinary first pointer argument. AdjustObject supplies
  // the pointer that the member function expects, which need not equal the object passed in.
  typedef uint32_t (*Getter)(void*);
  Getter get = reinterpret_cast<Getter>(getter.m_function);
  SetCellWord(value, get(getter.AdjustObject(object, false)));
}

// Counterpart for setters taking one 32-bit word. It suits integers and colors, while floats,
// bytes, 64-bit values and structures have their own versions with matching parameter types.
void SetCellViaAccessor(const ValueCell* value, void* object, const MemberFunctionPointer& setter) {
  typedef void (*Setter)(void*, uint32_t);
  Setter set = reinterpret_cast<Setter>(setter.m_function);
  set(setter.AdjustObject(object, false), GetCellWord(value));
}

// ---------------------------------------------------------------- nothing

NothingType::NothingType() : DataType(DATATYPE_NOTHING, "nothing", 0, STORAGE_CELLS) {}

// ---------------------------------------------------------------- number

NumberType::NumberType() : DataType(DATATYPE_NUMBER, "number", 1, STORAGE_CELLS) {}

// Writes a float zero, so a fresh number takes part in arithmetic without a prior assignment.
void NumberType::InitValue(ValueCell* value) const { SetCellFloat(value, 0.0f); }

// Never reports failure by itself: text without a number stores 0 and returns 0 characters used,
// and it is for the caller to judge that count.
int32_t NumberType::FromText(const char* text, ValueCell* value, Entity*, int32_t) const {
  float number = 0.0f;
  const int32_t used = ReadNumberText(text, &number);
  SetCellFloat(value, number);
  return used;
}

// Format 0 stands for the default "%f" with six decimals. Any other format supplies width and
// decimals together, so a format with only a width, such as 8 << 16, prints no decimals at all.
Str& NumberType::ToTextFormatted(Str& out, const ValueCell* value, Entity*, int32_t, int format) const {
  const double number = GetCellFloat(value);
  if (format == 0) {
    out = fstr("%f", number);
  } else {
    out = fstr("%*.*f", FormatWidth(format), FormatDecimals(format), number);
  }
  return out;
}

void NumberType::GetViaAccessor(void* object, const MemberFunctionPointer& getter, ValueCell* value) const {
  // Floats need their own function type because common calling conventions pass and return them in
  // floating-point registers, where the word-based helper would not look.
  typedef float (*Getter)(void*);
  Getter get = reinterpret_cast<Getter>(getter.m_function);
  SetCellFloat(value, get(getter.AdjustObject(object, false)));
}

void NumberType::SetViaAccessor(const ValueCell* value, void* object, const MemberFunctionPointer& setter) const {
  typedef void (*Setter)(void*, float);
  Setter set = reinterpret_cast<Setter>(setter.m_function);
  set(setter.AdjustObject(object, false), GetCellFloat(value));
}

// Compares as floats rather than as raw words: 0.0 and -0.0 count as equal, and NaN differs from
// everything, itself included.
bool NumberType::NotEqual(const ValueCell* a, const ValueCell* b) const {
  return GetCellFloat(a) != GetCellFloat(b);
}

void NumberType::FindOperator(const char* signature, int32_t* operatorIndex, const DataType** resultType,
                              int32_t* flag) const {
  // The flag is optional and is written whether or not the signature is found, so it says nothing
  // about success.
  if (flag) *flag = 1;
  MatchOperator(kNumberOperators, TableCount(kNumberOperators), signature, operatorIndex, resultType);
}

void NumberType::ExecuteOperator(int32_t operatorIndex, ValueCell* frame) const {
  // One-cell results put the argument at cell 1 and the left operand at cell 2. For 7 - 5 cell 1
  // holds 5, cell 2 holds 7, and cell 0 receives 2. An index without a case, such as the -1 of a
  // failed lookup, leaves the frame unchanged.
  switch (operatorIndex) {
    case OP_ADD:
      SetCellFloat(frame, GetCellFloat(frame + 2) + GetCellFloat(frame + 1));
      break;
    case OP_SUBTRACT:
      SetCellFloat(frame, GetCellFloat(frame + 2) - GetCellFloat(frame + 1));
      break;
    case OP_MULTIPLY:
      SetCellFloat(frame, GetCellFloat(frame + 2) * GetCellFloat(frame + 1));
      break;
    case OP_DIVIDE: {
      const float divisor = GetCellFloat(frame + 1);
      // A zero divisor writes nothing, so cell 0 keeps what it held before. The comparison also
      // catches -0.0.
      if (divisor != 0.0f) SetCellFloat(frame, GetCellFloat(frame + 2) / divisor);
      break;
    }
    case OP_POWER:
      SetCellFloat(frame, Pow(GetCellFloat(frame + 2), GetCellFloat(frame + 1)));
      break;
    case OP_MULTIPLYVECTOR: {
      // The result fills cells 0 to 2 and the vector argument cells 3 to 5, which moves the number
      // to cell 6. The ranges do not overlap, so the loop can write while it reads.
      const float self = GetCellFloat(frame + 6);
      for (int i = 0; i < 3; ++i) SetCellFloat(frame + i, GetCellFloat(frame + 3 + i) * self);
      break;
    }
    case OP_MULTIPLYQUATERNION: {
      // A quaternion result and argument take four cells each, hence the left operand at cell 8.
      const float self = GetCellFloat(frame + 8);
      for (int i = 0; i < 4; ++i) SetCellFloat(frame + i, GetCellFloat(frame + 4 + i) * self);
      break;
    }
    case OP_EQUAL:
      SetCellTruth(frame, Equals(frame + 2, frame + 1));
      break;
    case OP_NOTEQUAL:
      SetCellTruth(frame, NotEqual(frame + 2, frame + 1));
      break;
    case OP_GREATER:
      SetCellTruth(frame, GetCellFloat(frame + 2) > GetCellFloat(frame + 1));
      break;
    case OP_LESS:
      SetCellTruth(frame, GetCellFloat(frame + 2) < GetCellFloat(frame + 1));
      break;
    case OP_GREATEREQUAL:
      SetCellTruth(frame, GetCellFloat(frame + 2) >= GetCellFloat(frame + 1));
      break;
    case OP_LESSEQUAL:
      SetCellTruth(frame, GetCellFloat(frame + 2) <= GetCellFloat(frame + 1));
      break;
    case OP_NEGATE:
      // A unary operator has no argument between the result and its operand, so the operand is at
      // cell 1 instead of 2.
      SetCellFloat(frame, -GetCellFloat(frame + 1));
      break;
    default:
      break;
  }
}

// Infinity and NaN are the invalid numbers; every finite value passes.
bool NumberType::IsValid(const ValueCell* value) const { return IsFiniteFloat(GetCellFloat(value)); }

// Linear from a at t = 0 towards b. t is not limited to 0..1, so 2 extrapolates beyond b. The
// first value is read before anything is written, so out may be the same cell as a or b.
ValueCell* NumberType::Interpolate(ValueCell* out, const ValueCell* a, const ValueCell* b, float t) const {
  const float x = GetCellFloat(a);
  SetCellFloat(out, x + (GetCellFloat(b) - x) * t);
  return out;
}

// ---------------------------------------------------------------- integer

IntegerType::IntegerType() : DataType(DATATYPE_INTEGER, "integer", 1, STORAGE_CELLS) {}

void IntegerType::InitValue(ValueCell* value) const { SetCellInt(value, 0); }

int32_t IntegerType::FromText(const char* text, ValueCell* value, Entity*, int32_t) const {
  int32_t number = 0;
  const int32_t used = ReadIntegerText(text, &number);
  SetCellInt(value, number);
  return used;
}

// Only the width half of the format is used; the decimals have no meaning for an integer and are
// ignored.
Str& IntegerType::ToTextFormatted(Str& out, const ValueCell* value, Entity*, int32_t, int format) const {
  if (format == 0) {
    out = fstr("%d", GetCellInt(value));
  } else {
    out = fstr("%*d", FormatWidth(format), GetCellInt(value));
  }
  return out;
}

// An integer travels like any 32-bit word, so the shared helper is enough.
void IntegerType::GetViaAccessor(void* object, const MemberFunctionPointer& getter, ValueCell* value) const {
  GetCellViaAccessor(object, getter, value);
}

void IntegerType::SetViaAccessor(const ValueCell* value, void* object, const MemberFunctionPointer& setter) const {
  SetCellViaAccessor(value, object, setter);
}

bool IntegerType::NotEqual(const ValueCell* a, const ValueCell* b) const { return GetCellWord(a) != GetCellWord(b); }

void IntegerType::FindOperator(const char* signature, int32_t* operatorIndex, const DataType** resultType,
                               int32_t* flag) const {
  if (flag) *flag = 1;
  MatchOperator(kIntegerOperators, TableCount(kIntegerOperators), signature, operatorIndex, resultType);
}

void IntegerType::ExecuteOperator(int32_t operatorIndex, ValueCell* frame) const {
  // Unknown indices touch nothing, not even the frame.
  if (operatorIndex < 0 || operatorIndex >= OP_COUNT) return;
  // Negation is the only unary operator here and finds its operand at cell 1. All others have the
  // argument at 1 and the left operand at 2.
  const int32_t self = GetCellInt(frame + (operatorIndex == OP_NEGATE ? 1 : 2));
  const int32_t argument = GetCellInt(frame + 1);
  switch (operatorIndex) {
    case OP_ADD:
      SetCellInt(frame, WrapAdd(self, argument));
      break;
    case OP_SUBTRACT:
      SetCellInt(frame, WrapSub(self, argument));
      break;
    case OP_MULTIPLY:
      SetCellInt(frame, WrapMul(self, argument));
      break;
    case OP_DIVIDE: {
      // Both operands are converted to float, so 7 / 2 gives 3.5. Magnitudes above 2 to the 24th
      // may be rounded by the conversion. A zero divisor leaves the result cell as it was.
      const float divisor = static_cast<float>(argument);
      if (divisor != 0.0f) SetCellFloat(frame, static_cast<float>(self) / divisor);
      break;
    }
    case OP_REMAINDER:
      // A zero divisor and the one overflowing case (smallest integer by -1)
      // give 0 rather than a processor fault.
      SetCellInt(frame, (argument == 0 || argument == -1) ? 0 : self % argument);
      break;
    case OP_POWER: {
      // Adding 0.5 and taking the floor rounds to the nearest integer, which absorbs small errors
      // of Pow. It works for negative results too: (-2)^3 gives -8, then -7.5, and the floor is -8
      // again. A power that does not fit, such as 2^31, ends as INT32_MIN in TruncateToInt32.
      const float power = Pow(static_cast<float>(self), static_cast<float>(argument)) + 0.5f;
      SetCellInt(frame, TruncateToInt32(std::floor(power)));
      break;
    }
    case OP_POWERNUMBER:
      // The exponent is read from cell 1 again as a float, because the integer taken from that
      // cell above is only the bit pattern of a number here.
      SetCellFloat(frame, Pow(static_cast<float>(self), GetCellFloat(frame + 1)));
      break;
    case OP_EQUAL:
      SetCellTruth(frame, self == argument);
      break;
    case OP_NOTEQUAL:
      SetCellTruth(frame, self != argument);
      break;
    case OP_GREATER:
      SetCellTruth(frame, self > argument);
      break;
    case OP_LESS:
      SetCellTruth(frame, self < argument);
      break;
    case OP_GREATEREQUAL:
      SetCellTruth(frame, self >= argument);
      break;
    case OP_LESSEQUAL:
      SetCellTruth(frame, self <= argument);
      break;
    case OP_NEGATE:
      SetCellInt(frame, WrapSub(0, self));
      break;
    default:
      break;
  }
}

// The step is truncated toward zero, not rounded: from 10 to 5 at t = 0.5 the difference is -5,
// the step -2.5 becomes -2, and the result is 8. The difference is scaled as a float, so one above
// 2 to the 24th can lose its low digits.
ValueCell* IntegerType::Interpolate(ValueCell* out, const ValueCell* a, const ValueCell* b, float t) const {
  const int32_t x = GetCellInt(a);
  const int32_t difference = WrapSub(GetCellInt(b), x);
  SetCellInt(out, WrapAdd(x, TruncateToInt32(static_cast<float>(difference) * t)));
  return out;
}

// ---------------------------------------------------------------- biginteger

Int64Type::Int64Type() : DataType(DATATYPE_BIGINTEGER, "biginteger", 2, STORAGE_BIGINTEGER) {}

void Int64Type::InitValue(ValueCell* value) const { SetCellInt64(value, 0); }

int32_t Int64Type::FromText(const char* text, ValueCell* value, Entity*, int32_t) const {
  int64_t number = 0;
  const int32_t used = ReadBigIntegerText(text, &number);
  SetCellInt64(value, number);
  return used;
}

Str& Int64Type::ToTextFormatted(Str& out, const ValueCell* value, Entity*, int32_t, int format) const {
  // The format strings use "%lld", which requires exactly long long; int64_t is a different type
  // on some platforms, hence the conversion.
  const long long number = GetCellInt64(value);
  if (format == 0) {
    out = fstr("%lld", number);
  } else {
    out = fstr("%*lld", FormatWidth(format), number);
  }
  return out;
}

void Int64Type::GetViaAccessor(void* object, const MemberFunctionPointer& getter, ValueCell* value) const {
  // A 64-bit result has its own function type, since the word helper would carry only half of it.
  typedef int64_t (*Getter)(void*);
  Getter get = reinterpret_cast<Getter>(getter.m_function);
  SetCellInt64(value, get(getter.AdjustObject(object, false)));
}

void Int64Type::SetViaAccessor(const ValueCell* value, void* object, const MemberFunctionPointer& setter) const {
  typedef void (*Setter)(void*, int64_t);
  Setter set = reinterpret_cast<Setter>(setter.m_function);
  set(setter.AdjustObject(object, false), GetCellInt64(value));
}

// Two values are equal only if both of their cells match; the order of the halves does not matter
// for this test.
bool Int64Type::NotEqual(const ValueCell* a, const ValueCell* b) const {
  return GetCellWord(a) != GetCellWord(b) || GetCellWord(a + 1) != GetCellWord(b + 1);
}

void Int64Type::FindOperator(const char* signature, int32_t* operatorIndex, const DataType** resultType,
                             int32_t* flag) const {
  if (flag) *flag = 1;
  MatchOperator(kBigIntegerOperators, TableCount(kBigIntegerOperators), signature, operatorIndex, resultType);
}

void Int64Type::ExecuteOperator(int32_t operatorIndex, ValueCell* frame) const {
  // Results of two cells put the argument at 2 and this at 4; one-cell
  // results (number, truth) at 1 and 3.
  switch (operatorIndex) {
    case OP_ADD:
      SetCellInt64(frame, WrapAdd64(GetCellInt64(frame + 4), GetCellInt64(frame + 2)));
      break;
    case OP_SUBTRACT:
      SetCellInt64(frame, WrapSub64(GetCellInt64(frame + 4), GetCellInt64(frame + 2)));
      break;
    case OP_MULTIPLY:
      SetCellInt64(frame, WrapMul64(GetCellInt64(frame + 4), GetCellInt64(frame + 2)));
      break;
    case OP_DIVIDE: {
      // The quotient is a number of one cell, so the divisor starts at cell 1 and the dividend at
      // cell 3, unlike the remainder below.
      const int64_t divisor = GetCellInt64(frame + 1);
      if (divisor != 0) {
        // Dividing in long double and rounding to float only at the end keeps large operands as
        // exact as the platform allows; converting each to float first would round three times. A
        // zero divisor again leaves the result unwritten.
        const long double quotient =
            static_cast<long double>(GetCellInt64(frame + 3)) / static_cast<long double>(divisor);
        SetCellFloat(frame, static_cast<float>(quotient));
      }
      break;
    }
    case OP_REMAINDER: {
      // The result takes two cells, so the operands are at 2 and 4. The remainder follows C++ and
      // has the sign of the dividend: -7 % 3 is -1.
      const int64_t divisor = GetCellInt64(frame + 2);
      // As for integers: 0 for a zero divisor and for -1 (which would fault
      // on the smallest value).
      SetCellInt64(frame, (divisor == 0 || divisor == -1) ? 0 : GetCellInt64(frame + 4) % divisor);
      break;
    }
    case OP_EQUAL:
      SetCellTruth(frame, Equals(frame + 3, frame + 1));
      break;
    case OP_NOTEQUAL:
      SetCellTruth(frame, NotEqual(frame + 3, frame + 1));
      break;
    case OP_GREATER:
      SetCellTruth(frame, GetCellInt64(frame + 3) > GetCellInt64(frame + 1));
      break;
    case OP_LESS:
      SetCellTruth(frame, GetCellInt64(frame + 3) < GetCellInt64(frame + 1));
      break;
    case OP_GREATEREQUAL:
      SetCellTruth(frame, GetCellInt64(frame + 3) >= GetCellInt64(frame + 1));
      break;
    case OP_LESSEQUAL:
      SetCellTruth(frame, GetCellInt64(frame + 3) <= GetCellInt64(frame + 1));
      break;
    case OP_NEGATE:
      // The operand directly follows the two result cells, and the smallest value negates to
      // itself through wrapping.
      SetCellInt64(frame, WrapSub64(0, GetCellInt64(frame + 2)));
      break;
    default:
      break;
  }
}

// Works like the integer version but scales in double, which holds differences exactly up to 2 to
// the 53rd. The step is truncated toward zero and added with wrapping.
ValueCell* Int64Type::Interpolate(ValueCell* out, const ValueCell* a, const ValueCell* b, float t) const {
  const int64_t x = GetCellInt64(a);
  const int64_t difference = WrapSub64(GetCellInt64(b), x);
  SetCellInt64(out, WrapAdd64(x, TruncateToInt64(static_cast<double>(difference) * static_cast<double>(t))));
  return out;
}

// ---------------------------------------------------------------- truth

TruthType::TruthType() : DataType(DATATYPE_TRUTH, "truth", 1, STORAGE_CELLS) {}

// False is the word 0.
void TruthType::InitValue(ValueCell* value) const { SetCellWord(value, 0); }

int32_t TruthType::FromText(const char* text, ValueCell* value, Entity*, int32_t) const {
  // Prefix matches, so a truth inside a container text is read in place.
  if (std::strncmp(text, "true", 4) == 0) {
    // The return value is the length of the matched word, so a container reader can go on right
    // behind it. When nothing matches, -1 is returned and the cell keeps its value.
    SetCellWord(value, 1);
    return 4;
  }
  if (std::strncmp(text, "false", 5) == 0) {
    SetCellWord(value, 0);
    return 5;
  }
  if (text[0] == '0') {
    SetCellWord(value, 0);
    return 1;
  }
  return -1;
}

// Any non-zero word prints as "true"; the format is ignored.
Str& TruthType::ToTextFormatted(Str& out, const ValueCell* value, Entity*, int32_t, int) const {
  out = GetCellWord(value) != 0 ? "true" : "false";
  return out;
}

int32_t TruthType::WriteToStream(const ValueCell* value, StreamWord* cells, Entity*, int32_t, Entity*) const {
  // Only the low byte goes into the stream, although the value takes up one whole stream word; the
  // 1 returned is the count of words written.
  cells[0] = GetCellWord(value) & 0xFFu;
  return 1;
}

void TruthType::GetViaAccessor(void* object, const MemberFunctionPointer& getter, ValueCell* value) const {
  // A bool result is fixed only in its low byte under common calling conventions. Reading it as
  // uint8_t and widening it to the cell keeps stray upper bits out of the word.
  typedef uint8_t (*Getter)(void*);
  Getter get = reinterpret_cast<Getter>(getter.m_function);
  SetCellWord(value, get(getter.AdjustObject(object, false)));
}

void TruthType::SetViaAccessor(const ValueCell* value, void* object, const MemberFunctionPointer& setter) const {
  // The cell is reduced to 0 or 1 before the call, because a bool parameter holding any other byte
  // would be undefined for the receiver.
  typedef void (*Setter)(void*, uint8_t);
  Setter set = reinterpret_cast<Setter>(setter.m_function);
  set(setter.AdjustObject(object, false), GetCellWord(value) != 0 ? 1 : 0);
}

bool TruthType::NotEqual(const ValueCell* a, const ValueCell* b) const { return GetCellWord(a) != GetCellWord(b); }

void TruthType::FindOperator(const char* signature, int32_t* operatorIndex, const DataType** resultType,
                             int32_t* flag) const {
  if (flag) *flag = 1;
  MatchOperator(kTruthOperators, TableCount(kTruthOperators), signature, operatorIndex, resultType);
}

void TruthType::ExecuteOperator(int32_t operatorIndex, ValueCell* frame) const {
  // The two comparisons look at the exact words, while "!", "||" and "&&" ask only whether a word
  // is zero. SetCellTruth writes the outcome in every case.
  switch (operatorIndex) {
    case OP_EQUAL:
      SetCellTruth(frame, GetCellWord(frame + 2) == GetCellWord(frame + 1));
      break;
    case OP_NOTEQUAL:
      SetCellTruth(frame, GetCellWord(frame + 2) != GetCellWord(frame + 1));
      break;
    case OP_NOT:
      SetCellTruth(frame, GetCellWord(frame + 1) == 0);
      break;
    case OP_OR:
      SetCellTruth(frame, GetCellWord(frame + 2) != 0 || GetCellWord(frame + 1) != 0);
      break;
    case OP_AND:
      SetCellTruth(frame, GetCellWord(frame + 2) != 0 && GetCellWord(frame + 1) != 0);
      break;
    default:
      break;
  }
}

// ---------------------------------------------------------------- vector

VectorType::VectorType() : DataType(DATATYPE_VECTOR, "vector", 3, STORAGE_CELLS) {}

void VectorType::InitValue(ValueCell* value) const { SetCellVector(value, Vector(0.0f, 0.0f, 0.0f)); }

// Expects three numbers separated by white space. The numbers go to a local array first, so a text
// rejected with -1 leaves the cells untouched.
int32_t VectorType::FromText(const char* text, ValueCell* value, Entity*, int32_t) const {
  float v[3] = {0.0f, 0.0f, 0.0f};
  const int32_t used = ReadNumberList(text, v, 3);
  if (used < 0) return -1;
  SetCellVector(value, Vector(v[0], v[1], v[2]));
  return used;
}

// The components are separated by single blanks, which is the form FromText reads. A width and
// decimals, if given, apply to each component separately.
Str& VectorType::ToTextFormatted(Str& out, const ValueCell* value, Entity*, int32_t, int format) const {
  const double x = GetCellFloat(value), y = GetCellFloat(value + 1), z = GetCellFloat(value + 2);
  if (format == 0) {
    out = fstr("%f %f %f", x, y, z);
  } else {
    const int w = FormatWidth(format), d = FormatDecimals(format);
    out = fstr("%*.*f %*.*f %*.*f", w, d, x, w, d, y, w, d, z);
  }
  return out;
}

void VectorType::GetViaAccessor(void* object, const MemberFunctionPointer& getter, ValueCell* value) const {
  // The function type has to return the vector by value, as structures may come back through
  // registers or hidden memory depending on the platform. A getter returning a reference would not
  // fit this call.
  typedef Vector (*Getter)(void*);
  Getter get = reinterpret_cast<Getter>(getter.m_function);
  SetCellVector(value, get(getter.AdjustObject(object, false)));
}

void VectorType::SetViaAccessor(const ValueCell* value, void* object, const MemberFunctionPointer& setter) const {
  typedef void (*Setter)(void*, const Vector&);
  Setter set = reinterpret_cast<Setter>(setter.m_function);
  // The setter receives a reference, so a real Vector object is built from the cells. It lives
  // only for the duration of the call; a setter must copy it rather than keep its address.
  const Vector copy = GetCellVector(value);
  set(setter.AdjustObject(object, false), copy);
}

// Exact comparison by component without tolerance. One NaN component makes two vectors differ even
// when their cells are identical.
bool VectorType::NotEqual(const ValueCell* a, const ValueCell* b) const {
  for (int i = 0; i < 3; ++i) {
    if (GetCellFloat(a + i) != GetCellFloat(b + i)) return true;
  }
  return false;
}

void VectorType::FindOperator(const char* signature, int32_t* operatorIndex, const DataType** resultType,
                              int32_t* flag) const {
  if (flag) *flag = 0;
  MatchOperator(kVectorOperators, TableCount(kVectorOperators), signature, operatorIndex, resultType);
}

void VectorType::ExecuteOperator(int32_t operatorIndex, ValueCell* frame) const {
  // Offsets follow from the result size. A vector result puts a vector argument at 3 and the left
  // operand at 6, or a number argument at 3 and the operand at 4. A one-cell result puts a vector
  // argument at 1 and the operand at 4.
  switch (operatorIndex) {
    case OP_ADD:
      SetCellVector(frame, GetCellVector(frame + 6) + GetCellVector(frame + 3));
      break;
    case OP_SUBTRACT:
      SetCellVector(frame, GetCellVector(frame + 6) - GetCellVector(frame + 3));
      break;
    case OP_DOT: {
      const Vector a = GetCellVector(frame + 4), b = GetCellVector(frame + 1);
      SetCellFloat(frame, a.x * b.x + a.y * b.y + a.z * b.z);
      break;
    }
    case OP_SCALE:
      SetCellVector(frame, GetCellVector(frame + 4) * GetCellFloat(frame + 3));
      break;
    case OP_DIVIDE: {
      const float divisor = GetCellFloat(frame + 3);
      // Scaling by the reciprocal costs one division instead of three, and may differ from
      // separate divisions in the last bit. With a zero divisor the result cells stay unwritten.
      if (divisor != 0.0f) SetCellVector(frame, GetCellVector(frame + 4) * (1.0f / divisor));
      break;
    }
    case OP_CROSS: {
      // The left operand is the first factor, and swapping the two flips the sign: (1, 0, 0) ^ (0,
      // 1, 0) gives (0, 0, 1).
      const Vector a = GetCellVector(frame + 6), b = GetCellVector(frame + 3);
      SetCellVector(frame, Vector(a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x));
      break;
    }
    case OP_EQUAL:
      SetCellTruth(frame, Equals(frame + 4, frame + 1));
      break;
    case OP_NOTEQUAL:
      SetCellTruth(frame, NotEqual(frame + 4, frame + 1));
      break;
    case OP_NEGATE:
      SetCellVector(frame, -GetCellVector(frame + 3));
      break;
    case OP_LENGTH: {
      const Vector v = GetCellVector(frame + 1);
      SetCellFloat(frame, Sqrt(v.x * v.x + v.y * v.y + v.z * v.z));
      break;
    }
    case OP_SQRLENGTH: {
      const Vector v = GetCellVector(frame + 1);
      SetCellFloat(frame, v.x * v.x + v.y * v.y + v.z * v.z);
      break;
    }
    case OP_GETNORMALIZED: {
      const Vector v = GetCellVector(frame + 3);
      const float squared = v.x * v.x + v.y * v.y + v.z * v.z;
      // A vector whose squared length is zero is returned as it is, which avoids the division by
      // zero; there is no wider tolerance for merely short vectors.
      SetCellVector(frame, squared == 0.0f ? v : v * (1.0f / Sqrt(squared)));
      break;
    }
    case OP_TOSTRING: {
      const Vector v = GetCellVector(frame + 1);
      // The one result cell holds a text pointer, so the operand starts at cell 1. The parentheses
      // and commas make this form unsuitable for FromText, which wants bare numbers and white
      // space. If the copy fails, the cell receives null.
      SetCellText(frame, NewHeapText(fstr("(%f,%f,%f)", static_cast<double>(v.x), static_cast<double>(v.y),
                                          static_cast<double>(v.z))));
      break;
    }
    case OP_GETX:
    case OP_GETY:
    case OP_GETZ:
      // Getters and setters alternate in the numbering, so halving the distance gives the
      // component: "z" lies 4 after "x" and reads cell 1 + 2. New operators must not be placed
      // between these constants.
      SetCellFloat(frame, GetCellFloat(frame + 1 + (operatorIndex - OP_GETX) / 2));
      break;
    case OP_SETX:
    case OP_SETY:
    case OP_SETZ: {
      // The left operand in the frame changes too.
      ValueCell* self = frame + 4;
      // The component is stored in the operand first and the whole vector copied afterwards. In
      // the opposite order the result would still show the old component.
      SetCellFloat(self + (operatorIndex - OP_SETX) / 2, GetCellFloat(frame + 3));
      SetCellVector(frame, GetCellVector(self));
      break;
    }
    default:
      break;
  }
}

// One infinite or NaN component is enough to make the vector invalid.
bool VectorType::IsValid(const ValueCell* value) const {
  for (int i = 0; i < 3; ++i) {
    if (!IsFiniteFloat(GetCellFloat(value + i))) return false;
  }
  return true;
}

// Each component is interpolated separately, so the length is not preserved on the way. Both
// inputs are copied first, which allows out to overlap them.
ValueCell* VectorType::Interpolate(ValueCell* out, const ValueCell* a, const ValueCell* b, float t) const {
  const Vector x = GetCellVector(a), y = GetCellVector(b);
  SetCellVector(out, Vector(x.x + (y.x - x.x) * t, x.y + (y.y - x.y) * t, x.z + (y.z - x.z) * t));
  return out;
}

// ---------------------------------------------------------------- quaternion

QuaternionType::QuaternionType() : DataType(DATATYPE_QUATERNION, "quaternion", 4, STORAGE_CELLS) {}

// A fresh quaternion is the identity rotation, not all zeros as for the other types.
void QuaternionType::InitValue(ValueCell* value) const { SetCellQuat(value, Quat(0.0f, 0.0f, 0.0f, 1.0f)); }

int32_t QuaternionType::FromText(const char* text, ValueCell* value, Entity*, int32_t) const {
  float v[4] = {0.0f, 0.0f, 0.0f, 0.0f};
  const int32_t used = ReadNumberList(text, v, 4);
  if (used < 0) return -1;
  // Text has the scalar part first, cells have it last. "1 0 0 0" therefore becomes x = y = z = 0
  // and w = 1, the identity.
  SetCellQuat(value, Quat(v[1], v[2], v[3], v[0]));
  return used;
}

Str& QuaternionType::ToTextFormatted(Str& out, const ValueCell* value, Entity*, int32_t, int format) const {
  const double x = GetCellFloat(value), y = GetCellFloat(value + 1), z = GetCellFloat(value + 2),
               w = GetCellFloat(value + 3);
  if (format == 0) {
    // Writes w first to match FromText; both orders have to be changed together or saved texts
    // would read back with mixed components.
    out = fstr("%f %f %f %f", w, x, y, z);
  } else {
    const int wd = FormatWidth(format), d = FormatDecimals(format);
    out = fstr("%*.*f %*.*f %*.*f %*.*f", wd, d, w, wd, d, x, wd, d, y, wd, d, z);
  }
  return out;
}

void QuaternionType::GetViaAccessor(void* object, const MemberFunctionPointer& getter, ValueCell* value) const {
  // As for vectors, the getter must return the structure by value for the call to fit.
  typedef Quat (*Getter)(void*);
  Getter get = reinterpret_cast<Getter>(getter.m_function);
  SetCellQuat(value, get(getter.AdjustObject(object, false)));
}

void QuaternionType::SetViaAccessor(const ValueCell* value, void* object,
                                    const MemberFunctionPointer& setter) const {
  typedef void (*Setter)(void*, const Quat&);
  Setter set = reinterpret_cast<Setter>(setter.m_function);
  // The local object gives the setter a valid reference during the call only.
  const Quat copy = GetCellQuat(value);
  set(setter.AdjustObject(object, false), copy);
}

bool QuaternionType::NotEqual(const ValueCell* a, const ValueCell* b) const {
  // Differ when the largest absolute component difference is above 0. A NaN
  // difference counts as above 0, as for numbers and vectors: a plain
  // maximum would skip it and call a NaN quaternion equal to any other.
  for (int i = 0; i < 4; ++i) {
    const float difference = std::fabs(GetCellFloat(a + i) - GetCellFloat(b + i));
    // Written as a negated "at most 0" so that a NaN difference, which fails each comparison,
    // lands on the "differs" side. Infinity minus the same infinity is NaN as well, so such
    // components also count as different.
    if (!(difference <= 0.0f)) return true;
  }
  return false;
}

void QuaternionType::FindOperator(const char* signature, int32_t* operatorIndex, const DataType** resultType,
                                  int32_t* flag) const {
  if (flag) *flag = 0;
  MatchOperator(kQuaternionOperators, TableCount(kQuaternionOperators), signature, operatorIndex, resultType);
}

void QuaternionType::ExecuteOperator(int32_t operatorIndex, ValueCell* frame) const {
  switch (operatorIndex) {
    case OP_MULTIPLY:
      // A quaternion result and argument take four cells each, placing the left operand at cell 8.
      // It is passed as the first factor.
      SetCellQuat(frame, Multiply(GetCellQuat(frame + 8), GetCellQuat(frame + 4)));
      break;
    case OP_ADD:
      SetCellQuat(frame, GetCellQuat(frame + 8) + GetCellQuat(frame + 4));
      break;
    case OP_SCALE:
      SetCellQuat(frame, GetCellQuat(frame + 5) * GetCellFloat(frame + 4));
      break;
    case OP_EQUAL:
      SetCellTruth(frame, Equals(frame + 5, frame + 1));
      break;
    case OP_NOTEQUAL:
      SetCellTruth(frame, NotEqual(frame + 5, frame + 1));
      break;
    case OP_CONJUGATE: {
      const Quat q = GetCellQuat(frame + 4);
      SetCellQuat(frame, Quat(-q.x, -q.y, -q.z, q.w));
      break;
    }
    case OP_APPLYTOPOINT: {
      // conj(n) (x) (v, 0) (x) this, with only the left factor normalised.
      const Quat self = GetCellQuat(frame + 6);
      // Since the right factor keeps its length, a quaternion of length 2 doubles the length of
      // the point; a unit quaternion is a pure rotation.
      const Quat n = Normalized(self);
      const Vector v = GetCellVector(frame + 3);
      const Quat r = Multiply(Multiply(Quat(-n.x, -n.y, -n.z, n.w), Quat(v.x, v.y, v.z, 0.0f)), self);
      SetCellVector(frame, Vector(r.x, r.y, r.z));
      break;
    }
    case OP_GETANGLE: {
      float angle = 0.0f;
      Vector4 axis(0.0f, 0.0f, 0.0f, 0.0f);
      // ToAxisAngle always delivers both parts, and the axis is dropped here. The operand starts
      // at cell 1 behind the one-cell angle.
      GetCellQuat(frame + 1).ToAxisAngle(angle, axis);
      SetCellFloat(frame, angle);
      break;
    }
    case OP_GETAXIS: {
      float angle = 0.0f;
      Vector4 axis(0.0f, 0.0f, 0.0f, 0.0f);
      // The same decomposition with the angle dropped. The vector result takes three cells, so the
      // operand starts at cell 3.
      GetCellQuat(frame + 3).ToAxisAngle(angle, axis);
      SetCellVector(frame, Vector(axis.x, axis.y, axis.z));
      break;
    }
    case OP_INTERPOLATE:
      // With two arguments the frame holds the target at cell 4, the factor at cell 8 and the
      // operand at cell 9. The operand is the start of the interpolation.
      SetCellQuat(frame, Quat::Slerp(GetCellQuat(frame + 9), GetCellQuat(frame + 4), GetCellFloat(frame + 8)));
      break;
    case OP_GETNORMALIZED: {
      const Quat q = GetCellQuat(frame + 4);
      // Below a squared length of 0.00001 the quaternion is returned unchanged, because scaling up
      // such small components would mostly enlarge rounding noise.
      SetCellQuat(frame, q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w < 0.00001f ? q : Normalized(q));
      break;
    }
    case OP_TOSTRING: {
      const Quat q = GetCellQuat(frame + 1);
      // The order is x, y, z, w here, unlike ToTextFormatted, which puts w first. Code that parses
      // this text must not assume the stored form.
      SetCellText(frame, NewHeapText(fstr("(%f,%f,%f,%f)", static_cast<double>(q.x), static_cast<double>(q.y),
                                          static_cast<double>(q.z), static_cast<double>(q.w))));
      break;
    }
    case OP_CREATEANGLEAXIS:
      // The angle is at cell 4 and the axis at cells 5 to 7. The operand behind them is not read,
      // so the result does not depend on the quaternion the method is called on.
      SetCellQuat(frame, FromAngleAxis(GetCellFloat(frame + 4), GetCellVector(frame + 5)));
      break;
    case OP_CREATEBASEAXIS: {
      float m[16];
      for (int row = 0; row < 3; ++row) {
        // The three axis vectors lie one after another from cell 4 and each fills one row: row 1,
        // column 2 comes from cell 4 + 3 + 2 = 9. The remaining elements are those of an identity
        // matrix, so only the rotation part varies.
        for (int column = 0; column < 3; ++column) m[row * 4 + column] = GetCellFloat(frame + 4 + row * 3 + column);
        m[row * 4 + 3] = 0.0f;
      }
      m[12] = 0.0f;
      m[13] = 0.0f;
      m[14] = 0.0f;
      m[15] = 1.0f;
      SetCellQuat(frame, Quat::FromMatrix(Matrix44(m)));
      break;
    }
    case OP_ROTATEX:
    case OP_ROTATEY:
    case OP_ROTATEZ: {
      const float a = GetCellFloat(frame + 4);
      // Builds the rotation directly, as the axis is a unit axis known in advance. The half-angle
      // has the same negative sign as in FromAngleAxis, but tiny values are not cleared here. The
      // operand is not read.
      const float s = Sin(-a / 2.0f);
      Quat q(0.0f, 0.0f, 0.0f, Cos(-a / 2.0f));
      if (operatorIndex == OP_ROTATEX) q.x = s;
      if (operatorIndex == OP_ROTATEY) q.y = s;
      if (operatorIndex == OP_ROTATEZ) q.z = s;
      SetCellQuat(frame, q);
      break;
    }
    case OP_ROTATEYINTOVECTOR: {
      const Vector n = ScaledToUnit(GetCellVector(frame + 4));
      if (n.y >= 0.999999f || n.y <= -0.999999f) {
        SetCellQuat(frame, Quat(0.0f, 0.0f, 0.0f, 1.0f));
      } else {
        // The axis (n.z, 0, -n.x) is the cross product of the y axis and n, and ACos(n.y) is the
        // angle between them. For n = (1, 0, 0) this is a quarter turn about (0, 0, -1), which
        // carries y onto x. A zero vector gives a zero axis and hence the identity.
        SetCellQuat(frame, FromAngleAxis(ACos(n.y), ScaledToUnit(Vector(n.z, 0.0f, -n.x))));
      }
      break;
    }
    case OP_ROTATEZINTOVECTOR: {
      const Vector n = ScaledToUnit(GetCellVector(frame + 4));
      // When n already points along z, the cross product used below nearly vanishes and gives no
      // reliable axis, so the identity is returned directly.
      if (n.z >= 0.999999f) {
        SetCellQuat(frame, Quat(0.0f, 0.0f, 0.0f, 1.0f));
      } else if (n.z <= -0.999999f) {
        // Half a turn about y, in single precision.
        SetCellQuat(frame, Quat(0.0f, std::sin(-1.5707964f), 0.0f, std::cos(-1.5707964f)));
      } else {
        // The axis (-n.y, n.x, 0) is the cross product of the z axis and n. Opposite directions
        // have no unique axis, which is why the branch above settles on y.
        SetCellQuat(frame, FromAngleAxis(ACos(n.z), ScaledToUnit(Vector(-n.y, n.x, 0.0f))));
      }
      break;
    }
    case OP_GETW:
    case OP_GETX:
    case OP_GETY:
    case OP_GETZ: {
      // Cells hold x, y, z, w; the operators are numbered w, x, y, z.
      const int component = operatorIndex == OP_GETW ? 3 : (operatorIndex - OP_GETX) / 2;
      // With a one-cell result the operand starts at cell 1, so w is read from cell 4.
      SetCellFloat(frame, GetCellFloat(frame + 1 + component));
      break;
    }
    case OP_SETW:
    case OP_SETX:
    case OP_SETY:
    case OP_SETZ: {
      // w is handled apart because it comes first in the numbering but last in the cells; the
      // other three follow from half the distance to "x".
      const int component = operatorIndex == OP_SETW ? 3 : (operatorIndex - OP_SETX) / 2;
      ValueCell* self = frame + 5;
      // As for vectors, the operand in the frame is changed first and then copied to the result,
      // so both show the new component.
      SetCellFloat(self + component, GetCellFloat(frame + 4));
      SetCellQuat(frame, GetCellQuat(self));
      break;
    }
    default:
      break;
  }
}

// Checks only that the components are finite; a quaternion that is not of unit length still
// passes.
bool QuaternionType::IsValid(const ValueCell* value) const {
  for (int i = 0; i < 4; ++i) {
    if (!IsFiniteFloat(GetCellFloat(value + i))) return false;
  }
  return true;
}

ValueCell* QuaternionType::Interpolate(ValueCell* out, const ValueCell* a, const ValueCell* b, float t) const {
  // Uses the same spherical interpolation as the "interpolate" operator, so both give the same
  // path between two rotations.
  SetCellQuat(out, Quat::Slerp(GetCellQuat(a), GetCellQuat(b), t));
  return out;
}

// ---------------------------------------------------------------- color

ColorType::ColorType() : DataType(DATATYPE_COLOR, "color", 1, STORAGE_CELLS) {}

Str& ColorType::ToTextFormatted(Str& out, const ValueCell* value, Entity*, int32_t, int) const {
  // Hexadecimal without prefix or padding, so leading zeros are lost: 0x00FF0010 prints as
  // "ff0010". The format is ignored.
  out = fstr("%x", GetCellWord(value));
  return out;
}

void ColorType::GetViaAccessor(void* object, const MemberFunctionPointer& getter, ValueCell* value) const {
  // A color is a plain 32-bit word and shares the accessor helpers with the integer type.
  GetCellViaAccessor(object, getter, value);
}

void ColorType::SetViaAccessor(const ValueCell* value, void* object, const MemberFunctionPointer& setter) const {
  SetCellViaAccessor(value, object, setter);
}

bool ColorType::NotEqual(const ValueCell* a, const ValueCell* b) const { return GetCellWord(a) != GetCellWord(b); }

// ---------------------------------------------------------------- registration

void RegisterBuiltinValueTypes(DataTypeRegistry& registry) {
  // The string type named as the result of "tostring" is not among the types created here, so its
  // global must be filled separately before that signature is looked up.
  CreateType<NothingType>(registry, &g_nothingType);
  CreateType<NumberType>(registry, &g_numberType);
  CreateType<IntegerType>(registry, &g_integerType);
  CreateType<Int64Type>(registry, &g_bigIntegerType);
  CreateType<TruthType>(registry, &g_truthType);
  CreateType<VectorType>(registry, &g_vectorType);
  CreateType<QuaternionType>(registry, &g_quaternionType);
  CreateType<ColorType>(registry, &g_colorType);
}

// The casts in these getters are unchecked. They hold because registration stores an object of
// exactly the named class in each global; assigning another type there would break them without
// any error.
NothingType* GetNothingType() { return static_cast<NothingType*>(g_nothingType); }
NumberType* GetNumberType() { return static_cast<NumberType*>(g_numberType); }
IntegerType* GetIntegerType() { return static_cast<IntegerType*>(g_integerType); }
Int64Type* GetBigIntegerType() { return static_cast<Int64Type*>(g_bigIntegerType); }
TruthType* GetTruthType() { return static_cast<TruthType*>(g_truthType); }
VectorType* GetVectorType() { return static_cast<VectorType*>(g_vectorType); }
QuaternionType* GetQuaternionType() { return static_cast<QuaternionType*>(g_quaternionType); }
ColorType* GetColorType() { return static_cast<ColorType*>(g_colorType); }
