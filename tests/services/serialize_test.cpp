// SPDX-License-Identifier: LGPL-2.1-or-later
// Capability documents serialised by gSOAP from the generated structures,
// through the registry and back.
#include <sstream>
#include <string>

#include "common/soap_holders.h"
#include "onvifH.h"
#include "services_fixture.h"

using kivtest::expect_logs;
using kivtest::expect_no_logs;

namespace {

constexpr const char *tds_uri = "http://www.onvif.org/ver10/device/wsdl";
constexpr const char *declaration = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";

// A device capability document with every attribute set.
struct DeviceCapabilities {
  // The generated structures refer to attribute values by pointer, so these members are the
  // storage they point into and must outlive every use of doc. A copied object would still point
  // into the one it was copied from.
  bool yes = true, no = false;
  int two = 2, users = 32, name_len = 64, pass_len = 128, storage = 4, geo = 0;
  // The seven characters and their terminator fill this array exactly, so a longer list needs a
  // larger size.
  char eap[8] = "0 13 25";
  char geo_kinds[16] = "Location";
  char storage_kinds[32] = "NFS CIFS";
  char aux[64] = "tt:Wiper|On tt:Wiper|Off tt:IRLamp|Auto";
  tds__NetworkCapabilities network;
  tds__SecurityCapabilities security;
  tds__SystemCapabilities system;
  tds__MiscCapabilities misc;
  tds__DeviceServiceCapabilities doc;

  // The generated structures have constructors, so they are filled here.
  DeviceCapabilities() {
    auto &n = network;
    n.IPFilter = &yes, n.ZeroConfiguration = &no, n.IPVersion6 = &yes, n.DynDNS = &no;
    n.Dot11Configuration = &no, n.Dot1XConfigurations = &two, n.HostnameFromDHCP = &yes, n.NTP = &two;
    n.DHCPv6 = &no;
    auto &s = security;
    // In gSOAP's generated names _x002e stands for a dot, so TLS1_x002e0 is written as the
    // attribute TLS1.0.
    s.TLS1_x002e0 = &no, s.TLS1_x002e1 = &yes, s.TLS1_x002e2 = &yes, s.OnboardKeyGeneration = &no;
    s.AccessPolicyConfig = &yes, s.DefaultAccessPolicy = &no, s.Dot1X = &no, s.RemoteUserHandling = &yes;
    s.X_x002e509Token = &no, s.SAMLToken = &no, s.KerberosToken = &no, s.UsernameToken = &yes;
    s.HttpDigest = &yes, s.RELToken = &no, s.SupportedEAPMethods = eap, s.MaxUsers = &users;
    s.MaxUserNameLength = &name_len, s.MaxPasswordLength = &pass_len;
    auto &y = system;
    y.DiscoveryResolve = &yes, y.DiscoveryBye = &yes, y.RemoteDiscovery = &no, y.SystemBackup = &no;
    y.SystemLogging = &yes, y.FirmwareUpgrade = &no, y.HttpFirmwareUpgrade = &yes, y.HttpSystemBackup = &yes;
    y.HttpSystemLogging = &yes, y.HttpSupportInformation = &yes, y.StorageConfiguration = &yes;
    y.MaxStorageConfigurations = &storage, y.GeoLocationEntries = &geo, y.AutoGeo = geo_kinds;
    y.StorageTypesSupported = storage_kinds;
    misc.AuxiliaryCommands = aux;
    // Only doc is handed to the serializer; the four sections are reached through these pointers,
    // and one left null would be missing from the text.
    doc.tds__Network = &network, doc.tds__Security = &security, doc.tds__System = &system, doc.tds__Misc = &misc;
  }
};

// Kept at namespace scope because device_capabilities takes no argument through which a document
// could be passed.
const DeviceCapabilities device_caps;

// The document crosses kiv_serialize_capabilities as an untyped pointer, and both callbacks cast
// it back to the type given here, so the three must agree. The first callback is gSOAP's marking
// pass over the data, the second writes the element.
gchar *serialize_device(const tds__DeviceServiceCapabilities *doc) {
  return kiv_serialize_capabilities(
      "tds", tds_uri, doc, "tds:Capabilities",
      [](struct soap *soap, const void *o) {
        soap_serialize_tds__DeviceServiceCapabilities(soap, static_cast<const tds__DeviceServiceCapabilities *>(o));
      },
      [](struct soap *soap, const void *o, const char *tag, const char *type) {
        return soap_put_tds__DeviceServiceCapabilities(soap, static_cast<const tds__DeviceServiceCapabilities *>(o),
                                                       tag, type);
      });
}

// Has the argument-free form that the registry takes as a capability function; the caller frees
// the returned text.
gchar *device_capabilities() { return serialize_device(&device_caps.doc); }

// Reads a tds:Capabilities text back with the generated deserializer.
class Reader {
public:
  // The input stream is a member because the context keeps only a pointer to it. Strings in doc
  // are allocated by the context, so they may be used only while the Reader lives.
  explicit Reader(const std::string &text) : in_(text), soap_(soap_new()) {
    struct soap *soap = soap_.get();
    // The generated namespace table lets the parser match the tds prefix in the text by its URI.
    soap_set_namespaces(soap, namespaces);
    soap->is = &in_;
    // Resets every field first, so that an attribute absent from the text reads as null.
    soap_default_tds__DeviceServiceCapabilities(soap, &doc);
    // The steps must run in this order, and the chain stops at the first failure, leaving ok
    // false; doc is meaningful only when ok is true.
    ok = soap_begin_recv(soap) == SOAP_OK &&
         soap_get_tds__DeviceServiceCapabilities(soap, &doc, "tds:Capabilities", nullptr) != nullptr &&
         soap_end_recv(soap) == SOAP_OK;
  }
  bool ok = false;
  tds__DeviceServiceCapabilities doc{};

private:
  std::istringstream in_;
  kiv::soap_unique soap_;
};

} // namespace

