// dgnrender and the outputs that are there already: replaced only when the
// user may write them (as cp decides), keeping their permissions, and left
// alone with -n; outputs that are links, and names as long as a directory
// holds.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <map>

#include "tests/support/closing_line.h"
#include "tests/support/dgnrender_shell.h"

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

// Every name in `dir` and the directories under it, relative to it, with
// what each link names: what a run adds or takes away, temporaries too.
std::map<std::string, std::string> tree(const fs::path& dir, const fs::path& under = {}) {
    std::map<std::string, std::string> out;
    for (const auto& e : fs::directory_iterator(dir / under)) {
        const fs::path name = under / e.path().filename();
        const fs::file_status st = fs::symlink_status(e.path());
        out[name.string()] = fs::is_symlink(st) ? "-> " + fs::read_symlink(e.path()).string() : "";
        if (fs::is_directory(st)) out.merge(tree(dir, name));
    }
    return out;
}

// The temporary's name is made from the output's and must fit in the
// directory whatever the output's length: up to the longest name it holds,
// a name cut from the output's in the middle of a character included.
TEST(HostOutputs, AnyNameTheDirectoryHoldsIsWritten) {
    TempDir dir, out;
    if (pathconf(out.path().c_str(), _PC_NAME_MAX) != 255)
        GTEST_SKIP() << "the temporary directory does not hold names of 255 bytes";
    const std::string input = dir / "small.dgn";
    ASSERT_TRUE(hosttest::smallDrawing().write(input));

    std::string wide;  // 255 bytes: "x" and two-byte characters, whose cut falls inside one
    while (wide.size() < 250) wide += "\xc3\xa9";
    wide = "x" + wide + ".png";
    ASSERT_EQ(wide.size(), 255u);
    struct Case {
        std::string name;
        bool fits;
    };
    // The shortest name with a format is 5 bytes.
    std::vector<Case> cases;
    for (const size_t length : {5, 200, 243, 250, 255, 256})
        cases.push_back({std::string(length - 4, 'a') + ".png", length <= 255});
    cases.push_back({wide, true});
    for (const Case& c : cases) {
        for (const bool keep : {false, true}) {
            SCOPED_TRACE(std::to_string(c.name.size()) + " bytes" + (keep ? ", -n" : ""));
            const std::string output = out / c.name;
            std::vector<std::string> args = {input, "-o", output, "-W", "100"};
            if (keep) args.push_back("-n");
            const Result r = run(args);
            if (c.fits) {
                EXPECT_EQ(r.status, 0) << r.err;
                EXPECT_EQ(r.err, "");
                EXPECT_EQ(TempDir::names(out.path()), std::vector<std::string>{c.name});
                EXPECT_EQ(hosttest::readPng(output).width, 100);
            } else {
                EXPECT_EQ(r.status, 1);
                EXPECT_EQ(r.err,
                          "dgnrender: " + output + ": cannot be written: file name too long\n");
                EXPECT_TRUE(fs::is_empty(out.path()));
            }
            std::error_code ec;
            fs::remove(output, ec);
        }
    }
}

