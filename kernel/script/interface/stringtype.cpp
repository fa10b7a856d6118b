#include "kernel/script/interface/stringtype.h"

#include <cstring>

#include "libs/adapter/nativestreamwriter.h"
#include "libs/memory/allocatorids.h"
#include "libs/memory/memorymanager.h"
#include "libs/toolbox/logsink.h"
#include "libs/toolbox/strutils.h"

namespace {

const int kStringTextCategory = 64;

const char* TextOrEmpty(const char* text) { return text ? text : ""; }

// Largest cell count of a stored text: its bytes plus the terminator added
// on reading must stay a valid 32-bit allocation size.
const uint32_t kMaxTextCells = (0x7FFFFFFFu - 1) / 4;

int32_t TextLength(const char* text) { return text ? static_cast<int32_t>(std::strlen(text)) : 0; }

char* DupText(const char* text) {
  if (!text) return nullptr;
  char* copy = StrDup(text, kStringTextCategory, ALLOCATOR_DEFAULT);
  if (!copy) FormLogLine("StringType: out of memory copying a text of %d bytes", TextLength(text));
  return copy;
}

// A new text of exactly length + 1 bytes holding the given characters.
char* NewText(const char* chars, int32_t length) {
  char* text = static_cast<char*>(
      TrackedAllocMayFail(kStringTextCategory, __FILE__, __LINE__, ALLOCATOR_DEFAULT, length + 1));
  if (!text) {
    FormLogLine("StringType: out of memory for a text of %d bytes", length);
    return nullptr;
  }
  std::memcpy(text, chars, static_cast<size_t>(length));
  text[length] = 0;
  return text;
}

// Byte-by-byte comparison as unsigned bytes (null is the empty text): the
// first differing byte decides, a text that ends first is smaller.
int CompareTexts(const char* a, const char* b) {
  const unsigned char* x = reinterpret_cast<const unsigned char*>(TextOrEmpty(a));
  const unsigned char* y = reinterpret_cast<const unsigned char*>(TextOrEmpty(b));
  while (*x && *x == *y) {
    ++x;
    ++y;
  }
  return static_cast<int>(*x) - static_cast<int>(*y);
}

struct StringOperator {
  const char* signature;
  DataType* const* resultType;
  int32_t flag;
};

const StringOperator kStringOperators[StringType::OP_COUNT] = {
    {"+(string)", &g_stringType, 0},
    {"==(string)", &g_truthType, 1},
    {"!=(string)", &g_truthType, 1},
    {">(string)", &g_truthType, 1},
    {"<(string)", &g_truthType, 1},
    {">=(string)", &g_truthType, 1},
    {"<=(string)", &g_truthType, 1},
    {"size", &g_integerType, 1},
    {"tolower", &g_nothingType, 1},
    {"toupper", &g_nothingType, 1},
    {"substring(integer,integer)", &g_stringType, 0},
    {"find(string)", &g_integerType, 1},
};

}  // namespace

StringType::StringType() : DataType(DATATYPE_STRING, "string", 1, STORAGE_HEAP) {}

int32_t StringType::GetMemoryUsage(const ValueCell* value, int32_t* statistics) const {
  const char* text = GetCellText(value);
  const int32_t bytes = 4 + (text ? TextLength(text) + 1 : 0);
  if (statistics) statistics[DATATYPE_STRING] += bytes;
  return bytes;
}

void StringType::InitValue(ValueCell* value) const { ClearCell(value); }

void StringType::DestroyValue(ValueCell* value) const {
  if (char* text = GetCellText(value)) FreeMem(text);
}

void StringType::CopyValue(const ValueCell* source, ValueCell* destination) const {
  SetCellText(destination, DupText(GetCellText(source)));
}

int32_t StringType::SwapEndian(StreamWord* cells) const {
  // Only the count has a byte order; read it before swapping.
  const int32_t n = static_cast<int32_t>(cells[0]);
  SwapBytes32(&cells[0]);
  return n + 1;
}

