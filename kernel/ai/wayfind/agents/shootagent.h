#pragma once
// Nav::CShootAgent makes its entity fire at a target entity while avoiding
// friendly fire. It keeps the target in range (running to it when beyond
// "GunRange"), checks the line of fire at most every
// "LineOfFireCheckInterval" seconds under the aperiodic task
// "CShootAgent::CanFire" (obstacles, and visible friendly entities whose
// user value has bit 0 set inside the danger cone around the line), and
// when the line is not clear tests side steps to the left and right of the
// entity, one per run of the task "CShootAgent::FindValidSideStep", and
// moves to the first one from which it is. When none is, it waits 1 s
// before choosing again.
//
// States: 0 waiting, 1 shooting, 2 choosing a side step, 3 moving to it,
// 4 approaching the target.
//
// The target is read from "TargetEntity" but Reset (which ends Init)
// forgets it; SetTargetEntity gives it again.
//
// Keys: "DangerousConeAngle" (degrees), "TargetEntity" (entity name),
// "GunRange" (metres), "MaxInaccuracy" (degrees), "LineOfFireCheckInterval"
// (seconds), "SideStepSize" (metres), "NumTestedSideSteps" and
// "MaxHandledAllies" (counts, modulo 256), each refused without value;
// "Speed" (metres per second) and "MaxAcceptableFriendlyFireRisk" (in [0,
// 1]) accepted without value; "_..." ignored.
#include <cstdint>

#include "kernel/ai/wayfind/containers/varlist.h"
#include "kernel/ai/wayfind/entities/brain.h"
#include "kernel/ai/wayfind/kernel/points.h"

namespace Nav {

class CActionRotate;
class CActionShoot;
class CActionSteering;
class CActionTorsoRotate;
class CDistanceEntityInfo;
class CEntityGunPosition;
class CEntityInfoManager;
class CEntityTeamSide;
class CHostilityEntityInfo;
class CPointLockManager;
class CVisibilityEntityInfo;
class IPathFinder;

class CShootAgent : public CAgent {
public:
  enum EState { kWaiting = 0, kShooting = 1, kChoosing = 2, kMovingToSideStep = 3, kApproaching = 4 };

  explicit CShootAgent(CBrain* brain);
  // Deletes the two lists.
  ~CShootAgent() override;
  static CAgent* Create(CBrain* brain);

  bool Init(CData* node) override;
  bool ReadParam(CData* child) override;
  void Reset() override;
  const CAgentClass* GetClass() const override;
  // False without target or with no gun range; refreshes the distance to
  // the target, its visibility and the gun position.
  bool IsValid() override;
  bool Think() override;
  virtual bool HasRequiredServices() { return m_pathFinder && m_entityInfoManager; }
  virtual bool HasRequiredAttributes();
  virtual bool HasRequiredTasks() { return m_canFireTask != -1 && m_sideStepTask != -1; }
  virtual void ClearSideSteps();
  // Fills the ally list from the entities near the line of fire; true.
  virtual bool FindAlliesInLineOfFire();
  // False when the target stands at the entity's position.
  virtual bool ComputeSideStepCandidates();
  // Tests one candidate under its task; true once finished (found or all
  // tested).
  virtual bool FindValidSideStep();
  virtual void StartWaiting();

  // Whether the line of fire in that direction is clear: the target seen
  // and reachable by a line of sight from the gun, and the friendly-fire
  // risk of the listed allies below the acceptable one.
  bool CanFire(const CVector& direction);
  // The same target changes nothing; another one (or none) starts the fight
  // over as after Reset: state 0 with the wait over, side steps cleared,
  // the line of fire due for a check.
  void SetTargetEntity(CEntity* target);
  void SetSpeed(float speed);
  // Stored only within [0, 1].
  void SetMaxAcceptableFriendlyFireRisk(float risk);

  // The entity relations the agent uses: the entity's infos first, then
  // the straight distance, a line of sight, the team sides.
  float DistanceTo(CEntity* other);
  bool IsVisible(CEntity* other);
  bool IsEnemy(CEntity* other);

