#!/usr/bin/env python3
"""Times the window from process start to the painted welcome view, beside
its floor, and prints each figure with its ratio and memory.

The floor is bare_webview.c: a GTK window of the same size with one web view
on WebKit's default settings, showing the same built interface files (dist/)
through a custom URI scheme as the program does. Both programs are watched
from outside in the same way (paint_probe.c on the X server): the clock
starts just before the process is started; "welcome view painted" is the
first frame in which the rectangle of the heading "Welcome to Palvatrenook"
shows its settled look, in its own font. Where the heading sits and how it
looks settled are taken once from the floor, whose page reports the
heading's rectangle when its font is ready; both programs are held to that
look, within a small margin for anti-aliasing. Runs alternate between the two programs, the order turning each
round, and each figure is the median of its runs. PSS is the sum of
/proc/<pid>/smaps_rollup over the program and every process under it (the
WebKit web and network processes), the highest of the samples taken in the
two seconds after the paint. CPU time is the user and system time the program
and every process under it had used when the paint was seen (the tree is
held still while it is read): on a busy machine it shifts less than the
clock does.

Goal: the welcome view painted within 1.2 times the floor.

Usage: benchmarks/window/window_benchmark.py [--program PATH] [--dist DIR] [--runs N]
Needs cc, pkg-config, gtk+-3.0, webkit2gtk-4.1 and x11; without a display it
runs itself under xvfb-run.
"""
import argparse
import base64
import hashlib
import os
import re
import shutil
import signal
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
SCREEN = "1600x1200x24"
FLOOR = "bare WebKitGTK"


def default_program():
    for build in ("build-release", "build"):
        path = os.path.join(ROOT, build, "bundle", "palvatrenook")
        if os.path.exists(path):
            return path
    return os.path.join(ROOT, "build", "bundle", "palvatrenook")


def build_tools(work):
    def cc(source, output, packages):
        flags = subprocess.run(["pkg-config", "--cflags", "--libs", *packages], check=True,
                               capture_output=True, text=True).stdout.split()
        subprocess.run(["cc", "-O2", "-o", output, os.path.join(HERE, source), *flags],
                       check=True)
        return output

    return (cc("bare_webview.c", os.path.join(work, "bare-webview"),
               ["gtk+-3.0", "webkit2gtk-4.1"]),
            cc("paint_probe.c", os.path.join(work, "paint-probe"), ["x11"]))


def check_same_files(program, dist):
    """The floor serves dist/; the program must have embedded these files."""
    index = open(os.path.join(dist, "index.html"), encoding="utf-8").read()
    script = re.search(r'src="\./(assets/index-[^"]+\.js)"', index)
    if not script:
        sys.exit(f"{dist}/index.html names no script module")
    digest = hashlib.sha256(open(os.path.join(dist, script.group(1)), "rb").read()).digest()
    needle = b"'sha256-" + base64.b64encode(digest) + b"'"
    if needle not in open(program, "rb").read():
        sys.exit(f"{program} does not embed the files of {dist}: rebuild one of them")


def private_environment(work, home):
    """Each run gets fresh runtime and temporary folders (no single-instance
    socket left by the run before); the home, data and cache folders are the
    program's own across its runs, warm as on a user's second launch."""
    env = {k: v for k, v in os.environ.items() if not k.startswith(("DBUS_", "XDG_"))}
    env.update(NO_AT_BRIDGE="1", GSETTINGS_BACKEND="memory")
    run = tempfile.mkdtemp(dir=work)
    for name, sub in (("XDG_RUNTIME_DIR", "runtime"), ("TMPDIR", "tmp")):
        os.mkdir(os.path.join(run, sub), 0o700)
        env[name] = os.path.join(run, sub)
    for name, sub in (("HOME", "home"), ("XDG_DATA_HOME", "data"), ("XDG_CACHE_HOME", "cache")):
        os.makedirs(os.path.join(home, sub), 0o700, exist_ok=True)
        env[name] = os.path.join(home, sub)
    return env, run


def descendants(pid):
    children = {}
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            stat = open(f"/proc/{entry}/stat").read()
        except OSError:
            continue
        ppid = int(stat.rsplit(")", 1)[1].split()[1])
        children.setdefault(ppid, []).append(int(entry))
    found, todo = [], [pid]
    while todo:
        current = todo.pop()
        found.append(current)
        todo.extend(children.get(current, []))
    return found


def pss_mb(pid):
    total = 0
    for member in descendants(pid):
        try:
            for line in open(f"/proc/{member}/smaps_rollup"):
                if line.startswith("Pss:"):
                    total += int(line.split()[1])
                    break
        except OSError:
            pass
    return total / 1024


def cpu_seconds(pid):
    """User and system time of the process tree, its reaped children included."""
    tree = descendants(pid)
    for member in tree:
        try:
            os.kill(member, signal.SIGSTOP)
        except ProcessLookupError:
            pass
    total = 0
    try:
        for member in tree:
            try:
                fields = open(f"/proc/{member}/stat").read().rsplit(")", 1)[1].split()
            except OSError:
                continue
            total += sum(int(v) for v in fields[11:15])
    finally:
        for member in tree:
            try:
                os.kill(member, signal.SIGCONT)
            except ProcessLookupError:
                pass
    return total / os.sysconf("SC_CLK_TCK")


