"""The real documents of the held-out evaluation set.

These PDFs come from Debian documentation packages. They are for evaluation only: no page,
text or image of them may ever be used to train or tune the network.
"""

# (name, language, Debian package, path)
DOCUMENTS = [
    ("debref-en", "en", "debian-reference-en", "/usr/share/debian-reference/debian-reference.en.pdf"),
    ("eduman-en", "en", "debian-edu-doc-en", "/usr/share/doc/debian-edu-doc-en/debian-edu-bookworm-manual.pdf"),
    ("reportlab-en", "en", "python-reportlab-doc", "/usr/share/doc/python-reportlab-doc/reportlab-userguide.pdf"),
    ("amc-en", "en", "auto-multiple-choice-doc-pdf", "/usr/share/doc/auto-multiple-choice/auto-multiple-choice.en.pdf"),
    ("tasn1-en", "en", "libtasn1-doc", "/usr/share/doc/libtasn1-doc/libtasn1.pdf"),
    ("debref-zh", "zh", "debian-reference-zh-cn", "/usr/share/debian-reference/debian-reference.zh-cn.pdf"),
    ("eduman-zh", "zh", "debian-edu-doc-zh-cn", "/usr/share/doc/debian-edu-doc-zh-cn/debian-edu-bookworm-manual.pdf"),
    ("itil-zh", "zh", "debian-edu-doc-legacy-zh-cn", "/usr/share/doc/debian-edu-doc-legacy-zh-cn/debian-edu-itil-manual.pdf"),
    ("rosegarden-zh", "zh", "debian-edu-doc-legacy-zh-cn", "/usr/share/doc/debian-edu-doc-legacy-zh-cn/rosegarden-manual.pdf"),
]

PACKAGES = sorted({doc[2] for doc in DOCUMENTS})
