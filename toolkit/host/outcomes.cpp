/*
 * Turns status codes and errno values into the sentences a user reads, and wraps these in Outcome
 * records that also class the failure. The text functions choose the words; the Outcome functions
 * pass them through failed(), which sets a first class from the text, and then correct that class
 * where the status or errno says more. Several reasons are read from what the kernel remembers of
 * its last open, read or refused picture, so they must be asked for on the failing thread before
 * it does further work.
 */
#include "toolkit/host/outcomes.h"

#include <errno.h>

#include "dgnfilter/dgnfilter.h"
#include "dgnfilter/rasterkernel.h"
#include "toolkit/host/piped_input.h"
#include "toolkit/host/side_channels.h"

namespace host {

namespace {

// Why a file ends early, as the raster kernel saw the filter's last read.
std::string endedEarly() {
    if (failedReadEnd() == FileEnd::AfterElement)
        return "ends after its last element without an end-of-design marker";
    return "ends inside an element (the file is truncated)";
}

// failed() and unwritable() recognise a lack of memory by comparing with this exact text, so each
// place that reports one must take the words from here.
std::string outOfMemory() { return "out of memory"; }

// Every descriptor of the process, or of the system, is taken.
bool lackOfDescriptors(int error) { return error == EMFILE || error == ENFILE; }

std::string otherStatus(int32_t status) {
    return "the filter failed with status " + std::to_string(status);
}

std::string tooLarge() {
    PictureShape refused;
    // The size is added only when the kernel has recorded one, as in "the image is too large
    // (70000 x 50000 pixels)".
    if (!refusedPicture(refused)) return "the image is too large";
    return "the image is too large (" + std::to_string(refused.width) + " x " +
           std::to_string(refused.height) + " pixels)";
}

}  // namespace

std::string openFailure(int error) {
    switch (error) {
        case EISDIR:
            return "cannot be opened: is a directory";
        case EINVAL:
            return "cannot be opened: not a regular file";
        case EFBIG:
            return "cannot be opened: the file is 2 GiB or larger";
        case ENOMEM:
            // Returned without the "cannot be opened" prefix, which would keep failed() from
            // classing it as Memory.
            return outOfMemory();
        case 0:
            return "cannot be opened";
        default:
            return "cannot be opened: " + reasonOf(error);
    }
}

std::string queryFailure(int32_t status, int32_t file) {
    switch (status) {
        case FLT_BAD_FORMAT:
            if (refusedStartOf(file) == RefusedStart::CompoundDocument)
                return "a DGN V8 file, which this filter does not read";
            return "not a DGN design file";
        case FLT_READ_FAILED: {
            // Asked before the file is read again below.
            const std::string reason = endedEarly();
            // An empty file also arrives as a failed read, and "empty" then replaces the less
            // exact sentence about its end.
            return refusedStartOf(file) == RefusedStart::Empty ? "the file is empty" : reason;
        }
        case FLT_NO_MEMORY:
            return outOfMemory();
        default:
            return otherStatus(status);
    }
}

std::string loadFailure(int32_t status) {
    switch (status) {
        case FLT_OPEN_FAILED:
            return openFailure(lastOpenError());
        case FLT_READ_FAILED:
            return endedEarly();
        case FLT_NO_MEMORY:
            return outOfMemory();
        case FLT_BAD_FORMAT:
            return "not a DGN design file";
        case RK_ERROR_TOO_LARGE:
            return tooLarge();
        default:
            return otherStatus(status);
    }
}

Outcome failed(const std::string& name, const std::string& reason) {
    Outcome o;
    o.message = inputName(name) + ": " + reason;
    o.file = name;
    // The whole reason must match: "out of memory" gives Memory, while the same words after a
    // prefix give Contents.
    o.failure = reason == outOfMemory() ? Outcome::Failure::Memory : Outcome::Failure::Contents;
    return o;
}

Outcome unopened(const std::string& input) {
    // Read once, so that the message, the class and the stored errno all describe the same
    // failure.
    const int error = lastOpenError();
    Outcome o = failed(input, openFailure(error));
    o.lackedDescriptors = lackOfDescriptors(error);
    // ENOMEM keeps the Memory class that failed() gave it; with EMFILE, for example, the class
    // becomes File and lackedDescriptors is true.
    if (error != ENOMEM) o.failure = Outcome::Failure::File;
    o.error = error;
    return o;
}

Outcome queryRefused(const std::string& input, int32_t status, int32_t file) {
    Outcome o = failed(input, queryFailure(status, file));
    // The three statuses named here keep the class from failed(): Contents for the first two,
    // Memory for the last.
    if (status != FLT_BAD_FORMAT && status != FLT_READ_FAILED && status != FLT_NO_MEMORY)
        o.failure = Outcome::Failure::Other;
    return o;
}

Outcome loadRefused(const std::string& input, int32_t status) {
    // Handed on so that the outcome also carries the errno value and the lack of descriptors.
    if (status == FLT_OPEN_FAILED) return unopened(input);
    Outcome o = failed(input, loadFailure(status));
    // The sentence about the size does not match the out of memory text, so failed() has classed
    // it as Contents.
    if (status == RK_ERROR_TOO_LARGE) o.failure = Outcome::Failure::Memory;
    if (status != FLT_READ_FAILED && status != FLT_BAD_FORMAT && status != FLT_NO_MEMORY &&
        status != RK_ERROR_TOO_LARGE)
        o.failure = Outcome::Failure::Other;
    return o;
}

Outcome unwritable(const std::string& output, const std::string& reason) {
    Outcome o;
    if (output == kStandardOutput) {
        o.message = "standard output cannot be written: " + reason;
    } else {
        o = failed(output, "cannot be written: " + reason);
    }
    // Decided again from the bare reason, because failed() saw it behind "cannot be written: " and
    // could not recognise a lack of memory.
    o.failure = reason == outOfMemory() ? Outcome::Failure::Memory : Outcome::Failure::File;
    return o;
}

Outcome leftAlone(const std::string& output) {
    Outcome o;
    // Counts as a success; keptExisting tells it apart from an output that was written.
    o.ok = true;
    o.keptExisting = true;
    o.message = output + ": already exists, left alone";
    return o;
}

Outcome interrupted(const std::string& input) {
    Outcome o = failed(input, "interrupted, no output written");
    o.failure = Outcome::Failure::Other;
    o.interrupted = true;
    return o;
}

bool openOutput(OutputFile& file, const std::string& output, const Conversion& conversion,
                Outcome& outcome) {
    std::string why;
    switch (file.open(output, conversion.keepExisting, why)) {
        case OutputFile::Result::Done:
            return true;
        case OutputFile::Result::Exists:
            outcome = leftAlone(output);
            return false;
        case OutputFile::Result::Failed:
            break;
    }
    outcome = unwritable(output, why);
    // `why` is only text, so the errno value of a failed open is taken from the file object.
    outcome.lackedDescriptors = lackOfDescriptors(file.openError());
    outcome.error = file.openError();
    return false;
}

Outcome commitOutput(OutputFile& file, const std::string& output) {
    std::string why;
    switch (file.commit(why)) {
        case OutputFile::Result::Done: {
            Outcome done;
            done.ok = true;
            return done;
        }
        // Possible even after openOutput found the name free: under keepExisting, an output that
        // has appeared meanwhile is not replaced.
        case OutputFile::Result::Exists:
            return leftAlone(output);
        case OutputFile::Result::Failed:
            break;
    }
    return unwritable(output, why);
}

}  // namespace host
