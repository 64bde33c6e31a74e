#!/usr/bin/env python3
"""Writes the short notification tones that stand in for the named system sounds.

Each name gets its own pitch, length and envelope, so the sounds can be told apart.
Run from this folder; the WAV files are committed, so a build never needs Python.
"""
import math
import struct
import wave

RATE = 22050

# name: (frequencies in Hz played one after another, seconds per note, decay per second)
TONES = {
    "Basso": ([110, 98], 0.18, 6.0),
    "Blow": ([330], 0.35, 4.0),
    "Bottle": ([523, 659], 0.10, 14.0),
    "Frog": ([196, 262, 196], 0.07, 10.0),
    "Funk": ([147, 220], 0.12, 9.0),
    "Glass": ([1568], 0.40, 7.0),
    "Hero": ([523, 659, 784], 0.09, 8.0),
    "Morse": ([880, 880, 880], 0.05, 2.0),
    "Ping": ([1319], 0.30, 9.0),
    "Pop": ([740], 0.06, 30.0),
    "Purr": ([175, 185], 0.16, 5.0),
    "Sosumi": ([988, 784], 0.11, 10.0),
    "Submarine": ([262], 0.45, 3.0),
    "Tink": ([2093], 0.12, 25.0),
}

for name, (freqs, note, decay) in TONES.items():
    frames = bytearray()
    for f in freqs:
        n = int(RATE * note)
        for i in range(n):
            t = i / RATE
            attack = min(1.0, i / (RATE * 0.004))
            env = attack * math.exp(-decay * t)
            sample = 0.45 * env * (math.sin(2 * math.pi * f * t) + 0.25 * math.sin(4 * math.pi * f * t))
            frames += struct.pack("<h", int(max(-1.0, min(1.0, sample)) * 32767))
    with wave.open(f"{name}.wav", "wb") as w:
        w.setnchannels(1)
        w.setsampwidth(2)
        w.setframerate(RATE)
        w.writeframes(bytes(frames))
