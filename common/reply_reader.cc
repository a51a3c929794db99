#include "common/reply_reader.h"

#include <cstring>
#include <string>
#include <vector>

#include "common/runtime_settings.h"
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

// A reference that a reading left unresolved, with the type the element
// that referred to it gave it.
struct PendingId {
  std::string id;  // "#" and the identifier, as the runtime keys it
  int type;
  size_t size;
};

std::vector<PendingId> UnresolvedIds(struct soap* context) {
  std::vector<PendingId> pending;
  for (struct soap_ilist* chain : context->iht) {
    for (struct soap_ilist* ip = chain; ip != nullptr; ip = ip->next) {
      if (ip->ptr == nullptr && ip->type != 0) pending.push_back({ip->id, ip->type, ip->size});
    }
  }
  return pending;
}

// One reading of the received reply; the response's content is matched by
// local name (the runtime's SOAP_XML_IGNORENS). `known` are identifiers
// whose type an earlier reading learnt from their references; an element
// that carries one is read as that type wherever it stands.
int ReadReply(struct soap* context, const ResponseReader& reader,
              const std::vector<PendingId>& known) {
  if (soap_begin_recv(context)) return soap_closesock(context);
  for (const PendingId& pending : known) {
    if (soap_enter(context, pending.id.c_str(), pending.type, pending.size) == nullptr) {
      return soap_closesock(context);
    }
  }
  if (soap_envelope_begin_in(context) || soap_recv_header(context) ||
      soap_body_begin_in(context)) {
    return soap_closesock(context);
  }
  // The runtime reads any XML as a body without envelope; the clients read
  // SOAP only. An envelope of another namespace is a version mismatch.
  if (context->version == 0) {
    const char* colon = std::strchr(context->tag, ':');
    context->error = std::strcmp(colon ? colon + 1 : context->tag, "Envelope") == 0
                         ? SOAP_VERSIONMISMATCH
                         : SOAP_TAG_MISMATCH;
    return soap_closesock(context);
  }
  if (soap_recv_fault(context, 1)) return context->error;
  if (ReadLeadingValues(context, reader)) return soap_closesock(context);

  reader.reset(context);
  context->mode |= SOAP_XML_IGNORENS;
  bool read = reader.read_response(context) && reader.read_independent(context) == SOAP_OK;
  context->mode &= ~SOAP_XML_IGNORENS;
  if (!read) return soap_closesock(context);

  if (soap_body_end_in(context) || soap_envelope_end_in(context) || soap_end_recv(context)) {
    return soap_closesock(context);
  }
  return soap_closesock(context);
}

}  // namespace

int ReceiveResponse(struct soap* context, const ResponseReader& reader) {
  // Every reading comes from the whole reply, received first.
  ReceiveReply(context);
  int status = ReadReply(context, reader, {});
  // A multi-reference value that comes before its reference and names no
  // type (neither by element name nor xsi:type) is skipped, since nothing
  // tells yet what it is. Its reference tells; the reply is read again
  // knowing it.
  if (status == SOAP_MISSING_ID) {
    std::vector<PendingId> known = UnresolvedIds(context);
    if (!known.empty() && ReadReplyAgain(context)) status = ReadReply(context, reader, known);
  }
  EndReply(context);
  return status;
}

}  // namespace common
