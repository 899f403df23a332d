#!/usr/bin/env python3
"""Writes the seed corpora of the fuzz targets: small valid files of each
kind, built here byte by byte (the Ogg files with oggenc, the sound
converter's compressed formats with libsndfile), and a few chip programs. Run it from anywhere; it rewrites fuzz/corpus/<target>/seed_*,
for the targets named on the command line (all when none is).

Regression inputs (files named crash-*, timeout-*, slow-*, or anything else
not called seed_*) are left alone."""
import ctypes
import ctypes.util
import gzip
import math
import os
import struct
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
CORPUS = os.path.join(HERE, "corpus")


def le32(v):
    return struct.pack("<I", v & 0xFFFFFFFF)


# --- VGM ------------------------------------------------------------------

def vgm(commands, version=0x150, loop_index=None, data_offset=0x0C):
    start = 0x34 + data_offset if version == 0x150 else 0x40
    header = bytearray(max(0x40, start))
    header[0:4] = b"Vgm "
    header[0x08:0x0C] = le32(version)
    header[0x0C:0x10] = le32(3579545)
    header[0x2C:0x30] = le32(7670453)
    if version == 0x150:
        header[0x34:0x38] = le32(data_offset)
    if loop_index is not None:
        header[0x1C:0x20] = le32(start + loop_index - 0x1C)
    body = bytes(header) + bytes(commands)
    return body[:4] + le32(len(body) - 4) + body[8:]


def fm(port, reg, value):
    return bytes([0x52 + port, reg, value])


def fm_voice(port, ch, fnum=0x269, block=4):
    """A plain sine-ish voice on one FM channel, keyed on."""
    out = b""
    for op in range(4):
        base = ch + 4 * op
        out += fm(port, 0x30 + base, 0x01)
        out += fm(port, 0x40 + base, 0x00 if op == 3 else 0x7F)
        out += fm(port, 0x50 + base, 0x1F)
        out += fm(port, 0x60 + base, 0x05)
        out += fm(port, 0x70 + base, 0x02)
        out += fm(port, 0x80 + base, 0x2F)
        out += fm(port, 0x90 + base, 0x00)
    out += fm(port, 0xB0 + ch, 0x07) + fm(port, 0xB4 + ch, 0xC0)
    out += fm(port, 0xA4 + ch, (block << 3) | (fnum >> 8)) + fm(port, 0xA0 + ch, fnum & 0xFF)
    out += fm(0, 0x28, 0xF0 | (ch + 4 * port))
    return out


def psg(*values):
    return b"".join(bytes([0x50, v]) for v in values)


def wait(samples):
    return bytes([0x61]) + struct.pack("<H", samples)


def data_block(samples):
    return bytes([0x67, 0x66, 0x00]) + le32(len(samples)) + bytes(samples)


