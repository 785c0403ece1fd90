// SPDX-License-Identifier: LGPL-2.1-or-later
// The users file is looked at with one stat per authentication, and again
// whenever a monitor of it tells of a change: the daemon replaces it by a
// rename, which a stat always sees at once, and the monitor makes a removed
// user's sessions end without waiting for a request.
#include "stream_auth.h"

#include <sys/random.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string_view>
#include <vector>

#include <glib.h>
#include <glib/gstdio.h>

#include "common/gobject_holder.h"
#include "stream_users.h"

namespace kivemu {
namespace {

enum class Algorithm { md5, sha256 };

constexpr std::pair<std::string_view, Algorithm> algorithm_names[] = {{"MD5", Algorithm::md5},
                                                                      {"SHA-256", Algorithm::sha256}};

std::optional<Algorithm> parse_algorithm(std::string_view name) {
  for (const auto &[text, a] : algorithm_names)
    if (g_ascii_strncasecmp(name.data(), text.data(), text.size()) == 0 && name.size() == text.size())
      return a;
  return std::nullopt;
}

std::string_view algorithm_name(Algorithm a) {
  for (const auto &[text, b] : algorithm_names)
    if (a == b)
      return text;
  return {};
}

std::string hex_hash(Algorithm a, const std::string &text) {
  GChecksumType type = a == Algorithm::sha256 ? G_CHECKSUM_SHA256 : G_CHECKSUM_MD5;
  g_autofree gchar *h = g_compute_checksum_for_string(type, text.data(), static_cast<gssize>(text.size()));
  return h;
}

// Equal texts, in a time that does not tell where they differ.
bool same_text(std::string_view a, std::string_view b) {
  unsigned char diff = a.size() == b.size() ? 0 : 1;
  for (size_t i = 0; i < a.size() && i < b.size(); i++)
    diff |= static_cast<unsigned char>(a[i] ^ b[i]);
  return diff == 0;
}

// The fields of a Digest Authorization header.
struct Credentials {
  std::string username, realm, nonce, uri, response, algorithm, qop, nc, cnonce;
};

// Parses `Digest name=value, name="quoted value", ...`; false when it is not
// of that form.
bool parse_credentials(std::string_view header, Credentials *c) {
  constexpr std::string_view scheme = "Digest ";
  if (header.size() < scheme.size() || g_ascii_strncasecmp(header.data(), scheme.data(), scheme.size()) != 0)
    return false;
  header.remove_prefix(scheme.size());
  const std::pair<std::string_view, std::string Credentials::*> fields[] = {
      {"username", &Credentials::username}, {"realm", &Credentials::realm},
      {"nonce", &Credentials::nonce},       {"uri", &Credentials::uri},
      {"response", &Credentials::response}, {"algorithm", &Credentials::algorithm},
      {"qop", &Credentials::qop},           {"nc", &Credentials::nc},
      {"cnonce", &Credentials::cnonce}};
  std::set<std::string_view> seen;
  while (true) {
    header.remove_prefix(std::min(header.size(), header.find_first_not_of(" \t,")));
    if (header.empty())
      break;
    size_t eq = header.find('=');
    if (eq == std::string_view::npos)
      return false;
    std::string_view name = header.substr(0, eq);
    while (!name.empty() && (name.back() == ' ' || name.back() == '\t'))
      name.remove_suffix(1);
    header.remove_prefix(eq + 1);
    header.remove_prefix(std::min(header.size(), header.find_first_not_of(" \t")));
    std::string value;
    if (!header.empty() && header[0] == '"') {
      size_t i = 1;
      for (; i < header.size() && header[i] != '"'; i++) {
        if (header[i] == '\\' && i + 1 < header.size())
          i++;
        value += header[i];
      }
      if (i >= header.size())
        return false;
      header.remove_prefix(i + 1);
    } else {
      size_t end = std::min(header.size(), header.find_first_of(" \t,"));
      value = header.substr(0, end);
      header.remove_prefix(end);
    }
    for (const auto &[field, member] : fields) {
      if (g_ascii_strncasecmp(name.data(), field.data(), field.size()) != 0 || name.size() != field.size())
        continue;
      // A field given twice makes the header ambiguous.
      if (!seen.insert(field).second)
        return false;
      c->*member = std::move(value);
      break;
    }
  }
  return !c->username.empty() && !c->nonce.empty() && !c->uri.empty() && !c->response.empty();
}

// What identifies one version of a file.
struct Version {
  bool present = false;
  dev_t dev = 0;
  ino_t ino = 0;
  off_t size = 0;
  long long mtime_ns = 0, ctime_ns = 0;
  bool operator==(const Version &) const = default;
};

Version version_of(const GStatBuf &st) {
  return {true,
          st.st_dev,
          st.st_ino,
          st.st_size,
          st.st_mtim.tv_sec * 1000000000LL + st.st_mtim.tv_nsec,
          st.st_ctim.tv_sec * 1000000000LL + st.st_ctim.tv_nsec};
}

Version version_of(const std::string &path) {
  GStatBuf st;
  return g_stat(path.c_str(), &st) == 0 ? version_of(st) : Version();
}

// The algorithms a file names, one a line, in order; the default order when
// it names none.
std::vector<Algorithm> read_algorithms(const std::string &path) {
  std::vector<Algorithm> out;
  g_autofree gchar *text = nullptr;
  if (!path.empty() && g_file_get_contents(path.c_str(), &text, nullptr, nullptr)) {
    g_auto(GStrv) lines = g_strsplit(text, "\n", -1);
    for (gchar **l = lines; *l != nullptr; l++)
      if (auto a = parse_algorithm(g_strstrip(*l)); a && std::find(out.begin(), out.end(), *a) == out.end())
        out.push_back(*a);
  }
  if (out.empty())
    out = {Algorithm::sha256, Algorithm::md5};
  return out;
}

// What one connection was told and has shown: its nonce, the highest nonce
// count taken with it, and who it authenticated as.
struct ClientState {
  std::string nonce;
  guint64 nc = 0;
  std::string user;
  guint64 generation = 0; // of the users it authenticated with
};

constexpr const char client_key[] = "kivemu-digest";

// The state of one authenticator.
struct State {
  StreamAuthSettings settings;
  kiv::holder<GstRTSPToken, gst_rtsp_token_unref> token;
  std::mutex mutex;
  // The users file as last read.
  Version seen;
  bool looked = false;
  std::string last_error; // told once until it changes
  std::map<std::string, StreamUser> file_users;
  guint64 generation = 0; // rises with every change of the file's users
  // The algorithms file as last read.
  Version algorithms_seen;
  std::vector<Algorithm> algorithms = {Algorithm::sha256, Algorithm::md5};