TEST(SerializeTest, SmallStructureIsWrittenExactly) {
  int profiles = 16;
  bool yes = true;
  // Only the fields assigned below appear in the expected text: attributes left unset are omitted,
  // not written with a default.
  trt__ProfileCapabilities profile;
  profile.MaximumNumberOfProfiles = &profiles;
  trt__StreamingCapabilities streaming;
  streaming.RTPMulticast = &yes;
  // gSOAP spells an underscore in a schema name as _USCORE, so this field is written as
  // RTP_RTSP_TCP.
  streaming.RTP_USCORERTSP_USCORETCP = &yes;
  trt__Capabilities caps;
  caps.trt__ProfileCapabilities = &profile;
  caps.trt__StreamingCapabilities = &streaming;
  caps.SnapshotUri = &yes;
  g_autofree gchar *text = kiv_serialize_capabilities(
      "trt", "http://www.onvif.org/ver10/media/wsdl", &caps, "trt:Capabilities",
      [](struct soap *soap, const void *o) {
        soap_serialize_trt__Capabilities(soap, static_cast<const trt__Capabilities *>(o));
      },
      [](struct soap *soap, const void *o, const char *tag, const char *type) {
        return soap_put_trt__Capabilities(soap, static_cast<const trt__Capabilities *>(o), tag, type);
      });
  // The whole text is compared, so the declaration, the attribute order and the explicit closing
  // tags of empty elements are all fixed by this test.
  EXPECT_EQ(std::string(text), std::string(declaration) +
                                   "<trt:Capabilities xmlns:trt=\"http://www.onvif.org/ver10/media/wsdl\" "
                                   "SnapshotUri=\"true\">"
                                   "<trt:ProfileCapabilities MaximumNumberOfProfiles=\"16\"></trt:ProfileCapabilities>"
                                   "<trt:StreamingCapabilities RTPMulticast=\"true\" RTP_RTSP_TCP=\"true\">"
                                   "</trt:StreamingCapabilities>"
                                   "</trt:Capabilities>");
  expect_no_logs();
}

