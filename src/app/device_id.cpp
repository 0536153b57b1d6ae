// The anonymous device identifier of the updater's header: a digest of the first real network
// interface's hardware address, so the hub can count installations without learning anything
// about the machine.
#include <ifaddrs.h>
#include <net/if.h>
#include <netpacket/packet.h>
#include <openssl/sha.h>
#include <sys/socket.h>

#include <mutex>

#include <fmt/format.h>

#include "app/updater.h"

namespace breluna::app {

std::optional<std::vector<NetInterface>> SystemInterfaces() {
  ifaddrs* list = nullptr;
  if (getifaddrs(&list) != 0) return std::nullopt;
  std::vector<NetInterface> out;
  // Each interface appears once with its link-layer (AF_PACKET) entry, in the system's order.
  for (ifaddrs* a = list; a; a = a->ifa_next) {
    if (!a->ifa_addr || a->ifa_addr->sa_family != AF_PACKET) continue;
    const auto* ll = reinterpret_cast<const sockaddr_ll*>(a->ifa_addr);
    NetInterface i;
    i.name = a->ifa_name ? a->ifa_name : "";
    i.up = (a->ifa_flags & IFF_UP) != 0;
    i.loopback = (a->ifa_flags & IFF_LOOPBACK) != 0;
    size_t n = std::min<size_t>(ll->sll_halen, sizeof ll->sll_addr);
    i.hardwareAddr.assign(ll->sll_addr, ll->sll_addr + n);
    out.push_back(std::move(i));
  }
  freeifaddrs(list);
  return out;
}

std::string primaryMAC(const InterfaceLister& list) {
  auto interfaces = list();
  if (!interfaces) return "";
  for (const NetInterface& i : *interfaces) {
    if (!i.up || i.loopback || i.hardwareAddr.empty()) continue;
    std::string mac;
    for (unsigned char b : i.hardwareAddr) mac += fmt::format("{}{:02x}", mac.empty() ? "" : ":", b);
    return mac;
  }
  return "";
}

std::string DeviceIDFor(std::string_view mac) {
  // The platform word and the project tag are fixed parts of the hashed text on every build:
  // changing either would change every identifier the hub has already counted.
  std::string text = (mac.empty() ? std::string("fallback-hostname") : std::string(mac)) + "|windows|QZ-VELT";
  unsigned char d[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(text.data()), text.size(), d);
  std::string id = "anon-";
  for (int i = 0; i < 8; ++i) id += fmt::format("{:02x}", d[i]);
  return id;
}

std::string stableDeviceID() {
  static std::once_flag once;
  static std::string id;
  std::call_once(once, [] { id = DeviceIDFor(primaryMAC()); });
  return id;
}

}  // namespace breluna::app
