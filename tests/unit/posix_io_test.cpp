#include "platform/posix_terminal.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <string>
#include <sys/time.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

// A pipe with a small buffer and a reader that takes its time, so that
// writes block, come back short, or are cut by a signal.
struct SlowPipe {
    SlowPipe() {
        EXPECT_EQ(::pipe(fds), 0);
        ::fcntl(fds[1], F_SETPIPE_SZ, 4096);
    }
    ~SlowPipe() {
        ::close(fds[0]);
        if (fds[1] >= 0) {
            ::close(fds[1]);
        }
    }
    std::string read_all_slowly() {
        std::string got;
        char buf[1000];
        while (true) {
            const ssize_t n = ::read(fds[0], buf, sizeof buf);
            if (n < 0 && errno == EINTR) {
                continue;
            }
            if (n <= 0) {
                return got;
            }
            got.append(buf, static_cast<std::size_t>(n));
            std::this_thread::sleep_for(std::chrono::microseconds(50));
        }
    }
    int fds[2] = {-1, -1};
};

std::string pattern(std::size_t size) {
    std::string data(size, '\0');
    for (std::size_t k = 0; k < size; ++k) {
        data[k] = static_cast<char>('a' + k % 26);
    }
    return data;
}

void on_alarm(int /*signal*/) {}

TEST(WriteFully, RetriesWritesCutShortOrInterruptedBySignals) {
    SlowPipe pipe;
    const std::string data = pattern(1 << 20);

    // The reader must not take the signals: block them while it starts.
    sigset_t alarm_set;
    sigemptyset(&alarm_set);
    sigaddset(&alarm_set, SIGALRM);
    ::pthread_sigmask(SIG_BLOCK, &alarm_set, nullptr);
    std::string received;
    std::thread reader([&] { received = pipe.read_all_slowly(); });
    ::pthread_sigmask(SIG_UNBLOCK, &alarm_set, nullptr);

    struct sigaction action {};
    struct sigaction old {};
    action.sa_handler = on_alarm; // no SA_RESTART: blocked writes are cut
    sigemptyset(&action.sa_mask);
    ::sigaction(SIGALRM, &action, &old);
    itimerval every_ms{{0, 1000}, {0, 1000}};
    ::setitimer(ITIMER_REAL, &every_ms, nullptr);

    console::write_fully(pipe.fds[1], data.data(), data.size());

    itimerval off{};
    ::setitimer(ITIMER_REAL, &off, nullptr);
    ::sigaction(SIGALRM, &old, nullptr);
    ::close(pipe.fds[1]);
    pipe.fds[1] = -1;
    reader.join();
    EXPECT_EQ(received.size(), data.size());
    EXPECT_TRUE(received == data);
}

TEST(WriteFully, WaitsWhenTheFileIsNonBlocking) {
    SlowPipe pipe;
    ::fcntl(pipe.fds[1], F_SETFL, O_NONBLOCK);
    const std::string data = pattern(200000);
    std::string received;
    std::thread reader([&] { received = pipe.read_all_slowly(); });
    console::write_fully(pipe.fds[1], data.data(), data.size());
    ::close(pipe.fds[1]);
    pipe.fds[1] = -1;
    reader.join();
    EXPECT_TRUE(received == data);
}

// In a child of its own with an alarm as the bound: a write_fully that
// hung would be ended by the alarm's signal instead of returning.
TEST(WriteFully, GivesUpWhenNobodyReads) {
    SlowPipe pipe;
    ::close(pipe.fds[0]);
    pipe.fds[0] = ::open("/dev/null", O_RDONLY);
    const std::string data = pattern(100000);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        (void)std::signal(SIGPIPE, SIG_IGN);
        ::alarm(30);
        console::write_fully(pipe.fds[1], data.data(), data.size());
        ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
        << "write_fully did not return within 30 s (status " << status << ")";
}

} // namespace
