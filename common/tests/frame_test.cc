// The frame's status texts, runtime status translation, endpoint lookup and
// the password mask of the traffic logs, and the lines of the trace log.
#include <cstdio>
#include <cstring>
#include <sstream>
#include <string>

#include "common/endpoint.h"
#include "common/password_mask.h"
#include "common/runtime_settings.h"
#include "common/service_proxy.h"
#include "common/status_text.h"
#include "gtest/gtest.h"
#include "stdsoap2.h"
#include "testsupport/testsupport.h"

namespace common {
namespace {

// One case for AppendStatusText: the text already in the string, the status to append, and the
// whole expected text. The number, " : " and the status's name are appended, and the name is left
// empty for an unknown status. For example, "x" with 35 gives "x35 : SOAP_LENGTH", while 99 gives
// "99 : ".
struct TextCase {
  const char* before;
  int status;
  const char* after;
};

const TextCase kTextCases[] = {
    {"", 0, "0 : SOAP_OK"},
    {"", -1, "-1 : SOAP_ERR"},
    {"", 99, "99 : "},
    {"SOAP problem: ", 12, "SOAP problem: 12 : SOAP_FAULT"},
    {"SOAP problem: ", 20, "SOAP problem: 20 : SOAP_TCP_ERROR"},
    {"x", 35, "x35 : SOAP_LENGTH"},
    {"", 36, "36 : "},
    {"", -2, "-2 : "},
    {"SOAP problem: ", 404, "SOAP problem: 404 : "},
};

// Each case starts a fresh string from `before`. The call must return 0 and leave exactly `after`
// behind.
TEST(StatusText, AppendsNumberAndName) {
  for (const TextCase& c : kTextCases) {
    std::string text = c.before;
    EXPECT_EQ(AppendStatusText(text, c.status), 0);
    EXPECT_EQ(text, c.after);
  }
}

// Walks the translation table: every status macro of the linked runtime is
// in it, maps to a named status, and keeps its name where the name survived.
TEST(StatusText, TranslationTableCoversTheRuntime) {
  size_t count = 0;
  // RuntimeStatusTable reports the number of entries through `count`. The loops below index only
  // below it.
  const RuntimeStatus* table = RuntimeStatusTable(&count);
  for (size_t i = 0; i < count; ++i) {
    const RuntimeStatus& entry = table[i];
    SCOPED_TRACE(entry.runtime_name);
    EXPECT_EQ(TranslateRuntimeStatus(entry.runtime), entry.status);
    ASSERT_NE(StatusName(entry.status), nullptr);
    // Compares each entry with every earlier one, so a runtime value listed twice fails at its
    // later copy.
    for (size_t j = 0; j < i; ++j) EXPECT_NE(table[j].runtime, entry.runtime) << "listed twice";
  }
  // Runtime statuses are -1, 0 .. SOAP_END_TAG and SOAP_ERR; none is left out.
  for (int runtime = -1; runtime <= SOAP_ERR; ++runtime) {
    // Values between SOAP_END_TAG and SOAP_ERR are skipped. Only -1 through SOAP_END_TAG, plus
    // SOAP_ERR itself, must be in the table.
    if (runtime > SOAP_END_TAG && runtime < SOAP_ERR) continue;
    bool listed = false;
    for (size_t i = 0; i < count; ++i) listed = listed || table[i].runtime == runtime;
    EXPECT_TRUE(listed) << "runtime status " << runtime << " is not translated";
  }
  // Each of the 37 names is reached from the runtime macro of that name, or
  // from the one that replaced it.
  for (int status = -1; status <= 35; ++status) {
    // Two renamed statuses are searched for under the macro that replaced them. For example, the
    // status named SOAP_TAG_END must come from the entry whose runtime_name is SOAP_END_TAG.
    std::string name = StatusName(status);
    if (name == "SOAP_TAG_END") name = "SOAP_END_TAG";
    if (name == "SOAP_MULTI_ID") name = "SOAP_DUPLICATE_ID";
    bool found = false;
    for (size_t i = 0; i < count; ++i) {
      found = found || (name == table[i].runtime_name && table[i].status == status);
    }
    EXPECT_TRUE(found) << name << " is not reached by its runtime macro";
  }
  // The numbers that moved most, as the exports must report them.
  EXPECT_EQ(TranslateRuntimeStatus(SOAP_EOM), 15);
  // Agrees with the status text case above, where 20 is named SOAP_TCP_ERROR.
  EXPECT_EQ(TranslateRuntimeStatus(SOAP_TCP_ERROR), 20);
  EXPECT_EQ(TranslateRuntimeStatus(SOAP_VERSIONMISMATCH), 29);
  // HTTP status codes pass unchanged.
  for (int http : {100, 202, 302, 404, 500, 503}) EXPECT_EQ(TranslateRuntimeStatus(http), http);
}

// One endpoint lookup: a case name, the WebServices.ini text to write, and the expected address.
// Two cases with a null `ini` get their file written by name in the loop instead.
struct EndpointCase {
  const char* name;
  const char* ini;  // null: no file
  std::string expected;
};

// The address LookupEndpoint must give back whenever the file, section, key or value is missing.
// k300 is a value too long for the endpoint buffer.
const std::string kDefault = "http://subscriptions.invalid:80/KelmUserServices/SubscriptionMngt";
const std::string k300(300, 'u');

const EndpointCase kEndpointCases[] = {
    {"no_file", nullptr, kDefault},
    {"no_key", "[SubscriptionServices]\nother=1\n", kDefault},
    {"empty_value", "[SubscriptionServices]\naddress=\n", kDefault},
    {"configured", "[subscriptionservices]\n Address = http://127.0.0.1:8080/x \n",
     "http://127.0.0.1:8080/x"},
    {"other_section_only", "[AccountServices]\naddress=http://a/\n", kDefault},
    {"long_value_cut_to_255", nullptr, std::string(255, 'u')},
    {"quoted", "[SubscriptionServices]\naddress=\"http://q/\"\n", "http://q/"},
    {"quote_on_one_side_kept", "[SubscriptionServices]\naddress='http://q/\n", "'http://q/"},
    {"first_of_two_lines", "[SubscriptionServices]\nADDRESS=http://1/\naddress=http://2/\n",
     "http://1/"},
    {"not_a_prefix_of_the_key", "[SubscriptionServices]\naddresses=http://s/\n", kDefault},
    {"commented_out", "[SubscriptionServices]\n;address=http://c/\n", kDefault},
    // More than one reading of the section takes: read by key then.
    {"after_a_long_section", nullptr, "http://after/"},
};

TEST(Endpoint, LooksUpAddressWithDefault) {
  for (const EndpointCase& c : kEndpointCases) {
    // Each case gets its own scratch folder as the current directory, so one case's
    // WebServices.ini never reaches the next.
    testsupport::TempDir dir;
    testsupport::ScopedChdir in(dir.path());
    if (c.ini) testsupport::WriteFile("WebServices.ini", c.ini);
    if (std::string(c.name) == "long_value_cut_to_255") {
      testsupport::WriteFile("WebServices.ini", "[SubscriptionServices]\naddress=" + k300 + "\n");
    }
    if (std::string(c.name) == "after_a_long_section") {
      std::string lines = "[SubscriptionServices]\n";
      // About 300 bytes per line over 100 lines put the address key some 30 KB into the section.
      for (int i = 0; i < 100; ++i) lines += "note" + std::to_string(i) + "=" + k300 + "\n";
      testsupport::WriteFile("WebServices.ini", lines + "address=http://after/\n");
    }
    char endpoint[kEndpointSize];
    // Filling the buffer with '#' means bytes the lookup left unwritten show up in the comparison
    // instead of passing as zeros.
    std::memset(endpoint, '#', sizeof endpoint);
    LookupEndpoint(SettingsSection("SubscriptionServices"), kDefault.c_str(), endpoint);
    EXPECT_EQ(std::string(endpoint), c.expected) << c.name;
  }
}

struct MaskCase {
  const char* name;
  const char* in;
  const char* out;
};

// Only the text of password, userPassword and newPassword elements, prefixed or not, becomes eight
// asterisks, whatever its length. Tags, attributes (even a quoted '>'), empty elements, similar
// names and HTTP heads are kept.
const MaskCase kMaskCases[] = {
    {"user_password", "<a><userPassword>0A1B</userPassword><b>x</b></a>",
     "<a><userPassword>********</userPassword><b>x</b></a>"},
    {"password_and_new", "<password>AA</password><newPassword>BB</newPassword>",
     "<password>********</password><newPassword>********</newPassword>"},
    {"prefixed_with_attributes", "<ns1:password xsi:type=\"xsd:string\" a='>'>AA</ns1:password>",
     "<ns1:password xsi:type=\"xsd:string\" a='>'>********</ns1:password>"},
    {"empty_element", "<userPassword></userPassword><userPassword/>x",
     "<userPassword></userPassword><userPassword/>x"},
    {"similar_names_untouched", "<passwords>a</passwords><userPasswordHint>b</userPasswordHint>",
     "<passwords>a</passwords><userPasswordHint>b</userPasswordHint>"},
    {"text_after_end_tag_kept", "<ns1:password>AA</ns1:password>tail",
     "<ns1:password>********</ns1:password>tail"},
    {"http_head_untouched", "POST / HTTP/1.1\r\nHost: h\r\n\r\n<userEmail>E</userEmail>",
     "POST / HTTP/1.1\r\nHost: h\r\n\r\n<userEmail>E</userEmail>"},
};

TEST(PasswordMask, HidesPasswordTextInAnyChunking) {
  for (const MaskCase& c : kMaskCases) {
    std::string whole;
    // The first pass filters the whole input in one call. The second feeds one byte per call to a
    // single mask, so the mask must carry a half-read tag across calls.
    PasswordMask{}.Filter(c.in, std::strlen(c.in), &whole);
    EXPECT_EQ(whole, c.out) << c.name;
    std::string bytewise;
    PasswordMask mask;
    for (const char* p = c.in; *p; ++p) mask.Filter(p, 1, &bytewise);
    EXPECT_EQ(bytewise, c.out) << c.name << " fed byte by byte";
  }
}

// A proxy whose runtime could not make a context.
class ContextlessProxy : public ServiceProxy {
 public:
  // A null runtime context, so Call has to give up before it runs the stub.
  ContextlessProxy() : ServiceProxy("http://127.0.0.1:1/", static_cast<struct soap*>(nullptr)) {}
  int Operation(bool* stub_ran) {
    return Call("Operation", [stub_ran](struct soap*) {
      *stub_ran = true;
      return SOAP_OK;
    });
  }
};

TEST(ServiceProxy, WithoutContextReturnsEomAndSendsNothing) {
  ContextlessProxy proxy;
  bool stub_ran = false;
  // 15 is what TranslateRuntimeStatus gives for SOAP_EOM, as checked above.
  EXPECT_EQ(proxy.Operation(&stub_ran), 15);
  EXPECT_FALSE(stub_ran);
}

// Each trace line is the time stamp, the text and a line end, however long
// the text.
TEST(Trace, WritesEachLineWhole) {
  testsupport::TempDir dir;
  testsupport::ScopedChdir in(dir.path());
  // Trace writes TEST.log in the current directory, so the test runs in a scratch folder. The
  // context gets the client settings before any line is traced.
  struct soap* context = soap_new();
  ASSERT_NE(context, nullptr);
  ASSERT_EQ(ApplyRuntimeSettings(context, ClientSettings()), SOAP_OK);
  // Lengths around 255 and one far longer. Each text gets a '|' after it, so a cut or split line
  // shows as a wrong size.
  const size_t kLengths[] = {0, 1, 254, 255, 256, 257, 5000};
  for (size_t n : kLengths) Trace(context, "%s|", std::string(n, 'x').c_str());
  soap_free(context);
  // Line ends are made Unix-style, since TEST.log takes the platform's line ends.
  std::istringstream lines(testsupport::UnixLineEnds(testsupport::ReadFile("TEST.log")));
  // Only the sample stamp's length of 20 matters. For n = 254 the line must hold 20 + 254 + 1 =
  // 275 characters, with '-' after the four-digit year and a space as the stamp's last character.
  const size_t kStamp = std::strlen("2026-01-31 23:59:59 ");
  for (size_t n : kLengths) {
    std::string line;
    ASSERT_TRUE(std::getline(lines, line)) << n;
    ASSERT_EQ(line.size(), kStamp + n + 1) << n;
    EXPECT_EQ(line.substr(kStamp), std::string(n, 'x') + "|");
    EXPECT_EQ(line[4], '-');
    EXPECT_EQ(line[kStamp - 1], ' ');
  }
  // Seven calls must give exactly seven lines and nothing after them.
  EXPECT_EQ(lines.peek(), EOF);
}

}  // namespace
}  // namespace common
