// What other libraries write to standard error while their audio drivers are tried: held in an
// unnamed file of our own instead of the user's terminal, so that a driver that cannot open
// says so in our one line, not in twenty of its library's.
#pragma once

#include <string>

namespace k3 {

class StderrCapture {
  public:
    StderrCapture();  // from here standard error goes to the capture, where it can be made
    ~StderrCapture(); // and back to where it went before
    StderrCapture(const StderrCapture&) = delete;
    StderrCapture& operator=(const StderrCapture&) = delete;

    // Ends the capture; the first line written meanwhile (cut to a sane length), else empty.
    std::string End();

  private:
    int saved_ = -1;
    int file_ = -1;
};

} // namespace k3
