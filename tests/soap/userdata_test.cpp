// SPDX-License-Identifier: LGPL-2.1-or-later
#include "soap_fixture.h"

using UserdataTest = SoapTest;

TEST_F(UserdataTest, WithoutARecordEverythingIsNullAndFreesDoNothing) {
  EXPECT_EQ(kiv_get_tev_userdata(soap), nullptr);
  EXPECT_EQ(kiv_get_wssecurity_userdata(soap), nullptr);
  EXPECT_EQ(kiv_get_wsservice_userdata(soap), nullptr);
  EXPECT_EQ(kiv_get_wsscheme_addr_userdata(soap), nullptr);
  EXPECT_EQ(kiv_remove_tev_userdata(soap), nullptr);
  EXPECT_EQ(kiv_remove_wssecurity_userdata(soap), nullptr);
  kiv_free_tev_userdata(soap);
  kiv_free_wssecurity_userdata(soap);
  kiv_free_soap_userdata(soap);
  EXPECT_EQ(soap->user, nullptr);
  kivtest::expect_no_logs();
}

TEST_F(UserdataTest, FourSlotsOnTheUserPointer) {
  kiv_create_soap_userdata(soap);
  auto *ud = static_cast<kiv_soap_userdata *>(soap->user);
  ASSERT_NE(ud, nullptr);
  EXPECT_EQ(ud->tev, nullptr);
  EXPECT_EQ(ud->wsscheme_addr, nullptr);

  gpointer tev = g_strdup("tev");
  gpointer sec = g_strdup("sec");
  gpointer svc = g_strdup("svc");
  gchar *addr = g_strdup("http://192.0.2.1:80");
  kiv_set_tev_userdata(soap, tev);
  kiv_set_wssecurity_userdata(soap, sec);
  kiv_set_wsservice_userdata(soap, svc);
  kiv_set_wsscheme_addr_userdata(soap, addr);
  EXPECT_EQ(kiv_get_tev_userdata(soap), tev);
  EXPECT_EQ(kiv_get_wssecurity_userdata(soap), sec);
  EXPECT_EQ(kiv_get_wsservice_userdata(soap), svc);
  EXPECT_EQ(kiv_get_wsscheme_addr_userdata(soap), addr);

  // A second create keeps the record and its values.
  kiv_create_soap_userdata(soap);
  EXPECT_EQ(soap->user, ud);
  EXPECT_EQ(kiv_get_tev_userdata(soap), tev);

  // Freeing releases all four slots (ASan reports a leak otherwise).
  kiv_free_soap_userdata(soap);
  EXPECT_EQ(soap->user, nullptr);
  EXPECT_EQ(kiv_get_wsservice_userdata(soap), nullptr);

  // A fresh record after the free starts empty.
  kiv_create_soap_userdata(soap);
  EXPECT_EQ(kiv_get_tev_userdata(soap), nullptr);
  kiv_free_soap_userdata(soap);
  kivtest::expect_no_logs();
}

TEST_F(UserdataTest, RemoveHandsTheValueBack) {
  kiv_create_soap_userdata(soap);
  gpointer tev = g_strdup("tev");
  gpointer sec = g_strdup("sec");
  kiv_set_tev_userdata(soap, tev);
  kiv_set_wssecurity_userdata(soap, sec);
  EXPECT_EQ(kiv_remove_tev_userdata(soap), tev);
  EXPECT_EQ(kiv_remove_tev_userdata(soap), nullptr);
  EXPECT_EQ(kiv_remove_wssecurity_userdata(soap), sec);
  EXPECT_EQ(kiv_get_wssecurity_userdata(soap), nullptr);
  // The record no longer owns them: freeing it must not release them.
  kiv_free_soap_userdata(soap);
  EXPECT_STREQ(static_cast<char *>(tev), "tev");
  g_free(tev);
  g_free(sec);
}

TEST_F(UserdataTest, FreeSlotReleasesOnlyThatSlot) {
  kiv_create_soap_userdata(soap);
  kiv_set_tev_userdata(soap, g_strdup("tev"));
  kiv_set_wssecurity_userdata(soap, g_strdup("sec"));
  kiv_free_tev_userdata(soap);
  EXPECT_EQ(kiv_get_tev_userdata(soap), nullptr);
  EXPECT_STREQ(static_cast<char *>(kiv_get_wssecurity_userdata(soap)), "sec");
  kiv_free_wssecurity_userdata(soap);
  EXPECT_EQ(kiv_get_wssecurity_userdata(soap), nullptr);
  kiv_free_soap_userdata(soap);
}

TEST_F(UserdataTest, SetterWithoutRecordStoresNothing) {
  kiv_set_tev_userdata(soap, nullptr);
  EXPECT_EQ(soap->user, nullptr);
  kivtest::expect_logs(
      {{G_LOG_LEVEL_CRITICAL, "kiv_set_tev_userdata: assertion 'kiv_create_soap_userdata() was called first' failed"}});
}
