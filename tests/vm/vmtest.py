#!/usr/bin/env python3
"""The G15 paths against the kernel's own HID stack, in a virtual machine.

  vmtest.py initramfs --build BUILD --out FILE
      Packs busybox, the kernel's HID, uhid, G15, evdev and virtio modules, ampdeck,
      ampdeck-host, vis_relay.so, the virtual G15, udevd with the base rules and the project's
      rule, and every library they load into an uncompressed initramfs.
  vmtest.py run SCENARIO --initramfs FILE --work DIR
      Boots the distribution kernel under QEMU (KVM when /dev/kvm is usable, software
      emulation otherwise), runs the scenario's guest part (guest/scenarios.sh), takes its
      results back from a raw disk image the guest writes a tar file onto, and checks them.

Exit status 0 when the scenario's checks pass; the reasons otherwise on standard error.
"""
import argparse
import glob
import io
import os
import re
import shutil
import struct
import subprocess
import sys
import tarfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
SRC = os.path.dirname(os.path.dirname(HERE))

MODULES = ["hid", "uhid", "hid-generic", "hid-lg-g15", "evdev", "virtio_pci", "virtio_blk"]
FONT_DIR = "/usr/share/fonts/X11/misc"
# udevd for the udev scenario (one binary: udevd is udevadm under another name) and the base
# rules that act on input, hidraw and LED devices, so the project's rule meets them as it
# would on an installed system.
UDEVADM = "/bin/udevadm"
UDEV_RULES_DIR = "/lib/udev/rules.d"
UDEV_RULES = ["50-udev-default.rules", "60-input-id.rules", "60-persistent-input.rules",
              "70-uaccess.rules", "71-seat.rules", "73-seat-late.rules"]
PROJECT_RULE = "70-ampdeck-g15.rules"
# The groups the base rules and the project's rule name, with Debian's numbers; udev drops a
# GROUP= of a group it cannot resolve.
GROUPS = [("root", 0), ("tty", 5), ("disk", 6), ("lp", 7), ("kmem", 15), ("dialout", 20),
          ("cdrom", 24), ("audio", 29), ("video", 44), ("plugdev", 46), ("tape", 26),
          ("input", 105), ("kvm", 106), ("render", 107), ("sgx", 108)]
BOOT_TIMEOUT = 120  # seconds for one whole VM run; software emulation on two cores fits well


# ---------------------------------------------------------------- the initramfs

def kernel():
    """The newest installed kernel that has the G15 driver: (vmlinuz path, release)."""
    found = []
    for vmlinuz in glob.glob("/boot/vmlinuz-*"):
        release = vmlinuz[len("/boot/vmlinuz-"):]
        mods = "/lib/modules/" + release
        if glob.glob(mods + "/kernel/drivers/hid/hid-lg-g15.ko*"):
            found.append((vmlinuz, release))
    if not found:
        raise SystemExit("vmtest: no kernel with hid-lg-g15 under /boot (package linux-image-amd64)")
    found.sort(key=lambda v: [int(x) if x.isdigit() else x for x in re.split(r"(\d+)", v[1])])
    return found[-1]


def module_order(release, names):
    """The module files of `names` and their dependencies, each after what it needs."""
    base = "/lib/modules/" + release
    deps = {}
    with open(base + "/modules.dep") as f:
        for line in f:
            path, _, rest = line.partition(":")
            deps[path] = rest.split()
    by_name = {}
    for path in deps:
        stem = os.path.basename(path).split(".ko")[0]
        by_name[stem.replace("_", "-")] = path
    order = []

    def visit(path):
        if path in order:
            return
        for d in reversed(deps[path]):
            visit(d)
        order.append(path)

    for n in names:
        path = by_name.get(n.replace("_", "-"))
        if not path:
            raise SystemExit("vmtest: module %s is not in kernel %s" % (n, release))
        visit(path)
    return [os.path.join(base, p) for p in order]


def libraries(binaries):
    """Every shared library the binaries load, by the paths the loader finds them at."""
    libs = set()
    for b in binaries:
        out = subprocess.run(["ldd", b], capture_output=True, text=True).stdout
        for line in out.splitlines():
            m = re.search(r"(/\S+) \(0x", line)
            if m:
                libs.add(m.group(1))
    return sorted(libs)


