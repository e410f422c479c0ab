// Progress on a terminal: the status line of one conversion (what it does,
// and how far it has got where that is known), rewritten in place and
// cleared when the conversion ends.
#ifndef DGN_TOOLKIT_HOST_PROGRESS_H
#define DGN_TOOLKIT_HOST_PROGRESS_H

#include <stdint.h>

#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <string>
#include <thread>

#include "toolkit/host/job.h"

namespace host {

// Whether progress may be shown on `stream`: it is a terminal.
bool isTerminal(std::FILE* stream);

class StatusLine : public Progress {
  public:
    explicit StatusLine(std::FILE* terminal);
    StatusLine(const StatusLine&) = delete;
    StatusLine& operator=(const StatusLine&) = delete;
    ~StatusLine() override;  // clears the line

    // While the filter reads, how far it has got is looked at a few times a
    // second: the bytes the raster kernel has read of the input's size, and
    // once the input is closed, the drawing of the picture.
    void loading(const std::string& input, bool draws) override;
    void writing(int64_t done, int64_t total) override;
    // Clears the line, before the conversion's own messages.
    void clear();

  private:
    enum class Phase { Idle, Loading, Writing };
    void watch();
    std::string loadingText();           // under lock_
    void show(const std::string& text);  // under lock_

    std::FILE* out_;
    std::mutex lock_;
    std::condition_variable wake_;
    bool ending_ = false;
    Phase phase_ = Phase::Idle;
    std::string name_;
    bool draws_ = false;
    int64_t size_ = 0;      // of the input, 0 when not known
    int64_t readBase_ = 0;  // the raster kernel's count of bytes read when loading began
    bool opened_ = false;   // the input has been seen open
    int64_t percent_ = -1;  // the last percentage written
    std::string line_;      // what the terminal shows
    std::thread watcher_;
};

}  // namespace host

#endif
