# SPDX-License-Identifier: MIT
"""Studies (brellum.study, python3 -m brellum.study): records x
realisations on this machine's worker processes, on a Dask LocalCluster of
two worker processes started here once for all its tests, and from the
command line. Every output against brellum-batch's bytes and the manifest
against the outputs; a worker killed mid-task; Ctrl+C and the rerun that
does only the rest; an output changed after the study (--verify, and the
rerun that redoes it); a record the reader refuses; studies refused before
anything is written."""

import fcntl
import hashlib
import json
import os
import pty
import re
import shutil
import signal
import struct
import subprocess
import sys
import termios
import threading
import time

import pytest

import brellum
from conftest import BATCH, ROOT

EXAMPLES = os.path.join(ROOT, "examples")
CHOPRA = os.path.join(EXAMPLES, "elcentro_1940_ns_chopra.txt")
CHICHI = os.path.join(ROOT, "tests", "data", "records", "chichi_1999_deepsoil.txt")
HEADER = os.path.join(EXAMPLES, "elcentro_1940_ns_header.txt")
THREE_AXES = os.path.join(EXAMPLES, "elcentro_1940_three_axes.csv")
TRACER = os.environ.get("BRELLUM_STEP_TRACE_LIBRARY")
STUDY = [sys.executable, "-m", "brellum.study"]
WAIT = 120.0


# ------------------------------------------------------------------ helpers

def make_records(folder, *sources):
    """Copies of sources in folder/records; their paths."""
    os.makedirs(os.path.join(folder, "records"))
    return [shutil.copy(source, os.path.join(folder, "records")) for source in sources]


def batch_copies(record, first, last, arguments, scratch):
    """{K: the bytes brellum-batch writes for record in realisation K}."""
    os.makedirs(scratch, exist_ok=True)
    done = subprocess.run([BATCH, *arguments, "--realisations", "%d-%d" % (first, last), record,
                           os.path.join(scratch, "copy_{K}")], stderr=subprocess.PIPE)
    assert done.returncode == 0, done.stderr
    width = len(str(last))
    copies = {}
    for k in range(first, last + 1):
        with open(os.path.join(scratch, "copy_%0*d" % (width, k)), "rb") as f:
            copies[k] = f.read()
    return copies


def manifest_lines(folder):
    with open(os.path.join(folder, "brellum-study.jsonl"), "rb") as f:
        return [json.loads(line) for line in f.read().splitlines()]


def sha256_of(path):
    with open(path, "rb") as f:
        return hashlib.sha256(f.read()).hexdigest()


def hidden_files(folder):
    return sorted(name for name in os.listdir(folder) if name.endswith(".tmp"))


def assert_study_done(folder, records, ks, arguments, options, name_of):
    """Every output of records x ks is brellum-batch's bytes with arguments;
    the manifest has one line per output, true to it; no hidden file."""
    lines = {line["output"]: line for line in manifest_lines(folder)}
    expected = {}
    for record in records:
        copies = batch_copies(record, ks[0], ks[-1], arguments, os.path.join(folder, "..", "batch"))
        for k in ks:
            expected[name_of(record, k)] = (record, k, copies[k])
    assert sorted(lines) == sorted(expected)
    for output, (record, k, copy) in expected.items():
        with open(os.path.join(folder, output), "rb") as f:
            assert f.read() == copy, output
        line = lines[output]
        assert (line["record_sha256"], line["realisation"], line["options"], line["sha256"], line["size"]) == (
            sha256_of(record), k, options, hashlib.sha256(copy).hexdigest(), len(copy)), output
    assert hidden_files(folder) == []


def stem_and_k(width):
    return lambda record, k: "%s_%0*d%s" % (os.path.splitext(os.path.basename(record))[0], width, k,
                                            os.path.splitext(record)[1])


def study_command(arguments, cwd, **settings):
    """The command line's study as a process of its own, in its own session
    (as a terminal's foreground job); settings added to its environment."""
    environment = dict(os.environ, PYTHONDONTWRITEBYTECODE="1", **settings)
    return subprocess.Popen(STUDY + arguments, cwd=cwd, env=environment, stdin=subprocess.DEVNULL,
                            stdout=subprocess.PIPE, stderr=subprocess.PIPE, start_new_session=True)


def finish(process):
    """(status, standard output, standard error) of a study when it ends."""
    out, err = process.communicate(timeout=WAIT)
    return process.returncode, out.decode("utf-8", "backslashreplace"), err.decode("utf-8", "backslashreplace")


