// Every test program runs with a data folder of its own: the command line finds a board's own
// calibration there by itself, so a test must never see the developer's calibrations (nor leave
// files among them). A fresh, empty XDG_DATA_HOME is made before main and removed at exit; the
// programs a test starts inherit it.

#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>
#include <unistd.h>

namespace {

struct IsolatedDataHome {
    std::string folder;
    pid_t owner = getpid(); // a forked child that exits leaves the folder to its parent

    IsolatedDataHome() {
        const char* tmp = std::getenv("TMPDIR");
        std::string pattern = std::string(tmp && tmp[0] == '/' ? tmp : "/tmp") + "/vantrel-test-data-XXXXXX";
        if (mkdtemp(pattern.data()) == nullptr) {
            std::abort(); // a test that could see the user's own data must not run
        }
        folder = pattern;
        setenv("XDG_DATA_HOME", folder.c_str(), 1);
    }
    ~IsolatedDataHome() {
        if (getpid() != owner) {
            return;
        }
        std::error_code ec;
        std::filesystem::remove_all(folder, ec);
    }
};

const IsolatedDataHome isolated;

} // namespace
