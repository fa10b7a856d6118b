// FxRotateModel: the rotator on a model node; it keeps the model's local
// orientation at start.
#include "game/effects/fxrotatebase_qrx.h"

namespace fxrotatemodel {

using namespace fxrotatebase;

struct FxRotateModel : ScriptModule<FxRotateModel, FxRotateBase> {};

struct ModelFunctions : FxRotateModel::Functions<ModelFunctions> {
  void Init(ScriptReply<bool> out) {
    Property(kRotateYStartOrient) = PropertyOf(EntityRef(Self()), kLocalOrientOf).Get();
    out = true;
  }
};
constexpr ScriptFunctionRef<&ModelFunctions::Init> kModelInit{"Init():truth"};

}  // namespace fxrotatemodel

Script* RegisterFxRotateModelScript(int moduleIndex) {
  using namespace fxrotatemodel;
  return RegisterScriptModule<FxRotateModel>(
      ScriptModuleHeader("FxRotateModel", moduleIndex).Base("Model").Parent("FxRotateBase"),
      {
          Override(Function(kModelInit)),  // 4
      });
}
