/* SPDX-License-Identifier: LGPL-2.1-or-later */
/* kivutil: shared utilities for the service modules of the camera's ONVIF
 * web-service daemon. This is the library's only public header; it is valid
 * C and C++.
 *
 * Ownership in one line per declaration: "context" means the block lives in
 * the gSOAP context and is released with it; "g_free" and friends name the
 * call that releases a result; "borrowed" results must not be released.
 *
 * Threads: the daemon calls the library from many worker threads. Unless an
 * area below says otherwise, its functions keep no state and may be called
 * from any thread at the same time. A gSOAP context is used by one thread at
 * a time, so functions that take one run on the thread that owns it. Each
 * area states which of its functions wait for the daemon's main loop, which
 * share state and under which exported lock. The library starts one thread
 * of its own, "reboot_thread" (kiv_util_delay_reboot).
 *
 * Results: unless a declaration says otherwise, 0 is success and -1 failure,
 * a gboolean answers the question its comment asks, NULL is a missing
 * string, and an out-parameter is written only on success. A NULL argument
 * that the declaration does not allow gives the failure result, reported
 * with GLib's return-if-fail warning that names the function called, with
 * these exceptions. Reported under another name: kiv_util_get_parameter
 * and kiv_prm_read_validate name kiv_util_get_parameter_or_na for a NULL
 * parameter; xsoap_certificate_to_xml and xsoap_cipher_to_xml name
 * xsoap_malloc0 for a NULL context (and set *record or *list to NULL).
 * Taken without a report: kiv_set_relay_output and kiv_get_relay_output
 * with a NULL port and kiv_set_digital_input_options with a NULL input
 * (FALSE); kiv_util_set_parameter (the NULL goes to the parameter-handler
 * client, whose result comes back); kiv_util_build_http_url (a NULL context
 * adds no prefix, a NULL path nothing); the validators (-1; a NULL host name
 * logs "Hostname not set"); the number parsers (a NULL text sets *error);
 * kiv_services_register_service and kiv_services_unregister_service
 * (nothing is done); the per-request data functions (a NULL context is one
 * without a record); the event senders (the NULL goes to the event
 * producer); and the functions that pass an opaque handle on to the
 * platform.
 *
 * Log lines: where a line quotes text that came from a client (a host name,
 * a certificate id, a cipher name, an event value), its control characters
 * and the bytes that are no UTF-8 are written escaped ("\n", "\r", "\t",
 * "\xNN" for each other byte), so that one call logs one line; other text is
 * quoted as it came. */
#ifndef KIVUTIL_H
#define KIVUTIL_H

#include <stddef.h>
#include <glib.h>

#if defined(KIVUTIL_COMPILATION)
#define KIV_EXPORT __attribute__((visibility("default")))
#else
#define KIV_EXPORT
#endif

/* No exception ever leaves the library. */
#ifdef __cplusplus
#define KIV_NOEXCEPT noexcept
#else
#define KIV_NOEXCEPT
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* The daemon's gSOAP types; the library is built against the same
 * generated header as the daemon. */
struct soap;
struct soap_dom_element;
struct soap_dom_attribute;

/* ===== SOAP memory and DOM helpers ===== */
/* Threads: on the thread that owns the context. Results: NULL when the context
 * has no memory left (logged). */

/* A new gSOAP context owned by the caller (end it with soap_destroy/soap_end/soap_free), or NULL. */
KIV_EXPORT struct soap *xsoap_new(void) KIV_NOEXCEPT;
/* size bytes in the context (undefined contents), or NULL; released with the context. */
KIV_EXPORT void *xsoap_malloc(struct soap *soap, size_t size) KIV_NOEXCEPT;
/* size zero-filled bytes in the context, or NULL; released with the context. */
KIV_EXPORT void *xsoap_malloc0(struct soap *soap, size_t size) KIV_NOEXCEPT;
/* A copy of s in the context; NULL for NULL s or no memory; released with the context. */
KIV_EXPORT char *xsoap_strdup(struct soap *soap, const char *s) KIV_NOEXCEPT;
/* A zero-filled DOM element in the context, or NULL. */
KIV_EXPORT struct soap_dom_element *xsoap_create_element(struct soap *soap) KIV_NOEXCEPT;
/* A zero-filled DOM attribute in the context, or NULL. */
KIV_EXPORT struct soap_dom_attribute *xsoap_create_attribute(struct soap *soap) KIV_NOEXCEPT;
/* A new element (context) made the first child of parent, or NULL; its prnt is not set. */
KIV_EXPORT struct soap_dom_element *xsoap_link_new_child_element(struct soap *soap,
                                                                 struct soap_dom_element *parent) KIV_NOEXCEPT;
/* A new attribute (context) made the first attribute of element, name and value copied; or NULL. */
KIV_EXPORT struct soap_dom_attribute *xsoap_link_new_attribute(struct soap *soap, struct soap_dom_element *element,
                                                               const char *name, const char *value) KIV_NOEXCEPT;

/* ===== Per-request context data ===== */
/* Threads: on the thread that owns the context; the record is the context's. */

/* The per-request record hung on the context's user pointer; every slot is g_malloc'ed. */
typedef struct kiv_soap_userdata {
  gpointer tev;
  gpointer wssecurity;
  gpointer wsservice;
  gchar *wsscheme_addr;
} kiv_soap_userdata;

