// SPDX-License-Identifier: LGPL-2.1-or-later
// The users file and the users operations' rules.
#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include <glib/gstdio.h>

#include "kivtest.h"
#include "security/user_store.h"
#include "security/wsse_auth.h"

using namespace kivd;

namespace {

using L = policy::user_level;
using users::Refusal;

// A state directory of the test's own.
class UserStore : public ::testing::Test {
protected:
  // Each test gets an empty directory and a path_ to a file that does not exist yet, so its first
  // open() takes the seed. The null check comes before the assignment because a std::string must
  // not be built from a null pointer.
  void SetUp() override {
    g_autofree gchar *d = g_dir_make_tmp("users-XXXXXX", nullptr);
    ASSERT_NE(d, nullptr);
    dir_ = d;
    path_ = dir_ + "/users";
  }
  void TearDown() override {
    g_unlink(path_.c_str());
    g_unlink((path_ + ".new").c_str());
    g_rmdir(dir_.c_str());
  }
  // The seed counts only while path_ does not exist; a later open() in the same test reads the
  // file, whatever seed it is given.
  std::unique_ptr<users::Store> open(const std::vector<users::User> &seed = seed_users()) {
    std::string error;
    auto store = users::Store::open(path_, seed, users::Limits(), error);
    EXPECT_NE(store, nullptr) << error;
    return store;
  }
  // Several tests depend on this exact set: three users, of whom one, admin, is an administrator.
  static std::vector<users::User> seed_users() {
    return {{"admin", "s3cret", L::administrator}, {"op", "0per", L::operator_}, {"viewer", "v1ew", L::user}};
  }
  std::string read() const {
    std::ifstream in(path_);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  // The mode is set by chmod() once the file is in place, so the umask has no part in it. It
  // defaults to 0600 because the store refuses a file that others may read, and the parser cases
  // would then fail for the wrong reason.
  void write(const std::string &text, mode_t mode = 0600) const {
    g_unlink(path_.c_str());
    ASSERT_TRUE(g_file_set_contents(path_.c_str(), text.c_str(), static_cast<gssize>(text.size()), nullptr));
    ASSERT_EQ(chmod(path_.c_str(), mode), 0);
  }
  // Gives one string to compare, with a space after each user. The expected strings list the users
  // by name, not in the order they were added: new, created last, stands between admin and op.
  static std::string names(const users::Set &set) {
    std::string out;
    for (const auto &[name, u] : set.all())
      out += name + "=" + policy::to_string(u.level) + " ";
    return out;
  }
  std::string dir_, path_;
};

TEST_F(UserStore, FirstStartWritesTheSeedReadableByTheDaemonOnlyAndLaterStartsReadTheFile) {
  auto store = open();
  struct stat st = {};
  ASSERT_EQ(stat(path_.c_str(), &st), 0);
  // st_mode also holds the file type: a regular file of mode 0600 has 0100600, and the mask leaves
  // 0600. Setuid, setgid and sticky bits stay in the comparison.
  EXPECT_EQ(st.st_mode & 07777, 0600u);
  EXPECT_EQ(names(*store->snapshot()), "admin=Administrator op=Operator viewer=User ");
  // No password in the clear in the file, whatever its mode.
  EXPECT_EQ(read().find("s3cret"), std::string::npos);
  ASSERT_EQ(store->create({{"new", "n3w-pass", L::user}}), Refusal::none);
  store.reset();
  // The file, not the configuration, holds the users from then on.
  auto again = open({{"other", "x", L::administrator}});
  EXPECT_EQ(names(*again->snapshot()), "admin=Administrator new=User op=Operator viewer=User ");
  EXPECT_EQ(again->snapshot()->find("new")->password, "n3w-pass");
}

TEST_F(UserStore, RefusesAFileOthersMayRead) {
  open();
  ASSERT_EQ(chmod(path_.c_str(), 0640), 0);
  std::string error;
  EXPECT_EQ(users::Store::open(path_, seed_users(), users::Limits(), error), nullptr);
  EXPECT_EQ(error, path_ + " holds passwords and is open to others (mode 0640): refused; it must be readable by the "
                           "daemon only (chmod 600)");
}

TEST_F(UserStore, AFileThatCannotBeParsedFailsWithWhereAndWhat) {
  struct Case {
    const char *text;
    const char *error;
  } cases[] = {
      {"", ":1: empty (not a users file)"},
      {"[users]\nadmin=x\n", ":1: not a users file (the first line must be \"kiv-onvif-users 1\")"},
      {"kiv-onvif-users 1\nAdministrator YWRtaW4= czNjcmV0", ":2: line not ended (a cut-off file)"},
      {"kiv-onvif-users 1\nAdministrator YWRtaW4= czNjcmV0\nRoot YQ== Yg==\n",
       ":3: the level must be Administrator, Operator or User"},
      {"kiv-onvif-users 1\nAnonymous YQ== Yg==\n", ":2: the level must be Administrator, Operator or User"},
      {"kiv-onvif-users 1\nUser admin czNjcmV0\n", ":2: the user name is not Base64"},
      {"kiv-onvif-users 1\nUser YWRtaW4= s3cret!!\n", ":2: the password is not Base64"},
      {"kiv-onvif-users 1\nUser YWRtaW4=\n", ":2: expected a level, a name and a password separated by single spaces"},
      {"kiv-onvif-users 1\nUser YQ== Yg== extra\n",
       ":2: expected a level, a name and a password separated by single spaces"},
      {"kiv-onvif-users 1\nUser YQ== Yg==\nOperator YQ== Yw==\n", ":3: a second user of the same name"},
      {"kiv-onvif-users 1\nUser YQo= Yg==\n", ":2: the user name is empty, not UTF-8 or holds a control character"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.text);
    write(c.text);
    std::string error;
    // A usable seed is passed each time and still nothing opens: a broken file is an error, and
    // neither the seed nor the good lines before the bad one stand in for it.
    EXPECT_EQ(users::Store::open(path_, seed_users(), users::Limits(), error), nullptr);
    EXPECT_EQ(error, path_ + c.error);
  }
}

TEST_F(UserStore, TheConfigurationsUsersFollowTheSameRules) {
  std::string error;
  EXPECT_EQ(users::Store::open(path_, {{"admin", std::string(65, 'p'), L::administrator}}, users::Limits(), error),
            nullptr);
  EXPECT_EQ(error, "[users] admin: the password is too long");
  // The seed is checked before anything is written, so a refused one leaves no users file behind.
  EXPECT_FALSE(g_file_test(path_.c_str(), G_FILE_TEST_EXISTS));
}

TEST_F(UserStore, CreateChecksEveryUserAndCreatesAllOrNone) {
  auto store = open();
  const std::string before = read();
  // 32 characters of two bytes each: within the limit, which counts characters.
  std::string name32;
  for (int i = 0; i < 32; i++)
    name32 += "\xc3\xa9";
  struct Case {
    const char *what;
    std::vector<users::User> added;
    Refusal refusal;
    const char *which;
  } cases[] = {
      {"existing name", {{"ok1", "p", L::user}, {"op", "p", L::user}}, Refusal::name_clash, "op"},
      {"the same name twice", {{"twice", "p", L::user}, {"twice", "q", L::user}}, Refusal::name_clash, "twice"},
      {"name too long", {{name32 + "x", "p", L::user}}, Refusal::name_too_long, nullptr},
      {"empty name", {{"", "p", L::user}}, Refusal::name_too_short, ""},
      {"name with a newline", {{"a\nb", "p", L::user}}, Refusal::name_invalid, "a\nb"},
      {"name not UTF-8", {{"\xff", "p", L::user}}, Refusal::name_invalid, "\xff"},
      {"password too long", {{"ok1", std::string(65, 'p'), L::user}}, Refusal::password_too_long, "ok1"},
      {"empty password", {{"ok1", "", L::user}}, Refusal::password_too_weak, "ok1"},
      {"anonymous", {{"ok1", "p", L::anonymous}}, Refusal::anonymous_level, "ok1"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    std::string which;
    EXPECT_EQ(store->create(c.added, &which), c.refusal) << users::to_string(store->create(c.added));
    if (c.which != nullptr) {
      EXPECT_EQ(which, c.which);
    }
    // In the first case ok1 is valid and precedes the clash with op. The count staying at 3 and
    // the file staying the same byte for byte show that ok1 was not kept.
    EXPECT_EQ(store->snapshot()->size(), 3u);
    EXPECT_EQ(read(), before);
  }
  EXPECT_EQ(store->create({{name32, std::string(64, 'p'), L::operator_}}), Refusal::none);
  EXPECT_EQ(store->snapshot()->find(name32)->level, L::operator_);
}

TEST_F(UserStore, NoMoreThanMaxUsers) {
  auto store = open();
  std::vector<users::User> many;
  for (size_t i = 0; i < users::Limits().max_users - 3; i++)
    many.push_back({"u" + std::to_string(i), "p", L::user});
  EXPECT_EQ(store->create(many), Refusal::none);
  std::string which;
  EXPECT_EQ(store->create({{"one-more", "p", L::user}}, &which), Refusal::too_many_users);
  EXPECT_EQ(which, "one-more");
  EXPECT_EQ(store->snapshot()->size(), users::Limits().max_users);
}

TEST_F(UserStore, TheLastAdministratorStays) {
  auto store = open();
  std::string which;
  EXPECT_EQ(store->remove({"viewer", "admin"}, &which), Refusal::last_administrator);
  EXPECT_EQ(which, "admin");
  EXPECT_NE(store->snapshot()->find("viewer"), nullptr); // all or nothing
  EXPECT_EQ(store->change({{"admin", "s3cret", L::operator_}}), Refusal::last_administrator);
  EXPECT_EQ(store->remove({"nobody"}, &which), Refusal::name_missing);
  EXPECT_EQ(which, "nobody");

  // With a second administrator either may go, but not both.
  ASSERT_EQ(store->change({{"op", "0per", L::administrator}}), Refusal::none);
  // The rule is applied to the outcome of the whole request: removing admin or op alone would
  // leave one administrator, the two together leave none.
  EXPECT_EQ(store->remove({"admin", "op"}), Refusal::last_administrator);
  EXPECT_EQ(store->change({{"admin", "a", L::user}, {"op", "b", L::user}}), Refusal::last_administrator);
  EXPECT_EQ(store->change({{"admin", "s3cret", L::user}}), Refusal::none);
  // A name given twice is one removal, not a missing name the second time. admin is an ordinary
  // user by now, so the administrator rule does not stop it.
  EXPECT_EQ(store->remove({"admin", "admin"}), Refusal::none);
  EXPECT_EQ(names(*store->snapshot()), "op=Administrator viewer=User ");
}

TEST_F(UserStore, SetUserChangesPasswordAndLevelAllOrNothing) {
  auto store = open();
  EXPECT_EQ(store->change({{"viewer", "new-pass", L::operator_}, {"nobody", "x", L::user}}), Refusal::name_missing);
  EXPECT_EQ(store->snapshot()->find("viewer")->password, "v1ew");
  // A password left out clears it, which the device refuses as too weak.
  EXPECT_EQ(store->change({{"viewer", std::nullopt, L::user}}), Refusal::password_too_weak);
  EXPECT_EQ(store->change({{"viewer", "p", L::anonymous}}), Refusal::anonymous_level);
  EXPECT_EQ(store->change({{"viewer", "new-pass", L::operator_}}), Refusal::none);
  store.reset();
  auto again = open();
  EXPECT_EQ(again->snapshot()->find("viewer")->password, "new-pass");
  EXPECT_EQ(again->snapshot()->find("viewer")->level, L::operator_);
}

TEST_F(UserStore, ASnapshotStaysAsItWasAndListenersSeeEachNewSet) {
  auto store = open();
  std::vector<size_t> seen;
  store->on_change([&](const users::Set &set) { seen.push_back(set.size()); });
  std::shared_ptr<const users::Set> before = store->snapshot();
  ASSERT_EQ(store->create({{"a", "p", L::user}}), Refusal::none);
  ASSERT_EQ(store->remove({"a", "viewer"}), Refusal::none);
  EXPECT_EQ(before->size(), 3u);
  EXPECT_NE(before->find("viewer"), nullptr);
  // Three users plus one is 4, less two is 2. There is one call for each request, not for each
  // user, and registering does not itself report the current set, or a 3 would come first.
  EXPECT_EQ(seen, (std::vector<size_t>{4, 2}));
}

// Readers on other threads see one whole set or the next, never a mix,
// while a writer keeps changing it.
TEST_F(UserStore, ConcurrentReadersNeverSeeAHalfMadeChange) {
  auto store = open();
  std::atomic<bool> stop{false};
  std::atomic<unsigned> bad{0}, reads{0};
  std::vector<std::thread> readers;
  readers.reserve(4);
  for (int i = 0; i < 4; i++)
    readers.emplace_back([&] {
      while (!stop.load()) {
        // All the checks use one snapshot. Separate calls to snapshot() could fall on either side
        // of a change and report a mix that no set ever had.
        std::shared_ptr<const users::Set> s = store->snapshot();
        // The writer adds and removes "a" and "b" together.
        if ((s->find("a") == nullptr) != (s->find("b") == nullptr) || s->administrators() != 1)
          bad++;
        reads++;
      }
    });
  for (int i = 0; i < 20; i++) {
    ASSERT_EQ(store->create({{"a", "p", L::user}, {"b", "q", L::operator_}}), Refusal::none);
    ASSERT_EQ(store->remove({"b", "a"}), Refusal::none);
  }
  stop = true;
  for (auto &t : readers)
    t.join();
  EXPECT_EQ(bad.load(), 0u);
  EXPECT_GT(reads.load(), 0u);
}

// Runs a change in a child process that is killed at the seam: after the new
// file is synced and before the rename (or, with after_rename, once the new
// set is in place).
void change_and_die(const std::string &path, bool after_rename) {
  // SIGKILL cannot be caught and runs no destructors, so the child stops as in a crash, and only
  // what it did to the file system remains for the parent to examine.
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    std::string error;
    auto store = users::Store::open(path, {}, users::Limits(), error);
    if (store == nullptr)
      _exit(2);
    if (after_rename)
      store->on_change([](const users::Set &) { raise(SIGKILL); });
    else
      store->set_before_rename([] { raise(SIGKILL); });
    store->create({{"added", "p", L::user}});
    // Reached only if the hook did not kill the process; status 3 tells this from 2, where the
    // store did not open. _exit() keeps the child from returning into the test and running
    // TearDown() on the parent's directory.
    _exit(3);
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFSIGNALED(status)) << "exit status " << WEXITSTATUS(status);
  EXPECT_EQ(WTERMSIG(status), SIGKILL);
}

TEST_F(UserStore, ACrashMidChangeLeavesTheOldSetOrTheNew) {
  open().reset();
  const std::string old_text = read();
  change_and_die(path_, false);
  // The new file was left beside the old one, which is whole.
  EXPECT_TRUE(g_file_test((path_ + ".new").c_str(), G_FILE_TEST_EXISTS));
  EXPECT_EQ(read(), old_text);
  {
    // Opening after the crash reads the old file and removes the leftover, so a new set that was
    // never renamed into place is not taken up.
    auto store = open();
    EXPECT_EQ(store->snapshot()->find("added"), nullptr);
    EXPECT_EQ(store->snapshot()->size(), 3u);
    EXPECT_FALSE(g_file_test((path_ + ".new").c_str(), G_FILE_TEST_EXISTS));
  }
  change_and_die(path_, true);
  auto store = open();
  EXPECT_NE(store->snapshot()->find("added"), nullptr);
}

TEST_F(UserStore, AFailedWriteChangesNothing) {
  auto store = open();
  // A directory in the new file's place: it cannot be created.
  ASSERT_EQ(g_mkdir((path_ + ".new").c_str(), 0700), 0);
  store->set_before_rename([] { ADD_FAILURE() << "no file to rename"; });
  EXPECT_EQ(store->create({{"added", "p", L::user}}), Refusal::storage);
  kivtest::expect_domain_logs("kivd-core", {{G_LOG_LEVEL_WARNING, "users: cannot create " + path_ +
                                                                      ".new: File exists; the users are unchanged"}});
  EXPECT_EQ(store->snapshot()->find("added"), nullptr);
  // TearDown() only unlinks this name, which does not work on a directory, and the test's
  // directory could then not be removed.
  g_rmdir((path_ + ".new").c_str());
}

// A UsernameToken of user at created_s, with the digest of password.
struct Token {
  std::string nonce64, created, digest, user;
  // The result points into this object's strings and must not outlive it. A temporary is fine
  // within one expression, as in the last check(). The null field is the nonce encoding, left out.
  wsse::Token token() const {
    return {user.c_str(),
            "http://docs.oasis-open.org/wss/2004/01/oasis-200401-wss-username-token-profile-1.0#PasswordDigest",
            digest.c_str(),
            nullptr,
            nonce64.c_str(),
            created.c_str()};
  }
};
// The digest is taken over the raw nonce and the very text sent as Created, while the token
// carries the nonce in Base64. Encoding first would give a digest that does not match.
Token make_token(const std::string &user, const std::string &nonce, gint64 created_s, const std::string &password) {
  Token t;
  g_autofree gchar *n64 = g_base64_encode(reinterpret_cast<const guchar *>(nonce.data()), nonce.size());
  g_autoptr(GDateTime) when = g_date_time_new_from_unix_utc(created_s);
  g_autofree gchar *text = g_date_time_format(when, "%Y-%m-%dT%H:%M:%SZ");
  t.nonce64 = n64;
  t.created = text;
  t.digest = wsse::password_digest(nonce, text, password);
  t.user = user;
  return t;
}

// The store's changes reach the token check at once, while other threads
// check tokens: no token is accepted twice, every fresh token of a user that
// stays passes, and a deleted user's tokens fail from the change on.
TEST_F(UserStore, ConcurrentChecksFollowTheStoresChanges) {
  // Every token and check uses this one fixed time, so no token leaves the 300 s window however
  // slowly the test runs.
  constexpr gint64 now = 1797940800;
  auto store = open();
  wsse::Verifier verifier(users::passwords(*store->snapshot()), 300, 4096);
  // The last checks of the test follow remove() directly, so they need the verifier to be updated
  // before remove() returns.
  store->on_change([&](const users::Set &set) { verifier.replace_users(users::passwords(set), now); });

  constexpr int threads = 4, per_thread = 200;
  std::vector<std::vector<Token>> tokens(threads);
  for (int t = 0; t < threads; t++)
    for (int i = 0; i < per_thread; i++)
      tokens[t].push_back(make_token("admin", "t" + std::to_string(t) + "-" + std::to_string(i), now, "s3cret"));
  std::atomic<int> accepted{0}, replayed{0};
  std::vector<std::thread> workers;
  workers.reserve(threads);
  for (int t = 0; t < threads; t++)
    workers.emplace_back([&, t] {
      // Each thread has its own tokens, so the two checks of a token run in order on one thread
      // and the first verdict cannot be taken by another.
      for (const Token &m : tokens[t]) {
        // Each token twice: once it passes, then it is a replay.
        accepted += verifier.check(m.token(), now) == wsse::Verdict::accepted;
        replayed += verifier.check(m.token(), now) == wsse::Verdict::replayed;
      }
    });
  // Each round replaces the verifier's users twice. admin stays, so its tokens already seen must
  // be remembered across all 20 replacements, or a second check would be accepted.
  for (int i = 0; i < 10; i++) {
    ASSERT_EQ(store->create({{"extra", "p", L::user}}), Refusal::none);
    ASSERT_EQ(store->remove({"extra"}), Refusal::none);
  }
  for (auto &w : workers)
    w.join();
  EXPECT_EQ(accepted.load(), threads * per_thread);
  EXPECT_EQ(replayed.load(), threads * per_thread);

  ASSERT_EQ(store->remove({"viewer"}), Refusal::none);
  EXPECT_EQ(verifier.check(make_token("viewer", "after", now, "v1ew").token(), now), wsse::Verdict::unknown_user);
  EXPECT_EQ(verifier.cache_of("viewer"), nullptr);
}

} // namespace
