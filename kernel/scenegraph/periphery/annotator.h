#pragma once
// Debug shapes in the 3D view. Scripts reach the program-wide annotator
// through the builtin value "annotate" and send it shape messages naming a
// log channel, the shape, a duration and a colour. Each shape lives as a
// primitive for its duration and is drawn every frame, while its channel is
// enabled, as translucent triangles with a wireframe overlay.
//
// All annotators share two growing vertex buffers (solid and wire
// triangles). Once a frame UpdateAll locks them, lets every live, visible
// primitive write its triangles through AddTriangle and unlocks them;
// Render draws both with the "AnnotatorVS" / "AnnotatorPS" shaders.
#include <cstdint>

#include "kernel/scenegraph/pivotnode.h"
#include "kernel/script/entity/entityref.h"
#include "libs/toolbox/logchannelsystem.h"
#include "libs/toolbox/quat.h"
#include "libs/toolbox/vec.h"
#include "libs/toolbox/vector.h"

class BuiltinModule;
class VertexBuffer;

// One vertex as the shaders read it (vertex format 2, 68 bytes).
struct AnnotationVertex {
  float position[3];
  float normal[3];
  uint32_t colour;     // A8R8G8B8: A the fill opacity
  float wireAlpha;     // opacity of the wireframe overlay
  float thickness;     // line thickness / 40
  float kind;          // 0.5 solid triangle, 1.0 wire triangle
  float corner;        // 0, 1 or 2
  float previous[3];   // the corner before this one
  float next[3];       // the corner after this one
};
static_assert(sizeof(AnnotationVertex) == 68, "the annotation vertex is 17 four-byte values");

// A growing vertex buffer of annotation triangles, written while locked.
struct AnnotationTriangleBuffer {
  static const int kInitialCapacity = 1024;
  static const int kMaxVertices = 262144;

  VertexBuffer* buffer = nullptr;
  int capacity = 0;
  int count = 0;
  AnnotationVertex* write = nullptr;  // the locked vertices, null when unlocked

  bool Create(int vertexCount);
  void Destroy();
  void Lock();
  void Unlock();
  // Room for three more vertices: doubles the buffer (keeping what was
  // written) when full; false when the limit is reached or memory ran out.
  bool MakeRoomForTriangle();
};

class Annotator : public PivotNode {
public:
  static EntityType* s_type;

  class AnnotationPrimitive {
  public:
    virtual ~AnnotationPrimitive() {}
    // Back to the pool of its kind.
    virtual void Release() = 0;
    virtual bool IsVisible() const;
    virtual void Draw() {}

    void Init(Annotator* owner, const char* channel, float duration, const Vector& colour, bool solid);
    // On the owner script's clock (real or game time); a primitive without
    // expiry is alive until its first frame has passed.
    bool IsAlive() const;
    // A primitive without expiry expires now, unless the scene is paused.
    void UpdateLifetime();
    bool IsChannelEnabled() const;

    Annotator* GetOwner() const;
    const LogChannelName& GetChannel() const { return m_channel; }
    const float* GetColour() const { return m_colour; }
    bool IsSolid() const { return m_solid; }
    const Vector4& GetPosition() const { return m_position; }
    float GetBoundingRadius() const { return m_boundingRadius; }
    float GetRealTimeExpiry() const { return m_realTimeExpiry; }
    float GetGameTimeExpiry() const { return m_gameTimeExpiry; }

  protected:
    EntityRef m_owner;
    float m_colour[4] = {0, 0, 0, 1};
    bool m_solid = false;
    Vector4 m_position = Vector4(0, 0, 0, 1);
    float m_boundingRadius = 0.0f;
    LogChannelName m_channel;
    float m_realTimeExpiry = -1.0f;
    float m_gameTimeExpiry = -1.0f;

    friend class Annotator;
  };

  // A shape of revolution about its local y axis.
  class AnnotationRound : public AnnotationPrimitive {
  public:
    float GetDiameter() const { return m_diameter; }
    float GetHeight() const { return m_height; }
    const Quat& GetOrientation() const { return m_orientation; }
    void Place(const Vector& position, const Quat& orientation, float height, float diameter);

