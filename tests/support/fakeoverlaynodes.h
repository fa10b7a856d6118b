#pragma once
// Stands in for the geometry-effect, lens-flare and annotation nodes, the
// sprite pass set-up and the sprites' own drawing until those nodes exist.
// Every call lands in one journal a test reads: "BeginSpritePass",
// "PrepareAnnotations", "DrawAnnotations", "Draw <name>" for a node or a
// sprite. The fake installs itself as all three sources for its lifetime.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "kernel/rendering/overlaynodesource.h"
#include "kernel/scenegraph/sprite.h"

typedef std::vector<std::string> OverlayJournal;

class FakeOverlayNode : public OverlayNode {
public:
  FakeOverlayNode(OverlayJournal* journal, const std::string& name, const Vector4& sphere)
      : sphere(sphere), m_journal(journal), m_name(name) {}
  bool IsEnabled() const override { return enabled; }
  bool IsVisible() const override { return visible; }
  Vector4 GetSphere() const override { return sphere; }
  void Draw() override { m_journal->push_back("Draw " + m_name); }

  bool enabled = true;
  bool visible = true;
  Vector4 sphere;

private:
  OverlayJournal* m_journal;
  std::string m_name;
};

class FakeOverlayNodes : public OverlayNodeSource, public SpritePassSource, public AnnotationSource {
public:
  FakeOverlayNodes();
  ~FakeOverlayNodes() override;
  void BeginSpritePass() override;
  void CollectGeometryEffects(vec<OverlayNode*>& out) override;
  void CollectLensFlares(vec<OverlayNode*>& out) override;
  void PrepareAnnotations() override { journal.push_back("PrepareAnnotations"); }
  void DrawAnnotations() override { journal.push_back("DrawAnnotations"); }

  FakeOverlayNode& AddGeometryEffect(const std::string& name);
  FakeOverlayNode& AddLensFlare(const std::string& name, const Vector4& sphere);

  OverlayJournal journal;
  std::vector<std::unique_ptr<FakeOverlayNode>> geometryEffects;
  std::vector<std::unique_ptr<FakeOverlayNode>> lensFlares;

private:
  OverlayNodeSource* m_previous;
  SpritePassSource* m_previousSpritePass;
  AnnotationSource* m_previousAnnotations;
};

// A sprite of the registry that notes its draws in a journal; with a colour
// (alpha above 0) a 2D sprite also fills its screen rectangle with it
// through the fixed-function shaders, unblended, without depth test.
class FakeSprite : public Sprite {
public:
  FakeSprite(OverlayJournal* journal, const std::string& name);
  void Draw() override;

  float colour[4] = {0, 0, 0, 0};
  float rect[4] = {0, 0, 0, 0};  // x, y, width, height in pixels

private:
  OverlayJournal* m_journal;
  std::string m_name;
};