def stopped_worker(once_file):
    """The process ID that the step tracer wrote as it stopped the worker."""
    deadline = time.monotonic() + WAIT
    while time.monotonic() < deadline:
        if os.path.exists(once_file):
            with open(once_file) as f:
                text = f.read()
            if text.endswith("\n"):
                return int(text)
        time.sleep(0.02)
    raise AssertionError("no worker stopped")


def tracer_settings(folder, target):
    """The step tracer preloaded into a study: its first worker to rename
    a file to target stops there and writes its process ID."""
    once = os.path.join(folder, "stopped")
    return once, {"LD_PRELOAD": TRACER, "BRELLUM_STOP_AT": "before rename", "BRELLUM_STOP_TARGET": target,
                  "BRELLUM_STOP_ONCE": once}


needs_tracer = pytest.mark.skipif(TRACER is None, reason="the step tracer is built on Linux alone")


@pytest.fixture(scope="module")
def cluster():
    """A Dask LocalCluster of two worker processes, one thread each, for
    every test here that runs on one: it takes seconds to start."""
    import distributed
    local = distributed.LocalCluster(n_workers=2, threads_per_worker=1, processes=True, dashboard_address=None)
    client = distributed.Client(local)
    yield client
    client.close()
    local.close()


# ------------------------------------------------------------------ bytes

SIGMA_STUDY = (["--sigma", "0.01"], {"sigma": 0.01})
CSV_ARGUMENTS = ["--header", "--delimiter", ",", "--relative", "0.1", "--noise-columns", "acc x (g),4"]
CSV_OPTIONS = {"header": True, "delimiter": ",", "relative": 0.1, "columns": ["acc x (g)", 4]}


def by_default(tmp_path, records, ks, options, cluster):
    return brellum.study(records, str(tmp_path / "noisy" / "{stem}_{K}{suffix}"), realisations=ks,
                         progress=False, **options)


def on_the_cluster(tmp_path, records, ks, options, cluster):
    return brellum.study(records, str(tmp_path / "noisy" / "{stem}_{K}{suffix}"), realisations=ks, client=cluster,
                         progress=False, **options)


def command_line(arguments, on_the_scheduler=False):
    def run(tmp_path, records, ks, options, cluster):
        where = ["--scheduler", cluster.scheduler.address] if on_the_scheduler else []
        status, out, err = finish(study_command(records + ["--realisations", "%d-%d" % (ks[0], ks[-1]), *arguments,
                                                           *where, "-o", "noisy/{stem}_{K}{suffix}"], tmp_path))
        assert (status, err) == (0, "")
        lines = out.splitlines()
        tasks = len(records) * len(ks)
        assert lines[0] == "brellum.study: %d tasks to do" % tasks
        assert re.fullmatch(r"brellum\.study: %d of %d tasks done, [0-9.e+]+ tasks/s" % (tasks, tasks), lines[-2])
        assert re.fullmatch(r"brellum\.study: %d tasks: %d done now, 0 before, 0 failed; %d bytes written in "
                            r"[0-9.]+ s \([0-9.e+]+ tasks/s\)" % (tasks, tasks, folder_bytes(tmp_path / "noisy")),
                            lines[-1])
    return run


def folder_bytes(folder):
    return sum(os.path.getsize(folder / name) for name in os.listdir(folder) if not name.endswith(".jsonl"))


@pytest.mark.parametrize("run, sources, arguments, options", [
    pytest.param(by_default, [CHOPRA, CHICHI], *SIGMA_STUDY, id="processes"),
    pytest.param(on_the_cluster, [CHOPRA, CHICHI], *SIGMA_STUDY, id="cluster"),
    pytest.param(command_line(CSV_ARGUMENTS), [THREE_AXES], CSV_ARGUMENTS, CSV_OPTIONS, id="command_line_layout"),
    pytest.param(command_line(SIGMA_STUDY[0], on_the_scheduler=True), [CHOPRA, CHICHI], *SIGMA_STUDY,
                 id="command_line_on_the_scheduler"),
])
def test_every_output_is_brellum_batch_bytes_and_in_the_manifest(tmp_path, cluster, run, sources, arguments,
                                                                 options):
    records = make_records(tmp_path, *sources)
    ks = [0, 1, 2, 3]
    if run is by_default or run is on_the_cluster:
        report = run(tmp_path, records, range(4), options, cluster)
        assert (report.tasks, report.done, report.done_before, report.failed) == (len(records) * 4, len(records) * 4,
                                                                                   0, [])
    else:
        run(tmp_path, [os.path.relpath(record, tmp_path) for record in records], ks, options, cluster)
    assert_study_done(tmp_path / "noisy", records, ks, arguments, options, stem_and_k(1))