/* Attaches an empty record unless the context already has one. */
KIV_EXPORT void kiv_create_soap_userdata(struct soap *soap) KIV_NOEXCEPT;
/* Releases every slot with g_free, then the record; the context is left without one. */
KIV_EXPORT void kiv_free_soap_userdata(struct soap *soap) KIV_NOEXCEPT;
/* Releases the tev slot with g_free and clears it. */
KIV_EXPORT void kiv_free_tev_userdata(struct soap *soap) KIV_NOEXCEPT;
/* Releases the wssecurity slot with g_free and clears it. */
KIV_EXPORT void kiv_free_wssecurity_userdata(struct soap *soap) KIV_NOEXCEPT;
/* The tev value, now the caller's (g_free); the slot is cleared. NULL without a record. */
KIV_EXPORT gpointer kiv_remove_tev_userdata(struct soap *soap) KIV_NOEXCEPT;
/* The wssecurity value, now the caller's (g_free); the slot is cleared. NULL without a record. */
KIV_EXPORT gpointer kiv_remove_wssecurity_userdata(struct soap *soap) KIV_NOEXCEPT;
/* Stores value (g_malloc'ed, taken over) in tev; a value already there is not released; the record must exist. */
KIV_EXPORT void kiv_set_tev_userdata(struct soap *soap, gpointer value) KIV_NOEXCEPT;
/* Stores value (g_malloc'ed, taken over) in wssecurity; a value already there is not released; the record must exist. */
KIV_EXPORT void kiv_set_wssecurity_userdata(struct soap *soap, gpointer value) KIV_NOEXCEPT;
/* Stores value (g_malloc'ed, taken over) in wsservice; a value already there is not released; the record must exist. */
KIV_EXPORT void kiv_set_wsservice_userdata(struct soap *soap, gpointer value) KIV_NOEXCEPT;
/* Stores scheme_addr (g_malloc'ed, taken over) in wsscheme_addr; a value already there is not released; the record must exist. */
KIV_EXPORT void kiv_set_wsscheme_addr_userdata(struct soap *soap, gchar *scheme_addr) KIV_NOEXCEPT;
/* The tev value (borrowed), NULL without a record. */
KIV_EXPORT gpointer kiv_get_tev_userdata(struct soap *soap) KIV_NOEXCEPT;
/* The wssecurity value (borrowed), NULL without a record. */
KIV_EXPORT gpointer kiv_get_wssecurity_userdata(struct soap *soap) KIV_NOEXCEPT;
/* The wsservice value (borrowed), NULL without a record. */
KIV_EXPORT gpointer kiv_get_wsservice_userdata(struct soap *soap) KIV_NOEXCEPT;
/* The scheme, host and port prefix (borrowed), NULL without a record. */
KIV_EXPORT const gchar *kiv_get_wsscheme_addr_userdata(struct soap *soap) KIV_NOEXCEPT;

/* ===== Service addresses and namespace prefixes ===== */
/* Threads: any. The paths are constants; the lookups read only the context
 * or tree passed in. */

/* "/onvif/device_service" (constant). */
KIV_EXPORT const gchar *kiv_util_device_xaddr_path(void) KIV_NOEXCEPT;
/* "/onvif/services" (constant). */
KIV_EXPORT const gchar *kiv_util_analytics_xaddr_path(void) KIV_NOEXCEPT;
/* "/onvif/services" (constant). */
KIV_EXPORT const gchar *kiv_util_event_xaddr_path(void) KIV_NOEXCEPT;
/* "/onvif/services" (constant). */
KIV_EXPORT const gchar *kiv_util_imaging_xaddr_path(void) KIV_NOEXCEPT;
/* "/onvif/services" (constant). */
KIV_EXPORT const gchar *kiv_util_media_xaddr_path(void) KIV_NOEXCEPT;
/* "/onvif/services" (constant). */
KIV_EXPORT const gchar *kiv_util_ptz_xaddr_path(void) KIV_NOEXCEPT;
/* The request's address prefix followed by path; new string, g_free. */
KIV_EXPORT gchar *kiv_util_build_http_url(struct soap *soap, const gchar *path) KIV_NOEXCEPT;
/* The prefix declared for namespace among the parsed attributes (borrowed), or NULL. */
KIV_EXPORT const gchar *kiv_util_lookup_ns_prefix(struct soap *soap, const gchar *namespace_) KIV_NOEXCEPT;
/* The nearest prefix declared for namespace from dom up to the root (borrowed), or NULL. */
KIV_EXPORT const gchar *kiv_util_lookup_ns_prefix_dom(struct soap_dom_element *dom, const gchar *namespace_) KIV_NOEXCEPT;

/* ===== Certificate and cipher XML conversion ===== */
/* Threads: any, as far as the certificate-set library allows; no lock of
 * the library's own. xsoap_certificate_from_xml and xsoap_certificate_to_xml
 * open and close the certificate-set library themselves
 * (cert_set_init/cert_set_destroy); the _unsafe variant is for a caller that
 * holds that bracket already.
 * Results: 0 success, 1 failure. The error code of the _from_xml functions:
 *   2  a certificate id that the store does not hold (nothing was changed);
 *   3  an id of another kind than its list (a CA id among the client/server
 *      certificates, say; logged, nothing was changed);
 *   4  set when the check starts and left as it is when no id is at fault:
 *      after a failed insertion (the set is restored) or a failed write;
 *   any other value: stored by the certificate-set library's write.
 * It is not written when the certificate-set library cannot be opened or an
 * argument is NULL. Cipher names are checked against the ciphers that a
 * default TLS server of the linked OpenSSL supports; a failure is logged. */
struct xsoap_string_list;
struct xsoap_certificate_set;
/* 0 when the record's ids are valid and stored in set set_id (created with owner, usage, flags if new); 1 otherwise, *error 2/3/4 or the store's code. */
KIV_EXPORT int xsoap_certificate_from_xml(const struct xsoap_certificate_set *record, const gchar *set_id,
                                          const gchar *owner, const gchar *usage, guint flags, int *error) KIV_NOEXCEPT;
/* As xsoap_certificate_from_xml, inside the caller's cert_set_init/cert_set_destroy bracket. */
KIV_EXPORT int xsoap_certificate_from_xml_unsafe(const struct xsoap_certificate_set *record, const gchar *set_id,
                                                 const gchar *owner, const gchar *usage, guint flags,
                                                 int *error) KIV_NOEXCEPT;
/* 0 and *record = set set_id's ids (context); 1 on failure, *record then holds three empty lists (context). */
KIV_EXPORT int xsoap_certificate_to_xml(struct xsoap_certificate_set **record, struct soap *soap,
                                        const gchar *set_id) KIV_NOEXCEPT;
/* 0 and *ciphers = the supported names joined with ':' (new, g_free); 1 and *ciphers untouched on failure. */
KIV_EXPORT int xsoap_cipher_from_xml(gchar **ciphers, const struct xsoap_string_list *list) KIV_NOEXCEPT;
/* *list = the ':'-separated names of ciphers as a list (context). */
KIV_EXPORT void xsoap_cipher_to_xml(struct xsoap_string_list **list, struct soap *soap, const gchar *ciphers) KIV_NOEXCEPT;

/* ===== PEM to DER conversion ===== */
/* Threads: any (pem is the caller's buffer and is written). Results: 0 success,
 * 1 failure: no certificate header, body or footer found (logged). */

/* 0 and *der_base64 = the PEM body on one line (new, g_free); pem is cut before its footer. 1 on failure. */
KIV_EXPORT int kiv_pem_to_der_base64(gchar **der_base64, gchar *pem) KIV_NOEXCEPT;

/* ===== ONVIF faults ===== */
/* Threads: on the thread that owns the context; the tables are constant and
 * shared. The builders have no result: the fault is in soap->fault, and the
 * handler returns SOAP_FAULT. */
