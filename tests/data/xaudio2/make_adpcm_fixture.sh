#!/bin/sh
# Regenerates the MS-ADPCM fixture and sox's own decode of it (sox 14.4.2).
set -e
cd "$(dirname "$0")"
sox -n -r 22050 -c 1 -b 16 tone.wav synth 0.2 sine 440 sine 1300 vol 0.7
sox tone.wav -e ms-adpcm tone_adpcm.wav
sox tone_adpcm.wav -e signed-integer -b 16 -t raw tone_adpcm_decoded.raw
rm tone.wav