def test_a_seeded_study_goes_past_realisation_428(tmp_path):
    records = make_records(tmp_path, CHOPRA)
    status, _out, err = finish(study_command(["records/elcentro_1940_ns_chopra.txt", "--seed", "2026", "--sigma",
                                              "0.01", "--realisations", "4294967294-4294967295", "-o",
                                              "noisy/{K}.txt"], tmp_path))
    assert (status, err) == (0, "")
    lines = manifest_lines(tmp_path / "noisy")
    assert [line["seed"] for line in lines] == [2026, 2026]
    assert_study_done(tmp_path / "noisy", records, [4294967294, 4294967295], ["--seed", "2026", "--sigma", "0.01"],
                      {"sigma": 0.01}, lambda record, k: "%d.txt" % k)


# ------------------------------------------------------------------ faults

@needs_tracer
def test_a_worker_killed_mid_task_costs_only_its_task_on_this_machine(tmp_path):
    records = make_records(tmp_path, CHOPRA, CHICHI)
    once, settings = tracer_settings(tmp_path, "chichi_1999_deepsoil_1.txt")
    study = study_command(["records/*.txt", "--realisations", "0-3", "--sigma", "0.01", "--processes", "2",
                           "-o", "noisy/{stem}_{K}.txt"], tmp_path, **settings)
    pid = stopped_worker(once)
    # Stopped before the rename: its new file is whole and hidden.
    assert ".chichi_1999_deepsoil_1.txt.%d-0.tmp" % pid in hidden_files(tmp_path / "noisy")
    os.kill(pid, signal.SIGKILL)
    status, _out, err = finish(study)
    assert (status, err) == (0, "")
    assert_study_done(tmp_path / "noisy", records, [0, 1, 2, 3], ["--sigma", "0.01"], {"sigma": 0.01},
                      stem_and_k(1))
    assert pid not in {line["pid"] for line in manifest_lines(tmp_path / "noisy")}


def test_a_worker_killed_mid_study_costs_only_its_tasks_on_the_cluster(tmp_path, cluster):
    records = make_records(tmp_path, CHOPRA, CHICHI)
    pids = cluster.run(os.getpid)
    done = []
    killed = []
    # Enough tasks that, past the first few, the chunks take a quarter of a
    # second each: a worker holds one for most of the study.
    ks = list(range(40))
    tasks = len(records) * len(ks)

    def kill_a_busy_worker():
        # Once two tasks are done, the first worker seen holding a task.
        while len(done) < tasks:
            busy = [address for address, keys in cluster.processing().items() if keys]
            if len(done) >= 2 and busy:
                os.kill(pids[busy[0]], signal.SIGKILL)
                killed.append(pids[busy[0]])
                return
            time.sleep(0.002)

    killer = threading.Thread(target=kill_a_busy_worker)
    killer.start()
    try:
        report = brellum.study(records, str(tmp_path / "noisy" / "{stem}_{K}.txt"), realisations=ks,
                               client=cluster, progress=lambda count, total: done.append(count), sigma=0.01)
    finally:
        done.extend(range(tasks))
        killer.join()
        cluster.wait_for_workers(2, timeout=WAIT)
    assert len(killed) == 1
    assert (report.done, report.failed) == (tasks, [])
    assert_study_done(tmp_path / "noisy", records, ks, ["--sigma", "0.01"], {"sigma": 0.01}, stem_and_k(2))


@needs_tracer
@pytest.mark.parametrize("moment, renamed", [("after fsync file", False), ("before rename", True),
                                             ("after rename", True), ("fsync folder", True)])
