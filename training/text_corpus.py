"""Real text found on this machine, split into Latin-script and Chinese
word pools for the synthetic page generator.

Sources: licence texts and package documentation (English), and the
translated message catalogues under /usr/share/locale (other Latin-script
languages and Chinese). The pools are cached as JSON because scanning the
documentation takes a few seconds.
"""
import gettext
import glob
import gzip
import json
import os
import random
import re

CACHE = os.path.join(os.path.dirname(__file__), "data", "corpus.json")
LATIN_LOCALES = ["de", "fr", "es", "it", "pt", "pt_BR", "pl", "cs", "nl", "sv", "da", "fi", "hu", "ro", "tr", "vi"]
CHINESE_LOCALES = ["zh_CN", "zh_TW", "zh_HK"]

_CJK = re.compile(r"[\u4e00-\u9fff]")
_CONTROL = re.compile(r"[\x00-\x1f\x7f]")


def _read_text(path):
    try:
        opener = gzip.open if path.endswith(".gz") else open
        with opener(path, "rt", encoding="utf-8", errors="ignore") as f:
            return f.read(30000)
    except OSError:
        return ""


def _catalog_strings(locale):
    out = []
    for mo in glob.glob(f"/usr/share/locale/{locale}/LC_MESSAGES/*.mo"):
        try:
            with open(mo, "rb") as f:
                cat = gettext.GNUTranslations(f)._catalog
        except Exception:
            continue
        for value in cat.values():
            if isinstance(value, str) and value:
                out.append(_CONTROL.sub(" ", value))
    return out


def _english_texts():
    paths = glob.glob("/usr/share/common-licenses/*")
    for pattern in ("README*", "*.txt", "*.md", "*.rst", "changelog*", "NEWS*", "copyright"):
        paths += glob.glob(f"/usr/share/doc/*/{pattern}")
    return [_read_text(p) for p in sorted(set(paths)) if os.path.isfile(p)]


def _latin_tokens(texts):
    tokens = []
    for text in texts:
        for tok in text.split():
            if _CJK.search(tok) or len(tok) > 24 or not tok.isprintable():
                continue
            # Drop long runs of ASCII art (rules made of dashes, stars, ...).
            if len(tok) > 3 and len(set(tok)) == 1:
                continue
            tokens.append(tok)
    return tokens


def _chinese_phrases(strings):
    phrases = []
    for s in strings:
        if not _CJK.search(s):
            continue
        # Drop printf codes and menu accelerators that would not be printed.
        s = re.sub(r"%[-.*0-9]*[a-zA-Z]|\(_[A-Za-z]\)|_|\\n", " ", s)
        for part in re.split(r"\s+", s.strip()):
            if part and part.isprintable():
                phrases.append(part)
    return phrases


def build():
    english = _latin_tokens(_english_texts())
    other = _latin_tokens(s for loc in LATIN_LOCALES for s in _catalog_strings(loc))
    chinese = _chinese_phrases(s for loc in CHINESE_LOCALES for s in _catalog_strings(loc))
    rng = random.Random(7)
    # Keep the pools small enough for every data worker to hold a copy.
    english = rng.sample(english, min(len(english), 600000))
    other = rng.sample(other, min(len(other), 300000))
    return {"latin": english + other, "chinese": chinese}


def load():
    if os.path.exists(CACHE):
        with open(CACHE, encoding="utf-8") as f:
            return json.load(f)
    corpus = build()
    os.makedirs(os.path.dirname(CACHE), exist_ok=True)
    tmp = CACHE + f".{os.getpid()}.tmp"
    with open(tmp, "w", encoding="utf-8") as f:
        json.dump(corpus, f, ensure_ascii=False)
    os.replace(tmp, CACHE)
    return corpus


if __name__ == "__main__":
    c = load()
    print({k: len(v) for k, v in c.items()})
    print(" ".join(random.choice(c["latin"]) for _ in range(30)))
    print("".join(random.choice(c["chinese"]) for _ in range(10)))
