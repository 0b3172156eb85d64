#!/usr/bin/env python3
"""Synthesises the game's placeholder sounds into assets/sounds/ as 16-bit mono
WAV files at 22050 Hz.

The output is reproducible byte for byte: noise comes from a seeded integer
generator and the signal path uses only +, -, * and / (no libm calls), which
IEEE doubles compute identically everywhere.

usage: gen_sounds.py [--out DIR]   write the sounds (default: assets/sounds)
       gen_sounds.py --check       compare the committed files with a fresh run

To add a sound, write a function returning a list of floats and add it to
SOUNDS; run the script and commit the new file with it.
"""
import argparse
import os
import struct
import sys

RATE = 22050
MASK = 0xFFFFFFFF


class Rng:
    """xorshift32: the same numbers on every machine and Python version."""

    def __init__(self, seed):
        self.state = (seed * 2654435761) & MASK or 1

    def next(self):
        x = self.state
        x ^= (x << 13) & MASK
        x ^= x >> 17
        x ^= (x << 5) & MASK
        self.state = x
        return x

    def uniform(self, lo=-1.0, hi=1.0):
        return lo + (hi - lo) * (self.next() / 4294967296.0)


# ---- primitives (basic arithmetic only) ----

def sin_turns(p):
    """sin(2*pi*p) to about 0.1 %, from a refined parabola."""
    x = p - int(p)
    if x < 0:
        x += 1.0
    if x >= 0.5:
        x -= 1.0
    y = 8.0 * x - 16.0 * x * abs(x)
    return 0.225 * (y * abs(y) - y) + y


def cos_turns(p):
    return sin_turns(p + 0.25)


def samples(seconds):
    return int(seconds * RATE)


def silence(seconds):
    return [0.0] * samples(seconds)


def noise(rng, n):
    return [rng.uniform() for _ in range(n)]


def decay_factor(tau):
    """Per-sample factor that falls to about 1/e after tau seconds."""
    return 1.0 - 1.0 / (tau * RATE)


def envelope(n, attack, tau):
    """Linear attack, then exponential decay."""
    out = []
    a = max(1, samples(attack))
    level = 1.0
    d = decay_factor(tau)
    for i in range(n):
        if i < a:
            out.append((i + 1) / a)
        else:
            level *= d
            out.append(level)
    return out


def mul(a, b):
    return [x * y for x, y in zip(a, b)]


def add_into(dest, src, at=0, gain=1.0):
    for i, v in enumerate(src):
        j = at + i
        if j >= len(dest):
            break
        dest[j] += v * gain


def one_pole(cutoff):
    w = 6.283185307179586 * cutoff / RATE
    return w / (1.0 + w)


def lowpass(signal, cutoff, passes=1):
    a = one_pole(cutoff)
    for _ in range(passes):
        y = 0.0
        out = []
        for x in signal:
            y += a * (x - y)
            out.append(y)
        signal = out
    return signal


def highpass(signal, cutoff):
    low = lowpass(signal, cutoff)
    return [x - y for x, y in zip(signal, low)]


def resonate(excitation, modes):
    """A bank of two-pole resonators (frequency Hz, decay seconds, gain)."""
    out = [0.0] * len(excitation)
    for freq, tau, gain in modes:
        r = decay_factor(tau)
        a1 = 2.0 * r * cos_turns(freq / RATE)
        a2 = r * r
        g = gain * (1.0 - r) * 40.0
        y1 = y2 = 0.0
        for i, x in enumerate(excitation):
            y = a1 * y1 - a2 * y2 + x * g
            out[i] += y
            y2, y1 = y1, y
    return out


def burst(rng, seconds, attack, tau, cutoff=None):
    """A short noise burst, optionally low-passed."""
    n = samples(seconds)
    b = mul(noise(rng, n), envelope(n, attack, tau))
    return lowpass(b, cutoff) if cutoff else b


