// dgnrender's failures: one sentence on standard error naming the file and
// the reason, a non-zero exit status, and no output, whole or partial.
#include <gtest/gtest.h>
#include <signal.h>

#include "tests/support/closing_line.h"
#include "tests/support/dgnrender_shell.h"

namespace {

namespace fs = hosttest::fs;
using hosttest::Result;
using hosttest::run;
using hosttest::TempDir;

// Copies the characters alone, with no terminating zero, so a file written from text("kept") is
// exactly four bytes long.
fixture::Bytes text(const std::string& s) { return fixture::Bytes(s.begin(), s.end()); }

// A drawing big enough that none of its outputs fits in a couple of KiB.
fixture::DgnFile manyLines() {
    fixture::DgnFile f;
    f.header();
    // The multipliers scatter the lines while the remainders keep each coordinate in 0 to 999, and
    // the same drawing comes out on each run. For i = 299 the line goes from (93, 887) to (269,
    // 83). The symbology changes from line to line as well, which leaves little repetition for an
    // output format to shrink.
    for (int i = 0; i < 300; ++i)
        f.add(fixture::line2D({i * 7 % 1000, i * 13 % 1000}, {i * 31 % 1000, i * 17 % 1000})
                  .withSymbology(fixture::symbology(i % 200, i % 4, i % 8)));
    f.end();
    return f;
}

// Runs each bad input three ways, as a query, a picture and a JSON export, and expects the same
// sentence from all of them. The reason must therefore not depend on how far a particular output
// would have got.
TEST(HostErrors, BadInputsAreNamedWithTheReason) {
    struct Case {
        const char* name;
        // Only Contents makes the loop write a file. Directory creates a folder under the input's
        // name, and Missing creates nothing, so the path given to the program does not exist.
        enum { Contents, Missing, Directory } kind;
        fixture::Bytes contents;
        const char* reason;
    };
    // The eight-byte signature of an OLE compound document, padded with zeros to 512 bytes. It has
    // a reason of its own, separate from the one for a file that is no design at all, such as the
    // shopping list.
    fixture::Bytes v8 = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};
    v8.resize(512, 0);
    // Files that end early: after a whole element, without the end-of-design
    // marker (a seed file is just that), or inside an element.
    fixture::DgnFile unended, unended3D, seed, seed3D;
    // None of these four calls end(), so their bytes stop after a complete element. Adding end()
    // to one of them would take away the very condition its case tests.
    unended.header().add(fixture::line2D({0, 0}, {10, 10}));
    unended3D.header3D().add(fixture::line3D({0, 0, 0}, {10, 10, 10}));
    seed.header();
    seed3D.header3D();
    // Encoded apart from any file, so that the cut-line cases can append just its first bytes.
    const fixture::Bytes line = fixture::line2D({0, 0}, {20, 20}).encode();
    // The whole file unended and the first `n` bytes of a line after it.
    const auto cutLine = [&](size_t n) {
        // Works on a copy, because raw() appends to the file it is called on and `unended` is used
        // again by other cases. `n` must not exceed line.size(), or the range would run past the
        // encoded line. The cases pass 1, 2, 4 and the size less 2.
        fixture::DgnFile f = unended;
        return f.raw(fixture::Bytes(line.begin(), line.begin() + n)).bytes();
    };
    // The seed holds only its header, so its size is the header's length, and truncating to one
    // byte less leaves an element that lacks just its last byte.
    const size_t headerLength = seed.bytes().size();
    // The boundary decides which of the two reasons applies: a file that stops exactly between
    // elements lacks its marker, while one stray byte of a further element already makes it
    // truncated.
    const char* const unendedReason = "ends after its last element without an end-of-design marker";
    const char* const cutReason = "ends inside an element (the file is truncated)";
    const Case cases[] = {
        {"notes.dgn", Case::Contents, text("Shopping list\n"), "not a DGN design file"},
        {"model.dgn", Case::Contents, v8, "a DGN V8 file, which this filter does not read"},
        {"missing.dgn", Case::Missing, {}, "cannot be opened: no such file or directory"},
        {"empty.dgn", Case::Contents, {}, "the file is empty"},
        {"unended.dgn", Case::Contents, unended.bytes(), unendedReason},
        {"unended3d.dgn", Case::Contents, unended3D.bytes(), unendedReason},
        {"seed.dgn", Case::Contents, seed.bytes(), unendedReason},
        {"seed3d.dgn", Case::Contents, seed3D.bytes(), unendedReason},
        {"cut.dgn", Case::Contents, hosttest::smallDrawing().truncated(60), cutReason},
        {"cut-header.dgn", Case::Contents, seed.truncated(headerLength - 1), cutReason},
        {"cut-header3d.dgn", Case::Contents, seed3D.truncated(3), cutReason},
        {"cut-header-word.dgn", Case::Contents, seed3D.truncated(2), cutReason},
        {"cut-line.dgn", Case::Contents, cutLine(line.size() - 2), cutReason},
        {"cut-line-words.dgn", Case::Contents, cutLine(4), cutReason},
        {"cut-line-word.dgn", Case::Contents, cutLine(2), cutReason},
        {"cut-line-byte.dgn", Case::Contents, cutLine(1), cutReason},
        {"folder.dgn", Case::Directory, {}, "cannot be opened: is a directory"},
    };
    for (const Case& c : cases) {
        for (const char* output : {"--info", "out.png", "out.json"}) {
            // A new directory for each run, so that the listings compared below hold nothing from
            // an earlier case or output.
            TempDir dir;
            const std::string input = dir / c.name;
            if (c.kind == Case::Contents) {
                ASSERT_TRUE(hosttest::writeFile(input, c.contents));
            }
            if (c.kind == Case::Directory) hosttest::fs::create_directory(input);
            // Listed after the input is set up, so the input itself belongs to the expected state.
            // For the missing file the list is empty, and it must still be empty afterwards.
            const std::vector<std::string> before = TempDir::names(dir.path());

            // The first "output" is really the query option, which takes no -o, so it needs a
            // command line of a different shape.
            const bool info = std::string(output) == "--info";
            const Result r = info ? run({"--info", input}) : run({input, "-o", dir / output});
            // Status 1 is for a sound command line whose file fails. Mistakes in the command line
            // itself give 2, as the usage test below expects.
            EXPECT_EQ(r.status, 1) << c.name << " " << output;
            // Compares the whole of standard error, so a second message or a missing newline fails
            // the test too.
            EXPECT_EQ(r.err, "dgnrender: " + input + ": " + c.reason + "\n") << output;
            EXPECT_EQ(r.out, "");
            EXPECT_EQ(TempDir::names(dir.path()), before) << c.name << " " << output;
        }
    }
}

