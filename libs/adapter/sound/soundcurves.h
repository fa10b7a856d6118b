#pragma once
// Volume curves of the sound groups and controllers. Controls are linear
// values in [0, 1]; gains are what voices multiply their samples by.

// 0.85 x^2 + 0.15 x, x clamped to [0, 1].
float VolumeCurve(float x);
// The x whose VolumeCurve is y, y clamped to [0, 1].
float InverseVolumeCurve(float y);
// Type 1: VolumeCurve; 2: sqrt; 3: 1 - cos(pi/2 x); any other type: x.
float ControllerVolumeCurve(float x, int type);
// The inverse of ControllerVolumeCurve for the same type, clamped to [0, 1].
float InverseControllerVolumeCurve(float y, int type);
// Linear gain of an attenuation in dB, clamped to [-96, 12] first.
float AttenuationToGain(float dB);
