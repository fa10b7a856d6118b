/*
 * Writes the sample's two-track music stream to disk and builds the scene nodes that play it. The
 * disk half renders tones to wave files, loads them back as one stream asset and saves its track
 * data and derived file. The scene half runs in two calls: AddSampleMusicNodes makes the nodes
 * whose ids must come early, and AddSampleMusic later finds them by name, moves them under the
 * level audio and adds the track states and intensity nodes. The asset name joins the halves.
 */
#include "tests/support/samplemusic.h"

#include <sys/stat.h>

#include <string>

#include "kernel/assets/assetmanager.h"
#include "kernel/assets/sound/soundasset.h"
#include "kernel/scenegraph/sound/soundslot.h"
#include "kernel/script/interface/registries.h"
#include "kernel/script/runtime/scriptvalues.h"
#include "libs/adapter/mediastream/mediastream.h"
#include "libs/adapter/mediastream/mediastreamwriter.h"
#include "libs/adapter/memorystreambuffer.h"
#include "libs/adapter/nativestreamwriter.h"
#include "tests/support/memoryaudiosource.h"
#include "tests/support/samplenodemaker.h"
#include "tests/support/wavewriter.h"

// Must match the wave WriteSampleMusic writes for track 0: the target folder, "/data", then this
// path.
const char* const kSampleMusicPath = "/sounds/music_track0.wav";
const char* const kSampleMusicDataPath = "/derived_pc/sounds/music.chunks";

namespace {

// A track state's switch of one track: now (cue 0) or at the next cue
// point whatever its name (cue 1).
struct TrackSwitch {
  int32_t track;
  float volume;
  int32_t cue;
};

// A track state under the set-up with a track control per switch.
Node* AddTrackState(SampleNodeMaker& maker, const char* name, Node* setup, const TrackSwitch (&switches)[2]) {
  // One failure stops the rest: ok turns false, later controls are not made, and
  // SetSampleScriptProperty returns false for their null node. Nodes already made stay under the
  // set-up.
  Node* state = maker.Make("MusicTrigger(Node)", name, setup);
  bool ok = state != nullptr;
  for (const TrackSwitch& change : switches) {
    const std::string control = "track " + std::to_string(change.track);
    Node* node = ok ? maker.Make("MusicTrackCtrl(Node)", control.c_str(), state) : nullptr;
    // The template picks the cell format from the argument's type, so volume and fade_time must
    // stay floats and the track index and cue integers.
    ok = SetSampleScriptProperty(node, "track_index", change.track) && SetSampleScriptProperty(node, "volume", change.volume) &&
         SetSampleScriptProperty(node, "fade_time", 0.0f) && SetSampleScriptProperty(node, "change_on_cue", change.cue);
  }
  return ok ? state : nullptr;
}

// The set-up's states and its settings; "Fight", null when a node cannot
// be made or set.
Node* AddMusicStates(SampleNodeMaker& maker, Node* setup, Node* stream) {
  Node* calm = AddTrackState(maker, "Calm", setup, {{0, 1.0f, 0}, {1, 0.0f, 0}});
  Node* fight = calm ? AddTrackState(maker, "Fight", setup, {{0, 0.0f, 1}, {1, 1.0f, 1}}) : nullptr;
  const bool ok = fight && SetSampleScriptProperty(setup, "m_tStartOnSceneStart", true) &&
                  SetSampleScriptProperty(setup, "m_edefaultmusictrackstate", EntityRef(calm)) &&
                  SetSampleScriptProperty(setup, "m_eStreamSoundSlot", EntityRef(stream));
  return ok ? fight : nullptr;
}

// The fight's music: the intensity controller watching the heroes'
// faction, and under the set-up its intensity container with one
// definition whose first level (any fight) is "Fight".
bool AddFightIntensity(SampleNodeMaker& maker, Node* audio, Node* setup, Node* fight) {
  // Each node is made only if the one before it was. A null reaches the property calls below,
  // which return false for it, so no separate checks are needed.
  Node* control = maker.Make("MusicIntensityCtrl(Node)", "music intensity", audio);
  Node* container = control ? maker.Make("MusicIntensityContainer(Node)", "music intensity container", setup) : nullptr;
  Node* definition = container ? maker.Make("MusicIntensityDefinition(Node)", "fight intensity", container) : nullptr;
  return SetSampleScriptProperty(control, "m_iWatchedFaction", kSampleMusicWatchedFaction) &&
         SetSampleScriptProperty(definition, "_eMusicIntensityLevel01", EntityRef(fight)) &&
         SetSampleScriptProperty(container, "m_edefaultintensitydefinition", EntityRef(definition)) &&
         SetSampleScriptProperty(setup, "m_eMusicIntensityContainer", EntityRef(container));
}

}  // namespace

