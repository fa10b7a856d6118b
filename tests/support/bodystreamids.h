#pragma once
// An articulated body's derived stream compared across bodies: what is each
// part's own entity (every settings record's owner id and the values of the
// "id" property) zeroed, the rest kept. The stream starts with the records'
// word count, then the records {owner, property, n, n cells}.
#include <cstddef>
#include <cstdint>

void ClearBodyStreamIds(uint8_t* bytes, size_t size);
