// The bridge's run: see main.cpp.
#pragma once

namespace xbridge {

int Run(int argc, char** argv);

} // namespace xbridge
