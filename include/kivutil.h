/* kivutil: shared utilities for the service modules of the camera's ONVIF
 * web-service daemon. This is the library's only public header; it is valid
 * C and C++.
 *
 * Ownership in one line per declaration: "context" means the block lives in
 * the gSOAP context and is released with it; "g_free" and friends name the
 * call that releases a result; "borrowed" results must not be released. */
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
KIV_EXPORT struct soap_dom_attribute *xsoap_link_new_attribute(struct soap *soap,
                                                               struct soap_dom_element *element,
                                                               const char *name, const char *value) KIV_NOEXCEPT;

/* ===== Per-request context data ===== */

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
/* Stores value (g_malloc'ed, taken over) in tev; the record must exist. */
KIV_EXPORT void kiv_set_tev_userdata(struct soap *soap, gpointer value) KIV_NOEXCEPT;
/* Stores value (g_malloc'ed, taken over) in wssecurity; the record must exist. */
KIV_EXPORT void kiv_set_wssecurity_userdata(struct soap *soap, gpointer value) KIV_NOEXCEPT;
/* Stores value (g_malloc'ed, taken over) in wsservice; the record must exist. */
KIV_EXPORT void kiv_set_wsservice_userdata(struct soap *soap, gpointer value) KIV_NOEXCEPT;
/* Stores scheme_addr (g_malloc'ed, taken over) in wsscheme_addr; the record must exist. */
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
/* @@certificates@@ */


/* ===== PEM to DER conversion ===== */

/* 0 and *der_base64 = the PEM body on one line (new, g_free); pem is cut before its footer. 1 on failure. */
KIV_EXPORT int kiv_pem_to_der_base64(gchar **der_base64, gchar *pem) KIV_NOEXCEPT;

/* ===== ONVIF faults ===== */
/* @@faults@@ */


/* ===== Parameter access over D-Bus ===== */
/* @@parameters@@ */
/* The value of parameter (new, g_free), or NULL when it is absent or cannot be read. */
KIV_EXPORT gchar *kiv_util_get_parameter(const gchar *parameter) KIV_NOEXCEPT;
/* As kiv_util_get_parameter; *not_available (may be NULL) is TRUE only when the store lacks parameter. */
KIV_EXPORT gchar *kiv_util_get_parameter_or_na(const gchar *parameter, gboolean *not_available) KIV_NOEXCEPT;
/* Element 0 of the service's reply for the NULL-terminated names (g_variant_unref), or NULL. */
KIV_EXPORT GVariant *kiv_util_get_parameters(const gchar *const *parameters) KIV_NOEXCEPT;
/* The unboxed value of a D-Bus property (g_variant_unref), or NULL. */
KIV_EXPORT GVariant *kiv_util_get_dbus_parameter(const gchar *bus_name, const gchar *object_path,
                                                 const gchar *interface_name,
                                                 const gchar *property_name) KIV_NOEXCEPT;
/* TRUE when "Set" with the "(ssv)" tuple parameters succeeded; a floating parameters is always consumed. */
KIV_EXPORT gboolean kiv_util_set_dbus_parameter(const gchar *bus_name, const gchar *object_path,
                                                GVariant *parameters) KIV_NOEXCEPT;


/* ===== Main-loop commands and system operations ===== */
/* @@commands@@ */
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
/* @@parsing@@ */
/* The decimal number in str (64-bit); *error TRUE and 0 when none can be read. */
KIV_EXPORT gint64 string_to_gint(const gchar *str, gboolean *error) KIV_NOEXCEPT;
/* The unsigned decimal number in str (64-bit); *error TRUE and 0 when none can be read. */
KIV_EXPORT guint64 string_to_guint(const gchar *str, gboolean *error) KIV_NOEXCEPT;
/* A copy (g_free) of the allowed value (NULL-terminated list) matching the parameter, ignoring case;
 * the stored value with an empty list; NULL otherwise. */
KIV_EXPORT gchar *kiv_prm_read_validate(const gchar *parameter, ...) KIV_NOEXCEPT G_GNUC_NULL_TERMINATED;


/* ===== Service registration files and listing ===== */
/* @@services@@ */


/* ===== xsd:dateTime ===== */
/* @@datetime@@ */


/* ===== xsd:duration ===== */
/* @@duration@@ */


/* ===== Address and host-name validation, interface MTU ===== */
/* @@network@@ */


/* ===== Port census, relay outputs and digital inputs ===== */
/* @@io@@ */


/* ===== Media change events ===== */
/* @@events@@ */


/* ===== PTZ, audio, video source, sensor rotation and media profiles ===== */
/* @@capabilities@@ */


/* ===== Recording storage paths ===== */
/* @@storage@@ */


#ifdef __cplusplus
}
#endif

#endif /* KIVUTIL_H */
