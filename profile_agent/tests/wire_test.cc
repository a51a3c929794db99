// UpdateUserInfo on the wire, against canned-reply servers on 127.0.0.1:
// the exact request, the result text, the buffer discipline and every
// outcome of the exchange.
#include <chrono>
#include <cstdio>
#include <cstring>
#include <regex>
#include <string>
#include <vector>

#include "common/field_codec.h"
#include "common/tests/soap_wire.h"
#include "gtest/gtest.h"
#include "profile_agent/profile_agent.h"
#include "testsupport/testsupport.h"

namespace {

using soap_wire::HttpReply;
using soap_wire::PlainReply;
using soap_wire::Scrambled;

// Path the canned server answers on; RefusedConnection also builds its own address from it.
const char kPath[] = "/KelmUserServices/AccountMngt";

// Scrambles with the fixed salt 0x5A, so canned replies are the same on every run; the salt is the
// first hex byte of the result.
std::string S(const std::string& plain) { return Scrambled(plain, 0x5A); }

// The envelope start the client itself writes (see kExpectedBody). Canned replies reuse it, and
// TheCallHasATotalTime streams it as the start of a reply that never ends.
const char kEnvelopeOpen[] =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<SOAP-ENV:Envelope xmlns:SOAP-ENV=\"http://schemas.xmlsoap.org/soap/envelope/\" "
    "xmlns:SOAP-ENC=\"http://schemas.xmlsoap.org/soap/encoding/\" "
    "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" "
    "xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\" xmlns:ns2=\"urn:Status\" "
    "xmlns:ns1=\"urn:AccountMngt\">"
    "<SOAP-ENV:Body SOAP-ENV:encodingStyle=\"http://schemas.xmlsoap.org/soap/encoding/\">";
const char kEnvelopeClose[] = "</SOAP-ENV:Body></SOAP-ENV:Envelope>";

// Body text goes between the shared envelope start and end, with nothing added.
std::string Envelope(const std::string& body) { return kEnvelopeOpen + body + kEnvelopeClose; }

// The description is put in as given, so callers pass S(...) for a well-formed one, or raw text
// such as "", "A" or "3C" to probe broken ones.
std::string Status(int value, const std::string& description) {
  return "<status><value>" + std::to_string(value) + "</value><description>" + description +
         "</description></status>";
}

// Wraps the children in the operation's response element, then in the envelope and an HTTP reply.
std::string Response(const std::string& children) {
  return HttpReply(Envelope("<ns1:UpdateUserInfoResponse>" + children +
                            "</ns1:UpdateUserInfoResponse>"));
}

// The thirteen strings of one call, in parameter order.
struct Record {
  // The defaults are the full record that kExpectedBody and TraceLength expect.
  const char* email = "ann@example.com";
  const char* password = "old-pw";
  const char* new_password = "new-pw!";
  const char* first_name = "Ann";
  const char* last_name = "Lee";
  const char* zip = "10115";
  const char* country = "DE";
  const char* city = "Berlin";
  const char* street = "Main St 1";
  const char* state = "BE";
  const char* location_type = "home";
  const char* phone = "+49 30 1234";
  const char* phone_type = "mobile";
};

// Thirteen empty strings, none of them null: every parameter is present but empty.
const Record kEmptyRecord = {"", "", "", "", "", "", "", "", "", "", "", "", ""};

// One call with marks that show what was left alone: the text buffer sits in
// a larger block filled with '#', so a byte written past the capacity shows.
struct Call {
  // The default capacity. block has 64 more bytes, so a write past any capacity up to kRoom lands
  // on '#' marks that can be checked.
  static constexpr int kRoom = 8192;
  int status = -777;
  char block[kRoom + 64];
  int result = -99;
  // The capacity of the last Run, which bounds text() and the discipline check.
  int capacity = 0;

