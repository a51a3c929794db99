// PlanAgent on the wire, against canned-reply servers on 127.0.0.1: the
// exact request it sends, and how it reads replies the stand-in service
// never produces (reordered children, href/id, faults, HTTP errors).
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <regex>
#include <string>
#include <utility>
#include <vector>

#include "common/field_codec.h"
#include "common/tests/soap_wire.h"
#include "gtest/gtest.h"
#include "plan_agent/plan_agent.h"
#include "testsupport/socket.h"
#include "testsupport/testsupport.h"

namespace {

using soap_wire::HttpReply;
using soap_wire::Nested;
using soap_wire::PlainReply;
using soap_wire::Scrambled;
using soap_wire::WithAttributes;

// The path the fixture serves, and the path that the POST line of every request must name, as the
// head check in SendsTheExactRequestOfBothExports shows.
const char kPath[] = "/KelmUserServices/SubscriptionMngt";

// Scrambles with one fixed salt, so a canned reply is the same bytes on every run. The exports
// read these values even though each request they send is salted anew (see SaltOf), so reading
// does not depend on the reply's salt matching the request's.
std::string S(const std::string& plain) { return Scrambled(plain, 0x3C); }

void Replace(std::string& text, const std::string& from, const std::string& to) {
  // Replaces every occurrence. The search resumes after the inserted text, so a `to` that contains
  // `from` is not replaced again. For example, Replace on "a" with from "a" and to "aa" finds "a"
  // at 0, makes "aa", then searches from 2 and stops, where searching from `at` would loop
  // forever.
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
}

// The reply prologue. It binds ns1 to the operations, ns2 and ns3 to the record types and ns4 to
// Status. Cases that name elements "ns2:SubscriptionRegInfo" or "ns4:Status", or that pass "ns2"
// to Qualified, rely on these declarations. The xsi and SOAP-ENC prefixes serve the xsi:type and
// SOAP-ENC:root attributes of the read cases.
const char kEnvelopeOpen[] =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<SOAP-ENV:Envelope xmlns:SOAP-ENV=\"http://schemas.xmlsoap.org/soap/envelope/\" "
    "xmlns:SOAP-ENC=\"http://schemas.xmlsoap.org/soap/encoding/\" "
    "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" "
    "xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\" xmlns:ns2=\"urn:SubMngt\" "
    "xmlns:ns3=\"urn:AutoUpdate\" xmlns:ns4=\"urn:Status\" xmlns:ns1=\"urn:SubscriptionMngt\">"
    "<SOAP-ENV:Body SOAP-ENV:encodingStyle=\"http://schemas.xmlsoap.org/soap/encoding/\">";
const char kEnvelopeClose[] = "</SOAP-ENV:Body></SOAP-ENV:Envelope>";

std::string Envelope(const std::string& body) { return kEnvelopeOpen + body + kEnvelopeClose; }

// The one record that ExpectTheRecord checks for: id 4711, type 3, product 12, "Gold plan",
// "DEV-9", "PalmOS" and "2027-12-31". Text values are scrambled; numbers and the boolean are
// plain. `extra_attributes` is pasted into the start tag as is, so it must begin with a space, as
// in " id=\"r1\"".
std::string Record(const std::string& extra_attributes = "") {
  return "<subRegInfo" + extra_attributes + "><subscriptionID>4711</subscriptionID>"
         "<subscriptionType>3</subscriptionType>"
         "<subscriptionDescription>" + S("Gold plan") + "</subscriptionDescription>"
         "<productID>12</productID><auSubscription>false</auSubscription>"
         "<deviceUniqueIdentifier>" + S("DEV-9") + "</deviceUniqueIdentifier>"
         "<platformType>" + S("PalmOS") + "</platformType>"
         "<subscriptionExpiration>" + S("2027-12-31") + "</subscriptionExpiration></subRegInfo>";
}

// The value is written plain and the description scrambled. Status(22, "found") is the status that
// every read case must yield.
std::string Status(int value, const std::string& text) {
  return "<status><value>" + std::to_string(value) + "</value><description>" + S(text) +
         "</description></status>";
}

// The whole HTTP reply to GetSubscriptionInfo, with `children` as the members of its response
// element.
std::string GetReply(const std::string& children) {
  return HttpReply(Envelope("<ns1:GetSubscriptionInfoResponse>" + children +
                            "</ns1:GetSubscriptionInfoResponse>"));
}

// The same as GetReply, but for UpdateSubscriptionInfo, whose response the exports expect to hold
// only a status.
std::string UpdateReply(const std::string& children) {
  return HttpReply(Envelope("<ns1:UpdateSubscriptionInfoResponse>" + children +
                            "</ns1:UpdateSubscriptionInfoResponse>"));
}

// Every element of `xml` under `prefix`, as a service that qualifies its
// members would write them.
std::string Qualified(const std::string& xml, const std::string& prefix) {
  // The pattern takes "<" or "</" followed by a run of letters, so "<status><value>22</value>"
  // with prefix "st" becomes "<st:status><st:value>22</st:value>". The prefix must be declared by
  // an enclosing element, either the envelope (ns2, ns4) or the response element (st).
  return std::regex_replace(xml, std::regex("<(/?)([A-Za-z]+)"), "<$1" + prefix + ":$2");
}

// The record as a multi-reference value with id "r1", named `name`.
std::string RecordValue(const std::string& name, const std::string& attributes = "") {
  // The id attribute goes first, and any `attributes` follow it inside the same start tag.
  std::string r = Record(" id=\"r1\"" + attributes);
  // Both the start tag and the end tag are renamed, for example to "multiRef" or
  // "ns2:SubscriptionRegInfo", because both contain "subRegInfo".
  Replace(r, "subRegInfo", name);
  return r;
}

// Holds the same value and description as Status(22, "found"), but under id "s1" and the element
// name the case chooses.
std::string StatusValue(const std::string& name, const std::string& attributes = "") {
  return "<" + name + " id=\"s1\"" + attributes + "><value>22</value><description>" +
         S("found") + "</description></" + name + ">";
}

// References to the ids that RecordValue and StatusValue give, "r1" and "s1".
const char kReferences[] = "<subRegInfo href=\"#r1\"/><status href=\"#s1\"/>";

class WireTest : public soap_wire::CannedServiceTest {
 protected:
  // Points the canned server's client section and path at this contract's section name and kPath.
  WireTest() : CannedServiceTest("SubscriptionServices", kPath) {}
};

// The outputs of one GetSubscriptionInfo call, with marks that show what
// was left alone.
struct GetCall {
  // Each output starts at a mark that no reply produces (-7 or empty), so a test can tell that an
  // output was left alone.
  char platform[64] = "";
  int product = -7;
  char device[64] = "";
  int id = -7;
  char expiration[64] = "";
  int type = -7;
  char description[64] = "";
  int status = -7;
  char message[2048] = "";
  // -99 shows that the export was never called or never returned.
  int result = -99;

