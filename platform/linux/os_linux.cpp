#include "core/os.h"

#include <fcntl.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <ctime>
#include <filesystem>

extern char** environ;

namespace platform::os {

std::string ExecutablePath() {
    std::error_code ec;
    auto p = std::filesystem::read_symlink("/proc/self/exe", ec);
    return ec ? std::string{} : p.string();
}

char PathSeparator() { return '/'; }

long Spawn(const std::string& path) {
    // A failed exec is told through a close-on-exec pipe. posix_spawn tells it through memory
    // the child shares with us until the exec, and an emulator that runs the child as a plain
    // fork (qemu-user, where the tests of other architectures run) shares none: a missing
    // program would look started, and the game would quit for a copy that never came.
    int report[2];
    if (pipe2(report, O_CLOEXEC) != 0) return 0;
    std::string arg0 = path;
    char* argv[] = {arg0.data(), nullptr};
    // No handler of ours may run in the child between the fork and the exec.
    sigset_t all, old;
    sigfillset(&all);
    pthread_sigmask(SIG_SETMASK, &all, &old);
    const pid_t pid = fork();
    if (pid == 0) {
        // The new copy starts with a clean signal state, whatever ours is; only calls that are
        // safe after a fork from a threaded program.
        struct sigaction dfl {};
        dfl.sa_handler = SIG_DFL;
        for (int sig = 1; sig < NSIG; ++sig) sigaction(sig, &dfl, nullptr);
        sigset_t none;
        sigemptyset(&none);
        sigprocmask(SIG_SETMASK, &none, nullptr);
        execve(path.c_str(), argv, environ);
        const int err = errno;
        [[maybe_unused]] const ssize_t told = write(report[1], &err, sizeof err);
        _exit(127);
    }
    pthread_sigmask(SIG_SETMASK, &old, nullptr);
    close(report[1]);
    int err = 0;
    ssize_t got = 0;
    if (pid > 0) {
        while ((got = read(report[0], &err, sizeof err)) < 0 && errno == EINTR) {
        }
    }
    close(report[0]);
    if (pid <= 0) return 0;
    if (got > 0) {
        // The exec failed: the child is ours to reap.
        while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
        }
        return 0;
    }
    return static_cast<long>(pid);
}

double SecondsSinceMidnight() {
    timeval tv{};
    gettimeofday(&tv, nullptr);
    std::tm local{};
    const time_t secs = tv.tv_sec;
    localtime_r(&secs, &local);
    return local.tm_hour * 3600 + local.tm_min * 60 + local.tm_sec + tv.tv_usec / 1e6;
}

std::uint32_t TickCount() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<std::uint32_t>(static_cast<std::uint64_t>(ts.tv_sec) * 1000u + ts.tv_nsec / 1000000);
}

}  // namespace platform::os
