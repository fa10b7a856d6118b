#pragma once
// The engine's 3D math values in one include.
#include "libs/toolbox/aabb.h"
#include "libs/toolbox/color.h"
#include "libs/toolbox/frustum.h"
#include "libs/toolbox/mathfunc.h"
#include "libs/toolbox/matrix44.h"
#include "libs/toolbox/plane.h"
#include "libs/toolbox/posquat.h"
#include "libs/toolbox/quat.h"
#include "libs/toolbox/vector.h"
