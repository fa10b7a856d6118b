#pragma once
// Recording stand-ins for what a model resource reaches through its two
// seams before the physics and particle subsystems bring the real objects:
// the articulated body (its cloths and rigid-body actors, its stream, XML
// and text forms) and the mesh data of model particles. Each service
// installs its factory while alive, so every model made meanwhile gets a
// recording object; the objects keep what they were given and write it
// back, so a model carrying them round-trips through its derived body.
#include <string>
#include <vector>

#include "kernel/assets/model/modelres.h"

class FakeModelBodies {
public:
  struct Cloth {
    std::string name;
    int pivot;
    int mesh;
    int parentPivot;
    Vector translation;  // of the world matrix given
    int clothTriangles;  // of the mesh buffer's cloth data
  };
  struct Actor {
    std::string name;
    int pivot;
    Vector translation;
    int shapes;  // collision shapes of the list the actor was made from
  };

  class Body : public ModelArticulatedBody {
  public:
    Body(FakeModelBodies* owner, ModelRes* model) : m_owner(owner), m_model(model) {}
    ~Body() override;

    void Clear() override;
    void AddCloth(const char* name, const Matrix44& world, int pivot, int mesh, const MeshBuffer* buffer,
                  int parentPivot) override;
    bool AddActor(ModelRes* model, int pivot, const char* name, const Matrix44& world, bool clothActor) override;
    void BuildDefaultSetup(ModelRes* model) override;
    // Five counts (actors, joints, cloths, cloth actors, settings), then the
    // actors, cloths and cloth actors.
    bool Write(NativeStreamWriter& writer) const override;
    bool Read(StreamBuffer& stream) override;
    bool IsReady() const override { return m_ready; }
    // An "ArticulatedBody" element with one "Actor" child per actor.
    void WriteXml(XmlElement* root) const override;
    bool ReadXml(const XmlElement* root, ModelRes* model) override;
    // One line: the text after it is the model's.
    bool ReadText(StreamBuffer& file, ModelRes* model) override;

    int Count(const char* call) const;

    FakeModelBodies* m_owner;
    ModelRes* m_model;
    std::vector<std::string> m_calls;
    std::vector<Cloth> m_cloths;
    std::vector<Actor> m_actors;
    std::vector<Actor> m_clothActors;
    std::vector<std::string> m_textLines;
    bool m_ready = true;
  };

  FakeModelBodies();
  ~FakeModelBodies();

  // The body of that model, or null.
  Body* Find(const ModelRes* model) const;

  // Live bodies, in order of making.
  std::vector<Body*> m_bodies;
  // The warning texts the bodies gave.
  std::vector<std::string> m_reports;

private:
  ModelArticulatedBodyFactory m_previous;
};

// Mesh data of model particles: triangles as plane normal, area and material
// id, then the vertices and indices, in the particle system's stream form.
class FakeMeshParticles {
public:
  class Data : public ModelMeshParticleData {
  public:
    struct Triangle {
      float normal[3];
      float area;
      int32_t material;
    };
    explicit Data(FakeMeshParticles* owner) : m_owner(owner) {}

    bool Write(NativeStreamWriter& writer) const override;
    bool Read(StreamBuffer& stream) override;
    ModelMeshParticleData* Clone() const override;

    FakeMeshParticles* m_owner;
    std::vector<Triangle> m_triangles;
    std::vector<float> m_vertices;  // three per vertex
    std::vector<uint32_t> m_indices;
  };

  FakeMeshParticles();
  ~FakeMeshParticles();

  // Mesh data the test fills and hands to a source pivot (which owns it).
  Data* Make() { return new Data(this); }

  int m_made = 0;  // by the factory
  int m_writes = 0;
  int m_reads = 0;
  int m_clones = 0;

private:
  ModelMeshParticleFactory m_previous;
};
