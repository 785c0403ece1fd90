/* SPDX-License-Identifier: LGPL-2.1-or-later */
// The constant fault tables and the one builder that serves them. Internal
// to the library; the exported fault functions are thin wrappers.
#pragma once

#include <cstddef>

#include "kivutil.h"

namespace kiv {

// One fault table: its rows, indexed by the table's row enumeration, and the
// exported function that builds from it (for precondition and log lines).
struct fault_table {
  const char *function;
  const onvif_fault_entry *rows;
  size_t size;
};

extern const fault_table onvif_fault_generic;
extern const fault_table onvif_fault_device_management;
extern const fault_table onvif_fault_media;
extern const fault_table onvif_fault_imaging;
extern const fault_table onvif_fault_analytics;
extern const fault_table onvif_fault_ptz;
extern const fault_table onvif_fault_rec;
extern const fault_table onvif_fault_replay;
extern const fault_table onvif_fault_rec_search;

// Builds row index of table as the context's fault. detail: NULL for the
// row's default, "" for no detail. An index outside the table is logged and
// builds the generic internal error instead.
void build_fault(struct soap *soap, const fault_table &table, int index, const char *detail) noexcept;

} // namespace kiv
