// The media service at "/onvif/services": the media profiles.
#include <glib.h>

#include "kivutil.h"
#include "onvifdH.h"
#include "server.h"

namespace {

constexpr const char service_name[] = "media";

} // namespace

int __trt__GetProfiles(struct soap *soap, struct _trt__GetProfiles *, struct _trt__GetProfilesResponse *response) {
  if (int rc = server::begin_operation(soap, service_name); rc != SOAP_OK)
    return rc;
  // The profile tokens of the media configuration, as one space-separated list.
  g_autofree gchar *names = nullptr;
  if (!kiv_util_get_onvif_media_profiles_names(&names, nullptr)) {
    soap_fault_generic(soap, ONVIF_FAULT_GENERIC_ACTION, "The media configuration cannot be read");
    return SOAP_FAULT;
  }
  g_auto(GStrv) tokens = g_strsplit(names, " ", -1);
  guint count = 0;
  for (gchar **t = tokens; *t != nullptr; t++)
    if (**t != '\0')
      count++;
  if (count == 0)
    return SOAP_OK;
  auto *profiles = static_cast<tt__Profile *>(xsoap_malloc0(soap, sizeof(tt__Profile) * count));
  auto *fixed = static_cast<bool *>(xsoap_malloc0(soap, sizeof(bool)));
  if (profiles == nullptr || fixed == nullptr)
    return soap->error = SOAP_EOM;
  guint i = 0;
  for (gchar **t = tokens; *t != nullptr; t++) {
    if (**t == '\0')
      continue;
    // The token names the profile too: its own name lives in the platform's
    // configuration, outside the library's interface.
    profiles[i].token = xsoap_strdup(soap, *t);
    profiles[i].Name = profiles[i].token;
    profiles[i].fixed = fixed;
    if (profiles[i].token == nullptr)
      return soap->error = SOAP_EOM;
    i++;
  }
  response->__sizeProfiles = static_cast<int>(count);
  response->Profiles = profiles;
  return SOAP_OK;
}