def test_ctrl_c_leaves_every_output_that_took_its_name_in_the_manifest_and_a_rerun_does_only_the_rest(
        tmp_path, moment, renamed):
    """Ctrl+C on the terminal (the whole process group) while the one
    worker is held at a moment of its fourth task's replace rule: before
    the rename the new output goes and is not in the manifest; from the
    rename on (which Ctrl+C never cuts short) it is on the disk whole, and
    in the manifest. Every output on the disk is in the manifest, true to
    it, and no hidden file is left; the rerun does only the rest."""
    records = make_records(tmp_path, CHOPRA, CHICHI)
    noisy = tmp_path / "noisy"
    arguments = ["records/*.txt", "--realisations", "0-3", "--sigma", "0.01", "--processes", "1",
                 "-o", "noisy/{stem}_{K}.txt"]
    # One worker takes the tasks in order: the fourth stops at the moment,
    # the first three done and in the manifest.
    once, settings = tracer_settings(tmp_path, "chichi_1999_deepsoil_3.txt")
    settings["BRELLUM_STOP_AT"] = moment
    study = study_command(arguments, tmp_path, **settings)
    pid = stopped_worker(once)
    first = ["chichi_1999_deepsoil_%d.txt" % k for k in range(3)]
    deadline = time.monotonic() + WAIT
    while not (noisy / "brellum-study.jsonl").exists() or len(manifest_lines(noisy)) < 3:
        assert time.monotonic() < deadline
        time.sleep(0.02)
    assert sorted(line["output"] for line in manifest_lines(noisy)) == first
    os.killpg(study.pid, signal.SIGINT)
    os.kill(pid, signal.SIGCONT)
    status, out, err = finish(study)
    done = first + (["chichi_1999_deepsoil_3.txt"] if renamed else [])
    assert (status, err) == (130, "")
    assert out.splitlines()[-1].startswith("brellum.study: interrupted: 8 tasks: %d done now, 0 before, 0 failed;"
                                           % len(done))
    assert hidden_files(noisy) == []
    lines = manifest_lines(noisy)
    assert sorted(line["output"] for line in lines) == done
    assert sorted(os.listdir(noisy)) == sorted(done + ["brellum-study.jsonl"])
    for line in lines:
        assert sha256_of(noisy / line["output"]) == line["sha256"]
    before = {name: os.stat(noisy / name).st_mtime_ns for name in done}

    status, out, err = finish(study_command(arguments, tmp_path))
    assert (status, err) == (0, "")
    assert out.splitlines()[0] == ("brellum.study: %d of 8 tasks done before (the manifest and their outputs agree); "
                                   "%d to do: %d not done" % (len(done), 8 - len(done), 8 - len(done)))
    assert {name: os.stat(noisy / name).st_mtime_ns for name in done} == before
    assert_study_done(noisy, records, [0, 1, 2, 3], ["--sigma", "0.01"], {"sigma": 0.01}, stem_and_k(1))


def on_the_disk_and_in_the_manifest(folder):
    """The outputs in folder, and those its manifest lists, each of those
    true to its line."""
    lines = manifest_lines(folder) if (folder / "brellum-study.jsonl").exists() else []
    for line in lines:
        assert sha256_of(folder / line["output"]) == line["sha256"], line["output"]
    return (sorted(name for name in os.listdir(folder) if name != "brellum-study.jsonl"),
            sorted(line["output"] for line in lines))


@pytest.mark.parametrize("where", ["processes", "cluster"])
def test_ctrl_c_in_the_progress_function_loses_no_result_in_hand(tmp_path, cluster, where):
    """Ctrl+C as the progress function runs (SIGINT to this process in it,
    as the tenth task is recorded, where the results of the tasks that came
    with it are in hand, a chunk of many on the cluster): the study stops,
    and every output on the disk is in the manifest."""
    records = make_records(tmp_path, CHOPRA, CHICHI)
    seen = []

    def progress(done, total):
        seen.append(done)
        if done == 10:
            os.kill(os.getpid(), signal.SIGINT)

    where = dict(client=cluster) if where == "cluster" else dict(processes=2)
    with pytest.raises(KeyboardInterrupt):
        brellum.study(records, str(tmp_path / "noisy" / "{stem}_{K}.txt"), realisations=range(60), sigma=0.01,
                      progress=progress, **where)
    on_the_disk, in_the_manifest = on_the_disk_and_in_the_manifest(tmp_path / "noisy")
    assert on_the_disk == in_the_manifest
    assert 10 <= len(in_the_manifest) <= 120 and seen == list(range(1, len(in_the_manifest) + 1))


