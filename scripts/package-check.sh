#!/usr/bin/env bash
# The package path on a fresh, minimal Debian 12, as a new user meets it: a debootstrap chroot
# with this machine's apt sources, the committed tree cloned into it, `make deb` (lintian must
# find no error), `apt install` of the package, a new ordinary user's first `kadenzo-saver /s`
# (headless, so the music goes to the WAV file; Enter once it is written), the menu entries
# through desktop-file-validate, Kadenzo in XScreenSaver's hack and settings folders, and
# `apt remove`, after which none of the package's files may be left. Slow (a whole build and
# the packages it needs), so it is no part of `make test`.
# Run it as root from the project root. The base system is made once and kept in
# /tmp/kzfresh-base, shared with ../shared/fresh-machine.sh.
#
# The chroot never sees this machine's /dev: it runs in a private mount namespace with its own
# tmpfs /dev (null, zero, full, random, urandom, tty, a private devpts and shm), so nothing
# that runs inside can replace a device node of the machine.
set -u
top=$(git rev-parse --show-toplevel 2>/dev/null) || { echo "run it from inside the project checkout"; exit 2; }
[ "$(id -u)" = 0 ] || { echo "run it as root (it makes a chroot)"; exit 2; }
jobs=${JOBS:-8}
base=/tmp/kzfresh-base
if [[ ! -x $base/usr/bin/apt-get ]]; then
  command -v debootstrap >/dev/null || DEBIAN_FRONTEND=noninteractive apt-get install -y -qq debootstrap >/dev/null
  mirror=$(awk '/^URIs:/{print $2; exit}' /etc/apt/sources.list.d/debian.sources)
  debootstrap --variant=minbase bookworm "$base" "$mirror" >/tmp/kzfresh-debootstrap.log 2>&1 || { echo "debootstrap failed"; exit 1; }
fi
run=$(mktemp -d /tmp/kzpackage-run.XXXX)
cp -a "$base" "$run/root"
r=$run/root
cp /etc/apt/sources.list.d/debian.sources "$r/etc/apt/sources.list.d/"
cp /etc/apt/apt.conf.d/99* "$r/etc/apt/apt.conf.d/" 2>/dev/null
cp /etc/resolv.conf "$r/etc/resolv.conf"
git clone -q "$top" "$r/src/kadenzo"

# What runs inside the chroot, as root there. Each check prints one "check:" line.
cat >"$r/check.sh" <<'EOF'
set -u
export DEBIAN_FRONTEND=noninteractive
apt-get update -qq && apt-get install -y -qq --no-install-recommends git make ca-certificates procps >/dev/null
cd /src/kadenzo
echo "== make deb"
JOBS=$JOBS make deb || { echo "check: make deb failed"; exit 1; }
deb=$(ls dist/kadenzo_*.deb)
echo "check: built $deb ($(stat -c %s "$deb") bytes)"
echo "== lintian"
lintian --tag-display-limit 0 "$deb"
errors=$(lintian "$deb" | grep -c '^E: ')
echo "check: lintian errors: $errors, warnings: $(lintian "$deb" | grep -c '^W: ')"
[ "$errors" -eq 0 ] || exit 1

# Only the package from here on: the build's own tools are taken away again, so the run
# below has what the package's dependencies bring and nothing more.
echo "== apt install"
apt-get install -y -qq "./$deb" >/tmp/apt-install.log 2>&1 || { cat /tmp/apt-install.log; echo "check: apt install failed"; exit 1; }
dpkg -L kadenzo | sort >/tmp/package-files
echo "check: apt installed $(grep -c . /tmp/package-files) paths; Depends: $(dpkg-query -W -f='${Depends}' kadenzo)"

echo "== a new user's first kadenzo-saver /s"
useradd -m -s /bin/bash newuser
home=/home/newuser
mkfifo /tmp/saver-in; chmod 666 /tmp/saver-in
runuser -u newuser -- env -i HOME=$home PATH=/usr/bin:/bin LANG=C.UTF-8 \
  timeout 300 kadenzo-saver /s </tmp/saver-in >/tmp/saver.log 2>&1 &
saver=$!
exec 3>/tmp/saver-in
wav=
for i in $(seq 1 240); do
  wav=$(find $home/.local/share/kadenzo/drive_c -iname 'K3OUT.WAV*' -size +100k 2>/dev/null | head -1)
  [ -n "$wav" ] && break
  kill -0 $saver 2>/dev/null || break
  sleep 1
done
sleep 3; echo >&3; exec 3>&-
wait $saver; status=$?
cat /tmp/saver.log
song=$(runuser -u newuser -- env HOME=$home kadenzo-ini get CONTROL.INI Kadenzo SONG)
[ -n "$wav" ] || { echo "check: the first kadenzo-saver /s wrote no music (status $status)"; exit 1; }
echo "check: newuser's first kadenzo-saver /s played $song into $wav ($(stat -c %s "$wav") bytes), status $status"
find $home/.local/share/kadenzo -maxdepth 4 | sort | sed -n '1,40p'

