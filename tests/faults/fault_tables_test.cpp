// SPDX-License-Identifier: LGPL-2.1-or-later
// Every row of every fault table through its public function, compared with
// an independent transcription of the fault texts; then the behaviours that
// all rows share: detail escaping, rebuilding on a used context, indexes
// outside a table and a missing context.
#include <climits>
#include <cstdio>
#include <sstream>
#include <string>
#include <unistd.h>

#include "fault_fixture.h"

using kivtest::expect_logs;
using kivtest::expect_no_logs;

namespace {

using fault_fn = void (*)(struct soap *, int, const char *);

// The top-level code a row is expected to produce.
enum Code { VERSION_MISMATCH, MUST_UNDERSTAND, DATA_ENCODING_UNKNOWN, SENDER, RECEIVER };

// Gives the top-level code as read_fault returns it. The prefixes differ: the three envelope codes
// carry "env:", while sender and receiver carry "SOAP-ENV:". The same split decides in
// BuildsTheRowsFault whether the context's error value is expected to change.
const char *code_value(Code code) {
  // There is no default label, so GCC and Clang can warn when an enumerator is added without a
  // case.
  switch (code) {
  case VERSION_MISMATCH: return "env:VersionMismatch";
  case MUST_UNDERSTAND: return "env:MustUnderstand";
  case DATA_ENCODING_UNKNOWN: return "env:DataEncodingUnknown";
  // In the table below, rows with this code or the receiver code have at least one subcode, and
  // rows with an "env:" code have none.
  case SENDER: return "SOAP-ENV:Sender";
  case RECEIVER: return "SOAP-ENV:Receiver";
  }
  // Reached only with a value outside the enumeration. The text equals no code in use, so such a
  // row fails its comparison instead of passing unnoticed.
  return "?";
}

// One expected fault together with the function and index that should build it. The texts are
// typed in here and not read from the tables under test, so a changed wire text fails its row. The
// pointers refer to string literals, which live as long as the program, so a Row can be copied
// freely.
struct Row {
  // The public function whose table holds the row. EveryTableHasItsSize also compares this pointer
  // to count the rows that belong to one table.
  fault_fn fn;
  // The constant's name as text. It becomes the last part of the test's name and is what PrintTo
  // shows, so it has to be unique in the table and may hold only letters, digits and underscores.
  const char *name;
  // The constant's value as the header defines it. This is the number handed to the fault
  // function.
  int constant;
  // The row's position in its own table, typed by hand and starting again at 0 for each function.
  // BuildsTheRowsFault compares it with the constant, so a constant inserted in the middle of the
  // header's list is noticed.
  int index;
  Code code;
  // Second-level code, or null when the fault ends with its top-level code, as in the three
  // envelope rows.
  const char *subcode;
  // Third-level code, or null for a fault with fewer levels. It needs a subcode beside it:
  // expected_view appends the levels in turn, so a value here without one would slide up to the
  // second place.
  const char *subsubcode;
  // Required in each row, since expected_view turns it into a string without a null check.
  const char *reason;
  // The text used when the caller passes no detail, or null if the fault then has none, as with
  // ONVIF_FAULT_GENERIC_MUST_UNDERSTAND. It is wrapped without escaping when the expected view is
  // built, which works because the texts contain no ampersand or angle bracket.
  const char *detail;
};

// clang-format off
// Transcribed row by row from the fault tables, typos of the wire texts
// included. The generic internal error sends its second-level subcode.
const Row rows[] = {
    // soap_fault_generic
    {soap_fault_generic, "ONVIF_FAULT_GENERIC_VERSION_MISMATCH", ONVIF_FAULT_GENERIC_VERSION_MISMATCH, 0, VERSION_MISMATCH, nullptr, nullptr,
     "SOAP version mismatch", "Invalid SOAP message or SOAP version mismatch"},
    {soap_fault_generic, "ONVIF_FAULT_GENERIC_MUST_UNDERSTAND", ONVIF_FAULT_GENERIC_MUST_UNDERSTAND, 1, MUST_UNDERSTAND, nullptr, nullptr,
     "mustUnderstand header entry not understood", nullptr},
    {soap_fault_generic, "ONVIF_FAULT_GENERIC_DATA_ENCODING_UNKNOWN", ONVIF_FAULT_GENERIC_DATA_ENCODING_UNKNOWN, 2, DATA_ENCODING_UNKNOWN, nullptr, nullptr,
     "SOAP encoding not supported", "SOAP encoding not supported"},
    {soap_fault_generic, "ONVIF_FAULT_GENERIC_WELL_FORMED", ONVIF_FAULT_GENERIC_WELL_FORMED, 3, SENDER, "ter:WellFormed", nullptr,
     "Well-formed error", "XML well-formed violation occurred"},
    {soap_fault_generic, "ONVIF_FAULT_GENERIC_TAG_MISMATCH", ONVIF_FAULT_GENERIC_TAG_MISMATCH, 4, SENDER, "ter:TagMismatch", nullptr,
     "Tag mismatch", "Tag name or namespace mismatch"},
    {soap_fault_generic, "ONVIF_FAULT_GENERIC_TAG", ONVIF_FAULT_GENERIC_TAG, 5, SENDER, "ter:Tag", nullptr,
     "No tag", "XML element tag was missing"},
    {soap_fault_generic, "ONVIF_FAULT_GENERIC_NAMESPACE", ONVIF_FAULT_GENERIC_NAMESPACE, 6, SENDER, "ter:Namespace", nullptr,
     "Namespace Error", "SOAP Namespace error occurred"},
    {soap_fault_generic, "ONVIF_FAULT_GENERIC_MISSING_ATTR", ONVIF_FAULT_GENERIC_MISSING_ATTR, 7, SENDER, "ter:MissingAttr", nullptr,
     "Required attribute not present", "Required attribute not present"},
    {soap_fault_generic, "ONVIF_FAULT_GENERIC_PROHIB_ATTR", ONVIF_FAULT_GENERIC_PROHIB_ATTR, 8, SENDER, "ter:ProhibAttr", nullptr,
     "Prohibited attribute", "Prohibited attribute present"},
    {soap_fault_generic, "ONVIF_FAULT_GENERIC_INVALID_ARGS", ONVIF_FAULT_GENERIC_INVALID_ARGS, 9, SENDER, "ter:InvalidArgs", nullptr,
     "Invalid argument", "Missing argument, too many arguments or argument is of wrong data type"},
    {soap_fault_generic, "ONVIF_FAULT_GENERIC_INVALID_ARG_VAL", ONVIF_FAULT_GENERIC_INVALID_ARG_VAL, 10, SENDER, "ter:InvalidArgVal", nullptr,
     "Argument value invalid", "Argument value invalid"},
    {soap_fault_generic, "ONVIF_FAULT_GENERIC_UNKNOWN_ACTION", ONVIF_FAULT_GENERIC_UNKNOWN_ACTION, 11, SENDER, "ter:UnknownAction", nullptr,
     "Unknown action", "Unknown action specified"},
    {soap_fault_generic, "ONVIF_FAULT_GENERIC_OPERATION_PROHIBITED", ONVIF_FAULT_GENERIC_OPERATION_PROHIBITED, 12, SENDER, "ter:OperationProhibited", nullptr,
     "Operation not permitted", "The requested operation is not permitted"},
    {soap_fault_generic, "ONVIF_FAULT_GENERIC_NOT_AUTHORIZED", ONVIF_FAULT_GENERIC_NOT_AUTHORIZED, 13, SENDER, "ter:NotAuthorized", nullptr,
     "Sender not authorized", "The action requested requires authorization and the sender is not authorized"},
    {soap_fault_generic, "ONVIF_FAULT_GENERIC_ACTION_NOT_SUPPORTED", ONVIF_FAULT_GENERIC_ACTION_NOT_SUPPORTED, 14, RECEIVER, "ter:ActionNotSupported", nullptr,
     "Optional action not implemented", "The requested action is optional and is not implemented"},
    {soap_fault_generic, "ONVIF_FAULT_GENERIC_ACTION", ONVIF_FAULT_GENERIC_ACTION, 15, RECEIVER, "ter:Action", nullptr,
     "Action failed", "The requested SOAP action failed"},
    {soap_fault_generic, "ONVIF_FAULT_GENERIC_OUT_OF_MEMORY", ONVIF_FAULT_GENERIC_OUT_OF_MEMORY, 16, RECEIVER, "ter:OutofMemory", nullptr,
     "Out of Memory", "The device does not have sufficient memory to complete the action"},
    {soap_fault_generic, "ONVIF_FAULT_GENERIC_CRITICAL_ERROR", ONVIF_FAULT_GENERIC_CRITICAL_ERROR, 17, RECEIVER, "ter:CriticalError", nullptr,
     "Critical error", "The device has encountered an error condition which it cannot recover by itself and needs reset or power cycle"},
    {soap_fault_generic, "ONVIF_FAULT_GENERIC_INTERNAL_ERROR", ONVIF_FAULT_GENERIC_INTERNAL_ERROR, 18, RECEIVER, "ter:CriticalError", "ter:InternalError",
     "Internal error occured", "The device has encountered an internal error, check the system log."},
    // soap_fault_device_management
    {soap_fault_device_management, "ONVIF_FAULT_DM_EMPTY_POLICY", ONVIF_FAULT_DM_EMPTY_POLICY, 0, RECEIVER, "ter:Action", "ter:EmptyPolicy",
     "The policy is empty", "The NVT policy file does not exist or it is empty"},
    {soap_fault_device_management, "ONVIF_FAULT_DM_EMPTY_SCOPE", ONVIF_FAULT_DM_EMPTY_SCOPE, 1, RECEIVER, "ter:Action", "ter:EmptyScope",
     "The scope list is empty", "The scope list is empty"},
    {soap_fault_device_management, "ONVIF_FAULT_DM_FIRMWARE_UPGRADE_FAILED", ONVIF_FAULT_DM_FIRMWARE_UPGRADE_FAILED, 2, RECEIVER, "ter:Action", "ter: FirmwareUpgradeFailed",
     "Upgrade failed", "The firmware upgrade failed"},
    {soap_fault_device_management, "ONVIF_FAULT_DM_KEY_GENERATION", ONVIF_FAULT_DM_KEY_GENERATION, 3, RECEIVER, "ter:Action", "ter:KeyGeneration",
     "Generating a key failed", "The private/public key generation failed"},
    {soap_fault_device_management, "ONVIF_FAULT_DM_SIGNATURE", ONVIF_FAULT_DM_SIGNATURE, 4, RECEIVER, "ter:Action", "ter:Signature",
     "Creating a signature failed", "PKCS#10 signature creation failed"},
    {soap_fault_device_management, "ONVIF_FAULT_DM_CLIENT_AUTH", ONVIF_FAULT_DM_CLIENT_AUTH, 5, RECEIVER, "ter:InvalidArgVal", "ter:ClientAuth",
     "Client authentication not supported", "Trying to enable client authentication, but client authentication is not supported or not configured"},
    {soap_fault_device_management, "ONVIF_FAULT_DM_TOO_MANY_USERS", ONVIF_FAULT_DM_TOO_MANY_USERS, 6, RECEIVER, "ter:Action", "ter:TooManyUsers",
     "Too many users", "Maximum number of supported users exceeded"},
    {soap_fault_device_management, "ONVIF_FAULT_DM_TOO_MANY_SCOPES", ONVIF_FAULT_DM_TOO_MANY_SCOPES, 7, RECEIVER, "ter:Action", "ter:TooManyScopes",
     "Too large scope list", "The scope list exceeds the supported number of scopes"},
    {soap_fault_device_management, "ONVIF_FAULT_DM_NO_SUCH_SERVICE", ONVIF_FAULT_DM_NO_SUCH_SERVICE, 8, RECEIVER, "ter:ActionNotSupported", "ter:NoSuchService",
     "The service is not supported", "The requested WSDL service category is not supported by the NVT"},
    {soap_fault_device_management, "ONVIF_FAULT_DM_MAX_CERTIFICATES", ONVIF_FAULT_DM_MAX_CERTIFICATES, 9, RECEIVER, "ter:OperationProhibited", "ter:MaxCertificates",
     "Maximum number of Certificates already loaded", "Device reached maximum number of loaded Certificates"},
    {soap_fault_device_management, "ONVIF_FAULT_DM_EAP_METHOD_NOT_SUPPORTED", ONVIF_FAULT_DM_EAP_METHOD_NOT_SUPPORTED, 10, RECEIVER, "ter:ActionNotSupported", "ter:EAPMethodNotSupported",
     "The suggested EAP method is not supported", "The suggested EAP method is not supported"},
    {soap_fault_device_management, "ONVIF_FAULT_DM_ACCESSLOG_UNAVAILABLE", ONVIF_FAULT_DM_ACCESSLOG_UNAVAILABLE, 11, SENDER, "ter:InvalidArgs", "ter:AccesslogUnavailable",
     "No access log available", "There is no access log information available"},
    {soap_fault_device_management, "ONVIF_FAULT_DM_CERTIFICATE_FORMAT", ONVIF_FAULT_DM_CERTIFICATE_FORMAT, 12, SENDER, "ter:InvalidArgVal", "ter:CertificateFormat",
     "Invalid format", "Bad certificate format or the format is not supported by the NVT"},
    {soap_fault_device_management, "ONVIF_FAULT_DM_CERTIFICATE_ID", ONVIF_FAULT_DM_CERTIFICATE_ID, 13, SENDER, "ter:InvalidArgVal", "ter:CertificateID",
     "Invalid ID", "Unknown certificate reference or the certificate ID already exists"},
    {soap_fault_device_management, "ONVIF_FAULT_DM_INVALID_BACKUP_FILE", ONVIF_FAULT_DM_INVALID_BACKUP_FILE, 14, SENDER, "ter:InvalidArgVal", "ter:InvalidBackupFile",
     "Invalid file", "The backup file(s) are invalid"},
    {soap_fault_device_management, "ONVIF_FAULT_DM_INVALID_DATE_TIME", ONVIF_FAULT_DM_INVALID_DATE_TIME, 15, SENDER, "ter:InvalidArgVal", "ter:InvalidDateTime",
     "Invalid data", "An invalid date or time was specified"},
    {soap_fault_device_management, "ONVIF_FAULT_DM_INVALID_DNS_NAME", ONVIF_FAULT_DM_INVALID_DNS_NAME, 16, SENDER, "ter:InvalidArgVal", "ter:InvalidDnsName",
     "Invalid name", "The suggested NTP server name is invalid"},
    {soap_fault_device_management, "ONVIF_FAULT_DM_INVALID_FIRMWARE", ONVIF_FAULT_DM_INVALID_FIRMWARE, 17, SENDER, "ter:InvalidArgVal", "ter:InvalidFirmware",
     "Invalid firmware", "The firmware was invalid i.e. not supported by this device"},
    {soap_fault_device_management, "ONVIF_FAULT_DM_INVALID_GATEWAY_ADDRESS", ONVIF_FAULT_DM_INVALID_GATEWAY_ADDRESS, 18, SENDER, "ter:InvalidArgVal", "ter:InvalidGatewayAddress",
     "Invalid address", "The supplied gateway address was invalid"},
    {soap_fault_device_management, "ONVIF_FAULT_DM_INVALID_HOSTNAME", ONVIF_FAULT_DM_INVALID_HOSTNAME, 19, SENDER, "ter:InvalidArgVal", "ter:InvalidHostname",
     "Invalid name", "The requested hostname cannot be accepted by the NVT"},
    {soap_fault_device_management, "ONVIF_FAULT_DM_INVALID_INTERFACE_SPEED", ONVIF_FAULT_DM_INVALID_INTERFACE_SPEED, 20, SENDER, "ter:InvalidArgVal", "ter:InvalidInterfaceSpeed",
     "Invalid speed", "The suggested speed is not supported"},
    {soap_fault_device_management, "ONVIF_FAULT_DM_INVALID_INTERFACE_TYPE", ONVIF_FAULT_DM_INVALID_INTERFACE_TYPE, 21, SENDER, "ter:InvalidArgVal", "ter:InvalidInterfaceType",
     "Invalid type", "The suggested network interface type is not supported"},
    {soap_fault_device_management, "ONVIF_FAULT_DM_INVALID_IPV4_ADDRESS", ONVIF_FAULT_DM_INVALID_IPV4_ADDRESS, 22, SENDER, "ter:InvalidArgVal", "ter:InvalidIPv4Address",
     "Invalid address", "The suggested IPv4 address is invalid"},
    {soap_fault_device_management, "ONVIF_FAULT_DM_NO_IPV4_ADDRESS", ONVIF_FAULT_DM_NO_IPV4_ADDRESS, 23, SENDER, "ter:InvalidArgVal", "ter:NoIPv4Address",
     "Address does not exist", "The IPv4 address to be removed does not exist"},
    {soap_fault_device_management, "ONVIF_FAULT_DM_INVALID_IPV6_ADDRESS", ONVIF_FAULT_DM_INVALID_IPV6_ADDRESS, 24, SENDER, "ter:InvalidArgVal", "ter:InvalidIPv6Address",
     "Invalid address", "The suggested IPv6 address is invalid"},
    {soap_fault_device_management, "ONVIF_FAULT_DM_NO_IPV6_ADDRESS", ONVIF_FAULT_DM_NO_IPV6_ADDRESS, 25, SENDER, "ter:InvalidArgVal", "ter:NoIPv6Address",
     "Address does not exist", "The IPv6 address to be removed does not exist"},
    {soap_fault_device_management, "ONVIF_FAULT_DM_INVALID_MTU_VALUE", ONVIF_FAULT_DM_INVALID_MTU_VALUE, 26, SENDER, "ter:InvalidArgVal", "ter:InvalidMtuValue",
     "Invalid data", "The MTU value is invalid"},
    {soap_fault_device_management, "ONVIF_FAULT_DM_INVALID_NETWORK_INTERFACE", ONVIF_FAULT_DM_INVALID_NETWORK_INTERFACE, 27, SENDER, "ter:InvalidArgVal", "ter:InvalidNetworkInterface",
     "Invalid token", "The supplied network interface token does not exists"},
    {soap_fault_device_management, "ONVIF_FAULT_DM_INVALID_TIME_ZONE", ONVIF_FAULT_DM_INVALID_TIME_ZONE, 28, SENDER, "ter:InvalidArgVal", "ter:InvalidTimeZone",
     "Invalid data", "An invalid time zone was specified"},
    {soap_fault_device_management, "ONVIF_FAULT_DM_IP_FILTER_LIST_IS_FULL", ONVIF_FAULT_DM_IP_FILTER_LIST_IS_FULL, 29, SENDER, "ter:InvalidArgVal", "ter:IPFilterListIsFull",
     "The list is full", "It is not possible to add more IP filters since the IP filter list is full"},
    {soap_fault_device_management, "ONVIF_FAULT_DM_MODE_ERROR", ONVIF_FAULT_DM_MODE_ERROR, 30, SENDER, "ter:InvalidArgVal", "ter:ModeError",
     "Invalid data", "Monostable delay time not valid"},
    {soap_fault_device_management, "ONVIF_FAULT_DM_POLICY_FORMAT", ONVIF_FAULT_DM_POLICY_FORMAT, 31, SENDER, "ter:InvalidArgs", "ter:PolicyFormat",
     "Invalid format", "The requested policy cannot be set due to unknown policy format"},
    {soap_fault_device_management, "ONVIF_FAULT_DM_RELAY_TOKEN", ONVIF_FAULT_DM_RELAY_TOKEN, 32, SENDER, "ter:InvalidArgVal", "ter:RelayToken",
     "Unknown relay token", "The token reference is unknown"},
    {soap_fault_device_management, "ONVIF_FAULT_DM_SERVICE_NOT_SUPPORTED", ONVIF_FAULT_DM_SERVICE_NOT_SUPPORTED, 33, SENDER, "ter:InvalidArgVal", "ter:ServiceNotSupported",
     "The service is not supported", "The supplied network service is not supported"},
    {soap_fault_device_management, "ONVIF_FAULT_DM_SUPPORT_INFORMATION_UNAVAILABLE", ONVIF_FAULT_DM_SUPPORT_INFORMATION_UNAVAILABLE, 34, SENDER, "ter:InvalidArgVal", "ter:SupportInformationUnavailable",
     "No support information available", "There is no support information available"},
    {soap_fault_device_management, "ONVIF_FAULT_DM_SYSTEMLOG_UNAVAILABLE", ONVIF_FAULT_DM_SYSTEMLOG_UNAVAILABLE, 35, SENDER, "ter:InvalidArgVal", "ter:SystemlogUnavailable",
     "No system log available", "There is no system log information available"},
    {soap_fault_device_management, "ONVIF_FAULT_DM_USERNAME_MISSING", ONVIF_FAULT_DM_USERNAME_MISSING, 36, SENDER, "ter:InvalidArgVal", "ter:UsernameMissing",
     "Username not recognized", "Username not recognized"},
    {soap_fault_device_management, "ONVIF_FAULT_DM_FIXED_SCOPE", ONVIF_FAULT_DM_FIXED_SCOPE, 37, SENDER, "ter:OperationProhibited", "ter:FixedScope",
     "Trying to delete fixed scope parameter", "Trying to delete fixed scope parameter, command rejected"},
    {soap_fault_device_management, "ONVIF_FAULT_DM_NO_SCOPE", ONVIF_FAULT_DM_NO_SCOPE, 38, SENDER, "ter:InvalidArgVal", "ter:NoScope",
     "Scope does not exist", "Trying to Remove scope which does not exist"},
    {soap_fault_device_management, "ONVIF_FAULT_DM_PASSWORD", ONVIF_FAULT_DM_PASSWORD, 39, SENDER, "ter:OperationProhibited", "ter:Password",
     "Too weak password", "Too weak password"},
    {soap_fault_device_management, "ONVIF_FAULT_DM_PASSWORD_TOO_LONG", ONVIF_FAULT_DM_PASSWORD_TOO_LONG, 40, SENDER, "ter:OperationProhibited", "ter:PasswordTooLong",
     "Too long password", "Too long password"},
    {soap_fault_device_management, "ONVIF_FAULT_DM_SCOPE_OVERWRITE", ONVIF_FAULT_DM_SCOPE_OVERWRITE, 41, SENDER, "ter:OperationProhibited", "ter:ScopeOverwrite",
     "Trying to overwrite permanent device scope setting", "Scope parameter overwrites permanent device scope setting,command rejected"},
    {soap_fault_device_management, "ONVIF_FAULT_DM_USERNAME_CLASH", ONVIF_FAULT_DM_USERNAME_CLASH, 42, SENDER, "ter:OperationProhibited", "ter:UsernameClash",
     "Username already exists", "Username already exists"},
    {soap_fault_device_management, "ONVIF_FAULT_DM_USERNAME_TOO_LONG", ONVIF_FAULT_DM_USERNAME_TOO_LONG, 43, SENDER, "ter:OperationProhibited", "ter:UsernameTooLong",
     "Too long username", "The username is too long"},
    {soap_fault_device_management, "ONVIF_FAULT_DM_CERTIFICATE_ID_NOT_EXIST", ONVIF_FAULT_DM_CERTIFICATE_ID_NOT_EXIST, 44, SENDER, "ter:InvalidArgVal", "ter:CertificateID",
     "Unknown certificate reference", "The CertificateID does not exist"},
    {soap_fault_device_management, "ONVIF_FAULT_DM_ANONYMOUS_NOT_ALLOWED", ONVIF_FAULT_DM_ANONYMOUS_NOT_ALLOWED, 45, SENDER, "ter:OperationProhibited", "ter:AnonymousNotAllowed",
     "User level anonymous is not allowed", "User level anonymous is not allowed"},
    {soap_fault_device_management, "ONVIF_FAULT_DM_PASSWORD_TOO_WEAK", ONVIF_FAULT_DM_PASSWORD_TOO_WEAK, 46, SENDER, "ter:OperationProhibited", "ter:PasswordTooWeak",
     "Too weak password", "Too weak password"},
    {soap_fault_device_management, "ONVIF_FAULT_DM_CERTIFICATE_ID_IN_USE", ONVIF_FAULT_DM_CERTIFICATE_ID_IN_USE, 47, SENDER, "ter:OperationProhibited", "ter:CertificateID",
     "Certificate in use", "The certificate is used by an application"},
    {soap_fault_device_management, "ONVIF_FAULT_DM_CA_CERTIFICATE_ID", ONVIF_FAULT_DM_CA_CERTIFICATE_ID, 48, SENDER, "ter:InvalidArgVal", "ter:CACertificateID",
     "Invalid CA certificate ID", "Unknown CA certificate reference or the CA certificate ID already exists"},
    {soap_fault_device_management, "ONVIF_FAULT_DM_KEYS_NOT_MATCHING", ONVIF_FAULT_DM_KEYS_NOT_MATCHING, 49, SENDER, "ter:InvalidArgVal", "ter:KeysNotMatching",
     "Keys not matching", "The public and private key is not matching"},
    {soap_fault_device_management, "ONVIF_FAULT_DM_CERTIFICATE_ID_ERROR", ONVIF_FAULT_DM_CERTIFICATE_ID_ERROR, 50, SENDER, "ter:OperationProhibited", "ter:CertificateID",
     "Invalid Certificate ID error", "Specified Certificate ID is invalid"},
    {soap_fault_device_management, "ONVIF_FAULT_DM_CERTIFICATE_ID_INVALID", ONVIF_FAULT_DM_CERTIFICATE_ID_INVALID, 51, SENDER, "ter:InvalidArgVal", "ter:CertificateID",
     "Invalid certificate ID", "Unknown certificate reference or the certificate ID already exists"},
    {soap_fault_device_management, "ONVIF_FAULT_DM_INVALID_CERTIFICATE", ONVIF_FAULT_DM_INVALID_CERTIFICATE, 52, SENDER, "ter:InvalidArgVal", "ter:InvalidCertificate",
     "Invalid certificate", "Specified certificate is invalid"},
    {soap_fault_device_management, "ONVIF_FAULT_DM_REFERENCE_TOKEN", ONVIF_FAULT_DM_REFERENCE_TOKEN, 53, SENDER, "ter:OperationProhibited", "ter:ReferenceToken",
     "Invalid Dot1XConfigurationToken error", "Specified IEEE 802.1X configuration token is invalid"},
    {soap_fault_device_management, "ONVIF_FAULT_DM_INVALID_DOT1X", ONVIF_FAULT_DM_INVALID_DOT1X, 54, SENDER, "ter:InvalidArgVal", "ter:InvalidDot1X",
     "Invalid IEEE 802.1X configuration", "Specified IEEE 802.1X configuration is not valid"},
    // soap_fault_media_service
    {soap_fault_media_service, "ONVIF_FAULT_MEDIA_AUDIO_NOT_SUPPORTED", ONVIF_FAULT_MEDIA_AUDIO_NOT_SUPPORTED, 0, RECEIVER, "ter:ActionNotSupported", "ter:AudioNotSupported",
     "No audio support", "The NVT does not support audio"},
    {soap_fault_media_service, "ONVIF_FAULT_MEDIA_MAX_NVT_PROFILES", ONVIF_FAULT_MEDIA_MAX_NVT_PROFILES, 1, RECEIVER, "ter:Action", "ter:MaxNVTProfiles",
     "Maximum number reached", "The maximum number of supported profiles has been reached"},
    {soap_fault_media_service, "ONVIF_FAULT_MEDIA_INCOMPLETE_CONFIGURATION", ONVIF_FAULT_MEDIA_INCOMPLETE_CONFIGURATION, 2, RECEIVER, "ter:Action", "ter:IncompleteConfiguration",
     "Configuration not complete", "Entities required by this action are missing in the specified profile"},
    {soap_fault_media_service, "ONVIF_FAULT_MEDIA_CONFIGURATION_CONFLICT", ONVIF_FAULT_MEDIA_CONFIGURATION_CONFLICT, 3, RECEIVER, "ter:Action", "ter:ConfigurationConflict",
     "Conflict when using new settings", "The new settings conflicts with other uses of the configuration"},
    {soap_fault_media_service, "ONVIF_FAULT_MEDIA_PTZ_NOT_SUPPORTED", ONVIF_FAULT_MEDIA_PTZ_NOT_SUPPORTED, 4, RECEIVER, "ter:ActionNotSupported", "ter:PTZNotSupported",
     "PTZ not supported", "PTZ is not supported by the NVT."},
    {soap_fault_media_service, "ONVIF_FAULT_MEDIA_AUDIO_OUTPUT_NOT_SUPPORTED", ONVIF_FAULT_MEDIA_AUDIO_OUTPUT_NOT_SUPPORTED, 5, RECEIVER, "ter:ActionNotSupported", "ter:AudioOutputNotSupported",
     "No audio output support", "The NVT does not support audio output"},
    {soap_fault_media_service, "ONVIF_FAULT_MEDIA_AUDIO_DECODING_NOT_SUPPORTED", ONVIF_FAULT_MEDIA_AUDIO_DECODING_NOT_SUPPORTED, 6, RECEIVER, "ter:ActionNotSupported", "ter:AudioDecodingNotSupported",
     "No audio decoding support", "The NVT does not support audio decoding"},
    {soap_fault_media_service, "ONVIF_FAULT_MEDIA_PROFILE_EXISTS", ONVIF_FAULT_MEDIA_PROFILE_EXISTS, 7, SENDER, "ter:InvalidArgVal", "ter:ProfileExists",
     "Profile token already exists", "A profile with the token ProfileToken already exists"},
    {soap_fault_media_service, "ONVIF_FAULT_MEDIA_NO_CONFIG", ONVIF_FAULT_MEDIA_NO_CONFIG, 8, SENDER, "ter:InvalidArgVal", "ter:NoConfig",
     "Configuration token does not exist", "The requested configuration indicated by the ConfigurationToken does not exist"},
    {soap_fault_media_service, "ONVIF_FAULT_MEDIA_NO_PROFILE", ONVIF_FAULT_MEDIA_NO_PROFILE, 9, SENDER, "ter:InvalidArgVal", "ter:NoProfile",
     "Profile token does not exist", "The requested profile token ProfileToken does not exist"},
    {soap_fault_media_service, "ONVIF_FAULT_MEDIA_DELETION_OF_FIXED_PROFILE", ONVIF_FAULT_MEDIA_DELETION_OF_FIXED_PROFILE, 10, SENDER, "ter:InvalidArgVal", "ter:DeletionOfFixedProfile",
     "Fixed profile can not be deleted", "The fixed Profile cannot be deleted"},
    {soap_fault_media_service, "ONVIF_FAULT_MEDIA_CONFIG_MODIFY", ONVIF_FAULT_MEDIA_CONFIG_MODIFY, 11, SENDER, "ter:InvalidArgVal", "ter:ConfigModify",
     "Parameters can not be set", "The configuration parameters are not possible to set"},
    {soap_fault_media_service, "ONVIF_FAULT_MEDIA_VIDEO_ANALYTICS_NOT_SUPPORTED", ONVIF_FAULT_MEDIA_VIDEO_ANALYTICS_NOT_SUPPORTED, 12, SENDER, "ter:InvalidArgVal", "ter:VideoAnalyticsNotSupported",
     "No video analytics capability", "NVT does not support video analytics."},
    {soap_fault_media_service, "ONVIF_FAULT_MEDIA_INVALID_STREAM_SETUP", ONVIF_FAULT_MEDIA_INVALID_STREAM_SETUP, 13, SENDER, "ter:InvalidArgVal", "ter:InvalidStreamSetup",
     "Invalid Stream setup", "Specification of StreamType or Transport part in StreamSetup is not supported"},
    {soap_fault_media_service, "ONVIF_FAULT_MEDIA_STREAM_CONFLICT", ONVIF_FAULT_MEDIA_STREAM_CONFLICT, 14, SENDER, "ter:InvalidArgVal", "ter:StreamConflict",
     "Stream conflict", "Specification of StreamType or Transport part in StreamSetup causes conflict with other streams"},
    {soap_fault_media_service, "ONVIF_FAULT_MEDIA_INVALID_MULTICAST_SETTINGS", ONVIF_FAULT_MEDIA_INVALID_MULTICAST_SETTINGS, 15, SENDER, "ter:InvalidArgVal", "ter:InvalidMulticastSettings",
     "Invalid multicast configuration", "Not all configurations are configured for multicast."},
    {soap_fault_media_service, "ONVIF_FAULT_MEDIA_NO_VIDEO_SOURCE", ONVIF_FAULT_MEDIA_NO_VIDEO_SOURCE, 16, SENDER, "ter:InvalidArgVal", "ter:NoVideoSource",
     "The requested video source does not exist.", "Use token from GetVideoSources()."},
    {soap_fault_media_service, "ONVIF_FAULT_MEDIA_NO_VIDEO_SOURCE_MODE", ONVIF_FAULT_MEDIA_NO_VIDEO_SOURCE_MODE, 17, SENDER, "ter:InvalidArgVal", "ter:NoVideoSourceMode",
     "The requested video source mode does not exist.", "Use token from GetVideoSourceModes()."},
    // soap_fault_imaging_service
    {soap_fault_imaging_service, "ONVIF_FAULT_IMAGING_NO_IMAGING_FOR_SOURCE", ONVIF_FAULT_IMAGING_NO_IMAGING_FOR_SOURCE, 0, RECEIVER, "ter:ActionNotSupported", "ter:NoImagingForSource",
     "VideoSource does not support imaging settings", "The requested VideoSource does not support imaging settings"},
    {soap_fault_imaging_service, "ONVIF_FAULT_IMAGING_SETTINGS_INVALID", ONVIF_FAULT_IMAGING_SETTINGS_INVALID, 1, SENDER, "ter:InvalidArgVal", "ter:SettingsInvalid",
     "Invalid configuration", "The requested settings are incorrect"},
    {soap_fault_imaging_service, "ONVIF_FAULT_IMAGING_NO_SOURCE", ONVIF_FAULT_IMAGING_NO_SOURCE, 2, SENDER, "ter:InvalidArgVal", "ter:NoSource",
     "Video source does not exist", "The requested VideoSource does not exist"},
    // soap_fault_analytics_service
    {soap_fault_analytics_service, "ONVIF_FAULT_ANALYTICS_TOO_MANY_RULES", ONVIF_FAULT_ANALYTICS_TOO_MANY_RULES, 0, RECEIVER, "ter:Action", "ter:TooManyRules",
     "No more space available", "There is not enough space in the NVT to add the rules to the configuration"},
    {soap_fault_analytics_service, "ONVIF_FAULT_ANALYTICS_TOO_MANY_MODULES", ONVIF_FAULT_ANALYTICS_TOO_MANY_MODULES, 1, RECEIVER, "ter:Action", "ter:TooManyModules",
     "No more space available", "There is not enough space in the NVT to add the analytics modules to the configuration."},
    {soap_fault_analytics_service, "ONVIF_FAULT_ANALYTICS_CONFIGURATION_CONFLICT", ONVIF_FAULT_ANALYTICS_CONFIGURATION_CONFLICT, 2, RECEIVER, "ter:Action", "ter:ConfigurationConflict",
     "Conflict when using new settings", "The new settings result in an inconsistent configuration."},
    {soap_fault_analytics_service, "ONVIF_FAULT_ANALYTICS_NO_CONFIG", ONVIF_FAULT_ANALYTICS_NO_CONFIG, 3, SENDER, "ter:InvalidArgVal", "ter:NoConfig",
     "No such configuration", "The requested VideoAnalyticsConfiguration does not exist."},
    {soap_fault_analytics_service, "ONVIF_FAULT_ANALYTICS_INVALID_RULE", ONVIF_FAULT_ANALYTICS_INVALID_RULE, 4, SENDER, "ter:InvalidArgVal", "ter:InvalidRule",
     "The rule is invalid.", "The suggested rule configuration is not valid on the NVT."},
    {soap_fault_analytics_service, "ONVIF_FAULT_ANALYTICS_INVALID_MODULE", ONVIF_FAULT_ANALYTICS_INVALID_MODULE, 5, SENDER, "ter:InvalidArgVal", "ter:InvalidModule",
     "The module is invalid.", "The suggested analytics module configuration is not valid on the NVT."},
    {soap_fault_analytics_service, "ONVIF_FAULT_ANALYTICS_RULE_ALREADY_EXISTENT", ONVIF_FAULT_ANALYTICS_RULE_ALREADY_EXISTENT, 6, SENDER, "ter:InvalidArgVal", "ter:RuleAlreadyExistent",
     "The rule exists.", "The same rule name exists already in the configuration"},
    {soap_fault_analytics_service, "ONVIF_FAULT_ANALYTICS_RULE_NOT_EXISTENT", ONVIF_FAULT_ANALYTICS_RULE_NOT_EXISTENT, 7, SENDER, "ter:InvalidArgVal", "ter:RuleNotExistent",
     "The rule does not exist", "The rule name or names do not exist."},
    {soap_fault_analytics_service, "ONVIF_FAULT_ANALYTICS_NAME_ALREADY_EXISTENT", ONVIF_FAULT_ANALYTICS_NAME_ALREADY_EXISTENT, 8, SENDER, "ter:InvalidArgVal", "ter:NameAlreadyExistent",
     "The name exists", "The same analytics module name exists already in the configuration."},
    {soap_fault_analytics_service, "ONVIF_FAULT_ANALYTICS_NAME_NOT_EXISTENT", ONVIF_FAULT_ANALYTICS_NAME_NOT_EXISTENT, 9, SENDER, "ter:InvalidArgVal", "ter:NameNotExistent",
     "The name does not exist", "The analytics module with the requested name does not exist."},
    // soap_fault_ptz_service
    {soap_fault_ptz_service, "ONVIF_FAULT_PTZ_MOVING_PTZ", ONVIF_FAULT_PTZ_MOVING_PTZ, 0, RECEIVER, "ter:Action", "ter:MovingPTZ",
     "Preset cannot be set", "Preset cannot be set while the PTZ unit is moving."},
    {soap_fault_ptz_service, "ONVIF_FAULT_PTZ_TOO_MANY_PRESETS", ONVIF_FAULT_PTZ_TOO_MANY_PRESETS, 1, RECEIVER, "ter:Action", "ter:TooManyPresets",
     "Number of presets limit reached", "Maximum number of Presets reached."},
    {soap_fault_ptz_service, "ONVIF_FAULT_PTZ_PTZ_NOT_SUPPORTED", ONVIF_FAULT_PTZ_PTZ_NOT_SUPPORTED, 2, RECEIVER, "ter:ActionNotSupported", "ter:PTZNotSupported",
     "PTZ not supported", "PTZ is not supported by the device."},
    {soap_fault_ptz_service, "ONVIF_FAULT_PTZ_NO_STATUS", ONVIF_FAULT_PTZ_NO_STATUS, 3, RECEIVER, "ter:Action", "ter:NoStatus",
     "No PTZ status available", "No PTZ status is available in the requested Media Profile."},
    {soap_fault_ptz_service, "ONVIF_FAULT_PTZ_CONFIGURATION_CONFLICT", ONVIF_FAULT_PTZ_CONFIGURATION_CONFLICT, 4, RECEIVER, "ter:Action", "ter:ConfigurationConflict",
     "Conflict when using new settings", "The new settings result in an inconsistent configuration"},
    {soap_fault_ptz_service, "ONVIF_FAULT_PTZ_CANNOT_OVERWRITE_HOME", ONVIF_FAULT_PTZ_CANNOT_OVERWRITE_HOME, 5, RECEIVER, "ter:Action", "ter:CannotOverwriteHome",
     "Home position cannot be overwritten", "The home position is fixed and cannot be overwritten."},
    {soap_fault_ptz_service, "ONVIF_FAULT_PTZ_NO_HOME_POSITION", ONVIF_FAULT_PTZ_NO_HOME_POSITION, 6, RECEIVER, "ter:Action", "ter:NoHomePosition",
     "No HomePosition", "No home position has been defined for this Profile."},
    {soap_fault_ptz_service, "ONVIF_FAULT_PTZ_NO_ENTITY", ONVIF_FAULT_PTZ_NO_ENTITY, 7, SENDER, "ter:InvalidArgVal", "ter:NoEntity",
     "No such PTZ node", "No such PTZ Node on the device"},
    {soap_fault_ptz_service, "ONVIF_FAULT_PTZ_NO_CONFIG", ONVIF_FAULT_PTZ_NO_CONFIG, 8, SENDER, "ter:InvalidArgVal", "ter:NoConfig",
     "No such configuration", "No such configuration exist."},
    {soap_fault_ptz_service, "ONVIF_FAULT_PTZ_CONFIG_MODIFY", ONVIF_FAULT_PTZ_CONFIG_MODIFY, 9, SENDER, "ter:InvalidArgVal", "ter:ConfigModify",
     "The parameters could not be set", "The configuration parameters are not possible to set."},
    {soap_fault_ptz_service, "ONVIF_FAULT_PTZ_INVALID_POSITION", ONVIF_FAULT_PTZ_INVALID_POSITION, 10, SENDER, "ter:InvalidArgVal", "ter:InvalidPosition",
     "Destination out of bounds", "The requested destination is out of bounds."},
    {soap_fault_ptz_service, "ONVIF_FAULT_PTZ_INVALID_TRANSLATION", ONVIF_FAULT_PTZ_INVALID_TRANSLATION, 11, SENDER, "ter:InvalidArgVal", "ter:InvalidTranslation",
     "Translation out of bounds", "The requested translation is out of bounds."},
    {soap_fault_ptz_service, "ONVIF_FAULT_PTZ_INVALID_SPEED", ONVIF_FAULT_PTZ_INVALID_SPEED, 12, SENDER, "ter:InvalidArgVal", "ter:InvalidSpeed",
     "Reqested speed out of bounds", "The requested speed is out of bounds."},
    {soap_fault_ptz_service, "ONVIF_FAULT_PTZ_INVALID_VELOCITY", ONVIF_FAULT_PTZ_INVALID_VELOCITY, 13, SENDER, "ter:InvalidArgVal", "ter:InvalidVelocity",
     "Velocity out of bounds", "The requested velocity is out of bounds."},
    {soap_fault_ptz_service, "ONVIF_FAULT_PTZ_INVALID_PRESET_NAME", ONVIF_FAULT_PTZ_INVALID_PRESET_NAME, 14, SENDER, "ter:InvalidArgVal", "ter:InvalidPresetName",
     "PresetName too long", "The PresetName is either too long or contains invalid characters."},
    {soap_fault_ptz_service, "ONVIF_FAULT_PTZ_NO_PTZ_PROFILE", ONVIF_FAULT_PTZ_NO_PTZ_PROFILE, 15, SENDER, "ter:InvalidArgVal", "ter:NoPTZProfile",
     "Profile miss PTZ configuration", "The requested profile token does not reference a PTZ configuration."},
    {soap_fault_ptz_service, "ONVIF_FAULT_PTZ_NO_PROFILE", ONVIF_FAULT_PTZ_NO_PROFILE, 16, SENDER, "ter:InvalidArgVal", "ter:NoProfile",
     "Profile token does not exist", "The requested profile token  ProfileToken does not exist."},
    {soap_fault_ptz_service, "ONVIF_FAULT_PTZ_TIMEOUT_NOT_SUPPORTED", ONVIF_FAULT_PTZ_TIMEOUT_NOT_SUPPORTED, 17, SENDER, "ter:InvalidArgVal", "ter:TimeoutNotSupported",
     "Timeout not supported", "The specified timeout argument is not within the supported timeout range."},
    {soap_fault_ptz_service, "ONVIF_FAULT_PTZ_NO_TOKEN", ONVIF_FAULT_PTZ_NO_TOKEN, 18, SENDER, "ter:InvalidArgVal", "ter:NoToken",
     "Token does not exist", "The requested preset token does not exist."},
    {soap_fault_ptz_service, "ONVIF_FAULT_PTZ_SPACE_NOT_SUPPORTED", ONVIF_FAULT_PTZ_SPACE_NOT_SUPPORTED, 19, SENDER, "ter:InvalidArgVal", "ter:SpaceNotSupported",
     "No such space", "A space is referenced in an argument which is not supported by the PTZ Node."},
    {soap_fault_ptz_service, "ONVIF_FAULT_PTZ_PRESET_EXIST", ONVIF_FAULT_PTZ_PRESET_EXIST, 20, SENDER, "ter:InvalidArgVal", "ter:PresetExist",
     "PTZ name already exist", "The requested name already exist for another preset."},
    // soap_fault_rec_service
    {soap_fault_rec_service, "ONVIF_FAULT_REC_MAX_RECORDINGS", ONVIF_FAULT_REC_MAX_RECORDINGS, 0, RECEIVER, "ter:Action", "ter:MaxRecordings",
     "Max recordings reached", "The device cannot create a new recording because it already has the maximum number of recordings that it supports."},
    {soap_fault_rec_service, "ONVIF_FAULT_REC_MAX_RECORDING_JOBS", ONVIF_FAULT_REC_MAX_RECORDING_JOBS, 1, RECEIVER, "ter:Action", "ter:MaxRecordingJobs",
     "Max recording jobs reached", "The device cannot create a new recording job because it already has the maximum number of recording jobs that it supports."},
    {soap_fault_rec_service, "ONVIF_FAULT_REC_NO_RECORDING", ONVIF_FAULT_REC_NO_RECORDING, 2, SENDER, "ter:InvalidArgVal", "ter:NoRecording",
     "No recording found", "The RecordingToken does not reference an existing recording."},
    {soap_fault_rec_service, "ONVIF_FAULT_REC_NO_RECORDING_JOB", ONVIF_FAULT_REC_NO_RECORDING_JOB, 3, SENDER, "ter:InvalidArgVal", "ter:NoRecordingJob",
     "No recording job found", "The RecordingJobToken does not reference an existing recording job."},
    {soap_fault_rec_service, "ONVIF_FAULT_REC_BAD_MODE", ONVIF_FAULT_REC_BAD_MODE, 4, SENDER, "ter:InvalidArgVal", "ter:BadMode",
     "Invalid mode set", "The Mode is invalid."},
    {soap_fault_rec_service, "ONVIF_FAULT_REC_BAD_CONFIGURATION", ONVIF_FAULT_REC_BAD_CONFIGURATION, 5, SENDER, "ter:InvalidArgVal", "ter:BadConfiguration",
     "Bad configuration", "The RecordConfiguration is invalid."},
    {soap_fault_rec_service, "ONVIF_FAULT_REC_NO_TRACK", ONVIF_FAULT_REC_NO_TRACK, 6, SENDER, "ter:InvalidArgVal", "ter:NoTrack",
     "No recording track found", "The TrackToken does not reference an existing track of the recording."},
    // soap_fault_replay_service
    {soap_fault_replay_service, "ONVIF_FAULT_REPLAY_CONFIG_MODIFY", ONVIF_FAULT_REPLAY_CONFIG_MODIFY, 0, SENDER, "ter:InvalidArgVal", "ter:ConfigModify",
     "Parameters can not be set", "The configuration parameters are not possible to set"},
    {soap_fault_replay_service, "ONVIF_FAULT_REPLAY_NO_RECORDING", ONVIF_FAULT_REPLAY_NO_RECORDING, 1, SENDER, "ter:InvalidArgVal", "ter:NoRecording",
     "Recording not found", "The requested recording with the specified RecordingToken can not be found"},
    {soap_fault_replay_service, "ONVIF_FAULT_REPLAY_INVALID_STREAM_SETUP", ONVIF_FAULT_REPLAY_INVALID_STREAM_SETUP, 2, SENDER, "ter:InvalidArgVal", "ter:InvalidStreamSetup",
     "Invalid stream setup", "Specification of StreamType or Transport part in StreamSetup is not supported."},
    {soap_fault_replay_service, "ONVIF_FAULT_REPLAY_STREAM_CONFLICT", ONVIF_FAULT_REPLAY_STREAM_CONFLICT, 3, SENDER, "ter:InvalidArgVal", "ter:StreamConflict",
     "A stream conflict exists", "Specification of StreamType or Transport part in StreamSetup causes conflict with other streams."},
    // soap_fault_rec_search_service
    {soap_fault_rec_search_service, "ONVIF_FAULT_SEARCH_RESOURCE_PROBLEM", ONVIF_FAULT_SEARCH_RESOURCE_PROBLEM, 0, RECEIVER, "ter:Action", "ter:ResourceProblem",
     "Resource problem encountered", "The device is unable to create a new search session due to availableresource limitation."},
    {soap_fault_rec_search_service, "ONVIF_FAULT_SEARCH_NOT_IMPLEMENTED", ONVIF_FAULT_SEARCH_NOT_IMPLEMENTED, 1, RECEIVER, "ter:ActionNotSupported", "ter:NotImplemented",
     "Optional Action Not Implemented", "The requested action is optional and is not implemented by the device."},
    {soap_fault_rec_search_service, "ONVIF_FAULT_SEARCH_INVALID_TOKEN", ONVIF_FAULT_SEARCH_INVALID_TOKEN, 2, SENDER, "ter:InvalidArgVal", "ter:InvalidToken",
     "Invalid token", "The specified RecordingToken / SearchToken is invalid."},
    {soap_fault_rec_search_service, "ONVIF_FAULT_SEARCH_NO_RECORDING", ONVIF_FAULT_SEARCH_NO_RECORDING, 3, SENDER, "ter:InvalidArgVal", "ter:NoRecording",
     "No available recording", "No recording available."},
    {soap_fault_rec_search_service, "ONVIF_FAULT_SEARCH_INVALID_SOURCE", ONVIF_FAULT_SEARCH_INVALID_SOURCE, 4, SENDER, "ter:InvalidArgVal", "ter:InvalidSource",
     "Invalid source", "The recording source is invalid."},
    {soap_fault_rec_search_service, "ONVIF_FAULT_SEARCH_INVALID_FILTER_FAULT", ONVIF_FAULT_SEARCH_INVALID_FILTER_FAULT, 5, SENDER, "ter:InvalidArgVal", "ter:InvalidFilterFault",
     "Invalid filter", "Provided Search filter expression was not understood or supported by the device."},
};
// clang-format on

void PrintTo(const Row &row, std::ostream *os) { *os << row.name; }

// Works out the view that a row should give for one caller detail. For ONVIF_FAULT_PTZ_NO_PROFILE
// and "abc" the result has the codes SOAP-ENV:Sender, ter:InvalidArgVal and ter:NoProfile, the
// row's reason, and abc inside the SOAP-ENV:Text element.
FaultView expected_view(const Row &row, const char *caller_detail) {
  FaultView view;
  // A fresh view stands for a context without a fault, so this must be set or no built fault could
  // compare equal.
  view.present = true;
  // The codes go in from the top level down, the same order in which read_fault walks the chain of
  // subcodes.
  view.codes.push_back(code_value(row.code));
  if (row.subcode != nullptr)
    view.codes.push_back(row.subcode);
  // Comparing the vectors also compares their lengths. A row such as ONVIF_FAULT_GENERIC_TAG ends
  // at two entries, and a third level in the built fault would fail it.
  if (row.subsubcode != nullptr)
    view.codes.push_back(row.subsubcode);
  view.reason = row.reason;
  // A caller's text replaces the row's own text and is not added to it. The test is for null and
  // not for empty, so an empty string counts as given and hides the row's detail.
  const char *source = caller_detail != nullptr ? caller_detail : row.detail;
  // With nothing to show, the detail stays unset, which differs from a detail element with empty
  // text. That happens when the caller passes an empty string, or passes null for a row that has
  // no detail of its own.
  if (source != nullptr && *source != '\0')
    view.detail = text_element(source);
  return view;
}

// Takes one row as its parameter. Each of the 143 rows is thus a test with its own name, and a
// failure in one does not stop the others.
class FaultRowTest : public testing::TestWithParam<Row> {};

// Builds the row's fault three times, once for each way of giving a detail, and compares the whole
// view and the context's error value. Across the table this makes 429 faults.
TEST_P(FaultRowTest, BuildsTheRowsFault) {
  const Row &row = GetParam();
  // This check does not end the test. If the number is wrong, the texts below are still compared
  // and help to tell a renumbered constant from a moved table row.
  EXPECT_EQ(row.constant, row.index);
  // Null asks for the row's own detail, "abc" replaces it and the empty string suppresses it.
  const char *caller_details[] = {nullptr, "abc", ""};
  for (const char *caller_detail : caller_details) {
    // Names the pass in failure messages. The null test has to come first, because a std::string
    // cannot be made from a null pointer.
    SCOPED_TRACE(caller_detail != nullptr ? "caller detail \"" + std::string(caller_detail) + "\"" : "no caller detail");
    // Each pass gets a new context, so a detail from the pass before cannot hide a missing one.
    // Building on a used context is tested separately in NothingOfAnEarlierFaultSurvives.
    Context ctx;
    // Ends the test at once, since the lines below go through the pointer. Context itself
    // tolerates a failed creation and just returns null from get().
    ASSERT_NE(ctx.get(), nullptr);
    // Plants a known value other than SOAP_FAULT, so that the check at the end of the pass can
    // tell a context that was marked from one that was left alone.
    ctx.get()->error = SOAP_SYNTAX_ERROR;
    row.fn(ctx.get(), row.constant, caller_detail);
    // On a mismatch GoogleTest prints both sides through FaultView's stream operator, so the
    // message shows the codes, the reason and the detail together.
    EXPECT_EQ(read_fault(ctx.get()), expected_view(row, caller_detail));
    // gSOAP's fault calls mark the context; the envelope codes leave it.
    bool coded = row.code == SENDER || row.code == RECEIVER;
    EXPECT_EQ(ctx.get()->error, coded ? SOAP_FAULT : SOAP_SYNTAX_ERROR);
  }
  // Stands after the loop and so covers the three passes together: building a fault from a valid
  // index logs nothing.
  expect_no_logs();
}

// The lambda ends each test name with the constant's name instead of a running number, which gives
// AllTables/FaultRowTest.BuildsTheRowsFault/ONVIF_FAULT_DM_PASSWORD, for example. A single row can
// then be picked with a test filter. GoogleTest refuses duplicate names.
INSTANTIATE_TEST_SUITE_P(AllTables, FaultRowTest, testing::ValuesIn(rows),
                         [](const testing::TestParamInfo<Row> &row) { return std::string(row.param.name); });

// Guards the transcription itself, because a row missing from the array would simply not be
// tested. Whoever adds a fault has to add its row, raise the count here and raise the size in
// IndexOutsideTheTableBuildsTheInternalError.
TEST(FaultTables, EveryTableHasItsSize) {
  struct {
    fault_fn fn;
    // The expected count, written by hand and independent of the array. The nine numbers add up to
    // 143.
    int rows;
  } sizes[] = {
      {soap_fault_generic, 19},        {soap_fault_device_management, 55}, {soap_fault_media_service, 18},
      {soap_fault_imaging_service, 3}, {soap_fault_analytics_service, 10}, {soap_fault_ptz_service, 21},
      {soap_fault_rec_service, 7},     {soap_fault_replay_service, 4},     {soap_fault_rec_search_service, 6},
  };
  int total = 0;
  for (const auto &s : sizes) {
    // Starts from zero for each function, so rows of one table need not stand next to each other
    // to be counted.
    int transcribed = 0;
    for (const Row &row : rows)
      transcribed += row.fn == s.fn;
    // A difference here names no row, but it is confined to one function, which tells which block
    // of the array to look at.
    EXPECT_EQ(transcribed, s.rows);
    // Adds what was counted and not what was expected, so a wrong expected number does not also
    // disturb the final check.
    total += transcribed;
  }
  // Catches a row whose function is not listed in sizes: no pass counts it, and the total stays
  // below the length of the array. The cast avoids comparing a signed with an unsigned number.
  EXPECT_EQ(total, static_cast<int>(std::size(rows)));
}

// Provides one context to the tests that use it. GoogleTest creates a new fixture object for each
// test, so no fault carries over from one to the next.
class FaultTest : public testing::Test {
protected:
  // The context is made while the fixture is constructed and checked here, where a fatal assertion
  // is allowed. If it fails, the test body is skipped, and so the bodies can use soap() without a
  // check.
  void SetUp() override { ASSERT_NE(ctx.get(), nullptr); }
  // The word struct is required: inside this class the plain name soap means this function and
  // hides gSOAP's type.
  struct soap *soap() const {
    return ctx.get();
  }
  // Owns the context for the length of the test. Pointers obtained through soap() end with it,
  // while a FaultView holds its own copies of the strings.
  Context ctx;
};

// A caller may change or release its text as soon as the function returns. A fault that merely
// kept the pointer would show the later content.
TEST_F(FaultTest, CallerDetailIsCopied) {
  std::string detail = "token-1";
  soap_fault_ptz_service(soap(), ONVIF_FAULT_PTZ_NO_PROFILE, detail.c_str());
  // Both texts are seven characters long, so the new one fits into the string's present storage.
  // Memory still referred to by the fault would then read "changed".
  detail.assign("changed");
  // Only the detail is compared, as the codes and the reason of this row are covered by the table
  // test.
  EXPECT_EQ(read_fault(soap()).detail, text_element("token-1"));
}

// Sends texts with markup characters through a service fault and an envelope fault and expects
// them back as plain character data in the detail. The angle brackets and the ampersand are
// replaced, while quotation marks stay, since they need no escaping in element content.
TEST_F(FaultTest, DetailTextIsEscaped) {
  // The worst case for growth among these texts: each character turns into four, so 1000
  // characters become 4000. A buffer sized from the input length alone would be too small.
  const std::string long_markup(1000, '<');
  std::string long_escaped;
  // The expected text is assembled here piece by piece and does not come from an escaping
  // function, so the test does not lean on the kind of code it checks.
  for (size_t i = 0; i < long_markup.size(); ++i)
    long_escaped += "&lt;";
  // Without escaping, the first text would close the Text element early and place an element of
  // its own in the detail. The third shows that an ampersand is escaped even where it already
  // begins an entity, so a reader gets back exactly the text that was passed in.
  const struct {
    std::string text;
    std::string escaped;
  } cases[] = {
      {"</SOAP-ENV:Text><tt:Injected/><SOAP-ENV:Text>", "&lt;/SOAP-ENV:Text&gt;&lt;tt:Injected/&gt;&lt;SOAP-ENV:Text&gt;"},
      {"Tom & Jerry", "Tom &amp; Jerry"},
      {"&amp;", "&amp;amp;"},
      {"a>b<c", "a&gt;b&lt;c"},
      {"it's \"quoted\"", "it's \"quoted\""},
      {long_markup, long_escaped},
  };
  for (const auto &c : cases) {
    // The text itself labels the case. For the long one, this puts 1000 characters into a failure
    // message.
    SCOPED_TRACE(c.text);
    {
      // The braces end this context before the next one is made, so the two faults cannot affect
      // each other.
      Context service;
      // A sender fault with three code levels, one of the kind that marks the context's error.
      soap_fault_media_service(service.get(), ONVIF_FAULT_MEDIA_NO_PROFILE, c.text.c_str());
      EXPECT_EQ(read_fault(service.get()).detail, text_element(c.escaped));
    }
    {
      // An envelope code does not mark the context as a service fault does, so the escaping is
      // checked for this kind as well.
      Context envelope;
      // This row's own detail equals its reason. The caller's text has to replace it, so finding
      // the row's text here would fail the comparison too.
      soap_fault_generic(envelope.get(), ONVIF_FAULT_GENERIC_DATA_ENCODING_UNKNOWN, c.text.c_str());
      EXPECT_EQ(read_fault(envelope.get()).detail, text_element(c.escaped));
    }
  }
  // Neither the markup nor the long text is a reason to log anything.
  expect_no_logs();
}

// In the child: a fault whose detail text cannot be had under a tight
// address-space limit. Exits 0 when the fault was built without a detail
// and the failed allocation was reported.
[[noreturn]] void detail_without_memory() {
  // The child needs no bus; its own goes now, with its directory, since
  // _exit() skips the suite's clean-up.
  kivtest::stop_private_bus();
  // 96 MiB, that is 100663296 bytes, three times the 32 MiB handed to limit_address_space below.
  constexpr size_t detail_size = size_t{96} << 20;
  // Made before the limit is set, because this allocation has to succeed. The letter a needs no
  // escaping, so the length of the finished element can be predicted exactly.
  const std::string detail(detail_size, 'a');
  // Also made before the limit, so that a failure to create the context cannot be mistaken for the
  // failure under test.
  Context ctx;
  // Status 4 keeps a failed set-up apart from a failed check, which exits with 1. The parent
  // accepts neither.
  if (ctx.get() == nullptr)
    _exit(4);
  // Comes directly before the call under test. Set any earlier, the limit could make the
  // preparations fail instead.
  kivtest::limit_address_space(size_t{32} << 20);
  // The row has a detail of its own, which makes it possible to see that this text is not put in
  // place of the caller's when memory runs out.
  soap_fault_device_management(ctx.get(), ONVIF_FAULT_DM_INVALID_HOSTNAME, detail.c_str());
  // The limit still applies from here on, so what follows makes do with short strings and a few
  // records.
  const FaultView got = read_fault(ctx.get());
  // The three codes and the reason must be complete in spite of the failed allocation. The unset
  // detail rules out both the caller's text and the row's "The requested hostname cannot be
  // accepted by the NVT".
  const FaultView want{
      true, {"SOAP-ENV:Sender", "ter:InvalidArgVal", "ter:InvalidHostname"}, "Invalid name", std::nullopt};
  // Taken as a copy, since the records are needed twice: for the check and for the line printed to
  // the parent.
  const std::vector<kivtest::LogRecord> logs = kivtest::take_logs();
  // The 32 extra bytes are the opening tag with 15 characters, the closing tag with 16 and the
  // terminating zero. The expected request is therefore 100663328 bytes.
  const std::string reported = "Failed to soap_malloc " + std::to_string(detail_size + 32) + " bytes: ";
  // The count is tested first, so logs[0] is read only when it exists. Exactly one record is
  // accepted, and its message is compared only as far as the prefix reaches, which leaves the text
  // after the colon open.
  const bool logged = logs.size() == 1 && logs[0].level == kivtest::LOG_USER &&
                      logs[0].message.compare(0, reported.size(), reported) == 0;
  std::ostringstream seen;
  // Uses the same output as a failed comparison, so a fault without a detail ends in "detail
  // (none)".
  seen << got;
  // Each record follows after a bar. This layout is what the parent's pattern looks for, so the
  // two have to be changed together.
  for (const kivtest::LogRecord &r : logs)
    seen << " | " << kivtest::to_string(r);
  // Written before leaving because _exit() does not flush stdio buffers. stderr is unbuffered, so
  // the line reaches the parent.
  fprintf(stderr, "%s\n", seen.str().c_str());
  // The condition groups as (got == want && logged), so status 0 needs both the right fault and
  // the right report.
  _exit(got == want && logged ? 0 : 1);
}

// No memory for the detail: the fault is built without one, and the
// process goes on (seen in a child under an address-space limit).
TEST(FaultMemoryTest, NoMemoryForTheDetailGivesAFaultWithoutDetail) {
  // In this style GoogleTest starts the test program again for the child instead of going on in a
  // plain fork, which matters in a process that may have other threads. The flag returns to its
  // former value after the test.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // Two things must hold: exit status 0, and a match in what the child wrote to stderr. The
  // pattern wants "detail (none) | ", that is a fault without a detail followed by at least one
  // log record. The doubled backslashes make the parentheses and the bar literal.
  EXPECT_EXIT(detail_without_memory(), testing::ExitedWithCode(0), "detail \\(none\\) \\| ");
}

// A fault built on a context that already holds one is exactly the new fault.
TEST_F(FaultTest, NothingOfAnEarlierFaultSurvives) {
  // The values follow the order of FaultView's members: present, codes, reason, detail. One code
  // is the shortest chain, so both subcodes of the earlier fault have to disappear.
  const FaultView version_mismatch{true,
                                   {"env:VersionMismatch"},
                                   "SOAP version mismatch",
                                   text_element("Invalid SOAP message or SOAP version mismatch")};
  // Two levels, one fewer than the earlier fault. A third level left in place would show up as
  // ter:NoProfile.
  const FaultView action{
      true, {"SOAP-ENV:Receiver", "ter:Action"}, "Action failed", text_element("The requested SOAP action failed")};
  // The same row as the earlier fault, so codes and reason are equal and only the detail can
  // differ. An "earlier" that stayed behind would be found here.
  const FaultView ptz_no_detail{
      true, {"SOAP-ENV:Sender", "ter:InvalidArgVal", "ter:NoProfile"}, "Profile token does not exist", std::nullopt};
  // One code and no detail: the subcodes and the detail both have to go in a single rebuild.
  const FaultView must_understand{
      true, {"env:MustUnderstand"}, "mustUnderstand header entry not understood", std::nullopt};
  // As deep as the earlier fault and also with a detail. Here nothing has to vanish, but each code
  // below and above the middle level, the reason and the detail have to be replaced.
  const FaultView ptz_home{true,
                           {"SOAP-ENV:Receiver", "ter:Action", "ter:NoHomePosition"},
                           "No HomePosition",
                           text_element("No home position has been defined for this Profile.")};
  // Each case is a second fault and the view it should leave. The views above are written out in
  // full and do not come from expected_view, so this test does not depend on that helper.
  const struct {
    const char *what;
    // A plain function pointer is enough, because the lambdas capture nothing and convert to one.
    void (*second)(struct soap *);
    FaultView expected;
  } cases[] = {
      {"envelope code", [](struct soap *s) { soap_fault_generic(s, ONVIF_FAULT_GENERIC_VERSION_MISMATCH, nullptr); },
       version_mismatch},
      {"one subcode level", [](struct soap *s) { soap_fault_generic(s, ONVIF_FAULT_GENERIC_ACTION, nullptr); }, action},
      {"no detail", [](struct soap *s) { soap_fault_ptz_service(s, ONVIF_FAULT_PTZ_NO_PROFILE, ""); }, ptz_no_detail},
      {"envelope code without detail",
       [](struct soap *s) { soap_fault_generic(s, ONVIF_FAULT_GENERIC_MUST_UNDERSTAND, nullptr); }, must_understand},
      {"other service row",
       [](struct soap *s) { soap_fault_ptz_service(s, ONVIF_FAULT_PTZ_NO_HOME_POSITION, nullptr); }, ptz_home},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    // A context of its own for each case, not the fixture's, so that exactly one earlier fault
    // precedes the second.
    Context used;
    // The earlier fault has three code levels, a reason and a caller's detail, so it fills each
    // part that a FaultView can show.
    soap_fault_ptz_service(used.get(), ONVIF_FAULT_PTZ_NO_PROFILE, "earlier");
    c.second(used.get());
    // Compares the whole view. For the version mismatch, a chain that was only overwritten at the
    // top would still give three codes instead of one.
    EXPECT_EQ(read_fault(used.get()), c.expected);
  }
  // Replacing a fault is normal use and must not log a warning.
  expect_no_logs();
}

// An index with no row must neither read past the table nor leave the context without a fault.
// Each function then builds the internal error of the generic table and logs a warning that names
// the function that was called.
TEST_F(FaultTest, IndexOutsideTheTableBuildsTheInternalError) {
  // The same fault as ONVIF_FAULT_GENERIC_INTERNAL_ERROR, row 18 of the generic table. The service
  // functions have no such row of their own, yet they must give this one too.
  const FaultView internal_error{true,
                                 {"SOAP-ENV:Receiver", "ter:CriticalError", "ter:InternalError"},
                                 "Internal error occured",
                                 text_element("The device has encountered an internal error, check the system log.")};
  // An index equal to the size is the first invalid one: the device management table has 55 rows,
  // 54 is its last index and 55 must be refused. The values -1, INT_MIN and INT_MAX cover negative
  // and extreme numbers.
  const struct {
    fault_fn fn;
    // Needed as text because the warning begins with it; a function pointer cannot supply its
    // name.
    const char *name;
    int index;
    // The row count that the warning should report. It has to follow the table when rows are
    // added, as does the index in those cases where the two are equal.
    size_t size;
  } cases[] = {
      {soap_fault_generic, "soap_fault_generic", 19, 19},
      {soap_fault_generic, "soap_fault_generic", -1, 19},
      {soap_fault_device_management, "soap_fault_device_management", 55, 55},
      {soap_fault_media_service, "soap_fault_media_service", INT_MAX, 18},
      {soap_fault_imaging_service, "soap_fault_imaging_service", 3, 3},
      {soap_fault_analytics_service, "soap_fault_analytics_service", INT_MIN, 10},
      {soap_fault_ptz_service, "soap_fault_ptz_service", 21, 21},
      {soap_fault_rec_service, "soap_fault_rec_service", 7, 7},
      {soap_fault_replay_service, "soap_fault_replay_service", 4, 4},
      {soap_fault_rec_search_service, "soap_fault_rec_search_service", 6, 6},
  };
  for (const auto &c : cases) {
    // The index is part of the label because soap_fault_generic appears twice.
    SCOPED_TRACE(std::string(c.name) + " " + std::to_string(c.index));
    Context fresh;
    // The caller's detail is dropped along with the bad index. The expected view has the internal
    // error's own text, so "caller detail" in the result would fail.
    c.fn(fresh.get(), c.index, "caller detail");
    EXPECT_EQ(read_fault(fresh.get()), internal_error);
    // The substitute is a receiver fault, so it marks the context like any other fault with that
    // code.
    EXPECT_EQ(fresh.get()->error, SOAP_FAULT);
    // For the second case the message reads "soap_fault_generic: fault index -1 is outside its
    // table of 19 rows, building the internal error fault". Checking inside the loop ties each
    // warning to its own case.
    expect_logs({{G_LOG_LEVEL_WARNING, std::string(c.name) + ": fault index " + std::to_string(c.index) +
                                           " is outside its table of " + std::to_string(c.size) +
                                           " rows, building the internal error fault"}});
  }
}

// Without a context there is nowhere to put a fault, so each function has to report the call and
// return. Getting through the loop shows that none of them used the null pointer.
TEST(FaultPreconditions, NoContext) {
  const struct {
    fault_fn fn;
    // Expected at the start of the message, which shows that each public function makes the check
    // under its own name and not in a shared helper.
    const char *name;
  } functions[] = {
      {soap_fault_generic, "soap_fault_generic"},
      {soap_fault_device_management, "soap_fault_device_management"},
      {soap_fault_media_service, "soap_fault_media_service"},
      {soap_fault_imaging_service, "soap_fault_imaging_service"},
      {soap_fault_analytics_service, "soap_fault_analytics_service"},
      {soap_fault_ptz_service, "soap_fault_ptz_service"},
      {soap_fault_rec_service, "soap_fault_rec_service"},
      {soap_fault_replay_service, "soap_fault_replay_service"},
      {soap_fault_rec_search_service, "soap_fault_rec_search_service"},
  };
  for (const auto &f : functions) {
    SCOPED_TRACE(f.name);
    // Index 0 exists in each table and a null detail is allowed, so the missing context is the
    // only thing wrong with the call.
    f.fn(nullptr, 0, nullptr);
    // This is the message of GLib's g_return_if_fail, which quotes the condition as written in the
    // source. Renaming the parameter or rewording the condition would therefore change the
    // expected text.
    expect_logs({{G_LOG_LEVEL_CRITICAL, std::string(f.name) + ": assertion 'soap != NULL' failed"}});
  }
}

} // namespace
