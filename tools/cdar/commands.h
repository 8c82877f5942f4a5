// The commands of cdar. Each prints its results on standard output and its errors on
// standard error, and returns the exit status: 0 success, 1 failure.
#pragma once

#include "arguments.h"

namespace cdar {

constexpr int kExitSuccess = 0;
constexpr int kExitFailure = 1;
constexpr int kExitUsage = 2;

int RunToc(const Options& options);
int RunRip(const Options& options);
int RunDemo(const Options& options);
int RunGenerate(const Options& options);
// cdar drives: every CD drive as the library names it.
int RunDrives(const Options& options);
int RunOffsetFind(const Options& options);

// The disc that generate writes for the options.
cdareader::sim::GeneratedDiscSpec GeneratedSpec(const Options& options);

// Prints "cdar: message" on standard error.
void PrintError(const std::string& message);

}  // namespace cdar