// Covers three stages of failure: a path that cannot be reached, a write that stops part way, and
// a replacement that fails while an older output exists.
TEST(HostErrors, UnwritableOutputsLeaveNothingBehind) {
    TempDir dir;
    const std::string input = dir / "lines.dgn";
    ASSERT_TRUE(manyLines().write(input));
    struct Case {
        std::string output;
        std::string prelude;  // shell commands before dgnrender runs
        const char* reason;
    };
    // A file size limit with its signal ignored makes writes fail as on a
    // full disk.
    const std::string full = "ulimit -f 2; trap '' XFSZ";
    // The second case uses the input file as if it were a directory, which gives a different
    // system error from a directory that does not exist. Both fail without any limit, so their
    // prelude is empty.
    const Case cases[] = {
        {dir / "no/such/dir/out.png", "", "no such file or directory"},
        {dir / "lines.dgn/out.png", "", "not a directory"},
        {dir / "full.png", full, "file too large"},
        {dir / "full.bmp", full, "file too large"},
        {dir / "full.svg", full, "file too large"},
        {dir / "full.json", full, "file too large"},
    };
    for (const Case& c : cases) {
        const std::vector<std::string> before = TempDir::names(dir.path());
        // The prelude has to run in the shell that starts the program, because the file size limit
        // and the ignored signal are both inherited from it. With the signal ignored, a write past
        // the limit returns an error instead of ending the process.
        const Result r = run({input, "-o", c.output, "-W", "2000"}, c.prelude);
        EXPECT_EQ(r.status, 1) << c.output;
        EXPECT_EQ(r.err, "dgnrender: " + c.output + ": cannot be written: " + c.reason + "\n");
        EXPECT_EQ(TempDir::names(dir.path()), before) << c.output;
    }

    // An output that is there already stays as it was when the new one fails.
    const std::string existing = dir / "kept.png";
    // The old contents can survive only if the program leaves the target untouched until the new
    // picture is complete. Opening the target for writing at the start would already have emptied
    // it.
    ASSERT_TRUE(hosttest::writeFile(existing, text("the old picture")));
    const Result r = run({input, "-o", existing, "-W", "2000"}, full);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(hosttest::readFile(existing), "the old picture");

    // With the limit's signal at its default, too: only the outputs that
    // pass the limit are refused, and the batch goes on.
    fixture::DgnFile line;
    // A single line, small enough for its picture and its JSON to stay under the limit that
    // manyLines() exceeds.
    line.header().add(fixture::line2D({0, 0}, {100, 60})).end();
    ASSERT_TRUE(line.write(dir / "line.dgn"));
    for (const char* format : {"png", "json"}) {
        const std::string out = dir / (std::string("limited-") + format);
        // The failing input is named first. There is no trap in this prelude, and the default
        // action of the signal would end the process, so the output of line.dgn shows that the
        // program outlived the failure.
        const Result limited =
            run({input, dir / "line.dgn", "-o", out, "--format", format, "-W", "200", "-j", "1"},
                "ulimit -f 2");
        EXPECT_EQ(limited.status, 1) << format;
        // One failed input makes the status of the batch 1 although the other succeeded. The
        // closing line that a batch adds is taken off first, so that only the error sentence is
        // compared.
        EXPECT_EQ(
            testsupport::withoutClosingLine(limited.err),
            "dgnrender: " + out + "/lines." + format + ": cannot be written: file too large\n");
        // For png the directory must hold line.png alone: neither a partial lines.png nor a
        // temporary file may remain.
        EXPECT_EQ(TempDir::names(out), std::vector<std::string>{std::string("line.") + format});
    }
}

