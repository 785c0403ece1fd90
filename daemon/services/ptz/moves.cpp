// SPDX-License-Identifier: LGPL-2.1-or-later
// The PTZ service's moves and status.
#include <glib.h>

#include <cmath>

#include "services/context.h"
#include "dbus_peers.h"
#include "kivutil.h"
#include "onvifdH.h"
#include "services/ptz/ptz.h"

using namespace kivd;

namespace peers = kiv::peers::ptz;
using services::context_new;

namespace {

// A vector's space, where it names one, must be the expected generic space.
bool in_space(const char *space, const char *expected) { return space == nullptr || g_strcmp0(space, expected) == 0; }

// The speeds of a move (1, the head's full speed, where none is given) into
// the head's arguments; false when a speed names another space.
bool speeds(const tt__PTZSpeed *speed, double *pantilt, double *zoom) {
  *pantilt = 1;
  *zoom = 1;
  // Both speeds already hold 1 here, so an absent speed means full speed and the caller may use
  // the outputs as they stand.
  if (speed == nullptr)
    return true;
  // The two groups are read apart: a speed that holds only Zoom with x = 0.5 yields 1 for pan/tilt
  // and 0.5 for zoom. Only x of the pan/tilt speed is used, since the head takes a single speed
  // for that group.
  if (speed->PanTilt != nullptr) {
    if (!in_space(speed->PanTilt->space, ptz::pantilt_speed_space))
      return false;
    *pantilt = speed->PanTilt->x;
  }
  if (speed->Zoom != nullptr) {
    if (!in_space(speed->Zoom->space, ptz::zoom_speed_space))
      return false;
    *zoom = speed->Zoom->x;
  }
  // True vouches for the spaces only. A NaN or infinite speed gets through, and move() tests for
  // it afterwards so that it can answer with a different fault.
  return true;
}

// Every coordinate given is a number (gSOAP reads NaN and INF as floats).
bool finite(const tt__Vector2D *pantilt, const tt__Vector1D *zoom) {
  // A group that is absent passes, because the head is told by a flag to leave it alone. The range
  // is not judged here, only whether the value is a finite number.
  return (pantilt == nullptr || (std::isfinite(pantilt->x) && std::isfinite(pantilt->y))) &&
         (zoom == nullptr || std::isfinite(zoom->x));
}

// The absolute or relative move of a vector in the spaces given; invalid is
// the fault row of a coordinate that is no number.
int move(struct soap *soap, const char *profile, const tt__PTZVector *to, const tt__PTZSpeed *speed, const char *method,
         const char *pantilt_space, const char *zoom_space, int invalid) {
  int node = 0;
  // A failure has its fault built already, so the code is handed straight back; node is meaningful
  // only after SOAP_OK.
  if (int rc = ptz::profile_node(soap, profile, &node); rc != SOAP_OK)
    return rc;
  double pantilt_speed = 1, zoom_speed = 1;
  // Spaces come before numbers, so a request wrong in both is answered with the space fault. The
  // null tests must stand left of in_space(), which is given a member of the vector.
  if (!speeds(speed, &pantilt_speed, &zoom_speed) ||
      (to->PanTilt != nullptr && !in_space(to->PanTilt->space, pantilt_space)) ||
      (to->Zoom != nullptr && !in_space(to->Zoom->space, zoom_space)))
    return ptz::fault(soap, ONVIF_FAULT_PTZ_SPACE_NOT_SUPPORTED);
  if (!finite(to->PanTilt, to->Zoom))
    return ptz::fault(soap, invalid);
  // Speeds are tested apart from the vector because finite() never sees them and they have a fault
  // row of their own.
  if (!std::isfinite(pantilt_speed) || !std::isfinite(zoom_speed))
    return ptz::fault(soap, ONVIF_FAULT_PTZ_INVALID_SPEED);
  // Each group is a flag followed by its values, and the types must match the format exactly, as
  // varargs are not converted. A move of zoom alone to 0.5 with no speed given sends (false, 0, 0,
  // 1, true, 0.5, 1): the zeros are placeholders, and the flag tells them from a real move to 0.
  // The tuple is built after the last check, so no early return can leak its floating reference.
  GVariant *args = g_variant_new("(bdddbdd)", to->PanTilt != nullptr, to->PanTilt != nullptr ? to->PanTilt->x : 0.0,
                                 to->PanTilt != nullptr ? to->PanTilt->y : 0.0, pantilt_speed, to->Zoom != nullptr,
                                 to->Zoom != nullptr ? to->Zoom->x : 0.0, zoom_speed);
  return ptz::call(soap, node, method, args, "()") ? SOAP_OK : SOAP_FAULT;
}

// Maps the head's status word to the schema's enum. A word other than the two known ones, or a
// null one, becomes UNKNOWN rather than an error, so a new word from the head cannot make
// GetStatus fail.
enum tt__MoveStatus move_status(const char *status) {
  if (g_strcmp0(status, peers::status_idle) == 0)
    return tt__MoveStatus__IDLE;
  if (g_strcmp0(status, peers::status_moving) == 0)
    return tt__MoveStatus__MOVING;
  return tt__MoveStatus__UNKNOWN;
}

} // namespace

