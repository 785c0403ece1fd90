// SPDX-License-Identifier: LGPL-2.1-or-later
// The device service's users operations: GetUsers, CreateUsers,
// DeleteUsers and SetUser, over the daemon's users store. Each change is all
// or nothing and reaches the next request's authentication; no answer and
// no log line holds a password.
#include <algorithm>
#include <string>
#include <vector>

#include <glib.h>

#include "services/context.h"
#include "kivutil.h"
#include "onvifdH.h"
#include "security/user_store.h"

using namespace kivd;

using services::context_array;

namespace {

// The faults of the users operations that the library's table lacks: the
// code, its first subcode, the ONVIF one below it, and the reason.
int fault(struct soap *soap, const char *subcode, const char *subsubcode, const char *reason) {
  // Version 2 is SOAP 1.2 in gSOAP. Nested subcodes exist only there; a SOAP 1.1 fault has no
  // place for them.
  soap->version = 2;
  soap_sender_fault_subcode(soap, subcode, reason, nullptr);
  struct SOAP_ENV__Fault *f = soap->fault;
  // The second subcode hangs below the first, so each level must exist before it is reached.
  if (f != nullptr && f->SOAP_ENV__Code != nullptr && f->SOAP_ENV__Code->SOAP_ENV__Subcode != nullptr) {
    auto *second = static_cast<struct SOAP_ENV__Code *>(xsoap_malloc0(soap, sizeof(struct SOAP_ENV__Code)));
    // Linked only once its value has been copied. If memory runs out, the fault still goes out
    // with its first subcode and reason.
    if (second != nullptr && (second->SOAP_ENV__Value = xsoap_strdup(soap, subsubcode)) != nullptr)
      f->SOAP_ENV__Code->SOAP_ENV__Subcode->SOAP_ENV__Subcode = second;
  }
  return SOAP_FAULT;
}

int device_fault(struct soap *soap, int row) {
  soap_fault_device_management(soap, row, nullptr);
  return SOAP_FAULT;
}

// Tells refused() which request was turned down, because two refusals are answered differently
// depending on it.
enum class operation { create, remove, change };

// The ONVIF fault of a refusal, as the ONVIF core document gives it for op.
int refused(struct soap *soap, users::Refusal r, operation op) {
  // An accepted change gives SOAP_OK, so callers can pass a store result straight in and go on
  // only when the answer is SOAP_OK. There is no default case, which lets a compiler's enum
  // warning point out a refusal that has no fault yet.
  switch (r) {
  case users::Refusal::none: return SOAP_OK;
  case users::Refusal::name_clash: return device_fault(soap, ONVIF_FAULT_DM_USERNAME_CLASH);
  case users::Refusal::name_too_long: return device_fault(soap, ONVIF_FAULT_DM_USERNAME_TOO_LONG);
  case users::Refusal::name_too_short:
    return fault(soap, "ter:OperationProhibited", "ter:UsernameTooShort", "The username is too short");
  case users::Refusal::password_too_long: return device_fault(soap, ONVIF_FAULT_DM_PASSWORD_TOO_LONG);
  case users::Refusal::password_too_weak:
    // The same weak password has one fault when a user is created and another when an existing
    // user is changed.
    return device_fault(soap, op == operation::create ? ONVIF_FAULT_DM_PASSWORD : ONVIF_FAULT_DM_PASSWORD_TOO_WEAK);
  case users::Refusal::too_many_users: return device_fault(soap, ONVIF_FAULT_DM_TOO_MANY_USERS);
  case users::Refusal::anonymous_level: return device_fault(soap, ONVIF_FAULT_DM_ANONYMOUS_NOT_ALLOWED);
  case users::Refusal::name_missing: return device_fault(soap, ONVIF_FAULT_DM_USERNAME_MISSING);
  case users::Refusal::last_administrator:
    // The device keeps one administrator at least: the last one is fixed.
    return fault(soap, "ter:InvalidArgVal", "ter:FixedUser",
                 op == operation::remove ? "Username may not be deleted" : "Password or User level may not be changed");
  case users::Refusal::name_invalid:
  case users::Refusal::name_spaced:
  case users::Refusal::password_invalid:
    // These three share one fault code; only the text from users::to_string tells them apart.
    soap_fault_generic(soap, ONVIF_FAULT_GENERIC_INVALID_ARG_VAL, users::to_string(r));
    return SOAP_FAULT;
  case users::Refusal::storage:
    soap_fault_generic(soap, ONVIF_FAULT_GENERIC_ACTION, "The users cannot be stored");
    return SOAP_FAULT;
  }
  return SOAP_FAULT;
}

// The level of a request's user; anonymous for Anonymous and Extended
// (which this device does not have).
policy::user_level level_of(enum tt__UserLevel level) {
  // The two levels that break out end as anonymous rather than as a fault here. The store decides
  // about them, and refused() has the fault for its anonymous_level answer.
  switch (level) {
  case tt__UserLevel__Administrator: return policy::user_level::administrator;
  case tt__UserLevel__Operator: return policy::user_level::operator_;
  case tt__UserLevel__User: return policy::user_level::user;
  case tt__UserLevel__Anonymous:
  case tt__UserLevel__Extended: break;
  }
  return policy::user_level::anonymous;
}

enum tt__UserLevel to_onvif(policy::user_level level) {
  // Not the exact reverse of level_of: anonymous is reported as User, since GetUsers fills in a
  // level for each user.
  switch (level) {
  case policy::user_level::administrator: return tt__UserLevel__Administrator;
  case policy::user_level::operator_: return tt__UserLevel__Operator;
  case policy::user_level::user:
  case policy::user_level::anonymous: break;
  }
  return tt__UserLevel__User;
}

// On null the fault is already set, so callers just return SOAP_FAULT.
users::Store *store(struct soap *soap) {
  users::Store *s = users::device_store();
  if (s == nullptr)
    soap_fault_generic(soap, ONVIF_FAULT_GENERIC_ACTION, "The users cannot be read");
  return s;
}

// For log lines only. The "?" stands in when the request carries no user name, as a null must not
// reach a %s.
const char *who(struct soap *soap) {
  const char *user = static_cast<const char *>(kiv_get_wssecurity_userdata(soap));
  return user != nullptr ? user : "?";
}

} // namespace

