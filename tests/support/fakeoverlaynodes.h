#pragma once
// Stands in for the geometry-effect, lens-flare and annotation nodes until
// those nodes exist. Every call lands in one journal a test reads:
// "PrepareAnnotations", "DrawAnnotations", "Draw <name>" for a node. The
// fake installs itself as both sources for its lifetime.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "kernel/rendering/overlaynodesource.h"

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

class FakeOverlayNodes : public OverlayNodeSource, public AnnotationSource {
public:
  FakeOverlayNodes();
  ~FakeOverlayNodes() override;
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
  AnnotationSource* m_previousAnnotations;
};

