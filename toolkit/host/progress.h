// Progress on a terminal: one status line for the whole run (the input under
// way, what it does, and how far it has got where that is known), rewritten
// in place and cleared at the end.
#ifndef DGN_TOOLKIT_HOST_PROGRESS_H
#define DGN_TOOLKIT_HOST_PROGRESS_H

#include <stdint.h>

#include <condition_variable>
#include <cstdio>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "toolkit/host/job.h"
#include "toolkit/host/output_file.h"  // isTerminal

namespace host {

// The one status line of a run, rewritten in place: for one input
// `dgnrender: NAME: PHASE`, for several `dgnrender: [K/N] NAME: PHASE`, K
// counting the inputs done and the one shown. Of the conversions under way
// it shows the first of the inputs' order.
class StatusLine {
  public:
    StatusLine(std::FILE* terminal, size_t total);
    StatusLine(const StatusLine&) = delete;
    StatusLine& operator=(const StatusLine&) = delete;
    ~StatusLine();  // clears the line

    // The progress of the conversion of input `index`, which reports through
    // it from its own thread; it outlives the conversion, until finished().
    Progress* task(size_t index);
    // Input `index` is done: counted, and no longer shown.
    void finished(size_t index);
    // Clears the line, before messages; redraw() shows it again after them.
    void clear();
    void redraw();

  private:
    enum class Phase { Idle, Loading, Writing };
    struct Task;
    class Reporter;
    void loading(size_t index, const std::string& input, bool draws);
    void writing(size_t index, int64_t done, int64_t total);
    void watch();
    Task* shown();                        // under lock_; null when none runs
    std::string text(Task& t);            // under lock_
    void show();                          // under lock_
    void write(const std::string& line);  // under lock_
    void blank();                         // under lock_

    std::FILE* out_;
    const size_t total_;
    std::mutex lock_;
    std::condition_variable wake_;
    bool ending_ = false;
    bool hidden_ = false;  // cleared for messages, until redraw()
    size_t done_ = 0;
    std::map<size_t, std::unique_ptr<Task>> tasks_;  // begun and not finished, by index
    std::map<size_t, std::unique_ptr<Progress>> reporters_;
    std::string line_;  // what the terminal shows
    std::thread watcher_;
};

}  // namespace host

#endif
