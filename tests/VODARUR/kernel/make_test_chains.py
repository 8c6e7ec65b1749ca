#!/usr/bin/python3
"""Makes the certificate chains of the transport tests with the openssl
command line: a test CA (the only trust anchor the tests give the kernel),
server certificates for 127.0.0.1/localhost signed by it with explicit
validity dates, and the odd ones a server may present.

Usage: make_test_chains.py FOLDER. Writes <name>.pem (certificate chain as
the server sends it) and <name>.key for every server, trust.pem for the
trust store (the test CA and a root signed with SHA-1), and nothing else of
value. Exits non-zero when openssl fails."""
import os
import subprocess
import sys

OPENSSL = "/usr/bin/openssl"


def run(*args, cwd):
    subprocess.run([OPENSSL, *args], cwd=cwd, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)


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
    run("req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", name + ".key", "-out", name + ".pem",
        "-subj", f"/CN=Zentavo Test {name}", "-days", "3650", "-" + digest,
        "-addext", "basicConstraints=critical,CA:true", "-addext", "keyUsage=critical,keyCertSign,cRLSign", cwd=folder)
    # What the root issues is signed with SHA-256 whatever signs the root.
    return ca_config(folder, name, "sha256")


def issue(folder, ca, name, cn, san, start, end, extensions="server"):
    run("req", "-new", "-newkey", "rsa:2048", "-nodes", "-keyout", name + ".key", "-out", name + ".csr",
        "-subj", f"/CN={cn}", "-addext", f"subjectAltName={san}", cwd=folder)
    run("ca", "-batch", "-config", ca, "-in", name + ".csr", "-out", name + ".crt", "-startdate", start,
        "-enddate", end, "-extensions", extensions, "-notext", cwd=folder)


def concat(folder, target, *parts):
    with open(os.path.join(folder, target), "w") as out:
        for part in parts:
            with open(os.path.join(folder, part)) as f:
                out.write(f.read())


def main(folder):
    os.makedirs(folder, exist_ok=True)
    now_start, now_end = "20200101000000Z", "20991231000000Z"
    local = "DNS:localhost,IP:127.0.0.1"
    ca = make_root(folder, "ca")
    other = make_root(folder, "other")
    issue(folder, ca, "good", "localhost", local, now_start, now_end)
    issue(folder, ca, "renewed", "localhost", local, now_start, now_end)
    issue(folder, ca, "expired", "localhost", local, "20100101000000Z", "20110101000000Z")
    issue(folder, ca, "notyet", "localhost", local, "20900101000000Z", "20950101000000Z")
    issue(folder, ca, "wronghost", "bank.example", "DNS:bank.example", now_start, now_end)
    issue(folder, other, "unknown", "localhost", local, now_start, now_end)
    # An intermediate signed with SHA-1 by the test CA.
    sha1ca = ca_config(folder, "sha1ca", "sha256")
    run("req", "-new", "-newkey", "rsa:2048", "-nodes", "-keyout", "sha1ca.key", "-out", "sha1ca.csr",
        "-subj", "/CN=Zentavo Test SHA-1 intermediate", cwd=folder)
    run("ca", "-batch", "-config", ca, "-in", "sha1ca.csr", "-out", "sha1ca.pem", "-startdate", now_start,
        "-enddate", now_end, "-extensions", "intermediate", "-md", "sha1", "-notext", cwd=folder)
    issue(folder, sha1ca, "viasha1", "localhost", local, now_start, now_end)
    run("req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", "selfsigned.key", "-out", "selfsigned.crt",
        "-subj", "/CN=localhost", "-addext", "subjectAltName=" + local, "-days", "30", cwd=folder)
    # A self-signed root signed with SHA-1 (trusted) and a server under it.
    sha1root = make_root(folder, "sha1root", "sha1")
    issue(folder, sha1root, "undersha1root", "localhost", local, now_start, now_end)
    concat(folder, "trust.pem", "ca.pem", "sha1root.pem")
    for name in ("undersha1root", "good", "renewed", "expired", "notyet", "wronghost", "unknown", "selfsigned"):
        concat(folder, name + ".pem", name + ".crt")
    concat(folder, "viasha1.pem", "viasha1.crt", "sha1ca.pem")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1]))