def test_verify_names_a_changed_output_and_a_rerun_redoes_it(tmp_path):
    records = make_records(tmp_path, CHOPRA, CHICHI)
    pattern = str(tmp_path / "noisy" / "{stem}_{K}.txt")
    brellum.study(records, pattern, realisations=range(3), sigma=0.01, progress=False)
    changed = tmp_path / "noisy" / "elcentro_1940_ns_chopra_1.txt"
    data = bytearray(changed.read_bytes())
    data[20] = ord("9") if data[20] != ord("9") else ord("8")
    changed.write_bytes(bytes(data))
    missing = tmp_path / "noisy" / "chichi_1999_deepsoil_2.txt"
    missing.unlink()

    status, out, err = finish(study_command(["records/*.txt", "--realisations", "0-2", "--sigma", "0.01",
                                            "--verify", "-o", "noisy/{stem}_{K}.txt"], tmp_path))
    # Each output not done as it is found, between the lines of progress
    # that a run gives (a tenth of six is every one).
    told = out.splitlines()
    checked = [line for line in told if re.fullmatch(r"brellum\.study: [0-9] of 6 outputs checked, .*", line)]
    assert checked == [line for line in checked if line.startswith("brellum.study: %d of 6 " % (checked.index(line)
                                                                                               + 1))]
    assert len(checked) == 6 and checked[-1].endswith(" outputs/s")
    assert told.index(checked[2]) == told.index("brellum.study: noisy/chichi_1999_deepsoil_2.txt: missing") + 1
    assert (status, err, [line for line in told if line not in checked]) == (1, "", [
        "brellum.study: noisy/chichi_1999_deepsoil_2.txt: missing",
        "brellum.study: noisy/elcentro_1940_ns_chopra_1.txt: changed since the study wrote it",
        "brellum.study: 4 of 6 outputs match the manifest; 2 do not"])
    # The same options, spelled otherwise, are the same study.
    report = brellum.study(records, pattern, realisations=range(3), sigma=0.01, digits=8, header=False,
                           progress=False)
    assert (report.done_before, report.done, sorted(report.to_do)) == (
        4, 2, sorted([(str(changed), "changed since the study wrote it"), (str(missing), "missing")]))
    assert_study_done(tmp_path / "noisy", records, [0, 1, 2], ["--sigma", "0.01"], {"sigma": 0.01}, stem_and_k(1))
    assert brellum.study(records, pattern, realisations=range(3), sigma=0.01, verify=True, progress=False).to_do == []


def test_a_rerun_for_another_realisation_into_a_name_without_k_redoes_the_output(tmp_path, capsys):
    """An output named without {K}, made for realisation 3, is not done for
    realisation 4: verify says so (and tells nothing with progress=False),
    and the rerun redoes it ("made for another realisation")."""
    records = make_records(tmp_path, CHOPRA)
    pattern = str(tmp_path / "noisy" / "{stem}.txt")
    brellum.study(records, pattern, realisations=[3], sigma=0.01, progress=False)
    output = str(tmp_path / "noisy" / "elcentro_1940_ns_chopra.txt")
    checked = brellum.study(records, pattern, realisations=[4], sigma=0.01, progress=False, verify=True)
    assert list(checked.to_do) == [(output, "made for another realisation")]
    assert capsys.readouterr() == ("", "")
    report = brellum.study(records, pattern, realisations=[4], sigma=0.01, progress=False)
    assert (report.done_before, report.done, list(report.to_do)) == (0, 1, [(output, "made for another realisation")])
    assert_study_done(tmp_path / "noisy", records, [4], ["--sigma", "0.01"], {"sigma": 0.01},
                      lambda record, k: os.path.basename(record))


def without_k_width(folder):
    """The manifest in folder as a study before 1.4 left it: its lines
    without k_width."""
    lines = manifest_lines(folder)
    with open(os.path.join(folder, "brellum-study.jsonl"), "w") as f:
        for line in lines:
            del line["k_width"]
            f.write(json.dumps(line, separators=(", ", ": ")) + "\n")


@pytest.mark.parametrize("first, then, older, width, new", [
    # (the first study's realisations, the second's, the manifest without
    #  k_width, the width of {K}, the realisations the second does)
    (range(11), range(11), False, 2, []),
    (range(10), range(11), False, 1, [10]),
    (range(95, 100), range(95, 101), False, 2, [100]),
    (range(10), range(11), True, 1, [10]),
    ([5, 12], [5, 12, 400], True, 2, [400]),
    ([10, 11], [3, 10, 11, 400], True, 2, [3, 400]),
], ids=["two_digits_for_0_to_10", "extended_past_9", "extended_past_99", "extended_past_9_before_1_4",
        "padded_before_1_4", "unpadded_before_1_4"])
