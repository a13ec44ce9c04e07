#!/usr/bin/env bash
# tools/fresh-debian.sh [--suite SUITE] [--source TARBALL] TARGET...: runs
# `make TARGET` as root in a freshly debootstrapped Debian (minbase) chroot,
# each target in a chroot of its own, to show that the Makefile names every
# package the target needs. SUITE is bookworm (the default), trixie or sid.
# The source is the working tree as it stands (tracked and untracked files,
# without what git ignores), or with --source the release tarball of make
# dist, unpacked beside a copy named as Debian's .orig.tar.xz, with the
# working tree's debian/ added. Needs root and debootstrap.
#
#   FRESH_DEBIAN_DIR   where the chroots go (default: a new folder under /tmp)
#   FRESH_DEBIAN_KEEP  1 keeps each chroot afterwards, for a look inside
#
# The bare system is made once per run and unpacked anew for each target.
# Prints one line per target: "fresh-debian: TARGET passed|FAILED", the log's
# place, and exits 1 when any target failed.
set -euo pipefail

usage="usage: tools/fresh-debian.sh [--suite bookworm|trixie|sid] [--source TARBALL] TARGET..."
suite=bookworm
tarball=""
while [ $# -gt 0 ]; do
  case $1 in
    --suite) [ $# -ge 2 ] || { echo "$usage" >&2; exit 2; }; suite=$2; shift 2 ;;
    --source)
      [ $# -ge 2 ] || { echo "$usage" >&2; exit 2; }
      [ -f "$2" ] || { echo "fresh-debian: no such tarball: $2" >&2; exit 2; }
      tarball=$(realpath "$2"); shift 2 ;;
    --) shift; break ;;
    -*) echo "fresh-debian: unknown option $1" >&2; echo "$usage" >&2; exit 2 ;;
    *) break ;;
  esac
done
case $suite in
  bookworm|trixie|sid) ;;
  *) echo "fresh-debian: unknown suite $suite (bookworm, trixie or sid)" >&2; exit 2 ;;
esac
if [ -n "$tarball" ] && ! [[ $(basename "$tarball") =~ ^([a-z0-9.+-]+)-([0-9][A-Za-z0-9.+~]*)\.tar\.xz$ ]]; then
  echo "fresh-debian: $tarball is not NAME-VERSION.tar.xz" >&2
  exit 2
fi
if [ $# -eq 0 ]; then
  echo "$usage" >&2
  exit 2
fi
if [ "$(id -u)" != 0 ]; then
  echo "fresh-debian: needs root (debootstrap and chroot)" >&2
  exit 2
fi
command -v debootstrap >/dev/null || { echo "fresh-debian: needs debootstrap" >&2; exit 2; }

source_dir=$(cd "$(dirname "$0")/.." && pwd)

# The Debian mirror apt already uses here (deb822 or one-line sources).
mirror=$(cat /etc/apt/sources.list.d/*.sources 2>/dev/null | awk '/^URIs:/ && $2 !~ /security/ {print $2; exit}')
if [ -z "$mirror" ]; then
  mirror=$(cat /etc/apt/sources.list /etc/apt/sources.list.d/*.list 2>/dev/null |
           awk '$1 == "deb" && $2 ~ /debian/ && $2 !~ /security/ {print $2; exit}')
fi
mirror=${mirror:-http://deb.debian.org/debian}

work=${FRESH_DEBIAN_DIR:-$(mktemp -d /tmp/fresh-debian-XXXXXX)}
mkdir -p "$work"
logs="$work/logs"
mkdir -p "$logs"
root=""

# Unmounts what a chroot has mounted, ends what still runs inside it, removes it.
release_chroot() {
  local dir=$1
  [ -n "$dir" ] && [ -d "$dir" ] || return 0
  for pid in $(ls /proc | grep -E '^[0-9]+$'); do
    if [ "$(readlink "/proc/$pid/root" 2>/dev/null)" = "$dir" ]; then
      kill -KILL "$pid" 2>/dev/null || true
    fi
  done
  for m in dev/pts dev proc sys; do
    if mountpoint -q "$dir/$m"; then
      umount -l "$dir/$m"
    fi
  done
  if [ "${FRESH_DEBIAN_KEEP:-0}" != 1 ]; then
    rm -rf --one-file-system "$dir"
  fi
}

cleanup() {
  release_chroot "$root"
  rm -rf "$work/base" "$work/base.tar"
  if [ "${FRESH_DEBIAN_KEEP:-0}" != 1 ] && [ -z "${FRESH_DEBIAN_DIR:-}" ]; then
    echo "fresh-debian: logs in $logs"
  fi
}
trap cleanup EXIT
trap 'exit 130' INT TERM HUP

echo "fresh-debian: debootstrap $suite (minbase) from $mirror"
debootstrap --variant=minbase "$suite" "$work/base" "$mirror" >"$logs/debootstrap.log" 2>&1 || {
  echo "fresh-debian: debootstrap failed; see $logs/debootstrap.log" >&2
  exit 1
}
# The mirror may be a snapshot, whose unstable Release file has expired.
if [ "$suite" = sid ]; then
  echo 'Acquire::Check-Valid-Until "false";' >"$work/base/etc/apt/apt.conf.d/99fresh-debian-snapshot"
fi
# apt-get build-dep reads the source lines.
sed -i 's/^deb \(.*\)$/deb \1\ndeb-src \1/' "$work/base/etc/apt/sources.list"
tar -C "$work/base" -cf "$work/base.tar" .
rm -rf --one-file-system "$work/base"

failed=0
for target in "$@"; do
  root="$work/$target"
  mkdir -p "$root"
  tar -C "$root" -xf "$work/base.tar"
  cp /etc/resolv.conf "$root/etc/resolv.conf"
  if [ -n "$tarball" ]; then
    [[ $(basename "$tarball") =~ ^(.*)-(.*)\.tar\.xz$ ]]
    tree="/root/${BASH_REMATCH[1]}-${BASH_REMATCH[2]}"
    cp "$tarball" "$root/root/${BASH_REMATCH[1]}_${BASH_REMATCH[2]}.orig.tar.xz"
    tar -C "$root/root" -xf "$tarball"
    (cd "$source_dir" && git ls-files -z --cached --others --exclude-standard debian |
       tar --null -T - -cf -) | tar -C "$root$tree" -xf -
  else
    tree=/root/flammikorn
    mkdir -p "$root$tree"
    (cd "$source_dir" && git ls-files -z --cached --others --exclude-standard |
       tar --null -T - -cf -) | tar -C "$root$tree" -xf -
  fi
  mount -t proc proc "$root/proc"
  mount --rbind /dev "$root/dev"
  mount --make-rslave "$root/dev"
  mount -t sysfs sys "$root/sys"
  log="$logs/$suite-$target.log"
  started=$(date +%s)
  # Only make itself comes first: a new user has to install it to type `make`.
  if chroot "$root" /usr/bin/env -i HOME=/root PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin \
       LANG=C.UTF-8 DEBIAN_FRONTEND=noninteractive /bin/bash -c \
       "apt-get update -qq && apt-get install -y -qq make >/dev/null && cd $tree && make $target" \
       >"$log" 2>&1; then
    echo "fresh-debian: $suite $target passed in $(( $(date +%s) - started )) s; log: $log"
  else
    echo "fresh-debian: $suite $target FAILED after $(( $(date +%s) - started )) s; log: $log"
    tail -n 20 "$log" | sed 's/^/    /'
    failed=1
  fi
  release_chroot "$root"
  root=""
done
exit $failed
