#pragma once
// Bounds of a value's stream form inside a run of stream words that came
// from outside (files, script lists), checked before the value is read.
#include <cstdint>

#include "kernel/script/interface/datatype.h"

// Zero words that must follow the available words: types that measure
// themselves (SkipInStream) read their header words, which may lie past a
// short stream.
const int32_t kValueStreamPadWords = 16;

// The cells one value of type takes in a stream of `available` words, or -1
// when its stream form does not fit them. Strings, lists, dicts and structs
// are measured from their counts without reading past the available words;
// other types measure themselves through SkipInStream.
int64_t MeasureValueStream(const DataType* type, const StreamWord* cells, int64_t available);