def test_the_width_of_k_is_fixed_by_the_first_study_into_the_folder(tmp_path, first, then, older, width, new):
    """{K} alone has the digits of the last realisation of the first study
    into the folder, as its manifest keeps them (or, from a manifest made
    before it kept them, as its first line's output shows them): a range
    extended later does only its new realisations, the earlier outputs
    kept and still done."""
    records = make_records(tmp_path, CHOPRA)
    noisy = tmp_path / "noisy"
    pattern = str(noisy / "{stem}_{K}.txt")
    brellum.study(records, pattern, realisations=first, sigma=0.01, progress=False)
    if older:
        without_k_width(noisy)
    before = {name: os.stat(noisy / name).st_mtime_ns for name in os.listdir(noisy) if name.endswith(".txt")}
    report = brellum.study(records, pattern, realisations=then, sigma=0.01, progress=False)
    assert (report.done_before, report.done) == (len(then) - len(new), len(new))
    assert [k for k in then if "_%0*d.txt" % (width, k) in " ".join(output for output, _ in report.to_do)] == new
    assert {name: os.stat(noisy / name).st_mtime_ns for name in before} == before
    assert_study_done(noisy, records, list(then), ["--sigma", "0.01"], {"sigma": 0.01}, stem_and_k(width))


def test_names_are_compared_normalised(tmp_path):
    """A pattern with .. after a field names its outputs as the folder
    does: a rerun finds them done, --verify finds them matching."""
    make_records(tmp_path, CHOPRA, CHICHI)
    arguments = ["records/*.txt", "--realisations", "0-1", "--sigma", "0.01", "-o", "n5/{stem}/../{stem}_{K}.txt"]
    status, out, err = finish(study_command(arguments, tmp_path))
    assert (status, err) == (0, "")
    assert sorted(os.listdir(tmp_path / "n5")) == sorted(["brellum-study.jsonl"] + [
        "%s_%d.txt" % (stem, k) for stem in ("chichi_1999_deepsoil", "elcentro_1940_ns_chopra") for k in (0, 1)])
    status, out, err = finish(study_command(arguments, tmp_path))
    assert (status, err, out.splitlines()[0]) == (0, "", "brellum.study: 4 of 4 tasks done before (the manifest and "
                                                          "their outputs agree); 0 to do")
    status, out, err = finish(study_command(arguments + ["--verify"], tmp_path))
    assert (status, err, out.splitlines()[-1]) == (0, "", "brellum.study: 4 of 4 outputs match the manifest; 0 do not")


def test_outputs_beside_the_records_are_never_taken_as_records(tmp_path):
    """Outputs in the records' folder, which the records' pattern matches:
    a rerun passes them over and says how many (the manifest lists them),
    as does a study into the same folder by another pattern."""
    data = tmp_path / "data"
    data.mkdir()
    shutil.copy(CHOPRA, data / "a.txt")
    shutil.copy(CHICHI, data / "b.txt")
    first = ["data/*.txt", "--realisations", "0-1", "--sigma", "0.01", "-o", "data/{stem}_{K}.txt"]
    assert finish(study_command(first, tmp_path))[:3:2] == (0, "")
    status, out, err = finish(study_command(first, tmp_path))
    assert (status, err, out.splitlines()[:2]) == (0, "", [
        "brellum.study: 4 of the files found are outputs that the manifest lists: passed over, not taken as records",
        "brellum.study: 4 of 4 tasks done before (the manifest and their outputs agree); 0 to do"])
    status, out, err = finish(study_command(first[:-1] + ["data/{stem}-{K}.txt"], tmp_path))
    assert (status, err, out.splitlines()[:2]) == (0, "", [
        "brellum.study: 4 of the files found are outputs that the manifest lists: passed over, not taken as records",
        "brellum.study: 4 tasks to do"])
    report = brellum.study([str(data / "*.txt")], str(data / "{stem}_{K}.txt"), realisations=range(2), sigma=0.01,
                           progress=False)
    assert (report.skipped, report.tasks, report.done_before, report.done) == (8, 4, 4, 0)
    assert sorted(os.listdir(data)) == sorted(["a.txt", "b.txt", "brellum-study.jsonl"] + [
        "%s%s%d.txt" % (stem, mark, k) for stem in "ab" for mark in "_-" for k in (0, 1)])


