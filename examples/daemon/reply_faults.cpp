/*
 * Records on the soap context why a request is refused: a sender fault with a ter: subcode, or
 * just the error SOAP_EOM.
 */
#include "reply_faults.h"

#include "onvifdH.h"

namespace reply {

void not_authorized(struct soap *soap) {
  soap_sender_fault_subcode(soap, "ter:NotAuthorized", "Sender not authorized", nullptr);
}

void unknown_operation(struct soap *soap) {
  soap_sender_fault_subcode(soap, "ter:UnknownAction", "Unknown action", nullptr);
}

void too_large(struct soap *soap) {
  soap->error = SOAP_EOM;
}

void from_gsoap_error(struct soap *) {}

} // namespace reply
