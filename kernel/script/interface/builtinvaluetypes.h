#pragma once
// The value types whose whole value lives in cells: "nothing", "number",
// "integer", "biginteger", "truth", "vector", "quaternion" and "color".
//
// Compiled scripts call operators by index, so the operator numbers below
// are fixed. Every operator runs on a frame of cells laid out as the result
// cells, the argument cells in signature order, then the left operand.
//
// Native accessors (MemberFunctionPointer::m_function) have these forms:
//   number:          float get(void*)              void set(void*, float)
//   integer, color:  uint32_t get(void*)           void set(void*, uint32_t)
//   biginteger:      int64_t get(void*)            void set(void*, int64_t)
//   truth:           uint8_t get(void*)            void set(void*, uint8_t)
//   vector:          Vector get(void*)             void set(void*, const Vector&)
//   quaternion:      Quat get(void*)               void set(void*, const Quat&)
#include <cstdint>

#include "kernel/script/interface/datatype.h"

class DataTypeRegistry;

// Creates the eight value types in the order nothing, number, integer,
// biginteger, truth, vector, quaternion, color; the registry adopts them and
// each is stored in its global (g_numberType and so on).
void RegisterBuiltinValueTypes(DataTypeRegistry& registry);

// The one-cell accessor forms shared by integer, color, string and entity
// values: the getter's 32-bit result goes into the cell unchanged; the
// setter receives the cell's 32-bit word.
void GetCellViaAccessor(void* object, const MemberFunctionPointer& getter, ValueCell* value);
void SetCellViaAccessor(const ValueCell* value, void* object, const MemberFunctionPointer& setter);

// Text readers. Each returns the number of characters used and never fails.
// Integer: optional sign, then decimal digits, wrapping in 32 bits; no
// white space is skipped; a text without sign or digit uses 0 characters.
int32_t ReadIntegerText(const char* text, int32_t* value);
// The same in 64 bits.
int32_t ReadBigIntegerText(const char* text, int64_t* value);
// Optional sign, integer part, optionally '.' and a fraction; digits are
// gathered in double precision, the result rounded to a float.
int32_t ReadNumberText(const char* text, float* value);
// The fixed-point text of a finite number ("%f", with more decimals when
// six lose precision) that ReadNumberText reads back to the same float; a
// saved number keeps its value. A number that is not finite gives "%f"'s
// text.
Str NumberRoundTripText(float value);

class NothingType : public DataType {
public:
  NothingType();
};

class NumberType : public DataType {
public:
  enum Operator {
    OP_ADD = 0,                // "+(number)"
    OP_SUBTRACT = 1,           // "-(number)"
    OP_MULTIPLY = 2,           // "*(number)"
    OP_DIVIDE = 3,             // "/(number)"
    OP_POWER = 4,              // "^(number)"
    OP_MULTIPLYVECTOR = 5,     // "*(vector)"
    OP_MULTIPLYQUATERNION = 6, // "*(quaternion)"
    OP_EQUAL = 7,              // "==(number)"
    OP_NOTEQUAL = 8,           // "!=(number)"
    OP_GREATER = 9,            // ">(number)"
    OP_LESS = 10,              // "<(number)"
    OP_GREATEREQUAL = 11,      // ">=(number)"
    OP_LESSEQUAL = 12,         // "<=(number)"
    OP_NEGATE = 13,            // "-"
    OP_COUNT = 14
  };

  NumberType();