def vgm_seeds():
    tone = fm_voice(0, 0) + fm_voice(1, 1, 0x2A0, 3) + psg(0x8E, 0x0F, 0x90, 0xE4, 0xF2)
    pcm = [int(128 + 100 * math.sin(i / 3.0)) for i in range(64)]
    dac = data_block(pcm) + fm(0, 0x2B, 0x80) + bytes([0xE0]) + le32(0)
    dac_body = bytes([0x81, 0x82, 0x83, 0x8F] * 8) + bytes([0xE0]) + le32(16) + bytes([0x80, 0x71, 0x7F])
    lfo = fm(0, 0x22, 0x0B) + fm(0, 0xB4, 0xF7) + fm(0, 0x27, 0x40) + fm(0, 0xA9, 0x12) + fm(0, 0xAD, 0x22)
    timers = fm(0, 0x24, 0xF0) + fm(0, 0x25, 0x03) + fm(0, 0x26, 0xC0) + fm(0, 0x27, 0x8F)
    ssg = b"".join(fm(0, 0x90 + 4 * op, 0x08 + op) for op in range(4))
    return {
        "seed_tone_loop": vgm(tone + bytes([0x62, 0x63]) + wait(300) + bytes([0x66]), loop_index=len(tone)),
        "seed_dac_block": vgm(dac + fm_voice(0, 2) + dac_body + bytes([0x62, 0x66]), loop_index=len(dac)),
        "seed_lfo_ch3_timers": vgm(fm_voice(0, 2) + lfo + timers + ssg + bytes([0x62] * 3 + [0x66])),
        "seed_v101_psg": vgm(psg(0x80, 0x10, 0x91, 0xA5, 0x08, 0xB3, 0xC0, 0x01, 0xD4, 0xE7, 0xF0)
                             + bytes([0x62, 0x4F, 0xFF, 0x62, 0x66]), version=0x101),
        "seed_other_chips": vgm(bytes([0x30, 0x00, 0x51, 0x00, 0x00, 0xA0, 0x00, 0x00, 0xC0, 0, 0, 0,
                                       0xE1, 0, 0, 0, 0, 0x90, 0x62, 0x66])),
        "seed_header_only": vgm(b""),
        "seed_end_only_loop": vgm(bytes([0x66]), loop_index=0),
    }


# --- VGM 1.51-1.71, for the converter ---------------------------------------

def modern_vgm(commands, version=0x161, loop_index=None, data_start=0x100, fields=None, gd3=None):
    header = bytearray(data_start)
    header[0:4] = b"Vgm "
    header[0x08:0x0C] = le32(version)
    header[0x0C:0x10] = le32(3579545)
    header[0x2C:0x30] = le32(7670453)
    header[0x34:0x38] = le32(data_start - 0x34)
    for offset, value in (fields or {}).items():
        header[offset:offset + len(value)] = value
    if loop_index is not None:
        header[0x1C:0x20] = le32(data_start + loop_index - 0x1C)
    body = bytes(header) + bytes(commands)
    if gd3 is not None:
        strings = b"".join(text.encode("utf-16-le") + b"\0\0" for text in gd3)
        body = body[:0x14] + le32(len(body) - 0x14) + body[0x18:]
        body += b"Gd3 " + le32(0x100) + le32(len(strings)) + strings
    return body[:4] + le32(len(body) - 4) + body[8:]


def block(kind, data):
    return bytes([0x67, 0x66, kind]) + le32(len(data)) + bytes(data)


def stream(setup_id, hz, step=1, base=0, chip=0x02):
    return (bytes([0x90, setup_id, chip, 0, 0x2A, 0x91, setup_id, 0, step, base, 0x92, setup_id]) + le32(hz))


def stream_start(sid, offset, mode, length):
    return bytes([0x93, sid]) + le32(offset) + bytes([mode]) + le32(length)