def debris(rng, length, count, spread, modes, jitter, grain_gain=0.5, falloff=0.6):
    """Pieces landing: `count` small grains over `spread` seconds, each ringing
    the resonator bank detuned by up to `jitter`, quieter as time goes on."""
    out = [0.0] * samples(length)
    for k in range(count):
        u = rng.uniform(0.0, 1.0)
        t = spread * u * u  # most pieces land early
        detune = 1.0 + jitter * rng.uniform()
        grain = burst(rng, 0.004 + 0.004 * rng.uniform(0.0, 1.0), 0.0005, 0.002)
        pad = grain + [0.0] * samples(0.25)
        rung = resonate(pad, [(f * detune, tau, g) for f, tau, g in modes])
        level = grain_gain * rng.uniform(0.3, 1.0) * (1.0 - falloff * t / max(spread, 1e-9))
        add_into(out, rung, samples(t), level)
    return out


def finish(signal, peak=0.9):
    """DC removal, a short fade at the end, normalisation to `peak`."""
    signal = highpass(signal, 30.0)
    fade = min(len(signal), samples(0.01))
    for i in range(fade):
        signal[len(signal) - fade + i] *= (fade - i) / fade
    top = max(abs(v) for v in signal) or 1.0
    return [v * peak / top for v in signal]


# ---- the sounds ----

def impact_concrete(rng):
    n = samples(0.2)
    out = [0.0] * n
    add_into(out, burst(rng, 0.2, 0.0005, 0.015, 3000))
    add_into(out, resonate(burst(rng, 0.2, 0.0005, 0.004), [(180, 0.04, 1.0), (420, 0.03, 0.6)]))
    add_into(out, debris(rng, 0.2, 4, 0.08, [(900, 0.02, 1), (1600, 0.015, 0.6)], 0.2, 0.2))
    return finish(out)


def impact_metal(rng):
    hit = burst(rng, 0.25, 0.0003, 0.002)
    out = resonate(hit, [(820, 0.15, 1.0), (1370, 0.12, 0.7), (2210, 0.1, 0.5), (3090, 0.08, 0.35)])
    add_into(out, burst(rng, 0.25, 0.0003, 0.004, 6000), 0, 0.3)
    return finish(out)


def impact_wood(rng):
    hit = burst(rng, 0.18, 0.0005, 0.003)
    out = resonate(hit, [(240, 0.05, 1.0), (510, 0.03, 0.7), (890, 0.02, 0.5)])
    add_into(out, burst(rng, 0.18, 0.0005, 0.01, 2500), 0, 0.5)
    return finish(out)


def impact_body(rng):
    out = burst(rng, 0.2, 0.002, 0.04, 600)
    add_into(out, resonate(burst(rng, 0.2, 0.001, 0.006), [(90, 0.06, 1.0), (160, 0.04, 0.5)]))
    return finish(out)


def breaking(seed_shift, length, crack_cutoff, crack_tau, body, grains, spread, grain_modes, jitter, bright=0.0):
    def make(rng):
        for _ in range(seed_shift):
            rng.next()
        out = [0.0] * samples(length)
        add_into(out, burst(rng, length, 0.001, crack_tau, crack_cutoff))
        add_into(out, resonate(burst(rng, length, 0.001, 0.01), body), 0, 0.8)
        add_into(out, debris(rng, length, grains, spread, grain_modes, jitter), samples(0.02))
        if bright:
            add_into(out, highpass(burst(rng, length, 0.001, crack_tau * 2), 3000), 0, bright)
        return finish(out)

    return make


CONCRETE = dict(length=0.55, crack_cutoff=2500, crack_tau=0.05, body=[(85, 0.12, 1.0), (130, 0.08, 0.6)],
                grains=18, spread=0.4, grain_modes=[(420, 0.03, 1.0), (950, 0.02, 0.6), (1500, 0.015, 0.4)],
                jitter=0.3)
BRICK = dict(length=0.5, crack_cutoff=3500, crack_tau=0.04, body=[(120, 0.08, 1.0), (260, 0.05, 0.5)],
             grains=14, spread=0.35, grain_modes=[(700, 0.03, 1.0), (1400, 0.025, 0.7), (2500, 0.015, 0.4)],
             jitter=0.25)
WOOD = dict(length=0.5, crack_cutoff=1800, crack_tau=0.06, body=[(200, 0.07, 1.0), (460, 0.05, 0.7)],
            grains=10, spread=0.3, grain_modes=[(430, 0.04, 1.0), (820, 0.03, 0.6), (1200, 0.02, 0.4)],
            jitter=0.2, bright=0.35)
