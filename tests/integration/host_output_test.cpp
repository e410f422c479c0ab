// dgnrender and the outputs that are there already: replaced only when the
// user may write them (as cp decides), keeping their permissions, and left
// alone with -n.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>

#include "tests/integration/host_support.h"

namespace {

namespace fs = hosttest::fs;
using hosttest::Result;
using hosttest::run;
using hosttest::TempDir;

const std::string kOld = "the old picture";

unsigned modeOf(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

// Sets or clears the immutable attribute, which bars root too; false where
// the file system or the user's privileges do not allow it.
bool setImmutable(const std::string& path, bool on) {
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    int flags = 0;
    bool ok = ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
    flags = on ? flags | FS_IMMUTABLE_FL : flags & ~FS_IMMUTABLE_FL;
    ok = ok && ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
    close(fd);
    return ok;
}

TEST(HostOutputs, AnExistingOutputIsReplacedOnlyWhenItMayBeWritten) {
    const bool root = geteuid() == 0;
    const std::vector<std::string> nobody = testsupport::asNobody();
    TempDir dir;
    // Open to all, so that nobody may make a temporary in it.
    fs::permissions(dir.path(), fs::perms::all);
    const std::string input = dir / "small.dgn";
    ASSERT_TRUE(hosttest::smallDrawing().write(input));
    fs::permissions(input, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                               fs::perms::others_read);

    enum class Who { Me, Nobody, Immutable };
    struct Case {
        const char* name;
        unsigned mode;
        Who who;
        const char* refusal;  // null: replaced, keeping the mode
    };
    // Root may write a file of mode 0444 and replaces it as cp does; a user
    // may not, and neither may root write an immutable file.
    const Case cases[] = {
        {"shared.png", 0664, Who::Me, nullptr},
        {"private.png", 0600, Who::Me, nullptr},
        {"readonly.png", 0444, Who::Me, root ? nullptr : "permission denied"},
        {"readonly-nobody.png", 0444, Who::Nobody, "permission denied"},
        {"immutable.png", 0644, Who::Immutable, "operation not permitted"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string output = dir / c.name;
        ASSERT_TRUE(hosttest::writeFile(output, fixture::Bytes(kOld.begin(), kOld.end())));
        ASSERT_EQ(chmod(output.c_str(), c.mode), 0);
        std::vector<std::string> launcher;
        if (c.who == Who::Nobody) {
            if (!root) continue;  // the row above is this one for a user
            launcher = nobody;
        }
        if (c.who == Who::Immutable && !(root && setImmutable(output, true))) {
            std::fprintf(stderr, "note: no immutable file here, %s not checked\n", c.name);
            continue;
        }
        const std::vector<std::string> before = TempDir::names(dir.path());

        const Result r = run({input, "-o", output, "-W", "100"}, "", launcher);
        if (c.who == Who::Immutable) setImmutable(output, false);
        EXPECT_EQ(TempDir::names(dir.path()), before) << "no temporary left";
        EXPECT_EQ(modeOf(output), c.mode);
        if (c.refusal != nullptr) {
            EXPECT_EQ(r.status, 1);
            EXPECT_EQ(r.err, "dgnrender: " + output + ": cannot be written: " + c.refusal + "\n");
            EXPECT_EQ(hosttest::readFile(output), kOld);
        } else {
            EXPECT_EQ(r.status, 0) << r.err;
            EXPECT_EQ(r.err, "");
            EXPECT_EQ(hosttest::readPng(output).width, 100);
        }
    }
}

// -n: an output that exists stays as it is, which is said (unless -q) and is
// no failure; the others are written.
TEST(HostOutputs, NoClobberLeavesEveryExistingOutputAlone) {
    for (const char* format : {"png", "json"}) {
        for (const bool quiet : {false, true}) {
            TempDir dir;
            fs::create_directory(dir.path() / "out");
            std::vector<std::string> args = {"-n", "-o", dir / "out", "--format", format};
            if (quiet) args.push_back("-q");
            for (const char* name : {"a", "b", "c"}) {
                args.push_back(dir / (std::string(name) + ".dgn"));
                ASSERT_TRUE(hosttest::smallDrawing().write(args.back()));
            }
            const std::string kept = dir / (std::string("out/b.") + format);
            ASSERT_TRUE(hosttest::writeFile(kept, fixture::Bytes(kOld.begin(), kOld.end())));

            const Result r = run(args);
            EXPECT_EQ(r.status, 0) << r.err;
            EXPECT_EQ(r.err, quiet ? "" : "dgnrender: " + kept + ": already exists, left alone\n");
            EXPECT_EQ(hosttest::readFile(kept), kOld);
            const std::string ext = std::string(".") + format;
            EXPECT_EQ(TempDir::names(dir.path() / "out"),
                      (std::vector<std::string>{"a" + ext, "b" + ext, "c" + ext}));
            EXPECT_NE(hosttest::readFile(dir / ("out/a" + ext)), kOld);
        }
    }
}

}  // namespace
