# SPDX-License-Identifier: MIT
"""Whether brellum-batch may read INPUT and make or replace OUTPUT: either
missing, or a folder (status 66 and 73); permissions, as an ordinary user
(as root, the tests run the program as nobody); a read-only OUTPUT; a
replaced file's permissions and owner and, under Wine, its attributes; and
symbolic links, which stay links while their file is replaced or made.
"""

import os
import shlex
import shutil
import stat
import subprocess

from batch_support import ABSENT, OLD, OPTIONS, SIX, make_file, mistake, model, run, snapshot, text_stream

# Rows of the table (batch_table.py says what a row holds).
ROWS = [
    # INPUT cannot be read: 66; OUTPUT cannot be created: 73.
    ("input_missing",             ["--sigma", "1", "missing.txt", "out.txt"],          None,  66,
     "brellum-batch: missing.txt: No such file or directory\n", ABSENT),
    ("input_is_a_directory",      ["--sigma", "1", "sub", "out.txt"],                  None,  66,
     "brellum-batch: sub: Is a directory\n", ABSENT),
    ("output_in_missing_folder",  ["--sigma", "1", "in.txt", "nodir/out.txt"],         SIX,   73,
     "brellum-batch: nodir/out.txt: No such file or directory\n", None),
    ("output_name_empty",         ["--sigma", "1", "in.txt", ""],                      SIX,   73,
     "brellum-batch: : No such file or directory\n", None),
    ("input_name_empty",          ["--sigma", "1", "", "out.txt"],                     None,  66,
     "brellum-batch: : No such file or directory\n", ABSENT),
    ("output_is_a_directory",     ["--sigma", "1", "in.txt", "sub"],                   SIX,   73,
     "brellum-batch: sub: Is a directory\n", None),
    ("input_checked_before_output", ["--sigma", "1", "in.txt", "nodir/out.txt"],       b"x\n", 65,
     mistake("in.txt", 1, 1, "not a number", "x"), None),
]

# Folders a row needs.
DIRECTORIES = {"input_is_a_directory": "sub", "output_is_a_directory": "sub"}


def replaced_output_keeps_its_permissions(d):
    make_file("in.txt", SIX)(d)
    make_file("out.txt", OLD)(d)
    out = os.path.join(d, "out.txt")
    os.chmod(out, 0o640)
    result = run(["--sigma", "0.05", "in.txt", "out.txt"], d)
    faults = [] if result.returncode == 0 else ["status %d" % result.returncode]
    if stat.S_IMODE(os.stat(out).st_mode) != 0o640:
        faults.append("mode %o, not 640" % stat.S_IMODE(os.stat(out).st_mode))
    with open(out, "rb") as f:
        if f.read() != model.batch_run(SIX, sigma=0.05):
            faults.append("out.txt is not the model's")
    return faults


def link_stays_a_link(d):
    """OUTPUT a symbolic link to a file: the file is replaced, the link stays."""
    make_file("in.txt", SIX)(d)
    make_file("sub/target.txt", OLD)(d)
    os.symlink("sub/target.txt", os.path.join(d, "out.txt"))
    result = run(["--sigma", "0.05", "in.txt", "out.txt"], d)
    faults = [] if result.returncode == 0 else ["status %d %r" % (result.returncode, result.stderr)]
    if not os.path.islink(os.path.join(d, "out.txt")):
        faults.append("out.txt is no longer a link")
    with open(os.path.join(d, "sub", "target.txt"), "rb") as f:
        if f.read() != model.batch_run(SIX, sigma=0.05):
            faults.append("the link's file is not the model's output")
    if sorted(os.listdir(os.path.join(d, "sub"))) != ["target.txt"]:
        faults.append("files left beside the link's file: %r" % os.listdir(os.path.join(d, "sub")))
    return faults


NOBODY = 65534  # the user and group nobody and nogroup


def as_a_user(d):
    """The program and subprocess options for a run as an ordinary user: as
    root, which passes every permission, the program runs as nobody, from a
    copy in d (made readable) that nobody may run."""
    if os.geteuid() != 0:
        return os.path.abspath(OPTIONS.binary), {}
    os.chmod(d, 0o755)
    program = os.path.join(d, "brellum-batch")
    shutil.copy(os.path.abspath(OPTIONS.binary), program)
    os.chmod(program, 0o755)
    return program, {"user": NOBODY, "group": NOBODY, "extra_groups": []}


