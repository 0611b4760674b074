#pragma once
// The host application for the fuzz targets that run the client's services.
#include "FuzzSupport.h"

namespace FuzzApp {

// StartQt, with fresh data and config folders in RunFolder() and OVRA_ROOT
// pointing at the installation folder of this build. With ASession also a
// current user and taxpayer (djxh CurrentDjxh) and a stored record of that
// taxpayer.
void StartApplication(int* argc, char*** argv, bool ASession = true);
inline const char* const CurrentDjxh = "10112101000012345678";

} // namespace FuzzApp