// A standard stream closed at start is opened on /dev/null, so that no file
// the program opens takes its place and receives its messages; standard
// output closed refuses -o -.
TEST(HostErrors, ClosedStandardStreams) {
    TempDir dir;
    const std::string input = dir / "small.dgn";
    ASSERT_TRUE(hosttest::smallDrawing().write(input));
    using testsupport::ChildStreams;
    const std::vector<std::string> toStandardOutput = {hosttest::dgnrenderPath(), input, "-o", "-"};
    // The three names stand for standard input, output and error, and an empty one leaves that
    // stream closed. Here only output is closed, so the refusal can still be read from the err
    // file. The status is 2, as for other mistakes in the command line.
    EXPECT_EQ(testsupport::waitForProcess(testsupport::spawnProcess(
                  toStandardOutput, ChildStreams{"/dev/null", "", dir / "err"})),
              2);
    EXPECT_EQ(hosttest::readFile(dir / "err"),
              "dgnrender: -o - writes to standard output, which is closed\n");
    // With standard error closed as well, the message has nowhere to go and the exit status alone
    // tells of the refusal.
    EXPECT_EQ(testsupport::waitForProcess(
                  testsupport::spawnProcess(toStandardOutput, ChildStreams{"", "", ""})),
              2);

    // All three closed: while a picture is written, they are /dev/null.
    ASSERT_TRUE(hosttest::heavyDrawing().write(dir / "heavy.dgn"));
    const fs::path out = dir.path() / "out";
    fs::create_directory(out);
    const pid_t pid = testsupport::spawnProcess(
        {hosttest::dgnrenderPath(), dir / "heavy.dgn", "-W", "3000", "-o", (out / "heavy.png")},
        ChildStreams{"", "", ""});
    // This must hold before the kill() calls: a pid of 0 would signal the test's own process
    // group, and -1 every process the user may signal.
    ASSERT_GT(pid, 0);
    // A temporary file in `out` shows that the program has started writing, so its streams have
    // been dealt with by then. The heavy drawing at 3000 pixels wide gives the test time to catch
    // it at that point.
    ASSERT_TRUE(hosttest::temporaryAppears(out, pid));
    // Stopping the process keeps its entries under /proc in place while they are read; otherwise
    // it could finish between two of the checks.
    kill(pid, SIGSTOP);
    for (int fd = 0; fd <= 2; ++fd) {
        std::error_code ec;
        const fs::path proc = "/proc/" + std::to_string(pid) + "/fd/" + std::to_string(fd);
        // The error code overload yields an empty path when a descriptor is not open, so a closed
        // stream shows up as a failed comparison and not as an exception.
        EXPECT_EQ(fs::read_symlink(proc, ec), "/dev/null") << fd;
    }
    // A stopped process never exits, so it has to be resumed before the wait below.
    kill(pid, SIGCONT);
    EXPECT_EQ(testsupport::waitForProcess(pid), 0);
    EXPECT_EQ(TempDir::names(out), std::vector<std::string>{"heavy.png"});
    EXPECT_EQ(hosttest::readPng(out / "heavy.png").width, 3000);

    // A batch whose notes have nowhere to go: the outputs hold what they
    // should, and nothing else.
    const fs::path batch = dir.path() / "batch";
    fs::create_directory(batch);
    // The first input would be written to this name. With -n the existing file must be kept, and
    // that gives the program something to note on standard error while the stream is closed.
    ASSERT_TRUE(hosttest::writeFile(batch / "small.json", text("kept")));
    std::vector<std::string> args = {hosttest::dgnrenderPath(), input};
    for (int i = 0; i < 6; ++i) {
        args.push_back(dir / ("copy" + std::to_string(i) + ".dgn"));
        ASSERT_TRUE(hosttest::smallDrawing().write(args.back()));
    }
    args.insert(args.end(), {"-n", "-j", "3", "--format", "json", "-o", batch.string()});
    EXPECT_EQ(testsupport::waitForProcess(
                  testsupport::spawnProcess(args, ChildStreams{"/dev/null", "/dev/null", ""})),
              0);
    EXPECT_EQ(hosttest::readFile(batch / "small.json"), "kept");
    // All the copies hold the same drawing, so their JSON must be identical. The first is searched
    // for the program's name, which starts its messages, and then serves as the reference for the
    // other five.
    const std::string json = hosttest::readFile(batch / "copy0.json");
    EXPECT_EQ(json.find("dgnrender"), std::string::npos);
    for (int i = 1; i < 6; ++i)
        EXPECT_EQ(hosttest::readFile(batch / ("copy" + std::to_string(i) + ".json")), json) << i;
}