GLASS = dict(length=0.6, crack_cutoff=7000, crack_tau=0.03, body=[(2600, 0.05, 0.6), (3900, 0.04, 0.5)],
             grains=24, spread=0.45, grain_modes=[(3100, 0.12, 1.0), (4700, 0.09, 0.7), (6300, 0.06, 0.5)],
             jitter=0.35, bright=0.6)
METAL = dict(length=0.6, crack_cutoff=4000, crack_tau=0.03, body=[(310, 0.3, 1.0), (720, 0.25, 0.7)],
             grains=7, spread=0.4, grain_modes=[(520, 0.2, 1.0), (1180, 0.15, 0.6), (2350, 0.1, 0.4)],
             jitter=0.25)


def gunshot(length, crack_cutoff, crack_tau, body, tail_cutoff, tail_tau, tail_gain):
    def make(rng):
        out = [0.0] * samples(length)
        add_into(out, highpass(burst(rng, length, 0.0003, crack_tau, crack_cutoff), 200))
        add_into(out, resonate(burst(rng, length, 0.0005, 0.004), body), 0, 0.9)
        add_into(out, burst(rng, length, 0.005, tail_tau, tail_cutoff), 0, tail_gain)
        return finish(out, 0.95)

    return make


def footstep(kind, variant):
    def make(rng):
        for _ in range(variant * 7):
            rng.next()
        shift = 1.0 + 0.08 * (variant - 1)
        if kind == "grass":
            out = [0.0] * samples(0.18)
            for k in range(6):
                grain = highpass(burst(rng, 0.05, 0.003, 0.012, 5000), 800)
                add_into(out, grain, samples(0.012 * k + 0.006 * rng.uniform(0.0, 1.0)), 1.0 - 0.12 * k)
        else:
            out = resonate(burst(rng, 0.14, 0.001, 0.004), [(110 * shift, 0.03, 1.0), (240 * shift, 0.02, 0.5)])
            add_into(out, burst(rng, 0.14, 0.0005, 0.01, 2500 * shift), 0, 0.6)
            add_into(out, burst(rng, 0.14, 0.0005, 0.006, 3500), samples(0.05), 0.25)  # the toe
        return finish(out, 0.7)

    return make


def explosion(length, boom, rumble_cutoff, rumble_tau, pieces):
    def make(rng):
        out = [0.0] * samples(length)
        add_into(out, burst(rng, length, 0.0005, 0.03, 5000), 0, 0.5)
        add_into(out, lowpass(burst(rng, length, 0.005, rumble_tau), rumble_cutoff, 2), 0, 3.0)
        add_into(out, resonate(burst(rng, length, 0.002, 0.02), [(boom, 0.15, 1.0), (boom * 1.7, 0.1, 0.5)]))
        add_into(out, debris(rng, length, pieces, length * 0.6,
                             [(500, 0.03, 1.0), (1100, 0.02, 0.6), (2000, 0.015, 0.3)], 0.4, 0.25),
                 samples(0.08))
        return finish(out, 0.95)

    return make


def ui_click(rng):
    out = resonate(burst(rng, 0.04, 0.0002, 0.001), [(2000, 0.005, 1.0), (3300, 0.004, 0.4)])
    return finish(out, 0.6)


def headshot(rng):
    """A bright ring over a dull blow: heard by the one hit in the head."""
    out = resonate(burst(rng, 0.35, 0.0003, 0.0015), [(1850, 0.12, 1.0), (2760, 0.09, 0.6), (4150, 0.06, 0.35)])
    add_into(out, burst(rng, 0.35, 0.001, 0.02, 700), 0, 0.8)
    return finish(out, 0.9)


def crossbow_release(rng):
    """A string let go: a low twang and a short whoosh."""
    out = resonate(burst(rng, 0.4, 0.0005, 0.003), [(95, 0.12, 1.0), (190, 0.08, 0.5), (410, 0.05, 0.3)])
    add_into(out, highpass(burst(rng, 0.4, 0.01, 0.05, 3000), 600), samples(0.01), 0.4)
    return finish(out, 0.85)


