#!/usr/bin/env python3
"""Side-by-side benchmark of the harness, its floor and peer frameworks.

Generates the workloads below for the harness (one or more builds of its
library) and, where installed, for GoogleTest, doctest and Catch2 2; builds
them with g++ -O2; runs everything interleaved in rounds; prints the medians
and their ratios to the floor and to the peers. Only ratios from one run mean
something: the absolute figures depend on the machine and its load.

Workloads:
  trivial   marginal us per trivial case: (time(N=2000) - time(N=200)) / 1800,
            harness at its default thread count and at --test-threads 1, the
            floor at 2 and at 1 concurrent threads
  print     1,000 cases each printing 100 lines of 80 characters (us per case),
            harness captured and with --no-capture, at its default thread
            count and at --test-threads 1
  busy      200 cases of 5 ms of CPU each (s); GoogleTest also as 2 shards,
            the floor with 2 threads at once
  startup   start to exit of a 2-case binary (ms); also the floor's work (2
            cases, one thread at a time) run by main in place of the
            framework, in the harness's 2-case binary and in GoogleTest's,
            which shows what the floor costs with each binary's start-up;
            and the harness's binary with its thread count given
            (HARNESS_TEST_THREADS=2), which leaves out counting the
            processors the process may use
  rss       peak RSS of 100,000 trivial cases (MB, from wait4)
  compile   g++ -O2 -c of one source of 1,000 trivial cases (s)

usage: compare.py --harness LABEL=SOURCE_DIR,LIBS [--harness ...]
                  [--rounds 11] [--compile-rounds 3] [--rss-rounds 3]
                  [--only WORKLOAD,...] [--work DIR]
"""

import argparse
import hashlib
import json
import os
import shutil
import statistics
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
CXX = os.environ.get("CXX", "g++")
CXXFLAGS = ["-std=c++20", "-O2", "-DNDEBUG"]

STARTUP_REPEATS = 25  # start-up samples per round
STARTUP_MODES = ("startup", "startup_floor", "startup_threads_given")

LINE_TEXT = "x" * 71  # "line NNN " + 71 characters = 80 characters a line


# ---- sources ---------------------------------------------------------------

def case_names(count):
    return ["case_%05d" % i for i in range(count)]


BODIES = {
    "trivial": {"harness": "return harness::CaseResult::success();",
                "peer": ""},
    "print": {
        "harness": 'print_lines(); return harness::CaseResult::success();',
        "peer": "print_lines();",
    },
    "busy": {
        "harness": 'spin_5ms(); return harness::CaseResult::success();',
        "peer": "spin_5ms();",
    },
}

HELPERS = r"""
#include <time.h>
#include <iomanip>
#include <iostream>
[[maybe_unused]] static void print_lines() {
    for (int i = 0; i < 100; ++i)
        std::cout << "line " << std::setw(3) << i << ' ' << "%s" << '\n';
}
[[maybe_unused]] static void spin_5ms() {
    timespec start{}, now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &start);
    do {
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    } while ((now.tv_sec - start.tv_sec) * 1000000000L + (now.tv_nsec - start.tv_nsec) < 5000000L);
}
""" % LINE_TEXT


def source(framework, body_kind, count):
    body = BODIES[body_kind]
    out = []
    if framework == "harness":
        out.append('#include "harness/harness.hpp"')
        out.append(HELPERS)
        for name in case_names(count):
            out.append("HARNESS_CASE(%s) { %s }" % (name, body["harness"]))
        out.append("HARNESS_MAIN()")
    elif framework == "gtest":
        out.append("#include <gtest/gtest.h>")
        out.append(HELPERS)
        for name in case_names(count):
            out.append("TEST(Suite, %s) { %s }" % (name, body["peer"]))
    elif framework == "doctest":
        out.append("#define DOCTEST_CONFIG_IMPLEMENT_WITH_MAIN")
        out.append("#include <doctest/doctest.h>")
        out.append(HELPERS)
        for name in case_names(count):
            out.append('TEST_CASE("%s") { %s }' % (name, body["peer"]))
    elif framework == "catch2":
        out.append("#include <catch2/catch.hpp>")
        out.append(HELPERS)
        for name in case_names(count):
            out.append('TEST_CASE("%s") { %s }' % (name, body["peer"]))
    return "\n".join(out) + "\n"


# ---- building ----------------------------------------------------------------

