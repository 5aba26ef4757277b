#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Corpus benchmark: TAVO against xz, bzip2, zstd and 7-Zip's PPMd on the same files.

Every file is compressed and restored by every tool in the same run; each round trip
is checked byte for byte. Per file and tool it measures the packed size, bits per
byte, compression and decompression speed (wall clock) and peak memory (largest
resident set of the tool's process), then totals per category, and writes the tables
into docs/benchmarks.md between markers (or only prints them).

Examples (from the repository root):
  bench/run-bench.py --records "zero=0,0,0" ../shared/corpus/small
  bench/run-bench.py --records "strong=0x1FF,0x100000,0" --category text --totals-only --print-only
  bench/run-bench.py --records Normal --files '*.c' --no-competitors --print-only
  bench/run-bench.py --records "zero=0,0,0" ../shared/corpus/text/some-file.txt --print-only

Records are "name=word0,word1,extra" (decimal or 0x-hex), "word0,word1,extra", or the
name (or "#index") of a preset in the presets file: sections PRESET0, PRESET1, ... with
keys NAME, DATA0, DATA1, EXTRA. Without --records every preset of that file is run.

Categories are the folders directly under the corpus; files directly in it (its
README, checksums) are left out. The corpus's small/ folder holds cut-down copies of
the other categories, so it is skipped unless the corpus path is small/ itself or
--category names it; its files then fall in categories "small/<kind>".

Relative paths given on the command line are taken from the current folder; the
defaults are taken from the repository root.
"""

import argparse
import datetime
import fnmatch
import glob
import json
import os
import platform
import re
import shutil
import subprocess
import sys
import tempfile
import time
from dataclasses import dataclass, field

REPO = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
DEFAULT_CORPUS = os.path.join(REPO, "..", "shared", "corpus")
DEFAULT_BUILD = os.path.join(REPO, "build", "release")
DEFAULT_INI = os.path.join(REPO, "data", "tavo.ini")
DEFAULT_OUTPUT = os.path.join(REPO, "docs", "benchmarks.md")
DEFAULT_SECTION = "corpus-table"
SMALL = "small"
MAX_PRESETS = 129
KB = 1024  # speeds are in KiB per second, written "KB/s" as usual

DOC_HEADER = """# Benchmarks

## Corpus benchmark

`bench/run-bench.py` compresses and restores every file of the corpus with TAVO (one
or more options records or presets) and, in the same run, with `xz -9e`, `bzip2 -9`,
`zstd -19 --long=27` and 7-Zip's PPMd (`7z a -m0=PPMd:mem=1g:o=32`). Each round trip
is checked byte for byte. Sizes are those of the files each tool writes: TAVO's
include the name header, 7-Zip's the archive headers (about 100 bytes). Speeds are
wall-clock KiB of input per second, so they depend on what else the machine runs;
the summary against xz also gives the ratio of CPU times (user + system), which
suffers less from a busy machine. Peak memory is the largest resident set of the
tool's process.

It needs the benchmark codec: configure with `-DTAVO_BUILD_BENCH=ON` and build the
target `tavo-codec`, then run, for example:

    bench/run-bench.py --build-dir build/release --records "zero=0,0,0" ../shared/corpus/small
    bench/run-bench.py --records "strong=0x1FF,0x100000,0" --category text --totals-only --print-only

`bench/run-bench.py --help` lists every option (one file, one category, file
patterns, a subset of the other tools, repeats, JSON output). Each run replaces only
the part of this page between its markers (`--section` chooses which). Strong records
run at some tens of KB/s: a pass over the whole corpus then takes hours, so measure
them per category.

"""


def fail(message):
    print(f"run-bench: {message}", file=sys.stderr)
    sys.exit(2)


# ---------------------------------------------------------------- records and presets

@dataclass
class Record:
    name: str
    word0: int
    word1: int
    extra: int

    def text(self):
        return f"0x{self.word0:08X},0x{self.word1:08X},0x{self.extra:02X}"


def parse_ini_integer(text):
    """The presets file's integers: signed decimal, "$1F" or "0x1F"; None if invalid."""
    t = text.strip()
    negative = t[:1] == "-"
    if t[:1] in "+-" and t:
        t = t[1:]
    base = 10
    if t.startswith("$"):
        base, t = 16, t[1:]
    elif len(t) > 2 and t[:2] in ("0x", "0X"):
        base, t = 16, t[2:]
    if not t or not re.fullmatch(r"[0-9a-fA-F]+" if base == 16 else r"[0-9]+", t):
        return None
    v = int(t, base)
    if v > 0xFFFFFFFF or (negative and v > 0x80000000):
        return None
    return (-v if negative else v) & 0xFFFFFFFF


def read_ini(path):
    """Sections of an .ini file as {SECTION: {KEY: value}}, names upper-cased."""
    sections = {}
    try:
        with open(path, encoding="utf-8-sig", errors="replace") as f:
            lines = f.read().splitlines()
    except OSError:
        return sections
    current = None
    for raw in lines:
        t = raw.strip()
        if len(t) >= 2 and t[0] == "[" and t[-1] == "]":
            current = sections.setdefault(t[1:-1].strip().upper(), {})
        elif t and t[0] not in ";#" and "=" in t and t.index("=") > 0 and current is not None:
            key, value = t.split("=", 1)
            value = value.strip()
            if len(value) >= 2 and value[0] in "\"'" and value[-1] == value[0]:
                value = value[1:-1]
            current.setdefault(key.strip().upper(), value)
    return sections


def load_presets(path):
    sections = read_ini(path)
    presets = []
    for n in range(MAX_PRESETS):
        s = sections.get(f"PRESET{n}")
        if s is None:
            break

        def number(key, limit=0xFFFFFFFF):
            v = parse_ini_integer(s.get(key, "0"))
            return 0 if v is None else v & limit

        presets.append(Record(s.get("NAME", "") or f"preset {n}", number("DATA0"), number("DATA1"),
                              number("EXTRA", 0xFF)))
    return presets


def parse_number(text, limit):
    t = text.strip()
    try:
        v = int(t, 16) if t[:2].lower() == "0x" else int(t, 10)
    except ValueError:
        return None
    return v if 0 <= v <= limit else None


def resolve_record(spec, presets, ini_path):
    name, sep, values = spec.partition("=")
    if not sep:
        name, values = spec, spec
    parts = values.split(",")
    if len(parts) == 3:
        nums = [parse_number(p, lim) for p, lim in zip(parts, (0xFFFFFFFF, 0xFFFFFFFF, 0xFF))]
        if None in nums:
            fail(f"bad record {spec!r}: words are 32-bit and extra 8-bit, decimal or 0x-hex")
        return Record(name.strip(), *nums)
    if sep:
        fail(f"bad record {spec!r}: expected name=word0,word1,extra")
    if spec.startswith("#") and spec[1:].isdigit() and int(spec[1:]) < len(presets):
        return presets[int(spec[1:])]
    for p in presets:
        if p.name.lower() == spec.strip().lower():
            return p
    known = ", ".join(repr(p.name) for p in presets) or "none"
    fail(f"no preset named {spec!r} in {display_path(ini_path)} (presets: {known})")


# ---------------------------------------------------------------- tools

@dataclass
class Tool:
    name: str     # as shown in the tables
    command: str  # as shown in the page's header
    # Each maps (source, destination) to (argv, file to send stdout to, or None).
    compress: object
    decompress: object
    # True when decompression takes a folder and restores the file under its own name.
    into_folder: bool = False
    record: Record = None
    version: str = ""


def plain_tool(name, program, cargs, dargs, shown):
    """A tool that reads the file it is given and writes the result to stdout."""
    return Tool(
        name=name,
        command=shown,
        compress=lambda src, dst: ([program, *cargs, src], dst),
        decompress=lambda src, dst: ([program, *dargs, src], dst),
    )


def competitor_tools():
    return {
        "xz": plain_tool("xz -9e", "xz", ["-9e", "-k", "-T1", "-c"], ["-d", "-k", "-c"], "xz -9e -k -T1"),
        "bzip2": plain_tool("bzip2 -9", "bzip2", ["-9", "-k", "-c"], ["-d", "-k", "-c"], "bzip2 -9 -k"),
        "zstd": plain_tool("zstd -19", "zstd", ["-19", "--long=27", "-q", "-c"], ["-d", "--long=27", "-q", "-c"],
                           "zstd -19 --long=27"),
        "ppmd": Tool(
            name="7z PPMd",
            command="7z a -m0=PPMd:mem=1g:o=32",
            compress=lambda src, dst: (["7z", "a", "-t7z", "-bd", "-y", "-bso0", "-bsp0", "-m0=PPMd:mem=1g:o=32",
                                        dst, src], None),
            decompress=lambda src, dst: (["7z", "x", "-bd", "-y", "-bso0", "-bsp0", "-o" + dst, src], None),
            into_folder=True,
        ),
        # Format-specific references, for their own categories only (audio, jpeg). Each
        # restores the very same file: FLAC and WavPack keep the WAV/AIFF chunks around
        # the samples, cjxl keeps what rebuilds the JPEG bit for bit.
        "flac": Tool(
            name="flac -8",
            command="flac -8 --keep-foreign-metadata",
            compress=lambda src, dst: (["flac", "-8", "-s", "-f", "--keep-foreign-metadata", "-o", dst, src], None),
            decompress=lambda src, dst: (["flac", "-d", "-s", "-f", "--keep-foreign-metadata", "-o", dst, src], None),
        ),
        "wavpack": Tool(
            name="wavpack -hhx",
            command="wavpack -hhx",
            # wavpack appends ".wv" to its output and wvunpack opens only such names: the
            # output is renamed after packing, and a link lends the packed file the extension.
            compress=lambda src, dst: (["sh", "-c", 'wavpack -hhx -q -y "$1" -o "$2.wv" && mv "$2.wv" "$2"', "sh",
                                        src, dst], None),
            decompress=lambda src, dst: (["sh", "-c", 'ln -sf "$1" "$1.wv" && wvunpack -q -y "$1.wv" -o "$2"; '
                                          'r=$?; rm -f "$1.wv"; exit $r', "sh", src, dst], None),
        ),
        "cjxl": Tool(
            name="cjxl lossless JPEG",
            command="cjxl --lossless_jpeg=1",
            compress=lambda src, dst: (["cjxl", "--quiet", "--lossless_jpeg=1", src, dst], None),
            decompress=lambda src, dst: (["djxl", "--quiet", src, dst], None),
        ),
    }


COMPETITOR_PROGRAMS = {"xz": "xz", "bzip2": "bzip2", "zstd": "zstd", "ppmd": "7z", "flac": "flac",
                       "wavpack": "wavpack", "cjxl": "cjxl"}


def tool_version(key):
    try:
        if key == "xz":
            out = subprocess.run(["xz", "--version"], capture_output=True, text=True).stdout
        elif key == "bzip2":
            out = subprocess.run(["bzip2", "--help"], capture_output=True, text=True).stderr
            out = re.sub(r".*Version\s+([\w.]+).*", r"bzip2 \1", out.splitlines()[0])
        elif key == "zstd":
            out = subprocess.run(["zstd", "--version"], capture_output=True, text=True).stdout
            m = re.search(r"v(\d[\w.]*)", out)
            out = f"zstd {m.group(1)}" if m else out
        elif key in ("flac", "cjxl"):
            out = subprocess.run([key, "--version"], capture_output=True, text=True)
            out = out.stdout or out.stderr
        elif key == "wavpack":
            out = subprocess.run(["wavpack", "--version"], capture_output=True, text=True).stdout
        else:
            out = subprocess.run(["7z"], capture_output=True, text=True).stdout.strip()
            m = re.search(r"7-Zip[^:\n]*?(\d+\.\d+)", out)
            out = f"7-Zip {m.group(1)}" if m else out
        return out.strip().splitlines()[0] if out.strip() else "?"
    except (OSError, IndexError):
        return "?"


def tavo_tool(codec, record):
    return Tool(
        name=f"TAVO {record.name}",
        command=f"tavo-codec c {record.text()}",
        compress=lambda src, dst: ([codec, "c", str(record.word0), str(record.word1), str(record.extra), src, dst],
                                   None),
        decompress=lambda src, dst: ([codec, "d", src, dst], None),
        record=record,
    )


# ---------------------------------------------------------------- measuring

@dataclass
class Run:
    seconds: float
    cpu: float
    peak_kb: int
    ok: bool
    message: str


def run_measured(argv, stdout_path, work):
    """Runs one command; wall time, CPU time and the process's peak resident set."""
    err_path = os.path.join(work, "stderr.txt")
    out = open(stdout_path, "wb") if stdout_path else subprocess.DEVNULL
    try:
        with open(err_path, "wb") as err:
            start = time.perf_counter()
            try:
                proc = subprocess.Popen(argv, stdin=subprocess.DEVNULL, stdout=out, stderr=err)
            except OSError as e:
                return Run(0.0, 0.0, 0, False, str(e))
            _, status, usage = os.wait4(proc.pid, 0)
            seconds = time.perf_counter() - start
            proc.returncode = os.waitstatus_to_exitcode(status)
    finally:
        if stdout_path:
            out.close()
    with open(err_path, "rb") as f:
        message = f.read().decode("utf-8", "replace").strip()
    ok = proc.returncode == 0
    if not ok and not message:
        message = f"exit status {proc.returncode}"
    return Run(seconds, usage.ru_utime + usage.ru_stime, usage.ru_maxrss, ok, message.splitlines()[-1] if message else "")


def same_content(a, b):
    if os.path.getsize(a) != os.path.getsize(b):
        return False
    with open(a, "rb") as fa, open(b, "rb") as fb:
        while True:
            x, y = fa.read(1 << 20), fb.read(1 << 20)
            if x != y:
                return False
            if not x:
                return True


@dataclass
class Result:
    tool: str
    packed: int = 0
    c_seconds: float = 0.0
    d_seconds: float = 0.0
    c_cpu: float = 0.0
    d_cpu: float = 0.0
    c_peak_kb: int = 0
    d_peak_kb: int = 0
    error: str = ""


def best_of(runs):
    """Fastest of the repeats; memory is the largest seen."""
    first_bad = next((r for r in runs if not r.ok), None)
    if first_bad:
        return first_bad
    fastest = min(runs, key=lambda r: r.seconds)
    return Run(fastest.seconds, min(r.cpu for r in runs), max(r.peak_kb for r in runs), True, "")


def remove(path):
    if os.path.isdir(path):
        shutil.rmtree(path)
    elif os.path.exists(path):
        os.remove(path)


def run_repeated(repeat, command, output, work):
    """Runs a command up to `repeat` times, from no output each time; stops at a failure."""
    argv, stdout_path = command
    runs = []
    for _ in range(repeat):
        remove(output)
        runs.append(run_measured(argv, stdout_path, work))
        if not runs[-1].ok:
            break
    return best_of(runs)


def measure(tool, path, work, repeat):
    result = Result(tool.name)
    base = os.path.basename(path)
    packed = os.path.join(work, base + ".packed")
    c = run_repeated(repeat, tool.compress(path, packed), packed, work)
    if not c.ok or not os.path.exists(packed):
        result.error = "compression failed: " + (c.message.removeprefix("tavo-codec: ") or "no output")
        return result
    result.packed = os.path.getsize(packed)
    result.c_seconds, result.c_cpu, result.c_peak_kb = c.seconds, c.cpu, c.peak_kb

    if tool.into_folder:
        target = os.path.join(work, "restored")
        restored = os.path.join(target, base)
    else:
        # The original's name, extension kept: flac and djxl choose the output format by it.
        target = restored = os.path.join(work, "restored-" + base)
    d = run_repeated(repeat, tool.decompress(packed, target), target, work)
    if not d.ok:
        result.error = "decompression failed: " + d.message.removeprefix("tavo-codec: ")
        return result
    result.d_seconds, result.d_cpu, result.d_peak_kb = d.seconds, d.cpu, d.peak_kb
    if not os.path.exists(restored) or not same_content(path, restored):
        result.error = "round trip differs from the input"
    return result


# ---------------------------------------------------------------- corpus

@dataclass
class CorpusFile:
    path: str
    rel: str       # path below the corpus root, shown in the tables
    category: str
    size: int
    results: list = field(default_factory=list)


def category_of(rel, root_name):
    parts = rel.split("/")
    if len(parts) == 1:
        return root_name
    if parts[0] == SMALL and len(parts) > 2:
        return "/".join(parts[:2])
    return parts[0]


def collect(corpus, categories, patterns):
    corpus = os.path.normpath(corpus)
    if os.path.isfile(corpus):
        parent = os.path.dirname(os.path.abspath(corpus))
        name = os.path.basename(corpus)
        return [CorpusFile(corpus, name, os.path.basename(parent), os.path.getsize(corpus))]
    if not os.path.isdir(corpus):
        fail(f"no such corpus file or folder: {corpus}")
    root_name = os.path.basename(os.path.abspath(corpus))
    has_folders = any(e.is_dir() for e in os.scandir(corpus))
    wanted = [c.strip().strip("/") for spec in categories for c in spec.split(",") if c.strip()]
    files = []
    for folder, dirs, names in os.walk(corpus):
        dirs.sort()
        for n in sorted(names):
            path = os.path.join(folder, n)
            rel = os.path.relpath(path, corpus).replace(os.sep, "/")
            if has_folders and "/" not in rel:
                continue  # README and checksums of the corpus itself
            if wanted:
                if not any(rel.startswith(w + "/") for w in wanted):
                    continue
            elif has_folders and rel.split("/")[0] == SMALL:
                continue
            if patterns and not any(fnmatch.fnmatch(rel, p) or fnmatch.fnmatch(n, p) for p in patterns):
                continue
            if not os.path.isfile(path):
                continue
            files.append(CorpusFile(path, rel, category_of(rel, root_name), os.path.getsize(path)))
    return files


# ---------------------------------------------------------------- tables

def bpb(packed, size):
    return 8.0 * packed / size if size else 0.0


def speed(size, seconds):
    return size / KB / seconds if seconds > 0 else 0.0


def fmt_speed(v):
    return f"{v:,.0f}" if v >= 10 else f"{v:.1f}"


def fmt_mib(kb):
    return f"{kb / 1024:.0f}" if kb >= 10 * 1024 else f"{kb / 1024:.1f}"


def fmt_ratio(packed, reference):
    return f"{packed / reference:.3f}" if reference else "–"


def xz_size(results):
    return next((r.packed for r in results if r.tool == "xz -9e" and not r.error), 0)


def row_cells(res, size, reference):
    if res.error:
        return [f"{res.tool} ({res.error})", "FAILED", "–", "–", "–", "–", "–"]
    return [
        res.tool,
        f"{res.packed:,}",
        f"{bpb(res.packed, size):.3f}",
        fmt_ratio(res.packed, reference),
        fmt_speed(speed(size, res.c_seconds)),
        fmt_speed(speed(size, res.d_seconds)),
        f"{fmt_mib(res.c_peak_kb)} / {fmt_mib(res.d_peak_kb)}",
    ]


TOOL_COLUMNS = ["tool", "packed", "bpb", "÷ xz", "comp. KB/s", "dec. KB/s", "peak MiB c / d"]


def markdown(header, rows):
    right = {"size", "files", "packed", "bpb", "÷ xz", "comp. KB/s", "dec. KB/s", "peak MiB c / d",
             "size ÷ xz", "comp. speed ÷ xz", "dec. speed ÷ xz", "comp. speed ÷ xz (CPU)", "dec. speed ÷ xz (CPU)"}
    out = ["| " + " | ".join(header) + " |",
           "|" + "|".join("---:" if h in right else "---" for h in header) + "|"]
    out += ["| " + " | ".join(str(c).replace("|", "\\|") for c in row) + " |" for row in rows]
    return "\n".join(out)


def file_table(files):
    rows = []
    for f in files:
        reference = xz_size(f.results)
        for i, res in enumerate(f.results):
            lead = [f"`{f.rel}`", f"{f.size:,}"] if i == 0 else ["", ""]
            rows.append(lead + row_cells(res, f.size, reference))
    return markdown(["file", "size"] + TOOL_COLUMNS, rows)


def totals(files, tools):
    """Per tool: summed sizes and times over the files all of whose runs succeeded."""
    out = []
    for t in tools:
        agg = Result(t.name)
        size = count = failed = 0
        for f in files:
            res = next(r for r in f.results if r.tool == t.name)
            if res.error:
                failed += 1
                continue
            count += 1
            size += f.size
            agg.packed += res.packed
            agg.c_seconds += res.c_seconds
            agg.d_seconds += res.d_seconds
            agg.c_cpu += res.c_cpu
            agg.d_cpu += res.d_cpu
            agg.c_peak_kb = max(agg.c_peak_kb, res.c_peak_kb)
            agg.d_peak_kb = max(agg.d_peak_kb, res.d_peak_kb)
        if failed:
            agg.error = f"{failed} of {len(files)} files failed"
        out.append((agg, size, count))
    return out


def category_groups(files):
    groups = {}
    for f in files:
        groups.setdefault(f.category, []).append(f)
    if len(groups) > 1:
        groups["all"] = files
    return groups


def against_xz_table(files, tools):
    """Each record's size and speeds over xz's, per category: the form the goals take."""
    rows = []
    for name, members in category_groups(files).items():
        sums = {agg.tool: (agg, n) for agg, _, n in totals(members, tools)}
        xz, n_xz = sums["xz -9e"]
        for t in tools:
            if not t.record:
                continue
            agg, n = sums[t.name]
            if n != len(members) or n_xz != len(members):
                rows.append([f"**{name}**", t.name] + ["–"] * 5)
                continue
            rows.append([f"**{name}**", t.name, f"{agg.packed / xz.packed:.3f}",
                         time_ratio(xz.c_seconds, agg.c_seconds), time_ratio(xz.d_seconds, agg.d_seconds),
                         time_ratio(xz.c_cpu, agg.c_cpu), time_ratio(xz.d_cpu, agg.d_cpu)])
    return markdown(["category", "record", "size ÷ xz", "comp. speed ÷ xz", "dec. speed ÷ xz",
                     "comp. speed ÷ xz (CPU)", "dec. speed ÷ xz (CPU)"], rows)


def time_ratio(reference, seconds):
    """Speed over the reference's: the reference's time over ours."""
    return f"{reference / seconds:.3f}" if seconds > 0 else "–"


def totals_table(files, tools):
    groups = category_groups(files)
    rows = []
    for name, members in groups.items():
        sums = totals(members, tools)
        reference = next((agg.packed for agg, size, n in sums
                          if agg.tool == "xz -9e" and n == len(members)), 0)
        for i, (agg, size, n) in enumerate(sums):
            lead = [f"**{name}**", str(len(members)), f"{sum(f.size for f in members):,}"] if i == 0 else ["", "", ""]
            if n == 0:
                cells = row_cells(agg, size, 0)
            else:
                cells = row_cells(Result(agg.tool, agg.packed, agg.c_seconds, agg.d_seconds, agg.c_cpu, agg.d_cpu,
                                         agg.c_peak_kb, agg.d_peak_kb), size, reference if n == len(members) else 0)
                if agg.error:
                    cells[0] += f" ({agg.error}; totals over the rest)"
            rows.append(lead + cells)
    return markdown(["category", "files", "size"] + TOOL_COLUMNS, rows)


# ---------------------------------------------------------------- the page

def display_path(path):
    """Paths as written on the page: relative to the repository, never absolute."""
    rel = os.path.relpath(os.path.abspath(path), REPO)
    return rel.replace(os.sep, "/")


def machine_line():
    model = "?"
    try:
        out = subprocess.run(["lscpu"], capture_output=True, text=True).stdout
        m = re.search(r"^Model name:\s*(.+)$", out, re.M)
        model = m.group(1).strip() if m else platform.processor() or "?"
    except OSError:
        pass
    mem = ""
    try:
        with open("/proc/meminfo") as f:
            kb = int(re.search(r"MemTotal:\s*(\d+)", f.read()).group(1))
        mem = f", {kb / 1024 / 1024:.0f} GiB memory"
    except (OSError, AttributeError):
        pass
    system = platform.system()
    try:
        with open("/etc/os-release") as f:
            m = re.search(r'^PRETTY_NAME="?([^"\n]*)', f.read(), re.M)
            system = m.group(1) if m else system
    except OSError:
        pass
    return f"{model}, {os.cpu_count()} logical cores{mem}, {system}"


def git_line():
    def git(*args):
        r = subprocess.run(["git", "-C", REPO, *args], capture_output=True, text=True)
        return r.stdout.strip() if r.returncode == 0 else ""

    commit = git("rev-parse", "--short", "HEAD") or "unknown"
    dirty = git("status", "--porcelain", "--untracked-files=no", "--", "src", "bench", "CMakeLists.txt")
    return commit + (" with uncommitted changes to the engine" if dirty else "")


def build_line(build_dir):
    info = []
    try:
        with open(os.path.join(build_dir, "CMakeCache.txt")) as f:
            m = re.search(r"^CMAKE_BUILD_TYPE:\w+=(.*)$", f.read(), re.M)
            info.append(m.group(1) if m and m.group(1) else "no build type")
    except OSError:
        pass
    for cached in sorted(glob.glob(os.path.join(build_dir, "CMakeFiles", "*", "CMakeCXXCompiler.cmake"))):
        with open(cached) as f:
            text = f.read()
        cid = re.search(r'set\(CMAKE_CXX_COMPILER_ID "([^"]*)"', text)
        ver = re.search(r'set\(CMAKE_CXX_COMPILER_VERSION "([^"]*)"', text)
        if cid and ver:
            info.append(f"{cid.group(1)} {ver.group(1)}")
    return ", ".join(info) or "?"


def report(args, files, tools, started, load, elapsed):
    lines = [
        f"Run of {started:%Y-%m-%d %H:%M} UTC ({elapsed / 60:.1f} min), "
        f"corpus `{display_path(args.corpus)}`"
        + (f", categories {', '.join(args.category)}" if args.category else "")
        + (f", files {', '.join(args.files)}" if args.files else "") + ".",
        "",
        f"- Machine: {machine_line()}; load average {load:.1f} at the start.",
        f"- TAVO: commit {git_line()}; build {build_line(args.build_dir)}; one worker thread.",
    ]
    for t in tools:
        if t.record:
            lines.append(f"- `{t.name}`: options record {t.record.text()} (word 0, word 1, extra).")
    for t in tools:
        if not t.record:
            lines.append(f"- `{t.name}`: `{t.command}` ({t.version}).")
    lines += [
        f"- Times are the best of {args.repeat} run(s); KB/s = KiB of input per second, wall clock;"
        " ÷ xz = packed size over xz's (below 1 is smaller). A failed run is marked; totals leave its file out.",
    ]
    if any(t.record for t in tools) and any(t.name == "xz -9e" for t in tools):
        lines += ["", "### TAVO against xz -9e", "", against_xz_table(files, tools)]
    lines += [
        "",
        "### Totals per category",
        "",
        totals_table(files, tools),
    ]
    if not args.totals_only:
        lines += ["", "### Per file", "", file_table(files)]
    return "\n".join(lines) + "\n"


def write_page(path, section, body):
    begin, end = f"<!-- {section}:begin -->", f"<!-- {section}:end -->"
    block = f"{begin}\n{body}{end}"
    try:
        with open(path, encoding="utf-8") as f:
            page = f.read()
    except FileNotFoundError:
        page = DOC_HEADER
    if begin in page and end in page and page.index(begin) < page.index(end):
        head, rest = page.split(begin, 1)
        page = head + block + rest.split(end, 1)[1]
    else:
        page = page.rstrip("\n") + "\n\n" + block + "\n"
    os.makedirs(os.path.dirname(os.path.abspath(path)), exist_ok=True)
    with open(path, "w", encoding="utf-8") as f:
        f.write(page)


def write_json(path, args, files, tools, started):
    data = {
        "date": started.isoformat(timespec="seconds"),
        "corpus": display_path(args.corpus),
        "commit": git_line(),
        "tools": [{"name": t.name, "command": t.command, "version": t.version,
                   "record": t.record.text() if t.record else None} for t in tools],
        "files": [{"file": f.rel, "category": f.category, "size": f.size,
                   "results": [vars(r) for r in f.results]} for f in files],
    }
    with open(path, "w", encoding="utf-8") as out:
        json.dump(data, out, indent=1)


# ---------------------------------------------------------------- main

def parse_args():
    p = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    p.add_argument("corpus", nargs="?", default=None,
                   help="corpus folder, one category folder, or one file (default ../shared/corpus from the repository root)")
    p.add_argument("--records", "-r", nargs="+", action="extend", default=[], metavar="RECORD",
                   help='"name=word0,word1,extra", "word0,word1,extra", a preset name or "#index" '
                        "(default: every preset); the corpus path may follow the list")
    p.add_argument("--ini", default=DEFAULT_INI, help="presets file (default data/tavo.ini)")
    p.add_argument("--category", "-c", action="append", default=[],
                   help="only these category folders (repeat or comma-separate; e.g. text, small/text)")
    p.add_argument("--files", "-f", action="append", default=[], metavar="PATTERN",
                   help="only files whose path below the corpus or name matches this shell pattern (repeatable)")
    p.add_argument("--competitors", default="xz,bzip2,zstd,ppmd",
                   help="other tools to run, comma-separated from xz,bzip2,zstd,ppmd and, for their own "
                        "categories, flac,wavpack (audio) and cjxl (JPEG) (default xz,bzip2,zstd,ppmd)")
    p.add_argument("--no-competitors", action="store_true", help="run TAVO only")
    p.add_argument("--build-dir", default=DEFAULT_BUILD, help="build tree holding bench/tavo-codec (default build/release)")
    p.add_argument("--codec", help="the tavo-codec program (default <build-dir>/bench/tavo-codec)")
    p.add_argument("--repeat", type=int, default=1, help="run each command N times and keep the fastest (default 1)")
    p.add_argument("--totals-only", action="store_true", help="leave out the per-file table")
    p.add_argument("--output", "-o", default=DEFAULT_OUTPUT, help="page to update (default docs/benchmarks.md)")
    p.add_argument("--section", default=DEFAULT_SECTION,
                   help="marker name of the part of the page to replace (default corpus-table)")
    p.add_argument("--print-only", action="store_true", help="print the tables, write no page")
    p.add_argument("--json", metavar="FILE", help="also write every measurement as JSON")
    p.add_argument("--work-dir", help="folder for temporary files (default: the system's)")
    args = p.parse_args()
    # "--records A B corpus": the list swallows the path; give it back.
    if args.corpus is None and args.records and os.path.exists(args.records[-1]) \
            and "," not in args.records[-1] and not args.records[-1].startswith("#"):
        args.corpus = args.records.pop()
    if args.corpus is None:
        args.corpus = DEFAULT_CORPUS
    if args.repeat < 1:
        p.error("--repeat must be at least 1")
    return args


def main():
    args = parse_args()
    load = os.getloadavg()[0]
    started = datetime.datetime.now(datetime.timezone.utc)
    codec = args.codec or os.path.join(args.build_dir, "bench", "tavo-codec")
    if not os.access(codec, os.X_OK):
        fail(f"{codec} not found: configure the build with -DTAVO_BUILD_BENCH=ON and build the target "
             f"tavo-codec (cmake --build {args.build_dir} --target tavo-codec), or give --build-dir/--codec")
    codec = os.path.abspath(codec)

    presets = load_presets(args.ini)
    specs = args.records or [f"#{i}" for i in range(len(presets))]
    if not specs:
        fail(f"no --records given and no presets in {display_path(args.ini)}")
    records = [resolve_record(s, presets, args.ini) for s in specs]
    tools = [tavo_tool(codec, r) for r in records]

    if not args.no_competitors:
        available = competitor_tools()
        for key in [k.strip() for k in args.competitors.split(",") if k.strip()]:
            if key not in available:
                fail(f"unknown competitor {key!r} (choose from {', '.join(available)})")
            if not shutil.which(COMPETITOR_PROGRAMS[key]):
                fail(f"{COMPETITOR_PROGRAMS[key]} not found (scripts/install-deps.sh installs it)")
            tool = available[key]
            tool.version = tool_version(key)
            tools.append(tool)
    names = [t.name for t in tools]
    if len(set(names)) != len(names):
        fail("two tools share a name: give the records distinct names")

    files = collect(args.corpus, args.category, args.files)
    if not files:
        fail("no files selected")
    total = sum(f.size for f in files)
    print(f"run-bench: {len(files)} files, {total:,} bytes, {len(tools)} tools", file=sys.stderr)

    failures = 0
    t0 = time.perf_counter()
    with tempfile.TemporaryDirectory(prefix="tavo-bench-", dir=args.work_dir) as work:
        for i, f in enumerate(files, 1):
            for t in tools:
                res = measure(t, f.path, work, args.repeat)
                f.results.append(res)
                state = res.error or (f"{res.packed:,} bytes, {bpb(res.packed, f.size):.3f} bpb, "
                                      f"{fmt_speed(speed(f.size, res.c_seconds))} / "
                                      f"{fmt_speed(speed(f.size, res.d_seconds))} KB/s")
                print(f"[{i}/{len(files)}] {f.rel} {t.name}: {state}", file=sys.stderr)
                failures += bool(res.error)
                for leftover in os.listdir(work):
                    remove(os.path.join(work, leftover))
    elapsed = time.perf_counter() - t0

    body = report(args, files, tools, started, load, elapsed)
    print(body)
    if args.json:
        write_json(args.json, args, files, tools, started)
    if not args.print_only:
        write_page(args.output, args.section, body)
        print(f"run-bench: updated {display_path(args.output)}", file=sys.stderr)
    if failures:
        print(f"run-bench: {failures} run(s) failed", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
