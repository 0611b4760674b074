#pragma once
// The training videos' pages on taxsim: a thumbnail, a play page holding
// the video, and the clip itself (made at build time into <root>/media).
#include "TaxSim.World.h"

#include <httplib.h>

void TaxSimAddCoursewarePages(httplib::Server& AServer, TSimWorld& AWorld, const QString& ARootDir);
