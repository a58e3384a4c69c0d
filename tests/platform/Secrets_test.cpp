#include "platform/Secrets.h"

#include <gtest/gtest.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

namespace {

// Every byte the text ever held, spare capacity included, is zero afterwards, and the buffer is still
// the text's own to look at.
TEST(Secrets, WipingOverwritesTheWholeBuffer) {
    std::string Secret = "senha-do-certificado-que-nao-pode-ficar-na-memoria";
    Secret.resize(10);  // the rest of the password stays in the spare capacity
    const char* Buffer = Secret.data();
    const std::size_t Capacity = Secret.capacity();

    platform::WipeSecret(Secret);

    EXPECT_TRUE(Secret.empty());
    ASSERT_EQ(Secret.data(), Buffer);
    ASSERT_EQ(Secret.capacity(), Capacity);
    for (std::size_t i = 0; i < Capacity; ++i)
        EXPECT_EQ(Buffer[i], '\0') << i;

    std::string Kept = "antiga-senha-longa-demais-para-caber";
    const char* Old = Kept.data();
    platform::ReplaceSecret(Kept, "nova");
    EXPECT_EQ(Kept, "nova");
    if (Kept.data() == Old) {
        EXPECT_EQ(std::string(Old + 5, 10), std::string(10, '\0'));
    }
}

// In a child, so that the test process itself stays as it was.
TEST(Secrets, TheProcessBecomesNonDumpableWithoutCoreFiles) {
    const pid_t Child = ::fork();
    ASSERT_GE(Child, 0);
    if (Child == 0) {
        const bool DumpableBefore = ::prctl(PR_GET_DUMPABLE) == 1;
        platform::ProtectProcessMemory();
        rlimit Core{};
        ::getrlimit(RLIMIT_CORE, &Core);
        ::_exit(DumpableBefore && ::prctl(PR_GET_DUMPABLE) == 0 && Core.rlim_cur == 0 && Core.rlim_max == 0
                    ? 0
                    : 1);
    }
    int Status = 0;
    ASSERT_EQ(::waitpid(Child, &Status, 0), Child);
    EXPECT_TRUE(WIFEXITED(Status) && WEXITSTATUS(Status) == 0) << Status;
}

}  // namespace
