// SPDX-License-Identifier: LGPL-2.1-or-later
// Load generator for the daemon and its floor: closed-loop clients on
// kept-alive connections (each sends its next request when the answer to the
// last is in), spread over a few threads with epoll.
//
//   bench-daemon-load capture URL FILE
//       writes the whole HTTP answer to one GetSystemDateAndTime to FILE
//   bench-daemon-load same URL URL
//       fails unless the two answers to GetSystemDateAndTime are the same
//       bytes but for the date and time values
//   bench-daemon-load compare SECONDS ROUNDS CONNS,... NAME=URL[@PID] ...
//       GetSystemDateAndTime; for each connection count, ROUNDS rounds in
//       which every target runs SECONDS in turn (interleaved); then a table
//       of medians, p50/p99 latencies, resident memory, server CPU time per
//       request and the ratio of each target to the first (and, with three
//       targets or more, to the second)
//   bench-daemon-load reads SECONDS ROUNDS CONNS,... USER PASSWORD URL[@PID]
//       authenticated reads of the camera model (GetProfiles,
//       GetVideoEncoderConfiguration, GetImagingSettings,
//       GetDeviceInformation) beside GetSystemDateAndTime with the same
//       authentication, interleaved; a table of medians and their ratio.
//       reads: a UsernameToken with a fresh nonce per request (one user's
//       replay cache holds 131,072 tokens; faster than that a second, the
//       rest are refused); reads-digest: HTTP Digest, a nonce per
//       connection
//   bench-daemon-load auth SECONDS CONNS USER PASSWORD URL[@PID]
//       authenticated GetDeviceInformation, a fresh nonce per request;
//       requests/s, refusals and resident memory every 30 s
#include <arpa/inet.h>
#include <glib.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <thread>
#include <vector>

