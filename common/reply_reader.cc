#include "common/reply_reader.h"

#include "stdsoap2.h"

namespace common {

namespace {

// The multi-reference values that stand before the response element: each
// is read by its element name or xsi:type, or skipped when neither names a
// type of the contract. Stops at the response element, peeked.
int ReadLeadingValues(struct soap* context, const ResponseReader& reader) {
  for (;;) {
    if (soap_peek_element(context)) return context->error;
    if (soap_match_tag(context, context->tag, reader.tag) == SOAP_OK) return SOAP_OK;
    if (*context->id == '\0') return context->error = SOAP_TAG_MISMATCH;
    int type = 0;
    if (reader.read_element(context, nullptr, &type) == nullptr) {
      if (context->error != SOAP_TAG_MISMATCH) return context->error;
      context->error = SOAP_OK;
      if (reader.skip_element(context)) return context->error;
    }
  }
}

}  // namespace

int ReceiveResponse(struct soap* context, const ResponseReader& reader) {
  if (soap_begin_recv(context) || soap_envelope_begin_in(context) ||
      soap_recv_header(context) || soap_body_begin_in(context)) {
    return soap_closesock(context);
  }
  // The runtime reads any XML as a body without envelope; the clients read
  // SOAP only.
  if (context->version == 0) {
    context->error = SOAP_TAG_MISMATCH;
    return soap_closesock(context);
  }
  if (soap_recv_fault(context, 1)) return context->error;
  if (ReadLeadingValues(context, reader)) return soap_closesock(context);

  // The response's own content by local name: a service may qualify its
  // members with any prefix.
  context->mode |= SOAP_XML_IGNORENS;
  bool read = reader.read_response(context) && reader.read_independent(context) == SOAP_OK;
  context->mode &= ~SOAP_XML_IGNORENS;
  if (!read) return soap_closesock(context);

  if (soap_body_end_in(context) || soap_envelope_end_in(context) || soap_end_recv(context)) {
    return soap_closesock(context);
  }
  return soap_closesock(context);
}

}  // namespace common
