#pragma once
// Nav::CAction: what a brain decided for its entity in one frame, made from
// the record the entity definition's "ActionClass" names.
#include "kernel/ai/wayfind/kernel/classfamilies.h"
#include "kernel/ai/wayfind/kernel/object.h"

namespace Nav {

class CAction : public CObject {
public:
  virtual const CActionClass* GetClass() const = 0;
};

}  // namespace Nav
