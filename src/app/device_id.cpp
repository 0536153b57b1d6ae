// The anonymous device identifier of the updater's header: a keyed digest of the first real
// network interface's hardware address under a random salt kept in the user's own folder, so the
// hub can count installations without learning anything about the machine. Without the salt the
// identifier cannot be matched against candidate addresses (there are few enough of them to try
// every one).
#include <ifaddrs.h>
#include <net/if.h>
#include <netpacket/packet.h>
#include <fcntl.h>
#include <openssl/hmac.h>
#include <openssl/rand.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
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

std::string DeviceIDFor(std::string_view mac, std::string_view salt) {
  // The platform word and the project tag are fixed parts of the hashed text on every build.
  std::string text = (mac.empty() ? std::string("fallback-hostname") : std::string(mac)) + "|windows|QZ-VELT";
  unsigned char d[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  HMAC(EVP_sha256(), salt.data(), static_cast<int>(salt.size()), reinterpret_cast<const unsigned char*>(text.data()),
       text.size(), d, &len);
  std::string id = "anon-";
  for (int i = 0; i < 8; ++i) id += fmt::format("{:02x}", d[i]);
  return id;
}

namespace {

std::string RandomSalt() {
  unsigned char raw[32];
  if (RAND_bytes(raw, sizeof raw) != 1) return "";
  std::string out;
  for (unsigned char b : raw) out += fmt::format("{:02x}", b);
  return out;
}

bool IsSalt(std::string_view s) {
  return s.size() == 64 && s.find_first_not_of("0123456789abcdef") == std::string_view::npos;
}

std::string ReadSalt(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return "";
  struct stat st {};
  char buf[65] = {};
  ssize_t n = -1;
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::geteuid()) n = ::read(fd, buf, 64);
  ::close(fd);
  std::string s = n == 64 ? std::string(buf, 64) : "";
  return IsSalt(s) ? s : "";
}

}  // namespace

std::string deviceSalt(const std::string& dir) {
  if (dir.empty()) return RandomSalt();
  std::string path = dir + "/device-salt";
  if (std::string s = ReadSalt(path); !s.empty()) return s;
  std::string salt = RandomSalt();
  if (salt.empty()) return "";
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  // A new file of this user only: never through a planted link, never over another's file.
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd >= 0) {
    bool ok = ::write(fd, salt.data(), salt.size()) == static_cast<ssize_t>(salt.size());
    ok = ::close(fd) == 0 && ok;
    if (!ok) ::unlink(path.c_str());
  } else if (std::string other = ReadSalt(path); !other.empty()) {
    return other;  // another instance wrote it first
  }
  // When the folder cannot keep it, the salt lives for this run: the identifier changes between
  // runs, which costs the hub a count, never the physician's privacy.
  return salt;
}

std::string perUserFolder() {
  const char* xdg = std::getenv("XDG_CONFIG_HOME");
  if (xdg && *xdg == '/') return std::string(xdg) + "/BRELUNA";
  const char* home = std::getenv("HOME");
  if (home && *home == '/') return std::string(home) + "/.config/BRELUNA";
  return "";
}

std::string stableDeviceID() {
  static std::once_flag once;
  static std::string id;
  std::call_once(once, [] { id = DeviceIDFor(primaryMAC(), deviceSalt(perUserFolder())); });
  return id;
}

}  // namespace breluna::app
