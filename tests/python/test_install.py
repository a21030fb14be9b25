# SPDX-License-Identifier: MIT
"""The package as a user installs it: from a copy of the source, into a
fresh virtual environment that sees Debian's packages, by the lines of the
README's "From Python" (read from it, run as written by bash), with no
index and no way out to the network; the installed package
(not the build's) then writes brellum-batch's bytes for the El Centro
example, and the example of the package's own README (python/README.md)
runs as written to the README's sha256."""

import hashlib
import os
import re
import shutil
import subprocess

from conftest import ROOT, run_batch

# What CMake reads to build the module (tests, fuzzers and benchmark not).
SOURCE = ["CMakeLists.txt", "CMakePresets.json", "LICENSE", "README.md", "setup.py", "pyproject.toml",
          "cmake", "doc", "examples", "include", "packaging", "python", "src"]
DEBIAN_PYTHON = "/usr/bin/python3"
RECORD = os.path.join(ROOT, "examples", "elcentro_1940_ns_chopra.txt")


def readme_install_lines():
    """The shell block of the README's "From Python" that makes the venv."""
    with open(os.path.join(ROOT, "README.md"), encoding="utf-8") as f:
        part = f.read().split("\n## From Python\n", 1)[1].split("\n## ", 1)[0]
    blocks = re.findall(r"```sh\n(.*?)```", part, re.DOTALL)
    lines = [b for b in blocks if "-m venv" in b]
    assert len(lines) == 1, blocks
    return lines[0]


def test_installs_from_the_source_without_the_network(tmp_path):
    source = tmp_path / "source"
    for name in SOURCE:
        path = os.path.join(ROOT, name)
        if os.path.isdir(path):
            shutil.copytree(path, source / name)
        else:
            source.mkdir(exist_ok=True)
            shutil.copy(path, source / name)
    lines = readme_install_lines()
    assert lines.startswith(DEBIAN_PYTHON + " -m venv --system-site-packages .venv\n")
    # No proxy that leads anywhere, and no index: a fetch would fail.
    environment = dict(os.environ, http_proxy="http://127.0.0.1:9", https_proxy="http://127.0.0.1:9",
                       PIP_NO_INDEX="1", PIP_DISABLE_PIP_VERSION_CHECK="1")
    environment.pop("PYTHONPATH", None)
    done = subprocess.run(["bash", "-e", "-c", lines], cwd=source, env=environment, stdout=subprocess.PIPE,
                          stderr=subprocess.STDOUT)
    assert done.returncode == 0, done.stdout.decode(errors="replace")
    expected = str(tmp_path / "batch.txt")
    got = str(tmp_path / "python.txt")
    assert run_batch(["--sigma", "0.01", "--realisation", "7", RECORD, expected])[0] == 0
    script = ("import brellum, sys\n"
              "t, a = brellum.read(sys.argv[1])\n"
              "brellum.write(sys.argv[2], t, brellum.add_noise(a, sigma=0.01, realisation=7))\n"
              "print(brellum.__file__)\n")
    done = subprocess.run([str(source / ".venv" / "bin" / "python"), "-c", script, RECORD, got], cwd=tmp_path,
                          env=environment, stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
    assert done.returncode == 0, done.stdout.decode(errors="replace")
    assert done.stdout.decode().startswith(str(source / ".venv" / "lib")), done.stdout
    with open(expected, "rb") as e, open(got, "rb") as g:
        assert g.read() == e.read()

    # The package README's example, in a folder that holds the record.
    with open(os.path.join(ROOT, "python", "README.md"), encoding="utf-8") as f:
        blocks = re.findall(r"```python\n(.*?)```", f.read(), re.DOTALL)
    assert len(blocks) == 1
    folder = tmp_path / "readme-example"
    folder.mkdir()
    shutil.copy(RECORD, folder)
    done = subprocess.run([str(source / ".venv" / "bin" / "python"), "-c", blocks[0]], cwd=folder,
                          env=environment, stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
    assert done.returncode == 0 and done.stdout == b"", done.stdout.decode(errors="replace")
    with open(os.path.join(ROOT, "README.md"), encoding="utf-8") as f:
        digest = re.search(r"\b[0-9a-f]{64}\b", f.read()).group(0)
    assert hashlib.sha256((folder / "elcentro_noisy.txt").read_bytes()).hexdigest() == digest