class Builder:
    def __init__(self, work):
        self.work = work
        os.makedirs(work, exist_ok=True)

    def _cached(self, key, build):
        digest = hashlib.sha256(key.encode()).hexdigest()[:16]
        path = os.path.join(self.work, digest)
        if not os.path.exists(path):
            build(path + ".tmp")
            os.replace(path + ".tmp", path)
        return path

    def write_source(self, name, text):
        path = os.path.join(self.work, name)
        if not os.path.exists(path) or open(path).read() != text:
            with open(path, "w") as f:
                f.write(text)
        return path

    def compile(self, label, src_text, flags, libs, mtimes=()):
        src = self.write_source(label + ".cpp", src_text)
        key = "|".join([src_text, " ".join(flags), " ".join(libs)] + [str(m) for m in mtimes])

        def build(out):
            print("  building %s" % label, file=sys.stderr, flush=True)
            subprocess.run([CXX] + CXXFLAGS + flags + [src, "-o", out] + libs, check=True)

        return self._cached(key, build)

    def object(self, label, src_text, flags):
        src = self.write_source(label + ".cpp", src_text)

        def build(out):
            print("  building %s" % label, file=sys.stderr, flush=True)
            subprocess.run([CXX] + CXXFLAGS + flags + ["-c", src, "-o", out], check=True)

        return self._cached("obj|" + src_text + " ".join(flags), build)


def floor_in_binary(framework, text):
    """The 2-case source with the floor's loop as main: same binary image,
    registrations and start-up, but the cases run as the floor runs them."""
    floor_text = open(os.path.join(HERE, "floor.cpp")).read().replace(
        "int main(int argc, char** argv) {", "static int floor_main(int argc, char** argv) {")
    if framework == "harness":
        text = text.replace("HARNESS_MAIN()", "")
        keep_linked = "::harness::run_declared_cases();"
    else:
        keep_linked = "testing::InitGoogleTest(&argc, argv); return RUN_ALL_TESTS();"
    return (text + floor_text + "int main(int argc, char** argv) {\n"
            "    if (argc > 1000) { %s }\n"
            "    return floor_main(argc, argv);\n}\n" % keep_linked)


def have_header(path):
    return os.path.exists(os.path.join("/usr/include", path))


# ---- measuring -----------------------------------------------------------------

def run_once(commands, env=None):
    """Starts every command at once; returns (wall seconds, max peak RSS KB)."""
    full_env = dict(os.environ)
    full_env.update(env or {})
    start = time.perf_counter()
    pids = []
    for cmd, extra in commands:
        e = dict(full_env)
        e.update(extra)
        pids.append(os.posix_spawn(cmd[0], cmd, e, file_actions=[
            (os.POSIX_SPAWN_OPEN, 1, "/dev/null", os.O_WRONLY, 0),
            (os.POSIX_SPAWN_OPEN, 2, "/dev/null", os.O_WRONLY, 0)]))
    rss = 0
    for pid in pids:
        _, status, usage = os.wait4(pid, 0)
        if os.waitstatus_to_exitcode(status) != 0:
            raise RuntimeError("%s exited with %d" % (commands, os.waitstatus_to_exitcode(status)))
        rss = max(rss, usage.ru_maxrss)
    return time.perf_counter() - start, rss


def timed_compile(src, flags):
    start = time.perf_counter()
    subprocess.run([CXX] + CXXFLAGS + flags + ["-c", src, "-o", "/dev/null"], check=True)
    return time.perf_counter() - start


# ---- the benchmark ----------------------------------------------------------------

