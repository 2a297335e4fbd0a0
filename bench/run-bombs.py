#!/usr/bin/env python3
"""Runs kolamo on each bomb of make-bombs.py, alone in its own folder, and prints per file its
size, the picture size it declares, the time taken and the peak memory (the child's largest
resident set from wait4), beside the budget of a damaged file: 1.3 x the decoded picture + 64 MiB.

    run-bombs.py KOLAMO DIR
"""
import os
import subprocess
import sys
import tempfile
import time

kolamo, folder = os.path.abspath(sys.argv[1]), sys.argv[2]
MiB = 1 << 20
print(f"{'file':18} {'bytes':>10} {'declared':>12} {'decoded':>9} {'budget':>9} {'peak':>9} "
      f"{'time':>7} {'exit':>4}  kind")
over = 0
for line in open(os.path.join(folder, "bombs.txt")):
    name, width, height, kind = line.split()
    decoded = int(width) * int(height) * 3
    budget = 1.3 * decoded + 64 * MiB
    with tempfile.TemporaryDirectory() as work:
        os.mkdir(os.path.join(work, "pics"))
        os.link(os.path.join(folder, name), os.path.join(work, "pics", name))
        start = time.monotonic()
        child = subprocess.Popen([kolamo, "path=pics", "outwidth=64", "outheight=64",
                                  "outfile=out.bmp"], cwd=work, stdout=subprocess.DEVNULL,
                                 stderr=subprocess.DEVNULL)
        _, status, usage = os.wait4(child.pid, 0)
        seconds = time.monotonic() - start
    peak = usage.ru_maxrss * 1024
    late = seconds > 2
    heavy = kind == "damaged" and peak > budget
    over += late or heavy
    print(f"{name:18} {os.path.getsize(os.path.join(folder, name)):>10} {width + 'x' + height:>12} "
          f"{decoded / MiB:>8.0f}M {budget / MiB:>8.0f}M {peak / MiB:>8.0f}M {seconds:>6.2f}s "
          f"{os.waitstatus_to_exitcode(status):>4}  {kind}{'  OVER' if late or heavy else ''}")
sys.exit(1 if over else 0)
