#pragma once
// The nodes the overlay algorithms draw beside the sprites, as those
// algorithms see them: geometry effects, lens flares, the editor
// annotations and the set-up every run of sprites starts with. The node
// classes install the source; while none is installed there are no such
// nodes, and sprites draw without a shared set-up.
#include "libs/toolbox/vec.h"
#include "libs/toolbox/vector.h"

class OverlayNode {
public:
  virtual ~OverlayNode() {}
  virtual bool IsEnabled() const = 0;
  virtual bool IsVisible() const = 0;
  // The world position (xyz) and radius (w) the view tests a lens flare by.
  virtual Vector4 GetSphere() const = 0;
  virtual void Draw() = 0;
};

class OverlayNodeSource {
public:
  virtual ~OverlayNodeSource() {}
  // The device state a run of sprites draws with.
  virtual void BeginSpritePass() = 0;
  // Append the nodes of the global lists, in list order.
  virtual void CollectGeometryEffects(vec<OverlayNode*>& out) = 0;
  virtual void CollectLensFlares(vec<OverlayNode*>& out) = 0;
  // The annotation primitives of the frame; they draw only while the
  // render option "renderOptions_drawAnnotation" is on.
  virtual void PrepareAnnotations() = 0;
  virtual void DrawAnnotations() = 0;
};

OverlayNodeSource* GetOverlayNodeSource();
// Returns the previous source.
OverlayNodeSource* SetOverlayNodeSource(OverlayNodeSource* source);