// An output that is a symbolic link replaces the file that it names, or
// that the last link of a chain names, keeping the links and the file's
// permissions; a link that names no file makes it where its directory is.
TEST(HostOutputs, AnOutputThatIsALinkReplacesTheFileItNames) {
    TempDir in;
    const std::string input = in / "small.dgn";
    ASSERT_TRUE(hosttest::smallDrawing().write(input));

    enum class Old { None, File };
    struct Case {
        const char* what;
        std::vector<std::pair<std::string, std::string>> links;  // name, what it names
        const char* file;                                        // the file the output stands for
        Old old;
        bool keep;            // -n
        const char* refusal;  // null: `file` is the new picture
    };
    const Case cases[] = {
        {"a link", {{"out.png", "real.png"}}, "real.png", Old::File, false, nullptr},
        {"a chain through directories",
         {{"out.png", "sub/b.png"}, {"sub/b.png", "../sub2/c.png"}, {"sub2/c.png", "../d.png"}},
         "d.png",
         Old::File,
         false,
         nullptr},
        {"a link by its full path",
         {{"out.png", "@/sub/real.png"}},
         "sub/real.png",
         Old::File,
         false,
         nullptr},
        {"a link to no file",
         {{"out.png", "sub/new.png"}},
         "sub/new.png",
         Old::None,
         false,
         nullptr},
        {"a link into no directory",
         {{"out.png", "missing/new.png"}},
         "missing/new.png",
         Old::None,
         false,
         "no such file or directory"},
        {"a loop",
         {{"out.png", "sub/b.png"}, {"sub/b.png", "../out.png"}},
         "out.png",
         Old::None,
         false,
         "too many levels of symbolic links"},
        {"-n, a link", {{"out.png", "real.png"}}, "real.png", Old::File, true, ""},
        {"-n, a link to no file", {{"out.png", "new.png"}}, "new.png", Old::None, true, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        fs::create_directories(dir.path() / "sub");
        fs::create_directories(dir.path() / "sub2");
        const std::string file = dir / c.file;
        if (c.old == Old::File) {
            ASSERT_TRUE(hosttest::writeFile(file, fixture::Bytes(kOld.begin(), kOld.end())));
            ASSERT_EQ(chmod(file.c_str(), 0640), 0);
        }
        for (const auto& [name, named] : c.links) {
            const std::string target = named[0] == '@' ? dir / named.substr(2) : named;
            ASSERT_EQ(symlink(target.c_str(), (dir / name).c_str()), 0) << name;
        }
        std::map<std::string, std::string> expected = tree(dir.path());
        if (c.old == Old::None && c.refusal == nullptr) expected[c.file] = "";

        const std::string output = dir / "out.png";
        std::vector<std::string> args = {input, "-o", output, "-W", "100"};
        if (c.keep) args.push_back("-n");
        const Result r = run(args);
        EXPECT_EQ(tree(dir.path()), expected) << "the links stay, no temporary is left";
        if (c.keep) {
            EXPECT_EQ(r.status, 0);
            EXPECT_EQ(r.err, "dgnrender: " + output + ": already exists, left alone\n");
            if (c.old == Old::File) {
                EXPECT_EQ(hosttest::readFile(file), kOld);
            }
        } else if (c.refusal != nullptr) {
            EXPECT_EQ(r.status, 1);
            EXPECT_EQ(r.err, "dgnrender: " + output + ": cannot be written: " + c.refusal + "\n");
        } else {
            EXPECT_EQ(r.status, 0) << r.err;
            EXPECT_EQ(r.err, "");
            EXPECT_EQ(hosttest::readPng(file).width, 100);
            if (c.old == Old::File) {
                EXPECT_EQ(modeOf(file), 0640u);
            }
        }
    }
}

// The new output is a new file: the other names of a file with several
// (hard links) keep the old contents, as the README says.
TEST(HostOutputs, AHardLinkedOutputIsDetachedFromItsOtherNames) {
    TempDir dir;
    const std::string input = dir / "small.dgn";
    ASSERT_TRUE(hosttest::smallDrawing().write(input));
    const std::string output = dir / "out.png", other = dir / "other.png";
    ASSERT_TRUE(hosttest::writeFile(output, fixture::Bytes(kOld.begin(), kOld.end())));
    ASSERT_EQ(link(output.c_str(), other.c_str()), 0);

    const Result r = run({input, "-o", output, "-W", "100"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(hosttest::readPng(output).width, 100);
    EXPECT_EQ(hosttest::readFile(other), kOld);
    EXPECT_EQ(fs::hard_link_count(output), 1u);
    EXPECT_EQ(fs::hard_link_count(other), 1u);
}

// In a sticky directory open to all (/tmp) a user may replace only the
// files it owns, even where it may write another's; and a link that another
// user put there is not followed, as the system would not follow it.
TEST(HostOutputs, AStickyDirectoryOpenToAll) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root, to give files to another user";
    const std::vector<std::string> nobody = testsupport::asNobody();
    TempDir dir;
    ASSERT_EQ(chmod(dir.path().c_str(), 01777), 0);
    const std::string input = dir / "small.dgn";
    ASSERT_TRUE(hosttest::smallDrawing().write(input));
    ASSERT_EQ(chmod(input.c_str(), 0644), 0);
    if (!testsupport::onPath("setpriv") || run({"--info", input}, "", nobody).status != 0)
        GTEST_SKIP() << "not able to run the program as nobody";
    const uid_t kNobody = 65534;

    struct Case {
        const char* name;
        bool nobodysFile;     // or root's
        const char* link;     // a link of nobody's to the file is the output
        bool asNobody;        // or as root
        const char* refusal;  // null: replaced
    };
    const Case cases[] = {
        {"roots.png", false, nullptr, true,
         "another user's file cannot be replaced in a sticky directory"},
        {"nobodys.png", true, nullptr, true, nullptr},
        {"new.png", true, nullptr, true, nullptr},  // not there before
        {"linked.png", false, "nobodys-link.png", false, "permission denied"},
        {"own-link.png", true, "own-link-link.png", true, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string file = dir / c.name;
        const bool old = std::string(c.name) != "new.png";
        if (old) {
            ASSERT_TRUE(hosttest::writeFile(file, fixture::Bytes(kOld.begin(), kOld.end())));
            ASSERT_EQ(chmod(file.c_str(), 0666), 0);
            if (c.nobodysFile) {
                ASSERT_EQ(chown(file.c_str(), kNobody, kNobody), 0);
            }
        }
        std::string output = file;
        if (c.link != nullptr) {
            output = dir / c.link;
            ASSERT_EQ(symlink(c.name, output.c_str()), 0);
            ASSERT_EQ(lchown(output.c_str(), kNobody, kNobody), 0);
        }
        const std::map<std::string, std::string> before = tree(dir.path());

        const Result r = run({input, "-o", output, "-W", "100"}, "",
                             c.asNobody ? nobody : std::vector<std::string>{});
        if (c.refusal != nullptr) {
            EXPECT_EQ(r.status, 1);
            EXPECT_EQ(r.err, "dgnrender: " + output + ": cannot be written: " + c.refusal + "\n");
            EXPECT_EQ(hosttest::readFile(file), kOld);
            EXPECT_EQ(tree(dir.path()), before) << "no temporary left";
        } else {
            EXPECT_EQ(r.status, 0) << r.err;
            EXPECT_EQ(r.err, "");
            EXPECT_EQ(hosttest::readPng(file).width, 100);
            struct stat st;
            ASSERT_EQ(stat(file.c_str(), &st), 0);
            EXPECT_EQ(st.st_uid, kNobody);
        }
    }
}

// -n: an output that exists stays as it is, which is no failure; the others
// are written. A batch counts it in its closing line and names it only with
// -v; -q says nothing at all.
TEST(HostOutputs, NoClobberLeavesEveryExistingOutputAlone) {
    for (const char* format : {"png", "json"}) {
        for (const char* mode : {"", "-v", "-q"}) {
            SCOPED_TRACE(mode);
            const bool quiet = std::string(mode) == "-q", verbose = std::string(mode) == "-v";
            TempDir dir;
            fs::create_directory(dir.path() / "out");
            std::vector<std::string> args = {"-n", "-o", dir / "out", "--format", format};
            if (*mode != '\0') args.push_back(mode);
            for (const char* name : {"a", "b", "c"}) {
                args.push_back(dir / (std::string(name) + ".dgn"));
                ASSERT_TRUE(hosttest::smallDrawing().write(args.back()));
            }
            const std::string kept = dir / (std::string("out/b.") + format);
            ASSERT_TRUE(hosttest::writeFile(kept, fixture::Bytes(kOld.begin(), kOld.end())));

            const Result r = run(args);
            EXPECT_EQ(r.status, 0) << r.err;
            std::string closing;
            EXPECT_EQ(testsupport::withoutClosingLine(r.err, &closing),
                      verbose ? "dgnrender: " + kept + ": already exists, left alone\n" : "");
            EXPECT_EQ(closing, quiet ? "" : "dgnrender: 2 converted, 1 left alone, 0 refused");
            EXPECT_EQ(hosttest::readFile(kept), kOld);
            const std::string ext = std::string(".") + format;
            EXPECT_EQ(TempDir::names(dir.path() / "out"),
                      (std::vector<std::string>{"a" + ext, "b" + ext, "c" + ext}));
            EXPECT_NE(hosttest::readFile(dir / ("out/a" + ext)), kOld);
        }
    }
}

// An output that is no regular file (a pipe, a device, through a link too)
// is written straight into, as cp writes it: never replaced by a file, no
// temporary beside it, its format from --format (png without one) when its
// name has no extension.
TEST(HostOutputs, PipesAndDevicesAreWrittenStraightInto) {
    TempDir dir;
    const std::string input = dir / "small.dgn";
    ASSERT_TRUE(hosttest::smallDrawing().write(input));
    std::map<std::string, std::string> reference;
    for (const char* name : {"ref.png", "ref.json", "ref.svg"}) {
        ASSERT_EQ(run({input, "-o", dir / name}).status, 0);
        reference[name] = hosttest::readFile(dir / name);
    }
    const std::string fifo = dir / "pipe";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
    ASSERT_EQ(symlink("pipe", (dir / "link.png").c_str()), 0);
    const std::string in = hosttest::quote(input), pipe = hosttest::quote(fifo);
    const std::string caught = dir / "caught", into = " >" + hosttest::quote(caught);
    const std::string dgnrender = "\"$DGNRENDER\" " + in + " -o ";
    // Read the pipe while the program writes it, then wait for the reader.
    const auto readingPipe = [&](const std::string& command) {
        return "cat " + pipe + into + " & " + command + "; s=$?; wait; exit $s";
    };
    struct Case {
        const char* what;
        std::string command;
        const char* reference;  // what `caught` holds; null: nothing is caught
        std::string err;
    };
    const Case cases[] = {
        {"/dev/null with --format", dgnrender + "/dev/null --format png", nullptr, ""},
        {"/dev/null without", dgnrender + "/dev/null", nullptr, ""},
        {"/dev/stdout, a link to a pipe", dgnrender + "/dev/stdout --format json | cat" + into,
         "ref.json", ""},
        {"a named pipe", readingPipe(dgnrender + pipe + " --format svg"), "ref.svg", ""},
        {"a link to a pipe, by its extension",
         readingPipe(dgnrender + hosttest::quote(dir / "link.png")), "ref.png", ""},
        {"-n leaves it alone", dgnrender + "/dev/null -n", nullptr,
         "dgnrender: /dev/null: already exists, left alone\n"},
    };
    const std::vector<std::string> names = TempDir::names(dir.path());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove(caught);
        const Result r = hosttest::runCommand(c.command);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.err, c.err);
        if (c.reference != nullptr) {
            EXPECT_TRUE(hosttest::readFile(caught) == reference[c.reference]) << c.reference;
            fs::remove(caught);
        }
        EXPECT_EQ(TempDir::names(dir.path()), names) << "no temporary, nothing replaced";
        EXPECT_TRUE(fs::is_fifo(fifo));
        EXPECT_TRUE(fs::is_symlink(dir / "link.png"));
    }
}

// -o DIR/, a name that ends in a slash, is a directory even for one input:
// made when missing, the output named after the input in it.
TEST(HostOutputs, ATrailingSlashNamesADirectory) {
    TempDir dir;
    const std::string input = dir / "small.dgn";
    ASSERT_TRUE(hosttest::smallDrawing().write(input));
    ASSERT_TRUE(hosttest::writeFile(dir / "file.png", fixture::Bytes{'x'}));
    fs::create_directory(dir.path() / "there");
    struct Case {
        std::vector<std::string> args;
        std::string made;  // empty: refused
    };
    const Case cases[] = {
        {{"-o", dir / "new/"}, dir / "new/small.png"},
        {{"-o", dir / "a/b/", "--format", "json"}, dir / "a/b/small.json"},
        {{"-o", dir / "there/"}, dir / "there/small.png"},
        {{"-o", dir / "file.png/"}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.args));
        std::vector<std::string> args = {input};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const Result r = run(args);
        if (c.made.empty()) {
            EXPECT_EQ(r.status, 2);
            EXPECT_EQ(r.err, "dgnrender: " + c.args[1] +
                                 ": the output directory cannot be made: not a directory\n");
            continue;
        }
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.err, "");
        EXPECT_FALSE(hosttest::readFile(c.made).empty());
    }
    EXPECT_EQ(hosttest::readFile(dir / "file.png"), "x");
}