  void InitValue(ValueCell* value) const override;
  int32_t FromText(const char* text, ValueCell* value, Entity* owner, int32_t propertyId) const override;
  Str& ToTextFormatted(Str& out, const ValueCell* value, Entity* owner, int32_t propertyId,
                       int format) const override;
  void GetViaAccessor(void* object, const MemberFunctionPointer& getter, ValueCell* value) const override;
  void SetViaAccessor(const ValueCell* value, void* object, const MemberFunctionPointer& setter) const override;
  bool NotEqual(const ValueCell* a, const ValueCell* b) const override;
  void FindOperator(const char* signature, int32_t* operatorIndex, const DataType** resultType,
                    int32_t* flag) const override;
  void ExecuteOperator(int32_t operatorIndex, ValueCell* frame) const override;
  bool IsValid(const ValueCell* value) const override;
  ValueCell* Interpolate(ValueCell* out, const ValueCell* a, const ValueCell* b, float t) const override;
};

class IntegerType : public DataType {
public:
  enum Operator {
    OP_ADD = 0,           // "+(integer)"
    OP_SUBTRACT = 1,      // "-(integer)"
    OP_MULTIPLY = 2,      // "*(integer)"
    OP_DIVIDE = 3,        // "/(integer)", a number
    OP_REMAINDER = 4,     // "%(integer)"
    OP_POWER = 5,         // "^(integer)"
    OP_POWERNUMBER = 6,   // "^(number)", a number
    OP_EQUAL = 7,         // "==(integer)"
    OP_NOTEQUAL = 8,      // "!=(integer)"
    OP_GREATER = 9,       // ">(integer)"
    OP_LESS = 10,         // "<(integer)"
    OP_GREATEREQUAL = 11, // ">=(integer)"
    OP_LESSEQUAL = 12,    // "<=(integer)"
    OP_NEGATE = 13,       // "-"
    OP_COUNT = 14
  };

  IntegerType();

  void InitValue(ValueCell* value) const override;
  int32_t FromText(const char* text, ValueCell* value, Entity* owner, int32_t propertyId) const override;
  Str& ToTextFormatted(Str& out, const ValueCell* value, Entity* owner, int32_t propertyId,
                       int format) const override;
  void GetViaAccessor(void* object, const MemberFunctionPointer& getter, ValueCell* value) const override;
  void SetViaAccessor(const ValueCell* value, void* object, const MemberFunctionPointer& setter) const override;
  bool NotEqual(const ValueCell* a, const ValueCell* b) const override;
  void FindOperator(const char* signature, int32_t* operatorIndex, const DataType** resultType,
                    int32_t* flag) const override;
  void ExecuteOperator(int32_t operatorIndex, ValueCell* frame) const override;
  ValueCell* Interpolate(ValueCell* out, const ValueCell* a, const ValueCell* b, float t) const override;
};

// "biginteger": cell 0 the high word, cell 1 the low word.
class Int64Type : public DataType {
public:
  enum Operator {
    OP_ADD = 0,           // "+(biginteger)"
    OP_SUBTRACT = 1,      // "-(biginteger)"
    OP_MULTIPLY = 2,      // "*(biginteger)"
    OP_DIVIDE = 3,        // "/(biginteger)", a number
    OP_REMAINDER = 4,     // "%(biginteger)"
    OP_EQUAL = 5,         // "==(biginteger)"
    OP_NOTEQUAL = 6,      // "!=(biginteger)"
    OP_GREATER = 7,       // ">(biginteger)"
    OP_LESS = 8,          // "<(biginteger)"
    OP_GREATEREQUAL = 9,  // ">=(biginteger)"
    OP_LESSEQUAL = 10,    // "<=(biginteger)"
    OP_NEGATE = 11,       // "-"
    OP_COUNT = 12
  };

  Int64Type();

  void InitValue(ValueCell* value) const override;
  int32_t FromText(const char* text, ValueCell* value, Entity* owner, int32_t propertyId) const override;
  Str& ToTextFormatted(Str& out, const ValueCell* value, Entity* owner, int32_t propertyId,
                       int format) const override;
  void GetViaAccessor(void* object, const MemberFunctionPointer& getter, ValueCell* value) const override;
  void SetViaAccessor(const ValueCell* value, void* object, const MemberFunctionPointer& setter) const override;
  bool NotEqual(const ValueCell* a, const ValueCell* b) const override;
  void FindOperator(const char* signature, int32_t* operatorIndex, const DataType** resultType,
                    int32_t* flag) const override;
  void ExecuteOperator(int32_t operatorIndex, ValueCell* frame) const override;
  ValueCell* Interpolate(ValueCell* out, const ValueCell* a, const ValueCell* b, float t) const override;
};

