#!/usr/bin/env python3
"""Writes a ggml Whisper model with random weights, in the layout whisper.cpp loads.

No real model can be downloaded on the build machines, so tests and benchmarks make their
own: it loads and runs through the real library, and what it "hears" is noise.

  make-whisper-model.py OUT.bin [--shape test|tiny] [--seed N]

"test" is about as small as the library accepts (one layer each side, 64 wide, a short text
context): fast enough for unit tests under the sanitizers. "tiny" has the real tiny model's shape and size, for the
benchmark.
"""
import argparse
import struct

import numpy as np

GGML_MAGIC = 0x67676D6C
FTYPE_F16 = 1
TYPE_F32 = 0
TYPE_F16 = 1

SHAPES = {
    # A short text context bounds every decode window to a dozen tokens: random weights
    # rarely choose to end a window, so a long one would run to its limit at each fallback.
    "test": dict(state=64, heads=2, audio_layers=1, text_layers=1, text_ctx=32),
    "tiny": dict(state=384, heads=6, audio_layers=4, text_layers=4, text_ctx=448),
}
N_VOCAB = 51865  # multilingual: the language tokens exist
N_TEXT_TOKENS = 50257  # the byte-pair part; the library adds the special tokens itself
N_AUDIO_CTX = 1500
N_MELS = 80
N_FFT = 201


def mel_filters(rng):
    """Triangular filters over the FFT bins; their exact form does not matter for noise."""
    filters = np.zeros((N_MELS, N_FFT), dtype=np.float32)
    edges = np.linspace(0, N_FFT - 1, N_MELS + 2)
    bins = np.arange(N_FFT)
    for m in range(N_MELS):
        lo, mid, hi = edges[m], edges[m + 1], edges[m + 2]
        up = (bins - lo) / max(mid - lo, 1e-3)
        down = (hi - bins) / max(hi - mid, 1e-3)
        filters[m] = np.maximum(0, np.minimum(up, down))
    return filters


def token_text(i):
    """A readable, distinct word for every token id; 220 is the blank the library suppresses."""
    if i == 220:
        return " "
    letters = "aeioubdfgklmnprstvz"
    word = ""
    n = i
    while True:
        word += letters[n % len(letters)]
        n //= len(letters)
        if n == 0:
            break
    return " " + word


def tensors(shape, rng):
    s = shape["state"]

    def weight(*dims):
        fan_in = dims[-1]
        return rng.normal(0, 1 / np.sqrt(fan_in), dims).astype(np.float32)

    def ones(n):
        return np.ones(n, dtype=np.float32)

    def zeros(*dims):
        return np.zeros(dims, dtype=np.float32)

    def bias(n):
        return rng.normal(0, 0.02, n).astype(np.float32)

    def block(prefix, cross):
        parts = [("attn", "attn_ln")] + ([("cross_attn", "cross_attn_ln")] if cross else [])
        for attn, ln in parts:
            yield f"{prefix}.{ln}.weight", ones(s), False
            yield f"{prefix}.{ln}.bias", zeros(s), False
            yield f"{prefix}.{attn}.query.weight", weight(s, s), True
            yield f"{prefix}.{attn}.query.bias", bias(s), False
            yield f"{prefix}.{attn}.key.weight", weight(s, s), True
            yield f"{prefix}.{attn}.value.weight", weight(s, s), True
            yield f"{prefix}.{attn}.value.bias", bias(s), False
            yield f"{prefix}.{attn}.out.weight", weight(s, s), True
            yield f"{prefix}.{attn}.out.bias", bias(s), False
        yield f"{prefix}.mlp_ln.weight", ones(s), False
        yield f"{prefix}.mlp_ln.bias", zeros(s), False
        yield f"{prefix}.mlp.0.weight", weight(4 * s, s), True
        yield f"{prefix}.mlp.0.bias", bias(4 * s), False
        yield f"{prefix}.mlp.2.weight", weight(s, 4 * s), True
        yield f"{prefix}.mlp.2.bias", bias(s), False

    yield "encoder.positional_embedding", rng.normal(0, 0.02, (N_AUDIO_CTX, s)).astype(np.float32), False
    yield "encoder.conv1.weight", weight(s, N_MELS, 3), True
    yield "encoder.conv1.bias", zeros(s, 1), False
    yield "encoder.conv2.weight", weight(s, s, 3), True
    yield "encoder.conv2.bias", zeros(s, 1), False
    for i in range(shape["audio_layers"]):
        yield from block(f"encoder.blocks.{i}", cross=False)
    yield "encoder.ln_post.weight", ones(s), False
    yield "encoder.ln_post.bias", zeros(s), False
    yield "decoder.positional_embedding", rng.normal(0, 0.02, (shape["text_ctx"], s)).astype(np.float32), False
    yield "decoder.token_embedding.weight", weight(N_VOCAB, s), True
    for i in range(shape["text_layers"]):
        yield from block(f"decoder.blocks.{i}", cross=True)
    yield "decoder.ln.weight", ones(s), False
    yield "decoder.ln.bias", zeros(s), False


def write_model(path, shape_name, seed):
    shape = SHAPES[shape_name]
    rng = np.random.default_rng(seed)
    with open(path, "wb") as out:
        out.write(struct.pack("<I", GGML_MAGIC))
        out.write(struct.pack("<11i", N_VOCAB, N_AUDIO_CTX, shape["state"], shape["heads"],
                              shape["audio_layers"], shape["text_ctx"], shape["state"], shape["heads"],
                              shape["text_layers"], N_MELS, FTYPE_F16))
        out.write(struct.pack("<2i", N_MELS, N_FFT))
        out.write(mel_filters(rng).tobytes())
        out.write(struct.pack("<i", N_TEXT_TOKENS))
        for i in range(N_TEXT_TOKENS):
            text = token_text(i).encode()
            out.write(struct.pack("<I", len(text)))
            out.write(text)
        for name, data, half in tensors(shape, rng):
            if half:
                data = data.astype(np.float16)
            encoded = name.encode()
            out.write(struct.pack("<3i", data.ndim, len(encoded), TYPE_F16 if half else TYPE_F32))
            # ggml lists dimensions fastest first, the reverse of numpy's order
            out.write(struct.pack(f"<{data.ndim}i", *reversed(data.shape)))
            out.write(encoded)
            out.write(data.tobytes())


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("out")
    parser.add_argument("--shape", choices=sorted(SHAPES), default="test")
    parser.add_argument("--seed", type=int, default=1)
    args = parser.parse_args()
    write_model(args.out, args.shape, args.seed)


if __name__ == "__main__":
    main()