/* The rows keep their values aligned. */
/* clang-format off */
/* What a fault row builds: the SOAP 1.2 code of the fault. */
typedef enum {
  ONVIF_FAULT_KIND_VERSION_MISMATCH      = 0, /* code "env:VersionMismatch", no subcode */
  ONVIF_FAULT_KIND_MUST_UNDERSTAND       = 1, /* code "env:MustUnderstand", no subcode */
  ONVIF_FAULT_KIND_DATA_ENCODING_UNKNOWN = 2, /* code "env:DataEncodingUnknown", no subcode */
  ONVIF_FAULT_KIND_SENDER                = 3, /* code Sender with the row's subcodes */
  ONVIF_FAULT_KIND_RECEIVER              = 4, /* code Receiver with the row's subcodes */
} onvif_fault_kind;

/* One row of a constant fault table; every string is a constant of the library. */
typedef struct onvif_fault_entry {
  int kind;               /* an onvif_fault_kind */
  const char *subcode;    /* first-level subcode QName; NULL for the kinds without one */
  const char *subsubcode; /* second-level subcode QName; NULL where the row has none */
  const char *reason;     /* the SOAP 1.2 Reason text */
  const char *detail;     /* the default detail text, or NULL */
} onvif_fault_entry;

/* Rows of the generic fault table, for soap_fault_generic. */
typedef enum {
  ONVIF_FAULT_GENERIC_VERSION_MISMATCH      = 0,
  ONVIF_FAULT_GENERIC_MUST_UNDERSTAND       = 1,
  ONVIF_FAULT_GENERIC_DATA_ENCODING_UNKNOWN = 2,
  ONVIF_FAULT_GENERIC_WELL_FORMED           = 3,
  ONVIF_FAULT_GENERIC_TAG_MISMATCH          = 4,
  ONVIF_FAULT_GENERIC_TAG                   = 5,
  ONVIF_FAULT_GENERIC_NAMESPACE             = 6,
  ONVIF_FAULT_GENERIC_MISSING_ATTR          = 7,
  ONVIF_FAULT_GENERIC_PROHIB_ATTR           = 8,
  ONVIF_FAULT_GENERIC_INVALID_ARGS          = 9,
  ONVIF_FAULT_GENERIC_INVALID_ARG_VAL       = 10,
  ONVIF_FAULT_GENERIC_UNKNOWN_ACTION        = 11,
  ONVIF_FAULT_GENERIC_OPERATION_PROHIBITED  = 12,
  ONVIF_FAULT_GENERIC_NOT_AUTHORIZED        = 13,
  ONVIF_FAULT_GENERIC_ACTION_NOT_SUPPORTED  = 14,
  ONVIF_FAULT_GENERIC_ACTION                = 15,
  ONVIF_FAULT_GENERIC_OUT_OF_MEMORY         = 16,
  ONVIF_FAULT_GENERIC_CRITICAL_ERROR        = 17,
  ONVIF_FAULT_GENERIC_INTERNAL_ERROR        = 18,
} onvif_fault_generic_row;
/* Rows of the device management fault table, for soap_fault_device_management. */
typedef enum {
  ONVIF_FAULT_DM_EMPTY_POLICY                    = 0,
  ONVIF_FAULT_DM_EMPTY_SCOPE                     = 1,
  ONVIF_FAULT_DM_FIRMWARE_UPGRADE_FAILED         = 2,
  ONVIF_FAULT_DM_KEY_GENERATION                  = 3,
  ONVIF_FAULT_DM_SIGNATURE                       = 4,
  ONVIF_FAULT_DM_CLIENT_AUTH                     = 5,
  ONVIF_FAULT_DM_TOO_MANY_USERS                  = 6,
  ONVIF_FAULT_DM_TOO_MANY_SCOPES                 = 7,
  ONVIF_FAULT_DM_NO_SUCH_SERVICE                 = 8,
  ONVIF_FAULT_DM_MAX_CERTIFICATES                = 9,
  ONVIF_FAULT_DM_EAP_METHOD_NOT_SUPPORTED        = 10,
  ONVIF_FAULT_DM_ACCESSLOG_UNAVAILABLE           = 11,
  ONVIF_FAULT_DM_CERTIFICATE_FORMAT              = 12,
  ONVIF_FAULT_DM_CERTIFICATE_ID                  = 13,
  ONVIF_FAULT_DM_INVALID_BACKUP_FILE             = 14,
  ONVIF_FAULT_DM_INVALID_DATE_TIME               = 15,
  ONVIF_FAULT_DM_INVALID_DNS_NAME                = 16,
  ONVIF_FAULT_DM_INVALID_FIRMWARE                = 17,
  ONVIF_FAULT_DM_INVALID_GATEWAY_ADDRESS         = 18,
  ONVIF_FAULT_DM_INVALID_HOSTNAME                = 19,
  ONVIF_FAULT_DM_INVALID_INTERFACE_SPEED         = 20,
  ONVIF_FAULT_DM_INVALID_INTERFACE_TYPE          = 21,
  ONVIF_FAULT_DM_INVALID_IPV4_ADDRESS            = 22,
  ONVIF_FAULT_DM_NO_IPV4_ADDRESS                 = 23,
  ONVIF_FAULT_DM_INVALID_IPV6_ADDRESS            = 24,
  ONVIF_FAULT_DM_NO_IPV6_ADDRESS                 = 25,
  ONVIF_FAULT_DM_INVALID_MTU_VALUE               = 26,
  ONVIF_FAULT_DM_INVALID_NETWORK_INTERFACE       = 27,
  ONVIF_FAULT_DM_INVALID_TIME_ZONE               = 28,
  ONVIF_FAULT_DM_IP_FILTER_LIST_IS_FULL          = 29,
  ONVIF_FAULT_DM_MODE_ERROR                      = 30,
  ONVIF_FAULT_DM_POLICY_FORMAT                   = 31,
  ONVIF_FAULT_DM_RELAY_TOKEN                     = 32,
  ONVIF_FAULT_DM_SERVICE_NOT_SUPPORTED           = 33,
  ONVIF_FAULT_DM_SUPPORT_INFORMATION_UNAVAILABLE = 34,
  ONVIF_FAULT_DM_SYSTEMLOG_UNAVAILABLE           = 35,
  ONVIF_FAULT_DM_USERNAME_MISSING                = 36,
  ONVIF_FAULT_DM_FIXED_SCOPE                     = 37,
  ONVIF_FAULT_DM_NO_SCOPE                        = 38,
  ONVIF_FAULT_DM_PASSWORD                        = 39,
  ONVIF_FAULT_DM_PASSWORD_TOO_LONG               = 40,
  ONVIF_FAULT_DM_SCOPE_OVERWRITE                 = 41,
  ONVIF_FAULT_DM_USERNAME_CLASH                  = 42,
  ONVIF_FAULT_DM_USERNAME_TOO_LONG               = 43,
  ONVIF_FAULT_DM_CERTIFICATE_ID_NOT_EXIST        = 44,
  ONVIF_FAULT_DM_ANONYMOUS_NOT_ALLOWED           = 45,
  ONVIF_FAULT_DM_PASSWORD_TOO_WEAK               = 46,
  ONVIF_FAULT_DM_CERTIFICATE_ID_IN_USE           = 47,
  ONVIF_FAULT_DM_CA_CERTIFICATE_ID               = 48,
  ONVIF_FAULT_DM_KEYS_NOT_MATCHING               = 49,
  ONVIF_FAULT_DM_CERTIFICATE_ID_ERROR            = 50,
  ONVIF_FAULT_DM_CERTIFICATE_ID_INVALID          = 51,
  ONVIF_FAULT_DM_INVALID_CERTIFICATE             = 52,
  ONVIF_FAULT_DM_REFERENCE_TOKEN                 = 53,
  ONVIF_FAULT_DM_INVALID_DOT1X                   = 54,
} onvif_fault_device_management_row;
/* Rows of the media fault table, for soap_fault_media_service. */
typedef enum {
  ONVIF_FAULT_MEDIA_AUDIO_NOT_SUPPORTED           = 0,
  ONVIF_FAULT_MEDIA_MAX_NVT_PROFILES              = 1,
  ONVIF_FAULT_MEDIA_INCOMPLETE_CONFIGURATION      = 2,
  ONVIF_FAULT_MEDIA_CONFIGURATION_CONFLICT        = 3,
  ONVIF_FAULT_MEDIA_PTZ_NOT_SUPPORTED             = 4,
  ONVIF_FAULT_MEDIA_AUDIO_OUTPUT_NOT_SUPPORTED    = 5,
  ONVIF_FAULT_MEDIA_AUDIO_DECODING_NOT_SUPPORTED  = 6,
  ONVIF_FAULT_MEDIA_PROFILE_EXISTS                = 7,
  ONVIF_FAULT_MEDIA_NO_CONFIG                     = 8,
  ONVIF_FAULT_MEDIA_NO_PROFILE                    = 9,
  ONVIF_FAULT_MEDIA_DELETION_OF_FIXED_PROFILE     = 10,
  ONVIF_FAULT_MEDIA_CONFIG_MODIFY                 = 11,
  ONVIF_FAULT_MEDIA_VIDEO_ANALYTICS_NOT_SUPPORTED = 12,
  ONVIF_FAULT_MEDIA_INVALID_STREAM_SETUP          = 13,
  ONVIF_FAULT_MEDIA_STREAM_CONFLICT               = 14,
  ONVIF_FAULT_MEDIA_INVALID_MULTICAST_SETTINGS    = 15,
  ONVIF_FAULT_MEDIA_NO_VIDEO_SOURCE               = 16,
  ONVIF_FAULT_MEDIA_NO_VIDEO_SOURCE_MODE          = 17,
} onvif_fault_media_row;
/* Rows of the imaging fault table, for soap_fault_imaging_service. */
typedef enum {
  ONVIF_FAULT_IMAGING_NO_IMAGING_FOR_SOURCE = 0,
  ONVIF_FAULT_IMAGING_SETTINGS_INVALID      = 1,
  ONVIF_FAULT_IMAGING_NO_SOURCE             = 2,
} onvif_fault_imaging_row;
/* Rows of the analytics fault table, for soap_fault_analytics_service. */
typedef enum {
  ONVIF_FAULT_ANALYTICS_TOO_MANY_RULES         = 0,
  ONVIF_FAULT_ANALYTICS_TOO_MANY_MODULES       = 1,
  ONVIF_FAULT_ANALYTICS_CONFIGURATION_CONFLICT = 2,
  ONVIF_FAULT_ANALYTICS_NO_CONFIG              = 3,
  ONVIF_FAULT_ANALYTICS_INVALID_RULE           = 4,
  ONVIF_FAULT_ANALYTICS_INVALID_MODULE         = 5,
  ONVIF_FAULT_ANALYTICS_RULE_ALREADY_EXISTENT  = 6,
  ONVIF_FAULT_ANALYTICS_RULE_NOT_EXISTENT      = 7,
  ONVIF_FAULT_ANALYTICS_NAME_ALREADY_EXISTENT  = 8,
  ONVIF_FAULT_ANALYTICS_NAME_NOT_EXISTENT      = 9,
} onvif_fault_analytics_row;
/* Rows of the PTZ fault table, for soap_fault_ptz_service. */
typedef enum {
  ONVIF_FAULT_PTZ_MOVING_PTZ             = 0,
  ONVIF_FAULT_PTZ_TOO_MANY_PRESETS       = 1,
  ONVIF_FAULT_PTZ_PTZ_NOT_SUPPORTED      = 2,
  ONVIF_FAULT_PTZ_NO_STATUS              = 3,
  ONVIF_FAULT_PTZ_CONFIGURATION_CONFLICT = 4,
  ONVIF_FAULT_PTZ_CANNOT_OVERWRITE_HOME  = 5,
  ONVIF_FAULT_PTZ_NO_HOME_POSITION       = 6,
  ONVIF_FAULT_PTZ_NO_ENTITY              = 7,
  ONVIF_FAULT_PTZ_NO_CONFIG              = 8,
  ONVIF_FAULT_PTZ_CONFIG_MODIFY          = 9,
  ONVIF_FAULT_PTZ_INVALID_POSITION       = 10,
  ONVIF_FAULT_PTZ_INVALID_TRANSLATION    = 11,
  ONVIF_FAULT_PTZ_INVALID_SPEED          = 12,
  ONVIF_FAULT_PTZ_INVALID_VELOCITY       = 13,
  ONVIF_FAULT_PTZ_INVALID_PRESET_NAME    = 14,
  ONVIF_FAULT_PTZ_NO_PTZ_PROFILE         = 15,
  ONVIF_FAULT_PTZ_NO_PROFILE             = 16,
  ONVIF_FAULT_PTZ_TIMEOUT_NOT_SUPPORTED  = 17,
  ONVIF_FAULT_PTZ_NO_TOKEN               = 18,
  ONVIF_FAULT_PTZ_SPACE_NOT_SUPPORTED    = 19,
  ONVIF_FAULT_PTZ_PRESET_EXIST           = 20,
} onvif_fault_ptz_row;
/* Rows of the recording fault table, for soap_fault_rec_service. */
typedef enum {
  ONVIF_FAULT_REC_MAX_RECORDINGS     = 0,
  ONVIF_FAULT_REC_MAX_RECORDING_JOBS = 1,
  ONVIF_FAULT_REC_NO_RECORDING       = 2,
  ONVIF_FAULT_REC_NO_RECORDING_JOB   = 3,
  ONVIF_FAULT_REC_BAD_MODE           = 4,
  ONVIF_FAULT_REC_BAD_CONFIGURATION  = 5,
  ONVIF_FAULT_REC_NO_TRACK           = 6,
} onvif_fault_rec_row;
/* Rows of the replay fault table, for soap_fault_replay_service. */
typedef enum {
  ONVIF_FAULT_REPLAY_CONFIG_MODIFY        = 0,
  ONVIF_FAULT_REPLAY_NO_RECORDING         = 1,
  ONVIF_FAULT_REPLAY_INVALID_STREAM_SETUP = 2,
  ONVIF_FAULT_REPLAY_STREAM_CONFLICT      = 3,
} onvif_fault_replay_row;
/* Rows of the recording search fault table, for soap_fault_rec_search_service. */
typedef enum {
  ONVIF_FAULT_SEARCH_RESOURCE_PROBLEM     = 0,
  ONVIF_FAULT_SEARCH_NOT_IMPLEMENTED      = 1,
  ONVIF_FAULT_SEARCH_INVALID_TOKEN        = 2,
  ONVIF_FAULT_SEARCH_NO_RECORDING         = 3,
  ONVIF_FAULT_SEARCH_INVALID_SOURCE       = 4,
  ONVIF_FAULT_SEARCH_INVALID_FILTER_FAULT = 5,
} onvif_fault_rec_search_row;
/* clang-format on */