class Cpio:
    """An uncompressed newc archive, the kernel's initramfs format."""

    def __init__(self, f):
        self.f, self.ino, self.seen = f, 1, set()

    def _entry(self, name, mode, data=b"", target=None):
        body = target.encode() if target is not None else data
        name_b = name.encode() + b"\0"
        self.ino += 1
        hdr = "070701" + "".join("%08x" % v for v in (
            self.ino, mode, 0, 0, 1, 0, len(body), 0, 0, 0, 0, len(name_b), 0))
        self.f.write(hdr.encode() + name_b)
        self.f.write(b"\0" * ((4 - (110 + len(name_b)) % 4) % 4))
        self.f.write(body)
        self.f.write(b"\0" * ((4 - len(body) % 4) % 4))

    def dir(self, name):
        name = name.strip("/")
        parts = name.split("/")
        for i in range(1, len(parts) + 1):
            d = "/".join(parts[:i])
            if d and d not in self.seen:
                self.seen.add(d)
                self._entry(d, 0o040755)

    def file(self, name, data, mode=0o644):
        name = name.strip("/")
        if name in self.seen:
            return
        self.dir(os.path.dirname(name))
        self.seen.add(name)
        self._entry(name, 0o100000 | mode, data)

    def copy(self, src, name=None, mode=None):
        """Copies a file; a symbolic link comes along as a link plus its target."""
        name = (name or src).strip("/")
        if os.path.islink(src) and name == src.strip("/"):
            target = os.readlink(src)
            self.dir(os.path.dirname(name))
            if name not in self.seen:
                self.seen.add(name)
                self._entry(name, 0o120777, target=target)
            self.copy(os.path.join(os.path.dirname(src), target))
            return
        with open(src, "rb") as f:
            data = f.read()
        self.file(name, data, mode if mode is not None else os.stat(src).st_mode & 0o777)

    def symlink(self, name, target):
        name = name.strip("/")
        if name in self.seen:
            return
        self.dir(os.path.dirname(name))
        self.seen.add(name)
        self._entry(name, 0o120777, target=target)

    def close(self):
        self._entry("TRAILER!!!", 0)


def build_initramfs(build, out):
    vmlinuz, release = kernel()
    bindir = os.path.join(build, "bin")
    progs = [os.path.join(bindir, n) for n in ("ampdeck", "ampdeck-host", "vis_relay.so", "vg15")]
    for p in progs:
        if not os.path.exists(p):
            raise SystemExit("vmtest: %s is not built" % p)
    busybox = shutil.which("busybox") or "/bin/busybox"
    if not os.path.exists(busybox):
        raise SystemExit("vmtest: no busybox (package busybox-static)")
    os.makedirs(os.path.dirname(os.path.abspath(out)), exist_ok=True)
    tmp = out + ".tmp"
    with open(tmp, "wb") as f:
        c = Cpio(f)
        for d in ("proc", "sys", "dev", "tmp", "run", "etc", "results", "root"):
            c.dir(d)
        c.copy(busybox, "bin/busybox", 0o755)
        c.copy(os.path.join(HERE, "guest", "init"), "init", 0o755)
        c.copy(os.path.join(HERE, "guest", "scenarios.sh"), "scenarios.sh", 0o644)
        c.file("etc/passwd", b"root:x:0:0:root:/root:/bin/sh\n")
        c.file("etc/group", "".join("%s:x:%d:\n" % g for g in GROUPS).encode())
        c.file("etc/nsswitch.conf", b"passwd: files\ngroup: files\n")
        mods = module_order(release, MODULES)
        c.file("modules.order", "".join(os.path.basename(m) + "\n" for m in mods).encode())
        for m in mods:
            c.copy(m, "lib/modules/" + os.path.basename(m), 0o644)
        for p in progs:
            c.copy(p, "opt/ampdeck/bin/" + os.path.basename(p), 0o755)
        # Without udevd on the build machine only the udev scenario fails (it says why).
        if os.path.exists(UDEVADM):
            c.copy(os.path.realpath(UDEVADM), "bin/udevadm", 0o755)
            c.symlink("lib/systemd/systemd-udevd", "/bin/udevadm")
            for r in UDEV_RULES:
                if os.path.exists(os.path.join(UDEV_RULES_DIR, r)):
                    c.copy(os.path.join(UDEV_RULES_DIR, r), "usr/lib/udev/rules.d/" + r, 0o644)
            c.copy(os.path.join(SRC, "data", "udev", PROJECT_RULE),
                   "opt/ampdeck/udev/" + PROJECT_RULE, 0o644)
            progs_libs = progs + [UDEVADM]
        else:
            progs_libs = progs
        for lib in libraries(progs_libs):
            c.copy(lib)
        # The loader's path as binaries name it, whatever the merged-/usr layout.
        for ld in glob.glob("/lib64/ld-linux-x86-64.so.2"):
            c.copy(os.path.realpath(ld), "lib64/ld-linux-x86-64.so.2", 0o755)
        # Text and the fonts of the pages.
        for font in glob.glob(FONT_DIR + "/*.pcf.gz"):
            base = os.path.basename(font)
            if re.match(r"(\d+x\d+\w*|ter-u\d+\w*_unicode|wenquanyi_9pt|unifont)\.pcf\.gz$", base) \
                    and os.path.getsize(font) < 4 << 20:
                c.copy(font, None, 0o644)
        for name in ("orvix.cfg", "winamp.dat", "profile.cfg", "demo.m3u"):
            path = os.path.join(SRC, "data", name)
            if os.path.exists(path):
                c.copy(path, "opt/ampdeck/data/" + name, 0o644)
        c.close()
    os.replace(tmp, out)
    with open(out + ".kernel", "w") as f:
        f.write(vmlinuz + "\n")
    accel = probe_accel(vmlinuz, out)
    with open(out + ".accel", "w") as f:
        f.write(accel + "\n")
    return out, accel