  // Brings the users in line with the file, when it changed; the names of
  // users removed, with another password or a lower level.
  std::set<std::string> refresh_locked() {
    std::set<std::string> changed;
    if (settings.users_file.empty())
      return changed;
    GStatBuf st;
    Version now = g_stat(settings.users_file.c_str(), &st) == 0 ? version_of(st) : Version();
    if (looked && now == seen)
      return changed;
    looked = true;
    std::map<std::string, StreamUser> next;
    std::string error;
    if (!now.present) {
      error = settings.users_file + " is not there (yet): nobody may watch";
    } else if (!load_stream_user_levels(settings.users_file, &next, &st, &error)) {
      error += ": nobody may watch";
      next.clear();
    }
    // What was read is what the stat of the open file says, so that a
    // change between the two is seen on the next look.
    seen = now.present && error.empty() ? version_of(st) : now;
    for (const auto &[name, user] : file_users) {
      auto it = next.find(name);
      if (it == next.end() || it->second.password != user.password || it->second.rank < user.rank)
        changed.insert(name);
    }
    if (next != file_users)
      generation++;
    file_users = std::move(next);
    if (!error.empty() && error != last_error)
      fprintf(stderr, "kiv-emulator: %s\n", error.c_str());
    last_error = error;
    return changed;
  }

  void refresh() {
    std::set<std::string> changed;
    guint64 now = 0;
    {
      std::lock_guard lock(mutex);
      changed = refresh_locked();
      now = generation;
    }
    if (!changed.empty() && settings.users_changed)
      settings.users_changed(changed, now);
  }

  const std::vector<Algorithm> &offered_locked() {
    Version now = settings.algorithms_file.empty() ? Version() : version_of(settings.algorithms_file);
    if (!(now == algorithms_seen)) {
      algorithms_seen = now;
      algorithms = read_algorithms(now.present ? settings.algorithms_file : std::string());
    }
    return algorithms;
  }

