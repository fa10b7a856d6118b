/*
 * Records what a model does with its articulated body and its particle mesh data, and carries both
 * through a stream. Each service stores itself in a file-level pointer and installs a plain
 * factory function, which finds the service through that pointer. Bodies enter the service's list
 * when the factory makes them and leave it when destroyed, while mesh data only raises the
 * service's counters. Each Write and its Read must keep the same field order.
 */
#include "tests/support/fakemodelbodies.h"

#include <algorithm>
#include <cstring>

#include "libs/adapter/nativestreamwriter.h"
#include "libs/adapter/rendering/clothmeshdata.h"
#include "libs/adapter/streambuffer.h"
#include "libs/toolbox/logsink.h"
#include "libs/xml/xmldocument.h"

namespace {

FakeModelBodies* g_fakeModelBodies = nullptr;
FakeMeshParticles* g_fakeMeshParticles = nullptr;

// No fake body or mesh holds more entries than this, whatever a stream says.
const uint32_t kFakeBodyMaxEntries = 4096;

ModelArticulatedBody* MakeFakeModelBody(ModelRes* model) {
  FakeModelBodies::Body* body = new FakeModelBodies::Body(g_fakeModelBodies, model);
  // The list holds plain pointers for lookup; the service never deletes a body.
  g_fakeModelBodies->m_bodies.push_back(body);
  return body;
}

ModelMeshParticleData* MakeFakeMeshParticleData() {
  // Counts factory calls only: data a test gets straight from Make leaves m_made unchanged.
  ++g_fakeMeshParticles->m_made;
  return g_fakeMeshParticles->Make();
}

// Keeps only the translation, elements 12 to 14 of the flat matrix; rotation and scale are dropped
// from the records.
Vector FakeBodyTranslation(const Matrix44& world) { return Vector(world.m[12], world.m[13], world.m[14]); }

bool WriteFakeBodyActor(NativeStreamWriter& writer, const FakeModelBodies::Actor& actor) {
  return writer.WriteInt32(actor.pivot) && writer.WriteInt32(actor.shapes) && writer.WriteVector(actor.translation) &&
         writer.WriteCString(actor.name.c_str());
}

// Takes the fields in the order WriteFakeBodyActor puts them, and checks the stream for errors
// once, after the last field.
bool ReadFakeBodyActor(StreamBuffer& stream, FakeModelBodies::Actor& actor) {
  actor.pivot = stream.ReadInt32();
  actor.shapes = stream.ReadInt32();
  stream.ReadVector3(actor.translation);
  Str name;
  stream.ReadString(name);
  actor.name = name.CStr();
  return !stream.HasError();
}

}  // namespace

// ---------------------------------------------------------------- articulated bodies

FakeModelBodies::FakeModelBodies() {
  // Set before the factory is installed, because MakeFakeModelBody uses the pointer without
  // checking it.
  g_fakeModelBodies = this;
  m_previous = SetModelArticulatedBodyFactory(MakeFakeModelBody);
}

FakeModelBodies::~FakeModelBodies() {
  // The earlier factory returns first, so no body is requested from this service once its pointer
  // is cleared.
  SetModelArticulatedBodyFactory(m_previous);
  // Bodies of models that outlive the service stop reporting to it.
  for (Body* body : m_bodies) body->m_owner = nullptr;
  g_fakeModelBodies = nullptr;
}

// If several bodies were made for one model, the oldest is returned, since the list is in order of
// making.
FakeModelBodies::Body* FakeModelBodies::Find(const ModelRes* model) const {
  for (Body* body : m_bodies)
    if (body->m_model == model) return body;
  return nullptr;
}

FakeModelBodies::Body::~Body() {
  if (!m_owner) return;
  std::vector<Body*>& bodies = m_owner->m_bodies;
  // Closes the gap without reordering the rest, which keeps m_bodies in order of making.
  bodies.erase(std::remove(bodies.begin(), bodies.end(), this), bodies.end());
}

// Matches whole strings, so counting "AddActor" does not include "AddClothActor".
int FakeModelBodies::Body::Count(const char* call) const {
  return static_cast<int>(std::count(m_calls.begin(), m_calls.end(), std::string(call)));
}

void FakeModelBodies::Body::Clear() {
  // The call log itself is not emptied, so Count still sees what happened before a clear.
  m_calls.push_back("Clear");
  m_cloths.clear();
  m_actors.clear();
  m_clothActors.clear();
}

