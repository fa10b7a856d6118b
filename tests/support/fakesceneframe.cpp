/*
 * Feeds the scene controllable clocks and replaces its frame services with ones that write to a
 * journal. The journal belongs to the caller and must outlive the fakes, which hold only a pointer
 * to it. Service fakes restore their predecessor when destroyed, so nested ones must end in
 * reverse order.
 */
#include "tests/support/fakesceneframe.h"

#include "kernel/scenegraph/frameclock.h"
#include "kernel/script/entity/entity.h"

uint64_t FakeSceneClocks::s_ms = 0;
int64_t FakeSceneClocks::s_counter = 0;
int64_t FakeSceneClocks::s_counterStep = 0;

namespace {
uint64_t ReadMs() { return FakeSceneClocks::s_ms; }
int64_t ReadCounter() {
  // The value before the step is returned: from 0 with a step of 5, successive readings give 0, 5
  // and 10.
  const int64_t now = FakeSceneClocks::s_counter;
  FakeSceneClocks::s_counter += FakeSceneClocks::s_counterStep;
  return now;
}
}  // namespace

FakeSceneClocks::FakeSceneClocks() {
  // The clock values are static, so each new instance resets what an earlier test left behind.
  s_ms = 1000;
  s_counter = 0;
  s_counterStep = 0;
  SetSceneClocks(ReadMs, ReadCounter, kFrequency);
}

// No earlier clocks are kept to restore, so instances should not overlap.
FakeSceneClocks::~FakeSceneClocks() { SetSceneClocks(nullptr, nullptr, 0); }

FakeScenePhysics::FakeScenePhysics(FrameJournal* journal) : m_journal(journal), m_previous(SetScenePhysics(this)) {}
FakeScenePhysics::~FakeScenePhysics() { SetScenePhysics(m_previous); }

FakeSceneParticles::FakeSceneParticles(FrameJournal* journal)
    : m_journal(journal), m_previous(SetSceneParticles(this)) {}
FakeSceneParticles::~FakeSceneParticles() { SetSceneParticles(m_previous); }

void FakeSceneParticles::CollectRenderCameras(const vec<Entity*>& cameras) {
  m_journal->push_back("particles:Cameras");
  // The list is copied, so a later change to the caller's vector does not alter the record.
  m_cameraLists.emplace_back(cameras.begin(), cameras.end());
}

FakeSceneMovie::FakeSceneMovie(FrameJournal* journal) : m_journal(journal), m_previous(SetSceneMovie(this)) {}
FakeSceneMovie::~FakeSceneMovie() { SetSceneMovie(m_previous); }

FakeSceneInput::FakeSceneInput(FrameJournal* journal) : m_journal(journal), m_previous(SetSceneInput(this)) {}
FakeSceneInput::~FakeSceneInput() { SetSceneInput(m_previous); }

FakeSceneAnimatedAssets::FakeSceneAnimatedAssets(FrameJournal* journal)
    : m_journal(journal), m_previous(SetSceneAnimatedAssets(this)) {}
FakeSceneAnimatedAssets::~FakeSceneAnimatedAssets() { SetSceneAnimatedAssets(m_previous); }

FakeSceneRenderPasses::FakeSceneRenderPasses(FrameJournal* journal)
    : m_journal(journal), m_previous(SetSceneRenderPasses(this)) {}
FakeSceneRenderPasses::~FakeSceneRenderPasses() { SetSceneRenderPasses(m_previous); }

void FakeSceneRenderPasses::PostProcessMovie(Entity* camera) {
  m_journal->push_back("render:PostProcessMovie");
  m_postProcessedCameras.push_back(camera);
}

void FakeSceneRenderPasses::SetCurrentCamera(Entity* camera, int index) {
  // The index goes into the journal text, such as "render:Camera 2", while the entity goes into
  // m_currentCameras in the same call order.
  m_journal->push_back("render:Camera " + std::to_string(index));
  m_currentCameras.push_back(camera);
}