  std::optional<std::string> password_locked(const std::string &user) const {
    if (auto it = file_users.find(user); it != file_users.end())
      return it->second.password;
    if (auto it = settings.users.find(user); it != settings.users.end())
      return it->second;
    return std::nullopt;
  }
};

ClientState *client_state(GstRTSPClient *client) {
  auto *s = static_cast<ClientState *>(g_object_get_data(G_OBJECT(client), client_key));
  if (s == nullptr) {
    s = new ClientState();
    g_object_set_data_full(G_OBJECT(client), client_key, s, [](gpointer p) { delete static_cast<ClientState *>(p); });
  }
  return s;
}

std::string new_nonce() {
  guint8 raw[16];
  if (getrandom(raw, sizeof raw, 0) != static_cast<ssize_t>(sizeof raw))
    g_error("kiv-emulator: no random bytes for a digest nonce");
  std::string out;
  for (guint8 b : raw) {
    char two[3];
    g_snprintf(two, sizeof two, "%02x", b);
    out += two;
  }
  return out;
}

// The request's own target, as its request line gives it.
std::string request_uri(GstRTSPContext *ctx) {
  GstRTSPMethod method;
  const gchar *uri = nullptr;
  if (ctx->request == nullptr || gst_rtsp_message_parse_request(ctx->request, &method, &uri, nullptr) != GST_RTSP_OK)
    return {};
  return uri != nullptr ? uri : "";
}

// The response the credentials must carry for the password.
std::string expected_response(Algorithm a, const Credentials &c, const std::string &password, const char *method) {
  std::string ha1 = hex_hash(a, c.username + ":" + c.realm + ":" + password);
  std::string ha2 = hex_hash(a, std::string(method) + ":" + c.uri);
  if (c.qop.empty())
    return hex_hash(a, ha1 + ":" + c.nonce + ":" + ha2);
  return hex_hash(a, ha1 + ":" + c.nonce + ":" + c.nc + ":" + c.cnonce + ":" + c.qop + ":" + ha2);
}

} // namespace
} // namespace kivemu

// A GstRTSPAuth that authenticates with the state above.
struct KivStreamAuth {
  GstRTSPAuth parent;
  kivemu::State *state;
};
struct KivStreamAuthClass {
  GstRTSPAuthClass parent_class;
};

GType kiv_stream_auth_get_type();
G_DEFINE_TYPE(KivStreamAuth, kiv_stream_auth, GST_TYPE_RTSP_AUTH)

