#pragma once

// What the program's exit status tells; with several keys the worst one counts.
namespace cli {

constexpr int kExitDelivered = 0;  // every key's invoice file exists
constexpr int kExitRefused = 1;    // the authority answered, and some invoice was not delivered
constexpr int kExitFailed = 2;     // an invalid key, or a failure (certificate, network, answer, ...)
constexpr int kExitUsage = 64;     // the command line is wrong
constexpr int kExitBusy = 75;      // another run holds what this one needs; try again later

// The worse of two statuses.
inline int WorseExit(int A, int B) {
    return A > B ? A : B;
}

}  // namespace cli
