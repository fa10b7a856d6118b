// The registered script type "Character" and the seams through which the
// animation runtime and the joint node reach characters.
#include <cstdio>

#include "kernel/animation/animationtypes.h"
#include "kernel/animation/animservices.h"
#include "kernel/animation/bonenodes.h"
#include "kernel/assets/model/modelres.h"
#include "kernel/collision/physx/physx_cloth.h"
#include "kernel/collision/physx/physx_physicssystem.h"
#include "kernel/rendering/renderinstance/renderinstances.h"
#include "kernel/scenegraph/character/character.h"
#include "kernel/scenegraph/character/charactercloth.h"
#include "kernel/scenegraph/embeddedjointnode.h"
#include "kernel/script/entity/entitytype.h"
#include "kernel/script/interface/datatyperegistry.h"
#include "kernel/script/interface/messageid.h"

namespace {

// The cast checks nothing: the pointer must have been made from a Character pointer, not from one
// to a base class.
Character* AsCharacter(void* object) { return static_cast<Character*>(object); }

// ---- properties
float GetRagdollBlendWeightThunk(void* c) { return AsCharacter(c)->GetRagdollBlendWeight(); }
// The 0 to 1 range stands only in the slider's descriptor, and this passes on whatever value it is
// given.
void SetRagdollBlendWeightThunk(void* c, float v) { AsCharacter(c)->SetRagdollBlendWeight(v); }
uint8_t GetFreezeThunk(void* c) { return AsCharacter(c)->GetFreeze() ? 1 : 0; }
// Truth values travel as bytes, and any nonzero byte counts as true.
void SetFreezeThunk(void* c, uint8_t v) { AsCharacter(c)->SetFreeze(v != 0); }
float GetBoundsFixedSizeThunk(void* c) { return AsCharacter(c)->GetBoundsFixedSize(); }
void SetBoundsFixedSizeThunk(void* c, float v) { AsCharacter(c)->SetBoundsFixedSize(v); }
uint32_t GetNumBonesThunk(void* c) { return static_cast<uint32_t>(AsCharacter(c)->GetNumBones()); }
uint32_t GetSelectedBoneThunk(void* c) { return static_cast<uint32_t>(AsCharacter(c)->GetSelectedBone()); }
// The property is unsigned but the index is signed. The two casts undo each other, so -1 travels
// as 0xFFFFFFFF and comes back as -1.
void SetSelectedBoneThunk(void* c, uint32_t v) { AsCharacter(c)->SetSelectedBone(static_cast<int32_t>(v)); }
float GetBoneScaleXThunk(void* c) { return AsCharacter(c)->GetBoneScaleComponent(0); }
float GetBoneScaleYThunk(void* c) { return AsCharacter(c)->GetBoneScaleComponent(1); }
float GetBoneScaleZThunk(void* c) { return AsCharacter(c)->GetBoneScaleComponent(2); }
// The three axis setters act on the selected bone, so selectedBone has to be set before a scale is
// written. They pass true as the last argument, where SetBoneScaleMSG passes false.
void SetBoneScaleXThunk(void* c, float v) {
  AsCharacter(c)->SetBoneScaleComponent(AsCharacter(c)->GetSelectedBone(), 0, v, true);
}
void SetBoneScaleYThunk(void* c, float v) {
  AsCharacter(c)->SetBoneScaleComponent(AsCharacter(c)->GetSelectedBone(), 1, v, true);
}
void SetBoneScaleZThunk(void* c, float v) {
  AsCharacter(c)->SetBoneScaleComponent(AsCharacter(c)->GetSelectedBone(), 2, v, true);
}
ListStorage* GetBoneScaleFactorsThunk(void* c) { return AsCharacter(c)->GetBoneScaleFactorsAsProperty(); }
void SetBoneScaleFactorsThunk(void* c, ListStorage* list) { AsCharacter(c)->SetBoneScaleFactorsAsProperty(list); }

// The twelve deprecated auxiliary model slots: one getter and setter per slot.
template <int Slot>
const char* GetAuxModelThunk(void* c) {
  // The slot is a template argument because a string getter receives only the object and has no
  // room for an index.
  return AsCharacter(c)->GetAuxModelResName(Slot);
}
template <int Slot>
void SetAuxModelThunk(void* c, const char* name) {
  // As with the getter, the slot is fixed by the instantiation, and only the name arrives at run
  // time.
  AsCharacter(c)->SetAuxModelResByName(Slot, name);
}
// Pairs the two accessors of one slot, so that registration can loop over slots although each slot
// has functions of its own.
struct CharacterAuxSlot {
  StringGetter getter;
  StringSetter setter;
};
// The table index must equal the template argument in each row, since registration builds the
// property name from the index.
const CharacterAuxSlot kCharacterAuxSlots[12] = {
    {GetAuxModelThunk<0>, SetAuxModelThunk<0>},   {GetAuxModelThunk<1>, SetAuxModelThunk<1>},
    {GetAuxModelThunk<2>, SetAuxModelThunk<2>},   {GetAuxModelThunk<3>, SetAuxModelThunk<3>},
    {GetAuxModelThunk<4>, SetAuxModelThunk<4>},   {GetAuxModelThunk<5>, SetAuxModelThunk<5>},
    {GetAuxModelThunk<6>, SetAuxModelThunk<6>},   {GetAuxModelThunk<7>, SetAuxModelThunk<7>},
    {GetAuxModelThunk<8>, SetAuxModelThunk<8>},   {GetAuxModelThunk<9>, SetAuxModelThunk<9>},
    {GetAuxModelThunk<10>, SetAuxModelThunk<10>}, {GetAuxModelThunk<11>, SetAuxModelThunk<11>},
};

// ---- messages. A handler's result occupies the first cells (a vector 3, a
// quaternion 4); its arguments follow.
void GetBoneIndexMSG(void* c, ValueCell* a) { SetCellInt(a, AsCharacter(c)->GetBoneIndex(GetCellText(a + 1))); }
// An integer result takes one cell, so the bone index is in cell 1. The argument is read before
// the result is written.
void GetParentBoneIndexMSG(void* c, ValueCell* a) {
  SetCellInt(a, AsCharacter(c)->GetParentBoneIndex(GetCellInt(a + 1)));
}
// The vector result covers cells 0 to 2, which puts the bone index in cell 3.
void GetBoneAnimModelPosMSG(void* c, ValueCell* a) {
  SetCellVector(a, AsCharacter(c)->GetBoneAnimModel(GetCellInt(a + 3)).position.GetVector());
}
// The quaternion result covers cells 0 to 3, which puts the bone index in cell 4. The getters
// below follow the same two layouts.
void GetBoneAnimModelOrientMSG(void* c, ValueCell* a) {
  SetCellQuat(a, AsCharacter(c)->GetBoneAnimModel(GetCellInt(a + 4)).rotation);
}
void GetBoneAnimLocalPosMSG(void* c, ValueCell* a) {
  SetCellVector(a, AsCharacter(c)->GetBoneAnimLocal(GetCellInt(a + 3)).position.GetVector());
}
void GetBoneAnimLocalOrientMSG(void* c, ValueCell* a) {
  SetCellQuat(a, AsCharacter(c)->GetBoneAnimLocal(GetCellInt(a + 4)).rotation);
}
// The controlled getters read the pose after IK and ragdoll, while the anim getters above read
// what the layers produced.
void GetBoneControlledModelPosMSG(void* c, ValueCell* a) {
  SetCellVector(a, AsCharacter(c)->GetBoneControlledModel(GetCellInt(a + 3)).position.GetVector());
}
void GetBoneControlledModelOrientMSG(void* c, ValueCell* a) {
  SetCellQuat(a, AsCharacter(c)->GetBoneControlledModel(GetCellInt(a + 4)).rotation);
}
void GetBoneControlledLocalPosMSG(void* c, ValueCell* a) {
  SetCellVector(a, AsCharacter(c)->GetBoneControlledLocal(GetCellInt(a + 3)).position.GetVector());
}
void GetBoneControlledLocalOrientMSG(void* c, ValueCell* a) {
  SetCellQuat(a, AsCharacter(c)->GetBoneControlledLocal(GetCellInt(a + 4)).rotation);
}
// With no result the arguments start at cell 0: the index there, the position in 1 to 3, the
// orientation in 4 to 7 and the attachment flag in 8.
void SetBoneLocalPosAndOrientMSG(void* c, ValueCell* a) {
  AsCharacter(c)->SetBoneLocalTransform(GetCellInt(a), GetCellVector(a + 1), GetCellQuat(a + 4), GetCellTruth(a + 8));
}
void GetMorphChannelIdxMSG(void* c, ValueCell* a) {
  SetCellInt(a, AsCharacter(c)->GetMorphChannelIndex(GetCellText(a + 1)));
}
void GetNumMorphChannelsMSG(void* c, ValueCell* a) { SetCellInt(a, AsCharacter(c)->GetNumMorphChannels()); }
// The weight replaces cell 0 after the channel index has been read from cell 1.
void GetMorphChannelWeightMSG(void* c, ValueCell* a) {
  SetCellFloat(a, AsCharacter(c)->GetMorphChannelWeight(GetCellInt(a + 1)));
}
// No result, so the channel is in cell 0 and the weight in cell 1.
void SetMorphChannelWeightMSG(void* c, ValueCell* a) {
  AsCharacter(c)->SetMorphChannelWeight(GetCellInt(a), GetCellFloat(a + 1));
}
// The single argument is the transition time, and zero or less makes the switch immediate.
void TransferToRagdollControlMSG(void* c, ValueCell* a) { AsCharacter(c)->TransferToRagdollControl(GetCellFloat(a)); }
void TransferToAnimationControlMSG(void* c, ValueCell* a) {
  AsCharacter(c)->TransferToAnimationControl(GetCellFloat(a));
}
void SetIKChainMSG(void* c, ValueCell* a) { AsCharacter(c)->SetIKChain(GetCellInt(a), GetCellInt(a + 1), GetCellInt(a + 2)); }
// The target vector starts right after the IK entry's index, in cells 1 to 3.
void SetIKTargetMSG(void* c, ValueCell* a) { AsCharacter(c)->SetIKTarget(GetCellInt(a), GetCellVector(a + 1)); }
void SetIKBlendWeightMSG(void* c, ValueCell* a) { AsCharacter(c)->SetIKBlendWeight(GetCellInt(a), GetCellFloat(a + 1)); }
void RefreshScalingMSG(void* c, ValueCell*) {
  Physics::PhysicsSystem* physics = Physics::PhysicsSystem::Get();
  // Without an active physics system the message does nothing.
  if (physics && physics->IsActive()) AsCharacter(c)->RefreshScalingNow();
}
// The index sits behind the three result cells here, while the setter below has no result and
// finds it in cell 0.
void GetBoneScaleMSG(void* c, ValueCell* a) { SetCellVector(a, AsCharacter(c)->GetBoneScale(GetCellInt(a + 3))); }
void SetBoneScaleMSG(void* c, ValueCell* a) { AsCharacter(c)->SetBoneScale(GetCellInt(a), GetCellVector(a + 1), false); }
// Runs the whole update at once, including its three messages and the flush of the queue, so a
// script that sends this from a handler of one of them re-enters the update.
void UpdateAnimationMSG(void* c, ValueCell*) { AsCharacter(c)->UpdateAnimation(); }
void CopyModelResSettingsFromCharacterMSG(void* c, ValueCell* a) {
  // An entity that is not a character is ignored and the settings stay as they are.
  if (Character* source = CastToCharacterNode(GetCellEntity(a))) AsCharacter(c)->CopyModelResSettings(source);
}
void GetRagdollParentBoneIndexMSG(void* c, ValueCell* a) {
  SetCellInt(a, AsCharacter(c)->GetRagdollParentBoneIndex(GetCellInt(a + 1)));
}
// A missing model or articulated body gives a null entity, so the result cell is always written.
void GetABPrototypeMSG(void* c, ValueCell* a) {
  ModelRes* model = AsCharacter(c)->GetMainModel();
  ModelArticulatedBody* body = model ? model->GetArticulatedBody() : nullptr;
  SetCellPointer(a, body ? body->GetTemplateEntity() : nullptr);
}

// Creates the object for the type system, which receives the new pointer. The integer argument is
// not used.
Entity* CharacterFactory(int, EntityType* type) { return new Character(type); }

// "GetSkinnedPositions" of a cloth: one vector per cloth vertex.
void FillClothSkinnedPositions(Physics::Cloth* cloth, Entity* entity, ListStorage* out) {
  Character* character = CastToCharacterNode(entity);
  // Tests the mesh rather than UsesCharacterCloth, so the positions can be asked for while
  // character-cloth mode is off.
  if (!character || !HasSkinnedClothMesh(cloth)) return;
  vec<Vector> positions;
  ComputeSkinnedPositions(cloth, character, positions);
  // Each vector takes three cells, so vertex 2 starts at cell 6. If the list cannot grow, nothing
  // is written.
  if (!out->Resize(positions.Count() * 3)) return;
  for (int i = 0; i < positions.Count(); ++i) SetCellVector(out->Data() + 3 * i, positions[i]);
}

// ---- the seams

class CharacterAnimationSeam : public CharacterAnimation {
public:
  // Gives the animation runtime the character as a plain node. The other methods take that node
  // back and cast it again, so a node of another type is harmless to them.
  Node* CastToCharacter(Entity* entity) const override { return CastToCharacterNode(entity); }
  void QueueMessage(Node* character, Entity* receiver, uint32_t messageId, Entity* argument) override {
    // A message for a node that is not a character is dropped. Otherwise it waits in the queue
    // until the end of that character's UpdateAnimation.
    if (Character* c = CastToCharacterNode(character)) c->QueueMessage(receiver, messageId, argument);
  }
  ModelRes* GetModelRes(Node* character, int index) const override {
    Character* c = CastToCharacterNode(character);
    // The getters answer a node that is not a character with a neutral value: null here, then 0
    // bones, a zero position and a default rotation.
    return c ? c->GetModelRes(index) : nullptr;
  }
  int GetNumBones(Node* character) const override {
    Character* c = CastToCharacterNode(character);
    return c ? c->GetNumBones() : 0;
  }
  Vector4 GetBoneControlledModelPos(Node* character, int bone) const override {
    Character* c = CastToCharacterNode(character);
    // Reads the controlled pose, so the answer depends on how far UpdateAnimation has come this
    // frame.
    return c ? c->GetBoneControlledModel(bone).position : Vector4(0.0f, 0.0f, 0.0f, 0.0f);
  }
  Quat GetBoneControlledModelOrient(Node* character, int bone) const override {
    Character* c = CastToCharacterNode(character);
    return c ? c->GetBoneControlledModel(bone).rotation : Quat();
  }
  void SetBoneModelPosAndOrient(Node* character, int bone, const Vector& position, const Quat& orientation,
                                bool updateAttachments) override {
    // Does nothing for a node that is not a character, and the caller is not told.
    if (Character* c = CastToCharacterNode(character))
      c->SetBoneModelTransform(bone, position, orientation, updateAttachments);
  }
};

// Lets a joint node find the character and pivot behind a bone attacher without knowing either
// class.
class CharacterJointAttachers : public JointBoneAttachers {
public:
  // The two outputs are written only when the node is an attacher, so callers must not read them
  // after false.
  bool GetAttachment(Entity* node, CollisionNode** character, int* pivot) const override {
    BoneAttacher* attacher = CastToBoneAttacher(node);
    if (!attacher) return false;
    *character = CastToCharacterNode(attacher->GetCharacter());
    *pivot = attacher->GetAttachedBone();
    // True says only that the node is an attacher. The character can still be null when the
    // attacher does not belong to one.
    return true;
  }
};

// Passes the renderer's two calls on to the static methods, which work on all characters rather
// than on one object.
class CharacterPasses : public CharacterRenderPasses {
public:
  void SkinAllCharacters() override { Character::SkinAllCharacters(); }
  void UpdateAllCharacterBounds() override { Character::UpdateAllCharacterBounds(); }
};

// The seam objects are globals because their addresses are handed out at registration and must
// stay valid until UnregisterCharacterType puts the old ones back.
CharacterPasses g_characterPasses;
// The g_previous pointers hold what was installed before. They are filled by RegisterCharacterType
// and mean nothing until it has run.
CharacterRenderPasses* g_previousCharacterPasses = nullptr;
Physics::ClothSkinnedPositionsHook g_previousSkinnedPositionsHook = nullptr;
CharacterAnimationSeam g_characterAnimationSeam;
CharacterJointAttachers g_characterJointAttachers;
CharacterAnimation* g_previousCharacterAnimation = nullptr;
JointBoneAttachers* g_previousJointAttachers = nullptr;

}  // namespace

