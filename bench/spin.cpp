// spin: baselines for the batch figures. Runs N threads, each doing the same
// fixed amount of work, so that `spin -j 1` against `spin -j N` shows how much
// N threads at once really get from this machine (virtual CPUs may share
// physical cores, caches and memory bandwidth). Without -m the work is integer
// arithmetic that touches no memory; with -m MB each thread also reads and
// writes its own MB-megabyte block at random places, as a conversion does with
// its drawing and bitmap.
//
//   spin [-j THREADS] [-n ROUNDS] [-m MB]
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

namespace {
volatile unsigned long long gSink;

void work(unsigned long long rounds, size_t megabytes) {
    unsigned long long x = 88172645463325252ull, sum = 0;
    if (megabytes == 0) {
        for (unsigned long long i = 0; i < rounds; ++i) {
            x ^= x << 13;
            x ^= x >> 7;
            x ^= x << 17;
            sum += x;
        }
    } else {
        const size_t words = megabytes * (1u << 20) / sizeof(unsigned long long);
        std::vector<unsigned long long> block(words, 1);
        for (unsigned long long i = 0; i < rounds; ++i) {
            x ^= x << 13;
            x ^= x >> 7;
            x ^= x << 17;
            unsigned long long& w = block[x % words];
            sum += w;
            w = x;
        }
    }
    gSink = sum;
}
}  // namespace

int main(int argc, char** argv) {
    unsigned threads = 1;
    unsigned long long rounds = 0;
    size_t megabytes = 0;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (std::strcmp(argv[i], "-j") == 0) {
            threads = static_cast<unsigned>(std::strtoul(argv[i + 1], nullptr, 10));
        } else if (std::strcmp(argv[i], "-n") == 0) {
            rounds = std::strtoull(argv[i + 1], nullptr, 10);
        } else if (std::strcmp(argv[i], "-m") == 0) {
            megabytes = std::strtoul(argv[i + 1], nullptr, 10);
        } else {
            std::fprintf(stderr, "usage: spin [-j THREADS] [-n ROUNDS] [-m MB]\n");
            return 2;
        }
    }
    if (threads == 0) threads = 1;
    if (rounds == 0) rounds = megabytes ? 40000000ull : 400000000ull;
    std::vector<std::thread> pool;
    for (unsigned t = 0; t < threads; ++t) pool.emplace_back(work, rounds, megabytes);
    for (std::thread& t : pool) t.join();
    return 0;
}
