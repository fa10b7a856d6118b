#pragma once
// The modifiers of the hierarchical path finder that meet the world: can-go
// (straight moves on the navigation meshes, or by the host's ray casts),
// steering (a walking biped that may strafe near its target, or a flyer)
// and accident detection (the entity does not move as it was told).
#include "kernel/ai/wayfind/containers/varlist.h"
#include "kernel/ai/wayfind/hierarchical/hpfmodifier.h"
#include "kernel/ai/wayfind/kernel/points.h"

namespace Nav {

class CAiMeshLayer;

// The radius of a straight move of the entity: half its width, 0.3 m
// without one.
float HpfCanGoRadius(const CEntity* entity);

class CCanGo_AiMesh : public ICanGo {
public:
  CCanGo_AiMesh(CHierarchicalPathFinder* pathFinder, const char* name)
      : ICanGo(pathFinder, name), m_layers(nullptr) {}
  ~CCanGo_AiMesh() override;
  static ICanGo* Create(CHierarchicalPathFinder* pathFinder, const char* name);
  const CCanGoClass* GetClass() const override;
  // Room for as many layers as the node has "Layer" children, then the
  // keys.
  bool Init(const CData* node) override;
  // "Layer" (a layer name): the world's layer manager's layer of that name
  // (any case) joins the list; an unknown name is accepted and left out, a
  // node without a name refused.
  bool ReadParam(const CData* node) override;

  bool CanGo(const CPointWrapper& from, const CPointWrapper& to, CEntity* entity) override;
  // False without meshes; a start outside every mesh goes through
  // CanGoFromOutside.
  bool CanGo(const CPointWrapper& from, const CPointWrapper& to, float radius) override;
  void TraceLine(const CPointWrapper& from, const CPointWrapper& to, CEntity* entity,
                 CPointWrapper& reached) override;
  // Without meshes or from outside them: reached is the start.
  void TraceLine(const CPointWrapper& from, const CPointWrapper& to, float radius, CPointWrapper& reached) override;
  // The meshes back from the destination towards the start, then the
  // host's line test from the start to where that trace stopped.
  virtual bool CanGoFromOutside(const CPointWrapper& from, const CPointWrapper& to, float radius);
  virtual void TraceLineFromOutside(const CPointWrapper& from, const CPointWrapper& to, float radius,
                                    CPointWrapper& reached);

  const CVarList<CAiMeshLayer*>* GetLayers() const { return m_layers; }

private:
  CVarList<CAiMeshLayer*>* m_layers;
};

class CCanGo_RayCast : public ICanGo {
public:
  CCanGo_RayCast(CHierarchicalPathFinder* pathFinder, const char* name) : ICanGo(pathFinder, name) {}
  static ICanGo* Create(CHierarchicalPathFinder* pathFinder, const char* name);
  const CCanGoClass* GetClass() const override;

  bool CanGo(const CPointWrapper& from, const CPointWrapper& to, CEntity* entity) override;
  // The host's line test (flags 2, width 2 r); true without one.
  bool CanGo(const CPointWrapper& from, const CPointWrapper& to, float radius) override;
  void TraceLine(const CPointWrapper& from, const CPointWrapper& to, CEntity* entity,
                 CPointWrapper& reached) override;
  // The host's ray cast writes the hit point into reached; without the
  // callback reached keeps what it held.
  void TraceLine(const CPointWrapper& from, const CPointWrapper& to, float radius, CPointWrapper& reached) override;

  // The process-wide hit normal the ray casts write, and its reset.
  static const CVector& GetHitNormal();
  static void ResetHitNormal();
};

class CSteering_SimpleBiped : public ISteering {
public:
  CSteering_SimpleBiped(CHierarchicalPathFinder* pathFinder, const char* name);
  static ISteering* Create(CHierarchicalPathFinder* pathFinder, const char* name);
  const CSteeringClass* GetClass() const override;
  bool Init(const CData* node) override;
  bool ReadParam(const CData* node) override;
  void Reset() override { m_strafing = false; }
  // Turns toward the target, slowing with the turn; near the target the
  // torso keeps facing away while the body strafes.
  bool Steer(CEntity* entity, float speed, const CPointWrapper& target, float targetSpeed, uint32_t flags,
             CAction& action) override;
  bool SteerEx(CEntity*, float, const CPointWrapper&, float, const CVector&, float, float, uint32_t,
               CAction&) override {
    return false;
  }

  float GetStrafeRadius() const { return m_strafeRadius; }
  float GetStrafeCosine() const { return m_strafeCosine; }
  bool IsStrafing() const { return m_strafing; }

private:
  float m_strafeRadius;
  float m_strafeCosine;
  bool m_strafing;
};

class CSteering_Fly : public ISteering {
public:
  CSteering_Fly(CHierarchicalPathFinder* pathFinder, const char* name) : ISteering(pathFinder, name) {}
  static ISteering* Create(CHierarchicalPathFinder* pathFinder, const char* name);
  const CSteeringClass* GetClass() const override;
  // Straight at the target in 3D: yaw, horizontal and vertical speed.
  bool Steer(CEntity* entity, float speed, const CPointWrapper& target, float targetSpeed, uint32_t flags,
             CAction& action) override;
  bool SteerEx(CEntity*, float, const CPointWrapper&, float, const CVector&, float, float, uint32_t,
               CAction&) override {
    return false;
  }
};

// Compares where the commands since the last check should have taken the
// entity with where it is, and how far it travelled with how far its path
// target lay.
class CDetectAccident_PredictMove : public IDetectAccident {
public:
  CDetectAccident_PredictMove(CHierarchicalPathFinder* pathFinder, const char* name);
  static IDetectAccident* Create(CHierarchicalPathFinder* pathFinder, const char* name);
  const CDetectAccidentClass* GetClass() const override;
  bool Init(const CData* node) override;
  bool ReadParam(const CData* node) override;
  void Reset() override;
  bool DetectAccident() override;
  void RecordMove() override;

  float GetAccidentRatio() const { return m_accidentRatio; }
  const CVector& GetPredictedPosition() const { return m_predicted; }
  float GetPredictedDistance() const { return m_predictedDistance; }
  float GetReferenceDistance() const { return m_referenceDistance; }
  float GetTravelledDistance() const { return m_travelledDistance; }

private:
  // A new reference: the path target as it is now, seen from position.
  void TakeReference(const CVector& position, const CVector& pathTarget);

  float m_accidentRatio;
  CVector m_predicted;
  float m_referenceDistance;
  float m_travelledDistance;
  CVector m_referencePoint;
  CVector m_lastPosition;
  float m_predictedDistance;
};

// a t^2 + b t + c = 0: with a != 0, false for a negative discriminant,
// else root1 = (s - b) / 2a and root2 = (-b - s) / 2a; with a = 0, false
// for b = 0, else both -c / b.
bool SolveQuadratic(float a, float b, float c, float& root1, float& root2);

}  // namespace Nav