// Builds the type in a fixed order: properties, message handlers, outgoing messages, Finalize, and
// only then the seams, so no caller reaches characters through a seam before their type is
// complete.
EntityType* RegisterCharacterType() {
  // Makes a second call harmless. Running on would store this file's own seams as the previous
  // ones, and unregistering could then no longer restore the real ones.
  if (Character::s_type) return Character::s_type;
  // Registering the base type inside the argument ensures that the parent exists before the type
  // derived from it.
  EntityType* type = new EntityType("Character", RegisterBaseModelType());
  Character::s_type = type;
  type->SetFactory(CharacterFactory);
  type->AddNumberProperty("ragdollBlendWeight", GetRagdollBlendWeightThunk, "Character::GetRagdollBlendWeight",
                          SetRagdollBlendWeightThunk, "Character::SetRagdollBlendWeight",
                          "control=slider|min=0.0|max=1.0", "float");
  type->AddTruthProperty("freeze", GetFreezeThunk, "Character::GetFreeze", SetFreezeThunk, "Character::SetFreeze", "",
                         "bool");
  type->AddNumberProperty("boundsFixedSize", GetBoundsFixedSizeThunk, "Character::GetBoundsFixedSize",
                          SetBoundsFixedSizeThunk, "Character::SetBoundsFixedSize",
                          "control=slider|min=0.0|max=5.0|caption=Fixed character size", "float");
  // Has no setter, since the bone count follows from the model and cannot be assigned.
  type->AddIntegerProperty("numBones", GetNumBonesThunk, "Character::GetNumBones", nullptr, nullptr, "control=string",
                           "int");
  // The descriptor pointer is tested before it is used, here and for the properties below, so a
  // property that could not be added is passed over.
  if (PropertyDescriptor* d = type->AddIntegerProperty(
          "selectedBone", GetSelectedBoneThunk, "Character::GetSelectedBone", SetSelectedBoneThunk,
          "Character::SetSelectedBone", "control=dropdown|category=Bone Scaling Preview|caption=Selected bone|items=",
          "int"))
    d->SetHidden(true);
  // Holds what differs between the three axes, so that one loop can register them.
  struct ScaleAxis {
    const char* name;
    NumberGetter getter;
    const char* getterName;
    NumberSetter setter;
    const char* setterName;
    const char* descriptor;
  };
  // The slider limits 0.5 and 2.0 belong to the descriptors, and the setter thunks do not enforce
  // them.
  const ScaleAxis axes[3] = {
      {"boneScaleX", GetBoneScaleXThunk, "Character::GetBoneScaleX", SetBoneScaleXThunk, "Character::SetBoneScaleX",
       "control=slider|min=0.5|max=2.0|category=Bone Scaling Preview|caption=Bone scale X"},
      {"boneScaleY", GetBoneScaleYThunk, "Character::GetBoneScaleY", SetBoneScaleYThunk, "Character::SetBoneScaleY",
       "control=slider|min=0.5|max=2.0|category=Bone Scaling Preview|caption=Bone scale Y"},
      {"boneScaleZ", GetBoneScaleZThunk, "Character::GetBoneScaleZ", SetBoneScaleZThunk, "Character::SetBoneScaleZ",
       "control=slider|min=0.5|max=2.0|category=Bone Scaling Preview|caption=Bone scale Z"},
  };
  for (const ScaleAxis& axis : axes)
    if (PropertyDescriptor* d = type->AddNumberProperty(axis.name, axis.getter, axis.getterName, axis.setter,
                                                        axis.setterName, axis.descriptor, "float"))
      d->SetHidden(true);
  // The list type is looked up by name, and if it cannot be resolved the property is left out
  // while registration goes on.
  if (DataType* vectors = ResolveDataType("list(vector)"))
    if (PropertyDescriptor* d = type->AddPropertyOfType(
            vectors, "boneScaleFactors", MakeAccessor(GetBoneScaleFactorsThunk),
            "Character::GetBoneScaleFactorsAsProperty", MakeAccessor(SetBoneScaleFactorsThunk),
            "Character::SetBoneScaleFactorsAsProperty",
            "control=list|caption=Bone scale factors|category=Bone Scaling Preview|inner=(control=vector)",
            "list(vector)"))
      d->SetHidden(true);
  // Slot 3 becomes auxModelRes03 with Character::GetAuxModelRes03Name and
  // Character::SetAuxModelRes03ByName. The two-digit numbers keep all names the same length, at
  // most 33 characters, well within the buffers.
  for (int slot = 0; slot < 12; ++slot) {
    char name[32];
    char getter[48];
    char setter[48];
    std::snprintf(name, sizeof(name), "auxModelRes%02d", slot);
    std::snprintf(getter, sizeof(getter), "Character::GetAuxModelRes%02dName", slot);
    std::snprintf(setter, sizeof(setter), "Character::SetAuxModelRes%02dByName", slot);
    if (PropertyDescriptor* d = type->AddStringProperty(name, kCharacterAuxSlots[slot].getter, getter,
                                                        kCharacterAuxSlots[slot].setter, setter, "", "const char*"))
      d->SetDeprecated("This is now done by accessing the models list property on basemodel instead");
  }
  // One row per script message: the signature scripts see, the function that serves it and the
  // name it is registered under.
  struct Handler {
    const char* signature;
    MessageHandlerFunction function;
    const char* name;
  };
  // A signature and its handler must change together, because the declared result type decides
  // where the handler finds its arguments. GetBoneAnimModelOrient returns a quaternion, so its
  // handler reads the integer from cell 4, while GetBoneAnimModelPos returns a vector and reads it
  // from cell 3.
  static const Handler kHandlers[] = {
      {"GetBoneIndex(string):integer", GetBoneIndexMSG, "Character::GetBoneIndexMSG"},
      {"GetParentBoneIndex(integer):integer", GetParentBoneIndexMSG, "Character::GetParentBoneIndexMSG"},
      {"GetBoneAnimModelPos(integer):vector", GetBoneAnimModelPosMSG, "Character::GetBoneAnimModelPosMSG"},
      {"GetBoneAnimModelOrient(integer):quaternion", GetBoneAnimModelOrientMSG,
       "Character::GetBoneAnimModelOrientMSG"},
      {"GetBoneAnimLocalPos(integer):vector", GetBoneAnimLocalPosMSG, "Character::GetBoneAnimLocalPosMSG"},
      {"GetBoneAnimLocalOrient(integer):quaternion", GetBoneAnimLocalOrientMSG,
       "Character::GetBoneAnimLocalOrientMSG"},
      {"GetBoneControlledModelPos(integer):vector", GetBoneControlledModelPosMSG,
       "Character::GetBoneControlledModelPosMSG"},
      {"GetBoneControlledModelOrient(integer):quaternion", GetBoneControlledModelOrientMSG,
       "Character::GetBoneControlledModelOrientMSG"},
      {"GetBoneControlledLocalPos(integer):vector", GetBoneControlledLocalPosMSG,
       "Character::GetBoneControlledLocalPosMSG"},
      {"GetBoneControlledLocalOrient(integer):quaternion", GetBoneControlledLocalOrientMSG,
       "Character::GetBoneControlledLocalOrientMSG"},
      {"SetBoneLocalPosAndOrient(index:integer,pos:vector,orient:quaternion,updateAttach:truth)",
       SetBoneLocalPosAndOrientMSG, "Character::SetBoneLocalPosAndOrientMSG"},
      {"GetMorphChannelIndex(string):integer", GetMorphChannelIdxMSG, "Character::GetMorphChannelIdxMSG"},
      {"GetNumMorphChannels:integer", GetNumMorphChannelsMSG, "Character::GetNumMorphChannelsMSG"},
      {"GetMorphChannelWeight(integer):number", GetMorphChannelWeightMSG, "Character::GetMorphChannelWeightMSG"},
      {"SetMorphChannelWeight(integer,number)", SetMorphChannelWeightMSG, "Character::SetMorphChannelWeightMSG"},
      {"TransferToRagdollControl(transitiontime:number)", TransferToRagdollControlMSG,
       "Character::TransferToRagdollControlMSG"},
      {"TransferToAnimationControl(transitiontime:number)", TransferToAnimationControlMSG,
       "Character::TransferToAnimationControlMSG"},
      {"SetIKChain(integer,integer,integer)", SetIKChainMSG, "Character::SetIKChainMSG"},
      {"SetIKTarget(integer,vector)", SetIKTargetMSG, "Character::SetIKTargetMSG"},
      {"SetIKBlendWeight(integer,number)", SetIKBlendWeightMSG, "Character::SetIKBlendWeightMSG"},
      {"RefreshScaling", RefreshScalingMSG, "Character::RefreshScalingMSG"},
      {"GetBoneScale(integer):vector", GetBoneScaleMSG, "Character::GetBoneScaleMSG"},
      {"SetBoneScale(integer,vector)", SetBoneScaleMSG, "Character::SetBoneScaleMSG"},
      {"UpdateAnimation", UpdateAnimationMSG, "Character::UpdateAnimationMSG"},
      {"CopyModelResSettingsFromCharacter(entity)", CopyModelResSettingsFromCharacterMSG,
       "Character::CopyModelResSettingsFromCharacterMSG"},
      {"GetRagdollParentBoneIndex(integer):integer", GetRagdollParentBoneIndexMSG,
       "Character::GetRagdollParentBoneIndexMSG"},
      {"GetABPrototype:entity", GetABPrototypeMSG, "Character::GetABPrototypeMSG"},
  };
  for (const Handler& h : kHandlers) type->AddMessageHandler(h.signature, h.function, nullptr, h.name);
  // UpdateAnimation sends these three by the stored ids, so they must be set before the first
  // character updates.
  Character::s_animationDoneId = type->AddMessage("AnimationDone");
  Character::s_ikDoneId = type->AddMessage("IKDone");
  Character::s_ragdollDoneId = type->AddMessage("RagdollDone");
  // Called after all properties, handlers and messages have been added, so new ones belong above
  // this line.
  type->Finalize();
  // Each of these calls installs the new object and returns the one it replaces, which is kept for
  // UnregisterCharacterType.
  g_previousCharacterAnimation = SetCharacterAnimation(&g_characterAnimationSeam);
  g_previousJointAttachers = SetJointBoneAttachers(&g_characterJointAttachers);
  g_previousCharacterPasses = SetCharacterRenderPasses(&g_characterPasses);
  // Unlike the three above, this seam is a plain function, through which the cloth code gets its
  // skinned positions.
  g_previousSkinnedPositionsHook = Physics::SetClothSkinnedPositionsHook(FillClothSkinnedPositions);
  return type;
}

// Undoes RegisterCharacterType and restores exactly what that call saved. Anything installed over
// these seams in the meantime is displaced, so later registrations should be undone first.
void UnregisterCharacterType() {
  // Without a registered type the saved pointers may never have been filled, and restoring them
  // would overwrite seams that belong to others.
  if (!Character::s_type) return;
  SetCharacterAnimation(g_previousCharacterAnimation);
  SetJointBoneAttachers(g_previousJointAttachers);
  SetCharacterRenderPasses(g_previousCharacterPasses);
  Physics::SetClothSkinnedPositionsHook(g_previousSkinnedPositionsHook);
  // The seams are put back before the type goes, so nothing reaches characters through them while
  // it is being deleted.
  delete Character::s_type;
  // Clearing the pointer lets RegisterCharacterType run again and keeps a second call here from
  // deleting twice.
  Character::s_type = nullptr;
}