int __tds__GetUsers(struct soap *soap, struct _tds__GetUsers *, struct _tds__GetUsersResponse *response) {
  users::Store *s = store(soap);
  if (s == nullptr)
    return SOAP_FAULT;
  // The snapshot is held for the whole answer. The array is sized from it and filled from it, so
  // the two counts agree even if another request changes the users meanwhile.
  std::shared_ptr<const users::Set> set = s->snapshot();
  response->User = context_array<tt__User>(soap, set->size());
  if (response->User == nullptr)
    return soap->error = SOAP_EOM;
  int n = 0;
  for (const auto &[name, u] : set->all()) {
    tt__User &out = response->User[n++];
    // Never the password.
    if ((out.Username = xsoap_strdup(soap, name.c_str())) == nullptr)
      return soap->error = SOAP_EOM;
    out.UserLevel = to_onvif(u.level);
  }
  // Set after the loop, when each counted entry has its name and level.
  response->__sizeUser = n;
  return SOAP_OK;
}

int __tds__CreateUsers(struct soap *soap, struct _tds__CreateUsers *request, struct _tds__CreateUsersResponse *) {
  users::Store *s = store(soap);
  if (s == nullptr)
    return SOAP_FAULT;
  std::vector<users::User> added;
  // A negative count is raised to 0 first: -1 cast to size_t would be the largest value there is,
  // and reserve would throw. The loop below doesn't run for such a count.
  added.reserve(static_cast<size_t>(std::max(0, request->__sizeUser)));
  for (int i = 0; i < request->__sizeUser; i++) {
    const tt__User &u = request->User[i];
    // A user created without a password would have an empty one.
    added.push_back(
        {u.Username != nullptr ? u.Username : "", u.Password != nullptr ? u.Password : "", level_of(u.UserLevel)});
  }
  // The whole list goes to the store in one call, not user by user, which is what lets a refusal
  // apply to all of them.
  if (int rc = refused(soap, s->create(added), operation::create); rc != SOAP_OK)
    return rc;
  // Logged only after the store has accepted the list, with name and level.
  for (const users::User &u : added)
    g_message("users: %s created %s (%s)", who(soap), u.name.c_str(), policy::to_string(u.level));
  return SOAP_OK;
}

int __tds__DeleteUsers(struct soap *soap, struct _tds__DeleteUsers *request, struct _tds__DeleteUsersResponse *) {
  users::Store *s = store(soap);
  if (s == nullptr)
    return SOAP_FAULT;
  std::vector<std::string> names;
  names.reserve(static_cast<size_t>(std::max(0, request->__sizeUsername)));
  // A null name is passed on as an empty one, so the store gets one name for each entry in the
  // request.
  for (int i = 0; i < request->__sizeUsername; i++)
    names.emplace_back(request->Username[i] != nullptr ? request->Username[i] : "");
  if (int rc = refused(soap, s->remove(names), operation::remove); rc != SOAP_OK)
    return rc;
  for (const std::string &name : names)
    g_message("users: %s deleted %s", who(soap), name.c_str());
  return SOAP_OK;
}

int __tds__SetUser(struct soap *soap, struct _tds__SetUser *request, struct _tds__SetUserResponse *) {
  users::Store *s = store(soap);
  if (s == nullptr)
    return SOAP_FAULT;
  std::vector<users::Change> changes;
  changes.reserve(static_cast<size_t>(std::max(0, request->__sizeUser)));
  for (int i = 0; i < request->__sizeUser; i++) {
    const tt__User &u = request->User[i];
    users::Change c;
    c.name = u.Username != nullptr ? u.Username : "";
    // Assigned only when the request carries a password; otherwise the field stays as constructed.
    // CreateUsers differs, passing an empty string for a missing one.
    if (u.Password != nullptr)
      c.password = u.Password;
    // The level is taken from each entry, so a client that wants only a new password must still
    // send the level the user is to keep.
    c.level = level_of(u.UserLevel);
    changes.push_back(std::move(c));
  }
  if (int rc = refused(soap, s->change(changes), operation::change); rc != SOAP_OK)
    return rc;
  // The log line names the level given, and says nothing about whether a password came with it.
  for (const users::Change &c : changes)
    g_message("users: %s changed %s (%s)", who(soap), c.name.c_str(), policy::to_string(c.level));
  return SOAP_OK;
}
