// SPDX-License-Identifier: LGPL-2.1-or-later
#include <atomic>
#include <gtest/gtest.h>
#include <string>
#include <thread>
#include <vector>

#include "emulator.h"
#include "kivtest.h"
#include "kivutil.h"

namespace {

using strings = std::vector<std::string>;
using path_fn = gboolean (*)(gchar **, GError **);

constexpr const char disk_param[] = "root.Recording.DefaultDiskId";

struct PathFunction {
  const char *name;
  path_fn fn;
  const char *file;
};
constexpr PathFunction path_functions[] = {
    {"tracks", kiv_util_get_onvif_recording_tracks_config_file_path, "tracks.conf"},
    {"recordings", kiv_util_get_onvif_recordings_config_file_path, "recordings.conf"},
    {"recording jobs", kiv_util_get_onvif_recording_jobs_config_file_path, "recording_jobs.conf"},
};

std::string expected_path(const std::string &id, const char *file) {
  return "/mnt/" + id + "/ws/onvif/recording/" + file;
}

class StorageTest : public kivtest::CameraTest {
protected:
  // A storage id no earlier test used, mounted at /mnt/<id>: the caches are
  // the process's, so each test starts with an id change.
  std::string new_disk() {
    static int n = 0;
    std::string id = "disk" + std::to_string(++n);
    camera->parameters().set("root.Storage." + id + ".MountPath", "/mnt/" + id);
    return id;
  }
  void use_disk(const std::string &id) { camera->parameters().set(disk_param, id); }

  // The storage ids asked for since the last look.
  strings storage_calls() {
    strings ids;
    for (const kivemu::Call &c : camera->calls("GetStorageInfo"))
      ids.push_back(c.args);
    camera->clear_calls();
    return ids;
  }
  static std::string arg(const std::string &id) { return "('" + id + "',)"; }
  size_t parameter_reads() {
    size_t n = 0;
    for (const kivemu::Call &c : camera->calls("GetParameter")) {
      EXPECT_EQ(c.args, arg(disk_param));
      ++n;
    }
    return n;
  }

  // Runs fn; the path on success, "" on failure (the error kept in error_).
  std::string path(path_fn fn) {
    g_clear_error(&error_);
    gchar *out = nullptr;
    gboolean ok = fn(&out, &error_);
    EXPECT_EQ(ok, out != nullptr);
    EXPECT_EQ(ok, error_ == nullptr);
    std::string s = out != nullptr ? out : "";
    g_free(out);
    return s;
  }
  void TearDown() override {
    g_clear_error(&error_);
    kivtest::expect_no_logs();
    CameraTest::TearDown();
  }