// Asks the head for its position and motion, then builds the whole status in the soap context. The
// response is filled in last, so a failed allocation leaves it untouched.
int __tptz__GetStatus(struct soap *soap, struct _tptz__GetStatus *request, struct _tptz__GetStatusResponse *response) {
  int node = 0;
  if (int rc = ptz::profile_node(soap, request->ProfileToken, &node); rc != SOAP_OK)
    return rc;
  kiv::variant_unique reply = ptz::call(soap, node, peers::get_status, nullptr, "(dddssx)");
  if (!reply)
    return SOAP_FAULT;
  double pan = 0, tilt = 0, zoom = 0;
  const char *pantilt_status = nullptr, *zoom_status = nullptr;
  gint64 utc = 0;
  // The two status words are borrowed from reply by "&s", not copied, so they may be used only
  // while reply lives. The format must agree with the reply type asked for above.
  g_variant_get(reply.get(), "(ddd&s&sx)", &pan, &tilt, &zoom, &pantilt_status, &zoom_status, &utc);
  auto *status = context_new<tt__PTZStatus>(soap);
  auto *position = context_new<tt__PTZVector>(soap);
  auto *pantilt = context_new<tt__Vector2D>(soap);
  auto *zoom_position = context_new<tt__Vector1D>(soap);
  auto *moving = context_new<tt__PTZMoveStatus>(soap);
  // The schema's move states are optional members held by pointer, so each enum value needs its
  // own storage in the context.
  auto *pantilt_moving = services::context_value(soap, move_status(pantilt_status));
  auto *zoom_moving = services::context_value(soap, move_status(zoom_status));
  // One test covers the seven allocations, which is why nothing may be dereferenced before it.
  if (status == nullptr || position == nullptr || pantilt == nullptr || zoom_position == nullptr || moving == nullptr ||
      pantilt_moving == nullptr || zoom_moving == nullptr)
    return soap->error = SOAP_EOM;
  pantilt->x = static_cast<float>(pan);
  pantilt->y = static_cast<float>(tilt);
  // The cast only satisfies the generated non-const field; the space is a constant with static
  // lifetime, so it needs no copy and must not be written through.
  pantilt->space = const_cast<char *>(ptz::pantilt_position_space);
  zoom_position->x = static_cast<float>(zoom);
  zoom_position->space = const_cast<char *>(ptz::zoom_position_space);
  position->PanTilt = pantilt;
  position->Zoom = zoom_position;
  moving->PanTilt = pantilt_moving;
  moving->Zoom = zoom_moving;
  status->Position = position;
  status->MoveStatus = moving;
  // The head reports microseconds and time_t counts seconds, so the fraction is cut off: 5999999
  // becomes 5.
  status->UtcTime = static_cast<time_t>(utc / G_USEC_PER_SEC);
  response->PTZStatus = status;
  return SOAP_OK;
}

