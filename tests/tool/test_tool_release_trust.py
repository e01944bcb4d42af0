"""What a maker must be able to trust of vputool: keys are never lost, signed texts are
protected whole, names and trees the installer would refuse are refused, nothing is written
through a link, a previous tree is read only as regular files, releases are reproducible
byte for byte, and a release is written in the order that keeps it whole for its readers."""
import hashlib
import hmac
import os
import re
import shutil
import time

import pytest

from test_tool_cli import program
from tool_helpers import BUILD_DIR, VPUTOOL, openssl, openssl_verify_digest, run, tool

if not VPUTOOL.exists():
    pytest.skip(f"{VPUTOOL} is not built", allow_module_level=True)

WIN_BIN = BUILD_DIR / "win32" / "bin"
KEYS = BUILD_DIR / "keys"
CODESIGN = ["--cert", str(KEYS / "codesign.pem"), "--cert-key", str(KEYS / "codesign-key.pem")]


@pytest.fixture(scope="module")
def key(tmp_path_factory):
    d = tmp_path_factory.mktemp("keys")
    assert tool("keygen", d / "priv.pem", d / "pub.pem").returncode == 0
    return d / "priv.pem", d / "pub.pem"


@pytest.fixture
def inputs(tmp_path):
    """Content files of a small release: program package 1 and 2, the two setup packages."""
    d = tmp_path / "in"
    d.mkdir()
    (d / "a1").write_bytes(program(30000, 1))
    (d / "a2").write_bytes(program(30000, 1, 8))
    (d / "a3").write_bytes(program(30000, 1, 16))
    (d / "orlin3").write_bytes(program(20000, 2))
    (d / "vantry3").write_bytes(program(8000, 3))
    return d


def description(inputs, name="release.desc", product="av_pda_palm", part="prg_x", versions=(2, 1),
                url="http://127.0.0.1:1/", time_=1650000000, drop=()):
    lines = [f"time {time_}", f"product {product}", f"server main {url}", f"part program {part} {versions[0]}",
             "package av_pda_palm"] + [f"version {v} a{v}" for v in versions] + [
             "part setup setup_x 3", "package orlin", "version 3 orlin3", "package vantry_av_pda_palm",
             "version 3 vantry3"]
    lines = [l for l in lines if not any(l.startswith(d) for d in drop)]
    path = inputs / name
    path.write_text("\n".join(lines) + "\n")
    return path


def tree_bytes(folder):
    return {n: (folder / n).read_bytes() for n in sorted(os.listdir(folder))}


def test_keygen_never_loses_a_key(tmp_path):
    keys = tmp_path / "keys"
    keys.mkdir()
    (keys / "sub").mkdir()
    for force in ([], ["--force"]):
        for a, b in [("A", "A"), ("A", "./A"), ("A", "sub/../A")]:
            res = tool("keygen", *force, keys / a, keys / b)
            assert res.returncode == 1 and "one file" in res.stderr, (force, a, b)
            assert sorted(os.listdir(keys)) == ["sub"], (force, a, b)
    # An existing key stays as it is, also when its second name is a hard link.
    assert tool("keygen", keys / "K", keys / "K.pub").returncode == 0
    before = (keys / "K").read_bytes()
    os.link(keys / "K", keys / "L")
    for other in ("K", "L"):
        res = tool("keygen", "--force", keys / "K", keys / other)
        assert res.returncode == 1, other
        assert (keys / "K").read_bytes() == before
    # A link planted at the private key's name is replaced, not written through.
    victim = tmp_path / "victim"
    victim.write_bytes(b"not a key\n")
    os.symlink(victim, keys / "P")
    assert tool("keygen", "--force", keys / "P", keys / "P.pub").returncode == 0
    assert victim.read_bytes() == b"not a key\n"
    assert not os.path.islink(keys / "P") and (keys / "P").stat().st_mode & 0o077 == 0
    assert [f for f in os.listdir(keys) if "tmp" in f] == []


def test_text_signing_refuses_text_its_digest_cannot_hold(key, tmp_path):
    priv, pub = key
    f = tmp_path / "notes.txt"
    # Bytes it leaves out, and lines whose reading a line end or tab inserted unseen could change.
    for body in [b"a=caf\xe9\r\n", b"\x80\r\n", b"a=a\x01b\r\n", b"a=esc \x1b[0m\r\n", b"a=nul\x00\r\n",
                 b"a=b\r\nno equals sign\r\n", b"a=one\ttwo\r\n", b"=no key\r\n", b"a=b\rc=d\r\n"]:
        f.write_bytes(body)
        res = tool("sign", "--key", priv, "--kind", "text", f)
        assert res.returncode == 1 and "byte 0x" in res.stderr, body
        assert f.read_bytes() == body
        assert tool("sign", "--kind", "digest", f).returncode == 1, body
    f.write_bytes(b"; notes\r\n[group]\r\n\ttab = here\t\r\nlf=only\n\nlast=~\x7f")
    assert tool("sign", "--key", priv, "--kind", "text", f).returncode == 0
    assert tool("verify", "--key", pub, "--kind", "signed", f).returncode == 0