  int32_t GetState() const { return m_state; }
  bool GetCanFire() const { return m_canFire; }
  bool IsTargetVisible() const { return m_targetVisible; }
  CEntity* GetTargetEntity() const { return m_target; }
  float GetDistanceToTarget() const { return m_targetDistance; }
  const CVector& GetGunPosition() const { return m_gunPosition; }
  const CVector& GetAimDirection() const { return m_aimDirection; }
  float GetAimYaw() const { return m_aimYaw; }
  const CVector& GetMoveDestination() const { return m_moveDestination; }
  const CVector& GetChosenSideStep() const { return m_chosenSideStep; }
  float GetSpeed() const { return m_speed; }
  float GetMaxAcceptableFriendlyFireRisk() const { return m_maxRisk; }
  bool HasTooManyAllies() const { return m_tooManyAllies; }
  const CVarList<CEntity*>* GetAllies() const { return m_allies; }
  const CVarList<CVector>* GetSideStepCandidates() const { return m_candidates; }
  uint8_t GetTestedSideSteps() const { return m_tested; }
  bool HasSideStepCandidates() const { return m_candidatesComputed; }
  bool HasFoundSideStep() const { return m_sideStepFound; }
  float GetNextLineOfFireCheck() const { return m_nextLineOfFireCheck; }
  float GetEndOfWaiting() const { return m_endOfWaiting; }
  float GetSideStepEndTime() const { return m_sideStepEndTime; }
  float GetHalfSize() const { return m_halfSize; }
  float GetDangerousConeAngle() const { return m_coneAngle; }
  float GetGunRange() const { return m_gunRange; }
  float GetMaxInaccuracy() const { return m_maxInaccuracy; }
  float GetLineOfFireCheckInterval() const { return m_checkInterval; }
  float GetSideStepSize() const { return m_sideStepSize; }
  uint8_t GetNumTestedSideSteps() const { return m_numSideSteps; }
  uint8_t GetMaxHandledAllies() const { return m_maxAllies; }

private:
  CShootAgent(const CShootAgent&) = delete;
  CShootAgent& operator=(const CShootAgent&) = delete;

  CEntity* Entity() const;
  void RefreshGunPosition();
  void Aim();
  void UpdateState(float now);
  void CheckLineOfFire(float now);
  void GoChoosing();
  void Act();
  void ActChoosing();
  void ActMovingToSideStep();
  void MoveTo(const CVector& point, bool face);
  void Face();
  void Fire();
  // The line of sight between the two points is blocked (never without
  // the host's callback).
  bool LineBlocked(const CVector& from, CEntity* fromEntity, const CVector& to, CEntity* toEntity);
  // Risk 1 or the overlap of the cone's and the ally's discs.
  float AllyRisk(CEntity* ally, const CVector& direction);
  // A listed ally in the cone from the point, or a lock, or a way the path
  // finder refuses, rules the candidate out.
  bool SideStepRejected(const CVector& candidate);

  int32_t m_state;
  bool m_canFire;
  bool m_targetVisible;
  float m_speed;
  float m_maxRisk;
  bool m_tooManyAllies;
  CEntity* m_target;
  float m_targetDistance;
  CVector m_gunPosition;
  CVector m_aimDirection;
  float m_aimYaw;
  CVector m_moveDestination;
  IPathFinder* m_pathFinder;
  CPointLockManager* m_pointLockManager;
  CEntityInfoManager* m_entityInfoManager;
  CVisibilityEntityInfo* m_visibility;
  CDistanceEntityInfo* m_distance;
  CHostilityEntityInfo* m_hostility;
  CActionRotate* m_rotate;
  CActionSteering* m_steering;
  CActionShoot* m_shoot;
  CActionTorsoRotate* m_torsoRotate;
  CEntityTeamSide* m_teamSide;
  CEntityGunPosition* m_gunAttribute;
  int32_t m_canFireTask;
  int32_t m_sideStepTask;
  float m_checkInterval;
  float m_waitingDuration;
  float m_sideStepTimeLimit;
  float m_nextLineOfFireCheck;
  float m_endOfWaiting;
  float m_sideStepEndTime;
  float m_halfSize;
  float m_coneAngle;
  float m_gunRange;
  float m_maxInaccuracy;
  float m_sideStepSize;
  uint8_t m_numSideSteps;
  uint8_t m_maxAllies;
  CVarList<CEntity*>* m_allies;
  CVarList<CVector>* m_candidates;
  uint8_t m_tested;
  bool m_candidatesComputed;
  bool m_sideStepFound;
  CVector m_chosenSideStep;
};

}  // namespace Nav
