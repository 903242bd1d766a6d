/*
 * Checks how SIGINT, SIGTERM and SIGHUP act on a program that polls for stops, on one that is in
 * the middle of a write, and on one whose write is over. The signals are raised inside death-test
 * children, because a signal's disposition belongs to the whole process. A child reports back
 * through its exit code, the signal that killed it, or its stderr.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <string>

#include "common/StopSignals.h"

namespace {

constexpr int StopSignals[] = {SIGINT, SIGTERM, SIGHUP};

// Death tests fork: each runs in a program of its own.
class StopSignalsTest : public ::testing::Test {
protected:
    StopSignalsTest() { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

// Writes straight to stderr's descriptor, so the text is out even when a signal or _exit ends the
// child without flushing stdio.
void Say(const char* text) { [[maybe_unused]] const ssize_t n = ::write(2, text, strlen(text)); }

TEST_F(StopSignalsTest, AWaitingProgramNotesEachInsteadOfEnding) {
    for (const int signal : StopSignals) {
        SCOPED_TRACE(signal);
        // StopRequested() has to run before the raise; 7 means it went from false to true.
        EXPECT_EXIT(
            {
                const bool before = StopRequested();
                ::raise(signal);
                ::_exit(!before && StopRequested() ? 7 : 1);
            },
            ::testing::ExitedWithCode(7), "");
    }
}

TEST_F(StopSignalsTest, AWriteHoldsTheFirstUntilItEndsAndTheProgramEndsWithIt) {
    for (const int signal : StopSignals) {
        SCOPED_TRACE(signal);
        // The inner scope ends the hold before the signal is taken. A second take must give 0, and
        // _exit(2) is reached only if EndWithSignal returns.
        EXPECT_EXIT(
            {
                {
                    const StopsHeld held("forced");
                    ::raise(signal);
                    Say("the write went on\n");
                }
                const StopSignal taken = TakeStopSignal();
                if (!taken.held || taken.number != signal || TakeStopSignal().number != 0)
                    ::_exit(1);
                Say("and was told of\n");
                EndWithSignal(taken.number);
                ::_exit(2);
            },
            ::testing::KilledBySignal(signal), "the write went on\nand was told of\n");
    }
}

TEST_F(StopSignalsTest, ASecondEndsTheWriteAtOnceSayingWhatIsLeft) {
    // SIGINT is held and SIGTERM kills; the anchored pattern fails if the later line is printed
    // too.
    EXPECT_EXIT(
        {
            const StopsHeld held("The EEPROM may hold part of the new bytes.");
            ::raise(SIGINT);
            ::raise(SIGTERM);
            Say("went on after the second\n");
            ::_exit(0);
        },
        ::testing::KilledBySignal(SIGTERM), "^The EEPROM may hold part of the new bytes.\n$");
}

TEST_F(StopSignalsTest, OnceTheWriteHasEndedTheyEndTheProgramAsBefore) {
    // StopRequested() is not called here, so SIGHUP must kill; exit code 0 would fail.
    EXPECT_EXIT(
        {
            { const StopsHeld held(""); }
            ::raise(SIGHUP);
            ::_exit(0);
        },
        ::testing::KilledBySignal(SIGHUP), "");
    // A waiting program keeps noting them after a write.
    EXPECT_EXIT(
        {
            StopRequested();
            { const StopsHeld held(""); }
            ::raise(SIGTERM);
            ::_exit(StopRequested() && !TakeStopSignal().held ? 7 : 1);
        },
        ::testing::ExitedWithCode(7), "");
}

TEST_F(StopSignalsTest, AHeldSignalIsToldToTheEventLoopAtOnce) {
    // O_NONBLOCK makes the first read return -1 instead of hanging. The second read happens while
    // the hold still lives.
    EXPECT_EXIT(
        {
            int fds[2];
            if (::pipe2(fds, O_NONBLOCK) != 0) ::_exit(1);
            NotifyStopsTo(fds[1]);
            const StopsHeld held("");
            char told = 0;
            if (::read(fds[0], &told, 1) != -1) ::_exit(2);  // nothing yet
            ::raise(SIGTERM);
            ::_exit(::read(fds[0], &told, 1) == 1 ? 7 : 3);
        },
        ::testing::ExitedWithCode(7), "");
}

}  // namespace