void FakeModelBodies::Body::AddCloth(const char* name, const Matrix44& world, int pivot, int mesh,
                                     const MeshBuffer* buffer, int parentPivot) {
  m_calls.push_back("AddCloth");
  const ClothMeshData* cloth = buffer ? buffer->GetClothData() : nullptr;
  // The triangle list holds three entries per triangle, so 12 entries are recorded as 4. A missing
  // buffer or missing cloth data gives -1, which a test can tell from an empty cloth's 0.
  m_cloths.push_back(Cloth{name ? name : "", pivot, mesh, parentPivot, FakeBodyTranslation(world),
                           cloth ? cloth->GetTriangles().Count() / 3 : -1});
}

// A cloth actor is accepted only if an ordinary actor already exists for the same pivot, so the
// order of calls matters: a cloth actor for pivot 3 is refused until AddActor has run for pivot 3
// with clothActor false. The call is logged either way, and the shape count comes from the list
// that matches the kind of actor.
bool FakeModelBodies::Body::AddActor(ModelRes* model, int pivot, const char* name, const Matrix44& world,
                                     bool clothActor) {
  m_calls.push_back(clothActor ? "AddClothActor" : "AddActor");
  const ModelPivot& source = model->GetPivot(pivot);
  Actor actor{name ? name : "", pivot, FakeBodyTranslation(world),
              (clothActor ? source.clothCollisionShapes : source.collisionShapes).Count()};
  if (!clothActor) {
    m_actors.push_back(actor);
    return true;
  }
  for (const Actor& other : m_actors)
    if (other.pivot == pivot) {
      m_clothActors.push_back(actor);
      return true;
    }
  const char* text =
      "Cloth actors can only be added to pivots that also have a default collision actor for that pivot.";
  FormWarning("ArticulatedBody", "%s", text);
  // The text is also kept with the service so a test can check it; a body whose service has gone
  // only logs it.
  if (m_owner) m_owner->m_reports.push_back(text);
  return false;
}

void FakeModelBodies::Body::BuildDefaultSetup(ModelRes*) { m_calls.push_back("BuildDefaultSetup"); }

bool FakeModelBodies::Body::Write(NativeStreamWriter& writer) const {
  // The two zeros stand for the joints and settings, which this body does not hold. Once a write
  // fails, the && chain skips all the later ones.
  bool ok = writer.WriteUInt32(static_cast<uint32_t>(m_actors.size())) && writer.WriteUInt32(0) &&
            writer.WriteUInt32(static_cast<uint32_t>(m_cloths.size())) &&
            writer.WriteUInt32(static_cast<uint32_t>(m_clothActors.size())) && writer.WriteUInt32(0);
  for (const Actor& actor : m_actors) ok = ok && WriteFakeBodyActor(writer, actor);
  for (const Cloth& cloth : m_cloths)
    ok = ok && writer.WriteInt32(cloth.pivot) && writer.WriteInt32(cloth.mesh) && writer.WriteInt32(cloth.parentPivot) &&
         writer.WriteInt32(cloth.clothTriangles) && writer.WriteVector(cloth.translation) &&
         writer.WriteCString(cloth.name.c_str());
  for (const Actor& actor : m_clothActors) ok = ok && WriteFakeBodyActor(writer, actor);
  return ok;
}

bool FakeModelBodies::Body::Read(StreamBuffer& stream) {
  m_calls.push_back("Read");
  uint32_t counts[5];
  for (uint32_t& count : counts) count = static_cast<uint32_t>(stream.ReadInt32());
  // Entries for counts 1 and 4 have no reader here, so a stream that announces such entries is
  // refused.
  if (stream.HasError() || counts[1] != 0 || counts[4] != 0) return false;
  // Checked before the vectors are resized, so a bad count cannot ask for a huge allocation. The
  // counts are unsigned, so -1 in the stream becomes 4294967295 and fails too; 4096 itself still
  // passes.
  for (int k : {0, 2, 3})
    if (counts[k] > kFakeBodyMaxEntries) return false;
  m_actors.resize(counts[0]);
  m_cloths.resize(counts[2]);
  m_clothActors.resize(counts[3]);
  for (Actor& actor : m_actors)
    if (!ReadFakeBodyActor(stream, actor)) return false;
  for (Cloth& cloth : m_cloths) {
    cloth.pivot = stream.ReadInt32();
    cloth.mesh = stream.ReadInt32();
    cloth.parentPivot = stream.ReadInt32();
    cloth.clothTriangles = stream.ReadInt32();
    stream.ReadVector3(cloth.translation);
    Str name;
    stream.ReadString(name);
    cloth.name = name.CStr();
  }
  for (Actor& actor : m_clothActors)
    if (!ReadFakeBodyActor(stream, actor)) return false;
  return !stream.HasError();
}

