/*
 * Writes text results into script cells, copying the text to the heap first; a null text, such as
 * an unnamed enumeration value, stays null.
 */
#include "kernel/scenegraph/input/inputnodetext.h"

#include "kernel/script/entity/entitytype.h"
#include "libs/memory/memorymanager.h"
#include "libs/toolbox/strutils.h"

void SetInputTextResult(ValueCell* result, const char* text) {
  SetCellText(result, text ? StrDup(text, kInputNodeTextCategory, ALLOCATOR_DEFAULT) : nullptr);
}

void SetEnumNameResult(ValueCell* result, const char* enumName, int32_t value) {
  SetInputTextResult(result, GetEnumValueName(enumName, value));
}
