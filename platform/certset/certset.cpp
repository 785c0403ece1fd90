// SPDX-License-Identifier: LGPL-2.1-or-later
// File-backed certificate-set library. The store file is a key file:
//   [Certificate ID]  Kinds=cert;ca;trusted   (any of the three)
//   [Set ID]          Owner=, Usage=, Flags=, Certificates=, CA=, Trusted=
// cert_set_init loads it (the first of nested calls), cert_set_destroy drops
// the loaded copy (the last one); cert_set_init_set and cert_set_write save it.
#include "certset.h"
#include "certset_control.h"

#include <array>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

using idlist = std::vector<std::string>;

// Keeps certificate kinds and named sets in maps shared by the whole process, filled from the key
// file by the first open and emptied by the last close. Callers get raw pointers into the set map,
// which keeps ownership, so a pointer dies when its id is created again or the last close runs.
// List edits change memory only; a later save rewrites the whole store, not one set. A copy holds
// just the three lists and belongs to the caller until it is destroyed or handed back through a
// replace.
struct cert_set {
  std::string owner, usage;
  unsigned int flags = 0;
  std::array<idlist, 3> lists; // client/server, CA, trusted
};

struct cert_set_copy {
  std::array<idlist, 3> lists;
};

namespace {

// The values index lists, list_keys and kind_names alike, so all four must keep the same order.
enum kind { CERT, CA, TRUSTED };
constexpr const char *list_keys[] = {"Certificates", "CA", "Trusted"};
constexpr const char *kind_names[] = {"cert", "ca", "trusted"};

// Guards all the state below. fail_now, load and save take no lock themselves; their callers hold
// it.
std::recursive_mutex mutex;
std::string store_path = "/etc/certset/store.conf";
int open_count = 0;
std::map<std::string, std::set<kind>> certificates;
std::map<std::string, std::unique_ptr<cert_set>> sets;
std::map<std::string, int> failures; // call -> error code

// An armed failure fires once: the entry is erased as it is reported, so the next call of that
// name proceeds normally. The code is read first because erasing invalidates the iterator.
bool fail_now(const char *call, int *code = nullptr) {
  auto it = failures.find(call);
  if (it == failures.end())
    return false;
  if (code != nullptr)
    *code = it->second;
  failures.erase(it);
  return true;
}

idlist to_list(gchar **v) {
  idlist out;
  for (gchar **p = v; p != nullptr && *p != nullptr; ++p)
    out.emplace_back(*p);
  return out;
}

// Both maps are emptied before reading, so a failed load leaves nothing behind. A missing file
// counts as success, while a read or parse error returns false.
bool load() {
  certificates.clear();
  sets.clear();
  g_autoptr(GKeyFile) kf = g_key_file_new();
  g_autoptr(GError) error = nullptr;
  if (!g_key_file_load_from_file(kf, store_path.c_str(), G_KEY_FILE_NONE, &error))
    return g_error_matches(error, G_FILE_ERROR, G_FILE_ERROR_NOENT); // no file: empty store
  g_auto(GStrv) groups = g_key_file_get_groups(kf, nullptr);
  for (gchar **g = groups; *g != nullptr; ++g) {
    std::string group = *g;
    if (group.rfind("Certificate ", 0) == 0) {
      g_auto(GStrv) kinds = g_key_file_get_string_list(kf, *g, "Kinds", nullptr, nullptr);
      // The prefix with its space is 12 characters, so "Certificate web1" gives the id "web1".
      // Indexing creates the entry even when Kinds is absent, and unknown kind names are ignored.
      auto &k = certificates[group.substr(12)];
      for (const std::string &name : to_list(kinds))
        for (int i = 0; i < 3; ++i)
          if (name == kind_names[i])
            k.insert(static_cast<kind>(i));
    } else if (group.rfind("Set ", 0) == 0) {
      auto set = std::make_unique<cert_set>();
      g_autofree gchar *owner = g_key_file_get_string(kf, *g, "Owner", nullptr);
      g_autofree gchar *usage = g_key_file_get_string(kf, *g, "Usage", nullptr);
      set->owner = owner ? owner : "";
      set->usage = usage ? usage : "";
      // A missing or unreadable Flags yields 0.
      set->flags = static_cast<unsigned int>(g_key_file_get_uint64(kf, *g, "Flags", nullptr));
      for (int i = 0; i < 3; ++i) {
        g_auto(GStrv) ids = g_key_file_get_string_list(kf, *g, list_keys[i], nullptr, nullptr);
        set->lists[i] = to_list(ids);
      }
      sets[group.substr(4)] = std::move(set);
    }
  }
  return true;
}

// The result borrows the strings' buffers, so the source list must outlive it unchanged.
std::vector<const gchar *> c_list(const idlist &l) {
  std::vector<const gchar *> v;
  for (const std::string &s : l)
    v.push_back(s.c_str());
  return v;
}

// Builds a new key file from the maps alone, so groups, keys and comments that load did not keep
// vanish from the file on the first save.
bool save() {
  g_autoptr(GKeyFile) kf = g_key_file_new();
  for (const auto &[id, kinds] : certificates) {
    std::string group = "Certificate " + id;
    idlist names;
    for (kind k : kinds)
      names.emplace_back(kind_names[k]);
    auto v = c_list(names);
    g_key_file_set_string_list(kf, group.c_str(), "Kinds", v.data(), v.size());
  }
  for (const auto &[id, set] : sets) {
    std::string group = "Set " + id;
    g_key_file_set_string(kf, group.c_str(), "Owner", set->owner.c_str());
    g_key_file_set_string(kf, group.c_str(), "Usage", set->usage.c_str());
    g_key_file_set_uint64(kf, group.c_str(), "Flags", set->flags);
    for (int i = 0; i < 3; ++i) {
      auto v = c_list(set->lists[i]);
      g_key_file_set_string_list(kf, group.c_str(), list_keys[i], v.data(), v.size());
    }
  }
  return g_key_file_save_to_file(kf, store_path.c_str(), nullptr);
}

int is_kind(const char *id, kind k) {
  std::lock_guard lock(mutex);
  if (id == nullptr || open_count == 0)
    return 0;
  auto it = certificates.find(id);
  return it != certificates.end() && it->second.count(k) != 0;
}

// Replaces the list rather than appending to it; null ids empty it. A null set returns before
// fail_now, leaving an armed failure in place.
int insert(cert_set *set, char **ids, kind k, const char *call) {
  std::lock_guard lock(mutex);
  if (set == nullptr || fail_now(call))
    return -1;
  set->lists[k] = to_list(ids);
  return 0;
}

char **get(cert_set *set, kind k) {
  std::lock_guard lock(mutex);
  if (set == nullptr)
    return nullptr;
  auto v = c_list(set->lists[k]);
  // g_strdupv needs the terminating null and copies every string, so the caller owns the result
  // and releases it with g_strfreev. An empty list gives an array holding only the terminator, not
  // null.
  v.push_back(nullptr);
  return g_strdupv(const_cast<gchar **>(v.data()));
}

} // namespace

