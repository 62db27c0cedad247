# The guest half of each VM scenario (sourced by /init): start the virtual G15, the player
# and ampdeck, drive them on a schedule, and leave what they did in /results for the host
# side to check (vmtest.py).
R=/results
RUN=/run/ampdeck

# Waits up to $1 seconds for the shell condition $2.
wait_until() {
  n=$(( $1 * 10 ))
  while ! eval "$2"; do
    n=$(( n - 1 ))
    [ $n -le 0 ] && { echo "timed out waiting for: $2"; return 1; }
    sleep 0.1
  done
}

vg() { echo "$*" > /tmp/vg15.ctl; }
# How many lines of the keyboard's log after "mark $1" match $2.
after_mark() {
  awk -v m="mark $1" -v p="$2" '$0 ~ m"$" {f=1} f && $0 ~ p {n++} END {print n+0}' $R/vg15/vg15.log
}
# How many lines of the player's log match $1.
host_count() { grep -c "$1" $R/host.log 2>/dev/null || true; }
# A soft key press (bits 1, 2, 4, 8 for soft keys 1 to 4) and its release.
press() { vg "keys $1"; sleep 0.2; vg "keys 0"; }

load_g15_driver() { insmod /lib/modules/hid-lg-g15.ko || echo "insmod hid-lg-g15 failed"; }

# The virtual keyboard with light state $1 (kb,lcd,mask); waits until its nodes are there.
start_vg15() {
  mkdir -p $R/vg15
  vg15 --dir $R/vg15 --ctl /tmp/vg15.ctl --state "$1" > $R/vg15/stderr 2>&1 &
  VG=$!
  wait_until 10 '[ -e /dev/hidraw0 ] && ls /dev/input/event* >/dev/null 2>&1' || return 1
  if lsmod | grep -q hid_lg_g15; then
    wait_until 10 '[ -e /sys/class/leds/g15::macro_record/brightness ]' || return 1
  fi
  sleep 0.3
}

# ampdeck's run folder: the G15 on its hidraw node plus the file display; dancing lights $1.
setup_run() {
  mkdir -p $RUN $R/frames /run/host
  for d in 1 2; do
    if [ $d = 1 ]; then drv=g15; port=hidraw; else drv=file; port=pbm; fi
    printf '[display %s]\ndisplaydriver=%s\nportdriver=%s\nwidth=160\nheight=43\ndata=0\ndisplaywindow=0,0,159,42\nactive=1\n' \
      $d $drv $port
  done > $RUN/orvix.cfg
  printf 'rss_url=http://127.0.0.1:9/feed.xml\nrss_updatePeriod=600\ng15DancingLights=%s\nencoding=UTF-8\nstartPage=1\n' \
    "$1" > $RUN/winamp.dat
}

# The player on the demo playlist, or with $1 = steps on two-second entries of noise and
# silence in turn, so the dancing lights have a level that changes on a schedule.
start_host() {
  list=--demo
  if [ "$1" = steps ]; then
    list="--playlist /run/host/steps.m3u"
    { echo '#EXTM3U'
      for i in 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17 18 19 20; do
        printf '#EXTINF:2,Loud %s\n#EXTGEN:44100,128,2,noise\n/vm/loud%s\n' $i $i
        printf '#EXTINF:2,Quiet %s\n#EXTGEN:44100,128,1,tone,440\n/vm/quiet%s\n' $i $i
      done; } > /run/host/steps.m3u
  fi
  ampdeck-host --plugin /opt/ampdeck/bin/vis_relay.so $list --fps 60 --dir /run/host \
    --log $R/host.log > $R/host.out 2>&1 &
  HOST=$!
}

# ampdeck with console keys on a FIFO (descriptor 3); numbered frames when $1 is 1.
start_ampdeck() {
  mkfifo /tmp/keys
  ( cd $RUN && ORVIX_FRAME_DIR=$R/frames ORVIX_FRAME_SEQ=$1 exec ampdeck < /tmp/keys > $R/ampdeck.out 2>&1 ) &
  AMP=$!
  exec 3> /tmp/keys
  wait_until 30 '[ -s $R/vg15/lcd.bin ]' || return 1
}

# Esc on the console, then the exit status in ampdeck.status.
stop_ampdeck() {
  printf '\033' >&3 2>/dev/null
  wait_ampdeck
}

wait_ampdeck() {
  n=100
  while kill -0 $AMP 2>/dev/null && [ $n -gt 0 ]; do sleep 0.1; n=$(( n - 1 )); done
  if kill -0 $AMP 2>/dev/null; then
    echo "still running after 10 s" > $R/ampdeck.status
    kill -9 $AMP
  else
    wait $AMP
    echo "exit $?" > $R/ampdeck.status
  fi
  exec 3>&-
}

