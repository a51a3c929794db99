// GetFile of a large file from a local nginx, beside `curl -s -o` of the same
// URL in the same run: throughput, CPU time and peak resident memory of each,
// and their ratios.
//
//   get_file_bench [work-folder [size-in-MiB]]      (default: a temp folder, 1024)
//
// Each download runs in a process of its own so that its peak RSS is its own:
// curl, or get_file_host, a C program that loads FetchKit and calls GetFile.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "testsupport/testsupport.h"

namespace {

struct Run {
  bool ok = false;
  double seconds = 0;
  double cpu_seconds = 0;  // user and system time of the process
  double peak_rss_mib = 0;
};

double Seconds(const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; }

// Runs argv to its end; its wall time, CPU time and peak resident memory.
Run Measure(const std::vector<std::string>& argv) {
  Run run;
  auto start = std::chrono::steady_clock::now();
  pid_t pid = fork();
  if (pid == 0) {
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    execvp(args[0], args.data());
    _exit(127);
  }
  if (pid < 0) return run;
  int status = 0;
  rusage usage{};
  if (wait4(pid, &status, 0, &usage) != pid) return run;
  run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  run.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  run.cpu_seconds = Seconds(usage.ru_utime) + Seconds(usage.ru_stime);
  run.peak_rss_mib = usage.ru_maxrss / 1024.0;  // ru_maxrss is in KiB
  return run;
}

template <typename Field>
double Median(const std::vector<Run>& runs, Field field) {
  std::vector<double> values;
  for (const Run& run : runs) values.push_back(run.*field);
  std::sort(values.begin(), values.end());
  size_t middle = values.size() / 2;
  return values.size() % 2 == 1 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

off_t SizeOf(const std::string& path) {
  struct stat info {};
  return stat(path.c_str(), &info) == 0 ? info.st_size : -1;
}

}  // namespace

int main(int argc, char** argv) {
  std::unique_ptr<testsupport::TempDir> own_dir;
  std::string dir;
  if (argc > 1 && argv[1][0] != '\0') {
    dir = argv[1];
  } else {
    own_dir = std::make_unique<testsupport::TempDir>();
    dir = own_dir->path();
  }
  long size_mib = argc > 2 ? std::atol(argv[2]) : 1024;
  off_t size = static_cast<off_t>(size_mib) * 1024 * 1024;

  // The file served: its pages are written once, so nginx reads it from the
  // page cache and is not what limits the rate.
  std::string www = dir + "/www";
  mkdir(www.c_str(), 0755);
  std::string data = www + "/data.bin";
  {
    int fd = open(data.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    std::vector<char> block(1 << 20);
    for (size_t i = 0; i < block.size(); ++i) block[i] = static_cast<char>(i * 131 + i / 977);
    for (long i = 0; i < size_mib; ++i) {
      if (write(fd, block.data(), block.size()) != static_cast<ssize_t>(block.size())) {
        std::fprintf(stderr, "cannot write %s\n", data.c_str());
        return 1;
      }
    }
    close(fd);
  }

  uint16_t port = testsupport::FreePort();
  std::string config = dir + "/nginx.conf";
  testsupport::WriteFile(
      config, "daemon off;\nmaster_process off;\nworker_processes 1;\npid " + dir +
                  "/nginx.pid;\nerror_log " + dir + "/nginx-error.log error;\n"
                  "events { worker_connections 64; }\n"
                  "http {\n  access_log off;\n  sendfile on;\n  tcp_nopush on;\n"
                  "  client_body_temp_path " + dir + "/client_temp;\n"
                  "  proxy_temp_path " + dir + "/proxy_temp;\n"
                  "  fastcgi_temp_path " + dir + "/fastcgi_temp;\n"
                  "  uwsgi_temp_path " + dir + "/uwsgi_temp;\n"
                  "  scgi_temp_path " + dir + "/scgi_temp;\n"
                  "  server {\n    listen 127.0.0.1:" + std::to_string(port) + ";\n"
                  "    root " + www + ";\n  }\n}\n");
  testsupport::ChildProcess nginx({"nginx", "-p", dir, "-e", dir + "/nginx-error.log", "-c", config});
  if (!testsupport::WaitForPort(port)) {
    std::fprintf(stderr, "nginx did not start; see %s/nginx-error.log\n", dir.c_str());
    return 1;
  }
  std::string url = "http://127.0.0.1:" + std::to_string(port) + "/data.bin";
  std::string out = dir + "/out.bin";

  // Alternating rounds (which side goes first alternates too), and the
  // median of each side counts: the loopback transfer shares two cores with
  // the server, and the first touch of fresh page-cache pages costs a varying
  // amount, so single rounds vary a lot.
  const int kRounds = 7;
  std::vector<Run> curl_runs, get_file_runs;
  for (int round = 0; round < kRounds; ++round) {
    Run curl, get_file;
    bool curl_whole = false, get_file_whole = false;
    for (int turn = 0; turn < 2; ++turn) {
      if ((turn == 0) == (round % 2 == 0)) {
        curl = Measure({"curl", "-s", "-o", out, url});
        curl_whole = SizeOf(out) == size;
      } else {
        get_file = Measure({GET_FILE_HOST, url, out});
        get_file_whole = SizeOf(out) == size;
      }
      unlink(out.c_str());
    }
    if (!curl.ok || !curl_whole || !get_file.ok || !get_file_whole) {
      std::fprintf(stderr, "a download failed: curl %d/%d, GetFile %d/%d\n", curl.ok, curl_whole,
                   get_file.ok, get_file_whole);
      unlink(data.c_str());
      return 1;
    }
    std::fprintf(stderr,
                 "round %d: curl %.2f s (cpu %.2f s, %.1f MiB), GetFile %.2f s (cpu %.2f s, %.1f MiB)\n",
                 round + 1, curl.seconds, curl.cpu_seconds, curl.peak_rss_mib, get_file.seconds,
                 get_file.cpu_seconds, get_file.peak_rss_mib);
    curl_runs.push_back(curl);
    get_file_runs.push_back(get_file);
  }
  unlink(data.c_str());

  double mib = static_cast<double>(size_mib);
  double get_file_rate = mib / Median(get_file_runs, &Run::seconds);
  double curl_rate = mib / Median(curl_runs, &Run::seconds);
  double peak_rss = 0, curl_peak_rss = 0;
  for (const Run& run : get_file_runs) peak_rss = std::max(peak_rss, run.peak_rss_mib);
  for (const Run& run : curl_runs) curl_peak_rss = std::max(curl_peak_rss, run.peak_rss_mib);
  double cpu = Median(get_file_runs, &Run::cpu_seconds);
  double curl_cpu = Median(curl_runs, &Run::cpu_seconds);
  std::printf("size_mib=%ld\n", size_mib);
  std::printf("rounds=%d\n", kRounds);
  std::printf("get_file_mib_per_second=%.0f\n", get_file_rate);
  std::printf("curl_mib_per_second=%.0f\n", curl_rate);
  std::printf("throughput_ratio=%.2f\n", get_file_rate / curl_rate);
  // Per GiB, so that the figure does not depend on the size downloaded.
  std::printf("get_file_cpu_seconds_per_gib=%.3f\n", cpu * 1024 / mib);
  std::printf("curl_cpu_seconds_per_gib=%.3f\n", curl_cpu * 1024 / mib);
  std::printf("cpu_ratio=%.2f\n", cpu / curl_cpu);
  // The largest of the rounds on each side.
  std::printf("get_file_peak_rss_mib=%.1f\n", peak_rss);
  std::printf("curl_peak_rss_mib=%.1f\n", curl_peak_rss);
  std::printf("peak_rss_ratio=%.2f\n", peak_rss / curl_peak_rss);
  return 0;
}