def rocket_launch(rng):
    """A thump and a long roaring hiss."""
    out = [0.0] * samples(1.2)
    add_into(out, resonate(burst(rng, 1.2, 0.001, 0.01), [(60, 0.12, 1.0), (130, 0.08, 0.5)]))
    add_into(out, lowpass(burst(rng, 1.2, 0.05, 0.45), 2500, 2), 0, 1.6)
    add_into(out, highpass(burst(rng, 1.2, 0.02, 0.25, 7000), 1500), 0, 0.5)
    return finish(out, 0.9)


def whoosh(length, cutoff, gain_low):
    """Air moved by an arm or a tool: a swelling band of noise."""
    def make(rng):
        n = samples(length)
        swell = [0.0] * n
        peak = n // 2
        for i in range(n):
            swell[i] = i / peak if i < peak else (n - i) / (n - peak)
        air = mul(noise(rng, n), swell)
        out = highpass(lowpass(air, cutoff, 2), 200)
        add_into(out, lowpass(mul(noise(rng, n), swell), cutoff * 0.3, 2), 0, gain_low)
        return finish(out, 0.7)

    return make


def hammer_tap(rng):
    """A nail struck once."""
    out = resonate(burst(rng, 0.25, 0.0002, 0.001), [(1450, 0.05, 1.0), (2900, 0.03, 0.5), (4400, 0.02, 0.3)])
    add_into(out, resonate(burst(rng, 0.25, 0.0005, 0.003), [(220, 0.03, 1.0)]), 0, 0.7)
    return finish(out, 0.8)


def remote_beep(rng):
    """Two short tones of a remote control."""
    out = [0.0] * samples(0.3)
    for k, f in enumerate((1800.0, 2400.0)):
        start = samples(0.14 * k)
        for i in range(samples(0.1)):
            fade = min(1.0, i / 80.0, (samples(0.1) - i) / 80.0)
            out[start + i] += 0.5 * fade * sin_turns(f * i / RATE)
    add_into(out, burst(rng, 0.3, 0.0001, 0.0004), 0, 0.02)
    return finish(out, 0.5)


def clack(length, modes, tau, slide=0.0):
    """A plastic and metal click of a magazine or a shell, with an optional slide before it."""
    def make(rng):
        out = [0.0] * samples(length)
        at = 0
        if slide > 0:
            add_into(out, highpass(burst(rng, slide, slide * 0.5, slide * 0.3, 4000), 900), 0, 0.3)
            at = samples(slide * 0.8)
        add_into(out, resonate(burst(rng, length, 0.0002, tau), modes), at)
        return finish(out, 0.7)

    return make


def shell_drop(rng):
    """A spent case bouncing twice on the floor."""
    out = [0.0] * samples(0.45)
    for k, (t, g) in enumerate(((0.0, 1.0), (0.16, 0.55), (0.27, 0.3))):
        hit = resonate(burst(rng, 0.15, 0.0001, 0.0005), [(3900, 0.06, 1.0), (6100, 0.04, 0.6), (8200, 0.03, 0.3)])
        add_into(out, hit, samples(t), g)
    return finish(out, 0.6)


def hurt(rng):
    """A short, dull cry under the blow: a player's avatar taking damage."""
    out = resonate(burst(rng, 0.3, 0.004, 0.05, 900), [(130, 0.07, 1.0), (620, 0.05, 0.55), (1150, 0.04, 0.3)])
    add_into(out, burst(rng, 0.3, 0.001, 0.01, 500), 0, 0.4)
    return finish(out, 0.8)


def hit_marker(bright):
    """The shooter's confirmation of a hit: a short tick, brighter and ringing for a head."""
    def make(rng):
        if bright:
            out = resonate(burst(rng, 0.2, 0.0001, 0.0006), [(3200, 0.05, 1.0), (4800, 0.03, 0.5)])
        else:
            out = resonate(burst(rng, 0.08, 0.0001, 0.0005), [(2400, 0.012, 1.0), (3600, 0.008, 0.4)])
        return finish(out, 0.6)

    return make


# An engine's firing: harmonics of `base` Hz, the odd ones stronger.
ENGINE_HARMONICS = [(1, 1.0), (2, 0.55), (3, 0.7), (4, 0.25), (5, 0.35), (7, 0.15), (9, 0.08)]


