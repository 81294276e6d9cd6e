// The runtime folder the programs give Qt when XDG_RUNTIME_DIR is not set: made private, used
// only when it is this user's own private directory.

#include "plot/runtime_dir.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QTemporaryDir>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <optional>
#include <string>

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Unset gives nullopt and set-but-empty gives "", two states the tests tell apart. The value is
// copied because the pointer from getenv may go stale at the next setenv or unsetenv.
std::optional<std::string> env(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr ? std::optional<std::string>(value) : std::nullopt;
}

// A variable that was unset is unset again rather than set to an empty string.
void restore(const char* name, const std::optional<std::string>& value) {
    if (value) {
        setenv(name, value->c_str(), 1);
    } else {
        unsetenv(name);
    }
}

// lstat describes a symbolic link itself, not its target. The mask drops the file type and keeps
// the permission bits; 0 stands for a path that cannot be examined, such as one where nothing
// exists.
mode_t mode_of(const std::string& path) {
    struct stat info {};
    return lstat(path.c_str(), &info) == 0 ? info.st_mode & 07777 : 0;
}

// A temporary folder as TMPDIR and no XDG_RUNTIME_DIR; both put back afterwards.
class RuntimeDir : public testing::Test {
protected:
    // Points the variables at the test's own folder and works out the path the tests expect,
    // runtime-<user> below TMPDIR. The folder itself is not made here.
    void SetUp() override {
        ASSERT_TRUE(temp_.isValid());
        setenv("TMPDIR", temp_.path().toLocal8Bit().constData(), 1);
        unsetenv("XDG_RUNTIME_DIR");
        const passwd* user = getpwuid(geteuid());
        ASSERT_NE(user, nullptr);
        folder_ = QDir(temp_.path()).filePath(QString("runtime-") + user->pw_name).toStdString();
    }
    void TearDown() override {
        restore("TMPDIR", tmpdir_);
        restore("XDG_RUNTIME_DIR", runtime_);
    }

    // Both values are read while the fixture is constructed, before SetUp overwrites the
    // variables, so TearDown can put them back.
    const std::optional<std::string> tmpdir_ = env("TMPDIR");
    const std::optional<std::string> runtime_ = env("XDG_RUNTIME_DIR");
    QTemporaryDir temp_;
    std::string folder_; // where Qt would go without XDG_RUNTIME_DIR
};

TEST_F(RuntimeDir, UnsetOrEmptyGivesAPrivateFolderOfItsOwn) {
    for (const char* before : {"unset", "empty"}) {
        SCOPED_TRACE(before);
        // Removes the folder left by the previous turn, so each turn must make it anew; on the
        // first turn there is nothing to remove and the failure is ignored.
        rmdir(folder_.c_str());
        if (std::string(before) == "empty") {
            setenv("XDG_RUNTIME_DIR", "", 1);
        }
        // Under this mask a plain mkdir with 0700 would give 0500, so the 0700 expected below
        // needs the mode to be set regardless of the umask.
        const mode_t umask_before = umask(0277); // a umask that takes the owner's own bits
        plot::provide_runtime_dir();
        // The umask belongs to the whole process, so it goes back before anything else is checked.
        umask(umask_before);
        EXPECT_EQ(env("XDG_RUNTIME_DIR"), folder_);
        EXPECT_EQ(mode_of(folder_), 0700u);
        unsetenv("XDG_RUNTIME_DIR");
    }
}

TEST_F(RuntimeDir, ASetFolderIsKept) {
    setenv("XDG_RUNTIME_DIR", "/run/user/1000", 1);
    plot::provide_runtime_dir();
    EXPECT_EQ(env("XDG_RUNTIME_DIR"), "/run/user/1000");
    EXPECT_EQ(mode_of(folder_), 0u) << "nothing made";
}

// What may already be at the folder's place, and whether it is taken.
TEST_F(RuntimeDir, OnlyAPrivateDirectoryOfThisUserIsTaken) {
    const std::string elsewhere = QDir(temp_.path()).filePath("elsewhere").toStdString();
    struct Case {
        const char* what;
        std::function<bool(const std::string&)> make; // false: cannot be made here (skipped)
        bool taken;
        mode_t mode_after;
    };
    const Case cases[] = {
        {"our private folder", [](const std::string& p) { return mkdir(p.c_str(), 0700) == 0; }, true, 0700},
        {"a folder others may read",
         [](const std::string& p) { return mkdir(p.c_str(), 0700) == 0 && chmod(p.c_str(), 0755) == 0; },
         false, 0755},
        {"a symbolic link to a private folder",
         [&](const std::string& p) {
             return mkdir(elsewhere.c_str(), 0700) == 0 && symlink(elsewhere.c_str(), p.c_str()) == 0;
         },
         false, 0777},
        {"a file",
         [](const std::string& p) {
             FILE* file = fopen(p.c_str(), "w");
             return file != nullptr && fclose(file) == 0 && chmod(p.c_str(), 0700) == 0;
         },
         false, 0700},
        {"another user's private folder (made as root)",
         [](const std::string& p) {
             // Only root can give a folder away. For other users the first test fails before
             // anything is made, so the skipped case leaves nothing to clean up.
             return geteuid() == 0 && mkdir(p.c_str(), 0700) == 0 && chown(p.c_str(), 65534, 65534) == 0;
         },
         false, 0700},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (!c.make(folder_)) {
            std::printf("skipped: %s\n", c.what);
            continue;
        }
        plot::provide_runtime_dir();
        EXPECT_EQ(env("XDG_RUNTIME_DIR"), c.taken ? std::optional(folder_) : std::nullopt);
        EXPECT_EQ(mode_of(folder_), c.mode_after) << "left as it was";
        unsetenv("XDG_RUNTIME_DIR");
        // unlink removes the file or the link but fails on a directory, which rmdir then takes.
        // The next case needs the place empty.
        if (unlink(folder_.c_str()) != 0) {
            rmdir(folder_.c_str());
        }
        rmdir(elsewhere.c_str());
    }
}

} // namespace
