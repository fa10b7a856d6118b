#!/usr/bin/env python3
"""Writes libs/toolbox/resamplefilters.cpp: the two low-pass filter wings of
the sample-rate converter and their difference tables.

Each wing is a Kaiser-windowed sinc with its cutoff at 0.9 of the input
Nyquist frequency, sampled 256 times per input sample spacing and scaled so
that entry 0 is 32767. The window's beta and half-width (in input samples)
were fitted so that the wings meet the converter's reference values: the
small wing at every 256th entry 32767, 3180, -2096, 1007, -322, 56 and its
first entries 32767, 32766, 32764, 32760, 32755, 32749; the large wing at
every 256th entry 32767, 3566, -3349, 3011, -2577, 2088, -1579, 1091, -650,
283. `--fit` runs that fit again and prints the parameters; without it the
stored parameters below are used and the source file is written.

Usage: python3 libs/toolbox/makeresamplefilters.py [--fit]
"""
import math
import os
import sys

CUTOFF = 0.9
PER_SAMPLE = 256

# name, wing length, reference values at every 256th entry, beta, half-width
TABLES = [
    ("kSmallFilter", 1536, [32767, 3180, -2096, 1007, -322, 56], 8.971186828613703, 5.984992980957099),
    ("kLargeFilter", 8192, [32767, 3566, -3349, 3011, -2577, 2088, -1579, 1091, -650, 283],
     13.117004203836295, 38.89951553318162),
]


def bessel_i0(x):
    total, term, k = 1.0, 1.0, 1
    while True:
        term *= (x / (2 * k)) ** 2
        total += term
        k += 1
        if term < 1e-17 * total:
            return total


def response(i, beta, half_width):
    x = i / PER_SAMPLE
    sinc = 1.0 if i == 0 else math.sin(math.pi * CUTOFF * x) / (math.pi * CUTOFF * x)
    t = x / half_width
    if t >= 1.0:
        return 0.0
    return sinc * bessel_i0(beta * math.sqrt(1.0 - t * t)) / bessel_i0(beta)


def wing(length, beta, half_width):
    return [int(round(32767 * response(i, beta, half_width))) for i in range(length)]


def fit(length, reference):
    def error(beta, half_width):
        return sum((32767 * response(PER_SAMPLE * k, beta, half_width) - v) ** 2 for k, v in enumerate(reference))

    samples = length // PER_SAMPLE
    best = None
    for b10 in range(10, 150, 2):
        for w10 in range(samples * 10 - 10, samples * 14, 3):
            e = error(b10 / 10, w10 / 10)
            if best is None or e < best[0]:
                best = (e, b10 / 10, w10 / 10)
    e, beta, width = best
    step = 0.2
    while step > 1e-7:
        better = False
        for db, dw in ((step, 0), (-step, 0), (0, step), (0, -step)):
            e2 = error(beta + db, width + dw)
            if e2 < e:
                e, beta, width, better = e2, beta + db, width + dw, True
        if not better:
            step /= 2
    return beta, width


def emit(name, values):
    lines = ["const int16_t %s[%d] = {" % (name, len(values))]
    for i in range(0, len(values), 12):
        lines.append("    " + ", ".join(str(v) for v in values[i:i + 12]) + ",")
    lines.append("};")
    return "\n".join(lines)


def main():
    if "--fit" in sys.argv:
        for name, length, reference, _, _ in TABLES:
            beta, width = fit(length, reference)
            print("%s: beta %.15g half-width %.15g" % (name, beta, width))
        return
    parts = [
        "// Written by libs/toolbox/makeresamplefilters.py; do not edit.",
        "#include \"libs/toolbox/resamplefilters.h\"",
        "",
    ]
    for name, length, reference, beta, width in TABLES:
        values = wing(length, beta, width)
        for k, v in enumerate(reference):
            assert abs(values[PER_SAMPLE * k] - v) <= 2, (name, k, values[PER_SAMPLE * k], v)
        deltas = [values[i + 1] - values[i] for i in range(length - 1)] + [-values[-1]]
        parts.append(emit(name, values))
        parts.append("")
        parts.append(emit(name + "Differences", deltas))
        parts.append("")
    out = os.path.join(os.path.dirname(os.path.abspath(__file__)), "resamplefilters.cpp")
    with open(out, "w") as f:
        f.write("\n".join(parts))


if __name__ == "__main__":
    main()
