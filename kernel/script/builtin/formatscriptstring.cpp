/*
 * Turns a format text and a variadic list of typed arguments into a new heap text.
 * FormatScriptString first reads the variadic list into an array of types and cells, because a
 * reference such as "%3" can select arguments out of order or repeatedly, while a va_list is read
 * forwards once. BuildText then scans the format and passes each selected argument to
 * AppendArgument, where the argument's data type writes the text.
 */
#include "kernel/script/builtin/formatscriptstring.h"

#include <cstdarg>
#include <cstdio>

#include "kernel/script/interface/datatype.h"
#include "libs/memory/allocatorids.h"
#include "libs/toolbox/logsink.h"
#include "libs/toolbox/str.h"
#include "libs/toolbox/strutils.h"

namespace {

const int kTextCategory = 64;

struct FormatArgument {
  const DataType* type;
  ValueCell cells[kMaxValueCells];
};

bool IsPointerKind(int kind) {
  return kind == DATATYPE_STRING || kind == DATATYPE_LIST || kind == DATATYPE_DICT || kind == DATATYPE_ENTITY ||
         kind == DATATYPE_STRUCT || kind == DATATYPE_ASSET;
}

// Takes one argument's value off the list in the form its kind is passed.
void ReadArgument(FormatArgument& argument, va_list& args) {
  ValueCell* cells = argument.cells;
  ClearCells(cells, kMaxValueCells);
  // The kind decides how much is taken off the list; a type that does not match the value passed
  // would also misplace the arguments after it.
  const int kind = argument.type->GetKind();
  if (kind == DATATYPE_NUMBER) {
    // A float passed through "..." arrives as a double, so it is read as one and narrowed for the
    // cell.
    SetCellFloat(&cells[0], static_cast<float>(va_arg(args, double)));
  } else if (kind == DATATYPE_VECTOR || kind == DATATYPE_QUATERNION) {
    const int count = kind == DATATYPE_VECTOR ? 3 : 4;
    for (int i = 0; i < count; ++i) SetCellFloat(&cells[i], static_cast<float>(va_arg(args, double)));
  } else if (kind == DATATYPE_BIGINTEGER) {
    // Separate statements fix the order of the two reads: the first word passed goes to cell 0.
    SetCellWord(&cells[0], va_arg(args, uint32_t));
    SetCellWord(&cells[1], va_arg(args, uint32_t));
  } else if (IsPointerKind(kind)) {
    SetCellPointer(&cells[0], va_arg(args, void*));
  } else {
    SetCellInt(&cells[0], va_arg(args, int32_t));
  }
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Appends argument's text; false when formatting has to end.
bool AppendArgument(Str& out, const FormatArgument& argument, char conversion) {
  if (conversion == 'x' || conversion == 'X') {
    if (!argument.type->HoldsHeapValues()) return false;
    char hex[16];
    snprintf(hex, sizeof(hex), "%x", GetCellWord(&argument.cells[0]));
    out += hex;
    return true;
  }
  Str text;
  argument.type->ToTextFormatted(text, argument.cells, nullptr, -1, 0);
  out += text;
  return true;
}

// The text of format; arguments past count end it.
Str BuildText(const char* format, const FormatArgument* arguments, int count) {
  Str out;
  int nextArgument = 0;
  const char* p = format;
  while (*p) {
    if (*p != '%') {
      out += *p++;
      continue;
    }
    ++p;
    if (*p == 0) return Str();
    if (*p == '%') {
      out += "%%";
      ++p;
      continue;
    }
    int index;
    char conversion;
    if (IsDigit(*p)) {
      // Saturate: any number past the argument limit selects nothing.
      index = 0;
      while (IsDigit(*p)) {
        // Growth stops once the number is past the limit, so long digit runs cannot overflow:
        // "%9999" goes 9, 99 and stays at 99, which is still past every argument.
        if (index <= kMaxFormatArguments) index = index * 10 + (*p - '0');
        ++p;
      }
      // The hexadecimal form needs the 'x' right after the '%'.
      conversion = 0;
    } else {
      // Numbered references leave this counter alone: "%d %0 %s" selects arguments 0, 0 and 1.
      index = nextArgument++;
      conversion = *p++;
    }
    if (index >= count) break;
    if (!AppendArgument(out, arguments[index], conversion)) break;
  }
  return out;
}

}  // namespace

char* FormatScriptString(int argCount, const char* format, ...) {
  if (argCount > kMaxFormatArguments) {
    FormLogLine("FormatScriptString: %d arguments given, only the first %d are used\n", argCount,
                kMaxFormatArguments);
    argCount = kMaxFormatArguments;
  }
  FormatArgument arguments[kMaxFormatArguments];
  int count = 0;
  va_list args;
  va_start(args, format);
  while (count < argCount) {
    FormatArgument& argument = arguments[count];
    argument.type = va_arg(args, const DataType*);
    if (!argument.type) break;
    ReadArgument(argument, args);
    // Counted only once type and value are both read, so a null type leaves just complete
    // arguments.
    ++count;
  }
  va_end(args);
  const Str text = format ? BuildText(format, arguments, count) : Str();
  return StrDup(text.CStr(), kTextCategory, ALLOCATOR_DEFAULT);
}
