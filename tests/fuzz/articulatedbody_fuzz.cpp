// A model's physics set-up from outside bytes: the first byte picks the
// reader (0: the .modelInfo "ArticulatedBody" element, 1: the old "Ragdoll"
// element, 2: the derived stream), the rest is the input. The body belongs
// to a model of four pivots, three with a box ("Hips", "Chest", "Hand").
// Whatever the bytes: the XML readers keep the model's three actors and
// every joint's indices name an actor or -1; a derived stream the body
// cannot follow leaves the body built from the model; one it takes holds
// actors of the model's pivots and joints of its actors.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "kernel/assets/model/modelres.h"
#include "kernel/collision/physx/physx_articulatedbody.h"
#include "kernel/collision/physx/physx_collisionvolume.h"
#include "kernel/collision/physx/physx_joint.h"
#include "kernel/collision/physx/physx_rigidbody.h"
#include "libs/adapter/memorystreambuffer.h"
#include "libs/adapter/nativestreamwriter.h"
#include "libs/xml/xmldocument.h"
#include "tests/fuzz/assetkindfuzzsupport.h"

namespace {

// The order matters: CheckBuiltFromModel expects actor i to carry the name at index i.
const char* const kBodyFuzzPivots[] = {"Hips", "Chest", "Hand", "Tip"};

// Builds the model on the first call and keeps it for the whole process, so the types are
// registered once and every fuzzed body shares one owner.
ModelRes* BodyFuzzModel() {
  static ModelRes* model = [] {
    AssetKindFuzzSet();
    ModelRes::Register();
    Physics::RegisterRigidBodyType();
    Physics::RegisterJointTypes();
    Physics::RegisterArticulatedBodyType();
    ModelRes* made = CastToModelRes(MakeAssetKindFuzzAsset(ModelRes::s_type, "/models/body.model"));
    ModelSource source;
    source.pivots.Resize(4);
    for (int i = 0; i < 4; ++i) {
      ModelSourcePivot& pivot = source.pivots[i];
      pivot.name = kBodyFuzzPivots[i];
      pivot.position = Vector4(i == 2 ? 1.0f : 0.0f, i == 1 ? 1.0f : 0.0f, 0, 0);
      pivot.id = i + 1;
      // Ids start at 1, so the value i is the id of the pivot before. This makes a chain: Hips (1,
      // parent -1), Chest (2, parent 1), Hand (3, parent 2), Tip (4, parent 3).
      pivot.parentId = i == 0 ? -1 : i;
      // The last pivot gets no shape, which is why four pivots give a body of only three actors.
      if (i == 3) continue;
      ModelCollisionShape shape;
      shape.volume = new CollisionBox(0.4f, 0.4f, 0.4f);
      pivot.collisionShapes.PushBack(shape);
    }
    FUZZ_CHECK(made && made->LoadFromSource(source));
    return made;
  }();
  return model;
}

// Returns a body as built from the shared model, without joints. The owner is set first because
// BuildFromModel takes no model of its own. The caller releases the body with DeleteEntity.
Physics::ArticulatedBody* NewFuzzBody() {
  ModelRes* model = BodyFuzzModel();
  Physics::ArticulatedBody* body =
      Physics::CastToArticulatedBody(Physics::ArticulatedBody::s_type->CreateInstance(0));
  FUZZ_CHECK(body);
  body->SetOwner(model);
  body->BuildFromModel();
  return body;
}

// An index of -1 means no actor on that side. It is still passed to GetActor, whose answer must
// match the actor the joint itself holds.
void CheckBodyFuzzJoints(const Physics::ArticulatedBody& body) {
  for (int i = 0; i < body.GetJointCount(); ++i) {
    const Physics::D6Joint* joint = body.GetJoint(i);
    const int parent = joint->GetParentUserID();
    const int child = joint->GetChildUserID();
    FUZZ_CHECK(parent >= -1 && parent < body.GetActorCount());
    FUZZ_CHECK(child >= -1 && child < body.GetActorCount());
    FUZZ_CHECK(joint->GetParentActor() == body.GetActor(parent));
    FUZZ_CHECK(joint->GetChildActor() == body.GetActor(child));
  }
}

void CheckBuiltFromModel(const Physics::ArticulatedBody& body) {
  FUZZ_CHECK(body.GetActorCount() == 3 && body.GetJointCount() == 0);
  for (int i = 0; i < 3; ++i) {
    FUZZ_CHECK(body.GetActor(i)->GetUserID() == i);
    FUZZ_CHECK(std::strcmp(body.GetActor(i)->GetName(), kBodyFuzzPivots[i]) == 0);
  }
}

std::string BodyFuzzText(const XmlDocument& document) {
  MemoryStreamBuffer text;
  FUZZ_CHECK(document.Write(text));
  return std::string(reinterpret_cast<const char*>(text.GetData()), text.GetSize());
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  const char* folder = std::getenv("VELMAR_FUZZ_WRITE_SEEDS");
  if (folder && folder[0]) {
    Physics::ArticulatedBody* body = NewFuzzBody();
    // A built body has no joints, so they are added here to give the written seeds some joint
    // data.
    body->CreateJointsFromModel();
    XmlDocument document;
    document.GetRoot()->SetName("ModelRes");
    body->WriteXml(document.GetRoot());
    WriteAssetFuzzSeed(folder, "articulated_xml", 0, BodyFuzzText(document));
    // Written by hand in the old form, with the bone named "chest" in lower case where the pivot
    // is "Chest".
    WriteAssetFuzzSeed(folder, "ragdoll_xml", 1,
                       "<ModelRes><Ragdoll><Bones><Bone EntityType=\"RigidBody\" SessionID=\"1\"><Properties "
                       "name:string=\"chest\" mass:number=\"9\"/></Bone></Bones><Joints><Joint EntityType=\"D6Joint\" "
                       "SessionID=\"2\"><Properties name:string=\"ConstraintBetweenchestAndHand\"/></Joint></Joints>"
                       "</Ragdoll></ModelRes>");
    MemoryStreamBuffer stream;
    NativeStreamWriter writer(PLATFORM_PC, &stream);
    FUZZ_CHECK(body->WriteDerived(writer));
    WriteAssetFuzzSeed(folder, "derived", 2,
                       std::string(reinterpret_cast<const char*>(stream.GetData()), stream.GetSize()));
    DeleteEntity(body);
    std::exit(0);
  }
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzInputScope scope;
  if (size < 1) return 0;
  Physics::ArticulatedBody* body = NewFuzzBody();
  std::string bytes(reinterpret_cast<const char*>(data + 1), size - 1);
  // An input of the mode byte alone leaves no bytes, and the stream then gets a null pointer with
  // size 0.
  MemoryStreamBuffer input(bytes.empty() ? nullptr : &bytes[0], static_cast<uint32_t>(bytes.size()), false);
  // Each byte value maps to a reader: 5 % 3 is 2, so a first byte of 5 picks the derived stream.
  const int mode = data[0] % 3;
  if (mode == 2) {
    // A refused stream must leave exactly the built body: three actors in pivot order and no
    // joints.
    if (!body->ReadDerived(input)) CheckBuiltFromModel(*body);
    // The bound is the four pivots, not the three boxes: an actor from a stream may belong to any
    // pivot, so its user ID can be 3, which a built body never has.
    for (int i = 0; i < body->GetActorCount(); ++i) {
      FUZZ_CHECK(body->GetActor(i)->GetUserID() >= 0 && body->GetActor(i)->GetUserID() < 4);
    }
  } else {
    XmlDocument document;
    // Bytes that are not a readable document leave the body as built, and only the joint check
    // below still applies.
    if (document.Read(input)) {
      if (mode == 0) {
        // Once the document itself reads, this reader must accept whatever it holds. The old
        // reader's result is left unchecked, as only the state of the body matters there.
        FUZZ_CHECK(body->ReadXml(document.GetRoot()));
      } else {
        body->ReadOldRagdollXml(document.GetRoot());
      }
      FUZZ_CHECK(body->GetActorCount() == 3);
    }
  }
  CheckBodyFuzzJoints(*body);
  DeleteEntity(body);
  return 0;
}