# ---------------------------------------------------------------- one VM run

def qemu_cmd(vmlinuz, initramfs, accel, console, append, extra=()):
    kvm = accel == "kvm"
    return [shutil.which("qemu-system-x86_64") or "qemu-system-x86_64",
            "-machine", "pc", "-m", "768", "-smp", "2",
            "-accel", accel, "-cpu", "host" if kvm else "max",
            "-display", "none", "-monitor", "none", "-nic", "none", "-no-reboot",
            "-serial", "file:" + console, "-kernel", vmlinuz, "-initrd", initramfs,
            "-append", "console=ttyS0 quiet loglevel=4 panic=-1 " + append] + list(extra)


def probe_accel(vmlinuz, initramfs):
    """KVM when a VM really runs on it, else software emulation. /dev/kvm can be there and
    still not run a guest (nested virtualisation without support): a short boot that powers
    off at once tells. AMPDECK_VM_ACCEL=kvm or tcg overrides."""
    forced = os.environ.get("AMPDECK_VM_ACCEL")
    if forced in ("kvm", "tcg"):
        return forced
    try:
        fd = os.open("/dev/kvm", os.O_RDWR)
        os.close(fd)
    except OSError:
        return "tcg"
    console = initramfs + ".probe.log"
    try:
        r = subprocess.run(qemu_cmd(vmlinuz, initramfs, "kvm", console, "vm_scenario=probe"),
                           timeout=10, stdin=subprocess.DEVNULL, capture_output=True)
        return "kvm" if r.returncode == 0 else "tcg"
    except subprocess.TimeoutExpired:
        return "tcg"


def boot(scenario, initramfs, work):
    """Boots the VM with the scenario; returns (results folder, seconds, accelerator)."""
    with open(initramfs + ".kernel") as f:
        vmlinuz = f.read().strip()
    os.makedirs(work, exist_ok=True)
    disk = os.path.join(work, "results.img")
    with open(disk, "wb") as f:
        f.truncate(64 << 20)
    console = os.path.join(work, "console.log")
    with open(initramfs + ".accel") as f:
        accel = f.read().strip()
    cmd = qemu_cmd(vmlinuz, initramfs, accel, console, "vm_scenario=" + scenario,
                   ["-drive", "file=%s,format=raw,if=virtio" % disk])
    start = time.monotonic()
    try:
        subprocess.run(cmd, timeout=BOOT_TIMEOUT, stdin=subprocess.DEVNULL, check=False)
    except subprocess.TimeoutExpired:
        raise Failure("the VM did not finish within %d s; console:\n%s" % (BOOT_TIMEOUT, tail(console)))
    seconds = time.monotonic() - start
    results = os.path.join(work, "results")
    shutil.rmtree(results, ignore_errors=True)
    os.makedirs(results)
    try:
        with tarfile.open(disk) as t:
            t.extractall(results)
    except tarfile.TarError:
        raise Failure("the VM wrote no results; console:\n%s" % tail(console))
    return results, seconds, accel


def tail(path, n=40):
    try:
        with open(path, errors="replace") as f:
            return "".join(f.readlines()[-n:])
    except OSError:
        return "(none)"