class TruthType : public DataType {
public:
  enum Operator {
    OP_EQUAL = 0,    // "==(truth)"
    OP_NOTEQUAL = 1, // "!=(truth)"
    OP_NOT = 2,      // "!"
    OP_OR = 3,       // "||(truth)"
    OP_AND = 4,      // "&&(truth)"
    OP_COUNT = 5
  };

  TruthType();

  void InitValue(ValueCell* value) const override;
  int32_t FromText(const char* text, ValueCell* value, Entity* owner, int32_t propertyId) const override;
  Str& ToTextFormatted(Str& out, const ValueCell* value, Entity* owner, int32_t propertyId,
                       int format) const override;
  // One stream cell holding the low byte of the value.
  int32_t WriteToStream(const ValueCell* value, StreamWord* cells, Entity* owner, int32_t propertyId,
                        Entity* scope) const override;
  void GetViaAccessor(void* object, const MemberFunctionPointer& getter, ValueCell* value) const override;
  void SetViaAccessor(const ValueCell* value, void* object, const MemberFunctionPointer& setter) const override;
  bool NotEqual(const ValueCell* a, const ValueCell* b) const override;
  void FindOperator(const char* signature, int32_t* operatorIndex, const DataType** resultType,
                    int32_t* flag) const override;
  void ExecuteOperator(int32_t operatorIndex, ValueCell* frame) const override;
};

class VectorType : public DataType {
public:
  // Indices 8 to 11 are unused.
  enum Operator {
    OP_ADD = 0,            // "+(vector)"
    OP_SUBTRACT = 1,       // "-(vector)"
    OP_DOT = 2,            // "*(vector)", a number
    OP_SCALE = 3,          // "*(number)"
    OP_DIVIDE = 4,         // "/(number)"
    OP_CROSS = 5,          // "^(vector)"
    OP_EQUAL = 6,          // "==(vector)"
    OP_NOTEQUAL = 7,       // "!=(vector)"
    OP_NEGATE = 12,        // "-"
    OP_LENGTH = 13,        // "length"
    OP_SQRLENGTH = 14,     // "sqrlength"
    OP_GETNORMALIZED = 15, // "getnormalized"
    OP_TOSTRING = 16,      // "tostring"
    OP_GETX = 17,          // "x"
    OP_SETX = 18,          // "x(number)"
    OP_GETY = 19,          // "y"
    OP_SETY = 20,          // "y(number)"
    OP_GETZ = 21,          // "z"
    OP_SETZ = 22,          // "z(number)"
    OP_COUNT = 23
  };

  VectorType();

  void InitValue(ValueCell* value) const override;
  int32_t FromText(const char* text, ValueCell* value, Entity* owner, int32_t propertyId) const override;
  Str& ToTextFormatted(Str& out, const ValueCell* value, Entity* owner, int32_t propertyId,
                       int format) const override;
  void GetViaAccessor(void* object, const MemberFunctionPointer& getter, ValueCell* value) const override;
  void SetViaAccessor(const ValueCell* value, void* object, const MemberFunctionPointer& setter) const override;
  bool NotEqual(const ValueCell* a, const ValueCell* b) const override;
  void FindOperator(const char* signature, int32_t* operatorIndex, const DataType** resultType,
                    int32_t* flag) const override;
  void ExecuteOperator(int32_t operatorIndex, ValueCell* frame) const override;
  bool IsValid(const ValueCell* value) const override;
  ValueCell* Interpolate(ValueCell* out, const ValueCell* a, const ValueCell* b, float t) const override;
};

