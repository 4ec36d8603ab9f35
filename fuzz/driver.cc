// main() of every fuzz target. g++ has no libFuzzer, so this is a small one of our own:
//
//   fuzz_X FILE|DIR...                       runs each input once (the corpus replay)
//   fuzz_X -seconds=N [-dict=F] [-out=D] DIR...
//                                            mutates the inputs for N seconds, keeping
//                                            every input that reaches new code
//
// Coverage comes from g++'s -fsanitize-coverage=trace-pc,trace-cmp on the engine and the
// targets (QUORVIN_FUZZ_COVERAGE): every basic block reports its address, which is hashed
// with the previous one into an edge map as in AFL, and comparisons against constants
// feed a table of values that mutations splice in. Without that instrumentation the
// mutation loop still runs, only blind. A sanitizer report, an abort or an input that runs
// longer than the time limit saves the input under the output folder and ends the run.

#include <sanitizer/common_interface_defs.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <unistd.h>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace {

constexpr size_t kMapSize = size_t{1} << 16;
uint8_t g_hits[kMapSize];
thread_local uintptr_t g_prev_block;

constexpr size_t kCmpSlots = 512;
uint64_t g_cmp_values[kCmpSlots];
uint8_t g_cmp_widths[kCmpSlots];

void note_constant(uint64_t value, uint8_t width) {
  if (value < 2 || value == ~uint64_t{0}) return;
  const size_t slot = (value * 0x9E3779B97F4A7C15ull) >> 55;  // 512 slots
  g_cmp_values[slot] = value;
  g_cmp_widths[slot] = width;
}

// Where a crash report or a time-out saves the input that caused it.
std::string g_out_dir;
const uint8_t* g_current = nullptr;
size_t g_current_size = 0;
unsigned g_timeout_seconds = 20;