namespace {

// One server to measure. An empty pid means that memory and CPU time are not known for it:
// resident_kib then gives -1 and cpu_us 0.
struct Target {
  std::string name;
  int port = 0;
  std::string path = "/onvif/device_service";
  std::string pid;
};

// A target on the command line: [NAME=]http://127.0.0.1:PORT[/PATH][@PID].
Target parse_target(const std::string &arg) {
  Target t;
  std::string url = arg;
  size_t eq = arg.find('=');
  // An argument that begins with http has no name; an equals sign in it belongs to the URL.
  if (eq != std::string::npos && arg.compare(0, 4, "http") != 0) {
    t.name = arg.substr(0, eq);
    url = arg.substr(eq + 1);
  }
  // The PID is cut off before the path is taken, or it would become part of the path.
  size_t at = url.find('@');
  if (at != std::string::npos) {
    t.pid = url.substr(at + 1);
    url = url.substr(0, at);
  }
  if (sscanf(url.c_str(), "http://127.0.0.1:%d", &t.port) != 1) {
    fprintf(stderr, "only loopback URLs: %s\n", url.c_str());
    exit(2);
  }
  size_t slash = url.find('/', 7);
  if (slash != std::string::npos)
    t.path = url.substr(slash);
  if (t.name.empty())
    t.name = "target";
  return t;
}

// Returns KiB, or -1 without a PID, when the process is gone or when the VmRSS line is missing.
long resident_kib(const std::string &pid) {
  if (pid.empty())
    return -1;
  std::ifstream status("/proc/" + pid + "/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("VmRSS:", 0) == 0)
      return std::atol(line.c_str() + 6);
  return -1;
}

// CPU time the process has used, in microseconds (user and system).
double cpu_us(const std::string &pid) {
  if (pid.empty())
    return 0;
  g_autofree gchar *contents = nullptr;
  if (!g_file_get_contents(("/proc/" + pid + "/stat").c_str(), &contents, nullptr, nullptr))
    return 0;
  const std::string text(contents);
  // The process name stands in parentheses and may itself hold spaces or parentheses, so the
  // fields are counted from the last closing one.
  size_t paren = text.rfind(')');
  if (paren == std::string::npos)
    return 0;
  // Skipping the parenthesis and the space makes fields[0] the process state, the third field of
  // the line. User and system time, the 14th and 15th, are therefore fields[11] and fields[12].
  g_auto(GStrv) fields = g_strsplit(text.c_str() + paren + 2, " ", 0);
  if (g_strv_length(fields) < 13)
    return 0;
  double ticks = g_ascii_strtod(fields[11], nullptr) + g_ascii_strtod(fields[12], nullptr);
  // Converts clock ticks to microseconds: at 100 ticks a second, 150 ticks are 1,500,000.
  return ticks * 1e6 / static_cast<double>(sysconf(_SC_CLK_TCK));
}

constexpr const char envelope_head[] =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?><s:Envelope xmlns:s=\"http://www.w3.org/2003/05/soap-envelope\" "
    "xmlns:tds=\"http://www.onvif.org/ver10/device/wsdl\">";

// Set by main in auth mode before the worker threads start, and only read after that.
std::string user, password;

// Called from several worker threads at once; it works on locals and only reads user and password.
// The hash covers the raw nonce, the created text and the password in that order, and the header
// must carry the same nonce and created text for the server to reach the same digest.
std::string token() {
  guint8 nonce[16];
  for (auto &b : nonce)
    b = static_cast<guint8>(g_random_int_range(0, 256));
  g_autoptr(GDateTime) now = g_date_time_new_now_utc();
  g_autofree gchar *created = g_date_time_format(now, "%Y-%m-%dT%H:%M:%S.%fZ");
  g_autoptr(GChecksum) sha1 = g_checksum_new(G_CHECKSUM_SHA1);
  g_checksum_update(sha1, nonce, sizeof nonce);
  g_checksum_update(sha1, reinterpret_cast<const guchar *>(created), static_cast<gssize>(strlen(created)));
  g_checksum_update(sha1, reinterpret_cast<const guchar *>(password.data()), static_cast<gssize>(password.size()));
  guint8 digest[20];
  gsize len = sizeof digest;
  g_checksum_get_digest(sha1, digest, &len);
  g_autofree gchar *digest64 = g_base64_encode(digest, len);
  g_autofree gchar *nonce64 = g_base64_encode(nonce, sizeof nonce);
  return std::string("<s:Header><wsse:Security xmlns:wsse=\"http://docs.oasis-open.org/wss/2004/01/"
                     "oasis-200401-wss-wssecurity-secext-1.0.xsd\" xmlns:wsu=\"http://docs.oasis-open.org/wss/"
                     "2004/01/oasis-200401-wss-wssecurity-utility-1.0.xsd\"><wsse:UsernameToken><wsse:Username>") +
         user +
         "</wsse:Username><wsse:Password Type=\"http://docs.oasis-open.org/wss/2004/01/"
         "oasis-200401-wss-username-token-profile-1.0#PasswordDigest\">" +
         digest64 + "</wsse:Password><wsse:Nonce>" + nonce64 + "</wsse:Nonce><wsu:Created>" + created +
         "</wsu:Created></wsse:UsernameToken></wsse:Security></s:Header>";
}

// A request of the device service's operation, or of element (a whole body
// element with its namespace) at path.
std::string request(const Target &t, const std::string &header, const char *operation, const char *element = nullptr,
                    const char *path = nullptr, const std::string &http_fields = "") {
  std::string body = std::string(envelope_head) + header + "<s:Body>" +
                     (element != nullptr ? std::string(element) : std::string("<tds:") + operation + "/>") +
                     "</s:Body></s:Envelope>";
  return "POST " + (path != nullptr ? std::string(path) : t.path) +
         " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(t.port) +
         "\r\nContent-Type: application/soap+xml; charset=utf-8\r\n" + http_fields +
         "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

// HTTP Digest (RFC 7616, SHA-256 and qop=auth) as a client keeps it on one
// connection: the nonce of one challenge, its count raised for every
// request.
struct Digest {
  std::string realm, nonce, opaque;
  unsigned count = 0;
};

std::string sha256_hex(const std::string &s) {
  g_autofree gchar *h = g_compute_checksum_for_string(G_CHECKSUM_SHA256, s.c_str(), static_cast<gssize>(s.size()));
  return h;
}

// A parameter of the SHA-256 challenge in an answer's header, "" when none.
std::string challenge_value(const std::string &head, const char *key) {
  size_t at = head.find("algorithm=SHA-256");
  size_t line = at == std::string::npos ? std::string::npos : head.rfind("WWW-Authenticate:", at);
  if (line == std::string::npos)
    return "";
  size_t end = head.find("\r\n", line);
  std::string c = head.substr(line, end - line);
  std::string k = std::string(key) + "=\"";
  size_t from = c.find(k);
  if (from == std::string::npos)
    return "";
  from += k.size();
  return c.substr(from, c.find('"', from) - from);
}

// The Authorization field of the next request to path.
std::string authorization(Digest &d, const std::string &path) {
  char nc[9];
  g_snprintf(nc, sizeof nc, "%08x", ++d.count);
  g_autofree gchar *cnonce = g_strdup_printf("%08x%08x", g_random_int(), g_random_int());
  std::string ha1 = sha256_hex(user + ":" + d.realm + ":" + password);
  std::string ha2 = sha256_hex("POST:" + path);
  std::string response = sha256_hex(ha1 + ":" + d.nonce + ":" + nc + ":" + cnonce + ":auth:" + ha2);
  return "Authorization: Digest username=\"" + user + "\", realm=\"" + d.realm + "\", nonce=\"" + d.nonce +
         "\", uri=\"" + path + "\", algorithm=SHA-256, qop=auth, nc=" + nc + ", cnonce=\"" + cnonce +
         "\", response=\"" + response + "\", opaque=\"" + d.opaque + "\"\r\n";
}

// Returns a connected blocking socket, which the caller must close, or -1 with nothing left open.
int connect_to(const Target &t) {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in sa = {};
  sa.sin_family = AF_INET;
  sa.sin_port = htons(static_cast<uint16_t>(t.port));
  inet_pton(AF_INET, "127.0.0.1", &sa.sin_addr);
  int one = 1;
  // Keeps small requests from being held back for an acknowledgement, which would show up as
  // latency.
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  if (connect(fd, reinterpret_cast<sockaddr *>(&sa), sizeof sa) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

// Where one HTTP answer ends in buf (0: not yet), its status and whether
// the server closes after it.
size_t answer_end(const std::string &buf, int &status, bool &closing) {
  // With the blank line at offset 120 and a Content-Length of 500, the answer ends at 120 + 4 +
  // 500 = 624, and the result stays 0 until buf holds that many bytes. status and closing are set
  // as soon as the head is complete, so they are meaningful only together with a non-zero result.
  size_t end = buf.find("\r\n\r\n");
  if (end == std::string::npos)
    return 0;
  status = std::atoi(buf.c_str() + 9);
  // Header names are case-insensitive, so the search runs on a lower-case copy of the head; the
  // body can't produce a false match there.
  std::string head = buf.substr(0, end);
  for (char &c : head)
    c = g_ascii_tolower(c);
  size_t cl = head.find("content-length:");
  // Without a Content-Length the answer is taken to end at the blank line.
  size_t length = cl == std::string::npos ? 0 : std::strtoul(head.c_str() + cl + 15, nullptr, 10);
  closing = head.find("connection: close") != std::string::npos;
  if (buf.size() < end + 4 + length)
    return 0;
  return end + 4 + length;
}

// The tally of one worker thread, and also the sum over all of them. Refused answers are included
// in requests and in the latencies; errors are not.
struct Result {
  long requests = 0;
  long refused = 0; // answers other than 200
  long errors = 0;  // connections lost
  std::vector<uint32_t> latencies_us;
};

// An operation the daemon serves, as the reads bench sends it.
struct Operation {
  const char *name, *path, *element;
};

// Runs conns closed-loop clients against t for seconds: GetSystemDateAndTime,
// or with auth an authenticated GetDeviceInformation (or op), with a fresh
// UsernameToken per request, or with digest HTTP Digest (a nonce per
// connection, its count raised per request; the first challenge and a
// stale nonce's are not counted).
Result drive(const Target &t, int conns, double seconds, bool auth, std::atomic<long> *progress = nullptr,
             std::atomic<long> *refusals = nullptr, const Operation *op = nullptr, bool digest = false) {
  int threads = std::min(conns, 6);
  std::vector<Result> results(static_cast<size_t>(threads));
  std::atomic<bool> stop{false};
  std::vector<std::thread> pool;
  const std::string fixed = request(t, "", "GetSystemDateAndTime");
  for (int ti = 0; ti < threads; ti++) {
    int mine = conns / threads + (ti < conns % threads ? 1 : 0);
    pool.emplace_back([&, ti, mine] {
      Result &r = results[static_cast<size_t>(ti)];
      r.latencies_us.reserve(1 << 20);
      struct Conn {
        int fd = -1;
        std::string req, buf;
        gint64 started = 0;
        Digest digest;
      };
      std::vector<Conn> cs(static_cast<size_t>(mine));
      int ep = epoll_create1(0);
      auto send_next = [&](size_t i) -> bool {
        Conn &c = cs[i];
        if (c.fd < 0) {
          c.fd = connect_to(t);
          if (c.fd < 0)
            return false;
          struct epoll_event ev = {};
          ev.events = EPOLLIN;
          ev.data.u64 = i;
          epoll_ctl(ep, EPOLL_CTL_ADD, c.fd, &ev);
          c.buf.clear();
        }
        if (digest && op != nullptr)
          c.req = request(t, "", op->name, op->element, op->path,
                          c.digest.nonce.empty() ? std::string() : authorization(c.digest, op->path));
        else if (auth)
          c.req = op != nullptr ? request(t, token(), op->name, op->element, op->path)
                                : request(t, token(), "GetDeviceInformation");
        const std::string &req = auth || digest ? c.req : fixed;
        c.started = g_get_monotonic_time();
        for (size_t off = 0; off < req.size();) {
          ssize_t n = send(c.fd, req.data() + off, req.size() - off, MSG_NOSIGNAL);
          if (n <= 0)
            return false;
          off += static_cast<size_t>(n);
        }
        return true;
      };
      auto reset = [&](size_t i) {
        close(cs[i].fd);
        cs[i].fd = -1;
      };
      for (size_t i = 0; i < cs.size(); i++)
        if (!send_next(i))
          r.errors++;
      std::vector<struct epoll_event> evs(64);
      char tmp[65536];
      while (!stop) {
        int n = epoll_wait(ep, evs.data(), static_cast<int>(evs.size()), 100);
        for (int k = 0; k < n; k++) {
          size_t i = evs[k].data.u64;
          Conn &c = cs[i];
          ssize_t got = recv(c.fd, tmp, sizeof tmp, 0);
          if (got <= 0) {
            // Closed by the server between answers (keep-alive limit): again.
            reset(i);
            if (!send_next(i))
              r.errors++;
            continue;
          }
          c.buf.append(tmp, static_cast<size_t>(got));
          int status = 0;
          bool closing = false;
          size_t end = answer_end(c.buf, status, closing);
          if (end == 0)
            continue;
          std::string head = c.buf.substr(0, c.buf.find("\r\n\r\n"));
          if (digest && status == 401 && (c.digest.nonce.empty() || head.find("stale=true") != std::string::npos) &&
              !challenge_value(head, "nonce").empty()) {
            // A challenge to answer, not a refusal.
            c.digest = Digest{challenge_value(head, "realm"), challenge_value(head, "nonce"),
                              challenge_value(head, "opaque"), 0};
            c.buf.erase(0, end);
            if (closing)
              reset(i);
            if (!send_next(i))
              r.errors++;
            continue;
          }
          gint64 now = g_get_monotonic_time();
          r.latencies_us.push_back(static_cast<uint32_t>(now - c.started));
          r.requests++;
          if (status != 200) {
            r.refused++;
            if (refusals != nullptr)
              (*refusals)++;
          }
          if (progress != nullptr)
            (*progress)++;
          c.buf.erase(0, end);
          if (closing)
            reset(i);
          if (!stop && !send_next(i)) {
            r.errors++;
            reset(i);
            send_next(i);
          }
        }
      }
      for (Conn &c : cs)
        if (c.fd >= 0)
          close(c.fd);
      close(ep);
    });
  }
  g_usleep(static_cast<gulong>(seconds * G_USEC_PER_SEC));
  stop = true;
  for (std::thread &th : pool)
    th.join();
  Result all;
  for (Result &r : results) {
    all.requests += r.requests;
    all.refused += r.refused;
    all.errors += r.errors;
    all.latencies_us.insert(all.latencies_us.end(), r.latencies_us.begin(), r.latencies_us.end());
  }
  return all;
}

// Picks the element at rank p * (n - 1), rounded down: for 100 values and p = 0.99 that is 98.01,
// so index 98. nth_element avoids a full sort but reorders v, so callers must not rely on its
// order afterwards.
uint32_t percentile(std::vector<uint32_t> &v, double p) {
  if (v.empty())
    return 0;
  size_t k = static_cast<size_t>(p * static_cast<double>(v.size() - 1));
  std::nth_element(v.begin(), v.begin() + static_cast<long>(k), v.end());
  return v[k];
}

// One whole HTTP answer to GetSystemDateAndTime; empty on failure.
std::string fetch(const std::string &url) {
  Target t = parse_target(url);
  int fd = connect_to(t);
  if (fd < 0)
    return {};
  std::string req = request(t, "", "GetSystemDateAndTime");
  // The request must go out in a single send; a partial one is treated as a failure.
  if (send(fd, req.data(), req.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(req.size())) {
    close(fd);
    return {};
  }
  std::string buf;
  char tmp[65536];
  int status = 0;
  bool closing = false;
  size_t end = 0;
  // The end is found from the head and its length, not from a close, because the server may keep
  // the connection open.
  while ((end = answer_end(buf, status, closing)) == 0) {
    ssize_t n = recv(fd, tmp, sizeof tmp, 0);
    if (n <= 0) {
      close(fd);
      return {};
    }
    buf.append(tmp, static_cast<size_t>(n));
  }
  close(fd);
  return status == 200 ? buf.substr(0, end) : std::string();
}

// The file gets the status line and headers as well as the body, in binary mode so that the CRLFs
// stay as received. Nothing is written if there was no 200 answer.
int capture(const std::string &url, const char *file) {
  std::string answer = fetch(url);
  if (answer.empty())
    return 1;
  std::ofstream(file, std::ios::binary) << answer;
  return 0;
}

// The answer with the values that depend on the moment (the digits of the
// date and time fields, and the Content-Length that their number of digits
// changes) replaced by '#'.
std::string timeless(const std::string &answer) {
  std::string s = answer;
  for (const char *field : {"Hour", "Minute", "Second", "Year", "Month", "Day"}) {
    std::string open = std::string("<tt:") + field + ">";
    // An hour of 9 and an hour of 12 both become "#". The search goes on one byte after the last
    // match, so each occurrence is handled, in UTC and local time alike.
    for (size_t at = s.find(open); at != std::string::npos; at = s.find(open, at + 1)) {
      size_t from = at + open.size(), to = s.find('<', from);
      if (to != std::string::npos && to > from)
        s.replace(from, to - from, "#");
    }
  }
  size_t cl = s.find("Content-Length: ");
  if (cl != std::string::npos) {
    size_t from = cl + 16, to = s.find('\r', from);
    s.replace(from, to - from, "#");
  }
  return s;
}

// Returns 0 when the masked answers match, and 1 when they differ or one of the servers gave no
// answer.
int same(const std::string &a, const std::string &b) {
  std::string x = fetch(a), y = fetch(b);
  if (x.empty() || y.empty()) {
    fprintf(stderr, "no answer from %s\n", x.empty() ? a.c_str() : b.c_str());
    return 1;
  }
  std::string tx = timeless(x), ty = timeless(y);
  if (tx != ty) {
    // The reported offset counts in the masked text, so it can differ from the offset in the raw
    // answer.
    size_t i = 0;
    while (i < tx.size() && i < ty.size() && tx[i] == ty[i])
      i++;
    fprintf(stderr, "the answers differ from byte %zu:\n%s\n---\n%s\n", i, tx.substr(i, 200).c_str(),
            ty.substr(i, 200).c_str());
    return 1;
  }
  printf("the answers are the same %zu bytes but for the date and time values\n", x.size());
  return 0;
}

// "1,16,64" as numbers.
std::vector<int> connection_counts(const std::string &counts) {
  std::vector<int> conns;
  g_auto(GStrv) parts = g_strsplit(counts.c_str(), ",", 0);
  for (gchar **q = parts; *q != nullptr; q++)
    conns.push_back(atoi(*q));
  return conns;
}

int compare(double seconds, int rounds, const std::string &counts, const std::vector<Target> &targets) {
  std::vector<int> conns = connection_counts(counts);
  struct Row {
    std::vector<double> rps;
    std::vector<uint32_t> lat;
    long refused = 0, errors = 0;
    long rss = -1;
    double cpu = 0; // server CPU microseconds, all rounds
    long requests = 0;
  };
  std::map<std::pair<int, size_t>, Row> rows;
  printf("%-6s %-8s %5s %12s %9s %9s\n", "conns", "target", "round", "requests/s", "p50 us", "p99 us");
  for (int n : conns)
    for (int round = 1; round <= rounds; round++)
      for (size_t i = 0; i < targets.size(); i++) {
        // Interleaved: the targets take turns within each round.
        size_t ti = (round % 2 == 0) ? targets.size() - 1 - i : i;
        double cpu_before = cpu_us(targets[ti].pid);
        Result r = drive(targets[ti], n, seconds, false);
        Row &row = rows[{n, ti}];
        row.cpu += cpu_us(targets[ti].pid) - cpu_before;
        row.requests += r.requests;
        double rps = static_cast<double>(r.requests) / seconds;
        row.rps.push_back(rps);
        row.refused += r.refused;
        row.errors += r.errors;
        std::vector<uint32_t> copy = r.latencies_us;
        printf("%-6d %-8s %5d %12.0f %9u %9u\n", n, targets[ti].name.c_str(), round, rps, percentile(copy, 0.5),
               percentile(copy, 0.99));
        fflush(stdout);
        row.lat.insert(row.lat.end(), r.latencies_us.begin(), r.latencies_us.end());
        row.rss = resident_kib(targets[ti].pid);
      }
  printf("\nmedian over %d rounds of %.0f s\n", rounds, seconds);
  printf("%-6s %-8s %12s %9s %9s %10s %8s %8s %8s %8s\n", "conns", "target", "requests/s", "p50 us", "p99 us",
         "RSS KiB", "non-200", "CPU us", "ratio", targets.size() > 2 ? "ratio2" : "");
  bool clean = true;
  for (int n : conns) {
    double base = 0, second = 0;
    for (size_t ti = 0; ti < targets.size(); ti++) {
      Row &row = rows[{n, ti}];
      std::sort(row.rps.begin(), row.rps.end());
      double med = row.rps[row.rps.size() / 2];
      if (ti == 0)
        base = med;
      if (ti == 1)
        second = med;
      printf("%-6d %-8s %12.0f %9u %9u %10ld %8ld %8.1f %8.2f", n, targets[ti].name.c_str(), med,
             percentile(row.lat, 0.5), percentile(row.lat, 0.99), row.rss, row.refused + row.errors,
             row.requests > 0 ? row.cpu / static_cast<double>(row.requests) : 0.0, base > 0 ? med / base : 0.0);
      if (targets.size() > 2 && ti >= 1)
        printf(" %8.2f", second > 0 ? med / second : 0.0);
      printf("\n");
      clean = clean && row.refused + row.errors == 0;
    }
  }
  return clean ? 0 : 1;
}

int authenticated(double seconds, int conns, const Target &t) {
  // Updated by the workers while the reporter thread reads them, as the tallies in drive are not
  // available until it returns.
  std::atomic<long> progress{0}, refusals{0};
  std::atomic<bool> done{false};
  long rss_start = resident_kib(t.pid);
  printf("authenticated GetDeviceInformation, fresh nonce per request, %d connections, %.0f s; RSS at start %ld KiB\n",
         conns, seconds, rss_start);
  std::thread reporter([&] {
    gint64 start = g_get_monotonic_time();
    long last = 0;
    while (!done) {
      // Waits 300 times 0.1 s, that is 30 s, in short steps so that the thread sees done soon
      // after the load ends.
      for (int i = 0; i < 300 && !done; i++)
        g_usleep(100000);
      long now = progress.load();
      printf("  %5.0f s: %8.0f requests/s, %ld refused so far, RSS %ld KiB\n",
             static_cast<double>(g_get_monotonic_time() - start) / G_USEC_PER_SEC,
             static_cast<double>(now - last) / 30.0, refusals.load(), resident_kib(t.pid));
      fflush(stdout);
      last = now;
    }
  });
  Result r = drive(t, conns, seconds, true, &progress, &refusals);
  // Must come before the join, or the reporter would never leave its loop.
  done = true;
  reporter.join();
  printf("total %ld requests (%.0f/s), %ld refused, %ld connection errors; p50 %u us, p99 %u us; RSS %ld -> %ld KiB\n",
         r.requests, static_cast<double>(r.requests) / seconds, r.refused, r.errors, percentile(r.latencies_us, 0.5),
         percentile(r.latencies_us, 0.99), rss_start, resident_kib(t.pid));
  return r.refused + r.errors == 0 ? 0 : 1;
}

// The reads the camera model serves, beside the device's time, each with a
// fresh UsernameToken per request.
constexpr Operation reads_table[] = {
    {"GetSystemDateAndTime", "/onvif/device_service", "<tds:GetSystemDateAndTime/>"},
    {"GetProfiles", "/onvif/services", "<trt:GetProfiles xmlns:trt=\"http://www.onvif.org/ver10/media/wsdl\"/>"},
    {"GetVideoEncoderConfiguration", "/onvif/services",
     "<trt:GetVideoEncoderConfiguration xmlns:trt=\"http://www.onvif.org/ver10/media/wsdl\"><trt:ConfigurationToken>"
     "VideoEncoder_1</trt:ConfigurationToken></trt:GetVideoEncoderConfiguration>"},
    {"GetImagingSettings", "/onvif/services",
     "<timg:GetImagingSettings xmlns:timg=\"http://www.onvif.org/ver20/imaging/wsdl\"><timg:VideoSourceToken>0"
     "</timg:VideoSourceToken></timg:GetImagingSettings>"},
    {"GetDeviceInformation", "/onvif/device_service", "<tds:GetDeviceInformation/>"},
};

int reads(double seconds, int rounds, const std::string &counts, const Target &t, bool digest) {
  std::vector<int> conns = connection_counts(counts);
  struct Row {
    std::vector<double> rps;
    std::vector<uint32_t> lat;
    long failed = 0, requests = 0;
    double cpu = 0;
  };
  std::map<std::pair<int, size_t>, Row> rows;
  const size_t n_ops = std::size(reads_table);
  for (int n : conns)
    for (int round = 1; round <= rounds; round++)
      for (size_t i = 0; i < n_ops; i++) {
        size_t oi = (round % 2 == 0) ? n_ops - 1 - i : i;
        double cpu_before = cpu_us(t.pid);
        Result r = drive(t, n, seconds, !digest, nullptr, nullptr, &reads_table[oi], digest);
        Row &row = rows[{n, oi}];
        row.cpu += cpu_us(t.pid) - cpu_before;
        row.requests += r.requests;
        row.rps.push_back(static_cast<double>(r.requests) / seconds);
        row.failed += r.refused + r.errors;
        row.lat.insert(row.lat.end(), r.latencies_us.begin(), r.latencies_us.end());
      }
  printf("authenticated reads (%s); median over %d rounds of %.0f s\n",
         digest ? "HTTP Digest, SHA-256, a nonce per connection" : "UsernameToken, a fresh nonce per request", rounds,
         seconds);
  printf(
      "| conns | operation | requests/s | ratio | daemon CPU us/req | p50 / p99 us | non-200 |\n|---|---|---|---|---|---|---|\n");
  bool clean = true;
  for (int n : conns) {
    double base = 0;
    for (size_t oi = 0; oi < n_ops; oi++) {
      Row &row = rows[{n, oi}];
      std::sort(row.rps.begin(), row.rps.end());
      double med = row.rps[row.rps.size() / 2];
      if (oi == 0)
        base = med;
      printf("| %d | %s | %.0f | %.2f | %.1f | %u / %u | %ld |\n", n, reads_table[oi].name, med,
             base > 0 ? med / base : 0.0, row.requests > 0 ? row.cpu / static_cast<double>(row.requests) : 0.0,
             percentile(row.lat, 0.5), percentile(row.lat, 0.99), row.failed);
      clean = clean && row.failed == 0;
    }
  }
  return clean ? 0 : 1;
}

} // namespace

int main(int argc, char **argv) {
  std::string mode = argc > 1 ? argv[1] : "";
  if (mode == "capture" && argc == 4)
    return capture(argv[2], argv[3]);
  if (mode == "same" && argc == 4)
    return same(argv[2], argv[3]);
  if (mode == "compare" && argc >= 6) {
    std::vector<Target> targets;
    for (int i = 5; i < argc; i++)
      targets.push_back(parse_target(argv[i]));
    return compare(atof(argv[2]), atoi(argv[3]), argv[4], targets);
  }
  if ((mode == "reads" || mode == "reads-digest") && argc == 8) {
    user = argv[5];
    password = argv[6];
    return reads(atof(argv[2]), atoi(argv[3]), argv[4], parse_target(argv[7]), mode == "reads-digest");
  }
  if (mode == "auth" && argc == 7) {
    user = argv[4];
    password = argv[5];
    return authenticated(atof(argv[2]), atoi(argv[3]), parse_target(argv[6]));
  }
  fprintf(stderr, "usage: bench-daemon-load capture URL FILE\n"
                  "       bench-daemon-load same URL URL\n"
                  "       bench-daemon-load compare SECONDS ROUNDS CONNS,... NAME=URL[@PID] ...\n"
                  "       bench-daemon-load reads|reads-digest SECONDS ROUNDS CONNS,... USER PASSWORD URL[@PID]\n"
                  "       bench-daemon-load auth SECONDS CONNS USER PASSWORD URL[@PID]\n");
  return 2;
}