def linked_folder(folder):
    """rec2/a.txt, and lk a link to rec2: lk/{name} is the record."""
    (folder / "rec2").mkdir()
    shutil.copy(CHOPRA, folder / "rec2" / "a.txt")
    os.symlink("rec2", folder / "lk")
    return ["rec2/a.txt", "-o", "lk/{name}"], "lk/a.txt: the output of rec2/a.txt realisation 0 is the same file as " \
        "the record rec2/a.txt"


def hard_link(folder):
    """records/a.txt, and noisy/a_0.txt a hard link to it."""
    (folder / "records").mkdir()
    (folder / "noisy").mkdir()
    shutil.copy(CHOPRA, folder / "records" / "a.txt")
    os.link(folder / "records" / "a.txt", folder / "noisy" / "a_1.txt")
    return ["records/a.txt", "--realisations", "0-2", "-o", "noisy/{stem}_{K}.txt"], \
        "noisy/a_1.txt: the output of records/a.txt realisation 1 is the same file as the record records/a.txt"


def linked_output(folder):
    """records/a.txt and b.txt, and noisy/b_0.txt a symbolic link to b.txt."""
    (folder / "records").mkdir()
    (folder / "noisy").mkdir()
    shutil.copy(CHOPRA, folder / "records" / "a.txt")
    shutil.copy(CHICHI, folder / "records" / "b.txt")
    os.symlink("../records/b.txt", folder / "noisy" / "a_0.txt")
    return ["records/*.txt", "-o", "noisy/{stem}_{K}.txt"], \
        "noisy/a_0.txt: the output of records/a.txt realisation 0 is the same file as the record records/b.txt"


@pytest.mark.parametrize("setup", [linked_folder, hard_link, linked_output], ids=lambda setup: setup.__name__)
def test_an_output_that_is_a_records_file_is_refused_before_anything_is_written(tmp_path, setup):
    """An output that is a record's file under another name (through a
    folder's symbolic link, a hard link, a link to another record): status
    64 with brellum-batch's words, before anything is written."""
    arguments, message = setup(tmp_path)
    before = {path: open(os.path.join(root, path), "rb").read() if os.path.isfile(os.path.join(root, path)) else None
              for root, _folders, files in os.walk(tmp_path) for path in files}
    status, out, err = finish(study_command(arguments + ["--sigma", "0.01"], tmp_path))
    assert (status, out, err) == (64, "", "brellum.study: %s\n" % message)
    after = {path: open(os.path.join(root, path), "rb").read() if os.path.isfile(os.path.join(root, path)) else None
             for root, _folders, files in os.walk(tmp_path) for path in files}
    assert after == before


def test_a_refused_record_is_listed_with_its_message_and_the_others_written(tmp_path, monkeypatch):
    records = make_records(tmp_path, CHOPRA, HEADER)
    status, out, err = finish(study_command(["records/*.txt", "--realisations", "0-1", "--sigma", "0.01",
                                            "-o", "noisy/{stem}_{K}.txt"], tmp_path))
    assert status == 1, err
    monkeypatch.chdir(tmp_path)
    with pytest.raises(brellum.InputError) as refused:
        brellum.rewrite("records/elcentro_1940_ns_header.txt", sigma=0.01)
    message = str(refused.value)
    assert err.splitlines() == ["brellum.study: failed: noisy/elcentro_1940_ns_header_%d.txt (realisation %d): %s"
                                % (k, k, message) for k in (0, 1)]
    assert out.splitlines()[-1].startswith("brellum.study: 4 tasks: 2 done now, 0 before, 2 failed;")
    assert_study_done(tmp_path / "noisy", records[:1], [0, 1], ["--sigma", "0.01"], {"sigma": 0.01}, stem_and_k(1))


# ------------------------------------------------------------------ refusals

