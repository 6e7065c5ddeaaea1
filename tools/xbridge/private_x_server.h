// The bridge's own X server: Xvfb on a display number it picks itself, reachable only with a
// cookie in a file of ours (another user on the machine cannot watch or type into the hack), and
// ended with the bridge.
#pragma once

#include <string>
#include <sys/types.h>

namespace xbridge {

class PrivateXServer {
  public:
    PrivateXServer() = default;
    ~PrivateXServer();
    PrivateXServer(const PrivateXServer&) = delete;
    PrivateXServer& operator=(const PrivateXServer&) = delete;

    // A screen of width x height at 24 bits; false with the reason in *why.
    bool Start(unsigned width, unsigned height, std::string* why);
    const std::string& Display() const { return display_; }     // ":N"
    const std::string& Authority() const { return authority_; } // the cookie's file

  private:
    pid_t server_ = 0;
    std::string folder_, authority_, display_;
};

} // namespace xbridge
