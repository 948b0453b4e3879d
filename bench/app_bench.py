#!/usr/bin/env python3
"""The application benchmark: the real program under Xvfb beside git doing the same work.

It makes repositories in a temporary folder (a large work tree with many changes, a long history,
a very long changed file), starts build/bin/Vantrel with a temporary home so nothing of the user's
is read or written, hands it the repositories as a user would (folders given to a second start,
which the running program opens once the user has said "Add Repository" to its question: an open
is timed from that answer), drives it with the keyboard and the mouse (xdotool) and waits for
what the program reports it has painted (VANTREL_PAINT_PROBE). Each step prints how long the
program took, how long git takes for the same answer, their ratio, the longest pass of the
program's event loop during the step (its watchdog, asked to report passes over 5 ms) and the
program's memory once the step has settled.

    python3 bench/app_bench.py           # full size (a few minutes, mostly making repositories)
    python3 bench/app_bench.py --quick   # small repositories: checks that every step works
    python3 bench/app_bench.py --large   # the scale run: a million-file work tree and a 1,000,000-commit history

Nothing is judged: the figures depend on the machine. A step that never shows what it waits for
fails the run (exit status 1), which is what the quick run under ctest checks.
"""

import argparse
import json
import os
import re
import shlex
import shutil
import subprocess
import sys
import tempfile
import threading
import time

FULL = dict(files=100_000, changes=1_000, commits=50_000, lines=200_000, state_files=50_000, state_changes=500)
QUICK = dict(files=2_000, changes=100, commits=600, lines=5_000, state_files=2_000, state_changes=100)
# Past any real repository people open in a desktop client: a million files with ten thousand
# changes, and a million commits.
LARGE = dict(FULL, files=1_000_000, changes=10_000, commits=1_000_000)

# git fast-import allocates and frees a buffer per object; glibc's default then gives the memory
# back to the system and faults it in again each time, which on a virtual machine took longer than
# the import itself (40 s instead of 1 s for 100,000 commits).
FAST_IMPORT_MALLOC = "glibc.malloc.trim_threshold=268435456:glibc.malloc.top_pad=67108864"

STALL_THRESHOLD = 0.005


def git(repo, *args, input=None):
    env = dict(os.environ, GIT_CONFIG_NOSYSTEM="1", GIT_AUTHOR_NAME="Bench", GIT_AUTHOR_EMAIL="bench@example.com",
               GIT_COMMITTER_NAME="Bench", GIT_COMMITTER_EMAIL="bench@example.com")
    return subprocess.run(["git", "-C", repo, *args], input=input, env=env, check=True,
                          stdout=subprocess.PIPE).stdout


def init(path):
    os.makedirs(path)
    git(path, "init", "-q", "-b", "main")
    return path