// Only the name and pivot of ordinary actors go into the XML; cloths and cloth actors are left
// out.
void FakeModelBodies::Body::WriteXml(XmlElement* root) const {
  XmlElement* element = root->AddChild("ArticulatedBody");
  if (!element) return;
  for (const Actor& actor : m_actors) {
    XmlElement* child = element->AddChild("Actor");
    if (!child) continue;
    child->SetAttribute("name", actor.name.c_str());
    child->SetAttributeInt("pivot", actor.pivot);
  }
}

bool FakeModelBodies::Body::ReadXml(const XmlElement* root, ModelRes*) {
  m_calls.push_back("ReadXml");
  const XmlElement* element = root ? root->FindChild("ArticulatedBody") : nullptr;
  // A missing element counts as success and leaves the present actors as they are.
  if (!element) return true;
  // Collected apart and assigned at the end, so one malformed child fails the read without
  // touching m_actors.
  std::vector<Actor> actors;
  for (int i = 0; i < element->GetChildCount(); ++i) {
    const XmlElement* child = element->GetChild(i);
    Str name;
    int32_t pivot = -1;
    if (std::strcmp(child->GetName(), "Actor") != 0 || !child->GetAttribute("name", name) ||
        !child->GetAttributeInt("pivot", pivot))
      return false;
    // The XML carries no translation or shape count, so both come back as zero.
    actors.push_back(Actor{name.CStr(), pivot, Vector(0, 0, 0), 0});
  }
  m_actors = actors;
  return true;
}

bool FakeModelBodies::Body::ReadText(StreamBuffer& file, ModelRes*) {
  m_calls.push_back("ReadText");
  Str line;
  if (!file.ReadLine(line)) return false;
  m_textLines.push_back(line.CStr());
  return true;
}

// ---------------------------------------------------------------- mesh particles

FakeMeshParticles::FakeMeshParticles() {
  // The pointer is set first here too, because the factory function uses it unchecked.
  g_fakeMeshParticles = this;
  m_previous = SetModelMeshParticleFactory(MakeFakeMeshParticleData);
}

FakeMeshParticles::~FakeMeshParticles() {
  SetModelMeshParticleFactory(m_previous);
  g_fakeMeshParticles = nullptr;
}

bool FakeMeshParticles::Data::Write(NativeStreamWriter& writer) const {
  if (m_owner) ++m_owner->m_writes;
  bool ok = writer.WriteInt32(static_cast<int32_t>(m_triangles.size()));
  for (const Triangle& t : m_triangles)
    ok = ok && writer.WriteFloat(t.normal[0]) && writer.WriteFloat(t.normal[1]) && writer.WriteFloat(t.normal[2]) &&
         writer.WriteFloat(t.area) && writer.WriteInt32(t.material);
  // The count is in vertices, not floats: 12 floats are written as 4, and Read multiplies by 3
  // again.
  ok = ok && writer.WriteInt32(static_cast<int32_t>(m_vertices.size() / 3));
  for (float v : m_vertices) ok = ok && writer.WriteFloat(v);
  ok = ok && writer.WriteInt32(static_cast<int32_t>(m_indices.size()));
  for (uint32_t i : m_indices) ok = ok && writer.WriteUInt32(i);
  return ok;
}

bool FakeMeshParticles::Data::Read(StreamBuffer& stream) {
  // Raised on entry, so a read that fails is counted as well.
  if (m_owner) ++m_owner->m_reads;
  const uint32_t triangles = static_cast<uint32_t>(stream.ReadInt32());
  // As in the body's Read, a negative count turns into a huge unsigned one and is refused before
  // the resize.
  if (stream.HasError() || triangles > kFakeBodyMaxEntries) return false;
  m_triangles.resize(triangles);
  for (Triangle& t : m_triangles) {
    for (float& n : t.normal) n = stream.ReadFloat();
    t.area = stream.ReadFloat();
    t.material = stream.ReadInt32();
  }
  const uint32_t vertices = static_cast<uint32_t>(stream.ReadInt32());
  if (stream.HasError() || vertices > kFakeBodyMaxEntries) return false;
  m_vertices.resize(3 * static_cast<size_t>(vertices));
  for (float& v : m_vertices) v = stream.ReadFloat();
  const uint32_t indices = static_cast<uint32_t>(stream.ReadInt32());
  if (stream.HasError() || indices > kFakeBodyMaxEntries) return false;
  m_indices.resize(indices);
  // Read as signed and converted back, which restores the unsigned value that Write stored.
  for (uint32_t& i : m_indices) i = static_cast<uint32_t>(stream.ReadInt32());
  return !stream.HasError();
}

ModelMeshParticleData* FakeMeshParticles::Data::Clone() const {
  if (m_owner) ++m_owner->m_clones;
  // The copy keeps the same owner, so its own writes, reads and clones add to the same counters.
  // The caller receives a new object.
  return new Data(*this);
}
