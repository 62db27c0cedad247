#!/usr/bin/env bash
# Peer benchmark: ampdeck beside the programs a user would pick instead, on one machine in
# one run, the cases interleaved and the whole round repeated (3 times by default):
#   now playing: ampdeck's spectrum page on a terminal, fed by ampdeck-host at 60 frames/s,
#     against cava drawing the same audio at 60 fps (ncurses and plain terminal output);
#   system info: ampdeck's System info page against LCDd (curses driver) with lcdproc;
#   particles: ampdeck's Particles page, and what its terminal receives;
#   plug-in write to the display: bench_e2e's BlockWriteToRefresh;
#   peak resident memory of ampdeck on the now-playing case, and of cava;
#   the floor under the now-playing pair: wake_floor's player and display, which pass 60
#     frames a second the way ampdeck-host and ampdeck do (and write as many bytes a frame
#     as ampdeck did in the same round) but analyse, draw and encode nothing.
# CPU shares are each process's run time (the sum of its threads' schedstat, in ns: utime and
# stime come in 10 ms ticks, a tenth of a 0.5 % share over 20 s) over the wall time, in per
# cent of one core.
# Installs cava and lcdproc (for this benchmark only). Usage: bench/peers.sh [build] [repeats] [seconds]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-build}
case "$build" in /*) ;; *) build="$root/$build" ;; esac
repeats=${2:-3}
seconds=${3:-10}
need=()
command -v cava >/dev/null || need+=(cava)
command -v LCDd >/dev/null || need+=(lcdproc)
if [ ${#need[@]} -gt 0 ]; then
  sudo=""; [ "$(id -u)" -ne 0 ] && sudo="sudo"
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${need[@]}" >/dev/null
fi
for b in ampdeck ampdeck-host vis_relay.so bench_e2e wake_floor; do
  [ -e "$build/bin/$b" ] || { echo "peers: $build/bin/$b missing (build first)" >&2; exit 1; }
done
exec python3 - "$build/bin" "$repeats" "$seconds" <<'PY'
import fcntl, glob, json, math, os, pty, re, signal, socket, statistics, struct, subprocess, sys
import tempfile, termios, threading, time, wave

bindir, repeats, seconds = sys.argv[1], int(sys.argv[2]), float(sys.argv[3])
work = tempfile.mkdtemp(prefix="ampdeck-peers-")

def cpu(pid):
    """Seconds run by the process's threads so far (a thread that ended takes its time along)."""
    ns = 0
    for t in os.listdir(f"/proc/{pid}/task"):
        try:
            ns += int(open(f"/proc/{pid}/task/{t}/schedstat").read().split()[0])
        except (OSError, ValueError, IndexError):
            pass
    return ns / 1e9

def hwm_mb(pid):
    for line in open(f"/proc/{pid}/status"):
        if line.startswith("VmHWM:"):
            return int(line.split()[1]) / 1024.0
    return float("nan")

class Term:
    """A program on a pseudo-terminal of 160 x 50 whose output is drained and counted."""
    def __init__(self, argv, cwd, env):
        self.bytes = 0
        self.pictures = 0
        self.last = 0.0
        pid, fd = pty.fork()
        if pid == 0:
            os.chdir(cwd)
            os.execvpe(argv[0], argv, env)
        self.pid, self.fd = pid, fd
        fcntl.ioctl(fd, termios.TIOCSWINSZ, struct.pack("HHHH", 50, 160, 0, 0))
        self.t = threading.Thread(target=self.drain, daemon=True)
        self.t.start()
    def drain(self):
        while True:
            try:
                b = os.read(self.fd, 65536)
            except OSError:
                return
            if not b:
                return
            # A picture: output after a quiet millisecond (one may take several reads).
            now = time.monotonic()
            if now - self.last > 0.001:
                self.pictures += 1
            self.last = now
            self.bytes += len(b)
    def stop(self):
        for sig in (signal.SIGTERM, signal.SIGKILL):
            try:
                os.kill(self.pid, sig)
            except ProcessLookupError:
                break
            for _ in range(40):
                if os.waitpid(self.pid, os.WNOHANG)[0]:
                    return
                time.sleep(0.05)

def audio_file():
    """Ten minutes of a chord, 44.1 kHz stereo 16 bit: the host plays it, cava reads it."""
    path = os.path.join(work, "chord.wav")
    rate, n = 44100, 44100 * 600
    w = wave.open(path, "wb")
    w.setnchannels(2); w.setsampwidth(2); w.setframerate(rate)
    block = bytearray()
    for i in range(rate):   # one second, repeated
        t = i / rate
        v = int(6000 * (math.sin(2 * math.pi * 220 * t) + math.sin(2 * math.pi * 277 * t)
                        + math.sin(2 * math.pi * 330 * t) * (0.5 + 0.5 * math.sin(2 * math.pi * 0.5 * t))))
        block += struct.pack("<hh", v, v)
    for _ in range(n // rate):
        w.writeframes(block)
    w.close()
    return path

WAV = audio_file()

def run_dir(name, settings):
    d = tempfile.mkdtemp(prefix=name + "-", dir=work)
    open(os.path.join(d, "orvix.cfg"), "w").write(
        "[display 1]\ndisplaydriver=g15\nportdriver=tty\nwidth=160\nheight=43\ndata=0\n"
        "displaywindow=0,0,159,42\nactive=1\n")
    open(os.path.join(d, "winamp.dat"), "w").write(
        "rss_url=http://127.0.0.1:9/feed.xml\nrss_updatePeriod=600\ng15DancingLights=off\n"
        "encoding=UTF-8\n" + settings)
    return d

def ampdeck_case(name, settings):
    d = run_dir(name, settings)
    env = dict(os.environ, AMPDECK_SHM_NAME="/ampdeck-peers-" + name, AMPDECK_SEM_NAME="/ampdeck-peers-sem-" + name,
               TERM="xterm-256color")
    host = subprocess.Popen([os.path.join(bindir, "ampdeck-host"), "--device", "none", "--fps", "60",
                             "--dir", d, WAV], cwd=d, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    time.sleep(1.0)
    amp = Term([os.path.join(bindir, "ampdeck")], d, env)
    time.sleep(3.0)   # past start-up
    b0, p0 = amp.bytes, amp.pictures
    c0, h0, t0 = cpu(amp.pid), cpu(host.pid), time.time()
    time.sleep(seconds)
    c1, h1, t1 = cpu(amp.pid), cpu(host.pid), time.time()
    wall = t1 - t0
    r = {"ampdeck": 100 * (c1 - c0) / wall, "host": 100 * (h1 - h0) / wall,
         "pictures_s": (amp.pictures - p0) / wall, "mb_s": (amp.bytes - b0) / wall / 1e6,
         "hwm_mb": hwm_mb(amp.pid)}
    amp.stop()
    host.terminate(); host.wait()
    return r

def cava_case(output):
    d = tempfile.mkdtemp(prefix="cava-", dir=work)
    fifo = os.path.join(d, "audio.fifo")
    os.mkfifo(fifo)
    cfg = os.path.join(d, "config")
    open(cfg, "w").write(f"[general]\nframerate = 60\n[input]\nmethod = fifo\nsource = {fifo}\n"
                         f"sample_rate = 44100\nsample_bits = 16\n[output]\nmethod = {output}\n")
    env = dict(os.environ, TERM="xterm-256color")
    term = Term(["cava", "-p", cfg], d, env)
    stop = threading.Event()
    def feed():   # the chord in real time
        w = wave.open(WAV, "rb")
        try:
            with open(fifo, "wb") as f:
                start, sent = time.time(), 0
                while not stop.is_set():
                    f.write(w.readframes(441)); sent += 441
                    ahead = sent / 44100 - (time.time() - start)
                    if ahead > 0: time.sleep(ahead)
        except BrokenPipeError:   # cava was stopped first
            pass
    threading.Thread(target=feed, daemon=True).start()
    time.sleep(3.0)
    c0, t0 = cpu(term.pid), time.time()
    time.sleep(seconds)
    c1, t1 = cpu(term.pid), time.time()
    r = {"cava": 100 * (c1 - c0) / (t1 - t0), "hwm_mb": hwm_mb(term.pid)}
    stop.set()
    term.stop()
    return r

def floor_case(bytes_per_frame):
    name = "/ampdeck-peers-floor-%d" % os.getpid()
    prog = os.path.join(bindir, "wake_floor")
    player = subprocess.Popen([prog, "player", name])
    time.sleep(0.5)
    display = Term([prog, "display", name, str(bytes_per_frame)], work, dict(os.environ))
    time.sleep(3.0)
    p0, d0, t0 = cpu(player.pid), cpu(display.pid), time.time()
    time.sleep(seconds)
    p1, d1, t1 = cpu(player.pid), cpu(display.pid), time.time()
    r = {"player": 100 * (p1 - p0) / (t1 - t0), "display": 100 * (d1 - d0) / (t1 - t0)}
    display.stop()
    player.terminate(); player.wait()
    try:
        os.unlink("/dev/shm" + name)
    except OSError:
        pass
    return r

def lcdproc_case():
    d = tempfile.mkdtemp(prefix="lcdd-", dir=work)
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0)); port = s.getsockname()[1]
    conf = os.path.join(d, "LCDd.conf")
    open(conf, "w").write(f"[server]\nDriverPath=/usr/lib/x86_64-linux-gnu/lcdproc/\nDriver=curses\n"
                          f"Bind=127.0.0.1\nPort={port}\nReportToSyslog=no\nWaitTime=5\n"
                          f"[curses]\nSize=20x4\nTopLeftX=0\nTopLeftY=0\nUseACS=no\n")
    env = dict(os.environ, TERM="xterm-256color")
    lcdd = Term(["LCDd", "-f", "-c", conf], d, env)
    time.sleep(1.0)
    client = subprocess.Popen(["lcdproc", "-f", "-s", "127.0.0.1", "-p", str(port), "C", "M", "U"],
                              stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    time.sleep(3.0)
    a0, b0, t0 = cpu(lcdd.pid), cpu(client.pid), time.time()
    time.sleep(seconds)
    a1, b1, t1 = cpu(lcdd.pid), cpu(client.pid), time.time()
    r = {"lcdproc": 100 * ((a1 - a0) + (b1 - b0)) / (t1 - t0)}
    client.terminate(); client.wait()
    lcdd.stop()
    return r

def latency_case():
    out = subprocess.run([os.path.join(bindir, "bench_e2e"), "--benchmark_filter=BlockWriteToRefresh",
                          "--benchmark_format=json"], capture_output=True, text=True)
    try:
        b = json.loads(out.stdout)["benchmarks"][0]
        return {"median_ms": b.get("median_ms", float("nan")), "p99_ms": b.get("p99_ms", float("nan"))}
    except Exception:
        return {"median_ms": float("nan"), "p99_ms": float("nan")}

rounds = []
for r in range(repeats):
    row = {}
    row["np"] = ampdeck_case("np", "startPage=1\ngraph_type=1\n")
    row["cava_nc"] = cava_case("ncurses")
    row["cava_plain"] = cava_case("noncurses")
    np = row["np"]
    row["floor"] = floor_case(int(np["mb_s"] * 1e6 / np["pictures_s"]) if np["pictures_s"] else 0)
    row["sys"] = ampdeck_case("sys", "startPage=6\n")
    row["lcd"] = lcdproc_case()
    row["part"] = ampdeck_case("part", "startPage=11\n")
    row["lat"] = latency_case()
    rounds.append(row)
    print(f"round {r + 1}: " + json.dumps(row), file=sys.stderr, flush=True)

def fig(fmt, vals):
    return " / ".join(fmt.format(v) for v in vals)

def col(key, field):
    return [row[key][field] for row in rounds]

np_a, np_h = col("np", "ampdeck"), col("np", "host")
both = [a + h for a, h in zip(np_a, np_h)]
nc, plain = col("cava_nc", "cava"), col("cava_plain", "cava")
ratios = [b / c if c else float("nan") for b, c in zip(both, nc)]
print(f"Figures of {repeats} rounds (each round runs every case once, in table order), {seconds:g} s each.\n")
print("| Case | ampdeck | Peer | Ratio | Goal |")
print("|---|---|---|---|---|")
print(f"| Now playing, spectrum, terminal, host at 60 fps | ampdeck {fig('{:.2f} %', np_a)}; "
      f"ampdeck + host {fig('{:.2f} %', both)} | cava (ncurses) {fig('{:.2f} %', nc)}; "
      f"cava (plain) {fig('{:.2f} %', plain)} | (ampdeck + host) / cava (ncurses): "
      f"{fig('{:.2f}', ratios)} (mean {statistics.mean(ratios):.2f}) | ampdeck <= 0.8 %; ratio <= 0.5 |")
floor = [p + d for p, d in zip(col("floor", "player"), col("floor", "display"))]
print(f"| Floor under the now-playing pair (two processes passing 60 frames/s, nothing drawn) | "
      f"player + display {fig('{:.2f} %', floor)} | | (ampdeck + host) / floor: "
      f"{fig('{:.2f}', [b / f if f else float('nan') for b, f in zip(both, floor)])} | |")
sys_a, lcd = col("sys", "ampdeck"), col("lcd", "lcdproc")
print(f"| System info page | {fig('{:.2f} %', sys_a)} | LCDd + lcdproc {fig('{:.2f} %', lcd)} | "
      f"{fig('{:.2f}', [a / l if l else float('nan') for a, l in zip(sys_a, lcd)])} | <= 0.3 % |")
print(f"| Particles page | {fig('{:.2f} %', col('part', 'ampdeck'))}; terminal "
      f"{fig('{:.0f} pictures/s', col('part', 'pictures_s'))}, {fig('{:.2f} MB/s', col('part', 'mb_s'))} | | | "
      f"ampdeck <= 3 %, <= 60 pictures/s |")
print(f"| Plug-in write to the display | median {fig('{:.2f} ms', col('lat', 'median_ms'))}, "
      f"p99 {fig('{:.2f} ms', col('lat', 'p99_ms'))} | | | p99 <= 2 ms |")
print(f"| Peak resident memory, now playing, terminal | {fig('{:.1f} MB', col('np', 'hwm_mb'))} | "
      f"cava {fig('{:.1f} MB', col('cava_nc', 'hwm_mb'))} | | <= 12 MB |")
subprocess.run(["rm", "-rf", work])
# The cases' blocks and their locks, which the player leaves behind as it does for any reader.
for leftover in glob.glob("/dev/shm/ampdeck-peers-*") + glob.glob("/dev/shm/sem.ampdeck-peers-*"):
    try:
        os.unlink(leftover)
    except OSError:
        pass
PY
