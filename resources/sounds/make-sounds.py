#!/usr/bin/env python3
"""Writes Quvo's own page sounds: the short tones the page tools play and page notifications name.

Each name gets its own little figure of notes, so the sounds can be told apart; every file
is a mono 16-bit WAV under half a second. Run from this folder; the WAV files are committed,
so a build never needs Python.
"""
import math
import struct
import wave

RATE = 22050

# name: list of (frequency in Hz, seconds, decay per second); a frequency of 0 is a rest.
FIGURES = {
    # a new message in a chat: two soft rising notes
    "message": [(784, 0.08, 12.0), (1175, 0.16, 9.0)],
    # the user was mentioned: the same rise, a third note on top
    "mention": [(784, 0.07, 12.0), (1175, 0.07, 12.0), (1568, 0.16, 9.0)],
    # a message went out: one short bright blip
    "sent": [(1397, 0.09, 22.0)],
    # a tool finished (export, saved media): a settled falling pair
    "done": [(1047, 0.09, 10.0), (0, 0.02, 0.0), (784, 0.2, 7.0)],
    # a tool failed: two low taps
    "error": [(220, 0.09, 14.0), (0, 0.04, 0.0), (196, 0.14, 10.0)],
}


def tone(freq, seconds, decay):
    n = int(RATE * seconds)
    out = bytearray()
    for i in range(n):
        if freq == 0:
            sample = 0.0
        else:
            t = i / RATE
            attack = min(1.0, i / (RATE * 0.004))
            release = min(1.0, (n - i) / (RATE * 0.006))
            env = attack * release * math.exp(-decay * t)
            sample = 0.42 * env * (math.sin(2 * math.pi * freq * t) + 0.2 * math.sin(6 * math.pi * freq * t))
        out += struct.pack("<h", int(max(-1.0, min(1.0, sample)) * 32767))
    return out


for name, notes in FIGURES.items():
    frames = bytearray()
    for freq, seconds, decay in notes:
        frames += tone(freq, seconds, decay)
    with wave.open(f"{name}.wav", "wb") as w:
        w.setnchannels(1)
        w.setsampwidth(2)
        w.setframerate(RATE)
        w.writeframes(bytes(frames))
