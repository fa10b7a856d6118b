/*
 * Adds random variation to a particle whose record already holds its base values. Rotation,
 * rotation rate, size, life and position are offset from what is there, while velocity is rebuilt
 * from its length and alpha is replaced. The setters keep angles in degrees as given and in
 * radians for use here.
 */
#include "kernel/assets/particles/affectors/initializers.h"
#include "kernel/assets/particles/particlesysteminstance.h"
#include "kernel/assets/particles/particletype.h"

EntityType* VarianceInitializer::s_type = nullptr;

namespace {

const float kDegreesToRadians = 0.017453292f;

Vector ToRadians(const Vector& degrees) {
  return Vector(degrees.x * kDegreesToRadians, degrees.y * kDegreesToRadians, degrees.z * kDegreesToRadians);
}

}  // namespace

VarianceInitializer::VarianceInitializer(EntityType* type)
    : ParticleInitializer(type),
      m_sizeVariance(0.0f),
      m_alpha(0.0f),
      m_life(0.0f),
      m_speed(0.0f),
      m_spread(0.0f),
      m_useLocalOrientation(false) {}

void VarianceInitializer::SetOrient(const Vector& degrees) {
  m_orientationDegrees = degrees;
  m_orientation = ToRadians(degrees);
}

void VarianceInitializer::SetRotation(const Vector& degrees) {
  m_rotationDegrees = degrees;
  m_rotation = ToRadians(degrees);
}

void VarianceInitializer::InitializeParticle(ParticleType* type, ParticleSystemEmitter* emitter,
                                             ParticleRecord* record, float) {
  ParticleRandom& r = m_random;
  record->rotation[0] += r.Range(-1.0f, 1.0f) * m_orientation.x;
  record->rotation[1] += r.Range(-1.0f, 1.0f) * m_orientation.y;
  record->rotation[2] += r.Range(-1.0f, 1.0f) * m_orientation.z;
  record->rotationRate[0] += r.Range(-1.0f, 1.0f) * m_rotation.x;
  record->rotationRate[1] += r.Range(-1.0f, 1.0f) * m_rotation.y;
  record->rotationRate[2] += r.Range(-1.0f, 1.0f) * m_rotation.z;
  // Only the length of the incoming velocity survives; its direction is rebuilt below from +Y. A
  // particle arriving with zero velocity stays still whatever the spread.
  const float length = ParticleXYZ(record->velocity).Length();

  const float spread = m_spread * kDegreesToRadians;
  // The two tilts are drawn separately, so together they can exceed m_spread: 30 degrees on both
  // axes leans the direction about 41 degrees from +Y.
  const float ax = r.Range(-1.0f, 1.0f) * spread;
  const float az = r.Range(-1.0f, 1.0f) * spread;
  const float sx = Sin(ax * 0.5f), cx = Cos(ax * 0.5f), sz = Sin(az * 0.5f), cz = Cos(az * 0.5f);
  const Quat spreadRotation(cz * sx, -sz * sx, sz * cx, cz * cx);  // Qx(ax) (x) Qz(az)

  // m_speed is a percentage: length 10 with m_speed 20 gives 8 to 12.
  const float speed = length + r.Range(-1.0f, 1.0f) * length * m_speed / 100.0f;
  const Vector w = ParticleRotate(spreadRotation, Vector(0.0f, speed, 0.0f));
  const Quat local = type->GetOrient();
  Vector velocity;
  // Without an emitter, or in local mode, only the type's orientation applies. Otherwise the
  // emitter's applies, preceded by the type's when m_useLocalOrientation is set.
  if (!emitter || type->GetLocalMode()) velocity = ParticleRotate(local, w);
  else if (!m_useLocalOrientation) velocity = ParticleRotate(emitter->GetWorldOrientation(), w);
  else velocity = ParticleRotate(emitter->GetWorldOrientation(), ParticleRotate(local, w));
  record->velocity[0] = velocity.x;
  record->velocity[1] = velocity.y;
  record->velocity[2] = velocity.z;

  record->lifeTotal += r.Range(-1.0f, 1.0f) * m_life;
  // One draw serves both sizes, so width and height change by the same amount.
  const float grow = r.Range(-1.0f, 1.0f) * m_sizeVariance;
  record->sizeX += grow;
  record->sizeY += grow;
  record->alpha = 1.0f - m_alpha * r.Next();

  const float ox = r.Range(-1.0f, 1.0f) * m_position.x;
  const float oy = r.Range(-1.0f, 1.0f) * m_position.y;
  const float oz = r.Range(-1.0f, 1.0f) * m_position.z;
  // Unlike velocity, the offset is turned by the type and then by any emitter, whatever the local
  // mode or m_useLocalOrientation.
  Vector offset = ParticleRotate(local, Vector(ox, oy, oz));
  if (emitter) offset = ParticleRotate(emitter->GetWorldOrientation(), offset);
  record->position[0] += offset.x;
  record->position[1] += offset.y;
  record->position[2] += offset.z;
}