int32_t StringType::FromText(const char* text, ValueCell* value, Entity*, int32_t) const {
  text = TextOrEmpty(text);
  if (text[0] == '"') {
    // Quoted: up to the next quote, no escapes. Without a closing quote the
    // value is the rest of the text, which is all used.
    const char* start = text + 1;
    const char* close = std::strchr(start, '"');
    const int32_t length = close ? static_cast<int32_t>(close - start) : TextLength(start);
    SetCellText(value, NewText(start, length));
    return close ? length + 2 : length + 1;
  }
  SetCellText(value, DupText(text));
  return TextLength(text);
}

Str& StringType::ToTextFormatted(Str& out, const ValueCell* value, Entity*, int32_t, int format) const {
  const char* text = TextOrEmpty(GetCellText(value));
  if (format != 0) {
    out = "\"";
    out += text;
    out += "\"";
  } else {
    out = text;
  }
  return out;
}

int32_t StringType::WriteToStream(const ValueCell* value, StreamWord* cells, Entity*, int32_t, Entity*) const {
  const char* text = GetCellText(value);
  if (!text) {
    cells[0] = 0;
    return 1;
  }
  const int32_t length = TextLength(text);
  const int32_t n = (length + 4) / 4;
  cells[0] = static_cast<StreamWord>(n);
  cells[n] = 0;  // zero the spare bytes of the last cell
  std::memcpy(&cells[1], text, static_cast<size_t>(length) + 1);
  return n + 1;
}

int32_t StringType::ReadFromStream(const StreamWord* cells, ValueCell* value, Entity*, int32_t, Entity*,
                                   void*) const {
  // The count is unsigned in the stream; a count whose bytes (or whose cells
  // with the count cell) do not fit a 32-bit size is damage, not a text.
  const uint32_t n = cells[0];
  if (n == 0) {
    ClearCell(value);
    return 1;
  }
  if (n > kMaxTextCells) {
    FormLogLine("StringType: a text of %u cells refused", n);
    ClearCell(value);
    return -1;
  }
  // The text ends at its NUL, but never beyond the n cells the count gives,
  // so a damaged stream cannot make the read run on.
  const char* bytes = reinterpret_cast<const char*>(&cells[1]);
  const size_t limit = static_cast<size_t>(n) * 4;
  const void* nul = std::memchr(bytes, 0, limit);
  const int32_t length = static_cast<int32_t>(nul ? static_cast<const char*>(nul) - bytes : limit);
  SetCellText(value, NewText(bytes, length));
  return static_cast<int32_t>(n) + 1;
}

void StringType::GetViaAccessor(void* object, const MemberFunctionPointer& getter, ValueCell* value) const {
  // The cell refers to the native object's own text; callers do not destroy it.
  typedef const char* (*Getter)(void*);
  Getter get = reinterpret_cast<Getter>(getter.m_function);
  SetCellText(value, get(getter.AdjustObject(object, false)));
}

void StringType::SetViaAccessor(const ValueCell* value, void* object, const MemberFunctionPointer& setter) const {
  typedef void (*Setter)(void*, const char*);
  Setter set = reinterpret_cast<Setter>(setter.m_function);
  set(setter.AdjustObject(object, false), GetCellText(value));
}

bool StringType::NotEqual(const ValueCell* a, const ValueCell* b) const {
  const char* x = GetCellText(a);
  const char* y = GetCellText(b);
  if (x && y) return std::strcmp(x, y) != 0;
  // Null equals the empty text.
  const char* other = x ? x : y;
  return other && other[0] != 0;
}

