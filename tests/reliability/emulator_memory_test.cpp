// SPDX-License-Identifier: LGPL-2.1-or-later
// kiv-emulator under a long run of parameter reads: it keeps nothing per
// call, so that its memory after many reads is where it was after a few.
#include <gtest/gtest.h>

#include "common/dbus_peers.h"
#include "emulator_process.h"
#include "kivtest.h"

#if defined(__SANITIZE_ADDRESS__)
#define KIVTEST_ADDRESS_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define KIVTEST_ADDRESS_SANITIZER 1
#endif
#endif

namespace {

namespace peers = kiv::peers::parameters;

// Reads over bus in rounds of a batch in flight at once (GetParameter and
// GetParameters by turns), each round waited for: the number of right
// answers.
int read_parameters(GDBusConnection *bus, int count) {
  constexpr int batch = 100;
  struct Round {
    int pending = 0;
    int right = 0;
  };
  int right = 0;
  for (int done = 0; done < count; done += batch) {
    Round round;
    for (int i = 0; i < batch; i++) {
      bool single = i % 2 == 0;
      GVariant *args = single ? g_variant_new("(s)", "root.Test.Value")
                              : g_variant_new_parsed("(['root.Test.Value', 'root.Test.Other'],)");
      round.pending++;
      g_dbus_connection_call(
          bus, peers::bus_name, peers::object_path, peers::interface,
          single ? peers::get_parameter : peers::get_parameters, args, G_VARIANT_TYPE(single ? "(s)" : "(a{ss})"),
          G_DBUS_CALL_FLAGS_NONE, peers::timeout_ms, nullptr,
          [](GObject *source, GAsyncResult *result, gpointer data) {
            auto *r = static_cast<Round *>(data);
            g_autoptr(GVariant) reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, nullptr);
            if (reply != nullptr) {
              const gchar *value = nullptr;
              g_autoptr(GVariant) values = nullptr;
              if (g_variant_is_of_type(reply, G_VARIANT_TYPE("(s)"))) {
                g_variant_get(reply, "(&s)", &value);
              } else {
                values = g_variant_get_child_value(reply, 0);
                g_variant_lookup(values, "root.Test.Value", "&s", &value);
              }
              r->right += g_strcmp0(value, "42") == 0;
            }
            r->pending--;
          },
          &round);
    }
    while (round.pending > 0)
      g_main_context_iteration(nullptr, TRUE);
    right += round.right;
  }
  return right;
}

TEST(EmulatorMemory, StaysFlatUnderParameterReads) {
#ifdef KIVTEST_ADDRESS_SANITIZER
  // Its allocator keeps freed memory in quarantine and the calls run ten
  // times slower: the figure would be the sanitizer's.
  GTEST_SKIP() << "resident memory is AddressSanitizer's own here; measured in the plain build";
#endif
  kivtest::TempRoot root;
  root.write("/camera.conf", "[root.Test]\nValue=42\nOther=abc\n");
  kivtest::EmulatorProcess emulator(root.path() + "/camera.conf", {"--no-rtsp"});
  ASSERT_NE(emulator.pid(), 0);
  g_autoptr(GError) error = nullptr;
  g_autoptr(GDBusConnection) bus = g_dbus_connection_new_for_address_sync(
      kivtest::bus_address().c_str(),
      static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                        G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, nullptr, &error);
  ASSERT_NE(bus, nullptr) << error->message;

  // The allocator's and the bus connection's tables settle first.
  ASSERT_EQ(read_parameters(bus, 5000), 5000);
  long before = emulator.rss_kb();
  ASSERT_EQ(read_parameters(bus, 50000), 50000);
  long after = emulator.rss_kb();
  ASSERT_GT(before, 0);
  // 50,000 calls kept at a few hundred bytes each would be over 20 MB.
  EXPECT_LT(after - before, 3 * 1024) << "RSS " << before << " kB -> " << after << " kB";
  RecordProperty("rss_kb", std::to_string(before) + " -> " + std::to_string(after));
  EXPECT_EQ(emulator.stop(), 0);
  kivtest::expect_no_logs();
}

} // namespace
