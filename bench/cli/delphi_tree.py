#!/usr/bin/env python3
"""A generated tree shaped like a Delphi project, and edits to it.

  delphi_tree.py tree DIR FILES [SEED]   a tree of about FILES files in DIR
  delphi_tree.py edit DIR SEED COUNT     edits COUNT files of DIR (and now and
                                          then adds a unit); prints "M path" or
                                          "A path" per file, relative to DIR

The tree: folders of a dozen files two or three levels deep; units (.pas)
of Pascal-like text, half of them with a form (.dfm, in text form), include
files, resources and icons (small binaries), project files at the top, and a
few large binaries (a help file, a database, installers) of a few MB. Sizes
follow a long tail (most units a few KB, some tens of KB). The same seed
gives the same tree and the same edits, so two copies edited alike stay
alike.
"""
import os
import random
import sys

WORDS = ("Customer Invoice Order Ledger Account Report Stock Price Tax Line Item Batch "
         "Supplier Payment Journal Period Balance Entry Grid Panel Button Label Query "
         "Table Field Dataset Filter Export Import Print Preview Setting Option User "
         "Session Cache Buffer Stream Reader Writer Parser Token Node Tree List Map").split()
TYPES = "Integer string Boolean Double TDateTime Currency TStrings TObject Variant".split()


def ident(r):
    return "".join(r.choice(WORDS) for _ in range(r.randint(1, 3)))


def line_pool(r, n=4000):
    pool = []
    for _ in range(n):
        k = r.random()
        if k < 0.25:
            pool.append("    %s := %s(%s, %d);" % (ident(r), ident(r), ident(r), r.randint(0, 999)))
        elif k < 0.40:
            pool.append("    if %s.%s > %d then" % (ident(r), ident(r), r.randint(0, 99)))
        elif k < 0.50:
            pool.append("    %s: %s;" % (ident(r), r.choice(TYPES)))
        elif k < 0.60:
            pool.append("  // %s %s %s" % (ident(r).lower(), ident(r).lower(), ident(r).lower()))
        elif k < 0.70:
            pool.append("    begin")
        elif k < 0.80:
            pool.append("    end;")
        elif k < 0.90:
            pool.append("    %s.%s('%s');" % (ident(r), ident(r), ident(r)))
        else:
            pool.append("")
    return pool


def size_lines(r):
    # Most units have 50 to 300 lines, one in ten up to 2,000.
    return int(r.lognormvariate(4.9, 0.8)) + 20


def unit_text(r, pool, name, lines):
    head = "unit %s;\n\ninterface\n\nuses\n  SysUtils, Classes;\n\ntype\n  T%s = class\n" % (name, name)
    body = "\n".join(r.choices(pool, k=lines))
    return head + "  end;\n\nimplementation\n\n" + body + "\n\nend.\n"


def form_text(r, name):
    out = ["object %s: T%s" % (name, name), "  Left = 0", "  Top = 0"]
    for i in range(r.randint(5, 80)):
        out += ["  object %s%d: T%s" % (r.choice(WORDS), i, r.choice(["Button", "Label", "Edit", "Panel"])),
                "    Left = %d" % r.randint(0, 800), "    Top = %d" % r.randint(0, 600),
                "    Caption = '%s'" % ident(r), "  end"]
    return "\n".join(out + ["end", ""])


def binary(r, size, redundancy):
    # Bytes that compress about as real resources do: runs of repeated
    # blocks among random ones.
    out = bytearray()
    block = r.randbytes(64)
    while len(out) < size:
        if r.random() < redundancy:
            out += block
        else:
            block = r.randbytes(64)
            out += block
    return bytes(out[:size])


def write(path, data):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(data if isinstance(data, bytes) else data.encode())


def tree(root, files, seed):
    r = random.Random(seed)
    pool = line_pool(r)
    write(os.path.join(root, "Accounts.dpr"), "program Accounts;\n\nuses\n  Forms;\n\nbegin\nend.\n")
    write(os.path.join(root, "Accounts.dproj"), "<Project>\n" + "  <Item/>\n" * 400 + "</Project>\n")
    big = [("Help/Accounts.chm", 3 << 20, 0.2), ("Data/Sample.db", 6 << 20, 0.6),
           ("Setup/AccountsSetup.exe", 5 << 20, 0.3), ("Lib/Report.bpl", 2 << 20, 0.4)]
    for rel, size, red in big:
        write(os.path.join(root, rel), binary(r, size, red))
    made = 2 + len(big)
    folder = 0
    while made < files:
        folder += 1
        depth = r.randint(1, 3)
        parts = ["Source"] + ["%s%d" % (r.choice(WORDS), folder * 10 + d) for d in range(depth)]
        d = os.path.join(root, *parts)
        for _ in range(r.randint(6, 18)):
            if made >= files:
                break
            name = "u%s%d" % (ident(r), made)
            k = r.random()
            if k < 0.70:
                write(os.path.join(d, name + ".pas"), unit_text(r, pool, name, size_lines(r)))
                made += 1
                if k < 0.35 and made < files:
                    write(os.path.join(d, name + ".dfm"), form_text(r, name))
                    made += 1
            elif k < 0.80:
                write(os.path.join(d, name + ".inc"), "\n".join(r.choices(pool, k=r.randint(10, 80))) + "\n")
                made += 1
            elif k < 0.90:
                write(os.path.join(d, name + ".res"), binary(r, r.randint(1 << 10, 48 << 10), 0.5))
                made += 1
            else:
                write(os.path.join(d, name + ".ico"), binary(r, r.randint(1 << 10, 16 << 10), 0.3))
                made += 1


def edit(root, seed, count):
    r = random.Random(seed)
    pool = line_pool(random.Random(seed * 7 + 1), 400)
    texts = []
    for d, _, names in os.walk(root):
        if "/." in d or "/Corvid" in d:
            continue
        texts += [os.path.join(d, n) for n in names if n.endswith((".pas", ".dfm", ".inc"))]
    texts.sort()
    out = []
    for path in r.sample(texts, min(count, len(texts))):
        with open(path, encoding="utf-8") as f:
            lines = f.read().split("\n")
        for _ in range(r.randint(1, 6)):
            at = r.randrange(len(lines))
            k = r.random()
            if k < 0.5:
                lines[at:at] = r.choices(pool, k=r.randint(1, 8))
            elif k < 0.8:
                lines[at] = r.choice(pool)
            elif len(lines) > 20:
                del lines[at:at + r.randint(1, 4)]
        os.chmod(path, 0o644)
        with open(path, "w", encoding="utf-8") as f:
            f.write("\n".join(lines))
        out.append("M " + os.path.relpath(path, root))
    if seed % 25 == 0:
        d = os.path.dirname(r.choice(texts))
        name = "uAdded%d" % seed
        write(os.path.join(d, name + ".pas"), unit_text(r, pool, name, size_lines(r)))
        out.append("A " + os.path.relpath(os.path.join(d, name + ".pas"), root))
    print("\n".join(out))


if __name__ == "__main__":
    if len(sys.argv) >= 4 and sys.argv[1] == "tree":
        tree(sys.argv[2], int(sys.argv[3]), int(sys.argv[4]) if len(sys.argv) > 4 else 1)
    elif len(sys.argv) == 5 and sys.argv[1] == "edit":
        edit(sys.argv[2], int(sys.argv[3]), int(sys.argv[4]))
    else:
        sys.exit(__doc__)
