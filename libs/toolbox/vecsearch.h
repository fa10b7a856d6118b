#pragma once
#include "libs/toolbox/vec.h"

// Search helpers over vec. The sorted helpers expect the vector to be kept in
// ascending order of the element type's operator< (for Str the byte order of
// Str::operator<, the key order of the string maps).

// Index of the first element equal to value, or -1.
template <typename T, typename V>
int VecFind(const vec<T>& v, const V& value) {
  const int n = v.Count();
  for (int i = 0; i < n; ++i) {
    if (v[i] == value) return i;
  }
  return -1;
}

// Index of the first element not less than key (Count() when every element is
// less), found by binary search.
template <typename T, typename K>
int VecLowerBound(const vec<T>& v, const K& key) {
  int first = 0;
  int count = v.Count();
  while (count > 0) {
    const int half = count / 2;
    if (v[first + half] < key) {
      first += half + 1;
      count -= half + 1;
    } else {
      count = half;
    }
  }
  return first;
}

// Inserts value at its lower bound unless the element there equals it, which
// keeps a sorted vector free of duplicates. Returns the index of the element
// equal to value (inserted or already present), or -1 when the vector could
// not grow.
template <typename T>
int VecInsertSortedUnique(vec<T>& v, const T& value) {
  const int index = VecLowerBound(v, value);
  if (index < v.Count() && v[index] == value) return index;
  return v.Insert(index, value) ? index : -1;
}
