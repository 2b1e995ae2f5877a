// Runs one command and records what it cost: the benchmark runner's probe.
//
//   measure RESULT_FILE PROGRAM [ARG...]
//
// Starts PROGRAM with this process's standard streams, waits for it with
// wait4 and writes one line to RESULT_FILE:
//
//   <wall ns> <user us> <sys us> <peak RSS KiB> <exit code, 128 + signal when killed>
//
// It exists because Linux carries a process's peak RSS across exec: a child
// forked from the (large) Python runner would report at least the runner's
// own memory. Forked from this small, statically linked process, a child
// starts with almost nothing, so its ru_maxrss is its own. Exit status:
// 0 when the line was written (whatever PROGRAM did), 2 on a usage error,
// 1 when it could not start or record the run.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fputs("usage: measure RESULT_FILE PROGRAM [ARG...]\n", stderr);
        return 2;
    }
    timespec t0{}, t1{};
    clock_gettime(CLOCK_MONOTONIC, &t0);
    pid_t pid = fork();
    if (pid < 0) {
        std::fprintf(stderr, "measure: fork: %s\n", std::strerror(errno));
        return 1;
    }
    if (pid == 0) {
        execvp(argv[2], argv + 2);
        std::fprintf(stderr, "measure: %s: %s\n", argv[2], std::strerror(errno));
        _exit(127);
    }
    int status = 0;
    rusage ru{};
    while (wait4(pid, &status, 0, &ru) < 0) {
        if (errno != EINTR) {
            std::fprintf(stderr, "measure: wait4: %s\n", std::strerror(errno));
            return 1;
        }
    }
    clock_gettime(CLOCK_MONOTONIC, &t1);
    long long wall_ns = (t1.tv_sec - t0.tv_sec) * 1000000000LL + (t1.tv_nsec - t0.tv_nsec);
    long long user_us = ru.ru_utime.tv_sec * 1000000LL + ru.ru_utime.tv_usec;
    long long sys_us = ru.ru_stime.tv_sec * 1000000LL + ru.ru_stime.tv_usec;
    int code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    std::FILE* f = std::fopen(argv[1], "w");
    if (!f) {
        std::fprintf(stderr, "measure: %s: %s\n", argv[1], std::strerror(errno));
        return 1;
    }
    std::fprintf(f, "%lld %lld %lld %ld %d\n", wall_ns, user_us, sys_us, ru.ru_maxrss, code);
    return std::fclose(f) == 0 ? 0 : 1;
}
