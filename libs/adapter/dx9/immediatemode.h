#pragma once
// Immediate-mode drawing: code anywhere queues debug lines, triangles,
// circles and spheres during a frame; the scene render draws them once and
// empties the queue. Lines under the default render states go straight into
// one shared line buffer (at most 250 per frame) drawn with a single call
// after every queued command; everything else becomes a command object.
#include "libs/adapter/dx9/gfx.h"
#include "libs/toolbox/vec.h"

class RenderCommand {
public:
  explicit RenderCommand(int32_t kind) : m_kind(kind) {}
  virtual ~RenderCommand() {}
  virtual void Execute() = 0;
  int32_t GetKind() const { return m_kind; }

private:
  int32_t m_kind;
};

// Kind 18: a command that refers to a mesh buffer (its first field).
const int32_t kMeshRenderCommandKind = 18;

class Line3DRC : public RenderCommand {
public:
  Line3DRC(const Vector& from, const Vector& to, const Vector4& colour)
      : RenderCommand(1), m_from(from), m_to(to), m_colour(colour) {}
  void Execute() override;

private:
  Vector m_from, m_to;
  Vector4 m_colour;
};

class Triangle3DRC : public RenderCommand {
public:
  Triangle3DRC(const Vector& p0, const Vector& p1, const Vector& p2, const Vector4& colour);
  void Execute() override;

private:
  Vector m_p[3];
  float m_uv[3][2];
  Vector4 m_colour[3];
};

class WorldMatrixRC : public RenderCommand {
public:
  explicit WorldMatrixRC(const Matrix44& matrix) : RenderCommand(4), m_matrix(matrix) {}
  void Execute() override;

private:
  Matrix44 m_matrix;
};

class DefaultStateRC : public RenderCommand {
public:
  DefaultStateRC() : RenderCommand(9) {}
  void Execute() override;
};

// A queued command that refers to a mesh buffer.
class MeshRenderCommand : public RenderCommand {
public:
  explicit MeshRenderCommand(MeshBuffer* mesh) : RenderCommand(kMeshRenderCommandKind), m_mesh(mesh) {}
  MeshBuffer* GetMesh() const { return m_mesh; }

protected:
  MeshBuffer* m_mesh;
};

class ImmediateModeRA {
public:
  static const int kLineVertices = 500;

  static void StaticInitialize();
  static ImmediateModeRA* GetInstance() { return s_instance; }
  // Deletes the instance (tests; the engine keeps it until the process ends).
  static void StaticShutdown();

  void AddLine(const Vector& from, const Vector& to, const Vector4& colour);
  void AddTriangle(const Vector& p0, const Vector& p1, const Vector& p2, const Vector4& colour);
  void AddWorldMatrix(const Matrix44& matrix);
  void AddDefaultState();
  void AddCircle(const Vector4& colour, const Vector4& centre, float radius, int segments);
  void AddSphere(const Vector4& colour, const Vector& centre, float radius, int segments);
  // Queues a command the queue then owns.
  void AddCommand(RenderCommand* command) { m_queue.PushBack(command); }
  void Render();
  void RemoveMeshCommands(MeshBuffer* mesh);

  int GetQueuedCount() const { return m_queue.Count(); }
  VertexBuffer* GetLineBuffer() const { return m_lineBuffer; }
  bool IsBatching() const { return m_batching; }

  // The device colour (ARGB) of a line vertex.
  static uint32_t LineColour(const Vector4& colour);

private:
  ImmediateModeRA();
  ~ImmediateModeRA();

  vec<RenderCommand*> m_queue;
  VertexBuffer* m_lineBuffer;
  bool m_batching = true;

  static ImmediateModeRA* s_instance;
};
