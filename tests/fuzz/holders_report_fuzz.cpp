// Fuzzes the report of the holders program: readHoldersReport accepts of any bytes only a
// report that holdersReport writes again byte for byte, and leaves the scan alone
// otherwise; every scan the program can report is read back whole, and no part of it is.
#include "drive/mount_holders.h"
#include "fuzz_check.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <climits>
#include <cstdint>
#include <string>
#include <string_view>

namespace {

bool sameScan(const HolderScan &a, const HolderScan &b)
{
    if (a.uninspectable != b.uninspectable || a.holders.size() != b.holders.size()) return false;
    for (std::size_t i = 0; i < a.holders.size(); ++i) {
        const Holder &x = a.holders[i], &y = b.holders[i];
        if (x.pid != y.pid || x.uid != y.uid || x.command != y.command) return false;
    }
    return true;
}

HolderScan sentinel()
{
    HolderScan s;
    s.uninspectable = 7;
    s.holders.push_back({9, 9, "kept"});
    return s;
}

void checkAnyBytes(std::string_view text)
{
    HolderScan scan = sentinel();
    if (readHoldersReport(text, scan)) {
        FUZZ_CHECK(holdersReport(scan) == text, "an accepted report is not written back as it was");
    } else {
        FUZZ_CHECK(sameScan(scan, sentinel()), "a refused report changed the scan");
    }
}

// A scan as the program reports one: holders in increasing pid order, commands of any bytes
// but control characters.
void checkWrittenScan(FuzzedDataProvider &fdp)
{
    HolderScan scan;
    scan.uninspectable = fdp.ConsumeIntegralInRange<int>(0, INT_MAX);
    pid_t pid = 0;
    int count = fdp.ConsumeIntegralInRange<int>(0, 12);
    for (int n = 0; n < count && pid < INT_MAX; ++n) {
        pid = fdp.ConsumeIntegralInRange<pid_t>(pid + 1, INT_MAX);
        std::string command = fdp.ConsumeRandomLengthString(20);
        for (char &c : command)
            if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) c = '?';
        scan.holders.push_back({pid, fdp.ConsumeIntegral<uid_t>(), command});
    }
    std::string report = holdersReport(scan);
    HolderScan back;
    FUZZ_CHECK(readHoldersReport(report, back), "a written report is refused");
    FUZZ_CHECK(sameScan(back, scan), "a written report reads back to another scan");
    std::size_t cut = fdp.ConsumeIntegralInRange<std::size_t>(0, report.size() - 1);
    FUZZ_CHECK(!readHoldersReport(std::string_view(report).substr(0, cut), back),
               "the first %zu bytes of a report of %zu are accepted", cut, report.size());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *bytes, size_t size)
{
    checkAnyBytes(std::string_view(reinterpret_cast<const char *>(bytes), size));
    FuzzedDataProvider fdp(bytes, size);
    checkWrittenScan(fdp);
    return 0;
}