def run_as(program, options, arguments, d):
    return subprocess.run(shlex.split(OPTIONS.launcher) + [program, "--sigma", "0.05"] + arguments, cwd=d,
                          stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=600, **options)


def permission_denied(d):
    """An INPUT that may not be read and an OUTPUT in a folder that may not be
    written give their statuses and the words "Permission denied"; where
    OUTPUT exists and may be written, the message names the folder."""
    program, as_user = as_a_user(d)
    for name, content, mode in (("in.txt", SIX, 0o000), ("six.txt", SIX, 0o644)):
        make_file(name, content)(d)
        os.chmod(os.path.join(d, name), mode)
    os.mkdir(os.path.join(d, "shut"), 0o555)
    make_file("shut/there.txt", OLD)(d)
    os.chmod(os.path.join(d, "shut", "there.txt"), 0o666)
    os.chmod(os.path.join(d, "shut"), 0o555)
    before = snapshot(d)
    faults = []
    for arguments, status, message in (
            (["in.txt", "out.txt"], 66, "brellum-batch: in.txt: Permission denied\n"),
            (["six.txt", "shut/out.txt"], 73, "brellum-batch: shut/out.txt: Permission denied\n"),
            (["six.txt", "shut/there.txt"], 73,
             "brellum-batch: shut/there.txt: cannot create a file beside it in shut: Permission denied\n")):
        result = run_as(program, as_user, arguments, d)
        if (result.returncode, result.stderr) != (status, message.encode()):
            faults.append("%s: status %d, standard error %r" % (" ".join(arguments), result.returncode, result.stderr))
    if snapshot(d) != before:
        faults.append("files were made or changed: %r" % sorted(snapshot(d)))
    return faults


def read_only_output(d):
    """An OUTPUT its user could not write in place (chmod 444) is refused
    before anything is written; root, who may write it, replaces it, and it
    stays read-only."""
    program, as_user = as_a_user(d)
    os.chmod(d, 0o777)  # a folder the user may write: only the file's mode refuses
    make_file("in.txt", SIX)(d)
    make_file("out.txt", OLD)(d)
    out = os.path.join(d, "out.txt")
    if as_user:
        os.chown(out, NOBODY, NOBODY)
    os.chmod(out, 0o444)
    faults = []
    before = snapshot(d)
    result = run_as(program, as_user, ["in.txt", "out.txt"], d)
    if (result.returncode, result.stderr) != (73, b"brellum-batch: out.txt: Permission denied\n"):
        faults.append("as a user: status %d, standard error %r" % (result.returncode, result.stderr))
    if snapshot(d) != before:
        faults.append("as a user, the folder changed: %r" % sorted(snapshot(d)))
    if os.geteuid() == 0:
        result = run(["--sigma", "0.05", "in.txt", "out.txt"], d)
        if result.returncode != 0 or stat.S_IMODE(os.stat(out).st_mode) != 0o444:
            faults.append("as root: status %d, mode %o" % (result.returncode, stat.S_IMODE(os.stat(out).st_mode)))
        with open(out, "rb") as f:
            if f.read() != model.batch_run(SIX, sigma=0.05):
                faults.append("as root, out.txt is not the model's")
    return faults


def replaced_output_keeps_its_owner(d):
    """Root replacing another user's file keeps its owner and group. A user
    who may write a file (by its group's permission, or as its owner with a
    group the user is not in) but cannot give the new file its owner or
    group is refused, and the file stays as it was."""
    if os.geteuid() != 0:
        return []  # only root can give files to other users to try this
    make_file("in.txt", SIX)(d)
    faults = []
    make_file("theirs.txt", OLD)(d)
    theirs = os.path.join(d, "theirs.txt")
    os.chown(theirs, NOBODY, NOBODY)
    result = run(["--sigma", "0.05", "in.txt", "theirs.txt"], d)
    st = os.stat(theirs)
    if result.returncode != 0 or (st.st_uid, st.st_gid) != (NOBODY, NOBODY):
        faults.append("as root: status %d, owner %d:%d" % (result.returncode, st.st_uid, st.st_gid))
    program, as_user = as_a_user(d)
    os.chmod(d, 0o777)
    for name, owner, group, mode, why in (
            ("roots.txt", 0, NOBODY, 0o664, "owner (the file belongs to another user)"),
            ("grouped.txt", NOBODY, 0, 0o644, "group (to one the file does not have)")):
        make_file(name, OLD)(d)
        os.chown(os.path.join(d, name), owner, group)
        os.chmod(os.path.join(d, name), mode)
        before = snapshot(d)
        result = run_as(program, as_user, ["in.txt", name], d)
        message = "brellum-batch: %s: cannot replace it: the new file would change %s\n" % (name, why)
        if (result.returncode, result.stderr.decode()) != (73, message):
            faults.append("%s: status %d, %r" % (name, result.returncode, result.stderr))
        if snapshot(d) != before:
            faults.append("%s: the folder changed" % name)
    return faults