def engine_tone(n, base_at, gain_at):
    """Engine harmonics whose base frequency and gain follow functions of the sample index."""
    out = [0.0] * n
    phase = 0.0
    for i in range(n):
        phase += base_at(i) / RATE
        v = 0.0
        for k, g in ENGINE_HARMONICS:
            v += g * sin_turns(phase * k)
        out[i] = v * gain_at(i)
    return out


def car_engine(rng):
    """The engine's idle loop: one second holding exactly 49 firing cycles, so it loops without a click."""
    n = RATE
    out = engine_tone(n, lambda i: 49.0, lambda i: 1.0)
    # A rough edge repeated every cycle, so that the loop stays seamless.
    period = RATE // 49
    grit = lowpass(noise(rng, period), 1800)
    for i in range(n):
        out[i] += 0.35 * grit[i % period] * (0.5 + 0.5 * sin_turns(49.0 * i / RATE))
    return finish(out, 0.7)


def car_start(rng):
    """The starter cranking, then the engine catching and settling to idle."""
    crank = samples(0.6)
    n = samples(1.3)
    out = [0.0] * n
    for k in range(5):
        add_into(out, resonate(burst(rng, 0.1, 0.002, 0.02, 1500), [(180, 0.03, 1.0), (420, 0.02, 0.4)]),
                 samples(0.12 * k), 0.6)
    rise = n - crank

    def base(i):
        t = (i - crank) / rise
        return 49.0 + 40.0 * t * (1.0 - t) * 4.0 * (1.0 - t) if i >= crank else 49.0

    def gain(i):
        if i < crank:
            return 0.0
        t = (i - crank) / rise
        return min(1.0, t * 8.0) * (1.0 - 0.3 * t)

    add_into(out, engine_tone(n, base, gain), 0, 1.0)
    return finish(out, 0.8)


def car_stop(rng):
    """The engine switched off: the firing slows and fades, with a last shudder."""
    n = samples(0.9)
    out = engine_tone(n, lambda i: 49.0 - 30.0 * i / n, lambda i: (1.0 - i / n) * (1.0 - i / n))
    add_into(out, resonate(burst(rng, 0.3, 0.002, 0.05, 900), [(70, 0.1, 1.0), (150, 0.06, 0.5)]),
             samples(0.55), 0.5)
    return finish(out, 0.75)


def car_skid(rng):
    """Tyres sliding: a wavering squeal over hiss; half a second, its tones whole in it, so it loops."""
    n = samples(0.5)
    out = highpass(lowpass(noise(rng, n), 5000), 1200)
    for i in range(n):
        wobble = 0.6 + 0.4 * sin_turns(6.0 * i / RATE)
        out[i] = 0.3 * out[i] + wobble * (0.5 * sin_turns(1100.0 * i / RATE) + 0.3 * sin_turns(1650.0 * i / RATE))
    return finish(out, 0.6)


def car_impact(rng):
    """A car body hitting something hard: a crunch of sheet metal over a heavy thud."""
    out = resonate(burst(rng, 0.7, 0.0005, 0.01), [(95, 0.15, 1.0), (210, 0.1, 0.6)])
    add_into(out, resonate(burst(rng, 0.7, 0.001, 0.03, 5000), [(480, 0.2, 0.6), (1130, 0.15, 0.5), (2270, 0.1, 0.4)]),
             0, 0.8)
    add_into(out, debris(rng, 0.6, 10, 0.35, [(3100, 0.03, 1.0), (4700, 0.02, 0.5)], 0.3), samples(0.03), 0.5)
    return finish(out, 0.9)