int __tptz__AbsoluteMove(struct soap *soap, struct _tptz__AbsoluteMove *request, struct _tptz__AbsoluteMoveResponse *) {
  return move(soap, request->ProfileToken, request->Position, request->Speed, peers::absolute_move,
              ptz::pantilt_position_space, ptz::zoom_position_space, ONVIF_FAULT_PTZ_INVALID_POSITION);
}

int __tptz__RelativeMove(struct soap *soap, struct _tptz__RelativeMove *request, struct _tptz__RelativeMoveResponse *) {
  return move(soap, request->ProfileToken, request->Translation, request->Speed, peers::relative_move,
              ptz::pantilt_translation_space, ptz::zoom_translation_space, ONVIF_FAULT_PTZ_INVALID_TRANSLATION);
}

// Does not go through move(), as a velocity carries direction and speed in one and the head takes
// a time-out in place of speeds. Checks run in the order profile, spaces, numbers, time-out, and
// the first to fail decides the fault.
int __tptz__ContinuousMove(struct soap *soap, struct _tptz__ContinuousMove *request,
                           struct _tptz__ContinuousMoveResponse *) {
  int node = 0;
  if (int rc = ptz::profile_node(soap, request->ProfileToken, &node); rc != SOAP_OK)
    return rc;
  const tt__PTZSpeed *v = request->Velocity;
  if ((v->PanTilt != nullptr && !in_space(v->PanTilt->space, ptz::pantilt_velocity_space)) ||
      (v->Zoom != nullptr && !in_space(v->Zoom->space, ptz::zoom_velocity_space)))
    return ptz::fault(soap, ONVIF_FAULT_PTZ_SPACE_NOT_SUPPORTED);
  if (!finite(v->PanTilt, v->Zoom))
    return ptz::fault(soap, ONVIF_FAULT_PTZ_INVALID_VELOCITY);
  // Stays at 60 when the request names no time-out; otherwise the parser overwrites it.
  gdouble seconds = ptz::default_timeout_seconds;
  if (request->Timeout != nullptr) {
    if (kiv_parse_xsd_durationd(request->Timeout, &seconds) != 0) {
      soap_fault_generic(soap, ONVIF_FAULT_GENERIC_INVALID_ARG_VAL, "The time-out is no duration");
      return SOAP_FAULT;
    }
    // Written as a negated "inside the range" so that NaN, for which every comparison is false, is
    // refused too. Both ends are allowed: 1 and 600 seconds pass.
    if (!(seconds >= ptz::min_timeout_seconds && seconds <= ptz::max_timeout_seconds))
      return ptz::fault(soap, ONVIF_FAULT_PTZ_TIMEOUT_NOT_SUPPORTED);
  }
  // The time-out travels as whole milliseconds, rounded to the nearest: 1.5 seconds becomes 1500.
  // The range check above keeps it at 600000 or less, well within 32 bits.
  GVariant *args =
      g_variant_new("(bddbdu)", v->PanTilt != nullptr, v->PanTilt != nullptr ? v->PanTilt->x : 0.0,
                    v->PanTilt != nullptr ? v->PanTilt->y : 0.0, v->Zoom != nullptr,
                    v->Zoom != nullptr ? v->Zoom->x : 0.0, static_cast<guint32>(std::lround(seconds * 1000)));
  return ptz::call(soap, node, peers::continuous_move, args, "()") ? SOAP_OK : SOAP_FAULT;
}

int __tptz__Stop(struct soap *soap, struct _tptz__Stop *request, struct _tptz__StopResponse *) {
  int node = 0;
  if (int rc = ptz::profile_node(soap, request->ProfileToken, &node); rc != SOAP_OK)
    return rc;
  // Both groups stop unless the request names one of them false.
  bool pantilt = request->PanTilt == nullptr || *request->PanTilt;
  bool zoom = request->Zoom == nullptr || *request->Zoom;
  // A request that names both groups false is still sent, as (false, false), and the head decides
  // what to answer.
  return ptz::call(soap, node, peers::stop, g_variant_new("(bb)", pantilt, zoom), "()") ? SOAP_OK : SOAP_FAULT;
}