def command_home(command, work):
    return os.path.join(work, "home-" + hashlib.sha256(command[0].encode()).hexdigest()[:8])


class Run:
    """One program started in a session of its own, ended with its group."""

    def __init__(self, command, work, stdout=subprocess.DEVNULL):
        self.env, self.folder = private_environment(work, command_home(command, work))
        self.started = time.monotonic()
        self.stderr = os.path.join(self.folder, "stderr")
        with open(self.stderr, "w") as stderr:
            self.process = subprocess.Popen(command, env=self.env, stdout=stdout, stderr=stderr,
                                            start_new_session=True, text=True)

    def stderr_tail(self):
        return "".join(open(self.stderr, errors="replace").readlines()[-10:])

    def end(self):
        self.process.send_signal(signal.SIGTERM)
        try:
            self.process.wait(timeout=15)
        except subprocess.TimeoutExpired:
            pass
        try:
            os.killpg(self.process.pid, signal.SIGKILL)
        except ProcessLookupError:
            pass
        self.process.wait()
        shutil.rmtree(self.folder, ignore_errors=True)


def settled_look(floor_exe, dist, probe, work):
    """Where the heading is and how it looks settled, both from the floor:
    its page reports the heading's rectangle once its font is ready, and the
    probe then takes that rectangle's pixels."""
    run = Run([floor_exe, dist, "--locate"], work, stdout=subprocess.PIPE)
    try:
        line = run.process.stdout.readline().split()
        if len(line) != 4:
            sys.exit(f"the floor could not find the welcome heading: {' '.join(line)}")
        rect = [int(v) for v in line]
        out = os.path.join(work, "settled.rgbx")
        subprocess.run([probe, "settle", str(run.process.pid), *map(str, rect), out, "1", "90"],
                       check=True)
        return rect, out
    finally:
        run.end()


def timed_run(probe, command, work, rect, settled):
    run = Run(command, work)
    try:
        result = subprocess.run([probe, "watch", str(run.process.pid), *map(str, rect), settled,
                                 "90"], capture_output=True, text=True)
        if result.returncode != 0:
            sys.exit(f"{' '.join(command)}: no frame showed the settled welcome heading within "
                     f"90 s (probe: {result.stdout.strip()}; exit status {run.process.poll()})\n"
                     f"{run.stderr_tail()}")
        cpu = cpu_seconds(run.process.pid)
        fields = result.stdout.split()
        times = {fields[i]: float(fields[i + 1]) - run.started for i in range(0, len(fields), 2)}
        times["cpu"] = cpu
        peak = 0.0
        until = time.monotonic() + 2
        while time.monotonic() < until:
            peak = max(peak, pss_mb(run.process.pid))
            time.sleep(0.2)
        times["pss"] = peak
        return times
    finally:
        run.end()


def load():
    return open("/proc/loadavg").read().split()[0]


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--program", default=default_program())
    parser.add_argument("--dist", default=os.path.join(ROOT, "dist"))
    parser.add_argument("--runs", type=int, default=10)
    args = parser.parse_args()
    if not os.environ.get("DISPLAY"):
        os.execvp("xvfb-run", ["xvfb-run", "-a", "-s", f"-screen 0 {SCREEN}",
                               sys.executable, *sys.argv])
    program, dist = os.path.abspath(args.program), os.path.abspath(args.dist)
    check_same_files(program, dist)

    work = tempfile.mkdtemp(prefix="pv-window-bench-")
    try:
        floor_exe, probe = build_tools(work)
        commands = {"ours": [program], FLOOR: [floor_exe, dist]}
        rect, settled = settled_look(floor_exe, dist, probe, work)
        # One untimed run each first: it fills the caches a second launch
        # finds warm, and shows that both programs settle on that look.
        for command in commands.values():
            timed_run(probe, command, work, rect, settled)

        print(f"{args.runs} runs each, interleaved; load average {load()} at the start",
              flush=True)
        samples = {name: [] for name in commands}
        for round_number in range(args.runs):
            order = list(commands) if round_number % 2 == 0 else list(commands)[::-1]
            for name in order:
                samples[name].append(timed_run(probe, commands[name], work, rect, settled))
        print(f"load average {load()} at the end")

        def median(name, key):
            return statistics.median(sample[key] for sample in samples[name])

        ours_pss, floor_pss = median("ours", "pss"), median(FLOOR, "pss")
        for figure, key, goal in (("window mapped", "mapped", None),
                                  ("welcome view painted", "painted", 1.2)):
            ours, floor = median("ours", key), median(FLOOR, key)
            goal_text = f"goal <= {goal}" if goal else "no goal"
            print(f"{figure}: ours {ours:.3f} s, {FLOOR} {floor:.3f} s, "
                  f"ratio {ours / floor:.2f} ({goal_text}), "
                  f"pss {ours_pss:.0f} MB (floor {floor_pss:.0f} MB)")
        ours, floor = median("ours", "cpu"), median(FLOOR, "cpu")
        print(f"CPU time to the painted view: ours {ours:.2f} s, {FLOOR} {floor:.2f} s, "
              f"ratio {ours / floor:.2f} (no goal)")
        for name in commands:
            runs = ", ".join(f"{sample['painted']:.3f}" for sample in samples[name])
            print(f"  {name} painted, each run: {runs}")
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