namespace {

kivemu::State &state_of(GstRTSPAuth *auth) { return *reinterpret_cast<KivStreamAuth *>(auth)->state; }

// Checks the request's credentials; on success the context gets the token
// and the connection its user. A request without valid credentials is not
// refused here: it has no token, which the checks refuse.
gboolean authenticate(GstRTSPAuth *auth, GstRTSPContext *ctx) {
  kivemu::State &s = state_of(auth);
  s.refresh();
  const gchar *header = nullptr;
  if (ctx->request == nullptr || ctx->client == nullptr ||
      gst_rtsp_message_get_header(ctx->request, GST_RTSP_HDR_AUTHORIZATION, const_cast<gchar **>(&header), 0) !=
          GST_RTSP_OK)
    return TRUE;
  kivemu::Credentials c;
  if (!kivemu::parse_credentials(header, &c))
    return TRUE;
  std::lock_guard lock(s.mutex);
  kivemu::ClientState *client = kivemu::client_state(ctx->client);
  auto algorithm = c.algorithm.empty() ? std::optional(kivemu::Algorithm::md5) : kivemu::parse_algorithm(c.algorithm);
  const auto &offered = s.offered_locked();
  if (!algorithm || std::find(offered.begin(), offered.end(), *algorithm) == offered.end())
    return TRUE;
  // The nonce this connection was given, the realm it was told, and the
  // target of this very request.
  if (client->nonce.empty() || c.nonce != client->nonce || c.realm != s.settings.realm ||
      c.uri != kivemu::request_uri(ctx))
    return TRUE;
  guint64 nc = 0;
  if (!c.qop.empty()) {
    // qop=auth with a nonce count above any taken on this nonce: a response
    // sent again is refused.
    if (c.qop != "auth" || c.cnonce.empty() || c.nc.size() != 8 ||
        !g_ascii_string_to_unsigned(c.nc.c_str(), 16, 1, G_MAXUINT32, &nc, nullptr) || nc <= client->nc)
      return TRUE;
  } else if (*algorithm != kivemu::Algorithm::md5) {
    // RFC 2069's form exists for MD5 only.
    return TRUE;
  }
  auto password = s.password_locked(c.username);
  // An unknown user costs the same hashing as a known one.
  std::string expected = kivemu::expected_response(*algorithm, c, password.value_or(kivemu::new_nonce()),
                                                   gst_rtsp_method_as_text(ctx->method));
  if (!password || !kivemu::same_text(expected, c.response))
    return TRUE;
  if (nc != 0)
    client->nc = nc;
  client->user = c.username;
  client->generation = s.generation;
  ctx->token = s.token.get();
  return TRUE;
}

// The challenges of a 401: one per algorithm offered, in order, with the
// connection's nonce.
void generate_authenticate_header(GstRTSPAuth *auth, GstRTSPContext *ctx) {
  kivemu::State &s = state_of(auth);
  if (ctx->client == nullptr || ctx->response == nullptr)
    return;
  std::lock_guard lock(s.mutex);
  kivemu::ClientState *client = kivemu::client_state(ctx->client);
  if (client->nonce.empty())
    client->nonce = kivemu::new_nonce();
  for (kivemu::Algorithm a : s.offered_locked()) {
    std::string challenge = "Digest realm=\"" + s.settings.realm +
                            "\", qop=\"auth\", algorithm=" + std::string(kivemu::algorithm_name(a)) + ", nonce=\"" +
                            client->nonce + "\"";
    gst_rtsp_message_add_header(ctx->response, GST_RTSP_HDR_WWW_AUTHENTICATE, challenge.c_str());
  }
}

// Every request but OPTIONS needs a user before its path is looked up.
gboolean check(GstRTSPAuth *auth, GstRTSPContext *ctx, const gchar *what) {
  if (g_str_equal(what, GST_RTSP_AUTH_CHECK_URL) && ctx->method != GST_RTSP_OPTIONS && ctx->token == nullptr) {
    authenticate(auth, ctx);
    if (ctx->token == nullptr) {
      gst_rtsp_message_init_response(ctx->response, GST_RTSP_STS_UNAUTHORIZED,
                                     gst_rtsp_status_as_text(GST_RTSP_STS_UNAUTHORIZED), ctx->request);
      generate_authenticate_header(auth, ctx);
      gst_rtsp_client_send_message(ctx->client, ctx->session, ctx->response);
      return FALSE;
    }
  }
  return GST_RTSP_AUTH_CLASS(kiv_stream_auth_parent_class)->check(auth, ctx, what);
}

void finalize(GObject *object) {
  std::unique_ptr<kivemu::State> gone(reinterpret_cast<KivStreamAuth *>(object)->state);
  G_OBJECT_CLASS(kiv_stream_auth_parent_class)->finalize(object);
}

} // namespace

static void kiv_stream_auth_class_init(KivStreamAuthClass *klass) {
  G_OBJECT_CLASS(klass)->finalize = finalize;
  GST_RTSP_AUTH_CLASS(klass)->authenticate = authenticate;
  GST_RTSP_AUTH_CLASS(klass)->check = check;
  GST_RTSP_AUTH_CLASS(klass)->generate_authenticate_header = generate_authenticate_header;
}

static void kiv_stream_auth_init(KivStreamAuth *) {}

namespace kivemu {

GstRTSPAuth *stream_auth_new(const StreamAuthSettings &settings) {
  auto *auth = static_cast<KivStreamAuth *>(g_object_new(kiv_stream_auth_get_type(), nullptr));
  auto state = std::make_unique<State>();
  state->settings = settings;
  state->token.reset(gst_rtsp_token_new(GST_RTSP_TOKEN_MEDIA_FACTORY_ROLE, G_TYPE_STRING, settings.role.c_str(), nullptr));
  auth->state = state.release();
  GstRTSPAuth *out = &auth->parent;
  // The users as the file gives them now, before the first request.
  std::lock_guard lock(auth->state->mutex);
  auth->state->refresh_locked();
  return out;
}

void stream_auth_refresh(GstRTSPAuth *auth) { state_of(auth).refresh(); }

std::string stream_auth_user(GstRTSPAuth *auth, GstRTSPClient *client, guint64 *generation) {
  std::lock_guard lock(state_of(auth).mutex);
  auto *s = static_cast<ClientState *>(g_object_get_data(G_OBJECT(client), client_key));
  *generation = s != nullptr ? s->generation : 0;
  return s != nullptr ? s->user : std::string();
}

} // namespace kivemu
