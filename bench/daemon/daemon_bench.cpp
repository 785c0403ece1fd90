// Requests per second of the ONVIF daemon on loopback, over keep-alive
// HTTP connections: GetSystemDateAndTime (open) and an authenticated
// GetDeviceInformation (a fresh UsernameToken per request), with 1 and 16
// concurrent clients; the daemon's resident memory before and after.
//
// Needs a running daemon; bench/daemon/run starts one with the demo and
// passes KIV_BENCH_URL, KIV_BENCH_USER, KIV_BENCH_PASSWORD, KIV_BENCH_PID.
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <glib.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>

namespace {

// main fills in port, path, user and password before it runs the benchmarks. The benchmark threads
// then only read them, so they need no lock.
std::string host = "127.0.0.1";
int port = 0;
std::string path = "/onvif/device_service";
std::string user, password;
// Shared by the threads of a benchmark run, hence atomic. A request that succeeds on its retry is
// not counted, and any other total than zero makes main return 1.
std::atomic<long> failures{0};

constexpr const char envelope_head[] =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?><s:Envelope xmlns:s=\"http://www.w3.org/2003/05/soap-envelope\" "
    "xmlns:tds=\"http://www.onvif.org/ver10/device/wsdl\">";

// Builds the security header with PasswordDigest = Base64(SHA-1(nonce + created + password)). The
// digest takes the raw nonce bytes while the header carries them in Base64, and the created text
// must be the same string in both places, or the server computes another digest.
std::string token() {
  guint8 nonce[16];
  // The upper bound of g_random_int_range is exclusive, so this draws 0 to 255.
  for (auto &b : nonce)
    b = static_cast<guint8>(g_random_int_range(0, 256));
  g_autoptr(GDateTime) now = g_date_time_new_now_utc();
  g_autofree gchar *created = g_date_time_format(now, "%Y-%m-%dT%H:%M:%S.%fZ");
  g_autoptr(GChecksum) sha1 = g_checksum_new(G_CHECKSUM_SHA1);
  g_checksum_update(sha1, nonce, sizeof nonce);
  g_checksum_update(sha1, reinterpret_cast<const guchar *>(created), strlen(created));
  g_checksum_update(sha1, reinterpret_cast<const guchar *>(password.data()), password.size());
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

// The header may be empty, which gives an unauthenticated request. Content-Length is the byte size
// of the body, so the body must be complete before the HTTP head is put together.
std::string request(const std::string &header, const char *operation) {
  std::string body = std::string(envelope_head) + header + "<s:Body><tds:" + operation + "/></s:Body></s:Envelope>";
  return "POST " + path + " HTTP/1.1\r\nHost: " + host + ":" + std::to_string(port) +
         "\r\nContent-Type: application/soap+xml; charset=utf-8\r\nContent-Length: " + std::to_string(body.size()) +
         "\r\n\r\n" + body;
}

// One kept-alive connection.
class Connection {
public:
  Connection() { open(); }
  ~Connection() {
    if (fd_ >= 0)
      close(fd_);
  }
  // Sends one request and reads its answer; true for HTTP 200.
  bool exchange(const std::string &req) {
    // A kept-alive connection that the daemon has closed (it ends each one
    // after a number of requests) is retried once on a new connection, as
    // HTTP clients do.
    bool reused = fd_ >= 0;
    // No socket is open here if the constructor's connect failed or the last answer announced a
    // close; reused is then false, so a failure below is final.
    if (fd_ < 0 && !open())
      return false;
    // After a failure the socket may hold half an answer, so it is dropped rather than used again.
    // The recursive call finds fd_ at -1 and so has reused false, which limits the retry to one.
    if (!send_all(req) || !read_answer()) {
      close(fd_);
      fd_ = -1;
      if (reused)
        return exchange(req);
      return false;
    }
    return status_ == 200;
  }

private:
  // Leaves fd_ either connected or at -1, the value by which exchange and the destructor tell
  // whether there is a socket to use or close.
  bool open() {
    fd_ = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in sa = {};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(static_cast<uint16_t>(port));
    inet_pton(AF_INET, host.c_str(), &sa.sin_addr);
    int one = 1;
    // Sends small segments at once instead of holding them back for an acknowledgement, a delay
    // that would distort the timings.
    setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    if (connect(fd_, reinterpret_cast<sockaddr *>(&sa), sizeof sa) != 0) {
      close(fd_);
      fd_ = -1;
      return false;
    }
    // Bytes left from an earlier connection would otherwise be read as the start of the next
    // answer.
    buf_.clear();
    return true;
  }
  bool send_all(const std::string &s) {
    for (size_t off = 0; off < s.size();) {
      // send may take only part of the data, so the loop goes on from off. MSG_NOSIGNAL turns a
      // write to a closed connection into an error return; without it SIGPIPE would end the whole
      // benchmark.
      ssize_t n = send(fd_, s.data() + off, s.size() - off, MSG_NOSIGNAL);
      if (n <= 0)
        return false;
      off += static_cast<size_t>(n);
    }
    return true;
  }
  // Appends whatever has arrived to buf_. Both an orderly close by the peer (0) and an error
  // (negative) give false, which exchange treats as a lost connection.
  bool fill() {
    char tmp[65536];
    ssize_t n = recv(fd_, tmp, sizeof tmp, 0);
    if (n <= 0)
      return false;
    buf_.append(tmp, static_cast<size_t>(n));
    return true;
  }
  // Reads up to the blank line, then as many body bytes as Content-Length says. With the blank
  // line at offset 150 and a length of 1000, it waits for 150 + 4 + 1000 = 1154 bytes. An answer
  // without that header field counts as failed, since its end can't be told.
  bool read_answer() {
    size_t end;
    while ((end = buf_.find("\r\n\r\n")) == std::string::npos)
      if (!fill())
        return false;
    // The status code follows the nine characters of "HTTP/1.1 ".
    status_ = std::atoi(buf_.c_str() + 9);
    size_t cl = buf_.find("Content-Length: ");
    if (cl == std::string::npos || cl > end)
      return false;
    size_t length = std::strtoul(buf_.c_str() + cl + 16, nullptr, 10);
    while (buf_.size() < end + 4 + length)
      if (!fill())
        return false;
    bool closing = buf_.compare(0, end, "Connection: close") != 0 &&
                   buf_.substr(0, end).find("Connection: close") != std::string::npos;
    // Removes just this answer, so that the next call starts at a status line.
    buf_.erase(0, end + 4 + length);
    if (closing) {
      close(fd_);
      fd_ = -1;
    }
    return true;
  }

  int fd_ = -1;
  int status_ = 0;
  std::string buf_;
};

void BM_GetSystemDateAndTime(benchmark::State &state) {
  Connection c;
  // The request is the same each time, so it is built once, outside the timed loop.
  const std::string req = request("", "GetSystemDateAndTime");
  for (auto _ : state)
    if (!c.exchange(req))
      failures++;
  state.SetItemsProcessed(state.iterations());
}

void BM_GetDeviceInformation(benchmark::State &state) {
  Connection c;
  for (auto _ : state) {
    // The nonce has to be new for each request, so building the token is part of the measured
    // time.
    std::string req = request(token(), "GetDeviceInformation");
    if (!c.exchange(req))
      failures++;
  }
  state.SetItemsProcessed(state.iterations());
}

BENCHMARK(BM_GetSystemDateAndTime)->Threads(1)->Threads(16)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_GetDeviceInformation)->Threads(1)->Threads(16)->UseRealTime()->MinTime(2.0);

// Gives the VmRSS figure of /proc/PID/status in KiB, or -1 if the file can't be read or has no
// such line.
long resident_kib(const char *pid) {
  std::ifstream status(std::string("/proc/") + pid + "/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("VmRSS:", 0) == 0)
      return std::atol(line.c_str() + 6);
  return -1;
}

} // namespace

int main(int argc, char **argv) {
  const char *url = g_getenv("KIV_BENCH_URL");
  const char *pid = g_getenv("KIV_BENCH_PID");
  if (url == nullptr || g_getenv("KIV_BENCH_USER") == nullptr || g_getenv("KIV_BENCH_PASSWORD") == nullptr) {
    fprintf(stderr, "run through bench/daemon/run (KIV_BENCH_URL, _USER, _PASSWORD, _PID)\n");
    return 2;
  }
  user = g_getenv("KIV_BENCH_USER");
  password = g_getenv("KIV_BENCH_PASSWORD");
  // http://127.0.0.1:PORT/path
  if (sscanf(url, "http://127.0.0.1:%d", &port) != 1) {
    fprintf(stderr, "only loopback URLs are benchmarked: %s\n", url);
    return 2;
  }
  if (const char *p = strchr(url + 7, '/'))
    path = p;

  // Taken before any benchmark has run, so that the difference to the later figure shows what the
  // load left behind. Without a PID both figures are -1.
  long before = pid != nullptr ? resident_kib(pid) : -1;
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  long after = pid != nullptr ? resident_kib(pid) : -1;
  printf("daemon resident memory: %ld KiB before, %ld KiB after\n", before, after);
  printf("failed requests: %ld\n", failures.load());
  return failures.load() == 0 ? 0 : 1;
}