/* The fault builders write the row's fault into the context's fault (all of it in the context).
 * detail: NULL for the row's default detail, "" for none; it is copied. An index outside the
 * table is logged and builds ONVIF_FAULT_GENERIC_INTERNAL_ERROR instead. */
/* Builds a fault of the generic table (onvif_fault_generic_row). */
KIV_EXPORT void soap_fault_generic(struct soap *soap, int fault, const char *detail) KIV_NOEXCEPT;
/* Builds a fault of the device management table (onvif_fault_device_management_row). */
KIV_EXPORT void soap_fault_device_management(struct soap *soap, int fault, const char *detail) KIV_NOEXCEPT;
/* Builds a fault of the media table (onvif_fault_media_row). */
KIV_EXPORT void soap_fault_media_service(struct soap *soap, int fault, const char *detail) KIV_NOEXCEPT;
/* Builds a fault of the imaging table (onvif_fault_imaging_row). */
KIV_EXPORT void soap_fault_imaging_service(struct soap *soap, int fault, const char *detail) KIV_NOEXCEPT;
/* Builds a fault of the analytics table (onvif_fault_analytics_row). */
KIV_EXPORT void soap_fault_analytics_service(struct soap *soap, int fault, const char *detail) KIV_NOEXCEPT;
/* Builds a fault of the PTZ table (onvif_fault_ptz_row). */
KIV_EXPORT void soap_fault_ptz_service(struct soap *soap, int fault, const char *detail) KIV_NOEXCEPT;
/* Builds a fault of the recording table (onvif_fault_rec_row). */
KIV_EXPORT void soap_fault_rec_service(struct soap *soap, int fault, const char *detail) KIV_NOEXCEPT;
/* Builds a fault of the replay table (onvif_fault_replay_row). */
KIV_EXPORT void soap_fault_replay_service(struct soap *soap, int fault, const char *detail) KIV_NOEXCEPT;
/* Builds a fault of the recording search table (onvif_fault_rec_search_row). */
KIV_EXPORT void soap_fault_rec_search_service(struct soap *soap, int fault, const char *detail) KIV_NOEXCEPT;
/* Turns the context's gSOAP error into a generic fault in SOAP 1.2 (context); an error of SOAP_FAULT is left as it is. */
KIV_EXPORT void soap_fault_gsoap_to_onvif(struct soap *soap) KIV_NOEXCEPT;
/* Code, subcode, second-level subcode and reason of the context's fault, each a new string (g_free);
 * an out-pointer whose part is absent is not written. */