def file_name(i):
    return "folder%d/file%d.txt" % (i // 1000, i)


def make_committed_files(path, files):
    """`files` committed files of one line in folders of 1,000, checked out with fresh stat data in
    the index. The commit is made by fast-import and written out by git's parallel checkout, which
    records each file's stat data as it writes it (a million files in about a minute)."""
    init(path)
    stream = [b"blob\nmark :1\ndata 2\nx\n\ncommit refs/heads/main\n"
              b"committer Bench <bench@example.com> 1600000000 +0000\ndata 11\nmany files\n"]
    stream.extend(b"M 100644 :1 %s\n" % file_name(i).encode() for i in range(files))
    stream.append(b"\n")
    git(path, "fast-import", "--quiet", input=b"".join(stream))
    git(path, "-c", "checkout.workers=%d" % (os.cpu_count() or 1), "-c", "checkout.thresholdForParallelism=1000",
        "reset", "-q", "--hard")
    # Files written within the index file's own second are racily clean (git writes them with size
    # 0): once that second has passed, a refresh gives them their stat data.
    time.sleep(1.1)
    git(path, "update-index", "-q", "--refresh")
    return path


def change_files(path, files, changes, first=0):
    """`changes` of the committed files, spread evenly, with a line added; their numbers."""
    step = max(1, files // changes)
    changed = list(range(first, first + step * changes, step))
    for i in changed:
        with open(os.path.join(path, file_name(i)), "a") as f:
            f.write("changed\n")
    return changed


def make_work_tree(path, files, changes):
    """`files` committed files in folders of 1,000; `changes` of them changed in the work tree."""
    make_committed_files(path, files)
    change_files(path, files, changes)
    return path


def make_index_states(path, files, changes):
    """`files` committed files whose index holds what git's own commands leave in it beside plain
    entries: conflicts of every shape, files marked skip-worktree and assume-unchanged (some of
    them changed or removed, which neither side reports), and intent-to-add files. `changes`
    files are changed, a tenth as many conflicts and new intent-to-add files; the number of rows
    git's status lists, which the program lists too."""
    make_committed_files(path, files)
    every = files // changes
    change_files(path, files, changes)
    # Marked files, a quarter of them changed and a quarter removed.
    skip_worktree, assume_unchanged = range(1, files, every // 2), range(2, files, every // 2)
    for marked in (skip_worktree, assume_unchanged):
        for k, i in enumerate(marked):
            if k % 4 == 1:
                with open(os.path.join(path, file_name(i)), "a") as f:
                    f.write("changed under the mark\n")
            elif k % 4 == 2:
                os.remove(os.path.join(path, file_name(i)))
    git(path, "update-index", "--skip-worktree", "--stdin", input="".join(file_name(i) + "\n" for i in skip_worktree).encode())
    git(path, "update-index", "--assume-unchanged", "--stdin",
        input="".join(file_name(i) + "\n" for i in assume_unchanged).encode())
    # Conflicts of the seven shapes git leaves: stages 1-2-3 (both changed), 1-2 (deleted by them),
    # 1-3 (deleted by us), 1 (deleted by both) on committed files; 2-3 (both added), 2 (added by us)
    # and 3 (added by them) on new ones.
    blobs = [git(path, "hash-object", "-w", "--stdin", input=content).decode().strip()
             for content in (b"x\n", b"ours\n", b"theirs\n")]
    shapes = ["123", "12", "13", "1", "23", "2", "3"]
    lines = []
    for k, i in enumerate(range(3, files, every * 10)):
        shape = shapes[k % len(shapes)]
        name = file_name(i) if shape.startswith("1") else "folder%d/conflict%d.txt" % (i // 1000, i)
        lines.append("0 %s\t%s\n" % ("0" * 40, name))
        lines.extend("100644 %s %s\t%s\n" % (blobs[int(stage) - 1], stage, name) for stage in shape)
    git(path, "update-index", "--index-info", input="".join(lines).encode())
    intents = ["folder%d/intent%d.txt" % (i // 1000, i) for i in range(4, files, every * 10)]
    for name in intents:
        with open(os.path.join(path, name), "w") as f:
            f.write("to be added\n")
    git(path, "add", "-N", "--", *intents)
    return len(git(path, "--no-optional-locks", "status", "--porcelain", "-z").split(b"\0")) - 1


def make_history(path, commits):
    """`commits` commits on main, each changing one of 100 files, made with git fast-import (the
    stream is written as it is made: a million commits' stream is a few hundred megabytes)."""
    init(path)
    env = dict(os.environ, GIT_CONFIG_NOSYSTEM="1", GLIBC_TUNABLES=FAST_IMPORT_MALLOC)
    importer = subprocess.Popen(["git", "-C", path, "fast-import", "--quiet"], stdin=subprocess.PIPE, env=env)
    when = 1_600_000_000
    stream = []
    for i in range(commits):
        message = b"Change %d of the history\n" % i
        content = b"line %d\n" % i
        stream.append(b"commit refs/heads/main\nmark :%d\ncommitter Bench <bench@example.com> %d +0000\n"
                      b"data %d\n%s" % (i + 1, when + i * 60, len(message), message))
        if i > 0:
            stream.append(b"from :%d\n" % i)
        stream.append(b"M 100644 inline file%d.txt\ndata %d\n%s\n" % (i % 100, len(content), content))
        if len(stream) >= 30_000:
            importer.stdin.write(b"".join(stream))
            stream = []
    importer.stdin.write(b"".join(stream))
    importer.stdin.close()
    if importer.wait() != 0:
        raise subprocess.CalledProcessError(importer.returncode, "git fast-import")
    git(path, "checkout", "-q", "-f", "main")
    return path


def make_long_file(path, lines):
    """A committed file of `lines` lines with every tenth line changed, beside a small changed file
    listed before it."""
    init(path)
    with open(os.path.join(path, "a-small.txt"), "w") as f:
        f.write("small\n")
    with open(os.path.join(path, "long.txt"), "w") as f:
        f.writelines("line %d of a long file\n" % i for i in range(lines))
    git(path, "add", ".")
    git(path, "commit", "-q", "-m", "long file")
    with open(os.path.join(path, "a-small.txt"), "w") as f:
        f.write("small, changed\n")
    with open(os.path.join(path, "long.txt"), "w") as f:
        f.writelines(("line %d of a long file%s\n" % (i, " changed" if i % 10 == 0 else "")) for i in range(lines))
    return path


def make_small(path):
    init(path)
    with open(os.path.join(path, "README.md"), "w") as f:
        f.write("# notes\n")
    git(path, "add", ".")
    git(path, "commit", "-q", "-m", "first")
    return path


def timed(function):
    start = time.monotonic()
    function()
    return time.monotonic() - start


def git_time(repo, *args, runs=3):
    """The best of a few runs of git, its output read and thrown away as the program reads its own."""
    best = None
    for _ in range(runs):
        elapsed = timed(lambda: subprocess.run(["git", "-C", repo, *args], stdout=subprocess.DEVNULL,
                                               stderr=subprocess.DEVNULL, check=True))
        best = elapsed if best is None else min(best, elapsed)
    return best


class Display:
    """An Xvfb server on a display number it picks itself."""

    def __init__(self):
        read, write = os.pipe()
        self.process = subprocess.Popen(["Xvfb", "-displayfd", str(write), "-screen", "0", "1600x1000x24",
                                         "-nolisten", "tcp"], pass_fds=(write,), stderr=subprocess.DEVNULL)
        os.close(write)
        number = b""
        while not number.endswith(b"\n"):
            chunk = os.read(read, 16)
            if not chunk:
                raise RuntimeError("Xvfb did not start")
            number += chunk
        os.close(read)
        self.name = ":" + number.decode().strip()

    def close(self):
        self.process.terminate()
        self.process.wait(10)


class Program:
    """The running program, its standard error read line by line with the time each line arrived."""

    def __init__(self, binary, environment, arguments, wrapper=()):
        self.binary = binary
        self.environment = environment
        self.lines = []
        self.lock = threading.Condition()
        self.process = subprocess.Popen([*wrapper, binary, *arguments], env=environment, stderr=subprocess.PIPE,
                                        stdout=subprocess.DEVNULL)
        self.wrapped = bool(wrapper)
        self.started = time.monotonic()
        self.reader = threading.Thread(target=self.read, daemon=True)
        self.reader.start()

    @property
    def pid(self):
        """The program's own process: under a profiler, the profiler's child."""
        if not self.wrapped:
            return self.process.pid
        try:
            with open("/proc/%d/task/%d/children" % (self.process.pid, self.process.pid)) as f:
                children = f.read().split()
            return int(children[0]) if children else self.process.pid
        except OSError:
            return self.process.pid

    def read(self):
        for raw in self.process.stderr:
            line = raw.decode(errors="replace").rstrip("\n")
            with self.lock:
                self.lines.append((time.monotonic(), line))
                self.lock.notify_all()

    def note(self, text, when=None):
        """A line of the benchmark's own among the program's, for --log."""
        with self.lock:
            self.lines.append((when or time.monotonic(), "## " + text))

    def mark(self):
        with self.lock:
            return len(self.lines)

    def wait_for(self, start, predicate, timeout):
        """The first line from index `start` on that the predicate accepts, as (time, match)."""
        deadline = time.monotonic() + timeout
        index = start
        with self.lock:
            while True:
                while index < len(self.lines):
                    when, line = self.lines[index]
                    found = predicate(line)
                    if found:
                        return when, found
                    index += 1
                remaining = deadline - time.monotonic()
                if remaining <= 0 or self.process.poll() is not None:
                    tail = "\n".join(line for _, line in self.lines[-30:])
                    ended = "" if self.process.poll() is None else " (the program ended with %d)" % self.process.poll()
                    raise TimeoutError("waited in vain%s; the program's last lines:\n%s" % (ended, tail))
                self.lock.wait(min(remaining, 0.5))

    def longest_pass(self, start, end):
        longest = 0.0
        with self.lock:
            for _, line in self.lines[start:end]:
                found = re.search(r"Event loop pass took ([0-9.e+-]+) s", line)
                if found:
                    longest = max(longest, float(found.group(1)))
        return longest

    def ticks(self):
        try:
            with open("/proc/%d/stat" % self.pid) as f:
                fields = f.read().rsplit(")", 1)[1].split()
            return int(fields[11]) + int(fields[12])
        except OSError:
            return -1

    def wait_until_idle(self, timeout):
        """Until the program has used at most 2 % of a processor for half a second (its timers and
        the graph page's spinner tick now and then)."""
        deadline = time.monotonic() + timeout
        window = []
        while time.monotonic() < deadline:
            window.append((time.monotonic(), self.ticks()))
            while window and window[-1][0] - window[0][0] > 0.5:
                if window[-1][1] - window[0][1] <= 1:
                    return
                window.pop(0)
            time.sleep(0.05)

    def rss(self):
        with open("/proc/%d/status" % self.pid) as f:
            for line in f:
                if line.startswith("VmRSS:"):
                    return int(line.split()[1]) * 1024
        return 0

    def hand_over(self, folder):
        """A second start with the folder, as `vantrel <folder>` does; it hands the folder over and ends."""
        if self.process.poll() is not None:
            raise TimeoutError("the program ended with %d" % self.process.poll())
        subprocess.run([self.binary, folder], env=self.environment, stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL, timeout=60, check=True)

    def stop(self):
        if self.process.poll() is None:
            self.process.terminate()
            try:
                self.process.wait(10)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait(10)


def xdotool(environment, *args):
    subprocess.run(["xdotool", *args], env=environment, check=True, stdout=subprocess.DEVNULL)


def question_window(environment):
    """The program's question whether to add a repository: the window titled "Vantrel" that belongs
    to another window (a sheet), not a main window of that title; None while there is none."""
    found = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", "^Vantrel$"], env=environment,
                           capture_output=True, text=True).stdout.split()
    for window in found:
        owner = subprocess.run(["xprop", "-id", window, "WM_TRANSIENT_FOR"], env=environment,
                               capture_output=True, text=True).stdout
        if "window id" in owner:
            return window
    return None


def answer_add_repository(program, environment, mark, timeout):
    """Says "Add Repository" to the question the program asks (from line `mark` on) before it adds a
    folder it was given, as a person does with the keyboard: the question has the keyboard and Cancel
    as its default button; Tab moves to "Add Repository", the space bar presses it. Returns when the
    program had the answer."""
    program.wait_for(mark, lambda line: "Asking whether to add the repository in" in line, timeout)
    deadline = time.monotonic() + timeout
    window = question_window(environment)
    while window is None:
        if time.monotonic() > deadline:
            raise TimeoutError("the question never showed")
        time.sleep(0.05)
        window = question_window(environment)
    xdotool(environment, "windowfocus", "--sync", window)
    # The open is timed from the moment the program has the answer (the line it writes then), not
    # from the start of the xdotool that types it: starting a process and typing take milliseconds
    # that are not the program's.
    answering = program.mark()
    xdotool(environment, "key", "Tab", "space")
    answered, _ = program.wait_for(answering, lambda line: "Answered whether to add the repository" in line, timeout)
    program.note("answered Add Repository", answered)
    return answered


LIST_LINE = re.compile(r'Painted: list "(?P<name>[^"]*)" rows (?P<rows>\d+) showing (?P<first>-?\d+) to '
                       r'(?P<last>-?\d+) current (?P<current>-?\d+) first row at (?P<x>-?\d+),(?P<y>-?\d+) '
                       r'height (?P<height>\d+)')


def list_state(name, accept):
    def predicate(line):
        found = LIST_LINE.search(line)
        if found and found.group("name") == name:
            state = {key: (int(value) if key != "name" else value) for key, value in found.groupdict().items()}
            return state if accept(state) else None
        return None
    return predicate


def diff_of_at_least(lines):
    def predicate(line):
        found = re.search(r"Painted: diff of (\d+) lines", line)
        return int(found.group(1)) if found and int(found.group(1)) >= lines else None
    return predicate


def diff_or_preview(lines):
    """A text diff of at least that many lines, or a preview: a patch over 1,000,000 bytes is not
    shown as a diff but as the beginning of the file's text."""
    text = diff_of_at_least(lines)

    def predicate(line):
        return text(line) or ("preview" if "Painted: preview of a diff" in line else None)
    return predicate


def open_and_list(program, environment, record, folder, rows, step, timeout):
    """The repository handed over and added, until its changes list shows `rows` rows (timed from the
    answer to the question before adding it); git's status beside it."""
    mark = program.mark()
    program.hand_over(folder)
    started = answer_add_repository(program, environment, mark, timeout)
    when, _ = program.wait_for(mark, list_state("Changed files", lambda s: s["rows"] == rows), timeout)
    record(step, when - started, git_time(folder, "status"), mark)


def megabytes(size):
    return "%d MB" % round(size / 1_000_000)


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    size = parser.add_mutually_exclusive_group()
    size.add_argument("--quick", action="store_true", help="small repositories, to check that every step works")
    size.add_argument("--large", action="store_true",
                      help="the scale run: a million-file work tree and a 1,000,000-commit history (mostly making them)")
    parser.add_argument("--program", default=os.path.join(os.path.dirname(__file__), "..", "build", "bin", "Vantrel"))
    parser.add_argument("--timeout", type=float, default=None,
                        help="seconds each step may take (default 120, 60 quick, 600 large)")
    parser.add_argument("--keep", action="store_true", help="keep the temporary folder and print its path")
    parser.add_argument("--reuse", metavar="FOLDER",
                        help="open the repositories a kept run made in FOLDER instead of making new ones (quicker "
                             "to repeat a run; they were opened before, so their figures are not a fresh run's)")
    parser.add_argument("--perf", metavar="FILE",
                        help="record a profile of the whole run into FILE (perf record; its figures are slower)")
    parser.add_argument("--wrap", metavar="COMMAND",
                        help="start the program under this command (a debugger, a heap profiler); its figures are slower")
    parser.add_argument("--log", metavar="FILE",
                        help="write the program's lines into FILE, each with the seconds since it started and the "
                             "system's monotonic clock (the clock --perf records with)")
    options = parser.parse_args()
    sizes = QUICK if options.quick else LARGE if options.large else FULL
    size_name = "quick" if options.quick else "large" if options.large else "full size"
    timeout = options.timeout or (60 if options.quick else 600 if options.large else 120)
    program_path = os.path.abspath(options.program)
    if not os.access(program_path, os.X_OK):
        sys.exit("No program at %s (make build)" % program_path)

    temp = tempfile.mkdtemp(prefix="vantrel-app-bench-")
    remarks = []
    display = None
    program = None
    failed = False
    try:
        projects = os.path.join(options.reuse or temp, "projects")
        work_tree = os.path.join(projects, "work-tree")
        history = os.path.join(projects, "history")
        long_file = os.path.join(projects, "long-file")
        notes = os.path.join(projects, "notes")
        index_states = os.path.join(projects, "index-states")
        made_record = os.path.join(projects, "made.json")
        if options.reuse:
            with open(made_record) as f:
                made_before = json.load(f)
            if made_before["size"] != size_name:
                sys.exit("%s holds the %s repositories, not the %s ones" % (options.reuse, made_before["size"],
                                                                          size_name))
            state_rows = made_before["state_rows"]
            print("Using the repositories of %s (%s; opened before, so not as fresh)" % (options.reuse, size_name),
                  flush=True)
        else:
            print("Making repositories in %s (%s)..." % (temp, size_name), flush=True)
            made = time.monotonic()
            make_work_tree(work_tree, sizes["files"], sizes["changes"])
            make_history(history, sizes["commits"])
            make_long_file(long_file, sizes["lines"])
            make_small(notes)
            state_rows = make_index_states(index_states, sizes["state_files"], sizes["state_changes"])
            with open(made_record, "w") as f:
                json.dump({"size": size_name, "state_rows": state_rows}, f)
            print("  %d files with %d changes, %d commits, a file of %d lines, %d files with %d rows and an index "
                  "of every state (%.0f s)" % (sizes["files"], sizes["changes"], sizes["commits"], sizes["lines"],
                                               sizes["state_files"], state_rows, time.monotonic() - made), flush=True)

        # A user of their own: home, preferences, data and runtime folders inside the temporary folder.
        for folder in ("home", "config/Vantrel", "data", "cache", "runtime"):
            os.makedirs(os.path.join(temp, folder), exist_ok=True)
        os.chmod(os.path.join(temp, "runtime"), 0o700)
        with open(os.path.join(temp, "config/Vantrel/Vantrel.conf"), "w") as f:
            f.write("[General]\n"
                    "VantrelAppDelegateHasCompletedSetupKey=true\n"
                    "VLHasLaunchedDesktop=true\n"
                    "VLAutomaticallySendUsageDataToVantrel=false\n"
                    "VLUsageStatisticsURL=http://127.0.0.1:9/\n"
                    "VLShouldDisableBackgroundFetching=true\n")

        display = Display()
        # LOG_GIT and LOG_GIT_HANGS have the program log each git operation's time (see docs/git-engine.md).
        environment = {key: os.environ[key] for key in ("PATH", "LANG", "QTWEBENGINE_DISABLE_SANDBOX",
                                                         "QTWEBENGINE_CHROMIUM_FLAGS", "LOG_GIT", "LOG_GIT_HANGS")
                       if key in os.environ}
        environment.update(
            DISPLAY=display.name, HOME=os.path.join(temp, "home"), XDG_CONFIG_HOME=os.path.join(temp, "config"),
            XDG_DATA_HOME=os.path.join(temp, "data"), XDG_CACHE_HOME=os.path.join(temp, "cache"),
            XDG_RUNTIME_DIR=os.path.join(temp, "runtime"), QT_QPA_PLATFORM="xcb", GIT_CONFIG_NOSYSTEM="1",
            GIT_TERMINAL_PROMPT="0", DBUS_SESSION_BUS_ADDRESS="unix:path=/nonexistent/bus",
            VANTREL_PAINT_PROBE="1", VANTREL_STALL_THRESHOLD=str(STALL_THRESHOLD))

        rows = []

        def record(step, seconds, git_seconds, start_line):
            program.wait_until_idle(timeout)
            longest = program.longest_pass(start_line, program.mark())
            rows.append((step, seconds, git_seconds, longest, program.rss()))
            print("  %-44s %7.2f s" % (step, seconds), flush=True)
            program.note("settled: " + step)

        # Start: the program with one small repository, until its window is painted; then the
        # repository is added.
        started = time.monotonic()
        wrapper = ()
        if options.perf:
            wrapper = ("perf", "record", "-k", "mono", "-g", "-F", "1999", "-o", os.path.abspath(options.perf), "--")
        elif options.wrap:
            wrapper = tuple(shlex.split(options.wrap))
        program = Program(program_path, environment, [notes], wrapper)
        when, _ = program.wait_for(0, lambda line: "Painted: window" in line, timeout)
        record("start → first window painted", when - started, None, 0)
        answer_add_repository(program, environment, 0, timeout)
        # Each timed step starts from a program at rest: the small repository's opening (its lists,
        # its history, its graph page) is not left to run into the next step.
        program.wait_for(0, lambda line: "Painted: list \"Commits\"" in line, timeout)
        program.wait_until_idle(timeout)

        # Open: the work tree handed over and added, until its changes are listed.
        mark = program.mark()
        program.hand_over(work_tree)
        started = answer_add_repository(program, environment, mark, timeout)
        when, _ = program.wait_for(mark, list_state("Changed files", lambda s: s["rows"] == sizes["changes"]),
                                   timeout)
        record("open → %d changes listed" % sizes["changes"], when - started, git_time(work_tree, "status"), mark)

        # An index with conflicts, marked and intent-to-add entries, opened the same way.
        open_and_list(program, environment, record, index_states, state_rows,
                      "open → %d rows listed (conflicts, marks)" % state_rows, timeout)

        # The long file: its repository opened, then its row clicked, until its diff is painted.
        mark = program.mark()
        program.hand_over(long_file)
        answer_add_repository(program, environment, mark, timeout)
        _, listed = program.wait_for(mark, list_state("Changed files", lambda s: s["rows"] == 2), timeout)
        program.wait_until_idle(timeout)
        # The small file's row clicked first (a click while the list is being refreshed can be lost,
        # so until a diff shows), then Down selects the long file.
        xdotool(environment, "mousemove", str(listed["x"] + 150), str(listed["y"] + listed["height"] // 2))
        for attempt in range(10):
            mark = program.mark()
            xdotool(environment, "click", "1")
            try:
                program.wait_for(mark, diff_of_at_least(1), 5)
                break
            except TimeoutError:
                if attempt == 9:
                    raise
        program.wait_until_idle(timeout)
        mark = program.mark()
        started = time.monotonic()
        xdotool(environment, "key", "Down")
        when, shown = program.wait_for(mark, diff_or_preview(sizes["lines"] // 10), timeout)
        record("select → %d-line file shown (%s)" % (sizes["lines"], "preview" if shown == "preview" else "diff"),
               when - started, git_time(long_file, "diff", "--", "long.txt"), mark)

        # History: the long history opened. A repository without changes opens on its history; when
        # it does not, Ctrl+2 shows it.
        # Timed from the answer to the question that ends the hand-over (the second start), which is
        # the start program's, not the history's.
        first_page = list_state("Commits", lambda s: s["rows"] >= 50 and s["last"] >= 0)
        before_history = program.rss()
        mark = program.mark()
        started = time.monotonic()
        program.hand_over(history)
        handed_over = answer_add_repository(program, environment, mark, timeout)
        try:
            when, shown = program.wait_for(mark, first_page, 10)
        except TimeoutError:
            xdotool(environment, "key", "ctrl+2")
            when, shown = program.wait_for(mark, first_page, timeout)
        record("open history → first page shown", when - handed_over, git_time(history, "log", "-50"), mark)
        remarks.append("open history: the hand-over before it took %.3f s" % (handed_over - started))

        # The first row clicked, so that the keys go to the list, then End.
        xdotool(environment, "mousemove", str(shown["x"] + 150), str(shown["y"] + shown["height"] // 2))
        xdotool(environment, "click", "1")
        program.wait_until_idle(timeout)
        mark = program.mark()
        started = time.monotonic()
        xdotool(environment, "key", "End")
        commits = sizes["commits"]
        step = "End → last of %d commits shown" % commits
        try:
            when, _ = program.wait_for(
                mark, list_state("Commits", lambda s: s["rows"] == commits and s["last"] == commits - 1), timeout)
        except TimeoutError:
            # Said in the table, and the run fails.
            last = [line for _, line in program.lines[mark:] if 'list "Commits"' in line]
            step += " (never; %s)" % (last[-1].split(" showing")[0].split('" ')[-1] if last else "no rows")
            failed = True
            when = started + timeout
        record(step, when - started, git_time(history, "log", runs=1), mark)
        grown = program.rss() - before_history
        remarks.append("End: the program grew by %s over its size before the history was opened, %d bytes per "
                       "commit" % (megabytes(grown), round(grown / commits)))
    except (TimeoutError, subprocess.SubprocessError, OSError) as error:
        print("FAILED: %s" % error, file=sys.stderr, flush=True)
        failed = True
    finally:
        if program:
            program.stop()
            if options.log:
                with open(options.log, "w") as log, program.lock:
                    for when, line in program.lines:
                        log.write("%9.3f %.3f %s\n" % (when - program.started, when, line))
        if display:
            display.close()
        if options.keep:
            print("Kept %s" % temp)
        else:
            shutil.rmtree(temp, ignore_errors=True)

    if rows:
        print()
        print("%-52s %10s %10s %8s %14s %10s" % ("step", "Vantrel", "git", "ratio", "longest pass", "memory"))
        for step, seconds, git_seconds, longest, rss in rows:
            print("%-52s %8.3f s %10s %8s %12.3f s %10s" % (
                step, seconds, "%8.3f s" % git_seconds if git_seconds is not None else "—",
                "%.1f×" % (seconds / git_seconds) if git_seconds else "—", longest, megabytes(rss)))
        print("(longest pass: the event loop's longest pass during the step and until it settled, passes over "
              "%g s counted, watched from the end of launching; memory: the program's resident size once settled)"
              % STALL_THRESHOLD)
        for remark in remarks:
            print(remark)
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
