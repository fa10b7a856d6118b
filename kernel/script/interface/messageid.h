#pragma once
// Global ids of properties, messages, data types and enumeration values: a
// case-blind 32-bit hash of the name, so that compiled scripts, engine
// classes, saved data and packets can name them by number.
//
// The hash: a register starts at 0; each byte is ANDed with 0xDF (so letters
// hash alike in either case) and its eight bits enter the low end of the
// register lowest bit first; whenever a 1 bit leaves the top the register is
// XORed with 0x04C11DB7. Nothing is appended and nothing inverted at the end
// (unlike the running Crc32 of libs/toolbox/crc32.h, which appends four zero
// bytes). The first byte is always fed; an empty text gives 0.
#include <cstdint>

#include "libs/toolbox/str.h"

// Hash of the whole text (data-type ids, enumeration values, singleton names).
uint32_t Crc32NoCase(const char* text);
// Hash of the text up to its first ':' after the first byte (property ids
// cover the name, message ids the name and parameter list).
uint32_t Crc32NoCaseToColon(const char* text);

// "CanGo(from:vector,to:vector,speed:number):truth" becomes
// "CanGo(vector,vector,number):truth"; signatures with bare parameter types,
// or without a parameter list, come back unchanged. Only name:type pairs lose
// their names, so a mixed list keeps its bare types.
Str StripParameterNames(const char* text);
