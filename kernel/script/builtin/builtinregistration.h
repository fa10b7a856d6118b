#pragma once
// The module's registration lists (builtinfunctions.cpp), called by
// RegisterBuiltinModule after the enumerations.
class BuiltinModule;

void RegisterBuiltinFunctions(BuiltinModule* module);
void RegisterBuiltinValues(BuiltinModule* module);
