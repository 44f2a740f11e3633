"""Trains the text detector on synthetic pages, on the CPU, within a time budget.

    /usr/bin/python3 training/train.py --run-dir training/runs/main --minutes 70 [--resume]

The learning rate follows the time budget (warm-up, then a polynomial decay
to the end of --total-minutes across all stints). A checkpoint is written
every --save-minutes and at the end; --resume continues from the run's
last checkpoint with fresh data (the data seed moves on with the step).
"""
import argparse
import json
import os
import sys
import time

import torch
import torch.nn.functional as F

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import dataset  # noqa: E402
import model  # noqa: E402


def db_loss(logits, kernel, mask, neg_ratio=3.0, neg_weight=2.0):
    """Balanced BCE with hard-negative mining plus dice on the probability map.

    Negatives weigh neg_weight times more than positives: that moves the
    probability at a kernel's uncertain edge from 0.5 towards the detector's
    threshold of 0.3, so the thresholded blob keeps the kernel's size
    (the detector triples any error of the blob's thickness when it grows it).
    """
    bce = F.binary_cross_entropy_with_logits(logits, kernel, reduction="none") * mask
    pos = (kernel * mask) > 0.5
    neg = ((1 - kernel) * mask) > 0.5
    n_pos = int(pos.sum())
    n_neg = min(int(neg.sum()), int(max(n_pos, 1000) * neg_ratio))
    pos_loss = bce[pos].sum()
    neg_loss = torch.topk(bce[neg], n_neg).values.sum() if n_neg > 0 else bce.sum() * 0
    balanced = (pos_loss + neg_weight * neg_loss) / (n_pos + n_neg + 1e-6)
    prob = torch.sigmoid(logits)
    inter = (prob * kernel * mask).sum()
    union = (prob * mask).sum() + (kernel * mask).sum() + 1e-6
    dice = 1 - 2 * inter / union
    return balanced + dice, balanced.item(), dice.item()


def learning_rate(base, elapsed, total, warmup=60.0):
    if elapsed < warmup:
        return base * max(0.05, elapsed / warmup)
    return base * max(0.0, 1 - elapsed / total) ** 0.9 + base * 0.01


def save(path, net, opt, step, elapsed, args):
    tmp = path + ".tmp"
    torch.save({"model": net.state_dict(), "optimizer": opt.state_dict(), "step": step, "elapsed": elapsed,
                "args": vars(args), "arch": {}}, tmp)
    os.replace(tmp, path)


def main(argv=None):
    ap = argparse.ArgumentParser()
    ap.add_argument("--run-dir", required=True)
    ap.add_argument("--minutes", type=float, required=True, help="length of this stint")
    ap.add_argument("--total-minutes", type=float, default=None, help="schedule length over all stints")
    ap.add_argument("--resume", action="store_true")
    ap.add_argument("--init", default=None, help="start from these weights (new schedule)")
    ap.add_argument("--threads", type=int, default=4)
    ap.add_argument("--workers", type=int, default=2)
    ap.add_argument("--batch", type=int, default=16)
    ap.add_argument("--size", type=int, default=320)
    ap.add_argument("--lr", type=float, default=2e-3)
    ap.add_argument("--seed", type=int, default=20261214)
    ap.add_argument("--save-minutes", type=float, default=5.0)
    ap.add_argument("--max-steps", type=int, default=0, help="stop after this many steps of this stint (smoke runs)")
    args = ap.parse_args(argv)
    total = 60.0 * (args.total_minutes or args.minutes)

    torch.manual_seed(args.seed)
    torch.set_num_threads(args.threads)
    os.makedirs(args.run_dir, exist_ok=True)
    ckpt_path = os.path.join(args.run_dir, "checkpoint.pt")
    net = model.TextNet()
    opt = torch.optim.AdamW(net.parameters(), lr=args.lr, weight_decay=1e-4)
    step, elapsed0 = 0, 0.0
    if args.resume and os.path.exists(ckpt_path):
        state = torch.load(ckpt_path, map_location="cpu")
        net.load_state_dict(state["model"])
        opt.load_state_dict(state["optimizer"])
        step, elapsed0 = state["step"], state["elapsed"]
        print(f"resumed at step {step}, {elapsed0 / 60:.1f} min trained", flush=True)
    elif args.init:
        net.load_state_dict(torch.load(args.init, map_location="cpu")["model"])

    data = dataset.SyntheticPages(args.size, args.seed + step)
    extra = {"persistent_workers": True, "prefetch_factor": 4} if args.workers > 0 else {}
    loader = torch.utils.data.DataLoader(data, batch_size=args.batch, num_workers=args.workers, **extra)
    log = open(os.path.join(args.run_dir, "log.jsonl"), "a")
    start = time.time()
    first_step = step
    last_save = start
    net.train()
    for x, kernel, mask in loader:
        now = time.time()
        elapsed = elapsed0 + now - start
        lr = learning_rate(args.lr, elapsed, total)
        for g in opt.param_groups:
            g["lr"] = lr
        loss, bce, dice = db_loss(net.logits(x), kernel, mask)
        opt.zero_grad()
        loss.backward()
        opt.step()
        step += 1
        if step % 20 == 0:
            rec = {"step": step, "min": round(elapsed / 60, 2), "lr": lr, "loss": round(loss.item(), 4),
                   "bce": round(bce, 4), "dice": round(dice, 4)}
            print(json.dumps(rec), flush=True)
            log.write(json.dumps(rec) + "\n")
            log.flush()
        done = (now - start) >= 60 * args.minutes or (args.max_steps and step - first_step >= args.max_steps)
        if done or now - last_save >= 60 * args.save_minutes:
            save(ckpt_path, net, opt, step, elapsed0 + time.time() - start, args)
            last_save = time.time()
        if done:
            break
    print(f"finished at step {step}", flush=True)


if __name__ == "__main__":
    main()
