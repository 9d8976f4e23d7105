// Work that the kernel may hold for good runs in a child that is ended when
// it stops getting anywhere; whatever the work does, the caller goes on.

#include "platform/watched_child.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <new>

namespace brisel::helper::platform {
namespace {

using Ending = ChildOutcome::Ending;
using namespace std::chrono_literals;

// Runs five pieces of work under one limit and compares how each ended. A child counts as finished
// even when its work reports an error or throws; std::bad_alloc comes back as ENOMEM.
TEST(WatchedChildTest, EndsAsTheWorkDoes) {
    struct Case {
        const char* what;
        std::function<void(ChildReport&)> work;
        Ending ending;
        int errorNumber;
    };
    const Case cases[] = {
        {"finishes",
         [](ChildReport& report) {
             report.stage = 2;
             report.errorNumber = ENOENT;
             report.flags = 1;
         },
         Ending::finished, ENOENT},
        {"keeps going past the limit",
         [](ChildReport& report) {
             // Eight steps of 100 ms take about 800 ms, twice the 400 ms limit. The work still
             // finishes because progress moves every 100 ms: the limit bounds the time without
             // progress, not the whole run.
             for (int step = 0; step < 8; ++step) {
                 ::usleep(100'000);
                 report.progress++;
             }
         },
         Ending::finished, 0},
        {"throws", [](ChildReport&) { throw std::bad_alloc(); }, Ending::finished, ENOMEM},
        {"crashes", [](ChildReport&) { ::raise(SIGSEGV); }, Ending::crashed, 0},
        {"waits for ever",
         [](ChildReport&) {
             int never[2];
             // The child keeps the write end open itself, so the read gets neither data nor end of
             // file and blocks. A read cut short by a signal answers -1, which keeps the loop
             // going.
             if (::pipe(never) == 0) {
                 char byte;
                 while (::read(never[0], &byte, 1) != 0) {
                 }
             }
         },
         Ending::stalled, 0},
    };
    for (const Case& c : cases) {
        const ChildOutcome outcome = runWatchedChild(c.work, 400ms);
        EXPECT_EQ(outcome.ending, c.ending) << c.what;
        EXPECT_EQ(outcome.errorNumber, c.errorNumber) << c.what;
    }
}

TEST(WatchedChildTest, TheReportComesBackWhole) {
    const ChildOutcome outcome = runWatchedChild(
        [](ChildReport& report) {
            report.stage = 1;
            report.flags = 7;
        },
        1s);
    EXPECT_EQ(outcome.ending, Ending::finished);
    EXPECT_EQ(outcome.stage, 1);
    EXPECT_EQ(outcome.flags, 7);
}

}  // namespace
}  // namespace brisel::helper::platform
