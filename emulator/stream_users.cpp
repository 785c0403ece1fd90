// SPDX-License-Identifier: LGPL-2.1-or-later
// The file is looked at with one stat per authentication rather than through
// a file monitor: the daemon replaces it by a rename (a new inode each
// time), which a monitor of the file itself misses and one of the directory
// tells only later on a main context of its own, so a request right after a
// change could still see the old users. A stat is one system call per
// request and always sees the file as it is now, including one that appears
// after the streams started.
#include "stream_users.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>

#include <glib.h>
#include <glib/gstdio.h>

#include "common/base64.h"

namespace kivemu {
namespace {

constexpr std::string_view daemon_header = "kiv-onvif-users 1";

// The daemon's format, after its header line.
bool parse_daemon_users(std::string_view text, const std::string &path, std::map<std::string, std::string> *users,
                        std::string *error) {
  size_t line_no = 1;
  while (!text.empty()) {
    line_no++;
    size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    size_t sp1 = line.find(' ');
    size_t sp2 = sp1 == std::string_view::npos ? sp1 : line.find(' ', sp1 + 1);
    std::string name, password;
    if (sp2 == std::string_view::npos || !kiv::decode_base64(line.substr(sp1 + 1, sp2 - sp1 - 1), name) ||
        !kiv::decode_base64(line.substr(sp2 + 1), password)) {
      *error = path + ":" + std::to_string(line_no) + ": expected a level, a name and a password in Base64";
      return false;
    }
    (*users)[name] = std::move(password);
  }
  return true;
}

bool parse_key_file(const std::string &text, const std::string &path, std::map<std::string, std::string> *users,
                    std::string *error) {
  g_autoptr(GKeyFile) file = g_key_file_new();
  g_autoptr(GError) e = nullptr;
  if (!g_key_file_load_from_data(file, text.data(), text.size(), G_KEY_FILE_NONE, &e)) {
    *error = path + ": " + e->message;
    return false;
  }
  gsize n = 0;
  g_auto(GStrv) names = g_key_file_get_keys(file, "users", &n, nullptr);
  for (gsize i = 0; names != nullptr && i < n; i++) {
    g_autofree gchar *password = g_key_file_get_value(file, "users", names[i], nullptr);
    if (password == nullptr || *password == '\0') {
      *error = path + ": [users] " + names[i] + " has an empty password";
      return false;
    }
    (*users)[names[i]] = password;
  }
  return true;
}

// Reads path (a regular file its owner alone may read) into *text, with its
// status in *st.
bool read_private(const std::string &path, std::string *text, GStatBuf *st, std::string *error) {
  int fd = g_open(path.c_str(), O_RDONLY | O_CLOEXEC, 0);
  if (fd < 0) {
    *error = "cannot read " + path + ": " + g_strerror(errno);
    return false;
  }
  bool ok = fstat(fd, st) == 0;
  if (ok && (st->st_mode & (S_IRWXG | S_IRWXO)) != 0) {
    close(fd);
    *error = path + " holds passwords and must be accessible by its owner only (chmod 600)";
    return false;
  }
  char buf[4096];
  ssize_t n = 0;
  while (ok && (n = read(fd, buf, sizeof buf)) != 0) {
    if (n < 0 && errno == EINTR)
      continue;
    if (n < 0)
      ok = false;
    else
      text->append(buf, static_cast<size_t>(n));
  }
  int saved = errno;
  close(fd);
  if (!ok)
    *error = "cannot read " + path + ": " + g_strerror(saved);
  return ok;
}

bool load(const std::string &path, std::map<std::string, std::string> *users, GStatBuf *st, std::string *error) {
  std::string text;
  if (!read_private(path, &text, st, error))
    return false;
  std::map<std::string, std::string> read;
  std::string_view view(text);
  bool ok = view.substr(0, view.find('\n')) == daemon_header
                ? parse_daemon_users(view.substr(std::min(view.size(), daemon_header.size() + 1)), path, &read, error)
                : parse_key_file(text, path, &read, error);
  // The text held passwords: wipe the copy.
  memset(text.data(), 0, text.size());
  if (ok && read.empty()) {
    *error = path + " defines no user";
    ok = false;
  }
  if (ok)
    *users = std::move(read);
  return ok;
}

// What identifies one version of the file.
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

// The state of one authenticator: the file and the users it last gave.
struct Watch {
  std::string path, role;
  std::mutex mutex;
  Version seen;
  bool looked = false;
  std::string last_error; // told once until it changes
  std::map<std::string, std::string> users;

