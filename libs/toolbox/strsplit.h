#pragma once
#include "libs/toolbox/str.h"
#include "libs/toolbox/vec.h"

// Appends to out one field per separator-delimited piece of text: every
// separator ends a field, empty fields are kept and the last field is always
// appended ("a,b," gives a, b and an empty field; an empty or null text one
// empty field). Returns false when out could not grow; the fields appended
// before that stay.
bool SplitByChar(const char* text, vec<Str>& out, char separator);