  void Run(const char* email = "user@example.com", const char* password = "s3cret",
           const char* key = "KEY-1") {
    // Each buffer's own size is passed as its capacity, so no output can be cut short by a small
    // capacity here.
    result = GetSubscriptionInfo(email, password, key, platform, sizeof platform, &product, device,
                                 sizeof device, &id, expiration, sizeof expiration, &type,
                                 description, sizeof description, &status, message,
                                 sizeof message);
  }
};

struct UpdateCall {
  // 55 is both a mark and an input. The update sends it as subscriptionID, and so does its
  // read-back, as the expected requests show.
  int id = 55;
  // "untouched" shows that a reply without a usable record left the date and the description
  // alone.
  char expiration[64] = "untouched";
  int type = -7;
  char description[64] = "untouched";
  int status = -7;
  char message[2048];
  int result = -99;

  // Capacities are parameters so that a test can hand the export less room than the buffers have.
  void Run(unsigned description_capacity = 64, int message_capacity = 2048) {
    // Filling with '#' lets a test check that the export zero-fills the rest of the buffer.
    // Without the fill, the unset bytes could be zero by chance and the check would prove nothing.
    std::memset(message, '#', sizeof message);
    // Platform "PalmOS", product 12 and device "DEV-9" are fixed here, and the expected update
    // request and read-back carry exactly these values.
    result = UpdateSubscriptionInfo("user@example.com", "s3cret", "KEY-1", "PalmOS", 12, "DEV-9",
                                    &id, expiration, sizeof expiration, &type, description,
                                    description_capacity, &status, message, message_capacity);
  }
};

// The exact body of every request. The {OP}, {ID}, {PRODUCT}, {EMAIL}, {PASSWORD}, {KEY}, {DEVICE}
// and {PLATFORM} placeholders are filled per request. Fields that the exports are not given go out
// as the fixed values written here: type 0, the 1970-01-01 dates and timePeriod -1. The trailing
// "\r\n" is part of the body.
const char kExpectedRequestBody[] =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<SOAP-ENV:Envelope xmlns:SOAP-ENV=\"http://schemas.xmlsoap.org/soap/envelope/\" "
    "xmlns:SOAP-ENC=\"http://schemas.xmlsoap.org/soap/encoding/\" "
    "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" "
    "xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\" xmlns:ns2=\"urn:SubMngt\" "
    "xmlns:ns3=\"urn:AutoUpdate\" xmlns:ns4=\"urn:Status\" xmlns:ns1=\"urn:SubscriptionMngt\">"
    "<SOAP-ENV:Body SOAP-ENV:encodingStyle=\"http://schemas.xmlsoap.org/soap/encoding/\">"
    "<ns1:{OP}><subRegInfo xsi:type=\"ns2:SubscriptionRegInfo\">"
    "<subscriptionID>{ID}</subscriptionID><subscriptionType>0</subscriptionType>"
    "<subscriptionDescription/><productID>{PRODUCT}</productID>"
    "<auSubscription>false</auSubscription>"
    "<deviceUniqueIdentifier>{DEVICE}</deviceUniqueIdentifier>"
    "<userPassword>{PASSWORD}</userPassword><userEmail>{EMAIL}</userEmail>"
    "<platformType>{PLATFORM}</platformType><processorType/>"
    "<minorOSVer>0</minorOSVer><majorOSVer>0</majorOSVer>"
    "<subscriptionExpiration>1970-01-01</subscriptionExpiration>"
    "<subscriptionKey><dateRegistered>1970-01-01</dateRegistered>"
    "<timePeriod>-1</timePeriod><sKey>{KEY}</sKey></subscriptionKey>"
    "</subRegInfo></ns1:{OP}></SOAP-ENV:Body></SOAP-ENV:Envelope>\r\n";

// The salt of a request: the first two hex digits of its scrambled e-mail.
uint8_t SaltOf(const std::string& request) {
  // 11 is the length of "<userEmail>", so `at` points at the first scrambled digit. The request
  // must contain that element.
  size_t at = request.find("<userEmail>") + 11;
  // The two hex digits are read as one byte. For example, "3F" gives 63.
  return static_cast<uint8_t>(std::stoi(request.substr(at, 2), nullptr, 16));
}

TEST_F(WireTest, SendsTheExactRequestOfBothExports) {
  // The reply is chosen by the operation named in the request. Update gets status 21, which makes
  // the export read back the record and so send a third request.
  Serve([](const std::string& request) {
    if (request.find("<ns1:UpdateSubscriptionInfo>") != std::string::npos) {
      return UpdateReply(Status(21, "ok"));
    }
    return GetReply(Record() + Status(22, "found"));
  });
  GetCall get;
  get.Run();
  UpdateCall update;
  update.Run();
  ASSERT_EQ(get.result, 0);
  ASSERT_EQ(update.result, 0);

  std::vector<std::string> requests = server_->requests();
  // The update leads to two requests because status 21 makes it read the record back.
  ASSERT_EQ(requests.size(), 3u);  // get; update and its read-back
  struct Expected {
    const char* op;
    const char* id;
    const char* product;
    // With a null device, the request must carry the self-closing form, since GetSubscriptionInfo
    // passes no device in.
    const char* device;    // null: sent empty, not scrambled
    const char* platform;  // null: sent empty, not scrambled
  };
  // The read-back repeats the id, product, device and platform that the update sent, so it asks
  // for the record just written.
  const Expected expected[] = {
      {"GetSubscriptionInfo", "0", "0", nullptr, nullptr},
      {"UpdateSubscriptionInfo", "55", "12", "DEV-9", "PalmOS"},
      {"GetSubscriptionInfo", "55", "12", "DEV-9", "PalmOS"},  // the same record
  };
  for (size_t i = 0; i < requests.size(); ++i) {
    const std::string& request = requests[i];
    // The head ends at the first blank line, and 4 skips the "\r\n\r\n" itself.
    size_t head_end = request.find("\r\n\r\n") + 4;
    std::string body = request.substr(head_end);
    // The salt is read from each request on its own, because requests salt their values
    // separately.
    uint8_t salt = SaltOf(request);
    std::string want = kExpectedRequestBody;
    Replace(want, "{OP}", expected[i].op);
    Replace(want, "{ID}", expected[i].id);
    Replace(want, "{PRODUCT}", expected[i].product);
    // All scrambled values of one request share that request's salt, so one salt rebuilds the
    // e-mail, the password and the key.
    Replace(want, "{EMAIL}", Scrambled("user@example.com", salt));
    Replace(want, "{PASSWORD}", Scrambled("s3cret", salt));
    Replace(want, "{KEY}", Scrambled("KEY-1", salt));
    // The whole element is replaced so that a null value yields "<deviceUniqueIdentifier/>" and
    // not an empty pair of tags.
    Replace(want, "<deviceUniqueIdentifier>{DEVICE}</deviceUniqueIdentifier>",
            expected[i].device ? "<deviceUniqueIdentifier>" + Scrambled(expected[i].device, salt) +
                                     "</deviceUniqueIdentifier>"
                               : "<deviceUniqueIdentifier/>");
    Replace(want, "<platformType>{PLATFORM}</platformType>",
            expected[i].platform
                ? "<platformType>" + Scrambled(expected[i].platform, salt) + "</platformType>"
                : "<platformType/>");
    EXPECT_EQ(body, want) << "request " << i;
    // The head is compared byte for byte, including header order and a Content-Length equal to the
    // body's size.
    EXPECT_EQ(request.substr(0, head_end),
              "POST /KelmUserServices/SubscriptionMngt HTTP/1.1\r\n"
              "Host: 127.0.0.1:" + std::to_string(server_->port()) + "\r\n"
              "User-Agent: Mozilla/4.0 (compatible; MSIE 6.0; Win32)\r\n"
              "Content-Type: text/xml; charset=utf-8\r\n"
              "Content-Length: " + std::to_string(body.size()) + "\r\n"
              "Connection: close\r\n"
              "SOAPAction: \"urn:SubscriptionMngtAction\"\r\n\r\n")
        << "request " << i;
  }
}

TEST_F(WireTest, LogsTrafficWithPasswordsMasked) {
  std::string reply = GetReply(Record() + Status(22, "found"));
  Serve(reply);
  GetCall get;
  get.Run("user@example.com", "pa55word");
  ASSERT_EQ(get.result, 0);
  std::string request = server_->requests().at(0);
  std::string sent = testsupport::ReadFile("SENT.log");
  // The password is found in the request by scrambling it with that request's own salt.
  std::string scrambled_password = Scrambled("pa55word", SaltOf(request));
  std::string masked = request;
  Replace(masked, "<userPassword>" + scrambled_password + "</userPassword>",
          "<userPassword>********</userPassword>");
  // If the masking changed nothing, the password element was not found, and the equality below
  // would prove nothing about masking.
  ASSERT_NE(masked, request);
  // SENT.log must differ from the wire only in the masked password.
  EXPECT_EQ(sent, masked);  // everything else exactly as sent
  // RECV.log holds the reply verbatim, head included.
  EXPECT_EQ(testsupport::ReadFile("RECV.log"), reply);
  EXPECT_NE(testsupport::ReadFile("TEST.log").find("GetSubscriptionInfo"), std::string::npos);

  // The logs grow with every call.
  get.Run();
  // The logs are appended to, not rewritten. After a second identical call, RECV.log holds the
  // reply twice.
  EXPECT_EQ(testsupport::ReadFile("RECV.log"), reply + reply);
}

struct ReadCase {
  const char* name;
  std::string reply;
};

// Replies that all carry the same record and status 22, written differently.
const ReadCase kReadCases[] = {
    {"plain", GetReply(Record() + Status(22, "found"))},
    {"status_first", GetReply(Status(22, "found") + Record())},
    {"no_xsi_type", GetReply(Record("") + Status(22, "found"))},
    {"derived_xsi_type", GetReply(Record(" xsi:type=\"ns2:SubscriptionRegInfo\"") + Status(22, "found"))},
    {"foreign_xsi_type", GetReply(Record(" xsi:type=\"ns3:SubscriptionInfo\"") + Status(22, "found"))},
    {"string_xsi_type", GetReply(Record(" xsi:type=\"xsd:string\"") + Status(22, "found"))},
    {"undeclared_prefix_xsi_type", GetReply(Record(" xsi:type=\"zz:Other\"") + Status(22, "found"))},
    {"unknown_elements_skipped",
     GetReply("<extra>1</extra>" + Record() +
              "<status><value>22</value><unknown><deep>x</deep></unknown><description>" +
              S("found") + "</description></status>")},
    {"numeric_boolean",
     GetReply([] {
       std::string r = Record();
       // The boolean is written as 1 instead of false, and the rest of the record must still read
       // the same.
       Replace(r, "<auSubscription>false</auSubscription>", "<auSubscription>1</auSubscription>");
       return r;
     }() + Status(22, "found"))},
    {"forward_href",
     HttpReply(Envelope("<ns1:GetSubscriptionInfoResponse><subRegInfo href=\"#r1\"/>"
                        "<status href=\"#s1\"/></ns1:GetSubscriptionInfoResponse>" +
                        [] {
                          // The record follows the response as a separate body element. It is
                          // named by its type and found only through the href "#r1".
                          std::string r = Record(" id=\"r1\" xsi:type=\"ns2:SubscriptionRegInfo\"");
                          Replace(r, "subRegInfo", "ns2:SubscriptionRegInfo");
                          return r;
                        }() +
                        "<ns4:Status id=\"s1\"><value>22</value><description>" + S("found") +
                        "</description></ns4:Status>"))},
    {"backward_href",
     GetReply([] {
       std::string r = Record();
       // platformType points back to a value that appears earlier in the same record, held by an
       // element of another name.
       Replace(r, "<platformType>" + S("PalmOS") + "</platformType>",
               "<platformType href=\"#p1\"/>");
       Replace(r, "<deviceUniqueIdentifier>",
               "<processorType id=\"p1\">" + S("PalmOS") + "</processorType><deviceUniqueIdentifier>");
       return r;
     }() + Status(22, "found"))},
    {"children_by_local_name",
     HttpReply(Envelope("<ns1:GetSubscriptionInfoResponse xmlns:st=\"urn:Status\">" +
                        Qualified(Record(), "ns2") + Qualified(Status(22, "found"), "st") +
                        "</ns1:GetSubscriptionInfoResponse>"))},
    {"status_in_status_namespace",
     GetReply(Record() + Qualified(Status(22, "found"), "ns4"))},
    {"values_before_the_response",
     HttpReply(Envelope(StatusValue("ns4:Status") +
                        RecordValue("ns2:SubscriptionRegInfo") +
                        "<ns1:GetSubscriptionInfoResponse>" + kReferences +
                        "</ns1:GetSubscriptionInfoResponse>"))},
    {"values_before_the_response_not_root",
     HttpReply(Envelope(
         RecordValue("multiRef", " SOAP-ENC:root=\"0\" xsi:type=\"ns2:SubscriptionRegInfo\"") +
         StatusValue("multiRef", " SOAP-ENC:root=\"0\" xsi:type=\"ns4:Status\"") +
         "<ns1:GetSubscriptionInfoResponse>" + kReferences +
         "</ns1:GetSubscriptionInfoResponse>"))},
    {"values_inside_the_response_first",
     GetReply(StatusValue("item", " xsi:type=\"ns4:Status\"") +
              RecordValue("ns2:SubscriptionRegInfo") + kReferences)},
    {"untyped_values_before_the_response",
     HttpReply(Envelope(RecordValue("multiRef") + StatusValue("multiRef") +
                        "<ns1:GetSubscriptionInfoResponse>" + kReferences +
                        "</ns1:GetSubscriptionInfoResponse>"))},
    {"untyped_values_inside_the_response_first",
     GetReply(StatusValue("item") + RecordValue("other") + kReferences)},
    {"value_named_by_its_type_inside_the_response",
     GetReply(StatusValue("ns4:Status") + Record() + "<status href=\"#s1\"/>")},
    {"prefixed_unknown_elements_skipped",
     GetReply("<x:note xmlns:x=\"urn:Elsewhere\">1</x:note>" + Record() +
              "<status><value>22</value><x:more xmlns:x=\"urn:Elsewhere\"/><description>" +
              S("found") + "</description></status>")},
    {"http_400_with_a_response",
     HttpReply(Envelope("<ns1:GetSubscriptionInfoResponse>" + Record() + Status(22, "found") +
                        "</ns1:GetSubscriptionInfoResponse>"),
               "HTTP/1.1 400 Bad Request")},
    {"http_500_with_a_response",
     HttpReply(Envelope("<ns1:GetSubscriptionInfoResponse>" + Record() + Status(22, "found") +
                        "</ns1:GetSubscriptionInfoResponse>"),
               "HTTP/1.1 500 Internal Server Error")},
};

class ReadTest : public WireTest, public ::testing::WithParamInterface<ReadCase> {};

// The outputs of a call that read the record of Record() and status 22.
void ExpectTheRecord(const GetCall& get) {
  // Each line shows an output already unscrambled, in the fixed order the export writes them, and
  // every line ends with a newline.
  EXPECT_EQ(get.result, 0) << get.message;
  EXPECT_STREQ(get.platform, "PalmOS");
  EXPECT_EQ(get.product, 12);
  EXPECT_STREQ(get.device, "DEV-9");
  EXPECT_EQ(get.id, 4711);
  EXPECT_STREQ(get.expiration, "2027-12-31");
  EXPECT_EQ(get.type, 3);
  EXPECT_STREQ(get.description, "Gold plan");
  EXPECT_EQ(get.status, 22);
  EXPECT_STREQ(get.message,
               "GetSubscriptionInfo::PlatformType = PalmOS\n"
               "GetSubscriptionInfo::ProductID = 12\n"
               "GetSubscriptionInfo::DeviceUniqueIdentifier = DEV-9\n"
               "GetSubscriptionInfo::SubscriptionID = 4711\n"
               "GetSubscriptionInfo::SubscriptionExpiration = 2027-12-31\n"
               "GetSubscriptionInfo::subscriptionType = 3\n"
               "GetSubscriptionInfo::SubscriptionDescription = Gold plan\n"
               "GetSubscriptionInfo::StatusValue = 22\n"
               "GetSubscriptionInfo::StatusDescription = found\n");
}

TEST_P(ReadTest, ReadsTheSameRecord) {
  // Every reply in kReadCases must give exactly the outputs of the plain reply.
  Serve(GetParam().reply);
  GetCall get;
  get.Run();
  ExpectTheRecord(get);
}

// Each instance is named after its case, so a failure shows which reply form broke.
INSTANTIATE_TEST_SUITE_P(Replies, ReadTest, ::testing::ValuesIn(kReadCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The same reply, however it arrives, whether or not it holds prefixed
// elements the contract does not know, and whether its members carry
// prefixes too: the same outputs and status, and RECV.log holds it whole.
TEST_F(WireTest, ReadsTheReplyHoweverItArrives) {
  const std::string unknown = "<x:note xmlns:x=\"urn:Elsewhere\">1</x:note>";
  const std::string more = "<x:more xmlns:x=\"urn:Elsewhere\"/>";
  // Puts an unknown prefixed element inside the status, ahead of its description.
  std::string unknown_in_status = Status(22, "found");
  Replace(unknown_in_status, "<description>", more + "<description>");
  // Here the status members themselves carry the "st" prefix, and the unknown element sits among
  // them.
  std::string prefixed_status = Qualified(Status(22, "found"), "st");
  Replace(prefixed_status, "<st:description>", more + "<st:description>");
  // Each named body is wrapped into a full HTTP reply by the second lambda. For each delivery, the
  // third lambda runs the call and checks the same record.
  ForEachDelivery(
      {{"plain", "<ns1:GetSubscriptionInfoResponse>" + Record() + Status(22, "found") +
                     "</ns1:GetSubscriptionInfoResponse>"},
       {"unknown_prefixed_elements",
        "<ns1:GetSubscriptionInfoResponse>" + unknown + Record() + unknown_in_status +
            "</ns1:GetSubscriptionInfoResponse>"},
       {"prefixed_members_and_unknown_prefixed_elements",
        "<ns1:GetSubscriptionInfoResponse xmlns:st=\"urn:Status\">" + unknown +
            Qualified(Record(), "ns2") + prefixed_status +
            "</ns1:GetSubscriptionInfoResponse>"}},
      [](const std::string& body) { return HttpReply(Envelope(body)); },
      [] {
        GetCall get;
        get.Run();
        ExpectTheRecord(get);
      });
}

struct FailureCase {
  const char* name;
  std::string reply;
  int result;
  const char* message;
};

// A fault carries HTTP 500, as the faults built here do. The fault code alone decides the status
// that each case expects.
std::string Fault(const std::string& code) {
  return HttpReply(Envelope("<SOAP-ENV:Fault><faultcode>" + code +
                            "</faultcode><faultstring>no</faultstring></SOAP-ENV:Fault>"),
                   "HTTP/1.1 500 Internal Server Error");
}

// In these replies "{OP}" stands for the operation called, "{OTHER}" for
// the other one of the two the exports call.
const FailureCase kFailureCases[] = {
    {"server_fault", Fault("SOAP-ENV:Server"), 2, "SOAP problem: 2 : SOAP_SVR_FAULT"},
    {"client_fault", Fault("SOAP-ENV:Client"), 1, "SOAP problem: 1 : SOAP_CLI_FAULT"},
    {"must_understand", Fault("SOAP-ENV:MustUnderstand"), 8, "SOAP problem: 8 : SOAP_MUSTUNDERSTAND"},
    {"version_mismatch", Fault("SOAP-ENV:VersionMismatch"), 29,
     "SOAP problem: 29 : SOAP_VERSIONMISMATCH"},
    {"other_fault", Fault("SOAP-ENV:Whatever"), 12, "SOAP problem: 12 : SOAP_FAULT"},
    {"http_404", "HTTP/1.1 404 Not Found\r\nContent-Length: 9\r\nConnection: close\r\n\r\nnot found",
     404, "SOAP problem: 404 : "},
    {"response_of_another_operation",
     HttpReply(Envelope("<ns1:{OTHER}Response>" + Record() + Status(22, "found") +
                        "</ns1:{OTHER}Response>")),
     3, "SOAP problem: 3 : SOAP_TAG_MISMATCH"},
    {"response_in_a_foreign_namespace",
     HttpReply(Envelope("<x:{OP}Response xmlns:x=\"urn:Elsewhere\">" + Record() +
                        Status(22, "found") + "</x:{OP}Response>")),
     3, "SOAP problem: 3 : SOAP_TAG_MISMATCH"},
    {"stray_element_before_the_response",
     HttpReply(Envelope("<ns1:{OTHER}Response>" + Status(23, "stray") + "</ns1:{OTHER}Response>" +
                        "<ns1:{OP}Response>" + Record() + Status(22, "found") +
                        "</ns1:{OP}Response>")),
     3, "SOAP problem: 3 : SOAP_TAG_MISMATCH"},
    {"html_200", PlainReply("<html><body><h1>Maintenance</h1></body></html>"), 3,
     "SOAP problem: 3 : SOAP_TAG_MISMATCH"},
    {"html_500", soap_wire::HtmlError(), 3, "SOAP problem: 3 : SOAP_TAG_MISMATCH"},
    {"text_200", PlainReply("Service unavailable", "text/plain"), 6,
     "SOAP problem: 6 : SOAP_NO_TAG"},
    {"empty_200", PlainReply("", "text/xml"), 16, "SOAP problem: 16 : SOAP_NULL"},
    {"foreign_element_200", HttpReply("<?xml version=\"1.0\"?><result>ok</result>"), 3,
     "SOAP problem: 3 : SOAP_TAG_MISMATCH"},
    {"empty_body_200", HttpReply(Envelope("")), 6, "SOAP problem: 6 : SOAP_NO_TAG"},
    {"wrong_envelope_namespace_200",
     HttpReply("<E:Envelope xmlns:E=\"urn:not-soap\"><E:Body><ns1:{OP}Response "
               "xmlns:ns1=\"urn:SubscriptionMngt\">" + Status(22, "found") +
               "</ns1:{OP}Response></E:Body></E:Envelope>"),
     29, "SOAP problem: 29 : SOAP_VERSIONMISMATCH"},
};

// The reply of `reply_case` to the operation `request` calls.
std::string ReplyTo(const std::string& request, std::string reply_case) {
  // Which operation was called is decided only by whether the request holds the update element.
  bool update = request.find("<ns1:UpdateSubscriptionInfo>") != std::string::npos;
  // For a GetSubscriptionInfo request, "{OTHER}Response" becomes "UpdateSubscriptionInfoResponse",
  // so that case answers with the wrong operation's response.
  Replace(reply_case, "{OP}", update ? "UpdateSubscriptionInfo" : "GetSubscriptionInfo");
  Replace(reply_case, "{OTHER}", update ? "GetSubscriptionInfo" : "UpdateSubscriptionInfo");
  return reply_case;
}

class FailureTest : public WireTest, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(FailureTest, ReturnsTheStatusAndLeavesOutputsAlone) {
  std::string reply = GetParam().reply;
  // The case's reply template is copied into the handler, and "{OP}" and "{OTHER}" are filled per
  // request.
  Serve([reply](const std::string& request) { return ReplyTo(request, reply); });
  GetCall get;
  get.Run();
  EXPECT_EQ(get.result, GetParam().result);
  EXPECT_STREQ(get.message, GetParam().message);
  // Besides the status, both exports must leave their marks: -7 for get and the 55 that update was
  // given.
  EXPECT_EQ(get.status, -7);
  EXPECT_EQ(get.id, -7);

  UpdateCall update;
  update.Run();
  EXPECT_EQ(update.result, GetParam().result);
  EXPECT_STREQ(update.message, GetParam().message);
  EXPECT_EQ(update.status, -7);
  EXPECT_EQ(update.id, 55);
}

INSTANTIATE_TEST_SUITE_P(Replies, FailureTest, ::testing::ValuesIn(kFailureCases),
                         [](const auto& info) { return std::string(info.param.name); });

// A request with its scrambled values (which the second of the moment
// salts) left out.
std::string Unsalted(const std::string& request) {
  // Any run of two or more capital hex digits between tags is emptied. For example,
  // "<sKey>3FA1</sKey>" becomes "<sKey></sKey>". Plain numbers such as "12" go too, but
  // identically on both sides, so the comparison is unaffected.
  return std::regex_replace(request, std::regex(">[0-9A-F]{2,}<"), "><");
}

// Whatever ended the last call (a fault, an HTTP error, a reply cut short,
// no reply at all), the next one sends the same request and reads its reply
// as a first call does; and the request of a call that got no reply is in
// SENT.log, masked, by the time the export returns.
TEST_F(WireTest, ACallAfterAFailedOneIsLikeAFirstCall) {
  const std::string good = GetReply(Record() + Status(22, "found"));
  // An empty answer means the first connection gets no reply bytes at all.
  std::vector<std::pair<std::string, std::string>> firsts = {  // name, answer ("": none)
      {"no_reply", ""},
      {"reply_cut_short", good.substr(0, good.size() / 2)}};
  // Every failure case also serves as a first answer, faults and HTTP errors alike.
  for (const FailureCase& c : kFailureCases) firsts.push_back({c.name, c.reply});
  for (const auto& first : firsts) {
    SCOPED_TRACE(first.first);
    // Removing SENT.log first makes the check below see only this failed call's request.
    std::remove("SENT.log");
    // The counter is shared with the handler, so that only the first connection of each round gets
    // the failing answer and every later one gets `good`.
    auto connections = std::make_shared<int>(0);
    ServeConnections([this, answer = first.second, good, connections](testsupport::Connection& c) {
      std::string request = c.ReadHttpRequest();
      // With raw connections the handler records the request itself, so that requests() sees it.
      server_->Record(request);
      c.Write(++*connections == 1 ? ReplyTo(request, answer) : good);
    });
    GetCall failed;
    failed.Run("user@example.com", "pa55word");
    EXPECT_NE(failed.result, 0);
    std::vector<std::string> requests = server_->requests();
    // A failed call sends its request once and does not retry.
    ASSERT_EQ(requests.size(), 1u);
    std::string masked = requests[0];
    Replace(masked, "<userPassword>" + Scrambled("pa55word", SaltOf(masked)) + "</userPassword>",
            "<userPassword>********</userPassword>");
    // Even with no reply, the masked request is already in SENT.log when the export returns.
    EXPECT_EQ(testsupport::ReadFile("SENT.log"), masked);

    GetCall get;
    get.Run("user@example.com", "pa55word");
    ExpectTheRecord(get);
    requests = server_->requests();
    ASSERT_EQ(requests.size(), 2u);
    // The retry must be the same request as the first, apart from its salted values.
    EXPECT_EQ(Unsalted(requests[1]), Unsalted(requests[0]));
  }
}

TEST_F(WireTest, SkipsAContinueStatusLine) {
  // An interim 100 status precedes the real reply, and the real reply must still be read as usual.
  Serve("HTTP/1.1 100 Continue\r\n\r\n" + GetReply(Record() + Status(22, "found")));
  GetCall get;
  get.Run();
  EXPECT_EQ(get.result, 0) << get.message;
  EXPECT_EQ(get.id, 4711);
}

// Replies lacking a part the exports read: nothing is invented, the
// missing part is named, the outputs it feeds are left alone.
TEST_F(WireTest, IncompleteRepliesLeaveOutputsAlone) {
  // The reply has no record. The result is still 0, the record's outputs keep their marks, and the
  // message names the missing part.
  Serve(GetReply(Status(23, "none")));
  GetCall get;
  get.Run();
  EXPECT_EQ(get.result, 0);
  EXPECT_EQ(get.id, -7);
  EXPECT_EQ(get.product, -7);
  EXPECT_STREQ(get.platform, "");
  EXPECT_EQ(get.status, 23);
  EXPECT_STREQ(get.message,
               "GetSubscriptionInfo: the reply holds no subRegInfo\n"
               "GetSubscriptionInfo::StatusValue = 23\n"
               "GetSubscriptionInfo::StatusDescription = none\n");

  // The reply has a record but no status. The status keeps its mark, while the record is still
  // read.
  Serve(GetReply(Record()));
  GetCall no_status;
  no_status.Run();
  EXPECT_EQ(no_status.result, 0);
  EXPECT_EQ(no_status.status, -7);
  EXPECT_EQ(no_status.id, 4711);
  EXPECT_NE(std::string(no_status.message).find("the reply holds no status"), std::string::npos);

  std::string undated = Record();
  // Removing the expiration element leaves the date output at its initial empty value.
  Replace(undated, "<subscriptionExpiration>" + S("2027-12-31") + "</subscriptionExpiration>", "");
  Serve(GetReply(undated + Status(22, "found")));
  GetCall no_date;
  no_date.Run();
  EXPECT_STREQ(no_date.expiration, "");
  EXPECT_EQ(no_date.id, 4711);
  EXPECT_NE(std::string(no_date.message).find("no subscriptionExpiration"), std::string::npos);

  // The update without a status in its reply stops there.
  Serve(HttpReply(Envelope("<ns1:UpdateSubscriptionInfoResponse/>")));
  // A status-less update reply ends the call before any read-back, so only one request reaches the
  // server.
  UpdateCall update;
  update.Run();
  EXPECT_EQ(update.result, 0);
  EXPECT_EQ(update.status, -7);
  EXPECT_STREQ(update.message, "ns1__UpdateSubscriptionInfo: the reply holds no status\n");
  EXPECT_EQ(server_->requests().size(), 1u);

  // A read-back with status 22 but no record, and one with a record but no date.
  for (const std::string& readback : {Status(22, "found"), undated + Status(22, "found")}) {
    // `readback` is captured by reference, which holds because each Serve round ends inside the
    // loop body.
    Serve([&readback](const std::string& request) {
      if (request.find("<ns1:UpdateSubscriptionInfo>") != std::string::npos) {
        return UpdateReply(Status(21, "new"));
      }
      return GetReply(readback);
    });
    UpdateCall partial;
    partial.Run();
    EXPECT_EQ(partial.result, 0);
    // The status comes from the read-back even though its record is missing or has no date. The
    // date keeps its mark, and the message names the missing sub-part.
    EXPECT_EQ(partial.status, 22);
    EXPECT_STREQ(partial.expiration, "untouched");
    EXPECT_NE(std::string(partial.message).find("the reply holds no sub"), std::string::npos)
        << partial.message;
  }
}

// The service's first answer decides whether a read-back follows.
TEST_F(WireTest, UpdateReadsBackOnlyAfter21OrMinus21) {
  // 5 stands for any first status other than 21 and -21, which are the two that make the export
  // read back.
  for (int first : {5, 21, -21}) {
    Serve([first](const std::string& request) {
      if (request.find("<ns1:UpdateSubscriptionInfo>") != std::string::npos) {
        return UpdateReply(Status(first, "first"));
      }
      return GetReply(Record() + Status(22, "second"));
    });
    UpdateCall update;
    update.Run();
    EXPECT_EQ(update.result, 0);
    // Without a read-back, the id stays 55 and the message is the update's line alone, ending in a
    // newline.
    if (first == 5) {
      EXPECT_EQ(server_->requests().size(), 1u);
      EXPECT_EQ(update.status, 5);
      EXPECT_EQ(update.id, 55);
      EXPECT_STREQ(update.message, "ns1__UpdateSubscriptionInfo.status=5 ,Description: first\n");
      // The byte after the terminator and the buffer's last byte must both be zero, not the '#'
      // that Run wrote.
      EXPECT_EQ(update.message[std::strlen(update.message) + 1], '\0') << "not zero-filled";
      EXPECT_EQ(update.message[2047], '\0') << "not zero-filled";
    } else {
      EXPECT_EQ(server_->requests().size(), 2u);
      EXPECT_EQ(update.status, 22);
      // After a read-back, the id, type and description come from the record that was read back.
      EXPECT_EQ(update.id, 4711);
      EXPECT_EQ(update.type, 3);
      EXPECT_STREQ(update.description, "Gold plan");
      // Passed on as it came: this export does not unscramble the date.
      EXPECT_EQ(std::string(update.expiration), S("2027-12-31"));
      // The two status lines are joined by one newline, and the second has none after it.
      EXPECT_EQ(std::string(update.message),
                "ns1__UpdateSubscriptionInfo.status=" + std::to_string(first) +
                    " ,Description: first\nns1__GetSubscriptionInfo.status=22 ,Description: second");
    }
  }
}

TEST_F(WireTest, ReadBackWithoutRecordStatusKeepsOutputs) {
  Serve([](const std::string& request) {
    if (request.find("<ns1:UpdateSubscriptionInfo>") != std::string::npos) {
      return UpdateReply(Status(21, "new"));
    }
    return GetReply(Record() + Status(23, "none"));
  });
  UpdateCall update;
  update.Run();
  EXPECT_EQ(update.result, 0);
  // A read-back status of 23 becomes the output status. The record's outputs stay as they were,
  // even though the reply holds the record.
  EXPECT_EQ(update.status, 23);
  EXPECT_EQ(update.id, 55);
  EXPECT_STREQ(update.description, "untouched");
  EXPECT_STREQ(update.message,
               "ns1__UpdateSubscriptionInfo.status=21 ,Description: new\n"
               "ns1__GetSubscriptionInfo.status=23 ,Description: none");
}

TEST_F(WireTest, ReadBackFailureKeepsTheUpdateLine) {
  Serve([](const std::string& request) {
    if (request.find("<ns1:UpdateSubscriptionInfo>") != std::string::npos) {
      return UpdateReply(Status(-21, "changed"));
    }
    return Fault("SOAP-ENV:Server");
  });
  UpdateCall update;
  update.Run();
  // The result and the message's second line come from the failed read-back. The update's status
  // -21 and its line are kept.
  EXPECT_EQ(update.result, 2);
  EXPECT_EQ(update.status, -21);
  EXPECT_STREQ(update.message,
               "ns1__UpdateSubscriptionInfo.status=-21 ,Description: changed\n"
               "SOAP problem: 2 : SOAP_SVR_FAULT");
}

// The expiration reaches the caller exactly as it came, white space and all.
TEST_F(WireTest, KeepsTheDateByteForByte) {
  std::string record = Record();
  // The date is sent unscrambled and padded with white space, and it must reach the caller
  // unchanged.
  Replace(record, "<subscriptionExpiration>" + S("2027-12-31") + "</subscriptionExpiration>",
          "<subscriptionExpiration> 2027-12-31\t\n</subscriptionExpiration>");
  Serve([record](const std::string& request) {
    if (request.find("<ns1:UpdateSubscriptionInfo>") != std::string::npos) {
      return UpdateReply(Status(21, "new"));
    }
    return GetReply(record + Status(22, "found"));
  });
  UpdateCall update;
  update.Run();
  EXPECT_EQ(update.result, 0) << update.message;
  EXPECT_STREQ(update.expiration, " 2027-12-31\t\n");
}

// Replies that cost the host more than any service needs: what the call
// returns, how it reports it, and how much of it RECV.log holds.
struct BoundCase {
  const char* name;
  const char* settings;  // further lines of the client's section
  std::string reply;
  int result;
  const char* message;  // null: the whole record was read
  // A byte count, 0 or kCut, chosen as described here.
  size_t logged;        // bytes of RECV.log; 0: the whole reply; kCut: less
};

// RECV.log holds the reply up to where reading stopped.
constexpr size_t kCut = static_cast<size_t>(-1);

std::string Padded(size_t size) {
  // `size` counts only the padding. The whole reply is larger by the envelope, the record and the
  // head.
  return GetReply("<pad>" + std::string(size, 'x') + "</pad>" + Record() + Status(22, "found"));
}

// Fills a reply of about `size` bytes with copies of `element` inside the
// response, before the record.
std::string FilledWith(const std::string& element, size_t size) {
  std::string fill;
  while (fill.size() + element.size() < size) fill += element;
  return GetReply(fill + Record() + Status(22, "found"));
}

const size_t kMiB = 1024 * 1024;

// A reply whose head carries a line of `size` bytes: the status line, or
// a header line.
std::string LongHeadLine(bool status_line, size_t size) {
  std::string reply = GetReply(Record() + Status(22, "found"));
  if (status_line) {
    const std::string start = "HTTP/1.1 200 ";
    // The line is `size` bytes without its CRLF. For example, size 2046 gives the 13-byte start
    // plus 2033 'O's. The rest of the reply follows from its first "\r\n".
    return start + std::string(size - start.size(), 'O') + reply.substr(reply.find("\r\n"));
  }
  const std::string start = "X-Padding: ";
  // "X-Padding: " is 11 bytes, so at 8190 the value is 8179 'p's.
  return soap_wire::WithHeaderLine(reply, start + std::string(size - start.size(), 'p'));
}

// A 2 MiB padding is past the 1 MiB default bound, and the log must hold exactly that first MiB.
const BoundCase kBoundCases[] = {
    {"larger_than_the_default_bound", "", Padded(2 * kMiB), -1,
     "SOAP problem: -1 : SOAP_ERR (the reply is larger than 1048576 bytes)", kMiB},
    {"larger_than_the_configured_bound", "maxReplyBytes=4096\n", Padded(8192), -1,
     "SOAP problem: -1 : SOAP_ERR (the reply is larger than 4096 bytes)", 4096},
    {"within_the_configured_bound", "maxReplyBytes=4096\n", Padded(100), 0, nullptr, 0},
    {"unusable_bound_setting", "maxReplyBytes=4k\n", Padded(8192), 0, nullptr, 0},
    // Unknown content is skipped without recursion, however deep.
    {"deep_unknown_content", "",
     GetReply(Nested("a", 140000) + Record() + Status(22, "found")), 0, nullptr, 0},
    // The worst replies under the size bound: one element carrying as many
    // attributes, or namespace declarations, as fit.
    {"attributes_on_one_element", "",
     GetReply(WithAttributes("a", "a", 150000) + Record() + Status(22, "found")), -1,
     "SOAP problem: -1 : SOAP_ERR (an element of the reply carries more than 256 attributes)",
     kCut},
    {"namespace_declarations_on_one_element", "",
     GetReply(WithAttributes("a", "xmlns:p", 70000) + Record() + Status(22, "found")), -1,
     "SOAP problem: -1 : SOAP_ERR (an element of the reply carries more than 256 attributes)",
     kCut},
    // Only attributes count, not an '=' or '>' inside their values.
    {"signs_inside_attribute_values", "",
     GetReply("<a v='" + std::string(300, '=') + ">' w=\"" + std::string(300, '=') + "\"/>" +
              Record() + Status(22, "found")),
     0, nullptr, 0},
    // As many attributes and declarations as allowed, on every element that fits.
    {"allowed_attributes_on_many_elements", "",
     FilledWith(WithAttributes("a", "a", 256), kMiB - 2048), 0, nullptr, 0},
    {"allowed_declarations_on_many_elements", "",
     FilledWith(WithAttributes("a", "xmlns:p", 256), kMiB - 2048), 0, nullptr, 0},
    // Head lines up to the lengths the runtime reads, and past them.
    {"header_line_of_4_MB", "", LongHeadLine(false, 4 * kMiB), -1,
     "SOAP problem: -1 : SOAP_ERR (a line of the reply's HTTP head is longer than 8190 bytes)",
     kMiB},
    {"header_line_at_its_bound", "", LongHeadLine(false, 8190), 0, nullptr, 0},
    {"header_line_past_its_bound", "", LongHeadLine(false, 8191), -1,
     "SOAP problem: -1 : SOAP_ERR (a line of the reply's HTTP head is longer than 8190 bytes)", 0},
    {"status_line_at_its_bound", "", LongHeadLine(true, 2046), 0, nullptr, 0},
    {"status_line_past_its_bound", "", LongHeadLine(true, 2047), -1,
     "SOAP problem: -1 : SOAP_ERR (a line of the reply's HTTP head is longer than 2046 bytes)", 0},
};

class BoundTest : public WireTest, public ::testing::WithParamInterface<BoundCase> {};

TEST_P(BoundTest, EndsTheCallAtTheBound) {
  // The case's extra section lines, such as maxReplyBytes=4096, are set before the reply is served
  // and the call is made.
  settings_ = GetParam().settings;
  Serve(GetParam().reply);
  GetCall get;
  get.Run();
  EXPECT_EQ(get.result, GetParam().result) << get.message;
  // A non-null message means the call failed, so the outputs must keep their marks.
  if (GetParam().message != nullptr) {
    EXPECT_STREQ(get.message, GetParam().message);
    EXPECT_EQ(get.status, -7);
    EXPECT_EQ(get.id, -7);
  } else {
    // A null message means the reply was read whole, so status 22 and id 4711 must have arrived.
    EXPECT_EQ(get.status, 22) << get.message;
    EXPECT_EQ(get.id, 4711);
  }
  size_t logged = GetParam().logged;
  std::string log = testsupport::ReadFile("RECV.log");
  // 0 means the whole reply was logged. kCut means a strict prefix of it was. Any other value is
  // the exact length of the logged prefix.
  if (logged == 0) {
    EXPECT_EQ(log, GetParam().reply);
  } else if (logged == kCut) {
    EXPECT_LT(log.size(), GetParam().reply.size());
    EXPECT_EQ(log, GetParam().reply.substr(0, log.size()));
  } else {
    EXPECT_EQ(log.size(), logged);
    EXPECT_EQ(log, GetParam().reply.substr(0, logged));
  }
}

INSTANTIATE_TEST_SUITE_P(Replies, BoundTest, ::testing::ValuesIn(kBoundCases),
                         [](const auto& info) { return std::string(info.param.name); });

// A reply that never ends is cut at the bound, and so is its log.
TEST_F(WireTest, EndlessReplyStopsAtTheBound) {
  ServeConnections([](testsupport::Connection& c) {
    // The reply keeps sending 4 KiB padding elements far past the 1 MiB bound, and never closes
    // the response.
    soap_wire::StreamReply(c, std::string(kEnvelopeOpen) + "<ns1:GetSubscriptionInfoResponse>",
                           "<pad>" + std::string(4096, 'x') + "</pad>", 64 * kMiB, 0);
  });
  GetCall get;
  get.Run();
  EXPECT_EQ(get.result, -1);
  EXPECT_STREQ(get.message, "SOAP problem: -1 : SOAP_ERR (the reply is larger than 1048576 bytes)");
  // The log stops at exactly the bound, like the reading does.
  EXPECT_EQ(testsupport::ReadFile("RECV.log").size(), kMiB);
}

// The client has no time-out of its own for a read; the call's total time
// still bounds a service that never answers and one that trickles.
TEST_F(WireTest, TheCallHasATotalTime) {
  // A one-second limit on the whole call keeps both servers below from holding it.
  settings_ = "maxCallSeconds=1\n";
  struct Server {
    testsupport::LoopbackServer::Handler handler;
    const char* message;  // the status is the runtime's, by where reading stopped
  };
  const Server kServers[] = {
      {[](testsupport::Connection& c) {
         // Takes the request and then never answers, so only the total time ends the call.
         c.ReadHttpRequest();
         c.WaitForClose();
       },
       "SOAP problem: -1 : SOAP_ERR (the call took longer than 1 s)"},
      {[](testsupport::Connection& c) {
         // Sends the envelope opening and then trickles spaces. The status, SOAP_NULL, reflects
         // that reading stopped inside the envelope.
         soap_wire::StreamReply(c, std::string(kEnvelopeOpen), " ", 600, 50);
       },
       "SOAP problem: 16 : SOAP_NULL (the call took longer than 1 s)"},
  };
  for (const Server& server : kServers) {
    ServeConnections(server.handler);
    auto start = std::chrono::steady_clock::now();
    UpdateCall update;
    update.Run();
    EXPECT_NE(update.result, 0);
    EXPECT_STREQ(update.message, server.message);
    EXPECT_EQ(update.status, -7);
    // Not a speed check: only that the call did not wait for the server's end.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
  }
}

// A service that resets the connection while a large request is still
// going out ends the call with an error, and only the call: on POSIX the
// sends that find the connection gone raise no SIGPIPE in the host.
TEST_F(WireTest, ResetWhileSendingEndsOnlyTheCall) {
  ServeConnections([](testsupport::Connection& c) {
    char head[1024];
    recv(testsupport::Native(c.fd()), head, sizeof head, 0);
    // The server reads at most 1 KiB and then resets, while the client is still sending the rest
    // of the request.
    testsupport::ResetOnClose(c.fd());
    shutdown(testsupport::Native(c.fd()), testsupport::kShutBoth);
  });
  // An 8 MiB device id keeps the request going out well after the reset. That is why the export is
  // called directly here rather than through Run, which always sends "DEV-9".
  const std::string device(8 << 20, 'd');
  UpdateCall update;
  update.result = UpdateSubscriptionInfo(
      "user@example.com", "s3cret", "KEY-1", "PalmOS", 12, device.c_str(), &update.id,
      update.expiration, sizeof update.expiration, &update.type, update.description,
      sizeof update.description, &update.status, update.message, sizeof update.message);
  EXPECT_NE(update.result, 0);
  EXPECT_EQ(update.status, -7);
  // rfind with position 0 only matches at the start, so the message must begin with "SOAP problem:
  // ".
  EXPECT_EQ(std::string(update.message).rfind("SOAP problem: ", 0), 0u) << update.message;
}

}  // namespace
