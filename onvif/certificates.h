/* SPDX-License-Identifier: LGPL-2.1-or-later */
// Certificate ids and cipher names as the daemon's messages carry them: a
// repeated string element, and a certificate set made of three such lists.

struct xsoap_string_list
{
    $int count;
    char **items;
};

struct xsoap_certificate_set
{
    struct xsoap_string_list *certificates;
    struct xsoap_string_list *ca_certificates;
    struct xsoap_string_list *trusted_certificates;
};
