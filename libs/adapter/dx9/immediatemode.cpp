/*
 * Collects debug shapes and draws them all in Render with the fixed-function stages switched on. A
 * shape becomes either two vertices in the shared line buffer or a heap command in m_queue, and
 * m_batching picks the path for lines: AddWorldMatrix turns it off, AddDefaultState and Render
 * turn it on again. Circles and spheres are split into AddLine calls, so they follow the same
 * choice. StaticInitialize has to run once the device exists; until then GetInstance returns null.
 */
#include "libs/adapter/dx9/immediatemode.h"

#include <cmath>

#include "libs/toolbox/mathfunc.h"

ImmediateModeRA* ImmediateModeRA::s_instance = nullptr;

namespace {

struct LineVertex {
  float x, y, z;
  uint32_t colour;
  float u, v;
};
static_assert(sizeof(LineVertex) == 24, "format 1 vertex");

}  // namespace

void Line3DRC::Execute() {
  if (Gfx* gfx = Gfx::GetInstance()) gfx->DrawLine3D(m_from, m_to, &m_colour.x);
}

Triangle3DRC::Triangle3DRC(const Vector& p0, const Vector& p1, const Vector& p2, const Vector4& colour)
    : RenderCommand(3) {
  m_p[0] = p0;
  m_p[1] = p1;
  m_p[2] = p2;
  for (int i = 0; i < 3; ++i) {
    m_uv[i][0] = m_uv[i][1] = 0.0f;
    m_colour[i] = colour;
  }
}

void Triangle3DRC::Execute() {
  if (Gfx* gfx = Gfx::GetInstance())
    gfx->DrawTriangle3D(m_p[0], m_uv[0], &m_colour[0].x, m_p[1], m_uv[1], &m_colour[1].x, m_p[2], m_uv[2],
                        &m_colour[2].x);
}

void WorldMatrixRC::Execute() {
  if (Gfx* gfx = Gfx::GetInstance()) gfx->GetFixedFunctionState().SetWorldMatrix(m_matrix);
}

void DefaultStateRC::Execute() {
  if (Gfx* gfx = Gfx::GetInstance()) gfx->RestoreRenderStates();
}

uint32_t ImmediateModeRA::LineColour(const Vector4& colour) { return GfxPackColour(&colour.x); }

// Uses the device without a null check because StaticInitialize, the one caller, tests it first.
ImmediateModeRA::ImmediateModeRA() : m_queue(13, 0) {
  m_lineBuffer = Gfx::GetInstance()->CreateVertexBuffer(0, 1, kLineVertices, kVertexBufferDoubleBuffered);
  m_lineBuffer->Create();
}

// Commands that were never rendered are freed here. The line buffer is deleted only while the
// device exists, so StaticShutdown belongs before the device's end.
ImmediateModeRA::~ImmediateModeRA() {
  for (RenderCommand* command : m_queue) delete command;
  if (Gfx::GetInstance()) delete m_lineBuffer;
}

void ImmediateModeRA::StaticInitialize() {
  if (!s_instance && Gfx::GetInstance()) s_instance = new ImmediateModeRA();
}

void ImmediateModeRA::StaticShutdown() {
  delete s_instance;
  s_instance = nullptr;
}

void ImmediateModeRA::AddLine(const Vector& from, const Vector& to, const Vector4& colour) {
  // Both ends must fit: with 498 of 500 vertices used the 250th line still goes in, and the next
  // one becomes a command.
  if (m_batching && m_lineBuffer->GetVertexCount() >= m_lineBuffer->GetUsedCount() + 2) {
    const uint32_t packed = LineColour(colour);
    const LineVertex vertices[2] = {{from.x, from.y, from.z, packed, 0.0f, 0.0f}, {to.x, to.y, to.z, packed, 0.0f, 0.0f}};
    m_lineBuffer->Append(vertices, 2, false);
    return;
  }
  AddCommand(new Line3DRC(from, to, colour));
}

void ImmediateModeRA::AddTriangle(const Vector& p0, const Vector& p1, const Vector& p2, const Vector4& colour) {
  AddCommand(new Triangle3DRC(p0, p1, p2, colour));
}

