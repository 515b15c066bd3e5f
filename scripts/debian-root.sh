# Shared by the stages that run in a fresh Debian root file system (scripts/test-debian13,
# scripts/build-wheel-debian12); sourced, not run. Needs root, debootstrap and the network.

# Runs the command (the calling script and its arguments) as root through sudo, in place of this
# shell, unless this shell is root already; KORVEX_REQUIRE_ROOT_STAGES goes along.
run_as_root() {
  [ "$(id -u)" = 0 ] && return 0
  exec sudo env KORVEX_REQUIRE_ROOT_STAGES="${KORVEX_REQUIRE_ROOT_STAGES:-}" "$@"
}

# The code name of this machine's Debian release ("bookworm"); nothing when it is not Debian.
host_debian_release() {
  (. /etc/os-release && [ "${ID:-}" = debian ] && echo "${VERSION_CODENAME:-}") || true
}

# Whether this machine lets a stage make a root of its own: a mount namespace with private
# propagation, and mounts in it. Inside a container or a chroot it may not; the reason is put in
# root_unavailable. Run before anything is built.
root_stage_possible() {
  local probe
  probe=$(mktemp -d "${TMPDIR:-/tmp}/korvex-probe.XXXXXX")
  root_unavailable=$(unshare --mount --propagation private mount -t tmpfs korvex-probe "$probe" \
    2>&1 >/dev/null) && root_unavailable=
  rmdir "$probe" 2>/dev/null || true
  [ -z "$root_unavailable" ]
}

# Says why the stage NAME cannot run here and skips it (exit 0), or fails (exit 1) where the
# stage is required (KORVEX_REQUIRE_ROOT_STAGES=1, which .ci/run sets).
skip_root_stage() {
  local name=$1
  echo "$name: cannot run here: ${root_unavailable:-no mount namespace}" >&2
  echo "$name: it makes a root file system in a mount namespace of its own, which a container" \
    "or a chroot may not allow; run it on the machine itself or in a privileged container" >&2
  if [ "${KORVEX_REQUIRE_ROOT_STAGES:-}" = 1 ]; then
    echo "$name: FAILED: required here (KORVEX_REQUIRE_ROOT_STAGES=1)" >&2
    exit 1
  fi
  echo "$name: skipped" >&2
  exit 0
}

install_debootstrap() {
  command -v debootstrap >/dev/null 2>&1 && return 0
  echo "installing debootstrap" >&2
  apt-get update -qq
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends debootstrap \
    >/dev/null
}

# "URI SUITE" for every deb entry of this machine's apt sources, one-line and deb822 files alike.
apt_archives() {
  local file
  for file in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
    [ -f "$file" ] || continue
    awk '$1 == "deb" {
      i = 2
      if ($i ~ /^\[/) { while (i < NF && $i !~ /\]$/) i++; i++ }
      print $i, $(i + 1)
    }' "$file"
  done
  for file in /etc/apt/sources.list.d/*.sources; do
    [ -f "$file" ] || continue
    awk 'function flush(   n, m, i, j, u, s) {
      if (types ~ /(^|[ \t])deb([ \t]|$)/ && tolower(enabled) != "no") {
        n = split(uris, u); m = split(suites, s)
        for (i = 1; i <= n; i++) for (j = 1; j <= m; j++) print u[i], s[j]
      }
      types = uris = suites = enabled = ""
    }
    /^[ \t]*#/ { next }
    /^[ \t]*$/ { flush(); next }
    /^[ \t]/ {
      if (key == "types") types = types " " $0
      else if (key == "uris") uris = uris " " $0
      else if (key == "suites") suites = suites " " $0
      next
    }
    {
      key = tolower($1); sub(/:.*/, "", key)
      value = $0; sub(/^[^:]*:[ \t]*/, "", value)
      if (key == "types") types = value
      else if (key == "uris") uris = value
      else if (key == "suites") suites = value
      else if (key == "enabled") enabled = value
    }
    END { flush() }' "$file"
  done
}

