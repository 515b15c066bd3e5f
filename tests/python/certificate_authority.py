"""A certificate authority made by the test, and a server certificate for 127.0.0.1 that it
signs, made with the `openssl` command; shared by the pytest suite and the wheel check."""

import os
import shutil
import ssl
import subprocess
from pathlib import Path

# What Korvex reads to choose its certificate store; a test sets what it needs and nothing else.
STORE_VARIABLES = ("SSL_CERT_FILE", "SSL_CERT_DIR", "CURL_CA_BUNDLE", "KORVEX_TEST_CERT_ROOT",
                   "OPENSSL_CONF")


def openssl_program():
    """The `openssl` command, or None."""
    return shutil.which("openssl")


def without_store_variables(env):
    """A copy of the environment without the variables that choose a certificate store."""
    return {name: value for name, value in env.items() if name not in STORE_VARIABLES}


class CertificateAuthority:
    """`authority` (the CA's certificate, PEM), `hashed` (a directory holding it under its
    subject hash, as OpenSSL's certificate directories do) and `server_context()` for a server
    on 127.0.0.1 whose certificate the CA signed."""

    def __init__(self, directory):
        directory = Path(directory)
        directory.mkdir(parents=True, exist_ok=True)
        self.authority = directory / "authority.pem"
        self.certificate = directory / "server.pem"
        self.key = directory / "server.key"
        authority_key = directory / "authority.key"
        request = directory / "server.csr"
        extensions = directory / "server.ext"
        extensions.write_text("subjectAltName=IP:127.0.0.1\nbasicConstraints=critical,CA:FALSE\n")
        curve = ["-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256", "-nodes"]
        self._openssl("req", "-x509", *curve, "-keyout", authority_key, "-out", self.authority,
                      "-days", "2", "-subj", "/CN=Korvex test authority",
                      "-addext", "basicConstraints=critical,CA:TRUE",
                      "-addext", "keyUsage=critical,keyCertSign,cRLSign")
        self._openssl("req", "-new", *curve, "-keyout", self.key, "-out", request,
                      "-subj", "/CN=127.0.0.1")
        self._openssl("x509", "-req", "-in", request, "-CA", self.authority,
                      "-CAkey", authority_key, "-CAcreateserial", "-days", "2",
                      "-extfile", extensions, "-out", self.certificate)
        subject_hash = self._openssl("x509", "-hash", "-noout", "-in", self.authority).strip()
        self.hashed = directory / "hashed"
        self.hashed.mkdir(exist_ok=True)
        shutil.copy(self.authority, self.hashed / f"{subject_hash}.0")

    @staticmethod
    def _openssl(*args):
        env = {k: v for k, v in os.environ.items() if k != "OPENSSL_CONF"}
        done = subprocess.run([openssl_program(), *map(str, args)], env=env,
                              stdin=subprocess.DEVNULL, capture_output=True, text=True,
                              timeout=60)
        if done.returncode != 0:
            raise RuntimeError(f"openssl {args[0]} failed: {done.stderr}")
        return done.stdout

    def server_context(self):
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(self.certificate, self.key)
        return context
