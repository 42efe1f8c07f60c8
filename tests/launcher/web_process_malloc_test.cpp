/*
 * Checks, over a table of inherited values, that the glibc tunables built for the web process keep
 * everything inherited and gain an mmap threshold of 262144 only where none is set.
 */
#include <gtest/gtest.h>

#include "lib.h"

namespace {

TEST(WebProcessMalloc, TheThresholdIsAddedToTheInheritedTunablesUnlessTheyFixOne) {
    const struct {
        const char* inherited;
        const char* expected;
    } cases[] = {
        {nullptr, "glibc.malloc.mmap_threshold=262144"},
        {"", "glibc.malloc.mmap_threshold=262144"},
        {"glibc.malloc.arena_max=2", "glibc.malloc.arena_max=2:glibc.malloc.mmap_threshold=262144"},
        // The user's own threshold wins, wherever it stands.
        {"glibc.malloc.mmap_threshold=1048576", "glibc.malloc.mmap_threshold=1048576"},
        {"glibc.malloc.arena_max=2:glibc.malloc.mmap_threshold=65536",
         "glibc.malloc.arena_max=2:glibc.malloc.mmap_threshold=65536"},
        // A name that only begins like it is another tunable.
        {"glibc.malloc.mmap_threshold_x=1",
         "glibc.malloc.mmap_threshold_x=1:glibc.malloc.mmap_threshold=262144"},
    };
    // A null entry stands for an unset variable. The failure message swaps it for a word, because
    // streaming a null char pointer is undefined.
    for (const auto& c : cases) {
        EXPECT_EQ(pitchwell::launcher::web_process_tunables(c.inherited), c.expected)
            << (c.inherited ? c.inherited : "(unset)");
    }
}

}  // namespace
