"""Trains the character decoder of the neural rescorer on the running text that `make data`
gathers, and writes it in the tensor names and shapes the server reads: config.json,
vocab.json and model.safetensors in a work folder, which tools/model/build-model then packs
into data/generated/model/kestrune-char.zkm with the container writer.

    /usr/bin/python3 tools/model/train_model.py --corpus data/cache/corpus \
        --work data/cache/model [--threads 4] [--minutes 25] [--exclude TSV...]

The corpus is one UTF-8 file per source, one unit of text per line; a first line starting with
"# corpus" is the file's stamp (its licence= field is collected for the model's metadata).
Lines holding a sentence of an --exclude file (column 2 of a TSV) are dropped. One line in a
hundred (by a hash of its text) is held out to measure the loss.

The network is the decoder the server runs: learned token and position embeddings, pre-norm
blocks (layer norm, causal multi-head self-attention with one qkv projection, layer norm, a
4x GELU feed-forward layer), a final layer norm and an output head tied to the token embedding.
Ids 0, 1 and 2 are padding, unknown character and the boundary that opens every context.
"""

import argparse
import glob
import json
import math
import os
import random
import struct
import sys
import time
import zlib

import torch
import torch.nn as nn
import torch.nn.functional as F

PAD, UNK, BOUNDARY = 0, 1, 2
RESERVED = ["<pad>", "<unk>", "<s>"]


def log(message):
    print(f"train-model: {message}", file=sys.stderr, flush=True)


# --- data -------------------------------------------------------------------------------------

def read_excluded(paths):
    """The sentences of the evaluation files, never to be trained on."""
    sentences = set()
    for path in paths:
        with open(path, encoding="utf-8") as source:
            for line in source:
                fields = line.rstrip("\n").split("\t")
                if len(fields) >= 2 and len(fields[1]) >= 2:
                    sentences.add(fields[1])
    return sentences


def holds_excluded(line, sentences, keys, key_length):
    for i in range(len(line) - key_length + 1):
        if line[i:i + key_length] in keys:
            for sentence in keys[line[i:i + key_length]]:
                if line.startswith(sentence, i):
                    return True
    return False


def read_corpus(folder, excluded):
    files = sorted(glob.glob(os.path.join(folder, "*.txt")))
    if not files:
        sys.exit(f"train-model: no corpus files in {folder} (run `make data`)")
    key_length = min((len(s) for s in excluded), default=2)
    keys = {}
    for sentence in excluded:
        keys.setdefault(sentence[:key_length], []).append(sentence)
    units, licences, dropped = [], [], 0
    for path in files:
        kind = "other"
        with open(path, encoding="utf-8") as source:
            for number, line in enumerate(source):
                line = line.strip()
                if number == 0 and line.startswith("# corpus"):
                    for field in line.split(" licence=")[1:]:
                        licences.append(field.split(" code=")[0].split(" excluded=")[0].strip())
                    for field in line.split():
                        if field.startswith("kind="):
                            kind = field[len("kind="):]
                    continue
                if not line:
                    continue
                if keys and holds_excluded(line, excluded, keys, key_length):
                    dropped += 1
                    continue
                units.append((line, kind))
    log(f"{len(units)} units from {len(files)} files ({dropped} dropped as evaluation text)")
    return units, licences


# Conversation is what people type most, and the corpus holds little of it: dialogue is seen
# three times and prose twice as often as interface and documentation text.
KIND_WEIGHTS = {"dialogue": 3, "prose": 2}


def held_out(unit):
    return zlib.crc32(unit.encode("utf-8")) % 100 == 0


def build_vocab(units, size):
    counts = {}
    for unit in units:
        for c in unit:
            counts[c] = counts.get(c, 0) + 1
    ranked = sorted(counts.items(), key=lambda item: (-item[1], item[0]))
    chars = [c for c, _ in ranked[:size - len(RESERVED)]]
    covered = sum(counts[c] for c in chars) / max(1, sum(counts.values()))
    log(f"{len(counts)} distinct characters; the {len(chars)} kept cover {covered:.4%} of the text")
    return RESERVED + chars