KIV_EXPORT void xsoap_get_soap_fault_message(struct soap *soap, char **code, char **subcode, char **subsubcode,
                                             char **reason) KIV_NOEXCEPT;

/* ===== Parameter access over D-Bus ===== */
/* Threads: any; the system bus connection is shared and thread-safe. Each
 * call blocks its thread for one D-Bus call: up to 10 s for the parameter
 * service, GIO's default time-out for the properties calls. Failures are
 * logged. */
/* The value of parameter (new, g_free), or NULL when it is absent or cannot be read. */
KIV_EXPORT gchar *kiv_util_get_parameter(const gchar *parameter) KIV_NOEXCEPT;
/* As kiv_util_get_parameter; *not_available (may be NULL) is TRUE only when the store lacks parameter, untouched for a NULL name. */
KIV_EXPORT gchar *kiv_util_get_parameter_or_na(const gchar *parameter, gboolean *not_available) KIV_NOEXCEPT;
/* Element 0 of the service's reply for the NULL-terminated names (g_variant_unref), or NULL. */
KIV_EXPORT GVariant *kiv_util_get_parameters(const gchar *const *parameters) KIV_NOEXCEPT;
/* The unboxed value of a D-Bus property (g_variant_unref), or NULL. */
KIV_EXPORT GVariant *kiv_util_get_dbus_parameter(const gchar *bus_name, const gchar *object_path,
                                                 const gchar *interface_name, const gchar *property_name) KIV_NOEXCEPT;
/* TRUE when "Set" with the "(ssv)" tuple parameters succeeded; a floating parameters is always consumed. */
KIV_EXPORT gboolean kiv_util_set_dbus_parameter(const gchar *bus_name, const gchar *object_path,
                                                GVariant *parameters) KIV_NOEXCEPT;

