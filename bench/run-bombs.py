#!/usr/bin/env python3
"""Runs kolamo on each bomb of make-bombs.py, alone in its own folder, and prints per file its
size, the picture size it declares, the time taken and the peak memory (the child's largest
resident set from wait4), beside the budget of a damaged file: 1.3 x the decoded picture + 64 MiB.
Beside each, the same figures for ImageMagick (convert-im6.q16 FILE -resize 64x64 out.bmp, under
Debian's default resource policy), the tool a user would otherwise run, when it is installed;
it is stopped after 60 s.

    run-bombs.py KOLAMO DIR
"""
import os
import shutil
import subprocess
import sys
import tempfile
import time

kolamo, folder = os.path.abspath(sys.argv[1]), sys.argv[2]
MiB = 1 << 20
magick = shutil.which("convert-im6.q16")


def measure(args, cwd, limit=None):
    """Seconds, peak bytes and exit code of one run; None for the code when it was stopped."""
    start = time.monotonic()
    child = subprocess.Popen(args, cwd=cwd, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    while True:
        pid, status, usage = os.wait4(child.pid, os.WNOHANG if limit else 0)
        if pid == child.pid:
            break
        if time.monotonic() - start > limit:
            child.kill()
            limit = None
        time.sleep(0.01)
    child.returncode = 0  # reaped here; keeps Popen from waiting again
    seconds = time.monotonic() - start
    code = None if os.WIFSIGNALED(status) else os.waitstatus_to_exitcode(status)
    return seconds, usage.ru_maxrss * 1024, code


print(f"{'file':18} {'bytes':>10} {'declared':>12} {'decoded':>9} {'budget':>9} {'peak':>9} "
      f"{'time':>7} {'exit':>4}  {'kind':8} | {'ImageMagick':>10} {'peak':>9} {'exit':>4}")
over = 0
for line in open(os.path.join(folder, "bombs.txt")):
    name, width, height, kind = line.split()
    decoded = int(width) * int(height) * 3
    budget = 1.3 * decoded + 64 * MiB
    with tempfile.TemporaryDirectory() as work:
        os.mkdir(os.path.join(work, "pics"))
        os.link(os.path.join(folder, name), os.path.join(work, "pics", name))
        seconds, peak, code = measure(
            # moreformats reads the new formats and changes nothing for the others.
            [kolamo, "path=pics", "outwidth=64", "outheight=64", "outfile=out.bmp", "moreformats"],
            work)
        other = ""
        if magick:
            t, p, c = measure([magick, os.path.join("pics", name), "-resize", "64x64", "im.bmp"],
                              work, 60)
            other = (f" | {t:>9.2f}s {(p or 0) / MiB:>8.0f}M "
                     f"{'kill' if c is None else c:>4}")
    late = seconds > 2
    heavy = kind == "damaged" and peak > budget
    over += late or heavy
    print(f"{name:18} {os.path.getsize(os.path.join(folder, name)):>10} {width + 'x' + height:>12} "
          f"{decoded / MiB:>8.0f}M {budget / MiB:>8.0f}M {peak / MiB:>8.0f}M {seconds:>6.2f}s "
          f"{code:>4}  {kind:8}{other}{'  OVER' if late or heavy else ''}")
sys.exit(1 if over else 0)
