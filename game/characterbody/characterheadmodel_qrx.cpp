// CharacterHeadModel: one value, no behaviour.
#include "game/characterbody/characterheadmodel_qrx.h"

namespace characterheadmodel {

// Supplies the integer that OnGetModelById in the character model collection compares with a
// requested id; the module itself registers only a shared root block on top of the Character base.
const CharacterHeadModel::Property<int32_t> kHeadModelType{
    "m_iHeadModelType:integer", nullptr, "control=autodropdown|items=ANIMATION_HEAD_MODEL|caption=Head Model", 3};

}  // namespace characterheadmodel

Script* RegisterCharacterHeadModelScript(int moduleIndex) {
  return RegisterScriptModule<CharacterHeadModel>(ScriptModuleHeader("CharacterHeadModel", moduleIndex).Base("Character"),
                                                  {RootBlock<SharedRoot<CharacterHeadModel>>()});
}