/* ===== Main-loop commands and system operations ===== */
/* Threads: any thread may call these, but the work runs in the thread of the
 * daemon's main loop (the default main context), handed over by the
 * platform's command source; the caller waits until it has run, and
 * commands from several threads run there one at a time. So the daemon runs
 * its main loop for as long as its workers may call these, and a callback
 * given to kiv_util_main_loop_execute must not wait for a worker that is
 * itself waiting here. Whether a command may be issued from the main loop's
 * own thread is the command source's business (the stand-in runs it at
 * once). The command source is created by the first call, under a private
 * lock, and kept for the life of the process; kiv_util_delay_reboot's
 * thread reboots through the same path.
 * Results: kiv_util_set_parameter and kiv_util_sync_parameters hand back the
 * parameter-handler client's own result (0 success, -1 failure); the others
 * turn the system-operations client's answer into 0 success, -1 failure;
 * kiv_read_log_file and kiv_digest hand back the client's value, NULL on
 * failure; what the client stored for a failed kiv_read_log_file stays the
 * client's (the library neither frees nor returns it). */
/* A callback run on the main loop; its result goes to the command source. */
typedef gint (*kiv_main_loop_func)(gpointer data);
/* Runs callback(data) in the main loop's thread; returns once it has run. */
KIV_EXPORT void kiv_util_main_loop_execute(kiv_main_loop_func callback, gpointer data) KIV_NOEXCEPT;
/* The parameter-handler client's result for the write (0: set); nothing is copied or freed. */
KIV_EXPORT gint kiv_util_set_parameter(const gchar *parameter, const gchar *value) KIV_NOEXCEPT;
/* The parameter-handler client's result for the synchronisation. */
KIV_EXPORT gint kiv_util_sync_parameters(void) KIV_NOEXCEPT;
/* 0 when the reboot was requested, -1 on failure. */
KIV_EXPORT gint kiv_util_system_reboot(void) KIV_NOEXCEPT;
/* 0 when the web server "httpd" was reloaded, -1 on failure. */
KIV_EXPORT gint kiv_util_reload_httpd(void) KIV_NOEXCEPT;
/* 0 when the web server "httpd" was restarted, -1 on failure. */
KIV_EXPORT gint kiv_util_restart_httpd(void) KIV_NOEXCEPT;
/* 0 when the time of day was set, -1 on failure; both arguments go to the client unchanged. */
KIV_EXPORT gint kiv_set_time_of_day(gpointer first, gpointer second) KIV_NOEXCEPT;
/* The client's log contents (the caller's, freed as the client defines), or NULL on failure. */
KIV_EXPORT gpointer kiv_read_log_file(gpointer argument) KIV_NOEXCEPT;
/* 0 when the release file was updated, -1 on failure. */
KIV_EXPORT gint kiv_update_release_file(gpointer argument) KIV_NOEXCEPT;
/* The client's digest result, unchanged. */
KIV_EXPORT gpointer kiv_digest(gpointer argument) KIV_NOEXCEPT;
/* The client writes speed and duplex through the arguments; no result. */
KIV_EXPORT void kiv_get_network_speed_duplex(gpointer first, gpointer second, gpointer third) KIV_NOEXCEPT;
/* 0 when a thread was started that reboots after delay_us microseconds, -1 otherwise. */
KIV_EXPORT gint kiv_util_delay_reboot(gulong delay_us) KIV_NOEXCEPT;

/* ===== Parameter value parsing ===== */
/* Threads: any; kiv_prm_read_validate reads the parameter over D-Bus (see
 * above). */
/* The leading decimal number of str (64-bit; text after the digits ignored); *error (not NULL) TRUE and 0 when there is none or it is out of range. */
KIV_EXPORT gint64 string_to_gint(const gchar *str, gboolean *error) KIV_NOEXCEPT;
/* As string_to_gint, unsigned; a leading '-' negates modulo 2^64 ("-1" is G_MAXUINT64). */
KIV_EXPORT guint64 string_to_guint(const gchar *str, gboolean *error) KIV_NOEXCEPT;
/* A copy (g_free) of the allowed value (NULL-terminated list) matching the parameter, ignoring case;
 * the stored value with an empty list; NULL otherwise. */
KIV_EXPORT gchar *kiv_prm_read_validate(const gchar *parameter, ...) KIV_NOEXCEPT G_GNUC_NULL_TERMINATED;

/* ===== Service registration files and listing ===== */
/* Threads: the init list takes no lock: register init functions and run
 * kiv_services_call_init from one thread (the daemon's start-up). The
 * capability functions kept per service are in a table of which every
 * access (register, unregister, and each lookup and call of
 * kiv_services_get_services) takes one private recursive lock, so these may
 * run on any threads at once. A capability function runs on the caller's
 * thread with that lock held: once kiv_services_unregister_service has
 * returned, the forgotten function is neither running nor called again; it
 * may register or unregister itself, but must not wait for another thread
 * that does. The registration files take no lock: each is replaced whole, so
 * a reader (in this or another process) sees the old or the new file.
 * kiv_serialize_capabilities uses a private context and runs on any thread.
 * Failures are logged; these functions have no result. */
/* A service module's init function, run once by kiv_services_call_init. */
typedef void (*kiv_services_init_func)(void);
/* A service's capability function: a new XML text (g_free) or NULL. */
typedef gchar *(*kiv_capabilities_func)(void);

/* One listed web service; the record and each string are the caller's (g_free). */
typedef struct kiv_service_record {
  gchar *service_namespace;
  gchar *nelor_xaddr;
  gchar *onvif_xaddr;
  gchar *capabilities;
  gint ver_major;
  gint ver_minor;
} kiv_service_record;

/* A generated serialize function of a gSOAP type, called with the type's object. */
typedef void (*kiv_soap_serialize_func)(struct soap *soap, const void *object);
/* A generated put function of a gSOAP type; its result is ignored. */
typedef int (*kiv_soap_put_func)(struct soap *soap, const void *object, const char *tag, const char *type);

/* Appends init to the init list (created on the first call). */
KIV_EXPORT void kiv_services_register_init(kiv_services_init_func init) KIV_NOEXCEPT;
/* Runs every registered init function once, in order, then releases the list. */
KIV_EXPORT void kiv_services_call_init(void) KIV_NOEXCEPT;
/* Records get_capabilities (may be NULL) for the namespace and writes the registration file; failures are logged. */
KIV_EXPORT void kiv_services_register_service(const gchar *service_namespace, const gchar *nelor_xaddr,
                                              const gchar *onvif_xaddr, kiv_capabilities_func get_capabilities,
                                              gint ver_major, gint ver_minor, const gchar *file_name) KIV_NOEXCEPT;
/* Forgets the capability function of the namespace named in the file, then deletes the file. */
KIV_EXPORT void kiv_services_unregister_service(const gchar *file_name) KIV_NOEXCEPT;
/* Appends one new kiv_service_record* per valid registration file to services (records and strings: g_free). */
KIV_EXPORT void kiv_services_get_services(GArray *services, gboolean with_capabilities) KIV_NOEXCEPT;
/* object written by gSOAP as element tag, prefix bound to namespace_uri; new string (g_free), "" if nothing was written. */
KIV_EXPORT gchar *kiv_serialize_capabilities(const gchar *prefix, const gchar *namespace_uri, const void *object,
                                             const gchar *tag, kiv_soap_serialize_func serialize,
                                             kiv_soap_put_func put) KIV_NOEXCEPT;