// Each write to /dev/full fails for lack of space. The error has to be noticed even for the short
// --info answer, which may fail only when buffered output is flushed.
TEST(HostErrors, StandardOutputOnAFullDisk) {
    TempDir dir;
    const std::string input = dir / "small.dgn";
    ASSERT_TRUE(hosttest::smallDrawing().write(input));
    for (const char* args : {"--info", "-o - --format png", "-o - --format bmp",
                             "-o - --format svg", "-o - --format json"}) {
        // `args` goes in unquoted so that the shell splits it into separate words, while the paths
        // are quoted because they must each stay one word.
        const std::string command = hosttest::quote(hosttest::dgnrenderPath()) + " " + args + " " +
                                    hosttest::quote(input) + " >/dev/full 2>" +
                                    hosttest::quote(dir / "err");
        EXPECT_EQ(hosttest::runShell(command), 1) << args;
        EXPECT_EQ(hosttest::readFile(dir / "err"),
                  "dgnrender: standard output cannot be written: no space left on device\n")
            << args;
    }
}

TEST(HostErrors, ReadOnlyDirectory) {
    if (geteuid() == 0) GTEST_SKIP() << "permissions do not bind root";
    TempDir dir;
    const std::string input = dir / "small.dgn";
    ASSERT_TRUE(hosttest::smallDrawing().write(input));
    const std::string locked = dir / "locked";
    hosttest::fs::create_directory(locked);
    // Without write permission no file can be created inside, but read and execute still let
    // names() list the directory below.
    hosttest::fs::permissions(locked,
                              hosttest::fs::perms::owner_read | hosttest::fs::perms::owner_exec);
    const Result r = run({input, "-o", locked + "/out.png"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "dgnrender: " + locked + "/out.png: cannot be written: permission denied\n");
    EXPECT_TRUE(TempDir::names(locked).empty());
    // The checks above are EXPECTs, so this line is reached even when they fail. A file left
    // inside could not be deleted without write permission on its directory.
    hosttest::fs::permissions(locked, hosttest::fs::perms::owner_all);
}

// Each mistake in the command line is one sentence, in the program's words
// whoever found it, and nothing is done; an unknown option is named before
// anything else is looked at.
TEST(HostErrors, UsageMistakesAreRefusedBeforeAnyWork) {
    TempDir dir;
    const std::string input = dir / "small.dgn";
    ASSERT_TRUE(hosttest::smallDrawing().write(input));
    const std::string usage = "usage: dgnrender INPUT.dgn... [-o OUTPUT] [options] (see --help)";
    const std::string unknown = "--bogus: unknown option (see --help)";
    struct Case {
        std::vector<std::string> args;
        int status;
        std::string message;  // standard error after "dgnrender: "
    };
    // Short options are reported under their long names, so -W abc becomes "--width abc". The
    // third --bogus case also lacks an input and has an -o that --info refuses, yet the unknown
    // option wins, named without its "=1". The 20-digit height does not fit in 64 bits and must
    // still be called out of range, not "not a number".
    const Case cases[] = {
        {{}, 2, usage},
        {{"-q", "-W", "100"}, 2, usage},
        {{"--bogus"}, 2, unknown},
        {{input, "--bogus"}, 2, unknown},
        {{"--info", "-o", "x.png", "--bogus=1"}, 2, unknown},
        {{input, "-W", "abc"}, 2, "--width abc: not a number"},
        {{input, "--height=1.5"}, 2, "--height 1.5: not a whole number"},
        {{input, "-W", "-5"}, 2, "--width -5: out of range (0 to 2147483647)"},
        {{input, "-j", "0"}, 2, "--jobs 0: out of range (1 to 1024)"},
        {{input, "-H", "99999999999999999999"},
         2,
         "--height 99999999999999999999: out of range (0 to 2147483647)"},
        {{input, "-W"}, 2, "--width: needs a value"},
        {{input, "-W", "5", "--width", "6"}, 2, "--width: given more than once"},
        {{input, "--fit", "7"},
         2,
         "--fit 7: not a fit mode (aspect, exact, width, height, or 0 to 3)"},
        {{input, "--format", "gif"}, 2, "--format gif: not a format (png, bmp, svg or json)"},
        {{"--info", input, "-o", dir / "out.png"},
         2,
         "--info prints its answer: it takes no --output"},
        {{"--info", "--summary", input}, 2, "--info and --summary cannot be used together"},
        {{input, "-q", "--verbose"}, 2, "--quiet and --verbose cannot be used together"},
        {{"--summary", input, "--format", "png"},
         2,
         "--summary prints text, or JSON with --format json"},
        {{input, input, "-o", "-"}, 2, "-o - writes one input to standard output, not 2"},
        {{input, "-o", dir / "out.gif"},
         2,
         "cannot tell the format of " + dir / "out.gif" +
             " from its name (use .png, .bmp, .svg or .json)"},
        {{input, input, "-o", dir / "out.png"},
         2,
         "with several inputs, -o must name a directory, not " + dir / "out.png"},
        {{input, "-o", dir / "out.png", "--format", "svg"},
         2,
         "--format svg does not match the output " + dir / "out.png"},
    };
    for (const Case& c : cases) {
        const Result r = run(c.args);
        EXPECT_EQ(r.status, c.status) << c.message;
        EXPECT_EQ(r.err, "dgnrender: " + c.message + "\n");
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(TempDir::names(dir.path()), std::vector<std::string>{"small.dgn"}) << c.message;
    }
    // The filter module is loaded once the command line is known to be sound.
    for (const std::string& module : {dir / "none.so", input}) {
        // One module path does not exist and the other is a drawing, not a shared library. The
        // command line is sound in both, so the status is 1 and not 2.
        const Result r = run({input, "-o", dir / "small.png", "--module", module});
        EXPECT_EQ(r.status, 1);
        // Searching backwards from position 0 can match only at the start, so this tests a prefix.
        // What follows is the reason for the failed load, whose wording is left open.
        EXPECT_EQ(r.err.rfind("dgnrender: the filter module " + module + " cannot be loaded: ", 0),
                  0u)
            << r.err;
    }
    EXPECT_EQ(TempDir::names(dir.path()), std::vector<std::string>{"small.dgn"});

    const Result version = run({"--version"});
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.out.rfind("dgnrender ", 0), 0u) << version.out;
    // --help is answered on standard output with status 0 even though an input is given.
    const Result help = run({"--help", input});
    EXPECT_EQ(help.status, 0);
    EXPECT_EQ(help.out.rfind("Usage: dgnrender INPUT.dgn...", 0), 0u) << help.out;
    EXPECT_NE(help.out.find("--fit MODE"), std::string::npos);
    EXPECT_EQ(help.err, "");
}

