#pragma once

// `mirrowin-cli compare OLD NEW`: what changed between two harvests, told as a summary on
// standard error and, on request, as a CSV file of the changes and a JSON report. Main thread.

#include <string>
#include <vector>

namespace mirrowin {

// The command on its arguments (those after "compare"); its exit status: 0 when the files were
// compared, changed or not, 2 for a usage error or a file refused, 4 when the changes file or
// the report could not be written.
int RunCompareCommand(const std::vector<std::string>& args);

const char* CompareUsage();

}  // namespace mirrowin
