#pragma once
// Nodes that organise a scene or hold data for other nodes: Folder (groups
// nodes, no transform: pivot nodes below it take the folder's nearest pivot
// ancestor as transform parent), Group (a pivot node without additions),
// TextSlot (a text resource and a current piece index) and SnapGrid (the
// editor's snap-grid settings). None has per-frame work.
#include <cstdint>

#include "kernel/scenegraph/pivotnode.h"
#include "libs/toolbox/str.h"

class TextResource;

class Folder : public Node {
public:
  explicit Folder(EntityType* type) : Node(type) {}
  int32_t GetSize() const override { return static_cast<int32_t>(sizeof(Folder)); }
  static EntityType* s_type;
};

class Group : public PivotNode {
public:
  explicit Group(EntityType* type) : PivotNode(type) {}
  int32_t GetSize() const override { return static_cast<int32_t>(sizeof(Group)); }
  static EntityType* s_type;
};

class TextSlot : public Node {
public:
  // Wide texts handed to text boxes are cut to this many characters.
  static const int kMaxWideText = 1024;

  explicit TextSlot(EntityType* type) : Node(type), m_currentIndex(0), m_textRes(nullptr) {}
  ~TextSlot() override;
  int32_t GetSize() const override { return static_cast<int32_t>(sizeof(TextSlot)); }

  // "" or null empties the reference.
  void SetTextRes(const char* name);
  const char* GetTextRes() const;
  TextResource* GetTextResource() const { return m_textRes; }
  int GetCurrentIndex() const { return m_currentIndex; }
  void SetCurrentIndex(int index);
  int GetNumOfTextPieces() const;
  // The returned text lives until the next call of either getter.
  const char* GetCurrentTextStringIdentifierASCII();
  const char* GetCurrentTextContentASCII();
  // Into out (kMaxWideText + 1 characters); empty without a resource.
  void GetCurrentTextWide(uint16_t* out) const { GetTextWide(m_currentIndex, out); }
  void GetTextWide(int index, uint16_t* out) const;
  // One log line per piece.
  void Dump() const;

  static EntityType* s_type;

private:
  int ClampIndex(int index) const;
  bool HasPiece(int index) const;

  Str m_textCache;
  int32_t m_currentIndex;
  TextResource* m_textRes;
};

class SnapGrid : public PivotNode {
public:
  explicit SnapGrid(EntityType* type)
      : PivotNode(type), m_gridSize(10), m_gridCellSizeIndex(5), m_gridColor(1.0f, 1.0f, 1.0f, 1.0f) {}
  int32_t GetSize() const override { return static_cast<int32_t>(sizeof(SnapGrid)); }

  int GetGridSize() const { return m_gridSize; }
  // Clamped to 10-100 and rounded up to a multiple of 10.
  void SetGridSize(int size);
  int GetGridCellSizeIndex() const { return m_gridCellSizeIndex; }
  void SetGridCellSizeIndex(int index) { m_gridCellSizeIndex = index; }
  Vector4 GetGridColor() const { return m_gridColor; }
  // Alpha is always 1.
  void SetGridColorAsVector(const Vector& color) { m_gridColor = Vector4(color, 1.0f); }

  static EntityType* s_type;

private:
  int32_t m_gridSize;
  int32_t m_gridCellSizeIndex;
  Vector4 m_gridColor;
};

class Wind : public PivotNode {
public:
  explicit Wind(EntityType* type) : PivotNode(type) {}
  int32_t GetSize() const override { return static_cast<int32_t>(sizeof(Wind)); }

  float m_windSpeed = 1.0f;
  float m_windFlux = 0.5f;
  float m_windFrenzy = 0.5f;
  float m_frenzyAngle = 180.0f;  // degrees
  float m_variationSpeed = 0.5f;

  static EntityType* s_type;
};

EntityType* RegisterOrganisingNodeTypes();
void UnregisterOrganisingNodeTypes();
