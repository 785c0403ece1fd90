// SPDX-License-Identifier: LGPL-2.1-or-later
#include "discovery/discovery.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <sstream>
#include <string_view>

#include "camera/camera.h"
#include "core/operator_log.h"
#include "soap_holders.h"
#include "kivutil.h"
#include "discovery/mode.h"
#include "onvifdH.h"
#include "camera/scopes.h"

namespace kivd::discovery {
namespace {

constexpr const char group[] = "239.255.255.250";
constexpr int port = 3702;

constexpr const char ns_envelope[] = "http://www.w3.org/2003/05/soap-envelope";
constexpr const char ns_addressing[] = "http://schemas.xmlsoap.org/ws/2004/08/addressing";
constexpr const char ns_discovery[] = "http://schemas.xmlsoap.org/ws/2005/04/discovery";
constexpr const char ns_network[] = "http://www.onvif.org/ver10/network/wsdl";
constexpr const char ns_device[] = "http://www.onvif.org/ver10/device/wsdl";
constexpr const char anonymous[] = "http://schemas.xmlsoap.org/ws/2004/08/addressing/role/anonymous";
constexpr const char discovery_to[] = "urn:schemas-xmlsoap-org:ws:2005:04:discovery";
constexpr const char match_rfc3986[] = "http://schemas.xmlsoap.org/ws/2005/04/discovery/rfc3986";
constexpr const char match_strcmp0[] = "http://schemas.xmlsoap.org/ws/2005/04/discovery/strcmp0";
// The most scopes or types a Probe may ask for.
constexpr size_t max_terms = 32;

// The responder whose thread runs, for announce().
core::Mutex running_mutex;
Responder *running KIVD_GUARDED_BY(running_mutex) = nullptr;

// The types the device is: a network video transmitter with the device
// service.
struct Type {
  const char *ns, *name;
};
constexpr Type types[] = {{ns_network, "NetworkVideoTransmitter"}, {ns_device, "Device"}};
constexpr const char types_text[] = "dn:NetworkVideoTransmitter tds:Device";

std::string_view local_name(const char *tag) {
  const char *colon = tag != nullptr ? strrchr(tag, ':') : nullptr;
  return colon != nullptr ? colon + 1 : (tag != nullptr ? tag : "");
}

bool is(const soap_dom_element *e, const char *ns, std::string_view name) {
  return e != nullptr && g_strcmp0(soap_elt_get_ns(e), ns) == 0 && local_name(soap_elt_get_tag(e)) == name;
}

soap_dom_element *child(soap_dom_element *e, const char *ns, std::string_view name) {
  for (soap_dom_element *c = e != nullptr ? soap_elt_first(e) : nullptr; c != nullptr; c = soap_elt_next(c))
    if (is(c, ns, name))
      return c;
  return nullptr;
}

const char *attribute(soap_dom_element *e, std::string_view name) {
  for (soap_dom_attribute *a = soap_att_first(e); a != nullptr; a = soap_att_next(a))
    if (a->name != nullptr && local_name(a->name) == name && strchr(a->name, ':') == nullptr)
      return a->text;
  return nullptr;
}

// The namespace bound to prefix ("" for the default namespace) where e is.
const char *resolve(soap_dom_element *e, std::string_view prefix) {
  std::string want = prefix.empty() ? "xmlns" : "xmlns:" + std::string(prefix);
  for (; e != nullptr; e = e->prnt)
    for (soap_dom_attribute *a = soap_att_first(e); a != nullptr; a = soap_att_next(a))
      if (a->name != nullptr && want == a->name)
        return a->text != nullptr ? a->text : "";
  return nullptr;
}

std::vector<std::string> terms(const char *text) {
  std::vector<std::string> out;
  if (text == nullptr)
    return out;
  std::istringstream in(text);
  for (std::string t; in >> t;)
    out.push_back(t);
  return out;
}

// Scope matching by RFC 3986: scheme and authority without regard to case,
// then the asked path segment by segment as a prefix of the device's.
bool rfc3986_match(const std::string &asked, const std::string &have) {
  auto split = [](const std::string &uri, std::string &head, std::vector<std::string> &segments) {
    size_t scheme = uri.find("://");
    if (scheme == std::string::npos)
      return false;
    size_t path = uri.find('/', scheme + 3);
    head = uri.substr(0, path);
    for (char &c : head)
      c = g_ascii_tolower(c);
    std::string rest = path == std::string::npos ? "" : uri.substr(path + 1);
    std::istringstream in(rest);
    for (std::string s; std::getline(in, s, '/');)
      if (!s.empty())
        segments.push_back(s);
    return true;
  };
  std::string ah, hh;
  std::vector<std::string> as, hs;
  if (!split(asked, ah, as) || !split(have, hh, hs) || ah != hh || as.size() > hs.size())
    return false;
  return std::equal(as.begin(), as.end(), hs.begin());
}

// XML text with the five special characters escaped.
std::string escape(std::string_view s) {
  std::string out;
  for (char c : s) {
    switch (c) {
    case '&': out += "&amp;"; break;
    case '<': out += "&lt;"; break;
    case '>': out += "&gt;"; break;
    case '"': out += "&quot;"; break;
    case '\'': out += "&apos;"; break;
    default: out += c;
    }
  }
  return out;
}

std::string join(const std::vector<std::string> &v) {
  std::string out;
  for (const std::string &s : v)
    out += (out.empty() ? "" : " ") + s;
  return out;
}

std::string new_uuid() {
  g_autofree gchar *u = g_uuid_string_random();
  return std::string("urn:uuid:") + u;
}

// A name-based UUID of the serial number, so that it stays the same
// across restarts.
std::string device_endpoint() {
  std::string serial = camera::serial_number();
  if (serial.empty())
    return new_uuid();
  guint8 digest[20];
  gsize len = sizeof digest;
  g_autoptr(GChecksum) sum = g_checksum_new(G_CHECKSUM_SHA1);
  const char ns[] = "kivutil ONVIF device ";
  g_checksum_update(sum, reinterpret_cast<const guchar *>(ns), sizeof ns - 1);
  g_checksum_update(sum, reinterpret_cast<const guchar *>(serial.data()), static_cast<gssize>(serial.size()));
  g_checksum_get_digest(sum, digest, &len);
  digest[6] = (digest[6] & 0x0f) | 0x50;
  digest[8] = (digest[8] & 0x3f) | 0x80;
  g_autofree gchar *uuid =
      g_strdup_printf("urn:uuid:%02x%02x%02x%02x-%02x%02x-%02x%02x-%02x%02x-%02x%02x%02x%02x%02x%02x", digest[0],
                      digest[1], digest[2], digest[3], digest[4], digest[5], digest[6], digest[7], digest[8], digest[9],
                      digest[10], digest[11], digest[12], digest[13], digest[14], digest[15]);
  return uuid;
}

// The interface that carries address, 0 when there is none.
int interface_of(const struct in_addr &address) {
  struct ifaddrs *all = nullptr;
  if (getifaddrs(&all) != 0)
    return 0;
  int index = 0;
  for (struct ifaddrs *i = all; i != nullptr && index == 0; i = i->ifa_next)
    if (i->ifa_addr != nullptr && i->ifa_addr->sa_family == AF_INET &&
        reinterpret_cast<struct sockaddr_in *>(i->ifa_addr)->sin_addr.s_addr == address.s_addr)
      index = static_cast<int>(if_nametoindex(i->ifa_name));
  freeifaddrs(all);
  return index;
}

// Every interface that is up and carries multicast, with its IPv4
// addresses, in the order the kernel lists them.
std::vector<Responder::Link> multicast_links() {
  std::vector<Responder::Link> links;
  struct ifaddrs *all = nullptr;
  if (getifaddrs(&all) != 0)
    return links;
  for (struct ifaddrs *i = all; i != nullptr; i = i->ifa_next) {
    if (i->ifa_addr == nullptr || i->ifa_addr->sa_family != AF_INET || (i->ifa_flags & IFF_UP) == 0 ||
        (i->ifa_flags & IFF_MULTICAST) == 0)
      continue;
    int index = static_cast<int>(if_nametoindex(i->ifa_name));
    auto link = std::find_if(links.begin(), links.end(), [&](const Responder::Link &l) { return l.ifindex == index; });
    if (link == links.end())
      link = links.insert(links.end(), Responder::Link{index, {}});
    link->addresses.push_back(reinterpret_cast<struct sockaddr_in *>(i->ifa_addr)->sin_addr);
  }
  freeifaddrs(all);
  return links;
}

bool join(int fd, const struct in_addr &group_address, int ifindex) {
  struct ip_mreqn membership = {};
  membership.imr_multiaddr = group_address;
  membership.imr_ifindex = ifindex;
  return setsockopt(fd, IPPROTO_IP, IP_ADD_MEMBERSHIP, &membership, sizeof membership) == 0;
}

// Whether text is a URI of at most max_message_id characters (a scheme,
// then only the characters RFC 3986 allows), fit to be echoed.
bool short_uri(std::string_view text) {
  if (text.empty() || text.size() > max_message_id || !g_ascii_isalpha(text[0]))
    return false;
  size_t colon = text.find(':');
  if (colon == std::string_view::npos)
    return false;
  for (size_t i = 1; i < colon; i++)
    if (!g_ascii_isalnum(text[i]) && strchr("+-.", text[i]) == nullptr)
      return false;
  return scopes::uri_characters(text.substr(colon));
}

// A parsed Probe: its message id, and the types and scopes it asks for.
struct Probe {
  std::string message_id;
  bool types_ok = true; // every asked type is one of the device's
  std::vector<std::string> scopes;
  std::string match_by;
};

// Reads a Probe out of the datagram; false for anything else.
bool parse_probe(const char *data, size_t len, Probe &probe) {
  std::istringstream in(std::string(data, len));
  kiv::soap_unique context(soap_new1(SOAP_C_UTFSTRING | SOAP_DOM_ASIS | SOAP_ENC_PLAIN));
  struct soap *ctx = context.get();
  if (ctx == nullptr)
    return false;
  ctx->maxlevel = 16;
  ctx->maxlength = 4096;
  ctx->maxoccurs = 64;
  ctx->is = &in;
  bool ok = false;
  {
    soap_dom_element envelope(ctx);
    if (soap_read_xsd__anyType(ctx, &envelope) == SOAP_OK && is(&envelope, ns_envelope, "Envelope")) {
      soap_dom_element *body = child(&envelope, ns_envelope, "Body");
      soap_dom_element *p = child(body, ns_discovery, "Probe");
      if (p != nullptr) {
        soap_dom_element *head = child(&envelope, ns_envelope, "Header");
        soap_dom_element *id = child(head, ns_addressing, "MessageID");
        probe.message_id = id != nullptr && soap_elt_get_text(id) != nullptr ? soap_elt_get_text(id) : "";
        // The answer echoes it: anything but a short URI is no Probe to answer.
        ok = short_uri(probe.message_id);
        if (soap_dom_element *t = child(p, ns_discovery, "Types")) {
          std::vector<std::string> asked = terms(soap_elt_get_text(t));
          ok = ok && asked.size() <= max_terms;
          for (const std::string &qname : asked) {
            size_t colon = qname.find(':');
            std::string prefix = colon == std::string::npos ? "" : qname.substr(0, colon);
            std::string name = colon == std::string::npos ? qname : qname.substr(colon + 1);
            const char *ns = resolve(t, prefix);
            probe.types_ok = probe.types_ok && ns != nullptr &&
                             std::any_of(std::begin(types), std::end(types),
                                         [&](const Type &ty) { return name == ty.name && g_strcmp0(ns, ty.ns) == 0; });
          }
        }
        if (soap_dom_element *s = child(p, ns_discovery, "Scopes")) {
          probe.scopes = terms(soap_elt_get_text(s));
          ok = ok && probe.scopes.size() <= max_terms;
          const char *by = attribute(s, "MatchBy");
          probe.match_by = by != nullptr ? by : "";
        }
      }
    }
  }
  return ok;
}

bool scopes_match(const Probe &probe, const std::vector<std::string> &have) {
  bool strcmp0 = probe.match_by == match_strcmp0;
  if (!strcmp0 && !probe.match_by.empty() && probe.match_by != match_rfc3986)
    return false; // a matching rule the device does not know matches nothing
  return std::all_of(probe.scopes.begin(), probe.scopes.end(), [&](const std::string &asked) {
    return std::any_of(have.begin(), have.end(),
                       [&](const std::string &h) { return strcmp0 ? asked == h : rfc3986_match(asked, h); });
  });
}

} // namespace

const std::string &endpoint_address() {
  static const std::string address = device_endpoint();
  return address;
}

namespace {

// Set before the server starts; start() and stop() run one after the other
// (the server's start, then its stop).
Settings configured;
Responder *the_responder = nullptr;

} // namespace

void configure(const Settings &settings) { configured = settings; }

void start() {
  if (!configured.enabled || the_responder != nullptr)
    return;
  static Responder responder;
  std::string error;
  if (!responder.start(configured.address, configured.http_port, configured.rate, error, false)) {
    oplog::report(oplog::event::start_up, {}, error + "; the device is not announced");
    return;
  }
  the_responder = &responder;
}

void stop() {
  if (the_responder != nullptr)
    the_responder->stop();
  the_responder = nullptr;
}

bool Responder::start(const std::string &address, int http_port, unsigned rate, std::string &error, bool hello_now) {
  limits_.total_rate = rate;
  limits_.total_burst = 2.0 * rate;
  newcomers_ = known_ = {limits_.total_burst / 2, g_get_monotonic_time()};
  if (inet_pton(AF_INET, address.c_str(), &address_) != 1) {
    error = "discovery needs an IPv4 listening address, not " + address;
    return false;
  }
  http_port_ = http_port;
  ifindex_ = address_.s_addr == htonl(INADDR_ANY) ? 0 : interface_of(address_);
  if (address_.s_addr != htonl(INADDR_ANY) && ifindex_ == 0) {
    error = "discovery: no interface has the address " + address;
    return false;
  }
  // On one address the group is joined on its interface; on 0.0.0.0 on
  // every interface that is up and carries multicast (those that come up
  // later are not joined), or where the kernel chooses when there is none.
  links_.clear();
  if (ifindex_ != 0)
    links_.push_back(Link{ifindex_, {address_}});
  else
    links_ = multicast_links();
  fd_.reset(socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  int one = 1;
  struct sockaddr_in any = {};
  any.sin_family = AF_INET;
  any.sin_port = htons(port);
  any.sin_addr.s_addr = htonl(INADDR_ANY);
  struct in_addr group_address = {};
  inet_pton(AF_INET, group, &group_address);
  unsigned char ttl = 1;
  int fd = fd_.get();
  bool ok = fd_.valid() && setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one) == 0 &&
            setsockopt(fd, IPPROTO_IP, IP_PKTINFO, &one, sizeof one) == 0 &&
            bind(fd, reinterpret_cast<struct sockaddr *>(&any), sizeof any) == 0 &&
            setsockopt(fd, IPPROTO_IP, IP_MULTICAST_TTL, &ttl, sizeof ttl) == 0;
  if (ok && links_.empty())
    ok = join(fd, group_address, 0);
  for (auto link = links_.begin(); ok && link != links_.end();) {
    if (join(fd, group_address, link->ifindex)) {
      ++link;
    } else if (ifindex_ == 0 && links_.size() > 1) {
      // One interface that refuses the group (it went down since it was
      // listed) does not keep the others from being served.
      link = links_.erase(link);
    } else {
      ok = false;
    }
  }
  int wake[2] = {-1, -1};
  ok = ok && pipe2(wake, O_CLOEXEC | O_NONBLOCK) == 0;
  if (!ok) {
    error = std::string("discovery cannot use UDP port 3702: ") + g_strerror(errno);
    fd_.reset();
    return false;
  }
  wake_read_.reset(wake[0]);
  wake_write_.reset(wake[1]);
  stopping_ = false;
  endpoint_ = endpoint_address();
  // Instance ids grow from one start of the daemon to the next.
  instance_ = static_cast<unsigned>(g_get_real_time() / G_USEC_PER_SEC);
  greeted_ = false;
  if (hello_now) {
    std::vector<std::string> scopes;
    unsigned version = 0;
    metadata(scopes, version);
    hello(scopes, version);
  }
  thread_ = std::thread(&Responder::run, this);
  core::MutexLock lock(running_mutex);
  running = this;
  return true;
}

void Responder::hello(const std::vector<std::string> &scopes, unsigned version) {
  greeted_ = true;
  send_multicast([&](const Link *link) {
    std::string xaddrs;
    for (const struct in_addr &a : link != nullptr ? link->addresses : std::vector<struct in_addr>{})
      xaddrs += (xaddrs.empty() ? "" : " ") + xaddr(a);
    return header("Hello", discovery_to, "") + "<s:Body><d:Hello><a:EndpointReference><a:Address>" + endpoint_ +
           "</a:Address></a:EndpointReference><d:Types>" + types_text + "</d:Types><d:Scopes>" + escape(join(scopes)) +
           "</d:Scopes>" + (xaddrs.empty() ? "" : "<d:XAddrs>" + escape(xaddrs) + "</d:XAddrs>") +
           "<d:MetadataVersion>" + std::to_string(version) + "</d:MetadataVersion></d:Hello></s:Body></s:Envelope>";
  });
}

void Responder::hello_again() {
  std::vector<std::string> scopes;
  unsigned version = 0;
  if (discoverable() && metadata(scopes, version))
    hello(scopes, version);
}

void Responder::wake() {
  char b = 0;
  // A full pipe already holds a wake-up that the thread has yet to read.
  if (write(wake_write_.get(), &b, 1) < 0 && errno != EAGAIN)
    g_warning("cannot wake the responder: %s", g_strerror(errno));
}

void announce() {
  core::MutexLock lock(running_mutex);
  if (running != nullptr)
    running->wake();
}

void Responder::stop() {
  if (!fd_.valid())
    return;
  {
    core::MutexLock lock(running_mutex);
    if (running == this)
      running = nullptr;
  }
  if (thread_.joinable()) {
    stopping_ = true;
    wake();
    thread_.join();
  }
  send_multicast([this](const Link *) {
    return header("Bye", discovery_to, "") + "<s:Body><d:Bye><a:EndpointReference><a:Address>" + endpoint_ +
           "</a:Address></a:EndpointReference></d:Bye></s:Body></s:Envelope>";
  });
  fd_.reset();
  wake_read_.reset();
  wake_write_.reset();
}

std::string Responder::xaddr(const struct in_addr &local) const {
  char text[INET_ADDRSTRLEN] = "";
  inet_ntop(AF_INET, &local, text, sizeof text);
  return "http://" + std::string(text) + ":" + std::to_string(http_port_) + kiv_util_device_xaddr_path();
}

std::string Responder::header(const char *action, const char *to, const std::string &relates_to) {
  std::string h = std::string("<?xml version=\"1.0\" encoding=\"UTF-8\"?><s:Envelope xmlns:s=\"") + ns_envelope +
                  "\" xmlns:a=\"" + ns_addressing + "\" xmlns:d=\"" + ns_discovery + "\" xmlns:dn=\"" + ns_network +
                  "\" xmlns:tds=\"" + ns_device + "\"><s:Header><a:MessageID>" + new_uuid() + "</a:MessageID>";
  if (!relates_to.empty())
    h += "<a:RelatesTo>" + escape(relates_to) + "</a:RelatesTo>";
  h += std::string("<a:To>") + to + "</a:To><a:Action>" + ns_discovery + "/" + action +
       "</a:Action><d:AppSequence InstanceId=\"" + std::to_string(instance_) + "\" MessageNumber=\"" +
       std::to_string(++message_number_) + "\"/></s:Header>";
  return h;
}

void Responder::send_multicast(const std::function<std::string(const Link *)> &message) {
  // Hello and Bye: a device that is not discoverable says neither.
  if (!discoverable())
    return;
  struct sockaddr_in to = {};
  to.sin_family = AF_INET;
  to.sin_port = htons(port);
  inet_pton(AF_INET, group, &to.sin_addr);
  auto send = [&](const Link *link) {
    std::string text = message(link);
    if (sendto(fd_.get(), text.data(), text.size(), 0, reinterpret_cast<struct sockaddr *>(&to), sizeof to) < 0)
      g_message("cannot send to %s: %s", group, g_strerror(errno));
  };
  if (links_.empty())
    send(nullptr);
  for (const Link &link : links_) {
    struct ip_mreqn out = {};
    out.imr_ifindex = link.ifindex;
    if (setsockopt(fd_.get(), IPPROTO_IP, IP_MULTICAST_IF, &out, sizeof out) != 0)
      g_message("cannot send on interface %d: %s", link.ifindex, g_strerror(errno));
    else
      send(&link);
  }
}

bool Responder::metadata(std::vector<std::string> &scopes, unsigned &version) {
  if (!scopes::current(scopes))
    return false;
  std::string text = join(scopes);
  core::MutexLock lock(metadata_mutex_);
  if (version_ == 0)
    version_ = instance_;
  else if (text != last_scopes_ || scopes::generation() != last_generation_)
    version_++;
  last_scopes_ = text;
  last_generation_ = scopes::generation();
  version = version_;
  return true;
}

namespace {

// Takes one answer from b, refilled at rate up to burst; false when empty.
bool take(Bucket &b, double burst, double rate, gint64 now) {
  b.tokens = std::min(burst, b.tokens + rate * static_cast<double>(now - b.last_us) / G_USEC_PER_SEC);
  b.last_us = now;
  if (b.tokens < 1)
    return false;
  b.tokens -= 1;
  return true;
}

} // namespace

bool Responder::source_allowed(const struct in_addr &source, bool &known) {
  gint64 now = g_get_monotonic_time();
  auto it = sources_.find(source.s_addr);
  known = it != sources_.end();
  if (known) {
    heard_.splice(heard_.begin(), heard_, it->second.heard);
  } else {
    // A bounded table: the source heard from longest ago makes room.
    if (sources_.size() >= limits_.sources) {
      sources_.erase(heard_.back());
      heard_.pop_back();
    }
    heard_.push_front(source.s_addr);
    it = sources_.emplace(source.s_addr, Source{{limits_.per_source_burst, now}, heard_.begin()}).first;
  }
  return take(it->second.bucket, limits_.per_source_burst, limits_.per_source_rate, now);
}

bool Responder::share_allowed(bool known) {
  gint64 now = g_get_monotonic_time();
  double burst = limits_.total_burst / 2, rate = limits_.total_rate / 2;
  // A source heard from before uses its kept half first.
  return (known && take(known_, burst, rate, now)) || take(newcomers_, burst, rate, now);
}

void Responder::run() {
  // One byte more than the largest datagram looked at, to see what is longer.
  std::vector<char> buf(max_datagram + 1);
  for (;;) {
    struct pollfd fds[2] = {{fd_.get(), POLLIN, 0}, {wake_read_.get(), POLLIN, 0}};
    if (poll(fds, 2, -1) < 0) {
      if (errno == EINTR)
        continue;
      g_warning("poll failed: %s", g_strerror(errno));
      return;
    }
    if (fds[1].revents != 0) {
      // A byte for each announce(): one Hello each, so that every change
      // is announced with the metadata that followed it.
      char owed[64];
      ssize_t n = 0;
      while (!stopping_ && (n = read(wake_read_.get(), owed, sizeof owed)) > 0)
        for (ssize_t i = 0; i < n && !stopping_; i++)
          hello_again();
      if (stopping_)
        return;
    }
    for (;;) {
      struct sockaddr_in from = {};
      char control[CMSG_SPACE(sizeof(struct in_pktinfo))];
      struct iovec iov = {buf.data(), buf.size()};
      struct msghdr msg = {};
      msg.msg_name = &from;
      msg.msg_namelen = sizeof from;
      msg.msg_iov = &iov;
      msg.msg_iovlen = 1;
      msg.msg_control = control;
      msg.msg_controllen = sizeof control;
      ssize_t n = recvmsg(fd_.get(), &msg, MSG_TRUNC);
      if (n < 0)
        break;
      // Cheap refusals first: too long, truncated, or without a Probe.
      if (static_cast<size_t>(n) > max_datagram || (msg.msg_flags & MSG_TRUNC) != 0 ||
          memmem(buf.data(), static_cast<size_t>(n), "Probe", 5) == nullptr)
        continue;
      const struct in_pktinfo *info = nullptr;
      for (struct cmsghdr *c = CMSG_FIRSTHDR(&msg); c != nullptr; c = CMSG_NXTHDR(&msg, c))
        if (c->cmsg_level == IPPROTO_IP && c->cmsg_type == IP_PKTINFO)
          info = reinterpret_cast<const struct in_pktinfo *>(CMSG_DATA(c));
      // Only what reached the interface the daemon serves on.
      if (info == nullptr || (ifindex_ != 0 && info->ipi_ifindex != ifindex_))
        continue;
      handle(buf.data(), static_cast<size_t>(n), from, ifindex_ != 0 ? address_ : info->ipi_spec_dst);
    }
  }
}

void Responder::handle(const char *data, size_t len, const struct sockaddr_in &from, const struct in_addr &local) {
  // No answers before the first Hello (the services are not registered
  // yet) or when not discoverable, nor to a multicast, broadcast or
  // unspecified source, or to port 0.
  in_addr_t src = ntohl(from.sin_addr.s_addr);
  if (!greeted_ || !discoverable() || from.sin_port == 0 || IN_MULTICAST(src) || src == INADDR_BROADCAST ||
      src == INADDR_ANY)
    return;
  // The source's budget first: a flood from one source costs no parsing.
  bool known = false;
  if (!source_allowed(from.sin_addr, known))
    return;
  Probe probe;
  if (!parse_probe(data, len, probe) || !probe.types_ok)
    return;
  // The budget of all is spent before the camera is asked for the scopes,
  // so that a flood of probes does not become a flood of parameter reads.
  if (!share_allowed(known))
    return;
  std::vector<std::string> scopes;
  unsigned version = 0;
  if (!metadata(scopes, version) || !scopes_match(probe, scopes))
    return;
  std::string answer = header("ProbeMatches", anonymous, probe.message_id) +
                       "<s:Body><d:ProbeMatches><d:ProbeMatch><a:EndpointReference><a:Address>" + endpoint_ +
                       "</a:Address></a:EndpointReference><d:Types>" + types_text + "</d:Types><d:Scopes>" +
                       escape(join(scopes)) + "</d:Scopes><d:XAddrs>" + escape(xaddr(local)) +
                       "</d:XAddrs><d:MetadataVersion>" + std::to_string(version) +
                       "</d:MetadataVersion></d:ProbeMatch></d:ProbeMatches></s:Body></s:Envelope>";
  sendto(fd_.get(), answer.data(), answer.size(), 0, reinterpret_cast<const struct sockaddr *>(&from), sizeof from);
}

} // namespace kivd::discovery