  GError *error_ = nullptr;
};

TEST_F(StorageTest, FirstRequestAsksStorageOnceAndCaches) {
  std::string disk = new_disk();
  use_disk(disk);
  EXPECT_EQ(path(kiv_util_get_onvif_recording_tracks_config_file_path), expected_path(disk, "tracks.conf"));
  EXPECT_EQ(parameter_reads(), 1u);
  EXPECT_EQ(storage_calls(), strings{arg(disk)});

  // Another file: the parameter is read again, the directory comes from the cache.
  EXPECT_EQ(path(kiv_util_get_onvif_recordings_config_file_path), expected_path(disk, "recordings.conf"));
  EXPECT_EQ(parameter_reads(), 1u);
  EXPECT_EQ(storage_calls(), strings{});

  // All cached: each request still reads the parameter; freeing a copy left the cache intact.
  for (const PathFunction &f : path_functions) {
    SCOPED_TRACE(f.name);
    EXPECT_EQ(path(f.fn), expected_path(disk, f.file));
    EXPECT_EQ(path(f.fn), expected_path(disk, f.file));
  }
  EXPECT_EQ(parameter_reads(), 6u);
  EXPECT_EQ(storage_calls(), strings{});
}

TEST_F(StorageTest, ChangedStorageIdClearsDirectoryAndAllPaths) {
  std::string a = new_disk(), b = new_disk();
  use_disk(a);
  for (const PathFunction &f : path_functions)
    EXPECT_EQ(path(f.fn), expected_path(a, f.file));
  EXPECT_EQ(storage_calls(), strings{arg(a)});

  use_disk(b);
  for (const PathFunction &f : path_functions) {
    SCOPED_TRACE(f.name);
    EXPECT_EQ(path(f.fn), expected_path(b, f.file));
  }
  EXPECT_EQ(storage_calls(), strings{arg(b)});

  use_disk(a); // and back: nothing of b is kept, nothing of a was
  EXPECT_EQ(path(kiv_util_get_onvif_recording_jobs_config_file_path), expected_path(a, "recording_jobs.conf"));
  EXPECT_EQ(storage_calls(), strings{arg(a)});
}

TEST_F(StorageTest, UnreadableStorageIdFailsAndKeepsCaches) {
  std::string disk = new_disk();
  use_disk(disk);
  for (const PathFunction &f : path_functions)
    path(f.fn);
  camera->clear_calls();

  camera->parameters().remove(disk_param);
  for (const PathFunction &f : path_functions) {
    SCOPED_TRACE(f.name);
    EXPECT_EQ(path(f.fn), "");
    ASSERT_NE(error_, nullptr);
    EXPECT_EQ(error_->domain, g_quark_from_string("KIV_utils_storage"));
    EXPECT_EQ(error_->code, 0);
    EXPECT_STREQ(error_->message, "Failed to get the default storage id");
    gchar *out = nullptr;
    EXPECT_FALSE(f.fn(&out, nullptr)) << "with a NULL error location";
    EXPECT_EQ(out, nullptr);
  }
  use_disk(disk);
  for (const PathFunction &f : path_functions)
    EXPECT_EQ(path(f.fn), expected_path(disk, f.file));
  EXPECT_EQ(storage_calls(), strings{}) << "the caches were dropped";
}

TEST_F(StorageTest, StorageServiceFailuresAreReportedAndNotCached) {
  struct {
    const char *name;
    kivemu::Fault fault;
    GQuark domain;
    gint code;
  } cases[] = {
      {"D-Bus error", kivemu::Fault::error("com.zemb.Storage.Error.Busy"), G_IO_ERROR, G_IO_ERROR_DBUS_ERROR},
      {"no member 2", kivemu::Fault::reply(g_variant_new("(ss)", "x", "SD_DISK")), G_DBUS_ERROR,
       G_DBUS_ERROR_INVALID_SIGNATURE},
      {"member 2 no string", kivemu::Fault::reply(g_variant_new("(ssus)", "x", "SD_DISK", 7u, "mounted")), G_DBUS_ERROR,
       G_DBUS_ERROR_INVALID_SIGNATURE},
      {"empty reply", kivemu::Fault::reply(g_variant_new("()")), G_DBUS_ERROR, G_DBUS_ERROR_INVALID_SIGNATURE},
  };
  for (auto &c : cases) {
    SCOPED_TRACE(c.name);
    std::string disk = new_disk();
    use_disk(disk);
    camera->inject("GetStorageInfo", c.fault);
    for (const PathFunction &f : path_functions) {
      EXPECT_EQ(path(f.fn), "");
      ASSERT_NE(error_, nullptr);
      EXPECT_EQ(error_->domain, c.domain) << error_->message;
      EXPECT_EQ(error_->code, c.code) << error_->message;
    }
    EXPECT_EQ(storage_calls(), (strings{arg(disk), arg(disk), arg(disk)})) << "a failure was cached";
    camera->clear_faults();
    EXPECT_EQ(path(kiv_util_get_onvif_recordings_config_file_path), expected_path(disk, "recordings.conf"));
    EXPECT_EQ(storage_calls(), strings{arg(disk)});
  }
}

TEST_F(StorageTest, StorageServiceAbsent) {
  std::string disk = new_disk();
  use_disk(disk);
  ASSERT_TRUE(camera->set_present("com.zemb.Storage", false));
  EXPECT_EQ(path(kiv_util_get_onvif_recording_tracks_config_file_path), "");
  ASSERT_NE(error_, nullptr);
  EXPECT_TRUE(g_error_matches(error_, G_DBUS_ERROR, G_DBUS_ERROR_SERVICE_UNKNOWN)) << error_->message;
  ASSERT_TRUE(camera->set_present("com.zemb.Storage", true));
  EXPECT_EQ(path(kiv_util_get_onvif_recording_tracks_config_file_path), expected_path(disk, "tracks.conf"));
}

TEST_F(StorageTest, DirectLookups) {
  gchar *id = nullptr;
  ASSERT_TRUE(kiv_util_get_default_storage_id(&id, nullptr));
  EXPECT_STREQ(id, "SD_DISK") << "the emulated camera's own default";
  gchar *dir = nullptr;
  ASSERT_TRUE(kiv_util_get_storage_mount_dir(id, &dir, nullptr));
  EXPECT_STREQ(dir, "/var/spool/storage/SD_DISK");
  g_free(dir);
  g_free(id);

  dir = nullptr;
  EXPECT_FALSE(kiv_util_get_storage_mount_dir("no-such-disk", &dir, &error_));
  EXPECT_EQ(dir, nullptr);
  ASSERT_NE(error_, nullptr);
  g_autofree gchar *remote = g_dbus_error_get_remote_error(error_);
  EXPECT_STREQ(remote, "com.zemb.Storage.Error.NoSuchStorage");
}

// Path requests on several threads while the default storage keeps changing:
// each path belongs to an id that was the default during that request, and
// once the changes stop, the caches hold only the current storage's paths.
TEST_F(StorageTest, ConcurrentRequestsWhileStorageChanges) {
  strings disks;
  // Far more storages than a request can span even on a slow machine (under
  // valgrind a request spans some 50 changes), so that an index taken modulo
  // their number names one storage only.
  for (int i = 0; i < 400; ++i)
    disks.push_back(new_disk());
  use_disk(disks[0]);
  std::atomic<size_t> published{0}; // disks[published] is (or was just) the default
  std::atomic<bool> stop{false};
  std::thread changer([&] {
    for (size_t i = 1; !stop.load(); ++i) {
      use_disk(disks[i % disks.size()]);
      published.store(i);
      // Paced, so that a request spans a few ids only and a path of a former
      // storage cannot pass for one of them.
      g_usleep(2000);
    }
  });
  struct Result {
    size_t first, last;
    std::string path;
    const char *file;
  };
  constexpr int workers = 4, requests = 50;
  std::vector<std::vector<Result>> results(workers);
  std::vector<std::thread> threads;
  for (int w = 0; w < workers; ++w)
    threads.emplace_back([&, w] {
      for (int r = 0; r < requests; ++r) {
        const PathFunction &f = path_functions[static_cast<size_t>(r + w) % G_N_ELEMENTS(path_functions)];
        size_t first = published.load();
        gchar *out = nullptr;
        gboolean ok = f.fn(&out, nullptr);
        size_t last = published.load() + 1;
        EXPECT_TRUE(ok);
        results[static_cast<size_t>(w)].push_back({first, last, out != nullptr ? out : "", f.file});
        g_free(out);
      }
    });
  for (std::thread &t : threads)
    t.join();
  stop = true;
  changer.join();

  for (const auto &per_worker : results) {
    for (const Result &r : per_worker) {
      ASSERT_LT(r.last - r.first, disks.size()) << "the request spanned every storage: the check would prove nothing";
      bool matched = false;
      for (size_t i = r.first; i <= r.last && i < r.first + disks.size() && !matched; ++i)
        matched = r.path == expected_path(disks[i % disks.size()], r.file);
      EXPECT_TRUE(matched) << r.path << " belongs to no storage that was the default during its request";
    }
  }
  for (size_t i = 0; i < disks.size(); i += 10) {
    const std::string &disk = disks[i];
    use_disk(disk);
    for (const PathFunction &f : path_functions) {
      SCOPED_TRACE(disk + " " + f.name);
      EXPECT_EQ(path(f.fn), expected_path(disk, f.file));
    }
  }
}

} // namespace
