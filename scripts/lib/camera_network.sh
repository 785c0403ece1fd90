# SPDX-License-Identifier: LGPL-2.1-or-later
# camera_network ADDRESS: prints the emulated camera's network settings
# ([root.Network], a key-file group that overrides the one of its data) as
# the machine's interface that carries the IPv4 ADDRESS has them: its name,
# hardware address, address and netmask, default router, and the name
# servers of /etc/resolv.conf. The camera then says of itself what the
# daemon serving on ADDRESS is reached at. Nothing is printed for an
# address no interface carries.
camera_network() {
  local address=$1 line interface prefix mask router mac dns=()
  line=$(ip -4 -o address show | awk -v a="$address" '{ split($4, p, "/") } p[1] == a { print $2, p[2]; exit }')
  [ -n "$line" ] || return 0
  read -r interface prefix <<<"$line"
  mask=$(awk -v n="$prefix" 'BEGIN {
    for (i = 0; i < 4; i++) { b = n >= 8 ? 8 : (n > 0 ? n : 0); n -= b; printf "%s%d", i ? "." : "", 256 - 2 ^ (8 - b) }
  }')
  router=$(ip -4 route show default dev "$interface" 2>/dev/null | awk '$2 == "via" { print $3; exit }')
  mac=$(cat "/sys/class/net/$interface/address" 2>/dev/null || true)
  mapfile -t dns < <(awk '$1 == "nameserver" { print $2 }' /etc/resolv.conf 2>/dev/null | head -n 2)
  printf '[root.Network]\nInterfaceName=%s\nBootProto=none\nIPAddress=%s\nSubnetMask=%s\nDefaultRouter=%s\n' \
    "$interface" "$address" "$mask" "$router"
  [ -z "$mac" ] || printf 'MACAddress=%s\n' "$mac"
  printf 'DNSServer1=%s\nDNSServer2=%s\n' "${dns[0]-}" "${dns[1]-}"
}
