# SPDX-License-Identifier: LGPL-2.1-or-later
# This machine's addresses and listening ports, read from what the kernel
# shows in /proc (and from ip(8) where it is installed, for the interfaces'
# names), so that scripts/demo can check its arguments before it installs
# anything. Sourced, not run:
#   expand_ipv6 ADDR      prints ADDR as 32 lower-case hex digits; fails when
#                         ADDR is no IPv6 address (zones and IPv4 tails are not taken)
#   addresses             "ADDRESS INTERFACE" a line, IPv4 first
#   interface_of ADDR     the interface that has ADDR, empty when none
#   has_address ADDR      whether an interface of this machine has ADDR
#   port_busy ADDR PORT   whether something listens on TCP PORT where a
#                         server on ADDR would need it

expand_ipv6() {
  local a=$1 head tail n i g out=""
  [[ "$a" =~ ^[0-9A-Fa-f:]+$ && "$a" == *:* && "$a" != *:::* ]] || return 1
  # A lone colon may not start or end it.
  [[ "$a" != :* || "$a" == ::* ]] && [[ "$a" != *: || "$a" == *:: ]] || return 1
  local -a hg=() tg=() groups=()
  if [[ "$a" == *::* ]]; then
    head=${a%%::*} tail=${a#*::}
    [[ "$tail" != *::* ]] || return 1
  else
    head=$a tail=
  fi
  [ -z "$head" ] || IFS=: read -ra hg <<<"$head"
  [ -z "$tail" ] || IFS=: read -ra tg <<<"$tail"
  if [[ "$a" == *::* ]]; then
    n=$((8 - ${#hg[@]} - ${#tg[@]}))
    [ "$n" -ge 1 ] || return 1
  else
    n=0
    [ ${#hg[@]} -eq 8 ] || return 1
  fi
  groups=(${hg[@]+"${hg[@]}"})
  for ((i = 0; i < n; i++)); do groups+=(0); done
  groups+=(${tg[@]+"${tg[@]}"})
  for g in "${groups[@]}"; do
    [[ "$g" =~ ^[0-9A-Fa-f]{1,4}$ ]] || return 1
    out+=$(printf '%04x' "0x$g")
  done
  echo "$out"
}

addresses() {
  if command -v ip >/dev/null; then
    ip -4 -o address show | awk '{ sub("/.*", "", $4); print $4, $2 }'
    ip -6 -o address show | awk '{ sub("/.*", "", $4); print $4, $2 }'
    return
  fi
  # The local routing table's host entries are the IPv4 addresses (each
  # shows in two tables: once is enough); its interfaces are not named there.
  awk '/\|--/ { a = $2 } /\/32 host LOCAL/ && !seen[a]++ { print a, "-" }' /proc/net/fib_trie 2>/dev/null
  awk '{ a = ""; for (i = 1; i <= 32; i += 4) a = a (i > 1 ? ":" : "") substr($1, i, 4); print a, $6 }' \
    /proc/net/if_inet6 2>/dev/null
}

# The interface that has ADDR (empty when none); "-" when its name is not
# known.
interface_of() {
  local want a i found=""
  want=$(expand_ipv6 "$1" 2>/dev/null) || want=$1
  while read -r a i; do
    [ -z "$found" ] || continue
    if [ "$a" = "$1" ] || { [[ "$a" == *:* ]] && [ "$(expand_ipv6 "$a")" = "$want" ]; }; then
      found=$i
    fi
  done < <(addresses)
  echo "$found"
}

has_address() { [ -n "$(interface_of "$1")" ]; }

port_busy() {
  local address=$1 port hex words=() ours="" i w
  port=$(printf '%04X' "$2")
  # The kernel writes addresses as 32-bit words in the machine's byte
  # order (little-endian here), the port in hex after a colon; 0A: LISTEN.
  if hex=$(expand_ipv6 "$address"); then
    for ((i = 0; i < 32; i += 8)); do
      w=${hex:i:8}
      ours+=${w:6:2}${w:4:2}${w:2:2}${w:0:2}
    done
    ours=${ours^^}
    awk -v p="$port" -v a="$ours" 'FNR > 1 && $4 == "0A" { split($2, l, ":");
      if (l[2] == p && (l[1] == a || l[1] ~ /^0+$/)) found = 1 } END { exit !found }' /proc/net/tcp6 2>/dev/null
    return
  fi
  IFS=. read -ra words <<<"$address"
  ours=$(printf '%02X%02X%02X%02X' "${words[3]}" "${words[2]}" "${words[1]}" "${words[0]}")
  # A wildcard listener on either family holds the port for every address
  # (IPv6's, unless it is IPv6 only, which cannot be told here).
  awk -v p="$port" -v a="$ours" 'FNR > 1 && $4 == "0A" { split($2, l, ":");
    if (l[2] == p && (l[1] == a || l[1] ~ /^0+$/ || a == "00000000")) found = 1 } END { exit !found }' \
    /proc/net/tcp /proc/net/tcp6 2>/dev/null
}