def test_a_comment_starts_only_at_a_hash_that_begins_a_word(tmp_path):
    desc = tmp_path / "servers.txt"
    desc.write_text("# the servers\n"
                    "server main http://127.0.0.1:1/a#b   # the main one\n"
                    "server spare http://h/#frag#x\tavailable=0 #available=1\n"
                    "maintenance 0#1\n")
    out = tmp_path / "servers_mirror.def"
    res = tool("servers", "--kind", "digest", desc, out)
    assert res.returncode == 1 and "0#1" in res.stderr  # a number with a '#' inside is no number
    desc.write_text(desc.read_text().replace("maintenance 0#1", "maintenance 1 #0"))
    assert tool("servers", "--kind", "digest", desc, out).returncode == 0, res.stderr
    text = out.read_bytes().decode()
    assert "url=http://127.0.0.1:1/a#b\r\n" in text and "url=http://h/#frag#x\r\n" in text
    assert "count=2\r\n" in text and "maintenance=1\r\n" in text
    assert text.count("available=0") == 1


def test_push_request_is_the_signed_name_and_hex_version(key, tmp_path):
    priv, pub = key
    res = tool("push", "--key", priv, "av_pda_palm", "20")
    assert res.returncode == 0, res.stderr
    request = res.stdout.strip()
    m = re.fullmatch(r"(av_pda_palm-20)-([0-9A-F]{80})", request)
    assert m, request
    sig = bytes.fromhex(m.group(2))
    digest = hashlib.md5(m.group(1).encode()).digest()
    assert openssl_verify_digest(pub, digest, int.from_bytes(sig[:20], "big"), int.from_bytes(sig[20:], "big"),
                                 tmp_path)
    assert tool("push", "--key", priv, "av_pda_palm", "20").stdout.strip() == request
    assert tool("push", "--key", priv, "av_pda_palm", "0x1F").stdout.startswith("av_pda_palm-1f-")
    for name, version in [("av_pda_palm", "zz"), ("av_pda_palm", "123456789"), ("av_pda_palm", ""),
                          ("av-pda", "1"), ("../x", "1"), ("a\\b", "1"), ("x" * 64, "1"), ("", "1")]:
        res = tool("push", "--key", priv, name, version)
        assert res.returncode == 2 and res.stderr.startswith("vputool:"), (name, version)
    assert tool("push", "av_pda_palm", "20").returncode == 2


def _rfc6979_k(x, q, h):
    """The DSA nonce of RFC 6979 with HMAC-MD5 over the 16-byte MD5 digest h."""
    qlen = q.bit_length()
    rlen = (qlen + 7) // 8

    def bits2int(b):
        v = int.from_bytes(b, "big")
        return v >> (len(b) * 8 - qlen) if len(b) * 8 > qlen else v

    def mac(k, data):
        return hmac.new(k, data, "md5").digest()

    xo = x.to_bytes(rlen, "big")
    ho = (bits2int(h) % q).to_bytes(rlen, "big")
    v, k = b"\x01" * 16, b"\x00" * 16
    k = mac(k, v + b"\x00" + xo + ho)
    v = mac(k, v)
    k = mac(k, v + b"\x01" + xo + ho)
    v = mac(k, v)
    while True:
        t = b""
        while len(t) < rlen:
            v = mac(k, v)
            t += v
        n = bits2int(t)
        if 1 <= n < q:
            return n
        k = mac(k, v + b"\x00")
        v = mac(k, v)


def _key_numbers(priv):
    text = openssl("pkey", "-in", priv, "-text", "-noout").stdout
    numbers, name = {}, None
    for line in text.splitlines():
        head = re.match(r"^(\w+):\s*$", line)
        if head:
            name = head.group(1)
            numbers[name] = ""
        elif name and re.match(r"^\s+[0-9a-f:]+$", line):
            numbers[name] += line.strip().replace(":", "")
    return {k: int(v, 16) for k, v in numbers.items() if v}


def test_dsa_signatures_use_the_deterministic_nonce(key, tmp_path):
    priv, pub = key
    n = _key_numbers(priv)
    p, q, g, x = n["P"], n["Q"], n["G"], n["priv"]
    for i, body in enumerate([b"one package body", b"another package body" * 100]):
        f = tmp_path / f"f{i}"
        f.write_bytes(body)
        assert tool("sign", "--key", priv, "--kind", "binary", f).returncode == 0
        block = f.read_bytes()[len(body):]
        r = int.from_bytes(block[:20], "big")
        h = hashlib.md5(body).digest()
        assert r == pow(g, _rfc6979_k(x, q, h), p) % q
        assert openssl_verify_digest(pub, h, r, int.from_bytes(block[20:40], "big"), tmp_path)