def convert_seeds():
    pcm = [int(128 + 100 * math.sin(i / 5.0)) & 0xFF for i in range(1200)]
    dac_on = fm(0, 0x2B, 0x80)
    tone = fm_voice(0, 0) + psg(0x8E, 0x0F, 0x90)
    streams = (block(0, pcm[:800]) + block(0, pcm[800:]) + dac_on + tone + stream(0, 8000)
               + stream_start(0, 0, 0x01, 600) + wait(3000))
    streams_loop = bytes([0x95, 0, 1, 0, 0x01]) + wait(2000) + bytes([0x94, 0]) + wait(500) + bytes([0x66])
    # Bit packing, 4 to 8 bits, copied with 0x40 added; a table for 3 to 8
    # bits used by bit packing and by DPCM.
    packed = bytes([0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC])
    copy = bytes([0]) + le32(12) + bytes([8, 4, 0]) + struct.pack("<H", 0x40) + packed
    shift = bytes([0]) + le32(12) + bytes([8, 4, 1]) + struct.pack("<H", 0) + packed
    table = bytes([0, 2, 8, 3]) + struct.pack("<H", 8) + bytes([0x80, 0x90, 0xA0, 0xB0, 0x70, 0x60, 0x50, 0x40])
    by_table = bytes([0]) + le32(16) + bytes([8, 3, 2]) + struct.pack("<H", 0) + packed
    dpcm_table = bytes([1, 0, 8, 3]) + struct.pack("<H", 8) + bytes([0, 1, 2, 4, 0xFF, 0xFE, 0xFC, 0xF8])
    dpcm = bytes([1]) + le32(16) + bytes([8, 3, 0]) + struct.pack("<H", 0x80) + packed
    compressed = (block(0x40, copy) + block(0x40, shift) + block(0x7F, table) + block(0x40, by_table)
                  + block(0x7F, dpcm_table) + block(0x40, dpcm) + dac_on + bytes([0xE0]) + le32(0)
                  + bytes([0x81, 0x82, 0x83, 0x8F] * 8) + bytes([0x62, 0x66]))
    others = (tone + bytes([0x30, 0x9F, 0x4F, 0xFF, 0xA2, 0x28, 0xF0, 0x54, 0x08, 0x00, 0xB2, 0x00, 0x10])
              + bytes([0x68, 0x66, 0x00]) + bytes(9) + block(0x01, [1, 2, 3]) + block(0x81, [1, 2])
              + stream(1, 22050, chip=0x11) + stream_start(1, 0, 0x03, 0) + bytes([0x62, 0x63, 0x66]))
    others_fields = {0x0C: le32(3579545 | 0x40000000), 0x2C: le32(7670453 | 0x40000000), 0x30: le32(3579545),
                     0x7C: bytes([0x20]), 0x7E: bytes([0xFF]), 0x7F: bytes([0x20])}
    two = (block(0, pcm) + dac_on + stream(0, 11025) + stream(1, 44100, step=2, base=1)
           + stream_start(0, 0, 0x02, 40) + wait(500) + stream_start(1, 100, 0x91, 50) + wait(700)
           + bytes([0x92, 0]) + le32(52000) + stream_start(0, 0xFFFFFFFF, 0x00, 0) + wait(900) + bytes([0x94, 0xFF, 0x66]))
    old_operands = tone + bytes([0x40, 0x11, 0x50, 0x9F, 0x62, 0x66])
    seeds = {
        "seed_stream_loop": modern_vgm(streams + streams_loop, loop_index=len(streams)),
        "seed_compressed_blocks": modern_vgm(compressed, version=0x160),
        "seed_other_chips_gd3": modern_vgm(others, version=0x171, fields=others_fields,
                                           gd3=["Title", "", "Game", "", "Mega Drive", "", "Someone", "", "2024", "", ""]),
        "seed_two_streams": modern_vgm(two, version=0x170),
        "seed_v151_operands": modern_vgm(old_operands, version=0x151, data_start=0x80),
    }
    seeds["seed_stream_loop_gz"] = gzip.compress(seeds["seed_stream_loop"], mtime=0)
    return seeds


# --- GYM ------------------------------------------------------------------

def gym_seeds():
    def w(port, reg, value):
        return bytes([1 + port, reg, value])
    voice = vgm_fm_to_gym(fm_voice(0, 0) + fm_voice(1, 0, 0x300, 5))
    body = voice + bytes([3, 0x8C, 3, 0x0A, 3, 0x92, 0]) + bytes([0] * 3) + w(0, 0x2B, 0x80) + w(0, 0x2A, 0xC0)
    return {
        "seed_tone": body + bytes([0, 0, 7, 0xFF, 0]),
        "seed_psg_noise": bytes([3, 0xE5, 3, 0xF3, 0, 0, 3, 0xE2, 0, 3, 0xFF]),
        "seed_empty": b"",
    }


def vgm_fm_to_gym(commands):
    out = b""
    for i in range(0, len(commands), 3):
        out += bytes([1 + commands[i] - 0x52, commands[i + 1], commands[i + 2]])
    return out


# --- WAV ------------------------------------------------------------------