SOUNDS = [
    ("impact_concrete", impact_concrete),
    ("impact_metal", impact_metal),
    ("impact_wood", impact_wood),
    ("impact_body", impact_body),
    ("break_concrete_1", breaking(0, **CONCRETE)),
    ("break_concrete_2", breaking(3, **CONCRETE)),
    ("break_brick_1", breaking(0, **BRICK)),
    ("break_brick_2", breaking(3, **BRICK)),
    ("break_wood_1", breaking(0, **WOOD)),
    ("break_wood_2", breaking(3, **WOOD)),
    ("break_glass_1", breaking(0, **GLASS)),
    ("break_glass_2", breaking(3, **GLASS)),
    ("break_metal_1", breaking(0, **METAL)),
    ("break_metal_2", breaking(3, **METAL)),
    ("gunshot_pistol", gunshot(0.3, 6000, 0.02, [(150, 0.03, 1.0), (340, 0.02, 0.4)], 1500, 0.08, 0.35)),
    ("gunshot_rifle", gunshot(0.4, 8000, 0.025, [(120, 0.035, 1.0), (300, 0.025, 0.5)], 1800, 0.12, 0.45)),
    ("gunshot_shotgun", gunshot(0.45, 3500, 0.04, [(85, 0.05, 1.0), (190, 0.035, 0.6)], 1200, 0.16, 0.55)),
    ("footstep_grass_1", footstep("grass", 1)),
    ("footstep_grass_2", footstep("grass", 2)),
    ("footstep_grass_3", footstep("grass", 3)),
    ("footstep_floor_1", footstep("floor", 1)),
    ("footstep_floor_2", footstep("floor", 2)),
    ("footstep_floor_3", footstep("floor", 3)),
    ("explosion_small", explosion(0.7, 55, 450, 0.18, 10)),
    ("explosion_large", explosion(1.0, 42, 280, 0.32, 18)),
    ("ui_click", ui_click),
    # New sounds go last: each sound's noise is seeded by its place in this list.
    ("headshot", headshot),
    ("gunshot_smg", gunshot(0.25, 7000, 0.015, [(170, 0.025, 1.0), (380, 0.018, 0.4)], 1700, 0.06, 0.3)),
    ("gunshot_heavy_rifle", gunshot(0.6, 9000, 0.03, [(95, 0.05, 1.0), (240, 0.035, 0.6)], 1400, 0.2, 0.6)),
    ("crossbow_release", crossbow_release),
    ("rocket_launch", rocket_launch),
    ("throw", whoosh(0.3, 1800, 0.4)),
    ("swing_heavy", whoosh(0.45, 900, 0.8)),
    ("hammer_tap", hammer_tap),
    ("remote_beep", remote_beep),
    ("mag_out", clack(0.25, [(900, 0.02, 1.0), (2100, 0.015, 0.5)], 0.002, slide=0.08)),
    ("mag_in", clack(0.2, [(1200, 0.025, 1.0), (2600, 0.02, 0.6)], 0.0015)),
    ("shell_insert", clack(0.22, [(700, 0.03, 1.0), (1600, 0.02, 0.5)], 0.002, slide=0.06)),
    ("shell_drop", shell_drop),
    ("hurt", hurt),
    ("hit_marker", hit_marker(False)),
    ("hit_marker_head", hit_marker(True)),
    ("car_engine", car_engine),
    ("car_start", car_start),
    ("car_stop", car_stop),
    ("car_skid", car_skid),
    ("car_impact", car_impact),
]


def wav_bytes(signal):
    pcm = bytearray()
    for v in signal:
        s = round(v * 32767.0)
        pcm += struct.pack("<h", max(-32768, min(32767, s)))
    header = b"RIFF" + struct.pack("<I", 36 + len(pcm)) + b"WAVE"
    fmt = b"fmt " + struct.pack("<IHHIIHH", 16, 1, 1, RATE, RATE * 2, 2, 16)
    return header + fmt + b"data" + struct.pack("<I", len(pcm)) + bytes(pcm)


def generate():
    out = {}
    for index, (name, make) in enumerate(SOUNDS):
        out[name + ".wav"] = wav_bytes(make(Rng(index + 1)))
    return out


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--out", default=os.path.join(here, "..", "assets", "sounds"))
    parser.add_argument("--check", action="store_true", help="compare with the files in --out; write nothing")
    args = parser.parse_args()
    files = generate()
    if args.check:
        bad = []
        for name, data in files.items():
            path = os.path.join(args.out, name)
            try:
                with open(path, "rb") as f:
                    same = f.read() == data
            except OSError:
                same = False
            if not same:
                bad.append(name)
        for name in bad:
            print(f"differs from a fresh run: {name}")
        print("ok" if not bad else "FAILED: run tools/gen_sounds.py and commit the result")
        return 0 if not bad else 1
    os.makedirs(args.out, exist_ok=True)
    for name, data in files.items():
        with open(os.path.join(args.out, name), "wb") as f:
            f.write(data)
    print(f"wrote {len(files)} sounds to {os.path.normpath(args.out)}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