def dangling_link_makes_its_file(d):
    """OUTPUT a symbolic link to a file not yet made: the file is made where
    the link points, and the link stays."""
    make_file("in.txt", SIX)(d)
    os.mkdir(os.path.join(d, "sub"))
    os.symlink("sub/new.txt", os.path.join(d, "out.txt"))
    result = run(["--sigma", "0.05", "in.txt", "out.txt"], d)
    faults = [] if result.returncode == 0 else ["status %d %r" % (result.returncode, result.stderr)]
    if not os.path.islink(os.path.join(d, "out.txt")):
        faults.append("out.txt is no longer a link")
    if sorted(os.listdir(os.path.join(d, "sub"))) != ["new.txt"]:
        faults.append("sub holds %r" % os.listdir(os.path.join(d, "sub")))
    elif open(os.path.join(d, "sub", "new.txt"), "rb").read() != model.batch_run(SIX, sigma=0.05):
        faults.append("the link's file is not the model's output")
    return faults


# ------------------------------------------------------------- Windows files

def attributes_of(d, name):
    """The attribute letters cmd's attrib shows for a file in d (A, H, R, S...)."""
    result = subprocess.run(shlex.split(OPTIONS.launcher) + ["cmd", "/c", "attrib", name], cwd=d,
                            stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, timeout=600)
    line = result.stdout.decode("ascii", "replace").splitlines()[0] if result.stdout.strip() else ""
    return "".join(sorted(set(line.split(":")[0].rsplit(" ", 1)[0]) - {" "}))


def set_attributes(d, name, *letters):
    subprocess.run(shlex.split(OPTIONS.launcher) + ["cmd", "/c", "attrib"] + ["+" + l for l in letters] + [name],
                   cwd=d, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=600, check=True)


def replaced_output_keeps_its_attributes(d):
    """Windows: a replaced file keeps its hidden and system attributes and
    gets the archive one, as any changed file does; a plain file stays
    plain, and the new file, hidden while it is written, is not hidden once
    it is OUTPUT."""
    make_file("in.txt", SIX)(d)
    faults = []
    for name, letters in (("hidden.txt", ("H",)), ("system.txt", ("S", "H")), ("plain.txt", ())):
        make_file(name, OLD)(d)
        if letters:
            set_attributes(d, name, *letters)
        before = attributes_of(d, name)
        result = run(["--sigma", "0.05", "in.txt", name], d)
        after = attributes_of(d, name)
        if result.returncode != 0 or after != "".join(sorted(set(before) | {"A"})):
            faults.append("%s: status %d, attributes %r before, %r after" % (name, result.returncode, before, after))
    result = run(["--sigma", "0.05", "in.txt", "new.txt"], d)
    if result.returncode != 0 or attributes_of(d, "new.txt") != "A":
        faults.append("new.txt: status %d, attributes %r" % (result.returncode, attributes_of(d, "new.txt")))
    return faults


def read_only_attribute_refused(d):
    """Windows: a read-only OUTPUT is refused before anything is written."""
    make_file("in.txt", SIX)(d)
    make_file("out.txt", OLD)(d)
    set_attributes(d, "out.txt", "R")
    before = snapshot(d)
    result = run(["--sigma", "0.05", "in.txt", "out.txt"], d)
    faults = []
    if (result.returncode, result.stderr.decode()) != (73, text_stream("brellum-batch: out.txt: Permission denied\n")):
        faults.append("status %d, standard error %r" % (result.returncode, result.stderr))
    if snapshot(d) != before:
        faults.append("the folder changed: %r" % sorted(snapshot(d)))
    return faults


def file_cases():
    return [(f.__name__, f) for f in (replaced_output_keeps_its_permissions, link_stays_a_link,
                                       dangling_link_makes_its_file, permission_denied, read_only_output,
                                       replaced_output_keeps_its_owner)]


def windows_file_cases():
    return [(f.__name__, f) for f in (replaced_output_keeps_its_attributes, read_only_attribute_refused)]