void ImmediateModeRA::AddWorldMatrix(const Matrix44& matrix) {
  AddCommand(new WorldMatrixRC(matrix));
  // Batched lines are drawn after the whole queue under default states and would miss this matrix,
  // so later lines must keep their place as commands.
  m_batching = false;
}

void ImmediateModeRA::AddDefaultState() {
  AddCommand(new DefaultStateRC());
  m_batching = true;
}

// Zero segments would divide 0 by 0 in the angle: they draw nothing, like a
// negative count.
void ImmediateModeRA::AddCircle(const Vector4& colour, const Vector4& centre, float radius, int segments) {
  if (segments <= 0) return;
  const Vector c = centre.GetVector();
  // This is also the point for angle 0, so the first line has no length: 4 segments make 5 AddLine
  // calls.
  Vector previous = c + Vector(radius, 0.0f, 0.0f);
  for (int i = 0; i <= segments; ++i) {
    const float angle = kTwoPi * static_cast<float>(i) / static_cast<float>(segments);
    const Vector q = c + Vector(radius * cosf(angle), 0.0f, radius * sinf(angle));
    AddLine(previous, q, colour);
    previous = q;
  }
}

// Draws three circles, in the xy, yz and zx planes. Each previous point starts where its circle
// has angle 0. 16 segments cost 3 * 17 = 51 lines of the frame's 250.
void ImmediateModeRA::AddSphere(const Vector4& colour, const Vector& centre, float radius, int segments) {
  if (segments <= 0) return;
  Vector previous1 = centre + Vector(radius, 0.0f, 0.0f);
  Vector previous2 = centre + Vector(0.0f, radius, 0.0f);
  Vector previous3 = centre + Vector(0.0f, 0.0f, radius);
  for (int i = 0; i <= segments; ++i) {
    const float angle = kTwoPi * static_cast<float>(i) / static_cast<float>(segments);
    const float c = radius * cosf(angle), s = radius * sinf(angle);
    const Vector q1 = centre + Vector(c, s, 0.0f);
    AddLine(previous1, q1, colour);
    previous1 = q1;
    const Vector q2 = centre + Vector(0.0f, c, s);
    AddLine(previous2, q2, colour);
    previous2 = q2;
    const Vector q3 = centre + Vector(s, 0.0f, c);
    AddLine(previous3, q3, colour);
    previous3 = q3;
  }
}

void ImmediateModeRA::Render() {
  Gfx* gfx = Gfx::GetInstance();
  GfxFixedFunctionState& base = gfx->GetBaseFixedFunctionState();
  const bool previousVS = base.SetUseFixedFunctionVS(true);
  const bool previousPS = base.SetUseFixedFunctionPS(true);
  gfx->RestoreRenderStates();
  for (RenderCommand* command : m_queue) {
    command->Execute();
    delete command;
  }
  m_queue.Clear();
  // Commands may have left a matrix or states behind; the batched lines rely on the defaults.
  gfx->RestoreRenderStates();
  if (m_lineBuffer->GetUsedCount() > 0) gfx->DrawPrimitives(m_lineBuffer, GFX_LINE_LIST, 0, -1);
  m_lineBuffer->Discard();
  // A frame that ended after AddWorldMatrix would otherwise leave batching off for the next.
  m_batching = true;
  base.SetUseFixedFunctionVS(previousVS);
  base.SetUseFixedFunctionPS(previousPS);
}

// Removed commands are deleted here: nothing else owns them once they leave
// the queue.
void ImmediateModeRA::RemoveMeshCommands(MeshBuffer* mesh) {
  // Runs backwards so that Erase moves only entries already visited. The kind is tested first
  // because the cast holds only for kMeshRenderCommandKind.
  for (int i = m_queue.Count() - 1; i >= 0; --i) {
    RenderCommand* command = m_queue[i];
    if (command->GetKind() != kMeshRenderCommandKind) continue;
    if (static_cast<MeshRenderCommand*>(command)->GetMesh() != mesh) continue;
    m_queue.Erase(i);
    delete command;
  }
}
