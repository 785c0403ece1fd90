// SPDX-License-Identifier: LGPL-2.1-or-later
// The connection limits shared by the event loops: which connection makes
// room for a new one, and what its owner sees when it was claimed.
#include <gtest/gtest.h>

#include <thread>

#include "core/connection_limits.h"

using namespace kivd;

namespace {

// Marks slot idle after the ones marked before it.
void idle(core::Slot &slot) {
  gint64 before = g_get_monotonic_time();
  while (g_get_monotonic_time() == before)
    std::this_thread::yield();
  slot.set_idle();
}

TEST(ConnectionLimits, AtTheAddressLimitTheLongestIdleOfThatAddressMakesRoom) {
  core::ConnectionLimits limits(10, 2);
  std::shared_ptr<core::Slot> claimed;
  auto other = limits.admit(nullptr, 1, "10.0.0.9", claimed);
  auto a = limits.admit(nullptr, 2, "10.0.0.1", claimed);
  auto b = limits.admit(nullptr, 3, "10.0.0.1", claimed);
  ASSERT_TRUE(other && a && b);
  idle(*other); // idle the longest, but of another address
  idle(*b);
  idle(*a);
  auto c = limits.admit(nullptr, 4, "10.0.0.1", claimed);
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(claimed, b);
  EXPECT_TRUE(b->claimed());
  // Its owner learns it when it next has work for it.
  EXPECT_FALSE(b->set_busy());
  EXPECT_TRUE(a->set_busy());
  EXPECT_EQ(limits.open(), 3U);
  // None of that address idle now: the next one is refused, nothing claimed.
  EXPECT_EQ(limits.admit(nullptr, 5, "10.0.0.1", claimed), nullptr);
  EXPECT_EQ(claimed, nullptr);
  EXPECT_FALSE(other->claimed());
  // The owner closes the claimed one: it was counted out already.
  limits.release(b);
  EXPECT_EQ(limits.open(), 3U);
  limits.release(a);
  EXPECT_EQ(limits.open(), 2U);
}

TEST(ConnectionLimits, AtTheTotalLimitTheLongestIdleOfAnyAddressMakesRoom) {
  core::ConnectionLimits limits(2, 10);
  std::shared_ptr<core::Slot> claimed;
  auto a = limits.admit(nullptr, 1, "10.0.0.1", claimed);
  auto b = limits.admit(nullptr, 2, "10.0.0.2", claimed);
  EXPECT_EQ(limits.admit(nullptr, 3, "10.0.0.3", claimed), nullptr) << "none idle";
  idle(*b);
  idle(*a);
  auto c = limits.admit(nullptr, 4, "10.0.0.3", claimed);
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(claimed, b);
  // Busy again before anyone claims it: kept.
  EXPECT_TRUE(a->set_busy());
  EXPECT_EQ(limits.claim_idle(), nullptr);
  idle(*c);
  EXPECT_EQ(limits.claim_idle(), c);
}

TEST(ConnectionLimits, WhenNoneIsIdleTheSlowestPartialRequestMakesRoom) {
  core::ConnectionLimits limits(3, 3);
  std::shared_ptr<core::Slot> claimed;
  auto fast = limits.admit(nullptr, 1, "10.0.0.1", claimed);
  auto slow = limits.admit(nullptr, 2, "10.0.0.2", claimed);
  auto served = limits.admit(nullptr, 3, "10.0.0.2", claimed);
  ASSERT_TRUE(fast && slow && served);
  gint64 now = g_get_monotonic_time();
  // 10 s ago: 30 bytes (3 a second) against 2,000 (200 a second); the
  // third is being served, with no request coming in.
  slow->set_partial(now - 10 * G_USEC_PER_SEC, 30);
  fast->set_partial(now - 10 * G_USEC_PER_SEC, 2000);
  auto fresh = limits.admit(nullptr, 4, "10.0.0.3", claimed);
  ASSERT_NE(fresh, nullptr);
  EXPECT_EQ(claimed, slow);
  EXPECT_TRUE(slow->claimed());
  limits.release(slow);
  // Then the other partial one, of the same address at its limit too; the
  // one being served never.
  auto again = limits.admit(nullptr, 5, "10.0.0.1", claimed);
  ASSERT_NE(again, nullptr);
  EXPECT_EQ(claimed, fast);
  limits.release(fast);
  EXPECT_EQ(limits.admit(nullptr, 6, "10.0.0.4", claimed), nullptr);
  EXPECT_FALSE(served->claimed());
  // Out of descriptors only idle connections are taken.
  again->set_partial(now - G_USEC_PER_SEC, 1);
  EXPECT_EQ(limits.claim_idle(), nullptr);
}

TEST(ConnectionLimits, TheDefaultShareOfAnAddressIsAQuarterOfTheTable) {
  EXPECT_EQ(core::ConnectionLimits(1024, 0).max_per_address(), 256U);
  EXPECT_EQ(core::ConnectionLimits(4, 0).max_per_address(), 1U);
  EXPECT_EQ(core::ConnectionLimits(1024, 700).max_per_address(), 700U);
}

} // namespace