def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--harness", action="append", required=True,
                        metavar="LABEL=SOURCE_DIR,LIBS",
                        help="a build of the harness to measure (repeatable); LIBS: its layer "
                             "libraries in link order, joined with ':'")
    parser.add_argument("--rounds", type=int, default=11)
    parser.add_argument("--compile-rounds", type=int, default=3)
    parser.add_argument("--rss-rounds", type=int, default=3)
    parser.add_argument("--only", default="trivial,print,busy,startup,rss,compile")
    parser.add_argument("--work", default=os.path.join(os.getcwd(), "compare-work"))
    parser.add_argument("--peers", default="gtest,doctest,catch2",
                        help="the peer frameworks to include (each only where installed)")
    parser.add_argument("--table-only", action="store_true",
                        help="print the table of the last run again from its saved samples")
    args = parser.parse_args()
    only = set(args.only.split(","))

    builder = Builder(args.work)
    harnesses = []
    for entry in args.harness:
        label, paths = entry.split("=", 1)
        src_dir, lib = paths.split(",", 1)
        libs = [os.path.abspath(part) for part in lib.split(":") if part]
        harnesses.append((label, os.path.abspath(src_dir), libs))

    wanted = set(args.peers.split(","))
    peers = ["gtest"] if "gtest" in wanted else []
    if "doctest" in wanted and have_header("doctest/doctest.h"):
        peers.append("doctest")
    if "catch2" in wanted and have_header("catch2/catch.hpp"):
        peers.append("catch2")
    catch_main = None
    if "catch2" in peers:
        catch_main = builder.object("catch2_main", "#define CATCH_CONFIG_MAIN\n#include <catch2/catch.hpp>\n", [])

    def harness_includes(src_dir):
        includes = ["-I" + src_dir]
        public = os.path.join(src_dir, "harness", "include")
        if os.path.isdir(public):
            includes.append("-I" + public)
        return includes

    def build_harness(label, text, harness):
        _, src_dir, libs = harness
        includes = harness_includes(src_dir)
        return builder.compile(label, text, includes, libs + ["-lpthread", "-ldl"],
                               [os.path.getmtime(lib) for lib in libs])

    def build(framework, kind, count, harness=None):
        text = source(framework, kind, count)
        label = "%s_%s_%d" % (harness[0] if harness else framework, kind, count)
        if harness:
            return build_harness(label, text, harness)
        if framework == "gtest":
            return builder.compile(label, text, [], ["-lgtest_main", "-lgtest", "-lpthread"])
        if framework == "doctest":
            return builder.compile(label, text, [], ["-lpthread"])
        return builder.compile(label, text, [], [catch_main, "-lpthread"])

    floor = builder.compile("floor", open(os.path.join(HERE, "floor.cpp")).read(), [], ["-lpthread"])

    # Each measurement: name -> list of commands started together.
    timed = {}     # measured every round
    rss_runs = {}  # measured in the first rss_rounds rounds
    sizes = (200, 2000)

    print("building workloads (cached in %s)" % args.work, file=sys.stderr, flush=True)
    for h in harnesses:
        label = h[0]
        if "trivial" in only:
            for n in sizes:
                exe = build("harness", "trivial", n, h)
                timed[(label, "trivial2", n)] = [([exe], {})]
                timed[(label, "trivial1", n)] = [([exe, "--test-threads", "1"], {})]
        if "print" in only:
            exe = build("harness", "print", 1000, h)
            timed[(label, "print", 1000)] = [([exe], {})]
            timed[(label, "print_nocapture", 1000)] = [([exe, "--no-capture"], {})]
            # One case at a time, as the peers run them: on a machine with
            # many processors the default thread count hides what printing
            # costs a case.
            timed[(label, "print1", 1000)] = [([exe, "--test-threads", "1"], {})]
            timed[(label, "print_nocapture1", 1000)] = [
                ([exe, "--test-threads", "1", "--no-capture"], {})]
        if "busy" in only:
            timed[(label, "busy", 200)] = [([build("harness", "busy", 200, h)], {})]
        if "startup" in only:
            two_cases = build("harness", "trivial", 2, h)
            timed[(label, "startup", 2)] = [([two_cases], {})]
            timed[(label, "startup_threads_given", 2)] = [([two_cases], {"HARNESS_TEST_THREADS": "2"})]
            in_binary = build_harness(label + "_floor_in_binary",
                                      floor_in_binary("harness", source("harness", "trivial", 2)), h)
            timed[(label, "startup_floor", 2)] = [([in_binary, "2", "1"], {})]
        if "rss" in only:
            # Each build registers its cases the way its own headers allow.
            many_source = os.path.join(h[1], "bench", "compare", "many_cases.cpp")
            if not os.path.exists(many_source):
                many_source = os.path.join(HERE, "many_cases.cpp")
            many = build_harness(label + "_many", open(many_source).read(), h)
            rss_runs[(label, "rss", 100000)] = [([many], {})]
    if "trivial" in only:
        for n in sizes:
            timed[("floor", "trivial2", n)] = [([floor, str(n), "2"], {})]
            timed[("floor", "trivial1", n)] = [([floor, str(n), "1"], {})]
    if "busy" in only:
        timed[("floor", "busy", 200)] = [([floor, "200", "2", "5000"], {})]
    if "startup" in only:
        timed[("floor", "startup", 2)] = [([floor, "2", "1"], {})]
    if "rss" in only:
        rss_runs[("floor", "rss", 100000)] = [([floor, "100000", "2"], {})]
        gmany = builder.compile("gtest_many", open(os.path.join(HERE, "gtest_many_cases.cpp")).read(),
                                [], ["-lgtest", "-lpthread"])
        rss_runs[("gtest", "rss", 100000)] = [([gmany], {})]
    for peer in peers:
        if "trivial" in only:
            for n in sizes:
                timed[(peer, "trivial1", n)] = [([build(peer, "trivial", n)], {})]
        if "print" in only:
            timed[(peer, "print", 1000)] = [([build(peer, "print", 1000)], {})]
        if "busy" in only:
            exe = build(peer, "busy", 200)
            timed[(peer, "busy", 200)] = [([exe], {})]
            if peer == "gtest":
                timed[("gtest-2-shards", "busy", 200)] = [
                    ([exe], {"GTEST_TOTAL_SHARDS": "2", "GTEST_SHARD_INDEX": str(i)}) for i in (0, 1)]
        if "startup" in only:
            timed[(peer, "startup", 2)] = [([build(peer, "trivial", 2)], {})]
            if peer == "gtest":
                in_binary = builder.compile("gtest_floor_in_binary",
                                            floor_in_binary("gtest", source("gtest", "trivial", 2)),
                                            [], ["-lgtest", "-lpthread"])
                timed[(peer, "startup_floor", 2)] = [([in_binary, "2", "1"], {})]

    compile_sources = {}
    if "compile" in only:
        for h in harnesses:
            compile_sources[h[0]] = (builder.write_source("compile_harness.cpp", source("harness", "trivial", 1000)),
                                     harness_includes(h[1]))
        for peer in ("doctest", "gtest"):
            if peer in peers:
                compile_sources[peer] = (builder.write_source("compile_%s.cpp" % peer,
                                                              source(peer, "trivial", 1000)), [])

    samples = {key: [] for key in list(timed) + list(rss_runs)}
    compile_samples = {key: [] for key in compile_sources}
    saved = os.path.join(args.work, "samples.json")
    rounds = 0 if args.table_only else args.rounds
    if args.table_only:
        with open(saved) as f:
            data = json.load(f)
        samples = {tuple(k): v for k, v in data["samples"]}
        compile_samples = dict(data["compile"])
    for round_index in range(rounds):
        print("round %d/%d" % (round_index + 1, args.rounds), file=sys.stderr, flush=True)
        # Start-up runs last a few milliseconds, so each round runs them
        # several times over, still interleaved, for as many samples as the
        # noise needs.
        for repeat in range(STARTUP_REPEATS):
            for key, commands in timed.items():
                if repeat == 0 or key[1] in STARTUP_MODES:
                    samples[key].append(run_once(commands)[0])
        if round_index < args.rss_rounds:
            for key, commands in rss_runs.items():
                samples[key].append(run_once(commands)[1])
        if round_index < args.compile_rounds:
            for key, (src, flags) in compile_sources.items():
                compile_samples[key].append(timed_compile(src, flags))

    if not args.table_only:
        with open(saved, "w") as f:
            json.dump({"samples": [[list(k), v] for k, v in samples.items()],
                       "compile": list(compile_samples.items())}, f)

    med = {key: statistics.median(values) for key, values in samples.items() if values}
    cmed = {key: statistics.median(values) for key, values in compile_samples.items() if values}

    def marginal(who, mode):
        hi, lo = med.get((who, mode, sizes[1])), med.get((who, mode, sizes[0]))
        if hi is None or lo is None:
            return None
        return (hi - lo) / (sizes[1] - sizes[0]) * 1e6

    rows = []  # (workload, unit, {who: value}, reference for the ratio)
    columns = [h[0] for h in harnesses]
    if "trivial" in only:
        for mode, text, floor_key in (("trivial2", "trivial, marginal us/case, default threads", "trivial2"),
                                      ("trivial1", "trivial, marginal us/case, 1 thread", "trivial1")):
            values = {who: marginal(who, mode) for who in columns}
            values["floor"] = marginal("floor", floor_key)
            for peer in peers:
                values[peer] = marginal(peer, "trivial1")
            rows.append((text, values))
    if "print" in only:
        for mode, text in (("print", "print 100x80 lines, captured, us/case"),
                           ("print_nocapture", "print 100x80 lines, --no-capture, us/case")):
            values = {who: med[(who, mode, 1000)] / 1000 * 1e6 for who in columns}
            for peer in peers:
                values[peer] = med[(peer, "print", 1000)] / 1000 * 1e6
            rows.append((text, values))
        if "trivial" in only:
            # What the printing itself costs: the print run less a run of as
            # many trivial cases (interpolated between the two trivial sizes),
            # so that the per-case thread and start-up drop out.
            def trivial_at(who, mode, n):
                hi, lo = med.get((who, mode, sizes[1])), med.get((who, mode, sizes[0]))
                if hi is None or lo is None:
                    return None
                return lo + (hi - lo) * (n - sizes[0]) / (sizes[1] - sizes[0])

            for mode, trivial_mode, text in (
                    ("print", "trivial2", "print above trivial, captured, us/case"),
                    ("print_nocapture", "trivial2", "print above trivial, --no-capture, us/case"),
                    ("print1", "trivial1", "print above trivial, captured, 1 thread, us/case"),
                    ("print_nocapture1", "trivial1",
                     "print above trivial, --no-capture, 1 thread, us/case")):
                values = {}
                for who in columns:
                    base = trivial_at(who, trivial_mode, 1000)
                    if base is not None:
                        values[who] = (med[(who, mode, 1000)] - base) / 1000 * 1e6
                for peer in peers:
                    base = trivial_at(peer, "trivial1", 1000)
                    if base is not None:
                        values[peer] = (med[(peer, "print", 1000)] - base) / 1000 * 1e6
                rows.append((text, values))
    if "busy" in only:
        values = {who: med[(who, "busy", 200)] for who in columns + ["floor"]}
        for peer in peers + (["gtest-2-shards"] if "gtest" in peers else []):
            values[peer] = med[(peer, "busy", 200)]
        rows.append(("200 x 5 ms busy cases, s", values))
    if "startup" in only:
        values = {who: med[(who, "startup", 2)] * 1e3 for who in columns + ["floor"] + peers}
        rows.append(("start to exit, 2 cases, ms", values))
        values = {who: med[(who, "startup_floor", 2)] * 1e3
                  for who in columns + peers if (who, "startup_floor", 2) in med}
        values["floor"] = med[("floor", "startup", 2)] * 1e3
        rows.append(("start to exit, the floor's 2 cases in that binary, ms", values))
        values = {who: med[(who, "startup_threads_given", 2)] * 1e3
                  for who in columns if (who, "startup_threads_given", 2) in med}
        values["floor"] = med[("floor", "startup", 2)] * 1e3
        rows.append(("start to exit, 2 cases, thread count given, ms", values))
    if "rss" in only:
        values = {who: med[(who, "rss", 100000)] / 1024 for who in columns + ["floor", "gtest"]}
        rows.append(("100,000 trivial cases, peak RSS MB", values))
    if "compile" in only:
        rows.append(("compile 1,000 trivial cases -O2, s", dict(cmed)))

    order = columns + ["floor"] + peers + ["gtest-2-shards"]
    print()
    startup_keys = [k for k in samples if k[1] in STARTUP_MODES]
    counts = "medians of %d rounds" % max(
        (len(v) for k, v in samples.items() if k not in startup_keys), default=0)
    if startup_keys:
        counts += " (start-up: %d runs)" % max(len(samples[k]) for k in startup_keys)
    if "rss" in only:
        counts += " (rss: %d)" % min(args.rounds, args.rss_rounds)
    if "compile" in only:
        counts += " (compile: %d)" % max((len(v) for v in compile_samples.values()), default=0)
    print("%s; %d processors; CXX=%s" % (counts, os.cpu_count(), CXX))
    header = "| workload | " + " | ".join(order) + " | " + " | ".join(
        "%s/%s" % (c, ref) for c in columns for ref in ["floor"] + peers + ["gtest-2-shards"]) + " |"
    print(header)
    print("|" + "---|" * (header.count("|") - 1))
    for text, values in rows:
        cells = []
        for who in order:
            v = values.get(who)
            cells.append("—" if v is None else ("%.3f" % v if v < 10 else "%.1f" % v))
        ratios = []
        for c in columns:
            for ref in ["floor"] + peers + ["gtest-2-shards"]:
                a, b = values.get(c), values.get(ref)
                ratios.append("—" if a is None or b is None or b == 0 else "%.2f" % (a / b))
        print("| %s | %s | %s |" % (text, " | ".join(cells), " | ".join(ratios)))

    if "startup" in only:
        # Start-up against the floor run in the same binary, and that floor
        # against GoogleTest's whole run: what the harness adds, and whether
        # any design with a thread per case can come in under GoogleTest.
        print()
        for c in columns:
            whole, own_floor = med.get((c, "startup", 2)), med.get((c, "startup_floor", 2))
            if whole is None or own_floor is None:
                continue
            line = "start-up, %s: %.2f x the floor in its own binary" % (c, whole / own_floor)
            given = med.get((c, "startup_threads_given", 2))
            if given is not None:
                line += " (%.2f x with the thread count given)" % (given / own_floor)
            if ("gtest", "startup", 2) in med:
                line += "; that floor is %.2f x GoogleTest's whole run" % (
                    own_floor / med[("gtest", "startup", 2)])
            print(line)


if __name__ == "__main__":
    main()