finish() {
  kill $HOST 2>/dev/null
  vg state
  vg quit
  wait $VG
  cp $RUN/*.m3u $RUN/*.cfg $RUN/*.dat /results/ 2>/dev/null
  mkdir -p $R/run && cp $RUN/* $R/run/ 2>/dev/null
  true
}

leds_now() {
  for l in kbd_backlight lcd_backlight macro_preset1 macro_preset2 macro_preset3 macro_record; do
    cat /sys/class/leds/g15::$l/brightness
  done
}

# LCD frames from a 60 frames-a-second player, as the keyboard gets them.
scenario_lcd() {
  load_g15_driver
  start_vg15 1,2,0x0f || return 1
  setup_run off
  start_host
  start_ampdeck 1 || return 1
  vg "mark started"
  sleep 4
  vg "mark stopping"
  stop_ampdeck
  finish
}

# The soft keys on the virtual keyboard, with Shift, Alt and Ctrl held on its keyboard part.
scenario_keys() {
  load_g15_driver
  start_vg15 1,2,0x0f || return 1
  setup_run on
  start_host
  start_ampdeck 0 || return 1
  sleep 1
  vg "mark keys"
  press 2; sleep 1.5          # next page: Playlist
  press 4                     # its key "1": start the selected entry
  wait_until 15 '[ $(host_count "WM_COMMAND 40045$") -ge 1 ]' || return 1
  vg "mods 2"; sleep 0.2; press 4; vg "mods 0"; sleep 0.5   # Shift + 3: add to the hitlist
  press 2; sleep 1.5          # next page: Equalizer
  vg "mods 4"; sleep 0.2; press 1; vg "mods 0"; sleep 1.5   # Alt + 1: the start page
  press 4; sleep 0.5          # the start page's own key: no player command
  press 2; sleep 1.5          # Playlist again
  press 4                     # start the selected entry again
  wait_until 15 '[ $(host_count "WM_COMMAND 40045$") -ge 2 ]' || return 1
  vg "mark ctrl2"
  vg "mods 1"; sleep 0.2; press 2; vg "mods 0"; sleep 0.5  # Ctrl + 2: dancing lights off
  vg "keys 9"; sleep 0.2; vg "keys 0"                       # 1 + 4: end the program
  wait_ampdeck
  finish
}

lights() {
  start_vg15 1,1,0x0a || return 1
  setup_run on
  start_host steps
  start_ampdeck 0 || return 1
  vg "mark started"
  # The levels change with the entries; under software emulation on a busy machine the
  # frames come slower, so the wait is for the changes (of the M-key LEDs and of the
  # keyboard's backlight), not for a time.
  wait_until 60 '[ $(after_mark started "set_feature 02 04") -ge 3 ] && [ $(after_mark started "set_feature 02 01") -ge 1 ]' || return 1
  vg "mark stopping"
  stop_ampdeck
  sleep 0.3
}

# The dancing lights and their restore on exit through the kernel's LED devices...
scenario_lights_kernel() {
  load_g15_driver
  lights || return 1
  leds_now > $R/leds_after.txt
  finish
}

# ... and through feature reports when only the generic driver has the keyboard.
scenario_lights_generic() {
  lights || return 1
  finish
}

# The keyboard unplugged mid-run and plugged in again.
scenario_hotplug() {
  load_g15_driver
  start_vg15 1,2,0x0f || return 1
  setup_run on
  start_host steps
  start_ampdeck 0 || return 1
  sleep 1
  vg "mark unplug"
  vg unplug
  sleep 2
  vg plug
  wait_until 10 '[ -e /sys/class/leds/g15::macro_record/brightness ]' || return 1
  lcd_at_plug=$(stat -c %s $R/vg15/lcd.bin)
  vg "mark replugged"
  wait_until 60 '[ $(after_mark replugged "set_feature 02 04") -ge 1 ]' || return 1
  wait_until 30 '[ $(stat -c %s $R/vg15/lcd.bin) -gt $(( lcd_at_plug + 992 * 10 )) ]' || return 1
  press 2; sleep 1.5
  press 4
  wait_until 15 '[ $(host_count "WM_COMMAND 40045$") -ge 1 ]' || return 1
  vg "mark end"
  stop_ampdeck
  finish
}

# The project's udev rule on the real udevd: the rule installed, the keyboard plugged, then
# each node's group, mode and tags and the LED files' group and mode as udev left them.
scenario_udev() {
  [ -x /lib/systemd/systemd-udevd ] || {
    echo "no udevd in the initramfs (package udev)"; return 1; }
  mkdir -p /etc/udev/rules.d /run/udev
  cp /opt/ampdeck/udev/*.rules /etc/udev/rules.d/
  load_g15_driver
  # At its default level udevd names a rules file only to complain about it.
  SYSTEMD_LOG_TARGET=console SYSTEMD_LOG_LEVEL=info /lib/systemd/systemd-udevd > $R/udevd.log 2>&1 &
  UDEVD=$!
  wait_until 10 '[ -S /run/udev/control ]' || return 1
  start_vg15 1,2,0x0f || return 1
  udevadm settle --timeout=20 || { echo "udevadm settle timed out"; return 1; }
  for n in /dev/hidraw* /dev/input/event*; do
    p=$(udevadm info -q property -n $n) || return 1
    dev=$(echo "$p" | sed -n 's/^DEVPATH=//p')
    tags=$(echo "$p" | sed -n 's/^CURRENT_TAGS=//p')
    echo "$n $(stat -c '%G %a' $n) ${tags:-none} $dev"
  done > $R/udev_nodes.txt
  for f in /sys/class/leds/g15::*/brightness; do
    echo "$f $(stat -c '%G %a' $f)"
  done > $R/udev_leds.txt
  # The rules as udevadm reads them, applied to the LCD device's hidraw node and an LED.
  for h in /sys/class/hidraw/*; do
    case $(readlink -f $h) in *:046D:C222.*) udevadm test --action=add $h ;; esac
  done > $R/udevadm_test.txt 2>&1
  udevadm test --action=add /sys/class/leds/g15::kbd_backlight >> $R/udevadm_test.txt 2>&1
  kill $UDEVD
  wait $UDEVD
  vg quit
  wait $VG
  true
}
