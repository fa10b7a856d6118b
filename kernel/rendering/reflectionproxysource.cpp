/*
 * Holds one unowned pointer that the setter swaps; it starts null, and a source must stay alive
 * while installed.
 */
#include "kernel/rendering/reflectionproxysource.h"

namespace {
ReflectionProxySource* g_reflectionProxySource = nullptr;
}

ReflectionProxySource* GetReflectionProxySource() { return g_reflectionProxySource; }

ReflectionProxySource* SetReflectionProxySource(ReflectionProxySource* source) {
  ReflectionProxySource* previous = g_reflectionProxySource;
  g_reflectionProxySource = source;
  return previous;
}