def wav(channels, rate, bits, frames):
    block = channels * bits // 8
    data = bytearray()
    for f in range(frames):
        for c in range(channels):
            v = math.sin(f * (0.2 + 0.1 * c))
            if bits == 16:
                data += struct.pack("<h", int(v * 20000))
            else:
                data.append(int(128 + v * 100))
    header = b"RIFF" + le32(36 + len(data)) + b"WAVE" + b"fmt " + le32(16)
    header += struct.pack("<HHIIHH", 1, channels, rate, rate * block, block, bits)
    header += b"data" + le32(len(data))
    return header + bytes(data)


def wav_seeds():
    return {
        "seed_mono16_48000": wav(1, 48000, 16, 200),
        "seed_stereo16_44100": wav(2, 44100, 16, 150),
        "seed_mono8_11025": wav(1, 11025, 8, 100),
        "seed_stereo8_22050": wav(2, 22050, 8, 120),
        "seed_empty_data": wav(1, 44100, 16, 0),
    }


# --- Ogg Vorbis -----------------------------------------------------------

def ogg_encode(channels, rate, frames, quality="-1"):
    with tempfile.TemporaryDirectory() as tmp:
        raw = os.path.join(tmp, "in.raw")
        out = os.path.join(tmp, "out.ogg")
        with open(raw, "wb") as f:
            for i in range(frames):
                for c in range(channels):
                    f.write(struct.pack("<h", int(12000 * math.sin(i * (0.05 + 0.03 * c)))))
        subprocess.run(["oggenc", "-Q", "-r", "-B", "16", "-C", str(channels), "-R", str(rate),
                        "-q", quality, "-o", out, raw], check=True)
        with open(out, "rb") as f:
            return f.read()


def ogg_seeds():
    mono = ogg_encode(1, 44100, 1500)
    return {
        "seed_mono_44100": mono,
        "seed_stereo_48000": ogg_encode(2, 48000, 1200),
        "seed_mono_22050": ogg_encode(1, 22050, 800),
        "seed_6ch_48000": ogg_encode(6, 48000, 600),
        "seed_stereo_32000": ogg_encode(2, 32000, 700),
        "seed_chained": mono + ogg_encode(1, 44100, 900),
    }


# --- sound files, for the sound converter ----------------------------------

def riff_wave(chunks):
    """A RIFF WAVE file of the chunks (id, payload), each padded to even size."""
    body = b"WAVE"
    for cid, payload in chunks:
        body += cid + le32(len(payload)) + payload + (b"\0" if len(payload) % 2 else b"")
    return b"RIFF" + le32(len(body)) + body


def samples(channels, frames, bits, floating=False):
    out = bytearray()
    for f in range(frames):
        for c in range(channels):
            v = 0.6 * math.sin(f * (0.11 + 0.07 * c))
            if floating:
                out += struct.pack("<f", v)
            elif bits == 24:
                out += struct.pack("<i", int(v * 8388607))[:3]
            elif bits == 32:
                out += struct.pack("<i", int(v * 2147483647))
            else:
                out += struct.pack("<h", int(v * 32767))
    return bytes(out)


def fmt(tag, channels, rate, bits, mask=None):
    block = channels * bits // 8
    body = struct.pack("<HHIIHH", tag if mask is None else 0xFFFE, channels, rate, rate * block, block, bits)
    if mask is not None:
        subformat = struct.pack("<I", tag) + bytes.fromhex("000010008000 00AA00389B71".replace(" ", ""))
        body += struct.pack("<HHI", 22, bits, mask) + subformat
    return body


def smpl(loops):
    body = struct.pack("<IIIIIIIII", 0, 0, 20833, 60, 0, 0, 0, len(loops), 0)
    for start, end in loops:
        body += struct.pack("<IIIIII", 0, 0, start, end, 0, 0)
    return body


