#pragma once
// The render instances of a pivot node, as the node sees them: the model
// classes build a set and hand it to the node, which owns it from then on,
// forwards queries to it and deletes it with itself.
class Entity;
class RayCast;

class RenderInstanceSet {
public:
  virtual ~RenderInstanceSet() {}
  virtual int GetCount() const = 0;
  // index is within [0, GetCount()).
  virtual Entity* GetTextureSheet(int index) const = 0;
  virtual void SetTextureSheet(int index, Entity* sheet) = 0;
  // Tests every instance the query may hit against it.
  virtual void Submit(RayCast& query, bool force) = 0;
};
