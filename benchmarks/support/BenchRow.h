#pragma once

#include <string>

// One row of the performance table: our operation and its floor measured in the same run, so that the
// load of the machine weighs on both.
namespace bench {

struct Row {
    std::string Name;   // the row as the table shows it
    std::string Ours;   // benchmark name of our operation
    std::string Floor;  // benchmark name of the floor
    double Target = 0;  // the highest acceptable ratio ours / floor
};

// Runs the registered benchmarks (Google Benchmark flags apply), then prints the row as
// "ROW|name|ours ms|floor ms|ratio|target|met" from the fastest repetition of each side.
int RunRow(int argc, char** argv, const Row& row);

// Prints a row line of the form above for figures measured otherwise.
void PrintRow(const std::string& name, double ours, double floor, const std::string& unit, double target);

}  // namespace bench