  void Run(const Record& r = Record(), int text_capacity = kRoom) {
    capacity = text_capacity;
    // Refilled before each call, so any byte that is not '#' afterwards was written by the call.
    std::memset(block, '#', sizeof block);
    result = UpdateUserInfo(r.email, r.password, r.new_password, r.first_name, r.last_name, r.zip,
                            r.country, r.city, r.street, r.state, r.location_type, r.phone,
                            r.phone_type, &status, block, text_capacity);
  }
  // strnlen stops at the capacity, so a text with no terminator cannot run into the '#' marks; a
  // capacity of 0 gives "".
  std::string text() const { return std::string(block, strnlen(block, capacity)); }
  // The part of the text after the trace (the trace ends with "email: X   ").
  std::string outcome() const {
    std::string t = text();
    size_t at = t.find("email: ");
    if (at == std::string::npos) return t;
    // Scrambled values are hex and hold no spaces, so the first three spaces after "email: " end
    // the trace, and what follows is the outcome. A trace cut before those spaces gives "".
    at = t.find("   ", at);
    return at == std::string::npos ? "" : t.substr(at + 3);
  }
  // Zeros up to the capacity, untouched bytes after it.
  void ExpectBufferDiscipline() const {
    // Every byte from the end of the text to the capacity must be zero, so the call zero-fills the
    // rest of its buffer.
    size_t used = strnlen(block, capacity);
    for (int i = static_cast<int>(used); i < capacity; ++i) {
      ASSERT_EQ(block[i], '\0') << "byte " << i << " of " << capacity << " not zero";
    }
    // Up to 32 bytes past the capacity, kept inside block, must still be '#'; for 8192 this checks
    // bytes 8192 to 8223 of 8256. A failed ASSERT ends only this check, not the test.
    for (int i = capacity > 0 ? capacity : 0; i < capacity + 32 && i < kRoom + 64; ++i) {
      ASSERT_EQ(block[i], '#') << "byte " << i << " written past capacity " << capacity;
    }
  }
};

// Canned-reply fixture for the AccountServices section and kPath; Serve, server_, settings_,
// ServeConnections and ForEachDelivery used below come from it.
class WireTest : public soap_wire::CannedServiceTest {
 protected:
  WireTest() : CannedServiceTest("AccountServices", kPath) {}
};

// Replaces the text of every element by "[plain]" after checking that it
// is a well-formed scrambled field: an even-length uppercase hex run that
// scrambling its own plain text with its own salt gives back. Booleans and
// numbers stay as they are.
std::string Unscrambled(const std::string& xml, std::string* problems) {
  // Matches the text between a '>' and the next '<'. Empty elements such as <x/> give no match, so
  // they are never bracketed.
  static const std::regex kText(">([^<]+)<");
  static const std::regex kHex("([0-9A-F]{2})+");
  std::string out;
  auto begin = std::sregex_iterator(xml.begin(), xml.end(), kText);
  size_t last = 0;
  for (auto it = begin; it != std::sregex_iterator(); ++it) {
    std::string text = (*it)[1];
    // Copies the markup between the previous text and this one unchanged; position(1) is the
    // offset of the captured text.
    out += xml.substr(last, it->position(1) - last);
    last = it->position(1) + text.size();
    // Left alone: the <default> boolean and the newline between the XML declaration and the
    // envelope.
    if (text == "true" || text == "false" || text == "\n") {
      out += text;
      continue;
    }
    if (!std::regex_match(text, kHex)) {
      *problems += "not a hex run: " + text + "\n";
      out += text;
      continue;
    }
    // The first byte is the salt, and scrambling the plain text again with it must give back the
    // exact hex. An empty value is just its two salt characters, so it becomes "[]".
    std::string plain = common::UnscrambleField(text, common::kDefaultCodecKey);
    uint8_t salt = static_cast<uint8_t>(std::stoi(text.substr(0, 2), nullptr, 16));
    if (Scrambled(plain, salt) != text) *problems += "not a scrambled field: " + text + "\n";
    out += "[" + plain + "]";
  }
  // Appends whatever follows the last text, such as the closing tags and the final "\r\n".
  return out + xml.substr(last);
}

// Raw text of the first <name> at or after from, up to the next '<'. With two firstName elements
// this is the one in userInfo, which comes first; a missing element gives "(missing)".
std::string ElementText(const std::string& xml, const std::string& name, size_t from = 0) {
  size_t at = xml.find("<" + name + ">", from);
  if (at == std::string::npos) return "(missing)";
  at += name.size() + 2;
  return xml.substr(at, xml.find('<', at) - at);
}

// The request body as Unscrambled turns it: every value bracketed in plain text, only <default>
// kept as is, and a "\r\n" after the envelope.
const char kExpectedBody[] =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<SOAP-ENV:Envelope xmlns:SOAP-ENV=\"http://schemas.xmlsoap.org/soap/envelope/\" "
    "xmlns:SOAP-ENC=\"http://schemas.xmlsoap.org/soap/encoding/\" "
    "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" "
    "xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\" xmlns:ns2=\"urn:Status\" "
    "xmlns:ns1=\"urn:AccountMngt\">"
    "<SOAP-ENV:Body SOAP-ENV:encodingStyle=\"http://schemas.xmlsoap.org/soap/encoding/\">"
    "<ns1:UpdateUserInfo><userInfo>"
    "<firstName>[Ann]</firstName><lastName>[Lee]</lastName>"
    "<password>[old-pw]</password><newPassword>[new-pw!]</newPassword>"
    "<email><address>[ann@example.com]</address><default>true</default></email>"
    "<phone><number>[+49 30 1234]</number><type>[mobile]</type></phone>"
    "<location><firstName>[Ann]</firstName><lastName>[Lee]</lastName>"
    "<street>[Main St 1]</street><city>[Berlin]</city><state>[BE]</state>"
    "<zip>[10115]</zip><country>[DE]</country><type>[home]</type></location>"
    "</userInfo></ns1:UpdateUserInfo></SOAP-ENV:Body></SOAP-ENV:Envelope>\r\n";

TEST_F(WireTest, SendsTheExactRequest) {
  Serve(Response(Status(0, S("ok"))));
  Call call;
  call.Run();
  ASSERT_EQ(call.result, 0) << call.text();
  ASSERT_EQ(server_->requests().size(), 1u);
  const std::string request = server_->requests()[0];
  // Splits at the first blank line. The head is compared byte for byte, with Content-Length taken
  // from the body that actually arrived.
  size_t head_end = request.find("\r\n\r\n") + 4;
  const std::string body = request.substr(head_end);
  EXPECT_EQ(request.substr(0, head_end),
            "POST /KelmUserServices/AccountMngt HTTP/1.1\r\n"
            "Host: 127.0.0.1:" + std::to_string(server_->port()) + "\r\n"
            "User-Agent: Mozilla/4.0 (compatible; MSIE 6.0; Win32)\r\n"
            "Content-Type: text/xml; charset=utf-8\r\n"
            "Content-Length: " + std::to_string(body.size()) + "\r\n"
            "Connection: close\r\n"
            "SOAPAction: \"urn:AccountMngtAction\"\r\n\r\n");
  std::string problems;
  EXPECT_EQ(Unscrambled(body, &problems), kExpectedBody);
  EXPECT_EQ(problems, "");
  // The trace's location value is read from here on, inside <location>.
  size_t location = body.find("<location>");
  ASSERT_NE(location, std::string::npos);

  // The trace shows the values exactly as they went out.
  const std::string expected_trace =
      "Password: " + ElementText(body, "password") + "   NewPassword: " +
      ElementText(body, "newPassword") + "   firstName: " + ElementText(body, "firstName") +
      "   lastName: " + ElementText(body, "lastName") + "   location: " +
      ElementText(body, "zip", location) + "   phone: " + ElementText(body, "number") +
      "   email: " + ElementText(body, "address") + "   ";
  // The text is the trace of the scrambled values exactly as sent, with the labels in this order,
  // followed at once by the outcome.
  EXPECT_EQ(call.text(), expected_trace + "UserInfoResponse.status=0 ,Description: ok");
}

TEST_F(WireTest, EmptyStringsStillTravelScrambled) {
  Serve(Response(Status(0, S("ok"))));
  Call call;
  call.Run(kEmptyRecord);
  ASSERT_EQ(call.result, 0) << call.text();
  std::string body = server_->requests().at(0);
  body = body.substr(body.find("\r\n\r\n") + 4);
  std::string problems;
  std::string want = kExpectedBody;
  // Every bracketed value becomes "[]". Each field, even an empty one, must therefore travel as a
  // salt-only hex run and not as an empty element, which Unscrambled would leave unbracketed.
  want = std::regex_replace(want, std::regex("\\[[^\\]]*\\]"), "[]");
  EXPECT_EQ(Unscrambled(body, &problems), want);
  EXPECT_EQ(problems, "");
}

// The trace is 103 characters plus twice the lengths of parameters 1 to 6
// and 12 (each value is the scrambled form: 2n + 2 characters).
TEST_F(WireTest, TraceLength) {
  Serve(Response(Status(0, S("ok"))));
  Record phone_and_zip_only = kEmptyRecord;
  phone_and_zip_only.zip = "12345";
  phone_and_zip_only.phone = "555";
  phone_and_zip_only.street = "not in the trace";  // nor city, state, ...
  phone_and_zip_only.city = "nor this";
  struct Case {
    Record record;
    size_t length;
  };
  // 103 is 89 label characters plus seven two-character salts. The default record's
  // 15+6+7+3+3+5+11 = 50 plain characters give 103+100 = 203, and phone_and_zip_only gives 103+2*8
  // = 119, with its street and city counting for nothing.
  const Case cases[] = {
      {kEmptyRecord, 103},
      {Record(), 103 + 2 * (15 + 6 + 7 + 3 + 3 + 5 + 11)},
      {phone_and_zip_only, 103 + 2 * (5 + 3)},
  };
  for (const Case& c : cases) {
    Call call;
    call.Run(c.record);
    ASSERT_EQ(call.result, 0);
    std::string text = call.text();
    // The outcome starts right after the trace, so its offset is the trace length.
    size_t outcome = text.find("UserInfoResponse.status=");
    ASSERT_NE(outcome, std::string::npos) << text;
    EXPECT_EQ(outcome, c.length) << text;
    EXPECT_EQ(text.compare(0, 10, "Password: "), 0) << text;
    // "location: " shows the postal code.
    size_t at = text.find("location: ") + 10;
    // The value after "location: " runs to the next space and must unscramble to the zip, not to
    // the street.
    std::string zip = text.substr(at, text.find(' ', at) - at);
    EXPECT_EQ(common::UnscrambleField(zip, common::kDefaultCodecKey), c.record.zip);
  }
}

TEST_F(WireTest, TrafficLogsMaskPasswords) {
  // A reply that echoes a record with passwords, as a service might.
  std::string reply = Response("<userInfo><firstName>" + S("Ann") + "</firstName><password>" +
                               S("old-pw") + "</password><newPassword>" + S("new-pw!") +
                               "</newPassword></userInfo>" + Status(0, S("ok")));
  Serve(reply);
  Call call;
  call.Run();
  ASSERT_EQ(call.result, 0);
  std::string request = server_->requests().at(0);
  std::string sent = testsupport::ReadFile("SENT.log");
  std::string received = testsupport::ReadFile("RECV.log");
  // Both logs mask both password elements, whether they went out or came back.
  for (const std::string* log : {&sent, &received}) {
    EXPECT_NE(log->find("<password>********</password>"), std::string::npos);
    EXPECT_NE(log->find("<newPassword>********</newPassword>"), std::string::npos);
  }
  // Neither scrambled password as sent may appear anywhere in SENT.log, and the echoed S("old-pw")
  // may not appear in RECV.log.
  EXPECT_EQ(sent.find(ElementText(request, "password")), std::string::npos);
  EXPECT_EQ(sent.find(ElementText(request, "newPassword")), std::string::npos);
  EXPECT_EQ(received.find(S("old-pw")), std::string::npos);
  // Everything else as it went: the first name, unmasked.
  EXPECT_NE(sent.find("<firstName>" + ElementText(request, "firstName") + "</firstName>"),
            std::string::npos);
  EXPECT_NE(received.find("<firstName>" + S("Ann") + "</firstName>"), std::string::npos);
}

// One row of kOutcomeCases: the canned reply and the expected result, status and outcome text;
// name becomes the test's suffix.
struct OutcomeCase {
  const char* name;
  std::string reply;
  int result;
  int status;  // -777: left alone
  const char* outcome;
};

// A 500 reply that carries a SOAP fault with the given faultcode.
std::string Fault(const std::string& code) {
  return HttpReply(Envelope("<SOAP-ENV:Fault><faultcode>" + code +
                            "</faultcode><faultstring>no</faultstring></SOAP-ENV:Fault>"),
                   "HTTP/1.1 500 Internal Server Error");
}

// As the table fixes them, Server and Receiver faults both give 2. An HTTP status with no SOAP
// becomes the result with no name after it, and parse errors give codes such as 3 or 6. A
// description needs its two-character salt: "" and "A" leave the status at -777, while "3C" sets
// status 5 with an empty description. The size bounds give -1 with the reason in parentheses.
const OutcomeCase kOutcomeCases[] = {
    {"negative_value", Response(Status(-3, S("password does not match"))), 0, -3,
     "UserInfoResponse.status=-3 ,Description: password does not match"},
    {"status_first",
     Response(Status(7, S("seven")) + "<userInfo><firstName>" + S("x") + "</firstName></userInfo>"),
     0, 7, "UserInfoResponse.status=7 ,Description: seven"},
    {"unknown_elements_and_other_prefix",
     HttpReply(Envelope("<a:UpdateUserInfoResponse xmlns:a=\"urn:AccountMngt\"><extra>1</extra>"
                        "<status><value>12</value><more><deep>x</deep></more><description>" +
                        S("twelve") + "</description></status></a:UpdateUserInfoResponse>")),
     0, 12, "UserInfoResponse.status=12 ,Description: twelve"},
    {"server_fault", Fault("SOAP-ENV:Server"), 2, -777, "SOAP problem: 2 : SOAP_SVR_FAULT"},
    {"receiver_fault", Fault("SOAP-ENV:Receiver"), 2, -777, "SOAP problem: 2 : SOAP_SVR_FAULT"},
    {"client_fault", Fault("SOAP-ENV:Client"), 1, -777, "SOAP problem: 1 : SOAP_CLI_FAULT"},
    {"must_understand", Fault("SOAP-ENV:MustUnderstand"), 8, -777,
     "SOAP problem: 8 : SOAP_MUSTUNDERSTAND"},
    {"version_mismatch", Fault("SOAP-ENV:VersionMismatch"), 29, -777,
     "SOAP problem: 29 : SOAP_VERSIONMISMATCH"},
    {"other_fault", Fault("SOAP-ENV:Whatever"), 12, -777, "SOAP problem: 12 : SOAP_FAULT"},
    {"http_404", "HTTP/1.1 404 Not Found\r\nContent-Length: 9\r\nConnection: close\r\n\r\nnot found",
     404, -777, "SOAP problem: 404 : "},
    // A compressed reply, never asked for, is not inflated: the runtime
    // refuses it while reading the head, and the call ends with the HTTP
    // status, as for other heads it cannot take.
    {"compressed_reply",
     "HTTP/1.1 200 OK\r\nContent-Type: text/xml\r\nContent-Encoding: gzip\r\n"
     "Content-Length: 4\r\nConnection: close\r\n\r\n\x1f\x8b\x08\x00",
     200, -777, "SOAP problem: 200 : "},
    // Sound behaviour where the reply lacks what the verdict needs.
    {"no_status", Response("<userInfo/>"), 0, -777, "UserInfoResponse: the reply holds no status"},
    {"empty_description", Response(Status(5, "")), 0, -777,
     "UserInfoResponse: the reply's status holds no description"},
    {"one_character_description", Response(Status(5, "A")), 0, -777,
     "UserInfoResponse: the reply's status holds no description"},
    {"salt_only_description", Response(Status(5, "3C")), 0, 5,
     "UserInfoResponse.status=5 ,Description: "},
    // Members by local name, whatever their prefix.
    {"prefixed_children",
     HttpReply(Envelope("<ns1:UpdateUserInfoResponse xmlns:st=\"urn:Status\"><st:status>"
                        "<st:value>7</st:value><st:description>" + S("seven") +
                        "</st:description></st:status></ns1:UpdateUserInfoResponse>")),
     0, 7, "UserInfoResponse.status=7 ,Description: seven"},
    {"status_in_status_namespace",
     Response("<ns2:status><value>7</value><ns2:description>" + S("seven") +
              "</ns2:description></ns2:status>"),
     0, 7, "UserInfoResponse.status=7 ,Description: seven"},
    {"prefixed_unknown_elements_skipped",
     Response("<x:extra xmlns:x=\"urn:Elsewhere\">1</x:extra><status><value>7</value>"
              "<x:more xmlns:x=\"urn:Elsewhere\"/><description>" + S("seven") +
              "</description></status>"),
     0, 7, "UserInfoResponse.status=7 ,Description: seven"},
    // A multi-reference value before or after its reference.
    {"value_after_the_response",
     HttpReply(Envelope("<ns1:UpdateUserInfoResponse><status href=\"#s1\"/>"
                        "</ns1:UpdateUserInfoResponse><ns2:Status id=\"s1\"><value>7</value>"
                        "<description>" + S("seven") + "</description></ns2:Status>")),
     0, 7, "UserInfoResponse.status=7 ,Description: seven"},
    {"value_before_the_response",
     HttpReply(Envelope("<ns2:Status id=\"s1\"><value>7</value><description>" + S("seven") +
                        "</description></ns2:Status><ns1:UpdateUserInfoResponse>"
                        "<status href=\"#s1\"/></ns1:UpdateUserInfoResponse>")),
     0, 7, "UserInfoResponse.status=7 ,Description: seven"},
    {"value_before_the_response_not_root",
     HttpReply(Envelope("<multiRef id=\"s1\" SOAP-ENC:root=\"0\" xsi:type=\"ns2:Status\">"
                        "<value>7</value><description>" + S("seven") + "</description></multiRef>"
                        "<ns1:UpdateUserInfoResponse><status href=\"#s1\"/>"
                        "</ns1:UpdateUserInfoResponse>")),
     0, 7, "UserInfoResponse.status=7 ,Description: seven"},
    {"value_inside_the_response_first",
     Response("<item id=\"s1\" xsi:type=\"ns2:Status\"><value>7</value><description>" +
              S("seven") + "</description></item><status href=\"#s1\"/>"),
     0, 7, "UserInfoResponse.status=7 ,Description: seven"},
    {"untyped_value_before_the_response",
     HttpReply(Envelope("<multiRef id=\"s1\"><value>7</value><description>" + S("seven") +
                        "</description></multiRef><ns1:UpdateUserInfoResponse>"
                        "<status href=\"#s1\"/></ns1:UpdateUserInfoResponse>")),
     0, 7, "UserInfoResponse.status=7 ,Description: seven"},
    {"untyped_value_inside_the_response_first",
     Response("<item id=\"s1\"><value>7</value><description>" + S("seven") +
              "</description></item><status href=\"#s1\"/>"),
     0, 7, "UserInfoResponse.status=7 ,Description: seven"},
    // 400 and 500 replies are read like 200 replies.
    {"http_400_with_a_response",
     HttpReply(Envelope("<ns1:UpdateUserInfoResponse>" + Status(7, S("seven")) +
                        "</ns1:UpdateUserInfoResponse>"),
               "HTTP/1.1 400 Bad Request"),
     0, 7, "UserInfoResponse.status=7 ,Description: seven"},
    {"http_500_with_a_response",
     HttpReply(Envelope("<ns1:UpdateUserInfoResponse>" + Status(7, S("seven")) +
                        "</ns1:UpdateUserInfoResponse>"),
               "HTTP/1.1 500 Internal Server Error"),
     0, 7, "UserInfoResponse.status=7 ,Description: seven"},
    // Only the response element of the operation is one.
    {"response_of_another_operation",
     HttpReply(Envelope("<ns1:GetUserInfoResponse>" + Status(7, S("seven")) +
                        "</ns1:GetUserInfoResponse>")),
     3, -777, "SOAP problem: 3 : SOAP_TAG_MISMATCH"},
    {"response_in_a_foreign_namespace",
     HttpReply(Envelope("<x:UpdateUserInfoResponse xmlns:x=\"urn:Elsewhere\">" +
                        Status(7, S("seven")) + "</x:UpdateUserInfoResponse>")),
     3, -777, "SOAP problem: 3 : SOAP_TAG_MISMATCH"},
    {"stray_element_before_the_response",
     HttpReply(Envelope("<stray>1</stray><ns1:UpdateUserInfoResponse>" + Status(7, S("seven")) +
                        "</ns1:UpdateUserInfoResponse>")),
     3, -777, "SOAP problem: 3 : SOAP_TAG_MISMATCH"},
    // Replies that are no SOAP end with the status of what the parser met.
    {"html_200", PlainReply("<html><body><h1>Maintenance</h1></body></html>"), 3, -777,
     "SOAP problem: 3 : SOAP_TAG_MISMATCH"},
    {"html_500", soap_wire::HtmlError(), 3, -777, "SOAP problem: 3 : SOAP_TAG_MISMATCH"},
    {"text_200", PlainReply("Service unavailable", "text/plain"), 6, -777,
     "SOAP problem: 6 : SOAP_NO_TAG"},
    {"empty_200", PlainReply("", "text/xml"), 16, -777, "SOAP problem: 16 : SOAP_NULL"},
    {"foreign_element_200", HttpReply("<?xml version=\"1.0\"?><result>ok</result>"), 3, -777,
     "SOAP problem: 3 : SOAP_TAG_MISMATCH"},
    {"empty_body_200", HttpReply(Envelope("")), 6, -777, "SOAP problem: 6 : SOAP_NO_TAG"},
    {"wrong_envelope_namespace_200",
     HttpReply("<E:Envelope xmlns:E=\"urn:not-soap\"><E:Body><ns1:UpdateUserInfoResponse "
               "xmlns:ns1=\"urn:AccountMngt\">" + Status(7, S("seven")) +
               "</ns1:UpdateUserInfoResponse></E:Body></E:Envelope>"),
     29, -777, "SOAP problem: 29 : SOAP_VERSIONMISMATCH"},
    {"header_line_of_4_MB",
     soap_wire::WithHeaderLine(Response(Status(7, S("seven"))),
                               "X-Padding: " + std::string(4 * 1024 * 1024, 'p')),
     -1, -777,
     "SOAP problem: -1 : SOAP_ERR (a line of the reply's HTTP head is longer than 8190 bytes)"},
    {"larger_than_the_default_bound",
     Response("<pad>" + std::string(2 * 1024 * 1024, 'x') + "</pad>" + Status(7, S("seven"))), -1,
     -777, "SOAP problem: -1 : SOAP_ERR (the reply is larger than 1048576 bytes)"},
};

// WireTest's canned server, with one OutcomeCase per test.
class OutcomeTest : public WireTest, public ::testing::WithParamInterface<OutcomeCase> {};

// Each row uses the default record at full capacity, and every outcome, failures included, must
// keep the buffer discipline.
TEST_P(OutcomeTest, ReportsTheOutcome) {
  Serve(GetParam().reply);
  Call call;
  call.Run();
  EXPECT_EQ(call.result, GetParam().result);
  EXPECT_EQ(call.status, GetParam().status);
  EXPECT_EQ(call.outcome(), GetParam().outcome) << call.text();
  call.ExpectBufferDiscipline();
}

// Test names come from each row's name, so they must be unique and use only letters, digits and
// underscores, as gtest requires.
INSTANTIATE_TEST_SUITE_P(Replies, OutcomeTest, ::testing::ValuesIn(kOutcomeCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The same reply, however it arrives, whether or not it holds prefixed
// elements the contract does not know, and whether its members carry
// prefixes too: the same outcome, and RECV.log holds it whole.
TEST_F(WireTest, ReadsTheReplyHoweverItArrives) {
  // An unknown element from a foreign namespace, placed inside status between value and
  // description.
  const std::string more = "<x:more xmlns:x=\"urn:Elsewhere\"/>";
  // The second lambda wraps each body into a full reply, and the third runs the call and checks
  // it, once for each way ForEachDelivery sends the reply.
  ForEachDelivery(
      {{"plain",
        "<ns1:UpdateUserInfoResponse>" + Status(7, S("seven")) + "</ns1:UpdateUserInfoResponse>"},
       {"unknown_prefixed_elements",
        "<ns1:UpdateUserInfoResponse><x:extra xmlns:x=\"urn:Elsewhere\">1</x:extra><status>"
        "<value>7</value>" + more + "<description>" + S("seven") +
            "</description></status></ns1:UpdateUserInfoResponse>"},
       {"prefixed_members_and_unknown_prefixed_elements",
        "<ns1:UpdateUserInfoResponse xmlns:st=\"urn:Status\"><x:extra xmlns:x=\"urn:Elsewhere\">"
        "1</x:extra><st:status><st:value>7</st:value>" + more + "<st:description>" + S("seven") +
            "</st:description></st:status></ns1:UpdateUserInfoResponse>"}},
      [](const std::string& body) { return HttpReply(Envelope(body)); },
      [] {
        Call call;
        call.Run();
        EXPECT_EQ(call.result, 0);
        EXPECT_EQ(call.status, 7);
        EXPECT_EQ(call.outcome(), "UserInfoResponse.status=7 ,Description: seven") << call.text();
      });
}

TEST_F(WireTest, RefusedConnection) {
  // Overwrites the fixture's settings with an address nobody answers, so the connection is
  // refused: result 20 and the status untouched.
  uint16_t port = testsupport::FreePort();  // nothing listens there
  testsupport::WriteFile("WebServices.ini", "[AccountServices]\naddress=http://127.0.0.1:" +
                                                std::to_string(port) + kPath + "\n");
  Call call;
  call.Run();
  EXPECT_EQ(call.result, 20);
  EXPECT_EQ(call.status, -777);
  EXPECT_EQ(call.outcome(), "SOAP problem: 20 : SOAP_TCP_ERROR");
}

// No address, or an empty one: the compiled-in endpoint, whose host does
// not resolve, so the call ends as a failed connection.
TEST_F(WireTest, DefaultEndpoint) {
  // An empty file and an empty address must both fall back to the compiled-in endpoint.
  for (const char* settings : {"", "[AccountServices]\naddress=\n"}) {
    SCOPED_TRACE(settings);
    testsupport::WriteFile("WebServices.ini", settings);
    // Removed in each round, so the search below sees only this call's trace.
    std::remove("TEST.log");
    Call call;
    call.Run();
    EXPECT_EQ(call.result, 20);
    EXPECT_EQ(call.outcome(), "SOAP problem: 20 : SOAP_TCP_ERROR");
    EXPECT_NE(testsupport::UnixLineEnds(testsupport::ReadFile("TEST.log"))
                  .find("calling http://accounts.invalid:80/KelmUserServices/AccountMngt\n"),
              std::string::npos);
  }
}

// The one slow test: a service that takes the request and never answers.
TEST_F(WireTest, ServiceThatNeverAnswersTimesOut) {
  // An empty reply: the request arrives but nothing comes back, so only the receive time-out ends
  // the call.
  Serve("");
  auto start = std::chrono::steady_clock::now();
  Call call;
  call.Run();
  double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  // The runtime's generic error, with no reason added, unlike the total-time and size limits.
  EXPECT_EQ(call.result, -1);
  EXPECT_EQ(call.status, -777);
  EXPECT_EQ(call.outcome(), "SOAP problem: -1 : SOAP_ERR");
  EXPECT_EQ(server_->requests().size(), 1u) << "the request went out whole";
  // The receive time-out is 30 s; without one the call would hang.
  EXPECT_GE(seconds, 29.0);
  // The upper bound keeps a hang, or a much longer wait, from passing.
  EXPECT_LT(seconds, 60.0);
}

TEST_F(WireTest, Capacity) {
  Serve(Response(Status(0, S("ok"))));
  Call full;
  full.Run();
  // The uncut text, against which the cut ones are measured.
  const std::string whole = full.text();
  ASSERT_GT(whole.size(), 100u);

  // Capacities around the ten held-back bytes, plus one that cuts inside the trace.
  for (int capacity : {0, 1, 10, 11, 12, 50}) {
    SCOPED_TRACE(capacity);
    Call call;
    call.Run(Record(), capacity);
    EXPECT_EQ(call.result, 0);
    EXPECT_EQ(call.status, 0) << "the outcome is told even when the text is cut";
    // Ten bytes of the capacity are held back: 0, 1 and 10 give no text, 11 gives one character
    // and 50 gives 40.
    std::string expected = capacity > 10 ? whole.substr(0, capacity - 10) : "";
    // The salt may change between calls; compare the labels and the length.
    EXPECT_EQ(call.text().size(), expected.size());
    // The first ten characters are the label "Password: " or a prefix of it, the same on every
    // call.
    EXPECT_EQ(call.text().substr(0, 10), expected.substr(0, 10));
    call.ExpectBufferDiscipline();
  }
  Call eleven;
  eleven.Run(Record(), 11);
  // A capacity of 11 leaves just the first letter of the trace.
  EXPECT_EQ(eleven.text(), "P");
}

// A service that trickles its reply: each read is quick, so only the
// call's total time ends it.
TEST_F(WireTest, TheCallHasATotalTime) {
  // Limits the whole call to one second.
  settings_ = "maxCallSeconds=1\n";
  ServeConnections([](testsupport::Connection& c) {
    soap_wire::StreamReply(c, std::string(kEnvelopeOpen), " ", 600, 50);
  });
  Call call;
  call.Run();
  EXPECT_NE(call.result, 0);
  EXPECT_EQ(call.status, -777);
  // Status 16 with this reason shows that the total time, not a read time-out, ended the call.
  EXPECT_EQ(call.outcome(), "SOAP problem: 16 : SOAP_NULL (the call took longer than 1 s)");
  // Caps what RECV.log may hold after the call is cut.
  EXPECT_LE(testsupport::ReadFile("RECV.log").size(), 600u + 200u);
}

}  // namespace
