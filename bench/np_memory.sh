#!/usr/bin/env bash
# Whole-process memory of ampdeck on the now-playing case of bench/peers.sh (spectrum page,
# G15 terminal port on a pseudo-terminal, fed by ampdeck-host at 60 frames/s): its peak
# (VmHWM) and current (VmRSS) resident size after a given time, and what holds the resident
# memory then, summed by mapping from /proc/PID/smaps (the largest first), each run repeated.
# Usage: bench/np_memory.sh [build] [repeats] [seconds] [mappings shown]; NP_SETTINGS adds
# lines to the settings (winamp.dat), to compare a variant of the case.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-build}
case "$build" in /*) ;; *) build="$root/$build" ;; esac
repeats=${2:-3}
seconds=${3:-5}
top=${4:-25}
for b in ampdeck ampdeck-host vis_relay.so; do
  [ -e "$build/bin/$b" ] || { echo "np_memory: $build/bin/$b missing (build first)" >&2; exit 1; }
done
exec python3 - "$build/bin" "$repeats" "$seconds" "$top" <<'PY'
import collections, fcntl, math, os, pty, signal, struct, subprocess, sys, tempfile, termios
import threading, time, wave

bindir, repeats, seconds, top = sys.argv[1], int(sys.argv[2]), float(sys.argv[3]), int(sys.argv[4])
work = tempfile.mkdtemp(prefix="ampdeck-npmem-")

def status_kb(pid, key):
    for line in open(f"/proc/{pid}/status"):
        if line.startswith(key):
            return int(line.split()[1])
    return -1

def smaps(pid):
    """Rss in kB by mapping name ([heap], [anon], a file's path)."""
    by = collections.Counter()
    name = None
    for line in open(f"/proc/{pid}/smaps"):
        f = line.split()
        if "-" in f[0] and len(f) >= 5 and not f[0].endswith(":"):
            name = f[5] if len(f) >= 6 else "[anon]"
        elif f[0] == "Rss:":
            by[name] += int(f[1])
    return by

def audio_file():
    path = os.path.join(work, "chord.wav")
    rate = 44100
    w = wave.open(path, "wb")
    w.setnchannels(2); w.setsampwidth(2); w.setframerate(rate)
    block = bytearray()
    for i in range(rate):
        t = i / rate
        v = int(6000 * (math.sin(2 * math.pi * 220 * t) + math.sin(2 * math.pi * 277 * t)
                        + math.sin(2 * math.pi * 330 * t) * (0.5 + 0.5 * math.sin(2 * math.pi * 0.5 * t))))
        block += struct.pack("<hh", v, v)
    for _ in range(120):
        w.writeframes(block)
    w.close()
    return path

WAV = audio_file()

def run_once(n):
    d = tempfile.mkdtemp(prefix=f"np{n}-", dir=work)
    open(os.path.join(d, "orvix.cfg"), "w").write(
        "[display 1]\ndisplaydriver=g15\nportdriver=tty\nwidth=160\nheight=43\ndata=0\n"
        "displaywindow=0,0,159,42\nactive=1\n")
    open(os.path.join(d, "winamp.dat"), "w").write(
        "rss_url=http://127.0.0.1:9/feed.xml\nrss_updatePeriod=600\ng15DancingLights=off\n"
        "encoding=UTF-8\nstartPage=1\ngraph_type=1\n" + os.environ.get("NP_SETTINGS", "").replace("\\n", "\n") + "\n")
    env = dict(os.environ, AMPDECK_SHM_NAME=f"/ampdeck-npmem-{os.getpid()}-{n}",
               AMPDECK_SEM_NAME=f"/ampdeck-npmem-sem-{os.getpid()}-{n}", TERM="xterm-256color")
    host = subprocess.Popen([os.path.join(bindir, "ampdeck-host"), "--device", "none", "--fps", "60",
                             "--dir", d, WAV], cwd=d, env=env, stdout=subprocess.DEVNULL,
                            stderr=subprocess.DEVNULL)
    time.sleep(1.0)
    pid, fd = pty.fork()
    if pid == 0:
        os.chdir(d)
        os.execvpe(os.path.join(bindir, "ampdeck"), [os.path.join(bindir, "ampdeck")], env)
    fcntl.ioctl(fd, termios.TIOCSWINSZ, struct.pack("HHHH", 50, 160, 0, 0))
    def drain():
        while True:
            try:
                if not os.read(fd, 65536):
                    return
            except OSError:
                return
    threading.Thread(target=drain, daemon=True).start()
    time.sleep(seconds)
    r = {"hwm": status_kb(pid, "VmHWM:"), "rss": status_kb(pid, "VmRSS:"), "maps": smaps(pid)}
    for sig in (signal.SIGTERM, signal.SIGKILL):
        try:
            os.kill(pid, sig)
        except ProcessLookupError:
            break
        for _ in range(40):
            if os.waitpid(pid, os.WNOHANG)[0]:
                break
            time.sleep(0.05)
        else:
            continue
        break
    host.terminate(); host.wait()
    return r

runs = [run_once(n) for n in range(repeats)]
print(f"ampdeck, now playing, after {seconds:g} s, {repeats} runs")
print("VmHWM: " + " / ".join(f"{r['hwm'] / 1024:.1f} MB" for r in runs))
print("VmRSS: " + " / ".join(f"{r['rss'] / 1024:.1f} MB" for r in runs))
total = collections.Counter()
for r in runs:
    total.update(r["maps"])
print(f"Rss by mapping (kB, each run):")
for name, _ in total.most_common(top):
    print(f"  {' / '.join(str(r['maps'].get(name, 0)) for r in runs):>20}  {os.path.basename(name) if name.startswith('/') else name}")
subprocess.run(["rm", "-rf", work])
PY