TEST(SerializeTest, ALongDocumentIsReturnedWhole) {
  g_autofree gchar *text = device_capabilities();
  std::string s(text);
  EXPECT_GT(s.size(), 1000u);
  EXPECT_EQ(s.rfind(std::string(declaration) + "<tds:Capabilities xmlns:tds=\"" + tds_uri + "\">", 0), 0u) << s;
  // The closing tag is 19 characters long, so a text cut short at its end fails here.
  EXPECT_EQ(s.substr(s.size() - 19), "</tds:Capabilities>");
  // Attributes in schema order, lists verbatim.
  EXPECT_NE(s.find("<tds:Security TLS1.0=\"false\" TLS1.1=\"true\" TLS1.2=\"true\""), std::string::npos) << s;
  EXPECT_NE(s.find("<tds:Misc AuxiliaryCommands=\"tt:Wiper|On tt:Wiper|Off tt:IRLamp|Auto\"></tds:Misc>"),
            std::string::npos);

  // Parsing the text again shows that the values survive the round trip, which the substring
  // checks above cannot.
  Reader back(s);
  ASSERT_TRUE(back.ok) << s;
  // The fields below are dereferenced, so a missing section has to end the test here.
  ASSERT_NE(back.doc.tds__Network, nullptr);
  ASSERT_NE(back.doc.tds__Security, nullptr);
  ASSERT_NE(back.doc.tds__System, nullptr);
  ASSERT_NE(back.doc.tds__Misc, nullptr);
  EXPECT_EQ(*back.doc.tds__Network->NTP, 2);
  EXPECT_FALSE(*back.doc.tds__Security->TLS1_x002e0);
  EXPECT_TRUE(*back.doc.tds__Security->TLS1_x002e2);
  EXPECT_STREQ(back.doc.tds__Security->SupportedEAPMethods, "0 13 25");
  EXPECT_EQ(*back.doc.tds__Security->MaxPasswordLength, 128);
  EXPECT_EQ(*back.doc.tds__System->MaxStorageConfigurations, 4);
  EXPECT_STREQ(back.doc.tds__System->StorageTypesSupported, "NFS CIFS");
  EXPECT_STREQ(back.doc.tds__Misc->AuxiliaryCommands, device_caps.aux);
  expect_no_logs();
}

TEST(SerializeTest, NothingWrittenGivesAnEmptyText) {
  // The callbacks report success without writing, and the null object is never touched by them.
  // The result is then an allocated empty string, neither null nor a bare declaration.
  g_autofree gchar *text = kiv_serialize_capabilities(
      "p", "urn:p", nullptr, "p:x", [](struct soap *, const void *) {},
      [](struct soap *, const void *, const char *, const char *) { return SOAP_OK; });
  ASSERT_NE(text, nullptr);
  EXPECT_STREQ(text, "");
  expect_no_logs();
}

using SerializedListingTest = ServicesTest;

TEST_F(SerializedListingTest, TheListedDocumentStartsBehindTheDeclaration) {
  // The registry is given the function rather than a text; the listing asks for capabilities with
  // TRUE and receives what the function produced.
  kiv_services_register_service(tds_uri, "http://10.0.0.1/nelor", "http://10.0.0.1/onvif/device_service",
                                device_capabilities, 21, 12, "device.conf");
  // Built from the same constant document, so this text can serve as the reference for the listed
  // one. The declaration is 39 bytes with its line break, so the listed text should match from
  // offset 38, beginning with that break.
  g_autofree gchar *direct = device_capabilities();
  Listing l(TRUE);
  ASSERT_EQ(l.size(), 1u);
  const char *listed = l.at(0)->capabilities;
  ASSERT_NE(listed, nullptr);
  // Everything behind the declaration, its line break included.
  EXPECT_EQ(std::string(listed), std::string(direct).substr(strlen(declaration) - 1));
  EXPECT_GT(strlen(listed), 1000u);
  // The listed text must still parse on its own, with a leading line break and no declaration.
  EXPECT_TRUE(Reader(listed).ok);
  // Removal goes by the file name given at registration, not by the namespace.
  kiv_services_unregister_service("device.conf");
  expect_no_logs();
}