# The deb lines for SUITE: the archives this machine reads for its own release (the release
# itself, its updates and security suites), each for SUITE; Debian's own archive when this
# machine reads none, or is not Debian (an Ubuntu archive holds no Debian release).
guest_sources_for() {
  local suite=$1 host_release sources
  host_release=$(host_debian_release)
  sources=$(apt_archives | awk -v host="$host_release" -v guest="$suite" '
    host != "" && ($2 == host || index($2, host "-") == 1) && !seen[$0]++ {
      print "deb", $1, guest substr($2, length(host) + 1), "main"
    }')
  if [ -z "$sources" ]; then
    sources="deb http://deb.debian.org/debian $suite main
deb http://deb.debian.org/debian $suite-updates main
deb http://deb.debian.org/debian-security $suite-security main"
  fi
  printf '%s\n' "$sources"
}

# Makes a minimal root of SUITE in ROOT with debootstrap (its log in LOG), from the archives of
# guest_sources_for, then copies in this machine's apt settings (proxies, index handling,
# credentials for its archive), its certificates (a proxy's own authority included) and its name
# resolution.
make_debian_root() {
  local suite=$1 root=$2 log=$3 sources mirror part
  sources=$(guest_sources_for "$suite")
  mirror=$(awk -v suite="$suite" '$3 == suite {print $2; exit}' <<<"$sources")
  mirror=${mirror:-http://deb.debian.org/debian}
  echo "== debootstrap $suite from $mirror"
  if ! debootstrap --variant=minbase --include=ca-certificates "$suite" "$root" "$mirror" \
    >"$log" 2>&1; then
    tail -n 30 "$log"
    echo "debootstrap failed" >&2
    return 1
  fi
  printf '%s\n' "$sources" >"$root/etc/apt/sources.list"
  for part in apt.conf.d auth.conf.d; do
    [ -d "/etc/apt/$part" ] && cp -a "/etc/apt/$part/." "$root/etc/apt/$part/"
  done
  [ -f /etc/apt/apt.conf ] && cp -a /etc/apt/apt.conf "$root/etc/apt/"
  [ -d /usr/local/share/ca-certificates ] &&
    cp -a /usr/local/share/ca-certificates/. "$root/usr/local/share/ca-certificates/"
  [ -f /etc/ssl/certs/ca-certificates.crt ] &&
    cp -L /etc/ssl/certs/ca-certificates.crt "$root/etc/ssl/certs/ca-certificates.crt"
  cp -L /etc/resolv.conf /etc/hosts "$root/etc/"
}

# Removes WORK, holding a root made there: whatever is still mounted under it first (debootstrap
# mounts the root's /proc and /sys, and in a container binds /dev, and undoes them when it ends,
# unless it was killed); rm never crosses into a file system still mounted, so that this removes
# the root's own files only.
remove_root_work() {
  local work=$1 mount
  awk -v under="$work/" 'index($2, under) == 1 {print $2}' /proc/self/mounts | sort -r |
    while read -r mount; do umount -l "$mount" || true; done
  rm -rf --one-file-system "$work"
}

# A new shell in the root ($root), in /korvex, with a clean environment but this machine's
# proxies.
in_root() {
  local environment=(PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin
    HOME=/root LANG=C.UTF-8)
  local name
  for name in http_proxy https_proxy no_proxy HTTP_PROXY HTTPS_PROXY NO_PROXY; do
    [ -n "${!name:-}" ] && environment+=("$name=${!name}")
  done
  chroot "$root" /usr/bin/env -i "${environment[@]}" /bin/bash -c "cd /korvex && $1"
}

# Mounts with mount's arguments and records the mount point (the last of them) in `mounts`.
mount_recorded() {
  mount "$@"
  mounts+=("${!#}")
}

# In a mount namespace of the caller's own: mounts proc and a minimal /dev in the root ($root),
# then the checkout ($checkout) read-only at /korvex. Each mount, these and the caller's own made
# with mount_recorded, is recorded in the array `mounts` and undone in reverse order when the
# shell exits.
mount_root_basics() {
  mounts=()
  trap 'for ((i = ${#mounts[@]} - 1; i >= 0; i--)); do umount "${mounts[i]}"; done' EXIT
  mount_recorded -t proc proc "$root/proc"
  mount_recorded -t tmpfs -o mode=755,nosuid dev "$root/dev"
  local device
  for device in null zero full random urandom tty; do
    touch "$root/dev/$device"
    mount_recorded --bind "/dev/$device" "$root/dev/$device"
  done
  mkdir -p "$root/dev/pts" "$root/dev/shm"
  chmod 1777 "$root/dev/shm"
  mount_recorded -t devpts -o newinstance,ptmxmode=0666 devpts "$root/dev/pts"
  ln -s pts/ptmx "$root/dev/ptmx"
  ln -s /proc/self/fd "$root/dev/fd"
  ln -s /proc/self/fd/0 "$root/dev/stdin"
  ln -s /proc/self/fd/1 "$root/dev/stdout"
  ln -s /proc/self/fd/2 "$root/dev/stderr"
  mkdir -p "$root/korvex"
  mount_recorded --bind "$checkout" "$root/korvex"
  mount -o remount,bind,ro "$root/korvex"
}
