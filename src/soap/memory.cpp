// SPDX-License-Identifier: LGPL-2.1-or-later
// Allocation and DOM building in a gSOAP context. Everything handed out
// belongs to the context and is released with it.
#include "kivutil.h"

#include <cstring>
#include <stdsoap2.h>

#include "common/log.h"

extern "C" {

// Puts logging and null checks around gSOAP's context allocator and builds DOM nodes on top of it.
// Zeroed blocks and string copies go through xsoap_malloc, so a failed request is logged there
// along with gSOAP's own fault text. New elements and attributes come from zeroed blocks, so links
// and fields that nobody sets read as null. NULL means failure throughout.
KIV_EXPORT struct soap *xsoap_new(void) noexcept {
  struct soap *soap = soap_new();
  if (soap == nullptr)
    KIV_LOG_USER("%sxsoap_new() failed to allocated memory");
  return soap;
}

KIV_EXPORT void *xsoap_malloc(struct soap *soap, size_t size) noexcept {
  // gSOAP would hand out an unowned heap block for a NULL context.
  KIV_RETURN_VAL_IF_FAIL(soap != NULL, nullptr);
  void *block = soap_malloc(soap, size);
  if (block == nullptr) {
    // Starts as an empty string so that the log line has valid text even if gSOAP writes nothing
    // into it.
    char fault[256] = "";
    soap_sprint_fault(soap, fault, sizeof fault);
    KIV_LOG_USER("%sFailed to soap_malloc %zu bytes: %s", size, fault);
  }
  return block;
}

KIV_EXPORT void *xsoap_malloc0(struct soap *soap, size_t size) noexcept {
  KIV_RETURN_VAL_IF_FAIL(soap != NULL, nullptr);
  // A zero size is only logged; the request still goes on to xsoap_malloc.
  if (size == 0)
    KIV_LOG_USER("%sInvalid allocation size");
  void *block = xsoap_malloc(soap, size);
  if (block != nullptr)
    memset(block, 0, size);
  return block;
}

KIV_EXPORT char *xsoap_strdup(struct soap *soap, const char *s) noexcept {
  KIV_RETURN_VAL_IF_FAIL(soap != NULL, nullptr);
  if (s == nullptr)
    return nullptr;
  // Counts the terminator, so "abc" asks for 4 bytes and the copy below brings its own end along.
  size_t len = strlen(s) + 1;
  auto *copy = static_cast<char *>(xsoap_malloc(soap, len));
  if (copy != nullptr)
    memcpy(copy, s, len);
  return copy;
}

KIV_EXPORT struct soap_dom_element *xsoap_create_element(struct soap *soap) noexcept {
  KIV_RETURN_VAL_IF_FAIL(soap != NULL, nullptr);
  return static_cast<struct soap_dom_element *>(xsoap_malloc0(soap, sizeof(struct soap_dom_element)));
}

KIV_EXPORT struct soap_dom_attribute *xsoap_create_attribute(struct soap *soap) noexcept {
  KIV_RETURN_VAL_IF_FAIL(soap != NULL, nullptr);
  return static_cast<struct soap_dom_attribute *>(xsoap_malloc0(soap, sizeof(struct soap_dom_attribute)));
}

KIV_EXPORT struct soap_dom_element *xsoap_link_new_child_element(struct soap *soap,
                                                                 struct soap_dom_element *parent) noexcept {
  KIV_RETURN_VAL_IF_FAIL(soap != NULL, nullptr);
  KIV_RETURN_VAL_IF_FAIL(parent != NULL, nullptr);
  struct soap_dom_element *child = xsoap_create_element(soap);
  if (child == nullptr)
    return nullptr;
  // The child goes in front of its siblings: adding A and then B leaves the list as B, A. Callers
  // that need a given order must add in reverse.
  child->next = parent->elts;
  parent->elts = child;
  return child;
}

KIV_EXPORT struct soap_dom_attribute *xsoap_link_new_attribute(struct soap *soap, struct soap_dom_element *element,
                                                               const char *name, const char *value) noexcept {
  KIV_RETURN_VAL_IF_FAIL(soap != NULL, nullptr);
  KIV_RETURN_VAL_IF_FAIL(element != NULL, nullptr);
  struct soap_dom_attribute *att = xsoap_create_attribute(soap);
  if (att == nullptr)
    return nullptr;
  // Also linked at the head, before the strings are copied. A NULL name or value leaves that field
  // null.
  att->next = element->atts;
  element->atts = att;
  // In this gSOAP the attribute's value field is `text`.
  if (name != nullptr)
    att->name = soap_strdup(soap, name);
  if (value != nullptr)
    att->text = soap_strdup(soap, value);
  return att;
}

} // extern "C"
