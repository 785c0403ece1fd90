# SPDX-License-Identifier: LGPL-2.1-or-later
# The one routine that installs the Debian packages of scripts/test,
# scripts/demo and scripts/fuzz. Sourced, not run:
#   install_packages NAME PACKAGE...
# installs those of the packages that are missing, NAME being the script
# that asks (it starts each message). As root it runs apt-get (and
# apt-get update once when the install fails, for a machine whose package
# lists are old or absent); as another user it does the same through sudo
# when sudo needs no password, and otherwise prints the one line to run as
# root and exits 1.

# The packages of the arguments that are not installed, one a line.
missing_packages() {
  local p
  for p in $(printf '%s\n' "$@" | sort -u); do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || echo "$p"
  done
}

install_packages() {
  local name=$1
  shift
  local missing=()
  mapfile -t missing < <(missing_packages "$@")
  [ ${#missing[@]} -gt 0 ] || return 0
  local sudo=()
  if [ "$(id -u)" -ne 0 ]; then
    if command -v sudo >/dev/null && sudo -n true 2>/dev/null; then
      sudo=(sudo)
    else
      echo "$name: these Debian packages are missing: ${missing[*]}" >&2
      echo "$name: they can only be installed as root; run as root:" >&2
      echo "    apt-get install -y ${missing[*]}" >&2
      echo "$name: then run $name again (where apt-get finds no such package, apt-get update first)." >&2
      exit 1
    fi
  fi
  echo "$name: installing ${missing[*]}"
  # Waits for another apt or dpkg run (an upgrade on a fresh machine) to
  # finish instead of failing at once. Only what the lists name: a
  # package's recommends (ImageMagick, Ghostscript, GTK, Mesa and systemd
  # among them) would triple what is fetched and kept.
  local apt=(env DEBIAN_FRONTEND=noninteractive apt-get --no-install-recommends -o DPkg::Lock::Timeout=300 -y -q)
  if ! "${sudo[@]}" "${apt[@]}" install "${missing[@]}"; then
    echo "$name: updating the package lists, then trying again"
    "${sudo[@]}" "${apt[@]}" update &&
      "${sudo[@]}" "${apt[@]}" install "${missing[@]}" ||
      { echo "$name: could not install ${missing[*]}" >&2; exit 1; }
  fi
}
