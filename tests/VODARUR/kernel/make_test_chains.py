#!/usr/bin/python3
"""Makes the certificate chains of the transport tests with the openssl
command line: a test CA (the only trust anchor the tests give the kernel),
server certificates for 127.0.0.1/localhost signed by it with explicit
validity dates, and the odd ones a server may present.

Usage: make_test_chains.py FOLDER [KEYS]. Writes <name>.pem (certificate
chain as the server sends it) and <name>.key for every server, trust.pem for
the trust store (the test CA and a root signed with SHA-1), and nothing else
of value. Every certificate has an RSA key of its own. Making those keys is
most of the work, so with KEYS they are made once into that folder, under a
lock, and every later run (every test process) takes them from there; the
certificates are made anew each time. Exits non-zero when openssl fails."""
import fcntl
import os
import shutil
import subprocess
import sys
from concurrent.futures import ThreadPoolExecutor

OPENSSL = "/usr/bin/openssl"


KEY_NAMES = ("ca", "other", "good", "renewed", "expired", "notyet", "wronghost", "unknown", "sha1ca", "viasha1",
             "selfsigned", "sha1root", "undersha1root")


def run(*args, cwd):
    subprocess.run([OPENSSL, *args], cwd=cwd, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)


def make_keys(folder):
    """Puts <name>.key (RSA 2048) for every name into FOLDER, making the
    missing ones side by side; a key appears only whole (written beside,
    renamed)."""
    missing = [name for name in KEY_NAMES if not os.path.exists(os.path.join(folder, name + ".key"))]
    makers = [(name, subprocess.Popen([OPENSSL, "genpkey", "-algorithm", "RSA", "-pkeyopt", "rsa_keygen_bits:2048",
                                       "-out", name + ".key.new"], cwd=folder, stdout=subprocess.DEVNULL,
                                      stderr=subprocess.PIPE)) for name in missing]
    failed = [name for name, maker in makers if maker.wait() != 0]
    if failed:
        raise subprocess.CalledProcessError(1, "openssl genpkey " + " ".join(failed))
    for name in missing:
        os.rename(os.path.join(folder, name + ".key.new"), os.path.join(folder, name + ".key"))


def take_shared_keys(keys, folder):
    """Copies the keys of KEYS, a folder shared by test processes running at
    once, into FOLDER; the first process to come makes them."""
    os.makedirs(keys, exist_ok=True)
    with open(os.path.join(keys, ".lock"), "w") as lock:
        fcntl.flock(lock, fcntl.LOCK_EX)
        make_keys(keys)
    for name in KEY_NAMES:
        shutil.copyfile(os.path.join(keys, name + ".key"), os.path.join(folder, name + ".key"))


def ca_config(folder, name, digest):
    base = os.path.join(folder, name)
    os.makedirs(base + ".db", exist_ok=True)
    open(os.path.join(base + ".db", "index.txt"), "w").close()
    with open(os.path.join(base + ".db", "serial"), "w") as f:
        f.write("1000\n")
    config = os.path.join(folder, name + ".cnf")
    with open(config, "w") as f:
        f.write(f"""[ca]
default_ca = this
[this]
dir = {base}.db
database = $dir/index.txt
serial = $dir/serial
new_certs_dir = $dir
certificate = {base}.pem
private_key = {base}.key
default_md = {digest}
policy = any
unique_subject = no
copy_extensions = copy
[any]
commonName = supplied
[server]
basicConstraints = critical,CA:false
keyUsage = critical,digitalSignature,keyEncipherment
extendedKeyUsage = serverAuth
[intermediate]
basicConstraints = critical,CA:true
keyUsage = critical,keyCertSign,cRLSign
""")
    return config


def make_root(folder, name, digest="sha256"):
    run("req", "-x509", "-key", name + ".key", "-out", name + ".pem",
        "-subj", f"/CN=Zentavo Test {name}", "-days", "3650", "-" + digest,
        "-addext", "basicConstraints=critical,CA:true", "-addext", "keyUsage=critical,keyCertSign,cRLSign", cwd=folder)


