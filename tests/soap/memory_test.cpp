// SPDX-License-Identifier: LGPL-2.1-or-later
#include <cstring>
#include <string>
#include <vector>

#include "soap_fixture.h"

using kivtest::expect_logs;
using kivtest::expect_no_logs;

using MemoryTest = SoapTest;

// Checks the helpers that allocate blocks, strings and DOM nodes from a gSOAP context and link the
// nodes into trees. What they return belongs to the context, so the tests free none of it. A
// missing context is reported as a critical message naming the function called, while a bad or
// failed allocation is logged at LOG_USER. The last test sends a linked tree through gSOAP to show
// the order that linking produces.
TEST_F(MemoryTest, MallocBlocksBelongToTheContext) {
  auto *a = static_cast<char *>(xsoap_malloc(soap, 100));
  ASSERT_NE(a, nullptr);
  // Writes every requested byte, so a block that is too short would be caught by ASan.
  memset(a, 'x', 100);
  // soap_end releases it; under ASan a leak or double free would be reported.
  expect_no_logs();
}

TEST_F(MemoryTest, Malloc0ZeroFillsAndAcceptsZeroSize) {
  auto *block = static_cast<unsigned char *>(xsoap_malloc0(soap, 64));
  ASSERT_NE(block, nullptr);
  for (int i = 0; i < 64; ++i)
    EXPECT_EQ(block[i], 0) << i;
  // Checked before the next call, whose message would otherwise be mixed in.
  expect_no_logs();

  // A zero size is logged but still gives a usable pointer, so null keeps meaning failure.
  EXPECT_NE(xsoap_malloc0(soap, 0), nullptr);
  expect_logs({{kivtest::LOG_USER, "Invalid allocation size"}});
}

TEST_F(MemoryTest, MallocFailureIsLoggedWithTheContextsFault) {
  // gSOAP refuses sizes that would overflow its bookkeeping.
  EXPECT_EQ(xsoap_malloc(soap, SIZE_MAX - 8), nullptr);
  char fault[256] = "";
  // Takes the text from the context itself, so the expected message does not depend on gSOAP's
  // wording.
  soap_sprint_fault(soap, fault, sizeof fault);
  // With an empty fault text, the comparison below could not show that the fault was logged.
  ASSERT_NE(fault[0], '\0');
  expect_logs({{kivtest::LOG_USER, "Failed to soap_malloc " + std::to_string(SIZE_MAX - 8) + " bytes: " + fault}});

  EXPECT_EQ(xsoap_malloc0(soap, SIZE_MAX - 8), nullptr);
  // Checks only that one message was logged, and removes it from the record.
  EXPECT_EQ(kivtest::take_logs().size(), 1u);
  EXPECT_EQ(xsoap_strdup(soap, nullptr), nullptr);
}

TEST_F(MemoryTest, WithoutContextEachFunctionReportsItself) {
  EXPECT_EQ(xsoap_malloc(nullptr, 8), nullptr);
  expect_logs({{G_LOG_LEVEL_CRITICAL, "xsoap_malloc: assertion 'soap != NULL' failed"}});
  // Both the context and the size are bad here. The context is checked first, so the zero size is
  // not reported.
  EXPECT_EQ(xsoap_malloc0(nullptr, 0), nullptr);
  expect_logs({{G_LOG_LEVEL_CRITICAL, "xsoap_malloc0: assertion 'soap != NULL' failed"}});
  EXPECT_EQ(xsoap_strdup(nullptr, "x"), nullptr);
  expect_logs({{G_LOG_LEVEL_CRITICAL, "xsoap_strdup: assertion 'soap != NULL' failed"}});
  EXPECT_EQ(xsoap_create_element(nullptr), nullptr);
  expect_logs({{G_LOG_LEVEL_CRITICAL, "xsoap_create_element: assertion 'soap != NULL' failed"}});
  EXPECT_EQ(xsoap_create_attribute(nullptr), nullptr);
  expect_logs({{G_LOG_LEVEL_CRITICAL, "xsoap_create_attribute: assertion 'soap != NULL' failed"}});
  struct soap_dom_element parent {};
  EXPECT_EQ(xsoap_link_new_child_element(nullptr, &parent), nullptr);
  expect_logs({{G_LOG_LEVEL_CRITICAL, "xsoap_link_new_child_element: assertion 'soap != NULL' failed"}});
  EXPECT_EQ(xsoap_link_new_attribute(nullptr, &parent, "a", "b"), nullptr);
  expect_logs({{G_LOG_LEVEL_CRITICAL, "xsoap_link_new_attribute: assertion 'soap != NULL' failed"}});
  // The refused calls must not have linked anything to the parent, which started out zeroed.
  EXPECT_EQ(parent.elts, nullptr);
  EXPECT_EQ(parent.atts, nullptr);
}

