// One idle timer per session where no X server keeps the claim: an exclusive lock on a file of
// the user's runtime folder named for the session, held while the process lives and let go by
// the system however it ends.
#pragma once

#include <string>

namespace win16 {

class SessionClaim {
  public:
    explicit SessionClaim(std::string session) : session_(std::move(session)) {}
    ~SessionClaim();
    SessionClaim(const SessionClaim&) = delete;
    SessionClaim& operator=(const SessionClaim&) = delete;

    // True when this process holds the claim now (also when it did already). Without a runtime
    // folder there is nothing to share a claim in, and the claim is ours.
    bool Take();

  private:
    std::string session_;
    int fd_ = -1;
};

} // namespace win16