def request(folder, name, cn, san=None):
    extension = ["-addext", f"subjectAltName={san}"] if san else []
    run("req", "-new", "-key", name + ".key", "-out", name + ".csr", "-subj", f"/CN={cn}", *extension, cwd=folder)


def sign(folder, ca, name, start, end, extensions="server", out=None, digest=None):
    more = ["-md", digest] if digest else []
    run("ca", "-batch", "-config", ca, "-in", name + ".csr", "-out", out or name + ".crt", "-startdate", start,
        "-enddate", end, "-extensions", extensions, "-notext", *more, cwd=folder)


def concat(folder, target, *parts):
    with open(os.path.join(folder, target), "w") as out:
        for part in parts:
            with open(os.path.join(folder, part)) as f:
                out.write(f.read())


def main(folder, keys=None):
    os.makedirs(folder, exist_ok=True)
    if keys:
        take_shared_keys(keys, folder)
    else:
        make_keys(folder)
    now_start, now_end = "20200101000000Z", "20991231000000Z"
    local = "DNS:localhost,IP:127.0.0.1"
    # The roots, the self-signed server and the requests need nothing but
    # their keys and are made side by side.
    with ThreadPoolExecutor() as pool:
        for made in [pool.submit(make_root, folder, "ca"), pool.submit(make_root, folder, "other"),
                     # A self-signed root signed with SHA-1 (trusted) and a server under it.
                     pool.submit(make_root, folder, "sha1root", "sha1"),
                     pool.submit(run, "req", "-x509", "-key", "selfsigned.key", "-out", "selfsigned.crt", "-subj",
                                 "/CN=localhost", "-addext", "subjectAltName=" + local, "-days", "30", cwd=folder),
                     pool.submit(request, folder, "sha1ca", "Zentavo Test SHA-1 intermediate")] + [
                pool.submit(request, folder, name, cn, san) for name, cn, san in (
                    ("good", "localhost", local), ("renewed", "localhost", local), ("expired", "localhost", local),
                    ("notyet", "localhost", local), ("wronghost", "bank.example", "DNS:bank.example"),
                    ("unknown", "localhost", local), ("viasha1", "localhost", local),
                    ("undersha1root", "localhost", local))]:
            made.result()
    # What a root issues is signed with SHA-256 whatever signs the root.
    ca, other, sha1root, sha1ca = (ca_config(folder, name, "sha256") for name in ("ca", "other", "sha1root", "sha1ca"))

    # One CA signs one certificate at a time (its database and serial
    # numbers); the CAs sign side by side.
    def by_ca():
        sign(folder, ca, "good", now_start, now_end)
        sign(folder, ca, "renewed", now_start, now_end)
        sign(folder, ca, "expired", "20100101000000Z", "20110101000000Z")
        sign(folder, ca, "notyet", "20900101000000Z", "20950101000000Z")
        sign(folder, ca, "wronghost", now_start, now_end)
        # An intermediate signed with SHA-1 by the test CA.
        sign(folder, ca, "sha1ca", now_start, now_end, "intermediate", "sha1ca.pem", "sha1")
        sign(folder, sha1ca, "viasha1", now_start, now_end)

    with ThreadPoolExecutor() as pool:
        for made in [pool.submit(by_ca), pool.submit(sign, folder, other, "unknown", now_start, now_end),
                     pool.submit(sign, folder, sha1root, "undersha1root", now_start, now_end)]:
            made.result()
    concat(folder, "trust.pem", "ca.pem", "sha1root.pem")
    for name in ("undersha1root", "good", "renewed", "expired", "notyet", "wronghost", "unknown", "selfsigned"):
        concat(folder, name + ".pem", name + ".crt")
    concat(folder, "viasha1.pem", "viasha1.crt", "sha1ca.pem")
    return 0


if __name__ == "__main__":
    sys.exit(main(*sys.argv[1:3]))
