// The music driver's settings file, K3.INI in the product folder. Its [Kadenzo] section names the
// driver library that the program loads; the driver keeps its own keys in [Driver].
#pragma once

namespace k3_ini {

constexpr const char* File = "K3.INI";
constexpr const char* Section = "Kadenzo";
constexpr const char* DriverLibraryKey = "MIDIDLL";
constexpr const char* DefaultDriverLibrary = "K3_MULTI.DLL";

} // namespace k3_ini
