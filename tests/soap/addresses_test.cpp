// SPDX-License-Identifier: LGPL-2.1-or-later
#include <cstring>

#include "soap_fixture.h"

using kivtest::expect_logs;
using kivtest::expect_no_logs;

using AddressesTest = SoapTest;

// Checks how service paths are turned into URLs and how a namespace URI is mapped back to its
// declared prefix, either from the attributes gSOAP keeps on the context or by climbing a DOM
// tree. Several tests add state step by step, so an expectation holds only for the statements
// above it. Log expectations are consumed as they are checked, which lets one test check the
// message of one call after another.
TEST_F(AddressesTest, Paths) {
  EXPECT_STREQ(kiv_util_device_xaddr_path(), "/onvif/device_service");
  for (const gchar *path : {kiv_util_analytics_xaddr_path(), kiv_util_event_xaddr_path(), kiv_util_imaging_xaddr_path(),
                            kiv_util_media_xaddr_path(), kiv_util_ptz_xaddr_path()})
    EXPECT_STREQ(path, "/onvif/services");
  // Compares pointers, not text: both getters must return the very same string.
  EXPECT_EQ(kiv_util_event_xaddr_path(), kiv_util_ptz_xaddr_path());
}

TEST_F(AddressesTest, BuildHttpUrl) {
  g_autofree gchar *bare = kiv_util_build_http_url(soap, kiv_util_device_xaddr_path());
  EXPECT_STREQ(bare, "/onvif/device_service");

  kiv_create_soap_userdata(soap);
  g_autofree gchar *no_prefix = kiv_util_build_http_url(soap, "/x");
  EXPECT_STREQ(no_prefix, "/x");

  // The test keeps no pointer to the duplicate, so releasing it is left to the userdata.
  kiv_set_wsscheme_addr_userdata(soap, g_strdup("https://192.0.2.7:8443"));
  g_autofree gchar *url = kiv_util_build_http_url(soap, kiv_util_device_xaddr_path());
  EXPECT_STREQ(url, "https://192.0.2.7:8443/onvif/device_service");
  // Prefix and path are simply joined: no slash is inserted and the space is not escaped, so a
  // prefix ending in 8443 gives "8443a b".
  g_autofree gchar *raw = kiv_util_build_http_url(soap, "a b");
  EXPECT_STREQ(raw, "https://192.0.2.7:8443a b");
  kiv_free_soap_userdata(soap);
}

TEST_F(AddressesTest, LookupAmongParsedAttributes) {
  // gSOAP keeps the attributes of the element it parsed in soap->attributes.
  soap_set_attr(soap, "xmlns", "http://www.onvif.org/ver10/schema", 1);
  // A default declaration matches the URI but has no prefix to return, so the answer is null.
  EXPECT_EQ(kiv_util_lookup_ns_prefix(soap, "http://www.onvif.org/ver10/schema"), nullptr);
  soap_set_attr(soap, "xmlns:other", "urn:other", 1);
  soap_set_attr(soap, "xmlns:tt", "http://www.onvif.org/ver10/schema", 1);
  soap_set_attr(soap, "xmlns:tt2", "http://www.onvif.org/ver10/schema", 1);
  soap_set_attr(soap, "tt", "http://www.onvif.org/ver10/schema", 1);
  EXPECT_STREQ(kiv_util_lookup_ns_prefix(soap, "http://www.onvif.org/ver10/schema"), "tt");
  EXPECT_STREQ(kiv_util_lookup_ns_prefix(soap, "urn:other"), "other");
  // URIs are compared with case: VER10 does not match ver10.
  EXPECT_EQ(kiv_util_lookup_ns_prefix(soap, "http://www.onvif.org/VER10/schema"), nullptr);
  expect_no_logs();
}

TEST_F(AddressesTest, LookupPreconditionsNamespaceFirst) {
  // With both arguments null just one message is logged, which reveals the check that runs first.
  // The DOM variant below checks its element before the namespace.
  EXPECT_EQ(kiv_util_lookup_ns_prefix(nullptr, nullptr), nullptr);
  expect_logs({{G_LOG_LEVEL_CRITICAL, "kiv_util_lookup_ns_prefix: assertion 'namespace != NULL' failed"}});
  EXPECT_EQ(kiv_util_lookup_ns_prefix(nullptr, "urn:x"), nullptr);
  expect_logs({{G_LOG_LEVEL_CRITICAL, "kiv_util_lookup_ns_prefix: assertion 'soap != NULL' failed"}});
  EXPECT_EQ(kiv_util_lookup_ns_prefix_dom(nullptr, nullptr), nullptr);
  expect_logs({{G_LOG_LEVEL_CRITICAL, "kiv_util_lookup_ns_prefix_dom: assertion 'dom != NULL' failed"}});
  struct soap_dom_element e {};
  EXPECT_EQ(kiv_util_lookup_ns_prefix_dom(&e, nullptr), nullptr);
  expect_logs({{G_LOG_LEVEL_CRITICAL, "kiv_util_lookup_ns_prefix_dom: assertion 'namespace != NULL' failed"}});
}

TEST_F(AddressesTest, LookupInDomNearestDeclarationWins) {
  const char *ns = "http://www.onvif.org/ver10/device/wsdl";
  struct soap_dom_element *grand = xsoap_create_element(soap);
  struct soap_dom_element *parent = xsoap_link_new_child_element(soap, grand);
  struct soap_dom_element *elt = xsoap_link_new_child_element(soap, parent);
  // Linked children have no parent link: set them as a parser would.
  parent->prnt = grand;
  elt->prnt = parent;
  xsoap_link_new_attribute(soap, grand, "xmlns:tds", ns);
  xsoap_link_new_attribute(soap, grand, "xmlns", ns);
  xsoap_link_new_attribute(soap, parent, "xmlns:x", "urn:x");
  // A declaration without a value must be passed over, not compared, on the way up to the
  // grandparent.
  xsoap_link_new_attribute(soap, elt, "xmlns:y", nullptr);
  EXPECT_STREQ(kiv_util_lookup_ns_prefix_dom(elt, ns), "tds");

  // The same URI is now declared on the element itself, so the search ends there and never reaches
  // tds two levels up.
  xsoap_link_new_attribute(soap, elt, "xmlns:near", ns);
  EXPECT_STREQ(kiv_util_lookup_ns_prefix_dom(elt, ns), "near");
  EXPECT_EQ(kiv_util_lookup_ns_prefix_dom(elt, "urn:none"), nullptr);

  // Without the parent link only the element's own attributes are searched.
  struct soap_dom_element *orphan = xsoap_link_new_child_element(soap, grand);
  EXPECT_EQ(kiv_util_lookup_ns_prefix_dom(orphan, ns), nullptr);
  expect_no_logs();
}
