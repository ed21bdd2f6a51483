#!/usr/bin/env python3
# This file is part of Ostrel. Copyright (C) 2026 The Ostrel developers.
# SPDX-License-Identifier: GPL-3.0-or-later
"""Synthesises the program's event sounds as 16-bit mono WAV files.

Each sound is a few soft bell-like notes: a sine with two quiet overtones under a fast
attack and an exponential decay, so that none of them clicks or grates when heard often.
"""
import math
import os
import struct
import sys
import wave

RATE = 22050


def note(freq, start, length, level=0.5, decay=6.0):
    """(start seconds, samples) of one bell note."""
    n = int(length * RATE)
    out = []
    for i in range(n):
        t = i / RATE
        attack = min(1.0, t / 0.006)
        env = attack * math.exp(-decay * t)
        s = (math.sin(2 * math.pi * freq * t)
             + 0.25 * math.sin(2 * math.pi * 2 * freq * t)
             + 0.08 * math.sin(2 * math.pi * 3 * freq * t))
        out.append(level * env * s / 1.33)
    return start, out


def mix(notes, tail=0.05):
    end = max(start + len(samples) / RATE for start, samples in notes) + tail
    buf = [0.0] * int(end * RATE)
    for start, samples in notes:
        offset = int(start * RATE)
        for i, v in enumerate(samples):
            buf[offset + i] += v
    # Fade the last few milliseconds to silence.
    fade = int(0.01 * RATE)
    for i in range(fade):
        buf[-1 - i] *= i / fade
    return buf


C5, E5, G5, A5, C6, E6, A6 = 523.25, 659.25, 783.99, 880.0, 1046.5, 1318.5, 1760.0

SOUNDS = {
    # A friend arrives: a rising fifth.
    "login": [note(C5, 0.0, 0.35), note(G5, 0.12, 0.45)],
    # A friend leaves: the same fifth falling, softer.
    "logout": [note(G5, 0.0, 0.35, 0.4), note(C5, 0.12, 0.45, 0.4)],
    # A message arrives: two quick high drops.
    "receive": [note(E6, 0.0, 0.18, 0.4, 12.0), note(C6, 0.09, 0.3, 0.4, 10.0)],
    # A message leaves: one short tick.
    "send": [note(A5, 0.0, 0.15, 0.35, 18.0)],
    # Attention: three rising notes.
    "alert": [note(A5, 0.0, 0.3), note(E6, 0.1, 0.3), note(A6, 0.2, 0.5)],
}


def write(path, samples):
    with wave.open(path, "wb") as w:
        w.setnchannels(1)
        w.setsampwidth(2)
        w.setframerate(RATE)
        w.writeframes(b"".join(
            struct.pack("<h", max(-32767, min(32767, int(v * 32767)))) for v in samples))


def main():
    folder = sys.argv[1]
    os.makedirs(folder, exist_ok=True)
    for name, notes in SOUNDS.items():
        write(os.path.join(folder, name + ".wav"), mix(notes))


if __name__ == "__main__":
    main()