  protected:
    // A local point rotated by the (normalised) orientation and moved to the position.
    Vector ToWorld(const Quat& unit, const Vector& local) const;
    // The world point of the rim at that height, at angle radians about the
    // local y axis.
    Vector RimCorner(const Quat& unit, float angle, float height) const;
    void AddTriangle(const Vector& a, const Vector& b, const Vector& c) const;

    float m_diameter = 0.0f;
    float m_height = 0.0f;
    Quat m_orientation = Quat(0, 0, 0, 1);
  };

  class AnnotationCylinder : public AnnotationRound {
  public:
    void Release() override;
    void Draw() override;
  };

  class AnnotationCone : public AnnotationRound {
  public:
    void Release() override;
    void Draw() override;
  };

  explicit Annotator(EntityType* type);
  ~Annotator() override;
  int32_t GetSize() const override { return static_cast<int32_t>(sizeof(Annotator)); }

  // --- Properties (stored).
  bool GetLocalPosMode() const { return m_useLocalPosMode; }
  void SetLocalPosMode(bool on) { m_useLocalPosMode = on; }
  float GetTextScale() const { return m_textScale; }
  void SetTextScale(float value) { m_textScale = value; }
  float GetTextWidth() const { return m_textWidth; }
  void SetTextWidth(float value) { m_textWidth = value; }
  float GetSolidAlpha() const { return m_solidAlpha; }
  void SetSolidAlpha(float value) { m_solidAlpha = value; }
  float GetSolidWireframeAlpha() const { return m_solidWireframeAlpha; }
  void SetSolidWireframeAlpha(float value) { m_solidWireframeAlpha = value; }
  float GetSolidWireframeThickness() const { return m_solidWireframeThickness; }
  void SetSolidWireframeThickness(float value) { m_solidWireframeThickness = value; }

  // --- Shapes. Invalid sizes give a warning and add nothing.
  // The "SolidArrow" message: nothing while annotation drawing is off.
  void AnnotateSolidArrow(const char* channel, const Vector& p1, const Vector& p2, float diameter, float duration,
                          const Vector& colour);
  void AddArrow(const char* channel, const Vector& p1, const Vector& p2, float diameter, float duration,
                const Vector& colour, bool solid);
  void AddCylinder(const char* channel, const Vector& position, const Quat& orientation, float height,
                   float diameter, float duration, const Vector& colour, bool solid);
  void AddCone(const char* channel, const Vector& position, const Quat& orientation, float height, float diameter,
               float duration, const Vector& colour, bool solid);
  // Writes one triangle into the frame's solid or wire buffer (which must
  // be locked); dropped when the buffer is at its limit.
  void AddTriangle(const Vector& p1, const Vector& p2, const Vector& p3, const float* colour, bool solid);

  const vec<AnnotationPrimitive*>& GetPrimitives() const { return m_primitives; }

  // --- The frame.
  static void BeginFrame();
  static void UpdateAll();
  static void EndFrame();
  static void Render();

  // --- Program lifetime: the shared buffers, the program-wide node and the
  // shaders (Setup once the graphics device exists), and their teardown.
  static bool Setup();
  static void Shutdown();
  static Annotator* GetProgramAnnotator();
  static AnnotationTriangleBuffer& GetSolidBuffer();
  static AnnotationTriangleBuffer& GetWireBuffer();
  static const vec<Annotator*>& GetAll();

private:
  // Takes a primitive of the kind, fills it and appends it.
  template <class Shape>
  void AddRound(Shape* shape, const char* channel, const Vector& position, const Quat& orientation, float height,
                float diameter, float duration, const Vector& colour, bool solid);
  void UpdatePrimitives(bool drawing);
  void DeletePrimitives();
  Vector WrittenPosition(const Vector& p) const;

  bool m_useLocalPosMode = false;
  float m_textScale = 1.0f;
  float m_textWidth = 50.0f;
  float m_solidAlpha = 1.0f;
  float m_solidWireframeAlpha = 1.0f;
  float m_solidWireframeThickness = 0.15f;
  vec<AnnotationPrimitive*> m_primitives;
};

Annotator* CastToAnnotator(Entity* entity);

// The script type "Annotator" with its properties and shape messages.
EntityType* RegisterAnnotatorType();
void UnregisterAnnotatorType();
// The builtin value "annotate": the program-wide annotator.
void RegisterAnnotatorBuiltins(BuiltinModule* module);