/* ===== xsd:dateTime ===== */
/* Threads: any. */
/* 0 and *result = whole seconds since the epoch (UTC when text has no zone); -1 and *result unchanged. */
KIV_EXPORT gint kiv_parse_xsd_date_time(const gchar *text, time_t *result) KIV_NOEXCEPT;

/* ===== xsd:duration ===== */
/* Threads: any. */
/* 0 and *seconds = the signed whole seconds of an xsd:duration (fraction dropped); -1 malformed
 * (numbers are the ASCII digits 0 to 9 only), -2 year or month, -3 out of range; *seconds is written only on 0. */
KIV_EXPORT gint kiv_parse_xsd_duration(const gchar *duration, gint *seconds) KIV_NOEXCEPT;
/* As kiv_parse_xsd_duration, keeping the fraction of the seconds; *seconds is written only on 0. */
KIV_EXPORT gint kiv_parse_xsd_durationd(const gchar *duration, gdouble *seconds) KIV_NOEXCEPT;
/* seconds as an xsd:duration in days, hours, minutes and seconds ("PT0S" for 0); new string, g_free. */
KIV_EXPORT gchar *kiv_convert_seconds_to_xsd_duration(gint seconds) KIV_NOEXCEPT;

/* ===== Address and host-name validation, interface MTU ===== */
/* Threads: any. kiv_util_get_mtu opens and closes the network-device library
 * on each call (net_init/net_deinit); concurrent calls rely on that library
 * allowing overlapping pairs. */
/* 0 if address is a usable IPv4 host address for the prefix length, else -1. */
KIV_EXPORT gint kiv_validate_ipv4_address(const gchar *address, guint prefix_length) KIV_NOEXCEPT;
/* 0 if hostname is a valid single-label host name, else -1 with the reason logged. */
KIV_EXPORT gint kiv_validate_hostname(const gchar *hostname) KIV_NOEXCEPT;
/* 0 if name is a valid dotted DNS name, else -1. */
KIV_EXPORT gint kiv_validate_dns_name(const gchar *name) KIV_NOEXCEPT;
/* The MTU (0 or more) of the named interface, or -1. */
KIV_EXPORT gint kiv_util_get_mtu(const gchar *interface_name) KIV_NOEXCEPT;

/* ===== Port census, relay outputs and digital inputs ===== */
/* Threads: any; no state of their own: every call reads the port parameters
 * and asks the I/O services over D-Bus afresh. kiv_set_relay_output_settings
 * writes through the main loop (see "Main-loop commands") and returns once
 * every write has run; a DelayTime that the duration parser refuses, or a
 * negative one, is answered with the mode-error fault before anything is
 * written. The options record of kiv_get_digital_input_options is a constant
 * shared by all threads. */
/* The daemon's generated ONVIF records (tt:RelayOutputSettings and friends). */
struct tt__RelayOutputSettings;
struct tt__RelayOutputOptions;
struct tt__DigitalInput;
struct tt__DigitalInputOptions;
/* Inputs plus outputs as the I/O control service reports them; 0 when it cannot be asked. */
KIV_EXPORT gint kiv_get_number_of_ioports(void) KIV_NOEXCEPT;
/* The number of digital inputs; 0 on failure. */
KIV_EXPORT gint kiv_get_number_of_digital_inputs(void) KIV_NOEXCEPT;
/* The number of relay outputs; 0 on failure. */
KIV_EXPORT gint kiv_get_number_of_relay_outputs(void) KIV_NOEXCEPT;
/* TRUE when the relay's switching sequence was started (or the relay was busy). */
KIV_EXPORT gboolean kiv_set_relay_output(const gchar *port, gboolean active) KIV_NOEXCEPT;
/* TRUE when mode, delay time and idle state were stored; FALSE with a fault in the context otherwise (NULL arguments: precondition warning, no fault). */
KIV_EXPORT gboolean kiv_set_relay_output_settings(struct soap *soap, const gchar *port,
                                                  const struct tt__RelayOutputSettings *settings) KIV_NOEXCEPT;
/* TRUE when port is a relay output and settings were filled (DelayTime in the context); on FALSE, fields read so far may be set. */
KIV_EXPORT gboolean kiv_get_relay_output(struct soap *soap, const gchar *port,
                                         struct tt__RelayOutputSettings *settings) KIV_NOEXCEPT;
/* The options of port, or of every output for NULL, as *count records (context); NULL when there are none. */
KIV_EXPORT struct tt__RelayOutputOptions *kiv_get_relay_output_options(struct soap *soap, const gchar *port,
                                                                       gint *count) KIV_NOEXCEPT;
/* The digital inputs with their idle state (-1 when unreadable) as *count records (context), or NULL. */
KIV_EXPORT struct tt__DigitalInput *kiv_get_digital_inputs(struct soap *soap, gint *count) KIV_NOEXCEPT;
/* The shared options record (borrowed, read-only) for NULL or an input's token; NULL for any other port. */
KIV_EXPORT const struct tt__DigitalInputOptions *kiv_get_digital_input_options(struct soap *soap,
                                                                               const gchar *port) KIV_NOEXCEPT;
/* TRUE when the input's idle state was stored as its "Trig" property. */
KIV_EXPORT gboolean kiv_set_digital_input_options(const struct tt__DigitalInput *input) KIV_NOEXCEPT;

/* ===== Media change events ===== */
/* Threads: the senders may be called from any thread; each builds and frees
 * its own event. media_event_declarations_init and _clean (run at load and
 * unload) alternate under one-time guards, each re-arming the other: init
 * after clean creates a new producer and declares again, clean after init
 * withdraws the declarations and frees the producer, and a repeated init (or
 * clean) does nothing; a caller that meets a running body waits for it. A
 * sender first makes whatever is missing of the producer and the two
 * declarations (also after clean) and writes it into `events`; clean waits
 * for the sends in progress. The library serialises these writes under a
 * private lock: read `events`, never write it. */