# libsndfile's formats (sndfile.h), for the compressed files.
SF_FORMAT = {"aiff": 0x020000, "flac": 0x170000, "ogg": 0x200000, "mpeg": 0x230000, "caf": 0x180000}
SF_SUB = {"pcm16": 0x0002, "pcm24": 0x0003, "vorbis": 0x0060, "opus": 0x0064, "mp3": 0x0082, "alaw": 0x0011}


def sndfile(major, minor, channels, rate, frames):
    """The bytes libsndfile writes for a short tone."""
    lib = ctypes.CDLL(ctypes.util.find_library("sndfile"))

    class Info(ctypes.Structure):
        _fields_ = [("frames", ctypes.c_int64), ("samplerate", ctypes.c_int), ("channels", ctypes.c_int),
                    ("format", ctypes.c_int), ("sections", ctypes.c_int), ("seekable", ctypes.c_int)]

    lib.sf_open.restype = ctypes.c_void_p
    lib.sf_open.argtypes = [ctypes.c_char_p, ctypes.c_int, ctypes.POINTER(Info)]
    lib.sf_writef_float.argtypes = [ctypes.c_void_p, ctypes.POINTER(ctypes.c_float), ctypes.c_int64]
    lib.sf_close.argtypes = [ctypes.c_void_p]
    with tempfile.TemporaryDirectory() as tmp:
        path = os.path.join(tmp, "out")
        info = Info(0, rate, channels, SF_FORMAT[major] | SF_SUB[minor], 0, 0)
        handle = lib.sf_open(path.encode(), 0x20, ctypes.byref(info))  # SFM_WRITE
        if not handle:
            raise RuntimeError("libsndfile writes no %s/%s" % (major, minor))
        values = [0.5 * math.sin(f * (0.09 + 0.05 * c)) for f in range(frames) for c in range(channels)]
        lib.sf_writef_float(handle, (ctypes.c_float * len(values))(*values), frames)
        lib.sf_close(handle)
        with open(path, "rb") as f:
            return f.read()


def sound_seeds():
    return {
        "seed_wav_24bit_32000_smpl": riff_wave([(b"fmt ", fmt(1, 2, 32000, 24)), (b"data", samples(2, 80, 24)),
                                                (b"smpl", smpl([(10, 60)]))]),
        "seed_wav_float_96000": riff_wave([(b"fmt ", fmt(3, 1, 96000, 32) + struct.pack("<H", 0)),
                                           (b"fact", le32(150)), (b"data", samples(1, 150, 32, floating=True))]),
        "seed_wav_32bit_8000": riff_wave([(b"fmt ", fmt(1, 1, 8000, 32)), (b"data", samples(1, 60, 32))]),
        "seed_wavex_6ch_48000": riff_wave([(b"fmt ", fmt(1, 6, 48000, 16, mask=0x3F)), (b"data", samples(6, 40, 16))]),
        "seed_wav_junk_list": riff_wave([(b"JUNK", bytes(28)), (b"fmt ", fmt(1, 2, 44100, 16)),
                                         (b"LIST", b"INFOISFT" + le32(5) + b"test\0"), (b"data", samples(2, 50, 16)),
                                         (b"cue ", le32(0))]),
        "seed_wav_canonical_22050": riff_wave([(b"fmt ", fmt(1, 1, 22050, 16)), (b"data", samples(1, 100, 16))]),
        "seed_aiff_16bit": sndfile("aiff", "pcm16", 2, 22050, 100),
        "seed_flac_24bit": sndfile("flac", "pcm24", 1, 44100, 300),
        "seed_caf_alaw": sndfile("caf", "alaw", 1, 11025, 100),
        "seed_ogg_vorbis": sndfile("ogg", "vorbis", 2, 44100, 600),
        "seed_ogg_opus": sndfile("ogg", "opus", 1, 48000, 960),
        "seed_mp3": sndfile("mpeg", "mp3", 1, 44100, 1152),
    }


# --- chip programs --------------------------------------------------------

