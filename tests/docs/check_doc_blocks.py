#!/usr/bin/env python3
"""The code blocks of the user documents work as written.

Every ```c block is a complete program: it is compiled against the build's
headers and libraries and run against a simulator of its own, and must exit
0. The ```sh blocks of one document run in order in one shell, as a reader
types them into one terminal, from a scratch directory in which build/ is
the build under test and the source tree's folders are at hand, with a
scratch HOME and TELMUX_ROOT; each command must succeed. A block that must
not run (it installs packages, builds the whole tree, or is a fragment) has
the line "<!-- not checked: REASON -->" right before it.
"""
import argparse
import os
import re
import shutil
import subprocess
import sys
import tempfile

FENCE = re.compile(r"^```(\w*)\s*$")
SKIP = re.compile(r"^<!-- not checked: \S.* -->$")
LIMIT_S = 120


def blocks(path):
    """(line, language, text) of every fenced block that is not marked."""
    lines = open(path, encoding="utf-8").read().split("\n")
    out, i = [], 0
    while i < len(lines):
        m = FENCE.match(lines[i])
        if not m:
            i += 1
            continue
        start, lang = i, m.group(1)
        end = next(j for j in range(i + 1, len(lines)) if lines[j].startswith("```"))
        skipped = start > 0 and SKIP.match(lines[start - 1])
        if lines[start - 1].startswith("<!--") and not skipped:
            sys.exit(f"{path}:{start}: a marker reads '<!-- not checked: REASON -->'")
        if not skipped and lang in ("c", "sh"):
            out.append((start + 1, lang, "\n".join(lines[start + 1:end]) + "\n"))
        i = end + 1
    return out


def run(cmd, **kw):
    return subprocess.run(cmd, capture_output=True, text=True, timeout=LIMIT_S, **kw)


def check_c(where, text, args, work, env):
    source = os.path.join(work, "program.c")
    program = os.path.join(work, "program")
    with open(source, "w", encoding="utf-8") as f:
        f.write(text)
    libdirs = sorted({os.path.dirname(lib) for lib in args.lib})
    cmd = [args.cc, "-std=c99", "-Wall", "-Wextra", "-Werror", "-pedantic", "-o", program, source]
    cmd += [f"-I{d}" for d in args.include] + args.lib
    cmd += [f"-Wl,-rpath,{d}" for d in libdirs]
    r = run(cmd)
    if r.returncode != 0:
        return f"{where}: does not compile:\n{r.stderr}"
    root = tempfile.mkdtemp(prefix="docs-c-")
    try:
        e = dict(env, TELMUX_ROOT=root)
        # The simulator keeps what it inherits open: its log goes to a file.
        log = os.path.join(root, "sim.log")
        with open(log, "w", encoding="utf-8") as f:
            started = subprocess.run([args.sim, "--background"], stdout=subprocess.DEVNULL,
                                     stderr=f, env=e, timeout=LIMIT_S)
        if started.returncode != 0:
            return f"{where}: the simulator did not start:\n{open(log, encoding='utf-8').read()}"
        try:
            r = run([program], env=e)
        finally:
            run([args.sim, "ctl", "quit"], env=e)
        if r.returncode != 0:
            return f"{where}: exited {r.returncode}:\n{r.stdout}{r.stderr}"
    finally:
        shutil.rmtree(root, ignore_errors=True)
    return None


def check_sh(doc, runnable, args, work, env):
    script = ["set -e -o pipefail",
              # Whatever the blocks left running goes with the shell.
              "trap 'build/tools/telmuxd-sim/telmuxd-sim ctl quit >/dev/null 2>&1 || true;"
              " kill $(jobs -p) 2>/dev/null || true' EXIT"]
    for line, text in runnable:
        script += [f"echo '== {doc}:{line}' >&2", text]
    try:
        r = run(["bash", "-c", "\n".join(script)], cwd=work, env=env)
    except subprocess.TimeoutExpired:
        return f"{doc}: the shell blocks did not end within {LIMIT_S} s"
    if r.returncode != 0:
        return f"{doc}: a shell block failed (exit {r.returncode}):\n{r.stdout}{r.stderr}"
    return None


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--source", required=True)
    p.add_argument("--build", required=True)
    p.add_argument("--sim", required=True)
    p.add_argument("--cc", default="cc")
    p.add_argument("--include", action="append", default=[])
    p.add_argument("--lib", action="append", default=[])
    p.add_argument("docs", nargs="+")
    args = p.parse_args()

    failures, checked = [], 0
    for doc in args.docs:
        found = blocks(os.path.join(args.source, doc))
        work = tempfile.mkdtemp(prefix="docs-")
        try:
            for name in ("tools", "scripts", "examples", "docs", "include", "src"):
                os.symlink(os.path.join(args.source, name), os.path.join(work, name))
            os.symlink(args.build, os.path.join(work, "build"))
            os.mkdir(os.path.join(work, "home"))
            os.mkdir(os.path.join(work, "root"))
            env = dict(os.environ, HOME=os.path.join(work, "home"),
                       TELMUX_ROOT=os.path.join(work, "root"))
            for line, lang, text in found:
                if lang == "c":
                    failures.append(check_c(f"{doc}:{line}", text, args, work, env))
            runnable = [(line, text) for line, lang, text in found if lang == "sh"]
            if runnable:
                failures.append(check_sh(doc, runnable, args, work, env))
            checked += len(found)
        finally:
            shutil.rmtree(work, ignore_errors=True)
    failures = [f for f in failures if f]
    for f in failures:
        print(f, file=sys.stderr)
    print(f"docs: {checked} blocks of {len(args.docs)} documents checked, "
          f"{len(failures)} failing")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