@pytest.mark.parametrize("case", ["product ../x", "product a/b", "product c:x", "part prg_a\\b", "part prg_..x",
                                  "no vantry_av_pda_palm", "no orlin", "no av_pda_palm"])
def test_tree_refuses_what_the_installer_refuses(key, inputs, tmp_path, case):
    priv, _ = key
    kind, value = case.split(" ", 1)
    if kind == "product":
        desc = description(inputs, product=value)
    elif kind == "part":
        desc = description(inputs, part=value)
    else:
        drop = {"vantry_av_pda_palm": ("package vantry", "version 3 vantry3"),
                "orlin": ("package orlin", "version 3 orlin3"),
                "av_pda_palm": ("package av_pda_palm", "version 2 a2", "version 1 a1")}[value]
        desc = description(inputs, drop=drop)
    out = tmp_path / "out"
    res = tool("tree", "--key", priv, desc, out)
    assert res.returncode == 1 and res.stderr.startswith("vputool:"), res.stderr
    assert ("refuses" in res.stderr), res.stderr
    assert not out.exists()
    # publish takes the same descriptions
    good = tmp_path / "good"
    assert tool("tree", "--key", priv, description(inputs, name="good.desc"), good).returncode == 0
    res = tool("publish", "--key", priv, "--from", good, desc, out)
    assert res.returncode == 1 and not out.exists(), res.stderr


def test_one_description_gives_one_tree_and_one_tree_one_setup(tmp_path):
    # The build's programs with the build's key (the tool refuses an installer built with
    # another key), and the program package the installer's table names.
    priv, pub = KEYS / "private.pem", KEYS / "public.pem"
    d = tmp_path / "in"
    d.mkdir()
    listing = (BUILD_DIR / "win32" / "generated" / "av_pda_palm.files").read_text().split()
    with open(d / "a1", "wb") as f:
        for path in listing[4::5]:
            f.write(open(path, "rb").read())
    shutil.copy(WIN_BIN / "orlin.exe", d / "orlin3")
    shutil.copy(WIN_BIN / "Instaide.dll", d / "vantry3")
    desc = description(d, versions=(1,))
    trees = []
    for i in range(2):
        trees.append(tmp_path / f"tree{i}")
        assert tool("tree", "--key", priv, desc, trees[-1]).returncode == 0
        time.sleep(1.1)  # a clock read anywhere would show
    assert tree_bytes(trees[0]) == tree_bytes(trees[1])
    assert {n: os.stat(trees[0] / n).st_mtime for n in os.listdir(trees[0]) if not n.endswith(".stamp")} == \
        {n: os.stat(trees[1] / n).st_mtime for n in os.listdir(trees[1]) if not n.endswith(".stamp")}
    for kind, extra in [("web", []), ("offline", CODESIGN)]:
        setups = []
        for i in range(2):
            setups.append(tmp_path / f"setup-{kind}{i}.exe")
            res = tool("setup", "--key", priv, "--kind", kind, "--stub", WIN_BIN / "sfx.exe", *extra, trees[i],
                       setups[-1])
            assert res.returncode == 0, res.stderr
            time.sleep(1.1)
        assert setups[0].read_bytes() == setups[1].read_bytes(), kind
        assert tool("verify", "--key", pub, "--kind", "signed", setups[0]).returncode == 0
    v = run("osslsigncode", "verify", "-CAfile", KEYS / "codesign.pem", "-in", setups[0])
    assert v.returncode == 0 and "Succeeded" in v.stdout, v.stdout + v.stderr
    # A program signed twice (same bytes, same modification time) is signed alike.
    programs = [tmp_path / "p0.exe", tmp_path / "p1.exe"]
    for p in programs:
        shutil.copy2(WIN_BIN / "sfx.exe", p)
        assert tool("sign-program", "--key", priv, *CODESIGN, p).returncode == 0
        time.sleep(1.1)
    assert programs[0].read_bytes() == programs[1].read_bytes()


def test_links_in_the_output_folder_are_replaced_never_written_through(key, inputs, tmp_path):
    priv, _ = key
    desc = description(inputs)
    ref = tmp_path / "ref"
    assert tool("tree", "--key", priv, desc, ref).returncode == 0
    names = sorted(os.listdir(ref))
    victims = tmp_path / "victims"
    victims.mkdir()
    out = tmp_path / "out"
    out.mkdir()
    for n in names:
        for planted in (n, n + ".tmp-vputool"):
            (victims / planted).write_bytes(b"victim\n")
            os.symlink(victims / planted, out / planted)
    res = tool("tree", "--key", priv, desc, out)
    assert res.returncode == 0, res.stderr
    assert all((victims / v).read_bytes() == b"victim\n" for v in os.listdir(victims))
    for n in names:
        assert not os.path.islink(out / n), n
        assert (out / n).read_bytes() == (ref / n).read_bytes(), n