// File names and option values of every kind of byte, written back: in a
// message each is one line of valid UTF-8 (control characters and bytes that
// are not UTF-8 escaped, one escape a byte, a backslash doubled); in JSON a
// valid string (control characters escaped as JSON does, each maximal
// ill-formed subsequence one U+FFFD).
TEST(HostErrors, NamesOfAnyBytesAreWrittenBackAsOneLineOfValidText) {
    TempDir dir;
    const std::string good = dir / "small.dgn";
    ASSERT_TRUE(hosttest::smallDrawing().write(good));
    const std::string fffd = "\xEF\xBF\xBD";
    struct Case {
        std::string name;     // as given
        std::string message;  // as messages show it
        std::string json;     // inside a JSON string
    };
    // The cases differ in how many replacement characters JSON gets. E2 82 is the valid start of a
    // three-byte sequence, so the pair becomes one. ED cannot be followed by A0, so ED A0 80
    // becomes three, and F4 90 80 80 becomes four for the same reason. C2 85 is valid UTF-8 for a
    // control character: messages escape its two bytes, while JSON leaves it alone.
    const Case cases[] = {
        {"new\nline", "new\\nline", "new\\nline"},
        {"tab\tand\rreturn", "tab\\tand\\rreturn", "tab\\tand\\rreturn"},
        {"bell\x01\x1b[31mred", "bell\\x01\\x1b[31mred", "bell\\u0001\\u001b[31mred"},
        {"delete\x7f", "delete\\x7f", "delete\x7f"},
        {"next line \xC2\x85 C1", "next line \\xc2\\x85 C1", "next line \xC2\x85 C1"},
        {"back\\slash \"quoted\"", "back\\\\slash \"quoted\"", "back\\\\slash \\\"quoted\\\""},
        {"latin-1 caf\xE9", "latin-1 caf\\xe9", "latin-1 caf" + fffd},
        {"cut \xE2\x82 short", "cut \\xe2\\x82 short", "cut " + fffd + " short"},
        {"overlong \xC0\xAF", "overlong \\xc0\\xaf", "overlong " + fffd + fffd},
        {"surrogate \xED\xA0\x80", "surrogate \\xed\\xa0\\x80", "surrogate " + fffd + fffd + fffd},
        {"beyond \xF4\x90\x80\x80", "beyond \\xf4\\x90\\x80\\x80",
         "beyond " + fffd + fffd + fffd + fffd},
        {"UTF-8 caf\xC3\xA9 \xE6\x97\xA5 \xF0\x9F\x98\x80",
         "UTF-8 caf\xC3\xA9 \xE6\x97\xA5 \xF0\x9F\x98\x80",
         "UTF-8 caf\xC3\xA9 \xE6\x97\xA5 \xF0\x9F\x98\x80"},
    };
    // Everything that follows the file name in an object, up to the start of the next one. It
    // serves for both inputs below because both hold the small drawing.
    const std::string counts = fixture::kSmallDrawingSummaryJson;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        const std::string named = dir / (c.name + ".dgn");
        const std::string shown = dir / (c.message + ".dgn");
        // The file starts out as plain text so that --info has to complain about it by name. It is
        // overwritten with a real drawing before the summaries, which have to succeed.
        ASSERT_TRUE(hosttest::writeFile(named, text("Shopping list\n")));

        // The input's, the output's and the command line's sentences.
        const std::pair<std::vector<std::string>, std::string> messages[] = {
            {{"--info", named}, shown + ": not a DGN design file"},
            {{good, "-o", dir / ("none/" + c.name + ".png")},
             dir / ("none/" + c.message + ".png") +
                 ": cannot be written: no such file or directory"},
            {{good, "-W", c.name}, "--width " + c.message + ": not a number"},
            {{good, "--" + c.name}, "--" + c.message + ": unknown option (see --help)"},
        };
        for (const auto& [args, message] : messages) {
            const Result r = run(args);
            // The four commands do not share one status: the first two fail on a file and the last
            // two on the command line.
            EXPECT_NE(r.status, 0);
            EXPECT_EQ(r.err, "dgnrender: " + message + "\n");
        }

        // The summary names each input: in its text as messages do, in JSON
        // as a string.
        ASSERT_TRUE(hosttest::smallDrawing().write(named));
        const Result json = run({"--summary", "--format", "json", named, good});
        EXPECT_EQ(json.status, 0) << json.err;
        EXPECT_EQ(json.out, "{\"file\": \"" + dir / (c.json + ".dgn") + "\", " + counts +
                                "{\"file\": \"" + good + "\", " + counts);
        const Result lines = run({"--summary", named, good});
        EXPECT_EQ(lines.status, 0) << lines.err;
        // The 7 covers "file: " with its six characters and the newline. Requiring the newline
        // directly after the name shows that a name such as "new\nline" did not break the line.
        EXPECT_EQ(lines.out.substr(0, shown.size() + 7), "file: " + shown + "\n");
        EXPECT_TRUE(hosttest::fs::remove(named));
    }
}