void save_current(const char* prefix) {
  if (g_current == nullptr || g_out_dir.empty()) return;
  // Also called from a signal handler: plain system calls only.
  char path[4096];
  std::snprintf(path, sizeof path, "%s/%s-%d", g_out_dir.c_str(), prefix, static_cast<int>(::getpid()));
  const int fd = ::open(path, O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd < 0) return;
  size_t done = 0;
  while (done < g_current_size) {
    const ssize_t n = ::write(fd, g_current + done, g_current_size - done);
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
  ::close(fd);
  const char note[] = "\nfuzz driver: the input was saved as ";
  (void)!::write(2, note, sizeof note - 1);
  (void)!::write(2, path, std::strlen(path));
  (void)!::write(2, "\n", 1);
}

void on_death() { save_current("crash"); }

void on_alarm(int) {
  const char note[] = "\nfuzz driver: an input ran past the time limit\n";
  (void)!::write(2, note, sizeof note - 1);
  save_current("timeout");
  ::_exit(70);
}

std::vector<uint8_t> read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

std::vector<std::filesystem::path> input_files(const std::vector<std::string>& args) {
  std::vector<std::filesystem::path> files;
  for (const std::string& arg : args) {
    if (std::filesystem::is_directory(arg)) {
      std::vector<std::filesystem::path> in_dir;
      for (const auto& entry : std::filesystem::directory_iterator(arg)) {
        if (entry.is_regular_file()) in_dir.push_back(entry.path());
      }
      std::sort(in_dir.begin(), in_dir.end());
      files.insert(files.end(), in_dir.begin(), in_dir.end());
    } else {
      files.emplace_back(arg);
    }
  }
  return files;
}

// Runs one input from a heap buffer of exactly its size, so that ASan sees a read past its
// end, and under the time limit.
void run_one(const std::vector<uint8_t>& input) {
  std::vector<uint8_t> copy(input);
  g_current = copy.data();
  g_current_size = copy.size();
  ::alarm(g_timeout_seconds);
  LLVMFuzzerTestOneInput(copy.data(), copy.size());
  ::alarm(0);
  g_current = nullptr;
}

// AFL's hit-count classes: a change in how often an edge runs counts only across classes.
uint8_t hit_class(uint8_t hits) {
  if (hits <= 3) return hits == 3 ? 4 : hits;
  if (hits <= 7) return 8;
  if (hits <= 15) return 16;
  if (hits <= 31) return 32;
  if (hits <= 127) return 64;
  return 128;
}

// Dictionary files in AFL's and libFuzzer's form: one "token" per line, with \xNN, \\ and
// \" escapes, optionally preceded by name=; lines starting with # are comments.
std::vector<std::string> read_dictionary(const std::string& path) {
  std::vector<std::string> tokens;
  std::ifstream in(path);
  std::string line;
  while (std::getline(in, line)) {
    const size_t open = line.find('"');
    const size_t close = line.rfind('"');
    if (line.empty() || line[0] == '#' || open == std::string::npos || close <= open) continue;
    std::string token;
    for (size_t i = open + 1; i < close; ++i) {
      if (line[i] != '\\' || i + 1 >= close) {
        token.push_back(line[i]);
      } else if (line[i + 1] == 'x' && i + 3 < close) {
        token.push_back(static_cast<char>(std::stoi(line.substr(i + 2, 2), nullptr, 16)));
        i += 3;
      } else {
        token.push_back(line[++i]);
      }
    }
    if (!token.empty()) tokens.push_back(token);
  }
  return tokens;
}

class Fuzzer {
 public:
  Fuzzer(std::vector<std::string> dictionary, std::string out_dir, size_t max_len, uint64_t seed)
      : dictionary_(std::move(dictionary)), out_dir_(std::move(out_dir)), max_len_(max_len), rng_(seed) {}

  void set_max_len(size_t n) { max_len_ = n; }

  // Runs the input and keeps it when it reached a new edge or a new hit-count class, or
  // when it is a seed.
  bool try_input(const std::vector<uint8_t>& input, bool seed) {
    std::memset(g_hits, 0, sizeof g_hits);
    g_prev_block = 0;
    run_one(input);
    ++execs_;
    bool fresh = false;
    for (size_t i = 0; i < kMapSize; ++i) {
      if (g_hits[i] == 0) continue;
      const uint8_t cls = hit_class(g_hits[i]);
      if ((seen_[i] & cls) == 0) {
        if (seen_[i] == 0) ++edges_;
        seen_[i] |= cls;
        fresh = true;
      }
    }
    if (fresh || seed) corpus_.push_back(input);
    if (fresh && !seed) write_input(input);
    return fresh;
  }

  void fuzz_for(double seconds) {
    const auto start = std::chrono::steady_clock::now();
    auto last_report = start;
    for (;;) {
      const auto now = std::chrono::steady_clock::now();
      const double elapsed = std::chrono::duration<double>(now - start).count();
      if (elapsed >= seconds) break;
      if (now - last_report > std::chrono::seconds(30)) {
        report("pulse", elapsed);
        last_report = now;
      }
      std::vector<uint8_t> input = corpus_.empty() ? std::vector<uint8_t>{} : corpus_[pick(corpus_.size())];
      const size_t rounds = 1 + pick(4);
      for (size_t i = 0; i < rounds; ++i) mutate(input);
      if (input.size() > max_len_) input.resize(max_len_);
      try_input(input, false);
    }
    report("done", std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  }

  void report(const char* what, double elapsed) const {
    std::printf("%s: %zu execs in %.0f s (%.0f/s), %zu edges, %zu inputs kept\n", what, execs_, elapsed,
                elapsed > 0 ? static_cast<double>(execs_) / elapsed : 0.0, edges_, corpus_.size());
    std::fflush(stdout);
  }

 private:
  size_t pick(size_t n) { return std::uniform_int_distribution<size_t>(0, n - 1)(rng_); }

  void write_input(const std::vector<uint8_t>& input) {
    if (out_dir_.empty()) return;
    uint64_t h = 1469598103934665603ull;
    for (uint8_t b : input) h = (h ^ b) * 1099511628211ull;
    char name[32];
    std::snprintf(name, sizeof name, "%016llx", static_cast<unsigned long long>(h));
    std::ofstream out(std::filesystem::path(out_dir_) / name, std::ios::binary);
    out.write(reinterpret_cast<const char*>(input.data()), static_cast<std::streamsize>(input.size()));
  }

  void insert_bytes(std::vector<uint8_t>& input, const void* bytes, size_t n) {
    const size_t at = pick(input.size() + 1);
    const auto* p = static_cast<const uint8_t*>(bytes);
    input.insert(input.begin() + static_cast<std::ptrdiff_t>(at), p, p + n);
  }

  void overwrite_bytes(std::vector<uint8_t>& input, const void* bytes, size_t n) {
    if (input.size() < n) return insert_bytes(input, bytes, n);
    std::memcpy(input.data() + pick(input.size() - n + 1), bytes, n);
  }

  void mutate(std::vector<uint8_t>& input) {
    static const uint64_t kInteresting[] = {0, 1, 0x7f, 0x80, 0xff, 0x7fff, 0xffff, 0x7fffffff, 0xffffffff,
                                            0x8000000000000000ull, ~0ull};
    switch (pick(11)) {
      case 0:
        if (!input.empty()) input[pick(input.size())] ^= static_cast<uint8_t>(1u << pick(8));
        break;
      case 1:
        if (!input.empty()) input[pick(input.size())] = static_cast<uint8_t>(pick(256));
        break;
      case 2: {
        const uint64_t v = kInteresting[pick(std::size(kInteresting))];
        overwrite_bytes(input, &v, size_t{1} << pick(4));
        break;
      }
      case 3:
      case 4:
        if (!dictionary_.empty()) {
          const std::string& token = dictionary_[pick(dictionary_.size())];
          if (pick(2) == 0) {
            insert_bytes(input, token.data(), token.size());
          } else {
            overwrite_bytes(input, token.data(), token.size());
          }
        }
        break;
      case 5: {
        const size_t slot = pick(kCmpSlots);
        if (g_cmp_widths[slot] != 0) overwrite_bytes(input, &g_cmp_values[slot], g_cmp_widths[slot]);
        break;
      }
      case 6:
        if (!input.empty()) {
          const size_t at = pick(input.size());
          const size_t n = 1 + pick(std::min<size_t>(input.size() - at, 64));
          input.erase(input.begin() + static_cast<std::ptrdiff_t>(at),
                      input.begin() + static_cast<std::ptrdiff_t>(at + n));
        }
        break;
      case 7:
        if (!input.empty()) {
          const size_t at = pick(input.size());
          const size_t n = 1 + pick(std::min<size_t>(input.size() - at, 64));
          const std::vector<uint8_t> chunk(input.begin() + static_cast<std::ptrdiff_t>(at),
                                           input.begin() + static_cast<std::ptrdiff_t>(at + n));
          insert_bytes(input, chunk.data(), chunk.size());
        }
        break;
      case 8: {
        uint8_t bytes[8];
        const size_t n = 1 + pick(8);
        for (size_t i = 0; i < n; ++i) bytes[i] = static_cast<uint8_t>(pick(256));
        insert_bytes(input, bytes, n);
        break;
      }
      case 9:
        if (corpus_.size() > 1) {
          // Splice: the head of this input, the tail of another.
          const std::vector<uint8_t>& other = corpus_[pick(corpus_.size())];
          const size_t cut = pick(input.size() + 1);
          const size_t from = pick(other.size() + 1);
          input.resize(cut);
          input.insert(input.end(), other.begin() + static_cast<std::ptrdiff_t>(from), other.end());
        }
        break;
      default:
        if (input.size() > 1) {
          // A small number in a byte, a 2-, 4- or 8-byte field, either byte order.
          const size_t width = size_t{1} << pick(4);
          if (input.size() < width) break;
          const size_t at = pick(input.size() - width + 1);
          uint64_t v = 0;
          std::memcpy(&v, input.data() + at, width);
          v += static_cast<uint64_t>(static_cast<int64_t>(pick(33)) - 16);
          std::memcpy(input.data() + at, &v, width);
        }
        break;
    }
  }

  std::vector<std::string> dictionary_;
  std::string out_dir_;
  size_t max_len_;
  std::mt19937_64 rng_;
  std::vector<std::vector<uint8_t>> corpus_;
  std::vector<uint8_t> seen_ = std::vector<uint8_t>(kMapSize);
  size_t execs_ = 0;
  size_t edges_ = 0;
};

}  // namespace

// The coverage callbacks g++ inserts; they must not be instrumented themselves.
extern "C" {
__attribute__((no_sanitize_coverage)) void __sanitizer_cov_trace_pc() {
  const uintptr_t block = (reinterpret_cast<uintptr_t>(__builtin_return_address(0)) * 0x9E3779B97F4A7C15ull) >> 48;
  ++g_hits[(block ^ g_prev_block) & (kMapSize - 1)];
  g_prev_block = block >> 1;
}
__attribute__((no_sanitize_coverage)) void __sanitizer_cov_trace_cmp1(uint8_t, uint8_t) {}
__attribute__((no_sanitize_coverage)) void __sanitizer_cov_trace_cmp2(uint16_t, uint16_t) {}
__attribute__((no_sanitize_coverage)) void __sanitizer_cov_trace_cmp4(uint32_t, uint32_t) {}
__attribute__((no_sanitize_coverage)) void __sanitizer_cov_trace_cmp8(uint64_t, uint64_t) {}
__attribute__((no_sanitize_coverage)) void __sanitizer_cov_trace_cmpf(float, float) {}
__attribute__((no_sanitize_coverage)) void __sanitizer_cov_trace_cmpd(double, double) {}
__attribute__((no_sanitize_coverage)) void __sanitizer_cov_trace_const_cmp1(uint8_t, uint8_t) {}
__attribute__((no_sanitize_coverage)) void __sanitizer_cov_trace_const_cmp2(uint16_t c, uint16_t) {
  note_constant(c, 2);
}
__attribute__((no_sanitize_coverage)) void __sanitizer_cov_trace_const_cmp4(uint32_t c, uint32_t) {
  note_constant(c, 4);
}
__attribute__((no_sanitize_coverage)) void __sanitizer_cov_trace_const_cmp8(uint64_t c, uint64_t) {
  note_constant(c, 8);
}
__attribute__((no_sanitize_coverage)) void __sanitizer_cov_trace_switch(uint64_t, uint64_t* cases) {
  // cases[0] is the number of cases, cases[1] the operand's width in bits.
  const uint8_t width = static_cast<uint8_t>(cases[1] / 8);
  for (uint64_t i = 0; i < cases[0] && i < 8; ++i) note_constant(cases[2 + i], width);
}
}

int main(int argc, char** argv) {
  double seconds = -1;
  std::string dict_path;
  std::string out_dir;
  size_t max_len = 0;
  uint64_t seed = std::random_device{}();
  std::vector<std::string> inputs;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    auto value = [&](const char* flag) { return arg.substr(std::strlen(flag)); };
    if (arg.rfind("-seconds=", 0) == 0) {
      seconds = std::stod(value("-seconds="));
    } else if (arg.rfind("-dict=", 0) == 0) {
      dict_path = value("-dict=");
    } else if (arg.rfind("-out=", 0) == 0) {
      out_dir = value("-out=");
    } else if (arg.rfind("-max_len=", 0) == 0) {
      max_len = std::stoul(value("-max_len="));
    } else if (arg.rfind("-seed=", 0) == 0) {
      seed = std::stoull(value("-seed="));
    } else if (arg.rfind("-timeout=", 0) == 0) {
      g_timeout_seconds = static_cast<unsigned>(std::stoul(value("-timeout=")));
    } else {
      inputs.push_back(arg);
    }
  }
  if (!out_dir.empty()) std::filesystem::create_directories(out_dir);
  g_out_dir = out_dir;
  __sanitizer_set_death_callback(on_death);
  std::signal(SIGALRM, on_alarm);

  const auto files = input_files(inputs);
  if (seconds < 0) {
    for (const auto& file : files) run_one(read_file(file));
    std::printf("%zu inputs replayed\n", files.size());
    return files.empty() ? 1 : 0;
  }
  Fuzzer fuzzer(dict_path.empty() ? std::vector<std::string>{} : read_dictionary(dict_path), out_dir,
                max_len, seed);
  size_t longest = 0;
  for (const auto& file : files) {
    const auto input = read_file(file);
    longest = std::max(longest, input.size());
    fuzzer.try_input(input, true);
  }
  // Room for inputs to grow to twice the largest seed.
  if (max_len == 0) fuzzer.set_max_len(std::max<size_t>(4096, 2 * longest));
  std::printf("random seed %llu\n", static_cast<unsigned long long>(seed));
  fuzzer.report("seeds", 0);
  fuzzer.fuzz_for(seconds);
  return 0;
}
