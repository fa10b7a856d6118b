// SampleModel: a model node of the sample scene; when the scene plays it logs
// "[Sample] Model <node name>: <p> pivots, <m> meshes", the pivot count of its first model resource and the meshes of
// all its pivots and levels of detail (0 and 0 without a model resource).
#include "game/gamemodules.h"

namespace samplemodel {

struct SampleModel : ScriptModule<SampleModel> {};

struct Root : SampleModel::Block<Root> {
  void OnStart() {
    EntityRef model;
    HANDLER_ASK(model, Self(), kGetModelResMessage, 0);
    int32_t pivots = 0, meshes = 0;
    if (model.Get()) {
      pivots = PropertyOf(model, kNumPivotsProperty).Get();
      const int32_t lods = PropertyOf(model, kNumLodLevelsProperty).Get();
      for (int32_t pivot = 0; pivot < pivots; ++pivot)
        for (int32_t lod = 0; lod < lods; ++lod) {
          int32_t count = 0;
          HANDLER_ASK(count, model, kGetNumMeshesMessage, pivot, lod);
          meshes += count;
        }
    }
    FormLogLine("[Sample] Model %s: %d pivots, %d meshes\n", PropertyOf(Self(), kNameProperty).Get().CStr(), pivots,
                meshes);
  }
};

}  // namespace samplemodel

Script* RegisterSampleModelScript(int moduleIndex) {
  using namespace samplemodel;
  return RegisterScriptModule<SampleModel>(ScriptModuleHeader("SampleModel", moduleIndex).Base("Model"), {
      RootBlock<Root>(), On<&Root::OnStart>(kStartMessage)});
}
