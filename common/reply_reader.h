// Reads the reply to one call of a contract: the response element checked
// by name and namespace, its content matched by local name, references
// resolved wherever the referenced element stands.
#ifndef COMMON_REPLY_READER_H_
#define COMMON_REPLY_READER_H_

#include <functional>

struct soap;

namespace common {

// What the reader needs from a contract's generated code.
struct ResponseReader {
  // The response element, prefix as in the contract's namespace table
  // (for example "ns1:GetSubscriptionInfoResponse").
  const char* tag;
  // Resets the caller's record (the generated soap_default_ of the
  // response), then reads the response element into it (its soap_in_);
  // false when that fails.
  std::function<void(struct soap*)> reset;
  std::function<bool(struct soap*)> read_response;
  // The contract's soap_getelement, soap_ignore_element and
  // soap_getindependent.
  void* (*read_element)(struct soap*, const char*, int*);
  int (*skip_element)(struct soap*);
  int (*read_independent)(struct soap*);
};

// Receives and reads the reply of a request the generated stub has sent,
// in the steps of the generated receive, with these differences:
// - the first element of the Body must be the response element, in the
//   contract's namespace, or a fault; anything else fails with
//   SOAP_TAG_MISMATCH. Elements with an "id" before it are multi-reference
//   values and are read as such;
// - inside the response, elements are matched by local name whatever
//   their prefix, and unknown ones are skipped whatever their prefix
//   (unless they are of the envelope's namespace);
// - the whole reply is received before it is read (see ReceiveReply);
// - a reply that is not a SOAP envelope fails with the status of what the
//   parser met, never with the HTTP status.
// Returns the runtime's status; the socket is closed either way.
int ReceiveResponse(struct soap* context, const ResponseReader& reader);

// The generated functions of one contract that every response shares.
struct ContractReaders {
  void* (*read_element)(struct soap*, const char*, int*);
  int (*skip_element)(struct soap*);
  int (*read_independent)(struct soap*);
};

// One exchange: `sent` is the status of the generated send stub; when the
// request went out, `response` is reset by `reset` and read by `read`, the
// generated soap_default_ and soap_in_ of the response. A request that did
// not go out leaves `response` alone, as the generated call does.
template <typename Response>
int ReceiveResponse(struct soap* context, int sent, const char* tag, Response& response,
                    void (*reset)(struct soap*, Response*),
                    Response* (*read)(struct soap*, const char*, Response*, const char*),
                    const ContractReaders& contract) {
  if (sent != 0) return sent;
  reset(context, &response);
  ResponseReader reader{tag, [&](struct soap* c) { reset(c, &response); },
                        [&](struct soap* c) { return read(c, tag, &response, nullptr) != nullptr; },
                        contract.read_element, contract.skip_element, contract.read_independent};
  return ReceiveResponse(context, reader);
}

}  // namespace common

#endif  // COMMON_REPLY_READER_H_