def chip_seeds():
    def fmw(bank, reg, value):
        return bytes([0x00 | bank, reg, value])
    voice = b"".join(fmw(c[0] - 0x52, c[1], c[2]) for c in
                     (fm_voice(0, 0)[i:i + 3] for i in range(0, len(fm_voice(0, 0)), 3)))
    render16 = bytes([0x6F])
    long_run = bytes([0x80]) + struct.pack("<H", 2500)
    psg_tone = bytes([0x41, 0x8E, 0x41, 0x0F, 0x41, 0x90, 0x41, 0xE4, 0x41, 0xF2])
    pitch = bytes([0x90]) + struct.pack("<f", 1.5) + bytes([0xA0]) + struct.pack("<h", -300)
    psg_pitch = bytes([0xB0]) + struct.pack("<f", 0.5) + bytes([0xB8]) + struct.pack("<h", 5)
    fade = bytes([0xC1, 0, 3, 40])
    snap = bytes([0xD1, 0xD0, 0xE1, 0xF0, 0xE0])
    dac = fmw(0, 0x2B, 0x80) + fmw(0, 0x2A, 0xF0)
    csm = fmw(0, 0x24, 0xFF) + fmw(0, 0x25, 0x03) + fmw(0, 0x27, 0x85)
    muted_runs = b"".join(bytes([0x80 | mutes]) + struct.pack("<H", 700) for mutes in (0x0F, 0x01, 0x06, 0x08)) + long_run
    return {
        "seed_tone": bytes([0]) + voice + render16 * 4 + long_run,
        "seed_tone_44100_nointerp": bytes([1]) + voice + psg_tone + render16 * 2,
        "seed_pitch_fade_snapshot": bytes([2]) + voice + psg_tone + pitch + psg_pitch + render16 + fade
                                    + snap + render16,
        "seed_dac_csm": bytes([3]) + voice + dac + csm + render16 * 3 + long_run,
        # The hardware models (bits 2-3 of the first byte), the TI noise form.
        "seed_hw_ym2612_tone": bytes([0x04]) + voice + psg_tone + render16 * 4 + long_run,
        "seed_hw_ym3438_pitch_fade_snapshot": bytes([0x0A]) + voice + psg_tone + pitch + psg_pitch + render16
                                              + fade + snap + render16,
        "seed_hw_ym2612_dac_csm_noise": bytes([0x05]) + voice + dac + csm + psg_tone
                                        + bytes([0xF6]) + struct.pack("<H", 0x0003) + bytes([15])
                                        + render16 * 3 + long_run,
        # Long runs with voices muted (the run's low four bits), then heard again.
        "seed_muted_runs": bytes([0]) + voice + dac + psg_tone + muted_runs,
        "seed_hw_ym2612_muted_runs": bytes([0x04]) + voice + dac + psg_tone + muted_runs,
        "seed_hw_ym3438_muted_runs": bytes([0x08]) + voice + psg_tone + muted_runs,
    }


def write(target, seeds):
    folder = os.path.join(CORPUS, target)
    os.makedirs(folder, exist_ok=True)
    for name in os.listdir(folder):
        if name.startswith("seed_"):
            os.remove(os.path.join(folder, name))
    for name, data in seeds.items():
        with open(os.path.join(folder, name), "wb") as f:
            f.write(data)


def main(targets):
    vgms = vgm_seeds()
    # The VGZ target takes gzip files as they are and compresses anything else.
    vgz = {name + "_gz": gzip.compress(data, mtime=0) for name, data in vgms.items()}
    vgz["seed_tone_loop_raw"] = vgms["seed_tone_loop"]
    makers = {
        "vgm": lambda: vgms,
        "vgz": lambda: vgz,
        "gym": gym_seeds,
        "wav": wav_seeds,
        "ogg": ogg_seeds,
        "chips": chip_seeds,
        "convert": convert_seeds,
        "sound": sound_seeds,
    }
    for target in targets or makers:
        write(target, makers[target]())


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
