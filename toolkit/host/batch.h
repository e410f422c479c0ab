// The inputs of one run: where each one goes, and running them on a pool of
// threads with progress, ordered reports and a clean stop on interrupt.
#ifndef DGN_TOOLKIT_HOST_BATCH_H
#define DGN_TOOLKIT_HOST_BATCH_H

#include <string>
#include <vector>

#include "toolkit/host/cli.h"
#include "toolkit/host/job.h"
#include "toolkit/host/module.h"

namespace host {

struct Task {
    std::string input;
    std::string output;  // empty for the information query
    Format format = Format::Png;
    std::string refusal;  // set when the task cannot run (a clash of outputs)
    bool piped = false;   // the input is read into memory first (piped_input.h)
};

// Works out each input's output. False with the reason when the options do
// not make sense together (a usage error).
bool planTasks(const Options& options, std::vector<Task>& tasks, std::string& why);

// SIGINT and SIGTERM stop the run: no new input is started, and conversions
// under way end without their outputs; a second one ends the program at
// once. Every other signal that ends the program removes the temporary
// files first (process.h).
void installInterruptHandlers();

// Runs every task and reports on standard output and standard error, in the
// order of the inputs. Returns the exit status: 0 all done, 1 some failed,
// 130 interrupted.
int runTasks(const FilterModule& module, const Options& options, const std::vector<Task>& tasks);

}  // namespace host

#endif