bool WriteSampleMusic(const std::string& folder) {
  AssetManager* manager = AssetManager::GetInstance();
  if (!manager || !MediaStreamAsset::s_type || !MediaStreamManager::Get()) return false;
  // Makes one level only, so folder/data must exist already; a sounds folder left by an earlier
  // run is simply reused.
  mkdir((folder + "/data/sounds").c_str(), 0755);
  // Both cue offsets, 33075 and 88200, fall inside the track's 3 x 44100 = 132300 frames.
  const std::vector<SoundCueWrite> cues(kSampleMusicCues, kSampleMusicCues + kSampleMusicCueCount);
  // Both waves must be on disk before LoadSource below, which has to yield two tracks.
  for (int track = 0; track < 2; ++track)
    WriteWaveFile(folder + "/data/sounds/music_track" + std::to_string(track) + ".wav",
                  MakeTone(kSampleMusicHz[track], kSampleMusicRate, kSampleMusicFrames, kSampleMusicAmplitude), 1,
                  kSampleMusicRate, track == 0 ? cues : std::vector<SoundCueWrite>());
  MediaStreamAsset* music = static_cast<MediaStreamAsset*>(MediaStreamAsset::s_type->CreateAsset(nullptr));
  if (!music) return false;
  music->SetName(kSampleMusicPath);
  music->Set3d(false);  // background music: not placed in the world
  music->SetLooping(true);
  // Holds no data: the asset's name, set above, is what leads to the source.
  MemoryStreamBuffer unused;
  bool ok = music->LoadSource(unused) && music->GetStream() && music->GetStream()->GetTrackCount() == 2 &&
            WriteMediaStreamDataFile(music->GetStream(), kSampleMusicDataPath);
  ok = ok && manager->WriteDerived(music, PLATFORM_PC);
  // Reached on success and failure alike, since this function owns the asset once it is created.
  DeleteEntity(music);
  return ok;
}

bool AddSampleMusicNodes(SampleNodeMaker& maker, Node* scene) {
  Node* system = scene ? scene->FindByName("sound system") : nullptr;
  // Parented to the scene for now, because AddSampleMusic moves it once the level audio exists.
  Node* setup = system ? maker.Make("MusicSetup(Node)", "music setup", scene) : nullptr;
  SoundSlot* stream = setup ? CastToSoundSlot(maker.Make("MusicStreamSlot(SoundSlot)", "music stream", setup)) : nullptr;
  if (!stream) return false;
  stream->SetStreamingSoundName(kSampleMusicPath);
  // && runs left to right, which fixes the id order: with n the maker's next id, set-up, stream
  // slot, player and stems take n to n+3.
  return maker.Make("MusicPlayer(SoundStreamPlayer)", "music player", system) &&
         maker.Make("SoundGroup", "music stems", scene);
}

bool AddSampleMusic(SampleNodeMaker& maker, Node* scene) {
  Node* audio = scene ? scene->FindByName("level audio") : nullptr;
  Node* musicGroup = audio ? audio->FindByName("MusicGroup") : nullptr;
  Node* setup = scene ? scene->FindByName("music setup") : nullptr;
  Node* stream = setup ? setup->FindByName("music stream") : nullptr;
  Node* stems = scene ? scene->FindByName("music stems") : nullptr;
  // Tested before anything moves, so a missing node leaves the scene unchanged. A null audio or
  // setup also shows here, as musicGroup or stream is then null.
  if (!musicGroup || !stream || !stems) return false;
  // The stream slot moves along as the set-up's child.
  setup->SetParent(audio);
  stems->SetParent(musicGroup);
  Node* fight = AddMusicStates(maker, setup, stream);
  return fight && AddFightIntensity(maker, audio, setup, fight);
}
