#pragma once
// The nodes the overlay algorithms draw beside the sprites, as those
// algorithms see them: geometry effects and lens flares, the set-up every
// run of sprites starts with, and the editor annotations. Each is a source
// of its own that the class owning those nodes installs; while one is not
// installed there are no such nodes. The sprite set-up is the sprites' own
// from the start.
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
  // Append the nodes of the global lists, in list order.
  virtual void CollectGeometryEffects(vec<OverlayNode*>& out) = 0;
  virtual void CollectLensFlares(vec<OverlayNode*>& out) = 0;
};

class SpritePassSource {
public:
  virtual ~SpritePassSource() {}
  // The device state a run of sprites draws with.
  virtual void BeginSpritePass() = 0;
};

class AnnotationSource {
public:
  virtual ~AnnotationSource() {}
  // The annotation primitives of the frame; they draw only while the
  // render option "renderOptions_drawAnnotation" is on.
  virtual void PrepareAnnotations() = 0;
  virtual void DrawAnnotations() = 0;
};

// Each setter returns the previous source.
OverlayNodeSource* GetOverlayNodeSource();
OverlayNodeSource* SetOverlayNodeSource(OverlayNodeSource* source);
SpritePassSource* GetSpritePassSource();
SpritePassSource* SetSpritePassSource(SpritePassSource* source);
AnnotationSource* GetAnnotationSource();
AnnotationSource* SetAnnotationSource(AnnotationSource* source);

// Runs the installed sprite pass set-up, if any.
void BeginSpritePass();