TEST_F(MemoryTest, Strdup) {
  // Null is accepted and stays null without a log, while an empty string gives a real, empty copy.
  EXPECT_EQ(xsoap_strdup(soap, nullptr), nullptr);
  char *empty = xsoap_strdup(soap, "");
  ASSERT_NE(empty, nullptr);
  EXPECT_EQ(empty[0], '\0');
  const char *src = "hello";
  char *copy = xsoap_strdup(soap, src);
  ASSERT_NE(copy, nullptr);
  EXPECT_NE(copy, src);
  EXPECT_STREQ(copy, "hello");
  expect_no_logs();
}

TEST_F(MemoryTest, NewElementsAndAttributesAreEmpty) {
  struct soap_dom_element *e = xsoap_create_element(soap);
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->next, nullptr);
  EXPECT_EQ(e->prnt, nullptr);
  EXPECT_EQ(e->elts, nullptr);
  EXPECT_EQ(e->atts, nullptr);
  EXPECT_EQ(e->name, nullptr);
  EXPECT_EQ(e->nstr, nullptr);
  EXPECT_EQ(e->text, nullptr);
  // Nodes do not point back to the context they were allocated from.
  EXPECT_EQ(e->soap, nullptr);
  struct soap_dom_attribute *a = xsoap_create_attribute(soap);
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a->next, nullptr);
  EXPECT_EQ(a->name, nullptr);
  EXPECT_EQ(a->text, nullptr);
  EXPECT_EQ(a->soap, nullptr);
}

// Each new node goes in front of the earlier ones, so creating a, b, c gives the list c, b, a. The
// same holds for attributes.
TEST_F(MemoryTest, ChildrenAndAttributesAreLinkedAtTheHead) {
  struct soap_dom_element *parent = xsoap_create_element(soap);
  struct soap_dom_element *a = xsoap_link_new_child_element(soap, parent);
  struct soap_dom_element *b = xsoap_link_new_child_element(soap, parent);
  struct soap_dom_element *c = xsoap_link_new_child_element(soap, parent);
  ASSERT_TRUE(a && b && c);
  EXPECT_EQ(parent->elts, c);
  EXPECT_EQ(c->next, b);
  EXPECT_EQ(b->next, a);
  EXPECT_EQ(a->next, nullptr);
  // Linking does not set the parent pointer. Code that climbs the tree has to set it first.
  EXPECT_EQ(c->prnt, nullptr);

  const char *name = "n1";
  struct soap_dom_attribute *x = xsoap_link_new_attribute(soap, parent, name, "v1");
  // A missing name or text is stored as null and does not stop the attribute from being linked.
  struct soap_dom_attribute *y = xsoap_link_new_attribute(soap, parent, "n2", nullptr);
  struct soap_dom_attribute *z = xsoap_link_new_attribute(soap, parent, nullptr, "v3");
  ASSERT_TRUE(x && y && z);
  EXPECT_EQ(parent->atts, z);
  EXPECT_EQ(z->next, y);
  EXPECT_EQ(y->next, x);
  EXPECT_EQ(x->next, nullptr);
  EXPECT_STREQ(x->name, "n1");
  // The name is copied, so the caller's string need not outlive the tree.
  EXPECT_NE(x->name, name);
  EXPECT_STREQ(x->text, "v1");
  EXPECT_STREQ(y->name, "n2");
  EXPECT_EQ(y->text, nullptr);
  EXPECT_EQ(z->name, nullptr);
  EXPECT_STREQ(z->text, "v3");
  expect_no_logs();
}

TEST_F(MemoryTest, LinkedTreeSerialisesInListOrder) {
  struct soap_dom_element root {};
  root.name = "r";
  struct soap_dom_element *first = xsoap_link_new_child_element(soap, &root);
  // The names tell the place in the output, not the order of creation: the child made first is
  // written second.
  first->name = "second";
  struct soap_dom_element *second = xsoap_link_new_child_element(soap, &root);
  second->name = "first";
  xsoap_link_new_attribute(soap, &root, "a", "1");
  xsoap_link_new_attribute(soap, &root, "b", "2");

  std::string out;
  soap->user = &out;
  // The callback is a plain function pointer, so the lambda cannot capture anything and reaches
  // the output string through soap->user.
  soap->fsend = [](struct soap *s, const char *buf, size_t len) {
    static_cast<std::string *>(s->user)->append(buf, len);
    return SOAP_OK;
  };
  // Leaves out type attributes, so the output holds just what the test linked.
  soap_set_omode(soap, SOAP_XML_NOTYPE);
  soap_begin_send(soap);
  soap_out_xsd__anyType(soap, nullptr, 0, &root, nullptr);
  soap_end_send(soap);
  // The pointer refers to a local string, so it is cleared before that string goes out of scope.
  soap->user = nullptr;
  EXPECT_EQ(out, "<r b=\"2\" a=\"1\"><first/><second/></r>");
}