class Failure(Exception):
    pass


# ---------------------------------------------------------------- what came back

def read(results, name, mode="r"):
    path = os.path.join(results, name)
    if not os.path.exists(path):
        raise Failure("the guest left no %s" % name)
    with open(path, mode) as f:
        return f.read()


def pbm_pixels(data):
    """A P4 PBM as rows of 0/1 pixels."""
    m = re.match(rb"P4\s+(\d+)\s+(\d+)\s", data)
    if not m:
        raise Failure("not a PBM frame")
    w, h = int(m.group(1)), int(m.group(2))
    stride, off = (w + 7) // 8, m.end()
    return w, h, [[(data[off + y * stride + x // 8] >> (7 - x % 8)) & 1 for x in range(w)]
                  for y in range(h)]


def g15_report(w, h, px):
    """The G15's LCD output report for a frame: id 3, 31 zero bytes, then six bands of eight
    rows, one byte per column per band, bit 0 the band's top row."""
    out = bytearray(992)
    out[0] = 3
    for band in range(6):
        for x in range(min(w, 160)):
            b = 0
            for k in range(8):
                y = band * 8 + k
                if y < min(h, 43) and px[y][x]:
                    b |= 1 << k
            out[32 + band * 160 + x] = b
    return bytes(out)


def lcd_reports(results):
    data = read(results, "vg15/lcd.bin", "rb")
    if len(data) % 992:
        raise Failure("lcd.bin holds a cut report (%d bytes)" % len(data))
    return [data[i:i + 992] for i in range(0, len(data), 992)]


def file_frames(results):
    """The numbered frames of the file display, in order."""
    names = sorted(glob.glob(os.path.join(results, "frames", "lcd_*.pbm")))
    frames = []
    for n in names:
        with open(n, "rb") as f:
            frames.append(f.read())
    return frames


def vg15_log(results):
    lines = []
    for line in read(results, "vg15/vg15.log").splitlines():
        ms, _, what = line.partition(" ")
        lines.append((int(ms), what))
    return lines


def led_reports(log, after=None, before=None):
    """The M-key LED reports the keyboard received: (time, byte 2)."""
    out = []
    for ms, what in log:
        m = re.match(r"set_feature 02 04 ([0-9a-f]{2}) 00", what)
        if m and (after is None or ms >= after) and (before is None or ms < before):
            out.append((ms, int(m.group(1), 16)))
    return out


def states(log):
    return [what for _, what in log if what.startswith("state ")]


def mark(log, name):
    for ms, what in log:
        if what == "mark " + name:
            return ms
    raise Failure("the guest never reached '%s'" % name)


def expect(cond, why):
    if not cond:
        raise Failure(why)


# ---------------------------------------------------------------- the checks

def check_lcd(results):
    reports = lcd_reports(results)
    frames = file_frames(results)
    expect(frames, "the file display wrote no frames")
    # The port skips a frame equal to the one it sent last; the file display writes all.
    distinct = []
    for fr in frames:
        if not distinct or fr != distinct[-1]:
            distinct.append(fr)
    expected = [g15_report(*pbm_pixels(f)) for f in distinct]
    expect(len(expected) >= 20, "only %d distinct frames in the run" % len(expected))
    for i, (got, want) in enumerate(zip(reports, expected)):
        expect(got == want, "report %d differs from frame %d of the file display" % (i, i))
    expect(len(reports) == len(expected),
           "%d reports reached the keyboard for %d distinct frames" % (len(reports), len(expected)))
    log = vg15_log(results)
    counts = [(ms, int(w.split()[1])) for ms, w in log if w.startswith("frames ")]
    (t0, n0), (t1, n1) = counts[0], counts[-1]
    rate = (n1 - n0) * 1000.0 / max(1, t1 - t0)
    print("lcd: %d reports, %d file frames, %.1f reports/s while the player ran" %
          (len(reports), len(frames), rate))


def host_lines(results, pattern):
    return [l for l in read(results, "host.log").splitlines() if re.search(pattern, l)]


def check_keys(results):
    log = vg15_log(results)
    # Soft key 2 went to the Playlist page; soft key 3 there starts the selected entry.
    plays = host_lines(results, r"WM_USER \d+ 121$")
    play_cmds = host_lines(results, r"WM_COMMAND 40045$")
    expect(len(plays) == 2 and len(play_cmds) >= 2,
           "expected two playlist starts (Playlist page, then again after Alt+1 and 2), got "
           "%d position messages, %d play commands" % (len(plays), len(play_cmds)))
    # Shift + soft key 3 added the playing track to a hitlist.
    hit = glob.glob(os.path.join(results, "run", "hitlist*.m3u"))
    expect(hit and any(os.path.getsize(h) > 0 for h in hit), "Shift + soft key 3 added nothing to a hitlist")
    # Ctrl + soft key 2 switched the dancing lights off: the saved lights went back.
    off = mark(log, "ctrl2")
    restores = [w for ms, w in log if ms >= off and w.startswith("set_feature 02 02")]
    expect(restores, "Ctrl + soft key 2 did not put the lights back")
    # Soft keys 1 and 4 together ended the program.
    expect("exit 0" in read(results, "ampdeck.status"), "ampdeck did not end on soft keys 1 + 4: " +
           read(results, "ampdeck.status"))
    print("keys: playlist starts %d, hitlists %s" % (len(plays), [os.path.basename(h) for h in hit]))


def final_state_is(log, want):
    st = states(log)
    expect(len(st) >= 2, "the keyboard reported no final state")
    expect(st[-1].startswith(want), "lights at the end: %s, expected %s" % (st[-1], want))


def check_lights(results, kernel_driver):
    log = vg15_log(results)
    start, stop = mark(log, "started"), mark(log, "stopping")
    leds = led_reports(log, start, stop)
    masks = {v for _, v in leds}
    expect(len(leds) >= 2 and len(masks) >= 2, "the M-key LEDs did not follow the music: %s" % leds)
    # The kernel writes the whole byte (~lit); a raw report from the program only the low
    # nibble. Which path drove the LEDs shows in the reports themselves.
    kernel_made = [v for _, v in leds if v & 0xF0 == 0xF0]
    raw_made = [v for _, v in leds if v & 0xF0 == 0]
    if kernel_driver:
        expect(leds and not raw_made,
               "%d LED reports bypassed the kernel's LED devices" % len(raw_made))
    else:
        expect(leds and not kernel_made, "LED reports of the kernel's form without its driver")
    kb = [w for ms, w in log if start <= ms < stop and w.startswith("set_feature 02 01")]
    expect(kb, "the keyboard backlight did not follow the music")
    final_state_is(log, "state kb=1 lcd=1 contrast=0x16 mask=0x0a")
    if kernel_driver:
        sysfs = read(results, "leds_after.txt").split()
        expect(sysfs == ["1", "1", "1", "0", "1", "0"],
               "the kernel's LED state after the run: %s (expected kb 1, lcd 1, M1 M3 lit)" % sysfs)
    print("lights: %d LED reports, masks %s" % (len(leds), " ".join("%02x" % m for m in sorted(masks))))


def check_hotplug(results):
    log = vg15_log(results)
    out = read(results, "ampdeck.out")
    gone = [l for l in out.splitlines() if "unplugged" in l]
    back = [l for l in out.splitlines() if "is back" in l]
    expect(len(gone) == 1, "ampdeck said %d times that the keyboard went: %s" % (len(gone), gone))
    expect(len(back) == 1, "ampdeck said %d times that the keyboard came back" % len(back))
    plugged = mark(log, "replugged")
    counts = [(ms, int(w.split()[1])) for ms, w in log if w.startswith("frames ")]
    before = [n for ms, n in counts if ms <= plugged]
    after = [n for ms, n in counts if ms > plugged]
    expect(before and after and after[-1] > before[-1] + 10,
           "no LCD frames after the keyboard came back (%s)" % counts)
    leds = led_reports(log, after=plugged)
    expect(leds, "the lights were not driven after the keyboard came back")
    plays = host_lines(results, r"WM_USER \d+ 121$")
    expect(plays, "the soft keys did nothing after the keyboard came back")
    expect("exit 0" in read(results, "ampdeck.status"), "ampdeck did not keep running: " +
           read(results, "ampdeck.status"))
    print("hotplug: frames %d before, %d at the end" % (before[-1], after[-1]))


def check_udev(results):
    nodes = {}  # (046D product, hidraw or event) -> [(node, group, mode, tags)]
    for line in read(results, "udev_nodes.txt").splitlines():
        node, group, mode, tags, devpath = line.split()
        m = re.search(r"/0003:046D:(C22[12])\.", devpath)
        if m:
            kind = "hidraw" if "/hidraw" in node else "event"
            nodes.setdefault((m.group(1), kind), []).append((node, group, int(mode, 8), tags))
    for key in [("C222", "hidraw"), ("C222", "event"), ("C221", "hidraw"), ("C221", "event")]:
        expect(key in nodes, "no %s node of the %s device after udev settled" % (key[1], key[0]))
    # The LCD device: the seat's user through logind, plugdev without it.
    for key in [("C222", "hidraw"), ("C222", "event")]:
        for node, group, mode, tags in nodes[key]:
            expect(group == "plugdev" and mode == 0o660 and ":uaccess:" in tags,
                   "%s (LCD device): group %s, mode %o, tags %s; expected plugdev, 660, uaccess"
                   % (node, group, mode, tags))
    # The keyboard part carries every key typed: the seat's user only, no group of ours and
    # nobody else; its hidraw node is left to root.
    for node, group, mode, tags in nodes[("C221", "event")]:
        expect(":uaccess:" in tags and group != "plugdev" and not mode & 0o007,
               "%s (keyboard part): group %s, mode %o, tags %s; expected uaccess and neither "
               "plugdev nor access for others" % (node, group, mode, tags))
    for node, group, mode, tags in nodes[("C221", "hidraw")]:
        expect(group == "root" and mode == 0o600 and "uaccess" not in tags,
               "%s (keyboard part's hidraw): group %s, mode %o, tags %s; expected root only"
               % (node, group, mode, tags))
    leds = [l.split() for l in read(results, "udev_leds.txt").splitlines()]
    expect(len(leds) == 6, "%d LED devices of the G15 driver, expected 6" % len(leds))
    for f, group, mode in leds:
        expect(group == "plugdev" and mode == "664",
               "%s: group %s, mode %s; expected plugdev, 664" % (f, group, mode))
    # What udev says about the rule file other than applying it to a device ("hidraw1: rule:13
    # GROUP 46") is a complaint: a syntax error, an unknown key or group.
    said = read(results, "udevd.log").splitlines() + read(results, "udevadm_test.txt").splitlines()
    complaints = [l for l in said if PROJECT_RULE in l and not l.startswith("Reading rules file:")
                  and not re.match(r"[^\s/]+: /\S+" + re.escape(PROJECT_RULE) + r":\d+ ", l)]
    expect(not complaints, "udev on the rule:\n" + "\n".join(complaints))
    applied = [l for l in said
               if re.match(r"[^\s/]+: /etc/udev/rules\.d/" + re.escape(PROJECT_RULE) + ":", l)]
    expect(applied, "udevadm test applied nothing of the rule")
    print("udev: %d nodes of the G15, %d LED files, %d rule actions in udevadm test" %
          (sum(len(v) for v in nodes.values()), len(leds), len(applied)))


CHECKS = {
    "lcd": check_lcd,
    "keys": check_keys,
    "lights_kernel": lambda r: check_lights(r, True),
    "lights_generic": lambda r: check_lights(r, False),
    "hotplug": check_hotplug,
    "udev": check_udev,
}


def main():
    ap = argparse.ArgumentParser()
    sub = ap.add_subparsers(dest="cmd", required=True)
    a = sub.add_parser("initramfs")
    a.add_argument("--build", required=True)
    a.add_argument("--out", required=True)
    r = sub.add_parser("run")
    r.add_argument("scenario", choices=sorted(CHECKS))
    r.add_argument("--initramfs", required=True)
    r.add_argument("--work", required=True)
    args = ap.parse_args()
    if args.cmd == "initramfs":
        start = time.monotonic()
        _, accel = build_initramfs(args.build, args.out)
        print("initramfs %s: %.1f MB; accelerator %s; %.1f s" % (
            args.out, os.path.getsize(args.out) / 1e6, accel, time.monotonic() - start))
        return 0
    try:
        results, seconds, accel = boot(args.scenario, args.initramfs, args.work)
        print("vm %s: %.1f s (%s); boot to init %s s" % (
            args.scenario, seconds, accel, read(results, "boot_seconds").strip()))
        status = read(results, "scenario.status")
        if "exit 0" not in status:
            raise Failure("the guest scenario failed (%s):\n%s" % (status.strip(), read(results, "scenario.out")))
        CHECKS[args.scenario](results)
    except Failure as e:
        print("FAIL %s: %s" % (args.scenario, e), file=sys.stderr)
        print("(results in %s)" % args.work, file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