def encode_stream(units, index):
    """The units as one id stream, each opened by the boundary id; and where each one opens."""
    ids, starts = [], []
    for unit in units:
        starts.append(len(ids))
        ids.append(BOUNDARY)
        ids.extend(index.get(c, UNK) for c in unit)
    return torch.tensor(ids, dtype=torch.long), torch.tensor(starts, dtype=torch.long)


def batch_of(stream, starts, size, context, generator):
    """Windows of context + 1 ids: mostly from a unit's opening boundary (position 0 holds the
    boundary, as in every scoring call whose context fits), the rest from anywhere (as when a
    long context is cut)."""
    limit = len(stream) - context - 1
    from_start = torch.rand(size, generator=generator) < 0.75
    opening = starts[torch.randint(len(starts), (size,), generator=generator)].clamp(max=limit)
    anywhere = torch.randint(limit + 1, (size,), generator=generator)
    offsets = torch.where(from_start, opening, anywhere)
    rows = offsets[:, None] + torch.arange(context + 1)[None, :]
    window = stream[rows]
    return window[:, :-1], window[:, 1:]


# --- the network ------------------------------------------------------------------------------

class Attention(nn.Module):
    def __init__(self, width, heads):
        super().__init__()
        self.heads = heads
        self.qkv = nn.Linear(width, 3 * width)
        self.proj = nn.Linear(width, width)

    def forward(self, x):
        b, t, c = x.shape
        q, k, v = self.qkv(x).split(c, dim=2)
        shape = (b, t, self.heads, c // self.heads)
        q, k, v = (z.view(shape).transpose(1, 2) for z in (q, k, v))
        scores = q @ k.transpose(-2, -1) * (1.0 / math.sqrt(c // self.heads))
        later = torch.ones(t, t, dtype=torch.bool).triu(1)
        scores = scores + torch.zeros(t, t, dtype=scores.dtype).masked_fill(later, -10000.0)
        y = F.softmax(scores, dim=-1) @ v
        return self.proj(y.transpose(1, 2).contiguous().view(b, t, c))


class Mlp(nn.Module):
    def __init__(self, width):
        super().__init__()
        self.fc = nn.Linear(width, 4 * width)
        self.proj = nn.Linear(4 * width, width)

    def forward(self, x):
        return self.proj(F.gelu(self.fc(x)))  # the erf form


class Block(nn.Module):
    def __init__(self, width, heads):
        super().__init__()
        self.ln1 = nn.LayerNorm(width, eps=1e-5)
        self.attn = Attention(width, heads)
        self.ln2 = nn.LayerNorm(width, eps=1e-5)
        self.mlp = Mlp(width)

    def forward(self, x):
        x = x + self.attn(self.ln1(x))
        return x + self.mlp(self.ln2(x))


class CharDecoder(nn.Module):
    def __init__(self, vocab_size, layers, width, heads, context, dropout):
        super().__init__()
        self.tok_emb = nn.Embedding(vocab_size, width)
        self.pos_emb = nn.Embedding(context, width)
        self.drop = nn.Dropout(dropout)
        self.blocks = nn.ModuleList(Block(width, heads) for _ in range(layers))
        self.ln_f = nn.LayerNorm(width, eps=1e-5)
        for name, parameter in self.named_parameters():
            if name.endswith(".weight") and parameter.dim() == 2:
                nn.init.normal_(parameter, std=0.02)
            elif name.endswith(".bias"):
                nn.init.zeros_(parameter)
        for block in self.blocks:  # residual projections scaled down with depth
            for projection in (block.attn.proj, block.mlp.proj):
                nn.init.normal_(projection.weight, std=0.02 / math.sqrt(2 * layers))

    def forward(self, ids):
        positions = torch.arange(ids.shape[1])
        x = self.drop(self.tok_emb(ids) + self.pos_emb(positions)[None])
        for block in self.blocks:
            x = block(x)
        return self.ln_f(x) @ self.tok_emb.weight.T  # the tied head


def loss_of(model, inputs, targets):
    # The unknown id stands for every character outside the vocabulary together; learnt as a
    # target it would score a text with a rare character above one with a known character.
    # It is never a target, so the model gives it little probability.
    targets = targets.masked_fill(targets == UNK, PAD)
    logits = model(inputs)
    return F.cross_entropy(logits.reshape(-1, logits.shape[-1]), targets.reshape(-1),
                           ignore_index=PAD)


# --- writing ----------------------------------------------------------------------------------

def write_safetensors(path, tensors):
    """The safetensors format: an 8-byte little-endian header length, the JSON header (padded
    with blanks to a multiple of 8), then each tensor's little-endian float32 bytes."""
    header, blobs, offset = {}, [], 0
    for name in sorted(tensors):
        data = tensors[name].detach().to(torch.float32).contiguous().numpy().astype("<f4").tobytes()
        header[name] = {"dtype": "F32", "shape": list(tensors[name].shape),
                        "data_offsets": [offset, offset + len(data)]}
        blobs.append(data)
        offset += len(data)
    text = json.dumps(header, separators=(",", ":")).encode("utf-8")
    text += b" " * (-len(text) % 8)
    with open(path, "wb") as out:
        out.write(struct.pack("<Q", len(text)))
        out.write(text)
        for blob in blobs:
            out.write(blob)


def score_texts(model, index, context, texts):
    """What the server's scorer computes, in float64 on the trained weights: the sum of each
    text's log-probabilities after the boundary and the context."""
    model = model.double().eval()
    scores = []
    with torch.no_grad():
        for text in texts:
            ids = [BOUNDARY] + [index.get(c, UNK) for c in context + text]
            log_probs = F.log_softmax(model(torch.tensor([ids[:-1]])), dim=-1)[0]
            first = len(ids) - len(text)  # where the text's ids begin
            # Position p of the output is the distribution of ids[p + 1].
            scores.append(sum(log_probs[first + t - 1, ids[first + t]].item()
                              for t in range(len(text))))
    model.float()
    return scores


# --- main -------------------------------------------------------------------------------------

def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--corpus", required=True)
    parser.add_argument("--work", required=True, help="folder for config.json, vocab.json, ...")
    parser.add_argument("--exclude", nargs="*", default=[])
    parser.add_argument("--threads", type=int, default=4)
    parser.add_argument("--minutes", type=float, default=25.0)
    parser.add_argument("--vocab-size", type=int, default=4000)
    parser.add_argument("--layers", type=int, default=4)
    parser.add_argument("--width", type=int, default=96)
    parser.add_argument("--heads", type=int, default=4)
    parser.add_argument("--context", type=int, default=64)
    parser.add_argument("--batch", type=int, default=64)
    parser.add_argument("--learning-rate", type=float, default=3e-3)
    parser.add_argument("--dropout", type=float, default=0.1)
    parser.add_argument("--seed", type=int, default=1)
    args = parser.parse_args()

    torch.set_num_threads(args.threads)
    torch.manual_seed(args.seed)
    random.seed(args.seed)
    generator = torch.Generator().manual_seed(args.seed)

    units, licences = read_corpus(args.corpus, read_excluded(args.exclude))
    # Repeated text follows as whole passes, never next to its first copy (which a window
    # could simply copy from).
    training = [u for repeat in range(max(KIND_WEIGHTS.values()))
                for u, kind in units if not held_out(u) and repeat < KIND_WEIGHTS.get(kind, 1)]
    validation = [u for u, _ in units if held_out(u)]
    tokens = build_vocab(training, args.vocab_size)
    index = {c: i for i, c in enumerate(tokens) if i >= len(RESERVED)}
    stream, starts = encode_stream(training, index)
    held_stream, held_starts = encode_stream(validation, index)
    log(f"{len(stream)} training ids, {len(held_stream)} held out")

    model = CharDecoder(len(tokens), args.layers, args.width, args.heads, args.context,
                        args.dropout)
    parameters = sum(p.numel() for p in model.parameters())
    log(f"{parameters} parameters: vocab {len(tokens)}, {args.layers} layers, width {args.width}, "
        f"{args.heads} heads, context {args.context}")
    decay = [p for n, p in model.named_parameters() if p.dim() == 2 and "emb" not in n]
    others = [p for n, p in model.named_parameters() if not (p.dim() == 2 and "emb" not in n)]
    optimizer = torch.optim.AdamW([{"params": decay, "weight_decay": 0.1},
                                   {"params": others, "weight_decay": 0.0}],
                                  lr=args.learning_rate, betas=(0.9, 0.95))

    held_generator = torch.Generator().manual_seed(12345)
    held_batches = [batch_of(held_stream, held_starts, args.batch, args.context, held_generator)
                    for _ in range(16)]

    def held_loss():
        model.eval()
        with torch.no_grad():
            value = sum(loss_of(model, x, y).item() for x, y in held_batches) / len(held_batches)
        model.train()
        return value

    budget = args.minutes * 60.0
    warmup = 200
    started = time.monotonic()
    step, last_report = 0, started
    model.train()
    while True:
        elapsed = time.monotonic() - started
        if elapsed >= budget:
            break
        # Warm-up, then a cosine decay to a tenth over the time budget.
        progress = elapsed / budget
        rate = args.learning_rate * min(1.0, (step + 1) / warmup) * (
            0.1 + 0.45 * (1.0 + math.cos(math.pi * progress)))
        for group in optimizer.param_groups:
            group["lr"] = rate
        inputs, targets = batch_of(stream, starts, args.batch, args.context, generator)
        loss = loss_of(model, inputs, targets)
        optimizer.zero_grad(set_to_none=True)
        loss.backward()
        torch.nn.utils.clip_grad_norm_(model.parameters(), 1.0)
        optimizer.step()
        step += 1
        if time.monotonic() - last_report > 120 or step == 50:
            last_report = time.monotonic()
            log(f"step {step}, {elapsed / 60:.1f} min, loss {loss.item():.3f}, "
                f"held-out {held_loss():.3f}, {step * args.batch * args.context / max(elapsed, 1):.0f} ids/s")
    final = held_loss()
    log(f"done: {step} steps ({step * args.batch * args.context / len(stream):.2f} passes) in "
        f"{(time.monotonic() - started) / 60:.1f} min; held-out loss {final:.3f} "
        f"(perplexity {math.exp(final):.1f})")

    os.makedirs(args.work, exist_ok=True)
    config = {"vocab_size": len(tokens), "n_layer": args.layers, "n_embd": args.width,
              "n_head": args.heads, "context": args.context}
    with open(os.path.join(args.work, "config.json"), "w", encoding="utf-8") as out:
        json.dump(config, out)
    with open(os.path.join(args.work, "vocab.json"), "w", encoding="utf-8") as out:
        json.dump({"tokens": tokens}, out, ensure_ascii=False)
    state = {name: value for name, value in model.state_dict().items()}
    write_safetensors(os.path.join(args.work, "model.safetensors"), state)
    # What the server must compute for these texts, for build-model to compare.
    probe_texts = ["我们明天见", "今天天气很好", "由系统提供", "的"]
    with open(os.path.join(args.work, "probe.tsv"), "w", encoding="utf-8") as out:
        for text, score in zip(probe_texts, score_texts(model, index, "", probe_texts)):
            out.write(f"{text}\t{score:.6f}\n")
    with open(os.path.join(args.work, "training.json"), "w", encoding="utf-8") as out:
        json.dump({"steps": step, "minutes": round((time.monotonic() - started) / 60, 1),
                   "held_out_loss": round(final, 4), "parameters": parameters,
                   "training_ids": len(stream), "licences": sorted(set(licences))},
                  out, ensure_ascii=False, indent=1)


if __name__ == "__main__":
    main()