// A picture is not written to a terminal (as gzip and curl refuse binary
// data there): a usage error before anything is read. SVG and JSON are text,
// and are written.
TEST(HostOutputs, PicturesAreNotWrittenToATerminal) {
    TempDir dir;
    const std::string input = dir / "small.dgn";
    ASSERT_TRUE(hosttest::smallDrawing().write(input));
    struct Case {
        std::vector<std::string> args;
        int status;
        std::string shown;  // what the terminal shows, or a part of it
    };
    const Case cases[] = {
        {{input, "-o", "-"},
         2,
         "dgnrender: not writing a PNG to a terminal (use -o FILE or a pipe)\n"},
        {{input, "-o", "-", "--format", "bmp"},
         2,
         "dgnrender: not writing a BMP to a terminal (use -o FILE or a pipe)\n"},
        {{input, "-o", "/dev/tty"},
         2,
         "dgnrender: not writing a PNG to a terminal (use -o FILE or a pipe)\n"},
        {{input, "-q", "-o", "-", "--format", "svg"}, 0, "<svg xmlns="},
        {{input, "-q", "-o", "-", "--format", "json"}, 0, "\"extents\": {"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.args));
        const Result r = hosttest::runAllOnTerminal(c.args);
        EXPECT_EQ(r.status, c.status);
        if (c.status == 2)
            EXPECT_EQ(r.err, c.shown);
        else
            EXPECT_NE(r.err.find(c.shown), std::string::npos) << r.err;
    }
    EXPECT_EQ(TempDir::names(dir.path()), std::vector<std::string>{"small.dgn"});
}

}  // namespace
