#!/usr/bin/python3
"""Speaks a sentence with espeak-ng and writes it mono, 16-bit, at 16 kHz (or --rate).

    /usr/bin/python3 speak_clip.py OUT "words to say" [--seconds N | --samples N] [--raw]
                                   [--rate HZ]

With --seconds or --samples the clip is cut, or padded with silence, to exactly that length.
--raw writes the bare little-endian samples instead of a WAV file. The build uses it for the
program's graphics-card speed test clip and the spoken recording cues; the tests use it for
their speech fixtures.
"""
import argparse
import os
import subprocess
import tempfile
import wave

import numpy as np


def spoken_samples(text, voice, rate_out):
    with tempfile.TemporaryDirectory() as tmp:
        spoken = os.path.join(tmp, "spoken.wav")
        subprocess.run(["espeak-ng", "-v", voice, "-s", "160", "-w", spoken, text], check=True,
                       stdout=subprocess.DEVNULL)
        with wave.open(spoken) as source:
            rate = source.getframerate()
            pcm = np.frombuffer(source.readframes(source.getnframes()), np.int16).astype(np.float64)
    count = int(len(pcm) * rate_out / rate)
    return np.interp(np.arange(count) * rate / rate_out, np.arange(len(pcm)), pcm).astype(np.int16)


def main():
    parser = argparse.ArgumentParser(description=__doc__,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("out")
    parser.add_argument("text")
    parser.add_argument("--seconds", type=float)
    parser.add_argument("--samples", type=int)
    parser.add_argument("--raw", action="store_true")
    parser.add_argument("--voice", default="en")
    parser.add_argument("--rate", type=int, default=16000)
    args = parser.parse_args()
    samples = spoken_samples(args.text, args.voice, args.rate)
    wanted = args.samples if args.samples is not None else (
        int(round(args.seconds * args.rate)) if args.seconds is not None else None)
    if wanted is not None:
        samples = np.concatenate([samples, np.zeros(max(0, wanted - len(samples)), np.int16)])[:wanted]
    if args.raw:
        with open(args.out, "wb") as out:
            out.write(samples.astype("<i2").tobytes())
        return
    with wave.open(args.out, "wb") as out:
        out.setnchannels(1)
        out.setsampwidth(2)
        out.setframerate(args.rate)
        out.writeframes(samples.astype("<i2").tobytes())


if __name__ == "__main__":
    main()