  // Brings auth's digest users in line with the file, when it changed.
  void refresh(GstRTSPAuth *auth) {
    std::lock_guard<std::mutex> lock(mutex);
    GStatBuf st;
    Version now = g_stat(path.c_str(), &st) == 0 ? version_of(st) : Version();
    if (looked && now == seen)
      return;
    looked = true;
    std::map<std::string, std::string> next;
    std::string error;
    if (!now.present) {
      error = path + " is not there (yet): nobody may watch";
    } else if (!load(path, &next, &st, &error)) {
      error += ": nobody may watch";
      next.clear();
    }
    // What was read is what the stat of the open file says, so that a
    // change between the two is seen on the next request.
    seen = now.present && error.empty() ? version_of(st) : now;
    for (const auto &[name, password] : users)
      if (next.find(name) == next.end())
        gst_rtsp_auth_remove_digest(auth, name.c_str());
    for (const auto &[name, password] : next) {
      auto it = users.find(name);
      if (it != users.end() && it->second == password)
        continue;
      GstRTSPToken *token = gst_rtsp_token_new(GST_RTSP_TOKEN_MEDIA_FACTORY_ROLE, G_TYPE_STRING, role.c_str(), nullptr);
      gst_rtsp_auth_add_digest(auth, name.c_str(), password.c_str(), token);
      gst_rtsp_token_unref(token);
    }
    users = std::move(next);
    if (!error.empty() && error != last_error)
      fprintf(stderr, "kiv-emulator: %s\n", error.c_str());
    last_error = error;
  }
};

} // namespace
} // namespace kivemu

// A GstRTSPAuth that looks at its users file before each authentication.
struct KivStreamAuth {
  GstRTSPAuth parent;
  kivemu::Watch *watch;
};
struct KivStreamAuthClass {
  GstRTSPAuthClass parent_class;
};

GType kiv_stream_auth_get_type();
G_DEFINE_TYPE(KivStreamAuth, kiv_stream_auth, GST_TYPE_RTSP_AUTH)

namespace {

gboolean authenticate(GstRTSPAuth *auth, GstRTSPContext *ctx) {
  reinterpret_cast<KivStreamAuth *>(auth)->watch->refresh(auth);
  return GST_RTSP_AUTH_CLASS(kiv_stream_auth_parent_class)->authenticate(auth, ctx);
}

void finalize(GObject *object) {
  std::unique_ptr<kivemu::Watch> gone(reinterpret_cast<KivStreamAuth *>(object)->watch);
  G_OBJECT_CLASS(kiv_stream_auth_parent_class)->finalize(object);
}

} // namespace

static void kiv_stream_auth_class_init(KivStreamAuthClass *klass) {
  G_OBJECT_CLASS(klass)->finalize = finalize;
  GST_RTSP_AUTH_CLASS(klass)->authenticate = authenticate;
}

static void kiv_stream_auth_init(KivStreamAuth *) {}

namespace kivemu {

bool load_stream_users(const std::string &path, std::map<std::string, std::string> *users, std::string *error) {
  GStatBuf st;
  return load(path, users, &st, error);
}

GstRTSPAuth *stream_users_auth_new(const std::string &path, const char *role) {
  auto *auth = static_cast<KivStreamAuth *>(g_object_new(kiv_stream_auth_get_type(), nullptr));
  auto watch = std::make_unique<Watch>();
  watch->path = path;
  watch->role = role;
  auth->watch = watch.release();
  GstRTSPAuth *out = &auth->parent;
  // The users as the file gives them now, before the first request.
  auth->watch->refresh(out);
  return out;
}

} // namespace kivemu
