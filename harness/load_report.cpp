// Why demonstration files did not load.
#include "harness/load_report.h"

#include <filesystem>
#include <system_error>

#include "tools/load_errors.h"

namespace harness {

// Turns loader codes into sentences through tools::LoadErrorText and collects one for each
// demonstration entry whose code is not 0.
std::string LoadFailureText(const char* path, MediaType type, int code) {
    return tools::LoadErrorText(path, type, code);
}

DemoLoadReport ReportDemoLoad(const std::array<int, kDemoFileCount>& codes) {
    DemoLoadReport report;
    int here = 0;
    for (int e = 0; e < kDemoFileCount; ++e) {
        const DemoFile& file = kDemoBank[e];
        // With an error_code, exists returns false instead of throwing when the lookup itself
        // fails, so such a file counts as absent.
        std::error_code error;
        if (std::filesystem::exists(file.fileName, error)) ++here;
        if (codes[e] != 0) report.failures.push_back({e, LoadFailureText(file.fileName, file.type, codes[e])});
    }
    report.noneHere = here == 0;
    return report;
}

}  // namespace harness