// Numbers are decimal: a leading zero changes nothing, and a space before a
// number is refused as one after it is.
TEST(HostErrors, NumbersAreDecimal) {
    TempDir dir;
    const std::string input = dir / "small.dgn";
    ASSERT_TRUE(hosttest::smallDrawing().write(input));  // 2:1
    struct Case {
        std::vector<std::string> args;
        std::string answer;  // "W x H", or the message after "dgnrender: "
    };
    // Read as octal, 0640 would be 416 and 010 would be 8, so the expected 640 and 10 rule that
    // out. A width of 00 counts as none given and yields the default 400 x 200. With --fit 1 both
    // sides are taken as they are, 100 x 100, where keeping the 2:1 shape would give 100 x 50. 1e3
    // is a number but not written as a whole one, and 1e999 is too large before that question
    // arises.
    const Case cases[] = {
        {{"-W", "0640"}, "640 x 320"},
        {{"-W", "0800"}, "800 x 400"},
        {{"-W", "00000000000000000000000640"}, "640 x 320"},
        {{"-W", "+0640"}, "640 x 320"},
        {{"-W", "00"}, "400 x 200"},
        {{"-H", "010"}, "20 x 10"},
        {{"-W", "0640", "-j", "010"}, "640 x 320"},
        {{"-W", "0640", "-j", "01024"}, "640 x 320"},
        {{"-W", "0100", "-H", "0100", "--fit", "01"}, "100 x 100"},
        {{"-W", "0100", "-H", "0100", "--fit", "+1"}, "100 x 100"},
        {{"-W", "0x40"}, "--width 0x40: not a number"},
        {{"-W", " 640"}, "--width  640: not a number"},
        {{"-W", "640 "}, "--width 640 : not a number"},
        {{"-W", "\t640"}, "--width \\t640: not a number"},
        {{"-W", "640\n"}, "--width 640\\n: not a number"},
        {{"-W", " 1.5"}, "--width  1.5: not a number"},
        {{"-W", "1.5 "}, "--width 1.5 : not a number"},
        {{"-W", "0640.0"}, "--width 0640.0: not a whole number"},
        {{"-W", "1e3"}, "--width 1e3: not a whole number"},
        {{"-W", "1e999"}, "--width 1e999: out of range (0 to 2147483647)"},
        {{"-W", "inf"}, "--width inf: not a number"},
        {{"-W", "+-5"}, "--width +-5: not a number"},
        {{"-W", ""}, "--width : not a number"},
        {{"-H", "02147483648"}, "--height 02147483648: out of range (0 to 2147483647)"},
        {{"-j", "0x10"}, "--jobs 0x10: not a number"},
        {{"-j", " 4"}, "--jobs  4: not a number"},
        {{"-j", "4 "}, "--jobs 4 : not a number"},
        {{"-j", "01025"}, "--jobs 01025: out of range (1 to 1024)"},
        {{"--fit", "0x1"}, "--fit 0x1: not a fit mode (aspect, exact, width, height, or 0 to 3)"},
        {{"--fit", " 1"}, "--fit  1: not a fit mode (aspect, exact, width, height, or 0 to 3)"},
        {{"--fit", "1 "}, "--fit 1 : not a fit mode (aspect, exact, width, height, or 0 to 3)"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = {"--info", input};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const Result r = run(args);
        const size_t width = r.out.find("width: "), height = r.out.find("height: ");
        // On success the values are cut out between their labels, 7 and 8 characters long, and the
        // end of the line, giving for example "640 x 320". Otherwise the final newline and the 11
        // characters of "dgnrender: " are removed, which needs standard error to hold at least
        // those.
        const std::string answer =
            r.status == 0 && width != std::string::npos && height != std::string::npos
                ? r.out.substr(width + 7, r.out.find('\n', width) - width - 7) + " x " +
                      r.out.substr(height + 8, r.out.find('\n', height) - height - 8)
                : r.err.substr(0, r.err.size() - 1).substr(11);
        EXPECT_EQ(answer, c.answer) << ::testing::PrintToString(c.args);
        // The expected status follows from the answer's form: each message has a colon after the
        // offending value, while a size such as "640 x 320" has none.
        EXPECT_EQ(r.status, c.answer.find(':') == std::string::npos ? 0 : 2) << r.err;
    }
}

// A picture too big for the raster kernel is refused with a sentence that
// names its size, whatever the output's format.
TEST(HostErrors, PictureTooLarge) {
    TempDir dir;
    const std::string input = dir / "small.dgn";
    ASSERT_TRUE(hosttest::smallDrawing().write(input));
    // The sentence names the input and not the output, since it is the drawing at this size that
    // cannot be rendered.
    const std::pair<std::string, std::string> cases[] = {
        {dir / "big.png", input + ": the image is too large (100000 x 100000 pixels)"},
        {dir / "big.bmp", input + ": the image is too large (100000 x 100000 pixels)"},
    };
    for (const auto& [output, message] : cases) {
        // Each side is within the range that --width and --height accept, so the command line
        // passes and the refusal comes later, with status 1. --fit 1 keeps both sides at 100000,
        // which makes ten thousand million pixels; keeping the drawing's 2:1 shape would halve the
        // height and change the size in the message.
        const Result r = run({input, "-o", output, "-W", "100000", "-H", "100000", "--fit", "1"});
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, "dgnrender: " + message + "\n");
        EXPECT_EQ(TempDir::names(dir.path()), std::vector<std::string>{"small.dgn"});
    }
}

}  // namespace
