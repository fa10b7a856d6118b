#pragma once
// Formatted texts of compiled scripts: a format text with '%' references to
// typed arguments.
#include <cstdint>

class DataType;

// At most this many arguments are taken; references to later ones end the
// formatting as references to missing arguments do.
static const int kMaxFormatArguments = 50;

// Builds the text of format with argCount arguments, each passed as the pair
// (const DataType* type, value). How the value is passed depends on the
// type's kind:
//   number:                          one double (stored as a float)
//   vector / quaternion:             three / four doubles
//   biginteger:                      two uint32_t words, high word first
//   string, list, dict, entity,
//   struct, asset:                   one pointer (the cell's contents)
//   every other kind:                one int32_t (the cell's 32-bit word)
// A null type ends the argument list there.
//
// The format is read left to right:
//   - any character but '%' is copied;
//   - "%%" gives "%%";
//   - '%' as the last character empties the whole result;
//   - '%' and decimal digits select that argument (from 0); the character
//     after the digits is not consumed;
//   - '%' and any other character selects the next argument in order (a
//     counter only this form advances) and consumes that character.
// A selected argument is written with its type's ToTextFormatted (no owner,
// property id -1, format 0). After "%x" or "%X" the argument's first cell is
// written in lower-case hexadecimal instead when its type holds heap values;
// for other types formatting ends there. Selecting an argument that does not
// exist ends formatting with the text built so far.
//
// Returns a new heap text (memory category 64, released with FreeMem), or
// null when there is no memory for it.
char* FormatScriptString(int argCount, const char* format, ...);
