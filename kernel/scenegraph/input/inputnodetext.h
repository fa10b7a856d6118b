#pragma once
// What the input nodes' registrations share: the handler table row and the
// string results of their name queries.
#include <cstdint>

#include "kernel/script/interface/datatype.h"

struct InputNodeHandler {
  const char* signature;
  void (*function)(void*, ValueCell*);
  const char* name;
};

// Memory category of the texts the input nodes hand to scripts.
const int kInputNodeTextCategory = 22;

// The result cell takes a fresh heap copy of text (the script runtime owns
// it), or null for none.
void SetInputTextResult(ValueCell* result, const char* text);
// The value name of value in the global enumeration enumName, or null.
void SetEnumNameResult(ValueCell* result, const char* enumName, int32_t value);
