// Round trips per second of GetSubscriptionInfo against the stand-in
// subscription service on loopback, beside the same request posted by curl
// to the same service in the same run. Target: at least 0.8 of curl's rate.
//
//   plan_agent_bench [requests per round, default 500]
//
// Both sides open one connection per request (the service closes each one).
// curl runs as one process for all the requests of a round, so its start-up
// is spread over them. Rounds alternate between the two and the median rate
// of each side is reported, as lines "name=value".
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "plan_agent/plan_agent.h"
#include "bench/subscription_call.h"
#include "testsupport/testsupport.h"

namespace {

constexpr int kRounds = 9;
using bench::kEmail;
using bench::kKey;
using bench::kPassword;

void PointSettingsAt(const std::string& url) {
  testsupport::WriteFile("WebServices.ini", "[SubscriptionServices]\naddress=" + url + "\n");
}

double Seconds(std::chrono::steady_clock::time_point since) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

// User + system CPU seconds of this process (RUSAGE_SELF) or of its
// waited-for children (RUSAGE_CHILDREN: the curl runs).
double CpuSeconds(int who) {
  rusage usage{};
  getrusage(who, &usage);
  return usage.ru_utime.tv_sec + usage.ru_stime.tv_sec +
         (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  int requests = argc > 1 ? std::atoi(argv[1]) : 500;
  if (requests < 1) requests = 500;
  testsupport::TempDir dir;
  testsupport::ScopedChdir in(dir.path());

  // The exact request PlanAgent sends, caught by a recording server.
  std::string request;
  {
    std::vector<std::string> seen;
    testsupport::LoopbackServer server([&seen](testsupport::Connection& c) {
      seen.push_back(c.ReadHttpRequest());
      c.Write("HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
    });
    PointSettingsAt(server.url("/KelmUserServices/SubscriptionMngt"));
    bench::ReadSubscription();
    if (seen.empty()) {
      std::fprintf(stderr, "could not catch the request\n");
      return 1;
    }
    request = seen[0];
  }
  std::string body = request.substr(request.find("\r\n\r\n") + 4);
  testsupport::WriteFile("body.xml", body);

  uint16_t port = testsupport::FreePort();
  testsupport::ChildProcess service(
      {SUBSCRIPTION_SERVICE, "--port", std::to_string(port), "--host", "127.0.0.1"});
  if (!testsupport::WaitForPort(port)) {
    std::fprintf(stderr, "the service did not start\n");
    return 1;
  }
  std::string url = "http://127.0.0.1:" + std::to_string(port) + "/KelmUserServices/SubscriptionMngt";
  PointSettingsAt(url);

  // The subscription both sides read.
  char expiration[64] = "", description[128] = "", message[512] = "";
  int id = 0, type = 0, status = 0;
  UpdateSubscriptionInfo(kEmail, kPassword, kKey, "PalmOS", 12, "DEV-1", &id, expiration,
                         sizeof expiration, &type, description, sizeof description, &status,
                         message, sizeof message);
  if (status != 22 || bench::ReadSubscription() != 22) {
    std::fprintf(stderr, "the service did not store the subscription: %s\n", message);
    return 1;
  }

  // curl: the same body and headers, once per URL of a config file.
  std::string config;
  for (int i = 0; i < requests; ++i) config += "url = \"" + url + "\"\noutput = \"/dev/null\"\n";
  testsupport::WriteFile("curl.cfg", config);
  const std::string curl =
      "curl --silent --show-error --fail --data-binary @body.xml"
      " -H 'Content-Type: text/xml; charset=utf-8'"
      " -H 'User-Agent: Mozilla/4.0 (compatible; MSIE 6.0; Win32)'"
      " -H 'SOAPAction: \"urn:SubscriptionMngtAction\"' -H 'Expect:'";
  // The request curl sends is answered like ours.
  if (std::system((curl + " " + url + " | grep -q '<value>22</value>'").c_str()) != 0) {
    std::fprintf(stderr, "curl's request was not answered with status 22\n");
    return 1;
  }

  double our_cpu = 0, curl_cpu = 0;
  auto run_ours = [&]() {
    double cpu = CpuSeconds(RUSAGE_SELF);
    auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < requests; ++i) {
      if (bench::ReadSubscription() != 22) return -1.0;
    }
    double rate = requests / Seconds(start);
    our_cpu += CpuSeconds(RUSAGE_SELF) - cpu;
    return rate;
  };
  auto run_curl = [&]() {
    double cpu = CpuSeconds(RUSAGE_CHILDREN);
    auto start = std::chrono::steady_clock::now();
    if (std::system((curl + " --config curl.cfg").c_str()) != 0) return -1.0;
    double rate = requests / Seconds(start);
    curl_cpu += CpuSeconds(RUSAGE_CHILDREN) - cpu;
    return rate;
  };
  // Which side goes first alternates, so that a change in machine load
  // during the run weighs on both alike.
  std::vector<double> ours, peers;
  for (int round = 0; round < kRounds; ++round) {
    double a, b;
    if (round % 2 == 0) {
      a = run_ours();
      b = run_curl();
    } else {
      b = run_curl();
      a = run_ours();
    }
    if (a < 0 || b < 0) {
      std::fprintf(stderr, a < 0 ? "GetSubscriptionInfo failed\n" : "curl failed\n");
      return 1;
    }
    ours.push_back(a);
    peers.push_back(b);
  }
  for (int round = 0; round < kRounds; ++round) {
    std::printf("round_%d=%.0f/%.0f\n", round + 1, ours[round], peers[round]);
  }
  double our_rate = Median(ours);
  double curl_rate = Median(peers);
  std::printf("requests_per_round=%d\nrounds=%d\n", requests, kRounds);
  std::printf("plan_agent_round_trips_per_second=%.0f\n", our_rate);
  std::printf("curl_round_trips_per_second=%.0f\n", curl_rate);
  std::printf("ratio=%.2f\n", our_rate / curl_rate);
  // Client-side CPU per request, which machine load disturbs less than rates.
  std::printf("plan_agent_cpu_us_per_request=%.1f\n", 1e6 * our_cpu / (kRounds * requests));
  std::printf("curl_cpu_us_per_request=%.1f\n", 1e6 * curl_cpu / (kRounds * requests));
  return 0;
}