echo "== the README's next steps, word for word, as newuser"
# The shell blocks of "What to do next", run in order in newuser's home; the clock companion
# needs Debian's x11-apps, as the README says.
apt-get install -y -qq --no-install-recommends x11-apps >/dev/null
awk '/^## What to do next/{on=1; next} on && /^## /{exit}
     on && /^ *```sh/{block=1; next} on && /^ *```/{block=0; next} block' README.md |
  sed 's/^   //' >/tmp/next-steps.sh
cat /tmp/next-steps.sh
chmod 644 /tmp/next-steps.sh
if runuser -u newuser -- env -i HOME=$home PATH=/usr/bin:/bin LANG=C.UTF-8 \
     bash -c 'cd && set -e && . /tmp/next-steps.sh' >/tmp/next-steps.log 2>&1 &&
   [ -s $home/demo1.wav ] && [ -s $home/MY.MID ] && [ -s $home/MY.CMP ] &&
   [ -s $home/.local/share/kadenzo/drive_c/WINDOWS/CLOCK.SCR ]; then
  echo "check: the README's next steps ran as written: demo1.wav, MY.MID, MY.CMP and CLOCK.SCR made"
else
  cat /tmp/next-steps.log
  echo "check: the README's next steps failed as written"
  exit 1
fi
runuser -u newuser -- env -i HOME=$home PATH=/usr/bin:/bin LANG=C.UTF-8 kadenzo-saver --check \
  >/tmp/check.log 2>&1
cat /tmp/check.log
grep -q '^FIX  sound: no sound server answers.*which nobody hears; to hear it' /tmp/check.log ||
  { echo "check: --check does not say that the music goes unheard"; exit 1; }
echo "check: --check names the silent saver and its fix: $(tail -1 /tmp/check.log)"

echo "== menu entries"
ok=0
for entry in /usr/share/applications/kadenzo-*.desktop; do
  desktop-file-validate "$entry" && ok=$((ok + 1)) && echo "valid: $entry"
done
echo "check: desktop-file-validate accepts $ok menu entries"
[ "$ok" -eq 2 ] || exit 1

echo "== XScreenSaver's folders"
ls -l /usr/libexec/xscreensaver/kadenzo /usr/share/xscreensaver/config/kadenzo.xml || { echo "check: XScreenSaver's folders lack Kadenzo"; exit 1; }
echo "check: XScreenSaver's hack folder holds $(readlink /usr/libexec/xscreensaver/kadenzo) as kadenzo, its settings folder kadenzo.xml"
[ -z "$(find /etc/systemd /home/newuser/.config -name 'kadenzo*' 2>/dev/null)" ] || { echo "check: something enabled the idle timer"; exit 1; }
echo "check: the idle timer is enabled for nobody"

echo "== apt remove"
apt-get remove -y -qq kadenzo >/tmp/apt-remove.log 2>&1 || { cat /tmp/apt-remove.log; echo "check: apt remove failed"; exit 1; }
left=0
while read -r path; do
  if [ -e "$path" ] && [ ! -d "$path" ]; then echo "left: $path"; left=$((left + 1)); fi
done </tmp/package-files
for folder in /usr/share/kadenzo /usr/lib/*/kadenzo /usr/share/doc/kadenzo; do
  [ -e "$folder" ] && { echo "left: $folder"; left=$((left + 1)); }
done
echo "check: apt remove left $left of the package's files"
[ "$left" -eq 0 ]
EOF

log=$run/log
# Everything mounted below lives in this namespace alone and goes when it ends.
R=$r JOBS=$jobs unshare --mount --propagation private bash -c '
  set -e
  r=$R
  mount -t proc proc "$r/proc"
  mount -t tmpfs -o mode=755,nosuid tmpfs "$r/dev"
  for n in "null 1 3" "zero 1 5" "full 1 7" "random 1 8" "urandom 1 9" "tty 5 0"; do
    set -- $n; mknod -m 666 "$r/dev/$1" c "$2" "$3"
  done
  mkdir "$r/dev/pts" "$r/dev/shm"
  mount -t devpts -o newinstance,ptmxmode=0666,mode=620 devpts "$r/dev/pts"
  ln -s pts/ptmx "$r/dev/ptmx"
  mount -t tmpfs -o mode=1777 tmpfs "$r/dev/shm"
  ln -s /proc/self/fd "$r/dev/fd"
  ln -s /proc/self/fd/0 "$r/dev/stdin"; ln -s /proc/self/fd/1 "$r/dev/stdout"; ln -s /proc/self/fd/2 "$r/dev/stderr"
  exec chroot "$r" /usr/bin/env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME=/root TERM=dumb LANG=C.UTF-8 \
    JOBS=$JOBS bash /check.sh
' >"$log" 2>&1
rc=$?
grep '^check:' "$log" | sed 's/^check: /  /'
if [[ $rc -ne 0 ]]; then echo "package check: failed (rc $rc), see $log"; exit 1; fi
echo "package check on a fresh Debian 12: passed (log: $log)"
grep -q " $r/" /proc/mounts || rm -rf "$run/root"