/* The media event producer (an event-producer handle) and its two declaration ids (0: not declared). */
typedef struct kiv_media_events {
  gpointer producer;
  guint32 profile_changed_id;
  guint32 configuration_changed_id;
} kiv_media_events;
/* The library's media event record; filled at load (and by a sender, as far as it is missing), cleared at unload. */
KIV_EXPORT extern kiv_media_events events;
/* TRUE when a ProfileChanged event with Token=token was handed to the event producer. */
KIV_EXPORT gboolean kiv_send_profile_changed_event(const gchar *token) KIV_NOEXCEPT;
/* TRUE when a ConfigurationChanged event with Token=token, Type=type was handed to the event producer. */
KIV_EXPORT gboolean kiv_send_configuration_changed_event(const gchar *token, const gchar *type) KIV_NOEXCEPT;
/* Creates what is missing of the producer and declarations (run at library load; again only after a clean); no result. */
KIV_EXPORT void media_event_declarations_init(void) KIV_NOEXCEPT;
/* Withdraws the declarations and frees the producer (run at library unload; again only after an init); no result. */
KIV_EXPORT void media_event_declarations_clean(void) KIV_NOEXCEPT;

/* ===== PTZ, audio, video source, sensor rotation and media profiles ===== */
/* Threads: any. The PTZ camera count is cached without a lock: threads that
 * ask for it first at the same moment may each read the parameter, and all
 * store the same value. Every other answer is computed from fresh parameter
 * reads (each a blocking D-Bus call), file reads or bus calls; a
 * web-service configuration handle or parameter-file session passed in is
 * used as the platform library allows. */
/* TRUE unless root.Properties.Audio.Audio and root.AudioSource.A0.AudioSupport are both "yes". */
KIV_EXPORT gboolean kiv_util_audio_service_disabled(void) KIV_NOEXCEPT;
/* The PTZ camera count (read once, then cached); 0 when it cannot be read. */
KIV_EXPORT gint kiv_util_ptz_nbr_of_cameras(void) KIV_NOEXCEPT;
/* TRUE unless at least one camera is usable for PTZ. */
KIV_EXPORT gboolean kiv_util_ptz_service_disabled(void) KIV_NOEXCEPT;
/* TRUE when camera channel+1 (channel 0-based) is not usable for PTZ; FALSE for a channel at or beyond the count. */
KIV_EXPORT gboolean kiv_util_ptz_service_disabled_channel(gint channel) KIV_NOEXCEPT;
/* TRUE when PTZ is enabled and some camera supports absolute pan and absolute tilt. */
KIV_EXPORT gboolean kiv_util_ptz_absolutemove_pantilt_supported(void) KIV_NOEXCEPT;
/* TRUE when PTZ is enabled and some camera supports absolute zoom. */
KIV_EXPORT gboolean kiv_util_ptz_absolutemove_zoom_supported(void) KIV_NOEXCEPT;
/* TRUE when the PTZ configuration ptz_token's node (media configuration conf, a web-service configuration handle) is video source source_token's number plus one. */
KIV_EXPORT gboolean kiv_util_validate_source_and_ptz(gpointer conf, const gchar *source_token,
                                                     const gchar *ptz_token) KIV_NOEXCEPT;
/* TRUE when the lens-selection service is activatable on the system bus and publishes SensorRotation. */
KIV_EXPORT gboolean kiv_util_sensor_rotation_supported(void) KIV_NOEXCEPT;
/* TRUE and *names = the media profile tokens joined by spaces (new, g_free); session goes to the parameter-file library; FALSE: *names untouched. */
KIV_EXPORT gboolean kiv_util_get_onvif_media_profiles_names(gchar **names, gpointer session) KIV_NOEXCEPT;
/* The number of media profiles in conf (a web-service configuration handle) whose key equals value (g_strcmp0). */
KIV_EXPORT gint kiv_util_get_usecount(gpointer conf, const gchar *value, const gchar *key) KIV_NOEXCEPT;

/* ===== Recording storage paths ===== */
/* Threads: any, at the same time. Every path call reads the default
 * storage id afresh; the last id read, its mount directory and the three
 * paths are kept, each under its own exported mutex below, and the
 * directory and the paths are dropped when the id read differs.
 * Lock order: g__default_storage_id_lock first, then one path lock, then
 * g__main_dir_path_lock; the storage-id lock is never taken while another
 * is held. A caller that takes these locks itself keeps that order and
 * holds none of them when it calls the path functions. The first lookup
 * calls the storage service with locks held, so concurrent first requests
 * wait for one another.
 * Errors: when root.Recording.DefaultDiskId cannot be read, domain
 * g_quark_from_string("KIV_utils_storage"), code 0, message "Failed to get
 * the default storage id"; when the system bus or the storage service
 * fails, the GError that GIO reports (G_IO_ERROR or G_DBUS_ERROR). error may
 * be NULL. A storage id that cannot be read leaves everything kept as it
 * was. When GetStorageInfo fails, the id just read is already kept (a new
 * one has dropped the directory and the paths of the former), but no
 * directory and no path is kept for it, so the next path call asks the
 * storage service again. */
/* Guards of the cached storage id, mount directory and the three paths; order: storage id, then a path, then the mount directory. */
KIV_EXPORT extern GMutex g__default_storage_id_lock;
KIV_EXPORT extern GMutex g__main_dir_path_lock;
KIV_EXPORT extern GMutex g__tracks_config_path_lock;
KIV_EXPORT extern GMutex g__recordings_config_path_lock;
KIV_EXPORT extern GMutex g__recording_jobs_config_path_lock;
/* TRUE and *id = root.Recording.DefaultDiskId (new, g_free); FALSE with error (KIV_utils_storage, 0). */
KIV_EXPORT gboolean kiv_util_get_default_storage_id(gchar **id, GError **error) KIV_NOEXCEPT;
/* TRUE and *dir = the storage's mount directory from the storage service (new, g_free); FALSE with error. */
KIV_EXPORT gboolean kiv_util_get_storage_mount_dir(const gchar *storage_id, gchar **dir, GError **error) KIV_NOEXCEPT;
/* TRUE and *path = the tracks.conf path on the default storage (new, g_free); FALSE with error. */
KIV_EXPORT gboolean kiv_util_get_onvif_recording_tracks_config_file_path(gchar **path, GError **error) KIV_NOEXCEPT;
/* TRUE and *path = the recordings.conf path on the default storage (new, g_free); FALSE with error. */
KIV_EXPORT gboolean kiv_util_get_onvif_recordings_config_file_path(gchar **path, GError **error) KIV_NOEXCEPT;
/* TRUE and *path = the recording_jobs.conf path on the default storage (new, g_free); FALSE with error. */
KIV_EXPORT gboolean kiv_util_get_onvif_recording_jobs_config_file_path(gchar **path, GError **error) KIV_NOEXCEPT;

#ifdef __cplusplus
}
#endif

#endif /* KIVUTIL_H */
