#pragma once
// The network manager in start-up, the frame and shutdown: made right after
// the network platform through its script type, updated each frame while a
// script has started the network, and deleted before the platform.
class VelmarEngineClass;

// Registered before the platform's steps: at the shared shutdown slot the
// manager goes first.
void RegisterNetworkSteps(VelmarEngineClass& engine);
