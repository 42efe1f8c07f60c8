/*
 * Tests how the launcher assembles its context: on a separate thread with a large stack, with a
 * clear end when that goes wrong. One test looks at the thread from inside the builder callback.
 * The death tests run in child processes, one with a builder that throws and one with too little
 * address space for the thread to start.
 */
#include <gtest/gtest.h>
#include <pthread.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <stdexcept>
#include <string>

#include "fatal.h"
#include "lib.h"

namespace launcher = pitchwell::launcher;
namespace shell = pitchwell::shell;

namespace {

constexpr std::size_t kEightMiB = 8 * 1024 * 1024;

TEST(BundleContext, IsBuiltOnAnotherThreadWithAnEightMiBStack) {
    const pthread_t main_thread = pthread_self();
    bool other_thread = false;
    std::size_t stack = 0;
    // The callback runs on the new thread and writes these locals by reference; they are read only
    // after the call has returned the context.
    const shell::Context context = launcher::assemble_context([&] {
        other_thread = !pthread_equal(pthread_self(), main_thread);
        pthread_attr_t attributes;
        pthread_getattr_np(pthread_self(), &attributes);
        pthread_attr_getstacksize(&attributes, &stack);
        pthread_attr_destroy(&attributes);
        return launcher::build_context();
    });
    EXPECT_TRUE(other_thread);
    EXPECT_GE(stack, kEightMiB);
    EXPECT_EQ(context.identifier, "com.quillmark.pitchwell");
    EXPECT_EQ(context.default_icon.rgba.size(), 4096u);
}

TEST(BundleContextDeathTest, AFailedContextEndsWithStatus101AndAMessage) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The pattern is anchored at both ends, so the exception's text must follow the prefix and
    // nothing else may reach stderr.
    EXPECT_EXIT(launcher::assemble_context(
                    []() -> shell::Context { throw std::runtime_error("icon unreadable"); }),
                testing::ExitedWithCode(101),
                "^the generated context failed during creation: icon unreadable\n$");
}

// The address space capped just above what is in use leaves no room for the thread's stack.
[[noreturn]] void assemble_without_room() {
    std::ifstream status("/proc/self/status");
    long vm_kib = 0;
    for (std::string key; status >> key;) {
        if (key == "VmSize:") {
            status >> vm_kib;
            break;
        }
    }
    // VmSize is in KiB, the limit in bytes. The 2 MiB of headroom lets small allocations still
    // succeed but cannot hold an 8 MiB stack: 100000 KiB in use gives a cap of 102400000 + 2097152
    // = 104497152 bytes.
    const rlim_t cap = static_cast<rlim_t>(vm_kib) * 1024 + kEightMiB / 4;
    const rlimit limit{cap, cap};
    setrlimit(RLIMIT_AS, &limit);
    try {
        launcher::assemble_context([] { return shell::Context{}; });
    } catch (const launcher::Fatal& e) {
        // Status 3 marks the expected Fatal, while 0 below means the thread started after all,
        // which fails the test.
        std::fprintf(stderr, "%s\n", e.what());
        _exit(3);
    }
    _exit(0);
}

TEST(BundleContextDeathTest, NoThreadForTheContextIsFatal) {
    // A fresh process: the parent's cached thread stacks would otherwise be reused.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(assemble_without_room(), testing::ExitedWithCode(3),
                "^unable to create thread with 8MiB stack: ");
}

}  // namespace