def test_single_file_commands_replace_links_at_their_outputs(key, inputs, tmp_path):
    priv, pub = key
    out, victims = tmp_path / "out", tmp_path / "victims"
    out.mkdir()
    victims.mkdir()
    (inputs / "servers.txt").write_text("server main http://127.0.0.1:1/\n")
    steps = [("p1.vpu", ["pack", "--key", priv, inputs / "a1", out / "p1.vpu"]),
             ("p2.vpu", ["pack", "--key", priv, inputs / "a2", out / "p2.vpu"]),
             ("d.vpu", ["diff", "--key", priv, "--quiet", out / "p1.vpu", out / "p2.vpu", out / "d.vpu"]),
             ("r.vpu", ["apply", "--key", pub, out / "p1.vpu", out / "d.vpu", out / "r.vpu"]),
             ("p1.vpu.stamp", ["stamp", out / "p1.vpu"]),
             ("mirror.def", ["servers", "--kind", "digest", inputs / "servers.txt", out / "mirror.def"])]
    for name, args in steps:
        for planted in (name, name + ".tmp-vputool"):
            (victims / planted).write_bytes(b"victim\n")
            os.symlink(victims / planted, out / planted)
        res = tool(*args)
        assert res.returncode == 0, (name, res.stderr)
        assert not os.path.islink(out / name) and (out / name).stat().st_size > 0, name
    assert all((victims / v).read_bytes() == b"victim\n" for v in os.listdir(victims))
    assert (out / "r.vpu").read_bytes() == (out / "p2.vpu").read_bytes()


@pytest.mark.parametrize("case", ["package is a link", "stamp is a link", "stamp is no number", "stamp is a folder",
                                  "definition is a link"])
def test_publish_reads_only_regular_files_and_numbered_stamps(key, inputs, tmp_path, case):
    priv, _ = key
    prev = tmp_path / "prev"
    assert tool("tree", "--key", priv, description(inputs), prev).returncode == 0
    elsewhere = tmp_path / "elsewhere"
    elsewhere.mkdir()
    name = {"package is a link": "av_pda_palm-2.vpu", "definition is a link": "prod-av_pda_palm.vpu"}.get(
        case, "servers.def.stamp")
    target = prev / name
    if case.endswith("is a link"):
        shutil.move(target, elsewhere / name)  # the very bytes, so only the link is at fault
        os.symlink(elsewhere / name, target)
    elif case == "stamp is no number":
        target.write_text("the content of some other file\n")
    else:
        target.unlink()
        target.mkdir()
    out = tmp_path / "next"
    res = tool("publish", "--key", priv, "--from", prev, description(inputs, name="next.desc", versions=(3, 2, 1)),
               out)
    assert res.returncode == 1 and name in res.stderr, res.stderr
    assert not out.exists()


def test_publish_writes_packages_then_definitions_then_stamps(key, inputs, tmp_path):
    if not shutil.which("strace"):
        pytest.skip("strace is not installed")
    priv, _ = key
    tree = tmp_path / "tree"
    assert tool("tree", "--key", priv, description(inputs), tree).returncode == 0
    desc = description(inputs, name="next.desc", versions=(3, 2), url="http://127.0.0.1:2/", time_=1650001000)
    trace = tmp_path / "trace"
    res = run("strace", "-f", "-qq", "-o", trace, "-e", "trace=rename,renameat,renameat2,unlink,unlinkat", VPUTOOL,
              "publish", "--key", priv, "--keep", "2", "--from", tree, desc, tree)
    assert res.returncode == 0, res.stderr
    steps = []
    for line in trace.read_text().splitlines():
        m = re.search(r"(rename\w*|unlink\w*)\(.*\"([^\"]+)\"", line)
        if m and " = 0" in line and str(tree) in line:
            steps.append(("remove" if m.group(1).startswith("unlink") else "write", os.path.basename(m.group(2))))

    def rank(step):
        what, name = step
        if what == "remove":
            return 4
        if name.endswith(".stamp"):
            return 3
        if name.startswith("prod-") or name == "servers.def":
            return 2
        return 1 if name.startswith("part-") else 0

    ranks = [rank(s) for s in steps]
    assert ranks == sorted(ranks), steps
    assert set(ranks) == {0, 1, 2, 3, 4}, steps  # every kind of step was seen
    assert ("remove", "av_pda_palm-1.vpu") in steps