void StringType::FindOperator(const char* signature, int32_t* operatorIndex, const DataType** resultType,
                              int32_t* flag) const {
  *flag = 1;
  *operatorIndex = -1;
  if (!signature) return;
  for (int32_t i = 0; i < OP_COUNT; ++i) {
    if (std::strcmp(signature, kStringOperators[i].signature) == 0) {
      *operatorIndex = i;
      *resultType = *kStringOperators[i].resultType;
      *flag = kStringOperators[i].flag;
      return;
    }
  }
}

void StringType::ExecuteOperator(int32_t operatorIndex, ValueCell* frame) const {
  switch (operatorIndex) {
    case OP_CONCAT: {
      const char* self = GetCellText(&frame[2]);
      const char* argument = GetCellText(&frame[1]);
      char* result = nullptr;
      if (!self || !argument) {
        result = DupText(self ? self : argument);
      } else {
        const int32_t a = TextLength(self);
        const int32_t b = TextLength(argument);
        result = static_cast<char*>(
            TrackedAllocMayFail(kStringTextCategory, __FILE__, __LINE__, ALLOCATOR_DEFAULT, a + b + 1));
        if (result) {
          std::memcpy(result, self, static_cast<size_t>(a));
          std::memcpy(result + a, argument, static_cast<size_t>(b) + 1);
        } else {
          FormLogLine("StringType: out of memory for a text of %d bytes", a + b);
        }
      }
      SetCellText(&frame[0], result);
      return;
    }
    case OP_EQUAL:
      SetCellTruth(&frame[0], Equals(&frame[2], &frame[1]));
      return;
    case OP_NOTEQUAL:
      SetCellTruth(&frame[0], NotEqual(&frame[2], &frame[1]));
      return;
    case OP_GREATER:
      SetCellTruth(&frame[0], CompareTexts(GetCellText(&frame[2]), GetCellText(&frame[1])) > 0);
      return;
    case OP_LESS:
      SetCellTruth(&frame[0], CompareTexts(GetCellText(&frame[2]), GetCellText(&frame[1])) < 0);
      return;
    case OP_GREATEREQUAL:
      SetCellTruth(&frame[0], CompareTexts(GetCellText(&frame[2]), GetCellText(&frame[1])) >= 0);
      return;
    case OP_LESSEQUAL:
      SetCellTruth(&frame[0], CompareTexts(GetCellText(&frame[2]), GetCellText(&frame[1])) <= 0);
      return;
    case OP_SIZE:
      SetCellInt(&frame[0], TextLength(GetCellText(&frame[1])));
      return;
    case OP_TOLOWER:
    case OP_TOUPPER: {
      char* text = GetCellText(&frame[0]);
      for (; text && *text; ++text) {
        if (operatorIndex == OP_TOLOWER && *text >= 'A' && *text <= 'Z') *text = static_cast<char>(*text + 32);
        if (operatorIndex == OP_TOUPPER && *text >= 'a' && *text <= 'z') *text = static_cast<char>(*text - 32);
      }
      return;
    }
    case OP_SUBSTRING: {
      const int32_t first = GetCellInt(&frame[1]);
      const int32_t last = GetCellInt(&frame[2]);
      const char* self = GetCellText(&frame[3]);
      const int32_t length = TextLength(self);
      // Out-of-range bounds write nothing: the caller's result cell stands.
      if (first < 0 || first >= length || last < 0 || last > length || last < first) return;
      SetCellText(&frame[0], NewText(self + first, last - first));
      return;
    }
    case OP_FIND: {
      const char* self = TextOrEmpty(GetCellText(&frame[2]));
      const char* found = std::strstr(self, TextOrEmpty(GetCellText(&frame[1])));
      SetCellInt(&frame[0], found ? static_cast<int32_t>(found - self) : -1);
      return;
    }
    default:
      return;
  }
}

int64_t StringType::CountStreamCells(const ValueCell* value, Entity*, int32_t, Entity*) const {
  const char* text = GetCellText(value);
  if (!text) return 1;
  return (static_cast<int64_t>(std::strlen(text)) + 4) / 4 + 1;
}
