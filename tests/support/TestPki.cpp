#include "support/TestPki.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <stdexcept>
#include <string>
#include <system_error>

namespace testsupport {
namespace {

constexpr char kScript[] = VORN_SOURCE_DIR "/tools/pki/make-test-pki.sh";

// CTest runs every test case in a process of its own, and making the keys takes seconds: the PKI is
// kept beside the test executables, under a name that changes with the script.
std::filesystem::path CacheFolder() {
    std::ifstream in(kScript, std::ios::binary);
    const std::string script{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    if (script.empty())
        throw std::runtime_error(std::string("cannot read ") + kScript);
    const auto folder = std::filesystem::read_symlink("/proc/self/exe").parent_path();
    return folder / ("test-pki-" + std::to_string(std::hash<std::string>{}(script)));
}

// Made aside and renamed into place, so that processes racing to make it never see half a PKI.
std::filesystem::path MakePki() {
    const auto folder = CacheFolder();
    if (std::filesystem::exists(folder / ".complete"))
        return folder;
    std::string pattern = folder.string() + ".XXXXXX";
    if (!mkdtemp(pattern.data()))
        throw std::runtime_error("cannot create a folder beside " + folder.string());
    const std::filesystem::path fresh = pattern;
    const std::string command = std::string("bash '") + kScript + "' '" + fresh.string() + "'";
    if (std::system(command.c_str()) != 0) {
        std::filesystem::remove_all(fresh);
        throw std::runtime_error("make-test-pki.sh failed for " + fresh.string());
    }
    // Another process may have won the race; its PKI is as good as ours.
    if (std::rename(fresh.c_str(), folder.c_str()) != 0)
        std::filesystem::remove_all(fresh);
    if (!std::filesystem::exists(folder / ".complete"))
        throw std::runtime_error("no test PKI in " + folder.string());
    return folder;
}

}  // namespace

const std::filesystem::path& TestPkiFolder() {
    static const std::filesystem::path folder = MakePki();
    return folder;
}

std::filesystem::path TestPkiFile(std::string_view name) {
    return TestPkiFolder() / name;
}

}  // namespace testsupport