extern "C" {

int cert_set_init(int) {
  std::lock_guard lock(mutex);
  // Counted before either failure exit, so a call that returns -1 also needs its cert_set_destroy.
  ++open_count;
  if (fail_now("cert_set_init"))
    return -1;
  if (open_count == 1 && !load())
    return -1;
  return 0;
}

void cert_set_destroy(void) {
  std::lock_guard lock(mutex);
  // Surplus calls are ignored and the count never drops below zero. Unsaved list edits are lost
  // here.
  if (open_count > 0 && --open_count == 0) {
    certificates.clear();
    sets.clear();
  }
}

cert_set *cert_set_lookup(const char *set_id) {
  std::lock_guard lock(mutex);
  if (set_id == nullptr)
    return nullptr;
  auto it = sets.find(set_id);
  return it == sets.end() ? nullptr : it->second.get();
}

cert_set *cert_set_init_set(const char *set_id, const char *owner, const char *usage, unsigned int flags) {
  std::lock_guard lock(mutex);
  if (set_id == nullptr || open_count == 0 || fail_now("cert_set_init_set"))
    return nullptr;
  auto set = std::make_unique<cert_set>();
  set->owner = owner ? owner : "";
  set->usage = usage ? usage : "";
  set->flags = flags;
  // Taken before the move, which leaves the local pointer null. Storing under an existing id
  // destroys the earlier set, and the new one starts with empty lists.
  cert_set *handle = set.get();
  sets[set_id] = std::move(set);
  return save() ? handle : nullptr;
}

cert_set_copy *cert_set_copy_set(cert_set *set) {
  if (set == nullptr)
    return nullptr;
  std::lock_guard lock(mutex);
  auto *copy = g_new0(cert_set_copy, 1);
  // g_new0 supplies only raw memory, so the vectors are constructed in place; cert_set_destroy_set
  // runs the destructor by hand before g_free for the same reason.
  new (copy) cert_set_copy{set->lists};
  return copy;
}

void cert_set_destroy_set(cert_set_copy *copy) {
  if (copy == nullptr)
    return;
  copy->~cert_set_copy();
  g_free(copy);
}

// Consumes the copy in every case, even when set is null, so the caller must not use or destroy it
// afterwards. A null copy clears all three lists.
void cert_set_replace_set(cert_set *set, cert_set_copy *copy) {
  {
    std::lock_guard lock(mutex);
    if (set != nullptr)
      set->lists = copy != nullptr ? copy->lists : std::array<idlist, 3>{};
  }
  cert_set_destroy_set(copy);
}

int cert_set_is_cert(const char *id) { return is_kind(id, CERT); }
int cert_set_is_ca(const char *id) { return is_kind(id, CA); }
int cert_set_is_trusted(const char *id) { return is_kind(id, TRUSTED); }

int cert_set_insert_cert(cert_set *set, char **ids) { return insert(set, ids, CERT, "cert_set_insert_cert"); }
int cert_set_insert_ca(cert_set *set, char **ids) { return insert(set, ids, CA, "cert_set_insert_ca"); }
int cert_set_insert_trusted(cert_set *set, char **ids) { return insert(set, ids, TRUSTED, "cert_set_insert_trusted"); }

int cert_set_write(cert_set_copy *, cert_set *set, int *error) {
  std::lock_guard lock(mutex);
  int code = 0;
  // The order matters: an armed failure stops the call before save, so the file stays untouched.
  // Only a nonzero armed code reaches error; a null set or a failed save leaves it as it was.
  if (set == nullptr || fail_now("cert_set_write", &code) || !save()) {
    if (error != nullptr && code != 0)
      *error = code;
    return -1;
  }
  return 0;
}

char **cert_set_get_cert(cert_set *set) { return get(set, CERT); }
char **cert_set_get_ca(cert_set *set) { return get(set, CA); }
char **cert_set_get_trusted(cert_set *set) { return get(set, TRUSTED); }

// Elements must come from GLib's allocator, and the array must have no element free function,
// since g_ptr_array_free would then free them a second time.
void cert_util_ptr_array_destroy(GPtrArray *array) {
  if (array == nullptr)
    return;
  for (guint i = 0; i < array->len; ++i)
    g_free(g_ptr_array_index(array, i));
  g_ptr_array_free(array, TRUE);
}

// Nothing is loaded or saved here; the path takes effect at the next load or save.
void certset_set_store_path(const char *path) {
  std::lock_guard lock(mutex);
  store_path = path != nullptr ? path : "/etc/certset/store.conf";
}

// The name must equal the string the target passes to fail_now, such as "cert_set_write". Arming
// it again before it fires overwrites the code.
void certset_fail_next(const char *call, int error_code) {
  std::lock_guard lock(mutex);
  failures[call] = error_code;
}

int certset_open_count(void) {
  std::lock_guard lock(mutex);
  return open_count;
}

// Disarms failures only; the open count, loaded sets and store path stay.
void certset_reset(void) {
  std::lock_guard lock(mutex);
  failures.clear();
}

} // extern "C"