// Cells x, y, z, w; texts are written and read in the order w, x, y, z.
class QuaternionType : public DataType {
public:
  enum Operator {
    OP_MULTIPLY = 0,          // "*(quaternion)"
    OP_ADD = 1,               // "+(quaternion)"
    OP_SCALE = 2,             // "*(number)"
    OP_EQUAL = 3,             // "==(quaternion)"
    OP_NOTEQUAL = 4,          // "!=(quaternion)"
    OP_CONJUGATE = 5,         // "!"
    OP_APPLYTOPOINT = 6,      // "applytopoint(vector)"
    OP_GETANGLE = 7,          // "getangle"
    OP_GETAXIS = 8,           // "getaxis"
    OP_INTERPOLATE = 9,       // "interpolate(quaternion,number)"
    OP_GETNORMALIZED = 10,    // "getnormalized"
    OP_TOSTRING = 11,         // "tostring"
    OP_CREATEANGLEAXIS = 12,  // "createangleaxis(number,vector)"
    OP_CREATEBASEAXIS = 13,   // "createbaseaxis(vector,vector,vector)"
    OP_ROTATEX = 14,          // "rotatex(number)"
    OP_ROTATEY = 15,          // "rotatey(number)"
    OP_ROTATEZ = 16,          // "rotatez(number)"
    OP_ROTATEYINTOVECTOR = 17,// "rotateyintovector(vector)"
    OP_ROTATEZINTOVECTOR = 18,// "rotatezintovector(vector)"
    OP_GETW = 19,             // "w"
    OP_SETW = 20,             // "w(number)"
    OP_GETX = 21,             // "x"
    OP_SETX = 22,             // "x(number)"
    OP_GETY = 23,             // "y"
    OP_SETY = 24,             // "y(number)"
    OP_GETZ = 25,             // "z"
    OP_SETZ = 26,             // "z(number)"
    OP_COUNT = 27
  };

  QuaternionType();

  void InitValue(ValueCell* value) const override;
  int32_t FromText(const char* text, ValueCell* value, Entity* owner, int32_t propertyId) const override;
  Str& ToTextFormatted(Str& out, const ValueCell* value, Entity* owner, int32_t propertyId,
                       int format) const override;
  void GetViaAccessor(void* object, const MemberFunctionPointer& getter, ValueCell* value) const override;
  void SetViaAccessor(const ValueCell* value, void* object, const MemberFunctionPointer& setter) const override;
  bool NotEqual(const ValueCell* a, const ValueCell* b) const override;
  void FindOperator(const char* signature, int32_t* operatorIndex, const DataType** resultType,
                    int32_t* flag) const override;
  void ExecuteOperator(int32_t operatorIndex, ValueCell* frame) const override;
  bool IsValid(const ValueCell* value) const override;
  ValueCell* Interpolate(ValueCell* out, const ValueCell* a, const ValueCell* b, float t) const override;
};

// A 32-bit color word. InitValue leaves the cell alone; there is no text
// reader and there are no operators. Two colors are equal when their cells
// are.
class ColorType : public DataType {
public:
  ColorType();

  Str& ToTextFormatted(Str& out, const ValueCell* value, Entity* owner, int32_t propertyId,
                       int format) const override;
  void GetViaAccessor(void* object, const MemberFunctionPointer& getter, ValueCell* value) const override;
  void SetViaAccessor(const ValueCell* value, void* object, const MemberFunctionPointer& setter) const override;
  bool NotEqual(const ValueCell* a, const ValueCell* b) const override;
};

// The registered value types (null before RegisterBuiltinValueTypes and
// after their registry is gone).
NothingType* GetNothingType();
NumberType* GetNumberType();
IntegerType* GetIntegerType();
Int64Type* GetBigIntegerType();
TruthType* GetTruthType();
VectorType* GetVectorType();
QuaternionType* GetQuaternionType();
ColorType* GetColorType();
