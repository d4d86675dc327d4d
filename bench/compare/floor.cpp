// The floor of the per-case design: per case, create and join one thread
// with a 2 MiB stack and write the case's report line in three writes. Up
// to T cases run at once; the oldest is joined first. With BUSY_US, each
// case's thread first spins for that many microseconds of its own CPU time.
//
// usage: floor CASES [THREADS [BUSY_US]]

#include <pthread.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <deque>
#include <string>

namespace {

long busy_ns = 0;

void* floor_case(void*) {
    if (busy_ns > 0) {
        timespec start{}, now{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &start);
        do {
            clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
        } while ((now.tv_sec - start.tv_sec) * 1000000000L + (now.tv_nsec - start.tv_nsec) <
                 busy_ns);
    }
    return nullptr;
}

void write_text(const std::string& text) {
    (void)!::write(STDOUT_FILENO, text.data(), text.size());
}

void report(std::size_t index) {
    char name[64];
    const int length = std::snprintf(name, sizeof name, "test trivial_%06zu ... ", index);
    (void)!::write(STDOUT_FILENO, name, static_cast<std::size_t>(length));
    (void)!::write(STDOUT_FILENO, "ok", 2);
    (void)!::write(STDOUT_FILENO, "\n", 1);
}

}  // namespace

int main(int argc, char** argv) {
    const std::size_t cases = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 1000;
    const std::size_t threads = argc > 2 ? std::strtoull(argv[2], nullptr, 10) : 1;
    busy_ns = argc > 3 ? std::strtol(argv[3], nullptr, 10) * 1000L : 0;
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    pthread_attr_setstacksize(&attributes, 2 * 1024 * 1024);
    write_text("\nrunning " + std::to_string(cases) + " tests\n");
    std::deque<std::pair<std::size_t, pthread_t>> running;
    for (std::size_t i = 0; i < cases; ++i) {
        if (running.size() == threads) {
            pthread_join(running.front().second, nullptr);
            report(running.front().first);
            running.pop_front();
        }
        pthread_t thread;
        if (pthread_create(&thread, &attributes, &floor_case, nullptr) != 0)
            return 1;
        running.emplace_back(i, thread);
    }
    while (!running.empty()) {
        pthread_join(running.front().second, nullptr);
        report(running.front().first);
        running.pop_front();
    }
    write_text("\ntest result: ok. " + std::to_string(cases) + " passed\n\n");
    return 0;
}
