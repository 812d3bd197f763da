// The caller's side of a socket line for the in-process figures: a thread
// that reads everything the door sends, answers given texts with keys, and
// notes the moment each text, or a given number of bytes, arrived.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

namespace bench {

// CLOCK_MONOTONIC in nanoseconds.
int64_t nowns();

class LinePeer {
public:
  struct Step {
    std::string text;   // waited for after the previous step's text
    std::string reply;  // sent when it has arrived (may be empty)
  };

  LinePeer();  // makes the socket pair
  ~LinePeer();
  LinePeer(const LinePeer&) = delete;
  LinePeer& operator=(const LinePeer&) = delete;

  // The door's end of the line, kept (and closed) here until taken.
  int doorfd() const { return door_; }
  // Hands the door's end over to whoever closes it from now on.
  int takedoor() {
    int fd = door_;
    door_ = -1;
    return fd;
  }
  void closedoor();

  // Starts reading. untilbytes > 0: bytestime() notes when that many
  // bytes had arrived.
  void start(std::vector<Step> steps, size_t untilbytes = 0);
  // Waits until the door's end is closed and everything is read.
  void join();

  // After join().
  const std::string& received() const { return received_; }
  bool allsteps() const { return stepsdone_ == steps_.size(); }
  int64_t steptime(size_t i) const { return i < times_.size() ? times_[i] : 0; }
  size_t stepat(size_t i) const { return i < at_.size() ? at_[i] : std::string::npos; }
  int64_t bytestime() const { return bytestime_; }

private:
  void run();

  int door_ = -1;
  int peer_ = -1;
  std::thread thread_;
  std::vector<Step> steps_;
  std::vector<int64_t> times_;
  std::vector<size_t> at_;  // where each step's text starts in received()
  size_t stepsdone_ = 0;
  size_t untilbytes_ = 0;
  int64_t bytestime_ = 0;
  std::string received_;
};

}  // namespace bench
