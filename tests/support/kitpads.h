#pragma once
// The written InputCtrl over the kit's input devices, for the tests of the
// modules that ask it about buttons: virtual XInput pads in slots 0 and 1
// whose buttons the test holds, the control's device folder (where it makes
// its gamepad nodes), the default gamepad map with the bindings the test
// adds (logical button <- pad button) and the written settings state that
// keeps the custom tables made from them (its own, or one the test made and
// initialised). On a console platform player 0 takes pad 0 and player 1
// pad 1; on PC player 0 takes pad 0.
//
// Before kit.Start(): Prepare(kit). After it: construct, Bind, Start();
// then, each frame, Poll() before the kit's step, so that a button held
// since the last poll is "pressed" in that frame only.
#include <cstdint>
#include <vector>

class Entity;
class GameModuleKit;

class KitPads {
public:
  static const int32_t kPlatformPC = 1;
  static const int32_t kPlatformX360 = 2;

  static void Prepare(GameModuleKit& kit);
  // settings: a written settings state the test initialised itself (null:
  // the pads' own, initialised by Start).
  explicit KitPads(GameModuleKit& kit, Entity* settings = nullptr);
  ~KitPads();
  KitPads(const KitPads&) = delete;
  KitPads& operator=(const KitPads&) = delete;

  void Bind(int32_t logical, int32_t padButton);
  // Initialises the settings (its own), the map and its bindings, and the
  // control on the platform (the Xbox 360 unless given; published in
  // InputLib), then runs the control's first two frames (discovery and
  // assignment) of frameSeconds each. False when player 0 did not take pad
  // 0, or on a console player 1 pad 1.
  bool Start(float frameSeconds, int32_t platform = kPlatformX360);
  // The pad's buttons (XINPUT_GAMEPAD_* bits), read at the next Poll.
  void Hold(int slot, uint16_t buttons);
  // The platform's controllers read their pads.
  void Poll();
  Entity* Control() const { return m_input; }

private:
  GameModuleKit& m_kit;
  Entity* m_rig = nullptr;
  Entity* m_padMap = nullptr;
  Entity* m_settings = nullptr;
  bool m_ownSettings = true;
  Entity* m_input = nullptr;
  std::vector<Entity*> m_bindings;
  uint32_t m_frame = 0;
};
