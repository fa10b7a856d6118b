#pragma once
// Block templates: a block whose base depends on the template's parameters
// (struct R : M::template Block<D>) does not see its base's names
// unqualified, and the body macros use them so. SCRIPT_BODY_NAMES_OF(Base)
// in the template's body brings them in.
#include "kernel/script/runtime/authoring.h"

#define SCRIPT_BODY_NAMES_OF(BaseType) \
  using BaseType::CheckPoint;          \
  using BaseType::GetTask;             \
  using BaseType::LeaveBlock;          \
  using BaseType::NeedsCheckPoint;     \
  using BaseType::ReportUnknownLabel;  \
  using BaseType::Resume;              \
  using BaseType::StoreLabel