REFUSALS = [
    # (name, the study's keywords, the exception, its message)
    ("other_options_in_the_folder", dict(realisations=range(2), sigma=0.02), brellum.StudyRefused,
     'NOISY holds a study with other options ({"options": {"sigma": 0.01}, "seed": null}), not these '
     '({"options": {"sigma": 0.02}, "seed": null}): give another folder, or remove its brellum-study.jsonl to '
     'begin anew'),
    ("two_records_one_output", dict(output="noisy/{K}.txt", sigma=0.01), brellum.StudyRefused,
     "records/chichi_1999_deepsoil.txt realisation 0 and records/elcentro_1940_ns_chopra.txt realisation 0 would "
     "both write noisy/0.txt: give the output pattern {stem}, {folder} or {K} where it lacks them"),
    ("output_over_a_record", dict(output="records/{name}", sigma=0.01), brellum.StudyRefused,
     "records/chichi_1999_deepsoil.txt: the output of records/chichi_1999_deepsoil.txt realisation 0 is the same "
     "file as the record records/chichi_1999_deepsoil.txt"),
    ("unknown_field", dict(output="noisy/{stem}_{k}.txt", sigma=0.01), brellum.StudyRefused,
     "the output pattern 'noisy/{stem}_{k}.txt' has {k}; its fields are {stem}, {suffix}, {name}, {folder}, {K}"),
    ("no_record_matches", dict(records=["records/*.csv"], sigma=0.01), brellum.StudyRefused,
     "no record matches records/*.csv"),
    ("unknown_keyword", dict(sigmas=0.01), TypeError, "study() got an unexpected keyword argument 'sigmas'"),
    ("realisation_alone", dict(realisation=3, sigma=0.01), TypeError,
     "study takes realisations=, a range, in place of realisation="),
    ("realisation_429", dict(realisations=range(427, 430), sigma=0.01), ValueError,
     "realisation must be 0 to 428; it is 429"),
    ("digits_0", dict(digits=0, sigma=0.01), ValueError, "digits must be 1 to 17; it is 0"),
    ("sigma_and_relative", dict(sigma=0.01, relative=0.1), TypeError,
     "give exactly one of sigma, relative and snr"),
]


@pytest.mark.parametrize("keywords, refusal, message", [pytest.param(*row[1:], id=row[0]) for row in REFUSALS])
def test_a_study_is_refused_before_anything_is_written(tmp_path, monkeypatch, keywords, refusal, message):
    make_records(tmp_path, CHOPRA, CHICHI)
    monkeypatch.chdir(tmp_path)
    brellum.study("records/*.txt", "noisy/{stem}_{K}.txt", sigma=0.01, progress=False)
    before = sorted(os.listdir("noisy")), open("noisy/brellum-study.jsonl", "rb").read()
    given = dict(records="records/*.txt", output="noisy/{stem}_{K}.txt")
    given.update(keywords)
    with pytest.raises(refusal) as refused:
        brellum.study(given.pop("records"), given.pop("output"), progress=False, **given)
    assert str(refused.value) == message.replace("NOISY", "noisy")
    assert (sorted(os.listdir("noisy")), open("noisy/brellum-study.jsonl", "rb").read()) == before


def test_the_command_line_refuses_a_second_option_set_with_status_64(tmp_path):
    make_records(tmp_path, CHOPRA)
    arguments = ["records/elcentro_1940_ns_chopra.txt", "-o", "noisy/{K}.txt"]
    assert finish(study_command(arguments + ["--sigma", "0.01"], tmp_path))[0] == 0
    status, out, err = finish(study_command(arguments + ["--relative", "0.1"], tmp_path))
    assert (status, out, err) == (64, "", 'brellum.study: noisy holds a study with other options ({"options": {"sigma": '
                                 '0.01}, "seed": null}), not these ({"options": {"relative": 0.1}, "seed": null}): '
                                 'give another folder, or remove its brellum-study.jsonl to begin anew\n')
    assert len(manifest_lines(tmp_path / "noisy")) == 1


def test_progress_on_a_terminal_is_a_bar(tmp_path):
    make_records(tmp_path, CHOPRA)
    controller, terminal = pty.openpty()
    fcntl.ioctl(terminal, termios.TIOCSWINSZ, struct.pack("HHHH", 24, 80, 0, 0))
    process = subprocess.Popen(STUDY + ["records/elcentro_1940_ns_chopra.txt", "--realisations", "0-2", "--sigma",
                                        "0.01", "-o", "noisy/{K}.txt"], cwd=tmp_path, stdin=subprocess.DEVNULL,
                               stdout=subprocess.PIPE, stderr=terminal)
    os.close(terminal)
    shown = b""
    while True:
        try:
            chunk = os.read(controller, 4096)
        except OSError:
            break
        if not chunk:
            break
        shown += chunk
    os.close(controller)
    out = process.stdout.read().decode("utf-8")
    assert process.wait(timeout=WAIT) == 0
    text = shown.decode("utf-8")
    assert re.search(r"brellum\.study: 100%\|[^|]*\| 3/3 \[[0-9:]+<[0-9:]+, +[0-9.]+task/s\]", text), text
    assert "tasks done," not in out
